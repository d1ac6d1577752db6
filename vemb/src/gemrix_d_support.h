// What the module-0 diagnostic tests share: the node's module-0 hardware context, its MAC,
// PHY and PCI identity, and the masks their progress and failure messages go out with.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/vembnode.h"

namespace gemrixdiag {

constexpr uint32_t MaskProgress = 0x100000;
constexpr uint32_t MaskError = 0x900000;

// The module-0 context of the node's adapter, or null.
inline KEL_GEMRIX_INTERFACE* Interface(const VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr && Node->AdapterHandle != nullptr ? _KelGemrixGetInterface(Node->AdapterHandle) : nullptr;
}
inline gemra_hw* Hardware(const VEMB_ADAPTER_NODE* Node)
{
    KEL_GEMRIX_INTERFACE* context = Interface(Node);
    return context != nullptr ? &context->Hardware : nullptr;
}
inline uint32_t MacType(const VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr && Node->AdapterHandle != nullptr ? static_cast<uint32_t>(KelGetMacType(Node->AdapterHandle))
                                                             : 0;
}
inline uint32_t PhyType(const VEMB_ADAPTER_NODE* Node)
{
    const gemra_hw* hw = Hardware(Node);
    return hw != nullptr ? hw->phy.type : gemra_phy_undefined;
}
// The PCI device ID the hardware layer was set up with.
inline uint16_t DeviceId(const VEMB_ADAPTER_NODE* Node)
{
    const gemra_hw* hw = Hardware(Node);
    return hw != nullptr ? hw->device_id : 0;
}

inline uint32_t ReadRegister(const VEMB_ADAPTER_NODE* Node, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Node->AdapterHandle, Offset, &value);
    return value;
}
inline void WriteRegister(const VEMB_ADAPTER_NODE* Node, uint32_t Offset, uint32_t Value)
{
    KelWriteMacRegister32(Node->AdapterHandle, Offset, Value);
}
inline uint16_t ReadPhy(const VEMB_ADAPTER_NODE* Node, uint32_t Register)
{
    uint16_t value = 0;
    KelReadPhyRegister(Node->AdapterHandle, Register, &value);
    return value;
}
inline void WritePhy(const VEMB_ADAPTER_NODE* Node, uint32_t Register, uint16_t Value)
{
    KelWritePhyRegister(Node->AdapterHandle, Register, Value);
}

}  // namespace gemrixdiag

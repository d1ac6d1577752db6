// What the module-3 diagnostic tests share among their files: a frame buffer that frees
// itself, the adapter's current queues and the hardware layer's PHY type.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembtxrx.h"

namespace tolvad {

struct FRAME_DELETER {
    void operator()(VEMB_FRAME_DESCRIPTION* Frame) const { KEL_FREE(Frame); }
};
using FRAME = std::unique_ptr<VEMB_FRAME_DESCRIPTION, FRAME_DELETER>;

// A zeroed frame buffer, empty without memory.
inline FRAME AllocateFrame()
{
    auto* frame = static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION)));
    if (frame != nullptr) {
        std::memset(frame, 0, sizeof(*frame));
    }
    return FRAME(frame);
}

inline uint32_t CurrentTxQueue(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->CurrentTxQueue : 0;
}

inline uint32_t CurrentRxQueue(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->CurrentRxQueue : 0;
}

// 0 while the PHY is not identified or the node has no module-3 context.
inline uint32_t HardwarePhyType(VEMB_ADAPTER_NODE* Node)
{
    const tolva_hw* hw = _VembTolvaHardware(Node);
    return hw != nullptr ? hw->phy.type : 0;
}

}  // namespace tolvad

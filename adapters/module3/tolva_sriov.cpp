// SR-IOV set-up of a module-3 physical function: the capability's VF enable, VF memory
// enable and NumVFs, and per VF a receive-address entry, a pool and its switch settings.
// The number of enabled VFs is one value for the whole module: enabling on a second PF
// replaces the first one's.
#include "adapters/module3/tolva_sriov.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelrecords.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/pciexp_i.h"

namespace {

constexpr uint32_t MODULE_ID = 3;

// The SR-IOV capability's fields, at fixed offsets of configuration space.
constexpr uint32_t SRIOV_CONTROL = 0x168;
constexpr uint32_t SRIOV_TOTAL_VFS = 0x16E;  // upper half of the dword at 0x16C
constexpr uint32_t SRIOV_NUM_VFS = 0x170;    // lower half of its dword
constexpr uint32_t SRIOV_OFFSET_STRIDE = 0x174;
constexpr uint32_t SRIOV_VF_ENABLE = 0x1;
constexpr uint32_t SRIOV_VF_MEMORY = 0x8;
constexpr uint32_t NUM_VFS_FIELD = 0xFFFF;

// PF registers of the VF set-up.
constexpr uint32_t MRQC_PCIE_VT = 0x5818;
constexpr uint32_t MRQC_VT_BITS = 0xA;
constexpr uint32_t MPSAR_LOW = 0xA600;
constexpr uint32_t RAR_POOLS = 0xA608;  // pool register of receive-address entry i + 1: + 8i
constexpr uint32_t RAR_POOL_BITS = 32;  // VFs at or above have no bit there
constexpr uint32_t VF_WINDOW_ADDRESS = 0x11088;
constexpr uint32_t VF_WINDOW_DATA = 0x1108C;
constexpr uint32_t VF_WINDOW_ENABLE = 0x80000004;
constexpr uint32_t PF_VF_ENABLE = 0x11000;
constexpr uint32_t VT_CONTROL = 0x11050;
constexpr uint32_t VT_CONTROL_ENABLE = 0x4C4B402;
constexpr uint32_t VT_CONTROL_DISABLE_KEEP = 0xFB3B4BFC;
constexpr uint32_t GCR_EXT = 0x898;
constexpr uint32_t GCR_EXT_MODE = 0xC000;
constexpr uint32_t GCR_EXT_64_VFS = 0x8000;
constexpr uint32_t PF_QUEUE_DROP = 0x51B0;
constexpr uint32_t DMA_TX_CONTROL = 0x4900;
constexpr uint32_t DMA_TX_VT = 0x40;
constexpr uint32_t SWITCH_CONTROL = 0x8120;
constexpr uint32_t SWITCH_KEEP = 0xF;
constexpr uint32_t SWITCH_ENABLE = 0xA;
constexpr uint32_t SWITCH_LOOPBACK = 0x2;

constexpr uint32_t RAR_ENABLE = 0x80000000;
constexpr uint32_t SETTLE_MS = 5;

uint32_t EnabledVfs = 0;

uint16_t Field16(const std::array<uint8_t, 4096>& Space, uint32_t Offset)
{
    return static_cast<uint16_t>(Space[Offset] | Space[Offset + 1] << 8);
}
uint32_t Field32(const std::array<uint8_t, 4096>& Space, uint32_t Offset)
{
    uint32_t value = 0;
    std::memcpy(&value, Space.data() + Offset, sizeof(value));
    return value;
}

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }
void SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits) { Write(Handle, Offset, Read(Handle, Offset) | Bits); }
void ClearBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    Write(Handle, Offset, Read(Handle, Offset) & ~Bits);
}

// The capability's dword at Offset with its lower half replaced.
KEL_STATUS WriteNumVfs(KEL_ADAPTER_HANDLE Handle, const std::array<uint8_t, 4096>& Space, uint32_t Count)
{
    const uint32_t dword = (Field32(Space, SRIOV_NUM_VFS) & ~NUM_VFS_FIELD) | (Count & NUM_VFS_FIELD);
    return KelWritePciExConfig32(Handle->Location, SRIOV_NUM_VFS / 4, dword);
}

KEL_STATUS WriteControl(KEL_ADAPTER_HANDLE Handle, uint32_t Control)
{
    return KelWritePciExConfig32(Handle->Location, SRIOV_CONTROL / 4, Control);
}

// Each VF: its address (the PF's with the VF number + 1 added to the third byte) in
// receive-address entry VF + 1, its pool, and its window set-up.
void SetUpVfs(KEL_ADAPTER_HANDLE Handle, tolva_hw* hw, uint32_t Count)
{
    SetBits(Handle, MRQC_PCIE_VT, MRQC_VT_BITS);
    std::array<uint8_t, 6> pf{};
    tolva_get_mac_addr(hw, pf.data());
    SetBits(Handle, MPSAR_LOW, 1);
    for (uint32_t vf = 0; vf < Count; vf++) {
        std::array<uint8_t, 6> mac{};
        KelDeriveMacAddress(pf.data(), vf + 1, mac.data());
        tolva_set_rar(hw, vf + 1, mac.data(), 0, RAR_ENABLE);
        if (vf < RAR_POOL_BITS) {
            Write(Handle, RAR_POOLS + 8 * vf, 1u << vf);
        } else {
            // The pool register holds 32 VFs; a bit beyond it would land on another.
            KelDebugPrint(KEL_DEBUG_SHARED_CODE, "_KelTolvaEnableVirtualDevices: no pool bit for VF %u\n", vf);
        }
        Write(Handle, VF_WINDOW_ADDRESS, vf << 16 | VF_WINDOW_ENABLE);
        SetBits(Handle, VF_WINDOW_DATA, 4);
    }
    SetBits(Handle, PF_VF_ENABLE, 3);
    SetBits(Handle, VT_CONTROL, VT_CONTROL_ENABLE);
    Write(Handle, GCR_EXT, (Read(Handle, GCR_EXT) & ~GCR_EXT_MODE) | GCR_EXT_64_VFS);
    SetBits(Handle, PF_QUEUE_DROP, 1);
    const uint32_t dmaTx = Read(Handle, DMA_TX_CONTROL);
    Write(Handle, DMA_TX_CONTROL, dmaTx | DMA_TX_VT);
    Write(Handle, SWITCH_CONTROL, (Read(Handle, SWITCH_CONTROL) & SWITCH_KEEP) | SWITCH_ENABLE);
    Write(Handle, DMA_TX_CONTROL, dmaTx);
}

KEL_STATUS Enable(KEL_ADAPTER_HANDLE Handle, tolva_hw* hw, const std::array<uint8_t, 4096>& Space, uint32_t Count)
{
    // NumVFs is one field: what an earlier enable left there is replaced, not added to.
    const uint16_t total = Field16(Space, SRIOV_TOTAL_VFS);
    Count = std::min({Count, TOLVA_MAX_VFS, uint32_t{total}});
    if ((Field32(Space, SRIOV_NUM_VFS) & NUM_VFS_FIELD) != Count) {
        KEL_STATUS status = WriteNumVfs(Handle, Space, Count);
        KelDelayMilliseconds(SETTLE_MS);
        const uint32_t control = Field32(Space, SRIOV_CONTROL);
        if (status == KEL_SUCCESS) {
            status = WriteControl(Handle, control | SRIOV_VF_MEMORY);
        }
        KelDelayMilliseconds(SETTLE_MS);
        if (status == KEL_SUCCESS) {
            status = WriteControl(Handle, control | SRIOV_VF_MEMORY | SRIOV_VF_ENABLE);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if ((Read(Handle, MRQC_PCIE_VT) & MRQC_VT_BITS) != MRQC_VT_BITS) {
        SetUpVfs(Handle, hw, Count);
    }
    EnabledVfs = Count;
    return KEL_SUCCESS;
}

KEL_STATUS Disable(KEL_ADAPTER_HANDLE Handle, const std::array<uint8_t, 4096>& Space)
{
    Write(Handle, VT_CONTROL, Read(Handle, VT_CONTROL) & VT_CONTROL_DISABLE_KEEP);
    ClearBits(Handle, GCR_EXT, GCR_EXT_MODE);
    ClearBits(Handle, PF_QUEUE_DROP, 1);
    ClearBits(Handle, SWITCH_CONTROL, SWITCH_LOOPBACK);
    KEL_STATUS status = WriteControl(Handle, Field32(Space, SRIOV_CONTROL) & ~(SRIOV_VF_ENABLE | SRIOV_VF_MEMORY));
    if (status == KEL_SUCCESS) {
        status = WriteNumVfs(Handle, Space, 0);
    }
    ClearBits(Handle, PF_VF_ENABLE, 3);
    // The pool mode is what an enable takes for "already set up": left on, the next enable
    // after a reset (which cleared the VFs' receive addresses) would skip the VFs' set-up.
    ClearBits(Handle, MRQC_PCIE_VT, MRQC_VT_BITS);
    EnabledVfs = 0;
    return status;
}

}  // namespace

KEL_STATUS _KelTolvaEnableVirtualDevices(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    std::array<uint8_t, 4096> space{};
    const KEL_STATUS status = KelReadPciExConfigBytes(Handle->Location, 0, space.size(), space.data());
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Enable != 0 ? ::Enable(Handle, &context->Hardware, space, Count) : Disable(Handle, space);
}

KEL_STATUS _KelTolvaGetVirtualFunctionList(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Locations,
                                           uint32_t* Count)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = *Count;
    *Count = EnabledVfs;
    if (Locations == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t offsetStride = 0;
    const KEL_STATUS status = KelReadPciExConfigDword(Handle->Location, SRIOV_OFFSET_STRIDE / 4, &offsetStride);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t vf = 0; vf < EnabledVfs && vf < capacity; vf++) {
        Locations[vf] = KelMakeVirtualFunctionLocation(Handle->Location, vf, offsetStride, MODULE_ID);
    }
    return KEL_SUCCESS;
}

uint32_t _KelTolvaEnabledVfCount() { return EnabledVfs; }

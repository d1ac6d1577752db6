// SR-IOV on module 0's parent (MAC code 64) and the VF's own register services: turning
// the VFs on and off through the capability at 0x160, listing them as device locations,
// the VF's register access checked against the set of registers it owns, its 32-bit
// statistics carried on as 64-bit values, and the VF form of the receive queue set-up.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_virt.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/pciexp_i.h"

namespace {

constexpr uint32_t MASK_SRIOV = 0x400000;
constexpr uint32_t MASK_READ = 0x2;
constexpr uint32_t MASK_WRITE = 0x4;
constexpr uint32_t MASK_QUEUES = 0x810;
constexpr uint32_t MASK_HARDWARE = 0x800;
constexpr uint32_t MODULE_ID = 0;
constexpr uint32_t LAST_VF_REGISTER = 0x3FFF;
constexpr uint32_t STATISTICS_BYTES = 688;

// The capability's dwords (index = byte offset / 4) and the parent's second BAR.
constexpr uint32_t CONFIG_BAR1_DWORD = 5;
constexpr uint32_t SRIOV_HEADER_DWORD = 88;
constexpr uint32_t SRIOV_CONTROL_DWORD = 90;
constexpr uint32_t SRIOV_NUM_VFS_DWORD = 92;
constexpr uint32_t SRIOV_OFFSET_STRIDE_DWORD = 93;
constexpr uint32_t SRIOV_PAGE_SIZE_DWORD = 96;
constexpr uint32_t SRIOV_VF_BAR0_DWORD = 97;
constexpr uint32_t SRIOV_VF_BAR3_DWORD = 100;
constexpr uint32_t SRIOV_ID = 0x0010;
constexpr uint32_t SRIOV_VF_ENABLE = 1u << 0;
constexpr uint32_t SRIOV_VF_MEMORY = 1u << 3;
constexpr uint32_t SRIOV_ARI = 1u << 4;
constexpr uint32_t NUM_VFS_BITS = 0xF;
constexpr uint64_t MINIMUM_VF_BAR_STRIDE = 0x4000;
constexpr uint32_t SETTLE_MS = 5;

// Parent registers of the VF set-up.
constexpr uint32_t MRQC = 0x5818;
constexpr uint32_t MRQC_KEPT = 0x7;
constexpr uint32_t MRQC_VMDQ = 0x3;
constexpr uint32_t RAL0 = 0x5400;
constexpr uint32_t RAH_POOL_SHIFT = 18;
constexpr uint32_t POOLS = 8;
constexpr uint32_t RECEIVE_ADDRESSES = 16;
constexpr uint32_t GCR = 0x5B00;
constexpr uint32_t CTRL_EXT = 0x0018;
constexpr uint32_t CTRL_EXT_PFRSTD = 1u << 14;
constexpr uint32_t VF_WINDOW_ADDRESS = 0x5B88;
constexpr uint32_t VF_WINDOW_DATA = 0x5B8C;
constexpr uint32_t VF_WINDOW_ENABLE = 0x80000000;

// VF registers of the statistics and the receive queue set-up.
constexpr uint32_t VF_GPRC = 0x0F10;
constexpr uint32_t VF_GPTC = 0x0F14;
constexpr uint32_t VF_GORC = 0x0F18;
constexpr uint32_t VF_GOTC = 0x0F34;
constexpr uint32_t VF_MPRC = 0x0F3C;
constexpr uint32_t VMOLR(uint32_t Queue) { return 0x5AD0 + 4 * Queue; }
constexpr uint32_t VMOLR_BITS = 0x59010000;
constexpr uint32_t SRRCTL(uint32_t Queue) { return Queue <= 3 ? 0x280C + 0x100 * Queue : 0xC00C + 0x40 * Queue; }
constexpr uint32_t SRRCTL_CLEARED = 0x3F00 | 0x3u << 25;
constexpr uint32_t SRRCTL_DESCTYPE_ADVANCED = 1u << 25;
constexpr uint32_t SRRCTL_DROP_ENABLE = 1u << 31;
constexpr uint32_t RX_BUFFER_MAX = 16384;
constexpr uint32_t RX_BUFFER_SMALL = 2048;
constexpr uint32_t SRRCTL_SIZE_FIELD = 0x7F;  // KiB

// Positions of the statistics block the VF fills, and the wrap counter of each.
constexpr uint32_t STAT_GOOD_PACKETS_RX = 26;
constexpr uint32_t STAT_MULTICAST_RX = 28;
constexpr uint32_t STAT_GOOD_PACKETS_TX = 29;
constexpr uint32_t STAT_GOOD_OCTETS_RX = 30;
constexpr uint32_t STAT_GOOD_OCTETS_TX = 31;
enum WRAP_COUNTER : uint32_t { WRAP_GPRC, WRAP_GPTC, WRAP_GORC, WRAP_GOTC };

// The registers a VF owns, as inclusive ranges of byte offsets.
struct OFFSET_RANGE {
    uint32_t First;
    uint32_t Last;
};
constexpr OFFSET_RANGE LEGAL_VF_REGISTERS[] = {
    {0x0000, 0x0000}, {0x0004, 0x0004}, {0x0008, 0x0008}, {0x0800, 0x083F}, {0x0C40, 0x0C40}, {0x0F04, 0x0F04},
    {0x0F10, 0x0F10}, {0x0F14, 0x0F14}, {0x0F18, 0x0F18}, {0x0F34, 0x0F34}, {0x0F3C, 0x0F3C}, {0x0F40, 0x0F40},
    {0x0F44, 0x0F44}, {0x0F48, 0x0F48}, {0x0F50, 0x0F50}, {0x1048, 0x1048}, {0x1520, 0x1520}, {0x1524, 0x1524},
    {0x1528, 0x1528}, {0x152C, 0x152C}, {0x1530, 0x1530}, {0x1580, 0x1580}, {0x1680, 0x1680}, {0x1684, 0x1684},
    {0x1688, 0x1688}, {0x1700, 0x1700}, {0x1740, 0x1740}, {0x24E8, 0x24E8}, {0x2800, 0x2818}, {0x2828, 0x2828},
    {0x2830, 0x2830}, {0x2900, 0x2918}, {0x2928, 0x2928}, {0x2930, 0x2930}, {0x30E8, 0x30E8}, {0x34E8, 0x34E8},
    {0x3800, 0x3818}, {0x3828, 0x3828}, {0x3838, 0x3838}, {0x383C, 0x383C}, {0x3900, 0x3918}, {0x3928, 0x3928},
    {0x3938, 0x3938}, {0x393C, 0x393C},
};

KEL_GEMRIX_INTERFACE* VfContext(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr && context->Vf.IsVirtualFunction ? context : nullptr;
}

uint32_t Dword(const std::array<uint8_t, 4096>& Space, uint32_t Index)
{
    uint32_t value = 0;
    std::memcpy(&value, Space.data() + 4 * Index, sizeof(value));
    return value;
}

// Writes configuration dwords in order and stops at the first that fails.
class CONFIG_WRITER {
public:
    explicit CONFIG_WRITER(KEL_DEVICE_LOCATION Location) : Location_(Location) {}
    CONFIG_WRITER& Write(uint32_t Index, uint32_t Value)
    {
        if (Status_ == KEL_SUCCESS) {
            Status_ = KelWritePciExConfig32(Location_, Index, Value);
        }
        return *this;
    }
    KEL_STATUS Status() const { return Status_; }

private:
    KEL_DEVICE_LOCATION Location_;
    KEL_STATUS Status_ = KEL_SUCCESS;
};

void SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    KelWriteMacRegister32(Handle, Offset, KelGetMacRegister32(Handle, Offset) | Bits);
}

// Each pool's address (the parent's with its third byte raised by the pool) in receive
// address i and again in i + 8, both bound to the pool.
void ProgramPools(KEL_ADAPTER_HANDLE Handle, gemra_hw& Hw)
{
    const uint32_t low = KelGetMacRegister32(Handle, RAL0);
    const uint32_t high = KelGetMacRegister32(Handle, RAL0 + 4);
    const std::array<uint8_t, 6> parent = {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8),
                                           static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                                           static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
    for (uint32_t entry = 0; entry < RECEIVE_ADDRESSES; entry++) {
        const uint32_t pool = entry % POOLS;
        std::array<uint8_t, 6> address{};
        KelDeriveMacAddress(parent.data(), pool, address.data());
        gemra_rar_set(&Hw, address.data(), entry);
        SetBits(Handle, RAL0 + 8 * entry + 4, 1u << (RAH_POOL_SHIFT + pool));
    }
}

KEL_STATUS Enable(KEL_ADAPTER_HANDLE Handle, gemra_hw& Hw, const std::array<uint8_t, 4096>& Space, uint32_t Count)
{
    const uint32_t numVfs = Dword(Space, SRIOV_NUM_VFS_DWORD);
    if ((numVfs & NUM_VFS_BITS) != Count) {
        // The VFs' memory takes the place of the parent's second BAR; while they are on,
        // that BAR's address is kept in VF BAR 0 (the parent's own is 0 then).
        const uint32_t control = Dword(Space, SRIOV_CONTROL_DWORD);
        const bool moved = (control & SRIOV_VF_ENABLE) != 0 && Dword(Space, CONFIG_BAR1_DWORD) == 0;
        const uint32_t base = moved ? Dword(Space, SRIOV_VF_BAR0_DWORD) : Dword(Space, CONFIG_BAR1_DWORD);
        const uint64_t stride =
            std::max<uint64_t>(uint64_t{Dword(Space, SRIOV_PAGE_SIZE_DWORD)} * 4096, MINIMUM_VF_BAR_STRIDE);
        CONFIG_WRITER writer(Handle->Location);
        writer.Write(SRIOV_VF_BAR0_DWORD, base)
            .Write(SRIOV_VF_BAR3_DWORD, static_cast<uint32_t>(base + Count * stride))
            .Write(CONFIG_BAR1_DWORD, 0)
            .Write(SRIOV_NUM_VFS_DWORD, (numVfs & ~NUM_VFS_BITS) | (Count & NUM_VFS_BITS))
            .Write(SRIOV_CONTROL_DWORD, control | SRIOV_VF_MEMORY | SRIOV_ARI);
        if (writer.Status() != KEL_SUCCESS) {
            return writer.Status();
        }
        KelDelayMilliseconds(SETTLE_MS);
        writer.Write(SRIOV_CONTROL_DWORD, control | SRIOV_VF_ENABLE | SRIOV_VF_MEMORY | SRIOV_ARI);
        if (writer.Status() != KEL_SUCCESS) {
            return writer.Status();
        }
    }
    KelWriteMacRegister32(Handle, MRQC, (KelGetMacRegister32(Handle, MRQC) & MRQC_KEPT) | MRQC_VMDQ);
    ProgramPools(Handle, Hw);
    SetBits(Handle, GCR, 1);
    SetBits(Handle, CTRL_EXT, CTRL_EXT_PFRSTD);
    return KEL_SUCCESS;
}

KEL_STATUS Disable(KEL_ADAPTER_HANDLE Handle, const std::array<uint8_t, 4096>& Space)
{
    return CONFIG_WRITER(Handle->Location)
        .Write(SRIOV_CONTROL_DWORD, Dword(Space, SRIOV_CONTROL_DWORD) & ~SRIOV_VF_ENABLE)
        .Write(SRIOV_NUM_VFS_DWORD, Dword(Space, SRIOV_NUM_VFS_DWORD) & ~NUM_VFS_BITS)
        .Write(CONFIG_BAR1_DWORD, Dword(Space, SRIOV_VF_BAR0_DWORD))
        .Status();
}

KEL_STATUS AccessThroughParent(KEL_ADAPTER_HANDLE Handle, uint32_t DwordIndex, bool Write, uint32_t* Value)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr || Handle->ParentFunction == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_ADAPTER_HANDLE parent = Handle->ParentFunction;
    KelWriteMacRegister32(parent, VF_WINDOW_ADDRESS, DwordIndex * 4 | context->Vf.VfNumber << 16 | VF_WINDOW_ENABLE);
    if (Write) {
        KelWriteMacRegister32(parent, VF_WINDOW_DATA, *Value);
    } else {
        *Value = KelGetMacRegister32(parent, VF_WINDOW_DATA);
    }
    KelWriteMacRegister32(parent, VF_WINDOW_ADDRESS, 0);
    return KEL_SUCCESS;
}

}  // namespace

// ---- on the parent ----

KEL_STATUS _KelGemrixEnableVirtualDevices(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    std::array<uint8_t, 4096> space{};
    const KEL_STATUS status = KelReadPciExConfigBytes(Handle->Location, 0, space.size(), space.data());
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t header = Dword(space, SRIOV_HEADER_DWORD);
    KelDebugPrint(MASK_SRIOV, "_KelGemrixEnableVirtualDevices: Extended PCIe IOV Capability ID: 0x%8.8x\n", header);
    if ((header & 0xFFFF) != SRIOV_ID) {
        return KEL_SUCCESS;
    }
    return Enable != 0 ? ::Enable(Handle, context->Hardware, space, Count) : Disable(Handle, space);
}

KEL_STATUS _KelGemrixGetVirtualFunctionList(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Locations,
                                            uint32_t* Count)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = *Count;
    uint32_t numVfs = 0;
    KEL_STATUS status = KelReadPciExConfigDword(Handle->Location, SRIOV_NUM_VFS_DWORD, &numVfs);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Count = numVfs & NUM_VFS_BITS;
    if (Locations == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t offsetStride = 0;
    status = KelReadPciExConfigDword(Handle->Location, SRIOV_OFFSET_STRIDE_DWORD, &offsetStride);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The caller's array holds what it said it holds; the count tells how many there are.
    for (uint32_t vf = 0; vf < *Count && vf < capacity; vf++) {
        Locations[vf] = KelMakeVirtualFunctionLocation(Handle->Location, vf, offsetStride, MODULE_ID);
    }
    return KEL_SUCCESS;
}

bool _KelGemrixIsFespoOrLaterDevice(const KEL_PCI_DEVICE* PciDevice)
{
    if (PciDevice == nullptr) {
        return false;
    }
    gemra_hw hw{};
    hw.device_id = PciDevice->DeviceID;
    return gemra_set_mac_type(&hw) == GEMRA_SUCCESS && hw.mac.type >= gemra_mac_fespo;
}

KEL_STATUS _KelGemrixVirtWriteRegisterThroughParent(KEL_ADAPTER_HANDLE Handle, uint32_t DwordIndex, uint32_t Value)
{
    return AccessThroughParent(Handle, DwordIndex, true, &Value);
}

KEL_STATUS _KelGemrixVirtReadRegisterThroughParent(KEL_ADAPTER_HANDLE Handle, uint32_t DwordIndex, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return AccessThroughParent(Handle, DwordIndex, false, Value);
}

// ---- on the VF ----

bool _KelGemrixVirtIsLegalRegister(uint32_t Offset)
{
    return std::any_of(std::begin(LEGAL_VF_REGISTERS), std::end(LEGAL_VF_REGISTERS),
                       [&](const OFFSET_RANGE& Range) { return Offset >= Range.First && Offset <= Range.Last; });
}

KEL_STATUS _KelGemrixVirtReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Offset > LAST_VF_REGISTER || !_KelGemrixVirtIsLegalRegister(Offset)) {
        KelDebugPrint(MASK_READ, "Read of illegal register offset 0x%05x\n", Offset);
    }
    if (Offset > LAST_VF_REGISTER || Handle->RegisterWindow == nullptr) {
        return KEL_STATUS_GEMRIX_INVALID_REGISTER;
    }
    *Value = KelReadRegister32Ex(Handle, static_cast<uint8_t*>(Handle->RegisterWindow) + Offset);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixVirtWriteRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Offset > LAST_VF_REGISTER || !_KelGemrixVirtIsLegalRegister(Offset)) {
        KelDebugPrint(MASK_WRITE, "Write of illegal register offset 0x%05x\n", Offset);
    }
    if (Offset > LAST_VF_REGISTER || Handle->RegisterWindow == nullptr) {
        return KEL_STATUS_GEMRIX_INVALID_REGISTER;
    }
    KelWriteRegister32Ex(Handle, static_cast<uint8_t*>(Handle->RegisterWindow) + Offset, Value);
    return KEL_SUCCESS;
}

void _KelGemrixVirtExtendCounter(uint64_t* Slot, uint32_t Raw, uint32_t* Wrap)
{
    if (Raw < static_cast<uint32_t>(*Slot)) {
        ++*Wrap;
    }
    *Slot = uint64_t{*Wrap} << 32 | Raw;
}

KEL_STATUS _KelGemrixVirtUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Transmit) {
        _KelGemrixVirtExtendCounter(&context->Statistics[STAT_GOOD_PACKETS_TX], KelGetMacRegister32(Handle, VF_GPTC),
                                    &context->Vf.Wraps[WRAP_GPTC]);
    }
    if (Receive) {
        _KelGemrixVirtExtendCounter(&context->Statistics[STAT_GOOD_PACKETS_RX], KelGetMacRegister32(Handle, VF_GPRC),
                                    &context->Vf.Wraps[WRAP_GPRC]);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixVirtGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size)
{
    KEL_GEMRIX_INTERFACE* context = VfContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The packet counters are extended in their own positions of the block.
    _KelGemrixVirtUpdatePacketCounters(Handle, true, true);
    uint64_t* block = context->Statistics;
    _KelGemrixVirtExtendCounter(&block[STAT_GOOD_OCTETS_RX], KelGetMacRegister32(Handle, VF_GORC),
                                &context->Vf.Wraps[WRAP_GORC]);
    _KelGemrixVirtExtendCounter(&block[STAT_GOOD_OCTETS_TX], KelGetMacRegister32(Handle, VF_GOTC),
                                &context->Vf.Wraps[WRAP_GOTC]);
    block[STAT_MULTICAST_RX] = KelGetMacRegister32(Handle, VF_MPRC);
    if (Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Size < STATISTICS_BYTES) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memcpy(Buffer, block, STATISTICS_BYTES);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixVirtSetupReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (VfContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t buffer = std::min(KelGetMaxDmaAllocationSize(), RX_BUFFER_MAX);
    uint32_t control = KelGetMacRegister32(Handle, SRRCTL(Queue));
    if (buffer > RX_BUFFER_SMALL) {
        // Set, not ORed: the size the device had could name more than the buffer holds.
        control = (control & ~SRRCTL_SIZE_FIELD) | buffer / 1024;
    }
    // Every VF queue takes advanced descriptors (the VF's descriptor type 1).
    control = (control & ~SRRCTL_CLEARED) | SRRCTL_DESCTYPE_ADVANCED | SRRCTL_DROP_ENABLE;
    KelWriteMacRegister32(Handle, SRRCTL(Queue), control);
    KelDebugPrint(MASK_QUEUES, "Wrote 0x%08x to the SRRCTL%d\n", control, Queue);
    const uint32_t vmolr = KelGetMacRegister32(Handle, VMOLR(Queue)) | VMOLR_BITS;
    KelWriteMacRegister32(Handle, VMOLR(Queue), vmolr);
    KelDebugPrint(MASK_HARDWARE, "Wrote 0x%08x to the VMOLR\n", vmolr);
    return KEL_SUCCESS;
}

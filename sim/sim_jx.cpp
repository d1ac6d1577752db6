// Kernel side of the simulated Jx diagnostic driver: one table of function codes per
// callback, one short handler per code, the request copied in and out whole. The record
// is the library's own wire format. Every kernel address, physical address and length a
// request carries is checked before anything is touched: a bad one is refused in the
// request's result field and counted, never followed.
#include "sim/sim_jx.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "sim/core/msi.h"
#include "sim/core/wire.h"
#include "sim/sim_firmware.h"
#include "sim/sim_platform.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_lpc_bridge.h"
#include "sim/gemra/gemra_sriov.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_sriov.h"
#include "sim/sim_pcie.h"
#include "sim/uvo/uvo_device.h"

namespace sim {

namespace {

constexpr int MgmtInvalid = -EINVAL;
constexpr int MgmtNotFound = -ENOENT;
constexpr uint32_t PageSize = 4096;
constexpr uint64_t WindowAreaEnd = 0xFFFFC00000000000ull;
constexpr size_t MaxWindows = 4096;
constexpr uint64_t MaxCopyLength = 16ull << 20;
constexpr uint64_t UserSpaceEnd = 0x0000800000000000ull;  // user addresses lie below
constexpr uint64_t KernelDeviceTag = 0xFFFFC0DE00000000ull;
constexpr uint32_t KernelModeContextLength = 24;
constexpr uint32_t EcamBusShift = 20;
constexpr size_t PollKeyBytes = 64;  // of a copy, enough to tell a descriptor that changed

// The CSR windows of configuration space (Pemra, fetru) reach the device's registers.
void NicConfigWritten(SimSession& Session, const SimFunction& Function, uint32_t Dword)
{
    SimMsiConfigWritten(Session, Function, Dword);
    if (IsTolvaFunction(Function)) {
        TolvaConfigWritten(Session, Function, ConfigSpaceOf(Session, Function), Dword);
    } else if (IsGemraFunction(Function)) {
        GemraConfigWritten(Session, Function, ConfigSpaceOf(Session, Function), Dword);
    }
}

void NicConfigRead(SimSession& Session, const SimFunction& Function, uint32_t Dword)
{
    if (IsTolvaFunction(Function)) {
        TolvaConfigRead(Session, Function, ConfigSpaceOf(Session, Function), Dword);
    } else if (IsGemraFunction(Function)) {
        GemraConfigRead(Session, Function, ConfigSpaceOf(Session, Function), Dword);
    }
}

// ---- physical memory ---------------------------------------------------------------

enum class TargetKind { LowMemory, Pool, Ecam, Bar, ChipsetWindow };

struct Target {
    TargetKind Kind;
    uint64_t Start;
    uint64_t Length;
    const SimFunction* Function = nullptr;  // BAR targets, the chipset bridge of its window
    size_t Bar = 0;
    std::optional<GemraVfWindow> Vf = std::nullopt;  // a VF's window, which its parent serves
};

std::optional<Target> FindTarget(SimSession& Session, uint64_t Physical)
{
    if (Physical < LowMemorySize) {
        return Target{TargetKind::LowMemory, 0, LowMemorySize};
    }
    if (const SimPoolBlock* block = Session.Kernel.Pool.Containing(Physical)) {
        return Target{TargetKind::Pool, block->Physical, block->Length};
    }
    // Enabled VFs decode their windows before the parent's own BARs.
    if (std::optional<GemraVfWindow> vf = GemraVfWindowAt(Session, Physical)) {
        return Target{TargetKind::Bar, vf->Start, vf->Length, vf->Parent, vf->Bar, vf};
    }
    // A BAR placed in the part of the configuration window no bus uses decodes as the BAR.
    // BARs do not move while the session runs, and accesses come in runs to one of them.
    SimKernelState& kernel = Session.Kernel;
    const auto inBar = [Physical](const std::optional<SimBar>& Bar) {
        return Bar && Bar->Type != BarType::Io && Physical >= Bar->Address && Physical - Bar->Address < Bar->Size;
    };
    if (kernel.LastBarFunction != nullptr && inBar(kernel.LastBarFunction->Bars[kernel.LastBarIndex])) {
        const SimBar& bar = *kernel.LastBarFunction->Bars[kernel.LastBarIndex];
        return Target{TargetKind::Bar, bar.Address, bar.Size, kernel.LastBarFunction, kernel.LastBarIndex};
    }
    for (const SimFunction& function : Session.Host.Functions) {
        for (size_t index = 0; index < PciBarCount; index++) {
            const std::optional<SimBar>& bar = function.Bars[index];
            if (inBar(bar)) {
                kernel.LastBarFunction = &function;
                kernel.LastBarIndex = index;
                return Target{TargetKind::Bar, bar->Address, bar->Size, &function, index};
            }
        }
    }
    if (const SimFunction* bridge = GemraLpcWindowAt(Session.Host, Physical)) {
        return Target{TargetKind::ChipsetWindow, GemraLpcWindowBase(*bridge), GEMRA_LPC_WINDOW_BYTES, bridge};
    }
    const SimFirmware& firmware = Session.Host.Firmware;
    if (firmware.Mcfg) {
        const uint64_t start = firmware.McfgBase + (uint64_t{firmware.McfgStartBus} << EcamBusShift);
        const uint64_t end = firmware.McfgBase + ((uint64_t{firmware.McfgEndBus} + 1) << EcamBusShift);
        if (Physical >= start && Physical < end) {
            return Target{TargetKind::Ecam, start, end - start};
        }
    }
    return std::nullopt;
}

// The target that holds the whole range, if one does.
std::optional<Target> TargetOfRange(SimSession& Session, uint64_t Physical, uint64_t Length)
{
    std::optional<Target> target = FindTarget(Session, Physical);
    if (!target || Length == 0 || Length > target->Start + target->Length - Physical) {
        return std::nullopt;
    }
    return target;
}

const SimFunction* EcamFunction(const SimHost& Host, uint64_t Offset)
{
    const uint64_t page = Offset >> 12;
    return Host.FindFunction(Host.Firmware.McfgSegment, static_cast<uint8_t>(page >> 8),
                             static_cast<uint8_t>((page >> 3) & 0x1F), static_cast<uint8_t>(page & 0x7));
}

// Bytes of the configuration header that the device keeps whatever is written: the IDs,
// the revision and class code, and the header type.
bool IsReadOnlyConfigByte(size_t Offset) { return Offset < 4 || (Offset >= 8 && Offset < 12) || Offset == 0x0E; }

void WriteConfigBytes(std::array<uint8_t, PciConfigSize>& Space, size_t Offset, std::span<const uint8_t> From)
{
    for (size_t i = 0; i < From.size(); i++) {
        if (!IsReadOnlyConfigByte(Offset + i)) {
            Space[Offset + i] = From[i];
        }
    }
}

// A function without power takes no writes; a port's slot acts on what was written.
void WriteFunctionConfig(SimSession& Session, const SimFunction& Function, size_t Offset,
                         std::span<const uint8_t> From)
{
    if (PcieIsPoweredOff(Session.Host, Function)) {
        return;
    }
    WriteConfigBytes(ConfigSpaceOf(Session, Function), Offset, From);
    PcieConfigWritten(Session, Function, Offset, From.size());
}

std::string RegisterFileName(const SimFunction& Function, size_t Bar)
{
    // BAR 0 keeps the file the native and legacy drivers use.
    return Bar == 0 ? Function.Address() : Function.Address() + "/bar" + std::to_string(Bar);
}

// One byte of a register file, which keeps dwords.
uint8_t RegisterByte(const std::map<uint32_t, uint32_t>& File, uint64_t Offset)
{
    auto found = File.find(static_cast<uint32_t>(Offset & ~3ull));
    const uint32_t dword = found != File.end() ? found->second : 0;
    return static_cast<uint8_t>(dword >> (8 * (Offset & 3)));
}

void SetRegisterByte(std::map<uint32_t, uint32_t>& File, uint64_t Offset, uint8_t Value)
{
    uint32_t& dword = File[static_cast<uint32_t>(Offset & ~3ull)];
    const uint32_t shift = 8 * static_cast<uint32_t>(Offset & 3);
    dword = (dword & ~(0xFFu << shift)) | (uint32_t{Value} << shift);
}

// Reads or writes a range that lies inside Target, byte by byte where the target keeps
// something other than plain bytes.
void AccessTarget(SimSession& Session, const Target& Target, uint64_t Physical, uint8_t* Bytes, uint64_t Length,
                  bool Write)
{
    switch (Target.Kind) {
    case TargetKind::LowMemory: {
        uint8_t* memory = LowMemoryOf(Session).data() + Physical;
        Write ? std::memcpy(memory, Bytes, Length) : std::memcpy(Bytes, memory, Length);
        return;
    }
    case TargetKind::Pool: {
        const std::span<uint8_t> block = Session.Kernel.Pool.AtPhysical(Physical, Length);
        Write ? std::memcpy(block.data(), Bytes, Length) : std::memcpy(Bytes, block.data(), Length);
        return;
    }
    case TargetKind::Ecam:
        for (uint64_t done = 0; done < Length;) {
            const uint64_t offset = Physical + done - Session.Host.Firmware.McfgBase;
            const uint64_t inPage = offset & (PciConfigSize - 1);
            const uint64_t chunk = std::min<uint64_t>(Length - done, PciConfigSize - inPage);
            const SimFunction* function = EcamFunction(Session.Host, offset);
            if (function == nullptr) {
                if (!Write) {
                    std::memset(Bytes + done, 0xFF, chunk);  // no function answers there
                }
            } else if (Write) {
                WriteFunctionConfig(Session, *function, inPage, {Bytes + done, chunk});
                NicConfigWritten(Session, *function, static_cast<uint32_t>(inPage / 4));
            } else {
                NicConfigRead(Session, *function, static_cast<uint32_t>(inPage / 4));
                std::memcpy(Bytes + done, ConfigSpaceOf(Session, *function).data() + inPage, chunk);
            }
            done += chunk;
        }
        return;
    case TargetKind::ChipsetWindow:
        GemraAccessLpcWindow(Session, *Target.Function, Physical - Target.Start, Bytes, Length, Write);
        return;
    case TargetKind::Bar: {
        if (Target.Vf) {
            GemraAccessVfWindow(Session, *Target.Vf, Physical - Target.Start, Bytes, Length, Write);
            return;
        }
        if (Target.Bar == 0 && IsUvoFunction(*Target.Function)) {
            UvoAccessBar0(Session, *Target.Function, Physical - Target.Start, Bytes, Length, Write);
            return;
        }
        const uint64_t offset = Physical - Target.Start;
        if (Target.Bar == 0 && IsQorvFunction(*Target.Function)) {
            if (QorvInRegisterWindow(offset, Length)) {
                QorvAccessBar0(Session, *Target.Function, offset, Bytes, Length, Write);
                return;
            }
            if (QorvAccessDoorbellPage(Session, *Target.Function, offset, Bytes, Length, Write) ||
                QorvAccessFlashWindow(Session, *Target.Function, offset, Bytes, Length, Write)) {
                return;
            }
        }
        if (Target.Bar == 0 && IsTolvaFunction(*Target.Function) &&
            TolvaAccessBar0(Session, *Target.Function, offset, Bytes, Length, Write)) {
            return;
        }
        if (Target.Bar == 0 && IsGemraFunction(*Target.Function) &&
            GemraAccessBar0(Session, *Target.Function, offset, Bytes, Length, Write)) {
            return;
        }
        if (Target.Bar != 0 && IsGemraFunction(*Target.Function) &&
            GemraAccessBar(Session, *Target.Function, Target.Bar, offset, Bytes, Length, Write)) {
            return;
        }
        if (Target.Bar != 0 && SimMsixAccess(Session, *Target.Function, Target.Bar, offset, Bytes, Length, Write)) {
            return;
        }
        std::map<uint32_t, uint32_t>& file = BarRegistersOf(Session, *Target.Function, Target.Bar);
        for (uint64_t i = 0; i < Length; i++) {
            if (Write) {
                SetRegisterByte(file, offset + i, Bytes[i]);
            } else {
                Bytes[i] = RegisterByte(file, offset + i);
            }
        }
        return;
    }
    }
}

// ---- kernel memory: the pool and the mapped windows ---------------------------------

// The physical range behind a kernel range of a mapped window, if the whole range is in one.
std::optional<uint64_t> WindowPhysical(const SimSession& Session, uint64_t Kernel, uint64_t Length)
{
    const std::map<uint64_t, SimMappedWindow>& windows = Session.Kernel.Windows;
    auto after = windows.upper_bound(Kernel);
    if (after == windows.begin()) {
        return std::nullopt;
    }
    const SimMappedWindow& window = std::prev(after)->second;
    const uint64_t offset = Kernel - window.Kernel;
    if (offset >= window.Length || Length > window.Length - offset) {
        return std::nullopt;
    }
    return window.Physical + offset;
}

// Kernel memory the driver can reach: a pool block, or a window it mapped.
bool AccessKernel(SimSession& Session, uint64_t Kernel, uint8_t* Bytes, uint64_t Length, bool Write)
{
    if (const std::span<uint8_t> block = Session.Kernel.Pool.AtKernel(Kernel, Length); !block.empty()) {
        Write ? std::memcpy(block.data(), Bytes, Length) : std::memcpy(Bytes, block.data(), Length);
        return true;
    }
    const std::optional<uint64_t> physical = WindowPhysical(Session, Kernel, Length);
    if (!physical) {
        return false;
    }
    return Write ? WritePhysical(Session, *physical, {Bytes, Length}) : ReadPhysical(Session, *physical, {Bytes, Length});
}

// A user buffer of the calling process: not null, in the user half, not wrapping. The
// simulated kernel shares the process, so this is all it can check of a user address.
uint8_t* UserBuffer(uint64_t Address, uint64_t Length)
{
    if (Address < PageSize || Address >= UserSpaceEnd || Length > UserSpaceEnd - Address) {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(Address);
}

// ---- dispatch ----------------------------------------------------------------------

struct JxCall {
    SimSession& Session;
    uint32_t CallbackId;
    uint64_t Code;
    // What the call read of a device and found (address, length and value folded into one
    // key), for the wire's watch on polls; none for a call that read nothing.
    std::optional<uint64_t> ReadKey;

    void Read(uint64_t Address, std::span<const uint8_t> Found)
    {
        uint64_t key = 0xcbf29ce484222325ull ^ Code;
        const auto fold = [&](uint8_t Byte) { key = (key ^ Byte) * 0x100000001b3ull; };
        for (size_t byte = 0; byte < sizeof(Address); byte++) {
            fold(static_cast<uint8_t>(Address >> (8 * byte)));
        }
        fold(static_cast<uint8_t>(Found.size()));
        std::for_each(Found.begin(), Found.end(), fold);
        ReadKey = key;
    }

    void Refuse()
    {
        Session.Count("jx.cb" + std::to_string(CallbackId) + ".fn" + std::to_string(Code) + ".refused");
    }
};

using Request = KEL_JX_DRIVER_REQUEST;

const SimFunction* FindLocation(const SimHost& Host, const KEL_DEVICE_LOCATION& Location)
{
    if (Location.Marker != 0) {
        return nullptr;  // a virtual-function location: the host has none
    }
    for (const SimFunction& function : Host.Functions) {
        if (function.Segment == Location.Segment && function.Bus == Location.Bus &&
            function.Device == KelLocationDevice(Location) && function.Function == KelLocationFunction(Location)) {
            return &function;
        }
    }
    return nullptr;
}

uint64_t KernelDeviceOf(const SimFunction& Function)
{
    return KernelDeviceTag | uint64_t{Function.Segment} << 20 | uint64_t{Function.Bus} << 12 |
           uint64_t{Function.Device} << 4 | Function.Function;
}

// The function behind a kernel device pointer that a resource request handed out.
const SimFunction* FindKernelDevice(SimSession& Session, uint64_t KernelDevice)
{
    SimKernelState& kernel = Session.Kernel;
    auto found = kernel.KernelDevices.find(KernelDevice);
    if (found == kernel.KernelDevices.end()) {
        return nullptr;
    }
    // Register accesses come in long runs on one device.
    if (kernel.LastKernelFunction != nullptr && kernel.LastKernelAddress == found->second) {
        return kernel.LastKernelFunction;
    }
    for (const SimFunction& function : Session.Host.Functions) {
        if (function.Address() == found->second) {
            kernel.LastKernelAddress = found->second;
            kernel.LastKernelFunction = &function;
            return &function;
        }
    }
    return nullptr;
}

// --- callback 16: OS services

void ReferenceCounter(JxCall& Call, Request& Request)
{
    Request.Payload.ReferenceCounter.Counter = Call.Session.Host.Jx.ReferenceCounter;
}

// Whether a board refuses the mapping of the BAR 0 that Physical lies in (a module-5
// board with its knob only a mapping that reaches past the register window).
bool MappingRefused(const SimHost& Host, uint64_t Physical, uint64_t Length)
{
    for (const SimFunction& function : Host.Functions) {
        const std::optional<SimBar>& bar = function.Bar0();
        if (!bar || Physical < bar->Address || Physical - bar->Address >= bar->Size) {
            continue;
        }
        const bool pastRegisters = Physical - bar->Address + Length > QORV_REGISTER_WINDOW;
        const bool refused = (IsTolvaFunction(function) && function.Tolva.BarUnmappable) ||
                             (IsGemraFunction(function) && function.Gemra.BarUnmappable) ||
                             (IsQorvFunction(function) && QorvBoard(Host, function).Pe.Unmappable && pastRegisters);
        if (refused) {
            return true;
        }
    }
    return false;
}

void MapMemory(JxCall& Call, Request& Request)
{
    KEL_JX_MAP_PAYLOAD& map = Request.Payload.Map;
    SimKernelState& kernel = Call.Session.Kernel;
    const uint64_t reach = map.Length == 0 || MappingRefused(Call.Session.Host, map.PhysicalAddress, map.Length)
                               ? 0
                               : PhysicalReach(Call.Session, map.PhysicalAddress, map.Length);
    const uint64_t inPage = map.PhysicalAddress % PageSize;
    const uint64_t span = (inPage + reach + PageSize - 1) / PageSize * PageSize + PageSize;  // and a guard page
    if (reach == 0 || kernel.Windows.size() >= MaxWindows || span > WindowAreaEnd - kernel.NextWindowAddress) {
        map.Status = KEL_STATUS_MEMORY_MAPPING_FAILED;
        map.MappedAddress = 0;
        Call.Refuse();
        return;
    }
    const uint64_t mapped = kernel.NextWindowAddress + inPage;
    kernel.NextWindowAddress += span;
    kernel.Windows[mapped] = SimMappedWindow{mapped, map.PhysicalAddress, static_cast<uint32_t>(reach)};
    map.Status = KEL_SUCCESS;
    map.MappedAddress = mapped;
    map.Length = static_cast<uint32_t>(reach);
}

// A window goes when its address, physical address and length are those it was mapped
// with. A pool block is mapped for as long as it lives: unmapping it is a no-op.
void UnmapMemory(JxCall& Call, Request& Request)
{
    KEL_JX_MAP_PAYLOAD& map = Request.Payload.Map;
    SimKernelState& kernel = Call.Session.Kernel;
    auto found = kernel.Windows.find(map.MappedAddress);
    if (found != kernel.Windows.end() && found->second.Physical == map.PhysicalAddress &&
        found->second.Length == map.Length) {
        kernel.Windows.erase(found);
        map.Status = KEL_SUCCESS;
        return;
    }
    const SimPoolBlock* block = kernel.Pool.FindByKernel(map.MappedAddress);
    if (block != nullptr && block->Physical == map.PhysicalAddress) {
        map.Status = KEL_SUCCESS;
        return;
    }
    map.Status = KEL_STATUS_MEMORY_MAPPING_FAILED;
    Call.Refuse();
}

// The kernel waits: at once on a virtual clock, else spinning on the monotonic clock.
void Delay(JxCall& Call, Request& Request)
{
    const uint64_t nanoseconds = uint64_t{Request.Payload.Delay.Microseconds} * 1000;
    SimHost& host = Call.Session.Host;
    if (host.VirtualClock) {
        SpendVirtualTime(Call.Session, nanoseconds);
        QorvRunDueEngines(Call.Session);  // a device works on while the host waits
        return;
    }
    struct timespec start {};
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    auto elapsed = [&]() {
        return static_cast<uint64_t>(now.tv_sec - start.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec) -
               static_cast<uint64_t>(start.tv_nsec);
    };
    do {
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while (elapsed() < nanoseconds);
    QorvRunDueEngines(Call.Session);
}

void PhysicalAddress(JxCall& Call, Request& Request)
{
    KEL_JX_PHYSICAL_ADDRESS_PAYLOAD& payload = Request.Payload.PhysicalAddress;
    payload.PhysicalAddress = Call.Session.Kernel.Pool.PhysicalOf(payload.KernelAddress);
    if (payload.PhysicalAddress == 0) {
        payload.PhysicalAddress = WindowPhysical(Call.Session, payload.KernelAddress, 1).value_or(0);
    }
    if (payload.PhysicalAddress == 0) {
        Call.Refuse();
    }
}

void AllocateNonPaged(JxCall& Call, Request& Request)
{
    KEL_JX_NON_PAGED_PAYLOAD& payload = Request.Payload.NonPaged;
    const SimPoolBlock* block = Call.Session.Kernel.Pool.Allocate(payload.Size, payload.Alignment, PoolKind::NonPaged, 0);
    payload.KernelAddress = block != nullptr ? block->Kernel : 0;
    payload.PhysicalAddress = block != nullptr ? block->Physical : 0;
    if (block == nullptr) {
        Call.Refuse();
    }
}

void FreeNonPaged(JxCall& Call, Request& Request)
{
    if (!Call.Session.Kernel.Pool.Free(Request.Payload.NonPaged.KernelAddress, PoolKind::NonPaged)) {
        Call.Refuse();
    }
}

void KernelFill(JxCall& Call, Request& Request)
{
    KEL_JX_FILL_PAYLOAD& fill = Request.Payload.Fill;
    if (fill.Length > MaxCopyLength) {
        fill.KernelAddress = 0;
        Call.Refuse();
        return;
    }
    std::vector<uint8_t> bytes(fill.Length, static_cast<uint8_t>(fill.Value));
    if (fill.Length != 0 && !AccessKernel(Call.Session, fill.KernelAddress, bytes.data(), bytes.size(), true)) {
        fill.KernelAddress = 0;
        Call.Refuse();
    }
}

// The three copies: the side in kernel memory must lie wholly in a pool block or a
// mapped window; the user side is a buffer of the calling process. A refused copy hands
// back no destination.
void Copy(JxCall& Call, Request& Request, bool SourceInKernel, bool DestinationInKernel)
{
    KEL_JX_COPY_PAYLOAD& copy = Request.Payload.Copy;
    const uint64_t length = copy.Length;
    bool done = length <= MaxCopyLength;
    // Descriptors and frames, copied by the million, pass through a buffer on the stack;
    // longer ones (jumbo frames, a test's rings of them) through one kept for the thread.
    std::array<uint8_t, 2048> small;
    thread_local std::vector<uint8_t> large;
    if (done && length > small.size()) {
        large.resize(length);
    }
    const std::span<uint8_t> bytes = length <= small.size() ? std::span<uint8_t>(small.data(), length)
                                                            : std::span<uint8_t>(large.data(), length);
    if (done && length != 0) {
        if (SourceInKernel) {
            done = AccessKernel(Call.Session, copy.Source, bytes.data(), length, false);
        } else if (const uint8_t* user = UserBuffer(copy.Source, length)) {
            std::memcpy(bytes.data(), user, length);
        } else {
            done = false;
        }
        if (done && SourceInKernel && !DestinationInKernel) {
            Call.Read(copy.Source, bytes.first(std::min<size_t>(bytes.size(), PollKeyBytes)));
        }
        // The destination is checked before it is written, and nothing is written on a refusal.
        if (done && DestinationInKernel) {
            done = AccessKernel(Call.Session, copy.Destination, bytes.data(), length, true);
        } else if (done) {
            uint8_t* user = UserBuffer(copy.Destination, length);
            done = user != nullptr;
            if (done) {
                std::memcpy(user, bytes.data(), length);
            }
        }
    }
    if (!done) {
        copy.Destination = 0;
        Call.Refuse();
    }
}

void KernelToUser(JxCall& Call, Request& Request) { Copy(Call, Request, true, false); }
void KernelToKernel(JxCall& Call, Request& Request) { Copy(Call, Request, true, true); }
void UserToKernel(JxCall& Call, Request& Request) { Copy(Call, Request, false, true); }

void DriverLogs(JxCall& Call, Request& Request) { Call.Session.Kernel.JxLogs = Request.Payload.DriverLogs.On != 0; }

// --- callback 17: PCI

void DeviceCount(JxCall& Call, Request& Request)
{
    Request.Payload.DeviceCount.Count = static_cast<uint16_t>(std::min<size_t>(Call.Session.Host.Functions.size(), UINT16_MAX));
}

void DeviceLocations(JxCall& Call, Request& Request)
{
    KEL_JX_DEVICE_LOCATIONS_PAYLOAD& payload = Request.Payload.DeviceLocations;
    const uint16_t capacity = std::min<uint16_t>(payload.Count, KEL_JX_MAX_LOCATIONS);
    uint16_t count = 0;
    std::memset(payload.Locations, 0, sizeof(payload.Locations));
    for (const SimFunction& function : Call.Session.Host.Functions) {
        if (count == capacity) {
            break;
        }
        KEL_DEVICE_LOCATION& location = payload.Locations[count++];
        location.Bus = function.Bus;
        location.DeviceFunction = KelMakeDeviceFunction(function.Device, function.Function);
        location.Segment = static_cast<uint8_t>(function.Segment);
        location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
    }
    payload.Count = count;
    payload.Status = KEL_SUCCESS;
}

void ReadPciDevice(JxCall& Call, Request& Request)
{
    KEL_JX_PCI_DEVICE_PAYLOAD& payload = Request.Payload.PciDevice;
    const SimFunction* function = FindLocation(Call.Session.Host, payload.Location);
    // An enabled VF of a module-3 PF shows its header at its own routing ID.
    if (std::array<uint32_t, 16> header{}; function == nullptr && payload.DwordCount != 0 &&
        payload.DwordCount <= header.size() &&
        TolvaVfHeader(Call.Session, payload.Location.Segment, payload.Location.Bus, payload.Location.DeviceFunction,
                      header)) {
        std::memcpy(payload.Dwords, header.data(), payload.DwordCount * sizeof(uint32_t));
        payload.Status = KEL_SUCCESS;
        return;
    }
    if (function == nullptr || payload.DwordCount == 0 || payload.DwordCount > KEL_JX_CONFIG_DWORDS) {
        payload.Status = function == nullptr ? KEL_STATUS_INVALID_PCI_SLOT : KEL_INVALID_PARAMETER;
        payload.DwordCount = 0;
        Call.Refuse();
        return;
    }
    std::memcpy(payload.Dwords, ConfigSpaceOf(Call.Session, *function).data(), payload.DwordCount * sizeof(uint32_t));
    payload.Status = KEL_SUCCESS;
}

// The configuration dword a request names, or null with the status set.
uint8_t* ConfigDword(JxCall& Call, const KEL_DEVICE_LOCATION& Location, uint32_t Index, uint32_t* Status)
{
    const SimFunction* function = FindLocation(Call.Session.Host, Location);
    if (function == nullptr || Index >= PciConfigSize / 4) {
        *Status = function == nullptr ? KEL_STATUS_INVALID_PCI_SLOT : KEL_INVALID_PARAMETER;
        Call.Refuse();
        return nullptr;
    }
    *Status = KEL_SUCCESS;
    return ConfigSpaceOf(Call.Session, *function).data() + Index * 4;
}

void ReadConfig32(JxCall& Call, Request& Request)
{
    KEL_JX_CONFIG32_PAYLOAD& payload = Request.Payload.Config32;
    if (const uint8_t* dword = ConfigDword(Call, payload.Location, payload.Index, &payload.Status)) {
        const SimFunction* function = FindLocation(Call.Session.Host, payload.Location);
        NicConfigRead(Call.Session, *function, payload.Index);
        std::memcpy(&payload.Value, dword, sizeof(payload.Value));
        Call.Read(payload.Index, {dword, sizeof(payload.Value)});
    }
}

void WriteMasked(JxCall& Call, const KEL_DEVICE_LOCATION& Location, uint32_t Index, uint8_t Mask, uint32_t Value,
                 uint32_t* Status)
{
    const SimFunction* function = FindLocation(Call.Session.Host, Location);
    if (ConfigDword(Call, Location, Index, Status) == nullptr) {
        return;
    }
    for (uint32_t byte = 0; byte < 4; byte++) {
        if ((Mask & (1u << byte)) != 0) {
            const uint8_t value = static_cast<uint8_t>(Value >> (8 * byte));
            WriteFunctionConfig(Call.Session, *function, Index * 4 + byte, {&value, 1});
        }
    }
    NicConfigWritten(Call.Session, *function, Index);
    Call.Session.Count("jx.config_writes");
}

void WriteConfig32(JxCall& Call, Request& Request)
{
    KEL_JX_CONFIG32_PAYLOAD& payload = Request.Payload.Config32;
    WriteMasked(Call, payload.Location, payload.Index, 0xF, payload.Value, &payload.Status);
}

void WriteConfig32Masked(JxCall& Call, Request& Request)
{
    KEL_JX_CONFIG32_MASKED_PAYLOAD& payload = Request.Payload.Config32Masked;
    WriteMasked(Call, payload.Location, payload.Index, payload.ByteEnableMask, payload.Value, &payload.Status);
}

// --- callback 18: interrupts of a kernel-mode context in the pool

constexpr size_t InterruptReceivedByte = 4;  // of the kernel-mode context

// The function whose device DMA block starts at a kernel-mode context, or null.
const SimFunction* ContextOwner(SimSession& Session, uint64_t KernelModeContext)
{
    const SimPoolBlock* block = Session.Kernel.Pool.FindByKernel(KernelModeContext);
    if (block == nullptr || block->Kind != PoolKind::DeviceDma || block->Length < KernelModeContextLength) {
        return nullptr;
    }
    return FindKernelDevice(Session, block->KernelDevice);
}

// Set-up arms the adapter's interrupts with its received flag clear; release disarms them.
void SetUpInterrupts(JxCall& Call, Request& Request)
{
    KEL_JX_INTERRUPTS_PAYLOAD& payload = Request.Payload.Interrupts;
    const SimFunction* owner = ContextOwner(Call.Session, payload.KernelModeContext);
    if (owner == nullptr) {
        Call.Refuse();  // the result keeps its preset
        return;
    }
    Call.Session.Kernel.Pool.AtKernel(payload.KernelModeContext, KernelModeContextLength)[InterruptReceivedByte] = 0;
    Call.Session.Kernel.InterruptContexts[owner->Address()] = payload.KernelModeContext;
    payload.Result = 0;
}

void ReleaseInterrupts(JxCall& Call, Request& Request)
{
    KEL_JX_INTERRUPTS_PAYLOAD& payload = Request.Payload.Interrupts;
    const SimFunction* owner = ContextOwner(Call.Session, payload.KernelModeContext);
    auto& armed = Call.Session.Kernel.InterruptContexts;
    const auto found = owner != nullptr ? armed.find(owner->Address()) : armed.end();
    if (found == armed.end() || found->second != payload.KernelModeContext) {
        Call.Refuse();
        return;
    }
    armed.erase(found);
    payload.Result = 0;
}

// --- callback 19: devices

// The in-use entry of a location: a host function's address; a virtual function (which
// the host does not list) by its routing value and its parent's slot; empty for none.
std::string InUseKey(const SimHost& Host, const KEL_DEVICE_LOCATION& Location)
{
    if (Location.Marker != 0) {
        return "vf " + std::to_string(Location.BaseDriverID) + "." + std::to_string(Location.DeviceFunction);
    }
    const SimFunction* function = FindLocation(Host, Location);
    return function != nullptr ? function->Address() : std::string();
}

void IsDeviceInUse(JxCall& Call, Request& Request)
{
    KEL_JX_DEVICE_IN_USE_PAYLOAD& payload = Request.Payload.DeviceInUse;
    const std::string key = InUseKey(Call.Session.Host, payload.Location);
    payload.Answer = !key.empty() && Call.Session.Kernel.InUse[key] ? 1 : 0;
    if (key.empty()) {
        Call.Refuse();
    }
}

// Marking is granted when the device is free (or being released); a second user is refused.
void MarkDeviceInUse(JxCall& Call, Request& Request)
{
    KEL_JX_DEVICE_IN_USE_PAYLOAD& payload = Request.Payload.DeviceInUse;
    const std::string key = InUseKey(Call.Session.Host, payload.Location);
    if (key.empty()) {
        payload.Answer = 0;
        Call.Refuse();
        return;
    }
    bool& inUse = Call.Session.Kernel.InUse[key];
    const bool mark = payload.Flag != 0;
    payload.Answer = mark && inUse ? 0 : 1;
    inUse = mark;
}

// The function's BARs in order, and a kernel device pointer for its later requests (none
// for a function without BARs: there is nothing to claim).
void RequestResources(JxCall& Call, Request& Request)
{
    KEL_JX_RESOURCES_PAYLOAD& payload = Request.Payload.Resources;
    const SimFunction* function = FindLocation(Call.Session.Host, payload.Location);
    std::memset(payload.Resources, 0, sizeof(payload.Resources));
    if (function == nullptr) {
        payload.Status = KEL_STATUS_INVALID_PCI_SLOT;
        payload.KernelDevice = 0;
        Call.Refuse();
        return;
    }
    size_t count = 0;
    for (const std::optional<SimBar>& bar : function->Bars) {
        if (bar && count < KEL_JX_RESOURCE_COUNT) {
            payload.Resources[count].Type = bar->Type == BarType::Io ? KEL_BAR_TYPE_IO : KEL_BAR_TYPE_MEMORY;
            payload.Resources[count].Address = bar->Address;
            count++;
        }
    }
    payload.Status = KEL_SUCCESS;
    if (count == 0) {
        payload.KernelDevice = 0;
        return;
    }
    payload.KernelDevice = KernelDeviceOf(*function);
    Call.Session.Kernel.KernelDevices[payload.KernelDevice] = function->Address();
    Call.Session.Kernel.KernelDeviceClaims[payload.KernelDevice]++;
}

void ReleaseResources(JxCall& Call, Request& Request)
{
    KEL_JX_RESOURCES_PAYLOAD& payload = Request.Payload.Resources;
    const SimFunction* function = FindLocation(Call.Session.Host, payload.Location);
    if (function == nullptr || FindKernelDevice(Call.Session, payload.KernelDevice) != function) {
        payload.Status = KEL_STATUS_CONNECTION_FAILED;
        Call.Refuse();
        return;
    }
    // A function opened twice (a VF's parent beside the parent itself) keeps its device
    // until both gave it back.
    uint32_t& claims = Call.Session.Kernel.KernelDeviceClaims[payload.KernelDevice];
    if (claims <= 1) {
        Call.Session.Kernel.KernelDevices.erase(payload.KernelDevice);
        Call.Session.Kernel.KernelDeviceClaims.erase(payload.KernelDevice);
    } else {
        claims--;
    }
    payload.Status = KEL_SUCCESS;
}

void DriverVersion(JxCall& Call, Request& Request)
{
    char* field = Request.Payload.Version.Version;
    const std::string& version = Call.Session.Host.Jx.Version;
    std::memset(field, 0, KEL_JX_VERSION_SIZE);
    std::memcpy(field, version.data(), std::min<size_t>(version.size(), KEL_JX_VERSION_SIZE - 1));
}

// DMA memory belongs to a device the driver handed out.
void AllocateDeviceDma(JxCall& Call, Request& Request)
{
    KEL_JX_DEVICE_DMA_PAYLOAD& payload = Request.Payload.DeviceDma;
    const SimPoolBlock* block = nullptr;
    std::optional<uint32_t>& granted = Call.Session.Host.Faults.JxDmaRefuseAfter;
    if (granted && *granted == 0) {
        Call.Session.Count("jx.dma_refused");
    } else if (FindKernelDevice(Call.Session, payload.KernelDevice) != nullptr) {
        block = Call.Session.Kernel.Pool.Allocate(payload.Length, payload.Alignment, PoolKind::DeviceDma,
                                                  payload.KernelDevice);
    }
    if (block != nullptr && granted) {
        --*granted;
        Call.Session.HostChanged = true;
    }
    payload.KernelAddress = block != nullptr ? block->Kernel : 0;
    payload.PhysicalAddress = block != nullptr ? block->Physical : 0;
    if (block == nullptr) {
        Call.Refuse();
    }
}

// Freed only when every field is the block's own.
void FreeDeviceDma(JxCall& Call, Request& Request)
{
    KEL_JX_DEVICE_DMA_FREE_PAYLOAD& payload = Request.Payload.DeviceDmaFree;
    SimDmaPool& pool = Call.Session.Kernel.Pool;
    const SimPoolBlock* block = pool.FindByKernel(payload.KernelAddress);
    if (block == nullptr || block->Kind != PoolKind::DeviceDma || block->KernelDevice != payload.KernelDevice ||
        block->Physical != payload.PhysicalAddress || block->Length != payload.Length) {
        Call.Refuse();
        return;
    }
    pool.Free(payload.KernelAddress, PoolKind::DeviceDma);
}

// A register of the kernel device: its address is a window the driver mapped or a
// physical address, and it must lie, aligned to its width, in one of the device's BARs or
// in the chipset's root complex window, which a LAN function's driver reads too. The
// target found is the one the access goes to: a register access looks it up once.
struct DeviceRegisterAt {
    uint64_t Physical;
    Target At;
};

std::optional<DeviceRegisterAt> DeviceRegister(JxCall& Call, uint64_t KernelDevice, uint64_t Address, uint32_t Width)
{
    const SimFunction* function = FindKernelDevice(Call.Session, KernelDevice);
    const uint64_t physical = WindowPhysical(Call.Session, Address, Width).value_or(Address);
    std::optional<Target> target = TargetOfRange(Call.Session, physical, Width);
    const bool own = target && ((target->Kind == TargetKind::Bar && target->Function == function) ||
                                target->Kind == TargetKind::ChipsetWindow);
    if (function == nullptr || !own || physical % Width != 0) {
        Call.Refuse();
        return std::nullopt;
    }
    return DeviceRegisterAt{physical, std::move(*target)};
}

template <uint32_t Width>
void ReadRegister(JxCall& Call, Request& Request)
{
    KEL_JX_REGISTER_READ_PAYLOAD& payload = Request.Payload.RegisterRead;
    payload.Value = 0;
    if (const std::optional<DeviceRegisterAt> reg = DeviceRegister(Call, payload.KernelDevice, payload.Address, Width)) {
        uint8_t bytes[4] = {};
        AccessTarget(Call.Session, reg->At, reg->Physical, bytes, Width, false);
        std::memcpy(&payload.Value, bytes, Width);
        Call.Read(reg->Physical, {bytes, Width});
        Call.Session.Count(Call.Session.Kernel.RegisterCounters.Reads);
    }
}

template <uint32_t Width>
void WriteRegister(JxCall& Call, Request& Request)
{
    KEL_JX_REGISTER_WRITE_PAYLOAD& payload = Request.Payload.RegisterWrite;
    payload.Result = 0;
    if (const std::optional<DeviceRegisterAt> reg = DeviceRegister(Call, payload.KernelDevice, payload.Address, Width)) {
        uint8_t bytes[4] = {};
        std::memcpy(bytes, &payload.Value, Width);
        AccessTarget(Call.Session, reg->At, reg->Physical, bytes, Width, true);
        payload.Result = 1;
        Call.Session.Count(Call.Session.Kernel.RegisterCounters.Writes);
    }
}

struct JxFunction {
    const KEL_JX_FUNCTION& Function;
    void (*Handle)(JxCall&, Request&);
};

const JxFunction JxFunctions[] = {
    {KEL_JX_REFERENCE_COUNTER, ReferenceCounter},
    {KEL_JX_MAP_MEMORY, MapMemory},
    {KEL_JX_UNMAP_MEMORY, UnmapMemory},
    {KEL_JX_DELAY, Delay},
    {KEL_JX_PHYSICAL_ADDRESS, PhysicalAddress},
    {KEL_JX_ALLOCATE_NON_PAGED, AllocateNonPaged},
    {KEL_JX_FREE_NON_PAGED, FreeNonPaged},
    {KEL_JX_KERNEL_FILL, KernelFill},
    {KEL_JX_KERNEL_TO_USER, KernelToUser},
    {KEL_JX_KERNEL_TO_KERNEL, KernelToKernel},
    {KEL_JX_USER_TO_KERNEL, UserToKernel},
    {KEL_JX_DRIVER_LOGS, DriverLogs},
    {KEL_JX_DEVICE_COUNT, DeviceCount},
    {KEL_JX_DEVICE_LOCATIONS, DeviceLocations},
    {KEL_JX_READ_PCI_DEVICE, ReadPciDevice},
    {KEL_JX_READ_CONFIG32, ReadConfig32},
    {KEL_JX_WRITE_CONFIG32, WriteConfig32},
    {KEL_JX_WRITE_CONFIG32_MASKED, WriteConfig32Masked},
    {KEL_JX_INITIALIZE_INTERRUPTS, SetUpInterrupts},
    {KEL_JX_RELEASE_INTERRUPTS, ReleaseInterrupts},
    {KEL_JX_IS_DEVICE_IN_USE, IsDeviceInUse},
    {KEL_JX_MARK_DEVICE_IN_USE, MarkDeviceInUse},
    {KEL_JX_REQUEST_RESOURCES, RequestResources},
    {KEL_JX_RELEASE_RESOURCES, ReleaseResources},
    {KEL_JX_DRIVER_VERSION, DriverVersion},
    {KEL_JX_ALLOCATE_DEVICE_DMA, AllocateDeviceDma},
    {KEL_JX_FREE_DEVICE_DMA, FreeDeviceDma},
    {KEL_JX_READ_REGISTER8, ReadRegister<1>},
    {KEL_JX_READ_REGISTER16, ReadRegister<2>},
    {KEL_JX_READ_REGISTER32, ReadRegister<4>},
    {KEL_JX_WRITE_REGISTER8, WriteRegister<1>},
    {KEL_JX_WRITE_REGISTER16, WriteRegister<2>},
    {KEL_JX_WRITE_REGISTER32, WriteRegister<4>},
};

}  // namespace

bool RaiseJxInterrupt(SimSession& Session, const SimFunction& Function)
{
    auto& armed = Session.Kernel.InterruptContexts;
    const auto found = armed.find(Function.Address());
    if (found == armed.end()) {
        return false;
    }
    std::span<uint8_t> context = Session.Kernel.Pool.AtKernel(found->second, KernelModeContextLength);
    if (context.empty()) {
        armed.erase(found);  // the adapter was released without releasing its interrupts
        return false;
    }
    context[InterruptReceivedByte] = 1;
    Session.Count("jx.interrupts_raised");
    return true;
}

uint64_t PhysicalReach(SimSession& Session, uint64_t Physical, uint64_t Length)
{
    const std::optional<Target> target = FindTarget(Session, Physical);
    return target ? std::min(Length, target->Start + target->Length - Physical) : 0;
}

bool ReadPhysical(SimSession& Session, uint64_t Physical, std::span<uint8_t> Into)
{
    const std::optional<Target> target = TargetOfRange(Session, Physical, Into.size());
    if (target) {
        AccessTarget(Session, *target, Physical, Into.data(), Into.size(), false);
    }
    return target.has_value();
}

bool WritePhysical(SimSession& Session, uint64_t Physical, std::span<const uint8_t> From)
{
    const std::optional<Target> target = TargetOfRange(Session, Physical, From.size());
    if (target) {
        // The access writes only through the pointer it is given for a write.
        AccessTarget(Session, *target, Physical, const_cast<uint8_t*>(From.data()), From.size(), true);
    }
    return target.has_value();
}

std::map<uint32_t, uint32_t>& BarRegistersOf(SimSession& Session, const SimFunction& Function, size_t Bar)
{
    return Session.Kernel.Registers[RegisterFileName(Function, Bar)];
}

std::array<uint8_t, PciConfigSize>& ConfigSpaceOf(SimSession& Session, const SimFunction& Function)
{
    // Every register access asks (is memory space on?), in runs to one function; a space,
    // once made, stays where it is for the session. Its location names it, as the address does.
    SimKernelState& kernel = Session.Kernel;
    const uint64_t location = uint64_t{Function.Segment} << 24 | uint64_t{Function.Bus} << 16 |
                              uint64_t{Function.Device} << 8 | Function.Function;
    if (kernel.LastConfigSpace != nullptr && kernel.LastConfigLocation == location) {
        return *kernel.LastConfigSpace;
    }
    auto [entry, added] = kernel.ConfigSpaces.try_emplace(Function.Address());
    if (added) {
        entry->second = BuildConfigSpace(Session.Host, Function);
    }
    kernel.LastConfigLocation = location;
    kernel.LastConfigSpace = &entry->second;
    return entry->second;
}

std::vector<uint8_t>& LowMemoryOf(SimSession& Session)
{
    if (Session.Kernel.LowMemory.empty()) {
        Session.Kernel.LowMemory = BuildLowMemory(Session.Host);
    }
    return Session.Kernel.LowMemory;
}

std::string CallName(uint64_t CallbackId, uint64_t Code)
{
    return "jx.cb" + std::to_string(CallbackId) + ".fn" + std::to_string(Code);
}

int InvokeJxDriver(SimSession& Session, uint32_t CallbackId, void* Parameter)
{
    if (Parameter == nullptr || CallbackId < KEL_JX_CALLBACK_OS || CallbackId > KEL_JX_CALLBACK_DEVICE) {
        Session.Count("jx.refused");
        return MgmtInvalid;
    }
    if (!Session.Host.Jx.Loaded) {
        return MgmtNotFound;
    }
    // The management library hands over the whole record; only its header and the bytes
    // the function uses are read and answered, since register accesses come by the
    // thousand and a copy of the whole record each way would cost more than the access.
    constexpr size_t header = offsetof(Request, Payload);
    Request request;
    std::memcpy(&request, Parameter, header);
    const uint64_t code = request.FunctionCode;
    // Each known function counts under a name made once, so a busy path builds no string.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (const JxFunction& entry : JxFunctions) {
            made.push_back(CallName(entry.Function.CallbackId, entry.Function.Code));
        }
        return made;
    }();
    // Where each function sits in the table, by callback and code, so that a request (a
    // register access, a delay, by the million on a bit-banged flash) finds its function
    // without a search; a code beyond the index is searched for.
    constexpr uint64_t IndexedCodes = 64;
    static const auto index = [] {
        std::array<std::array<uint8_t, IndexedCodes>, KEL_JX_CALLBACK_DEVICE - KEL_JX_CALLBACK_OS + 1> made{};
        static_assert(std::size(JxFunctions) < UINT8_MAX);
        for (size_t at = std::size(JxFunctions); at-- > 0;) {  // the first of two entries wins
            const KEL_JX_FUNCTION& function = JxFunctions[at].Function;
            if (function.Code < IndexedCodes) {
                made[function.CallbackId - KEL_JX_CALLBACK_OS][function.Code] = static_cast<uint8_t>(at + 1);
            }
        }
        return made;
    }();
    const JxFunction* known = nullptr;
    if (code < IndexedCodes) {
        const uint8_t at = index[CallbackId - KEL_JX_CALLBACK_OS][code];
        known = at != 0 ? &JxFunctions[at - 1] : nullptr;
    } else {
        for (const JxFunction& entry : JxFunctions) {
            if (entry.Function.CallbackId == CallbackId && entry.Function.Code == code) {
                known = &entry;
                break;
            }
        }
    }
    if (known != nullptr) {
        // The session keeps each known function's counter found, as it does the registers'.
        std::vector<SimCounterRef>& calls = Session.Kernel.JxCallCounters;
        if (calls.empty()) {
            for (const std::string& name : names) {
                calls.push_back(SimCounterRef{name});
            }
        }
        Session.Count(calls[static_cast<size_t>(known - JxFunctions)]);
    } else {
        Session.Count(CallName(CallbackId, code));
    }
    if (request.PayloadSize > KEL_JX_PAYLOAD_SIZE) {
        Session.Count("jx.refused");
        return MgmtInvalid;
    }
    if (known == nullptr) {
        Session.Count("jx.not_implemented");
        return MgmtInvalid;
    }
    // Every function's payload record lies within the size the function table declares.
    const size_t used = header + known->Function.PayloadSize;
    std::memcpy(reinterpret_cast<uint8_t*>(&request) + header, static_cast<const uint8_t*>(Parameter) + header,
                used - header);
    JxCall call{Session, CallbackId, code, std::nullopt};
    known->Handle(call, request);
    std::memcpy(Parameter, &request, used);
    // The stations at cables' far ends go on by themselves while the host works or polls.
    if (const uint64_t wait = SimWireHostAccess(Session, call.ReadKey ? &*call.ReadKey : nullptr); wait != 0) {
        Session.Count("clock.poll_waits");
        SpendVirtualTime(Session, wait);
    }
    return 0;
}

}  // namespace sim

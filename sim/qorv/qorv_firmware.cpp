// The simulated module-5 firmware: one short handler per admin opcode, over the NVM storage.
#include "sim/qorv/qorv_firmware.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/core/counter_name.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_altram.h"
#include "sim/qorv/qorv_autoload.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_immediate.h"
#include "sim/qorv/qorv_link.h"
#include "sim/qorv/qorv_modules.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/qorv/qorv_read_only.h"
#include "sim/qorv/qorv_nvm_bank.h"
#include "sim/qorv/qorv_rearrange.h"
#include "sim/qorv/qorv_offload.h"
#include "sim/qorv/qorv_profile.h"
#include "sim/qorv/qorv_switch.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// How long the firmware lets a PF hold the NVM, by access type.
constexpr uint32_t ReadHoldMs = 3000;
constexpr uint32_t WriteHoldMs = 180000;
constexpr size_t FeatureRecordSize = sizeof(QorvFeatureRecord);
constexpr uint16_t FeatureListMaxWords = 256;
constexpr uint16_t QorvDeviceVsis = 384;
const std::string CapabilityOvercountCounter = "faults.qorv_capability_overcount";

// One command in flight.
struct Command {
    SimQorvDevice& Device;
    const SimQorvDescription& Board;
    SimQorvNvm& Nvm;
    SimDescriptor& D;
    std::vector<uint8_t>& Buffer;
    size_t Capacity;  // the request's datalen when it offers a buffer: what the reply may carry
    uint16_t Retval = QorvRcOk;

    uint16_t Opcode() const { return Get16(D, SimDescOpcode); }
    uint8_t Byte(size_t At) const { return D[At]; }
    // Replaces the buffer by Length bytes of reply data (zeroed), capped at the capacity.
    std::span<uint8_t> Reply(size_t Length)
    {
        Buffer.assign(std::min(Length, Capacity), 0);
        Put16(D, SimDescDatalen, static_cast<uint16_t>(Buffer.size()));
        return Buffer;
    }
    // A reply too long for the buffer: an error that tells the size it needs.
    void NeedsRoom(size_t Length)
    {
        Buffer.clear();
        Put16(D, SimDescDatalen, static_cast<uint16_t>(std::min<size_t>(Length, UINT16_MAX)));
        Retval = QorvRcNoMemory;
    }
    // The PF this command speaks for: the context its function set last, its own until then.
    uint8_t Pf() const { return Nvm.State().PfContext[Device.Function.Function & 7]; }
};

using Handler = void (*)(Command&);

void Accept(Command&) {}

void GetVersion(Command& C)
{
    Put32(C.D, 20, C.Board.FirmwareBuild);
    Put16(C.D, 24, C.Board.FirmwareVersion[0]);
    Put16(C.D, 26, C.Board.FirmwareVersion[1]);
    Put16(C.D, 28, C.Board.ApiVersion[0]);
    Put16(C.D, 30, C.Board.ApiVersion[1]);
}

void SetPfContext(Command& C) { C.Nvm.State().PfContext[C.Device.Function.Function & 7] = C.Byte(16); }

// ---- the NVM resource ----

// The holder, once its time on the device timer has run out, holds nothing.
SimQorvFirmwareState::Holder& Holder(Command& C)
{
    SimQorvFirmwareState::Holder& holder = C.Nvm.State().NvmHolder;
    if (holder.Held && holder.ExpiresMicroseconds <= C.Device.TimerMicroseconds) {
        holder = {};
    }
    return holder;
}

uint32_t RemainingMs(const Command& C, const SimQorvFirmwareState::Holder& Holder)
{
    const uint64_t left = (Holder.ExpiresMicroseconds - C.Device.TimerMicroseconds + 999) / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(left, UINT32_MAX));
}

bool HeldByOther(Command& C)
{
    const SimQorvFirmwareState::Holder& holder = Holder(C);
    return holder.Held && holder.Pf != C.Pf();
}

// NVM writes wait while another holds the NVM.
bool WriteBlocked(Command& C)
{
    if (HeldByOther(C)) {
        C.Retval = QorvRcBusy;
        return true;
    }
    return false;
}

void RequestResource(Command& C)
{
    const uint16_t access = Get16(C.D, 18);
    if (Get16(C.D, 16) != QORV_RESOURCE_NVM || (access != QORV_ACCESS_READ && access != QORV_ACCESS_WRITE)) {
        C.Retval = QorvRcInvalid;
        return;
    }
    SimQorvFirmwareState::Holder& holder = Holder(C);
    if (holder.Held) {
        Put32(C.D, 20, RemainingMs(C, holder));
        C.Retval = holder.Pf == C.Pf() ? QorvRcAlreadyOwned : QorvRcBusy;
        return;
    }
    const uint32_t hold = access == QORV_ACCESS_WRITE ? WriteHoldMs : ReadHoldMs;
    holder = {true, C.Pf(), access, C.Device.TimerMicroseconds + uint64_t{hold} * 1000};
    C.Device.Session.Count(access == QORV_ACCESS_WRITE ? "qorv.nvm.grants.write" : "qorv.nvm.grants.read");
    Put32(C.D, 20, hold);
}

void ReleaseResource(Command& C)
{
    if (Get16(C.D, 16) != QORV_RESOURCE_NVM) {
        C.Retval = QorvRcInvalid;
        return;
    }
    if (HeldByOther(C)) {
        C.Retval = QorvRcPermission;
        return;
    }
    C.Nvm.State().NvmHolder = {};
}

// ---- capabilities ----

struct CapabilityElement {
    uint16_t Id;
    uint32_t Number;
    uint32_t Logical;
    uint32_t Physical;
    uint8_t Major = 1;
};

uint32_t ValidFunctions(const SimQorvDevice& Device)
{
    uint32_t mask = 0;
    for (const SimFunction& other : Device.Session.Host.Functions) {
        if (other.Segment == Device.Function.Segment && other.Bus == Device.Function.Bus &&
            other.Device == Device.Function.Device && IsQorvFunction(other)) {
            mask |= 1u << other.Function;
        }
    }
    return mask;
}

std::vector<CapabilityElement> Capabilities(const Command& C, bool Device)
{
    constexpr uint32_t queuesPerFunction = 64;
    const uint32_t function = C.Device.Function.Function;
    const uint32_t queues = Device ? queuesPerFunction * 8 : queuesPerFunction;
    const uint32_t base = Device ? 0 : function * queuesPerFunction;
    std::vector<CapabilityElement> elements = {
        {QorvCapValidFunctions, ValidFunctions(C.Device), 0, 0},
        {QorvCapSriov, 1, 0, 0},
        {QorvCapVfCount, Device ? 128u : 32u, Device ? 0u : function * 32, 0},
        {QorvCapVsiCount, Device ? uint32_t{QorvDeviceVsis} : 32u, 0, 0},
        {QorvCapRss, C.Board.RssTableSize, 7, 0},
        {QorvCapRxQueues, queues, 0, base},
        {QorvCapTxQueues, queues, 0, base},
        {QorvCapMsix, 129, 0, 0},
        {QorvCapMdio, 1, C.Board.MdioMode, function % C.Board.Ports},
        {QorvCapCem, 0, 0, 0, 2},
    };
    if (C.Board.SecurityCheckDisabled) {
        elements.push_back({QorvCapNvmManagement, QorvNvmManagementNoSecurityCheck, 0, 0});
    }
    if (C.Board.Npar) {
        elements.push_back({QorvCapNpar, 1, 0, 0});
    }
    if (C.Board.Flex10 || (Device && C.Board.Flex10DeviceOnly)) {
        elements.push_back({QorvCapFlex10, QorvFlex10EnabledAndCapable, 0, 0});
    }
    for (uint32_t pad = 0; pad < C.Board.ReservedCapabilities; pad++) {
        elements.push_back({QorvCapReserved, pad, 0, 0});
    }
    return elements;
}

void ListCapabilities(Command& C)
{
    const std::vector<CapabilityElement> elements = Capabilities(C, C.Opcode() == QorvOpListDeviceCaps);
    const size_t length = elements.size() * sizeof(QorvCapabilityRecord);
    Put32(C.D, 20, static_cast<uint32_t>(elements.size()));
    if (length > C.Capacity) {
        C.NeedsRoom(length);
        return;
    }
    std::span<uint8_t> out = C.Reply(length);
    for (size_t index = 0; index < elements.size(); index++) {
        const size_t at = index * sizeof(QorvCapabilityRecord);
        Put16(out, at + offsetof(QorvCapabilityRecord, Id), elements[index].Id);
        out[at + offsetof(QorvCapabilityRecord, MajorRevision)] = elements[index].Major;
        Put32(out, at + offsetof(QorvCapabilityRecord, Number), elements[index].Number);
        Put32(out, at + offsetof(QorvCapabilityRecord, LogicalId), elements[index].Logical);
        Put32(out, at + offsetof(QorvCapabilityRecord, PhysicalId), elements[index].Physical);
    }
    if (C.Device.Session.TakeFault(C.Device.Session.Host.Faults.QorvCapabilityOvercount,
                  CapabilityOvercountCounter)) {
        Put32(C.D, 20, static_cast<uint32_t>(C.Capacity / sizeof(QorvCapabilityRecord) + 1));
    }
}

// ---- registers through the firmware ----

bool InWindow(Command& C, uint32_t Offset)
{
    if (Offset >= QORV_REGISTER_WINDOW || Offset % 4 != 0) {
        C.Retval = QorvRcInvalid;
        return false;
    }
    return true;
}

void ReadRegisterAt(Command& C, size_t AddressAt, size_t ValueAt)
{
    const uint32_t offset = Get32(C.D, AddressAt);
    if (InWindow(C, offset)) {
        Put32(C.D, ValueAt, C.Device.ReadRegister(offset));
    }
}

void RxCtlRead(Command& C) { ReadRegisterAt(C, 20, 28); }

void DebugReadRegister(Command& C)
{
    Put32(C.D, 24, 0);
    ReadRegisterAt(C, 20, 28);
}

// The firmware reaches the register file, not the doorbells or the resets behind it.
void WriteRegisterAt(Command& C, uint32_t Offset, uint32_t Value)
{
    if (InWindow(C, Offset)) {
        C.Device.Registers.Set(Offset, Value);
        if (Offset == QORV_REG_CORE_RESET && (Value & 1) != 0) {
            SimQorvCoreReset(C.Device);
        }
        // A reset the firmware triggers loads its auto-load module as one through the BAR does.
        if (const uint16_t pointer = Offset == QORV_REG_CORE_RESET ? SimQorvAutoLoadPointerOf(Value) : 0; pointer != 0) {
            SimQorvRunAutoLoad(C.Device.Session, C.Device.Registers, C.Nvm, pointer, C.Board);
        }
    }
}

void RxCtlWrite(Command& C) { WriteRegisterAt(C, Get32(C.D, 20), Get32(C.D, 28)); }
void DebugWriteRegister(Command& C) { WriteRegisterAt(C, Get32(C.D, 20), Get32(C.D, 28)); }

void DebugModifyRegister(Command& C)
{
    const uint32_t offset = Get32(C.D, 16);
    if (!InWindow(C, offset)) {
        return;
    }
    const uint32_t value = (C.Device.ReadRegister(offset) & ~Get32(C.D, 24)) | Get32(C.D, 28);
    C.Device.Registers.Set(offset, value);
    Put32(C.D, 20, value);
}

// ---- the switch ----

// A PF's part of the switch, in SEID order: its port's MAC, the PF, and the PF's main VSI
// on the MAC, with the VEBs the PF added between them (none on a board that reports none).
std::vector<QorvSwitchElementRecord> SwitchElements(const Command& C)
{
    if (C.Board.EmptySwitch) {
        return {};
    }
    const uint16_t pf = C.Device.Function.Function & 7;
    const uint16_t mac = static_cast<uint16_t>(QorvMacSeidBase + pf % C.Board.Ports);
    const uint16_t vsi = static_cast<uint16_t>(QorvVsiSeidBase + pf);
    const uint16_t own = static_cast<uint16_t>(QorvPfSeidBase + pf);
    std::vector<QorvSwitchElementRecord> elements = {{QorvElementMac, 1, mac, 0, 0, {}, 0, 0, 0},
                                                     {QorvElementPf, 1, own, vsi, 0, {}, 0, 0, 0}};
    SimQorvAppendVebs(C.Device.Registers, pf, elements);
    elements.push_back({QorvElementVsi, 1, vsi, mac, own, {}, 1, 0, 0});
    return elements;
}

// The elements from the start SEID on, as many as the buffer holds; where the next
// reply starts is written back (0: none).
void GetSwitchConfig(Command& C)
{
    const auto elements = SwitchElements(C);
    const uint16_t start = Get16(C.D, 16);
    size_t first = 0;
    while (first < elements.size() && elements[first].Seid < start) {
        first++;
    }
    if (C.Capacity < sizeof(QorvSwitchHeaderRecord) + sizeof(QorvSwitchElementRecord)) {
        C.NeedsRoom(sizeof(QorvSwitchHeaderRecord) + (elements.size() - first) * sizeof(QorvSwitchElementRecord));
        return;
    }
    const size_t room = (C.Capacity - sizeof(QorvSwitchHeaderRecord)) / sizeof(QorvSwitchElementRecord);
    const size_t count = std::min(room, elements.size() - first);
    std::span<uint8_t> out = C.Reply(sizeof(QorvSwitchHeaderRecord) + count * sizeof(QorvSwitchElementRecord));
    const QorvSwitchHeaderRecord header{static_cast<uint16_t>(count), static_cast<uint16_t>(elements.size()), {}};
    std::memcpy(out.data(), &header, sizeof(header));
    if (count != 0) {
        std::memcpy(out.data() + sizeof(header), elements.data() + first, count * sizeof(QorvSwitchElementRecord));
    }
    Put16(C.D, 16, first + count < elements.size() ? elements[first + count].Seid : 0);
}

// The parameters of one PF's main VSI: its numbers, and its properties block (as this PF
// set it; another PF's reads as defaults).
void GetVsiParameters(Command& C)
{
    const uint16_t seid = Get16(C.D, 16);
    if (seid < QorvVsiSeidBase || seid >= QorvVsiSeidBase + 8) {
        C.Retval = QorvRcNoEntry;
        return;
    }
    const uint16_t used = static_cast<uint16_t>(std::popcount(ValidFunctions(C.Device)));
    Put16(C.D, 18, static_cast<uint16_t>(seid - QorvVsiSeidBase));
    Put16(C.D, 20, used);
    Put16(C.D, 22, static_cast<uint16_t>(QorvDeviceVsis - used));  // one main VSI per valid function
    const std::span<uint8_t> properties = C.Reply(QORV_VSI_PROPERTIES_BYTES);
    if (seid == QorvVsiSeidBase + (C.Device.Function.Function & 7)) {
        SimQorvVsiProperties(C.Device.Registers, seid - QorvVsiSeidBase, properties);
    }
}

// ---- NVM ----

// The flash byte range a 0x0701-0x0703 command names: its module (a Shadow RAM pointer
// word, 0 for the flash from its start), offset and length.
std::optional<uint32_t> NvmRange(Command& C, uint32_t Length, bool Write)
{
    const uint8_t module = C.Byte(17);
    const uint32_t offset = Get32(C.D, 20);
    uint32_t base = 0;
    if (module != 0) {
        uint16_t pointer = 0;
        const std::optional<uint32_t> bytes =
            C.Nvm.ReadShadowRamWord(module, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
        if (!bytes) {
            C.Retval = QorvRcNoEntry;
            return std::nullopt;
        }
        base = SimQorvNvmBankBase(C.Nvm, module, *bytes, Write);
    }
    if (offset > QORV_NVM_OFFSET_MAX || Length == 0 || uint64_t{base} + offset + Length > C.Nvm.FlashSize()) {
        C.Retval = QorvRcInvalid;
        return std::nullopt;
    }
    return base + offset;
}

// With the board's flip knob, word 0 of a two-bank NVM is the first bank's own control word
// in the flash: a commit to the other bank clears its valid mark and the next commit sets it
// again. False when the flash cannot be read.
bool ShowFirstBankWord(Command& C, uint32_t At, std::span<uint8_t> Data)
{
    const SimQorvDescription& board = QorvBoard(C.Device.Session.Host, C.Device.Function);
    if (At >= 2 || board.FlatNvm || !board.ShadowRamBankFlip) {
        return true;
    }
    std::array<uint8_t, 2> word{};
    if (!C.Nvm.ReadFlash(0, word)) {
        return false;
    }
    for (uint32_t byte = At; byte < 2 && byte - At < Data.size(); byte++) {
        Data[byte - At] = word[byte];
    }
    return true;
}

void ReadNvm(Command& C)
{
    const uint16_t length = Get16(C.D, 18);
    if (length > C.Capacity) {
        C.Retval = QorvRcInvalid;
        return;
    }
    const std::optional<uint32_t> at = NvmRange(C, length, false);
    if (!at) {
        return;
    }
    std::vector<uint8_t> data(length, 0);
    // Module pointer 0 reads the Shadow RAM as the firmware holds it, the flash beyond.
    if (!(C.Byte(17) == 0 ? C.Nvm.ReadNvm(*at, data) : C.Nvm.ReadFlash(*at, data))) {
        C.Retval = QorvRcIo;
        return;
    }
    if (C.Byte(17) == 0 && !ShowFirstBankWord(C, *at, data)) {
        C.Retval = QorvRcIo;
        return;
    }
    std::span<uint8_t> out = C.Reply(length);
    std::copy(data.begin(), data.end(), out.begin());
}

// The completion event of an NVM erase or update: its opcode and status, and bytes 16-23 of the
// command; a mismatch fault names an offset two bytes further. An update of the NVM bank module
// names in byte 16 the reset its new half needs.
void PostNvmEvent(Command& C)
{
    SimQorvEvent event;
    Put16(event.Descriptor, SimDescOpcode, C.Opcode());
    Put16(event.Descriptor, SimDescRetval, C.Retval);
    std::copy(C.D.begin() + 16, C.D.begin() + 24, event.Descriptor.begin() + 16);
    if (C.Opcode() == QorvOpNvmUpdate && C.Byte(17) == QorvSrNvmBankPointer) {
        event.Descriptor[16] = QorvNvmBankResetLevel;
    }
    SimSession& session = C.Device.Session;
    if (session.TakeFault(session.Host.Faults.QorvEventMismatch, "faults.qorv_event_mismatch")) {
        Put32(event.Descriptor, 20, Get32(event.Descriptor, 20) + 2);
    }
    C.Device.Events.push_back(event);
}

void EraseNvm(Command& C)
{
    if (WriteBlocked(C)) {
        return;
    }
    // The whole-partition length erases the partition its size word (after the pointer) gives.
    uint32_t length = Get16(C.D, 18);
    uint16_t sectors = 0;
    if (length == QorvEraseWholePartition && C.Byte(17) != 0 && C.Nvm.ReadShadowRamWord(C.Byte(17) + 1, &sectors)) {
        length = uint32_t{sectors} * 4096;
    }
    const std::optional<uint32_t> at = NvmRange(C, length, true);
    const std::vector<uint8_t> erased(at ? length : 0, 0xFF);
    if (at && !(C.Byte(17) == 0 ? C.Nvm.WriteNvm(*at, erased) : C.Nvm.WriteFlash(*at, erased) == SimFlashWrite::Done)) {
        C.Retval = QorvRcIo;
    }
    PostNvmEvent(C);
}

// An update's data: into the Shadow RAM's working copy for module pointer 0, whose last command
// commits the copy to the flash; into the flash for a module.
bool WriteModuleBytes(Command& C, uint32_t At, std::span<const uint8_t> Data)
{
    if (C.Byte(17) != 0) {
        return C.Nvm.WriteFlash(At, Data) == SimFlashWrite::Done;
    }
    return C.Nvm.WriteNvm(At, Data) && ((C.Byte(16) & QORV_NVM_LAST_COMMAND) == 0 || C.Nvm.Commit());
}

void UpdateNvm(Command& C)
{
    if (C.Capacity == 0) {
        // Without a buffer: a rearrangement, which needs one of its mode bits.
        if ((C.Byte(16) & QORV_NVM_REARRANGE_MASK) == 0) {
            C.Retval = QorvRcInvalid;
            return;
        }
        SimQorvRearrange(C.Device, C.Nvm, C.Board, C.Byte(16), C.D);
        return;
    }
    if (!WriteBlocked(C)) {
        const uint16_t length = Get16(C.D, 18);
        const std::optional<uint32_t> at = length <= C.Buffer.size() ? NvmRange(C, length, true) : std::nullopt;
        if (length > C.Buffer.size()) {
            C.Retval = QorvRcInvalid;
        } else if (at && C.Byte(17) == 0 && SimQorvTouchesReadOnlyWord(C.Board, *at, length)) {
            C.Retval = QorvRcPermission;  // a read-only Shadow RAM word
        } else if (at && C.Byte(17) != 0 && C.Nvm.TakeWriteFailure()) {
            C.Retval = QorvRcIo;
        } else if (at && !WriteModuleBytes(C, *at, std::span<const uint8_t>(C.Buffer).first(length))) {
            C.Retval = QorvRcIo;
        } else if (at && !SimQorvCompleteNvmBankWrite(C.Nvm, C.Byte(17), C.Byte(16))) {
            C.Retval = QorvRcIo;
        } else if (at && C.Byte(17) == QorvSrEmpPointer && (C.Byte(16) & QORV_NVM_LAST_COMMAND) != 0) {
            // The EMP image written whole: its EMP reset starts it.
            SimQorvRunStoredEmpImage(C.Device.Session, C.Device.Function, C.Nvm);
        }
    }
    C.Buffer.clear();  // nothing comes back in the buffer
    Put16(C.D, SimDescDatalen, 0);
    PostNvmEvent(C);
}

// The feature list: its first word (the length in words) and its pairs, where word 0x49
// points; nothing when the pointer or the length leads outside the flash.
struct FeatureList {
    uint32_t FirstPair = 0;  // word offset in the flash
    uint16_t Pairs = 0;
};
std::optional<FeatureList> FindFeatureList(Command& C)
{
    uint16_t pointer = 0;
    uint16_t length = 0;
    const std::optional<uint32_t> bytes =
        C.Nvm.ReadShadowRamWord(QorvSrFeaturePointer, &pointer) ? QorvPointerBytes(pointer) : std::nullopt;
    if (!bytes || !C.Nvm.ReadNvmWord(*bytes / 2, &length)) {
        return std::nullopt;
    }
    if (length > FeatureListMaxWords || uint64_t{*bytes} + 2 + uint64_t{length} * 2 > C.Nvm.FlashSize()) {
        return std::nullopt;
    }
    return FeatureList{*bytes / 2 + 1, static_cast<uint16_t>(length / 2)};
}

// The list a command reaches: the immediate fields with command flag 0x2, else the features.
std::optional<FeatureList> FindConfigList(Command& C)
{
    if ((Get16(C.D, 16) & QorvNvmConfigImmediate) == 0) {
        return FindFeatureList(C);
    }
    const std::optional<SimQorvPairList> fields = SimQorvFindImmediateFields(C.Nvm);
    return fields ? std::optional<FeatureList>(FeatureList{fields->FirstPair, fields->Pairs}) : std::nullopt;
}


void ReadNvmConfig(Command& C)
{
    const std::optional<FeatureList> list = FindConfigList(C);
    if (!list) {
        C.Retval = QorvRcIo;
        return;
    }
    const bool immediate = (Get16(C.D, 16) & QorvNvmConfigImmediate) != 0;
    const uint32_t field = Get16(C.D, 20) | (immediate ? uint32_t{Get16(C.D, 22)} << 16 : 0);
    std::vector<std::pair<uint16_t, uint16_t>> items;
    for (uint16_t pair = 0; pair < list->Pairs; pair++) {
        uint16_t id = 0;
        uint16_t value = 0;
        if (!C.Nvm.ReadNvmWord(list->FirstPair + 2u * pair, &id) || !C.Nvm.ReadNvmWord(list->FirstPair + 2u * pair + 1, &value)) {
            C.Retval = QorvRcIo;
            return;
        }
        if (field == 0 || id == field) {
            items.emplace_back(id, value);
        }
    }
    if (items.empty()) {
        C.Retval = QorvRcNoEntry;
        return;
    }
    if (items.size() * FeatureRecordSize > C.Capacity) {
        C.NeedsRoom(items.size() * FeatureRecordSize);
        return;
    }
    std::span<uint8_t> out = C.Reply(items.size() * FeatureRecordSize);
    for (size_t index = 0; index < items.size(); index++) {
        Put16(out, index * FeatureRecordSize + offsetof(QorvFeatureRecord, FeatureId), items[index].first);
        Put16(out, index * FeatureRecordSize + offsetof(QorvFeatureRecord, Value), items[index].second);
    }
    Put16(C.D, 18, static_cast<uint16_t>(items.size()));
}

// Each element's value is written over its entry in place; the checksum is not touched.
void WriteNvmConfig(Command& C)
{
    const uint16_t count = Get16(C.D, 18);
    if (C.Device.Session.TakeFault(C.Device.Session.Host.Faults.QorvFeatureWriteFailures,
                                   "faults.qorv_feature_write_failures")) {
        C.Retval = QorvRcIo;
        return;
    }
    if (WriteBlocked(C)) {
        return;
    }
    const std::optional<FeatureList> list = FindConfigList(C);
    if (count == 0 || size_t{count} * FeatureRecordSize > C.Buffer.size() || !list) {
        C.Retval = list ? QorvRcInvalid : QorvRcIo;
        return;
    }
    for (uint16_t index = 0; index < count; index++) {
        const uint16_t id = Get16(C.Buffer, index * FeatureRecordSize + offsetof(QorvFeatureRecord, FeatureId));
        const uint16_t value = Get16(C.Buffer, index * FeatureRecordSize + offsetof(QorvFeatureRecord, Value));
        std::optional<uint32_t> entry;
        for (uint16_t pair = 0; !entry && pair < list->Pairs; pair++) {
            uint16_t existing = 0;
            if (C.Nvm.ReadNvmWord(list->FirstPair + 2u * pair, &existing) && existing == id) {
                entry = list->FirstPair + 2u * pair;
            }
        }
        std::array<uint8_t, 2> bytes{};
        le::Put16(bytes, 0, value);
        if (!entry) {
            C.Retval = QorvRcNoEntry;
            return;
        }
        if (!C.Nvm.WriteNvm((*entry + 1) * 2, bytes)) {
            C.Retval = QorvRcIo;
            return;
        }
    }
    // Immediate fields take effect at once: the firmware commits them itself. Features wait
    // for the caller's checksum update.
    if ((Get16(C.D, 16) & QorvNvmConfigImmediate) != 0 && !C.Nvm.Commit()) {
        C.Retval = QorvRcIo;
    }
    // A reset of the adapter right after the write: its working copy comes from the flash
    // again, without the element.
    SimSession& session = C.Device.Session;
    if (session.TakeFault(session.Host.Faults.QorvResetAfterFeatureWrite, "faults.qorv_reset_after_feature_write") &&
        !C.Nvm.Boot(nullptr)) {
        C.Retval = QorvRcIo;
    }
    C.Buffer.clear();
}

// 0x0707: one module's minimal security revision set, or with module 0 every module's to the
// revision it runs.
void UpdateMinSecurityRevision(Command& C)
{
    if (WriteBlocked(C)) {
        return;
    }
    const std::optional<bool> done = SimQorvUpdateMinSecurityRevision(C.Nvm, C.Device.Function.DeviceId, C.Byte(16), Get32(C.D, 20));
    C.Retval = !done ? QorvRcInvalid : *done ? QorvRcOk : QorvRcIo;
}

// 0x0706: the start or end of an update flow, and the progress of one, which share a
// descriptor. Without an open flow only transition firmware answers (its progress: done);
// the normal firmware refuses an end it has no start for.
void UpdateInProcess(Command& C)
{
    if (C.Byte(16) == QORV_UPDATE_IN_PROCESS_START) {
        C.Nvm.State().UpdateInProcess = true;
        return;
    }
    if (!C.Nvm.State().UpdateInProcess && !C.Board.TransitionFirmware) {
        C.Retval = QorvRcInvalid;
        return;
    }
    C.Nvm.State().UpdateInProcess = false;
    C.D[16] = QORV_PROGRESS_DONE;
}

// The firmware answers the echo command with an event of the same opcode and cookie.
void EchoEvent(Command& C)
{
    if (C.Board.AqEchoSilent) {
        return;
    }
    SimQorvEvent event;
    Put16(event.Descriptor, SimDescOpcode, QorvOpEventEcho);
    Put16(event.Descriptor, SimDescRetval, 0);
    std::copy(C.D.begin() + 8, C.D.begin() + 16, event.Descriptor.begin() + 8);
    C.Device.Events.push_back(event);
}

struct Entry {
    uint16_t Opcode;
    Handler Run;
};
constexpr Entry Handlers[] = {
    {QorvOpGetVersion, GetVersion},
    {QorvOpQueueShutdown, Accept},
    {QorvOpSetPfContext, SetPfContext},
    {QorvOpRequestResource, RequestResource},
    {QorvOpReleaseResource, ReleaseResource},
    {QorvOpListFunctionCaps, ListCapabilities},
    {QorvOpListDeviceCaps, ListCapabilities},
    {QorvOpGetSwitchConfig, GetSwitchConfig},
    {QorvOpRxCtlRead, RxCtlRead},
    {QorvOpRxCtlWrite, RxCtlWrite},
    {QorvOpGetVsiParameters, GetVsiParameters},
    {QorvOpNvmRead, ReadNvm},
    {QorvOpNvmErase, EraseNvm},
    {QorvOpNvmUpdate, UpdateNvm},
    {QorvOpNvmConfigRead, ReadNvmConfig},
    {QorvOpNvmConfigWrite, WriteNvmConfig},
    {QorvOpNvmUpdateInProcess, UpdateInProcess},
    {QorvOpNvmMinSecurityRevision, UpdateMinSecurityRevision},
    {QorvOpDebugReadRegister, DebugReadRegister},
    {QorvOpDebugWriteRegister, DebugWriteRegister},
    {QorvOpDebugModifyRegister, DebugModifyRegister},
    {QorvOpEventEcho, EchoEvent},
};

// The lead function's description in the session's host, where the knobs count down.
SimQorvDescription* LiveDescription(SimQorvDevice& Device)
{
    const SimFunction& lead = QorvAdapterLead(Device.Session.Host, Device.Function);
    for (SimFunction& function : Device.Session.Host.Functions) {
        if (&function == &lead && function.Qorv.Present) {
            return &function.Qorv;
        }
    }
    return nullptr;
}

// The storage of this command: what the adapter's memory keeps for the epoch, else opened now.
struct Storage {
    SimKeptForEpoch<SimQorvNvm>* Kept = nullptr;
    std::unique_ptr<SimQorvNvm> Fresh;
    SimQorvNvm* Nvm = nullptr;
};

bool OpenStorage(SimQorvDevice& Device, const SimQorvDescription& Board, Storage& Into)
{
    Into.Kept = KeptForEpoch<SimQorvNvm>(Device.Epoch, Device.FirmwareMemory);
    Into.Nvm = Into.Kept != nullptr ? Into.Kept->Value.get() : nullptr;
    if (Into.Nvm == nullptr) {
        Into.Fresh = std::make_unique<SimQorvNvm>(Device.Directory, Board);
        Into.Nvm = Into.Fresh.get();
    }
    Into.Nvm->UseBoardFaults(LiveDescription(Device));
    // An NVM that vornsim set forgot (its image changed) is made again from the board. One
    // kept open for the epoch was found then: every Shadow RAM word comes this way.
    std::error_code code;
    if (Into.Fresh != nullptr && !std::filesystem::exists(Device.Directory / QorvFlashFile, code)) {
        return Into.Nvm->Create(Board, Device.Function.DeviceId, nullptr);
    }
    return Into.Nvm->Open(nullptr);
}

void KeepStorage(Storage& From, SimQorvDevice& Device)
{
    if (From.Nvm != nullptr) {
        if (From.Nvm->TakeFaultsChanged()) {
            Device.Session.HostChanged = true;
        }
        From.Nvm->UseBoardFaults(nullptr);
    }
    if (From.Kept != nullptr && From.Fresh != nullptr && From.Fresh->IsOpen()) {
        From.Kept->Value = std::move(From.Fresh);
    }
}

// Another agent takes the NVM for the knob's time, once: the knob is used up.
void PlantForeignHolder(SimQorvDevice& Device, SimQorvNvm& Nvm)
{
    SimQorvDescription* live = LiveDescription(Device);
    if (live == nullptr || live->NvmHolderMs == 0) {
        return;
    }
    Nvm.State().NvmHolder = {true, QorvForeignHolder, QORV_ACCESS_WRITE,
                             Device.TimerMicroseconds + uint64_t{live->NvmHolderMs} * 1000};
    live->NvmHolderMs = 0;
    Device.Session.HostChanged = true;
    Device.Session.Count("qorv.nvm.foreign_holder");
}

}  // namespace

void SimQorvRunAdminCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer)
{
    const SimQorvDescription& board = QorvBoard(Device.Session.Host, Device.Function);
    const uint16_t flags = Get16(Descriptor, SimDescFlags);
    const size_t capacity = (flags & QORV_FLAG_BUF) != 0 ? std::min<size_t>(Get16(Descriptor, SimDescDatalen), QORV_BUFFER_MAX) : 0;
    Storage storage;
    uint16_t retval = QorvRcIo;  // no firmware answers on a device without its NVM
    if (OpenStorage(Device, board, storage)) {
        SimQorvNvm& nvm = *storage.Nvm;
        PlantForeignHolder(Device, nvm);
        Command command{Device, board, nvm, Descriptor, Buffer, capacity};
        const uint16_t opcode = command.Opcode();
        const Entry* entry = std::find_if(std::begin(Handlers), std::end(Handlers),
                                          [&](const Entry& Candidate) { return Candidate.Opcode == opcode; });
        if (entry == std::end(Handlers) && SimQorvIsLinkCommand(opcode)) {
            SimQorvRunLinkCommand(Device, board, Descriptor, Buffer, capacity, command.Retval);
        } else if (entry == std::end(Handlers) && SimQorvIsSwitchCommand(opcode)) {
            SimQorvRunSwitchCommand(Device, Descriptor, Buffer, capacity, command.Retval);
        } else if (entry == std::end(Handlers) && SimQorvIsOffloadCommand(opcode)) {
            SimQorvRunOffloadCommand(Device, Descriptor, Buffer, capacity, command.Retval);
        } else if (entry == std::end(Handlers) && SimQorvIsAltRamCommand(opcode)) {
            SimQorvRunAltRamCommand(Device, Descriptor, Buffer, capacity, command.Retval);
        } else if (entry == std::end(Handlers) && SimQorvIsProfileCommand(opcode)) {
            SimQorvRunProfileCommand(Device, Descriptor, Buffer, capacity, command.Retval);
        } else if (entry == std::end(Handlers)) {
            command.Retval = QorvRcNotImplemented;
        } else {
            entry->Run(command);
        }
        nvm.SaveState(nullptr);
        retval = command.Retval;
        KeepStorage(storage, Device);
    }
    Put16(Descriptor, SimDescRetval, retval);
}

bool SimQorvFirmwareCreate(SimQorvDevice& Device, std::string* Error)
{
    if (Device.FirmwareMemory != nullptr) {
        Device.FirmwareMemory->reset();
    }
    SimQorvNvm nvm(Device.Directory, QorvBoard(Device.Session.Host, Device.Function));
    std::error_code code;
    if (std::filesystem::exists(Device.Directory / QorvFlashFile, code)) {
        // Another function of the adapter made its NVM already: this one shares it.
        return nvm.Open(Error);
    }
    return nvm.Create(QorvBoard(Device.Session.Host, Device.Function), Device.Function.DeviceId, Error);
}

void SimQorvFirmwareReset(SimQorvDevice& Device)
{
    if (Device.FirmwareMemory != nullptr) {
        Device.FirmwareMemory->reset();
    }
    SimQorvNvm nvm(Device.Directory, QorvBoard(Device.Session.Host, Device.Function));
    if (nvm.Open(nullptr)) {
        nvm.Boot(nullptr);
    }
}

bool SimQorvFirmwarePowerUp(SimQorvDevice& Device, std::string* Error)
{
    if (Device.FirmwareMemory != nullptr) {
        Device.FirmwareMemory->reset();
    }
    // An adapter whose NVM was never made gets it made at its first use; one whose files
    // are there must open, or the adapter does not come up.
    std::error_code code;
    if (std::filesystem::exists(Device.Directory / QorvFlashFile, code)) {
        SimQorvNvm nvm(Device.Directory, QorvBoard(Device.Session.Host, Device.Function));
        if (!nvm.Open(Error) || !nvm.Boot(Error)) {
            return false;
        }
    }
    bool good = true;
    std::optional<uint16_t> stored;
    SimQorvWithNvm(Device, [&](SimQorvNvm& Nvm) {
        good = SimQorvChecksumGood(Nvm);
        stored = SimQorvStoredLinkMode(Nvm);
        SimQorvRunStoredEmpImage(Device.Session, Device.Function, Nvm);
        return true;
    });
    SimHost& host = Device.Session.Host;
    const auto lead = std::find_if(host.Functions.begin(), host.Functions.end(),
                                   [&](const SimFunction& Other) { return Other.Address() == Device.Function.Address(); });
    if (lead == host.Functions.end()) {
        return true;
    }
    SimQorvDescription board = QorvBoard(host, *lead);
    board.Present = true;
    if (!good) {
        board.RecoveryState = QorvRecoveryChecksumState;
    }
    if (stored) {
        board.LinkMode = *stored;
        const auto mode = std::find_if(board.LinkModes.begin(), board.LinkModes.end(),
                                       [&](const SimQorvLinkMode& Mode) { return Mode.Id == *stored; });
        if (mode != board.LinkModes.end()) {
            board.Ports = mode->Pfs;
        }
    }
    lead->Qorv = board;
    Device.Session.HostChanged = true;
    return true;
}

bool SimQorvWithNvm(SimQorvDevice& Device, const std::function<bool(SimQorvNvm&)>& Work)
{
    Storage storage;
    const bool done = OpenStorage(Device, QorvBoard(Device.Session.Host, Device.Function), storage) && Work(*storage.Nvm);
    KeepStorage(storage, Device);
    return done;
}

bool SimQorvReadShadowRamWord(SimQorvDevice& Device, uint32_t Word, uint16_t* Value)
{
    return SimQorvWithNvm(Device, [&](SimQorvNvm& Nvm) { return Nvm.ReadShadowRamWord(Word, Value); });
}

bool SimQorvWriteShadowRamWord(SimQorvDevice& Device, uint32_t Word, uint16_t Value)
{
    // Without firmware no commit follows: the Shadow RAM registers write the valid bank too.
    const bool blank = QorvBoard(Device.Session.Host, Device.Function).BlankNvm;
    return SimQorvWithNvm(Device, [&](SimQorvNvm& Nvm) {
        const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
        return blank ? Nvm.PlantShadowRam(Word * 2, bytes) : Nvm.WriteShadowRamWord(Word, Value);
    });
}

bool SimQorvHoldsNvm(SimQorvDevice& Device)
{
    return SimQorvWithNvm(Device, [&](SimQorvNvm& Nvm) {
        const SimQorvFirmwareState::Holder& holder = Nvm.State().NvmHolder;
        return holder.Held && holder.ExpiresMicroseconds > Device.TimerMicroseconds &&
               holder.Pf == Nvm.State().PfContext[Device.Function.Function & 7];
    });
}

bool SimQorvCommitChecksum(SimQorvDevice& Device, bool Wrong)
{
    return SimQorvWithNvm(Device, [&](SimQorvNvm& Nvm) {
        const std::vector<uint16_t> words = Nvm.ShadowRamWords();
        const uint16_t sum = SimQorvShadowRamChecksum(words);
        return Nvm.WriteShadowRamWord(QorvSrChecksum, static_cast<uint16_t>(Wrong ? sum + 1 : sum)) && Nvm.Commit();
    });
}

}  // namespace sim

// The simulated module-7 firmware's NVM side: one handler per opcode over the flash part,
// the Shadow RAM working copy, the firmware state and the NVM knobs.
#include "sim/uvo/uvo_nvm_fw.h"

#include "sim/core/register_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "sim/core/le_fields.h"
#include "sim/core/state_file.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_timing_fw.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// Row order and pending bits are relied on elsewhere: SimUvoRunningFirmware takes row 0 as the nvm
// module, and SimUvoNvmCapabilities tests the pending bits as the plain numbers 1, 2 and 4. Moving
// a row or changing a bit means changing both of them too.
constexpr std::array<SimUvoModuleBank, 3> ModuleBanks = {{
    {"nvm", UvoSrNvmBankPointer, UvoNvmBankOffset, UvoNvmBankSize, UvoSrControlNvmSecond, 0x1, UVO_ACTIVATE_NVM},
    {"orom", UvoSrOromBankPointer, UvoOromBankOffset, UvoOromBankSize, UvoSrControlOromSecond, 0x2,
     UVO_ACTIVATE_OROM},
    {"netlist", UvoSrNetlistBankPointer, UvoNetlistBankOffset, UvoNetlistBankSize, UvoSrControlNetlistSecond, 0x4,
     UVO_ACTIVATE_NETLIST},
}};

// Null tells the caller that the module number names no flash bank. ReadNvm and UpdateNvm then
// look for a PFA record of that number, while EraseNvm refuses the command, since only whole banks
// can be erased. Both callers that accept module 0 handle it before asking here.
const SimUvoModuleBank* FindModule(uint16_t Pointer)
{
    for (const SimUvoModuleBank& module : ModuleBanks) {
        if (module.Pointer == Pointer) {
            return &module;
        }
    }
    return nullptr;
}

constexpr uint32_t SpdmSlots = 4;
constexpr uint32_t SpdmCertificateMax = 4096;
constexpr size_t LogModules = 32;
constexpr size_t LogModulesReported = 40;  // what the fw_log_report_40 knob answers
constexpr uint32_t DumpTables = 3;       // tables per cluster
constexpr uint32_t DumpChunks = 2;       // chunks per table
constexpr uint32_t DumpChunkBytes = 64;
// The end marker DebugDump puts in the next-table field after a cluster's last table: the short
// one without the full-dump knob, the full one with it. The full marker also serves as the next
// cluster after the last known one.
constexpr uint16_t DumpMarkerShort = 0x00FF;
constexpr uint16_t DumpMarkerFull = 0xFFFF;
constexpr uint32_t DumpIndexEnd = 0xFFFFFFFF;
constexpr uint8_t TopologyPhyNode = 0x20;
constexpr uint32_t PhyNvmBytes = 0x10000;

// The GPIO pins of the board's netlist: a node type and pin function, the controller node
// and pin that serve them.
struct GpioPin {
    uint8_t NodeType;
    uint8_t Function;
    uint16_t Controller;
    uint8_t Pin;
};
// A row's position is also its index into the firmware state's GpioValues, which SetGpio and
// GetGpio work out from the row's address. Reordering the rows would therefore swap the stored pin
// values.
constexpr std::array<GpioPin, 2> GpioPins = {{
    {0x48, 11, 0x0310, 3},  // the PHY-ID EEPROM's write protection
    {0x47, 11, 0x0310, 4},
}};

// Cluster IDs the debug dump knows: the first generations number them from 0, the second from 100.
constexpr std::array<uint16_t, 10> DumpClusters = {0, 1, 2, 3, 5, 7, 8, 9, 21, 22};

// One command as a handler sees it.
struct Call {
    // The members are mostly references, so a handler's edits to the descriptor, the buffer, the
    // outcome and the counted knobs reach the caller directly. Retval is the exception:
    // SimUvoRunNvmCommand copies it out after the handler returns.
    SimUvoDevice& Device;
    SimUvoDescription& Uvo;
    SimUvoNvm& Nvm;
    SimUvoNvmKnobs& Knobs;
    std::array<uint8_t, 32>& D;
    // On entry the data the host sent with the command, after Reply the data going back. A handler
    // that needs both must finish with the request first.
    std::vector<uint8_t>& Buffer;
    size_t Capacity;
    SimUvoNvmOutcome& Outcome;
    uint16_t Retval = UvoRcOk;

    uint16_t Opcode() const { return Get16(D, 2); }
    uint8_t Byte(size_t At) const { return D[At]; }
    // The & 7 keeps the index within 0-7 whatever function number the device has. The result is
    // the identity under which NVM ownership is compared in WriteRefused.
    uint8_t Pf() const { return Nvm.State().PfContext[Device.Function.Function & 7]; }
    std::span<uint8_t> Reply(size_t Length)
    {
        // The reply is cut to the host's capacity and filled with zeros, and bytes 4-5 of the
        // descriptor get the length really granted. Handlers must size their copying by the
        // returned span, not by what they asked for. The span points into Buffer, so it dies with
        // the next change of the buffer's size.
        Buffer.assign(std::min(Length, Capacity), 0);
        Put16(D, 4, static_cast<uint16_t>(Buffer.size()));
        return Buffer;
    }
    // The completion event of this command for the receive ring it came in on.
    void Event(std::vector<uint8_t> Data = {})
    {
        // The event takes a copy of the descriptor and of Retval as they are now, so a handler has
        // to set its result and its answer bytes before calling this; later changes reach the
        // command's own completion but not the event.
        SimUvoEvent event;
        event.Descriptor = D;
        Put16(event.Descriptor, 6, Retval);
        event.Data = std::move(Data);
        Device.Events.push_back(event);
    }
    uint16_t Control()
    {
        // If the read fails the word stays 0, which SimUvoBankStart takes as every module running
        // from its first bank.
        uint16_t word = 0;
        Nvm.ReadShadowRamWord(UvoSrControl, &word);
        return word;
    }
    // A counted knob of the adapter gives up one of its answers.
    bool CountDown(uint32_t& Knob, std::string_view Counter) { return Device.Session.TakeFault(Knob, Counter); }
};

using Handler = void (*)(Call&);

// Every flash mode except Normal counts as blank here, so a mode added later is refused NVM
// service unless this test changes too.
bool Blank(const Call& C) { return C.Knobs.Flash != SimUvoFlashMode::Normal; }

// Another PF holds the NVM, or the busy knob answers for it: the write waits.
bool WriteRefused(Call& C)
{
    // Ownership is tested first, judged at the device's current time, so a command that another
    // PF's hold refuses anyway does not use up one of the knob's counted busy answers. Callers
    // return at once on true, without posting a completion event.
    if (C.Nvm.State().HeldByOther(UVO_RESOURCE_NVM, C.Pf(), C.Device.NowNanoseconds) || C.CountDown(C.Knobs.NvmBusy, "uvo.nvm_busy")) {
        C.Retval = UvoRcBusy;
        return true;
    }
    return false;
}

// The low 16 bits come from bytes 16-17 and the top 8 from byte 18: bytes 00 20 01 give 0x012000.
uint32_t Offset24(const Call& C) { return Get16(C.D, 16) | uint32_t{C.Byte(18)} << 16; }

void ReadNvm(Call& C)
{
    const uint32_t offset = Offset24(C);
    const uint8_t flags = C.Byte(19);
    const uint16_t module = Get16(C.D, 20);
    const uint16_t length = Get16(C.D, 22);
    // Once this has passed, Reply cannot cut the answer short, so the final copy in this method
    // always fits.
    if (length > C.Capacity || length == 0) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::vector<uint8_t> data(length, 0);
    const uint64_t end = uint64_t{offset} + length;
    bool read = false;
    if (module == 0) {
        if (end > C.Nvm.FlashSize()) {
            C.Retval = UvoRcInvalid;
            return;
        }
        // A flat read takes what lies below the Shadow RAM's size from the working copy, so the
        // host sees its updates before they are dumped, and the rest from the flash. With a
        // 0x10000-byte Shadow RAM, a read of 0x20 bytes at 0xFFF0 takes 0x10 from the copy and
        // 0x10 from flash offset 0x10000. The flash-only flag sets the limit to 0, so that
        // everything comes from the flash.
        const uint32_t shadow = (flags & UVO_NVM_FLASH_ONLY) != 0 ? 0 : C.Nvm.ShadowRamBytes();
        const uint32_t fromCopy = offset < shadow ? static_cast<uint32_t>(std::min<uint64_t>(end, shadow) - offset) : 0;
        // Each half is skipped when it is empty, and a failure of the first half keeps the second
        // from being read.
        read = (fromCopy == 0 || C.Nvm.ReadShadowRam(offset, std::span<uint8_t>(data).first(fromCopy))) &&
               (fromCopy == length || C.Nvm.ReadFlash(offset + fromCopy, std::span<uint8_t>(data).subspan(fromCopy)));
    } else if (const SimUvoModuleBank* bank = FindModule(module)) {
        if (end > bank->Size) {
            C.Retval = UvoRcInvalid;
            return;
        }
        // Reads go to the active bank, while EraseNvm and UpdateNvm work on the inactive one. Data
        // just written therefore cannot be read back by module number until WriteActivate has
        // switched the banks. The size check above keeps the read from running into the
        // neighbouring bank.
        read = C.Nvm.ReadFlash(SimUvoBankStart(*bank, C.Control(), false) + offset, data);
    } else {
        // A PFA module read from its record, its length word first.
        const std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
        uint16_t body = 0;
        const std::optional<uint32_t> at = SimUvoFindTlv(words, module, &body);
        if (!at) {
            C.Retval = UvoRcNoEntry;
            return;
        }
        // The readable range is the length word plus the body. A body of 4 words gives 10 bytes:
        // offset 8 with length 2 passes, offset 8 with length 4 is refused.
        if (end > (uint64_t{body} + 1) * 2) {
            C.Retval = UvoRcInvalid;
            return;
        }
        // Words are handed out low byte first, and the offset may be odd. Offset 3 picks the word
        // at *at + 2, the first of the body, and since 3 is odd its high byte.
        for (size_t index = 0; index < length; index++) {
            const uint16_t word = words[*at + 1 + (offset + index) / 2];
            data[index] = static_cast<uint8_t>((offset + index) % 2 == 0 ? word : word >> 8);
        }
        read = true;
    }
    if (!read) {
        C.Retval = UvoRcIo;
        return;
    }
    // The reply is built only after every check and read has succeeded, so a failed command leaves
    // the host's buffer and the length field as they came.
    std::span<uint8_t> out = C.Reply(length);
    std::copy(data.begin(), data.end(), out.begin());
}

// 0x0702: the inactive bank of a module, sector by sector.
void EraseNvm(Call& C)
{
    const SimUvoModuleBank* bank = FindModule(Get16(C.D, 20));
    // A busy answer leaves without an event. From here on each outcome, an unknown module
    // included, ends in the completion event at the bottom.
    if (WriteRefused(C)) {
        return;
    }
    if (bank == nullptr) {
        C.Retval = UvoRcInvalid;
    } else if (C.Nvm.TakeWriteFailure() ||
               C.Nvm.EraseFlash(SimUvoBankStart(*bank, C.Control(), true), bank->Size) != SimUvoWrite::Done) {
        // A simulated write failure is asked for first and keeps the erase from being tried, so
        // the bank then still holds its old content.
        C.Retval = UvoRcIo;
    }
    C.Event();
}

// 0x0703: the Shadow RAM working copy (module 0), a module's inactive bank, or a PFA record.
void UpdateNvm(Call& C)
{
    const uint32_t offset = Offset24(C);
    const uint16_t module = Get16(C.D, 20);
    const uint16_t length = Get16(C.D, 22);
    if (WriteRefused(C)) {
        return;
    }
    // A second busy knob, for updates alone. It is asked only when WriteRefused let the command
    // through, so one command never uses up both counters.
    if (C.CountDown(C.Knobs.NvmUpdateBusy, "uvo.nvm_update_busy")) {
        C.Retval = UvoRcBusy;
        return;
    }
    // The descriptor's length may be smaller than the data sent, in which case the surplus is
    // ignored, but never larger, as first(length) below needs that many bytes. This refusal, like
    // the busy ones, posts no event.
    if (length == 0 || length > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    const std::span<const uint8_t> data = std::span<const uint8_t>(C.Buffer).first(length);
    const uint64_t end = uint64_t{offset} + length;
    if (C.Nvm.TakeWriteFailure()) {
        C.Retval = UvoRcIo;
    } else if (module == 0) {
        if (end > C.Nvm.ShadowRamBytes()) {
            C.Retval = UvoRcInvalid;
        } else if (!C.Nvm.WriteShadowRam(offset, data)) {
            C.Retval = UvoRcIo;
        } else if ((C.Byte(19) & UVO_NVM_LAST_COMMAND) != 0 && C.Nvm.Dump() != SimUvoWrite::Done) {
            C.Retval = UvoRcIo;  // the last write of a sequence commits the Shadow RAM
        }
    } else if (const SimUvoModuleBank* bank = FindModule(module)) {
        if (end > bank->Size) {
            // The write lands in the inactive bank, so the running image stays whole until
            // WriteActivate switches over. Nothing is erased on the way; that is EraseNvm's part.
            C.Retval = UvoRcInvalid;
        } else if (C.Nvm.WriteFlash(SimUvoBankStart(*bank, C.Control(), true) + offset, data) != SimUvoWrite::Done) {
            C.Retval = UvoRcIo;
        } else {
            // The reset the written module needs to be loaded.
            C.D[19] = static_cast<uint8_t>((C.D[19] & ~UVO_NVM_RESET_LEVEL_MASK) |
                                           (C.Knobs.UpdateResetLevel & UVO_NVM_RESET_LEVEL_MASK));
        }
    } else {
        // A record is changed in the working copy only, and the last-command flag is not looked at
        // on this path. The change reaches the flash with the next dump, from a module 0 update,
        // WriteActivate or SwitchBanks. Offsets count from the length word, so the first writable
        // byte is offset 2, at byte (*at + 2) * 2 of the Shadow RAM.
        std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
        uint16_t body = 0;
        const std::optional<uint32_t> at = SimUvoFindTlv(words, module, &body);
        if (!at) {
            C.Retval = UvoRcNoEntry;
        } else if (offset < 2 || end > (uint64_t{body} + 1) * 2) {
            C.Retval = UvoRcInvalid;  // the record's length word is the firmware's
        } else if (!C.Nvm.WriteShadowRam((*at + 1) * 2 + offset, data)) {
            C.Retval = UvoRcIo;
        }
    }
    // Byte 19 must already carry the reset level here, because the event copies the descriptor.
    C.Event();
}

void Checksum(Call& C)
{
    // Both operations compute over the working copy, not the flash, and neither posts an event. A
    // mismatch on verify is no command error: Retval stays good and the host has to look at bytes
    // 18-19. Recalculating changes the working copy alone, so it needs the NVM free and a later
    // dump to last.
    const std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
    const uint16_t computed = SimUvoShadowRamChecksum(words);
    switch (C.Byte(16)) {
    case UVO_CHECKSUM_VERIFY:
        Put16(C.D, 18, words[UvoSrChecksum] == computed ? UvoChecksumBase : 0);
        break;
    case UVO_CHECKSUM_RECALCULATE:
        if (WriteRefused(C)) {
            return;
        }
        if (!C.Nvm.WriteShadowRamWord(UvoSrChecksum, computed)) {
            C.Retval = UvoRcIo;
        }
        break;
    default:
        C.Retval = UvoRcInvalid;
        break;
    }
}

// The minimum a module's new bank must reach: the PFA's record of it, when in force.
std::optional<uint32_t> MinimumSrev(const std::vector<uint16_t>& Words, const SimUvoModuleBank& Module)
{
    uint16_t length = 0;
    if (Module.Pointer == UvoSrNetlistBankPointer) {
        const std::optional<uint32_t> at = SimUvoFindTlv(Words, UvoTlvNetlistMinimum, &length);
        // The body needs three words: flags with bit 0 for "in force", then the minimum's low and
        // high halves. A missing, short or disabled record means no minimum at all, and
        // WriteActivate then lets any revision through.
        if (!at || length < 3 || (Words[*at + 2] & 1) == 0) {
            return std::nullopt;
        }
        return Words[*at + 3] | uint32_t{Words[*at + 4]} << 16;
    }
    const std::optional<uint32_t> at = SimUvoFindTlv(Words, UvoTlvMinimumRevisions, &length);
    const bool nvm = Module.Pointer == UvoSrNvmBankPointer;
    // One record serves both other modules: the first body word holds bit 0 for the nvm minimum
    // and bit 1 for the orom one, followed by two words for each.
    if (!at || length < 5 || (Words[*at + 2] & (nvm ? 1 : 2)) == 0) {
        return std::nullopt;
    }
    // The record's type and length words come first, so the flags are at *at + 2, the nvm minimum
    // at + 3 and + 4, and the orom minimum at + 5 and + 6. Words 0x0005 and 0x0001 read as
    // 0x00010005.
    const uint32_t first = *at + (nvm ? 3 : 5);
    return Words[first] | uint32_t{Words[first + 1]} << 16;
}

void RecordError(Call& C, uint8_t Flags, uint16_t Command, uint8_t Response)
{
    SimUvoFirmwareState& state = C.Nvm.State();
    const SimUvoFirmwareState::ErrorCode code{Flags, Command, Response};
    // The first error is kept once set, with an all-default code standing for "none yet", while
    // the last one is replaced each time. After a single error both are equal. ManageabilityError
    // reports the pair.
    if (state.FirstError == SimUvoFirmwareState::ErrorCode{}) {
        state.FirstError = code;
    }
    state.LastError = code;
}

// Switches the control word's bank bits of Bits, checksums and dumps the working copy:
// the new banks take over at once in the flash, in one marked dump.
bool SwitchBanks(Call& C, uint8_t Bits)
{
    // The bits are toggled, not set, so a second call with the same Bits goes back to the former
    // banks; the revert in WriteActivate is built on that. The order matters: the checksum is
    // computed from the working copy after the new control word is in it, and the dump comes last
    // so that the flash gets both together.
    uint16_t control = C.Control();
    for (const SimUvoModuleBank& module : ModuleBanks) {
        if ((Bits & module.PendingBit) != 0) {
            control ^= module.SecondBankBit;
        }
    }
    if (!C.Nvm.WriteShadowRamWord(UvoSrControl, control) ||
        !C.Nvm.WriteShadowRamWord(UvoSrChecksum, SimUvoShadowRamChecksum(C.Nvm.ShadowRamWords()))) {
        return false;
    }
    return C.Nvm.Dump() == SimUvoWrite::Done;
}

// 0x0707: the Shadow RAM dump, the banks the command bits name switched (their new bank's
// security revision at least the minimum in force, unless the check is disabled), or the
// switch since the firmware came up reverted.
void WriteActivate(Call& C)
{
    // Byte 18 forms the high half: bytes 18 = 0x01 and 19 = 0x08 give 0x0108. Byte 19 is
    // overwritten with the answer further down, so the flags have to be taken now.
    const uint16_t flags = static_cast<uint16_t>(C.Byte(18) << 8 | C.Byte(19));
    if (WriteRefused(C)) {
        return;
    }
    SimUvoFirmwareState& state = C.Nvm.State();
    // An exact comparison: the plain dump is chosen only when no other command bit is set. With
    // bank bits present the dump happens inside SwitchBanks instead.
    if (flags == UVO_ACTIVATE_DUMP_SHADOW_RAM) {
        if (C.Nvm.TakeWriteFailure() || C.Nvm.Dump() != SimUvoWrite::Done) {
            C.Retval = UvoRcIo;
        }
    } else if ((flags & UVO_ACTIVATE_REVERT) != 0) {
        // Reverting with nothing pending succeeds without touching the NVM. Otherwise the pending
        // bits are dropped only after the switch back has been dumped, so a failed revert stays
        // pending and can be asked for again.
        if (state.PendingActivation != 0) {
            if (SwitchBanks(C, state.PendingActivation)) {
                state.PendingActivation = 0;
            } else {
                C.Retval = UvoRcIo;
            }
        }
    } else {
        // The modules are only collected in this loop and switched together afterwards, so one
        // module failing its check leaves the banks of all of them as they were.
        uint8_t bits = 0;
        const std::vector<uint16_t> words = C.Nvm.ShadowRamWords();
        for (const SimUvoModuleBank& module : ModuleBanks) {
            if ((flags & module.ActivateBit) == 0) {
                continue;
            }
            uint32_t srev = 0;
            const std::optional<uint32_t> minimum = MinimumSrev(words, module);
            // A bank whose revision cannot be read is refused just like one below the minimum.
            // With a minimum of 5, revision 4 is refused and 5 passes. The new image sits in the
            // inactive bank, hence the true.
            if (!C.Knobs.SecurityCheckDisabled && minimum &&
                (!SimUvoBankSrev(C.Nvm, C.Device.Function.DeviceId, module,
                                 SimUvoBankStart(module, words[UvoSrControl], true), &srev) ||
                 srev < *minimum)) {
                RecordError(C, 1, UvoOpNvmWriteActivate, static_cast<uint8_t>(UvoRcPermission));
                C.Retval = UvoRcPermission;  // a downgrade is not permitted
                C.Event();
                return;
            }
            bits |= module.PendingBit;
        }
        // With no bank selected the first test ends the condition: nothing is written or dumped,
        // and the XOR below changes nothing.
        if (bits != 0 && (C.Nvm.TakeWriteFailure() || !SwitchBanks(C, bits))) {
            C.Retval = UvoRcIo;
        } else {
            // XOR mirrors the toggling in SwitchBanks. With 0x1 pending, activating orom (0x2)
            // gives 0x3, while activating nvm again gives 0, because its control bit is then back
            // at the bank the firmware came up on.
            state.PendingActivation ^= bits;
        }
    }
    // The host's command bits in byte 19 give way to the answer, which must happen before the
    // event copies the descriptor. A plain dump never offers the EMP reset, as it switches no
    // bank.
    C.D[19] = C.Knobs.ActivationEmpr && flags != UVO_ACTIVATE_DUMP_SHADOW_RAM ? UVO_ACTIVATE_EMPR_AVAILABLE : 0;
    C.Event();
}

// The handler only asks for the reset through the outcome and answers with success. Carrying it
// out is left to the caller, so the command's completion is not mixed up with the reboot.
void UpdateByEmpReset(Call& C) { C.Outcome.EmpReset = true; }

void SaveFactorySettings(Call& C)
{
    // Apart from the busy answer the command succeeds and changes no state.
    if (WriteRefused(C)) {
        return;
    }
}

void PackageData(Call& C)
{
    SimUvoFirmwareState& state = C.Nvm.State();
    // Only the size of the package data is kept. Bit 0 of byte 19 records it as 0 bytes whatever
    // the buffer holds, and either way the component list starts afresh.
    state.PackageBytes = (C.Byte(19) & 1) != 0 ? 0 : static_cast<uint32_t>(C.Buffer.size());
    state.Components.clear();
}

// 0x070B: one component table; a first one (flag 1, or 5 when it is the only one) starts
// the list again.
void PassComponentTable(Call& C)
{
    SimUvoFirmwareState& state = C.Nvm.State();
    const uint8_t flag = C.Byte(19);
    // Flags 1-5 are accepted and stored with the table's size, not its content. Flags 2-4 append
    // to the list as it stands, so a sequence that does not begin with 1 or 5 adds to the tables
    // before it.
    if (C.Buffer.empty() || flag == 0 || flag > 5) {
        C.Retval = UvoRcInvalid;
        return;
    }
    if (flag == 1 || flag == 5) {
        state.Components.clear();
    }
    state.Components.push_back({flag, static_cast<uint32_t>(C.Buffer.size())});
    C.D[16] = 0;  // the component is accepted
    C.D[17] = 0;
}

// 0x070C: both clean operations done and succeeded.
void Sanitize(Call& C)
{
    // The run is only counted in the firmware state; neither the flash nor the working copy is
    // changed here.
    C.Nvm.State().Sanitized++;
    C.D[17] = 0x0F;
}

// ---- certificates ----

void SpdmUrl(Call& C)
{
    // The extra byte stays zero from Reply and ends the string. The copy is bounded by the granted
    // span, since the host's capacity may be smaller than the text.
    const std::string url = SimUvoSpdmUrl(C.Device.Function);
    std::span<uint8_t> out = C.Reply(url.size() + 1);
    std::copy_n(url.begin(), std::min(url.size(), out.size()), out.begin());
}

void SpdmCertificate(Call& C)
{
    const uint8_t slot = C.Byte(16);
    // Slots 0-3 and 1-4096 bytes are taken. Testing this ahead of WriteRefused keeps a malformed
    // request from using up a counted busy answer.
    if (slot >= SpdmSlots || C.Buffer.empty() || C.Buffer.size() > SpdmCertificateMax) {
        C.Retval = UvoRcInvalid;
        return;
    }
    if (WriteRefused(C)) {
        return;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(C.Buffer.data()), C.Buffer.size());
    // The certificate goes to a file of its own in the adapter's directory, not into the flash,
    // and a new one for the same slot replaces it.
    if (!WriteFileAtomically(C.Device.Directory / SimUvoSpdmSlotFile(slot), bytes, nullptr)) {
        C.Retval = UvoRcIo;
    }
}

// ---- firmware log ----

void FwLogConfig(Call& C)
{
    const uint16_t count = Get16(C.D, 22);
    // Each entry takes 4 bytes: the module number in two, the level in the third, and a fourth
    // that is not read. Three entries thus need 12 bytes. The check comes before any level is
    // stored, so a short buffer changes nothing.
    if (size_t{count} * 4 > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    SimUvoFirmwareState& state = C.Nvm.State();
    for (uint16_t index = 0; index < count; index++) {
        const uint16_t module = Get16(C.Buffer, index * 4u);
        // Entries for modules from 32 up are skipped without an error, as LogLevels has no place
        // for them.
        if (module < LogModules) {
            state.LogLevels[module] = C.Buffer[index * 4u + 2];
        }
    }
    state.LogOptions = C.Byte(16);
    state.LogResolution = Get16(C.D, 20);
}

// 0xFF31: events of both data sets follow a registration on the receive ring.
void FwLogRegister(Call& C)
{
    // Only registering can be answered busy. For an unregistration the first test fails, so the
    // knob's count is left alone and the command goes through.
    if ((C.Byte(16) & 1) != 0 && C.CountDown(C.Knobs.FwLogBusy, "uvo.fwlog_busy")) {
        C.Retval = UvoRcFwLogBusy;
        return;
    }
    C.Nvm.State().LogRegistered = (C.Byte(16) & 1) != 0;
    if (!C.Nvm.State().LogRegistered) {
        return;
    }
    // These events carry an opcode of their own instead of a copy of the request, so they are
    // built here and not by Call::Event, which would echo the command's descriptor.
    for (uint8_t set = 0; set < 2; set++) {
        SimUvoEvent event;
        Put16(event.Descriptor, 0, UVO_FLAG_SI);
        Put16(event.Descriptor, 2, UvoOpFwLogEvent);
        event.Descriptor[16] = set;
        const std::string text = "log data set " + std::to_string(set);
        event.Data.assign(text.begin(), text.end());
        Put16(event.Descriptor, 4, static_cast<uint16_t>(event.Data.size()));
        C.Device.Events.push_back(event);
    }
}

void FwLogQuery(Call& C)
{
    const SimUvoFirmwareState& state = C.Nvm.State();
    // With the knob on, the answer lists more modules than the state holds; modules 32-39 then
    // report level 0, and the bound in the loop keeps the read inside LogLevels.
    const size_t modules = C.Knobs.FwLogReport40 ? LogModulesReported : LogModules;
    std::span<uint8_t> out = C.Reply(modules * 4);
    for (size_t index = 0; index < out.size() / 4; index++) {
        Put16(out, index * 4, static_cast<uint16_t>(index));
        out[index * 4 + 2] = index < LogModules ? state.LogLevels[index] : 0;
    }
    // The options come back as they were set, with bit 2 for a registration.
    C.D[16] = static_cast<uint8_t>((state.LogOptions & 0x03) | (state.LogRegistered ? 0x04 : 0));
    Put16(C.D, 20, state.LogResolution);
    // The count follows the granted reply, not the number wanted: a capacity of 100 bytes reports
    // 25 modules.
    Put16(C.D, 22, static_cast<uint16_t>(out.size() / 4));
}

// 0xFF34: the data set's log in two pieces, the first marked as having more.
void FwLogGet(Call& C)
{
    SimUvoFirmwareState& state = C.Nvm.State();
    // The state remembers which piece is next. The first call answers "part 1" with 0x02 in byte
    // 17 and sets LogSecondPiece; the following call answers "part 2" with 0 and clears it, so a
    // third call starts over.
    const bool first = !state.LogSecondPiece;
    const std::string text = "log data set " + std::to_string(C.Byte(16) & 1) + (first ? " part 1" : " part 2");
    std::span<uint8_t> out = C.Reply(text.size());
    std::copy_n(text.begin(), out.size(), out.begin());
    C.D[17] = first ? 0x02 : 0;
    state.LogSecondPiece = first;
}

// The command is accepted and leaves levels, options and registration as they are.
void FwLogClear(Call&) {}

// ---- debug dump ----

// 0xFF08: each known cluster has DumpTables tables of DumpChunks chunks; a table ends with
// the next index 0xFFFFFFFF, a cluster with the end marker as next table, the whole dump
// (with the full-dump capability) with the next cluster 0xFFFF.
void DebugDump(Call& C)
{
    const uint16_t cluster = Get16(C.D, 16);
    const uint16_t table = Get16(C.D, 18);
    const uint32_t index = Get32(C.D, 20);
    const uint16_t base = UvoMacTypeOf(C.Device.Function.DeviceId) == UvoMacTypeSartok ? 100 : 0;
    // The subtraction is done in 16 bits: cluster 103 with base 100 looks up 3, while cluster 5
    // with base 100 wraps to 65441. The cluster < base test below refuses such wrapped values
    // outright.
    const auto known = std::find(DumpClusters.begin(), DumpClusters.end(), static_cast<uint16_t>(cluster - base));
    if (cluster < base || known == DumpClusters.end() || table >= DumpTables || index >= DumpChunks ||
        C.Capacity == 0) {
        C.Retval = UvoRcInvalid;
        return;
    }
    std::span<uint8_t> out = C.Reply(DumpChunkBytes);
    for (size_t at = 0; at < out.size(); at++) {
        // The content is a pattern that depends on the position, so a mixed-up chunk shows.
        // Cluster 1, table 2, index 1, byte 3 gives 1 + 32 + 4 + 3 = 40.
        out[at] = static_cast<uint8_t>(cluster + table * 16 + index * 4 + at);
    }
    uint16_t nextCluster = cluster;
    uint16_t nextTable = table;
    uint32_t nextIndex = index + 1;
    if (C.Knobs.DumpStuck) {
        // The stuck knob hands back the very position that was asked for, so a host that follows
        // the answer keeps getting the same chunk and needs a limit of its own.
        nextIndex = index;
    } else if (nextIndex == DumpChunks) {
        // The three fields tell the host what to ask next. Cluster 3, table 0: index 0 leads to
        // index 1, and index 1 to the end index with table 1. After table 2 the full dump moves on
        // to cluster 5 with table 0xFFFF; without it the cluster stays 3 and the table becomes
        // 0x00FF.
        nextIndex = DumpIndexEnd;
        nextTable = static_cast<uint16_t>(table + 1);
        if (nextTable == DumpTables) {
            nextTable = C.Knobs.FullDump ? DumpMarkerFull : DumpMarkerShort;
            if (C.Knobs.FullDump) {
                nextCluster = known + 1 == DumpClusters.end() ? DumpMarkerFull
                                                              : static_cast<uint16_t>(base + *(known + 1));
            }
        }
    }
    Put16(C.D, 16, nextCluster);
    Put16(C.D, 18, nextTable);
    Put32(C.D, 20, nextIndex);
}

// 0xFF12: the first and the last error recorded, each flags, command and response code.
void ManageabilityError(Call& C)
{
    const SimUvoFirmwareState& state = C.Nvm.State();
    // Each record takes 8 bytes: flags at 0, command at 2-3, response at 4, the rest zero.
    // Clearing first removes what the request left there. The two records fill bytes 16-31, right
    // up to the descriptor's end.
    auto put = [&](size_t At, const SimUvoFirmwareState::ErrorCode& Code) {
        std::fill_n(C.D.begin() + static_cast<std::ptrdiff_t>(At), 8, uint8_t{0});
        C.D[At] = Code.Flags;
        Put16(C.D, At + 2, Code.Command);
        C.D[At + 4] = Code.Response;
    };
    put(16, state.FirstError);
    put(24, state.LastError);
}

// ---- external PHY NVM and GPIO pins ----

bool HasPhy(const Call& C) { return C.Uvo.ExternalPhy.PartNumber != 0; }

void ReadTopologyNvm(Call& C)
{
    const uint32_t start = Get32(C.D, 20);
    // The wanted length sits in the same field that Reply overwrites with the granted one, so it
    // has to be read before the reply is made.
    const uint16_t length = Get16(C.D, 4);
    if (!HasPhy(C) || C.Byte(18) != TopologyPhyNode) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    // The sum is taken in 64 bits because start is a full 32-bit number from the host: 0xFFFFFFFF
    // plus 8 would wrap to 7 and pass as a low address.
    if (length == 0 || length > 8 || uint64_t{start} + length > PhyNvmBytes) {
        C.Retval = UvoRcInvalid;
        return;
    }
    SimUvoFirmwareState& state = C.Nvm.State();
    // Only a request that passed the checks counts down. With the knob at 2, two valid reads after
    // programming fail with an I/O error and the third succeeds.
    if (state.PhyUnreachable != 0) {
        state.PhyUnreachable--;
        C.Retval = UvoRcIo;  // the PHY is still coming up
        return;
    }
    std::span<uint8_t> out = C.Reply(length);
    for (size_t at = 0; at < out.size(); at++) {
        // The bytes are a function of their address alone, unaffected by programming: address 0x10
        // gives 16 * 13 + 7 = 215, or 0xD7.
        out[at] = static_cast<uint8_t>((start + at) * 13 + 7);
    }
}

// 0x06F2: the PHY takes the image of its capability entry; it is out of reach for the
// knob's reads afterwards and reports the image's version.
void ProgramTopologyNvm(Call& C)
{
    if (!HasPhy(C) || C.Byte(18) != TopologyPhyNode) {
        C.Retval = UvoRcNoEntry;
        C.Event();
        return;
    }
    // The new version comes from the constants that SimUvoNvmCapabilities also advertises for the
    // image, not from data in the command, so the two agree after programming. It is stored low
    // byte first, the high word in bytes 0-3 and the low word in 4-7.
    SimUvoFirmwareState& state = C.Nvm.State();
    const uint32_t high = UvoPhyImageVersionHigh;
    const uint32_t low = UvoPhyImageVersionLow;
    for (size_t at = 0; at < 4; at++) {
        state.PhyFirmware[at] = static_cast<uint8_t>(high >> (8 * at));
        state.PhyFirmware[4 + at] = static_cast<uint8_t>(low >> (8 * at));
    }
    // The countdown is set again by every programming, even if reads were still owed from the one
    // before.
    state.PhyUnreachable = C.Knobs.PhyUnreachable;
    C.Event();
}

void SetPhyControl(Call&) {}

void GetTopologyPin(Call& C)
{
    // The timing side is asked first and may have set Retval itself; the pins below are tried only
    // when it did not take the request.
    if (SimUvoTimingTopology(C.Device, C.D, &C.Retval)) {
        return;  // a pin of the timing board's netlist
    }
    const uint8_t type = C.Byte(18);
    // Bits 5 and 6 of the byte are not part of the pin function: 0x2B becomes 0x0B, the 11 both
    // rows of the table have.
    const uint8_t function = static_cast<uint8_t>(C.Byte(22) & ~0x60);
    for (const GpioPin& pin : GpioPins) {
        if (pin.NodeType == type && pin.Function == function && HasPhy(C)) {
            Put16(C.D, 20, pin.Controller);
            C.D[23] = pin.Pin;
            C.D[24] = 0;
            return;
        }
    }
    C.Retval = UvoRcNotFound18;
}

// The row of a controller's pin, or null.
const GpioPin* FindPin(uint16_t Controller, uint8_t Pin)
{
    for (const GpioPin& pin : GpioPins) {
        if (pin.Controller == Controller && pin.Pin == Pin) {
            return &pin;
        }
    }
    return nullptr;
}

void SetGpio(Call& C)
{
    const GpioPin* pin = FindPin(Get16(C.D, 16), C.Byte(18));
    if (pin == nullptr || !HasPhy(C)) {
        C.Retval = UvoRcInvalid;
        return;
    }
    // Any nonzero value is stored as 1, so GetGpio gives back 0 or 1 and not the host's byte. The
    // subtraction turns the row's address into its index.
    C.Nvm.State().GpioValues[static_cast<size_t>(pin - GpioPins.data())] = C.Byte(19) != 0 ? 1 : 0;
}

void GetGpio(Call& C)
{
    const GpioPin* pin = FindPin(Get16(C.D, 16), C.Byte(18));
    if (pin == nullptr || !HasPhy(C)) {
        C.Retval = UvoRcInvalid;
        return;
    }
    C.D[19] = C.Nvm.State().GpioValues[static_cast<size_t>(pin - GpioPins.data())];
}

// ---- the port MAC address ----

// 0x0108: bytes 18-19 the address's first two bytes and 20-23 its last four, each as a
// little-endian number of the bytes in network order.
void WriteMacAddress(Call& C)
{
    // For the address 02:11:22:33:44:55 the descriptor gives high 0x0211 and low 0x22334455, so
    // the shifts print from the top byte down. The text has 17 characters and its terminator,
    // which fills the 18 bytes exactly.
    const uint16_t high = Get16(C.D, 18);
    const uint32_t low = Get32(C.D, 20);
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", high >> 8, high & 0xFF, low >> 24,
                  (low >> 16) & 0xFF, (low >> 8) & 0xFF, low & 0xFF);
    for (SimFunction& function : C.Device.Session.Host.Functions) {
        // The address is changed in the session's host description, found there by the function's
        // full PCI address, and HostChanged marks that description as altered.
        if (function.Segment == C.Device.Function.Segment && function.Bus == C.Device.Function.Bus &&
            function.Device == C.Device.Function.Device && function.Function == C.Device.Function.Function) {
            function.Mac = text;
            C.Device.Session.HostChanged = true;
        }
    }
}

// A row ties an opcode to its handler. NeedsFlash is tested ahead of the handler, which therefore
// does not have to look at the flash mode itself.
struct Entry {
    uint16_t Opcode;
    Handler Run;
    bool NeedsFlash;  // refused while the flash is blank
};
// The search takes the first row with the opcode, and an opcode with no row is reported as not
// handled here. Commands that work on firmware state, pins or logs have false in the last column
// and go on answering with a blank flash.
constexpr Entry Handlers[] = {
    {UvoOpWriteMac, WriteMacAddress, false},
    {UvoOpSetPhyControl, SetPhyControl, false},
    {UvoOpGetNetlistPin, GetTopologyPin, false},
    {UvoOpSetGpio, SetGpio, false},
    {UvoOpGetGpio, GetGpio, false},
    {UvoOpProgramTopologyNvm, ProgramTopologyNvm, false},
    {UvoOpReadTopologyNvm, ReadTopologyNvm, false},
    {UvoOpNvmRead, ReadNvm, true},
    {UvoOpNvmErase, EraseNvm, true},
    {UvoOpNvmUpdate, UpdateNvm, true},
    {UvoOpNvmChecksum, Checksum, true},
    {UvoOpNvmWriteActivate, WriteActivate, true},
    {UvoOpNvmSaveFactorySettings, SaveFactorySettings, true},
    {UvoOpNvmUpdateEmpr, UpdateByEmpReset, true},
    {UvoOpNvmPackageData, PackageData, true},
    {UvoOpNvmPassComponentTable, PassComponentTable, true},
    {UvoOpNvmSanitize, Sanitize, true},
    {UvoOpSpdmUrl, SpdmUrl, false},
    {UvoOpSpdmCertificate, SpdmCertificate, true},
    {UvoOpFwLogConfig, FwLogConfig, false},
    {UvoOpFwLogRegister, FwLogRegister, false},
    {UvoOpFwLogQuery, FwLogQuery, false},
    {UvoOpFwLogGet, FwLogGet, false},
    {UvoOpFwLogClear, FwLogClear, false},
    {UvoOpDebugDump, DebugDump, false},
    {UvoOpManageabilityError, ManageabilityError, false},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const SimUvoModuleBank> SimUvoModuleBanks() { return ModuleBanks; }

uint32_t SimUvoBankStart(const SimUvoModuleBank& Module, uint16_t Control, bool Inactive)
{
    // The two banks lie one after the other, and the comparison works as an XOR: the second bank
    // is meant when the control bit is set and the active bank wanted, or clear and the inactive
    // one wanted. With Offset 0x100000, Size 0x80000 and a clear bit, the active bank starts at
    // 0x100000 and the inactive one at 0x180000.
    const bool second = ((Control & Module.SecondBankBit) != 0) != Inactive;
    return Module.Offset + (second ? Module.Size : 0);
}

// False means the bank could not be read or carries no firmware record. Version is then left
// untouched, which SimUvoRunningFirmware relies on to keep the description's version it filled in
// beforehand.
bool SimUvoBankFirmware(SimUvoNvm& Nvm, uint32_t BankStart, SimUvoFirmwareVersion* Version)
{
    std::array<uint8_t, 16> record{};
    if (!Nvm.ReadFlash(BankStart + UvoFirmwareRecordOffset, record) || Get32(record, 0) != UvoFirmwareRecordMagic) {
        return false;
    }
    std::copy_n(record.begin() + 4, 3, Version->Firmware.begin());
    std::copy_n(record.begin() + 7, 3, Version->Api.begin());
    Version->Build = Get32(record, 12);
    return true;
}

SimUvoFirmwareVersion SimUvoRunningFirmware(SimUvoNvm& Nvm, const SimUvoDescription& Uvo)
{
    SimUvoFirmwareVersion version{Uvo.FirmwareVersion, Uvo.ApiVersion, Uvo.FirmwareBuild};
    uint16_t control = 0;
    Nvm.ReadShadowRamWord(UvoSrControl, &control);
    // The bank it came up on: a switch since then is not running yet.
    const SimUvoModuleBank& module = ModuleBanks[0];
    // Activation flips the control word at once, while the firmware goes on running from the old
    // bank. If bank 1 was running and the switch to bank 2 is pending, the control word names bank
    // 2, and asking for the inactive one leads back to bank 1.
    const bool switched = (Nvm.State().PendingActivation & module.PendingBit) != 0;
    SimUvoBankFirmware(Nvm, SimUvoBankStart(module, control, switched), &version);
    return version;
}

bool SimUvoBankSrev(SimUvoNvm& Nvm, uint16_t DeviceId, const SimUvoModuleBank& Module, uint32_t BankStart,
                    uint32_t* Srev)
{
    const UvoCssLayout css = UvoCssLayoutOf(UvoMacTypeOf(DeviceId));
    // The nvm bank has its CSS header at the start, the other modules at the very end of the bank:
    // a size of 0x1000 with a header of 0x300 bytes puts it at 0xD00. The header's size depends on
    // the MAC type, which is why the device ID is needed.
    const uint32_t header = Module.Pointer == UvoSrNvmBankPointer ? 0 : Module.Size - css.HeaderBytes;
    std::array<uint8_t, 4> bytes{};
    if (!Nvm.ReadFlash(BankStart + header + UvoCssSrevAt, bytes)) {
        return false;
    }
    *Srev = Get32(bytes, 0);
    return true;
}

void SimUvoNvmCapabilities(SimUvoDevice& Device, const SimUvoDescription& Uvo, SimUvoNvm& Nvm,
                           std::vector<SimUvoCapability>& Elements)
{
    const SimUvoNvmKnobs* set = SimUvoNvmKnobsOf(Device.Session, Device.Function);
    // A copy, with the defaults when the adapter has no knobs of its own; nothing is counted down
    // by listing capabilities.
    const SimUvoNvmKnobs knobs = set != nullptr ? *set : SimUvoNvmKnobs{};
    const uint8_t pending = Nvm.State().PendingActivation;
    // For each module exactly one of two capabilities is added: "pending" when the description
    // says so or an activation awaits its reset, else the plain version.
    Elements.push_back(
        {(Uvo.UpdatePendingNvm || (pending & 1) != 0) ? UvoCapNvmUpdatePending : UvoCapNvmVersion, 0, 0, 0});
    Elements.push_back({(Uvo.UpdatePendingOrom || (pending & 2) != 0) ? UvoCapOromUpdatePending : UvoCapOromVersion,
                        0x04012305, 0, 0});
    Elements.push_back(
        {(Uvo.UpdatePendingNetlist || (pending & 4) != 0) ? UvoCapNetlistUpdatePending : UvoCapNetlistVersion, 1, 0,
         0});
    const uint32_t management = (knobs.SecurityCheckDisabled ? UvoNvmMgmtSecurityCheckDisabled : 0) |
                                (knobs.UnifiedUpdate ? UvoNvmMgmtUnifiedUpdate : 0) |
                                (knobs.NetlistAuth ? UvoNvmMgmtNetlistAuth : 0);
    Elements.push_back({UvoCapNvmManagement, management, 0, 0});
    Elements.push_back({UvoCapPcieResetAvoidance, knobs.PcieResetAvoidance ? 1u : 0u, 0, 0});
    Elements.push_back({UvoCapResetRestriction, knobs.ResetRestriction ? 1u : 0u, 0, 0});
    Elements.push_back({UvoCapOromRecoveryUpdate, knobs.OromInRecovery ? 1u : 0u, 0, 0});
    Elements.push_back({UvoCapNextClusterId, knobs.FullDump ? 1u : 0u, 0, 0});
    if (Uvo.ExternalPhy.PartNumber != 0) {
        // The image the firmware carries for the PHY: loaded at start, programmable, versioned.
        Elements.push_back({UvoCapPhyImage0, UvoPhyImageVersionHigh, UvoPhyImageVersionLow,
                            uint32_t{Uvo.ExternalPhy.PartNumber} << 8 | 0x7});
    }
}

bool SimUvoRunNvmCommand(SimUvoDevice& Device, SimUvoDescription& Uvo, SimUvoNvm& Nvm, std::array<uint8_t, 32>& D,
                         std::vector<uint8_t>& Buffer, size_t Capacity, uint16_t* Retval, SimUvoNvmOutcome* Outcome)
{
    const uint16_t opcode = Get16(D, 2);
    const Entry* entry = std::find_if(std::begin(Handlers), std::end(Handlers),
                                      [&](const Entry& Candidate) { return Candidate.Opcode == opcode; });
    if (entry == std::end(Handlers)) {
        // False means only that the opcode does not belong here, and Retval and Outcome are then
        // untouched. Every firmware error returns true with its code in Retval.
        return false;
    }
    SimUvoNvmKnobs* set = SimUvoNvmKnobsOf(Device.Session, Device.Function);
    SimUvoNvmKnobs unset;  // an adapter without a description has the defaults, none counted
    // A reference and not a copy, so that the counted knobs lose their answers in the session
    // itself. The defaults object is declared outside the expression because Call keeps a
    // reference to it while the handler runs.
    SimUvoNvmKnobs& knobs = set != nullptr ? *set : unset;
    // The NVM has the session as its clock only while the command runs; it is taken away again
    // below, and no path between the two returns early.
    Nvm.UseClock(&Device.Session);
    Call call{Device, Uvo, Nvm, knobs, D, Buffer, Capacity, *Outcome};
    if (entry->NeedsFlash && Blank(call)) {
        call.Retval = UvoRcIo;  // a blank flash gets no NVM service from the firmware
    } else {
        entry->Run(call);
    }
    Nvm.UseClock(nullptr);
    *Retval = call.Retval;
    return true;
}

void SimUvoEmpReset(SimUvoDevice& Device)
{
    std::string reason;
    SimUvoFirmwareReboot(Device, &reason);
    const SimUvoNvmKnobs* set = SimUvoNvmKnobsOf(Device.Session, Device.Function);
    const uint32_t polls = (set != nullptr ? *set : SimUvoNvmKnobs{}).EmprBusyPolls;
    // Set after the reboot, so that nothing the reboot does to the registers can take the count
    // away. SimUvoReadResetStatus uses it up.
    Device.Registers.Set(UVO_REG_RESET_POLLS_LEFT, polls);
}

uint32_t SimUvoReadResetStatus(SimRegisterFile& Registers, SimSession& Session)
{
    // Reading has a side effect: each read uses up one poll. With 2 polls left, two reads show a
    // reset running through bit 0 and the third gives the register as it is.
    const uint32_t left = Registers.Get(UVO_REG_RESET_POLLS_LEFT);
    if (left == 0) {
        return Registers.Get(UVO_REG_RESET_STATUS);
    }
    Registers.Set(UVO_REG_RESET_POLLS_LEFT, left - 1);
    Session.Count("uvo.resets.emp_busy_reads");
    return Registers.Get(UVO_REG_RESET_STATUS) | 1;  // bits 0-1: a reset is running
}

bool SimUvoModulesText(const std::filesystem::path& AdapterDirectory, const SimFunction& Function, std::string* Text,
                       SimUvoFirmwareVersion* Running, std::string* Error)
{
    SimUvoDescription uvo = UvoEffectiveDescription(Function);
    *Running = {uvo.FirmwareVersion, uvo.ApiVersion, uvo.FirmwareBuild};
    const SimUvoNvmKnobs& knobs = uvo.Nvm;
    const std::string flash = std::string("      flash: ") + SimUvoFlashModeText(knobs.Flash) +
                              (SimUvoNvmKnobsText(knobs).empty() ? "" : ", knobs:" + SimUvoNvmKnobsText(knobs)) + "\n";
    std::error_code code;
    // symlink_status does not follow links, so a dangling link counts as present. Without a flash
    // file the description's versions, already in Running, are the answer, and the NVM is not
    // opened at all.
    if (std::filesystem::symlink_status(AdapterDirectory / UvoFlashFile, code).type() ==
        std::filesystem::file_type::not_found) {
        *Text += flash;
        return true;
    }
    bool changed = false;
    SimUvoNvm nvm(AdapterDirectory, Function.NvmSize, Function.ShadowRamSize, uvo, changed);
    if (!nvm.Open(Error)) {
        // Text has not been touched at this point, and Running holds the description's version.
        return false;
    }
    *Running = SimUvoRunningFirmware(nvm, uvo);
    uint16_t control = 0;
    nvm.ReadShadowRamWord(UvoSrControl, &control);
    std::string line = "      modules:";
    for (const SimUvoModuleBank& module : ModuleBanks) {
        // The bank shown is the one the control word names now. With a switch pending that is the
        // new bank, marked "(pending)" at the end of its entry, while Running above still tells
        // the version of the old one.
        const uint32_t start = SimUvoBankStart(module, control, false);
        std::string version = "-";
        SimUvoFirmwareVersion carried;
        std::array<uint8_t, 16> bytes{};
        if (module.Pointer == UvoSrNvmBankPointer) {
            if (!SimUvoBankFirmware(nvm, start, &carried)) {
                // A bank without a firmware record shows the version from the description instead
                // of a dash.
                carried = {uvo.FirmwareVersion, uvo.ApiVersion, uvo.FirmwareBuild};
            }
            version = std::to_string(carried.Firmware[0]) + "." + std::to_string(carried.Firmware[1]) + "." +
                      std::to_string(carried.Firmware[2]);
        } else if (module.Pointer == UvoSrOromBankPointer && nvm.ReadFlash(start + UvoCivdOffset, bytes)) {
            // The top byte, the middle 16 bits and the low byte are printed in decimal: 0x04012305
            // gives 4.291.5.
            const uint32_t combo = Get32(bytes, 5);
            version = std::to_string(combo >> 24) + "." + std::to_string((combo >> 8) & 0xFFFF) + "." +
                      std::to_string(combo & 0xFF);
        } else if (module.Pointer == UvoSrNetlistBankPointer && nvm.ReadFlash(start, std::span(bytes).first(8))) {
            // The ID block after the nodes: its version words (3:2), (5:4), (7:6), (9:8).
            const uint32_t at = start + (Get16(bytes, 6) & 0x3FF) * 4 + 12;
            std::array<uint8_t, 20> id{};
            if (nvm.ReadFlash(at, id)) {
                version = std::to_string(Get32(id, 4)) + "." + std::to_string(Get32(id, 8)) + "." +
                          std::to_string(Get32(id, 12)) + "." + std::to_string(Get32(id, 16));
            }
        }
        uint32_t srev = 0;
        const bool read = SimUvoBankSrev(nvm, Function.DeviceId, module, start, &srev);
        line += std::string(&module == ModuleBanks.data() ? " " : ", ") + module.Name + " bank " +
                ((control & module.SecondBankBit) != 0 ? "2" : "1") + " " + version + " srev " +
                (read ? std::to_string(srev) : "?") +
                ((nvm.State().PendingActivation & module.PendingBit) != 0 ? " (pending)" : "");
    }
    *Text += line + "\n" + flash;
    return true;
}

// SpdmCertificate writes under this name, so anything that looks for a slot's certificate should
// build the name here as well.
std::string SimUvoSpdmSlotFile(uint32_t Slot) { return "spdm-slot" + std::to_string(Slot) + ".bin"; }

std::string SimUvoSpdmUrl(const SimFunction& Function)
{
    char text[64];
    // The device ID is printed as at least four hexadecimal digits, 0xA1 as 00a1, which keeps the
    // text well within the 64 bytes.
    std::snprintf(text, sizeof(text), "https://certificates.invalid/uvo/%04x", Function.DeviceId);
    return text;
}

}  // namespace sim

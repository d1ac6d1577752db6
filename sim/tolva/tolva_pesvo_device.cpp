// The newest module-3 model on the simulated module-3 device: both admin-command register
// sets over the shared register mailbox and this model's firmware, the event and
// firmware-mode register, the flash registers the knobs decide, the flash controller's
// registers, the Tools owner word's changes (counted), and the model's vornsim keys.
#include "sim/tolva/tolva_pesvo_device.h"

#include <cstdio>

#include "sim/core/device_store.h"
#include "sim/core/register_mailbox.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_flctl.h"
#include "sim/tolva/tolva_pesvo_bit_bang.h"
#include "sim/tolva/tolva_pesvo_flash_controller.h"
#include "sim/tolva/tolva_pesvo_fw.h"
#include "sim/tolva/tolva_pesvo_log_fw.h"
#include "sim/tolva/tolva_pesvo_nvm.h"
#include "sim/tolva/tolva_pesvo_security.h"

namespace sim {

namespace {

// Register accesses arrive at PesvoReadRegister and PesvoWriteRegister, which return true for what
// they settled here and false for what the caller handles. A control register write goes through
// ControlWritten to the mailbox, which hands the descriptor and buffer to PesvoRunCommand. Most
// status values are worked out from the knobs and faults at the moment of the read, so the stored
// register can differ from what the host sees. PesvoResetRegisters lays down the values the
// mailbox checks rely on, and PesvoOpened may then plant a foreign Tools owner over them.
// ApplyPesvoKnob and PesvoKnobsText share one set of key names.
constexpr std::string_view DeferredFaultCounter = "tolva.pesvo.faults.deferred";
constexpr std::string_view OwnerFreshFaultCounter = "tolva.pesvo.faults.owner_fresh";
constexpr std::string_view OwnerStaleFaultCounter = "tolva.pesvo.faults.owner_stale";
constexpr std::string_view OwnerTakenCounter = "tolva.pesvo.tools.owner_taken";
constexpr std::string_view OwnerFreedCounter = "tolva.pesvo.tools.owner_freed";
// Written to dword 0 of the Tools descriptor, this value counts as taking ownership;
// OwnerWordWritten stores other values too but counts only this one and PESVO_OWNER_FREE.
constexpr uint32_t OwnerMarker = 0xBABABABA;
constexpr uint32_t StaleStampAge = 300;  // seconds: beyond any owner's lifetime

// Control and enable are the same register in this set, so the enable test in ControlWritten looks
// at the value stored before the write, not at the one being written. ToolsSet has a separate
// enable register.
constexpr SimMailboxLayout CsrSet = {PESVO_CSR_HICR,
                                     PESVO_CSR_HICR,
                                     PESVO_CSR_DESCRIPTOR,
                                     PESVO_CSR_EVENT_DESCRIPTOR,
                                     PESVO_CSR_BUFFER,
                                     PESVO_BUFFER_BYTES,
                                     0,
                                     PesvoCsrMachine,
                                     PESVO_FLAG_BUF,
                                     PESVO_FLAG_RD,
                                     "tolva.pesvo.csr.commands",
                                     "tolva.pesvo.csr.deferred",
                                     "tolva.pesvo.csr.disabled",
                                     "tolva.pesvo.csr.write_while_pending",
                                     0xFF,
                                     false};
// The owner word (dword 0) and stamp (dword 3) are the owner's: no reply writes them.
constexpr SimMailboxLayout ToolsSet = {PESVO_TOOLS_HICR,
                                       PESVO_TOOLS_ENABLE,
                                       PESVO_TOOLS_DESCRIPTOR,
                                       PESVO_TOOLS_EVENT_DESCRIPTOR,
                                       PESVO_TOOLS_BUFFER,
                                       PESVO_BUFFER_BYTES,
                                       1u << 0 | 1u << 3,
                                       PesvoToolsMachine,
                                       PESVO_FLAG_BUF,
                                       PESVO_FLAG_RD,
                                       "tolva.pesvo.tools.commands",
                                       "tolva.pesvo.tools.deferred",
                                       "tolva.pesvo.tools.disabled",
                                       "tolva.pesvo.tools.write_while_pending",
                                       0xFF,
                                       false};

// The knobs come from the function AdapterLead picks, not from V.Function itself. They are looked
// up again on each call, and nothing is cached here.
const SimPesvoKnobs& KnobsOf(const SimDeviceVisit& V)
{
    return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo;
}

// A blank flash holds no firmware: neither register set is served.
bool FirmwareRuns(const SimDeviceVisit& V) { return !KnobsOf(V).BlankFlash; }

// With blank flash the value is only stored: no command runs, and a pending bit written by the
// host stays set, as it would with nobody there to serve it.
void ControlWritten(SimDeviceVisit& V, const SimMailboxLayout& Set, uint32_t Value)
{
    if (!FirmwareRuns(V)) {
        V.Set(Set.Control, Value);
        return;
    }
    // A command starts only when the write sets the pending bit, the mailbox is not busy, the
    // stored control has no pending bit yet, and bit 0 of the enable register is set.
    const bool starts = (Value & PESVO_HICR_PENDING) != 0 && !SimMailboxBusy(V, Set) &&
                        (V.Get(Set.Control) & PESVO_HICR_PENDING) == 0 && (V.Get(Set.Enable) & 1u) != 0;
    // The test of starts comes first so that a write that begins no command does not use up a
    // deferred fault.
    const bool twoPhase = starts && V.Session.TakeFault(V.Session.Host.Faults.PesvoDeferred, DeferredFaultCounter);
    SimMailboxControlWritten(V, Set, Value, twoPhase, [](SimDeviceVisit& Visit, SimDescriptor& Descriptor,
                                                         std::vector<uint8_t>& Buffer) {
        PesvoRunCommand(Visit, Descriptor, Buffer);
    });
}

// Built afresh for each read, nothing is stored. The recovery mode field and the event bit are
// independent, so both can show at once.
uint32_t FirmwareStatus(const SimDeviceVisit& V)
{
    const SimPesvoKnobs& knobs = KnobsOf(V);
    uint32_t value = knobs.RecoveryMode ? uint32_t{PESVO_FW_MODE_RECOVERY} << PESVO_FW_MODE_SHIFT : 0;
    // The bit stays up while link events are still held in the fault count or a log event is
    // pending, so a host that fetches one event per command sees it until the last is gone.
    // Function 0 gets the LAN0 bit, any other function the other-LAN bit.
    if (V.Session.Host.Faults.PesvoEvents != 0 || PesvoLogEventPending(V)) {
        value |= V.Function.Function == 0 ? PESVO_EVENT_LAN0 : PESVO_EVENT_OTHER_LAN;
    }
    return value;
}

// The word is stored whatever its value, so another program's owner id is kept as well, just not
// counted.
void OwnerWordWritten(SimDeviceVisit& V, uint32_t Value)
{
    if (Value == OwnerMarker) {
        V.Session.Count(OwnerTakenCounter);
    } else if (Value == PESVO_OWNER_FREE) {
        V.Session.Count(OwnerFreedCounter);
    }
    V.Set(PESVO_TOOLS_DESCRIPTOR, Value);
}

}  // namespace

bool IsPesvoFunction(const SimFunction& Function) { return TolvaModelOf(Function.DeviceId) == TolvaModel::Pesvo; }

uint32_t PesvoRegisterWindow() { return PESVO_REGISTER_WINDOW; }

// Tools enable has to be set here: ControlWritten starts no Tools command while its bit 0 is
// clear, and a host write to that register is dropped. The owner word starts as free so that the
// first user finds no owner.
void PesvoResetRegisters(const SimFunction&, SimRegisterValues& Registers)
{
    Registers[PESVO_CSR_HICR] = PESVO_HICR_ENABLED;
    Registers[PESVO_TOOLS_ENABLE] = PESVO_HICR_ENABLED;
    Registers[PESVO_TOOLS_DESCRIPTOR] = PESVO_OWNER_FREE;
    Registers[PESVO_FW_STATE] = 1 | PESVO_FWSM_VALID;
    Registers[PESVO_FLASH_STATUS] = PESVO_FLASH_STATUS_NORMAL;
}

// Some reads have effects: polling a control register drives its mailbox, reading flash data takes
// one dword, and reading the interrupt cause under the overheating knob clears the stored causes.
bool PesvoReadRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    switch (Offset) {
    case PESVO_CSR_HICR:
        // The poll comes before V.Get so that whatever it changes in the control register is
        // already in the value returned.
        SimMailboxControlPolled(V, CsrSet);
        *Value = V.Get(Offset) & (FirmwareRuns(V) ? ~0u : ~PESVO_HICR_ENABLED);
        return true;
    case PESVO_TOOLS_HICR:
        SimMailboxControlPolled(V, ToolsSet);
        *Value = V.Get(Offset);
        return true;
    // Blank flash reads as 0 here although the stored enable stays set, so clearing the knob
    // brings the register back without a reset.
    case PESVO_TOOLS_ENABLE:
        *Value = FirmwareRuns(V) ? V.Get(Offset) : 0;
        return true;
    case PESVO_FW_STATE:
        *Value = FirmwareRuns(V) ? V.Get(Offset) : 0;
        return true;
    case PESVO_FW_STATUS:
        *Value = FirmwareStatus(V);
        return true;
    case PESVO_FLASH_ACCESS:
        *Value = KnobsOf(V).BlankFlash ? 0 : PESVO_FLASH_PROGRAMMED;
        return true;
    case PESVO_FLASH_EXPOSURE:
        *Value = KnobsOf(V).FlashNotExposed ? 0 : PESVO_FLASH_EXPOSED;
        return true;
    // The knob alone decides this one bit, whatever the host wrote; the other bits read back as
    // stored.
    case PESVO_FLASH_MODE:
        *Value = (V.Get(Offset) & ~PESVO_FLASH_MODE_BIT) | (KnobsOf(V).FlashModeBit ? PESVO_FLASH_MODE_BIT : 0);
        return true;
    case PESVO_FLCTL_DATA:
        *Value = PesvoFlashDataRead(V);
        return true;
    // False leaves the read to the family's code. With the knob set, the thermal bit is added to
    // each answer rather than stored, so storing 0 clears the other causes while the next read
    // still shows thermal.
    case PESVO_EICR:
        // A hot PHY keeps the thermal cause raised; the family clears the rest on read.
        if (!KnobsOf(V).PhyOvertemp) {
            return false;
        }
        *Value = V.Get(Offset) | PESVO_EICR_THERMAL;
        V.Set(Offset, 0);
        return true;
    default:
        return PesvoSecurityReadRegister(V, Offset, Value);
    }
}

// Flash controller setup, offset and count have no case here and are kept as written.
// PesvoFlashCommandWritten reads them back when the go bit arrives, so the host must write them
// before the command.
bool PesvoWriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case PESVO_CSR_HICR:
        ControlWritten(V, CsrSet, Value);
        return true;
    case PESVO_TOOLS_HICR:
        ControlWritten(V, ToolsSet, Value);
        return true;
    case PESVO_TOOLS_DESCRIPTOR:
        OwnerWordWritten(V, Value);
        return true;
    case PESVO_TOOLS_ENABLE:
    case PESVO_FW_STATUS:
    case PESVO_FLASH_ACCESS:
    case PESVO_FLASH_STATUS:
    case PESVO_FLASH_EXPOSURE:
    case PESVO_FLCTL_RESULT:
    case PESVO_FLCTL_DATA:
        // The value is dropped; returning true keeps the caller from storing it. The model itself
        // changes such registers through V.Set, which does not pass through here.
        V.Session.Count("tolva.registers.read_only");
        return true;
    case PESVO_FLCTL_COMMAND:
        PesvoFlashCommandWritten(V, Value);
        return true;
    case PESVO_FLCTL_PROGRAM_DATA:
        PesvoFlashProgramDataWritten(V, Value);
        return true;
    case PESVO_BIT_BANG:
        PesvoBitBangWritten(V, Value);
        return true;
    default:
        return false;
    }
}

// One opening plants at most one owner, and the fresh fault is tried first, so a stale fault waits
// for a later opening. V.Set bypasses OwnerWordWritten, so the planted owner is not counted as
// taken.
void PesvoOpened(SimDeviceVisit& V)
{
    SimFaults& faults = V.Session.Host.Faults;
    // The host's wall clock, which the library stamps with too.
    const auto now = static_cast<uint32_t>(HostWallClockNanoseconds(V.Session) / 1000000000ull);
    if (V.Session.TakeFault(faults.PesvoOwnerFresh, OwnerFreshFaultCounter)) {
        V.Set(PESVO_TOOLS_DESCRIPTOR, PESVO_FOREIGN_OWNER);
        V.Set(PESVO_TOOLS_STAMP, now);
        V.Dirty = true;
    } else if (V.Session.TakeFault(faults.PesvoOwnerStale, OwnerStaleFaultCounter)) {
        V.Set(PESVO_TOOLS_DESCRIPTOR, PESVO_FOREIGN_OWNER);
        // With the clock at 1000 seconds the stamp becomes 700, old enough to count as abandoned.
        V.Set(PESVO_TOOLS_STAMP, now - StaleStampAge);
        V.Dirty = true;
    }
}

// A bad value returns false with the accepted form in Expected and leaves the knob as it was.
// Handled is set up front and cleared only by the helpers at the end, so each branch here owns its
// field.
bool ApplyPesvoKnob(SimPesvoKnobs& Knobs, const std::string& Field, const std::string& Value, bool* Handled,
                    std::string* Expected)
{
    *Handled = true;
    bool* flag = Field == "recovery_mode"        ? &Knobs.RecoveryMode
                 : Field == "blank_flash"        ? &Knobs.BlankFlash
                 : Field == "global_blank_flash" ? &Knobs.GlobalBlankFlash
                 : Field == "flash_not_exposed"  ? &Knobs.FlashNotExposed
                 : Field == "phy_overtemp"       ? &Knobs.PhyOvertemp
                 : Field == "dump_stuck"         ? &Knobs.DumpStuck
                 : Field == "cgu_absent"         ? &Knobs.CguAbsent
                 : Field == "gnss_absent"        ? &Knobs.GnssAbsent
                 : Field == "gnss_short_rf"      ? &Knobs.GnssShortRf
                 : Field == "eom_done"           ? &Knobs.EomDone
                 : Field == "flash_mode"         ? &Knobs.FlashModeBit
                 : Field == "gnss_short_version" ? &Knobs.GnssShortVersion
                                                 : nullptr;
    if (flag != nullptr) {
        if (Value != "0" && Value != "1") {
            *Expected = "0 or 1";
            return false;
        }
        *flag = Value == "1";
        return true;
    }
    if (Field == "security_fuse") {
        unsigned byte = 0;
        char end = 0;
        // The trailing %c catches leftovers: "12" converts one item and passes, "12x" converts two
        // and is refused, and an empty value converts none. The range test must precede the cast,
        // which would turn 256 into 0.
        if (std::sscanf(Value.c_str(), "%u%c", &byte, &end) != 1 || byte > 255) {
            *Expected = "0 to 255";
            return false;
        }
        Knobs.SecurityFuse = static_cast<uint8_t>(byte);
        return true;
    }
    if (Field == "fwlog_modules") {
        unsigned count = 0;
        char end = 0;
        if (std::sscanf(Value.c_str(), "%u%c", &count, &end) != 1 || count > 64) {
            *Expected = "0 to 64";
            return false;
        }
        Knobs.FwLogModules = static_cast<uint8_t>(count);
        return true;
    }
    if (Field == "api_version") {
        unsigned major = 0;
        unsigned minor = 0;
        char end = 0;
        // "1.7" converts two items and passes; "1" gives one and "1.7.2" three, so both are
        // refused.
        if (std::sscanf(Value.c_str(), "%u.%u%c", &major, &minor, &end) != 2 || major > 255 || minor > 255) {
            *Expected = "MAJOR.MINOR";
            return false;
        }
        Knobs.ApiMajor = static_cast<uint8_t>(major);
        Knobs.ApiMinor = static_cast<uint8_t>(minor);
        return true;
    }
    // The NVM's and the signature checks' knobs set *Handled themselves.
    const bool applied = ApplyPesvoSecurityKnob(Knobs, Field, Value, Handled, Expected);
    // The NVM's keys are tried only when the security helper has cleared Handled. If neither knows
    // the field, Handled comes back as the NVM helper left it.
    return *Handled ? applied : ApplyPesvoNvmKnob(Knobs, Field, Value, Handled, Expected);
}

std::string PesvoKnobsText(const SimPesvoKnobs& Knobs)
{
    // Each item brings its own leading space, so the parts join without separators and all
    // defaults give an empty text here. A flag prints as its bare key, which must match the
    // spelling in ApplyPesvoKnob.
    std::string text;
    auto add = [&](bool On, const char* Name) { text += On ? std::string(" ") + Name : ""; };
    add(Knobs.RecoveryMode, "recovery_mode");
    add(Knobs.BlankFlash, "blank_flash");
    add(Knobs.GlobalBlankFlash, "global_blank_flash");
    add(Knobs.FlashNotExposed, "flash_not_exposed");
    add(Knobs.PhyOvertemp, "phy_overtemp");
    add(Knobs.DumpStuck, "dump_stuck");
    add(Knobs.CguAbsent, "cgu_absent");
    add(Knobs.GnssAbsent, "gnss_absent");
    add(Knobs.GnssShortRf, "gnss_short_rf");
    add(Knobs.EomDone, "eom_done");
    add(Knobs.FlashModeBit, "flash_mode");
    add(Knobs.GnssShortVersion, "gnss_short_version");
    // Compared with a default-built SimPesvoKnobs, so a changed default needs no edit here.
    if (Knobs.FwLogModules != SimPesvoKnobs{}.FwLogModules) {
        text += " fwlog_modules=" + std::to_string(Knobs.FwLogModules);
    }
    if (Knobs.SecurityFuse != 0) {
        text += " security_fuse=" + std::to_string(Knobs.SecurityFuse);
    }
    // Both halves are printed when either differs, because ApplyPesvoKnob accepts only the full
    // pair.
    if (Knobs.ApiMajor != SimPesvoKnobs{}.ApiMajor || Knobs.ApiMinor != SimPesvoKnobs{}.ApiMinor) {
        text += " api_version=" + std::to_string(Knobs.ApiMajor) + "." + std::to_string(Knobs.ApiMinor);
    }
    text += PesvoNvmKnobsText(Knobs);
    text += PesvoSecurityKnobsText(Knobs);
    return text;
}

}  // namespace sim

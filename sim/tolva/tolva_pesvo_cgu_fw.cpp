// The simulated firmware of the newest module-3 model, its clock generation unit: ten
// inputs with their status, six outputs, four DPLLs whose states the unit reports, the
// reference priorities of each DPLL, and the PHY's two recovered-clock pins. What is set
// is kept among the firmware's registers; an index beyond the unit's is refused, and a
// board without the unit (tolva.ADDR.cgu_absent) refuses every clock-unit command.
#include "sim/tolva/tolva_pesvo_cgu_fw.h"

#include <algorithm>

#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_cgu.h"
#include "sim/tolva/tolva_hardware_pesvo_phy.h"
#include "sim/tolva/tolva_pesvo_command.h"

namespace sim {

namespace {

using Request = PesvoRequest;

// Lies above the eight priority bits, so a written priority of 0 stays distinct from one never
// written.
constexpr uint32_t PrioritySet = 0x100;  // kept with a priority written, the default otherwise
constexpr uint8_t RecoveredEnabled = 0x01;

// True when Index is below Count; refuses the command otherwise.
bool InRange(Request& R, uint32_t Index, uint32_t Count)
{
    if (Index < Count) {
        return true;
    }
    // The refusal is recorded here, so a caller only has to return, before it uses the index on a
    // table or register.
    R.Answer(PESVO_RC_INVALID);
    return false;
}

// Each input has a 16-byte slot: flags and byte 18 at +0, frequency at +4, phase delay at +8.
// Input 2 starts at +32.
uint32_t InputAt(uint8_t Input) { return PesvoCguInputsAt + 16u * Input; }
uint32_t OutputAt(uint8_t Output) { return PesvoCguOutputsAt + 16u * Output; }
// A DPLL's row holds 16 references of 4 bytes, so DPLL 1, reference 3 is at 4 * (16 + 3) = 76. A
// reference of 16 or more would land in the next DPLL's row, hence the range checks before the
// call.
uint32_t PriorityAt(uint8_t Dpll, uint8_t Reference) { return PesvoCguPriorities + 4u * (16u * Dpll + Reference); }

void SetRecoveredClock(Request& R)
{
    if (!InRange(R, R.D[16], PESVO_RECOVERED_PINS)) {
        return;
    }
    // Only this bit of byte 18 counts; the others are dropped and don't come back from
    // GetRecoveredClock.
    const bool enable = (R.D[18] & RecoveredEnabled) != 0;
    const uint32_t at = PesvoRecoveredClock + 8u * R.D[16];
    R.V.Set(at, enable ? RecoveredEnabled : 0u);
    R.V.Set(at + 4, enable ? PESVO_RECOVERED_HZ : 0u);
    // The reply carries the frequency now in force, which is 0 once the pin is disabled.
    le::Put32(R.D, 20, R.V.Get(at + 4));
}

// The pin follows this function's port.
void GetRecoveredClock(Request& R)
{
    if (!InRange(R, R.D[16], PESVO_RECOVERED_PINS)) {
        return;
    }
    const uint32_t at = PesvoRecoveredClock + 8u * R.D[16];
    R.D[17] = R.V.Function.Function;
    R.D[18] = static_cast<uint8_t>(R.V.Get(at));
    le::Put32(R.D, 20, R.V.Get(at + 4));
}

void Abilities(Request& R)
{
    // The answer goes into the buffer, replacing what it held, and the descriptor is left alone.
    R.Buffer.assign(std::begin(PesvoCguAbilities), std::end(PesvoCguAbilities));
}

// The frequency and the phase delay each change only when their flag asks.
void SetInput(Request& R)
{
    const uint8_t input = R.D[16];
    if (!InRange(R, input, PESVO_CGU_INPUTS)) {
        return;
    }
    const uint8_t flags1 = R.D[17];
    // The two set flags are requests, not state, so they are masked out before storing and
    // GetInput doesn't report them. The remaining flags and byte 18 are replaced on every call,
    // even when neither flag is set. A byte 18 of 5 is kept as 0x500 and returned by GetInput in
    // byte 28.
    R.V.Set(InputAt(input),
            uint32_t(flags1 & ~(PESVO_CGU_SET_FREQUENCY | PESVO_CGU_SET_PHASE_DELAY)) | uint32_t{R.D[18]} << 8);
    if ((flags1 & PESVO_CGU_SET_FREQUENCY) != 0) {
        R.V.Set(InputAt(input) + 4, le::Get32(R.D, 20));
    }
    if ((flags1 & PESVO_CGU_SET_PHASE_DELAY) != 0) {
        R.V.Set(InputAt(input) + 8, le::Get32(R.D, 24));
    }
}

void GetInput(Request& R)
{
    const uint8_t input = R.D[16];
    if (!InRange(R, input, PESVO_CGU_INPUTS)) {
        return;
    }
    const uint32_t kept = R.V.Get(InputAt(input));
    // Status and type come from the board's table, which SetInput doesn't change; the rest of the
    // reply is what was stored.
    R.D[17] = PesvoCguInputs[input].Status;
    R.D[18] = PesvoCguInputs[input].Type;
    R.D[19] = static_cast<uint8_t>(kept);
    le::Put32(R.D, 20, R.V.Get(InputAt(input) + 4));
    le::Put32(R.D, 24, R.V.Get(InputAt(input) + 8));
    R.D[28] = static_cast<uint8_t>(kept >> 8);
}

void SetOutput(Request& R)
{
    const uint8_t output = R.D[16];
    // The low five bits of byte 18 name the source input, and the upper three pass unchecked: 0x23
    // is checked as input 3 but stored whole. The || stops at the first failure, so a command is
    // refused only once.
    if (!InRange(R, output, PESVO_CGU_OUTPUTS) || !InRange(R, R.D[18] & 0x1Fu, PESVO_CGU_INPUTS)) {
        return;
    }
    R.V.Set(OutputAt(output), R.D[17] | uint32_t{R.D[18]} << 8);
    // Unlike in SetInput, both words are replaced whatever the flags in byte 17 say.
    R.V.Set(OutputAt(output) + 4, le::Get32(R.D, 20));
    R.V.Set(OutputAt(output) + 8, le::Get32(R.D, 24));
}

void GetOutput(Request& R)
{
    const uint8_t output = R.D[16];
    if (!InRange(R, output, PESVO_CGU_OUTPUTS)) {
        return;
    }
    const uint32_t kept = R.V.Get(OutputAt(output));
    R.D[17] = static_cast<uint8_t>(kept);
    R.D[18] = static_cast<uint8_t>(kept >> 8);
    le::Put32(R.D, 20, R.V.Get(OutputAt(output) + 4));
    le::Put32(R.D, 24, R.V.Get(OutputAt(output) + 8));
}

// The phase offset travels as 48 bits: 47:32 in bytes 20-21, 31:0 in bytes 24-27.
void DpllStatus(Request& R)
{
    if (!InRange(R, R.D[16], PESVO_CGU_DPLLS)) {
        return;
    }
    const PesvoDpll& dpll = PesvoDplls[R.D[16]];
    // Made unsigned so that the split works on plain bits: an offset of -1 travels as 0xFFFF and
    // 0xFFFFFFFF.
    const auto raw = static_cast<uint64_t>(dpll.PhaseOffset);
    R.D[17] = dpll.ReferenceState;
    le::Put16(R.D, 18, dpll.State);
    le::Put16(R.D, 20, static_cast<uint16_t>(raw >> 32));
    le::Put32(R.D, 24, static_cast<uint32_t>(raw));
    R.D[28] = dpll.Mode;
}

void SetDpll(Request& R)
{
    if (!InRange(R, R.D[16], PESVO_CGU_DPLLS)) {
        return;
    }
    const uint32_t at = PesvoCguDpllConfig + 8u * R.D[16];
    // Kept apart from the PesvoDplls table, so a configuration written here doesn't alter what
    // DpllStatus reports.
    R.V.Set(at, R.D[17] | uint32_t{R.D[19]} << 8);
    R.V.Set(at + 4, le::Get32(R.D, 28));
}

void SetPriority(Request& R)
{
    if (!InRange(R, R.D[16], PESVO_CGU_DPLLS) || !InRange(R, R.D[17], PESVO_CGU_INPUTS)) {
        return;
    }
    // Priority 0 for reference 3 is stored as 0x100, and GetPriority then answers 0 and not the
    // default 3.
    R.V.Set(PriorityAt(R.D[16], R.D[17]), PrioritySet | R.D[18]);
}

// Unset, a reference's priority is its index.
void GetPriority(Request& R)
{
    if (!InRange(R, R.D[16], PESVO_CGU_DPLLS) || !InRange(R, R.D[17], PESVO_CGU_INPUTS)) {
        return;
    }
    const uint32_t kept = R.V.Get(PriorityAt(R.D[16], R.D[17]));
    // The cast drops the marker bit, so 0x105 reads back as 5.
    R.D[18] = (kept & PrioritySet) != 0 ? static_cast<uint8_t>(kept) : R.D[17];
}

void Info(Request& R)
{
    le::Put32(R.D, 16, PESVO_CGU_ID);
    le::Put32(R.D, 20, PESVO_CGU_FW_VERSION);
    le::Put32(R.D, 24, PESVO_CGU_CHIP);
}

// Kept out of CguHandlers because these pins belong to the PHY and must go on answering on a board
// without the clock unit.
constexpr PesvoHandler RecoveredClockHandlers[] = {
    {PESVO_OPC_SET_RECOVERED_CLOCK, SetRecoveredClock, false},
    {PESVO_OPC_GET_RECOVERED_CLOCK, GetRecoveredClock, false},
};
// Also the list of opcodes refused when the unit is absent, so a row added here is covered in both
// cases.
constexpr PesvoHandler CguHandlers[] = {
    {PESVO_OPC_CGU_ABILITIES, Abilities, true},  {PESVO_OPC_SET_CGU_INPUT, SetInput, false},
    {PESVO_OPC_GET_CGU_INPUT, GetInput, false},  {PESVO_OPC_SET_CGU_OUTPUT, SetOutput, false},
    {PESVO_OPC_GET_CGU_OUTPUT, GetOutput, false}, {PESVO_OPC_CGU_DPLL_STATUS, DpllStatus, false},
    {PESVO_OPC_SET_CGU_DPLL, SetDpll, false},    {PESVO_OPC_SET_CGU_PRIORITY, SetPriority, false},
    {PESVO_OPC_GET_CGU_PRIORITY, GetPriority, false}, {PESVO_OPC_CGU_INFO, Info, false},
};

}  // namespace

// True means the command was answered, refusals included; false means its opcode is in neither
// table consulted. The recovered-clock table must be tried before the test for the unit.
bool PesvoRunCguCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                        uint32_t Capacity)
{
    if (PesvoRunFromTable(RecoveredClockHandlers, V, Descriptor, Buffer, Capacity)) {
        return true;
    }
    if (!AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo.CguAbsent) {
        return PesvoRunFromTable(CguHandlers, V, Descriptor, Buffer, Capacity);
    }
    // With the unit absent the opcode is only looked up and no handler runs, so no clock register
    // changes. A match gets the not-found code and an empty buffer; another opcode leaves both
    // untouched.
    const uint16_t opcode = le::Get16(Descriptor, SimDescOpcode);
    const bool cgu = std::any_of(std::begin(CguHandlers), std::end(CguHandlers),
                                 [&](const PesvoHandler& Row) { return Row.Opcode == opcode; });
    if (cgu) {
        le::Put16(Descriptor, SimDescRetval, PESVO_RC_NOT_FOUND);
        Buffer.clear();
    }
    return cgu;
}

}  // namespace sim

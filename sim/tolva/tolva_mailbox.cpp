// The PF/VF mailbox of a simulated module-3 physical function. Each side's control
// register keeps its own ownership bit and the events the other side raised for it; a
// side gets the buffer only while the other does not hold it. The memory is a plain part
// of the register file that both views reach. The PF's agent acknowledges a VF's message
// at once, as the PF's driver does on its mailbox interrupt, and answers a reset request
// itself; every other message stays for the PF's driver to read.
#include "sim/tolva/tolva_mailbox.h"

#include "sim/core/device_store.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_hardware_sriov.h"

namespace sim {

namespace {

constexpr std::string_view VfMessagesCounter = "tolva.mailbox.vf_messages";
constexpr std::string_view PfMessagesCounter = "tolva.mailbox.pf_messages";
constexpr std::string_view ResetsAnsweredCounter = "tolva.mailbox.resets_answered";
constexpr std::string_view VfResetsCounter = "tolva.mailbox.vf_resets";

bool InBlock(uint32_t Offset, uint32_t Base, uint32_t* Vf)
{
    if (Offset < Base || Offset >= Base + 4 * TOLVA_MAILBOX_VFS || Offset % 4 != 0) {
        return false;
    }
    *Vf = (Offset - Base) / 4;
    return true;
}

uint32_t PfControl(uint32_t Vf) { return TOLVA_PF_MAILBOX + 4 * Vf; }
uint32_t VfControl(uint32_t Vf) { return TOLVA_VF_MAILBOX + 4 * Vf; }
uint32_t Memory(uint32_t Vf, uint32_t Word) { return TOLVA_MAILBOX_MEMORY + 64 * Vf + 4 * Word; }
uint32_t Icr(uint32_t Vf) { return TOLVA_MAILBOX_ICR + 4 * (Vf / 16); }

void RaiseOnPf(SimDeviceVisit& V, uint32_t Vf, uint32_t Shift)
{
    V.Set(Icr(Vf), V.Get(Icr(Vf)) | 1u << (Shift + Vf % 16));
}

void RaiseOnVf(SimDeviceVisit& V, uint32_t Vf, uint32_t Event) { V.Set(VfControl(Vf), V.Get(VfControl(Vf)) | Event); }

// The agent takes a reset request: acknowledged, then answered with the VF's address.
bool AnswerReset(SimDeviceVisit& V, uint32_t Vf)
{
    if ((V.Get(Memory(Vf, 0)) & 0xFF) != TOLVA_VF_MSG_RESET) {
        return false;
    }
    V.Session.Count(ResetsAnsweredCounter);
    const uint32_t low = V.Get(TOLVA_RAR_LOW(Vf + 1));
    const uint32_t high = V.Get(TOLVA_RAR_LOW(Vf + 1) + 4) & 0xFFFF;
    const uint32_t reply[TOLVA_VF_RESET_REPLY_WORDS] = {TOLVA_VF_MSG_SUCCESS | TOLVA_VF_MSG_RESET, low, high, 0};
    for (uint32_t word = 0; word < TOLVA_VF_RESET_REPLY_WORDS; word++) {
        V.Set(Memory(Vf, word), reply[word]);
    }
    RaiseOnVf(V, Vf, TOLVA_VF_PFSTS);
    return true;
}

void WriteVfControl(SimDeviceVisit& V, uint32_t Vf, uint32_t Value)
{
    uint32_t stored = V.Get(VfControl(Vf));
    const bool pfHolds = (V.Get(PfControl(Vf)) & TOLVA_PF_PFU) != 0;
    stored = (Value & TOLVA_VF_VFU) != 0 && !pfHolds ? stored | TOLVA_VF_VFU : stored & ~TOLVA_VF_VFU;
    V.Set(VfControl(Vf), stored);
    if ((Value & TOLVA_VF_REQ) != 0) {
        V.Session.Count(VfMessagesCounter);
        RaiseOnVf(V, Vf, TOLVA_VF_PFACK);
        if (!AnswerReset(V, Vf)) {
            RaiseOnPf(V, Vf, 0);
        }
    }
    if ((Value & TOLVA_VF_ACK) != 0) {
        RaiseOnPf(V, Vf, TOLVA_MAILBOX_ACK_SHIFT);
    }
}

void WritePfControl(SimDeviceVisit& V, uint32_t Vf, uint32_t Value)
{
    const bool vfHolds = (V.Get(VfControl(Vf)) & TOLVA_VF_VFU) != 0;
    V.Set(PfControl(Vf), (Value & TOLVA_PF_PFU) != 0 && !vfHolds ? TOLVA_PF_PFU : 0);
    if ((Value & TOLVA_PF_STS) != 0) {
        V.Session.Count(PfMessagesCounter);
        RaiseOnVf(V, Vf, TOLVA_VF_PFSTS);
    }
    if ((Value & TOLVA_PF_ACK) != 0) {
        RaiseOnVf(V, Vf, TOLVA_VF_PFACK);
    }
}

}  // namespace

bool TolvaMailboxRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    uint32_t vf = 0;
    if (InBlock(Offset, TOLVA_VF_MAILBOX, &vf)) {
        const uint32_t stored = V.Get(Offset);
        const bool pfHolds = (V.Get(PfControl(vf)) & TOLVA_PF_PFU) != 0;
        *Value = (stored & (TOLVA_VF_VFU | TOLVA_VF_EVENTS)) | (pfHolds ? TOLVA_VF_PFU : 0);
        V.Set(Offset, stored & ~TOLVA_VF_READ_TO_CLEAR);
        return true;
    }
    if (InBlock(Offset, TOLVA_PF_MAILBOX, &vf)) {
        const bool vfHolds = (V.Get(VfControl(vf)) & TOLVA_VF_VFU) != 0;
        *Value = (V.Get(Offset) & TOLVA_PF_PFU) | (vfHolds ? TOLVA_PF_VFU : 0);
        return true;
    }
    return false;
}

bool TolvaMailboxWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    uint32_t vf = 0;
    if (InBlock(Offset, TOLVA_VF_MAILBOX, &vf)) {
        WriteVfControl(V, vf, Value);
        return true;
    }
    if (InBlock(Offset, TOLVA_PF_MAILBOX, &vf)) {
        WritePfControl(V, vf, Value);
        return true;
    }
    if (InBlock(Offset, TOLVA_VF_CONTROL, &vf)) {
        // A function-level reset of the VF: its buffer is free again and it sees the reset.
        V.Set(Offset, Value & ~TOLVA_VF_CONTROL_RESET);
        if ((Value & TOLVA_VF_CONTROL_RESET) != 0) {
            V.Session.Count(VfResetsCounter);
            V.Set(VfControl(vf), (V.Get(VfControl(vf)) & ~TOLVA_VF_VFU) | TOLVA_VF_RSTD);
        }
        return true;
    }
    const bool icr = Offset >= TOLVA_MAILBOX_ICR && Offset < TOLVA_MAILBOX_ICR + 4 * TOLVA_MAILBOX_ICR_COUNT;
    const bool resetCause = Offset == TOLVA_VF_RESET_CAUSE || Offset == TOLVA_VF_RESET_CAUSE + 4;
    if (icr || resetCause) {
        V.Set(Offset, V.Get(Offset) & ~Value);
        return true;
    }
    return false;
}

}  // namespace sim

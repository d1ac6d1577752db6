// The `tolva` layer's PF/VF mailbox: a 16-word memory and a control register on each side
// for every VF, and the PF's interrupt-cause bits. The legacy protocol gives the buffer
// back with the plain control write that ends a read or write; the acknowledged one
// releases it itself and waits for the other side's acknowledgement.
#include "adapters/module3/tolva_mbx.h"

#include "adapters/module3/tolva_osdep.h"

namespace {

// Moves messages between the PF and its VFs through a table of function pointers, one set per
// mailbox, filled by the init functions at the end with the PF's or VF's routines, legacy or
// acknowledged. The public calls check the set and the size, then hand over to it. A send takes
// the ownership bit, drops old events, copies the words and only then signals the other side.
// Size, timeout, delay and counters in hw->mbx are shared by all mailboxes, and an init function
// has to set them first: with a zero timeout, sending and polling answer TOLVA_ERR_CONFIG.
constexpr uint32_t MBX_ICR_ACK_SHIFT = 16;

// The modulo keeps the table index in range for any id, but callers still pass the unwrapped id on
// to the set's functions.
tolva_mbx_operations& Set(tolva_hw* hw, uint16_t MbxId) { return hw->mbx.ops[MbxId % TOLVA_MAX_MAILBOXES]; }

// ---- poll loops ----

// At most `timeout` checks with a wait between two of them, none after the last.
int32_t Poll(tolva_hw* hw, uint16_t MbxId, int32_t (*Check)(tolva_hw*, uint16_t), const char* Function,
             const char* What)
{
    tolva_trace(Function);
    // The check comes from the mailbox's set, so an unfilled set ends here instead of calling
    // through null.
    if (hw->mbx.timeout == 0 || Check == nullptr) {
        return TOLVA_ERR_CONFIG;
    }
    for (uint32_t attempt = 1; attempt <= hw->mbx.timeout; attempt++) {
        // Any answer other than success counts as "not yet"; the check's own error code is not
        // passed on.
        if (Check(hw, MbxId) == TOLVA_SUCCESS) {
            return TOLVA_SUCCESS;
        }
        // With a timeout of 3 there are three checks and two waits.
        if (attempt < hw->mbx.timeout) {
            tolva_usec_delay(hw->mbx.usec_delay);
        }
    }
    TOLVA_DEBUG("%s: Polling for VF%u mailbox %s timedout\n", Function, MbxId, What);
    return TOLVA_ERR_TIMEOUT;
}

int32_t tolva_poll_for_msg(tolva_hw* hw, uint16_t MbxId)
{
    return Poll(hw, MbxId, Set(hw, MbxId).check_for_msg, __func__, "message");
}

int32_t tolva_poll_for_ack(tolva_hw* hw, uint16_t MbxId)
{
    return Poll(hw, MbxId, Set(hw, MbxId).check_for_ack, __func__, "ack");
}

// ---- VF side ----

// The control register's read-to-clear bits are kept until a clear consumes them.
uint32_t tolva_read_mailbox_vf(tolva_hw* hw)
{
    // Reading the register clears some of its bits in hardware, so this must be the only place
    // that reads it. A poll for an acknowledgement may also pick up PFSTS, for example; keeping it
    // in vf_mailbox lets a later message check still find it.
    const uint32_t value = tolva_read_reg(hw, TOLVA_VFMAILBOX) | hw->mbx.vf_mailbox;
    hw->mbx.vf_mailbox |= value & TOLVA_VFMAILBOX_R2C_BITS;
    return value;
}

int32_t tolva_check_for_bit_vf(tolva_hw* hw, uint32_t Mask)
{
    return (tolva_read_mailbox_vf(hw) & Mask) != 0 ? TOLVA_SUCCESS : TOLVA_ERR_MBX;
}

// A bit seen (in the register or kept) is counted once and forgotten.
void ClearVfBits(tolva_hw* hw, uint32_t Mask, uint32_t& Counter)
{
    // The mask may hold several bits, yet one call adds at most one: RSTI and RSTD seen together
    // count as a single reset.
    if ((tolva_read_mailbox_vf(hw) & Mask) != 0) {
        Counter++;
        hw->mbx.vf_mailbox &= ~Mask;
    }
}
void tolva_clear_msg_vf(tolva_hw* hw) { ClearVfBits(hw, TOLVA_VFMAILBOX_PFSTS, hw->mbx.stats.reqs); }
void tolva_clear_ack_vf(tolva_hw* hw) { ClearVfBits(hw, TOLVA_VFMAILBOX_PFACK, hw->mbx.stats.acks); }
void tolva_clear_rst_vf(tolva_hw* hw)
{
    ClearVfBits(hw, TOLVA_VFMAILBOX_RSTI | TOLVA_VFMAILBOX_RSTD, hw->mbx.stats.rsts);
}

int32_t tolva_check_for_msg_vf(tolva_hw* hw, uint16_t)
{
    TOLVA_TRACE();
    // Leaves the bit kept, unlike the acknowledgement and reset checks below, so a message can be
    // checked for repeatedly until something clears it.
    return tolva_check_for_bit_vf(hw, TOLVA_VFMAILBOX_PFSTS);
}

int32_t tolva_check_for_ack_vf(tolva_hw* hw, uint16_t)
{
    TOLVA_TRACE();
    if (tolva_check_for_bit_vf(hw, TOLVA_VFMAILBOX_PFACK) != TOLVA_SUCCESS) {
        return TOLVA_ERR_MBX;
    }
    // Consumed at once, so one acknowledgement cannot answer two checks.
    tolva_clear_ack_vf(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_check_for_rst_vf(tolva_hw* hw, uint16_t)
{
    TOLVA_TRACE();
    if (tolva_check_for_bit_vf(hw, TOLVA_VFMAILBOX_RSTI | TOLVA_VFMAILBOX_RSTD) != TOLVA_SUCCESS) {
        return TOLVA_ERR_MBX;
    }
    tolva_clear_rst_vf(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_obtain_mbx_lock_vf(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->mbx.timeout == 0) {
        return TOLVA_ERR_CONFIG;
    }
    for (uint32_t attempt = 0; attempt < hw->mbx.timeout; attempt++) {
        tolva_write_reg(hw, TOLVA_VFMAILBOX, tolva_read_mailbox_vf(hw) | TOLVA_VFMAILBOX_VFU);
        // Writing the bit is only a request; ownership is ours when it reads back as set.
        if ((tolva_read_mailbox_vf(hw) & TOLVA_VFMAILBOX_VFU) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(hw->mbx.usec_delay);
    }
    TOLVA_DEBUG("%s: Failed to obtain mailbox lock\n", __func__);
    return TOLVA_ERR_TIMEOUT;
}

void tolva_release_mbx_lock_vf(tolva_hw* hw, uint16_t)
{
    TOLVA_TRACE();
    // The other bits are written back as read; only the ownership bit is dropped.
    tolva_write_reg(hw, TOLVA_VFMAILBOX, tolva_read_mailbox_vf(hw) & ~TOLVA_VFMAILBOX_VFU);
}

void WriteWords(tolva_hw* hw, uint32_t Base, const uint32_t* Message, uint16_t Size)
{
    for (uint16_t i = 0; i < Size; i++) {
        // Message words are 32 bits wide, so word 3 lies at byte offset 12.
        tolva_write_reg(hw, Base + 4u * i, Message[i]);
    }
}
void ReadWords(tolva_hw* hw, uint32_t Base, uint32_t* Message, uint16_t Size)
{
    for (uint16_t i = 0; i < Size; i++) {
        Message[i] = tolva_read_reg(hw, Base + 4u * i);
    }
}

int32_t tolva_write_mbx_vf_legacy(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId)
{
    TOLVA_TRACE();
    const int32_t status = tolva_obtain_mbx_lock_vf(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Events that came before this message are flushed first.
    tolva_check_for_msg_vf(hw, MbxId);
    // The message check does not consume its bit, so this call is what drops it. The
    // acknowledgement check does clear its own; the clear after it counts again only if another
    // acknowledgement has arrived.
    tolva_clear_msg_vf(hw);
    tolva_check_for_ack_vf(hw, MbxId);
    tolva_clear_ack_vf(hw);
    WriteWords(hw, TOLVA_VFMBMEM, Message, Size);
    hw->mbx.stats.msgs_tx++;
    // The plain write drops the ownership bit with it: the legacy release.
    tolva_write_reg(hw, TOLVA_VFMAILBOX, TOLVA_VFMAILBOX_REQ);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_mbx_vf_legacy(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t)
{
    TOLVA_TRACE();
    const int32_t status = tolva_obtain_mbx_lock_vf(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Copies without checking that a message is there, so the caller has to check or poll first.
    ReadWords(hw, TOLVA_VFMBMEM, Message, Size);
    tolva_write_reg(hw, TOLVA_VFMAILBOX, TOLVA_VFMAILBOX_ACK);
    hw->mbx.stats.msgs_rx++;
    return TOLVA_SUCCESS;
}

int32_t tolva_write_mbx_vf(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId)
{
    TOLVA_TRACE();
    const int32_t status = tolva_obtain_mbx_lock_vf(hw);
    if (status == TOLVA_SUCCESS) {
        tolva_clear_msg_vf(hw);
        // An acknowledgement left from an earlier message would otherwise end the poll below at
        // once, before the PF has read this one.
        tolva_clear_ack_vf(hw);
        WriteWords(hw, TOLVA_VFMBMEM, Message, Size);
        hw->mbx.stats.msgs_tx++;
        // Signalled only after all words are in place. The other bits are kept, including
        // ownership, so the buffer stays ours until the release below.
        tolva_write_reg(hw, TOLVA_VFMAILBOX, tolva_read_mailbox_vf(hw) | TOLVA_VFMAILBOX_REQ);
        tolva_poll_for_ack(hw, MbxId);  // a missing acknowledgement shows only as its message
    }
    if (Set(hw, MbxId).release != nullptr) {
        Set(hw, MbxId).release(hw, MbxId);
    }
    return status;
}

int32_t tolva_read_mbx_vf(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId)
{
    TOLVA_TRACE();
    // No lock is taken: under the acknowledged protocol the sender owns the buffer until it sees
    // the acknowledgement.
    if (tolva_check_for_msg_vf(hw, MbxId) != TOLVA_SUCCESS) {
        return TOLVA_ERR_MBX_NOMSG;
    }
    // Cleared before the acknowledgement goes out; once that is sent the PF may post again, and a
    // later clear could wipe out the new message's bit.
    tolva_clear_msg_vf(hw);
    ReadWords(hw, TOLVA_VFMBMEM, Message, Size);
    // The acknowledgement lets the sender reuse the buffer, so it must follow the copy.
    tolva_write_reg(hw, TOLVA_VFMAILBOX, tolva_read_mailbox_vf(hw) | TOLVA_VFMAILBOX_ACK);
    hw->mbx.stats.msgs_rx++;
    return TOLVA_SUCCESS;
}

// ---- PF side ----

uint32_t IcrIndex(uint16_t Vf) { return Vf / 16u; }
// Each cause register serves 16 VFs, with messages in the low half and acknowledgements in the
// high half. VF 35 uses register 2: bit 3 for a message, bit 19 for an acknowledgement.
uint32_t IcrBit(uint16_t Vf) { return Vf % 16u; }

int32_t tolva_check_for_bit_pf(tolva_hw* hw, uint32_t Mask, uint32_t Index)
{
    return (tolva_read_reg(hw, TOLVA_PFMBICR(Index)) & Mask) != 0 ? TOLVA_SUCCESS : TOLVA_ERR_MBX;
}

// The cause bit is cleared by writing it, whether it was set or not.
void ClearPfBit(tolva_hw* hw, uint16_t Vf, uint32_t Bit, uint32_t& Counter)
{
    // The counter moves only if the bit was set, so a second clear in a row does not count the
    // same event twice.
    if (tolva_check_for_bit_pf(hw, 1u << Bit, IcrIndex(Vf)) == TOLVA_SUCCESS) {
        Counter++;
    }
    tolva_write_reg(hw, TOLVA_PFMBICR(IcrIndex(Vf)), 1u << Bit);
}
void tolva_clear_msg_pf(tolva_hw* hw, uint16_t Vf) { ClearPfBit(hw, Vf, IcrBit(Vf), hw->mbx.stats.reqs); }
void tolva_clear_ack_pf(tolva_hw* hw, uint16_t Vf)
{
    ClearPfBit(hw, Vf, MBX_ICR_ACK_SHIFT + IcrBit(Vf), hw->mbx.stats.acks);
}

int32_t tolva_check_for_msg_pf(tolva_hw* hw, uint16_t Vf)
{
    TOLVA_TRACE();
    // Only looks: the cause bit stays set, so a successful poll can be followed by a read that
    // checks again.
    return tolva_check_for_bit_pf(hw, 1u << IcrBit(Vf), IcrIndex(Vf));
}

int32_t tolva_check_for_ack_pf(tolva_hw* hw, uint16_t Vf)
{
    TOLVA_TRACE();
    if (tolva_check_for_bit_pf(hw, 1u << (MBX_ICR_ACK_SHIFT + IcrBit(Vf)), IcrIndex(Vf)) != TOLVA_SUCCESS) {
        return TOLVA_ERR_MBX;
    }
    tolva_clear_ack_pf(hw, Vf);
    return TOLVA_SUCCESS;
}

// pavil reports function-level resets in its own status registers; the later
// generations in the cause registers. Either is cleared through the cause register.
int32_t tolva_check_for_rst_pf(tolva_hw* hw, uint16_t Vf)
{
    TOLVA_TRACE();
    uint32_t reported = 0;
    switch (hw->mac.type) {
    case tolva_mac_pavil:
        // Each register covers 32 VFs. VF 40 has 0x20 set, so it is read from 0x001C0, where its
        // bit is 40 % 32 = 8.
        reported = tolva_read_reg(hw, (Vf & 0x20) != 0 ? 0x001C0 : 0x00600);
        break;
    case tolva_mac_Pemra:
    case tolva_mac_Penko:
    case tolva_mac_PenkoEM_x:
    case tolva_mac_PenkoEM_a:
    case tolva_mac_Pesvo:
        reported = tolva_read_reg(hw, TOLVA_PFVFLRE(Vf / 32u));
        break;
    default:
        // A MAC type outside the list gets the same answer as "no reset reported".
        return TOLVA_ERR_MBX;
    }
    const uint32_t bit = 1u << (Vf % 32u);
    if ((reported & bit) == 0) {
        return TOLVA_ERR_MBX;
    }
    // Only this VF's bit is written, so the next check reports only a new reset and other VFs'
    // reports stay pending.
    tolva_write_reg(hw, TOLVA_PFVFLREC(Vf / 32u), bit);
    hw->mbx.stats.rsts++;
    return TOLVA_SUCCESS;
}

int32_t tolva_obtain_mbx_lock_pf(tolva_hw* hw, uint16_t Vf)
{
    TOLVA_TRACE();
    if (hw->mbx.timeout == 0) {
        return TOLVA_ERR_CONFIG;
    }
    for (uint32_t attempt = 0; attempt < hw->mbx.timeout; attempt++) {
        tolva_write_reg(hw, TOLVA_PFMAILBOX(Vf), tolva_read_reg(hw, TOLVA_PFMAILBOX(Vf)) | TOLVA_PFMAILBOX_PFU);
        // As on the VF side, the bit read back decides who owns the buffer, not the write.
        if ((tolva_read_reg(hw, TOLVA_PFMAILBOX(Vf)) & TOLVA_PFMAILBOX_PFU) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(hw->mbx.usec_delay);
    }
    TOLVA_DEBUG("%s: Failed to obtain mailbox lock\n", __func__);
    return TOLVA_ERR_TIMEOUT;
}

void tolva_release_mbx_lock_pf(tolva_hw* hw, uint16_t Vf)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, TOLVA_PFMAILBOX(Vf), tolva_read_reg(hw, TOLVA_PFMAILBOX(Vf)) & ~TOLVA_PFMAILBOX_PFU);
}

int32_t tolva_write_mbx_pf_legacy(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t Vf)
{
    TOLVA_TRACE();
    const int32_t status = tolva_obtain_mbx_lock_pf(hw, Vf);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_check_for_msg_pf(hw, Vf);
    // Drops the message cause, which the check above leaves set, so what was pending before this
    // send is not taken for a reply to it.
    tolva_clear_msg_pf(hw, Vf);
    tolva_check_for_ack_pf(hw, Vf);
    tolva_clear_ack_pf(hw, Vf);
    WriteWords(hw, TOLVA_PFMBMEM(Vf), Message, Size);
    // Written last, because it announces the message and at the same time gives up the buffer.
    tolva_write_reg(hw, TOLVA_PFMAILBOX(Vf), TOLVA_PFMAILBOX_STS);
    hw->mbx.stats.msgs_tx++;
    return TOLVA_SUCCESS;
}

int32_t tolva_read_mbx_pf_legacy(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t Vf)
{
    TOLVA_TRACE();
    const int32_t status = tolva_obtain_mbx_lock_pf(hw, Vf);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Does not look for a pending message; that is up to the caller.
    ReadWords(hw, TOLVA_PFMBMEM(Vf), Message, Size);
    tolva_write_reg(hw, TOLVA_PFMAILBOX(Vf), TOLVA_PFMAILBOX_ACK);
    hw->mbx.stats.msgs_rx++;
    return TOLVA_SUCCESS;
}

int32_t tolva_write_mbx_pf(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t Vf)
{
    TOLVA_TRACE();
    const int32_t status = tolva_obtain_mbx_lock_pf(hw, Vf);
    if (status == TOLVA_SUCCESS) {
        tolva_clear_msg_pf(hw, Vf);
        // Has to come before the signal: a stale cause bit would satisfy the poll below without
        // the VF having read anything.
        tolva_clear_ack_pf(hw, Vf);
        WriteWords(hw, TOLVA_PFMBMEM(Vf), Message, Size);
        tolva_write_reg(hw, TOLVA_PFMAILBOX(Vf), tolva_read_reg(hw, TOLVA_PFMAILBOX(Vf)) | TOLVA_PFMAILBOX_STS);
        // The result is not used, so success means the message was posted, not that the VF
        // acknowledged it.
        tolva_poll_for_ack(hw, Vf);
        hw->mbx.stats.msgs_tx++;
    }
    if (Set(hw, Vf).release != nullptr) {
        Set(hw, Vf).release(hw, Vf);
    }
    return status;
}

int32_t tolva_read_mbx_pf(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t Vf)
{
    TOLVA_TRACE();
    if (tolva_check_for_msg_pf(hw, Vf) != TOLVA_SUCCESS) {
        return TOLVA_ERR_MBX_NOMSG;
    }
    // Same order as on the VF side: clear, copy, then acknowledge, so that the next message's
    // cause bit is not lost and its words do not overwrite these.
    tolva_clear_msg_pf(hw, Vf);
    ReadWords(hw, TOLVA_PFMBMEM(Vf), Message, Size);
    tolva_write_reg(hw, TOLVA_PFMAILBOX(Vf), tolva_read_reg(hw, TOLVA_PFMAILBOX(Vf)) | TOLVA_PFMAILBOX_ACK);
    hw->mbx.stats.msgs_rx++;
    return TOLVA_SUCCESS;
}

int32_t tolva_clear_mbx_pf(tolva_hw* hw, uint16_t Vf)
{
    // Needed although the table lookup wraps ids, because the unwrapped id arrives here and
    // selects the register block.
    if (Vf >= TOLVA_MAX_MAILBOXES) {
        return TOLVA_ERR_PARAM;
    }
    for (uint16_t i = 0; i < hw->mbx.size; i++) {
        tolva_write_reg(hw, TOLVA_PFMBMEM(Vf) + 4u * i, 0);
    }
    return TOLVA_SUCCESS;
}

// Legacy transfers have already given the buffer back, but tolva_write_mbx refuses a set whose
// release slot is null, so the slot needs a function that does nothing.
void tolva_release_mbx_lock_dummy(tolva_hw*, uint16_t) { TOLVA_TRACE(); }

// ---- parameters ----

void CommonParameters(tolva_hw* hw)
{
    hw->mbx.size = TOLVA_VFMAILBOX_SIZE;
    // The counters are shared, so each call restarts them for all mailboxes.
    hw->mbx.stats = {};
    hw->mbx.timeout = TOLVA_VF_INIT_TIMEOUT;
    hw->mbx.usec_delay = TOLVA_VF_MBX_INIT_DELAY;
}

// Lists the same MAC types as the switch in tolva_check_for_rst_pf; a type added to one needs
// adding to the other, or its resets go unreported.
bool HasPfMailbox(const tolva_hw* hw)
{
    switch (hw->mac.type) {
    case tolva_mac_pavil:
    case tolva_mac_Pemra:
    case tolva_mac_Penko:
    case tolva_mac_PenkoEM_x:
    case tolva_mac_PenkoEM_a:
    case tolva_mac_Pesvo:
        return true;
    default:
        return false;
    }
}

void FillVfSet(tolva_hw* hw, bool Acked)
{
    // A VF has a single mailbox, its own, so only the first set is filled and the VF functions use
    // the id just to find that set.
    tolva_mbx_operations& set = hw->mbx.ops[0];
    set.release = Acked ? tolva_release_mbx_lock_vf : tolva_release_mbx_lock_dummy;
    set.read = Acked ? tolva_read_mbx_vf : tolva_read_mbx_vf_legacy;
    set.write = Acked ? tolva_write_mbx_vf : tolva_write_mbx_vf_legacy;
    set.check_for_msg = tolva_check_for_msg_vf;
    set.check_for_ack = tolva_check_for_ack_vf;
    set.check_for_rst = tolva_check_for_rst_vf;
    // The VF side has no clear operation, so tolva_clear_mbx answers TOLVA_ERR_CONFIG there.
    set.clear = nullptr;
    CommonParameters(hw);
}

void FillPfSet(tolva_hw* hw, uint16_t Vf, bool Acked)
{
    // Fills only the function slots; size, timeout and delay must come from CommonParameters,
    // which the callers run or rely on.
    tolva_mbx_operations& set = Set(hw, Vf);
    set.release = Acked ? tolva_release_mbx_lock_pf : tolva_release_mbx_lock_dummy;
    set.read = Acked ? tolva_read_mbx_pf : tolva_read_mbx_pf_legacy;
    set.write = Acked ? tolva_write_mbx_pf : tolva_write_mbx_pf_legacy;
    set.check_for_msg = tolva_check_for_msg_pf;
    set.check_for_ack = tolva_check_for_ack_pf;
    set.check_for_rst = tolva_check_for_rst_pf;
    set.clear = tolva_clear_mbx_pf;
}

// A set's check or clear slot, or the empty slot's answer.
template <auto Slot>
int32_t CallSet(tolva_hw* hw, uint16_t MbxId)
{
    // Slot is a pointer to a member fixed at compile time, so one body serves the message,
    // acknowledgement, reset and clear calls.
    auto operation = Set(hw, MbxId).*Slot;
    return operation != nullptr ? operation(hw, MbxId) : TOLVA_ERR_CONFIG;
}

// A size above the mailbox's is cut on reads.
uint16_t CutSize(tolva_hw* hw, uint16_t Size, const char* Function)
{
    // With a 16-word mailbox, a request for 20 reads 16 and can still succeed; the last four words
    // of the caller's buffer are left untouched.
    if (Size > hw->mbx.size) {
        TOLVA_DEBUG("%s: Invalid mailbox message size %u, changing to %u\n", Function, Size, hw->mbx.size);
        return hw->mbx.size;
    }
    return Size;
}

}  // namespace

int32_t tolva_read_mbx(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId)
{
    TOLVA_TRACE();
    Size = CutSize(hw, Size, __func__);
    tolva_mbx_operations& set = Set(hw, MbxId);
    return set.read != nullptr ? set.read(hw, Message, Size, MbxId) : TOLVA_ERR_CONFIG;
}

int32_t tolva_write_mbx(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId)
{
    TOLVA_TRACE();
    tolva_mbx_operations& set = Set(hw, MbxId);
    // Checked up front for both protocols, so the write functions can use the acknowledgement and
    // release slots without failing halfway through a send.
    if (set.write == nullptr || set.check_for_ack == nullptr || set.release == nullptr || hw->mbx.timeout == 0) {
        return TOLVA_ERR_CONFIG;
    }
    // Refused rather than cut as on reads, since the receiver could not tell that the end of the
    // message was missing.
    if (Size > hw->mbx.size) {
        TOLVA_DEBUG("%s: Invalid mailbox message size %u\n", __func__, Size);
        return TOLVA_ERR_PARAM;
    }
    return set.write(hw, Message, Size, MbxId);
}

int32_t tolva_check_for_msg(tolva_hw* hw, uint16_t MbxId)
{
    TOLVA_TRACE();
    return CallSet<&tolva_mbx_operations::check_for_msg>(hw, MbxId);
}

int32_t tolva_check_for_ack(tolva_hw* hw, uint16_t MbxId)
{
    TOLVA_TRACE();
    return CallSet<&tolva_mbx_operations::check_for_ack>(hw, MbxId);
}

int32_t tolva_check_for_rst(tolva_hw* hw, uint16_t MbxId)
{
    TOLVA_TRACE();
    return CallSet<&tolva_mbx_operations::check_for_rst>(hw, MbxId);
}

int32_t tolva_clear_mbx(tolva_hw* hw, uint16_t MbxId)
{
    TOLVA_TRACE();
    return CallSet<&tolva_mbx_operations::clear>(hw, MbxId);
}

int32_t tolva_poll_mbx(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId)
{
    TOLVA_TRACE();
    tolva_mbx_operations& set = Set(hw, MbxId);
    if (set.read == nullptr || set.check_for_msg == nullptr || hw->mbx.timeout == 0) {
        return TOLVA_ERR_CONFIG;
    }
    Size = CutSize(hw, Size, __func__);
    const int32_t status = tolva_poll_for_msg(hw, MbxId);
    // A failed poll is returned as it is, and Message is then left unwritten. The read slot may
    // check for the message again, which works because the message check does not consume the bit.
    return status != TOLVA_SUCCESS ? status : set.read(hw, Message, Size, MbxId);
}

void tolva_init_mbx_params_vf(tolva_hw* hw) { FillVfSet(hw, false); }
void tolva_init_mbx_params_vf_acked(tolva_hw* hw) { FillVfSet(hw, true); }

// Neither checks the MAC type nor sets the shared parameters; tolva_init_mbx_params_pf does both
// before calling it.
void tolva_init_mbx_params_pf_id(tolva_hw* hw, uint16_t VfNumber) { FillPfSet(hw, VfNumber, false); }

// Moves a single VF to the acknowledged protocol while the others keep theirs, though the shared
// counters restart for all. On a MAC type without a PF mailbox nothing changes.
void tolva_init_mbx_params_pf_id_acked(tolva_hw* hw, uint16_t VfNumber)
{
    if (!HasPfMailbox(hw)) {
        return;
    }
    FillPfSet(hw, VfNumber, true);
    CommonParameters(hw);
}

void tolva_install_mbx_params_pf(tolva_hw* hw)
{
    for (tolva_mbx_operations& set : hw->mbx.ops) {
        // Only stores the initializer; the other slots stay as they are until it is called.
        set.init_params = tolva_init_mbx_params_pf;
    }
}

void tolva_init_mbx_params_pf(tolva_hw* hw)
{
    if (!HasPfMailbox(hw)) {
        return;
    }
    CommonParameters(hw);
    for (uint16_t vf = 0; vf < TOLVA_MAX_MAILBOXES; vf++) {
        // Each mailbox starts with the legacy protocol; tolva_init_mbx_params_pf_id_acked switches
        // one VF over afterwards, and running this again switches it back.
        tolva_init_mbx_params_pf_id(hw, vf);
    }
}

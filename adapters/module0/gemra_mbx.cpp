// The PF/VF mailbox: the API over the mailbox slots, the posted transfers that poll for
// the other side's message or acknowledgement, and the two register protocols. A side owns
// the 16-word buffer for one transfer (PFU / VFU) and gives it back with the STS/REQ or
// ACK write that ends the transfer. The VF's control register clears some events when it
// is read, so the VF keeps what it saw in v2p_mailbox until that event is asked for.
#include "adapters/module0/gemra_mbx.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t LOCK_TRIES = 11;
constexpr uint32_t LOCK_WAIT_US = 1000;
constexpr uint32_t VF_USEC_DELAY = 500;

// A posted wait: the check up to timeout times, usec_delay apart. Running out leaves the
// timeout 0, so later posted operations fail at once until it is set again.
int32_t Poll(gemra_hw* hw, int32_t (*check)(gemra_hw*, uint16_t), uint16_t mbx_id)
{
    gemra_mbx_info& mbx = hw->mbx;
    if (mbx.timeout == 0) {
        return GEMRA_ERR_MBX;
    }
    if (check == nullptr) {
        return GEMRA_SUCCESS;
    }
    for (uint32_t left = mbx.timeout; left > 0; left--) {
        if (check(hw, mbx_id) == GEMRA_SUCCESS) {
            return GEMRA_SUCCESS;
        }
        if (left > 1) {
            usec_delay(mbx.usec_delay);
        }
    }
    mbx.timeout = 0;
    return GEMRA_ERR_MBX;
}

// A VF number past the PF's mailboxes would shift past the cause bits and reach other
// registers (VF 16's memory is VF 0's control): it is refused before any access.
bool HasMailbox(uint16_t vf_number) { return vf_number < GEMRA_PF_MAILBOXES; }

// Bit Bit of Register set: written back to clear it, counted; else -15.
int32_t CheckAndClear(gemra_hw* hw, uint32_t Register, uint32_t Bit, uint32_t& Counter)
{
    if ((GEMRA_READ_REG(hw, Register) & Bit) == 0) {
        return GEMRA_ERR_MBX;
    }
    GEMRA_WRITE_REG(hw, Register, Bit);
    Counter++;
    return GEMRA_SUCCESS;
}

// Up to 11 tries of writing the ownership bit and reading it back, 1 ms apart.
template <typename TRY>
int32_t ObtainLock(TRY TryOnce)
{
    for (uint32_t attempt = 0; attempt < LOCK_TRIES; attempt++) {
        if (TryOnce()) {
            return GEMRA_SUCCESS;
        }
        usec_delay(LOCK_WAIT_US);
    }
    return GEMRA_ERR_MBX;
}

void ResetStatistics(gemra_mbx_info& mbx, uint32_t usec_delay_value)
{
    mbx.stats = gemra_mbx_stats{};
    mbx.timeout = 0;
    mbx.usec_delay = usec_delay_value;
    mbx.size = GEMRA_VFMAILBOX_SIZE;
    mbx.ops.read_posted = gemra_read_posted_mbx;
    mbx.ops.write_posted = gemra_write_posted_mbx;
}

}  // namespace

// ---- the API ----

int32_t gemra_read_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id)
{
    GEMRA_TRACE();
    if (size > hw->mbx.size) {
        size = hw->mbx.size;
    }
    return hw->mbx.ops.read != nullptr ? hw->mbx.ops.read(hw, msg, size, mbx_id) : GEMRA_ERR_MBX;
}

int32_t gemra_write_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id)
{
    GEMRA_TRACE();
    if (size > hw->mbx.size) {
        return GEMRA_ERR_MBX;
    }
    return hw->mbx.ops.write != nullptr ? hw->mbx.ops.write(hw, msg, size, mbx_id) : GEMRA_SUCCESS;
}

int32_t gemra_check_for_msg(gemra_hw* hw, uint16_t mbx_id)
{
    GEMRA_TRACE();
    return hw->mbx.ops.check_for_msg != nullptr ? hw->mbx.ops.check_for_msg(hw, mbx_id) : GEMRA_ERR_MBX;
}

int32_t gemra_check_for_ack(gemra_hw* hw, uint16_t mbx_id)
{
    GEMRA_TRACE();
    return hw->mbx.ops.check_for_ack != nullptr ? hw->mbx.ops.check_for_ack(hw, mbx_id) : GEMRA_ERR_MBX;
}

int32_t gemra_check_for_rst(gemra_hw* hw, uint16_t mbx_id)
{
    GEMRA_TRACE();
    return hw->mbx.ops.check_for_rst != nullptr ? hw->mbx.ops.check_for_rst(hw, mbx_id) : GEMRA_ERR_MBX;
}

int32_t gemra_poll_for_msg(gemra_hw* hw, uint16_t mbx_id)
{
    GEMRA_TRACE();
    return Poll(hw, hw->mbx.ops.check_for_msg, mbx_id);
}

int32_t gemra_poll_for_ack(gemra_hw* hw, uint16_t mbx_id)
{
    GEMRA_TRACE();
    return Poll(hw, hw->mbx.ops.check_for_ack, mbx_id);
}

int32_t gemra_read_posted_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id)
{
    GEMRA_TRACE();
    if (hw->mbx.ops.read == nullptr) {
        return GEMRA_ERR_MBX;
    }
    const int32_t status = gemra_poll_for_msg(hw, mbx_id);
    return status == GEMRA_SUCCESS ? hw->mbx.ops.read(hw, msg, size, mbx_id) : status;
}

int32_t gemra_write_posted_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id)
{
    GEMRA_TRACE();
    if (hw->mbx.ops.write == nullptr || hw->mbx.timeout == 0) {
        return GEMRA_ERR_MBX;
    }
    const int32_t status = hw->mbx.ops.write(hw, msg, size, mbx_id);
    return status == GEMRA_SUCCESS ? gemra_poll_for_ack(hw, mbx_id) : status;
}

// ---- the physical function's side ----

int32_t gemra_check_for_msg_pf(gemra_hw* hw, uint16_t vf_number)
{
    GEMRA_TRACE();
    if (!HasMailbox(vf_number)) {
        return GEMRA_ERR_MBX;
    }
    return CheckAndClear(hw, GEMRA_MBVFICR, 1u << vf_number, hw->mbx.stats.reqs);
}

int32_t gemra_check_for_ack_pf(gemra_hw* hw, uint16_t vf_number)
{
    GEMRA_TRACE();
    if (!HasMailbox(vf_number)) {
        return GEMRA_ERR_MBX;
    }
    return CheckAndClear(hw, GEMRA_MBVFICR, 1u << (GEMRA_MBVFICR_VFACK_SHIFT + vf_number), hw->mbx.stats.acks);
}

int32_t gemra_check_for_rst_pf(gemra_hw* hw, uint16_t vf_number)
{
    GEMRA_TRACE();
    if (!HasMailbox(vf_number)) {
        return GEMRA_ERR_MBX;
    }
    return CheckAndClear(hw, GEMRA_VFLRE, 1u << vf_number, hw->mbx.stats.rsts);
}

int32_t gemra_obtain_mbx_lock_pf(gemra_hw* hw, uint16_t vf_number)
{
    GEMRA_TRACE();
    if (!HasMailbox(vf_number)) {
        return GEMRA_ERR_MBX;
    }
    return ObtainLock([&] {
        GEMRA_WRITE_REG(hw, GEMRA_PFMAILBOX(vf_number), GEMRA_PFMAILBOX_PFU);
        return (GEMRA_READ_REG(hw, GEMRA_PFMAILBOX(vf_number)) & GEMRA_PFMAILBOX_PFU) != 0;
    });
}

int32_t gemra_write_mbx_pf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf_number)
{
    GEMRA_TRACE();
    const int32_t status = gemra_obtain_mbx_lock_pf(hw, vf_number);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // A stale request or acknowledgement of the VF goes before the new message.
    gemra_check_for_msg_pf(hw, vf_number);
    gemra_check_for_ack_pf(hw, vf_number);
    for (uint16_t word = 0; word < size; word++) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VMBMEM(vf_number), word, msg[word]);
    }
    GEMRA_WRITE_REG(hw, GEMRA_PFMAILBOX(vf_number), GEMRA_PFMAILBOX_STS);
    hw->mbx.stats.msgs_tx++;
    return GEMRA_SUCCESS;
}

int32_t gemra_read_mbx_pf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf_number)
{
    GEMRA_TRACE();
    const int32_t status = gemra_obtain_mbx_lock_pf(hw, vf_number);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    for (uint16_t word = 0; word < size; word++) {
        msg[word] = GEMRA_READ_REG_ARRAY(hw, GEMRA_VMBMEM(vf_number), word);
    }
    GEMRA_WRITE_REG(hw, GEMRA_PFMAILBOX(vf_number), GEMRA_PFMAILBOX_ACK);
    hw->mbx.stats.msgs_rx++;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_mbx_params_pf(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t type = hw->mac.type;
    if (type != gemra_mac_fespo && type != gemra_mac_kavro && type != gemra_mac_kavsi) {
        return GEMRA_SUCCESS;
    }
    ResetStatistics(hw->mbx, 0);
    gemra_mbx_operations& ops = hw->mbx.ops;
    ops.read = gemra_read_mbx_pf;
    ops.write = gemra_write_mbx_pf;
    ops.check_for_msg = gemra_check_for_msg_pf;
    ops.check_for_ack = gemra_check_for_ack_pf;
    ops.check_for_rst = gemra_check_for_rst_pf;
    return GEMRA_SUCCESS;
}

// ---- the virtual function's side ----

uint32_t gemra_read_v2p_mailbox(gemra_hw* hw)
{
    uint32_t& seen = hw->dev_spec.vf.v2p_mailbox;
    const uint32_t value = GEMRA_READ_REG(hw, GEMRA_VFMAILBOX) | seen;
    seen |= value & GEMRA_VFMAILBOX_R2C_BITS;
    return value;
}

int32_t gemra_check_for_bit_vf(gemra_hw* hw, uint32_t mask)
{
    const uint32_t value = gemra_read_v2p_mailbox(hw);
    hw->dev_spec.vf.v2p_mailbox &= ~mask;
    return (value & mask) != 0 ? GEMRA_SUCCESS : GEMRA_ERR_MBX;
}

int32_t gemra_check_for_msg_vf(gemra_hw* hw, uint16_t)
{
    GEMRA_TRACE();
    if (gemra_check_for_bit_vf(hw, GEMRA_VFMAILBOX_PFSTS) != GEMRA_SUCCESS) {
        return GEMRA_ERR_MBX;
    }
    hw->mbx.stats.reqs++;
    return GEMRA_SUCCESS;
}

int32_t gemra_check_for_ack_vf(gemra_hw* hw, uint16_t)
{
    GEMRA_TRACE();
    if (gemra_check_for_bit_vf(hw, GEMRA_VFMAILBOX_PFACK) != GEMRA_SUCCESS) {
        return GEMRA_ERR_MBX;
    }
    hw->mbx.stats.acks++;
    return GEMRA_SUCCESS;
}

int32_t gemra_check_for_rst_vf(gemra_hw* hw, uint16_t)
{
    GEMRA_TRACE();
    if (gemra_check_for_bit_vf(hw, GEMRA_VFMAILBOX_RSTI | GEMRA_VFMAILBOX_RSTD) != GEMRA_SUCCESS) {
        return GEMRA_ERR_MBX;
    }
    hw->mbx.stats.rsts++;
    return GEMRA_SUCCESS;
}

int32_t gemra_obtain_mbx_lock_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    return ObtainLock([&] {
        GEMRA_WRITE_REG(hw, GEMRA_VFMAILBOX, GEMRA_VFMAILBOX_VFU);
        return (gemra_read_v2p_mailbox(hw) & GEMRA_VFMAILBOX_VFU) != 0;
    });
}

int32_t gemra_write_mbx_vf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t)
{
    GEMRA_TRACE();
    const int32_t status = gemra_obtain_mbx_lock_vf(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // A stale message or acknowledgement of the PF goes before the new message.
    gemra_check_for_msg_vf(hw, 0);
    gemra_check_for_ack_vf(hw, 0);
    for (uint16_t word = 0; word < size; word++) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VFMAILBOX_MEMORY, word, msg[word]);
    }
    hw->mbx.stats.msgs_tx++;
    GEMRA_WRITE_REG(hw, GEMRA_VFMAILBOX, GEMRA_VFMAILBOX_REQ);
    return GEMRA_SUCCESS;
}

int32_t gemra_read_mbx_vf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t)
{
    GEMRA_TRACE();
    const int32_t status = gemra_obtain_mbx_lock_vf(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    for (uint16_t word = 0; word < size; word++) {
        msg[word] = GEMRA_READ_REG_ARRAY(hw, GEMRA_VFMAILBOX_MEMORY, word);
    }
    GEMRA_WRITE_REG(hw, GEMRA_VFMAILBOX, GEMRA_VFMAILBOX_ACK);
    hw->mbx.stats.msgs_rx++;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_mbx_params_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    ResetStatistics(hw->mbx, VF_USEC_DELAY);
    gemra_mbx_operations& ops = hw->mbx.ops;
    ops.read = gemra_read_mbx_vf;
    ops.write = gemra_write_mbx_vf;
    ops.check_for_msg = gemra_check_for_msg_vf;
    ops.check_for_ack = gemra_check_for_ack_vf;
    ops.check_for_rst = gemra_check_for_rst_vf;
    return GEMRA_SUCCESS;
}

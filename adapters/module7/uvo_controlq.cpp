// Control queues of the `uvo` hardware layer: ring bring-up and shutdown on the queues'
// register sets, the DMA send and receive paths, the register mailbox (Tools queue in
// CSR), the descriptor dump, and `uvo_aq_send_cmd`, the entry point of admin commands.
#include "adapters/module7/uvo_controlq.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// Masks of the register mailbox's own messages.
constexpr uint32_t CSR_ENTRY_MASK = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t CSR_MESSAGE_MASK = KEL_DEBUG_DIAG_FAILURES;

// One of these two bits in hw->debug_mask is enough for uvo_debug_cq to dump, because it tests the
// mask for a nonzero overlap.
constexpr uint64_t DUMP_DEBUG_BITS = (1ull << 25) | (1ull << 26);

// These limits count polling rounds, not time. With the 10 microsecond pause of
// uvo_sq_send_cmd_nolock they come to about 1 second, 10 seconds and 60 seconds; reading the
// descriptor and the head register in each round adds to that.
constexpr uint32_t POLL_LIMIT_DEFAULT = 100000;
constexpr uint32_t POLL_LIMIT_HAPS = 1000000;
constexpr uint32_t POLL_LIMIT_UNDEFINED = 6000000;
// The mailbox limits count pauses of 1 ms: about 100 seconds for the first wait, 33 seconds for
// the version query on device 0x1888, and up to 150 seconds more once the firmware has signalled
// SV.
constexpr uint32_t CSR_POLL_LIMIT = 100000;
constexpr uint32_t CSR_POLL_LIMIT_GET_VER_1888 = 33333;
constexpr uint32_t CSR_SECOND_POLL_LIMIT = 150000;
constexpr uint16_t DEVICE_ID_DEFAULT = 0x1888;
// Eleven rounds mean at most ten retries, since uvo_init_all_ctrlq returns the status of the last
// round without another delay.
constexpr uint32_t INIT_ROUNDS = 11;

// Register offsets of one ring: head, tail, len, base high, base low.
struct RING_REGS {
    // The register tables below are filled by position, so this order must not change. Base high
    // comes before base low: for PF_ADMIN_REGS the send ring has head 0x80300, bah 0x80100 and bal
    // 0x80000.
    uint32_t head, tail, len, bah, bal;
};
struct QUEUE_REGS {
    RING_REGS sq;
    RING_REGS rq;
};

constexpr QUEUE_REGS PF_ADMIN_REGS = {{0x80300, 0x80400, 0x80200, 0x80100, 0x80000},
                                      {0x80380, 0x80480, 0x80280, 0x80180, 0x80080}};
constexpr QUEUE_REGS TOOLS_ADMIN_REGS = {{0x80340, 0x80440, 0x80240, 0x80140, 0x80040},
                                         {0x803C0, 0x804C0, 0x802C0, 0x801C0, 0x800C0}};
constexpr QUEUE_REGS MAILBOX_REGS = {{0x22E280, 0x22E300, 0x22E200, 0x22E180, 0x22E100},
                                     {0x22E500, 0x22E580, 0x22E480, 0x22E400, 0x22E380}};
constexpr QUEUE_REGS SIDEBAND_REGS = {{0x22FD80, 0x22FE00, 0x22FD00, 0x22FC80, 0x22FC00},
                                      {0x230000, 0x230080, 0x22FF80, 0x22FF00, 0x22FE80}};
constexpr QUEUE_REGS QTD_FW_REGS = {{0x80344, 0x80444, 0x80244, 0x80144, 0x80044},
                                    {0x803C4, 0x804C4, 0x802C4, 0x801C4, 0x800C4}};
constexpr QUEUE_REGS QSK_FW_REGS = {{0x80348, 0x80448, 0x80248, 0x80148, 0x80048},
                                    {0x803C8, 0x804C8, 0x802C8, 0x801C8, 0x800C8}};
constexpr QUEUE_REGS QSK_SB_REGS = {{0x2300CC, 0x2300D0, 0x2300C8, 0x2300C4, 0x2300C0},
                                    {0x2300E0, 0x2300E4, 0x2300DC, 0x2300D8, 0x2300D4}};
constexpr QUEUE_REGS IPSEC_SB_REGS = {{0x22E644, 0x22E648, 0x22E640, 0x22E63C, 0x22E638},
                                      {0x22E658, 0x22E65C, 0x22E654, 0x22E650, 0x22E64C}};

// The position is the queue type: uvo_ctl_q_name indexes this table with the UVO_CTL_Q_ value, so
// a new type needs its name at the matching place. Values past the end get "Unrecognized CQ".
constexpr const char* QUEUE_NAMES[] = {"Unknown CQ", "AQ",       "MBXQ",     "SBQ",      "QMV_FW_Q",
                                       "QMV_SB_Q",   "QTD_FW_Q", "QSK_FW_Q", "QSK_SB_Q", "IPSEC_SB_Q"};

// Opcodes the queue path retries itself while the firmware answers busy.
constexpr uint16_t QUEUE_RETRIED_OPCODES[] = {0x0680, 0x0681, 0x0682, 0x0683, 0x0684, 0x0686, 0x0687,
                                              0x06E0, 0x0904, 0x0A05, 0x0A06, 0x0A0A};
// Three sends at most, with the delay between them only, so a command that stays busy costs two
// delays of 10 ms here before uvo_aq_send_cmd decides about its own retry.
constexpr uint32_t QUEUE_RETRY_TRIES = 3;
constexpr uint32_t QUEUE_RETRY_DELAY_MS = 10;

// An undefined platform type counts as emulation too, so commands known to EmulationStub are
// answered locally until hw->platform_type holds another value.
bool IsEmulationPlatform(const uvo_hw* hw)
{
    return hw->platform_type == UVO_PLATFORM_HAPS || hw->platform_type == UVO_PLATFORM_UNDEFINED;
}

// Only the offsets differ between queues; the masks and the enable and critical bits are the same
// for all rings. This must run before any register access through the ring, as uvo_check_sq_alive
// takes a len offset of 0 as "never set up".
void SetRingRegs(uvo_ctl_q_ring& ring, const RING_REGS& regs)
{
    ring.head = regs.head;
    ring.tail = regs.tail;
    ring.len = regs.len;
    ring.bah = regs.bah;
    ring.bal = regs.bal;
    ring.len_field_mask = UVO_CQ_LEN_FIELD_MASK;
    ring.len_enable_bit = UVO_CQ_LEN_ENABLE;
    ring.len_critical_bit = UVO_CQ_LEN_CRITICAL;
    ring.head_field_mask = UVO_CQ_HEAD_FIELD_MASK;
}

// The index counts descriptors, not bytes, and is not checked here. Callers pass indexes they have
// kept below the ring's entry count.
uvo_aq_desc* RingDesc(const uvo_ctl_q_ring& ring, uint32_t index)
{
    return static_cast<uvo_aq_desc*>(ring.desc_buf.va) + index;
}

void CopyToCommandDetails(uvo_aq_desc** cd, const uvo_aq_desc& desc)
{
    // Callers may pass no address at all, as uvo_init_all_ctrlq does for the version query, or the
    // address of a null pointer. Both mean that no copy is wanted.
    if (cd != nullptr && *cd != nullptr) {
        **cd = desc;
    }
}

// Frees a ring's buffers, record array and descriptor memory (whatever was allocated).
void FreeRing(uvo_hw* hw, uvo_ctl_q_ring& ring, uint16_t buffers)
{
    // The buffers argument is the number of entries that really own a buffer, which is smaller
    // than the ring size when AllocRing stops halfway. It has no use when the record array itself
    // is missing.
    if (ring.dma_head != nullptr) {
        for (uint16_t i = 0; i < buffers; i++) {
            uvo_free_dma_mem(hw, &ring.dma_head[i]);
        }
        uvo_free(hw, ring.dma_head);
    }
    // bufs is a second pointer to the same array, so it is cleared with dma_head and never freed
    // on its own. ring.count is left alone; ShutdownRing resets it before it calls this.
    ring.dma_head = nullptr;
    ring.bufs = nullptr;
    uvo_free_dma_mem(hw, &ring.desc_buf);
}

// Descriptor ring, record array and one DMA buffer per entry; -11 frees what was made.
int AllocRing(uvo_hw* hw, uvo_ctl_q_ring& ring, uint16_t entries, uint16_t buf_size)
{
    if (uvo_alloc_dma_mem(hw, &ring.desc_buf, uint64_t{entries} * sizeof(uvo_aq_desc)) == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    ring.dma_head = static_cast<uvo_dma_mem*>(uvo_calloc(hw, entries, sizeof(uvo_dma_mem)));
    if (ring.dma_head == nullptr) {
        FreeRing(hw, ring, 0);
        return UVO_ERR_NO_MEMORY;
    }
    ring.bufs = ring.dma_head;
    for (uint16_t i = 0; i < entries; i++) {
        if (uvo_alloc_dma_mem(hw, &ring.dma_head[i], buf_size) == nullptr) {
            // Entry i is the one that failed, so only entries 0 to i-1 are freed. If the fourth
            // allocation fails, i is 3 and three buffers go back.
            FreeRing(hw, ring, i);
            return UVO_ERR_NO_MEMORY;
        }
    }
    return UVO_SUCCESS;
}

// Programs one ring into the hardware: indexes to zero, the length with the enable bit, then the
// 64-bit bus address in two halves. Reading back the low half detects registers that did not take
// the write, for example on a device that no longer responds.
int uvo_cfg_cq_regs(uvo_hw* hw, const uvo_ctl_q_ring& ring, uint16_t count)
{
    uvo_wr32(hw, ring.head, 0);
    uvo_wr32(hw, ring.tail, 0);
    uvo_wr32(hw, ring.len, count | ring.len_enable_bit);
    uvo_wr32(hw, ring.bal, static_cast<uint32_t>(ring.desc_buf.pa));
    uvo_wr32(hw, ring.bah, static_cast<uint32_t>(ring.desc_buf.pa >> 32));
    if (uvo_rd32(hw, ring.bal) != static_cast<uint32_t>(ring.desc_buf.pa)) {
        return UVO_ERR_AQ_ERROR;
    }
    return UVO_SUCCESS;
}

// Hands receive slot i back to the firmware with its buffer.
void PostReceiveDesc(const uvo_ctl_q_info* cq, uint16_t i)
{
    // Starting from an empty descriptor removes the opcode, return value and length that the
    // firmware left in the slot. The length is then the full buffer size again, not that of the
    // last event.
    uvo_aq_desc desc{};
    desc.flags = UVO_AQ_FLAG_BUF;
    if (cq->recv_buf_size > UVO_AQ_LARGE_BUF) {
        desc.flags |= UVO_AQ_FLAG_LB;
    }
    const uvo_dma_mem& buffer = cq->rq.bufs[i];
    desc.datalen = static_cast<uint16_t>(buffer.size);
    desc.params.generic.addr_high = static_cast<uint32_t>(buffer.pa >> 32);
    desc.params.generic.addr_low = static_cast<uint32_t>(buffer.pa);
    uvo_dma_write(RingDesc(cq->rq, i), &desc, sizeof(desc));
}

int uvo_init_sq(uvo_hw* hw, uvo_ctl_q_info* cq)
{
    // A nonzero count is the mark of a live ring. It is set only as the last step below, so a
    // failed attempt leaves it at 0 and the queue can be initialised again.
    if (cq->sq.count != 0) {
        return UVO_ERR_NOT_READY;
    }
    if (cq->send_entries == 0 || cq->send_buf_size == 0) {
        return UVO_ERR_CFG;
    }
    cq->sq.use_index = 0;
    cq->sq.clean_index = 0;
    const int status = AllocRing(hw, cq->sq, cq->send_entries, cq->send_buf_size);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const int regs = uvo_cfg_cq_regs(hw, cq->sq, cq->send_entries);
    if (regs != UVO_SUCCESS) {
        FreeRing(hw, cq->sq, cq->send_entries);
        return regs;
    }
    cq->sq.count = cq->send_entries;
    return UVO_SUCCESS;
}

int uvo_init_rq(uvo_hw* hw, uvo_ctl_q_info* cq)
{
    if (cq->rq.count != 0) {
        return UVO_ERR_NOT_READY;
    }
    if (cq->recv_entries == 0 || cq->recv_buf_size == 0) {
        return UVO_ERR_CFG;
    }
    cq->rq.use_index = 0;
    cq->rq.clean_index = 0;
    const int status = AllocRing(hw, cq->rq, cq->recv_entries, cq->recv_buf_size);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The descriptors are posted before the registers are programmed, so the firmware finds valid
    // buffers in each slot as soon as the ring is enabled.
    for (uint16_t i = 0; i < cq->recv_entries; i++) {
        PostReceiveDesc(cq, i);
    }
    const int regs = uvo_cfg_cq_regs(hw, cq->rq, cq->recv_entries);
    if (regs != UVO_SUCCESS) {
        FreeRing(hw, cq->rq, cq->recv_entries);
        return regs;
    }
    // The tail stops one short of the head, because equal indexes would mean an empty ring. With
    // 32 entries the tail becomes 31, which offers slots 0 to 30 to the firmware.
    uvo_wr32(hw, cq->rq.tail, cq->recv_entries - 1u);
    cq->rq.count = cq->recv_entries;
    return UVO_SUCCESS;
}

// Takes the ring's own lock, so it waits for a send or receive in progress and must not be called
// with that lock held. A second shutdown finds the count at 0 and returns UVO_ERR_NOT_READY
// without touching memory.
int ShutdownRing(uvo_hw* hw, uvo_ctl_q_ring& ring, uvo_lock* lock)
{
    uvo_acquire_lock(lock);
    if (ring.count == 0) {
        uvo_release_lock(lock);
        return UVO_ERR_NOT_READY;
    }
    // The Tools queue's registers belong to its owner protocol, not to this shutdown.
    if (hw->tools_aq == 0) {
        uvo_wr32(hw, ring.head, 0);
        uvo_wr32(hw, ring.tail, 0);
        uvo_wr32(hw, ring.len, 0);
        uvo_wr32(hw, ring.bal, 0);
        uvo_wr32(hw, ring.bah, 0);
    }
    const uint16_t count = ring.count;
    // The count goes to 0 while the lock is still held, so the next sender or receiver sees an
    // uninitialised queue instead of freed descriptors.
    ring.count = 0;
    FreeRing(hw, ring, count);
    uvo_release_lock(lock);
    return UVO_SUCCESS;
}

int uvo_shutdown_sq(uvo_hw* hw, uvo_ctl_q_info* cq) { return ShutdownRing(hw, cq->sq, &cq->send_lock); }
int uvo_shutdown_rq(uvo_hw* hw, uvo_ctl_q_info* cq) { return ShutdownRing(hw, cq->rq, &cq->recv_lock); }

// The send lock lets one command run at a time, so a head that has caught up with use_index means
// the firmware has consumed that command. use_index must already point past the command when this
// is called.
bool SqDone(uvo_hw* hw, const uvo_ctl_q_info* cq) { return uvo_rd32(hw, cq->sq.head) == cq->sq.use_index; }

bool IsQueueRetried(uint16_t opcode)
{
    return std::find(std::begin(QUEUE_RETRIED_OPCODES), std::end(QUEUE_RETRIED_OPCODES), opcode) !=
           std::end(QUEUE_RETRIED_OPCODES);
}

// Writes a field only if it fits completely. With a 20-byte buffer a 4-byte value at offset 16 is
// stored, while a 2-byte value at offset 20 is dropped. memcpy also allows offsets that are not
// aligned for T.
template <typename T>
void PutAt(void* buf, uint16_t buf_size, size_t offset, T value)
{
    if (buf != nullptr && offset + sizeof(T) <= buf_size) {
        std::memcpy(static_cast<uint8_t*>(buf) + offset, &value, sizeof(T));
    }
}

// Answers of emulation platforms for commands they cannot run; false: send it.
bool EmulationStub(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size)
{
    // A case that only breaks reports success and leaves the descriptor and the buffer as the
    // caller passed them. The other cases fill in reply fields that the caller will read.
    switch (desc->opcode) {
    case 0x0600:
        PutAt<uint64_t>(buf, buf_size, 0, 0x4000);
        PutAt<uint64_t>(buf, buf_size, 8, 0);
        PutAt<uint32_t>(buf, buf_size, 16, 8);
        PutAt<uint16_t>(buf, buf_size, 20, 0);
        PutAt<uint16_t>(buf, buf_size, 34, 0);
        PutAt<uint8_t>(buf, buf_size, 36, 0);
        break;
    case 0x0601:
    case 0x0603:
    case 0x0605:
    case 0x0613:
        break;
    case 0x0607:
        PutAt<uint64_t>(buf, buf_size, 0, 0x2600000001410000ull);
        PutAt<uint32_t>(buf, buf_size, 8, 0x200000);
        PutAt<uint64_t>(buf, buf_size, 16, 0x4000);
        PutAt<uint64_t>(buf, buf_size, 24, 0);
        break;
    case 0x06E0:
        *uvo_desc_byte(desc, 20) = 0;
        *uvo_desc_byte(desc, 21) = 0;
        *uvo_desc_byte(desc, 22) = 0;
        break;
    case 0x06E1:
        *uvo_desc_byte(desc, 20) = 0;
        *uvo_desc_byte(desc, 21) = 0;
        break;
    default:
        return false;
    }
    uvo_debug(hw, 0, "platform 0x%X AQC opcode 0x%X workaround.\n", hw->platform_type, desc->opcode);
    return true;
}

// An adapter module without this hook needs no arbitration for the Tools queue, so a missing hook
// counts as success. The release below follows the same rule, which keeps the pair balanced.
KEL_STATUS AcquireToolsQ(uvo_hw* hw)
{
    if (hw->module_ops == nullptr || hw->module_ops->acquire_tools_q == nullptr) {
        return KEL_SUCCESS;
    }
    return hw->module_ops->acquire_tools_q(hw);
}

KEL_STATUS ReleaseToolsQ(uvo_hw* hw)
{
    if (hw->module_ops == nullptr || hw->module_ops->release_tools_q == nullptr) {
        return KEL_SUCCESS;
    }
    return hw->module_ops->release_tools_q(hw);
}

// Asks the adapter module for the reset an NVM update needs; a failure is only logged.
void CheckResetLevel(uvo_hw* hw, const uvo_aq_desc* desc, uint32_t mask, bool layer_print)
{
    // The hook is optional. layer_print selects where a failure is logged; mask matters only for
    // the KelDebugPrint branch, which is why the queue path can pass 0.
    if (hw->module_ops == nullptr || hw->module_ops->check_reset_level == nullptr) {
        return;
    }
    if (hw->module_ops->check_reset_level(hw, desc) != KEL_SUCCESS) {
        if (layer_print) {
            uvo_debug(hw, 0, "Cannot check required reset level\n");
        } else {
            KelDebugPrint(mask, "Cannot check required reset level\n");
        }
    }
}

// Frees the mailbox's bounce buffer on every exit.
struct BounceBuffer {
    // The destructor owns data, so an object of this type must not be copied: both copies would
    // free the same memory.
    uvo_hw* hw;
    uint8_t* data = nullptr;
    ~BounceBuffer() { uvo_free(hw, data); }
};

}  // namespace

// ======================================================================== queue selection

const char* uvo_ctl_q_name(uint32_t type)
{
    return type < std::size(QUEUE_NAMES) ? QUEUE_NAMES[type] : "Unrecognized CQ";
}

// The admin and QMV_FW types share one queue record, and so do the two sideband types. Such a pair
// cannot be up at the same time, because uvo_init_sq refuses a record whose ring is live.
uvo_ctl_q_info* uvo_get_ctl_q_info(uvo_hw* hw, uint32_t type)
{
    switch (type) {
    case UVO_CTL_Q_ADMIN:
    case UVO_CTL_Q_QMV_FW:
        return &hw->adminq;
    case UVO_CTL_Q_MAILBOX:
        return &hw->mailboxq;
    case UVO_CTL_Q_SB:
    case UVO_CTL_Q_QMV_SB:
        return &hw->sbq;
    case UVO_CTL_Q_QTD_FW:
        return &hw->qtd_fwq;
    case UVO_CTL_Q_QSK_FW:
        return &hw->qsk_fwq;
    case UVO_CTL_Q_QSK_SB:
        return &hw->qsk_sbq;
    case UVO_CTL_Q_IPSEC_SB:
        return &hw->ipsec_sbq;
    default:
        return nullptr;
    }
}

// The creation, bring-up, shutdown and destruction of the sideband queue all depend on this
// answer, so hw->mac_type must be set before uvo_create_all_ctrlq and must stay the same until
// uvo_destroy_all_ctrlq.
bool uvo_has_sideband_queue(const uvo_hw* hw)
{
    return hw->mac_type == UVO_MAC_GEN4 || hw->mac_type == UVO_MAC_GEN5 || hw->mac_type == UVO_MAC_GEN6;
}

bool uvo_is_sbq_supported(const uvo_hw* hw) { return uvo_has_sideband_queue(hw); }

// ======================================================================== bring-up, shutdown

int uvo_cfg_sq_regs(uvo_hw* hw, uvo_ctl_q_info* cq) { return uvo_cfg_cq_regs(hw, cq->sq, cq->send_entries); }

int uvo_cfg_rq_regs(uvo_hw* hw, uvo_ctl_q_info* cq)
{
    const int status = uvo_cfg_cq_regs(hw, cq->rq, cq->recv_entries);
    if (status == UVO_SUCCESS) {
        // The base setup left the tail at 0. Moving it to the last slot hands the posted receive
        // buffers to the firmware, as in uvo_init_rq.
        uvo_wr32(hw, cq->rq.tail, cq->recv_entries - 1u);
    }
    return status;
}

// Selects the register set by queue type, checks the sizes the caller has put into the queue
// record, then builds the send ring and the receive ring. The entry counts and buffer sizes must
// be set beforehand, or the result is UVO_ERR_CFG.
int uvo_init_ctrlq(uvo_hw* hw, uint32_t type)
{
    uvo_debug(hw, 0, "%s\n", "uvo_init_ctrlq");
    const QUEUE_REGS* regs = nullptr;
    switch (type) {
    case UVO_CTL_Q_ADMIN:
        uvo_debug(hw, 0, "%s\n", "uvo_adminq_init_regs");
        // With tools_aq set, the driver works on the Tools queue's registers and leaves those of
        // the PF admin queue alone. The same flag stops ShutdownRing from clearing registers and
        // uvo_aq_q_shutdown from sending its message.
        regs = hw->tools_aq != 0 ? &TOOLS_ADMIN_REGS : &PF_ADMIN_REGS;
        break;
    case UVO_CTL_Q_MAILBOX:
        regs = &MAILBOX_REGS;
        break;
    case UVO_CTL_Q_SB:
        uvo_debug(hw, 0, "%s\n", "uvo_sb_init_regs");
        regs = &SIDEBAND_REGS;
        break;
    case UVO_CTL_Q_QMV_FW:
    case UVO_CTL_Q_QMV_SB:
    case UVO_CTL_Q_QTD_FW:
    case UVO_CTL_Q_QSK_FW:
    case UVO_CTL_Q_QSK_SB:
    case UVO_CTL_Q_IPSEC_SB: {
        uvo_debug(hw, 0, "Entering %s\n", "uvo_ctl_q_init_regs");
        static constexpr const QUEUE_REGS* BY_TYPE[] = {&PF_ADMIN_REGS, &SIDEBAND_REGS, &QTD_FW_REGS,
                                                       &QSK_FW_REGS,    &QSK_SB_REGS,   &IPSEC_SB_REGS};
        // The table is indexed by the distance from UVO_CTL_Q_QMV_FW, so its order must follow the
        // values of the queue types named in the case labels above.
        regs = BY_TYPE[type - UVO_CTL_Q_QMV_FW];
        break;
    }
    default:
        return UVO_ERR_PARAM;
    }
    uvo_ctl_q_info* cq = uvo_get_ctl_q_info(hw, type);
    SetRingRegs(cq->sq, regs->sq);
    SetRingRegs(cq->rq, regs->rq);
    cq->queue_type = type;
    if (cq->recv_entries == 0 || cq->send_entries == 0 || cq->recv_buf_size == 0 || cq->send_buf_size == 0) {
        return UVO_ERR_CFG;
    }
    // The limit is chosen once, here, so hw->platform_type has to be known before the queue comes
    // up for the longer emulation limits to apply.
    cq->send_poll_limit = hw->platform_type == UVO_PLATFORM_HAPS        ? POLL_LIMIT_HAPS
                          : hw->platform_type == UVO_PLATFORM_UNDEFINED ? POLL_LIMIT_UNDEFINED
                                                                        : POLL_LIMIT_DEFAULT;
    int status = uvo_init_sq(hw, cq);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_init_rq(hw, cq);
    if (status != UVO_SUCCESS) {
        // Without a receive ring the send ring is taken down again, so a failed call leaves no
        // half-built queue that would make the next attempt end in UVO_ERR_NOT_READY.
        uvo_shutdown_sq(hw, cq);
    }
    return status;
}

// Compares the hardware length register with what uvo_cfg_cq_regs wrote. A queue that was disabled
// or resized behind the driver's back gives false, so uvo_shutdown_ctrlq does not send a command
// that nobody would answer.
bool uvo_check_sq_alive(uvo_hw* hw, uvo_ctl_q_info* cq)
{
    if (cq->sq.count == 0 || cq->sq.len == 0) {
        return false;
    }
    const uint32_t len = uvo_rd32(hw, cq->sq.len) & (cq->sq.len_enable_bit | cq->sq.len_field_mask);
    return len == (cq->send_entries | cq->sq.len_enable_bit);
}

int uvo_shutdown_ctrlq(uvo_hw* hw, uint32_t type, bool)
{
    uvo_ctl_q_info* cq = uvo_get_ctl_q_info(hw, type);
    if (cq == nullptr) {
        return UVO_SUCCESS;
    }
    const bool firmware_queue =
        cq == &hw->adminq || cq == &hw->qtd_fwq || cq == &hw->qsk_fwq;
    // The firmware is told the driver goes away, whatever the caller's reason.
    if (firmware_queue && uvo_check_sq_alive(hw, cq)) {
        // The message travels through the send ring, so it has to go out before the rings are
        // freed below. The mailbox and sideband queues get no such message.
        uvo_aq_q_shutdown(hw, cq, true);
    }
    // With keep_ctrlq set, the rings and their memory stay in place and only the shutdown message
    // is sent.
    if (hw->keep_ctrlq == 0) {
        uvo_shutdown_sq(hw, cq);
        uvo_shutdown_rq(hw, cq);
    }
    return UVO_SUCCESS;
}

void uvo_shutdown_all_ctrlq(uvo_hw* hw, bool unloading)
{
    // In recovery mode the queues are left untouched, with neither a shutdown message nor any
    // freeing.
    if (hw->recovery_mode != 0) {
        return;
    }
    uvo_shutdown_ctrlq(hw, UVO_CTL_Q_ADMIN, unloading);
    if (uvo_has_sideband_queue(hw)) {
        uvo_shutdown_ctrlq(hw, UVO_CTL_Q_SB, unloading);
    }
}

// A successful ring setup does not prove that the firmware answers, so each round ends with a
// version query. Only a critical firmware error leads to another round; other failures are
// returned at once.
int uvo_init_all_ctrlq(uvo_hw* hw)
{
    int status = UVO_SUCCESS;
    for (uint32_t round = 0; round < INIT_ROUNDS; round++) {
        status = uvo_init_ctrlq(hw, UVO_CTL_Q_ADMIN);
        if (status != UVO_SUCCESS) {
            return status;
        }
        uvo_debug(hw, 0, "%s\n", "uvo_init_check_adminq");
        status = uvo_aq_get_fw_ver(hw, nullptr);
        if (status == UVO_SUCCESS) {
            return uvo_has_sideband_queue(hw) ? uvo_init_ctrlq(hw, UVO_CTL_Q_SB) : UVO_SUCCESS;
        }
        // The rings are freed after a failed query in any case. This resets their counts to 0,
        // which uvo_init_sq and uvo_init_rq require for the next round.
        uvo_shutdown_rq(hw, &hw->adminq);
        uvo_shutdown_sq(hw, &hw->adminq);
        if (status != UVO_ERR_AQ_FW_CRITICAL || round + 1 == INIT_ROUNDS) {
            return status;
        }
        uvo_debug(hw, 0, "Retry Admin Queue init due to FW critical error\n");
        uvo_shutdown_ctrlq(hw, UVO_CTL_Q_ADMIN, true);
        uvo_msec_delay(UVO_AQ_RETRY_DELAY_MS);
    }
    return status;
}

// The locks come first because the version query in uvo_init_all_ctrlq already takes the send
// lock. The mailbox queue gets its locks here, but its rings are not built by this call.
int uvo_create_all_ctrlq(uvo_hw* hw)
{
    uvo_init_lock(&hw->adminq.send_lock);
    uvo_init_lock(&hw->adminq.recv_lock);
    if (uvo_has_sideband_queue(hw)) {
        uvo_init_lock(&hw->sbq.send_lock);
        uvo_init_lock(&hw->sbq.recv_lock);
    }
    uvo_init_lock(&hw->mailboxq.send_lock);
    uvo_init_lock(&hw->mailboxq.recv_lock);
    return uvo_init_all_ctrlq(hw);
}

void uvo_destroy_all_ctrlq(uvo_hw* hw)
{
    // The queues must be down before the locks are destroyed, because the shutdown message and
    // ShutdownRing still take them.
    uvo_shutdown_all_ctrlq(hw, true);
    uvo_destroy_lock(&hw->adminq.send_lock);
    uvo_destroy_lock(&hw->adminq.recv_lock);
    if (uvo_has_sideband_queue(hw)) {
        uvo_destroy_lock(&hw->sbq.send_lock);
        uvo_destroy_lock(&hw->sbq.recv_lock);
    }
    uvo_destroy_lock(&hw->mailboxq.send_lock);
    uvo_destroy_lock(&hw->mailboxq.recv_lock);
}

// ======================================================================== DMA send and receive

uint16_t uvo_clean_sq(uvo_hw* hw, uvo_ctl_q_info* cq)
{
    uvo_ctl_q_ring& sq = cq->sq;
    uint16_t ntc = sq.clean_index;
    uint32_t head = uvo_rd32(hw, sq.head);
    // A head beyond the ring cannot be an index, so it is not used to walk the ring. Returning 0
    // free slots makes the sender give up with UVO_ERR_AQ_FULL.
    if (head >= sq.count) {
        uvo_debug(hw, 0, "Read head value (%d) exceeds allowed range.\n", static_cast<int>(head));
        return 0;
    }
    while (ntc != head) {
        uvo_debug(hw, 0, "ntc %d head %d.\n", ntc, static_cast<int>(head));
        uvo_dma_fill(RingDesc(sq, ntc), 0, sizeof(uvo_aq_desc));
        ntc = static_cast<uint16_t>(ntc + 1 == sq.count ? 0 : ntc + 1);
        // The head is read again after each slot, so commands completed during the cleaning are
        // reclaimed in the same pass. If it turns invalid on the way, the slots cleaned so far
        // still count.
        head = uvo_rd32(hw, sq.head);
        if (head >= sq.count) {
            break;
        }
    }
    sq.clean_index = ntc;
    // One slot always stays unused, so that a full ring differs from an empty one. With 64 entries
    // and both indexes at 0 the result is 64 + 0 - 0 - 1 = 63; with clean_index 5 and use_index 4
    // it is 0 + 5 - 4 - 1 = 0, a full ring.
    return static_cast<uint16_t>((sq.clean_index > sq.use_index ? 0 : sq.count) + sq.clean_index - sq.use_index - 1);
}

// Holds the send lock for the whole exchange, including the wait for the reply. The completion
// test and the reuse of a slot's buffer depend on there being one command in flight.
int uvo_sq_send_cmd(uvo_hw* hw, uvo_ctl_q_info* cq, uvo_aq_desc* desc, void* buf, uint16_t buf_size,
                    uvo_aq_desc** cd)
{
    if (hw->reset_ongoing != 0) {
        return UVO_ERR_RESET_ONGOING;
    }
    uvo_acquire_lock(&cq->send_lock);
    const int status = uvo_sq_send_cmd_nolock(hw, cq, desc, buf, buf_size, cd);
    uvo_release_lock(&cq->send_lock);
    return status;
}

int uvo_sq_send_cmd_nolock(uvo_hw* hw, uvo_ctl_q_info* cq, uvo_aq_desc* desc, void* buf, uint16_t buf_size,
                           uvo_aq_desc** cd)
{
    // Checked again because a reset may have begun while the caller waited for the lock, and
    // because this variant can be called directly. The caller must hold the send lock.
    if (hw->reset_ongoing != 0) {
        return UVO_ERR_RESET_ONGOING;
    }
    // Cleared before the command runs, so that a timeout or a full ring does not leave an older
    // busy code behind, which the retry loops would act on.
    cq->last_send_status = 0;
    if (cq->sq.count == 0) {
        uvo_debug(hw, 0, "Control Send queue not initialized.\n");
        return UVO_ERR_AQ_EMPTY;
    }
    if (buf != nullptr) {
        if (buf_size == 0) {
            return UVO_ERR_PARAM;
        }
        if (buf_size > cq->send_buf_size) {
            uvo_debug(hw, 0, "Invalid buffer size for Control Send queue: %d.\n", buf_size);
            return UVO_ERR_INVAL_SIZE;
        }
        desc->flags |= UVO_AQ_FLAG_BUF;
        if (buf_size > UVO_AQ_LARGE_BUF) {
            desc->flags |= UVO_AQ_FLAG_LB;
        }
    } else {
        buf_size = 0;
    }
    const uint32_t head = uvo_rd32(hw, cq->sq.head);
    if (head >= cq->send_entries) {
        uvo_debug(hw, 0, "head overrun at %d in the Control Send Queue ring\n", static_cast<int>(head));
        return UVO_ERR_AQ_FULL;
    }
    if (uvo_clean_sq(hw, cq) == 0) {
        uvo_debug(hw, 0, "Error: Control Send Queue is full.\n");
        return UVO_ERR_AQ_FULL;
    }

    const uint16_t slot = cq->sq.use_index;
    uvo_aq_desc* ring_desc = RingDesc(cq->sq, slot);
    // The bus address goes into a local copy, so the caller's descriptor does not receive it
    // before the reply is copied back.
    uvo_aq_desc command = *desc;
    const uvo_dma_mem& dma_buf = cq->sq.bufs[slot];
    if (buf != nullptr) {
        uvo_dma_write(dma_buf.va, buf, buf_size);
        command.datalen = buf_size;
        command.params.generic.addr_high = static_cast<uint32_t>(dma_buf.pa >> 32);
        command.params.generic.addr_low = static_cast<uint32_t>(dma_buf.pa);
    }
    uvo_dma_write(ring_desc, &command, sizeof(command));
    uvo_debug(hw, 0, "ATQ: Control Send queue desc and buffer:\n");
    uvo_debug_cq(hw, cq, &command, buf, buf_size, false);

    if (hw->slow_polling != 0) {
        uvo_msec_delay(10);
    }
    // The tail names the next free slot, not the one just filled. Writing it hands the command to
    // the firmware, so the descriptor and buffer must be complete by now. In a ring of 64 entries
    // slot 63 is followed by 0.
    cq->sq.use_index = static_cast<uint16_t>(slot + 1 == cq->sq.count ? 0 : slot + 1);
    uvo_wr32(hw, cq->sq.tail, cq->sq.use_index);
    uvo_flush(hw);
    uvo_usec_delay(5);

    uvo_aq_desc reply{};
    bool done = false;
    for (uint32_t round = 0; round < cq->send_poll_limit; round++) {
        uvo_dma_read(&reply, ring_desc, sizeof(reply));
        if (SqDone(hw, cq)) {
            done = true;
            break;
        }
        if (hw->slow_polling != 0) {
            uvo_msec_delay(100);
        } else {
            uvo_usec_delay(10);
        }
    }

    // On both failures below last_send_status is still 0, so the callers do not repeat the
    // command. The critical bits are looked at first because a crashed firmware also shows up as a
    // missing write-back, and uvo_init_all_ctrlq retries only that case.
    if (!done) {
        uvo_debug(hw, 0, "ATQ: desc and buffer writeback:\n");
        uvo_debug_cq(hw, cq, &reply, buf, buf_size, true);
        CopyToCommandDetails(cd, reply);
        if ((uvo_rd32(hw, cq->rq.len) & cq->rq.len_critical_bit) != 0 ||
            (uvo_rd32(hw, cq->sq.len) & cq->sq.len_critical_bit) != 0) {
            uvo_debug(hw, 0, "Critical FW error.\n");
            return UVO_ERR_AQ_FW_CRITICAL;
        }
        uvo_debug(hw, 0, "Control Send Queue Writeback timeout.\n");
        return UVO_ERR_AQ_TIMEOUT;
    }

    int status = UVO_SUCCESS;
    // Read once more because the copy from the loop was taken before the head was checked and may
    // predate the firmware's write-back.
    uvo_dma_read(&reply, ring_desc, sizeof(reply));
    *desc = reply;
    if (buf != nullptr) {
        const uint16_t returned = reply.datalen;
        // A reply longer than the caller's buffer is not copied even in part; the call fails and
        // buf keeps the command's data. A length of 40 with a buffer of 32 ends here, while 32 is
        // still accepted.
        if (returned > buf_size) {
            uvo_debug(hw, 0, "Return len %d > than buf len %d\n", returned, buf_size);
            status = UVO_ERR_AQ_ERROR;
        } else {
            uvo_dma_read(buf, dma_buf.va, returned);
        }
    }
    const uint16_t retval = reply.retval;
    if (retval != 0) {
        uvo_debug(hw, 0, "Control Send Queue command 0x%04X completed with error 0x%X\n", reply.opcode, retval);
    }
    // Only the low byte decides about success and is kept for the retry loops; the message above
    // prints the full value. A retval of 0x010C, for example, is stored as 0x0C.
    cq->last_send_status = retval & 0xFF;
    if (cq->last_send_status != 0 && status == UVO_SUCCESS) {
        status = UVO_ERR_AQ_ERROR;
    }
    uvo_debug(hw, 0, "ATQ: desc and buffer writeback:\n");
    uvo_debug_cq(hw, cq, &reply, buf, buf_size, true);
    CopyToCommandDetails(cd, reply);
    return status;
}

// Takes one event from the receive ring, copies it out and gives the slot straight back to the
// firmware. To drain the ring, call it until it returns UVO_ERR_AQ_NO_WORK or until pending is 0.
int uvo_clean_rq_elem(uvo_hw* hw, uvo_ctl_q_info* cq, uvo_rq_event_info* event, uint16_t* pending)
{
    if (event == nullptr) {
        return UVO_ERR_PARAM;
    }
    std::memset(&event->desc, 0, sizeof(event->desc));
    uvo_acquire_lock(&cq->recv_lock);
    uvo_ctl_q_ring& rq = cq->rq;
    if (rq.count == 0) {
        uvo_debug(hw, 0, "Control Receive queue not initialized.\n");
        uvo_release_lock(&cq->recv_lock);
        return UVO_ERR_AQ_EMPTY;
    }
    const uint16_t slot = rq.clean_index;
    uint32_t head = uvo_rd32(hw, rq.head) & rq.head_field_mask;
    // A head equal to the next slot to clean means that the firmware has written nothing new.
    if (slot == head) {
        uvo_release_lock(&cq->recv_lock);
        return UVO_ERR_AQ_NO_WORK;
    }
    uvo_aq_desc ring_desc{};
    uvo_dma_read(&ring_desc, RingDesc(rq, slot), sizeof(ring_desc));
    if ((ring_desc.flags & UVO_AQ_FLAG_ERR) != 0) {
        uvo_debug(hw, 0, "Control Receive Queue Event 0x%04X received with error 0x%X\n", ring_desc.opcode,
                  ring_desc.retval);
    }
    cq->last_recv_status = ring_desc.retval;
    event->desc = ring_desc;
    // The copy is bounded by the caller's buffer and by the slot's own buffer, whatever
    // length the firmware wrote.
    const uvo_dma_mem& buffer = rq.bufs[slot];
    const size_t slot_size = static_cast<size_t>(buffer.size);
    const size_t copy = std::min({static_cast<size_t>(event->desc.datalen), static_cast<size_t>(event->buf_capacity),
                                  slot_size});
    event->copied_len = static_cast<uint16_t>(copy);
    if (event->event_buffer != nullptr && copy != 0) {
        uvo_dma_read(event->event_buffer, buffer.va, copy);
    }
    uvo_debug(hw, 0, "ARQ: desc and buffer:\n");
    uvo_debug_cq(hw, cq, &event->desc, event->event_buffer, event->buf_capacity, true);

    // The slot is posted again only after its data has been copied, since the firmware may
    // overwrite the buffer once the tail has moved. With 32 entries the tail starts at 31, and
    // cleaning slot 0 moves it to 0.
    PostReceiveDesc(cq, slot);
    uvo_wr32(hw, rq.tail, slot);
    rq.clean_index = static_cast<uint16_t>(slot + 1 == rq.count ? 0 : slot + 1);
    rq.use_index = static_cast<uint16_t>(head);
    uvo_release_lock(&cq->recv_lock);

    if (pending != nullptr) {
        head = uvo_rd32(hw, rq.head) & rq.head_field_mask;
        // The distance from the next slot to clean to the head, corrected for wrap-around. With 32
        // entries, head 2 and clean_index 30, four events are waiting: 2 + 32 - 30.
        uint32_t waiting = head - rq.clean_index;
        if (head < rq.clean_index) {
            waiting = head + rq.count - rq.clean_index;
        }
        *pending = static_cast<uint16_t>(waiting);
    }
    return UVO_SUCCESS;
}

// ======================================================================== admin entry point

int uvo_aq_send_cmd_queue(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    // Stubbed commands return before a queue is touched, so they succeed even when the admin queue
    // is not initialised.
    if (IsEmulationPlatform(hw) && EmulationStub(hw, desc, buf, buf_size)) {
        return UVO_SUCCESS;
    }
    // Other opcodes are sent once here. A busy answer to them is left to the loop in
    // uvo_aq_send_cmd.
    if (!IsQueueRetried(desc->opcode)) {
        return uvo_sq_send_cmd(hw, &hw->adminq, desc, buf, buf_size, cd);
    }
    // A reply overwrites both the descriptor and the buffer, so a retry needs its own copies of
    // the request.
    const uvo_aq_desc saved_desc = *desc;
    uint8_t* saved_buf = nullptr;
    if (buf != nullptr && buf_size != 0) {
        saved_buf = static_cast<uint8_t*>(uvo_malloc(hw, buf_size));
        if (saved_buf == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
        std::memcpy(saved_buf, buf, buf_size);
    }
    int status = UVO_SUCCESS;
    for (uint32_t attempt = 0; attempt < QUEUE_RETRY_TRIES; attempt++) {
        status = uvo_sq_send_cmd(hw, &hw->adminq, desc, buf, buf_size, cd);
        if (status == UVO_SUCCESS || hw->adminq.last_send_status != UVO_AQ_RC_EBUSY) {
            break;
        }
        if (attempt + 1 == QUEUE_RETRY_TRIES) {
            break;
        }
        *desc = saved_desc;
        if (saved_buf != nullptr) {
            std::memcpy(buf, saved_buf, buf_size);
        }
        uvo_msec_delay(QUEUE_RETRY_DELAY_MS);
    }
    uvo_free(hw, saved_buf);
    return status;
}

int uvo_aq_send_cmd(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (hw == nullptr || desc == nullptr) {
        return UVO_ERR_PARAM;
    }
    // Decided before the first send, because byte 19 of the descriptor belongs to the firmware's
    // write-back afterwards.
    const bool write_activate =
        desc->opcode == uvo_aqc_opc_nvm_write_activate && (uvo_desc_byte(static_cast<const uvo_aq_desc*>(desc), 19) & 0x08) != 0;
    // A busy retry sends exactly what the caller built, not the firmware's write-back.
    uvo_aq_desc original = *desc;
    original.retval = 0;
    int status = UVO_SUCCESS;
    for (uint32_t attempt = 0; attempt < UVO_AQ_SEND_TRIES; attempt++) {
        // The two transports differ in who runs the follow-up steps: uvo_csr_send_cmd checks the
        // reset level itself, while the queue path leaves this to the branch below. The descriptor
        // copy for cd is made here for the mailbox, as that function has no such parameter.
        if (hw->tools_q_in_csr != 0) {
            status = uvo_csr_send_cmd(hw, desc, buf, buf_size);
            if (status == UVO_SUCCESS) {
                CopyToCommandDetails(cd, *desc);
                return UVO_SUCCESS;
            }
        } else {
            status = uvo_aq_send_cmd_queue(hw, desc, buf, buf_size, cd);
            if (status == UVO_SUCCESS) {
                if (write_activate) {
                    CheckResetLevel(hw, desc, 0, true);
                }
                return UVO_SUCCESS;
            }
        }
        // Only a busy answer is worth repeating. Opcodes on the queue path's own list have already
        // been sent up to three times for each attempt counted here.
        if (hw->adminq.last_send_status != UVO_AQ_RC_EBUSY || attempt + 1 == UVO_AQ_SEND_TRIES) {
            return status;
        }
        *desc = original;
        uvo_msec_delay(UVO_AQ_RETRY_DELAY_MS);
    }
    return status;
}

// Sends one admin command through device registers instead of a DMA ring: the data and the
// descriptor are written, the C bit starts the command, and the reply is polled in HICR. The Tools
// queue is acquired around the whole exchange.
int uvo_csr_send_cmd(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size)
{
    KelDebugPrint(CSR_ENTRY_MASK, "Entering %s\n", "uvo_csr_send_cmd");
    hw->adminq.last_send_status = 0;
    const KEL_STATUS acquired = AcquireToolsQ(hw);
    if (acquired != KEL_SUCCESS) {
        KelDebugPrint(CSR_MESSAGE_MASK, "Unable to acquire Tools Q\n");
        KelDebugPrint(CSR_MESSAGE_MASK, "Error: CSR mechanism failed with KelStatus %x \n", acquired);
        return UVO_ERR_AQ_ERROR;
    }

    // Declared outside the lambda, so the buffer is freed when the function itself ends, after the
    // Tools queue has been released.
    BounceBuffer bounce{hw};
    uint32_t rounded = 0;
    bool nvm_write_last = false;
    bool write_activate = false;
    // Everything after the acquire ends here, so the Tools queue is always given back.
    const auto run = [&]() -> int {
        if ((uvo_rd32(hw, UVO_CSR_ENABLE) & UVO_CSR_ENABLE_BIT) == 0) {
            KelDebugPrint(CSR_MESSAGE_MASK, "CSR mechanism is not enabled \n");
            return UVO_ERR_CSR_UNAVAILABLE;
        }
        // A C bit that is already set means that an earlier command is still pending, and writing
        // now would overwrite its descriptor.
        if ((uvo_rd32(hw, UVO_CSR_HICR) & UVO_CSR_HICR_C) != 0) {
            return UVO_ERR_IN_USE;
        }
        if (buf_size > UVO_AQ_MAX_BUF_LEN) {
            KelDebugPrint(CSR_MESSAGE_MASK, "BufferSize is too big \n");
            return UVO_ERR_CSR_UNAVAILABLE;
        }
        if (buf != nullptr) {
            desc->flags |= UVO_AQ_FLAG_BUF;
            if (buf_size == 0) {
                KelDebugPrint(CSR_MESSAGE_MASK, "Error: Invalid argument Buff or BufferSize \n");
                return UVO_ERR_PARAM;
            }
            // The data window is accessed in 32-bit words, so the size is rounded up to a multiple
            // of 4. Five bytes become 8, and the three bytes of padding are sent as 0xFF. Going
            // through the bounce buffer avoids reading past the end of buf.
            rounded = (buf_size + 3u) & ~3u;
            bounce.data = static_cast<uint8_t*>(uvo_malloc(hw, rounded));
            if (bounce.data == nullptr) {
                return UVO_ERR_NO_MEMORY;
            }
            std::memset(bounce.data, 0xFF, rounded);
            std::memcpy(bounce.data, buf, buf_size);
            desc->datalen = buf_size;
            if (rounded > UVO_AQ_LARGE_BUF) {
                desc->flags |= UVO_AQ_FLAG_LB;
            }
            // Without the RD flag the buffer is meant for the reply only, so its contents are not
            // written to the window.
            if ((desc->flags & UVO_AQ_FLAG_RD) != 0) {
                for (uint32_t word = 0; word < rounded / 4; word++) {
                    uint32_t value = 0;
                    std::memcpy(&value, bounce.data + 4 * word, sizeof(value));
                    uvo_wr32(hw, UVO_CSR_DATA_WINDOW + 4 * word, value);
                }
            }
        } else if ((desc->flags & UVO_AQ_FLAG_BUF) != 0 && buf_size != 0) {
            KelDebugPrint(CSR_MESSAGE_MASK, "Error: Invalid argument Buff or BufferSize \n");
            return UVO_ERR_PARAM;
        }
        const uint16_t opcode = desc->opcode;
        // Both conditions are worked out now because read_reply replaces the whole descriptor,
        // including byte 19.
        nvm_write_last = opcode == uvo_aqc_opc_nvm_write && (uvo_desc_byte(static_cast<const uvo_aq_desc*>(desc), 19) & 0x01) != 0;
        write_activate = opcode == uvo_aqc_opc_nvm_write_activate && (uvo_desc_byte(static_cast<const uvo_aq_desc*>(desc), 19) & 0x08) != 0;

        uvo_debug_cq(hw, &hw->adminq, desc, buf, buf_size, false);
        for (uint32_t dword = 0; dword < 8; dword++) {
            // Dword 3 holds the Tools-queue owner's time stamp.
            if (dword != UVO_CSR_STAMP_DWORD) {
                uvo_wr32(hw, UVO_CSR_DESC + 4 * dword, uvo_desc_dword(desc, dword));
            }
        }
        uint32_t hicr = uvo_rd32(hw, UVO_CSR_HICR);
        // SV and EV are cleared in the same write that sets C, so that marks left by the previous
        // command are not taken for an answer to this one.
        hicr = (hicr & ~(UVO_CSR_HICR_SV | UVO_CSR_HICR_EV)) | UVO_CSR_HICR_C;
        uvo_wr32(hw, UVO_CSR_HICR, hicr);

        const uint32_t limit = (opcode == uvo_aqc_opc_get_ver && hw->device_id == DEVICE_ID_DEFAULT)
                                   ? CSR_POLL_LIMIT_GET_VER_1888
                                   : CSR_POLL_LIMIT;
        // First wait: it ends when the firmware clears C or raises SV. The register is read before
        // the loop, so a command that finishes at once costs no delay.
        hicr = uvo_rd32(hw, UVO_CSR_HICR);
        for (uint32_t poll = 0; poll < limit && (hicr & UVO_CSR_HICR_C) != 0 && (hicr & UVO_CSR_HICR_SV) == 0;
             poll++) {
            uvo_msec_delay(1);
            hicr = uvo_rd32(hw, UVO_CSR_HICR);
        }
        // SV with C still set is only a first answer. The second wait then runs until C is cleared
        // or EV is raised.
        if ((hicr & UVO_CSR_HICR_C) != 0 && (hicr & UVO_CSR_HICR_SV) != 0) {
            for (uint32_t poll = 0;
                 poll < CSR_SECOND_POLL_LIMIT && (hicr & UVO_CSR_HICR_C) != 0 && (hicr & UVO_CSR_HICR_EV) == 0;
                 poll++) {
                uvo_msec_delay(1);
                hicr = uvo_rd32(hw, UVO_CSR_HICR);
            }
        }
        // Loads all eight dwords of the reply into the caller's descriptor. The dump gets no
        // buffer, because the data window has not been read at this point.
        const auto read_reply = [&](uint32_t base) {
            for (uint32_t dword = 0; dword < 8; dword++) {
                uvo_set_desc_dword(desc, dword, uvo_rd32(hw, base + 4 * dword));
            }
            uvo_debug_cq(hw, &hw->adminq, desc, nullptr, 0, true);
        };
        if ((hicr & UVO_CSR_HICR_SV) != 0) {
            read_reply(UVO_CSR_DESC);
        }
        // When both marks are set and C is clear, this second read replaces the descriptor just
        // loaded, so the checks below judge the later reply.
        if ((hicr & UVO_CSR_HICR_EV) != 0 && (hicr & UVO_CSR_HICR_C) == 0) {
            read_reply(UVO_CSR_DESC_ALT);
        }

        // C must be clear by now whatever SV and EV say. last_send_status is still 0 here, so
        // uvo_aq_send_cmd does not repeat a command that timed out.
        if ((hicr & UVO_CSR_HICR_C) != 0) {
            KelDebugPrint(CSR_MESSAGE_MASK, "Error: AQ 0x%04X Command Timeout\n", opcode);
            return UVO_ERR_AQ_TIMEOUT;
        }
        if ((hicr & (UVO_CSR_HICR_SV | UVO_CSR_HICR_EV)) == 0) {
            // For this opcode a cleared C without SV or EV counts as success. No reply has been
            // read then, so the descriptor still holds the command.
            if (opcode == uvo_aqc_opc_nvm_update_empr) {
                KelDebugPrint(CSR_MESSAGE_MASK, "Invalid state of HICR register for AQ 0x%04X, continuing\n", opcode);
                return UVO_SUCCESS;
            }
            KelDebugPrint(CSR_MESSAGE_MASK, "Error: AQ 0x%04X Invalid state of HICR register\n", opcode);
            return UVO_ERR_AQ_ERROR;
        }
        // The mailbox registers hold a single descriptor, so an opcode other than the one sent
        // shows that the contents are not the reply to this command.
        if (desc->opcode != opcode) {
            KelDebugPrint(CSR_MESSAGE_MASK, "Error: AQ cmd failed because of bad opcode was returned\n");
            return UVO_ERR_AQ_ERROR;
        }
        if (desc->retval != 0) {
            KelDebugPrint(CSR_MESSAGE_MASK, "Error: AQ cmd failed with error %x \n", desc->retval);
            // Stored so that uvo_aq_send_cmd can recognise a busy answer and try again after its
            // delay.
            hw->adminq.last_send_status = desc->retval;
            return UVO_ERR_AQ_ERROR;
        }
        // Only a command that succeeded asks for the reset its update needs.
        if (nvm_write_last || write_activate) {
            CheckResetLevel(hw, desc, CSR_MESSAGE_MASK, false);
        }
        // Whole words are read into the bounce buffer, but only buf_size bytes go back to the
        // caller, so the padding never reaches memory behind buf.
        if (bounce.data != nullptr && (desc->flags & UVO_AQ_FLAG_BUF) != 0) {
            for (uint32_t word = 0; word < rounded / 4; word++) {
                const uint32_t value = uvo_rd32(hw, UVO_CSR_DATA_WINDOW + 4 * word);
                std::memcpy(bounce.data + 4 * word, &value, sizeof(value));
            }
            std::memcpy(buf, bounce.data, buf_size);
            uvo_debug_cq(hw, &hw->adminq, desc, buf, buf_size, true);
        }
        return UVO_SUCCESS;
    };
    const int result = run();

    const KEL_STATUS released = ReleaseToolsQ(hw);
    if (released != KEL_SUCCESS) {
        KelDebugPrint(CSR_MESSAGE_MASK, "Unable to release Tools Q\n");
        KelDebugPrint(CSR_MESSAGE_MASK, "Error: CSR mechanism failed with KelStatus %x \n", released);
        // The command's own failure is what the caller needs to see.
        return result != UVO_SUCCESS ? result : UVO_ERR_AQ_ERROR;
    }
    return result;
}

// ======================================================================== small commands

int uvo_aq_get_fw_ver(uvo_hw* hw, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_ver);
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS) {
        // The version fields in hw change only after a successful reply; a failed query keeps the
        // earlier values.
        const uvo_aqc_get_ver& reply = desc.params.get_ver;
        hw->fw_branch = reply.fw_branch;
        hw->fw_maj_ver = reply.fw_major;
        hw->fw_min_ver = reply.fw_minor;
        hw->fw_patch = reply.fw_patch;
        hw->fw_build = reply.fw_build;
        hw->api_branch = reply.api_branch;
        hw->api_maj_ver = reply.api_major;
        hw->api_min_ver = reply.api_minor;
        hw->api_patch = reply.api_patch;
    }
    return status;
}

int uvo_aq_send_driver_ver(uvo_hw* hw, const uvo_driver_ver* record, uvo_aq_desc** cd)
{
    if (record == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_driver_ver);
    // RD marks the buffer as input for the firmware. In the register mailbox it is also the
    // condition for writing the buffer to the data window.
    desc.flags |= UVO_AQ_FLAG_RD;
    desc.params.driver_ver.version = record->version;
    uint16_t length = 0;
    // The signed comparison ends the name at the first byte that is zero or at least 0x80, so only
    // ASCII characters are sent. The length limit covers a string without a terminator.
    while (length < UVO_DRIVER_NAME_MAX && static_cast<int8_t>(record->driver_string[length]) > 0) {
        length++;
    }
    std::array<uint8_t, UVO_DRIVER_NAME_MAX> name{};
    std::memcpy(name.data(), record->driver_string, length);
    // An empty name is passed as a null buffer, since a buffer with length 0 would be rejected
    // with UVO_ERR_PARAM by both transports.
    return uvo_aq_send_cmd(hw, &desc, length != 0 ? name.data() : nullptr, length, cd);
}

// Goes directly to the given queue, past the retry loops and the emulation answers, because the
// message may be meant for a queue other than the admin queue. The caller must not hold that
// queue's send lock.
int uvo_aq_q_shutdown(uvo_hw* hw, uvo_ctl_q_info* cq, bool unloading)
{
    if (hw->tools_aq != 0) {
        return UVO_SUCCESS;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_q_shutdown);
    if (unloading) {
        desc.params.q_shutdown.driver_unloading = UVO_AQC_DRIVER_UNLOADING;
    }
    return uvo_sq_send_cmd(hw, cq, &desc, nullptr, 0, nullptr);
}

// ======================================================================== descriptor dump

void uvo_debug_cq(uvo_hw* hw, const uvo_ctl_q_info* cq, const uvo_aq_desc* desc, const void* buf,
                  uint16_t buf_capacity, bool response)
{
    // Runs for each command and reply, so it leaves early unless both the hardware layer's mask
    // and the debug print mask allow the output.
    if (desc == nullptr || (hw->debug_mask & DUMP_DEBUG_BITS) == 0 ||
        !KelIsDebugPrintEnabled(UVO_DEBUG_PRINT_MASK)) {
        return;
    }
    const char* name = uvo_ctl_q_name(cq != nullptr ? cq->queue_type : UVO_CTL_Q_UNKNOWN);
    uvo_debug(hw, 0, "%s %s: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n", name,
              response ? "Response" : "Command", desc->opcode, desc->flags, desc->datalen, desc->retval);
    uvo_debug(hw, 0, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
    uvo_debug(hw, 0, "\tparam (0,1)  0x%08X 0x%08X\n", desc->params.generic.param0, desc->params.generic.param1);
    uvo_debug(hw, 0, "\taddr (h,l)   0x%08X 0x%08X\n", desc->params.generic.addr_high,
              desc->params.generic.addr_low);
    // The dump is limited to the caller's capacity, as datalen can come from the firmware and be
    // larger than the buffer. With datalen 64 and a capacity of 16, 16 bytes are printed.
    if (buf != nullptr && desc->datalen != 0 &&
        (desc->flags & (UVO_AQ_FLAG_DD | UVO_AQ_FLAG_CMP | UVO_AQ_FLAG_RD)) != 0) {
        uvo_debug(hw, 0, "Buffer:\n");
        uvo_debug_array(hw, 0, 16, 0, buf, std::min<size_t>(desc->datalen, buf_capacity));
    }
}

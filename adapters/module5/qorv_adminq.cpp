// The `qorv` admin queue: descriptor rings and their buffers in device DMA memory, the
// register set of the function (PF, Tools or VF), queue set-up with the firmware version
// read and stop, the synchronous send that polls the head register, the receive of one
// event, and the descriptor dump.
#include "adapters/module5/qorv_adminq.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"

namespace {

constexpr uint16_t EMULATION_TIMEOUT_DEVICES[] = {0xF0A2, 0xF0A3, 0xFAFA};
constexpr uint32_t FPGA_SEND_DELAY_MS = 10;
constexpr uint32_t DISABLE_WAIT_MS = 2;
constexpr uint32_t DUMP_LINE_BYTES = 16;

qorv_aq_desc* RingDesc(const qorv_adminq_ring& ring, uint32_t index)
{
    return static_cast<qorv_aq_desc*>(ring.desc_buf.va) + index;
}

void WriteRingDesc(const qorv_adminq_ring& ring, uint32_t index, const qorv_aq_desc& desc)
{
    qorv_memcpy(RingDesc(ring, index), &desc, sizeof(desc), QORV_NONDMA_TO_DMA);
}

qorv_aq_desc ReadRingDesc(const qorv_adminq_ring& ring, uint32_t index)
{
    qorv_aq_desc desc{};
    qorv_memcpy(&desc, RingDesc(ring, index), sizeof(desc), QORV_DMA_TO_NONDMA);
    return desc;
}

qorv_asq_cmd_details* DetailsSlot(const qorv_adminq_ring& ring, uint32_t index)
{
    return static_cast<qorv_asq_cmd_details*>(ring.cmd_buf.va) + index;
}

uint16_t Next(uint16_t index, uint16_t count) { return static_cast<uint16_t>(index + 1 == count ? 0 : index + 1); }

// Receive slot i handed (back) to the firmware with its buffer.
void PostReceiveDesc(qorv_hw* hw, uint16_t index)
{
    const qorv_dma_mem& buffer = hw->aq.arq.r[index];
    qorv_aq_desc desc{};
    desc.flags = QORV_AQ_FLAG_BUF;
    if (hw->aq.arq_buf_size > QORV_AQ_LARGE_BUF) {
        desc.flags |= QORV_AQ_FLAG_LB;
    }
    desc.datalen = static_cast<uint16_t>(buffer.size);
    desc.params.generic.addr_high = static_cast<uint32_t>(buffer.pa >> 32);
    desc.params.generic.addr_low = static_cast<uint32_t>(buffer.pa);
    WriteRingDesc(hw->aq.arq, index, desc);
}

// The buffer-info block and one DMA buffer per entry; a failure frees what was taken,
// last first.
qorv_status AllocRingBuffers(qorv_hw* hw, qorv_adminq_ring& ring, uint16_t entries, uint16_t buffer_size,
                             uint32_t type)
{
    qorv_status status = qorv_allocate_virt_mem(hw, &ring.dma_head, entries * uint32_t{sizeof(qorv_dma_mem)});
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    ring.r = static_cast<qorv_dma_mem*>(ring.dma_head.va);
    for (uint16_t i = 0; i < entries; i++) {
        status = qorv_allocate_dma_mem(hw, &ring.r[i], type, buffer_size, QORV_ADMINQ_DESC_ALIGNMENT);
        if (status != QORV_STATUS_SUCCESS) {
            while (i > 0) {
                qorv_free_dma_mem(hw, &ring.r[--i]);
            }
            qorv_free_virt_mem(hw, &ring.dma_head);
            ring.r = nullptr;
            return status;
        }
        if (&ring == &hw->aq.arq) {
            PostReceiveDesc(hw, i);
        }
    }
    return QORV_STATUS_SUCCESS;
}

void FreeRingBuffers(qorv_hw* hw, qorv_adminq_ring& ring, uint16_t entries)
{
    if (ring.r != nullptr) {
        for (uint16_t i = 0; i < entries; i++) {
            // Send entries without a buffer were never taken.
            if (ring.r[i].va != nullptr) {
                qorv_free_dma_mem(hw, &ring.r[i]);
            }
        }
    }
    qorv_free_virt_mem(hw, &ring.dma_head);
    ring.r = nullptr;
}

qorv_status ConfigRingRegs(qorv_hw* hw, const qorv_adminq_ring& ring, uint16_t entries, bool receive)
{
    qorv_wr32(hw, ring.len, 0);
    qorv_wr32(hw, ring.base_high, 0);
    qorv_wr32(hw, ring.base_low, 0);
    qorv_wr32(hw, ring.head, 0);
    qorv_wr32(hw, ring.tail, 0);
    qorv_wr32(hw, ring.base_low, static_cast<uint32_t>(ring.desc_buf.pa));
    qorv_wr32(hw, ring.base_high, static_cast<uint32_t>(ring.desc_buf.pa >> 32));
    qorv_wr32(hw, ring.len, entries | QORV_AQ_LEN_ENABLE);
    if (receive) {
        qorv_wr32(hw, ring.tail, entries - 1u);
    }
    if (qorv_rd32(hw, ring.base_low) != static_cast<uint32_t>(ring.desc_buf.pa)) {
        return QORV_STATUS_ADMIN_QUEUE_ERROR;
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status ShutdownRing(qorv_hw* hw, qorv_adminq_ring& ring, qorv_lock* lock, bool receive)
{
    qorv_acquire_lock(lock);
    if (ring.count == 0) {
        qorv_release_lock(lock);
        return QORV_STATUS_NOT_READY;
    }
    // The Tools queue's registers belong to its owner protocol, not to this stop.
    if (hw->use_tools_aq == 0) {
        qorv_wr32(hw, ring.head, 0);
        qorv_wr32(hw, ring.tail, 0);
        qorv_wr32(hw, ring.len, 0);
        qorv_wr32(hw, ring.base_low, 0);
        qorv_wr32(hw, ring.base_high, 0);
    }
    ring.count = 0;
    if (receive) {
        qorv_free_arq_bufs(hw);
        qorv_free_adminq_arq(hw);
    } else {
        qorv_free_asq_bufs(hw);
        qorv_free_adminq_asq(hw);
    }
    qorv_release_lock(lock);
    return QORV_STATUS_SUCCESS;
}

void InitLocks(qorv_hw* hw)
{
    qorv_init_lock(&hw->aq.asq_spinlock);
    qorv_init_lock(&hw->aq.arq_spinlock);
}

void DestroyLocks(qorv_hw* hw)
{
    qorv_destroy_lock(&hw->aq.asq_spinlock);
    qorv_destroy_lock(&hw->aq.arq_spinlock);
}

// The NVM version words the set-up reads once the firmware answers.
void ReadNvmVersions(qorv_hw* hw)
{
    if (qorv_acquire_nvm(hw, QORV_RESOURCE_READ) != QORV_STATUS_SUCCESS) {
        return;
    }
    uint16_t low = 0;
    uint16_t high = 0;
    uint16_t pointer = 0;
    __qorv_read_nvm_word(hw, QORV_SR_NVM_DEV_STARTER_VERSION, &hw->nvm_version);
    __qorv_read_nvm_word(hw, QORV_SR_NVM_EETRACK_LO, &low);
    __qorv_read_nvm_word(hw, QORV_SR_NVM_EETRACK_HI, &high);
    hw->etrack_id = uint32_t{high} << 16 | low;
    __qorv_read_nvm_word(hw, QORV_SR_BOOT_CONFIG_PTR, &pointer);
    __qorv_read_nvm_word(hw, static_cast<uint16_t>(pointer + QORV_NVM_OEM_VER_OFF), &high);
    __qorv_read_nvm_word(hw, static_cast<uint16_t>(pointer + QORV_NVM_OEM_VER_OFF + 1), &low);
    hw->oem_version = uint32_t{high} << 16 | low;
    qorv_release_nvm(hw);
}

}  // namespace

// ======================================================================== registers, memory

void qorv_adminq_init_regs(qorv_hw* hw)
{
    const bool virtual_function = hw->mac_type == QORV_MAC_RUNDAL_VF || hw->mac_type == QORV_MAC_RUPSI_VF;
    const qorv_adminq_regs& regs = virtual_function  ? QORV_VF_ADMINQ_REGS
                                   : hw->use_tools_aq ? QORV_TOOLS_ADMINQ_REGS
                                                      : QORV_PF_ADMINQ_REGS;
    qorv_adminq_ring& asq = hw->aq.asq;
    asq.head = regs.asq_head;
    asq.tail = regs.asq_tail;
    asq.len = regs.asq_len;
    asq.base_high = regs.asq_base_high;
    asq.base_low = regs.asq_base_low;
    qorv_adminq_ring& arq = hw->aq.arq;
    arq.head = regs.arq_head;
    arq.tail = regs.arq_tail;
    arq.len = regs.arq_len;
    arq.base_high = regs.arq_base_high;
    arq.base_low = regs.arq_base_low;
}

qorv_status qorv_alloc_adminq_asq_ring(qorv_hw* hw)
{
    const uint32_t entries = hw->aq.num_asq_entries;
    qorv_status status = qorv_allocate_dma_mem(hw, &hw->aq.asq.desc_buf, qorv_mem_atq_ring,
                                               entries * uint64_t{sizeof(qorv_aq_desc)}, QORV_ADMINQ_DESC_ALIGNMENT);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    status = qorv_allocate_virt_mem(hw, &hw->aq.asq.cmd_buf, entries * uint32_t{sizeof(qorv_asq_cmd_details)});
    if (status != QORV_STATUS_SUCCESS) {
        qorv_free_dma_mem(hw, &hw->aq.asq.desc_buf);
    }
    return status;
}

qorv_status qorv_alloc_adminq_arq_ring(qorv_hw* hw)
{
    return qorv_allocate_dma_mem(hw, &hw->aq.arq.desc_buf, qorv_mem_arq_ring,
                                 hw->aq.num_arq_entries * uint64_t{sizeof(qorv_aq_desc)}, QORV_ADMINQ_DESC_ALIGNMENT);
}

qorv_status qorv_alloc_asq_bufs(qorv_hw* hw)
{
    return AllocRingBuffers(hw, hw->aq.asq, hw->aq.num_asq_entries, hw->aq.asq_buf_size, qorv_mem_asq_buf);
}

qorv_status qorv_alloc_arq_bufs(qorv_hw* hw)
{
    return AllocRingBuffers(hw, hw->aq.arq, hw->aq.num_arq_entries, hw->aq.arq_buf_size, qorv_mem_arq_buf);
}

void qorv_free_adminq_asq(qorv_hw* hw)
{
    qorv_free_virt_mem(hw, &hw->aq.asq.cmd_buf);
    qorv_free_dma_mem(hw, &hw->aq.asq.desc_buf);
}

void qorv_free_adminq_arq(qorv_hw* hw) { qorv_free_dma_mem(hw, &hw->aq.arq.desc_buf); }

void qorv_free_asq_bufs(qorv_hw* hw) { FreeRingBuffers(hw, hw->aq.asq, hw->aq.num_asq_entries); }

void qorv_free_arq_bufs(qorv_hw* hw) { FreeRingBuffers(hw, hw->aq.arq, hw->aq.num_arq_entries); }

qorv_status qorv_config_asq_regs(qorv_hw* hw)
{
    return ConfigRingRegs(hw, hw->aq.asq, hw->aq.num_asq_entries, false);
}

qorv_status qorv_config_arq_regs(qorv_hw* hw)
{
    return ConfigRingRegs(hw, hw->aq.arq, hw->aq.num_arq_entries, true);
}

// ======================================================================== set-up and stop

qorv_status qorv_init_asq(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    qorv_adminq_ring& asq = hw->aq.asq;
    if (asq.count != 0) {
        return QORV_STATUS_NOT_READY;
    }
    if (hw->aq.num_asq_entries == 0 || hw->aq.asq_buf_size == 0) {
        return QORV_STATUS_WRONG_CONFIGURATION;
    }
    asq.next_to_use = 0;
    asq.next_to_clean = 0;
    qorv_status status = qorv_alloc_adminq_asq_ring(hw);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    status = qorv_alloc_asq_bufs(hw);
    if (status == QORV_STATUS_SUCCESS) {
        status = qorv_config_asq_regs(hw);
        if (status != QORV_STATUS_SUCCESS) {
            qorv_free_asq_bufs(hw);
        }
    }
    if (status != QORV_STATUS_SUCCESS) {
        qorv_free_adminq_asq(hw);
        return status;
    }
    asq.count = hw->aq.num_asq_entries;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_init_arq(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    qorv_adminq_ring& arq = hw->aq.arq;
    if (arq.count != 0) {
        return QORV_STATUS_NOT_READY;
    }
    if (hw->aq.num_arq_entries == 0 || hw->aq.arq_buf_size == 0) {
        return QORV_STATUS_WRONG_CONFIGURATION;
    }
    arq.next_to_use = 0;
    arq.next_to_clean = 0;
    qorv_status status = qorv_alloc_adminq_arq_ring(hw);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    status = qorv_alloc_arq_bufs(hw);
    if (status == QORV_STATUS_SUCCESS) {
        status = qorv_config_arq_regs(hw);
        if (status != QORV_STATUS_SUCCESS) {
            qorv_free_arq_bufs(hw);
        }
    }
    if (status != QORV_STATUS_SUCCESS) {
        qorv_free_adminq_arq(hw);
        return status;
    }
    arq.count = hw->aq.num_arq_entries;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_shutdown_asq(qorv_hw* hw) { return ShutdownRing(hw, hw->aq.asq, &hw->aq.asq_spinlock, false); }

qorv_status qorv_shutdown_arq(qorv_hw* hw) { return ShutdownRing(hw, hw->aq.arq, &hw->aq.arq_spinlock, true); }

qorv_status qorv_resume_aq(qorv_hw* hw)
{
    hw->aq.asq.next_to_use = 0;
    hw->aq.asq.next_to_clean = 0;
    qorv_config_asq_regs(hw);
    hw->aq.arq.next_to_use = 0;
    hw->aq.arq.next_to_clean = 0;
    return qorv_config_arq_regs(hw);
}

qorv_status qorv_init_adminq(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    qorv_adminq_info& aq = hw->aq;
    if (aq.num_arq_entries == 0 || aq.num_asq_entries == 0 || aq.arq_buf_size == 0 || aq.asq_buf_size == 0) {
        return QORV_STATUS_WRONG_CONFIGURATION;
    }
    InitLocks(hw);
    qorv_adminq_init_regs(hw);
    const bool emulation = std::find(std::begin(EMULATION_TIMEOUT_DEVICES), std::end(EMULATION_TIMEOUT_DEVICES),
                                     hw->device_id) != std::end(EMULATION_TIMEOUT_DEVICES);
    aq.asq_cmd_timeout = emulation ? QORV_ASQ_CMD_TIMEOUT_EMULATION : QORV_ASQ_CMD_TIMEOUT;

    qorv_status status = qorv_init_asq(hw);
    if (status != QORV_STATUS_SUCCESS) {
        DestroyLocks(hw);
        return status;
    }
    status = qorv_init_arq(hw);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_shutdown_asq(hw);
        DestroyLocks(hw);
        return status;
    }

    for (uint32_t attempt = 1;; attempt++) {
        status = qorv_aq_get_firmware_version(hw, &aq.fw_maj_ver, &aq.fw_min_ver, &aq.fw_build, &aq.api_maj_ver,
                                              &aq.api_min_ver, nullptr);
        if (status != QORV_STATUS_ADMIN_QUEUE_TIMEOUT || attempt == QORV_AQ_VERSION_TRIES) {
            break;
        }
        qorv_msec_delay(QORV_AQ_VERSION_RETRY_MS);
        qorv_resume_aq(hw);
    }
    if (status == QORV_STATUS_SUCCESS) {
        qorv_set_hw_flags(hw);
        ReadNvmVersions(hw);
        if (aq.api_maj_ver > QORV_FW_API_VERSION_MAJOR && hw->skip_api_check == 0) {
            status = QORV_STATUS_WRONG_FW_API_VERSION;
        }
    }
    if (status != QORV_STATUS_SUCCESS) {
        qorv_shutdown_arq(hw);
        qorv_shutdown_asq(hw);
        DestroyLocks(hw);
        return status;
    }
    // A resource a previous owner left held is given back; nobody waits for the answer.
    qorv_aq_release_resource(hw, QORV_NVM_RESOURCE_ID, 0, nullptr);
    hw->nvm_release_on_done = 0;
    hw->nvm_update_state = 0;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_shutdown_adminq(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    if (hw->use_tools_aq == 0 && qorv_check_asq_alive(hw)) {
        qorv_aq_queue_shutdown(hw, true);
    }
    qorv_shutdown_asq(hw);
    qorv_shutdown_arq(hw);
    DestroyLocks(hw);
    if (hw->nvm_buff.va != nullptr) {
        qorv_free_virt_mem(hw, &hw->nvm_buff);
    }
    return QORV_STATUS_SUCCESS;
}

bool qorv_check_asq_alive(qorv_hw* hw)
{
    return hw->aq.asq.len != 0 && (qorv_rd32(hw, hw->aq.asq.len) & QORV_AQ_LEN_ENABLE) != 0;
}

qorv_status qorv_aq_queue_shutdown(qorv_hw* hw, bool unloading)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_queue_shutdown);
    desc.params.queue_shutdown.driver_unloading = unloading ? 1 : 0;
    return qorv_send_direct(hw, &desc, nullptr);
}

void qorv_adminq_disable(qorv_hw* hw)
{
    qorv_wr32(hw, hw->aq.asq.len, 0);
    qorv_wr32(hw, hw->aq.arq.len, 0);
    qorv_msec_delay(DISABLE_WAIT_MS);
}

// ======================================================================== send

void qorv_fill_default_direct_cmd_desc(qorv_aq_desc* desc, uint16_t opcode)
{
    std::memset(desc, 0, sizeof(*desc));
    desc->opcode = opcode;
    desc->flags = QORV_AQ_FLAG_SI;
}

bool qorv_asq_done(qorv_hw* hw) { return qorv_rd32(hw, hw->aq.asq.head) == hw->aq.asq.next_to_use; }

uint16_t qorv_clean_asq(qorv_hw* hw)
{
    qorv_adminq_ring& asq = hw->aq.asq;
    uint16_t ntc = asq.next_to_clean;
    for (;;) {
        const uint32_t head = qorv_rd32(hw, asq.head);
        if (head >= asq.count) {
            qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "Read head value is improper\n");
            return 0;
        }
        if (head == ntc) {
            break;
        }
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "ntc %d head %d.\n", ntc, static_cast<int>(head));
        qorv_asq_cmd_details* details = DetailsSlot(asq, ntc);
        if (details->callback != nullptr) {
            qorv_aq_desc completed = ReadRingDesc(asq, ntc);
            details->callback(hw, &completed);
        }
        qorv_memset(RingDesc(asq, ntc), 0, sizeof(qorv_aq_desc), QORV_DMA_MEM);
        std::memset(details, 0, sizeof(*details));
        ntc = Next(ntc, asq.count);
    }
    asq.next_to_clean = ntc;
    return static_cast<uint16_t>((ntc > asq.next_to_use ? 0 : asq.count) + ntc - asq.next_to_use - 1);
}

qorv_status qorv_asq_send_command_exec(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                       qorv_asq_cmd_details* cmd_details)
{
    qorv_adminq_info& aq = hw->aq;
    qorv_adminq_ring& asq = aq.asq;
    aq.asq_last_status = 0;
    if (asq.count == 0) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: Admin queue not initialized.\n");
        return QORV_STATUS_QUEUE_NOT_SET_UP;
    }
    const uint32_t head = qorv_rd32(hw, asq.head);
    if (head >= asq.count) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: head overrun at %d\n", static_cast<int>(head));
        return QORV_STATUS_ADMIN_QUEUE_FULL;
    }
    qorv_asq_cmd_details* details = DetailsSlot(asq, asq.next_to_use);
    if (cmd_details != nullptr) {
        *details = *cmd_details;
        if (details->cookie != 0) {
            desc->cookie_high = static_cast<uint32_t>(details->cookie >> 32);
            desc->cookie_low = static_cast<uint32_t>(details->cookie);
        }
    } else {
        std::memset(details, 0, sizeof(*details));
    }
    desc->flags = static_cast<uint16_t>((desc->flags & ~details->flags_dis) | details->flags_ena);
    if (buffer_size > aq.asq_buf_size) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: Invalid buffer size: %d.\n", buffer_size);
        return QORV_STATUS_INVALID_SIZE;
    }
    if (details->postpone != 0 && details->async == 0) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: Async flag not set along with postpone flag");
        return QORV_STATUS_INVALID_PARAMETER;
    }
    if (qorv_clean_asq(hw) == 0) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: Error queue is full.\n");
        return QORV_STATUS_ADMIN_QUEUE_FULL;
    }

    // The ring gets the caller's descriptor pointing at the slot's own DMA buffer; the
    // caller's descriptor keeps its values until the completion copy.
    const uint16_t slot = asq.next_to_use;
    qorv_aq_desc command = *desc;
    const qorv_dma_mem& dma_buffer = asq.r[slot];
    if (buffer != nullptr) {
        qorv_memcpy(dma_buffer.va, buffer, buffer_size, QORV_NONDMA_TO_DMA);
        command.datalen = buffer_size;
        command.params.generic.addr_high = static_cast<uint32_t>(dma_buffer.pa >> 32);
        command.params.generic.addr_low = static_cast<uint32_t>(dma_buffer.pa);
    }
    WriteRingDesc(asq, slot, command);
    qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer:\n");
    qorv_debug_aq(hw, QORV_DEBUG_AQ_COMMAND, &command, buffer, buffer_size);

    if (hw->is_fpga != 0) {
        qorv_msec_delay(FPGA_SEND_DELAY_MS);
    }
    asq.next_to_use = Next(slot, asq.count);
    if (details->postpone == 0) {
        qorv_wr32(hw, asq.tail, asq.next_to_use);
    }

    bool done = false;
    if (details->async == 0 && details->postpone == 0) {
        uint32_t elapsed = 0;
        while (!(done = qorv_asq_done(hw)) && elapsed < aq.asq_cmd_timeout) {
            qorv_usec_delay(QORV_ASQ_POLL_STEP_US);
            elapsed += QORV_ASQ_POLL_STEP_US;
        }
    } else {
        done = qorv_asq_done(hw);
    }

    const qorv_aq_desc written_back = ReadRingDesc(asq, slot);
    if (done) {
        *desc = written_back;
        if (buffer != nullptr) {
            qorv_memcpy(buffer, dma_buffer.va, buffer_size, QORV_DMA_TO_NONDMA);
        }
        const uint16_t retval = desc->retval;
        if (retval != 0) {
            qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: Command completed with error 0x%X.\n", retval);
        }
        const uint16_t code = retval & 0xFF;
        const qorv_status status = code == QORV_AQ_RC_OK      ? QORV_STATUS_SUCCESS
                                   : code == QORV_AQ_RC_EBUSY ? QORV_STATUS_NOT_READY
                                                              : QORV_STATUS_ADMIN_QUEUE_ERROR;
        aq.asq_last_status = code;
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer writeback:\n");
        qorv_debug_aq(hw, QORV_DEBUG_AQ_COMMAND, desc, buffer, buffer_size);
        if (details->wb_desc != nullptr) {
            *details->wb_desc = written_back;
        }
        return status;
    }
    qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: desc and buffer writeback:\n");
    qorv_debug_aq(hw, QORV_DEBUG_AQ_COMMAND, &written_back, buffer, buffer_size);
    if (details->wb_desc != nullptr) {
        *details->wb_desc = written_back;
    }
    if (details->async != 0 || details->postpone != 0) {
        return QORV_STATUS_SUCCESS;
    }
    if ((qorv_rd32(hw, asq.len) & QORV_AQ_LEN_CRITICAL) != 0) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: AQ Critical error.\n");
        return QORV_STATUS_ADMIN_QUEUE_CRITICAL;
    }
    qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQTX: Writeback timeout.\n");
    return QORV_STATUS_ADMIN_QUEUE_TIMEOUT;
}

qorv_status qorv_asq_send_command_locked(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                         qorv_asq_cmd_details* details)
{
    qorv_acquire_lock(&hw->aq.asq_spinlock);
    const qorv_status status = qorv_asq_send_command_exec(hw, desc, buffer, buffer_size, details);
    qorv_release_lock(&hw->aq.asq_spinlock);
    return status;
}

qorv_status qorv_asq_send_command_status(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                         qorv_asq_cmd_details* details, uint32_t* last_status)
{
    const qorv_status status = qorv_asq_send_command_locked(hw, desc, buffer, buffer_size, details);
    if (last_status != nullptr) {
        *last_status = hw->aq.asq_last_status;
    }
    return status;
}

// ======================================================================== receive

qorv_status qorv_clean_arq_element(qorv_hw* hw, qorv_arq_event_info* event, uint16_t* pending)
{
    qorv_adminq_ring& arq = hw->aq.arq;
    std::memset(&event->desc, 0, sizeof(event->desc));
    qorv_acquire_lock(&hw->aq.arq_spinlock);
    qorv_status status = QORV_STATUS_SUCCESS;
    uint16_t waiting = 0;
    if (arq.count == 0) {
        qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQRX: Admin queue not initialized.\n");
        status = QORV_STATUS_QUEUE_NOT_SET_UP;
    } else {
        const uint16_t ntc = arq.next_to_clean;
        const auto ntu = static_cast<uint16_t>(qorv_rd32(hw, arq.head) & QORV_AQ_HEAD_MASK);
        if (ntu == ntc) {
            status = QORV_STATUS_ADMIN_QUEUE_NO_WORK;
        } else {
            const qorv_aq_desc received = ReadRingDesc(arq, ntc);
            hw->aq.arq_last_status = received.retval;
            if ((received.flags & QORV_AQ_FLAG_ERR) != 0) {
                status = QORV_STATUS_ADMIN_QUEUE_ERROR;
                qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQRX: Event received with error 0x%X.\n",
                                 hw->aq.arq_last_status);
            }
            event->desc = received;
            // Bounded by the caller's buffer and by the slot's own, whatever length the
            // firmware wrote.
            event->msg_len = std::min({received.datalen, event->buf_len, hw->aq.arq_buf_size});
            if (event->msg_buf != nullptr && event->msg_len != 0) {
                qorv_memcpy(event->msg_buf, arq.r[ntc].va, event->msg_len, QORV_DMA_TO_NONDMA);
            }
            qorv_debug_print(hw, QORV_DEBUG_AQ_MESSAGE, "AQRX: desc and buffer:\n");
            // Only what was copied into the caller's buffer is dumped from it.
            qorv_debug_aq(hw, QORV_DEBUG_AQ_COMMAND, &event->desc, event->msg_buf, event->msg_len);
            PostReceiveDesc(hw, ntc);
            qorv_wr32(hw, arq.tail, ntc);
            arq.next_to_clean = Next(ntc, arq.count);
            arq.next_to_use = ntu;
            const uint16_t cleaned = arq.next_to_clean;
            waiting = static_cast<uint16_t>((cleaned > ntu ? arq.count : 0) + ntu - cleaned);
        }
    }
    if (pending != nullptr) {
        *pending = waiting;
    }
    qorv_release_lock(&hw->aq.arq_spinlock);
    return status;
}

// ======================================================================== descriptor dump

void qorv_debug_aq(qorv_hw* hw, uint32_t mask, const qorv_aq_desc* desc, const void* buffer, uint16_t buffer_length)
{
    if ((mask & hw->debug_mask) == 0 || desc == nullptr) {
        return;
    }
    qorv_debug_print(hw, mask, "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n", desc->opcode,
                     desc->flags, desc->datalen, desc->retval);
    qorv_debug_print(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
    qorv_debug_print(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", desc->params.generic.param0,
                     desc->params.generic.param1);
    qorv_debug_print(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", desc->params.generic.addr_high,
                     desc->params.generic.addr_low);
    if (buffer == nullptr || buffer_length == 0 || desc->datalen == 0 || (mask & QORV_DEBUG_AQ_DESC_BUFFER) == 0) {
        return;
    }
    qorv_debug_print(hw, mask, "AQ CMD Buffer:\n");
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint32_t length = std::min(buffer_length, desc->datalen);
    for (uint32_t offset = 0; offset < length; offset += DUMP_LINE_BYTES) {
        // The last line is printed from a zero-padded copy.
        std::array<uint8_t, DUMP_LINE_BYTES> line{};
        std::memcpy(line.data(), bytes + offset, std::min(DUMP_LINE_BYTES, length - offset));
        qorv_debug_print(hw, mask,
                         "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n",
                         offset, line[0], line[1], line[2], line[3], line[4], line[5], line[6], line[7], line[8],
                         line[9], line[10], line[11], line[12], line[13], line[14], line[15]);
    }
}

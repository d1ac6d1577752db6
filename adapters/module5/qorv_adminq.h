// The `qorv` admin queue: register sets, ring allocation and programming, queue set-up
// and stop, the synchronous send, the receive of one event, and the descriptor dump.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

constexpr uint32_t QORV_ASQ_CMD_TIMEOUT = 500000;            // µs
constexpr uint32_t QORV_ASQ_CMD_TIMEOUT_EMULATION = 40000000;  // µs, devices 0xF0A2, 0xF0A3, 0xFAFA
constexpr uint32_t QORV_ASQ_POLL_STEP_US = 50;
constexpr uint32_t QORV_AQ_VERSION_TRIES = 10;
constexpr uint32_t QORV_AQ_VERSION_RETRY_MS = 100;
constexpr uint16_t QORV_FW_API_VERSION_MAJOR = 1;  // the newest API major the layer speaks

// Marks an attached buffer: the firmware writes it, or reads it (`to_firmware`); a large
// mark is added above 512 bytes unless the command's layout has none.
inline void qorv_mark_buffer(qorv_aq_desc* desc, uint32_t size, bool to_firmware, bool large_mark = true)
{
    desc->flags |= QORV_AQ_FLAG_BUF;
    if (to_firmware) {
        desc->flags |= QORV_AQ_FLAG_RD;
    }
    if (large_mark && size > QORV_AQ_LARGE_BUF) {
        desc->flags |= QORV_AQ_FLAG_LB;
    }
}

// Bytes of a list of count elements; false when they would not fit a command's 16-bit
// length (a wrapped length would describe fewer elements than the command counts).
inline bool qorv_list_size(uint32_t count, uint32_t element_size, uint16_t* size)
{
    const uint32_t bytes = count * element_size;
    if (bytes > UINT16_MAX) {
        return false;
    }
    *size = static_cast<uint16_t>(bytes);
    return true;
}

// ---- set-up and stop (sizes preset in `aq`) ----
qorv_status qorv_init_adminq(qorv_hw* hw);
qorv_status qorv_shutdown_adminq(qorv_hw* hw);
qorv_status qorv_resume_aq(qorv_hw* hw);
qorv_status qorv_init_asq(qorv_hw* hw);
qorv_status qorv_init_arq(qorv_hw* hw);
qorv_status qorv_shutdown_asq(qorv_hw* hw);
qorv_status qorv_shutdown_arq(qorv_hw* hw);
void qorv_adminq_init_regs(qorv_hw* hw);
qorv_status qorv_alloc_adminq_asq_ring(qorv_hw* hw);
qorv_status qorv_alloc_adminq_arq_ring(qorv_hw* hw);
qorv_status qorv_alloc_asq_bufs(qorv_hw* hw);
qorv_status qorv_alloc_arq_bufs(qorv_hw* hw);
void qorv_free_adminq_asq(qorv_hw* hw);
void qorv_free_adminq_arq(qorv_hw* hw);
void qorv_free_asq_bufs(qorv_hw* hw);
void qorv_free_arq_bufs(qorv_hw* hw);
qorv_status qorv_config_asq_regs(qorv_hw* hw);
qorv_status qorv_config_arq_regs(qorv_hw* hw);
// Writes 0 to both length registers, then waits 2 ms.
void qorv_adminq_disable(qorv_hw* hw);
qorv_status qorv_aq_queue_shutdown(qorv_hw* hw, bool unloading);

// ---- send ----
void qorv_fill_default_direct_cmd_desc(qorv_aq_desc* desc, uint16_t opcode);
qorv_status qorv_asq_send_command_exec(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                       qorv_asq_cmd_details* details);
qorv_status qorv_asq_send_command_locked(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                         qorv_asq_cmd_details* details);
// As the locked send; also stores the last send status (when the pointer is given).
qorv_status qorv_asq_send_command_status(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                         qorv_asq_cmd_details* details, uint32_t* last_status);
// Free send slots after reclaiming the completed ones.
uint16_t qorv_clean_asq(qorv_hw* hw);
bool qorv_asq_done(qorv_hw* hw);
bool qorv_check_asq_alive(qorv_hw* hw);

// A command without a buffer, through the OS hook's transport.
inline qorv_status qorv_send_direct(qorv_hw* hw, qorv_aq_desc* desc, qorv_asq_cmd_details* details)
{
    return qorv_asq_send_command(hw, desc, nullptr, 0, details);
}

// ---- receive ----
// One event: 0, -32, -57 (nothing waiting) or -53 (the event carries an error; still
// delivered). Pending (may be null) gets the events still waiting.
qorv_status qorv_clean_arq_element(qorv_hw* hw, qorv_arq_event_info* event, uint16_t* pending);

// ---- descriptor dump (when the mask meets `debug_mask`) ----
void qorv_debug_aq(qorv_hw* hw, uint32_t mask, const qorv_aq_desc* desc, const void* buffer, uint16_t buffer_length);

// Builders of the alternate-RAM commands (single, indirect, write done), the firmware
// debug dump and the LLDP agent stop, which the adapter module's firmware services and
// initialisation use.
#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"

namespace {

constexpr uint32_t NO_SECOND_ADDRESS = 0xFFFFFFFF;
constexpr uint32_t INDIRECT_LARGE_WORDS = 128;  // a run above this carries the large-buffer mark

// The indirect forms: first address and word count; the buffer holds count words.
qorv_status SendIndirect(qorv_hw* hw, uint16_t opcode, uint32_t address, uint32_t words, void* buffer)
{
    uint16_t size = 0;
    if (buffer == nullptr || !qorv_list_size(words, sizeof(uint32_t), &size)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    // Both directions carry the read mark; the large mark counts words, not bytes.
    qorv_mark_buffer(&desc, size, true, false);
    if (words > INDIRECT_LARGE_WORDS) {
        desc.flags |= QORV_AQ_FLAG_LB;
    }
    desc.params.alternate_indirect.address = address;
    desc.params.alternate_indirect.length = words;
    return qorv_asq_send_command(hw, &desc, buffer, size, nullptr);
}

}  // namespace

qorv_status qorv_aq_alternate_write(qorv_hw* hw, uint32_t address0, uint32_t value0, uint32_t address1,
                                    uint32_t value1)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_alternate_write);
    desc.params.alternate = {address0, value0, address1, value1};
    return qorv_send_direct(hw, &desc, nullptr);
}

qorv_status qorv_aq_alternate_read(qorv_hw* hw, uint32_t address0, uint32_t* value0, uint32_t address1,
                                   uint32_t* value1)
{
    if (value0 == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_alternate_read);
    desc.params.alternate.address0 = address0;
    desc.params.alternate.address1 = value1 != nullptr ? address1 : NO_SECOND_ADDRESS;
    const qorv_status status = qorv_send_direct(hw, &desc, nullptr);
    if (status == QORV_STATUS_SUCCESS) {
        *value0 = desc.params.alternate.data0;
        if (value1 != nullptr) {
            *value1 = desc.params.alternate.data1;
        }
    }
    return status;
}

qorv_status qorv_aq_alternate_write_indirect(qorv_hw* hw, uint32_t address, uint32_t words, void* buffer)
{
    return SendIndirect(hw, qorv_aqc_opc_alternate_write_indirect, address, words, buffer);
}

qorv_status qorv_aq_alternate_read_indirect(qorv_hw* hw, uint32_t address, uint32_t words, void* buffer)
{
    return SendIndirect(hw, qorv_aqc_opc_alternate_read_indirect, address, words, buffer);
}

qorv_status qorv_aq_alternate_write_done(qorv_hw* hw, uint8_t boot_mode, bool* reset_needed)
{
    if (reset_needed == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_alternate_write_done);
    desc.params.alternate_done.cmd_flags = boot_mode;
    const qorv_status status = qorv_send_direct(hw, &desc, nullptr);
    if (status == QORV_STATUS_SUCCESS) {
        *reset_needed = (desc.params.alternate_done.cmd_flags & QORV_AQ_ALTERNATE_RESET_NEEDED) != 0;
    }
    return status;
}

qorv_status qorv_aq_stop_lldp(qorv_hw* hw, bool shutdown_agent, bool persist)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_lldp_stop);
    if (shutdown_agent) {
        desc.params.lldp_stop.command |= QORV_AQ_LLDP_AGENT_SHUTDOWN;
    }
    if (persist) {
        if ((hw->flags & QORV_HW_FLAG_LLDP_PERSISTENT) != 0) {
            desc.params.lldp_stop.command |= QORV_AQ_LLDP_AGENT_STOP_PERSIST;
        } else {
            qorv_debug_print(hw, QORV_DEBUG_ALL, "Persistent Stop LLDP not supported by current FW version.\n");
        }
    }
    return qorv_send_direct(hw, &desc, nullptr);
}

qorv_status qorv_aq_debug_dump(qorv_hw* hw, uint8_t cluster_id, uint8_t table_id, uint32_t start_index,
                               uint16_t size, void* buffer, uint16_t* returned_size, uint8_t* next_table_id,
                               uint32_t* next_index)
{
    if (buffer == nullptr || size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_debug_dump);
    qorv_mark_buffer(&desc, size, false);
    desc.params.debug_dump.cluster_id = cluster_id;
    desc.params.debug_dump.table_id = table_id;
    desc.params.debug_dump.idx = start_index;
    const qorv_status status = qorv_asq_send_command(hw, &desc, buffer, size, nullptr);
    if (status == QORV_STATUS_SUCCESS) {
        if (returned_size != nullptr) {
            *returned_size = desc.datalen;
        }
        if (next_table_id != nullptr) {
            *next_table_id = desc.params.debug_dump.table_id;
        }
        if (next_index != nullptr) {
            *next_index = desc.params.debug_dump.idx;
        }
    }
    return status;
}

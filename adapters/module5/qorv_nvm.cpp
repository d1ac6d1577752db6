// NVM access of the `qorv` layer: the NVM description from the NVM registers, Shadow RAM
// words through the control register or the firmware's NVM read, sector-bounded firmware
// reads and writes, ownership of the firmware's NVM resource with its bounded waits, the
// Shadow RAM checksum, the part-number string and the firmware's other NVM commands.
#include "adapters/module5/qorv_nvm.h"

#include <algorithm>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_register.h"

namespace {

bool UsesAqAccess(const qorv_hw* hw) { return (hw->flags & QORV_HW_FLAG_AQ_NVM_ACCESS) != 0; }

bool IsPointerUnset(uint16_t pointer) { return (pointer & QORV_SR_POINTER_UNSET_MASK) == QORV_SR_POINTER_UNSET_MASK; }

// Words [offset, offset + words) fit the Shadow RAM, one firmware command and one sector.
enum class Span { Fits, BeyondShadowRam, TooLong, CrossesSector };
Span CheckSpan(const qorv_hw* hw, uint32_t offset, uint32_t words)
{
    if (offset + words > hw->sr_words) {
        return Span::BeyondShadowRam;
    }
    if (words > QORV_SR_SECTOR_WORDS) {
        return Span::TooLong;
    }
    if (words == 0 || offset / QORV_SR_SECTOR_WORDS != (offset + words - 1) / QORV_SR_SECTOR_WORDS) {
        return Span::CrossesSector;
    }
    return Span::Fits;
}

// Details that name the context's NVM write-back descriptor as the target.
qorv_asq_cmd_details NvmWriteBackDetails(qorv_hw* hw)
{
    qorv_asq_cmd_details details{};
    details.wb_desc = &hw->nvm_wb_desc;
    return details;
}

// Shared by the read, erase and update commands: opcode, flags byte, module, length and
// the byte offset, which the command carries in 24 bits.
qorv_status SendNvmCommand(qorv_hw* hw, uint16_t opcode, uint8_t command_flags, uint8_t module_pointer,
                           uint32_t offset, uint16_t length, void* data, bool to_firmware,
                           qorv_asq_cmd_details* details)
{
    if (offset > QORV_AQ_NVM_MAX_OFFSET) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    if (data != nullptr) {
        qorv_mark_buffer(&desc, length, to_firmware);
    }
    desc.params.nvm.command_flags = command_flags;
    desc.params.nvm.module_pointer = module_pointer;
    desc.params.nvm.length = length;
    desc.params.nvm.offset = offset;
    return qorv_asq_send_command(hw, &desc, data, data != nullptr ? length : 0, details);
}

qorv_status RequestNvm(qorv_hw* hw, uint16_t access, uint64_t* timeout)
{
    return qorv_aq_request_resource(hw, QORV_NVM_RESOURCE_ID, access, 0, timeout, nullptr);
}

}  // namespace

// ======================================================================== description

qorv_status qorv_init_nvm(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    const uint32_t gens = qorv_rd32(hw, QORV_GLNVM_GENS);
    const uint32_t exponent = (gens >> QORV_GLNVM_GENS_SR_SIZE_SHIFT) & QORV_GLNVM_GENS_SR_SIZE_MASK;
    hw->sr_words = static_cast<uint16_t>(QORV_SR_MIN_WORDS << exponent);
    if ((qorv_rd32(hw, QORV_GLNVM_FLA) & QORV_GLNVM_FLA_LOCKED) != 0) {
        hw->nvm_timeout = QORV_NVM_TIMEOUT_MS;
        hw->nvm_blank = 0;
        return QORV_STATUS_SUCCESS;
    }
    hw->nvm_blank = 1;
    qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM init error: unsupported blank mode.\n");
    return QORV_STATUS_NVM_BLANK_MODE;
}

qorv_status qorv_poll_sr_srctl_done_bit(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    for (uint32_t poll = 0; poll < QORV_SRCTL_POLLS; poll++) {
        if ((qorv_rd32(hw, QORV_GLNVM_SRCTL) & QORV_GLNVM_SRCTL_DONE) != 0) {
            return QORV_STATUS_SUCCESS;
        }
        qorv_usec_delay(QORV_SRCTL_POLL_US);
    }
    qorv_debug_print(hw, QORV_DEBUG_NVM, "Done bit in GLNVM_SRCTL not set");
    return QORV_STATUS_TIMEOUT;
}

// ======================================================================== ownership

qorv_status qorv_aq_request_resource(qorv_hw* hw, uint16_t resource, uint16_t access, uint8_t number,
                                     uint64_t* timeout, qorv_asq_cmd_details* details)
{
    qorv_trace_entry(__func__);
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_request_resource);
    desc.params.resource.resource_id = resource;
    desc.params.resource.access_type = access;
    desc.params.resource.resource_number = number;
    qorv_status status = qorv_send_direct(hw, &desc, details);
    if (desc.retval == QORV_AQ_RC_EACCES) {
        status = QORV_STATUS_RESOURCE_DENIED;
    }
    // While another owner holds it, the time-out is what that owner has left.
    if ((status == QORV_STATUS_SUCCESS || hw->aq.asq_last_status == QORV_AQ_RC_EBUSY) && timeout != nullptr) {
        *timeout = desc.params.resource.timeout;
    }
    return status;
}

qorv_status qorv_aq_release_resource(qorv_hw* hw, uint16_t resource, uint8_t number, qorv_asq_cmd_details* details)
{
    qorv_trace_entry(__func__);
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_release_resource);
    desc.params.resource.resource_id = resource;
    desc.params.resource.resource_number = number;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_acquire_nvm(qorv_hw* hw, uint16_t access)
{
    qorv_trace_entry(__func__);
    if (hw->nvm_blank != 0) {
        return QORV_STATUS_SUCCESS;
    }
    uint64_t timeout = 0;
    qorv_status status = RequestNvm(hw, access, &timeout);
    uint32_t previous = qorv_rd32(hw, QORV_GLVFGEN_TIMER);
    hw->nvm_deadline = timeout * 1000 + previous;
    if (status == QORV_STATUS_RESOURCE_DENIED) {
        // The firmware still counts this function as the holder: give it back and ask again.
        qorv_release_nvm(hw);
        qorv_msec_delay(QORV_NVM_ACQUIRE_POLL_MS);
        status = RequestNvm(hw, access, &timeout);
    }
    if (status == QORV_STATUS_SUCCESS) {
        return QORV_STATUS_SUCCESS;
    }
    qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n", access,
                     static_cast<unsigned long long>(timeout), status, static_cast<int>(hw->aq.asq_last_status));
    if (timeout == 0) {
        return status;
    }
    // Wait for the holder on the device's timer; the poll count also ends the wait, so a
    // timer that never moves cannot hold the caller for ever.
    uint64_t waited = 0;
    for (uint32_t poll = 1;; poll++) {
        qorv_msec_delay(QORV_NVM_ACQUIRE_POLL_MS);
        const uint32_t now = qorv_rd32(hw, QORV_GLVFGEN_TIMER);
        waited += static_cast<uint32_t>(now - previous);  // the timer wraps at 32 bits
        previous = now;
        status = RequestNvm(hw, access, &timeout);
        if (status == QORV_STATUS_SUCCESS) {
            hw->nvm_deadline = timeout * 1000 + now;
            return QORV_STATUS_SUCCESS;
        }
        if (waited > QORV_NVM_ACQUIRE_LIMIT_US || timeout == 0 || poll >= QORV_NVM_ACQUIRE_MAX_POLLS) {
            break;
        }
    }
    hw->nvm_deadline = 0;
    qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM acquire timed out, wait %llu ms before trying again. status=%d aq_err=%d\n",
                     static_cast<unsigned long long>(timeout), status, static_cast<int>(hw->aq.asq_last_status));
    return status;
}

void qorv_release_nvm(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    if (hw->nvm_blank != 0) {
        return;
    }
    qorv_status status = qorv_aq_release_resource(hw, QORV_NVM_RESOURCE_ID, 0, nullptr);
    // A timed-out release is sent again 1 ms later, for no longer in all than one send
    // may take: every try itself may wait that long.
    const uint64_t start = qorv_get_time_us();
    while (status == QORV_STATUS_ADMIN_QUEUE_TIMEOUT && qorv_get_time_us() - start < hw->aq.asq_cmd_timeout) {
        qorv_msec_delay(QORV_NVM_RELEASE_RETRY_MS);
        status = qorv_aq_release_resource(hw, QORV_NVM_RESOURCE_ID, 0, nullptr);
    }
}

// ======================================================================== reads

qorv_status qorv_read_nvm_word_srctl(qorv_hw* hw, uint16_t offset, uint16_t* data)
{
    qorv_trace_entry(__func__);
    if (offset >= hw->sr_words) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM read error: Offset %d beyond Shadow RAM limit %d\n", offset,
                         hw->sr_words);
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_status status = qorv_poll_sr_srctl_done_bit(hw);
    if (status == QORV_STATUS_SUCCESS) {
        qorv_wr32(hw, QORV_GLNVM_SRCTL, uint32_t{offset} << QORV_GLNVM_SRCTL_ADDR_SHIFT | QORV_GLNVM_SRCTL_START);
        status = qorv_poll_sr_srctl_done_bit(hw);
        if (status == QORV_STATUS_SUCCESS) {
            *data = static_cast<uint16_t>(qorv_rd32(hw, QORV_GLNVM_SRDATA) >> QORV_GLNVM_SRDATA_SHIFT);
        }
    }
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM read error: Couldn't access Shadow RAM address: 0x%x\n", offset);
    }
    return status;
}

qorv_status qorv_read_nvm_aq(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words, void* data,
                             bool last_command)
{
    qorv_trace_entry(__func__);
    switch (CheckSpan(hw, offset, words)) {
    case Span::BeyondShadowRam:
        qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM read error: offset %u beyond Shadow RAM limit %d\n", offset,
                         hw->sr_words);
        return QORV_STATUS_NVM_ERROR;
    case Span::TooLong:
        qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM read error: %d words asked, one read takes at most %d\n", words,
                         QORV_SR_SECTOR_WORDS);
        return QORV_STATUS_NVM_ERROR;
    case Span::CrossesSector:
        qorv_debug_print(hw, QORV_DEBUG_NVM, "NVM read error: %d words at offset %u cross a sector\n", words, offset);
        return QORV_STATUS_NVM_ERROR;
    case Span::Fits:
        break;
    }
    qorv_asq_cmd_details details = NvmWriteBackDetails(hw);
    return qorv_aq_read_nvm(hw, module_pointer, 2 * offset, static_cast<uint16_t>(2 * words), data, last_command,
                            &details);
}

qorv_status qorv_read_nvm_word_aq(qorv_hw* hw, uint16_t offset, uint16_t* data)
{
    return qorv_read_nvm_aq(hw, 0, offset, 1, data, true);
}

qorv_status __qorv_read_nvm_word(qorv_hw* hw, uint16_t offset, uint16_t* data)
{
    return UsesAqAccess(hw) ? qorv_read_nvm_word_aq(hw, offset, data) : qorv_read_nvm_word_srctl(hw, offset, data);
}

qorv_status qorv_read_nvm_word(qorv_hw* hw, uint16_t offset, uint16_t* data)
{
    return __qorv_read_nvm_word(hw, offset, data);
}

qorv_status qorv_read_nvm_buffer_srctl(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data)
{
    qorv_trace_entry(__func__);
    qorv_status status = QORV_STATUS_SUCCESS;
    uint16_t read = 0;
    for (; read < *words; read++) {
        status = qorv_read_nvm_word_srctl(hw, static_cast<uint16_t>(offset + read), &data[read]);
        if (status != QORV_STATUS_SUCCESS) {
            break;
        }
    }
    *words = read;
    return status;
}

qorv_status qorv_read_nvm_buffer_aq(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data)
{
    qorv_trace_entry(__func__);
    const uint32_t total = *words;
    uint32_t read = 0;
    qorv_status status = QORV_STATUS_SUCCESS;
    while (read < total) {
        // Every read ends at a sector boundary, so that none spans two.
        const uint32_t at = uint32_t{offset} + read;
        const uint32_t room = QORV_SR_SECTOR_WORDS - at % QORV_SR_SECTOR_WORDS;
        const uint32_t chunk = std::min(total - read, room);
        status = qorv_read_nvm_aq(hw, 0, at, static_cast<uint16_t>(chunk), data + read, read + chunk == total);
        if (status != QORV_STATUS_SUCCESS) {
            break;
        }
        read += chunk;
    }
    *words = static_cast<uint16_t>(read);
    return status;
}

qorv_status __qorv_read_nvm_buffer(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data)
{
    return UsesAqAccess(hw) ? qorv_read_nvm_buffer_aq(hw, offset, words, data)
                            : qorv_read_nvm_buffer_srctl(hw, offset, words, data);
}

qorv_status qorv_read_nvm_buffer(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data)
{
    if (!UsesAqAccess(hw)) {
        return qorv_read_nvm_buffer_srctl(hw, offset, words, data);
    }
    const qorv_status acquired = qorv_acquire_nvm(hw, QORV_RESOURCE_READ);
    if (acquired != QORV_STATUS_SUCCESS) {
        *words = 0;
        return acquired;
    }
    const qorv_status status = qorv_read_nvm_buffer_aq(hw, offset, words, data);
    qorv_release_nvm(hw);
    return status;
}

qorv_status qorv_read_nvm_module_data(qorv_hw* hw, uint8_t module_pointer, uint16_t module_offset,
                                      uint16_t data_offset, uint16_t words, uint16_t* data)
{
    uint16_t pointer = 0;
    if (module_pointer != 0) {
        const qorv_status status = qorv_read_nvm_word(hw, module_pointer, &pointer);
        if (status != QORV_STATUS_SUCCESS) {
            qorv_debug_print(hw, QORV_DEBUG_ALL, "Reading nvm word failed.Error code: %d.\n", status);
            return QORV_STATUS_NVM_ERROR;
        }
    }
    if (IsPointerUnset(pointer)) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "Pointer not initialized.\n");
        return QORV_STATUS_BAD_POINTER;
    }
    if ((pointer & QORV_SR_POINTER_OUTSIDE) != 0) {
        qorv_debug_print(hw, QORV_DEBUG_ALL,
                         "Reading nvm data failed. Pointer points outside of the Shared RAM mapped area.\n");
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const auto module_start = static_cast<uint16_t>(pointer + module_offset);
    uint16_t data_start = 0;
    qorv_status status = qorv_read_nvm_word(hw, module_start, &data_start);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "Reading nvm word failed.Error code: %d.\n", status);
        return QORV_STATUS_NVM_ERROR;
    }
    uint16_t count = words;
    status = qorv_read_nvm_buffer(hw, static_cast<uint16_t>(module_start + data_start + data_offset), &count, data);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "Reading nvm buffer failed.Error code: %d.\n", status);
    }
    return status;
}

// ======================================================================== writes

qorv_status qorv_write_nvm_aq(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words, void* data,
                              bool last_command)
{
    qorv_trace_entry(__func__);
    switch (CheckSpan(hw, offset, words)) {
    case Span::BeyondShadowRam:
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: NVM write error: offset beyond Shadow RAM limit.\n", __func__);
        return QORV_STATUS_NVM_ERROR;
    case Span::TooLong:
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: NVM write fail error: cannot write more than 4KB in a single write.\n",
                         __func__);
        return QORV_STATUS_NVM_ERROR;
    case Span::CrossesSector:
        qorv_debug_print(hw, QORV_DEBUG_NVM,
                         "%s: NVM write error: cannot spread over two sectors in a single write.\n", __func__);
        return QORV_STATUS_NVM_ERROR;
    case Span::Fits:
        break;
    }
    qorv_asq_cmd_details details = NvmWriteBackDetails(hw);
    return qorv_aq_update_nvm(hw, module_pointer, 2 * offset, static_cast<uint16_t>(2 * words), data, last_command,
                              0, &details);
}

qorv_status __qorv_write_nvm_word(qorv_hw* hw, uint32_t offset, uint16_t* data)
{
    return qorv_write_nvm_aq(hw, 0, offset, 1, data, false);
}

qorv_status __qorv_write_nvm_buffer(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                                    uint16_t* data)
{
    return qorv_write_nvm_aq(hw, module_pointer, offset, words, data, false);
}

// ======================================================================== checksum, PBA

qorv_status qorv_calc_nvm_checksum(qorv_hw* hw, uint16_t* checksum)
{
    qorv_trace_entry(__func__);
    qorv_virt_mem memory{};
    qorv_status status = qorv_allocate_virt_mem(hw, &memory, QORV_SR_SECTOR_WORDS * sizeof(uint16_t));
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    auto* data = static_cast<uint16_t*>(memory.va);
    uint16_t vpd = 0;
    uint16_t alternate = 0;
    uint16_t sum = 0;
    if (__qorv_read_nvm_word(hw, QORV_SR_VPD_PTR, &vpd) != QORV_STATUS_SUCCESS ||
        __qorv_read_nvm_word(hw, QORV_SR_PCIE_ALT_AUTO_LOAD_PTR, &alternate) != QORV_STATUS_SUCCESS) {
        status = QORV_STATUS_NVM_CHECKSUM_ERROR;
    }
    const auto excluded = [](uint32_t word, uint32_t area) {
        return word >= area && word < area + QORV_SR_EXCLUDED_AREA_WORDS;
    };
    for (uint32_t word = 0; status == QORV_STATUS_SUCCESS && word < hw->sr_words; word++) {
        if (word % QORV_SR_SECTOR_WORDS == 0) {
            // A Shadow RAM smaller than a sector is read only as far as it goes.
            uint16_t words = static_cast<uint16_t>(std::min<uint32_t>(QORV_SR_SECTOR_WORDS, hw->sr_words - word));
            if (__qorv_read_nvm_buffer(hw, static_cast<uint16_t>(word), &words, data) != QORV_STATUS_SUCCESS) {
                status = QORV_STATUS_NVM_CHECKSUM_ERROR;
                break;
            }
        }
        if (word == QORV_SR_SW_CHECKSUM_WORD || excluded(word, vpd) || excluded(word, alternate)) {
            continue;
        }
        sum = static_cast<uint16_t>(sum + data[word % QORV_SR_SECTOR_WORDS]);
    }
    if (status == QORV_STATUS_SUCCESS) {
        *checksum = static_cast<uint16_t>(QORV_SR_CHECKSUM_BASE - sum);
    }
    qorv_free_virt_mem(hw, &memory);
    return status;
}

qorv_status qorv_update_nvm_checksum(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    uint16_t checksum = 0;
    const qorv_status status = qorv_calc_nvm_checksum(hw, &checksum);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    return qorv_write_nvm_aq(hw, 0, QORV_SR_SW_CHECKSUM_WORD, 1, &checksum, true);
}

qorv_status qorv_validate_nvm_checksum(qorv_hw* hw, uint16_t* checksum)
{
    qorv_trace_entry(__func__);
    uint16_t computed = 0;
    uint16_t stored = 0;
    const qorv_status status = qorv_calc_nvm_checksum(hw, &computed);
    __qorv_read_nvm_word(hw, QORV_SR_SW_CHECKSUM_WORD, &stored);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    if (checksum != nullptr) {
        *checksum = computed;
    }
    return computed == stored ? QORV_STATUS_SUCCESS : QORV_STATUS_NVM_CHECKSUM_ERROR;
}

qorv_status qorv_read_pba_string(qorv_hw* hw, char* text, uint32_t length)
{
    qorv_trace_entry(__func__);
    uint16_t flags = 0;
    qorv_status status = qorv_read_nvm_word(hw, QORV_SR_PBA_FLAGS, &flags);
    if (status != QORV_STATUS_SUCCESS || flags != QORV_SR_PBA_BLOCK_PRESENT) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: Failed to read PBA flags or flag is invalid.\n", __func__);
        return status != QORV_STATUS_SUCCESS ? status : QORV_STATUS_NVM_ERROR;
    }
    uint16_t pointer = 0;
    status = qorv_read_nvm_word(hw, QORV_SR_PBA_BLOCK_PTR, &pointer);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: Failed to read PBA Block pointer.\n", __func__);
        return status;
    }
    uint16_t size = 0;
    status = qorv_read_nvm_word(hw, pointer, &size);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: Failed to read PBA Block size.\n", __func__);
        return status;
    }
    // The size word counts itself: 0 is no block at all.
    if (size == 0) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: PBA Block size is invalid.\n", __func__);
        return QORV_STATUS_NVM_ERROR;
    }
    const uint32_t words = size - 1u;
    if (text == nullptr || length < 2 * words + 1) {
        qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: Buffer to small for PBA data.\n", __func__);
        return QORV_STATUS_INVALID_PARAMETER;
    }
    for (uint32_t k = 0; k < words; k++) {
        uint16_t word = 0;
        status = qorv_read_nvm_word(hw, static_cast<uint16_t>(pointer + 1 + k), &word);
        if (status != QORV_STATUS_SUCCESS) {
            qorv_debug_print(hw, QORV_DEBUG_NVM, "%s: Failed to read PBA Block word %d.\n", __func__,
                             static_cast<int>(k));
            return status;
        }
        text[2 * k] = static_cast<char>(word >> 8);
        text[2 * k + 1] = static_cast<char>(word & 0xFF);
    }
    text[2 * words] = '\0';
    return QORV_STATUS_SUCCESS;
}

// ======================================================================== NVM commands

qorv_status qorv_aq_read_nvm(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void* data,
                             bool last_command, qorv_asq_cmd_details* details)
{
    return SendNvmCommand(hw, qorv_aqc_opc_nvm_read, last_command ? QORV_AQ_NVM_LAST_CMD : 0, module_pointer,
                          offset, length, data, false, details);
}

qorv_status qorv_aq_erase_nvm(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                              bool last_command, qorv_asq_cmd_details* details)
{
    return SendNvmCommand(hw, qorv_aqc_opc_nvm_erase, last_command ? QORV_AQ_NVM_LAST_CMD : 0, module_pointer,
                          offset, length, nullptr, false, details);
}

qorv_status qorv_aq_update_nvm(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void* data,
                               bool last_command, uint8_t preservation,
                               qorv_asq_cmd_details* details)
{
    uint8_t flags = last_command ? QORV_AQ_NVM_LAST_CMD : 0;
    if (hw->mac_type == QORV_MAC_RUPSI) {
        if (preservation == 1) {
            flags |= QORV_AQ_NVM_PRESERVATION_SELECTED;
        } else if (preservation == 2) {
            flags |= QORV_AQ_NVM_PRESERVATION_ALL;
        }
    }
    return SendNvmCommand(hw, qorv_aqc_opc_nvm_update, flags, module_pointer, offset, length, data, true, details);
}

qorv_status qorv_aq_rearrange_nvm(qorv_hw* hw, uint8_t rearrange, qorv_asq_cmd_details* details)
{
    const uint8_t mode = rearrange & QORV_AQ_NVM_REARRANGE_MASK;
    if (mode == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_nvm_update);
    desc.params.nvm.command_flags = mode;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_nvm_progress(qorv_hw* hw, uint8_t* progress, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_nvm_progress);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS && progress != nullptr) {
        *progress = desc.params.nvm_progress.value;
    }
    return status;
}

qorv_status qorv_aq_read_nvm_config(qorv_hw* hw, uint8_t command_flags, uint32_t field_id, void* data,
                                    uint16_t size, uint16_t* element_count, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_nvm_config_read);
    qorv_mark_buffer(&desc, size, false);
    desc.params.nvm_config_read.cmd_flags = command_flags;
    desc.params.nvm_config_read.element_id = static_cast<uint16_t>(field_id);
    if ((command_flags & QORV_AQ_NVM_CONFIG_READ_ID_MSW) != 0) {
        desc.params.nvm_config_read.element_id_msw = static_cast<uint16_t>(field_id >> 16);
    }
    const qorv_status status = qorv_asq_send_command(hw, &desc, data, size, details);
    if (status == QORV_STATUS_SUCCESS && element_count != nullptr) {
        *element_count = desc.params.nvm_config_read.element_count;
    }
    return status;
}

qorv_status qorv_aq_write_nvm_config(qorv_hw* hw, uint8_t command_flags, void* data, uint16_t size,
                                     uint16_t element_count, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_nvm_config_write);
    qorv_mark_buffer(&desc, size, true);
    desc.params.nvm_config_write.cmd_flags = command_flags;
    desc.params.nvm_config_write.element_count = element_count;
    return qorv_asq_send_command(hw, &desc, data, size, details);
}

qorv_status qorv_aq_nvm_update_in_process(qorv_hw* hw, bool start, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_nvm_progress);
    desc.params.nvm_progress.value = start ? 1 : 0;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_update_min_security_revision(qorv_hw* hw, uint8_t module, uint8_t flags, uint32_t value,
                                                 qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_min_security_revision);
    desc.params.min_srev.module = module;
    desc.params.min_srev.flags = flags;
    desc.params.min_srev.value = value;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_oem_post_update(qorv_hw* hw, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_oem_post_update);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status != QORV_STATUS_SUCCESS && hw->aq.asq_last_status == QORV_AQ_RC_ENOSYS) {
        return QORV_STATUS_NOT_IMPLEMENTED;
    }
    return status;
}

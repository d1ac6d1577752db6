// Builders of the firmware identity, PF context and register commands, the MAC address,
// wake-on-LAN and proxy commands, and the receive-control register access with the PF
// filter control built on it.
#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_register.h"

namespace {

// Firmware 4.2 and later report API 1.1 where they speak 1.2.
constexpr uint16_t API_FIX_FW_MAJOR = 4;
constexpr uint16_t API_FIX_FW_MINOR = 1;  // minors above this

constexpr uint32_t QALLOC_FILTER_BASE = 1024;  // filter space of FCoE filter code 0
constexpr uint32_t QALLOC_CONTEXT_BASE = 512;  // and of FCoE context code 0
constexpr uint32_t FILTER_SPACE_MASK = 0xFFFF;

// Field limits and positions of the PF filter-control register.
constexpr uint32_t PE_FILT_MAX = 10;
constexpr uint32_t PE_CNTX_MAX = 9;
constexpr uint32_t FCOE_FILT_MAX = 5;
constexpr uint32_t FCOE_CNTX_MAX = 3;
constexpr uint32_t CTL_KEPT_BITS = 0xFFFE0000;  // bits 17-31
constexpr uint32_t CTL_PE_FILT_SHIFT = 0;
constexpr uint32_t CTL_PE_CNTX_SHIFT = 5;
constexpr uint32_t CTL_FCOE_FILT_SHIFT = 10;
constexpr uint32_t CTL_FCOE_CNTX_SHIFT = 14;
constexpr uint32_t CTL_HASH_LUT_SIZE = 1u << 16;
constexpr uint32_t CTL_CORVANTA_ENA = 1u << 17;
constexpr uint32_t CTL_ETYPE_ENA = 1u << 18;
constexpr uint32_t CTL_MACVLAN_ENA = 1u << 19;

// Only the API 1.0-1.4 firmware of MAC type 1, and every MAC type 3, lack the firmware
// road to the receive-control registers.
bool RxCtlThroughRegisters(const qorv_hw* hw)
{
    return (hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver < 5) || hw->mac_type == QORV_MAC_RUPSI;
}

// Sends a receive-control command again while the firmware answers "try again".
template <typename Send>
qorv_status RetryWhileAgain(qorv_hw* hw, Send send)
{
    qorv_status status = QORV_STATUS_SUCCESS;
    for (uint32_t attempt = 1;; attempt++) {
        status = send();
        if (status == QORV_STATUS_SUCCESS || hw->aq.asq_last_status != QORV_AQ_RC_EAGAIN ||
            attempt == QORV_RX_CTL_TRIES) {
            return status;
        }
        qorv_msec_delay(QORV_RX_CTL_RETRY_MS);
    }
}

}  // namespace

// ======================================================================== identity, registers

qorv_status qorv_aq_get_firmware_version(qorv_hw* hw, uint16_t* fw_major, uint16_t* fw_minor, uint32_t* fw_build,
                                         uint16_t* api_major, uint16_t* api_minor, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_version);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const qorv_aqc_get_version& reply = desc.params.get_version;
    if (fw_build != nullptr) {
        *fw_build = reply.fw_build;
    }
    if (fw_major != nullptr) {
        *fw_major = reply.fw_major;
    }
    if (fw_minor != nullptr) {
        *fw_minor = reply.fw_minor;
    }
    if (api_major != nullptr) {
        *api_major = reply.api_major;
    }
    if (api_minor != nullptr) {
        *api_minor = reply.api_minor;
    }
    if (fw_major != nullptr && fw_minor != nullptr && api_major != nullptr && api_minor != nullptr &&
        reply.api_major == 1 && reply.api_minor == 1 &&
        ((reply.fw_major == API_FIX_FW_MAJOR && reply.fw_minor > API_FIX_FW_MINOR) ||
         reply.fw_major > API_FIX_FW_MAJOR)) {
        *api_minor = 2;
    }
    return status;
}

qorv_status qorv_aq_send_driver_version(qorv_hw* hw, const qorv_driver_version* version,
                                        qorv_asq_cmd_details* details)
{
    if (version == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_driver_version);
    desc.params.driver_version.major_version = version->major_version;
    desc.params.driver_version.minor_version = version->minor_version;
    desc.params.driver_version.build_version = version->build_version;
    desc.params.driver_version.subbuild_version = version->subbuild_version;
    uint16_t length = 0;
    while (length < QORV_DRIVER_STRING_MAX && version->driver_string[length] >= 0x01 &&
           version->driver_string[length] <= 0x7F) {
        length++;
    }
    uint8_t text[QORV_DRIVER_STRING_MAX] = {};
    std::memcpy(text, version->driver_string, length);
    qorv_mark_buffer(&desc, length, true);
    return qorv_asq_send_command(hw, &desc, text, length, details);
}

qorv_status qorv_aq_set_pf_context(qorv_hw* hw, uint8_t pf_id, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_pf_context);
    desc.params.set_pf_context.pf_id = pf_id;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_debug_read_register(qorv_hw* hw, uint32_t reg, uint64_t* value, qorv_asq_cmd_details* details)
{
    if (value == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_debug_read_reg);
    desc.params.debug_reg.address = reg;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        *value = uint64_t{desc.params.debug_reg.value_high} << 32 | desc.params.debug_reg.value_low;
    }
    return status;
}

qorv_status qorv_aq_debug_write_register(qorv_hw* hw, uint32_t reg, uint64_t value, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_debug_write_reg);
    desc.params.debug_reg.address = reg;
    desc.params.debug_reg.value_high = static_cast<uint32_t>(value >> 32);
    desc.params.debug_reg.value_low = static_cast<uint32_t>(value);
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_debug_modify_register(qorv_hw* hw, uint32_t reg, uint32_t clear_mask, uint32_t set_mask,
                                          uint32_t* value, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_debug_modify_reg);
    desc.params.debug_modify.address = reg;
    desc.params.debug_modify.clear_mask = clear_mask;
    desc.params.debug_modify.set_mask = set_mask;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS && value != nullptr) {
        *value = desc.params.debug_modify.value;
    }
    return status;
}

qorv_status qorv_aq_rx_ctl_read_register(qorv_hw* hw, uint32_t reg, uint32_t* value, qorv_asq_cmd_details* details)
{
    if (value == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_rx_ctl_reg_read);
    desc.params.rx_ctl.address = reg;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        *value = desc.params.rx_ctl.value;
    }
    return status;
}

qorv_status qorv_aq_rx_ctl_write_register(qorv_hw* hw, uint32_t reg, uint32_t value, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_rx_ctl_reg_write);
    desc.params.rx_ctl.address = reg;
    desc.params.rx_ctl.value = value;
    return qorv_send_direct(hw, &desc, details);
}

// ======================================================================== MAC, wake-on-LAN, proxy

qorv_status qorv_aq_mac_address_read(qorv_hw* hw, uint16_t* flags, uint8_t* addresses, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_mac_address_read);
    qorv_mark_buffer(&desc, QORV_MAC_ADDRESS_READ_SIZE, false);
    const qorv_status status = qorv_asq_send_command(hw, &desc, addresses, QORV_MAC_ADDRESS_READ_SIZE, details);
    if (status == QORV_STATUS_SUCCESS && flags != nullptr) {
        *flags = desc.params.mac_read.command_flags;
    }
    return status;
}

qorv_status qorv_aq_mac_address_write(qorv_hw* hw, uint16_t flags, const uint8_t* mac, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_mac_address_write);
    desc.params.mac_write.command_flags = flags;
    desc.params.mac_write.mac_sah = static_cast<uint16_t>(mac[0] << 8 | mac[1]);
    desc.params.mac_write.mac_sal = uint32_t{mac[2]} << 24 | uint32_t{mac[3]} << 16 | uint32_t{mac[4]} << 8 | mac[5];
    return qorv_send_direct(hw, &desc, details);
}

namespace {

qorv_status SendBufferIn(qorv_hw* hw, uint16_t opcode, void* buffer, uint16_t size, qorv_asq_cmd_details* details)
{
    if (buffer == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    qorv_mark_buffer(&desc, size, true);
    return qorv_asq_send_command(hw, &desc, buffer, size, details);
}

}  // namespace

qorv_status qorv_aq_set_arp_proxy_config(qorv_hw* hw, void* config, qorv_asq_cmd_details* details)
{
    return SendBufferIn(hw, qorv_aqc_opc_set_arp_proxy_config, config, QORV_ARP_PROXY_CONFIG_SIZE, details);
}

qorv_status qorv_aq_set_ns_proxy_table_entry(qorv_hw* hw, void* entry, qorv_asq_cmd_details* details)
{
    return SendBufferIn(hw, qorv_aqc_opc_set_ns_proxy_table_entry, entry, QORV_NS_PROXY_ENTRY_SIZE, details);
}

qorv_status qorv_aq_set_wol_filter(qorv_hw* hw, uint8_t filter_index, void* filter, bool set_filter, bool no_wol_tco,
                                   bool filter_valid, bool no_wol_tco_valid, qorv_asq_cmd_details* details)
{
    if (filter_index >= QORV_AQC_MAX_WOL_FILTERS || (set_filter && filter == nullptr)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_wol_filter);
    qorv_aqc_set_wol_filter& command = desc.params.wol_filter;
    command.filter_index = filter_index;
    if (set_filter) {
        command.cmd_flags = QORV_AQC_SET_WOL_FILTER | QORV_AQC_SET_WOL_FILTER_WOL_PRESERVE;
    }
    if (no_wol_tco) {
        command.cmd_flags |= QORV_AQC_SET_WOL_FILTER_NO_TCO;
    }
    if (filter_valid) {
        command.valid_flags |= QORV_AQC_SET_WOL_FILTER_ACTION_VALID;
    }
    if (no_wol_tco_valid) {
        command.valid_flags |= QORV_AQC_SET_WOL_FILTER_NO_TCO_VALID;
    }
    const uint16_t size = filter != nullptr ? QORV_WOL_FILTER_SIZE : 0;
    if (filter != nullptr) {
        qorv_mark_buffer(&desc, size, true);
    }
    return qorv_asq_send_command(hw, &desc, filter, size, details);
}

qorv_status qorv_aq_get_wake_event_reason(qorv_hw* hw, uint16_t* reason, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_wake_reason);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS && reason != nullptr) {
        *reason = desc.params.wake_reason.wake_reason;
    }
    return status;
}

qorv_status qorv_aq_clear_all_wol_filters(qorv_hw* hw, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_clear_wol_filters);
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_get_port_mac_addr(qorv_hw* hw, uint8_t* mac)
{
    uint8_t addresses[QORV_MAC_ADDRESS_READ_SIZE] = {};
    uint16_t flags = 0;
    const qorv_status status = qorv_aq_mac_address_read(hw, &flags, addresses, nullptr);
    if (status == QORV_STATUS_SUCCESS && (flags & QORV_AQC_LAN_ADDR_VALID) != 0) {
        std::memcpy(mac, addresses, 6);
    }
    return status;
}

qorv_status qorv_read_port_mac_addr(qorv_hw* hw, uint8_t* mac)
{
    uint8_t addresses[QORV_MAC_ADDRESS_READ_SIZE] = {};
    uint16_t flags = 0;
    const qorv_status status = qorv_aq_mac_address_read(hw, &flags, addresses, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    if ((flags & QORV_AQC_PORT_ADDR_VALID) == 0) {
        return QORV_STATUS_INVALID_MAC_ADDRESS;
    }
    std::memcpy(mac, addresses + QORV_MAC_ADDRESS_PORT_OFFSET, 6);
    return QORV_STATUS_SUCCESS;
}

// ======================================================================== receive control

uint32_t qorv_read_rx_ctl(qorv_hw* hw, uint32_t reg)
{
    uint32_t value = 0;
    qorv_status status = QORV_STATUS_SUCCESS;
    const bool direct = RxCtlThroughRegisters(hw);
    if (!direct) {
        status = RetryWhileAgain(hw, [&] { return qorv_aq_rx_ctl_read_register(hw, reg, &value, nullptr); });
    }
    if (direct || status != QORV_STATUS_SUCCESS) {
        value = qorv_rd32(hw, reg);
    }
    return value;
}

void qorv_write_rx_ctl(qorv_hw* hw, uint32_t reg, uint32_t value)
{
    qorv_status status = QORV_STATUS_SUCCESS;
    const bool direct = RxCtlThroughRegisters(hw);
    if (!direct) {
        status = RetryWhileAgain(hw, [&] { return qorv_aq_rx_ctl_write_register(hw, reg, value, nullptr); });
    }
    if (direct || status != QORV_STATUS_SUCCESS) {
        qorv_wr32(hw, reg, value);
    }
}

qorv_status qorv_validate_filter_settings(qorv_hw* hw, const qorv_filter_control_settings* settings)
{
    if (settings->fcoe_filt_num > FCOE_FILT_MAX || settings->fcoe_cntx_num > FCOE_CNTX_MAX ||
        settings->pe_filt_num > PE_FILT_MAX || settings->pe_cntx_num > PE_CNTX_MAX) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const uint32_t needed =
        (QALLOC_FILTER_BASE << settings->fcoe_filt_num) + (QALLOC_CONTEXT_BASE << settings->fcoe_cntx_num);
    if ((qorv_rd32(hw, QORV_PFQF_FDALLOC) & FILTER_SPACE_MASK) < needed) {
        return QORV_STATUS_INVALID_SIZE;
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_set_filter_control(qorv_hw* hw, const qorv_filter_control_settings* settings)
{
    if (settings == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const qorv_status status = qorv_validate_filter_settings(hw, settings);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    uint32_t value = qorv_read_rx_ctl(hw, QORV_PFQF_CTL_0) & CTL_KEPT_BITS;
    value |= settings->pe_filt_num << CTL_PE_FILT_SHIFT | settings->pe_cntx_num << CTL_PE_CNTX_SHIFT |
             settings->fcoe_filt_num << CTL_FCOE_FILT_SHIFT | settings->fcoe_cntx_num << CTL_FCOE_CNTX_SHIFT;
    if (settings->hash_lut_size == 1) {
        value |= CTL_HASH_LUT_SIZE;
    }
    // A feature left disabled keeps its bit as the register has it.
    if (settings->enable_corvanta != 0) {
        value |= CTL_CORVANTA_ENA;
    }
    if (settings->enable_ethtype != 0) {
        value |= CTL_ETYPE_ENA;
    }
    if (settings->enable_macvlan != 0) {
        value |= CTL_MACVLAN_ENA;
    }
    qorv_write_rx_ctl(hw, QORV_PFQF_CTL_0, value);
    return QORV_STATUS_SUCCESS;
}

void qorv_add_filter_to_drop_tx_flow_control_frames(qorv_hw* hw, uint16_t seid)
{
    const qorv_status status =
        qorv_aq_add_rem_control_packet_filter(hw, nullptr, QORV_ETHERTYPE_FLOW_CONTROL,
                                              QORV_AQC_ADD_CONTROL_PACKET_FLAGS_DROP_TX, seid, 0, true, nullptr, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: Ethtype Filter Add failed: Error pruning Tx flow control frames\n",
                         __func__);
    }
}

// The `uvo` admin descriptor, its flag bits, and the command layouts of the control path,
// capabilities, resources, resets and firmware log commands (bytes 16-31 of a descriptor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- flags ----
constexpr uint16_t UVO_AQ_FLAG_DD = 0x0001;   // written back: done
constexpr uint16_t UVO_AQ_FLAG_CMP = 0x0002;  // written back: complete
constexpr uint16_t UVO_AQ_FLAG_ERR = 0x0004;  // the reply or event carries an error in retval
constexpr uint16_t UVO_AQ_FLAG_LB = 0x0200;   // attached buffer longer than 512 bytes
constexpr uint16_t UVO_AQ_FLAG_RD = 0x0400;   // the buffer carries data to the firmware
constexpr uint16_t UVO_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
constexpr uint16_t UVO_AQ_FLAG_SI = 0x2000;   // set on every command descriptor

constexpr uint16_t UVO_AQ_LARGE_BUF = 512;
constexpr uint16_t UVO_AQ_MAX_BUF_LEN = 4096;

// ---- opcodes of this layer ----
constexpr uint16_t uvo_aqc_opc_get_ver = 0x0001;
constexpr uint16_t uvo_aqc_opc_driver_ver = 0x0002;
constexpr uint16_t uvo_aqc_opc_q_shutdown = 0x0003;
constexpr uint16_t uvo_aqc_opc_set_pf_context = 0x0004;
constexpr uint16_t uvo_aqc_opc_req_res = 0x0008;
constexpr uint16_t uvo_aqc_opc_release_res = 0x0009;
constexpr uint16_t uvo_aqc_opc_list_func_caps = 0x000A;
constexpr uint16_t uvo_aqc_opc_list_dev_caps = 0x000B;
constexpr uint16_t uvo_aqc_opc_manage_mac_read = 0x0107;
constexpr uint16_t uvo_aqc_opc_alloc_res = 0x0208;
constexpr uint16_t uvo_aqc_opc_free_res = 0x0209;
constexpr uint16_t uvo_aqc_opc_get_phy_caps = 0x0600;
constexpr uint16_t uvo_aqc_opc_get_link_status = 0x0607;
constexpr uint16_t uvo_aqc_opc_nvm_write = 0x0703;
constexpr uint16_t uvo_aqc_opc_nvm_write_activate = 0x0707;
constexpr uint16_t uvo_aqc_opc_nvm_update_empr = 0x0709;
constexpr uint16_t uvo_aqc_opc_fw_logs_config = 0xFF30;
constexpr uint16_t uvo_aqc_opc_fw_logs_register = 0xFF31;
constexpr uint16_t uvo_aqc_opc_fw_logs_query = 0xFF32;
constexpr uint16_t uvo_aqc_opc_fw_logs_get = 0xFF34;
constexpr uint16_t uvo_aqc_opc_fw_logs_clear = 0xFF35;

// Firmware return values the layer acts on.
constexpr uint16_t UVO_AQ_RC_EBUSY = 12;

// ---- command layouts (bytes 16-31) ----
struct uvo_aqc_generic {
    uint32_t param0;
    uint32_t param1;
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x0001: the reply carries the firmware and API versions.
struct uvo_aqc_get_ver {
    uint32_t rom_ver;
    uint32_t fw_build;
    uint8_t fw_branch;
    uint8_t fw_major;
    uint8_t fw_minor;
    uint8_t fw_patch;
    uint8_t api_branch;
    uint8_t api_major;
    uint8_t api_minor;
    uint8_t api_patch;
};

// 0x0002: the record's first dword; the driver name goes as the buffer.
struct uvo_aqc_driver_ver {
    uint32_t version;
    uint8_t reserved[4];
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x0003
constexpr uint8_t UVO_AQC_DRIVER_UNLOADING = 0x01;
struct uvo_aqc_q_shutdown {
    uint8_t driver_unloading;
    uint8_t reserved[15];
};

// 0x0004
struct uvo_aqc_set_pf_context {
    uint8_t pf_context;
    uint8_t reserved[15];
};

// 0x0008 request, 0x0009 release (bytes 16-17 and 24-27 only)
struct uvo_aqc_req_res {
    uint16_t res_id;
    uint16_t access_type;
    uint32_t timeout;  // ms: requested, then granted or remaining
    uint32_t res_number;
    uint16_t status;  // global configuration lock status
    uint8_t reserved[2];
};

// 0x000A / 0x000B: the reply's element count sits in bytes 20-23.
struct uvo_aqc_list_caps {
    uint8_t cmd_flags;
    uint8_t pf_index;
    uint8_t reserved[2];
    uint32_t count;
    uint32_t addr_high;
    uint32_t addr_low;
};

// One capability element of the 0x000A / 0x000B reply buffer.
struct uvo_aqc_list_caps_elem {
    uint16_t cap;
    uint8_t major_ver;
    uint8_t minor_ver;
    uint32_t number;
    uint32_t logical_id;
    uint32_t phys_id;
    uint64_t rsvd1;
    uint64_t rsvd2;
};
static_assert(sizeof(uvo_aqc_list_caps_elem) == 32);

// 0x0208 / 0x0209: entry count in bytes 16-17.
struct uvo_aqc_alloc_free_res_cmd {
    uint16_t num_entries;
    uint8_t reserved[6];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t UVO_AQC_RES_TYPE_FLAG_SHARED = 0x1000;
constexpr uint16_t UVO_AQC_RES_TYPE_FLAG_ALLOC = 0x2000;

// 0xFF30 - 0xFF35
constexpr uint8_t UVO_FW_LOG_CONF_UART_EN = 0x01;
constexpr uint8_t UVO_FW_LOG_CONF_AQ_EN = 0x02;
constexpr uint8_t UVO_FW_LOG_QUERY_REGISTERED = 0x04;  // in the reply to 0xFF32
constexpr uint8_t UVO_FW_LOG_CONF_SET_VALID = 0x08;
constexpr uint8_t UVO_FW_LOG_CONF_FULL_CLEAR = 0x10;
constexpr uint8_t UVO_FW_LOG_QUERY = 0x04;             // byte 16 of 0xFF32
constexpr uint8_t UVO_FW_LOG_AQ_REGISTER = 0x01;
struct uvo_aqc_fw_log {
    uint8_t cmd_flags;
    uint8_t rsp_flag;
    uint8_t reserved[2];
    uint16_t log_resolution;
    uint16_t mdl_cnt;
    uint32_t addr_high;
    uint32_t addr_low;
};
// One module entry in the 0xFF30 / 0xFF32 buffers.
struct uvo_aqc_fw_log_cfg_resp {
    uint16_t module_identifier;
    uint8_t log_level;
    uint8_t rsvd0;
};
static_assert(sizeof(uvo_aqc_fw_log_cfg_resp) == 4);

// ---- the descriptor ----
struct uvo_aq_desc {
    uint16_t flags;
    uint16_t opcode;
    uint16_t datalen;
    uint16_t retval;
    uint32_t cookie_high;
    uint32_t cookie_low;
    union {
        uint8_t raw[16];
        uvo_aqc_generic generic;
        uvo_aqc_get_ver get_ver;
        uvo_aqc_driver_ver driver_ver;
        uvo_aqc_q_shutdown q_shutdown;
        uvo_aqc_set_pf_context set_pf_context;
        uvo_aqc_req_res res_owner;
        uvo_aqc_list_caps get_cap;
        uvo_aqc_alloc_free_res_cmd sw_res_ctrl;
        uvo_aqc_fw_log fw_log;
    } params;
};
static_assert(sizeof(uvo_aq_desc) == 32);
static_assert(offsetof(uvo_aq_desc, flags) == 0);
static_assert(offsetof(uvo_aq_desc, opcode) == 2);
static_assert(offsetof(uvo_aq_desc, datalen) == 4);
static_assert(offsetof(uvo_aq_desc, retval) == 6);
static_assert(offsetof(uvo_aq_desc, cookie_high) == 8);
static_assert(offsetof(uvo_aq_desc, cookie_low) == 12);
static_assert(offsetof(uvo_aq_desc, params) == 16);
static_assert(sizeof(uvo_aqc_get_ver) == 16 && sizeof(uvo_aqc_driver_ver) == 16 && sizeof(uvo_aqc_req_res) == 16 &&
              sizeof(uvo_aqc_list_caps) == 16 && sizeof(uvo_aqc_alloc_free_res_cmd) == 16 &&
              sizeof(uvo_aqc_fw_log) == 16 && sizeof(uvo_aqc_q_shutdown) == 16 &&
              sizeof(uvo_aqc_set_pf_context) == 16);
static_assert(offsetof(uvo_aqc_get_ver, fw_build) == 4 && offsetof(uvo_aqc_get_ver, fw_branch) == 8 &&
              offsetof(uvo_aqc_get_ver, api_branch) == 12);
static_assert(offsetof(uvo_aqc_req_res, timeout) == 4 && offsetof(uvo_aqc_req_res, res_number) == 8 &&
              offsetof(uvo_aqc_req_res, status) == 12);
static_assert(offsetof(uvo_aqc_list_caps, count) == 4);
static_assert(offsetof(uvo_aqc_fw_log, log_resolution) == 4 && offsetof(uvo_aqc_fw_log, mdl_cnt) == 6);

// Byte n (0-31) of the descriptor as laid out on the wire.
inline uint8_t* uvo_desc_byte(uvo_aq_desc* desc, size_t n) { return reinterpret_cast<uint8_t*>(desc) + n; }
inline uint8_t uvo_desc_byte(const uvo_aq_desc* desc, size_t n)
{
    return reinterpret_cast<const uint8_t*>(desc)[n];
}
// Dword n (0-7) of the descriptor, as the register mailbox carries it.
inline uint32_t uvo_desc_dword(const uvo_aq_desc* desc, size_t n)
{
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(desc) + 4 * n, sizeof(value));
    return value;
}
inline void uvo_set_desc_dword(uvo_aq_desc* desc, size_t n, uint32_t value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(desc) + 4 * n, &value, sizeof(value));
}

// Zeroes the descriptor, stores the opcode and sets the default flag.
inline void uvo_fill_dflt_direct_desc(uvo_aq_desc* desc, uint16_t opcode)
{
    std::memset(desc, 0, sizeof(*desc));
    desc->opcode = opcode;
    desc->flags = UVO_AQ_FLAG_SI;
}

// NVM access of the `uvo` hardware layer: the NVM admin commands and their layouts, the
// NVM resource, flat, Shadow RAM and bank-relative reads, Shadow RAM writes, NVM set-up,
// the Shadow RAM checksum, write activation, minimum security revisions and feature
// configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_type.h"

// ---- opcodes (0x0703, 0x0707 and 0x0709 are named with the control path) ----
constexpr uint16_t uvo_aqc_opc_nvm_read = 0x0701;
constexpr uint16_t uvo_aqc_opc_nvm_erase = 0x0702;
constexpr uint16_t uvo_aqc_opc_nvm_cfg_read = 0x0704;
constexpr uint16_t uvo_aqc_opc_nvm_cfg_write = 0x0705;
constexpr uint16_t uvo_aqc_opc_nvm_checksum = 0x0706;
constexpr uint16_t uvo_aqc_opc_nvm_save_factory_settings = 0x0708;
constexpr uint16_t uvo_aqc_opc_nvm_pkg_data = 0x070A;
constexpr uint16_t uvo_aqc_opc_nvm_pass_component_tbl = 0x070B;
constexpr uint16_t uvo_aqc_opc_nvm_sanitization = 0x070C;
constexpr uint16_t uvo_aqc_opc_get_dist_point_url = 0xDD02;
constexpr uint16_t uvo_aqc_opc_program_cert_slot = 0xDD03;

// ---- 0x0701 read, 0x0702 erase, 0x0703 update ----
constexpr uint8_t UVO_AQC_NVM_LAST_CMD = 0x01;
constexpr uint8_t UVO_AQC_NVM_MINSREV_WRITE = 0x40;  // writes of the minimum-revision modules
constexpr uint8_t UVO_AQC_NVM_FLASH_ONLY = 0x80;     // a module-0 read from the flash, not the Shadow RAM copy
// Reset an updated module needs, in bits 0-1 of the reply's command flags.
constexpr uint8_t UVO_AQC_NVM_RESET_LVL_M = 0x03;
constexpr uint8_t UVO_AQC_NVM_POR_FLAG = 0;
constexpr uint8_t UVO_AQC_NVM_PERST_FLAG = 1;
constexpr uint8_t UVO_AQC_NVM_EMPR_FLAG = 2;

constexpr uint32_t UVO_AQC_NVM_MAX_OFFSET = 0xFFFFFF;  // offsets are 24-bit
constexpr uint16_t UVO_AQC_NVM_START_POINT = 0;      // module type ID of the flat NVM

struct uvo_aqc_nvm {
    uint16_t offset_low;
    uint8_t offset_high;
    uint8_t cmd_flags;
    uint16_t module_typeid;
    uint16_t length;
    uint32_t addr_high;
    uint32_t addr_low;
};

// ---- 0x0704 / 0x0705 feature configuration ----
constexpr uint8_t UVO_AQC_NVM_CFG_READ_SINGLE = 0x01;  // set when the field ID is 0
constexpr uint8_t UVO_AQC_NVM_CFG_VARIANT = 0x02;      // the second variant of the configuration slots

struct uvo_aqc_nvm_cfg {
    uint8_t cmd_flags;
    uint8_t reserved;
    uint16_t count;
    uint16_t id;
    uint8_t reserved1[2];
    uint32_t addr_high;
    uint32_t addr_low;
};

// One element of the 0x0704 / 0x0705 buffer.
struct uvo_aqc_nvm_cfg_data {
    uint16_t field_id;
    uint16_t flags;
    uint16_t field_value;
};

// ---- 0x0706 checksum ----
constexpr uint8_t UVO_AQC_NVM_CHECKSUM_VERIFY = 0x01;
constexpr uint8_t UVO_AQC_NVM_CHECKSUM_RECALC = 0x02;
constexpr uint16_t UVO_AQC_NVM_CHECKSUM_CORRECT = 0xBABA;

struct uvo_aqc_nvm_checksum {
    uint8_t flags;
    uint8_t reserved;
    uint16_t checksum;
    uint8_t reserved2[12];
};

// ---- 0x0707 write activate ----
// Activation flags: bits 1-2 one of the values below, bits 3-5 on request, bit 6 revert,
// bit 8 alone: dump the Shadow RAM into the flash.
constexpr uint16_t UVO_AQC_NVM_ACTIV_SEL_MASK = 0x0006;
constexpr uint16_t UVO_AQC_NVM_ACTIV_REQ_EMPR = 0x0008;
constexpr uint16_t UVO_AQC_NVM_ACTIV_BIT4 = 0x0010;
constexpr uint16_t UVO_AQC_NVM_ACTIV_BIT5 = 0x0020;
constexpr uint16_t UVO_AQC_NVM_REVERT_LAST_ACTIV = 0x0040;
constexpr uint16_t UVO_AQC_NVM_ACTIV_SR_DUMP = 0x0100;
constexpr uint8_t UVO_AQC_NVM_EMPR_ENA = 0x01;  // reply: an EMP reset is possible now

struct uvo_aqc_nvm_activate {
    uint8_t reserved[2];
    uint8_t cmd_flags2;  // bits 8-15 of the activation flags
    uint8_t cmd_flags;   // bits 0-7; the reply's response flags
    uint8_t reserved2[12];
};

// ---- 0x070A package data, 0x070B component table ----
constexpr uint8_t UVO_AQC_NVM_PKG_DELETE = 0x01;

struct uvo_aqc_nvm_pkg_data {
    uint8_t reserved[3];
    uint8_t cmd_flags;
    uint8_t reserved2[4];
    uint32_t addr_high;
    uint32_t addr_low;
};

struct uvo_aqc_nvm_pass_comp_tbl {
    uint8_t component_response;
    uint8_t component_response_code;
    uint8_t reserved;
    uint8_t transfer_flag;
    uint8_t reserved2[4];
    uint32_t addr_high;
    uint32_t addr_low;
};

// ---- 0x070C sanitize ----
constexpr uint8_t UVO_AQC_NVM_SANITIZE_REQ_OPERATE = 0x01;
constexpr uint8_t UVO_AQC_NVM_SANITIZE_FIRST_DONE = 0x01;
constexpr uint8_t UVO_AQC_NVM_SANITIZE_FIRST_SUCCESS = 0x02;
constexpr uint8_t UVO_AQC_NVM_SANITIZE_SECOND_DONE = 0x04;
constexpr uint8_t UVO_AQC_NVM_SANITIZE_SECOND_SUCCESS = 0x08;

struct uvo_aqc_nvm_sanitization {
    uint8_t cmd_flags;
    uint8_t values;
    uint8_t reserved[14];
};

// ---- 0xDD03 certificate slot ----
constexpr uint8_t UVO_SPDM_CERT_SLOTS = 4;

struct uvo_aqc_cert_slot {
    uint8_t slot;
    uint8_t reserved;
    uint8_t reserved2[6];
    uint32_t addr_high;
    uint32_t addr_low;
};

static_assert(sizeof(uvo_aqc_nvm) == 16 && sizeof(uvo_aqc_nvm_cfg) == 16 && sizeof(uvo_aqc_nvm_checksum) == 16 &&
              sizeof(uvo_aqc_nvm_activate) == 16 && sizeof(uvo_aqc_nvm_pkg_data) == 16 &&
              sizeof(uvo_aqc_nvm_pass_comp_tbl) == 16 && sizeof(uvo_aqc_nvm_sanitization) == 16 &&
              sizeof(uvo_aqc_cert_slot) == 16);
static_assert(offsetof(uvo_aqc_nvm, offset_high) == 2 && offsetof(uvo_aqc_nvm, cmd_flags) == 3 &&
              offsetof(uvo_aqc_nvm, module_typeid) == 4 && offsetof(uvo_aqc_nvm, length) == 6);
static_assert(offsetof(uvo_aqc_nvm_cfg, count) == 2 && offsetof(uvo_aqc_nvm_cfg, id) == 4);
static_assert(offsetof(uvo_aqc_nvm_checksum, checksum) == 2);
static_assert(offsetof(uvo_aqc_nvm_activate, cmd_flags2) == 2 && offsetof(uvo_aqc_nvm_activate, cmd_flags) == 3);
static_assert(offsetof(uvo_aqc_nvm_pkg_data, cmd_flags) == 3);
static_assert(offsetof(uvo_aqc_nvm_pass_comp_tbl, transfer_flag) == 3);
static_assert(sizeof(uvo_aqc_nvm_cfg_data) == 6 && offsetof(uvo_aqc_nvm_cfg_data, field_value) == 4);

// Bytes 16-31 of a descriptor as one of the layouts above.
template <typename T>
inline T uvo_nvm_get_params(const uvo_aq_desc* desc)
{
    static_assert(sizeof(T) == sizeof(desc->params.raw));
    T params;
    std::memcpy(&params, desc->params.raw, sizeof(params));
    return params;
}
template <typename T>
inline void uvo_nvm_set_params(uvo_aq_desc* desc, const T& params)
{
    static_assert(sizeof(T) == sizeof(desc->params.raw));
    std::memcpy(desc->params.raw, &params, sizeof(params));
}

// ---- Shadow RAM words (word offsets) ----
constexpr uint16_t UVO_SR_NVM_CTRL_WORD = 0x00;
constexpr uint16_t UVO_SR_PCIE_SN_MAC_PTR = 0x07;
constexpr uint16_t UVO_SR_BOARD_PTR = 0x0F;
constexpr uint16_t UVO_SR_NVM_DEV_STARTER_VER = 0x18;
constexpr uint16_t UVO_SR_NVM_MAP_VER = 0x29;
constexpr uint16_t UVO_SR_NVM_EETRACK_LO = 0x2D;
constexpr uint16_t UVO_SR_NVM_EETRACK_HI = 0x2E;
constexpr uint16_t UVO_SR_VPD_PTR = 0x2F;
constexpr uint16_t UVO_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;
constexpr uint16_t UVO_SR_SW_CHECKSUM_WORD = 0x3F;
constexpr uint16_t UVO_SR_PFA_PTR = 0x40;
constexpr uint16_t UVO_SR_1ST_NVM_BANK_PTR = 0x42;
constexpr uint16_t UVO_SR_NVM_BANK_SIZE = 0x43;
constexpr uint16_t UVO_SR_1ST_OROM_BANK_PTR = 0x44;
constexpr uint16_t UVO_SR_OROM_BANK_SIZE = 0x45;
constexpr uint16_t UVO_SR_NETLIST_BANK_PTR = 0x46;
constexpr uint16_t UVO_SR_NETLIST_BANK_SIZE = 0x47;
constexpr uint16_t UVO_SR_FACTORY_SETTINGS_PTR = 0x61;
constexpr uint16_t UVO_SR_FACTORY_SETTINGS_SIZE = 0x62;

// Control word: bits 7-6 must be 01; bits 3, 4, 5: option ROM, netlist, NVM run from the
// second bank.
constexpr uint16_t UVO_SR_CTRL_WORD_1_M = 0x00C0;
constexpr uint16_t UVO_SR_CTRL_WORD_VALID = 0x0040;
constexpr uint16_t UVO_SR_CTRL_WORD_OROM_BANK = 0x0008;
constexpr uint16_t UVO_SR_CTRL_WORD_NETLIST_BANK = 0x0010;
constexpr uint16_t UVO_SR_CTRL_WORD_NVM_BANK = 0x0020;

constexpr uint16_t UVO_SR_VPD_SIZE_WORDS = 512;
constexpr uint16_t UVO_SR_PCIE_ALT_SIZE_WORDS = 512;
constexpr uint16_t UVO_SR_SECTOR_SIZE_IN_WORDS = 2048;
constexpr uint16_t UVO_SR_WORDS_BASE = 512;  // the Shadow RAM has 512 << n words
constexpr uint16_t UVO_SR_SW_CHECKSUM_BASE = 0xBABA;
constexpr uint16_t UVO_SR_PFA_UNSET = 0x7FFF;  // like 0: no PFA
constexpr uint32_t UVO_SR_BANK_SIZE_UNIT = 4096;
constexpr uint16_t UVO_SR_POINTER_4K_UNITS = 0x8000;  // pointer word counts 4 KB units

constexpr uint32_t UVO_FLASH_SECTOR_SIZE = 4096;  // a read never crosses one

// PFA TLV types.
constexpr uint16_t UVO_SR_PBA_BLOCK_PTR = 0x16;
constexpr uint16_t UVO_SR_MINSREV_MODULE_TYPE = 0x130;
constexpr uint16_t UVO_SR_NETLIST_MINSREV_MODULE_TYPE = 0x146;
constexpr uint16_t UVO_SR_TX_BALANCING_TLV = 0x14B;
constexpr uint16_t UVO_SR_CAGE_POWER_TLV = 0x153;

// ---- registers read by NVM set-up ----
constexpr uint32_t UVO_GLNVM_GENS = 0xB6100;            // bits 5-7: Shadow RAM size exponent
constexpr uint32_t UVO_GLNVM_GENS_SR_SIZE_S = 5;
constexpr uint32_t UVO_GLNVM_GENS_SR_SIZE_M = 0xE0;
constexpr uint32_t UVO_GLNVM_FLA = 0xB6108;             // bit 6: the flash is not blank
constexpr uint32_t UVO_GLNVM_FLA_LOCKED = 0x40;

// ---- NVM resource (UVO_NVM_RES_ID, taken for UVO_RES_READ or UVO_RES_WRITE) ----
constexpr uint32_t UVO_NVM_TIMEOUT_MS = 180000;
constexpr uint32_t UVO_NVM_TIMEOUT_HAPS_MS = 360000;  // platform type 4

// Library flash modules of a bank-relative read (their Shadow RAM pointer words).
constexpr uint16_t UVO_SR_1ST_NVM_MODULE = UVO_SR_1ST_NVM_BANK_PTR;
constexpr uint16_t UVO_SR_1ST_OROM_MODULE = UVO_SR_1ST_OROM_BANK_PTR;
constexpr uint16_t UVO_SR_NETLIST_MODULE = UVO_SR_NETLIST_BANK_PTR;

// Firmware return value of a flash probe beyond the end of the flash.
constexpr uint16_t UVO_AQ_RC_EINVAL_NVM = 14;
constexpr uint32_t UVO_FLASH_SIZE_PROBE_MAX = 0x1000000;  // 16 MB

// ---- admin commands ----
int uvo_aq_read_nvm(uvo_hw* hw, uint16_t module_typeid, uint32_t offset, uint16_t length, void* data,
                    bool last_command, bool read_shadow_ram, uvo_aq_desc** cd);
int uvo_aq_update_nvm(uvo_hw* hw, uint16_t module_typeid, uint32_t offset, uint16_t length, void* data,
                      bool last_command, uint8_t command_flags, uvo_aq_desc** cd);
int uvo_aq_erase_nvm(uvo_hw* hw, uint16_t module_typeid, uvo_aq_desc** cd);

// ---- reads (the raw ones expect the caller to hold the NVM resource) ----
// length: bytes asked for; on return the bytes read, also on failure.
int uvo_read_flat_nvm(uvo_hw* hw, uint32_t offset, uint32_t* length, uint8_t* data, bool read_shadow_ram);
int uvo_read_sr_word_aq(uvo_hw* hw, uint16_t offset, uint16_t* data);
// words: asked for; on return the words read, also on failure.
int uvo_read_sr_buf_aq(uvo_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
// The same with the NVM resource taken for reading around them.
int uvo_read_sr_word(uvo_hw* hw, uint16_t offset, uint16_t* data);
int uvo_read_sr_buf(uvo_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
// A pointer word as a byte offset (bit 15: 4 KB units, else words).
int uvo_read_sr_pointer(uvo_hw* hw, uint16_t offset, uint32_t* pointer);
// A read inside one bank of the NVM, option ROM or netlist module (resource taken here).
int uvo_read_flash_module(uvo_hw* hw, uvo_bank_select bank, uint16_t module, uint32_t offset, uint8_t* data,
                          uint32_t length);

// ---- Shadow RAM writes (caller holds the NVM resource for writing) ----
// data: words little-endian, words × 2 bytes.
int uvo_write_sr_aq(uvo_hw* hw, uint32_t offset, uint16_t words, void* data, bool last_command);
int __uvo_write_sr_word(uvo_hw* hw, uint32_t offset, const uint16_t* data);
int __uvo_write_sr_buf(uvo_hw* hw, uint32_t offset, uint16_t words, const uint16_t* data);

// ---- NVM resource (no command in blank-NVM mode) ----
int uvo_acquire_nvm(uvo_hw* hw, uint16_t access);
void uvo_release_nvm(uvo_hw* hw);

// ---- set-up ----
int uvo_init_nvm(uvo_hw* hw);
int uvo_discover_flash_size(uvo_hw* hw);

// ---- checksum ----
int uvo_calc_sr_checksum(uvo_hw* hw, uint16_t* checksum);
int uvo_update_sr_checksum(uvo_hw* hw);
// checksum (may be null) receives the computed value.
int uvo_validate_sr_checksum(uvo_hw* hw, uint16_t* checksum);
int uvo_nvm_validate_checksum(uvo_hw* hw);
int uvo_nvm_recalc_checksum(uvo_hw* hw);

// ---- activation and the remaining update commands ----
int uvo_nvm_write_activate(uvo_hw* hw, uint16_t flags, uint8_t* response_flags);
int uvo_get_nvm_minsrevs(uvo_hw* hw, uvo_minsrev_info* minsrevs);
int uvo_update_nvm_minsrevs(uvo_hw* hw, const uvo_minsrev_info* minsrevs);
int uvo_aq_read_nvm_cfg(uvo_hw* hw, uint8_t command_flags, uint16_t field_id, void* data, uint16_t length,
                        uint16_t* element_count, uvo_aq_desc** cd);
int uvo_aq_write_nvm_cfg(uvo_hw* hw, uint8_t command_flags, void* data, uint16_t length, uint16_t element_count,
                         uvo_aq_desc** cd);
int uvo_nvm_save_factory_settings(uvo_hw* hw);
int uvo_aq_nvm_update_empr(uvo_hw* hw);
int uvo_nvm_set_pkg_data(uvo_hw* hw, bool delete_package, void* data, uint16_t length, uvo_aq_desc** cd);
int uvo_nvm_pass_component_tbl(uvo_hw* hw, void* data, uint16_t length, uint8_t transfer_flag,
                               uint8_t* component_response, uint8_t* component_response_code, uvo_aq_desc** cd);
int uvo_nvm_sanitize(uvo_hw* hw, uint8_t command_flags, uint8_t* values);
int uvo_nvm_sanitize_operate(uvo_hw* hw);
int uvo_get_distribution_point_url(uvo_hw* hw, void* buffer, uint16_t length, uint16_t* returned_length);
int uvo_program_spdm_cert_slot(uvo_hw* hw, uint8_t slot, void* buffer, uint16_t length);

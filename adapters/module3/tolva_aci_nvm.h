// The newest module-3 model's NVM over its admin command interface: the NVM command
// builders (0x0701-0x070C), the firmware-resource protocol and NVM ownership, the minimum
// security revisions and sanitization (one layer); the flash banks, Shadow RAM access,
// checksum and NVM initialisation of the hardware layer (the other).
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

// Command puts an opcode into a fresh descriptor; the parameters follow from byte 16 on.
constexpr uint16_t TOLVA_ACI_OPC_REQ_RES = 0x0008;
constexpr uint16_t TOLVA_ACI_OPC_RELEASE_RES = 0x0009;
constexpr uint16_t TOLVA_ACI_OPC_NVM_READ = 0x0701;
constexpr uint16_t TOLVA_ACI_OPC_NVM_ERASE = 0x0702;
constexpr uint16_t TOLVA_ACI_OPC_NVM_CFG_READ = 0x0704;
constexpr uint16_t TOLVA_ACI_OPC_NVM_CFG_WRITE = 0x0705;
constexpr uint16_t TOLVA_ACI_OPC_NVM_CHECKSUM = 0x0706;
constexpr uint16_t TOLVA_ACI_OPC_NVM_SAVE_FACTORY = 0x0708;
constexpr uint16_t TOLVA_ACI_OPC_NVM_UPDATE_EMPR = 0x0709;
constexpr uint16_t TOLVA_ACI_OPC_NVM_PKG_DATA = 0x070A;
constexpr uint16_t TOLVA_ACI_OPC_NVM_PASS_COMP_TBL = 0x070B;
constexpr uint16_t TOLVA_ACI_OPC_NVM_SANITIZE = 0x070C;

constexpr uint16_t TOLVA_NVM_RES_ID = 1;
// Kind of access for tolva_acquire_nvm. Reading paths ask for TOLVA_RES_READ;
// tolva_update_nvm_minsrevs asks for TOLVA_RES_WRITE because it changes the flash.
constexpr uint16_t TOLVA_RES_READ = 1;
constexpr uint16_t TOLVA_RES_WRITE = 2;
// Hold time requested for the NVM, six minutes. How long a caller waits for another owner depends
// on the time the firmware reports, not on this value.
constexpr uint32_t TOLVA_NVM_TIMEOUT_MS = 360000;
constexpr uint16_t TOLVA_NVM_MINSREV_MOD_ID = 0x130;
constexpr uint8_t TOLVA_ACI_NVM_MINSREV_FLAG = 0x40;
constexpr uint16_t TOLVA_ACI_NVM_ACTIV_DUMP = 0x0100;
// 2048 words of two bytes fill one 4096-byte sector, the most that a single Shadow RAM write may
// cover.
constexpr uint16_t TOLVA_SR_WORDS_PER_SECTOR = 2048;
// Bits 5 to 7 give the Shadow RAM size as a power of two times 512 words.
constexpr uint32_t TOLVA_REG_FLASH_STATUS = 0xB6100;
constexpr uint32_t TOLVA_REG_FLASH_ACCESS = 0xB6108;
// When this bit is clear the flash is blank: ownership calls do nothing and tolva_init_nvm stops
// with TOLVA_ERR_NVM_BLANK_MODE.
constexpr uint32_t TOLVA_FLASH_ACCESS_PROGRAMMED = 0x40;
// The words that count towards the checksum, plus the checksum word itself, add up to this value
// modulo 65536.
constexpr uint16_t TOLVA_CHECKSUM_BASE = 0xBABA;

// ACI return codes callers of the NVM test.
constexpr int32_t TOLVA_ACI_RC_EPERM = 1;
constexpr int32_t TOLVA_ACI_RC_EOPCODE = 3;
// tolva_discover_flash_size takes this code as the sign that an offset lies past the end of the
// flash.
constexpr int32_t TOLVA_ACI_RC_EINVAL = 14;
constexpr int32_t TOLVA_ACI_RC_ENOSYS = 17;

// Shared-code statuses of the NVM.
constexpr int32_t TOLVA_ERR_NVM = -50;
// The firmware's check ran and found a mismatch; a check that could not run gives the status of
// the command.
constexpr int32_t TOLVA_ERR_NVM_CHECKSUM = -51;
constexpr int32_t TOLVA_ERR_NVM_BLANK_MODE = -53;
// A record of the wanted type exists but its length or section size cannot be used, while
// TOLVA_ERR_NVM_TLV_NOT_FOUND means that the search reached the end without a match.
constexpr int32_t TOLVA_ERR_NVM_INVALID_TLV = -54;
constexpr int32_t TOLVA_ERR_NVM_TLV_NOT_FOUND = -55;

// ---- NVM command builders ----
int32_t tolva_aci_read_nvm(tolva_hw* hw, uint16_t ModuleTypeId, uint32_t Offset, uint16_t Length, void* Data,
                           bool LastCommand, bool ReadShadowRam);
// One command, one buffer: Length must fit the piece being written, and nothing becomes active
// until tolva_aci_write_activate is called where the module needs it.
int32_t tolva_aci_update_nvm(tolva_hw* hw, uint16_t ModuleTypeId, uint32_t Offset, uint16_t Length, void* Data,
                             bool LastCommand, uint8_t CommandFlags);
int32_t tolva_aci_erase_nvm(tolva_hw* hw, uint16_t ModuleTypeId);
int32_t tolva_aci_read_nvm_cfg(tolva_hw* hw, uint8_t CommandFlags, uint16_t FieldId, void* Data, uint16_t BufferSize,
                               uint16_t* ElementCount);
int32_t tolva_aci_write_nvm_cfg(tolva_hw* hw, uint8_t CommandFlags, void* Data, uint16_t BufferSize,
                                uint16_t ElementCount);
int32_t tolva_nvm_validate_checksum(tolva_hw* hw);
int32_t tolva_nvm_recalculate_checksum(tolva_hw* hw);
// ResponseFlags may be null; it is written only on success.
int32_t tolva_aci_write_activate(tolva_hw* hw, uint16_t ActivationWord, uint8_t* ResponseFlags);
int32_t tolva_nvm_save_factory_settings(tolva_hw* hw);
int32_t tolva_aci_nvm_update_empr(tolva_hw* hw);
int32_t tolva_nvm_set_pkg_data(tolva_hw* hw, bool Delete, void* Data, uint16_t Length);
int32_t tolva_nvm_pass_component_tbl(tolva_hw* hw, void* Data, uint16_t Length, uint8_t TransferFlag,
                                     uint8_t* ComponentResponse, uint8_t* ResponseCode);
int32_t tolva_aci_sanitize_nvm(tolva_hw* hw, uint8_t RequestFlags, uint8_t* State);
int32_t tolva_sanitize_nvm_and_check(tolva_hw* hw);
// Adds to Record->validity, so pass a record with that field cleared and read a revision only if
// its bit is set afterwards.
int32_t tolva_get_nvm_minsrevs(tolva_hw* hw, tolva_minsrev_info* Record);
// Record->validity selects what is written; at least one of the two bits must be set.
int32_t tolva_update_nvm_minsrevs(tolva_hw* hw, const tolva_minsrev_info* Record);

// ---- the firmware's resources ----
int32_t tolva_aci_req_res(tolva_hw* hw, uint16_t Resource, uint16_t Access, uint32_t* Timeout);
int32_t tolva_aci_release_res(tolva_hw* hw, uint16_t Resource);
// Waits in steps of 10 ms and can block for as long as the firmware says the present owner may
// hold the resource. Release only after success.
int32_t tolva_acquire_res(tolva_hw* hw, uint16_t Resource, uint16_t Access, uint32_t TimeoutMs);
void tolva_release_res(tolva_hw* hw, uint16_t Resource);
// Pair each success with tolva_release_nvm, on failure paths too.
int32_t tolva_acquire_nvm(tolva_hw* hw, uint16_t Access);
void tolva_release_nvm(tolva_hw* hw);

// ---- flash banks, Shadow RAM and checksum ----
int32_t tolva_read_flat_nvm(tolva_hw* hw, uint32_t Offset, uint32_t* Length, uint8_t* Data, bool ReadShadowRam);
// Offset counts bytes from the start of the bank. The call initialises the NVM on first use and
// takes and releases ownership itself, so the caller does not wrap it.
int32_t tolva_read_flash_module(tolva_hw* hw, uint32_t Bank, uint16_t Module, uint32_t Offset, uint8_t* Data,
                                uint32_t Length);
// Word counts from the end of the bank's header, not from the start of the bank.
int32_t tolva_read_nvm_bank_word(tolva_hw* hw, uint32_t Bank, uint32_t Word, uint16_t* Value);
int32_t tolva_get_nvm_ver_info(tolva_hw* hw, uint32_t Bank, tolva_nvm_ver_info* Record);
int32_t tolva_get_nvm_ver_info_active(tolva_hw* hw, tolva_nvm_ver_info* Record);
int32_t tolva_get_nvm_ver_info_inactive(tolva_hw* hw, tolva_nvm_ver_info* Record);
int32_t tolva_get_netlist_info(tolva_hw* hw, uint32_t Bank, tolva_netlist_info* Record);
int32_t tolva_get_netlist_info_inactive(tolva_hw* hw, tolva_netlist_info* Record);
int32_t tolva_read_sr_word_aci(tolva_hw* hw, uint16_t Word, uint16_t* Value);
// Count is the number of words wanted on entry and the number of whole words read on return, also
// after a failure.
int32_t tolva_read_sr_buf_aci(tolva_hw* hw, uint16_t First, uint16_t* Count, uint16_t* Words);
int32_t tolva_write_sr_word_aci(tolva_hw* hw, uint32_t Word, uint16_t Value);
int32_t tolva_write_sr_buf_aci(tolva_hw* hw, uint32_t First, uint16_t Count, const uint16_t* Words);
int32_t tolva_read_sr_pointer(tolva_hw* hw, uint16_t Word, uint32_t* Offset);
// Applied before Shadow RAM writes. Reads go through tolva_read_flat_nvm, which splits at sector
// borders by itself.
int32_t tolva_check_sr_access_params(tolva_hw* hw, uint32_t First, uint16_t Count);
int32_t tolva_init_nvm(tolva_hw* hw);
int32_t tolva_init_eeprom_params_Pesvo(tolva_hw* hw);
int32_t tolva_read_ee_aci_Pesvo(tolva_hw* hw, uint16_t Word, uint16_t* Value);
// Count is passed by value, so after a failure the caller does not learn how many words arrived.
int32_t tolva_read_ee_aci_buffer_Pesvo(tolva_hw* hw, uint16_t First, uint16_t Count, uint16_t* Words);
int32_t tolva_write_ee_aci_Pesvo(tolva_hw* hw, uint16_t Word, uint16_t Value);
int32_t tolva_write_ee_aci_buffer_Pesvo(tolva_hw* hw, uint16_t First, uint16_t Count, uint16_t* Words);
// Checksum may be null when only the verdict matters.
int32_t tolva_validate_eeprom_checksum_Pesvo(tolva_hw* hw, uint16_t* Checksum);
int32_t tolva_update_eeprom_checksum_Pesvo(tolva_hw* hw);
// Returns the checksum itself, 0 to 65535, or a negative status, so test the sign before using the
// result.
int32_t tolva_calc_eeprom_checksum_Pesvo(tolva_hw* hw);
// Size must leave room for the closing zero byte.
int32_t tolva_read_pba_string_Pesvo(tolva_hw* hw, uint8_t* Text, uint32_t Size);
// Installs the Shadow RAM operations above and the NVM-version operation into a newest-model record.
void tolva_init_nvm_ops_Pesvo(tolva_hw* hw);

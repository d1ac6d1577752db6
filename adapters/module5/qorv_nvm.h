// NVM access of the `qorv` layer: the NVM description, Shadow RAM reads through the
// control register or the firmware, writes through the firmware, ownership of the
// firmware's NVM resource, the Shadow RAM checksum, the part-number string, and the
// firmware's other NVM commands.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

// ---- Shadow RAM words ----
constexpr uint16_t QORV_SR_PBA_FLAGS = 0x15;  // QORV_SR_PBA_BLOCK_PRESENT when a PBA block exists
constexpr uint16_t QORV_SR_PBA_BLOCK_PTR = 0x16;
constexpr uint16_t QORV_SR_BOOT_CONFIG_PTR = 0x17;  // area of the OEM version words
constexpr uint16_t QORV_SR_NVM_DEV_STARTER_VERSION = 0x18;
constexpr uint16_t QORV_SR_NVM_EETRACK_LO = 0x2D;
constexpr uint16_t QORV_SR_NVM_EETRACK_HI = 0x2E;
constexpr uint16_t QORV_SR_VPD_PTR = 0x2F;
constexpr uint16_t QORV_SR_PCIE_ALT_AUTO_LOAD_PTR = 0x3E;
constexpr uint16_t QORV_SR_SW_CHECKSUM_WORD = 0x3F;
constexpr uint16_t QORV_SR_PBA_BLOCK_PRESENT = 0xFAFA;
constexpr uint16_t QORV_NVM_OEM_VER_OFF = 0x83;
constexpr uint16_t QORV_SR_CHECKSUM_BASE = 0xBABA;
constexpr uint16_t QORV_SR_EXCLUDED_AREA_WORDS = 512;  // each area a pointer of the checksum skips
constexpr uint16_t QORV_SR_SECTOR_WORDS = 2048;        // a 4 KB sector
constexpr uint16_t QORV_SR_POINTER_UNSET_MASK = 0x7FFF;  // low 15 bits all ones: unset
constexpr uint16_t QORV_SR_POINTER_OUTSIDE = 0x8000;     // points beyond the Shadow RAM
constexpr uint32_t QORV_SR_MIN_WORDS = 512;

// ---- the NVM resource ----
constexpr uint16_t QORV_NVM_RESOURCE_ID = 1;
constexpr uint16_t QORV_RESOURCE_READ = 1;
constexpr uint16_t QORV_RESOURCE_WRITE = 2;
constexpr uint32_t QORV_NVM_TIMEOUT_MS = 18000;
constexpr uint64_t QORV_NVM_ACQUIRE_LIMIT_US = 17999999;  // waited for a holder beyond this: given up
constexpr uint32_t QORV_NVM_ACQUIRE_POLL_MS = 10;
constexpr uint32_t QORV_NVM_ACQUIRE_MAX_POLLS = 1800;  // 18 s of 10 ms polls, whatever the timer says
constexpr uint32_t QORV_NVM_RELEASE_RETRY_MS = 1;
constexpr uint32_t QORV_SRCTL_POLLS = 100000;
constexpr uint32_t QORV_SRCTL_POLL_US = 5;

qorv_status qorv_init_nvm(qorv_hw* hw);
qorv_status qorv_poll_sr_srctl_done_bit(qorv_hw* hw);

// ---- ownership ----
qorv_status qorv_acquire_nvm(qorv_hw* hw, uint16_t access);
void qorv_release_nvm(qorv_hw* hw);
// -67 when the firmware answers return code 10; the time-out is stored on success and
// while the resource is busy (return code 12).
qorv_status qorv_aq_request_resource(qorv_hw* hw, uint16_t resource, uint16_t access, uint8_t number,
                                     uint64_t* timeout, qorv_asq_cmd_details* details);
qorv_status qorv_aq_release_resource(qorv_hw* hw, uint16_t resource, uint8_t number, qorv_asq_cmd_details* details);

// ---- Shadow RAM reads (no ownership taken, except where said) ----
qorv_status qorv_read_nvm_word_srctl(qorv_hw* hw, uint16_t offset, uint16_t* data);
qorv_status qorv_read_nvm_aq(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words, void* data,
                             bool last_command);
qorv_status qorv_read_nvm_word_aq(qorv_hw* hw, uint16_t offset, uint16_t* data);
qorv_status __qorv_read_nvm_word(qorv_hw* hw, uint16_t offset, uint16_t* data);
qorv_status qorv_read_nvm_word(qorv_hw* hw, uint16_t offset, uint16_t* data);
// Words in: the count asked; out: the count read.
qorv_status qorv_read_nvm_buffer_srctl(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
qorv_status qorv_read_nvm_buffer_aq(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
qorv_status __qorv_read_nvm_buffer(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
// The firmware's road takes and gives back read ownership itself.
qorv_status qorv_read_nvm_buffer(qorv_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
qorv_status qorv_read_nvm_module_data(qorv_hw* hw, uint8_t module_pointer, uint16_t module_offset,
                                      uint16_t data_offset, uint16_t words, uint16_t* data);

// ---- Shadow RAM writes (through the firmware; the caller holds write ownership) ----
qorv_status qorv_write_nvm_aq(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words, void* data,
                              bool last_command);
qorv_status __qorv_write_nvm_word(qorv_hw* hw, uint32_t offset, uint16_t* data);
qorv_status __qorv_write_nvm_buffer(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                                    uint16_t* data);

// ---- checksum and part number ----
qorv_status qorv_calc_nvm_checksum(qorv_hw* hw, uint16_t* checksum);
qorv_status qorv_update_nvm_checksum(qorv_hw* hw);
qorv_status qorv_validate_nvm_checksum(qorv_hw* hw, uint16_t* checksum);
qorv_status qorv_read_pba_string(qorv_hw* hw, char* text, uint32_t length);

// ---- the firmware's NVM commands (offsets in bytes; above 24 bits refused with -5) ----
qorv_status qorv_aq_read_nvm(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void* data,
                             bool last_command, qorv_asq_cmd_details* details);
qorv_status qorv_aq_erase_nvm(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                              bool last_command, qorv_asq_cmd_details* details);
// Preservation selector (MAC type 3 only): 0 none, 1 selected fields, 2 all.
qorv_status qorv_aq_update_nvm(qorv_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length, void* data,
                               bool last_command, uint8_t preservation,
                               qorv_asq_cmd_details* details);
qorv_status qorv_aq_rearrange_nvm(qorv_hw* hw, uint8_t rearrange, qorv_asq_cmd_details* details);
qorv_status qorv_aq_nvm_progress(qorv_hw* hw, uint8_t* progress, qorv_asq_cmd_details* details);
qorv_status qorv_aq_read_nvm_config(qorv_hw* hw, uint8_t command_flags, uint32_t field_id, void* data,
                                    uint16_t size, uint16_t* element_count, qorv_asq_cmd_details* details);
qorv_status qorv_aq_write_nvm_config(qorv_hw* hw, uint8_t command_flags, void* data, uint16_t size,
                                     uint16_t element_count, qorv_asq_cmd_details* details);
qorv_status qorv_aq_nvm_update_in_process(qorv_hw* hw, bool start, qorv_asq_cmd_details* details);
qorv_status qorv_aq_update_min_security_revision(qorv_hw* hw, uint8_t module, uint8_t flags, uint32_t value,
                                                 qorv_asq_cmd_details* details);
// -60 when the firmware does not implement it.
qorv_status qorv_aq_oem_post_update(qorv_hw* hw, qorv_asq_cmd_details* details);

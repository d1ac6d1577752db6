// The generation-independent functions of the `tolva` layer that the set-ups install in
// their slots or call by name: the generic table set-up, hardware start and stop with the
// PCIe primary-disable handshake, bus information and port number, the EEPROM's register
// and bit-banged SPI interfaces with the semaphores every shared resource is taken under,
// and the second generation's set-up, media and start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module3/tolva_type.h"

// ---- generic MAC set-up, start, stop and PCIe bus handling ----

int32_t tolva_init_ops_generic(tolva_hw* hw);
int32_t tolva_init_hw_generic(tolva_hw* hw);
int32_t tolva_start_hw_generic(tolva_hw* hw);
void tolva_start_hw_gen2(tolva_hw* hw);
int32_t tolva_clear_hw_cntrs_generic(tolva_hw* hw);
int32_t tolva_stop_adapter_generic(tolva_hw* hw);
int32_t tolva_disable_pcie_primary(tolva_hw* hw);
uint32_t tolva_pcie_timeout_poll(tolva_hw* hw);
void tolva_clear_tx_pending(tolva_hw* hw);
int32_t tolva_get_bus_info_generic(tolva_hw* hw);
void tolva_set_pci_config_data_generic(tolva_hw* hw, uint16_t LinkStatus);
void tolva_set_lan_id_multi_port_pcie(tolva_hw* hw);
uint16_t tolva_get_pcie_msix_count_generic(tolva_hw* hw);
int32_t tolva_get_device_caps_generic(tolva_hw* hw, uint16_t* Caps);
void tolva_enable_relaxed_ordering_gen2(tolva_hw* hw);
bool tolva_is_fiber_media(tolva_hw* hw);
bool tolva_mng_present(tolva_hw* hw);
bool tolva_mng_enabled(tolva_hw* hw);

// ---- EEPROM access and semaphores ----

int32_t tolva_init_eeprom_params_generic(tolva_hw* hw);
int32_t tolva_read_eerd_buffer_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_read_eerd_generic(tolva_hw* hw, uint16_t Offset, uint16_t* Data);
int32_t tolva_write_eewr_buffer_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_write_eewr_generic(tolva_hw* hw, uint16_t Offset, uint16_t Data);
int32_t tolva_poll_eerd_eewr_done(tolva_hw* hw, uint32_t Register);
int32_t tolva_read_eeprom_bit_bang_generic(tolva_hw* hw, uint16_t Offset, uint16_t* Data);
int32_t tolva_read_eeprom_buffer_bit_bang_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_write_eeprom_generic(tolva_hw* hw, uint16_t Offset, uint16_t Data);
int32_t tolva_write_eeprom_buffer_bit_bang_generic(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_detect_eeprom_page_size_generic(tolva_hw* hw, uint16_t Offset);
int32_t tolva_get_eeprom_semaphore(tolva_hw* hw);
void tolva_release_eeprom_semaphore(tolva_hw* hw);
int32_t tolva_acquire_swfw_sync(tolva_hw* hw, uint32_t Mask);
void tolva_release_swfw_sync(tolva_hw* hw, uint32_t Mask);

// The register interface's registers: bit 0 start, bit 1 done, the word address from
// bit 2, the data in bits 16-31.
constexpr uint32_t TOLVA_EERD = 0x10014;
constexpr uint32_t TOLVA_EEWR = 0x10018;
constexpr uint32_t TOLVA_SWFW_SYNC_EEPROM = 0x1;
constexpr uint32_t TOLVA_SWFW_SYNC_HOST_INTERFACE = 0x400;

// ---- the EEPROM image: checksum, part number, protected blocks, NVM version ----

constexpr uint16_t TOLVA_EEPROM_CHECKSUM_WORD = 0x3F;

int32_t tolva_calc_eeprom_checksum_generic(tolva_hw* hw);
int32_t tolva_validate_eeprom_checksum_generic(tolva_hw* hw, uint16_t* Checksum);
int32_t tolva_update_eeprom_checksum_generic(tolva_hw* hw);
int32_t tolva_read_pba_string_generic(tolva_hw* hw, uint8_t* Text, uint32_t Size);
int32_t tolva_read_pba_num_generic(tolva_hw* hw, uint32_t* Number);
// The part number as raw words, of the device (Image null) or of an image of Size words:
// the block's length (0 in the old format; Length may be null), the two words and the
// block into a record (the block at most Largest words), and the record written back.
int32_t tolva_get_pba_block_size(tolva_hw* hw, uint16_t* Image, uint32_t Size, uint16_t* Length);
int32_t tolva_read_pba_raw(tolva_hw* hw, uint16_t* Image, uint32_t Size, uint16_t Largest, tolva_pba_info* Pba);
int32_t tolva_write_pba_raw(tolva_hw* hw, uint16_t* Image, uint32_t Size, tolva_pba_info* Pba);
int32_t tolva_get_protected_block_size_generic(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image,
                                               uint32_t Size);
int32_t tolva_read_eeprom_protected_block_generic(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image,
                                                  uint32_t Size);
// The bits outside the block's mask are kept from the new image: the image's word when
// one is given, the device's word otherwise.
int32_t tolva_write_eeprom_protected_block_generic(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image,
                                                   uint32_t Size);
int32_t tolva_read_protected_blocks_generic(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count,
                                            uint16_t* Image, uint32_t Size);
int32_t tolva_write_protected_blocks_generic(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count,
                                             uint16_t* Image, uint32_t Size);
int32_t tolva_validate_protected_block(tolva_hw* hw, const tolva_protected_block* Block, uint16_t* Image,
                                       uint32_t Size, bool* Skip);
int32_t tolva_get_protected_blocks_from_table(tolva_hw* hw, const tolva_protected_block* Table, uint16_t Entries,
                                              tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                              uint16_t* Image, uint32_t Size);
// A generation's protected blocks from its table; a missing count is refused before the
// EEPROM is read.
template <size_t Entries>
int32_t tolva_get_protected_blocks_of(tolva_hw* hw, const tolva_protected_block (&Table)[Entries],
                                      tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask, uint16_t* Image,
                                      uint32_t Size)
{
    if (Count == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    static_assert(Entries <= UINT16_MAX);
    return tolva_get_protected_blocks_from_table(hw, Table, static_cast<uint16_t>(Entries), Blocks, Count, Mask,
                                                 Image, Size);
}
void tolva_get_nvm_version(tolva_hw* hw, tolva_nvm_version* Version);
void tolva_get_etrack_id(tolva_hw* hw, tolva_nvm_version* Version);
void tolva_get_orom_version(tolva_hw* hw, tolva_nvm_version* Version);
void tolva_get_oem_version(tolva_hw* hw, tolva_nvm_version* Version);

// ---- host interface to the manageability firmware ----

// The command RAM (dword i at 0x15800 + 4i) and its size; the reply's status byte on
// success; the time-out the generations' commands use.
constexpr uint32_t TOLVA_HI_RAM = 0x15800;
constexpr uint32_t TOLVA_HI_MAX_BLOCK_BYTE_LENGTH = 1792;
constexpr uint8_t TOLVA_HI_STATUS_SUCCESS = 1;
constexpr uint32_t TOLVA_HI_COMMAND_TIMEOUT = 500;

uint8_t tolva_calculate_checksum(const uint8_t* Buffer, uint32_t Length);
int32_t tolva_get_hi_status(tolva_hw* hw, uint8_t* Status);
// The caller holds the host-interface synchronisation resource.
int32_t tolva_hic_unlocked(tolva_hw* hw, const uint8_t* Buffer, uint32_t Length, uint32_t Timeout);
int32_t tolva_host_interface_command(tolva_hw* hw, uint8_t* Buffer, uint32_t Length, uint32_t Timeout, bool ReturnData);
// The reply of the command just answered, into a buffer of Length bytes.
int32_t tolva_read_hic_reply(tolva_hw* hw, uint8_t* Buffer, uint32_t Length);
int32_t tolva_set_fw_drv_ver_generic(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t Sub,
                                     uint16_t Length, const char* Text);

// ---- second generation (pavil) ----

int32_t tolva_init_ops_pavil(tolva_hw* hw);
uint32_t tolva_get_media_type_pavil(tolva_hw* hw);
int32_t tolva_start_hw_pavil(tolva_hw* hw);
int32_t tolva_start_hw_rev_0_pavil(tolva_hw* hw);
int32_t tolva_enable_rx_dma_pavil(tolva_hw* hw, uint32_t Value);
int32_t tolva_read_analog_reg8_pavil(tolva_hw* hw, uint32_t Register, uint8_t* Value);
int32_t tolva_write_analog_reg8_pavil(tolva_hw* hw, uint32_t Register, uint8_t Value);
int32_t tolva_read_eeprom_pavil(tolva_hw* hw, uint16_t Offset, uint16_t* Data);
int32_t tolva_read_eeprom_buffer_pavil(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);

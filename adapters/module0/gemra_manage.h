// The host side of the manageability firmware: its modes, the cookie it leaves in the
// host-interface RAM, DHCP information and commands written there with their checksums,
// the firmware load of the later parts and the flexible manageability memory.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// The host-interface RAM and its control register.
constexpr uint32_t GEMRA_HICR = 0x8F00;
constexpr uint32_t GEMRA_HICR_EN = 1u << 0;
constexpr uint32_t GEMRA_HICR_C = 1u << 1;
constexpr uint32_t GEMRA_HICR_SV = 1u << 2;
constexpr uint32_t GEMRA_HICR_FW_RESET_ENABLE = 1u << 6;
constexpr uint32_t GEMRA_HICR_FW_RESET = 1u << 7;
constexpr uint32_t GEMRA_HICR_MEMORY_BASE_EN = 1u << 9;
constexpr uint32_t GEMRA_HOST_IF = 0x8800;
constexpr uint32_t GEMRA_HIBBA = 0x8F40;
constexpr uint32_t GEMRA_MNG_COOKIE_OFFSET = 0x6F0;
constexpr uint32_t GEMRA_MNG_DATA_END = 0x6F8;
constexpr uint32_t GEMRA_HI_MAX_BLOCK_BYTES = 1792;
constexpr uint32_t GEMRA_HI_MAX_FW_BYTES = 0x10000;
constexpr uint32_t GEMRA_MNG_COOKIE_SIGNATURE = 0x565A4F4B;  // "KOZV", first character lowest
constexpr uint8_t GEMRA_MNG_DHCP_COMMAND_ID = 0x40;
constexpr uint32_t GEMRA_MNG_MODE_PT = 2;
constexpr uint32_t GEMRA_MNG_MODE_IAMT = 3;
constexpr uint32_t GEMRA_MNG_MODE_FW_LOAD = 4;
constexpr uint32_t GEMRA_FLEX_MEMORY_BYTES = 2048;

struct gemra_mng_command_header {
    uint8_t command_id;
    uint8_t checksum;
    uint16_t reserved1;
    uint16_t reserved2;
    uint16_t command_length;
};
static_assert(sizeof(gemra_mng_command_header) == 8);

uint8_t gemra_calculate_checksum(const uint8_t* buffer, uint32_t length);
bool gemra_check_mng_mode_generic(gemra_hw* hw);
int32_t gemra_mng_enable_host_if_generic(gemra_hw* hw);
bool gemra_enable_tx_pkt_filtering_generic(gemra_hw* hw);
int32_t gemra_mng_write_cmd_header_generic(gemra_hw* hw, gemra_mng_command_header* header);
int32_t gemra_mng_host_if_write_generic(gemra_hw* hw, const uint8_t* buffer, uint16_t length, uint16_t offset,
                                        uint8_t* sum);
int32_t gemra_mng_write_dhcp_info_generic(gemra_hw* hw, const uint8_t* buffer, uint16_t length);
bool gemra_enable_mng_pass_thru(gemra_hw* hw);
// Length in bytes; the firmware's reply replaces the buffer.
int32_t gemra_host_interface_command(gemra_hw* hw, uint8_t* buffer, uint32_t length);
int32_t gemra_load_firmware(gemra_hw* hw, const uint8_t* buffer, uint32_t length);
int32_t gemra_flex_read(gemra_hw* hw, uint32_t offset, uint8_t* buffer, uint32_t length);
int32_t gemra_flex_write(gemra_hw* hw, uint32_t offset, const uint8_t* buffer, uint32_t length);

// The host side of the manageability firmware: mode checks from FWSM and MANC, the cookie
// read from the host-interface RAM, writes into that RAM with the firmware's checksums,
// host-interface commands and their replies, the firmware load through the HIBBA windows,
// and the flexible memory behind MANC's busy bit.
#include "adapters/module0/gemra_manage.h"

#include <cstring>
#include <iterator>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"

namespace {

constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t FWSM_MODE_MASK = 0xE;
constexpr uint32_t FWSM_MODE_SHIFT = 1;
constexpr uint32_t FWSM_FW_VALID = 1u << 15;
constexpr uint32_t REG_FACTPS = 0x5B30;
constexpr uint32_t FACTPS_MNGCG = 1u << 29;
constexpr uint32_t REG_MANC = 0x5820;
constexpr uint32_t MANC_SMBUS_EN = 1u << 0;
constexpr uint32_t MANC_ASF_EN = 1u << 1;
constexpr uint32_t MANC_RCV_TCO_EN = 1u << 17;
constexpr uint32_t MANC_FLEX_BUSY = 1u << 30;
constexpr uint32_t REG_FW_NOTIFY = 0x1500;
constexpr uint32_t FW_ROM_READY = 1u << 18;
constexpr uint32_t HIBBA_BASE = 0x10000;
constexpr uint32_t HIBBA_WINDOW = 0x400;
constexpr uint32_t WORDS_PER_WINDOW = 256;
constexpr uint16_t NVM_WORD_MNG = 0x0F;
constexpr uint16_t NVM_MNG_MODE_MASK = 0x6000;
constexpr uint16_t NVM_MNG_MODE_PT = 0x4000;

uint32_t FirmwareMode(const gemra_hw* hw) { return (GEMRA_READ_REG(hw, REG_FWSM) & FWSM_MODE_MASK) >> FWSM_MODE_SHIFT; }

// Up to Polls reads Delay milliseconds apart until HICR's command bit is clear.
bool CommandTaken(const gemra_hw* hw, uint32_t Polls)
{
    for (uint32_t poll = 0; poll < Polls; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_HICR) & GEMRA_HICR_C) == 0) {
            return true;
        }
        msec_delay(1);
    }
    return false;
}

bool FlexIdle(const gemra_hw* hw)
{
    constexpr uint32_t Polls = 10;
    for (uint32_t poll = 0; poll < Polls; poll++) {
        if ((GEMRA_READ_REG(hw, REG_MANC) & MANC_FLEX_BUSY) == 0) {
            return true;
        }
        msec_delay(5);
    }
    return false;
}

uint8_t* FlexByte(gemra_hw* hw, uint32_t Offset) { return hw->hw_addr + GEMRA_HOST_IF + Offset; }

}  // namespace

uint8_t gemra_calculate_checksum(const uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0) {
        return 0;
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; i++) {
        sum = static_cast<uint8_t>(sum + buffer[i]);
    }
    return static_cast<uint8_t>(0u - sum);
}

bool gemra_check_mng_mode_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    return FirmwareMode(hw) == GEMRA_MNG_MODE_IAMT;
}

int32_t gemra_mng_enable_host_if_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!hw->mac.arc_subsystem_valid) {
        GEMRA_DEBUG("%s: ARC subsystem not valid.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if ((GEMRA_READ_REG(hw, GEMRA_HICR) & GEMRA_HICR_EN) == 0) {
        GEMRA_DEBUG("%s: GEMRA_HOST_EN bit disabled.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if (!CommandTaken(hw, 10)) {
        GEMRA_DEBUG("%s: Previous command timeout failed .\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    return GEMRA_SUCCESS;
}

bool gemra_enable_tx_pkt_filtering_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->mac.tx_pkt_filtering = true;
    if (!gemra_check_mng_mode(hw) || gemra_mng_enable_host_if_generic(hw) != GEMRA_SUCCESS) {
        hw->mac.tx_pkt_filtering = false;
        return false;
    }
    uint32_t words[sizeof(gemra_mng_cookie) / 4];
    for (uint32_t i = 0; i < std::size(words); i++) {
        words[i] = GEMRA_READ_REG_ARRAY(hw, GEMRA_HOST_IF, GEMRA_MNG_COOKIE_OFFSET / 4 + i);
    }
    std::memcpy(&hw->mng_cookie, words, sizeof(words));
    const uint8_t stored = hw->mng_cookie.checksum;
    hw->mng_cookie.checksum = 0;
    const uint8_t computed =
        gemra_calculate_checksum(reinterpret_cast<const uint8_t*>(&hw->mng_cookie), sizeof(gemra_mng_cookie));
    // A cookie the firmware did not write (or not whole) is not trusted: filtering stays on.
    if (computed != stored || hw->mng_cookie.signature != GEMRA_MNG_COOKIE_SIGNATURE) {
        return true;
    }
    if ((hw->mng_cookie.status & 0x1) != 0) {
        return true;
    }
    hw->mac.tx_pkt_filtering = false;
    return false;
}

int32_t gemra_mng_write_cmd_header_generic(gemra_hw* hw, gemra_mng_command_header* header)
{
    GEMRA_TRACE();
    header->checksum = gemra_calculate_checksum(reinterpret_cast<const uint8_t*>(header), sizeof(*header));
    uint32_t words[2];
    std::memcpy(words, header, sizeof(words));
    for (uint32_t i = 0; i < 2; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_HOST_IF, i, words[i]);
        GEMRA_WRITE_FLUSH(hw);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_mng_host_if_write_generic(gemra_hw* hw, const uint8_t* buffer, uint16_t length, uint16_t offset,
                                        uint8_t* sum)
{
    GEMRA_TRACE();
    if (length == 0 || uint32_t{offset} + length > GEMRA_MNG_DATA_END) {
        return GEMRA_ERR_PARAM;
    }
    uint32_t done = 0;
    uint32_t at = offset;
    // A start inside a word keeps the word's earlier bytes.
    if (at % 4 != 0) {
        uint32_t word = GEMRA_READ_REG_ARRAY(hw, GEMRA_HOST_IF, at / 4);
        for (uint32_t byte = at % 4; byte < 4 && done < length; byte++, done++) {
            word = (word & ~(0xFFu << (8 * byte))) | uint32_t{buffer[done]} << (8 * byte);
            *sum = static_cast<uint8_t>(*sum + buffer[done]);
        }
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_HOST_IF, at / 4, word);
        at = (at / 4 + 1) * 4;
    }
    // Whole words, then a last one whose remaining bytes are 0.
    while (done < length) {
        uint32_t word = 0;
        for (uint32_t byte = 0; byte < 4 && done < length; byte++, done++) {
            word |= uint32_t{buffer[done]} << (8 * byte);
            *sum = static_cast<uint8_t>(*sum + buffer[done]);
        }
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_HOST_IF, at / 4, word);
        at += 4;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_mng_write_dhcp_info_generic(gemra_hw* hw, const uint8_t* buffer, uint16_t length)
{
    GEMRA_TRACE();
    gemra_mng_command_header header{};
    header.command_id = GEMRA_MNG_DHCP_COMMAND_ID;
    header.command_length = length;
    int32_t status = gemra_mng_enable_host_if_generic(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    status = gemra_mng_host_if_write_generic(hw, buffer, length, sizeof(header), &header.checksum);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_mng_write_cmd_header_generic(hw, &header);
    GEMRA_WRITE_REG(hw, GEMRA_HICR, GEMRA_READ_REG(hw, GEMRA_HICR) | GEMRA_HICR_C);
    return GEMRA_SUCCESS;
}

bool gemra_enable_mng_pass_thru(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!hw->mac.asf_firmware_present) {
        return false;
    }
    const uint32_t manc = GEMRA_READ_REG(hw, REG_MANC);
    if ((manc & MANC_RCV_TCO_EN) == 0) {
        return false;
    }
    const bool clockRunning = (GEMRA_READ_REG(hw, REG_FACTPS) & FACTPS_MNGCG) == 0;
    if (hw->mac.has_fwsm) {
        return clockRunning && FirmwareMode(hw) == GEMRA_MNG_MODE_PT;
    }
    if (hw->mac.type == gemra_mac_dasol || hw->mac.type == gemra_mac_datek) {
        uint16_t word = 0;
        return gemra_read_nvm(hw, NVM_WORD_MNG, 1, &word) == GEMRA_SUCCESS && clockRunning &&
               (word & NVM_MNG_MODE_MASK) == NVM_MNG_MODE_PT;
    }
    return (manc & MANC_SMBUS_EN) != 0 && (manc & MANC_ASF_EN) == 0;
}

int32_t gemra_host_interface_command(gemra_hw* hw, uint8_t* buffer, uint32_t length)
{
    GEMRA_TRACE();
    if (!hw->mac.arc_subsystem_valid) {
        GEMRA_DEBUG("%s: Hardware doesn't support host interface command.\n", __func__);
        return GEMRA_SUCCESS;
    }
    if (!hw->mac.asf_firmware_present) {
        GEMRA_DEBUG("%s: Firmware is not present.\n", __func__);
        return GEMRA_SUCCESS;
    }
    if (length == 0 || length > GEMRA_HI_MAX_BLOCK_BYTES || length % 4 != 0) {
        GEMRA_DEBUG("%s: Buffer length failure.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if ((GEMRA_READ_REG(hw, GEMRA_HICR) & GEMRA_HICR_EN) == 0) {
        GEMRA_DEBUG("%s: GEMRA_HOST_EN bit disabled.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    const uint32_t words = length / 4;
    for (uint32_t i = 0; i < words; i++) {
        uint32_t word = 0;
        std::memcpy(&word, buffer + 4 * i, sizeof(word));
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_HOST_IF, i, word);
    }
    GEMRA_WRITE_REG(hw, GEMRA_HICR, GEMRA_READ_REG(hw, GEMRA_HICR) | GEMRA_HICR_C);
    if (!CommandTaken(hw, 500) || (GEMRA_READ_REG(hw, GEMRA_HICR) & GEMRA_HICR_SV) == 0) {
        GEMRA_DEBUG("%s: Command has failed with no status valid.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    for (uint32_t i = 0; i < words; i++) {
        const uint32_t word = GEMRA_READ_REG_ARRAY(hw, GEMRA_HOST_IF, i);
        std::memcpy(buffer + 4 * i, &word, sizeof(word));
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_load_firmware(gemra_hw* hw, const uint8_t* buffer, uint32_t length)
{
    GEMRA_TRACE();
    if (hw->mac.type < gemra_mac_jarko) {
        GEMRA_DEBUG("%s: Hardware doesn't support loading FW by the driver\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    const uint32_t hicr = GEMRA_READ_REG(hw, GEMRA_HICR);
    if ((hicr & GEMRA_HICR_EN) == 0) {
        GEMRA_DEBUG("%s: GEMRA_HOST_EN bit disabled.\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    if ((hicr & GEMRA_HICR_MEMORY_BASE_EN) == 0) {
        GEMRA_DEBUG("%s: GEMRA_HICR_MEMORY_BASE_EN bit disabled.\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    if (buffer == nullptr || length == 0 || length > GEMRA_HI_MAX_FW_BYTES || length % 4 != 0) {
        GEMRA_DEBUG("%s: Buffer length failure.\n", __func__);
        return GEMRA_ERR_INVALID_ARGUMENT;
    }
    GEMRA_READ_REG(hw, REG_FW_NOTIFY);  // clears a pending notification
    GEMRA_WRITE_REG(hw, GEMRA_HICR, hicr | GEMRA_HICR_FW_RESET_ENABLE);
    GEMRA_WRITE_REG(hw, GEMRA_HICR, hicr | GEMRA_HICR_FW_RESET_ENABLE | GEMRA_HICR_FW_RESET);
    GEMRA_WRITE_FLUSH(hw);
    bool ready = false;
    for (uint32_t poll = 0; poll < 1000 && !ready; poll++) {
        ready = (GEMRA_READ_REG(hw, REG_FW_NOTIFY) & FW_ROM_READY) != 0;
        if (!ready) {
            msec_delay(1);
        }
    }
    if (!ready) {
        GEMRA_DEBUG("%s: FW reset failed.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    ready = false;
    for (uint32_t poll = 0; poll < 500 && !ready; poll++) {
        const uint32_t fwsm = GEMRA_READ_REG(hw, REG_FWSM);
        ready = (fwsm & FWSM_FW_VALID) != 0 && ((fwsm & FWSM_MODE_MASK) >> FWSM_MODE_SHIFT) == GEMRA_MNG_MODE_FW_LOAD;
        if (!ready) {
            msec_delay(1);
        }
    }
    if (!ready) {
        GEMRA_DEBUG("%s: FW reset failed.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    for (uint32_t i = 0; i < length / 4; i++) {
        if (i % WORDS_PER_WINDOW == 0) {
            GEMRA_WRITE_REG(hw, GEMRA_HIBBA, HIBBA_BASE + (i / WORDS_PER_WINDOW) * HIBBA_WINDOW);
        }
        uint32_t word = 0;
        std::memcpy(&word, buffer + 4 * i, sizeof(word));
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_HOST_IF, i % WORDS_PER_WINDOW, word);
    }
    GEMRA_WRITE_REG(hw, GEMRA_HICR, GEMRA_READ_REG(hw, GEMRA_HICR) | GEMRA_HICR_C);
    if (!CommandTaken(hw, 500)) {
        GEMRA_DEBUG("%s: New FW did not start within timeout period.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_flex_read(gemra_hw* hw, uint32_t offset, uint8_t* buffer, uint32_t length)
{
    GEMRA_TRACE();
    if (length == 0 || uint64_t{offset} + length > GEMRA_FLEX_MEMORY_BYTES || buffer == nullptr) {
        return GEMRA_ERR_PARAM;
    }
    if (!hw->mac.asf_firmware_present) {
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if (!hw->mac.arc_subsystem_valid) {
        GEMRA_DEBUG("%s: Flex Manageability registers and ARC subsystem not enabled.\n", __func__);
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    if ((GEMRA_READ_REG(hw, REG_MANC) & MANC_SMBUS_EN) == 0) {
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    for (uint32_t i = 0; i < length; i++) {
        // The byte is read twice, each time after the memory is idle: the second is kept.
        if (!FlexIdle(hw)) {
            return GEMRA_ERR_HOST_INTERFACE_COMMAND;
        }
        KelReadRegister8Ex(hw->back, FlexByte(hw, offset + i));
        if (!FlexIdle(hw)) {
            return GEMRA_ERR_HOST_INTERFACE_COMMAND;
        }
        buffer[i] = KelReadRegister8Ex(hw->back, FlexByte(hw, offset + i));
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_flex_write(gemra_hw* hw, uint32_t offset, const uint8_t* buffer, uint32_t length)
{
    GEMRA_TRACE();
    if (length == 0 || uint64_t{offset} + length > GEMRA_FLEX_MEMORY_BYTES || buffer == nullptr) {
        return GEMRA_ERR_PARAM;
    }
    if (!hw->mac.asf_firmware_present) {
        return GEMRA_ERR_MAC_INIT;
    }
    if ((GEMRA_READ_REG(hw, REG_MANC) & MANC_SMBUS_EN) == 0) {
        return GEMRA_ERR_HOST_INTERFACE_COMMAND;
    }
    for (uint32_t i = 0; i < length; i++) {
        if (!FlexIdle(hw)) {
            return GEMRA_ERR_HOST_INTERFACE_COMMAND;
        }
        KelWriteRegister8Ex(hw->back, FlexByte(hw, offset + i), buffer[i]);
    }
    return GEMRA_SUCCESS;
}

// The `tolva` layer's host interface to the manageability firmware: a command of whole
// dwords written into the shared command RAM, the command bit polled until the firmware
// clears it, the reply read back from the same RAM; its byte checksum and status check,
// and the driver-version report built on it.
#include <algorithm>
#include <iterator>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t REG_HICR = 0x15F00;
constexpr uint32_t HICR_ENABLE = 1u << 0;  // TOLVA_HOST_EN
constexpr uint32_t HICR_COMMAND = 1u << 1;
constexpr uint32_t HICR_STATUS_VALID = 1u << 2;
constexpr uint32_t REG_HI_PREPARE = 0x15F0C;
constexpr uint32_t HI_PREPARE_BIT = 1u << 9;

// A command that the firmware answers without a status.
constexpr uint8_t HIC_NO_STATUS_COMMAND = 0x38;
constexpr uint8_t HIC_LONG_HEADER_FIRST = 0x30;
constexpr uint8_t HIC_LONG_HEADER_LAST = 0x31;
constexpr uint32_t HIC_SHORT_HEADER = 4;
constexpr uint32_t HIC_LONG_HEADER = 12;

constexpr uint8_t DRIVER_INFO_COMMAND = 0xDD;
constexpr uint8_t DRIVER_INFO_LENGTH = 5;
constexpr uint32_t DRIVER_INFO_BYTES = 12;
constexpr uint32_t DRIVER_INFO_SUMMED = 9;
constexpr uint32_t DRIVER_INFO_TRIES = 4;

uint32_t RamDword(uint32_t Index) { return TOLVA_HI_RAM + 4 * Index; }

uint32_t LoadDword(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

void StoreDword(uint8_t* Bytes, uint32_t Value)
{
    for (uint32_t i = 0; i < 4; i++) {
        Bytes[i] = static_cast<uint8_t>(Value >> (8 * i));
    }
}

bool LengthAllowed(const char* Function, uint32_t Length)
{
    if (Length == 0 || Length > TOLVA_HI_MAX_BLOCK_BYTE_LENGTH) {
        TOLVA_DEBUG("%s: Buffer length failure buffersize=%d.\n", Function, Length);
        return false;
    }
    return true;
}

bool CommandDone(tolva_hw* hw, uint8_t Command)
{
    return Command == HIC_NO_STATUS_COMMAND || (tolva_read_reg(hw, REG_HICR) & HICR_STATUS_VALID) != 0;
}

}  // namespace

uint8_t tolva_calculate_checksum(const uint8_t* Buffer, uint32_t Length)
{
    if (Buffer == nullptr || Length == 0) {
        return 0;
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < Length; i++) {
        sum = static_cast<uint8_t>(sum + Buffer[i]);
    }
    return static_cast<uint8_t>(0u - sum);
}

int32_t tolva_get_hi_status(tolva_hw* hw, uint8_t* Status)
{
    TOLVA_TRACE();
    const uint8_t status = static_cast<uint8_t>(tolva_read_reg(hw, RamDword(0)) >> 16);
    if (Status != nullptr) {
        *Status = status;
    }
    if (status != TOLVA_HI_STATUS_SUCCESS) {
        TOLVA_DEBUG("%s: Host interface error=%x.\n", __func__, status);
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_hic_unlocked(tolva_hw* hw, const uint8_t* Buffer, uint32_t Length, uint32_t Timeout)
{
    TOLVA_TRACE();
    if (!LengthAllowed(__func__, Length)) {
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    tolva_write_reg(hw, REG_HI_PREPARE, tolva_read_reg(hw, REG_HI_PREPARE) | HI_PREPARE_BIT);
    if ((tolva_read_reg(hw, REG_HICR) & HICR_ENABLE) == 0) {
        TOLVA_DEBUG("%s: TOLVA_HOST_EN bit disabled.\n", __func__);
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    if (Length % 4 != 0) {
        TOLVA_DEBUG("%s: Buffer length failure, not aligned to dword", __func__);
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < Length / 4; i++) {
        tolva_write_reg(hw, RamDword(i), LoadDword(Buffer + 4 * i));
    }
    tolva_write_reg(hw, REG_HICR, tolva_read_reg(hw, REG_HICR) | HICR_COMMAND);

    const uint8_t command = Buffer[0];
    if (Timeout != 0) {
        uint32_t waits = 0;
        while ((tolva_read_reg(hw, REG_HICR) & HICR_COMMAND) != 0) {
            if (waits == Timeout) {
                if (command == HIC_NO_STATUS_COMMAND) {
                    return TOLVA_SUCCESS;
                }
                TOLVA_DEBUG("%s: Command has failed with no status valid.\n\n", __func__);
                return TOLVA_ERR_HOST_INTERFACE_COMMAND;
            }
            tolva_msec_delay(1);
            waits++;
        }
    }
    if (!CommandDone(hw, command)) {
        TOLVA_DEBUG("%s: Command has failed with no status valid.\n\n", __func__);
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_host_interface_command(tolva_hw* hw, uint8_t* Buffer, uint32_t Length, uint32_t Timeout, bool ReturnData)
{
    TOLVA_TRACE();
    if (!LengthAllowed(__func__, Length)) {
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    const int32_t taken = tolva_acquire_swfw_semaphore(hw, TOLVA_SWFW_SYNC_HOST_INTERFACE);
    if (taken != TOLVA_SUCCESS) {
        return taken;
    }
    int32_t status = tolva_hic_unlocked(hw, Buffer, Length, Timeout);
    if (status == TOLVA_SUCCESS && ReturnData) {
        status = tolva_read_hic_reply(hw, Buffer, Length);
    }
    tolva_release_swfw_semaphore(hw, TOLVA_SWFW_SYNC_HOST_INTERFACE);
    return status;
}

int32_t tolva_read_hic_reply(tolva_hw* hw, uint8_t* Buffer, uint32_t Length)
{
    StoreDword(Buffer, tolva_read_reg(hw, RamDword(0)));
    const uint8_t command = Buffer[0];
    uint32_t dataLength = Buffer[1];
    uint32_t header = HIC_SHORT_HEADER;
    uint32_t first = 1;
    if (command >= HIC_LONG_HEADER_FIRST && command <= HIC_LONG_HEADER_LAST) {
        // The long header's length needs the buffer to hold its first three dwords.
        if (Length < HIC_LONG_HEADER) {
            TOLVA_DEBUG("%s: Buffer not large enough for reply message.\n", __func__);
            return TOLVA_ERR_HOST_INTERFACE_COMMAND;
        }
        StoreDword(Buffer + 4, tolva_read_reg(hw, RamDword(1)));
        StoreDword(Buffer + 8, tolva_read_reg(hw, RamDword(2)));
        dataLength = ((uint32_t{Buffer[2]} << 3) & 0xF00) | Buffer[1];
        header = HIC_LONG_HEADER;
        first = 3;
    }
    if (dataLength == 0) {
        return TOLVA_SUCCESS;
    }
    if (Length < header + dataLength) {
        TOLVA_DEBUG("%s: Buffer not large enough for reply message.\n", __func__);
        return TOLVA_ERR_HOST_INTERFACE_COMMAND;
    }
    // Every data dword after the header: the length check keeps them inside the buffer.
    for (uint32_t i = first; i < first + (dataLength + 3) / 4; i++) {
        StoreDword(Buffer + 4 * i, tolva_read_reg(hw, RamDword(i)));
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_set_fw_drv_ver_generic(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t Sub, uint16_t,
                                     const char*)
{
    TOLVA_TRACE();
    uint8_t command[DRIVER_INFO_BYTES] = {DRIVER_INFO_COMMAND, DRIVER_INFO_LENGTH, 0, 0,
                                          static_cast<uint8_t>(hw->bus.func), Sub, Build, Minor, Major};
    command[3] = tolva_calculate_checksum(command, DRIVER_INFO_SUMMED);
    int32_t status = TOLVA_ERR_HOST_INTERFACE_COMMAND;
    for (uint32_t attempt = 0; attempt < DRIVER_INFO_TRIES; attempt++) {
        uint8_t reply[DRIVER_INFO_BYTES];
        std::copy(std::begin(command), std::end(command), reply);
        status = tolva_host_interface_command(hw, reply, DRIVER_INFO_BYTES, TOLVA_HI_COMMAND_TIMEOUT, true);
        if (status == TOLVA_SUCCESS) {
            return reply[2] == TOLVA_HI_STATUS_SUCCESS ? TOLVA_SUCCESS : TOLVA_ERR_HOST_INTERFACE_COMMAND;
        }
    }
    return status;
}

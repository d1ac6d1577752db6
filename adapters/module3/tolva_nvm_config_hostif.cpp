// Module 3's NVM feature configuration written through the firmware's host interface:
// the data goes into the command RAM behind its 12-byte header, then a short header
// names the command and the whole length, and the firmware takes it from there.
#include <algorithm>
#include <array>

#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_nvm_config.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t MASK_FUNCTION = 0x10000;
constexpr uint32_t MASK_ERRORS = 0x80000;
constexpr uint8_t COMMAND_WRITE_FEATURE_CONFIG = 0x3A;
constexpr uint8_t NO_CHECKSUM = 0xFF;
constexpr uint32_t LONG_HEADER = 12;
constexpr uint32_t SENT_HEADER = 4;
constexpr uint32_t DATA_LIMIT = TOLVA_HI_MAX_BLOCK_BYTE_LENGTH - LONG_HEADER;
constexpr KEL_STATUS STATUS_WRITE_FAILED = 0xC86A2051;

}  // namespace

KEL_STATUS _KelTolvaWriteNvmConfiguration(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length, uint32_t Flag)
{
    KelDebugPrint(MASK_FUNCTION, "Entering _KelTolvaWriteNvmConfiguration\n");
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The data must stay inside the command RAM: past it lie the interface's own control
    // registers. Only the caller's bytes are read.
    if (Data == nullptr || Length > DATA_LIMIT) {
        KelDebugPrint(MASK_ERRORS, "Failed to write byte 0x%X, breaking!\n", 0);
        return STATUS_WRITE_FAILED;
    }
    tolva_hw* hw = &context->Hardware;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    for (uint32_t at = 0; at < Length; at += 4) {
        uint32_t dword = 0;
        for (uint32_t i = 0; i < 4 && at + i < Length; i++) {
            dword |= uint32_t{bytes[at + i]} << (8 * i);
        }
        tolva_write_reg(hw, TOLVA_HI_RAM + LONG_HEADER + at, dword);
    }

    // The header is prepared whole, but the firmware is handed its first dword only; the
    // rest of it is cleared in the RAM so that no earlier command's bytes remain there.
    const uint32_t total = Length + LONG_HEADER;
    std::array<uint8_t, LONG_HEADER> header{COMMAND_WRITE_FEATURE_CONFIG, static_cast<uint8_t>(total >> 8),
                                            static_cast<uint8_t>(total), NO_CHECKSUM, static_cast<uint8_t>(Flag)};
    header[8] = static_cast<uint8_t>(Length >> 8);
    header[9] = static_cast<uint8_t>(Length);
    for (uint32_t at = SENT_HEADER; at < LONG_HEADER; at += 4) {
        tolva_write_reg(hw, TOLVA_HI_RAM + at, 0);
    }
    if (tolva_host_interface_command(hw, header.data(), SENT_HEADER, TOLVA_HI_COMMAND_TIMEOUT, false) != TOLVA_SUCCESS ||
        tolva_get_hi_status(hw, nullptr) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_ERRORS, "Failed to write byte 0x%X, breaking!\n", 0);
        return STATUS_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoWriteNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Data, uint16_t Length, uint16_t)
{
    return _KelTolvaWriteNvmConfiguration(Handle, Data, Length, 0);
}

KEL_STATUS _KelPenkoWriteNvmFeatureConfigEx(KEL_ADAPTER_HANDLE Handle, void* Data, uint16_t Length, uint16_t)
{
    return _KelTolvaWriteNvmConfiguration(Handle, Data, Length, 1);
}

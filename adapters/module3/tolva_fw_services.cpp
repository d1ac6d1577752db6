// Firmware services of module 3's older generations: Pemra's firmware version read from
// the firmware module's version block, the Penko generation's opt-in query and minimal
// security revision update (two host-interface commands answered in place), the part
// number and PBA number after the EEPROM is set up, and the over-temperature checks of
// the MAC and of the external 10GBASE-T PHY.
#include "adapters/module3/tolva_fw_services.h"

#include <array>
#include <cstdio>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;
constexpr uint32_t MASK_FW = 0x80000;
constexpr uint32_t MASK_HOST_INTERFACE = 0x800000;
constexpr uint32_t MASK_EEPROM_ERROR = 0x840000;
constexpr uint32_t MASK_FLASH_ERROR = 0x880000;

constexpr uint32_t VERSION_TEXT_BYTES = 64;
constexpr uint32_t WORD_FIRMWARE_POINTER = 0x0F;
constexpr uint32_t SECTOR = 4096;

// The host-interface commands: code, data length, status, checksum byte as the firmware
// takes them; the reply comes back in the same buffer.
constexpr uint8_t HI_OPT_IN = 0x3C;
constexpr uint8_t HI_MINIMAL_SECURITY_REVISION = 0x3B;
constexpr uint8_t HI_STATUS_SUCCESS = 1;
constexpr uint32_t HI_TIMEOUT_MS = 500;
constexpr uint32_t SIGNED_MODULES = (1u << 7) | (1u << 9) | (1u << 21);

constexpr uint32_t FWSM_THERMAL_SENSOR = 1u << 0;
constexpr uint32_t REG_THERMAL_STATUS = 0x8;
constexpr uint32_t THERMAL_ALARM = 1u << 20;
constexpr uint32_t PHY_TYPE_FIRMWARE = 28;
constexpr uint32_t PHY_MMD_VENDOR_ALARMS = 30;
constexpr uint32_t PHY_REG_ALARMS = 0xCC00;
constexpr uint16_t PHY_HIGH_TEMPERATURE = 1u << 14;

constexpr uint32_t PBA_OLD_FORMAT_BYTES = 11;

constexpr KEL_STATUS STATUS_HOST_INTERFACE_FAILED = 0xC86A1010;
constexpr KEL_STATUS STATUS_CHECKSUM_UPDATE_FAILED = 0xC86A200C;
constexpr KEL_STATUS STATUS_HARDWARE_FAILED = 0xC86A2019;

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// One host-interface command whose reply replaces it; false (logged) when it could not be sent.
bool SendCommand(tolva_hw* hw, const char* Caller, uint8_t* Bytes, uint32_t Length)
{
    const int32_t status = tolva_host_interface_command(hw, Bytes, Length, HI_TIMEOUT_MS, true);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_FW, "%s command sending failure: 0x%x \n", Caller, static_cast<uint32_t>(status));
        return false;
    }
    return true;
}

}  // namespace

KEL_STATUS _KelPemraGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version)
{
    if (Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_FIRMWARE_POINTER, &pointer);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM_ERROR, "Error reading eeprom");
        return status;
    }
    const uint32_t base = (pointer & 0x7FFFu) * SECTOR;
    uint16_t block = 0;
    std::array<uint16_t, 3> words{};  // date, date, revision
    status = KelReadFlash16(Handle, base + 8, &block);
    for (uint32_t i = 0; i < words.size() && status == KEL_SUCCESS; i++) {
        status = KelReadFlash16(Handle, base + 2 * block + 10 + 2 * i, &words[i]);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_ERROR, "Error reading flash");
        return status;
    }
    std::snprintf(Version, VERSION_TEXT_BYTES, "DATE:%d-%d-%d REV:%d.%d", words[0] >> 8, words[0] & 0xFF,
                  words[1] & 0xFF, words[2] >> 8, words[2] & 0xFF);
    return KEL_SUCCESS;
}

bool _KelPenkoIsOptInSupported(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    std::array<uint8_t, 8> bytes = {HI_OPT_IN, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
    bool supported = false;
    if (hw != nullptr && SendCommand(hw, __func__, bytes.data(), bytes.size())) {
        if (bytes[0] != HI_OPT_IN) {
            KelDebugPrint(MASK_FW, "%s FW returned bad command: 0x%x \n", __func__, bytes[0]);
        } else if (bytes[2] != HI_STATUS_SUCCESS) {
            KelDebugPrint(MASK_FW, "%s FW return status: 0x%x \n", __func__, bytes[2]);
        } else {
            supported = (bytes[4] & 1u) != 0;
        }
    }
    KelDebugPrint(MASK_FLASH_ERROR, "%s return %s \n", __func__, supported ? "TRUE" : "FALSE");
    return supported;
}

KEL_STATUS _KelPenkoUpdateMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Modules)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if ((Modules & ~SIGNED_MODULES) != 0) {
        KelDebugPrint(MASK_FW, "Modules passed to function as an argument are not supported \n");
        return KEL_INVALID_PARAMETER;
    }
    if (Modules != SIGNED_MODULES) {
        KelDebugPrint(MASK_FW, "No all supported Modules are selected \n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    std::array<uint8_t, 12> bytes = {HI_MINIMAL_SECURITY_REVISION, 0x08, 0x00, 0xFF};
    KEL_STATUS status = STATUS_HOST_INTERFACE_FAILED;
    const bool sent = SendCommand(hw, __func__, bytes.data(), bytes.size());
    if (sent && bytes[0] != HI_MINIMAL_SECURITY_REVISION) {
        KelDebugPrint(MASK_FW, "%s FW returned bad command: 0x%x \n", __func__, bytes[0]);
    } else if (sent && bytes[2] != HI_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FW, "%s FW return status: 0x%x \n", __func__, bytes[2]);
    } else if (sent) {
        // The firmware raised the revisions in the Shadow RAM; its checksum follows.
        const int32_t updated = tolva_update_eeprom_checksum(hw);
        if (updated == TOLVA_SUCCESS) {
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_FW, "%s Failed to update checksum: 0x%x \n", __func__, static_cast<uint32_t>(updated));
        status = STATUS_CHECKSUM_UPDATE_FAILED;
    }
    KelDebugPrint(MASK_HOST_INTERFACE, "%s return error: %s \n", __func__, KelGetStatusDescription(status));
    return status;
}

KEL_STATUS _KelTolvaReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size)
{
    KelDebugPrint(MASK_RESULT, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Text == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS settings = _KelTolvaInitEepromSettings(Handle);
    if (settings != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to detect EEPROM\n");
        return settings;
    }
    const int32_t status = tolva_read_pba_string(hw, reinterpret_cast<uint8_t*>(Text), *Size);
    if (status == TOLVA_SUCCESS) {
        return KEL_SUCCESS;
    }
    if (status == TOLVA_NOT_IMPLEMENTED) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (status == TOLVA_ERR_NO_SPACE) {
        *Size = PBA_OLD_FORMAT_BYTES;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
}

KEL_STATUS _KelTolvaReadPbaNumber(KEL_ADAPTER_HANDLE Handle, uint32_t* Number)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Number == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return tolva_read_pba_num(hw, Number) == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
}

KEL_STATUS _KelTolvaCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelTolvaCheckOverheating");
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Overheated == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Overheated = 0;
    if (hw->phy.type == PHY_TYPE_FIRMWARE) {
        *Overheated = hw->phy.ops.check_overtemp != nullptr && hw->phy.ops.check_overtemp(hw) != 0 ? 1 : 0;
    } else if ((tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & FWSM_THERMAL_SENSOR) != 0) {
        *Overheated = (tolva_read_reg(hw, REG_THERMAL_STATUS) & THERMAL_ALARM) != 0 ? 1 : 0;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoEmTCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelPenkoEmTCheckOverheating");
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || Overheated == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Overheated = 0;
    uint16_t alarms = 0;
    if (tolva_read_phy_reg(hw, PHY_REG_ALARMS, PHY_MMD_VENDOR_ALARMS, &alarms) != TOLVA_SUCCESS) {
        return STATUS_HARDWARE_FAILED;
    }
    *Overheated = (alarms & PHY_HIGH_TEMPERATURE) != 0 ? 1 : 0;
    return KEL_SUCCESS;
}

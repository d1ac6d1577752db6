// Module 0's identification LED, part-number, thermal, firmware and manufacturing slots:
// the LED through the family's LED operations (dasol's three LED bytes directly), its
// blinking by the family's LED mode or by a count of patterns, the part number from the
// NVM in either of its forms, the thermal sensor's alarms and state under the hardware
// semaphore, the firmware's version words and its load through the host interface, and
// the manufacturing fields of the later parts.
#include "adapters/module0/gemrix_board_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelslotfields.h"

namespace {

constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t DASOL_LED_ON = 0x404040;  // bit 6 of each of the three LED bytes
constexpr uint32_t REG_THERMAL_STATUS = 0x8110;
constexpr uint32_t THERMAL_ALARMS = 1u << 13 | 1u << 21 | 1u << 29;
constexpr uint32_t PART_NUMBER_LENGTH = 11;  // the numeric form with its terminator
constexpr KEL_STATUS KEL_STATUS_GEMRIX_PART_NUMBER_FAILED = 0xC86A2029;
constexpr uint32_t NVM_MODE_NO_FLASH = 2;
constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t REG_LED_AUX = 0x8130;  // kavsi's
constexpr uint32_t BLINK_SHORTEST_PERIOD = 1600;
constexpr uint32_t BLINK_PATTERNS = 16;
constexpr uint32_t BLINK_LEAST_PERIODS = 4;
constexpr uint32_t LEDS_LIT = 0x0E0E0E0E;
constexpr uint64_t LAST_CODE_WITHOUT_LED_SAVE = 5;
constexpr uint32_t INIT_NVM_READY = 0x20000000;
constexpr uint32_t INIT_FLASH_READY = 0x60000000;
constexpr uint32_t MASK_NVM = 0x80000;
constexpr uint32_t MASK_NVM_FAILURE = 0x840000;
constexpr uint32_t MASK_FLASH_FAILURE = 0x880000;
// The thermal sensor: status (bit 0 and 1 the two states that win, bits 13, 21 and 29 the
// alarms) and the three thresholds whose bit 24 arms their alarm.
constexpr uint32_t THERMAL_STATE_FIRST = 1u << 0;
constexpr uint32_t THERMAL_STATE_SECOND = 1u << 1;
constexpr uint32_t REG_THERMAL_THRESHOLD_HIGH = 0x8104;
constexpr uint32_t REG_THERMAL_THRESHOLD_MIDDLE = 0x8108;
constexpr uint32_t REG_THERMAL_THRESHOLD_LOW = 0x810C;
constexpr uint32_t THRESHOLD_ARMED = 1u << 24;
constexpr uint32_t THERMAL_NOT_COPPER = 4;
// The manufacturing fields of MAC codes 63 and above.
constexpr uint32_t REG_MANUFACTURING_LOW = 0x5B7C;
constexpr uint32_t REG_MANUFACTURING_HIGH = 0x5B80;
// Where the firmware keeps its version: kavro's NVM pointers, jarko's flash word.
constexpr uint32_t EEPROM_FIRMWARE_POINTER = 0x51;
constexpr uint32_t EEPROM_JARKO_FIRMWARE_SECTOR = 0x10;
constexpr uint32_t JARKO_FIRMWARE_SECTOR_BYTES = 4096;
constexpr uint32_t JARKO_FIRMWARE_VERSION_OFFSET = 0x290;
constexpr uint32_t FIRMWARE_VERSION_TEXT = 30;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_HOST_INTERFACE_FAILED = 0xC86A201C;

// Pattern n of the count: LED i's mode bit 0 carries bit i of n.
uint32_t CountPattern(uint32_t N)
{
    return LEDS_LIT | (N & 1) | (N >> 1 & 1) << 8 | (N >> 2 & 1) << 16 | (N >> 3 & 1) << 24;
}

bool CodeIn(uint64_t Code, uint64_t First, uint64_t Last) { return Code >= First && Code <= Last; }

// The chipset LANs whose LED goes through the PHY's LED settings: they blink by software
// and their LED settings are put back by the PHY.
bool PhyLedChipset(uint64_t Code)
{
    return CodeIn(Code, KEL_GEMRIX_MAC_TRUB, KEL_GEMRIX_MAC_TRUB_SKEL) ||
           CodeIn(Code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9);
}

// Readies the NVM the LED set-up reads its modes from, once per adapter.
void ReadyNvmForLed(KEL_ADAPTER_HANDLE Handle, gemra_hw& Hw)
{
    const uint64_t code = Handle->MacType;
    if ((Handle->InitFlags & INIT_NVM_READY) == 0) {
        if (PhyLedChipset(code)) {
            Handle->InitFlags |= INIT_FLASH_READY;
            _KelGemrixMapAndIdFlash(Handle);
        } else if (!CodeIn(code, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9)) {
            _KelGemrixInitializeNvmParameters(Handle);
            Handle->InitFlags |= INIT_NVM_READY;
        }
    }
    if (CodeIn(code, KEL_GEMRIX_MAC_TRUB, KEL_GEMRIX_MAC_TRUB_G9)) {
        Hw.phy.ops.write_reg = gemra_write_phy_reg_wz;
    }
}

// The parts whose LED the library blinks itself, one on or off at a time.
bool BlinksBySoftware(KEL_ADAPTER_HANDLE Handle, const gemra_hw& Hw)
{
    const uint64_t code = Handle->MacType;
    return code == KEL_GEMRIX_MAC_DASOL || code < KEL_GEMRIX_MAC_DAPRO || Hw.phy.type == gemra_phy_yalt ||
           PhyLedChipset(code);
}

// One EEPROM word, logged when it cannot be read.
KEL_STATUS ReadWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    const KEL_STATUS status = KelReadEeprom16(Handle, Word, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM_FAILURE, "Failed to read EEPROM.");
    }
    return status;
}

}  // namespace

KEL_STATUS _KelGemrixSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    if (Handle->MacType == KEL_GEMRIX_MAC_DASOL) {
        const uint32_t led = GEMRA_READ_REG(&hw, REG_LEDCTL);
        GEMRA_WRITE_REG(&hw, REG_LEDCTL, On != 0 ? led | DASOL_LED_ON : led & ~DASOL_LED_ON);
    } else if (On != 0) {
        gemra_led_on(&hw);
    } else {
        gemra_led_off(&hw);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == nullptr) {
        return 1;
    }
    const uint64_t code = Handle->MacType;
    if (code == KEL_GEMRIX_MAC_JARLI || (code == KEL_GEMRIX_MAC_JARKO && KelGetNvmMode(Handle) == NVM_MODE_NO_FLASH)) {
        constexpr char none[] = "N/A";
        if (*Size < sizeof(none)) {
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        std::memcpy(Text, none, sizeof(none));
        return KEL_SUCCESS;
    }
    const int32_t status = gemra_read_pba_string(&context->Hardware, reinterpret_cast<uint8_t*>(Text), *Size);
    if (status == GEMRA_SUCCESS) {
        return KEL_SUCCESS;
    }
    if (status == GEMRA_NOT_IMPLEMENTED) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (status == GEMRA_ERR_NO_SPACE) {
        *Size = PART_NUMBER_LENGTH;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return KEL_STATUS_GEMRIX_PART_NUMBER_FAILED;
}

KEL_STATUS _KelGemrixCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || gemra_get_hw_semaphore_generic(&context->Hardware) != GEMRA_SUCCESS) {
        return KEL_STATUS_GEMRIX_NOT_SUPPORTED;
    }
    *Overheated = (GEMRA_READ_REG(&context->Hardware, REG_THERMAL_STATUS) & THERMAL_ALARMS) != 0;
    gemra_put_hw_semaphore_generic(&context->Hardware);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixBlinkAdapterLedJesko(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_ENTRY, "Entering _KelGemrixBlinkAdapterLedJesko\n");
    gemra_hw& hw = context->Hardware;
    const uint32_t saved = GEMRA_READ_REG(&hw, REG_LEDCTL);
    KelDebugPrint(MASK_ENTRY, "Default GEMRA_LEDCTL value: %x\n", saved);
    gemra_blink_led(&hw);
    KelDelayMilliseconds(Seconds * 1000);
    GEMRA_WRITE_REG(&hw, REG_LEDCTL, saved);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixBlinkAdapterLedEx(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMilliseconds)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    const bool kavsi = Handle->MacType == KEL_GEMRIX_MAC_KAVSI;
    const uint32_t saved = GEMRA_READ_REG(&hw, REG_LEDCTL);
    const bool shortest = PeriodMilliseconds < BLINK_SHORTEST_PERIOD;
    const uint32_t step = shortest ? BLINK_SHORTEST_PERIOD : PeriodMilliseconds & ~(BLINK_PATTERNS - 1);
    const uint32_t unit = step / BLINK_PATTERNS;
    uint64_t total = std::max<uint64_t>(uint64_t{Seconds} * 1000, uint64_t{unit} * BLINK_PATTERNS * BLINK_LEAST_PERIODS);
    uint32_t savedAux = 0;
    uint16_t savedPhy[2] = {};
    if (kavsi) {
        // Kavsi's LEDs blink through its auxiliary LED register and the PHY's page 3.
        total *= 5;
        savedAux = GEMRA_READ_REG(&hw, REG_LED_AUX);
        GEMRA_WRITE_REG(&hw, REG_LED_AUX, 0x3210);
        KelReadPhyRegister16Ex(Handle, 3, 0x10, &savedPhy[0]);
        KelReadPhyRegister16Ex(Handle, 3, 0x12, &savedPhy[1]);
        KelWritePhyRegister16Ex(Handle, 3, 0x10, static_cast<uint16_t>((savedPhy[0] & 0xF0) | 0xBB0B));
        KelWritePhyRegister16Ex(Handle, 3, 0x12, static_cast<uint16_t>((savedPhy[1] & 0xF8FF) | 0x0400));
    }
    uint32_t pattern = saved;
    for (uint64_t left = total; left > step; left -= step) {
        if (kavsi) {
            pattern = (pattern & 0xBFBFBFB1) ^ 0x0F;
            GEMRA_WRITE_REG(&hw, REG_LEDCTL, pattern);
            KelDelayMilliseconds(5 * unit);
            continue;
        }
        for (uint32_t n = 0; n < BLINK_PATTERNS; n++) {
            GEMRA_WRITE_REG(&hw, REG_LEDCTL, CountPattern(n));
            KelDelayMilliseconds(unit);
        }
    }
    GEMRA_WRITE_REG(&hw, REG_LEDCTL, saved);
    if (kavsi) {
        GEMRA_WRITE_REG(&hw, REG_LED_AUX, savedAux);
        KelWritePhyRegister16Ex(Handle, 3, 0x10, savedPhy[0]);
        KelWritePhyRegister16Ex(Handle, 3, 0x12, savedPhy[1]);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Handle->MacType;
    ReadyNvmForLed(Handle, hw);
    const bool keepsLedRegister = code > LAST_CODE_WITHOUT_LED_SAVE;
    const uint32_t saved = keepsLedRegister ? GEMRA_READ_REG(&hw, REG_LEDCTL) : 0;
    if ((Handle->InitFlags & INIT_NVM_READY) != 0) {
        uint32_t size = 0;
        KelGetEepromSize(Handle, &size);
        gemra_id_led_init(&hw);
        gemra_setup_led(&hw);
    } else {
        // No NVM modes to read: LED 0 keeps its mode, LEDs 1 and 2 go dark, then LED 1 lights.
        hw.mac.ledctl_default = saved;
        hw.mac.ledctl_mode1 = (saved & ~0x00FFFF00u) | 0x000F0F00u;
        hw.mac.ledctl_mode2 = (saved & ~0x00FFFF00u) | 0x000F0E00u;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Seconds == 0 || IntervalMilliseconds == 0) {
        status = KEL_INVALID_PARAMETER;
    } else if (BlinksBySoftware(Handle, hw)) {
        const uint64_t total = uint64_t{Seconds} * 1000;
        bool on = false;
        for (uint64_t waited = 0; waited < total; waited += IntervalMilliseconds) {
            KelSetAdapterLed(Handle, on ? 1 : 0);
            KelDelayMilliseconds(IntervalMilliseconds);
            on = !on;
        }
    } else {
        gemra_blink_led(&hw);
        KelDelayMilliseconds(Seconds * 1000);
        gemra_cleanup_led(&hw);
    }
    if (PhyLedChipset(code)) {
        gemra_cleanup_led(&hw);
    } else if (keepsLedRegister) {
        GEMRA_WRITE_REG(&hw, REG_LEDCTL, saved);
    }
    return status;
}

KEL_STATUS _KelGemrixGetThermalSensorState(KEL_ADAPTER_HANDLE Handle, uint32_t* State)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_GEMRIX_NOT_SUPPORTED;
    }
    if (State == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_hw& hw = context->Hardware;
    if (hw.phy.media_type != gemra_media_type_copper) {
        *State = THERMAL_NOT_COPPER;
        return KEL_SUCCESS;
    }
    if (gemra_get_hw_semaphore_generic(&hw) != GEMRA_SUCCESS) {
        return KEL_STATUS_GEMRIX_NOT_SUPPORTED;
    }
    const uint32_t status = GEMRA_READ_REG(&hw, REG_THERMAL_STATUS);
    const auto armed = [&](uint32_t Threshold) { return (GEMRA_READ_REG(&hw, Threshold) & THRESHOLD_ARMED) != 0; };
    if ((status & THERMAL_STATE_FIRST) != 0) {
        *State = 2;
    } else if ((status & THERMAL_STATE_SECOND) != 0) {
        *State = 1;
    } else if ((armed(REG_THERMAL_THRESHOLD_LOW) && (status & 1u << 13) != 0) ||
               (armed(REG_THERMAL_THRESHOLD_MIDDLE) && (status & 1u << 21) != 0) ||
               (armed(REG_THERMAL_THRESHOLD_HIGH) && (status & 1u << 29) != 0)) {
        *State = 3;
    } else {
        *State = 0;
    }
    gemra_put_hw_semaphore_generic(&hw);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetManufacturingInfo(KEL_ADAPTER_HANDLE Handle, KEL_MANUFACTURING_INFO* Info)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || Info == nullptr || Handle->MacType < KEL_GEMRIX_MAC_FEMAR) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint64_t word = uint64_t{GEMRA_READ_REG(&context->Hardware, REG_MANUFACTURING_HIGH)} << 32 |
                          GEMRA_READ_REG(&context->Hardware, REG_MANUFACTURING_LOW);
    if (word == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return KelDecodeManufacturingWord(word, Info);
}

KEL_STATUS _KelGemrixGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version)
{
    uint16_t pointer = 0;
    uint16_t block = 0;
    uint16_t date = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
    KEL_STATUS status = ReadWord(Handle, EEPROM_FIRMWARE_POINTER, &pointer);
    if (status == KEL_SUCCESS) {
        status = ReadWord(Handle, pointer + 1u, &block);
    }
    if (status == KEL_SUCCESS) {
        status = ReadWord(Handle, block + 5u, &date);
    }
    if (status == KEL_SUCCESS) {
        status = ReadWord(Handle, block + 6u, &build);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The last word's failure still leaves the text, with what was read.
    status = ReadWord(Handle, block + 7u, &revision);
    std::snprintf(Version, FIRMWARE_VERSION_TEXT, "DATE:%d-%d-%d REV:%d.%d", date >> 8, date & 0xFF, build & 0xFF,
                  revision >> 8, revision & 0xFF);
    return status;
}

KEL_STATUS _KelGemrixGetFirmwareVersionJarko(KEL_ADAPTER_HANDLE Handle, char* Version)
{
    if (KelGetNvmMode(Handle) == NVM_MODE_NO_FLASH) {
        KelDebugPrint(MASK_NVM, "Flash not present");
        return KEL_STATUS_GEMRIX_NO_FLASH;
    }
    uint16_t sector = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, EEPROM_JARKO_FIRMWARE_SECTOR, &sector);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Error reading EEPROM");
        return status;
    }
    const uint32_t offset = (sector & 0x7FFFu) * JARKO_FIRMWARE_SECTOR_BYTES + JARKO_FIRMWARE_VERSION_OFFSET;
    uint16_t version = 0;
    status = KelReadFlash16(Handle, offset, &version);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Error reading FLASH");
        return status;
    }
    std::snprintf(Version, FIRMWARE_VERSION_TEXT, "REV:%d.%d", version >> 8, version & 0xFF);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixLoadFirmwareImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    switch (gemra_load_firmware(&context->Hardware, Image, Size)) {
    case GEMRA_SUCCESS:
        return KEL_SUCCESS;
    case GEMRA_ERR_INVALID_ARGUMENT:
        return KEL_INVALID_PARAMETER;
    case GEMRA_ERR_CONFIG:
        return KEL_STATUS_GEMRIX_FEATURE_NOT_ENABLED;
    default:
        return KEL_STATUS_GEMRIX_HOST_INTERFACE_FAILED;
    }
}

// Module 0's identification LED, part-number and overheating slots: the LED through the
// family's LED operations (dasol's three LED bytes directly), its blinking by a count of
// patterns, the part number from the
// NVM in either of its forms, the thermal sensor's alarm bits under the hardware semaphore.
#include "adapters/module0/gemrix_board_info.h"

#include <algorithm>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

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

// Pattern n of the count: LED i's mode bit 0 carries bit i of n.
uint32_t CountPattern(uint32_t N)
{
    return LEDS_LIT | (N & 1) | (N >> 1 & 1) << 8 | (N >> 2 & 1) << 16 | (N >> 3 & 1) << 24;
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
        const uint32_t led = gemra_read_reg(&hw, REG_LEDCTL);
        gemra_write_reg(&hw, REG_LEDCTL, On != 0 ? led | DASOL_LED_ON : led & ~DASOL_LED_ON);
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
    const int32_t status = gemra_read_pba_string_generic(&context->Hardware, reinterpret_cast<uint8_t*>(Text), *Size);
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
    *Overheated = (gemra_read_reg(&context->Hardware, REG_THERMAL_STATUS) & THERMAL_ALARMS) != 0;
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
    const uint32_t saved = gemra_read_reg(&hw, REG_LEDCTL);
    KelDebugPrint(MASK_ENTRY, "Default GEMRA_LEDCTL value: %x\n", saved);
    gemra_blink_led(&hw);
    KelDelayMilliseconds(Seconds * 1000);
    gemra_write_reg(&hw, REG_LEDCTL, saved);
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
    const uint32_t saved = gemra_read_reg(&hw, REG_LEDCTL);
    const bool shortest = PeriodMilliseconds < BLINK_SHORTEST_PERIOD;
    const uint32_t step = shortest ? BLINK_SHORTEST_PERIOD : PeriodMilliseconds & ~(BLINK_PATTERNS - 1);
    const uint32_t unit = step / BLINK_PATTERNS;
    uint64_t total = std::max<uint64_t>(uint64_t{Seconds} * 1000, uint64_t{unit} * BLINK_PATTERNS * BLINK_LEAST_PERIODS);
    uint32_t savedAux = 0;
    uint16_t savedPhy[2] = {};
    if (kavsi) {
        // Kavsi's LEDs blink through its auxiliary LED register and the PHY's page 3.
        total *= 5;
        savedAux = gemra_read_reg(&hw, REG_LED_AUX);
        gemra_write_reg(&hw, REG_LED_AUX, 0x3210);
        KelReadPhyRegister16Ex(Handle, 3, 0x10, &savedPhy[0]);
        KelReadPhyRegister16Ex(Handle, 3, 0x12, &savedPhy[1]);
        KelWritePhyRegister16Ex(Handle, 3, 0x10, static_cast<uint16_t>((savedPhy[0] & 0xF0) | 0xBB0B));
        KelWritePhyRegister16Ex(Handle, 3, 0x12, static_cast<uint16_t>((savedPhy[1] & 0xF8FF) | 0x0400));
    }
    uint32_t pattern = saved;
    for (uint64_t left = total; left > step; left -= step) {
        if (kavsi) {
            pattern = (pattern & 0xBFBFBFB1) ^ 0x0F;
            gemra_write_reg(&hw, REG_LEDCTL, pattern);
            KelDelayMilliseconds(5 * unit);
            continue;
        }
        for (uint32_t n = 0; n < BLINK_PATTERNS; n++) {
            gemra_write_reg(&hw, REG_LEDCTL, CountPattern(n));
            KelDelayMilliseconds(unit);
        }
    }
    gemra_write_reg(&hw, REG_LEDCTL, saved);
    if (kavsi) {
        gemra_write_reg(&hw, REG_LED_AUX, savedAux);
        KelWritePhyRegister16Ex(Handle, 3, 0x10, savedPhy[0]);
        KelWritePhyRegister16Ex(Handle, 3, 0x12, savedPhy[1]);
    }
    return KEL_SUCCESS;
}

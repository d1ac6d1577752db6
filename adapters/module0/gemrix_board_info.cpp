// Module 0's identification LED, part-number and overheating slots: the LED through the
// family's LED operations (dasol's three LED bytes directly), the part number from the
// NVM in either of its forms, the thermal sensor's alarm bits under the hardware semaphore.
#include "adapters/module0/gemrix_board_info.h"

#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t DASOL_LED_ON = 0x404040;  // bit 6 of each of the three LED bytes
constexpr uint32_t REG_THERMAL_STATUS = 0x8110;
constexpr uint32_t THERMAL_ALARMS = 1u << 13 | 1u << 21 | 1u << 29;
constexpr uint32_t PART_NUMBER_LENGTH = 11;  // the numeric form with its terminator
constexpr KEL_STATUS KEL_STATUS_GEMRIX_PART_NUMBER_FAILED = 0xC86A2029;
constexpr uint32_t NVM_MODE_NO_FLASH = 2;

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

// Module 0's Energy Efficient Ethernet slots: the parameter numbers are fields of the EEE
// control register, the EEE set-up register and jesko's third EEE register, kept as one
// table; EEE is switched through the family's own set-up.
#include "adapters/module0/gemrix_eee.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_femar_eee.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t REG_EEE_CONTROL = 0x0E30;
constexpr uint32_t REG_EEE_SETUP = 0x0E34;
constexpr uint32_t REG_EEE_THIRD = 0x0E3C;  // jesko's
constexpr uint16_t MMD_EEE_ADVERTISEMENT = 60;
constexpr uint8_t MMD_AUTONEG = 7;
constexpr uint16_t MMD_EEE_100_1000 = 0x6;

enum class EeeRegister : uint8_t { Control, Setup, Third };

struct EEE_PARAMETER {
    uint32_t Number;
    EeeRegister Register;
    uint8_t Shift;
    uint8_t Width;
    bool Settable;
};
constexpr EEE_PARAMETER EEE_PARAMETERS[] = {
    {1, EeeRegister::Control, 16, 1, true}, {2, EeeRegister::Control, 17, 1, true},
    {3, EeeRegister::Control, 18, 1, true}, {4, EeeRegister::Control, 19, 1, true},
    {5, EeeRegister::Control, 28, 1, true}, {6, EeeRegister::Control, 29, 1, false},
    {7, EeeRegister::Control, 31, 1, false}, {8, EeeRegister::Control, 30, 1, false},
    {9, EeeRegister::Setup, 8, 8, true},    {10, EeeRegister::Setup, 0, 8, true},
    {11, EeeRegister::Setup, 16, 6, true},  {12, EeeRegister::Setup, 22, 1, true},
    {13, EeeRegister::Setup, 23, 1, true},  {14, EeeRegister::Setup, 24, 2, true},
    {15, EeeRegister::Setup, 26, 6, true},  {17, EeeRegister::Third, 0, 8, true},
};

const EEE_PARAMETER* ParameterOf(uint32_t Number)
{
    for (const EEE_PARAMETER& parameter : EEE_PARAMETERS) {
        if (parameter.Number == Number) {
            return &parameter;
        }
    }
    return nullptr;
}

bool HasThird(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType == KEL_GEMRIX_MAC_JESKO; }

uint32_t Mask(const EEE_PARAMETER& Parameter) { return ((1u << Parameter.Width) - 1) << Parameter.Shift; }

}  // namespace

KEL_STATUS _KelGemrixSetEeeParameter(KEL_ADAPTER_HANDLE Handle, uint32_t Number, uint32_t Value)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const EEE_PARAMETER* parameter = ParameterOf(Number);
    if (context == nullptr || parameter == nullptr || !parameter->Settable) {
        return 1;
    }
    gemra_hw& hw = context->Hardware;
    uint32_t registers[] = {GEMRA_READ_REG(&hw, REG_EEE_CONTROL), GEMRA_READ_REG(&hw, REG_EEE_SETUP),
                            HasThird(Handle) ? GEMRA_READ_REG(&hw, REG_EEE_THIRD) : 0};
    uint32_t& target = registers[static_cast<uint32_t>(parameter->Register)];
    target = (target & ~Mask(*parameter)) | ((Value << parameter->Shift) & Mask(*parameter));
    GEMRA_WRITE_REG(&hw, REG_EEE_SETUP, registers[1]);
    GEMRA_WRITE_REG(&hw, REG_EEE_CONTROL, registers[0]);
    if (parameter->Register == EeeRegister::Third && HasThird(Handle)) {
        GEMRA_WRITE_REG(&hw, REG_EEE_THIRD, registers[2]);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetEeeParameter(KEL_ADAPTER_HANDLE Handle, uint32_t Number, uint32_t* Value)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const EEE_PARAMETER* parameter = ParameterOf(Number);
    if (context == nullptr || parameter == nullptr || Value == nullptr) {
        return 1;
    }
    gemra_hw& hw = context->Hardware;
    uint32_t value = 0;
    switch (parameter->Register) {
    case EeeRegister::Control:
        value = GEMRA_READ_REG(&hw, REG_EEE_CONTROL);
        break;
    case EeeRegister::Setup:
        value = GEMRA_READ_REG(&hw, REG_EEE_SETUP);
        break;
    case EeeRegister::Third:
        value = HasThird(Handle) ? GEMRA_READ_REG(&hw, REG_EEE_THIRD) : 0;
        break;
    }
    *Value = (value & Mask(*parameter)) >> parameter->Shift;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetEeeDefaults(KEL_ADAPTER_HANDLE Handle)
{
    if (HasThird(Handle)) {
        _KelGemrixSetEeeParameter(Handle, 17, 59);
    }
    constexpr uint32_t defaults[][2] = {{10, 33}, {10, 60}, {11, 0}, {12, 1}, {13, 1}, {14, 3}, {15, 2}};
    for (const auto& [number, value] : defaults) {
        _KelGemrixSetEeeParameter(Handle, number, value);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixEnableEee(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    const uint8_t disable = Enable ? 0 : 1;
    switch (Handle->MacType) {
    case KEL_GEMRIX_MAC_JESKO:
        hw.dev_spec.jesko.eee_disable = disable;
        gemra_set_eee_jesko(&hw, false, true, true);
        break;
    case KEL_GEMRIX_MAC_KAVSI:
        hw.dev_spec.femar.eee_disable = disable;
        gemra_set_eee_kavsi(&hw, true, true);
        break;
    default:
        hw.dev_spec.femar.eee_disable = disable;
        gemra_set_eee_kavro(&hw, true, true);
        break;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixIsEeeAdvertised(KEL_ADAPTER_HANDLE Handle, bool* Advertised)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    uint16_t value = 0;
    if (context == nullptr ||
        gemra_read_xmdio_reg(&context->Hardware, MMD_EEE_ADVERTISEMENT, MMD_AUTONEG, &value) != GEMRA_SUCCESS) {
        return 1;
    }
    *Advertised = (value & MMD_EEE_100_1000) != 0;
    return KEL_SUCCESS;
}

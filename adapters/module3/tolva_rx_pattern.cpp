// Module 3's receive pattern filters: three parameter/control register pairs. A set-up
// first writes every control with its enable bit clear, then programs the filter of the
// lowest pattern mode bit asked for, its parameter drawn from the library's random
// numbers so that repeated runs cover the parameter's range.
#include "adapters/module3/tolva_rx_pattern.h"

#include <initializer_list>

#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_FIRST_PARAMETER = 0x05B80;
constexpr uint32_t REG_FIRST_CONTROL = 0x05B84;
constexpr uint32_t REG_SECOND_PARAMETER = 0x05B88;
constexpr uint32_t REG_SECOND_CONTROL = 0x05B8C;
constexpr uint32_t REG_THIRD_PARAMETER = 0x05B00;
constexpr uint32_t REG_THIRD_CONTROL = 0x05B04;
constexpr uint32_t CONTROL_DISABLED = 0x7FFFFFFF;
constexpr uint32_t CONTROL_ENABLE = 0x80000000;

constexpr uint32_t MODE_FIRST = 0x10000000;
constexpr uint32_t MODE_SECOND = 0x20000000;
constexpr uint32_t MODE_THIRD = 0x40000000;

constexpr uint32_t FIRST_CONTROL = 0x80008909;
constexpr uint32_t SECOND_CONTROL = 0x3263;
constexpr uint32_t PARAMETER_SHIFT = 18;

KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}

}  // namespace

KEL_STATUS _KelTolvaSetupRxPatternFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, bool Enable)
{
    for (const uint32_t control : {REG_FIRST_CONTROL, REG_SECOND_CONTROL, REG_THIRD_CONTROL}) {
        Write(Handle, control, CONTROL_DISABLED);
    }
    if (!Enable) {
        return KEL_SUCCESS;
    }
    if ((Modes & MODE_FIRST) != 0) {
        Write(Handle, REG_FIRST_PARAMETER, (KelGetRandomNumber() % 30 + 2) << PARAMETER_SHIFT);
        Write(Handle, REG_FIRST_CONTROL, FIRST_CONTROL);
    } else if ((Modes & MODE_SECOND) != 0) {
        Write(Handle, REG_SECOND_PARAMETER, 1);
        Write(Handle, REG_SECOND_CONTROL, (KelGetRandomNumber() % 15 + 1) << 19 | SECOND_CONTROL | CONTROL_ENABLE);
    } else if ((Modes & MODE_THIRD) != 0) {
        const uint32_t r1 = KelGetRandomNumber();
        const uint32_t r2 = KelGetRandomNumber();
        const uint32_t r3 = KelGetRandomNumber();
        Write(Handle, REG_THIRD_PARAMETER, (r2 % 2) << 16 | (r3 % 2) << 17 | (r1 % 28 + 2) << PARAMETER_SHIFT);
        Write(Handle, REG_THIRD_CONTROL, CONTROL_ENABLE);
    }
    return KEL_SUCCESS;
}

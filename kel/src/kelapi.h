// The public adapter operations that dispatch through the adapter's operation slots:
// the regular dispatchers, declared from the slot catalogue, and the second names some
// dispatchers have.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

#define KEL_SLOT_DECLARE_REGULAR(Name, Result, Parameters) Result Name Parameters;
#define KEL_SLOT_DECLARE_RESERVED(Name, Result, Parameters) Result _Kel##Name Parameters;
#define KEL_SLOT_DECLARE_OWN(Name, Result, Parameters)
#define KEL_SLOT_DECLARE_NONE(Name, Result, Parameters)
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    KEL_SLOT_DECLARE_##Kind(Name, Result, Parameters)
#include "kel/src/kelslots.def"
#undef KEL_SLOT_DECLARE_REGULAR
#undef KEL_SLOT_DECLARE_RESERVED
#undef KEL_SLOT_DECLARE_OWN
#undef KEL_SLOT_DECLARE_NONE

// The same dispatchers under the names the modules' operations tables give them.
#define KEL_SLOT_NAME(Name, Dispatcher, Result, Parameters, Arguments) Result Name Parameters;
#include "kel/src/kelslotnames.def"

// True when one of the arguments named in Checked (bit n = argument n, the handle being
// argument 1) is a null pointer or a zero number; records passed by value are never missing.
template <typename... Arguments>
constexpr bool _KelIsCheckedArgumentMissing(uint32_t Checked, Arguments... Values)
{
    uint32_t position = 0;
    bool missing = false;
    (
        [&](auto value) {
            position++;
            using Type = decltype(value);
            if constexpr (std::is_pointer_v<Type> || std::is_arithmetic_v<Type>) {
                if ((Checked & (1u << position)) != 0 && !value) {
                    missing = true;
                }
            }
        }(Values),
        ...);
    return missing;
}

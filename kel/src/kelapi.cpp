// The regular public dispatchers, generated from the slot catalogue: each tests the
// handle, checks its listed arguments, answers for an empty slot, else forwards. And the
// dispatchers' second names, which forward to them.
#include "kel/src/kelapi.h"

#include "kel/src/device_priv_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"

#define KEL_UNPARENTHESISE(...) __VA_ARGS__

#define KEL_SLOT_DEFINE_REGULAR(Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    Result Name Parameters                                                                                   \
    {                                                                                                        \
        if (!KelIsAdapterHandleValid(Handle)) {                                                              \
            return static_cast<Result>(BadHandle);                                                           \
        }                                                                                                    \
        if (_KelIsCheckedArgumentMissing(Checked, KEL_UNPARENTHESISE Arguments)) {                           \
            return static_cast<Result>(CheckAnswer);                                                         \
        }                                                                                                    \
        if (Handle->Operations.Name == nullptr) {                                                            \
            return static_cast<Result>(Empty);                                                               \
        }                                                                                                    \
        return Handle->Operations.Name Arguments;                                                            \
    }
// Never filled: only the two answers.
#define KEL_SLOT_DEFINE_RESERVED(Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    Result _Kel##Name Parameters                                                                              \
    {                                                                                                         \
        return static_cast<Result>(KelIsAdapterHandleValid(Handle) ? (Empty) : (BadHandle));                 \
    }
#define KEL_SLOT_DEFINE_OWN(...)
#define KEL_SLOT_DEFINE_NONE(...)
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    KEL_SLOT_DEFINE_##Kind(Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer)
#include "kel/src/kelslots.def"

// A second name has exactly its dispatcher's signature.
#define KEL_SLOT_NAME(Name, Dispatcher, Result, Parameters, Arguments) \
    static_assert(std::is_same_v<decltype(&Name), decltype(&Dispatcher)>, #Name);  \
    Result Name Parameters { return Dispatcher Arguments; }
#include "kel/src/kelslotnames.def"

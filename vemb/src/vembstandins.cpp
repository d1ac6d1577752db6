// The routine table: the library's engines in their rows, and the answer of an empty
// family slot in the rows of routines outside them.
#include "vemb/src/vembstandins.h"

namespace {

template <auto Answer, typename Routine>
struct EmptyRow;

template <auto Answer, typename Result, typename... Parameters>
struct EmptyRow<Answer, Result (*)(Parameters...)> {
    static Result Run(Parameters...) { return static_cast<Result>(Answer); }
};

}  // namespace

const VEMB_ENGINE_ROUTINES VembDefaultEngineRoutines = {
#define VEMB_ENGINE_ROUTINE_START(Result, Name, Parameters) ::Name,
    VEMB_ENGINE_ROUTINES(VEMB_ENGINE_ROUTINE_START)
#undef VEMB_ENGINE_ROUTINE_START
#define VEMB_OTHER_ROUTINE_START(Result, Name, Parameters, Arguments, Answer) \
    EmptyRow<Answer, decltype(VEMB_ENGINE_ROUTINES::Name)>::Run,
    VEMB_OTHER_ROUTINES(VEMB_OTHER_ROUTINE_START)
#undef VEMB_OTHER_ROUTINE_START
};

VEMB_ENGINE_ROUTINES VembEngineRoutines = VembDefaultEngineRoutines;

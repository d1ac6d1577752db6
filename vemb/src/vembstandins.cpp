// The table of the diagnostic routines not built yet, each answering as an empty slot.
#include "vemb/src/vembstandins.h"

namespace {

template <auto Answer, typename Routine>
struct NotBuilt;

template <auto Answer, typename Result, typename... Parameters>
struct NotBuilt<Answer, Result (*)(Parameters...)> {
    static Result Run(Parameters...) { return static_cast<Result>(Answer); }
};

}  // namespace

const VEMB_ENGINE_ROUTINES VembEngineStandIns = {
#define VEMB_ENGINE_STAND_IN(Result, Name, Parameters, Arguments, Answer) \
    NotBuilt<Answer, decltype(VEMB_ENGINE_ROUTINES::Name)>::Run,
    VEMB_STAND_IN_ROUTINES(VEMB_ENGINE_STAND_IN)
#undef VEMB_ENGINE_STAND_IN
};

VEMB_ENGINE_ROUTINES VembEngineRoutines = VembEngineStandIns;

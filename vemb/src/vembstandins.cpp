// The routine table, every row at the library's own routine.
#include "vemb/src/vembstandins.h"

const VEMB_ENGINE_ROUTINES VembDefaultEngineRoutines = {
#define VEMB_ENGINE_ROUTINE_START(Result, Name, Parameters) ::Name,
    VEMB_ENGINE_ROUTINES(VEMB_ENGINE_ROUTINE_START)
#undef VEMB_ENGINE_ROUTINE_START
};

VEMB_ENGINE_ROUTINES VembEngineRoutines = VembDefaultEngineRoutines;

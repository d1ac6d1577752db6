// Module 0's services of the integrated one-time-programmable NVM of the jarko, jarli and
// jesko parts (MAC codes 70-72): its version text.
#pragma once

#include "kel/src/keltypes.h"

// "%d%d.%d-%d": the major version's two nibbles, the minor version and the image type.
KEL_STATUS _KelJarkoGetInvmVersionString(KEL_ADAPTER_HANDLE Handle, char* VersionText);

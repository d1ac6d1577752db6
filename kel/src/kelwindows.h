// What the modules' releases share: a mapped window given back and forgotten, and the
// configuration-space register window's lock and description freed.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

void KelUnmapAdapterWindow(void** Window, uint64_t* Physical, uint32_t Size);
void KelReleasePciIoWindow(KEL_ADAPTER_STRUCTURE* Adapter);

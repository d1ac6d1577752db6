// Status codes: forming a KEL_STATUS and the registry of status texts.
#pragma once

#include "kel/src/keltypes.h"

constexpr uint32_t KEL_STATUS_TABLE_SIZE = 1000;

struct KEL_STATUS_ENTRY {
    uint8_t Used;
    KEL_STATUS Code;
    const char* Text;
};

// severity << 30 | 0x08600000 | library << 16 | code, and the text registered for it.
KEL_STATUS KelMakeStatusCode(uint32_t Severity, uint32_t Library, uint16_t Code, const char* Text);
// The registered text, "Success" for 0, "A parameter was invalid" for 1, else null.
const char* KelGetStatusDescription(KEL_STATUS Status);

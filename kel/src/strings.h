// Status codes: forming a KEL_STATUS and the registry of status texts.
#pragma once

#include <array>

#include "kel/src/keltypes.h"

constexpr uint32_t KEL_STATUS_TABLE_SIZE = 1000;
// Rows the registry holds from the start, by library.
constexpr uint32_t KEL_STATUS_STATIC_ROWS_KEL = 186;
constexpr uint32_t KEL_STATUS_STATIC_ROWS_VEMB = 87;
constexpr uint32_t KEL_STATUS_STATIC_ROWS_ZUT = 17;
constexpr uint32_t KEL_STATUS_STATIC_ROWS =
    KEL_STATUS_STATIC_ROWS_KEL + KEL_STATUS_STATIC_ROWS_VEMB + KEL_STATUS_STATIC_ROWS_ZUT;

struct KEL_STATUS_ENTRY {
    uint8_t Used;
    KEL_STATUS Code;
    const char* Text;
};

// The registry: the static rows first, then codes registered at run time; the used
// slots always form one run from slot 0.
extern std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE> KelStatusTable;

// severity << 30 | 0x08600000 | library << 16 | code, and the text registered for it.
KEL_STATUS KelMakeStatusCode(uint32_t Severity, uint32_t Library, uint16_t Code, const char* Text);
// The registered text, "Success" for 0, "A parameter was invalid" for 1, else null.
const char* KelGetStatusDescription(KEL_STATUS Status);

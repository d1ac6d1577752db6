// The Penko firmware's security-revision commands as the simulated device knows them: the
// opt-in query and the minimal security revision update, and the Shadow RAM words that
// keep each signed module's minimum revision (low word, high word).
#pragma once

#include <cstdint>

namespace sim {

constexpr uint8_t PENKO_HI_OPT_IN = 0x3C;
constexpr uint8_t PENKO_HI_MINIMAL_SECURITY_REVISION = 0x3B;
constexpr uint32_t PENKO_HI_OPT_IN_REPLY_BYTES = 4;  // bit 0 of the first: opt-in supported

struct PenkoRevisionWords {
    uint8_t Code;  // the module's apply code
    uint16_t Low;
    uint16_t High;
};
constexpr PenkoRevisionWords PenkoMinimumRevisionWords[] = {
    {0xFE, 0x48, 0x49},  // option ROM
    {0x05, 0x46, 0x47},  // PHY firmware
    {0x01, 0x4A, 0x4B},  // firmware
};

}  // namespace sim

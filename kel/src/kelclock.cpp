// The clock and GNSS records shared by the module families.
#include "kel/src/kelclock.h"

#include <cstring>
#include <iterator>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t MASK_CLOCK = 0x80000;
constexpr uint16_t DPLL_STATE_LAST_KNOWN = 0x9FFF;

}  // namespace

KEL_STATUS KelCalcUbxChecksum(const uint8_t* Message, uint32_t Size, uint8_t* CkA, uint8_t* CkB)
{
    if (Message == nullptr || CkA == nullptr || CkB == nullptr || Size == 0) {
        KelDebugPrint(MASK_CLOCK, "ERROR: Either UbxMessage/CrcA/CrcB is NULL or UbxMessageSize is 0\n");
        return KEL_INVALID_PARAMETER;
    }
    uint8_t a = 0;
    uint8_t b = 0;
    for (uint32_t at = 2; Size >= 5 && at + 2 < Size; at++) {
        a = static_cast<uint8_t>(a + Message[at]);
        b = static_cast<uint8_t>(b + a);
    }
    *CkA = a;
    *CkB = b;
    return KEL_SUCCESS;
}

void KelFillCguAbilities(const uint8_t* Answer, KEL_CGU_ABILITIES& Abilities)
{
    Abilities = {};
    std::memcpy(&Abilities.First, Answer, 8);
    std::memcpy(&Abilities.Second, Answer + 8, 8);
    std::memcpy(&Abilities.Third, Answer + 16, 4);
    Abilities.Fourth = Answer[20];
}

void KelFillCguDpllStatus(uint8_t ReferenceState, uint16_t State, int64_t PhaseOffset, uint8_t Mode,
                          KEL_CGU_DPLL_STATUS& Status)
{
    constexpr uint8_t STATE_FLAG_BITS[] = {0, 1, 2, 5, 7};
    struct MODE_CODE {
        uint8_t Code;
        uint32_t Mode;
    };
    constexpr MODE_CODE MODES[] = {{10, 0}, {11, 1}, {15, 2}};
    Status = {};
    for (uint32_t bit = 0; bit < std::size(Status.ReferenceState); bit++) {
        Status.ReferenceState[bit] = ReferenceState >> bit & 1;
    }
    for (uint32_t n = 0; n < std::size(STATE_FLAG_BITS); n++) {
        Status.DpllState[n] = State >> STATE_FLAG_BITS[n] & 1;
    }
    Status.ReferencePin = static_cast<uint8_t>(State >> 8 & 0x1F);
    Status.DpllStateHigh = State > DPLL_STATE_LAST_KNOWN ? 255u : static_cast<uint32_t>(State >> 13);
    Status.PhaseOffsetInteger = static_cast<int32_t>(PhaseOffset / 100000);
    const uint64_t magnitude =
        PhaseOffset < 0 ? 0 - static_cast<uint64_t>(PhaseOffset) : static_cast<uint64_t>(PhaseOffset);
    Status.PhaseOffsetFraction = static_cast<uint32_t>(magnitude / 100 % 1000);
    Status.Mode = 255;
    for (const MODE_CODE& row : MODES) {
        if (row.Code == Mode) {
            Status.Mode = row.Mode;
        }
    }
}

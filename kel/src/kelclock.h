// What the clock and GNSS services of the module families share: the UBX checksum of a
// GNSS receiver's frames, and the clock unit's abilities and DPLL status records as the
// firmware's answers fill them.
#pragma once

#include <cstdint>

#include "kel/src/kelslotrecords.h"
#include "kel/src/keltypes.h"

// CK_A and CK_B over bytes 2 to Size - 3 (class, id, length and payload); both 0 below 5
// bytes. A missing argument or size 0 is logged and gives 1.
KEL_STATUS KelCalcUbxChecksum(const uint8_t* Message, uint32_t Size, uint8_t* CkA, uint8_t* CkB);

// The first 21 bytes of the 24-byte abilities answer.
void KelFillCguAbilities(const uint8_t* Answer, KEL_CGU_ABILITIES& Abilities);

// The DPLL status record: the reference-state flags, the state flags, pin and 3-bit field
// (255 for states above 0x9FFF), the phase offset (in the firmware's units divided by
// 1000) as whole units and thousandths, and the mode (10, 11, 15 -> 0, 1, 2, else 255).
void KelFillCguDpllStatus(uint8_t ReferenceState, uint16_t State, int64_t PhaseOffset, uint8_t Mode,
                          KEL_CGU_DPLL_STATUS& Status);

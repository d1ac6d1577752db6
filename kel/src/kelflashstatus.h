// The flash status register the admin-command generations of modules 3 and 7 share: what
// its bits say of the NVM, and the lines the flash information prints of them.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

struct KEL_NVM_FLASH_STATUS {
    bool NvmPresent;      // bit 0
    bool Bank1Valid;      // bit 8
    bool AltEnabled;      // bit 23: the alternate structure
    bool ShadowRamReady;  // bit 25
    uint32_t ShadowRamSize;  // bytes: 1024 shifted left by bits 7:5
};

constexpr KEL_NVM_FLASH_STATUS KelDecodeNvmFlashStatus(uint32_t Value)
{
    return {(Value & 0x1u) != 0, (Value >> 8 & 1u) != 0, (Value >> 23 & 1u) != 0, (Value >> 25 & 1u) != 0,
            1024u << (Value >> 5 & 0x7u)};
}

inline const char* KelYesNo(bool Value) { return Value ? "YES" : "NO"; }

inline void KelPrintNvmFlashStatus(uint32_t Mask, const KEL_NVM_FLASH_STATUS& Status)
{
    KelDebugPrint(Mask, "NVM Present                  : %s\n", KelYesNo(Status.NvmPresent));
    KelDebugPrint(Mask, "Shadow RAM Size              : %d Bytes\n", static_cast<int>(Status.ShadowRamSize));
    KelDebugPrint(Mask, "Bank 1 Valid                 : %s\n", KelYesNo(Status.Bank1Valid));
    KelDebugPrint(Mask, "ALT Structure Enabled        : %s\n", KelYesNo(Status.AltEnabled));
    KelDebugPrint(Mask, "Shadow RAM Ready             : %s\n", KelYesNo(Status.ShadowRamReady));
}

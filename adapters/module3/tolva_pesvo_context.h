// What the module-3 context keeps of the newest model's flash, read once at
// initialisation from its flash status and access registers.
#pragma once

#include <cstdint>

struct KEL_PESVO_FLASH_INFO {
    uint8_t NvmPresent;
    uint8_t Bank1Valid;
    uint8_t AltStructureEnabled;
    uint8_t ShadowRamReady;
    uint32_t ShadowRamSize;  // bytes
    uint8_t GlobalBlankFlash;
};

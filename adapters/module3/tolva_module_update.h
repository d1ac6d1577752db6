// The flash-module routines that Pemra and the Penko family share: a module found in a
// combined image by its valid Shadow RAM bank, a module read from the flash, an update at
// an offset (the whole module read, patched and written again), and the protected image
// written module by module. A family record gives each family its image layout, its
// answers, its reader and writer and the names its messages carry.
#pragma once

#include <cstdint>
#include <vector>

#include "kel/src/device_i.h"

struct KEL_TOLVA_MODULE_FAMILY {
    uint32_t BankBytes;      // where an image's second Shadow RAM bank starts
    uint32_t SmallestImage;  // bytes an image holds at least
    // The option ROM marked absent in word 16 of the bank counts as an empty module, and
    // module 22's pointer comes from the image's first bank (an erased first byte: empty).
    bool PenkoRules;
    KEL_STATUS UnsupportedUpdate;     // an update of a module the family does not have
    KEL_STATUS WalkLocationFailure;   // a module the image walk cannot locate; 0: 0xC86A2F00 | module
    KEL_STATUS WalkWithoutModules;    // the image walk of a family without modules 1..27
    // Length bytes from the flash at byte address At.
    KEL_STATUS (*ReadBytes)(KEL_ADAPTER_HANDLE Handle, uint32_t At, uint8_t* Buffer, uint32_t Length);
    KEL_STATUS (*WriteModule)(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length);
    // A whole module the family refuses before anything is written (null: none).
    bool (*Refused)(uint32_t Module, uint32_t Length);
    // The names the routines' failure messages carry.
    const char* ComboName;
    const char* ReadName;
    const char* UpdateName;
    const char* WalkName;
};

KEL_STATUS _KelTolvaModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family,
                                         uint32_t Module, void* Image, uint32_t ImageSize, void** ModuleData,
                                         uint32_t* ModuleSize);
KEL_STATUS _KelTolvaReadModuleFromFlash(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family,
                                        uint32_t Module, uint32_t Offset, uint8_t* Buffer, uint32_t Length);
KEL_STATUS _KelTolvaUpdateModuleAt(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family, uint32_t Module,
                                   uint32_t Offset, const uint8_t* Data, uint32_t Length);
// Flags bit 2 leaves the option ROM out.
KEL_STATUS _KelTolvaWriteImageModules(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_MODULE_FAMILY& Family,
                                      const uint8_t* Image, uint32_t Length, uint32_t Flags,
                                      KEL_PROGRESS_CALLBACK Progress);
// The Shadow RAM bank of a combined image as words, low byte first.
KEL_STATUS _KelTolvaComboBankWords(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                   std::vector<uint16_t>* Words);

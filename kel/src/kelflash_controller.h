// The SPI flash controller of the admin-queue families (module 3's newest model and module
// 7), driven by register while no firmware serves the flash: the read, program and
// sector-erase cycles with their retries, and the sector, patch, whole-flash erase, image
// write and Shadow RAM checksum steps built on them. What differs by family comes in a
// KEL_FLASH_CONTROLLER_FAMILY record; flash ownership stays the caller's.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelops.h"

constexpr uint32_t KEL_FLASH_CONTROLLER_BLOCK = 64;    // one cycle moves at most this, inside one block
constexpr uint32_t KEL_FLASH_CONTROLLER_SECTOR = 4096;  // the erase unit
constexpr uint32_t KEL_FLASH_CONTROLLER_WAIT_US = 500000;

// Flags of the whole-image write.
constexpr uint32_t KEL_FLASH_IMAGE_SKIP_ERASE = 0x1;
constexpr uint32_t KEL_FLASH_IMAGE_DROP_FLASH_MACS = 0x200;

struct KEL_FLASH_CONTROLLER_FAMILY {
    uint32_t DebugMask;
    // The usable flash size a sector erase is checked against (the family discovers it).
    KEL_STATUS (*GetFlashSize)(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
    // The byte offset of the valid Shadow RAM bank in the flash.
    KEL_STATUS (*GetShadowRamBank)(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset);
    // Takes (true) or gives back (false) the PHY interface while a running firmware is told.
    KEL_STATUS (*SetPhyInterface)(KEL_ADAPTER_HANDLE Handle, bool Acquire);
    // Copies the MAC addresses the flash holds into the image and fixes its checksum.
    KEL_STATUS (*KeepFlashMacs)(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length);
};

// 0 as soon as the controller is idle, 1 when TimeoutUs has passed (0: 500000 µs in 10000 µs steps).
uint32_t _KelFlashControllerWaitIdle(KEL_ADAPTER_HANDLE Handle, uint32_t TimeoutUs, uint32_t StepUs);
// Count bytes (a multiple of 4, at most 64, inside one 64-byte block) read at Offset.
KEL_STATUS _KelFlashControllerRead(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                   uint32_t Offset, uint8_t* Buffer, uint32_t Count);
// A Width-byte value (1, 2 or 4, aligned to its width) from the dword that holds it.
KEL_STATUS _KelFlashControllerReadValue(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                        uint32_t Offset, uint32_t Width, uint32_t* Value);
// Count bytes programmed under the same limits as a read; an SPI error is retried.
KEL_STATUS _KelFlashControllerProgram(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                      uint32_t Offset, const uint8_t* Data, uint32_t Count);
KEL_STATUS _KelFlashControllerEraseSector(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                          uint32_t Sector);
// The 4096 bytes of a sector through the flash-read slot; *Length becomes 4096.
KEL_STATUS _KelFlashControllerReadSector(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                         uint32_t Sector, uint8_t* Buffer, uint32_t* Length);
// The sector erased and its 4096 bytes programmed block by block.
KEL_STATUS _KelFlashControllerWriteSector(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                          uint32_t Sector, const uint8_t* Data, uint32_t Length);
// Count bytes at Offset rewritten through the sectors that hold them; the texts are logged
// when a sector read or write fails.
KEL_STATUS _KelFlashControllerPatch(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                    uint32_t Offset, const uint8_t* Bytes, uint32_t Count, const char* ReadFailure,
                                    const char* WriteFailure);
// Sectors 0 to Size / 4096 - 1 erased, stopping at the first failure.
KEL_STATUS _KelFlashControllerEraseSectors(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                           uint32_t Size);
// The whole image written with ownership held: the PHY interface taken while a firmware
// runs, the flash's MAC addresses kept unless the flash is blank or the flags drop them,
// the flash erased unless skipped, then every block that is not all 0xFF programmed (the
// last one completed with 0xFF, never read beyond the image). Length 0 is refused.
KEL_STATUS _KelFlashControllerWriteImage(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                         const uint8_t* Image, uint32_t Length, uint32_t Flags,
                                         KEL_PROGRESS_CALLBACK Progress);
// The Shadow RAM checksum over the valid bank in the flash (the VPD and auto-load areas
// and the checksum word left out), and the same stored in the flash.
KEL_STATUS _KelFlashControllerCalculateChecksum(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family,
                                                uint16_t* Checksum);
KEL_STATUS _KelFlashControllerUpdateChecksum(KEL_ADAPTER_HANDLE Handle, const KEL_FLASH_CONTROLLER_FAMILY& Family);

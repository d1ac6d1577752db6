// Dispatchers with an answer of their own that belong to no larger front end: the
// control-queue support query, the port number with its location fallback, the flash
// block checksum, the image version text and the configuration-space CSR window check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// A flash block whose checksum word the module computes over the 63 words before it.
struct KEL_FLASH_BLOCK_CHECKSUM {
    std::array<uint16_t, 63> Words;
    uint16_t Checksum;
};
static_assert(sizeof(KEL_FLASH_BLOCK_CHECKSUM) == 128);
static_assert(offsetof(KEL_FLASH_BLOCK_CHECKSUM, Checksum) == 126);

// Text size of KelGetImageVersionString.
constexpr uint32_t KEL_IMAGE_VERSION_TEXT_SIZE = 64;

// False for a bad handle (which is also logged) or an empty slot.
bool KelIsControlQSupported(KEL_ADAPTER_HANDLE Handle, uint32_t QueueType);
// 0 for a bad handle; the location's function number when the module does not say.
uint32_t KelGetPortNumber(KEL_ADAPTER_HANDLE Handle);
// The slot gets the caller's block alone.
KEL_STATUS KelUpdateFlashBlockChecksum(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_BLOCK_CHECKSUM* Block);
// VersionText holds KEL_IMAGE_VERSION_TEXT_SIZE characters.
KEL_STATUS KelGetImageVersionString(KEL_ADAPTER_HANDLE Handle, char* VersionText);
// False for a bad handle or an empty slot.
bool KelCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle);

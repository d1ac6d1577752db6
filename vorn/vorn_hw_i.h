// The module-7 back end's word access: Shadow RAM words through the adapter library's
// EEPROM services, NVM pointer words, a word of the active flash bank, and the device
// capability test. Every call works on the adapter of the device's first node.
#pragma once

#include <cstdint>
#include <span>

#include "kel/src/keltypes.h"
#include "vorn/vorn_status.h"

struct VORN_DEVICE;

// Shadow RAM words of the bank layout.
constexpr uint32_t VORN_SR_CONTROL_WORD = 0x00;        // bit 5: the second bank is active
constexpr uint32_t VORN_SR_BANK_SIZE_WORD = 0x43;      // bank size in 4 KB units
constexpr uint16_t VORN_SR_SECOND_BANK_ACTIVE = 0x0020;
constexpr uint32_t VORN_NVM_BANK_UNIT_BYTES = 4096;

// The Shadow RAM's checksum word, in both families' layout.
constexpr uint32_t VORN_SR_CHECKSUM_WORD = 0x3F;

// Capability the tool asks for: the transmit topology scheduler is enabled.
constexpr uint32_t VORN_CAPABILITY_TX_SCHED_TOPO = 133;

// The adapter of the device's first node; null when no port initialised.
KEL_ADAPTER_HANDLE _VornGetAdapterHandle(const VORN_DEVICE* Device);

// Whether the checksum word holds the sum the library computes over the Shadow RAM as the
// firmware serves it: 0 when it does, 34 when a change was written but never committed, 3
// when the words cannot be read.
VORN_STATUS _VornCheckShadowRamSum(KEL_ADAPTER_HANDLE Handle);

// Whether the module-7 firmware's Shadow RAM is the one its flash keeps: the sum holds (as
// above) and is the sum of the flash's valid bank. 34 when the firmware holds a change that
// a reboot would lose (committed in the copy, never dumped), 3 when a word cannot be read.
VORN_STATUS _VornUvoCheckShadowRamStored(KEL_ADAPTER_HANDLE Handle);

// 0, 2 (no device, adapter or buffer) or 3 (the library call failed).
VORN_STATUS _VornReadShadowram16(VORN_DEVICE* Device, uint32_t Word, uint16_t* Value);
VORN_STATUS _VornReadShadowramBuffer16(VORN_DEVICE* Device, uint32_t Word, std::span<uint16_t> Buffer);
VORN_STATUS _VornWriteShadowram16(VORN_DEVICE* Device, uint32_t Word, uint16_t Value);
// One word at a time, stopping at the first failure.
VORN_STATUS _VornWriteShadowramBuffer16(VORN_DEVICE* Device, uint32_t Word, std::span<const uint16_t> Values);

// The pointer bits of an NVM pointer word; all of them set marks an unset pointer.
constexpr uint32_t VORN_NVM_POINTER_MASK = 0x7FFF;

// An NVM pointer word made into a word offset (bit 15 set: in 4 KB units): 0, or 31 for
// the invalid pointers 0 and 0x7FFF.
VORN_STATUS _VornValidateNvmPointer(uint32_t* Pointer);

// A word of the active NVM bank, read from flash: 0, 1 (no device or adapter) or 3.
VORN_STATUS _VornUvoReadNvmBank16(VORN_DEVICE* Device, uint32_t Word, uint16_t* Value);

// Only the transmit topology scheduler is known; anything that cannot be asked is false.
bool _VornIsCapabilitySet(VORN_DEVICE* Device, uint32_t Capability);

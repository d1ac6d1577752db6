// The Shadow RAM parts of module 0 (kavro's successors jarko and jesko) as the simulated
// device knows them: the Shadow RAM word-write register, the EECD bits of the flash behind
// the Shadow RAM and of its commit, the two flash banks the commit alternates between, the
// FLSW command registers, the firmware-valid and flash-security bits, and the integrated
// OTP NVM of a flash-less board with its records.
#pragma once

#include <cstdint>

#include "sim/gemra/gemra_hardware_flash.h"

namespace sim {

// SRWR: bit 0 start, bit 1 done, the word from bit 2 (14 bits), data in bits 16-31.
constexpr uint32_t GEMRA_SRWR = 0x12018;
constexpr uint32_t GEMRA_SRWR_START = 1u << 0;
constexpr uint32_t GEMRA_SRWR_DONE = 1u << 1;

// EECD: bit 19 a flash behind the Shadow RAM, bit 23 commit the Shadow RAM to the flash,
// bit 25 the second bank holds the valid copy, bit 26 the last commit request was taken
// (the flash write it starts shows in the NVM control register's bit 22).
constexpr uint32_t GEMRA_EECD_FLASH_DETECTED = 1u << 19;
constexpr uint32_t GEMRA_EECD_FLASH_UPDATE = 1u << 23;
constexpr uint32_t GEMRA_EECD_SECTOR1_VALID = 1u << 25;
constexpr uint32_t GEMRA_EECD_FLASH_UPDATE_DONE = 1u << 26;

// The Shadow RAM's 2048 words sit in one 4 KB bank of the flash; the banks start at byte 0
// and at byte 0x1000, and a valid one has bits 15:14 of its word 0x12 at 01.
constexpr uint32_t GEMRA_SHADOW_RAM_WORDS = 0x800;
constexpr uint32_t GEMRA_SHADOW_BANK_BYTES = 0x1000;
constexpr uint32_t GEMRA_SHADOW_BANK_STRIDE = 0x1000;

// The NVM control register of the Shadow RAM boards: bit 6 a flash behind the Shadow RAM
// (as EECD bit 19), bit 22 a commit at work, bit 25 the bank holding the valid copy (as
// EECD bit 25). A commit ends at once unless a knob keeps it at work (gemra_knobs.h);
// meanwhile the old bank is the valid one.
constexpr uint32_t GEMRA_NVM_CONTROL = 0x12010;
constexpr uint32_t GEMRA_NVM_CONTROL_FLASH_DETECTED = 1u << 6;
constexpr uint32_t GEMRA_NVM_CONTROL_COMMIT_RUNNING = 1u << 22;
constexpr uint32_t GEMRA_NVM_CONTROL_SECTOR1_VALID = 1u << 25;

// FLSW: control (opcode in bits 24-27, byte address in bits 0-23; bit 28 accepted, 30
// done), data and the burst counter.
constexpr uint32_t GEMRA_FLSWCTL = 0x12048;
constexpr uint32_t GEMRA_FLSWDATA = 0x1204C;
constexpr uint32_t GEMRA_FLSWCNT = 0x12050;

// FWSM bit 15 (firmware valid) is the manageability firmware's (gemra_hardware_mng.h).
// The flash security register: bit 2 blocks the software's FLSW access.
constexpr uint32_t GEMRA_FLASH_SECURITY = 0x12114;

// The integrated OTP NVM: 64 dwords. A record's type in bits 2:0: 0 none (the end), 1 a
// word (address in bits 15:9, data in bits 31:16), 2 a register (two dwords), 4 a key
// (nine dwords). The version records at the top: dword 61 holds the version in bits 12:3
// (major in its bits 9:4, minor in 3:0) and the image type in bits 28:23.
constexpr uint32_t GEMRA_INVM_DATA = 0x12120;
constexpr uint32_t GEMRA_INVM_DWORDS = 64;
constexpr uint32_t GEMRA_INVM_WORD_RECORD = 1;
constexpr uint32_t GEMRA_INVM_VERSION_DWORD = 61;
constexpr uint32_t GEMRA_INVM_VERSION = 0x3 << 4 | 0x2;  // 3.2
constexpr uint32_t GEMRA_INVM_IMAGE_TYPE = 1;

// The OTP's programming: a word written to its data register while the control register
// holds the enable value sets the bits it carries (none is ever cleared); the 32 lock
// registers (bit 0, one per two words) likewise; the control reads bit 0 set and bit 2
// clear (ready) while enabled. Bit 0 of the flash security register reports the OTP's
// protection.
constexpr uint32_t GEMRA_OTP_LOCK = 0x12220;
constexpr uint32_t GEMRA_OTP_LOCKS = 32;
constexpr uint32_t GEMRA_OTP_CONTROL = 0x12324;
constexpr uint32_t GEMRA_OTP_PROGRAM_ENABLE = 0x0B7A55E1;
constexpr uint32_t GEMRA_OTP_READY = 1u << 0;
constexpr uint32_t GEMRA_OTP_PROTECTED = 1u << 0;
constexpr uint32_t GEMRA_OTP_FILLER = 0x00000008;  // what a full OTP holds in its unused words

// The flash of the Shadow RAM boards: a 2 MB part, all of it decoded.
constexpr GemraFlashPart GemraShadowRamFlash = {0xEF, 0x40, 0x15, 0x200000, 5};

}  // namespace sim

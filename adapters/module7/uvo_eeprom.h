// Module 7's Shadow RAM services behind the adapter's EEPROM operations: size, word and
// buffer access, checksums, the commit (firmware checksum, then the Shadow RAM dumped to
// flash), write activation, ETrack, version and part-number texts, the PFA TLV lookups and
// the small slots that go with them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_slots.h"

constexpr KEL_STATUS KEL_STATUS_UVO_EEPROM_INDEX = 0xC86A200A;
constexpr KEL_STATUS KEL_STATUS_UVO_EEPROM_IMAGE_BAD = 0xC86A200B;
constexpr KEL_STATUS KEL_STATUS_UVO_EEPROM_READ_FAILED = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_UVO_CHECKSUM_CALC_FAILED = 0xC86A202A;
constexpr KEL_STATUS KEL_STATUS_UVO_RO_WORD = 0xC86A203E;
constexpr KEL_STATUS KEL_STATUS_UVO_FW_CHECKSUM = 0xC86A2043;

// Library activation flags of `_KelUvoWriteActivate`.
constexpr uint32_t UVO_ACTIVATE_PRESERVE_NONE = 0x200;  // preservation value 0
constexpr uint32_t UVO_ACTIVATE_PRESERVE_EMPR = 0x80;   // preservation value 2
constexpr uint32_t UVO_ACTIVATE_PRESERVE_4 = 0x400;     // preservation value 4
constexpr uint32_t UVO_ACTIVATE_REQ_EMPR = 0x1000;
constexpr uint32_t UVO_ACTIVATE_BIT4 = 0x2000;
constexpr uint32_t UVO_ACTIVATE_BIT5 = 0x4000;
constexpr uint32_t UVO_ACTIVATE_SKIP = 0x8000;
constexpr uint32_t UVO_ACTIVATE_REVERT = 0x10000;

// The PFA TLV whose word the dump fallback rewrites.
constexpr uint16_t UVO_SR_DUMP_FALLBACK_TLV = 0x10F;

constexpr uint32_t UVO_VERSION_TEXT_SIZE = 64;

// Slots whose catalogue rows take their signatures from here.
KEL_STATUS _KelUvoReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId);
KEL_STATUS _KelUvoWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId);

// The port's address through the firmware's MAC write (reserved, six bytes).
KEL_STATUS _KelUvoSetAdapterMacAddressAq(KEL_ADAPTER_HANDLE Handle, uint32_t Reserved, uint8_t* MacAddress);

// ---- internal ----
// The Shadow RAM word of the address of Type and Index, in the image (ImageWords words) or
// on the device; 0xC86A200B for a kind, index or place that does not exist.
KEL_STATUS _KelUvoGetMacAddressOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index, uint32_t* Offset,
                                      const uint16_t* Image, uint32_t ImageWords);
// The device's MAC addresses copied into the image, each stored as the device stores its kind.
KEL_STATUS _KelUvoWriteMacAddressToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words);
KEL_STATUS _KelUvoDumpShadowRam(KEL_ADAPTER_HANDLE Handle);
// The PFA of the image (ImageWords words) or, without one, of the device: its pointer word
// and its words, bounded by the Shadow RAM.
KEL_STATUS _KelUvoReadPfaWords(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords, uint16_t* Pointer,
                               std::vector<uint16_t>* Pfa);
// Position (counted from the PFA's first word) of the first data word of the entry of
// Type, which must lie wholly inside the PFA.
KEL_STATUS _KelUvoFindPfaEntry(std::span<const uint16_t> Pfa, uint16_t Type, uint32_t* Position);
KEL_STATUS _KelUvoReadWordFromBufferOrDevice(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value,
                                             const uint16_t* Image, uint32_t ImageWords);

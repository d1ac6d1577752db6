// Helpers that modules share to fill the slot records: reversed bit fields, the
// manufacturing word in its first layout, and the adapter's packet-context record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelslotrecords.h"
#include "kel/src/keltypes.h"

// The bit range [First, First + Width) of Word, reversed within its width.
uint32_t KelReversedBitField(uint64_t Word, uint32_t First, uint32_t Width);
// Decodes a manufacturing word laid out as the record's field names say; Info always
// receives the decoded fields. 0xC86A0003 for a zero word or a bits 2-5 field outside
// 6..12 (the word is then not a fuse word).
KEL_STATUS KelDecodeManufacturingWord(uint64_t Word, KEL_MANUFACTURING_INFO* Info);
// Replaces the adapter's packet-context record; when a byte that PerFrame does not name
// differs from the stored one, the stored changed byte is set so that the transmit path
// builds its offload descriptors again. 1 for a null record.
KEL_STATUS KelStorePacketContext(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context,
                                 bool (*PerFrame)(size_t At));

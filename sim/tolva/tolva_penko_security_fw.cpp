// The simulated Penko firmware's opt-in query and minimal security revision update: both
// take the bytes as the driver sends them (the firmware does not check their checksum) and
// answer in place with a short header.
#include "sim/tolva/tolva_penko_security_fw.h"

#include <algorithm>
#include <string_view>

#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_flash.h"
#include "sim/tolva/tolva_hardware_hic.h"
#include "sim/tolva/tolva_hardware_penko.h"
#include "sim/tolva/tolva_hardware_penko_security.h"

namespace sim {

namespace {

// Counts stored module revisions, one per module and not one per command.
constexpr std::string_view RaisedCounter = "tolva.penko.revisions_raised";

// Touches only bytes 1 and 2, so reply data already in place after the header survives.
void Reply(std::span<uint8_t> Bytes, uint8_t Status, uint8_t DataLength)
{
    Bytes[1] = DataLength;
    Bytes[2] = Status;
}

// Reads the setting from the function AdapterLead picks, not from V.Function itself.
bool OptIn(const SimDeviceVisit& V) { return AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.OptIn; }

uint32_t FlashLittle32(const SimDeviceVisit& V, uint32_t At)
{
    // Least significant byte first: flash bytes 78 56 34 12 give 0x12345678. Widening before the
    // shift keeps the top byte out of a signed int's sign bit.
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; i++) {
        value |= uint32_t{TolvaFlashByte(V, At + i)} << (8 * i);
    }
    return value;
}

}  // namespace

bool PenkoOptInQuery(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    // Cleared before the flag is set, because the flag is the first of these bytes. Bytes must
    // reach at least to their end.
    std::fill(Bytes.begin() + TOLVA_HI_HEADER, Bytes.begin() + TOLVA_HI_HEADER + PENKO_HI_OPT_IN_REPLY_BYTES, 0);
    Bytes[TOLVA_HI_HEADER] = OptIn(V) ? 1 : 0;
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS, PENKO_HI_OPT_IN_REPLY_BYTES);
    return true;
}

bool PenkoMinimalSecurityRevision(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    if (!OptIn(V)) {
        // A refusal is still an answer, hence true; no Shadow RAM word has been written by then.
        Reply(Bytes, PENKO_HI_STATUS_REFUSED, 0);
        return true;
    }
    for (const PenkoRevisionWords& words : PenkoMinimumRevisionWords) {
        const auto row = std::find_if(std::begin(PenkoModules), std::end(PenkoModules),
                                      [&](const PenkoModuleRow& r) { return r.Code == words.Code; });
        const uint16_t pointer = TolvaShadowWord(V, row->PointerWord);
        // Neither value points at a module, so its minimum words stay as they are and it isn't
        // counted.
        if (pointer == 0 || pointer == 0xFFFF) {
            continue;
        }
        // With the flag set, the low 15 bits count sectors, so 3 there means 3 * PENKO_SECTOR;
        // without it the pointer is the flash address itself.
        const uint32_t start = (pointer & PENKO_POINTER_SECTORS) != 0 ? (pointer & 0x7FFFu) * PENKO_SECTOR : pointer;
        // The option ROM's header is found by counting back from the module's end, which takes the
        // row's size.
        const uint32_t header = row->Code == PENKO_CODE_OPTION_ROM ? start + row->Size - PENKO_OPTION_ROM_HEADER_FROM_END
                                                                   : start;
        const uint32_t revision = FlashLittle32(V, header + PENKO_HEADER_SECURITY_REVISION);
        // A revision of 0x00030002 puts 2 in the low word and 3 in the high one.
        SetTolvaStoredEepromWord(V, words.Low, static_cast<uint16_t>(revision));
        SetTolvaStoredEepromWord(V, words.High, static_cast<uint16_t>(revision >> 16));
        V.Session.Count(RaisedCounter);
    }
    Reply(Bytes, TOLVA_HI_STATUS_SUCCESS, 0);
    return true;
}

}  // namespace sim

// The manageability sections of a new module-0 EEPROM image, with their CRCs made as the
// firmware checks them.
#include "sim/gemra/gemra_mng_sections.h"

#include "sim/gemra/gemra_device.h"

namespace sim {

namespace {

uint8_t Crc8(uint8_t Crc, uint8_t Byte)
{
    Crc ^= Byte;
    for (int bit = 0; bit < 8; bit++) {
        // The cast drops the bit shifted out at the top: from a CRC of 0, byte 0x01 reaches 0x80
        // after seven shifts, and the eighth gives 0x107, kept as 0x07.
        Crc = static_cast<uint8_t>((Crc & 0x80) != 0 ? Crc << 1 ^ 0x07 : Crc << 1);
    }
    return Crc;
}

}  // namespace

uint8_t GemraMngCrc(const std::vector<uint16_t>& Image, uint16_t First, uint8_t Words)
{
    uint8_t crc = 0;
    for (uint16_t word = First; word < First + Words; word++) {
        crc = Crc8(crc, static_cast<uint8_t>(Image[word]));
        // The high byte of the first word is where the CRC is stored; counting it as 0 gives the
        // same result before and after storing.
        crc = Crc8(crc, word == First ? 0 : static_cast<uint8_t>(Image[word] >> 8));
    }
    return crc;
}

void GemraAddMngSections(const SimFunction& Function, std::vector<uint16_t>& Image)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    if (row == nullptr || (row->Model != GemraModel::Fespo && row->Model != GemraModel::Fetru)) {
        return;
    }
    if (row->Model == GemraModel::Fetru) {
        Image[GEMRA_MNG_MODE_WORD] = 0;
        return;
    }
    if (Function.Gemra.Eeprom != SimEepromKind::Spi16) {
        return;  // the smaller parts end before the sections
    }
    Image[GEMRA_MNG_MODE_WORD] = GEMRA_MNG_MODE_PASS_THROUGH;
    for (const GemraMngSection& section : GemraFespoMngSections) {
        Image[section.PointerWord] = section.First;
        for (uint16_t i = 1; i < section.Words; i++) {
            // Word 1 of the section at 0x100 gets 0x0700 + 0x0101 = 0x0801.
            Image[section.First + i] = static_cast<uint16_t>(section.First * 7 + i * 0x0101);
        }
        // The length goes in before the CRC is made, which covers it; the assignment also leaves
        // the high byte 0 for the OR.
        Image[section.First] = section.Words;
        Image[section.First] |= static_cast<uint16_t>(GemraMngCrc(Image, section.First, section.Words) << 8);
    }
}

}  // namespace sim

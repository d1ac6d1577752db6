// The signature bits of the module-0 NVMs: the older generations mark their initialisation
// word 0x0A with 01b in bits 15:14; darvi and dasol, whose NVM may be the flash behind the
// hardware, mark word 0x12 with bits 9-14, ask for the flash opcodes to be loaded (bit 7)
// and give the part's 4 KB sector (bits 3:2 = 01b) and its sector-erase opcode (word 0x11's
// high byte).
#include "sim/gemra/gemra_signatures.h"

#include "sim/gemra/gemra_device.h"

namespace sim {

namespace {

constexpr uint16_t InitControlWord = 0x0A;
constexpr uint16_t InitControlSignature = 0x4000;
constexpr uint16_t FlashOpcodeWord = 0x11;
constexpr uint16_t FlashConfigWord = 0x12;
constexpr uint16_t FlashSignature = 0x7E00;
constexpr uint16_t LoadFlashOpcodes = 0x0080;
constexpr uint16_t Sector4K = 0x1 << 2;
constexpr uint16_t SectorEraseOpcode = 0x20;

}  // namespace

void GemraAddSignatureWords(const SimFunction& Function, std::vector<uint16_t>& Image)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    if (row == nullptr || Image.size() <= FlashConfigWord) {
        return;
    }
    if (row->MacCode >= 3 && row->MacCode <= 19) {
        Image[InitControlWord] = static_cast<uint16_t>((Image[InitControlWord] & 0x3FFF) | InitControlSignature);
    } else if (row->MacCode == 30 || row->MacCode == 31) {
        Image[FlashConfigWord] = FlashSignature | LoadFlashOpcodes | Sector4K;
        Image[FlashOpcodeWord] = static_cast<uint16_t>((Image[FlashOpcodeWord] & 0x00FF) | SectorEraseOpcode << 8);
    }
}

}  // namespace sim

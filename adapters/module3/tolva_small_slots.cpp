// Module 3's small adapter services. The flow-control timers pair two transmit queues in
// one register, the even queue in the low half; the fuse word sits in two registers whose
// place and layout differ between the first generation and the later ones.
#include "adapters/module3/tolva_small_slots.h"

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_txrx.h"
#include "kel/src/device_i.h"
#include "kel/src/kelslotfields.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t REG_FLOW_CONTROL_TIMER = 0x03200;  // + 4 per pair of queues
constexpr uint32_t REG_PAVEK_FUSE_LOW = 0x16004;
constexpr uint32_t REG_PAVEK_FUSE_HIGH = 0x16008;
constexpr uint32_t REG_FUSE_LOW = 0x1603C;
constexpr uint32_t REG_FUSE_HIGH = 0x16040;
constexpr uint32_t MSIX_VECTOR_MASK = 0xFFFF;
constexpr uint16_t EEPROM_ADDRESS_WORDS_FIRST = 3;
constexpr uint16_t EEPROM_ADDRESS_WORDS_LAST = 15;
constexpr uint16_t EEPROM_ALTERNATE_ADDRESS_WORD = 43;

uint32_t TimerRegister(KEL_ADAPTER_HANDLE Handle) { return REG_FLOW_CONTROL_TIMER + 4 * (_KelTolvaGetCurrentTxQueue(Handle) / 2); }
uint32_t TimerShift(KEL_ADAPTER_HANDLE Handle) { return (_KelTolvaGetCurrentTxQueue(Handle) & 1) != 0 ? 16 : 0; }

uint64_t FuseWord(KEL_ADAPTER_HANDLE Handle, uint32_t Low, uint32_t High)
{
    return uint64_t{KelGetMacRegister32(Handle, High)} << 32 | KelGetMacRegister32(Handle, Low);
}

}  // namespace

KEL_STATUS _KelTolvaGetFlowControlTimerValue(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    if (Value == nullptr) {
        return 1;
    }
    *Value = KelGetMacRegister32(Handle, TimerRegister(Handle)) >> TimerShift(Handle) & 0xFFFF;
    return KEL_SUCCESS;
}

// The value replaces the queue's half; the partner queue's half is kept.
KEL_STATUS _KelTolvaSetFlowControlTimerValue(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    const uint32_t reg = TimerRegister(Handle);
    const uint32_t shift = TimerShift(Handle);
    const uint32_t kept = KelGetMacRegister32(Handle, reg) & ~(0xFFFFu << shift);
    return KelWriteMacRegister32(Handle, reg, kept | (Value & 0xFFFF) << shift);
}

KEL_STATUS _KelPavekGetChipFuseInfo(KEL_ADAPTER_HANDLE Handle, KEL_MANUFACTURING_INFO* Info)
{
    const uint64_t word = FuseWord(Handle, REG_PAVEK_FUSE_LOW, REG_PAVEK_FUSE_HIGH);
    if (word == 0 || Info == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return KelDecodeManufacturingWord(word, Info);
}

// The later generations' word fills the same record by field width: its two 6-bit fields
// with a flag bit below each (bits 18-13 with 12, 25-20 with 19) take the two fields with
// flags, bits 30-26 the 10-bit field's place, bits 56-31 the wide field whole and bit 63
// the single flag.
KEL_STATUS _KelTolvaGetChipFuseInfo(KEL_ADAPTER_HANDLE Handle, KEL_MANUFACTURING_INFO* Info)
{
    const uint64_t word = FuseWord(Handle, REG_FUSE_LOW, REG_FUSE_HIGH);
    if (word == 0 || Info == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_MANUFACTURING_INFO info{};
    info.Raw = word;
    info.Bits0To1 = static_cast<uint8_t>(KelReversedBitField(word, 0, 2));
    info.Bits2To5 = static_cast<uint8_t>(KelReversedBitField(word, 2, 4));
    info.Bits6To11 = static_cast<uint8_t>(KelReversedBitField(word, 6, 6));
    info.Bits36To42Flag = static_cast<uint8_t>(word >> 12 & 1);
    info.Bits36To42 = static_cast<uint8_t>(KelReversedBitField(word, 13, 6));
    info.Bits43To49Flag = static_cast<uint8_t>(word >> 19 & 1);
    info.Bits43To49 = static_cast<uint8_t>(KelReversedBitField(word, 20, 6));
    info.Bits12To21 = static_cast<uint16_t>(KelReversedBitField(word, 26, 5));
    info.Bits22To35High = KelReversedBitField(word, 31, 26);
    info.Bit50 = static_cast<uint8_t>(word >> 63);
    info.Valid = info.Bits2To5 >= 6 && info.Bits2To5 <= 12;
    *Info = info;
    return info.Valid != 0 ? KEL_SUCCESS : KEL_STATUS_NOT_IMPLEMENTED;
}

uint32_t _KelTolvaGetMsixVectorMask(KEL_ADAPTER_HANDLE, uint64_t) { return MSIX_VECTOR_MASK; }

KEL_STATUS _KelTolvaUpdatePacketContextInfo(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context)
{
    // The layer flags (bytes 0-1), the payload length (24-25) and the changed byte (29)
    // move per frame; any other byte says the offload descriptors must be built again.
    return KelStorePacketContext(Handle, Context, [](size_t At) { return At < 2 || At == 24 || At == 25 || At == 29; });
}

// Words 3-15 and 43 of every generation's EEPROM are the ones the image tools treat apart.
bool _KelTolvaIsSpecialEepromWord(KEL_ADAPTER_HANDLE, uint32_t WordOffset)
{
    return (WordOffset >= EEPROM_ADDRESS_WORDS_FIRST && WordOffset <= EEPROM_ADDRESS_WORDS_LAST) ||
           WordOffset == EEPROM_ALTERNATE_ADDRESS_WORD;
}

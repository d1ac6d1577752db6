// Module 3's small adapter services. The flow-control timers pair two transmit queues in
// one register, the even queue in the low half; the fuse word sits in two registers whose
// place and layout differ between the first generation and the later ones; the DCB mode
// gives each of the eight traffic classes its own transmit and receive queues.
#include "adapters/module3/tolva_small_slots.h"

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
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
constexpr uint32_t OFFLOAD_CAPABILITY_17 = 1u << 17;
constexpr uint16_t EEPROM_ADDRESS_WORDS_FIRST = 3;
constexpr uint16_t EEPROM_ADDRESS_WORDS_LAST = 15;
constexpr uint16_t EEPROM_ALTERNATE_ADDRESS_WORD = 43;

constexpr uint32_t DCB_CLASSES = 8;
constexpr uint32_t DCB_FIFO_MODE = 1;  // the packet buffers split per traffic class
constexpr uint32_t DCB_TX_DESCRIPTOR_TYPE = 0;
constexpr uint32_t DCB_RX_DESCRIPTOR_TYPE = 1;
// The first generation: a transmit bit that is set outside DCB, a receive bit set in it;
// class i on transmit queue 4i and receive queue 8i.
constexpr uint32_t REG_PAVEK_DCB_TX = 0x03D00;
constexpr uint32_t PAVEK_DCB_TX_OFF = 1u << 6;
constexpr uint32_t REG_PAVEK_DCB_RX = 0x050A0;
constexpr uint32_t PAVEK_DCB_RX_ON = 1u << 31;
constexpr uint32_t PAVEK_TX_QUEUES_PER_CLASS = 4;
constexpr uint32_t PAVEK_RX_QUEUES_PER_CLASS = 8;
// The later generations: the transmit arbiter's bit set outside DCB, the receive and
// transmit class controls, and the user-priority maps of both directions.
constexpr uint32_t REG_DCB_TX_ARBITER = 0x02430;
constexpr uint32_t DCB_TX_ARBITER_OFF = 1u << 6;
constexpr uint32_t REG_DCB_RX_CONTROL = 0x05818;
constexpr uint32_t DCB_RX_CONTROL_ON = 0x2;
constexpr uint32_t REG_DCB_TX_CONTROL = 0x08120;
constexpr uint32_t DCB_TX_CONTROL_ON = 0xD;
constexpr uint32_t REG_DCB_TX_PRIORITY_MAP = 0x03020;
constexpr uint32_t REG_DCB_RX_PRIORITY_MAP = 0x0C800;
constexpr uint32_t DCB_TX_QUEUE_OF_CLASS[DCB_CLASSES] = {0, 32, 64, 80, 96, 104, 112, 120};
constexpr uint32_t DCB_RX_QUEUES_PER_CLASS = 16;

// User priority n goes to class n: the 3-bit field n holds n.
constexpr uint32_t DcbPriorityMap()
{
    uint32_t map = 0;
    for (uint32_t n = 0; n < DCB_CLASSES; n++) {
        map |= n << (3 * n);
    }
    return map;
}

void ChangeBits(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Set, uint32_t Clear)
{
    KelWriteMacRegister32(Handle, Register, (KelGetMacRegister32(Handle, Register) & ~Clear) | Set);
}

void SetFifoModes(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    _KelTolvaSetTxFifoMode(Handle, Mode);
    _KelTolvaSetRxFifoMode(Handle, Mode);
}

// Each class's queues made current in turn (the last class's stay); the last selection's
// status.
KEL_STATUS SelectClassQueues(KEL_ADAPTER_HANDLE Handle, uint32_t (*TxQueue)(uint32_t), uint32_t RxPerClass)
{
    _KelTolvaSetTxDescriptorType(Handle, DCB_TX_DESCRIPTOR_TYPE);
    _KelTolvaSetRxDescriptorType(Handle, DCB_RX_DESCRIPTOR_TYPE);
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t i = 0; i < DCB_CLASSES; i++) {
        _KelTolvaSetCurrentTxQueue(Handle, TxQueue(i));
        status = _KelTolvaSetCurrentRxQueue(Handle, RxPerClass * i);
    }
    return status;
}

// Leaving DCB: the receive resources of the class queues go, queue 0 is current again.
KEL_STATUS LeaveDcb(KEL_ADAPTER_HANDLE Handle)
{
    _KelTolvaFreeReceiveResources(Handle);
    _KelTolvaSetCurrentTxQueue(Handle, 0);
    _KelTolvaSetCurrentRxQueue(Handle, 0);
    return KEL_SUCCESS;
}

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

bool _KelTolvaIsFpgaDevice(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr && context->Hardware.mac.emulation_platform != 0;
}

bool _KelTolvaIsOffloadCapability17Set(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) && (Handle->OffloadCapabilities & OFFLOAD_CAPABILITY_17) != 0;
}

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

KEL_STATUS _KelPavekSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* ClassCount)
{
    *static_cast<uint32_t*>(ClassCount) = DCB_CLASSES;
    if (!Enable) {
        SetFifoModes(Handle, 0);
        ChangeBits(Handle, REG_PAVEK_DCB_TX, PAVEK_DCB_TX_OFF, 0);
        ChangeBits(Handle, REG_PAVEK_DCB_RX, 0, PAVEK_DCB_RX_ON);
        return LeaveDcb(Handle);
    }
    SetFifoModes(Handle, DCB_FIFO_MODE);
    ChangeBits(Handle, REG_PAVEK_DCB_TX, 0, PAVEK_DCB_TX_OFF);
    ChangeBits(Handle, REG_PAVEK_DCB_RX, PAVEK_DCB_RX_ON, 0);
    return SelectClassQueues(Handle, [](uint32_t Class) { return PAVEK_TX_QUEUES_PER_CLASS * Class; },
                             PAVEK_RX_QUEUES_PER_CLASS);
}

KEL_STATUS _KelTolvaSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* ClassCount)
{
    *static_cast<uint32_t*>(ClassCount) = DCB_CLASSES;
    if (!Enable) {
        SetFifoModes(Handle, 0);
        ChangeBits(Handle, REG_DCB_TX_ARBITER, DCB_TX_ARBITER_OFF, 0);
        // The receive side leaves the class queues too, or RSS and the pools stay off.
        ChangeBits(Handle, REG_DCB_RX_CONTROL, 0, DCB_RX_CONTROL_ON);
        KelWriteMacRegister32(Handle, REG_DCB_TX_PRIORITY_MAP, 0);
        KelWriteMacRegister32(Handle, REG_DCB_RX_PRIORITY_MAP, 0);
        return LeaveDcb(Handle);
    }
    SetFifoModes(Handle, DCB_FIFO_MODE);
    ChangeBits(Handle, REG_DCB_TX_ARBITER, 0, DCB_TX_ARBITER_OFF);
    ChangeBits(Handle, REG_DCB_RX_CONTROL, DCB_RX_CONTROL_ON, 0);
    ChangeBits(Handle, REG_DCB_TX_CONTROL, DCB_TX_CONTROL_ON, 0);
    const KEL_STATUS status =
        SelectClassQueues(Handle, [](uint32_t Class) { return DCB_TX_QUEUE_OF_CLASS[Class]; }, DCB_RX_QUEUES_PER_CLASS);
    KelWriteMacRegister32(Handle, REG_DCB_TX_PRIORITY_MAP, DcbPriorityMap());
    KelWriteMacRegister32(Handle, REG_DCB_RX_PRIORITY_MAP, DcbPriorityMap());
    return status;
}

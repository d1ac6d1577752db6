// Records that callers and the modules exchange through operation slots: the packet
// context of a built frame, the chip's manufacturing fields, and the clock generation
// unit, SMA and GNSS records.
#pragma once

#include <cstddef>
#include <cstdint>

// The description of a built frame for the transmit offloads (36 bytes).
struct KEL_PACKET_CONTEXT_INFO {
    uint16_t Flags;  // 0x0003 IPv4, 0x0004 IPv6, 0x0010/0x0020 L4, 0x0800 and 0x1000 tunnels
    uint16_t MacHeaderLength;
    uint16_t IpHeaderLength;
    uint16_t IpType;  // 1 IPv4, 0 IPv6
    uint16_t L4HeaderLength;
    uint16_t L4Type;  // 1 TCP, 0 UDP, 2 SCTP
    uint8_t LlcSnap;
    uint16_t TcpChecksumOffset;
    uint16_t TcpHeaderOffset;
    uint32_t SegmentSize;
    uint16_t PayloadLength;
    uint16_t FixedWord;
    uint8_t TrailerLength;
    uint8_t Changed;  // set by a module when the offload fields moved; cleared by its transmit path
    uint8_t OuterIpHeaderLength;
    uint8_t TunnelHeaderLength;
    uint8_t Reserved[4];  // fills the adapter's 36-byte record
};
static_assert(sizeof(KEL_PACKET_CONTEXT_INFO) == 36);
static_assert(offsetof(KEL_PACKET_CONTEXT_INFO, LlcSnap) == 12 && offsetof(KEL_PACKET_CONTEXT_INFO, SegmentSize) == 20 &&
              offsetof(KEL_PACKET_CONTEXT_INFO, PayloadLength) == 24 && offsetof(KEL_PACKET_CONTEXT_INFO, Changed) == 29 &&
              offsetof(KEL_PACKET_CONTEXT_INFO, TunnelHeaderLength) == 31);

// The manufacturing fields a chip keeps in one 64-bit word, decoded: each field is
// taken from its bit range and reversed within its width (the range's lowest bit becomes
// the field's highest). Valid when the bits 2-5 field lies between 6 and 12.
struct KEL_MANUFACTURING_INFO {
    uint8_t Valid;
    uint8_t Reserved0[7];
    uint64_t Raw;  // the word as the registers hold it, high register in bits 32-63
    uint8_t Bits0To1;
    uint8_t Bits2To5;
    uint8_t Bits6To11;
    uint8_t Reserved1;
    uint16_t Bits12To21;
    uint16_t Reserved2;
    uint32_t Bits22To35High;  // the upper 10 bits of the 14-bit field
    uint8_t Bits22To35Low;    // and its lower 4 bits
    uint8_t Bits36To42;       // without its top bit, which is the flag
    uint8_t Bits36To42Flag;
    uint8_t Bits43To49;
    uint8_t Bits43To49Flag;
    uint8_t Bit50;
    uint8_t Reserved3[6];
};
static_assert(sizeof(KEL_MANUFACTURING_INFO) == 40);
static_assert(offsetof(KEL_MANUFACTURING_INFO, Raw) == 8 && offsetof(KEL_MANUFACTURING_INFO, Bits12To21) == 20 &&
              offsetof(KEL_MANUFACTURING_INFO, Bits22To35High) == 24 && offsetof(KEL_MANUFACTURING_INFO, Bit50) == 33);

// The two SMA connectors: SMA1 0-3, SMA2 0-4; 255 for pins that match no value.
struct KEL_SMA_CONFIGURATION {
    uint32_t Sma1;
    uint32_t Sma2;
};
static_assert(sizeof(KEL_SMA_CONFIGURATION) == 8);

// The first 21 bytes of the clock unit's abilities answer.
struct KEL_CGU_ABILITIES {
    uint64_t First;
    uint64_t Second;
    uint32_t Third;
    uint8_t Fourth;
};
static_assert(sizeof(KEL_CGU_ABILITIES) == 24 && offsetof(KEL_CGU_ABILITIES, Fourth) == 20);

struct KEL_CGU_INFO {
    uint32_t CguId;
    uint32_t FirmwareVersion;  // most significant byte first
    uint32_t ChipInformation;
};
static_assert(sizeof(KEL_CGU_INFO) == 12);

struct KEL_CGU_INPUT_CONFIG {
    uint16_t StatusAndType;  // status in the low byte, type in the high byte
    uint8_t Flags1Bit0;
    uint8_t Flags1Bit2;
    uint8_t Flags1Bit3;
    uint8_t Flags1Bit7;
    uint64_t FrequencyAndPhaseDelay;  // frequency in the low 32 bits
    uint8_t Esync;                    // flags 2 bit 5
    uint8_t Flags2Bit0;
};
static_assert(sizeof(KEL_CGU_INPUT_CONFIG) == 24 && offsetof(KEL_CGU_INPUT_CONFIG, FrequencyAndPhaseDelay) == 8 &&
              offsetof(KEL_CGU_INPUT_CONFIG, Esync) == 16);

struct KEL_CGU_OUTPUT_CONFIG {
    uint8_t FlagBit0;
    uint8_t FlagBit1;
    uint8_t FlagBit2;
    uint8_t Source;      // source byte bits 0-4
    uint8_t SourceHigh;  // source byte bits 5-7
    uint32_t Frequency;
    uint32_t SecondValue;
    uint32_t PhaseDelay;  // to write; read only by the setters
};
static_assert(sizeof(KEL_CGU_OUTPUT_CONFIG) == 20 && offsetof(KEL_CGU_OUTPUT_CONFIG, Frequency) == 8 &&
              offsetof(KEL_CGU_OUTPUT_CONFIG, PhaseDelay) == 16);

struct KEL_CGU_DPLL_STATUS {
    uint8_t ReferenceState[7];  // bits 0-6
    uint8_t DpllState[5];       // bits 0, 1, 2, 5, 7
    uint8_t ReferencePin;       // bits 8-12
    uint32_t DpllStateHigh;     // bits 13-15, or 255 for states from 0xA000 on
    int32_t PhaseOffsetInteger;
    uint32_t PhaseOffsetFraction;
    uint32_t Mode;  // 0, 1, 2, or 255
};
static_assert(sizeof(KEL_CGU_DPLL_STATUS) == 32 && offsetof(KEL_CGU_DPLL_STATUS, DpllStateHigh) == 16 &&
              offsetof(KEL_CGU_DPLL_STATUS, Mode) == 28);

struct KEL_GPS_RF_BLOCK_STATE {
    uint32_t AntennaStatus;
    uint32_t AntennaPower;
    uint16_t Noise;
};
static_assert(sizeof(KEL_GPS_RF_BLOCK_STATE) == 12);

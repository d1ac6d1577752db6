// The serial EEPROM part behind a module-0 function's EECD lines. Its state (the lines as
// last written, the bit and byte counters, the command and address, the write latch and
// the data-out line) lives in the device's register file above the EEPROM, so that every
// process that opens the host sees the same part mid-command.
#include "sim/gemra/gemra_eeprom_lines.h"

#include "sim/gemra/gemra_hardware.h"

namespace sim {

namespace {

constexpr uint32_t PartRegisters = 0x80100000;
constexpr uint32_t Lines = PartRegisters + 0x00;
constexpr uint32_t BitCount = PartRegisters + 0x04;   // clocks since chip select
constexpr uint32_t ShiftIn = PartRegisters + 0x08;    // bits of the current byte (SPI) or field
constexpr uint32_t ByteCount = PartRegisters + 0x0C;  // SPI: whole bytes of the command
constexpr uint32_t Opcode = PartRegisters + 0x10;
constexpr uint32_t Address = PartRegisters + 0x14;
constexpr uint32_t WriteEnabled = PartRegisters + 0x18;
constexpr uint32_t Outgoing = PartRegisters + 0x1C;  // the byte or word being shifted out
constexpr uint32_t DataOut = PartRegisters + 0x20;

constexpr std::string_view SpiCommandCounter = "gemra.eeprom.spi_commands";
constexpr std::string_view MicrowireCommandCounter = "gemra.eeprom.microwire_commands";
constexpr std::string_view LineWriteCounter = "gemra.eeprom.line_writes";

constexpr uint32_t SizeField(uint32_t Field) { return Field << GEMRA_EECD_SIZE_SHIFT; }
constexpr uint32_t EECD_PRESENT = GEMRA_EECD_PRESENT;
constexpr uint32_t EECD_ADDRESS_16 = GEMRA_EECD_ADDRESS_16;

constexpr GemraEepromPart Parts[] = {
    {SimEepromKind::Spi16, 0x800, 16, 32, EECD_PRESENT | EECD_ADDRESS_16 | SizeField(5)},
    {SimEepromKind::Spi8, 0x100, 8, 8, EECD_PRESENT | SizeField(2)},
    {SimEepromKind::Microwire6, 0x40, 6, 0, EECD_PRESENT | SizeField(0)},
    {SimEepromKind::Microwire8, 0x100, 8, 0, EECD_PRESENT | SizeField(2)},
    {SimEepromKind::None, 0, 0, 0, 0},
};

bool IsSpi(const GemraEepromPart& Part) { return Part.Kind == SimEepromKind::Spi16 || Part.Kind == SimEepromKind::Spi8; }

// Byte b of the part: the low byte of word b / 2 first.
uint8_t ReadByte(const SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words, uint32_t Byte)
{
    const uint16_t word = Words.Word(V, (Byte / 2) % Part.Words);
    return static_cast<uint8_t>(Byte % 2 == 0 ? word : word >> 8);
}

void WriteByte(SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words, uint32_t Byte,
               uint8_t Value)
{
    const uint32_t at = (Byte / 2) % Part.Words;
    const uint16_t word = Words.Region.Word(V, at);
    const uint16_t merged = Byte % 2 == 0 ? static_cast<uint16_t>((word & 0xFF00) | Value)
                                          : static_cast<uint16_t>((word & 0x00FF) | Value << 8);
    V.Session.Count(Words.Region.WriteCounter);
    Words.Region.SetWord(V, at, merged);
}

// ---- SPI: whole bytes ----

// One byte of the command received; answers the byte to shift out next.
uint8_t SpiByte(SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words, uint8_t Byte)
{
    const uint32_t index = V.Get(ByteCount);
    V.Set(ByteCount, index + 1);
    const uint32_t addressBytes = Part.AddressBits / 8;
    if (index == 0) {
        V.Session.Count(SpiCommandCounter);
        V.Set(Opcode, Byte);
        V.Set(Address, 0);
        if (Byte == GEMRA_SPI_WRITE_ENABLE || Byte == GEMRA_SPI_WRITE_DISABLE) {
            V.Set(WriteEnabled, Byte == GEMRA_SPI_WRITE_ENABLE ? 1 : 0);
        }
        return Byte == GEMRA_SPI_READ_STATUS ? (V.Get(WriteEnabled) != 0 ? GEMRA_SPI_STATUS_WEL : 0) : 0xFF;
    }
    uint8_t opcode = static_cast<uint8_t>(V.Get(Opcode));
    if (opcode == GEMRA_SPI_READ_STATUS) {
        return V.Get(WriteEnabled) != 0 ? GEMRA_SPI_STATUS_WEL : 0;
    }
    const uint32_t highBit = Part.AddressBits == 8 && (opcode & GEMRA_SPI_A8) != 0 ? 0x100 : 0;
    if (Part.AddressBits == 8) {
        opcode &= static_cast<uint8_t>(~GEMRA_SPI_A8);
    }
    if (opcode != GEMRA_SPI_READ && opcode != GEMRA_SPI_WRITE) {
        return 0xFF;
    }
    uint32_t address = V.Get(Address);
    if (index <= addressBytes) {
        address = (address << 8 | Byte) | (index == addressBytes ? highBit : 0);
        V.Set(Address, address);
        if (index == addressBytes && opcode == GEMRA_SPI_READ) {
            V.Set(Address, address + 1);
            return ReadByte(V, Part, Words, address);
        }
        return 0xFF;
    }
    if (opcode == GEMRA_SPI_READ) {
        V.Set(Address, address + 1);
        return ReadByte(V, Part, Words, address);
    }
    if (V.Get(WriteEnabled) != 0) {
        WriteByte(V, Part, Words, address, Byte);
    }
    // A write stays inside its page.
    const uint32_t page = Part.PageBytes;
    V.Set(Address, (address & ~(page - 1)) | ((address + 1) & (page - 1)));
    return 0xFF;
}

void SpiClock(SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words, uint32_t DataIn)
{
    const uint32_t bit = V.Get(BitCount) % 8;
    V.Set(BitCount, V.Get(BitCount) + 1);
    V.Set(DataOut, (V.Get(Outgoing) >> (7 - bit)) & 1);
    const uint32_t in = (V.Get(ShiftIn) << 1 | DataIn) & 0xFF;
    V.Set(ShiftIn, in);
    if (bit == 7) {
        V.Set(Outgoing, SpiByte(V, Part, Words, static_cast<uint8_t>(in)));
    }
}

void SpiDeselected(SimDeviceVisit& V, const GemraEepromPart& Part)
{
    const uint32_t command = Part.AddressBits / 8 + 1;
    const uint8_t opcode = static_cast<uint8_t>(V.Get(Opcode) & ~(Part.AddressBits == 8 ? GEMRA_SPI_A8 : 0));
    if (opcode == GEMRA_SPI_WRITE && V.Get(ByteCount) > command) {
        V.Set(WriteEnabled, 0);  // a finished write cycle drops the latch
    }
    V.Set(Opcode, 0);
}

// ---- Microwire: a start bit, the opcode, the address, then data ----

void MicrowireClock(SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words, uint32_t DataIn)
{
    const uint32_t count = V.Get(BitCount) + 1;
    V.Set(BitCount, count);
    const uint32_t in = V.Get(ShiftIn) << 1 | DataIn;
    V.Set(ShiftIn, in);
    const uint32_t head = 3 + Part.AddressBits;  // start and opcode bits, then the address
    if (count == 3) {
        V.Session.Count(MicrowireCommandCounter);
        V.Set(Opcode, in & 0x7);
        return;
    }
    const uint32_t opcode = V.Get(Opcode);
    if (count == head) {
        const uint32_t address = in & ((1u << Part.AddressBits) - 1);
        V.Set(Address, address);
        if (opcode == GEMRA_MW_EXTENDED) {
            const uint32_t mode = address >> (Part.AddressBits - 2);
            V.Set(WriteEnabled, mode == 0x3 ? 1 : mode == 0x0 ? 0 : V.Get(WriteEnabled));
        } else if (opcode == GEMRA_MW_READ) {
            V.Set(Outgoing, Words.Word(V, address % Part.Words));
            V.Set(DataOut, 0);  // the dummy zero before the data
        }
        V.Set(ShiftIn, 0);
        return;
    }
    if (count <= head || count > head + 16) {
        return;
    }
    const uint32_t bit = count - head - 1;
    if (opcode == GEMRA_MW_READ) {
        V.Set(DataOut, (V.Get(Outgoing) >> (15 - bit)) & 1);
    } else if (opcode == GEMRA_MW_WRITE && bit == 15 && V.Get(WriteEnabled) != 0) {
        V.Session.Count(Words.Region.WriteCounter);
        Words.Region.SetWord(V, V.Get(Address) % Part.Words, static_cast<uint16_t>(V.Get(ShiftIn)));
    }
}

}  // namespace

const GemraEepromPart& GemraEepromPartOf(SimEepromKind Kind)
{
    for (const GemraEepromPart& part : Parts) {
        if (part.Kind == Kind) {
            return part;
        }
    }
    return Parts[0];
}

void GemraEepromLinesWritten(SimDeviceVisit& V, const GemraEepromPart& Part, const GemraEepromWords& Words,
                             uint32_t Value)
{
    const uint32_t before = V.Get(Lines);
    const uint32_t now = Value & GEMRA_EECD_LINES;
    if (before == now) {
        return;
    }
    V.Session.Count(LineWriteCounter);
    V.Set(Lines, now);
    if (Part.Kind == SimEepromKind::None) {
        return;
    }
    // SPI selects with chip select low, Microwire with it high.
    const bool spi = IsSpi(Part);
    const bool wasSelected = spi ? (before & GEMRA_EECD_CS) == 0 : (before & GEMRA_EECD_CS) != 0;
    const bool selected = spi ? (now & GEMRA_EECD_CS) == 0 : (now & GEMRA_EECD_CS) != 0;
    if (selected != wasSelected) {
        if (spi && !selected) {
            SpiDeselected(V, Part);
        }
        V.Set(BitCount, 0);
        V.Set(ShiftIn, 0);
        V.Set(ByteCount, 0);
        V.Set(Outgoing, 0xFF);
        // Microwire shows ready on data-out once selected again (its writes take no time).
        V.Set(DataOut, spi ? 1 : (selected ? 1 : 0));
        return;
    }
    const bool rising = (before & GEMRA_EECD_SK) == 0 && (now & GEMRA_EECD_SK) != 0;
    if (!selected || !rising) {
        return;
    }
    const uint32_t dataIn = (now & GEMRA_EECD_DI) != 0 ? 1 : 0;
    if (spi) {
        SpiClock(V, Part, Words, dataIn);
    } else {
        MicrowireClock(V, Part, Words, dataIn);
    }
}

uint32_t GemraEepromDataOut(const SimDeviceVisit& V, const GemraEepromPart& Part)
{
    return Part.Kind != SimEepromKind::None && V.Get(DataOut) != 0 ? GEMRA_EECD_DO : 0;
}

}  // namespace sim

// The part-0x32 PHY model and its NVR interface: command registers in MMD 30 over an SPI
// flash. A write of NVR control with bit 15 runs the serial-flash command at once on the
// storage; bit 15 (and the NVR busy bit 8) then read 1 for one or two more reads, as if the
// PHY were still at work.
#include <algorithm>
#include <map>
#include <utility>

#include "sim/phy/phy_external.h"

namespace sim {

namespace {

constexpr uint8_t MMD_PMA = 1;
constexpr uint8_t MMD_NVR = 30;

constexpr uint16_t REG_CONTROL = 0x0000;             // MMD 1 and MMD 30: bit 15 reset
constexpr uint16_t REG_PHY_ID_HIGH = 0x0002;         // MMD 1
constexpr uint16_t REG_PHY_ID_LOW = 0x0003;
constexpr uint16_t REG_FIRMWARE_VERSION = 0x0020;    // MMD 30 from here on
constexpr uint16_t REG_NVR_CONTROL = 0x0100;
constexpr uint16_t REG_OFFSET_HIGH = 0x0102;
constexpr uint16_t REG_OFFSET_LOW = 0x0103;
constexpr uint16_t REG_DATA_HIGH = 0x0104;
constexpr uint16_t REG_DATA_LOW = 0x0105;
constexpr uint16_t REG_NVR_CONFIGURATION_1 = 0xC450;

constexpr uint16_t RESET = 0x8000;
constexpr uint16_t START = 0x8000;
constexpr uint16_t NVR_BUSY = 0x0100;
constexpr uint16_t CHANGES_FLASH = 0x4000;
constexpr uint16_t CHUNK_FOLLOWS = 0x0400;

// Serial-flash opcodes (bits 0-7 of NVR control).
constexpr uint8_t OP_READ_ID = 0x9F;
constexpr uint8_t OP_READ_STATUS = 0x05;
constexpr uint8_t OP_READ_STATUS_PAGED = 0xD7;
constexpr uint8_t OP_WRITE_ENABLE = 0x06;
constexpr uint8_t OP_WRITE_DISABLE = 0x04;
constexpr uint8_t OP_CHIP_ERASE = 0xC7;
constexpr uint8_t OP_READ_OR_WRITE_BYTE = 0x0B;      // bit 14 of the command says which
constexpr uint8_t OP_PROGRAM = 0x02;
constexpr uint8_t OP_PROGRAM_PAGED = 0x82;

constexpr uint8_t STATUS_BUSY = 0x01;
constexpr uint8_t STATUS_WRITE_ENABLED = 0x02;
constexpr uint8_t STATUS_ERASE_ERROR = 0x20;
constexpr uint8_t STATUS_PAGED_READY = 0x80;
constexpr uint8_t STATUS_PAGED_BINARY_PAGE = 0x01;

// Compared with the JEDEC memory type in the high byte and the capacity in the low byte, so type
// 0x24 with capacity 0x00 matches.
constexpr uint16_t PAGED_DEVICE_WORD = 0x2400;
constexpr uint32_t DATA_BYTES_MAX = 4;

// The interface's registers and progress, for a model that keeps them in memory.
class MemoryStore final : public SimMdioStore {
public:
    // Looks the key up rather than indexing the map, which keeps the method const and adds no
    // entry for a key that was never written; such a key reads 0.
    uint16_t Get(uint32_t Key) const override
    {
        const auto found = Values_.find(Key);
        return found != Values_.end() ? found->second : 0;
    }
    void Set(uint32_t Key, uint16_t Value) override { Values_[Key] = Value; }

private:
    std::map<uint32_t, uint16_t> Values_;
};

// Above the largest 16-bit register number, so the progress fields cannot collide with the
// registers, which NvrPhy places at base 0 of the same store.
constexpr uint32_t NvrStateBase = 0x10000;

class NvrPhy final : public SimExternalPhy {
public:
    // Nvr_ is given the member Config_, not the parameter, because the interface keeps a reference
    // and the caller's configuration may be gone by the next access. The flash is held by
    // reference only and must outlive the PHY.
    NvrPhy(SimPhyStorage& Flash, const SimNvrPhyConfig& Config)
        : Config_(Config), Nvr_(Flash, Config_, Store_, 0, NvrStateBase)
    {
        Registers_[{MMD_NVR, REG_FIRMWARE_VERSION}] = Config.FirmwareVersion;
    }

    bool Read(uint8_t Mmd, uint16_t Register, uint16_t& Value) override
    {
        if (Mmd == MMD_PMA && Register == REG_PHY_ID_HIGH) {
            Value = static_cast<uint16_t>(Config_.PhyId >> 16);
            return true;
        }
        if (Mmd == MMD_PMA && Register == REG_PHY_ID_LOW) {
            Value = static_cast<uint16_t>(Config_.PhyId);
            return true;
        }
        // These values live in Store_, not in Registers_, so this branch has to come before the
        // plain register lookup.
        if (Mmd == MMD_NVR && SimNvrInterface::Owns(Register)) {
            Value = Nvr_.Read(Register);
            return true;
        }
        // Indexing creates a zero entry for a register never written, so unknown registers read 0
        // instead of failing the access.
        uint16_t& stored = Registers_[{Mmd, Register}];
        Value = stored;
        // Value was copied first, so a reset stays visible for exactly one read: after 0x8000 is
        // written to MMD 1 register 0, the first read gives 0x8000 and the next 0x0000.
        if (Mmd == MMD_PMA && Register == REG_CONTROL && !Config_.ResetStuck) {
            stored &= ~RESET;  // the reset is over once it has been seen
        }
        return true;
    }

    bool Write(uint8_t Mmd, uint16_t Register, uint16_t Value) override
    {
        if (Mmd == MMD_PMA && (Register == REG_PHY_ID_HIGH || Register == REG_PHY_ID_LOW)) {
            return true;  // read-only
        }
        if (Mmd == MMD_NVR && Register == REG_FIRMWARE_VERSION) {
            return true;
        }
        if (Mmd == MMD_NVR && SimNvrInterface::Owns(Register)) {
            Nvr_.Write(Register, Value);
            return true;
        }
        Registers_[{Mmd, Register}] = Value;
        if (Mmd == MMD_NVR && Register == REG_CONTROL && (Value & RESET) != 0) {
            Registers_[{MMD_PMA, REG_CONTROL}] |= RESET;  // the soft reset reaches the PMA too
        }
        return true;
    }

private:
    SimNvrPhyConfig Config_;
    MemoryStore Store_;
    // Holds references to Config_ and Store_ of this same object, so a copied NvrPhy would still
    // work on the source's members.
    SimNvrInterface Nvr_;
    std::map<std::pair<uint8_t, uint16_t>, uint16_t> Registers_;
};

}  // namespace

std::unique_ptr<SimExternalPhy> MakeSimNvrPhy(SimPhyStorage& Flash, const SimNvrPhyConfig& Config)
{
    return std::make_unique<NvrPhy>(Flash, Config);
}

bool SimNvrInterface::Owns(uint16_t Register)
{
    return Register == REG_NVR_CONTROL || Register == REG_OFFSET_HIGH || Register == REG_OFFSET_LOW ||
           Register == REG_DATA_HIGH || Register == REG_DATA_LOW || Register == REG_NVR_CONFIGURATION_1;
}

uint16_t SimNvrInterface::Read(uint16_t Register)
{
    uint16_t value = Reg(Register);
    if (Register == REG_NVR_CONTROL) {
        const uint16_t busyReads = Get(Field::BusyReads);
        // A stuck command reads busy from the first start onwards, since nothing resets Running;
        // before any command the register still reads idle.
        if (Config_.CommandsStuck ? Get(Field::Running) != 0 : busyReads > 0) {
            value |= START | NVR_BUSY;
            if (!Config_.CommandsStuck) {
                Put(Field::BusyReads, busyReads - 1u);
            }
        }
    }
    return value;
}

void SimNvrInterface::Write(uint16_t Register, uint16_t Value)
{
    if (Register == REG_NVR_CONTROL) {
        // The start and busy bits are never stored. Read adds them while a command counts as
        // running, so the register falls back to idle by itself when the count reaches 0.
        SetReg(Register, Value & ~(START | NVR_BUSY));
        if ((Value & START) != 0) {
            Start(Value);
        }
        return;
    }
    SetReg(Register, Value);
    if (Register == REG_OFFSET_HIGH || Register == REG_OFFSET_LOW) {
        // The running address is kept apart from the offset registers, which do not follow its
        // advance. Writing either half reloads both: after a 4-byte read at 0x0001FFFE the address
        // is 0x00020002, and writing 0x0010 to the low half then gives 0x00010010.
        SetAddress(uint32_t{Reg(REG_OFFSET_HIGH)} << 16 | Reg(REG_OFFSET_LOW));
    }
}

void SimNvrInterface::SetAddress(uint32_t Address)
{
    Put(Field::AddressLow, Address & 0xFFFF);
    Put(Field::AddressHigh, Address >> 16);
}

bool SimNvrInterface::Paged() const { return (Config_.MemoryType << 8 | Config_.Capacity) == PAGED_DEVICE_WORD; }

uint32_t SimNvrInterface::DataBytes() const
{
    // Bits 8-10 hold the count, capped at the four bytes the data registers can carry: 0x0400 and
    // 0x0700 both give 4. Until the configuration register is written the count is 0 and
    // multi-byte commands move nothing.
    return std::min<uint32_t>((Reg(REG_NVR_CONFIGURATION_1) >> 8) & 0x7, DATA_BYTES_MAX);
}

// Bytes are numbered from the low end: with 0x2211 in the low data register and 0x4433 in the high
// one, indexes 0 to 3 give 0x11, 0x22, 0x33, 0x44. SetData uses the same order.
uint8_t SimNvrInterface::DataByte(uint32_t Index) const
{
    const uint16_t word = Index < 2 ? Reg(REG_DATA_LOW) : Reg(REG_DATA_HIGH);
    return static_cast<uint8_t>(word >> (8 * (Index % 2)));
}

void SimNvrInterface::SetData(const uint8_t (&Bytes)[DATA_BYTES_MAX])
{
    SetReg(REG_DATA_LOW, static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8));
    SetReg(REG_DATA_HIGH, static_cast<uint16_t>(Bytes[2] | Bytes[3] << 8));
}

// NOR programming: bits only go from 1 to 0.
void SimNvrInterface::Program(uint8_t Value)
{
    const uint32_t address = Address();
    // Guards the modulo against empty storage; the address still advances.
    if (Flash_.Size() != 0) {
        const uint32_t at = address % Flash_.Size();
        Flash_.Write(at, Flash_.Read(at) & Value);
    }
    SetAddress(address + 1);
}

// Reading the status is what moves an erase along: with EraseBusyReads at 2, two reads show it
// busy and the third shows it finished. The paged device sets a bit when ready, the other one when
// busy, so an idle paged part with binary pages answers 0x81 and a busy one 0x01.
uint8_t SimNvrInterface::StatusByte()
{
    const uint16_t eraseBusy = Get(Field::EraseBusy);
    const bool busy = eraseBusy > 0 || Config_.FlashBusyStuck;
    if (eraseBusy > 0) {
        Put(Field::EraseBusy, eraseBusy - 1u);
    }
    const uint8_t error = Get(Field::EraseError) != 0 ? STATUS_ERASE_ERROR : 0;
    if (Paged()) {
        return static_cast<uint8_t>((busy ? 0 : STATUS_PAGED_READY) |
                                    (Config_.BinaryPageSize ? STATUS_PAGED_BINARY_PAGE : 0) | error);
    }
    return static_cast<uint8_t>((busy ? STATUS_BUSY : 0) | (Get(Field::WriteEnabled) != 0 ? STATUS_WRITE_ENABLED : 0) |
                                error);
}

void SimNvrInterface::Start(uint16_t Command)
{
    const uint16_t commands = static_cast<uint16_t>(Get(Field::Commands) + 1u);
    Put(Field::Commands, commands);
    if (Config_.CommandsStuck) {
        Put(Field::Running, 1);
        return;
    }
    // Alternates between two busy reads for odd-numbered commands and one for even-numbered ones,
    // so callers have to poll rather than count on a fixed delay.
    Put(Field::BusyReads, 1u + commands % 2u);
    Run(Command);
}

void SimNvrInterface::Run(uint16_t Command)
{
    const auto opcode = static_cast<uint8_t>(Command);
    const bool changes = (Command & CHANGES_FLASH) != 0;
    // The paged device takes changes without a preceding write enable.
    const bool mayWrite = Paged() || Get(Field::WriteEnabled) != 0;
    uint8_t data[DATA_BYTES_MAX] = {};
    switch (opcode) {
    case OP_READ_ID:
        data[0] = Config_.Manufacturer;
        data[1] = Config_.MemoryType;
        data[2] = Config_.Capacity;
        SetData(data);
        break;
    case OP_READ_STATUS:
    case OP_READ_STATUS_PAGED:
        data[0] = StatusByte();
        SetData(data);
        break;
    case OP_WRITE_ENABLE:
        Put(Field::WriteEnabled, 1);
        break;
    case OP_WRITE_DISABLE:
        Put(Field::WriteEnabled, 0);
        break;
    case OP_CHIP_ERASE:
        if (mayWrite) {
            Put(Field::EraseError, Config_.EraseFails ? 1 : 0);
            for (uint32_t at = 0; !Config_.EraseFails && at < Flash_.Size(); ++at) {
                Flash_.Write(at, 0xFF);
            }
            Put(Field::EraseBusy, Config_.EraseBusyReads);
        }
        // Write enable is spent even when the erase was refused or failed, so each attempt needs a
        // new one.
        Put(Field::WriteEnabled, 0);
        break;
    case OP_READ_OR_WRITE_BYTE:
        if (changes) {
            if (mayWrite) {
                // A byte write takes the lowest data byte only, whatever count the configuration
                // register holds.
                Program(DataByte(0));
            }
            Put(Field::WriteEnabled, 0);
        } else {
            const uint32_t count = DataBytes();
            const uint32_t address = Address();
            for (uint32_t i = 0; i < count && Flash_.Size() != 0; ++i) {
                // Reads wrap at the end of the storage: with 0x80000 bytes, four bytes from
                // 0x7FFFE come from 0x7FFFE, 0x7FFFF, 0 and 1. Bytes beyond the count stay 0 in
                // the data registers.
                data[i] = Flash_.Read((address + i) % Flash_.Size());
            }
            // Lets the next read continue where this one stopped without the offset being written
            // again.
            SetAddress(address + count);
            SetData(data);
        }
        break;
    case OP_PROGRAM:
    case OP_PROGRAM_PAGED:
        if (changes && mayWrite) {
            const uint32_t count = DataBytes();
            for (uint32_t i = 0; i < count; ++i) {
                // Program advances the address itself, so consecutive chunks land one after
                // another.
                Program(DataByte(i));
            }
        }
        if ((Command & CHUNK_FOLLOWS) == 0) {
            Put(Field::WriteEnabled, 0);  // the program sequence ends with its last chunk
        }
        break;
    default:
        break;  // other commands (the page-size change among them) leave the storage alone
    }
}

}  // namespace sim

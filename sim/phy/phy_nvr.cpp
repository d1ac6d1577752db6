// The part-0x32 PHY model: NVR command registers in MMD 30 over an SPI flash. A write of NVR
// control with bit 15 runs the serial-flash command at once on the storage; bit 15 (and the
// NVR busy bit 8) then read 1 for one or two more reads, as if the PHY were still at work.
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

constexpr uint16_t PAGED_DEVICE_WORD = 0x2400;
constexpr uint32_t DATA_BYTES_MAX = 4;

class NvrPhy final : public SimExternalPhy {
public:
    NvrPhy(SimPhyStorage& Flash, const SimNvrPhyConfig& Config) : Flash_(Flash), Config_(Config)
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
        uint16_t& stored = Registers_[{Mmd, Register}];
        Value = stored;
        if (Mmd == MMD_PMA && Register == REG_CONTROL && !Config_.ResetStuck) {
            stored &= ~RESET;  // the reset is over once it has been seen
        }
        if (Mmd == MMD_NVR && Register == REG_NVR_CONTROL) {
            if (Config_.CommandsStuck ? Running_ : BusyReads_ > 0) {
                Value |= START | NVR_BUSY;
                if (!Config_.CommandsStuck) {
                    BusyReads_--;
                }
            }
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
        if (Mmd == MMD_NVR && Register == REG_NVR_CONTROL) {
            Registers_[{Mmd, Register}] = Value & ~(START | NVR_BUSY);
            if ((Value & START) != 0) {
                Start(Value);
            }
            return true;
        }
        Registers_[{Mmd, Register}] = Value;
        if (Mmd == MMD_NVR && (Register == REG_OFFSET_HIGH || Register == REG_OFFSET_LOW)) {
            Address_ = static_cast<uint32_t>(Reg(REG_OFFSET_HIGH)) << 16 | Reg(REG_OFFSET_LOW);
        }
        if (Mmd == MMD_NVR && Register == REG_CONTROL && (Value & RESET) != 0) {
            Registers_[{MMD_PMA, REG_CONTROL}] |= RESET;  // the soft reset reaches the PMA too
        }
        return true;
    }

private:
    uint16_t& Reg(uint16_t Register) { return Registers_[{MMD_NVR, Register}]; }
    bool Paged() const { return (Config_.MemoryType << 8 | Config_.Capacity) == PAGED_DEVICE_WORD; }
    uint32_t DataBytes() { return std::min<uint32_t>((Reg(REG_NVR_CONFIGURATION_1) >> 8) & 0x7, DATA_BYTES_MAX); }

    uint8_t DataByte(uint32_t Index)
    {
        const uint16_t word = Index < 2 ? Reg(REG_DATA_LOW) : Reg(REG_DATA_HIGH);
        return static_cast<uint8_t>(word >> (8 * (Index % 2)));
    }
    void SetData(const uint8_t (&Bytes)[DATA_BYTES_MAX])
    {
        Reg(REG_DATA_LOW) = static_cast<uint16_t>(Bytes[0] | Bytes[1] << 8);
        Reg(REG_DATA_HIGH) = static_cast<uint16_t>(Bytes[2] | Bytes[3] << 8);
    }
    uint32_t Fold(uint32_t Address) const { return Address % Flash_.Size(); }

    // NOR programming: bits only go from 1 to 0.
    void Program(uint8_t Value)
    {
        if (Flash_.Size() != 0) {
            const uint32_t at = Fold(Address_);
            Flash_.Write(at, Flash_.Read(at) & Value);
        }
        Address_++;
    }

    uint8_t StatusByte()
    {
        const bool busy = EraseBusy_ > 0;
        if (busy) {
            EraseBusy_--;
        }
        const uint8_t error = EraseError_ ? STATUS_ERASE_ERROR : 0;
        if (Paged()) {
            return static_cast<uint8_t>((busy ? 0 : STATUS_PAGED_READY) |
                                        (Config_.BinaryPageSize ? STATUS_PAGED_BINARY_PAGE : 0) | error);
        }
        return static_cast<uint8_t>((busy ? STATUS_BUSY : 0) | (WriteEnabled_ ? STATUS_WRITE_ENABLED : 0) | error);
    }

    void Start(uint16_t Command)
    {
        Commands_++;
        if (Config_.CommandsStuck) {
            Running_ = true;
            return;
        }
        BusyReads_ = 1 + Commands_ % 2;
        Run(Command);
    }

    void Run(uint16_t Command)
    {
        const auto opcode = static_cast<uint8_t>(Command);
        const bool changes = (Command & CHANGES_FLASH) != 0;
        const bool mayWrite = Paged() || WriteEnabled_;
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
            WriteEnabled_ = true;
            break;
        case OP_WRITE_DISABLE:
            WriteEnabled_ = false;
            break;
        case OP_CHIP_ERASE:
            if (mayWrite) {
                EraseError_ = Config_.EraseFails;
                for (uint32_t at = 0; !Config_.EraseFails && at < Flash_.Size(); ++at) {
                    Flash_.Write(at, 0xFF);
                }
                EraseBusy_ = Config_.EraseBusyReads;
            }
            WriteEnabled_ = false;
            break;
        case OP_READ_OR_WRITE_BYTE:
            if (changes) {
                if (mayWrite) {
                    Program(DataByte(0));
                }
                WriteEnabled_ = false;
            } else {
                const uint32_t count = DataBytes();
                for (uint32_t i = 0; i < count && Flash_.Size() != 0; ++i) {
                    data[i] = Flash_.Read(Fold(Address_ + i));
                }
                Address_ += count;
                SetData(data);
            }
            break;
        case OP_PROGRAM:
        case OP_PROGRAM_PAGED:
            if (changes && mayWrite) {
                const uint32_t count = DataBytes();
                for (uint32_t i = 0; i < count; ++i) {
                    Program(DataByte(i));
                }
            }
            if ((Command & CHUNK_FOLLOWS) == 0) {
                WriteEnabled_ = false;  // the program sequence ends with its last chunk
            }
            break;
        default:
            break;  // other commands (the page-size change among them) leave the storage alone
        }
    }

    SimPhyStorage& Flash_;
    SimNvrPhyConfig Config_;
    std::map<std::pair<uint8_t, uint16_t>, uint16_t> Registers_;
    uint32_t Address_ = 0;
    uint32_t Commands_ = 0;
    uint32_t BusyReads_ = 0;
    uint32_t EraseBusy_ = 0;
    bool Running_ = false;
    bool WriteEnabled_ = false;
    bool EraseError_ = false;
};

}  // namespace

std::unique_ptr<SimExternalPhy> MakeSimNvrPhy(SimPhyStorage& Flash, const SimNvrPhyConfig& Config)
{
    return std::make_unique<NvrPhy>(Flash, Config);
}

}  // namespace sim

// The part-0x31 PHY model: the I2C/MDIO bridge to its EEPROM in MMD 30, and in MMD 31 the
// EEPROM status, the firmware register and the SBus registers that reach a SerDes
// receiver and the SBus controller, with the microcode uploads and their checks, the Qzon
// program RAM, and the
// self-clearing reset of the line-side counter blocks. Registers it gives no meaning keep
// what is written.
#include <array>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/phy/phy_external.h"

namespace sim {

namespace {

constexpr uint8_t MMD_PMA = 1;
constexpr uint8_t MMD_BRIDGE = 30;
constexpr uint8_t MMD_VENDOR = 31;

constexpr uint16_t PHY_ID_HIGH = 2;
constexpr uint16_t PHY_ID_LOW = 3;

constexpr uint16_t BRIDGE_COMMAND = 0xF848;
constexpr uint16_t BRIDGE_ADDRESS = 0xF849;
constexpr uint16_t BRIDGE_STATUS = 0xF84A;
constexpr uint16_t BRIDGE_DATA = 0xF84B;
constexpr uint16_t COMMAND_READ = 1u << 8;
constexpr uint16_t COMMAND_ADDRESS_HIGH = 1u << 11;
constexpr uint16_t CODE_BUSY = 2u << 8;
constexpr uint16_t CODE_NO_DEVICE = 3u << 8;  // the bridge found nothing to talk to

constexpr uint16_t FIRMWARE_REGISTER = 0;
constexpr uint16_t EEPROM_STATUS = 0xF428;
constexpr uint16_t EEPROM_LOADED = 1u << 1;  // the PHY read its EEPROM at power-up
constexpr uint16_t SBUS_COMMAND = 0xF441;
constexpr uint16_t SBUS_ADDRESS = 0xF442;
constexpr uint16_t SBUS_EXECUTE = 0xF443;
constexpr uint16_t SBUS_WRITE_LOW = 0xF444;
constexpr uint16_t SBUS_WRITE_HIGH = 0xF445;
constexpr uint16_t SBUS_READ_LOW = 0xF448;
constexpr uint16_t SBUS_READ_HIGH = 0xF449;
constexpr uint16_t SBUS_WRITE = 0x21;
constexpr uint16_t SBUS_READ = 0x22;
constexpr uint16_t EXECUTE_START = 1;
constexpr uint16_t EXECUTE_BUSY = 1;

// SBus receivers: one SerDes receiver per lane (1-8), the broadcast address that reaches
// them all, and the SBus controller.
constexpr uint8_t SERDES_FIRST = 1;
constexpr uint8_t SERDES_LAST = 8;
constexpr uint8_t SERDES_BROADCAST = 0xFF;
constexpr uint8_t SERDES_IMEM_CONTROL = 0;  // 0x40000000 opens the burst microcode upload
constexpr uint32_t SERDES_IMEM_OPEN = 0x40000000;
constexpr uint8_t SERDES_IMEM_DATA = 0x0A;
constexpr uint8_t SERDES_COMMAND = 3;  // interrupt number << 16 | its parameter
constexpr uint8_t SERDES_RESULT = 4;   // result in the low half, bit 16 busy
constexpr uint32_t SERDES_BUSY = 1u << 16;
constexpr uint32_t SERDES_FIRMWARE_CODE = 0;
constexpr uint32_t SERDES_UPLOAD_CHECK_CODE = 0x3C;  // answers 0 in the low byte for a good CRC
constexpr uint32_t SERDES_LOG_CODE = 0x3D;           // a KR training-log word by its address
constexpr uint32_t SERDES_BUILD_CODE = 0x3F;
constexpr uint16_t SERDES_CRC_BAD = 0xFF;
constexpr uint8_t CONTROLLER = 0xFD;
constexpr uint8_t CONTROLLER_IMEM_CONTROL = 1;  // bit 9 opens the microcode upload
constexpr uint32_t CONTROLLER_IMEM_OPEN = 1u << 9;
constexpr uint8_t CONTROLLER_IMEM_DATA = 0x0C;
constexpr uint8_t CONTROLLER_COMMAND = 2;  // code | data << 16
constexpr uint8_t CONTROLLER_RUN = 7;      // 1 runs the command
constexpr uint8_t CONTROLLER_RESULT = 8;   // result in the high half, bit 15 busy
constexpr uint32_t CONTROLLER_BUSY = 1u << 15;
constexpr uint32_t CONTROLLER_FIRMWARE_CODE = 0;
constexpr uint32_t CONTROLLER_BUILD_CODE = 1;
constexpr uint32_t CONTROLLER_UPLOAD_CHECK_CODE = 2;  // answers 1 for a good CRC

// The Qzon processor's program RAM behind an address register, a write and a read data
// register and a handshake (2 writes the word, 1 fetches one; reads 0 once done), each
// direction optionally moving the address on.
constexpr uint16_t QZON_ADDRESS = 0xF840;
constexpr uint16_t QZON_WRITE = 0xF841;
constexpr uint16_t QZON_READ = 0xF842;
constexpr uint16_t QZON_HANDSHAKE = 0xF843;
constexpr uint16_t QZON_CONTROL = 0xF844;
constexpr uint16_t HANDSHAKE_READ = 1;
constexpr uint16_t HANDSHAKE_WRITE = 2;
constexpr uint16_t CONTROL_READ_INCREMENT = 1u << 0;
constexpr uint16_t CONTROL_WRITE_INCREMENT = 1u << 1;
constexpr uint32_t QZON_WORDS = 0x8000;

// The temperature sensor.
constexpr uint16_t SENSOR_TRIGGER = 0xF705;
constexpr uint16_t SENSOR_READING = 0xF707;
constexpr uint16_t TRIGGER = 1u << 5;
constexpr uint16_t ALARM = 1u << 6;
constexpr int32_t TEMPERATURE_BIAS = 75;
constexpr int32_t DEFAULT_THRESHOLD = 105;

// Counter blocks of the line side (MMD 3): writing bit 6 resets the block's counters at
// base + 17 to base + 25; the bit clears itself.
constexpr uint8_t MMD_PCS = 3;
constexpr uint16_t COUNTER_BLOCKS[] = {0x8100, 0x9010, 0xA010, 0xA210, 0xA410, 0xA610,
                                       0xB010, 0xB210, 0xB410, 0xB610};
constexpr uint16_t COUNTER_RESET = 1u << 6;
constexpr uint16_t COUNTERS_FIRST = 17;
constexpr uint16_t COUNTERS_LAST = 25;

// A receiver's answer to its last interrupt, busy for a few reads first.
struct Answer {
    uint32_t Value = 0;
    uint32_t BusyReads = 0;
};

class SbusPhy final : public SimExternalPhy {
public:
    SbusPhy(SimPhyStorage& Eeprom, const SimSbusPhyConfig& Config) : Eeprom_(Eeprom), Config_(Config) {}

    bool Read(uint8_t Mmd, uint16_t Register, uint16_t& Value) override
    {
        if (Mmd == MMD_VENDOR && Register == SENSOR_TRIGGER) {
            Value = static_cast<uint16_t>((Stored(Mmd, Register) & ~ALARM) | (Alarm_ ? ALARM : 0));
            Alarm_ = false;
        } else if (Mmd == MMD_VENDOR && Register == SENSOR_READING) {
            Value = Reading();
        } else if (Mmd == MMD_PMA && (Register == PHY_ID_HIGH || Register == PHY_ID_LOW)) {
            Value = static_cast<uint16_t>(Register == PHY_ID_HIGH ? Config_.PhyId >> 16 : Config_.PhyId);
        } else if (Mmd == MMD_BRIDGE && Register == BRIDGE_STATUS) {
            Value = BridgeBusyReads_ > 0 ? CODE_BUSY : BridgeStatus_;
            if (BridgeBusyReads_ > 0) {
                --BridgeBusyReads_;
            }
        } else if (Mmd == MMD_VENDOR && Register == FIRMWARE_REGISTER) {
            Value = Config_.FirmwareRegister;
        } else if (Mmd == MMD_VENDOR && Register == EEPROM_STATUS) {
            Value = Config_.EepromMissing ? 0 : EEPROM_LOADED;
        } else if (Mmd == MMD_VENDOR && Register == QZON_HANDSHAKE) {
            Value = 0;
        } else if (Mmd == MMD_VENDOR && Register == QZON_ADDRESS) {
            Value = QzonAddress_;
        } else if (Mmd == MMD_VENDOR && Register == SBUS_EXECUTE) {
            Value = ExecuteBusyReads_ > 0 ? EXECUTE_BUSY : 0;
            if (ExecuteBusyReads_ > 0) {
                --ExecuteBusyReads_;
            }
        } else {
            Value = Stored(Mmd, Register);
        }
        return true;
    }

    bool Write(uint8_t Mmd, uint16_t Register, uint16_t Value) override
    {
        if (Mmd == MMD_VENDOR && Register == SENSOR_TRIGGER) {
            const bool measure = (Value & TRIGGER) != 0 && (Stored(Mmd, Register) & TRIGGER) == 0;
            Registers_[Key(Mmd, Register)] = static_cast<uint16_t>(Value & ~ALARM);
            if (measure && !Config_.AlarmBroken && (Reading() & 0xFF) > Reading() >> 8) {
                Alarm_ = true;
            }
            return true;
        }
        if (Mmd == MMD_VENDOR && Register == SENSOR_READING) {
            ReadingWritten_ = true;
            Registers_[Key(Mmd, Register)] = Value;
            return true;
        }
        Registers_[Key(Mmd, Register)] = Value;
        if (Mmd == MMD_PCS && (Value & COUNTER_RESET) != 0 && IsCounterBlock(Register)) {
            ResetCounters(Register, Value);
        } else if (Mmd == MMD_VENDOR && Register == QZON_ADDRESS) {
            QzonAddress_ = static_cast<uint16_t>(Value % QZON_WORDS);
        } else if (Mmd == MMD_VENDOR && Register == QZON_HANDSHAKE) {
            RunQzonHandshake(Value);
        } else if (Mmd == MMD_BRIDGE && Register == BRIDGE_COMMAND) {
            RunBridgeCommand(Value);
        } else if (Mmd == MMD_VENDOR && Register == SBUS_EXECUTE && (Value & EXECUTE_START) != 0) {
            RunSbusCommand();
        }
        return true;
    }

private:
    static uint32_t Key(uint8_t Mmd, uint16_t Register) { return static_cast<uint32_t>(Mmd) << 16 | Register; }
    static uint8_t Biased(int32_t Degrees) { return static_cast<uint8_t>(Degrees + TEMPERATURE_BIAS); }
    // The threshold (high byte) and the die's reading (low byte) until software writes them.
    uint16_t Reading() const
    {
        return ReadingWritten_ ? Stored(MMD_VENDOR, SENSOR_READING)
                               : static_cast<uint16_t>(Biased(DEFAULT_THRESHOLD) << 8 | Biased(Config_.Temperature));
    }
    uint16_t Stored(uint8_t Mmd, uint16_t Register) const
    {
        const auto found = Registers_.find(Key(Mmd, Register));
        return found == Registers_.end() ? 0 : found->second;
    }

    void RunQzonHandshake(uint16_t Direction)
    {
        const uint16_t control = Stored(MMD_VENDOR, QZON_CONTROL);
        bool step = false;
        if (Direction == HANDSHAKE_WRITE) {
            QzonRam_[QzonAddress_] = Stored(MMD_VENDOR, QZON_WRITE);
            step = (control & CONTROL_WRITE_INCREMENT) != 0;
        } else if (Direction == HANDSHAKE_READ) {
            Registers_[Key(MMD_VENDOR, QZON_READ)] = QzonRam_[QzonAddress_];
            step = (control & CONTROL_READ_INCREMENT) != 0;
        }
        if (step) {
            QzonAddress_ = static_cast<uint16_t>((QzonAddress_ + 1) % QZON_WORDS);
        }
    }

    static bool IsCounterBlock(uint16_t Register)
    {
        for (uint16_t block : COUNTER_BLOCKS) {
            if (block == Register) {
                return true;
            }
        }
        return false;
    }

    void ResetCounters(uint16_t Block, uint16_t Value)
    {
        Registers_[Key(MMD_PCS, Block)] = static_cast<uint16_t>(Value & ~COUNTER_RESET);
        for (uint16_t counter = COUNTERS_FIRST; counter <= COUNTERS_LAST; counter++) {
            Registers_[Key(MMD_PCS, static_cast<uint16_t>(Block + counter))] = 0;
        }
    }

    void RunBridgeCommand(uint16_t Command)
    {
        BridgeBusyReads_ = Config_.EepromBusyReads;
        if (Config_.EepromMissing || Eeprom_.Size() == 0) {
            BridgeStatus_ = CODE_NO_DEVICE;
            return;
        }
        uint32_t address = Stored(MMD_BRIDGE, BRIDGE_ADDRESS);
        if ((Command & COMMAND_ADDRESS_HIGH) != 0) {
            address |= 1u << 16;
        }
        address %= Eeprom_.Size();  // a smaller part sees only its own address lines
        uint8_t byte = 0;
        if ((Command & COMMAND_READ) != 0) {
            byte = Eeprom_.Read(address);
        } else {
            byte = static_cast<uint8_t>(Stored(MMD_BRIDGE, BRIDGE_DATA));
            Eeprom_.Write(address, byte);
        }
        BridgeStatus_ = byte;  // code 0: done
    }

    void RunSbusCommand()
    {
        ExecuteBusyReads_ = 1;
        const uint16_t address = Stored(MMD_VENDOR, SBUS_ADDRESS);
        const auto receiver = static_cast<uint8_t>(address >> 8);
        const auto reg = static_cast<uint8_t>(address);
        const uint16_t command = Stored(MMD_VENDOR, SBUS_COMMAND);
        if (command == SBUS_WRITE) {
            const uint32_t data =
                static_cast<uint32_t>(Stored(MMD_VENDOR, SBUS_WRITE_HIGH)) << 16 | Stored(MMD_VENDOR, SBUS_WRITE_LOW);
            SbusWrite(receiver, reg, data);
        } else if (command == SBUS_READ) {
            const uint32_t data = SbusRead(receiver, reg);
            Registers_[Key(MMD_VENDOR, SBUS_READ_HIGH)] = static_cast<uint16_t>(data >> 16);
            Registers_[Key(MMD_VENDOR, SBUS_READ_LOW)] = static_cast<uint16_t>(data);
        }
    }

    static bool IsSerdes(uint8_t Receiver) { return Receiver >= SERDES_FIRST && Receiver <= SERDES_LAST; }

    // A check answers good once microcode arrived after the upload was opened.
    bool UploadGood(uint32_t Words) const { return Words > 0 && !Config_.UploadCrcBad; }

    void SbusWrite(uint8_t Receiver, uint8_t Register, uint32_t Data)
    {
        SbusRegisters_[{Receiver, Register}] = Data;
        if (Receiver == SERDES_BROADCAST && Register == SERDES_IMEM_CONTROL && Data == SERDES_IMEM_OPEN) {
            SerdesMicrocodeWords_ = 0;
        } else if (Receiver == SERDES_BROADCAST && Register == SERDES_IMEM_DATA) {
            ++SerdesMicrocodeWords_;
        } else if (IsSerdes(Receiver) && Register == SERDES_COMMAND) {
            Serdes_[Receiver] = {SerdesAnswer(Receiver, Data), Config_.SbusBusyPolls};
        } else if (Receiver == CONTROLLER && Register == CONTROLLER_IMEM_CONTROL && (Data & CONTROLLER_IMEM_OPEN) != 0) {
            ControllerMicrocodeWords_ = 0;
        } else if (Receiver == CONTROLLER && Register == CONTROLLER_IMEM_DATA) {
            ++ControllerMicrocodeWords_;
        } else if (Receiver == CONTROLLER && Register == CONTROLLER_RUN && Data == 1) {
            const uint32_t code = SbusRegisters_[{CONTROLLER, CONTROLLER_COMMAND}] & 0xFFFF;
            uint16_t result = 0;
            if (code == CONTROLLER_FIRMWARE_CODE) {
                result = Config_.SbusFirmware;
            } else if (code == CONTROLLER_BUILD_CODE) {
                result = Config_.SbusBuild;
            } else if (code == CONTROLLER_UPLOAD_CHECK_CODE) {
                result = UploadGood(ControllerMicrocodeWords_) ? 1 : 0;
            }
            Controller_ = {static_cast<uint32_t>(result) << 16, Config_.SbusBusyPolls};
        }
    }

    // The interrupt number rides in the upper half with its parameter below; a word whose
    // upper half is empty is the short form, the number alone.
    uint16_t SerdesAnswer(uint8_t Receiver, uint32_t Command) const
    {
        const bool shortForm = (Command >> 16) == 0;
        const uint32_t number = shortForm ? Command : Command >> 16;
        const uint32_t parameter = shortForm ? 0 : Command & 0xFFFF;
        switch (number) {
        case SERDES_FIRMWARE_CODE: return Config_.SerdesFirmware;
        case SERDES_BUILD_CODE: return Config_.SerdesBuild;
        case SERDES_UPLOAD_CHECK_CODE: return UploadGood(SerdesMicrocodeWords_) ? 0 : SERDES_CRC_BAD;
        // A training-log word names its lane's receiver and the low byte of its address.
        case SERDES_LOG_CODE: return static_cast<uint16_t>(Receiver << 8 | (parameter & 0xFF));
        default: return 0;
        }
    }

    uint32_t SbusRead(uint8_t Receiver, uint8_t Register)
    {
        if (IsSerdes(Receiver) && Register == SERDES_RESULT) {
            return Poll(Serdes_[Receiver], SERDES_BUSY);
        }
        if (Receiver == CONTROLLER && Register == CONTROLLER_RESULT) {
            return Poll(Controller_, CONTROLLER_BUSY);
        }
        return SbusRegisters_[{Receiver, Register}];
    }

    uint32_t Poll(Answer& Receiver, uint32_t BusyBit) const
    {
        if (Config_.SbusStuck) {
            return BusyBit;
        }
        if (Receiver.BusyReads > 0) {
            --Receiver.BusyReads;
            return BusyBit;
        }
        return Receiver.Value;
    }

    SimPhyStorage& Eeprom_;
    SimSbusPhyConfig Config_;
    std::unordered_map<uint32_t, uint16_t> Registers_;  // by Key()
    uint16_t BridgeStatus_ = 0;
    uint32_t BridgeBusyReads_ = 0;
    uint32_t ExecuteBusyReads_ = 0;
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> SbusRegisters_;
    std::array<Answer, SERDES_LAST + 1> Serdes_{};  // by receiver
    Answer Controller_;
    std::vector<uint16_t> QzonRam_ = std::vector<uint16_t>(QZON_WORDS, 0);
    uint16_t QzonAddress_ = 0;
    bool Alarm_ = false;         // a measurement above the threshold, until read
    bool ReadingWritten_ = false;  // else the sensor's own threshold and reading stand
    uint32_t SerdesMicrocodeWords_ = 0;      // since the upload was last opened
    uint32_t ControllerMicrocodeWords_ = 0;
};

}  // namespace

std::unique_ptr<SimExternalPhy> MakeSimSbusPhy(SimPhyStorage& Eeprom, const SimSbusPhyConfig& Config)
{
    return std::make_unique<SbusPhy>(Eeprom, Config);
}

}  // namespace sim

// The part-0x31 PHY model: the I2C/MDIO bridge to its EEPROM in MMD 30, and in MMD 31 the
// EEPROM status, the firmware register and the SBus registers that reach a SerDes
// receiver and the SBus controller. Registers it gives no meaning keep what is written.
#include <map>
#include <unordered_map>
#include <utility>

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

// SBus receivers.
constexpr uint8_t SERDES = 1;
constexpr uint8_t SERDES_COMMAND = 3;  // data | code
constexpr uint8_t SERDES_RESULT = 4;   // result in the low half, bit 16 busy
constexpr uint32_t SERDES_BUSY = 1u << 16;
constexpr uint32_t SERDES_FIRMWARE_CODE = 0;
constexpr uint32_t SERDES_BUILD_CODE = 0x3F;
constexpr uint8_t CONTROLLER = 0xFD;
constexpr uint8_t CONTROLLER_COMMAND = 2;  // code | data << 16
constexpr uint8_t CONTROLLER_RUN = 7;      // 1 runs the command
constexpr uint8_t CONTROLLER_RESULT = 8;   // result in the high half, bit 15 busy
constexpr uint32_t CONTROLLER_BUSY = 1u << 15;
constexpr uint32_t CONTROLLER_FIRMWARE_CODE = 0;
constexpr uint32_t CONTROLLER_BUILD_CODE = 1;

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
        if (Mmd == MMD_PMA && (Register == PHY_ID_HIGH || Register == PHY_ID_LOW)) {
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
        Registers_[Key(Mmd, Register)] = Value;
        if (Mmd == MMD_BRIDGE && Register == BRIDGE_COMMAND) {
            RunBridgeCommand(Value);
        } else if (Mmd == MMD_VENDOR && Register == SBUS_EXECUTE && (Value & EXECUTE_START) != 0) {
            RunSbusCommand();
        }
        return true;
    }

private:
    static uint32_t Key(uint8_t Mmd, uint16_t Register) { return static_cast<uint32_t>(Mmd) << 16 | Register; }
    uint16_t Stored(uint8_t Mmd, uint16_t Register) const
    {
        const auto found = Registers_.find(Key(Mmd, Register));
        return found == Registers_.end() ? 0 : found->second;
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

    void SbusWrite(uint8_t Receiver, uint8_t Register, uint32_t Data)
    {
        SbusRegisters_[{Receiver, Register}] = Data;
        if (Receiver == SERDES && Register == SERDES_COMMAND) {
            const uint32_t code = Data & 0xFFFF;
            const uint16_t result = code == SERDES_FIRMWARE_CODE ? Config_.SerdesFirmware
                                    : code == SERDES_BUILD_CODE  ? Config_.SerdesBuild
                                                                 : 0;
            Serdes_ = {result, Config_.SbusBusyPolls};
        } else if (Receiver == CONTROLLER && Register == CONTROLLER_RUN && Data == 1) {
            const uint32_t code = SbusRegisters_[{CONTROLLER, CONTROLLER_COMMAND}] & 0xFFFF;
            const uint16_t result = code == CONTROLLER_FIRMWARE_CODE ? Config_.SbusFirmware
                                    : code == CONTROLLER_BUILD_CODE  ? Config_.SbusBuild
                                                                     : 0;
            Controller_ = {static_cast<uint32_t>(result) << 16, Config_.SbusBusyPolls};
        }
    }

    uint32_t SbusRead(uint8_t Receiver, uint8_t Register)
    {
        if (Receiver == SERDES && Register == SERDES_RESULT) {
            return Poll(Serdes_, SERDES_BUSY);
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
    Answer Serdes_;
    Answer Controller_;
};

}  // namespace

std::unique_ptr<SimExternalPhy> MakeSimSbusPhy(SimPhyStorage& Eeprom, const SimSbusPhyConfig& Config)
{
    return std::make_unique<SbusPhy>(Eeprom, Config);
}

}  // namespace sim

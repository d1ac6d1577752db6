// External PHYs on a simulated module-7 board: the registers the firmware's MDIO commands
// reach (by MMD and register), over byte storage for the PHY's flash or EEPROM.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/phy/mdio_phy.h"

namespace sim {

// The bytes behind a PHY's flash or EEPROM: a file in the adapter's directory, or memory.
class SimPhyStorage {
public:
    virtual ~SimPhyStorage() = default;
    virtual uint32_t Size() const = 0;
    // Addresses are below Size(); the models fold or refuse anything else themselves.
    virtual uint8_t Read(uint32_t Address) = 0;
    virtual void Write(uint32_t Address, uint8_t Value) = 0;
};

// Storage in memory, erased (0xFF) at the start: for tests and for boards without files.
class SimMemoryPhyStorage final : public SimPhyStorage {
public:
    explicit SimMemoryPhyStorage(uint32_t Size, uint8_t Fill = 0xFF) : Bytes_(Size, Fill) {}
    uint32_t Size() const override { return static_cast<uint32_t>(Bytes_.size()); }
    uint8_t Read(uint32_t Address) override { return Bytes_[Address]; }
    void Write(uint32_t Address, uint8_t Value) override { Bytes_[Address] = Value; }
    std::vector<uint8_t>& Bytes() { return Bytes_; }

private:
    std::vector<uint8_t> Bytes_;
};

// One external PHY as its MDIO (clause 45) registers show it.
class SimExternalPhy {
public:
    virtual ~SimExternalPhy() = default;
    // false: nothing answers at that register (the firmware fails the MDIO command).
    virtual bool Read(uint8_t Mmd, uint16_t Register, uint16_t& Value) = 0;
    virtual bool Write(uint8_t Mmd, uint16_t Register, uint16_t Value) = 0;
};

// Node part numbers the netlist gives the two external PHYs.
constexpr uint8_t SimPhyPartSbus = 0x31;  // EEPROM behind an I2C bridge, SerDes on an SBus
constexpr uint8_t SimPhyPartNvr = 0x32;   // SPI flash behind the NVR command registers

// The part-0x32 PHY: flash behind the NVR command registers of MMD 30.
struct SimNvrPhyConfig {
    uint32_t PhyId = 0x31C31C12;                 // MMD 1 registers 2 (high) and 3 (low)
    uint8_t Manufacturer = 0xEF;                 // JEDEC bytes the flash answers
    uint8_t MemoryType = 0x40;
    uint8_t Capacity = 0x13;                     // 0x13: 512 KB
    uint16_t FirmwareVersion = 0x0305;           // MMD 30 register 0x0020
    bool CommandsStuck = false;                  // NVR commands never finish (busy forever)
    bool BinaryPageSize = true;                  // device word 0x2400: status bit 0 (needs a power cycle to change)
    uint32_t EraseBusyReads = 2;                 // status reads that still see a chip erase running
    bool EraseFails = false;                     // a chip erase changes nothing and sets status bit 5
    bool ResetStuck = false;                     // MMD 1 register 0 bit 15 never clears
    bool FlashBusyStuck = false;                 // the flash's status shows it at work for ever
};
std::unique_ptr<SimExternalPhy> MakeSimNvrPhy(SimPhyStorage& Flash, const SimNvrPhyConfig& Config);

// The NVR command registers alone (MMD 30: control 0x0100, offset 0x0102/0x0103, data
// 0x0104/0x0105, configuration 0xC450) over the flash, for a PHY whose other registers
// another model answers. Their values sit in Store at RegisterBase + register and the
// command's progress at StateBase + 0..15, so that a model rebuilt for every access (its
// registers kept where its device keeps them) runs a command over several accesses.
class SimNvrInterface {
public:
    SimNvrInterface(SimPhyStorage& Flash, const SimNvrPhyConfig& Config, SimMdioStore& Store, uint32_t RegisterBase,
                    uint32_t StateBase)
        : Flash_(Flash), Config_(Config), Store_(Store), RegisterBase_(RegisterBase), StateBase_(StateBase)
    {
    }
    // Whether an MMD 30 register is one of the interface's.
    static bool Owns(uint16_t Register);
    uint16_t Read(uint16_t Register);
    void Write(uint16_t Register, uint16_t Value);

private:
    enum class Field : uint32_t { AddressLow, AddressHigh, Commands, BusyReads, EraseBusy, Running, WriteEnabled, EraseError };
    uint16_t Get(Field F) const { return Store_.Get(StateBase_ + static_cast<uint32_t>(F)); }
    void Put(Field F, uint32_t Value) { Store_.Set(StateBase_ + static_cast<uint32_t>(F), static_cast<uint16_t>(Value)); }
    uint16_t Reg(uint16_t Register) const { return Store_.Get(RegisterBase_ + Register); }
    void SetReg(uint16_t Register, uint16_t Value) { Store_.Set(RegisterBase_ + Register, Value); }
    uint32_t Address() const { return uint32_t{Get(Field::AddressHigh)} << 16 | Get(Field::AddressLow); }
    void SetAddress(uint32_t Address);
    bool Paged() const;
    uint32_t DataBytes() const;
    uint8_t DataByte(uint32_t Index) const;
    void SetData(const uint8_t (&Bytes)[4]);
    void Program(uint8_t Value);
    uint8_t StatusByte();
    void Start(uint16_t Command);
    void Run(uint16_t Command);

    SimPhyStorage& Flash_;
    const SimNvrPhyConfig& Config_;
    SimMdioStore& Store_;
    uint32_t RegisterBase_;
    uint32_t StateBase_;
};

// The part-0x31 PHY: a 128 KB EEPROM behind the I2C/MDIO bridge of MMD 30, the SBus with
// its SerDes and controller receivers behind MMD 31.
struct SimSbusPhyConfig {
    uint32_t PhyId = 0x00D0F1A0;
    uint16_t FirmwareRegister = 0x0A17;          // MMD 31 register 0
    uint16_t SerdesFirmware = 0x1065;            // SerDes interrupt codes 0 and 0x3F
    uint16_t SerdesBuild = 0x2047;
    uint16_t SbusFirmware = 0x0123;              // SBus controller interrupt codes 0 and 1
    uint16_t SbusBuild = 0x0045;
    bool EepromMissing = false;                  // 0xF428 bit 1 (loaded) clear, the bridge fails
    bool SbusStuck = false;                      // receivers stay busy
    uint32_t EepromBusyReads = 2;                // bridge status reads that show busy per command
    uint32_t SbusBusyPolls = 2;                  // result reads that show busy per interrupt
    bool UploadCrcBad = false;                   // the upload checks report a bad microcode CRC
    // The temperature sensor (MMD 31): a measurement triggered by bit 5 of 0xF705 latches the
    // alarm (bit 6, cleared when read) when the reading is above the threshold; 0xF707 holds
    // the threshold in its high byte and the reading in its low byte, both degrees + 75,
    // from Temperature until written.
    int8_t Temperature = 45;
    bool AlarmBroken = false;                    // the alarm never sets
};
std::unique_ptr<SimExternalPhy> MakeSimSbusPhy(SimPhyStorage& Eeprom, const SimSbusPhyConfig& Config);

}  // namespace sim

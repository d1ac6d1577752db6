// The processor-memory PHY of simulated module-5 boards: registers by MMD and number; the
// loader's command register (1.A817) with command 9 writes the data word (1.A81B/1.A81C)
// at the address (1.A819/1.A81A) of the PHY processor's memory; a write of 1.0000 with
// bit 15 starts the processor (and 3.0000 the same for its other block), which reads
// 0x2040 from then on; 30.400D tells the firmware checksum's result.
#include "sim/qorv/qorv_procmem_phy.h"

#include <map>

namespace sim {

namespace {

constexpr uint8_t MMD_PMA = 1;
constexpr uint8_t MMD_PCS = 3;
constexpr uint8_t MMD_VENDOR = 30;
constexpr uint16_t REG_CONTROL = 0x0000;
constexpr uint16_t CONTROL_RESET = 0x8000;
constexpr uint16_t RUNNING = 0x2040;
constexpr uint16_t REG_CHECKSUM = 0x400D;
constexpr uint16_t REG_LOADER_COMMAND = 0xA817;
constexpr uint16_t REG_LOADER_ADDRESS_LOW = 0xA819;
constexpr uint16_t REG_LOADER_ADDRESS_HIGH = 0xA81A;
constexpr uint16_t REG_LOADER_DATA_LOW = 0xA81B;
constexpr uint16_t REG_LOADER_DATA_HIGH = 0xA81C;
constexpr uint16_t LOADER_WRITE = 0x0009;

class ProcessorMemoryPhy final : public SimExternalPhy {
public:
    explicit ProcessorMemoryPhy(const SimProcessorMemoryPhyConfig& Config) : Config_(Config) {}

    bool Read(uint8_t Mmd, uint16_t Register, uint16_t& Value) override
    {
        if (Register == REG_CONTROL && (Mmd == MMD_PMA || Mmd == MMD_PCS)) {
            Value = Running(Mmd) ? RUNNING : Registers_[Key(Mmd, Register)];
        } else if (Mmd == MMD_VENDOR && Register == REG_CHECKSUM) {
            Value = Config_.Checksum;
        } else {
            Value = Registers_[Key(Mmd, Register)];
        }
        return true;
    }

    bool Write(uint8_t Mmd, uint16_t Register, uint16_t Value) override
    {
        Registers_[Key(Mmd, Register)] = Value;
        if (Register == REG_CONTROL && (Mmd == MMD_PMA || Mmd == MMD_PCS) && (Value & CONTROL_RESET) != 0) {
            StartReads_[Mmd] = Config_.StartReads;
            Started_[Mmd] = !Config_.NeverRuns;
        }
        if (Mmd == MMD_PMA && Register == REG_LOADER_COMMAND && Value == LOADER_WRITE) {
            const uint32_t address = uint32_t{Registers_[Key(MMD_PMA, REG_LOADER_ADDRESS_HIGH)]} << 16 |
                                     Registers_[Key(MMD_PMA, REG_LOADER_ADDRESS_LOW)];
            Memory_[address] = uint32_t{Registers_[Key(MMD_PMA, REG_LOADER_DATA_HIGH)]} << 16 |
                               Registers_[Key(MMD_PMA, REG_LOADER_DATA_LOW)];
        }
        return true;
    }

private:
    static uint32_t Key(uint8_t Mmd, uint16_t Register) { return uint32_t{Mmd} << 16 | Register; }
    bool Running(uint8_t Mmd)
    {
        if (!Started_[Mmd]) {
            return false;
        }
        if (StartReads_[Mmd] > 0) {
            StartReads_[Mmd]--;
            return false;
        }
        return true;
    }

    SimProcessorMemoryPhyConfig Config_;
    std::map<uint32_t, uint16_t> Registers_;
    std::map<uint32_t, uint32_t> Memory_;
    std::map<uint8_t, uint32_t> StartReads_;
    std::map<uint8_t, bool> Started_;
};

}  // namespace

std::unique_ptr<SimExternalPhy> MakeSimProcessorMemoryPhy(const SimProcessorMemoryPhyConfig& Config)
{
    return std::make_unique<ProcessorMemoryPhy>(Config);
}

}  // namespace sim

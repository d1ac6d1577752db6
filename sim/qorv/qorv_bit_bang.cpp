// The simulated module-5 bit-bang lines: the serial part of sim/flash over the adapter's
// flash file (the identity the FLASHID register gives), moved by the flash access register.
#include "sim/qorv/qorv_bit_bang.h"

#include <algorithm>
#include <span>

#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_serial_flash.h"
#include "sim/qorv/qorv_hardware.h"

namespace sim {

namespace {

constexpr SimBitBangLayout LineLayout = {QORV_REG_FLASH_STATUS, QORV_FLA_CLOCK, QORV_FLA_CHIP_SELECT,
                                         QORV_REG_FLASH_STATUS, QORV_FLA_DATA_OUT, QORV_FLA_DATA_IN};
constexpr uint8_t PartManufacturer = 0xEF;
constexpr uint8_t PartType = 0x40;
constexpr uint32_t PartProfile = 15;  // 4 KB sector erase 0x20, 64 KB block erase 0xD8, chip erase 0xC7

uint8_t Capacity(uint32_t Bytes)
{
    uint8_t bits = 0;
    while (bits < 31 && (1u << (bits + 1)) <= Bytes) {
        bits++;
    }
    return bits;
}

// The adapter's flash as the part's cells; while no NVM is lent the lines float high.
class PartStorage final : public SimFlashStorage {
public:
    explicit PartStorage(uint32_t Bytes) : Bytes_(Bytes) {}
    SimQorvNvm* Nvm = nullptr;

    uint32_t Size() const override { return Bytes_; }
    void Read(uint32_t Address, std::span<uint8_t> Into) override
    {
        if (Nvm == nullptr || !Nvm->ReadFlash(Address, Into)) {
            std::fill(Into.begin(), Into.end(), uint8_t{0xFF});
        }
    }
    void Write(uint32_t Address, std::span<const uint8_t> From) override
    {
        if (Nvm != nullptr && Nvm->WriteFlash(Address, From) == SimFlashWrite::Done) {
            Nvm->FollowFlash(Address, static_cast<uint32_t>(From.size()));
        }
    }

private:
    uint32_t Bytes_;
};

SimSerialFlashConfig PartConfig(uint32_t Bytes)
{
    SimSerialFlashConfig config;
    config.Manufacturer = PartManufacturer;
    config.MemoryType = PartType;
    config.Capacity = Capacity(Bytes);
    config.Profile = PartProfile;
    return config;
}

}  // namespace

class SimQorvBitBang {
public:
    explicit SimQorvBitBang(uint32_t Bytes)
        : Storage(Bytes), Part(Storage, PartConfig(Bytes)), Lines(&Part, LineLayout)
    {
    }
    PartStorage Storage;
    SimSerialFlash Part;
    SimBitBangLines Lines;
};

void SimQorvBitBangDeleter::operator()(SimQorvBitBang* BitBang) const { delete BitBang; }

uint32_t SimQorvBitBangWrite(SimQorvBitBangState& State, SimSession& Session, SimQorvNvm* Nvm, uint32_t Value)
{
    if (Nvm == nullptr) {
        return Value;  // production firmware's register: the bits stay as written
    }
    if (State == nullptr || State->Storage.Size() != Nvm->FlashSize()) {
        State.reset(new SimQorvBitBang(Nvm->FlashSize()));
    }
    State->Storage.Nvm = Nvm;
    State->Lines.Write(QORV_REG_FLASH_STATUS, Value);
    uint32_t read = 0;
    State->Lines.Read(QORV_REG_FLASH_STATUS, read);
    State->Storage.Nvm = nullptr;
    for (const SimSpiCommand& command : State->Part.Commands) {
        Session.Count("qorv.bit_bang.commands");
        if (command.Opcode == 0x02) {
            Session.Count("qorv.bit_bang.programmed_bytes", command.DataBytes);
        }
    }
    State->Part.Commands.clear();  // counted, not kept: a long write would pile them up
    const uint32_t grant = (Value & QORV_FLA_REQUEST) != 0 ? QORV_FLA_GRANT : 0;
    return (Value & ~(QORV_FLA_DATA_IN | QORV_FLA_GRANT)) | (read & QORV_FLA_DATA_IN) | grant;
}

}  // namespace sim

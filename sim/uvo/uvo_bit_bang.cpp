// The simulated bit-bang register of a module-7 device and its RDA window: the line edges
// go to sim/flash's serial part, whose cells are the adapter's flash as the firmware's
// storage keeps it (programs only clear bits, erases and programs take their time on the
// host clock and count against the power-loss knob).
#include "sim/uvo/uvo_bit_bang.h"

#include <span>

#include "sim/core/register_file.h"
#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_serial_flash.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_flash.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_nvm_knobs.h"

namespace sim {

namespace {

constexpr uint32_t Enabled = 0x1;
constexpr uint32_t RdaBusy = 1u << 31;
constexpr uint32_t RdaStatusError = 1u << 31;
constexpr uint32_t RdaErrorCodeShift = 27;
constexpr uint32_t RdaErrorBadParameters = 1;  // parameters other than the bit-bang register's
constexpr uint32_t RdaErrorRefused = 2;        // the error knob
constexpr uint32_t RdaErrorBadCommand = 3;
constexpr uint32_t RdaErrorNoPower = 4;        // the adapter lost its power under a flash operation

// The layout of the lines inside the register (data in and out share it).
constexpr SimBitBangLayout LineLayout = {UVO_REG_BIT_BANG, UVO_BIT_BANG_CLOCK, UVO_BIT_BANG_RELEASE,
                                    UVO_REG_BIT_BANG, UVO_BIT_BANG_DATA_OUT, UVO_BIT_BANG_DATA_IN};

// A part with 4 KB subsector erase 0x20, bulk erase 0x60 and the page program 0x02.
SimSerialFlashConfig PartConfig()
{
    SimSerialFlashConfig config;
    config.Profile = 22;
    return config;
}

bool IsSartok(const SimFunction& Function) { return UvoMacTypeOf(Function.DeviceId) == UvoMacTypeSartok; }

}  // namespace

// The adapter's flash as the part's cells: each step reaches the NVM storage of the
// device whose access is running.
class UvoPartStorage final : public SimFlashStorage {
public:
    SimUvoDevice* Device = nullptr;

    uint32_t Size() const override { return Device != nullptr ? Device->Function.NvmSize : 1; }
    void Read(uint32_t Address, std::span<uint8_t> Into) override
    {
        bool read = false;
        if (Device != nullptr) {
            SimUvoWithNvm(*Device, [&](SimUvoNvm& Nvm, SimUvoDescription&) { read = Nvm.ReadFlash(Address, Into); });
        }
        if (!read) {
            std::fill(Into.begin(), Into.end(), uint8_t{0xFF});  // the pulled-up data line
        }
    }
    void Write(uint32_t Address, std::span<const uint8_t> From) override
    {
        Step([&](SimUvoNvm& Nvm) { return Nvm.WriteFlash(Address, From); });
    }
    void Erase(uint32_t Address, uint32_t Length) override
    {
        Step([&](SimUvoNvm& Nvm) { return Nvm.EraseFlash(Address, Length); });
    }
    // Whether the adapter lost its power under a program or erase; once it did, asked of
    // the firmware's storage until the adapter is powered again.
    bool PowerLost()
    {
        if (PowerLost_ && Device != nullptr) {
            SimUvoWithNvm(*Device, [&](SimUvoNvm& Nvm, SimUvoDescription&) { PowerLost_ = !Nvm.State().Powered; });
        }
        return PowerLost_;
    }

private:
    template <typename Work>
    void Step(Work&& Do)
    {
        if (Device == nullptr) {
            return;
        }
        SimSession& session = Device->Session;
        SimUvoWithNvm(*Device, [&](SimUvoNvm& Nvm, SimUvoDescription&) {
            Nvm.UseClock(&session);
            PowerLost_ = PowerLost_ || Do(Nvm) == SimFlashWrite::PowerLost || !Nvm.State().Powered;
            Nvm.UseClock(nullptr);
        });
    }
    bool PowerLost_ = false;
};

class SimUvoBitBang {
public:
    SimUvoBitBang() { PowerUp(); }

    // The register written: its lines move with the part's answer on the data-in bit.
    uint32_t Write(SimUvoDevice& Device, uint32_t Value)
    {
        Storage_.Device = &Device;
        // A register not enabled leaves the chip deselected whatever its other bits say.
        Chip_->Lines.Write(UVO_REG_BIT_BANG, (Value & Enabled) != 0 ? Value : Value | UVO_BIT_BANG_RELEASE);
        Storage_.Device = nullptr;
        for (const SimSpiCommand& command : Chip_->Part.Commands) {
            if (command.Opcode == 0x02) {
                Device.Session.Count("uvo.bit_bang.page_programs");
                Device.Session.Count("uvo.bit_bang.programmed_bytes", command.DataBytes);
            }
        }
        Chip_->Part.Commands.clear();  // counted, not kept: a long write would pile them up
        uint32_t read = 0;
        Chip_->Lines.Read(UVO_REG_BIT_BANG, read);
        return (Value & ~uint32_t{UVO_BIT_BANG_DATA_IN}) | (read & UVO_BIT_BANG_DATA_IN);
    }
    uint32_t Value() const { return Value_; }
    void Keep(uint32_t Value) { Value_ = Value; }
    // Whether the adapter is without power; a part whose power comes back starts afresh
    // (deselected, no command, write enable off), as a real one does.
    bool PowerLost(SimUvoDevice& Device)
    {
        const bool wasLost = LostSeen_;
        Storage_.Device = &Device;
        LostSeen_ = Storage_.PowerLost();
        Storage_.Device = nullptr;
        if (wasLost && !LostSeen_) {
            PowerUp();
        }
        return LostSeen_;
    }

private:
    struct Chip {
        explicit Chip(SimFlashStorage& Storage) : Part(Storage, PartConfig()), Lines(&Part, LineLayout) {}
        SimSerialFlash Part;
        SimBitBangLines Lines;
    };
    void PowerUp()
    {
        Chip_ = std::make_unique<Chip>(Storage_);
        Value_ = UVO_BIT_BANG_DATA_IN;
    }

    UvoPartStorage Storage_;
    std::unique_ptr<Chip> Chip_;
    uint32_t Value_ = UVO_BIT_BANG_DATA_IN;
    bool LostSeen_ = false;
};

void SimUvoBitBangDeleter::operator()(SimUvoBitBang* BitBang) const { delete BitBang; }

bool SimUvoHasPlainBitBangRegister(const SimFunction& Function) { return IsSartok(Function); }

void SimUvoBitBangWrite(SimUvoDevice& Device, SimUvoBitBangState& State, uint32_t Offset, uint32_t Value)
{
    if (State == nullptr) {
        State.reset(new SimUvoBitBang());
    }
    SimRegisterFile& registers = Device.Registers;
    if (Offset == UVO_REG_BIT_BANG) {
        // A part without power pulls nothing up: its data line reads 0.
        const uint32_t lines = State->PowerLost(Device) ? Value & ~uint32_t{UVO_BIT_BANG_DATA_IN} : State->Write(Device, Value);
        State->Keep(lines);
        registers.Set(UVO_REG_BIT_BANG, lines);
        return;
    }
    // An RDA command: the transaction runs at once and the semaphore is free again after it.
    Device.Session.Count("uvo.rda.transactions");
    SimUvoNvmKnobs* knobs = SimUvoNvmKnobsOf(Device.Session, Device.Function);
    const bool write = Value == UVO_RDA_WRITE_COMMAND;
    const bool read = Value == UVO_RDA_READ_COMMAND;
    uint32_t code = 0;
    if (knobs != nullptr && Device.Session.TakeFault(knobs->RdaErrors, "uvo.rda.errors")) {
        code = RdaErrorRefused;
    } else if (State->PowerLost(Device)) {
        code = RdaErrorNoPower;
    } else if (!write && !read) {
        code = RdaErrorBadCommand;
    } else if (registers.Get(UVO_REG_RDA_PARAM0) != (write ? UVO_RDA_WRITE_PARAM0 : UVO_RDA_READ_PARAM0) ||
               registers.Get(UVO_REG_RDA_PARAM1) != UVO_RDA_PARAM1 ||
               registers.Get(UVO_REG_RDA_PARAM2) != UVO_RDA_PARAM2) {
        code = RdaErrorBadParameters;
    } else if (write) {
        State->Keep(State->Write(Device, registers.Get(UVO_REG_RDA_WRITE_LOW)));
    } else {
        registers.Set(UVO_REG_RDA_READ_LOW, State->Value());
        registers.Set(UVO_REG_RDA_READ_HIGH, 0);
    }
    registers.Set(UVO_REG_RDA_ERROR, code << RdaErrorCodeShift);
    registers.Set(UVO_REG_RDA_STATUS, code != 0 ? RdaStatusError : 0);
    registers.Set(UVO_REG_RDA_COMMAND, Value & ~RdaBusy);
}

}  // namespace sim

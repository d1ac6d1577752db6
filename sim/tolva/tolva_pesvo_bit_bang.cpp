// The newest module-3 model's SPI bit-bang register: a register not enabled keeps the chip
// deselected; the line edges go to sim/flash's serial part, whose cells are the adapter's
// flash as its firmware keeps it (programs only clear bits, erases and programs take their
// time on the host clock and count against the power-loss knob). What the part holds of a
// command in flight lives in this process, beside the adapter's other firmware memory.
#include "sim/tolva/tolva_pesvo_bit_bang.h"

#include <map>
#include <memory>
#include <span>

#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_serial_flash.h"
#include "sim/tolva/tolva_hardware_pesvo_nvm.h"
#include "sim/tolva/tolva_pesvo_nvm.h"

namespace sim {

namespace {

constexpr uint32_t Enabled = 1u << 0;
constexpr uint32_t Released = 1u << 1;
constexpr uint32_t Clock = 1u << 3;
constexpr uint32_t DataOut = 1u << 5;
constexpr uint32_t DataIn = 1u << 7;
constexpr SimBitBangLayout LineLayout = {PESVO_BIT_BANG, Clock, Released, PESVO_BIT_BANG, DataOut, DataIn};
constexpr uint8_t PageProgram = 0x02;

// 4 KiB subsector erase 0x20, bulk erase 0x60, page program 0x02.
SimSerialFlashConfig PartConfig()
{
    SimSerialFlashConfig config;
    config.Profile = 22;
    return config;
}

// The adapter's flash as the part's cells, reached through the visit under way.
class PesvoPartStorage final : public SimFlashStorage {
public:
    SimDeviceVisit* Visit = nullptr;

    uint32_t Size() const override { return PESVO_NVM_FLASH_BYTES; }
    void Read(uint32_t Address, std::span<uint8_t> Into) override
    {
        bool read = false;
        if (Visit != nullptr) {
            SimPesvoWithNvm(*Visit, [&](SimPesvoNvm& Nvm) { read = Nvm.ReadFlash(Address, Into); });
        }
        if (!read) {
            std::fill(Into.begin(), Into.end(), uint8_t{0xFF});  // the pulled-up data line
        }
    }
    void Write(uint32_t Address, std::span<const uint8_t> From) override
    {
        if (Visit != nullptr) {
            SimPesvoWithNvm(*Visit, [&](SimPesvoNvm& Nvm) { Nvm.WriteFlash(Address, From); });
        }
    }
    void Erase(uint32_t Address, uint32_t Length) override
    {
        if (Visit != nullptr) {
            SimPesvoWithNvm(*Visit, [&](SimPesvoNvm& Nvm) { Nvm.EraseFlash(Address, Length); });
        }
    }
};

struct PesvoChip {
    PesvoChip() : Part(Storage, PartConfig()), Lines(&Part, LineLayout) {}
    PesvoPartStorage Storage;
    SimSerialFlash Part;
    SimBitBangLines Lines;
};

PesvoChip& ChipOf(const SimDeviceVisit& V)
{
    static std::map<std::string, std::unique_ptr<PesvoChip>> chips;
    std::unique_ptr<PesvoChip>& chip = chips[V.State.Adapter->Directory.string()];
    if (chip == nullptr) {
        chip = std::make_unique<PesvoChip>();
    }
    return *chip;
}

}  // namespace

void PesvoBitBangWritten(SimDeviceVisit& V, uint32_t Value)
{
    PesvoChip& chip = ChipOf(V);
    chip.Storage.Visit = &V;
    chip.Lines.Write(PESVO_BIT_BANG, (Value & Enabled) != 0 ? Value : Value | Released);
    chip.Storage.Visit = nullptr;
    for (const SimSpiCommand& command : chip.Part.Commands) {
        V.Session.Count("tolva.pesvo.bit_bang.commands");
        if (command.Opcode == PageProgram) {
            V.Session.Count("tolva.pesvo.bit_bang.page_programs");
            V.Session.Count("tolva.pesvo.bit_bang.programmed_bytes", command.DataBytes);
        }
    }
    chip.Part.Commands.clear();  // counted, not kept: a long write would pile them up
    uint32_t lines = 0;
    chip.Lines.Read(PESVO_BIT_BANG, lines);
    V.Set(PESVO_BIT_BANG, (Value & ~DataIn) | (lines & DataIn));
}

}  // namespace sim

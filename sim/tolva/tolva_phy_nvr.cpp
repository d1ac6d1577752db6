// The external PHY's flash on the module-3 boards: cells a dword each in the port's
// register file, complemented so that erased cells take no room, behind the common NVR
// interface whose registers and progress sit in the PHY's own store.
#include "sim/tolva/tolva_phy_nvr.h"

namespace sim {

namespace {

constexpr uint32_t PhyFlashCells = 0xA8000000;      // + byte address & ~3
constexpr uint32_t NvrRegisterBase = 0x1E0000;      // the PHY store's MMD 30 registers
constexpr uint32_t NvrStateBase = 0x230000;         // beside the store's other keys

uint32_t CellDword(const SimDeviceVisit& V, uint32_t Address)
{
    return V.Get(PhyFlashCells + (Address & ~3u)) ^ 0xFFFFFFFF;
}

uint8_t CellByte(const SimDeviceVisit& V, uint32_t Address)
{
    return static_cast<uint8_t>(CellDword(V, Address % TolvaPhyFlashSize) >> (8 * (Address % 4)));
}

void SetCellByte(SimDeviceVisit& V, uint32_t Address, uint8_t Value)
{
    Address %= TolvaPhyFlashSize;
    const uint32_t shift = 8 * (Address % 4);
    const uint32_t dword = (CellDword(V, Address) & ~(0xFFu << shift)) | uint32_t{Value} << shift;
    V.Set(PhyFlashCells + (Address & ~3u), dword ^ 0xFFFFFFFF);
}

SimNvrPhyConfig PartConfig(const SimNicFaults& Knobs)
{
    SimNvrPhyConfig config;
    config.Manufacturer = TolvaPhyFlashManufacturer;
    config.MemoryType = TolvaPhyFlashType;
    config.Capacity = TolvaPhyFlashCapacity;
    config.CommandsStuck = Knobs.PhyNvrStuck;
    config.FlashBusyStuck = Knobs.PhyFlashBusyStuck;
    return config;
}

}  // namespace

uint8_t TolvaPhyNvr::Cells::Read(uint32_t Address) { return CellByte(V_, Address); }

void TolvaPhyNvr::Cells::Write(uint32_t Address, uint8_t Value) { SetCellByte(V_, Address, Value); }

TolvaPhyNvr::TolvaPhyNvr(SimDeviceVisit& V, SimMdioStore& Store)
    : Cells_(V), Config_(PartConfig(V.Function.Tolva)), Nvr_(Cells_, Config_, Store, NvrRegisterBase, NvrStateBase)
{
}

std::vector<uint8_t> TolvaPhyFlashBytes(const SimDeviceVisit& V, uint32_t Length)
{
    std::vector<uint8_t> bytes(std::min(Length, TolvaPhyFlashSize));
    for (uint32_t at = 0; at < bytes.size(); at++) {
        bytes[at] = CellByte(V, at);
    }
    return bytes;
}

void SetTolvaPhyFlashBytes(SimDeviceVisit& V, uint32_t Address, std::span<const uint8_t> Bytes)
{
    for (size_t i = 0; i < Bytes.size(); i++) {
        SetCellByte(V, static_cast<uint32_t>(Address + i), Bytes[i]);
    }
}

}  // namespace sim

// The simulated module-3 NVM kept in flash: an update copies the Shadow RAM (the EEPROM
// words of the lead function's register file) into the sector that is not the valid one
// and makes it valid when done; power-up loads the valid sector. The sector that holds
// the valid image is the board's knob flipped by every update since the device was made.
#include "sim/tolva/tolva_shadow_ram.h"

#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_flash.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_flash.h"
#include "sim/tolva/tolva_hardware_shadow.h"

namespace sim {

namespace {

// Kept beside the flash's cells, so that a reboot keeps them.
constexpr uint32_t ShadowRegisters = 0xFFFFFD00;
constexpr uint32_t SectorFlipped = ShadowRegisters + 0x0;
constexpr uint32_t UpdateBusyLow = ShadowRegisters + 0x4;
constexpr uint32_t UpdateBusyHigh = ShadowRegisters + 0x8;
constexpr uint32_t PowerLost = ShadowRegisters + 0xC;  // until the host's next reboot

constexpr std::string_view UpdateCounter = "tolva.flash.shadow_updates";
constexpr std::string_view UpdateRefusedCounter = "tolva.flash.shadow_updates_refused";
constexpr std::string_view PowerLostCounter = "tolva.flash.power_lost";
constexpr std::string_view UnpoweredCounter = "tolva.flash.unpowered_writes";

uint64_t BusyUntil(const SimDeviceVisit& V) { return uint64_t{V.Get(UpdateBusyHigh)} << 32 | V.Get(UpdateBusyLow); }

// An update that ends further away than a whole one was started on another clock.
bool UpdateRunning(const SimDeviceVisit& V)
{
    const uint64_t now = HostClockNanoseconds(V.Session);
    return now < BusyUntil(V) && BusyUntil(V) - now <= TOLVA_FLASH_UPDATE_NS;
}

uint32_t ValidSector(const SimDeviceVisit& V)
{
    const bool knob = AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.ShadowBankOne;
    return (knob ? 1u : 0u) ^ (V.Get(SectorFlipped) & 1u);
}

// The host's own record of the function (the session's copy of the knob counts down).
SimPesvoKnobs* LiveKnobs(SimDeviceVisit& V)
{
    const SimFunction& own = V.Function;
    for (SimFunction& function : V.Session.Host.Functions) {
        if (function.Segment == own.Segment && function.Bus == own.Bus && function.Device == own.Device &&
            function.Function == own.Function) {
            return &function.Tolva.Pesvo;
        }
    }
    return nullptr;
}

uint32_t ModuleOffset(const TolvaPemraModule& Module)
{
    return (Module.Pointer & ~TOLVA_SHADOW_POINTER_SECTORS) * TOLVA_SHADOW_SECTOR_BYTES;
}

}  // namespace

bool TolvaNvmInFlash(const SimFunction& Function) { return TolvaModelOf(Function.DeviceId) == TolvaModel::Pemra; }

uint32_t TolvaShadowEecRead(const SimDeviceVisit& V, uint32_t Answered)
{
    const uint32_t kept = Answered & ~(TOLVA_EEC_SIZE_MASK | TOLVA_EEC_SECTOR_1_VALID | TOLVA_EEC_FLASH_UPDATE_DONE);
    return kept | TOLVA_SHADOW_SIZE_FIELD << TOLVA_EEC_SIZE_SHIFT |
           (ValidSector(V) != 0 ? TOLVA_EEC_SECTOR_1_VALID : 0) | (UpdateRunning(V) ? 0 : TOLVA_EEC_FLASH_UPDATE_DONE);
}

void TolvaShadowEecWritten(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & TOLVA_EEC_FLASH_UPDATE) == 0) {
        return;
    }
    if (UpdateRunning(V)) {
        V.Session.Count(UpdateRefusedCounter);
        return;
    }
    // The sector is written whole and only then made valid: without power the valid one stays.
    if (!TolvaTakeFlashWrite(V)) {
        return;
    }
    V.Session.Count(UpdateCounter);
    const bool stuck = AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.ShadowBankStuck;
    const uint32_t base = (ValidSector(V) ^ (stuck ? 0u : 1u)) * TOLVA_SHADOW_SECTOR_BYTES;
    for (uint32_t word = 0; word < TOLVA_SHADOW_WORDS; word++) {
        SetTolvaFlashWord(V, base + 2 * word, TolvaStoredEepromWord(V, word));
    }
    if (!stuck) {
        V.Set(SectorFlipped, V.Get(SectorFlipped) ^ 1u);
    }
    const uint64_t until = HostClockNanoseconds(V.Session) + TOLVA_FLASH_UPDATE_NS;
    V.Set(UpdateBusyLow, static_cast<uint32_t>(until));
    V.Set(UpdateBusyHigh, static_cast<uint32_t>(until >> 32));
}

void TolvaShadowRamImage(std::vector<uint16_t>& Image)
{
    Image[0] = static_cast<uint16_t>(TOLVA_SHADOW_WORD0_VALID | PEMRA_FLASH_SIZE_CODE << TOLVA_SHADOW_WORD0_SIZE_SHIFT);
    for (const TolvaPemraModule& module : TolvaPemraModules) {
        Image[module.PointerWord] = module.Pointer;
    }
}

void TolvaShadowRamCreated(SimDeviceVisit& V, std::span<const uint16_t> Image)
{
    for (uint32_t sector = 0; sector < 2; sector++) {
        for (uint32_t word = 0; word < Image.size() && word < TOLVA_SHADOW_WORDS; word++) {
            SetTolvaFlashWord(V, sector * TOLVA_SHADOW_SECTOR_BYTES + 2 * word, Image[word]);
        }
    }
    for (const TolvaPemraModule& module : TolvaPemraModules) {
        for (uint32_t at = 0; module.Seed != 0 && at < TOLVA_PEMRA_MODULE_CONTENT; at++) {
            TolvaProgramFlashByte(V, ModuleOffset(module) + at, TolvaPemraModuleByte(module.Seed, at));
        }
    }
}

bool TolvaTakeFlashWrite(SimDeviceVisit& V)
{
    if (!TolvaNvmInFlash(V.Function)) {
        return true;
    }
    if (V.Get(PowerLost) != 0) {
        V.Session.Count(UnpoweredCounter);
        return false;
    }
    SimPesvoKnobs* knobs = V.Function.Tolva.Pesvo.PowerLossArmed ? LiveKnobs(V) : nullptr;
    if (knobs == nullptr || !knobs->PowerLossArmed) {
        return true;
    }
    V.Session.HostChanged = true;
    if (knobs->PowerLossAfter == 0) {
        knobs->PowerLossArmed = false;
        V.Set(PowerLost, 1);
        V.Session.Count(PowerLostCounter);
        return false;
    }
    knobs->PowerLossAfter--;
    return true;
}

void TolvaShadowRamLoad(SimDeviceVisit& V)
{
    V.Set(PowerLost, 0);
    const uint32_t base = ValidSector(V) * TOLVA_SHADOW_SECTOR_BYTES;
    for (uint32_t word = 0; word < TOLVA_SHADOW_WORDS; word++) {
        SetTolvaStoredEepromWord(V, word, TolvaFlashWord(V, base + 2 * word));
    }
}

uint32_t TolvaSwFwSyncRead(SimDeviceVisit& V, uint32_t Stored)
{
    if (TolvaNvmInFlash(V.Function) && (Stored & TOLVA_SW_FW_SYNC_REGISTER_SEMAPHORE) == 0) {
        V.Set(TOLVA_SW_FW_SYNC, Stored | TOLVA_SW_FW_SYNC_REGISTER_SEMAPHORE);
    }
    return Stored;
}

}  // namespace sim

// The simulated Shadow RAM of jarko and jesko: SRWR writes a word at once (or never ends,
// as the knob asks), an EECD commit writes the Shadow RAM into the other flash bank and
// only then marks that bank valid (so the flash holds the old copy or the new one; the
// registers report the new bank once the commit's time on the host clock is over), a
// device reset loads the valid bank, and a flash-less board's OTP holds the station
// address and version records.
#include "sim/gemra/gemra_shadow_ram.h"

#include <array>
#include <span>

#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_eeprom_lines.h"
#include "sim/gemra/gemra_flash.h"
#include "sim/gemra/gemra_hardware_shadow_ram.h"
#include "sim/gemra/gemra_knobs.h"

namespace sim {

namespace {

constexpr std::string_view WordWriteCounter = "gemra.shadow_ram.write";
constexpr std::string_view CommitCounter = "gemra.shadow_ram.commits";

// Which bank holds the valid copy, kept in the lead's register file with the cells, and
// when (host clock, ms) the last commit's flash write ends.
constexpr uint32_t ValidBankCell = GEMRA_FLASH_CELLS - 4;
constexpr uint32_t CommitEndLowCell = GEMRA_FLASH_CELLS - 8;
constexpr uint32_t CommitEndHighCell = GEMRA_FLASH_CELLS - 12;

constexpr uint32_t CommitPageBytes = 256;
constexpr uint32_t SignatureByte = 0x25;

uint32_t ValidBank(const SimDeviceVisit& V) { return V.Get(ValidBankCell) & 1; }
uint32_t BankAddress(uint32_t Bank) { return Bank * GEMRA_SHADOW_BANK_STRIDE; }

uint64_t NowMs(const SimDeviceVisit& V) { return HostClockNanoseconds(V.Session) / 1'000'000; }

bool CommitRunning(const SimDeviceVisit& V)
{
    const uint64_t end = uint64_t{V.Get(CommitEndHighCell)} << 32 | V.Get(CommitEndLowCell);
    return NowMs(V) < end;
}

// The bank the registers report valid: the old one while the commit still writes.
uint32_t ReportedBank(const SimDeviceVisit& V) { return ValidBank(V) ^ (CommitRunning(V) ? 1 : 0); }

void StartCommitClock(SimDeviceVisit& V)
{
    const uint32_t ms = GemraKnobsOf(V.Function).CommitMs;
    const uint64_t end = ms == GemraCommitNeverEnds ? UINT64_MAX : NowMs(V) + ms;
    V.Set(CommitEndLowCell, static_cast<uint32_t>(end));
    V.Set(CommitEndHighCell, static_cast<uint32_t>(end >> 32));
}

}  // namespace

bool GemraHasShadowRam(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return row != nullptr && (row->Model == GemraModel::Jarko || row->Model == GemraModel::Jesko);
}

// Jarli never has a flash: its NVM is the OTP.
bool GemraFlashless(const SimFunction& Function)
{
    const GemraDeviceRow* row = GemraDeviceOf(Function.DeviceId);
    return GemraHasShadowRam(Function) && (Function.Gemra.Flashless || (row != nullptr && row->MacCode == 71));
}

uint32_t GemraShadowRamControlBits(const SimDeviceVisit& V)
{
    if (!GemraHasShadowRam(V.Function)) {
        return 0;
    }
    const uint32_t flash = GemraFlashless(V.Function) ? 0 : GEMRA_EECD_FLASH_DETECTED;
    const uint32_t bank = ReportedBank(V) != 0 ? GEMRA_EECD_SECTOR1_VALID : 0;
    const uint32_t dumped = V.Function.Gemra.NvmDumpUnfinished ? 0 : GEMRA_EECD_FLASH_UPDATE_DONE;
    return flash | bank | dumped;
}

void GemraShadowRamControlWritten(SimDeviceVisit& V, const GemraEepromWords& Words, uint32_t Value)
{
    if (!GemraHasShadowRam(V.Function) || (Value & GEMRA_EECD_FLASH_UPDATE) == 0 || GemraFlashless(V.Function)) {
        return;
    }
    GemraShadowRamCommit(V, Words);
}

bool GemraShadowRamCommit(SimDeviceVisit& V, const GemraEepromWords& Words)
{
    if (!GemraHasShadowRam(V.Function) || GemraFlashless(V.Function)) {
        return false;
    }
    V.Session.Count(CommitCounter);
    const uint32_t target = ValidBank(V) ^ 1;
    std::array<uint8_t, GEMRA_SHADOW_BANK_BYTES> bytes{};
    for (uint32_t word = 0; word < GEMRA_SHADOW_RAM_WORDS; word++) {
        const uint16_t value = Words.Word(V, word);
        bytes[2 * word] = static_cast<uint8_t>(value);
        bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    // One erase and a program per page, each a flash write the power may not survive;
    // only a whole bank is made the valid one.
    if (!GemraTakeFlashWrite(V)) {
        return false;
    }
    GemraFlashEraseCells(V, BankAddress(target), GEMRA_SHADOW_BANK_BYTES);
    for (uint32_t page = 0; page < GEMRA_SHADOW_BANK_BYTES; page += CommitPageBytes) {
        if (!GemraTakeFlashWrite(V)) {
            return false;
        }
        GemraFlashWriteCells(V, BankAddress(target) + page,
                             std::span<const uint8_t>(bytes).subspan(page, CommitPageBytes));
    }
    V.Set(ValidBankCell, target);
    StartCommitClock(V);
    // The old bank's signature (bits 15:14 of its word 0x12) is programmed to 00.
    std::array<uint8_t, 1> signature{};
    GemraFlashReadCells(V, BankAddress(target ^ 1) + SignatureByte, signature);
    signature[0] &= 0x3F;
    GemraFlashWriteCells(V, BankAddress(target ^ 1) + SignatureByte, signature);
    return true;
}

void GemraShadowRamWordWritten(SimDeviceVisit& V, const GemraEepromWords& Words, uint32_t Value)
{
    if ((Value & GEMRA_SRWR_START) == 0) {
        V.Set(GEMRA_SRWR, Value & ~GEMRA_SRWR_DONE);
        return;
    }
    if (V.Function.Gemra.ShadowRamWriteStuck) {
        V.Set(GEMRA_SRWR, Value & ~(GEMRA_SRWR_START | GEMRA_SRWR_DONE));
        return;
    }
    const uint32_t word = (Value >> 2) & 0x3FFF;
    if (word < GEMRA_SHADOW_RAM_WORDS) {
        V.Session.Count(WordWriteCounter);
        Words.Region.SetWord(V, word, static_cast<uint16_t>(Value >> 16));
    }
    V.Set(GEMRA_SRWR, (Value & ~GEMRA_SRWR_START) | GEMRA_SRWR_DONE);
}

void GemraShadowRamReload(SimDeviceVisit& V, const GemraEepromWords& Words)
{
    if (!GemraHasShadowRam(V.Function) || GemraFlashless(V.Function)) {
        return;
    }
    std::array<uint8_t, GEMRA_SHADOW_BANK_BYTES> bytes{};
    GemraFlashReadCells(V, BankAddress(ValidBank(V)), bytes);
    for (uint32_t word = 0; word < GEMRA_SHADOW_RAM_WORDS; word++) {
        Words.Region.SetWord(V, word, static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8));
    }
    // Receive address 0 takes the station address the loaded words 0-2 hold.
    auto word = [&](uint32_t Index) { return uint32_t{bytes[2 * Index]} | uint32_t{bytes[2 * Index + 1]} << 8; };
    V.Set(GEMRA_RAL0, word(0) | word(1) << 16);
    V.Set(GEMRA_RAH0, word(2) | GEMRA_RAH_VALID);
}

bool GemraShadowRamRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_NVM_CONTROL || !GemraHasShadowRam(V.Function)) {
        return false;
    }
    const uint32_t flash = GemraFlashless(V.Function) ? 0 : GEMRA_NVM_CONTROL_FLASH_DETECTED;
    const uint32_t running = CommitRunning(V) ? GEMRA_NVM_CONTROL_COMMIT_RUNNING : 0;
    *Value = V.Get(Offset) | flash | running | (ReportedBank(V) != 0 ? GEMRA_NVM_CONTROL_SECTOR1_VALID : 0);
    return true;
}

void GemraShadowRamCreate(SimDeviceVisit& V)
{
    if (!GemraFlashless(V.Function)) {
        return;
    }
    const std::vector<uint16_t> image = GemraEepromImage(V.Function);
    uint32_t dword = 0;
    for (uint32_t word = 0; word < 3; word++) {
        V.Set(GEMRA_INVM_DATA + 4 * dword++, uint32_t{image[word]} << 16 | word << 9 | GEMRA_INVM_WORD_RECORD);
    }
    V.Set(GEMRA_INVM_DATA + 4 * GEMRA_INVM_VERSION_DWORD,
          GEMRA_INVM_IMAGE_TYPE << 23 | GEMRA_INVM_VERSION << 3);
}

}  // namespace sim

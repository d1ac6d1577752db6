// The newest module-3 model's flash controller: a cycle of up to 64 bytes inside one
// 64-byte block read from or programmed into the adapter's flash, or one 4 KiB sector
// erased, done at once (the flash's own times go on the clock). A part that nothing can
// read (global blank flash), a range beyond the part and a failed NVM write end the cycle
// with the SPI-error bit; program data that does not fill the count, with the size
// mismatch bit. The data of a read waits in the firmware's registers for the host.
#include "sim/tolva/tolva_pesvo_flash_controller.h"

#include <array>

#include "sim/core/le_fields.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_pesvo.h"
#include "sim/tolva/tolva_hardware_pesvo_flctl.h"
#include "sim/tolva/tolva_pesvo_fw.h"
#include "sim/tolva/tolva_pesvo_nvm.h"

namespace sim {

namespace {

constexpr std::string_view ReadCounter = "tolva.pesvo.flash_controller.reads";
constexpr std::string_view ProgramCounter = "tolva.pesvo.flash_controller.programs";
constexpr std::string_view EraseCounter = "tolva.pesvo.flash_controller.erases";
constexpr std::string_view FailedCounter = "tolva.pesvo.flash_controller.failed";

// What the controller keeps between register accesses.
constexpr uint32_t ReadLeft = PesvoFirmwareRegisters + 0x14;     // dwords of the last read still to take
constexpr uint32_t ReadNext = PesvoFirmwareRegisters + 0x600;    // the next of them
constexpr uint32_t ProgramCount = PesvoFirmwareRegisters + 0x604;  // program dwords written so far
constexpr uint32_t ReadData = PesvoFirmwareRegisters + 0x640;    // 16 dwords
constexpr uint32_t ProgramData = PesvoFirmwareRegisters + 0x680;  // 16 dwords
constexpr uint32_t BlockDwords = PESVO_FLCTL_BLOCK / 4;

bool FitsOneBlock(uint32_t Offset, uint32_t Count)
{
    return Count != 0 && Count <= PESVO_FLCTL_BLOCK && Count % 4 == 0 &&
           Offset / PESVO_FLCTL_BLOCK == (Offset + Count - 1) / PESVO_FLCTL_BLOCK;
}

uint32_t Read(SimDeviceVisit& V, uint32_t Offset, uint32_t Count)
{
    V.Session.Count(ReadCounter);
    std::array<uint8_t, PESVO_FLCTL_BLOCK> data{};
    bool read = false;
    SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) {
        read = uint64_t{Offset} + Count <= Nvm.FlashSize() && Nvm.ReadFlash(Offset, std::span(data).first(Count));
    });
    if (!read) {
        return PESVO_FLCTL_FAILED;
    }
    for (uint32_t dword = 0; dword < Count / 4; dword++) {
        V.Set(ReadData + 4 * dword, le::Get32(data, 4 * dword));
    }
    V.Set(ReadNext, 0);
    V.Set(ReadLeft, Count / 4);
    return 0;
}

uint32_t Program(SimDeviceVisit& V, uint32_t Offset, uint32_t Count)
{
    V.Session.Count(ProgramCounter);
    const uint32_t written = V.Get(ProgramCount);
    V.Set(ProgramCount, 0);
    if (written != Count / 4) {
        return PESVO_FLCTL_SIZE_MISMATCH;
    }
    std::array<uint8_t, PESVO_FLCTL_BLOCK> data{};
    for (uint32_t dword = 0; dword < Count / 4; dword++) {
        le::Put32(data, 4 * dword, V.Get(ProgramData + 4 * dword));
    }
    SimFlashWrite outcome = SimFlashWrite::Failed;
    SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) {
        if (uint64_t{Offset} + Count <= Nvm.FlashSize() && !Nvm.TakeWriteFailure()) {
            outcome = Nvm.WriteFlash(Offset, std::span<const uint8_t>(data).first(Count));
        }
    });
    return outcome == SimFlashWrite::Done ? 0 : PESVO_FLCTL_FAILED;
}

uint32_t Erase(SimDeviceVisit& V, uint32_t Offset)
{
    V.Session.Count(EraseCounter);
    const uint32_t sector = Offset - Offset % PESVO_FLCTL_SECTOR;
    SimFlashWrite outcome = SimFlashWrite::Failed;
    SimPesvoWithNvm(V, [&](SimPesvoNvm& Nvm) {
        if (sector < Nvm.FlashSize() && !Nvm.TakeWriteFailure()) {
            outcome = Nvm.EraseFlash(sector, PESVO_FLCTL_SECTOR);
        }
    });
    return outcome == SimFlashWrite::Done ? 0 : PESVO_FLCTL_FAILED;
}

}  // namespace

void PesvoFlashCommandWritten(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & PESVO_FLCTL_GO) == 0) {
        V.Set(PESVO_FLCTL_COMMAND, Value);
        return;
    }
    const uint32_t setup = V.Get(PESVO_FLCTL_SETUP);
    const uint32_t offset = V.Get(PESVO_FLCTL_OFFSET);
    const uint32_t count = V.Get(PESVO_FLCTL_COUNT);
    const bool global = AdapterLead(V.Session.Host, V.Function, IsTolvaFunction).Tolva.Pesvo.GlobalBlankFlash;
    V.Set(ReadLeft, 0);
    uint32_t result = PESVO_FLCTL_FAILED;
    if (global) {
        // Nothing answers on the part's lines.
    } else if (setup == PESVO_FLCTL_SETUP_READ && FitsOneBlock(offset, count)) {
        result = Read(V, offset, count);
    } else if (setup == PESVO_FLCTL_SETUP_PROGRAM && FitsOneBlock(offset, count)) {
        result = Program(V, offset, count);
    } else if (setup == PESVO_FLCTL_SETUP_ERASE) {
        result = Erase(V, offset);
    }
    V.Set(ProgramCount, 0);
    if (result != 0) {
        V.Session.Count(FailedCounter);
    }
    V.Set(PESVO_FLCTL_RESULT, result);
    V.Set(PESVO_FLCTL_COMMAND, Value & ~PESVO_FLCTL_GO);  // done at once
}

uint32_t PesvoFlashDataRead(SimDeviceVisit& V)
{
    const uint32_t left = V.Get(ReadLeft);
    if (left == 0) {
        return 0xFFFFFFFF;
    }
    const uint32_t next = V.Get(ReadNext);
    V.Set(ReadLeft, left - 1);
    V.Set(ReadNext, next + 1);
    return V.Get(ReadData + 4 * (next % BlockDwords));
}

void PesvoFlashProgramDataWritten(SimDeviceVisit& V, uint32_t Value)
{
    const uint32_t written = V.Get(ProgramCount);
    if (written < BlockDwords) {
        V.Set(ProgramData + 4 * written, Value);
    }
    V.Set(ProgramCount, written + 1);
}

}  // namespace sim

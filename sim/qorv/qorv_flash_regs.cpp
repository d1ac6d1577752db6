// The simulated module-5 flash registers: byte programs and erases straight into the
// adapter's flash file, counted, refused while production firmware owns the flash; what they
// change of the valid Shadow RAM bank reaches the firmware's copy.
#include "sim/qorv/qorv_flash_regs.h"

#include <algorithm>
#include <array>

#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_hardware_flash.h"

namespace sim {

namespace {

// What an erase writes, a piece at a time.
constexpr uint32_t EraseChunk = 0x10000;
const std::array<uint8_t, EraseChunk>& ErasedBytes()
{
    static const std::array<uint8_t, EraseChunk> bytes = [] {
        std::array<uint8_t, EraseChunk> filled{};
        filled.fill(0xFF);
        return filled;
    }();
    return bytes;
}

bool EraseRange(SimQorvNvm& Nvm, uint32_t Offset, uint32_t Length)
{
    for (uint32_t done = 0; done < Length;) {
        const uint32_t piece = std::min(EraseChunk, Length - done);
        if (Nvm.WriteFlash(Offset + done, std::span<const uint8_t>(ErasedBytes().data(), piece)) !=
            SimFlashWrite::Done) {
            return false;
        }
        done += piece;
    }
    Nvm.FollowFlash(Offset, Length);
    return true;
}

}  // namespace

bool QorvRegisterFlashOpen(const SimQorvDescription& Board) { return Board.BlankNvm || Board.DebugFirmware; }

bool QorvProgramFlash(SimQorvNvm& Nvm, uint32_t Offset, std::span<const uint8_t> Bytes)
{
    if (uint64_t{Offset} + Bytes.size() > Nvm.FlashSize()) {
        return false;
    }
    std::array<uint8_t, 8> cells{};
    for (size_t done = 0; done < Bytes.size();) {
        const size_t piece = std::min(cells.size(), Bytes.size() - done);
        const std::span<uint8_t> now(cells.data(), piece);
        if (!Nvm.ReadFlash(Offset + static_cast<uint32_t>(done), now)) {
            return false;
        }
        for (size_t index = 0; index < piece; index++) {
            now[index] &= Bytes[done + index];
        }
        if (Nvm.WriteFlash(Offset + static_cast<uint32_t>(done), now) != SimFlashWrite::Done) {
            return false;
        }
        done += piece;
    }
    Nvm.FollowFlash(Offset, static_cast<uint32_t>(Bytes.size()));
    return true;
}

uint32_t QorvFlashCommand(SimSession& Session, SimQorvNvm* Nvm, uint32_t Command, uint8_t Data)
{
    const uint32_t code = (Command >> QORV_FLASH_COMMAND_SHIFT) & QORV_FLASH_COMMAND_MASK;
    if (Nvm == nullptr || code != QORV_FLASH_COMMAND_WRITE_BYTE) {
        Session.Count("qorv.flash_command.refused");
        return Command & ~QORV_FLASH_COMMAND_DONE;  // never done: the writer times out
    }
    const uint32_t offset = Command & QORV_FLASH_COMMAND_OFFSET_MASK;
    if (!QorvProgramFlash(*Nvm, offset, std::span<const uint8_t>(&Data, 1))) {
        Session.Count("qorv.flash_command.failed");
        return Command & ~QORV_FLASH_COMMAND_DONE;
    }
    Session.Count("qorv.flash_command.bytes");
    return Command | QORV_FLASH_COMMAND_DONE;
}

void QorvFlashErase(SimSession& Session, SimQorvNvm* Nvm, uint32_t Value)
{
    if (Nvm == nullptr) {
        Session.Count("qorv.flash_erase.refused");
        return;
    }
    if ((Value & QORV_FLA_DEVICE_ERASE) != 0) {
        Session.Count(EraseRange(*Nvm, 0, Nvm->FlashSize()) ? "qorv.flash_erase.device" : "qorv.flash_erase.failed");
        return;
    }
    const uint32_t sector = (Value >> QORV_FLA_SECTOR_SHIFT) & QORV_FLA_SECTOR_MASK;
    const uint64_t offset = uint64_t{sector} * QORV_FLASH_SECTOR;
    if (offset >= Nvm->FlashSize()) {
        Session.Count("qorv.flash_erase.refused");
        return;
    }
    Session.Count(EraseRange(*Nvm, static_cast<uint32_t>(offset), QORV_FLASH_SECTOR) ? "qorv.flash_erase.sectors"
                                                                                     : "qorv.flash_erase.failed");
}

}  // namespace sim

// ---- the SPI controller ----------------------------------------------------------------

namespace sim {

namespace {

// The controller's buffers live in registers above every BAR, so that they outlive a visit.
constexpr uint32_t SpiMachine = 0xFFFFFE00;
constexpr uint32_t SpiQueued = SpiMachine;            // program dwords queued
constexpr uint32_t SpiReadNext = SpiMachine + 4;      // next read dword handed out
constexpr uint32_t SpiProgram = SpiMachine + 0x10;    // 16 program dwords
constexpr uint32_t SpiReadBuffer = SpiMachine + 0x50;  // 16 read dwords
constexpr uint32_t SpiDwords = QORV_SPI_MAX_BYTES / 4;

uint32_t RunSpi(SimDeviceVisit& V, SimQorvNvm* Nvm, uint32_t Control)
{
    const uint32_t operation = V.Get(QORV_REG_SPI_OPERATION);
    const uint32_t offset = V.Get(QORV_REG_SPI_OFFSET);
    const uint32_t length = V.Get(QORV_REG_SPI_LENGTH);
    if (Nvm == nullptr) {
        V.Session.Count("qorv.spi.refused");
        return QORV_SPI_STATUS_ERROR;
    }
    const uint64_t end = uint64_t{offset} + (operation == QORV_SPI_ERASE_SECTOR ? 1 : length);
    if (end > Nvm->FlashSize()) {
        V.Session.Count("qorv.spi.outside");
        return QORV_SPI_STATUS_ERROR;
    }
    if (operation == QORV_SPI_ERASE_SECTOR) {
        QorvFlashErase(V.Session, Nvm, QORV_FLA_SECTOR_ERASE | (offset / QORV_FLASH_SECTOR) << QORV_FLA_SECTOR_SHIFT);
        return 0;
    }
    const uint32_t dwords = (length + 3) / 4;
    if (length == 0 || length > QORV_SPI_MAX_BYTES) {
        return QORV_SPI_STATUS_SIZE_MISMATCH;
    }
    std::array<uint8_t, QORV_SPI_MAX_BYTES> bytes{};
    if (operation == QORV_SPI_PROGRAM) {
        if (V.Get(SpiQueued) != dwords) {
            return QORV_SPI_STATUS_SIZE_MISMATCH;
        }
        for (uint32_t dword = 0; dword < dwords; dword++) {
            const uint32_t value = V.Get(SpiProgram + 4 * dword);
            for (uint32_t b = 0; b < 4; b++) {
                bytes[4 * dword + b] = static_cast<uint8_t>(value >> (8 * b));
            }
        }
        const bool done = QorvProgramFlash(*Nvm, offset, std::span<const uint8_t>(bytes.data(), length));
        V.Session.Count(done ? "qorv.spi.programs" : "qorv.spi.failed");
        return done ? 0 : QORV_SPI_STATUS_ERROR;
    }
    if (operation == QORV_SPI_READ) {
        if (((Control >> QORV_SPI_READ_DWORDS_SHIFT) & QORV_SPI_READ_DWORDS_MASK) != length / 4) {
            return QORV_SPI_STATUS_SIZE_MISMATCH;
        }
        if (!Nvm->ReadFlash(offset, std::span<uint8_t>(bytes.data(), length))) {
            return QORV_SPI_STATUS_ERROR;
        }
        for (uint32_t dword = 0; dword < dwords; dword++) {
            uint32_t value = 0;
            for (uint32_t b = 0; b < 4; b++) {
                value |= uint32_t{bytes[4 * dword + b]} << (8 * b);
            }
            V.Set(SpiReadBuffer + 4 * dword, value);
        }
        V.Set(SpiReadNext, 0);
        V.Session.Count("qorv.spi.reads");
        return 0;
    }
    return QORV_SPI_STATUS_ERROR;
}

}  // namespace

void QorvSpiProgramData(SimDeviceVisit& V, uint32_t Value)
{
    const uint32_t queued = V.Get(SpiQueued);
    if (queued < SpiDwords) {
        V.Set(SpiProgram + 4 * queued, Value);
    }
    V.Set(SpiQueued, queued + 1);
}

void QorvSpiControl(SimDeviceVisit& V, SimQorvNvm* Nvm, uint32_t Value)
{
    if ((Value & QORV_SPI_START) != 0) {
        V.Set(QORV_REG_SPI_STATUS, RunSpi(V, Nvm, Value));
        V.Set(SpiQueued, 0);
    }
    V.Set(QORV_REG_SPI_CONTROL, Value & ~QORV_SPI_START);
}

uint32_t QorvSpiReadData(SimDeviceVisit& V)
{
    const uint32_t next = V.Get(SpiReadNext);
    V.Set(SpiReadNext, next + 1);
    return next < SpiDwords ? V.Get(SpiReadBuffer + 4 * next) : 0;
}

}  // namespace sim

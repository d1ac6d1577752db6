// The simulated module-5 flash registers: byte programs and erases straight into the
// adapter's flash file, counted, refused while production firmware owns the flash.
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

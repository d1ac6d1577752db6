// The simulated module-7 flash controller over the adapter's flash part: the operation,
// offset and count are plain registers, the start value runs the operation at once (its
// time spent on the host clock by the part), and the knobs can make it fail or stay busy.
#include "sim/uvo/uvo_spi.h"

#include <algorithm>
#include <array>
#include <span>

#include "sim/core/register_file.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "sim/uvo/uvo_flash.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_nvm_knobs.h"

namespace sim {

namespace {

constexpr uint32_t StartWrite = 0xC0000003;
constexpr uint32_t PageDwords = UVO_SPI_PAGE / 4;

// Runs the operation the registers describe; the status it leaves.
uint32_t Run(SimUvoDevice& Device, SimUvoNvmKnobs& Knobs)
{
    SimRegisterFile& registers = Device.Registers;
    const uint32_t operation = registers.Get(UVO_REG_SPI_OPERATION);
    const uint32_t offset = registers.Get(UVO_REG_SPI_OFFSET);
    const uint32_t count = registers.Get(UVO_REG_SPI_COUNT);
    // A globally blank flash is out of the controller's reach: only the bit-bang lines get to it.
    if (Knobs.Flash == SimUvoFlashMode::GlobalBlank || Device.Session.TakeFault(Knobs.SpiErrors, "uvo.spi_errors")) {
        return UVO_SPI_ERROR;
    }
    if (Device.Session.TakeFault(Knobs.SpiSizeMismatch, "uvo.spi_size_mismatch")) {
        return UVO_SPI_SIZE_MISMATCH;
    }
    const bool erase = operation == UVO_SPI_OP_ERASE;
    // A transfer stays inside one page and moves whole dwords; an erase takes its sector.
    const bool fits = erase ? count == UVO_SPI_ERASE_COUNT
                            : count != 0 && count <= UVO_SPI_PAGE && count % 4 == 0 &&
                                  offset / UVO_SPI_PAGE == (offset + count - 1) / UVO_SPI_PAGE;
    if (!fits) {
        return UVO_SPI_SIZE_MISMATCH;
    }
    uint32_t status = UVO_SPI_ERROR;
    SimUvoWithNvm(Device, [&](SimUvoNvm& Nvm, SimUvoDescription&) {
        if (offset >= Nvm.FlashSize()) {
            return;
        }
        Nvm.UseClock(&Device.Session);
        std::array<uint8_t, UVO_SPI_PAGE> bytes{};
        const std::span<uint8_t> page(bytes.data(), count);
        if (operation == UVO_SPI_OP_READ && Nvm.ReadFlash(offset, page)) {
            for (uint32_t dword = 0; dword < count / 4; dword++) {
                registers.Set(UVO_REG_SPI_READ_BUFFER + 4 * dword,
                              uint32_t{bytes[4 * dword]} | uint32_t{bytes[4 * dword + 1]} << 8 |
                                  uint32_t{bytes[4 * dword + 2]} << 16 | uint32_t{bytes[4 * dword + 3]} << 24);
            }
            // The port holds the first dword at once, for a host that reads it as memory.
            registers.Set(UVO_REG_SPI_READ_DATA, registers.Get(UVO_REG_SPI_READ_BUFFER));
            registers.Set(UVO_REG_SPI_READ_INDEX, 1);
            status = 0;
        } else if (operation == UVO_SPI_OP_WRITE && registers.Get(UVO_REG_SPI_WRITE_INDEX) * 4 == count) {
            for (uint32_t dword = 0; dword < count / 4; dword++) {
                const uint32_t value = registers.Get(UVO_REG_SPI_WRITE_BUFFER + 4 * dword);
                for (uint32_t byte = 0; byte < 4; byte++) {
                    bytes[4 * dword + byte] = static_cast<uint8_t>(value >> (8 * byte));
                }
            }
            status = Nvm.WriteFlash(offset, page) == SimFlashWrite::Done ? 0 : UVO_SPI_ERROR;
        } else if (erase) {
            status = Nvm.EraseFlash(offset - offset % UVO_SPI_SECTOR, UVO_SPI_SECTOR) == SimFlashWrite::Done
                         ? 0
                         : UVO_SPI_ERROR;
        }
        Nvm.UseClock(nullptr);
    });
    return status;
}

}  // namespace

void SimUvoPublishFlashMode(SimRegisterFile& Registers, const SimUvoNvmKnobs& Knobs)
{
    const uint32_t access = Registers.Get(UVO_REG_FLASH_ACCESS);
    uint32_t mode = access & ~(UVO_FLASH_ACCESS_NOT_BLANK | UVO_FLASH_ACCESS_NOT_GLOBALLY_BLANK);
    if (Knobs.Flash == SimUvoFlashMode::Normal) {
        mode |= UVO_FLASH_ACCESS_NOT_BLANK | UVO_FLASH_ACCESS_NOT_GLOBALLY_BLANK;
    } else if (Knobs.Flash == SimUvoFlashMode::Blank) {
        mode |= UVO_FLASH_ACCESS_NOT_GLOBALLY_BLANK;
    }
    const uint32_t exposed = Registers.Get(UVO_REG_FLASH_EXPOSED);
    const uint32_t window =
        Knobs.FlashWindow ? (exposed | UVO_FLASH_EXPOSED_BIT) : (exposed & ~UVO_FLASH_EXPOSED_BIT);
    if (mode != access) {  // every command publishes; nearly always it changes nothing
        Registers.Set(UVO_REG_FLASH_ACCESS, mode);
    }
    if (window != exposed) {
        Registers.Set(UVO_REG_FLASH_EXPOSED, window);
    }
}

bool SimUvoSpiStarts(uint32_t Offset, uint32_t Value)
{
    return Offset == UVO_REG_SPI_CONTROL && (Value == StartWrite || (Value & 0xFFFF00FF) == UVO_SPI_START);
}

void SimUvoSpiStart(SimUvoDevice& Device)
{
    SimUvoNvmKnobs* set = SimUvoNvmKnobsOf(Device.Session, Device.Function);
    SimUvoNvmKnobs unset;
    SimUvoNvmKnobs& knobs = set != nullptr ? *set : unset;
    Device.Registers.Set(UVO_REG_SPI_STATUS, Run(Device, knobs));
    Device.Registers.Set(UVO_REG_SPI_CONTROL, knobs.SpiStuck ? UVO_SPI_BUSY : 0);
}

void SimUvoSpiStore(SimRegisterFile& Registers, uint32_t Offset, uint32_t Value)
{
    if (Offset == UVO_REG_SPI_WRITE_DATA) {
        const uint32_t index = Registers.Get(UVO_REG_SPI_WRITE_INDEX);
        if (index < PageDwords) {
            Registers.Set(UVO_REG_SPI_WRITE_BUFFER + 4 * index, Value);
            Registers.Set(UVO_REG_SPI_WRITE_INDEX, index + 1);
        }
        return;
    }
    if (Offset == UVO_REG_SPI_OPERATION) {
        Registers.Set(UVO_REG_SPI_WRITE_INDEX, 0);  // a new operation fills its page afresh
    }
    Registers.Set(Offset, Value);
}

uint32_t SimUvoSpiRead(SimRegisterFile& Registers, uint32_t Offset)
{
    if (Offset != UVO_REG_SPI_READ_DATA) {
        return Registers.Get(Offset);
    }
    // Each read takes the port's dword and moves the next one in.
    const uint32_t value = Registers.Get(UVO_REG_SPI_READ_DATA);
    const uint32_t index = Registers.Get(UVO_REG_SPI_READ_INDEX);
    Registers.Set(UVO_REG_SPI_READ_INDEX, index + 1);
    Registers.Set(UVO_REG_SPI_READ_DATA,
                  index < PageDwords ? Registers.Get(UVO_REG_SPI_READ_BUFFER + 4 * index) : 0xFFFFFFFF);
    return value;
}

void SimUvoAccessFlashWindow(SimUvoDevice& Device, uint64_t Offset, uint8_t* Bytes, uint64_t Length, bool Write)
{
    if (Write) {
        Device.Session.Count("uvo.flash_window.writes_ignored");
        return;
    }
    std::memset(Bytes, 0xFF, Length);
    if ((Device.Registers.Get(UVO_REG_FLASH_EXPOSED) & UVO_FLASH_EXPOSED_BIT) == 0) {
        return;
    }
    Device.Session.Count("uvo.flash_window.reads");
    SimUvoWithNvm(Device, [&](SimUvoNvm& Nvm, SimUvoDescription&) {
        const uint64_t at = Offset - UVO_FLASH_WINDOW;
        if (at < Nvm.FlashSize()) {
            const uint64_t count = std::min<uint64_t>(Length, Nvm.FlashSize() - at);
            Nvm.ReadFlash(static_cast<uint32_t>(at), std::span<uint8_t>(Bytes, count));
        }
    });
}

}  // namespace sim

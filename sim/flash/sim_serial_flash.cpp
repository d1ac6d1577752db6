// The serial-flash part: commands are taken byte by byte while the chip select is low and
// carried out when it goes high, as real parts do; a busy part answers only status reads.
#include "sim/flash/sim_serial_flash.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr uint8_t OP_WRITE_STATUS = 0x01;
constexpr uint8_t OP_PAGE_PROGRAM = 0x02;
constexpr uint8_t OP_READ = 0x03;
constexpr uint8_t OP_WRITE_DISABLE = 0x04;
constexpr uint8_t OP_READ_STATUS = 0x05;
constexpr uint8_t OP_WRITE_ENABLE = 0x06;
constexpr uint8_t OP_FAST_READ = 0x0B;
constexpr uint8_t OP_LEGACY_ID_15 = 0x15;
constexpr uint8_t OP_STATUS_WRITE_ENABLE = 0x50;
constexpr uint8_t OP_LEGACY_ID_90 = 0x90;
constexpr uint8_t OP_JEDEC_ID = 0x9F;
constexpr uint8_t OP_LEGACY_ID_AB = 0xAB;

constexpr uint8_t STATUS_BUSY = 0x01;
constexpr uint8_t STATUS_WRITE_ENABLED = 0x02;
constexpr uint8_t STATUS_BLOCK_PROTECT = 0x3C;
constexpr uint8_t STATUS_WRITABLE = 0xBC;  // bit 7 and the block-protect bits
constexpr uint32_t PAGE_SIZE = 256;
constexpr uint32_t LINE_IDLE = 0xFF;

// The parts' own command sets. The auto-increment parts erase real 64 KB blocks.
constexpr std::array<SimSerialProfile, SimSerialProfileCount> Profiles = {{
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x1000, 0x10000},  // 1
    {0x62, 0x00, 0x52, 0x02, false, false, 0, 0x8000},        // 2
    {0x62, 0x00, 0x52, 0x02, false, false, 0, 0x10000},       // 3
    {0xC7, 0xD7, 0x00, 0x02, false, false, 0x1000, 0},        // 4
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x1000, 0x10000},  // 5
    {0xC7, 0x50, 0x81, 0x82, false, false, 0, 0x8000},        // 6
    {0x00, 0xD7, 0xD8, 0x02, false, false, 0x1000, 0x8000},   // 7
    {0x00, 0xD7, 0xD8, 0x02, false, false, 0x1000, 0x10000},  // 8
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x100, 0x10000},   // 9
    {0xC7, 0x00, 0x00, 0x02, false, false, 0, 0},             // 10
    {0xC7, 0x00, 0xD8, 0x02, false, false, 0, 0x8000},        // 11
    {0xC7, 0x00, 0xD8, 0x02, false, false, 0, 0x10000},       // 12
    {0x00, 0xDB, 0xD8, 0x02, false, false, 0x100, 0x10000},   // 13
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x1000, 0x10000},  // 14
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x1000, 0x10000},  // 15
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x100, 0x10000},   // 16
    {0xC7, 0x20, 0xD8, 0xAD, true, true, 0x1000, 0x10000},    // 17
    {0x60, 0x20, 0x52, 0xAF, true, true, 0x1000, 0x8000},     // 18
    {0x60, 0x20, 0x52, 0xAF, true, true, 0x1000, 0x8000},     // 19
    {0x62, 0x00, 0x52, 0x02, false, false, 0, 0x10000},       // 20
    {0x60, 0x20, 0x52, 0x02, false, true, 0x1000, 0x8000},    // 21
    {0x60, 0x20, 0x52, 0x02, false, true, 0x1000, 0x10000},   // 22
    {0xC7, 0xD7, 0xD8, 0x02, false, false, 0x1000, 0x8000},   // 23
    {0x00, 0xDB, 0xD8, 0x02, false, false, 0x100, 0x10000},   // 24
    {0xC7, 0x20, 0xD8, 0x02, false, false, 0x1000, 0x10000},  // 25
    {0xC7, 0x20, 0x00, 0x02, false, false, 0x1000, 0},        // 26
}};

uint8_t High(uint16_t Value) { return static_cast<uint8_t>(Value >> 8); }
uint8_t Low(uint16_t Value) { return static_cast<uint8_t>(Value); }

}  // namespace

const SimSerialProfile& SimGetSerialProfile(uint32_t Number)
{
    return Profiles.at(Number >= 1 && Number <= SimSerialProfileCount ? Number - 1 : 0);
}

SimSerialFlash::SimSerialFlash(SimFlashStorage& Storage, const SimSerialFlashConfig& Config)
    : Array_(Storage), Config_(Config), Profile_(SimGetSerialProfile(Config.Profile)), Status_(Config.InitialStatus)
{
}

bool SimSerialFlash::Busy() const { return Array_.Faults.StuckBusy ? BusyStarted_ : BusyPolls_ > 0; }

void SimSerialFlash::StartBusy(uint32_t Polls)
{
    BusyStarted_ = true;
    BusyPolls_ = Polls;
}

uint8_t SimSerialFlash::PollStatus()
{
    StatusPolls++;
    const uint8_t status = static_cast<uint8_t>(Status_ | (Busy() ? STATUS_BUSY : 0));
    if (BusyPolls_ > 0) {
        BusyPolls_--;
    }
    return status;
}

void SimSerialFlash::Select()
{
    Selected_ = true;
    Received_.clear();
}

uint32_t SimSerialFlash::AddressBytes() const
{
    uint32_t address = 0;
    for (size_t index = 1; index < 4 && index < Received_.size(); index++) {
        address = address << 8 | Received_[index];
    }
    return address;
}

uint8_t SimSerialFlash::Drive()
{
    if (!Selected_ || !Array_.Powered() || Received_.empty()) {
        return LINE_IDLE;
    }
    const uint8_t opcode = Received_[0];
    const size_t index = Received_.size();
    if (opcode == OP_READ_STATUS) {
        return PollStatus();
    }
    if (Busy()) {
        return LINE_IDLE;
    }
    const auto idByte = [&](const std::optional<uint16_t>& Id, size_t First) -> uint8_t {
        if (!Id || index < First) {
            return LINE_IDLE;
        }
        return (index - First) % 2 == 0 ? High(*Id) : Low(*Id);
    };
    switch (opcode) {
    case OP_JEDEC_ID: {
        const std::array<uint8_t, 3> id = {Config_.Manufacturer, Config_.MemoryType, Config_.Capacity};
        return Config_.AnswersJedecId && index <= id.size() ? id[index - 1] : LINE_IDLE;
    }
    case OP_LEGACY_ID_90:
        return idByte(Config_.LegacyId90, 4);
    case OP_LEGACY_ID_AB:
        return idByte(Config_.LegacyIdAB, 4);
    case OP_LEGACY_ID_15:
        return idByte(Config_.LegacyId15, 1);
    case OP_READ:
    case OP_FAST_READ:
        if (index >= (opcode == OP_READ ? 4u : 5u)) {
            return Array_.Read(ReadAddress_++);
        }
        return LINE_IDLE;
    default:
        return LINE_IDLE;
    }
}

void SimSerialFlash::Receive(uint8_t Byte)
{
    if (!Selected_) {
        return;
    }
    Received_.push_back(Byte);
    if (Received_.size() == 4) {
        ReadAddress_ = AddressBytes();
    }
}

void SimSerialFlash::Deselect()
{
    if (Selected_ && !Received_.empty() && Array_.Powered()) {
        Finish();
    }
    Selected_ = false;
    Received_.clear();
}

bool SimSerialFlash::TakesWrites() const
{
    return (Status_ & STATUS_WRITE_ENABLED) != 0 && (Status_ & STATUS_BLOCK_PROTECT) == 0;
}

void SimSerialFlash::Erase(uint32_t Address, uint32_t Sector)
{
    if (Sector != 0) {
        Array_.Erase(Address - Address % Sector, Sector);
    }
}

// Carries out the command whose chip select just went high.
void SimSerialFlash::Finish()
{
    const uint8_t opcode = Received_[0];
    if (opcode == OP_READ_STATUS) {
        return;
    }
    const bool addressed = Received_.size() >= 4 && !(AutoIncrementMode_ && opcode == Profile_.Program);
    const uint32_t address = addressed ? AddressBytes() : 0;
    const uint32_t dataBytes = static_cast<uint32_t>(Received_.size() - (addressed ? 4 : 1));
    Commands.push_back({opcode, address, dataBytes});
    if (Busy()) {
        Array_.Counters.RefusedWrites++;
        return;
    }
    const auto endWrite = [this](uint32_t Polls) {
        Status_ = static_cast<uint8_t>(Status_ & ~STATUS_WRITE_ENABLED);
        StartBusy(Polls);
    };
    const auto refuse = [this] { Array_.Counters.RefusedWrites++; };

    if (Profile_.AutoIncrement && opcode == Profile_.Program) {
        // Two data bytes per command: with an address the first, without one the next.
        uint32_t at = 0;
        if (AutoIncrementMode_ && Received_.size() == 3) {
            at = AutoIncrementAddress_;
        } else if (!AutoIncrementMode_ && Received_.size() == 6 && TakesWrites()) {
            at = address;
            AutoIncrementMode_ = true;
        } else {
            refuse();
            return;
        }
        const size_t data = Received_.size() - 2;
        if (Array_.Program(at, Received_[data])) {
            Array_.Program(at + 1, Received_[data + 1]);
        }
        AutoIncrementAddress_ = at + 2;
        StartBusy(0);
        return;
    }
    if (AutoIncrementMode_ && opcode != OP_WRITE_DISABLE) {
        refuse();
        return;
    }
    if (opcode == OP_PAGE_PROGRAM || (opcode == Profile_.Program && opcode != 0)) {
        if (!addressed || !TakesWrites()) {
            refuse();
            return;
        }
        // Past 256 bytes only the last 256 stay; the address wraps inside its page.
        const size_t first = Received_.size() - std::min<size_t>(dataBytes, PAGE_SIZE);
        const uint32_t page = address - address % PAGE_SIZE;
        for (size_t index = first; index < Received_.size(); index++) {
            const uint32_t column = (address + static_cast<uint32_t>(index - 4)) % PAGE_SIZE;
            if (!Array_.Program(page + column, Received_[index])) {
                break;
            }
        }
        endWrite(Config_.ProgramBusyPolls);
        return;
    }
    if (opcode != 0 && (opcode == Profile_.ChipErase || opcode == Profile_.SmallErase || opcode == Profile_.LargeErase)) {
        if (!TakesWrites() || (opcode != Profile_.ChipErase && !addressed)) {
            refuse();
            return;
        }
        if (opcode == Profile_.ChipErase) {
            Array_.Erase(0, Array_.Size());
        } else {
            Erase(address, opcode == Profile_.SmallErase ? Profile_.SmallSector : Profile_.LargeSector);
        }
        endWrite(Config_.EraseBusyPolls);
        return;
    }
    switch (opcode) {
    case OP_WRITE_ENABLE:
        Status_ |= STATUS_WRITE_ENABLED;
        break;
    case OP_WRITE_DISABLE:
        Status_ = static_cast<uint8_t>(Status_ & ~STATUS_WRITE_ENABLED);
        if (AutoIncrementMode_) {
            AutoIncrementMode_ = false;
            StartBusy(Config_.ProgramBusyPolls);
        }
        break;
    case OP_STATUS_WRITE_ENABLE:
        StatusWriteOpen_ = Profile_.StatusWriteEnable;
        break;
    case OP_WRITE_STATUS:
        if (Received_.size() >= 2 && ((Status_ & STATUS_WRITE_ENABLED) != 0 || StatusWriteOpen_)) {
            Status_ = static_cast<uint8_t>((Status_ & ~STATUS_WRITABLE) | (Received_[1] & STATUS_WRITABLE));
            Status_ = static_cast<uint8_t>(Status_ & ~STATUS_WRITE_ENABLED);
            StatusWriteOpen_ = false;
        } else {
            refuse();
        }
        break;
    default:
        break;
    }
}

}  // namespace sim

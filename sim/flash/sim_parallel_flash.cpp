// The parallel flash part's command state machine. Programs and erases take effect at
// once; the part then reads busy (bit 6 toggling) for the reads its configuration says.
#include "sim/flash/sim_parallel_flash.h"

namespace sim {

namespace {

constexpr uint32_t UNLOCK_ADDRESS_1 = 0x5555;
constexpr uint32_t UNLOCK_ADDRESS_2 = 0x2AAA;
constexpr uint8_t UNLOCK_1 = 0xAA;
constexpr uint8_t UNLOCK_2 = 0x55;
constexpr uint8_t CMD_ID = 0x90;
constexpr uint8_t CMD_RESET = 0xF0;
constexpr uint8_t CMD_PROGRAM = 0xA0;
constexpr uint8_t CMD_ERASE = 0x80;
constexpr uint8_t CMD_CHIP_ERASE = 0x10;
constexpr uint8_t CMD_SECTOR_ERASE = 0x30;
constexpr uint32_t SECTOR = 0x1000;

// The program-verify command set.
constexpr uint8_t PV_PROGRAM = 0x40;
constexpr uint8_t PV_PROGRAM_ALTERNATE = 0x10;
constexpr uint8_t PV_PROGRAM_VERIFY = 0xC0;
constexpr uint8_t PV_ERASE = 0x20;
constexpr uint8_t PV_ERASE_VERIFY = 0xA0;
constexpr uint8_t PV_RESET = 0xFF;

constexpr uint8_t TOGGLE_BIT = 0x40;

}  // namespace

void SimParallelFlash::StartBusy(uint32_t Toggles)
{
    BusyStarted_ = true;
    Toggles_ = Toggles;
}

uint8_t SimParallelFlash::PeekByte(uint32_t Address)
{
    if (Busy()) {
        return ToggleBit_;
    }
    if (IdMode_ && Address < 2) {
        return static_cast<uint8_t>(Address == 0 ? Config_.Id >> 8 : Config_.Id);
    }
    return Array_.Read(Address);
}

void SimParallelFlash::EndPageLoadWhenIdle(bool Reading)
{
    if (State_ != State::PageLoad) {
        return;
    }
    if (Clock != nullptr ? *Clock - LastLoad_ >= Config_.PageLoadNanoseconds : Reading) {
        CommitPage();
    }
}

uint8_t SimParallelFlash::ReadByte(uint32_t Address)
{
    EndPageLoadWhenIdle(true);
    if (State_ == State::Verify) {
        State_ = State::Read;
    }
    if (Busy()) {
        ToggleBit_ ^= TOGGLE_BIT;
        if (Toggles_ > 0) {
            Toggles_--;
        }
        return ToggleBit_;
    }
    return PeekByte(Address);
}

void SimParallelFlash::WriteByte(uint32_t Address, uint8_t Value)
{
    Writes.push_back({Address, Value});
    EndPageLoadWhenIdle(false);
    if (!Array_.Powered() || Busy()) {
        return;
    }
    if (Config_.Protocol == SimParallelProtocol::ProgramVerify) {
        WriteProgramVerify(Address, Value);
    } else {
        WriteUnlocked(Address, Value);
    }
}

void SimParallelFlash::CommitPage()
{
    State_ = State::Read;
    for (const SimBusWrite& write : Page_) {
        if (!Array_.Program(write.Address, write.Value)) {
            break;
        }
    }
    Page_.clear();
    StartBusy(Config_.ProgramToggles);
}

void SimParallelFlash::WriteUnlocked(uint32_t Address, uint8_t Value)
{
    const bool first = Address == UNLOCK_ADDRESS_1;
    const bool second = Address == UNLOCK_ADDRESS_2;
    switch (State_) {
    case State::Program:
        State_ = State::Read;
        Array_.Program(Address, Value);
        StartBusy(Config_.ProgramToggles);
        return;
    case State::PageLoad:
        // Only bytes of the page the load started in are taken.
        if (Page_.empty() || Address / Config_.PageSize == Page_.front().Address / Config_.PageSize) {
            Page_.push_back({Address, Value});
        }
        LastLoad_ = Clock != nullptr ? *Clock : 0;
        return;
    case State::Unlocked1:
        State_ = second && Value == UNLOCK_2 ? State::Unlocked2 : State::Read;
        return;
    case State::EraseSetup:
        State_ = first && Value == UNLOCK_1 ? State::EraseUnlocked1 : State::Read;
        return;
    case State::EraseUnlocked1:
        State_ = second && Value == UNLOCK_2 ? State::EraseUnlocked2 : State::Read;
        return;
    case State::EraseUnlocked2:
        State_ = State::Read;
        if (first && Value == CMD_CHIP_ERASE) {
            ChipErases++;
            Array_.Erase(0, Array_.Size());
            StartBusy(Config_.EraseToggles);
        } else if (Value == CMD_SECTOR_ERASE) {
            Array_.Erase(Address - Address % SECTOR, SECTOR);
            StartBusy(Config_.EraseToggles);
        }
        return;
    case State::Unlocked2:
        State_ = State::Read;
        if (!first) {
            return;
        }
        if (Value == CMD_ID) {
            IdMode_ = true;
        } else if (Value == CMD_RESET) {
            IdMode_ = false;
        } else if (Value == CMD_PROGRAM) {
            State_ = Config_.Protocol == SimParallelProtocol::PageWrite ? State::PageLoad : State::Program;
            LastLoad_ = Clock != nullptr ? *Clock : 0;
        } else if (Value == CMD_ERASE) {
            State_ = State::EraseSetup;
        }
        return;
    default:
        if (Value == CMD_RESET) {
            IdMode_ = false;
        }
        State_ = first && Value == UNLOCK_1 ? State::Unlocked1 : State::Read;
        return;
    }
}

void SimParallelFlash::WriteProgramVerify(uint32_t Address, uint8_t Value)
{
    if (State_ == State::ProgramSetup) {
        State_ = State::Read;
        Array_.Program(Address, Value);
        StartBusy(0);  // done at once, unless the part is stuck
        return;
    }
    if (State_ == State::BlockEraseSetup) {
        State_ = State::Read;
        if (Value == PV_ERASE) {
            ChipErases++;
            Array_.Erase(0, Array_.Size());
            StartBusy(0);
        }
        return;
    }
    switch (Value) {
    case PV_PROGRAM:
    case PV_PROGRAM_ALTERNATE:
        State_ = State::ProgramSetup;
        break;
    case PV_ERASE:
        State_ = State::BlockEraseSetup;
        break;
    case PV_PROGRAM_VERIFY:
    case PV_ERASE_VERIFY:
        State_ = State::Verify;
        break;
    case CMD_ID:
        IdMode_ = true;
        State_ = State::Read;
        break;
    case PV_RESET:
    case CMD_RESET:
        IdMode_ = false;
        State_ = State::Read;
        break;
    default:
        State_ = State::Read;
        break;
    }
}

}  // namespace sim

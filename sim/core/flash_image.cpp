// The flash image and the Shadow RAM working copy: bounded file access, the power-loss and
// write-failure knobs, the bank dump and power-up.
#include "sim/core/flash_image.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <vector>

#include "sim/core/le_fields.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}


std::array<uint8_t, 2> WordBytes(uint16_t Word)
{
    std::array<uint8_t, 2> bytes{};
    le::Put16(bytes, 0, Word);
    return bytes;
}

}  // namespace

SimFlashImage::SimFlashImage(std::filesystem::path Directory, const SimFlashLayout& Layout, uint32_t FlashBytes,
                             uint32_t ShadowRamBytes, SimFlashFaults Faults)
    : Directory(std::move(Directory)), Layout_(Layout), FlashBytes_(FlashBytes), ShadowRamBytes_(ShadowRamBytes),
      Faults_(Faults)
{
}

bool SimFlashImage::CreateFiles(std::span<const uint8_t> Flash, std::string* Error)
{
    CloseFiles();
    if (Flash.size() != FlashBytes_ || ShadowRamBytes_ > FlashBytes_) {
        return Fail(Error, "the flash image does not fit its geometry");
    }
    const std::string_view flash(reinterpret_cast<const char*>(Flash.data()), Flash.size());
    return WriteFileAtomically(Directory / Layout_.FlashFile, flash, Error) &&
           (Flat() || WriteFileAtomically(Directory / Layout_.ShadowRamFile, flash.substr(0, ShadowRamBytes_), Error));
}

bool SimFlashImage::OpenFiles(std::string* Error)
{
    auto open = [&](const char* Name, uint32_t Size, SimFileDescriptor& File) {
        if (!File.IsOpen()) {
            File = SimOpenStateFileOfSize(Directory / Name, O_RDWR, Size, Error);
        }
        return File.IsOpen();
    };
    return open(Layout_.FlashFile, FlashBytes_, Flash_) &&
           (Flat() || open(Layout_.ShadowRamFile, ShadowRamBytes_, ShadowRam_));
}

void SimFlashImage::CloseFiles()
{
    Flash_.Reset();
    ShadowRam_.Reset();
}

bool SimFlashImage::ReadFlash(uint32_t Offset, std::span<uint8_t> Out)
{
    return Flash_.IsOpen() && uint64_t{Offset} + Out.size() <= FlashBytes_ && SimReadAt(Flash_.Get(), Offset, Out);
}

bool SimFlashImage::TakeOperation()
{
    if (*Faults_.PowerLossArmed) {
        *Faults_.Changed = true;
        if (*Faults_.PowerLossAfter == 0) {
            *Faults_.PowerLossArmed = false;
            LosePower();
            return false;
        }
        (*Faults_.PowerLossAfter)--;
    }
    return true;
}

SimFlashWrite SimFlashImage::WriteFlash(uint32_t Offset, std::span<const uint8_t> Data)
{
    if (!Powered()) {
        return SimFlashWrite::PowerLost;
    }
    if (!Flash_.IsOpen() || uint64_t{Offset} + Data.size() > FlashBytes_) {
        return SimFlashWrite::Failed;
    }
    if (!TakeOperation()) {
        return SimFlashWrite::PowerLost;
    }
    if (Layout_.EraseBytes == 0) {
        return SimWriteAt(Flash_.Get(), Offset, Data) ? SimFlashWrite::Done : SimFlashWrite::Failed;
    }
    // A program can only clear bits: what was 0 stays 0.
    std::vector<uint8_t> cells(Data.size(), 0);
    if (!SimReadAt(Flash_.Get(), Offset, cells)) {
        return SimFlashWrite::Failed;
    }
    for (size_t index = 0; index < cells.size(); index++) {
        cells[index] &= Data[index];
    }
    if (Layout_.PageBytes != 0 && !Data.empty()) {
        const uint64_t pages = (Offset + Data.size() - 1) / Layout_.PageBytes - Offset / Layout_.PageBytes + 1;
        Spend(pages * Layout_.ProgramNanoseconds);
    }
    return SimWriteAt(Flash_.Get(), Offset, cells) ? SimFlashWrite::Done : SimFlashWrite::Failed;
}

SimFlashWrite SimFlashImage::EraseFlash(uint32_t Offset, uint32_t Length)
{
    if (!Powered()) {
        return SimFlashWrite::PowerLost;
    }
    const uint32_t sector = Layout_.EraseBytes;
    if (!Flash_.IsOpen() || sector == 0 || uint64_t{Offset} + Length > FlashBytes_) {
        return SimFlashWrite::Failed;
    }
    const std::vector<uint8_t> erased(sector, 0xFF);
    const uint64_t end = uint64_t{Offset} + Length;
    for (uint64_t at = Offset - Offset % sector; at < end; at += sector) {
        if (!TakeOperation()) {
            return SimFlashWrite::PowerLost;
        }
        Spend(Layout_.EraseNanoseconds);
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(sector, FlashBytes_ - at));
        if (!SimWriteAt(Flash_.Get(), at, std::span<const uint8_t>(erased).first(length))) {
            return SimFlashWrite::Failed;
        }
    }
    return SimFlashWrite::Done;
}

bool SimFlashImage::ReadShadowRam(uint32_t Offset, std::span<uint8_t> Out)
{
    if (Flat()) {
        return uint64_t{Offset} + Out.size() <= ShadowRamBytes_ && ReadFlash(Offset, Out);
    }
    return ShadowRam_.IsOpen() && uint64_t{Offset} + Out.size() <= ShadowRamBytes_ &&
           SimReadAt(ShadowRam_.Get(), Offset, Out);
}

bool SimFlashImage::WriteShadowRam(uint32_t Offset, std::span<const uint8_t> Data)
{
    if (Flat()) {
        return uint64_t{Offset} + Data.size() <= ShadowRamBytes_ && WriteFlash(Offset, Data) == SimFlashWrite::Done;
    }
    return ShadowRam_.IsOpen() && uint64_t{Offset} + Data.size() <= ShadowRamBytes_ &&
           SimWriteAt(ShadowRam_.Get(), Offset, Data);
}

std::vector<uint16_t> SimFlashImage::ShadowRamWords()
{
    std::vector<uint8_t> bytes(ShadowRamBytes_, 0);
    std::vector<uint16_t> words(ShadowRamBytes_ / 2, 0);
    if (ReadShadowRam(0, bytes)) {
        for (size_t index = 0; index < words.size(); index++) {
            words[index] = le::Get16(bytes, index * 2);
        }
    }
    return words;
}

bool SimFlashImage::ReadShadowRamWord(uint32_t Word, uint16_t* Value)
{
    std::array<uint8_t, 2> bytes{};
    if (!ReadShadowRam(Word * 2, bytes)) {
        return false;
    }
    *Value = le::Get16(bytes, 0);
    return true;
}

bool SimFlashImage::WriteShadowRamWord(uint32_t Word, uint16_t Value)
{
    return WriteShadowRam(Word * 2, WordBytes(Value));
}

bool SimFlashImage::TakeWriteFailure()
{
    if (*Faults_.WriteFailures == 0) {
        return false;
    }
    (*Faults_.WriteFailures)--;
    *Faults_.Changed = true;
    return true;
}

bool SimFlashImage::FirstWord(uint32_t Bank, uint16_t* Value)
{
    uint8_t bytes[2] = {};
    if (!ReadFlash(Bank * Layout_.BankBytes, bytes)) {
        return false;
    }
    *Value = le::Get16(bytes, 0);
    return true;
}

int SimFlashImage::ValidBank()
{
    if (Flat()) {
        return 0;  // the one Shadow RAM is always the one in use
    }
    uint16_t first = 0;
    uint16_t second = 0;
    const bool valid0 = FirstWord(0, &first) && Layout_.BankValid(first);
    const bool valid1 = FirstWord(1, &second) && Layout_.BankValid(second);
    if (valid0 == valid1) {
        return -1;
    }
    return valid0 ? 0 : 1;
}

SimFlashWrite SimFlashImage::Dump()
{
    if (!Powered()) {
        return SimFlashWrite::PowerLost;
    }
    if (Flat()) {
        return SimFlashWrite::Done;  // every Shadow RAM write went to the flash already
    }
    const int active = ValidBank();
    const int target = active == 0 ? 1 : 0;
    std::vector<uint8_t> copy(ShadowRamBytes_, 0);
    if (copy.size() < 2 || !ReadShadowRam(0, copy)) {
        return SimFlashWrite::Failed;
    }
    const uint16_t marked = Layout_.MarkBank(le::Get16(copy, 0), true);
    copy[0] = 0xFF;  // the new bank stays unmarked until every word is in
    copy[1] = 0xFF;
    DumpTarget() = target;
    if (!SaveState(nullptr)) {
        return SimFlashWrite::Failed;
    }
    const uint32_t base = static_cast<uint32_t>(target) * Layout_.BankBytes;
    if (Layout_.EraseBytes != 0) {
        // A part programs only what was erased: the bank's sectors go first.
        const SimFlashWrite erased = EraseFlash(base, ShadowRamBytes_);
        if (erased != SimFlashWrite::Done) {
            return erased;
        }
    }
    for (uint32_t offset = 0; offset < ShadowRamBytes_; offset += Layout_.ProgramBytes) {
        const uint32_t length = std::min(Layout_.ProgramBytes, ShadowRamBytes_ - offset);
        const SimFlashWrite written = WriteFlash(base + offset, std::span<const uint8_t>(copy).subspan(offset, length));
        if (written != SimFlashWrite::Done) {
            return written;
        }
    }
    SimFlashWrite written = WriteFlash(base, WordBytes(marked));
    if (written != SimFlashWrite::Done) {
        return written;
    }
    if (active >= 0) {
        uint16_t old = 0;
        if (!FirstWord(static_cast<uint32_t>(active), &old)) {
            return SimFlashWrite::Failed;
        }
        const uint32_t oldBase = static_cast<uint32_t>(active) * Layout_.BankBytes;
        written = WriteFlash(oldBase, WordBytes(Layout_.MarkBank(old, false)));
        if (written != SimFlashWrite::Done) {
            return written;
        }
    }
    DumpTarget() = -1;
    return SaveState(nullptr) ? SimFlashWrite::Done : SimFlashWrite::Failed;
}

bool SimFlashImage::PowerUp(std::string* Error)
{
    Powered() = true;
    if (Flat()) {
        DumpTarget() = -1;
        return true;
    }
    uint16_t first = 0;
    uint16_t second = 0;
    if (!FirstWord(0, &first) || !FirstWord(1, &second)) {
        return Fail(Error, "cannot read the Shadow RAM banks in " + (Directory / Layout_.FlashFile).string());
    }
    const bool valid0 = Layout_.BankValid(first);
    const bool valid1 = Layout_.BankValid(second);
    int keep = valid1 && !valid0 ? 1 : 0;
    if (valid0 && valid1) {
        // The new bank got its mark before the old one lost its own: the new one wins.
        keep = DumpTarget() >= 0 ? DumpTarget() : 0;
        const std::array<uint8_t, 2> cleared = WordBytes(Layout_.MarkBank(keep == 0 ? second : first, false));
        if (!SimWriteAt(Flash_.Get(), uint64_t(1 - keep) * Layout_.BankBytes, cleared)) {
            return Fail(Error, "cannot settle the Shadow RAM banks");
        }
    }
    DumpTarget() = -1;
    std::vector<uint8_t> bank(ShadowRamBytes_, 0);
    if (!ReadFlash(static_cast<uint32_t>(keep) * Layout_.BankBytes, bank) || !WriteShadowRam(0, bank)) {
        return Fail(Error, "cannot reload the Shadow RAM working copy");
    }
    return true;
}

void SimFlashImage::LosePower()
{
    Powered() = false;
    SaveState(nullptr);
}

}  // namespace sim

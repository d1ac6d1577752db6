// A small state file of a simulated firmware in two checksummed slots written in turn, so
// that a save is one pwrite and a crash in the middle of one leaves the previous state
// whole; a load takes the whole slot of the higher sequence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/state_file.h"

namespace sim {

class SimStateSlots {
public:
    static constexpr uint32_t SlotSize = 4096;
    static constexpr size_t HeaderSize = 20;  // magic, length, sequence (two words), checksum
    static constexpr size_t MaxText = SlotSize - HeaderSize;
    static constexpr uint64_t FileSize = 2 * SlotSize;

    explicit SimStateSlots(std::filesystem::path Path) : Path_(std::move(Path)) {}

    const std::filesystem::path& Path() const { return Path_; }
    bool IsOpen() const { return File_.IsOpen(); }
    // Forgets the file: the next save makes it new.
    void Close()
    {
        File_.Reset();
        Sequence_ = 0;
    }
    // Opens the file; it must be a regular file of its two slots.
    bool Open(std::string* Error);
    // The text of the newest whole slot.
    bool Load(std::string* Text, std::string* Error);
    // Writes Text into the slot the current state is not in; a file not open yet is made
    // new (through a rename), with its other slot empty.
    bool Save(std::string_view Text, std::string* Error);

private:
    std::filesystem::path Path_;
    SimFileDescriptor File_;
    uint64_t Sequence_ = 0;  // of the slot the current state was read from or written to
    std::vector<uint8_t> Slot_;  // the last slot written, kept for the next
    size_t SlotUsed_ = 0;
};

}  // namespace sim

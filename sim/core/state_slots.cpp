// The two-slot state file: encoding, checksum, load and save.
#include "sim/core/state_slots.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "sim/core/le_fields.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

constexpr uint32_t SlotMagic = 0x53465655;  // "UVFS"

bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

// FNV-1a over the length, the sequence and the text. A firmware saves its state after
// every command that changes it: the bytes go four a round.
uint32_t SlotChecksum(const uint8_t* Slot, size_t Length)
{
    uint32_t hash = 2166136261u;
    auto add = [&](const uint8_t* From, size_t Count) {
        size_t i = 0;
        for (; i + 4 <= Count; i += 4) {
            hash = (hash ^ From[i]) * 16777619u;
            hash = (hash ^ From[i + 1]) * 16777619u;
            hash = (hash ^ From[i + 2]) * 16777619u;
            hash = (hash ^ From[i + 3]) * 16777619u;
        }
        for (; i < Count; i++) {
            hash = (hash ^ From[i]) * 16777619u;
        }
    };
    add(Slot + 4, 12);
    add(Slot + SimStateSlots::HeaderSize, Length);
    return hash;
}

// Into Slot, a whole slot of zeros but for the Used bytes it held after the last encoding:
// a firmware saves its state after every command that changes it.
void EncodeSlot(std::vector<uint8_t>& Slot, size_t& Used, uint64_t Sequence, std::string_view Text)
{
    if (Slot.size() != SimStateSlots::SlotSize) {
        Slot.assign(SimStateSlots::SlotSize, 0);
        Used = 0;
    }
    const size_t used = SimStateSlots::HeaderSize + Text.size();
    if (used < Used) {
        std::memset(Slot.data() + used, 0, Used - used);
    }
    Used = used;
    le::Put32(Slot, 0, SlotMagic);
    le::Put32(Slot, 4, static_cast<uint32_t>(Text.size()));
    le::Put32(Slot, 8, static_cast<uint32_t>(Sequence));
    le::Put32(Slot, 12, static_cast<uint32_t>(Sequence >> 32));
    std::memcpy(Slot.data() + SimStateSlots::HeaderSize, Text.data(), Text.size());
    le::Put32(Slot, 16, SlotChecksum(Slot.data(), Text.size()));
}

// The text of a whole slot, or nothing when it is empty or cut short.
std::optional<std::string> DecodeSlot(std::span<const uint8_t> Slot, uint64_t* Sequence)
{
    const uint32_t length = le::Get32(Slot, 4);
    if (le::Get32(Slot, 0) != SlotMagic || length > SimStateSlots::MaxText ||
        le::Get32(Slot, 16) != SlotChecksum(Slot.data(), length)) {
        return std::nullopt;
    }
    *Sequence = le::Get32(Slot, 8) | uint64_t{le::Get32(Slot, 12)} << 32;
    return std::string(reinterpret_cast<const char*>(Slot.data() + SimStateSlots::HeaderSize), length);
}

}  // namespace

bool SimStateSlots::Open(std::string* Error)
{
    if (File_.IsOpen()) {
        return true;
    }
    File_ = SimOpenStateFileOfSize(Path_, O_RDWR, FileSize, Error);
    return File_.IsOpen();
}

bool SimStateSlots::Load(std::string* Text, std::string* Error)
{
    std::vector<uint8_t> slots(FileSize, 0);
    if (!Open(Error)) {
        return false;
    }
    if (!SimReadAt(File_.Get(), 0, slots)) {
        return Fail(Error, "cannot read " + Path_.string());
    }
    uint64_t first = 0;
    uint64_t second = 0;
    const std::optional<std::string> one = DecodeSlot(std::span(slots).first(SlotSize), &first);
    const std::optional<std::string> two = DecodeSlot(std::span(slots).subspan(SlotSize), &second);
    if (!one && !two) {
        return Fail(Error, Path_.string() + " holds no whole firmware state");
    }
    const bool takeTwo = two && (!one || second > first);
    *Text = takeTwo ? *two : *one;
    Sequence_ = takeTwo ? second : first;
    return true;
}

bool SimStateSlots::Save(std::string_view Text, std::string* Error)
{
    if (Text.size() > MaxText) {
        return Fail(Error, "the firmware state does not fit its slot");
    }
    EncodeSlot(Slot_, SlotUsed_, Sequence_ + 1, Text);
    const std::vector<uint8_t>& slot = Slot_;
    const uint32_t target = static_cast<uint32_t>((Sequence_ + 1) % 2);
    if (File_.IsOpen()) {
        if (!SimWriteAt(File_.Get(), uint64_t{target} * SlotSize, slot)) {
            return Fail(Error, "cannot write " + Path_.string() + ": " + std::strerror(errno));
        }
    } else {
        std::string bytes(FileSize, '\0');
        std::memcpy(bytes.data() + uint64_t{target} * SlotSize, slot.data(), slot.size());
        if (!WriteFileAtomically(Path_, bytes, Error) || !Open(Error)) {
            return false;
        }
    }
    Sequence_++;
    return true;
}

}  // namespace sim

// The bytes behind a simulated flash part or EEPROM: a small storage interface a device
// can put over a file that outlives the process, and the in-memory storage of the tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

class SimFlashStorage {
public:
    virtual ~SimFlashStorage() = default;
    virtual uint32_t Size() const = 0;
    // The range lies inside Size(); the part models fold or refuse addresses themselves.
    virtual void Read(uint32_t Address, std::span<uint8_t> Into) = 0;
    virtual void Write(uint32_t Address, std::span<const uint8_t> From) = 0;
    // Back to 0xFF for Length bytes from Address (inside Size()); a storage over a part of
    // its own erases there instead.
    virtual void Erase(uint32_t Address, uint32_t Length)
    {
        static constexpr std::array<uint8_t, 4096> Erased = [] {
            std::array<uint8_t, 4096> bytes{};
            bytes.fill(0xFF);
            return bytes;
        }();
        for (uint64_t done = 0; done < Length;) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(Erased.size(), Length - done));
            Write(static_cast<uint32_t>(Address + done), std::span<const uint8_t>(Erased.data(), chunk));
            done += chunk;
        }
    }
};

// Storage in memory, erased (0xFF) at the start.
class SimMemoryFlashStorage final : public SimFlashStorage {
public:
    explicit SimMemoryFlashStorage(uint32_t Size, uint8_t Fill = 0xFF) : Bytes_(Size, Fill) {}
    uint32_t Size() const override { return static_cast<uint32_t>(Bytes_.size()); }
    void Read(uint32_t Address, std::span<uint8_t> Into) override
    {
        std::copy_n(Bytes_.begin() + Address, Into.size(), Into.begin());
    }
    void Write(uint32_t Address, std::span<const uint8_t> From) override
    {
        std::copy(From.begin(), From.end(), Bytes_.begin() + Address);
    }
    std::vector<uint8_t>& Bytes() { return Bytes_; }

private:
    std::vector<uint8_t> Bytes_;
};

// One byte of a storage, and the whole of it.
inline uint8_t SimReadByte(SimFlashStorage& Storage, uint32_t Address)
{
    uint8_t value = 0;
    Storage.Read(Address, std::span<uint8_t>(&value, 1));
    return value;
}
inline void SimWriteByte(SimFlashStorage& Storage, uint32_t Address, uint8_t Value)
{
    Storage.Write(Address, std::span<const uint8_t>(&Value, 1));
}

}  // namespace sim

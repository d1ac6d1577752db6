// What the simulated NICs whose EEPROM sits behind their registers share: the EEPROM
// image kept in the device's register file above every BAR (so the journal carries its
// writes), the register-assisted word read and write in the bit layout the family gives,
// the software semaphore whose taken bit its first reader sets, and the station address
// of a function's description.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "sim/core/device_store.h"

namespace sim {

// The bits of a family's word read and write registers.
struct SimEepromRegisterBits {
    uint32_t Start;
    uint32_t Done;
    uint32_t AddressShift;
    uint32_t AddressMask;
    uint32_t DataShift;
};

// Word w is kept at Base + 4w as its complement, so that the erased words (0xFFFF) take
// no room in the file.
struct SimEepromRegion {
    uint32_t Base;
    uint32_t Words;
    SimEepromRegisterBits Bits;
    std::string_view ReadCounter;
    std::string_view WriteCounter;
    std::string_view RefusedCounter;

    uint16_t Word(const SimDeviceVisit& V, uint32_t At) const
    {
        return static_cast<uint16_t>(V.Get(Base + At * 4) ^ 0xFFFF);
    }
    void SetWord(SimDeviceVisit& V, uint32_t At, uint16_t Value) const { V.Set(Base + At * 4, Value ^ 0xFFFFu); }
    bool Holds(uint32_t Offset) const { return Offset >= Base && Offset - Base < Words * 4; }
};

// A write of the read register: a start reads the word (answered done, with its data;
// a word beyond the EEPROM reads all ones and is counted). Word gives the word as the
// device answers it.
template <typename WordOf>
void SimEepromReadRegister(SimDeviceVisit& V, const SimEepromRegion& Region, uint32_t Register, uint32_t Value,
                           WordOf&& Word)
{
    const SimEepromRegisterBits& bits = Region.Bits;
    if ((Value & bits.Start) == 0) {
        V.Set(Register, Value & ~bits.Done);
        return;
    }
    const uint32_t word = (Value >> bits.AddressShift) & bits.AddressMask;
    uint16_t data = 0xFFFF;
    if (word < Region.Words) {
        V.Session.Count(Region.ReadCounter);
        data = Word(word);
    } else {
        V.Session.Count(Region.RefusedCounter);
    }
    V.Set(Register, uint32_t{data} << bits.DataShift | word << bits.AddressShift | bits.Done);
}

// A write of the write register: a start writes the word, and the register shows done.
inline void SimEepromWriteRegister(SimDeviceVisit& V, const SimEepromRegion& Region, uint32_t Register,
                                   uint32_t Value)
{
    const SimEepromRegisterBits& bits = Region.Bits;
    if ((Value & bits.Start) != 0) {
        const uint32_t word = (Value >> bits.AddressShift) & bits.AddressMask;
        if (word < Region.Words) {
            V.Session.Count(Region.WriteCounter);
            Region.SetWord(V, word, static_cast<uint16_t>(Value >> bits.DataShift));
        } else {
            V.Session.Count(Region.RefusedCounter);
        }
    }
    V.Set(Register, (Value & ~bits.Start) | bits.Done);
}

// A read of a flash window whose start holds the EEPROM image, low byte of each word
// first; beyond the image the flash reads erased. Word gives the word as the device
// answers it.
template <typename WordOf>
void SimReadEepromFlash(const SimEepromRegion& Region, uint64_t Offset, uint8_t* Bytes, uint64_t Length, WordOf&& Word)
{
    for (uint64_t i = 0; i < Length; i++) {
        const uint64_t byte = Offset + i;
        const uint64_t word = byte / 2;
        const uint16_t value = word < Region.Words ? Word(static_cast<uint32_t>(word)) : 0xFFFF;
        Bytes[i] = static_cast<uint8_t>(byte % 2 == 0 ? value : value >> 8);
    }
}

// A read of a software semaphore: the reader that finds the taken bit clear holds it.
inline uint32_t SimReadSoftwareSemaphore(SimDeviceVisit& V, uint32_t Register, uint32_t TakenBit)
{
    const uint32_t stored = V.Get(Register);
    V.Set(Register, stored | TakenBit);
    return stored;
}

// "02:4b:52:10:00:01" as six bytes; an unreadable text gives zeros.
inline std::array<uint8_t, 6> SimStationAddress(const std::string& Text)
{
    std::array<unsigned, 6> parts{};
    std::array<uint8_t, 6> bytes{};
    if (std::sscanf(Text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                    &parts[5]) == 6) {
        std::transform(parts.begin(), parts.end(), bytes.begin(), [](unsigned Part) { return uint8_t(Part); });
    }
    return bytes;
}

// The receive-address pair of a station address: the low dword, and the high word with
// the family's valid bit.
inline std::pair<uint32_t, uint32_t> SimReceiveAddress(const std::array<uint8_t, 6>& Mac, uint32_t ValidBit)
{
    const uint32_t low = uint32_t{Mac[0]} | uint32_t{Mac[1]} << 8 | uint32_t{Mac[2]} << 16 | uint32_t{Mac[3]} << 24;
    return {low, uint32_t{Mac[4]} | uint32_t{Mac[5]} << 8 | ValidBit};
}

}  // namespace sim

// The CSR window some simulated NICs carry in configuration space: an address dword, with
// its enable bit, names a register that the data dword reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace sim {

struct SimConfigCsrWindow {
    uint32_t AddressOffset;  // byte offsets in configuration space
    uint32_t DataOffset;
    uint32_t Enable;
};

inline uint32_t SimConfigDword(const std::array<uint8_t, 4096>& Space, uint32_t Offset)
{
    uint32_t value = 0;
    std::memcpy(&value, Space.data() + Offset, sizeof(value));
    return value;
}

// The register the window names when Dword is its data dword and the window is enabled.
inline bool SimConfigCsrRegister(const SimConfigCsrWindow& Window, const std::array<uint8_t, 4096>& Space,
                                 uint32_t Dword, uint32_t* Offset)
{
    if (Dword * 4 != Window.DataOffset) {
        return false;
    }
    const uint32_t address = SimConfigDword(Space, Window.AddressOffset);
    *Offset = address & ~Window.Enable;
    return (address & Window.Enable) != 0;
}

// After a dword of Space was written: a write of the data dword reaches the register.
template <typename ACCESS>
void SimConfigCsrWritten(const SimConfigCsrWindow& Window, std::array<uint8_t, 4096>& Space, uint32_t Dword,
                         ACCESS Access)
{
    uint32_t offset = 0;
    if (SimConfigCsrRegister(Window, Space, Dword, &offset)) {
        uint32_t value = SimConfigDword(Space, Window.DataOffset);
        Access(true, offset, &value);
    }
}

// Before a dword of Space is read: the data dword takes the register's value.
template <typename ACCESS>
void SimConfigCsrRead(const SimConfigCsrWindow& Window, std::array<uint8_t, 4096>& Space, uint32_t Dword,
                      ACCESS Access)
{
    uint32_t offset = 0;
    if (SimConfigCsrRegister(Window, Space, Dword, &offset)) {
        uint32_t value = 0xFFFFFFFF;
        Access(false, offset, &value);
        std::memcpy(Space.data() + Window.DataOffset, &value, sizeof(value));
    }
}

}  // namespace sim

// Kavsi's mPHY as the simulated device knows it: its registers behind the address and
// control register (0x24) and the data register (0x0E10), each kept as written.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// The mPHY window: the address (bits 0-15) written to the control register names the
// register the data register reaches; bit 31 closes the window, bit 30 opens it again,
// bit 16 would say the mPHY is busy (this one never is).
constexpr uint32_t GEMRA_MPHY_CONTROL = 0x00024;
constexpr uint32_t GEMRA_MPHY_DATA = 0x00E10;
constexpr uint32_t GEMRA_MPHY_ADDRESS_MASK = 0xFFFF;
constexpr uint32_t GEMRA_MPHY_OPEN = 1u << 30;
constexpr uint32_t GEMRA_MPHY_CLOSE = 1u << 31;

// The data register on a kavsi board; false for another register or board.
bool GemraMphyRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// The control and data registers on a kavsi board (the control register also keeps what
// is written, as the SerDes control it is on the other boards); false for the others.
bool GemraMphyWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// An mPHY register as the device holds it (a test's look).
uint32_t GemraMphyRegister(const SimDeviceVisit& V, uint32_t Address);

}  // namespace sim

// The simulated module-0 device's Energy Efficient Ethernet state: the LPI control
// register's status bit that reports the transmit side in low-power idle.
#pragma once

#include <cstdint>

#include "sim/core/register_file.h"

namespace sim {

struct SimDeviceVisit;

constexpr uint32_t GEMRA_EEER = 0x00E30;
constexpr uint32_t GEMRA_EEE_SETUP = 0x00E34;
constexpr uint32_t GEMRA_EEER_TX_LPI = 1u << 16;      // transmit LPI enabled
constexpr uint32_t GEMRA_EEER_TX_LPI_STATUS = 1u << 31;  // the transmitter is in LPI now
constexpr uint64_t GEMRA_LPI_IDLE_NANOSECONDS = 100'000;  // idle time before LPI is entered

// A read of the LPI control register: true when it took it.
bool GemraEeeRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// A device reset keeps the LPI control and set-up as they were: a test enables EEE and
// then resets the adapter to start it, and still expects low-power idle.
void GemraEeeKeepOverReset(const SimDeviceVisit& V, SimRegisterValues& Registers);
// Every frame the port sends ends an idle period.
void GemraEeeFrameSent(SimDeviceVisit& V);

}  // namespace sim

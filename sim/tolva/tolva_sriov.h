// The SR-IOV capability of a simulated module-3 physical function.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

struct SimFunction;

// Fills the body of the SR-IOV capability that the function's description places at its
// fixed offset (pavil and Pemra): the VFs it offers, where they sit and their device ID.
void TolvaApplyToConfigSpace(const SimFunction& Function, std::array<uint8_t, 4096>& Space);

struct SimSession;
// The configuration header (16 dwords) of an enabled VF of a pavil or Pemra PF at the
// routing ID (bus, device/function byte) the PF's capability gives it; false when none.
bool TolvaVfHeader(SimSession& Session, uint32_t Segment, uint8_t Bus, uint8_t DeviceFunction,
                   std::array<uint32_t, 16>& Header);

}  // namespace sim

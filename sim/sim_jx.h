// The kernel side of the simulated Jx diagnostic driver: the "kel" interface's four
// callbacks and their function codes, answered from the host description, and the
// simulated host's physical memory as the driver reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "sim/sim_session.h"

namespace sim {

// Answers one callback: 0, or a negative errno-style result of the management call.
// Requests the driver refuses (bad addresses, lengths, locations) are answered in their
// result fields and counted as "jx.cbN.fnM.refused".
int InvokeJxDriver(SimSession& Session, uint32_t CallbackId, void* Request);

// A device raises an interrupt: the driver sets the received flag of the function's
// kernel-mode context when its interrupts are set up (callback 18); false when they are not.
bool RaiseJxInterrupt(SimSession& Session, const SimFunction& Function);

// Physical memory as the host decodes it: the first megabyte with the firmware tables,
// the driver's memory pool, the PCI Express configuration window of the MCFG table, and
// the functions' memory BARs (backed by their register files).
// The number of bytes from Physical, at most Length, that one of them backs (0: none).
uint64_t PhysicalReach(SimSession& Session, uint64_t Physical, uint64_t Length);
// Whole ranges inside one of them only; false (and nothing touched) otherwise.
bool ReadPhysical(SimSession& Session, uint64_t Physical, std::span<uint8_t> Into);
bool WritePhysical(SimSession& Session, uint64_t Physical, std::span<const uint8_t> From);

// A function's configuration space as the driver has written it (built from the
// description on first use).
std::array<uint8_t, PciConfigSize>& ConfigSpaceOf(SimSession& Session, const SimFunction& Function);
// The plain register file behind a BAR of a function that no device model decodes
// (dword offsets; an offset never written is absent).
std::map<uint32_t, uint32_t>& BarRegistersOf(SimSession& Session, const SimFunction& Function, size_t Bar);
// Low memory with the firmware tables, built from the description on first use.
std::vector<uint8_t>& LowMemoryOf(SimSession& Session);

}  // namespace sim

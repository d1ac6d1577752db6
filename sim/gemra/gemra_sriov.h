// SR-IOV of a simulated fespo physical function: the capability's body, the VF windows its
// VF BARs decode while the VFs are enabled, each VF's registers (kept in the parent's
// register file and reached under the parent's lock), the PF/VF mailbox with the PF's agent
// that answers the VF message set, and the VFs' free-running statistics.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace sim {

struct SimDeviceVisit;
struct SimFunction;
struct SimSession;

// Fills the capability at 0x160 of a fespo function whose description places one there:
// the VFs it offers, where they sit, their device ID, the page size and the VF BARs (at
// the function's BAR 1 and behind it, which is where VF space is found on the board).
void GemraApplySriovToConfigSpace(const SimFunction& Function, std::array<uint8_t, 4096>& Space);

// One enabled VF's window: its BAR 0 (registers) or BAR 3.
struct GemraVfWindow {
    const SimFunction* Parent;
    uint32_t Vf;
    uint32_t Bar;
    uint64_t Start;
    uint64_t Length;
};
// The window that holds Physical, when a fespo has its VFs and their memory enabled.
std::optional<GemraVfWindow> GemraVfWindowAt(SimSession& Session, uint64_t Physical);

// A byte range of a VF's window, under its parent's lock (the device's own file).
bool GemraAccessVfWindow(SimSession& Session, const GemraVfWindow& Window, uint64_t Offset, uint8_t* Bytes,
                         uint64_t Length, bool Write);

// A parent's register read as its own driver would see it (the device's read path).
using GemraParentRead = uint32_t (*)(SimDeviceVisit& V, uint32_t Offset);
// A VF's dword at Offset of its window (Bar 3: the second window), in a visit of the parent.
uint32_t GemraVfRead(SimDeviceVisit& V, uint32_t Vf, uint32_t Bar, uint32_t Offset, GemraParentRead Parent);
void GemraVfWrite(SimDeviceVisit& V, uint32_t Vf, uint32_t Bar, uint32_t Offset, uint32_t Value);

// The PF's mailbox registers (its control per VF, the cause and reset registers); false
// for any other register or a model without VFs.
bool GemraMailboxRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraMailboxWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

// Traffic of VF Vf in its parent's visit: Add more on the 32-bit counter at Counter (one
// of GEMRA_VF_COUNTERS), which wraps as the hardware's does.
void GemraCountVfTraffic(SimDeviceVisit& V, uint32_t Vf, uint32_t Counter, uint32_t Add);
// The parent's register-file offset of VF Vf's register at Offset of its window.
uint32_t GemraVfRegister(uint32_t Vf, uint32_t Offset);
// The VF a frame arriving at the parent's port is for (the pool of the receive-address
// entry that holds its destination, while that VF receives); none: the PF's.
// Whether the parent's VFs are on: its receive pools are then theirs.
bool GemraVfsEnabled(const SimDeviceVisit& V);
std::optional<uint32_t> GemraVfReceiverOf(SimDeviceVisit& V, std::span<const uint8_t> Frame);

// Word Word of the last message VF Vf posted, as its PF received it (before any answer).
uint32_t GemraVfLastRequestWord(SimDeviceVisit& V, uint32_t Vf, uint32_t Word);

}  // namespace sim

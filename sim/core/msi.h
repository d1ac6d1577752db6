// Message-signalled interrupts of a simulated PCI function, once for every family: the
// MSI capability (64-bit address, data, per-vector mask and pending bits) and the MSI-X
// table and pending-bit array in the BAR the capability names, as configuration space
// and the table hold them; a raised vector writes its message data into host memory,
// or waits in its pending bit while masked and goes out when it is unmasked. Without
// either mode the function's line interrupt is what reaches the host. Every interrupt
// that reaches the host also sets the diagnostic driver's received flag when it armed one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

struct SimFunction;
struct SimSession;

// What a family gives the interrupt machinery: which functions are its own, and what its
// device does when a held MSI-X message goes out after an unmask (the family's
// auto-clear of the cause). MessageSent runs outside every device visit.
struct SimMsiFamily {
    bool (*Belongs)(const SimFunction& Function);
    void (*MessageSent)(SimSession& Session, const SimFunction& Function, uint32_t Vector);
};
// Each family joins once, as the program starts. Always true.
bool SimMsiJoin(const SimMsiFamily& Family);

enum class SimInterruptMode : uint8_t { Line, Msi, Msix };
// The mode configuration space puts the function in now (MSI-X before MSI).
SimInterruptMode SimInterruptModeOf(SimSession& Session, const SimFunction& Function);

enum class SimInterruptOutcome : uint8_t {
    Delivered,  // the message is in host memory, or the line reached the host
    Pending,    // masked: it waits in its pending bit
    Lost,       // no memory of the host's pool backs the message's address
};
// The device raises Vector (MSI-X: an entry of the table; MSI and the line take any
// vector as their one). May run inside the device's visit: it touches no device.
SimInterruptOutcome SimRaiseInterrupt(SimSession& Session, const SimFunction& Function, uint32_t Vector);

// Dword Index of the MSI-X pending-bit array (vectors 32 Index on), for a family's mirror
// register of it; 0 without MSI-X.
uint32_t SimMsixPendingDword(SimSession& Session, const SimFunction& Function, uint32_t Index);

// An access to a BAR other than the family's own register window: true when it lies in
// the function's MSI-X table or pending-bit array, which then answered it. The table
// keeps what is written (an entry never written is masked, as after a reset); an unmask
// sends the vector's held message; the pending bits ignore writes.
bool SimMsixAccess(SimSession& Session, const SimFunction& Function, size_t Bar, uint64_t Offset, uint8_t* Bytes,
                   uint64_t Length, bool Write);

// After a configuration dword was written: an MSI vector unmasked, or MSI-X enabled or
// its function mask lifted, sends what was held.
void SimMsiConfigWritten(SimSession& Session, const SimFunction& Function, uint32_t Dword);

}  // namespace sim

// A register mailbox of admin commands, as the simulated firmwares answer one: a control
// register whose pending bit the driver sets, a 32-byte descriptor in eight registers, a
// data window, and a second descriptor for an answer that comes later. The firmware takes
// the command when the pending bit rises and answers at once (answer bit, pending cleared)
// or in two phases (an acknowledgement while still pending, the final answer a few polls
// later in the second descriptor). A set whose descriptor holds an owner word or stamp
// names the dwords a reply never writes. What a command is in flight is kept in the
// device's own registers, so that every process sees it. A firmware that answers after a
// reply time (or never) starts and answers in two steps.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

struct SimMailboxLayout {
    uint32_t Control;          // pending bit 1, answer bit 2, second-answer bit 3
    uint32_t Enable;           // bit 0: the set is on (may be Control itself)
    uint32_t Descriptor;       // eight dwords
    uint32_t LaterDescriptor;  // eight dwords of the second answer
    uint32_t Window;           // the data window
    uint32_t WindowBytes;
    uint32_t KeptDwords;       // bit i: a reply leaves descriptor dword i as it is
    uint32_t Machine;          // 12 registers of the device's own: the command in flight
    uint16_t FlagBuffer;       // a buffer is attached
    uint16_t FlagRead;         // the firmware reads the buffer
    std::string_view Commands; // counters
    std::string_view Deferred;
    std::string_view Disabled;
    std::string_view WhilePending;
    uint8_t WindowFill;   // what completes the reply's last dword
    bool WindowCleared;   // every reply rewrites the whole window, zeros past its data
};

constexpr uint32_t SimMailboxPending = 1u << 1;
constexpr uint32_t SimMailboxAnswer = 1u << 2;
constexpr uint32_t SimMailboxLaterAnswer = 1u << 3;
// Polls of the control register after which a two-phase command gives its final answer.
constexpr uint32_t SimMailboxLaterPolls = 2;

// The firmware's part: the descriptor (replaced by the reply) and the data (the request's
// when the firmware reads the buffer, the reply's on return).
using SimMailboxExecute = void (*)(void* Context, SimDeviceVisit& V, SimDescriptor& Descriptor,
                                   std::vector<uint8_t>& Buffer);

// The control register was written: a rising pending bit on an enabled set runs the
// command, answered in two phases when TwoPhase.
void SimMailboxControlWritten(SimDeviceVisit& V, const SimMailboxLayout& Layout, uint32_t Value, bool TwoPhase,
                              SimMailboxExecute Execute, void* Context);
// The steps of the above for a firmware that answers later than the write: the value
// stored, and whether it starts a command (an enabled set, a rising pending bit)...
bool SimMailboxStarts(SimDeviceVisit& V, const SimMailboxLayout& Layout, uint32_t Value);
// ...and the command that stands in the registers run and answered.
void SimMailboxRun(SimDeviceVisit& V, const SimMailboxLayout& Layout, bool TwoPhase, SimMailboxExecute Execute,
                      void* Context);
// The control register is about to be read: a two-phase command moves on. True once no
// answer is owed any more.
bool SimMailboxControlPolled(SimDeviceVisit& V, const SimMailboxLayout& Layout);
// Whether a command is in flight (its control register then belongs to it).
bool SimMailboxBusy(const SimDeviceVisit& V, const SimMailboxLayout& Layout);
// A reset drops the answer owed.
void SimMailboxDrop(SimDeviceVisit& V, const SimMailboxLayout& Layout);

template <typename Work>
SimMailboxExecute SimMailboxThunk()
{
    return [](void* Context, SimDeviceVisit& Visit, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer) {
        (*static_cast<Work*>(Context))(Visit, Descriptor, Buffer);
    };
}

template <typename Work>
void SimMailboxControlWritten(SimDeviceVisit& V, const SimMailboxLayout& Layout, uint32_t Value, bool TwoPhase,
                              Work&& Do)
{
    SimMailboxControlWritten(V, Layout, Value, TwoPhase, SimMailboxThunk<std::remove_reference_t<Work>>(), &Do);
}

template <typename Work>
void SimMailboxRun(SimDeviceVisit& V, const SimMailboxLayout& Layout, bool TwoPhase, Work&& Do)
{
    SimMailboxRun(V, Layout, TwoPhase, SimMailboxThunk<std::remove_reference_t<Work>>(), &Do);
}

}  // namespace sim

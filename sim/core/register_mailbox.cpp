// The register mailbox of admin commands: the command read from its registers, run by the
// family's firmware, and answered in one phase or two.
#include "sim/core/register_mailbox.h"

#include <algorithm>

#include "sim/core/le_fields.h"

namespace sim {

namespace {

constexpr uint32_t DescriptorDwords = SimRingEntrySize / 4;
// The machine registers: the state, the polls so far, the final answer's eight dwords.
constexpr uint32_t MachineState = 0x0;
constexpr uint32_t MachinePolls = 0x4;
constexpr uint32_t MachineFinal = 0x8;
enum : uint32_t { Idle = 0, LaterAnswerOwed = 1 };

// Kept names the dwords left as they are (the second descriptor keeps none).
void WriteDescriptor(SimDeviceVisit& V, uint32_t Kept, uint32_t Base, const SimDescriptor& Reply)
{
    for (uint32_t dword = 0; dword < DescriptorDwords; dword++) {
        if ((Kept >> dword & 1u) == 0) {
            V.Set(Base + 4 * dword, le::Get32(Reply, 4 * dword));
        }
    }
}

// The reply's data, its last dword completed with the set's fill; a set that clears its
// window has zeros past the data.
void WriteWindow(SimDeviceVisit& V, const SimMailboxLayout& Layout, const std::vector<uint8_t>& Data)
{
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(Data.size(), Layout.WindowBytes));
    const uint32_t whole = length / 4 * 4;
    for (uint32_t at = 0; at < whole; at += 4) {
        V.Set(Layout.Window + at, le::Get32(Data, at));
    }
    if (whole < length) {  // the last bytes, in a dword of their own
        uint8_t word[4] = {Layout.WindowFill, Layout.WindowFill, Layout.WindowFill, Layout.WindowFill};
        std::copy(Data.begin() + whole, Data.begin() + length, word);
        V.Set(Layout.Window + whole, le::Get32(word, 0));
    }
    if (Layout.WindowCleared) {
        V.Registers().Clear(Layout.Window + (length + 3) / 4 * 4, Layout.Window + Layout.WindowBytes);
    }
}

void Count(SimDeviceVisit& V, std::string_view Counter)
{
    if (!Counter.empty()) {
        V.Session.Count(Counter);
    }
}

// The buffer every command is carried in, kept between commands.
std::vector<uint8_t>& CommandBuffer()
{
    static std::vector<uint8_t> buffer;
    return buffer;
}

}  // namespace

bool SimMailboxBusy(const SimDeviceVisit& V, const SimMailboxLayout& Layout)
{
    return V.Get(Layout.Machine + MachineState) != Idle;
}

bool SimMailboxStarts(SimDeviceVisit& V, const SimMailboxLayout& Layout, uint32_t Value)
{
    const bool start = (Value & SimMailboxPending) != 0 && (V.Get(Layout.Control) & SimMailboxPending) == 0;
    V.Set(Layout.Control, Value);
    if (!start) {
        return false;
    }
    if ((V.Get(Layout.Enable) & 1u) == 0) {
        Count(V, Layout.Disabled);
        return false;  // nobody looks at the registers: the command stays pending
    }
    return true;
}

void SimMailboxRun(SimDeviceVisit& V, const SimMailboxLayout& Layout, bool TwoPhase, SimMailboxExecute Execute,
                      void* Context)
{
    SimDescriptor command{};
    for (uint32_t dword = 0; dword < DescriptorDwords; dword++) {
        le::Put32(command, 4 * dword, V.Get(Layout.Descriptor + 4 * dword));
    }
    std::vector<uint8_t>& buffer = CommandBuffer();
    buffer.clear();
    const uint16_t flags = le::Get16(command, SimDescFlags);
    if ((flags & Layout.FlagRead) != 0) {
        const uint32_t length = std::min<uint32_t>(le::Get16(command, SimDescDatalen), Layout.WindowBytes);
        for (uint32_t at = 0; at < length; at += 4) {
            uint8_t word[4];
            le::Put32(word, 0, V.Get(Layout.Window + at));
            buffer.insert(buffer.end(), word, word + std::min<uint32_t>(4, length - at));
        }
    }
    const SimDescriptor request = command;
    Execute(Context, V, command, buffer);
    if ((flags & Layout.FlagBuffer) == 0) {
        buffer.clear();
    }
    if ((flags & Layout.FlagBuffer) != 0 || Layout.WindowCleared) {
        WriteWindow(V, Layout, buffer);
    }
    const uint32_t control = V.Get(Layout.Control);
    if (TwoPhase) {
        Count(V, Layout.Deferred);
        SimDescriptor interim = request;
        le::Put16(interim, SimDescRetval, 0);
        WriteDescriptor(V, Layout.KeptDwords, Layout.Descriptor, interim);
        for (uint32_t dword = 0; dword < DescriptorDwords; dword++) {
            V.Set(Layout.Machine + MachineFinal + 4 * dword, le::Get32(command, 4 * dword));
        }
        V.Set(Layout.Machine + MachinePolls, 0);
        V.Set(Layout.Machine + MachineState, LaterAnswerOwed);
        V.Set(Layout.Control, (control & ~SimMailboxLaterAnswer) | SimMailboxPending | SimMailboxAnswer);
        return;
    }
    WriteDescriptor(V, Layout.KeptDwords, Layout.Descriptor, command);
    V.Set(Layout.Control, (control & ~(SimMailboxPending | SimMailboxLaterAnswer)) | SimMailboxAnswer);
}

void SimMailboxControlWritten(SimDeviceVisit& V, const SimMailboxLayout& Layout, uint32_t Value, bool TwoPhase,
                              SimMailboxExecute Execute, void* Context)
{
    if (SimMailboxBusy(V, Layout)) {
        Count(V, Layout.WhilePending);
        return;  // the command in flight owns the register
    }
    if (SimMailboxStarts(V, Layout, Value)) {
        Count(V, Layout.Commands);
        SimMailboxRun(V, Layout, TwoPhase, Execute, Context);
    }
}

void SimMailboxDrop(SimDeviceVisit& V, const SimMailboxLayout& Layout)
{
    V.Set(Layout.Machine + MachineState, Idle);
}

bool SimMailboxControlPolled(SimDeviceVisit& V, const SimMailboxLayout& Layout)
{
    if (V.Get(Layout.Machine + MachineState) != LaterAnswerOwed) {
        return true;
    }
    const uint32_t polls = V.Get(Layout.Machine + MachinePolls) + 1;
    V.Set(Layout.Machine + MachinePolls, polls);
    if (polls < SimMailboxLaterPolls) {
        return false;
    }
    SimDescriptor reply{};
    for (uint32_t dword = 0; dword < DescriptorDwords; dword++) {
        le::Put32(reply, 4 * dword, V.Get(Layout.Machine + MachineFinal + 4 * dword));
    }
    WriteDescriptor(V, 0, Layout.LaterDescriptor, reply);
    V.Set(Layout.Machine + MachineState, Idle);
    V.Set(Layout.Control, (V.Get(Layout.Control) & ~SimMailboxPending) | SimMailboxLaterAnswer);
    return true;
}

}  // namespace sim

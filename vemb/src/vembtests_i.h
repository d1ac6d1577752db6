// The common steps of the test entry points: start and end messages, the family slot
// called with the node's test state set, the adapter reset, the current queues and the
// test start-up.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/strings.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtxrx.h"

namespace vembtest {

constexpr uint32_t MaskProgress = VEMB_DEBUG_TEST_PROGRESS;      // 0x100000
constexpr uint32_t MaskExtended = VEMB_DEBUG_TEST_PROGRESS | 0x10000;
constexpr uint32_t MaskTransmit = 0x18;
constexpr uint32_t MaskNotSupported = 0x900000;

// A test's messages. Without End the end message is the start message's test name (the
// text between the leading newline and " Beginning") followed by " ending returning".
struct TestText {
    const char* Start;
    const char* End = nullptr;  // a format taking the status and its text
    uint32_t Mask = MaskProgress;
};

inline const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "";
}

void LogStart(const TestText& Text);
KEL_STATUS LogEnd(const TestText& Text, KEL_STATUS Status);

// The node's test state is 1 while the guard lives, and 0 on every way out.
class TestStateGuard {
public:
    explicit TestStateGuard(VEMB_ADAPTER_NODE* Node, uint32_t State = 1) : Node(Node) { Node->TestState = State; }
    ~TestStateGuard() { Node->TestState = 0; }
    TestStateGuard(const TestStateGuard&) = delete;
    TestStateGuard& operator=(const TestStateGuard&) = delete;

private:
    VEMB_ADAPTER_NODE* Node;
};

// Whether the node's adapter handle is its own: a registered handle of the node's location
// (or none). The slots take the handle's module context to be their family's, so a handle
// another port or family was given would have them read and write past it.
bool NodeOwnsHandle(const VEMB_ADAPTER_NODE* Node);

// The family's slot; 0xC86A0003 when the family left it empty, 0xC86A2001 when the node's
// handle is not its own.
template <auto Slot, typename... Arguments>
KEL_STATUS CallSlot(VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    const auto slot = Node->FamilyFunctions.*Slot;
    if (slot == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return NodeOwnsHandle(Node) ? slot(Node, Values...) : KEL_STATUS_ADAPTER_HANDLE_INVALID;
}

// The slot with the node's test state set around it.
template <auto Slot, typename... Arguments>
KEL_STATUS RunSlot(VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    const TestStateGuard state(Node);
    return CallSlot<Slot>(Node, Values...);
}

// Step R: test state 1 and the adapter reset; false when the reset failed (state 0 again).
bool ResetForTest(VEMB_ADAPTER_NODE* Node);
// Step Q: the parameters' transmit and receive queues become the current ones.
void SetTestQueues(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& Parameters);
// A required result pointer: "Invalid parameter: Event is NULL\n" and false when missing;
// a given one is set to 0.
bool TakeResult(uint32_t* Result);

// The adapter's maximum packet size (0 when it does not say).
uint32_t MaxPacketSize(VEMB_ADAPTER_NODE* Node);

}  // namespace vembtest

// A software wire between recording adapters: each port keeps receive queues of its own,
// and what it transmits goes to its cable partner, back to itself (loopback), or to a
// station function that answers as a far-end station would. The engines see queues,
// counts, descriptors and transmit flags through the adapter's ordinary slots.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "kel/src/kelqueues.h"
#include "tests/unit/vemb_test_node.h"

namespace vembwire {

using Bytes = std::vector<uint8_t>;

struct Received {
    Bytes Frame;
    uint32_t Status = 1;  // the receive-status word
    std::array<uint8_t, 32> Descriptor{};
};

struct Sent {
    Bytes Frame;
    uint32_t Queue = 0;
    uint32_t Flags = 1;
};

struct Port;
// What a station at the far end does with a frame the port sent; it answers with
// Port::Deliver.
using Station = std::function<void(Port& From, const Bytes& Frame)>;

struct Port {
    KEL_ADAPTER_HANDLE Handle = nullptr;
    std::array<std::deque<Received>, 16> Queues;
    std::vector<Sent> Transmitted;
    Port* Peer = nullptr;  // null: frames come back to this port (loopback)
    Station Far;           // set: the station takes the port's frames
    bool Drop = false;     // frames sent go nowhere
    uint32_t CurrentTx = 0;
    uint32_t CurrentRx = 0;
    uint32_t TxQueues = 1;
    uint32_t RxQueues = 1;
    uint32_t DeliverQueue = 0;  // where frames that reach this port wait
    bool QueueFollowsTransmit = false;  // a looped frame waits on the queue it was sent on
    KEL_STATUS TransmitStatus = KEL_SUCCESS;
    uint32_t ReceiveFailures = 0;  // receive calls that fail before frames come out
    Bytes Ring;                    // the frame loaded into the transmit ring
    uint32_t Loads = 0;

    void Deliver(const Bytes& Frame, uint32_t Status = 1)
    {
        Received r;
        r.Frame = Frame;
        r.Status = Status;
        Queues[DeliverQueue % Queues.size()].push_back(r);
    }
    uint32_t Waiting(uint32_t Queue) const { return static_cast<uint32_t>(Queues[Queue % Queues.size()].size()); }
    uint32_t WaitingAll() const
    {
        uint32_t n = 0;
        for (const auto& q : Queues) {
            n += static_cast<uint32_t>(q.size());
        }
        return n;
    }
};

inline std::map<KEL_ADAPTER_HANDLE, Port>& Ports()
{
    static std::map<KEL_ADAPTER_HANDLE, Port> ports;
    return ports;
}
inline Port& PortOf(KEL_ADAPTER_HANDLE Handle) { return Ports()[Handle]; }

inline KEL_STATUS Send(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                       const uint32_t* Flags)
{
    Port& port = PortOf(Handle);
    const auto* bytes = static_cast<const uint8_t*>(Data);
    Sent sent{Bytes(bytes, bytes + Size), Queue, Flags != nullptr ? *Flags : 1};
    port.Transmitted.push_back(sent);
    if (port.TransmitStatus != KEL_SUCCESS) {
        return port.TransmitStatus;
    }
    if (port.Drop) {
        return KEL_SUCCESS;
    }
    if (port.Far) {
        port.Far(port, sent.Frame);
    } else if (port.Peer == nullptr && port.QueueFollowsTransmit) {
        Received r;
        r.Frame = sent.Frame;
        port.Queues[Queue % port.Queues.size()].push_back(r);
    } else {
        (port.Peer != nullptr ? *port.Peer : port).Deliver(sent.Frame);
    }
    return KEL_SUCCESS;
}

inline KEL_STATUS Receive(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size, uint32_t* Flags,
                          void* Descriptor)
{
    Port& port = PortOf(Handle);
    if (port.ReceiveFailures != 0) {
        port.ReceiveFailures--;
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    auto& queue = port.Queues[Queue % port.Queues.size()];
    if (queue.empty()) {
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    const Received r = queue.front();
    queue.pop_front();
    const uint32_t length = std::min<uint32_t>(*Size, static_cast<uint32_t>(r.Frame.size()));
    *Size = Buffer != nullptr ? length : 0;
    if (Buffer != nullptr && length != 0) {
        std::memcpy(Buffer, r.Frame.data(), length);
    }
    if (Flags != nullptr) {
        *Flags = r.Status;
    }
    if (Descriptor != nullptr) {
        std::memcpy(Descriptor, r.Descriptor.data(), 16);
    }
    return KEL_SUCCESS;
}

// The port's transmit and receive slots; the recording adapter's others stay.
inline Port& InstallWire(VEMB_ADAPTER_NODE* Node, uint32_t Queues = 1)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Port& port = PortOf(handle);
    port = Port{};
    port.Handle = handle;
    port.TxQueues = Queues;
    port.RxQueues = Queues;
    KEL_ADAPTER_OPERATIONS& ops = handle->Operations;
    ops.KelTransmitDataOnQueue = [](KEL_ADAPTER_HANDLE H, uint32_t Q, const void* D, uint32_t S, const uint32_t* F) {
        return Send(H, Q, D, S, F);
    };
    ops.KelTransmitDataAndConfirmOnQueue = [](KEL_ADAPTER_HANDLE H, uint32_t Q, const void* D, uint32_t S, uint32_t,
                                              const uint32_t* F) { return Send(H, Q, D, S, F); };
    ops.KelReceiveData = [](KEL_ADAPTER_HANDLE H, uint32_t Q, void* B, uint32_t* S, uint32_t* F) {
        return Receive(H, Q, B, S, F, nullptr);
    };
    ops.KelReceiveDataAndDescriptor = [](KEL_ADAPTER_HANDLE H, uint32_t Q, void* B, uint32_t* S, uint32_t* F,
                                         void* D) { return Receive(H, Q, B, S, F, D); };
    ops.KelGetReceiveResourceCount = [](KEL_ADAPTER_HANDLE H, uint32_t Q, uint32_t* Count) {
        *Count = PortOf(H).Waiting(Q);
        return KEL_SUCCESS;
    };
    ops.KelGetRxResourceAllocationAmount = [](KEL_ADAPTER_HANDLE, uint32_t* Count) {
        *Count = 256;
        return KEL_SUCCESS;
    };
    ops.KelGetTxResourceAllocationAmount = [](KEL_ADAPTER_HANDLE, uint32_t* Count) {
        *Count = 64;
        return KEL_SUCCESS;
    };
    ops.KelGetCurrentTxQueue = [](KEL_ADAPTER_HANDLE H) { return PortOf(H).CurrentTx; };
    ops.KelGetCurrentRxQueue = [](KEL_ADAPTER_HANDLE H) { return PortOf(H).CurrentRx; };
    ops.KelSetCurrentTxQueue = [](KEL_ADAPTER_HANDLE H, uint32_t Q) {
        PortOf(H).CurrentTx = Q;
        return KEL_SUCCESS;
    };
    ops.KelSetCurrentRxQueue = [](KEL_ADAPTER_HANDLE H, uint32_t Q) {
        PortOf(H).CurrentRx = Q;
        return KEL_SUCCESS;
    };
    ops.KelGetTxQueueCount = [](KEL_ADAPTER_HANDLE H) { return PortOf(H).TxQueues; };
    ops.KelGetRxQueueCount = [](KEL_ADAPTER_HANDLE H) { return PortOf(H).RxQueues; };
    ops.KelIsQueueEnabled = [](KEL_ADAPTER_HANDLE, uint32_t, bool) { return true; };
    // A loaded ring is posted again and again: each posting sends the loaded frame Count times.
    ops.KelLoadPackets = [](KEL_ADAPTER_HANDLE H, uint32_t, const void* P, uint32_t, uint32_t S, uint32_t* Count) {
        Port& port = PortOf(H);
        const auto* bytes = static_cast<const uint8_t*>(P);
        port.Ring.assign(bytes, bytes + S);
        port.Loads++;
        if (*Count == 0xFFFFFFFF) {
            *Count = 64;
        }
        return KEL_SUCCESS;
    };
    ops.KelTransmitPackets = [](KEL_ADAPTER_HANDLE H, uint32_t Q, const void*, uint32_t, uint32_t, uint32_t* Count) {
        Port& port = PortOf(H);
        for (uint32_t n = 0; n < *Count; n++) {
            Send(H, Q, port.Ring.data(), static_cast<uint32_t>(port.Ring.size()), nullptr);
        }
        return KEL_SUCCESS;
    };
    return port;
}

// Two ports joined by a cable.
inline void Cable(Port& A, Port& B)
{
    A.Peer = &B;
    B.Peer = &A;
}


class WireTest : public vembtestfixture::VembNodeTest {
protected:
    void SetUp() override
    {
        VembNodeTest::SetUp();
        StartHost();
        Ports().clear();
        vembtestfixture::Adapter.LinkState.LinkEstablished = 1;
    }
    void TearDown() override
    {
        for (VEMB_ADAPTER_NODE* node : Nodes) {
            KEL_FREE(node->PacketBuilder);
            node->PacketBuilder = nullptr;
        }
        Ports().clear();
        VembNodeTest::TearDown();
    }
    // A node with its builder and a software wire; the engines poll the link themselves.
    VEMB_ADAPTER_NODE* MakeWiredNode(uint8_t Function = 0, uint32_t Queues = 1)
    {
        VEMB_ADAPTER_NODE* node = MakeNode(0x3b, Function);
        EXPECT_EQ(_VembCreatePacketBuilder(node), KEL_SUCCESS);
        node->FamilyFunctions.VembFuncPollForValidLink = nullptr;
        InstallWire(node, Queues);
        return node;
    }
};

}  // namespace vembwire

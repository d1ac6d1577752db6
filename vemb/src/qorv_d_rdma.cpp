// Module 5's tests of a port's two add-on engines: SR-IOV (a mailbox message from a virtual
// function to the physical function and back, frames from one virtual function's queue to
// another's) and the RDMA protocol engine (bring-up with one ARP entry, and an iWARP
// exchange of five sends and receives between two queue pairs on the port).
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_iwarp.h"
#include "kel/src/device_priv_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtxrx.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
constexpr uint32_t MASK_PACKET_FAILURE = 0x100018;
constexpr uint32_t MASK_RDMA = 0x2000200;

constexpr uint32_t VIRTUAL_ADAPTER_FLAGS = 0xFF000000;

constexpr std::array<uint8_t, 10> MailboxMessage = {0x01, 0x02, 0x03, 0x05, 0x08, 0x0D, 0x15, 0x22, 0x37, 0x59};

constexpr uint32_t VF_FRAMES = 8;
constexpr uint32_t VF_BUFFER_BYTES = 16384;
constexpr uint32_t VF_RECEIVE_WAIT_MS = 200;
constexpr std::array<uint8_t, 6> VfDestination = {0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF};
constexpr std::array<uint8_t, 8> VfPayload = {0x01, 0x01, 0x02, 0x03, 0x05, 0x08, 0x0D, 0x15};
constexpr uint32_t VF_COMPARED_BYTES = 8;
// The frames are 802.3 frames of the smallest size, their payload the test's eight bytes
// over and over: a zeroed format and size would build frames of no bytes at all, without
// the destination the switch steers by.
constexpr uint64_t VF_FRAME_FORMAT = 0xFF010003;
constexpr uint32_t VF_FRAME_BYTES = 60;

constexpr uint32_t RDMA_EXCHANGES = 5;
constexpr uint32_t RDMA_REGION_BYTES = 1024;
constexpr uint32_t RDMA_SEND_STAG_FIRST = 1;     // A[k] takes 1 + k
constexpr uint32_t RDMA_RECEIVE_STAG_FIRST = 6;  // B[k] takes 6 + k
constexpr uint32_t RDMA_PAYLOAD_PATTERN = 1;
constexpr uint32_t RDMA_COMPLETION_TRIES = 100001;
constexpr uint16_t RDMA_TCP_PORT = 1234;
constexpr uint32_t RDMA_ADDRESS_1 = 0xC0A80101;  // 192.168.1.1
constexpr uint32_t RDMA_ADDRESS_2 = 0xC0A80102;  // 192.168.1.2

// A virtual function made for a test, given back when the test ends.
struct VirtualFunction {
    KEL_VIRTUAL_ADAPTER* Handle = nullptr;

    // The release's failure turns the test's result into an IOV failure.
    void Release(KEL_STATUS* Result, const char* Message)
    {
        if (Handle != nullptr && KelReleaseVirtualAdapter(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_PROGRESS, "%s", Message);
            *Result = VEMB_STATUS_IOV_TEST_FAILED;
        }
        Handle = nullptr;
    }
};

bool SameMessage(const uint8_t* Buffer, uint16_t Length)
{
    return Length == MailboxMessage.size() && std::memcmp(Buffer, MailboxMessage.data(), MailboxMessage.size()) == 0;
}

KEL_STATUS MailboxExchange(KEL_ADAPTER_HANDLE Handle, KEL_VIRTUAL_ADAPTER* Vf)
{
    std::array<uint8_t, MailboxMessage.size()> message = MailboxMessage;
    std::array<uint8_t, MailboxMessage.size()> buffer{};
    uint16_t length = 0;
    auto fail = [](const char* Message) {
        KelDebugPrint(MASK_PROGRESS, "%s", Message);
        return VEMB_STATUS_IOV_TEST_FAILED;
    };
    if (KelSendMessageFromVfToPf(Vf, message.data(), static_cast<uint16_t>(message.size())) != KEL_SUCCESS) {
        return fail("_VembQorvTestIovMailbox: failed to send message from VF to PF\n");
    }
    length = static_cast<uint16_t>(buffer.size());
    if (KelReceiveMessageOnPfFromVf(Handle, buffer.data(), &length) != KEL_SUCCESS) {
        return fail("_VembQorvTestIovMailbox: PF failed to receive message from VF\n");
    }
    if (!SameMessage(buffer.data(), length)) {
        return fail("_VembQorvTestIovMailbox: Incorrect message received from VF\n");
    }
    buffer.fill(0);
    if (KelSendMessageFromPfToVf(Handle, 0, message.data(), static_cast<uint16_t>(message.size())) != KEL_SUCCESS) {
        return fail("_VembQorvTestIovMailbox: failed to send message from PF to VF\n");
    }
    length = static_cast<uint16_t>(buffer.size());
    if (KelReceiveMessageOnVfFromPf(Vf, buffer.data(), &length) != KEL_SUCCESS) {
        return fail("_VembQorvTestIovMailbox: VF failed to receive message from PF\n");
    }
    if (!SameMessage(buffer.data(), length)) {
        return fail("_VembQorvTestIovMailbox: Incorrect message received from PF\n");
    }
    return KEL_SUCCESS;
}

// The frames of the VF-to-VF test: sent on T, then looked for on R.
KEL_STATUS ExchangeFrames(VEMB_ADAPTER_NODE* Node, uint32_t T, uint32_t R)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.VerifyReceiveData = 1;
    parameters.ContinueOnMissingPacket = 1;
    parameters.TxQueueNumber = T;
    parameters.RxQueueNumber = R;
    parameters.PacketFormat = VF_FRAME_FORMAT;
    parameters.PacketSize = VF_FRAME_BYTES;
    std::vector<VEMB_FRAME_DESCRIPTION> sent(VF_FRAMES);
    std::vector<VEMB_FRAME_DESCRIPTION> received(VF_FRAMES);
    std::array<uint32_t, VF_FRAMES> lengths{};
    for (uint32_t i = 0; i < VF_FRAMES; i++) {
        lengths[i] = _VembBuildPacket(Node, &parameters, VfDestination.data(), static_cast<uint16_t>(VfPayload.size()),
                                      VfPayload.data(), &sent[i]);
    }
    KEL_STATUS sendStatus = KEL_SUCCESS;
    const uint32_t flags = 1;
    for (uint32_t i = 0; i < VF_FRAMES; i++) {
        sendStatus = KelTransmitDataOnQueue(handle, T, sent[i].Bytes, lengths[i], &flags);
        if (sendStatus != KEL_SUCCESS) {
            KelDebugPrint(MASK_PROGRESS, "_VembQorvTestVfToVfCommunication: Failed to send packet #%u using TQ:%u", i, T);
            break;
        }
    }
    const uint32_t arrived = _VembPollForRxResources(Node, R, VF_RECEIVE_WAIT_MS);
    if (arrived == 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "_VembQorvTestVfToVfCommunication: No packet received \n");
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    if (arrived != VF_FRAMES) {
        KelDebugPrint(MASK_PACKET_FAILURE, "_VembQorvTestVfToVfCommunication: Incorrect number of packets received\n");
        return VEMB_STATUS_IOV_TEST_FAILED;
    }
    for (uint32_t i = 0; i < VF_FRAMES; i++) {
        uint32_t size = VF_BUFFER_BYTES;
        uint32_t receiveFlags = 0;
        if (KelReceiveDataOnQueue(handle, R, received[i].Bytes, &size, &receiveFlags) != KEL_SUCCESS ||
            size != lengths[i]) {
            KelDebugPrint(MASK_PACKET_FAILURE, "_VembQorvTestVfToVfCommunication: Incorrect received packet length\n");
            return VEMB_STATUS_IOV_TEST_FAILED;
        }
    }
    for (uint32_t i = 0; i < VF_FRAMES; i++) {
        if (std::memcmp(received[i].Bytes, sent[i].Bytes, VF_COMPARED_BYTES) != 0) {
            KelDebugPrint(MASK_PROGRESS, "_VembQorvTestVfToVfCommunication: Incorrect packet data received\n");
            return VEMB_STATUS_IOV_TEST_FAILED;
        }
    }
    return sendStatus;
}

// ---- the RDMA tests ----

KEL_STATUS Failed(const char* Message)
{
    KelDebugPrint(MASK_RDMA, "%s", Message);
    return VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER;
}

// What the iWARP exchange made, released whatever the outcome: regions before the
// resource sets, then the engine.
struct IwarpExchange {
    KEL_ADAPTER_HANDLE Handle;
    std::array<KEL_QORV_IWARP_RESOURCES, 2> Queues{};
    std::array<KEL_QORV_PE_MEMORY_REGION, RDMA_EXCHANGES> Sends{};
    std::array<KEL_QORV_PE_MEMORY_REGION, RDMA_EXCHANGES> Receives{};
    std::array<std::vector<uint8_t>, RDMA_EXCHANGES> Payloads{};

    // Frees everything; the first failure is the result when Status is 0.
    KEL_STATUS Release(KEL_STATUS Status)
    {
        for (auto* set : {&Sends, &Receives}) {
            for (KEL_QORV_PE_MEMORY_REGION& region : *set) {
                if (region.Buffer != nullptr) {
                    _KelQorvFreePeSteeringTag(Handle, &region);
                }
            }
        }
        for (std::vector<uint8_t>& payload : Payloads) {
            payload = {};
        }
        if (_KelQorvFreeIwarpResources(Handle, &Queues[1]) != KEL_SUCCESS && Status == KEL_SUCCESS) {
            Status = Failed("Failed to free iWARP resources for queue #2\n");
        }
        if (_KelQorvFreeIwarpResources(Handle, &Queues[0]) != KEL_SUCCESS && Status == KEL_SUCCESS) {
            Status = Failed("Failed to free iWARP resources for queue #1\n");
        }
        if (_KelQorvReleaseProtocolEngine(Handle) != KEL_SUCCESS && Status == KEL_SUCCESS) {
            Status = Failed("Failed to free PE\n");
        }
        return Status;
    }
};

KEL_STATUS RegisterRegions(VEMB_ADAPTER_NODE* Node, IwarpExchange& X)
{
    for (uint32_t k = 0; k < RDMA_EXCHANGES; k++) {
        if (_KelQorvRegisterPeSteeringTag(X.Handle, &X.Queues[0].Pd, RDMA_SEND_STAG_FIRST + k, RDMA_REGION_BYTES, 0,
                                          &X.Sends[k]) != KEL_SUCCESS) {
            return Failed("Failed to allocate STag resources for queue #1\n");
        }
        X.Payloads[k].assign(RDMA_REGION_BYTES, 0);
        _VembFillPayload(Node, RDMA_PAYLOAD_PATTERN, X.Payloads[k].data(), RDMA_REGION_BYTES, nullptr, 0);
        KelUtoKMemcpy(X.Sends[k].Buffer, X.Payloads[k].data(), RDMA_REGION_BYTES);
    }
    for (uint32_t k = 0; k < RDMA_EXCHANGES; k++) {
        if (_KelQorvRegisterPeSteeringTag(X.Handle, &X.Queues[0].Pd, RDMA_RECEIVE_STAG_FIRST + k, RDMA_REGION_BYTES, 0,
                                          &X.Receives[k]) != KEL_SUCCESS) {
            return Failed("Failed to allocate STag resources for queue #1\n");
        }
    }
    return KEL_SUCCESS;
}

// A completion of a queue, waited for; its failure names the queue and the request.
KEL_STATUS Complete(KEL_QORV_IWARP_RESOURCES* Queue, uint32_t Number, uint32_t K)
{
    mirka_uk_completion completion{};
    if (_KelQorvWaitForWorkQueueCompletion(Queue, &completion, RDMA_COMPLETION_TRIES) != KEL_SUCCESS ||
        completion.error != 0) {
        KelDebugPrint(MASK_RDMA, "No completion of work request %u on queue #%u\n", K, Number);
        return VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER;
    }
    return KEL_SUCCESS;
}

KEL_STATUS Exchange(IwarpExchange& X)
{
    for (uint32_t k = 0; k < RDMA_EXCHANGES; k++) {
        if (_KelQorvPostWorkRequestToIwarpReceiveQueue(&X.Receives[k], &X.Queues[1], k) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RDMA, "Failed to post receive work request %u on queue #2\n", k);
            return VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER;
        }
    }
    for (uint32_t k = 0; k < RDMA_EXCHANGES; k++) {
        if (_KelQorvPostWorkRequestToIwarpSendQueue(&X.Sends[k], &X.Queues[0], k) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RDMA, "Failed to post send work request %u on queue #1\n", k);
            return VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER;
        }
        if (const KEL_STATUS status = Complete(&X.Queues[0], 1, k); status != KEL_SUCCESS) {
            return status;
        }
    }
    for (uint32_t k = 0; k < RDMA_EXCHANGES; k++) {
        if (const KEL_STATUS status = Complete(&X.Queues[1], 2, k); status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembQorvTestIov(VEMB_ADAPTER_NODE* Node, uint32_t*) { return _VembQorvTestIovMailbox(Node); }

KEL_STATUS _VembQorvTestIovMailbox(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VirtualFunction vf;
    KEL_STATUS result = KEL_SUCCESS;
    if (KelInitializeVirtualAdapter(Node->AdapterHandle, 0, &vf.Handle, VIRTUAL_ADAPTER_FLAGS) != KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "_VembQorvTestIovMailbox: failed to initialize virtual adapter\n");
        result = VEMB_STATUS_IOV_TEST_FAILED;
    } else {
        result = MailboxExchange(Node->AdapterHandle, vf.Handle);
    }
    vf.Release(&result, "_VembQorvTestIovMailbox: failed to release virtual adapter\n");
    return result;
}

KEL_STATUS _VembQorvTestVfToVfCommunication(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_LINK_SETTINGS link{};
    KelGetLinkSettings(handle, &link);
    _KelQorvSetLoopbackMode(handle, 1);
    VirtualFunction first;
    VirtualFunction second;
    KEL_STATUS result = KEL_SUCCESS;
    if (KelInitializeVirtualAdapter(handle, 1, &first.Handle, VIRTUAL_ADAPTER_FLAGS) != KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "_VembQorvTestVfToVfCommunication: failed to initialize virtual adapter #1\n");
        result = VEMB_STATUS_IOV_TEST_FAILED;
    } else if (KelInitializeVirtualAdapter(handle, 2, &second.Handle, VIRTUAL_ADAPTER_FLAGS) != KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "_VembQorvTestVfToVfCommunication: failed to initialize virtual adapter #2\n");
        result = VEMB_STATUS_IOV_TEST_FAILED;
    } else {
        uint32_t t = 0;
        uint32_t r = 0;
        KelVfGetCurrentTxQueue(first.Handle, &t);
        KelVfGetCurrentRxQueue(second.Handle, &r);
        if (t == r) {
            KelDebugPrint(MASK_PROGRESS,
                          "_VembQorvTestVfToVfCommunication: Transmit and receive queues belong to the same QP!\n");
            result = VEMB_STATUS_IOV_TEST_FAILED;
        } else {
            result = ExchangeFrames(Node, t, r);
        }
    }
    first.Release(&result, "_VembQorvTestVfToVfCommunication: failed to release virtual adapter\n");
    second.Release(&result, "_VembGenericTestVfToVfCommunication: failed to release virtual adapter\n");
    return result;
}

KEL_STATUS _VembQorvPreconfiguredPeBasicTest(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", "_VembQorvPreconfiguredPeBasicTest");
    if (Node == nullptr || Node->AdapterHandle == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (_KelQorvInitializeProtocolEngine(handle, 0, 1) != KEL_SUCCESS) {
        _KelQorvReleaseProtocolEngine(handle);
        return Failed("Failed to initialize PE: Protocol Engine is disabled\n");
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (KelReadAdapterMacAddress(handle, Node->MacAddress) != KEL_SUCCESS) {
        result = Failed("Failed to read MAC address\n");
    } else if (_KelQorvManagePeArpTable(handle, Node->MacAddress, 0) != KEL_SUCCESS) {
        result = Failed("Failed to initialize PE: Protocol Engine is disabled\n");
    } else if (_KelQorvManagePeArpTable(handle, nullptr, 0) != KEL_SUCCESS) {
        result = Failed("Manage ARP Table failed to remove entry\n");
    }
    if (_KelQorvReleaseProtocolEngine(handle) != KEL_SUCCESS && result == KEL_SUCCESS) {
        result = Failed("Failed to free PE\n");
    }
    return result;
}

KEL_STATUS _VembQorvPreconfiguredIwarpLoopbackTest(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", "_VembQorvPreconfiguredIwarpLoopbackTest");
    if (Node == nullptr || Node->AdapterHandle == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    IwarpExchange x{Node->AdapterHandle};
    std::array<uint8_t, 6> mac{};
    if (KelReadAdapterMacAddress(x.Handle, mac.data()) != KEL_SUCCESS) {
        return Failed("Failed to read MAC address\n");
    }
    const KEL_QORV_IWARP_REQUEST requests[2] = {
        {mac.data(), 1, RDMA_ADDRESS_1, RDMA_ADDRESS_2, RDMA_TCP_PORT, RDMA_TCP_PORT, 0, 1, 1, nullptr, nullptr},
        {mac.data(), 2, RDMA_ADDRESS_2, RDMA_ADDRESS_1, RDMA_TCP_PORT, RDMA_TCP_PORT, 0, 2, 2, nullptr, nullptr},
    };
    if (_KelQorvInitializeProtocolEngine(x.Handle, 0, 1) != KEL_SUCCESS) {
        _KelQorvReleaseProtocolEngine(x.Handle);
        return Failed("Failed to initialize PE: Protocol Engine is disabled\n");
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (_KelQorvInitializeIwarpResources(x.Handle, &requests[0], &x.Queues[0]) != KEL_SUCCESS) {
        result = Failed("Failed to allocate iWARP resources for queue #1\n");
    } else if (_KelQorvInitializeIwarpResources(x.Handle, &requests[1], &x.Queues[1]) != KEL_SUCCESS) {
        result = Failed("Failed to allocate iWARP resources for queue #2\n");
    } else if ((result = RegisterRegions(Node, x)) == KEL_SUCCESS) {
        result = Exchange(x);
    }
    return x.Release(result);
}

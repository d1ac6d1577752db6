// The queue-steering and receive-filter tests: queue pools, traffic classes, RSS with its
// Toeplitz vectors, five-tuple and flow filters, FCoE redirection, the receive-address and
// promiscuous filters and the tunnel filters.
#include <algorithm>
#include <array>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeature_i.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtraffic.h"

using namespace vembengine;
using namespace vembfeature;

namespace {

// The default key of the RSS hash.
constexpr std::array<uint8_t, 40> RssKey = {
    0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
    0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
    0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};

void PutBe16(uint8_t* At, uint16_t Value)
{
    At[0] = static_cast<uint8_t>(Value >> 8);
    At[1] = static_cast<uint8_t>(Value);
}
void PutBe32(uint8_t* At, uint32_t Value)
{
    PutBe16(At, static_cast<uint16_t>(Value >> 16));
    PutBe16(At + 2, static_cast<uint16_t>(Value));
}

// The four flow kinds the vectors cover, with the RSS type the adapter reports for each.
constexpr uint8_t RssKinds[] = {1, 2, 3, 5};  // TCP/IPv4, IPv4, TCP/IPv6, IPv6

// The hash input of a vector, as it stands on the wire: addresses, then the TCP ports.
uint32_t HashInput(const VEMB_RSS_TUPLE& Tuple, uint8_t* Input)
{
    const bool ipv6 = Tuple.Kind >= 3;
    uint32_t n = 0;
    if (ipv6) {
        for (const uint8_t* address : {Tuple.SourceAddress, Tuple.DestinationAddress}) {
            for (uint32_t w = 0; w < 8; w++) {
                uint16_t word = 0;
                std::memcpy(&word, address + 2 * w, sizeof(word));
                PutBe16(Input + n, word);
                n += 2;
            }
        }
    } else {
        for (const uint8_t* address : {Tuple.SourceAddress, Tuple.DestinationAddress}) {
            uint32_t value = 0;
            std::memcpy(&value, address + 12, sizeof(value));
            PutBe32(Input + n, value);
            n += 4;
        }
    }
    if (Tuple.Kind == 0 || Tuple.Kind == 1 || Tuple.Kind == 3) {
        PutBe16(Input + n, Tuple.SourcePort);
        PutBe16(Input + n + 2, Tuple.DestinationPort);
        n += 4;
    }
    return n;
}

std::array<VEMB_RSS_TUPLE, VEMB_RSS_VECTORS> MakeRssVectors()
{
    std::array<VEMB_RSS_TUPLE, VEMB_RSS_VECTORS> table{};
    for (uint32_t n = 0; n < table.size(); n++) {
        VEMB_RSS_TUPLE& t = table[n];
        // The first two rows are TCP-over-IPv4 flows, which the module-3 queue tests send.
        t.Kind = n < 2 ? RssKinds[0] : RssKinds[n % std::size(RssKinds)];
        if (t.Kind >= 3) {
            for (uint32_t w = 0; w < 8; w++) {
                const uint16_t source = static_cast<uint16_t>(0xFE80 + w * 0x111 + n * 7);
                const uint16_t destination = static_cast<uint16_t>(0x2001 + w * 0x203 + n * 13);
                std::memcpy(t.SourceAddress + 2 * w, &source, sizeof(source));
                std::memcpy(t.DestinationAddress + 2 * w, &destination, sizeof(destination));
            }
        } else {
            const uint32_t source = 0x0A000001 + n * 0x01030507;
            const uint32_t destination = 0xC0A80001 + n * 0x00070B0D;
            std::memcpy(t.SourceAddress + 12, &source, sizeof(source));
            std::memcpy(t.DestinationAddress + 12, &destination, sizeof(destination));
        }
        t.SourcePort = static_cast<uint16_t>(1024 + n * 97);
        t.DestinationPort = static_cast<uint16_t>(80 + n * 31);
        uint8_t input[36] = {};
        t.ExpectedHash = _VembToeplitzHash(input, HashInput(t, input));
    }
    return table;
}

}  // namespace

uint32_t _VembToeplitzHash(const uint8_t* Input, uint32_t Length)
{
    uint32_t hash = 0;
    uint32_t window = uint32_t{RssKey[0]} << 24 | uint32_t{RssKey[1]} << 16 | uint32_t{RssKey[2]} << 8 | RssKey[3];
    for (uint32_t byte = 0; byte < Length; byte++) {
        for (uint32_t bit = 0; bit < 8; bit++) {
            if ((Input[byte] >> (7 - bit) & 1) != 0) {
                hash ^= window;
            }
            const uint32_t next = byte + 4 < RssKey.size() ? RssKey[byte + 4] : 0;
            window = window << 1 | (next >> (7 - bit) & 1);
        }
    }
    return hash;
}

const VEMB_RSS_TUPLE* _VembRssTestVectors()
{
    static const std::array<VEMB_RSS_TUPLE, VEMB_RSS_VECTORS> vectors = MakeRssVectors();
    return vectors.data();
}

// ---- queue pools ----

KEL_STATUS _VembGenericTestCovlu(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 256;
    KelDebugPrint(MaskProgress, "Running Covlu support test\n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const auto defaultLink = [&] {
        KEL_LINK_SETTINGS settings{};
        _VembGetDefaultLinkSettings(Node, &settings);
        settings.Size = sizeof(settings);
        settings.LoopbackMode = 0;
        KelResetLink(handle, &settings, nullptr);
    };
    if (p.DontResetAdapter == 0) {
        KelResetAdapter(handle);
    }
    uint32_t addresses = 0;
    uint32_t pools = 0;
    uint32_t perPool = 0;
    uint32_t spread = 0;
    KEL_STATUS status = VembSetupCovluForTest(Node, &addresses, &pools, &perPool, &spread, 1);
    if (status != KEL_SUCCESS) {
        defaultLink();
        return status;
    }
    const auto restore = [&](KEL_STATUS Result) {
        KelSetTransmitUnit(handle, false);
        KelSetReceiveUnit(handle, false);
        KelStopAdapter(handle);
        _VembFreeThreadContexts(Node, nullptr, 0);
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t c = 0;
        uint32_t d = 0;
        if (VembSetupCovluForTest(Node, &a, &b, &c, &d, 0) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Can't reconfigure device after Covlu test.\n");
        }
        defaultLink();
        return Result;
    };
    // A layout without pools or addresses cannot spread frames.
    if (addresses == 0 || pools == 0 || perPool == 0) {
        return restore(VEMB_STATUS_HW_CONFIGURATION);
    }
    KelStartAdapter(handle);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    const uint32_t records = pools * perPool;
    Node->PerQueueThreadData = static_cast<VEMB_QUEUE_CONTEXT*>(KEL_ALLOCATE(records * sizeof(VEMB_QUEUE_CONTEXT)));
    Node->PerQueueThreadCount = Node->PerQueueThreadData != nullptr ? records : 0;
    // Each pool's address is expected on the queue its frames are received on: the pool's
    // first queue when the layout spreads pools over their queues.
    for (uint32_t i = 0; i < pools && Node->PerQueueThreadData != nullptr; i++) {
        const uint32_t queue = spread != 0 ? i * perPool : i;
        KelDeriveMacAddress(Node->MacAddress, i, Node->PerQueueThreadData[queue].ExpectedMac);
    }
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive || Node->PerQueueThreadData == nullptr) {
        return restore(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    for (uint32_t n = 0; n < Frames; n++) {
        const uint32_t i = n % addresses;
        uint8_t destination[6] = {};
        KelDeriveMacAddress(Node->MacAddress, i, destination);
        const uint32_t length = _VembBuildPacket(Node, Parameters, destination, 0, nullptr, transmit.get());
        _VembSendOnePacket(Node, Parameters, 0, transmit->Bytes, length, nullptr);
        const uint32_t queue = spread != 0 ? (i % pools) * perPool : i % pools;
        if (ReceiveOn(Node, Parameters, queue, receive.get(), nullptr, Status) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Packet was not received or bad packet on expected queue in Covlu test.\n");
            return restore(VEMB_STATUS_PACKET_FAILED_VALIDATION);
        }
    }
    KelDebugPrint(MaskProgress, "Covlu support test passed.\n");
    return restore(KEL_SUCCESS);
}

// ---- traffic classes ----

KEL_STATUS _VembGenericTestDceArbiter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Passes = 500;
    constexpr uint32_t TaggedEthernet = 25;
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    p.TxQueueNumber = VEMB_ALL_QUEUES_ROTATE;
    p.PacketFormat = 0xFF190001;
    uint32_t classes = 0;
    KEL_STATUS status = KelSetDcbMode(handle, true, &classes);
    const auto finish = [&](KEL_STATUS Result) {
        KelSetTransmitUnit(handle, false);
        KelSetReceiveUnit(handle, false);
        KelStopAdapter(handle);
        KelSetDcbMode(handle, false, &classes);
        return Result;
    };
    if (status != KEL_SUCCESS) {
        return finish(status);
    }
    KelDebugPrint(MaskProgress, "Running DCE Arbiter test\n");
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    for (uint32_t pass = 0; pass < Passes; pass++) {
        for (uint32_t c = 0; c < classes; c++) {
            _VembClearPacketHeaders(Node);
            VEMB_PACKET_HEADER* header = _VembAddPacketHeader(Node, TaggedEthernet);
            if (header != nullptr) {
                std::memcpy(header->HeaderData, Node->MacAddress, 6);
                uint16_t tag = 0;
                std::memcpy(&tag, header->HeaderData + 14, sizeof(tag));
                tag = static_cast<uint16_t>((tag & 0x9FFF) | c << 13);
                std::memcpy(header->HeaderData + 14, &tag, sizeof(tag));
            }
            const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, transmit.get());
            _VembSelectNextQueues(Node, Parameters, true);
            Send(Node, Parameters, transmit->Bytes, length);
            _VembClearPacketHeaders(Node);
            KelSetCurrentRxQueue(handle, c * classes);
            status = ReceiveOn(Node, Parameters, c * classes, receive.get(), nullptr, Status);
            if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
                KelDebugPrint(MaskError, "Packet was not received on expected queue in DCE arbiter test.\n");
                return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
            }
        }
        if (status != KEL_SUCCESS) {
            return finish(status);
        }
    }
    return finish(KEL_SUCCESS);
}

// ---- RSS ----

KEL_STATUS _VembGenericTestRssOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr char Prefix[] = "_VembGenericTestRssOffload: ";
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t queues = 0;
    uint32_t table = 0;
    if (KelGetRssHwSpecs(handle, &queues, &table) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sCan't get parameters needed for RSS test\n", Prefix);
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t mask = table < 129 ? 127 : 511;
    if (KelSetTxDescriptorType(handle, 1) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sCan't set Tx descriptor type\n", Prefix);
    }
    const KEL_STATUS rxType = KelSetRxDescriptorType(handle, 1);
    if (rxType != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sCan't set Rx descriptor type\n", Prefix);
    }
    const auto finish = [&](KEL_STATUS Result) {
        for (uint32_t q = 1; q < queues; q++) {
            KelDisableRxQueue(handle, q);
            KelFreeReceiveResourcesPerQueue(handle, q);
        }
        KelSetOffloadMode(handle, 0);
        KelStopAdapter(handle);
        return Result;
    };
    if (const uint32_t started = _VembStartAdapterForTest(Node, Parameters, nullptr, 1); started != 0) {
        KelDebugPrint(MaskError, "%sCan't start adapter for test\n", Prefix);
        return started;
    }
    if (const KEL_STATUS loop = _VembResetLinkForLoopback(Node, LinkSettings); loop != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sCan't set loopback mode\n", Prefix);
        return loop;
    }
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        KelDebugPrint(MaskError, "%sCan't allocate memory for Tx or/and Rx buffer\n", Prefix);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KelDebugPrint(MaskProgress, "%sStarting RSS test\n", Prefix);
    for (uint32_t q = 0; q < queues; q++) {
        if (KelSetCurrentRxQueue(handle, q) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "%sCan't set current Rx Queue no: %d\n", Prefix, q);
            return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
        }
    }
    if (queues == 0 && rxType != KEL_SUCCESS) {
        return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    // Without queues no frame has a queue to land on.
    if (queues == 0) {
        return finish(VEMB_STATUS_HW_CONFIGURATION);
    }
    Node->TestState = 7;
    const VEMB_RSS_TUPLE* vectors = _VembRssTestVectors();
    for (uint32_t n = 0; n < table; n++) {
        const VEMB_RSS_TUPLE& v = vectors[n % VEMB_RSS_VECTORS];
        const uint32_t expectedQueue = ((v.ExpectedHash & mask) & 0xFF) % queues;
        const uint32_t hardwareQueue = KelGetRssRedirectionEntry(handle, v.ExpectedHash);
        if (hardwareQueue != expectedQueue) {
            KelDebugPrint(MaskFailure,
                          "%sRDTABLE did not get configured right, SW calcualated Rx Queue %d, In Hw %d\n", Prefix,
                          expectedQueue, hardwareQueue);
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
        const uint32_t length = _VembBuildRssPacket(Node, Parameters, vectors, n % VEMB_RSS_VECTORS, nullptr,
                                                    transmit.get());
        if (const KEL_STATUS sent = Send(Node, Parameters, transmit->Bytes, length); sent != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "%sCan't send packet no.: %d\n", Prefix, n);
            return finish(sent);
        }
        uint32_t word = 0;
        if (ReceiveOn(Node, Parameters, hardwareQueue, receive.get(), nullptr, Status, &word) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "%sNo packet received in RSS offload test.\n", Prefix);
            for (uint32_t q = 0; q < queues; q++) {
                if (ReceiveOn(Node, Parameters, q, receive.get(), nullptr, Status) == KEL_SUCCESS) {
                    KelDebugPrint(MaskError, "%sPacket erroneously received in queue %d in RSS test\n", Prefix, q);
                    KelDebugPrint(MaskError, "%sRSS hash by the HW %x and in SW %x\n", Prefix, handle->LastRssHash,
                                  v.ExpectedHash);
                    break;
                }
            }
            return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
        }
        if ((word >> 23 & 0xF) != v.Kind) {
            KelDebugPrint(MaskError, "%sHardware has the wrong RSSTYPE in RSS test\n", Prefix);
            return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
        }
        if (handle->LastRssHash != v.ExpectedHash) {
            KelDebugPrint(MaskError,
                          "%sHardware didnot calculate the right HASH for the Packet in RSS test\n", Prefix);
            KelDebugPrint(MaskError, " Packet entry %d Hardware Hash %x Expected Hash %x\n", n, handle->LastRssHash,
                          v.ExpectedHash);
            return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
        }
    }
    return finish(KEL_SUCCESS);
}

// ---- five-tuple and flow filters ----

namespace {

constexpr uint8_t NoQueueOfItsOwn = 15;
constexpr uint32_t ProtocolQueues = 1;  // the header's byte after the flags: one queue per protocol

// Moves the receive resources to queue q when the frame's queue changes.
void SwitchQueue(KEL_ADAPTER_HANDLE Handle, VEMB_TXRX_PARAMETERS& P, uint32_t Queue, uint32_t* Previous)
{
    if (Queue != 0 && Queue != *Previous) {
        KelAllocateReceiveResourcesPerQueue(Handle, Queue, *Previous);
        KelDisableRxQueue(Handle, *Previous);
        *Previous = Queue;
    }
    P.RxQueueNumber = Queue;
    KelSetCurrentRxQueue(Handle, Queue);
}

}  // namespace

KEL_STATUS _VembGenericTestFiveTupleFilter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                           KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t count = KelGetFilterCount(handle, KEL_FILTER_KIND_TUPLE);
    p.AcceptBroadcastPackets = 1;
    Block<KEL_TUPLE_FILTER> entries = AllocateBlock<KEL_TUPLE_FILTER>(std::max(count, 1u));
    if (!entries) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t previous = 1;
    const auto finish = [&](KEL_STATUS Result) {
        KelSetOffloadMode(handle, 0);
        p.EnableOffloads = 0;
        KelFreeReceiveResourcesPerQueue(handle, previous);
        KelDisableRxQueue(handle, previous);
        KelSetCurrentTxQueue(handle, 0);
        KelSetCurrentRxQueue(handle, 0);
        KelStopAdapter(handle);
        KelDebugPrint(MaskProgress, "Exiting 5 tuple Offload test with status %d.\n", Result);
        return Result;
    };
    KEL_TUPLE_FILTER_CONFIGURATION configuration{};
    configuration.Filters = entries.get();
    const auto setup = Node->FamilyFunctions.VembFuncSetupTupleFilters;
    KEL_STATUS status = setup != nullptr ? setup(Node, &configuration) : KEL_STATUS_NOT_IMPLEMENTED;
    if (status != KEL_SUCCESS) {
        return finish(status);
    }
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelSetCurrentTxQueue(handle, 0);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    KelSetCurrentRxQueue(handle, 0);
    KelSetCurrentRxQueue(handle, 1);
    KelDebugPrint(MaskProgress, "Starting 5 Tuple Filter Support in HW test\n");
    KelGetTupleFilterConfiguration(handle, &configuration);
    status = KEL_SUCCESS;
    for (uint32_t n = 0; n < 2 * count; n++) {
        const uint32_t k = n / 2;
        KelSetTupleFilterConfiguration(handle, &configuration, false);
        const bool listed = n % 2 == 0;
        // Even frames match a listed filter, odd ones a derived default.
        handle->TupleFilterSelection.Mode = listed ? 0 : 1;
        const KEL_TUPLE_FILTER& entry = listed ? configuration.Filters[k] : configuration.Defaults[k % 10];
        const uint32_t protocol = entry.Protocol % 3;
        const uint32_t own = entry.Queue;
        const bool noQueue = entry.Fields[0] == NoQueueOfItsOwn;
        const uint32_t queue =
            listed && !noQueue ? own : configuration.Reserved[ProtocolQueues + protocol];
        SwitchQueue(handle, p, queue, &previous);
        _VembClearPacketHeaders(Node);
        _VembBuildTupleFilterPacket(Node, Parameters, k);
        const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, transmit.get());
        if (Send(Node, Parameters, transmit->Bytes, length) != KEL_SUCCESS) {
            return finish(VEMB_STATUS_TRANSMIT_FAILURE);
        }
        status = ReceiveOn(Node, Parameters, queue, receive.get(), nullptr, Status);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Packet received in queue %d\n", queue);
        } else if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError, "No packet received in 5 Tuple offload test.\n");
            return finish(status);
        }
    }
    return finish(status);
}

KEL_STATUS _VembSetupCorvantaTestFilters(VEMB_ADAPTER_NODE* Node, KEL_FLOW_FILTER_CONFIGURATION* Configuration)
{
    constexpr uint16_t FilterMode = 7;
    constexpr uint16_t Ipv4Type = 0x0800;
    if (Node == nullptr || Configuration == nullptr || Configuration->Filters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t count = KelGetFilterCount(handle, KEL_FILTER_KIND_FLOW_STEERING);
    // The last receive queue is the flow block's drop queue (a filter naming it discards its
    // frames), so the filters spread over the queues below it.
    const uint32_t available = KelGetRxQueueCount(handle);
    const uint32_t queues = available > 1 ? available - 1 : 1;
    for (uint32_t i = 0; i < count; i++) {
        KEL_FLOW_FILTER& f = Configuration->Filters[i];
        f = KEL_FLOW_FILTER{};
        // The VLAN ID goes into the word after the flow type, which stays 0 (TCP), so that
        // every filter is one the adapter can program and its frame can match.
        f.Reserved = static_cast<uint16_t>((i + 1) % 4095);
        f.FirstAddress[0] = i + 1;
        f.FirstPort = static_cast<uint16_t>(i + 1);
        f.SecondAddress[0] = 257 + i;
        f.SecondPort = static_cast<uint16_t>(257 + i);
        f.FlexibleWord = Ipv4Type;
        f.Value = static_cast<uint8_t>(i % 2);
        f.Queue = static_cast<uint8_t>((i + 1) % queues);
        f.Fields[0] = 1;  // enabled
    }
    Configuration->Count = static_cast<uint8_t>(std::min<uint32_t>(count, 0xFF));
    std::memcpy(Configuration->Reserved, &FilterMode, sizeof(FilterMode));
    Configuration->Reserved[2] = 1;  // test ports
    std::memset(Configuration->Reserved + 3, 0, 4);  // the default queue
    return KelSetCorvantaFilterConfiguration(handle, Configuration, true);
}

KEL_STATUS _VembGenericTestCorvantaFilter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr char Exit[] = "Exiting Corvanta Offload test with status %d.\n";
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t count = KelGetFilterCount(handle, KEL_FILTER_KIND_FLOW_STEERING);
    Block<KEL_FLOW_FILTER> entries = AllocateBlock<KEL_FLOW_FILTER>(std::max(count, 1u));
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!entries || !transmit || !receive) {
        KelDebugPrint(MaskProgress, Exit, KEL_STATUS_NOT_ENOUGH_SPACE);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_FLOW_FILTER_CONFIGURATION configuration{};
    configuration.Filters = entries.get();
    KEL_STATUS status = _VembSetupCorvantaTestFilters(Node, &configuration);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t previous = 1;
    const auto resetQueues = [&] {
        KelSetOffloadMode(handle, 0);
        KelFreeReceiveResourcesPerQueue(handle, previous);
        KelDisableRxQueue(handle, previous);
    };
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    KelSetCurrentTxQueue(handle, 0);
    KelSetCurrentRxQueue(handle, 0);
    KelGetCorvantaFilterConfiguration(handle, &configuration);
    uint32_t defaultQueue = 0;
    std::memcpy(&defaultQueue, configuration.Reserved + 3, sizeof(defaultQueue));
    for (uint32_t pass = 0; pass < 2 && status == KEL_SUCCESS; pass++) {
        _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
        _VembResetLinkForLoopback(Node, LinkSettings);
        _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
        KelReadAdapterMacAddress(handle, Node->MacAddress);
        KelSetCurrentRxQueue(handle, 0);
        KelSetCurrentRxQueue(handle, 1);
        KelDebugPrint(MaskProgress, "Starting Corvanta Filter Support in HW test\n");
        for (uint32_t n = 0; n < 2 * count && status == KEL_SUCCESS; n++) {
            const uint32_t k = n / 2;
            const bool listed = n % 2 == 0;
            if (!listed && pass == 0) {
                continue;
            }
            KelSetCorvantaFilterConfiguration(handle, &configuration, false);
            handle->FlowFilterSelection.Mode = listed ? 0 : 1;
            _VembClearPacketHeaders(Node);
            _VembBuildFlowFilterPacket(Node, Parameters, k);
            // A filter whose kind names no transport kind gets no frame of its own: the
            // builder takes the next entry, whose queue counts.
            const uint32_t used = handle->FlowFilterSelection.LastIndex;
            const uint32_t queue = listed ? configuration.Filters[used < count ? used : k].Queue : defaultQueue;
            SwitchQueue(handle, p, queue, &previous);
            const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, transmit.get());
            if (Send(Node, Parameters, transmit->Bytes, length) != KEL_SUCCESS) {
                status = KEL_STATUS_NOT_ENOUGH_SPACE;
                break;
            }
            status = ReceiveOn(Node, Parameters, queue, receive.get(), nullptr, Status);
            if (status == KEL_SUCCESS) {
                KelDebugPrint(MaskProgress, "Packet received in queue %d\n", queue);
            } else if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
                KelDebugPrint(MaskError, "No packet received in Corvanta offload test.\n");
                KelDebugPrint(MaskError, "Missed count %d, Packet count %d \n", 1, n);
                const KEL_STATUS fallback = ReceiveOn(Node, Parameters, 0, receive.get(), nullptr, Status);
                if (fallback == KEL_SUCCESS) {
                    KelDebugPrint(MaskError, "Received in default queue instead \n");
                } else {
                    status = fallback;
                }
            }
        }
        if (pass == 0 && status == KEL_SUCCESS) {
            resetQueues();
            KelSetTxDescriptorType(handle, 1);
            KelSetRxDescriptorType(handle, 1);
            KelSetCurrentTxQueue(handle, 0);
            KelSetCurrentRxQueue(handle, 0);
            KelGetCorvantaFilterConfiguration(handle, &configuration);
            configuration.Reserved[2] = 1;
            KelSetCorvantaFilterConfiguration(handle, &configuration, false);
        }
    }
    resetQueues();
    KelStopAdapter(handle);
    KelDebugPrint(MaskProgress, Exit, status);
    KelSetCurrentTxQueue(handle, 0);
    KelSetCurrentRxQueue(handle, 0);
    return status;
}

// ---- FCoE redirection ----

KEL_STATUS _VembGenericTestFcoeTxRxFeatures(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 1000;
    constexpr uint32_t Queues = 8;
    constexpr uint32_t ExpectedQueues = 7;
    constexpr uint32_t ExchangeContext = 0x800000;
    constexpr uint32_t Trailer = 8;
    constexpr uint64_t MacPaynor = 0x30003;
    if (Node == nullptr) {
        KelDebugPrint(MaskError, "ERROR: Invalid Adapter Node\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Parameters == nullptr) {
        KelDebugPrint(MaskError, "ERROR: Invalid TxRx Parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    if (Status == nullptr) {
        KelDebugPrint(MaskError, "ERROR: Event not provided\n");
        Status = &local;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Node->TestState = 1;
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 0);
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelDebugPrint(MaskProgress, "Starting FCoE test\n");
    for (uint32_t q = 0; q < Queues; q++) {
        KelSetCurrentRxQueue(handle, q);
    }
    const auto finish = [&](KEL_STATUS Result) {
        Node->TestState = 0;
        for (uint32_t q = 1; q < Queues; q++) {
            KelFreeReceiveResourcesPerQueue(handle, q);
            KelDisableRxQueue(handle, q);
        }
        KelEnableRxFcoeFiltering(handle, false);
        return Result;
    };
    KEL_STATUS status = KelEnableRxFcoeFiltering(handle, true);
    const uint64_t mac = KelGetMacType(handle);
    // Legacy mode first on the one generation with both, then default mode when it is there.
    struct Mode {
        bool Legacy;
        bool Switch;
    };
    Mode modes[2] = {};
    uint32_t modeCount = 0;
    if (mac == MacPaynor) {
        modes[modeCount++] = {true, true};
        if (handle->FcoeDefaultModeSupported != 0) {
            modes[modeCount++] = {false, true};
        }
    } else {
        modes[modeCount++] = {mac < MacPaynor, false};
    }
    if (status != KEL_SUCCESS) {
        return finish(status);
    }
    Frame transmit = AllocateFrame();
    if (!transmit) {
        KelDebugPrint(MaskError, "ERROR: Failed to allocate TX packet buffer\n");
        return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    Frame receive = AllocateFrame();
    if (!receive) {
        KelDebugPrint(MaskError, "ERROR: Failed to allocate RX buffer\n");
        return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    Node->TestState = 7;
    for (uint32_t m = 0; m < modeCount; m++) {
        const Mode& mode = modes[m];
        if (mode.Switch) {
            KelSetFcoeLegacyMode(handle, mode.Legacy ? 1 : 0);
            KelDebugPrint(MaskProgress, mode.Legacy ? "Testing FCoE in LEGACY mode." : "Testing FCoE in default mode.");
        }
        for (uint32_t pass = 0; pass < 2; pass++) {
            for (uint32_t i = 0; i < Frames; i++) {
                const uint32_t e = i % ExpectedQueues;
                p.PacketFormat = pass == 0 ? 0xFF170001 : 0xFF0B0001;
                _VembClearPacketHeaders(Node);
                VEMB_PACKET_HEADER* slot = _VembAddPacketHeader(Node, pass == 0 ? 23 : 11);
                if (slot != nullptr) {
                    // TYPE and F_CTL share the host-order word at 40, F_CTL in its low 24 bits.
                    uint32_t control = 0;
                    std::memcpy(&control, slot->HeaderData + 40, sizeof(control));
                    control = pass == 0 ? control | ExchangeContext : control & ~ExchangeContext;
                    std::memcpy(slot->HeaderData + 40, &control, sizeof(control));
                    const uint32_t at = pass == 1 && mode.Legacy ? 50 : 48;  // responder or originator exchange
                    uint16_t exchange = 0;
                    std::memcpy(&exchange, slot->HeaderData + at, sizeof(exchange));
                    exchange = static_cast<uint16_t>(exchange | e);
                    std::memcpy(slot->HeaderData + at, &exchange, sizeof(exchange));
                }
                uint32_t crc = 0;
                const uint32_t length = _VembBuildFcoePacket(Node, Parameters, &crc, transmit.get());
                if (length < 9 || length > VEMB_MAX_TEST_FRAME) {
                    KelDebugPrint(MaskError, "ERROR: Invalid TxPacketLength\n");
                    return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
                }
                KEL_PACKET_CONTEXT_INFO context{};
                KelGetTransmitOffloadSettings(handle, &context);
                context.Flags = 128;
                KelUpdatePacketContextInfo(handle, &context);
                const uint32_t sent = length - Trailer;
                Send(Node, Parameters, transmit->Bytes, sent);
                uint32_t received = 0;
                if (ReceiveOn(Node, Parameters, e, receive.get(), &received, Status) != KEL_SUCCESS) {
                    KelDebugPrint(MaskError,
                                  "_VembGenericTestFcoeTxRxFeatures: No packet received in FCoE Rx Filter Test.\n "
                                  "FCoE Redirector did not forward to correct queue, or packet went to wrong "
                                  "queue.\n");
                    return finish(VEMB_STATUS_PACKET_NOT_RECEIVED);
                }
                const uint8_t expected[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                             static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
                const uint32_t at = length - Trailer;
                if (at + 4 > received || std::memcmp(receive->Bytes + at, expected, 4) != 0) {
                    KelDebugPrint(MaskError, "\n_VembGenericTestFcoeTxRxFeatures: Fcoe Crc does not match.\n");
                    for (uint32_t b = 0; b < 4; b++) {
                        KelDebugPrint(MaskError, "FcCrcExpected[%d]=%02X, RxBuffer[%d+%d]=%02X\n", b, expected[b], at,
                                      b, at + b < received ? receive->Bytes[at + b] : 0);
                    }
                    return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
                }
            }
        }
    }
    return finish(KEL_SUCCESS);
}

// ---- receive-address and promiscuous filters ----

KEL_STATUS _VembGenericTestRxFilters(VEMB_ADAPTER_NODE* Node, uint32_t* Status)
{
    constexpr char Prefix[] = "_VembGenericTestRxFilters: ";
    constexpr uint32_t Addresses = 6;
    constexpr uint32_t Frames = 7;
    constexpr uint32_t Collected = 70;
    constexpr uint32_t FrameSize = 1008;
    if (Node == nullptr) {
        KelDebugPrint(MaskError, "%sError: Improper Adapter Node\n", Prefix);
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (const KEL_STATUS reset = KelResetAdapter(handle); reset != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sError: KelResetAdapter failed with status %s\n", Prefix, StatusText(reset));
        return KEL_INVALID_PARAMETER;
    }
    Frame transmit = AllocateFrame();
    if (!transmit) {
        KelDebugPrint(MaskError, "%sError: No memory for TxPacket.\n", Prefix);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    Frame receive = AllocateFrame();
    if (!receive) {
        KelDebugPrint(MaskError, "%sError: No memory for RxPacket.\n", Prefix);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // The loopback the test asked for is left again on every path, passed or failed: a
    // loopback made outside the MAC (the chipset LANs' interconnect) survives the next
    // test's adapter reset and would answer that test's loopback request. Receive address
    // 0 gets the node's own address back: the next test reads the adapter's address from
    // it, and the last phase left a group address there.
    bool looped = false;
    bool addressed = false;
    const auto finish = [&](KEL_STATUS Result) {
        if (KelIsAdapterHandleValid(handle)) {
            if (addressed) {
                KelSetMacAddress(handle, 0, Node->MacAddress);
            }
            if (looped) {
                vembfeature::LeaveLoopback(Node);
            }
            KelStopAdapter(handle);
        }
        return Result;
    };
    if (const KEL_STATUS s = KelSetTxDescriptorType(handle, 0); s != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sError: KelSetTxDescriptorType failed with status %s\n", Prefix, StatusText(s));
        return finish(VEMB_STATUS_HW_CONFIGURATION);
    }
    if (const KEL_STATUS s = KelSetRxDescriptorType(handle, 0); s != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sError: KelSetRxDescriptorType failed with status %s\n", Prefix, StatusText(s));
        return finish(VEMB_STATUS_HW_CONFIGURATION);
    }
    KelDebugPrint(MaskProgress, "%sStarting RX Filter Test\n", Prefix);
    looped = true;
    if (const KEL_STATUS s = _VembResetLinkForLoopback(Node, nullptr); s != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "%sError: _VembSetPreferredLoopbackMode returned status 0x%08X\n", Prefix, s);
        return finish(s);
    }
    Node->TestState = 2;
    if (!VembWaitForValidLink(Node, Status, 0)) {
        KelDebugPrint(MaskError, "%sError, no link!\n", Prefix);
        return finish(VEMB_STATUS_LINK_TEST_FAILED);
    }
    Node->TestState = 5;
    for (uint8_t b = 0; b < 2; b++) {
        KelDebugPrint(MaskProgress, b == 0 ? "%sStarting Unicast RX Filter Test\n"
                                           : "%sStarting Multicast RX Filter Test\n",
                      Prefix);
        uint8_t address[6] = {};
        std::memcpy(address, Node->MacAddress, 6);
        address[0] = b;
        addressed = true;
        for (uint8_t i = 0; i < Addresses; i++) {
            address[5] = i;
            if (const KEL_STATUS s = KelSetMacAddress(handle, i, address); s != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelSetMacAddress: Unable to set MAC - %s\n", StatusText(s));
                return finish(VEMB_STATUS_HW_CONFIGURATION);
            }
        }
        if (const KEL_STATUS s = KelSetTransmitUnit(handle, true); s != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelSetTransmitUnit: Unable to set Tx - %s\n", StatusText(s));
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
        if (const KEL_STATUS s = KelSetReceiveUnit(handle, true); s != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelSetReceiveUnit: Unable to set Rx - %s\n", StatusText(s));
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
        if (const KEL_STATUS s = KelSetPromiscuousMode(handle, 0); s != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelSetPromiscuousMode: Unable to set Mode %d - %s\n", 0, StatusText(s));
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
        uint32_t length = 0;
        for (uint8_t i = 0; i < Frames; i++) {
            address[5] = i;
            length = VembBuildSimpleTestPacket(Node, address, 2, 0, FrameSize, nullptr, 0, transmit.get());
            if (const KEL_STATUS s = KelTransmitDataAndConfirm(handle, transmit->Bytes, length, 0, nullptr);
                s != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "%sUnable to transmit packets - %s\n", Prefix, StatusText(s));
                return finish(VEMB_STATUS_TRANSMIT_FAILURE);
            }
            KelDebugPrint(MaskProgress, "%sSent packet %d to %02x-%02x-%02x-%02x-%02x-%02x\n", Prefix, i, address[0],
                          address[1], address[2], address[3], address[4], address[5]);
        }
        KelDelayMilliseconds(1);
        KelDebugPrint(MaskProgress, "%sChecking that Promiscuous mode enabled receives all packets\n", Prefix);
        if (const KEL_STATUS s = KelSetPromiscuousMode(handle, b + 1u); s != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelSetPromiscuousMode: Unable to set mode %d - %s\n", b + 1, StatusText(s));
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
        const uint32_t flags = VEMB_TX_FLAG_LAST;
        if (const KEL_STATUS s = KelTransmitData(handle, transmit->Bytes, length, &flags); s != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelTransmitData: Unable to Send TxPacket - %s\n", StatusText(s));
            return finish(VEMB_STATUS_TRANSMIT_FAILURE);
        }
        KelDelayMilliseconds(500);
        uint32_t waiting = 0;
        if (const KEL_STATUS s = KelGetReceiveResourceCount(handle, &waiting); s != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelGetReceiveResourceCount: Unable to receive Count: %s", StatusText(s));
            return finish(VEMB_STATUS_PACKET_NOT_RECEIVED);
        }
        KelDebugPrint(MaskProgress, "%sDebug: Sent %d packets received %d packets\n", Prefix, Frames, waiting);
        KEL_STATUS result = KEL_SUCCESS;
        if (waiting == Frames) {
            KelDebugPrint(MaskProgress, "%sAll expected packets received\n", Prefix);
            KelDebugPrint(MaskProgress, "%sAll expected dropped packets dropped.\n", Prefix);
        } else if (waiting < Frames) {
            KelDebugPrint(MaskError, "%sError: Sent %d packets but only received %d packets\n", Prefix, Frames,
                          waiting);
            result = VEMB_STATUS_PACKET_NOT_RECEIVED;
        } else {
            KelDebugPrint(MaskError, "%sError: Received unexpected packets. Negative test failure\n", Prefix);
            result = VEMB_STATUS_TOO_MANY_RECEIVED;
        }
        KelDebugPrint(MaskProgress, "%sGetting packets from Rx\n", Prefix);
        if (waiting > Collected) {
            KelDebugPrint(MaskProgress, "%sReceived %u packets, only %u collected\n", Prefix, waiting, Collected);
        }
        for (uint32_t n = 0; n < std::min(waiting, Collected); n++) {
            uint32_t size = sizeof(receive->Bytes);
            if (const KEL_STATUS s = KelReceiveData(handle, receive->Bytes, &size, nullptr); s != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelReceiveData: Unable to receive packets: %s", StatusText(s));
                result = VEMB_STATUS_PACKET_NOT_RECEIVED;
                break;
            }
        }
        if (result != KEL_SUCCESS) {
            return finish(result);
        }
    }
    return finish(KEL_SUCCESS);
}

// ---- tunnel filters ----

namespace {

struct TunnelFilterTest {
    uint32_t Formats[4];  // the three tunnel frames and the plain one
    bool Vxlan;
};

KEL_STATUS RunTunnelFilters(const TunnelFilterTest& Test, VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 500;
    constexpr uint16_t VxlanPort = 0x3FF;
    constexpr uint32_t TunnelQueue = 1;  // where the filters send the tunnelled frames
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Frame frames[4] = {AllocateFrame(), AllocateFrame(), AllocateFrame(), AllocateFrame()};
    Frame receive = AllocateFrame();
    if (!frames[0] || !frames[1] || !frames[2] || !frames[3] || !receive) {
        KelDebugPrint(MaskError, "Failed to allocate memory for received packets filters.\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_STATUS status = VembSetCloudFilters(Node, TunnelQueue, Parameters);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Failed to configure filters.\n");
        return status;
    }
    uint32_t lengths[4] = {};
    for (uint32_t f = 0; f < 4; f++) {
        p.PacketFormat = WithFormat(p.PacketFormat, Test.Formats[f]);
        lengths[f] = VembBuildTestPacket(Node, Parameters, nullptr, 0, nullptr, frames[f].get());
    }
    uint8_t tunnel = 0;
    bool tunnelAdded = false;
    const auto finish = [&](KEL_STATUS Result) {
        VembClearCloudFilters(Node, TunnelQueue, Parameters);
        for (uint32_t q = 0; q < 2; q++) {
            KelFreeReceiveResourcesPerQueue(handle, q);
            KelDisableRxQueue(handle, q);
        }
        KelSetOffloadMode(handle, 0);
        KelStopAdapter(handle);
        if (tunnelAdded) {
            KelDelUdpTunnel(handle, tunnel);
        }
        if (!Test.Vxlan) {
            KelDebugPrint(MaskProgress, "Exiting NVGRE filtering test with status %d.\n", Result);
        }
        Node->TestState = 0;
        return Result;
    };
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    KelSetCurrentTxQueue(handle, 0);
    KelSetCurrentRxQueue(handle, 0);
    if (_VembStartAdapterForTest(Node, Parameters, nullptr, 1) != 0) {
        KelDebugPrint(MaskError, "Failed to start adapter for test.\n");
    }
    if (const KEL_STATUS loop = _VembResetLinkForLoopback(Node, LinkSettings); loop != KEL_SUCCESS) {
        return finish(loop);
    }
    Node->TestState = 2;
    if (!_VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus)) {
        KelDebugPrint(MaskError, "Failed to get link\n");
        return finish(VEMB_STATUS_ADAPTER_HAS_NO_LINK);
    }
    if (VembSetCloudFilters(Node, TunnelQueue, Parameters) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Failed to configure filters.\n");
    }
    if (Test.Vxlan) {
        KEL_STATUS added = KelAddUdpTunnel(handle, VxlanPort, 0, &tunnel);
        if (added != KEL_SUCCESS && added != KEL_STATUS_NOT_IMPLEMENTED) {
            KelDebugPrint(MaskError, " KelAddUdpTunnel: Failed to configure UDP tunnel");
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
        tunnelAdded = added == KEL_SUCCESS;
        added = KelSetRxControlWord(handle, VxlanPort);
        if (added != KEL_SUCCESS && added != KEL_STATUS_NOT_IMPLEMENTED) {
            KelDebugPrint(MaskError, " _KelConfigureVxlanUdpPortHandle: Failed to configure UDP port for VXLAN");
            return finish(VEMB_STATUS_HW_CONFIGURATION);
        }
    }
    KelDebugPrint(MaskProgress, Test.Vxlan ? "Starting VXLAN filtering test\n" : "Starting NVGRE filtering test\n");
    Node->TestState = 1;
    const uint32_t transmitQueue = KelGetCurrentTxQueue(handle);
    for (uint32_t n = 0; n < Frames; n++) {
        const uint32_t f = n % 7 == 0 ? 0 : n % 5 == 0 ? 1 : n % 3 == 0 ? 2 : 3;
        const uint32_t queue = f == 3 ? 0 : 1;
        p.RxQueueNumber = queue;
        KelSetCurrentRxQueue(handle, queue);
        if (_VembSendOnePacket(Node, Parameters, transmitQueue, frames[f]->Bytes, lengths[f], nullptr) !=
            KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Failed to send packet.\n");
            return finish(VEMB_STATUS_PACKET_NOT_SENT);
        }
        status = ReceiveOn(Node, Parameters, queue, receive.get(), nullptr, Status);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Packet received in queue %d\n", queue);
            continue;
        }
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError, Test.Vxlan ? "No packet received in VXLAN filtering test.\n"
                                                : "No packet received in NVGRE filtering test.\n");
            const KEL_STATUS fallback = ReceiveOn(Node, Parameters, 0, receive.get(), nullptr, Status);
            if (fallback == KEL_SUCCESS) {
                KelDebugPrint(MaskError, "Received in default queue instead.\n");
            } else {
                status = fallback;
            }
        }
        return finish(status);
    }
    return finish(KEL_SUCCESS);
}

}  // namespace

KEL_STATUS _VembGenericTestNvgreFiltering(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    static constexpr TunnelFilterTest Nvgre{{13, 14, 15, 6}, false};
    return RunTunnelFilters(Nvgre, Node, Parameters, LinkSettings, Status);
}

KEL_STATUS _VembGenericTestVxlanFiltering(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    static constexpr TunnelFilterTest Vxlan{{16, 17, 18, 6}, true};
    return RunTunnelFilters(Vxlan, Node, Parameters, LinkSettings, Status);
}

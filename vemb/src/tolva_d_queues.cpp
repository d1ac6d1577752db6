// Module 3's receive-queue tests: frames by traffic class on the first generation's queues,
// the arbiter test of the later generations, and the pool-plus-RSS test, each in loopback.
#include <cstdint>
#include <cstring>
#include <memory>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/tolva_d_i.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"

using namespace tolvad;

namespace {

constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
constexpr uint32_t TAGGED_ETHERNET = 25;
// Also the distance between two classes of one pool in the queue numbering. With 8 classes, pool 0
// uses queues 0, 8 up to 56 and pool 7 uses 7, 15 up to 63, so 64 queues are covered without
// overlap.
constexpr uint32_t POOLS = 8;
constexpr uint32_t FRAMES_PER_CLASS = 100;
// A pass sends one frame per class, so 8 classes make 4000 frames in a full run.
constexpr uint32_t ARBITER_PASSES = 500;
// Each iteration sends two frames, one per row of the test vectors, which makes 512 in a run
// without failures.
constexpr uint32_t RSS_ITERATIONS = 256;
// Used twice in the pool-plus-RSS test: as the offload request in the parameters and as the mode
// set in the adapter.
constexpr uint32_t POOL_OFFLOAD = 0x1000000;

// A tagged frame of the given priority to Destination.
uint32_t BuildTaggedFrame(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Destination,
                          uint32_t Priority, VEMB_FRAME_DESCRIPTION* Frame)
{
    // The header list belongs to the node, not to this call. Headers left there by earlier work
    // would otherwise end up in this frame too.
    _VembClearPacketHeaders(Node);
    if (VEMB_PACKET_HEADER* header = _VembAddPacketHeader(Node, TAGGED_ETHERNET); header != nullptr) {
        std::memcpy(header->HeaderData, Destination, 6);
        uint16_t tag = 0;
        // Offset 14 follows two 6-byte addresses and the 2-byte tag type of an 802.1Q header.
        // Copying through memcpy avoids an unaligned 16-bit access and keeps the template's other
        // tag bits available for the merge below.
        std::memcpy(&tag, header->HeaderData + 14, sizeof(tag));
        tag = static_cast<uint16_t>((tag & 0x9FFF) | Priority << 13);
        std::memcpy(header->HeaderData + 14, &tag, sizeof(tag));
    }
    const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, Frame);
    // The frame is complete by now, so the list can be emptied; the next build then starts without
    // this header.
    _VembClearPacketHeaders(Node);
    return length;
}

// Waits for one frame on exactly the given queue and hands back the poll's status unchanged.
// Callers depend on telling VEMB_STATUS_PACKET_NOT_RECEIVED from the other failures.
KEL_STATUS ReceiveOn(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue,
                     VEMB_FRAME_DESCRIPTION* Frame, uint32_t* Stop)
{
    // The same buffer serves every receive of a test. Clearing it keeps bytes of an earlier frame
    // from passing for part of this one.
    std::memset(Frame->Bytes, 0, sizeof(Frame->Bytes));
    // Passed by pointer, so it is set to the full capacity again for each call and never carries
    // over an earlier frame's length.
    uint32_t length = sizeof(Frame->Bytes);
    uint32_t word = 0;
    return _VembPollForAndReceivePacket(Node, Parameters, Queue, Frame->Bytes, &length, Stop, &word);
}

// One pool of the first generation's class test: 100 frames per class to queue p + 8k.
KEL_STATUS RunPool(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Pool, uint32_t Classes,
                   VEMB_FRAME_DESCRIPTION* Transmit, VEMB_FRAME_DESCRIPTION* Receive, uint32_t* Stop)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint8_t destination[6] = {};
    // The destination address steers a frame to its pool and the priority steers it to its class.
    // Both together fix the queue: pool 3 with class 2 must arrive on queue 3 + 8 * 2 = 19.
    KelDeriveMacAddress(Node->MacAddress, Pool, destination);
    for (uint32_t k = 0; k < Classes; k++) {
        KEL_STATUS status = KEL_SUCCESS;
        for (uint32_t n = 0; n < FRAMES_PER_CLASS; n++) {
            const uint32_t length = BuildTaggedFrame(Node, Parameters, destination, k, Transmit);
            // The caller set TxQueueNumber to rotate, so the queue may change with every frame.
            // CurrentTxQueue must therefore be read after this call, not once before the loop.
            _VembSelectNextQueues(Node, Parameters, true);
            _VembSendOnePacket(Node, Parameters, CurrentTxQueue(handle), Transmit->Bytes, length, nullptr);
            KelSetCurrentRxQueue(handle, Pool + POOLS * k);
            status = ReceiveOn(Node, Parameters, Pool + POOLS * k, Receive, Stop);
            // Only a missing frame ends the pool at once. Any other status is replaced by that of
            // the next frame, so the check after the loop sees the status of the class's hundredth
            // frame.
            if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
                KelDebugPrint(MASK_TEST_FAILURE, "Packet was not received on expected queue in DCE arbiter test.\n");
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

// Switches DCB on, runs the eight pools one after another, and switches DCB and the queue setup
// back at the end. That teardown also runs when DCB could not be enabled, because the queues are
// set up in either case.
KEL_STATUS _VembPavekTestMultipleRxQueues(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (p.DontResetAdapter == 0) {
        KelResetAdapter(handle);
    }
    p.TxQueueNumber = VEMB_ALL_QUEUES_ROTATE;
    p.PacketFormat = 0xFF190001;
    uint32_t classes = 0;
    // Fills in the number of classes, which bounds the class loop in RunPool.
    KEL_STATUS result = KelSetDcbMode(handle, true, &classes);
    _VembSetupRxQueuesForTest(Node, nullptr, POOLS, 1);
    if (result == KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "Running Multiple RX queue test\n");
        KelStartAdapter(handle);
        _VembResetLinkForLoopback(Node, LinkSettings);
        _VembPollForValidLinkState(Node, Stop, 0, p.IgnoreLinkStatus);
        // RunPool derives each pool's address from Node->MacAddress, so it has to be read before
        // the first pool runs.
        KelReadAdapterMacAddress(handle, Node->MacAddress);
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
        FRAME transmit = AllocateFrame();
        FRAME receive = AllocateFrame();
        if (!transmit || !receive) {
            result = KEL_STATUS_NOT_ENOUGH_SPACE;
        } else {
            for (uint32_t pool = 0; pool < POOLS; pool++) {
                result = RunPool(Node, Parameters, pool, classes, transmit.get(), receive.get(), Stop);
                // Gives back all eight queues of the finished pool, whatever the class count: for
                // pool 3 these are 3, 11, 19 up to 59. It happens before the result is examined,
                // so a failed pool is released as well.
                for (uint32_t q = pool; q < POOLS * POOLS; q += POOLS) {
                    _KelTolvaFreeReceiveResourcesPerQueue(handle, q);
                }
                // After the last pool there are no further queues to select; without this exit the
                // loop below would go on to queue 8, which belongs to pool 0.
                if (pool == POOLS - 1) {
                    break;
                }
                // Selects the next pool's queues in turn, again in steps of eight: after pool 2
                // these are 3, 11 up to 59.
                for (uint32_t q = pool + 1; q < POOLS * POOLS; q += POOLS) {
                    KelSetCurrentRxQueue(handle, q);
                }
                if (result != KEL_SUCCESS) {
                    break;
                }
            }
        }
        KelStopAdapter(handle);
    }
    KelSetDcbMode(handle, false, &classes);
    _VembSetupRxQueuesForTest(Node, nullptr, POOLS, 0);
    return result;
}

// Sends one frame per class in each pass, from a transmit queue inside that class's range, and
// expects it on the first queue of the class's receive range. The first missing frame ends the
// test.
KEL_STATUS _VembTolvaTestDceArbiter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    p.ConfirmEveryTransmit = 1;
    p.PacketFormat = 0xFF190001;
    uint32_t classes = 0;
    const KEL_STATUS dcb = KelSetDcbMode(handle, true, &classes);
    if (dcb != KEL_SUCCESS) {
        KelSetDcbMode(handle, false, &classes);
        return dcb;
    }
    KelDebugPrint(MASK_PROGRESS, "Running DCE Arbiter test\n");
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Stop, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KEL_STATUS result = KEL_SUCCESS;
    FRAME transmit = AllocateFrame();
    FRAME receive = AllocateFrame();
    if (!transmit || !receive) {
        result = KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // The condition on result also skips the whole loop when a frame buffer could not be
    // allocated, so the pointers are not used when null, and the teardown still runs.
    for (uint32_t pass = 0; result == KEL_SUCCESS && pass < ARBITER_PASSES; pass++) {
        KEL_STATUS status = KEL_SUCCESS;
        for (uint32_t i = 0; i < classes; i++) {
            // Every frame goes to the adapter's own address, so the priority is the only thing
            // that separates the classes here.
            const uint32_t length = BuildTaggedFrame(Node, Parameters, Node->MacAddress, i, transmit.get());
            // The classes have transmit ranges of unequal size. Classes 0 and 1 start at 0 and 32,
            // classes 2 and 3 at 64 and 80, and classes 4 to 7 at 96, 104, 112 and 120. The
            // offsets 32 and 64 in the formulas make each group begin where the one before it
            // ends.
            if (i <= 1) {
                KelSetCurrentTxQueue(handle, 32 * i);
            } else if (i <= 3) {
                KelSetCurrentTxQueue(handle, 32 + 16 * i);
            } else if (i <= 7) {
                KelSetCurrentTxQueue(handle, 64 + 8 * i);
            }
            const KEL_STATUS sent =
                _VembSendOnePacket(Node, Parameters, CurrentTxQueue(handle), transmit->Bytes, length, nullptr);
            // A failed send is logged but does not end the pass; the receive below decides whether
            // the frame counts as lost.
            if (sent != KEL_SUCCESS) {
                KelDebugPrint(MASK_TEST_FAILURE, "Unable to transmit error 0x%d.\n", sent);
            }
            // The receive side is divided evenly, unlike the transmit side: class 3 is expected on
            // queue 48 and class 7 on queue 112.
            KelSetCurrentRxQueue(handle, 16 * i);
            status = ReceiveOn(Node, Parameters, 16 * i, receive.get(), Stop);
            if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
                KelDebugPrint(MASK_TEST_FAILURE, "Packet was not received on expected queue in DCE arbiter test.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                // Leaves only the class loop. The outer loop stops because result is no longer
                // KEL_SUCCESS.
                break;
            }
            KelDebugPrint(MASK_PROGRESS, "Packet WAS received on expected queue in DCE arbiter test.\n");
        }
        // Only the last class of a pass decides; the earlier ones' other failures pass.
        if (result == KEL_SUCCESS && status != KEL_SUCCESS) {
            result = status;
        }
    }
    transmit.reset();
    receive.reset();
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    KelStopAdapter(handle);
    KelSetDcbMode(handle, false, &classes);
    return result;
}

// Combines two selections: the destination address picks the pool, and the RSS hash picks the
// queue within it. Each frame's queue is calculated beforehand, and only that queue is polled for
// it.
KEL_STATUS _VembTolvaTestMultipleRxQueues(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    p.EnableOffloads = POOL_OFFLOAD;
    struct SDP_PIN_SETTING {
        uint8_t Enable;
        uint32_t Pin;
        uint32_t Value;
    };
    // The settings are passed by address, so their layout matters: one byte, three bytes of
    // padding and two 32-bit values make 12. A changed field or packing stops the build here.
    static_assert(sizeof(SDP_PIN_SETTING) == 12);
    const SDP_PIN_SETTING pins = {1, 2, 0};
    KelSetSdpPinConfiguration(handle, &pins);
    if (p.DontResetAdapter == 0) {
        KelResetAdapter(handle);
    }
    const uint32_t addresses = KelGetReceiveAddressCount(handle);
    uint32_t pools = 0;
    uint32_t queuesPerPool = 0;
    uint8_t stepping = 0;
    KelGetQueuePoolLayout(handle, &pools, &queuesPerPool, &stepping);
    // Every return below goes through this, so the receive-queue setup is undone on failures too.
    // A new early return must use it as well.
    const auto finish = [&](KEL_STATUS Result) {
        _VembSetupRxQueuesForTest(Node, nullptr, 0, 0);
        return Result;
    };
    // Both counts divide below: without addresses or pools the units cannot be set up.
    if (addresses == 0 || pools == 0) {
        return finish(VEMB_STATUS_UNITS_INIT_FAILED);
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t b = 0; b < pools; b++) {
        // Picks the second queue of each pool, and starts over when there are fewer addresses than
        // pools. With 16 addresses, 64 pools and 2 queues per pool, b = 20 gives 4 * 2 + 1 = 9.
        status = KelSetCurrentRxQueue(handle, ((b % addresses) % pools) * queuesPerPool + 1);
    }
    _VembSetupRxQueuesForTest(Node, nullptr, addresses, 1);
    p.PacketFormat = 0xFF030001;
    if (status != KEL_SUCCESS) {
        return finish(status);
    }
    KelDebugPrint(MASK_PROGRESS, "Running Multiple RX queue support test using Covlu and RSS\n");
    KelStartAdapter(handle);
    // The RSS the pools carry stays switched on in the hardware until the mode is switched
    // back: a later reset forgets the mode but may leave it running, and the next test's
    // frames would then be spread over queues nobody reads.
    const uint32_t modeBefore = KelGetOffloadMode(handle);
    KelSetOffloadMode(handle, POOL_OFFLOAD);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Stop, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    KEL_STATUS result = KEL_SUCCESS;
    FRAME transmit = AllocateFrame();
    FRAME receive = AllocateFrame();
    if (!transmit || !receive) {
        result = KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const VEMB_RSS_TUPLE* table = _VembRssTestVectors();
    for (uint32_t i = 0; result == KEL_SUCCESS && i < RSS_ITERATIONS; i++) {
        // Walks through the receive addresses in turn; with 128 of them, the 256 iterations use
        // each address twice.
        const uint32_t pool = i % addresses;
        uint8_t destination[6] = {};
        KelDeriveMacAddress(Node->MacAddress, pool, destination);
        for (uint32_t row = 0; row < 2; row++) {
            const uint16_t length = _VembBuildRssPacket(Node, Parameters, table, row, destination, transmit.get());
            _VembSendOnePacket(Node, Parameters, 0, transmit->Bytes, length, nullptr);
            uint32_t expected = pool % pools;
            // The stepping flag tells whether pool numbers have to be scaled to queue numbers. For
            // pool 5 with 2 queues per pool and a redirection entry of 1, the frame is expected on
            // 5 * 2 + 1 = 11 with the flag set, and on 5 + 1 = 6 without it.
            if (stepping != 0) {
                expected *= queuesPerPool;
            }
            // The row's known hash is looked up in the adapter's own redirection table, so the
            // expectation follows the table in use and not a fixed queue.
            expected += KelGetRssRedirectionEntry(handle, table[row].ExpectedHash);
            // Stricter than the class tests: any status other than success ends the run, not only
            // a missing frame.
            if (ReceiveOn(Node, Parameters, expected, receive.get(), Stop) != KEL_SUCCESS) {
                KelDebugPrint(MASK_TEST_FAILURE,
                              "Packet was not received or bad packet on expected queue in Covlu test.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                // A frame on the queue below arrived there, even when its address is the
                // pool's before (the receive then calls it foreign): the misrouted frame.
                const KEL_STATUS below = expected > 0
                                             ? ReceiveOn(Node, Parameters, expected - 1, receive.get(), Stop)
                                             : VEMB_STATUS_PACKET_NOT_RECEIVED;
                if (below == KEL_SUCCESS || below == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
                    KelDebugPrint(MASK_TEST_FAILURE, "Packet erroneously received in queue %d in MRQ test\n", i);
                }
                break;
            }
        }
    }
    if (result == KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS,
                      "Mutiple receive queue test passed. - All queues tested using Covlu and RSS\n");
    }
    transmit.reset();
    receive.reset();
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    KelSetOffloadMode(handle, modeBefore);
    KelStopAdapter(handle);
    return finish(result);
}

// The feature tests' shared steps, the checksum-offload tests and the tag, security,
// segmentation and time-stamp tests.
#include "vemb/src/vembfeatures.h"

#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeature_i.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

using namespace vembengine;

// ---- the shared steps ----

namespace vembfeature {

// Shared set-up of the checksum tests. The steps' own results are not passed on, so a caller
// learns that the link or a unit did not come up from the Receive that follows. Each caller pairs
// this with Restore through RestoreOnExit.
void StartByHand(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& Parameters, KEL_LINK_SETTINGS* LinkSettings,
                 uint32_t* Status, uint32_t TxDescriptorType, uint32_t RxDescriptorType)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (Parameters.DontResetAdapter == 0) {
        KelResetAdapter(handle);
    }
    KelStartAdapter(handle);
    KelSetTxDescriptorType(handle, TxDescriptorType);
    KelSetRxDescriptorType(handle, RxDescriptorType);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, Parameters.IgnoreLinkStatus);
    // Must come before the first frame is built: BuildByFormat and BuildByStack address their
    // frames to Node->MacAddress, and the loopback link brings back to this node what it sent to
    // itself.
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    // Both units go on last, once the descriptor types are chosen and the link is up, so that no
    // frame moves while those are still changing.
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
}

void LeaveLoopback(VEMB_ADAPTER_NODE* Node)
{
    KEL_LINK_SETTINGS settings{};
    _VembGetDefaultLinkSettings(Node, &settings);
    // Size and LoopbackMode are written after the defaults have been fetched, so they hold
    // whatever the family put into the structure. The rest of the default link is kept as it came.
    settings.Size = sizeof(settings);
    settings.LoopbackMode = 0;
    KelResetLink(Node->AdapterHandle, &settings, nullptr);
}

// Undoes StartByHand from the far end: traffic stops first, then the link is reset, and the
// adapter is stopped last, after the calls that still change its settings.
void Restore(VEMB_ADAPTER_NODE* Node, uint32_t OffloadMode)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    LeaveLoopback(Node);
    KelSetOffloadMode(handle, OffloadMode);
    KelStopAdapter(handle);
}

uint32_t BuildByFormat(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_FRAME_DESCRIPTION* Frame)
{
    return _VembBuildPacket(Node, Parameters, Node->MacAddress, 0, nullptr, Frame);
}

// The header list lives in the node, not in the frame. It is cleared on each call, since otherwise
// the second frame of a loop would carry the headers of the first as well. After the call the list
// still describes the frame just built, which the transmit checksum test uses to count its
// headers.
uint32_t BuildByStack(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_FRAME_DESCRIPTION* Frame)
{
    _VembClearPacketHeaders(Node);
    _VembAddFormatHeaders(Node, Parameters, Node->MacAddress);
    return _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, Frame);
}

KEL_STATUS Send(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Frame, uint32_t Length,
                const uint32_t* Flags)
{
    // The queue is looked up at each call, so a KelSetCurrentTxQueue just before Send decides
    // where the frame goes. The congestion-management tag test moves from queue to queue this way.
    return _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(Node->AdapterHandle), Frame, Length, Flags);
}

KEL_STATUS ReceiveOn(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue,
                     VEMB_FRAME_DESCRIPTION* Buffer, uint32_t* Length, uint32_t* Status, uint32_t* ReceiveStatus)
{
    // Clearing the buffer keeps bytes of an earlier frame from passing for those of a new, shorter
    // one when a test compares contents.
    std::memset(Buffer->Bytes, 0, sizeof(Buffer->Bytes));
    // Goes in as the room in the buffer and comes back as the length of the frame. The caller sees
    // it only on success; after a failure *Length is 0, so a length check cannot succeed on an old
    // value.
    uint32_t length = sizeof(Buffer->Bytes);
    uint32_t word = 0;
    const KEL_STATUS status =
        _VembPollForAndReceivePacket(Node, Parameters, Queue, Buffer->Bytes, &length, Status, &word);
    if (Length != nullptr) {
        *Length = status == KEL_SUCCESS ? length : 0;
    }
    // The receive word is handed out after a failure too. It starts at 0, so it reads as no flags
    // when the poll did not fill it.
    if (ReceiveStatus != nullptr) {
        *ReceiveStatus = word;
    }
    return status;
}

KEL_STATUS Receive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_FRAME_DESCRIPTION* Buffer,
                   uint32_t* Length, uint32_t* Status, uint32_t* ReceiveStatus)
{
    return ReceiveOn(Node, Parameters, KelGetCurrentRxQueue(Node->AdapterHandle), Buffer, Length, Status,
                     ReceiveStatus);
}

uint64_t WithFormat(uint64_t PacketFormat, uint32_t Format)
{
    // Bits 16 to 23 take the format number, the low 16 bits are kept and the top byte becomes
    // 0xFF. With PacketFormat 0xFF190001 and Format 13 the result is 0xFF0D0001. Format has to
    // stay below 0x100 or it would run into the top byte; the callers here pass 13 to 18.
    return 0xFF000000u | uint64_t{Format} << 16 | (PacketFormat & 0xFFFF);
}

}  // namespace vembfeature

using namespace vembfeature;

namespace {

// The three selectors serve twice: as bits in EnableOffloads they choose which tagged frame format
// a test builds, and as bits in the offload mode they are handed to the adapter.
constexpr uint32_t SelectorL2 = 0x10000000;
constexpr uint32_t SelectorL3 = 0x20000000;
constexpr uint32_t SelectorSia = 0x40000000;
// Two addresses of 6 bytes and a 2-byte type. An IP header cannot start below this offset, which
// the receive checksum test uses to tell whether a tag header was found.
constexpr uint32_t MacHeaderLength = 14;
constexpr uint32_t OffloadIpsec = 0x8000;
// Contains the OffloadIpsec bit: 0xA000 is 0x8000 with 0x2000 added.
constexpr uint32_t OffloadIpsecTso = 0xA000;
constexpr uint32_t OffloadLinkEncryption = 0x4000;

// EnableOffloads is a signed field. Going through unsigned keeps the bit tests and the equality
// tests against the selectors free of sign effects.
uint32_t Offloads(const VEMB_TXRX_PARAMETERS& P) { return static_cast<uint32_t>(P.EnableOffloads); }

// The restore of every test that set itself up, run on the way out.
class RestoreOnExit {
public:
    RestoreOnExit(VEMB_ADAPTER_NODE* Node, uint32_t OffloadMode) : Node(Node), Mode(OffloadMode) {}
    ~RestoreOnExit() { Restore(Node, Mode); }
    // A copy would run Restore a second time when it went out of scope, so there is none.
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    VEMB_ADAPTER_NODE* Node;
    uint32_t Mode;
};

}  // namespace

// ---- transmit checksum insertion ----

namespace {

// One row for each checksum kind. Formats and Added share one column index, the one ChecksumColumn
// returns, so an entry added to one array needs its partner in the other.
struct ChecksumStage {
    const char* Log;
    uint64_t Formats[4];  // bit 0x10000000, bit 0x20000000, EnableOffloads 0x40000000, otherwise
    uint32_t Added[4];
};
// The order of the rows matters: the test picks its software checksum by row number, 0 for the
// IPv4 header, 1 for TCP and 2 for UDP.
constexpr ChecksumStage ChecksumStages[] = {
    {"Testing IPv4 TX checksum offload.\n",
     {0xFF2D0001, 0xFF2E0001, 0xFF2F0001, 0xFF1F0001},
     {SelectorL2, SelectorL3, SelectorSia, 0}},
    {"Testing IPv4/TCP TX checksum offload.\n",
     {0xFF130001, 0xFF140001, 0xFF150001, 0xFF060001},
     {SelectorL2 | 0x4, SelectorL3 | 0x4, SelectorSia | 0x4, 0x4}},
    {"Testing IPv4/UDP TX checksum offload.\n",
     {0xFF300001, 0xFF320001, 0xFF330001, 0xFF080001},
     {SelectorL2 | 0x8, SelectorL3 | 0x8, SelectorSia | 0x8, 0x8}},
};

// The column of a stage: the IPv4 stage takes the layer-3 tag formats only when they are
// all that is asked.
uint32_t ChecksumColumn(uint32_t Stage, uint32_t Offloads)
{
    // The layer-2 selector wins over whatever else is set, for all three stages.
    if ((Offloads & SelectorL2) != 0) {
        return 0;
    }
    // With Offloads 0x20000004, stage 0 does not get this column, because more than the selector
    // is asked, and ends in column 3, while stages 1 and 2 get column 1. With exactly 0x20000000
    // all three stages get column 1.
    if ((Offloads & SelectorL3) != 0 && (Stage != 0 || Offloads == SelectorL3)) {
        return 1;
    }
    // Here the whole word has to match, not just the bit: 0x40000000 gives column 2, but
    // 0x40000004 falls through to the plain formats of column 3.
    if (Offloads == SelectorSia) {
        return 2;
    }
    return 3;
}

}  // namespace

// Checks that the adapter fills in checksums. For each stage it builds a frame, works out the
// right sum in software, clears the field, sends the frame over the loopback and compares the
// field that comes back. The first mismatch ends the test.
KEL_STATUS _VembGenericTestTxChecksumOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                             KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    // Comes before any set-up, so this return has nothing to restore.
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    StartByHand(Node, p, LinkSettings, Status, 1, 0);
    // From here on each return, including those for a failed allocation, puts the link and the
    // offload mode back. Declared before the frames, the object goes after them.
    const RestoreOnExit restore(Node, 0);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        KelDebugPrint(MaskError, "Can't allocate Tx or Rx packet buffer.\n");
        return VEMB_STATUS_NO_TRANSMIT_RESOURCE;
    }
    KelDebugPrint(MaskProgress, "Starting TX checksum offload (checksum insertion) test.\n");
    // A stage whose mode is not among the adapter's offload capabilities cannot insert its
    // sum: it is skipped (its bits stay out of the word), and a run that could do no stage
    // at all says the feature is not supported rather than passing.
    uint32_t word = 1;
    uint32_t stagesRun = 0;
    for (uint32_t stage = 0; stage < std::size(ChecksumStages); stage++) {
        const ChecksumStage& s = ChecksumStages[stage];
        // Each stage starts from mode 0, so a stage that is skipped does not leave the mode of the
        // stage before it switched on.
        KelSetOffloadMode(handle, 0);
        const uint32_t column = ChecksumColumn(stage, Offloads(p));
        // The bits add up over the stages that run. In column 3 the word goes from 1 to 1, then 5
        // for TCP, then 0xD for UDP. If the TCP stage is skipped, word stays 1 and UDP asks for 9.
        const uint32_t stageWord = word | s.Added[column];
        KelDebugPrint(MaskProgress, "%s", s.Log);
        if (!KelIsOffloadCapabilitySupported(handle, stageWord)) {
            KelDebugPrint(MaskProgress, "Offload mode 0x%08X is not supported by the adapter, stage skipped.\n",
                          stageWord);
            continue;
        }
        // Writes into the caller's parameters, where the format of the last stage that ran remains
        // after the return. BuildByStack reads it to choose the headers.
        p.PacketFormat = s.Formats[column];
        word = stageWord;
        if (const KEL_STATUS set = KelSetOffloadMode(handle, word); set != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Setting offload mode 0x%08X failed with 0x%08X - %s\n", word, set,
                          StatusText(set));
            return set;
        }
        stagesRun++;
        Node->TestState = 7;
        for (uint64_t n = 0; n < p.PacketsToSend; n++) {
            uint32_t length = BuildByStack(Node, Parameters, transmit.get());
            // Has to be read after the build, which fills the list. The same count goes to both
            // conversions below, so that exactly the headers turned to host order are turned back.
            const uint32_t headers = _VembGetPacketHeaderCount(Node->PacketBuilder);
            uint32_t checked = length;
            if ((word & SelectorL3) != 0) {
                KEL_PACKET_CONTEXT_INFO context{};
                KelGetTransmitOffloadSettings(handle, &context);
                // With the layer-3 selector the adapter's trailer is not part of what the TCP sum
                // covers: 1000 bytes with a trailer of 16 leave 984. A trailer as long as the
                // frame or longer gives 0 instead of wrapping round.
                checked = length > context.TrailerLength ? length - context.TrailerLength : 0;
            }
            uint8_t* f = transmit->Bytes;
            // The software checksums read the headers in host order. The frame must be back in
            // network order before it is sent, which is why the second conversion follows right
            // after the sum.
            _VembHeadersToHostOrder(Node, headers, f);
            uint32_t offset = 0;
            uint16_t expected = 0;
            // Besides the sum, the helper reports where the checksum field lies. That offset is
            // used to clear the field before sending and to read it from the received frame, so
            // both sides look at the same place.
            if (stage == 0) {
                expected = _VembComputeIpv4HeaderChecksum(Node, f, &offset);
            } else if (stage == 1) {
                expected = _VembComputeTcpChecksum(Node, f, &offset, 0, checked);
            } else {
                expected = _VembComputeUdpChecksum(Node, f, &offset, false);
            }
            _VembHeadersToNetworkOrder(Node, headers, f);
            // Keeps the two writes below inside the frame when the reported field does not lie
            // wholly within it.
            if (offset + 2 > length) {
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
            // The adapter must insert the sum; the frame leaves with the field cleared.
            f[offset] = 0;
            f[offset + 1] = 0;
            Send(Node, Parameters, f, length);
            uint32_t received = 0;
            uint32_t receiveStatus = 0;
            if (Receive(Node, Parameters, receive.get(), &received, Status, &receiveStatus) != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "No packet received in TX checksum offload test.\n");
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
            const uint8_t* r = receive->Bytes;
            // The field is read with the high byte first, so bytes 0xB1 and 0xE6 give 0xB1E6. A
            // received frame too short to hold the field reads as 0.
            const uint32_t got = offset + 2 <= received ? uint32_t{r[offset]} << 8 | r[offset + 1] : 0;
            // Two independent proofs are asked for: the receive side found no checksum error, and
            // the inserted value equals the one computed in software.
            if ((receiveStatus & VEMB_RX_CHECKSUM_ERRORS) != 0 || got != expected) {
                KelDebugPrint(MaskError, "TX Checksum offload failure.\n");
                KelDebugPrint(MaskError, "Checksum = 0x%02X%02X.  Expected checksum = 0x%04X.\n", got >> 8, got & 0xFF,
                              expected);
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
        }
    }
    return stagesRun != 0 ? KEL_SUCCESS : VEMB_STATUS_NOT_SUPPORTED;
}

// ---- receive checksum checking ----

KEL_STATUS _VembGenericTestRxChecksumOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                             KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr char Name[] = "_VembGenericTestRxChecksumOffload";
    // Goes into the transmit flags only in the second stage, together with the checksum byte that
    // is changed by hand.
    constexpr uint32_t CorruptFlag = 0x10;
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The reset is done here and not in StartByHand, because the receive descriptor type is set
    // between the reset and the rest of the set-up.
    if (p.DontResetAdapter == 0) {
        KelResetAdapter(handle);
    }
    KelSetRxDescriptorType(handle, 0);
    // StartByHand gets a copy that tells it not to reset again, which would undo the order above.
    // The caller's own DontResetAdapter stays as it was.
    VEMB_TXRX_PARAMETERS started = p;
    started.DontResetAdapter = 1;
    // The transmit descriptor type is read from the adapter and set again unchanged, so this test
    // runs with whichever type is in force.
    StartByHand(Node, started, LinkSettings, Status, KelGetTxDescriptorType(handle), 0);
    const RestoreOnExit restore(Node, 0);
    KEL_STATUS running = KEL_SUCCESS;
    if (KelGetModuleId(handle) != 7) {
        // A failure here is logged and the test goes on. The first frame's result overwrites
        // running, so this status reaches the caller only when PacketsToSend is 0.
        running = KelSetPromiscuousMode(handle, 0);
        if (running != KEL_SUCCESS) {
            KelDebugPrint(MaskFailure, "%s: Setting Promiscuous mode failed with error: 0x%08x - %s\n", Name, running,
                          StatusText(running));
        }
    }
    // Frames that arrived before this point would otherwise be taken for the first ones of the
    // test and judged in their place.
    KelFlushReceiveQueue(handle, KelGetCurrentRxQueue(handle));
    Frame transmit = AllocateFrame();
    if (!transmit) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KelDebugPrint(MaskProgress,
                  "Starting RX checksum offload test to see if valid/invalid checksums are identified correctly.\n");
    KelSetOffloadMode(handle, Offloads(p));
    Node->TestState = 7;
    uint32_t flags = VEMB_TX_FLAG_LAST;
    const auto receiveSlot = Node->FamilyFunctions.VembFuncReceiveAndCheckIpChecksum;
    // Stage 0 sends frames with correct checksums, which the adapter must accept, and stage 1
    // sends damaged ones, which it must flag. Only both together show that the adapter really
    // checks.
    for (uint32_t stage = 0; stage < 2; stage++) {
        if (stage == 1) {
            flags |= CorruptFlag;
        }
        for (uint64_t n = 0; n < p.PacketsToSend; n++) {
            // Built anew for each frame, so the damage below is done once to a good checksum and
            // does not add up from frame to frame.
            const uint32_t length = BuildByFormat(Node, Parameters, transmit.get());
            if (stage == 1) {
                // Behind a layer-2 command tag or an SIA tag the IPv4 header starts where
                // the tag header ends; the frame's EtherType alone does not tell.
                uint32_t l3 = _VembFindChecksumHeaderOffset(Node, SelectorL2 | SelectorSia);
                // An offset below the Ethernet header length means that no tag header was found,
                // and the IP header is then located from the frame itself.
                if (l3 < MacHeaderLength) {
                    _VembGetIpVersionAtL3(transmit->Bytes, length, false, &l3);
                }
                if (l3 + 12 <= length) {
                    // The IPv4 header checksum is in bytes 10 and 11 of the header, so for a
                    // header at 14 this changes byte 25. Adding 1 yields a different value even
                    // when 0xFF wraps to 0x00, so the sum is sure to be wrong.
                    transmit->Bytes[l3 + 11]++;
                }
            }
            Send(Node, Parameters, transmit->Bytes, length, &flags);
            // The slot reports whether the adapter found the IP checksum good.
            uint8_t good = 0;
            // A family without this slot gives KEL_STATUS_NOT_IMPLEMENTED. That is neither of the
            // two statuses that return at once, so the stage runs through and the status is
            // returned at its end.
            running = receiveSlot != nullptr ? receiveSlot(Node, Parameters, Status, &good) : KEL_STATUS_NOT_IMPLEMENTED;
            if (running == VEMB_STATUS_PACKET_NOT_RECEIVED) {
                KelDebugPrint(MaskFailure, "No packet received in IPV4 checksum test.\n");
                return running;
            }
            if (running == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
                KelDebugPrint(MaskFailure, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
                return running;
            }
            if (running != KEL_SUCCESS) {
                // Other failures do not stop the stage. As running is set again for each frame,
                // the result of the last frame decides after the loop.
                continue;
            }
            if (stage == 0 && good == 0) {
                KelDebugPrint(MaskFailure, "IPv4 valid checksum set IPE bit in RX descriptor incorrectly.\n");
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
            if (stage == 1 && good != 0) {
                KelDebugPrint(MaskFailure,
                              "IPv4 invalid checksum test failed to set IPE bit in RX descriptor correctly.\n");
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
        }
        // Stage 1 is entered only when stage 0 ended well; damaged frames prove nothing on an
        // adapter that could not judge good ones.
        if (running != KEL_SUCCESS) {
            return running;
        }
    }
    return KEL_SUCCESS;
}

// ---- SCTP CRC insertion and checking ----

namespace {

// The CRC field of an untagged frame: 14 bytes of Ethernet, 20 of IPv4 without options, then 8
// bytes into the SCTP header, behind the two ports and the verification tag.
constexpr uint32_t SctpCrcOffset = 42;
// The same field counted from the start of the IPv4 header, 20 plus 8, for frames whose IP header
// sits behind a tag header.
constexpr uint32_t SctpTunnelCrc = 28;

uint64_t SctpFormat(const VEMB_TXRX_PARAMETERS& P)
{
    // The layer-2 selector is asked first and wins when both are set. RunSctpCrcTest uses the same
    // precedence to find the CRC, so the offset fits the format chosen here.
    if ((Offloads(P) & SelectorL2) != 0) {
        return 0xFF310001;
    }
    return (Offloads(P) & SelectorSia) != 0 ? 0xFF340001 : 0xFF0C0001;
}

// Receives the frame for this node with its descriptor; 0x486B701A when none came.
KEL_STATUS ReceiveWithDescriptor(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 VEMB_FRAME_DESCRIPTION* Buffer, uint8_t* Descriptor, bool Transmit)
{
    // Works through what is waiting on the current receive queue until a frame for this node turns
    // up. On success Buffer and Descriptor belong to the same frame. Transmit only changes the
    // wording of the messages.
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queue = KelGetCurrentRxQueue(handle);
    uint32_t waiting = _VembPollForRxResources(Node, queue, VEMB_RECEIVE_TIMEOUT);
    uint32_t buffers = 0;
    KelGetRxResourceAllocationAmount(handle, &buffers);
    // The count is held to the number of receive buffers, so a wrong count cannot keep the loop
    // running: 600 waiting with 512 buffers becomes 512.
    if (waiting > buffers) {
        KelDebugPrint(MaskError, "Too many (%u) packets in the receive queue\n", waiting);
        waiting = buffers;
    }
    if (waiting == 0) {
        KelDebugPrint(MaskError, Transmit ? "No Packet in SCTP CRC offload test\n" : "No packet received \n");
    }
    for (uint32_t n = 0; n < waiting; n++) {
        uint32_t length = sizeof(Buffer->Bytes);
        uint32_t flags = 0;
        // Clears 32 bytes, so the caller's array must be at least that long; RunSctpCrcTest passes
        // exactly 32. No part of the previous frame's descriptor is left for the CRC check to
        // read.
        std::memset(Descriptor, 0, 32);
        if (KelReceiveDataAndDescriptorOnQueue(handle, queue, Buffer->Bytes, &length, &flags, Descriptor) !=
            KEL_SUCCESS) {
            if (!Transmit) {
                KelDebugPrint(MaskError, "No packet received \n");
            }
            // A failed receive gives up on the remaining frames and ends in the failed-validation
            // status below, the same as when nothing came.
            break;
        }
        uint32_t words[4];
        std::memcpy(words, Descriptor, sizeof(words));
        KelDebugPrint(MaskProgress,
                      Transmit ? "\nRxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n"
                               : "RxDescriptor: LowPart = %08X, %08X, HighPart = %08X, %08X\n",
                      words[0], words[1], words[2], words[3]);
        // Frames that are not for this node are passed over and the next one overwrites them, so
        // stray traffic does not fail the test.
        if (_VembIsPacketForThisAdapter(Node, Buffer->Bytes, Parameters, queue)) {
            KelDebugPrint(MaskProgress, "Received Packet: \n");
            _VembPrintPacket(Buffer->Bytes, length);
            return KEL_SUCCESS;
        }
    }
    if (Transmit) {
        KelDebugPrint(MaskError, "No packet received in SCTP Tx checksum offload test.\n");
    }
    return VEMB_STATUS_PACKET_FAILED_VALIDATION;
}

// One body for both directions. The transmit test makes one pass and hands the expected CRC to the
// family's check; the receive test makes two, first with good CRCs and then with damaged ones.
KEL_STATUS RunSctpCrcTest(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings,
                          uint32_t* Status, bool Transmit)
{
    KelDebugPrint(MaskProgress, Transmit ? "Starting SCTP TX CRC offload (Checksum insertion) test.\n"
                                         : "Starting SCTP RX CRC offload (Checksum insertion) test.\n");
    if (Node == nullptr || Parameters == nullptr) {
        KelDebugPrint(MaskError, "ERROR: Invalid Adapter Node pointer.\n");
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // Both units on, as every feature test's set-up leaves them: a family whose start
    // leaves the receive unit off would otherwise get no frame back.
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    // The test works on receive queue 0. The queue selected before is kept and chosen again at the
    // end, after the loops have finished one way or another.
    const uint32_t remembered = KelGetCurrentRxQueue(handle);
    if (KelSetCurrentRxQueue(handle, 0) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "ERROR: Failed to set RX queue\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t buffers = 0;
    if (KelGetRxResourceAllocationAmount(handle, &buffers) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, Transmit ? "ERROR: Failed to get Rx resource allocation amount.\n"
                                          : "ERROR: Failed to get Rx resource allocation amount\n");
        return KEL_INVALID_PARAMETER;
    }
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    if (!Transmit) {
        KelDebugPrint(MaskProgress, "Starting SCTP RX CRC offload test.\n");
    }
    Node->TestState = 1;
    KEL_STATUS result = KEL_SUCCESS;
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        KelDebugPrint(MaskError, "Not enough space for TxPacket or RxBuffer.\n");
        // Does not return: with result set, both loops are skipped and control reaches the shared
        // clean-up at the end.
        result = KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    p.PacketFormat = SctpFormat(p);
    const auto check = Node->FamilyFunctions.VembFuncCheckSctpCrc;
    const uint32_t passes = Transmit ? 1 : 2;
    for (uint32_t pass = 0; result == KEL_SUCCESS && pass < passes; pass++) {
        if (!Transmit) {
            KelDebugPrint(MaskProgress, "Testing SCTP RX CRC offload: Test Pass - %d.\n", pass);
        }
        for (uint32_t n = 0; result == KEL_SUCCESS && n < 100; n++) {
            std::memset(transmit->Bytes, 0, sizeof(transmit->Bytes));
            const uint32_t length = BuildByFormat(Node, Parameters, transmit.get());
            // A length of 0 means that the builder made no frame for this format.
            if (length == 0) {
                KelDebugPrint(MaskError, "SCTP Tx Packet was not created. Aborting.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                break;
            }
            uint32_t expected = 0;
            uint32_t at = SctpCrcOffset;
            if (const uint32_t selector = Offloads(p) & (SelectorL2 | SelectorSia); selector != 0) {
                // Behind a tag the CRC is found from the IP header on: a header at 34 puts it at
                // 62. The layer-2 selector is again preferred over the other.
                at = _VembFindChecksumHeaderOffset(Node, selector & SelectorL2 ? SelectorL2 : SelectorSia) +
                     SctpTunnelCrc;
            }
            if (Transmit) {
                // Reads the CRC out of the frame as built, highest byte first, so bytes 12 34 56
                // 78 become 0x12345678. It has to be taken before the frame is sent, since it is
                // what the received frame is measured against.
                expected = uint32_t{transmit->Bytes[at]} << 24 | uint32_t{transmit->Bytes[at + 1]} << 16 |
                           uint32_t{transmit->Bytes[at + 2]} << 8 | transmit->Bytes[at + 3];
                KelDebugPrint(MaskProgress, "\nExpectedChecksum = 0x%08X\n", expected);
            } else if (pass == 1 && at < length) {
                // Only in the second receive pass: one byte of the CRC is changed, so the adapter
                // has to report the frame as bad. The frame is built anew each time, so the change
                // does not add up.
                transmit->Bytes[at]++;
            }
            Node->TestState = 5;
            Send(Node, Parameters, transmit->Bytes, length);
            _VembPrintPacket(transmit->Bytes, length);
            Node->TestState = 6;
            uint8_t descriptor[32];
            result = ReceiveWithDescriptor(Node, Parameters, receive.get(), descriptor, Transmit);
            if (result != KEL_SUCCESS) {
                break;
            }
            // The last argument tells the check what to expect: 0 for a good CRC, in the transmit
            // test and the first receive pass, and 1 for a damaged one. A family without the slot
            // ends the loops with the not-implemented status.
            result = check != nullptr ? check(Node, descriptor, expected, receive->Bytes, Transmit ? 0 : pass)
                                      : KEL_STATUS_NOT_IMPLEMENTED;
        }
    }
    KelSetOffloadMode(handle, 0);
    if (KelSetCurrentRxQueue(handle, remembered) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "ERROR: Failed to restore RX queue selection\n");
        return KEL_INVALID_PARAMETER;
    }
    KelStopAdapter(handle);
    return result;
}

}  // namespace

KEL_STATUS _VembGenericTestSctpTxCrcOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    return RunSctpCrcTest(Node, Parameters, LinkSettings, Status, true);
}

KEL_STATUS _VembGenericTestSctpRxCrcOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                            KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    return RunSctpCrcTest(Node, Parameters, LinkSettings, Status, false);
}

// ---- tunnel checksums ----

namespace {

// The same port number goes to the tunnel table and to the receive control word, so both settings
// speak of the same tunnel.
constexpr uint16_t VxlanPort = 0x3FF;

struct TunnelTest {
    const char* Name;         // "NVGRE" or "VXLAN"
    // Format numbers only; WithFormat puts them into PacketFormat. The index is shared with the
    // Modes table of RunTunnelChecksums, so the offload mode and the frame type belong together by
    // position.
    uint32_t Formats[3];      // by n divisible by 5, by 3, other
    bool Vxlan;
};

// The VXLAN tunnel port; false (and *Result) when it cannot be set up. *Added tells whether
// the adapter took the tunnel, which must then come off again.
bool AddVxlanPort(KEL_ADAPTER_HANDLE Handle, uint8_t* Index, bool* Added, KEL_STATUS* Result)
{
    KEL_STATUS status = KelAddUdpTunnel(Handle, VxlanPort, 0, Index);
    // An adapter that does not implement the call is not a failure: the test goes on without a
    // tunnel entry, and *Added stays false.
    if (status != KEL_SUCCESS && status != KEL_STATUS_NOT_IMPLEMENTED) {
        KelDebugPrint(MaskError, " KelAddUdpTunnel: Failed to configure UDP tunnel");
        *Result = VEMB_STATUS_HW_CONFIGURATION;
        return false;
    }
    *Added = status == KEL_SUCCESS;
    status = KelSetRxControlWord(Handle, VxlanPort);
    // When this step fails the tunnel has already been taken. *Added is true by then, and the
    // caller uses it to remove the tunnel before it leaves.
    if (status != KEL_SUCCESS && status != KEL_STATUS_NOT_IMPLEMENTED) {
        KelDebugPrint(MaskError, " _KelConfigureVxlanUdpPortHandle: Failed to configure UDP port for VXLAN");
        *Result = VEMB_STATUS_HW_CONFIGURATION;
        return false;
    }
    return true;
}

// Pass 0 tests the receive side: frames leave with unfilled checksums and must be reported as bad.
// Pass 1 tests the transmit side: the adapter fills the sums and no error may be reported. Pass 1
// is run only when pass 0 succeeded.
KEL_STATUS RunTunnelChecksums(const TunnelTest& Test, VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                              KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    static constexpr uint32_t Modes[3] = {5, 9, 0x200001};
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Frame buffers[4] = {AllocateFrame(), AllocateFrame(), AllocateFrame(), AllocateFrame()};
    if (!buffers[0] || !buffers[1] || !buffers[2] || !buffers[3]) {
        KelDebugPrint(MaskError, "Failed to allocate memory for received packets filters.\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t pass = 0; pass < 2 && result == KEL_SUCCESS; pass++) {
        // The whole set-up is repeated for each pass, because the end of a pass frees the
        // resources of receive queue 0 and disables it.
        KelSetTxDescriptorType(handle, 1);
        KelSetRxDescriptorType(handle, 1);
        KelSetCurrentTxQueue(handle, 0);
        KelSetCurrentRxQueue(handle, 0);
        _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
        // Unlike StartByHand, a link that cannot be set or does not come up ends the test here
        // with its own status, before a frame is sent.
        result = _VembResetLinkForLoopback(Node, LinkSettings);
        if (result != KEL_SUCCESS) {
            break;
        }
        Node->TestState = 2;
        if (!_VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus)) {
            KelDebugPrint(MaskError, "Failed to get link\n");
            result = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
            break;
        }
        KelReadAdapterMacAddress(handle, Node->MacAddress);
        Node->TestState = 1;
        uint8_t tunnel = 0;
        bool added = false;
        if (Test.Vxlan && !AddVxlanPort(handle, &tunnel, &added, &result)) {
            if (added) {
                KelDelUdpTunnel(handle, tunnel);
            }
            break;
        }
        for (uint32_t n = 0; n < 100 && result == KEL_SUCCESS; n++) {
            // Divisibility by 5 is asked first, so n = 15 gives kind 0, while 3 gives 1 and 1
            // gives 2. Of the 100 frames 20 are of kind 0, 27 of kind 1 and 53 of kind 2.
            const uint32_t kind = n % 5 == 0 ? 0 : n % 3 == 0 ? 1 : 2;
            // Set before the build, because the frame builder goes by the current mode when it
            // decides which checksums to leave out.
            KelSetOffloadMode(handle, Modes[kind]);
            p.PacketFormat = WithFormat(p.PacketFormat, Test.Formats[kind]);
            // The offload frame builder leaves to the adapter the checksums the mode asks it
            // for, so that a frame sent with the mode off carries them unfilled.
            const uint32_t length =
                _VembBuildOffloadPacket(Node, Parameters, Node->MacAddress, 0, nullptr, buffers[0].get());
            // Switched off only after the build: the frame already lacks its checksums, and now
            // the adapter does not fill them either. With the two steps swapped the frame would
            // carry good sums and the receive side would have nothing to find.
            if (pass == 0) {
                KelSetOffloadMode(handle, 0);
            }
            result = Send(Node, Parameters, buffers[0]->Bytes, length);
            if (result != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "Failed to send packet.\n");
                break;
            }
            uint32_t word = 0;
            result = Receive(Node, Parameters, buffers[1].get(), nullptr, Status, &word);
            if (result != KEL_SUCCESS) {
                KelDebugPrint(MaskError, Test.Vxlan ? "No packet received in VXLAN offload test.\n"
                                                    : "No packet received in NVGRE offload test.\n");
                break;
            }
            // The passes are judged differently. Pass 0 needs all bits of the error mask, as the
            // sums left out must each be noticed; in pass 1 a single bit is enough to fail.
            const bool both = (word & VEMB_RX_CHECKSUM_ERRORS) == VEMB_RX_CHECKSUM_ERRORS;
            if (pass == 0 && !both) {
                KelDebugPrint(MaskError, "Rx offload failed - no checksum corruption detected.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            } else if (pass == 1 && (word & VEMB_RX_CHECKSUM_ERRORS) != 0) {
                KelDebugPrint(MaskError, "Tx offload failed - checksum corruption detected.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
        }
        Node->TestState = 0;
        KelFreeReceiveResourcesPerQueue(handle, 0);
        KelDisableRxQueue(handle, 0);
        KelSetOffloadMode(handle, 0);
        // A failed pass takes its tunnel off too: left in place it refused the next
        // VXLAN test's own, and that test failed for it.
        if (Test.Vxlan && (result == KEL_SUCCESS || added)) {
            // A removal that fails turns a good result into a configuration error, but does not
            // replace an earlier failure. Not implemented is accepted here too, matching
            // AddVxlanPort.
            const KEL_STATUS removed = KelDelUdpTunnel(handle, tunnel);
            if (result == KEL_SUCCESS && removed != KEL_SUCCESS && removed != KEL_STATUS_NOT_IMPLEMENTED) {
                result = VEMB_STATUS_HW_CONFIGURATION;
            }
        }
    }
    KelStopAdapter(handle);
    if (!Test.Vxlan) {
        KelDebugPrint(MaskProgress, "Exiting NVGRE offload test with status %d.\n", result);
    }
    Node->TestState = 0;
    return result;
}

constexpr TunnelTest NvgreChecksums{"NVGRE", {13, 14, 15}, false};
// With WithFormat the numbers 16, 17 and 18 become 0xFF10, 0xFF11 and 0xFF12 in the upper half of
// the packet format.
constexpr TunnelTest VxlanChecksums{"VXLAN", {16, 17, 18}, true};

}  // namespace

KEL_STATUS _VembGenericTestNvgreOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    return RunTunnelChecksums(NvgreChecksums, Node, Parameters, LinkSettings, Status);
}

KEL_STATUS _VembGenericTestVxlanOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    return RunTunnelChecksums(VxlanChecksums, Node, Parameters, LinkSettings, Status);
}

// ---- VLAN ----

KEL_STATUS _VembGenericTestVlan(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    KelDebugPrint(MaskEntry, "Entering: %s\n", "_VembGenericTestVlan");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (p.DontResetAdapter == 0) {
        KelResetAdapter(handle);
        // Recorded in the caller's parameters, which are handed on to VembTestLoopback below, and
        // it stays set after the return.
        p.DontResetAdapter = 1;
    }
    KelSetTxDescriptorType(handle, 0);
    KelSetRxDescriptorType(handle, 0);
    p.PacketFormat = 0xFF190001;
    // Follows the reset above. The first half sends on VLAN IDs that are enabled, the second half
    // only on those that are not.
    KelSetupVlanFiltering(handle, true);
    p.VlanStrippingEnabled = 1;
    p.VlanFilteringEnabled = 1;
    // As many frames as a 12-bit VLAN ID has values. This and the two flags above replace the
    // caller's settings and are not put back.
    p.PacketsToSend = 4096;
    KelDebugPrint(MaskProgress, "Running VLAN test with enabled VIDs\n");
    uint32_t local = 0;
    // Status may be null; the local word then stands in, so the calls below get a pointer in
    // either case.
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_STATUS status = VembTestLoopback(Node, nullptr, 0, nullptr, stop, p);
    KelDebugPrint(MaskProgress, "VLAN Loopback function testing enabled VIDs returned %08x\n", status);
    if (status != KEL_SUCCESS) {
        // Restore does not touch VLAN filtering, so it is switched off separately on this path and
        // at the end of the test.
        KelSetupVlanFiltering(handle, false);
        Restore(Node, 0);
        return status;
    }
    KelDebugPrint(MaskProgress, "Running VLAN test with disabled VIDs\n");
    // Done whatever DontResetAdapter says. Link, filtering, address and both units are therefore
    // set up again before the second half sends.
    KelResetAdapter(handle);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus);
    KelSetupVlanFiltering(handle, true);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        KelDebugPrint(MaskProgress, "Can't allocade buffer for Tx or Rx packet.\n");
        status = VEMB_STATUS_NO_TRANSMIT_RESOURCE;
    } else {
        // One frame serves for all IDs, because the VLAN ID is passed in the transmit flags and
        // not written into the frame.
        const uint32_t length = BuildByFormat(Node, Parameters, transmit.get());
        for (uint32_t vlan = 0; vlan <= 4095; vlan++) {
            // Enabled IDs are left out, so not one of the frames sent here should pass the filter.
            if (KelIsVlanFilterEnabled(handle, vlan)) {
                continue;
            }
            // The ID takes the upper half of the flags: 5 adds 0x00050000 and 4095 adds
            // 0x0FFF0000, which leaves the low flag bits alone.
            const uint32_t flags = VEMB_TX_FLAG_LAST | VEMB_TX_FLAG_VLAN | vlan << 16;
            if (const KEL_STATUS sent = Send(Node, Parameters, transmit->Bytes, length, &flags); sent != KEL_SUCCESS) {
                KelDebugPrint(MaskEntry, "_VembSendOnePacket failed with status %X\n", sent);
            }
        }
        // One receive after all the sends is enough, since a single frame that got through proves
        // the filter leaky. Here nothing received is the good outcome, and another status, success
        // included, fails the test.
        const KEL_STATUS received = Receive(Node, Parameters, receive.get(), nullptr, stop);
        status = KEL_SUCCESS;
        if (received != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError, "Error in VLAN Filtering.  Packet received with a disabled VLAD ID.\n");
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    KelStopAdapter(handle);
    KelSetupVlanFiltering(handle, false);
    Restore(Node, 0);
    return status;
}

// ---- the congestion-management tag ----

KEL_STATUS _VembGenericTestBcnTx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t FramesPerQueue = 10;
    constexpr uint32_t TagLength = 4;
    KelDebugPrint(MaskProgress, "BCN Tx Test Info: Test Started.\n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    KEL_STATUS status = _VembResetLinkForLoopback(Node, LinkSettings);
    // Returns its argument, so each way out can be written as one return that also clears the
    // offload mode and stops the adapter.
    const auto finish = [&](KEL_STATUS Result) {
        KelSetOffloadMode(handle, 0);
        KelStopAdapter(handle);
        return Result;
    };
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, " _VembGenericTestBcnTx: Could not setup link 0x%08x - %s\n", status,
                      StatusText(status));
        return finish(status);
    }
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        KelDebugPrint(MaskError, " _VembGenericTestBcnTx: Memory allocation error \n");
        return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
    }
    p.TxQueueNumber = 0;
    p.RxQueueNumber = 0;
    p.PacketFormat = 0xFF190001;
    KelSetCurrentRxQueue(handle, 0);
    KelSetCurrentTxQueue(handle, 0);
    const uint32_t reported = KelGetTxQueueCount(handle);
    // At most the first two transmit queues are tested: 8 reported give 2, and 1 gives 1.
    const uint32_t queues = reported > 1 ? 2 : reported;
    for (uint32_t q = 0; q < queues; q++) {
        p.TxQueueNumber = q;
        // Send uses the current transmit queue, so this is what moves the test on. Reception stays
        // on queue 0 for both.
        KelSetCurrentTxQueue(handle, q);
        for (uint32_t n = 0; n < FramesPerQueue; n++) {
            const uint32_t length = BuildByFormat(Node, Parameters, transmit.get());
            Send(Node, Parameters, transmit->Bytes, length);
            KelDelayMilliseconds(2);
            uint32_t received = 0;
            if (ReceiveOn(Node, Parameters, 0, receive.get(), &received, Status) != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "BCN Tx Test Failed: Packet %d was not received on expected queue %d.\n", q,
                              0);
                return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
            }
            // The last byte of the tag is the complement of the queue number, 0xFF for queue 0 and
            // 0xFE for queue 1. It shows that the tag belongs to the queue the frame was sent on.
            const uint8_t expected[4] = {0x88, 0x86, 0x00, static_cast<uint8_t>(~q)};
            // Byte 16 lies four bytes behind the two MAC addresses, which end at byte 12.
            const uint8_t* tag = receive->Bytes + 16;
            if (std::memcmp(tag, expected, sizeof(expected)) != 0) {
                KelDebugPrint(MaskError, "BCN tag not inserted correctly.\n");
                KelDebugPrint(MaskError, "  BCN tag Received: %X %X %X %X  Expected: %X %X %X %X \n", tag[0], tag[1],
                              tag[2], tag[3], expected[0], expected[1], expected[2], expected[3]);
                return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
            }
            // The tag has to be inserted and not written over data, so the frame must have grown
            // by its four bytes: 100 sent means 104 received.
            if (received != length + TagLength) {
                KelDebugPrint(MaskError, "BCN tag not inserted correctly. \n");
                KelDebugPrint(MaskError, "Expected packet size %X, Received packet size %X \n", length + TagLength,
                              received);
                return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
            }
        }
    }
    KelDebugPrint(MaskProgress, "BCN Tx test passed: CM tag inserted correctly.\n");
    return finish(KEL_SUCCESS);
}

// ---- link encryption ----

KEL_STATUS _VembGenericTestMacsecOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                         KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 100;
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // This test brings the adapter up either by a start or by a reset, depending on the flag,
    // where StartByHand resets first and then starts.
    if (p.DontResetAdapter != 0) {
        KelStartAdapter(handle);
    } else {
        KelResetAdapter(handle);
    }
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    KelDebugPrint(MaskProgress, "Starting MacSec Support in HW test\n");
    // The mode found here is put back at the end, where the checksum tests leave the adapter at 0.
    const uint32_t saved = KelGetOffloadMode(handle);
    KelSetOffloadMode(handle, 0);
    KelSetOffloadMode(handle, OffloadLinkEncryption);
    KEL_STATUS status = KEL_SUCCESS;
    if (!transmit || !receive) {
        // Keeps the loop from starting and lets the function run on to its clean-up, so the saved
        // mode comes back here as well.
        status = KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (uint32_t n = 0; status == KEL_SUCCESS && n < Frames; n++) {
        const uint32_t length = BuildByStack(Node, Parameters, transmit.get());
        KelDebugPrint(MaskLoop, "Packet to be Tx'd: \n");
        _VembPrintPacket(transmit->Bytes, length);
        Send(Node, Parameters, transmit->Bytes, length);
        uint32_t received = 0;
        uint32_t word = 0;
        // Checked in order: that a frame came, that the receive word marks it as link-encrypted,
        // and that it equals the sent one in full, with a verify percentage of 100. Contents alone
        // would not do, since a frame sent in the clear would match too.
        const KEL_STATUS got = Receive(Node, Parameters, receive.get(), &received, Status, &word);
        if (got != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "No packet received in Cruvosk offload test.\n");
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        } else if ((word & VEMB_RX_LINK_ENCRYPTED) == 0) {
            KelDebugPrint(MaskError, "Received Packet:\n");
            _VembPrintPacket(receive->Bytes, received);
            KelDebugPrint(MaskError, "Cruvosk offload failure.\n");
            KelDebugPrint(MaskError, "Receive Flags %d\n", word);
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        } else if (!_VembVerifyWholePacket(Node, receive->Bytes, received, transmit->Bytes, length, 100)) {
            KelDebugPrint(MaskError, "Received Packet:\n");
            _VembPrintPacket(receive->Bytes, received);
            KelDebugPrint(MaskError, "Cruvosk offload failure: Packet Match failed.\n");
            KelDebugPrint(MaskError, "Receive Flags %d\n", word);
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    KelSetOffloadMode(handle, saved);
    KelStopAdapter(handle);
    return status;
}

// ---- IPsec ----

void _VembFillIpsecTestTable(KEL_ADAPTER_HANDLE Handle, KEL_IPSEC_SA* Table, uint32_t Count, bool Segmentation)
{
    constexpr uint32_t IpAddressEntries = 128;
    const VEMB_IPSEC_SA_LAYOUT layout = VembIpSecSaLayout(Handle);
    const bool small = KelGetIpSecSaTableSize(Handle) == 256;
    for (uint32_t i = 0; i < Count; i++) {
        KEL_IPSEC_SA& entry = Table[i];
        entry = KEL_IPSEC_SA{};
        uint32_t* d = entry.Dwords;
        for (uint32_t k = 0; k < 4; k++) {
            // The key words follow from the index alone, so each run fills the same table and
            // different entries get different keys. The unsigned arithmetic may wrap, which does
            // no harm to that.
            d[k] = (i + 1) * 0x9E3779B1u + (k + 1) * 0x01000193u;
        }
        d[4] = (i + 1) * (Segmentation ? 0xC2B2AE35u : 0x85EBCA6Bu);
        // Without segmentation the entries go through modes 0, 1, 2, 0 and so on, and the IPsec
        // test picks its comparison by this value. With segmentation all entries use mode 0.
        d[layout.Mode] = Segmentation ? 0 : i % 3;
        // A non-zero index means that the family keeps a separate receive key in the entry. Index
        // 0 is the first word of the key itself, so it can stand for none. Such entries skip the
        // fields below, which stay 0 from the clearing above.
        if (layout.ReceiveKey != 0) {
            // The family writes its receive key and salt byte-swapped: the same key comes back.
            for (uint32_t k = 0; k < 4; k++) {
                d[layout.ReceiveKey + k] = __builtin_bswap32(d[k]);
            }
            d[layout.ReceiveSalt] = __builtin_bswap32(d[4]);
            continue;
        }
        // A table of 256 entries gets one destination per entry. Others share 128: entry 0 gets 1,
        // entry 127 gets 128, and entry 128 starts again at 1.
        d[layout.Destination] = small ? i + 1 : i % IpAddressEntries + 1;
        // Counted from 1, so that no entry has the value 0 that a cleared entry holds.
        d[layout.Spi] = i + 1;
        d[layout.TcpSequence] = i + 1;
        d[layout.SequenceCount] = i + 1;
    }
}

namespace {

// Owns the association table and both frames for the length of a test, and keeps the two settings
// that StartIpsec changes so that FinishIpsec can put them back.
struct IpsecRun {
    Block<KEL_IPSEC_SA> Table;
    Frame Transmit;
    Frame Receive;
    uint32_t SavedMode;
    int32_t SavedOffloads;
};

// The common start of both IPsec tests; 0, or the failure after which they end.
KEL_STATUS StartIpsec(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS& P, KEL_LINK_SETTINGS* LinkSettings,
                      uint32_t* Status, bool Segmentation, IpsecRun* Run)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // An adapter that reports a table size of 0 still gets a block of one entry.
    const uint32_t entries = std::max<uint32_t>(KelGetIpSecSaTableSize(handle), 1);
    Run->Table = AllocateBlock<KEL_IPSEC_SA>(entries);
    Run->Transmit = AllocateFrame();
    Run->Receive = AllocateFrame();
    // Both values are read before anything is changed. The early return below needs no restore for
    // that reason and only stops the adapter.
    Run->SavedMode = KelGetOffloadMode(handle);
    Run->SavedOffloads = P.EnableOffloads;
    if (!Run->Table || !Run->Transmit || !Run->Receive) {
        KelStopAdapter(handle);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KelSetOffloadMode(handle, 0);
    _VembStartAdapterForTest(Node, &P, nullptr, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, P.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelDebugPrint(MaskProgress, Segmentation ? "Starting IpSec  and TSO Support in HW test\n"
                                             : "Starting IpSec Support in HW test\n");
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    _VembFillIpsecTestTable(handle, Run->Table.get(), entries, Segmentation);
    KEL_IPSEC_CONFIGURATION configuration{};
    // The configuration only points to the table, which is owned by the caller's IpsecRun and
    // lives until the test returns.
    configuration.Associations = Run->Table.get();
    // The count field has 16 bits. Without the limit a table of 70000 entries would turn into
    // 4464; with it the count is 65535.
    configuration.Count = static_cast<uint16_t>(std::min<uint32_t>(entries, 0xFFFF));
    configuration.Flags[0] = 1;
    configuration.Flags[1] = 1;
    KelSetIpSecConfiguration(handle, &configuration);
    const uint32_t mode = Segmentation ? OffloadIpsecTso : OffloadIpsec;
    // Switched on after the associations have been handed over, so that the offload does not run
    // with an empty table.
    KelSetOffloadMode(handle, mode);
    P.EnableOffloads = static_cast<int32_t>(mode);
    return KEL_SUCCESS;
}

// Counterpart of StartIpsec, to be called on each path after it succeeded. It restores the
// adapter's mode and the caller's EnableOffloads, then stops the adapter.
void FinishIpsec(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS& P, const IpsecRun& Run)
{
    KelSetOffloadMode(Node->AdapterHandle, Run.SavedMode);
    P.EnableOffloads = Run.SavedOffloads;
    KelStopAdapter(Node->AdapterHandle);
}

// Where the protected data of the received frame starts: the transport header behind its IP
// and security headers (0 when it has none). An authentication header's check value, which
// the adapter fills, lies in the 16 bytes in front of it.
uint32_t ProtectedDataOffset(const uint8_t* Frame, uint32_t Length)
{
    uint32_t l3 = 0;
    uint32_t protocol = 0;
    uint32_t next = 0;
    uint32_t l3Length = 0;
    uint32_t macType = 0;
    uint32_t l3Type = 0;
    if (!_VembLocateL3Header(Frame, Length, &l3, &protocol, &next, &l3Length, &macType, &l3Type)) {
        return 0;
    }
    uint32_t type = 0;
    uint64_t chain = 0;
    const uint32_t transport = l3Type == VEMB_HEADER_IPV4 ? _VembParseIpv4Chain(Frame, Length, l3, &type, &chain)
                                                          : _VembParseIpv6Chain(Frame, Length, l3, &type, &chain);
    // A type of 0 means that no transport header was recognised. An offset beyond the frame is
    // refused as well, so a caller may use a non-zero result as an index limit. With 14 bytes of
    // Ethernet, 20 of IPv4 and a 28-byte authentication header the result is 62.
    return type != 0 && transport <= Length ? transport : 0;
}

}  // namespace

KEL_STATUS _VembGenericTestIpsecOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 1500;
    constexpr uint32_t CheckValueBytes = 16;
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    IpsecRun run{};
    KEL_STATUS status = StartIpsec(Node, p, LinkSettings, Status, false, &run);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // Set by frames of mode 0 and kept for those of the other modes, which use the value of the
    // last mode 0 frame, or 0 before there was one.
    uint32_t lastOffset = 0;
    for (uint32_t i = 0; i < Frames && status == KEL_SUCCESS; i++) {
        // Comes before the build, as it selects the association for frame i. The association is
        // then read back, because its mode decides how the received frame is compared.
        _VembSetIpSec(Node, Parameters, i);
        KEL_IPSEC_SA association{};
        KelGetCurrentIpSecSa(handle, &association);
        const uint32_t mode = association.Dwords[VembIpSecSaLayout(handle).Mode];
        const uint32_t length = BuildByFormat(Node, Parameters, run.Transmit.get());
        _VembPrintPacket(run.Transmit->Bytes, length);
        Send(Node, Parameters, run.Transmit->Bytes, length);
        uint32_t received = 0;
        uint32_t word = 0;
        if (Receive(Node, Parameters, run.Receive.get(), &received, Status, &word) != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "No packet received in Ipsec offload test.\n");
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            break;
        }
        _VembPrintPacket(run.Receive->Bytes, received);
        // Matching contents are not enough: the receive word must say that the adapter treated the
        // frame as IPsec.
        if ((word & VEMB_RX_IPSEC) == 0) {
            KelDebugPrint(MaskError, "IpSec offload failure.\n");
            KelDebugPrint(MaskError, "Receive Flags %08X\n", word);
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            break;
        }
        KelDebugPrint(MaskProgress, "IpSec Packet recognized.\n");
        bool equal = false;
        if (mode == 0) {
            // In mode 0 the comparison starts at the transport header, which leaves out the check
            // value that the adapter wrote in front of it.
            lastOffset = ProtectedDataOffset(run.Receive->Bytes, received);
            equal = _VembCompareBuffers(Node, run.Receive->Bytes, received, run.Transmit->Bytes, length, lastOffset);
        } else {
            // The check value at the frame's end is the adapter's; a difference there is expected.
            equal = _VembVerifyReceivedPacket(Node, run.Receive->Bytes, received, run.Transmit->Bytes, length,
                                              lastOffset);
            uint32_t bad = 0;
            // The comparison records the place of the first difference in the node's work area. It
            // is copied out byte by byte, so the area needs no particular alignment, and is used
            // only when the frames differ.
            std::memcpy(&bad, Node->TestWorkArea + offsetof(VEMB_BAD_FRAME_CAPTURE, BadOffset), sizeof(bad));
            // A difference is forgiven only in the last 16 bytes: for a frame of 100 bytes from
            // offset 84 on, while 83 still fails. The length is tested first, because the
            // subtraction would wrap for a shorter frame.
            if (!equal && received >= CheckValueBytes && bad >= received - CheckValueBytes) {
                KelDebugPrint(MaskProgress,
                              "Even though the packet match failed, it was expected and is at the expected location "
                              "of ICV field which is updated by HW and we don't compute the value in SW \n");
                equal = true;
            }
        }
        if (!equal) {
            KelDebugPrint(MaskError, "IpSec offload failure.\n");
            KelDebugPrint(MaskError, "Receive Flags %d\n", word);
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    FinishIpsec(Node, p, run);
    return status;
}

KEL_STATUS _VembGenericTestIpsecTsoOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                           KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 1500;
    constexpr uint32_t ClearedBeforeData = 16;
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    IpsecRun run{};
    KEL_STATUS status = StartIpsec(Node, p, LinkSettings, Status, true, &run);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Block<uint8_t> segments = AllocateBlock<uint8_t>(VEMB_SEGMENT_BUFFER_SIZE);
    uint32_t lengths[VEMB_MAX_SEGMENTS] = {};
    if (!segments) {
        // The association table and the mode are already in force at this point, so this early
        // return has to undo them.
        FinishIpsec(Node, p, run);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (uint32_t i = 0; i < Frames && status == KEL_SUCCESS; i++) {
        _VembSetIpSec(Node, Parameters, i);
        const uint32_t length = BuildByFormat(Node, Parameters, run.Transmit.get());
        uint32_t count = 0;
        // Cuts the big frame in software the way the adapter is expected to. If that fails, count
        // is 0 and the received frame is compared with the uncut one instead.
        if (_VembBuildPacketSegments(Node, run.Transmit->Bytes, length, segments.get(), VEMB_SEGMENT_BUFFER_SIZE,
                                     lengths, VEMB_MAX_SEGMENTS, &count) != KEL_SUCCESS) {
            count = 0;
        }
        Send(Node, Parameters, run.Transmit->Bytes, length);
        uint32_t segmentOffset = 0;
        // There is no step in the loop header: s moves on only when a segment was matched, so a
        // foreign frame costs one receive and the same segment is tried again. When frames run
        // out, Receive fails and ends it. The lower limit of 1 covers the uncut frame.
        for (uint32_t s = 0; s < std::max(count, 1u) && status == KEL_SUCCESS;) {
            uint32_t received = 0;
            uint32_t word = 0;
            if (Receive(Node, Parameters, run.Receive.get(), &received, Status, &word) != KEL_SUCCESS) {
                status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                break;
            }
            if ((word & VEMB_RX_IPSEC) == 0) {
                KelDebugPrint(MaskError, "IpSec offload  along with TSo failure.\n");
                KelDebugPrint(MaskError, "Receive Flags %d\n", word);
                status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                break;
            }
            // The adapter rewrites the 16 bytes in front of the protected data (sequence
            // and check fields): they are left out of the comparison on both sides.
            const uint32_t data = ProtectedDataOffset(run.Receive->Bytes, received);
            // Without this test an offset below 16, also the 0 for no transport header, would make
            // the clearing start in front of the buffer.
            const bool clear = data >= ClearedBeforeData && data <= received;
            if (clear) {
                // For data at 62 this clears bytes 46 to 61. The expected frame gets the same
                // bytes cleared below, so neither side can differ there.
                std::memset(run.Receive->Bytes + data - ClearedBeforeData, 0, ClearedBeforeData);
            }
            uint8_t* expected = count != 0 ? segments.get() + segmentOffset : run.Transmit->Bytes;
            const uint32_t expectedLength = count != 0 ? lengths[s] : length;
            if (clear && data <= expectedLength) {
                std::memset(expected + data - ClearedBeforeData, 0, ClearedBeforeData);
            }
            if (count != 0) {
                // A frame that is not this segment is skipped; the next one may be.
                if (_VembVerifyWholePacket(Node, run.Receive->Bytes, received, segments.get() + segmentOffset,
                                           lengths[s], p.PacketVerifyPercentage)) {
                    // The segments lie one behind the other in the buffer, so the start of the
                    // next one is found by adding the length of the one just matched.
                    segmentOffset += lengths[s];
                    s++;
                }
            } else {
                if (!_VembVerifyWholePacket(Node, run.Receive->Bytes, received, run.Transmit->Bytes, length,
                                            p.PacketVerifyPercentage)) {
                    KelDebugPrint(MaskError, "IpSec offload along with Tso failure.\n");
                    KelDebugPrint(MaskError, "Receive Flags %d\n", word);
                    status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                }
                s++;
            }
        }
    }
    FinishIpsec(Node, p, run);
    return status;
}

// ---- receive-side coalescing ----

KEL_STATUS _VembGenericTestRscOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t*)
{
    constexpr uint32_t Flows = 3;
    constexpr uint32_t FlowFrame = 1800;
    // Bits 17 to 20. A frame counts as coalesced when one of them is set in either of the first
    // two descriptor words.
    constexpr uint32_t CoalescedBits = 0x1E0000;
    // Bytes 0 to 54 are left out of the comparison. Ethernet, IPv4 and TCP headers without options
    // take 54 of them, and a coalesced frame has headers of its own.
    constexpr uint32_t ComparedFrom = 55;
    constexpr uint32_t ReceiveLength = 12272;
    KelDebugPrint(MaskProgress, "Starting RSC Offload Test.\n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Node->TestState = 1;
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelSetTxDescriptorType(handle, 0);
    KelSetRxDescriptorType(handle, 1);
    if (const uint32_t started = _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1); started != 0) {
        return started;
    }
    // Holds one stream: the whole frame as built, which the coalesced frame is compared with, and
    // its segments back to back in one block with their lengths.
    struct Flow {
        Frame Built;
        Block<uint8_t> Segments;
        uint32_t Lengths[VEMB_MAX_SEGMENTS];
        uint32_t Length;
        uint32_t Count;
    };
    Flow flows[Flows] = {};
    KEL_STATUS result = KEL_SUCCESS;
    // Besides the offload mode it puts the interrupt throttle back to 0, which the receive part
    // raises.
    const auto finish = [&](KEL_STATUS Result) {
        KelSetOffloadMode(handle, 0);
        KelSetInterruptThrottleRate(handle, 0, 0);
        KelStopAdapter(handle);
        KelDebugPrint(MaskProgress, "Exiting RSC Offload test with status %d.\n", Result);
        return Result;
    };
    uint32_t total = 0;
    for (uint32_t k = 0; k < Flows; k++) {
        Flow& flow = flows[k];
        flow.Built = AllocateFrame();
        flow.Segments = AllocateBlock<uint8_t>(VEMB_SEGMENT_BUFFER_SIZE);
        if (!flow.Built || !flow.Segments) {
            return finish(KEL_STATUS_NOT_ENOUGH_SPACE);
        }
        // Longer frames are cut to 1800 bytes, so a build of 3000 is sent and compared as 1800.
        flow.Length = std::min(BuildByStack(Node, Parameters, flow.Built.get()), FlowFrame);
        if (flow.Length > 29) {
            // Behind a plain Ethernet header, byte 29 is the last byte of the IPv4 source address.
            // The values 2, 3 and 4 make three separate flows. It must be set before the frame is
            // cut, so that the segments of a flow carry the same address.
            flow.Built->Bytes[29] = static_cast<uint8_t>(k + 2);
        }
        result = _VembBuildPacketSegments(Node, flow.Built->Bytes, flow.Length, flow.Segments.get(),
                                          VEMB_SEGMENT_BUFFER_SIZE, flow.Lengths, VEMB_MAX_SEGMENTS, &flow.Count);
        if (result != KEL_SUCCESS) {
            return finish(result);
        }
        total += flow.Count;
    }
    KelDebugPrint(MaskProgress, "RSC Offload: Sending packet segments. %d Segments created\n", total);
    uint32_t offsets[Flows] = {};
    // The flows are interleaved: segment 0 of each flow, then segment 1 of each, and so on. The
    // adapter therefore has to sort the segments by flow before it can join them.
    for (uint32_t j = 0; j < flows[0].Count; j++) {
        for (uint32_t k = 0; k < Flows; k++) {
            Flow& flow = flows[k];
            if (j >= flow.Count) {
                continue;
            }
            Node->TestState = 5;
            result = Send(Node, Parameters, flow.Segments.get() + offsets[k], flow.Lengths[j]);
            offsets[k] += flow.Lengths[j];
            if (result != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "RSC Offload: Transmit failed, exiting.\n");
                KelDebugPrint(MaskError, "RSC Offload: Unable to transmit.\n");
                return finish(result);
            }
        }
    }
    KelSetInterruptThrottleRate(handle, 0, 5);
    // The count below is read once and bounds the receive loop, so the frames need to have arrived
    // before it is taken.
    KelDelayMilliseconds(1000);
    const uint32_t queue = KelGetCurrentRxQueue(handle);
    uint32_t waiting = 0;
    KelGetReceiveResourceCountOnQueue(handle, queue, &waiting);
    Frame receive = AllocateFrame();
    if (waiting == 0 || !receive) {
        KelDebugPrint(MaskError,
                      "RSC Offload: No Packets Received or memory not allocated for receive buffer.\n");
        return finish(VEMB_STATUS_PACKET_NOT_RECEIVED);
    }
    KelDebugPrint(MaskProgress, "RSC Offload: Transmit complete, receiving packets.\n");
    Node->TestState = 6;
    for (uint32_t n = 0; n < waiting; n++) {
        uint32_t length = ReceiveLength;
        uint32_t flags = 0;
        uint32_t descriptor[8] = {};
        result = KelReceiveDataAndDescriptorOnQueue(handle, queue, receive->Bytes, &length, &flags, descriptor);
        if (result != KEL_SUCCESS) {
            continue;
        }
        KelDebugPrint(MaskProgress, "Descriptor value: %08X'%08X\n", descriptor[1], descriptor[0]);
        if ((descriptor[0] & CoalescedBits) == 0 && (descriptor[1] & CoalescedBits) == 0) {
            KelDebugPrint(MaskError, "RSC Offload: Packet received was not an RSC packet.\n");
            // Not the end of the test: the loop goes on, and a later frame that matches sets
            // result back to success. The last frame looked at decides, except that a coalesced
            // frame with wrong contents returns at once.
            result = VEMB_STATUS_NO_RSC_PACKETS;
            continue;
        }
        bool matched = false;
        // The order in which the flows come back is not fixed, so the frame is held against each
        // of the three sources until one fits.
        for (uint32_t k = 0; k < Flows && !matched; k++) {
            matched = _VembCompareBuffers(Node, receive->Bytes, length, flows[k].Built->Bytes, flows[k].Length,
                                          ComparedFrom);
        }
        if (!matched) {
            KelDebugPrint(MaskError, "RSC Offload: Received RSC packet did not match source packet as expected.\n");
            return finish(VEMB_STATUS_PACKET_FAILED_VALIDATION);
        }
        KelDebugPrint(MaskProgress, "RSC Offload: Received RSC packet validated against source. PASS!\n");
        result = KEL_SUCCESS;
    }
    return finish(result);
}

// ---- time stamps ----

KEL_STATUS _VembGenericTestTimeSync(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Frames = 256;
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, nullptr, 1);
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Status, 0, p.IgnoreLinkStatus);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    // Also sets both descriptor types back to 0, which this test had changed to 1.
    const auto finish = [&](KEL_STATUS Result) {
        KelSetOffloadMode(handle, 0);
        KelSetTxDescriptorType(handle, 0);
        KelSetRxDescriptorType(handle, 0);
        KelStopAdapter(handle);
        return Result;
    };
    p.AcceptBroadcastPackets = 1;
    p.PacketFormat = 0xFF370001;
    if (!transmit || !receive) {
        KelSetOffloadMode(handle, 0);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // The list is put together by hand here and not from the packet format as in BuildByStack. It
    // is cleared first, since the node may still hold the headers of an earlier frame.
    _VembClearPacketHeaders(Node);
    _VembAddPacketHeader(Node, VEMB_HEADER_TCP);
    _VembAddPacketHeader(Node, VEMB_HEADER_IPV4);
    _VembAddPacketHeader(Node, VEMB_HEADER_PTP);
    _VembAddPacketHeader(Node, VEMB_HEADER_ETHERNET);
    // Built once; the same frame is sent in all 256 rounds.
    const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0, transmit.get());
    KelDebugPrint(MaskProgress, "Running TimeSync support test\n");
    KEL_STATUS running = KEL_SUCCESS;
    for (uint32_t n = 0; n < Frames; n++) {
        // Goes to transmit queue 0 directly, whatever queue is current, while the frame is taken
        // from the current receive queue.
        KEL_STATUS status = _VembSendOnePacket(Node, Parameters, 0, transmit->Bytes, length, nullptr);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Timesync Error, packet did not transmit.\n");
            return finish(status);
        }
        status = Receive(Node, Parameters, receive.get(), nullptr, Status);
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError, "Packet was not received TimeSync test.\n");
            return finish(status);
        }
        if (status == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
            KelDebugPrint(MaskError, "Packet validation error TimeSync test.\n");
            return finish(status);
        }
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "TimeSync Test successfully received packet.\n");
            // The time stamps are checked right after each received frame, before the next one is
            // sent, so a failure belongs to the frame just handled.
            if (KelCheckTimestamps(handle) != KEL_SUCCESS) {
                return finish(VEMB_STATUS_TIMESYNC_TEST_FAILED);
            }
        }
        // Statuses other than the two handled above do not stop the loop; the one from the last
        // round is returned.
        running = status;
    }
    return finish(running);
}

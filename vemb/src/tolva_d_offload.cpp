// Module 3's offload and filter tests and hooks: FCoE transmit CRC and NFS packet-type
// recognition, the DMA coalescing set-up, the SCTP and IPv4 checksum verdicts of received
// frames, the five-tuple and Corvanta filter tables, the PF-to-VF mailbox and the loopback
// choice of the time-sync test.
#include <cstdint>
#include <cstring>
#include <memory>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_offload.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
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
constexpr uint32_t RECEIVE_WAIT_MS = 200;
constexpr uint32_t FCOE_FRAMES = 1000;
constexpr uint32_t NFS_FRAMES = 20000;
constexpr uint32_t FCOE_TRAILER = 8;
constexpr uint16_t FCOE_CRC_OFFLOAD_FLAGS = 0x0080;
constexpr uint32_t NFS_PACKET_TYPE = 0x800;
// The IPv4 checksum bits of a receive write-back: status bit 6 and the IPv4 error bit, in
// word 3 of the legacy form, in word 2 of the advanced form (the only one a VF has).
constexpr uint32_t IPV4_CHECKSUM_COMPUTED = 0x40;
constexpr uint32_t IPV4_CHECKSUM_ERROR = 0x8000;
constexpr uint32_t IPV4_CHECKSUM_ERROR_ADVANCED = 0x80000000;
constexpr uint32_t SCTP_TX_CRC_MODE = 0x200000;
constexpr uint32_t TUNNEL_CHECKSUM_MODE = 0x10000000;
constexpr uint32_t TUNNEL_CHECKSUM_MODE_2 = 0x40000000;
constexpr uint32_t CORVANTA_OFFLOAD = 0x2000000;
constexpr uint32_t CORVANTA_TUNNELLED_IPV4 = 13;
constexpr uint32_t MAILBOX_WORD = 0xDEADBEEF;

// The first frame for this adapter among those the queue holds, with its descriptor:
// false when none came within the wait or a receive failed.
bool ReceiveOwnFrame(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue,
                     VEMB_FRAME_DESCRIPTION* Frame, uint32_t* Length, uint32_t (&Descriptor)[4])
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t available = _VembPollForRxResources(Node, Queue, RECEIVE_WAIT_MS);
    while (available-- > 0) {
        uint32_t size = sizeof(Frame->Bytes);
        uint32_t flags = 0;
        std::memset(Descriptor, 0, sizeof(Descriptor));
        if (KelReceiveDataAndDescriptorOnQueue(handle, Queue, Frame->Bytes, &size, &flags, Descriptor) != KEL_SUCCESS) {
            return false;
        }
        if (_VembIsPacketForThisAdapter(Node, Frame->Bytes, Parameters, Queue)) {
            *Length = size;
            return true;
        }
    }
    return false;
}

void StopUnits(KEL_ADAPTER_HANDLE Handle)
{
    KelSetTransmitUnit(Handle, false);
    KelSetReceiveUnit(Handle, false);
    KelStopAdapter(Handle);
}

// One FCoE frame of a pass: sent without its CRC and trailer, the adapter's CRC checked.
KEL_STATUS SendFcoeFrame(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t HeaderType,
                         VEMB_FRAME_DESCRIPTION* Built, VEMB_FRAME_DESCRIPTION* Copy, VEMB_FRAME_DESCRIPTION* Receive)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembClearPacketHeaders(Node);
    if (VEMB_PACKET_HEADER* header = _VembAddPacketHeader(Node, HeaderType); header != nullptr) {
        header->Options.ComputeFcCrc = 0;
        header->Options.AppendFcs = 0;
        // The frame comes back judged as this adapter's: it goes to the adapter's own
        // address, not to the builder's broadcast default.
        std::memcpy(header->HeaderData, Node->MacAddress, 6);
    }
    uint32_t expected = 0;
    const uint32_t length = _VembBuildFcoePacket(Node, Parameters, &expected, Built);
    KEL_PACKET_CONTEXT_INFO context{};
    KelGetTransmitOffloadSettings(handle, &context);
    context.Flags = FCOE_CRC_OFFLOAD_FLAGS;
    KelUpdatePacketContextInfo(handle, &context);
    if (length < FCOE_TRAILER || length - FCOE_TRAILER > VEMB_MAX_TEST_FRAME - 4) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint32_t sent = length - FCOE_TRAILER;
    std::memset(Copy->Bytes, 0, sizeof(Copy->Bytes));
    std::memcpy(Copy->Bytes, Built->Bytes, sent);
    _VembSendOnePacket(Node, Parameters, CurrentTxQueue(handle), Copy->Bytes, sent, nullptr);
    std::memset(Receive->Bytes, 0, sizeof(Receive->Bytes));
    uint32_t received = 0;
    uint32_t descriptor[4] = {};
    if (!ReceiveOwnFrame(Node, Parameters, 0, Receive, &received, descriptor)) {
        KelDebugPrint(MASK_TEST_FAILURE, "\nNo packet received in FCoE Tx checksum offload test.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    KelDebugPrint(MASK_TEST_FAILURE, "Expected Crc = %08X\n", expected);
    const uint8_t crc[4] = {static_cast<uint8_t>(expected >> 24), static_cast<uint8_t>(expected >> 16),
                            static_cast<uint8_t>(expected >> 8), static_cast<uint8_t>(expected)};
    const uint32_t at = sent;
    if (at + 4 > received || std::memcmp(Receive->Bytes + at, crc, 4) != 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "\nFcoe Crc does not match.\n");
        for (uint32_t j = 0; j < 4; j++) {
            KelDebugPrint(MASK_TEST_FAILURE, "FcCrcExpected[%d]=%02X, RxBuffer[%d+%d]=%02X\n", j, crc[j], at, j,
                          at + j < received ? Receive->Bytes[at + j] : 0);
        }
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembTolvaTestFcoeTxCrcOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    KelSetTxDescriptorType(handle, 1);
    KelSetRxDescriptorType(handle, 1);
    _VembResetLinkForLoopback(Node, LinkSettings);
    KelDebugPrint(MASK_TEST_FAILURE, "LoopBack Mode in fcoe test= %d\n", Node->PreferredLoopbackMode);
    _VembPollForValidLinkState(Node, Stop, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KelDebugPrint(MASK_PROGRESS, "Testing FCOE TX CRC offload.\n");
    FRAME built = AllocateFrame();
    FRAME copy = AllocateFrame();
    FRAME receive = AllocateFrame();
    KEL_STATUS result = KEL_SUCCESS;
    if (!built || !copy || !receive) {
        result = KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    struct PASS {
        uint32_t HeaderType;
        uint32_t PacketFormat;
    };
    constexpr PASS passes[] = {{VEMB_HEADER_FCOE_SHORT_SOF3, 0xFF170001}, {VEMB_HEADER_FCOE_SHORT, 0xFF0B0001}};
    for (const PASS& pass : passes) {
        for (uint32_t n = 0; result == KEL_SUCCESS && n < FCOE_FRAMES; n++) {
            p.PacketFormat = pass.PacketFormat;
            result = SendFcoeFrame(Node, Parameters, pass.HeaderType, built.get(), copy.get(), receive.get());
        }
    }
    _VembClearPacketHeaders(Node);
    KelSetOffloadMode(handle, 0);
    KelStopAdapter(handle);
    return result;
}

KEL_STATUS _VembTolvaTestNfsPackets(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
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
    KelSetRxDescriptorType(handle, 1);
    const uint32_t queue = CurrentRxQueue(handle);
    KelStartAdapter(handle);
    _VembResetLinkForLoopback(Node, LinkSettings);
    _VembPollForValidLinkState(Node, Stop, 0, p.IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    // The receive filter's NFS field: RPC over the NFS port is recognised.
    uint32_t control = 0;
    KelReadMacRegister32(handle, 0x5008, &control);
    KelWriteMacRegister32(handle, 0x5008, (control & ~0x300u) | 0x200u);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    FRAME transmit = AllocateFrame();
    FRAME receive = AllocateFrame();
    KelDebugPrint(MASK_PROGRESS, "Starting NFS packet type identification test.\n");
    KEL_STATUS result = !transmit || !receive ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
    for (const bool nfs : {true, false}) {
        p.PacketFormat = nfs ? 0xFF280001 : 0xFF030001;
        for (uint32_t n = 0; result == KEL_SUCCESS && n < NFS_FRAMES; n++) {
            const uint32_t length = _VembBuildPacket(Node, Parameters, Node->MacAddress, 0, nullptr, transmit.get());
            _VembSendOnePacket(Node, Parameters, CurrentTxQueue(handle), transmit->Bytes, length, nullptr);
            std::memset(receive->Bytes, 0, sizeof(receive->Bytes));
            uint32_t received = 0;
            uint32_t descriptor[4] = {};
            if (!ReceiveOwnFrame(Node, Parameters, queue, receive.get(), &received, descriptor)) {
                KelDebugPrint(MASK_TEST_FAILURE, "No packet received in NFS test.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            } else if (nfs && (descriptor[0] & NFS_PACKET_TYPE) == 0) {
                KelDebugPrint(MASK_TEST_FAILURE, "NFS packet did not set NFS packet type bit correctly.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            } else if (!nfs && (descriptor[0] & NFS_PACKET_TYPE) != 0) {
                KelDebugPrint(MASK_TEST_FAILURE, "Non-NFS packet set NFS packet type bit incorrectly.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            } else {
                KelDebugPrint(MASK_PROGRESS,
                              "NFS Bit was set correctly, or NFS Bit was not on during negative test case.\n");
            }
        }
    }
    transmit.reset();
    receive.reset();
    StopUnits(handle);
    return result;
}

KEL_STATUS _VembTolvaTestDmac(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 0;
    settings.AutoNegAdvertisedSpeedDuplex = 0x80;
    settings.ForcedSpeedDuplex = 0x80;
    settings.AutoNegAdvertisedFlowControl = 0;
    settings.LoopbackMode = 1;
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.PacketsToSend = 100;
    parameters.PacketFormat = 0xFF010000;
    parameters.IgnoreLinkStatus = 1;
    uint32_t coalescing = 0;
    KelReadMacRegister32(Node->AdapterHandle, 0x2400, &coalescing);
    parameters.PacketPacingMicrosecondValue = (coalescing & 0xFFFF) * 64;
    KelWriteMacRegister32(Node->AdapterHandle, 0x2400, coalescing | 0x80000000);
    uint32_t result = 0;
    return VembTestTransmit(Node, parameters, nullptr, &settings, 0, 0, &result);
}

KEL_STATUS _VembTolvaCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t Expected,
                                  const uint8_t* Frame, uint32_t Pass)
{
    if (Node == nullptr || Descriptor == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t mac = KelGetMacType(Node->AdapterHandle);
    if (mac < KEL_TOLVA_MAC_PAVIL || mac > 0x30063) {
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    uint32_t words[4] = {};
    std::memcpy(words, Descriptor, sizeof(words));
    // Word A is the descriptor's packet-type word, word B its status and error word.
    const uint32_t a = words[0];
    const uint32_t b = words[2];
    if ((a & 0x400) == 0 || (b & 0x20) == 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "SCTP packet is not recognized.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    const bool error = (b & 0x40000000) != 0;
    const uint32_t mode = KelGetOffloadMode(Node->AdapterHandle);
    if ((mode & SCTP_TX_CRC_MODE) != 0) {
        uint32_t header = 34;
        if ((mode & TUNNEL_CHECKSUM_MODE) != 0) {
            header = _VembFindChecksumHeaderOffset(Node, TUNNEL_CHECKSUM_MODE) + 20;
        } else if ((mode & TUNNEL_CHECKSUM_MODE_2) != 0) {
            header = _VembFindChecksumHeaderOffset(Node, TUNNEL_CHECKSUM_MODE_2) + 20;
        }
        const uint8_t* at = Frame + header + 8;
        const uint32_t checksum = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
        KelDebugPrint(MASK_PROGRESS, "\nPacketChecksum in Rx'd buffer = %08X\n", checksum);
        if (!error && checksum == Expected) {
            KelDebugPrint(MASK_PROGRESS, "SCTP Tx CRC offload passed.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_TEST_FAILURE, "SCTP CRC offload failed.\n");
        KelDebugPrint(MASK_TEST_FAILURE, "Checksum = %08X.  Expected checksum = %08X.\n", checksum, Expected);
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if (Pass == 1) {
        if (error) {
            KelDebugPrint(MASK_PROGRESS, "TestPass1: SCTP CRC error bit set passed.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_TEST_FAILURE, "TestPass1: SCTP CRC error bit set failed.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if (!error) {
        KelDebugPrint(MASK_PROGRESS, "TestPass 0: SCTP CRC error bit not set passed.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_TEST_FAILURE, "TestPass 0: SCTP CRC error bit not set failed.\n");
    return VEMB_STATUS_PACKET_FAILED_VALIDATION;
}

KEL_STATUS _VembTolvaReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t*,
                                               uint8_t* Good)
{
    if (Node == nullptr || Parameters == nullptr || Good == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    FRAME frame = AllocateFrame();
    if (!frame) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    uint32_t length = 0;
    uint32_t descriptor[4] = {};
    if (!ReceiveOwnFrame(Node, Parameters, CurrentRxQueue(Node->AdapterHandle), frame.get(), &length, descriptor)) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    const bool advanced = KelGetRxDescriptorType(Node->AdapterHandle) == 1;
    const uint32_t status = advanced ? descriptor[2] : descriptor[3];
    if ((status & IPV4_CHECKSUM_COMPUTED) == 0) {
        KelDebugPrint(MASK_TEST_FAILURE, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    *Good = (status & (advanced ? IPV4_CHECKSUM_ERROR_ADVANCED : IPV4_CHECKSUM_ERROR)) != 0 ? 0 : 1;
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaSetupTupleFilters(VEMB_ADAPTER_NODE* Node, KEL_TUPLE_FILTER_CONFIGURATION* Configuration)
{
    if (Node == nullptr || Configuration == nullptr || Configuration->Filters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t count = KelGetFilterCount(handle, 1);
    const uint32_t queues = KelGetRxQueueCount(handle);
    constexpr uint8_t MASK_CODES[] = {16, 15, 13, 14, 12, 4, 0};
    constexpr uint32_t PROTOCOL_QUEUES = 1;  // the header's bytes after the count: a queue per protocol
    Configuration->Reserved[0] = 7;
    bool protocolSeen[3] = {};
    for (uint32_t i = 0; i < count; i++) {
        TOLVA_TUPLE_ENTRY entry{};
        const uint32_t selector = i % 7 + 1;
        entry.Priority = static_cast<uint8_t>(selector);
        entry.Mask = MASK_CODES[selector - 1];
        entry.Source = i + 1;
        entry.Destination = i + 257;
        entry.SourcePort = static_cast<uint16_t>(i + 257);
        entry.DestinationPort = static_cast<uint16_t>(i + 1);
        entry.Protocol = static_cast<uint8_t>(selector == 2 ? i % 2 + 1 : selector == 1 ? 0 : i % 3);
        if (queues != 0) {
            entry.Queue = static_cast<uint8_t>(i % queues);
            entry.Enable = 1;
        }
        if (selector == 2 && !protocolSeen[entry.Protocol]) {
            protocolSeen[entry.Protocol] = true;
            Configuration->Reserved[PROTOCOL_QUEUES + entry.Protocol] = entry.Queue;
        }
        std::memcpy(&Configuration->Filters[i], &entry, sizeof(entry));
    }
    Configuration->Count = 1;  // the test ports are generated
    return KelSetTupleFilterConfiguration(handle, Configuration, true);
}

KEL_STATUS _VembTolvaSetupCorvantaFilters(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t count = KelGetFilterCount(handle, 2);
    if (count == 0) {
        return 1;
    }
    Parameters->EnableOffloads = CORVANTA_OFFLOAD;
    KEL_FLOW_FILTER_CONFIGURATION configuration{};
    auto* entries = static_cast<KEL_FLOW_FILTER*>(KEL_ALLOCATE(count * sizeof(KEL_FLOW_FILTER)));
    if (entries == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "Failed to allocate memory for Corvanta filters.\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (uint32_t i = 0; i < count; i++) {
        TOLVA_FLOW_ENTRY entry{};
        if (i == 0) {
            entry.Kind = CORVANTA_TUNNELLED_IPV4;
            entry.Queue = static_cast<uint8_t>(Queue);
            entry.Mode = TOLVA_FLOW_TUNNEL_MODE;
        } else {
            entry.Remove = 1;
        }
        std::memcpy(&entries[i], &entry, sizeof(entry));
    }
    configuration.Filters = entries;
    configuration.Count = 1;        // perfect-match filters
    configuration.Reserved[0] = 1;  // the tables are initialised again first
    const KEL_STATUS status = KelSetCorvantaFilterConfiguration(handle, &configuration, true);
    KEL_FREE(entries);
    return status != KEL_SUCCESS ? 1 : KEL_SUCCESS;
}

KEL_STATUS _VembTolvaTestIovMailbox(VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE*, uint32_t*)
{
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_PROGRESS, "\n_VembGemrixTestIovMailbox Testing VF Mailbox\n");
    KelDebugPrint(MASK_PROGRESS, " Sending message 0xDEADBEEF from PF to VF0\n");
    uint32_t message = MAILBOX_WORD;
    tolva_write_mbx(hw, &message, 1, 0);
    KelDebugPrint(MASK_PROGRESS, " Receiving message on VF\n");
    uint32_t received = 0;
    tolva_read_mbx(hw, &received, 1, 0);
    if (received == MAILBOX_WORD) {
        KelDebugPrint(MASK_PROGRESS, " Mail sent successfully\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_PROGRESS, " Message was not correct. Received nothing or 0x%08x instead of 0xDEADBEEF\n",
                  received);
    return VEMB_STATUS_PACKET_NOT_RECEIVED;
}

KEL_STATUS _VembTolvaTestTimeSync(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_LINK_SETTINGS defaults{};
    KEL_LINK_SETTINGS* settings = LinkSettings;
    if (settings == nullptr) {
        if (_VembGetDefaultLinkSettings(Node, &defaults) != KEL_SUCCESS) {
            KelDebugPrint(MASK_TEST_FAILURE, "Unable to get link settings!\n");
            return VEMB_STATUS_TIMESYNC_TEST_FAILED;
        }
        const tolva_hw* hw = _VembTolvaHardware(Node);
        const uint32_t phy = hw != nullptr ? hw->phy.type : 0;
        if (VembIsTestSupported(Node, 7) != 0) {
            if (phy == 4 || phy == 5) {
                defaults.LoopbackMode = 3;
            }
        } else if (VembIsTestSupported(Node, 6) != 0 && phy != 8) {
            defaults.LoopbackMode = 2;
        }
        settings = &defaults;
    }
    return _VembGenericTestTimeSync(Node, Parameters, settings, Stop);
}

// Module 0's hooks of the generic offload and IOV tests: the SCTP receive-descriptor
// check, the IPv4 checksum verdict of one received frame, the five-tuple filter table and
// one mailbox message from the physical to the first virtual function.
#include <cstring>

#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemrix_offload.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/gemrix_d_support.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembtests.h"

using namespace gemrixdiag;

namespace {

constexpr uint32_t SctpTransmitOffload = 0x200000;
constexpr uint32_t SctpRecognised = 1u << 10;  // first word
constexpr uint32_t L4Examined = 1u << 5;       // third word
constexpr uint32_t L4Error = 1u << 29;         // third word
constexpr uint32_t Ipv4Examined = 1u << 6;     // fourth word
constexpr uint32_t Ipv4Error = 1u << 14;       // fourth word
constexpr uint32_t SctpChecksumOffset = 42;    // behind the Ethernet and IPv4 headers
constexpr uint32_t ReceiveBufferBytes = 16384;
constexpr uint32_t MailboxMessage = 0xDEADBEEF;

uint32_t DescriptorWord(const uint8_t* Descriptor, uint32_t Index)
{
    uint32_t word = 0;
    std::memcpy(&word, Descriptor + 4 * Index, sizeof(word));
    return word;
}

// An entry's bytes after the ports: protocol (0 TCP, 1 UDP, 2 SCTP), receive queue, mask
// code, filter selector, enable flag. The header's fields are module 0's (gemrix_offload.h).
constexpr uint32_t EntryProtocol = 12;
constexpr uint32_t EntryQueue = 13;
constexpr uint32_t EntryMask = 14;
constexpr uint32_t EntrySelector = 15;
constexpr uint32_t EntryEnable = 16;
constexpr uint16_t FilterKinds = 7;
static_assert(sizeof(KEL_TUPLE_FILTER) == 20);

}  // namespace

KEL_STATUS _VembGemrixCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t ExpectedCrc,
                                   const uint8_t* Frame, uint32_t Pass)
{
    if (MacType(Node) <= KEL_GEMRIX_MAC_FESPO_VF || Descriptor == nullptr || Frame == nullptr) {
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if ((DescriptorWord(Descriptor, 0) & SctpRecognised) == 0) {
        KelDebugPrint(MaskError, "SCTP packet is not recognized.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    const uint32_t status = DescriptorWord(Descriptor, 2);
    const bool error = (status & L4Error) != 0;
    if (KelGetOffloadMode(Node->AdapterHandle) == SctpTransmitOffload) {
        const uint32_t crc = uint32_t{Frame[SctpChecksumOffset]} << 24 | uint32_t{Frame[SctpChecksumOffset + 1]} << 16 |
                             uint32_t{Frame[SctpChecksumOffset + 2]} << 8 | Frame[SctpChecksumOffset + 3];
        KelDebugPrint(MaskProgress, "\nPacketChecksum in Rx'd buffer = %08X\n", crc);
        if (!error && crc == ExpectedCrc) {
            KelDebugPrint(MaskProgress, "SCTP Tx CRC offload passed.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MaskError, "SCTP CRC offload failed.\n");
        KelDebugPrint(MaskError, "Checksum = %08X.  Expected checksum = %08X.\n", crc, ExpectedCrc);
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if ((status & L4Examined) == 0) {
        KelDebugPrint(MaskError, "TestPass 0: SCTP Rx Checksum wasn't enabled.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if (Pass == 1) {
        if (error) {
            KelDebugPrint(MaskProgress, "TestPass1: SCTP CRC error bit set passed.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MaskError, "TestPass1: SCTP CRC error bit set failed.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if (!error) {
        KelDebugPrint(MaskProgress, "TestPass 0: SCTP CRC error bit not set passed.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskError, "TestPass 0: SCTP CRC error bit not set failed.\n");
    return VEMB_STATUS_PACKET_FAILED_VALIDATION;
}

KEL_STATUS _VembGemrixReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t*,
                                                uint8_t* ChecksumGood)
{
    if (Node == nullptr || ChecksumGood == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queue = KelGetCurrentRxQueue(handle);
    auto* buffer = static_cast<uint8_t*>(KEL_ALLOCATE(ReceiveBufferBytes));
    if (buffer == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memset(buffer, 0, ReceiveBufferBytes);
    KEL_STATUS result = VEMB_STATUS_PACKET_NOT_RECEIVED;
    if (_VembPollForRxResources(Node, queue, VEMB_RECEIVE_TIMEOUT) != 0) {
        while (true) {
            uint8_t descriptor[16] = {};
            uint32_t size = ReceiveBufferBytes;
            uint32_t flags = 0;
            if (KelReceiveDataAndDescriptorOnQueue(handle, queue, buffer, &size, &flags, descriptor) != KEL_SUCCESS) {
                result = VEMB_STATUS_PACKET_NOT_RECEIVED;
                break;
            }
            if (!_VembIsPacketForThisAdapter(Node, buffer, Parameters, queue)) {
                continue;
            }
            const uint32_t status = DescriptorWord(descriptor, 3);
            if ((status & Ipv4Examined) != 0) {
                *ChecksumGood = (status & Ipv4Error) == 0 ? 1 : 0;
                result = KEL_SUCCESS;
            } else {
                KelDebugPrint(MaskError, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
                result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
            break;
        }
    }
    KEL_FREE(buffer);
    return result;
}

KEL_STATUS _VembGemrixSetupTupleFilters(VEMB_ADAPTER_NODE* Node, KEL_TUPLE_FILTER_CONFIGURATION* Configuration)
{
    if (Node == nullptr || Configuration == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t count = KelGetFilterCount(handle, KEL_FILTER_KIND_TUPLE);
    uint32_t queues = KelGetRxQueueCount(handle);
    if (queues == 0) {
        queues = 1;
    }
    GEMRIX_TUPLE_HEADER header = GemrixTupleHeader(*Configuration);
    header.Kinds = FilterKinds;
    constexpr uint8_t MaskBySelector[] = {0, 16, 8, 8, 16, 16, 16, 0};
    for (uint32_t i = 0; i < count && Configuration->Filters != nullptr; i++) {
        KEL_TUPLE_FILTER& filter = Configuration->Filters[i];
        auto* entry = reinterpret_cast<uint8_t*>(&filter);
        const uint32_t selector = i % 7 + 1;
        filter.FirstAddress = i + 1;
        filter.SecondAddress = i + 257;
        filter.SecondPort = static_cast<uint16_t>(i + 1);
        const uint8_t protocol = selector == 1   ? 0
                                 : selector == 2 ? 1
                                 : selector == 3 ? 2
                                 : selector == 6 ? 1
                                                 : static_cast<uint8_t>(i % 3);
        entry[EntryProtocol] = protocol;
        entry[EntryMask] = MaskBySelector[selector];
        entry[EntrySelector] = static_cast<uint8_t>(selector);
        // The per-protocol table takes the entry's queue byte before the entry gets its own
        // queue, so with the zeroed entries the caller gives it every value is 0.
        if (selector <= 3) {
            header.ProtocolQueues[protocol] = entry[EntryQueue];
        }
        entry[EntryQueue] = static_cast<uint8_t>(i % queues);
        entry[EntryEnable] = 1;
    }
    header.GeneratedPorts = 1;
    GemrixStoreTupleHeader(header, Configuration);
    return KelSetTupleFilterConfiguration(handle, Configuration, true);
}

KEL_STATUS _VembGemrixTestIovMailbox(VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE*, uint32_t*)
{
    gemra_hw* hw = Hardware(Node);
    if (hw == nullptr) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    KelDebugPrint(MaskProgress, "\n_VembGemrixTestIovMailbox Testing VF Mailbox\n");
    KelDebugPrint(MaskProgress, " Sending message 0xDEADBEEF from PF to VF0\n");
    uint32_t message = MailboxMessage;
    gemra_write_mbx(hw, &message, 1, 0);
    KelDebugPrint(MaskProgress, " Receiving message on VF\n");
    uint32_t received = 0;
    gemra_read_mbx(hw, &received, 1, 0);
    if (received == MailboxMessage) {
        KelDebugPrint(MaskProgress, " Mail sent successfully\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskProgress, " Message was not correct. Received nothing or 0x%08x instead of 0xDEADBEEF\n", received);
    return VEMB_STATUS_PACKET_NOT_RECEIVED;
}

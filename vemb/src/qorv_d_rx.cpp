// Module 5's receive checks and filter tests: the SCTP CRC and IPv4 checksum judgements of
// received frames, the Covlu and tunnel-filter set-ups the generic tests ask for, and the
// port VLAN and wake-up filter tests.
#include <cstring>
#include <memory>

#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_ptype.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MaskTrace = 0x10000;
constexpr uint32_t MaskDiag = 0x100000;
constexpr uint32_t MaskDiagFail = 0x900000;
constexpr uint32_t MaskFilters = 0x18;
constexpr uint32_t MaskCloud = 0x200;

constexpr uint32_t FrameBufferSize = 16384;

// The receive descriptor's second word: done and end of packet, the checksum error bits,
// and the hardware packet type.
constexpr uint64_t RxDescriptorDone = 0x1;
constexpr uint64_t RxEndOfPacket = 0x2;
constexpr uint64_t RxChecksumErrors = 0x1C00000;
constexpr uint32_t RxPacketTypeShift = 30;
// The inner protocols the SCTP check accepts: UDP, TCP, SCTP or time sync.
constexpr uint8_t SctpRecognisedProtocols = 0x0C;
// The offload mode of the transmit CRC offload test.
constexpr uint32_t SctpTransmitCrcTest = 0x200000;
constexpr uint32_t SctpCrcOffset = 42;

constexpr uint32_t CovluPools = 10;
constexpr uint16_t CovluVlan = 1;
constexpr uint16_t CovluAddFlags = 0x0009;
constexpr uint16_t CovluRemoveFlags = 0x01;

constexpr uint32_t CloudFilterSize = 64;
constexpr uint16_t CloudFilterFlags = 0x008A;
constexpr uint16_t CloudFilterQueue = 1;

constexpr uint32_t StageIdle = 0;
constexpr uint32_t StageVlan = 7;
constexpr uint32_t VlanIds = 0x1000;
constexpr uint32_t VlanNegativeEvery = 50;

constexpr uint32_t WakeUpFilterControl = 0xF00FF;
constexpr uint32_t WakeUpMagicMulticastBroadcast = 0x2;

uint64_t DescriptorWord(const uint8_t* Descriptor, uint32_t Word)
{
    uint64_t value = 0;
    std::memcpy(&value, Descriptor + 8 * Word, sizeof(value));
    return value;
}

qorv_module_context* ContextOf(VEMB_ADAPTER_NODE* Node) { return _KelQorvGetContext(Node->AdapterHandle); }

// Frame buffers the tests own for their run.
struct FrameBuffer {
    void operator()(uint8_t* Buffer) const { KEL_FREE(Buffer); }
};
using FramePointer = std::unique_ptr<uint8_t, FrameBuffer>;
FramePointer AllocateFrame() { return FramePointer(static_cast<uint8_t*>(KEL_ALLOCATE(FrameBufferSize))); }

}  // namespace

KEL_STATUS _VembQorvCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t ExpectedCrc,
                                 const uint8_t* Frame, uint32_t Pass)
{
    if (Node == nullptr || Descriptor == nullptr || Frame == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t word = DescriptorWord(Descriptor, 1);
    const uint8_t type = static_cast<uint8_t>(word >> RxPacketTypeShift);
    const bool recognised = (qorv_ptype_table()[type].protocol & SctpRecognisedProtocols) != 0 &&
                            (word & (RxDescriptorDone | RxEndOfPacket)) == (RxDescriptorDone | RxEndOfPacket);
    if (!recognised) {
        KelDebugPrint(MaskDiagFail, "SCTP packet is not recognized.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    const bool errors = (word & RxChecksumErrors) != 0;
    if ((KelGetOffloadMode(Node->AdapterHandle) & SctpTransmitCrcTest) != 0) {
        const uint8_t* at = Frame + SctpCrcOffset;
        const uint32_t checksum = uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
        KelDebugPrint(MaskDiag, "\nPacketChecksum in Rx'd buffer = %08X\n", checksum);
        if (!errors && checksum == ExpectedCrc) {
            KelDebugPrint(MaskDiag, "SCTP Tx CRC offload passed.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MaskDiagFail, "SCTP CRC offload failed.\n");
        KelDebugPrint(MaskDiagFail, "Checksum = %08X.  Expected checksum = %08X.\n", checksum, ExpectedCrc);
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if (Pass == 1) {
        if (errors) {
            KelDebugPrint(MaskDiag, "TestPass1: SCTP CRC error bit set passed.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MaskDiagFail, "TestPass1: SCTP CRC error bit set failed.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    if (!errors) {
        KelDebugPrint(MaskDiag, "TestPass 0: SCTP CRC error bit not set passed.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskDiagFail, "TestPass 0: SCTP CRC error bit not set failed.\n");
    return VEMB_STATUS_PACKET_FAILED_VALIDATION;
}

KEL_STATUS _VembQorvReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t*,
                                              uint8_t* ChecksumGood)
{
    if (Node == nullptr || ChecksumGood == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queue = KelGetCurrentRxQueue(handle);
    FramePointer buffer = AllocateFrame();
    if (buffer == nullptr || _VembPollForRxResources(Node, queue, VEMB_RECEIVE_TIMEOUT) == 0) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    uint8_t descriptor[16] = {};
    uint32_t size = FrameBufferSize;
    uint32_t flags = 0;
    const KEL_STATUS status = KelReceiveDataAndDescriptorOnQueue(handle, queue, buffer.get(), &size, &flags, descriptor);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!_VembIsPacketForThisAdapter(Node, buffer.get(), Parameters, queue)) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    const uint32_t word = static_cast<uint32_t>(DescriptorWord(descriptor, 1));
    if ((word & (RxDescriptorDone | RxEndOfPacket)) == 0) {
        KelDebugPrint(MaskDiagFail, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    *ChecksumGood = (word & RxChecksumErrors) == 0 ? 1 : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvSetupCovluForTest(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                      uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable)
{
    KelDebugPrint(MaskTrace, "Entering: %s\n", "_VembQorvSetupCovluForTest");
    if (Node == nullptr || PoolCount == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    qorv_module_context* context = ContextOf(Node);
    const char* failure = nullptr;
    uint8_t mac[6] = {};
    if (context == nullptr || KelReadAdapterMacAddress(handle, mac) != KEL_SUCCESS) {
        failure = "Unable to get MAC address\n";
    } else if (Enable != 0) {
        *PoolCount = CovluPools;
        if (Pools != nullptr) {
            *Pools = CovluPools;
        }
        if (QueuesPerPool != nullptr) {
            *QueuesPerPool = 1;
        }
        if (Stepping != nullptr) {
            *Stepping = 1;
        }
        qorv_aqc_macvlan_element elements[CovluPools] = {};
        for (uint32_t index = 0; index < CovluPools; index++) {
            KelDeriveMacAddress(mac, index, elements[index].mac_addr);
            elements[index].vlan_tag = CovluVlan;
            elements[index].flags = CovluAddFlags;
            elements[index].queue_number = static_cast<uint16_t>(index);
        }
        if (qorv_aq_add_macvlan(&context->hw, context->module.main_vsi_seid, elements, CovluPools, nullptr) !=
            QORV_STATUS_SUCCESS) {
            failure = "Unable to create MAC/VLAN filters\n";
        } else {
            for (uint32_t queue = 0; queue < CovluPools; queue++) {
                if (KelSetCurrentRxQueue(handle, queue) != KEL_SUCCESS) {
                    failure = "Unable to enable RX queue for Covlu\n";
                    break;
                }
            }
        }
    } else {
        const uint32_t count = *PoolCount;
        std::unique_ptr<qorv_aqc_macvlan_element[]> elements(new qorv_aqc_macvlan_element[count == 0 ? 1 : count]());
        for (uint32_t index = 0; index < count; index++) {
            KelDeriveMacAddress(mac, index, elements[index].mac_addr);
            elements[index].vlan_tag = CovluVlan;
            elements[index].flags = CovluRemoveFlags;
        }
        const qorv_status removed = qorv_aq_remove_macvlan(&context->hw, context->module.main_vsi_seid, elements.get(),
                                                           static_cast<uint16_t>(count), nullptr);
        KelFreeReceiveResources(handle);
        KelSetCurrentTxQueue(handle, 0);
        KelSetCurrentRxQueue(handle, 0);
        if (removed != QORV_STATUS_SUCCESS) {
            failure = "Unable to remove MAC/VLAN filters\n";
        }
    }
    if (failure != nullptr) {
        KelDebugPrint(MaskFilters, "%s", failure);
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    return KEL_SUCCESS;
}

namespace {

// The one tunnel filter of the tests: any outer address to queue 1.
void BuildCloudFilter(uint8_t (&Filter)[CloudFilterSize])
{
    std::memset(Filter, 0, sizeof(Filter));
    std::memset(Filter + 6, 0xFF, 6);
    std::memcpy(Filter + 30, &CloudFilterFlags, sizeof(CloudFilterFlags));
    std::memcpy(Filter + 40, &CloudFilterQueue, sizeof(CloudFilterQueue));
}

constexpr const char* CloudFilterFailed =
    "_VembQorvConfigureFiltersForTunneledPackets: Cloud filter enablement failed\n";

}  // namespace

KEL_STATUS _VembQorvConfigureFiltersForTunneledPackets(VEMB_ADAPTER_NODE* Node, uint32_t, VEMB_TXRX_PARAMETERS*)
{
    qorv_module_context* context = Node != nullptr ? ContextOf(Node) : nullptr;
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint8_t filter[CloudFilterSize];
    BuildCloudFilter(filter);
    if (qorv_aq_add_cloud_filters(&context->hw, context->module.main_vsi_seid, filter, 1, nullptr) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MaskCloud, "%s", CloudFilterFailed);
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvClearFiltersForTunneledPackets(VEMB_ADAPTER_NODE* Node, uint32_t, VEMB_TXRX_PARAMETERS*)
{
    qorv_module_context* context = Node != nullptr ? ContextOf(Node) : nullptr;
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint8_t filter[CloudFilterSize];
    BuildCloudFilter(filter);
    KEL_STATUS status = KEL_SUCCESS;
    if (qorv_aq_remove_cloud_filters(&context->hw, context->module.main_vsi_seid, filter, 1, nullptr) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MaskCloud, "%s", CloudFilterFailed);
        status = VEMB_STATUS_HW_CONFIGURATION;
    }
    // The removal is sent once more whatever became of the first.
    BuildCloudFilter(filter);
    qorv_aq_remove_cloud_filters(&context->hw, context->module.main_vsi_seid, filter, 1, nullptr);
    return status;
}

namespace {

// One pass of the port VLAN test for VLAN id Id: the frame must come back tagged with it,
// and on every 50th id a frame for another port VLAN must not come back.
KEL_STATUS PortVlanPass(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint16_t Id, uint8_t* Transmit,
                        uint8_t* Receive, uint32_t* Stop)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Node->TestState = StageVlan;
    auto* frame = reinterpret_cast<VEMB_FRAME_DESCRIPTION*>(Transmit);
    const uint32_t length = _VembBuildPacket(Node, Parameters, Node->MacAddress, 0, nullptr, frame);
    KEL_STATUS status = _KelQorvSetupVlanFilteringEx(handle, true, true, Id);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskDiagFail, "Error, can't configure VLAN filtering.\n");
        return status;
    }
    auto sendAndReceive = [&]() {
        KEL_STATUS sent = _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(handle), Transmit, length, nullptr);
        if (sent != KEL_SUCCESS) {
            return sent;
        }
        std::memset(Receive, 0, FrameBufferSize);
        uint32_t size = FrameBufferSize;
        uint32_t word = 0;
        return _VembPollForAndReceivePacket(Node, Parameters, KelGetCurrentRxQueue(handle), Receive, &size, Stop,
                                            &word);
    };
    status = sendAndReceive();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskDiagFail, "Error in VLAN Filtering.  Packet not received.\n");
        return status;
    }
    uint8_t header[18];
    std::memcpy(header, Receive, sizeof(header));
    _VembSwapVlanHeader(header);
    uint16_t tag = 0;
    std::memcpy(&tag, header + 14, sizeof(tag));
    if (tag != Id) {
        KelDebugPrint(MaskDiagFail, "Error in VLAN Filtering. VLAN tag is incorrect.\n");
        return VEMB_STATUS_VLAN_VALIDATION_FAILED;
    }
    if (Id % VlanNegativeEvery == 0) {
        if (_KelQorvChangeVlanTag(handle, static_cast<uint16_t>((Id + 1) & (VlanIds - 1))) != KEL_SUCCESS) {
            KelDebugPrint(MaskDiagFail, "Error, can't change VLAN tag for negative test case.\n");
            return VEMB_STATUS_HW_CONFIGURATION;
        }
        if (sendAndReceive() != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskDiagFail, "Error in VLAN Filtering. Received packet that shouldn't be received.\n");
            return VEMB_STATUS_TOO_MANY_RECEIVED;
        }
    }
    status = _KelQorvSetupVlanFilteringEx(handle, false, true, Id);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskDiagFail, "Error, can't release VLAN configuration.\n");
    }
    return status;
}

}  // namespace

KEL_STATUS _VembQorvTestPortVlan(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    KelDebugPrint(MaskTrace, "Entering: %s\n", "_VembQorvTestPortVlan");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Parameters->PacketFormat = 0xFF030001;
    Parameters->VlanStrippingEnabled = 0;
    Parameters->VlanFilteringEnabled = 1;
    Parameters->PacketsToSend = VlanIds;
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    KelSetPromiscuousMode(handle, 0);
    KelSetTxDescriptorType(handle, 0);
    KelSetRxDescriptorType(handle, 0);
    KelDebugPrint(MaskDiag, "Running VLAN test with disabled VIDs\n");
    _KelQorvSetLoopbackMode(handle, VEMB_LOOPBACK_SWITCH);
    _VembPollForValidLinkState(Node, Stop, 0, Parameters->IgnoreLinkStatus);
    KelReadAdapterMacAddress(handle, Node->MacAddress);

    FramePointer transmit = AllocateFrame();
    FramePointer receive = AllocateFrame();
    if (transmit == nullptr || receive == nullptr) {
        Node->TestState = StageIdle;
        return VEMB_STATUS_NO_TRANSMIT_RESOURCE;
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint64_t pass = 1; pass <= Parameters->PacketsToSend; pass++) {
        const uint16_t id = static_cast<uint16_t>(pass & (VlanIds - 1));
        status = PortVlanPass(Node, Parameters, id, transmit.get(), receive.get(), Stop);
        if (status != KEL_SUCCESS) {
            _KelQorvSetupVlanFilteringEx(handle, false, true, id);
            break;
        }
    }
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    _KelQorvSetLoopbackMode(handle, 0);
    // All three modes only where the port started in them (the start sets them with the
    // link-reset flag); elsewhere they would leave unicast promiscuity to the next test.
    KelSetPromiscuousMode(handle, _KelQorvGetStartingPromiscuousMode(handle));
    KelStopAdapter(handle);
    Node->TestState = StageIdle;
    return status;
}

KEL_STATUS _VembQorvTestWakeUpFilters(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop)
{
    KelDebugPrint(MaskDiag, "Running Qorv Wake Up Filters Test\n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // The closing reset uses the caller's settings, or the family's defaults, without loopback.
    KEL_LINK_SETTINGS local{};
    local.Size = sizeof(local);
    if (LinkSettings != nullptr) {
        local = *LinkSettings;
    } else {
        _VembGetDefaultLinkSettings(Node, &local);
        local.LoopbackMode = Node->PreferredLoopbackMode;
    }
    KEL_LINK_SETTINGS* settings = LinkSettings != nullptr ? LinkSettings : &local;
    _VembStartAdapterForTest(Node, Parameters, settings, 1);
    _VembResetLinkForLoopback(Node, settings);

    KEL_STATUS status = KEL_SUCCESS;
    FramePointer transmit = AllocateFrame();
    FramePointer receive = AllocateFrame();
    if (transmit == nullptr || receive == nullptr) {
        status = KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    } else if (!_VembPollForValidLinkState(Node, Stop, 0, Parameters->IgnoreLinkStatus)) {
        status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    uint32_t length = 0;
    if (status == KEL_SUCCESS) {
        KelDelayMilliseconds(400);
        Parameters->PacketFormat = 0xFF37000E;
        _VembClearPacketHeaders(Node);
        for (const uint32_t header : {36u, 31u, 27u, 3u}) {
            _VembAddPacketHeader(Node, header);
        }
        length = _VembBuildPacketFromHeaders(Node, Parameters, nullptr, 0,
                                             reinterpret_cast<VEMB_FRAME_DESCRIPTION*>(transmit.get()));
        status = KelSetWakeUpFilterControl(handle, WakeUpFilterControl);
        if (status == KEL_SUCCESS) {
            status = KelClearWakeUpStatus(handle);
        }
    }
    if (status == KEL_SUCCESS) {
        KelDelayMilliseconds(100);
        status = _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(handle), transmit.get(), length, nullptr);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskDiagFail, "VembTestWakeUpFilters: Error, packet did not transmit.\n");
        }
    }
    if (status == KEL_SUCCESS) {
        uint32_t size = FrameBufferSize;
        uint32_t word = 0;
        status = _VembPollForAndReceivePacket(Node, Parameters, KelGetCurrentRxQueue(handle), receive.get(), &size,
                                              Stop, &word);
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskDiagFail, "VembTestWakeUpFilters: Packet was not received.\n");
        } else if (status == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
            KelDebugPrint(MaskDiagFail, "VembTestWakeUpFilters: Packet validation error.\n");
        } else if (status == KEL_SUCCESS) {
            KelDebugPrint(MaskDiag, "VembTestWakeUpFilters: Test successfully received packet.\n");
        }
    }
    if (status == KEL_SUCCESS) {
        uint32_t wakeUp = 0;
        status = KelGetWakeUpStatus(handle, &wakeUp);
        if (status == KEL_SUCCESS && (wakeUp & WakeUpMagicMulticastBroadcast) != 0) {
            KelDebugPrint(MaskDiag, "VembTestWakeUpFilters: Filter check for MAG / MC / BC passed!\n");
        } else if (status == KEL_SUCCESS) {
            KelDebugPrint(MaskDiagFail, "VembTestWakeUpFilters: Error, filter check fail for MAG / MC / BC.\n");
            status = VEMB_STATUS_WAKE_UP_NOT_DETECTED;
        }
    }
    local.LoopbackMode = 0;
    KelResetLink(handle, &local, nullptr);
    KelStopAdapter(handle);
    return status;
}

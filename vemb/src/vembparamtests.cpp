// The entry points that build their own test parameters: loopback wrappers and their
// preconfigured forms, the offload and filter tests with their variant loops, the BCN
// receive test, the network tests, the speed-code tests, the peer and IOV tests.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtests_i.h"

namespace {

using Functions = VEMB_FAMILY_FUNCTIONS;
using vembtest::CallSlot;
using vembtest::LogEnd;
using vembtest::LogStart;
using vembtest::MaskProgress;
using vembtest::RunSlot;
using vembtest::TestStateGuard;
using vembtest::TestText;

constexpr uint64_t FormatSignature = 0xFF020001;
constexpr uint64_t FormatTso = 0xFF060001;
constexpr uint64_t FormatNetwork = 0xFF010001;
constexpr uint32_t ModeMac = 0;
constexpr uint32_t ModePhy = 1;

// ---- parameter blocks ----

// The preconfigured loopbacks' generic block.
VEMB_TXRX_PARAMETERS GenericLoopbackBlock()
{
    VEMB_TXRX_PARAMETERS block{};
    block.PacketsToSend = 50000;
    block.PacketSize = 1008;
    block.MinRandomPacketSize = 100;
    block.MaxRandomPacketSize = 1024;
    block.HwStatErrorThreshold = 1;
    block.PacketFormat = FormatSignature;
    block.PacketVerifyPercentage = 100;
    block.ClearStatsCounts = 1;
    block.StopOnDescWbError = 1;
    block.ConfirmEveryTransmit = 1;
    block.ContinueOnMissingPacket = 1;
    block.GenerateRandomPacketData = 1;
    block.GenerateRandomPayloadData = 1;
    block.GenerateRandomPacketSize = 1;
    block.StopOnHwStatError = 1;
    block.VerifyReceiveData = 1;
    return block;
}

// The block the offload tests start from.
VEMB_TXRX_PARAMETERS OffloadBlock()
{
    VEMB_TXRX_PARAMETERS block{};
    block.PacketSize = 1008;
    block.PacketVerifyPercentage = 100;
    block.ClearStatsCounts = 1;
    block.ConfirmEveryTransmit = 1;
    block.GenerateRandomPacketData = 1;
    block.GenerateRandomPayloadData = 1;
    block.GenerateRandomPacketSize = 1;
    block.VerifyReceiveData = 1;
    return block;
}

// The TSO and RSC blocks share their flags: frames checked by the hardware, not by bytes.
void SetSegmentationFlags(VEMB_TXRX_PARAMETERS& Block)
{
    Block.HwStatErrorThreshold = 1;
    Block.ClearStatsCounts = 1;
    Block.StopOnDescWbError = 1;
    Block.ConfirmEveryTransmit = 1;
    Block.DontResetAdapter = 1;
    Block.ContinueOnMissingPacket = 1;
    Block.GenerateRandomPacketData = 1;
    Block.GenerateRandomPayloadData = 1;
    Block.StopOnHwStatError = 1;
}

// The family's default link settings in the node's preferred loopback mode.
KEL_LINK_SETTINGS DefaultLoopbackSettings(VEMB_ADAPTER_NODE* Node)
{
    KEL_LINK_SETTINGS settings{};
    _VembGetDefaultLinkSettings(Node, &settings);
    settings.LoopbackMode = Node->PreferredLoopbackMode;
    return settings;
}

// ---- loopback wrappers ----

constexpr TestText LoopbackText{"\nLoopback Test Beginning\n"};
constexpr TestText PhyLoopbackText{"\nPHY Loopback Test Beginning\n", "PHY Loopback Test ending returning %08X - %s\n"};
constexpr TestText PcsLoopbackText{"\nPCS PHY Loopback Test Beginning\n"};
constexpr TestText MacLoopbackText{"\nMAC Loopback Test Beginning\n"};
constexpr TestText SwitchLoopbackText{"\nSwitch Loopback Test Beginning\n"};

// Called with the node's test state set and the statistics cleared when asked.
template <typename Call>
KEL_STATUS RunLoopbackWrapper(const TestText& Text, VEMB_ADAPTER_NODE* Node, uint32_t* Result,
                              const VEMB_TXRX_PARAMETERS& Parameters, Call Slot)
{
    LogStart(Text);
    if (Result == nullptr || Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Result = 0;  // a stop asked before the test does not end it
    if (Parameters.DontResetAdapter == 0) {
        KelResetAdapter(Node->AdapterHandle);
    }
    vembtest::SetTestQueues(Node, Parameters);
    KEL_STATUS status = KEL_SUCCESS;
    {
        const TestStateGuard state(Node);
        if (Parameters.ClearStatsCounts != 0) {
            VembClearStatistics(Node);
        }
        status = Slot();
        if (Parameters.VerifyReceiveData != 0 &&
            Node->TestStatistics.VerificationErrors != 0) {
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    return LogEnd(Text, status);
}

template <auto Slot>
KEL_STATUS RunLoopback(const TestText& Text, VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                       uint16_t PacketLength, const uint8_t* Packet, uint32_t* Result,
                       VEMB_TXRX_PARAMETERS Parameters)
{
    return RunLoopbackWrapper(Text, Node, Result, Parameters, [&] {
        return CallSlot<Slot>(Node, &Parameters, LinkSettings, PacketLength, Packet, Result);
    });
}

// ---- preconfigured loopbacks ----

constexpr TestText PreMacText{"\nPreconfigured MAC Loopback Test Beginning\n"};
constexpr TestText PrePhyText{"\nPreconfigured PHY Loopback Test Beginning\n"};
constexpr TestText PrePcsText{"\nPreconfigured PCS PHY Loopback Test Beginning\n"};
constexpr TestText PreSwitchText{"\nPreconfigured Switch Loopback Test Beginning\n"};
constexpr TestText PreExtendedMacText{"\nPreconfigured Extended MAC Loopback Test Beginning\n"};
constexpr TestText PreExtendedPhyText{"\nPreconfigured Extended PHY Loopback Test Beginning\n"};
constexpr TestText PreTsoText{"\nPreconfigured TSO Test Beginning\n"};

// A stop flag is required, and one already set ends the test before it starts.
bool MayStart(VEMB_ADAPTER_NODE* Node, const uint32_t* Stop)
{
    return Node != nullptr && Stop != nullptr && *Stop != 1;
}

// Slot 46 first; when the family has no preconfigured form, the generic block runs.
template <typename Generic>
KEL_STATUS RunPreconfigured(const TestText& Text, VEMB_ADAPTER_NODE* Node, uint32_t* Stop, uint32_t Kind,
                            const char* GenericMessage, Generic RunGeneric)
{
    LogStart(Text);
    if (!MayStart(Node, Stop)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = CallSlot<&Functions::VembFuncPreconfiguredLoopback>(Node, Kind);
    if (status == KEL_STATUS_NOT_IMPLEMENTED) {
        KelDebugPrint(MaskProgress, "%s", GenericMessage);
        status = RunGeneric(GenericLoopbackBlock());
    }
    return LogEnd(Text, status);
}

// The generic block alone, for the loopbacks without a preconfigured family form.
template <typename Generic>
KEL_STATUS RunGenericOnly(const TestText& Text, VEMB_ADAPTER_NODE* Node, uint32_t* Stop, const char* Message,
                          Generic RunGeneric)
{
    LogStart(Text);
    if (!MayStart(Node, Stop)) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskProgress, "%s", Message);
    return LogEnd(Text, RunGeneric(GenericLoopbackBlock()));
}

KEL_STATUS RunExtended(const TestText& Text, VEMB_ADAPTER_NODE* Node, uint32_t* Stop, uint32_t Kind)
{
    LogStart(Text);
    if (!MayStart(Node, Stop)) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(Text, RunSlot<&Functions::VembFuncPreconfiguredExtendedLoopback>(Node, Kind));
}

bool PrefersPhyLoopback(const VEMB_ADAPTER_NODE* Node)
{
    return Node->PreferredLoopbackMode == 2 || Node->PreferredLoopbackMode == 3;
}

}  // namespace

KEL_STATUS VembTestLoopback(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,
                            const uint8_t* Packet, uint32_t* Result, VEMB_TXRX_PARAMETERS Parameters)
{
    return RunLoopbackWrapper(LoopbackText, Node, Result, Parameters, [&] {
        const uint32_t mode = LinkSettings != nullptr ? LinkSettings->LoopbackMode : Node->PreferredLoopbackMode;
        return CallSlot<&Functions::VembTestLoopback>(Node, &Parameters, LinkSettings, PacketLength, Packet, Result,
                                                      mode);
    });
}

#define VEMB_DEFINE_LOOPBACK_TEST(Name, Text)                                                                   \
    KEL_STATUS Name(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,              \
                    const uint8_t* Packet, uint32_t* Result, VEMB_TXRX_PARAMETERS Parameters)                     \
    {                                                                                                             \
        return RunLoopback<&Functions::Name>(Text, Node, LinkSettings, PacketLength, Packet, Result, Parameters); \
    }
VEMB_DEFINE_LOOPBACK_TEST(VembTestPhyLoopback, PhyLoopbackText)
VEMB_DEFINE_LOOPBACK_TEST(VembTestPcsPhyLoopback, PcsLoopbackText)
VEMB_DEFINE_LOOPBACK_TEST(VembTestMacLoopback, MacLoopbackText)
VEMB_DEFINE_LOOPBACK_TEST(VembTestSwitchLoopback, SwitchLoopbackText)
#undef VEMB_DEFINE_LOOPBACK_TEST

KEL_STATUS VembTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,
                                const uint8_t* Packet, uint32_t* Result, VEMB_TXRX_PARAMETERS Parameters)
{
    static constexpr TestText TcvrText{"\nTCVR Loopback Test Beginning\n",
                                       "\nTCVR Loopback Test Ended with code %08X\n"};
    return RunLoopbackWrapper(TcvrText, Node, Result, Parameters, [&] {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Calling VembFuncTestTcvrLoopback\n");
        return CallSlot<&Functions::VembFuncTestTcvrLoopback>(Node, &Parameters, LinkSettings, PacketLength, Packet,
                                                              Result);
    });
}

KEL_STATUS VembTestPreconfiguredMacLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    return RunPreconfigured(PreMacText, Node, Stop, ModeMac, "Using generic preconfigured MAC loopback\n",
                            [&](const VEMB_TXRX_PARAMETERS& Block) {
                                return VembTestMacLoopback(Node, nullptr, 0, nullptr, Stop, Block);
                            });
}

KEL_STATUS VembTestPreconfiguredPhyLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    return RunPreconfigured(PrePhyText, Node, Stop, ModePhy, "Using generic preconfigured PHY loopback\n",
                            [&](const VEMB_TXRX_PARAMETERS& Block) {
                                // Media other than copper loops back at the transceiver.
                                return KelGetMediaType(Node->AdapterHandle) != 0
                                           ? VembTestTcvrLoopback(Node, nullptr, 0, nullptr, Stop, Block)
                                           : VembTestPhyLoopback(Node, nullptr, 0, nullptr, Stop, Block);
                            });
}

KEL_STATUS VembTestPreconfiguredPcsPhyLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    return RunGenericOnly(PrePcsText, Node, Stop, "Using generic preconfigured PHY PCS loopback\n",
                          [&](const VEMB_TXRX_PARAMETERS& Block) {
                              return VembTestPcsPhyLoopback(Node, nullptr, 0, nullptr, Stop, Block);
                          });
}

KEL_STATUS VembTestPreconfiguredSwitchLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    return RunGenericOnly(PreSwitchText, Node, Stop, "Using generic preconfigured Switch loopback\n",
                          [&](const VEMB_TXRX_PARAMETERS& Block) {
                              return VembTestSwitchLoopback(Node, nullptr, 0, nullptr, Stop, Block);
                          });
}

KEL_STATUS VembTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    if (!MayStart(Node, Stop)) {
        return KEL_INVALID_PARAMETER;
    }
    if (PrefersPhyLoopback(Node)) {
        return VembTestPreconfiguredPhyLoopback(Node, Stop);
    }
    if (Node->PreferredLoopbackMode == VEMB_LOOPBACK_SWITCH) {
        KelDebugPrint(MaskProgress, "And here comes the Switch loopback test...\n");
        return VembTestPreconfiguredSwitchLoopback(Node, Stop);
    }
    return VembIsTestSupported(Node, 5) != 0 ? VembTestPreconfiguredMacLoopback(Node, Stop)
                                             : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS VembTestExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    if (!MayStart(Node, Stop)) {
        return KEL_INVALID_PARAMETER;
    }
    if (PrefersPhyLoopback(Node)) {
        return VembTestPreconfiguredExtendedPhyLoopback(Node, Stop);
    }
    return VembIsTestSupported(Node, 5) != 0 ? VembTestPreconfiguredExtendedMacLoopback(Node, Stop)
                                             : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS VembTestPreconfiguredExtendedMacLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    return RunExtended(PreExtendedMacText, Node, Stop, ModeMac);
}

KEL_STATUS VembTestPreconfiguredExtendedPhyLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    return RunExtended(PreExtendedPhyText, Node, Stop, ModePhy);
}

KEL_STATUS VembTestPreconfiguredTso(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    constexpr uint32_t TsoOffload = 0x2000;
    LogStart(PreTsoText);
    if (!MayStart(Node, Stop)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelResetAdapter(handle);
    const uint32_t savedOffloads = KelGetOffloadMode(handle);
    KelSetOffloadMode(handle, TsoOffload);
    const uint32_t savedDescriptor = KelGetTxDescriptorType(handle);
    KelSetTxDescriptorType(handle, 1);

    VEMB_TXRX_PARAMETERS block{};
    block.PacketsToSend = 50000;
    block.PacketSize = 1008;
    block.MinRandomPacketSize = 64;
    block.MaxRandomPacketSize = vembtest::MaxPacketSize(Node);
    block.EnableOffloads = TsoOffload;
    block.PacketFormat = FormatTso;
    SetSegmentationFlags(block);
    block.GenerateRandomPacketSize = 1;
    block.VerifyReceiveData = 1;
    const KEL_STATUS status = VembTestLoopback(Node, nullptr, 0, nullptr, Stop, block);

    KelSetOffloadMode(handle, savedOffloads);
    KelSetTxDescriptorType(handle, savedDescriptor);
    return LogEnd(PreTsoText, status);
}

// ---- offload tests ----

namespace {

constexpr uint32_t UseMaxPacketSize = 0xFFFFFFFF;
constexpr uint32_t CapabilityCtsL2 = 1u << 28;
constexpr uint32_t CapabilityCtsL3 = 1u << 29;
constexpr uint32_t CapabilitySia = 1u << 30;

enum OffloadExtra : uint32_t {
    ExtraNone = 0,
    ExtraStopOnErrors = 1u << 0,      // error threshold 1, stop on descriptor and statistics errors
    ExtraBroadcast = 1u << 1,         // accepts broadcast frames
    ExtraKeepOffloadMode = 1u << 2,   // the offload mode is put back afterwards
    ExtraDefaultLoopback = 1u << 3,   // without settings, the defaults in the preferred loopback
};

// One offload test's block and capability; Max is a size or the adapter's maximum less
// MaxBelow.
struct OffloadTest {
    TestText Text;
    VEMB_PARAMETER_TEST Functions::*Slot;
    uint32_t Capability;
    uint32_t AlternativeCapability;
    uint32_t Min;
    uint32_t Max;
    uint32_t MaxBelow;
    uint64_t PacketsToSend;
    uint64_t PacketFormat;
    uint32_t EnableOffloads;
    uint32_t Extra;
};

constexpr OffloadTest Vlan{{"\nVLAN Test Beginning\n"}, &Functions::VembTestVlan, 0, 0, 64, UseMaxPacketSize, 4, 0,
                           0xFF020001, 0, ExtraStopOnErrors};
constexpr OffloadTest PortVlan{{"\nPort VLAN Test Beginning\n"}, &Functions::VembTestPortVlan, 0, 0, 64,
                               UseMaxPacketSize, 4, 0, 0xFF020001, 0, ExtraStopOnErrors};
constexpr OffloadTest Covlu{{"\nCovlu Suuport in HW Test Beginning\n"}, &Functions::VembTestCovluSupport, 0, 0, 64,
                            4096, 0, 0, 0xFF190001, 0, ExtraNone};
constexpr OffloadTest Dce{{"\nDCE Arbiters Test Beginning\n"}, &Functions::VembTestDceArbiters, 0, 0, 64, 4096, 0, 0,
                          0xFF030001, 0, ExtraNone};
constexpr OffloadTest RxQueues{{"\nMultiple RX Queues Test Beginning\n"}, &Functions::VembTestMultipleRxQueues, 0, 0,
                               64, 4096, 0, 0, 0xFF030001, 0, ExtraNone};
constexpr OffloadTest Nfs{{"\nNFS Packet Inertification Test Beginning\n"}, &Functions::VembTestNfsPackets, 0, 0, 512,
                          4096, 0, 0, 0, 0, ExtraNone};
constexpr OffloadTest MacSec{{"\nMAC SEC Offload Test Beginning\n"}, &Functions::VembTestMacSecOffload, 0x4000, 0, 64,
                             1842, 0, 0, 0xFF060001, 0, ExtraNone};
constexpr OffloadTest IpSec{{"\nIP SEC Offload Test Beginning\n"}, &Functions::VembTestIpSecOffload, 0x8000, 0, 91,
                            1842, 0, 0, 0, 0, ExtraNone};
constexpr OffloadTest IpSecTso{{"\nIP SEC TSO Offload Test Beginning\n"}, &Functions::VembTestIpSecTsoOffload, 0xA000,
                               0, 91, 1842, 0, 0, 0, 0, ExtraNone};
constexpr OffloadTest TimeSync{{"\nTime Sync Offload Test Beginning\n"}, &Functions::VembTestTimeSyncOffload,
                               0x10000, 0, 64, 1400, 0, 0, 0, 0x10000, ExtraNone};
constexpr OffloadTest BcnTx{{"\nBCN TX Test Beginning\n"}, &Functions::VembTestBcnTx, 0x80000, 0, 64, 1842, 0, 0, 0,
                            0x80000, ExtraNone};
constexpr OffloadTest Fcoe{{"\nFCOE TX RX Features Test Beginning\n"}, &Functions::VembTestFcoeTxRxFeatures, 0x800000,
                           0, 64, 1008, 0, 0, 0, 0x800000, ExtraBroadcast};
constexpr OffloadTest Tuple{{"\nTuple Offload Test Beginning\n"}, &Functions::VembTestTupleOffload, 0x4000000, 0x40000,
                            74, UseMaxPacketSize, 0, 0, 0, 0x4000000, ExtraDefaultLoopback};
constexpr OffloadTest Corvanta{{"\nCorvanta Offload Test Beginning\n"}, &Functions::VembTestCorvantaOffload,
                               0x2000000, 0, 74, UseMaxPacketSize, 0, 0, 0, 0x2000000, ExtraBroadcast};
constexpr OffloadTest NvgreFiltering{{"\nNVGRE Filtering Test Beginning\n"}, &Functions::VembTestNvgreFiltering, 0, 0,
                                     74, UseMaxPacketSize, 0, 0, 0, 0, ExtraBroadcast};
constexpr OffloadTest VxlanFiltering{{"\nVXLAN Filtering Test Beginning\n"}, &Functions::VembTestVxlanFiltering, 0, 0,
                                     74, UseMaxPacketSize, 0, 0, 0, 0, ExtraBroadcast};
constexpr OffloadTest NvgreOffload{{"\nNVGRE Offload Test Beginning\n"}, &Functions::VembTestNvgreOffload, 0, 0, 64,
                                   UseMaxPacketSize, 0, 15000, 0, 0, ExtraKeepOffloadMode};
constexpr OffloadTest VxlanOffload{{"\nVXLAN Offload Test Beginning\n"}, &Functions::VembTestVxlanOffload, 0, 0, 64,
                                   UseMaxPacketSize, 0, 15000, 0, 0, ExtraKeepOffloadMode};

// The start message and the checks before an offload test: a status when they end it.
std::optional<KEL_STATUS> Refused(const TestText& Text, VEMB_ADAPTER_NODE* Node, uint32_t Capability,
                                  uint32_t Alternative = 0)
{
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool capable = Capability == 0 || KelIsOffloadCapabilitySupported(Node->AdapterHandle, Capability) ||
                         (Alternative != 0 && KelIsOffloadCapabilitySupported(Node->AdapterHandle, Alternative));
    if (!capable) {
        return LogEnd(Text, VEMB_STATUS_NOT_SUPPORTED);
    }
    return std::nullopt;
}

VEMB_TXRX_PARAMETERS OffloadBlockOf(VEMB_ADAPTER_NODE* Node, const OffloadTest& Test)
{
    VEMB_TXRX_PARAMETERS block = OffloadBlock();
    block.MinRandomPacketSize = Test.Min;
    block.MaxRandomPacketSize = Test.Max == UseMaxPacketSize ? vembtest::MaxPacketSize(Node) - Test.MaxBelow : Test.Max;
    block.PacketsToSend = Test.PacketsToSend;
    block.PacketFormat = Test.PacketFormat;
    block.EnableOffloads = static_cast<int32_t>(Test.EnableOffloads);
    if ((Test.Extra & ExtraStopOnErrors) != 0) {
        block.HwStatErrorThreshold = 1;
        block.StopOnDescWbError = 1;
        block.ContinueOnMissingPacket = 1;
        block.StopOnHwStatError = 1;
    }
    if ((Test.Extra & ExtraBroadcast) != 0) {
        block.AcceptBroadcastPackets = 1;
    }
    return block;
}

// The slot with the block; the settings of the preferred loopback stand in for none when asked.
KEL_STATUS RunOffloadSlot(VEMB_ADAPTER_NODE* Node, VEMB_PARAMETER_TEST Functions::*Slot,
                          VEMB_TXRX_PARAMETERS Block, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result,
                          bool DefaultLoopback)
{
    KEL_LINK_SETTINGS defaults{};
    if (LinkSettings == nullptr && DefaultLoopback) {
        defaults = DefaultLoopbackSettings(Node);
        LinkSettings = &defaults;
    }
    const TestStateGuard state(Node);
    const auto slot = Node->FamilyFunctions.*Slot;
    return slot != nullptr ? slot(Node, &Block, LinkSettings, Result) : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS RunOffloadTest(const OffloadTest& Test, VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                          uint32_t* Result)
{
    if (const auto refused = Refused(Test.Text, Node, Test.Capability, Test.AlternativeCapability)) {
        return *refused;
    }
    const uint32_t savedOffloads = KelGetOffloadMode(Node->AdapterHandle);
    const KEL_STATUS status = RunOffloadSlot(Node, Test.Slot, OffloadBlockOf(Node, Test), LinkSettings, Result,
                                             (Test.Extra & ExtraDefaultLoopback) != 0);
    if ((Test.Extra & ExtraKeepOffloadMode) != 0) {
        KelSetOffloadMode(Node->AdapterHandle, savedOffloads);
    }
    return LogEnd(Test.Text, status);
}

// One variant of a variant loop: its offload bits, its format (0: the block's) and its message.
struct Variant {
    uint32_t Offloads;
    uint64_t Format;
    const char* Message;  // null: nothing is logged
};

// The slot once per variant; the first failure or an empty slot ends the loop.
KEL_STATUS RunVariants(VEMB_ADAPTER_NODE* Node, VEMB_PARAMETER_TEST Functions::*Slot, VEMB_TXRX_PARAMETERS Block,
                       const Variant* Variants, size_t Count, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (size_t index = 0; index < Count && status == KEL_SUCCESS; index++) {
        const Variant& variant = Variants[index];
        if (variant.Message != nullptr) {
            KelDebugPrint(MaskProgress, "%s", variant.Message);
        }
        Block.EnableOffloads = static_cast<int32_t>(variant.Offloads);
        if (variant.Format != 0) {
            Block.PacketFormat = variant.Format;
        }
        status = RunOffloadSlot(Node, Slot, Block, LinkSettings, Result, false);
    }
    return status;
}

bool HasAllCapabilities(VEMB_ADAPTER_NODE* Node, uint32_t Bits)
{
    return (KelGetOffloadCapabilities(Node->AdapterHandle) & Bits) == Bits;
}

constexpr Variant TxChecksumVariants[] = {
    {1, 0, "Testing IPV4/TCP/UDP TX checksum offload.....\n"},
    {0x10000000, 0, "Testing CTSL2 IPV4/TCP/UDP TX checksum offload.....\n"},
    {0x20000000, 0, "Testing CTSL3 IPV4/TCP/UDP TX checksum offload.....\n"},
    {0x40000000, 0, "Testing SIA IPV4/TCP/UDP TX checksum offload.....\n"},
};
constexpr Variant RxChecksumVariants[] = {
    {16, 0xFF1F0001, "Testing IPV4 RX checksum offload.....\n"},
    {0x10000000, 0xFF2D0001, "Testing CTSL2 IPV4 RX checksum offload.....\n"},
    {0x20000000, 0xFF2E0001, "Testing CTSL3 IPV4 RX checksum offload.....\n"},
    {0x40000000, 0xFF2F0001, "Testing SIA IPV4 RX checksum offload.....\n"},
};
constexpr Variant SctpTxVariants[] = {
    {0x200000, 0, "Testing SCTP IPV4 Tx checksum offload.....\n"},
    {0x10200000, 0, "Testing CTSL2 SCTP IPV4 Tx checksum offload.....\n"},
    {0x40200000, 0, nullptr},
};
constexpr Variant SctpRxVariants[] = {
    {0x400000, 0, "Testing SCTP IPV4 RX checksum offload.....\n"},
    {0x10400000, 0, "Testing CTSL2 SCTP IPV4 RX checksum offload.....\n"},
    {0x40400000, 0, "Testing SIA SCTP IPV4 RX checksum offload.....\n"},
};

// The checksum tests: four variants of 3500 frames on adapters with all three tag
// offloads, else one of 15000.
KEL_STATUS RunChecksumTest(const TestText& Text, VEMB_PARAMETER_TEST Functions::*Slot, const Variant* Variants,
                           bool KeepOffloadMode, VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                           uint32_t* Result)
{
    if (const auto refused = Refused(Text, Node, 0)) {
        return *refused;
    }
    const bool allTags = HasAllCapabilities(Node, CapabilityCtsL2 | CapabilityCtsL3 | CapabilitySia);
    VEMB_TXRX_PARAMETERS block = OffloadBlock();
    block.PacketsToSend = allTags ? 3500 : 15000;
    block.MinRandomPacketSize = 64;
    block.MaxRandomPacketSize = vembtest::MaxPacketSize(Node) - 8;
    const uint32_t savedOffloads = KelGetOffloadMode(Node->AdapterHandle);
    const KEL_STATUS status = RunVariants(Node, Slot, block, Variants, allTags ? 4 : 1, LinkSettings, Result);
    if (KeepOffloadMode) {
        KelSetOffloadMode(Node->AdapterHandle, savedOffloads);
    }
    return LogEnd(Text, status);
}

// The SCTP CRC tests: three variants on adapters with the layer-2 and SIA tags.
KEL_STATUS RunSctpTest(const TestText& Text, VEMB_PARAMETER_TEST Functions::*Slot, uint32_t Capability,
                       const Variant* Variants, VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                       uint32_t* Result)
{
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Result == nullptr || !KelIsOffloadCapabilitySupported(Node->AdapterHandle, Capability)) {
        return LogEnd(Text, KEL_STATUS_NOT_IMPLEMENTED);
    }
    VEMB_TXRX_PARAMETERS block = OffloadBlock();
    block.MinRandomPacketSize = 64;
    block.MaxRandomPacketSize = 1008;
    block.AcceptBroadcastPackets = 1;
    const size_t count = HasAllCapabilities(Node, CapabilityCtsL2 | CapabilitySia) ? 3 : 1;
    return LogEnd(Text, RunVariants(Node, Slot, block, Variants, count, LinkSettings, Result));
}

}  // namespace

#define VEMB_DEFINE_OFFLOAD_TEST(Name, Test)                                                   \
    KEL_STATUS Name(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result) \
    {                                                                                           \
        return RunOffloadTest(Test, Node, LinkSettings, Result);                                \
    }
VEMB_DEFINE_OFFLOAD_TEST(VembTestVlan, Vlan)
VEMB_DEFINE_OFFLOAD_TEST(VembTestPortVlan, PortVlan)
VEMB_DEFINE_OFFLOAD_TEST(VembTestCovluSupport, Covlu)
VEMB_DEFINE_OFFLOAD_TEST(VembTestDceArbiters, Dce)
VEMB_DEFINE_OFFLOAD_TEST(VembTestMultipleRxQueues, RxQueues)
VEMB_DEFINE_OFFLOAD_TEST(VembTestNfsPackets, Nfs)
VEMB_DEFINE_OFFLOAD_TEST(VembTestMacSecOffload, MacSec)
VEMB_DEFINE_OFFLOAD_TEST(VembTestIpSecOffload, IpSec)
VEMB_DEFINE_OFFLOAD_TEST(VembTestIpSecTsoOffload, IpSecTso)
VEMB_DEFINE_OFFLOAD_TEST(VembTestTimeSyncOffload, TimeSync)
VEMB_DEFINE_OFFLOAD_TEST(VembTestBcnTx, BcnTx)
VEMB_DEFINE_OFFLOAD_TEST(VembTestFcoeTxRxFeatures, Fcoe)
VEMB_DEFINE_OFFLOAD_TEST(VembTestTupleOffload, Tuple)
VEMB_DEFINE_OFFLOAD_TEST(VembTestFiveTupleOffload, Tuple)
VEMB_DEFINE_OFFLOAD_TEST(VembTestCorvantaOffload, Corvanta)
VEMB_DEFINE_OFFLOAD_TEST(VembTestNvgreFiltering, NvgreFiltering)
VEMB_DEFINE_OFFLOAD_TEST(VembTestVxlanFiltering, VxlanFiltering)
VEMB_DEFINE_OFFLOAD_TEST(VembTestNvgreOffload, NvgreOffload)
VEMB_DEFINE_OFFLOAD_TEST(VembTestVxlanOffload, VxlanOffload)
#undef VEMB_DEFINE_OFFLOAD_TEST

KEL_STATUS VembTestRscOffload(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    constexpr uint32_t RscOffload = 0x20000;
    static constexpr TestText Text{"\nRSC Offload Test Beginning\n"};
    if (const auto refused = Refused(Text, Node, RscOffload)) {
        return *refused;
    }
    KelResetAdapter(Node->AdapterHandle);
    VEMB_TXRX_PARAMETERS block{};
    block.PacketSize = 1800;
    block.EnableOffloads = RscOffload;
    block.PacketFormat = FormatTso;
    SetSegmentationFlags(block);
    return LogEnd(Text, RunOffloadSlot(Node, &Functions::VembTestRscOffload, block, LinkSettings, Result, true));
}

KEL_STATUS VembTestWakeUpFilterSupport(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    static constexpr TestText Text{"\nWake Up Filters Test Beginning\n"};
    LogStart(Text);
    if (Node == nullptr || !vembtest::TakeResult(Result)) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS block{};
    block.PacketSize = 1008;
    block.ClearStatsCounts = 1;
    block.AcceptBroadcastPackets = 1;
    return LogEnd(Text,
                  RunOffloadSlot(Node, &Functions::VembTestWakeUpFilterSupport, block, LinkSettings, Result, false));
}

KEL_STATUS VembTestTxChecksumOffload(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    static constexpr TestText Text{"\nTX Checksum Offload Test Beginning\n"};
    return RunChecksumTest(Text, &Functions::VembTestTxChecksumOffload, TxChecksumVariants, true, Node, LinkSettings,
                           Result);
}

KEL_STATUS VembTestRxChecksumOffload(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    static constexpr TestText Text{"\nRX Checksum Offload Test Beginning\n"};
    return RunChecksumTest(Text, &Functions::VembTestRxChecksumOffload, RxChecksumVariants, false, Node,
                           LinkSettings, Result);
}

KEL_STATUS VembTestSctpTxCrcOffload(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    static constexpr TestText Text{"\nSCTP TX CRC Offload Test Beginning\n",
                                   "SCTP TX CRC Offload ending returning %08x - %s\n"};
    return RunSctpTest(Text, &Functions::VembTestSctpTxCrcOffload, 0x200000, SctpTxVariants, Node, LinkSettings,
                       Result);
}

KEL_STATUS VembTestSctpRxCrcOffload(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    static constexpr TestText Text{"\nSCTP RX CRC Offload Test Beginning\n"};
    return RunSctpTest(Text, &Functions::VembTestSctpRxCrcOffload, 0x400000, SctpRxVariants, Node, LinkSettings,
                       Result);
}

KEL_STATUS VembTestRss(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    constexpr uint32_t RssOffload = 0x1000000;
    static constexpr TestText Text{"\nRSS Test Beginning\n"};
    if (const auto refused = Refused(Text, Node, RssOffload)) {
        return *refused;
    }
    VEMB_TXRX_PARAMETERS block = OffloadBlock();
    block.MinRandomPacketSize = 74;
    block.MaxRandomPacketSize = vembtest::MaxPacketSize(Node);
    // The plain variant, then one per tag offload the adapter has.
    const uint32_t capabilities = KelGetOffloadCapabilities(Node->AdapterHandle);
    std::array<Variant, 4> variants{};
    size_t count = 0;
    variants[count++] = {RssOffload, 0, "Testing RSS offload.....\n"};
    const Variant tagged[] = {{0x11000000, 0, "Testing CTSL2 RSS offload.....\n"},
                              {0x21000000, 0, "Testing CTSL3 RSS offload.....\n"},
                              {0x41000000, 0, "Testing SIA RSS offload.....\n"}};
    const uint32_t tags[] = {CapabilityCtsL2, CapabilityCtsL3, CapabilitySia};
    for (size_t index = 0; index < std::size(tags); index++) {
        if ((capabilities & tags[index]) != 0) {
            variants[count++] = tagged[index];
        }
    }
    return LogEnd(Text, RunVariants(Node, &Functions::VembTestRss, block, variants.data(), count, LinkSettings,
                                    Result));
}

// ---- BCN receive filters ----

KEL_STATUS VembTestBcnRx(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Variant, uint32_t* Result)
{
    constexpr uint32_t SingleFilter = 4;
    constexpr uint32_t FilterCount = 8;
    constexpr uint32_t LinkResetWait = 100;  // milliseconds
    static constexpr TestText Text{"\nBCN RX Test Beginning\n"};
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const KEL_STATUS probe = KelSetupBcnFilter(handle, 0, 0, 0, 0);
    if (probe == KEL_STATUS_NOT_IMPLEMENTED) {
        return LogEnd(Text, probe);
    }
    VEMB_TXRX_PARAMETERS block{};
    block.PacketCountLimit = 100;
    block.PacketsToSend = 1;
    block.PacketsToReceive = 1;
    block.PacketSize = 60;
    block.PacketFormat = VEMB_FORMAT_SIGNATURE;
    block.ClearStatsCounts = 1;
    block.ConfirmEveryTransmit = 1;
    KelResetAdapter(handle);

    const uint32_t first = Variant < 2 ? SingleFilter : 0;
    const uint32_t last = Variant < 2 ? SingleFilter + 1 : FilterCount;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t filter = first; filter < last && status == KEL_SUCCESS; filter++) {
        const TestStateGuard state(Node);
        VembClearStatistics(Node);
        // The slot sends and receives without switching the units on itself.
        _VembStartAdapterForTest(Node, &block, LinkSettings, 1);
        KEL_LINK_SETTINGS saved{};
        if (LinkSettings == nullptr) {
            KelGetLinkSettings(handle, &saved);
            KEL_LINK_SETTINGS loopback = saved;
            loopback.LoopbackMode = Node->PreferredLoopbackMode;
            KelResetLink(handle, &loopback, nullptr);
            KelDelayMilliseconds(LinkResetWait);
        }
        status = CallSlot<&Functions::VembTestBcnRx>(Node, &block, LinkSettings, filter, Result);
        if (LinkSettings == nullptr) {
            KelResetLink(handle, &saved, nullptr);
        }
    }
    KelStopAdapter(handle);
    return LogEnd(Text, status);
}

// ---- network tests ----

namespace {

constexpr uint32_t DefaultNetworkCount = 20000;
constexpr uint32_t NetworkRetries = 6;
constexpr uint32_t RetryWait = 3000;  // milliseconds, before the last try

struct NetworkSpeed {
    uint32_t Bit;
    const char* Message;
    uint32_t DefaultCount;
};
constexpr NetworkSpeed NetworkSpeeds[] = {
    {0x1, "Network test linking at 10 mbit half sending %d packets\n", 2000},
    {0x2, "Network test linking at 10 mbit full sending %d packets\n", 2000},
    {0x4, "Network test linking at 100 mbit half sending %d packets\n", 5000},
    {0x8, "Network test linking at 100 mbit full sending %d packets\n", 5000},
    {0x20, "Network test linking at 1gb full sending %d packets\n", 15000},
    {0x400, "Network test linking at 2.5 gb full sending %d packets\n", 15000},
    {0x800, "Network test linking at 2.5 gb full sending %d packets\n", 15000},
    {0x80, "Network test linking at 10 gb full sending %d packets\n", 15000},
    {0x100, "Network test linking at 20 gb full sending %d packets\n", 30000},
    {0x200, "Network test linking at 40 gb full sending %d packets\n", 60000},
    {0x1000, "Network test linking at 25 gb full sending %d packets\n", 30000},
    {0x2000, "Network test linking at 50 gb full sending %d packets\n", 60000},
    {0x4000, "Network test linking at 100 gb full sending %d packets\n", 120000},
    {0x8000, "Network test linking at 200 gb full sending %d packets\n", 120000},
};
constexpr uint32_t IgnoredSpeedBits = (1u << 4) | (1u << 6) | (1u << 31);
constexpr uint32_t Speed10G = 1u << 7;
constexpr uint8_t DongleWithout10G = 17;

// The speeds to test; a failed module-7 query is logged and ends the test.
KEL_STATUS SpeedsToTest(VEMB_ADAPTER_NODE* Node, uint32_t* Speeds)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t capabilities = 0;
    if (KelGetLinkCapabilities(handle, &capabilities) != KEL_SUCCESS || capabilities == 0xFFFFFFFF) {
        capabilities = 0;
    }
    capabilities &= ~IgnoredSpeedBits;
    if ((KelGetMacType(handle) >> 16) == 7) {
        bool backplane = false;
        KEL_STATUS status = KelIsBackplaneDevice(handle, &backplane);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Could not determine if the device is of backplane type.\n");
            return status;
        }
        uint8_t dongle = 0;
        status = KelReadI2CEeprom8(handle, 0, &dongle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Could not get dongle type.\n");
            return status;
        }
        if ((backplane || dongle == DongleWithout10G) && (capabilities & Speed10G) != 0) {
            KelDebugPrint(MaskProgress, "Disabling 10G speed\n");
            capabilities &= ~Speed10G;
        }
    }
    *Speeds = capabilities;
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembRunNetworkTest(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t PacketCount,
                               uint8_t Retry, uint32_t* Result)
{
    if (Node == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Both units on, as the sender's search has them: the search transmits at once, and a
    // module that starts with its transmitter off would refuse every probe.
    _VembStartAdapterForTest(Node, nullptr, LinkSettings, 1);
    uint8_t responder[6] = {};
    KEL_STATUS status = KEL_SUCCESS;
    {
        const TestStateGuard searching(Node, 3);
        status = VembEngineRoutines._VembFindResponder(Node, responder, LinkSettings, Result);
    }
    if (status == KEL_SUCCESS) {
        const TestStateGuard running(Node, 4);
        const uint64_t count = PacketCount != 0 ? PacketCount : DefaultNetworkCount;
        for (uint32_t attempt = 1; attempt <= NetworkRetries; attempt++) {
            if (attempt == NetworkRetries) {
                KelDelayMilliseconds(RetryWait);
            }
            status = VembEngineRoutines._VembRunDefaultLockStepTest(Node, count, 0, nullptr, FormatSignature, responder, Result);
            if (status != VEMB_STATUS_PACKET_NOT_RECEIVED || Retry == 0) {
                break;
            }
            if (attempt < NetworkRetries) {
                _VembStartAdapterForTest(Node, nullptr, LinkSettings, 1);
            }
        }
    }
    KelStopAdapter(Node->AdapterHandle);
    return status;
}

KEL_STATUS VembTestPreconfiguredNetwork(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    constexpr uint32_t Passes = 3;
    constexpr uint32_t PassCount = 5000;
    static constexpr TestText Text{"\nPreconfigured Network Test Beginning\n"};
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* result = Result != nullptr ? Result : &local;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t pass = 1; pass <= Passes; pass++) {
        status = _VembRunNetworkTest(Node, LinkSettings, PassCount, 1, result);
        if (status != VEMB_STATUS_RESPONDER_NOT_FOUND) {
            break;
        }
        KelDebugPrint(MaskProgress, "Iteration %d result = %x\n", pass, status);
        KelResetAdapter(Node->AdapterHandle);
    }
    return LogEnd(Text, status);
}

KEL_STATUS VembTestNetworkMultispeed(VEMB_ADAPTER_NODE* Node, uint32_t PacketCount, uint8_t Retry, uint32_t* Result)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* result = Result != nullptr ? Result : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t speeds = 0;
    KEL_STATUS status = SpeedsToTest(Node, &speeds);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_LINK_SETTINGS saved{};
    KelGetLinkSettings(handle, &saved);
    for (const NetworkSpeed& speed : NetworkSpeeds) {
        if ((speeds & speed.Bit) == 0) {
            continue;
        }
        const uint32_t count = PacketCount != 0 ? PacketCount : speed.DefaultCount;
        KelDebugPrint(MaskProgress, speed.Message, static_cast<int>(count));
        KEL_LINK_SETTINGS settings = saved;
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = speed.Bit;
        status = _VembRunNetworkTest(Node, &settings, count, Retry, result);
        KelDebugPrint(MaskProgress, "Network test result 0x%x (%s), checking link speed\n", status,
                      vembtest::StatusText(status));
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        KelGetLinkState(handle, &state);
        if (state.LinkSpeedDuplex != speed.Bit) {
            KelDebugPrint(MaskProgress, "Adapter linked at 0x%x but expected 0x%x\n", state.LinkSpeedDuplex,
                          speed.Bit);
            status = VEMB_STATUS_LINK_TEST_FAILED;
        }
        if (status != KEL_SUCCESS) {
            break;
        }
    }
    KelResetLink(handle, &saved, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Multispeed Test failed 0x%x (%s)\n", status,
                      vembtest::StatusText(status));
    }
    return status;
}

namespace {

VEMB_TXRX_PARAMETERS NetworkBlock()
{
    VEMB_TXRX_PARAMETERS block{};
    block.PacketFormat = FormatNetwork;
    block.PacketSize = 1024;
    block.GenerateRandomPacketData = 1;
    block.AcceptBroadcastPackets = 1;
    block.DisableK1 = 1;
    return block;
}

KEL_LINK_SETTINGS AutoNegotiating(uint32_t Speeds)
{
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedSpeedDuplex = Speeds;
    return settings;
}

// The advertised speed and the frame pacing of a speed code on the transmitting side.
void TransmitSpeed(uint32_t SpeedCode, uint32_t* Speed, uint32_t* Pacing)
{
    if (SpeedCode == 1 || SpeedCode == 2) {
        *Speed = 2;
        *Pacing = 500;
    } else if (SpeedCode == 4 || SpeedCode == 8) {
        *Speed = 8;
        *Pacing = 300;
    } else {
        *Speed = SpeedCode;
        *Pacing = 2;
    }
}

}  // namespace

KEL_STATUS VembTestNetworkReceive(VEMB_ADAPTER_NODE* Node, uint32_t AdvertisedSpeeds, uint32_t Count,
                                  uint32_t* Result, void* Statistics)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS block = NetworkBlock();
    block.PacketsToSend = Count;
    block.PacketsToReceive = Count;
    KEL_LINK_SETTINGS settings = AutoNegotiating(AdvertisedSpeeds);
    KelResetAdapter(Node->AdapterHandle);
    const TestStateGuard state(Node);
    return VembEngineRoutines._VembNetworkTestReceive(Node, &settings, &block, Result, Statistics);
}

KEL_STATUS VembTestNetworkTransmit(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, uint32_t* Result)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS block = NetworkBlock();
    block.ConfirmEveryTransmit = 1;
    uint32_t speed = 0;
    TransmitSpeed(SpeedCode, &speed, &block.PacketPacingMicrosecondValue);
    KEL_LINK_SETTINGS settings = AutoNegotiating(speed);
    KelResetAdapter(Node->AdapterHandle);
    const TestStateGuard state(Node);
    return VembEngineRoutines._VembNetworkTestTransmit(Node, &settings, &block, Result);
}

// ---- speed codes ----

namespace {

// The adapter's link settings as a speed code changes them.
KEL_LINK_SETTINGS SpeedCodeSettings(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, bool Receive, uint32_t* Pacing)
{
    KEL_LINK_SETTINGS settings{};
    KelGetLinkSettings(Node->AdapterHandle, &settings);
    settings.AutoNegEnabled = 1;
    uint32_t advertised = 0;
    *Pacing = 0;
    switch (SpeedCode) {
    case 1:
    case 2:
        settings.AutoNegEnabled = 0;
        settings.ForcedSpeedDuplex = SpeedCode;
        *Pacing = 500;
        return settings;
    case 4:
    case 8:
        advertised = Receive ? 4 : SpeedCode;
        *Pacing = 300;
        break;
    case 16:
        advertised = Receive ? 32 : 0;
        break;
    case 32:
        advertised = 32;
        *Pacing = 2;
        break;
    case 1024:
        advertised = 1024;
        *Pacing = 2;
        break;
    default:
        break;
    }
    if (advertised != 0) {
        settings.AutoNegAdvertisedSpeedDuplex = advertised;
    }
    // The receiving side also forces what it advertises (0 for a code of its own).
    if (Receive) {
        settings.ForcedSpeedDuplex = advertised;
    }
    return settings;
}

}  // namespace

KEL_STATUS VembTestTransmitAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, uint32_t Count, uint32_t Extra)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS block{};
    block.PacketsToSend = Count;
    block.PacketFormat = FormatNetwork;
    block.PacketSize = 1024;
    block.GenerateRandomPacketData = 1;
    KEL_LINK_SETTINGS settings = SpeedCodeSettings(Node, SpeedCode, false, &block.PacketPacingMicrosecondValue);
    return RunSlot<&Functions::VembTestTransmitAtSpeed>(Node, &settings, &block, Extra);
}

KEL_STATUS VembTestReceiveAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, uint32_t Count, uint32_t Extra)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS block{};
    block.PacketsToReceive = Count;
    uint32_t pacing = 0;
    KEL_LINK_SETTINGS settings = SpeedCodeSettings(Node, SpeedCode, true, &pacing);
    return RunSlot<&Functions::VembTestReceiveAtSpeed>(Node, &settings, &block, Extra);
}

// ---- peer and IOV tests ----

KEL_STATUS VembTestPeerSenderResponder(VEMB_ADAPTER_NODE* Node, KEL_DEVICE_LOCATION PeerLocation, uint32_t* Result)
{
    constexpr uint32_t PeerInitFlags = 0xFF000000;
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", "VembTestPeerSenderResponder");
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Test peer sender responder\n");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    struct NodeDeleter {
        void operator()(VEMB_ADAPTER_NODE* Peer) const
        {
            if (Peer->AdapterHandle != nullptr) {
                VembReleaseAdapter(Peer);
            }
            KEL_FREE(Peer);
        }
    };
    std::unique_ptr<VEMB_ADAPTER_NODE, NodeDeleter> peer(
        static_cast<VEMB_ADAPTER_NODE*>(KEL_ALLOCATE(sizeof(VEMB_ADAPTER_NODE))));
    if (!peer) {
        return KEL_INVALID_PARAMETER;
    }
    std::memset(peer.get(), 0, sizeof(VEMB_ADAPTER_NODE));
    _VembInitializeNodeFromLocation(PeerLocation, peer.get());
    const KEL_STATUS status = VembInitializeAdapter(PeerInitFlags, peer.get());
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Error: adapter initialization failed\n");
        return status;
    }
    VEMB_TXRX_PARAMETERS block{};
    block.PacketVerifyPercentage = 100;
    block.PacketFormat = FormatSignature;
    block.MinRandomPacketSize = 64;
    block.MaxRandomPacketSize = 1500;
    block.ConfirmEveryTransmit = 1;
    block.AcceptBroadcastPackets = 1;
    block.GenerateRandomPacketData = 1;
    block.GenerateRandomPayloadData = 1;
    block.GenerateRandomPacketSize = 1;
    block.GenerateRandomPayloadSize = 1;
    block.VerifyReceiveData = 1;
    block.RestrictToExpectedSource = 1;
    uint32_t local = 0;
    return VembEngineRoutines._VembGenericTestPeerSenderResponder(Node, peer.get(), &block,
                                                                  Result != nullptr ? Result : &local);
}

KEL_STATUS VembTestIovTransmitAndReceive(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    static constexpr const char* Prefix = "VembTestIovTransmitAndReceive: ";
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    struct Deleter {
        void operator()(VEMB_TXRX_PARAMETERS* Block) const { KEL_FREE(Block); }
    };
    std::unique_ptr<VEMB_TXRX_PARAMETERS, Deleter> block(VembAllocateTxrxParameters(1));
    if (!block) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    block->PacketsToSend = 500;
    block->DiagTestMaxMissingPackets = 10;
    block->PacketVerifyPercentage = 100;
    block->PacketFormat = FormatSignature;
    block->PacketSize = 1008;
    block->MinRandomPacketSize = 64;
    block->MaxRandomPacketSize = 1500;
    block->HwStatErrorThreshold = 1;
    block->StopOnDescWbError = 1;
    block->ConfirmEveryTransmit = 1;
    block->GenerateRandomPacketData = 1;
    block->GenerateRandomPayloadData = 1;
    block->GenerateRandomPacketSize = 1;
    block->StopOnHwStatError = 1;
    block->VerifyReceiveData = 1;

    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    struct Step {
        uint32_t Mask;
        const char* Failure;
        KEL_STATUS (*Run)(KEL_ADAPTER_HANDLE Handle);
    };
    static constexpr Step Steps[] = {
        {0x800, "Adapter reset failed\n", [](KEL_ADAPTER_HANDLE H) { return KelResetAdapter(H); }},
        {vembtest::MaskTransmit, "Could not enable transmit unit\n",
         [](KEL_ADAPTER_HANDLE H) { return KelSetTransmitUnit(H, true); }},
        {vembtest::MaskTransmit, "Could not enable receive unit\n",
         [](KEL_ADAPTER_HANDLE H) { return KelSetReceiveUnit(H, true); }},
        {vembtest::MaskTransmit, "Could not set transmit descriptor type\n",
         [](KEL_ADAPTER_HANDLE H) { return KelSetTxDescriptorType(H, 1); }},
        {vembtest::MaskTransmit, "Could not set receive descriptor type\n",
         [](KEL_ADAPTER_HANDLE H) { return KelSetRxDescriptorType(H, 1); }},
    };
    for (const Step& step : Steps) {
        if (step.Run(handle) != KEL_SUCCESS) {
            KelDebugPrint(step.Mask, "%s%s", Prefix, step.Failure);
            return VEMB_STATUS_ADAPTER_NOT_READY;
        }
    }
    uint32_t local = 0;
    uint32_t* result = Result != nullptr ? Result : &local;
    KEL_STATUS status = KEL_SUCCESS;
    {
        const TestStateGuard state(Node);
        status = VembEngineRoutines._VembGenericTestTransmitAndReceiveLockStep(Node, block.get(), Node->MacAddress, 0, nullptr, result);
        if (status != KEL_SUCCESS) {
            KelResetAdapter(handle);
            status = VembEngineRoutines._VembGenericTestTransmitAndReceiveLockStep(Node, block.get(), Node->MacAddress, 0, nullptr,
                                                                result);
        }
    }
    KelStopAdapter(handle);
    return status;
}

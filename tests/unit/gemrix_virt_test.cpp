// Virtual functions of the simulated fespo, through the public dispatchers: SR-IOV turned
// on and off on the parent (the count itself written, the VF BARs placed once), the VFs
// listed and opened as adapters of their own (the parent opened with them at init flags 0
// and released with them), VF registers limited to the VF's own window, messages both
// ways over the mailbox with their acknowledgements, and the 32-bit statistics as 64-bit
// values across a wrap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemra_vf.h"
#include "adapters/module0/gemrix_virt.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmailbox.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pciexp_i.h"
#include "sim/gemra/gemra_hardware_sriov.h"
#include "sim/gemra/gemra_sriov.h"
#include "tests/unit/gemrix_vf_fixture.h"

namespace gemrix_virt_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t ConfigBar1 = 5;
constexpr uint32_t SriovControl = 90;
constexpr uint32_t SriovNumVfs = 92;
constexpr uint32_t SriovVfBar0 = 97;
constexpr uint32_t SriovVfBar3 = 100;
constexpr uint64_t FespoFlashBar = 0xEE000000;
constexpr uint32_t VfStride = 0x4000;
constexpr uint32_t StatisticsBytes = 688;
constexpr uint32_t StartFlags = 0x20000000;  // a start that initialises the hardware

template <typename T>
T Value(T Field)
{
    return Field;
}

class GemrixVirtTest : public GemrixVfHostTest {};

// Enabling writes NumVFs, the VF BARs at the parent's second BAR and the enable bits;
// the list has one location per VF; disabling gives the BAR back.
TEST_F(GemrixVirtTest, EnablesListsAndDisablesVfs)
{
    for (uint32_t count : {1u, 3u, 8u}) {
        SCOPED_TRACE(count);
        EnableVfs(count);
        EXPECT_EQ(ParentConfig(SriovNumVfs) & 0xF, count);
        EXPECT_EQ(ParentConfig(SriovControl) & 0x19, 0x19u);
        EXPECT_EQ(ParentConfig(SriovVfBar0), FespoFlashBar);
        EXPECT_EQ(ParentConfig(SriovVfBar3), FespoFlashBar + count * VfStride);
        EXPECT_EQ(ParentConfig(ConfigBar1), 0u);
        for (uint32_t vf = 0; vf < count; vf++) {
            const KEL_DEVICE_LOCATION& location = Locations[vf];
            EXPECT_EQ(location.DeviceFunction, 16 + 2 * vf);
            EXPECT_EQ(location.Bus, FespoBus);
            EXPECT_EQ(Value(location.Marker), 0xA55A5AA5u);
            EXPECT_EQ(std::memcmp(&location.BaseDriverID, &Handle->Location, 4), 0);
            EXPECT_EQ(location.IsNative | location.Reserved1 << 8, 0);
            EXPECT_EQ(location.IsVirtual, 1);
            EXPECT_EQ(_KelGemrixVirtNumberOf(location), static_cast<int32_t>(vf));
        }
        // Each pool's address: the parent's with the third byte raised by the pool, twice.
        const uint32_t low = DeviceRegister(FespoBus, 0, 0x5400);
        for (uint32_t entry = 0; entry < 16; entry++) {
            const uint32_t pool = entry % 8;
            EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x5400 + 8 * entry), low + (pool << 16)) << entry;
            EXPECT_NE(DeviceRegister(FespoBus, 0, 0x5404 + 8 * entry) & 1u << (18 + pool), 0u) << entry;
        }
        ASSERT_EQ(KelEnableVirtualDevices(Handle, 0, 0), KEL_SUCCESS);
        EXPECT_EQ(ParentConfig(SriovNumVfs) & 0xF, 0u);
        EXPECT_EQ(ParentConfig(SriovControl) & 1, 0u);
        EXPECT_EQ(ParentConfig(ConfigBar1), FespoFlashBar);
        uint32_t listed = 8;
        EXPECT_EQ(KelGetVirtualFunctionList(Handle, Locations.data(), &listed), KEL_SUCCESS);
        EXPECT_EQ(listed, 0u);
    }
}

// A second enable with another count replaces the count (2 then 1 leaves 1) and keeps the
// VF BARs where the first put them; the same count again leaves the BARs alone.
TEST_F(GemrixVirtTest, ReEnablingWritesTheCountItself)
{
    EnableVfs(2);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 1, 1), KEL_SUCCESS);
    EXPECT_EQ(ParentConfig(SriovNumVfs) & 0xF, 1u);
    EXPECT_EQ(ParentConfig(SriovVfBar0), FespoFlashBar);
    EXPECT_EQ(ParentConfig(SriovVfBar3), FespoFlashBar + VfStride);
    uint32_t listed = 2;
    EXPECT_EQ(KelGetVirtualFunctionList(Handle, Locations.data(), &listed), KEL_SUCCESS);
    EXPECT_EQ(listed, 1u);

    const uint32_t bar3 = ParentConfig(SriovVfBar3);
    ASSERT_EQ(KelWritePciExConfig32(Handle->Location, SriovVfBar3, bar3 + 0x100), KEL_SUCCESS);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 1, 1), KEL_SUCCESS);
    EXPECT_EQ(ParentConfig(SriovVfBar3), bar3 + 0x100);

    ASSERT_EQ(KelEnableVirtualDevices(Handle, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(ParentConfig(ConfigBar1), FespoFlashBar);
}

// A parent whose SR-IOV capability is not at 0x160 is left as it is; the list is capped
// by the caller's array.
TEST_F(GemrixVirtTest, EnablingNeedsTheCapabilityAt0x160)
{
    StopHost();
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == FespoBus) {
                function.Gemra.Present = true;
                function.ExtendedCapabilities = {0x000E};
            }
        }
    });
    ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(KelEnableVirtualDevices(Handle, 4, 1), KEL_SUCCESS);
    EXPECT_EQ(ParentConfig(ConfigBar1), FespoFlashBar);
    EXPECT_EQ(ParentConfig(SriovNumVfs), 0u);
}

// A configuration access that fails ends the enabling with its status (here the OS layer
// without the diagnostic driver, which reaches no extended configuration space), before
// any register is touched.
TEST_F(GemrixVirtTest, EnablingReportsAFailedConfigurationAccess)
{
    StopHost();
    StartHost(NativeQuietFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Gemra.Present = function.Gemra.Present || function.Bus == FespoBus;
        }
    });
    ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
    const uint32_t mrqc = DeviceRegister(FespoBus, 0, 0x5818);
    EXPECT_EQ(KelEnableVirtualDevices(Handle, 2, 1), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelEnableVirtualDevices(Handle, 0, 0), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x5818), mrqc);
}

TEST_F(GemrixVirtTest, ListsNoMoreThanTheCallerHolds)
{
    EnableVfs(4);
    std::array<KEL_DEVICE_LOCATION, 3> room{};
    room.fill(KEL_DEVICE_LOCATION{});
    uint32_t count = 2;
    ASSERT_EQ(KelGetVirtualFunctionList(Handle, room.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(room[1].DeviceFunction, 18);
    EXPECT_EQ(Value(room[2].Marker), 0u);
}

// A VF's record is built from its parent: its windows one stride apart (its second
// window two), the VF device ID.
TEST_F(GemrixVirtTest, BuildsTheVfRecordFromItsParent)
{
    EnableVfs(4);
    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(Locations[3], &device), KEL_SUCCESS);
    // The record is packed: its fields are read by value.
    EXPECT_EQ(Value(device.DeviceID), 0x10CA);
    EXPECT_EQ(Value(device.VendorID), 0x8086);
    EXPECT_EQ(Value(device.BaseClass), 2);
    EXPECT_EQ(Value(device.Bars[0].Address), FespoFlashBar + 3 * VfStride);
    EXPECT_EQ(Value(device.Bars[1].Address), FespoFlashBar + 4 * VfStride + 6 * VfStride);
    // A parent of another MAC code (kavro, 67) has no VFs of module 0's.
    KEL_DEVICE_LOCATION kavro = Locations[0];
    KEL_DEVICE_LOCATION kavroParent{};
    kavroParent.Bus = 0x1A;
    std::memcpy(&kavro.BaseDriverID, &kavroParent, sizeof(kavro.BaseDriverID));
    device.DeviceID = 0x1234;
    EXPECT_EQ(KelGetDeviceInformation(kavro, &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(Value(device.DeviceID), 0);
    KEL_DEVICE_LOCATION notVirtual = Locations[3];
    notVirtual.IsVirtual = 0;
    EXPECT_FALSE(_KelGemrixIsVirtualFunctionLocation(&notVirtual));
}

// Each VF opens as MAC code 65 with its own parent adapter (init flags 0); its address is
// the parent's entry of its number; its release takes the parent with it.
TEST_F(GemrixVirtTest, OpensAVfWithItsParent)
{
    EnableVfs(4);
    for (uint32_t vf : {0u, 3u}) {
        SCOPED_TRACE(vf);
        KEL_ADAPTER_HANDLE handle = OpenVf(vf);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->MacType, 65u);
        EXPECT_EQ(KelGetModuleId(handle), 0u);
        KEL_ADAPTER_HANDLE parent = handle->ParentFunction;
        ASSERT_NE(parent, nullptr);
        EXPECT_NE(parent, Handle);
        EXPECT_EQ(parent->InitFlags, 0u);
        EXPECT_EQ(std::memcmp(&parent->Location, &Handle->Location, sizeof(KEL_DEVICE_LOCATION)), 0);
        std::array<uint8_t, 6> address{};
        ASSERT_EQ(KelReadAdapterMacAddress(handle, address.data()), KEL_SUCCESS);
        const uint32_t low = DeviceRegister(FespoBus, 0, 0x5400);
        EXPECT_EQ(address[2], static_cast<uint8_t>((low >> 16) + vf));
        uint32_t size = 0;
        EXPECT_EQ(KelGetMaxPacketSize(handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 9216u);
        EXPECT_EQ(KelGetTxQueueCount(handle), 2u);
        EXPECT_EQ(KelGetRxQueueCount(handle), 2u);
        KEL_LINK_STATE vfState{};
        KEL_LINK_STATE parentState{};
        ASSERT_EQ(KelGetLinkState(handle, &vfState), KEL_SUCCESS);
        ASSERT_EQ(KelGetLinkState(Handle, &parentState), KEL_SUCCESS);
        EXPECT_EQ(vfState.LinkEstablished, parentState.LinkEstablished);
        CloseVfs();
        EXPECT_FALSE(KelIsAdapterHandleValid(parent));
    }
}

// Offsets of the VF's set reach its own window, apart from every other VF's and the
// parent's; other offsets below 0x4000 are still served; 0x4000 and above are refused.
TEST_F(GemrixVirtTest, ReachesOnlyItsOwnRegisters)
{
    EnableVfs(4);
    KEL_ADAPTER_HANDLE two = OpenVf(2);
    KEL_ADAPTER_HANDLE three = OpenVf(3);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(three, nullptr);
    struct Case {
        uint32_t Offset;
        bool Legal;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {0x2818, true, KEL_SUCCESS},
        {0x3938, true, KEL_SUCCESS},
        {0x2820, false, KEL_SUCCESS},
        {0x4000, false, KEL_STATUS_GEMRIX_INVALID_REGISTER},
        {0x1FFFC, false, KEL_STATUS_GEMRIX_INVALID_REGISTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Offset);
        EXPECT_EQ(_KelGemrixVirtIsLegalRegister(c.Offset), c.Legal);
        const uint32_t parentBefore = DeviceRegister(FespoBus, 0, c.Offset < 0x20000 ? c.Offset : 0);
        EXPECT_EQ(KelWriteMacRegister32(three, c.Offset, 0x1234), c.Status);
        EXPECT_EQ(KelWriteMacRegister32(two, c.Offset, 0x5678), c.Status);
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(three, c.Offset, &value), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(value, 0x1234u);
        }
        EXPECT_EQ(DeviceRegister(FespoBus, 0, c.Offset < 0x20000 ? c.Offset : 0), parentBefore);
    }
    // 203 offsets in all, the mailbox memory among them.
    uint32_t legal = 0;
    for (uint32_t offset = 0; offset <= 0x4000; offset++) {
        legal += _KelGemrixVirtIsLegalRegister(offset) ? 1 : 0;
    }
    EXPECT_EQ(legal, 203u);
}

// Starting with the hardware flag resets the VF through the mailbox: the PF's agent
// answers the reset with the VF's address, then the address message; the VF then reports
// its link up once the PF said it may send.
TEST_F(GemrixVirtTest, ResetsOverTheMailboxWhenStarted)
{
    EnableVfs(2);
    KEL_ADAPTER_HANDLE vf = OpenVf(1, StartFlags);
    ASSERT_NE(vf, nullptr);
    const uint64_t resets = Counter("gemra.vf.resets");
    const uint64_t answered = Counter("gemra.mailbox.answered");
    ASSERT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.vf.resets") - resets, 1u);
    EXPECT_EQ(Counter("gemra.mailbox.answered") - answered, 2u);
    gemra_hw& hw = Hw(vf);
    EXPECT_EQ(hw.mbx.timeout, GEMRA_VF_MBX_INIT_TIMEOUT);
    EXPECT_EQ(hw.dev_spec.vf.vf_number, 1u);
    std::array<uint8_t, 6> address{};
    ASSERT_EQ(KelReadAdapterMacAddress(vf, address.data()), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(hw.mac.perm_addr, address.data(), 6), 0);
    EXPECT_EQ(LastRequestWord(1, 0), GEMRA_VF_SET_MAC_ADDR);
    hw.mac.get_link_status = true;
    EXPECT_EQ(gemra_check_for_link(&hw), GEMRA_SUCCESS);
    EXPECT_FALSE(hw.mac.get_link_status);
    // A second start of a started VF does nothing.
    EXPECT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.vf.resets") - resets, 1u);
}

// A VF's message reaches the PF, which reads it and is acknowledged; the PF's message
// reaches the VF, whose read acknowledges it to the PF.
TEST_F(GemrixVirtTest, CarriesMessagesBothWays)
{
    EnableVfs(3, FullInit);
    gemra_hw& pf = Hw(Handle);
    KEL_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);

    KEL_MAILBOX_MESSAGE up{};
    up.WordCount = 3;
    up.Words[0] = 0x100;
    up.Words[1] = 0xCAFE;
    up.Words[2] = 0xF00D;
    ASSERT_EQ(KelSendMailboxMessage(vf, &up), KEL_SUCCESS);
    ASSERT_EQ(gemra_check_for_msg(&pf, 2), GEMRA_SUCCESS);
    EXPECT_NE(gemra_check_for_msg(&pf, 1), GEMRA_SUCCESS);
    std::array<uint32_t, 3> received{};
    ASSERT_EQ(gemra_read_mbx(&pf, received.data(), 3, 2), GEMRA_SUCCESS);
    EXPECT_EQ(received, (std::array<uint32_t, 3>{0x100, 0xCAFE, 0xF00D}));
    EXPECT_EQ(pf.mbx.stats.reqs, 1u);

    std::array<uint32_t, 2> down = {0x200, 0xBEEF};
    ASSERT_EQ(gemra_write_mbx(&pf, down.data(), 2, 2), GEMRA_SUCCESS);
    KEL_MAILBOX_MESSAGE message{};
    message.WordCount = 2;
    ASSERT_EQ(KelReceiveMailboxMessage(vf, &message), KEL_SUCCESS);
    EXPECT_EQ(message.Words[0], 0x200u);
    EXPECT_EQ(message.Words[1], 0xBEEFu);
    EXPECT_EQ(gemra_check_for_ack(&pf, 2), GEMRA_SUCCESS);
    EXPECT_EQ(pf.mbx.stats.msgs_tx, 1u);

    // Nothing more waits on either side.
    EXPECT_EQ(KelReceiveMailboxMessage(vf, &message), KEL_STATUS_TIMEOUT);
    EXPECT_NE(gemra_check_for_msg(&pf, 2), GEMRA_SUCCESS);
    up.WordCount = 17;
    EXPECT_EQ(KelSendMailboxMessage(vf, &up), KEL_STATUS_TIMEOUT);
}

// The mailbox edges: sizes above 16 words, posted operations before the VF's reset, and
// the VF's read-to-clear events kept until asked for.
TEST_F(GemrixVirtTest, MailboxKeepsItsLimitsAndEvents)
{
    EnableVfs(2, FullInit);
    gemra_hw& pf = Hw(Handle);
    KEL_ADAPTER_HANDLE vf = OpenVf(0);
    ASSERT_NE(vf, nullptr);
    gemra_hw& hw = Hw(vf);
    std::array<uint32_t, 17> words{};
    const uint64_t writes = Counter("gemra.registers.write");
    EXPECT_EQ(gemra_write_mbx(&hw, words.data(), 17, 0), GEMRA_ERR_MBX);
    EXPECT_EQ(Counter("gemra.registers.write"), writes);
    EXPECT_EQ(hw.mbx.timeout, 0u);
    EXPECT_EQ(gemra_write_posted_mbx(&hw, words.data(), 1, 0), GEMRA_ERR_MBX);

    words.fill(0x11);
    ASSERT_EQ(gemra_write_mbx(&pf, words.data(), 16, 0), GEMRA_SUCCESS);
    std::array<uint32_t, 17> read{};
    read.fill(0xEE);
    ASSERT_EQ(gemra_read_mbx(&hw, read.data(), 17, 0), GEMRA_SUCCESS);
    EXPECT_EQ(read[15], 0x11u);
    EXPECT_EQ(read[16], 0xEEu);

    // A PF message and a PF acknowledgement flagged at once: the look for the
    // acknowledgement leaves the message to be found.
    ASSERT_EQ(gemra_write_mbx(&pf, words.data(), 1, 0), GEMRA_SUCCESS);
    KelWriteMacRegister32(Handle, GEMRA_PFMAILBOX(0), GEMRA_PFMAILBOX_ACK);
    EXPECT_EQ(gemra_check_for_ack(&hw, 0), GEMRA_SUCCESS);
    EXPECT_EQ(gemra_check_for_msg(&hw, 0), GEMRA_SUCCESS);
    EXPECT_NE(gemra_check_for_msg(&hw, 0), GEMRA_SUCCESS);

    // A VF owns neither PHY nor NVM.
    EXPECT_EQ(gemra_acquire_phy(&hw), GEMRA_ERR_PHY);
    EXPECT_EQ(hw.nvm.ops.acquire(&hw), GEMRA_ERR_PHY);
}

// A femar has no mailbox of its own: its table keeps the placeholders.
TEST(GemraMailboxTable, PhysicalSideActsOnlyForItsParents)
{
    for (uint32_t type : {gemra_mac_femar, gemra_mac_fespo, gemra_mac_kavro}) {
        gemra_hw hw{};
        hw.mac.type = type;
        gemra_init_mbx_ops_generic(&hw);
        ASSERT_EQ(gemra_init_mbx_params_pf(&hw), GEMRA_SUCCESS);
        const bool parent = type != gemra_mac_femar;
        EXPECT_EQ(hw.mbx.ops.read == gemra_read_mbx_pf, parent) << type;
        EXPECT_EQ(hw.mbx.size, parent ? GEMRA_VFMAILBOX_SIZE : 0) << type;
    }
}

// The VF's requests as the PF receives them: the multicast list with its overflow mark,
// VLAN, packet size and promiscuous modes; an unknown promiscuous mode sends nothing.
TEST_F(GemrixVirtTest, SendsItsRequestsToThePf)
{
    EnableVfs(2);
    KEL_ADAPTER_HANDLE vf = OpenVf(1, StartFlags);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
    gemra_hw& hw = Hw(vf);

    std::vector<uint8_t> list(31 * 6);
    for (uint32_t i = 0; i < 31; i++) {
        list[6 * i + 4] = static_cast<uint8_t>(i);
        list[6 * i + 5] = 0x10;
    }
    gemra_update_mc_addr_list(&hw, list.data(), 31);
    EXPECT_EQ(LastRequestWord(1, 0), 0x009E0003u);
    // mta_reg_count 128: the hash is byte 4 >> 4 | byte 5 << 4, twelve bits.
    EXPECT_EQ(LastRequestWord(1, 1), (uint32_t{0x100 | (1 >> 4)} << 16) | (0x100 | (0 >> 4)));
    EXPECT_EQ(LastRequestWord(1, 15) >> 16, 0x101u);  // the 30th address (29) is the last

    struct Case {
        const char* Name;
        int32_t (*Send)(gemra_hw*);
        uint32_t Word0;
        uint32_t Word1;
    };
    const Case cases[] = {
        {"vlan add", [](gemra_hw* Hw) { return gemra_vfta_set_vf(Hw, 100, true); }, 0x00010004, 100},
        {"vlan remove", [](gemra_hw* Hw) { return gemra_vfta_set_vf(Hw, 7, false); }, 0x00000004, 7},
        {"long packets", [](gemra_hw* Hw) { return gemra_rlpml_set_vf(Hw, 9018); }, 0x00000005, 9018},
        {"promiscuous both", [](gemra_hw* Hw) { return gemra_promisc_set_vf(Hw, gemra_promisc_enabled); },
         0x00030006, 0},
        {"multicast promiscuous", [](gemra_hw* Hw) { return gemra_promisc_set_vf(Hw, gemra_promisc_multicast); },
         0x00010006, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Send(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(LastRequestWord(1, 0), c.Word0);
        if (c.Word1 != 0) {
            EXPECT_EQ(LastRequestWord(1, 1), c.Word1);
        }
    }
    const uint64_t messages = Counter("gemra.mailbox.vf_messages");
    EXPECT_EQ(gemra_promisc_set_vf(&hw, 4), GEMRA_ERR_MAC_INIT);
    EXPECT_EQ(Counter("gemra.mailbox.vf_messages"), messages);
}

// Each 32-bit counter of the VF reads as a 64-bit value that carries on across a wrap;
// the multicast count is the raw register.
TEST_F(GemrixVirtTest, StatisticsCarryOnAcrossAWrap)
{
    EnableVfs(3);
    KEL_ADAPTER_HANDLE vf = OpenVf(2);
    ASSERT_NE(vf, nullptr);
    struct Case {
        const char* Name;
        uint32_t Register;
        uint32_t Position;
    };
    const Case cases[] = {
        {"good packets received", sim::GEMRA_VF_GPRC, 26},
        {"good packets transmitted", sim::GEMRA_VF_GPTC, 29},
        {"good octets received", sim::GEMRA_VF_GORC, 30},
        {"good octets transmitted", sim::GEMRA_VF_GOTC, 31},
    };
    std::array<uint64_t, StatisticsBytes / 8> record{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OnParent([&](sim::SimDeviceVisit& V) { sim::GemraCountVfTraffic(V, 2, c.Register, 0xFFFFFFF0); });
        ASSERT_EQ(KelGetStatistics(vf, record.data(), StatisticsBytes), KEL_SUCCESS);
        EXPECT_EQ(record[c.Position], 0xFFFFFFF0u);
        OnParent([&](sim::SimDeviceVisit& V) { sim::GemraCountVfTraffic(V, 2, c.Register, 0x20); });
        ASSERT_EQ(KelGetStatistics(vf, record.data(), StatisticsBytes), KEL_SUCCESS);
        EXPECT_EQ(record[c.Position], 0x100000010u);
    }
    OnParent([&](sim::SimDeviceVisit& V) { sim::GemraCountVfTraffic(V, 2, sim::GEMRA_VF_MPRC, 7); });
    ASSERT_EQ(KelGetStatistics(vf, record.data(), StatisticsBytes), KEL_SUCCESS);
    EXPECT_EQ(record[28], 7u);
    // The VF cannot write its counters; a short buffer is refused after the update.
    EXPECT_EQ(KelWriteMacRegister32(vf, sim::GEMRA_VF_GPRC, 0), KEL_SUCCESS);
    EXPECT_EQ(KelGetStatistics(vf, record.data(), StatisticsBytes - 1), KEL_STATUS_NOT_ENOUGH_SPACE);
    OnParent([&](sim::SimDeviceVisit& V) { sim::GemraCountVfTraffic(V, 2, sim::GEMRA_VF_GPRC, 1); });
    ASSERT_EQ(KelUpdatePacketCounters(vf, true, false), KEL_SUCCESS);
    ASSERT_EQ(KelGetStatistics(vf, record.data(), StatisticsBytes), KEL_SUCCESS);
    EXPECT_EQ(record[26], 0x100000011u);
}

// The VF's units switch its queues and its bits in the parent; a started VF without the
// hardware and ring flags allocates nothing; asking for legacy descriptors keeps type 1.
TEST_F(GemrixVirtTest, SwitchesItsUnitsThroughItsParent)
{
    EnableVfs(4);
    KEL_ADAPTER_HANDLE vf = OpenVf(3);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
    EXPECT_EQ(vf->Stopped, 0);
    EXPECT_EQ(vf->HardwareInitialized, 0);
    EXPECT_EQ(KelSetTxDescriptorType(vf, 0), KEL_SUCCESS);

    ASSERT_EQ(KelSetTransmitUnit(vf, true), KEL_SUCCESS);
    EXPECT_NE(DeviceRegister(FespoBus, 0, 0x0C90) & 1u << 3, 0u);
    EXPECT_NE(DeviceRegister(FespoBus, 0, 0x0400) & 0x2, 0u);
    EXPECT_TRUE(KelIsQueueEnabled(vf, 0, true));
    EXPECT_FALSE(KelIsQueueEnabled(vf, 2, true));
    ASSERT_EQ(KelSetReceiveUnit(vf, true), KEL_SUCCESS);
    EXPECT_NE(DeviceRegister(FespoBus, 0, 0x0C8C) & 1u << 3, 0u);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x0100) & 0x801A, 0x801Au);
    EXPECT_TRUE(KelIsQueueEnabled(vf, 0, false));
    ASSERT_EQ(KelStopAdapter(vf), KEL_SUCCESS);
    EXPECT_FALSE(KelIsQueueEnabled(vf, 0, true));
    EXPECT_FALSE(KelIsQueueEnabled(vf, 0, false));
}

// The link bit a VF remembers is one value for every VF of the process.
TEST_F(GemrixVirtTest, RemembersOneLinkBitForEveryVf)
{
    EnableVfs(2);
    KEL_ADAPTER_HANDLE first = OpenVf(0);
    KEL_ADAPTER_HANDLE second = OpenVf(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    KelHasLinkChanged(first);
    EXPECT_FALSE(KelHasLinkChanged(first));
    EXPECT_FALSE(KelHasLinkChanged(second));
    BoardKnobs(FespoBus).CableUnplugged = true;
    EXPECT_TRUE(KelHasLinkChanged(second));
    EXPECT_FALSE(KelHasLinkChanged(first));
}

}  // namespace
}  // namespace gemrix_virt_test

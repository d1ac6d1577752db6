// Kavsi (MAC code 69) on the simulated host, the paths only it takes: its backplane ports
// with the 2500 Mb/s strap, its copper ports with the EEE-capable PHYs and the media-swap
// PHY whose mode picks the media at initialisation, the PHY identifier asked for before
// its address, the copper set-up that leaves the go-link-disconnect bit alone, fetru's protected blocks, its mailbox and its PHY loopback
// script. The board on bus 0x24 answers as each kavsi device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_femar_eee.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/gemra/gemra_hardware_phy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_kavsi_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavsiBus = 0x24;
constexpr uint16_t Backplane = 0x1F40;
constexpr uint16_t Backplane2500 = 0x1F45;
constexpr uint16_t Copper = 0x1F41;
constexpr uint16_t MediaSwap = 0x1F43;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t NvmInit = LinkInit | 0x20000000;
constexpr uint32_t RegStatus = 0x0008;
constexpr uint32_t RegPhyPowerManagement = 0x0E14;
constexpr uint32_t GoLinkDisconnect = 1u << 5;
constexpr uint32_t MediaCopper = 0;
constexpr uint32_t MediaFiber = 1;
constexpr uint32_t MediaSerdes = 3;

std::vector<std::string>* CurrentLines = nullptr;

class GemrixKavsiTest : public GemrixLinkHostTest {
protected:
    void SetUp() override
    {
        GemrixLinkHostTest::SetUp();
        SavedMask = KelGetDebugMask();
        CurrentLines = &Lines;
        _KelSetSyslogWriterForTesting([](const char* Text) { CurrentLines->emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
    }
    void TearDown() override
    {
        GemrixLinkHostTest::TearDown();
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        CurrentLines = nullptr;
    }
    // The kavsi board DeviceId on its bus, Knobs set, Phy run on its PHY before the port is
    // opened with Flags; the status of the opening.
    KEL_STATUS Open(uint16_t DeviceId, uint32_t Flags = LinkInit,
                    const std::function<void(sim::SimNicFaults&)>& Knobs = {},
                    const std::function<void(sim::SimDeviceVisit&)>& Phy = {})
    {
        if (Started) {
            Restart();
        }
        Started = true;
        StartBoardAs(KavsiBus, DeviceId, Knobs);
        if (Phy) {
            EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(KavsiBus), nullptr, Phy));
        }
        Lines.clear();
        return Initialize(KavsiBus, 0, Flags);
    }
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
    bool Logged(const std::string& Text) const
    {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    }
    uint16_t Mmd(uint32_t DeviceNumber, uint32_t Register)
    {
        uint16_t value = 0;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(KavsiBus), nullptr, [&](sim::SimDeviceVisit& V) {
            value = sim::GemraPhyMmdRegister(V, DeviceNumber, Register);
        }));
        return value;
    }

    std::vector<std::string> Lines;
    bool Started = false;
    KEL_DEBUG_MASK SavedMask = 0;
};

// Each kavsi board comes up as MAC code 69 with its media, PHY and speeds: the backplane
// ports are SerDes at 1000 full, or 2500 full with the strap; the copper ports find their
// PHY.
TEST_F(GemrixKavsiTest, BoardsComeUpWithTheirMedia)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t PhyIdKnob;
        uint32_t Media;
        uint32_t PhyId;  // 0: no PHY to ask
        uint32_t Capabilities;
    };
    constexpr Case cases[] = {
        {"backplane", Backplane, 0, MediaSerdes, 0, 0x20},
        {"backplane at 2500", Backplane2500, 0, MediaSerdes, 0, 0x400},
        {"copper, EEE PHY", Copper, 0, MediaCopper, 0x01410EA0, 0x2F},
        {"copper, other EEE PHY", Copper, 0x01410DD0, MediaCopper, 0x01410DD0, 0x2F},
        {"media-swap PHY", MediaSwap, 0, MediaCopper, 0x01410C90, 0x2F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PhyId = c.PhyIdKnob; }),
                  KEL_SUCCESS);
        EXPECT_EQ(Handle->MacType, 69u);
        EXPECT_EQ(Hw().mac.type, gemra_mac_kavsi);
        EXPECT_EQ(KelGetMediaType(Handle), c.Media);
        if (c.PhyId != 0) {
            uint32_t id = 0;
            ASSERT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
            EXPECT_EQ(id, c.PhyId);
        }
        uint32_t capabilities = 0;
        ASSERT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
        EXPECT_EQ(capabilities, c.Capabilities);
    }
}

// The PCS reports 2500 full duplex only where the status strap (bits 12-13 = 01) says so,
// and logs it; the plain backplane port has 1000 full.
TEST_F(GemrixKavsiTest, PcsSpeedFromTheStatusStrap)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t Strap;
        uint32_t SpeedDuplex;
        bool Logs2500;
    };
    constexpr Case cases[] = {
        {"1000", Backplane, 0, 0x20, false},
        {"2500", Backplane2500, 1, 0x400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId), KEL_SUCCESS);
        EXPECT_EQ((DeviceRegister(KavsiBus, 0, RegStatus) >> 12) & 0x3, c.Strap);
        KelSetDebugMask(KEL_DEBUG_SHARED_CODE);
        Lines.clear();
        const KEL_LINK_STATE state = State();
        KelSetDebugMask(SavedMask);
        EXPECT_EQ(state.LinkEstablished, 1);
        EXPECT_EQ(state.LinkSpeedDuplex, c.SpeedDuplex);
        EXPECT_EQ(Logged("gemra_get_pcs_speed_and_duplex_femar: 2500 Mbs, "), c.Logs2500);
        EXPECT_EQ(Logged("gemra_get_pcs_speed_and_duplex_femar: Full Duplex"), c.Logs2500);
        EXPECT_EQ(Hw().mac.serdes_has_link, true);
    }
}

// The media-swap PHY's mode field (page 2 register 16 bits 7-9) decides at initialisation:
// modes 2 and 3 take the media from the fibre side's link bit (page 1 register 5 bit 15,
// register 17 bit 10), mode 1 is refused, other modes leave the copper media.
TEST_F(GemrixKavsiTest, MediaSwapModeChoosesTheMedia)
{
    struct Case {
        const char* Name;
        uint16_t Mode;
        bool FiberLink;
        KEL_STATUS Status;
        uint32_t Media;
    };
    constexpr Case cases[] = {
        {"mode 3, copper", 3, false, KEL_SUCCESS, MediaCopper},
        {"mode 3, fibre", 3, true, KEL_SUCCESS, MediaFiber},
        {"mode 2, copper", 2, false, KEL_SUCCESS, MediaCopper},
        {"mode 2, fibre", 2, true, KEL_SUCCESS, MediaFiber},
        {"mode 0", 0, true, KEL_SUCCESS, MediaCopper},
        {"mode 1", 1, false, KEL_STATUS_GEMRIX_PHY_MODE, MediaCopper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const KEL_STATUS status = Open(
            MediaSwap, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.FiberLink = c.FiberLink; },
            [&](sim::SimDeviceVisit& V) {
                sim::GemraPhyWrite(V, sim::GEMRA_M88_PAGE_SELECT, 2);
                sim::GemraPhyWrite(V, 16, static_cast<uint16_t>(c.Mode << 7));
                sim::GemraPhyWrite(V, sim::GEMRA_M88_PAGE_SELECT, 0);
            });
        EXPECT_EQ(status, c.Status);
        if (status == KEL_SUCCESS) {
            EXPECT_EQ(KelGetMediaType(Handle), c.Media);
        }
    }
}

// Kavsi asks for the PHY's identifier once before its address is known: that first read
// goes to address 0, where nobody answers; fetru starts at the PHY's address 1.
TEST_F(GemrixKavsiTest, AsksForThePhyIdBeforeItsAddress)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint64_t Unanswered;
    };
    constexpr Case cases[] = {{"kavsi", Copper, 1}, {"fetru", 0x1516, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.phy.refused"), c.Unanswered);
        EXPECT_EQ(Hw().phy.addr, 1u);
    }
}

// Copper set-up clears the go-link-disconnect bit of 0x0E14 on fetru, never on kavsi.
TEST_F(GemrixKavsiTest, CopperSetupKeepsGoLinkDisconnect)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t Kept;
    };
    constexpr Case cases[] = {{"kavsi", Copper, GoLinkDisconnect}, {"fetru", 0x1516, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId), KEL_SUCCESS);
        SetDeviceRegister(KavsiBus, 0, RegPhyPowerManagement, GoLinkDisconnect);
        KEL_LINK_STATE state{};
        ASSERT_EQ(ResetLink(0, 0, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, 1);
        EXPECT_EQ(DeviceRegister(KavsiBus, 0, RegPhyPowerManagement) & GoLinkDisconnect, c.Kept);
    }
}

// EEE of the two EEE-capable PHYs: enabling switches the PHY's EEE block on (page 18
// register 0 bit 0) and advertises 100 and 1000 in Clause-45 register 7.60, which the
// advertised check then sees; disabling clears the advertisement. The media-swap PHY and
// the backplane port have none.
TEST_F(GemrixKavsiTest, EeeThroughThePhysClause45Register)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t PhyIdKnob;
        uint16_t Advertised;  // register 7.60 bits 1-2 once enabled
    };
    constexpr Case cases[] = {
        {"EEE PHY", Copper, 0, 0x6},
        {"other EEE PHY", Copper, 0x01410DD0, 0x6},
        {"media-swap PHY", MediaSwap, 0, 0},
        {"backplane", Backplane, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Open(c.DeviceId, LinkInit, [&](sim::SimNicFaults& Faults) { Faults.PhyId = c.PhyIdKnob; }),
                  KEL_SUCCESS);
        const uint16_t control = PhyPage(KavsiBus, 0, 0);
        ASSERT_EQ(KelEnableEee(Handle, true), KEL_SUCCESS);
        EXPECT_EQ(Mmd(sim::GEMRA_MMD_AUTONEG, sim::GEMRA_MMD_EEE_ADVERTISEMENT) & 0x6, c.Advertised);
        EXPECT_EQ(PhyPage(KavsiBus, sim::GEMRA_PHY_EEE_PAGE, 0) & 1, c.Advertised != 0 ? 1 : 0);
        EXPECT_EQ(PhyPage(KavsiBus, 0, 0), control) << "page 0's control register is not the EEE page's";
        if (c.Advertised != 0) {
            bool advertised = false;
            ASSERT_EQ(KelIsEeeAdvertised(Handle, &advertised), KEL_SUCCESS);
            EXPECT_TRUE(advertised);
            bool lpi = false;
            ASSERT_EQ(gemra_get_eee_status_kavsi(&Hw(), &lpi), GEMRA_SUCCESS);
            EXPECT_TRUE(lpi) << "the partner sends low-power idle once EEE is advertised";
            ASSERT_EQ(KelEnableEee(Handle, false), KEL_SUCCESS);
            EXPECT_EQ(Mmd(sim::GEMRA_MMD_AUTONEG, sim::GEMRA_MMD_EEE_ADVERTISEMENT) & 0x6, 0);
            ASSERT_EQ(KelIsEeeAdvertised(Handle, &advertised), KEL_SUCCESS);
            EXPECT_FALSE(advertised);
            ASSERT_EQ(gemra_get_eee_status_kavsi(&Hw(), &lpi), GEMRA_SUCCESS);
            EXPECT_FALSE(lpi);
        }
    }
}

// Keeping the configuration uses fetru's table of protected blocks: every port's address
// words and every port's kind-0x8 word, not fespo's word 0x14.
TEST_F(GemrixKavsiTest, ImageKeepsFetrusProtectedBlocks)
{
    ASSERT_EQ(Open(Copper, NvmInit), KEL_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    ASSERT_GE(size, 0x200u);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x80, 0x1234), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0xA4, 0x0480), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x14, 0x0480), KEL_SUCCESS);
    std::vector<uint16_t> image(size);
    ASSERT_EQ(KelReadEepromBuffer16(Handle, 0, size, image.data()), KEL_SUCCESS);
    image[0x80] = 0x5555;
    image[0xA4] = 0;
    image[0x14] = 0;
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, image.data(), size, 0, nullptr, 0x1 | 0x8, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(image[0x80], 0x1234);
    EXPECT_EQ(image[0xA4], 0x0480);
    EXPECT_EQ(image[0x14], 0) << "fespo's row is not kavsi's";
}

// PHY loopback on kavsi falls to the default choice: its M88 PHYs take the M88 script,
// which loops the PHY at the forced speed; leaving it clears the PHY's loopback bit.
TEST_F(GemrixKavsiTest, PhyLoopbackTakesTheM88Script)
{
    ASSERT_EQ(Open(Copper), KEL_SUCCESS);
    KelSetDebugMask(0x1000);
    Lines.clear();
    KEL_LINK_STATE state{};
    EXPECT_EQ(ResetLink(KEL_GEMRIX_LOOPBACK_PHY, 0x20, &state), KEL_SUCCESS);
    KelSetDebugMask(SavedMask);
    EXPECT_TRUE(Logged("Falling to DEFAULT PHY LB enable"));
    EXPECT_TRUE(Logged("Enabling M88E1000 loopback mode."));
    EXPECT_EQ(state.LoopbackMode, KEL_GEMRIX_LOOPBACK_PHY);
    EXPECT_EQ(state.LinkEstablished, 1);
    EXPECT_NE(PhyPage(KavsiBus, 0, 0) & 0x4000, 0) << "the PHY loops back";
    ASSERT_EQ(ResetLink(KEL_GEMRIX_LOOPBACK_NONE, 0, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, KEL_GEMRIX_LOOPBACK_NONE);
    EXPECT_EQ(PhyPage(KavsiBus, 0, 0) & 0x4000, 0);
}

// Kavsi is an SR-IOV parent: the hardware layer installs the parent's mailbox operations.
TEST_F(GemrixKavsiTest, ParentMailboxOperations)
{
    ASSERT_EQ(Open(Copper), KEL_SUCCESS);
    const gemra_mbx_operations& ops = Hw().mbx.ops;
    EXPECT_EQ(ops.read, &gemra_read_mbx_pf);
    EXPECT_EQ(ops.write, &gemra_write_mbx_pf);
    EXPECT_EQ(ops.check_for_msg, &gemra_check_for_msg_pf);
    EXPECT_EQ(ops.check_for_ack, &gemra_check_for_ack_pf);
    EXPECT_EQ(ops.check_for_rst, &gemra_check_for_rst_pf);
}

}  // namespace
}  // namespace gemrix_kavsi_test

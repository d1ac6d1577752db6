// The newest module-3 model's PHY and link through the public dispatchers on the
// simulated two-port adapter of the mixed host: link state, media, connection types and
// their change, link capabilities and PHY types by the port's cage and module, flow
// control and EEE edits of the active configuration, link-change events, the
// over-temperature and overheating checks, full initialisation's link-event mask, and
// the FPGA platform that takes no PHY command.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_api.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_link_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t DirectFlags = 0x70000000;

class PesvoLinkTest : public TolvaSimTest {
protected:
    // A host whose Pesvo port 0 has Module in its cage ("" a copper port) at a speed cap.
    void OpenPort(const std::string& Module, uint32_t Mbps = 0, uint32_t Flags = ToolsFlags)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PesvoBus) {
                    function.Tolva.Module = Module;
                    function.Tolva.Present = true;
                    function.Tolva.LinkSpeed = Mbps;
                }
            }
        });
        ASSERT_EQ(Initialize(PesvoBus, 0, Flags), KEL_SUCCESS);
    }
    KEL_TOLVA_INTERFACE& Context() { return *_KelTolvaGetInterface(Handle); }
    uint64_t Sent(uint16_t Opcode)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "tolva.pesvo.aci.0x%04X", Opcode);
        return Counter(name);
    }
    uint64_t PhyCommands()
    {
        uint64_t total = 0;
        for (uint16_t opcode : {0x0600, 0x0601, 0x0605, 0x0607, 0x0622}) {
            total += Sent(opcode);
        }
        return total;
    }
};

// What the port reports by its cage and module: the link, its speed and connection type,
// the media code, the connection types its default configuration lists, and the link
// capabilities.
TEST_F(PesvoLinkTest, LinkAndMediaByPort)
{
    struct Case {
        const char* Module;
        uint32_t Mbps;
        uint8_t Up;
        uint32_t Speed;
        uint32_t Connection;
        uint32_t Media;
        uint32_t Supported;
        uint32_t Capabilities;
    };
    const Case cases[] = {
        {"", 0, 1, 0x80, 2, 0, 2, 0xCA8},                // 10GBASE-T: "Copper"
        {"", 1000, 1, 0x20, 2, 0, 2, 0xCA8},             // held at 1 Gb: 1000BASE-T, still "Copper"
        {"sr_sx", 0, 1, 0x80, 35, 1, 5, 0xA0},           // "SR 10gb" on fibre
        {"lr", 0, 1, 0x80, 33, 1, 5, 0x80},              // "LR 10gb"
        {"da_passive", 0, 1, 0x80, 16, 6, 5, 0x80},      // "SFI 10gb ..." on direct attach
        {"lr", 1000, 0, 0, 1, 1, 5, 0x80},               // media but no common speed: fibre by the module
        {"absent", 0, 0, 0, 0, 0xFFFF, 5, 0},            // an empty cage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Module) + " " + std::to_string(c.Mbps));
        OpenPort(c.Module, c.Mbps);
        KEL_LINK_STATE state{};
        ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.Size, 36u);
        EXPECT_EQ(state.LinkEstablished, c.Up);
        EXPECT_EQ(state.LinkSpeedDuplex, c.Speed);
        EXPECT_EQ(KelGetConnectionType(Handle), c.Connection);
        EXPECT_EQ(KelGetMediaType(Handle), c.Media);
        uint32_t count = 0;
        KelGetSupportedConnectionTypes(Handle, nullptr, &count);
        EXPECT_EQ(count, c.Supported);
        uint32_t speeds = 0;
        EXPECT_EQ(KelGetLinkCapabilities(Handle, &speeds), KEL_SUCCESS);
        EXPECT_EQ(speeds, c.Capabilities);
        EXPECT_EQ(Context().ToolsAciNesting, 0);
        StopHost();
    }
}

// A connection type forced through the dispatcher changes the PHY types the link runs
// on; forcing the first back restores it.
TEST_F(PesvoLinkTest, ConnectionTypeRoundTrip)
{
    OpenPort("");
    uint32_t count = 2;
    uint32_t types[2] = {};
    ASSERT_EQ(KelGetSupportedConnectionTypes(Handle, types, &count), KEL_SUCCESS);
    EXPECT_EQ(types[0], 2u);   // "Copper"
    EXPECT_EQ(types[1], 64u);  // "Copper 5gb"
    ASSERT_EQ(KelSetConnectionType(Handle, 64), KEL_SUCCESS);
    EXPECT_EQ(KelGetConnectionType(Handle), 64u);
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x800u);
    ASSERT_EQ(KelSetConnectionType(Handle, 2), KEL_SUCCESS);
    EXPECT_EQ(KelGetConnectionType(Handle), 2u);
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
}

// The PHY types of the port's physical layers, with the bits the library numbers apart
// moved to their places; a cage without a module has none.
TEST_F(PesvoLinkTest, SupportedPhyTypes)
{
    struct Case {
        const char* Module;
        uint64_t Types;
    };
    const Case cases[] = {
        {"", 0x7ull | 1ull << 32 | 1ull << 33},  // 10G/1G/100M BASE-T, 2.5G and 5G BASE-T moved
        {"sr_sx", 1ull << 31 | 0x40},            // 1000BASE-SX moved, 10GBASE-SR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Module);
        OpenPort(c.Module);
        uint64_t types = 0;
        ASSERT_EQ(KelGetSupportedPhyTypes(Handle, &types), KEL_SUCCESS);
        EXPECT_EQ(types, c.Types);
        StopHost();
    }
}

// Flow control asks for a configuration only when the pause bits change; the link then
// negotiates what was asked for.
TEST_F(PesvoLinkTest, FlowControlSendsOnlyAChange)
{
    struct Case {
        uint32_t Requested;
        uint64_t Sent;
        uint32_t Negotiated;
    };
    const Case cases[] = {{3, 0, 3}, {1, 1, 1}, {2, 1, 2}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Requested);
        OpenPort("");
        Hw()->fc.requested_mode = c.Requested;
        const uint64_t before = Sent(0x0601);
        EXPECT_EQ(tolva_setup_fc(Hw()), 0);
        EXPECT_EQ(Sent(0x0601) - before, c.Sent);
        KEL_LINK_STATE state{};
        ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.FlowControl, c.Negotiated);
        Hw()->mac.ops.fc_autoneg(Hw());
        EXPECT_EQ(Hw()->fc.fc_was_autonegged, 1);
        EXPECT_EQ(Hw()->fc.current_mode, c.Negotiated);
        StopHost();
    }
}

// The active-configuration edits send a configuration each time; powering the PHY down
// takes the link down, powering it up brings it back.
TEST_F(PesvoLinkTest, PowerAndEeeEdits)
{
    OpenPort("");
    const uint64_t before = Sent(0x0601);
    ASSERT_EQ(tolva_setup_eee(Hw(), true), 0);
    ASSERT_EQ(tolva_setup_eee(Hw(), false), 0);
    EXPECT_EQ(Sent(0x0601) - before, 2u);
    ASSERT_EQ(tolva_set_phy_power(Hw(), false), 0);
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 0);
    ASSERT_EQ(tolva_set_phy_power(Hw(), true), 0);
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1);
}

// Report modes with bit 0 or bits 4-7 set are refused before anything is sent.
TEST_F(PesvoLinkTest, BadReportModesAreNotSent)
{
    OpenPort("");
    for (uint16_t mode : {1, 16, 0x80}) {
        SCOPED_TRACE(mode);
        const uint64_t before = Sent(0x0600);
        tolva_aci_phy_caps caps{};
        EXPECT_EQ(tolva_aci_get_phy_caps(Hw(), false, mode, &caps), -5);
        EXPECT_EQ(Sent(0x0600), before);
    }
}

// The link set-up asks for the PHY types of the advertised speeds only.
TEST_F(PesvoLinkTest, LinkSetUpAdvertisesOnlyItsSpeeds)
{
    OpenPort("");
    const uint64_t first = Counter("tolva.pesvo.phy.link_restarts");
    ASSERT_EQ(tolva_setup_link(Hw(), 0x20 | 0x80, false), 0);
    EXPECT_EQ(Hw()->aci.link.last_phy_cfg.phy_type_low, 0x1004u);  // 1000BASE-T and 10GBASE-T of the defaults
    EXPECT_EQ(Hw()->aci.link.last_phy_cfg.caps & 0x28, 0x28);
    EXPECT_EQ(Counter("tolva.pesvo.phy.link_restarts") - first, 1u);
    // An empty cage only restarts negotiation.
    StopHost();
    OpenPort("absent");
    const uint64_t before = Sent(0x0601);
    const uint64_t restarts = Counter("tolva.pesvo.phy.link_restarts");
    ASSERT_EQ(tolva_setup_link(Hw(), 0x80, false), 0);
    EXPECT_EQ(Sent(0x0601), before);
    EXPECT_EQ(Counter("tolva.pesvo.phy.link_restarts") - restarts, 1u);
}

// A link that does not come up is waited for up to the maximum link-up time.
TEST_F(PesvoLinkTest, CheckLinkWaitsOnTheVirtualClock)
{
    OpenPort("absent");
    Hw()->mac.max_link_up_time = 90;
    const uint64_t start = Session().Host.VirtualNanoseconds;
    uint32_t speed = 1;
    bool up = true;
    EXPECT_EQ(tolva_check_link(Hw(), &speed, &up, true), 0);
    EXPECT_FALSE(up);
    EXPECT_EQ(speed, 0u);
    const uint64_t elapsedMs = (Session().Host.VirtualNanoseconds - start) / 1000000;
    EXPECT_GE(elapsedMs, 9000u);
    EXPECT_LT(elapsedMs, 9500u);
}

// Module classes from the module types: the SFP type and the module layer's class.
TEST_F(PesvoLinkTest, ModuleIdentification)
{
    struct Case {
        const char* Module;
        int32_t Status;
        uint32_t SfpType;
        uint32_t Class;
    };
    const Case cases[] = {
        {"da_passive", 0, 0, 0}, {"1g_t", 0, 1, 1}, {"lr", 0, 2, 1}, {"absent", -20, 0xFFFE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Module);
        OpenPort(c.Module);
        EXPECT_EQ(Hw()->phy.ops.identify_sfp(Hw()), c.Status);
        EXPECT_EQ(Hw()->phy.sfp_type, c.SfpType);
        EXPECT_EQ(KelGetSfpType(Handle), c.Class);
        StopHost();
    }
}

// Link-status events reach the direct transport only.
TEST_F(PesvoLinkTest, LinkChangeEvents)
{
    struct Case {
        uint32_t Flags;
        bool Changed;
    };
    for (const Case& c : {Case{DirectFlags, true}, Case{ToolsFlags, false}}) {
        SCOPED_TRACE(c.Flags);
        OpenPort("", 0, c.Flags);
        Session().Host.Faults.PesvoEvents = 2;
        EXPECT_EQ(KelHasLinkChanged(Handle), c.Changed);
        EXPECT_FALSE(KelHasLinkChanged(Handle));
        StopHost();
    }
}

// The PHY's temperature alarm through the over-temperature check; the overheating slot
// reads the firmware's thermal cause.
TEST_F(PesvoLinkTest, TemperatureChecks)
{
    OpenPort("");
    uint8_t hot = 1;
    EXPECT_EQ(Hw()->phy.ops.check_overtemp(Hw()), 0);
    ASSERT_EQ(KelCheckOverheating(Handle, &hot), KEL_SUCCESS);
    EXPECT_EQ(hot, 0);
    Knobs(PesvoBus).Pesvo.PhyOvertemp = true;  // the PHY's alarm and the thermal cause
    EXPECT_EQ(Hw()->phy.ops.check_overtemp(Hw()), -26);
    ASSERT_EQ(KelCheckOverheating(Handle, &hot), KEL_SUCCESS);
    EXPECT_EQ(hot, 1);
}

// Full initialisation clears the link-event mask; a plain one does not.
TEST_F(PesvoLinkTest, FullInitialisationClearsTheEventMask)
{
    for (uint32_t flags : {ToolsFlags, ToolsFlags | FullInit}) {
        SCOPED_TRACE(flags);
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PesvoBus, 0, flags), KEL_SUCCESS);
        EXPECT_EQ(Sent(0x0613), (flags & FullInit) != 0 ? 1u : 0u);
        StopHost();
    }
}

// The FPGA platform sends no PHY command: a 1 Gb copper link without autonegotiation,
// reported up.
TEST_F(PesvoLinkTest, FpgaPlatformTakesNoPhyCommand)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == PesvoBus) {
                function.DeviceId = 0x57AC;
            }
        }
        Host.Faults.PesvoEvents = 0;
    });
    ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    EXPECT_EQ(Hw()->aci.no_phy_cfg, 1);
    KEL_LINK_STATE state{};
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, 1);
    uint32_t speeds = 0;
    ASSERT_EQ(KelGetLinkCapabilities(Handle, &speeds), KEL_SUCCESS);
    EXPECT_EQ(speeds, 0x20u);
    EXPECT_EQ(KelGetMediaType(Handle), 0u);  // copper
    EXPECT_EQ(tolva_setup_link(Hw(), 0x80, false), 0);
    uint16_t version = 0x1234;
    EXPECT_EQ(tolva_get_phy_firmware_version(Hw(), &version), 0);
    EXPECT_EQ(version, 0x1234);
    EXPECT_EQ(PhyCommands(), 0u);
}

}  // namespace

namespace {

// The model's reset: the device reset under the firmware semaphore, the reset
// configuration written, the receive-address table sized to 128 entries.
TEST_F(PesvoLinkTest, HardwareReset)
{
    OpenPort("");
    const uint64_t resets = Counter("tolva.resets.device");
    Hw()->mac.num_rar_entries = 0;
    EXPECT_EQ(tolva_reset_hw(Hw()), 0);
    EXPECT_EQ(Counter("tolva.resets.device") - resets, 1u);
    EXPECT_EQ(DeviceRegister(PesvoBus, 0x3C00), 0x60000u);
    EXPECT_EQ(Hw()->mac.num_rar_entries, 128u);
    EXPECT_EQ(Hw()->aci.link.fw_managed, 1);  // the firmware runs: FWSM bit 0
}

}  // namespace
}  // namespace tolva_pesvo_link_test

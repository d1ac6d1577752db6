// Module 3's loopback modes on the simulated adapters of every generation, opened for
// transmit/receive as a caller opens them: each mode entered and reported by the link
// state, frames sent on a ring coming back whole where the port loops them, the mode left
// again; modes a port does not have; the link and adapter resets that enter and leave a
// mode; the transceiver sequence's bounded busy waits; the line loopback.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module3/tolva_loopback.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "sim/core/device_store.h"
#include "sim/tolva/tolva_loopback.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_loopback_test {
namespace {

using namespace tolvatest;

constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint32_t FlashInit = 0x60000000;  // EEPROM and flash services
constexpr KEL_STATUS NotOffered = 0xC86A0003;
constexpr KEL_STATUS TimedOut = 0xC86A0004;
constexpr KEL_STATUS NoResource = 0xC86A2014;
constexpr uint32_t None = 0, Mac = 1, Phy = 2, Transceiver = 3, External = 4;
constexpr uint32_t RegHlreg0 = 0x4240;
constexpr uint32_t RegAutoc = 0x42A0;
constexpr uint32_t RegLineLoopback = 0x42B8;

// A port of the mixed host: its bus, device and function, a device ID it is given instead
// of its own (0 keeps it) and the PHY it is given (empty keeps the board's).
struct Board {
    const char* Name;
    uint8_t Bus;
    uint8_t Device;
    uint8_t Function;
    uint16_t DeviceId;
    const char* Phy;
};
constexpr Board Pavek = {"pavek", 0x20, 0, 0, 0, ""};
constexpr Board PavekCopper = {"pavek 10GBASE-T", 0x20, 0, 0, 0x10C8, ""};
constexpr Board Pavil = {"pavil", PavilBus, 0, 0, 0, ""};
constexpr Board Pemra = {"Pemra", PemraBus, 0, 0, 0, ""};
constexpr Board Penko = {"Penko", 0x1E, 0, 0, 0, ""};
constexpr Board PenkoEmX = {"PenkoEM_x SFP", 0x1F, 0, 0, 0, ""};
constexpr Board PenkoEmA = {"PenkoEM_a copper", 0x1F, 1, 0, 0, ""};
constexpr Board Pesvo = {"Pesvo", 0x18, 0, 0, 0, ""};

class TolvaLoopbackTest : public TolvaSimTest {
protected:
    // The board's host from its power-up state, nothing in any cage (so an external
    // loopback sends nothing back), the port open for transmit/receive with its receive unit on.
    void Bring(const Board& B, const std::function<void(sim::SimFunction&)>& Change = {}, uint32_t Flags = TxRxInit)
    {
        Board_ = B;
        StopHost();
        std::error_code ignored;
        std::filesystem::remove_all(Directory / sim::TolvaDirectoryName, ignored);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Wire.Cable.clear();
                if (function.Bus != B.Bus || function.Device != B.Device) {
                    continue;
                }
                function.Tolva.Present = true;
                if (B.DeviceId != 0) {
                    function.DeviceId = B.DeviceId;
                }
                if (B.Phy[0] != 0) {
                    function.Tolva.Phy = B.Phy;
                }
                if (Change) {
                    Change(function);
                }
            }
        });
        std::array<KEL_DEVICE_LOCATION, 64> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count && Handle == nullptr; index++) {
            const KEL_DEVICE_LOCATION& at = scanned[index];
            if (at.Bus == B.Bus && KelLocationDevice(at) == B.Device && KelLocationFunction(at) == B.Function) {
                ASSERT_EQ(KelInitializeAdapter(at, nullptr, &Handle, Flags), KEL_SUCCESS);
            }
        }
        ASSERT_NE(Handle, nullptr);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
    }
    const sim::SimFunction& Port() { return *Session().Host.FindFunction(0, Board_.Bus, Board_.Device, Board_.Function); }
    uint32_t Reg(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Port(), false, Offset, &value));
        return value;
    }
    // The loopback the simulated port's registers put it in.
    sim::SimWireLoopback WireLoopback()
    {
        sim::SimWireLoopback loopback = sim::SimWireLoopback::None;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Port(), [&](sim::SimDeviceVisit& V) { loopback = sim::TolvaPortLoopback(V); }, nullptr));
        return loopback;
    }
    // The adapter's settings with the mode, kept in the adapter as the link reset keeps them.
    KEL_LINK_SETTINGS Settings(uint32_t Mode)
    {
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        EXPECT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.LoopbackMode = Mode;
        Handle->LinkSettings = settings;
        return settings;
    }
    uint32_t Reported()
    {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        return state.LoopbackMode;
    }
    // Whether frames sent come back whole and in order (nothing else arrives).
    bool FramesComeBack()
    {
        const std::vector<std::vector<uint8_t>> sent = {Frame(60, 1), Frame(1514, 2)};
        for (const std::vector<uint8_t>& frame : sent) {
            EXPECT_EQ(KelTransmitData(Handle, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), KEL_SUCCESS);
        }
        bool whole = true;
        for (const std::vector<uint8_t>& frame : sent) {
            std::vector<uint8_t> buffer(16384);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint32_t flags = 0;
            if (KelReceiveData(Handle, buffer.data(), &size, &flags) != KEL_SUCCESS) {
                return false;
            }
            buffer.resize(size);
            whole = whole && buffer == frame;
        }
        std::vector<uint8_t> buffer(16384);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t flags = 0;
        EXPECT_EQ(KelReceiveData(Handle, buffer.data(), &size, &flags), NoResource) << "nothing more came";
        return whole;
    }
    Board Board_{};
};

// One mode on one port: what entering it answers, what the link state then reports and
// whether the port loops frames.
struct ModeCase {
    uint32_t Mode;
    KEL_STATUS Status;
    uint32_t Reported;
    bool Looped;
};
struct GenerationCase {
    Board Port;
    std::vector<ModeCase> Modes;
};

// Every generation and mode: entered, reported by the link state and the registers, frames
// through the loop, left again (no loop, mode 0). A mode a port lacks answers 0xC86A0003;
// external loopback applies its settings and answers 0xC86A0003 but on the external
// 10GBASE-T PHY, as the modes are defined; its frames need a plug in the empty cage.
TEST_F(TolvaLoopbackTest, EveryGenerationEntersReportsAndLeavesEachMode)
{
    const GenerationCase generations[] = {
        {Pavek, {{Mac, 0, Mac, true}, {Phy, NotOffered, None, false}, {Transceiver, 0, Transceiver, true},
                 {External, NotOffered, None, false}}},
        {Pavil, {{Mac, 0, Mac, true}, {Phy, NotOffered, None, false}, {Transceiver, 0, Transceiver, true},
                 {External, NotOffered, External, true}}},
        {Pemra, {{Mac, 0, Mac, true}, {Phy, 0, Phy, true}, {Transceiver, NotOffered, None, false},
                 {External, NotOffered, External, true}}},
        {Penko, {{Mac, 0, Mac, true}, {Phy, 0, Phy, true}, {Transceiver, NotOffered, None, false},
                 {External, NotOffered, External, true}}},
        {PenkoEmX, {{Mac, 0, Mac, true}, {Phy, NotOffered, None, false}, {Transceiver, NotOffered, None, false},
                    {External, NotOffered, None, false}}},
        {PenkoEmA, {{Mac, 0, Mac, true}, {Phy, 0, Phy, true}, {Transceiver, NotOffered, None, false},
                    {External, 0, External, true}}},
        {Pesvo, {{Mac, 0, Mac, true}, {Phy, 0, Phy, true}, {Transceiver, NotOffered, None, false},
                 {External, NotOffered, None, false}}},
    };
    for (const GenerationCase& g : generations) {
        for (const ModeCase& m : g.Modes) {
            SCOPED_TRACE(std::string(g.Port.Name) + " mode " + std::to_string(m.Mode));
            Bring(g.Port);
            EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(m.Mode)), m.Status);
            EXPECT_EQ(Reported(), m.Reported);
            EXPECT_EQ(WireLoopback() != sim::SimWireLoopback::None, m.Looped);
            EXPECT_EQ(FramesComeBack(), m.Looped && m.Mode != External);

            EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(None)), KEL_SUCCESS);
            EXPECT_EQ(Reported(), None);
            EXPECT_EQ(WireLoopback(), sim::SimWireLoopback::None) << "left";
            EXPECT_FALSE(FramesComeBack());
        }
    }
}

// The embedded boards' transceiver blocks behind the side-band fabric, by device ID: the
// device sequences (SFI, KR, SGMII) and the first variant's KR and KX4 blocks loop the
// port; the SFI block shows it at a bit the mode is not read from, so it reports none.
TEST_F(TolvaLoopbackTest, EmbeddedTransceiverBlocksByDevice)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t Reported;
    };
    const Case cases[] = {{0x15C4, None}, {0x15C2, Transceiver}, {0x15C6, Transceiver}, {0x15A7, Transceiver},
                          {0x15AA, Transceiver}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        Bring({"embedded", 0x1F, 0, 0, c.DeviceId, ""});
        EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(Transceiver)), KEL_SUCCESS);
        EXPECT_EQ(Reported(), c.Reported);
        EXPECT_EQ(WireLoopback(), sim::SimWireLoopback::Transceiver);
        EXPECT_TRUE(FramesComeBack());
        // The reported mode is what is left: the SFI block stays looped.
        EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(None)), KEL_SUCCESS);
        EXPECT_EQ(WireLoopback() == sim::SimWireLoopback::None, c.Reported == Transceiver);
    }
}

// The SFI block's two waits for the PHY control's busy bit end after their bound when the
// bit never clears: the sequence fails with 0xC86A0004 instead of hanging.
TEST_F(TolvaLoopbackTest, StuckPhyControlEndsTheSfiSequence)
{
    Bring({"embedded SFI", 0x1F, 0, 0, 0x15C4, ""}, [](sim::SimFunction& F) { F.Tolva.PmdControlStuck = true; });
    EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(Transceiver)), TimedOut);
    EXPECT_EQ(WireLoopback(), sim::SimWireLoopback::None) << "the sequence stopped before the loop";
}

// The 1 Gb/s copper PHY: its control register's loopback bit, and the external loopback
// bit on its MAC-interface page (the page register put back), whose frames the empty cage
// does not send back.
TEST_F(TolvaLoopbackTest, OneGigabitCopperPhy)
{
    for (const ModeCase& m : {ModeCase{Phy, 0, Phy, true}, ModeCase{External, NotOffered, External, true}}) {
        SCOPED_TRACE(m.Mode);
        Bring({"embedded 1G copper", 0x1F, 0, 0, 0x15AE, ""});
        EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(m.Mode)), m.Status);
        EXPECT_EQ(Reported(), m.Reported);
        EXPECT_EQ(FramesComeBack(), m.Mode != External);
        uint16_t page = 0xFFFF;
        ASSERT_EQ(KelReadPhyRegister(Handle, 22, &page), KEL_SUCCESS);
        EXPECT_EQ(page, 0u);
        EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(None)), KEL_SUCCESS);
        EXPECT_EQ(Reported(), None);
    }
}

// The mode already in place changes nothing; an unknown mode leaves the current one and
// answers 0xC86A0003.
TEST_F(TolvaLoopbackTest, SameModeKeepsAndUnknownModeLeaves)
{
    Bring(Pemra);
    ASSERT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(Phy)), KEL_SUCCESS);
    const uint32_t forcedLink = Reg(0x4330);
    EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(Phy)), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x4330), forcedLink) << "not left and entered again";
    EXPECT_EQ(Reported(), Phy);
    EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(5)), NotOffered);
    EXPECT_EQ(Reported(), None);
    EXPECT_EQ(_KelTolvaGetInterface(Handle)->LoopbackMode, None);
}

// pavek's MAC loopback forces the link up at 10 Gb/s without autonegotiation, or at 1 Gb/s
// when that speed is forced; leaving it takes the stored link mode back.
TEST_F(TolvaLoopbackTest, PavekMacLoopbackLinkMode)
{
    for (uint32_t forced : {32u, 128u}) {
        SCOPED_TRACE(forced);
        Bring(Pavek);
        const uint32_t before = Reg(RegAutoc) & 0xE000;
        KEL_LINK_SETTINGS settings = Settings(Mac);
        settings.ForcedSpeedDuplex = forced;
        Handle->LinkSettings = settings;
        ASSERT_EQ(_KelTolvaSetLoopbackMode(Handle, settings), KEL_SUCCESS);
        EXPECT_EQ(Reg(RegAutoc) & 0xE001, (forced == 32 ? 0u : 0x2000u) | 1u);
        ASSERT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(None)), KEL_SUCCESS);
        EXPECT_EQ(Reg(RegAutoc) & 0xE001, before);
    }
}

// The 10GBASE-T PHY of the first generation needs 4 s in PHY loopback before it reports it.
TEST_F(TolvaLoopbackTest, TnPhyLoopbackWaitsFourSeconds)
{
    Bring(PavekCopper);
    const uint64_t start = sim::HostClockNanoseconds(Session());
    EXPECT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(Phy)), KEL_SUCCESS);
    EXPECT_GE(sim::HostClockNanoseconds(Session()) - start, 4000000000ull);
    EXPECT_EQ(Reported(), Phy);
}

// The public road: the link reset takes the mode in its settings and reports it in the
// state record; the adapter reset leaves any mode (its defaults name none).
TEST_F(TolvaLoopbackTest, LinkResetEntersAndAdapterResetLeaves)
{
    for (const Board& b : {Pavil, Pemra, Pesvo}) {
        SCOPED_TRACE(b.Name);
        Bring(b);
        const uint32_t mode = b.Bus == PavilBus ? Transceiver : Phy;
        KEL_LINK_SETTINGS settings = Settings(mode);
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        ASSERT_EQ(KelResetLink(Handle, &settings, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, mode);
        EXPECT_TRUE(FramesComeBack());
        settings.LoopbackMode = None;
        ASSERT_EQ(KelResetLink(Handle, &settings, &state), KEL_SUCCESS);
        EXPECT_EQ(state.LoopbackMode, None);

        settings.LoopbackMode = Mac;
        ASSERT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
        ASSERT_EQ(Reported(), Mac);
        if (b.Bus != Pesvo.Bus) {
            ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
            EXPECT_EQ(Reported(), None);
            EXPECT_EQ(Handle->LinkSettings.LoopbackMode, None);
        }
    }
}

// pavil's and pavek's line loopback: the bit of 0x42B8 both ways, refused while a loopback
// mode is active.
TEST_F(TolvaLoopbackTest, LineLoopback)
{
    Bring(Pavil);
    ASSERT_EQ(KelSetLineLoopback(Handle, true), KEL_SUCCESS);
    EXPECT_NE(Reg(RegLineLoopback) & 0x800, 0u);
    ASSERT_EQ(KelSetLineLoopback(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(Reg(RegLineLoopback) & 0x800, 0u);
    ASSERT_EQ(_KelTolvaSetLoopbackMode(Handle, Settings(Mac)), KEL_SUCCESS);
    EXPECT_NE(Reg(RegHlreg0) & 0x8000, 0u);
    EXPECT_EQ(KelSetLineLoopback(Handle, true), NotOffered);
    EXPECT_EQ(KelSetLineLoopback(Handle, false), KEL_SUCCESS);
}

// The newest model's activation reset on a fully opened port restores it as a reset does,
// the default settings leaving the PHY loopback its firmware runs.
TEST_F(TolvaLoopbackTest, PesvoActivationResetLeavesThePhyLoopback)
{
    Bring(Pesvo, {}, TxRxInit | FlashInit);
    KEL_LINK_SETTINGS settings = Settings(Phy);
    ASSERT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
    ASSERT_EQ(Reported(), Phy);
    ASSERT_EQ(WireLoopback(), sim::SimWireLoopback::Phy);
    // A module update with activation makes the EMP reset available.
    std::vector<uint8_t> nvm(0x40000, 0);
    ASSERT_EQ(KelReadFlashModule(Handle, 14, 0, nvm.data(), 0x40000), KEL_SUCCESS);
    ASSERT_EQ(KelUpdateFlashModuleEx(Handle, 14, nvm.data(), 0x40000, 0x1080), KEL_SUCCESS);
    ASSERT_EQ(KelResetAdapterEx(Handle, 9), KEL_SUCCESS);
    EXPECT_EQ(Reported(), None);
    EXPECT_EQ(WireLoopback(), sim::SimWireLoopback::None) << "the firmware's loopback is off";
}

}  // namespace
}  // namespace tolva_loopback_test

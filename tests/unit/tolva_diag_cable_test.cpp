// Module 3's cable checks through the library's cable-quality entry point, on the mixed
// host's module-3 ports brought up for traffic in diagnostic-driver mode: which check a
// port gets, what each TDR (the TN PHY's, the 10GBASE-T PHYs', the firmware's) makes of
// the port's cable descriptor, and the serial link's figure as a quality.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "sim/core/cable_descriptor.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/tolva_d_cable.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_cable_test {
namespace {

using namespace tolvadiag;
using sim::SimPairFault;

constexpr KEL_STATUS CableFailure = 0xC86B6010;
constexpr KEL_STATUS FirmwareCheckFailed = 3;

using Edit = std::function<void(sim::SimFunction&)>;

// What a check leaves: its status, the quality, and the record.
struct Finding {
    KEL_STATUS Status;
    int32_t Quality;
    uint32_t FaultType;
    uint32_t FaultDistance;
    uint32_t FaultyPairs;
    std::array<std::array<uint32_t, 2>, 4> Pairs;  // status and distance of pairs A to D
};

constexpr std::array<std::array<uint32_t, 2>, 4> NoPairs{};

class TolvaDiagCableTest : public TolvaDiagTest {
protected:
    // The port brought up with its board and cable changed as the case says.
    VEMB_ADAPTER_NODE* Bring(const Port& At, const Edit& Board, const Edit& Cable, uint32_t Flags = F31)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            Change(Host, At, [&](sim::SimFunction& F) {
                F.Tolva.Present = true;
                if (Board) {
                    Board(F);
                }
                if (Cable) {
                    Cable(F);
                }
            });
        });
        return Open(At, Flags);
    }
    // The check as a caller runs it, from a record and quality it filled with junk.
    static Finding Check(VEMB_ADAPTER_NODE* Node)
    {
        VEMB_CABLE_QUALITY record;
        std::memset(&record, 0xA5, sizeof(record));
        int32_t quality = -1;
        const KEL_STATUS status = VembGetCableQuality(Node, &quality, &record);
        Finding found{status, quality, record.FaultType, record.FaultDistance, record.FaultyPairCount, {}};
        for (uint32_t pair = 0; pair < 4; pair++) {
            found.Pairs[pair] = {record.Pairs[pair].Status, record.Pairs[pair].Distance};
        }
        return found;
    }
    static void Expect(const Finding& Got, const Finding& Want)
    {
        EXPECT_EQ(Got.Status, Want.Status) << std::hex << Got.Status;
        EXPECT_EQ(Got.Quality, Want.Quality);
        EXPECT_EQ(Got.FaultType, Want.FaultType);
        EXPECT_EQ(Got.FaultDistance, Want.FaultDistance);
        EXPECT_EQ(Got.FaultyPairs, Want.FaultyPairs);
        EXPECT_EQ(Got.Pairs, Want.Pairs);
    }
};

void TnBoard(sim::SimFunction& F) { F.DeviceId = 0x10C8; }
void CopperBoard(sim::SimFunction& F) { F.Tolva.Phy = "copper_t"; }
Edit Module(const char* Kind)
{
    return [=](sim::SimFunction& F) { F.Tolva.Module = Kind; };
}

Edit Pairs(uint32_t Length, std::array<sim::SimCablePair, 4> Faults, bool NeverCompletes = false)
{
    return [=](sim::SimFunction& F) {
        F.Cable.Length = Length;
        for (uint32_t pair = 0; pair < 4; pair++) {
            F.Cable.Pairs[pair] = Faults[pair];
        }
        F.Cable.TdrNeverCompletes = NeverCompletes;
    };
}

constexpr sim::SimCablePair Ok{};
constexpr sim::SimCablePair OpenAt(uint32_t M) { return {SimPairFault::Open, M}; }
constexpr sim::SimCablePair ShortAt(uint32_t M) { return {SimPairFault::Short, M}; }
constexpr sim::SimCablePair CrossShortAt(uint32_t M) { return {SimPairFault::CrossShort, M}; }
constexpr sim::SimCablePair ErrorAt(uint32_t M) { return {SimPairFault::Error, M}; }
constexpr sim::SimCablePair MismatchAt(uint32_t M) { return {SimPairFault::Mismatch, M}; }

// The check a node gets: by MAC type, PHY type and the PHY types it supports, only when it
// was brought up for traffic; the 1 Gb/s copper PHYs (a PHY of its own or the firmware's)
// get the PHY loopback and overheat slots but no cable check, and a port not brought up
// for traffic gets none of the three.
TEST_F(TolvaDiagCableTest, TheSlotFollowsMacAndPhy)
{
    using Check = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, int32_t*, VEMB_CABLE_QUALITY*);
    enum class PhySlots { Unchecked, Set, Empty };
    struct Case {
        const char* Name;
        Port At;
        Edit Board;
        uint32_t Flags;
        Check Expected;
        PhySlots Phy;
    };
    const Case cases[] = {
        {"TN PHY", Pavek, TnBoard, F31, _VembTolvaGetCableQuality, PhySlots::Set},
        {"10GBASE-T PHY", Pavil, CopperBoard, F31, _VembTolvaGetCableQualityAq, PhySlots::Set},
        {"10GBASE-T PHY, third generation", Pemra, CopperBoard, F31, _VembTolvaGetCableQualityAq, PhySlots::Set},
        {"external 10GBASE-T PHY", PenkoEmA, {}, F31, _VembTolvaGetCableQualityAq, PhySlots::Set},
        {"serial link, optical", Pavil, {}, F31, _VembTolvaGetCableQualitySerialLink, PhySlots::Unchecked},
        {"serial link, direct attach", Pavil, Module("da_passive"), F31, _VembTolvaGetCableQualitySerialLink,
         PhySlots::Unchecked},
        {"1 Gb/s optical module", Pavil, Module("1g_sx"), F31, nullptr, PhySlots::Unchecked},
        {"firmware", Pesvo, {}, F31, _VembPesvoGetCableQuality, PhySlots::Unchecked},
        {"not for traffic", Pavek, TnBoard, F30, nullptr, PhySlots::Empty},
        {"firmware, not for traffic", Pesvo, {}, F29, nullptr, PhySlots::Empty},
        {"1 Gb/s copper PHY", PenkoEmX, [](sim::SimFunction& F) { F.DeviceId = 0x15AE; }, F31, nullptr, PhySlots::Set},
        {"1 Gb/s firmware PHY", PenkoEmA, [](sim::SimFunction& F) { F.DeviceId = 0x15E4; }, F31, nullptr,
         PhySlots::Set},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Bring(c.At, c.Board, {}, c.Flags);
        ASSERT_NE(node, nullptr);
        const VEMB_FAMILY_FUNCTIONS& f = node->FamilyFunctions;
        EXPECT_EQ(f.VembGetCableQuality, c.Expected);
        if (c.Expected == nullptr) {
            int32_t quality = 0;
            EXPECT_EQ(VembGetCableQuality(node, &quality, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
        }
        if (c.Phy != PhySlots::Unchecked) {
            const bool set = c.Phy == PhySlots::Set;
            EXPECT_EQ(f.VembTestPhyLoopback != nullptr, set);
            EXPECT_EQ(f.VembCheckOverheat != nullptr, set);
        }
        Close();
    }
}

// The TN PHY's lengths come in tenths of a metre and give whole metres; every pair tells
// its length, a faulty one to its fault; the nearest open or short within 300 m is the
// cable's fault. A TDR that never completes fails after its five attempts.
TEST_F(TolvaDiagCableTest, TnPhyTdrReportsTheCable)
{
    struct Case {
        const char* Name;
        Edit Cable;
        Finding Want;
    };
    const Case cases[] = {
        {"good cable", {}, {0, 9, 0, 0, 0, NoPairs}},
        {"open and short", Pairs(50, {OpenAt(12), Ok, ShortAt(40), Ok}),
         {0, 0, 2, 12, 2, {{{2, 12}, {0, 50}, {1, 40}, {0, 50}}}}},
        {"the nearer of two faults", Pairs(80, {OpenAt(60), CrossShortAt(25), Ok, Ok}),
         {0, 0, 1, 25, 2, {{{2, 60}, {1, 25}, {0, 80}, {0, 80}}}}},
        {"a mismatch is no fault to it", Pairs(20, {MismatchAt(7), Ok, Ok, Ok}), {0, 9, 0, 0, 0, NoPairs}},
        {"a fault beyond 300 m", Pairs(700, {Ok, Ok, Ok, OpenAt(650)}),
         {0, 0, 0, 300, 1, {{{0, 700}, {0, 700}, {0, 700}, {2, 650}}}}},
        {"never completes", Pairs(3, {OpenAt(2), Ok, Ok, Ok}, true), {CableFailure, 0, 0, 300, 0, NoPairs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Bring(Pavek, TnBoard, c.Cable);
        ASSERT_NE(node, nullptr);
        Expect(Check(node), c.Want);
        Close();
    }
}

// The 10GBASE-T PHYs: each faulty pair at its distance, good pairs at 0; the nearest open
// or short within 100 m is the fault; a pair the test could not judge ends the check as a
// test error unless a fault came before it; a mismatch leaves the cable good.
TEST_F(TolvaDiagCableTest, TenGigabitPhyTdrReportsTheCable)
{
    struct Case {
        const char* Name;
        Edit Cable;
        Finding Want;
        bool Measured = true;  // the TDR completed
    };
    const Case cases[] = {
        {"good cable", {}, {0, 9, 0, 0, 0, NoPairs}},
        {"open and short", Pairs(50, {OpenAt(12), Ok, ShortAt(40), Ok}),
         {0, 0, 2, 12, 2, {{{2, 12}, {0, 0}, {1, 40}, {0, 0}}}}},
        {"the nearer of two faults", Pairs(90, {ShortAt(70), Ok, Ok, OpenAt(33)}),
         {0, 0, 2, 33, 2, {{{1, 70}, {0, 0}, {0, 0}, {2, 33}}}}},
        {"a fault beyond 100 m", Pairs(200, {Ok, OpenAt(150), Ok, Ok}),
         {0, 0, 0, 100, 1, {{{0, 0}, {2, 150}, {0, 0}, {0, 0}}}}},
        {"a test error first", Pairs(50, {Ok, ErrorAt(30), OpenAt(10), Ok}),
         {CableFailure, 0, 3, 30, 1, {{{0, 0}, {3, 30}, {0, 0}, {0, 0}}}}},
        {"a test error after a fault", Pairs(50, {OpenAt(10), ErrorAt(30), Ok, Ok}),
         {0, 0, 2, 10, 1, {{{2, 10}, {3, 30}, {0, 0}, {0, 0}}}}},
        {"a mismatch only", Pairs(20, {Ok, Ok, MismatchAt(7), Ok}), {0, 9, 0, 0, 0, NoPairs}},
        {"never completes", Pairs(3, {OpenAt(2), Ok, Ok, Ok}, true), {CableFailure, 0, 0, 100, 0, NoPairs}, false},
    };
    // The 10GBASE-T PHY on the second and third generations, the external one (type 7).
    for (const Port& port : {Pavil, Pemra, PenkoEmA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(port.Name) + ": " + c.Name);
            VEMB_ADAPTER_NODE* node = Bring(port, port.Mac == KEL_TOLVA_MAC_PENKOEM_A ? Edit{} : CopperBoard, c.Cable);
            ASSERT_NE(node, nullptr);
            const uint64_t linkResets = Counter("tolva.resets.link");
            Expect(Check(node), c.Want);
            if (port.Mac == KEL_TOLVA_MAC_PEMRA) {
                // The third generation resets its link before the test, and after it when it ran.
                EXPECT_EQ(Counter("tolva.resets.link") - linkResets, c.Measured ? 2u : 1u);
            }
            Close();
        }
    }
}

// The firmware's test: codes 1 good, 2 open, 3 and 4 shorts, 0 no verdict (no fault);
// lengths in metres; a test that never completes, or a port that cannot run it, fails
// the check with 3.
TEST_F(TolvaDiagCableTest, FirmwareTdrReportsTheCable)
{
    struct Case {
        const char* Name;
        Edit Cable;
        Finding Want;
    };
    const Case cases[] = {
        {"good cable", {}, {0, 9, 0, 0, 0, NoPairs}},
        {"open and both shorts", Pairs(60, {OpenAt(12), ShortAt(40), Ok, CrossShortAt(25)}),
         {0, 0, 2, 12, 3, {{{2, 12}, {1, 40}, {0, 60}, {1, 25}}}}},
        {"the nearer of two faults", Pairs(60, {OpenAt(50), Ok, CrossShortAt(5), Ok}),
         {0, 0, 1, 5, 2, {{{2, 50}, {0, 60}, {1, 5}, {0, 60}}}}},
        {"no verdict is no fault", Pairs(30, {Ok, ErrorAt(9), Ok, Ok}),
         {0, 0, 0, 300, 0, {{{0, 30}, {0, 9}, {0, 30}, {0, 30}}}}},
        {"never completes", Pairs(3, {OpenAt(2), Ok, Ok, Ok}, true), {FirmwareCheckFailed, 0, 0, 300, 0, NoPairs}},
        {"a cage has no pairs", [](sim::SimFunction& F) { F.Tolva.Module = "sr_sx"; },
         {FirmwareCheckFailed, 0, 0, 300, 0, NoPairs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Bring(Pesvo, {}, c.Cable);
        ASSERT_NE(node, nullptr);
        Expect(Check(node), c.Want);
        Close();
    }
    // A firmware that answers every command busy cannot start the test.
    VEMB_ADAPTER_NODE* node = Bring(Pesvo, {}, {});
    ASSERT_NE(node, nullptr);
    Session().Host.Faults.PesvoBusy = 1000000;
    Expect(Check(node), {FirmwareCheckFailed, 0, 0, 300, 0, NoPairs});
    Session().Host.Faults.PesvoBusy = 0;
}

// The serial link's figure (the sampler's knob, in tenths of a dB) against the steps of the
// port's PHY types: optical ports (0x70) from 16 dB up to above 21, direct attach (0x2808)
// from 14 up to above 19; the record tells fault type 5 and nothing else. Without a figure
// the measurement's status comes back and the caller's quality and record stay.
TEST_F(TolvaDiagCableTest, SerialLinkFigureGivesTheQualityAtItsSteps)
{
    struct Case {
        const char* Module;
        uint32_t Snr;
        int32_t Quality;
    };
    const Case cases[] = {
        {"sr_sx", 250, 5}, {"sr_sx", 211, 5}, {"sr_sx", 209, 4}, {"sr_sx", 196, 4}, {"sr_sx", 194, 3},
        {"sr_sx", 181, 3}, {"sr_sx", 179, 2}, {"sr_sx", 171, 2}, {"sr_sx", 169, 1}, {"sr_sx", 161, 1},
        {"sr_sx", 159, 0}, {"lr", 35, 0},       {"lr", 250, 5},    {"da_passive", 250, 5}, {"da_passive", 191, 5},
        {"da_passive", 189, 4}, {"da_passive", 176, 4}, {"da_passive", 174, 3}, {"da_passive", 161, 3},
        {"da_passive", 159, 2}, {"da_passive", 151, 2}, {"da_passive", 149, 1}, {"da_active", 141, 1},
        {"da_active", 139, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Module) + " " + std::to_string(c.Snr));
        VEMB_ADAPTER_NODE* node =
            Bring(Pavil, [&](sim::SimFunction& F) { F.Tolva.Module = c.Module; F.Tolva.SerialLinkSnr = c.Snr; }, {});
        ASSERT_NE(node, nullptr);
        Expect(Check(node), {0, c.Quality, 5, 0xA5A5A5A5, 0xA5A5A5A5,
                             {{{0xA5A5A5A5, 0xA5A5A5A5}, {0xA5A5A5A5, 0xA5A5A5A5}, {0xA5A5A5A5, 0xA5A5A5A5},
                               {0xA5A5A5A5, 0xA5A5A5A5}}}});
        Close();
    }
    struct Failure {
        const char* Name;
        Edit Board;
        KEL_STATUS Status;
    };
    const Failure failures[] = {
        {"no link", [](sim::SimFunction& F) { F.Tolva.SerialLinkSnr = 250; F.LinkUp = false; }, 0xC86A2008},
        {"no samples", [](sim::SimFunction& F) { F.Tolva.SerialLinkSnr = 0; }, 0xC86A2006},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.Name);
        VEMB_ADAPTER_NODE* node = Bring(Pavil, f.Board, {});
        ASSERT_NE(node, nullptr);
        VEMB_CABLE_QUALITY record{};
        record.FaultType = 7;
        int32_t quality = 42;
        EXPECT_EQ(VembGetCableQuality(node, &quality, &record), f.Status);
        EXPECT_EQ(quality, 42);
        EXPECT_EQ(record.FaultType, 7u);
        // The record may be left out.
        EXPECT_EQ(VembGetCableQuality(node, &quality, nullptr), f.Status);
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_cable_test

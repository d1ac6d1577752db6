// Module 0's boards of the mixed host run their whole supported-test list as a caller runs
// it, through VembPerformDiagnosticTest: in list order on one node, and each test alone on
// a host of its own. Each answer, in order or alone, is the board's answer from the table
// below, so what one test leaves behind cannot change the answer of a test after it.
#include "tests/unit/gemrix_diag_fixture.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "sim/core/wire.h"
#include "sim/sim_platform.h"
#include "vemb/src/gemrix_cable.h"
#include "vemb/src/vembtxrx.h"

namespace gemrix_diag_sequence_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint32_t AllInitFlags = 0xE0000000;  // transmit/receive, flash and NVM: every test listed
constexpr uint32_t ExternalLoopbackTest = 8;
constexpr uint32_t NetworkTest = 12;
constexpr uint32_t TdrTest = 13;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr uint32_t FramesPerSpeed = 10;

struct Board {
    const char* Name;
    uint8_t Bus;
};
void PrintTo(const Board& At, std::ostream* Out) { *Out << At.Name; }

// Function 0 of every module-0 board of the mixed host.
const Board Boards[] = {
    {"bogun", 0x2B},     {"bohak", 0x2C},       {"bokem", 0x2D},      {"bofel", 0x2E},
    {"dapro", 0x30},     {"hemdozesmer", 0x2F}, {"dasol", 0x21},      {"skel", 0x22},
    {"drel", 0x19},      {"velda_yalt", 0x25},  {"drel_giske", 0x26}, {"skel_jarnu", 0x27},
    {"fespo", 0x14},     {"fetru", 0x15},       {"fetru_m88", 0x24},  {"kavro", 0x1A},
    {"kavro_sfp", 0x23}, {"jarko", 0x1B},       {"jesko", 0x1C},
};

// The answers that are not a pass. The TDR test is listed on every copper port above MAC 6,
// but these ports' PHYs have no TDR check of their own (jesko's cable slots are cleared), so
// the test is not implemented there.
struct Answer {
    uint8_t Bus;
    uint32_t Test;
    KEL_STATUS Status;
};
constexpr Answer NotPassing[] = {
    {0x14, TdrTest, NotImplemented},  // fespo
    {0x1C, TdrTest, NotImplemented},  // jesko
    {0x2E, TdrTest, NotImplemented},  // bofel, MAC 11
    {0x24, TdrTest, NotImplemented},  // the fetru with the M88 PHY
};

KEL_STATUS Expected(uint8_t Bus, uint32_t Test)
{
    for (const Answer& answer : NotPassing) {
        if (answer.Bus == Bus && answer.Test == Test) {
            return answer.Status;
        }
    }
    return KEL_SUCCESS;
}

class GemrixDiagSequenceTest : public GemrixDiagTest, public ::testing::WithParamInterface<Board> {
protected:
    VEMB_ADAPTER_NODE* OpenBoard()
    {
        StartHost(DiagnosticOsFlags);
        return Open(GetParam().Bus, AllInitFlags);
    }
    // A host that remembers nothing of the one before, on the same directory.
    void FreshHost()
    {
        CloseNodes();
        StopHost();
        sim::ReloadHostForTesting();
        std::error_code ignored;
        std::filesystem::remove_all(Directory, ignored);
        std::filesystem::create_directories(Directory, ignored);
    }
    static std::vector<uint32_t> List(VEMB_ADAPTER_NODE* Node)
    {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return ids;
    }
    sim::SimFunction& Port()
    {
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == GetParam().Bus && function.Function == 0) {
                return function;
            }
        }
        ADD_FAILURE() << "no port";
        return Session().Host.Functions.front();
    }
    // One test as a caller runs it: with the default options, except that the external
    // loopback gets its frame counts and a plug in the cage, and the network test a
    // responder at the far end; the cage is as it was afterwards.
    KEL_STATUS RunListed(VEMB_ADAPTER_NODE* Node, uint32_t Test)
    {
        const bool plug = Test == ExternalLoopbackTest;
        const bool responder = Test == NetworkTest;
        sim::SimFunction& port = Port();
        const sim::SimWireKnobs cage = port.Wire;
        if (plug || responder) {
            sim::SimWirePlug(Session().Host, port, "none");
            port.Wire.Station.Kind = plug ? sim::SimStationKind::Plug : sim::SimStationKind::Echo;
        }
        VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
        for (uint32_t& count : counts.PacketCount) {
            count = FramesPerSpeed;
        }
        char text[VEMB_TDR_TEXT_BYTES] = {};
        uint32_t result = 0;
        const KEL_STATUS status =
            VembPerformDiagnosticTest(Node, nullptr, 0, Test, &result, plug ? &counts : nullptr, text);
        if (plug || responder) {
            port.Wire.Station = cage.Station;
            if (!cage.Cable.empty()) {
                sim::SimWirePlug(Session().Host, port, cage.Cable);
            }
        }
        return status;
    }
    static std::string Named(uint32_t Test) { return std::to_string(Test) + " " + VembGetTestName(Test); }
};

TEST_P(GemrixDiagSequenceTest, EveryListedTestInListOrderOnOneNode)
{
    VEMB_ADAPTER_NODE* node = OpenBoard();
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> tests = List(node);
    ASSERT_FALSE(tests.empty());
    for (const uint32_t test : tests) {
        EXPECT_EQ(RunListed(node, test), Expected(GetParam().Bus, test)) << std::hex << "after the tests before "
                                                                         << std::dec << Named(test);
    }
}

TEST_P(GemrixDiagSequenceTest, EveryListedTestAlone)
{
    VEMB_ADAPTER_NODE* node = OpenBoard();
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> tests = List(node);
    ASSERT_FALSE(tests.empty());
    for (const uint32_t test : tests) {
        FreshHost();
        node = OpenBoard();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(RunListed(node, test), Expected(GetParam().Bus, test)) << std::hex << "alone " << std::dec
                                                                         << Named(test);
    }
}

INSTANTIATE_TEST_SUITE_P(MixedHost, GemrixDiagSequenceTest, ::testing::ValuesIn(Boards),
                         [](const ::testing::TestParamInfo<Board>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace gemrix_diag_sequence_test

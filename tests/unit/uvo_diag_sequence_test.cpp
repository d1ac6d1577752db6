// Module-7 tests as a caller runs a board's list: every listed test in list order on one
// node, and each test alone on a fresh host, on the module-7 boards of the simulated hosts
// (each board a parameter of its own). Both runs must give each test its board's answer:
// what one test leaves behind must not change the next one's. Options are the defaults a
// caller gives, with the packet counts the external loopback needs, and in port 0's cage of
// the mixed host's boards what the frame tests need at the far end (a loopback plug or an
// echo station); the diag host keeps its cable between the board's two ports.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/uvo_diag_fixture.h"
#include "vemb/src/vembtests.h"

namespace uvo_diag_sequence_test {
namespace {

using namespace uvodiag;

constexpr KEL_STATUS ExternalLoopbackFailed = 0xC86B7017;
constexpr KEL_STATUS ResponderNotFound = 0x486B7001;

// What port 0's cage holds: the preset's wiring, a loopback plug, or an echo station.
enum class FarEnd { Preset, Plug, Echo };

struct Board {
    const char* Name;
    const char* Host;
    uint8_t Bus;
    FarEnd Cage;
    // The answers that are not a pass, by test id.
    std::map<uint32_t, KEL_STATUS> NonPasses;
};

// Every board lists the same tests: with transmit/receive and the NVM set-up, not in
// driverless mode.
const std::vector<uint32_t> Listed = {3, 1, 5, 8, 12, 11, 46, 4, 22, 20, 21, 17};

const Board Boards[] = {
    // Port 0's cable leads to port 1, which neither turns frames round nor answers as a
    // responder: the external loopback loses its frames and the network test finds no
    // responder.
    {"diag_qsfp", "diag", QsfpBus, FarEnd::Preset, {{8, ExternalLoopbackFailed}, {12, ResponderNotFound}}},
    {"mixed_qsfp", "mixed", QsfpBus, FarEnd::Echo, {}},
    // A plug turns the responder search's broadcast frames round unchanged, and the search
    // takes no broadcast for an echo: no responder.
    {"mixed_sfp", "mixed", SfpBus, FarEnd::Plug, {{12, ResponderNotFound}}},
    {"mixed_qsfp_gen4", "mixed", Gen4Bus, FarEnd::Echo, {}},
};

void PrintTo(const Board& At, std::ostream* Out) { *Out << At.Name; }

KEL_STATUS Expected(const Board& At, uint32_t Id)
{
    const auto found = At.NonPasses.find(Id);
    return found != At.NonPasses.end() ? found->second : KEL_SUCCESS;
}

class UvoDiagSequence : public UvoDiagTest {
protected:
    VEMB_ADAPTER_NODE* OpenBoard(const Board& At)
    {
        const sim::SimStationKind station =
            At.Cage == FarEnd::Plug ? sim::SimStationKind::Plug : sim::SimStationKind::Echo;
        StartHost(DiagnosticOsFlags,
                  At.Cage == FarEnd::Preset ? std::function<void(sim::SimHost&)>{}
                                            : ForFunction(At.Bus, 0, [=](sim::SimFunction& F) {
                                                  F.Wire.Cable.clear();
                                                  F.Wire.Station.Kind = station;
                                              }),
                  At.Host);
        return Open(At.Bus, 0, TransmitReceiveWithNvm);
    }
    // The test as a caller runs it: defaults, and the counts the external loopback needs.
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t Id)
    {
        VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
        for (uint32_t& count : counts.PacketCount) {
            count = 1000;
        }
        char text[256] = {};
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, Id, &result, Id == 8 ? &counts : nullptr, text);
    }
    static std::vector<uint32_t> List(VEMB_ADAPTER_NODE* Node)
    {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return ids;
    }
};

class UvoDiagBoardSequence : public UvoDiagSequence, public testing::WithParamInterface<Board> {};

TEST_P(UvoDiagBoardSequence, EachListedTestInListOrderGivesItsAnswer)
{
    const Board& at = GetParam();
    VEMB_ADAPTER_NODE* node = OpenBoard(at);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(List(node), Listed);
    for (const uint32_t id : Listed) {
        EXPECT_EQ(Run(node, id), Expected(at, id)) << "test " << id << " after the tests before it";
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, UvoDiagBoardSequence, testing::ValuesIn(Boards),
                         [](const testing::TestParamInfo<Board>& Info) { return std::string(Info.param.Name); });

class UvoDiagAlone : public UvoDiagSequence, public testing::WithParamInterface<std::tuple<Board, uint32_t>> {};

TEST_P(UvoDiagAlone, TheTestAloneGivesItsAnswer)
{
    const auto& [at, id] = GetParam();
    VEMB_ADAPTER_NODE* node = OpenBoard(at);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run(node, id), Expected(at, id)) << "test " << id << " alone";
}

INSTANTIATE_TEST_SUITE_P(Boards, UvoDiagAlone, testing::Combine(testing::ValuesIn(Boards), testing::ValuesIn(Listed)),
                         [](const testing::TestParamInfo<std::tuple<Board, uint32_t>>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_test" +
                                    std::to_string(std::get<1>(Info.param));
                         });

}  // namespace
}  // namespace uvo_diag_sequence_test

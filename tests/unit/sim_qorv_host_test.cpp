// The module-5 part of host.json: a board round-trips whole, and every field is checked
// as strictly as the rest of the description.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/sim_host.h"
#include "sim/sim_presets.h"

namespace sim_qorv_host_test {
namespace {

// Puts a board on one function of the demo host, writes the host as JSON and reads it back: first
// whole, then with one value at a time replaced by a bad one. The same index finds the function in
// the host and in the JSON array, so both must keep one order.
constexpr size_t Qorv = 2;  // the demo's module-5 adapter, function 0

sim::SimHost DemoWithBoard()
{
    sim::SimHost host = sim::FindPreset("demo")->Build();
    sim::SimQorvDescription& board = host.Functions[Qorv].Qorv;
    // Needed for the board to be written to the JSON at all.
    board.Present = true;
    board.ApiVersion = {2, 0};
    board.FlashSize = 2u << 20;
    board.ShadowRamWords = 1024;
    board.Ports = 4;
    board.Ari = true;
    board.ReservedCapabilities = 7;
    board.BlankNvm = true;
    board.RecoveryState = 50;
    board.NvmHolderMs = 250;
    board.TimerFrozen = true;
    return host;
}

TEST(SimQorvHostTest, BoardRoundTripsThroughTheDescription)
{
    const sim::SimHost host = DemoWithBoard();
    sim::SimHost copy;
    std::string error;
    ASSERT_TRUE(sim::HostFromJson(sim::HostToJson(host), &copy, &error)) << error;
    // Comparing the two texts covers every written field, but a field the writer left out would be
    // missing from both. The direct checks below catch that for the fields they name.
    EXPECT_EQ(sim::HostToJson(copy), sim::HostToJson(host));
    const sim::SimQorvDescription& board = copy.Functions[Qorv].Qorv;
    EXPECT_TRUE(board.Present);
    EXPECT_EQ(board.ApiVersion, (std::array<uint16_t, 2>{2, 0}));
    EXPECT_EQ(board.ShadowRamWords, 1024u);
    EXPECT_EQ(board.NvmHolderMs, 250u);
    EXPECT_FALSE(copy.Functions[Qorv + 1].Qorv.Present) << "only a described board is written";
}

TEST(SimQorvHostTest, FieldsOutsideTheBoardsRangesAreRefused)
{
    struct Case {
        const char* Field;
        nlohmann::json Value;
    };
    // Each entry is wrong by value or by type: 0 and 5 lie on either side of the 1 to 4 ports,
    // 70000 does not fit the 16-bit version part, and 1 is a number where a boolean belongs.
    const Case cases[] = {
        {"flash_size", "0x300000"},     {"shadow_ram_words", "0x10000"}, {"shadow_ram_words", 1000},
        {"ports", 0},                   {"ports", 5},                     {"api_version", "1"},
        {"api_version", "1.70000"},     {"part_number", "ODD"},           {"reserved_capabilities", 101},
        {"ari", 1},                     {"firmware_version", "8.x"},
    };
    for (const Case& test : cases) {
        // Built anew for each case, so an earlier bad value cannot cause the refusal.
        nlohmann::json root = nlohmann::json::parse(sim::HostToJson(DemoWithBoard()));
        root["functions"][Qorv]["qorv"][test.Field] = test.Value;
        sim::SimHost host;
        std::string error;
        EXPECT_FALSE(sim::HostFromJson(root.dump(), &host, &error)) << test.Field << " " << test.Value;
    }
    // These sit one level deeper, in the board's own faults object; 256 is one more than a byte
    // holds and 3600001 ms is one past an hour.
    const Case faults[] = {{"recovery_state", 256}, {"nvm_holder_ms", 3600001}, {"timer_frozen", "yes"}};
    for (const Case& test : faults) {
        nlohmann::json root = nlohmann::json::parse(sim::HostToJson(DemoWithBoard()));
        root["functions"][Qorv]["qorv"]["faults"][test.Field] = test.Value;
        sim::SimHost host;
        std::string error;
        EXPECT_FALSE(sim::HostFromJson(root.dump(), &host, &error)) << test.Field;
    }
    nlohmann::json root = nlohmann::json::parse(sim::HostToJson(DemoWithBoard()));
    // This fault belongs to the host, not to a board, hence the root object.
    root["faults"]["qorv_critical"] = -1;
    sim::SimHost host;
    std::string error;
    EXPECT_FALSE(sim::HostFromJson(root.dump(), &host, &error));
}

}  // namespace
}  // namespace sim_qorv_host_test

// Module 0's cable checks on simulated copper ports: the cable-quality figure and fault
// record of each PHY kind's own TDR for the cable the port has, the TDR test's verdict and
// text, and the DSP-captured TDR with its debug store, capture file and register dump.
#include "tests/unit/gemrix_diag_fixture.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "vemb/src/gemrix_cable.h"
#include "kel/src/kelphy.h"
#include "vemb/src/gemrix_d_support.h"

namespace gemrix_cable_test {
namespace {

using namespace gemrixdiagtest;
using sim::SimPairFault;

constexpr uint32_t TdrTest = 13;
constexpr KEL_STATUS CableFailed = 0xC86B6010;
constexpr uint8_t BolinBus = 0x2D;        // MAC 8, the M88 register-28 test
constexpr uint8_t DaproBus = 0x30;        // the wosk PHY's DSP
constexpr uint8_t FetruBus = 0x15;        // the pass-register test
constexpr uint8_t DrelBus = 0x19;         // the chipset LAN's paged 0x0154 PHY
constexpr uint8_t YaltBus = 0x25;         // chipset LANs with the 10/100, giske and jarnu PHYs
constexpr uint8_t GiskeBus = 0x26;
constexpr uint8_t JarnuBus = 0x27;
constexpr uint16_t Wosk3Velda = 0x10C5;  // the velda board with the wosk_3 PHY's DSP

struct Fault {
    uint32_t Pair;
    SimPairFault Kind;
    uint32_t Metres;
};

class GemrixCableTest : public GemrixDiagTest {
protected:
    VEMB_ADAPTER_NODE* Cabled(uint8_t Bus, uint16_t DeviceId, std::vector<Fault> Faults, bool Endless = false)
    {
        Start(Bus, [&](sim::SimFunction& F) {
            if (DeviceId != 0) {
                F.DeviceId = DeviceId;
            }
            F.Cable.Length = 50;
            for (const Fault& f : Faults) {
                F.Cable.Pairs[f.Pair] = {f.Kind, f.Metres};
            }
            F.Cable.TdrNeverCompletes = Endless;
        });
        return Open(Bus);
    }
};

// Each PHY kind's check of the cable its port has: status, figure and record.
TEST_F(GemrixCableTest, CableQualityOfEachPhyKind)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        std::vector<Fault> Faults;
        bool Endless;
        KEL_STATUS Status;
        int32_t Quality;
        uint32_t FaultType;
        uint32_t FaultDistance;
        uint32_t FaultyPairs;
    };
    const Case cases[] = {
        // Pair A open at 0 m (0x40xx), pair B short at 35 m (0x2050): the nearest is the fault.
        {"m88", BolinBus, 0, {{0, SimPairFault::Open, 0}, {1, SimPairFault::Short, 35}}, false, 0, 0, 2, 0, 2},
        {"m88 good", BolinBus, 0, {}, false, 0, 9, 0, 0, 0},
        {"m88 test error first", BolinBus, 0, {{0, SimPairFault::Error, 10}, {1, SimPairFault::Open, 5}}, false,
         CableFailed, 0, 3, 10, 1},
        // A measurement that never ends is no good cable.
        {"m88 timeout", BolinBus, 0, {}, true, CableFailed, 9, 0, 300, 0},
        {"jv page 5", DasolBus, 0, {{2, SimPairFault::Open, 41}}, false, 0, 0, 2, 41, 1},
        {"jv timeout", DasolBus, 0, {}, true, CableFailed, 9, 0, 300, 0},
        {"hulgra register 0xB0", HemdozesmerBus, 0, {{1, SimPairFault::Short, 12}}, false, 0, 0, 1, 12, 1},
        {"hulgra timeout", HemdozesmerBus, 0, {}, true, CableFailed, 9, 0, 300, 0},
        {"m88 page 7", JarkoBus, 0, {{3, SimPairFault::Open, 25}, {0, SimPairFault::Open, 60}}, false, 0, 0, 2, 25, 2},
        {"m88 page 7 timeout", JarkoBus, 0, {}, true, CableFailed, 9, 0, 300, 0},
        {"passes open", FetruBus, 0, {{2, SimPairFault::Open, 30}}, false, 0, 0, 2, 30, 1},
        {"passes two mismatches", FetruBus, 0, {{0, SimPairFault::Mismatch, 7}, {1, SimPairFault::Mismatch, 9}}, false,
         0, 5, 4, 9, 2},
        {"passes invalid", FetruBus, 0, {{1, SimPairFault::Error, 3}}, false, CableFailed, 9, 0, 0, 0},
        {"passes timeout", FetruBus, 0, {}, true, CableFailed, 9, 0, 0, 0},
        {"passes on a paged PHY", DrelBus, 0, {{1, SimPairFault::Open, 33}}, false, 0, 0, 2, 33, 1},
        {"jarnu short", JarnuBus, 0, {{1, SimPairFault::Short, 18}}, false, 0, 0, 1, 18, 1},
        {"giske short", GiskeBus, 0, {{3, SimPairFault::Short, 22}}, false, 0, 6, 1, 22, 1},
        {"giske open", GiskeBus, 0, {{0, SimPairFault::Open, 44}}, false, 0, 0, 2, 44, 1},
        // The probe's count 50 is 40 m; pair B is probed when pair A is clean.
        {"yalt open", YaltBus, 0, {{0, SimPairFault::Open, 40}}, false, 0, 0, 2, 40, 1},
        {"yalt short on B", YaltBus, 0, {{1, SimPairFault::Short, 41}}, false, 0, 0, 1, 41, 1},
        {"yalt timeout", YaltBus, 0, {}, true, CableFailed, 9, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Cabled(c.Bus, c.DeviceId, c.Faults, c.Endless);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->FamilyFunctions.VembGetCableQuality, nullptr);
        int32_t quality = 9;
        VEMB_CABLE_QUALITY record{};
        EXPECT_EQ(VembGetCableQuality(node, &quality, &record), c.Status);
        EXPECT_EQ(quality, c.Quality);
        EXPECT_EQ(record.FaultType, c.FaultType);
        EXPECT_EQ(record.FaultDistance, c.FaultDistance);
        EXPECT_EQ(record.FaultyPairCount, c.FaultyPairs);
        if (std::string(c.Name) == "jv page 5") {
            EXPECT_EQ(record.Pairs[2].Status, 2u);
            EXPECT_EQ(record.Pairs[2].Distance, 41u);
        }
        CloseNodes();
        StopHost();
    }
}

// The TDR test passes on any non-zero figure (two mismatched pairs give 5), fails with the
// fault's text otherwise; the M88 boards' own test names the bad pairs; a port without the
// cable slots answers "not implemented".
TEST_F(GemrixCableTest, TdrTestVerdictsAndTexts)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        std::vector<Fault> Faults;
        KEL_STATUS Status;
        const char* Text;
    };
    const Case cases[] = {
        {"figure 5 passes", FetruBus, 0, {{0, SimPairFault::Mismatch, 7}, {1, SimPairFault::Mismatch, 9}}, 0, ""},
        {"open", FetruBus, 0, {{2, SimPairFault::Open, 30}}, CableFailed, " Cable is OPEN\n"},
        {"short", HemdozesmerBus, 0, {{1, SimPairFault::Short, 12}}, CableFailed, " Cable is SHORT\n"},
        {"m88 one short pair", BolinBus, 0, {{1, SimPairFault::Short, 35}}, 0,
         "TDR Test located problems on pair(s):\n   Pair 1 - Short [0x2050]\n"},
        {"m88 far pair", BolinBus, 0, {{2, SimPairFault::Open, 35}}, 0x486B7003,
         "TDR Test located problems on pair(s):\n   Pair 2 - Open [0x4050]\nConnection test"},
        {"yalt", YaltBus, 0, {{0, SimPairFault::Open, 40}}, CableFailed, "TDR Test located problem: Open\n"},
        {"dsp good", DaproBus, 0, {}, 0, ""},
        {"dsp open", DaproBus, 0, {{3, SimPairFault::Open, 12}}, CableFailed, " Cable is OPEN\n"},
        {"wosk_3 dsp good", YaltBus, Wosk3Velda, {}, 0, ""},
        {"wosk_3 dsp short", YaltBus, Wosk3Velda, {{1, SimPairFault::Short, 20}}, CableFailed, " Cable is SHORT\n"},
        {"jesko has none", JeskoBus, 0, {}, 0xC86A0003, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Cabled(c.Bus, c.DeviceId, c.Faults);
        ASSERT_NE(node, nullptr);
        char text[VEMB_TDR_TEXT_BYTES] = {};
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TdrTest, &result, nullptr, text), c.Status);
        EXPECT_STREQ(text, c.Text);
        CloseNodes();
        StopHost();
    }
    // The M88 boards' own test and the 10/100 PHY's probe fail a measurement that never
    // ends rather than pass it as a good cable; the port then passes with its cable.
    struct Endless {
        uint8_t Bus;
        const char* Text;
    };
    const Endless endless[] = {{BolinBus, ""}, {YaltBus, "TDR Test located problem: Internal TDR Test Error\n"}};
    for (const Endless& e : endless) {
        SCOPED_TRACE(int(e.Bus));
        VEMB_ADAPTER_NODE* node = Cabled(e.Bus, 0, {}, true);
        ASSERT_NE(node, nullptr);
        char text[VEMB_TDR_TEXT_BYTES] = {};
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TdrTest, &result, nullptr, text), CableFailed);
        EXPECT_STREQ(text, e.Text);
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == e.Bus && function.Function == 0) {
                function.Cable.TdrNeverCompletes = false;
            }
        }
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TdrTest, &result, nullptr, text), KEL_SUCCESS);
        CloseNodes();
        StopHost();
    }
    // The wrapper clears the stop flag; a caller of the M88 boards' slot that raises it
    // cancels a good run.
    VEMB_ADAPTER_NODE* node = Cabled(BolinBus, 0, {});
    ASSERT_NE(node, nullptr);
    char text[VEMB_TDR_TEXT_BYTES] = {};
    uint32_t stop = 1;
    EXPECT_EQ(node->FamilyFunctions.VembTestTdr(node, text, &stop), 0x486B6004u);
    EXPECT_STREQ(text, "Connection test cancelled by user.\n");
}

// Runs in a fresh temporary directory, the one the DSP's files are written to.
class GemrixDspCableTest : public GemrixCableTest {
protected:
    void SetUp() override
    {
        GemrixCableTest::SetUp();
        previous_ = std::filesystem::current_path();
        directory_ = std::filesystem::temp_directory_path() / ("gemrix_dsp_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory_);
        std::filesystem::current_path(directory_);
        VembGemrixDisableTdrDebug();
        VembGemrixSetTdrThresholds(nullptr);
    }
    void TearDown() override
    {
        VembGemrixDisableTdrDebug();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
        GemrixCableTest::TearDown();
    }
    struct Debug {
        int32_t Status[32], Distance[32], Sample[32], Peak[32], Valley[32], Threshold[32];
    };
    static Debug DebugResults()
    {
        Debug d{};
        uint32_t count = 0;
        VembGemrixGetTdrDebugResults(&count, d.Status, d.Distance, d.Sample, d.Peak, d.Valley, d.Threshold);
        EXPECT_EQ(count, 8u);
        return d;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path directory_;
};

// A clean cable: every capture flat at the DC level, status 1 at 0 m; with debug on the
// capture file grows by each good capture and its 15 asterisks.
TEST_F(GemrixDspCableTest, GoodCableWithTheCaptureFile)
{
    VEMB_ADAPTER_NODE* node = Cabled(DaproBus, 0, {});
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->FamilyFunctions.VembGetCableQuality, _VembGemrixUcorviGetCableQuality);
    VembGemrixEnableTdrDebug();
    EXPECT_EQ(VembGemrixGetTdrDebug(), 1);
    int32_t quality = 0;
    VEMB_CABLE_QUALITY record{};
    EXPECT_EQ(VembGetCableQuality(node, &quality, &record), KEL_SUCCESS);
    EXPECT_EQ(quality, 9);
    EXPECT_EQ(record.FaultType, 0u);
    EXPECT_EQ(record.FaultyPairCount, 0u);
    const Debug d = DebugResults();
    for (uint32_t i = 0; i < 32; i++) {
        EXPECT_EQ(d.Status[i], 1) << i;
        EXPECT_EQ(d.Distance[i], 0) << i;
        EXPECT_EQ(d.Peak[i], 0) << i;
    }
    EXPECT_EQ(std::filesystem::file_size("GcdRxPac.hex"), 32u * (256u * 1024u + 15u));
    std::ifstream file("GcdRxPac.hex", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.substr(256 * 1024, 15), "***************");
    EXPECT_EQ(static_cast<uint8_t>(bytes[14]), 127);
    VembGemrixDisableTdrDebug();
    EXPECT_EQ(VembGemrixGetTdrDebug(), 0);
}

// Pair results open 30 m, short 20 m, good, undetermined (a pair whose echo changes every
// capture) merge to a short at 20 m with three faulty pairs, on the wosk PHY and on the
// chipset LAN's wosk_3; a far open shows at 202.1 m.
TEST_F(GemrixDspCableTest, PairsMergeIntoTheNearestFault)
{
    for (const auto& [bus, deviceId] : {std::pair{DaproBus, uint16_t{0}}, std::pair{YaltBus, Wosk3Velda}}) {
        SCOPED_TRACE(int(bus));
        VEMB_ADAPTER_NODE* node = Cabled(bus, deviceId,
                                         {{0, SimPairFault::Open, 30}, {1, SimPairFault::Short, 20},
                                          {3, SimPairFault::Error, 15}});
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->FamilyFunctions.VembGetCableQuality, _VembGemrixUcorviGetCableQuality);
        int32_t quality = 9;
        VEMB_CABLE_QUALITY record{};
        EXPECT_EQ(VembGetCableQuality(node, &quality, &record), KEL_SUCCESS);
        EXPECT_EQ(quality, 0);
        EXPECT_EQ(record.FaultType, 1u);
        EXPECT_EQ(record.FaultDistance, 20u);
        EXPECT_EQ(record.FaultyPairCount, 3u);
        const uint32_t statuses[] = {2, 1, 0, 3};
        const uint32_t distances[] = {30, 20, 0, 0};
        for (uint32_t pair = 0; pair < 4; pair++) {
            EXPECT_EQ(record.Pairs[pair].Status, statuses[pair]) << pair;
            EXPECT_EQ(record.Pairs[pair].Distance, distances[pair]) << pair;
        }
        const Debug d = DebugResults();
        EXPECT_EQ(d.Status[0], 3);
        EXPECT_EQ(d.Distance[0], 30);
        EXPECT_EQ(d.Status[8], 4);
        EXPECT_EQ(d.Distance[8], 20);
        CloseNodes();
        StopHost();
    }

    VEMB_ADAPTER_NODE* node = Cabled(DaproBus, 0, {{0, SimPairFault::Open, 230}});
    ASSERT_NE(node, nullptr);
    int32_t quality = 9;
    VEMB_CABLE_QUALITY record{};
    EXPECT_EQ(VembGetCableQuality(node, &quality, &record), KEL_SUCCESS);
    EXPECT_EQ(record.FaultType, 2u);
    EXPECT_EQ(record.FaultDistance, 202u);
    EXPECT_EQ(DebugResults().Sample[0], 250);
}

// Noise moves single captures; the average of eight still finds the open, and noise far
// above the echoes leaves nothing decided.
TEST_F(GemrixDspCableTest, NoisyCaptures)
{
    struct Case {
        uint8_t Noise;
        KEL_STATUS Status;
        uint32_t FaultType;
        uint32_t Distance;
    };
    for (const Case c : {Case{4, KEL_SUCCESS, 2, 10}, Case{100, CableFailed, 3, 0}}) {
        SCOPED_TRACE(int(c.Noise));
        Start(DaproBus, [&](sim::SimFunction& F) {
            F.Cable.Pairs[0] = {SimPairFault::Open, 10};
            F.Gemra.GemraDspNoise = c.Noise;
        });
        VEMB_ADAPTER_NODE* node = Open(DaproBus);
        ASSERT_NE(node, nullptr);
        int32_t quality = 9;
        VEMB_CABLE_QUALITY record{};
        EXPECT_EQ(VembGetCableQuality(node, &quality, &record), c.Status);
        EXPECT_EQ(record.FaultType, c.FaultType);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(record.FaultDistance, c.Distance);
            EXPECT_EQ(record.Pairs[0].Status, 2u);
        }
        CloseNodes();
        StopHost();
    }
}

// No capture ever comes back: every pair fails twice and the merge is undetermined.
TEST_F(GemrixDspCableTest, NoCaptureFailsTheCheck)
{
    VEMB_ADAPTER_NODE* node = Cabled(DaproBus, 0, {}, true);
    ASSERT_NE(node, nullptr);
    int32_t quality = 9;
    VEMB_CABLE_QUALITY record{};
    EXPECT_EQ(VembGetCableQuality(node, &quality, &record), CableFailed);
    EXPECT_EQ(quality, 0);
    EXPECT_EQ(record.FaultType, 3u);
    EXPECT_EQ(record.FaultyPairCount, 4u);
}

// The register dump appends its 28 lines in order; the thresholds come back as set.
TEST_F(GemrixDspCableTest, RegisterDumpAndThresholds)
{
    VEMB_ADAPTER_NODE* node = Cabled(DaproBus, 0, {});
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    VembGemrixDumpUcorviRegisters(&handle);
    VembGemrixDumpUcorviRegisters(&handle);
    std::ifstream file("RegDump.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 56u);
    uint16_t control = 0;
    KelReadPhyRegister(handle, 0, &control);
    char first[64];
    std::snprintf(first, sizeof(first), "reg 0x0000 value: 0x%x", control);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1].substr(0, 19), "reg 0x2F58 value: 0");
    EXPECT_EQ(lines[27].substr(0, 19), "reg 0x4012 value: 0");
    EXPECT_EQ(lines[28], lines[0]);

    const VEMB_UCORVI_TDR_THRESHOLDS set = {150, 1, 2, 3, 80, 70};
    VembGemrixSetTdrThresholds(&set);
    VEMB_UCORVI_TDR_THRESHOLDS got{};
    VembGemrixGetTdrThresholds(&got);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof(set)), 0);
    VembGemrixSetTdrThresholds(nullptr);
    VembGemrixGetTdrThresholds(&got);
    EXPECT_EQ(got.NearEndLimit, 200u);
    EXPECT_EQ(got.OpenPercent, 75u);
}

// The analysis of single captures, the averaging of eight and the merge of four pairs,
// by the examples their rules are stated with.
class GemrixUcorviAnalysisTest : public ::testing::Test {
protected:
    // A capture: a header byte, the marker, DC, then the samples (s[i] at 20 + i).
    static std::vector<uint8_t> Capture(int8_t Dc, std::vector<std::pair<int, int8_t>> Samples, size_t Bytes = 300)
    {
        std::vector<uint8_t> c(Bytes, static_cast<uint8_t>(Dc));
        c[0] = 0x02;
        c[1] = 127;
        for (const auto& [i, v] : Samples) {
            c[1 + 19 + i] = static_cast<uint8_t>(v);
        }
        return c;
    }
};

TEST_F(GemrixUcorviAnalysisTest, CapturesJudged)
{
    VembGemrixSetTdrThresholds(nullptr);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        KEL_STATUS Status;
        int32_t Verdict;
        int32_t Distance;
    };
    const Case cases[] = {
        {"flat", Capture(5, {}), 0, 1, 0},
        {"maximum at 250", Capture(0, {{250, 60}}), 0, 3, 202},
        {"open at sample 50", Capture(0, {{50, 90}}), 0, 3, 39},
        {"valley below 75 %", Capture(0, {{100, -90}}), 0, 4, 79},
        {"valley above 75 %", Capture(0, {{100, -60}}), 0, 1, 0},
        {"near end", Capture(0, {{0, 60}, {1, 60}, {2, 60}, {3, 60}, {4, 60}}), 0, 3, 0},
        {"too short after the marker", Capture(0, {}, 200), CableFailed, 0, 0},
        {"DC out of range", Capture(110, {}), CableFailed, 0, 0},
        {"empty", {}, CableFailed, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_UCORVI_TDR_CAPTURE result{};
        const uint8_t none = 0;
        EXPECT_EQ(_VembGemrixUcorviTdrAnalyze(&result, static_cast<uint32_t>(c.Bytes.size()),
                                              c.Bytes.empty() ? &none : c.Bytes.data()),
                  c.Status);
        EXPECT_EQ(result.Status, c.Verdict);
        EXPECT_EQ(result.Distance, c.Distance);
    }
}

TEST_F(GemrixUcorviAnalysisTest, EightCapturesAveraged)
{
    VEMB_UCORVI_TDR_CAPTURE captures[8] = {};
    const int32_t distances[] = {10, 10, 11, 10, 60, 10, 10, 11};
    for (uint32_t i = 0; i < 8; i++) {
        captures[i].Distance = distances[i];
        captures[i].Status = 3;
    }
    VEMB_UCORVI_CHANNEL channel{};
    _VembGemrixUcorviTdrGetAverageResults(captures, &channel);
    EXPECT_EQ(channel.Status, 3);
    EXPECT_EQ(channel.Distance, 10);
    // Four opens and four shorts decide nothing.
    for (uint32_t i = 0; i < 8; i++) {
        captures[i] = {20, i % 2 == 0 ? 3 : 4, 0, 0, 0, 0, 0};
    }
    channel = {7, 1};
    _VembGemrixUcorviTdrGetAverageResults(captures, &channel);
    EXPECT_EQ(channel.Status, 0);
    EXPECT_EQ(channel.Distance, 7);
}

TEST_F(GemrixUcorviAnalysisTest, PairsMerged)
{
    const VEMB_UCORVI_CHANNEL channels[] = {{30, 3}, {20, 4}, {0, 1}, {5, 0}};
    int32_t quality = 9;
    VEMB_CABLE_QUALITY record{};
    EXPECT_EQ(_VembGemrixUcorviMergeChannels(channels, &quality, &record, KEL_SUCCESS), KEL_SUCCESS);
    EXPECT_EQ(record.FaultType, 1u);
    EXPECT_EQ(record.FaultDistance, 20u);
    EXPECT_EQ(record.FaultyPairCount, 3u);
    EXPECT_EQ(quality, 0);
    const VEMB_UCORVI_CHANNEL undetermined[] = {{0, 1}, {9, 0}, {0, 1}, {4, 0}};
    EXPECT_EQ(_VembGemrixUcorviMergeChannels(undetermined, &quality, &record, KEL_SUCCESS), CableFailed);
    EXPECT_EQ(record.FaultType, 3u);
    EXPECT_EQ(record.FaultDistance, 4u);
}

}  // namespace
}  // namespace gemrix_cable_test

// Module 0's QAV tests on the simulated jarko and jesko: the four tests through the
// dispatcher with the idle slopes each part is given, a queue that stops draining or falls
// below its rate failing each test with its own status, the registers back as they were
// after every run, and the range checks of the global and queue parameters.
#include "tests/unit/gemrix_diag_fixture.h"

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelregisters.h"
#include "sim/gemra/gemra_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_qav_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint32_t QavRegisters[] = {0x400,  0x355C, 0x3570, 0x3404, 0x3574, 0xB640, 0x3828,
                                     0x3928, 0x3A28, 0x3B28, 0x3004, 0x3044, 0x300C, 0x304C};
constexpr KEL_DEBUG_MASK Printed = 0x100001;

class GemrixDiagQavTest : public GemrixDiagTest {
protected:
    void TearDown() override
    {
        sim::ClearGemraKnobs();
        GemrixDiagTest::TearDown();
    }
    VEMB_ADAPTER_NODE* OpenPart(uint8_t Bus, uint8_t StalledQueues = 0)
    {
        Start(Bus, [&](sim::SimFunction& F) { F.Gemra.QavStalledQueues = StalledQueues; });
        return Open(Bus);
    }
    // The registers as the test wrapper's reset leaves them, before the test changes them.
    static std::array<uint32_t, std::size(QavRegisters)> RegistersAfterReset(VEMB_ADAPTER_NODE* Node)
    {
        KelResetAdapter(Node->AdapterHandle);
        return Registers(Node);
    }
    static std::array<uint32_t, std::size(QavRegisters)> Registers(VEMB_ADAPTER_NODE* Node)
    {
        std::array<uint32_t, std::size(QavRegisters)> values{};
        for (size_t i = 0; i < values.size(); i++) {
            KelReadMacRegister32(Node->AdapterHandle, QavRegisters[i], &values[i]);
        }
        return values;
    }
    static std::string Slope(uint32_t Value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "Idle slope:\t0x%04X", Value);
        return text;
    }
};

// One part's four tests in turn, each with the idle slopes its queues are given.
struct QavCase {
    const char* Name;
    uint32_t Test;
    std::vector<uint32_t> Slopes;
};

class GemrixDiagQavPassTest : public GemrixDiagQavTest {
protected:
    void RunAll(uint8_t Bus, const std::vector<QavCase>& Cases)
    {
        VEMB_ADAPTER_NODE* node = OpenPart(Bus);
        ASSERT_NE(node, nullptr);
        for (const QavCase& c : Cases) {
            SCOPED_TRACE(c.Name);
            const auto before = RegistersAfterReset(node);
            gemrixtest::LogCapture log;
            KelSetDebugMask(Printed);
            EXPECT_EQ(Run(node, c.Test), KEL_SUCCESS);
            for (const uint32_t slope : c.Slopes) {
                EXPECT_TRUE(log.Logged(Slope(slope))) << slope;
            }
            EXPECT_TRUE(log.Logged("MAC registers changed during QAV test RESTORED !"));
            if (c.Test != 53) {
                EXPECT_TRUE(log.Logged(" << QAV benchmarks [9] >>"));
                EXPECT_FALSE(log.Logged(" << QAV benchmarks [10] >>"));
            } else {
                EXPECT_TRUE(log.Logged("Test Queues [3-4]"));
            }
            EXPECT_EQ(Registers(node), before);
        }
    }
};

// Each test passes with the slopes of its queues, nine benchmarks within 5 % for the
// bandwidth tests, and every register it changed written back; jesko's slopes are 2.5
// times smaller for the same bandwidth.
TEST_F(GemrixDiagQavPassTest, FourTestsPassOnJarko)
{
    RunAll(JarkoBus, {{"one queue", 51, {15258}},
                      {"two queues", 52, {15258, 7324}},
                      {"fetch time", 54, {61034}},
                      {"priority", 53, {0}}});
}

TEST_F(GemrixDiagQavPassTest, FourTestsPassOnJesko)
{
    RunAll(JeskoBus, {{"one queue", 51, {6103}},
                      {"two queues", 52, {6103, 2929}},
                      {"fetch time", 54, {24413}},
                      {"priority", 53, {0}}});
}

// A queue that never drains fails each test with its own status, and the registers are
// written back all the same.
TEST_F(GemrixDiagQavTest, StalledQueueFailsEachTest)
{
    struct Case {
        uint32_t Test;
        uint8_t Stalled;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {51, 0x1, 0xC86B8025},
        {52, 0x2, 0xC86B8026},
        {53, 0x1, 0xC86B8027},  // the posting loop gives up after a second without progress
        {53, 0x8, 0xC86B8027},  // the last stage's only queue
        {54, 0x1, 0xC86B8028},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Test);
        VEMB_ADAPTER_NODE* node = OpenPart(JarkoBus, c.Stalled);
        ASSERT_NE(node, nullptr);
        const auto before = RegistersAfterReset(node);
        EXPECT_EQ(Run(node, c.Test), c.Expected);
        EXPECT_EQ(Registers(node), before);
        CloseNodes();
        StopHost();
    }
}

// The benchmark window of a run, the last one it printed: benchmark k (k >= 1) falls on
// (k + 1) windows of frames fed (the window is set again when the count first reaches it).
uint64_t Window(const gemrixtest::LogCapture& Log)
{
    constexpr std::string_view Line = "Traffic parameters checked each ";
    uint64_t window = 0;
    for (const std::string& line : Log.Lines) {
        if (const size_t at = line.find(Line); at != std::string::npos) {
            window = std::stoull(line.substr(at + Line.size()));
        }
    }
    return window;
}

// Shaped queues that fall to half their rate in the second half of benchmark k's window
// fail the test at that benchmark, whichever of the nine it is; the ones before it hold.
TEST_F(GemrixDiagQavTest, ARateLostFailsTheBenchmarkItFallsIn)
{
    struct Case {
        uint32_t Test;
        uint32_t Benchmark;
        KEL_STATUS Expected;
    };
    const Case cases[] = {{51, 1, 0xC86B8025}, {51, 9, 0xC86B8025}, {52, 3, 0xC86B8026}};
    VEMB_ADAPTER_NODE* node = OpenPart(JarkoBus);
    ASSERT_NE(node, nullptr);
    std::string port;
    for (const sim::SimFunction& function : Session().Host.Functions) {
        if (function.Bus == JarkoBus && function.Function == 0) {
            port = function.Address();
        }
    }
    std::map<uint32_t, uint64_t> windows;  // of a run at the full rate, by test
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Test);
        SCOPED_TRACE(c.Benchmark);
        sim::ClearGemraKnobs();
        uint64_t& window = windows[c.Test];
        if (window == 0) {
            gemrixtest::LogCapture log;
            KelSetDebugMask(Printed);
            ASSERT_EQ(Run(node, c.Test), KEL_SUCCESS);
            window = Window(log);
        }
        ASSERT_GT(window, 0u);
        sim::SetGemraKnobs(port, {.QavSlowAfter = (2 * c.Benchmark + 1) * window / 2});
        const auto before = RegistersAfterReset(node);
        gemrixtest::LogCapture log;
        KelSetDebugMask(Printed);
        EXPECT_EQ(Run(node, c.Test), c.Expected);
        EXPECT_TRUE(log.Logged(" << QAV benchmarks [" + std::to_string(c.Benchmark) + "] >>"));
        EXPECT_FALSE(log.Logged(" << QAV benchmarks [" + std::to_string(c.Benchmark + 1) + "] >>"));
        EXPECT_EQ(Registers(node), before);
    }
}

// With a single transmit queue the priority test runs one stage and passes once queue 0
// sent.
TEST_F(GemrixDiagQavTest, PriorityTestWithOneQueue)
{
    VEMB_ADAPTER_NODE* node = OpenPart(JeskoBus);
    ASSERT_NE(node, nullptr);
    _KelGemrixGetInterface(node->AdapterHandle)->TxQueueCount = 1;
    gemrixtest::LogCapture log;
    KelSetDebugMask(Printed);
    EXPECT_EQ(Run(node, 53), KEL_SUCCESS);
    EXPECT_TRUE(log.Logged("Test Queues [0-1]"));
    EXPECT_FALSE(log.Logged("Test Queues [1-"));
}

// The largest packet size is 9727 bytes (151 whole 64-byte units in 0x355C); a queue
// parameter out of range fails after the buffer-size and descriptor-control writes.
TEST_F(GemrixDiagQavTest, ParameterRanges)
{
    VEMB_ADAPTER_NODE* node = OpenPart(JarkoBus);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    std::array<VEMB_QAV_QUEUE, 4> queues{};
    VEMB_QAV_SETTINGS settings{};
    settings.Queues = queues.data();
    settings.QueueCount = 4;
    KelWriteMacRegister32(handle, 0x355C, 0);
    struct SizeCase {
        uint32_t Size;
        KEL_STATUS Expected;
        uint32_t Register;
    };
    for (const SizeCase& c : {SizeCase{9727, KEL_SUCCESS, 151}, SizeCase{9728, 1, 151}, SizeCase{64, KEL_SUCCESS, 1}}) {
        SCOPED_TRACE(c.Size);
        settings.TxPacketMaxSize = c.Size;
        EXPECT_EQ(_VembSetQavConfigurationGlobalParameters(node, &settings), c.Expected);
        uint32_t value = 0;
        KelReadMacRegister32(handle, 0x355C, &value);
        EXPECT_EQ(value, c.Register);
    }

    struct QueueCase {
        const char* Name;
        uint32_t Queue;
        VEMB_QAV_QUEUE Parameters;
        KEL_STATUS Expected;
        bool Written;  // the buffer size and descriptor control were written
    };
    const QueueCase queueCases[] = {
        {"slope at the limit", 1, {1, 12, 4, 0, 3, 1, 61034, 0}, KEL_SUCCESS, true},
        {"slope above the limit", 0, {1, 12, 4, 0, 0, 1, 61035, 0}, 1, true},
        {"priority above 3", 1, {1, 12, 4, 0, 4, 0, 0, 0}, 1, true},
        {"buffer above 60", 2, {1, 61, 4, 0, 0, 0, 0, 0}, 1, false},
        {"threshold above 16", 3, {1, 12, 17, 0, 0, 0, 0, 0}, 1, false},
        {"main priority above 1", 2, {1, 12, 4, 2, 0, 0, 0, 0}, 1, false},
        {"queue beyond the count", 4, {1, 12, 4, 0, 0, 0, 0, 0}, 1, false},
    };
    for (const QueueCase& c : queueCases) {
        SCOPED_TRACE(c.Name);
        const uint32_t q = c.Queue % 4;
        KelWriteMacRegister32(handle, 0x3404, 0);
        KelWriteMacRegister32(handle, 0x3828 + 256 * q, 0x08000000);
        queues[q] = c.Parameters;
        EXPECT_EQ(_VembSetQavConfigurationQueueParameters(node, c.Queue, &settings), c.Expected);
        uint32_t sizes = 0;
        uint32_t control = 0;
        KelReadMacRegister32(handle, 0x3404, &sizes);
        KelReadMacRegister32(handle, 0x3828 + 256 * q, &control);
        EXPECT_EQ(sizes, c.Written ? 12u << (6 * q) : 0u);
        EXPECT_EQ(control, c.Written ? (1u << 25 | 4u) : 0x08000000u);
        queues[q] = {};
    }
    uint32_t credit = 0;
    KelReadMacRegister32(handle, 0x3044, &credit);
    EXPECT_EQ(credit, 0x8000EE6Au) << "queue 1's SR mode and slope from the case at the limit";
}

}  // namespace
}  // namespace gemrix_diag_qav_test

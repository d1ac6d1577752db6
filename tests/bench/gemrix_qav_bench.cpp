// Times module 0's four QAV tests as a library caller runs them on the mixed host's
// simulated jarko on the virtual clock: the bandwidth tests of one and two queues, the
// constant-fetch test and the priority test, each through the diagnostic dispatcher; the
// wall time of each, their sum against the target, and the virtual time each spent.
//
// Usage: gemrix_qav_bench
// Exits non-zero when the host cannot be made, the port cannot be opened or a test fails;
// the target is reported, not enforced, since a loaded machine can miss it without
// anything being wrong.

#include "tests/bench/diag_bench.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace {

using namespace diagbench;


constexpr uint8_t JarkoBus = 0x1B;
constexpr double Target = 10.0;  // wall seconds for the four together

struct Test {
    uint32_t Id;
    const char* Name;
};
const Test Tests[] = {{51, "bandwidth, one queue"}, {52, "bandwidth, two queues"}, {54, "constant fetch time"},
                      {53, "priority"}};

// The four tests in turn; false when one fails.
bool RunAll(VEMB_ADAPTER_NODE* Node)
{
    bool passed = true;
    double total = 0;
    for (const Test& test : Tests) {
        const uint64_t startVirtual = KelGetTimeNanoseconds();
        const auto start = Clock::now();
        uint32_t result = 0;
        const KEL_STATUS status = VembPerformDiagnosticTest(Node, nullptr, 0, test.Id, &result, nullptr, nullptr);
        const double seconds = Seconds(Clock::now() - start);
        const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
        total += seconds;
        passed = passed && status == KEL_SUCCESS;
        std::printf("QAV test %u (%s) on jarko: %.2f s, %.1f s of virtual time%s\n", test.Id, test.Name, seconds,
                    virtualSeconds, status == KEL_SUCCESS ? "" : "  -- FAILED");
    }
    std::printf("QAV tests together: %.2f s (target under %.0f s)%s\n", total, Target,
                total < Target ? "" : "  -- over");
    return passed;
}

}  // namespace

int main()
{
    const bool good = RunOnHost("mixed", nullptr, [](const std::vector<KEL_DEVICE_LOCATION>& Locations) {
        if (Node node = Open(Locations, JarkoBus)) {
            return RunAll(node.get());
        }
        std::fprintf(stderr, "cannot open the jarko port\n");
        return false;
    });
    return good ? 0 : 1;
}

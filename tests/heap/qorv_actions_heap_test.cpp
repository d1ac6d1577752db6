// Heap allocations of the tool's module-5 actions as a whole run makes them, the simulated
// host's included: -get and a change each read the whole Shadow RAM a word at a time for
// its checksum, and must stay within the budget however many words that is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "sim/sim_platform.h"
#include "tests/heap/heap_count.h"
#include "tests/unit/sim_test_host.h"
#include "tests/unit/vorn_test_support.h"
#include "vorn/vorn.h"

namespace {

constexpr uint32_t NativeOsFlags = 0x01000001;  // quiet, native drivers: as the tool starts
constexpr uint64_t ActionBudget = 20000;        // allocations of one whole module-5 action
constexpr uint64_t ShadowRamWords = 32768;      // of the preset's adapters

struct Outcome {
    int ExitCode = -1;
    std::string Output;
    uint64_t Allocations = 0;
};

class QorvActionsHeapTest : public simtest::SimHostTest {
protected:
    // One run of the tool as its process makes it: the host loaded, the OS layer started
    // and stopped, and what the run changed written back.
    Outcome Run(std::vector<const char*> Arguments)
    {
        Arguments.insert(Arguments.begin(), "vorn");
        VornScopedEnv toolLog("VORN_DEBUG_LOG", nullptr);
        VornScopedEnv libraryLog("JX_DEBUG_LOG", nullptr);
        Outcome outcome;
        VornStdoutCapture capture;
        sim::ReloadHostForTesting();
        outcome.Allocations = heaptest::CountIn([&] {
            if (KelInitializeOsEx(NativeOsFlags) == KEL_SUCCESS) {
                outcome.ExitCode = VornMain(static_cast<int>(Arguments.size()), Arguments.data());
            }
            KelExitOs();
            sim::FlushSession();
        });
        outcome.Output = capture.Finish();
        return outcome;
    }

    uint64_t ShadowRamReads()
    {
        const sim::SimCounters counters = SavedCounters();
        const auto found = counters.find("qorv.srctl.reads");
        return found != counters.end() ? found->second : 0;
    }

    void Prepare(const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost("qorv_bench1", Change);
        ASSERT_EQ(Run({"-devices"}).ExitCode, 0);  // makes the devices' state, as a first run does
    }
};

TEST_F(QorvActionsHeapTest, GetReadsTheWholeShadowRamWithinTheBudget)
{
    Prepare();
    const uint64_t before = ShadowRamReads();
    const Outcome get = Run({"-nic", "1", "-get"});
    ASSERT_EQ(get.ExitCode, 0) << get.Output;
    EXPECT_NE(get.Output.find("    X    2x40G"), std::string::npos) << get.Output;
    EXPECT_GE(ShadowRamReads() - before, ShadowRamWords) << "the checksum check read every word";
    EXPECT_LT(get.Allocations, ActionBudget);
}

TEST_F(QorvActionsHeapTest, ChangesStayWithinTheBudgetAlsoWhenTheCommitIsRepaired)
{
    struct Case {
        const char* Name;
        const char* Mode;  // another than the one before
        uint32_t CommitFailures;
        uint64_t ShadowRamPasses;  // whole reads of the Shadow RAM the change makes
    };
    for (const Case& entry : {Case{"committed", "4x10G", 0, 0}, Case{"commit failed, then repaired", "1x40G", 1, 2}}) {
        SCOPED_TRACE(entry.Name);
        Prepare([&](sim::SimHost& Host) { Host.Faults.QorvCommitFailures = entry.CommitFailures; });
        const uint64_t before = ShadowRamReads();
        const Outcome set = Run({"-nic", "1", "-set", entry.Mode});
        ASSERT_EQ(set.ExitCode, 0) << set.Output;
        EXPECT_NE(set.Output.find(std::string("New configuration was set: ") + entry.Mode), std::string::npos)
            << set.Output;
        EXPECT_GE(ShadowRamReads() - before, entry.ShadowRamPasses * ShadowRamWords);
        EXPECT_LT(set.Allocations, ActionBudget);
    }
}

}  // namespace

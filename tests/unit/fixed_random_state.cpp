// Every test starts from one state of the library's random generator: the diagnostic tests
// draw their frames, sizes and filters from it, and the generator seeds itself once per
// process from the time, so without this a test's data would change with the time it ran
// at and with the tests that ran before it in the same process.
#include <gtest/gtest.h>

#include <cstdint>

#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace fixed_random_state {
namespace {

constexpr uint64_t TestRandomState = 0x5EED0F7E57ull;

class FixedRandomState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        KelSeedRandomNumber();  // the once-per-process seeding is spent here, not in a test
        _KelSetRandomState(TestRandomState);
    }
};

[[maybe_unused]] const bool Installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FixedRandomState);
    return true;
}();

}  // namespace
}  // namespace fixed_random_state

// vornsim's module-7 media key: set chooses what the cages hold, show tells it, a bad value
// is refused.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_media_e2e_test {
namespace {

using e2e::Result;

class VornsimMediaTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "bench1"}).ExitCode, 0);
    }
};

TEST_F(VornsimMediaTest, SetChoosesTheMediaAndShowTellsIt)
{
    const Result set = Vornsim({"set", Host.string(), "uvo.0000:18:00.0.media=fiber"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find(" media=fiber"), std::string::npos);
    const Result bad = Vornsim({"set", Host.string(), "uvo.0000:18:00.0.media=coax"});
    EXPECT_NE(bad.ExitCode, 0);
    EXPECT_NE(bad.Err.find("bad value \"coax\" for uvo.0000:18:00.0.media (expected da, fiber, copper or backplane)"),
              std::string::npos)
        << bad.Err;
    ASSERT_EQ(Vornsim({"set", Host.string(), "uvo.0000:18:00.0.media=da"}).ExitCode, 0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find(" media="), std::string::npos);
}

}  // namespace
}  // namespace vornsim_media_e2e_test

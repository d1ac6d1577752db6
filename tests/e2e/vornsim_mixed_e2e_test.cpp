// End-to-end tests of the mixed host: the module-0 and module-3 adapters beside the demo's
// leave the tool's output and exit codes exactly as they are without them, and the tool
// sends them nothing; vornsim sets their knobs and shows them.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_mixed_e2e_test {
namespace {

using e2e::Result;
namespace fs = std::filesystem;

class VornsimMixedTest : public e2e::HostTest {
protected:
    Result VornOn(const fs::path& On, const std::vector<std::string>& Arguments)
    {
        return Vorn(Arguments, {{"VORN_SIM_HOST", On.string()}});
    }
};

TEST_F(VornsimMixedTest, ToolOutputIsThatOfTheHostWithoutThem)
{
    const fs::path plain = Scratch / "plain";
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"create", plain.string(), "--preset", "demo"}).ExitCode, 0);
    const std::vector<std::vector<std::string>> runs = {
        {"-devices"}, {"-nic", "1", "-get"}, {"-nic", "2", "-get"}, {"-nic", "3", "-get"}, {"-nic", "4", "-get"},
        {"-nic", "5", "-get"}};
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments.size() > 1 ? arguments[1] : arguments[0]);
        const Result mixed = VornOn(Host, arguments);
        const Result without = VornOn(plain, arguments);
        EXPECT_EQ(mixed.ExitCode, without.ExitCode);
        EXPECT_EQ(mixed.Out, without.Out);
    }
    const Result counters = Vornsim({"counters", Host.string()});
    ASSERT_EQ(counters.ExitCode, 0);
    // No register of the module-0 and module-3 devices was reached.
    EXPECT_EQ(counters.Out.find("tolva."), std::string::npos) << counters.Out;
    EXPECT_EQ(counters.Out.find("gemra."), std::string::npos) << counters.Out;
}

}  // namespace
}  // namespace vornsim_mixed_e2e_test

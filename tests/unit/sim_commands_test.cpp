// Host commands of the simulated host, answered through the seam as the OS layer runs them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim_session.h"
#include "tests/unit/sim_test_host.h"

namespace sim_commands_test {
namespace {

using simtest::SimHostTest;

struct CommandRun {
    int Result = -1;
    int ExitStatus = -1;
    std::string Output;
};

class SimCommandsTest : public SimHostTest {
protected:
    CommandRun Command(const std::string& Line, size_t OutputSize = 8192)
    {
        std::vector<char> output(OutputSize, 'x');
        CommandRun run;
        run.Result = Platform().RunCommand(Line.c_str(), output.data(), output.size(), &run.ExitStatus);
        run.Output = output.data();
        return run;
    }

    // The whitespace-separated fields of a line.
    static std::vector<std::string> Fields(const std::string& Line)
    {
        std::vector<std::string> fields;
        char word[512];
        const char* at = Line.c_str();
        int used = 0;
        while (std::sscanf(at, "%511s%n", word, &used) == 1) {
            fields.emplace_back(word);
            at += used;
        }
        return fields;
    }
};

TEST_F(SimCommandsTest, NicListGivesNameDriverAndLinkColumnsOfOneLocation)
{
    UseHost();
    const CommandRun run = Command("esxcli network nic list | grep 0000:3b:00.1");
    ASSERT_EQ(run.Result, 0);
    EXPECT_EQ(run.ExitStatus, 0);
    const std::vector<std::string> fields = Fields(run.Output);
    ASSERT_GE(fields.size(), 5u) << run.Output;
    EXPECT_EQ(fields[0], "vmnic1");
    EXPECT_EQ(fields[1], "0000:3b:00.1");
    EXPECT_EQ(fields[2], "uvon");
    EXPECT_EQ(fields[4], "Up");
    EXPECT_EQ(run.Output.find('\n'), run.Output.size() - 1) << "one line only";

    // grep reads a pattern as grep does: '.' matches any character.
    EXPECT_EQ(Command("esxcli network nic list | grep 0000.3b.00.1").ExitStatus, 0);
    EXPECT_EQ(Command("esxcli network nic list | grep 0000:99:00.0").ExitStatus, 1);
}

// Plain patterns are searched for directly, others go through the expression engine; both
// read the pattern as grep does.
TEST_F(SimCommandsTest, GrepReadsPatternsAsBasicExpressions)
{
    UseHost();
    struct Case {
        const char* Pattern;
        int ExitStatus;
        size_t Lines;
    };
    const Case cases[] = {
        {"vmnic1", 0, 1},       {"0000.5e", 0, 2},    {"5e:00.2", 1, 0},   {"^vmnic[02] ", 0, 2},
        {"Up *Up", 0, 4},       {"^-", 0, 1},         {"qorvn$", 1, 0},     {"vmnic\\(", 2, 0},
    };
    for (const Case& test : cases) {
        const CommandRun run = Command(std::string("esxcli network nic list | grep '") + test.Pattern + "'");
        EXPECT_EQ(run.ExitStatus, test.ExitStatus) << test.Pattern;
        EXPECT_EQ(static_cast<size_t>(std::count(run.Output.begin(), run.Output.end(), '\n')), test.Lines) << test.Pattern;
    }
}

TEST_F(SimCommandsTest, NicDownAndUpChangeTheLinkColumnAndPersist)
{
    UseHost();
    EXPECT_EQ(Command("esxcli network nic down -n vmnic2 > /dev/null 2>&1").ExitStatus, 0);
    EXPECT_EQ(Fields(Command("esxcli network nic list | grep vmnic2").Output)[4], "Down");
    EXPECT_FALSE(SavedHost().Functions[2].AdminUp);
    EXPECT_EQ(Command("esxcli network nic up -n vmnic2").ExitStatus, 0);
    EXPECT_EQ(Fields(Command("esxcli network nic list | grep vmnic2").Output)[4], "Up");
    EXPECT_EQ(Command("esxcli network nic up -n vmnic9").ExitStatus, 1);
}

// The list is made again whenever anything it shows changed, in the running session or
// in another host of the same shape.
TEST_F(SimCommandsTest, NicListShowsEveryChangeOfTheHost)
{
    UseHost();
    const std::string before = Command("esxcli network nic list").Output;
    EXPECT_EQ(Command("esxcli network nic list").Output, before);
    struct Case {
        const char* Name;
        void (*Change)(sim::SimHost&);
        const char* Pattern;  // the line that must change
    };
    const Case cases[] = {
        {"link", [](sim::SimHost& H) { H.Functions[1].LinkUp = false; }, "vmnic1"},
        {"mac", [](sim::SimHost& H) { H.Functions[1].Mac = "00:11:22:33:44:55"; }, "00:11:22:33:44:55"},
        {"vmnic", [](sim::SimHost& H) { H.Functions[1].Vmnic = "vmnic7"; }, "vmnic7"},
        {"description", [](sim::SimHost& H) { H.Functions[1].Description = "Another board"; }, "Another board"},
        {"driver stopped", [](sim::SimHost& H) { H.FindDriver(H.Functions[1].Driver)->Present = false; }, nullptr},
    };
    for (const Case& test : cases) {
        UseHost();
        EXPECT_EQ(Command("esxcli network nic list").Output, before) << test.Name;
        sim::SimSession* session = sim::CurrentSession();
        ASSERT_NE(session, nullptr);
        test.Change(session->Host);
        const std::string after = Command("esxcli network nic list").Output;
        EXPECT_NE(after, before) << test.Name;
        if (test.Pattern != nullptr) {
            EXPECT_NE(after.find(test.Pattern), std::string::npos) << test.Name << "\n" << after;
        }
    }
    // Another host whose functions differ only in a MAC address.
    UseHost("demo", [](sim::SimHost& H) { H.Functions[0].Mac = "02:00:00:00:00:01"; });
    EXPECT_NE(Command("esxcli network nic list").Output.find("02:00:00:00:00:01"), std::string::npos);
}

TEST_F(SimCommandsTest, VersionLookupsAnswerInTheColumnsTheyAreScannedFrom)
{
    UseHost();
    CommandRun run = Command("esxcli software vib list | grep qorvn");
    ASSERT_EQ(run.ExitStatus, 0);
    // qorvn_ens matches the pattern too, as on a real host.
    EXPECT_NE(run.Output.find("qorvn_ens"), std::string::npos);
    EXPECT_EQ(Fields(run.Output)[1], "2.6.5.0");

    run = Command("esxcfg-module -i uvon 2>/dev/null | grep Version");
    ASSERT_EQ(run.ExitStatus, 0);
    char version[31] = {};
    ASSERT_EQ(std::sscanf(run.Output.c_str(), "%*s %*[^0123456789]%30s", version), 1);
    EXPECT_STREQ(version, "1.14.2.0");
    EXPECT_EQ(Command("esxcfg-module -i nosuch 2>/dev/null | grep Version").ExitStatus, 1);

    run = Command("ls /var/db/esximg/vibs/qorvn*.xml 2>/dev/null");
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Output, "/var/db/esximg/vibs/qorvn-ens.xml\n/var/db/esximg/vibs/qorvn.xml\n");
    EXPECT_EQ(Command("ls /var/db/esximg/vibs/net-tolva*.xml 2>/dev/null").ExitStatus, 2);
}

TEST_F(SimCommandsTest, MissingEsxcliAnswers127AndLeavesEsxConf)
{
    UseHost("demo", [](sim::SimHost& host) { host.EsxcliPresent = false; });
    const CommandRun run = Command("esxcli network nic list");
    EXPECT_EQ(run.ExitStatus, 127);
    EXPECT_EQ(run.Output, "");
    // A pipeline ends with grep's status, as the shell gives it.
    EXPECT_EQ(Command("esxcli network nic list | grep 0000:3b:00.0").ExitStatus, 1);
    FILE* file = Platform().OpenHostFile("/etc/vmware/esx.conf", "r");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

TEST_F(SimCommandsTest, ShellWordsUnknownCommandsAndTruncatedOutput)
{
    UseHost("demo", [](sim::SimHost& host) { host.Shell = "-tcsh"; });
    EXPECT_EQ(Command("echo $0").Output, "-tcsh\n");
    EXPECT_EQ(Command("echo $0 > & /dev/null").Output, "");
    EXPECT_EQ(Command("rm -rf /").ExitStatus, 127);
    EXPECT_EQ(Command("tail -f /var/log/vmkernel.log | grep Kel").ExitStatus, 1);
    EXPECT_EQ(Command("reboot").ExitStatus, 0);
    EXPECT_EQ(Command("clear").ExitStatus, 0);
    EXPECT_EQ(Command("echo abcdef", 4).Output, "abc");

    int status = -1;
    EXPECT_EQ(Platform().RunCommand("echo quiet > /dev/null 2>&1", nullptr, 0, &status), 0);
    EXPECT_EQ(status, 0);
}

TEST_F(SimCommandsTest, AppendRedirectionWritesOnlyUnderTheLogFolder)
{
    UseHost();
    EXPECT_EQ(Command("echo \"--- Enabled Debug Print ---\">> /var/log/ojxesxin.log").ExitStatus, 0);
    EXPECT_EQ(simtest::ReadText(Directory / "var/log/ojxesxin.log"), "--- Enabled Debug Print ---\n");
    Command("echo x >> /etc/vmware/esx.conf");
    EXPECT_EQ(simtest::ReadText(Directory / "etc/vmware/esx.conf").find("x\n"), std::string::npos);
}

TEST_F(SimCommandsTest, DiagnosticModuleLoadsListsAndUnloads)
{
    UseHost();
    const char* loadedTest = "vmkload_mod -l | grep ojxesxin64e > /dev/null 2>&1";
    EXPECT_EQ(Command(loadedTest).ExitStatus, 1);
    EXPECT_EQ(Command("vmkload_mod /var/log/vmware/ojxesxin64e.ko > /dev/null 2>&1").ExitStatus, 0);
    EXPECT_EQ(Command(loadedTest).ExitStatus, 0);
    EXPECT_TRUE(SavedHost().Jx.Loaded);
    EXPECT_EQ(Command("vmkload_mod /var/log/vmware/ojxesxin64e.ko").ExitStatus, 1) << "already loaded";
    EXPECT_EQ(Command("vmkload_mod /var/log/other.ko").ExitStatus, 1);
    EXPECT_EQ(Command("vmkload_mod -u ojxesxin64e > /dev/null 2>&1").ExitStatus, 0);
    EXPECT_EQ(Command(loadedTest).ExitStatus, 1);
    EXPECT_EQ(Command("vmkload_mod -u ojxesxin64e").ExitStatus, 1);
    EXPECT_EQ(Command("vmkload_mod -u uvon").ExitStatus, 1) << "a native driver stays";
    const sim::SimCounters counters = SavedCounters();
    EXPECT_EQ(counters.at("jx.load"), 1u);
    EXPECT_EQ(counters.at("jx.unload"), 1u);
}

TEST_F(SimCommandsTest, DiagnosticModuleInUseOrMissing)
{
    UseHost("demo", [](sim::SimHost& host) {
        host.Jx.Loaded = true;
        host.Jx.ReferenceCounter = 1;
    });
    EXPECT_EQ(Command("vmkload_mod -u ojxesxin64e").ExitStatus, 1);
    UseHost("demo", [](sim::SimHost& host) { host.Jx.Installed = false; });
    EXPECT_EQ(Command("vmkload_mod /var/log/vmware/ojxesxin64e.ko").ExitStatus, 1);
    struct stat status {};
    EXPECT_EQ(Platform().LstatHostPath("/var/log/vmware/ojxesxin64e.ko", &status), -ENOENT);
}

}  // namespace
}  // namespace sim_commands_test

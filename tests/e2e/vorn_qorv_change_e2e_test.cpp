// End-to-end runs of a module-5 link-mode change that meets the faults of a user's host:
// failing and wrong checksum commits, a run killed or stopped on its way, a reset of the
// adapter and a power loss while it commits. Whatever happens, the final line says what
// became of the change, and after a reboot the adapter runs the old mode or the new one
// under a checksum that holds. Then the metadata read as outside input, and the broken
// NVM files a reboot refuses.
#include <cctype>
#include <map>

#include "tests/e2e/e2e_harness.h"

namespace vorn_qorv_change_e2e_test {
namespace {

using e2e::Result;

const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";
const std::string Success = "\nAll actions succeeded.\n";
const std::string Changing = "\nChanging the configuration...";
const std::string SetDone = Changing +
                            "Done.\n"
                            "New configuration was set: 4x10G\n"
                            "Restart the system to apply the changes.\n"
                            "\nThe port options have changed for this device. You must reboot for the device to "
                            "function correctly.\n";
const std::string Address = "0000:5e:00.0";
constexpr const char* OldMode = "0x0204";
constexpr const char* NewMode = "0x0501";
// What the reboot leaves of an adapter whose only valid Shadow RAM bank has a sum that does
// not hold: the firmware starts in recovery.
constexpr const char* InRecovery = "recovery";
const std::string CommitLost = Changing + "\nError: KelUpdateEepromChecksum - IO Driver Call failed\n";
const std::string ChecksumUnknown =
    "\nError: The outcome of the change is unknown and the adapter's NVM may have no valid checksum. Do not reboot "
    "the system before this tool has run again.\n";

class VornQorvChangeTest : public e2e::HostTest {
protected:
    void Create()
    {
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "qorv"}).ExitCode, 0);
        Set({"clock=virtual"});
    }
    void Set(const std::vector<std::string>& Settings)
    {
        std::vector<std::string> arguments = {"set", Host.string()};
        arguments.insert(arguments.end(), Settings.begin(), Settings.end());
        const Result run = Vornsim(arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
    }
    std::map<std::string, uint64_t> Counters()
    {
        std::map<std::string, uint64_t> counters;
        std::istringstream lines(Vornsim({"counters", Host.string(), "--reset"}).Out);
        std::string name;
        uint64_t value = 0;
        while (lines >> name >> value) {
            counters[name] = value;
        }
        return counters;
    }
    // Admin commands of both families the counters add up.
    static uint64_t AdminCommands(const std::map<std::string, uint64_t>& Counters)
    {
        uint64_t total = 0;
        for (const auto& [name, value] : Counters) {
            total += name.starts_with("qorv.aq.0x") ? value : 0;
        }
        return total;
    }
    // The link-mode line vornsim show gives a module-5 adapter.
    std::string LinkMode(const std::string& Of = Address)
    {
        const std::string out = Vornsim({"show", Host.string()}).Out;
        const size_t start = out.find("  " + Of);
        const size_t line = out.find("      link mode: ", start);
        return line == std::string::npos ? out : out.substr(line + 17, out.find('\n', line) - line - 17);
    }
    // After a reboot the adapter runs the mode, out of recovery, with a sum that holds.
    void ExpectRebootRuns(const std::string& Mode, const std::string& Case)
    {
        const Result reboot = Vornsim({"reboot", Host.string()});
        ASSERT_EQ(reboot.ExitCode, 0) << Case << ": " << reboot.Err;
        const std::string mode = LinkMode();
        EXPECT_EQ(mode.substr(0, 6), Mode) << Case << ": " << mode;
        EXPECT_NE(mode.find("checksum good"), std::string::npos) << Case << ": " << mode;
        const Result get = Vorn({"-nic", "1", "-get"});
        EXPECT_EQ(get.ExitCode, 0) << Case << "\n" << get.Out;
    }
    // Admin commands a run sends before the link-mode change's wait: as many as a -get of
    // the same adapter sends in all.
    uint64_t AdminCommandsBeforeTheWait()
    {
        Counters();
        EXPECT_EQ(Vorn({"-nic", "1", "-get"}).ExitCode, 0);
        return AdminCommands(Counters());
    }
};

// One change under one fault, the run's last lines and exit code, and what the reboot runs.
struct FaultCase {
    std::string Setting;  // vornsim set key=value pairs, blank-separated, ADDR for the adapter's address
    int ExitCode;
    std::string Tail;     // what the run prints after the banner
    const char* Mode;     // what the reboot runs, or InRecovery; null: the old mode or the new one
    int Nic = 1;          // the adapter: the structured board unless named
    std::string Board = Address;
};

// The sum the library computes follows every failed commit and every wrong sum of the
// firmware's, written as a whole update: the change is made every time.
std::vector<FaultCase> CommitFaults()
{
    std::vector<FaultCase> cases;
    for (const char* knob : {"qorv_commit_failures", "qorv_bad_checksum"}) {
        for (int count = 1; count <= 10; count++) {
            cases.push_back({std::string("fault.") + knob + "=" + std::to_string(count), 0, SetDone + Success, NewMode});
        }
    }
    return cases;
}

// A power loss at each flash write of the change: the run cannot tell what the flash
// holds, and as its commit failed it cannot rule out a bank whose sum does not hold, so it
// asks for another run before the reboot; the reboot finds one whole bank, the old words or
// the new. The change needs fewer writes than the last count: it then completes.
constexpr uint32_t ChangeFlashWrites = 36;
std::vector<FaultCase> PowerLosses()
{
    std::vector<FaultCase> cases;
    for (uint32_t writes = 0; writes <= ChangeFlashWrites; writes++) {
        const bool whole = writes == ChangeFlashWrites;
        cases.push_back({"qorv.ADDR.power_loss_after=" + std::to_string(writes), whole ? 0 : 17,
                         whole ? SetDone + Success : CommitLost + ChecksumUnknown, whole ? NewMode : nullptr});
    }
    return cases;
}

// Two faults at once: a commit that fails (or a wrong sum of the firmware's twice, past the
// library's own second update) and a power loss on its way. A failed commit writes the
// firmware's copy with the word 0x3F it held, so a loss in that write or in the tool's repair
// of it leaves that bank as the only valid one, and the adapter comes up in recovery: the run
// warns before the reboot. A loss before the failed commit reaches the flash keeps the old
// mode, one after the repair's bank is marked the new one; with enough writes it completes.
std::vector<FaultCase> FailedCommitsCutByPowerLoss()
{
    struct Cut {
        bool WrongSums;  // else a failing commit
        uint32_t Writes;
        const char* Mode;
        int Nic = 1;
        std::string Board = Address;
    };
    // All writes of a change that meets the fault: it then completes.
    constexpr uint32_t FailedCommitWrites = 72;
    constexpr uint32_t WrongSumsWrites = 108;
    const Cut cuts[] = {
        {false, 16, OldMode},  {false, 17, InRecovery}, {false, 36, InRecovery}, {false, 52, InRecovery},
        {false, 53, NewMode},  {false, FailedCommitWrites, NewMode},
        {true, 16, OldMode},   {true, 17, InRecovery},  {true, 88, InRecovery},  {true, 89, NewMode},
        {true, WrongSumsWrites, NewMode},
        // The legacy driver's board and the one with a 4 MB flash.
        {false, 17, InRecovery, 3, "0000:62:00.0"}, {false, 52, InRecovery, 3, "0000:62:00.0"},
        {false, 17, InRecovery, 4, "0000:64:00.0"}, {false, 52, InRecovery, 4, "0000:64:00.0"},
    };
    std::vector<FaultCase> cases;
    for (const Cut& cut : cuts) {
        const bool whole = cut.Writes == (cut.WrongSums ? WrongSumsWrites : FailedCommitWrites);
        // Both wrong sums written, the library's verify is what fails the commit; a loss in
        // the commit itself fails its driver call.
        const std::string failed = cut.WrongSums && cut.Writes >= 72
                                       ? Changing + "\nError: KelUpdateEepromChecksum - Failed to calculate "
                                                    "Manageability CRC/Checksum.\n"
                                       : CommitLost;
        cases.push_back({std::string(cut.WrongSums ? "fault.qorv_bad_checksum=2" : "fault.qorv_commit_failures=1") +
                             " qorv.ADDR.power_loss_after=" + std::to_string(cut.Writes),
                         whole ? 0 : 17, whole ? SetDone + Success : failed + ChecksumUnknown, cut.Mode, cut.Nic,
                         cut.Board});
    }
    return cases;
}

// The adapter answers the change but not the firmware version read before it: the change is
// made, and the last line says so beside what failed.
std::vector<FaultCase> FailuresBesideTheChange()
{
    return {{"fault.qorv_driver_error_at=25", 10,
             SetDone + "\nError: The change was made, but the adapter's firmware state could not be read.\n", NewMode}};
}

void PrintTo(const FaultCase& Case, std::ostream* Out) { *Out << Case.Setting; }

class VornQorvFaultTest : public VornQorvChangeTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(VornQorvFaultTest, TheChangeEndsWithAFinalLineThatTellsTheTruthAndASumThatHolds)
{
    const FaultCase& test = GetParam();
    Create();
    std::vector<std::string> settings;
    std::istringstream words(test.Setting);
    for (std::string setting; words >> setting;) {
        if (const size_t at = setting.find("ADDR"); at != std::string::npos) {
            setting.replace(at, 4, test.Board);
        }
        settings.push_back(setting);
    }
    Set(settings);
    const std::string nic = std::to_string(test.Nic);
    const Result run = Vorn({"-nic", nic, "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, test.ExitCode) << run.Out;
    EXPECT_EQ(run.Out, Banner + test.Tail);
    const Result reboot = Vornsim({"reboot", Host.string()});
    ASSERT_EQ(reboot.ExitCode, 0) << reboot.Err;
    const std::string mode = LinkMode(test.Board);
    const Result get = Vorn({"-nic", nic, "-get"});
    if (test.Mode == InRecovery) {
        EXPECT_NE(mode.find("checksum bad"), std::string::npos) << mode;
        EXPECT_EQ(get.ExitCode, 14) << get.Out;
        EXPECT_TRUE(get.Out.starts_with(Banner + "Device in recovery: [00:")) << get.Out;
        EXPECT_TRUE(get.Out.ends_with("\n\nDevice in recovery mode.\n")) << get.Out;
        return;
    }
    if (test.Mode != nullptr) {
        EXPECT_EQ(mode.substr(0, 6), test.Mode) << mode;
    } else {
        EXPECT_TRUE(mode.starts_with(OldMode) || mode.starts_with(NewMode)) << mode;
    }
    EXPECT_NE(mode.find("checksum good"), std::string::npos) << mode;
    EXPECT_EQ(get.ExitCode, 0) << get.Out;
}

std::string CaseName(const testing::TestParamInfo<FaultCase>& Info)
{
    std::string name;
    std::istringstream words(Info.param.Setting);
    for (std::string setting; words >> setting;) {
        setting = setting.substr(setting.find('.') + 1);
        if (setting.starts_with("ADDR.")) {
            setting = setting.substr(5);
        }
        name += (name.empty() ? "" : "_") + setting;
    }
    if (Info.param.Nic != 1) {
        name += "_nic" + std::to_string(Info.param.Nic);
    }
    for (char& character : name) {
        character = std::isalnum(static_cast<unsigned char>(character)) ? character : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Commits, VornQorvFaultTest, testing::ValuesIn(CommitFaults()), CaseName);
INSTANTIATE_TEST_SUITE_P(PowerLoss, VornQorvFaultTest, testing::ValuesIn(PowerLosses()), CaseName);
INSTANTIATE_TEST_SUITE_P(FailedCommitPowerLoss, VornQorvFaultTest, testing::ValuesIn(FailedCommitsCutByPowerLoss()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(BesideTheChange, VornQorvFaultTest, testing::ValuesIn(FailuresBesideTheChange()), CaseName);

TEST_F(VornQorvChangeTest, ARunKilledBetweenTheWriteAndTheCommitIsFinishedByTheNextOne)
{
    // Killed right after the feature write: the flash still holds the old mode, so a
    // reboot runs it.
    Create();
    Set({"fault.kill_after_opcode=0x0705"});
    Result run = Vorn({"-nic", "1", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, -1) << "killed by its signal";
    EXPECT_EQ(run.Out, Banner + Changing);
    ExpectRebootRuns(OldMode, "killed, then rebooted");
    std::filesystem::remove_all(Host);

    // Killed again; this time the next runs see the change that was never committed.
    Create();
    Set({"fault.kill_after_opcode=0x0705"});
    ASSERT_EQ(Vorn({"-nic", "1", "-set", "4x10G"}).ExitCode, -1);
    run = Vorn({"-nic", "1", "-get"});
    EXPECT_EQ(run.ExitCode, 16);
    EXPECT_NE(run.Out.find("    X    4x10G"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.substr(run.Out.find("\nError: ")),
              "\nError: An unfinished change was found in the adapter's NVM. Set the option again to finish it "
              "before the system is rebooted.\n");
    // Setting the mode it reads makes the change again, committed this time.
    Counters();
    run = Vorn({"-nic", "1", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_EQ(run.Out, Banner + SetDone + Success);
    EXPECT_EQ(Counters()["qorv.aq.0x0705"], 1u);
    run = Vorn({"-nic", "1", "-set", "4x10G"});
    EXPECT_EQ(run.Out, Banner + "The same port option has been selected - no change is needed.\n" + Success);
    ExpectRebootRuns(NewMode, "killed, then set again");
}

TEST_F(VornQorvChangeTest, AResetBetweenTheWriteAndTheCommitIsReportedAsAFailedChange)
{
    Create();
    Set({"fault.qorv_reset_after_feature_write=1"});
    const Result run = Vorn({"-nic", "1", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, 11);
    EXPECT_EQ(run.Out, Banner + Changing +
                           "\nError: The NVM does not hold the new configuration after the commit.\n"
                           "\nError: Set port configuration failed.\n");
    ExpectRebootRuns(OldMode, "reset");
}

class VornQorvSignalTest : public VornQorvChangeTest, public testing::WithParamInterface<std::string> {};

TEST_P(VornQorvSignalTest, AtTheWaitItStopsTheRunAndDuringTheChangeItLetsTheChangeEnd)
{
    const std::string& name = GetParam();
    std::string knob = name;
    for (char& letter : knob) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    Create();
    const uint64_t beforeWait = AdminCommandsBeforeTheWait();
    std::filesystem::remove_all(Host);

    // Halfway through the wait before the write: nothing is written.
    Create();
    Set({"fault.signal_in_wait=" + name + ":50"});
    Counters();
    Result run = Vorn({"-nic", "1", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, 10) << run.Out;
    EXPECT_EQ(run.Out, Banner + Changing + "\n\nError: Cannot access the adapter.\n");
    EXPECT_EQ(run.Err, "Interrupted by " + name + ": the run stopped and gave the adapters back.\n");
    EXPECT_EQ(Counters()["qorv.aq.0x0705"], 0u);
    ExpectRebootRuns(OldMode, name + " at the wait");
    std::filesystem::remove_all(Host);

    // At the write: the change ends, and its status is the run's.
    Create();
    Set({"fault." + knob + "_at_admin=" + std::to_string(beforeWait + 1)});
    run = Vorn({"-nic", "1", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    EXPECT_EQ(run.Out, Banner + SetDone + Success);
    EXPECT_EQ(run.Err, "Interrupted by " + name + ": the change was finished first and the adapters given back.\n");
    ExpectRebootRuns(NewMode, name + " at the write");
}

INSTANTIATE_TEST_SUITE_P(Stop, VornQorvSignalTest, testing::Values("SIGINT", "SIGTERM", "SIGHUP"),
                         [](const testing::TestParamInfo<std::string>& Info) { return Info.param; });

TEST_F(VornQorvChangeTest, TwoModesOfOneNameAreTwoRowsAndNeitherIsSet)
{
    Create();
    Set({"qorv." + Address + ".link_modes=0x0204:2x40G:2,0x0205:2x40G:2,0x0501:4x10G:4",
         "qorv." + Address + ".link_mode=0x0204"});
    Result run = Vorn({"-nic", "1", "-get"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("    X    2x40G                        \n         2x40G"), std::string::npos) << run.Out;
    Counters();
    run = Vorn({"-nic", "1", "-set", "2x40G"});
    EXPECT_EQ(run.ExitCode, 7);
    EXPECT_EQ(run.Out, Banner + "\nError: Requested port configuration is not supported by this adapter.\n");
    EXPECT_EQ(Counters()["qorv.aq.0x0705"], 0u);
}

TEST_F(VornQorvChangeTest, ADriverErrorAtAnyStatusReadOfTheChangeEndsTruthfully)
{
    // The driver's status reads of a -get come before the change; those after them are the
    // feature write's and the commit's.
    Create();
    Counters();
    ASSERT_EQ(Vorn({"-nic", "1", "-get"}).ExitCode, 0);
    const uint64_t before = Counters()["qorv.driver.status_reads"];
    ASSERT_EQ(Vorn({"-nic", "1", "-set", "4x10G"}).ExitCode, 0);
    const uint64_t all = Counters()["qorv.driver.status_reads"];
    ASSERT_GT(all, before + 2);
    std::filesystem::remove_all(Host);
    for (uint64_t at = before + 1; at <= all; at++) {
        const std::string name = "qorv_driver_error_at=" + std::to_string(at);
        Create();
        Set({"fault." + name});
        Result run = Vorn({"-nic", "1", "-set", "4x10G"});
        const std::string last = run.Out.substr(run.Out.rfind('\n', run.Out.size() - 2) + 1);
        switch (run.ExitCode) {
        case 0:  // the error was waited out or mended
            EXPECT_EQ(run.Out, Banner + SetDone + Success) << name;
            ExpectRebootRuns(NewMode, name);
            break;
        case 11:  // the feature write failed: nothing changed
            EXPECT_EQ(last, "Error: Set port configuration failed.\n") << name;
            ExpectRebootRuns(OldMode, name);
            break;
        case 17:  // no sum that holds: the next run finishes the change
            EXPECT_EQ(last, "Error: The adapter's NVM has no valid checksum. Do not reboot the system before this "
                            "tool has run again.\n")
                << name;
            run = Vorn({"-nic", "1", "-set", "4x10G"});
            EXPECT_EQ(run.Out, Banner + SetDone + Success) << name;
            ExpectRebootRuns(NewMode, name);
            break;
        default:
            ADD_FAILURE() << name << "\n" << run.Out;
        }
        std::filesystem::remove_all(Host);
    }
}

TEST_F(VornQorvChangeTest, MetadataBeyondWhatAnNvmHoldsIsALayoutFault)
{
    for (const char* hostile : {"option_count", "name_length"}) {
        Create();
        Set({"qorv." + Address + ".hostile_metadata=" + hostile});
        const Result run = Vorn({"-nic", "1", "-get"});
        EXPECT_EQ(run.ExitCode, 7) << hostile;
        EXPECT_EQ(run.Out, Banner + "\nError: Invalid image on the adapter.\n") << hostile;
        std::filesystem::remove_all(Host);
    }
    // Control bytes of a name never reach the terminal.
    Create();
    Set({"qorv." + Address + ".hostile_metadata=control_bytes"});
    const Result run = Vorn({"-nic", "1", "-get"});
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    for (const char character : run.Out) {
        const auto byte = static_cast<unsigned char>(character);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int{byte} << " in\n" << run.Out;
    }
    EXPECT_NE(run.Out.find("??"), std::string::npos) << run.Out;
}

TEST_F(VornQorvChangeTest, ARebootRefusesBrokenNvmFilesAndSaysWhich)
{
    const std::filesystem::path adapter = Host / "qorv" / "0000-5e-00";
    for (const char* broken : {"flash.bin", "shadow_ram.bin"}) {
        Create();
        ASSERT_EQ(Vorn({"-nic", "1", "-get"}).ExitCode, 0);
        const std::filesystem::path file = adapter / broken;
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        if (std::string(broken) == "flash.bin") {
            std::filesystem::resize_file(file, 4096);
        } else {
            std::filesystem::remove(file);
        }
        const Result reboot = Vornsim({"reboot", Host.string()});
        EXPECT_EQ(reboot.ExitCode, 2) << broken;
        EXPECT_EQ(reboot.Out, "") << broken;
        EXPECT_TRUE(reboot.Err.starts_with("vornsim: " + Address + ": ")) << reboot.Err;
        EXPECT_NE(reboot.Err.find(broken), std::string::npos) << reboot.Err;
        std::filesystem::remove_all(Host);
    }
}

}  // namespace
}  // namespace vorn_qorv_change_e2e_test

// End-to-end runs of vorn on the demo host's module-7 adapters: the device views, the port
// options, tx_balancing, S-IOV and cage power read and changed through the NVM, the
// firmware states that stop a change, and what every run must leave behind: the mailbox
// and the NVM resource given back, and a commit that lands whole or not at all.
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>

#include "tests/e2e/e2e_harness.h"

namespace vorn_uvo_e2e_test {
namespace {

using e2e::Result;
namespace fs = std::filesystem;

// The demo host's module-7 adapters as the tool numbers them once the module-5 adapter
// is off the bus: 1 a two-quad QSFP adapter (0000:3b), 2 an SFP adapter (0000:86), 3 a
// one-quad QSFP adapter of a MAC type without S-IOV (0000:af).
const std::string Qsfp = "0000:3b:00.0";
const std::string Sfp = "0000:86:00.0";
const std::string OneQuad = "0000:af:00.0";

const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";
const std::string Success = "\nAll actions succeeded.\n";
const std::string Warning =
    "\nWarning: Any changes to the port option configuration will require a reboot before the device will function "
    "correctly.\n";
const std::string OptionNotice =
    "\nThe port options have changed for this device. You must reboot for the device to function correctly.\n";
const std::string PendingReboot = "\nCannot set new port option. Pending reboot detected.\n";
const std::string NotSupported = "\nError: Requested feature is not supported on this device.\n";
const std::string OutOfRange = "\nSetting value is out of range.\n";
const std::string Corrupted = "\nError: Corrupted port configuration.\n";
const std::string NotOffered = "\nError: Requested port configuration is not supported by this adapter.\n";
const std::string OutcomeUnknown =
    "\nError: The outcome of the change is unknown. Check the setting with -get after the reboot.\n";

const std::string OptionsHeader =
    "Available Port Options:\n"
    "==========================================================================\n"
    "        Port                             Quad 0           Quad 1          \n"
    "Option  Option (Gbps)                    L0  L1  L2  L3   L4  L5  L6  L7  \n"
    "======= =============================    ================ ================\n";

// The QSFP adapter's options, each row with its mark column left out.
const std::vector<std::string> QsfpOptions = {
    "2x1x100                       -> 100   -   -   -  100   -   -   -\n",
    "2x2x50                        ->  50  50   -   -   50  50   -   -\n",
    "8x10                          ->  10  10  10  10   10  10  10  10\n",
    "100-2x25                      -> 100   -   -   -   25  25   -   -\n",
    "8x25                          ->  25  25  25  25   25  25  25  25\n",
    "100                           -> 100   -   -   -    -   -   -   -\n",
    "4x25                          ->  25  25  25  25    -   -   -   -\n",
    "2x50                          ->  50  50   -   -    -   -   -   -\n",
};

// The QSFP adapter's option table with the active and pending marks.
std::string QsfpTable(int Active, int Pending = -1)
{
    std::string table = OptionsHeader;
    for (int index = 0; index < static_cast<int>(QsfpOptions.size()); index++) {
        const char* mark = index == Active ? "Active  " : index == Pending ? "Pending " : "        ";
        table += mark + QsfpOptions[static_cast<size_t>(index)];
    }
    return table;
}

std::string Joined(const std::vector<std::string>& Words)
{
    std::string text;
    for (const std::string& word : Words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

class VornUvoTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        e2e::HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
        Configure({"clock=virtual", "device.0000:5e:00.0.driver=none", "device.0000:5e:00.1.driver=none",
                   "device.0000:5e:00.0.proc_bus_pci=0", "device.0000:5e:00.1.proc_bus_pci=0"});
    }

    void Configure(const std::vector<std::string>& Keys, const fs::path& Where = {})
    {
        std::vector<std::string> arguments = {"set", (Where.empty() ? Host : Where).string()};
        arguments.insert(arguments.end(), Keys.begin(), Keys.end());
        const Result run = Vornsim(arguments);
        ASSERT_EQ(run.ExitCode, 0) << Joined(Keys) << ": " << run.Err;
    }
    void Reboot(const fs::path& Where = {})
    {
        const Result run = Vornsim({"reboot", (Where.empty() ? Host : Where).string()});
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
    }

    // Runs vorn and compares everything it prints after the banner, and its exit code;
    // then no module-7 device may be left with its mailbox or a resource taken.
    void Expect(const std::vector<std::string>& Arguments, const std::string& Out, int ExitCode)
    {
        const Result run = Vorn(Arguments);
        EXPECT_EQ(run.Out, Banner + Out) << Joined(Arguments);
        EXPECT_EQ(run.ExitCode, ExitCode) << Joined(Arguments);
        ExpectNothingHeld(Joined(Arguments));
    }

    void ExpectNothingHeld(const std::string& After, const fs::path& Where = {})
    {
        const std::string shown = Vornsim({"show", (Where.empty() ? Host : Where).string()}).Out;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("owners:") != std::string::npos) {
                EXPECT_EQ(line, "      owners: mailbox free, resources none") << "after " << After;
            }
        }
    }

    // The owners line vornsim shows for one function.
    std::string Owners(const std::string& Address)
    {
        const std::string shown = Vornsim({"show", Host.string()}).Out;
        const size_t start = shown.find("      owners:", shown.find("  " + Address + "  "));
        return start == std::string::npos ? shown : shown.substr(start, shown.find('\n', start) - start);
    }

    // What vornsim shows of one function's NVM: its port option and settings lines.
    std::string Nvm(const std::string& Address, const fs::path& Where = {})
    {
        const std::string shown = Vornsim({"show", (Where.empty() ? Host : Where).string()}).Out;
        const size_t start = shown.find("      port option:", shown.find("  " + Address + "  "));
        if (start == std::string::npos) {
            return shown;
        }
        return shown.substr(start, shown.find('\n', shown.find('\n', start) + 1) + 1 - start);
    }
    // The firmware faults line vornsim shows for one function (empty when none).
    std::string Faults(const std::string& Address, const fs::path& Where = {})
    {
        const std::string shown = Vornsim({"show", (Where.empty() ? Host : Where).string()}).Out;
        const size_t device = shown.find("  " + Address + "  ");
        const size_t line = shown.find("      firmware", device);
        if (device == std::string::npos || line == std::string::npos ||
            shown.compare(line, 15, "      firmware:") != 0) {
            return "";
        }
        return shown.substr(line, shown.find('\n', line) - line);
    }

    // The admin commands of the runs since the last call, by opcode ("0x06EB").
    std::map<std::string, int> AdminCommands()
    {
        const std::string out = Vornsim({"counters", Host.string(), "--reset"}).Out;
        std::map<std::string, int> commands;
        std::istringstream lines(out);
        for (std::string name, value; lines >> name >> value;) {
            if (name.rfind("uvo.aq.", 0) == 0) {
                commands[name.substr(7)] = std::stoi(value);
            }
        }
        return commands;
    }

    // Starts vorn on each host at the same time (the second run Stagger microseconds
    // later) and waits for all of them.
    std::vector<Result> VornTogether(const std::vector<std::pair<fs::path, std::vector<std::string>>>& Runs,
                                     useconds_t Stagger = 0)
    {
        const std::string binary = std::string(VORN_BIN_DIR) + "/vorn";
        std::vector<pid_t> children;
        for (size_t index = 0; index < Runs.size(); index++) {
            const fs::path out = Scratch / ("together-" + std::to_string(index));
            const fs::path err = Scratch / ("together-err-" + std::to_string(index));
            const pid_t child = fork();
            if (child == 0) {
                if (index == 1) {
                    usleep(Stagger);
                }
                setenv("VORN_SIM_HOST", Runs[index].first.c_str(), 1);
                const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(outFd, 1);
                dup2(errFd, 2);
                if (chdir(Scratch.c_str()) != 0) {
                    _exit(126);
                }
                std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
                for (const std::string& argument : Runs[index].second) {
                    argv.push_back(const_cast<char*>(argument.c_str()));
                }
                argv.push_back(nullptr);
                execv(binary.c_str(), argv.data());
                _exit(127);
            }
            children.push_back(child);
        }
        std::vector<Result> results(Runs.size());
        for (size_t index = 0; index < children.size(); index++) {
            int status = 0;
            waitpid(children[index], &status, 0);
            results[index].ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            results[index].Out = e2e::ReadAll(Scratch / ("together-" + std::to_string(index)));
            results[index].Err = e2e::ReadAll(Scratch / ("together-err-" + std::to_string(index)));
        }
        return results;
    }
};

TEST_F(VornUvoTest, DeviceViews)
{
    struct Case {
        std::string View;
        std::string Out;
    };
    const Case cases[] = {
        {"",
         "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
         "=== ============= ========= ========= ===== ======== ====== ============\n"
         " 1) 000:059:00-01 8086-1592 QSFP      2     100 Gbps Dual   4\n"
         " 2) 000:134:00-01 8086-1593 SFP       2     25  Gbps Single 1\n"
         " 3) 000:175:00    8086-188B QSFP      1     100 Gbps Single 4\n" +
             Warning},
        {"branding",
         "NIC Seg:Bus Ven-Dev   Mode        Adapter Name\n"
         "=== ======= ========= =========== =============================================\n"
         " 1) 000:059 8086-1592 2x1x100     Vorn Family 7 Series 2 Adapter               \n"
         " 2) 000:134 8086-1593 4x25        Vorn Family 7 Series 2 Adapter               \n"
         " 3) 000:175 8086-188B 100         Vorn Family 7 Series 4 Adapter               \n" +
             Warning},
        {"tx_balancing",
         "NIC Seg:Bus:Fun   Ven-Dev   tx_balancing\n"
         "=== ============= ========= ==============\n"
         " 1) 000:059:00-01 8086-1592 Disabled\n"
         " 2) 000:134:00-01 8086-1593 Disabled\n"
         " 3) 000:175:00-00 8086-188B Disabled\n"},
        {"siov",
         "NIC Seg:Bus:Fun   Ven-Dev   S-IOV\n"
         "=== ============= ========= ========\n"
         " 1) 000:059:00-01 8086-1592 Disabled\n"
         " 2) 000:134:00-01 8086-1593 Disabled\n"
         " 3) 000:175:00-00 8086-188B N/A\n"},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"-devices"};
        if (!test.View.empty()) {
            arguments.push_back(test.View);
        }
        Expect(arguments, test.Out + Success, 0);
    }
}

TEST_F(VornUvoTest, DeviceListTakesTheVersionsReadAtBringUp)
{
    // The trace names each device's firmware and API versions, patch numbers included, and
    // no command asks for them beyond the two version requests of each port's bring-up.
    Configure({"uvo." + Sfp + ".api_version=1.7.6"});
    AdminCommands();
    const Result run = Vorn({"-devices"}, {{"VORN_DEBUG_LOG", "1"}});
    EXPECT_EQ(run.ExitCode, 0) << run.Out;
    std::string versions;
    std::istringstream log(e2e::ReadAll(Scratch / "vorn.log"));
    for (std::string line; std::getline(log, line);) {
        if (line.find("] FW: ") != std::string::npos) {
            versions += line + "\n";
        }
    }
    EXPECT_EQ(versions, "[00:059:000:00] FW: 1.3.2 API: 1.7.9\n"
                        "[00:134:000:00] FW: 1.3.2 API: 1.7.6\n"
                        "[00:175:000:00] FW: 1.5.0 API: 1.7.9\n");
    EXPECT_EQ(AdminCommands()["0x0001"], 2 * 5);
}

TEST_F(VornUvoTest, GetViews)
{
    struct Case {
        std::vector<std::string> Arguments;
        std::string Out;
        int ExitCode;
    };
    const std::vector<Case> cases = {
        {{"-nic", "1", "-get"}, QsfpTable(0) + Warning + Success, 0},
        {{"-location", "0:134", "-get"},
         OptionsHeader + "Active  4x25                          ->  25  25  25  25    -   -   -   -\n"
                         "        4x10                          ->  10  10  10  10    -   -   -   -\n"
                         "        2x25                          ->  25   -  25   -    -   -   -   -\n" +
             Warning + Success,
         0},
        {{"-nic", "1", "-get", "tx_balancing"},
         "Seg:Bus:Fun   Ven-Dev   tx_balancing\n"
         "============= ========= ==============\n"
         "000:059:00-01 8086-1592 Disabled\n" +
             Success,
         0},
        {{"-nic", "2", "-get", "siov"},
         "Seg:Bus:Fun   Ven-Dev   S-IOV\n"
         "============= ========= ========\n"
         "000:134:00-01 8086-1593 Disabled\n" +
             Success,
         0},
        {{"-nic", "3", "-get", "siov"}, NotSupported, 15},
        // Cage limits: a 20 W board with two 1.5 W cages; a 12 W board with four 1 W
        // cages; one 1 W cage present of two on a 20 W board.
        {{"-nic", "1", "-get", "max_pwr"},
         "Seg:Bus Ven-Dev   Cage MIN PWR ALLOWED [W] MAX PWR ALLOWED [W] MAX PWR SET [W]\n"
         "======= ========= ==== =================== =================== ===============\n"
         "000:059 8086-1592   1)                 1.5                18.5               5\n"
         "                    2)                 1.5                18.5               5\n" +
             Success,
         0},
        {{"-nic", "2", "-get", "max_pwr"},
         "Seg:Bus Ven-Dev   Cage MIN PWR ALLOWED [W] MAX PWR ALLOWED [W] MAX PWR SET [W]\n"
         "======= ========= ==== =================== =================== ===============\n"
         "000:134 8086-1593   1)                   1                   9               2\n"
         "                    2)                   1                   9               2\n"
         "                    3)                   1                   9               2\n"
         "                    4)                   1                   9               2\n" +
             Success,
         0},
        {{"-nic", "3", "-get", "max_pwr"},
         "Seg:Bus Ven-Dev   Cage MIN PWR ALLOWED [W] MAX PWR ALLOWED [W] MAX PWR SET [W]\n"
         "======= ========= ==== =================== =================== ===============\n"
         "000:175 8086-188B   1)                   1                  20               5\n" +
             Success,
         0},
    };
    for (const Case& test : cases) {
        Expect(test.Arguments, test.Out, test.ExitCode);
    }
}

TEST_F(VornUvoTest, PortOptionIsSetCommittedAndTakenAtReboot)
{
    const std::string untouched = Nvm(Qsfp);
    AdminCommands();
    Expect({"-nic", "1", "-set", "2x2x50"},
           "New configuration was set: 2x2x50\nRestart the system to apply the changes.\n" + OptionNotice + Success, 0);
    // One set-port-option command, then the firmware's checksum and the Shadow RAM dump;
    // the flash already holds the pending option.
    std::map<std::string, int> sent = AdminCommands();
    EXPECT_EQ(sent["0x06EB"], 1);
    EXPECT_EQ(sent["0x0706"], 1);
    EXPECT_EQ(sent["0x0707"], 1);
    EXPECT_EQ(Nvm(Qsfp).substr(0, Nvm(Qsfp).find('\n')), "      port option: active 0 (2x1x100), pending 1 (2x2x50)");
    Expect({"-nic", "1", "-get"}, QsfpTable(0, 1) + Warning + Success, 0);
    Expect({"-nic", "1", "-set", "2x2x50"}, "Specified port option is already pending.\n" + Success, 0);

    Reboot();
    Expect({"-nic", "1", "-get"}, QsfpTable(1) + Warning + Success, 0);

    // The active option, one the adapter does not offer, an invalid option's name and a
    // pending NVM update change nothing and send nothing that writes.
    AdminCommands();
    const std::string active = Nvm(Qsfp);
    Expect({"-nic", "1", "-set", "2x2x50"}, "The same port option has been selected - no change is needed.\n" + Success,
           0);
    for (const char* offered : {"9x9", "8X10"}) {
        Expect({"-nic", "1", "-set", offered}, NotOffered, 7);
    }
    Configure({"uvo." + Qsfp + ".update_pending_nvm=1"});
    Expect({"-nic", "1", "-set", "8x10"}, PendingReboot, 13);
    sent = AdminCommands();
    for (const char* opcode : {"0x06EB", "0x0706", "0x0707", "0x0703"}) {
        EXPECT_EQ(sent.count(opcode), 0u) << opcode;
    }
    EXPECT_EQ(Nvm(Qsfp), active);
    EXPECT_NE(active, untouched);

    // Option-ROM and netlist updates do not stop a change; an option by its index is set
    // without reading the options.
    Configure({"uvo." + Qsfp + ".update_pending_nvm=0", "uvo." + Qsfp + ".update_pending_orom=1",
               "uvo." + Qsfp + ".update_pending_netlist=1"});
    Expect({"-nic", "1", "-set", "o3"},
           "New configuration was set: o3\nRestart the system to apply the changes.\n" + OptionNotice + Success, 0);
    sent = AdminCommands();
    EXPECT_EQ(sent["0x06EA"], 0);
    EXPECT_EQ(sent["0x06EB"], 1);
    Expect({"-nic", "1", "-get"}, QsfpTable(1, 3) + Warning + Success, 0);

    // An index the set command cannot carry is no option of the adapter: nothing is set.
    AdminCommands();
    for (const char* index : {"o256", "o258", "o4294967298"}) {
        Expect({"-nic", "1", "-set", index}, NotOffered, 7);
    }
    sent = AdminCommands();
    for (const char* opcode : {"0x06EA", "0x06EB", "0x0706", "0x0707"}) {
        EXPECT_EQ(sent.count(opcode), 0u) << opcode;
    }
    Expect({"-nic", "1", "-get"}, QsfpTable(1, 3) + Warning + Success, 0);
}

const std::string TxNotice =
    "\nThe tx_balancing setting has been changed on this device. Please ensure that you have the right drivers that "
    "support this feature. You must reboot the system for the change to take effect.\n";
const std::string SiovNotice =
    "\nThe S-IOV setting has been changed on this device. Please reboot the system for the change to take effect.\n";
const std::string PowerNotice =
    "\nThe max power setting has been changed on this device. Please reboot the system for the change to take "
    "effect.\n";

// A firmware that answers 3 ms after the doorbell: the tool polls it out on the virtual
// clock and prints what it prints with a firmware that answers at once.
TEST_F(VornUvoTest, FirmwareReplyTimeIsWaitedOutOnTheVirtualClock)
{
    auto clock = [&] {
        const std::string text = e2e::ReadAll(Host / "host.json");
        const size_t at = text.find("\"virtual_ns\": ");
        return at == std::string::npos ? 0ull : std::stoull(text.substr(at + 14));
    };
    auto mailboxCommands = [&] {
        const std::string out = Vornsim({"counters", Host.string(), "--reset"}).Out;
        const size_t at = out.find("uvo.mailbox.commands ");
        return at == std::string::npos ? 0ull : std::stoull(out.substr(at + 21));
    };
    constexpr uint64_t ReplyNanoseconds = 3000000;
    const std::vector<std::string> get = {"-nic", "1", "-get"};
    Expect(get, QsfpTable(0) + Warning + Success, 0);  // the host's first run starts its clock
    mailboxCommands();
    uint64_t before = clock();
    Expect(get, QsfpTable(0) + Warning + Success, 0);
    const uint64_t atOnce = clock() - before;
    const uint64_t commands = mailboxCommands();
    ASSERT_GT(commands, 0u);

    Configure({"uvo." + Qsfp + ".firmware_reply_us=3000"});
    EXPECT_EQ(Faults(Qsfp), "      firmware: firmware_reply_us=3000");
    before = clock();
    Expect(get, QsfpTable(0) + Warning + Success, 0);
    EXPECT_EQ(mailboxCommands(), commands);
    EXPECT_GE(clock() - before, atOnce + commands * ReplyNanoseconds) << "every command waited for its answer";
}

// A device-state file broken in place (a directory, a link to an endless device, a file cut
// short) makes its adapter a dead device for the tool, and one error line for vornsim:
// never a crash, a hang or another adapter lost.
TEST_F(VornUvoTest, ABrokenDeviceStateFileFailsCleanly)
{
    const fs::path device = Host / "uvo" / "0000-3b-00.0";
    const fs::path adapter = Host / "uvo" / "0000-3b-00";
    const std::string loop = ": Too many levels of symbolic links";
    struct Case {
        fs::path File;
        std::string Breakage;
        std::string Error;
    };
    const Case cases[] = {
        {device / "registers.bin", "directory",
         "cannot use " + (device / "registers.bin").string() + ": not a regular file"},
        {device / "registers.bin", "link", "cannot open " + (device / "registers.bin").string() + loop},
        {device / "registers.bin", "short", (device / "registers.bin").string() + " does not hold a device state"},
        {device / "control", "directory", "cannot open " + (device / "control").string() + ": Is a directory"},
        {adapter / "flash.bin", "link", "cannot open " + (adapter / "flash.bin").string() + loop},
        {adapter / "flash.bin", "short", "cannot use " + (adapter / "flash.bin").string() + ": not 2097152 bytes"},
    };
    const std::string table =
        "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
        "=== ============= ========= ========= ===== ======== ====== ============\n";
    const std::string others =
        " 2) 000:134:00-01 8086-1593 SFP       2     25  Gbps Single 1\n"
        " 3) 000:175:00    8086-188B QSFP      1     100 Gbps Single 4\n" +
        Warning;
    // A function's own file takes that port down; the adapter's files both of its ports.
    auto dead = [&](bool Adapter) {
        std::string text = "Cannot initialize port: [00:059:00:00] Vorn Family 7 Series 2 Adapter\n";
        text += Adapter ? "Cannot initialize port: [00:059:00:01] Vorn Family 7 Series 2 Adapter\n" : "";
        return text + table + " 1) 000:059:00-01 8086-1592 N/A       2     N/A      N/A    N/A\n" + others +
               "\nError: Cannot initialize adapter.\n";
    };
    const std::string healthy =
        table + " 1) 000:059:00-01 8086-1592 QSFP      2     100 Gbps Dual   4\n" + others + Success;
    for (const Case& test : cases) {
        const std::string name = test.File.filename().string() + " " + test.Breakage;
        SCOPED_TRACE(name);
        Reboot();  // every device has its files
        std::error_code code;
        if (test.Breakage == "short") {
            fs::resize_file(test.File, 7, code);
        } else {
            fs::remove(test.File, code);
            if (test.Breakage == "directory") {
                fs::create_directory(test.File, code);
            } else {
                fs::create_symlink("/dev/zero", test.File, code);
            }
        }
        ASSERT_FALSE(code) << code.message();
        Vornsim({"counters", Host.string(), "--reset"});
        const Result run = Vorn({"-devices"});
        EXPECT_EQ(run.Out, Banner + dead(test.File.parent_path() == adapter));
        EXPECT_EQ(run.ExitCode, 10);
        if (test.File.parent_path() == device) {
            EXPECT_NE(Vornsim({"counters", Host.string()}).Out.find("uvo.device_failures 1\n"), std::string::npos)
                << "the failed access is counted";
        }
        for (const char* verb : {"show", "reboot"}) {
            ExpectVornsimError(Vornsim({verb, Host.string()}), "0000:3b:00.0: " + test.Error);
        }
        // Mended: the device state made again, the adapter comes back.
        fs::remove_all(Host / "uvo", code);
        Reboot();
        Expect({"-devices"}, healthy, 0);
    }
}

TEST_F(VornUvoTest, TxBalancingAndSiovAreSetAndReadBackThroughTheNvm)
{
    const std::string txView = "Seg:Bus:Fun   Ven-Dev   tx_balancing\n============= ========= ==============\n";
    const std::string siovView = "Seg:Bus:Fun   Ven-Dev   S-IOV\n============= ========= ========\n";
    Expect({"-nic", "1", "-set", "tx_balancing enable"}, TxNotice + Success, 0);
    Expect({"-nic", "1", "-set", "tx_balancing enable"},
           "The same Tx balancing setting has been selected - no change is needed.\n" + Success, 0);
    Expect({"-nic", "1", "-set", "siov enable"}, SiovNotice + Success, 0);
    Expect({"-nic", "1", "-set", "siov enable"},
           "The same SIOV setting has been selected - no change is needed.\n" + Success, 0);
    EXPECT_EQ(Nvm(Qsfp), "      port option: active 0 (2x1x100), pending none\n"
                         "      tx_balancing: enabled  S-IOV: enabled  cage power: 0:5.0W 1:5.0W\n");
    // The firmware starts again from the flash, and the tool reads the settings there.
    Reboot();
    Expect({"-nic", "1", "-get", "tx_balancing"}, txView + "000:059:00-01 8086-1592 Enabled\n" + Success, 0);
    Expect({"-nic", "1", "-get", "siov"}, siovView + "000:059:00-01 8086-1592 Enabled\n" + Success, 0);
    Expect({"-nic", "1", "-set", "siov disable"}, SiovNotice + Success, 0);
    EXPECT_NE(Nvm(Qsfp).find("tx_balancing: enabled  S-IOV: disabled"), std::string::npos) << Nvm(Qsfp);

    // Devices without the feature: no transmit topology capability, a MAC type without
    // S-IOV.
    Configure({"uvo." + Sfp + ".tx_balancing_capable=0"});
    Expect({"-nic", "2", "-get", "tx_balancing"}, NotSupported, 15);
    Expect({"-nic", "2", "-set", "tx_balancing enable"}, NotSupported, 15);
    Expect({"-nic", "3", "-set", "siov enable"}, NotSupported, 15);
    Expect({"-devices", "tx_balancing"},
           "NIC Seg:Bus:Fun   Ven-Dev   tx_balancing\n"
           "=== ============= ========= ==============\n"
           " 1) 000:059:00-01 8086-1592 Enabled\n"
           " 2) 000:134:00-01 8086-1593 N/A\n"
           " 3) 000:175:00-00 8086-188B Disabled\n" +
               Success,
           0);

    // A write the firmware fails is reported, and what the run took is given back.
    const std::string settled = Nvm(Qsfp);
    Configure({"uvo." + Qsfp + ".nvm_write_failures=1"});
    Expect({"-nic", "1", "-set", "tx_balancing disable"}, "\nError: Set port configuration failed.\n", 11);
    EXPECT_EQ(Nvm(Qsfp), settled);

    // A pending NVM update stops both.
    Configure({"uvo." + Qsfp + ".update_pending_nvm=1"});
    Expect({"-nic", "1", "-set", "tx_balancing disable"}, PendingReboot, 13);
    Expect({"-nic", "1", "-set", "siov enable"}, PendingReboot, 13);
    EXPECT_EQ(Nvm(Qsfp), settled);
}

TEST_F(VornUvoTest, CagePowerIsSetWithinItsLimitsAndReadBack)
{
    Expect({"-nic", "1", "-cage", "2", "-set", "max_pwr 7.5"}, PowerNotice + Success, 0);
    // A pending NVM update does not stop a cage power change.
    Configure({"uvo." + Qsfp + ".update_pending_nvm=1"});
    Expect({"-nic", "1", "-cage", "1", "-set", "max_pwr 18.5"}, PowerNotice + Success, 0);
    EXPECT_EQ(Nvm(Qsfp), "      port option: active 0 (2x1x100), pending none\n"
                         "      tx_balancing: disabled  S-IOV: disabled  cage power: 0:18.5W 1:7.5W\n");
    Configure({"uvo." + Qsfp + ".update_pending_nvm=0"});
    Reboot();
    Expect({"-nic", "1", "-get", "max_pwr"},
           "Seg:Bus Ven-Dev   Cage MIN PWR ALLOWED [W] MAX PWR ALLOWED [W] MAX PWR SET [W]\n"
           "======= ========= ==== =================== =================== ===============\n"
           "000:059 8086-1592   1)                 1.5                18.5            18.5\n"
           "                    2)                 1.5                18.5             7.5\n" +
               Success,
           0);

    // Values outside the cage's limits or not in half watts, cage numbers outside 1-8,
    // a cage that is not there: nothing is written.
    const std::string settled = Nvm(Qsfp);
    struct Refusal {
        std::vector<std::string> Arguments;
        std::string Out;
        int ExitCode;
    };
    const std::vector<Refusal> refusals = {
        {{"-nic", "1", "-cage", "1", "-set", "max_pwr 1"}, OutOfRange, 25},
        {{"-nic", "1", "-cage", "2", "-set", "max_pwr 19"}, OutOfRange, 25},
        {{"-nic", "1", "-cage", "9", "-set", "max_pwr 5"}, OutOfRange, 25},
        {{"-nic", "1", "-cage", "1", "-set", "max_pwr -3"}, OutOfRange, 25},
        {{"-nic", "1", "-cage", "1", "-set", "max_pwr 99999999999"}, OutOfRange, 25},
        {{"-nic", "1", "-cage", "1", "-set", "max_pwr 7.25"}, "\nError: Invalid function parameters.\n", 100},
        {{"-nic", "1", "-cage", "1", "-set", "max_pwr 7.05"}, "\nError: Invalid function parameters.\n", 100},
        {{"-nic", "1", "-cage", "1", "-set", "max_pwr 7.55"}, "\nError: Invalid function parameters.\n", 100},
        {{"-nic", "3", "-cage", "2", "-set", "max_pwr 5"}, NotOffered, 7},
    };
    for (const Refusal& refusal : refusals) {
        Expect(refusal.Arguments, refusal.Out, refusal.ExitCode);
    }
    EXPECT_EQ(Nvm(Qsfp), settled);
    // A write the firmware fails is a failed change, not a missing feature.
    Configure({"uvo." + Qsfp + ".nvm_write_failures=1"});
    Expect({"-nic", "1", "-cage", "1", "-set", "max_pwr 5"}, "\nError: Set port configuration failed.\n", 11);
    EXPECT_EQ(Nvm(Qsfp), settled);

    // Every spelling of a whole multiple of half a watt is taken.
    for (const auto& [value, stored] : {std::pair{"5.", "1:5.0W"}, {"7.00", "1:7.0W"}, {"7.50", "1:7.5W"}}) {
        Expect({"-nic", "1", "-cage", "2", "-set", std::string("max_pwr ") + value}, PowerNotice + Success, 0);
        EXPECT_NE(Nvm(Qsfp).find(stored), std::string::npos) << value << ": " << Nvm(Qsfp);
    }
}

TEST_F(VornUvoTest, FirmwareStatesTheToolReports)
{
    // Recovery mode comes with the next reboot; the old API's 6-byte option records read
    // the same options as the newer 8-byte ones.
    Configure({"uvo." + Qsfp + ".recovery_mode=1", "uvo." + Sfp + ".inconsistent_options=1",
               "uvo." + OneQuad + ".invalid_active_option=1"});
    Reboot();
    // The adapter's one firmware is in recovery for both its PFs: the second one, whose
    // PF context is not 0, cannot be brought up.
    const std::string recovery = "Cannot initialize port: [00:059:00:01] Vorn Family 7 Series 2 Adapter\n"
                                 "Device in recovery: [00:059:00:00] Vorn Family 7 Series 2 Adapter\n";
    Expect({"-nic", "1", "-get"}, recovery + "\nError: Cannot initialize adapter.\n", 10);
    Expect({"-nic", "1", "-set", "8x10"}, recovery + "\nError: Cannot initialize adapter.\n", 10);
    Expect({"-nic", "2", "-get"}, Corrupted, 12);
    Expect({"-nic", "3", "-get"},
           OptionsHeader +
               "        4x25                          ->  25  25  25  25    -   -   -   -\n"
               "        2x50                          ->  50  50   -   -    -   -   -   -\n"
               "        4x10                          ->  10  10  10  10    -   -   -   -\n"
               "\nAn invalid port option is set as the active port option.\n" +
               Corrupted,
           12);
    Expect({"-devices"},
           recovery +
               "An invalid port option is set for [00.175.000.00-00] Vorn Family 7 Series 4 Adapter.\n\n"
               "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
               "=== ============= ========= ========= ===== ======== ====== ============\n"
               " 1) 000:059:00-01 8086-1592 N/A       2     N/A      N/A    N/A\n"
               " 2) 000:134:00-01 8086-1593 SFP       2     25  Gbps Single 1\n"
               " 3) 000:175:00    8086-188B QSFP      1     N/A      N/A    N/A\n" +
               Warning + Corrupted,
           12);

    Configure({"uvo." + Qsfp + ".recovery_mode=0", "uvo." + Qsfp + ".api_version=1.7.6"});
    Reboot();
    Expect({"-nic", "1", "-get"}, QsfpTable(0) + Warning + Success, 0);
    Expect({"-nic", "1", "-set", "8x25"},
           "New configuration was set: 8x25\nRestart the system to apply the changes.\n" + OptionNotice + Success, 0);
    Expect({"-nic", "1", "-get"}, QsfpTable(0, 4) + Warning + Success, 0);
}

TEST_F(VornUvoTest, MailboxOwnersOfOthers)
{
    // A stale owner is taken over and the mailbox given back; a fresh one keeps it, and
    // the port behind it cannot be used.
    Configure({"fault.uvo_owner_stale=1"});
    Expect({"-nic", "1", "-get"}, QsfpTable(0) + Warning + Success, 0);
    Configure({"fault.uvo_owner_fresh=1"});
    const Result run = Vorn({"-nic", "1", "-get"});
    EXPECT_EQ(run.Out, Banner +
                           "Cannot initialize port: [00:059:00:00] Vorn Family 7 Series 2 Adapter\n"
                           "\nError: Cannot initialize adapter.\n");
    EXPECT_EQ(run.ExitCode, 10);
    const std::string owners = Owners(Qsfp);
    EXPECT_TRUE(owners.starts_with("      owners: mailbox owner 0x5eed0001 stamp ") &&
                owners.ends_with(", resources none"))
        << owners;
}

TEST_F(VornUvoTest, PowerLossAtEveryFlashWriteOfACommitLeavesTheOldOrTheNewConfiguration)
{
    // Two commits: a port option (its word and the checksum share the first Shadow RAM
    // sector, and the reboot writes again to take the option) and a cage power (a PFA word
    // in a later sector than the checksum, so a half-written copy would show).
    const std::string before = Nvm(Qsfp);
    const std::string settings = before.substr(before.find('\n') + 1);
    struct Change {
        std::vector<std::string> Arguments;
        std::string Out;
        std::string After;  // the NVM once the change is whole and the host rebooted
        int ActiveAfter;
    };
    const Change changes[] = {
        {{"-nic", "1", "-set", "8x25"},
         "New configuration was set: 8x25\nRestart the system to apply the changes.\n" + OptionNotice + Success,
         "      port option: active 4 (8x25), pending none\n" + settings, 4},
        {{"-nic", "1", "-cage", "2", "-set", "max_pwr 7.5"}, PowerNotice + Success,
         before.substr(0, before.find('\n') + 1) + settings.substr(0, settings.find("1:5.0W")) + "1:7.5W\n", 0},
    };

    // One host for each flash operation (sector erases and programs) a commit may be cut
    // at, and a few past the last.
    constexpr int Cuts = 22;
    std::vector<std::pair<fs::path, std::vector<std::string>>> runs;
    for (const Change& change : changes) {
        for (int writes = 0; writes < Cuts; writes++) {
            const fs::path host = Scratch / ("loss-" + std::to_string(runs.size()));
            fs::copy(Host, host, fs::copy_options::recursive);
            Configure({"uvo." + Qsfp + ".power_loss_after=" + std::to_string(writes)}, host);
            runs.push_back({host, change.Arguments});
        }
    }
    const std::vector<Result> sets = VornTogether(runs);

    for (size_t kind = 0; kind < std::size(changes); kind++) {
        const Change& change = changes[kind];
        int firstWhole = -1;  // the first cut that came after the commit's last write
        for (int writes = 0; writes < Cuts; writes++) {
            const size_t at = kind * Cuts + static_cast<size_t>(writes);
            const Result& run = sets[at];
            const fs::path& host = runs[at].first;
            const std::string where = Joined(change.Arguments) + ", power lost at write " + std::to_string(writes);
            if (run.ExitCode == 0) {
                firstWhole = firstWhole < 0 ? writes : firstWhole;
                EXPECT_EQ(run.Out, Banner + change.Out) << where;
            } else {
                // The adapter stopped answering in its commit: what the flash keeps cannot be
                // told, and the run says so.
                EXPECT_EQ(firstWhole, -1) << "a commit cut after a whole one: " << where;
                EXPECT_EQ(run.Out, Banner + OutcomeUnknown) << where;
                EXPECT_EQ(run.ExitCode, 18) << where;
            }
            // The power may also go while the firmware takes the pending option at
            // reboot; the next power-up settles that.
            if (Vornsim({"reboot", host.string()}).ExitCode != 0) {
                Reboot(host);
            }
            const std::string nvm = Nvm(Qsfp, host);
            EXPECT_TRUE(nvm == before || nvm == change.After) << where << ":\n" << nvm;
            if (run.ExitCode == 0) {
                EXPECT_EQ(nvm, change.After) << where;
            }
            const std::string faults = Faults(Qsfp, host);
            EXPECT_EQ(faults.find("bad_checksum"), std::string::npos) << where << ": " << faults;
            EXPECT_EQ(faults.find("powered_off"), std::string::npos) << where << ": " << faults;
            runs[at].second = {"-nic", "1", "-get"};
        }
        // Every cut was tried: the commit wrote the flash more than once, and the last
        // cuts came after it.
        EXPECT_GT(firstWhole, 1) << Joined(change.Arguments);
        EXPECT_LT(firstWhole, Cuts - 1) << Joined(change.Arguments);
    }

    // The tool reads every adapter again without error, with the option the NVM holds.
    const std::vector<Result> gets = VornTogether(runs);
    for (size_t at = 0; at < runs.size(); at++) {
        const Change& change = changes[at / Cuts];
        const bool whole = Nvm(Qsfp, runs[at].first) == change.After;
        EXPECT_EQ(gets[at].Out, Banner + QsfpTable(whole ? change.ActiveAfter : 0) + Warning + Success) << at;
        EXPECT_EQ(gets[at].ExitCode, 0) << at;
        ExpectNothingHeld("the reading run after power loss, host " + std::to_string(at), runs[at].first);
    }
}

TEST_F(VornUvoTest, APowerLossInTheLastFlashWritesOfACommitIsAnOutcomeTheRunCannotTell)
{
    // On each board the commit's next-to-last write leaves the old option, its last the new
    // one; the run sees neither answered and says the outcome is unknown, and the reboot
    // shows which it was.
    struct Board {
        std::string Nic;
        std::string Address;
        std::string Option;
        std::string OldRow;
        std::string NewRow;
    };
    const Board boards[] = {
        {"1", Qsfp, "8x25", "Active  2x1x100                       -> 100   -   -   -  100   -   -   -\n",
         "Active  8x25                          ->  25  25  25  25   25  25  25  25\n"},
        {"2", Sfp, "4x10", "Active  4x25                          ->  25  25  25  25    -   -   -   -\n",
         "Active  4x10                          ->  10  10  10  10    -   -   -   -\n"},
        {"3", OneQuad, "4x25", "Active  100                           -> 100   -   -   -    -   -   -   -\n",
         "Active  4x25                          ->  25  25  25  25    -   -   -   -\n"},
    };
    for (const Board& board : boards) {
        for (const int writes : {16, 17}) {
            const std::string where = board.Address + ", power lost after write " + std::to_string(writes);
            const fs::path host = Scratch / ("cut-" + board.Nic + "-" + std::to_string(writes));
            fs::copy(Host, host, fs::copy_options::recursive);
            Configure({"uvo." + board.Address + ".power_loss_after=" + std::to_string(writes)}, host);
            const std::vector<std::pair<std::string, std::string>> on = {{"VORN_SIM_HOST", host.string()}};
            Result run = Vorn({"-nic", board.Nic, "-set", board.Option}, on);
            EXPECT_EQ(run.Out, Banner + OutcomeUnknown) << where;
            EXPECT_EQ(run.ExitCode, 18) << where;
            Reboot(host);
            run = Vorn({"-nic", board.Nic, "-get"}, on);
            EXPECT_NE(run.Out.find(writes == 16 ? board.OldRow : board.NewRow), std::string::npos) << where << "\n"
                                                                                                 << run.Out;
            EXPECT_EQ(run.ExitCode, 0) << where;
        }
    }
}

TEST_F(VornUvoTest, TwoRunsAtOnceOnOneAdapter)
{
    // Each round sets two options that are not active, the second run started a little
    // later each time so that it meets the first one at another step. The runs take the
    // adapter one after the other: both succeed, nothing is left held, and the NVM holds
    // the option of the one that ran last, whole. The run that finds the lock taken says
    // so and waits; on the real clock, since each process keeps a virtual clock of its own.
    Configure({"clock=real"});
    const std::string waiting = "Another vorn run holds /var/log/vorn.lock; waiting for it (at most 60 s).\n";
    struct Round {
        int First;
        int Second;
        useconds_t Stagger;
    };
    const Round rounds[] = {{4, 1, 0}, {3, 2, 60000}, {6, 7, 120000}};
    auto name = [](int Option) {
        const std::string& row = QsfpOptions[static_cast<size_t>(Option)];
        return row.substr(0, row.find(' '));
    };
    for (const Round& round : rounds) {
        const std::string before = Nvm(Qsfp);
        const std::string active = before.substr(0, before.find(", pending none\n"));
        ASSERT_NE(active.size(), before.size()) << before;
        const std::string rest = before.substr(before.find('\n') + 1);
        auto pending = [&](int Option) {
            return active + ", pending " + std::to_string(Option) + " (" + name(Option) + ")\n" + rest;
        };
        const std::vector<Result> runs = VornTogether(
            {{Host, {"-nic", "1", "-set", name(round.First)}}, {Host, {"-nic", "1", "-set", name(round.Second)}}},
            round.Stagger);
        for (size_t index = 0; index < runs.size(); index++) {
            const std::string option = name(index == 0 ? round.First : round.Second);
            EXPECT_EQ(runs[index].Out, Banner + "New configuration was set: " + option +
                                           "\nRestart the system to apply the changes.\n" + OptionNotice + Success);
            EXPECT_EQ(runs[index].ExitCode, 0);
            EXPECT_TRUE(runs[index].Err.empty() || runs[index].Err == waiting) << runs[index].Err;
        }
        ExpectNothingHeld("two runs at once");
        const std::string nvm = Nvm(Qsfp);
        EXPECT_TRUE(nvm == pending(round.First) || nvm == pending(round.Second)) << nvm;
        EXPECT_EQ(Faults(Qsfp), "");
        Reboot();
        const std::string booted = Nvm(Qsfp);
        const int now = std::stoi(booted.substr(booted.find("active ") + 7));
        Expect({"-nic", "1", "-get"}, QsfpTable(now) + Warning + Success, 0);
    }
}

// ---- the run lock ----

const std::string LockWait = "Another vorn run holds /var/log/vorn.lock; waiting for it (at most 60 s).\n";
const std::string CannotAccess = "\nError: Cannot access the adapter.\n";

// Holds the run lock as another run would, until destroyed.
class HeldLock {
public:
    explicit HeldLock(const fs::path& Path) : Descriptor(open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        Held = Descriptor >= 0 && fcntl(Descriptor, F_SETLK, &whole) == 0;
    }
    ~HeldLock() { close(Descriptor); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Held = false;

private:
    int Descriptor;
};

// The host's virtual clock as its description keeps it between runs.
uint64_t VirtualNanoseconds(const fs::path& Host)
{
    const std::string text = e2e::ReadAll(Host / "host.json");
    const size_t at = text.find("\"virtual_ns\": ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 14));
}

TEST_F(VornUvoTest, ARunWaitsABoundedTimeOnTheHostClockForTheLockAnotherRunHolds)
{
    // The waiting run says so once, gives up after 60 s of the host's clock (virtual here,
    // so no time passes for the test) and leaves the adapters alone.
    const std::string untouched = Nvm(Qsfp);
    {
        HeldLock lock(Host / "var/log/vorn.lock");
        ASSERT_TRUE(lock.Held);
        AdminCommands();
        const uint64_t before = VirtualNanoseconds(Host);
        const Result run = Vorn({"-nic", "1", "-set", "8x25"});
        EXPECT_EQ(run.Err, LockWait + "Another vorn run still holds /var/log/vorn.lock after 60 s; giving up.\n");
        EXPECT_EQ(run.Out, Banner + "\nError: Adapter in use.\n");
        EXPECT_EQ(run.ExitCode, 10);
        EXPECT_TRUE(AdminCommands().empty());
        // 60 s of polling (a fresh virtual clock also starts at 1 s rather than 0).
        const uint64_t waited = VirtualNanoseconds(Host) - before;
        EXPECT_GE(waited, 60000000000ull);
        EXPECT_LT(waited, 62000000000ull);
    }
    EXPECT_EQ(Nvm(Qsfp), untouched);
    Expect({"-nic", "1", "-get"}, QsfpTable(0) + Warning + Success, 0);
}

TEST_F(VornUvoTest, ALockFileOthersCouldSteerIsRefusedAndNothingIsTouched)
{
    const fs::path lock = Host / "var/log/vorn.lock";
    const fs::path target = Scratch / "target";
    struct Case {
        const char* Kind;
        std::function<int()> Plant;   // 0 when planted
        const char* Reason;
    };
    const std::vector<Case> cases = {
        {"directory", [&] { return mkdir(lock.c_str(), 0700); }, "Is a directory"},
        {"FIFO", [&] { return mkfifo(lock.c_str(), 0600); }, "it is not a regular file"},
        {"symbolic link", [&] { return symlink(target.c_str(), lock.c_str()); }, "it is a symbolic link"},
        {"hard link", [&] { return link(target.c_str(), lock.c_str()); }, "it has more than one link"},
        {"file of another user",
         [&] {
             std::ofstream(lock).put('\n');
             return geteuid() == 0 ? chown(lock.c_str(), 4321, 4321) : -1;
         },
         "it belongs to another user"},
    };
    const std::string untouched = Nvm(Qsfp);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Kind);
        fs::remove_all(lock);
        std::ofstream(target) << "keep\n";
        if (test.Plant() != 0) {
            EXPECT_NE(geteuid(), 0u) << "cannot plant it";   // another user's file needs root
            continue;
        }
        AdminCommands();
        const Result run = Vorn({"-nic", "1", "-set", "8x25"});
        EXPECT_EQ(run.Err, std::string("Cannot use the run lock /var/log/vorn.lock: ") + test.Reason + ".\n");
        EXPECT_EQ(run.Out, Banner + CannotAccess);
        EXPECT_EQ(run.ExitCode, 10);
        EXPECT_TRUE(AdminCommands().empty());
        EXPECT_EQ(e2e::ReadAll(target), "keep\n");
    }
    EXPECT_EQ(Nvm(Qsfp), untouched);

    // The run's own lock file that others may write is made private and used.
    fs::remove_all(lock);
    std::ofstream(lock).put('\n');
    ASSERT_EQ(chmod(lock.c_str(), 0666), 0);
    Expect({"-nic", "1", "-get"}, QsfpTable(0) + Warning + Success, 0);
    EXPECT_EQ(fs::status(lock).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

// ---- log files ----

TEST_F(VornUvoTest, LogFilesAreWrittenOnlyWhenTheyArePrivateToTheTool)
{
    // The tool's log, the library's log in the working directory and the OS log on the
    // host: made with mode 0600, and never written through a second link or into another
    // user's file. Such a log is refused (the two asked for say so) and the run goes on.
    struct Log {
        std::pair<std::string, std::string> Variable;
        fs::path Path;
        std::string Refused;   // what the run says when it cannot have the log
    };
    const std::vector<Log> logs = {
        {{"VORN_DEBUG_LOG", "1"}, Scratch / "vorn.log", "Can't open debuglog file vorn.log.\n"},
        {{"JX_DEBUG_LOG", "0x00004000"}, Scratch / "RAZED.LOG", "Can't open debuglog file RAZED.LOG.\n"},
        {{"JX_DEBUG_LOG", "0x00004000"}, Host / "var/log/ojxesxin.log", ""},
    };
    const std::string view = QsfpTable(0) + Warning + Success;
    const fs::path target = Scratch / "target";
    const auto perms = [](const fs::path& Path) { return fs::status(Path).permissions() & fs::perms::mask; };
    for (const Log& log : logs) {
        SCOPED_TRACE(log.Path.filename().string());
        fs::remove(log.Path);
        Result run = Vorn({"-nic", "1", "-get"}, {log.Variable});
        EXPECT_EQ(run.Out, Banner + view);
        EXPECT_EQ(run.Err, "");
        EXPECT_GT(fs::file_size(log.Path), 0u);
        EXPECT_EQ(perms(log.Path), fs::perms::owner_read | fs::perms::owner_write);

        for (const bool otherOwner : {false, true}) {
            fs::remove(log.Path);
            std::ofstream(target) << "keep\n";
            if (otherOwner) {
                fs::rename(target, log.Path);
                if (geteuid() != 0 || chown(log.Path.c_str(), 4321, 4321) != 0) {
                    continue;   // another user's file needs root
                }
            } else {
                fs::create_hard_link(target, log.Path);
            }
            run = Vorn({"-nic", "1", "-get"}, {log.Variable});
            EXPECT_EQ(run.Out, Banner + view) << otherOwner;
            EXPECT_EQ(run.Err, log.Refused) << otherOwner;
            EXPECT_EQ(run.ExitCode, 0) << otherOwner;
            EXPECT_EQ(e2e::ReadAll(otherOwner ? log.Path : target), "keep\n") << otherOwner;
        }

        // The tool's own log that others may write is made private and appended to.
        fs::remove(log.Path);
        std::ofstream(log.Path) << "kept\n";
        fs::permissions(log.Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_all |
                                      fs::perms::others_read | fs::perms::others_write);
        run = Vorn({"-nic", "1", "-get"}, {log.Variable});
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(perms(log.Path), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read);
        EXPECT_EQ(e2e::ReadAll(log.Path).rfind("kept\n", 0), 0u);
        EXPECT_GT(fs::file_size(log.Path), 5u);
        fs::remove(log.Path);
    }
}

// ---- stop signals ----

const std::string Interrupted = "Interrupted by SIGINT: the run stopped and gave the adapters back.\n";

TEST_F(VornUvoTest, AStopSignalEndsTheRunAtASafePointAndEverythingIsGivenBack)
{
    // The admin commands a change of the port option sends, counted on a copy of the host.
    const std::vector<std::string> change = {"-nic", "1", "-set", "8x25"};
    const fs::path reference = Scratch / "reference";
    fs::copy(Host, reference, fs::copy_options::recursive);
    Vornsim({"counters", reference.string(), "--reset"});
    ASSERT_EQ(Vorn(change, {{"VORN_SIM_HOST", reference.string()}}).ExitCode, 0);
    int total = 0;
    std::istringstream counters(Vornsim({"counters", reference.string()}).Out);
    for (std::string name, value; counters >> name >> value;) {
        total += name.rfind("uvo.aq.0x", 0) == 0 ? std::stoi(value) : 0;
    }
    ASSERT_GT(total, 20);

    // SIGINT after one command of the bring-up, one in its middle, and after each of the
    // last commands: the options read, the set command and the commit; one cut past them.
    std::vector<int> cuts = {1, total / 2};
    for (int cut = total - 12; cut <= total + 1; cut++) {
        cuts.push_back(cut);
    }
    std::vector<std::pair<fs::path, std::vector<std::string>>> runs;
    for (int cut : cuts) {
        const fs::path host = Scratch / ("stop-" + std::to_string(cut));
        fs::copy(Host, host, fs::copy_options::recursive);
        Configure({"fault.sigint_at_admin=" + std::to_string(cut)}, host);
        runs.push_back({host, change});
    }
    const std::vector<Result> stopped = VornTogether(runs);

    const std::string untouched = Nvm(Qsfp);
    const std::string set = "New configuration was set: 8x25\nRestart the system to apply the changes.\n" + OptionNotice;
    int firstWhole = -1;   // the first cut after which the change was made
    for (size_t at = 0; at < cuts.size(); at++) {
        const Result& run = stopped[at];
        const fs::path& host = runs[at].first;
        const std::string where = "SIGINT at admin command " + std::to_string(cuts[at]) + " of " + std::to_string(total);
        const bool whole = run.Out.find("New configuration was set") != std::string::npos;
        if (whole && firstWhole < 0) {
            firstWhole = cuts[at];
        }
        EXPECT_EQ(whole, firstWhole >= 0) << "a change after a cut that stopped before it: " << where;
        if (cuts[at] > total) {
            EXPECT_EQ(run.Out, Banner + set + Success) << where;
            EXPECT_EQ(run.Err, "") << where;
            EXPECT_EQ(run.ExitCode, 0) << where;
        } else if (whole) {
            // The change begun: it is finished, and the run ends with its status.
            EXPECT_EQ(run.Out, Banner + set + Success) << where;
            EXPECT_EQ(run.Err, "Interrupted by SIGINT: the change was finished first and the adapters given back.\n")
                << where;
            EXPECT_EQ(run.ExitCode, 0) << where;
        } else {
            EXPECT_EQ(run.Out, Banner + CannotAccess) << where;
            EXPECT_EQ(run.Err, Interrupted) << where;
            EXPECT_EQ(run.ExitCode, 10) << where;
        }
        const std::string nvm = Nvm(Qsfp, host);
        EXPECT_EQ(nvm.substr(0, nvm.find('\n')), whole ? "      port option: active 0 (2x1x100), pending 4 (8x25)"
                                                        : untouched.substr(0, untouched.find('\n')))
            << where;
        ExpectNothingHeld(where, host);
        Configure({"fault.sigint_at_admin=0"}, host);   // a cut past the run is still armed
        runs[at].second = {"-nic", "1", "-get"};
    }
    // Some cuts came before the set command, and some after it.
    EXPECT_GT(firstWhole, total - 12);
    EXPECT_LE(firstWhole, total);

    // The next run on each host works, with the option the NVM holds.
    const std::vector<Result> next = VornTogether(runs);
    for (size_t at = 0; at < cuts.size(); at++) {
        const bool whole = cuts[at] >= firstWhole;
        EXPECT_EQ(next[at].Out, Banner + QsfpTable(0, whole ? 4 : -1) + Warning + Success) << cuts[at];
        EXPECT_EQ(next[at].ExitCode, 0) << cuts[at];
    }
}

TEST_F(VornUvoTest, EachStopSignalEndsTheRunAndASecondOneDoesNotCutTheReleaseShort)
{
    // SIGTERM and SIGHUP stop the run as SIGINT does; a second signal while the run stops
    // is noted like the first, and the release still gives everything back.
    struct Case {
        std::vector<std::string> Knobs;
        std::string Err;
    };
    const std::vector<Case> cases = {
        {{"fault.sigterm_at_admin=3"}, "Interrupted by SIGTERM: the run stopped and gave the adapters back.\n"},
        {{"fault.sighup_at_admin=3"}, "Interrupted by SIGHUP: the run stopped and gave the adapters back.\n"},
        {{"fault.sigint_at_admin=3", "fault.sigterm_at_admin=4", "fault.sighup_at_admin=5"}, Interrupted},
    };
    const std::string untouched = Nvm(Qsfp);
    for (const Case& test : cases) {
        Configure(test.Knobs);
        const Result run = Vorn({"-nic", "1", "-set", "8x25"});
        EXPECT_EQ(run.Out, Banner + CannotAccess) << test.Err;
        EXPECT_EQ(run.Err, test.Err);
        EXPECT_EQ(run.ExitCode, 10) << test.Err;
        ExpectNothingHeld(test.Err);
    }
    EXPECT_EQ(Nvm(Qsfp), untouched);
    Expect({"-nic", "1", "-get"}, QsfpTable(0) + Warning + Success, 0);
}

TEST_F(VornUvoTest, AStopSignalWhileWaitingForTheLockEndsTheWait)
{
    // On the real clock the run waits in real time; the test waits for its line on a pipe
    // (no sleep), then interrupts it.
    Configure({"clock=real"});
    HeldLock lock(Host / "var/log/vorn.lock");
    ASSERT_TRUE(lock.Held);
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    const fs::path out = Scratch / "waiting-out";
    const std::string binary = std::string(VORN_BIN_DIR) + "/vorn";
    const pid_t child = fork();
    if (child == 0) {
        setenv("VORN_SIM_HOST", Host.c_str(), 1);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(Scratch.c_str()) != 0) {
            _exit(126);
        }
        execl(binary.c_str(), binary.c_str(), "-nic", "1", "-get", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string err;
    char chunk[256];
    ssize_t got = 0;
    while (err.find('\n') == std::string::npos && (got = read(pipeFds[0], chunk, sizeof(chunk))) > 0) {
        err.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(err, LockWait);
    kill(child, SIGINT);
    while ((got = read(pipeFds[0], chunk, sizeof(chunk))) > 0) {
        err.append(chunk, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(err, LockWait + Interrupted);
    EXPECT_EQ(e2e::ReadAll(out), Banner + CannotAccess);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << status;
}

// ---- a change cut off before its commit, and PFA data that points where it must not ----

// A change cut off before its commit ended: after the set command or the Shadow RAM write,
// or after the firmware's checksum update but before its dump (the copy's sum then holds,
// yet the flash does not keep it). Each with its command, what a -get shows of the change
// before it is stored and once it is, and the answer of the -set that finishes it.
struct UnfinishedChange {
    const char* KilledAfter;  // the opcode the run is killed after
    std::vector<std::string> Change;
    std::vector<std::string> Get;
    std::string Unfinished;  // the -get's output while the change is not stored
    int UnfinishedExitCode;
    std::string Finished;  // what the same -set again says once it has committed
    std::string Dropped;   // the -get's output after a reboot that dropped the change
    std::string Taken;     // the -get's output after a reboot that took it
};

std::string TxBalancingView(const char* State)
{
    return "Seg:Bus:Fun   Ven-Dev   tx_balancing\n============= ========= ==============\n000:059:00-01 8086-1592 " +
           std::string(State) + "\n" + Success;
}

const std::string Unfinished =
    "\nError: An unfinished change was found in the adapter's NVM. Set the option again to finish it before the "
    "system is rebooted.\n";

const UnfinishedChange UnfinishedChanges[] = {
    {"0x06EB", {"-nic", "1", "-set", "8x25"}, {"-nic", "1", "-get"}, QsfpTable(0, 4) + Unfinished, 16,
     "Specified port option is already pending.\n" + Success, QsfpTable(0) + Warning + Success,
     QsfpTable(4) + Warning + Success},
    {"0x0706", {"-nic", "1", "-set", "8x25"}, {"-nic", "1", "-get"}, QsfpTable(0, 4) + Unfinished, 16,
     "Specified port option is already pending.\n" + Success, QsfpTable(0) + Warning + Success,
     QsfpTable(4) + Warning + Success},
    {"0x0703", {"-nic", "1", "-set", "tx_balancing enable"}, {"-nic", "1", "-get", "tx_balancing"}, Unfinished, 16,
     "The same Tx balancing setting has been selected - no change is needed.\n" + Success,
     TxBalancingView("Disabled"), TxBalancingView("Enabled")},
    {"0x0706", {"-nic", "1", "-set", "tx_balancing enable"}, {"-nic", "1", "-get", "tx_balancing"}, Unfinished, 16,
     "The same Tx balancing setting has been selected - no change is needed.\n" + Success,
     TxBalancingView("Disabled"), TxBalancingView("Enabled")},
};

TEST_F(VornUvoTest, AChangeCutOffBeforeItsCommitEndedIsFinishedBeforeItIsReportedAsItReads)
{
    for (const UnfinishedChange& cut : UnfinishedChanges) {
        const std::string where = Joined(cut.Change) + ", killed after " + cut.KilledAfter;
        const fs::path first = Scratch / "first";
        const fs::path second = Scratch / "second";
        fs::remove_all(first);
        fs::remove_all(second);
        fs::copy(Host, first, fs::copy_options::recursive);
        fs::copy(Host, second, fs::copy_options::recursive);
        const std::vector<std::pair<std::string, std::string>> onFirst = {{"VORN_SIM_HOST", first.string()}};
        const std::vector<std::pair<std::string, std::string>> onSecond = {{"VORN_SIM_HOST", second.string()}};

        // Rebooted at once: the flash does not keep the change, so the reboot drops it.
        Configure({"fault.kill_after_opcode=" + std::string(cut.KilledAfter)}, first);
        Result run = Vorn(cut.Change, onFirst);
        EXPECT_EQ(run.ExitCode, -1) << where << "\n" << run.Out;
        Reboot(first);
        run = Vorn(cut.Get, onFirst);
        EXPECT_EQ(run.Out, Banner + cut.Dropped) << where;
        EXPECT_EQ(run.ExitCode, 0) << where;

        // Seen by the next runs: a -get says the change is unfinished, the same -set commits it
        // and only then answers as the NVM reads; the reboot takes it. The killed run's mailbox
        // claim has gone stale by then, as it would after 205 s.
        Configure({"fault.kill_after_opcode=" + std::string(cut.KilledAfter)}, second);
        run = Vorn(cut.Change, onSecond);
        EXPECT_EQ(run.ExitCode, -1) << where << "\n" << run.Out;
        Configure({"fault.uvo_owner_stale=1"}, second);
        run = Vorn(cut.Get, onSecond);
        EXPECT_EQ(run.Out, Banner + cut.Unfinished) << where;
        EXPECT_EQ(run.ExitCode, cut.UnfinishedExitCode) << where;
        run = Vorn(cut.Change, onSecond);
        EXPECT_EQ(run.Out, Banner + cut.Finished) << where;
        EXPECT_EQ(run.ExitCode, 0) << where;
        ExpectNothingHeld(where, second);
        Reboot(second);
        run = Vorn(cut.Get, onSecond);
        EXPECT_EQ(run.Out, Banner + cut.Taken) << where;
        EXPECT_EQ(run.ExitCode, 0) << where;
    }
}

TEST_F(VornUvoTest, APfaInThePointerWordsOrPastTheShadowRamIsRefused)
{
    Expect({"-nic", "1", "-get", "tx_balancing"},
           "Seg:Bus:Fun   Ven-Dev   tx_balancing\n============= ========= ==============\n"
           "000:059:00-01 8086-1592 Disabled\n" +
               Success,
           0);
    // The firmware's working copy of the Shadow RAM, patched as a crafted NVM would hold it.
    const fs::path shadowRam = Host / "uvo" / "0000-3b-00" / "shadow_ram.bin";
    ASSERT_TRUE(fs::exists(shadowRam));
    const auto plant = [&](uint32_t Word, uint16_t Value) {
        std::fstream file(shadowRam, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(Word * 2);
        const char bytes[2] = {static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8)};
        file.write(bytes, 2);
    };
    const std::string untouched = e2e::ReadAll(shadowRam);
    const std::string inconsistent = "\nError: Inconsistent NVM data on the adapter.\n";
    plant(0x40, 0x0041);  // the PFA would start among the pointer words
    Expect({"-nic", "1", "-set", "tx_balancing enable"}, inconsistent, 7);
    Expect({"-nic", "1", "-get", "tx_balancing"}, inconsistent, 7);
    // The PFA would start past the Shadow RAM: the pointer is refused before its length
    // word is read, as data that disagrees, not as an adapter that fails to answer.
    ASSERT_EQ(untouched.size(), 0x8000u);
    plant(0x40, 0x6000);
    Expect({"-nic", "1", "-set", "tx_balancing enable"}, inconsistent, 7);
    Expect({"-nic", "1", "-get", "tx_balancing"}, inconsistent, 7);
    Expect({"-nic", "1", "-get", "max_pwr"}, inconsistent, 7);
    plant(0x40, 0x0800);
    plant(0x800, 0xFFFF);  // the PFA's length would run past the Shadow RAM
    Expect({"-nic", "1", "-set", "tx_balancing enable"}, inconsistent, 7);
    plant(0x800, static_cast<uint16_t>(static_cast<uint8_t>(untouched[0x1000]) |
                                       static_cast<uint8_t>(untouched[0x1001]) << 8));
    EXPECT_EQ(e2e::ReadAll(shadowRam), untouched) << "nothing was written";
}

}  // namespace
}  // namespace vorn_uvo_e2e_test

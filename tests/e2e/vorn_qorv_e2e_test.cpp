// End-to-end runs of vorn on simulated module-5 adapters: the link modes listed, shown and
// changed, the image and device states the back end refuses, the NVM road's busy answers,
// holders and a refused feature write, and a reboot that runs the stored mode.
#include <map>

#include "tests/e2e/e2e_harness.h"

namespace vorn_qorv_e2e_test {
namespace {

using e2e::Result;

// Expected output is built by joining these constants and is mostly compared whole, so an extra
// blank line or a changed order of messages fails a test as surely as a wrong word.
const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";
const std::string Success = "\nAll actions succeeded.\n";
// Closes the listings of -devices and -get. A -set that changes the mode ends with the reboot text
// in SetDone instead.
const std::string Warning =
    "\nWarning: Any changes to the port option configuration will require a reboot before the device will "
    "function correctly.\n";
const std::string ModesHeader =
    "Available Port Options:\n"
    "======================================\n"
    " Active  Port                         \n"
    " Option  Option (Gbps)                \n"
    "======== =============================\n";
// Fits only a change to 4x10G, as the name is part of the text. A test that sets another mode
// searches for its own "New configuration was set" line.
const std::string SetDone =
    "\nChanging the configuration...Done.\n"
    "New configuration was set: 4x10G\n"
    "Restart the system to apply the changes.\n"
    "\nThe port options have changed for this device. You must reboot for the device to function correctly.\n";

// The table row of one mode: the current one carries the mark.
std::string ModeRow(const std::string& Name, bool Current)
{
    // Both prefixes are 9 characters wide and the row is padded to 38, so "1x40G" is followed by
    // 24 blanks. Name may have at most 29 characters: with a longer one the unsigned subtraction
    // wraps around and the string constructor throws.
    std::string row = (Current ? "    X    " : "         ") + Name;
    return row + std::string(38 - row.size(), ' ') + "\n";
}

// Drives two programs on one simulated host: Vornsim builds the host, injects faults and reboots
// it, while Vorn is the tool under test. Results are checked from both sides, by what the tool
// prints and by what the simulator's show, counters and files say afterwards.
class VornQorvTest : public e2e::HostTest {
protected:
    // The preset decides the NIC numbers the tests use: the adapter at 0000:5e:00.0 is NIC 2 under
    // "demo" and NIC 1 under "qorv". The virtual clock is what VirtualNanoseconds reads to measure
    // a wait.
    void Create(const std::string& Preset = "demo")
    {
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", Preset}).ExitCode, 0);
        ASSERT_EQ(Vornsim({"set", Host.string(), "clock=virtual"}).ExitCode, 0);
    }
    void Set(const std::vector<std::string>& Settings)
    {
        std::vector<std::string> arguments = {"set", Host.string()};
        arguments.insert(arguments.end(), Settings.begin(), Settings.end());
        const Result run = Vornsim(arguments);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
    }
    // Reading also resets, so a result covers what happened since the previous call. Tests call it
    // once and drop the result to start a measurement, and keep the returned map when they need
    // several counters of one run, since a second call would find them cleared. A counter that is
    // absent reads as 0 through operator[].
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
    // The show lines of the module-5 adapter at Address.
    std::string Shown(const std::string& Address = "0000:5e:00.0")
    {
        const std::string out = Vornsim({"show", Host.string()}).Out;
        const size_t start = out.find("  " + Address);
        // An adapter's block ends where the next line starts with two blanks and a 0, the start of
        // another address. For the last adapter nothing is found, and the huge count that results
        // makes substr run to the end. An unknown address returns the whole output, so that a
        // failed expectation prints it.
        const size_t end = out.find("\n  0", start + 1);
        return start == std::string::npos ? out : out.substr(start, end - start);
    }
    // The host's virtual clock, in nanoseconds.
    uint64_t VirtualNanoseconds()
    {
        const std::string host = e2e::ReadAll(Host / "host.json");
        const size_t at = host.find("\"virtual_ns\": ");
        // 14 is the length of the searched key with its quotes, colon and blank; stoull then stops
        // at the first character that is no digit. Without the key the result is 0 at each
        // reading, so the difference of two readings is 0 and cannot pass for a wait.
        return at == std::string::npos ? 0 : std::stoull(host.substr(at + 14));
    }
    std::string LinkMode(const std::string& Address = "0000:5e:00.0")
    {
        const std::string shown = Shown(Address);
        const size_t start = shown.find("      link mode: ");
        // 17 is the length of the label with its six leading blanks; the rest of that line is
        // returned. Callers compare the first six characters, the mode ID such as "0x0204".
        // Without such a line the adapter's whole block comes back, which fails that comparison
        // and shows why.
        return start == std::string::npos ? shown : shown.substr(start + 17, shown.find('\n', start) - start - 17);
    }
};

TEST_F(VornQorvTest, DevicesOfTheDemoHostShowTheLinkMode)
{
    Create();
    const Result run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 0);
    // The tool prints the bus in decimal where the simulator's addresses are hexadecimal: 094 is
    // bus 5e. The range 00-01 stands for the functions of one adapter, which share a row.
    EXPECT_EQ(run.Out, Banner +
                           "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
                           "=== ============= ========= ========= ===== ======== ====== ============\n"
                           " 1) 000:059:00-01 8086-1592 QSFP      2     100 Gbps Dual   4\n"
                           " 2) 000:094:00-01 8086-1583 QSFP      2     40  Gbps -      -\n"
                           " 3) 000:134:00-01 8086-1593 SFP       2     25  Gbps Single 1\n"
                           " 4) 000:175:00    8086-188B QSFP      1     100 Gbps Single 4\n" +
                           Warning + Success);

    const Result branding = Vorn({"-devices", "branding"});
    EXPECT_EQ(branding.ExitCode, 0);
    EXPECT_NE(branding.Out.find(" 2) 000:094 8086-1583 2x40G       Vorn Family 5 Series 1 Adapter"), std::string::npos)
        << branding.Out;
    // In a listing of all adapters a feature that this one lacks is only N/A and the run succeeds.
    // Asking this adapter for the feature by -get or -set ends with exit code 15, as the next test
    // checks.
    for (const char* view : {"tx_balancing", "siov"}) {
        const Result feature = Vorn({"-devices", view});
        EXPECT_EQ(feature.ExitCode, 0) << view;
        EXPECT_NE(feature.Out.find(" 2) 000:094:00-01 8086-1583 N/A\n"), std::string::npos) << feature.Out;
        EXPECT_EQ(feature.Out.substr(feature.Out.size() - Success.size()), Success) << feature.Out;
    }
}

TEST_F(VornQorvTest, GetListsTheModesAndSetWritesTheElementUnderTheChecksum)
{
    Create();
    Result run = Vorn({"-nic", "2", "-get"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, Banner + ModesHeader + ModeRow("1x40G", false) + ModeRow("2x40G", true) +
                           ModeRow("4x10G", false) + Warning + Success);
    run = Vorn({"-nic", "2", "-get", "tx_balancing"});
    EXPECT_EQ(run.ExitCode, 15);
    EXPECT_EQ(run.Out, Banner + "\nError: Requested feature is not supported on this device.\n");
    run = Vorn({"-nic", "2", "-set", "tx_balancing enable"});
    EXPECT_EQ(run.ExitCode, 15) << "a missing feature of the device, not of the tool";
    EXPECT_EQ(run.Out, Banner + "\nError: Requested feature is not supported on this device.\n");

    // Drops the counts of the listing and the refused requests above, so that the exact counts
    // below belong to the change alone.
    Counters();
    run = Vorn({"-nic", "2", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, Banner + SetDone + Success);
    // The NVM taken once, one feature write, given back; the checksum word and the commit
    // are the only flash writes.
    std::map<std::string, uint64_t> counters = Counters();
    EXPECT_EQ(counters["qorv.aq.0x0008"], 1u);
    EXPECT_EQ(counters["qorv.aq.0x0705"], 1u);
    EXPECT_EQ(counters["qorv.aq.0x0009"], 1u);
    EXPECT_EQ(counters["qorv.flash.write"], 1u);
    EXPECT_EQ(counters["qorv.flash.commit"], 1u);
    EXPECT_EQ(counters["qorv.flash.erase"], 0u);
    // The element went into the feature list (words 0x113 and 0x114) as {0xFFF1, 0x0501}.
    const std::string flash = e2e::ReadAll(Host / "qorv" / "0000-5e-00" / "flash.bin");
    // Word 0x113 starts at byte 0x226, and its two words end at byte 0x229, well inside the size
    // asked for here. Each word is stored low byte first, so 0xFFF1 and 0x0501 read F1 FF 01 05.
    ASSERT_GT(flash.size(), 0x22Cu);
    EXPECT_EQ(flash.substr(0x226, 4), std::string("\xF1\xFF\x01\x05", 4));
    // The mode stored is already 4x10G while two PFs are still in effect: the number of functions
    // follows the mode only at the reboot below.
    EXPECT_EQ(LinkMode(), "0x0501 \"4x10G (QSFP+)\", 2 PFs in effect, checksum good, NVM holder none, update flow none");

    // No pending state: the next read shows the new mode; the reboot runs its four PFs.
    run = Vorn({"-nic", "2", "-get"});
    EXPECT_EQ(run.Out, Banner + ModesHeader + ModeRow("1x40G", false) + ModeRow("2x40G", false) +
                           ModeRow("4x10G", true) + Warning + Success);
    ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find(" 2) 000:094:00-03 8086-1583 QSFP      4     10  Gbps -      -\n"), std::string::npos)
        << run.Out;
    // The listing's range 00-03 comes from the tool; this checks on the simulator's side that the
    // fourth function exists and has a driver bound.
    EXPECT_NE(Shown("0000:5e:00.3").find("driver qorvn  vmnic"), std::string::npos);

    // Back to two PFs: the functions beyond them go.
    ASSERT_EQ(Vorn({"-nic", "2", "-set", "2x40g"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("0000:5e:00.2"), std::string::npos);
    EXPECT_NE(Vorn({"-devices"}).Out.find(" 2) 000:094:00-01 8086-1583 QSFP      2     40  Gbps"), std::string::npos);
}

TEST_F(VornQorvTest, TheSameModeChangesNothingAndAnUnknownOneIsRefused)
{
    Create();
    Counters();
    // The odd spelling is deliberate: names are matched without regard to case, so this must count
    // as the current mode 2x40G.
    Result run = Vorn({"-nic", "2", "-set", "2X40g"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, Banner + "The same port option has been selected - no change is needed.\n" + Success);
    run = Vorn({"-nic", "2", "-set", "8x10"});
    EXPECT_EQ(run.ExitCode, 7);
    EXPECT_EQ(run.Out, Banner + "\nError: Requested port configuration is not supported by this adapter.\n");
    // One snapshot covers both runs. Neither the unchanged mode nor the unknown one may even take
    // the NVM (0x0008), let alone write to it.
    std::map<std::string, uint64_t> counters = Counters();
    EXPECT_EQ(counters["qorv.aq.0x0008"], 0u);
    EXPECT_EQ(counters["qorv.aq.0x0705"], 0u);
    EXPECT_EQ(counters["qorv.flash.write"], 0u);
}

TEST_F(VornQorvTest, AnUnlistedCurrentIdShowsItsAlias)
{
    Create();
    // Each entry is ID, name and number of PFs. The names carry a "(QSFP+)" suffix, once after two
    // blanks, and the rows expected below show that the tool cuts both the suffix and the blanks
    // before it.
    Set({"qorv.0000:5e:00.0.link_modes=0x0103:1x40G (QSFP+):1,0x0204:2x40G  (QSFP+):2",
         "qorv.0000:5e:00.0.link_mode=0x6403"});
    Result run = Vorn({"-nic", "2", "-get"});
    EXPECT_EQ(run.Out, Banner + ModesHeader + ModeRow("1x40G", true) + ModeRow("2x40G", false) + Warning + Success);
    // The alias is not the ID itself: choosing it writes the listed ID.
    run = Vorn({"-nic", "2", "-set", "1x40G"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_NE(run.Out.find("New configuration was set: 1x40G\n"), std::string::npos) << run.Out;
    // The 23 characters reach through the comma after the name, so both the ID and the full stored
    // name are compared. The row was already marked as current, yet the set must write 0x0103 in
    // place of 0x6403.
    EXPECT_EQ(LinkMode().substr(0, 23), "0x0103 \"1x40G (QSFP+)\",");
}

TEST_F(VornQorvTest, ARevisionOneDeviceOffersNo40GMode)
{
    Create("qorv");
    Result run = Vorn({"-nic", "2", "-get"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, Banner + ModesHeader + ModeRow("4x10G", true) + Warning + Success);
    run = Vorn({"-nic", "2", "-set", "1x40G"});
    // A mode the adapter lists but this device cannot offer gives 8 and the choices left, unlike a
    // name that no entry has, which gives 7.
    EXPECT_EQ(run.ExitCode, 8);
    EXPECT_EQ(run.Out, Banner +
                           "\nAdapter supports QSFP+ Configuration modification.\n"
                           "Current Configuration: 4x10G\n\n"
                           "Supported Configurations:  4x10G\n"
                           "\nError: Adapter does not support ports configuration feature.\n");
    EXPECT_EQ(Counters()["qorv.aq.0x0705"], 0u);

    // A listing that ends with a mode the device does not offer still succeeds.
    Set({"qorv.0000:60:00.0.link_modes=0x0501:4x10G:4,0x0103:1x40G:1", "qorv.0000:60:00.0.link_mode=0x0501"});
    run = Vorn({"-nic", "2", "-get"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, Banner + ModesHeader + ModeRow("4x10G", true) + Warning + Success);
}

TEST_F(VornQorvTest, ImagesTheBackEndRefuses)
{
    struct Case {
        const char* Setting;
        const char* Error;
        int ExitCode;
    };
    const Case cases[] = {
        {"qorv.0000:5e:00.0.structure_version=0x2000",
         "Error: QSFP+ configuration for selected adapter not supported by this tool version.", 8},
        {"qorv.0000:5e:00.0.structure_version=0x0800", "Error: Invalid image on the adapter.", 7},
        {"qorv.0000:5e:00.0.feature_pointer=0x7FFF", "Error: Invalid image on the adapter.", 7},
        {"qorv.0000:5e:00.0.no_link_mode_super_feature=1", "Error: Invalid image on the adapter.", 7},
        // Link modes offered but none of them held: the NVM's data disagree.
        {"qorv.0000:5e:00.0.no_link_mode_element=1", "Error: Inconsistent NVM data on the adapter.", 7},
    };
    // Every case gets a new host, so the count at its end covers just its own two runs. The -set
    // must be refused with the same code as the -get, before any feature write.
    for (const Case& test : cases) {
        Create();
        Set({test.Setting});
        const Result get = Vorn({"-nic", "2", "-get"});
        EXPECT_EQ(get.ExitCode, test.ExitCode) << test.Setting;
        EXPECT_EQ(get.Out, Banner + "\n" + test.Error + "\n") << test.Setting;
        const Result set = Vorn({"-nic", "2", "-set", "4x10G"});
        EXPECT_EQ(set.ExitCode, test.ExitCode) << test.Setting;
        EXPECT_EQ(Counters()["qorv.aq.0x0705"], 0u) << test.Setting;
        std::filesystem::remove_all(Host);
    }
}

TEST_F(VornQorvTest, RecoveryAndDriverStates)
{
    Create();
    Set({"qorv.0000:5e:00.0.recovery_state=48"});
    Counters();
    Result run = Vorn({"-nic", "2", "-set", "4x10G"});
    EXPECT_EQ(run.ExitCode, 14);
    EXPECT_EQ(run.Out, Banner + "Device in recovery: [00:094:00:00] Vorn Family 5 Series 1 Adapter\n" +
                           "\nDevice in recovery mode.\n");
    EXPECT_EQ(Counters()["qorv.aq.0x0705"], 0u);
    run = Vorn({"-devices"});
    // One adapter in recovery decides the exit code of the whole listing, but its row is still
    // printed, with N/A for the speed.
    EXPECT_EQ(run.ExitCode, 14);
    EXPECT_NE(run.Out.find(" 2) 000:094:00-01 8086-1583 QSFP      2     N/A      -      -\n"), std::string::npos);

    // Without its native driver the adapter is still in /proc/bus/pci, but the driver is missing.
    Set({"qorv.0000:5e:00.0.recovery_state=0", "driver.qorvn.present=0", "device.0000:5e:00.0.proc_bus_pci=1",
         "device.0000:5e:00.1.proc_bus_pci=1"});
    run = Vorn({"-nic", "2", "-get"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Out, Banner + "Base driver not supported or not present: [00:094:00:00] Vorn Family 5 Series 1 "
                                "Adapter\n\nError: Base driver is not available for one or more adapters. Please "
                                "ensure the driver is correctly attached to the device.\n");
}

TEST_F(VornQorvTest, TheLegacyDriversVersionIsChecked)
{
    Create("qorv");
    const std::pair<const char*, int> versions[] = {{"1.3.20.99", 4}, {"1.3.21", 0}, {"1.4", 0}, {"2.1.4.0", 0}};
    for (const auto& [version, exitCode] : versions) {
        Set({std::string("driver.net-qorv.version=") + version});
        const Result run = Vorn({"-nic", "3", "-get"});
        EXPECT_EQ(run.ExitCode, exitCode) << version << "\n" << run.Out;
        // Compares two truth values: the message must appear exactly when the run fails, so a
        // warning beside a success is caught too.
        EXPECT_EQ(run.Out.find("Base driver not supported or not present: [00:098:00:00]") != std::string::npos,
                  exitCode != 0)
            << version;
    }
    // The native driver's adapters are not held to it.
    Set({"driver.qorvn.version=1.0"});
    EXPECT_EQ(Vorn({"-nic", "1", "-get"}).ExitCode, 0);
}

TEST_F(VornQorvTest, TheNvmRoad)
{
    struct Case {
        std::vector<std::string> Settings;
        int ExitCode;
        const char* Stored;  // the mode the NVM holds afterwards
        const char* Error;   // the line that ends the open one, if any
    };
    // Busy answers, a holder that leaves after 3 s and a single wrong checksum are all overcome,
    // and the new mode is stored. Only the refused feature write fails the run, and then the old
    // mode must still be there.
    const Case cases[] = {
        {{"fault.qorv_driver_busy=3", "fault.busy=3"}, 0, "0x0501", nullptr},
        {{"qorv.0000:5e:00.0.nvm_holder_ms=3000"}, 0, "0x0501", nullptr},
        {{"fault.qorv_feature_write_failures=1"}, 11, "0x0204", "Error: KelWriteNvmFeatureConfig - "},
        {{"fault.qorv_bad_checksum=1"}, 0, "0x0501", nullptr},
    };
    for (const Case& test : cases) {
        const std::string name = test.Settings.front();
        Create("qorv");
        Set(test.Settings);
        const Result run = Vorn({"-nic", "1", "-set", "4x10G"});
        EXPECT_EQ(run.ExitCode, test.ExitCode) << name << "\n" << run.Out;
        if (test.Error != nullptr) {
            EXPECT_NE(run.Out.find("\nChanging the configuration...\n" + std::string(test.Error)), std::string::npos)
                << name << "\n" << run.Out;
        } else {
            EXPECT_EQ(run.Out, Banner + SetDone + Success) << name;
        }
        // Whatever happened, the NVM is free and no update is left open; after a reboot the
        // adapter runs what the NVM holds, never in recovery.
        const std::string mode = LinkMode();
        EXPECT_EQ(mode.substr(0, 6), test.Stored) << name << ": " << mode;
        EXPECT_NE(mode.find("checksum good, NVM holder none, update flow none"), std::string::npos) << name << mode;
        ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
        EXPECT_EQ(Shown().find("recovery_state"), std::string::npos) << name;
        EXPECT_EQ(Vorn({"-nic", "1", "-get"}).ExitCode, 0) << name;
        std::filesystem::remove_all(Host);
    }
    // A foreign holder that stays is given up on after 18 s of device time, nothing written.
    Create("qorv");
    Set({"qorv.0000:5e:00.0.nvm_holder_ms=30000"});
    Counters();
    const uint64_t before = VirtualNanoseconds();
    ASSERT_EQ(Vorn({"-nic", "1", "-set", "4x10G"}).ExitCode, 11);
    const uint64_t waited = VirtualNanoseconds() - before;
    // The holder stays for 30 s, longer than the tool waits. The lower bound shows that the tool
    // did not give up early, and the upper one leaves 2 s for the rest of the run.
    EXPECT_GE(waited, 18000000000u);
    EXPECT_LT(waited, 20000000000u) << "bring-up and the 100 ms before the write included";
    EXPECT_EQ(Counters()["qorv.aq.0x0705"], 0u);
    EXPECT_EQ(LinkMode().substr(0, 6), "0x0204");
    // The run ends within 20 s of the holder's 30 s, so the holder must still be shown: giving up
    // may not release what another agent took.
    EXPECT_NE(LinkMode().find("NVM holder another agent"), std::string::npos) << LinkMode();
    // A reboot drops the holder.
    ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    EXPECT_NE(LinkMode().find("NVM holder none"), std::string::npos) << LinkMode();
}

}  // namespace
}  // namespace vorn_qorv_e2e_test

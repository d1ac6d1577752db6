// Whole runs of the tool on the demo host with a fake module-7 adapter: the -devices
// views, the -get views and the -set flows, byte for byte with their notices, final
// lines and exit codes; and the device actions' handling of refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/vorn_uvo_fake.h"
#include "vorn/vorn_pfa.h"

namespace vorn_views_test {
namespace {

using namespace vorntest;

// Closes the views that show port options, before the final success or error line, so a failed
// -devices run prints it too. The tx_balancing, siov and max_pwr views end without it.
const std::string PortOptionWarning =
    "\nWarning: Any changes to the port option configuration will require a reboot before the device will "
    "function correctly.\n";
const std::string DefaultHeader =
    "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
    "=== ============= ========= ========= ===== ======== ====== ============\n";

// The views print the bus in decimal with three digits: 0x3b appears as 059 and 0x5e as 094 in the
// expected rows.
constexpr uint8_t Module7Bus = 0x3b;
constexpr uint8_t Module5Bus = 0x5e;

// The demo's first module-7 and module-5 adapters, two functions each.
void TwoAdapters(sim::SimHost& Host)
{
    std::erase_if(Host.Functions, [](const sim::SimFunction& Function) {
        return Function.Bus != Module7Bus && Function.Bus != Module5Bus;
    });
}

// The module-7 adapter alone, with Ports functions.
std::function<void(sim::SimHost&)> Module7Only(uint8_t Ports)
{
    // Ports is captured by value because the returned function runs later, inside StartHost, when
    // this call has already ended.
    return [Ports](sim::SimHost& Host) {
        std::erase_if(Host.Functions, [](const sim::SimFunction& Function) { return Function.Bus != Module7Bus; });
        // The model is a copy, not a reference: push_back below may reallocate Host.Functions and
        // would leave a reference dangling. front() needs the demo host to have at least one
        // function on the module-7 bus.
        const sim::SimFunction model = Host.Functions.front();
        // Functions 0 and 1 come from the demo host, so the loop starts at 2. Ports = 2 adds
        // nothing, and Ports = 4 adds functions 2 and 3.
        for (uint8_t function = 2; function < Ports; function++) {
            sim::SimFunction copy = model;
            copy.Function = function;
            // The model's BARs are dropped so that no two functions claim the same range. Each
            // copy gets its own 0x400000-byte window, and the shift by 22 steps by exactly that
            // size: function 2 starts at 0xd8800000, function 3 at 0xd8c00000.
            copy.Bars = {};
            copy.Bars[0] = sim::SimBar{0xd8000000u + (uint64_t{function} << 22), 0x400000, sim::BarType::Memory64, true};
            copy.Vmnic = "vmnic" + std::to_string(40 + function);
            Host.Functions.push_back(copy);
        }
    };
}

// Adds the NVM contents and cages that the feature views and -set flows read. Tests here rely on
// the exact word positions written in SetUp, so a change to the records below moves the addresses
// that SetFeatures checks.
class VornViewsTest : public VornUvoTest {
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it assigns a fresh FakeUvo to Fake, which would wipe
        // anything written before it.
        VornUvoTest::SetUp();
        // Word 0x0F holds the word address 0x0200, and the board limit sits 13 words beyond it.
        // Fake.Flash is keyed by byte offset, hence the doubling: 2 * (0x200 + 13) = 0x41A. The
        // limit is in the high byte in half watts, so 20 means 10 W.
        Fake.ShadowRam[0x0F] = 0x0200;
        Fake.Flash[2 * (0x0200 + 13)] = 20 << 8;   // a board limit of 10 W
        // The index is the cage number minus one, so cages 1 and 3 exist. For the entries of -1
        // FakeTopology returns an error status.
        Fake.CagePart = {17, -1, 19, -1, -1, -1, -1, -1};
        // FakePfa lays this out from word 0x100: the length word (9), then type, size 1 and body
        // at 0x101-0x103, then type, size 3 and body at 0x104-0x108. The tx_balancing word is
        // therefore 0x103 and the power word of cage 3 is 0x108. Its low byte 0x0F is 15 half
        // watts, the 7.5 W that the max_pwr view shows.
        FakePfa({{VORN_TLV_TX_BALANCING, 0x0010}, {VORN_TLV_CAGE_POWER_OVERRIDE, 0x0000, 0x0000, 0x010F}});
    }
};

// Each Vorn call is a whole run that reads the fake afresh, so a change to Fake between two calls
// shows up in the next output while the host stays up.
TEST_F(VornViewsTest, DevicesViews)
{
    StartHost(Module7Only(4));
    Run run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner + DefaultHeader + " 1) 000:059:00-03 8086-1592 QSFP      4     25  Gbps Single 1\n" +
                              PortOptionWarning + Success);

    // Ports 0-1 at 50 and 2-3 at 25: two rows, the second without a device number.
    Fake.Options[0].Speed = {S50, S50, S25, S25, NO, NO, NO, NO};
    run = Vorn({"-devices"});
    EXPECT_EQ(run.Output, Banner + DefaultHeader +
                              " 1) 000:059:00-01 8086-1592 QSFP      2     50  Gbps Single 2\n"
                              "    000:059:02-03 8086-1592 QSFP      2     25  Gbps Single 1\n" +
                              PortOptionWarning + Success);

    // The branding view has one row per device, not per speed group, so the mixed option of the
    // previous step is folded into the mode text 2x50+2x25.
    run = Vorn({"-devices", "branding"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner +
                              "NIC Seg:Bus Ven-Dev   Mode        Adapter Name\n"
                              "=== ======= ========= =========== =============================================\n"
                              " 1) 000:059 8086-1592 2x50+2x25   Vorn Family 7 Series 2 Adapter               \n" +
                              PortOptionWarning + Success);

    run = Vorn({"-devices", "tx_balancing"});
    EXPECT_EQ(run.Output, Banner +
                              "NIC Seg:Bus:Fun   Ven-Dev   tx_balancing\n"
                              "=== ============= ========= ==============\n"
                              " 1) 000:059:00-03 8086-1592 Enabled\n" +
                              Success);
    // Feature items 21 and 25 both start at 2, which reads as Disabled. GetViews sets both to 1
    // and expects Enabled.
    run = Vorn({"-devices", "siov"});
    EXPECT_EQ(run.Output, Banner +
                              "NIC Seg:Bus:Fun   Ven-Dev   S-IOV\n"
                              "=== ============= ========= ========\n"
                              " 1) 000:059:00-03 8086-1592 Disabled\n" +
                              Success);

    // An invalid active option: reported first, "N/A" in the row, and the run fails.
    Fake.Options[0].Invalid = true;
    // The flag makes FakeSend set bit 0x10 beside the PMD count, so four ports answer 0x14. The
    // port speeds are still 50/50/25/25, which is why the view keeps its two rows although their
    // values are N/A.
    run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 12);
    EXPECT_EQ(run.Output, Banner +
                              "An invalid port option is set for [00.059.000.00-03] Vorn Family 7 Series 2 Adapter.\n"
                              "\n" +
                              DefaultHeader +
                              " 1) 000:059:00-01 8086-1592 QSFP      2     N/A      N/A    N/A\n"
                              "    000:059:02-03 8086-1592 QSFP      2     N/A      N/A    N/A\n" +
                              PortOptionWarning + "\nError: Corrupted port configuration.\n");
}

TEST_F(VornViewsTest, DevicesViewOfAPartlyInitialisedDeviceAndOfAFamilyWithoutABackEnd)
{
    // FakeModuleInitialize refuses function 1 while function 0 comes up, which leaves the device
    // half initialised. The run still prints the table, with N/A even for the connector, and then
    // ends with exit code 10.
    Fake.FailFunction = 1;
    StartHost(Module7Only(2));
    Run run = Vorn({"-devices"});
    EXPECT_EQ(run.ExitCode, 10);
    EXPECT_EQ(run.Output, Banner + "Cannot initialize port: [00:059:00:01] Vorn Family 7 Series 2 Adapter\n" +
                              DefaultHeader + " 1) 000:059:00-01 8086-1592 N/A       2     N/A      N/A    N/A\n" +
                              PortOptionWarning + "\nError: Cannot initialize adapter.\n");
    EXPECT_TRUE(Fake.Opcodes.empty()) << "the options of a partly initialised device are not read";

    // The module-5 adapter's family reads no tx_balancing: "N/A", and no failure.
    KelExitOs();
    // These are the two calls TearDown makes, in the same order, so that the second StartHost
    // begins from a stopped OS layer. FailFunction goes back to -1, or the module-7 adapter would
    // again come up incomplete in the next run.
    _KelResetOsState();
    Fake.FailFunction = -1;
    StartHost(TwoAdapters);
    run = Vorn({"-devices", "tx_balancing"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner +
                              "NIC Seg:Bus:Fun   Ven-Dev   tx_balancing\n"
                              "=== ============= ========= ==============\n"
                              " 1) 000:059:00-01 8086-1592 Enabled\n"
                              " 2) 000:094:00-01 8086-1583 N/A\n" +
                              Success);
}

TEST_F(VornViewsTest, GetViews)
{
    // Bit 7 says that a pending option exists and the low bits give its index. Index 1 is 2x50, so
    // that row is marked Pending, while Fake.Active stays 0 and marks 4x25.
    Fake.Pending = 0x80 | 1;
    StartHost(Module7Only(2));
    Run run = Vorn({"-nic", "1", "-get"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner +
                              "Available Port Options:\n"
                              "==========================================================================\n"
                              "        Port                             Quad 0           Quad 1          \n"
                              "Option  Option (Gbps)                    L0  L1  L2  L3   L4  L5  L6  L7  \n"
                              "======= =============================    ================ ================\n"
                              "Active  4x25                          ->  25  25  25  25    -   -   -   -\n"
                              "Pending 2x50                          ->  50  50   -   -    -   -   -   -\n"
                              "        100                           -> 100   -   -   -    -   -   -   -\n"
                              "        8x10                          ->  10  10  10  10   10  10  10  10\n" +
                              PortOptionWarning + Success);

    run = Vorn({"-nic", "1", "-get", "tx_balancing"});
    EXPECT_EQ(run.Output, Banner +
                              "Seg:Bus:Fun   Ven-Dev   tx_balancing\n"
                              "============= ========= ==============\n"
                              "000:059:00-01 8086-1592 Enabled\n" +
                              Success);
    Fake.FeatureItems = {{21, 1}, {25, 1}};
    run = Vorn({"-nic", "1", "-get", "siov"});
    EXPECT_EQ(run.Output, Banner +
                              "Seg:Bus:Fun   Ven-Dev   S-IOV\n"
                              "============= ========= ========\n"
                              "000:059:00-01 8086-1592 Enabled\n" +
                              Success);

    // Cages without a part get no row, so 1 and 3 are listed, and the device columns are filled in
    // the first row alone. Cage 1 has a zero override word and shows 0 as its set power.
    run = Vorn({"-nic", "1", "-get", "max_pwr"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner +
                              "Seg:Bus Ven-Dev   Cage MIN PWR ALLOWED [W] MAX PWR ALLOWED [W] MAX PWR SET [W]\n"
                              "======= ========= ==== =================== =================== ===============\n"
                              "000:059 8086-1592   1)                 1.5                 8.5               0\n"
                              "                    3)                 1.5                 8.5             7.5\n" +
                              Success);

    // A feature the device lacks ends the -get run with its status.
    Fake.TxTopology = false;
    // With TxTopology off, the fake leaves the caller's flag untouched and still returns success,
    // so the refusal does not come from a failed call. No table header is printed before the
    // error.
    run = Vorn({"-nic", "1", "-get", "tx_balancing"});
    EXPECT_EQ(run.ExitCode, 15);
    EXPECT_EQ(run.Output, Banner + "\nError: Requested feature is not supported on this device.\n");
}

// The runs build on each other: FakeSend records the chosen option as pending, and the later runs
// read that state back. One commit is expected over the whole test, since every run after the
// first must leave the NVM alone.
TEST_F(VornViewsTest, SetPortOption)
{
    StartHost(Module7Only(2));
    const std::string changed =
        "\nThe port options have changed for this device. You must reboot for the device to function correctly.\n";
    Run run = Vorn({"-nic", "1", "-set", "2x50"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner + "New configuration was set: 2x50\nRestart the system to apply the changes.\n" +
                              changed + Success);
    ASSERT_FALSE(Fake.Opcodes.empty());
    // The set command must be the last admin command of the run. Byte 18 of its descriptor carries
    // the option index, and 2x50 is the second entry of Fake.Options, so index 1.
    EXPECT_EQ(Fake.Opcodes.back(), VORN_UVO_OPCODE_SET_PORT_OPTION);
    EXPECT_EQ(Fake.Descriptors.back()[18], 1);
    EXPECT_EQ(Fake.Commits, 1);

    // Now pending: choosing it again changes nothing, and neither does the active one.
    Fake.Opcodes.clear();
    // The record was cleared just before, so the count below covers these two runs and not the set
    // command of the first one.
    run = Vorn({"-nic", "1", "-set", "2x50"});
    EXPECT_EQ(run.Output, Banner + "Specified port option is already pending.\n" + Success);
    run = Vorn({"-nic", "1", "-set", "4x25"});
    EXPECT_EQ(run.Output, Banner + "The same port option has been selected - no change is needed.\n" + Success);
    EXPECT_EQ(std::count(Fake.Opcodes.begin(), Fake.Opcodes.end(), VORN_UVO_OPCODE_SET_PORT_OPTION), 0);
    EXPECT_EQ(Fake.Commits, 1);

    run = Vorn({"-nic", "1", "-set", "1x25"});
    EXPECT_EQ(run.ExitCode, 7);
    EXPECT_EQ(run.Output, Banner + "\nError: Requested port configuration is not supported by this adapter.\n");

    // Setting an option does not raise this flag in the fake, so the test raises it by hand, and
    // only now, as it would have blocked the first set. 8x10 is offered and is neither active nor
    // pending, which leaves the flag as the reason for exit code 13.
    Fake.PendingFlags = VORN_UVO_PENDING_NVM_UPDATE;
    run = Vorn({"-nic", "1", "-set", "8x10"});
    EXPECT_EQ(run.ExitCode, 13);
    EXPECT_EQ(run.Output, Banner + "\nCannot set new port option. Pending reboot detected.\n");
    EXPECT_EQ(Fake.Commits, 1);
}

// Three runs change something and commit once each: tx_balancing disable, siov enable and max_pwr
// 6 on cage 3. The repeated settings and the refused cages and values must not commit, which the
// final count of 3 checks.
TEST_F(VornViewsTest, SetFeatures)
{
    StartHost(Module7Only(2));
    const std::string txChanged =
        "\nThe tx_balancing setting has been changed on this device. Please ensure that you have the right drivers "
        "that support this feature. You must reboot the system for the change to take effect.\n";
    Run run = Vorn({"-nic", "1", "-set", "tx_balancing enable"});
    EXPECT_EQ(run.Output, Banner + "The same Tx balancing setting has been selected - no change is needed.\n" + Success);
    run = Vorn({"-nic", "1", "-set", "tx_balancing disable"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner + txChanged + Success);
    // The body word of the balancing record, 0x0010 after SetUp, which the first run took as
    // enabled.
    EXPECT_EQ(Fake.ShadowRam[0x103], 0x0000);

    run = Vorn({"-nic", "1", "-set", "siov enable"});
    EXPECT_EQ(run.Output, Banner +
                              "\nThe S-IOV setting has been changed on this device. Please reboot the system for the "
                              "change to take effect.\n" +
                              Success);
    // FakeWriteFeature stored the values of the previous run, so the same request now finds the
    // feature enabled already.
    run = Vorn({"-nic", "1", "-set", "siov enable"});
    EXPECT_EQ(run.Output, Banner + "The same SIOV setting has been selected - no change is needed.\n" + Success);

    run = Vorn({"-nic", "1", "-cage", "3", "-set", "max_pwr 6"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Output, Banner +
                              "\nThe max power setting has been changed on this device. Please reboot the system for "
                              "the change to take effect.\n" +
                              Success);
    // 6 W is 12 half watts, 0x0C. Only the low byte changes from 0x010F; the high byte 0x01 has to
    // survive the write.
    EXPECT_EQ(Fake.ShadowRam[0x108], 0x010C);
    // Cage 2 is in range but has no part, and cage 9 is out of range. The two are refused for
    // different reasons, so the test asks just for a non-zero exit code.
    for (const char* cage : {"2", "9"}) {
        run = Vorn({"-nic", "1", "-cage", cage, "-set", "max_pwr 6"});
        EXPECT_NE(run.ExitCode, 0) << cage;
    }
    // 9 W is below the board limit of 10 W but above the 8.5 W that the max_pwr view gives as the
    // most allowed for this cage.
    run = Vorn({"-nic", "1", "-cage", "1", "-set", "max_pwr 9"});
    EXPECT_EQ(run.ExitCode, 25);
    EXPECT_EQ(run.Output, Banner + "\nSetting value is out of range.\n");
    EXPECT_EQ(Fake.Commits, 3);
}

// Calls the device actions directly on an initialised list instead of going through VornMain, so
// the exact status of each refusal can be checked rather than an exit code.
TEST_F(VornViewsTest, ActionsOnTheDeviceList)
{
    Start(1, Module7Only(2));
    // A cage number outside 1-8 is refused before any device is read.
    EXPECT_EQ(VornSetDevicesFeature(&Devices, "max_pwr", "6", 9), VORN_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(VornSetDevicesFeature(&Devices, "max_pwr", "6", 0), VORN_STATUS_OUT_OF_RANGE);
    // Checked before the call with cage 2, whose number is in range and so gets past the first
    // test to the device itself.
    EXPECT_EQ(First()->Cages[0].Present, 0);
    EXPECT_EQ(VornSetDevicesFeature(&Devices, "max_pwr", "6", 2), VORN_STATUS_OPTION_NOT_SUPPORTED) << "no cage 2";
    EXPECT_EQ(VornSetDevicesFeature(&Devices, "", "", 0), VORN_STATUS_INVALID_PARAMETER);
    // The tool's runs use the words enable and disable; another word such as "on" is refused with
    // this status and writes nothing.
    EXPECT_EQ(VornSetDevicesFeature(&Devices, "siov", "on", 0), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(VornGetDevicesData(&Devices, "bogus"), VORN_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VornPrintDevicesData(&Devices, "branding"), VORN_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VornPrintDeviceFeatureStatus(&Devices, false, 2), VORN_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(Fake.Commits, 0);

    // A slot answering "same setting" for the cage power prints its line.
    First()->Cages[0].Present = 1;
    // The stub stands in for the back end's slot, so the line captured below must come from
    // VornSetDevicesMaxPower itself. Cage 1 is index 0, marked present by hand above.
    First()->Functions.SetMaxPower = [](VORN_DEVICE*, const char*, uint8_t) -> VORN_STATUS { return VORN_STATUS_SAME_SETTING; };
    VornStdoutCapture capture;
    EXPECT_EQ(VornSetDevicesMaxPower(&Devices, "6", 1), VORN_STATUS_SAME_SETTING);
    EXPECT_EQ(capture.Finish(), "The same max power setting has been selected - no change is needed.\n");

    // Devices without an adapter or without a driver are refused one by one.
    VORN_DEVICE* device = First();
    VEMB_ADAPTER_NODE* node = device->FirstNode;
    // With no adapter node the device's State selects the status: the plain access error while the
    // device still counts as initialised, or the specific driver error once State names one. The
    // node is saved because the recovery check and the release in TearDown come afterwards.
    device->FirstNode = nullptr;
    EXPECT_EQ(VornSetDevicesOption(&Devices, "2x50"), VORN_STATUS_ADAPTER_ACCESS);
    device->State = VORN_DEVICE_NO_BASE_DRIVER;
    EXPECT_EQ(VornSetDevicesOption(&Devices, "2x50"), VORN_STATUS_NO_BASE_DRIVER);
    device->State = VORN_DEVICE_BASE_DRIVER_TOO_OLD;
    EXPECT_EQ(VornSetDevicesOption(&Devices, "2x50"), VORN_STATUS_BASE_DRIVER_TOO_OLD);
    device->FirstNode = node;
    device->State = VORN_DEVICE_ALL_PORTS_INITIALIZED;
    // Node and state are restored first, so a non-zero recovery mode is the one thing left to
    // refuse the option.
    Fake.RecoveryMode = 6;
    EXPECT_EQ(VornSetDevicesOption(&Devices, "2x50"), VORN_STATUS_RECOVERY_MODE);
    // Opcodes has been recording since SetUp, so this also shows that bringing the device up sends
    // no admin command, and that each refusal came before the port options were read.
    EXPECT_TRUE(Fake.Opcodes.empty());
}

TEST_F(VornViewsTest, DumpShowsEveryRecord)
{
    Start(1, Module7Only(2));
    // The dump prints what the list already holds, so the options must be read before it for the
    // description and OptionsCount to be filled in.
    ASSERT_EQ(VornGetDevicesOptions(&Devices), VORN_SUCCESS);
    VornStdoutCapture capture;
    VornDumpDevicesList(&Devices);
    const std::string dump = capture.Finish();
    // rfind with position 0 can match at the start alone, so a result of 0 means that the dump
    // begins with this text.
    EXPECT_EQ(dump.rfind("Device 0:\n[00:059:000:00] Vorn Family 7 Series 2 Adapter\n"
                         "[00:059:000:01] Vorn Family 7 Series 2 Adapter\n"
                         "  Type:                2\n"
                         "  Description:         4x25\n"
                         "  OptionsCount:        4\n",
                         0),
              0u)
        << dump;
    // PmdCount is 8 because the fake counts the ports that have a speed. The printed speed 5 is
    // not the firmware's code: the fake answers S10 as 4, so the list holds speeds in a numbering
    // of the tool's own.
    EXPECT_NE(dump.find("  Description:         8x10\n  IsOptionInvalid:     0\n  PmdCount:            8\n"
                        "  Speed:               5 5 5 5 5 5 5 5 \n"),
              std::string::npos)
        << dump;
}

}  // namespace
}  // namespace vorn_views_test

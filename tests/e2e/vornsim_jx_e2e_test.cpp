// End-to-end tests of the simulated Jx diagnostic driver: vorn's hidden switch onto it,
// and the vornsim keys that shape the firmware tables the driver reaches.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_jx_e2e_test {
namespace {

using e2e::Result;

const std::string Banner = "Vorn\nVORN version: v1.42.08.00\n";

class VornsimJxTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        e2e::HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    }
    std::string Counters() { return Vornsim({"counters", Host.string()}).Out; }
};

TEST_F(VornsimJxTest, DebugSwitchConnectsToTheInstalledModule)
{
    const Result run = Vorn({"-devices", "-debug_jx_driver"});
    // The run goes on after the switch and every port comes up over this driver, module 5's
    // over its own rings. The module-5 back end reads the link modes through the flash,
    // which on this road is reached only through a window decoded in BAR 0: without one
    // its row shows no speed and the run ends with the access failure.
    const Result native = Vorn({"-devices"});
    const std::string switched = "Tool will use JX driver.\n";
    ASSERT_EQ(native.Out.substr(0, Banner.size()), Banner);
    EXPECT_EQ(run.Out.find("Cannot initialize port"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(switched + "NIC Seg:Bus:Fun"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(" 2) 000:094:00-01 8086-1583 QSFP      2     N/A      -      -\n"), std::string::npos)
        << run.Out;
    const std::string ending = "\nError: Cannot access the adapter.\n";
    ASSERT_GE(run.Out.size(), ending.size());
    EXPECT_EQ(run.Out.substr(run.Out.size() - ending.size()), ending) << run.Out;
    EXPECT_EQ(run.ExitCode, 10);
    const std::string counters = Counters();
    EXPECT_NE(counters.find("jx.load 1\n"), std::string::npos) << counters;
    EXPECT_NE(counters.find("jx.cb19.fn9 1\n"), std::string::npos) << "the version was asked for: " << counters;
    // Each module-5 port read its switch and its main VSI, and shut its rings down.
    for (const char* line : {"qorv.aq.0x0200 2\n", "qorv.aq.0x0212 2\n", "qorv.aq.0x0003 2\n"}) {
        EXPECT_NE(counters.find(line), std::string::npos) << line << counters;
    }
    EXPECT_EQ(counters.find("qorv.srctl.unowned"), std::string::npos) << "Shadow RAM words read under the NVM resource";

    // With its flash decoded in BAR 0 the adapter maps the window: the link modes are read
    // through it, and the view is the native one.
    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.flash_exposed=1"}).ExitCode, 0);
    const Result exposed = Vorn({"-devices", "-debug_jx_driver"}, {{"JX_DEBUG_LOG", "0x80200"}});
    EXPECT_EQ(exposed.Out, Banner + switched + native.Out.substr(Banner.size()));
    EXPECT_EQ(exposed.ExitCode, 0);
    const std::string log = e2e::ReadAll(Scratch / "RAZED.LOG");
    for (const char* line : {"Flash Physical Address: 00000000'B0800000\n", "Flash Physical Address: 00000000'B1800000\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    EXPECT_NE(log.find("Flash was mapped.\n"), std::string::npos);
}

TEST_F(VornsimJxTest, DebugSwitchWithoutTheModuleFails)
{
    ASSERT_EQ(Vornsim({"set", Host.string(), "jx.installed=0"}).ExitCode, 0);
    const Result run = Vorn({"-devices", "-debug_jx_driver"});
    EXPECT_EQ(run.Out, Banner +
                           "\nError: Cannot use JX driver.\n\nError: JX driver is not available for this adapter. "
                           "Please ensure the driver is correctly attached to the device.\n");
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(Counters().find("jx.cb"), std::string::npos) << "no request reached the driver";
}

TEST_F(VornsimJxTest, FirmwareKeysAreCheckedAndKept)
{
    struct Case {
        const char* Setting;
        const char* Error;  // null: accepted
    };
    const Case cases[] = {
        {"firmware.mcfg_base=0x80000000", nullptr},
        {"firmware.mcfg_base=0x3f00000000", nullptr},
        {"firmware.mcfg_buses=0-63", nullptr},
        {"firmware.rsdp_revision=0", nullptr},
        {"firmware.ibft_nic0=0000:3b:00.1", nullptr},
        {"firmware.ibft_nic0=none", nullptr},
        {"fault.broken_checksum=rsdp", nullptr},
        {"fault.broken_checksum=none", nullptr},
        {"firmware.mcfg_base=0x80001000",
         "bad value \"0x80001000\" for firmware.mcfg_base (expected an address that is a 1 MB multiple above 1 MB)"},
        {"firmware.mcfg_base=0xe000000g",
         "bad value \"0xe000000g\" for firmware.mcfg_base (expected an address that is a 1 MB multiple above 1 MB)"},
        {"firmware.mcfg_buses=9-3", "bad value \"9-3\" for firmware.mcfg_buses (expected FIRST-LAST, buses 0 to 255)"},
        {"firmware.rsdp_revision=1", "bad value \"1\" for firmware.rsdp_revision (expected 0 or 2)"},
        {"firmware.ibft_nic1=3b:00", "bad value \"3b:00\" for firmware.ibft_nic1 (expected a PCI location or none)"},
        {"fault.broken_checksum=dsdt",
         "bad value \"dsdt\" for fault.broken_checksum (expected none or rsdp, xsdt, rsdt, mcfg, asf, smbios, pir, "
         "ibft)"},
        {"firmware.dsdt=1", "unknown key \"firmware.dsdt\" (see vornsim --help)"},
    };
    for (const Case& entry : cases) {
        const Result run = Vornsim({"set", Host.string(), entry.Setting});
        if (entry.Error == nullptr) {
            EXPECT_EQ(run.ExitCode, 0) << entry.Setting << ": " << run.Err;
        } else {
            ExpectVornsimError(run, entry.Error);
        }
    }
    ExpectVornsimError(Vornsim({"set", Host.string(), "firmware.ibft_nic1=0000:3b:00.0"}),
                       "firmware ibft nic1 needs nic0");
    const std::string description = e2e::ReadAll(Host / "host.json");
    EXPECT_NE(description.find("\"base\": \"0x3f00000000\""), std::string::npos) << description;
    EXPECT_NE(description.find("\"end_bus\": 63"), std::string::npos) << description;
    EXPECT_NE(description.find("\"rsdp_revision\": 0"), std::string::npos) << description;
    const Result help = Vornsim({"--help"});
    for (const char* key : {"firmware.mcfg_base=ADDRESS", "fault.broken_checksum=TABLE|none", "firmware.pir=0|1"}) {
        EXPECT_NE(help.Out.find(key), std::string::npos) << key;
    }
}

}  // namespace
}  // namespace vornsim_jx_e2e_test

// End-to-end tests of vornsim's protocol-engine keys of the module-5 adapter: --help lists
// them, set arms the PE board and the engine's faults (kept in the host), show prints
// them, and bad values change nothing.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_pe_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvPeTest : public e2e::HostTest {};

TEST_F(VornsimQorvPeTest, HelpListsTheKeys)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"qorv.ADDR.pe_doorbell=0..3|off", "qorv.ADDR.pe_sd_max=N|off", "qorv.ADDR.pe_qp_max=N|off",
                            "qorv.ADDR.pe_latency_us=N", "qorv.ADDR.pe_unmappable=0|1", "fault.qorv_pe_error=N",
                            "fault.qorv_pe_stuck=N", "fault.qorv_vf_message_pad=N"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
}

TEST_F(VornsimQorvPeTest, SetArmsThePeBoardAndShowPrintsIt)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const Result set = Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.pe_doorbell=2", "qorv.0000:5e:00.0.pe_sd_max=8",
                                "qorv.0000:5e:00.0.pe_qp_max=100", "qorv.0000:5e:00.0.pe_latency_us=50",
                                "qorv.0000:5e:00.0.pe_unmappable=1", "fault.qorv_pe_error=3", "fault.qorv_pe_stuck=4",
                                "fault.qorv_vf_message_pad=2"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    EXPECT_NE(shown.Out.find("      firmware: pe_doorbell=2 pe_sd_max=8 pe_qp_max=100 pe_latency_us=50 pe_unmappable=1\n"),
              std::string::npos)
        << shown.Out;
    const std::string host = e2e::ReadAll(Host / "host.json");
    for (const char* field : {"\"qorv_pe_error\": 3", "\"qorv_pe_stuck\": 4", "\"qorv_vf_message_pad\": 2",
                              "\"doorbell\": 2", "\"sd_max\": 8", "\"qp_max\": 100", "\"latency_us\": 50",
                              "\"unmappable\": true"}) {
        EXPECT_NE(host.find(field), std::string::npos) << field;
    }
    // off takes a key back to the board's own.
    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.pe_doorbell=off", "qorv.0000:5e:00.0.pe_sd_max=off",
                       "qorv.0000:5e:00.0.pe_qp_max=off", "qorv.0000:5e:00.0.pe_latency_us=0",
                       "qorv.0000:5e:00.0.pe_unmappable=0"})
                  .ExitCode,
              0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("pe_"), std::string::npos);
}

TEST_F(VornsimQorvPeTest, BadValuesChangeNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string before = e2e::ReadAll(Host / "host.json");
    struct Case {
        const char* Setting;
        const char* Error;
    };
    const Case cases[] = {
        {"qorv.0000:5e:00.0.pe_doorbell=4",
         "vornsim: bad value \"4\" for qorv.0000:5e:00.0.pe_doorbell (expected 0 to 3 or off)\n"},
        {"qorv.0000:5e:00.0.pe_sd_max=16384",
         "vornsim: bad value \"16384\" for qorv.0000:5e:00.0.pe_sd_max (expected 0 to 16383 or off)\n"},
        {"qorv.0000:5e:00.0.pe_qp_max=x",
         "vornsim: bad value \"x\" for qorv.0000:5e:00.0.pe_qp_max (expected 0 to 524287 or off)\n"},
        {"qorv.0000:5e:00.0.pe_latency_us=10000001",
         "vornsim: bad value \"10000001\" for qorv.0000:5e:00.0.pe_latency_us (expected microseconds from 0 to "
         "10000000)\n"},
        {"qorv.0000:5e:00.0.pe_unmappable=2",
         "vornsim: bad value \"2\" for qorv.0000:5e:00.0.pe_unmappable (expected 0 or 1)\n"},
        {"fault.qorv_pe_error=-1", "vornsim: bad value \"-1\" for fault.qorv_pe_error (expected a count)\n"},
    };
    for (const Case& test : cases) {
        const Result run = Vornsim({"set", Host.string(), "fault.qorv_pe_stuck=9", test.Setting});
        EXPECT_EQ(run.ExitCode, 2) << test.Setting;
        EXPECT_EQ(run.Err, test.Error);
    }
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
}  // namespace vornsim_qorv_pe_e2e_test

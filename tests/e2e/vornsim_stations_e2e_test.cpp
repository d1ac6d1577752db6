// End-to-end tests of vornsim's station and link keys: a station is chosen at a port's far
// end and told what to do, the port's link knobs are set, all shown on the port's wire line
// and taken out again; a cable plugged in takes the station's place; bad values are refused.
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/e2e_harness.h"

namespace vornsim_stations_e2e_test {
namespace {

using e2e::Result;

class VornsimStationsTest : public e2e::HostTest {};

TEST_F(VornsimStationsTest, HelpListsEveryStationAndLinkKey)
{
    const Result run = Vornsim({"--help"});
    ASSERT_EQ(run.ExitCode, 0);
    for (const char* key :
         {"wire.ADDR.link_up_delay_ms=MS", "wire.ADDR.link_speed=MBPS|0", "wire.ADDR.link_drops=N",
          "wire.ADDR.station=KIND|none", "wire.ADDR.station_speeds=all|MBPS,...", "wire.ADDR.station_smart_echo=0|1",
          "wire.ADDR.station_frames=N", "wire.ADDR.station_frame_size=BYTES", "wire.ADDR.station_commands=N,...|none",
          "wire.ADDR.ptp_offset_ns=[-]NS", "wire.ADDR.ptp_drift_ppb=[-]PPB", "wire.ADDR.ptp_delay_ns=NS",
          "wire.ADDR.ptp_interval_ms=MS"}) {
        EXPECT_NE(run.Out.find("  " + std::string(key) + " "), std::string::npos) << key;
    }
}

TEST_F(VornsimStationsTest, StationsAndLinkKnobsAreSetShownAndTakenOut)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string uvo = "wire.0000:3b:00.0.";
    const std::string qorv = "wire.0000:5e:00.0.";
    const Result set = Vornsim({"set", Host.string(), uvo + "station=ptp_primary", uvo + "ptp_offset_ns=-2500",
                                uvo + "ptp_delay_ns=700", uvo + "ptp_interval_ms=250", uvo + "link_drops=2",
                                qorv + "station=sender", qorv + "station_frames=5", qorv + "station_commands=4,6",
                                qorv + "station_speeds=100,1000", qorv + "link_up_delay_ms=250",
                                qorv + "link_speed=100"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    for (const char* line : {"      wire: link_drops=2 station=ptp_primary ptp_offset_ns=-2500 ptp_drift_ppb=0 "
                             "ptp_delay_ns=700 ptp_interval_ms=250\n",
                             "      wire: link_up_delay_ms=250 link_speed=100 station=sender station_speeds=100,1000 "
                             "station_frames=5 station_commands=4,6\n"}) {
        EXPECT_NE(shown.Out.find(line), std::string::npos) << line << shown.Out;
    }

    // A cable plugged in stands where the station stood; the knobs at 0 are gone.
    const Result cleared = Vornsim({"set", Host.string(), uvo + "station=none", uvo + "link_drops=0",
                                    qorv + "cable=0000:3b:00.0", qorv + "link_up_delay_ms=0", qorv + "link_speed=0"});
    ASSERT_EQ(cleared.ExitCode, 0) << cleared.Err;
    const Result plain = Vornsim({"show", Host.string()});
    EXPECT_EQ(plain.Out.find("station"), std::string::npos) << plain.Out;

    EXPECT_EQ(plain.Out.find("link_"), std::string::npos);
    EXPECT_NE(plain.Out.find("      wire: cable to 0000:5e:00.0\n"), std::string::npos);
}

// A loopback plug goes into the cage of a mixed host's port, where a cable was or nothing
// was, is shown on the port's wire line and comes out again.
TEST_F(VornsimStationsTest, APlugGoesIntoACageAndComesOut)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const Result set = Vornsim({"set", Host.string(), "wire.0000:14:00.0.station=plug", "wire.0000:12:00.1.station=plug"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    const auto lines = [](const std::string& Text, const std::string& Line) {
        size_t found = 0;
        for (size_t at = Text.find(Line); at != std::string::npos; at = Text.find(Line, at + 1)) {
            found++;
        }
        return found;
    };
    EXPECT_EQ(lines(shown.Out, "      wire: station=plug\n"), 2u) << shown.Out;
    EXPECT_EQ(shown.Out.find("cable to 0000:12:00.1"), std::string::npos) << "the cable's far end is free";

    ASSERT_EQ(Vornsim({"set", Host.string(), "wire.0000:14:00.0.station=none", "wire.0000:12:00.1.station=none"}).ExitCode,
              0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("station=plug"), std::string::npos);
}

// station=none takes out the station and all it was told: the host keeps nothing of it.
TEST_F(VornsimStationsTest, NoStationKeepsNothingOfTheLastOne)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string port = "wire.0000:3b:00.0.";
    ASSERT_EQ(Vornsim({"set", Host.string(), port + "station=ptp_secondary", port + "ptp_offset_ns=4000"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), port + "station=none"}).ExitCode, 0);
    std::ifstream file(Host / "host.json");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("\"station\""), std::string::npos);
}

TEST_F(VornsimStationsTest, BadValuesAreRefused)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string key = "wire.0000:3b:00.0.";
    struct Case {
        const char* Setting;
        const char* Expected;
    };
    for (const Case& c : {
             Case{"station=relay", "none, echo, sender, network_sender, network_receiver, ptp_primary, ptp_secondary or plug"},
             Case{"station_speeds=100,", "all or Mb/s values joined by commas (10, 100, 1000, 2500, 5000, 10000, "
                                         "20000, 25000, 40000, 50000, 100000, 200000)"},
             Case{"link_speed=7", "a speed in Mb/s (10 to 200000), 0 for the negotiated one"},
             Case{"link_up_delay_ms=600001", "milliseconds, at most 600000"},
             Case{"station_frame_size=59", "60 to 16384 bytes, 0 for 1008"},
             Case{"station_commands=1,,2", "command numbers joined by commas, or none"},
             Case{"ptp_drift_ppb=-100000001", "parts per billion, - for slower, at most 10^8"},
             Case{"station_smart_echo=2", "0 or 1"},
         }) {
        const std::string setting = key + c.Setting;
        const size_t equals = setting.find('=');
        ExpectVornsimError(Vornsim({"set", Host.string(), setting}),
                           "bad value \"" + setting.substr(equals + 1) + "\" for " + setting.substr(0, equals) +
                               " (expected " + c.Expected + ")");
    }
}

}  // namespace
}  // namespace vornsim_stations_e2e_test

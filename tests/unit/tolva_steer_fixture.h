// The module-3 tests that ask the simulated device's receive side where it puts frames
// built here: one port opened at a time on the mixed host, its registers at hand, and a
// TCP/IPv4 frame of any flow.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sim/tolva/tolva_rx_steer.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolvatest {

// A TCP/IPv4 frame from Source:SourcePort to Destination:DestinationPort, by default the
// flow of the RSS samples (66.9.149.187:2794 to 161.142.100.80:1766).
inline std::vector<uint8_t> TcpFrame(std::array<uint8_t, 4> Source = {66, 9, 149, 187},
                                     std::array<uint8_t, 4> Destination = {161, 142, 100, 80},
                                     uint16_t SourcePort = 2794, uint16_t DestinationPort = 1766)
{
    std::vector<uint8_t> frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00};
    const std::vector<uint8_t> ip = {0x45, 0, 0, 40, 0, 0, 0x40, 0, 64, 6, 0, 0};
    frame.insert(frame.end(), ip.begin(), ip.end());
    frame.insert(frame.end(), Source.begin(), Source.end());
    frame.insert(frame.end(), Destination.begin(), Destination.end());
    frame.insert(frame.end(), {static_cast<uint8_t>(SourcePort >> 8), static_cast<uint8_t>(SourcePort),
                               static_cast<uint8_t>(DestinationPort >> 8), static_cast<uint8_t>(DestinationPort)});
    frame.resize(64, 0);
    return frame;
}

class TolvaSteerTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    void OpenPort(uint8_t Bus)
    {
        Bus_ = Bus;
        OpenWithEeprom(Bus);
    }
    sim::TolvaRxVerdict Steer(const std::vector<uint8_t>& Frame)
    {
        sim::TolvaRxVerdict verdict;
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Device(Bus_),
                                          [&](sim::SimDeviceVisit& V) { verdict = sim::TolvaRxSteer(V, Frame); },
                                          &error))
            << error;
        return verdict;
    }
    uint32_t Reg(uint32_t Offset) { return DeviceRegister(Bus_, Offset); }
    void SetReg(uint32_t Offset, uint32_t Value) { SetDeviceRegister(Bus_, Offset, Value); }

    uint8_t Bus_ = 0;
};

}  // namespace tolvatest

// Module 3's firmware-level state through the dispatchers on the simulated adapters of
// the mixed host: the firmware's validity (the newest model with and without a firmware
// in its flash), the thermal sensors' record, raw host-interface commands, and the
// native driver's flash offset.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module3/tolva_api.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/tolva_penko_fixture.h"
#include "tests/unit/tolva_pesvo_board_fixture.h"

namespace tolva_fw_status_test {
namespace {

using namespace tolvatest;

class TolvaFwStatusTest : public PesvoBoardTest {};

TEST_F(TolvaFwStatusTest, FirmwareValidity)
{
    for (bool blank : {false, true}) {
        SCOPED_TRACE(blank);
        Open([&](sim::SimPesvoKnobs& K) { K.BlankFlash = blank; });
        uint32_t status = 7;
        ASSERT_EQ(KelGetFirmwareStatus(Handle, &status), KEL_SUCCESS);
        EXPECT_EQ(status, blank ? 1u : 0u);
        EXPECT_EQ(KelGetFirmwareStatus(Handle, nullptr), KEL_INVALID_PARAMETER);
        StopHost();
    }
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PavilBus, 0, 0x20000000), KEL_SUCCESS);
    uint32_t status = 0;
    EXPECT_EQ(KelGetFirmwareStatus(Handle, &status), 0xC86A0003u) << "not before Pemra";
}

// The hardware layer's three sensor records, as its thermal read left them.
TEST_F(TolvaFwStatusTest, ThermalData)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PemraBus, 0, 0x20000000), KEL_SUCCESS);
    tolva_hw* hw = Hw();
    ASSERT_EQ(tolva_reset_hw(hw), TOLVA_SUCCESS);  // the reset finds the firmware's thermal support
    std::array<uint8_t, 12> data{};
    ASSERT_EQ(KelReadThermalData(Handle, data.data()), KEL_SUCCESS);
    EXPECT_EQ(data[1], 45) << "sensor 0's temperature";
    EXPECT_EQ(data[1], hw->mac.thermal_sensor_data[0].temp);
    hw->mac.thermal_sensor_enabled = 0;
    EXPECT_EQ(KelReadThermalData(Handle, data.data()), 0xC86A0003u);
}

TEST_F(TolvaFwStatusTest, NativeDriverFlashOffset)
{
    for (bool native : {false, true}) {
        SCOPED_TRACE(native);
        StartHost(native ? NativeQuietFlags : DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PesvoBus, 0, PesvoToolsFlags | (native ? 0x2000 : 0)), KEL_SUCCESS);
        uint32_t offset = 0;
        EXPECT_EQ(KelGetBaseDriverFlashOffset(Handle, &offset), native ? KEL_SUCCESS : 0xC86A0003u);
        EXPECT_EQ(offset, native ? 0x20000u : 0u);
        StopHost();
    }
}

class TolvaHostInterfaceCommandTest : public TolvaPenkoSimTest {};

// A command goes as given; a length that is no whole number of dwords is refused, and a
// firmware that takes no command is a host-interface failure.
TEST_F(TolvaHostInterfaceCommandTest, RawCommand)
{
    struct Case {
        const char* Name;
        uint32_t Length;
        bool Stuck;
        KEL_STATUS Expected;
    };
    for (const Case& c : {Case{"taken", 8, false, KEL_SUCCESS}, Case{"not dwords", 6, false, KEL_INVALID_PARAMETER},
                          Case{"firmware stuck", 8, true, 0xC86A1010}}) {
        SCOPED_TRACE(c.Name);
        OpenPenko(0x20000000, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PenkoBus) {
                    function.Tolva.HostInterfaceStuck = c.Stuck;
                    function.Tolva.Present = true;
                }
            }
        });
        std::array<uint8_t, 8> command{0x3C, 0x00, 0x00, 0xFF, 0, 0, 0, 0};
        EXPECT_EQ(KelSendHostInterfaceCmd(Handle, command.data(), c.Length), c.Expected);
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_fw_status_test

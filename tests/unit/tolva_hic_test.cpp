// The host interface of an opened pavil to its simulated firmware: the driver-version
// report, the transport's length, alignment, time-out and synchronisation rules, the
// status byte and the reply read-back with the long header's length.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_hic_test {
namespace {

using namespace tolvatest;

constexpr uint32_t HostInterfaceControl = 0x15F00;
constexpr uint32_t CommandRam = 0x15800;
constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t HostInterfaceResource = 0x400;
constexpr uint32_t FirmwareShift = 5;

class TolvaHicTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    }
};

TEST(TolvaHicChecksumTest, TwosComplementOfTheByteSum)
{
    const uint8_t bytes[] = {0xDD, 0x05, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(tolva_calculate_checksum(bytes, sizeof(bytes)), 0x0F);
    EXPECT_EQ(tolva_calculate_checksum(nullptr, 4), 0);
    EXPECT_EQ(tolva_calculate_checksum(bytes, 0), 0);
}

// The driver-version slot of pavil: the firmware takes the 12-byte command with the
// function and version bytes, and the resource is given back.
TEST_F(TolvaHicTest, DriverVersionReachesTheFirmware)
{
    const uint64_t reports = Counter("tolva.hic.driver_info");
    EXPECT_EQ(tolva_set_fw_drv_ver(Hw(), 4, 3, 2, 1, 5, "text"), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.hic.driver_info"), reports + 1);
    EXPECT_EQ(DeviceRegister(PavilBus, CommandRam + 4), 0x03020100u);  // function 0, sub, build, minor
    EXPECT_EQ(DeviceRegister(PavilBus, CommandRam + 8) & 0xFF, 4u);   // major
    EXPECT_EQ(DeviceRegister(PavilBus, HostInterfaceControl), 0x5u);  // enabled, status valid
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x15F0C) & (1u << 9), 1u << 9);
    uint8_t status = 0;
    EXPECT_EQ(tolva_get_hi_status(Hw(), &status), TOLVA_SUCCESS);
    EXPECT_EQ(status, 1);

    // A firmware that never takes the command: four attempts of 500 ms, then the failure.
    Knobs(PavilBus).HostInterfaceStuck = true;
    const uint64_t stuck = Counter("tolva.hic.stuck");
    EXPECT_EQ(tolva_set_fw_drv_ver(Hw(), 4, 3, 2, 1, 5, "text"), TOLVA_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(Counter("tolva.hic.stuck"), stuck + 4);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
}

// One command through the transport: what it answers, whether the firmware saw it, and
// the resource free again on every path.
TEST_F(TolvaHicTest, TransportRules)
{
    struct Case {
        const char* Name;
        uint32_t Length;
        uint8_t Command;
        bool Stuck;
        bool FirmwareHoldsResource;
        int32_t Status;
        bool Sent;
    };
    const Case cases[] = {
        {"the whole RAM", 1792, 0xDD, false, false, TOLVA_SUCCESS, true},
        {"one byte more", 1793, 0xDD, false, false, TOLVA_ERR_HOST_INTERFACE_COMMAND, false},
        {"no bytes", 0, 0xDD, false, false, TOLVA_ERR_HOST_INTERFACE_COMMAND, false},
        {"not whole dwords", 6, 0xDD, false, false, TOLVA_ERR_INVALID_ARGUMENT, false},
        {"firmware never answers", 12, 0xDD, true, false, TOLVA_ERR_HOST_INTERFACE_COMMAND, false},
        {"a command without status times out as done", 12, 0x38, true, false, TOLVA_SUCCESS, false},
        {"an unknown command is answered", 12, 0x77, false, false, TOLVA_SUCCESS, true},
        {"the firmware holds the interface", 12, 0xDD, false, true, TOLVA_ERR_SWFW_SYNC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Knobs(PavilBus).HostInterfaceStuck = c.Stuck;
        SetDeviceRegister(PavilBus, SwFwSync, c.FirmwareHoldsResource ? HostInterfaceResource << FirmwareShift : 0);
        std::array<uint8_t, 1800> buffer{};
        buffer[0] = c.Command;
        buffer[1] = 5;
        buffer[3] = tolva_calculate_checksum(buffer.data(), 9);
        const uint64_t commands = Counter("tolva.hic.commands");
        EXPECT_EQ(tolva_host_interface_command(Hw(), buffer.data(), c.Length, 500, true), c.Status);
        EXPECT_EQ(Counter("tolva.hic.commands"), commands + (c.Sent ? 1 : 0));
        EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync) & HostInterfaceResource, 0u);
        if (c.Status == TOLVA_SUCCESS && c.Sent) {
            EXPECT_EQ(buffer[1], 0);  // the reply's header came back
            EXPECT_EQ(tolva_get_hi_status(Hw(), nullptr),
                      c.Command == 0xDD ? TOLVA_SUCCESS : TOLVA_ERR_HOST_INTERFACE_COMMAND);
        }
    }
}

// A long-header reply (codes 0x30 and 0x31) carries 12 bits of length: 0x120 data bytes
// after the 12-byte header need a buffer of 300 bytes, and all of them are read.
TEST_F(TolvaHicTest, LongHeaderReplyNeedsRoomForItsData)
{
    SetDeviceRegister(PavilBus, CommandRam, 0x31 | 0x20 << 8 | 0x24 << 16);
    for (uint32_t dword = 3; dword < 75; dword++) {
        SetDeviceRegister(PavilBus, CommandRam + 4 * dword, 0xA0000000 | dword);
    }
    std::array<uint8_t, 300> reply{};
    EXPECT_EQ(tolva_read_hic_reply(Hw(), reply.data(), 296), TOLVA_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(tolva_read_hic_reply(Hw(), reply.data(), 300), TOLVA_SUCCESS);
    uint32_t last = 0;
    std::memcpy(&last, &reply[296], sizeof(last));
    EXPECT_EQ(last, 0xA0000000u | 74);
    // A long-header code in a buffer shorter than its header is refused, not overrun.
    EXPECT_EQ(tolva_read_hic_reply(Hw(), reply.data(), 8), TOLVA_ERR_HOST_INTERFACE_COMMAND);
}

}  // namespace
}  // namespace tolva_hic_test

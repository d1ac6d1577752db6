// Module 0's host interface on the simulated fespo with its manageability firmware in a
// chosen mode: the one-byte commands and their checksum, the mode checks, the cookie the
// filtering check trusts, and the writes into the host-interface RAM.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemrix_host_interface.h"
#include "adapters/module0/gemrix_i.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_host_interface_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t RegHicr = 0x8F00;
constexpr uint32_t RegManc = 0x5820;

class GemrixHostInterfaceTest : public GemrixHostTest {
protected:
    void StartBoard(uint8_t Mode)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == FespoBus) {
                    function.Gemra.Present = true;
                    function.Gemra.ManageabilityMode = Mode;
                }
            }
        });
        ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
    uint32_t Ram(uint32_t Index) { return DeviceRegister(FespoBus, 0, 0x8800 + 4 * Index); }
};

TEST(GemrixHostInterfaceChecksum, TwosComplementOfTheSum)
{
    const uint8_t command[] = {0x42, 0, 0, 0};
    EXPECT_EQ(_KelGemrixHostInterfaceChecksum(command, 4), 0xBE);
    EXPECT_EQ(_KelGemrixHostInterfaceChecksum(command, 0), 0);
    EXPECT_EQ(gemra_calculate_checksum(nullptr, 4), 0);
}

// The one-byte commands per firmware mode: none answers 0xC86A201C without touching the
// RAM; a running firmware takes the command and its checksum gives status valid.
TEST_F(GemrixHostInterfaceTest, CommandsByFirmwareMode)
{
    struct Case {
        uint8_t Mode;
        bool Filtering;  // the generic mode check
        KEL_STATUS Result;
        uint64_t Taken;  // the self test, then the reset's null command and its 47
    };
    const Case cases[] = {
        {0, false, KEL_STATUS_GEMRIX_HOST_INTERFACE_FAILED, 0},
        {2, false, KEL_SUCCESS, 3},
        {3, true, KEL_SUCCESS, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.Mode});
        StartBoard(c.Mode);
        EXPECT_EQ(gemra_check_mng_mode_generic(&Hardware()), c.Filtering);
        EXPECT_EQ(_KelGemrixHostInterfaceCommand(Handle, GEMRIX_HOST_COMMAND_SELF_TEST), c.Result);
        EXPECT_EQ(_KelGemrixHostInterfaceReset(Handle), c.Result);
        EXPECT_EQ(Counter("gemra.host_if.commands"), c.Taken);
        EXPECT_EQ(Counter("gemra.host_if.bad_checksum"), 0u);
        if (c.Mode != 0) {
            EXPECT_EQ(Ram(0), uint32_t{GEMRIX_HOST_COMMAND_RESET} | uint32_t{0xD1} << 24);  // 47 and its checksum
            EXPECT_EQ(DeviceRegister(FespoBus, 0, RegHicr) & 0x6, 0x4u);  // taken, status valid
        }
        Release();
        TearDown();
        SetUp();
    }
}

// Lengths the command refuses, and a command whose checksum is wrong.
TEST_F(GemrixHostInterfaceTest, CommandChecksAndFailures)
{
    StartBoard(3);
    std::array<uint8_t, 1796> buffer{};
    for (const uint32_t length : {0u, 6u, 1796u}) {
        EXPECT_EQ(gemra_host_interface_command(&Hardware(), buffer.data(), length), GEMRA_ERR_HOST_INTERFACE_COMMAND);
    }
    EXPECT_EQ(Counter("gemra.host_if.commands"), 0u);
    buffer[0] = 0x42;  // no checksum
    EXPECT_EQ(gemra_host_interface_command(&Hardware(), buffer.data(), 8), GEMRA_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(Counter("gemra.host_if.bad_checksum"), 1u);
    buffer[3] = 0xBE;
    EXPECT_EQ(gemra_host_interface_command(&Hardware(), buffer.data(), 8), GEMRA_SUCCESS);
}

// The cookie: the firmware's own (status 0) turns filtering off; one with another
// signature is not trusted and leaves it on; without the filtering mode it is off.
TEST_F(GemrixHostInterfaceTest, FilteringFollowsTheCookie)
{
    StartBoard(3);
    Hardware().mac.ops.check_mng_mode = gemra_check_mng_mode_generic;
    EXPECT_FALSE(gemra_enable_tx_pkt_filtering_generic(&Hardware()));
    EXPECT_FALSE(Hardware().mac.tx_pkt_filtering);
    EXPECT_EQ(Hardware().mng_cookie.signature, 0x565A4F4Bu);
    // Another signature, its checksum kept right.
    const uint32_t signature = 0x565A4F4C;
    SetDeviceRegister(FespoBus, 0, 0x8EF0, signature);
    SetDeviceRegister(FespoBus, 0, 0x8EFC, DeviceRegister(FespoBus, 0, 0x8EFC) - (1u << 24));
    EXPECT_TRUE(gemra_enable_tx_pkt_filtering_generic(&Hardware()));
    EXPECT_TRUE(Hardware().mac.tx_pkt_filtering);

    Release();
    TearDown();
    SetUp();
    StartBoard(2);
    Hardware().mac.ops.check_mng_mode = gemra_check_mng_mode_generic;
    EXPECT_FALSE(gemra_enable_tx_pkt_filtering_generic(&Hardware()));
}

// Data into the RAM: a start inside a word keeps its earlier bytes, the last word is
// padded with zeros, and the running sum takes every byte; the DHCP information goes
// behind its header and the firmware takes it.
TEST_F(GemrixHostInterfaceTest, HostInterfaceWritesAndDhcp)
{
    StartBoard(3);
    const uint8_t data[] = {1, 2, 3, 4, 5};
    uint8_t sum = 0;
    EXPECT_EQ(gemra_mng_host_if_write_generic(&Hardware(), data, 5, 8, &sum), GEMRA_SUCCESS);
    EXPECT_EQ(Ram(2), 0x04030201u);
    EXPECT_EQ(Ram(3), 0x00000005u);
    EXPECT_EQ(sum, 15);
    SetDeviceRegister(FespoBus, 0, 0x8800 + 4 * 4, 0xAABBCCDD);
    EXPECT_EQ(gemra_mng_host_if_write_generic(&Hardware(), data, 2, 17, &sum), GEMRA_SUCCESS);
    EXPECT_EQ(Ram(4), 0xAA0201DDu);
    EXPECT_EQ(gemra_mng_host_if_write_generic(&Hardware(), data, 1, 0x6F8, &sum), GEMRA_ERR_PARAM);
    EXPECT_EQ(gemra_mng_host_if_write_generic(&Hardware(), data, 0, 8, &sum), GEMRA_ERR_PARAM);

    EXPECT_EQ(gemra_mng_write_dhcp_info_generic(&Hardware(), data, 5), GEMRA_SUCCESS);
    EXPECT_EQ(Ram(0) & 0xFF, 0x40u);
    EXPECT_EQ(Ram(1) >> 16, 5u);
    EXPECT_EQ(Counter("gemra.host_if.commands"), 1u);
    EXPECT_EQ(Counter("gemra.host_if.bad_checksum"), 0u);
}

// Pass-through: the FWSM mode 2 with the receive TCO bit; flexible memory needs the
// firmware; the firmware load is for the later parts only.
TEST_F(GemrixHostInterfaceTest, PassThroughFlexAndFirmwareLoad)
{
    StartBoard(2);
    EXPECT_FALSE(gemra_enable_mng_pass_thru(&Hardware()));
    SetDeviceRegister(FespoBus, 0, RegManc, 1u << 17);
    EXPECT_TRUE(gemra_enable_mng_pass_thru(&Hardware()));
    uint8_t byte = 0;
    EXPECT_EQ(gemra_flex_read(&Hardware(), 0, &byte, 1), GEMRA_ERR_HOST_INTERFACE_COMMAND);  // SMBus off
    Hardware().mac.asf_firmware_present = false;
    EXPECT_FALSE(gemra_enable_mng_pass_thru(&Hardware()));
    EXPECT_EQ(gemra_flex_write(&Hardware(), 0, &byte, 1), GEMRA_ERR_MAC_INIT);
    EXPECT_EQ(gemra_flex_read(&Hardware(), 0, &byte, 1), GEMRA_ERR_HOST_INTERFACE_COMMAND);
    const uint32_t image[4] = {};
    EXPECT_EQ(gemra_load_firmware(&Hardware(), reinterpret_cast<const uint8_t*>(image), sizeof(image)),
              GEMRA_ERR_CONFIG);
}

}  // namespace
}  // namespace gemrix_host_interface_test

// The EEPROM-mailbox PHY of device 0x37D3 on the simulated module-5 adapter: its image slots,
// which hold PHY flash ownership for the whole image, and finding such a PHY over MDIO.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module5/qorv_i_extphy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelphy.h"
#include "sim/phy/phy_external.h"
#include "sim/qorv/qorv_mailbox_phy.h"
#include "tests/unit/qorv_link_fixture.h"

namespace qorv_mailbox_sim_test {
namespace {

class QorvMailboxTest : public qorvtest::QorvLinkTest {
protected:
    void StartMailbox()
    {
        Start([](sim::SimQorvDescription& B) {
            B.ApiVersion = {1, 9};
            B.Link.ExternalPhy = sim::SimPhyPartMailbox;
        }, 0x37D3);
        Bring();
        KelSetDebugMask(KelGetDebugMask() | 0x180);
        KEL_PHY_EEPROM_INFO info{};
        ASSERT_EQ(KelDetectPhyEeprom(Handle, &info), KEL_SUCCESS);
        Log.Commands.clear();
    }
    // The values written to one mailbox PHY register, in order.
    std::vector<uint32_t> Written(uint32_t Register) const
    {
        std::vector<uint32_t> values;
        for (const auto& command : Log.Sent(0x0628)) {
            if (command.U32(20) == Register) {
                values.push_back(command.U32(24));
            }
        }
        return values;
    }
};

std::vector<uint8_t> Pattern(size_t Size)
{
    std::vector<uint8_t> image(Size);
    for (size_t index = 0; index < Size; index++) {
        image[index] = static_cast<uint8_t>(index * 7 + 3);
    }
    return image;
}

TEST_F(QorvMailboxTest, ImageSlotsHoldOwnershipForTheWholeImage)
{
    StartMailbox();
    const std::vector<uint8_t> image = Pattern(600);
    ASSERT_EQ(KelWritePhyEepromImage(Handle, image.data(), 600, 0, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Sent(0x0008), 1u) << "one NVM ownership request for 600 bytes";
    const std::vector<uint32_t> bytes = Written(0x5009);
    ASSERT_EQ(bytes.size(), 601u);
    EXPECT_EQ(bytes.front(), 0u) << "byte 0 as 0 first";
    EXPECT_EQ(bytes[1], image[1]);
    EXPECT_EQ(bytes.back(), image[0]) << "and its real value last";
    EXPECT_EQ(Written(0x0011), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(Written(0x0014), (std::vector<uint32_t>{0xD232}));
    EXPECT_EQ(Written(0x000D), (std::vector<uint32_t>{0xDEAD})) << "then reloaded";

    Log.Commands.clear();
    std::vector<uint8_t> back(600);
    // The slot's front end asks for a buffer of the whole EEPROM; the part is read directly.
    EXPECT_EQ(Handle->Operations.KelReadPhyEepromImage, &_KelQorvCortinaReadPhyEepromImage);
    ASSERT_EQ(_KelQorvCortinaReadPhyEepromImage(Handle, back.data(), 600, nullptr), KEL_SUCCESS);
    EXPECT_EQ(back, image);
    EXPECT_EQ(Sent(0x0008), 1u);
    EXPECT_FALSE(NvmHeld());

    std::vector<uint8_t> large(0x10000);
    EXPECT_EQ(_KelQorvCortinaWritePhyEepromImage(Handle, large.data(), 0x10000, 0, nullptr), 1u)
        << "past the 16-bit addresses";
}

TEST_F(QorvMailboxTest, AFailedByteStillLeavesWriteModeAndReloads)
{
    StartMailbox();
    const std::vector<uint8_t> image = Pattern(16);
    // The address of byte 5 meets a firmware that will not take commands.
    Log.BeforeCommand = [](const qorvtest::CommandLog::Command& Command, sim::SimFaults& Faults) {
        if (Command.Opcode() == 0x0628 && Command.U32(20) == 0x5007 && Command.U32(24) == 5) {
            Faults.QorvFirmwareBusy = 100;
        } else if (Command.Opcode() == 0x0628 && Command.U32(20) == 0x0011) {
            Faults.QorvFirmwareBusy = 0;
        }
    };
    EXPECT_NE(_KelQorvCortinaWritePhyEepromImage(Handle, image.data(), 16, 0, nullptr), KEL_SUCCESS);
    Log.BeforeCommand = nullptr;
    const std::vector<uint32_t> bytes = Written(0x5009);
    EXPECT_EQ(bytes.back(), image[4]) << "nothing after the failed byte, byte 0 left at 0";
    EXPECT_EQ(Written(0x0011).back(), 0u);
    EXPECT_EQ(Written(0x000D), (std::vector<uint32_t>{0xDEAD}));
    EXPECT_FALSE(NvmHeld());
    uint8_t first = 0xFF;
    ASSERT_EQ(KelReadPhyEeprom8(Handle, 0, &first), KEL_SUCCESS);
    EXPECT_EQ(first, 0) << "no valid image for the next reload";
}

// ---- finding the PHY behind an I2C port ----

TEST_F(QorvMailboxTest, ASecondDetectionKeepsWhatTheFirstFound)
{
    StartMailbox();
    KelSetDebugMask(KelGetDebugMask() | 0x200);
    const uint8_t port = Context().module.link.i2c_bit_bang_port;
    ASSERT_EQ(_KelQorvCortinaDetectI2CPhyEeprom(Handle, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(Log.Commands.empty()) << "answered at once";
    EXPECT_TRUE(Logged("Cortina PHY already detected at port 0x0. Skipping detection - using previous values.\n"));
    EXPECT_EQ(Context().module.link.i2c_bit_bang_port, port);
}

TEST_F(QorvMailboxTest, NoPortWithItsI2cSelectBitFindsNoPhy)
{
    Start([](sim::SimQorvDescription& B) {
        B.ApiVersion = {1, 9};
        B.Link.ExternalPhy = sim::SimPhyPartMailbox;
        B.Link.PhyPorts = 0;
    }, 0x37D3);
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x200);
    EXPECT_EQ(_KelQorvCortinaDetectI2CPhyEeprom(Handle, nullptr), 0xC86A2019u);
    EXPECT_TRUE(Logged("Can't detected Cortina PHY at port 0x3\n")) << "the last port tried";
    EXPECT_EQ(Handle->ExternalPhy.EepromDetected, 0);
}

// ---- finding the PHY over MDIO ----

TEST_F(QorvMailboxTest, PhyFoundOverMdioByItsIdentity)
{
    Start();
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x200);
    EXPECT_EQ(_KelCortinaDetectMdioPhyEeprom(Handle), 0xC86A2019u);
    EXPECT_TRUE(Logged("Unable to detect Cortina PHY!\n"));
    EXPECT_EQ(Handle->ExternalPhy.EepromDetected, 0);

    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 0, 0, 0x03E5), KEL_SUCCESS);
    ASSERT_EQ(_KelCortinaDetectMdioPhyEeprom(Handle), KEL_SUCCESS);
    EXPECT_EQ(Handle->ExternalPhy.EepromDetected, 1);
    EXPECT_EQ(Handle->ExternalPhy.EepromSize, 0xFFFFu);

    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 0, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(_KelCortinaDetectMdioPhyEeprom(Handle), KEL_SUCCESS) << "the earlier detection kept";
}

}  // namespace
}  // namespace qorv_mailbox_sim_test

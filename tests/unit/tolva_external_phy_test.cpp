// What the embedded boards' external PHYs give the slots their device IDs choose: the SFP
// board's EEPROM-mailbox PHY (its address, version, EEPROM bytes, reload and the NVM
// ownership that arbitrates its EEPROM), and the identification blink on the boards with
// a 10GBASE-T PHY, whose LED register is saved and given back.
#include <gtest/gtest.h>

#include <cstring>

#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "sim/tolva/tolva_retimer_mailbox.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_external_phy_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromResource = 0x1;  // the software's EEPROM bit of the synchronisation register

// The SFP board's PHY is found behind combined I2C at 0xBE; its firmware version, the
// bytes of its EEPROM and its reload are served there, each under the NVM's ownership
// that is given back afterwards.
TEST_F(TolvaPenkoEmTest, MailboxPhyOnTheSfpBoard)
{
    OpenBoard(FirstVariantBoard, 0);
    EXPECT_EQ(KelGetPhyAddress(Handle), 0xBEu);
    uint16_t version = 0;
    EXPECT_EQ(KelGetExternalPhyFirmwareVersion(Handle, &version), KEL_SUCCESS);
    EXPECT_EQ(version, 0x2105);
    char text[32] = {};
    EXPECT_EQ(KelGetPhyFirmwareVersionExString(Handle, 0, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_STREQ(text, "2.1.5");

    EXPECT_EQ(KelWritePhyEeprom8(Handle, 0x123, 0x5A), KEL_SUCCESS);
    uint8_t byte = 0;
    EXPECT_EQ(KelReadPhyEeprom8(Handle, 0x123, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
    Visit([&](sim::SimDeviceVisit& V) { byte = sim::TolvaRetimerEepromByte(V, 0x123); });
    EXPECT_EQ(byte, 0x5A);
    ExpectSyncFree();

    const uint64_t reloads = Counter("tolva.penkoem.retimer_reloads");
    EXPECT_EQ(KelResetPhy(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penkoem.retimer_reloads"), reloads + 1);
    ExpectSyncFree();
}

// The PHY flash ownership of both boards with such a PHY is the NVM's: the EEPROM resource
// is held between the two calls and free after them.
TEST_F(TolvaPenkoEmTest, MailboxPhyOwnershipIsTheNvms)
{
    struct Case {
        uint8_t Board;
        uint16_t DeviceId;
        uint32_t Sync;
    };
    const Case cases[] = {
        {FirstVariantBoard, 0x15AC, FirstVariantSwFwSync},
        {SecondVariantBoard, 0x15CE, SecondVariantSwFwSync},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        OpenBoard(c.Board, 0, c.DeviceId);
        EXPECT_EQ(KelAcquirePhyFlashOwnership(Handle), KEL_SUCCESS);
        EXPECT_NE(Reg(c.Sync) & EepromResource, 0u);
        EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 1);
        EXPECT_EQ(KelReleasePhyFlashOwnership(Handle), KEL_SUCCESS);
        EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 0);
        ExpectSyncFree();
    }
}

// The boards with a 10GBASE-T PHY read its version from its three vendor registers and
// find the flash behind its NVR registers.
TEST_F(TolvaPenkoEmTest, TenGigabitPhyVersionAndFlash)
{
    struct Case {
        uint8_t Board;
        uint16_t DeviceId;
    };
    const Case cases[] = {{FirstVariantBoard, 0x15AD}, {SecondVariantBoard, 0x15C8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        OpenBoard(c.Board, 0, c.DeviceId);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 30, 0xC885, 0x0045), KEL_SUCCESS);
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 30, 0xC88F, 0x0007), KEL_SUCCESS);
        char text[32] = {};
        EXPECT_EQ(KelGetPhyFirmwareVersionExString(Handle, 0, text, sizeof(text)), KEL_SUCCESS);
        EXPECT_STREQ(text, "3.1.4.5.7");
        uint16_t version = 0;
        EXPECT_EQ(KelGetExternalPhyFirmwareVersion(Handle, &version), KEL_SUCCESS);
        EXPECT_EQ(version, 0x0301);
        KEL_PHY_FLASH_INFO info{};
        EXPECT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
        EXPECT_EQ(info.Manufacturer, 0x1Fu);
        EXPECT_EQ(info.Size, 0x40000u);
        EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 0);
        ExpectSyncFree();
    }
}

// The blink takes the identification LED's PHY register from the PHY (LED 0 on the first
// variant, LED 2 beside the second's 10GBASE-T PHY), and gives that register its value
// back, the other LEDs' untouched, also when there is nothing to blink.
TEST_F(TolvaPenkoEmTest, BlinkGivesThePhyLedBack)
{
    struct Case {
        const char* Name;
        uint8_t Board;
        uint16_t DeviceId;
        uint32_t Seconds;
    };
    const Case cases[] = {
        {"first variant", FirstVariantBoard, 0x15AD, 1},
        {"second variant", SecondVariantBoard, 0x15C8, 1},
        {"no time to blink", SecondVariantBoard, 0x15C8, 0},
    };
    constexpr uint32_t Vendor = 30;
    constexpr uint16_t Leds[] = {0xC430, 0xC431, 0xC432};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(c.Board, 0, c.DeviceId);
        for (uint16_t led : Leds) {
            ASSERT_EQ(KelWritePhyRegister16Ex(Handle, Vendor, led, static_cast<uint16_t>(0x1000 + led)), KEL_SUCCESS);
        }
        const uint32_t ledctl = Reg(0x00200);
        EXPECT_EQ(KelBlinkAdapterLed(Handle, c.Seconds, 250), KEL_SUCCESS);
        for (uint16_t led : Leds) {
            uint16_t value = 0;
            EXPECT_EQ(KelReadPhyRegister16Ex(Handle, Vendor, led, &value), KEL_SUCCESS);
            EXPECT_EQ(value, 0x1000 + led) << std::hex << led;
        }
        EXPECT_EQ(Reg(0x00200), ledctl);
        ExpectSyncFree();
    }
}

}  // namespace
}  // namespace tolva_external_phy_test

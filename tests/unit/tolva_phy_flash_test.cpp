// The external PHYs' flash services of the embedded boards through the public
// dispatchers: the 10GBASE-T PHY's flash written page by page and read back under the
// port's PHY semaphore, its interface or flash staying busy, and the NVM ownership that
// arbitrates the EEPROM-mailbox PHY's EEPROM; nothing taken is still held afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/device_priv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelphyflash.h"
#include "sim/tolva/tolva_fw_phy.h"
#include "sim/tolva/tolva_phy_nvr.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_phy_flash_test {
namespace {

using namespace tolvatest;

std::vector<uint32_t> ProgressSeen;
void Progress(uint32_t Percent) { ProgressSeen.push_back(Percent); }

class TolvaPhyFlashTest : public TolvaPenkoEmTest {
protected:
    std::vector<uint8_t> Flash(uint32_t Length)
    {
        std::vector<uint8_t> bytes;
        Visit([&](sim::SimDeviceVisit& V) { bytes = sim::TolvaPhyFlashBytes(V, Length); });
        return bytes;
    }
    void SetFlash(const std::vector<uint8_t>& Bytes)
    {
        Visit([&](sim::SimDeviceVisit& V) { sim::SetTolvaPhyFlashBytes(V, 0, Bytes); });
    }
    // Neither the port's resources, the PHY token nor the PHY flash ownership is held.
    void ExpectNothingHeld()
    {
        ExpectSyncFree();
        uint32_t token = 0;
        Visit([&](sim::SimDeviceVisit& V) { token = V.Get(sim::TolvaFwPhyDeviceWords + sim::SimFwPhyTokenHeld); });
        EXPECT_EQ(token, 0u);
        EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 0);
    }
};

std::vector<uint8_t> Pattern(uint32_t Length, uint8_t Seed)
{
    std::vector<uint8_t> bytes(Length);
    for (uint32_t i = 0; i < Length; i++) {
        bytes[i] = static_cast<uint8_t>(Seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// An image whose end lies inside its last page goes out page by page through the
// board's own page write (the rest of that page 0xFF), and reads back through the board's
// image read, with progress every 256 bytes and 100 at the end.
TEST_F(TolvaPhyFlashTest, ImageWrittenByPagesReadsBack)
{
    struct Case {
        uint8_t Board;
        uint16_t DeviceId;  // 0: the board's own
    };
    const Case cases[] = {{SecondVariantBoard, 0}, {FirstVariantBoard, 0x15AD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.Board});
        OpenBoard(c.Board, 0, c.DeviceId);
        SetFlash(std::vector<uint8_t>(1024, 0x00));  // an old image: the write erases first
        KEL_PHY_FLASH_INFO info{};
        ASSERT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
        EXPECT_EQ(info.Size, sim::TolvaPhyFlashSize);
        const std::vector<uint8_t> image = Pattern(600, 0x31);
        ProgressSeen.clear();
        ASSERT_EQ(KelWritePhyFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 1, Progress),
                  KEL_SUCCESS);
        ASSERT_FALSE(ProgressSeen.empty());
        EXPECT_EQ(ProgressSeen.back(), 100u);
        std::vector<uint8_t> expected = image;
        expected.resize(1024, 0xFF);
        EXPECT_EQ(Flash(1024), expected);
        ExpectNothingHeld();

        // The read through the slot the board's filler installed: the dispatcher wants a
        // buffer for the whole part (its refusals below use one), this reads past the first
        // kilobyte.
        std::vector<uint8_t> read(1536, 0);
        ProgressSeen.clear();
        ASSERT_EQ(Handle->Operations.KelReadPhyFlashImage(Handle, read.data(), static_cast<uint32_t>(read.size()),
                                                          Progress),
                  KEL_SUCCESS);
        expected.resize(read.size(), 0xFF);
        EXPECT_EQ(read, expected);
        EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{0, 16, 33, 50, 66, 83, 100}));
        ExpectNothingHeld();
    }
}

// One page straight through the private page write: bytes from the start offset, the
// missing ones 0xFF, at the offset the caller set up.
TEST_F(TolvaPhyFlashTest, PagePadsPastTheImageEnd)
{
    OpenBoard(SecondVariantBoard, 1);
    const std::vector<uint8_t> image = Pattern(300, 0x90);
    ASSERT_EQ(KelAcquirePhyFlashOwnership(Handle), KEL_SUCCESS);
    ASSERT_EQ(_KelAquantiaEnablePhyFlashWrite(Handle, true), KEL_SUCCESS);
    ASSERT_EQ(_KelAquantiaChangePhyNvrConfig(Handle, 4, 0, 3), KEL_SUCCESS);
    ASSERT_EQ(_KelAquantiaSetPhyFlashOffset(Handle, 0x100), KEL_SUCCESS);
    EXPECT_EQ(KelWriteExternalPhyFlashPage(Handle, image.data(), static_cast<uint32_t>(image.size()), 0x100),
              KEL_SUCCESS);
    EXPECT_EQ(KelReleasePhyFlashOwnership(Handle), KEL_SUCCESS);
    std::vector<uint8_t> expected(0x200, 0xFF);
    std::copy(image.begin() + 0x100, image.end(), expected.begin() + 0x100);
    EXPECT_EQ(Flash(0x200), expected);
    ExpectNothingHeld();
}

// What a busy PHY does to the services: the NVR interface that never finishes a command
// fails the read, and then the write, with the time-out; a flash that stays at work fails
// the page after it was sent; a PHY semaphore the firmware does not grant refuses the page
// before anything is sent. The flash keeps what it had and nothing stays held.
TEST_F(TolvaPhyFlashTest, BusyInterfaceFlashOrSemaphore)
{
    struct Case {
        const char* Name;
        bool NvrStuck, FlashBusy, FirmwareSilent;
        KEL_STATUS Read, Write;
    };
    const Case cases[] = {
        {"interface stuck", true, false, false, 0xC86A0004, 0xC86A0004},
        {"flash at work", false, true, false, KEL_SUCCESS, 0xC86A0004},  // the read is not asked
        {"semaphore refused", false, false, true, KEL_SUCCESS, 0xC86A0009},
    };
    const std::vector<uint8_t> old = Pattern(256, 0x05);
    const std::vector<uint8_t> image = Pattern(256, 0xA0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(SecondVariantBoard, 0);
        SetFlash(old);
        KEL_PHY_FLASH_INFO info{};
        ASSERT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
        PortKnobs().PhyNvrStuck = c.NvrStuck;
        PortKnobs().PhyFlashBusyStuck = c.FlashBusy;
        if (!c.FirmwareSilent) {
            if (c.Read != KEL_SUCCESS) {
                std::vector<uint8_t> read(sim::TolvaPhyFlashSize, 0);
                EXPECT_EQ(KelReadPhyFlashImage(Handle, read.data(), static_cast<uint32_t>(read.size()), nullptr),
                          c.Read);
            }
            EXPECT_EQ(KelWritePhyFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
                      c.Write);
        } else {
            // The caller holds the NVR interface; only the page's own semaphore is refused.
            ASSERT_EQ(KelAcquirePhyFlashOwnership(Handle), KEL_SUCCESS);
            PortKnobs().HostInterfaceStuck = true;
            EXPECT_EQ(KelWriteExternalPhyFlashPage(Handle, image.data(), static_cast<uint32_t>(image.size()), 0),
                      c.Write);
            PortKnobs().HostInterfaceStuck = false;
            EXPECT_EQ(KelReleasePhyFlashOwnership(Handle), KEL_SUCCESS);
        }
        PortKnobs().PhyNvrStuck = false;
        PortKnobs().PhyFlashBusyStuck = false;
        if (c.FlashBusy) {
            // Sent over the old bytes without an erase: the flash took it, but never said it was done.
            std::vector<uint8_t> programmed(256);
            for (size_t i = 0; i < programmed.size(); i++) {
                programmed[i] = old[i] & image[i];
            }
            EXPECT_EQ(Flash(256), programmed);
        } else {
            EXPECT_EQ(Flash(256), old);
        }
        ExpectNothingHeld();
    }
}

}  // namespace
}  // namespace tolva_phy_flash_test

// The NVM modes of jarko and jesko in which the software reaches the flash itself (1 with
// the firmware valid, 4 without it): identification over the SPI lines at 0x1201C, and the
// slots the flash overrides then keep: the whole-flash erase, the raw image write and
// region writes anywhere in the flash.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"

namespace gemrix_nvm_mode_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t RegFlashRetry = 0x12044;
constexpr uint32_t FlashRetryBit = 1u << 19;
constexpr uint32_t FlashBytes = 0x200000;

struct ModeCase {
    const char* Name;
    uint8_t Bus;
    uint8_t ManageabilityMode;  // 0: no firmware, FWSM's valid bit clear
    uint32_t NvmMode;
};
constexpr ModeCase ModeCases[] = {
    {"jarko, firmware valid", JarkoBus, 2, 1},
    {"jarko, no firmware", JarkoBus, 0, 4},
    {"jesko, firmware valid", JeskoBus, 2, 1},
    {"jesko, no firmware", JeskoBus, 0, 4},
};

class GemrixNvmModeTest : public GemrixFlashModulesTest {
protected:
    void StartInMode(const ModeCase& Case)
    {
        Start(Case.Bus, [&](sim::SimNicFaults& Faults) {
            Faults.FlashByLines = true;
            Faults.ManageabilityMode = Case.ManageabilityMode;
        });
    }
};

// The part answers its JEDEC ID over the lines, so the flash is the part itself (not the
// firmware's protected flash of mode 0), at the size the device decodes.
TEST_F(GemrixNvmModeTest, IdentificationProbesThePartOverTheLines)
{
    for (const ModeCase& c : ModeCases) {
        SCOPED_TRACE(c.Name);
        StartInMode(c);
        EXPECT_EQ(KelGetNvmMode(Handle), c.NvmMode);
        uint32_t firmware = 2;
        EXPECT_EQ(KelGetFirmwareStatus(Handle, &firmware), KEL_SUCCESS);
        EXPECT_EQ(firmware, c.NvmMode == 4 ? 1u : 0u);
        EXPECT_GT(Counter("gemra.flash.spi_commands"), 0u);
        uint16_t id = 0;
        EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0xEF40);
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, FlashBytes);
        // The lines were given back.
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x1201C) & 0x10, 0u);
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

// Mode 0 leaves the lines alone: its flash is the firmware's, identified without them.
TEST_F(GemrixNvmModeTest, ModeZeroNeverUsesTheLines)
{
    Start(JarkoBus);
    EXPECT_EQ(KelGetNvmMode(Handle), 0u);
    uint16_t id = 0;
    EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0xFAFA);
    EXPECT_EQ(Counter("gemra.flash.spi_commands"), 0u);
}

// The raw image write erases the whole part first (over FLSW; without the firmware after
// clearing the retry bit) and writes the image from byte 0; region writes may touch the
// first 8 KB and the firmware module, which mode 0 keeps.
TEST_F(GemrixNvmModeTest, RawWritesReachTheWholeFlash)
{
    std::vector<uint8_t> image(0x2000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 5 + 1);
    }
    for (const ModeCase& c : ModeCases) {
        SCOPED_TRACE(c.Name);
        StartInMode(c);
        SetDeviceRegister(c.Bus, 0, RegFlashRetry, FlashRetryBit | 0x1);
        const uint64_t erases = Counter("gemra.flash.erases");
        EXPECT_EQ(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.flash.erases"), erases + 1);
        EXPECT_EQ(FlashContents(0x2000), image);
        uint8_t byte = 0;
        EXPECT_EQ(KelReadFlash8(Handle, 0x10000, &byte), KEL_SUCCESS);
        EXPECT_EQ(byte, 0xFF);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegFlashRetry), c.NvmMode == 4 ? 0x1u : FlashRetryBit | 0x1);

        const std::vector<uint8_t> data(0x100, 0x3C);
        for (const uint32_t offset : {0x100u, 0x10000u}) {
            EXPECT_EQ(KelWriteFlashRegion(Handle, data.data(), 0x100, offset, nullptr), KEL_SUCCESS) << offset;
            std::vector<uint8_t> back(0x100);
            ReadFlash(offset, back);
            EXPECT_EQ(back, data) << offset;
        }
        EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelReadFlash8(Handle, 0x100, &byte), KEL_SUCCESS);
        EXPECT_EQ(byte, 0xFF);
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_nvm_mode_test

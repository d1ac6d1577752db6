// The whole-flash erase of jarko and jesko when the FLSW controller refuses it: the erase
// falls back to the part's chip erase over the SPI lines, and the raw image write that
// erases first still completes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"

namespace gemrix_flsw_erase_fallback_test {
namespace {

using namespace gemrixtest;

constexpr const char* Refused = "gemra.flash.flsw_erases_refused";
constexpr const char* SpiCommands = "gemra.flash.spi_commands";

// With the firmware valid the erase waits for the controller and asks; without it the
// erase clears the retry bit first. Either way one refusal sends it to the lines.
struct FallbackCase {
    const char* Name;
    uint8_t Bus;
    uint8_t ManageabilityMode;  // 0: no firmware, FWSM's valid bit clear
};
constexpr FallbackCase FallbackCases[] = {
    {"jarko, firmware valid", JarkoBus, 2},
    {"jarko, no firmware", JarkoBus, 0},
    {"jesko, firmware valid", JeskoBus, 2},
    {"jesko, no firmware", JeskoBus, 0},
};

class GemrixFlswEraseFallbackTest : public GemrixFlashModulesTest {};

TEST_F(GemrixFlswEraseFallbackTest, ARefusedEraseFallsBackToTheChipEraseOverTheLines)
{
    std::vector<uint8_t> image(0x2000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const std::vector<uint8_t> old(0x100, 0x5A);
    for (const FallbackCase& c : FallbackCases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [&](sim::SimNicFaults& Faults) {
            Faults.FlashByLines = true;
            Faults.ManageabilityMode = c.ManageabilityMode;
            Faults.FlswEraseRefused = true;
        });
        // Something beyond the image that only an erase of the whole part takes away.
        ASSERT_EQ(KelWriteFlashRegion(Handle, old.data(), static_cast<uint32_t>(old.size()), 0x40000, nullptr),
                  KEL_SUCCESS);
        const uint64_t refused = Counter(Refused);
        const uint64_t spi = Counter(SpiCommands);
        EXPECT_EQ(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), KEL_SUCCESS);
        EXPECT_EQ(Counter(Refused) - refused, 1u) << "one FLSW erase asked, then the lines";
        EXPECT_GT(Counter(SpiCommands), spi) << "the chip erase went over the lines";
        EXPECT_EQ(FlashContents(0x2000), image);
        std::vector<uint8_t> beyond(old.size());
        ReadFlash(0x40000, beyond);
        EXPECT_EQ(beyond, std::vector<uint8_t>(old.size(), 0xFF)) << "the whole part was erased";
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x1201C) & 0x10, 0u) << "the lines were given back";
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_flsw_erase_fallback_test

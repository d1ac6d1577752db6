// Forced flash access by registers through KelMapAndIdFlash: the flash identified afresh,
// the register slots back on the mapped window whatever access method the flags name, and
// on jarko the flash overrides of its NVM mode put back over the refilled table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"

namespace gemrix_flash_access_test {
namespace {

using namespace gemrixtest;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS RegionProtected = 0xC86A2035;
constexpr uint32_t AskedForCsrWindow = NvmAndFlashInit | GEMRIX_INIT_ACCESS_CSR;

class GemrixFlashAccessTest : public GemrixFlashModulesTest {};

// fespo: its flash window is given back and mapped again, and the flash still answers.
TEST_F(GemrixFlashAccessTest, TheWindowFlashIsMappedAgain)
{
    Start(FespoBus);
    uint8_t before = 0;
    ASSERT_EQ(KelReadFlash8(Handle, 0, &before), KEL_SUCCESS);
    ASSERT_NE(Handle->FlashInfo.MappedAddress, nullptr);
    EXPECT_EQ(KelMapAndIdFlash(Handle, AskedForCsrWindow), KEL_SUCCESS);
    EXPECT_EQ(Handle->Operations.KelReadMacRegister32, &_KelGemrixReadRegister);
    EXPECT_NE(Handle->FlashInfo.MappedAddress, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x20000u);
    uint8_t after = 0;
    EXPECT_EQ(KelReadFlash8(Handle, 0, &after), KEL_SUCCESS);
    EXPECT_EQ(after, before);
}

// jarko: the refilled table gets the overrides of the board's NVM mode again, and the
// identification runs once more (over the lines in mode 1).
TEST_F(GemrixFlashAccessTest, TheFlswPartsGetTheirOverridesBack)
{
    struct Case {
        const char* Name;
        bool ByLines;
        KEL_STATUS EraseStatus;
        KEL_STATUS LowRegionStatus;
    };
    const Case cases[] = {
        {"mode 0", false, NotImplemented, RegionProtected},
        {"mode 1", true, KEL_SUCCESS, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(JarkoBus, [&](sim::SimNicFaults& Faults) {
            Faults.FlashByLines = c.ByLines;
            Faults.ManageabilityMode = 2;
        });
        const uint64_t probes = Counter("gemra.flash.spi_commands");
        EXPECT_EQ(KelMapAndIdFlash(Handle, AskedForCsrWindow), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.flash.spi_commands") > probes, c.ByLines);
        EXPECT_EQ(Handle->Operations.KelReadMacRegister32, &_KelGemrixReadRegister);
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 0x200000u);
        const std::vector<uint8_t> data(0x100, 0x5A);
        EXPECT_EQ(KelWriteFlashRegion(Handle, data.data(), 0x100, 0x1000, nullptr), c.LowRegionStatus);
        EXPECT_EQ(KelEraseFlashImage(Handle), c.EraseStatus);
        ExpectNothingHeld(JarkoBus);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_flash_access_test

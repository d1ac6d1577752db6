// The erase slots of the simulated chipset LAN (bus 0x19): a bank whose erase the flash
// never takes fails the erase instead of passing as done.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/gemrix_chipset_fixture.h"

namespace gemrix_bank_erase_test {
namespace {

using namespace gemrixtest;

constexpr KEL_STATUS FlashWriteFailed = 0xC86A2051;

class GemrixBankEraseTest : public GemrixChipsetTest {};

// Power lost before the first flash write: no sector takes its erase, the bank erase gives
// up after its tries, and the slot says so; the valid bank is still there.
TEST_F(GemrixBankEraseTest, AnEraseTheFlashRefusesFails)
{
    struct Case {
        const char* Name;
        bool Region;
    };
    for (const Case& c : {Case{"whole image", false}, Case{"a region", true}}) {
        SCOPED_TRACE(c.Name);
        Knobs().PowerLossArmed = true;
        Knobs().PowerLossAfter = 0;
        const uint64_t erases = Counter("gemra.chipset_flash.erases");
        EXPECT_EQ(c.Region ? KelEraseFlashRegion(Handle, 0, 0x1000) : KelEraseFlashImage(Handle), FlashWriteFailed);
        EXPECT_EQ(Counter("gemra.chipset_flash.erases"), erases);
        EXPECT_EQ(SignatureBits(0), 0x2);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace gemrix_bank_erase_test

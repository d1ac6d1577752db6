// Pemra's flash module table through the public dispatchers: which modules it has, their
// pointer words, the Shadow RAM's offset by the valid bank, sizes, and signatures.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_flash_modules_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromAndFlashInit = 0x60000000;
constexpr uint32_t Eec = 0x10010;
constexpr uint32_t EecBankOne = 1u << 25;

class TolvaFlashModulesTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PemraBus, 0, EepromAndFlashInit), KEL_SUCCESS);
        uint32_t words = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    }
};

TEST_F(TolvaFlashModulesTest, ModulesPointerWordsAndSignatures)
{
    struct Case {
        uint32_t Module;
        bool Supported;
        KEL_STATUS PointerStatus;
        uint8_t PointerWord;
    };
    const Case cases[] = {
        {0, true, 1, 0},        {7, true, KEL_SUCCESS, 0x05},  {9, true, KEL_SUCCESS, 0x04},
        {12, false, 1, 0},      {21, true, KEL_SUCCESS, 0x0F}, {22, false, 1, 0},
        {30, true, KEL_SUCCESS, 0x3E}, {31, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Module);
        EXPECT_EQ(KelIsFlashModuleSupported(Handle, c.Module), c.Supported);
        uint8_t word = 0;
        EXPECT_EQ(KelGetFlashModulePointerOffset(Handle, c.Module, &word), c.PointerStatus);
        EXPECT_EQ(word, c.PointerWord);
        // No module of this generation carries a signature.
        EXPECT_FALSE(KelIsFlashModuleSigned(Handle, c.Module));
    }
}

// The Shadow RAM lies in the bank EEC marks valid; the other modules' offsets and the
// option ROM's size come from EEPROM pointers.
TEST_F(TolvaFlashModulesTest, OffsetsAndSizes)
{
    for (const bool bankOne : {false, true}) {
        Knobs(PemraBus).ShadowBankOne = bankOne;
        EXPECT_EQ((DeviceRegister(PemraBus, Eec) & EecBankOne) != 0, bankOne);
        uint32_t offset = 0xAAAA;
        EXPECT_EQ(KelGetFlashModuleOffset(Handle, 0, &offset), KEL_SUCCESS);
        EXPECT_EQ(offset, bankOne ? 4096u : 0u);
    }
    // A pointer with bit 15 set counts 4 KB sectors, one without is the offset itself; the
    // option ROM is cut where it would run past the end of the flash.
    uint32_t flash = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &flash), KEL_SUCCESS);
    ASSERT_EQ(flash, 0x100000u);
    struct Case {
        const char* Name;
        uint32_t Module;
        uint16_t Pointer;
        KEL_STATUS Status;
        uint32_t Offset;
        uint32_t Size;
    };
    const Case cases[] = {
        {"option ROM in sectors, cut", 7, 0x80C4, KEL_SUCCESS, 0xC4000, 0x3C000},
        {"option ROM at a byte offset, whole", 7, 0x0800, KEL_SUCCESS, 0x800, 0x80000},
        {"option ROM beyond the flash", 7, 0x8100, KEL_SUCCESS, 0x100000, 0},
        {"option ROM pointer unset", 7, 0xFFFF, 0xC86A2038, 0xAAAA, 0xAAAA},
        {"firmware module, kept whole", 9, 0x8010, KEL_SUCCESS, 0x10000, 0x40000},
        {"module 21", 21, 0x0100, KEL_SUCCESS, 0x100, 0x40000},
        {"module 30", 30, 0x8002, KEL_SUCCESS, 0x2000, 0x40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint8_t word = 0;
        ASSERT_EQ(KelGetFlashModulePointerOffset(Handle, c.Module, &word), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEeprom16(Handle, word, c.Pointer), KEL_SUCCESS);
        uint32_t offset = 0xAAAA;
        EXPECT_EQ(KelGetFlashModuleOffset(Handle, c.Module, &offset), c.Status);
        EXPECT_EQ(offset, c.Offset);
        uint32_t size = 0xAAAA;
        EXPECT_EQ(KelGetFlashModuleSize(Handle, c.Module, &size), c.Module == 7 ? c.Status : KEL_SUCCESS);
        EXPECT_EQ(size, c.Size);
    }
    uint32_t size = 0xAAAA;
    EXPECT_EQ(KelGetFlashModuleSize(Handle, 12, &size), 1u);
    EXPECT_EQ(size, 0xAAAAu);
}

}  // namespace
}  // namespace tolva_flash_modules_test

// Pemra's flash module table through the public dispatchers: which modules it has, their
// pointer words, the Shadow RAM's offset by the valid bank, sizes, and signatures.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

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
// option ROM's size come from EEPROM pointers, whose read failure they pass on.
TEST_F(TolvaFlashModulesTest, OffsetsAndSizes)
{
    for (const bool bankOne : {false, true}) {
        Knobs(PemraBus).ShadowBankOne = bankOne;
        EXPECT_EQ((DeviceRegister(PemraBus, Eec) & EecBankOne) != 0, bankOne);
        uint32_t offset = 0xAAAA;
        EXPECT_EQ(KelGetFlashModuleOffset(Handle, 0, &offset), KEL_SUCCESS);
        EXPECT_EQ(offset, bankOne ? 4096u : 0u);
    }
    uint16_t pointer = 0;
    const KEL_STATUS unreadable = KelReadEeprom16(Handle, 0x05, &pointer);
    struct Case {
        uint32_t Module;
        KEL_STATUS OffsetStatus;
        KEL_STATUS SizeStatus;
        uint32_t Size;
    };
    const Case cases[] = {
        {0, KEL_SUCCESS, KEL_SUCCESS, 4096},      {7, unreadable, unreadable, 0xAAAA},
        {9, unreadable, KEL_SUCCESS, 0x40000},    {21, unreadable, KEL_SUCCESS, 0x40000},
        {30, unreadable, KEL_SUCCESS, 0x40000},   {12, 1, 1, 0xAAAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Module);
        uint32_t offset = 0;
        EXPECT_EQ(KelGetFlashModuleOffset(Handle, c.Module, &offset), c.OffsetStatus);
        uint32_t size = 0xAAAA;
        EXPECT_EQ(KelGetFlashModuleSize(Handle, c.Module, &size), c.SizeStatus);
        EXPECT_EQ(size, c.Size);
    }
}

}  // namespace

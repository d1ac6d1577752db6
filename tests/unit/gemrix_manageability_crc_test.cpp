// Module 0's manageability CRCs on the simulated boards: fespo's EEPROM in pass-through
// mode with its pointer sections, fetru's whose mode covers nothing, and the chipset LAN
// that has none; the check finds a changed section, the update makes the CRC the
// simulator's again, on the device or on an image buffer alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_mng_sections.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_manageability_crc_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t ChipsetBus = 0x19;
constexpr KEL_STATUS CrcMismatch = 0xC86A202D;
constexpr uint32_t ImageWords = 0x800;
// fespo's section of pointer word 0x59, and one of its data words.
constexpr uint16_t Section = 0x140;
constexpr uint8_t SectionWords = 8;
constexpr uint16_t DataWord = Section + 3;

class GemrixManageabilityCrcTest : public GemrixHostTest {
protected:
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Gemra.Present = function.Bus == FespoBus || function.Bus == FetruBus || function.Bus == ChipsetBus;
            }
        });
    }
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS);
        return value;
    }
    std::vector<uint16_t> Image()
    {
        std::vector<uint16_t> words(ImageWords);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, 0, ImageWords, words.data()), KEL_SUCCESS);
        return words;
    }
};

// Per board: what the check answers on the image the board is made with, and after a word
// of fespo's section changed.
TEST_F(GemrixManageabilityCrcTest, CheckAndUpdatePerBoard)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        KEL_STATUS AfterChange;
    };
    const Case cases[] = {
        {"fespo: pass-through mode, its sections covered", FespoBus, CrcMismatch},
        {"fetru: its mode covers nothing", FetruBus, KEL_SUCCESS},
        {"chipset LAN: no manageability areas", ChipsetBus, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Initialize(c.Bus, 0, GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEeprom16(Handle, DataWord, 0x5AA5), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), c.AfterChange);
        EXPECT_EQ(KelUpdateManageabilityCrcs(Handle, nullptr, 0), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);
    }
}

// The update writes the CRC the firmware computes over the changed section; on an image
// buffer it changes the buffer only.
TEST_F(GemrixManageabilityCrcTest, UpdateAgreesWithTheSimulatorOnDeviceAndImage)
{
    ASSERT_EQ(Initialize(FespoBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    std::vector<uint16_t> image = Image();
    image[DataWord] = 0x1234;
    EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, image.data(), ImageWords), CrcMismatch);
    ASSERT_EQ(KelUpdateManageabilityCrcs(Handle, image.data(), ImageWords), KEL_SUCCESS);
    EXPECT_EQ(image[Section] >> 8, sim::GemraMngCrc(image, Section, SectionWords));
    EXPECT_EQ(Word(Section), Image()[Section]);  // the device is untouched
    EXPECT_NE(Word(Section), image[Section]);

    ASSERT_EQ(KelWriteEeprom16(Handle, DataWord, 0x1234), KEL_SUCCESS);
    ASSERT_EQ(KelUpdateManageabilityCrcs(Handle, nullptr, 0), KEL_SUCCESS);
    EXPECT_EQ(Word(Section), image[Section]);
}

}  // namespace
}  // namespace gemrix_manageability_crc_test

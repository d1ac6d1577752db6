// The manageability areas that hang from the firmware module pointer (word 0x51) of the
// kavro generation, on image buffers with the simulated kavro, jarko and jesko: which
// sections each part covers in which mode, the empty pointers passed over, and the ones
// that stop the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_mng_sections.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_mng_crc_walk_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t ImageWords = 0x400;
constexpr uint16_t Firmware = 0x100;  // f: the firmware module's pointer words start here
constexpr uint8_t SectionWords = 4;
constexpr KEL_STATUS EmptyPointer = 0xC86A2029;
constexpr KEL_STATUS CrcMismatch = 0xC86A202D;

// The sections by their pointer word f + n: the common parameters (whose word 1 is the
// manageability mode), the first LAN, the sideband configuration, the second LAN and the
// traffic types; f + 7 (the flexible filters) and f + 12 (the third-party modules) empty.
constexpr struct {
    uint16_t Pointer;
    uint16_t First;
} Sections[] = {{3, 0x200}, {5, 0x210}, {6, 0x220}, {8, 0x230}, {11, 0x240}};
constexpr uint16_t Common = 0x200;
constexpr uint16_t Lan0 = 0x210;
constexpr uint16_t Sideband = 0x220;
constexpr uint16_t Lan1 = 0x230;
constexpr uint16_t Traffic = 0x240;

std::vector<uint16_t> FirmwareAreas(uint16_t Mode)
{
    std::vector<uint16_t> image(ImageWords, 0);
    image[0x51] = Firmware;
    for (const auto& section : Sections) {
        image[Firmware + section.Pointer] = section.First;
        image[section.First] = SectionWords;
        for (uint16_t i = 1; i < SectionWords; i++) {
            image[section.First + i] = static_cast<uint16_t>(section.First * 3 + i * 0x0111);
        }
    }
    image[Firmware + 7] = 0xFFFF;
    image[Firmware + 12] = 0xFFFF;
    image[Common + 1] = Mode;
    return image;
}

class GemrixMngCrcWalkTest : public GemrixHostTest {};

// Updated, a covered section carries the firmware's CRC in its first word's high byte and
// the check then passes; one the part does not cover keeps its first word as it was.
TEST_F(GemrixMngCrcWalkTest, SectionsCoveredByPartAndMode)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t Mode;
        std::vector<uint16_t> Covered;
    };
    const Case cases[] = {
        {"kavro, pass-through", KavroBus, 0x0200, {Common, Lan0, Sideband, Lan1, Traffic}},
        {"kavro, another mode", KavroBus, 0x0300, {Common, Traffic}},
        {"jarko, pass-through with bit 13", JarkoBus, 0x2200, {Common, Sideband, Traffic}},
        {"jesko, pass-through", JeskoBus, 0x0200, {Common, Lan0, Sideband, Traffic}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoard(c.Bus);
        ASSERT_EQ(Initialize(c.Bus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
        std::vector<uint16_t> image = FirmwareAreas(c.Mode);
        EXPECT_EQ(KelUpdateManageabilityCrcs(Handle, image.data(), ImageWords), KEL_SUCCESS);
        for (const auto& section : Sections) {
            const bool covered = std::find(c.Covered.begin(), c.Covered.end(), section.First) != c.Covered.end();
            const uint8_t crc = sim::GemraMngCrc(image, section.First, SectionWords);
            ASSERT_NE(crc, 0);
            EXPECT_EQ(image[section.First], covered ? (crc << 8 | SectionWords) : SectionWords)
                << "section 0x" << std::hex << section.First;
        }
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, image.data(), ImageWords), KEL_SUCCESS);
        image[Traffic + 2] ^= 0x4000;
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, image.data(), ImageWords), CrcMismatch);
        Restart();
    }
}

// No firmware module (word 0x51 of 0xFFFF) leaves the image as it is and answers 0; an
// empty common-parameters pointer stops the walk there.
TEST_F(GemrixMngCrcWalkTest, EmptyPointersThatEndTheWalk)
{
    for (const uint8_t bus : {KavroBus, JeskoBus}) {
        SCOPED_TRACE(int{bus});
        StartBoard(bus);
        ASSERT_EQ(Initialize(bus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
        std::vector<uint16_t> image = FirmwareAreas(0x0200);
        image[0x51] = 0xFFFF;
        const std::vector<uint16_t> before = image;
        EXPECT_EQ(KelUpdateManageabilityCrcs(Handle, image.data(), ImageWords), KEL_SUCCESS);
        EXPECT_EQ(image, before);
        image = FirmwareAreas(0x0200);
        image[Firmware + 3] = 0xFFFF;
        EXPECT_EQ(KelUpdateManageabilityCrcs(Handle, image.data(), ImageWords), EmptyPointer);
        EXPECT_EQ(image[Traffic], SectionWords);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_mng_crc_walk_test

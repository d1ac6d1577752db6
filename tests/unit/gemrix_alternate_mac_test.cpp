// Module 0's alternate MAC area (cleared in an image's two banks or in the device, by MAC
// code) and its private-table value, on the simulated fetru.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/device_priv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_alternate_mac_test {
namespace {

using namespace gemrixtest;

class GemrixAlternateMacTest : public GemrixHostTest {
protected:
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Gemra.Present = function.Bus == FetruBus;
            }
        });
        ASSERT_EQ(Initialize(FetruBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    }
};

TEST_F(GemrixAlternateMacTest, PrivateValueIsZero)
{
    uint32_t value = 0x1234;
    EXPECT_EQ(KelQueryPrivateValue(Handle, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0u);
}

// The area word 0x37 names (and word 0x837 in the second bank): 12 words on kavro, 3 from
// jarko on, nothing before kavro.
TEST_F(GemrixAlternateMacTest, ImageAreaByMacCode)
{
    struct Case {
        uint64_t MacCode;
        uint32_t Cleared;
    };
    const uint64_t own = Handle->MacType;
    for (const Case& c : {Case{KEL_GEMRIX_MAC_FETRU, 0}, Case{KEL_GEMRIX_MAC_KAVRO, 12}, Case{KEL_GEMRIX_MAC_JARKO, 3}}) {
        SCOPED_TRACE(c.MacCode);
        std::vector<uint16_t> image(0x1000, 0x1111);
        image[0x37] = 0x200;
        image[0x837] = 0x300;
        Handle->MacType = c.MacCode;
        _KelGemrixClearAlternateMacInImage(Handle, image.data(), static_cast<uint32_t>(image.size()));
        for (uint32_t i = 0; i < 13; i++) {
            const uint16_t expected = i < c.Cleared ? 0xFFFF : 0x1111;
            EXPECT_EQ(image[0x200 + i], expected) << i;
            EXPECT_EQ(image[0x800 + 0x300 + i], expected) << i;
        }
    }
    Handle->MacType = own;
}

// In the device, through the EEPROM slots.
TEST_F(GemrixAlternateMacTest, DeviceArea)
{
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x37, 0x200), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x20C, 0x2222), KEL_SUCCESS);
    const uint64_t own = Handle->MacType;
    Handle->MacType = KEL_GEMRIX_MAC_KAVRO;
    EXPECT_EQ(_KelGemrixClearAlternateMac(Handle), KEL_SUCCESS);
    Handle->MacType = own;
    uint16_t word = 0;
    for (uint32_t i = 0; i < 12; i++) {
        ASSERT_EQ(KelReadEeprom16(Handle, 0x200 + i, &word), KEL_SUCCESS);
        EXPECT_EQ(word, 0xFFFF) << i;
    }
    ASSERT_EQ(KelReadEeprom16(Handle, 0x20C, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x2222);
}

}  // namespace
}  // namespace gemrix_alternate_mac_test

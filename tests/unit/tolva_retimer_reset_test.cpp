// The SFP board's retimer reset failing as a caller meets it: the bring-up resets a retimer
// whose EEPROM does not load, or whose reset never completes, gives the synchronisation
// back, releases the reset line and leaves the handshake unwritten, so that the next
// bring-up tries again.
#include <gtest/gtest.h>

#include "adapters/module3/tolva_penkoem.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_retimer_reset_test {
namespace {

using namespace tolvatest;

TEST_F(TolvaPenkoEmTest, RetimerResetFailures)
{
    struct Case {
        const char* Name;
        bool EepromUnloaded, ResetStuck;
        uint16_t Scratch;  // the handshake word after the bring-up
    };
    const Case cases[] = {
        {"loads", false, false, 0x5AA5},
        {"EEPROM not loaded", true, false, 0x0000},
        {"reset incomplete", false, true, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto knobs = [&](sim::SimFunction& Function) {
            Function.Tolva.RetimerEepromUnloaded = c.EepromUnloaded;
            Function.Tolva.RetimerResetStuck = c.ResetStuck;
        };
        OpenBoard(FirstVariantBoard, 0, 0, knobs);
        EXPECT_GE(Counter("tolva.penkoem.retimer_resets"), 1u);
        EXPECT_EQ(Retimer(0x0002), c.Scratch);
        ExpectSyncFree();
        uint8_t outputs = 0;
        EXPECT_EQ(tolva_read_pe(Hw(), 1, &outputs), TOLVA_SUCCESS);
        EXPECT_NE(outputs & 0x2, 0);  // the reset line released
        // A later bring-up on a healed retimer finishes the handshake.
        PortKnobs().RetimerEepromUnloaded = false;
        PortKnobs().RetimerResetStuck = false;
        ASSERT_EQ(Open(0), KEL_SUCCESS);
        EXPECT_EQ(Retimer(0x0002), 0x5AA5);
        ExpectSyncFree();
    }
}

}  // namespace
}  // namespace tolva_retimer_reset_test

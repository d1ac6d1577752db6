// Image writes of the simulated jarko and jesko that the device refuses before the new
// module goes anywhere (its last update or NVM dump unfinished): the write fails and the
// free-area pointer and size words stay where they were.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"

namespace gemrix_update_pointers_test {
namespace {

using namespace gemrixtest;

constexpr KEL_STATUS PreviousUpdateFailed = 0xC86A203A;
constexpr uint32_t KeepOptionRom = 1u << 2;

class GemrixUpdatePointersTest : public GemrixFlashModulesTest {};

TEST_F(GemrixUpdatePointersTest, ARefusedUpdateLeavesThePointerWords)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        std::function<void(sim::SimNicFaults&)> Knob;
    };
    const Case cases[] = {
        {"jarko, previous update unfinished", JarkoBus, [](sim::SimNicFaults& F) { F.FwUpdateUnfinished = true; }},
        {"jarko, previous NVM dump unfinished", JarkoBus, [](sim::SimNicFaults& F) { F.NvmDumpUnfinished = true; }},
        {"jesko, previous update unfinished", JeskoBus, [](sim::SimNicFaults& F) { F.FwUpdateUnfinished = true; }},
        {"jesko, previous NVM dump unfinished", JeskoBus, [](sim::SimNicFaults& F) { F.NvmDumpUnfinished = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, c.Knob);
        // jarko's image wants its firmware where the free area is (0x20000); jesko's secured
        // module where it runs, so it would go behind it.
        std::vector<uint8_t> image = c.Bus == JarkoBus ? ComboImage(0x20000, 0x30000, 1)
                                                       : ComboImage(0x2000, 0x80000, 0x7B, 2, 37);
        if (c.Bus == JeskoBus) {
            image[2 * 0x7F0] = 0x02;  // the secured module's pointer in the smaller layout
            image[2 * 0x7F0 + 1] = 0x80;
        }
        SetWord(0x40, 0x80F0);  // a free area the new module's place differs from
        const uint16_t freeSize = Word(0x41);
        const uint64_t commands = Counter("gemra.flash.flsw_commands");
        EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), KeepOptionRom,
                                             nullptr),
                  PreviousUpdateFailed);
        EXPECT_EQ(Word(0x40), 0x80F0);
        EXPECT_EQ(Word(0x41), freeSize);
        EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
        ExpectNothingHeld(c.Bus);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_update_pointers_test

// The simulated register file finds registers without searching its storage, and clears
// ranges it has cleared before by walking only what was set since: what a read gives, what
// it journals and what its storage holds must stay as if it searched and walked every time.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/core/register_file.h"

namespace sim_register_file_test {
namespace {

using sim::SimRegisterFile;
using sim::SimRegisterValues;
using Changes = std::vector<SimRegisterFile::Change>;

// The session keeps a function's registers where tests and other code can reach them:
// what is put there or changed there is what the file reads.
TEST(SimRegisterFileTest, StorageChangedBehindTheFileIsRead)
{
    SimRegisterValues storage;
    SimRegisterFile file;
    file.UseStorage(storage);
    EXPECT_EQ(file.Get(0x10), 0u);
    EXPECT_EQ(file.Get(0x10), 0u) << "known missing";
    storage[0x10] = 5;
    EXPECT_EQ(file.Get(0x10), 5u) << "a register given behind the file's back";
    storage[0x10] = 6;
    EXPECT_EQ(file.Get(0x10), 6u);
    for (uint32_t offset = 0x14; offset < 0x100; offset += 4) {
        ASSERT_EQ(file.Get(offset), 0u) << "a window of zeros read through";
    }
    storage[0x80] = 3;
    EXPECT_EQ(file.Get(0x80), 3u) << "given in the middle of the zeros";
    EXPECT_EQ(file.Get(0x84), 0u);

    file.Set(0x20, 0);
    EXPECT_EQ(storage.count(0x20), 0u) << "a zero written to a missing register adds none";
    file.Set(0x20, 7);
    file.Set(0x20, 7);
    EXPECT_EQ(storage.at(0x20), 7u);
    EXPECT_EQ(file.Changes(), (Changes{{0x20, 7}})) << "a write that changes nothing is no change";

    // Slots are shared by many offsets: registers that meet in one are told apart.
    for (uint32_t offset = 0; offset < 0x4000; offset += 4) {
        file.Set(0x1000 + offset, offset + 1);
    }
    for (uint32_t offset = 0; offset < 0x4000; offset += 4) {
        ASSERT_EQ(file.Get(0x1000 + offset), offset + 1) << offset;
    }
}

// A clear leaves its range reading 0 and journals what did not; a later clear of that
// range clears what was set in it since, however it was set.
TEST(SimRegisterFileTest, ClearsLeaveTheirRangeReadingZero)
{
    SimRegisterValues storage;
    SimRegisterFile file;
    file.UseStorage(storage);
    for (uint32_t offset : {0x100u, 0x104u, 0x1F0u, 0x200u}) {
        file.Set(offset, 0xA0 + offset);
    }
    file.Committed();
    file.Clear(0x104, 0x200);
    EXPECT_EQ(file.Changes(), (Changes{{0x104, 0}, {0x1F0, 0}})) << "each change is the value it leaves";
    EXPECT_EQ(file.Get(0x100), 0x1A0u) << "before the range";
    EXPECT_EQ(file.Get(0x200), 0x2A0u) << "after the range";

    struct Step {
        const char* Name;
        std::vector<std::pair<uint32_t, uint32_t>> Writes;  // set before the clear of [0x108, 0x200)
        Changes Cleared;
    };
    const Step steps[] = {
        {"nothing set since", {}, {}},
        {"set in the range", {{0x1F8, 1}, {0x10C, 2}}, {{0x10C, 0}, {0x1F8, 0}}},
        {"set before the range only", {{0x104, 3}}, {}},
        {"set to zero", {{0x110, 4}, {0x110, 0}}, {}},
    };
    for (const Step& step : steps) {
        for (const auto& [offset, value] : step.Writes) {
            file.Set(offset, value);
        }
        file.Committed();
        file.Clear(0x108, 0x200);
        EXPECT_EQ(file.Changes(), step.Cleared) << step.Name;
        for (uint32_t offset = 0x108; offset < 0x200; offset += 4) {
            ASSERT_EQ(file.Get(offset), 0u) << step.Name << " " << offset;
        }
    }

    // What the store loads, or a whole new file, is not known to read 0.
    file.Loaded()[0x150] = 9;
    file.Committed();
    file.Clear(0x108, 0x200);
    EXPECT_EQ(file.Changes(), (Changes{{0x150, 0}}));
    file.Replace(SimRegisterValues{{0x160, 8}});
    file.Committed();
    file.Clear(0x108, 0x200);
    EXPECT_EQ(file.Changes(), (Changes{{0x160, 0}}));
    EXPECT_EQ(file.Get(0x100), 0u) << "gone with the file it was in";
}

}  // namespace
}  // namespace sim_register_file_test

// Module 0's packet buffer through the public dispatchers on each generation's simulated
// adapter: sizes and partitions from the split registers, dwords written and read back in
// every partition, the first index past the buffer and one whose byte address wraps both
// refused, and the FIFO access mode bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_fifo_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t JarkoBus = 0x1B;

class GemrixFifoTest : public GemrixHostTest {};

TEST_F(GemrixFifoTest, DwordsReadBackInEveryPartition)
{
    struct Split {
        uint32_t Offset;
        uint32_t Value;
    };
    struct Case {
        const char* Name;
        uint8_t Bus;
        std::vector<Split> Splits;
        uint32_t Size;
        std::vector<uint32_t> Partitions;
    };
    // Each size follows from its split values. For drel, 0x13 + 0x0D is 19 + 13 = 32 KiB; for
    // fespo, both halves of the first two registers and the third add up as 16 + 2 + 8 + 1 + 2 =
    // 29 KiB; for jarko, 0x22 + 0x14 is 34 + 20 = 54 KiB. Fetru's values are codes, 3 for 0x400
    // bytes and 4 for 0x800.
    const Case cases[] = {
        {"drel", DrelBus, {{0x1000, 0x000D0013}}, 32 * 1024, {0, 1}},
        {"fespo", FespoBus, {{0x2404, 0x00020010}, {0x3404, 0x00010008}, {0x3004, 0x2}}, 29 * 1024, {0, 1, 2}},
        {"fetru", FetruBus, {{0x2404, 3}, {0x3404, 4}}, 0x400 + 0x800, {0, 1}},
        {"jarko", JarkoBus, {{0x2404, 0x22}, {0x3404, 0x14}}, 54 * 1024, {0, 1}},
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Initialize(c.Bus, 0, 0), KEL_SUCCESS);
        for (const Split& split : c.Splits) {
            // Set before the size and partitions are asked for, since the expected numbers rest on
            // these values.
            SetDeviceRegister(c.Bus, 0, split.Offset, split.Value);
        }
        const uint32_t size = KelGetFifoSize(Handle);
        EXPECT_EQ(size, c.Size);
        std::vector<uint32_t> written;
        for (uint32_t type : c.Partitions) {
            uint32_t start = 0;
            uint32_t end = 0;
            ASSERT_EQ(KelGetFifoPartition(Handle, type, &start, &end), KEL_SUCCESS);
            // The end is exclusive, so an empty partition would put end - 1 outside it.
            ASSERT_LT(start, end) << "partition " << type;
            for (uint32_t index : {start, start + 1, end - 1}) {
                // The largest index is below 0x3600, so it never touches the 0xA5 byte and each
                // dword gets its own value.
                EXPECT_EQ(KelWriteFifo32(Handle, index, 0xA5000000u | index), KEL_SUCCESS) << index;
                written.push_back(index);
            }
        }
        // Reading starts only after every partition is written, so partitions that overlapped
        // would show up as overwritten values.
        for (uint32_t index : written) {
            uint32_t value = 0;
            EXPECT_EQ(KelReadFifo32(Handle, index, &value), KEL_SUCCESS) << index;
            EXPECT_EQ(value, 0xA5000000u | index) << index;
        }
        uint32_t value = 0;
        // For fetru this is index 0xC00 / 4 = 0x300, one past the last dword at 0x2FF.
        EXPECT_EQ(KelReadFifo32(Handle, size / 4, &value), 1u) << "the first dword past the buffer";
        EXPECT_EQ(KelWriteFifo32(Handle, size / 4, 0), 1u);
        EXPECT_EQ(KelReadFifo32(Handle, 0x40000001, &value), 1u) << "its byte address wraps to 4";
        Release();
    }
}

TEST_F(GemrixFifoTest, AccessModeSetsAndClearsItsBit)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FetruBus, 0, 0), KEL_SUCCESS);
    ASSERT_EQ(KelSetFifoAccessMode(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FetruBus, 0, 0x100C) & 0x10000, 0x10000u);
    // Clearing follows a checked set, so the zero below proves a change.
    ASSERT_EQ(KelSetFifoAccessMode(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FetruBus, 0, 0x100C) & 0x10000, 0u);
}

}  // namespace
}  // namespace gemrix_fifo_test

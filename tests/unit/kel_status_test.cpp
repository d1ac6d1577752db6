// The status registry: its static rows, the texts of special values, and registration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>

#include "kel/src/strings.h"

namespace kel_status_test {
namespace {

bool SameRegistry(const std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE>& left,
                  const std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE>& right)
{
    for (size_t index = 0; index < KEL_STATUS_TABLE_SIZE; ++index) {
        if (left[index].Used != right[index].Used || left[index].Code != right[index].Code ||
            left[index].Text != right[index].Text) {
            return false;
        }
    }
    return true;
}

TEST(KelStatus, StaticRowsRunFromSlotZeroByLibrary)
{
    std::array<uint32_t, 16> perLibrary {};
    uint32_t lastLibrary = 0xA;
    for (uint32_t index = 0; index < KEL_STATUS_STATIC_ROWS; ++index) {
        const KEL_STATUS_ENTRY& entry = KelStatusTable[index];
        ASSERT_EQ(entry.Used, 1) << index;
        ASSERT_NE(entry.Text, nullptr) << index;
        const uint32_t library = (entry.Code >> 16) & 0xF;
        EXPECT_GE(library, lastLibrary) << "row " << index << " out of library order";
        lastLibrary = library;
        ++perLibrary[library];
    }
    EXPECT_EQ(perLibrary[0xA], 186u);
    EXPECT_EQ(perLibrary[0xB], 87u);
    EXPECT_EQ(perLibrary[0xC], 17u);

    // First and last row of each library, in place.
    EXPECT_EQ(KelStatusTable[0].Code, 0xC86A0002u);
    EXPECT_EQ(KelStatusTable[185].Code, 0xC86A1035u);
    EXPECT_EQ(KelStatusTable[186].Code, 0xC86B8001u);
    EXPECT_EQ(KelStatusTable[272].Code, 0xC86B6013u);
    EXPECT_EQ(KelStatusTable[273].Code, 0xC86C0002u);
    EXPECT_STREQ(KelStatusTable[289].Text, "ZUT user exit");
}

TEST(KelStatus, DescriptionsOfKnownAndUnknownCodes)
{
    struct Case {
        KEL_STATUS Code;
        const char* Text;
    };
    const Case cases[] = {
        {0, "Success"},
        {1, "A parameter was invalid"},
        {0xC86A2015, "Connection to driver failed"},
        {0xC86A8020, "JX driver is not installed."},
        {0xC86A2050, "Base driver not found"},
        {0x086A200E, "Flash ID is unknown"},
        {0x886A205C, "Mac address read from alternate RAM is invalid"},
        {0x486B7001, "Responder was not found"},
        {0xC86B6012, "Correlation analysis invalid speed or duplex"},  // the first of two rows
        {0xC86A1023, "Could not get inforamtion from device"},
        {0xC86C1007, "ZUT screen size exceeds maximum horizontal resolution"},
        {0xC86A0001, nullptr},
        {0xC86A2011, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const Case& c : cases) {
        const char* text = KelGetStatusDescription(c.Code);
        if (c.Text == nullptr) {
            EXPECT_EQ(text, nullptr) << std::hex << c.Code;
        } else {
            EXPECT_STREQ(text, c.Text) << std::hex << c.Code;
        }
    }
}

TEST(KelStatus, EveryStaticRowIsFoundByItsCode)
{
    for (uint32_t index = 0; index < KEL_STATUS_STATIC_ROWS; ++index) {
        const KEL_STATUS_ENTRY& entry = KelStatusTable[index];
        if (entry.Code == 0xC86B6012 && strcmp(entry.Text, "PHY configuration failed: link is still up") == 0) {
            continue;  // the duplicate's second text is never found
        }
        EXPECT_STREQ(KelGetStatusDescription(entry.Code), entry.Text) << index;
    }
}

TEST(KelStatus, MakeStatusCodeOfStaticRowOrOfZeroChangesNothing)
{
    const std::array<KEL_STATUS_ENTRY, KEL_STATUS_TABLE_SIZE> before = KelStatusTable;
    EXPECT_EQ(KelMakeStatusCode(3, 0xA, 0x2015, "another text"), 0xC86A2015u);
    EXPECT_STREQ(KelGetStatusDescription(0xC86A2015), "Connection to driver failed");
    EXPECT_EQ(KelMakeStatusCode(0, 0xB, 0, "nothing"), 0u);
    EXPECT_TRUE(SameRegistry(before, KelStatusTable));
}

// The registry is process-wide and never gives a slot back: registration runs in a child
// process so that the other tests see the registry as it was.
TEST(KelStatusRegistryDeathTest, NewCodesFillTheFreeSlotsAndNoMore)
{
    EXPECT_EXIT(
        {
            int failures = 0;
            // A new code is registered once; its first text stays.
            const KEL_STATUS first = KelMakeStatusCode(2, 0xD, 0x0001, "first text");
            failures += first != 0x886D0001u;
            failures += KelMakeStatusCode(2, 0xD, 0x0001, "second text") != first;
            failures += KelGetStatusDescription(first) == nullptr ||
                        strcmp(KelGetStatusDescription(first), "first text") != 0;

            uint32_t used = 0;
            while (used < KEL_STATUS_TABLE_SIZE && KelStatusTable[used].Used != 0) {
                ++used;
            }
            // In a fresh registry that makes 710 new codes in all.
            for (uint32_t code = 2; used < KEL_STATUS_TABLE_SIZE; ++code, ++used) {
                const KEL_STATUS status = KelMakeStatusCode(3, 0xD, static_cast<uint16_t>(code), "filler");
                failures += KelGetStatusDescription(status) == nullptr;
            }
            const KEL_STATUS overflow = KelMakeStatusCode(3, 0xD, 0xFFFF, "no room");
            failures += overflow != 0xC86DFFFFu;
            failures += KelGetStatusDescription(overflow) != nullptr;
            _exit(failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kel_status_test

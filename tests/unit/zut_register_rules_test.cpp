// Tests of the register screens' pure rules: bit fields, digit counts, binary texts and the
// placing of a register list's items.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zut/src/zuthelper_i.h"

namespace zut_register_rules_test {
namespace {

TEST(ZutRegisterRules, BitFields)
{
    struct CASE {
        uint32_t Value;
        uint8_t FirstBit;
        uint8_t BitCount;
        uint32_t Field;
    };
    const CASE cases[] = {
        {0x12345678, 0, 0, 0x12345678},  // no count: the whole register
        {0x10000000, 28, 1, 1},          {0xEFFFFFFF, 28, 1, 0},
        {0x00000A50, 4, 8, 0xA5},        {0xFFFFFFFF, 0, 32, 0xFFFFFFFF},
        {0x80000000, 31, 1, 1},          {0xABCD0000, 16, 16, 0xABCD},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(ZutGetBitField(c.Value, c.FirstBit, c.BitCount), c.Field) << std::hex << c.Value;
    }
}

TEST(ZutRegisterRules, SetBitFieldChangesOnlyTheField)
{
    EXPECT_EQ(ZutSetBitField(0x00000000, 1, 28, 1), 0x10000000u);
    EXPECT_EQ(ZutSetBitField(0xFFFFFFFF, 0, 28, 1), 0xEFFFFFFFu);
    EXPECT_EQ(ZutSetBitField(0x12345678, 0xA, 8, 4), 0x12345A78u);
    EXPECT_EQ(ZutSetBitField(0xFFFFFFFF, 0, 0, 32), 0u);
    // A count of 0 replaces the whole register.
    EXPECT_EQ(ZutSetBitField(0x12345678, 0xCAFE, 0, 0), 0xCAFEu);
}

TEST(ZutRegisterRules, HexDigitsHoldTheBits)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1}, {4, 1}, {5, 2}, {8, 2}, {9, 3}, {16, 4}, {31, 8}, {32, 8}};
    for (const auto& [bits, digits] : cases) {
        EXPECT_EQ(ZutBitCountToHexDigits(bits), digits) << bits;
    }
}

TEST(ZutRegisterRules, BinaryTexts)
{
    EXPECT_STREQ(_ZutBinaryText(5, 2, 1), "0000 0101");
    EXPECT_STREQ(_ZutBinaryText(5, 2, 0), "00000101");
    EXPECT_STREQ(_ZutBinaryText(0xA5, 4, 1), "0000 0000 1010 0101");
    EXPECT_STREQ(ZutHexTextToBinaryText("00A5", 1), "0000 0000 1010 0101");
    EXPECT_EQ(_ZutBinaryTextValue("10100101"), 0xA5u);
    EXPECT_EQ(_ZutBinaryTextValue("1x11"), 0xBu);  // any other character counts as 0
}

// A list of Count items of one space, named Name, laid out; the caller frees it.
ZUT_REGISTER_LIST* LaidOut(uint32_t Space, uint32_t Count, const std::string& Name, KEL_STATUS* Status)
{
    ZUT_REGISTER_LIST* list = _ZutCreateRegisterList(nullptr, Space, 0, "Rules", nullptr, 0);
    for (uint32_t i = 0; list != nullptr && i < Count; ++i) {
        _ZutAddRegisterItem(list, 4 * i, 0, 0, 0, Space, Name.c_str(), 1, 1);
    }
    *Status = _ZutLayoutRegisterList(list);
    return list;
}

TEST(ZutRegisterRules, ColumnsFollowTheCountAndTheSpace)
{
    struct CASE {
        uint32_t Space;
        uint32_t Count;
        uint32_t Columns;
        uint32_t LastRow;  // of the last item
    };
    // 20 MAC registers fit one column; 21 take two (10 and 11 rows); 19 PHY registers
    // count the panel's two rows and take two.
    const CASE cases[] = {{ZUT_SPACE_MAC, 20, 1, 21}, {ZUT_SPACE_MAC, 21, 2, 12}, {ZUT_SPACE_PHY, 19, 2, 13},
                          {ZUT_SPACE_PHY, 18, 1, 21}};
    for (const CASE& c : cases) {
        KEL_STATUS status = 1;
        ZUT_REGISTER_LIST* list = LaidOut(c.Space, c.Count, "Register %d", &status);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(status, KEL_SUCCESS);
        EXPECT_EQ(list->Columns, c.Columns) << c.Space << "/" << c.Count;
        EXPECT_EQ(list->Tail->Field.Row, c.LastRow) << c.Space << "/" << c.Count;
        _ZutFreeRegisterList(list);
    }
}

TEST(ZutRegisterRules, TwoColumnPositions)
{
    KEL_STATUS status = 1;
    ZUT_REGISTER_LIST* list = LaidOut(ZUT_SPACE_MAC, 21, "Register %d", &status);  // W1 = W2 = 11
    ASSERT_NE(list, nullptr);
    const ZUT_REGISTER_ITEM* first = list->Head;
    EXPECT_EQ(first->NameRow, 2);
    EXPECT_EQ(first->NameColumn, 2);
    EXPECT_EQ(first->OffsetColumn, 14);   // W1 + 3
    EXPECT_EQ(first->Field.Column, 23);   // W1 + L + 4
    EXPECT_EQ(first->Field.Width, 8);
    const ZUT_REGISTER_ITEM* second = first;
    for (int i = 0; i < 10; ++i) {
        second = second->Next;
    }
    EXPECT_EQ(second->NameRow, 2);        // item 10 opens the second column
    EXPECT_EQ(second->NameColumn, 33);    // W1 + L + V + 6
    EXPECT_EQ(second->OffsetColumn, 45);  // W1 + W2 + L + V + 7
    EXPECT_EQ(second->Field.Column, 54);  // W1 + W2 + 2L + V + 8
    _ZutFreeRegisterList(list);
}

TEST(ZutRegisterRules, MixedValuesAreRightAlignedAndNarrowedToTheField)
{
    ZUT_REGISTER_LIST* list = _ZutCreateRegisterList(nullptr, ZUT_SPACE_MIXED, 0, "Mixed", nullptr, 0);
    ASSERT_NE(list, nullptr);
    _ZutAddRegisterItem(list, 0, 0, 0, 0, ZUT_SPACE_MAC, "MAC", 1, 1);
    _ZutAddRegisterItem(list, 4, 0, 28, 1, ZUT_SPACE_MAC, "Bit", 1, 1);
    _ZutAddRegisterItem(list, 2, 0, 0, 0, ZUT_SPACE_PHY, "PHY", 1, 1);
    _ZutAddRegisterItem(list, 2, 0, 0, 16, ZUT_SPACE_ANALOG, "Ana", 1, 1);  // wider than the register
    ASSERT_EQ(_ZutLayoutRegisterList(list), KEL_SUCCESS);
    const uint32_t widths[] = {8, 1, 4, 2};
    uint32_t i = 0;
    for (const ZUT_REGISTER_ITEM* item = list->Head; item != nullptr; item = item->Next, ++i) {
        EXPECT_EQ(item->Field.Width, widths[i]) << i;
        EXPECT_EQ(item->Field.Column + item->Field.Width, 3u + 7 + 12) << i;  // W1 + L + 12
    }
    _ZutFreeRegisterList(list);
}

// Every listed space keeps a blank between the offset as it is printed ("0x" and the
// space's digits) and the value, in one column and in two.
TEST(ZutRegisterRules, OffsetAndValueStayApart)
{
    struct CASE {
        uint32_t Space;
        uint32_t Digits;  // of the printed offset
    };
    const CASE cases[] = {{ZUT_SPACE_MAC, 5},      {ZUT_SPACE_PHY, 4},      {ZUT_SPACE_MPHY, 8},
                          {ZUT_SPACE_PCI, 5},      {ZUT_SPACE_ANALOG, 5},   {ZUT_SPACE_EXTENDED, 5},
                          {ZUT_SPACE_EEPROM, 5},   {ZUT_SPACE_PCI_EXPRESS, 5}, {ZUT_SPACE_SHORT_MAC, 4},
                          {ZUT_SPACE_SIDEBAND, 8}};
    for (const CASE& c : cases) {
        for (const uint32_t count : {4u, 21u}) {
            KEL_STATUS status = 1;
            ZUT_REGISTER_LIST* list = LaidOut(c.Space, count, "Word %d", &status);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(status, KEL_SUCCESS) << c.Space;
            for (const ZUT_REGISTER_ITEM* item : {list->Head, list->Tail}) {
                EXPECT_GE(item->Field.Column, item->OffsetColumn + 2u + c.Digits + 1u)
                    << "space " << c.Space << ", " << count << " items";
            }
            _ZutFreeRegisterList(list);
        }
    }
}

}  // namespace
}  // namespace zut_register_rules_test

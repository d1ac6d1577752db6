// The tool's list: linking, ownership of copies, searches, filtering and sorting.
#include <gtest/gtest.h>

#include <vector>

#include "vorn/vorn_list.h"

namespace vorn_list_test {
namespace {

std::vector<int> Values(const VORN_LIST& List)
{
    std::vector<int> values;
    for (VORN_LIST_NODE* node = VornListGetHead(&List); node != nullptr; node = VornListGetNext(node)) {
        values.push_back(*static_cast<int*>(VornListGetItemData(node)));
    }
    // The backward links agree with the forward ones.
    std::vector<int> backward;
    for (VORN_LIST_NODE* node = VornListGetTail(&List); node != nullptr; node = VornListGetPrevious(node)) {
        backward.insert(backward.begin(), *static_cast<int*>(VornListGetItemData(node)));
    }
    EXPECT_EQ(values, backward);
    EXPECT_EQ(values.size(), VornListGetSize(&List));
    return values;
}

VORN_LIST MakeCopies(std::initializer_list<int> Items)
{
    VORN_LIST list;
    VornListInitialize(&list);
    for (int item : Items) {
        EXPECT_EQ(VornListAddItemData(&list, &item, sizeof(item)), 0);
    }
    return list;
}

TEST(VornList, RemoveOnlyNodeLeavesEmptyList)
{
    VORN_LIST list = MakeCopies({5});
    ASSERT_EQ(VornListRemoveItem(&list, VornListGetHead(&list)), 0);
    EXPECT_EQ(VornListGetHead(&list), nullptr);
    EXPECT_EQ(VornListGetTail(&list), nullptr);
    EXPECT_EQ(VornListGetSize(&list), 0u);
}

TEST(VornList, OwnedCopiesAndReferences)
{
    // Referenced items live on the heap: freeing one through the list would be caught by
    // the sanitizer build as a bad free, and a leaked copy as a leak.
    auto* referenced = new int(7);
    int copied = 8;
    VORN_LIST list;
    VornListInitialize(&list);
    ASSERT_EQ(VornListAddItem(&list, referenced), 0);
    ASSERT_EQ(VornListAddItemData(&list, &copied, sizeof(copied)), 0);
    copied = 9;   // the node holds its own copy
    EXPECT_EQ(Values(list), (std::vector<int>{7, 8}));
    EXPECT_EQ(VornListGetHead(&list)->Owns, 0);
    EXPECT_EQ(VornListGetTail(&list)->Owns, 1);

    EXPECT_EQ(VornListAddItemData(&list, nullptr, 4), 1);
    EXPECT_EQ(VornListAddItemData(&list, &copied, 0), 1);
    EXPECT_EQ(VornListAddItem(nullptr, referenced), 1);

    ASSERT_EQ(VornListDestroy(&list), 0);
    EXPECT_EQ(VornListGetSize(&list), 0u);
    EXPECT_EQ(VornListGetHead(&list), nullptr);
    EXPECT_EQ(*referenced, 7);
    delete referenced;
    EXPECT_EQ(VornListDestroy(nullptr), 1);
}

TEST(VornList, RemoveAndMoveCheckMembership)
{
    VORN_LIST a = MakeCopies({1, 2, 3});
    VORN_LIST b = MakeCopies({4});
    VORN_LIST_NODE* middle = VornListGetNext(VornListGetHead(&a));
    EXPECT_EQ(VornListRemoveItem(&b, middle), 1);
    EXPECT_EQ(VornListMoveItem(&b, &b, middle), 1);
    ASSERT_EQ(VornListMoveItem(&b, &a, middle), 0);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 3}));
    EXPECT_EQ(Values(b), (std::vector<int>{4, 2}));
    uint32_t index = 99;
    EXPECT_EQ(VornListGetItemIndex(&b, middle, &index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(VornListGetItemIndex(&a, middle, &index), 1);

    ASSERT_EQ(VornListAppendList(&a, &b), 0);
    EXPECT_EQ(Values(a), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_EQ(VornListGetSize(&b), 0u);
    ASSERT_EQ(VornListCopyList(&b, &a), 0);
    EXPECT_EQ(Values(b), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_NE(VornListGetItemData(VornListGetHead(&b)), VornListGetItemData(VornListGetHead(&a)));
    VornListDestroy(&a);
    VornListDestroy(&b);
}

int AnswerByValue(const void* /*Key*/, const void* Data)
{
    return *static_cast<const int*>(Data);   // items are the answers
}

int EqualsKey(const void* Key, const void* Data)
{
    return *static_cast<const int*>(Key) == *static_cast<const int*>(Data) ? 1 : 0;
}

int DiffersFromKey(const void* Key, const void* Data)
{
    return *static_cast<const int*>(Key) == *static_cast<const int*>(Data) ? 0 : 1;
}

int InOrder(const void* Earlier, const void* Node)
{
    return *static_cast<const int*>(Earlier) <= *static_cast<const int*>(Node) ? 1 : 0;
}

TEST(VornList, Searches)
{
    VORN_LIST list = MakeCopies({2, 1, 2});
    VORN_LIST_NODE* second = VornListGetNext(VornListGetHead(&list));
    EXPECT_EQ(VornListFindBest(&list, nullptr, AnswerByValue), second);
    VORN_LIST twos = MakeCopies({2, 2});
    EXPECT_EQ(VornListFindBest(&twos, nullptr, AnswerByValue), VornListGetTail(&twos));

    const int key = 2;
    EXPECT_EQ(VornListFindNext(&list, nullptr, &key, DiffersFromKey), VornListGetHead(&list));
    EXPECT_EQ(VornListFindNext(&list, VornListGetHead(&list), &key, DiffersFromKey), VornListGetTail(&list));
    EXPECT_EQ(VornListFindNext(&list, VornListGetTail(&list), &key, DiffersFromKey), nullptr);
    VornListDestroy(&list);
    VornListDestroy(&twos);
}

TEST(VornList, FilterAndSort)
{
    VORN_LIST list = MakeCopies({1, 2, 3, 4});
    VORN_LIST other = MakeCopies({2, 4});
    VORN_LIST removed;
    VornListInitialize(&removed);
    ASSERT_EQ(VornListFilter(&list, &other, &removed, EqualsKey, 1), 0);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(Values(removed), (std::vector<int>{2, 4}));
    ASSERT_EQ(VornListFilter(&removed, &other, nullptr, EqualsKey, 0), 0);   // keep matches only
    EXPECT_EQ(Values(removed), (std::vector<int>{2, 4}));

    VORN_LIST unsorted = MakeCopies({3, 1, 4, 1, 5, 9, 2, 6});
    ASSERT_EQ(VornListSort(&unsorted, InOrder), 0);
    EXPECT_EQ(Values(unsorted), (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 9}));
    for (VORN_LIST* each : {&list, &other, &removed, &unsorted}) {
        VornListDestroy(each);
    }
}

}  // namespace
}  // namespace vorn_list_test

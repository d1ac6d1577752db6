// The tool's list. Nodes and owned copies come from the library's memory services.
#include "vorn/vorn_list.h"

#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

bool _VornListContains(const VORN_LIST* List, const VORN_LIST_NODE* Node)
{
    if (List == nullptr || Node == nullptr) {
        return false;
    }
    for (const VORN_LIST_NODE* node = List->Head; node != nullptr; node = node->Next) {
        if (node == Node) {
            return true;
        }
    }
    return false;
}

void _VornListUnlink(VORN_LIST* List, VORN_LIST_NODE* Node)
{
    if (Node->Previous != nullptr) {
        Node->Previous->Next = Node->Next;
    } else {
        List->Head = Node->Next;
    }
    if (Node->Next != nullptr) {
        Node->Next->Previous = Node->Previous;
    } else {
        List->Tail = Node->Previous;
    }
    Node->Next = nullptr;
    Node->Previous = nullptr;
    --List->Count;
}

void _VornListLinkAfter(VORN_LIST* List, VORN_LIST_NODE* After, VORN_LIST_NODE* Node)
{
    Node->Previous = After;
    Node->Next = After != nullptr ? After->Next : List->Head;
    if (Node->Next != nullptr) {
        Node->Next->Previous = Node;
    } else {
        List->Tail = Node;
    }
    if (After != nullptr) {
        After->Next = Node;
    } else {
        List->Head = Node;
    }
    ++List->Count;
}

VORN_STATUS _VornListAppendNode(VORN_LIST* List, void* Data, uint32_t Size, uint8_t Owns)
{
    auto* node = static_cast<VORN_LIST_NODE*>(KEL_ALLOCATE(sizeof(VORN_LIST_NODE)));
    if (node == nullptr) {
        return VORN_STATUS_NO_MEMORY;
    }
    *node = VORN_LIST_NODE{Data, Size, Owns, nullptr, nullptr};
    _VornListLinkAfter(List, List->Tail, node);
    return VORN_SUCCESS;
}

}  // namespace

void VornListInitialize(VORN_LIST* List)
{
    if (List != nullptr) {
        *List = VORN_LIST{nullptr, nullptr, 0};
    }
}

VORN_LIST_NODE* VornListGetHead(const VORN_LIST* List)
{
    return List != nullptr ? List->Head : nullptr;
}

VORN_LIST_NODE* VornListGetTail(const VORN_LIST* List)
{
    return List != nullptr ? List->Tail : nullptr;
}

VORN_LIST_NODE* VornListGetNext(const VORN_LIST_NODE* Node)
{
    return Node != nullptr ? Node->Next : nullptr;
}

VORN_LIST_NODE* VornListGetPrevious(const VORN_LIST_NODE* Node)
{
    return Node != nullptr ? Node->Previous : nullptr;
}

void* VornListGetItemData(const VORN_LIST_NODE* Node)
{
    return Node != nullptr ? Node->Data : nullptr;
}

uint32_t VornListGetSize(const VORN_LIST* List)
{
    return List != nullptr ? List->Count : 0;
}

VORN_STATUS VornListAddItem(VORN_LIST* List, void* Data)
{
    if (List == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    return _VornListAppendNode(List, Data, 0, 0);
}

VORN_STATUS VornListAddItemData(VORN_LIST* List, const void* Data, uint32_t Size)
{
    if (List == nullptr || Data == nullptr || Size == 0) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    void* copy = KEL_ALLOCATE(Size);
    if (copy == nullptr) {
        return VORN_STATUS_NO_MEMORY;
    }
    memcpy(copy, Data, Size);
    const VORN_STATUS status = _VornListAppendNode(List, copy, Size, 1);
    if (status != VORN_SUCCESS) {
        KEL_FREE(copy);
    }
    return status;
}

VORN_STATUS VornListRemoveItem(VORN_LIST* List, VORN_LIST_NODE* Node)
{
    if (!_VornListContains(List, Node)) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    _VornListUnlink(List, Node);
    if (Node->Owns != 0) {
        KEL_FREE(Node->Data);
    }
    KEL_FREE(Node);
    return VORN_SUCCESS;
}

VORN_STATUS VornListDestroy(VORN_LIST* List)
{
    if (List == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    while (List->Tail != nullptr) {
        VornListRemoveItem(List, List->Tail);
    }
    VornListInitialize(List);
    return VORN_SUCCESS;
}

VORN_STATUS VornListGetItemIndex(const VORN_LIST* List, const VORN_LIST_NODE* Node, uint32_t* Index)
{
    if (List == nullptr || Node == nullptr || Index == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    uint32_t index = 0;
    for (const VORN_LIST_NODE* node = List->Head; node != nullptr; node = node->Next, ++index) {
        if (node == Node) {
            *Index = index;
            return VORN_SUCCESS;
        }
    }
    return VORN_STATUS_INVALID_PARAMETER;
}

VORN_STATUS VornListMoveItem(VORN_LIST* Destination, VORN_LIST* Source, VORN_LIST_NODE* Node)
{
    if (Destination == nullptr || !_VornListContains(Source, Node)) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    _VornListUnlink(Source, Node);
    _VornListLinkAfter(Destination, Destination->Tail, Node);
    return VORN_SUCCESS;
}

VORN_LIST_NODE* VornListFindNext(const VORN_LIST* List, const VORN_LIST_NODE* Start, const void* Key,
                                 VORN_LIST_COMPARE Compare)
{
    if (List == nullptr || Compare == nullptr) {
        return nullptr;
    }
    for (VORN_LIST_NODE* node = Start != nullptr ? Start->Next : List->Head; node != nullptr;
         node = node->Next) {
        if (Compare(Key, node->Data) == 0) {
            return node;
        }
    }
    return nullptr;
}

VORN_LIST_NODE* VornListFindBest(const VORN_LIST* List, const void* Key, VORN_LIST_COMPARE Compare)
{
    if (List == nullptr || Compare == nullptr) {
        return nullptr;
    }
    VORN_LIST_NODE* best = nullptr;
    VORN_LIST_NODE* acceptable = nullptr;
    for (VORN_LIST_NODE* node = List->Head; node != nullptr; node = node->Next) {
        const int answer = Compare(Key, node->Data);
        if (answer == 1) {
            best = node;
        } else if (answer == 2) {
            acceptable = node;
        }
    }
    return best != nullptr ? best : acceptable;
}

VORN_STATUS VornListFilter(VORN_LIST* List, const VORN_LIST* Other, VORN_LIST* Destination,
                           VORN_LIST_COMPARE Compare, uint8_t RemoveMatches)
{
    if (List == nullptr || Other == nullptr || Compare == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_LIST_NODE* node = List->Head;
    while (node != nullptr) {
        VORN_LIST_NODE* next = node->Next;
        const bool matches = VornListFindBest(Other, node->Data, Compare) != nullptr;
        if (matches == (RemoveMatches != 0)) {
            const VORN_STATUS status = Destination != nullptr ? VornListMoveItem(Destination, List, node)
                                                              : VornListRemoveItem(List, node);
            if (status != VORN_SUCCESS) {
                return status;
            }
        }
        node = next;
    }
    return VORN_SUCCESS;
}

VORN_STATUS VornListAppendList(VORN_LIST* List, VORN_LIST* Other)
{
    if (List == nullptr || Other == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    if (List == Other || Other->Head == nullptr) {
        return VORN_SUCCESS;
    }
    if (List->Tail != nullptr) {
        List->Tail->Next = Other->Head;
        Other->Head->Previous = List->Tail;
    } else {
        List->Head = Other->Head;
    }
    List->Tail = Other->Tail;
    List->Count += Other->Count;
    VornListInitialize(Other);
    return VORN_SUCCESS;
}

VORN_STATUS VornListCopyList(VORN_LIST* List, const VORN_LIST* Other)
{
    if (List == nullptr || Other == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // Walk a fixed count, so copying a list onto itself ends.
    const VORN_LIST_NODE* node = Other->Head;
    for (uint32_t left = Other->Count; left > 0 && node != nullptr; --left, node = node->Next) {
        const VORN_STATUS status = node->Size != 0 ? VornListAddItemData(List, node->Data, node->Size)
                                                   : VornListAddItem(List, node->Data);
        if (status != VORN_SUCCESS) {
            return status;
        }
    }
    return VORN_SUCCESS;
}

VORN_STATUS VornListSort(VORN_LIST* List, VORN_LIST_COMPARE Compare)
{
    if (List == nullptr || Compare == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_LIST_NODE* node = List->Head != nullptr ? List->Head->Next : nullptr;
    while (node != nullptr) {
        VORN_LIST_NODE* next = node->Next;
        VORN_LIST_NODE* earlier = node->Previous;
        while (earlier != nullptr && Compare(earlier->Data, node->Data) != 1) {
            earlier = earlier->Previous;
        }
        if (earlier != node->Previous) {
            _VornListUnlink(List, node);
            _VornListLinkAfter(List, earlier, node);
        }
        node = next;
    }
    return VORN_SUCCESS;
}

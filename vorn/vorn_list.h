// The tool's doubly linked list: device records and, inside each, its port records.
// A node either references its data (the caller keeps it) or owns a copy.
#pragma once

#include <cstdint>

#include "vorn/vorn_status.h"

struct VORN_LIST_NODE {
    void* Data;
    uint32_t Size;      // size of an owned copy, 0 for a reference
    uint8_t Owns;
    VORN_LIST_NODE* Next;
    VORN_LIST_NODE* Previous;
};

struct VORN_LIST {
    VORN_LIST_NODE* Head;
    VORN_LIST_NODE* Tail;
    uint32_t Count;
};

// FindNext: 0 for a match. FindBest: 1 for a best match, 2 for an acceptable one.
// Sort: compare (earlier, node) answers 1 when the earlier item may stay before the node.
typedef int (*VORN_LIST_COMPARE)(const void* Key, const void* Data);

void VornListInitialize(VORN_LIST* List);
VORN_LIST_NODE* VornListGetHead(const VORN_LIST* List);
VORN_LIST_NODE* VornListGetTail(const VORN_LIST* List);
VORN_LIST_NODE* VornListGetNext(const VORN_LIST_NODE* Node);
VORN_LIST_NODE* VornListGetPrevious(const VORN_LIST_NODE* Node);
void* VornListGetItemData(const VORN_LIST_NODE* Node);
uint32_t VornListGetSize(const VORN_LIST* List);
VORN_STATUS VornListAddItem(VORN_LIST* List, void* Data);
VORN_STATUS VornListAddItemData(VORN_LIST* List, const void* Data, uint32_t Size);
VORN_STATUS VornListRemoveItem(VORN_LIST* List, VORN_LIST_NODE* Node);
VORN_STATUS VornListDestroy(VORN_LIST* List);
VORN_STATUS VornListGetItemIndex(const VORN_LIST* List, const VORN_LIST_NODE* Node, uint32_t* Index);
VORN_STATUS VornListMoveItem(VORN_LIST* Destination, VORN_LIST* Source, VORN_LIST_NODE* Node);
VORN_LIST_NODE* VornListFindNext(const VORN_LIST* List, const VORN_LIST_NODE* Start, const void* Key,
                                 VORN_LIST_COMPARE Compare);
VORN_LIST_NODE* VornListFindBest(const VORN_LIST* List, const void* Key, VORN_LIST_COMPARE Compare);
VORN_STATUS VornListFilter(VORN_LIST* List, const VORN_LIST* Other, VORN_LIST* Destination,
                           VORN_LIST_COMPARE Compare, uint8_t RemoveMatches);
VORN_STATUS VornListAppendList(VORN_LIST* List, VORN_LIST* Other);
VORN_STATUS VornListCopyList(VORN_LIST* List, const VORN_LIST* Other);
VORN_STATUS VornListSort(VORN_LIST* List, VORN_LIST_COMPARE Compare);

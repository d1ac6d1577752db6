// What the switch files of the `uvo` layer share among themselves: the records behind list
// links, a walk over a recipe's basic rules, and the removal of collected rules by type.
#pragma once

#include "adapters/module7/uvo_switch.h"

uvo_filt_list_elem* uvo_filt_elem_of(uvo_list_head* link);
uvo_filt_entry* uvo_filt_entry_of(uvo_list_head* link);

// Calls visit with every basic rule of the list; the walk survives visit unlinking the
// entry it was given.
template <typename Visit>
void uvo_for_each_filt_entry(uvo_list_head* rules, Visit visit)
{
    if (rules->next == nullptr) {
        return;
    }
    for (uvo_list_head* link = rules->next; link != rules;) {
        uvo_list_head* next = link->next;
        visit(uvo_filt_entry_of(link));
        link = next;
    }
}

// The entry forwards to the VSI, directly or through its VSI list.
bool uvo_entry_serves_vsi(const uvo_filt_entry* entry, uint16_t handle);
// Removes a VSI's collected rules of one lookup type with the removal of that kind.
int uvo_remove_collected(uvo_hw* hw, uvo_recipe* recipes, uvo_list_head* list, uint32_t lookup_type);

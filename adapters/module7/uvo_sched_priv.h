// What the scheduler files of the `uvo` layer share among themselves: the layer lists, the
// layer-by-layer node additions, and the records behind list links.
#pragma once

#include <array>
#include <cstddef>

#include "adapters/module7/uvo_sched.h"

// The list of a TC's nodes at a layer (a TC or layer out of range has none).
inline uvo_sched_node* uvo_sched_layer_head(uvo_port_info* pi, uint8_t tc, uint8_t layer)
{
    return tc < UVO_MAX_TRAFFIC_CLASS && layer < UVO_SCHED_MAX_LAYERS ? pi->layer_first[tc][layer] : nullptr;
}

inline bool uvo_sched_has_room(const uvo_hw* hw, const uvo_sched_node* node)
{
    return node->num_children < uvo_sched_max_children(hw, node->layer);
}

// Takes node out of its parent's children; later children move up by one.
void uvo_sched_unlink_child(uvo_sched_node* parent, uvo_sched_node* node);

// Some node of the TC's list at the layer could take another child.
bool uvo_sched_layer_has_room(uvo_port_info* pi, uint8_t tc, uint8_t layer);

// Adds counts[layer] nodes at each layer from first to last under parent, each layer exactly
// its count; the next parent is the first added node, or the parent's first child at a
// layer that adds none. With owner, the nodes from the first added one to the end of each
// layer's list take it. The node reached at the last layer is returned through reached.
int uvo_sched_add_layers(uvo_port_info* pi, uvo_sched_node* tc_node, uvo_sched_node* parent, uint8_t first,
                         uint8_t last, const std::array<uint16_t, UVO_SCHED_MAX_LAYERS>& counts, const uint8_t* owner,
                         uvo_sched_node** reached);

// Frees every rate-limit profile record without firmware commands (after a device reset
// took the profiles) and leaves the nine lists empty.
void uvo_sched_drop_rl_profiles(uvo_hw* hw);

// Drops the VSI's entry from the first aggregator that lists it.
void uvo_sched_forget_agg_vsi(uvo_hw* hw, uint16_t handle);

template <typename T>
T* uvo_sched_entry_of(uvo_list_head* link, size_t offset)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(link) - offset);
}

// Calls visit for every record of a list (the walk survives visit unlinking its record).
template <typename T, typename Visit>
void uvo_sched_for_each(uvo_list_head* head, size_t offset, Visit visit)
{
    if (head->next == nullptr) {
        return;
    }
    for (uvo_list_head* link = head->next; link != head;) {
        uvo_list_head* next = link->next;
        visit(uvo_sched_entry_of<T>(link, offset));
        link = next;
    }
}

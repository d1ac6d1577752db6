// Scheduler aggregators: their records in the hardware context, their nodes per TC, VSIs
// moved under them and back to the default aggregator, their removal, the shared-limit
// check, and their replay after a device reset.
#include <array>

#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_sched_priv.h"

namespace {

// Keeps each aggregator in step across its software record in hw->pipe.aggregators, the software
// node tree and the firmware's tree. uvo_sched_cfg_agg adds or removes one node per TC;
// uvo_sched_assoc_vsi_to_agg then moves VSIs by way of uvo_sched_move_vsi_to_agg and
// uvo_sched_move_nodes. In the records, tc_bitmap tells what is in place and replay_tcs what to
// restore. After a reset, uvo_sched_reset_agg_replay has to clear the first before
// uvo_sched_replay_agg and uvo_sched_replay_vsi_agg rebuild from the second. The outer functions
// take pi->sched_lock, and the helpers below them take no lock.
constexpr size_t AGG_LINK = offsetof(uvo_aggregator, list_entry);
constexpr size_t AGG_VSI_LINK = offsetof(uvo_aggregator_vsi, list_entry);

// The callback has no way to end the walk, so the null test on `found` is what keeps the first
// match. The other lookups here use the same pattern.
uvo_aggregator_vsi* FindAggVsi(uvo_aggregator* agg, uint16_t handle)
{
    uvo_aggregator_vsi* found = nullptr;
    uvo_sched_for_each<uvo_aggregator_vsi>(&agg->agg_vsis, AGG_VSI_LINK, [&](uvo_aggregator_vsi* entry) {
        if (found == nullptr && entry->vsi_handle == handle) {
            found = entry;
        }
    });
    return found;
}

// The first aggregator, in list order, whose VSI list holds the handle.
uvo_aggregator* AggregatorOfVsi(uvo_hw* hw, uint16_t handle, uvo_aggregator_vsi** entry)
{
    uvo_aggregator* found = nullptr;
    uvo_sched_for_each<uvo_aggregator>(&hw->pipe.aggregators, AGG_LINK, [&](uvo_aggregator* agg) {
        if (found == nullptr) {
            if (uvo_aggregator_vsi* vsi = FindAggVsi(agg, handle)) {
                found = agg;
                *entry = vsi;
            }
        }
    });
    return found;
}

// Frees the records only, not scheduler nodes, so the nodes must be gone already or be torn down
// separately. The VSI records go first because their list head lies inside the aggregator.
void FreeAggregator(uvo_hw* hw, uvo_aggregator* agg)
{
    // The callback frees the entry it is given, so the walk must have read the next link before
    // calling it.
    uvo_sched_for_each<uvo_aggregator_vsi>(&agg->agg_vsis, AGG_VSI_LINK, [&](uvo_aggregator_vsi* entry) {
        uvo_list_del(&entry->list_entry);
        uvo_free(hw, entry);
    });
    uvo_list_del(&agg->list_entry);
    uvo_free(hw, agg);
}

// The aggregator's node in TC tc, added when missing.
int AddAggNode(uvo_port_info* pi, uint32_t agg_id, uint8_t tc)
{
    uvo_hw* hw = pi->hw;
    uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
    if (tc_node == nullptr) {
        return UVO_ERR_CFG;
    }
    // An existing node counts as success, which makes adding repeatable.
    if (uvo_sched_get_agg_node(pi, tc_node, agg_id) != nullptr) {
        return UVO_SUCCESS;
    }
    const uint8_t entry = hw->sw_entry_point_layer;
    const uint8_t agg_layer = uvo_sched_agg_layer(hw);
    std::array<uint16_t, UVO_SCHED_MAX_LAYERS> counts{};
    // With nine layers and entry layer 1, this asks for one node at layer 3 and, at layers 1 and
    // 2, for a node only where the TC's existing ones are full.
    if (hw->num_tx_sched_layers == 9 && entry <= 2) {
        counts[3] = 1;
        for (uint8_t layer = entry; layer <= 2; ++layer) {
            counts[layer] = uvo_sched_layer_has_room(pi, tc_node->tc_num, layer) ? 0 : 1;
        }
    } else if (hw->num_tx_sched_layers == 9 && entry > 3) {
        // With nine layers and an entry layer beyond 3, no node is added and the caller still
        // records the TC as set up.
        return UVO_SUCCESS;
    } else if (agg_layer < UVO_SCHED_MAX_LAYERS) {
        counts[agg_layer] = 1;
    }
    // Also guards the layer range handed to uvo_sched_add_layers, which must not start below its
    // end.
    if (agg_layer >= UVO_SCHED_MAX_LAYERS || entry > agg_layer) {
        return UVO_ERR_CFG;
    }
    uvo_sched_node* reached = nullptr;
    const int status = uvo_sched_add_layers(pi, tc_node, tc_node, entry, agg_layer, counts, nullptr, &reached);
    if (status == UVO_SUCCESS) {
        // The id on the node is what uvo_sched_get_agg_node searches by; without it the new node
        // could not be found again.
        reached->aggregator_id = agg_id;
    }
    return status;
}

bool SubtreeBusy(uvo_hw* hw, uvo_sched_node* node, uint8_t vsi_parent_layer)
{
    for (uint8_t i = 0; i < node->num_children; ++i) {
        uvo_sched_node* child = node->children[i];
        // Only descendants are tested, not the node itself. Were the VSI layer 5, the threshold
        // would be 4: an empty layer-4 node is not busy, but one with a VSI under it is.
        if ((child->layer >= vsi_parent_layer && child->num_children != 0) ||
            SubtreeBusy(hw, child, vsi_parent_layer)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- lookups ----

uvo_aggregator* uvo_find_aggregator(uvo_hw* hw, uint32_t agg_id)
{
    uvo_aggregator* found = nullptr;
    uvo_sched_for_each<uvo_aggregator>(&hw->pipe.aggregators, AGG_LINK, [&](uvo_aggregator* agg) {
        if (found == nullptr && agg->aggregator_id == agg_id) {
            found = agg;
        }
    });
    return found;
}

uvo_sched_node* uvo_sched_get_agg_node(uvo_port_info* pi, uvo_sched_node* tc_node, uint32_t agg_id)
{
    if (tc_node == nullptr) {
        return nullptr;
    }
    // Starts at the TC's first node in the aggregator layer and follows the sibling links, so
    // nodes of other TCs are not considered.
    for (uvo_sched_node* node = uvo_sched_layer_head(pi, tc_node->tc_num, uvo_sched_agg_layer(pi->hw));
         node != nullptr; node = node->sibling) {
        if (node->aggregator_id == agg_id) {
            return node;
        }
    }
    return nullptr;
}

// A requested TC without a node is dropped: 0x07 with nodes for TC 0 and TC 2 gives 0x05. Replay
// needs this because uvo_sched_cfg_agg fails on a TC that has no node.
void uvo_sched_get_ena_tc_bitmap(uvo_port_info* pi, uint32_t tc_bitmap, uint32_t* ena_tc_bitmap)
{
    *ena_tc_bitmap = 0;
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        if ((tc_bitmap & (1u << tc)) != 0 && uvo_sched_get_tc_node(pi, tc) != nullptr) {
            *ena_tc_bitmap |= 1u << tc;
        }
    }
}

int uvo_sched_agg_id_exists(uvo_port_info* pi, uint32_t agg_id)
{
    return uvo_find_aggregator(pi->hw, agg_id) != nullptr ? UVO_SUCCESS : UVO_ERR_PARAM;
}

bool uvo_sched_is_agg_inuse(uvo_port_info* pi, uvo_sched_node* node)
{
    const uint8_t vsi_layer = uvo_sched_vsi_layer(pi->hw);
    // Empty intermediate nodes do not make the aggregator busy. The test for zero keeps the
    // subtraction from wrapping to 255.
    return SubtreeBusy(pi->hw, node, vsi_layer != 0 ? static_cast<uint8_t>(vsi_layer - 1) : 0);
}

uvo_sched_node* uvo_sched_get_free_vsi_parent(uvo_hw* hw, uvo_sched_node* node, uint16_t* num_nodes)
{
    const uint8_t layer = node->layer;
    const uint8_t vsi_layer = uvo_sched_vsi_layer(hw);
    // Only a node directly above the VSI layer can be the parent, so the search stops here whether
    // or not there is room.
    if (layer + 1 == vsi_layer) {
        return uvo_sched_has_room(hw, node) ? node : nullptr;
    }
    // A node with room can take a new child, so when the search finds no parent, building can
    // start below it. Later visits never set the count back.
    if (uvo_sched_has_room(hw, node) && layer < UVO_SCHED_MAX_LAYERS) {
        num_nodes[layer] = 0;  // this layer needs no new node
    }
    for (uint8_t i = 0; i < node->num_children; ++i) {
        if (uvo_sched_node* parent = uvo_sched_get_free_vsi_parent(hw, node->children[i], num_nodes)) {
            return parent;
        }
    }
    return nullptr;
}

// ---- moving nodes ----

void uvo_sched_update_parent(uvo_sched_node* new_parent, uvo_sched_node* node)
{
    // Must come before the new link is made, or the node would be listed under two parents.
    if (node->parent != nullptr) {
        uvo_sched_unlink_child(node->parent, node);
    }
    // There is no bounds check here, so the caller must have made sure of room, as
    // uvo_sched_move_nodes does. node->layer is not touched either: the new parent has to be in
    // the same layer as the old one.
    new_parent->children[new_parent->num_children++] = node;
    node->parent = new_parent;
    node->info.parent_teid = new_parent->info.node_teid;
}

int uvo_sched_move_nodes(uvo_port_info* pi, uvo_sched_node* parent, uint16_t count, const uint32_t* teids)
{
    if (pi == nullptr || parent == nullptr || count == 0 || teids == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    // The whole batch is checked before anything moves: 6 children plus 3 to move against a limit
    // of 8 gives 9 > 8, and nothing is sent.
    if (parent->num_children + count > uvo_sched_max_children(hw, parent->layer)) {
        return UVO_ERR_AQ_FULL;
    }
    struct MoveRecord {
        uint32_t src_parent_teid;
        uint32_t dest_parent_teid;
        uint16_t num_elems;
        uint16_t reserved;
        uint32_t teid;
    };
    static_assert(sizeof(MoveRecord) == 16);
    // One zeroed record serves all iterations; only the loop's fields are rewritten, and
    // `reserved` stays 0. Errors leave the loop with `break` so that the record is freed on the
    // way out.
    auto* record = static_cast<MoveRecord*>(uvo_calloc(hw, 1, sizeof(MoveRecord)));
    if (record == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    int status = UVO_SUCCESS;
    for (uint16_t i = 0; i < count; ++i) {
        uvo_sched_node* node = uvo_sched_find_node_by_teid(pi->root, teids[i]);
        if (node == nullptr || node->parent == nullptr) {
            status = UVO_ERR_PARAM;
            break;
        }
        // The old parent is read afresh for each node, before uvo_sched_update_parent changes it.
        record->src_parent_teid = node->parent->info.node_teid;
        record->dest_parent_teid = parent->info.node_teid;
        record->num_elems = 1;
        record->teid = teids[i];
        uint16_t done = 0;
        if (uvo_aq_move_sched_elems(hw, 1, record, sizeof(*record), &done, nullptr) != UVO_SUCCESS) {
            status = UVO_ERR_CFG;
            break;
        }
        // Done only after the firmware has accepted the move, so a failed command leaves the
        // software tree as it was.
        uvo_sched_update_parent(parent, node);
    }
    uvo_free(hw, record);
    return status;
}

int uvo_sched_move_vsi_to_agg(uvo_port_info* pi, uint16_t handle, uint32_t agg_id, uint8_t tc)
{
    uvo_hw* hw = pi->hw;
    uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
    if (tc_node == nullptr) {
        return UVO_ERR_CFG;
    }
    uvo_sched_node* agg_node = uvo_sched_get_agg_node(pi, tc_node, agg_id);
    uvo_sched_node* vsi_node = uvo_sched_get_vsi_node(pi, tc_node, handle);
    if (agg_node == nullptr || vsi_node == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    // Repeated association or replay ends here without a command to the firmware.
    if (uvo_sched_node_in_subtree(hw, agg_node, vsi_node)) {
        return UVO_SUCCESS;
    }
    const uint8_t agg_layer = uvo_sched_agg_layer(hw);
    const uint8_t vsi_layer = uvo_sched_vsi_layer(hw);
    std::array<uint16_t, UVO_SCHED_MAX_LAYERS> counts{};
    // Starts by assuming that each layer between aggregator and VSI needs a new node: layer 4 with
    // nine layers, or the layers after the entry layer up to 2 with five. The search below clears
    // those that already have room.
    if (hw->num_tx_sched_layers == 9) {
        counts[4] = 1;
    } else if (hw->num_tx_sched_layers == 5) {
        for (uint8_t layer = static_cast<uint8_t>(hw->sw_entry_point_layer + 1); layer <= 2; ++layer) {
            counts[layer] = 1;
        }
    }
    uvo_sched_node* parent = nullptr;
    // Each child's subtree is searched until one yields a parent; `counts` carries the cleared
    // layers over from one child to the next.
    for (uint8_t i = 0; i < agg_node->num_children && parent == nullptr; ++i) {
        parent = uvo_sched_get_free_vsi_parent(hw, agg_node->children[i], counts.data());
    }
    if (parent == nullptr) {
        bool needed = false;
        for (uint16_t count : counts) {
            needed = needed || count != 0;
        }
        // The aggregator node itself is the parent when nothing lies between the two layers.
        // Otherwise uvo_sched_add_layers replaces `parent` with the last node it reached.
        parent = agg_node;
        if (needed && vsi_layer > agg_layer + 1) {
            const int status = uvo_sched_add_layers(pi, tc_node, agg_node, static_cast<uint8_t>(agg_layer + 1),
                                                    static_cast<uint8_t>(vsi_layer - 1), counts, nullptr, &parent);
            if (status != UVO_SUCCESS) {
                return UVO_ERR_CFG;
            }
        }
    }
    const uint32_t teid = vsi_node->info.node_teid;
    return uvo_sched_move_nodes(pi, parent, 1, &teid);
}

// ---- configuring and removing aggregators ----

int uvo_rm_agg_cfg_tc(uvo_port_info* pi, uvo_aggregator* agg, uint8_t tc, bool rm_vsi_info)
{
    const uint32_t bit = 1u << tc;
    // A TC the aggregator does not have is a success, which lets callers loop over all TCs without
    // checking first.
    if ((agg->tc_bitmap & bit) == 0) {
        return UVO_SUCCESS;
    }
    uvo_hw* hw = pi->hw;
    int status = UVO_SUCCESS;
    uvo_sched_for_each<uvo_aggregator_vsi>(&agg->agg_vsis, AGG_VSI_LINK, [&](uvo_aggregator_vsi* entry) {
        // After the first failure the remaining entries pass through untouched, since the walk
        // cannot be cut short.
        if (status != UVO_SUCCESS || (entry->tc_bitmap & bit) == 0) {
            return;
        }
        // The VSIs have to leave before the node can go, or the in-use test below would refuse it.
        status = uvo_sched_move_vsi_to_agg(pi, entry->vsi_handle, UVO_DFLT_AGG_ID, tc);
        if (status != UVO_SUCCESS) {
            return;
        }
        entry->tc_bitmap &= ~bit;
        if (rm_vsi_info && entry->tc_bitmap == 0) {
            uvo_list_del(&entry->list_entry);
            uvo_free(hw, entry);
        }
    });
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
    if (tc_node == nullptr) {
        return UVO_ERR_CFG;
    }
    uvo_sched_node* node = uvo_sched_get_agg_node(pi, tc_node, agg->aggregator_id);
    if (node == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    // Catches children that have no record in agg_vsis, which the loop above could not move.
    if (uvo_sched_is_agg_inuse(pi, node)) {
        return UVO_ERR_IN_USE;
    }
    // Climbs to the highest ancestor that exists only for this aggregator. With the node at layer
    // 3, a layer-2 parent with one child and a layer-1 parent with two, the layer-2 node is freed.
    // The climb does not pass the software entry layer.
    while (node->layer > hw->sw_entry_point_layer) {
        uvo_sched_node* parent = node->parent;
        if (parent == nullptr) {
            return UVO_ERR_CFG;
        }
        if (parent->num_children != 1) {
            break;
        }
        node = parent;
    }
    uvo_free_sched_node(pi, node);
    // Cleared last, so that after an error the TC still counts as set up and a retry does the work
    // again.
    agg->tc_bitmap &= ~bit;
    return UVO_SUCCESS;
}

int uvo_sched_cfg_agg(uvo_port_info* pi, uint32_t agg_id, uint32_t agg_type, uint8_t tc_bitmap)
{
    uvo_hw* hw = pi->hw;
    uvo_aggregator* agg = uvo_find_aggregator(hw, agg_id);
    if (agg == nullptr) {
        agg = static_cast<uvo_aggregator*>(uvo_calloc(hw, 1, sizeof(uvo_aggregator)));
        if (agg == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
        agg->aggregator_id = agg_id;
        agg->aggregator_type = agg_type;
        uvo_list_init_head(&agg->agg_vsis);
        // A zeroed head has never been initialised, and adding to it would follow a null pointer.
        // The lookup at the top may already have walked the head in that state.
        if (hw->pipe.aggregators.next == nullptr) {
            uvo_list_init_head(&hw->pipe.aggregators);
        }
        uvo_list_add_tail(&agg->list_entry, &hw->pipe.aggregators);
    }
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        const uint32_t bit = 1u << tc;
        if ((tc_bitmap & bit) == 0) {
            // Passing false keeps the VSI records and their replay_tcs, so a later replay can
            // still find the VSI's aggregator.
            const int status = uvo_rm_agg_cfg_tc(pi, agg, tc, false);
            if (status != UVO_SUCCESS) {
                return status;
            }
            continue;
        }
        // Skipping finished TCs lets a call that failed halfway be repeated, and replay be run
        // more than once.
        if ((agg->tc_bitmap & bit) != 0) {
            continue;
        }
        const int status = AddAggNode(pi, agg_id, tc);
        if (status != UVO_SUCCESS) {
            return status;
        }
        agg->tc_bitmap |= bit;
    }
    return UVO_SUCCESS;
}

int uvo_cfg_agg(uvo_port_info* pi, uint32_t agg_id, uint32_t agg_type, uint8_t tc_bitmap)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    int status = uvo_sched_cfg_agg(pi, agg_id, agg_type, tc_bitmap);
    if (status == UVO_SUCCESS) {
        uvo_aggregator* agg = uvo_find_aggregator(pi->hw, agg_id);
        if (agg == nullptr) {
            status = UVO_ERR_PARAM;
        } else {
            // Stored only after full success, so a failed request does not change what a reset
            // restores.
            agg->replay_tcs = tc_bitmap;
        }
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

int uvo_sched_assoc_vsi_to_agg(uvo_port_info* pi, uint32_t agg_id, uint16_t handle, uint8_t tc_bitmap)
{
    uvo_hw* hw = pi->hw;
    uvo_aggregator* target = uvo_find_aggregator(hw, agg_id);
    if (!uvo_is_vsi_valid(hw, handle) || target == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aggregator_vsi* old = nullptr;
    // `old` stays set only when another aggregator lists the VSI. If the target itself does,
    // clearing its bits and freeing the record would destroy the entry used below.
    if (uvo_aggregator* holder = AggregatorOfVsi(hw, handle, &old); holder == target) {
        old = nullptr;
    }
    uvo_aggregator_vsi* entry = FindAggVsi(target, handle);
    if (entry == nullptr) {
        entry = static_cast<uvo_aggregator_vsi*>(uvo_calloc(hw, 1, sizeof(uvo_aggregator_vsi)));
        if (entry == nullptr) {
            return UVO_ERR_PARAM;
        }
        entry->vsi_handle = handle;
        uvo_list_add_tail(&entry->list_entry, &target->agg_vsis);
    }
    int status = UVO_SUCCESS;
    // Stops at the first failed move; earlier TCs stay moved, and their bits in both records
    // already say so.
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS && status == UVO_SUCCESS; ++tc) {
        const uint32_t bit = 1u << tc;
        if ((tc_bitmap & bit) == 0) {
            continue;
        }
        status = uvo_sched_move_vsi_to_agg(pi, handle, agg_id, tc);
        if (status == UVO_SUCCESS) {
            entry->tc_bitmap |= bit;
            // Hands the TC over from one record to the other: with 0x03 in the old record and 0x01
            // requested, the old one keeps 0x02 and stays listed.
            if (old != nullptr) {
                old->tc_bitmap &= ~bit;
            }
        }
    }
    // Runs after a failure too, since the old record is dropped only if no TC is left in it.
    if (old != nullptr && old->tc_bitmap == 0) {
        uvo_list_del(&old->list_entry);
        uvo_free(hw, old);
    }
    return status;
}

int uvo_move_vsi_to_agg(uvo_port_info* pi, uint32_t agg_id, uint16_t handle, uint8_t tc_bitmap)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    int status = uvo_sched_assoc_vsi_to_agg(pi, agg_id, handle, tc_bitmap);
    if (status == UVO_SUCCESS) {
        uvo_aggregator* agg = uvo_find_aggregator(pi->hw, agg_id);
        uvo_aggregator_vsi* entry = agg != nullptr ? FindAggVsi(agg, handle) : nullptr;
        if (entry == nullptr) {
            status = UVO_ERR_PARAM;
        } else {
            entry->replay_tcs = tc_bitmap;
        }
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

int uvo_rm_agg_cfg(uvo_port_info* pi, uint32_t agg_id)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    uvo_acquire_lock(&pi->sched_lock);
    // Each return after the lock is taken goes through `done`, so no path can leave it held. A new
    // return must do the same.
    const auto done = [&](int status) {
        uvo_release_lock(&pi->sched_lock);
        return status;
    };
    uvo_aggregator* agg = uvo_find_aggregator(hw, agg_id);
    if (agg == nullptr) {
        return done(UVO_ERR_DOES_NOT_EXIST);
    }
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        // Passing true frees each VSI record as its last TC leaves. Records whose bitmap was empty
        // before are not reached here and go with FreeAggregator.
        const int status = uvo_rm_agg_cfg_tc(pi, agg, tc, true);
        if (status != UVO_SUCCESS) {
            return done(status);
        }
    }
    if ((agg->tc_bitmap & 0xFF) != 0) {
        return done(UVO_ERR_IN_USE);
    }
    FreeAggregator(hw, agg);
    // Comes after the nodes and the record are gone, so their rate limits no longer count as users
    // of a profile.
    uvo_sched_rm_unused_rl_prof(hw);
    return done(UVO_SUCCESS);
}

void uvo_sched_clear_agg(uvo_hw* hw)
{
    if (hw == nullptr) {
        return;
    }
    uvo_sched_for_each<uvo_aggregator>(&hw->pipe.aggregators, AGG_LINK,
                                       [&](uvo_aggregator* agg) { FreeAggregator(hw, agg); });
    // Leaves a valid empty list, so walking, adding or clearing again works, even if the head was
    // still zeroed on entry.
    uvo_list_init_head(&hw->pipe.aggregators);
}

// Drops the bookkeeping only; the VSI's scheduler nodes are not touched.
void uvo_sched_forget_agg_vsi(uvo_hw* hw, uint16_t handle)
{
    uvo_aggregator_vsi* entry = nullptr;
    if (AggregatorOfVsi(hw, handle, &entry) != nullptr) {
        uvo_list_del(&entry->list_entry);
        uvo_free(hw, entry);
    }
}

int uvo_sched_validate_agg_srl(uvo_port_info* pi, uint32_t agg_id)
{
    if (uvo_find_aggregator(pi->hw, agg_id) == nullptr) {
        return UVO_ERR_PARAM;
    }
    // Looked up from the first node found and then applied to the nodes of all TCs. An aggregator
    // without nodes passes.
    uint8_t shared_layer = UVO_SCHED_INVAL_LAYER_NUM;
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        uvo_sched_node* node = uvo_sched_get_agg_node(pi, uvo_sched_get_tc_node(pi, tc), agg_id);
        if (node == nullptr) {
            continue;
        }
        if (shared_layer == UVO_SCHED_INVAL_LAYER_NUM) {
            shared_layer = uvo_sched_get_rl_prof_layer(pi, UVO_SHARED_BW, node->layer);
            if (shared_layer == UVO_SCHED_INVAL_LAYER_NUM) {
                return UVO_ERR_PARAM;
            }
        }
        // For shared layer 4, a node at layer 4 passes, one at layer 3 needs exactly one child,
        // and one at layer 5 must be its parent's only child. In the last two cases the limit one
        // layer away then affects this aggregator alone.
        const bool at = node->layer == shared_layer;
        const bool above = node->layer + 1 == shared_layer && node->num_children == 1;
        const bool below =
            node->layer == shared_layer + 1 && node->parent != nullptr && node->parent->num_children == 1;
        if (!at && !above && !below) {
            return UVO_ERR_CFG;
        }
    }
    return UVO_SUCCESS;
}

// ---- replay ----

void uvo_sched_reset_agg_replay(uvo_hw* hw)
{
    uvo_port_info* pi = hw->port_info;
    // Without a port there is no lock to take, but the records are still cleared.
    if (pi != nullptr) {
        uvo_acquire_lock(&pi->sched_lock);
    }
    uvo_sched_for_each<uvo_aggregator>(&hw->pipe.aggregators, AGG_LINK, [&](uvo_aggregator* agg) {
        // Only the current state is forgotten; replay_tcs stays, as the replay has no other source
        // for the wanted TCs.
        agg->tc_bitmap = 0;
        uvo_sched_for_each<uvo_aggregator_vsi>(&agg->agg_vsis, AGG_VSI_LINK,
                                               [](uvo_aggregator_vsi* entry) { entry->tc_bitmap = 0; });
    });
    if (pi != nullptr) {
        uvo_release_lock(&pi->sched_lock);
    }
}

int uvo_sched_replay_agg(uvo_hw* hw)
{
    uvo_port_info* pi = hw->port_info;
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    uvo_sched_for_each<uvo_aggregator>(&hw->pipe.aggregators, AGG_LINK, [&](uvo_aggregator* agg) {
        // Nothing to do when all wanted TCs are in place. With 0x03 wanted and a node only for TC
        // 0, the first pass ends at 0x01, so a later call tries again.
        if ((agg->tc_bitmap & 0xFF) == (agg->replay_tcs & 0xFF)) {
            return;
        }
        uint32_t tcs = 0;
        uvo_sched_get_ena_tc_bitmap(pi, agg->replay_tcs, &tcs);
        if (uvo_sched_cfg_agg(pi, agg->aggregator_id, UVO_AGG_TYPE_REPLAY, static_cast<uint8_t>(tcs)) != UVO_SUCCESS) {
            uvo_info(hw, "Replay agg id[%d] failed\n", agg->aggregator_id);
            return;
        }
        // Limits apply to nodes, so they can follow only once the nodes exist.
        if (uvo_sched_replay_agg_bw(hw, agg) != UVO_SUCCESS) {
            uvo_info(hw, "Replay agg bw [id=%d] failed\n", agg->aggregator_id);
        }
    });
    uvo_release_lock(&pi->sched_lock);
    return UVO_SUCCESS;
}

int uvo_sched_replay_vsi_agg(uvo_hw* hw, uint16_t handle)
{
    uvo_port_info* pi = hw->port_info;
    if (pi == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    const auto done = [&](int status) {
        uvo_release_lock(&pi->sched_lock);
        return status;
    };
    uvo_aggregator_vsi* entry = nullptr;
    uvo_aggregator* agg = AggregatorOfVsi(hw, handle, &entry);
    if (agg == nullptr) {
        return done(UVO_SUCCESS);
    }
    uint32_t tcs = 0;
    uvo_sched_get_ena_tc_bitmap(pi, agg->replay_tcs, &tcs);
    // Makes sure the aggregator's nodes exist, since the VSI cannot be moved under a missing one.
    // TCs that an earlier replay restored are skipped.
    int status = uvo_sched_cfg_agg(pi, agg->aggregator_id, UVO_AGG_TYPE_REPLAY, static_cast<uint8_t>(tcs));
    if (status == UVO_SUCCESS) {
        status = uvo_sched_replay_agg_bw(hw, agg);
    }
    if (status == UVO_SUCCESS) {
        // `tcs` is zeroed inside the call, so no aggregator TC carries over into the VSI's own
        // set.
        uvo_sched_get_ena_tc_bitmap(pi, entry->replay_tcs, &tcs);
        status = uvo_sched_assoc_vsi_to_agg(pi, agg->aggregator_id, handle, static_cast<uint8_t>(tcs));
    }
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, handle);
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS && status == UVO_SUCCESS; ++tc) {
        // The association above has just refreshed this bitmap. `entry` is still valid because its
        // holder is the target, so that call does not free it.
        if ((entry->tc_bitmap & (1u << tc)) == 0) {
            continue;
        }
        uvo_sched_node* vsi_node = uvo_sched_get_vsi_node(pi, uvo_sched_get_tc_node(pi, tc), handle);
        if (vsi_node != nullptr) {
            status = uvo_sched_replay_node_bw(hw, vsi_node, &ctx->bw_info[tc]);
        }
    }
    return done(status);
}

// VSI and queue placement in a port's scheduler tree: generic nodes added in firmware and in
// the tree with spill-over to sibling parents, a VSI's nodes per TC built, grown, suspended
// and resumed, the parent for a new queue, and the removal of a VSI's LAN nodes.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_sched_priv.h"

namespace {

constexpr uint64_t UVO_DBG_SCHED = 0x4000;

void AppendToLayerList(uvo_port_info* pi, uvo_sched_node* node)
{
    if (node->tc_num >= UVO_MAX_TRAFFIC_CLASS || node->layer >= UVO_SCHED_MAX_LAYERS) {
        return;
    }
    uvo_sched_node** link = &pi->layer_first[node->tc_num][node->layer];
    while (*link != nullptr) {
        link = &(*link)->sibling;
    }
    *link = node;
}

// Grows the VSI's LAN queue contexts of a TC to count entries.
int GrowQueueContexts(uvo_hw* hw, uvo_vsi_ctx* ctx, uint8_t tc, uint16_t count)
{
    if (ctx->lan_q_ctx[tc] != nullptr && ctx->num_lan_q_entries[tc] >= count) {
        return UVO_SUCCESS;
    }
    auto* contexts = static_cast<uvo_q_ctx*>(uvo_calloc(hw, count, sizeof(uvo_q_ctx)));
    if (contexts == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    if (ctx->lan_q_ctx[tc] != nullptr) {
        std::memcpy(contexts, ctx->lan_q_ctx[tc], ctx->num_lan_q_entries[tc] * sizeof(uvo_q_ctx));
        uvo_free(hw, ctx->lan_q_ctx[tc]);
    }
    ctx->lan_q_ctx[tc] = contexts;
    ctx->num_lan_q_entries[tc] = count;
    return UVO_SUCCESS;
}

}  // namespace

bool uvo_sched_layer_has_room(uvo_port_info* pi, uint8_t tc, uint8_t layer)
{
    for (uvo_sched_node* node = uvo_sched_layer_head(pi, tc, layer); node != nullptr; node = node->sibling) {
        if (uvo_sched_has_room(pi->hw, node)) {
            return true;
        }
    }
    return false;
}

int uvo_sched_add_layers(uvo_port_info* pi, uvo_sched_node* tc_node, uvo_sched_node* parent, uint8_t first,
                         uint8_t last, const std::array<uint16_t, UVO_SCHED_MAX_LAYERS>& counts, const uint8_t* owner,
                         uvo_sched_node** reached)
{
    for (uint8_t layer = first; layer <= last; ++layer) {
        uint32_t first_teid = 0;
        if (counts[layer] != 0) {
            uint16_t added = 0;
            const int status =
                uvo_sched_add_nodes_to_layer(pi, tc_node, parent, layer, counts[layer], &first_teid, &added);
            if (status != UVO_SUCCESS) {
                return status;
            }
            if (added != counts[layer]) {
                return UVO_ERR_CFG;
            }
            parent = uvo_sched_find_node_by_teid(tc_node, first_teid);
            if (owner != nullptr) {
                for (uvo_sched_node* node = parent; node != nullptr; node = node->sibling) {
                    node->owner = *owner;
                }
            }
        } else {
            parent = parent != nullptr && parent->num_children != 0 ? parent->children[0] : nullptr;
        }
        if (parent == nullptr) {
            return UVO_ERR_CFG;
        }
    }
    *reached = parent;
    return UVO_SUCCESS;
}

uvo_sched_node* uvo_sched_get_vsi_node(uvo_port_info* pi, uvo_sched_node* tc_node, uint16_t handle)
{
    if (pi == nullptr || tc_node == nullptr || tc_node->tc_num >= UVO_MAX_TRAFFIC_CLASS) {
        return nullptr;
    }
    const uint8_t layer = uvo_sched_vsi_layer(pi->hw);
    if (layer >= UVO_SCHED_MAX_LAYERS) {
        return nullptr;
    }
    for (uvo_sched_node* node = uvo_sched_layer_head(pi, tc_node->tc_num, layer); node != nullptr;
         node = node->sibling) {
        if (node->vsi_handle == handle) {
            return node;
        }
    }
    return nullptr;
}

bool uvo_sched_is_leaf_present(uvo_sched_node* node)
{
    if (node->info.elem_type == UVO_AQC_ELEM_TYPE_LEAF) {
        return true;
    }
    for (uint8_t i = 0; i < node->num_children; ++i) {
        if (uvo_sched_is_leaf_present(node->children[i])) {
            return true;
        }
    }
    return false;
}

bool uvo_sched_node_in_subtree(uvo_hw* hw, uvo_sched_node* base, uvo_sched_node* node)
{
    for (uint8_t i = 0; i < base->num_children; ++i) {
        uvo_sched_node* child = base->children[i];
        if (child == node) {
            return true;
        }
        if (child->layer > node->layer) {
            return false;
        }
        if (uvo_sched_node_in_subtree(hw, child, node)) {
            return true;
        }
    }
    return false;
}

int uvo_sched_add_elems(uvo_port_info* pi, uvo_sched_node* tc_node, uvo_sched_node* parent, uint8_t layer,
                        uint16_t count, uint16_t* added, uint32_t* first_teid, uvo_sched_node** prealloc)
{
    uvo_hw* hw = pi->hw;
    const size_t size = sizeof(uvo_aqc_txsched_elem_hdr) + count * sizeof(uvo_sched_elem_data);
    if (size > UVO_AQ_MAX_BUF_LEN) {
        return UVO_ERR_PARAM;
    }
    auto* buf = static_cast<uint8_t*>(uvo_calloc(hw, 1, size));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    auto* hdr = reinterpret_cast<uvo_aqc_txsched_elem_hdr*>(buf);
    auto* elems = reinterpret_cast<uvo_sched_elem_data*>(buf + sizeof(*hdr));
    hdr->parent_teid = parent->info.node_teid;
    hdr->num_elems = count;
    for (uint16_t i = 0; i < count; ++i) {
        elems[i].parent_teid = parent->info.node_teid;
        elems[i].elem_type = UVO_AQC_ELEM_TYPE_SE_GENERIC;
        elems[i].valid_sections = UVO_AQC_ELEM_VALID_GENERIC | UVO_AQC_ELEM_VALID_CIR | UVO_AQC_ELEM_VALID_EIR;
        elems[i].cir_bw_weight = UVO_SCHED_DFLT_BW_WT;
        elems[i].eir_bw_weight = UVO_SCHED_DFLT_BW_WT;
    }
    uint16_t done = 0;
    int status = uvo_aq_add_sched_elems(hw, 1, buf, static_cast<uint16_t>(size), &done, nullptr);
    if (status != UVO_SUCCESS || done != 1) {
        uvo_debug(hw, UVO_DBG_SCHED, "add node failed FW Error %d\n", static_cast<int>(hw->adminq.last_send_status));
        uvo_free(hw, buf);
        return UVO_ERR_CFG;
    }
    *added = count;
    for (uint16_t i = 0; i < count; ++i) {
        status = uvo_sched_add_node(pi, layer, &elems[i], prealloc != nullptr ? prealloc[i] : nullptr);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_SCHED, "add nodes in SW DB failed status =%d\n", status);
            break;
        }
        uvo_sched_node* node = uvo_sched_find_node_by_teid(parent, elems[i].node_teid);
        if (node == nullptr) {
            uvo_debug(hw, UVO_DBG_SCHED, "Node is missing for teid =%d\n", elems[i].node_teid);
            status = UVO_ERR_CFG;
            break;
        }
        node->sibling = nullptr;
        node->tc_num = tc_node->tc_num;
        AppendToLayerList(pi, node);
        if (i == 0 && first_teid != nullptr) {
            *first_teid = elems[0].node_teid;
        }
    }
    uvo_free(hw, buf);
    return status;
}

int uvo_sched_add_nodes_to_layer(uvo_port_info* pi, uvo_sched_node* tc_node, uvo_sched_node* parent, uint8_t layer,
                                 uint16_t count, uint32_t* first_teid, uint16_t* added)
{
    uvo_hw* hw = pi->hw;
    *added = 0;
    if (count == 0) {
        return UVO_SUCCESS;
    }
    uint32_t scratch = 0;
    uint32_t* teid_out = first_teid;
    uint16_t request = count;
    for (;;) {
        if (parent == nullptr || layer < hw->sw_entry_point_layer) {
            return UVO_ERR_PARAM;
        }
        // A layer whose nodes may have no children is full, never a divisor.
        const uint16_t max = uvo_sched_max_children(hw, parent->layer);
        int status = UVO_SUCCESS;
        if (parent->num_children + request > max) {
            status = parent == tc_node ? UVO_ERR_CFG : UVO_ERR_MAX_LIMIT;
        } else {
            uint16_t now = 0;
            status = uvo_sched_add_elems(pi, tc_node, parent, layer, request, &now, teid_out, nullptr);
        }
        if (status == UVO_SUCCESS) {
            *added = static_cast<uint16_t>(*added + request);
            teid_out = &scratch;  // the first TEID stays that of the first node added
            if (*added > count) {
                uvo_debug(hw, UVO_DBG_SCHED, "added extra nodes %d %d\n", count, *added);
                return UVO_ERR_CFG;
            }
            if (*added == count) {
                return UVO_SUCCESS;
            }
        } else if (status != UVO_ERR_MAX_LIMIT) {
            return status;
        }
        if (parent->num_children < max) {
            request = static_cast<uint16_t>(max - parent->num_children);
        } else {
            parent = parent->sibling;
            request = static_cast<uint16_t>(count - *added);
        }
    }
}

int uvo_sched_add_cfg_vsi(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t maxqs, uint8_t owner, bool enable)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    uvo_debug(hw, UVO_DBG_SCHED, "add/config VSI %d\n", handle);
    uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, handle);
    if (tc_node == nullptr || ctx == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS) {
        return UVO_ERR_PARAM;
    }
    uvo_sched_node* vsi_node = uvo_sched_get_vsi_node(pi, tc_node, handle);
    if (!enable) {
        if (vsi_node == nullptr || !vsi_node->in_use) {
            return UVO_SUCCESS;
        }
        const int status = uvo_sched_suspend_resume_elems(hw, vsi_node->info.node_teid, true);
        if (status == UVO_SUCCESS) {
            vsi_node->in_use = 0;
        }
        return status;
    }
    const uint8_t vsi_layer = uvo_sched_vsi_layer(hw);
    const uint8_t qgrp_layer = uvo_sched_qgrp_layer(hw);
    const uint8_t entry = hw->sw_entry_point_layer;
    if (vsi_layer >= UVO_SCHED_MAX_LAYERS || qgrp_layer >= UVO_SCHED_MAX_LAYERS || entry > vsi_layer) {
        return UVO_ERR_CFG;
    }
    if (vsi_node == nullptr) {
        std::array<uint16_t, UVO_SCHED_MAX_LAYERS> counts{};
        for (int layer = vsi_layer; layer >= entry; --layer) {
            if (layer == vsi_layer) {
                counts[layer] = 1;
                continue;
            }
            if (tc_node->num_children != 0 &&
                uvo_sched_layer_has_room(pi, tc_node->tc_num, static_cast<uint8_t>(layer))) {
                break;
            }
            counts[layer] = 1;
        }
        uvo_sched_node* reached = nullptr;
        const int status = uvo_sched_add_layers(pi, tc_node, tc_node, entry, vsi_layer, counts, nullptr, &reached);
        if (status != UVO_SUCCESS) {
            return status;
        }
        reached->vsi_handle = handle;
        vsi_node = uvo_sched_get_vsi_node(pi, tc_node, handle);
        if (vsi_node == nullptr) {
            return UVO_ERR_CFG;
        }
        ctx->vsi_node[tc] = vsi_node;
        vsi_node->in_use = 1;
        ctx->max_lanq[tc] = 0;
    }
    if (maxqs > ctx->max_lanq[tc]) {
        int status = GrowQueueContexts(hw, ctx, tc, maxqs);
        if (status != UVO_SUCCESS) {
            return status;
        }
        if (qgrp_layer > vsi_layer) {
            std::array<uint16_t, UVO_SCHED_MAX_LAYERS> counts{};
            uint32_t nodes = maxqs;
            for (int layer = qgrp_layer; layer > vsi_layer; --layer) {
                const uint16_t max = uvo_sched_max_children(hw, static_cast<uint8_t>(layer));
                nodes = max != 0 ? (nodes + max - 1) / max : nodes;
                counts[layer] = static_cast<uint16_t>(std::max<uint32_t>(nodes, 1));
            }
            uvo_sched_node* reached = nullptr;
            status = uvo_sched_add_layers(pi, tc_node, vsi_node, static_cast<uint8_t>(vsi_layer + 1), qgrp_layer,
                                          counts, &owner, &reached);
            if (status != UVO_SUCCESS) {
                return status;
            }
        }
        ctx->max_lanq[tc] = maxqs;
    }
    if (!vsi_node->in_use) {
        const int status = uvo_sched_suspend_resume_elems(hw, vsi_node->info.node_teid, false);
        if (status == UVO_SUCCESS) {
            vsi_node->in_use = 1;
        }
        return status;
    }
    return UVO_SUCCESS;
}

uvo_sched_node* uvo_sched_find_qparent(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t owner)
{
    if (pi == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS) {
        return nullptr;
    }
    uvo_hw* hw = pi->hw;
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, handle);
    if (ctx == nullptr || ctx->vsi_node[tc] == nullptr) {
        return nullptr;
    }
    uvo_sched_node* vsi_node = ctx->vsi_node[tc];
    const uint8_t qgrp_layer = uvo_sched_qgrp_layer(hw);
    if (qgrp_layer == uvo_sched_vsi_layer(hw)) {
        return vsi_node;
    }
    if (qgrp_layer >= UVO_SCHED_MAX_LAYERS || vsi_node->tc_num >= UVO_MAX_TRAFFIC_CLASS) {
        return nullptr;
    }
    const uint16_t max = uvo_sched_max_children(hw, qgrp_layer);
    uvo_sched_node* best = nullptr;
    for (uvo_sched_node* node = uvo_sched_layer_head(pi, vsi_node->tc_num, qgrp_layer); node != nullptr;
         node = node->sibling) {
        if (!uvo_sched_node_in_subtree(hw, vsi_node, node) || node->owner != owner || node->num_children >= max) {
            continue;
        }
        if (node->num_children == 0) {
            return node;
        }
        if (best == nullptr || node->num_children < best->num_children) {
            best = node;
        }
    }
    return best;
}

int uvo_rm_vsi_lan_cfg(uvo_port_info* pi, uint16_t handle)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    uvo_debug(hw, UVO_DBG_SCHED, "removing VSI %d\n", handle);
    uvo_vsi_ctx* ctx = uvo_is_vsi_valid(hw, handle) ? uvo_get_vsi_ctx(hw, handle) : nullptr;
    if (ctx == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    int status = UVO_SUCCESS;
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
        uvo_sched_node* vsi_node = tc_node != nullptr ? uvo_sched_get_vsi_node(pi, tc_node, handle) : nullptr;
        if (vsi_node == nullptr) {
            continue;
        }
        if (uvo_sched_is_leaf_present(vsi_node)) {
            uvo_debug(hw, UVO_DBG_SCHED, "VSI has leaf nodes in TC %d\n", tc);
            status = UVO_ERR_IN_USE;
            break;
        }
        for (uint8_t i = 0; i < vsi_node->num_children;) {
            if (vsi_node->children[i]->owner == 0) {
                uvo_free_sched_node(pi, vsi_node->children[i]);
                i = 0;
            } else {
                ++i;
            }
        }
        if (vsi_node->num_children == 0) {
            uvo_free_sched_node(pi, vsi_node);
            ctx->vsi_node[tc] = nullptr;
            uvo_sched_forget_agg_vsi(hw, handle);
        }
        ctx->max_lanq[tc] = 0;
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

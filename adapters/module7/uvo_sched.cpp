// Transmit scheduler of the `uvo` layer: the admin wrappers of the scheduler commands, the
// resource query, the scheduler clock, the default registers, the software copy of a
// port's tree built from the firmware's default topology, node lookups, TC nodes and map
// numbers, suspend and resume, the tree check, the burst size, and the clean-up.
#include "adapters/module7/uvo_sched.h"

#include <array>
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_sched_priv.h"

namespace {

constexpr uint64_t UVO_DBG_SCHED = 0x4000;

// One record of the map command: a TEID and its map number.
struct MapRecord {
    uint32_t teid;
    uint8_t map_num;
    uint8_t reserved[3];
};
static_assert(sizeof(MapRecord) == 8);

// Element-command descriptor: read flag, count of items in bytes 16-17.
int SendElemCommand(uvo_hw* hw, uint16_t opcode, uint16_t count, void* buf, uint16_t buf_size, uint16_t* done,
                    uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put16(&desc, 16, count);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS && done != nullptr) {
        *done = uvo_desc_get16(&desc, 18);
    }
    return status;
}

uint16_t ChildCapacity(const uvo_hw* hw, uint8_t layer) { return uvo_sched_max_children(hw, layer); }

// A zeroed node with a children array for its layer; null when memory is short.
uvo_sched_node* NewNode(uvo_hw* hw, uint8_t layer)
{
    auto* node = static_cast<uvo_sched_node*>(uvo_calloc(hw, 1, sizeof(uvo_sched_node)));
    if (node == nullptr) {
        return nullptr;
    }
    const uint16_t capacity = ChildCapacity(hw, layer);
    if (capacity != 0) {
        node->children = static_cast<uvo_sched_node**>(uvo_calloc(hw, capacity, sizeof(uvo_sched_node*)));
        if (node->children == nullptr) {
            uvo_free(hw, node);
            return nullptr;
        }
    }
    node->layer = layer;
    return node;
}

// Drops the node from the list of its TC and layer.
void UnlinkFromLayerList(uvo_port_info* pi, uvo_sched_node* node)
{
    if (node->tc_num >= UVO_MAX_TRAFFIC_CLASS || node->layer >= UVO_SCHED_MAX_LAYERS) {
        return;
    }
    uvo_sched_node** link = &pi->layer_first[node->tc_num][node->layer];
    while (*link != nullptr) {
        if (*link == node) {
            *link = node->sibling;
            break;
        }
        link = &(*link)->sibling;
    }
    node->sibling = nullptr;
}

// Frees a node and its subtree; with firmware set, the nodes the firmware must forget are
// deleted there too (not after a device reset, which took them already).
void FreeNode(uvo_port_info* pi, uvo_sched_node* node, bool firmware)
{
    uvo_hw* hw = pi->hw;
    while (node->num_children != 0) {
        FreeNode(pi, node->children[0], firmware);
    }
    const uint8_t type = node->info.elem_type;
    if (firmware && node->parent != nullptr && node->layer >= hw->sw_entry_point_layer &&
        type != UVO_AQC_ELEM_TYPE_ROOT_PORT && type != UVO_AQC_ELEM_TYPE_TC && type != UVO_AQC_ELEM_TYPE_LEAF) {
        uvo_sched_remove_elems(hw, node->parent, node->info.node_teid);
    }
    if (node->parent != nullptr) {
        uvo_sched_unlink_child(node->parent, node);
        UnlinkFromLayerList(pi, node);
    }
    uvo_free(hw, node->children);
    uvo_free(hw, node);
}

void FreeWholeTree(uvo_port_info* pi, bool firmware = true)
{
    if (pi->root != nullptr) {
        FreeNode(pi, pi->root, firmware);
        pi->root = nullptr;
    }
    std::memset(pi->layer_first, 0, sizeof(pi->layer_first));
}

}  // namespace

void uvo_sched_unlink_child(uvo_sched_node* parent, uvo_sched_node* node)
{
    for (uint8_t i = 0; i < parent->num_children; ++i) {
        if (parent->children[i] != node) {
            continue;
        }
        for (uint8_t j = i; j + 1 < parent->num_children; ++j) {
            parent->children[j] = parent->children[j + 1];
        }
        parent->children[--parent->num_children] = nullptr;
        return;
    }
}

// ---- admin wrappers ----

int uvo_aq_get_dflt_topo(uvo_hw* hw, uint8_t lport, void* buf, uint16_t buf_size, uint8_t* num_branches,
                         uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_dflt_topo);
    uvo_desc_put8(&desc, 16, lport);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS && num_branches != nullptr) {
        *num_branches = uvo_desc_get8(&desc, 17);
    }
    return status;
}

int uvo_aq_add_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                           uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_add_sched_elems, groups, buf, buf_size, done, cd);
}

int uvo_aq_query_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                             uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_query_sched_elems, groups, buf, buf_size, done, cd);
}

int uvo_aq_delete_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                              uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_delete_sched_elems, groups, buf, buf_size, done, cd);
}

int uvo_aq_query_sched_res(uvo_hw* hw, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_query_sched_res);
    return uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
}

int uvo_aq_map_nodes(uvo_hw* hw, uint16_t records, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_map_nodes, records, buf, buf_size, nullptr, cd);
}

int uvo_aq_cfg_sched_elems(uvo_hw* hw, uint16_t elems, void* buf, uint16_t buf_size, uint16_t* done,
                           uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_cfg_sched_elems, elems, buf, buf_size, done, cd);
}

int uvo_aq_move_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                            uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_move_sched_elems, groups, buf, buf_size, done, cd);
}

int uvo_aq_suspend_sched_elems(uvo_hw* hw, uint16_t teids, void* buf, uint16_t buf_size, uint16_t* done,
                               uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_suspend_sched_elems, teids, buf, buf_size, done, cd);
}

int uvo_aq_resume_sched_elems(uvo_hw* hw, uint16_t teids, void* buf, uint16_t buf_size, uint16_t* done,
                              uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_resume_sched_elems, teids, buf, buf_size, done, cd);
}

int uvo_aq_add_rl_profile(uvo_hw* hw, uint16_t profiles, void* buf, uint16_t buf_size, uint16_t* done,
                          uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_add_rl_profiles, profiles, buf, buf_size, done, cd);
}

int uvo_aq_query_rl_profile(uvo_hw* hw, uint16_t profiles, void* buf, uint16_t buf_size, uint16_t* done,
                            uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_query_rl_profiles, profiles, buf, buf_size, done, cd);
}

int uvo_aq_remove_rl_profile(uvo_hw* hw, uint16_t profiles, void* buf, uint16_t buf_size, uint16_t* done,
                             uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_remove_rl_profiles, profiles, buf, buf_size, done, cd);
}

int uvo_aq_query_node_to_root(uvo_hw* hw, uint32_t teid, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_query_node_to_root);
    uvo_desc_put32(&desc, 16, teid);
    return uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
}

int uvo_aq_sched_cmd_0416(uvo_hw* hw, uint16_t count, void* buf, uint16_t buf_size, uint16_t* done,
                          uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_sched_cmd_0416, count, buf, buf_size, done, cd);
}

int uvo_aq_sched_cmd_0419(uvo_hw* hw, uint16_t count, void* buf, uint16_t buf_size, uint16_t* done,
                          uvo_aq_desc** cd)
{
    return SendElemCommand(hw, uvo_aqc_opc_sched_cmd_0419, count, buf, buf_size, done, cd);
}

int uvo_sched_query_elem(uvo_hw* hw, uint32_t teid, uvo_sched_elem_data* out)
{
    struct {
        uvo_aqc_txsched_elem_hdr hdr;
        uvo_sched_elem_data elem;
    } buf{};
    static_assert(sizeof(buf) == 32);
    buf.hdr.num_elems = 1;
    buf.elem.node_teid = teid;
    uint16_t done = 0;
    const int status = uvo_aq_query_sched_elems(hw, 1, &buf, sizeof(buf), &done, nullptr);
    if (status != UVO_SUCCESS || done != 1) {
        uvo_debug(hw, UVO_DBG_SCHED, "query element failed\n");
        return status != UVO_SUCCESS ? status : UVO_ERR_CFG;
    }
    *out = buf.elem;
    return UVO_SUCCESS;
}

// ---- resources, clock, registers, burst size ----

int uvo_sched_query_res_alloc(uvo_hw* hw)
{
    if (hw->pipe.layer_props != nullptr) {
        return UVO_SUCCESS;
    }
    uvo_aqc_query_txsched_res_resp answer{};
    const int status = uvo_aq_query_sched_res(hw, &answer, sizeof(answer), nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uint16_t layers = answer.sched_logical_layers;
    // The answer has room for nine layer records; a count beyond them is not usable.
    if (layers == 0 || layers > UVO_SCHED_MAX_LAYERS) {
        uvo_debug(hw, UVO_DBG_SCHED, "unexpected scheduler layer count %u\n", layers);
        return UVO_ERR_CFG;
    }
    hw->num_tx_sched_layers = static_cast<uint8_t>(layers);
    hw->pipe.sched_phys_layers = static_cast<uint8_t>(answer.sched_phys_layers);
    hw->pipe.flattening_map = answer.flattening_bitmap;
    hw->pipe.max_domains = answer.max_pf_domains;
    for (uint16_t i = 0; i + 1 < layers; ++i) {
        hw->pipe.children_per_layer[i] = answer.layers[i + 1].max_sibl_grp_sz;
    }
    hw->pipe.layer_props =
        static_cast<uvo_sched_layer_props*>(uvo_memdup(hw, answer.layers, layers * sizeof(uvo_sched_layer_props),
                                                       UVO_NONDMA_MEM));
    return hw->pipe.layer_props == nullptr ? UVO_ERR_NO_MEMORY : UVO_SUCCESS;
}

void uvo_sched_read_clk_freq(uvo_hw* hw)
{
    static constexpr std::array<uint32_t, 4> frequencies = {367647059, 416666667, 446428571, 390625000};
    hw->psm_clk_freq = frequencies[(uvo_rd32(hw, UVO_SCHED_CLK_REGISTER) >> 4) & 0x3];
}

void uvo_program_default_regs(uvo_hw* hw)
{
    struct DefaultRegister {
        uint32_t reg;
        std::array<uint8_t, 4> bytes;
    };
    static constexpr std::array<DefaultRegister, 4> defaults = {{
        {0x458000, {0x02, 0x1F, 0x01, 0x1F}},
        {0x458800, {0x02, 0x0F, 0x01, 0x0F}},
        {0x459000, {0x20, 0x04, 0x28, 0x04}},
        {0x459800, {0x21, 0x04, 0x29, 0x04}},
    }};
    for (const DefaultRegister& d : defaults) {
        const uint32_t value = d.bytes[0] | (d.bytes[1] & 0x1Fu) << 8 | static_cast<uint32_t>(d.bytes[2]) << 16 |
                               (d.bytes[3] & 0x1Fu) << 24;
        uvo_wr32(hw, d.reg, value);
    }
}

int uvo_sched_set_burst_size(uvo_hw* hw, uint32_t bytes)
{
    if (bytes < UVO_SCHED_MIN_BURST_SIZE || bytes > UVO_SCHED_MAX_BURST_SIZE) {
        return UVO_ERR_PARAM;
    }
    // Nearest multiple of 64: up when bit 5 is set.
    const uint32_t in64 = (bytes & 0x20) != 0 ? (bytes & ~0x3Fu) + 64 : bytes & ~0x3Fu;
    if (in64 <= 2047u * 64) {
        hw->max_burst_size = static_cast<uint16_t>(in64 / 64);
        return UVO_SUCCESS;
    }
    const uint32_t in1k = (bytes & 0x200) != 0 ? (bytes & ~0x3FFu) + 1024 : bytes & ~0x3FFu;
    hw->max_burst_size = static_cast<uint16_t>(in1k / 1024) | UVO_SCHED_BURST_KBYTE_UNITS;
    return UVO_SUCCESS;
}

// ---- the tree ----

uvo_sched_node* uvo_sched_find_node_by_teid(uvo_sched_node* start, uint32_t teid)
{
    if (start == nullptr) {
        return nullptr;
    }
    if (start->info.node_teid == teid) {
        return start;
    }
    if (start->num_children == 0 || start->layer >= UVO_SCHED_MAX_LAYERS ||
        start->info.elem_type == UVO_AQC_ELEM_TYPE_LEAF) {
        return nullptr;
    }
    for (uint8_t i = 0; i < start->num_children; ++i) {
        if (start->children[i]->info.node_teid == teid) {
            return start->children[i];
        }
    }
    for (uint8_t i = 0; i < start->num_children; ++i) {
        if (uvo_sched_node* found = uvo_sched_find_node_by_teid(start->children[i], teid)) {
            return found;
        }
    }
    return nullptr;
}

uvo_sched_node* uvo_sched_get_node(uvo_port_info* pi, uint32_t teid)
{
    if (pi == nullptr) {
        return nullptr;
    }
    uvo_acquire_lock(&pi->sched_lock);
    uvo_sched_node* node = uvo_sched_find_node_by_teid(pi->root, teid);
    uvo_release_lock(&pi->sched_lock);
    if (node == nullptr) {
        uvo_debug(pi->hw, UVO_DBG_SCHED, "Node not found for teid=0x%x\n", teid);
    }
    return node;
}

uint16_t uvo_sched_max_children(const uvo_hw* hw, uint8_t layer)
{
    return layer < UVO_SCHED_MAX_LAYERS ? hw->pipe.children_per_layer[layer] : 0;
}

uint8_t uvo_sched_vsi_layer(const uvo_hw* hw)
{
    switch (hw->num_tx_sched_layers) {
    case 9:
        return 5;
    case 5:
        return 3;
    default:
        return hw->sw_entry_point_layer;
    }
}

uint8_t uvo_sched_qgrp_layer(const uvo_hw* hw)
{
    return hw->num_tx_sched_layers >= 2 ? static_cast<uint8_t>(hw->num_tx_sched_layers - 2) : 0;
}

uint8_t uvo_sched_agg_layer(const uvo_hw* hw)
{
    return hw->num_tx_sched_layers == 9 ? 3 : hw->sw_entry_point_layer;
}

uvo_sched_node* uvo_sched_get_tc_node(uvo_port_info* pi, uint8_t tc)
{
    if (pi == nullptr || pi->root == nullptr) {
        return nullptr;
    }
    for (uint8_t i = 0; i < pi->root->num_children; ++i) {
        if (pi->root->children[i]->tc_num == tc) {
            return pi->root->children[i];
        }
    }
    return nullptr;
}

int uvo_sched_add_node(uvo_port_info* pi, uint8_t layer, const uvo_sched_elem_data* info, uvo_sched_node* prealloc)
{
    if (pi == nullptr || info == nullptr || layer >= UVO_SCHED_MAX_LAYERS) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    uvo_sched_node* parent = uvo_sched_find_node_by_teid(pi->root, info->parent_teid);
    if (parent == nullptr) {
        uvo_debug(hw, UVO_DBG_SCHED, "Parent Node not found for parent_teid=0x%x\n", info->parent_teid);
        return UVO_ERR_PARAM;
    }
    // The children array holds what the parent's layer allows; a firmware topology with
    // more children than that cannot be kept.
    if (parent->num_children >= ChildCapacity(hw, parent->layer)) {
        uvo_debug(hw, UVO_DBG_SCHED, "Parent node 0x%x has no room for another child\n", info->parent_teid);
        return UVO_ERR_MAX_LIMIT;
    }
    uvo_sched_elem_data elem{};
    const int status = uvo_sched_query_elem(hw, info->node_teid, &elem);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_sched_node* node = prealloc;
    if (node == nullptr) {
        node = NewNode(hw, layer);
        if (node == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
    } else if (node->children == nullptr && ChildCapacity(hw, layer) != 0) {
        node->children =
            static_cast<uvo_sched_node**>(uvo_calloc(hw, ChildCapacity(hw, layer), sizeof(uvo_sched_node*)));
        if (node->children == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
    }
    node->in_use = 1;
    node->parent = parent;
    node->layer = layer;
    node->info = elem;
    parent->children[parent->num_children++] = node;
    return UVO_SUCCESS;
}

int uvo_sched_remove_elems(uvo_hw* hw, uvo_sched_node* parent, uint32_t teid)
{
    struct {
        uvo_aqc_txsched_elem_hdr hdr;
        uint32_t teid;
    } buf{};
    static_assert(sizeof(buf) == 12);
    buf.hdr.parent_teid = parent->info.node_teid;
    buf.hdr.num_elems = 1;
    buf.teid = teid;
    uint16_t done = 0;
    const int status = uvo_aq_delete_sched_elems(hw, 1, &buf, sizeof(buf), &done, nullptr);
    if (status != UVO_SUCCESS || done != 1) {
        uvo_debug(hw, UVO_DBG_SCHED, "remove node failed FW error %d\n", static_cast<int>(hw->adminq.last_send_status));
    }
    return status;
}

void uvo_free_sched_node(uvo_port_info* pi, uvo_sched_node* node)
{
    if (pi != nullptr && node != nullptr) {
        FreeNode(pi, node, true);
    }
}

int uvo_sched_init_port(uvo_port_info* pi)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    if (!hw->full_init) {
        return UVO_SUCCESS;
    }
    // A second set-up (after a device reset) replaces the tree of the first; the reset
    // already took its nodes from the firmware.
    FreeWholeTree(pi, false);
    pi->port_state = 0;
    std::array<uvo_aqc_topo_branch, UVO_SCHED_DFLT_TOPO_BUF_SIZE / sizeof(uvo_aqc_topo_branch)> branches{};
    std::array<uint8_t, UVO_SCHED_DFLT_TOPO_BUF_SIZE> buf{};
    uint8_t num_branches = 0;
    int status = uvo_aq_get_dflt_topo(hw, pi->lport, buf.data(), static_cast<uint16_t>(buf.size()), &num_branches,
                                      nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    std::memcpy(branches.data(), buf.data(), sizeof(uvo_aqc_topo_branch) * UVO_TXSCHED_MAX_BRANCHES);
    if (num_branches < 1 || num_branches > UVO_TXSCHED_MAX_BRANCHES) {
        uvo_debug(hw, UVO_DBG_SCHED, "num_branches unexpected %d\n", num_branches);
        return UVO_ERR_PARAM;
    }
    const uint16_t num_elems = branches[0].hdr.num_elems;
    if (num_elems < 1 || num_elems > UVO_SCHED_MAX_LAYERS) {
        uvo_debug(hw, UVO_DBG_SCHED, "num_elems unexpected %d\n", num_elems);
        return UVO_ERR_PARAM;
    }
    const uvo_sched_elem_data* first = branches[0].elems;
    pi->last_node_teid = first[num_elems - 1].node_teid;
    if (num_elems > 2 && first[num_elems - 1].elem_type == UVO_AQC_ELEM_TYPE_LEAF) {
        pi->last_node_teid = first[num_elems - 2].node_teid;
    }

    pi->root = NewNode(hw, 0);
    if (pi->root == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    pi->root->in_use = 1;
    pi->root->info = first[0];
    for (uint8_t i = 0; i < num_branches; ++i) {
        // Each branch holds at most nine elements in its 224-byte group.
        const uint16_t count = branches[i].hdr.num_elems < UVO_SCHED_MAX_LAYERS ? branches[i].hdr.num_elems
                                                                               : UVO_SCHED_MAX_LAYERS;
        for (uint8_t j = 1; j < count; ++j) {
            if (first[j].elem_type == UVO_AQC_ELEM_TYPE_ENTRY_POINT) {
                hw->sw_entry_point_layer = j;
            }
            status = uvo_sched_add_node(pi, j, &branches[i].elems[j], nullptr);
            if (status != UVO_SUCCESS) {
                FreeWholeTree(pi);
                return status;
            }
        }
    }

    // The firmware's default leaf goes; so does the first generic node below the entry layer.
    uvo_sched_node* node = pi->root;
    while (node->num_children != 0) {
        node = node->children[0];
    }
    if (node->info.elem_type == UVO_AQC_ELEM_TYPE_LEAF &&
        uvo_sched_remove_elems(hw, node->parent, node->info.node_teid) == UVO_SUCCESS) {
        uvo_free_sched_node(pi, node);
    }
    for (node = pi->root; node != nullptr; node = node->num_children != 0 ? node->children[0] : nullptr) {
        const uint8_t type = node->info.elem_type;
        if (node->layer >= hw->sw_entry_point_layer && type != UVO_AQC_ELEM_TYPE_ROOT_PORT &&
            type != UVO_AQC_ELEM_TYPE_TC) {
            uvo_free_sched_node(pi, node);
            break;
        }
    }

    pi->port_state = UVO_PORT_STATE_READY;
    uvo_init_lock(&pi->sched_lock);
    // Profile records kept from before a reset name profiles the firmware no longer has.
    uvo_sched_drop_rl_profiles(hw);
    return UVO_SUCCESS;
}

// ---- TC nodes ----

int uvo_sched_add_tc_nodes(uvo_port_info* pi)
{
    if (pi == nullptr || pi->root == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    constexpr uint8_t tc_count = 3;
    struct {
        uvo_aqc_txsched_elem_hdr hdr;
        uvo_sched_elem_data elems[tc_count];
    } buf{};
    static_assert(sizeof(buf) == 80);
    uvo_acquire_lock(&pi->sched_lock);
    buf.hdr.parent_teid = pi->root->info.node_teid;
    buf.hdr.num_elems = tc_count;
    for (uvo_sched_elem_data& elem : buf.elems) {
        elem.parent_teid = pi->root->info.node_teid;
        elem.elem_type = UVO_AQC_ELEM_TYPE_TC;
        elem.valid_sections = UVO_AQC_ELEM_VALID_GENERIC | UVO_AQC_ELEM_VALID_CIR | UVO_AQC_ELEM_VALID_EIR;
        elem.cir_bw_weight = 4;
        elem.eir_bw_weight = 4;
    }
    uint16_t done = 0;
    int status = uvo_aq_add_sched_elems(hw, 1, &buf, sizeof(buf), &done, nullptr);
    if (status != UVO_SUCCESS || done != 1) {
        uvo_debug(hw, UVO_DBG_SCHED, "add node failed FW Error %d\n", static_cast<int>(hw->adminq.last_send_status));
        uvo_release_lock(&pi->sched_lock);
        return UVO_ERR_CFG;
    }
    for (uint8_t i = 0; i < tc_count; ++i) {
        status = uvo_sched_add_node(pi, 1, &buf.elems[i], nullptr);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_SCHED, "add nodes in SW DB failed status =%d\n", status);
            break;
        }
        uvo_sched_node* node = uvo_sched_find_node_by_teid(pi->root, buf.elems[i].node_teid);
        if (node == nullptr) {
            uvo_debug(hw, UVO_DBG_SCHED, "Node is missing for teid =%d\n", buf.elems[i].node_teid);
            status = UVO_ERR_CFG;
            break;
        }
        node->sibling = nullptr;
        node->tc_num = static_cast<uint8_t>(i + 1);
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

int uvo_sched_map_tc_nodes(uvo_port_info* pi)
{
    if (pi == nullptr || pi->root == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    const uint8_t count = pi->root->num_children;
    if (count == 0) {
        return UVO_SUCCESS;
    }
    // One record for every child of the root, however many there are.
    auto* records = static_cast<MapRecord*>(uvo_calloc(hw, count, sizeof(MapRecord)));
    if (records == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uvo_acquire_lock(&pi->sched_lock);
    for (uint8_t i = 0; i < count; ++i) {
        uvo_sched_node* child = pi->root->children[i];
        child->map_num = static_cast<uint8_t>(i + 4 * pi->lport);
        records[i].teid = child->info.node_teid;
        records[i].map_num = child->map_num;
    }
    const int status =
        uvo_aq_map_nodes(hw, count, records, static_cast<uint16_t>(count * sizeof(MapRecord)), nullptr);
    uvo_release_lock(&pi->sched_lock);
    uvo_free(hw, records);
    return status;
}

// ---- clean-up ----

void uvo_sched_cleanup_port(uvo_port_info* pi)
{
    if (pi == nullptr || pi->port_state != UVO_PORT_STATE_READY) {
        return;
    }
    uvo_hw* hw = pi->hw;
    pi->port_state = 0;
    uvo_acquire_lock(&pi->sched_lock);
    if (!(hw->qvlo_mode && (pi->port_flags & UVO_PORT_FLAG_SERVICE) != 0)) {
        for (uvo_list_head& head : hw->pipe.rl_profiles) {
            while (head.next != nullptr && !uvo_list_empty(&head)) {
                auto* profile = reinterpret_cast<uvo_rl_profile_info*>(reinterpret_cast<uint8_t*>(head.next) -
                                                                       offsetof(uvo_rl_profile_info, list_entry));
                profile->prof_id_ref = 0;
                if (uvo_sched_del_rl_profile(hw, profile) != UVO_SUCCESS) {
                    uvo_debug(hw, UVO_DBG_SCHED, "Remove rl profile failed\n");
                    uvo_list_del(&profile->list_entry);
                    uvo_free(hw, profile);
                }
            }
        }
    }
    FreeWholeTree(pi);
    uvo_release_lock(&pi->sched_lock);
}

void uvo_sched_cleanup_all(uvo_hw* hw)
{
    if (hw == nullptr) {
        return;
    }
    uvo_free(hw, hw->pipe.layer_props);
    hw->pipe.layer_props = nullptr;
    if (hw->port_info != nullptr) {
        if (!hw->switch_mode) {
            uvo_sched_cleanup_port(&hw->port_info[0]);
        } else {
            // Ports sit at their bits of the port bitmap, however sparse.
            for (uint32_t bit = 0; bit < UVO_MAX_PORTS; ++bit) {
                if ((hw->port_bitmap & (1u << bit)) != 0) {
                    uvo_sched_cleanup_port(&hw->port_info[bit]);
                }
            }
        }
    }
    hw->num_tx_sched_layers = 0;
    hw->pipe.sched_phys_layers = 0;
    hw->pipe.flattening_map = 0;
    hw->pipe.max_domains = 0;
}



int uvo_sched_rm_tc_nodes(uvo_port_info* pi)
{
    if (pi == nullptr || pi->root == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    int status = UVO_SUCCESS;
    uvo_acquire_lock(&pi->sched_lock);
    while (status == UVO_SUCCESS && pi->root->num_children > 1) {
        uvo_sched_node* node = pi->root->children[pi->root->num_children - 1];
        const uint32_t teid = node->info.node_teid;
        uvo_free_sched_node(pi, node);
        status = uvo_sched_remove_elems(hw, pi->root, teid);
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

int uvo_sched_copy_tc_map(uvo_port_info* pi, uvo_port_info* other, uint8_t count)
{
    if (pi == nullptr || other == nullptr || pi->root == nullptr || other->root == nullptr ||
        pi->root->num_children < count || other->root->num_children < count || count == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    auto* records = static_cast<MapRecord*>(uvo_calloc(hw, count, sizeof(MapRecord)));
    if (records == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uvo_acquire_lock(&pi->sched_lock);
    uvo_acquire_lock(&other->sched_lock);
    for (uint8_t i = 0; i < count; ++i) {
        uvo_sched_node* child = other->root->children[i];
        child->map_num = pi->root->children[i]->map_num;
        records[i].teid = child->info.node_teid;
        records[i].map_num = child->map_num;
    }
    const int status =
        uvo_aq_map_nodes(hw, count, records, static_cast<uint16_t>(count * sizeof(MapRecord)), nullptr);
    uvo_release_lock(&other->sched_lock);
    uvo_release_lock(&pi->sched_lock);
    uvo_free(hw, records);
    return status;
}

int uvo_sched_suspend_resume_elems(uvo_hw* hw, uint32_t teid, bool suspend)
{
    uint16_t done = 0;
    const int status = suspend ? uvo_aq_suspend_sched_elems(hw, 1, &teid, sizeof(teid), &done, nullptr)
                               : uvo_aq_resume_sched_elems(hw, 1, &teid, sizeof(teid), &done, nullptr);
    if (status != UVO_SUCCESS || done != 1) {
        uvo_debug(hw, UVO_DBG_SCHED, "suspend/resume failed\n");
    }
    return status;
}

bool uvo_sched_validate_tree(uvo_hw* hw, uvo_sched_node* node)
{
    if (node == nullptr) {
        return true;
    }
    for (uint8_t i = 0; i < node->num_children; ++i) {
        if (!uvo_sched_validate_tree(hw, node->children[i])) {
            return false;
        }
    }
    uvo_sched_elem_data elem{};
    if (uvo_sched_query_elem(hw, node->info.node_teid, &elem) != UVO_SUCCESS) {
        return false;
    }
    if (std::memcmp(&elem, &node->info, sizeof(elem)) != 0) {
        uvo_debug(hw, UVO_DBG_SCHED, "Node mismatch for teid=0x%x\n", node->info.node_teid);
        return false;
    }
    return true;
}

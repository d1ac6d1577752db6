// Scheduler bandwidth: rate-limit profiles computed from a rate and the scheduler clock,
// shared by the nodes that ask for the same rate, counted and removed when unused; minimum,
// maximum and shared limits, weights and priorities of queues, VSIs, aggregators, TC nodes
// and the root, kept in bandwidth records and replayed after a reset.
#include <cstring>

#include "adapters/module7/uvo_lan.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_sched_priv.h"

namespace {

// Mask passed with this code's uvo_debug calls, so its messages share one debug category.
constexpr uint64_t UVO_DBG_SCHED = 0x4000;
// Offset of the embedded list link, which uvo_sched_for_each needs to get from a link back to its
// uvo_rl_profile_info.
constexpr size_t PROFILE_LINK = offsetof(uvo_rl_profile_info, list_entry);
// Compared with a multiplier scaled by 10000 plus 5000 for rounding. The smallest sum that passes
// is 1290000, which divides down to 129.
constexpr int64_t MULTIPLIER_FLOOR = 1289999;  // a rounded multiplier above 128
// Bit 15 of the wake-up value marks a plain whole number of clock ticks. The other form keeps its
// whole part in bits 9 to 14, so the two can't be confused.
constexpr uint32_t WAKE_UP_WHOLE = 0x8000;

// A type that is neither minimum nor maximum comes out as the shared profile type, so callers must
// reject unknown rate types before they rely on the result. SetNodeBw does it by range and
// SetNodeBwLimit through ProfileLayer.
uint8_t ProfileType(uint8_t rl_type)
{
    return rl_type == UVO_MIN_BW   ? UVO_AQC_RL_PROFILE_TYPE_CIR
           : rl_type == UVO_MAX_BW ? UVO_AQC_RL_PROFILE_TYPE_EIR
                                   : UVO_AQC_RL_PROFILE_TYPE_SRL;
}

// The record's flag and value of a rate type; false for another type.
bool RateField(uvo_bw_record* record, uint8_t rl_type, uint32_t** value, uint32_t* flag)
{
    // The default case leaves both outputs as they were, so a caller may use them only after a
    // true result.
    switch (rl_type) {
    case UVO_MIN_BW:
        *value = &record->committed_rate;
        *flag = UVO_BW_TYPE_CIR;
        return true;
    case UVO_MAX_BW:
        *value = &record->excess_rate;
        *flag = UVO_BW_TYPE_EIR;
        return true;
    case UVO_SHARED_BW:
        *value = &record->shared_rate;
        *flag = UVO_BW_TYPE_SHARED;
        return true;
    default:
        return false;
    }
}

// A rate sets the type's flag and value; the default clears both.
int RecordRate(uvo_bw_record* record, uint8_t rl_type, uint32_t bw)
{
    uint32_t* value = nullptr;
    uint32_t flag = 0;
    // An unknown rate type is refused before the record is touched.
    if (!RateField(record, rl_type, &value, &flag)) {
        return UVO_ERR_PARAM;
    }
    if (bw == UVO_SCHED_DFLT_BW) {
        // With the flag gone, uvo_sched_replay_node_bw skips this rate, so a limit that was reset
        // does not come back on replay.
        record->bw_flags &= ~flag;
        *value = 0;
    } else {
        record->bw_flags |= flag;
        *value = bw;
    }
    return UVO_SUCCESS;
}

// A weight of 0 clears the type's weight flag.
void RecordWeight(uvo_bw_record* record, uint8_t rl_type, uint16_t weight)
{
    // A type other than UVO_MIN_BW is stored as the excess weight. Both callers reach this point
    // after the type has been checked, in SetWeights itself or by uvo_sched_cfg_node_bw_alloc.
    const uint32_t flag = rl_type == UVO_MIN_BW ? UVO_BW_TYPE_CIR_WT : UVO_BW_TYPE_EIR_WT;
    (rl_type == UVO_MIN_BW ? record->committed_weight : record->excess_weight) = weight;
    record->bw_flags = weight != 0 ? record->bw_flags | flag : record->bw_flags & ~flag;
}

// Picks the layer whose profile list serves a node at the given layer. Minimum and maximum
// profiles must exist at the node's own layer, while a shared profile may also come from a direct
// neighbour. With shared profiles at layer 6 only, a node at layer 5 gets 6, one at layer 7 gets
// 6, and one at layer 4 gets the invalid layer number.
uint8_t ProfileLayer(uvo_hw* hw, uint8_t rl_type, uint8_t layer)
{
    const uint8_t layers = hw->num_tx_sched_layers;
    // Checked before props is indexed. It also covers the time before the layer properties are
    // loaded.
    if (layer >= layers || hw->pipe.layer_props == nullptr) {
        return UVO_SCHED_INVAL_LAYER_NUM;
    }
    const uvo_sched_layer_props* props = hw->pipe.layer_props;
    switch (rl_type) {
    case UVO_MIN_BW:
        return props[layer].max_cir_rl_profiles != 0 ? layer : UVO_SCHED_INVAL_LAYER_NUM;
    case UVO_MAX_BW:
        return props[layer].max_eir_rl_profiles != 0 ? layer : UVO_SCHED_INVAL_LAYER_NUM;
    case UVO_SHARED_BW:
        // The order matters: the node's own layer wins, then the one below it, then the one above.
        // SharedLayerFits and SharedCarrier are written for these three outcomes.
        if (props[layer].max_srl_profiles != 0) {
            return layer;
        }
        // The sum is computed as an int and tested against the layer count first, so the bottom
        // layer does not read past the properties.
        if (layer + 1 < layers && props[layer + 1].max_srl_profiles != 0) {
            return static_cast<uint8_t>(layer + 1);
        }
        if (layer > 0 && props[layer - 1].max_srl_profiles != 0) {
            return static_cast<uint8_t>(layer - 1);
        }
        return UVO_SCHED_INVAL_LAYER_NUM;
    default:
        return UVO_SCHED_INVAL_LAYER_NUM;
    }
}

// Searches one layer's list either by firmware id or by rate. With by_id set the bw argument is
// ignored, otherwise id is. The profile type is compared in both modes, so a minimum and a maximum
// profile of the same rate stay separate entries.
uvo_rl_profile_info* FindProfile(uvo_hw* hw, uint8_t layer, uint8_t profile_type, uint32_t bw, uint16_t id, bool by_id)
{
    uvo_rl_profile_info* found = nullptr;
    uvo_sched_for_each<uvo_rl_profile_info>(&hw->pipe.rl_profiles[layer], PROFILE_LINK, [&](uvo_rl_profile_info* p) {
        // The walk does not stop early, so the null test keeps the first match. The low two bits
        // of flags hold the profile type.
        if (found == nullptr && (p->profile.flags & 0x3) == profile_type &&
            (by_id ? p->profile.profile_id == id : p->bw == bw)) {
            found = p;
        }
    });
    return found;
}

// A new profile of the rate at the layer, made in firmware and kept with no users.
uvo_rl_profile_info* AddProfile(uvo_hw* hw, uint8_t rl_type, uint32_t bw, uint8_t layer)
{
    uint16_t encode = 0;
    uint16_t multiply = 0;
    uint16_t wake_up = 0;
    // The range test comes first, so a rate outside the limits never reaches the encoding. A rate
    // the clock cannot express also ends here, before memory is taken.
    if (bw < UVO_SCHED_MIN_BW || bw > UVO_SCHED_MAX_BW ||
        !uvo_sched_rl_params(bw, hw->psm_clk_freq, &encode, &multiply, &wake_up)) {
        return nullptr;
    }
    auto* info = static_cast<uvo_rl_profile_info*>(uvo_calloc(hw, 1, sizeof(uvo_rl_profile_info)));
    if (info == nullptr) {
        return nullptr;
    }
    // The firmware level counts from one: layer 0 becomes level 1.
    info->profile.level = static_cast<uint8_t>(layer + 1);
    info->profile.flags = ProfileType(rl_type);
    info->profile.max_burst_size = hw->max_burst_size;
    info->profile.rl_multiply = multiply;
    info->profile.wake_up_calc = wake_up;
    info->profile.rl_encode = encode;
    uint16_t done = 0;
    // The command counts as done when it succeeds and also reports one processed entry. The
    // profile id is not filled in above, so it has to come back in this same buffer, where
    // SetNodeBw reads it.
    if (uvo_aq_add_rl_profile(hw, 1, &info->profile, sizeof(info->profile), &done, nullptr) != UVO_SUCCESS ||
        done != 1) {
        // The entry is not linked yet, so freeing it is the whole cleanup.
        uvo_free(hw, info);
        return nullptr;
    }
    info->bw = bw;
    // A zeroed list head is set up when the first profile arrives. Doing this on a list already in
    // use would lose its entries, hence the test on next.
    if (hw->pipe.rl_profiles[layer].next == nullptr) {
        uvo_list_init_head(&hw->pipe.rl_profiles[layer]);
    }
    // The zeroed allocation leaves prof_id_ref at 0. Until SetNodeBw counts a user,
    // uvo_sched_rm_unused_rl_prof may free this entry.
    uvo_list_add_tail(&info->list_entry, &hw->pipe.rl_profiles[layer]);
    return info;
}

// Moves a node to the profile of the wanted rate: find or create the profile, point the node at
// it, count the new user, then release the old profile. A profile already present for the rate is
// reused, so two nodes at the same layer with the same rate and type share one firmware entry.
int SetNodeBw(uvo_hw* hw, uvo_sched_node* node, uint8_t rl_type, uint32_t bw, uint8_t layer)
{
    // The range test relies on the three rate types being consecutive, from UVO_MIN_BW to
    // UVO_SHARED_BW.
    if (rl_type < UVO_MIN_BW || rl_type > UVO_SHARED_BW || layer >= hw->num_tx_sched_layers) {
        return UVO_ERR_PARAM;
    }
    const uint8_t type = ProfileType(rl_type);
    uvo_rl_profile_info* profile = FindProfile(hw, layer, type, bw, 0, false);
    if (profile == nullptr) {
        profile = AddProfile(hw, rl_type, bw, layer);
        if (profile == nullptr) {
            return UVO_ERR_PARAM;
        }
    }
    // Must be read before the update, because a successful update overwrites the id kept in
    // node->info.
    const uint16_t old_id = uvo_sched_get_node_rl_prof_id(node, rl_type);
    const uint16_t new_id = profile->profile.profile_id;
    const int status = uvo_sched_set_node_rl_prof_id(hw, node, rl_type, new_id);
    // The count has not been raised at this point. A profile created just above stays at zero
    // users and is collected by a later sweep.
    if (status != UVO_SUCCESS) {
        return status;
    }
    ++profile->prof_id_ref;
    // Nothing is released when the node had no valid id for this type, or when a minimum or
    // maximum id was 0. For the shared type an id of 0 is still looked up, and the release returns
    // success if the list has no such profile.
    if ((old_id == 0 && rl_type != UVO_SHARED_BW) || old_id == UVO_SCHED_INVAL_PROF_ID || old_id == new_id) {
        return UVO_SUCCESS;
    }
    // The old profile is looked for in this layer's list alone. That works as long as a node's
    // limits of one type are set through the same profile layer each time.
    return uvo_sched_rm_rl_profile(hw, layer, type, old_id);
}

// Common path of the setters and of replay for one limit on one node. A real rate goes to
// SetNodeBw; UVO_SCHED_DFLT_BW puts the default id on the node and releases the profile it used.
// It takes no lock and writes no bandwidth record, so both are up to the caller.
int SetNodeBwLimit(uvo_hw* hw, uvo_sched_node* node, uint8_t rl_type, uint32_t bw)
{
    if (node == nullptr) {
        return UVO_ERR_PARAM;
    }
    // The sweep runs before any profile is looked up, since it frees unused entries and would
    // leave an earlier pointer dangling. It also gives firmware entries back before a new one may
    // be asked for.
    uvo_sched_rm_unused_rl_prof(hw);
    const uint8_t layer = ProfileLayer(hw, rl_type, node->layer);
    if (layer == UVO_SCHED_INVAL_LAYER_NUM) {
        return UVO_ERR_PARAM;
    }
    if (bw != UVO_SCHED_DFLT_BW) {
        return SetNodeBw(hw, node, rl_type, bw, layer);
    }
    // Saved first, because the update below replaces it and the old profile could then no longer
    // be found.
    const uint16_t old_id = uvo_sched_get_node_rl_prof_id(node, rl_type);
    // Shared limits have their own id for "no limit"; minimum and maximum use the default profile
    // id.
    const uint16_t id = rl_type == UVO_SHARED_BW ? UVO_SCHED_NO_SHARED_RL_PROF_ID : UVO_SCHED_DFLT_RL_PROF_ID;
    const int status = uvo_sched_set_node_rl_prof_id(hw, node, rl_type, id);
    // A failed update leaves the node on its old profile, so its user count must not drop.
    if (status != UVO_SUCCESS || old_id == 0 || old_id == UVO_SCHED_INVAL_PROF_ID) {
        return status;
    }
    return uvo_sched_rm_rl_profile(hw, layer, ProfileType(rl_type), old_id);
}

// A node may carry a shared profile of layer S: at S, one layer above it with one child,
// or one layer below it with a parent that has one child.
bool SharedLayerFits(const uvo_sched_node* node, uint8_t shared_layer)
{
    // Using a neighbouring layer needs a single child, because a limit placed there would
    // otherwise cover siblings as well. With the shared layer at 6, a node at layer 5 fits if it
    // has exactly one child, and a node at layer 7 fits if it is its parent's one child.
    return node->layer == shared_layer || (node->layer + 1 == shared_layer && node->num_children == 1) ||
           (node->layer == shared_layer + 1 && node->parent != nullptr && node->parent->num_children == 1);
}

// The node that carries the shared limit for node: its first child when S lies below it,
// its parent when S lies above it, else itself.
uvo_sched_node* SharedCarrier(uvo_sched_node* node, uint8_t shared_layer)
{
    // Can give null, for a node without children or one without a parent, so callers test the
    // result before using it.
    if (shared_layer > node->layer) {
        return node->num_children != 0 ? node->children[0] : nullptr;
    }
    if (shared_layer < node->layer) {
        return node->parent;
    }
    return node;
}

// Min, max and shared limits on one node; rates (not defaults) go into the record.
int SetThreeLimits(uvo_hw* hw, uvo_sched_node* node, uvo_bw_record* record, uint32_t min_bw, uint32_t max_bw,
                   uint32_t shared_bw)
{
    const struct {
        uint8_t type;
        uint32_t bw;
    } limits[] = {{UVO_MIN_BW, min_bw}, {UVO_MAX_BW, max_bw}, {UVO_SHARED_BW, shared_bw}};
    // Applied in the order minimum, maximum, shared, stopping at the first failure. Limits set
    // before the failure stay on the node and in the record.
    for (const auto& limit : limits) {
        const int status = SetNodeBwLimit(hw, node, limit.type, limit.bw);
        if (status != UVO_SUCCESS) {
            return status;
        }
        if (limit.bw != UVO_SCHED_DFLT_BW) {
            // The result can be ignored, since the table holds just the three types RateField
            // knows.
            RecordRate(record, limit.type, limit.bw);
        }
    }
    return UVO_SUCCESS;
}

// Works on a copy of node->info, so the other valid sections are sent again with their present
// values and the node keeps its old byte if firmware refuses the change.
int SetPriority(uvo_hw* hw, uvo_sched_node* node, uint8_t generic)
{
    uvo_sched_elem_data data = node->info;
    data.generic = generic;
    data.valid_sections |= UVO_AQC_ELEM_VALID_GENERIC;
    return uvo_sched_update_elem(hw, node, &data);
}

uint8_t WithPriority(uint8_t generic, uint8_t priority)
{
    // The mask 0xF1 clears bits 1 to 3, where the priority goes, and keeps the rest. For generic
    // 0x11 and priority 5 the result is 0x11 | 0x0A = 0x1B. A priority above 7 keeps its low three
    // bits, so 9 acts as 1.
    return static_cast<uint8_t>((generic & 0xF1) | (priority & 0x7) << 1);
}

// Runs Work under the port's scheduler lock.
template <typename Work>
int Locked(uvo_port_info* pi, Work work)
{
    // Tested before the lock is reached, as the lock lives inside the port. Work receives pi->hw,
    // and its early returns leave only the callable, so they still pass through the release below.
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    const int status = work(pi->hw);
    uvo_release_lock(&pi->sched_lock);
    return status;
}

// The weight of each TC of the bitmap on the node NodeOf gives for its TC node, recorded in
// the record RecordOf gives; TCs without such a node are skipped.
template <typename NodeOf, typename RecordOf>
int SetWeights(uvo_port_info* pi, uint8_t tc_bitmap, uint8_t rl_type, const uint8_t* bw_alloc, NodeOf node_of,
               RecordOf record_of)
{
    // Here the rate type is limited to minimum and maximum, which RecordWeight depends on.
    if (bw_alloc == nullptr || (rl_type != UVO_MIN_BW && rl_type != UVO_MAX_BW)) {
        return UVO_ERR_PARAM;
    }
    // The weights are indexed by TC number and not packed: a bitmap of 0x05 reads bw_alloc[0] and
    // bw_alloc[2]. The first failure ends the loop, and TCs handled before it keep their new
    // weights.
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        uvo_sched_node* tc_node = (tc_bitmap & (1u << tc)) != 0 ? uvo_sched_get_tc_node(pi, tc) : nullptr;
        uvo_sched_node* node = tc_node != nullptr ? node_of(tc_node) : nullptr;
        if (node == nullptr) {
            continue;
        }
        const int status = uvo_sched_cfg_node_bw_alloc(pi->hw, node, rl_type, bw_alloc[tc]);
        if (status != UVO_SUCCESS) {
            return status;
        }
        // Recorded after firmware took the weight, so replay does not bring back a refused value.
        RecordWeight(record_of(tc), rl_type, bw_alloc[tc]);
    }
    return UVO_SUCCESS;
}

// The aggregator node of each TC with its shared carrier, for the aggregator shared limits.
int AggSharedLimit(uvo_port_info* pi, uvo_aggregator* agg, uint8_t tc, uint32_t min_bw, uint32_t max_bw,
                   uint32_t shared_bw)
{
    // Unlike the loop in uvo_cfg_agg_bw_shared_lmt, which skips such TCs, a TC without an
    // aggregator node is an error here.
    uvo_sched_node* node = uvo_sched_get_agg_node(pi, uvo_sched_get_tc_node(pi, tc), agg->aggregator_id);
    if (node == nullptr) {
        return UVO_ERR_CFG;
    }
    const uint8_t shared_layer = ProfileLayer(pi->hw, UVO_SHARED_BW, node->layer);
    uvo_sched_node* carrier = SharedCarrier(node, shared_layer);
    if (carrier == nullptr) {
        return UVO_ERR_CFG;
    }
    // All three limits go on the carrier, which may be the aggregator's child or parent, while the
    // record stays with the aggregator and TC.
    return SetThreeLimits(pi->hw, carrier, &agg->bw_info[tc], min_bw, max_bw, shared_bw);
}

}  // namespace

// ---- profiles ----

bool uvo_sched_rl_params(uint32_t kbps, uint32_t clock_hz, uint16_t* encode, uint16_t* multiply, uint16_t* wake_up)
{
    // Kilobits to bytes per second: 1000000 kbps gives 125000000. The 64-bit type matters, because
    // this value and the clock are later multiplied by 10000.
    const int64_t bytes_per_sec = static_cast<int64_t>(kbps) * 1000 / 8;
    const int64_t clock = clock_hz;
    // A rate of 0 stops here; further down it would be a divisor.
    if (bytes_per_sec <= 0) {
        return false;
    }
    bool found = false;
    // Each step halves the ticks and so roughly doubles the multiplier, until it rounds to 129 or
    // more. At 125000000 bytes per second and a 500 MHz clock, i = 4 gives m = 1280000, which is
    // too small. At i = 5 the ticks are 488281 and m is 2560001, so encode is 5 and multiply is
    // 256.
    for (int64_t i = 0; i < 64; ++i) {
        // K / (32 x 2^i) as a shift, which cannot overflow; shifts past the width give 0.
        const int64_t ticks = 5 + i < 63 ? clock >> (5 + i) : 0;
        // Guards the division below. A clock of 0 lands here on each pass and ends in the false
        // result.
        if (ticks == 0) {
            continue;
        }
        const int64_t m = bytes_per_sec * 10000 / ticks;
        if (m + 5000 > MULTIPLIER_FLOOR) {
            *encode = static_cast<uint16_t>(i);
            *multiply = static_cast<uint16_t>((m + 5000) / 10000);
            found = true;
            break;
        }
    }
    // Neither encode nor multiply has been written in this case, so the caller must not use them.
    if (!found) {
        return false;
    }
    // Clock ticks per byte, rounded down: 500 MHz at 125000000 bytes per second gives 4.
    const int64_t whole = clock / bytes_per_sec;
    // From 64 on the whole part no longer fits below bit 15, so the count is stored alone with the
    // marker bit. At 500 kbps and 500 MHz, whole is 8000 and the result is 0x9F40.
    if (whole > 63) {
        *wake_up = static_cast<uint16_t>(whole | WAKE_UP_WHOLE);
        return true;
    }
    // The remainder in ten-thousandths, later scaled to 512ths for the low nine bits. At 500 MHz
    // and 150000000 bytes per second, whole is 3 and fraction is 3333, which becomes 170, so the
    // result is 3 x 512 + 170 = 1706.
    int64_t fraction = clock * 10000 / bytes_per_sec - whole * 10000;
    if (fraction > 5000) {
        ++fraction;
    }
    *wake_up = static_cast<uint16_t>((whole << 9) | ((fraction * 512 / 10000) & 0x1FF));
    return true;
}

// Gives other code the same layer choice the setters here use, including UVO_SCHED_INVAL_LAYER_NUM
// when no layer fits. The port must not be null.
uint8_t uvo_sched_get_rl_prof_layer(uvo_port_info* pi, uint8_t rl_type, uint8_t layer)
{
    return ProfileLayer(pi->hw, rl_type, layer);
}

// The node changes in this code go through here: callers edit a copy of node->info, this sends it,
// and node->info is updated once firmware has accepted it. Callers should therefore not write the
// new values into node->info themselves.
int uvo_sched_update_elem(uvo_hw* hw, uvo_sched_node* node, const uvo_sched_elem_data* info)
{
    uvo_sched_elem_data data = *info;
    if (node->info.elem_type == UVO_AQC_ELEM_TYPE_TC) {
        // The bit is dropped from the stored copy as well, so uvo_sched_get_node_rl_prof_id later
        // reports no minimum profile for a TC node.
        data.valid_sections &= static_cast<uint8_t>(~UVO_AQC_ELEM_VALID_CIR);  // TC nodes take no CIR
    }
    // A second copy, because the parent, type and flags go out as zero while the node must keep
    // its real ones.
    uvo_sched_elem_data sent = data;
    sent.parent_teid = 0;
    sent.elem_type = 0;
    sent.flags = 0;
    uint16_t done = 0;
    const int status = uvo_aq_cfg_sched_elems(hw, 1, &sent, sizeof(sent), &done, nullptr);
    // Returning before the copy below leaves node->info describing the last accepted
    // configuration.
    if (status != UVO_SUCCESS || done != 1) {
        uvo_debug(hw, UVO_DBG_SCHED, "Config sched elem error\n");
        return UVO_ERR_CFG;
    }
    // The node keeps the record from its type on, as asked for.
    std::memcpy(reinterpret_cast<uint8_t*>(&node->info) + 8, reinterpret_cast<const uint8_t*>(&data) + 8,
                sizeof(data) - 8);
    return UVO_SUCCESS;
}

// Changes the weight but keeps the profile id beside it, as both belong to the same CIR or EIR
// section and are sent together.
int uvo_sched_cfg_node_bw_alloc(uvo_hw* hw, uvo_sched_node* node, uint8_t rl_type, uint16_t weight)
{
    uvo_sched_elem_data data = node->info;
    if (rl_type == UVO_MIN_BW) {
        data.valid_sections |= UVO_AQC_ELEM_VALID_CIR;
        data.cir_bw_weight = weight;
    } else if (rl_type == UVO_MAX_BW) {
        data.valid_sections |= UVO_AQC_ELEM_VALID_EIR;
        data.eir_bw_weight = weight;
    } else {
        return UVO_ERR_PARAM;
    }
    return uvo_sched_update_elem(hw, node, &data);
}

// The counterpart of uvo_sched_cfg_node_bw_alloc: the profile id changes and the weight stays. No
// user counts are touched here; SetNodeBw and SetNodeBwLimit look after those.
int uvo_sched_set_node_rl_prof_id(uvo_hw* hw, uvo_sched_node* node, uint8_t rl_type, uint16_t profile_id)
{
    uvo_sched_elem_data data = node->info;
    switch (rl_type) {
    case UVO_MIN_BW:
        data.valid_sections |= UVO_AQC_ELEM_VALID_CIR;
        data.cir_rl_id = profile_id;
        break;
    case UVO_MAX_BW:
        data.valid_sections |= UVO_AQC_ELEM_VALID_EIR;
        data.eir_rl_id = profile_id;
        break;
    case UVO_SHARED_BW:
        data.valid_sections |= UVO_AQC_ELEM_VALID_SHARED;
        data.srl_id = profile_id;
        break;
    default:
        return UVO_ERR_PARAM;
    }
    return uvo_sched_update_elem(hw, node, &data);
}

// An id counts only if its section is marked valid. The invalid id lets callers tell "never set"
// from a stored id of 0.
uint16_t uvo_sched_get_node_rl_prof_id(const uvo_sched_node* node, uint8_t rl_type)
{
    const uint8_t valid = node->info.valid_sections;
    switch (rl_type) {
    case UVO_MIN_BW:
        return (valid & UVO_AQC_ELEM_VALID_CIR) != 0 ? node->info.cir_rl_id : UVO_SCHED_INVAL_PROF_ID;
    case UVO_MAX_BW:
        return (valid & UVO_AQC_ELEM_VALID_EIR) != 0 ? node->info.eir_rl_id : UVO_SCHED_INVAL_PROF_ID;
    case UVO_SHARED_BW:
        return (valid & UVO_AQC_ELEM_VALID_SHARED) != 0 ? node->info.srl_id : UVO_SCHED_INVAL_PROF_ID;
    default:
        return UVO_SCHED_INVAL_PROF_ID;
    }
}

// Goes straight to the profile step with a layer chosen by the caller. There is no sweep, and
// UVO_SCHED_DFLT_BW gets no special treatment as a reset; uvo_sched_set_node_bw_lmt handles that.
int uvo_sched_set_node_bw(uvo_port_info* pi, uvo_sched_node* node, uint8_t rl_type, uint32_t bw, uint8_t layer)
{
    return pi == nullptr || node == nullptr ? UVO_ERR_PARAM : SetNodeBw(pi->hw, node, rl_type, bw, layer);
}

// The node is checked for null inside SetNodeBwLimit. No lock is taken here.
int uvo_sched_set_node_bw_lmt(uvo_port_info* pi, uvo_sched_node* node, uint8_t rl_type, uint32_t bw)
{
    return pi == nullptr ? UVO_ERR_PARAM : SetNodeBwLimit(pi->hw, node, rl_type, bw);
}

// Deletes a profile that has no users. After UVO_SUCCESS the pointer is freed and must not be
// used; after an error the entry is still listed.
int uvo_sched_del_rl_profile(uvo_hw* hw, uvo_rl_profile_info* profile)
{
    if (profile->prof_id_ref != 0) {
        return UVO_ERR_IN_USE;
    }
    uvo_rl_profile_record record = profile->profile;
    uint16_t done = 0;
    // Firmware goes first. If it refuses, the entry stays in the list, so the profile is still
    // known and a later sweep can try again.
    if (uvo_aq_remove_rl_profile(hw, 1, &record, sizeof(record), &done, nullptr) != UVO_SUCCESS || done != 1) {
        return UVO_ERR_CFG;
    }
    uvo_list_del(&profile->list_entry);
    uvo_free(hw, profile);
    return UVO_SUCCESS;
}

// Drops one user of a profile and deletes it when none is left. A count of 3 becomes 2 and the
// profile stays; a count of 1 becomes 0 and it is removed. Both cases return success.
int uvo_sched_rm_rl_profile(uvo_hw* hw, uint8_t layer, uint8_t profile_type, uint16_t profile_id)
{
    if (layer >= hw->num_tx_sched_layers) {
        return UVO_ERR_PARAM;
    }
    uvo_rl_profile_info* profile = FindProfile(hw, layer, profile_type, 0, profile_id, true);
    // An id with no entry in the list, such as a default id for which no profile was made here,
    // needs no release.
    if (profile == nullptr) {
        return UVO_SUCCESS;
    }
    // Without this test a count of 0 would wrap to a huge value and the profile could not be
    // deleted again.
    if (profile->prof_id_ref != 0) {
        --profile->prof_id_ref;
    }
    const int status = uvo_sched_del_rl_profile(hw, profile);
    // Being still in use is the normal outcome for a shared profile, so it is not passed on as an
    // error.
    if (status == UVO_SUCCESS || status == UVO_ERR_IN_USE) {
        return UVO_SUCCESS;
    }
    uvo_debug(hw, UVO_DBG_SCHED, "Remove rl profile failed\n");
    return status;
}

void uvo_sched_rm_unused_rl_prof(uvo_hw* hw)
{
    // The layer count comes from the hardware, so the second bound keeps the index within
    // UVO_SCHED_MAX_LAYERS.
    for (uint8_t layer = 0; layer < hw->num_tx_sched_layers && layer < UVO_SCHED_MAX_LAYERS; ++layer) {
        uvo_sched_for_each<uvo_rl_profile_info>(&hw->pipe.rl_profiles[layer], PROFILE_LINK,
                                                [&](uvo_rl_profile_info* profile) {
                                                    // Entries with users are refused by the delete and
                                                    // stay. A success frees the entry inside the
                                                    // callback, so the list walk must have taken the
                                                    // next link beforehand.
                                                    if (uvo_sched_del_rl_profile(hw, profile) == UVO_SUCCESS) {
                                                        uvo_debug(hw, UVO_DBG_SCHED, "Removed rl profile\n");
                                                    }
                                                });
    }
}

// Forgets the profiles on the host side only: no firmware command is sent and user counts are
// ignored. Ids stored in nodes are not changed.
void uvo_sched_drop_rl_profiles(uvo_hw* hw)
{
    for (uvo_list_head& head : hw->pipe.rl_profiles) {
        uvo_sched_for_each<uvo_rl_profile_info>(&head, PROFILE_LINK, [&](uvo_rl_profile_info* profile) {
            uvo_list_del(&profile->list_entry);
            uvo_free(hw, profile);
        });
        // Leaves an empty list that AddProfile can append to.
        uvo_list_init_head(&head);
    }
}

// ---- saved settings ----

int uvo_sched_save_agg_bw(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint8_t rl_type, uint32_t bw)
{
    uvo_aggregator* agg = uvo_find_aggregator(pi->hw, agg_id);
    // The TC is range-checked before it is used as a shift count and as an index. An aggregator
    // holds settings just for TCs in its bitmap.
    if (agg == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS || (agg->tc_bitmap & (1u << tc)) == 0) {
        return UVO_ERR_PARAM;
    }
    return RecordRate(&agg->bw_info[tc], rl_type, bw);
}

int uvo_sched_save_vsi_bw(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t rl_type, uint32_t bw)
{
    // The handle is validated first, so the context is fetched for valid handles alone.
    uvo_vsi_ctx* ctx = uvo_is_vsi_valid(pi->hw, handle) ? uvo_get_vsi_ctx(pi->hw, handle) : nullptr;
    if (ctx == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS) {
        return UVO_ERR_PARAM;
    }
    return RecordRate(&ctx->bw_info[tc], rl_type, bw);
}

// ---- setters ----

int uvo_cfg_q_bw_lmt(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t q_handle, uint8_t rl_type, uint32_t bw)
{
    // The queue handle leads to its context, the context's TEID to the tree node. Everything is
    // checked before the node is changed.
    return Locked(pi, [&](uvo_hw* hw) {
        if (!uvo_is_vsi_valid(hw, handle)) {
            return UVO_ERR_PARAM;
        }
        uvo_q_ctx* q_ctx = uvo_get_lan_q_ctx(hw, handle, tc, q_handle);
        uvo_sched_node* node = q_ctx != nullptr ? uvo_sched_find_node_by_teid(pi->root, q_ctx->q_teid) : nullptr;
        if (node == nullptr) {
            uvo_debug(hw, UVO_DBG_SCHED, "Wrong q_teid\n");
            return UVO_ERR_PARAM;
        }
        // The TEID must name a queue; limits for inner nodes go through the other setters.
        if (node->info.elem_type != UVO_AQC_ELEM_TYPE_LEAF) {
            return UVO_ERR_PARAM;
        }
        // Only the shared type can take its profile from a neighbouring layer, so only it needs
        // this test on the tree's shape.
        if (rl_type == UVO_SHARED_BW && !SharedLayerFits(node, ProfileLayer(hw, UVO_SHARED_BW, node->layer))) {
            return UVO_ERR_CFG;
        }
        const int status = SetNodeBwLimit(hw, node, rl_type, bw);
        // The record follows a successful change, so replay restores limits that were accepted. A
        // default rate clears the saved one.
        return status == UVO_SUCCESS ? RecordRate(&q_ctx->bw_t_info, rl_type, bw) : status;
    });
}

int uvo_cfg_q_bw_dflt_lmt(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t q_handle, uint8_t rl_type)
{
    // The default takes the same checks and path as a real rate, so it resets the node and also
    // clears the flag in the queue's record.
    return uvo_cfg_q_bw_lmt(pi, handle, tc, q_handle, rl_type, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_tc_node_bw_lmt(uvo_port_info* pi, uint8_t tc, uint8_t rl_type, uint32_t bw)
{
    return Locked(pi, [&](uvo_hw* hw) {
        // The bound also protects the index into pi->tc_bw below.
        uvo_sched_node* tc_node = tc < UVO_MAX_TRAFFIC_CLASS ? uvo_sched_get_tc_node(pi, tc) : nullptr;
        if (tc_node == nullptr) {
            return UVO_ERR_PARAM;
        }
        // Replaces the whole generic byte, with the TC number in the priority bits: TC 3 gives
        // 0x16. The limit is tried only after this succeeds, and the new byte stays even if the
        // limit then fails.
        int status = SetPriority(hw, tc_node, static_cast<uint8_t>(tc << 1 | 0x10));
        if (status == UVO_SUCCESS) {
            status = SetNodeBwLimit(hw, tc_node, rl_type, bw);
        }
        return status == UVO_SUCCESS ? RecordRate(&pi->tc_bw[tc], rl_type, bw) : status;
    });
}

int uvo_cfg_tc_node_bw_dflt_lmt(uvo_port_info* pi, uint8_t tc, uint8_t rl_type)
{
    return uvo_cfg_tc_node_bw_lmt(pi, tc, rl_type, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_tc_node_bw_alloc(uvo_port_info* pi, uint8_t tc, uint8_t rl_type, uint8_t weight)
{
    if (pi == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS) {
        return UVO_ERR_PARAM;
    }
    uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
    if (tc_node == nullptr) {
        return UVO_ERR_PARAM;
    }
    // This call rejects rate types other than minimum and maximum, so RecordWeight below sees
    // valid ones.
    const int status = uvo_sched_cfg_node_bw_alloc(pi->hw, tc_node, rl_type, weight);
    if (status == UVO_SUCCESS) {
        RecordWeight(&pi->tc_bw[tc], rl_type, weight);
    }
    return status;
}

int uvo_cfg_root_bw_lmt(uvo_port_info* pi, uint32_t bw, uint8_t rl_type)
{
    return Locked(pi, [&](uvo_hw* hw) {
        if (pi->root == nullptr) {
            return UVO_ERR_PARAM;
        }
        // The root is treated like any other node, so a rate type without profiles at its layer is
        // refused by ProfileLayer.
        const int status = SetNodeBwLimit(hw, pi->root, rl_type, bw);
        return status == UVO_SUCCESS ? RecordRate(&pi->root_bw, rl_type, bw) : status;
    });
}

int uvo_sched_set_node_bw_lmt_per_tc(uvo_port_info* pi, uint32_t id, uint8_t kind, uint8_t tc, uint8_t rl_type,
                                     uint32_t bw)
{
    if (rl_type == UVO_UNKNOWN_BW) {
        return UVO_ERR_PARAM;
    }
    return Locked(pi, [&](uvo_hw* hw) {
        uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
        uvo_sched_node* node = nullptr;
        // The kind decides what id means: an aggregator id, a VSI handle or a queue TEID. The TC
        // is used for the first two; a TEID finds its node without it.
        switch (kind) {
        case UVO_AGG_TYPE_AGG:
            node = uvo_sched_get_agg_node(pi, tc_node, id);
            break;
        case UVO_AGG_TYPE_VSI:
            // Without the range test the cast would drop the upper bits, and id 0x10005 would
            // reach the VSI with handle 5.
            node = id <= 0xFFFF ? uvo_sched_get_vsi_node(pi, tc_node, static_cast<uint16_t>(id)) : nullptr;
            break;
        case UVO_AGG_TYPE_QG:
            node = uvo_sched_find_node_by_teid(pi->root, id);
            // The caller names a queue, and the limit goes on its parent, where it covers the
            // whole group.
            node = node != nullptr ? node->parent : nullptr;
            break;
        case UVO_AGG_TYPE_Q:
            node = uvo_sched_find_node_by_teid(pi->root, id);
            break;
        // An unknown kind leaves node null and ends in the same error as a failed lookup.
        default:
            break;
        }
        if (node == nullptr) {
            uvo_debug(hw, UVO_DBG_SCHED, "Wrong id, agg type, or tc\n");
            return UVO_ERR_PARAM;
        }
        // Nothing is recorded here. The VSI and aggregator setters below save the rate themselves
        // after this returns.
        return SetNodeBwLimit(hw, node, rl_type, bw);
    });
}

int uvo_cfg_vsi_bw_lmt_per_tc(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t rl_type, uint32_t bw)
{
    if (pi == nullptr || !uvo_is_vsi_valid(pi->hw, handle)) {
        return UVO_ERR_PARAM;
    }
    // The lock is taken inside this call, so it is not wrapped in Locked here.
    const int status = uvo_sched_set_node_bw_lmt_per_tc(pi, handle, UVO_AGG_TYPE_VSI, tc, rl_type, bw);
    return status == UVO_SUCCESS ? uvo_sched_save_vsi_bw(pi, handle, tc, rl_type, bw) : status;
}

int uvo_cfg_vsi_bw_dflt_lmt_per_tc(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t rl_type)
{
    return uvo_cfg_vsi_bw_lmt_per_tc(pi, handle, tc, rl_type, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_agg_bw_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint8_t rl_type, uint32_t bw)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aggregator* agg = uvo_find_aggregator(pi->hw, agg_id);
    // The same test as in uvo_sched_save_agg_bw, made early so that the node is not changed for a
    // TC whose setting could not be saved.
    if (agg == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS || (agg->tc_bitmap & (1u << tc)) == 0) {
        return UVO_ERR_PARAM;
    }
    const int status = uvo_sched_set_node_bw_lmt_per_tc(pi, agg_id, UVO_AGG_TYPE_AGG, tc, rl_type, bw);
    return status == UVO_SUCCESS ? uvo_sched_save_agg_bw(pi, agg_id, tc, rl_type, bw) : status;
}

int uvo_cfg_agg_bw_dflt_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint8_t rl_type)
{
    return uvo_cfg_agg_bw_lmt_per_tc(pi, agg_id, tc, rl_type, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_vsi_bw_alloc(uvo_port_info* pi, uint16_t handle, uint8_t tc_bitmap, uint8_t rl_type,
                         const uint8_t* bw_alloc)
{
    return Locked(pi, [&](uvo_hw* hw) {
        uvo_vsi_ctx* ctx = uvo_is_vsi_valid(hw, handle) ? uvo_get_vsi_ctx(hw, handle) : nullptr;
        if (ctx == nullptr) {
            return UVO_ERR_PARAM;
        }
        // The first callable finds the VSI's node under a TC and the second its record. TCs where
        // the VSI has no node are skipped without an error.
        return SetWeights(
            pi, tc_bitmap, rl_type, bw_alloc,
            [&](uvo_sched_node* tc_node) { return uvo_sched_get_vsi_node(pi, tc_node, handle); },
            [&](uint8_t tc) { return &ctx->bw_info[tc]; });
    });
}

int uvo_cfg_agg_bw_alloc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc_bitmap, uint8_t rl_type,
                         const uint8_t* bw_alloc)
{
    return Locked(pi, [&](uvo_hw* hw) {
        uvo_aggregator* agg = uvo_find_aggregator(hw, agg_id);
        if (agg == nullptr) {
            return UVO_ERR_PARAM;
        }
        // Same scheme as for a VSI, with the aggregator's nodes and records.
        return SetWeights(
            pi, tc_bitmap, rl_type, bw_alloc,
            [&](uvo_sched_node* tc_node) { return uvo_sched_get_agg_node(pi, tc_node, agg_id); },
            [&](uint8_t tc) { return &agg->bw_info[tc]; });
    });
}

int uvo_cfg_vsi_bw_shared_lmt(uvo_port_info* pi, uint16_t handle, uint32_t min_bw, uint32_t max_bw,
                              uint32_t shared_bw)
{
    return Locked(pi, [&](uvo_hw* hw) {
        uvo_vsi_ctx* ctx = uvo_is_vsi_valid(hw, handle) ? uvo_get_vsi_ctx(hw, handle) : nullptr;
        if (ctx == nullptr) {
            return UVO_ERR_PARAM;
        }
        uint8_t shared_layer = UVO_SCHED_INVAL_LAYER_NUM;
        // A first pass that changes nothing: each TC's VSI node must suit the shared layer. A
        // misfit on a later TC is thus found before an earlier one has been altered.
        for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
            uvo_sched_node* node = uvo_sched_get_vsi_node(pi, uvo_sched_get_tc_node(pi, tc), handle);
            if (node == nullptr) {
                continue;
            }
            // The first VSI node found fixes the shared layer, and the remaining TCs are measured
            // against it.
            if (shared_layer == UVO_SCHED_INVAL_LAYER_NUM) {
                shared_layer = ProfileLayer(hw, UVO_SHARED_BW, node->layer);
                if (shared_layer == UVO_SCHED_INVAL_LAYER_NUM) {
                    return UVO_ERR_PARAM;
                }
            }
            if (!SharedLayerFits(node, shared_layer)) {
                return UVO_ERR_CFG;
            }
        }
        // The second pass applies the limits. A firmware failure here ends it, and TCs already
        // done keep their new limits. A VSI without nodes in the tree passes both loops and
        // returns success.
        for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
            uvo_sched_node* node = uvo_sched_get_vsi_node(pi, uvo_sched_get_tc_node(pi, tc), handle);
            if (node == nullptr) {
                continue;
            }
            // The single-child test of the first pass means the carrier serves this VSI alone.
            uvo_sched_node* carrier = SharedCarrier(node, shared_layer);
            if (carrier == nullptr) {
                return UVO_ERR_CFG;
            }
            const int status = SetThreeLimits(hw, carrier, &ctx->bw_info[tc], min_bw, max_bw, shared_bw);
            if (status != UVO_SUCCESS) {
                return status;
            }
        }
        return UVO_SUCCESS;
    });
}

int uvo_cfg_vsi_bw_no_shared_lmt(uvo_port_info* pi, uint16_t handle)
{
    // Three defaults send each limit through the reset branch of SetNodeBwLimit, which also
    // releases the profiles in use.
    return uvo_cfg_vsi_bw_shared_lmt(pi, handle, UVO_SCHED_DFLT_BW, UVO_SCHED_DFLT_BW, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_agg_bw_shared_lmt(uvo_port_info* pi, uint32_t agg_id, uint32_t min_bw, uint32_t max_bw,
                              uint32_t shared_bw)
{
    return Locked(pi, [&](uvo_hw* hw) {
        int status = uvo_sched_validate_agg_srl(pi, agg_id);
        uvo_aggregator* agg = uvo_find_aggregator(hw, agg_id);
        if (status != UVO_SUCCESS || agg == nullptr) {
            // A missing aggregator is reported as a bad parameter, whatever the validation
            // returned.
            return agg == nullptr ? UVO_ERR_PARAM : status;
        }
        // The status in the loop condition stops the work at the first TC that fails.
        for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS && status == UVO_SUCCESS; ++tc) {
            // TCs where the aggregator has no node are passed over here, since AggSharedLimit
            // would treat them as an error.
            if (uvo_sched_get_agg_node(pi, uvo_sched_get_tc_node(pi, tc), agg_id) != nullptr) {
                status = AggSharedLimit(pi, agg, tc, min_bw, max_bw, shared_bw);
            }
        }
        return status;
    });
}

int uvo_cfg_agg_bw_no_shared_lmt(uvo_port_info* pi, uint32_t agg_id)
{
    return uvo_cfg_agg_bw_shared_lmt(pi, agg_id, UVO_SCHED_DFLT_BW, UVO_SCHED_DFLT_BW, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_agg_bw_shared_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint32_t min_bw,
                                     uint32_t max_bw, uint32_t shared_bw)
{
    return Locked(pi, [&](uvo_hw* hw) {
        const int status = uvo_sched_validate_agg_srl(pi, agg_id);
        uvo_aggregator* agg = uvo_find_aggregator(hw, agg_id);
        if (status != UVO_SUCCESS || agg == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS) {
            // A bad aggregator or TC takes precedence over the validation status.
            return agg == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS ? UVO_ERR_PARAM : status;
        }
        return AggSharedLimit(pi, agg, tc, min_bw, max_bw, shared_bw);
    });
}

int uvo_cfg_agg_bw_no_shared_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc)
{
    // Takes the same validation and carrier choice as a real limit, so the reset reaches the node
    // that carried it.
    return uvo_cfg_agg_bw_shared_lmt_per_tc(pi, agg_id, tc, UVO_SCHED_DFLT_BW, UVO_SCHED_DFLT_BW, UVO_SCHED_DFLT_BW);
}

int uvo_cfg_vsi_dflt_lmt_agg_nodes(uvo_port_info* pi, uint16_t handle)
{
    if (pi == nullptr || !uvo_is_vsi_valid(pi->hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(pi->hw, handle);
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        // Slots without a node are normal and skipped.
        if (ctx->agg_node[tc] == nullptr) {
            continue;
        }
        for (uint8_t type : {UVO_MIN_BW, UVO_MAX_BW, UVO_SHARED_BW}) {
            // Works on the node pointers kept in the VSI context, not on a lookup in the tree. The
            // saved records are left as they are.
            const int status = SetNodeBwLimit(pi->hw, ctx->agg_node[tc], type, UVO_SCHED_DFLT_BW);
            if (status != UVO_SUCCESS) {
                return status;
            }
        }
    }
    return UVO_SUCCESS;
}

int uvo_cfg_q_priority(uvo_port_info* pi, uint16_t count, const uint32_t* teids, const uint8_t* priorities)
{
    return Locked(pi, [&](uvo_hw* hw) {
        if (count == 0 || teids == nullptr || priorities == nullptr) {
            return UVO_ERR_PARAM;
        }
        // Queues are handled in the order given. A bad TEID or a failed update ends the loop, and
        // queues before it keep their new priority.
        for (uint16_t i = 0; i < count; ++i) {
            uvo_sched_node* node = uvo_sched_find_node_by_teid(pi->root, teids[i]);
            if (node == nullptr || node->info.elem_type != UVO_AQC_ELEM_TYPE_LEAF) {
                return UVO_ERR_PARAM;
            }
            // The current byte is passed in so that its bits outside the priority survive.
            const int status = SetPriority(hw, node, WithPriority(node->info.generic, priorities[i]));
            if (status != UVO_SUCCESS) {
                return status;
            }
        }
        return UVO_SUCCESS;
    });
}

int uvo_cfg_agg_vsi_priority_per_tc(uvo_port_info* pi, uint32_t agg_id, uint16_t count, const uint16_t* handles,
                                    const uint8_t* priorities, uint8_t tc)
{
    return Locked(pi, [&](uvo_hw* hw) {
        uvo_aggregator* agg = uvo_find_aggregator(hw, agg_id);
        uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
        uvo_sched_node* agg_node = uvo_sched_get_agg_node(pi, tc_node, agg_id);
        // The null tests must stand before the last condition, which reads agg_node->layer.
        if (agg == nullptr || agg_node == nullptr || handles == nullptr || priorities == nullptr || count == 0 ||
            count > uvo_sched_max_children(hw, agg_node->layer)) {
            return UVO_ERR_PARAM;
        }
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t handle = handles[i];
            bool listed = false;
            uvo_sched_for_each<uvo_aggregator_vsi>(&agg->agg_vsis, offsetof(uvo_aggregator_vsi, list_entry),
                                                   [&](uvo_aggregator_vsi* entry) {
                                                       listed = listed || entry->vsi_handle == handle;
                                                   });
            // A handle that is invalid or not on the aggregator's list ends the call with an
            // error; entries before it have already been applied.
            if (!uvo_is_vsi_valid(hw, handle) || !listed) {
                return UVO_ERR_PARAM;
            }
            uvo_sched_node* node = uvo_sched_get_vsi_node(pi, tc_node, handle);
            // A listed VSI may have no node in this TC, or one outside this aggregator's subtree.
            // That is no error, and neither its node nor its record changes.
            if (node == nullptr || !uvo_sched_node_in_subtree(hw, agg_node, node)) {
                continue;
            }
            const uint8_t generic = WithPriority(node->info.generic, priorities[i]);
            const int status = SetPriority(hw, node, generic);
            if (status != UVO_SUCCESS) {
                return status;
            }
            uvo_bw_record& record = uvo_get_vsi_ctx(hw, handle)->bw_info[tc];
            // The whole byte is saved, because replay writes it back as it is instead of merging a
            // priority into it.
            record.generic = generic;
            // Priority 0 clears the flag, so replay leaves the generic byte alone for such a VSI.
            record.bw_flags =
                priorities[i] != 0 ? record.bw_flags | UVO_BW_TYPE_PRIO : record.bw_flags & ~UVO_BW_TYPE_PRIO;
        }
        return UVO_SUCCESS;
    });
}

int uvo_sched_set_node_priority(uvo_port_info* pi, uvo_sched_node* node, uint8_t priority)
{
    // Replaces the old priority, unlike the next method, which adds bits to it. The node must not
    // be null.
    return Locked(pi, [&](uvo_hw* hw) { return SetPriority(hw, node, WithPriority(node->info.generic, priority)); });
}

int uvo_sched_or_node_priority(uvo_port_info* pi, uvo_sched_node* node, uint8_t priority)
{
    return Locked(pi, [&](uvo_hw* hw) {
        // Old priority bits stay set: priority 1 (0x02) combined with 4 (0x08) gives 0x0A, which
        // is priority 5. Setting 4 through uvo_sched_set_node_priority would give 0x08.
        return SetPriority(hw, node, static_cast<uint8_t>(node->info.generic | (priority & 0x7) << 1));
    });
}

int uvo_sched_set_node_weights(uvo_port_info* pi, uvo_sched_node* node, uint16_t weight)
{
    return Locked(pi, [&](uvo_hw* hw) {
        uvo_sched_elem_data data = node->info;
        // Assigned rather than added to, so exactly these three sections go out, with the node's
        // current generic byte and profile ids. For a TC node uvo_sched_update_elem still takes
        // the CIR section out.
        data.valid_sections = UVO_AQC_ELEM_VALID_GENERIC | UVO_AQC_ELEM_VALID_CIR | UVO_AQC_ELEM_VALID_EIR;
        data.cir_bw_weight = weight;
        data.eir_bw_weight = weight;
        return uvo_sched_update_elem(hw, node, &data);
    });
}

// ---- replay ----

int uvo_sched_replay_node_bw(uvo_hw* hw, uvo_sched_node* node, const uvo_bw_record* bw)
{
    if (node == nullptr || bw == nullptr) {
        return UVO_ERR_PARAM;
    }
    // The flags decide which saved settings are applied; values without a flag are ignored. Each
    // step runs only if the ones before it succeeded, so the first error is the one returned.
    const uint32_t flags = bw->bw_flags;
    int status = UVO_SUCCESS;
    if ((flags & UVO_BW_TYPE_PRIO) != 0) {
        status = SetPriority(hw, node, bw->generic);
    }
    if (status == UVO_SUCCESS && (flags & UVO_BW_TYPE_CIR) != 0) {
        // Going through SetNodeBwLimit looks the profile up again or creates it, and counts the
        // user, so replay also works after uvo_sched_drop_rl_profiles has emptied the lists.
        status = SetNodeBwLimit(hw, node, UVO_MIN_BW, bw->committed_rate);
    }
    if (status == UVO_SUCCESS && (flags & UVO_BW_TYPE_CIR_WT) != 0) {
        // Builds on node->info as the rate step left it, so the section sent carries both the
        // restored profile id and the weight.
        status = uvo_sched_cfg_node_bw_alloc(hw, node, UVO_MIN_BW, bw->committed_weight);
    }
    if (status == UVO_SUCCESS && (flags & UVO_BW_TYPE_EIR) != 0) {
        status = SetNodeBwLimit(hw, node, UVO_MAX_BW, bw->excess_rate);
    }
    if (status == UVO_SUCCESS && (flags & UVO_BW_TYPE_EIR_WT) != 0) {
        status = uvo_sched_cfg_node_bw_alloc(hw, node, UVO_MAX_BW, bw->excess_weight);
    }
    if (status == UVO_SUCCESS && (flags & UVO_BW_TYPE_SHARED) != 0) {
        status = SetNodeBwLimit(hw, node, UVO_SHARED_BW, bw->shared_rate);
    }
    return status;
}

int uvo_sched_replay_root_bw(uvo_port_info* pi)
{
    if (pi == nullptr || pi->hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    // A missing root is caught by the null test in uvo_sched_replay_node_bw.
    return Locked(pi, [&](uvo_hw* hw) { return uvo_sched_replay_node_bw(hw, pi->root, &pi->root_bw); });
}

int uvo_sched_replay_tc_bw(uvo_port_info* pi)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        // TCs without a node have nothing to restore and do not stop the loop. No lock is taken
        // here.
        uvo_sched_node* tc_node = uvo_sched_get_tc_node(pi, tc);
        if (tc_node == nullptr) {
            continue;
        }
        const int status = uvo_sched_replay_node_bw(pi->hw, tc_node, &pi->tc_bw[tc]);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_sched_replay_q_bw(uvo_port_info* pi, uvo_q_ctx* q_ctx)
{
    if (pi == nullptr || q_ctx == nullptr) {
        return UVO_ERR_PARAM;
    }
    // The lookup uses the TEID in the queue context, so it must name the queue's node in the
    // current tree before this is called.
    uvo_sched_node* node = uvo_sched_find_node_by_teid(pi->root, q_ctx->q_teid);
    if (node == nullptr) {
        return UVO_ERR_PARAM;
    }
    return uvo_sched_replay_node_bw(pi->hw, node, &q_ctx->bw_t_info);
}

int uvo_sched_replay_agg_bw(uvo_hw* hw, uvo_aggregator* agg)
{
    uvo_port_info* pi = hw->port_info;
    if (pi == nullptr || agg == nullptr) {
        return UVO_ERR_PARAM;
    }
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        // A TC with none of these flag bits set is skipped before the lookup, so a missing node
        // matters only where there is something to restore.
        if ((agg->bw_info[tc].bw_flags & 0x3F) == 0) {
            continue;
        }
        uvo_sched_node* node = uvo_sched_get_agg_node(pi, uvo_sched_get_tc_node(pi, tc), agg->aggregator_id);
        // Saved settings without a node to carry them end the replay with an error; TCs before
        // this one are already restored.
        if (node == nullptr) {
            return UVO_ERR_PARAM;
        }
        const int status = uvo_sched_replay_node_bw(hw, node, &agg->bw_info[tc]);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

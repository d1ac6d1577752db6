// The transmit scheduler of the `uvo` layer: the admin wrappers of the scheduler commands,
// resource query, scheduler clock, default registers, the per-port tree built from the
// firmware's default topology, TC nodes and their map numbers, suspend and resume, the tree
// check and clean-up; VSI and queue placement; aggregators and their replay; bandwidth,
// rate-limit profiles and burst size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_type.h"

// Declares the interface through which a port's transmit scheduler tree is queried, built,
// reshaped and rate-limited. The admin wrappers take a raw buffer, its size and an item count,
// while the uvo_sched_* calls work on uvo_sched_node objects that carry the firmware's 32-bit
// TEIDs, which tie the two sides together. Aggregator and VSI records keep one TC bitmap for what
// is in place now and one for what to restore after a reset. uvo_cfg_agg, uvo_move_vsi_to_agg and
// uvo_rm_agg_cfg take the port's sched_lock themselves; uvo_sched_cfg_agg,
// uvo_sched_assoc_vsi_to_agg and uvo_rm_agg_cfg_tc take no lock and rely on the caller holding it.
constexpr uint16_t uvo_aqc_opc_get_dflt_topo = 0x0400;
constexpr uint16_t uvo_aqc_opc_add_sched_elems = 0x0401;
constexpr uint16_t uvo_aqc_opc_cfg_sched_elems = 0x0403;
constexpr uint16_t uvo_aqc_opc_query_sched_elems = 0x0404;
constexpr uint16_t uvo_aqc_opc_move_sched_elems = 0x0408;
constexpr uint16_t uvo_aqc_opc_suspend_sched_elems = 0x0409;
constexpr uint16_t uvo_aqc_opc_resume_sched_elems = 0x040A;
constexpr uint16_t uvo_aqc_opc_delete_sched_elems = 0x040F;
constexpr uint16_t uvo_aqc_opc_add_rl_profiles = 0x0410;
constexpr uint16_t uvo_aqc_opc_query_rl_profiles = 0x0411;
constexpr uint16_t uvo_aqc_opc_query_sched_res = 0x0412;
constexpr uint16_t uvo_aqc_opc_query_node_to_root = 0x0413;
constexpr uint16_t uvo_aqc_opc_map_nodes = 0x0414;
constexpr uint16_t uvo_aqc_opc_remove_rl_profiles = 0x0415;
constexpr uint16_t uvo_aqc_opc_sched_cmd_0416 = 0x0416;
constexpr uint16_t uvo_aqc_opc_sched_cmd_0419 = 0x0419;

constexpr uint32_t UVO_SCHED_CLK_REGISTER = 0xB826C;  // bits 4-5 select the clock
constexpr uint32_t UVO_SCHED_DFLT_TOPO_BUF_SIZE = 4096;
constexpr uint32_t UVO_SCHED_BURST_SIZE_DEFAULT = 0x3C00;  // 15360 bytes
constexpr uint32_t UVO_SCHED_MIN_BURST_SIZE = 64;
// This is 2047 * 1024, the largest whole number of 1024-byte units whose count still fits in the
// eleven bits below UVO_SCHED_BURST_KBYTE_UNITS (0x0800).
constexpr uint32_t UVO_SCHED_MAX_BURST_SIZE = 2096128;
constexpr uint16_t UVO_SCHED_BURST_KBYTE_UNITS = 0x0800;

// Admin wrappers. `done` (may be null) receives the answer's count of handled items.
int uvo_aq_get_dflt_topo(uvo_hw* hw, uint8_t lport, void* buf, uint16_t buf_size, uint8_t* num_branches,
                         uvo_aq_desc** cd);
int uvo_aq_add_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                           uvo_aq_desc** cd);
int uvo_aq_query_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                             uvo_aq_desc** cd);
int uvo_aq_delete_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                              uvo_aq_desc** cd);
int uvo_aq_query_sched_res(uvo_hw* hw, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_map_nodes(uvo_hw* hw, uint16_t records, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_cfg_sched_elems(uvo_hw* hw, uint16_t elems, void* buf, uint16_t buf_size, uint16_t* done,
                           uvo_aq_desc** cd);
// A group holds the old parent's TEID, the new parent's TEID, an element count and then the TEIDs
// to move, so a group with one element takes 16 bytes. The command changes the firmware's side
// only; uvo_sched_move_nodes follows each success with uvo_sched_update_parent to bring the
// software tree into line.
int uvo_aq_move_sched_elems(uvo_hw* hw, uint16_t groups, void* buf, uint16_t buf_size, uint16_t* done,
                            uvo_aq_desc** cd);
int uvo_aq_suspend_sched_elems(uvo_hw* hw, uint16_t teids, void* buf, uint16_t buf_size, uint16_t* done,
                               uvo_aq_desc** cd);
int uvo_aq_resume_sched_elems(uvo_hw* hw, uint16_t teids, void* buf, uint16_t buf_size, uint16_t* done,
                              uvo_aq_desc** cd);
int uvo_aq_add_rl_profile(uvo_hw* hw, uint16_t profiles, void* buf, uint16_t buf_size, uint16_t* done,
                          uvo_aq_desc** cd);
int uvo_aq_query_rl_profile(uvo_hw* hw, uint16_t profiles, void* buf, uint16_t buf_size, uint16_t* done,
                            uvo_aq_desc** cd);
int uvo_aq_remove_rl_profile(uvo_hw* hw, uint16_t profiles, void* buf, uint16_t buf_size, uint16_t* done,
                             uvo_aq_desc** cd);
int uvo_aq_query_node_to_root(uvo_hw* hw, uint32_t teid, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_sched_cmd_0416(uvo_hw* hw, uint16_t count, void* buf, uint16_t buf_size, uint16_t* done,
                          uvo_aq_desc** cd);
int uvo_aq_sched_cmd_0419(uvo_hw* hw, uint16_t count, void* buf, uint16_t buf_size, uint16_t* done,
                          uvo_aq_desc** cd);

// One element's record as the firmware holds it (admin 0x0404 with one element).
int uvo_sched_query_elem(uvo_hw* hw, uint32_t teid, uvo_sched_elem_data* out);

int uvo_sched_query_res_alloc(uvo_hw* hw);
void uvo_sched_read_clk_freq(uvo_hw* hw);
void uvo_program_default_regs(uvo_hw* hw);
int uvo_sched_set_burst_size(uvo_hw* hw, uint32_t bytes);

int uvo_sched_init_port(uvo_port_info* pi);
// `prealloc` (may be null) is used in place of a new node.
int uvo_sched_add_node(uvo_port_info* pi, uint8_t layer, const uvo_sched_elem_data* info, uvo_sched_node* prealloc);
// The search covers `start` and what hangs below it, so pass pi->root to reach the whole port. The
// result can be null and must be checked.
uvo_sched_node* uvo_sched_find_node_by_teid(uvo_sched_node* start, uint32_t teid);
uvo_sched_node* uvo_sched_get_node(uvo_port_info* pi, uint32_t teid);
// Null means the TC has no node on this port; the aggregator code turns that into UVO_ERR_CFG or
// skips the TC.
uvo_sched_node* uvo_sched_get_tc_node(uvo_port_info* pi, uint8_t tc);
int uvo_sched_remove_elems(uvo_hw* hw, uvo_sched_node* parent, uint32_t teid);
// When a TC leaves an aggregator, uvo_rm_agg_cfg_tc passes the highest ancestor that serves
// nothing else, so that an emptied branch does not linger above the removed node.
void uvo_free_sched_node(uvo_port_info* pi, uvo_sched_node* node);
int uvo_sched_add_tc_nodes(uvo_port_info* pi);
int uvo_sched_rm_tc_nodes(uvo_port_info* pi);
int uvo_sched_map_tc_nodes(uvo_port_info* pi);
int uvo_sched_copy_tc_map(uvo_port_info* pi, uvo_port_info* other, uint8_t count);
int uvo_sched_suspend_resume_elems(uvo_hw* hw, uint32_t teid, bool suspend);
bool uvo_sched_validate_tree(uvo_hw* hw, uvo_sched_node* node);
// The layer roles: VSI layer, queue-group layer, aggregator layer.
uint8_t uvo_sched_vsi_layer(const uvo_hw* hw);
uint8_t uvo_sched_qgrp_layer(const uvo_hw* hw);
// Check the result against UVO_SCHED_MAX_LAYERS before using it as an index into a per-layer
// array, as the aggregator code does.
uint8_t uvo_sched_agg_layer(const uvo_hw* hw);
// The most children a node of the layer may have (0: none).
uint16_t uvo_sched_max_children(const uvo_hw* hw, uint8_t layer);

void uvo_sched_cleanup_port(uvo_port_info* pi);
void uvo_sched_cleanup_all(uvo_hw* hw);
// Frees every aggregator record (none exist before the aggregator code adds them).
void uvo_sched_clear_agg(uvo_hw* hw);

// ---- VSIs and queues ----
int uvo_sched_add_cfg_vsi(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t maxqs, uint8_t owner, bool enable);
int uvo_rm_vsi_lan_cfg(uvo_port_info* pi, uint16_t handle);
uvo_sched_node* uvo_sched_find_qparent(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t owner);
// Looks within one TC only, because a VSI has a separate node in each TC it uses; null when it has
// none there.
uvo_sched_node* uvo_sched_get_vsi_node(uvo_port_info* pi, uvo_sched_node* tc_node, uint16_t handle);
bool uvo_sched_is_leaf_present(uvo_sched_node* node);
bool uvo_sched_node_in_subtree(uvo_hw* hw, uvo_sched_node* base, uvo_sched_node* node);
// prealloc (may be null): nodes to use in place of new ones, count of them.
int uvo_sched_add_elems(uvo_port_info* pi, uvo_sched_node* tc_node, uvo_sched_node* parent, uint8_t layer,
                        uint16_t count, uint16_t* added, uint32_t* first_teid, uvo_sched_node** prealloc);
int uvo_sched_add_nodes_to_layer(uvo_port_info* pi, uvo_sched_node* tc_node, uvo_sched_node* parent, uint8_t layer,
                                 uint16_t count, uint32_t* first_teid, uint16_t* added);

// ---- aggregators ----
struct uvo_aggregator_vsi {
    // Link in the owning aggregator's agg_vsis list; the record belongs to that list and must be
    // unlinked before it is freed.
    uvo_list_head list_entry;
    // TCs in which the VSI's node has been placed under this aggregator. A bit is set only after
    // the move has succeeded, and uvo_sched_reset_agg_replay clears them all.
    uint32_t tc_bitmap;
    uint16_t vsi_handle;
    // TCs to restore after a reset. uvo_move_vsi_to_agg writes it on success, and the reset leaves
    // it alone.
    uint32_t replay_tcs;
};
// The software record of an aggregator, shared by all TCs, whereas its nodes exist once per TC. It
// is created on the first uvo_sched_cfg_agg for an id and outlives a device reset.
struct uvo_aggregator {
    // Head of the uvo_aggregator_vsi records, which the aggregator owns and which are freed with
    // it. It must be initialised before the first walk or insertion.
    uvo_list_head agg_vsis;
    uvo_list_head list_entry;
    // TCs in which the aggregator has been set up so far. It is updated one TC at a time, so after
    // a failed call it still tells which TCs were finished.
    uint32_t tc_bitmap;
    uint32_t aggregator_id;
    // Stored when the record is created; configuring an existing id with another type leaves it
    // unchanged.
    uint32_t aggregator_type;
    uvo_bw_record bw_info[UVO_MAX_TRAFFIC_CLASS];
    // TCs requested by the last successful uvo_cfg_agg. Replay reduces this set to the TCs that
    // have a node at that moment, without changing the field.
    uint32_t replay_tcs;
};
// VSIs go back under this id when their aggregator loses a TC. The lookup goes by the node's
// aggregator_id, so no uvo_aggregator record is needed for it.
constexpr uint32_t UVO_DFLT_AGG_ID = 0;
// The same value as UVO_AGG_TYPE_AGG. Replay passes it for records that already exist, so it does
// not overwrite a stored type.
constexpr uint32_t UVO_AGG_TYPE_REPLAY = 2;

// `tc_bitmap` is the complete wanted set, not an addition. Calling with 0x03 and later with 0x01
// removes the aggregator from TC 1 and sends its VSIs there back to the default aggregator.
int uvo_cfg_agg(uvo_port_info* pi, uint32_t agg_id, uint32_t agg_type, uint8_t tc_bitmap);
// Moves the VSI in the TCs named by `tc_bitmap` and leaves the others where they are. The VSI's
// replay set is replaced by this bitmap, so pass every TC that should come back after a reset.
int uvo_move_vsi_to_agg(uvo_port_info* pi, uint32_t agg_id, uint16_t handle, uint8_t tc_bitmap);
// Returns UVO_ERR_DOES_NOT_EXIST for an unknown id and UVO_ERR_IN_USE while something still hangs
// below one of its nodes. After a failure the TCs already handled stay removed.
int uvo_rm_agg_cfg(uvo_port_info* pi, uint32_t agg_id);
// Must run before the replay calls. Otherwise the old tc_bitmap still equals replay_tcs, and
// uvo_sched_replay_agg skips the aggregator as if its nodes were in place.
void uvo_sched_reset_agg_replay(uvo_hw* hw);
// A failure for one aggregator is logged and the walk goes on, so UVO_SUCCESS does not mean that
// each one was restored; the only error returned is for a missing port.
int uvo_sched_replay_agg(uvo_hw* hw);
// Restores one VSI's membership and bandwidth, setting up its aggregator first if needed. A VSI
// that no aggregator lists counts as success.
int uvo_sched_replay_vsi_agg(uvo_hw* hw, uint16_t handle);
void uvo_sched_get_ena_tc_bitmap(uvo_port_info* pi, uint32_t tc_bitmap, uint32_t* ena_tc_bitmap);
// Returns a status code, not a truth value: compare it with UVO_SUCCESS.
int uvo_sched_agg_id_exists(uvo_port_info* pi, uint32_t agg_id);
int uvo_sched_validate_agg_srl(uvo_port_info* pi, uint32_t agg_id);
bool uvo_sched_is_agg_inuse(uvo_port_info* pi, uvo_sched_node* node);
// `num_nodes` needs UVO_SCHED_MAX_LAYERS entries, preset by the caller to the nodes wanted per
// layer. The search only ever sets entries to zero.
uvo_sched_node* uvo_sched_get_free_vsi_parent(uvo_hw* hw, uvo_sched_node* node, uint16_t* num_nodes);
// Moves one node per command. If one fails, the nodes before it stay under the new parent in both
// trees.
int uvo_sched_move_nodes(uvo_port_info* pi, uvo_sched_node* parent, uint16_t count, const uint32_t* teids);
void uvo_sched_update_parent(uvo_sched_node* new_parent, uvo_sched_node* node);
// Both nodes must already exist in the TC, or the result is UVO_ERR_DOES_NOT_EXIST. A VSI already
// below the aggregator is left in place.
int uvo_sched_move_vsi_to_agg(uvo_port_info* pi, uint16_t handle, uint32_t agg_id, uint8_t tc);
// With `rm_vsi_info` false, VSI records stay listed even when their tc_bitmap becomes empty, which
// keeps their replay_tcs; with true they are freed at that point.
int uvo_rm_agg_cfg_tc(uvo_port_info* pi, uvo_aggregator* agg, uint8_t tc, bool rm_vsi_info);
int uvo_sched_cfg_agg(uvo_port_info* pi, uint32_t agg_id, uint32_t agg_type, uint8_t tc_bitmap);
int uvo_sched_assoc_vsi_to_agg(uvo_port_info* pi, uint32_t agg_id, uint16_t handle, uint8_t tc_bitmap);
uvo_aggregator* uvo_find_aggregator(uvo_hw* hw, uint32_t agg_id);
// Accepts a null `tc_node` and then returns null, so the result of uvo_sched_get_tc_node can be
// passed straight in.
uvo_sched_node* uvo_sched_get_agg_node(uvo_port_info* pi, uvo_sched_node* tc_node, uint32_t agg_id);

// ---- bandwidth ----
enum uvo_rl_type : uint8_t { UVO_UNKNOWN_BW = 0, UVO_MIN_BW = 1, UVO_MAX_BW = 2, UVO_SHARED_BW = 3 };
// Lies far outside the range from UVO_SCHED_MIN_BW to UVO_SCHED_MAX_BW, so it cannot be mistaken
// for a real rate.
constexpr uint32_t UVO_SCHED_DFLT_BW = 0xFFFFFFFF;
constexpr uint32_t UVO_SCHED_MIN_BW = 500;
// In Kbps, the unit uvo_sched_rl_params takes, this is 100 Gbit/s.
constexpr uint32_t UVO_SCHED_MAX_BW = 100000000;
constexpr uint16_t UVO_SCHED_DFLT_RL_PROF_ID = 0;
constexpr uint16_t UVO_SCHED_NO_SHARED_RL_PROF_ID = 0xFFFF;
// Has the same value as UVO_SCHED_NO_SHARED_RL_PROF_ID, so an id of 0xFFFF alone does not tell "no
// shared profile" from "invalid".
constexpr uint16_t UVO_SCHED_INVAL_PROF_ID = 0xFFFF;
// Marks "no layer". uvo_sched_validate_agg_srl also uses it as its "not looked up yet" value, so
// it must never become a valid layer number.
constexpr uint8_t UVO_SCHED_INVAL_LAYER_NUM = 0xFF;
constexpr uint16_t UVO_SCHED_DFLT_BW_WT = 4;
// bw_flags of a bandwidth record.
constexpr uint32_t UVO_BW_TYPE_PRIO = 0x01;
// The flags are separate bits, so one record can carry several settings: a committed rate with its
// weight is 0x02 | 0x04 = 0x06.
constexpr uint32_t UVO_BW_TYPE_CIR = 0x02;
constexpr uint32_t UVO_BW_TYPE_CIR_WT = 0x04;
constexpr uint32_t UVO_BW_TYPE_EIR = 0x08;
constexpr uint32_t UVO_BW_TYPE_EIR_WT = 0x10;
constexpr uint32_t UVO_BW_TYPE_SHARED = 0x20;
// Node kinds of uvo_sched_set_node_bw_lmt_per_tc.
enum uvo_agg_type : uint8_t { UVO_AGG_TYPE_AGG = 2, UVO_AGG_TYPE_VSI = 3, UVO_AGG_TYPE_QG = 4, UVO_AGG_TYPE_Q = 5 };

struct uvo_rl_profile_record {
    uint8_t level;
    uint8_t flags;  // bits 0-1: 0 CIR, 1 EIR, 2 shared
    uint16_t profile_id;
    uint16_t max_burst_size;
    uint16_t rl_multiply;
    uint16_t wake_up_calc;
    uint16_t rl_encode;
};
// Two single bytes and five 16-bit fields give 2 + 10 = 12 bytes with no padding. The checks stop
// the build if a change to the fields shifts this layout.
static_assert(sizeof(uvo_rl_profile_record) == 12);
static_assert(offsetof(uvo_rl_profile_record, profile_id) == 2 && offsetof(uvo_rl_profile_record, rl_encode) == 10);
struct uvo_rl_profile_info {
    uvo_rl_profile_record profile;
    uvo_list_head list_entry;
    uint32_t bw;
    uint16_t prof_id_ref;
};
// These values are not those of uvo_rl_type and need translating: 2 is the shared type here but
// UVO_MAX_BW there.
constexpr uint8_t UVO_AQC_RL_PROFILE_TYPE_CIR = 0;
constexpr uint8_t UVO_AQC_RL_PROFILE_TYPE_EIR = 1;
constexpr uint8_t UVO_AQC_RL_PROFILE_TYPE_SRL = 2;

// The parameters of a profile for a rate in Kbps at a scheduler clock in Hz; false when no
// encoding exists.
bool uvo_sched_rl_params(uint32_t kbps, uint32_t clock_hz, uint16_t* encode, uint16_t* multiply, uint16_t* wake_up);
// The answer can differ from the node's own layer, and is UVO_SCHED_INVAL_LAYER_NUM when no layer
// fits.
uint8_t uvo_sched_get_rl_prof_layer(uvo_port_info* pi, uint8_t rl_type, uint8_t layer);
int uvo_sched_update_elem(uvo_hw* hw, uvo_sched_node* node, const uvo_sched_elem_data* info);
int uvo_sched_cfg_node_bw_alloc(uvo_hw* hw, uvo_sched_node* node, uint8_t rl_type, uint16_t weight);
int uvo_sched_set_node_rl_prof_id(uvo_hw* hw, uvo_sched_node* node, uint8_t rl_type, uint16_t profile_id);
uint16_t uvo_sched_get_node_rl_prof_id(const uvo_sched_node* node, uint8_t rl_type);
int uvo_sched_set_node_bw(uvo_port_info* pi, uvo_sched_node* node, uint8_t rl_type, uint32_t bw, uint8_t layer);
int uvo_sched_set_node_bw_lmt(uvo_port_info* pi, uvo_sched_node* node, uint8_t rl_type, uint32_t bw);
int uvo_sched_del_rl_profile(uvo_hw* hw, uvo_rl_profile_info* profile);
int uvo_sched_rm_rl_profile(uvo_hw* hw, uint8_t layer, uint8_t profile_type, uint16_t profile_id);
void uvo_sched_rm_unused_rl_prof(uvo_hw* hw);
int uvo_sched_save_agg_bw(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint8_t rl_type, uint32_t bw);
int uvo_sched_save_vsi_bw(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t rl_type, uint32_t bw);
int uvo_cfg_q_bw_lmt(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t q_handle, uint8_t rl_type, uint32_t bw);
int uvo_cfg_q_bw_dflt_lmt(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t q_handle, uint8_t rl_type);
int uvo_cfg_tc_node_bw_lmt(uvo_port_info* pi, uint8_t tc, uint8_t rl_type, uint32_t bw);
int uvo_cfg_tc_node_bw_dflt_lmt(uvo_port_info* pi, uint8_t tc, uint8_t rl_type);
int uvo_cfg_tc_node_bw_alloc(uvo_port_info* pi, uint8_t tc, uint8_t rl_type, uint8_t weight);
int uvo_cfg_root_bw_lmt(uvo_port_info* pi, uint32_t bw, uint8_t rl_type);
int uvo_sched_set_node_bw_lmt_per_tc(uvo_port_info* pi, uint32_t id, uint8_t kind, uint8_t tc, uint8_t rl_type,
                                     uint32_t bw);
int uvo_cfg_vsi_bw_lmt_per_tc(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t rl_type, uint32_t bw);
int uvo_cfg_vsi_bw_dflt_lmt_per_tc(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t rl_type);
int uvo_cfg_agg_bw_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint8_t rl_type, uint32_t bw);
int uvo_cfg_agg_bw_dflt_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint8_t rl_type);
int uvo_cfg_vsi_bw_alloc(uvo_port_info* pi, uint16_t handle, uint8_t tc_bitmap, uint8_t rl_type,
                         const uint8_t* bw_alloc);
int uvo_cfg_agg_bw_alloc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc_bitmap, uint8_t rl_type,
                         const uint8_t* bw_alloc);
int uvo_cfg_vsi_bw_shared_lmt(uvo_port_info* pi, uint16_t handle, uint32_t min_bw, uint32_t max_bw,
                              uint32_t shared_bw);
int uvo_cfg_vsi_bw_no_shared_lmt(uvo_port_info* pi, uint16_t handle);
int uvo_cfg_agg_bw_shared_lmt(uvo_port_info* pi, uint32_t agg_id, uint32_t min_bw, uint32_t max_bw,
                              uint32_t shared_bw);
int uvo_cfg_agg_bw_no_shared_lmt(uvo_port_info* pi, uint32_t agg_id);
int uvo_cfg_agg_bw_shared_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc, uint32_t min_bw,
                                     uint32_t max_bw, uint32_t shared_bw);
int uvo_cfg_agg_bw_no_shared_lmt_per_tc(uvo_port_info* pi, uint32_t agg_id, uint8_t tc);
int uvo_cfg_vsi_dflt_lmt_agg_nodes(uvo_port_info* pi, uint16_t handle);
int uvo_cfg_q_priority(uvo_port_info* pi, uint16_t count, const uint32_t* teids, const uint8_t* priorities);
int uvo_cfg_agg_vsi_priority_per_tc(uvo_port_info* pi, uint32_t agg_id, uint16_t count, const uint16_t* handles,
                                    const uint8_t* priorities, uint8_t tc);
int uvo_sched_set_node_priority(uvo_port_info* pi, uvo_sched_node* node, uint8_t priority);
int uvo_sched_or_node_priority(uvo_port_info* pi, uvo_sched_node* node, uint8_t priority);
int uvo_sched_set_node_weights(uvo_port_info* pi, uvo_sched_node* node, uint16_t weight);
int uvo_sched_replay_node_bw(uvo_hw* hw, uvo_sched_node* node, const uvo_bw_record* bw);
// Both replay paths call this with sched_lock held, after uvo_sched_cfg_agg has put the
// aggregator's nodes back.
int uvo_sched_replay_agg_bw(uvo_hw* hw, uvo_aggregator* agg);
int uvo_sched_replay_root_bw(uvo_port_info* pi);
int uvo_sched_replay_tc_bw(uvo_port_info* pi);
int uvo_sched_replay_q_bw(uvo_port_info* pi, uvo_q_ctx* q_ctx);

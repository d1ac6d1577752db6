// The transmit scheduler of the `uvo` layer as hardware initialisation and release use it:
// resource query, scheduler clock, default registers, the per-port tree built from the
// firmware's default topology, TC nodes and their map numbers, burst size, clean-up.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

constexpr uint16_t uvo_aqc_opc_get_dflt_topo = 0x0400;
constexpr uint16_t uvo_aqc_opc_add_sched_elems = 0x0401;
constexpr uint16_t uvo_aqc_opc_query_sched_elems = 0x0404;
constexpr uint16_t uvo_aqc_opc_delete_sched_elems = 0x040F;
constexpr uint16_t uvo_aqc_opc_query_sched_res = 0x0412;
constexpr uint16_t uvo_aqc_opc_map_nodes = 0x0414;

constexpr uint32_t UVO_SCHED_CLK_REGISTER = 0xB826C;  // bits 4-5 select the clock
constexpr uint32_t UVO_SCHED_DFLT_TOPO_BUF_SIZE = 4096;
constexpr uint32_t UVO_SCHED_BURST_SIZE_DEFAULT = 0x3C00;  // 15360 bytes
constexpr uint32_t UVO_SCHED_MIN_BURST_SIZE = 64;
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

// One element's record as the firmware holds it (admin 0x0404 with one element).
int uvo_sched_query_elem(uvo_hw* hw, uint32_t teid, uvo_sched_elem_data* out);

int uvo_sched_query_res_alloc(uvo_hw* hw);
void uvo_sched_read_clk_freq(uvo_hw* hw);
void uvo_program_default_regs(uvo_hw* hw);
int uvo_sched_set_burst_size(uvo_hw* hw, uint32_t bytes);

int uvo_sched_init_port(uvo_port_info* pi);
// `prealloc` (may be null) is used in place of a new node.
int uvo_sched_add_node(uvo_port_info* pi, uint8_t layer, const uvo_sched_elem_data* info, uvo_sched_node* prealloc);
uvo_sched_node* uvo_sched_find_node_by_teid(uvo_sched_node* start, uint32_t teid);
uvo_sched_node* uvo_sched_get_tc_node(uvo_port_info* pi, uint8_t tc);
int uvo_sched_remove_elems(uvo_hw* hw, uvo_sched_node* parent, uint32_t teid);
void uvo_free_sched_node(uvo_port_info* pi, uvo_sched_node* node);
int uvo_sched_add_tc_nodes(uvo_port_info* pi);
int uvo_sched_map_tc_nodes(uvo_port_info* pi);

void uvo_sched_cleanup_port(uvo_port_info* pi);
void uvo_sched_cleanup_all(uvo_hw* hw);
// Frees every aggregator record (none exist before the aggregator code adds them).
void uvo_sched_clear_agg(uvo_hw* hw);

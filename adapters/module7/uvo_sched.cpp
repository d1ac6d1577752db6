// Transmit scheduler of the `uvo` layer (interim bodies until the tree code lands).
#include "adapters/module7/uvo_sched.h"

int uvo_sched_query_res_alloc(uvo_hw*) { return UVO_SUCCESS; }
void uvo_sched_read_clk_freq(uvo_hw*) {}
void uvo_program_default_regs(uvo_hw*) {}
int uvo_sched_set_burst_size(uvo_hw*, uint32_t) { return UVO_SUCCESS; }
int uvo_sched_init_port(uvo_port_info* pi) { return pi == nullptr ? UVO_ERR_PARAM : UVO_SUCCESS; }
int uvo_sched_add_tc_nodes(uvo_port_info*) { return UVO_SUCCESS; }
int uvo_sched_map_tc_nodes(uvo_port_info*) { return UVO_SUCCESS; }
void uvo_sched_cleanup_port(uvo_port_info*) {}
void uvo_sched_cleanup_all(uvo_hw*) {}
void uvo_sched_clear_agg(uvo_hw*) {}

// Control queues of the `uvo` hardware layer: DMA rings and their registers, the register
// mailbox, and the admin-command entry point.
#include "adapters/module7/uvo_controlq.h"

// The transports are filled in step by step; until then every command refuses cleanly.
const char* uvo_ctl_q_name(uint32_t) { return "Unknown CQ"; }
int uvo_aq_send_cmd(uvo_hw*, uvo_aq_desc*, void*, uint16_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_csr_send_cmd(uvo_hw*, uvo_aq_desc*, void*, uint16_t) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_send_cmd_queue(uvo_hw*, uvo_aq_desc*, void*, uint16_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_sq_send_cmd(uvo_hw*, uvo_ctl_q_info*, uvo_aq_desc*, void*, uint16_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_sq_send_cmd_nolock(uvo_hw*, uvo_ctl_q_info*, uvo_aq_desc*, void*, uint16_t, uvo_aq_desc**)
{
    return UVO_ERR_NOT_IMPL;
}
int uvo_clean_rq_elem(uvo_hw*, uvo_ctl_q_info*, uvo_rq_event_info*, uint16_t*) { return UVO_ERR_NOT_IMPL; }
int uvo_init_ctrlq(uvo_hw*, uint32_t) { return UVO_ERR_NOT_IMPL; }
int uvo_shutdown_ctrlq(uvo_hw*, uint32_t, bool) { return 0; }
int uvo_init_all_ctrlq(uvo_hw*) { return UVO_ERR_NOT_IMPL; }
void uvo_shutdown_all_ctrlq(uvo_hw*, bool) {}
int uvo_create_all_ctrlq(uvo_hw*) { return UVO_ERR_NOT_IMPL; }
void uvo_destroy_all_ctrlq(uvo_hw*) {}
uvo_ctl_q_info* uvo_get_ctl_q_info(uvo_hw*, uint32_t) { return nullptr; }
int uvo_cfg_sq_regs(uvo_hw*, uvo_ctl_q_info*) { return UVO_ERR_NOT_IMPL; }
int uvo_cfg_rq_regs(uvo_hw*, uvo_ctl_q_info*) { return UVO_ERR_NOT_IMPL; }
uint16_t uvo_clean_sq(uvo_hw*, uvo_ctl_q_info*) { return 0; }
bool uvo_check_sq_alive(uvo_hw*, uvo_ctl_q_info*) { return false; }
int uvo_aq_get_fw_ver(uvo_hw*, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_send_driver_ver(uvo_hw*, const uvo_driver_ver*, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_q_shutdown(uvo_hw*, uvo_ctl_q_info*, bool) { return UVO_ERR_NOT_IMPL; }
bool uvo_has_sideband_queue(const uvo_hw* hw)
{
    return hw->mac_type == UVO_MAC_GEN4 || hw->mac_type == UVO_MAC_GEN5 || hw->mac_type == UVO_MAC_GEN6;
}
bool uvo_is_sbq_supported(const uvo_hw* hw) { return uvo_has_sideband_queue(hw); }
void uvo_debug_cq(uvo_hw*, const uvo_ctl_q_info*, const uvo_aq_desc*, const void*, uint16_t, bool) {}

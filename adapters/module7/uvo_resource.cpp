// Firmware resources, device resets and the device-ID tests of the `uvo` layer.
#include "adapters/module7/uvo_resource.h"

// The resource and reset services are filled in step by step; until then they refuse.
int uvo_aq_req_res(uvo_hw*, uint16_t, uint16_t, uint32_t*) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_release_res(uvo_hw*, uint16_t) { return UVO_ERR_NOT_IMPL; }
int uvo_acquire_res(uvo_hw*, uint16_t, uint16_t, uint32_t) { return UVO_ERR_NOT_IMPL; }
void uvo_release_res(uvo_hw*, uint16_t) {}
int uvo_aq_alloc_free_res(uvo_hw*, uint16_t, void*, uint16_t, uint16_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_alloc_hw_res(uvo_hw*, uint16_t, uint16_t, bool, uint16_t*) { return UVO_ERR_NOT_IMPL; }
int uvo_free_hw_res(uvo_hw*, uint16_t, uint16_t, const uint16_t*) { return UVO_ERR_NOT_IMPL; }
int uvo_reset(uvo_hw*, uint32_t) { return UVO_ERR_NOT_IMPL; }
int uvo_wait_reset_done(uvo_hw*) { return UVO_ERR_NOT_IMPL; }

bool uvo_is_sarvel(const uvo_hw* hw) { return hw->mac_type == UVO_MAC_SARVEL; }
bool uvo_is_sartok(const uvo_hw* hw) { return hw->mac_type == UVO_MAC_SARTOK; }
bool uvo_is_sarvel_sma_board(const uvo_hw*) { return false; }
bool uvo_is_dev_group_a(const uvo_hw*) { return false; }
bool uvo_is_dev_group_b(const uvo_hw*) { return false; }
bool uvo_is_clk4_dev(const uvo_hw*) { return false; }
void uvo_set_sw_rule_flag(uvo_hw* hw) { hw->sw_rule_flag = 1; }

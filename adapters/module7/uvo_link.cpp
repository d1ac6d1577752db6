// Link, PHY and port commands of the `uvo` layer (interim bodies until the commands land).
#include "adapters/module7/uvo_link.h"

int uvo_aq_get_link_info(uvo_port_info*, bool, uvo_link_status*, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_get_phy_caps(uvo_port_info*, bool, uint8_t, uvo_aqc_get_phy_caps_data*, uvo_aq_desc**)
{
    return UVO_ERR_NOT_IMPL;
}
int uvo_aq_manage_mac_read(uvo_hw*, void*, uint16_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_set_mac_cfg(uvo_hw*, uint16_t, bool, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }

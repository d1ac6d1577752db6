// LLDP agent and DCB of the `uvo` layer: the LLDP and DCB admin commands, the DCBX status,
// a port's local, desired and remote DCB configurations read from the firmware's LLDPDUs or
// its CEE summary, a configuration written back as an LLDPDU, MIB-change events, and the
// TC nodes brought in line with the firmware's port ETS.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

constexpr uint16_t uvo_aqc_opc_lldp_get_mib = 0x0A00;
constexpr uint16_t uvo_aqc_opc_lldp_set_mib_change = 0x0A01;
constexpr uint16_t uvo_aqc_opc_lldp_add_tlv = 0x0A02;
constexpr uint16_t uvo_aqc_opc_lldp_update_tlv = 0x0A03;
constexpr uint16_t uvo_aqc_opc_lldp_delete_tlv = 0x0A04;
constexpr uint16_t uvo_aqc_opc_lldp_stop = 0x0A05;
constexpr uint16_t uvo_aqc_opc_lldp_start = 0x0A06;
constexpr uint16_t uvo_aqc_opc_get_cee_dcb_cfg = 0x0A07;
constexpr uint16_t uvo_aqc_opc_lldp_stop_start_dcbx = 0x0A09;
constexpr uint16_t uvo_aqc_opc_dcb_cmd_0301 = 0x0301;
constexpr uint16_t uvo_aqc_opc_query_pfc_mode = 0x0302;
constexpr uint16_t uvo_aqc_opc_set_pfc_mode = 0x0303;
constexpr uint16_t uvo_aqc_opc_set_dcb_params = 0x0306;
constexpr uint16_t uvo_aqc_opc_query_port_ets = 0x040E;

constexpr uint8_t UVO_AQ_LLDP_MIB_LOCAL = 0;
constexpr uint8_t UVO_AQ_LLDP_MIB_REMOTE = 1;
constexpr uint8_t UVO_AQ_LLDP_MIB_LOCAL_APP = 2;  // set: the applications are not willing
constexpr uint8_t UVO_AQ_LLDP_BRID_TYPE_NEAREST_BRID = 0;
constexpr uint16_t UVO_LLDPDU_SIZE = 1500;
constexpr uint16_t UVO_CEE_RECORD_SIZE = 32;

constexpr uint32_t UVO_REG_DCBX_STATUS = 0x83020;  // bits 0-2
constexpr uint8_t UVO_DCBX_STATUS_NOT_STARTED = 0;
constexpr uint8_t UVO_DCBX_STATUS_IN_PROGRESS = 1;
constexpr uint8_t UVO_DCBX_STATUS_DONE = 2;
constexpr uint8_t UVO_DCBX_STATUS_DIS = 7;
constexpr uint8_t UVO_DCBX_MODE_CEE = 1;
constexpr uint8_t UVO_DCBX_MODE_IEEE = 2;
constexpr uint8_t UVO_DCBX_STATE_SW_LLDP = 0x08;  // bit 3 of a port's dcbx_state

// ---- admin commands ----
int uvo_aq_get_lldp_mib(uvo_hw* hw, uint8_t bridge_type, uint8_t mib_type, void* buf, uint16_t buf_size,
                        uint16_t* local_len, uint16_t* remote_len, uvo_aq_desc** cd);
int uvo_aq_cfg_lldp_mib_change(uvo_hw* hw, bool ena_update, uvo_aq_desc** cd);
int uvo_aq_add_delete_lldp_tlv(uvo_hw* hw, uint8_t bridge_type, bool add, void* buf, uint16_t buf_size,
                               uint16_t tlv_len, uint16_t* mib_len, uvo_aq_desc** cd);
int uvo_aq_update_lldp_tlv(uvo_hw* hw, uint8_t bridge_type, void* buf, uint16_t buf_size, uint16_t old_len,
                           uint16_t new_len, uint16_t offset, uint16_t* mib_len, uvo_aq_desc** cd);
int uvo_aq_stop_lldp(uvo_hw* hw, bool shutdown_lldp_agent, bool persist, uvo_aq_desc** cd);
int uvo_aq_start_lldp(uvo_hw* hw, bool persist, uvo_aq_desc** cd);
int uvo_aq_get_cee_dcb_cfg(uvo_hw* hw, uint8_t* buf, uvo_aq_desc** cd);
int uvo_aq_start_stop_dcbx(uvo_hw* hw, bool start_dcbx_agent, bool* dcbx_agent_status, uvo_aq_desc** cd);
int uvo_aq_dcb_cmd_0301(uvo_hw* hw, uint8_t value, bool flag, uint8_t* out, uvo_aq_desc** cd);
int uvo_aq_query_pfc_mode(uvo_hw* hw, uint8_t* pfcmode_ret, uvo_aq_desc** cd);
int uvo_aq_set_pfc_mode(uvo_hw* hw, uint8_t pfc_mode, uvo_aq_desc** cd);
int uvo_aq_set_dcb_params(uvo_hw* hw, bool dcb_enable, uvo_aq_desc** cd);
int uvo_aq_query_port_ets(uvo_port_info* pi, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
uint8_t uvo_get_dcbx_status(uvo_hw* hw);

// ---- configurations ----
// The port's DCB configurations, made zeroed when first asked for (null when memory is
// short), and their release with the port records.
uvo_port_dcb* uvo_get_port_dcb(uvo_port_info* pi);
void uvo_free_port_dcb(uvo_port_info* pi);
// lldpdu holds UVO_LLDPDU_SIZE bytes.
int uvo_lldp_to_dcb_cfg(const uint8_t* lldpdu, uvo_dcb_config* dcbcfg);
int uvo_aq_get_dcb_cfg(uvo_hw* hw, uint8_t mib_type, uint8_t bridge_type, uvo_dcb_config* dcbcfg);
int uvo_get_ieee_or_cee_dcb_cfg(uvo_port_info* pi, uint8_t dcbx_mode);
void uvo_cee_to_dcb_cfg(const uint8_t* cee, uvo_port_info* pi);
int uvo_get_dcb_cfg(uvo_port_info* pi);
void uvo_get_dcb_cfg_from_mib_change(uvo_port_info* pi, const uvo_rq_event_info* event);
int uvo_init_dcb(uvo_hw* hw, bool enable_mib_change);
int uvo_cfg_lldp_mib_change(uvo_hw* hw, bool ena_mib);
// lldpdu holds UVO_LLDPDU_SIZE bytes, zeroed by the caller.
void uvo_dcb_cfg_to_lldp(uint8_t* lldpdu, uint16_t* miblen, const uvo_dcb_config* dcbcfg);
int uvo_set_dcb_cfg(uvo_port_info* pi);
int uvo_query_port_ets(uvo_port_info* pi, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_update_port_tc_tree_cfg(uvo_port_info* pi, const void* buf, uint16_t buf_size);

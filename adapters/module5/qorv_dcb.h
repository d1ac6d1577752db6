// The `qorv` layer's LLDP agent, DCB and remaining alternate-RAM commands, and the
// procedures over alternate RAM: the partitions' outer-VLAN priority words with the core
// reset that applies them, and a PF's bandwidth words.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

// ---- LLDP ----
// -5 for a null buffer or size 0; the local and remote MIB lengths when asked (may be null).
qorv_status qorv_aq_get_lldp_mib(qorv_hw* hw, uint8_t bridge_type, uint8_t mib_type, void* buffer, uint16_t size,
                                 uint16_t* local_length, uint16_t* remote_length);
qorv_status qorv_aq_cfg_lldp_mib_change_event(qorv_hw* hw, bool enable);
// The MIB's length after the change when asked (may be null).
qorv_status qorv_aq_add_lldp_tlv(qorv_hw* hw, uint8_t bridge_type, void* buffer, uint16_t size, uint16_t tlv_length,
                                 uint16_t* mib_length);
qorv_status qorv_aq_update_lldp_tlv(qorv_hw* hw, uint8_t bridge_type, void* buffer, uint16_t size, uint16_t position,
                                    uint16_t old_length, uint16_t new_length, uint16_t* mib_length);
qorv_status qorv_aq_delete_lldp_tlv(qorv_hw* hw, uint8_t bridge_type, void* buffer, uint16_t size, uint16_t tlv_length,
                                    uint16_t* mib_length);
// Persistent only where the firmware keeps it (else a warning and a plain start).
qorv_status qorv_aq_start_lldp(qorv_hw* hw, bool persist);
qorv_status qorv_aq_get_cee_dcb_config(qorv_hw* hw, void* buffer, uint16_t size);
qorv_status qorv_aq_set_lldp_mib(qorv_hw* hw, uint8_t mib_type, void* buffer, uint16_t size);
qorv_status qorv_aq_start_stop_dcbx(qorv_hw* hw, bool start);
// -11 where the firmware keeps no persistent setting; the setting after the command.
qorv_status qorv_aq_restore_lldp(qorv_hw* hw, uint8_t* setting, bool restore);

// ---- DCB ----
// The resulting traffic-class map when asked (may be null).
qorv_status qorv_aq_dcb_ignore_pfc(qorv_hw* hw, uint8_t tc_map, bool request, uint8_t* tc_map_result);
qorv_status qorv_aq_dcb_updated(qorv_hw* hw);
// -11 where the LLDP agent cannot be stopped.
qorv_status qorv_aq_set_dcb_parameters(qorv_hw* hw, bool enable);

// ---- alternate RAM ----
qorv_status qorv_aq_set_oem_mode(qorv_hw* hw, uint8_t mode);
qorv_status qorv_aq_alternate_clear(qorv_hw* hw);
// The outer-VLAN priority words of PFs 0 .. count - 1, then write done: its status.
qorv_status qorv_configure_alternate_structure(qorv_hw* hw, uint32_t pf_count);
// PF 0 in mode 1 with Flex10 on: the partitions' words, a core reset through the firmware
// and the admin queue taken up again (also when the reset times out, -37).
qorv_status qorv_init_mfp_altram(qorv_hw* hw, uint32_t mode);
// The PF's maximum and minimum bandwidth words with their valid bits.
qorv_status qorv_read_bw_from_alt_ram(qorv_hw* hw, uint32_t* max_bw, uint32_t* min_bw, bool* min_valid,
                                      bool* max_valid);

// The `tolva` layer's receive filters beyond the station address: the unicast list with
// its overflow into promiscuous mode, the multicast hash table and its software shadow,
// the VLAN filter table with the VLAN pool filters, and MAC and VLAN anti-spoofing.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_update_uc_addr_list_generic(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next);
// The 12-bit hash-table bit an address selects under the MAC's multicast filter type.
uint32_t tolva_mta_vector(tolva_hw* hw, const uint8_t* Address);
int32_t tolva_update_mc_addr_list_generic(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next,
                                          bool Clear);
int32_t tolva_enable_mc_generic(tolva_hw* hw);
int32_t tolva_disable_mc_generic(tolva_hw* hw);

// The VLAN pool filter entry of a VLAN, or TOLVA_ERR_NO_SPACE.
int32_t tolva_find_vlvf_slot(tolva_hw* hw, uint32_t Vlan, bool Bypass);
int32_t tolva_set_vlvf_generic(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, uint32_t* Change,
                               uint32_t NewVfta, bool Bypass);
int32_t tolva_set_vfta_generic(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool Bypass);
int32_t tolva_clear_vfta_generic(tolva_hw* hw);
void tolva_set_mac_anti_spoofing(tolva_hw* hw, bool Enable, int32_t Pool);
void tolva_set_vlan_anti_spoofing(tolva_hw* hw, bool Enable, int32_t Pool);

// The slots of the generic set-up (unicast list and multicast table), and those the
// second generation and later install (VLAN pool filters and anti-spoofing).
void tolva_init_rx_filter_ops(tolva_hw* hw);
void tolva_init_vlan_pool_ops(tolva_hw* hw);

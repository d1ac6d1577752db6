// The `tolva` layer's virtual-function MAC operations (every request goes to the PF over
// the mailbox) and the table that turns a VF register offset into the parent PF's.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr int32_t TOLVA_ERR_OUT_OF_MEM = -34;  // the PF has no room for the address

// A VF offset the table does not list: it has no register in the parent.
constexpr uint32_t TOLVA_VF_REG_UNMAPPED = 0xFFFFFFFF;

// VF messages (word 0: bits 7:0 the type, bits 23:16 an information byte).
constexpr uint32_t TOLVA_VF_RESET = 0x01;
constexpr uint32_t TOLVA_VF_SET_MAC_ADDR = 0x02;
constexpr uint32_t TOLVA_VF_SET_MULTICAST = 0x03;
constexpr uint32_t TOLVA_VF_SET_VLAN = 0x04;
constexpr uint32_t TOLVA_VF_SET_LPE = 0x05;
constexpr uint32_t TOLVA_VF_SET_MACVLAN = 0x06;
constexpr uint32_t TOLVA_VF_GET_LINK_STATE = 0x10;
constexpr uint32_t TOLVA_VT_MSGINFO_SHIFT = 16;
constexpr uint32_t TOLVA_VT_MSGTYPE_CTS = 0x20000000;
constexpr uint32_t TOLVA_VT_MSGTYPE_NACK = 0x40000000;
constexpr uint32_t TOLVA_VT_MSGTYPE_ACK = 0x80000000;

// The PF offset of a VF register for VF number Vf, or TOLVA_VF_REG_UNMAPPED.
uint32_t tolva_map_vf_reg_to_pf(uint32_t Offset, uint32_t Vf);

int32_t tolva_init_ops_vf(tolva_hw* hw);
int32_t tolva_init_hw_vf(tolva_hw* hw);
int32_t tolva_reset_hw_vf(tolva_hw* hw);
int32_t tolva_start_hw_vf(tolva_hw* hw);
int32_t tolva_stop_adapter_vf(tolva_hw* hw);
int32_t tolva_get_mac_addr_vf(tolva_hw* hw, uint8_t* Address);
int32_t tolva_setup_mac_link_vf(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_check_mac_link_vf(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait);
int32_t tolva_set_rar_vf(tolva_hw* hw, uint32_t Index, const uint8_t* Address, uint32_t Pool, uint32_t Enable);
int32_t tolva_set_uc_addr_vf(tolva_hw* hw, uint32_t Index, const uint8_t* Address);
int32_t tolva_update_mc_addr_list_vf(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next, bool Clear);
int32_t tolva_set_vfta_vf(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool Bypass);
int32_t tolva_get_link_state_vf(tolva_hw* hw, bool* LinkEnabled);
int32_t tolva_set_rlpml_vf(tolva_hw* hw, uint16_t MaxSize);
uint32_t tolva_get_num_of_tx_queues_vf(tolva_hw* hw);
uint32_t tolva_get_num_of_rx_queues_vf(tolva_hw* hw);

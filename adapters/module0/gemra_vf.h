// The hardware layer of a fespo or kavro virtual function: it has no PHY and no NVM of its
// own, and learns its address, joins multicast groups, filters VLANs and asks for
// promiscuous modes by messages to its physical function's driver over the mailbox.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// Message word 0: the type in bits 0-15, a parameter in bits 16-23, and the flags.
constexpr uint32_t GEMRA_VF_RESET = 0x01;
constexpr uint32_t GEMRA_VF_SET_MAC_ADDR = 0x02;
constexpr uint32_t GEMRA_VF_SET_MULTICAST = 0x03;
constexpr uint32_t GEMRA_VF_SET_VLAN = 0x04;
constexpr uint32_t GEMRA_VF_SET_LPE = 0x05;
constexpr uint32_t GEMRA_VF_SET_PROMISC = 0x06;
constexpr uint32_t GEMRA_VT_MSGINFO_SHIFT = 16;
constexpr uint32_t GEMRA_VF_MC_OVERFLOW = 1u << 23;
constexpr uint32_t GEMRA_VF_PROMISC_MULTICAST = 1u << 16;
constexpr uint32_t GEMRA_VF_PROMISC_UNICAST = 1u << 17;
constexpr uint32_t GEMRA_VT_MSGTYPE_CTS = 1u << 29;
constexpr uint32_t GEMRA_VT_MSGTYPE_NACK = 1u << 30;
constexpr uint32_t GEMRA_VT_MSGTYPE_ACK = 1u << 31;
constexpr uint32_t GEMRA_VF_MAX_MC_HASHES = 30;

// Promiscuous requests of gemra_promisc_set_vf.
enum gemra_promisc_type : uint32_t {
    gemra_promisc_disabled = 0,
    gemra_promisc_multicast,
    gemra_promisc_unicast,
    gemra_promisc_enabled,
};

int32_t gemra_init_function_pointers_vf(gemra_hw* hw);
int32_t gemra_init_mac_params_vf(gemra_hw* hw);
int32_t gemra_init_nvm_params_vf(gemra_hw* hw);
int32_t gemra_init_phy_params_vf(gemra_hw* hw);
int32_t gemra_acquire_vf(gemra_hw* hw);
void gemra_release_vf(gemra_hw* hw);
int32_t gemra_setup_link_vf(gemra_hw* hw);
int32_t gemra_get_bus_info_pcie_vf(gemra_hw* hw);
int32_t gemra_get_link_up_info_vf(gemra_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t gemra_check_for_link_vf(gemra_hw* hw);
int32_t gemra_reset_hw_vf(gemra_hw* hw);
int32_t gemra_init_hw_vf(gemra_hw* hw);
int32_t gemra_read_mac_addr_vf(gemra_hw* hw);
int32_t gemra_rar_set_vf(gemra_hw* hw, const uint8_t* addr, uint32_t index);
void gemra_update_mc_addr_list_vf(gemra_hw* hw, uint8_t* list, uint32_t count);
uint32_t gemra_hash_mc_addr_vf(gemra_hw* hw, const uint8_t* addr);
int32_t gemra_vfta_set_vf(gemra_hw* hw, uint16_t vid, bool set);
int32_t gemra_rlpml_set_vf(gemra_hw* hw, uint16_t max_size);
int32_t gemra_promisc_set_vf(gemra_hw* hw, uint32_t type);
// A message whose reply is not examined: posted, and its 16-word reply read and dropped.
void gemra_write_msg_read_ack(gemra_hw* hw, uint32_t* msg, uint16_t size);

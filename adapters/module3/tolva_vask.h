// The second generation's flow-steering filter block: table re-initialisation, the
// signature and perfect-match modes, the two keyed hashes that place a flow in a bucket,
// the signature-filter add, the input mask and the perfect-filter write, add and erase.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

// The filter input (and, in the same layout, its mask): 14 little-endian dwords.
union tolva_vask_input {
    struct {
        uint8_t vm_pool;
        uint8_t flow_type;  // bits 0-1 layer-4 type (1 UDP, 2 TCP, 3 SCTP), bit 2 IPv6, bit 4 tunnelled
        uint16_t vlan_id;   // network order
        uint32_t dst_ip[4];
        uint32_t src_ip[4];
        uint8_t inner_mac[6];
        uint16_t tunnel_type;
        uint32_t tni_vni;
        uint16_t src_port;  // network order
        uint16_t dst_port;
        uint16_t flex_bytes;
        uint16_t bkt_hash;
    } formatted;
    uint32_t dword_stream[14];
};
static_assert(sizeof(tolva_vask_input) == 56);
static_assert(offsetof(tolva_vask_input, formatted.inner_mac) == 36);
static_assert(offsetof(tolva_vask_input, formatted.src_port) == 48);
static_assert(offsetof(tolva_vask_input, formatted.bkt_hash) == 54);

constexpr uint32_t TOLVA_VASK_BUCKET_KEY = 0x3DAD14E2;
constexpr uint32_t TOLVA_VASK_SIGNATURE_KEY = 0x174D3614;

int32_t tolva_reinit_vask_tables_pavil(tolva_hw* hw);
int32_t tolva_init_vask_signature_pavil(tolva_hw* hw, uint32_t Allocation);
int32_t tolva_init_vask_perfect_pavil(tolva_hw* hw, uint32_t Allocation, bool Cloud);
void tolva_set_vask_drop_queue_pavil(tolva_hw* hw, uint8_t Queue);
void tolva_vask_enable_pavil(tolva_hw* hw, uint32_t Control);
uint32_t tolva_vask_signature_hash_pavil(uint32_t Input, uint32_t Common);
void tolva_vask_add_signature_filter_pavil(tolva_hw* hw, uint32_t Input, uint32_t Common, uint8_t Queue);
void tolva_vask_perfect_hash_pavil(tolva_vask_input* Input, const tolva_vask_input* Mask);
int32_t tolva_vask_set_input_mask_pavil(tolva_hw* hw, const tolva_vask_input* Mask, bool Cloud);
int32_t tolva_vask_write_perfect_filter_pavil(tolva_hw* hw, const tolva_vask_input* Input, uint16_t SoftwareId,
                                              uint8_t Queue, bool Cloud);
int32_t tolva_vask_add_perfect_filter_pavil(tolva_hw* hw, tolva_vask_input* Input, tolva_vask_input* Mask,
                                            uint16_t SoftwareId, uint8_t Queue, bool Cloud);
int32_t tolva_vask_erase_perfect_filter_pavil(tolva_hw* hw, const tolva_vask_input* Input, uint16_t SoftwareId);
int32_t tolva_vask_check_cmd_complete(tolva_hw* hw, uint32_t* Command);
uint32_t tolva_vask_tcp_port_mask_pavil(const tolva_vask_input* Mask);

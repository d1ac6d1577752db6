// The `tolva` layer's receive addresses and storage addresses: the station address, the
// receive-address registers with their pool masks, the storage (SAN) address and the
// world-wide name prefixes in the EEPROM, and the steps after a device reset that every
// generation's reset runs.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

// 0, or TOLVA_ERR_INVALID_MAC_ADDR for a multicast or all-zero address.
int32_t tolva_validate_mac_addr(const uint8_t* Address);
// After a reset: the permanent address, the receive addresses of 128 entries, the SAN
// address in the last one (which the unicast list then leaves alone), the world-wide
// name prefixes.
void tolva_restore_addresses_after_reset(tolva_hw* hw);

int32_t tolva_get_mac_addr_generic(tolva_hw* hw, uint8_t* Address);
int32_t tolva_set_rar_generic(tolva_hw* hw, uint32_t Index, const uint8_t* Address, uint32_t Pool, uint32_t Enable);
int32_t tolva_clear_rar_generic(tolva_hw* hw, uint32_t Index);
int32_t tolva_init_rx_addrs_generic(tolva_hw* hw);
int32_t tolva_init_uta_tables_generic(tolva_hw* hw);
int32_t tolva_set_covlu_generic(tolva_hw* hw, uint32_t Index, uint32_t Pool);
int32_t tolva_clear_covlu_generic(tolva_hw* hw, uint32_t Index, uint32_t Pool);
int32_t tolva_set_covlu_san_mac_generic(tolva_hw* hw, uint32_t Pool);
// The receive address's index, or TOLVA_ERR_INVALID_MAC_ADDR when every one is taken.
int32_t tolva_insert_mac_addr_generic(tolva_hw* hw, const uint8_t* Address, uint32_t Pool);
int32_t tolva_get_san_mac_addr_offset(tolva_hw* hw, uint16_t* Offset);
int32_t tolva_get_san_mac_addr_generic(tolva_hw* hw, uint8_t* Address);
int32_t tolva_set_san_mac_addr_generic(tolva_hw* hw, const uint8_t* Address);
int32_t tolva_get_wwn_prefix_generic(tolva_hw* hw, uint16_t* NodePrefix, uint16_t* PortPrefix);
int32_t tolva_get_fcoe_boot_status_generic(tolva_hw* hw, uint16_t* Status);

// The slots of the generic set-up (station address and receive addresses), and those the
// second generation and later install (pools, insertion, storage addresses).
void tolva_init_rx_addr_ops(tolva_hw* hw);
void tolva_init_storage_addr_ops(tolva_hw* hw);

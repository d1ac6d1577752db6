// What the hardware record of the newest module-3 model keeps for its admin command
// interface: versions, the last ACI status, the transport choice, the capability records
// and the few model flags its set-up decides.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_aci_link_type.h"
#include "adapters/module3/tolva_aci_nvm_type.h"

struct tolva_hw;
struct tolva_aci_desc;

// Capability fields both lists carry.
struct tolva_hw_common_caps {
    uint32_t valid_functions;
    uint8_t sr_iov_1_1;
    uint8_t covlu;
    uint8_t dcb;
    uint8_t active_tc_bitmap;
    uint8_t maxtc;
    uint32_t rss_table_size;
    uint32_t rss_table_entry_width;
    uint32_t num_rxq, rxq_first_id;
    uint32_t num_txq, txq_first_id;
    uint32_t num_msix_vectors, msix_vector_first_id;
    uint32_t max_mtu;
    uint8_t update_pending_nvm;
    uint8_t update_pending_orom;
    uint8_t update_pending_netlist;
    uint8_t pcie_reset_avoidance;
    uint8_t reset_restrict_support;
    uint8_t sec_rev_disabled;
    uint8_t update_disabled;
    uint8_t nvm_unified_update;
    uint8_t netlist_auth;
    uint8_t orom_recovery_update;
    uint32_t ext_topo_dev_img_ver_high[4];
    uint32_t ext_topo_dev_img_ver_low[4];
    uint8_t ext_topo_dev_img_part_num[4];
    uint8_t ext_topo_dev_img_load_en[4];
    uint8_t ext_topo_dev_img_prog_en[4];
};

struct tolva_hw_dev_caps {
    tolva_hw_common_caps common;
    uint32_t num_funcs;
    uint32_t num_vfs_exposed;
    uint32_t num_vsi_allocd_to_host;
    uint32_t num_corvanta_fltr;
    uint8_t ieee_1588;
    uint8_t tmr0_owner, tmr0_owned, tmr0_ena;
    uint8_t tmr1_owner, tmr1_owned, tmr1_ena;
    uint32_t ena_ports;
    uint32_t tmr_own_map;
    uint8_t fw_lockdown_support;  // no capability record sets these
    uint8_t fw_lockdown_status;
};

struct tolva_hw_func_caps {
    tolva_hw_common_caps common;
    uint32_t num_allocd_vfs;
    uint32_t vf_base_id;
    uint32_t guar_num_vsi;
    uint8_t ieee_1588;
    uint8_t src_tmr_owned;
    uint8_t tmr_ena;
    uint8_t tmr_index_owned;
    uint8_t clk_freq;
    uint8_t clk_src;
    uint8_t tmr_index_assoc;
};

struct tolva_aci_part {
    uint8_t fw_maj_ver, fw_min_ver, fw_patch;
    uint8_t api_maj_ver, api_min_ver, api_patch;
    uint32_t fw_build;
    uint32_t fw_ver_word;   // get-version answer bytes 24-27
    uint32_t api_ver_word;  // bytes 28-31
    int32_t last_status;    // the last retval the firmware answered, 0 after a success
    uint8_t use_tools_aci;
    uint8_t pf_id;
    uint8_t no_phy_cfg;     // the FPGA platform: no PHY command is sent
    uint8_t fwlog_supported;
    uint8_t rx_path_was_on;  // bit 0 of 0x8220 was set when receive was disabled
    tolva_hw_dev_caps dev_caps;
    tolva_hw_func_caps func_caps;
    tolva_aci_link_part link;  // PHY and link as the firmware reports them
    // Run on a successful 0x0703/0x0707 whose answer may require a reset (the module's
    // reset-level check); none leaves the answer unread.
    int32_t (*check_reset_level)(tolva_hw* hw, const tolva_aci_desc* Desc);
    tolva_flash_info flash;  // the NVM as tolva_init_nvm found it
};

// The `tolva` hardware layer's per-function record: its five operation tables in slot
// order, the MAC, PHY, EEPROM, bus and mailbox state the generations share, and the
// status values and enumerations of the whole layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "adapters/module3/tolva_aci_type.h"
#include "kel/src/keltypes.h"

constexpr uint16_t TOLVA_VENDOR_ID = 0x8086;

// Status values of the layer (0 success).
constexpr int32_t TOLVA_SUCCESS = 0;
constexpr int32_t TOLVA_ERR_EEPROM = -1;
constexpr int32_t TOLVA_ERR_EEPROM_CHECKSUM = -2;
constexpr int32_t TOLVA_ERR_PHY = -3;
constexpr int32_t TOLVA_ERR_CONFIG = -4;
constexpr int32_t TOLVA_ERR_PARAM = -5;
constexpr int32_t TOLVA_ERR_LINK_SETUP = -8;
constexpr int32_t TOLVA_ERR_INVALID_MAC_ADDR = -10;
constexpr int32_t TOLVA_ERR_DEVICE_NOT_SUPPORTED = -11;
constexpr int32_t TOLVA_ERR_PRIMARY_REQUESTS_PENDING = -12;
constexpr int32_t TOLVA_ERR_INVALID_LINK_SETTINGS = -13;
constexpr int32_t TOLVA_ERR_RESET_FAILED = -15;
constexpr int32_t TOLVA_ERR_SWFW_SYNC = -16;
constexpr int32_t TOLVA_ERR_I2C = -18;
constexpr int32_t TOLVA_ERR_SFP_NOT_SUPPORTED = -19;
constexpr int32_t TOLVA_ERR_SFP_NOT_PRESENT = -20;
constexpr int32_t TOLVA_ERR_NO_SAN_ADDR_PTR = -22;
constexpr int32_t TOLVA_ERR_EEPROM_VERSION = -24;
constexpr int32_t TOLVA_ERR_VASK_REINIT_FAILED = -23;
constexpr int32_t TOLVA_ERR_NO_SPACE = -25;
constexpr int32_t TOLVA_ERR_OVERTEMP = -26;
constexpr int32_t TOLVA_ERR_FC_NOT_NEGOTIATED = -27;
constexpr int32_t TOLVA_ERR_PBA_SECTION = -31;
constexpr int32_t TOLVA_ERR_INVALID_ARGUMENT = -32;
constexpr int32_t TOLVA_ERR_HOST_INTERFACE_COMMAND = -33;
constexpr int32_t TOLVA_ERR_BYPASS = -35;
constexpr int32_t TOLVA_ERR_VASK_CMD_INCOMPLETE = -38;
constexpr int32_t TOLVA_NOT_IMPLEMENTED = 0x7FFFFFFF;

// The hardware layer's MAC types, in the numeric order that code compares by.
enum tolva_mac_type : uint32_t {
    tolva_mac_unknown = 0,
    tolva_mac_pavek = 1,
    tolva_mac_pavil = 2,
    tolva_mac_pavil_vf = 3,
    tolva_mac_Pemra = 4,
    tolva_mac_Pemra_vf = 5,
    tolva_mac_Penko = 6,
    tolva_mac_PenkoEM_x = 7,
    tolva_mac_PenkoEM_a = 8,
    tolva_mac_Penko_vf = 9,
    tolva_mac_PenkoEM_x_vf = 10,
    tolva_mac_PenkoEM_a_vf = 11,
    tolva_mac_Pesvo = 12,
    tolva_mac_Pesvo_vf = 13,
    tolva_num_macs = 14,
};

// Results of get_media_type (1 to 3 are the fiber kinds).
enum tolva_media_type : uint32_t {
    tolva_media_type_unknown = 0,
    tolva_media_type_fiber = 1,
    tolva_media_type_fiber_fixed = 2,
    tolva_media_type_fiber_qsfp = 3,
    tolva_media_type_copper = 4,
    tolva_media_type_backplane = 5,
    tolva_media_type_cx4 = 6,
};

enum tolva_fc_mode : uint32_t {
    tolva_fc_none = 0,
    tolva_fc_rx_pause = 1,
    tolva_fc_tx_pause = 2,
    tolva_fc_full = 3,
    tolva_fc_default = 6,
};

enum tolva_eeprom_type : uint32_t {
    tolva_eeprom_uninitialized = 0,
    tolva_eeprom_spi = 1,
    tolva_flash = 2,
    tolva_eeprom_none = 3,
};

// Link speed bits of check_link, get_link_capabilities, setup_link.
constexpr uint32_t TOLVA_LINK_SPEED_10_FULL = 0x2;
constexpr uint32_t TOLVA_LINK_SPEED_100_FULL = 0x8;
constexpr uint32_t TOLVA_LINK_SPEED_1GB_FULL = 0x20;
constexpr uint32_t TOLVA_LINK_SPEED_10GB_FULL = 0x80;
constexpr uint32_t TOLVA_LINK_SPEED_2_5GB_FULL = 0x400;
constexpr uint32_t TOLVA_LINK_SPEED_5GB_FULL = 0x800;

// PHY types the layer names (PHY identification fills the rest).
constexpr uint32_t tolva_phy_unknown = 0;
constexpr uint32_t tolva_phy_none = 1;
constexpr uint32_t tolva_phy_tn = 2;
constexpr uint32_t tolva_phy_aq = 3;
constexpr uint32_t tolva_phy_cu_unknown = 9;
constexpr uint32_t tolva_phy_sfp_unsupported = 25;

// Register offsets and bit masks that differ between generations (24 entries).
constexpr uint32_t TOLVA_MVALS_COUNT = 24;
using tolva_mvals = std::array<uint32_t, TOLVA_MVALS_COUNT>;
// Entries of the table this layer uses by name.
constexpr uint32_t TOLVA_MVAL_EEC = 0;
constexpr uint32_t TOLVA_MVAL_FLA = 1;
constexpr uint32_t TOLVA_MVAL_GRC = 2;
constexpr uint32_t TOLVA_MVAL_SRAM_REL = 3;
constexpr uint32_t TOLVA_MVAL_FACTPS = 4;
constexpr uint32_t TOLVA_MVAL_SWSM = 5;
constexpr uint32_t TOLVA_MVAL_SWFW_SYNC = 6;
constexpr uint32_t TOLVA_MVAL_FWSM = 7;

struct tolva_hw;

// ---- operation tables, slots in their fixed order ----

// Hands out the next address of a list walked by the address-list updates.
typedef uint8_t* (*tolva_mc_addr_itr)(tolva_hw* hw, uint8_t** Address, uint32_t* Pool);

// The NVM version record (zero-filled by its reader).
struct tolva_nvm_version {
    uint32_t etrack_id;
    uint8_t nvm_major;
    uint16_t nvm_minor;
    uint8_t nvm_id;
    uint8_t oem_valid;
    uint16_t oem_major, oem_minor;
    uint8_t or_valid;
    uint8_t or_major;
    uint16_t or_build;
    uint8_t or_patch;
    uint8_t ext_major;
    uint16_t ext_minor;
    uint8_t ext_id;
    uint8_t aux_major, aux_minor;
    uint16_t nvm_word;
    uint8_t phy_fw_hi, phy_fw_lo;
};

// The part number as raw words: the images of words 0x15 and 0x16 and, in the block form
// (0xFAFA in the first), the block, whose first word is its length with itself.
struct tolva_pba_info {
    uint16_t word[2];
    uint16_t* pba_block;
};

// One protected EEPROM block as the generation tables list it.
struct tolva_protected_block {
    uint32_t word_address;
    uint32_t type;
    uint8_t is_pointer;
    uint32_t pointer_offset;
    uint32_t size;  // words; 0 until known
    uint16_t write_mask;
    uint16_t* data;
};

struct tolva_mac_operations {
    int32_t (*init_hw)(tolva_hw*);
    int32_t (*reset_hw)(tolva_hw*);
    int32_t (*start_hw)(tolva_hw*);
    int32_t (*clear_hw_cntrs)(tolva_hw*);
    void (*enable_relaxed_ordering)(tolva_hw*);
    uint32_t (*get_media_type)(tolva_hw*);
    uint64_t (*get_supported_physical_layer)(tolva_hw*);
    int32_t (*get_mac_addr)(tolva_hw*, uint8_t*);
    int32_t (*get_san_mac_addr)(tolva_hw*, uint8_t*);
    int32_t (*set_san_mac_addr)(tolva_hw*, const uint8_t*);
    int32_t (*get_device_caps)(tolva_hw*, uint16_t*);
    int32_t (*get_wwn_prefix)(tolva_hw*, uint16_t*, uint16_t*);
    int32_t (*get_fcoe_boot_status)(tolva_hw*, uint16_t*);
    int32_t (*stop_adapter)(tolva_hw*);
    int32_t (*get_bus_info)(tolva_hw*);
    void (*set_lan_id)(tolva_hw*);
    int32_t (*read_analog_reg8)(tolva_hw*, uint32_t, uint8_t*);
    int32_t (*write_analog_reg8)(tolva_hw*, uint32_t, uint8_t);
    int32_t (*setup_sfp)(tolva_hw*);
    int32_t (*enable_rx_dma)(tolva_hw*, uint32_t);
    int32_t (*disable_sec_rx_path)(tolva_hw*);
    int32_t (*enable_sec_rx_path)(tolva_hw*);
    int32_t (*acquire_swfw_sync)(tolva_hw*, uint32_t);
    void (*release_swfw_sync)(tolva_hw*, uint32_t);
    void (*init_swfw_sync)(tolva_hw*);
    int32_t (*prot_autoc_read)(tolva_hw*, bool*, uint32_t*);
    int32_t (*prot_autoc_write)(tolva_hw*, uint32_t, bool);
    void (*disable_tx_laser)(tolva_hw*);
    void (*enable_tx_laser)(tolva_hw*);
    void (*flap_tx_laser)(tolva_hw*);
    int32_t (*setup_link)(tolva_hw*, uint32_t, bool);
    int32_t (*setup_mac_link)(tolva_hw*, uint32_t, bool);
    int32_t (*check_link)(tolva_hw*, uint32_t*, bool*, bool);
    int32_t (*get_link_capabilities)(tolva_hw*, uint32_t*, bool*);
    void (*set_rate_select_speed)(tolva_hw*, uint32_t);
    void (*setup_rxpba)(tolva_hw*, int32_t, uint32_t, int32_t);
    int32_t (*led_on)(tolva_hw*, uint32_t);
    int32_t (*led_off)(tolva_hw*, uint32_t);
    int32_t (*blink_led_start)(tolva_hw*, uint32_t);
    int32_t (*blink_led_stop)(tolva_hw*, uint32_t);
    int32_t (*init_led_link_act)(tolva_hw*);
    int32_t (*set_rar)(tolva_hw*, uint32_t, const uint8_t*, uint32_t, uint32_t);
    int32_t (*set_uc_addr)(tolva_hw*, uint32_t, const uint8_t*);
    int32_t (*clear_rar)(tolva_hw*, uint32_t);
    int32_t (*insert_mac_addr)(tolva_hw*, const uint8_t*, uint32_t);
    int32_t (*set_covlu)(tolva_hw*, uint32_t, uint32_t);
    int32_t (*set_covlu_san_mac)(tolva_hw*, uint32_t);
    int32_t (*clear_covlu)(tolva_hw*, uint32_t, uint32_t);
    int32_t (*init_rx_addrs)(tolva_hw*);
    int32_t (*update_uc_addr_list)(tolva_hw*, uint8_t*, uint32_t, tolva_mc_addr_itr);
    int32_t (*update_mc_addr_list)(tolva_hw*, uint8_t*, uint32_t, tolva_mc_addr_itr, bool);
    int32_t (*enable_mc)(tolva_hw*);
    int32_t (*disable_mc)(tolva_hw*);
    int32_t (*clear_vfta)(tolva_hw*);
    int32_t (*set_vfta)(tolva_hw*, uint32_t, uint32_t, bool, bool);
    int32_t (*set_vlvf)(tolva_hw*, uint32_t, uint32_t, bool, uint32_t*, uint32_t, bool);
    int32_t (*init_uta_tables)(tolva_hw*);
    void (*set_mac_anti_spoofing)(tolva_hw*, bool, int32_t);
    void (*set_vlan_anti_spoofing)(tolva_hw*, bool, int32_t);
    int32_t (*toggle_pool_tx_queues)(tolva_hw*, uint32_t);
    int32_t (*fc_enable)(tolva_hw*);
    int32_t (*setup_fc)(tolva_hw*);
    void (*fc_autoneg)(tolva_hw*);
    int32_t (*set_fw_drv_ver)(tolva_hw*, uint8_t, uint8_t, uint8_t, uint8_t, uint16_t, const char*);
    int32_t (*get_thermal_sensor_data)(tolva_hw*);
    int32_t (*init_thermal_sensor_thresh)(tolva_hw*);
    int32_t (*bypass_rw)(tolva_hw*, uint32_t, uint32_t*);
    bool (*bypass_valid_rd)(uint32_t, uint32_t);
    int32_t (*bypass_set)(tolva_hw*, uint32_t, uint32_t, uint32_t);
    int32_t (*bypass_rd_eep)(tolva_hw*, uint32_t, uint8_t*);
    void (*get_up_tc_map)(tolva_hw*, uint8_t*);
    void (*disable_rx)(tolva_hw*);
    void (*enable_rx)(tolva_hw*);
    void (*set_pool_pruning)(tolva_hw*, bool, uint32_t);
    void (*set_ethertype_anti_spoofing)(tolva_hw*, bool, int32_t);
    int32_t (*dmac_update_tcs)(tolva_hw*);
    int32_t (*dmac_config_tcs)(tolva_hw*);
    int32_t (*dmac_config)(tolva_hw*);
    int32_t (*setup_eee)(tolva_hw*, bool);
    int32_t (*read_cyvra_sb_reg)(tolva_hw*, uint32_t, uint32_t, uint32_t*);
    int32_t (*write_cyvra_sb_reg)(tolva_hw*, uint32_t, uint32_t, uint32_t);
    void (*disable_mdd)(tolva_hw*);
    void (*enable_mdd)(tolva_hw*);
    void (*mdd_event)(tolva_hw*, uint32_t*);
    void (*restore_mdd_vf)(tolva_hw*, uint32_t);
    bool (*get_fw_state_flag)(tolva_hw*);
    int32_t (*get_fw_ver)(tolva_hw*);
    int32_t (*get_nvm_ver)(tolva_hw*, tolva_nvm_version*);
};
static_assert(sizeof(tolva_mac_operations) == 88 * sizeof(void*));
static_assert(offsetof(tolva_mac_operations, enable_rx_dma) == 19 * sizeof(void*));
static_assert(offsetof(tolva_mac_operations, setup_link) == 30 * sizeof(void*));
static_assert(offsetof(tolva_mac_operations, fc_enable) == 60 * sizeof(void*));
static_assert(offsetof(tolva_mac_operations, get_fw_state_flag) == 85 * sizeof(void*));

struct tolva_phy_operations {
    int32_t (*identify)(tolva_hw*);
    int32_t (*identify_sfp)(tolva_hw*);
    int32_t (*init)(tolva_hw*);
    int32_t (*reset)(tolva_hw*);
    int32_t (*read_reg)(tolva_hw*, uint32_t, uint32_t, uint16_t*);
    int32_t (*write_reg)(tolva_hw*, uint32_t, uint32_t, uint16_t);
    int32_t (*read_reg_mdi)(tolva_hw*, uint32_t, uint32_t, uint16_t*);
    int32_t (*write_reg_mdi)(tolva_hw*, uint32_t, uint32_t, uint16_t);
    int32_t (*setup_link)(tolva_hw*);
    int32_t (*setup_internal_link)(tolva_hw*);
    int32_t (*setup_link_speed)(tolva_hw*, uint32_t, bool);
    int32_t (*check_link)(tolva_hw*, uint32_t*, bool*);
    int32_t (*get_firmware_version)(tolva_hw*, uint16_t*);
    int32_t (*read_i2c_byte)(tolva_hw*, uint8_t, uint8_t, uint8_t*);
    int32_t (*write_i2c_byte)(tolva_hw*, uint8_t, uint8_t, uint8_t);
    int32_t (*read_i2c_sff8472)(tolva_hw*, uint8_t, uint8_t*);
    int32_t (*read_i2c_eeprom)(tolva_hw*, uint8_t, uint8_t*);
    int32_t (*write_i2c_eeprom)(tolva_hw*, uint8_t, uint8_t);
    void (*i2c_bus_clear)(tolva_hw*);
    int32_t (*check_overtemp)(tolva_hw*);
    int32_t (*set_phy_power)(tolva_hw*, bool);
    int32_t (*enter_low_power_link)(tolva_hw*);
    int32_t (*handle_link_alarm)(tolva_hw*);
    int32_t (*read_i2c_byte_unlocked)(tolva_hw*, uint8_t, uint8_t, uint8_t*);
    int32_t (*write_i2c_byte_unlocked)(tolva_hw*, uint8_t, uint8_t, uint8_t);
};
static_assert(sizeof(tolva_phy_operations) == 25 * sizeof(void*));

struct tolva_link_operations {
    int32_t (*read_link)(tolva_hw*, uint8_t, uint16_t, uint16_t*);
    int32_t (*read_link_unlocked)(tolva_hw*, uint8_t, uint16_t, uint16_t*);
    int32_t (*write_link)(tolva_hw*, uint8_t, uint16_t, uint16_t);
    int32_t (*write_link_unlocked)(tolva_hw*, uint8_t, uint16_t, uint16_t);
};
static_assert(sizeof(tolva_link_operations) == 4 * sizeof(void*));

struct tolva_eeprom_operations {
    int32_t (*init_params)(tolva_hw*);
    int32_t (*read)(tolva_hw*, uint16_t, uint16_t*);
    int32_t (*read_buffer)(tolva_hw*, uint16_t, uint16_t, uint16_t*);
    int32_t (*write)(tolva_hw*, uint16_t, uint16_t);
    int32_t (*write_buffer)(tolva_hw*, uint16_t, uint16_t, uint16_t*);
    int32_t (*validate_checksum)(tolva_hw*, uint16_t*);
    int32_t (*update_checksum)(tolva_hw*);
    int32_t (*calc_checksum)(tolva_hw*);
    int32_t (*get_protected_block_size)(tolva_hw*, tolva_protected_block*, uint16_t*, uint32_t);
    int32_t (*get_protected_blocks)(tolva_hw*, tolva_protected_block*, uint16_t*, uint32_t, uint16_t*, uint32_t);
    int32_t (*read_protected_blocks)(tolva_hw*, tolva_protected_block*, uint16_t, uint16_t*, uint32_t);
    int32_t (*write_protected_blocks)(tolva_hw*, tolva_protected_block*, uint16_t, uint16_t*, uint32_t);
    int32_t (*read_pba_string)(tolva_hw*, uint8_t*, uint32_t);
};
static_assert(sizeof(tolva_eeprom_operations) == 13 * sizeof(void*));

struct tolva_mbx_operations {
    void (*init_params)(tolva_hw*);
    void (*release)(tolva_hw*, uint16_t);
    int32_t (*read)(tolva_hw*, uint32_t*, uint16_t, uint16_t);
    int32_t (*write)(tolva_hw*, uint32_t*, uint16_t, uint16_t);
    int32_t (*check_for_msg)(tolva_hw*, uint16_t);
    int32_t (*check_for_ack)(tolva_hw*, uint16_t);
    int32_t (*check_for_rst)(tolva_hw*, uint16_t);
    int32_t (*clear)(tolva_hw*, uint16_t);
};
static_assert(sizeof(tolva_mbx_operations) == 8 * sizeof(void*));

// ---- the record's parts ----

struct tolva_thermal_sensor {
    uint8_t location, temp, caution_thresh, max_op_thresh;
};

// DMA coalescing as the driver configures it (a watchdog of 0 leaves it off).
struct tolva_dmac_config {
    uint16_t watchdog_timer;  // us
    uint8_t fcoe_en;
    uint32_t link_speed;  // TOLVA_LINK_SPEED_* bits
    uint8_t fcoe_tc;
    uint8_t num_tcs;
};

struct tolva_mac_info {
    tolva_mac_operations ops;
    uint32_t type;  // tolva_mac_type
    uint8_t addr[6];
    uint8_t perm_addr[6];
    uint8_t san_addr[6];
    uint16_t wwnn_prefix, wwpn_prefix;
    uint32_t mta_shadow[128];
    uint32_t mc_filter_type;
    uint32_t mcft_size;
    uint32_t vft_size;
    uint32_t num_rar_entries;
    uint32_t rar_highwater;
    uint32_t rx_pb_size;
    uint32_t max_tx_queues, max_rx_queues;
    uint32_t orig_autoc;
    uint8_t san_mac_rar_index;
    uint8_t get_link_status;
    uint32_t orig_autoc2;
    uint16_t max_msix_vectors;
    uint8_t arc_subsystem_valid;
    uint8_t orig_link_settings_stored;
    uint8_t autotry_restart;
    uint8_t flags;  // bit 0: the primary-disable handshake timed out
    tolva_thermal_sensor thermal_sensor_data[3];
    uint8_t thermal_sensor_enabled;
    uint8_t skip_swsm_semaphore;
    uint8_t emulation_platform;
    tolva_dmac_config dmac_config;
    uint8_t vt_loopback_restore;
    uint32_t max_link_up_time;  // 100 ms steps
    uint8_t led_link_act;
};

constexpr uint8_t TOLVA_FLAGS_DOUBLE_RESET_REQUIRED = 0x1;

struct tolva_addr_filter_info {
    uint32_t num_mc_addrs;
    uint32_t rar_used_count;
    uint32_t mta_in_use;
    uint32_t overflow_promisc;
    uint8_t user_set_promisc;
};

struct tolva_fc_info {
    uint32_t high_water[8];
    uint32_t low_water[8];
    uint16_t pause_time;
    uint8_t strict_ieee;
    uint8_t disable_fc_autoneg;
    uint8_t fc_was_autonegged;
    uint32_t current_mode;
    uint32_t requested_mode;
};

struct tolva_phy_info {
    tolva_phy_operations ops;
    uint32_t type;  // 0 not identified yet
    uint32_t addr;
    uint32_t id;  // 0 not read yet
    uint32_t sfp_type;
    uint8_t sfp_setup_needed;
    uint32_t revision;
    uint32_t media_type;
    uint32_t phy_semaphore_mask;
    uint8_t reset_disable;
    uint32_t autoneg_advertised;
    uint32_t speeds_supported;
    uint32_t eee_speeds_supported;
    uint32_t eee_speeds_advertised;
    uint32_t crendal;  // link-speed fall-back: 2 off
    uint8_t crendal_active;
    uint8_t multispeed_fiber;
    uint8_t reset_if_overtemp;
    uint8_t qsfp_shared_i2c_bus;
    uint32_t nw_mng_if_sel;
};

struct tolva_link_info {
    tolva_link_operations ops;
    uint8_t addr;
};

struct tolva_eeprom_info {
    tolva_eeprom_operations ops;
    uint32_t type;  // tolva_eeprom_type
    uint32_t semaphore_delay;  // ms
    uint16_t word_size;
    uint16_t address_bits;
    uint16_t word_page_size;  // 0: not detected
    uint16_t ctrl_word_3;
};

struct tolva_bus_info {
    uint32_t speed;
    uint32_t width;
    uint32_t type;
    uint16_t func;
    uint8_t lan_id;
    uint16_t instance_id;
};

constexpr uint32_t TOLVA_MAX_MAILBOXES = 64;

struct tolva_mbx_stats {
    uint32_t msgs_tx, msgs_rx, acks, reqs, rsts;
};

struct tolva_mbx_info {
    tolva_mbx_operations ops[TOLVA_MAX_MAILBOXES];
    tolva_mbx_stats stats;
    uint32_t timeout;
    uint32_t usec_delay;
    uint32_t vf_mailbox;
    uint16_t size;
};

// The per-function record; the module-3 adapter context starts with it.
struct tolva_hw {
    uint8_t* hw_addr;
    KEL_ADAPTER_HANDLE back;
    tolva_mac_info mac;
    tolva_addr_filter_info addr_ctrl;
    tolva_fc_info fc;
    tolva_phy_info phy;
    tolva_link_info link;
    tolva_eeprom_info eeprom;
    tolva_bus_info bus;
    tolva_mbx_info mbx;
    const tolva_mvals* mvals;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t adapter_stopped;
    uint8_t force_full_reset;
    uint8_t allow_unsupported_sfp;
    uint8_t wol_enabled;
    uint8_t sfp_presence_check;
    uint8_t register_5010_writable;  // the module's probe of register 0x5010 found it so
    // Emulation boards, 0x57AC and every virtual function: the PHY must not be configured.
    uint8_t phy_config_forbidden;
    tolva_aci_part aci;
};

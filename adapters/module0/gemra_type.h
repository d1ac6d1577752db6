// The `gemra` hardware layer's record of one PCI function: its status values, the MAC and
// PHY type enumerations, the MAC, flow-control, PHY, NVM, bus and mailbox parts with their
// four tables of operations, and the family part of the femar generation.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

// Status values (0 success; any other value is a failure, two of them positive).
constexpr int32_t GEMRA_SUCCESS = 0;
constexpr int32_t GEMRA_ERR_NVM = -1;
constexpr int32_t GEMRA_ERR_PHY = -2;
constexpr int32_t GEMRA_ERR_CONFIG = -3;
constexpr int32_t GEMRA_ERR_PARAM = -4;
constexpr int32_t GEMRA_ERR_MAC_INIT = -5;
constexpr int32_t GEMRA_ERR_PHY_TYPE = -6;
constexpr int32_t GEMRA_ERR_FIFO_BUSY = -8;
constexpr int32_t GEMRA_ERR_RESET = -9;
constexpr int32_t GEMRA_ERR_PRIMARY_REQUESTS_PENDING = -10;
constexpr int32_t GEMRA_ERR_HOST_INTERFACE_COMMAND = -11;
constexpr int32_t GEMRA_BLK_PHY_RESET = 12;
constexpr int32_t GEMRA_ERR_SWFW_SYNC = -13;
constexpr int32_t GEMRA_NOT_IMPLEMENTED = -14;
constexpr int32_t GEMRA_ERR_MBX = -15;
constexpr int32_t GEMRA_ERR_INVALID_ARGUMENT = -16;
constexpr int32_t GEMRA_ERR_NO_SPACE = -17;
constexpr int32_t GEMRA_ERR_NVM_PBA_SECTION = -18;
constexpr int32_t GEMRA_ERR_I2C = 19;
constexpr int32_t GEMRA_ERR_INVM_VALUE_NOT_FOUND = -20;

// The hardware layer's MAC types, in the numeric order that family code compares by.
enum gemra_mac_type : uint32_t {
    gemra_mac_undefined = 0,
    gemra_mac_bogun,
    gemra_mac_bohak,
    gemra_mac_bojil,
    gemra_mac_bodra,
    gemra_mac_bokem,
    gemra_mac_bokem_b,
    gemra_mac_bolin,
    gemra_mac_bolin_b,
    gemra_mac_bofel,
    gemra_mac_bofel_b,
    gemra_mac_bomov,
    gemra_mac_bomov_b,
    gemra_mac_dapro,
    gemra_mac_dapro_b,
    gemra_mac_darvi,
    gemra_mac_dasol,
    gemra_mac_datek,
    gemra_mac_hemdozesmer,
    gemra_mac_velda,
    gemra_mac_velda_b,
    gemra_mac_velda_c,
    gemra_mac_trub,
    gemra_mac_trubo,
    gemra_mac_trub_skel,
    gemra_mac_trub_drel,
    gemra_mac_trub_g5,
    gemra_mac_trub_g6,
    gemra_mac_trub_g7,
    gemra_mac_trub_g8,
    gemra_mac_trub_g9,
    gemra_mac_femar,
    gemra_mac_fespo,
    gemra_mac_fetru,
    gemra_mac_kavro,
    gemra_mac_kavsi,
    gemra_mac_jarko,
    gemra_mac_jarli,
    gemra_mac_jesko,
    gemra_mac_fespo_vf,
    gemra_mac_kavro_vf,
    gemra_num_macs,  // 41: the first value that is no MAC type
};
static_assert(gemra_mac_kavro_vf == 40);

enum gemra_phy_type : uint32_t {
    gemra_phy_undefined = 0,
    gemra_phy_none,
    gemra_phy_m88,
    gemra_phy_wosk,
    gemra_phy_wosk_2,
    gemra_phy_gorpa,
    gemra_phy_wosk_3,
    gemra_phy_yalt,
    gemra_phy_jv,
    gemra_phy_giske,
    gemra_phy_gipru,
    gemra_phy_givon,
    gemra_phy_jarnu,
    gemra_phy_fetru,
    gemra_phy_vf,
    gemra_phy_lummet,
    gemra_phy_vosh,
};
static_assert(gemra_phy_vosh == 16);

enum gemra_media_type : uint32_t {
    gemra_media_type_unknown = 0,
    gemra_media_type_copper,
    gemra_media_type_fiber,
    gemra_media_type_internal_serdes,
};

// The SerDes link's state as the dapro family's link check moves it.
enum gemra_serdes_link_state : uint32_t {
    gemra_serdes_link_down = 0,
    gemra_serdes_link_autoneg_progress,
    gemra_serdes_link_autoneg_complete,
    gemra_serdes_link_forced_up,
};

enum gemra_fc_mode : uint32_t {
    gemra_fc_none = 0,
    gemra_fc_rx_pause,
    gemra_fc_tx_pause,
    gemra_fc_full,
    gemra_fc_default = 0xFF,
};

enum gemra_nvm_type : uint32_t {
    gemra_nvm_unknown = 0,
    gemra_nvm_none,
    gemra_nvm_eeprom_spi,
    gemra_nvm_eeprom_microwire,
    gemra_nvm_flash_hw,
    gemra_nvm_invm,
    gemra_nvm_flash_sw,
};

enum gemra_bus_type : uint32_t { gemra_bus_type_unknown = 0, gemra_bus_type_pci, gemra_bus_type_pcix,
                                 gemra_bus_type_pci_express, gemra_bus_type_reserved };

enum gemra_bus_speed : uint32_t { gemra_bus_speed_unknown = 0, gemra_bus_speed_33 = 1, gemra_bus_speed_66 = 2,
                                   gemra_bus_speed_100 = 3, gemra_bus_speed_133 = 5, gemra_bus_speed_2500 = 6,
                                   gemra_bus_speed_reserved = 8 };
enum gemra_bus_width : uint32_t { gemra_bus_width_unknown = 0, gemra_bus_width_32 = 9, gemra_bus_width_64 = 10 };

struct gemra_hw;

// The MAC operations (33 slots), in slot order.
struct gemra_mac_operations {
    int32_t (*init_params)(gemra_hw*);
    int32_t (*id_led_init)(gemra_hw*);
    int32_t (*blink_led)(gemra_hw*);
    bool (*check_mng_mode)(gemra_hw*);
    int32_t (*check_for_link)(gemra_hw*);
    int32_t (*cleanup_led)(gemra_hw*);
    void (*clear_hw_cntrs)(gemra_hw*);
    void (*clear_vfta)(gemra_hw*);
    int32_t (*get_bus_info)(gemra_hw*);
    void (*set_lan_id)(gemra_hw*);
    int32_t (*get_link_up_info)(gemra_hw*, uint16_t* speed, uint16_t* duplex);
    int32_t (*led_on)(gemra_hw*);
    int32_t (*led_off)(gemra_hw*);
    void (*update_mc_addr_list)(gemra_hw*, uint8_t* list, uint32_t count);
    int32_t (*reset_hw)(gemra_hw*);
    int32_t (*init_hw)(gemra_hw*);
    int32_t (*set_eee)(gemra_hw*, bool at_2500, bool at_1000, bool at_100);
    void (*shutdown_serdes)(gemra_hw*);
    void (*power_up_serdes)(gemra_hw*);
    int32_t (*setup_link)(gemra_hw*);
    int32_t (*setup_physical_link)(gemra_hw*);
    int32_t (*setup_led)(gemra_hw*);
    void (*write_vfta)(gemra_hw*, uint32_t index, uint32_t value);
    void (*config_collision_dist)(gemra_hw*);
    int32_t (*rar_set)(gemra_hw*, const uint8_t* addr, uint32_t index);
    int32_t (*read_mac_addr)(gemra_hw*);
    int32_t (*validate_mdi_setting)(gemra_hw*);
    void (*get_mac_addr)(gemra_hw*, uint8_t* buffer);
    int32_t (*set_obff_timer)(gemra_hw*, uint32_t timer);
    int32_t (*get_thermal_sensor_data)(gemra_hw*);
    int32_t (*init_thermal_sensor_thresh)(gemra_hw*);
    int32_t (*acquire_swfw_sync)(gemra_hw*, uint16_t mask);
    void (*release_swfw_sync)(gemra_hw*, uint16_t mask);
};

// The PHY operations (25 slots), in slot order.
struct gemra_phy_operations {
    int32_t (*init_params)(gemra_hw*);
    int32_t (*acquire)(gemra_hw*);
    int32_t (*cfg_on_link_up)(gemra_hw*);
    int32_t (*check_polarity)(gemra_hw*);
    int32_t (*check_reset_block)(gemra_hw*);
    int32_t (*commit)(gemra_hw*);
    int32_t (*force_speed_duplex)(gemra_hw*);
    int32_t (*get_cfg_done)(gemra_hw*);
    int32_t (*get_cable_length)(gemra_hw*);
    int32_t (*get_info)(gemra_hw*);
    int32_t (*set_page)(gemra_hw*, uint16_t page);
    int32_t (*read_reg)(gemra_hw*, uint32_t offset, uint16_t* value);
    int32_t (*read_reg_locked)(gemra_hw*, uint32_t offset, uint16_t* value);
    int32_t (*read_reg_page)(gemra_hw*, uint32_t offset, uint16_t* value);
    void (*release)(gemra_hw*);
    int32_t (*reset)(gemra_hw*);
    int32_t (*set_d0_lplu_state)(gemra_hw*, bool active);
    int32_t (*set_d3_lplu_state)(gemra_hw*, bool active);
    int32_t (*write_reg)(gemra_hw*, uint32_t offset, uint16_t value);
    int32_t (*write_reg_locked)(gemra_hw*, uint32_t offset, uint16_t value);
    int32_t (*write_reg_page)(gemra_hw*, uint32_t offset, uint16_t value);
    void (*power_up)(gemra_hw*);
    void (*power_down)(gemra_hw*);
    int32_t (*read_i2c_byte)(gemra_hw*, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data);
    int32_t (*write_i2c_byte)(gemra_hw*, uint8_t byte_offset, uint8_t dev_addr, uint8_t data);
};

// One protected block of an NVM image: what an image write keeps of the device's words.
struct gemra_nvm_protected_block {
    uint32_t word_address;
    uint32_t block_type;
    uint32_t pointer;  // only the low byte is tested
    int32_t pointer_offset;
    uint32_t block_size;
    uint32_t mask;
    uint16_t* data;
};
static_assert(sizeof(void*) != 8 || sizeof(gemra_nvm_protected_block) == 32);

// The NVM operations (13 slots), in slot order.
struct gemra_nvm_operations {
    int32_t (*init_params)(gemra_hw*);
    int32_t (*acquire)(gemra_hw*);
    int32_t (*read)(gemra_hw*, uint16_t offset, uint16_t words, uint16_t* data);
    void (*release)(gemra_hw*);
    void (*reload)(gemra_hw*);
    int32_t (*update)(gemra_hw*);
    int32_t (*valid_led_default)(gemra_hw*, uint16_t* data);
    int32_t (*validate)(gemra_hw*);
    int32_t (*write)(gemra_hw*, uint16_t offset, uint16_t words, uint16_t* data);
    int32_t (*get_protected_block_size)(gemra_hw*, gemra_nvm_protected_block* block, uint16_t* image,
                                        uint32_t image_words);
    int32_t (*get_protected_blocks)(gemra_hw*, gemra_nvm_protected_block* blocks, uint16_t* count,
                                    uint32_t kind_mask, uint16_t* image, uint32_t image_words);
    int32_t (*read_protected_blocks)(gemra_hw*, gemra_nvm_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_words);
    int32_t (*write_protected_blocks)(gemra_hw*, gemra_nvm_protected_block* blocks, uint16_t count,
                                      uint16_t* image, uint32_t image_words);
};

// The mailbox operations (8 slots), in slot order.
struct gemra_mbx_operations {
    int32_t (*init_params)(gemra_hw*);
    int32_t (*read)(gemra_hw*, uint32_t* message, uint16_t size, uint16_t mailbox);
    int32_t (*write)(gemra_hw*, uint32_t* message, uint16_t size, uint16_t mailbox);
    int32_t (*read_posted)(gemra_hw*, uint32_t* message, uint16_t size, uint16_t mailbox);
    int32_t (*write_posted)(gemra_hw*, uint32_t* message, uint16_t size, uint16_t mailbox);
    int32_t (*check_for_msg)(gemra_hw*, uint16_t mailbox);
    int32_t (*check_for_ack)(gemra_hw*, uint16_t mailbox);
    int32_t (*check_for_rst)(gemra_hw*, uint16_t mailbox);
};

struct gemra_thermal_sensor {
    uint8_t temp;
    uint8_t location;
    uint8_t caution_thresh;
    uint8_t max_op_thresh;
};

constexpr uint32_t GEMRA_MTA_SHADOW_WORDS = 128;

struct gemra_mac_info {
    gemra_mac_operations ops;
    uint8_t addr[6];
    uint8_t perm_addr[6];
    uint32_t type;  // gemra_mac_type
    uint32_t collision_delta;
    uint32_t ledctl_default;
    uint32_t ledctl_mode1;
    uint32_t ledctl_mode2;
    uint32_t mc_filter_type;
    uint32_t tx_packet_delta;
    uint32_t txcw;
    uint16_t current_ifs_val;
    uint16_t ifs_max_val;
    uint16_t ifs_min_val;
    uint16_t ifs_ratio;
    uint16_t ifs_step_size;
    uint16_t mta_reg_count;
    uint16_t uta_reg_count;
    uint32_t mta_shadow[GEMRA_MTA_SHADOW_WORDS];
    uint16_t rar_entry_count;
    uint8_t forced_speed_duplex;
    bool adaptive_ifs;
    bool has_fwsm;
    bool arc_subsystem_valid;
    bool asf_firmware_present;
    bool autoneg;
    bool autoneg_failed;
    bool disable_hw_init_bits;
    bool get_link_status;
    bool in_ifs_mode;
    bool report_tx_early;
    uint32_t serdes_link_state;  // gemra_serdes_link_state
    bool serdes_has_link;
    bool tx_pkt_filtering;
    bool fpga_platform;
    uint32_t max_frame_size;
    gemra_thermal_sensor thermal_sensor_data[3];
};

struct gemra_fc_info {
    uint32_t high_water;
    uint32_t low_water;
    uint16_t pause_time;
    uint16_t refresh_time;
    bool send_xon;
    uint32_t current_mode;    // gemra_fc_mode
    uint32_t requested_mode;  // gemra_fc_mode
};

struct gemra_phy_info {
    gemra_phy_operations ops;
    uint32_t type;  // gemra_phy_type
    uint32_t local_rx;
    uint32_t remote_rx;
    uint32_t ms_type;
    uint32_t saved_ms_type;
    uint32_t cable_polarity;
    uint32_t smart_speed;
    uint32_t addr;
    uint32_t id;
    uint32_t reset_delay_us;
    uint32_t revision;
    uint32_t retry_count;
    uint32_t media_type;  // gemra_media_type
    uint16_t autoneg_advertised;
    uint16_t autoneg_mask;
    uint16_t cable_length;
    uint16_t max_cable_length;
    uint16_t min_cable_length;
    uint8_t mdix;
    bool disable_polarity_correction;
    bool is_mdix;
    bool polarity_correction;
    bool reset_disable;
    bool speed_downgraded;
    bool autoneg_wait_to_complete;
};

struct gemra_nvm_info {
    gemra_nvm_operations ops;
    uint32_t type;  // gemra_nvm_type
    uint32_t override;
    uint32_t flash_bank_size;
    uint32_t flash_base_addr;
    uint32_t spi_write_delay_ms;
    uint16_t word_size;
    uint16_t delay_usec;
    uint16_t address_bits;
    uint16_t opcode_bits;
    uint16_t page_size;
};

struct gemra_bus_info {
    uint32_t type;  // gemra_bus_type
    uint32_t speed;
    uint32_t width;
    uint16_t func;
    uint16_t pci_cmd_word;
};

struct gemra_mbx_stats {
    uint32_t msgs_tx;
    uint32_t msgs_rx;
    uint32_t acks;
    uint32_t reqs;
    uint32_t rsts;
};

struct gemra_mbx_info {
    gemra_mbx_operations ops;
    gemra_mbx_stats stats;
    uint32_t timeout;
    uint32_t usec_delay;
    uint16_t size;
};

// The manageability cookie as the firmware stores it.
struct gemra_mng_cookie {
    uint32_t signature;
    uint8_t status;
    uint8_t reserved0;
    uint16_t vlan_id;
    uint32_t reserved1;
    uint16_t reserved2;
    uint8_t reserved3;
    uint8_t checksum;
};
static_assert(sizeof(gemra_mng_cookie) == 16);

// The femar generation's own state.
struct gemra_dev_spec_femar {
    uint8_t sgmii_active;
    uint8_t global_device_reset;
    uint8_t eee_disable;
    uint8_t module_plugged;
    uint8_t clear_semaphore_once;
    uint32_t mtu;
    uint8_t eth_flags;
    uint8_t media_port;
    uint8_t media_changed;
};

// The jesko generation's own state.
struct gemra_dev_spec_jesko {
    uint8_t unused;
    uint8_t eee_disable;
    uint8_t phy_cleared;  // cleared by the PHY parameters, used by nothing
    uint8_t clear_semaphore_once;
};

// The chipset-LAN generations' own state: the shadow of their NVM's 2048 words, which
// collects writes until a checksum update commits them to the other flash bank.
struct gemra_shadow_ram {
    uint16_t value;
    uint8_t modified;
};
constexpr uint32_t GEMRA_SHADOW_RAM_WORDS = 2048;
struct gemra_dev_spec_veldalan {
    uint8_t trvk_lock_loss_workaround_enabled;
    gemra_shadow_ram shadow_ram[GEMRA_SHADOW_RAM_WORDS];
    uint8_t nvm_k1_enabled;
    uint16_t eee_lp_ability;
};

// The oldest generations' own state: bogun's DMA fairness; the bohak family's TBI
// compatibility flags (bit 0 on, bit 1 store-bad-packets on) and PHY-initialisation skip.
struct gemra_dev_spec_bogun {
    bool dma_fairness;
};
struct gemra_dev_spec_bohak {
    uint32_t tbi_compatibility;
    bool dma_fairness;
    bool init_phy_disabled;
};

// The bofel and bomov family's own state: the DSP and FFE workaround states, the transmit
// FIFO's software head, start and size, the long-link-loss rounds, the PHY's GMII FIFO word
// and the two workarounds callers switch on.
struct gemra_dev_spec_bofel {
    uint32_t dsp_config;
    uint32_t ffe_config;
    uint32_t tx_fifo_head;
    uint32_t tx_fifo_start;
    uint32_t tx_fifo_size;
    uint16_t dsp_reset_counter;
    uint16_t spd_default;
    bool phy_init_script;
    bool ttl_workaround;
};

// The hemdozesmer family's own state: the slow interconnect needs its Hulgra accesses
// checked and spaced.
struct gemra_dev_spec_hemdozesmer {
    bool mdic_wa_enable;
};

// The dapro family's own state: the locally administered address kept in the last receive
// address entry, and the SMBI time-outs of the SWSM semaphore so far.
struct gemra_dev_spec_dapro {
    bool laa_is_present;
    uint32_t smb_counter;
};

// A virtual function's own state: the read-to-clear mailbox events (mask 0xB0) seen and
// not yet consumed, and its number on its parent.
struct gemra_dev_spec_vf {
    uint32_t v2p_mailbox;
    uint32_t vf_number;
};

union gemra_dev_spec {
    gemra_dev_spec_femar femar;
    gemra_dev_spec_jesko jesko;
    gemra_dev_spec_veldalan veldalan;
    gemra_dev_spec_bogun bogun;
    gemra_dev_spec_bohak bohak;
    gemra_dev_spec_bofel bofel;
    gemra_dev_spec_hemdozesmer hemdozesmer;
    gemra_dev_spec_dapro dapro;
    gemra_dev_spec_vf vf;
};

// The per-function record of the hardware layer.
struct gemra_hw {
    KEL_ADAPTER_HANDLE back;
    uint8_t* hw_addr;
    uint8_t* flash_address;
    uint64_t io_base;
    gemra_mac_info mac;
    gemra_fc_info fc;
    gemra_phy_info phy;
    gemra_nvm_info nvm;
    gemra_bus_info bus;
    gemra_mbx_info mbx;
    gemra_mng_cookie mng_cookie;
    gemra_dev_spec dev_spec;
    uint16_t device_id;
    uint16_t subsystem_vendor_id;
    uint16_t subsystem_device_id;
    uint16_t vendor_id;
    uint8_t revision_id;
};

// The `uvo` hardware context (`uvo_hw`) with its capability records and control-queue
// records, and the hardware layer's status values.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_adminq_cmd.h"
#include "adapters/module7/uvo_nvm_type.h"
#include "adapters/module7/uvo_osdep.h"
#include "adapters/module7/uvo_port_type.h"
#include "kel/src/keltypes.h"

// ---- status values (0 success; the adapter module turns them into library statuses) ----
constexpr int UVO_SUCCESS = 0;
constexpr int UVO_ERR_PARAM = -1;
constexpr int UVO_ERR_NOT_IMPL = -2;
constexpr int UVO_ERR_NOT_READY = -3;
constexpr int UVO_ERR_NOT_SUPPORTED = -4;
constexpr int UVO_ERR_BAD_PTR = -5;
constexpr int UVO_ERR_INVAL_SIZE = -6;
constexpr int UVO_ERR_TIMEOUT = -7;
constexpr int UVO_ERR_DEVICE_NOT_SUPPORTED = -8;
constexpr int UVO_ERR_RESET_FAILED = -9;
constexpr int UVO_ERR_FW_API_VER = -10;
constexpr int UVO_ERR_NO_MEMORY = -11;
constexpr int UVO_ERR_CFG = -12;
constexpr int UVO_ERR_OUT_OF_RANGE = -13;
constexpr int UVO_ERR_ALREADY_EXISTS = -14;
constexpr int UVO_ERR_DOES_NOT_EXIST = -15;
constexpr int UVO_ERR_IN_USE = -16;
constexpr int UVO_ERR_MAX_LIMIT = -17;
constexpr int UVO_ERR_RESET_ONGOING = -18;
constexpr int UVO_ERR_HW_TABLE = -19;
constexpr int UVO_ERR_NVM = -50;
constexpr int UVO_ERR_NVM_CHECKSUM = -51;
constexpr int UVO_ERR_BUF_TOO_SHORT = -52;
constexpr int UVO_ERR_NVM_BLANK_MODE = -53;
constexpr int UVO_ERR_AQ_ERROR = -100;
constexpr int UVO_ERR_AQ_TIMEOUT = -101;
constexpr int UVO_ERR_AQ_FULL = -102;
constexpr int UVO_ERR_AQ_NO_WORK = -103;
constexpr int UVO_ERR_AQ_EMPTY = -104;
constexpr int UVO_ERR_AQ_FW_CRITICAL = -105;
constexpr int UVO_ERR_CSR_UNAVAILABLE = -120;  // mailbox disabled, or a buffer above 4096 bytes

// ---- MAC types (0: not a device of this family) ----
enum uvo_mac_type : uint32_t {
    UVO_MAC_UNKNOWN = 0,
    UVO_MAC_GEN1 = 1,
    UVO_MAC_SARVEL = 2,
    UVO_MAC_SARTOK = 3,
    UVO_MAC_GEN4 = 4,
    UVO_MAC_GEN5 = 5,
    UVO_MAC_GEN6 = 6,
};

// ---- control queues ----
enum uvo_ctl_q_type : uint32_t {
    UVO_CTL_Q_UNKNOWN = 0,
    UVO_CTL_Q_ADMIN = 1,
    UVO_CTL_Q_MAILBOX = 2,
    UVO_CTL_Q_SB = 3,
    UVO_CTL_Q_QMV_FW = 4,
    UVO_CTL_Q_QMV_SB = 5,
    UVO_CTL_Q_QTD_FW = 6,
    UVO_CTL_Q_QSK_FW = 7,
    UVO_CTL_Q_QSK_SB = 8,
    UVO_CTL_Q_IPSEC_SB = 9,
};

struct uvo_ctl_q_ring {
    uvo_dma_mem* dma_head;  // buffer records, one per descriptor (owned)
    uvo_dma_mem desc_buf;   // the descriptor ring, count x 32 bytes
    uvo_dma_mem* bufs;      // the same array: entry i is descriptor i's buffer
    uint16_t count;         // 0: the ring is down
    uint16_t use_index;
    uint16_t clean_index;
    uint32_t head;
    uint32_t tail;
    uint32_t len;
    uint32_t bah;
    uint32_t bal;
    uint32_t len_field_mask;
    uint32_t len_enable_bit;
    uint32_t len_critical_bit;
    uint32_t head_field_mask;
};

struct uvo_ctl_q_info {
    uint32_t queue_type;
    uint32_t last_recv_status;
    uvo_ctl_q_ring rq;
    uvo_ctl_q_ring sq;
    uint32_t send_poll_limit;  // rounds
    uint16_t recv_entries;
    uint16_t send_entries;
    uint16_t recv_buf_size;
    uint16_t send_buf_size;
    uint32_t last_send_status;  // the last command's firmware return value, 0 after success
    uvo_lock send_lock;
    uvo_lock recv_lock;
};

struct uvo_rq_event_info {
    uvo_aq_desc desc;
    uint16_t copied_len;
    uint16_t buf_capacity;
    uint8_t* event_buffer;
};

// ---- capabilities ----
constexpr uint32_t UVO_MAX_LED_PINS = 12;
constexpr uint32_t UVO_MAX_SDP_PINS = 8;
constexpr uint32_t UVO_EXT_TOPO_DEV_IMG_COUNT = 4;
constexpr uint32_t UVO_NVM_WORD_PAIRS = 3;

struct uvo_hw_common_caps {
    uint64_t wr_csr_prot;
    uint32_t switching_mode;
    uint32_t mgmt_mode;
    uint32_t mgmt_protocols_mctp;
    uint32_t os2bmc;
    uint32_t valid_functions;
    uint32_t active_tc_bitmap;
    uint32_t maxtc;
    uint32_t rss_table_size;
    uint32_t rss_table_entry_width;
    uint32_t num_rxq;
    uint32_t rxq_first_id;
    uint32_t num_txq;
    uint32_t txq_first_id;
    uint32_t num_msix_vectors;
    uint32_t msix_vector_first_id;
    uint32_t max_mtu;
    uint32_t num_wol_proxy_fltr;
    uint32_t wol_proxy_vsi_seid;
    uint32_t led_pin_num;
    uint32_t sdp_pin_num;
    uint8_t led[UVO_MAX_LED_PINS];
    uint8_t sdp[UVO_MAX_SDP_PINS];
    uint8_t evb_802_1_qbg;
    uint8_t evb_802_1_qbh;
    uint8_t dcb;
    uint8_t iscsi;
    uint8_t ieee_1588;
    uint8_t mgmt_cem;
    uint8_t apm_wol_support;
    uint8_t acpi_prog_mthd;
    uint8_t proxy_support;
    uint8_t inline_ipsec;
    uint16_t nvm_word_address[UVO_NVM_WORD_PAIRS];
    uint16_t nvm_value[UVO_NVM_WORD_PAIRS];
    uint32_t orom_ver;
    uint32_t base_release_ver_major;
    uint32_t base_release_ver_type;
    uint32_t base_release_ver_iana;
    uint8_t update_pending_nvm;
    uint8_t update_pending_orom;
    uint8_t update_pending_netlist;
    uint8_t fw_lockdown_support;
    uint8_t fw_lockdown_status;
    uint8_t sec_rev_disabled;
    uint8_t update_disabled;
    uint8_t nvm_unified_update;
    uint8_t netlist_auth;
    uint8_t pcie_reset_avoidance;
    uint8_t reset_restrict_support;
    uint32_t ext_topo_dev_img_ver_high[UVO_EXT_TOPO_DEV_IMG_COUNT];
    uint32_t ext_topo_dev_img_ver_low[UVO_EXT_TOPO_DEV_IMG_COUNT];
    uint8_t ext_topo_dev_img_part_num[UVO_EXT_TOPO_DEV_IMG_COUNT];
    uint8_t ext_topo_dev_img_load_en[UVO_EXT_TOPO_DEV_IMG_COUNT];
    uint8_t ext_topo_dev_img_prog_en[UVO_EXT_TOPO_DEV_IMG_COUNT];
    uint8_t ext_topo_dev_img_ver_schema[UVO_EXT_TOPO_DEV_IMG_COUNT];
    uint8_t tx_balancing;
    uint8_t dyn_flattening_en;
    uint8_t orom_recovery_update;
    uint8_t next_cluster_id_support;
};

// Bits of the device's 1588 flag byte.
constexpr uint8_t UVO_TS_DEV_TMR0_OWNED = 0x01;
constexpr uint8_t UVO_TS_DEV_TMR1_OWNED = 0x02;
constexpr uint8_t UVO_TS_DEV_ENA = 0x04;
constexpr uint8_t UVO_TS_DEV_TMR0_ENA = 0x08;
constexpr uint8_t UVO_TS_DEV_TMR1_ENA = 0x10;
constexpr uint8_t UVO_TS_DEV_LL_READ = 0x20;
constexpr uint8_t UVO_TS_DEV_LL_INT_READ = 0x40;

struct uvo_hw_dev_caps {
    uvo_hw_common_caps common_cap;
    uint32_t num_vsi_allocd_to_host;
    uint32_t tmr_own_map;
    uint8_t tmr0_owner;
    uint8_t tmr1_owner;
    uint8_t ts_flags;  // UVO_TS_DEV_*
    uint32_t num_funcs;
    uint32_t num_lports;
    uint32_t ena_lports;
    uint8_t lport_quad_bitmap;
    uint32_t nac_topo_mode;  // bit 0 primary, bit 1 dual
    uint8_t nac_topo_id;
    uint32_t supported_sensors;
};

// Bits of the function's 1588 flag byte.
constexpr uint8_t UVO_TS_FUNC_CLK_SRC = 0x01;
constexpr uint8_t UVO_TS_FUNC_TMR_INDEX_ASSOC = 0x02;
constexpr uint8_t UVO_TS_FUNC_ENA = 0x04;
constexpr uint8_t UVO_TS_FUNC_TMR_INDEX_OWNED = 0x08;
constexpr uint8_t UVO_TS_FUNC_SRC_TMR_OWNED = 0x10;
constexpr uint8_t UVO_TS_FUNC_TMR_ENA = 0x20;
constexpr uint8_t UVO_TS_FUNC_RAW_BIT12 = 0x40;

struct uvo_hw_func_caps {
    uvo_hw_common_caps common_cap;
    uint32_t guar_num_vsi;
    uint32_t clk_freq;
    uint8_t ts_flags;  // UVO_TS_FUNC_*
};

// ---- firmware log configuration ----
constexpr uint32_t UVO_FWLOG_MODULE_COUNT = 32;
constexpr uint16_t UVO_FWLOG_MAX_MODULE_ID = 31;
constexpr uint8_t UVO_FWLOG_MAX_LEVEL = 4;
constexpr uint16_t UVO_FWLOG_MIN_RESOLUTION = 1;
constexpr uint16_t UVO_FWLOG_MAX_RESOLUTION = 128;
constexpr uint16_t UVO_FWLOG_OPTION_AQ_ENA = 0x01;
constexpr uint16_t UVO_FWLOG_OPTION_UART_ENA = 0x02;
constexpr uint16_t UVO_FWLOG_OPTION_REGISTER_ON_INIT = 0x04;
constexpr uint16_t UVO_FWLOG_OPTION_IS_REGISTERED = 0x08;
constexpr uint16_t UVO_FWLOG_OPTION_FULL_CLEAR = 0x10;

struct uvo_fwlog_module_entry {
    uint16_t module_id;
    uint8_t log_level;
};

struct uvo_fwlog_cfg {
    uvo_fwlog_module_entry module_entries[UVO_FWLOG_MODULE_COUNT];
    uint16_t options;
    uint16_t log_resolution;
};

// ---- services of the adapter module that the layer calls ----
// Each returns a library status (0 success). A context without them owns no Tools queue
// and checks no reset level.
struct uvo_module_ops {
    KEL_STATUS (*acquire_tools_q)(uvo_hw* hw);
    KEL_STATUS (*release_tools_q)(uvo_hw* hw);
    // The reset an NVM update needs, worked out from the replied descriptor.
    KEL_STATUS (*check_reset_level)(uvo_hw* hw, const uvo_aq_desc* desc);
};

struct uvo_switch_info;

constexpr uint32_t UVO_MAX_PORTS = 21;
constexpr uint32_t UVO_DEFAULT_PORT_BIT = 20;  // always set in the port bitmap

// The PTP hardware as the timing code found it.
struct uvo_ptp_state {
    uint32_t phy_model;  // 1, 2 or 3
    uint8_t port_count;
    uint8_t lport_count;
    uint16_t pin_ctrl_handle;  // the SMA pin controller's netlist handle, 0 until found
    uint8_t cgu_part;          // 0x24 or 0x25, 0 until detected
};

// ---- the hardware context ----
struct uvo_hw {
    KEL_ADAPTER_HANDLE back;
    uvo_port_info* port_info;  // one record, or UVO_MAX_PORTS on switch_mode devices
    uint32_t psm_clk_freq;     // scheduler clock, Hz
    uint64_t debug_mask;       // bits 25-26: control-queue dump
    uint32_t mac_type;
    uint16_t pf_vsi_num;  // switch VSI number; 0xFF none
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t pf_id;
    uint16_t max_burst_size;
    uint8_t num_tx_sched_layers;
    uint8_t sw_entry_point_layer;
    uint8_t reset_ongoing;
    uint8_t ext_port[UVO_MAX_PORTS];
    uvo_hw_dev_caps dev_caps;
    uvo_hw_func_caps func_caps;
    uvo_switch_info* switch_info;
    uvo_ctl_q_info adminq;
    uvo_ctl_q_info sbq;
    uvo_ctl_q_info mailboxq;
    uvo_ctl_q_info qtd_fwq;
    uvo_ctl_q_info qsk_fwq;
    uvo_ctl_q_info qsk_sbq;
    uvo_ctl_q_info ipsec_sbq;
    uint8_t tools_q_in_csr;
    uint8_t full_init;
    uint8_t is_sartok;  // set for MAC type 3
    uint8_t api_branch;
    uint8_t api_maj_ver;
    uint8_t api_min_ver;
    uint8_t api_patch;
    uint8_t fw_branch;
    uint8_t fw_maj_ver;
    uint8_t fw_min_ver;
    uint8_t fw_patch;
    uint32_t fw_build;
    uvo_fwlog_cfg fwlog_cfg;
    uint8_t fwlog_supported;
    uint8_t itr_gran;
    uint8_t intrl_gran;
    uint8_t port_count;  // ports + 1
    uint8_t num_ports;
    uint32_t port_bitmap;
    uint8_t lport_quad_bitmap;
    uint32_t no_link_info;  // 1: the link-information command reads nothing
    uint8_t slow_polling;
    uint8_t tools_aq;
    uint8_t init_flag_20;  // from the adapter's init flag 0x20
    uint8_t switch_mode;
    uint8_t recovery_mode;
    uint8_t qvlo_mode;
    uint8_t keep_ctrlq;
    uint8_t skip_reset;
    uint32_t platform_type;

    // Beyond the fields above.
    const uvo_module_ops* module_ops;
    uvo_flash_info flash;
    uvo_list_head vsi_list_head;
    uvo_lock rl_prof_lock;  // the remaining lock
    uint8_t sw_rule_flag;
    uint8_t recipe_mode;  // set from the NVM version by the pipeline code
    uvo_pipeline_state pipe;  // scheduler, switch, package and flexible-pipeline state
    uvo_ptp_state ptp;
};

// Platform types of the platform register.
constexpr uint32_t UVO_PLATFORM_SILICON = 1;
constexpr uint32_t UVO_PLATFORM_HAPS = 4;
constexpr uint32_t UVO_PLATFORM_UNDEFINED = 6;  // also what a platform byte of 0 counts as

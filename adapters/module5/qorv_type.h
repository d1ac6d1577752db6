// The `qorv` hardware context (`qorv_hw`) with its admin-queue, capability and link
// records, the layer's status values with their texts, MAC types and capability flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "adapters/module5/qorv_adminq_cmd.h"
#include "adapters/module5/qorv_osdep.h"
#include "kel/src/keltypes.h"

// ---- status values (0 success; the adapter module turns them into library statuses) ----
typedef int32_t qorv_status;
constexpr qorv_status QORV_STATUS_SUCCESS = 0;
constexpr qorv_status QORV_STATUS_NVM_ERROR = -1;
constexpr qorv_status QORV_STATUS_NVM_CHECKSUM_ERROR = -2;
constexpr qorv_status QORV_STATUS_WRONG_CONFIGURATION = -4;
constexpr qorv_status QORV_STATUS_INVALID_PARAMETER = -5;
constexpr qorv_status QORV_STATUS_UNKNOWN_PHY = -7;
constexpr qorv_status QORV_STATUS_INVALID_MAC_ADDRESS = -10;
constexpr qorv_status QORV_STATUS_DEVICE_NOT_SUPPORTED = -11;
constexpr qorv_status QORV_STATUS_RESET_FAILED = -15;
constexpr qorv_status QORV_STATUS_NO_MEMORY = -18;
constexpr qorv_status QORV_STATUS_BAD_POINTER = -19;
constexpr qorv_status QORV_STATUS_INVALID_SIZE = -26;
constexpr qorv_status QORV_STATUS_QUEUE_NOT_SET_UP = -32;
constexpr qorv_status QORV_STATUS_TIMEOUT = -37;
constexpr qorv_status QORV_STATUS_INVALID_SD_INDEX = -45;
constexpr qorv_status QORV_STATUS_INVALID_PD_INDEX = -46;
constexpr qorv_status QORV_STATUS_INVALID_SD_TYPE = -47;
constexpr qorv_status QORV_STATUS_INVALID_OBJECT_INDEX = -49;
constexpr qorv_status QORV_STATUS_INVALID_OBJECT_COUNT = -50;
constexpr qorv_status QORV_STATUS_ADMIN_QUEUE_ERROR = -53;
constexpr qorv_status QORV_STATUS_ADMIN_QUEUE_TIMEOUT = -54;
constexpr qorv_status QORV_STATUS_BUFFER_TOO_SHORT = -55;
constexpr qorv_status QORV_STATUS_ADMIN_QUEUE_FULL = -56;
constexpr qorv_status QORV_STATUS_ADMIN_QUEUE_NO_WORK = -57;
constexpr qorv_status QORV_STATUS_NVM_BLANK_MODE = -59;
constexpr qorv_status QORV_STATUS_NOT_IMPLEMENTED = -60;
constexpr qorv_status QORV_STATUS_DIAG_TEST_FAILED = -62;
constexpr qorv_status QORV_STATUS_NOT_READY = -63;
constexpr qorv_status QORV_STATUS_NOT_SUPPORTED = -64;
constexpr qorv_status QORV_STATUS_WRONG_FW_API_VERSION = -65;
constexpr qorv_status QORV_STATUS_ADMIN_QUEUE_CRITICAL = -66;
constexpr qorv_status QORV_STATUS_RESOURCE_DENIED = -67;

// The texts the module shows for the statuses that have one.
struct qorv_status_text {
    qorv_status status;
    std::string_view text;
};
inline constexpr qorv_status_text qorv_status_texts[] = {
    {QORV_STATUS_SUCCESS, "Success"},
    {QORV_STATUS_NVM_ERROR, "NVM Error"},
    {QORV_STATUS_NVM_CHECKSUM_ERROR, "NVM Checksum error"},
    {QORV_STATUS_WRONG_CONFIGURATION, "Wrong configuration"},
    {QORV_STATUS_INVALID_PARAMETER, "Invalid Parameter"},
    {QORV_STATUS_DEVICE_NOT_SUPPORTED, "Device not supported"},
    {QORV_STATUS_RESET_FAILED, "Reset failed"},
    {QORV_STATUS_NO_MEMORY, "No memory"},
    {QORV_STATUS_BAD_POINTER, "Bad pointer"},
    {QORV_STATUS_INVALID_SIZE, "Invalid size"},
    {QORV_STATUS_TIMEOUT, "Timeout"},
    {QORV_STATUS_ADMIN_QUEUE_ERROR, "Admin Queue error"},
    {QORV_STATUS_ADMIN_QUEUE_TIMEOUT, "Admin Queue timeout"},
    {QORV_STATUS_BUFFER_TOO_SHORT, "Buffer is too short"},
    {QORV_STATUS_ADMIN_QUEUE_FULL, "Admin Queue is full"},
    {QORV_STATUS_ADMIN_QUEUE_NO_WORK, "Admin Queue no work"},
    {QORV_STATUS_NVM_BLANK_MODE, "NVM Blank mode"},
    {QORV_STATUS_NOT_IMPLEMENTED, "Not implemented"},
    {QORV_STATUS_NOT_READY, "Not ready"},
    {QORV_STATUS_NOT_SUPPORTED, "Not supported"},
    {QORV_STATUS_WRONG_FW_API_VERSION, "Wrong FW API ver"},
};
constexpr std::string_view QORV_STATUS_TEXT_UNKNOWN = "Unknown Status returned";

// ---- MAC types ----
enum qorv_mac_type : uint32_t {
    QORV_MAC_UNKNOWN = 0,  // not yet decided (the zeroed context)
    QORV_MAC_RUNDAL = 1,
    QORV_MAC_RUNDAL_VF = 2,
    QORV_MAC_RUPSI = 3,
    QORV_MAC_RUPSI_VF = 4,
    QORV_MAC_GENERIC = 5,  // every device ID the table does not hold
};

// ---- capability flags (`flags`) ----
constexpr uint64_t QORV_HW_FLAG_AQ_NVM_ACCESS = 0x1;
constexpr uint64_t QORV_HW_FLAG_SWITCH_TAGS = 0x2;
constexpr uint64_t QORV_HW_FLAG_AQ_PHY_ACCESS = 0x4;
constexpr uint64_t QORV_HW_FLAG_API_1_5 = 0x8;  // set, never tested
constexpr uint64_t QORV_HW_FLAG_LLDP_STOPPABLE = 0x10;
constexpr uint64_t QORV_HW_FLAG_LLDP_PERSISTENT = 0x20;
constexpr uint64_t QORV_HW_FLAG_MDIO_SELECT = 0x40;
constexpr uint64_t QORV_HW_FLAG_DROP_MODE = 0x80;
constexpr uint64_t QORV_HW_FLAG_API_1_10 = 0x100;  // set, never tested

// ---- link status ----
struct qorv_link_status {
    uint32_t phy_type;
    uint32_t link_speed;
    uint8_t link_info;
    uint8_t an_info;
    uint8_t req_fec_info;
    uint8_t fec_info;
    uint8_t ext_info;
    uint8_t loopback;
    uint8_t lse_enable;
    uint16_t max_frame;
    uint8_t crc_enable;
    uint8_t pacing;
    uint8_t module_type[3];
};

// ---- capabilities ----
constexpr uint32_t QORV_HW_CAP_MAX_GPIO = 30;

struct qorv_hw_capabilities {
    uint32_t switch_mode;
    uint32_t management_mode;
    uint32_t mng_protocols_over_mctp;
    uint32_t npar_enable;
    uint32_t os2bmc;
    uint32_t valid_functions;  // bit map
    uint8_t sr_iov_1_1;
    uint8_t covlu;
    uint8_t evb_802_1_qbg;
    uint8_t evb_802_1_qbh;
    uint8_t dcb;
    uint8_t fcoe;
    uint8_t iscsi;
    uint8_t flex10_enable;
    uint8_t flex10_capable;
    uint32_t flex10_mode;
    uint32_t flex10_status;
    uint8_t sec_rev_disabled;
    uint8_t update_disabled;
    uint8_t fw_lockdown_support;
    uint8_t fw_lockdown_status;
    uint8_t mgmt_cem;
    uint8_t ieee_1588;
    uint8_t iwarp;
    uint8_t corvanta;
    uint32_t corvanta_filters_guaranteed;
    uint32_t corvanta_filters_best_effort;
    uint8_t rss;
    uint32_t rss_table_size;
    uint32_t rss_table_entry_width;
    uint8_t led[QORV_HW_CAP_MAX_GPIO];
    uint8_t sdp[QORV_HW_CAP_MAX_GPIO];
    uint32_t num_vfs;
    uint32_t vf_base_id;
    uint32_t num_vsis;
    uint32_t num_rx_qp;
    uint32_t num_tx_qp;
    uint32_t base_queue;
    uint32_t num_msix_vectors;
    uint32_t num_msix_vectors_vf;
    uint32_t mdio_port_num;
    uint32_t mdio_port_mode;
    uint32_t enabled_tcmap;
    uint32_t maxtc;
    uint64_t wr_csr_prot;
    uint8_t dis_unused_ports;
    uint8_t apm_wol_support;
    uint8_t proxy_support;
    uint8_t acpi_prog_method;
};

// ---- admin queue ----
struct qorv_adminq_ring {
    qorv_virt_mem dma_head;   // the buffer-info block: one qorv_dma_mem per entry
    qorv_dma_mem desc_buf;    // count x 32 bytes, 4096-aligned
    qorv_virt_mem cmd_buf;    // send ring only: one qorv_asq_cmd_details per entry
    qorv_dma_mem* r;          // the entry buffers (points into dma_head)
    uint16_t count;           // 0: the ring is down
    uint16_t next_to_use;
    uint16_t next_to_clean;
    uint32_t head;
    uint32_t tail;
    uint32_t len;
    uint32_t base_high;
    uint32_t base_low;
};

struct qorv_adminq_info {
    qorv_adminq_ring arq;
    qorv_adminq_ring asq;
    uint32_t asq_cmd_timeout;  // µs
    uint16_t num_arq_entries;
    uint16_t num_asq_entries;
    uint16_t arq_buf_size;
    uint16_t asq_buf_size;
    uint16_t fw_maj_ver;
    uint16_t fw_min_ver;
    uint32_t fw_build;
    uint16_t api_maj_ver;
    uint16_t api_min_ver;
    qorv_lock asq_spinlock;
    qorv_lock arq_spinlock;
    uint32_t asq_last_status;  // low byte of the last command's retval
    uint32_t arq_last_status;  // retval of the last event
};

// Options of one command; a copy lives in the send entry's details slot.
struct qorv_asq_cmd_details {
    void (*callback)(qorv_hw* hw, qorv_aq_desc* desc);
    uint64_t cookie;
    uint16_t flags_ena;
    uint16_t flags_dis;
    uint8_t async;
    uint8_t postpone;
    qorv_aq_desc* wb_desc;  // receives the descriptor after the send
};

struct qorv_arq_event_info {
    qorv_aq_desc desc;
    uint16_t msg_len;  // bytes copied
    uint16_t buf_len;  // the caller's buffer
    uint8_t* msg_buf;  // may be null
};

// ---- LAN host-memory cache (described here, built by the queue code) ----
struct qorv_hmc_info {
    uint32_t signature;
    uint8_t hmc_fn_id;
    uint16_t first_sd_index;
    void* hmc_obj;
    qorv_virt_mem hmc_obj_virt_mem;
    qorv_virt_mem sd_table_mem;
    uint32_t sd_cnt;
    uint32_t ref_cnt;
    void* sd_entry;
};

// ---- the hardware context ----
struct qorv_hw {
    uint8_t* hw_addr;            // mapped BAR 0; registers go through the adapter below
    KEL_ADAPTER_HANDLE adapter;  // register access and every OS hook
    qorv_link_status link_status;
    qorv_link_status link_status_prev;
    uint8_t link_refresh;
    uint32_t media_type;
    uint64_t phy_type_set;
    uint32_t mac_type;
    uint8_t is_fpga;  // emulation platform

    // bus information
    uint32_t bus_speed;  // MT/s
    uint32_t bus_width;  // lanes
    uint32_t bus_type;   // 3: PCI Express
    uint16_t bus_func;
    uint16_t bus_device;

    // NVM description
    uint64_t nvm_deadline;  // µs of the device timer until which the NVM resource is held
    uint32_t nvm_timeout;   // ms
    uint16_t sr_words;
    uint8_t nvm_blank;
    uint16_t nvm_version;
    uint32_t etrack_id;
    uint32_t oem_version;

    // flow control: 0 none, 1 receive pause, 2 transmit pause, 3 both
    uint32_t fc_current_mode;
    uint32_t fc_requested_mode;

    // PCI identity
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t port;

    qorv_hw_capabilities device_caps;
    qorv_hw_capabilities function_caps;

    // partitions
    uint8_t pf_id;
    uint16_t partition_id;
    uint16_t num_partitions;
    uint16_t num_ports;

    qorv_adminq_info aq;
    uint8_t use_tools_aq;
    uint8_t skip_api_check;

    // NVM update state
    uint32_t nvm_update_state;
    qorv_aq_desc nvm_wb_desc;
    qorv_aq_desc nvm_aq_event_desc;
    qorv_virt_mem nvm_buff;
    uint8_t nvm_release_on_done;

    qorv_hmc_info hmc;

    uint16_t num_wol_proxy_filters;
    uint16_t wol_proxy_vsi_seid;

    uint64_t flags;

    uint16_t switch_tag;
    uint16_t first_tag;
    uint16_t second_tag;

    uint32_t debug_mask;
    // The adapter module's own fields follow from here as they are built.
};

// API version at least major.minor.
inline bool qorv_api_at_least(const qorv_hw* hw, uint16_t major, uint16_t minor)
{
    return hw->aq.api_maj_ver > major || (hw->aq.api_maj_ver == major && hw->aq.api_min_ver >= minor);
}

// The `mirka` layer's control side: the device object `mirka_sc_dev` with its eleven
// operation sub-tables, the control QP and its completion queue, the event queues, the
// QP, CQ and PD objects and their host contexts, the records every control-QP builder
// reads, the FPM values, the PE statistics and the VF side of the virtual channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/mirka_defs.h"
#include "adapters/module5/mirka_hmc.h"
#include "adapters/module5/mirka_osdep.h"
#include "adapters/module5/mirka_uk.h"
#include "kel/src/keltypes.h"

struct mirka_sc_dev;
struct mirka_sc_cqp;
struct mirka_sc_cq;
struct mirka_sc_ceq;
struct mirka_sc_aeq;
struct mirka_sc_qp;
struct mirka_sc_pd;

// The hardware part: the mapped BAR 0 first, the adapter handle (register access) second.
struct mirka_hw {
    uint8_t* hw_addr;
    KEL_ADAPTER_HANDLE adapter;
};
static_assert(offsetof(mirka_hw, hw_addr) == 0 && offsetof(mirka_hw, adapter) == sizeof(void*));

using mirka_sds_hook = mirka_status (*)(mirka_sc_dev* dev, mirka_update_sds_info* info);

// ---- the control QP ----
struct mirka_cqp_quanta {
    uint64_t elem[MIRKA_CQP_WQE_QWORDS];
};
static_assert(sizeof(mirka_cqp_quanta) == MIRKA_CQP_WQE_SIZE);

struct mirka_sc_cqp {
    uint32_t signature;
    uint32_t size;
    uint64_t sq_pa;
    uint64_t host_ctx_pa;
    mirka_sc_dev* dev;
    mirka_sds_hook process_cqp_sds;
    qorv_dma_mem sdbuf;
    mirka_ring sq_ring;
    mirka_cqp_quanta* sq_base;
    void* host_ctx;
    uint64_t* scratch_array;
    uint32_t sq_size;
    uint32_t hw_sq_size;
    uint8_t struct_ver;
    uint8_t polarity;
    uint8_t en_datacenter_tcp;  // copied, not read
    uint8_t hmc_profile;
    uint8_t enabled_vf_count;
};

struct mirka_cqp_init_info {
    void* cqp_compl_ctx;  // not read
    uint64_t host_ctx_pa;
    uint64_t sq_pa;
    mirka_sc_dev* dev;
    mirka_cqp_quanta* sq;
    void* host_ctx;
    uint64_t* scratch_array;
    uint32_t sq_size;
    uint8_t struct_ver;
    uint8_t en_datacenter_tcp;
    uint8_t hmc_profile;
    uint8_t enabled_vf_count;
};

struct mirka_ccq_cqe_info {
    mirka_sc_cqp* cqp;
    uint64_t scratch;
    uint32_t op_ret_val;
    uint16_t maj_err_code;
    uint16_t min_err_code;
    uint8_t op_code;
    uint8_t error;
};

// ---- CQs (the control CQ too) ----
struct mirka_sc_cq {
    mirka_uk_cq cq_uk;
    uint64_t cq_pa;
    uint64_t shadow_area_pa;
    mirka_sc_dev* dev;
    void* pbl_list;
    uint32_t ceq_id;
    uint32_t shadow_read_threshold;
    uint8_t ceqe_mask;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t cq_type;
    uint8_t ceq_id_valid;
    uint8_t tph_en;
    uint8_t tph_val;
    uint32_t first_pm_pbl_idx;
    uint8_t check_overflow;
};
constexpr uint8_t MIRKA_CQ_TYPE_IWARP = 1;
constexpr uint8_t MIRKA_CQ_TYPE_CQP = 4;

struct mirka_cq_init_info {
    mirka_sc_dev* dev;
    uint64_t cq_base_pa;
    uint64_t shadow_area_pa;
    uint32_t ceq_id;
    uint32_t shadow_read_threshold;
    uint8_t virtual_map;
    uint8_t ceqe_mask;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
    uint8_t ceq_id_valid;
    uint8_t tph_en;
    uint8_t tph_val;
    uint8_t type;
    mirka_uk_cq_init_info cq_uk_init_info;
};

struct mirka_ccq_init_info {
    uint64_t cq_pa;
    uint64_t shadow_area_pa;
    mirka_sc_dev* dev;
    uint8_t* cq_base;
    void* shadow_area;
    void* pbl_list;
    uint32_t num_elem;
    uint32_t ceq_id;
    uint32_t shadow_read_threshold;
    uint8_t ceqe_mask;
    uint8_t ceq_id_valid;
    uint8_t tph_en;
    uint8_t tph_val;
    uint8_t avoid_mem_cflct;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
};

struct mirka_modify_cq_info {
    uint64_t cq_pa;
    uint8_t* cq_base;
    void* pbl_list;
    uint32_t ceq_id;
    uint32_t cq_size;
    uint32_t shadow_read_threshold;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t check_overflow;
    uint8_t cq_resize;
    uint8_t ceq_change;
    uint8_t check_overflow_change;
    uint32_t first_pm_pbl_idx;
    uint8_t ceq_valid;
};

// ---- event queues ----
struct mirka_sc_ceq {
    uint32_t signature;
    uint32_t size;
    uint64_t ceq_elem_pa;
    mirka_sc_dev* dev;
    void* ceqe_base;
    void* pbl_list;
    uint32_t ceq_id;
    uint32_t elem_cnt;
    mirka_ring ceq_ring;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t tph_en;
    uint8_t tph_val;
    uint32_t first_pm_pbl_idx;
    uint8_t polarity;
};

struct mirka_ceq_init_info {
    uint64_t ceqe_pa;
    mirka_sc_dev* dev;
    void* ceqe_base;
    void* pbl_list;
    uint32_t elem_cnt;
    uint32_t ceq_id;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint8_t tph_en;
    uint8_t tph_val;
    uint32_t first_pm_pbl_idx;
};

struct mirka_sc_aeq {
    uint32_t signature;
    uint32_t size;
    uint64_t aeq_elem_pa;
    mirka_sc_dev* dev;
    void* aeqe_base;
    void* pbl_list;
    uint32_t elem_cnt;
    mirka_ring aeq_ring;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
    uint8_t polarity;
};

struct mirka_aeq_init_info {
    uint64_t aeq_elem_pa;
    mirka_sc_dev* dev;
    void* aeqe_base;
    void* pbl_list;
    uint32_t elem_cnt;
    uint8_t virtual_map;
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
};

struct mirka_aeqe_info {
    uint64_t compl_ctx;
    uint32_t qp_cq_id;
    uint16_t ae_id;
    uint16_t wqe_idx;
    uint8_t tcp_state;
    uint8_t iwarp_state;
    uint8_t qp;
    uint8_t cq;
    uint8_t sq;
    uint8_t in_rdrsp;
    uint8_t out_rdrsp;
    uint8_t q2_data_written;
    uint8_t overflow;
};

// ---- PDs and QPs ----
struct mirka_sc_pd {
    uint32_t signature;
    uint32_t size;
    mirka_sc_dev* dev;
    uint16_t pd_id;
};

struct mirka_sc_qp {
    mirka_uk_qp qp_uk;
    uint64_t sq_pa;
    uint64_t rq_pa;
    uint64_t hw_host_ctx_pa;
    uint64_t shadow_area_pa;
    uint64_t q2_pa;
    mirka_sc_dev* dev;
    mirka_sc_pd* pd;
    void* hw_host_ctx;
    void* llp_stream_handle;
    void* q2_buf;
    uint16_t qs_handle;
    uint16_t exception_lan_queue;
    uint8_t sq_tph_val;
    uint8_t rq_tph_val;
    uint8_t qp_type;
    uint8_t hw_sq_size;
    uint8_t hw_rq_size;
    uint8_t sq_tph_en;
    uint8_t rq_tph_en;
    uint8_t rcv_tph_en;
    uint8_t xmit_tph_en;
    uint8_t virtual_map;
    uint8_t flush_sq;
    uint8_t flush_rq;
};
constexpr uint8_t MIRKA_QP_TYPE_IWARP = 1;

struct mirka_qp_init_info {
    mirka_uk_qp_init_info qp_uk_init_info;
    mirka_sc_pd* pd;
    void* host_ctx;
    void* q2;
    uint64_t sq_pa;
    uint64_t rq_pa;
    uint64_t host_ctx_pa;
    uint64_t q2_pa;
    uint64_t shadow_area_pa;
    uint8_t sq_tph_val;
    uint8_t rq_tph_val;
    uint8_t type;
    uint8_t sq_tph_en;
    uint8_t rq_tph_en;
    uint8_t rcv_tph_en;
    uint8_t xmit_tph_en;
    uint8_t virtual_map;
};

struct mirka_qp_tcp_settings {
    uint8_t ipv4;
    uint8_t no_nagle;
    uint8_t insert_vlan_tag;
    uint8_t time_stamp;
    uint8_t cwnd_inc_limit;
    uint8_t drop_ooo_seg;
    uint8_t dup_ack_thresh;
    uint8_t ttl;
    uint8_t src_mac_addr_idx;
    uint8_t avoid_stretch_ack;
    uint8_t tos;
    uint16_t src_port;
    uint16_t dst_port;
    uint32_t dest_ip_addr[4];
    uint32_t snd_mss;
    uint16_t vlan_tag;
    uint16_t arp_idx;
    uint32_t flow_label;
    uint8_t wscale;
    uint8_t tcp_state;
    uint8_t snd_wscale;
    uint8_t rcv_wscale;
    uint32_t time_stamp_recent;
    uint32_t time_stamp_age;
    uint32_t snd_nxt;
    uint32_t snd_wnd;
    uint32_t rcv_nxt;
    uint32_t rcv_wnd;
    uint32_t snd_max;
    uint32_t snd_una;
    uint32_t srtt;
    uint32_t rtt_var;
    uint32_t ss_thresh;
    uint32_t cwnd;
    uint32_t snd_wl1;
    uint32_t snd_wl2;
    uint32_t max_snd_window;
    uint8_t rexmit_thresh;
    uint32_t local_ipaddr[4];
    uint8_t ignore_tcp_opt;
    uint8_t ignore_tcp_uns_opt;
};

struct mirka_qp_iwarp_settings {
    uint16_t rcv_mark_offset;
    uint16_t snd_mark_offset;
    uint16_t pd_id;
    uint8_t ddp_ver;
    uint8_t rdmap_ver;
    uint8_t ord_size;
    uint8_t ird_size;
    uint8_t wr_rdresp_en;
    uint8_t rd_enable;
    uint8_t snd_mark_en;
    uint8_t rcv_mark_en;
    uint8_t bind_en;
    uint8_t fast_reg_en;
    uint8_t priv_mode_en;
    uint8_t lsmm_present;
    uint8_t iwarp_mode;
    uint8_t align_hdrs;
    uint8_t rcv_no_mpa_crc;
    uint8_t last_byte_sent;
};

struct mirka_qp_context_request {
    uint64_t qp_compl_ctx;
    mirka_qp_tcp_settings* tcp_info;
    mirka_qp_iwarp_settings* iwarp_info;
    uint32_t send_cq_num;
    uint32_t rcv_cq_num;
    uint16_t push_idx;
    uint8_t push_mode_en;
    uint8_t tcp_info_valid;
    uint8_t iwarp_info_valid;
};
constexpr uint32_t MIRKA_QP_CTX_QWORDS = 31;
constexpr uint32_t MIRKA_QP_CTX_SIZE = 8 * MIRKA_QP_CTX_QWORDS;

struct mirka_fast_reg_stag_info {
    uint64_t wr_id;
    uint64_t reg_addr_pa;
    uint64_t fbo;
    uint64_t va;
    uint64_t total_len;
    uint32_t page_size;
    uint32_t chunk_size;
    uint32_t first_pm_pbl_index;
    uint32_t addr_type;
    uint32_t stag_idx;
    uint16_t access_rights;
    uint8_t stag_key;
    uint8_t local_fence;
    uint8_t read_fence;
    uint8_t signaled;
};
constexpr uint32_t MIRKA_ADDR_TYPE_VA_BASED = 1;

// ---- records of the control-QP builders ----
struct mirka_create_qp_info {
    uint8_t next_iwarp_state;
    uint8_t ord_valid;
    uint8_t tcp_ctx_valid;
    uint8_t cq_num_valid;
    uint8_t arp_cache_idx_valid;
    uint8_t static_rsrc;
};

struct mirka_modify_qp_info {
    uint64_t rx_win0;  // not read here
    uint64_t rx_win1;
    uint16_t new_mss;
    uint8_t next_iwarp_state;
    uint8_t termlen;
    uint8_t ord_valid;            // header bit 42
    uint8_t tcp_ctx_valid;        // 43
    uint8_t cq_num_valid;         // 47
    uint8_t arp_cache_idx_valid;  // 53
    uint8_t reset_tcp_conn;       // 59
    uint8_t remove_hash_idx;      // 58
    uint8_t dont_send_term;       // 55
    uint8_t term_add_two;         // the terminate value + 2
    uint8_t termination;          // the terminate byte
    uint8_t cached_var_valid;     // 44
    uint8_t force_loopback;       // 52
    uint8_t mss_change;           // 46
};
constexpr uint8_t MIRKA_QP_STATE_TERMINATE = 5;

struct mirka_qp_flush_info {
    uint16_t sq_minor_code;
    uint16_t sq_major_code;
    uint16_t rq_minor_code;
    uint16_t rq_major_code;
    uint16_t ae_code;
    uint8_t ae_source;
    uint8_t sq;
    uint8_t rq;
    uint8_t userflushcode;
    uint8_t generate_ae;
};

struct mirka_upload_context_info {
    uint64_t buf_pa;
    uint8_t freeze_qp;
    uint8_t raw_format;
    uint32_t qp_id;
    uint8_t qp_type;
};

struct mirka_allocate_stag_info {
    uint64_t total_len;
    uint32_t chunk_size;
    uint32_t stag_idx;
    uint32_t page_size;
    uint16_t pd_id;
    uint16_t access_rights;
    uint8_t remote_access;
    uint8_t use_hmc_fcn_index;
    uint8_t hmc_fcn_index;
    uint8_t use_pf_rid;
};

struct mirka_reg_ns_stag_info {
    uint64_t reg_addr_pa;
    uint64_t fbo;
    uint64_t va;
    uint64_t total_len;
    uint32_t page_size;
    uint32_t chunk_size;
    uint32_t first_pm_pbl_index;
    uint32_t addr_type;
    uint32_t stag_idx;
    uint16_t access_rights;
    uint16_t pd_id;
    uint8_t stag_key;
    uint8_t use_hmc_fcn_index;
    uint8_t hmc_fcn_index;
    uint8_t use_pf_rid;
};

struct mirka_register_shared_stag {
    uint64_t va;
    uint32_t addr_type;
    uint32_t new_stag_idx;
    uint32_t parent_stag_idx;
    uint32_t access_rights;
    uint16_t pd_id;
    uint8_t new_stag_key;
};

struct mirka_dealloc_stag_info {
    uint32_t stag_idx;
    uint16_t pd_id;
    uint8_t mr;
};

struct mirka_add_arp_cache_entry_info {
    uint8_t mac_addr[6];
    uint32_t reach_max;
    uint16_t arp_index;
    uint8_t permanent;
};
constexpr uint32_t MIRKA_ARP_INDEX_MAX = 4095;

struct mirka_apbvt_info {
    uint16_t port;
    uint8_t add;
};

struct mirka_qhash_table_info {
    uint32_t entry_type;
    uint32_t manage;  // 1 add
    uint8_t vlan_valid;
    uint8_t ipv4_valid;
    uint8_t mac_addr[6];
    uint16_t vlan_id;
    uint32_t qp_num;
    uint32_t dest_ip[4];
    uint32_t src_ip[4];
    uint16_t dest_port;
    uint32_t src_port;
};
constexpr uint32_t MIRKA_QHASH_MANAGE_ADD = 1;

struct mirka_local_mac_ipaddr_entry_info {
    uint8_t mac_addr[6];
    uint8_t entry_idx;
};

struct mirka_cqp_manage_push_page_info {
    uint32_t push_idx;
    uint16_t qs_handle;
    uint8_t free_page;
};
constexpr uint32_t MIRKA_PUSH_INDEX_MAX = 4095;

struct mirka_manage_vf_pble_info {
    uint32_t sd_index;
    uint16_t first_pd_index;
    uint16_t pd_entry_cnt;
    uint8_t inv_pd_ent;
    uint64_t pd_pl_pa;
};

// Wait types of the FPM query and commit.
enum mirka_cqp_wait_type : uint8_t {
    MIRKA_CQP_WAIT_NONE = 0,
    MIRKA_CQP_WAIT_POLL_REGS = 1,
    MIRKA_CQP_WAIT_POLL_CQ = 2,
    MIRKA_CQP_WAIT_EVENT = 3,
};

// ---- FPM ----
struct mirka_hmc_fpm_misc {
    uint32_t signature;
    uint32_t max_ceqs;
    uint32_t max_sds;
    uint32_t xf_block_size;
    uint32_t q1_block_size;
    uint32_t ht_multiplier;
    uint32_t timer_bucket;
};
constexpr uint32_t MIRKA_FPM_BUFFER_SIZE = 128;
constexpr uint32_t MIRKA_FPM_QWORDS = 16;

// ---- PE statistics ----
constexpr uint32_t MIRKA_HW_STAT_INDEX_MAX_32 = 9;
constexpr uint32_t MIRKA_HW_STAT_INDEX_MAX_64 = 26;
struct mirka_hw_stats {
    uint32_t stat_value_32[MIRKA_HW_STAT_INDEX_MAX_32];
    uint32_t reserved;
    uint64_t stat_value_64[MIRKA_HW_STAT_INDEX_MAX_64];
};
static_assert(sizeof(mirka_hw_stats) == 248 && offsetof(mirka_hw_stats, stat_value_64) == 40);

struct mirka_pestat;
struct mirka_pestat_ops {
    void (*iw_hw_stat_init)(mirka_pestat* stats, uint8_t index, mirka_hw* hw, bool is_pf);
    void (*iw_hw_stat_read_32)(mirka_pestat* stats, uint32_t index, uint32_t* value);
    void (*iw_hw_stat_read_64)(mirka_pestat* stats, uint32_t index, uint64_t* value);
    void (*iw_hw_stat_read_all)(mirka_pestat* stats, mirka_hw_stats* values);
    void (*iw_hw_stat_refresh_all)(mirka_pestat* stats);
};
struct mirka_pestat {
    uint32_t signature;
    mirka_hw* hw;
    mirka_pestat_ops ops;
    mirka_hw_stats hw_stats;
    uint32_t last_read_32[MIRKA_HW_STAT_INDEX_MAX_32];
    uint64_t last_read_64[MIRKA_HW_STAT_INDEX_MAX_64];
    uint32_t offsets_32[MIRKA_HW_STAT_INDEX_MAX_32];
    uint32_t offsets_64[MIRKA_HW_STAT_INDEX_MAX_64];
};

mirka_status mirka_device_init_pestat(mirka_pestat* stats);
// The counters' register read, replaced by a test (null: the OS layer's).
using mirka_register_reader = uint32_t (*)(void* address);
void mirka_set_pestat_reader_for_testing(mirka_register_reader reader);
void mirka_hw_stats_init(mirka_pestat* stats, uint8_t index, mirka_hw* hw, bool is_pf);
void mirka_hw_stats_read_32(mirka_pestat* stats, uint32_t index, uint32_t* value);
void mirka_hw_stats_read_64(mirka_pestat* stats, uint32_t index, uint64_t* value);
void mirka_hw_stats_read_all(mirka_pestat* stats, mirka_hw_stats* values);
void mirka_hw_stats_refresh_all(mirka_pestat* stats);

// ---- the virtual channel ----
enum mirka_vchnl_op : uint16_t {
    MIRKA_VCHNL_OP_GET_VER = 0,
    MIRKA_VCHNL_OP_GET_HMC_FCN = 1,
    MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE = 2,
    MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE = 3,
    MIRKA_VCHNL_OP_GET_PE_STATS = 4,
};
constexpr uint32_t MIRKA_VCHNL_HEADER_SIZE = 16;

struct mirka_vchnl_op_buf {
    uint16_t iw_op_code;
    uint16_t iw_op_ver;
    uint16_t iw_chnl_buf_len;
    uint16_t rsvd;
    uint64_t iw_chnl_op_ctx;
    uint8_t iw_chnl_buf[MIRKA_VCHNL_MAX_MSG_SIZE - MIRKA_VCHNL_HEADER_SIZE];
};
static_assert(sizeof(mirka_vchnl_op_buf) == MIRKA_VCHNL_MAX_MSG_SIZE && offsetof(mirka_vchnl_op_buf, iw_chnl_op_ctx) == 8 &&
              offsetof(mirka_vchnl_op_buf, iw_chnl_buf) == 16);

struct mirka_vchnl_resp_buf {
    uint64_t iw_chnl_op_ctx;
    uint16_t iw_chnl_buf_len;
    int16_t iw_op_ret_code;
    uint16_t rsvd[2];
    uint8_t iw_chnl_buf[MIRKA_VCHNL_MAX_MSG_SIZE - MIRKA_VCHNL_HEADER_SIZE];
};
static_assert(offsetof(mirka_vchnl_resp_buf, iw_chnl_buf_len) == 8 &&
              offsetof(mirka_vchnl_resp_buf, iw_op_ret_code) == 10 && offsetof(mirka_vchnl_resp_buf, iw_chnl_buf) == 16);

struct mirka_vchnl_req {
    mirka_sc_dev* dev;
    mirka_vchnl_op_buf* vchnl_msg;
    uint8_t* parm;
    uint32_t vf_id;
    uint16_t parm_len;
    int16_t resp_code;
};

using mirka_vchnl_send_fn = mirka_status (*)(mirka_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len);
using mirka_vchnl_recv_fn = mirka_status (*)(mirka_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len);

mirka_status mirka_vchnl_vf_get_ver(mirka_sc_dev* dev, uint32_t* version);
mirka_status mirka_vchnl_vf_get_hmc_fcn(mirka_sc_dev* dev, uint16_t* hmc_fcn);
mirka_status mirka_vchnl_vf_add_hmc_objs(mirka_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index, uint32_t count);
mirka_status mirka_vchnl_vf_del_hmc_obj(mirka_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index, uint32_t count);
mirka_status mirka_vchnl_vf_get_pe_stats(mirka_sc_dev* dev, mirka_hw_stats* stats);
mirka_status mirka_vchnl_recv_vf(mirka_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len);

struct mirka_hmc_fcn_info {
    void (*callback)(mirka_sc_dev* dev, void* context, mirka_ccq_cqe_info* info);
    void* cqp_callback_param;
    uint32_t vf_id;
    uint16_t iw_vf_idx;
    uint8_t free_fcn;
};

// The PF's record of one VF.
struct mirka_vfdev {
    mirka_sc_dev* dev;
    mirka_pestat dev_pestat;
    mirka_hmc_info hmc_info;
    mirka_vchnl_op_buf vf_msg_buffer;
    uint64_t fpm_query_buf_pa;
    uint64_t* fpm_query_buf;
    uint32_t vf_id;
    uint32_t msg_count;
    uint8_t pf_hmc_initialized;
    uint16_t pmf_index;  // the VF's HMC function
    uint16_t iw_vf_idx;
    uint8_t stats_initialized;
    mirka_hmc_obj_info hmc_obj[MIRKA_HMC_IW_MAX];
    mirka_virtchnl_work_info work;       // the deferred add or delete handed to the glue
    mirka_hmc_fcn_info hmc_fcn_request;  // the HMC-function operation handed to the glue
};
mirka_status mirka_vchnl_recv_pf(mirka_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len);
void mirka_pf_add_hmc_obj_worker(void* vf_dev);
void mirka_pf_del_hmc_obj_worker(void* vf_dev);
void mirka_pf_manage_hmc_fcn_done(mirka_sc_dev* dev, void* vf_dev, mirka_ccq_cqe_info* info);

// ---- the operation sub-tables ----
struct mirka_cqp_ops {
    mirka_status (*cqp_init)(mirka_sc_cqp* cqp, mirka_cqp_init_info* info);
    mirka_status (*cqp_create)(mirka_sc_cqp* cqp, bool disable_pf_fpm, uint16_t* maj_err, uint16_t* min_err);
    mirka_status (*cqp_post_sq)(mirka_sc_cqp* cqp);
    void* (*cqp_get_next_send_wqe)(mirka_sc_cqp* cqp, uint64_t scratch);
    mirka_status (*cqp_destroy)(mirka_sc_cqp* cqp);
    mirka_status (*poll_for_cqp_op_done)(mirka_sc_cqp* cqp, uint8_t op_code, mirka_ccq_cqe_info* info);
};

struct mirka_ccq_ops {
    mirka_status (*ccq_init)(mirka_sc_cq* ccq, mirka_ccq_init_info* info);
    mirka_status (*ccq_create)(mirka_sc_cq* ccq, uint64_t scratch, bool check_overflow, bool post);
    mirka_status (*ccq_destroy)(mirka_sc_cq* ccq, uint64_t scratch, bool post);
    mirka_status (*ccq_create_done)(mirka_sc_cq* ccq);
    mirka_status (*ccq_get_cqe_info)(mirka_sc_cq* ccq, mirka_ccq_cqe_info* info);
    void (*ccq_arm)(mirka_sc_cq* ccq);
};

struct mirka_ceq_ops {
    mirka_status (*ceq_init)(mirka_sc_ceq* ceq, mirka_ceq_init_info* info);
    mirka_status (*ceq_create)(mirka_sc_ceq* ceq, uint64_t scratch, bool post);
    mirka_status (*cceq_create_done)(mirka_sc_ceq* ceq);
    mirka_status (*cceq_destroy_done)(mirka_sc_ceq* ceq);
    mirka_status (*cceq_create)(mirka_sc_ceq* ceq, uint64_t scratch);
    mirka_status (*ceq_destroy)(mirka_sc_ceq* ceq, uint64_t scratch, bool post);
    void* (*process_ceq)(mirka_sc_dev* dev, mirka_sc_ceq* ceq);
};

struct mirka_aeq_ops {
    mirka_status (*aeq_init)(mirka_sc_aeq* aeq, mirka_aeq_init_info* info);
    mirka_status (*aeq_create)(mirka_sc_aeq* aeq, uint64_t scratch, bool post);
    mirka_status (*aeq_destroy)(mirka_sc_aeq* aeq, uint64_t scratch, bool post);
    mirka_status (*get_next_aeqe)(mirka_sc_aeq* aeq, mirka_aeqe_info* info);
    mirka_status (*repost_aeq_entries)(mirka_sc_dev* dev, uint32_t count);
    mirka_status (*aeq_create_done)(mirka_sc_aeq* aeq);
    mirka_status (*aeq_destroy_done)(mirka_sc_aeq* aeq);
};

struct mirka_pd_ops {
    void (*pd_init)(mirka_sc_dev* dev, mirka_sc_pd* pd, uint16_t pd_id);
};

struct mirka_priv_qp_ops {
    mirka_status (*qp_init)(mirka_sc_qp* qp, mirka_qp_init_info* info);
    mirka_status (*qp_create)(mirka_sc_qp* qp, mirka_create_qp_info* info, uint64_t scratch, bool post);
    mirka_status (*qp_modify)(mirka_sc_qp* qp, mirka_modify_qp_info* info, uint64_t scratch, bool post);
    mirka_status (*qp_destroy)(mirka_sc_qp* qp, uint64_t scratch, bool remove_hash_idx, bool ignore_mw_bnd, bool post);
    mirka_status (*qp_flush_wqes)(mirka_sc_qp* qp, mirka_qp_flush_info* info, uint64_t scratch, bool post);
    mirka_status (*qp_upload_context)(mirka_sc_dev* dev, mirka_upload_context_info* info, uint64_t scratch,
                                      bool post);
    mirka_status (*qp_setctx)(mirka_sc_qp* qp, void* qp_ctx, mirka_qp_context_request* info);
    mirka_status (*qp_send_lsmm)(mirka_sc_qp* qp, void* lsmm_buf, uint32_t size, uint32_t stag);
    mirka_status (*qp_send_lsmm_nostag)(mirka_sc_qp* qp, void* lsmm_buf, uint32_t size);
    mirka_status (*qp_send_rtr)(mirka_sc_qp* qp, bool read);
    mirka_status (*mr_fast_register)(mirka_sc_qp* qp, mirka_fast_reg_stag_info* info, bool post);
};

struct mirka_priv_cq_ops {
    mirka_status (*cq_init)(mirka_sc_cq* cq, mirka_cq_init_info* info);
    mirka_status (*cq_create)(mirka_sc_cq* cq, uint64_t scratch, bool check_overflow, bool post);
    mirka_status (*cq_destroy)(mirka_sc_cq* cq, uint64_t scratch, bool post);
    mirka_status (*cq_modify)(mirka_sc_cq* cq, mirka_modify_cq_info* info, uint64_t scratch, bool post);
};

struct mirka_mr_ops {
    mirka_status (*alloc_stag)(mirka_sc_dev* dev, mirka_allocate_stag_info* info, uint64_t scratch, bool post);
    mirka_status (*mr_reg_non_shared)(mirka_sc_dev* dev, mirka_reg_ns_stag_info* info, uint64_t scratch, bool post);
    mirka_status (*mr_reg_shared)(mirka_sc_dev* dev, mirka_register_shared_stag* info, uint64_t scratch, bool post);
    mirka_status (*dealloc_stag)(mirka_sc_dev* dev, mirka_dealloc_stag_info* info, uint64_t scratch, bool post);
    mirka_status (*query_stag)(mirka_sc_dev* dev, uint64_t scratch, uint32_t stag_index, bool post);
    mirka_status (*mw_alloc)(mirka_sc_dev* dev, uint64_t scratch, uint32_t mw_stag_index, uint16_t pd_id, bool post);
};

struct mirka_cqp_misc_ops {
    mirka_status (*manage_push_page)(mirka_sc_cqp* cqp, mirka_cqp_manage_push_page_info* info, uint64_t scratch,
                                     bool post);
    mirka_status (*manage_hmc_pm_func_table)(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t vf_index, bool free_pm_fcn,
                                             bool post);
    mirka_status (*set_hmc_resource_profile)(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_profile_type,
                                             uint8_t vf_num, bool post, bool poll_registers);
    mirka_status (*commit_fpm_values)(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                      qorv_dma_mem* commit_fpm_mem, bool post, uint8_t wait_type);
    mirka_status (*query_fpm_values)(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                     qorv_dma_mem* query_fpm_mem, bool post, uint8_t wait_type);
    mirka_status (*static_hmc_pages_allocated)(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id, bool post,
                                               bool poll_registers);
    mirka_status (*add_arp_cache_entry)(mirka_sc_cqp* cqp, mirka_add_arp_cache_entry_info* info, uint64_t scratch,
                                        bool post);
    mirka_status (*del_arp_cache_entry)(mirka_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index, bool post);
    mirka_status (*query_arp_cache_entry)(mirka_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index, bool post);
    mirka_status (*manage_apbvt_entry)(mirka_sc_cqp* cqp, mirka_apbvt_info* info, uint64_t scratch, bool post);
    mirka_status (*manage_qhash_table_entry)(mirka_sc_cqp* cqp, mirka_qhash_table_info* info, uint64_t scratch,
                                             bool post);
    mirka_status (*alloc_local_mac_ipaddr_entry)(mirka_sc_cqp* cqp, uint64_t scratch, bool post);
    mirka_status (*add_local_mac_ipaddr_entry)(mirka_sc_cqp* cqp, mirka_local_mac_ipaddr_entry_info* info,
                                               uint64_t scratch, bool post);
    mirka_status (*del_local_mac_ipaddr_entry)(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t entry_idx,
                                               uint8_t ignore_ref_count, bool post);
    mirka_status (*cqp_nop)(mirka_sc_cqp* cqp, uint64_t scratch, bool post);
    mirka_status (*commit_fpm_values_done)(mirka_sc_cqp* cqp);
    mirka_status (*query_fpm_values_done)(mirka_sc_cqp* cqp);
    mirka_status (*manage_hmc_pm_func_table_done)(mirka_sc_cqp* cqp);
    mirka_status (*suspend_qp)(mirka_sc_cqp* cqp, mirka_sc_qp* qp, uint64_t scratch);
    mirka_status (*resume_qp)(mirka_sc_cqp* cqp, mirka_sc_qp* qp, uint64_t scratch);
};

struct mirka_hmc_ops {
    mirka_status (*init_iw_hmc)(mirka_sc_dev* dev, uint8_t hmc_fn_id);
    mirka_status (*parse_fpm_query_buf)(uint64_t* buf, mirka_hmc_info* hmc_info, mirka_hmc_fpm_misc* misc);
    mirka_status (*configure_iw_fpm)(mirka_sc_dev* dev, uint8_t hmc_fn_id);
    mirka_status (*parse_fpm_commit_buf)(uint64_t* buf, mirka_hmc_obj_info* info);
    mirka_status (*pf_init_pble)(mirka_sc_dev* dev);
    mirka_status (*pf_alloc_pble)(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t* chunk_index);
    mirka_status (*pfvf_free_pble)(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index);
    mirka_status (*pf_del_pble_objects)(mirka_sc_dev* dev, uint8_t hmc_fn_id);
    mirka_status (*pf_pble_get_va)(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index, uint64_t* va);
    mirka_status (*pf_pble_get_first_fpm_idx)(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index,
                                              uint32_t* fpm_idx);
    mirka_status (*create_hmc_object)(mirka_sc_dev* dev, mirka_hmc_create_obj_info* info);
    mirka_status (*del_hmc_object)(mirka_sc_dev* dev, mirka_hmc_del_obj_info* info);
    void (*unset[4])();  // slots without an operation here
};

struct mirka_vf_cqp_ops {
    mirka_status (*manage_vf_pble_bp)(mirka_sc_cqp* cqp, mirka_manage_vf_pble_info* info, uint64_t scratch,
                                      bool post);
};

// ---- the device ----
struct mirka_device_init_info {
    uint64_t fpm_query_buf_pa;
    uint64_t fpm_commit_buf_pa;
    uint64_t* fpm_query_buf;
    uint64_t* fpm_commit_buf;
    mirka_hw* hw;
    uint8_t* bar0;
    mirka_vchnl_send_fn vchnl_send;
    uint16_t qs_handle;
    uint16_t exception_lan_queue;
    uint8_t hmc_fn_id;
    uint8_t is_pf;
    uint32_t debug_mask;  // copied, not read
};

struct mirka_sc_dev {
    mirka_list_head cqp_cmd_head;
    qorv_lock cqp_lock;
    mirka_uk_dev dev_uk;
    mirka_pestat dev_pestat;
    qorv_lock stat_lock;
    qorv_dma_mem vf_fpm_query_buf[MIRKA_MAX_VF_PER_PF];
    uint64_t fpm_query_buf_pa;
    uint64_t fpm_commit_buf_pa;
    uint64_t* fpm_query_buf;
    uint64_t* fpm_commit_buf;
    mirka_hw* hw;
    uint8_t* db_addr;  // doorbell base
    mirka_hmc_info* hmc_info;
    mirka_pble_pool* pble_pool;
    mirka_vfdev* vf_dev[MIRKA_MAX_VF_PER_PF];
    mirka_sc_cqp* cqp;
    mirka_sc_aeq* aeq;
    mirka_sc_ceq* ceq[MIRKA_MAX_CEQS];
    mirka_sc_cq* ccq;
    const mirka_cqp_ops* cqp_ops;
    const mirka_ccq_ops* ccq_ops;
    const mirka_ceq_ops* ceq_ops;
    const mirka_aeq_ops* aeq_ops;
    const mirka_pd_ops* iw_pd_ops;
    const mirka_priv_qp_ops* iw_priv_qp_ops;
    const mirka_priv_cq_ops* iw_priv_cq_ops;
    const mirka_mr_ops* mr_ops;
    const mirka_cqp_misc_ops* cqp_misc_ops;
    const mirka_hmc_ops* hmc_ops;
    mirka_vchnl_recv_fn vchnl_recv;
    mirka_vchnl_send_fn vchnl_send;
    const mirka_vf_cqp_ops* iw_vf_cqp_ops;
    mirka_hmc_fpm_misc hmc_fpm_misc;
    uint16_t qs_handle;
    uint32_t debug_mask;
    uint16_t exception_lan_queue;
    uint8_t hmc_fn_id;
    uint8_t is_pf;
    uint64_t cqp_cmd_stats[MIRKA_CQP_CMD_COUNTERS];
    mirka_vchnl_op_buf vchnl_vf_msg_buf;
};

// Register offsets of the device's function kind.
inline uint32_t mirka_reg(const mirka_sc_dev* dev, const mirka_register_pair& reg)
{
    return dev->is_pf != 0 ? reg.pf : reg.vf;
}
// The device's signature check.
inline bool mirka_dev_ok(const mirka_sc_dev* dev) { return dev != nullptr && dev->dev_uk.signature == MIRKA_DEV_SIGNATURE; }

// ---- the device and the control QP ----
mirka_status mirka_device_init(mirka_sc_dev* dev, mirka_device_init_info* info);
mirka_status mirka_sc_cqp_init(mirka_sc_cqp* cqp, mirka_cqp_init_info* info);
mirka_status mirka_sc_cqp_create(mirka_sc_cqp* cqp, bool disable_pf_fpm, uint16_t* maj_err, uint16_t* min_err);
mirka_status mirka_sc_cqp_destroy(mirka_sc_cqp* cqp);
void* mirka_sc_cqp_get_next_send_wqe(mirka_sc_cqp* cqp, uint64_t scratch);
mirka_status mirka_sc_cqp_post_sq(mirka_sc_cqp* cqp);
mirka_status mirka_sc_poll_for_cqp_op_done(mirka_sc_cqp* cqp, uint8_t op_code, mirka_ccq_cqe_info* info);
mirka_status mirka_cqp_poll_registers(mirka_sc_cqp* cqp, uint32_t tail, uint32_t count);
uint8_t mirka_get_encoded_wqe_size(uint32_t wqe_size, uint8_t start);
void mirka_pe_register_preset(mirka_sc_dev* dev);

mirka_status mirka_sc_ccq_create_done(mirka_sc_cq* ccq);
mirka_status mirka_sc_manage_hmc_pm_func_table_done(mirka_sc_cqp* cqp);
mirka_status mirka_sc_cceq_create_done(mirka_sc_ceq* ceq);
mirka_status mirka_sc_cceq_destroy_done(mirka_sc_ceq* ceq);
mirka_status mirka_sc_aeq_create_done(mirka_sc_aeq* aeq);
mirka_status mirka_sc_aeq_destroy_done(mirka_sc_aeq* aeq);
mirka_status mirka_sc_query_fpm_values_done(mirka_sc_cqp* cqp);
mirka_status mirka_sc_commit_fpm_values_done(mirka_sc_cqp* cqp);
mirka_status mirka_sc_cceq_create(mirka_sc_ceq* ceq, uint64_t scratch);

// ---- control-QP builders ----
mirka_status mirka_sc_qp_create(mirka_sc_qp* qp, mirka_create_qp_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_qp_modify(mirka_sc_qp* qp, mirka_modify_qp_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_qp_destroy(mirka_sc_qp* qp, uint64_t scratch, bool remove_hash_idx, bool ignore_mw_bnd,
                                 bool post);
mirka_status mirka_sc_qp_flush_wqes(mirka_sc_qp* qp, mirka_qp_flush_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_qp_upload_context(mirka_sc_dev* dev, mirka_upload_context_info* info, uint64_t scratch,
                                        bool post);
mirka_status mirka_sc_suspend_qp(mirka_sc_cqp* cqp, mirka_sc_qp* qp, uint64_t scratch);
mirka_status mirka_sc_resume_qp(mirka_sc_cqp* cqp, mirka_sc_qp* qp, uint64_t scratch);
mirka_status mirka_sc_cq_create(mirka_sc_cq* cq, uint64_t scratch, bool check_overflow, bool post);
mirka_status mirka_sc_cq_modify(mirka_sc_cq* cq, mirka_modify_cq_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_cq_destroy(mirka_sc_cq* cq, uint64_t scratch, bool post);
mirka_status mirka_sc_ccq_create(mirka_sc_cq* ccq, uint64_t scratch, bool check_overflow, bool post);
mirka_status mirka_sc_ccq_destroy(mirka_sc_cq* ccq, uint64_t scratch, bool post);
mirka_status mirka_sc_ceq_create(mirka_sc_ceq* ceq, uint64_t scratch, bool post);
mirka_status mirka_sc_ceq_destroy(mirka_sc_ceq* ceq, uint64_t scratch, bool post);
mirka_status mirka_sc_aeq_create(mirka_sc_aeq* aeq, uint64_t scratch, bool post);
mirka_status mirka_sc_aeq_destroy(mirka_sc_aeq* aeq, uint64_t scratch, bool post);
mirka_status mirka_sc_alloc_stag(mirka_sc_dev* dev, mirka_allocate_stag_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_mr_reg_non_shared(mirka_sc_dev* dev, mirka_reg_ns_stag_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_mr_reg_shared(mirka_sc_dev* dev, mirka_register_shared_stag* info, uint64_t scratch, bool post);
mirka_status mirka_sc_dealloc_stag(mirka_sc_dev* dev, mirka_dealloc_stag_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_query_stag(mirka_sc_dev* dev, uint64_t scratch, uint32_t stag_index, bool post);
mirka_status mirka_sc_mw_alloc(mirka_sc_dev* dev, uint64_t scratch, uint32_t mw_stag_index, uint16_t pd_id, bool post);
mirka_status mirka_sc_manage_push_page(mirka_sc_cqp* cqp, mirka_cqp_manage_push_page_info* info, uint64_t scratch,
                                       bool post);
mirka_status mirka_sc_manage_hmc_pm_func_table(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t vf_index,
                                               bool free_pm_fcn, bool post);
mirka_status mirka_sc_set_hmc_resource_profile(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_profile_type,
                                               uint8_t vf_num, bool post, bool poll_registers);
mirka_status mirka_sc_commit_fpm_values(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                        qorv_dma_mem* commit_fpm_mem, bool post, uint8_t wait_type);
mirka_status mirka_sc_query_fpm_values(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                       qorv_dma_mem* query_fpm_mem, bool post, uint8_t wait_type);
mirka_status mirka_sc_static_hmc_pages_allocated(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id, bool post,
                                                 bool poll_registers);
mirka_status mirka_sc_add_arp_cache_entry(mirka_sc_cqp* cqp, mirka_add_arp_cache_entry_info* info, uint64_t scratch,
                                          bool post);
mirka_status mirka_sc_del_arp_cache_entry(mirka_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index, bool post);
mirka_status mirka_sc_query_arp_cache_entry(mirka_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index, bool post);
mirka_status mirka_sc_manage_apbvt_entry(mirka_sc_cqp* cqp, mirka_apbvt_info* info, uint64_t scratch, bool post);
mirka_status mirka_sc_manage_qhash_table_entry(mirka_sc_cqp* cqp, mirka_qhash_table_info* info, uint64_t scratch,
                                               bool post);
mirka_status mirka_sc_alloc_local_mac_ipaddr_entry(mirka_sc_cqp* cqp, uint64_t scratch, bool post);
mirka_status mirka_sc_add_local_mac_ipaddr_entry(mirka_sc_cqp* cqp, mirka_local_mac_ipaddr_entry_info* info,
                                                 uint64_t scratch, bool post);
mirka_status mirka_sc_del_local_mac_ipaddr_entry(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t entry_idx,
                                                 uint8_t ignore_ref_count, bool post);
mirka_status mirka_sc_cqp_nop(mirka_sc_cqp* cqp, uint64_t scratch, bool post);
mirka_status mirka_sc_manage_vf_pble_bp(mirka_sc_cqp* cqp, mirka_manage_vf_pble_info* info, uint64_t scratch,
                                        bool post);

// ---- event queues and the control CQ ----
mirka_status mirka_sc_ceq_init(mirka_sc_ceq* ceq, mirka_ceq_init_info* info);
mirka_status mirka_sc_aeq_init(mirka_sc_aeq* aeq, mirka_aeq_init_info* info);
mirka_status mirka_sc_ccq_init(mirka_sc_cq* ccq, mirka_ccq_init_info* info);
void* mirka_sc_process_ceq(mirka_sc_dev* dev, mirka_sc_ceq* ceq);
mirka_status mirka_sc_get_next_aeqe(mirka_sc_aeq* aeq, mirka_aeqe_info* info);
mirka_status mirka_sc_repost_aeq_entries(mirka_sc_dev* dev, uint32_t count);
mirka_status mirka_sc_ccq_get_cqe_info(mirka_sc_cq* ccq, mirka_ccq_cqe_info* info);
void mirka_sc_ccq_arm(mirka_sc_cq* ccq);

// ---- QP, CQ and PD objects ----
void mirka_sc_pd_init(mirka_sc_dev* dev, mirka_sc_pd* pd, uint16_t pd_id);
mirka_status mirka_sc_cq_init(mirka_sc_cq* cq, mirka_cq_init_info* info);
mirka_status mirka_sc_qp_init(mirka_sc_qp* qp, mirka_qp_init_info* info);
mirka_status mirka_sc_qp_setctx(mirka_sc_qp* qp, void* qp_ctx, mirka_qp_context_request* info);
mirka_status mirka_sc_send_lsmm(mirka_sc_qp* qp, void* lsmm_buf, uint32_t size, uint32_t stag);
mirka_status mirka_sc_send_lsmm_nostag(mirka_sc_qp* qp, void* lsmm_buf, uint32_t size);
mirka_status mirka_sc_send_rtr(mirka_sc_qp* qp, bool read);
mirka_status mirka_sc_mr_fast_register(mirka_sc_qp* qp, mirka_fast_reg_stag_info* info, bool post);

// ---- FPM values and the HMC function ----
mirka_status mirka_sc_parse_fpm_query_buf(uint64_t* buf, mirka_hmc_info* hmc_info, mirka_hmc_fpm_misc* misc);
mirka_status mirka_sc_parse_fpm_commit_buf(uint64_t* buf, mirka_hmc_obj_info* info);
mirka_status mirka_sc_init_iw_hmc(mirka_sc_dev* dev, uint8_t hmc_fn_id);
mirka_status mirka_sc_configure_iw_fpm(mirka_sc_dev* dev, uint8_t hmc_fn_id);
mirka_status mirka_config_fpm_values(mirka_sc_dev* dev, uint32_t qp_count);
mirka_status mirka_sc_update_pe_sds(mirka_sc_cqp* cqp, mirka_update_sds_info* info, uint64_t scratch);
mirka_status mirka_update_sds_noccq(mirka_sc_dev* dev, mirka_update_sds_info* info);
mirka_status mirka_sc_cqp_update_sds(mirka_sc_dev* dev, mirka_update_sds_info* info, uint64_t scratch);
mirka_status mirka_hmc_sd_one(mirka_sc_dev* dev, uint8_t hmc_fn_id, uint64_t pa, uint32_t sd_idx, uint32_t type,
                              bool setsd);

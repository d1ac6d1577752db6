// The `mirka` layer's CQP request records: a command code and one builder's arguments,
// run at once while the control QP has room and nothing waits, queued on the device's
// CQP request list otherwise, and run in order as the list drains.
#pragma once

#include "adapters/module5/mirka_hmc.h"
#include "adapters/module5/mirka_type.h"

// The commands a request can carry (0 and codes above 30 have no builder).
enum mirka_cqp_cmd : uint8_t {
    MIRKA_CQP_CMD_DEL_LOCAL_MAC_IPADDR = 1,
    MIRKA_CQP_CMD_CEQ_DESTROY = 2,
    MIRKA_CQP_CMD_AEQ_DESTROY = 3,
    MIRKA_CQP_CMD_DEL_ARP_CACHE = 4,
    MIRKA_CQP_CMD_MANAGE_APBVT = 5,
    MIRKA_CQP_CMD_CEQ_CREATE = 6,
    MIRKA_CQP_CMD_AEQ_CREATE = 7,
    MIRKA_CQP_CMD_ALLOC_LOCAL_MAC_IPADDR = 8,
    MIRKA_CQP_CMD_ADD_LOCAL_MAC_IPADDR = 9,
    MIRKA_CQP_CMD_MANAGE_QHASH = 10,
    MIRKA_CQP_CMD_QP_MODIFY = 11,
    MIRKA_CQP_CMD_QP_UPLOAD_CONTEXT = 12,
    MIRKA_CQP_CMD_CQ_CREATE = 13,
    MIRKA_CQP_CMD_CQ_DESTROY = 14,
    MIRKA_CQP_CMD_QP_CREATE = 15,
    MIRKA_CQP_CMD_QP_DESTROY = 16,
    MIRKA_CQP_CMD_ALLOC_STAG = 17,
    MIRKA_CQP_CMD_MR_REG_NON_SHARED = 18,
    MIRKA_CQP_CMD_DEALLOC_STAG = 19,
    MIRKA_CQP_CMD_MW_ALLOC = 20,
    MIRKA_CQP_CMD_QP_FLUSH_WQES = 21,
    MIRKA_CQP_CMD_ADD_ARP_CACHE = 22,
    MIRKA_CQP_CMD_MANAGE_PUSH_PAGE = 23,
    MIRKA_CQP_CMD_UPDATE_PE_SDS = 24,
    MIRKA_CQP_CMD_MANAGE_HMC_PM_FUNC_TABLE = 25,
    MIRKA_CQP_CMD_SUSPEND_QP = 26,
    MIRKA_CQP_CMD_RESUME_QP = 27,
    MIRKA_CQP_CMD_MANAGE_VF_PBLE_BP = 28,
    MIRKA_CQP_CMD_QUERY_FPM_VALUES = 29,
    MIRKA_CQP_CMD_COMMIT_FPM_VALUES = 30,
};
constexpr uint8_t MIRKA_CQP_CMD_MAX = 30;

// One request; the caller owns it, the layer links it into the device's list while it waits.
struct mirka_cqp_request {
    mirka_list_head list;
    uint8_t cmd;
    uint8_t post_sq;
    union {
        struct { mirka_sc_cqp* cqp; uint64_t scratch; uint8_t entry_idx; uint8_t ignore_ref_count; } del_local_mac;
        struct { mirka_sc_ceq* ceq; uint64_t scratch; } ceq;
        struct { mirka_sc_aeq* aeq; uint64_t scratch; } aeq;
        struct { mirka_sc_cqp* cqp; uint64_t scratch; uint16_t arp_index; } del_arp;
        struct { mirka_sc_cqp* cqp; mirka_apbvt_info info; uint64_t scratch; } apbvt;
        struct { mirka_sc_cqp* cqp; uint64_t scratch; } alloc_local_mac;
        struct { mirka_sc_cqp* cqp; mirka_local_mac_ipaddr_entry_info info; uint64_t scratch; } add_local_mac;
        struct { mirka_sc_cqp* cqp; mirka_qhash_table_info info; uint64_t scratch; } qhash;
        struct { mirka_sc_qp* qp; mirka_modify_qp_info info; uint64_t scratch; } qp_modify;
        struct { mirka_sc_dev* dev; mirka_upload_context_info info; uint64_t scratch; } qp_upload;
        struct { mirka_sc_cq* cq; uint64_t scratch; uint8_t check_overflow; } cq_create;
        struct { mirka_sc_cq* cq; uint64_t scratch; } cq_destroy;
        struct { mirka_sc_qp* qp; mirka_create_qp_info info; uint64_t scratch; } qp_create;
        struct { mirka_sc_qp* qp; uint64_t scratch; uint8_t remove_hash_idx; uint8_t ignore_mw_bnd; } qp_destroy;
        struct { mirka_sc_dev* dev; mirka_allocate_stag_info info; uint64_t scratch; } alloc_stag;
        struct { mirka_sc_dev* dev; mirka_reg_ns_stag_info info; uint64_t scratch; } mr_reg_non_shared;
        struct { mirka_sc_dev* dev; mirka_dealloc_stag_info info; uint64_t scratch; } dealloc_stag;
        struct { mirka_sc_dev* dev; uint64_t scratch; uint32_t mw_stag_index; uint16_t pd_id; } mw_alloc;
        struct { mirka_sc_qp* qp; mirka_qp_flush_info info; uint64_t scratch; } qp_flush;
        struct { mirka_sc_cqp* cqp; mirka_add_arp_cache_entry_info info; uint64_t scratch; } add_arp;
        struct { mirka_sc_cqp* cqp; mirka_cqp_manage_push_page_info info; uint64_t scratch; } push_page;
        struct { mirka_sc_dev* dev; mirka_update_sds_info info; uint64_t scratch; } update_sds;
        struct { mirka_sc_dev* dev; uint8_t vf_index; uint8_t free_pm_fcn; uint64_t scratch; } pm_func_table;
        struct { mirka_sc_cqp* cqp; mirka_sc_qp* qp; uint64_t scratch; } suspend_resume;
        struct { mirka_sc_cqp* cqp; mirka_manage_vf_pble_info info; uint64_t scratch; } vf_pble_bp;
        struct { mirka_sc_cqp* cqp; qorv_dma_mem fpm_mem; uint8_t hmc_fn_id; uint64_t scratch; } fpm;
    } info;
};

// Runs one request: the builder's status, or -49 for a code without a builder.
mirka_status mirka_exec_cqp_cmd(mirka_sc_dev* dev, mirka_cqp_request* request);
// Runs the request at once, or queues it behind those waiting (then 0).
mirka_status mirka_process_cqp_cmd(mirka_sc_dev* dev, mirka_cqp_request* request);
// Runs the waiting requests in order while the ring has room; the first failure ends it.
mirka_status mirka_process_cqp_cmd_queue(mirka_sc_dev* dev);
// Whether the control QP has size - 1 WQEs outstanding.
bool mirka_cqp_ring_full(const mirka_sc_cqp* cqp);

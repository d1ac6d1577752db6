// CQP request records: each command code names one control-QP builder and the layout of
// its arguments; a request runs at once while the ring has room and none waits before it,
// else it queues, and the queue drains in submission order. Every request is counted.
#include "adapters/module5/mirka_cqp_cmd.h"

#include "adapters/module5/mirka_osdep.h"

namespace {

// Turns request records into calls of the matching control-QP builder. mirka_process_cqp_cmd runs
// a new record or links it on cqp_cmd_head, and mirka_process_cqp_cmd_queue later takes linked
// records off; both hold cqp_lock and go through mirka_exec_cqp_cmd, which picks a row of Runners
// by command code. That row reads the union member belonging to the code, so cmd and the filled
// member must agree. Nothing here drains the list by itself: the queue function has to be called
// once ring slots have been freed.
bool Post(const mirka_cqp_request* R) { return R->post_sq != 0; }

using Runner = mirka_status (*)(mirka_cqp_request* R);

// The builders by command code; row 0 has none.
constexpr Runner Runners[MIRKA_CQP_CMD_MAX + 1] = {
    nullptr,
    [](mirka_cqp_request* R) {
        auto& a = R->info.del_local_mac;
        return mirka_sc_del_local_mac_ipaddr_entry(a.cqp, a.scratch, a.entry_idx, a.ignore_ref_count, Post(R));
    },
    [](mirka_cqp_request* R) { return mirka_sc_ceq_destroy(R->info.ceq.ceq, R->info.ceq.scratch, Post(R)); },
    [](mirka_cqp_request* R) { return mirka_sc_aeq_destroy(R->info.aeq.aeq, R->info.aeq.scratch, Post(R)); },
    [](mirka_cqp_request* R) {
        auto& a = R->info.del_arp;
        return mirka_sc_del_arp_cache_entry(a.cqp, a.scratch, a.arp_index, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.apbvt;
        return mirka_sc_manage_apbvt_entry(a.cqp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) { return mirka_sc_ceq_create(R->info.ceq.ceq, R->info.ceq.scratch, Post(R)); },
    [](mirka_cqp_request* R) { return mirka_sc_aeq_create(R->info.aeq.aeq, R->info.aeq.scratch, Post(R)); },
    [](mirka_cqp_request* R) {
        auto& a = R->info.alloc_local_mac;
        return mirka_sc_alloc_local_mac_ipaddr_entry(a.cqp, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.add_local_mac;
        return mirka_sc_add_local_mac_ipaddr_entry(a.cqp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.qhash;
        return mirka_sc_manage_qhash_table_entry(a.cqp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.qp_modify;
        return mirka_sc_qp_modify(a.qp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.qp_upload;
        return mirka_sc_qp_upload_context(a.dev, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.cq_create;
        return mirka_sc_cq_create(a.cq, a.scratch, a.check_overflow != 0, Post(R));
    },
    [](mirka_cqp_request* R) { return mirka_sc_cq_destroy(R->info.cq_destroy.cq, R->info.cq_destroy.scratch, Post(R)); },
    [](mirka_cqp_request* R) {
        auto& a = R->info.qp_create;
        return mirka_sc_qp_create(a.qp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.qp_destroy;
        return mirka_sc_qp_destroy(a.qp, a.scratch, a.remove_hash_idx != 0, a.ignore_mw_bnd != 0, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.alloc_stag;
        return mirka_sc_alloc_stag(a.dev, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.mr_reg_non_shared;
        return mirka_sc_mr_reg_non_shared(a.dev, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.dealloc_stag;
        return mirka_sc_dealloc_stag(a.dev, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.mw_alloc;
        return mirka_sc_mw_alloc(a.dev, a.scratch, a.mw_stag_index, a.pd_id, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.qp_flush;
        return mirka_sc_qp_flush_wqes(a.qp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.add_arp;
        return mirka_sc_add_arp_cache_entry(a.cqp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.push_page;
        return mirka_sc_manage_push_page(a.cqp, &a.info, a.scratch, Post(R));
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.update_sds;
        // This builder takes no post flag, so post_sq has no effect on the request.
        return mirka_sc_cqp_update_sds(a.dev, &a.info, a.scratch);
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.pm_func_table;
        // Posting is forced whatever post_sq says, and the CQP is reached through the record's
        // device, which must therefore be set.
        return mirka_sc_manage_hmc_pm_func_table(a.dev->cqp, a.scratch, a.vf_index, a.free_pm_fcn != 0, true);
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.suspend_resume;
        // Suspend and resume share one record layout, and their builders post unconditionally, so
        // post_sq is ignored for both.
        return mirka_sc_suspend_qp(a.cqp, a.qp, a.scratch);
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.suspend_resume;
        return mirka_sc_resume_qp(a.cqp, a.qp, a.scratch);
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.vf_pble_bp;
        return mirka_sc_manage_vf_pble_bp(a.cqp, &a.info, a.scratch, true);
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.fpm;
        // The event wait type makes the builder return right after posting. That matters because
        // the call runs under cqp_lock, where a polling wait would hold up other submitters.
        return mirka_sc_query_fpm_values(a.cqp, a.scratch, a.hmc_fn_id, &a.fpm_mem, true, MIRKA_CQP_WAIT_EVENT);
    },
    [](mirka_cqp_request* R) {
        auto& a = R->info.fpm;
        return mirka_sc_commit_fpm_values(a.cqp, a.scratch, a.hmc_fn_id, &a.fpm_mem, true, MIRKA_CQP_WAIT_EVENT);
    },
};

mirka_cqp_request* RequestOf(mirka_list_head* Entry)
{
    // The links are the record's first field.
    return reinterpret_cast<mirka_cqp_request*>(Entry);
}
// RequestOf casts a link straight to its record, so moving list away from offset 0 would make it
// return a wrong pointer; this stops the build instead.
static_assert(offsetof(mirka_cqp_request, list) == 0);

}  // namespace

bool mirka_cqp_ring_full(const mirka_sc_cqp* cqp) { return mirka_ring_full(cqp->sq_ring); }

// Takes no lock itself; the two callers below hold cqp_lock around it, which also protects the
// counters.
mirka_status mirka_exec_cqp_cmd(mirka_sc_dev* dev, mirka_cqp_request* request)
{
    // The bound check comes first because cmd indexes both the counters and Runners, and a uint8_t
    // can hold up to 255 while the last row is 30.
    if (request->cmd > MIRKA_CQP_CMD_MAX) {
        return MIRKA_ERR_INVALID_CQP_CMD;
    }
    // Counted at execution, not at submission: a queued request appears here only when the drain
    // reaches it, and it counts even if its builder then fails.
    dev->cqp_cmd_stats[request->cmd]++;
    const Runner run = Runners[request->cmd];
    return run != nullptr ? run(request) : MIRKA_ERR_INVALID_CQP_CMD;
}

mirka_status mirka_process_cqp_cmd(mirka_sc_dev* dev, mirka_cqp_request* request)
{
    qorv_acquire_lock(&dev->cqp_lock);
    mirka_status status = MIRKA_SUCCESS;
    // The list is tested as well as the ring. With a free slot but two requests waiting, running
    // the new one now would overtake them.
    if (mirka_cqp_ring_full(dev->cqp) || !mirka_list_empty(&dev->cqp_cmd_head)) {
        // Success here means only queued. The record must stay alive and unchanged until the drain
        // has run it, and the builder's status goes to the drain's caller, not to this one.
        mirka_list_add_tail(&dev->cqp_cmd_head, &request->list);
    } else {
        status = mirka_exec_cqp_cmd(dev, request);
    }
    qorv_release_lock(&dev->cqp_lock);
    return status;
}

mirka_status mirka_process_cqp_cmd_queue(mirka_sc_dev* dev)
{
    qorv_acquire_lock(&dev->cqp_lock);
    mirka_status status = MIRKA_SUCCESS;
    while (!mirka_list_empty(&dev->cqp_cmd_head) && !mirka_cqp_ring_full(dev->cqp)) {
        // Unlinked before it runs, so a request whose builder fails is not retried. With three
        // waiting and the second failing, the first two are off the list, the third stays, and the
        // second's status is returned.
        mirka_cqp_request* request = RequestOf(mirka_remove_list_head(&dev->cqp_cmd_head));
        status = mirka_exec_cqp_cmd(dev, request);
        if (status != MIRKA_SUCCESS) {
            break;
        }
    }
    qorv_release_lock(&dev->cqp_lock);
    return status;
}

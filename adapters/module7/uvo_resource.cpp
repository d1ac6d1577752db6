// Firmware resources of the `uvo` layer (the resource lock with its waiting, device
// resource allocation), device resets with the wait for their completion, and the
// device-ID tests other code uses to pick per-model behaviour.
#include "adapters/module7/uvo_resource.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "adapters/module7/uvo_controlq.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t RELEASE_RETRY_DELAY_MS = 1;
constexpr uint32_t PF_RESET_POLLS = 3500;
constexpr uint32_t PF_RESET_POLLS_HAPS = 60500;
constexpr uint32_t PF_RESET_POLLS_SLOW = 2003000;
constexpr uint32_t PF_RESET_POLLS_SLOW_HAPS = 2060000;
constexpr uint32_t RESET_ROUND_DELAY_MS = 100;
constexpr uint32_t ULD_POLLS = 500;
constexpr uint32_t ULD_POLLS_HAPS = 11000;
constexpr uint32_t CQ_BUFFER_DEBUG_MASK = 8192;

struct ID_RANGE {
    uint16_t first, last;
};

bool InRanges(uint16_t id, std::initializer_list<ID_RANGE> ranges)
{
    for (const ID_RANGE& range : ranges) {
        if (id >= range.first && id <= range.last) {
            return true;
        }
    }
    return false;
}

bool IsHaps(const uvo_hw* hw) { return hw->platform_type == UVO_PLATFORM_HAPS; }

}  // namespace

// ======================================================================== resource lock

int uvo_aq_req_res(uvo_hw* hw, uint16_t resource, uint16_t access, uint32_t* timeout)
{
    uvo_debug(hw, 0, "%s\n", "uvo_aq_req_res");
    if (timeout == nullptr) {
        return UVO_ERR_PARAM;
    }
    const uint32_t requested = *timeout;
    *timeout = 0;
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_req_res);
    desc.params.res_owner.res_id = resource;
    desc.params.res_owner.access_type = access;
    desc.params.res_owner.timeout = requested;
    desc.params.res_owner.res_number = 0;
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    const uvo_aqc_req_res& reply = desc.params.res_owner;

    if (resource == UVO_GLOBAL_CFG_LOCK_RES_ID) {
        switch (reply.status) {
        case UVO_RES_GLBL_SUCCESS:
            *timeout = reply.timeout;
            return UVO_SUCCESS;
        case UVO_RES_GLBL_IN_PROG:
            *timeout = reply.timeout;
            return UVO_ERR_AQ_ERROR;
        case UVO_RES_GLBL_DONE:
            return UVO_ERR_AQ_NO_WORK;
        default:
            return UVO_ERR_AQ_ERROR;
        }
    }
    if (resource == UVO_NVM_RES_ID) {
        *timeout = reply.timeout;
        return status == UVO_SUCCESS ? UVO_SUCCESS : UVO_ERR_AQ_ERROR;
    }
    if (status != UVO_SUCCESS && hw->adminq.last_send_status != UVO_AQ_RC_EBUSY) {
        return status;
    }
    *timeout = reply.timeout;
    return status;
}

int uvo_aq_release_res(uvo_hw* hw, uint16_t resource)
{
    uvo_debug(hw, 0, "%s\n", "uvo_aq_release_res");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_release_res);
    desc.params.res_owner.res_id = resource;
    desc.params.res_owner.res_number = 0;
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

int uvo_acquire_res(uvo_hw* hw, uint16_t resource, uint16_t access, uint32_t timeout)
{
    uvo_debug(hw, 0, "%s\n", "uvo_acquire_res");
    const auto no_work = [&]() {
        if (access == UVO_RES_WRITE) {
            uvo_debug(hw, 0, "resource indicates no work to do.\n");
        } else {
            uvo_debug(hw, 0, "Warning: UVO_ERR_AQ_NO_WORK not expected\n");
        }
        return UVO_ERR_AQ_NO_WORK;
    };
    uint32_t granted = timeout;
    int status = uvo_aq_req_res(hw, resource, access, &granted);
    if (status == UVO_ERR_AQ_NO_WORK) {
        return no_work();
    }
    if (status == UVO_SUCCESS) {
        return UVO_SUCCESS;
    }
    uvo_debug(hw, 0, "resource %d acquire type %d failed.\n", resource, access);
    uint32_t remaining = granted;
    while (status != UVO_SUCCESS && remaining != 0) {
        if (granted == 0) {
            break;
        }
        uvo_msec_delay(UVO_RES_POLLING_DELAY_MS);
        remaining = remaining > UVO_RES_POLLING_DELAY_MS ? remaining - UVO_RES_POLLING_DELAY_MS : 0;
        granted = timeout;
        status = uvo_aq_req_res(hw, resource, access, &granted);
        if (status == UVO_ERR_AQ_NO_WORK) {
            return no_work();
        }
        if (status == UVO_SUCCESS) {
            return UVO_SUCCESS;
        }
    }
    uvo_debug(hw, 0, "resource acquire timed out.\n");
    return status;
}

uint32_t uvo_res_timeout_ms(const uvo_hw* hw, uint16_t resource)
{
    if (resource == UVO_NVM_RES_ID) {
        return IsHaps(hw) ? UVO_NVM_RES_TIMEOUT_HAPS_MS : UVO_NVM_RES_TIMEOUT_MS;
    }
    return IsHaps(hw) ? UVO_GLOBAL_CFG_LOCK_TIMEOUT_HAPS_MS : UVO_GLOBAL_CFG_LOCK_TIMEOUT_MS;
}

void uvo_release_res(uvo_hw* hw, uint16_t resource)
{
    uvo_debug(hw, 0, "%s\n", "uvo_release_res");
    // Retried while the release times out, at most poll-limit times, and never past the
    // resource's own time-out: each timed-out try already waits a whole send's polling,
    // so a count alone would let a dead firmware hold the caller for hours. The release is
    // always sent once: over the register mailbox the admin queue is never set up and its
    // poll limit is 0, which would otherwise leave the resource held until it times out.
    const uint64_t deadline = KelGetTimeNanoseconds() + uint64_t{uvo_res_timeout_ms(hw, resource)} * 1000000u;
    const uint32_t limit = std::max<uint32_t>(hw->adminq.send_poll_limit, 1);
    for (uint32_t tries = 0; tries < limit; tries++) {
        if (uvo_aq_release_res(hw, resource) != UVO_ERR_AQ_TIMEOUT || KelGetTimeNanoseconds() >= deadline) {
            return;
        }
        uvo_msec_delay(RELEASE_RETRY_DELAY_MS);
    }
}

// ======================================================================== device resources

int uvo_aq_alloc_free_res(uvo_hw* hw, uint16_t entries, void* buf, uint16_t buf_size, uint16_t opcode,
                          uvo_aq_desc** cd)
{
    uvo_debug(hw, 0, "%s\n", "uvo_aq_alloc_free_res");
    if (buf == nullptr || buf_size < uint32_t{entries} * 2u) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    desc.flags |= UVO_AQ_FLAG_RD;
    desc.params.sw_res_ctrl.num_entries = entries;
    return uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
}

int uvo_alloc_hw_res(uvo_hw* hw, uint16_t type, uint16_t count, bool shared, uint16_t* ids)
{
    const uint32_t size = uint32_t{count} * 2u + 4u;
    if (size > UVO_AQ_MAX_BUF_LEN) {
        return UVO_ERR_PARAM;
    }
    auto* buf = static_cast<uint16_t*>(uvo_malloc(hw, size));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    buf[0] = static_cast<uint16_t>(type | UVO_AQC_RES_TYPE_FLAG_ALLOC | (shared ? UVO_AQC_RES_TYPE_FLAG_SHARED : 0));
    buf[1] = count;
    const int status =
        uvo_aq_alloc_free_res(hw, 1, buf, static_cast<uint16_t>(size), uvo_aqc_opc_alloc_res, nullptr);
    if (status == UVO_SUCCESS && ids != nullptr) {
        std::memcpy(ids, buf + 2, uint32_t{count} * 2u);
    }
    uvo_free(hw, buf);
    return status;
}

int uvo_free_hw_res(uvo_hw* hw, uint16_t type, uint16_t count, const uint16_t* ids)
{
    const uint32_t size = uint32_t{count} * 2u + 4u;
    if (size > UVO_AQ_MAX_BUF_LEN || (count != 0 && ids == nullptr)) {
        return UVO_ERR_PARAM;
    }
    auto* buf = static_cast<uint16_t*>(uvo_malloc(hw, size));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    buf[0] = type;
    buf[1] = count;
    if (count != 0) {
        std::memcpy(buf + 2, ids, uint32_t{count} * 2u);
    }
    const int status =
        uvo_aq_alloc_free_res(hw, count, buf, static_cast<uint16_t>(size), uvo_aqc_opc_free_res, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, CQ_BUFFER_DEBUG_MASK, "CQ CMD Buffer:\n");
    }
    uvo_free(hw, buf);
    return status;
}

// ======================================================================== resets

int uvo_wait_reset_done(uvo_hw* hw)
{
    const uint32_t rounds = (uvo_rd32(hw, UVO_GLGEN_RSTCTL) & 0x3F) + (IsHaps(hw) ? 3010u : 10u);
    for (uint32_t round = 0; round < rounds; round++) {
        uvo_msec_delay(RESET_ROUND_DELAY_MS);
        if ((uvo_rd32(hw, UVO_GLGEN_RSTAT) & 0x3) != 0) {
            continue;
        }
        const uint32_t polls = IsHaps(hw) ? ULD_POLLS_HAPS : ULD_POLLS;
        uint32_t loaded = 0;
        for (uint32_t poll = 0; poll < polls; poll++) {
            loaded = uvo_rd32(hw, UVO_GLNVM_ULD) & UVO_GLNVM_ULD_ALL_LOADED;
            if (loaded == UVO_GLNVM_ULD_ALL_LOADED) {
                uvo_debug(hw, 0, "Global reset processes done. %d\n", static_cast<int>(poll));
                return UVO_SUCCESS;
            }
            uvo_msec_delay(hw->slow_polling != 0 ? 100 : 10);
        }
        uvo_debug(hw, 0, "Wait for Reset Done timed out. GLNVM_ULD = 0x%x\n", loaded);
        return UVO_ERR_RESET_FAILED;
    }
    uvo_debug(hw, 0, "Global reset polling failed to complete.\n");
    return UVO_ERR_RESET_FAILED;
}

int uvo_reset(uvo_hw* hw, uint32_t request)
{
    uint32_t trigger = 0;
    switch (request) {
    case UVO_RESET_CORER:
        uvo_debug(hw, 0, "CoreR requested\n");
        trigger = 0x1;
        break;
    case UVO_RESET_GLOBR:
        uvo_debug(hw, 0, "GlobalR requested\n");
        trigger = 0x2;
        break;
    case UVO_RESET_EMPR:
        uvo_debug(hw, 0, "EMP Reset requested\n");
        trigger = 0x4;
        break;
    case UVO_RESET_PFR: {
        // A device reset under way covers the PF: only wait for it.
        if ((uvo_rd32(hw, UVO_GLGEN_RSTAT) & 0x3) != 0 ||
            (uvo_rd32(hw, UVO_GLNVM_ULD) & UVO_GLNVM_ULD_ALL_LOADED) != UVO_GLNVM_ULD_ALL_LOADED) {
            return uvo_wait_reset_done(hw) != UVO_SUCCESS ? UVO_ERR_RESET_FAILED : UVO_SUCCESS;
        }
        uvo_wr32(hw, UVO_PFGEN_CTRL, uvo_rd32(hw, UVO_PFGEN_CTRL) | 0x1);
        const uint32_t polls = hw->slow_polling != 0 ? (IsHaps(hw) ? PF_RESET_POLLS_SLOW_HAPS : PF_RESET_POLLS_SLOW)
                                                     : (IsHaps(hw) ? PF_RESET_POLLS_HAPS : PF_RESET_POLLS);
        for (uint32_t poll = 0; poll < polls; poll++) {
            if ((uvo_rd32(hw, UVO_PFGEN_CTRL) & 0x1) == 0) {
                return UVO_SUCCESS;
            }
            uvo_msec_delay(1);
        }
        uvo_debug(hw, 0, "PF reset polling failed to complete.\n");
        return UVO_ERR_RESET_FAILED;
    }
    default:
        return UVO_ERR_PARAM;
    }
    uvo_wr32(hw, UVO_GLGEN_RTRIG, uvo_rd32(hw, UVO_GLGEN_RTRIG) | trigger);
    uvo_flush(hw);
    return uvo_wait_reset_done(hw);
}

// ======================================================================== device tests

bool uvo_is_sarvel(const uvo_hw* hw) { return hw->mac_type == UVO_MAC_SARVEL; }
bool uvo_is_sartok(const uvo_hw* hw) { return hw->mac_type == UVO_MAC_SARTOK; }

bool uvo_is_sarvel_sma_board(const uvo_hw* hw)
{
    const uint16_t sub = hw->subsystem_device_id;
    if (hw->device_id == 0x1592) {
        return sub == 15 || sub == 16 || sub == 18;
    }
    if (hw->device_id == 0x1593) {
        return (sub >= 14 && sub <= 17) || sub == 745 || sub == 746;
    }
    return false;
}

bool uvo_is_dev_group_a(const uvo_hw* hw)
{
    return InRanges(hw->device_id, {{0x124C, 0x124F}, {0x151D, 0x151D}, {0x188A, 0x188E}});
}

bool uvo_is_dev_group_b(const uvo_hw* hw)
{
    return InRanges(hw->device_id, {{0x124F, 0x124F}, {0x188E, 0x188E}, {0x1894, 0x1894}, {0x189A, 0x189A}});
}

bool uvo_is_clk4_dev(const uvo_hw* hw) { return InRanges(hw->device_id, {{0x579C, 0x579F}}); }

void uvo_set_sw_rule_flag(uvo_hw* hw) { hw->sw_rule_flag = 1; }

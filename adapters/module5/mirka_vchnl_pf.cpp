// The PF side of the `mirka` virtual channel: a VF's message checked against its op's
// layout and dispatched (channel version, HMC function, HMC object ranges through
// deferred work, PE statistics), one message in progress per VF, a record per VF that
// asked for its HMC function, and the PF's answers.
#include <cstring>

#include "adapters/module5/mirka_hmc.h"
#include "adapters/module5/mirka_osdep.h"
#include "adapters/module5/mirka_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint16_t VERSION_ANSWER_LENGTH = 20;
constexpr uint16_t HMC_FCN_ANSWER_LENGTH = 18;
constexpr uint16_t STATUS_ANSWER_LENGTH = 17;
constexpr uint16_t STATS_ANSWER_LENGTH = MIRKA_VCHNL_MAX_MSG_SIZE;
constexpr uint32_t CHANNEL_VERSION = 0;

// The shortest message of each op: a one-byte payload, or an object range.
constexpr uint16_t OpLength[] = {17, 17, 28, 28, 17};
constexpr uint32_t OpCount = sizeof(OpLength) / sizeof(OpLength[0]);
constexpr uint32_t RANGE_TYPE_AT = 0, RANGE_START_AT = 4, RANGE_COUNT_AT = 8;

struct Range {
    uint32_t Type;
    uint32_t Start;
    uint32_t Count;
};
Range RangeOf(const mirka_vchnl_op_buf& Message)
{
    uint16_t type = 0;
    uint32_t start = 0;
    uint32_t count = 0;
    std::memcpy(&type, Message.iw_chnl_buf + RANGE_TYPE_AT, sizeof(type));
    std::memcpy(&start, Message.iw_chnl_buf + RANGE_START_AT, sizeof(start));
    std::memcpy(&count, Message.iw_chnl_buf + RANGE_COUNT_AT, sizeof(count));
    return {type, start, count};
}

// One answer to a VF: the message's op context, a return code and a payload.
void Answer(mirka_sc_dev* Dev, uint32_t VfId, const mirka_vchnl_op_buf& Message, int16_t Code, const void* Payload,
            uint16_t PayloadLength, uint16_t Length, const char* Failure, const char* Sender)
{
    mirka_vchnl_resp_buf answer{};
    answer.iw_chnl_op_ctx = Message.iw_chnl_op_ctx;
    answer.iw_chnl_buf_len = Length;
    answer.iw_op_ret_code = Code;
    if (Payload != nullptr) {
        std::memcpy(answer.iw_chnl_buf, Payload, PayloadLength);
    }
    const mirka_status sent = Dev->vchnl_send(Dev, VfId, reinterpret_cast<uint8_t*>(&answer), Length);
    if (sent != MIRKA_SUCCESS) {
        KelDebugPrint(MIRKA_DEBUG_MASK, Failure, Sender, static_cast<uint32_t>(sent));
    }
}

void SendVersion(mirka_sc_dev* Dev, uint32_t VfId, const mirka_vchnl_op_buf& Message)
{
    const uint32_t version = CHANNEL_VERSION;
    Answer(Dev, VfId, Message, 0, &version, sizeof(version), VERSION_ANSWER_LENGTH,
           "%s: vchnl_pf_send_get_ver_resp: virt channel send failed 0x%x\n", "vchnl_pf_send_get_ver_resp");
}

void SendHmcFcn(mirka_sc_dev* Dev, uint32_t VfId, const mirka_vchnl_op_buf& Message, uint16_t HmcFcn)
{
    Answer(Dev, VfId, Message, 0, &HmcFcn, sizeof(HmcFcn), HMC_FCN_ANSWER_LENGTH,
           "%s: vchnl_send_get_hmc_fcn_resp: virt channel send failed 0x%x\n", "vchnl_pf_send_get_hmc_fcn_resp");
}

void SendStatus(mirka_sc_dev* Dev, uint32_t VfId, const mirka_vchnl_op_buf& Message, mirka_status Status)
{
    const uint8_t zero = 0;
    Answer(Dev, VfId, Message, static_cast<int16_t>(Status), &zero, sizeof(zero), STATUS_ANSWER_LENGTH,
           "%s: vchnl_send_unsupported_resp: virt channel send failed 0x%x\n", "vchnl_pf_send_error_resp");
}

void EndMessage(mirka_vfdev* Vf)
{
    if (Vf->msg_count != 0) {
        Vf->msg_count--;
    }
}

// A message read by its op's layout only when it is as long as that layout, no longer
// than the channel's buffer, and names an object type the HMC has.
bool WellFormed(const uint8_t* Message, uint16_t Length)
{
    if (Length < MIRKA_VCHNL_HEADER_SIZE || Length > MIRKA_VCHNL_MAX_MSG_SIZE) {
        return false;
    }
    uint16_t op = 0;
    std::memcpy(&op, Message, sizeof(op));
    if (op >= OpCount) {
        return true;  // answered as an op the channel does not know
    }
    if (Length < OpLength[op]) {
        return false;
    }
    if (op == MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE || op == MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE) {
        uint16_t type = 0;
        std::memcpy(&type, Message + MIRKA_VCHNL_HEADER_SIZE + RANGE_TYPE_AT, sizeof(type));
        return type < MIRKA_HMC_IW_MAX;
    }
    return true;
}

void InvalidOp(mirka_sc_dev* Dev, uint32_t VfId, const mirka_vchnl_op_buf& Message)
{
    KelDebugPrint(MIRKA_DEBUG_MASK, "%s: mirka_vchnl_recv_pf: Invalid OpCode 0x%x\n", "mirka_vchnl_recv_pf",
                  static_cast<uint32_t>(Message.iw_op_code));
    SendStatus(Dev, VfId, Message, MIRKA_ERR_INVALID_VCHNL_OPCODE);
}

void SendStats(mirka_sc_dev* Dev, mirka_vfdev* Vf, const mirka_vchnl_op_buf& Message)
{
    mirka_hw_stats stats{};
    qorv_acquire_lock(&Dev->stat_lock);
    Vf->dev_pestat.ops.iw_hw_stat_read_all(&Vf->dev_pestat, &stats);
    qorv_release_lock(&Dev->stat_lock);
    Answer(Dev, Vf->vf_id, Message, 0, &stats, sizeof(stats), STATS_ANSWER_LENGTH,
           "%s: vchnl_pf_send_get_pe_stats_resp: virt channel send failed 0x%x\n", "vchnl_pf_send_get_pe_stats_resp");
}

// The first GET_HMC_FCN of a VF: its record made in a free slot.
void CreateRecord(mirka_sc_dev* Dev, uint32_t VfId, const mirka_vchnl_op_buf& Message, uint16_t Length, int32_t Slot)
{
    if (Slot < 0) {
        SendStatus(Dev, VfId, Message, MIRKA_ERR_NO_MEMORY);
        return;
    }
    qorv_virt_mem mem{};
    if (mirka_allocate_virt_mem(Dev->hw, &mem, sizeof(mirka_vfdev)) != MIRKA_SUCCESS || mem.va == nullptr) {
        KelDebugPrint(MIRKA_DEBUG_MASK, "VF%u Unable to allocate a VF device structure.\n", VfId);
        SendStatus(Dev, VfId, Message, MIRKA_ERR_NO_MEMORY);
        return;
    }
    auto* vf = static_cast<mirka_vfdev*>(mem.va);
    std::memset(static_cast<void*>(vf), 0, sizeof(*vf));
    vf->dev = Dev;
    vf->hmc_info.hmc_obj = vf->hmc_obj;
    vf->iw_vf_idx = static_cast<uint16_t>(Slot);
    vf->vf_id = VfId;
    vf->msg_count = 1;
    KelDebugPrint(MIRKA_DEBUG_MASK, "vf_dev %p, hmc_info %p, hmc_obj %p\n", static_cast<void*>(vf),
                  static_cast<void*>(&vf->hmc_info), static_cast<void*>(vf->hmc_obj));
    Dev->vf_dev[Slot] = vf;
    std::memcpy(&vf->vf_msg_buffer, &Message, Length);
    vf->hmc_fcn_request = {mirka_pf_manage_hmc_fcn_done, vf, VfId, static_cast<uint16_t>(Slot), 0};
    if (mirka_cqp_manage_vf_hmc_fcn(Dev, &vf->hmc_fcn_request) != MIRKA_SUCCESS) {
        KelDebugPrint(MIRKA_DEBUG_MASK, "VF%u error CQP HMC Function operation.\n", VfId);
    }
    if (mirka_device_init_pestat(&vf->dev_pestat) != MIRKA_SUCCESS) {
        KelDebugPrint(MIRKA_DEBUG_MASK, "VF%u - mirka_device_init_pestat failed\n", VfId);
    }
    vf->dev_pestat.ops.iw_hw_stat_init(&vf->dev_pestat, static_cast<uint8_t>(vf->pmf_index), Dev->hw, false);
    vf->stats_initialized = 1;
}

}  // namespace

mirka_status mirka_vchnl_recv_pf(mirka_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len)
{
    if (dev == nullptr || msg == nullptr || len == 0) {
        return MIRKA_ERR_PARAM;
    }
    if (dev->vchnl_send == nullptr) {
        return MIRKA_ERR_NOT_READY;
    }
    // Only as many bytes as came are copied; a message that does not fit its op's layout
    // is answered with the parameter status.
    mirka_vchnl_op_buf message{};
    std::memcpy(&message, msg, len < sizeof(message) ? len : sizeof(message));
    if (!WellFormed(msg, len)) {
        SendStatus(dev, vf_id, message, MIRKA_ERR_PARAM);
        return MIRKA_SUCCESS;
    }
    if (message.iw_op_code == MIRKA_VCHNL_OP_GET_VER) {
        SendVersion(dev, vf_id, message);
        return MIRKA_SUCCESS;
    }
    mirka_vfdev* vf = nullptr;
    int32_t free = -1;
    for (uint32_t slot = 0; slot < MIRKA_MAX_VF_PER_PF; slot++) {
        if (dev->vf_dev[slot] == nullptr) {
            free = free < 0 ? static_cast<int32_t>(slot) : free;
        } else if (dev->vf_dev[slot]->vf_id == vf_id) {
            vf = dev->vf_dev[slot];
        }
    }
    if (vf != nullptr) {
        if (vf->msg_count != 0) {
            KelDebugPrint(MIRKA_DEBUG_MASK, "VF%u already has a channel message in progress.\n", vf_id);
            return MIRKA_SUCCESS;
        }
        vf->msg_count++;
        switch (message.iw_op_code) {
        case MIRKA_VCHNL_OP_GET_HMC_FCN:
            SendHmcFcn(dev, vf_id, message, vf->pmf_index);
            EndMessage(vf);
            break;
        case MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE:
        case MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE:
            std::memcpy(&vf->vf_msg_buffer, &message, len);
            vf->work.callback = message.iw_op_code == MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE ? mirka_pf_add_hmc_obj_worker
                                                                                       : mirka_pf_del_hmc_obj_worker;
            vf->work.context = vf;
            mirka_cqp_spawn_worker(dev, &vf->work, vf->iw_vf_idx);
            break;
        case MIRKA_VCHNL_OP_GET_PE_STATS:
            SendStats(dev, vf, message);
            EndMessage(vf);
            break;
        default:
            InvalidOp(dev, vf_id, message);
            EndMessage(vf);
            break;
        }
        return MIRKA_SUCCESS;
    }
    if (message.iw_op_code == MIRKA_VCHNL_OP_GET_HMC_FCN) {
        CreateRecord(dev, vf_id, message, len, free);
    } else if (message.iw_op_code >= OpCount) {
        InvalidOp(dev, vf_id, message);
    }
    return MIRKA_SUCCESS;
}

void mirka_pf_manage_hmc_fcn_done(mirka_sc_dev* dev, void* vf_dev, mirka_ccq_cqe_info* info)
{
    auto* vf = static_cast<mirka_vfdev*>(vf_dev);
    if (info->error != 0) {
        KelDebugPrint(MIRKA_DEBUG_MASK, "CQP Completion Error on Get HMC Function.  Maj = 0x%04x, Minor = 0x%04x\n",
                      info->maj_err_code, info->min_err_code);
        dev->vf_dev[vf->iw_vf_idx] = nullptr;
        SendStatus(dev, vf->vf_id, vf->vf_msg_buffer, MIRKA_ERR_CQP_COMPL_ERROR);
        qorv_virt_mem mem{vf, sizeof(*vf)};
        mirka_free_virt_mem(dev->hw, &mem);
        return;
    }
    KelDebugPrint(MIRKA_DEBUG_MASK, "CQP Completion Operation Return information = 0x%08x\n", info->op_ret_val);
    vf->pmf_index = static_cast<uint16_t>(info->op_ret_val);
    SendHmcFcn(dev, vf->vf_id, vf->vf_msg_buffer, vf->pmf_index);
    EndMessage(vf);
}

void mirka_pf_add_hmc_obj_worker(void* vf_dev)
{
    auto* vf = static_cast<mirka_vfdev*>(vf_dev);
    mirka_sc_dev* dev = vf->dev;
    mirka_status status = MIRKA_SUCCESS;
    if (vf->pf_hmc_initialized == 0) {
        status = mirka_pf_init_vfhmc(dev, static_cast<uint8_t>(vf->pmf_index), nullptr);
        if (status != MIRKA_SUCCESS) {
            SendStatus(dev, vf->vf_id, vf->vf_msg_buffer, status);
            EndMessage(vf);
            return;
        }
        vf->pf_hmc_initialized = 1;
    }
    const Range range = RangeOf(vf->vf_msg_buffer);
    KelDebugPrint(MIRKA_DEBUG_MASK, "MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE.  Add %u type %u objects\n", range.Count,
                  range.Type);
    mirka_hmc_create_obj_info info{&vf->hmc_info, range.Type, range.Start, range.Count, 0,
                                   range.Type == MIRKA_HMC_IW_PBLE ? MIRKA_SD_TYPE_PAGED : MIRKA_SD_TYPE_DIRECT, 0};
    status = mirka_sc_create_hmc_obj(dev, &info);
    if (status == MIRKA_SUCCESS) {
        vf->hmc_obj[range.Type].cnt = range.Count;
    }
    SendStatus(dev, vf->vf_id, vf->vf_msg_buffer, status);
    EndMessage(vf);
}

void mirka_pf_del_hmc_obj_worker(void* vf_dev)
{
    auto* vf = static_cast<mirka_vfdev*>(vf_dev);
    mirka_sc_dev* dev = vf->dev;
    mirka_status status = MIRKA_SUCCESS;
    if (vf->pf_hmc_initialized != 0) {
        const Range range = RangeOf(vf->vf_msg_buffer);
        KelDebugPrint(MIRKA_DEBUG_MASK, "MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE.  Delete %u type %u objects\n", range.Count,
                      range.Type);
        mirka_hmc_del_obj_info info{&vf->hmc_info, range.Type, range.Start, range.Count, 0, 0};
        status = mirka_sc_del_hmc_obj(dev, &info);
    }
    SendStatus(dev, vf->vf_id, vf->vf_msg_buffer, status);
    EndMessage(vf);
}

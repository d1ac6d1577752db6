// The VF side of the `mirka` virtual channel: a VF device's requests to its PF (channel
// version, HMC function, adding and deleting an HMC object range, PE statistics), sent
// through the send function its caller gave, and the receive function that completes the
// one request in flight with the PF's answer.
#include <cstring>

#include "adapters/module5/mirka_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// One kind of request: its message length, the answer's payload it expects, and its texts.
struct RequestKind {
    uint16_t Op;
    uint16_t Length;
    uint16_t Answer;
    const char* SendFailure;
    const char* Sender;
    const char* Caller;
};
constexpr RequestKind Requests[] = {
    {MIRKA_VCHNL_OP_GET_VER, 17, 4, "%s: vchnl_send_get_hmc_fcn_req: virt channel send failed 0x%x\n",
     "vchnl_vf_send_get_ver_req", "mirka_vchnl_vf_get_ver"},
    {MIRKA_VCHNL_OP_GET_HMC_FCN, 17, 2, "%s: vchnl_send_get_hmc_fcn_req: virt channel send failed 0x%x\n",
     "vchnl_vf_send_get_hmc_fcn_req", "mirka_vchnl_vf_get_hmc_fcn"},
    {MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE, 28, 0, "%s: vchnl_vf_send_add_hmc_objs_req: virt channel send failed 0x%x\n",
     "vchnl_vf_send_add_hmc_objs_req", "mirka_vchnl_vf_add_hmc_objs"},
    {MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE, 28, 0, "%s: vchnl_vf_send_add_hmc_objs_req: virt channel send failed 0x%x\n",
     "vchnl_vf_send_del_hmc_objs_req", "mirka_vchnl_vf_del_hmc_obj"},
    {MIRKA_VCHNL_OP_GET_PE_STATS, MIRKA_VCHNL_MAX_MSG_SIZE, sizeof(mirka_hw_stats),
     "%s: vchnl_vf_send_get_pe_stats_req: virt channel send failed 0x%x\n", "vchnl_vf_send_get_pe_stats_req",
     "mirka_vchnl_vf_get_pe_stats"},
};

// The object range of an add or delete: type (16 bits), 16 reserved bits, start, count.
struct ObjectRange {
    uint16_t Type;
    uint16_t Reserved;
    uint32_t Start;
    uint32_t Count;
};
static_assert(sizeof(ObjectRange) == 12 && MIRKA_VCHNL_HEADER_SIZE + sizeof(ObjectRange) == 28);

// Sends one request and waits for its answer: the send status, the wait's, or the
// answer's return code.
mirka_status Ask(mirka_sc_dev* Dev, const RequestKind& Kind, const void* Payload, uint32_t PayloadLength,
                 void* Result)
{
    if (Dev->vchnl_send == nullptr) {
        return MIRKA_ERR_NOT_READY;  // no channel to the PF
    }
    mirka_vchnl_req request{Dev, &Dev->vchnl_vf_msg_buf, static_cast<uint8_t*>(Result), 0, Kind.Answer, 0};
    mirka_vchnl_op_buf& message = Dev->vchnl_vf_msg_buf;
    std::memset(&message, 0, MIRKA_VCHNL_HEADER_SIZE);
    std::memset(message.iw_chnl_buf, 0, Kind.Length - MIRKA_VCHNL_HEADER_SIZE);
    std::memcpy(message.iw_chnl_buf, Payload, PayloadLength);
    message.iw_chnl_buf_len = Kind.Length;
    message.iw_op_code = Kind.Op;
    message.iw_op_ver = 0;
    message.iw_chnl_op_ctx = reinterpret_cast<uint64_t>(&request);
    // The code is cleared before the send: an answer may come back inside it.
    request.resp_code = 0;
    const mirka_status sent = Dev->vchnl_send(Dev, 0, reinterpret_cast<uint8_t*>(&message), Kind.Length);
    if (sent != MIRKA_SUCCESS) {
        message.iw_chnl_op_ctx = 0;
        KelDebugPrint(MIRKA_DEBUG_MASK, Kind.SendFailure, Kind.Sender, static_cast<uint32_t>(sent));
        KelDebugPrint(MIRKA_DEBUG_MASK, "%s Send message failed 0x%0x\n", Kind.Caller, static_cast<uint32_t>(sent));
        return sent;
    }
    const mirka_status waited = mirka_vf_wait_vchnl_resp(Dev);
    // The request ends here: an answer that comes later finds nothing waiting.
    message.iw_chnl_op_ctx = 0;
    return waited != MIRKA_SUCCESS ? waited : request.resp_code;
}

const RequestKind& KindOf(uint16_t Op) { return Requests[Op]; }

mirka_status AskRange(mirka_sc_dev* Dev, uint16_t Op, uint32_t Type, uint32_t Start, uint32_t Count)
{
    const ObjectRange range{static_cast<uint16_t>(Type), 0, Start, Count};
    return Ask(Dev, KindOf(Op), &range, sizeof(range), nullptr);
}

}  // namespace

mirka_status mirka_vchnl_vf_get_ver(mirka_sc_dev* dev, uint32_t* version)
{
    const uint8_t zero = 0;
    return Ask(dev, KindOf(MIRKA_VCHNL_OP_GET_VER), &zero, sizeof(zero), version);
}

mirka_status mirka_vchnl_vf_get_hmc_fcn(mirka_sc_dev* dev, uint16_t* hmc_fcn)
{
    const uint8_t zero = 0;
    return Ask(dev, KindOf(MIRKA_VCHNL_OP_GET_HMC_FCN), &zero, sizeof(zero), hmc_fcn);
}

mirka_status mirka_vchnl_vf_add_hmc_objs(mirka_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index, uint32_t count)
{
    return AskRange(dev, MIRKA_VCHNL_OP_ADD_HMC_OBJ_RANGE, rsrc_type, start_index, count);
}

mirka_status mirka_vchnl_vf_del_hmc_obj(mirka_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index, uint32_t count)
{
    return AskRange(dev, MIRKA_VCHNL_OP_DEL_HMC_OBJ_RANGE, rsrc_type, start_index, count);
}

mirka_status mirka_vchnl_vf_get_pe_stats(mirka_sc_dev* dev, mirka_hw_stats* stats)
{
    const uint8_t zero = 0;
    return Ask(dev, KindOf(MIRKA_VCHNL_OP_GET_PE_STATS), &zero, sizeof(zero), stats);
}

mirka_status mirka_vchnl_recv_vf(mirka_sc_dev* dev, uint32_t, uint8_t* msg, uint16_t len)
{
    // The answer comes from another function: it is read only as far as it reaches, and
    // only for the one request this device has in flight.
    if (dev == nullptr || msg == nullptr || len < MIRKA_VCHNL_HEADER_SIZE || len > MIRKA_VCHNL_MAX_MSG_SIZE) {
        return MIRKA_ERR_PARAM;
    }
    mirka_vchnl_resp_buf answer;
    std::memcpy(&answer, msg, len);
    if (answer.iw_chnl_op_ctx == 0 || answer.iw_chnl_op_ctx != dev->vchnl_vf_msg_buf.iw_chnl_op_ctx) {
        return MIRKA_ERR_PARAM;
    }
    auto* request = reinterpret_cast<mirka_vchnl_req*>(answer.iw_chnl_op_ctx);
    request->resp_code = answer.iw_op_ret_code;
    if (len == request->parm_len + MIRKA_VCHNL_HEADER_SIZE) {
        if (request->parm != nullptr && request->parm_len != 0) {
            std::memcpy(request->parm, answer.iw_chnl_buf, request->parm_len);
        }
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: Got response, data size %u\n", __func__,
                          static_cast<uint32_t>(request->parm_len));
    } else {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error length on response, Got %u, expected %u\n", __func__,
                          static_cast<uint32_t>(len), static_cast<uint32_t>(request->parm_len));
    }
    return MIRKA_SUCCESS;
}

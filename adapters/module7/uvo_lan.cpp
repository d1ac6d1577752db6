// LAN transmit queues and their place in the scheduler tree, the hardware queue contexts
// packed into device registers, the RSS commands, counter updates and the scheduler dumps.
#include "adapters/module7/uvo_lan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"

namespace {

constexpr uint64_t UVO_DBG_QCTX = 64;
constexpr uint64_t UVO_DBG_SCHED = 0x4000;
constexpr uint8_t UVO_MAX_TXQ_GROUPS = 128;
constexpr uint8_t UVO_MAX_0C32_QUEUES = 50;
constexpr uint16_t UVO_DIS_TXQ_TIMEOUT = 0x1400;  // 5 in bits 10-15
constexpr uint8_t UVO_DIS_TXQ_VM_RESET = 9;
constexpr uint8_t UVO_DIS_TXQ_FLUSH = 0x08;
constexpr uint8_t UVO_SCHED_OWNER_LAN = 0;

// ---- context tables, built from their rows ----

struct CtxRow {
    uint16_t size;
    uint16_t width;
    uint16_t lsb;
};

// The table of rows whose source fields follow one another, packed or each aligned to its
// own size, with its ending record.
template <size_t N>
constexpr std::array<uvo_ctx_ele, N + 1> BuildTable(const CtxRow (&rows)[N], bool aligned)
{
    std::array<uvo_ctx_ele, N + 1> table{};
    uint16_t offset = 0;
    for (size_t i = 0; i < N; ++i) {
        if (aligned && rows[i].size > 1 && offset % rows[i].size != 0) {
            offset = static_cast<uint16_t>(offset + rows[i].size - offset % rows[i].size);
        }
        table[i] = {offset, rows[i].size, rows[i].width, rows[i].lsb};
        offset = static_cast<uint16_t>(offset + rows[i].size);
    }
    return table;
}

constexpr CtxRow DRBELL_ROWS[] = {{8, 57, 0},  {2, 13, 64},  {1, 3, 80},  {2, 8, 84},   {1, 2, 94},  {1, 8, 96},
                                  {1, 1, 104}, {1, 1, 108}, {1, 1, 112}, {2, 13, 128}, {2, 13, 144}};
constexpr CtxRow CMPLTNQ_ROWS[] = {{8, 57, 0},  {4, 18, 64},  {1, 1, 96},  {4, 22, 97},  {1, 3, 128},
                                   {2, 10, 131}, {1, 2, 141}, {1, 1, 160}, {1, 8, 161}, {64, 512, 192}};
constexpr CtxRow TLAN_ROWS[] = {{8, 57, 0},   {1, 3, 57},   {2, 5, 60},   {1, 3, 65},   {2, 10, 68},  {1, 2, 78},
                                {2, 10, 80},  {1, 1, 90},   {1, 1, 91},   {1, 1, 92},   {2, 8, 93},   {1, 1, 101},
                                {1, 1, 102},  {1, 1, 103},  {1, 1, 104},  {2, 9, 105},  {2, 14, 114}, {1, 1, 128},
                                {1, 6, 129},  {4, 13, 135}, {1, 4, 148},  {1, 1, 152},  {2, 11, 153}, {1, 1, 164},
                                {1, 1, 165},  {1, 2, 166},  {1, 3, 168},  {1, 122, 171}};
constexpr CtxRow RLAN_ROWS[] = {{2, 13, 0},   {2, 8, 13},   {8, 57, 32},  {2, 13, 89},  {2, 7, 102},
                                {2, 5, 109},  {1, 2, 114},  {1, 1, 116},  {1, 1, 117},  {1, 1, 119},
                                {1, 4, 120},  {1, 2, 124},  {1, 1, 127},  {4, 14, 174}, {1, 1, 193},
                                {1, 1, 194},  {1, 1, 195},  {1, 1, 196},  {2, 3, 198},  {1, 1, 201}};

constexpr auto DRBELL_TABLE = BuildTable(DRBELL_ROWS, false);
constexpr auto CMPLTNQ_TABLE = BuildTable(CMPLTNQ_ROWS, false);
constexpr auto TLAN_TABLE = BuildTable(TLAN_ROWS, true);
constexpr auto RLAN_TABLE = BuildTable(RLAN_ROWS, true);
static_assert(DRBELL_TABLE[10].offset + 2 == UVO_TX_DRBELL_Q_CTX_RECORD);
static_assert(CMPLTNQ_TABLE[9].offset + 64 == UVO_TX_CMPLTNQ_CTX_RECORD);
static_assert(TLAN_TABLE[27].offset + 1 == UVO_TLAN_CTX_RECORD);
static_assert(RLAN_TABLE[19].offset == UVO_RLAN_CTX_LAST_FIELD && RLAN_TABLE[19].offset + 1 == UVO_RLAN_CTX_RECORD);

// Registers of one context: first word, step between words, words, queue limit.
struct CtxRegisters {
    uint32_t base;
    uint32_t step;
    uint32_t words;
    uint32_t last_queue;
    const char* line;
};
constexpr CtxRegisters RX_CTX = {0x280000, 0x2000, 8, 2047, "qrxdata[%d]: %08X\n"};
constexpr CtxRegisters CMPLTNQ_CTX = {0xF0800, 0x800, 22, 511, "cmpltnqdata[%d]: %08X\n"};
constexpr CtxRegisters DRBELL_CTX = {0x2D0000, 0x400, 5, 255, "tx_drbell_qdata[%d]: %08X\n"};

uint64_t ReadLe(const uint8_t* at, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= uint64_t{at[i]} << (8 * i);
    }
    return value;
}

void WriteLe(uint8_t* at, size_t size, uint64_t value)
{
    for (size_t i = 0; i < size; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

bool IsWordSize(uint16_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

uint64_t FieldMask(uint16_t width, uint16_t size)
{
    return width >= 64 || width >= size * 8u ? (size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1)
                                             : (uint64_t{1} << width) - 1;
}

void WriteContext(uvo_hw* hw, const CtxRegisters& regs, uint32_t queue, const uint8_t* image)
{
    for (uint32_t i = 0; i < regs.words; ++i) {
        uint32_t word = 0;
        if (image != nullptr) {
            std::memcpy(&word, image + 4 * i, sizeof(word));
            uvo_debug(hw, UVO_DBG_QCTX, regs.line, static_cast<int>(i), word);
        }
        uvo_wr32(hw, regs.base + 4 * queue + i * regs.step, word);
    }
}

int ClearContext(uvo_hw* hw, const CtxRegisters& regs, uint32_t queue)
{
    if (queue > regs.last_queue) {
        return UVO_ERR_PARAM;
    }
    WriteContext(hw, regs, queue, nullptr);
    return UVO_SUCCESS;
}

// A transmit context packed into its registers; the words are written whatever the packer
// answered, which is returned.
int WriteTxContext(uvo_hw* hw, const CtxRegisters& regs, const uvo_ctx_ele* table, size_t image_size,
                   const void* record, uint32_t queue)
{
    if (record == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    if (queue > regs.last_queue) {
        return UVO_ERR_PARAM;
    }
    uint8_t image[UVO_TX_CMPLTNQ_CTX_SIZE] = {};  // the larger of the two images
    const int status = image_size <= sizeof(image) ? uvo_pack_ctx_fields(hw, record, image, table) : UVO_ERR_INVAL_SIZE;
    WriteContext(hw, regs, queue, image);
    return status;
}

// ---- the queue entry's scheduler part ----

// A new queue's element: every section valid, profiles 0, the default weights.
void PutDefaultQueueElement(uint8_t* info)
{
    uvo_sched_elem_data elem{};
    elem.valid_sections = UVO_AQC_ELEM_VALID_GENERIC | UVO_AQC_ELEM_VALID_CIR | UVO_AQC_ELEM_VALID_EIR;
    elem.cir_bw_weight = UVO_SCHED_DFLT_BW_WT;
    elem.eir_bw_weight = UVO_SCHED_DFLT_BW_WT;
    std::memcpy(info, reinterpret_cast<const uint8_t*>(&elem) + UVO_ELEM_INFO_OFFSET,
                sizeof(elem) - UVO_ELEM_INFO_OFFSET);
}

}  // namespace

const uvo_ctx_ele* const uvo_tx_drbell_q_ctx_info = DRBELL_TABLE.data();
const uvo_ctx_ele* const uvo_tx_cmpltnq_ctx_info = CMPLTNQ_TABLE.data();
const uvo_ctx_ele* const uvo_tlan_ctx_info = TLAN_TABLE.data();
const uvo_ctx_ele* const uvo_rlan_ctx_info = RLAN_TABLE.data();

// ---- LAN queues ----

int uvo_aq_add_lan_txq(uvo_hw* hw, uint8_t num_qgrps, void* qg_list, uint16_t buf_size, uvo_aq_desc** cd)
{
    uvo_debug(hw, 0, "%s\n", "uvo_aq_add_lan_txq");
    if (qg_list == nullptr || num_qgrps >= UVO_MAX_TXQ_GROUPS) {
        return UVO_ERR_PARAM;
    }
    // The groups must fill the buffer exactly.
    const auto* bytes = static_cast<const uint8_t*>(qg_list);
    uint32_t size = 0;
    for (uint8_t group = 0; group < num_qgrps; ++group) {
        if (size + UVO_ADD_TXQ_GROUP_HEADER > buf_size) {
            return UVO_ERR_PARAM;
        }
        size += UVO_ADD_TXQ_GROUP_HEADER + uint32_t{UVO_ADD_TXQ_ENTRY} * bytes[size + 4];
    }
    if (size != buf_size) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_add_txqs);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put8(&desc, 16, num_qgrps);
    return uvo_aq_send_cmd(hw, &desc, qg_list, buf_size, cd);
}

int uvo_aq_dis_lan_txq(uvo_hw* hw, uint8_t num_qgrps, void* qg_list, uint16_t buf_size, uint8_t rst_src,
                       uint16_t vmvf_num, uvo_aq_desc** cd)
{
    uvo_debug(hw, 0, "%s\n", "uvo_aq_dis_lan_txq");
    if (qg_list == nullptr && rst_src == UVO_NO_RESET) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_dis_txqs);
    uvo_desc_put8(&desc, 17, num_qgrps);
    if (rst_src == UVO_VM_RESET) {
        uvo_desc_put16(&desc, 18, static_cast<uint16_t>(UVO_DIS_TXQ_TIMEOUT | (vmvf_num & 0x3FF)));
        uvo_desc_put8(&desc, 16, UVO_DIS_TXQ_VM_RESET);
    } else {
        uvo_desc_put16(&desc, 18, UVO_DIS_TXQ_TIMEOUT);
        uvo_desc_put8(&desc, 16, UVO_DIS_TXQ_FLUSH);
    }
    if (qg_list == nullptr) {
        const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, 0x4000, "VM%d disable failed %d\n", vmvf_num, static_cast<int>(hw->adminq.last_send_status));
        }
        return status;
    }
    desc.flags |= UVO_AQ_FLAG_RD;
    const auto* group = static_cast<const uvo_aqc_dis_txq_item*>(qg_list);
    if (num_qgrps != 0 && buf_size < offsetof(uvo_aqc_dis_txq_item, q_id)) {
        return UVO_ERR_PARAM;
    }
    const uint16_t expected = num_qgrps == 0 ? 0 : uvo_dis_txq_group_size(group->num_qs);
    if (buf_size != expected) {
        return UVO_ERR_PARAM;
    }
    const int status = uvo_aq_send_cmd(hw, &desc, qg_list, buf_size, cd);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0, "disable queue %d failed %d\n", num_qgrps != 0 ? group->q_id[0] : 0,
                  static_cast<int>(hw->adminq.last_send_status));
    }
    return status;
}

int uvo_aq_lan_txq_0c32(uvo_hw* hw, uint8_t timeout, bool flag1, bool flag2, bool flag3, bool flag4, uint8_t count,
                        uint32_t* blocked_tcs, void* buf, uint16_t buf_size, uint8_t* byte_out, uvo_aq_desc** cd)
{
    if (count > UVO_MAX_0C32_QUEUES) {
        return UVO_ERR_PARAM;
    }
    const bool blocked = flag2 && !flag4;
    if ((blocked && blocked_tcs == nullptr) || (!blocked && !flag1 && !flag2)) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_txqs_0c32);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>((flag1 ? 0x1 : 0) | (flag2 || blocked ? 0x2 : 0) | (flag3 ? 0x4 : 0) |
                                                  (flag4 ? 0x8 : 0)));
    uvo_desc_put8(&desc, 17, timeout);
    uvo_desc_put8(&desc, 19, static_cast<uint8_t>(count * 4));
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS && byte_out != nullptr) {
        *byte_out = uvo_desc_get8(&desc, 17);
    }
    if (blocked && hw->adminq.last_send_status == 8) {
        *blocked_tcs = uvo_desc_get32(&desc, 20);
    }
    return status;
}

uvo_q_ctx* uvo_get_lan_q_ctx(uvo_hw* hw, uint16_t handle, uint8_t tc, uint16_t q_handle)
{
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, handle);
    if (ctx == nullptr || tc >= UVO_MAX_TRAFFIC_CLASS || ctx->lan_q_ctx[tc] == nullptr ||
        q_handle >= ctx->num_lan_q_entries[tc]) {
        return nullptr;
    }
    return &ctx->lan_q_ctx[tc][q_handle];
}

int uvo_enable_lan_txq(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t q_handle, uint8_t num_qgrps,
                       uvo_aqc_add_tx_qgrp* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (pi == nullptr || buf == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (pi->port_state != UVO_PORT_STATE_READY) {
        return UVO_ERR_CFG;
    }
    if (num_qgrps > 1 || buf->num_txqs > 1) {
        return UVO_ERR_MAX_LIMIT;
    }
    uvo_hw* hw = pi->hw;
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    const auto done = [&](int status) {
        uvo_release_lock(&pi->sched_lock);
        return status;
    };
    uvo_q_ctx* q_ctx = uvo_get_lan_q_ctx(hw, handle, tc, q_handle);
    if (q_ctx == nullptr) {
        uvo_debug(hw, UVO_DBG_SCHED, "Enaq: invalid queue handle %d\n", q_handle);
        return done(UVO_ERR_PARAM);
    }
    uvo_sched_node* parent = uvo_sched_find_qparent(pi, handle, tc, UVO_SCHED_OWNER_LAN);
    if (parent == nullptr) {
        return done(UVO_ERR_PARAM);
    }
    buf->parent_teid = parent->info.node_teid;
    PutDefaultQueueElement(buf->txqs[0].info);
    int status = uvo_aq_add_lan_txq(hw, num_qgrps, buf, buf_size, cd);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_SCHED, "enable queue %d failed %d\n", buf->txqs[0].txq_id,
                  static_cast<int>(hw->adminq.last_send_status));
        return done(status);
    }
    q_ctx->q_handle = q_handle;
    q_ctx->q_teid = buf->txqs[0].q_teid;
    uvo_sched_elem_data leaf{};
    leaf.parent_teid = parent->info.node_teid;
    leaf.node_teid = q_ctx->q_teid;
    leaf.elem_type = UVO_AQC_ELEM_TYPE_LEAF;
    status = uvo_sched_add_node(pi, static_cast<uint8_t>(hw->num_tx_sched_layers - 1), &leaf, nullptr);
    if (status == UVO_SUCCESS) {
        status = uvo_sched_replay_q_bw(pi, q_ctx);
    }
    return done(status);
}

int uvo_disable_lan_txqs(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t num_queues, const uint16_t* q_handles,
                         const uint16_t* q_ids, const uint32_t* q_teids, uint8_t rst_src, uint16_t vmvf_num,
                         uvo_aq_desc** cd)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (pi->port_state != UVO_PORT_STATE_READY) {
        return UVO_ERR_CFG;
    }
    uvo_hw* hw = pi->hw;
    if (num_queues == 0) {
        return rst_src != UVO_NO_RESET ? uvo_aq_dis_lan_txq(hw, 0, nullptr, 0, rst_src, vmvf_num, cd) : UVO_ERR_CFG;
    }
    if (q_handles == nullptr || q_ids == nullptr || q_teids == nullptr) {
        return UVO_ERR_PARAM;
    }
    const uint16_t size = uvo_dis_txq_group_size(1);
    auto* group = static_cast<uvo_aqc_dis_txq_item*>(uvo_calloc(hw, 1, size));
    if (group == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    int status = UVO_ERR_DOES_NOT_EXIST;  // until a queue is disabled
    uvo_acquire_lock(&pi->sched_lock);
    for (uint8_t i = 0; i < num_queues; ++i) {
        uvo_sched_node* node = uvo_sched_find_node_by_teid(pi->root, q_teids[i]);
        if (node == nullptr || node->parent == nullptr) {
            continue;
        }
        uvo_q_ctx* q_ctx = uvo_get_lan_q_ctx(hw, handle, tc, q_handles[i]);
        if (q_ctx == nullptr) {
            uvo_debug(hw, UVO_DBG_SCHED, "invalid queue handle%d\n", q_handles[i]);
            continue;
        }
        if (q_ctx->q_handle != q_handles[i]) {
            uvo_debug(hw, UVO_DBG_SCHED, "Err:handles %d %d\n", q_ctx->q_handle, q_handles[i]);
            continue;
        }
        group->parent_teid = node->parent->info.node_teid;
        group->num_qs = 1;
        group->q_id[0] = q_ids[i];
        status = uvo_aq_dis_lan_txq(hw, 1, group, size, rst_src, vmvf_num, cd);
        if (status != UVO_SUCCESS) {
            break;
        }
        uvo_free_sched_node(pi, node);
        q_ctx->q_handle = UVO_INVAL_Q_HANDLE;
    }
    uvo_release_lock(&pi->sched_lock);
    uvo_free(hw, group);
    return status;
}

int uvo_cfg_vsi_lan(uvo_port_info* pi, uint16_t handle, uint8_t tc_bitmap, const uint16_t* max_lanqs)
{
    if (pi == nullptr || max_lanqs == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (pi->port_state != UVO_PORT_STATE_READY) {
        return UVO_ERR_CFG;
    }
    if (!uvo_is_vsi_valid(pi->hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_acquire_lock(&pi->sched_lock);
    int status = UVO_SUCCESS;
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS && status == UVO_SUCCESS; ++tc) {
        if (uvo_sched_get_tc_node(pi, tc) == nullptr) {
            continue;
        }
        status =
            uvo_sched_add_cfg_vsi(pi, handle, tc, max_lanqs[tc], UVO_SCHED_OWNER_LAN, (tc_bitmap & (1u << tc)) != 0);
    }
    uvo_release_lock(&pi->sched_lock);
    return status;
}

// ---- queue contexts ----

int uvo_pack_ctx_fields(uvo_hw* hw, const void* source, uint8_t* image, const uvo_ctx_ele* table)
{
    const auto* from = static_cast<const uint8_t*>(source);
    for (int i = 0; table[i].width != 0; ++i) {
        const uvo_ctx_ele& field = table[i];
        if (field.width > field.size_of * 8u) {
            uvo_debug(hw, UVO_DBG_QCTX, "Field %d width of %d bits larger than size of %d byte(s) ... skipping write\n",
                      i, field.width, field.size_of);
            continue;
        }
        if (!IsWordSize(field.size_of)) {
            return UVO_ERR_INVAL_SIZE;
        }
        const uint64_t mask = FieldMask(field.width, field.size_of);
        const unsigned shift = field.lsb % 8;
        uint8_t* at = image + field.lsb / 8;
        uint64_t word = ReadLe(at, field.size_of);
        word &= ~(mask << shift);
        word |= (ReadLe(from + field.offset, field.size_of) & mask) << shift;
        WriteLe(at, field.size_of, word);
    }
    return UVO_SUCCESS;
}

int uvo_unpack_ctx_fields(const uint8_t* image, void* destination, const uvo_ctx_ele* table)
{
    auto* to = static_cast<uint8_t*>(destination);
    for (int i = 0; table[i].width != 0; ++i) {
        const uvo_ctx_ele& field = table[i];
        if (!IsWordSize(field.size_of)) {
            return UVO_ERR_INVAL_SIZE;
        }
        const uint64_t mask = FieldMask(field.width, field.size_of);
        const uint64_t word = ReadLe(image + field.lsb / 8, field.size_of);
        WriteLe(to + field.offset, field.size_of, (word >> (field.lsb % 8)) & mask);
    }
    return UVO_SUCCESS;
}

int uvo_write_rxq_ctx(uvo_hw* hw, void* record, uint32_t queue)
{
    if (record == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    static_cast<uint8_t*>(record)[UVO_RLAN_CTX_LAST_FIELD] = 1;
    uint8_t image[UVO_RXQ_CTX_SIZE] = {};
    const int status = uvo_pack_ctx_fields(hw, record, image, uvo_rlan_ctx_info);
    if (queue > RX_CTX.last_queue) {
        return UVO_ERR_PARAM;
    }
    WriteContext(hw, RX_CTX, queue, image);
    return status;
}

int uvo_read_rxq_ctx(uvo_hw* hw, void* record, uint32_t queue)
{
    if (record == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    if (queue > RX_CTX.last_queue) {
        return UVO_ERR_PARAM;
    }
    uint8_t image[UVO_RXQ_CTX_SIZE] = {};
    for (uint32_t i = 0; i < RX_CTX.words; ++i) {
        const uint32_t word = uvo_rd32(hw, RX_CTX.base + 4 * queue + i * RX_CTX.step);
        uvo_debug(hw, UVO_DBG_QCTX, RX_CTX.line, static_cast<int>(i), word);
        std::memcpy(image + 4 * i, &word, sizeof(word));
    }
    return uvo_unpack_ctx_fields(image, record, uvo_rlan_ctx_info);
}

int uvo_clear_rxq_ctx(uvo_hw* hw, uint32_t queue) { return ClearContext(hw, RX_CTX, queue); }

int uvo_write_tx_cmpltnq_ctx(uvo_hw* hw, const void* record, uint32_t queue)
{
    return WriteTxContext(hw, CMPLTNQ_CTX, uvo_tx_cmpltnq_ctx_info, UVO_TX_CMPLTNQ_CTX_SIZE, record, queue);
}

int uvo_clear_tx_cmpltnq_ctx(uvo_hw* hw, uint32_t queue) { return ClearContext(hw, CMPLTNQ_CTX, queue); }

int uvo_write_tx_drbell_q_ctx(uvo_hw* hw, const void* record, uint32_t queue)
{
    return WriteTxContext(hw, DRBELL_CTX, uvo_tx_drbell_q_ctx_info, UVO_TX_DRBELL_Q_CTX_SIZE, record, queue);
}

int uvo_clear_tx_drbell_q_ctx(uvo_hw* hw, uint32_t queue) { return ClearContext(hw, DRBELL_CTX, queue); }

// ---- RSS ----

namespace {

constexpr uint16_t RSS_VSI_VALID = 0x8000;
// Entries of the tables by type 0-5; 0 for the types that do not exist.
constexpr uint16_t LUT_SIZES[] = {64, 2048, 512, 0, 0, 128};

uint16_t RssVsiWord(uint16_t vsi_num) { return static_cast<uint16_t>((vsi_num & 0x3FF) | RSS_VSI_VALID); }

}  // namespace

int uvo_aq_get_set_rss_key(uvo_hw* hw, uint16_t vsi_num, uint8_t* key, bool set)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, set ? uvo_aqc_opc_set_rss_key : uvo_aqc_opc_get_rss_key);
    if (set) {
        desc.flags |= UVO_AQ_FLAG_RD;
    }
    uvo_desc_put16(&desc, 16, RssVsiWord(vsi_num));
    return uvo_aq_send_cmd(hw, &desc, key, UVO_AQC_GET_SET_RSS_KEY_DATA_SIZE, nullptr);
}

int uvo_aq_get_rss_key(uvo_hw* hw, uint16_t handle, uint8_t* key)
{
    if (key == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    return uvo_aq_get_set_rss_key(hw, uvo_get_hw_vsi_num(hw, handle), key, false);
}

int uvo_aq_set_rss_key(uvo_hw* hw, uint16_t handle, uint8_t* key)
{
    if (key == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    return uvo_aq_get_set_rss_key(hw, uvo_get_hw_vsi_num(hw, handle), key, true);
}

int uvo_aq_get_set_rss_lut(uvo_hw* hw, uvo_aq_get_set_rss_lut_params* params, bool set)
{
    if (params == nullptr || params->lut_type > 5 || params->lut == nullptr || params->lut_size == 0 ||
        !uvo_is_vsi_valid(hw, params->vsi_handle) || LUT_SIZES[params->lut_type] == 0) {
        return UVO_ERR_PARAM;
    }
    const uint16_t table = LUT_SIZES[params->lut_type];
    if (params->lut_size < table) {
        return UVO_ERR_INVAL_SIZE;
    }
    if (set && params->lut_size != table) {
        return UVO_ERR_PARAM;
    }
    const uint16_t code = table == 512 ? 1 : table == 2048 ? 2 : 0;
    uint16_t word = static_cast<uint16_t>((params->lut_type & 0x3) | code << 2);
    if (params->lut_type == 2) {
        word = static_cast<uint16_t>(word | (params->global_lut_id & 0xF) << 4);
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, set ? uvo_aqc_opc_set_rss_lut : uvo_aqc_opc_get_rss_lut);
    if (set) {
        desc.flags |= UVO_AQ_FLAG_RD;
    }
    uvo_desc_put16(&desc, 16, RssVsiWord(uvo_get_hw_vsi_num(hw, params->vsi_handle)));
    uvo_desc_put16(&desc, 18, word);
    const int status = uvo_aq_send_cmd(hw, &desc, params->lut, params->lut_size, nullptr);
    if (status == UVO_SUCCESS) {
        params->lut_size = desc.datalen;
    }
    return status;
}

int uvo_aq_get_rss_lut(uvo_hw* hw, uvo_aq_get_set_rss_lut_params* params)
{
    return uvo_aq_get_set_rss_lut(hw, params, false);
}

int uvo_aq_set_rss_lut(uvo_hw* hw, uvo_aq_get_set_rss_lut_params* params)
{
    return uvo_aq_get_set_rss_lut(hw, params, true);
}

int uvo_lut_size_to_type(uint16_t size)
{
    switch (size) {
    case 64:
        return 0;
    case 512:
        return 2;
    case 2048:
        return 1;
    case 128:
        return 5;
    default:
        return -1;
    }
}

// ---- counters ----

void uvo_stat_update40(uvo_hw* hw, uint32_t reg, bool prev_loaded, uint64_t* prev, uint64_t* total)
{
    constexpr uint64_t span = uint64_t{1} << 40;
    const uint64_t value = (uvo_rd32(hw, reg) | uint64_t{uvo_rd32(hw, reg + 4)} << 32) & (span - 1);
    if (prev_loaded) {
        *total += value >= *prev ? value - *prev : value + span - *prev;
    }
    *prev = value;
}

void uvo_stat_update32(uvo_hw* hw, uint32_t reg, bool prev_loaded, uint64_t* prev, uint64_t* total)
{
    constexpr uint64_t span = uint64_t{1} << 32;
    const uint64_t value = uvo_rd32(hw, reg);
    if (prev_loaded) {
        *total += value >= *prev ? value - *prev : value + span - *prev;
    }
    *prev = value;
}

void uvo_vsi_counter_read_clear(uvo_hw* hw, uint16_t handle, bool read, uint64_t* totals)
{
    if (!uvo_is_vsi_valid(hw, handle)) {
        return;
    }
    const uint32_t reg = 0x295804 + 4u * uvo_get_hw_vsi_num(hw, handle);
    if (read && totals != nullptr) {
        const uint32_t value = uvo_rd32(hw, reg);
        totals[0] += value & 0xFFFF;
        totals[1] += value >> 16;
    }
    uvo_wr32(hw, reg, 0);
}

// ---- scheduler views ----

void uvo_dump_sched_node(uvo_hw* hw, uvo_sched_node* node)
{
    if (node == nullptr) {
        return;
    }
    for (uint8_t i = 0; i < node->num_children; ++i) {
        uvo_dump_sched_node(hw, node->children[i]);
    }
    uvo_info(hw, "Node Layer: 0x%x Node TEID: 0x%x Parent TEID: 0x%x num_children: %d tc_num :0x%x\n", node->layer,
             node->info.node_teid, node->info.parent_teid, node->num_children, node->tc_num);
    uvo_sched_elem_data elem{};
    if (uvo_sched_query_elem(hw, node->info.node_teid, &elem) != UVO_SUCCESS) {
        return;
    }
    uvo_info(hw, "elem type 0x%x valid sec 0x%x\n", elem.elem_type, elem.valid_sections);
    uvo_info(hw, "generic 0x%x Flags 0x%x\n", elem.generic, elem.flags);
    uvo_info(hw, "BW Profile: CIR id 0x%x alloc 0x%x EIR id 0x%x alloc 0x%x SRL id alloc 0x%x\n", elem.cir_rl_id,
             elem.cir_bw_weight, elem.eir_rl_id, elem.eir_bw_weight, elem.srl_id);
}

void uvo_dump_port_sched(uvo_port_info* pi)
{
    if (pi == nullptr || pi->port_state != UVO_PORT_STATE_READY) {
        return;
    }
    uvo_acquire_lock(&pi->sched_lock);
    uvo_dump_sched_node(pi->hw, pi->root);
    uvo_release_lock(&pi->sched_lock);
}

int uvo_dump_sched_topology(uvo_port_info* pi)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    std::vector<uint8_t> buf(UVO_SCHED_DFLT_TOPO_BUF_SIZE);
    uint8_t branches = 0;
    if (uvo_aq_get_dflt_topo(hw, pi->lport, buf.data(), static_cast<uint16_t>(buf.size()), &branches, nullptr) !=
        UVO_SUCCESS) {
        return UVO_ERR_CFG;
    }
    static constexpr const char* types[] = {"undefined", "root port", "tc", "se generic", "sw entry point se", "leaf",
                                            "se padded"};
    uvo_info(hw, "scheduler tree topology for port %d\n", pi->lport);
    if (branches < 2 || branches > UVO_TXSCHED_MAX_BRANCHES) {
        uvo_info(hw, "CHECK: num_branches unexpected %d\n", branches);
    }
    // A branch holds at most nine elements in its 224 bytes, and the buffer so many branches.
    const size_t shown = std::min<size_t>(branches, buf.size() / sizeof(uvo_aqc_topo_branch));
    for (size_t i = 0; i < shown; ++i) {
        uvo_aqc_topo_branch branch;
        std::memcpy(&branch, buf.data() + i * sizeof(branch), sizeof(branch));
        uvo_info(hw, "\tbranch %d\n", static_cast<int>(i));
        if (branch.hdr.num_elems < 2 || branch.hdr.num_elems > UVO_SCHED_MAX_LAYERS) {
            uvo_info(hw, "CHECK: num_elems unexpected %d\n", branch.hdr.num_elems);
        }
        const uint16_t elems = std::min<uint16_t>(branch.hdr.num_elems, UVO_SCHED_MAX_LAYERS);
        for (uint16_t j = 0; j < elems; ++j) {
            const uvo_sched_elem_data& e = branch.elems[j];
            uvo_info(hw, "\t\telement %d\n", j);
            uvo_info(hw, "\t\t\tparent TEID %d\n", e.parent_teid);
            uvo_info(hw, "\t\t\tnode TEID %d\n", e.node_teid);
            uvo_info(hw, "\t\t\telement type %s\n", e.elem_type < std::size(types) ? types[e.elem_type] : "unknown");
            uvo_info(hw, "\t\t\tvalid sections\n");
            if ((e.valid_sections & UVO_AQC_ELEM_VALID_GENERIC) != 0) {
                uvo_info(hw, "\t\t\t\tgeneric section\n");
            }
            if ((e.valid_sections & UVO_AQC_ELEM_VALID_CIR) != 0) {
                uvo_info(hw, "\t\t\t\tcir bw:profile id %u, weight %u\n", e.cir_rl_id, e.cir_bw_weight);
            }
            if ((e.valid_sections & UVO_AQC_ELEM_VALID_EIR) != 0) {
                uvo_info(hw, "\t\t\t\teir bw:profile id %u, weight %u\n", e.eir_rl_id, e.eir_bw_weight);
            }
            if ((e.valid_sections & UVO_AQC_ELEM_VALID_SHARED) != 0) {
                uvo_info(hw, "\t\t\t\tshared bw: rl profile id %u\n", e.srl_id);
            }
            uvo_info(hw, "\t\t\tgeneric\n");
            uvo_info(hw, "\t\t\t\tscheduling mode %s\n", (e.generic & 0x1) != 0 ? "pss" : "bps");
            uvo_info(hw, "\t\t\t\tpriority %d\n", (e.generic >> 1) & 0x7);
            uvo_info(hw, "\t\t\t\tadjustment value %d\n", (e.generic >> 5) & 0x3);
        }
    }
    return UVO_SUCCESS;
}

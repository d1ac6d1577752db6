// The `mirka` RDMA layer's fixed values: its status codes, the signatures its objects
// carry, the protocol engine's registers of a PF and a VF, the control-QP op codes and the
// sizes the layer is built around.
#pragma once

#include <cstdint>

typedef int32_t mirka_status;

// ---- status codes (0 success) ----
constexpr mirka_status MIRKA_SUCCESS = 0;
constexpr mirka_status MIRKA_ERR_PARAM = -5;
constexpr mirka_status MIRKA_ERR_NO_MEMORY = -9;
constexpr mirka_status MIRKA_ERR_BAD_PTR = -10;
constexpr mirka_status MIRKA_ERR_INVALID_QP_ID = -12;
constexpr mirka_status MIRKA_ERR_INVALID_CQ_ID = -13;
constexpr mirka_status MIRKA_ERR_INVALID_CEQ_ID = -14;
constexpr mirka_status MIRKA_ERR_INVALID_SIZE = -16;
constexpr mirka_status MIRKA_ERR_INVALID_ARP_INDEX = -17;
constexpr mirka_status MIRKA_ERR_INVALID_FRAG_LEN = -19;
constexpr mirka_status MIRKA_ERR_QP_TOOMANY_WRS_POSTED = -20;
constexpr mirka_status MIRKA_ERR_INVALID_FRAG_COUNT = -21;
constexpr mirka_status MIRKA_ERR_QUEUE_EMPTY = -22;
constexpr mirka_status MIRKA_ERR_INVALID_PUSH_PAGE_INDEX = -25;
constexpr mirka_status MIRKA_ERR_INVALID_IMM_DATA_SIZE = -26;
constexpr mirka_status MIRKA_ERR_TIMEOUT = -27;
constexpr mirka_status MIRKA_ERR_CQP_COMPL_ERROR = -29;
constexpr mirka_status MIRKA_ERR_INVALID_VF_ID = -30;
constexpr mirka_status MIRKA_ERR_INVALID_HMCFN_ID = -31;
constexpr mirka_status MIRKA_ERR_BACKING_PAGE_ERROR = -32;
constexpr mirka_status MIRKA_ERR_NO_PBLCHUNKS_AVAILABLE = -33;
constexpr mirka_status MIRKA_ERR_INVALID_PBLE_INDEX = -34;
constexpr mirka_status MIRKA_ERR_INVALID_SD_INDEX = -35;
constexpr mirka_status MIRKA_ERR_INVALID_PAGE_DESC_INDEX = -36;
constexpr mirka_status MIRKA_ERR_INVALID_SD_TYPE = -37;
constexpr mirka_status MIRKA_ERR_INVALID_HMC_OBJ_INDEX = -39;
constexpr mirka_status MIRKA_ERR_INVALID_HMC_OBJ_COUNT = -40;
constexpr mirka_status MIRKA_ERR_INVALID_CQ_CONTEXT = -44;
constexpr mirka_status MIRKA_ERR_INVALID_VCHNL_OPCODE = -46;
constexpr mirka_status MIRKA_ERR_PE_DOORBELL_NOT_ENABLED = -47;
constexpr mirka_status MIRKA_ERR_NOT_READY = -48;  // no send function; a descriptor still referenced
constexpr mirka_status MIRKA_ERR_INVALID_CQP_CMD = -49;
constexpr mirka_status MIRKA_ERR_RING_FULL = -51;
constexpr mirka_status MIRKA_ERR_INVALID_STAG = -66;

// ---- signatures, each the ASCII letters of its name read as a little-endian word ----
constexpr uint32_t MIRKA_DEV_SIGNATURE = 0x44565347;   // "GSVD"
constexpr uint32_t MIRKA_QP_SIGNATURE = 0x51505347;    // "GSPQ": the CQP and every QP
constexpr uint32_t MIRKA_CQ_SIGNATURE = 0x43515347;    // "GSQC"
constexpr uint32_t MIRKA_CEQ_SIGNATURE = 0x43455347;   // "GSEC"
constexpr uint32_t MIRKA_AEQ_SIGNATURE = 0x41515347;   // "GSQA"
constexpr uint32_t MIRKA_PD_SIGNATURE = 0x50445347;    // "GSDP"
constexpr uint32_t MIRKA_HMC_SIGNATURE = 0x484D5347;   // "GSMH"
constexpr uint32_t MIRKA_PBLE_SIGNATURE = 0x50495347;  // "GSIP"

// ---- registers (BAR 0 offsets) of a PF and of a VF ----
struct mirka_register_pair {
    uint32_t pf;
    uint32_t vf;
};
constexpr mirka_register_pair MIRKA_CQP_DOORBELL = {0x8000, 0xBC00};
constexpr mirka_register_pair MIRKA_CQP_CONTEXT_HIGH = {0x8200, 0x9800};
constexpr mirka_register_pair MIRKA_CQP_CONTEXT_LOW = {0x8180, 0xAC00};
constexpr mirka_register_pair MIRKA_CQP_STATUS = {0x8100, 0xB800};
constexpr mirka_register_pair MIRKA_CQP_ERROR_CODES = {0x8880, 0x9C00};
constexpr mirka_register_pair MIRKA_CQP_TAIL = {0x8080, 0xA000};
constexpr mirka_register_pair MIRKA_CQ_ARM = {0x131080, 0xB400};
constexpr mirka_register_pair MIRKA_CQ_ACK = {0x131100, 0xB000};
constexpr mirka_register_pair MIRKA_AEQ_ALLOC = {0x131180, 0xA400};
constexpr uint32_t MIRKA_PE_DOORBELL_ENABLE = 0xBE484;  // PF only: bits 5:4 1 or 2
constexpr uint32_t MIRKA_CQP_TAIL_MASK = 0x7FF;
constexpr uint32_t MIRKA_CQP_TAIL_ERROR = 0x80000000;
constexpr uint32_t MIRKA_PD_REGISTER_PF = 0x000C0300;
constexpr uint32_t MIRKA_PD_REGISTER_VF = 0x000C82C0;  // + 4 x the VF's HMC function

// Offsets from BAR 0 of the doorbell areas.
constexpr mirka_register_pair MIRKA_DOORBELL_BASE = {0x3F0000, 0x10000};
constexpr mirka_register_pair MIRKA_CQ_ARM_DOORBELL = {0x4C4200, 0x2D000};
constexpr mirka_register_pair MIRKA_QP_WQE_DOORBELL = {0x4E3000, 0x30000};

// ---- control-QP op codes ----
enum mirka_cqp_op : uint8_t {
    MIRKA_CQP_OP_CREATE_QP = 0,
    MIRKA_CQP_OP_MODIFY_QP = 1,
    MIRKA_CQP_OP_DESTROY_QP = 2,
    MIRKA_CQP_OP_CREATE_CQ = 3,
    MIRKA_CQP_OP_MODIFY_CQ = 4,
    MIRKA_CQP_OP_DESTROY_CQ = 5,
    MIRKA_CQP_OP_ALLOC_STAG = 9,
    MIRKA_CQP_OP_REG_MR = 10,
    MIRKA_CQP_OP_QUERY_STAG = 11,
    MIRKA_CQP_OP_REG_SMR = 12,
    MIRKA_CQP_OP_DEALLOC_STAG = 13,
    MIRKA_CQP_OP_MANAGE_LOC_MAC_IP_TABLE = 14,
    MIRKA_CQP_OP_MANAGE_ARP = 15,
    MIRKA_CQP_OP_MANAGE_VF_PBLE_BP = 16,
    MIRKA_CQP_OP_MANAGE_PUSH_PAGES = 17,
    MIRKA_CQP_OP_UPLOAD_CONTEXT = 19,
    MIRKA_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY = 20,
    MIRKA_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE = 21,
    MIRKA_CQP_OP_CREATE_CEQ = 22,
    MIRKA_CQP_OP_DESTROY_CEQ = 24,
    MIRKA_CQP_OP_CREATE_AEQ = 25,
    MIRKA_CQP_OP_DESTROY_AEQ = 27,
    MIRKA_CQP_OP_UPDATE_PE_SDS = 31,
    MIRKA_CQP_OP_QUERY_FPM_VALUES = 32,
    MIRKA_CQP_OP_COMMIT_FPM_VALUES = 33,
    MIRKA_CQP_OP_FLUSH_WQES = 34,
    MIRKA_CQP_OP_MANAGE_APBVT = 35,
    MIRKA_CQP_OP_NOP = 36,
    MIRKA_CQP_OP_MANAGE_QUAD_HASH_TABLE_ENTRY = 37,
    MIRKA_CQP_OP_SUSPEND_QP = 41,
    MIRKA_CQP_OP_RESUME_QP = 42,
    MIRKA_CQP_OP_SHMC_PAGES_ALLOCATED = 43,
    MIRKA_CQP_OP_SET_HMC_RESOURCE_PROFILE = 45,
};

// ---- sizes ----
constexpr uint32_t MIRKA_CQP_WQE_SIZE = 64;  // bytes; 8 qwords
constexpr uint32_t MIRKA_CQP_WQE_QWORDS = 8;
constexpr uint32_t MIRKA_CQP_SIZE_MIN = 4;
constexpr uint32_t MIRKA_CQP_SIZE_MAX = 2048;
constexpr uint32_t MIRKA_CQP_POLL_TRIES = 100001;  // create, destroy and completion waits
constexpr uint32_t MIRKA_CQP_POLL_STEP_US = 10;
constexpr uint32_t MIRKA_CQP_SD_BUFFER_SIZE = 128;
constexpr uint32_t MIRKA_CQP_SD_BUFFER_ALIGNMENT = 256;
constexpr uint32_t MIRKA_CQP_HOST_CONTEXT_QWORDS = 8;
constexpr uint32_t MIRKA_MAX_CEQS = 256;
constexpr uint32_t MIRKA_MAX_VF_PER_PF = 32;
constexpr uint32_t MIRKA_CQP_CMD_COUNTERS = 31;
constexpr uint32_t MIRKA_HMC_FN_PF_LAST = 15;  // PFs 0 to 15, VFs 16 to 46
constexpr uint32_t MIRKA_HMC_FN_VF_FIRST = 16;
constexpr uint32_t MIRKA_HMC_FN_VF_LAST = 46;
constexpr uint32_t MIRKA_VCHNL_MAX_MSG_SIZE = 264;
constexpr uint32_t MIRKA_DEBUG_MASK = 0x40;  // every print of the layer
constexpr uint32_t MIRKA_DEBUG_LINE_SIZE = 500;

// The admin command interface (ACI) of the newest module-3 model: its 32-byte descriptor,
// the two register transports (the function's own CSR mechanism and the Tools register
// set), the dispatcher every command goes through, events, and the shared-code statuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module3/tolva_type.h"

// The system's admin descriptor: flags, opcode, data length and return value, two cookie
// words and 16 bytes of command parameters (bytes 16-31 of the descriptor).
struct tolva_aci_desc {
    uint16_t flags;
    uint16_t opcode;
    uint16_t datalen;
    uint16_t retval;
    uint32_t cookie_high;
    uint32_t cookie_low;
    uint8_t params[16];
};
static_assert(sizeof(tolva_aci_desc) == 32);
static_assert(offsetof(tolva_aci_desc, flags) == 0 && offsetof(tolva_aci_desc, opcode) == 2);
static_assert(offsetof(tolva_aci_desc, datalen) == 4 && offsetof(tolva_aci_desc, retval) == 6);
static_assert(offsetof(tolva_aci_desc, cookie_high) == 8 && offsetof(tolva_aci_desc, cookie_low) == 12);
static_assert(offsetof(tolva_aci_desc, params) == 16);

// Descriptor flags.
constexpr uint16_t TOLVA_ACI_FLAG_DEFAULT = 0x2000;
constexpr uint16_t TOLVA_ACI_FLAG_BUF = 0x1000;
constexpr uint16_t TOLVA_ACI_FLAG_RD = 0x0400;
constexpr uint16_t TOLVA_ACI_FLAG_LB = 0x0200;
constexpr uint16_t TOLVA_ACI_MAX_BUFFER = 4096;
constexpr uint16_t TOLVA_ACI_LARGE_BUFFER = 512;

// Opcodes of this layer and of the ownership protocol.
constexpr uint16_t TOLVA_ACI_OPC_GET_VER = 0x0001;
constexpr uint16_t TOLVA_ACI_OPC_DRIVER_VER = 0x0002;
constexpr uint16_t TOLVA_ACI_OPC_SET_PF_CONTEXT = 0x0004;
constexpr uint16_t TOLVA_ACI_OPC_LIST_FUNC_CAPS = 0x000A;
constexpr uint16_t TOLVA_ACI_OPC_LIST_DEV_CAPS = 0x000B;
constexpr uint16_t TOLVA_ACI_OPC_DISABLE_RXEN = 0x000C;
constexpr uint16_t TOLVA_ACI_OPC_GET_EVENT = 0x0014;
constexpr uint16_t TOLVA_ACI_OPC_RETRIED_IN_DIRECT_PATH = 0x06E0;
constexpr uint16_t TOLVA_ACI_OPC_NVM_WRITE = 0x0703;
constexpr uint16_t TOLVA_ACI_OPC_NVM_WRITE_ACTIVATE = 0x0707;

// ACI return code on which the transports retry.
constexpr uint16_t TOLVA_ACI_RC_EBUSY = 12;

// Shared-code statuses of the ACI beyond the layer's own.
constexpr int32_t TOLVA_ERR_NO_MEMORY = -34;
constexpr int32_t TOLVA_ERR_NOT_SUPPORTED = -45;
constexpr int32_t TOLVA_ERR_ACI_ERROR = -100;
constexpr int32_t TOLVA_ERR_ACI_DISABLED = -101;
constexpr int32_t TOLVA_ERR_ACI_TIMEOUT = -102;
constexpr int32_t TOLVA_ERR_ACI_BUSY = -103;
constexpr int32_t TOLVA_ERR_ACI_NO_WORK = -104;
constexpr int32_t TOLVA_ERR_ACI_NO_EVENTS = -105;

// Registers of the two transports.
constexpr uint32_t TOLVA_REG_CSR_HICR = 0x82048;
constexpr uint32_t TOLVA_REG_CSR_DESCRIPTOR = 0x85000;
constexpr uint32_t TOLVA_REG_CSR_EVENT_DESCRIPTOR = 0x85020;
constexpr uint32_t TOLVA_REG_CSR_BUFFER = 0x84000;
constexpr uint32_t TOLVA_REG_EVENT_PENDING = 0x83048;
constexpr uint32_t TOLVA_REG_TOOLS_BUFFER = 0x81000;
constexpr uint32_t TOLVA_REG_TOOLS_DESCRIPTOR = 0x82000;
constexpr uint32_t TOLVA_REG_TOOLS_STAMP = 0x8200C;
constexpr uint32_t TOLVA_REG_TOOLS_EVENT_DESCRIPTOR = 0x82020;
constexpr uint32_t TOLVA_REG_TOOLS_HICR = 0x82040;
constexpr uint32_t TOLVA_REG_TOOLS_ENABLE = 0x82044;
constexpr uint32_t TOLVA_HICR_ENABLED = 0x1;
constexpr uint32_t TOLVA_HICR_PENDING = 0x2;
constexpr uint32_t TOLVA_HICR_SYNC_ANSWER = 0x4;
constexpr uint32_t TOLVA_HICR_ASYNC_ANSWER = 0x8;

// An event the firmware delivered: its descriptor and data.
struct tolva_aci_event {
    tolva_aci_desc desc;
    uint16_t msg_len;
    uint16_t buf_len;
    uint8_t* msg_buf;
};

// Parameter bytes of a descriptor, counted from the start of the descriptor as the
// commands' layouts count them (16-31).
inline uint8_t& tolva_aci_byte(tolva_aci_desc& Desc, uint32_t Byte) { return Desc.params[Byte - 16]; }
uint32_t tolva_aci_get32(const tolva_aci_desc& Desc, uint32_t Byte);
void tolva_aci_put32(tolva_aci_desc& Desc, uint32_t Byte, uint32_t Value);

void tolva_fill_default_direct_cmd_desc(tolva_aci_desc* Desc, uint16_t Opcode);
int32_t tolva_aci_send_cmd(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize);
int32_t tolva_aci_send_cmd_sc(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize);
int32_t tolva_aci_send_cmd_execute(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize);
int32_t tolva_tools_aci_send_cmd(tolva_hw* hw, tolva_aci_desc* Desc, void* Buffer, uint16_t BufferSize);
bool tolva_should_retry_aci_send_cmd_execute(uint16_t Opcode);
bool tolva_aci_check_event_pending(tolva_hw* hw);
int32_t tolva_aci_get_event(tolva_hw* hw, tolva_aci_event* Event, bool* Pending);
int32_t tolva_init_aci(tolva_hw* hw);
void tolva_shutdown_aci(tolva_hw* hw);
void tolva_aci_debug(tolva_hw* hw, const tolva_aci_desc* Desc, const void* Buffer, uint16_t BufferSize);
void tolva_aci_debug_array(tolva_hw* hw, const uint8_t* Bytes, uint32_t Length);

// The ACI lock: empty, so that every direct command and event fetch stays bracketed.
inline void tolva_init_lock(tolva_hw*) {}
inline void tolva_acquire_lock(tolva_hw*) {}
inline void tolva_release_lock(tolva_hw*) {}
inline void tolva_destroy_lock(tolva_hw*) {}

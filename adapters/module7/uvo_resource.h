// Firmware resources (the resource lock and device resource allocation), device resets
// with the wait for their completion, and the device-ID tests of the `uvo` layer.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// ---- resource lock ----
constexpr uint16_t UVO_NVM_RES_ID = 1;
constexpr uint16_t UVO_GLOBAL_CFG_LOCK_RES_ID = 4;
constexpr uint16_t UVO_RES_READ = 1;
constexpr uint16_t UVO_RES_WRITE = 2;
// Answers of the global configuration lock in the status field.
constexpr uint16_t UVO_RES_GLBL_SUCCESS = 0;
constexpr uint16_t UVO_RES_GLBL_IN_PROG = 1;
constexpr uint16_t UVO_RES_GLBL_DONE = 2;
constexpr uint32_t UVO_RES_POLLING_DELAY_MS = 10;
// The longest each resource is asked for; a release gives up after it.
constexpr uint32_t UVO_NVM_RES_TIMEOUT_MS = 180000;
constexpr uint32_t UVO_NVM_RES_TIMEOUT_HAPS_MS = 360000;  // platform type 4
constexpr uint32_t UVO_GLOBAL_CFG_LOCK_TIMEOUT_MS = 3000;
constexpr uint32_t UVO_GLOBAL_CFG_LOCK_TIMEOUT_HAPS_MS = 60000;

// timeout: in, the time asked for (ms); out, the time granted or remaining.
int uvo_aq_req_res(uvo_hw* hw, uint16_t resource, uint16_t access, uint32_t* timeout);
int uvo_aq_release_res(uvo_hw* hw, uint16_t resource);
// 0, UVO_ERR_AQ_NO_WORK (another agent did the work already), or the failure.
int uvo_acquire_res(uvo_hw* hw, uint16_t resource, uint16_t access, uint32_t timeout);
// Retries a release that times out, bounded by the resource's time-out.
void uvo_release_res(uvo_hw* hw, uint16_t resource);
uint32_t uvo_res_timeout_ms(const uvo_hw* hw, uint16_t resource);

// ---- device resources ----
int uvo_aq_alloc_free_res(uvo_hw* hw, uint16_t entries, void* buf, uint16_t buf_size, uint16_t opcode,
                          uvo_aq_desc** cd);
int uvo_alloc_hw_res(uvo_hw* hw, uint16_t type, uint16_t count, bool shared, uint16_t* ids);
int uvo_free_hw_res(uvo_hw* hw, uint16_t type, uint16_t count, const uint16_t* ids);

// ---- resets ----
enum uvo_reset_req : uint32_t {
    UVO_RESET_INVAL = 0,
    UVO_RESET_CORER = 1,
    UVO_RESET_GLOBR = 2,
    UVO_RESET_EMPR = 3,
    UVO_RESET_PFR = 4,
};

constexpr uint32_t UVO_GLGEN_RTRIG = 0xB8190;  // bit 0 CoreR, bit 1 GlobalR, bit 2 EMP reset
constexpr uint32_t UVO_GLGEN_RSTCTL = 0xB8180;  // bits 0-5: reset delay count
constexpr uint32_t UVO_GLGEN_RSTAT = 0xB8188;   // bits 0-1: a device reset is under way
constexpr uint32_t UVO_GLNVM_ULD = 0xB6008;
constexpr uint32_t UVO_GLNVM_ULD_ALL_LOADED = 0x33B;
constexpr uint32_t UVO_PFGEN_CTRL = 0x91000;  // bit 0: PF reset in progress

// 0, UVO_ERR_RESET_FAILED, or UVO_ERR_PARAM for an unknown request.
int uvo_reset(uvo_hw* hw, uint32_t request);
int uvo_wait_reset_done(uvo_hw* hw);

// ---- device tests ----
bool uvo_is_sarvel(const uvo_hw* hw);
bool uvo_is_sartok(const uvo_hw* hw);
bool uvo_is_sarvel_sma_board(const uvo_hw* hw);
bool uvo_is_dev_group_a(const uvo_hw* hw);
bool uvo_is_dev_group_b(const uvo_hw* hw);
bool uvo_is_clk4_dev(const uvo_hw* hw);
void uvo_set_sw_rule_flag(uvo_hw* hw);

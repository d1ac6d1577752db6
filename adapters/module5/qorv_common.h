// Shared-code set-up of the `qorv` layer: the device table by which `qorv_set_mac_type`
// decides the MAC type, the set-up of the context, its capability flags, the resets and
// the quiesce before stop.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

constexpr uint16_t QORV_VENDOR_ID = 0x8086;

// Device IDs first..last (vendor QORV_VENDOR_ID) have the MAC type.
struct qorv_device_range {
    uint16_t first;
    uint16_t last;
    uint32_t mac_type;
};

inline constexpr qorv_device_range qorv_device_table[] = {
    {0x0CF8, 0x0CF8, QORV_MAC_RUNDAL},    {0x0D58, 0x0D58, QORV_MAC_RUNDAL},
    {0x0DD2, 0x0DD2, QORV_MAC_RUNDAL},    {0x101F, 0x101F, QORV_MAC_RUNDAL},
    {0x104E, 0x104F, QORV_MAC_RUNDAL},    {0x154B, 0x154B, QORV_MAC_RUNDAL},
    {0x1572, 0x1574, QORV_MAC_RUNDAL},    {0x1580, 0x158B, QORV_MAC_RUNDAL},
    {0x15FF, 0x15FF, QORV_MAC_RUNDAL},    {0xFAFA, 0xFAFA, QORV_MAC_RUNDAL},
    {0x154C, 0x154C, QORV_MAC_RUNDAL_VF}, {0x1571, 0x1571, QORV_MAC_RUNDAL_VF},
    {0x1889, 0x1889, QORV_MAC_RUNDAL_VF}, {0xFAFB, 0xFAFB, QORV_MAC_RUNDAL_VF},
    {0x0DDA, 0x0DDA, QORV_MAC_RUPSI},     {0x374C, 0x374C, QORV_MAC_RUPSI},
    {0x37CC, 0x37CC, QORV_MAC_RUPSI},     {0x37CE, 0x37D3, QORV_MAC_RUPSI},
    {0xF0A2, 0xF0A2, QORV_MAC_RUPSI},     {0x374D, 0x374D, QORV_MAC_RUPSI_VF},
    {0x37CD, 0x37CD, QORV_MAC_RUPSI_VF},  {0xF0A3, 0xF0A4, QORV_MAC_RUPSI_VF},
};

// The MAC type from the device table: QORV_STATUS_SUCCESS, or
// QORV_STATUS_DEVICE_NOT_SUPPORTED (MAC type unchanged) for a foreign vendor.
qorv_status qorv_set_mac_type(qorv_hw* hw);

// MAC type, port, PF number and emulation flag, then the NVM description: -11 unless
// the MAC type is 1 or 3, else the result of `qorv_init_nvm`.
qorv_status qorv_init_shared_code(qorv_hw* hw);
// Rebuilds `flags` from the MAC type and the firmware API version in `aq`.
void qorv_set_hw_flags(qorv_hw* hw);

// ---- resets ----
constexpr uint32_t QORV_GLOBAL_RESET_STEPS_PER_DELAY = 20;  // polls per unit of the reset delay
constexpr uint32_t QORV_GLOBAL_RESET_MAX_STEPS = 160;
constexpr uint32_t QORV_GLOBAL_RESET_POLL_MS = 100;
constexpr uint32_t QORV_FW_RESET_POLLS = 1000;
constexpr uint32_t QORV_FW_RESET_POLL_MS = 10;
constexpr uint32_t QORV_PF_RESET_POLLS = 1000;
constexpr uint32_t QORV_PF_RESET_POLL_MS = 1;
constexpr uint32_t QORV_FPGA_RESET_DELAY = 8;
constexpr uint32_t QORV_FPGA_PF_RESET_EXTRA_MS = 500;
constexpr uint32_t QORV_FPGA_RESET_SETTLE_MS = 2000;

// 0, or -15 when a reset did not complete.
qorv_status qorv_pf_reset(qorv_hw* hw);
// 0 once no global reset is in progress within retry_limit polls, else -15.
qorv_status qorv_poll_globr(qorv_hw* hw, uint32_t retry_limit);
// Quiesces the interrupts and queues of this PF.
void qorv_clear_hw(qorv_hw* hw);
// queue counts from this PF's first queue.
void qorv_tx_queue_pre_disable(qorv_hw* hw, uint16_t queue, bool enable);

// -10 for a multicast (broadcast included) or all-zero address.
qorv_status qorv_validate_mac_addr(const uint8_t* mac);
// Bus type, width and speed from a PCIe link status word.
void qorv_set_bus_info(qorv_hw* hw, uint16_t link_status);

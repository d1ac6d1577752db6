// The veldalan family's PHY-side services: K1 (the MAC-PHY interconnect's low-power state),
// EEE by the partner's ability, the PHY reset with its post-reset configuration (LCD
// configuration from the NVM, OEM bits, SMBus address), the EMI registers, the gigabit
// downshift pulse and the jumbo-frame workaround of MAC types 23-30.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// PHY register page.register as the PHY operations take it: page x 32 plus the register's
// low five bits, and the register's higher bits (the wake-up page's registers above 31)
// from bit 21 up.
constexpr uint32_t gemra_phy_reg_offset(uint32_t page, uint32_t reg)
{
    return (reg & ~0x1Fu) << 16 | page << 5 | (reg & 0x1Fu);
}

// K1 on or off in interconnect register 7; the PHY semaphore is held by the caller.
int32_t gemra_configure_k1_veldalan(gemra_hw* hw, bool enable);
// Jumbo frames through the PHY: receive addresses and their CRCs handed to it, CRC
// stripping and the interconnect and PHY settings for long frames; 0 on other MAC types.
int32_t gemra_jq_jumbo_workaround_veldalan(gemra_hw* hw, bool enable);
// The receive addresses into the PHY's wake-up page.
void gemra_copy_rx_addrs_to_phy_veldalan(gemra_hw* hw);
// IEEE 802.3 CRC-32 of a 6-byte address.
uint32_t gemra_calc_rx_da_crc(const uint8_t* address);
// An EMI register (its address written to PHY register 16, the data through 17) with
// the PHY semaphore held.
int32_t gemra_read_emi_reg_locked(gemra_hw* hw, uint16_t address, uint16_t* data);
int32_t gemra_write_emi_reg_locked(gemra_hw* hw, uint16_t address, uint16_t data);
// K1 beacon or K1 off by speed once type 23's link is up.
int32_t gemra_k1_workaround_jq(gemra_hw* hw);
// EEE at the speeds both ends advertise (givon and jarnu PHYs).
int32_t gemra_set_eee_trublan(gemra_hw* hw);
int32_t gemra_gig_downshift_workaround_veldalan(gemra_hw* hw);
void gemra_gate_hw_phy_config_veldalan(gemra_hw* hw, bool gate);
int32_t gemra_phy_hw_reset_veldalan(gemra_hw* hw);
int32_t gemra_post_phy_reset_veldalan(gemra_hw* hw);
int32_t gemra_sw_lcd_config_veldalan(gemra_hw* hw);
int32_t gemra_oem_bits_config_veldalan(gemra_hw* hw, bool d0_state);
// The SMBus address from the straps into the PHY, with the semaphore held.
int32_t gemra_write_smbus_addr(gemra_hw* hw);
// Read-modify-write of a PHY register (page.register as page x 32 + register), without
// and with the semaphore held; the first failing access is the result.
int32_t gemra_modify_phy_reg_veldalan(gemra_hw* hw, uint32_t offset, uint16_t clear, uint16_t set);
int32_t gemra_modify_phy_reg_locked_veldalan(gemra_hw* hw, uint32_t offset, uint16_t clear, uint16_t set);
// FWSM's firmware-valid bit.
bool gemra_fw_valid_veldalan(const gemra_hw* hw);
// The per-PHY writes after a reset: type 22's wz PHYs, type 23's jq PHY, device 0xF0FE.
int32_t gemra_wz_phy_workarounds_veldalan(gemra_hw* hw);
int32_t gemra_jq_phy_workarounds_veldalan(gemra_hw* hw);
int32_t gemra_wz_phy_tuning_workaround_veldalan(gemra_hw* hw);
int32_t gemra_set_mdio_slow_mode_wz(gemra_hw* hw);
// K1 off at 1000 Mb/s on type 22 (the NVM's K1 setting otherwise); 0 on other types.
int32_t gemra_k1_gig_workaround_wz(gemra_hw* hw, bool link);

// The PHY brought out of SMBus mode (gemra_veldalan_phy_flow.cpp): the access check, the
// LANPHYPC toggle and the init workarounds of types 22-30.
bool gemra_check_phy_access_trublan(gemra_hw* hw);
void gemra_toggle_lanphypc_trub_skel(gemra_hw* hw);
int32_t gemra_init_phy_workarounds_trublan(gemra_hw* hw);
// Type 19's interconnect lock-loss workaround and its switch (other types: a message).
void gemra_set_trvk_lock_loss_workaround_veldalan(gemra_hw* hw, bool enable);
bool gemra_get_trvk_lock_loss_workaround_veldalan(gemra_hw* hw);
int32_t gemra_trvk_lock_loss_workaround_veldalan(gemra_hw* hw);
// The power-state sequences offered to the caller: suspend, resume and the PHY
// power-down workarounds.
void gemra_suspend_workarounds_veldalan(gemra_hw* hw);
int32_t gemra_resume_workarounds_trublan(gemra_hw* hw);
void gemra_wosk3_phy_powerdown_workaround_veldalan(gemra_hw* hw);
int32_t gemra_wz_phy_powerdown_workaround_veldalan(gemra_hw* hw);

// The veldalan family's PHY-side services: K1 (the MAC-PHY interconnect's low-power state)
// and the jumbo-frame workaround of MAC types 23-30.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// K1 on or off in interconnect register 7; the PHY semaphore is held by the caller.
int32_t gemra_configure_k1_veldalan(gemra_hw* hw, bool enable);
// Jumbo frames through the PHY: receive addresses and their CRCs handed to it, CRC
// stripping and the interconnect and PHY settings for long frames; 0 on other MAC types.
int32_t gemra_jq_jumbo_workaround_veldalan(gemra_hw* hw, bool enable);
// The receive addresses into the PHY's wake-up page.
void gemra_copy_rx_addrs_to_phy_veldalan(gemra_hw* hw);
// IEEE 802.3 CRC-32 of a 6-byte address.
uint32_t gemra_calc_rx_da_crc(const uint8_t* address);

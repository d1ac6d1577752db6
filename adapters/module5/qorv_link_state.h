// What module 5 keeps per adapter for its link, loopback and PHY-register slots.
#pragma once

#include <cstdint>

struct qorv_link_state {
    uint32_t saved_mac_loopback;  // register 0x8C260 + index before the register method enabled MAC loopback
    uint8_t mac_loopback_saved;
    uint8_t vsi_loopback;         // switch loopback (a VEB) is on
    uint16_t loopback_veb_seid;   // the VEB made for switch loopback, 0 for none
    uint32_t phy_addresses[4];    // MDIO addresses of the PHYs of ports 0-3, filled lazily
    uint8_t phy_port_map[4];      // for each PHY index the port it serves
    uint8_t phy_index;            // the current PHY, 0-3
    uint32_t phy_id;              // 0 or 0xDEADBEAF: not read yet
    uint8_t phy_id_nvm_port;      // the I2C port of the PHY ID NVM (device 0xA8), 1 or 3
    uint8_t phy_id_nvm_present;
    uint32_t phy_flash_address;
    uint8_t i2c_bit_bang_port;    // the I2C port whose lines the combined protocol drives   // the MDIO address at which the PHY's own flash answered
};

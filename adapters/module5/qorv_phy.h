// The `qorv` layer's external-PHY access: clause-22 and clause-45 frames through the MAC's
// MDIO controller, the firmware's PHY-register and PHY-activity commands, the PHY's LEDs
// and the MAC's LED pins, and the low-power-idle status, counters and durations.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

// MDIO controller registers of MDIO port m.
constexpr uint32_t QORV_MDIO_COMMAND = 0x0008818C;
constexpr uint32_t QORV_MDIO_DATA = 0x0008819C;
constexpr uint32_t QORV_MDIO_ADDRESSES = 0x000881C0;
constexpr uint32_t QORV_MDIO_BUSY = 1u << 30;
constexpr uint32_t QORV_MDIO_POLLS = 1000;
constexpr uint32_t QORV_MDIO_POLL_US = 10;

// PHY interfaces of the PHY-register commands.
constexpr uint8_t QORV_PHY_INTERFACE_EXTERNAL = 1;
constexpr uint8_t QORV_PHY_INTERFACE_MODULE = 2;
constexpr uint8_t QORV_PHY_INTERFACE_EEPROM_MAILBOX = 3;

// LED pins and the PHY's LED registers.
constexpr uint32_t QORV_GPIO_CONTROL = 0x00088100;
constexpr uint32_t QORV_LED_FIRST_PIN = 22;
constexpr uint32_t QORV_LED_LAST_PIN = 29;
constexpr uint32_t QORV_PHY_LED_DEVICE = 0x1E;
constexpr uint32_t QORV_PHY_LED_FIRST = 0xC430;
constexpr uint32_t QORV_PHY_LED_LAST = 0xC432;
constexpr uint32_t QORV_PHY_LED_SPARE = 0xC433;
constexpr uint16_t QORV_PHY_LED_LINK_MODE = 0x00F0;
constexpr uint16_t QORV_PHY_LED_MANUAL_ON = 0x0100;

// Low-power-idle registers and the statistics record.
constexpr uint32_t QORV_LPI_STATUS = 0x001E4320;
constexpr uint32_t QORV_LPI_TX_COUNT = 0x001E43C0;
constexpr uint32_t QORV_LPI_RX_COUNT = 0x001E43A0;
struct qorv_lpi_stats {
    uint32_t tx_lpi_status;
    uint32_t rx_lpi_status;
};

qorv_status qorv_read_phy_register_clause22(qorv_hw* hw, uint16_t reg, uint8_t phy_addr, uint16_t* value);
qorv_status qorv_write_phy_register_clause22(qorv_hw* hw, uint16_t reg, uint8_t phy_addr, uint16_t value);
qorv_status qorv_read_phy_register_clause45(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr,
                                            uint16_t* value);
qorv_status qorv_write_phy_register_clause45(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr,
                                             uint16_t value);
// Clause 45 or clause 22 by device ID; -7 for a device without a PHY on the MDIO bus.
qorv_status qorv_read_phy_register(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr, uint16_t* value);
qorv_status qorv_write_phy_register(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr, uint16_t value);
uint8_t qorv_get_phy_address(qorv_hw* hw, uint8_t port);
qorv_status qorv_blink_phy_link_led(qorv_hw* hw, uint32_t time_s, uint32_t interval_ms);

qorv_status qorv_aq_set_phy_register(qorv_hw* hw, uint8_t phy_select, uint8_t dev_addr, bool page_change,
                                     bool set_mdio, uint8_t mdio_num, uint32_t reg_addr, uint32_t reg_val,
                                     qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_phy_register(qorv_hw* hw, uint8_t phy_select, uint8_t dev_addr, bool page_change,
                                     bool set_mdio, uint8_t mdio_num, uint32_t reg_addr, uint32_t* reg_val,
                                     qorv_asq_cmd_details* details);
qorv_status qorv_aq_run_phy_activity(qorv_hw* hw, uint16_t activity_id, uint32_t opcode, uint32_t* cmd_status,
                                     uint32_t* data0, uint32_t* data1, qorv_asq_cmd_details* details);

qorv_status qorv_led_set_reg(qorv_hw* hw, uint16_t led_addr, uint32_t value);
qorv_status qorv_led_get_reg(qorv_hw* hw, uint16_t led_addr, uint32_t* value);
qorv_status qorv_led_set_phy(qorv_hw* hw, bool on, uint16_t led_addr, uint32_t mode);
qorv_status qorv_led_get_phy(qorv_hw* hw, uint16_t* led_addr, uint16_t* value);
uint32_t qorv_led_is_mine(qorv_hw* hw, uint32_t pin);
uint32_t qorv_led_get(qorv_hw* hw);
bool qorv_led_get_blink(qorv_hw* hw);
void qorv_led_set(qorv_hw* hw, uint32_t mode, bool blink);

qorv_status qorv_get_phy_lpi_status(qorv_hw* hw, qorv_lpi_stats* stats);
qorv_status qorv_get_lpi_counters(qorv_hw* hw, uint32_t* tx_counter, uint32_t* rx_counter, bool* is_clear);
qorv_status qorv_lpi_stat_update(qorv_hw* hw, bool offset_loaded, uint64_t* tx_offset, uint64_t* tx_stat,
                                 uint64_t* rx_offset, uint64_t* rx_stat);
qorv_status qorv_get_lpi_duration(qorv_hw* hw, const qorv_lpi_stats* stats, uint64_t* tx_duration,
                                  uint64_t* rx_duration);

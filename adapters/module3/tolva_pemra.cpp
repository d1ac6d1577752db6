// The `tolva` layer's third generation (Pemra), a MAC with an internal 10GBASE-T copper
// PHY: its set-up over the generic tables, media, physical layer and link capabilities
// from the PHY, the link set-up, the device reset under the software/firmware
// synchronisation, the start, LED blinking with a forced link, and the PHY's thermal
// sensor.
#include "adapters/module3/tolva_pemra.h"
#include "adapters/module3/tolva_datapath.h"

#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"
#include "adapters/module3/tolva_bypass.h"
#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_rx_addrs.h"
#include "adapters/module3/tolva_rx_filters.h"

namespace {

constexpr uint16_t EMULATION_DEVICE = 0xF0C2;
constexpr int32_t TOLVA_ERR_FEATURE_NOT_SUPPORTED = -36;

constexpr uint32_t CTRL_LNK_RST = 0x00000008;
constexpr uint32_t CTRL_RST = 0x04000000;
constexpr uint32_t CTRL_RST_MASK = CTRL_LNK_RST | CTRL_RST;
constexpr uint32_t RESET_POLLS = 10;
constexpr uint32_t RESET_SETTLE_MS = 100;
constexpr uint32_t EMULATION_RESET_WAIT_MS = 1000;
constexpr uint32_t STATUS_LAN_ID_1 = 1u << 2;

constexpr uint32_t REG_RXPBSIZE0 = 0x03C00;
constexpr uint32_t RXPBSIZE_384KB = 0x00060000;
constexpr uint32_t REG_MACC = 0x04330;
constexpr uint32_t MACC_FORCE_LINK_10G = 0x00070001;  // force link up, force speed 10 Gb/s

constexpr uint32_t LED_MODE_MASK = 0xF;
constexpr uint32_t LED_BLINK = 0x80;
constexpr uint32_t LED_LINK_ACTIVE = 0x4;
constexpr uint32_t LED_LAST = 3;

constexpr uint32_t FWSM_ARC_SUBSYSTEM = 0xE;
constexpr uint32_t FWSM_THERMAL_SENSOR = 0x1;

// PHY registers: PMA/PMD extended abilities (device 1); temperature and its two
// thresholds (device 30), each value in the high byte.
constexpr uint32_t MDIO_PMA_PMD_DEV = 1;
constexpr uint32_t MDIO_VENDOR_1_DEV = 30;
constexpr uint32_t PHY_EXT_ABILITY = 0x000B;
constexpr uint16_t EXT_ABILITY_10GBASE_T = 1u << 2;
constexpr uint16_t EXT_ABILITY_1000BASE_T = 1u << 5;
constexpr uint16_t EXT_ABILITY_100BASE_TX = 1u << 7;
constexpr uint32_t PHY_TEMPERATURE = 0xC820;
constexpr uint32_t PHY_CAUTION_THRESHOLD = 0xC421;
constexpr uint32_t PHY_MAX_OPERATING_THRESHOLD = 0xC423;
constexpr uint64_t LAYER_10GBASE_T = 0x1;
constexpr uint64_t LAYER_1000BASE_T = 0x2;
constexpr uint64_t LAYER_100BASE_TX = 0x4;

uint32_t Fwsm(const tolva_hw* hw) { return tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)); }

// One device reset under the synchronisation: false when it cannot be had.
bool ResetOnce(tolva_hw* hw, uint32_t Mask)
{
    const int32_t status = tolva_acquire_swfw_semaphore(hw, Mask);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: semaphore failed with %d\n", "tolva_reset_hw_Pemra", status);
        return false;
    }
    tolva_write_reg(hw, TOLVA_CTRL, tolva_read_reg(hw, TOLVA_CTRL) | CTRL_RST);
    tolva_write_flush(hw);
    tolva_release_swfw_semaphore(hw, Mask);
    return true;
}

// The thermal operations answer only on this generation and later, on port 0, with the
// firmware's thermal support: 0 when the sensor may be read.
int32_t ThermalRefusal(tolva_hw* hw)
{
    if (hw->mac.type < tolva_mac_Pemra || (tolva_read_reg(hw, TOLVA_STATUS) & STATUS_LAN_ID_1) != 0) {
        return TOLVA_NOT_IMPLEMENTED;
    }
    return hw->mac.thermal_sensor_enabled == 0 ? TOLVA_ERR_FEATURE_NOT_SUPPORTED : TOLVA_SUCCESS;
}

int32_t ReadVendorRegister(tolva_hw* hw, uint32_t Register, uint16_t* Value)
{
    return hw->phy.ops.read_reg != nullptr ? hw->phy.ops.read_reg(hw, Register, MDIO_VENDOR_1_DEV, Value)
                                           : TOLVA_NOT_IMPLEMENTED;
}

}  // namespace

bool tolva_poll_reset_done_Pemra(tolva_hw* hw)
{
    for (uint32_t poll = 0; poll < RESET_POLLS; poll++) {
        tolva_usec_delay(1);
        if ((tolva_read_reg(hw, TOLVA_CTRL) & CTRL_RST_MASK) == 0) {
            return true;
        }
    }
    return false;
}

int32_t tolva_init_ops_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_init_phy_ops_generic(hw);
    const int32_t status = tolva_init_ops_generic(hw);
    tolva_init_datapath_ops_pavil_Pemra(hw);
    if (hw->device_id == EMULATION_DEVICE) {
        hw->mac.emulation_platform = 1;
    }

    tolva_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tolva_init_eeprom_params_Pemra;
    eeprom.read = tolva_read_eerd_Pemra;
    eeprom.read_buffer = tolva_read_eerd_buffer_Pemra;
    eeprom.write = tolva_write_eewr_Pemra;
    eeprom.write_buffer = tolva_write_eewr_buffer_Pemra;
    eeprom.validate_checksum = tolva_validate_eeprom_checksum_Pemra;
    eeprom.update_checksum = tolva_update_eeprom_checksum_Pemra;
    eeprom.calc_checksum = tolva_calc_eeprom_checksum_Pemra;
    eeprom.get_protected_blocks = tolva_get_protected_blocks_Pemra;

    hw->phy.ops.init = tolva_init_phy_ops_generic;
    hw->phy.ops.reset = nullptr;
    hw->phy.ops.set_phy_power = tolva_set_copper_phy_power;

    tolva_mac_operations& mac = hw->mac.ops;
    mac.reset_hw = tolva_reset_hw_Pemra;
    mac.start_hw = tolva_start_hw_Pemra;
    mac.enable_relaxed_ordering = tolva_enable_relaxed_ordering_gen2;
    mac.get_media_type = tolva_get_media_type_Pemra;
    mac.get_supported_physical_layer = tolva_get_supported_physical_layer_Pemra;
    mac.read_analog_reg8 = nullptr;
    mac.write_analog_reg8 = nullptr;
    mac.get_device_caps = tolva_get_device_caps_generic;
    mac.acquire_swfw_sync = tolva_acquire_swfw_sync_Pemra;
    mac.release_swfw_sync = tolva_release_swfw_sync_Pemra;
    mac.init_swfw_sync = tolva_init_swfw_sync_Pemra;
    mac.check_link = tolva_check_mac_link_generic;
    mac.get_link_capabilities = tolva_get_link_capabilities_Pemra;
    if (hw->mac.emulation_platform == 0) {
        mac.setup_link = tolva_setup_mac_link_Pemra;
    }
    mac.get_thermal_sensor_data = tolva_get_thermal_sensor_data_Pemra;
    mac.init_thermal_sensor_thresh = tolva_init_thermal_sensor_thresh_Pemra;
    mac.blink_led_start = tolva_blink_led_start_Pemra;
    mac.blink_led_stop = tolva_blink_led_stop_Pemra;
    mac.set_fw_drv_ver = tolva_set_fw_drv_ver_generic;
    tolva_init_storage_addr_ops(hw);
    tolva_init_vlan_pool_ops(hw);
    tolva_install_mbx_params_pf(hw);
    tolva_init_bypass_ops(hw);
    // The datapath functions of the generic layer join their slots with their code.

    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.num_rar_entries = 128;
    hw->mac.rar_highwater = 1;
    hw->mac.rx_pb_size = 384;
    hw->mac.max_tx_queues = 128;
    hw->mac.max_rx_queues = 128;
    hw->mac.max_msix_vectors = tolva_get_pcie_msix_count_generic(hw);
    hw->mac.arc_subsystem_valid = (Fwsm(hw) & FWSM_ARC_SUBSYSTEM) != 0 ? 1 : 0;
    return status;
}

uint32_t tolva_get_media_type_Pemra(tolva_hw*) { return tolva_media_type_copper; }

uint64_t tolva_get_supported_physical_layer_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint16_t ability = 0;
    if (hw->phy.ops.read_reg != nullptr) {
        hw->phy.ops.read_reg(hw, PHY_EXT_ABILITY, MDIO_PMA_PMD_DEV, &ability);
    }
    uint64_t layer = 0;
    layer |= (ability & EXT_ABILITY_10GBASE_T) != 0 ? LAYER_10GBASE_T : 0;
    layer |= (ability & EXT_ABILITY_1000BASE_T) != 0 ? LAYER_1000BASE_T : 0;
    layer |= (ability & EXT_ABILITY_100BASE_TX) != 0 ? LAYER_100BASE_TX : 0;
    return layer;
}

int32_t tolva_get_link_capabilities_Pemra(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    if (hw->mac.emulation_platform != 0) {
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = false;
    } else {
        tolva_get_copper_link_capabilities_generic(hw, Speed, Autoneg);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_mac_link_Pemra(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    return tolva_setup_phy_link_speed(hw, Speed, Wait);
}

int32_t tolva_start_hw_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_set_phy_power(hw, true);
    const int32_t status = tolva_start_hw_generic(hw);
    if (status == TOLVA_SUCCESS) {
        tolva_start_hw_gen2(hw);
    }
    return status;
}

int32_t tolva_reset_hw_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    int32_t status = tolva_stop_adapter(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_clear_tx_pending(hw);

    for (bool again = true; again;) {
        if (!ResetOnce(hw, mask)) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        status = TOLVA_SUCCESS;
        if (!tolva_poll_reset_done_Pemra(hw)) {
            status = TOLVA_ERR_RESET_FAILED;
            TOLVA_DEBUG("%s: Reset polling failed to complete.\n\n", __func__);
        }
        if (hw->mac.emulation_platform != 0) {
            tolva_msec_delay(EMULATION_RESET_WAIT_MS);
        }
        tolva_msec_delay(RESET_SETTLE_MS);
        // The stop's primary-disable handshake may ask for a second reset.
        again = (hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
        hw->mac.flags &= static_cast<uint8_t>(~TOLVA_FLAGS_DOUBLE_RESET_REQUIRED);
    }

    tolva_write_reg(hw, REG_RXPBSIZE0, RXPBSIZE_384KB);
    tolva_restore_addresses_after_reset(hw);
    if ((Fwsm(hw) & FWSM_THERMAL_SENSOR) != 0) {
        hw->mac.thermal_sensor_enabled = 1;
    }
    return status;
}

int32_t tolva_blink_led_start_Pemra(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    if (Index > LED_LAST) {
        return TOLVA_ERR_PARAM;
    }
    uint32_t speed = 0;
    bool up = false;
    tolva_check_link(hw, &speed, &up, false);
    if (!up) {
        tolva_write_reg(hw, REG_MACC, tolva_read_reg(hw, REG_MACC) | MACC_FORCE_LINK_10G);
    }
    const uint32_t shift = 8 * Index;
    uint32_t led = tolva_read_reg(hw, TOLVA_LEDCTL) & ~(LED_MODE_MASK << shift);
    tolva_write_reg(hw, TOLVA_LEDCTL, led | LED_BLINK << shift);
    tolva_write_flush(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_blink_led_stop_Pemra(tolva_hw* hw, uint32_t Index)
{
    if (Index > LED_LAST) {
        return TOLVA_ERR_PARAM;
    }
    TOLVA_TRACE();
    const uint32_t shift = 8 * Index;
    uint32_t led = tolva_read_reg(hw, TOLVA_LEDCTL) & ~((LED_MODE_MASK | LED_BLINK) << shift);
    tolva_write_reg(hw, TOLVA_LEDCTL, led | LED_LINK_ACTIVE << shift);
    tolva_write_reg(hw, REG_MACC, tolva_read_reg(hw, REG_MACC) & ~MACC_FORCE_LINK_10G);
    tolva_write_flush(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_get_thermal_sensor_data_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t refused = ThermalRefusal(hw);
    if (refused != TOLVA_SUCCESS) {
        return refused;
    }
    uint16_t value = 0;
    const int32_t status = ReadVendorRegister(hw, PHY_TEMPERATURE, &value);
    if (status == TOLVA_SUCCESS) {
        hw->mac.thermal_sensor_data[0].temp = static_cast<uint8_t>(value >> 8);
    }
    return status;
}

int32_t tolva_init_thermal_sensor_thresh_Pemra(tolva_hw* hw)
{
    TOLVA_TRACE();
    std::memset(hw->mac.thermal_sensor_data, 0, sizeof(hw->mac.thermal_sensor_data));
    const int32_t refused = ThermalRefusal(hw);
    if (refused != TOLVA_SUCCESS) {
        return refused;
    }
    uint16_t caution = 0;
    int32_t status = ReadVendorRegister(hw, PHY_CAUTION_THRESHOLD, &caution);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint16_t maximum = 0;
    status = ReadVendorRegister(hw, PHY_MAX_OPERATING_THRESHOLD, &maximum);
    if (status == TOLVA_SUCCESS) {
        tolva_thermal_sensor& sensor = hw->mac.thermal_sensor_data[0];
        sensor.location = 1;
        sensor.caution_thresh = static_cast<uint8_t>(caution >> 8);
        sensor.max_op_thresh = static_cast<uint8_t>(maximum >> 8);
    }
    return status;
}

// The `tolva` layer's generic datapath functions: receive enable and disable with the
// VM-to-VM loopback kept as it was, the receive-DMA switch, the security receive path,
// the transmit-queue toggle of one pool, packet-buffer sizing, the priority map, the
// link-mode register without protection, and the pavil thermal sensors of the EEPROM.
#include "adapters/module3/tolva_datapath.h"

#include <algorithm>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t REG_RXCTRL = 0x3000;
constexpr uint32_t RXCTRL_ENABLE = 1u << 0;
constexpr uint32_t REG_VT_LOOPBACK = 0x8220;
constexpr uint32_t REG_SEC_RX_CONTROL = 0x8D00;
constexpr uint32_t SEC_RX_DISABLE = 1u << 1;
constexpr uint32_t REG_SEC_RX_STATUS = 0x8D04;
constexpr uint32_t SEC_RX_READY = 1u << 0;
constexpr uint32_t SEC_RX_POLLS = 4000;
constexpr uint32_t SEC_RX_POLL_US = 10;
constexpr uint32_t REG_VT_MODE = 0x11050;
constexpr uint32_t REG_TXDCTL = 0x6028;
constexpr uint32_t QUEUE_STRIDE = 0x40;
constexpr uint32_t TXDCTL_ENABLE = 1u << 25;
constexpr uint32_t REG_RXPBSIZE = 0x3C00;
constexpr uint32_t REG_TXPBSIZE = 0xCC00;
constexpr uint32_t REG_TXPBTHRESH = 0x4950;
constexpr uint32_t PACKET_BUFFERS = 8;
constexpr uint32_t TX_PACKET_BUFFER = 0x28000;
constexpr uint32_t TX_THRESHOLD_ONE = 150;
constexpr uint32_t REG_UP_TC_MAP = 0x3020;
constexpr uint32_t REG_AUTOC = 0x42A0;
constexpr uint32_t REG_STATUS = 0x8;
constexpr uint32_t STATUS_SECOND_PORT = 1u << 2;
constexpr uint16_t EEPROM_SENSOR_POINTER = 0x26;
constexpr uint8_t SENSOR_DEVICE = 0xF8;
constexpr uint8_t SENSOR_TEMPERATURE[] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t SENSOR_THRESHOLD[] = {0x20, 0x19, 0x1A, 0x30};
constexpr uint32_t SENSORS = 3;

// The thermal functions serve the first pavil port only.
bool SensorPort(tolva_hw* hw)
{
    return hw->mac.type == tolva_mac_pavil && (tolva_read_reg(hw, REG_STATUS) & STATUS_SECOND_PORT) == 0;
}

// The sensor table's control word, or false where the EEPROM describes no supported sensor.
bool SensorTable(tolva_hw* hw, uint16_t* Pointer, uint16_t* Control, int32_t* Error)
{
    *Error = tolva_read_eeprom(hw, EEPROM_SENSOR_POINTER, Pointer);
    if (*Error != TOLVA_SUCCESS || *Pointer == 0 || *Pointer == 0xFFFF) {
        return false;
    }
    *Error = tolva_read_eeprom(hw, *Pointer, Control);
    return *Error == TOLVA_SUCCESS && (*Control & 0x38) == 0;
}

uint32_t Location(uint16_t Word) { return Word >> 10 & 0xF; }
uint32_t Index(uint16_t Word) { return Word >> 8 & 0x3; }

}  // namespace

int32_t tolva_enable_rx_dma_generic(tolva_hw* hw, uint32_t Value)
{
    TOLVA_TRACE();
    if ((Value & RXCTRL_ENABLE) != 0) {
        tolva_enable_rx(hw);
    } else {
        tolva_disable_rx(hw);
    }
    return TOLVA_SUCCESS;
}

void tolva_disable_rx_generic(tolva_hw* hw)
{
    const uint32_t rxctrl = tolva_read_reg(hw, REG_RXCTRL);
    if ((rxctrl & RXCTRL_ENABLE) == 0) {
        return;
    }
    if (hw->mac.type != tolva_mac_pavek) {
        const uint32_t loopback = tolva_read_reg(hw, REG_VT_LOOPBACK);
        hw->mac.vt_loopback_restore = (loopback & 1) != 0 ? 1 : 0;
        if ((loopback & 1) != 0) {
            tolva_write_reg(hw, REG_VT_LOOPBACK, loopback & ~1u);
        }
    }
    tolva_write_reg(hw, REG_RXCTRL, rxctrl & ~RXCTRL_ENABLE);
}

void tolva_enable_rx_generic(tolva_hw* hw)
{
    tolva_write_reg(hw, REG_RXCTRL, tolva_read_reg(hw, REG_RXCTRL) | RXCTRL_ENABLE);
    if (hw->mac.type != tolva_mac_pavek && hw->mac.vt_loopback_restore != 0) {
        tolva_write_reg(hw, REG_VT_LOOPBACK, tolva_read_reg(hw, REG_VT_LOOPBACK) | 1);
        hw->mac.vt_loopback_restore = 0;
    }
}

int32_t tolva_disable_sec_rx_path_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, REG_SEC_RX_CONTROL, tolva_read_reg(hw, REG_SEC_RX_CONTROL) | SEC_RX_DISABLE);
    for (uint32_t poll = 0; poll < SEC_RX_POLLS; poll++) {
        if ((tolva_read_reg(hw, REG_SEC_RX_STATUS) & SEC_RX_READY) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(SEC_RX_POLL_US);
    }
    TOLVA_DEBUG("%s: Rx unit being enabled before security path fully disabled.  Continuing with init.\n", __func__);
    return TOLVA_SUCCESS;
}

int32_t tolva_enable_sec_rx_path_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, REG_SEC_RX_CONTROL, tolva_read_reg(hw, REG_SEC_RX_CONTROL) & ~SEC_RX_DISABLE);
    tolva_write_flush(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_toggle_pool_tx_queues_generic(tolva_hw* hw, uint32_t Pool)
{
    if (Pool > 63) {
        return TOLVA_ERR_PARAM;
    }
    constexpr uint32_t queuesByMode[] = {0, 8, 4, 2};
    const uint32_t perPool = queuesByMode[tolva_read_reg(hw, REG_VT_MODE) & 3];
    if (perPool == 0) {
        return TOLVA_ERR_CONFIG;
    }
    for (uint32_t q = Pool * perPool; q < (Pool + 1) * perPool; q++) {
        const uint32_t offset = REG_TXDCTL + QUEUE_STRIDE * q;
        tolva_write_reg(hw, offset, tolva_read_reg(hw, offset) | TXDCTL_ENABLE);
        tolva_write_flush(hw);
        tolva_write_reg(hw, offset, tolva_read_reg(hw, offset) & ~TXDCTL_ENABLE);
        tolva_write_flush(hw);
    }
    return TOLVA_SUCCESS;
}

void tolva_set_rxpba_generic(tolva_hw* hw, int32_t NumPb, uint32_t Headroom, int32_t Strategy)
{
    const uint32_t buffers = NumPb > 0 ? static_cast<uint32_t>(NumPb) : 1;
    const uint32_t rx = hw->mac.rx_pb_size - Headroom;
    if (Strategy == 0) {
        for (uint32_t i = 0; i < buffers && i < PACKET_BUFFERS; i++) {
            tolva_write_reg(hw, REG_RXPBSIZE + 4 * i, (rx / buffers) << 10);
        }
    } else if (Strategy == 1) {
        const uint32_t half = buffers / 2;
        const uint32_t big = (rx * 5) / (buffers * 4);
        const uint32_t rest = buffers - half;
        for (uint32_t i = 0; i < buffers && i < PACKET_BUFFERS; i++) {
            const uint32_t kb = i < half ? big : (rx - half * big) / rest;
            tolva_write_reg(hw, REG_RXPBSIZE + 4 * i, kb << 10);
        }
    }
    const bool unknown = NumPb <= 0 && Strategy != 0 && Strategy != 1;
    for (uint32_t i = 0; i < buffers && i < PACKET_BUFFERS; i++) {
        const uint32_t size = unknown ? TX_PACKET_BUFFER : TX_PACKET_BUFFER / buffers;
        tolva_write_reg(hw, REG_TXPBSIZE + 4 * i, size);
        tolva_write_reg(hw, REG_TXPBTHRESH + 4 * i, unknown ? TX_THRESHOLD_ONE : (size >> 10) - 10);
    }
    for (uint32_t i = buffers; i < PACKET_BUFFERS; i++) {
        tolva_write_reg(hw, REG_RXPBSIZE + 4 * i, 0);
        tolva_write_reg(hw, REG_TXPBSIZE + 4 * i, 0);
        tolva_write_reg(hw, REG_TXPBTHRESH + 4 * i, 0);
    }
}

void tolva_get_up_tc_map_generic(tolva_hw* hw, uint8_t* Map)
{
    const uint32_t value = tolva_read_reg(hw, REG_UP_TC_MAP);
    for (uint32_t i = 0; i < 8; i++) {
        Map[i] = static_cast<uint8_t>(value >> (3 * i) & 7);
    }
}

int32_t tolva_prot_autoc_read_generic(tolva_hw* hw, bool* Locked, uint32_t* Value)
{
    *Locked = false;
    *Value = tolva_read_reg(hw, REG_AUTOC);
    return TOLVA_SUCCESS;
}

int32_t tolva_prot_autoc_write_generic(tolva_hw* hw, uint32_t Value, bool)
{
    tolva_write_reg(hw, REG_AUTOC, Value);
    return TOLVA_SUCCESS;
}

int32_t tolva_get_thermal_sensor_data_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (!SensorPort(hw)) {
        return TOLVA_NOT_IMPLEMENTED;
    }
    uint16_t pointer = 0;
    uint16_t control = 0;
    int32_t error = TOLVA_SUCCESS;
    if (!SensorTable(hw, &pointer, &control, &error)) {
        return error != TOLVA_SUCCESS ? error : TOLVA_NOT_IMPLEMENTED;
    }
    const uint32_t sensors = std::min<uint32_t>(control & 7, SENSORS);
    for (uint32_t i = 0; i < sensors; i++) {
        uint16_t word = 0;
        error = tolva_read_eeprom(hw, static_cast<uint16_t>(pointer + 1 + i), &word);
        if (error != TOLVA_SUCCESS) {
            return error;
        }
        if (Location(word) != 0) {
            error = tolva_read_i2c_byte(hw, SENSOR_TEMPERATURE[Index(word)], SENSOR_DEVICE,
                                        &hw->mac.thermal_sensor_data[i].temp);
            if (error != TOLVA_SUCCESS) {
                return error;
            }
        }
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_init_thermal_sensor_thresh_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    for (tolva_thermal_sensor& sensor : hw->mac.thermal_sensor_data) {
        sensor = {};
    }
    if (!SensorPort(hw)) {
        return TOLVA_NOT_IMPLEMENTED;
    }
    uint16_t pointer = 0;
    if (tolva_read_eeprom(hw, EEPROM_SENSOR_POINTER, &pointer) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", __func__, EEPROM_SENSOR_POINTER);
        return TOLVA_NOT_IMPLEMENTED;
    }
    uint16_t control = 0;
    if (pointer == 0 || pointer == 0xFFFF) {
        return TOLVA_NOT_IMPLEMENTED;
    }
    if (tolva_read_eeprom(hw, pointer, &control) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", __func__, pointer);
        return TOLVA_NOT_IMPLEMENTED;
    }
    if ((control & 0x38) != 0) {
        return TOLVA_NOT_IMPLEMENTED;
    }
    const uint8_t delta = static_cast<uint8_t>(control >> 6 & 0x1F);
    for (uint32_t i = 0; i < (control & 7u); i++) {
        uint16_t word = 0;
        const uint16_t at = static_cast<uint16_t>(pointer + 1 + i);
        if (tolva_read_eeprom(hw, at, &word) != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", __func__, at);
            continue;
        }
        const uint8_t threshold = static_cast<uint8_t>(word);
        tolva_write_i2c_byte(hw, SENSOR_THRESHOLD[Index(word)], SENSOR_DEVICE, threshold);
        if (i < SENSORS && Location(word) != 0) {
            hw->mac.thermal_sensor_data[i] = {static_cast<uint8_t>(Location(word)), 0, threshold,
                                              static_cast<uint8_t>(threshold - delta)};
        }
    }
    return TOLVA_SUCCESS;
}

void tolva_init_datapath_ops_generic(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.enable_rx_dma = tolva_enable_rx_dma_generic;
    mac.disable_rx = tolva_disable_rx_generic;
    mac.enable_rx = tolva_enable_rx_generic;
    mac.prot_autoc_read = tolva_prot_autoc_read_generic;
    mac.prot_autoc_write = tolva_prot_autoc_write_generic;
    mac.toggle_pool_tx_queues = tolva_toggle_pool_tx_queues_generic;
}

void tolva_init_datapath_ops_pavil_Pemra(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.disable_sec_rx_path = tolva_disable_sec_rx_path_generic;
    mac.enable_sec_rx_path = tolva_enable_sec_rx_path_generic;
    mac.setup_rxpba = tolva_set_rxpba_generic;
    mac.get_up_tc_map = tolva_get_up_tc_map_generic;
    if (hw->mac.type == tolva_mac_pavil) {
        mac.get_thermal_sensor_data = tolva_get_thermal_sensor_data_generic;
        mac.init_thermal_sensor_thresh = tolva_init_thermal_sensor_thresh_generic;
    }
}

// The Penko generation's set-up and MAC operations: DMA coalescing thresholds by traffic
// class, malicious-driver detection reports by pool mode, pool anti-spoofing and
// pruning, EEE through the PHY or the side-band registers, the driver-information
// message and receive disabling through the firmware, and the external PHY's LEDs.
#include "adapters/module3/tolva_penko.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pemra.h"

namespace {

constexpr uint32_t REG_DMACR = 0x02400;
constexpr uint32_t DMACR_ENABLE = 1u << 31;
constexpr uint32_t DMACR_KEEP = 0xFF000000;
constexpr uint32_t DMACR_ON = 0x90000000;  // enable and manageability indication
constexpr uint32_t DMACR_TC_SHIFT = 16;
constexpr uint32_t DMACR_TC_MASK = 0xFFu << DMACR_TC_SHIFT;
constexpr uint32_t REG_DMCTH = 0x03300;
constexpr uint32_t DMCTH_MASK = 0x1FF;
constexpr uint32_t REG_RXPBSIZE = 0x03C00;
constexpr uint32_t REG_MAXFRS = 0x04268;
constexpr uint32_t MAXFRS_KB_SHIFT = 26;  // bits 16-31 in bytes, in KB
constexpr uint32_t TRAFFIC_CLASSES = 8;
constexpr uint32_t REG_MRQC = 0x05818;
constexpr uint32_t REG_TXMDD = 0x08130;
constexpr uint32_t REG_RXMDD = 0x02FB0;
constexpr uint32_t MDD_REPORTS = 4;
constexpr uint32_t REG_DMATXCTL = 0x04A80;
constexpr uint32_t DMATXCTL_MDD = 0x60;
constexpr uint32_t REG_RDRXCTL = 0x02F00;
constexpr uint32_t RDRXCTL_MDD = 0x30000000;
constexpr uint32_t REG_PFVFSPOOF = 0x08200;
constexpr uint32_t ETHERTYPE_SPOOF_SHIFT = 16;
constexpr uint32_t REG_PFFLPL = 0x050B0;
constexpr uint32_t REG_PFFLPH = 0x050B4;
constexpr uint32_t POOLS = 64;
constexpr uint32_t REG_RXCTRL = 0x03000;
constexpr uint32_t RXCTRL_ENABLE = 1u << 0;
constexpr uint32_t REG_PFDTXGSWC = 0x08220;
constexpr uint32_t PFDTXGSWC_LOOPBACK = 1u << 0;
constexpr uint32_t REG_EEER = 0x043A0;
constexpr uint32_t EEER_LPI = 0x30000;

constexpr uint32_t PHY_EEE_ADVERTISEMENT = 0x003C;
constexpr uint32_t PHY_DEVICE_AUTONEG = 7;
constexpr uint16_t PHY_EEE_10G_1G = 0xC;
constexpr uint32_t SIDEBAND_PORT0 = 0x420C;
constexpr uint32_t SIDEBAND_PORT1 = 0x820C;
constexpr uint32_t SIDEBAND_FEC = 1u << 15;
constexpr uint32_t SIDEBAND_KR_KX_EEE = 0x05000000;
constexpr uint32_t PHY_LED_PROVISIONING = 0xC430;
constexpr uint32_t PHY_DEVICE_VENDOR = 30;
constexpr uint16_t PHY_LED_MANUAL_ON = 1u << 8;
constexpr uint32_t LEDS = 3;

constexpr uint8_t DRIVER_INFO_COMMAND = 0xDD;
constexpr uint32_t DRIVER_INFO_BYTES = 48;
constexpr uint32_t DRIVER_INFO_HEADER = 9;
constexpr uint32_t DRIVER_INFO_MAX_TEXT = 39;
constexpr uint32_t DRIVER_INFO_TRIES = 4;
constexpr uint8_t DISABLE_RX_COMMAND = 0xDE;
constexpr uint32_t DISABLE_RX_BYTES = 8;

uint32_t Read(tolva_hw* hw, uint32_t Register) { return tolva_read_reg(hw, Register); }
void Write(tolva_hw* hw, uint32_t Register, uint32_t Value) { tolva_write_reg(hw, Register, Value); }
void Change(tolva_hw* hw, uint32_t Register, uint32_t Bits, bool Set)
{
    const uint32_t value = Read(hw, Register);
    Write(hw, Register, Set ? value | Bits : value & ~Bits);
}

// The pool mode decides how many queues each VF owns: its shift and mask.
uint32_t QueueShift(tolva_hw* hw)
{
    switch (Read(hw, REG_MRQC) & 0xF) {
    case 0xC: return 3;
    case 0xA:
    case 0xD: return 2;
    default: return 1;
    }
}

bool IsOneOf(uint16_t Id, std::initializer_list<uint16_t> Ids) { return std::find(Ids.begin(), Ids.end(), Id) != Ids.end(); }

// The KR/KX EEE and FEC capability bits of the port's side-band register.
int32_t SetSidebandEee(tolva_hw* hw, bool Enable)
{
    const uint32_t reg = hw->bus.lan_id == 0 ? SIDEBAND_PORT0 : SIDEBAND_PORT1;
    uint32_t value = 0;
    const int32_t status = tolva_read_cyvra_sb_reg(hw, reg, 0, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    value = Enable ? (value & ~SIDEBAND_FEC) | SIDEBAND_KR_KX_EEE : (value | SIDEBAND_FEC) & ~SIDEBAND_KR_KX_EEE;
    return tolva_write_cyvra_sb_reg(hw, reg, 0, value);
}

void SetPhyEee(tolva_hw* hw, bool Enable)
{
    uint16_t value = 0;
    tolva_read_phy_reg(hw, PHY_EEE_ADVERTISEMENT, PHY_DEVICE_AUTONEG, &value);
    value = Enable ? value | PHY_EEE_10G_1G : value & ~PHY_EEE_10G_1G;
    tolva_write_phy_reg(hw, PHY_EEE_ADVERTISEMENT, PHY_DEVICE_AUTONEG, value);
}

int32_t SetPhyLed(tolva_hw* hw, uint32_t Index, bool On)
{
    if (Index >= LEDS) {
        return TOLVA_ERR_PARAM;
    }
    uint16_t value = 0;
    tolva_read_phy_reg(hw, PHY_LED_PROVISIONING + Index, PHY_DEVICE_VENDOR, &value);
    value = On ? value | PHY_LED_MANUAL_ON : value & ~PHY_LED_MANUAL_ON;
    tolva_write_phy_reg(hw, PHY_LED_PROVISIONING + Index, PHY_DEVICE_VENDOR, value);
    return On ? tolva_led_on_generic(hw, Index) : tolva_led_off_generic(hw, Index);
}

}  // namespace

int32_t tolva_init_ops_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    // Penko starts from the generation before it.
    const int32_t status = tolva_init_ops_Pemra(hw);
    if (hw->device_id == 0xF0C6) {
        hw->mac.emulation_platform = 1;
    }
    tolva_mac_operations& mac = hw->mac.ops;
    mac.dmac_config = tolva_dmac_config_Penko;
    mac.dmac_config_tcs = tolva_dmac_config_tcs_Penko;
    mac.dmac_update_tcs = tolva_dmac_update_tcs_Penko;
    mac.setup_eee = tolva_setup_eee_Penko;
    mac.set_pool_pruning = tolva_set_source_address_pruning_Penko;
    mac.set_ethertype_anti_spoofing = tolva_set_ethertype_anti_spoofing_Penko;
    mac.disable_mdd = tolva_disable_mdd_Penko;
    mac.enable_mdd = tolva_enable_mdd_Penko;
    mac.mdd_event = tolva_mdd_event_Penko;
    mac.restore_mdd_vf = tolva_restore_mdd_vf_Penko;
    mac.disable_rx = tolva_disable_rx_penko;
    mac.set_fw_drv_ver = tolva_set_fw_drv_ver_penko;
    if (hw->device_id == 0x15AD || hw->device_id == 0x15C8) {
        mac.led_on = tolva_led_on_t_Penkoem;
        mac.led_off = tolva_led_off_t_Penkoem;
    } else if (hw->device_id == 0x15AE) {
        mac.led_on = nullptr;
        mac.led_off = nullptr;
    }

    tolva_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tolva_init_eeprom_params_Penko;
    eeprom.read = tolva_read_ee_hostif_Penko;
    eeprom.read_buffer = tolva_read_ee_hostif_buffer_Penko;
    eeprom.write = tolva_write_ee_hostif_Penko;
    eeprom.write_buffer = tolva_write_ee_hostif_buffer_Penko;
    eeprom.validate_checksum = tolva_validate_eeprom_checksum_Penko;
    eeprom.update_checksum = tolva_update_eeprom_checksum_Penko;
    eeprom.calc_checksum = tolva_calc_eeprom_checksum_Penko;
    eeprom.get_protected_blocks = tolva_get_protected_blocks_Penko;
    return status;
}

int32_t tolva_dmac_config_tcs_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    const struct tolva_dmac_config& config = hw->mac.dmac_config;
    uint32_t headroom = 85;
    if (config.link_speed == TOLVA_LINK_SPEED_10_FULL || config.link_speed == TOLVA_LINK_SPEED_100_FULL) {
        headroom = 1;
    } else if (config.link_speed == TOLVA_LINK_SPEED_1GB_FULL) {
        headroom = 9;
    }
    const uint32_t maxFrame = Read(hw, REG_MAXFRS) >> MAXFRS_KB_SHIFT;
    for (uint32_t tc = 0; tc < TRAFFIC_CLASSES; tc++) {
        uint32_t value = Read(hw, REG_DMCTH + 4 * tc) & ~DMCTH_MASK;
        if (tc < config.num_tcs) {
            const uint32_t size = (Read(hw, REG_RXPBSIZE + 4 * tc) >> 10) & 0x3FF;
            const bool room = size > headroom && size - headroom >= maxFrame;
            value |= room ? size - headroom : maxFrame;
        }
        Write(hw, REG_DMCTH + 4 * tc, value);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_dmac_config_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    const struct tolva_dmac_config& config = hw->mac.dmac_config;
    Change(hw, REG_DMACR, DMACR_ENABLE, false);
    if (config.watchdog_timer == 0) {
        return TOLVA_SUCCESS;
    }
    tolva_dmac_config_tcs_Penko(hw);
    uint32_t value = (Read(hw, REG_DMACR) & DMACR_KEEP) | (uint32_t{config.watchdog_timer} * 100) / 4096;
    if (config.fcoe_en != 0) {
        value |= ((1u << config.fcoe_tc) << DMACR_TC_SHIFT) & DMACR_TC_MASK;
    }
    Write(hw, REG_DMACR, value | DMACR_ON);
    return TOLVA_SUCCESS;
}

int32_t tolva_dmac_update_tcs_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    Change(hw, REG_DMACR, DMACR_ENABLE, false);
    tolva_dmac_config_tcs_Penko(hw);
    Change(hw, REG_DMACR, DMACR_ENABLE, true);
    return TOLVA_SUCCESS;
}

void tolva_mdd_event_Penko(tolva_hw* hw, uint32_t* VfBitmap)
{
    TOLVA_TRACE();
    const uint32_t shift = QueueShift(hw);
    for (uint32_t i = 0; i < MDD_REPORTS; i++) {
        const uint32_t report = Read(hw, REG_TXMDD + 4 * i) | Read(hw, REG_RXMDD + 4 * i);
        for (uint32_t bit = 0; bit < 32; bit++) {
            if ((report & (1u << bit)) != 0) {
                const uint32_t vf = (32 * i + bit) >> shift;
                VfBitmap[vf / 32] |= 1u << (vf % 32);
            }
        }
    }
}

void tolva_disable_mdd_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    Change(hw, REG_DMATXCTL, DMATXCTL_MDD, false);
    Change(hw, REG_RDRXCTL, RDRXCTL_MDD, false);
}

void tolva_enable_mdd_Penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    Change(hw, REG_DMATXCTL, DMATXCTL_MDD, true);
    Change(hw, REG_RDRXCTL, RDRXCTL_MDD, true);
}

void tolva_restore_mdd_vf_Penko(tolva_hw* hw, uint32_t Vf)
{
    TOLVA_TRACE();
    const uint32_t queues = 1u << QueueShift(hw);
    const uint32_t first = Vf * queues;
    const uint32_t clear = ((1u << queues) - 1) << (first % 32);
    Write(hw, REG_TXMDD + 4 * (first / 32), clear);
    Write(hw, REG_RXMDD + 4 * (first / 32), clear);
}

void tolva_set_ethertype_anti_spoofing_Penko(tolva_hw* hw, bool Enable, int32_t Pool)
{
    TOLVA_TRACE();
    const uint32_t pool = static_cast<uint32_t>(Pool);
    Change(hw, REG_PFVFSPOOF + 4 * (pool / 8), 1u << (ETHERTYPE_SPOOF_SHIFT + pool % 8), Enable);
}

void tolva_set_source_address_pruning_Penko(tolva_hw* hw, bool Enable, uint32_t Pool)
{
    if (Pool >= POOLS) {
        return;
    }
    uint64_t pools = uint64_t{Read(hw, REG_PFFLPH)} << 32 | Read(hw, REG_PFFLPL);
    pools = Enable ? pools | uint64_t{1} << Pool : pools & ~(uint64_t{1} << Pool);
    Write(hw, REG_PFFLPL, static_cast<uint32_t>(pools));
    Write(hw, REG_PFFLPH, static_cast<uint32_t>(pools >> 32));
}

int32_t tolva_enable_eee_penko(tolva_hw* hw)
{
    if (hw->mac.type == tolva_mac_Penko) {
        SetPhyEee(hw, true);
        return TOLVA_SUCCESS;
    }
    return IsOneOf(hw->device_id, {0x15A7, 0x15C2, 0x15C3}) ? SetSidebandEee(hw, true) : TOLVA_SUCCESS;
}

int32_t tolva_disable_eee_penko(tolva_hw* hw)
{
    if (hw->mac.type == tolva_mac_Penko || hw->mac.type == tolva_mac_Pesvo) {
        SetPhyEee(hw, false);
        return TOLVA_SUCCESS;
    }
    return IsOneOf(hw->device_id, {0x15A7, 0x15AB, 0x15C2, 0x15C3}) ? SetSidebandEee(hw, false) : TOLVA_SUCCESS;
}

int32_t tolva_setup_eee_Penko(tolva_hw* hw, bool Enable)
{
    TOLVA_TRACE();
    const uint32_t value = Read(hw, REG_EEER);
    const int32_t status = Enable ? tolva_enable_eee_penko(hw) : tolva_disable_eee_penko(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    Write(hw, REG_EEER, Enable ? value | EEER_LPI : value & ~EEER_LPI);
    return TOLVA_SUCCESS;
}

int32_t tolva_set_fw_drv_ver_penko(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t Sub,
                                   uint16_t Length, const char* Text)
{
    TOLVA_TRACE();
    if (Length == 0 || Length > DRIVER_INFO_MAX_TEXT || Text == nullptr) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    std::array<uint8_t, DRIVER_INFO_BYTES> command{};
    command[0] = DRIVER_INFO_COMMAND;
    command[1] = static_cast<uint8_t>(Length + 5);
    command[4] = static_cast<uint8_t>(hw->bus.func);
    command[5] = Sub;
    command[6] = Build;
    command[7] = Minor;
    command[8] = Major;
    std::memcpy(&command[DRIVER_INFO_HEADER], Text, Length);
    command[3] = tolva_calculate_checksum(command.data(), Length + DRIVER_INFO_HEADER);
    int32_t status = TOLVA_ERR_HOST_INTERFACE_COMMAND;
    std::array<uint8_t, DRIVER_INFO_BYTES> reply{};
    for (uint32_t attempt = 0; attempt < DRIVER_INFO_TRIES && status != TOLVA_SUCCESS; attempt++) {
        reply = command;
        status = tolva_host_interface_command(hw, reply.data(), DRIVER_INFO_BYTES, TOLVA_HI_COMMAND_TIMEOUT, true);
    }
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return reply[2] == TOLVA_HI_STATUS_SUCCESS ? TOLVA_SUCCESS : TOLVA_ERR_HOST_INTERFACE_COMMAND;
}

void tolva_disable_rx_penko(tolva_hw* hw)
{
    TOLVA_TRACE();
    if ((Read(hw, REG_RXCTRL) & RXCTRL_ENABLE) == 0) {
        return;
    }
    const uint32_t loopback = Read(hw, REG_PFDTXGSWC);
    hw->mac.vt_loopback_restore = (loopback & PFDTXGSWC_LOOPBACK) != 0 ? 1 : 0;
    if (hw->mac.vt_loopback_restore != 0) {
        Write(hw, REG_PFDTXGSWC, loopback & ~PFDTXGSWC_LOOPBACK);
    }
    uint8_t command[DISABLE_RX_BYTES] = {DISABLE_RX_COMMAND, 1, 0, 0xFF, hw->bus.lan_id, 0, 0, 0};
    if (tolva_host_interface_command(hw, command, DISABLE_RX_BYTES, TOLVA_HI_COMMAND_TIMEOUT, true) != TOLVA_SUCCESS) {
        const uint32_t value = Read(hw, REG_RXCTRL);
        if ((value & RXCTRL_ENABLE) != 0) {
            Write(hw, REG_RXCTRL, value & ~RXCTRL_ENABLE);
        }
    }
}

int32_t tolva_led_on_t_Penkoem(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    return SetPhyLed(hw, Index, true);
}

int32_t tolva_led_off_t_Penkoem(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    return SetPhyLed(hw, Index, false);
}

// The generation-independent MAC functions of the `tolva` layer: the generic table set-up,
// hardware initialisation and start, statistics clearing, the stop sequence with the PCIe
// primary-disable handshake and the drain of pending transactions, bus information and
// the port number, the MSI-X vector count, relaxed ordering and the manageability tests.
#include <array>
#include <initializer_list>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_datapath.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_rx_addrs.h"
#include "adapters/module3/tolva_rx_filters.h"

namespace {

constexpr uint32_t CTRL_PRIMARY_DISABLE = 0x4;
constexpr uint32_t STATUS_PRIMARY_ENABLE = 1u << 19;
constexpr uint32_t CTRL_EXT_NS_DIS = 1u << 16;
constexpr uint32_t REG_EIMC = 0x888;
constexpr uint32_t REG_EICR = 0x800;
constexpr uint32_t REG_MACC = 0x4240;
constexpr uint32_t REG_GCR_EXT = 0x11050;
constexpr uint32_t REG_MANC = 0x5820;
constexpr uint32_t REG_RTTDQSEL = 0x4904;
constexpr uint32_t REG_RTTBCNRC = 0x4984;
constexpr uint32_t MANC_RCV_TCO_EN = 1u << 17;

// PCI Express configuration words at their byte offsets.
constexpr uint32_t PCIE_DEVICE_STATUS = 0xAA;
constexpr uint32_t PCIE_LINK_STATUS = 0xB2;
constexpr uint32_t PCIE_DEVICE_CONTROL2 = 0xC8;
constexpr uint16_t PCIE_TRANSACTION_PENDING = 1u << 5;

constexpr uint32_t PRIMARY_DISABLE_POLLS = 800;
constexpr uint32_t POLL_MICROSECONDS = 100;

uint32_t TxDescriptorControl(uint32_t Queue) { return 0x6028 + 0x40 * Queue; }
uint32_t RxDescriptorControl(uint32_t Queue) { return Queue < 64 ? 0x1028 + 0x40 * Queue : 0xC028 + 0x40 * (Queue - 64); }
uint32_t TxControl(uint32_t Queue) { return 0x600C + 0x40 * Queue; }
uint32_t RxControl(uint32_t Queue)
{
    if (Queue < 16) {
        return 0x2200 + 4 * Queue;
    }
    return Queue < 64 ? 0x100C + 0x40 * Queue : 0xC00C + 0x40 * (Queue - 64);
}

// Bit 11 of every transmit queue, bits 13 and 15 of every receive queue: relaxed ordering
// of the descriptor and data writes.
constexpr uint32_t TX_RELAXED_WRITE = 1u << 11;
constexpr uint32_t RX_RELAXED_WRITES = (1u << 13) | (1u << 15);

void SetQueueOrdering(tolva_hw* hw, bool Relaxed)
{
    for (uint32_t queue = 0; queue < hw->mac.max_tx_queues; queue++) {
        const uint32_t value = tolva_read_reg(hw, TxControl(queue));
        tolva_write_reg(hw, TxControl(queue), Relaxed ? value | TX_RELAXED_WRITE : value & ~TX_RELAXED_WRITE);
    }
    for (uint32_t queue = 0; queue < hw->mac.max_rx_queues; queue++) {
        const uint32_t value = tolva_read_reg(hw, RxControl(queue));
        tolva_write_reg(hw, RxControl(queue), Relaxed ? value | RX_RELAXED_WRITES : value & ~RX_RELAXED_WRITES);
    }
}

// Reads each register once: the statistics clear on read.
void ReadAll(tolva_hw* hw, std::initializer_list<uint32_t> Registers)
{
    for (uint32_t reg : Registers) {
        tolva_read_reg(hw, reg);
    }
}

void ReadRange(tolva_hw* hw, uint32_t First, uint32_t Last)
{
    for (uint32_t reg = First; reg <= Last; reg += 4) {
        tolva_read_reg(hw, reg);
    }
}

// Waits up to Polls times 100 us for the PCIe transaction-pending bit to clear.
bool WaitTransactionsDone(tolva_hw* hw, uint32_t Polls)
{
    for (uint32_t poll = 0; poll < Polls; poll++) {
        tolva_usec_delay(POLL_MICROSECONDS);
        if ((KelReadAdapterPciExConfig16(hw->back, PCIE_DEVICE_STATUS) & PCIE_TRANSACTION_PENDING) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t tolva_init_ops_generic(tolva_hw* hw)
{
    // The EEPROM control register decides the read pair before anything else runs.
    const uint32_t eec = tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_EEC));
    TOLVA_TRACE();
    const bool registerInterface = (eec & (1u << 8)) != 0;

    tolva_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tolva_init_eeprom_params_generic;
    eeprom.read = registerInterface ? tolva_read_eerd_generic : tolva_read_eeprom_bit_bang_generic;
    eeprom.read_buffer = registerInterface ? tolva_read_eerd_buffer_generic : tolva_read_eeprom_buffer_bit_bang_generic;
    eeprom.write = tolva_write_eeprom_generic;
    eeprom.write_buffer = tolva_write_eeprom_buffer_bit_bang_generic;
    eeprom.validate_checksum = tolva_validate_eeprom_checksum_generic;
    eeprom.update_checksum = tolva_update_eeprom_checksum_generic;
    eeprom.calc_checksum = tolva_calc_eeprom_checksum_generic;
    eeprom.get_protected_block_size = tolva_get_protected_block_size_generic;
    eeprom.read_protected_blocks = tolva_read_protected_blocks_generic;
    eeprom.write_protected_blocks = tolva_write_protected_blocks_generic;
    eeprom.read_pba_string = tolva_read_pba_string_generic;

    tolva_mac_operations& mac = hw->mac.ops;
    mac.init_hw = tolva_init_hw_generic;
    mac.reset_hw = nullptr;
    mac.start_hw = tolva_start_hw_generic;
    mac.clear_hw_cntrs = tolva_clear_hw_cntrs_generic;
    mac.get_media_type = nullptr;
    mac.get_supported_physical_layer = nullptr;
    mac.stop_adapter = tolva_stop_adapter_generic;
    mac.get_bus_info = tolva_get_bus_info_generic;
    mac.set_lan_id = tolva_set_lan_id_multi_port_pcie;
    mac.acquire_swfw_sync = tolva_acquire_swfw_sync;
    mac.release_swfw_sync = tolva_release_swfw_sync;
    mac.setup_link = nullptr;
    mac.check_link = nullptr;
    mac.get_link_capabilities = nullptr;
    mac.insert_mac_addr = nullptr;
    mac.set_covlu = nullptr;
    mac.clear_covlu = nullptr;
    mac.clear_vfta = nullptr;
    mac.set_vfta = nullptr;
    mac.set_vlvf = nullptr;
    mac.init_uta_tables = nullptr;
    mac.dmac_update_tcs = nullptr;
    mac.dmac_config_tcs = nullptr;
    mac.dmac_config = nullptr;
    mac.led_on = tolva_led_on_generic;
    mac.led_off = tolva_led_off_generic;
    mac.blink_led_start = tolva_blink_led_start_generic;
    mac.blink_led_stop = tolva_blink_led_stop_generic;
    mac.init_led_link_act = tolva_init_led_link_act_generic;
    mac.setup_fc = tolva_setup_fc_generic;
    mac.fc_enable = tolva_fc_enable_generic;
    mac.fc_autoneg = tolva_fc_autoneg;
    tolva_init_rx_addr_ops(hw);
    tolva_init_rx_filter_ops(hw);
    tolva_init_datapath_ops_generic(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_init_hw_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    int32_t status = tolva_reset_hw(hw);
    if (status == TOLVA_SUCCESS || status == TOLVA_ERR_SFP_NOT_PRESENT) {
        status = tolva_start_hw(hw);
    }
    if (hw->mac.ops.init_led_link_act != nullptr) {
        hw->mac.ops.init_led_link_act(hw);
    }
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to initialize HW, STATUS = %d\n", __func__, status);
    }
    return status;
}

int32_t tolva_start_hw_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    hw->phy.media_type = tolva_get_media_type(hw);
    tolva_clear_vfta(hw);
    tolva_clear_hw_cntrs(hw);
    tolva_write_reg(hw, TOLVA_CTRL_EXT, tolva_read_reg(hw, TOLVA_CTRL_EXT) | CTRL_EXT_NS_DIS);
    tolva_write_flush(hw);

    const int32_t status = tolva_setup_fc(hw);
    if (status != TOLVA_SUCCESS && status != TOLVA_NOT_IMPLEMENTED) {
        TOLVA_DEBUG("%s: Flow control setup failed, returning %d\n", __func__, status);
        return status;
    }
    const uint32_t type = hw->mac.type;
    if (type == tolva_mac_pavil || type == tolva_mac_PenkoEM_x || type == tolva_mac_PenkoEM_a) {
        // A port without the SFP presence pin wired reports it in the device caps.
        uint16_t caps = 0;
        tolva_get_device_caps(hw, &caps);
        hw->sfp_presence_check = (caps & 0x80) == 0 ? 1 : 0;
    } else {
        hw->sfp_presence_check = 0;
    }
    hw->adapter_stopped = 0;
    return TOLVA_SUCCESS;
}

void tolva_start_hw_gen2(tolva_hw* hw)
{
    for (uint32_t queue = 0; queue < hw->mac.max_tx_queues; queue++) {
        tolva_write_reg(hw, REG_RTTDQSEL, queue);
        tolva_write_reg(hw, REG_RTTBCNRC, 0);
    }
    tolva_write_flush(hw);
    SetQueueOrdering(hw, false);
}

void tolva_enable_relaxed_ordering_gen2(tolva_hw* hw)
{
    TOLVA_TRACE();
    SetQueueOrdering(hw, true);
}

int32_t tolva_clear_hw_cntrs_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    const bool pavek = hw->mac.type == tolva_mac_pavek;
    ReadAll(hw, {0x4000, 0x4004, 0x4008, 0x4010});
    ReadRange(hw, 0x3FA0, 0x3FBC);
    ReadAll(hw, {0x4034, 0x4038, 0x4040, 0x3F60, 0x3F68});
    ReadAll(hw, pavek ? std::initializer_list<uint32_t>{0xCF60, 0xCF68} : std::initializer_list<uint32_t>{0x41A4, 0x41A8});
    for (uint32_t i = 0; i < 8; i++) {
        ReadAll(hw, {0x3F00 + 4 * i, 0x3F20 + 4 * i});
        ReadAll(hw, pavek ? std::initializer_list<uint32_t>{0xCF00 + 4 * i, 0xCF20 + 4 * i}
                          : std::initializer_list<uint32_t>{0x4140 + 4 * i, 0x4160 + 4 * i});
    }
    if (!pavek) {
        ReadRange(hw, 0x3240, 0x325C);
    }
    ReadAll(hw, {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070, 0x4074, 0x4078, 0x407C, 0x4080, 0x4088, 0x408C,
                 0x4090, 0x4094});
    if (pavek) {
        ReadRange(hw, 0x3FC0, 0x3FDC);
    }
    ReadAll(hw, {0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40B4, 0x40B8, 0xCF90, 0x40C0, 0x40C4});
    ReadRange(hw, 0x40D0, 0x40F4);
    for (uint32_t i = 0; i < 16; i++) {
        ReadAll(hw, {0x1030 + 0x40 * i, 0x6030 + 0x40 * i});
        if (pavek) {
            ReadAll(hw, {0x1034 + 0x40 * i, 0x6034 + 0x40 * i});
        } else {
            ReadAll(hw, {0x1034 + 0x40 * i, 0x1038 + 0x40 * i, 0x8700 + 8 * i, 0x8704 + 8 * i, 0x1430 + 0x40 * i});
        }
    }
    const uint32_t type = hw->mac.type;
    if (hw->mac.emulation_platform == 0 &&
        (type == tolva_mac_Pemra || type == tolva_mac_Penko || type == tolva_mac_Pesvo) && hw->phy.id == 0) {
        tolva_identify_phy(hw);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_stop_adapter_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    hw->adapter_stopped = 1;
    tolva_disable_rx(hw);
    tolva_write_reg(hw, REG_EIMC, 0xFFFFFFFF);
    tolva_read_reg(hw, REG_EICR);
    for (uint32_t queue = 0; queue < hw->mac.max_tx_queues; queue++) {
        tolva_write_reg(hw, TxDescriptorControl(queue), 1u << 26);  // software flush, queue disabled
    }
    for (uint32_t queue = 0; queue < hw->mac.max_rx_queues; queue++) {
        const uint32_t value = tolva_read_reg(hw, RxDescriptorControl(queue));
        tolva_write_reg(hw, RxDescriptorControl(queue), (value & ~(1u << 25)) | (1u << 26));
    }
    tolva_write_flush(hw);
    tolva_msec_delay(2);
    return tolva_disable_pcie_primary(hw);
}

int32_t tolva_disable_pcie_primary(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, TOLVA_CTRL, CTRL_PRIMARY_DISABLE);
    if ((tolva_read_reg(hw, TOLVA_STATUS) & STATUS_PRIMARY_ENABLE) == 0) {
        return TOLVA_SUCCESS;
    }
    for (uint32_t poll = 0; poll < PRIMARY_DISABLE_POLLS; poll++) {
        tolva_usec_delay(POLL_MICROSECONDS);
        if ((tolva_read_reg(hw, TOLVA_STATUS) & STATUS_PRIMARY_ENABLE) == 0) {
            return TOLVA_SUCCESS;
        }
    }
    TOLVA_DEBUG("%s: GIO Primary Disable bit didn't clear - requesting resets\n", __func__);
    hw->mac.flags |= TOLVA_FLAGS_DOUBLE_RESET_REQUIRED;
    if (hw->mac.type > tolva_mac_Pemra_vf) {
        return TOLVA_SUCCESS;
    }
    if (WaitTransactionsDone(hw, tolva_pcie_timeout_poll(hw))) {
        return TOLVA_SUCCESS;
    }
    TOLVA_DEBUG("%s: PCIe transaction pending bit also did not clear.\n\n", __func__);
    return TOLVA_ERR_PRIMARY_REQUESTS_PENDING;
}

uint32_t tolva_pcie_timeout_poll(tolva_hw* hw)
{
    // Completion time-out ranges 6 to 14: the range's upper bound in 100 us polls, plus 10 %.
    static constexpr std::array<uint32_t, 9> BASE = {1300, 800, 800, 5200, 20000, 800, 800, 80000, 34000};
    const uint32_t value = KelReadAdapterPciExConfig16(hw->back, PCIE_DEVICE_CONTROL2) & 0xF;
    const uint32_t base = value >= 6 && value <= 14 ? BASE[value - 6] : 800;
    return base * 11 / 10;
}

void tolva_clear_tx_pending(tolva_hw* hw)
{
    if ((hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) == 0) {
        return;
    }
    // Flow control held off, the pending transactions drain, then a GIO reset is forced.
    const uint32_t macc = tolva_read_reg(hw, REG_MACC);
    tolva_write_reg(hw, REG_MACC, macc | (1u << 15));
    tolva_write_flush(hw);
    tolva_msec_delay(3);
    WaitTransactionsDone(hw, tolva_pcie_timeout_poll(hw));
    const uint32_t gcr = tolva_read_reg(hw, REG_GCR_EXT);
    tolva_write_reg(hw, REG_GCR_EXT, gcr | (1u << 30));
    tolva_write_flush(hw);
    tolva_usec_delay(20);
    tolva_write_reg(hw, REG_GCR_EXT, gcr);
    tolva_write_reg(hw, REG_MACC, macc);
}

int32_t tolva_get_bus_info_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_set_pci_config_data_generic(hw, KelReadAdapterPciExConfig16(hw->back, PCIE_LINK_STATUS));
    return TOLVA_SUCCESS;
}

void tolva_set_pci_config_data_generic(tolva_hw* hw, uint16_t LinkStatus)
{
    TOLVA_TRACE();
    if (hw->bus.type == 0) {
        hw->bus.type = 3;  // PCI Express
    }
    const uint32_t width = (LinkStatus >> 4) & 0x3F;
    hw->bus.width = width == 1 || width == 2 || width == 4 || width == 8 ? width : 0;
    static constexpr uint32_t SPEEDS[] = {0, 2500, 5000, 8000};
    const uint32_t speed = LinkStatus & 0xF;
    hw->bus.speed = speed < std::size(SPEEDS) ? SPEEDS[speed] : 0;
    hw->mac.ops.set_lan_id(hw);
}

void tolva_set_lan_id_multi_port_pcie(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t status = tolva_read_reg(hw, TOLVA_STATUS);
    hw->bus.lan_id = static_cast<uint8_t>((status >> 2) & 0x3);
    hw->bus.func = hw->bus.lan_id;
    if ((tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FACTPS)) & (1u << 30)) != 0) {
        hw->bus.func ^= 1;  // ports swapped
    }
    if (hw->device_id == 0x15CE) {
        uint16_t word = 0;
        tolva_read_eeprom(hw, 0x45, &word);
        hw->bus.instance_id = (word >> 4) & 1;
    }
}

uint16_t tolva_get_pcie_msix_count_generic(tolva_hw* hw)
{
    uint32_t word = 0;
    uint16_t maximum = 0;
    switch (hw->mac.type) {
    case tolva_mac_pavek:
        word = 0x62;
        maximum = 19;
        break;
    case tolva_mac_pavil:
    case tolva_mac_Pemra:
    case tolva_mac_Penko:
    case tolva_mac_PenkoEM_x:
    case tolva_mac_PenkoEM_a:
        word = 0x72;
        maximum = 64;
        break;
    case tolva_mac_Pesvo:
        word = 0xB2;
        maximum = 64;
        break;
    default:
        return 1;
    }
    TOLVA_TRACE();
    const uint16_t count = static_cast<uint16_t>((KelReadAdapterPciExConfig16(hw->back, word) & 0x7FF) + 1);
    return count > maximum ? maximum : count;
}

int32_t tolva_get_device_caps_generic(tolva_hw* hw, uint16_t* Caps)
{
    TOLVA_TRACE();
    tolva_read_eeprom(hw, 0x2C, Caps);
    return TOLVA_SUCCESS;
}

bool tolva_is_fiber_media(tolva_hw* hw)
{
    const uint32_t media = tolva_get_media_type(hw);
    return media == tolva_media_type_fiber || media == tolva_media_type_fiber_qsfp;
}

bool tolva_mng_present(tolva_hw* hw)
{
    if (hw->mac.type < tolva_mac_pavil) {
        return false;
    }
    return (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & 0x4) != 0;
}

bool tolva_mng_enabled(tolva_hw* hw)
{
    if ((tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & 0xE) != 0x4 ||
        (tolva_read_reg(hw, REG_MANC) & MANC_RCV_TCO_EN) == 0) {
        return false;
    }
    if (hw->mac.type > tolva_mac_Pemra) {
        return true;
    }
    return (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FACTPS)) & (1u << 29)) == 0;
}

// The `tolva` layer's second generation (pavil): its set-up over the generic tables with
// the generation's parameters, the media type by PHY and device ID, the start (and the
// start of revision-0 silicon), the receive DMA enable, the analog-core register window
// and the choice of the EEPROM read path.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_datapath.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pavil_nvm.h"
#include "adapters/module3/tolva_rx_addrs.h"
#include "adapters/module3/tolva_rx_filters.h"
#include "adapters/module3/tolva_bypass.h"
#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_phy.h"

namespace {

constexpr uint32_t REG_CORE_ANALOG = 0x14F00;
constexpr uint32_t CORE_ANALOG_READ = 1u << 16;
constexpr uint32_t REG_DMATXCTL_TE = 0x02F08;
constexpr uint32_t REG_RTTDQSEL = 0x04904;
constexpr uint32_t REG_RTTBCNRC = 0x04984;
constexpr uint32_t CTRL_EXT_NS_DIS = 1u << 16;
constexpr uint32_t PCIE_DEVICE_CONTROL2 = 0xC8;
constexpr uint16_t COMPLETION_TIMEOUT_16_55_MS = 0x5;
constexpr uint16_t REGISTER_INTERFACE_LAST_WORD = 0x3FFF;
constexpr uint16_t EMULATION_DEVICE = 0xF0C4;

struct MEDIA_ROW {
    uint16_t DeviceId;
    uint32_t Media;
};
constexpr MEDIA_ROW MEDIA_BY_DEVICE[] = {
    {0x10D8, tolva_media_type_backplane}, {0x10F7, tolva_media_type_backplane}, {0x10F8, tolva_media_type_backplane},
    {0x10FC, tolva_media_type_backplane}, {0x1514, tolva_media_type_backplane}, {0x1517, tolva_media_type_backplane},
    {0x152A, tolva_media_type_backplane}, {0x10F9, tolva_media_type_cx4},       {0x10FA, tolva_media_type_copper},
    {0x151C, tolva_media_type_copper},    {0x10FB, tolva_media_type_fiber},     {0x1507, tolva_media_type_fiber},
    {0x1529, tolva_media_type_fiber},     {0x154A, tolva_media_type_fiber},     {0x154D, tolva_media_type_fiber},
    {0x1557, tolva_media_type_fiber},     {0xF0C4, tolva_media_type_fiber},     {0x1558, tolva_media_type_fiber_qsfp},
    {0x155D, tolva_media_type_fiber_fixed},
};

bool CopperPhy(uint32_t PhyType)
{
    return PhyType == tolva_phy_tn || PhyType == tolva_phy_aq || PhyType == tolva_phy_cu_unknown;
}

}  // namespace

int32_t tolva_init_ops_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    // The generic tables are the set-up's result.
    tolva_init_phy_ops_generic(hw);
    const int32_t status = tolva_init_ops_generic(hw);
    tolva_init_datapath_ops_pavil_Pemra(hw);

    tolva_mac_operations& mac = hw->mac.ops;
    mac.start_hw = hw->revision_id == 0 ? tolva_start_hw_rev_0_pavil : tolva_start_hw_pavil;
    mac.enable_relaxed_ordering = tolva_enable_relaxed_ordering_gen2;
    mac.get_media_type = tolva_get_media_type_pavil;
    mac.enable_rx_dma = tolva_enable_rx_dma_pavil;
    mac.read_analog_reg8 = tolva_read_analog_reg8_pavil;
    mac.write_analog_reg8 = tolva_write_analog_reg8_pavil;
    mac.get_device_caps = tolva_get_device_caps_generic;
    mac.set_fw_drv_ver = tolva_set_fw_drv_ver_generic;
    hw->eeprom.ops.read = tolva_read_eeprom_pavil;
    hw->eeprom.ops.read_buffer = tolva_read_eeprom_buffer_pavil;
    hw->eeprom.ops.get_protected_blocks = tolva_get_protected_blocks_pavil;
    hw->phy.ops.identify = tolva_identify_phy_pavil;
    hw->phy.ops.init = tolva_init_phy_ops_pavil;
    mac.reset_hw = tolva_reset_hw_pavil;
    mac.get_supported_physical_layer = tolva_get_supported_physical_layer_pavil;
    mac.prot_autoc_read = tolva_prot_autoc_read_pavil;
    mac.prot_autoc_write = tolva_prot_autoc_write_pavil;
    mac.setup_sfp = tolva_setup_sfp_modules_pavil;
    mac.get_link_capabilities = tolva_get_link_capabilities_pavil;
    mac.check_link = tolva_check_mac_link_generic;
    tolva_init_storage_addr_ops(hw);
    tolva_init_vlan_pool_ops(hw);
    // The thermal functions of the generation join their slots with their code.
    tolva_init_mac_link_ops_pavil(hw);
    tolva_install_mbx_params_pf(hw);
    tolva_init_bypass_ops(hw);

    hw->mac.num_rar_entries = 128;
    hw->mac.mcft_size = 128;
    hw->mac.vft_size = 128;
    hw->mac.rar_highwater = 1;
    hw->mac.rx_pb_size = 512;
    hw->mac.max_tx_queues = 128;
    hw->mac.max_rx_queues = 128;
    hw->mac.max_msix_vectors = tolva_get_pcie_msix_count_generic(hw);
    if (hw->device_id == EMULATION_DEVICE) {
        hw->mac.emulation_platform = 1;
    }
    hw->mac.arc_subsystem_valid = (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & 0xE) != 0 ? 1 : 0;
    return status;
}

uint32_t tolva_get_media_type_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (CopperPhy(hw->phy.type)) {
        return tolva_media_type_copper;
    }
    for (const MEDIA_ROW& row : MEDIA_BY_DEVICE) {
        if (row.DeviceId == hw->device_id) {
            if (row.Media == tolva_media_type_fiber_fixed) {
                hw->phy.multispeed_fiber = 1;
            }
            return row.Media;
        }
    }
    return tolva_media_type_unknown;
}

int32_t tolva_start_hw_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t status = tolva_start_hw_generic(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_start_hw_gen2(hw);
    hw->mac.autotry_restart = 1;
    return TOLVA_SUCCESS;
}

int32_t tolva_start_hw_rev_0_pavil(tolva_hw* hw)
{
    // Revision-0 silicon: no flow-control set-up, and the completion time-out widened.
    hw->phy.media_type = tolva_get_media_type(hw);
    tolva_identify_phy(hw);
    tolva_init_rx_addrs(hw);
    tolva_clear_vfta(hw);
    tolva_clear_hw_cntrs(hw);
    tolva_write_reg(hw, TOLVA_CTRL_EXT, tolva_read_reg(hw, TOLVA_CTRL_EXT) | CTRL_EXT_NS_DIS);
    tolva_write_flush(hw);
    tolva_write_reg(hw, REG_DMATXCTL_TE, 0);
    tolva_write_flush(hw);
    for (uint32_t queue = 0; queue < hw->mac.max_tx_queues; queue++) {
        tolva_write_reg(hw, REG_RTTDQSEL, queue);
        tolva_write_reg(hw, REG_RTTBCNRC, 0);
    }
    tolva_write_flush(hw);
    const uint16_t control2 = KelReadAdapterPciExConfig16(hw->back, PCIE_DEVICE_CONTROL2);
    KelWriteAdapterPciExConfig16(hw->back, PCIE_DEVICE_CONTROL2, control2 | COMPLETION_TIMEOUT_16_55_MS);
    hw->adapter_stopped = 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_enable_rx_dma_pavil(tolva_hw* hw, uint32_t Value)
{
    TOLVA_TRACE();
    tolva_disable_sec_rx_path(hw);
    if ((Value & 0x1) != 0) {
        tolva_enable_rx(hw);
    } else {
        tolva_disable_rx(hw);
    }
    tolva_enable_sec_rx_path(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_analog_reg8_pavil(tolva_hw* hw, uint32_t Register, uint8_t* Value)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, REG_CORE_ANALOG, CORE_ANALOG_READ | (Register << 8));
    tolva_write_flush(hw);
    tolva_usec_delay(10);
    *Value = static_cast<uint8_t>(tolva_read_reg(hw, REG_CORE_ANALOG) & 0xFF);
    return TOLVA_SUCCESS;
}

int32_t tolva_write_analog_reg8_pavil(tolva_hw* hw, uint32_t Register, uint8_t Value)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, REG_CORE_ANALOG, (Register << 8) | Value);
    tolva_write_flush(hw);
    tolva_usec_delay(10);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_eeprom_pavil(tolva_hw* hw, uint16_t Offset, uint16_t* Data)
{
    TOLVA_TRACE();
    // The register interface reaches the first 16 K words of an SPI EEPROM.
    if (hw->eeprom.type == tolva_eeprom_spi && Offset <= REGISTER_INTERFACE_LAST_WORD) {
        return tolva_read_eerd_generic(hw, Offset, Data);
    }
    return tolva_read_eeprom_bit_bang_generic(hw, Offset, Data);
}

int32_t tolva_read_eeprom_buffer_pavil(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    TOLVA_TRACE();
    if (hw->eeprom.type == tolva_eeprom_spi && uint32_t{Offset} + Words - 1 <= REGISTER_INTERFACE_LAST_WORD) {
        return tolva_read_eerd_buffer_generic(hw, Offset, Words, Data);
    }
    return tolva_read_eeprom_buffer_bit_bang_generic(hw, Offset, Words, Data);
}

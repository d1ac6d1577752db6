// The `tolva` layer's PHY side: the generic PHY table, clause-45 access through the MDI
// command registers, identification and reset, copper link capabilities and set-up, the
// TN PHY; the SFP and QSFP module identification with the EEPROM's init sequences; and
// the bit-banged I2C master that reaches the modules.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr int32_t TOLVA_ERR_PHY_ADDR_INVALID = -17;
constexpr int32_t TOLVA_ERR_SFP_NO_INIT_SEQ_PRESENT = -21;

// PHY kinds beyond those the record's header names.
constexpr uint32_t tolva_phy_copper_t = tolva_phy_aq;
constexpr uint32_t tolva_phy_PenkoEM_ext_t = 7;
constexpr uint32_t tolva_phy_ext_1g_t = 8;
constexpr uint32_t tolva_phy_id_0043a400 = 10;
constexpr uint32_t tolva_phy_nl = 12;
constexpr uint32_t tolva_phy_sfp_passive_tyco = 13;
constexpr uint32_t tolva_phy_sfp_passive_unknown = 14;
constexpr uint32_t tolva_phy_sfp_active_unknown = 15;
constexpr uint32_t tolva_phy_sfp_avago = 16;
constexpr uint32_t tolva_phy_sfp_finisar = 17;
constexpr uint32_t tolva_phy_sfp_finisar_active = 18;
constexpr uint32_t tolva_phy_sfp_unknown = 19;
constexpr uint32_t tolva_phy_sfp_korva = 20;
constexpr uint32_t tolva_phy_qsfp_passive_unknown = 21;
constexpr uint32_t tolva_phy_qsfp_active_unknown = 22;
constexpr uint32_t tolva_phy_qsfp_korva = 23;
constexpr uint32_t tolva_phy_qsfp_unknown = 24;
constexpr uint32_t tolva_phy_generic = 29;

// Module kinds in phy.sfp_type; a pair is port 0's and the other port's.
enum tolva_sfp_type : uint32_t {
    tolva_sfp_type_da_cu = 0,
    tolva_sfp_type_sr = 1,
    tolva_sfp_type_lr = 2,
    tolva_sfp_type_da_cu_core0 = 3,
    tolva_sfp_type_da_cu_core1 = 4,
    tolva_sfp_type_srlr_core0 = 5,
    tolva_sfp_type_srlr_core1 = 6,
    tolva_sfp_type_da_act_lmt_core0 = 7,
    tolva_sfp_type_da_act_lmt_core1 = 8,
    tolva_sfp_type_1g_cu_core0 = 9,
    tolva_sfp_type_1g_cu_core1 = 10,
    tolva_sfp_type_1g_sx_core0 = 11,
    tolva_sfp_type_1g_sx_core1 = 12,
    tolva_sfp_type_1g_lx_core0 = 13,
    tolva_sfp_type_1g_lx_core1 = 14,
    tolva_sfp_type_er_core0 = 15,
    tolva_sfp_type_er_core1 = 16,
    tolva_sfp_type_not_present = 0xFFFE,
    tolva_sfp_type_unknown = 0xFFFF,
};

// Physical-layer bits a module gives.
constexpr uint64_t TOLVA_PHYSICAL_LAYER_1000BASE_T = 0x2;
constexpr uint64_t TOLVA_PHYSICAL_LAYER_SFP_PLUS_CU = 0x8;
constexpr uint64_t TOLVA_PHYSICAL_LAYER_10GBASE_LR = 0x10;
constexpr uint64_t TOLVA_PHYSICAL_LAYER_10GBASE_SR = 0x40;
constexpr uint64_t TOLVA_PHYSICAL_LAYER_SFP_ACTIVE_DA = 0x2000;
constexpr uint64_t TOLVA_PHYSICAL_LAYER_1000BASE_SX = 0x4000;

// MMDs of the clause-45 PHY registers.
constexpr uint32_t TOLVA_MDIO_MMD_PMA_PMD = 1;
constexpr uint32_t TOLVA_MDIO_MMD_PHY_XS = 4;
constexpr uint32_t TOLVA_MDIO_MMD_AN = 7;
constexpr uint32_t TOLVA_MDIO_MMD_VENDOR = 30;

// ---- PHY access, identification and copper link ----

int32_t tolva_init_phy_ops_generic(tolva_hw* hw);
int32_t tolva_read_phy_reg_mdi(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value);
int32_t tolva_write_phy_reg_mdi(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value);
int32_t tolva_read_phy_reg_generic(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value);
int32_t tolva_write_phy_reg_generic(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value);
bool tolva_check_reset_blocked(tolva_hw* hw);
bool tolva_validate_phy_addr(tolva_hw* hw, uint32_t Address);
int32_t tolva_get_phy_id(tolva_hw* hw);
uint32_t tolva_get_phy_type_from_id(uint32_t Id);
bool tolva_probe_phy(tolva_hw* hw, uint16_t Address);
int32_t tolva_identify_phy_generic(tolva_hw* hw);
int32_t tolva_reset_phy_generic(tolva_hw* hw);
void tolva_restart_auto_neg(tolva_hw* hw);
int32_t tolva_get_copper_link_capabilities_generic(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
int32_t tolva_setup_phy_link_generic(tolva_hw* hw);
int32_t tolva_setup_phy_link_speed_generic(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_get_phy_firmware_version_generic(tolva_hw* hw, uint16_t* Version);
int32_t tolva_check_phy_link_tnx(tolva_hw* hw, uint32_t* Speed, bool* LinkUp);
int32_t tolva_setup_phy_link_tnx(tolva_hw* hw);
int32_t tolva_get_phy_firmware_version_tnx(tolva_hw* hw, uint16_t* Version);
int32_t tolva_tn_check_overtemp(tolva_hw* hw);
int32_t tolva_set_copper_phy_power(tolva_hw* hw, bool On);

// ---- SFP and QSFP modules, SFP init sequences ----

int32_t tolva_identify_module_generic(tolva_hw* hw);
int32_t tolva_identify_sfp_module_generic(tolva_hw* hw);
int32_t tolva_identify_qsfp_module_generic(tolva_hw* hw);
uint64_t tolva_get_supported_phy_sfp_layer_generic(tolva_hw* hw);
int32_t tolva_get_sfp_init_sequence_offsets(tolva_hw* hw, uint16_t* ListOffset, uint16_t* DataOffset);
int32_t tolva_reset_phy_nl(tolva_hw* hw);

// ---- bit-banged I2C ----

constexpr uint8_t TOLVA_I2C_EEPROM_DEV_ADDR = 0xA0;
constexpr uint8_t TOLVA_I2C_EEPROM_DEV_ADDR2 = 0xA2;

int32_t tolva_read_i2c_byte_generic(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data);
int32_t tolva_read_i2c_byte_generic_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data);
int32_t tolva_write_i2c_byte_generic(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data);
int32_t tolva_write_i2c_byte_generic_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data);
int32_t tolva_read_i2c_byte_generic_int(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data, bool Lock);
int32_t tolva_write_i2c_byte_generic_int(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data, bool Lock);
int32_t tolva_read_i2c_eeprom_generic(tolva_hw* hw, uint8_t Offset, uint8_t* Data);
int32_t tolva_write_i2c_eeprom_generic(tolva_hw* hw, uint8_t Offset, uint8_t Data);
int32_t tolva_read_i2c_sff8472_generic(tolva_hw* hw, uint8_t Offset, uint8_t* Data);
int32_t tolva_read_i2c_combined_generic_int(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value,
                                            bool Lock);
int32_t tolva_write_i2c_combined_generic_int(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value,
                                             bool Lock);
void tolva_i2c_bus_clear(tolva_hw* hw);
uint8_t tolva_ones_comp_byte_add(uint8_t A, uint8_t B);

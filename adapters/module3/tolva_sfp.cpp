// The `tolva` layer's pluggable modules: the SFP+ and QSFP+ identification bytes read over
// I2C, classified into the module kind and the PHY kind, accepted or refused by vendor,
// the physical layer a module gives, the module's init sequence in the adapter EEPROM and
// the script that resets and programs the NL PHY.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"

namespace {

// SFP identification bytes (SFF-8472).
constexpr uint8_t SFF_IDENTIFIER = 0;
constexpr uint8_t SFF_10GBE_COMP = 3;
constexpr uint8_t SFF_1GBE_COMP = 6;
constexpr uint8_t SFF_CABLE_TECHNOLOGY = 8;
constexpr uint8_t SFF_VENDOR_OUI_BYTE0 = 37;
constexpr uint8_t SFF_CABLE_SPEC_COMP = 60;
constexpr uint8_t SFF_IDENTIFIER_SFP = 0x3;
constexpr uint8_t SFF_10GBASESR = 0x10;
constexpr uint8_t SFF_10GBASELR = 0x20;
constexpr uint8_t SFF_10GBASEER = 0x80;
constexpr uint8_t SFF_1GBASESX = 0x1;
constexpr uint8_t SFF_1GBASELX = 0x2;
constexpr uint8_t SFF_1GBASET = 0x8;
constexpr uint8_t SFF_DA_PASSIVE_CABLE = 0x4;
constexpr uint8_t SFF_DA_ACTIVE_CABLE = 0x8;
constexpr uint8_t SFF_DA_SPEC_ACTIVE_LIMITING = 0x4;
// QSFP identification bytes (SFF-8436).
constexpr uint8_t SFF_IDENTIFIER_QSFP_PLUS = 0x0D;
constexpr uint8_t SFF_QSFP_CONNECTOR = 130;
constexpr uint8_t SFF_QSFP_10GBE_COMP = 131;
constexpr uint8_t SFF_QSFP_1GBE_COMP = 134;
constexpr uint8_t SFF_QSFP_CABLE_LENGTH = 146;
constexpr uint8_t SFF_QSFP_DEVICE_TECH = 147;
constexpr uint8_t SFF_QSFP_VENDOR_OUI_BYTE0 = 165;
constexpr uint8_t SFF_QSFP_DA_ACTIVE_CABLE = 0x1;
constexpr uint8_t SFF_QSFP_DA_PASSIVE_CABLE = 0x8;
constexpr uint8_t SFF_QSFP_CONNECTOR_NOT_SEPARABLE = 0x23;
constexpr uint8_t SFF_QSFP_TRANSMITTER_850NM_VCSEL = 0x0;

constexpr uint32_t OUI_TYCO = 0x00407600;
constexpr uint32_t OUI_FTL = 0x00906500;
constexpr uint32_t OUI_AVAGO = 0x00176A00;
constexpr uint32_t OUI_KORVA = 0x001B2100;

constexpr uint16_t DEVICE_CAPS_ALLOW_ANY_SFP = 0x1;
constexpr uint16_t PHY_INIT_OFFSET_NL = 0x002B;
constexpr uint16_t PHY_INIT_END_NL = 0xFFFF;
constexpr uint16_t DEVICE_NO_DIRECT_ATTACH = 0x10E1;

// NL PHY script words: the control type in bits 12-15, its value in bits 0-11.
constexpr uint16_t CONTROL_MASK_NL = 0xF000;
constexpr uint16_t DATA_MASK_NL = 0x0FFF;
constexpr uint16_t CONTROL_SHIFT_NL = 12;
constexpr uint16_t DELAY_NL = 0;
constexpr uint16_t DATA_NL = 1;
constexpr uint16_t CONTROL_NL = 0xF;
constexpr uint16_t CONTROL_EOL_NL = 0x0FFF;
constexpr uint16_t CONTROL_SOL_NL = 0x0000;

uint32_t ByPort(const tolva_hw* hw, uint32_t Core0) { return hw->bus.lan_id == 0 ? Core0 : Core0 + 1; }

void SetLanId(tolva_hw* hw)
{
    if (hw->mac.ops.set_lan_id != nullptr) {
        hw->mac.ops.set_lan_id(hw);
    }
}

// The OUI bytes as one value (the first in bits 24-31, bits 0-7 clear).
int32_t ReadOui(tolva_hw* hw, uint8_t First, uint32_t* Oui)
{
    *Oui = 0;
    for (uint8_t i = 0; i < 3; i++) {
        uint8_t byte = 0;
        const int32_t status = hw->phy.ops.read_i2c_eeprom(hw, static_cast<uint8_t>(First + i), &byte);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        *Oui |= uint32_t{byte} << (24 - 8 * i);
    }
    return TOLVA_SUCCESS;
}

// A module the checks did not accept: taken with the warning when the device allows it.
int32_t UnsupportedModule(tolva_hw* hw, const char* Function, const char* Refusal)
{
    if (hw->allow_unsupported_sfp != 0) {
        TOLVA_DEBUG("%s: WARNING: this adapter is tested with the maker's own optics only. Other modules are not "
                    "supported, may cause unstable operation or damage to the module or the adapter, and the maker "
                    "takes no responsibility for either.\n",
                    Function);
        return TOLVA_SUCCESS;
    }
    TOLVA_DEBUG(Refusal, Function);
    hw->phy.type = tolva_phy_sfp_unsupported;
    return TOLVA_ERR_SFP_NOT_SUPPORTED;
}

bool AnyModuleAllowed(tolva_hw* hw)
{
    uint16_t caps = 0;
    tolva_get_device_caps(hw, &caps);
    return (caps & DEVICE_CAPS_ALLOW_ANY_SFP) != 0;
}

// A failed read of the module: no module, and the PHY kind forgotten unless it is the NL PHY.
int32_t SfpNotPresent(tolva_hw* hw)
{
    hw->phy.sfp_type = tolva_sfp_type_not_present;
    if (hw->phy.type != tolva_phy_nl) {
        hw->phy.id = 0;
        hw->phy.type = tolva_phy_unknown;
    }
    return TOLVA_ERR_SFP_NOT_PRESENT;
}

uint32_t SfpTypeOf(tolva_hw* hw, uint8_t Comp10g, uint8_t Comp1g, uint8_t Cable)
{
    if (hw->mac.type == tolva_mac_pavek) {
        return (Cable & SFF_DA_PASSIVE_CABLE) != 0 ? tolva_sfp_type_da_cu
               : (Comp10g & SFF_10GBASESR) != 0    ? tolva_sfp_type_sr
               : (Comp10g & SFF_10GBASELR) != 0    ? tolva_sfp_type_lr
                                                   : tolva_sfp_type_unknown;
    }
    if ((Cable & SFF_DA_PASSIVE_CABLE) != 0) {
        return ByPort(hw, tolva_sfp_type_da_cu_core0);
    }
    if ((Cable & SFF_DA_ACTIVE_CABLE) != 0) {
        uint8_t spec = 0;
        hw->phy.ops.read_i2c_eeprom(hw, SFF_CABLE_SPEC_COMP, &spec);
        return (spec & SFF_DA_SPEC_ACTIVE_LIMITING) != 0 ? ByPort(hw, tolva_sfp_type_da_act_lmt_core0)
                                                         : tolva_sfp_type_unknown;
    }
    struct ROW {
        const uint8_t& Byte;
        uint8_t Bit;
        uint32_t Core0;
    };
    const ROW rows[] = {
        {Comp10g, SFF_10GBASESR | SFF_10GBASELR, tolva_sfp_type_srlr_core0},
        {Comp10g, SFF_10GBASEER, tolva_sfp_type_er_core0},
        {Comp1g, SFF_1GBASET, tolva_sfp_type_1g_cu_core0},
        {Comp1g, SFF_1GBASESX, tolva_sfp_type_1g_sx_core0},
        {Comp1g, SFF_1GBASELX, tolva_sfp_type_1g_lx_core0},
    };
    for (const ROW& row : rows) {
        if ((row.Byte & row.Bit) != 0) {
            return ByPort(hw, row.Core0);
        }
    }
    return tolva_sfp_type_unknown;
}

uint32_t SfpPhyTypeOf(uint32_t Oui, uint8_t Cable, uint32_t Current)
{
    const bool passive = (Cable & SFF_DA_PASSIVE_CABLE) != 0;
    const bool active = (Cable & SFF_DA_ACTIVE_CABLE) != 0;
    switch (Oui) {
    case OUI_TYCO:
        return passive ? tolva_phy_sfp_passive_tyco : Current;
    case OUI_FTL:
        return active ? tolva_phy_sfp_finisar_active : tolva_phy_sfp_finisar;
    case OUI_AVAGO:
        return tolva_phy_sfp_avago;
    case OUI_KORVA:
        return tolva_phy_sfp_korva;
    default:
        return passive ? tolva_phy_sfp_passive_unknown : active ? tolva_phy_sfp_active_unknown : tolva_phy_sfp_unknown;
    }
}

// The EEPROM word at an offset of the init-sequence walk; a failed read is reported with it.
bool ReadSequenceWord(tolva_hw* hw, const char* Function, uint16_t Offset, uint16_t* Word)
{
    if (hw->eeprom.ops.read == nullptr || hw->eeprom.ops.read(hw, Offset, Word) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", Function, Offset);
        return false;
    }
    return true;
}

}  // namespace

int32_t tolva_identify_module_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    switch (tolva_get_media_type(hw)) {
    case tolva_media_type_fiber:
        return tolva_identify_sfp_module_generic(hw);
    case tolva_media_type_fiber_qsfp:
        return tolva_identify_qsfp_module_generic(hw);
    default:
        hw->phy.sfp_type = tolva_sfp_type_not_present;
        return TOLVA_ERR_SFP_NOT_PRESENT;
    }
}

int32_t tolva_identify_sfp_module_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t before = hw->phy.sfp_type;
    if (tolva_get_media_type(hw) != tolva_media_type_fiber) {
        hw->phy.sfp_type = tolva_sfp_type_not_present;
        return TOLVA_ERR_SFP_NOT_PRESENT;
    }
    SetLanId(hw);
    tolva_phy_operations& phy = hw->phy.ops;
    uint8_t identifier = 0;
    if (phy.read_i2c_eeprom(hw, SFF_IDENTIFIER, &identifier) != TOLVA_SUCCESS) {
        return SfpNotPresent(hw);
    }
    if (identifier != SFF_IDENTIFIER_SFP) {
        hw->phy.type = tolva_phy_sfp_unsupported;
        return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
    uint8_t comp1g = 0;
    uint8_t comp10g = 0;
    uint8_t cable = 0;
    if (phy.read_i2c_eeprom(hw, SFF_1GBE_COMP, &comp1g) != TOLVA_SUCCESS ||
        phy.read_i2c_eeprom(hw, SFF_10GBE_COMP, &comp10g) != TOLVA_SUCCESS ||
        phy.read_i2c_eeprom(hw, SFF_CABLE_TECHNOLOGY, &cable) != TOLVA_SUCCESS) {
        return SfpNotPresent(hw);
    }
    hw->phy.sfp_type = SfpTypeOf(hw, comp10g, comp1g, cable);
    if (hw->phy.sfp_type != before) {
        hw->phy.sfp_setup_needed = 1;
    }
    hw->phy.multispeed_fiber = ((comp1g & SFF_1GBASESX) != 0 && (comp10g & SFF_10GBASESR) != 0) ||
                                       ((comp1g & SFF_1GBASELX) != 0 && (comp10g & SFF_10GBASELR) != 0)
                                   ? 1
                                   : 0;
    if (hw->phy.type != tolva_phy_nl) {
        hw->phy.id = identifier;
        uint32_t oui = 0;
        if (ReadOui(hw, SFF_VENDOR_OUI_BYTE0, &oui) != TOLVA_SUCCESS) {
            return SfpNotPresent(hw);
        }
        hw->phy.type = SfpPhyTypeOf(oui, cable, hw->phy.type);
    }
    if ((cable & (SFF_DA_PASSIVE_CABLE | SFF_DA_ACTIVE_CABLE)) == 0 && hw->mac.type != tolva_mac_pavek) {
        const uint32_t kind = hw->phy.sfp_type;
        const bool accepted = AnyModuleAllowed(hw) ||
                              (kind >= tolva_sfp_type_1g_cu_core0 && kind <= tolva_sfp_type_er_core1) ||
                              hw->phy.type == tolva_phy_sfp_korva;
        if (!accepted) {
            return UnsupportedModule(hw, __func__, "%s: SFP+ module not supported\n");
        }
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_identify_qsfp_module_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t before = hw->phy.sfp_type;
    if (tolva_get_media_type(hw) != tolva_media_type_fiber_qsfp) {
        hw->phy.sfp_type = tolva_sfp_type_not_present;
        return TOLVA_ERR_SFP_NOT_PRESENT;
    }
    SetLanId(hw);
    tolva_phy_operations& phy = hw->phy.ops;
    const auto notPresent = [&] {
        hw->phy.type = tolva_phy_unknown;
        hw->phy.id = 0;
        hw->phy.sfp_type = tolva_sfp_type_not_present;
        return TOLVA_ERR_SFP_NOT_PRESENT;
    };
    uint8_t identifier = 0;
    if (phy.read_i2c_eeprom(hw, SFF_IDENTIFIER, &identifier) != TOLVA_SUCCESS) {
        return notPresent();
    }
    if (identifier != SFF_IDENTIFIER_QSFP_PLUS) {
        hw->phy.type = tolva_phy_sfp_unsupported;
        return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
    hw->phy.id = identifier;
    uint8_t comp10g = 0;
    uint8_t comp1g = 0;
    if (phy.read_i2c_eeprom(hw, SFF_QSFP_10GBE_COMP, &comp10g) != TOLVA_SUCCESS ||
        phy.read_i2c_eeprom(hw, SFF_QSFP_1GBE_COMP, &comp1g) != TOLVA_SUCCESS) {
        return notPresent();
    }
    const bool optics = (comp10g & (SFF_10GBASESR | SFF_10GBASELR)) != 0;
    if ((comp10g & SFF_QSFP_DA_PASSIVE_CABLE) != 0) {
        hw->phy.type = tolva_phy_qsfp_passive_unknown;
        hw->phy.sfp_type = ByPort(hw, tolva_sfp_type_da_cu_core0);
    } else if (optics) {
        hw->phy.sfp_type = ByPort(hw, tolva_sfp_type_srlr_core0);
    } else {
        // Cables made before the active-cable bit existed show it by connector, length and laser.
        uint8_t connector = 0;
        uint8_t length = 0;
        uint8_t technology = 0;
        bool active = (comp10g & SFF_QSFP_DA_ACTIVE_CABLE) != 0;
        if (!active) {
            phy.read_i2c_eeprom(hw, SFF_QSFP_CONNECTOR, &connector);
            phy.read_i2c_eeprom(hw, SFF_QSFP_CABLE_LENGTH, &length);
            phy.read_i2c_eeprom(hw, SFF_QSFP_DEVICE_TECH, &technology);
            active = connector == SFF_QSFP_CONNECTOR_NOT_SEPARABLE && length > 0 &&
                     (technology >> 4) == SFF_QSFP_TRANSMITTER_850NM_VCSEL;
        }
        if (!active) {
            hw->phy.type = tolva_phy_sfp_unsupported;
            return TOLVA_ERR_SFP_NOT_SUPPORTED;
        }
        hw->phy.type = tolva_phy_qsfp_active_unknown;
        hw->phy.sfp_type = ByPort(hw, tolva_sfp_type_da_act_lmt_core0);
    }
    if (hw->phy.sfp_type != before) {
        hw->phy.sfp_setup_needed = 1;
    }
    hw->phy.multispeed_fiber = ((comp1g & SFF_1GBASESX) != 0 && (comp10g & SFF_10GBASESR) != 0) ||
                                       ((comp1g & SFF_1GBASELX) != 0 && (comp10g & SFF_10GBASELR) != 0)
                                   ? 1
                                   : 0;
    if (!optics) {
        return TOLVA_SUCCESS;
    }
    uint32_t oui = 0;
    if (ReadOui(hw, SFF_QSFP_VENDOR_OUI_BYTE0, &oui) != TOLVA_SUCCESS) {
        return notPresent();
    }
    hw->phy.type = oui == OUI_KORVA ? tolva_phy_qsfp_korva : tolva_phy_qsfp_unknown;
    if (AnyModuleAllowed(hw) || hw->phy.type == tolva_phy_qsfp_korva) {
        return TOLVA_SUCCESS;
    }
    return UnsupportedModule(hw, __func__, "%s: QSFP module not supported\n");
}

uint64_t tolva_get_supported_phy_sfp_layer_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.ops.identify_sfp != nullptr) {
        hw->phy.ops.identify_sfp(hw);
    }
    if (hw->phy.sfp_type == tolva_sfp_type_not_present) {
        return 0;
    }
    const auto byte = [&](uint8_t Offset) {
        uint8_t value = 0;
        hw->phy.ops.read_i2c_eeprom(hw, Offset, &value);
        return value;
    };
    switch (hw->phy.type) {
    case tolva_phy_sfp_passive_tyco:
    case tolva_phy_sfp_passive_unknown:
    case tolva_phy_qsfp_passive_unknown:
        return TOLVA_PHYSICAL_LAYER_SFP_PLUS_CU;
    case tolva_phy_sfp_active_unknown:
    case tolva_phy_sfp_finisar_active:
    case tolva_phy_qsfp_active_unknown:
        return TOLVA_PHYSICAL_LAYER_SFP_ACTIVE_DA;
    case tolva_phy_sfp_avago:
    case tolva_phy_sfp_finisar:
    case tolva_phy_sfp_unknown:
    case tolva_phy_sfp_korva: {
        const uint8_t comp1g = byte(SFF_1GBE_COMP);
        const uint8_t comp10g = byte(SFF_10GBE_COMP);
        return (comp10g & SFF_10GBASESR) != 0  ? TOLVA_PHYSICAL_LAYER_10GBASE_SR
               : (comp10g & SFF_10GBASELR) != 0 ? TOLVA_PHYSICAL_LAYER_10GBASE_LR
               : (comp1g & SFF_1GBASET) != 0    ? TOLVA_PHYSICAL_LAYER_1000BASE_T
               : (comp1g & SFF_1GBASESX) != 0   ? TOLVA_PHYSICAL_LAYER_1000BASE_SX
                                                : 0;
    }
    case tolva_phy_qsfp_korva:
    case tolva_phy_qsfp_unknown: {
        const uint8_t comp10g = byte(SFF_QSFP_10GBE_COMP);
        return (comp10g & SFF_10GBASESR) != 0   ? TOLVA_PHYSICAL_LAYER_10GBASE_SR
               : (comp10g & SFF_10GBASELR) != 0 ? TOLVA_PHYSICAL_LAYER_10GBASE_LR
                                                : 0;
    }
    default:
        return 0;
    }
}

int32_t tolva_get_sfp_init_sequence_offsets(tolva_hw* hw, uint16_t* ListOffset, uint16_t* DataOffset)
{
    TOLVA_TRACE();
    uint32_t kind = hw->phy.sfp_type;
    if (kind == tolva_sfp_type_unknown) {
        return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
    if (kind == tolva_sfp_type_not_present) {
        return TOLVA_ERR_SFP_NOT_PRESENT;
    }
    if (hw->device_id == DEVICE_NO_DIRECT_ATTACH && kind == tolva_sfp_type_da_cu) {
        return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
    // Both ports' kinds of one module share the sequence of the SR/LR optics.
    if (kind >= tolva_sfp_type_da_act_lmt_core0 && kind <= tolva_sfp_type_er_core1) {
        kind = (kind % 2) != 0 ? tolva_sfp_type_srlr_core0 : tolva_sfp_type_srlr_core1;
    }
    if (hw->eeprom.ops.read == nullptr || hw->eeprom.ops.read(hw, PHY_INIT_OFFSET_NL, ListOffset) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", __func__, PHY_INIT_OFFSET_NL);
        return TOLVA_ERR_SFP_NO_INIT_SEQ_PRESENT;
    }
    if (*ListOffset == 0 || *ListOffset == 0xFFFF) {
        return TOLVA_ERR_SFP_NO_INIT_SEQ_PRESENT;
    }
    (*ListOffset)++;
    for (;;) {
        uint16_t id = 0;
        if (!ReadSequenceWord(hw, __func__, *ListOffset, &id)) {
            return TOLVA_ERR_PHY;
        }
        if (id == PHY_INIT_END_NL) {
            TOLVA_DEBUG("%s: No matching SFP+ module found\n", __func__);
            return TOLVA_ERR_SFP_NOT_SUPPORTED;
        }
        if (id == kind) {
            (*ListOffset)++;
            if (!ReadSequenceWord(hw, __func__, *ListOffset, DataOffset)) {
                return TOLVA_ERR_PHY;
            }
            if (*DataOffset == 0 || *DataOffset == 0xFFFF) {
                TOLVA_DEBUG("%s: SFP+ module not supported\n", __func__);
                return TOLVA_ERR_SFP_NOT_SUPPORTED;
            }
            return TOLVA_SUCCESS;
        }
        *ListOffset = static_cast<uint16_t>(*ListOffset + 2);
    }
}

int32_t tolva_reset_phy_nl(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (tolva_check_reset_blocked(hw)) {
        return TOLVA_SUCCESS;
    }
    tolva_phy_operations& phy = hw->phy.ops;
    uint16_t control = 0;
    phy.read_reg(hw, 0, TOLVA_MDIO_MMD_PHY_XS, &control);
    phy.write_reg(hw, 0, TOLVA_MDIO_MMD_PHY_XS, control | 0x8000);
    bool done = false;
    for (uint32_t i = 0; i < 100 && !done; i++) {
        phy.read_reg(hw, 0, TOLVA_MDIO_MMD_PHY_XS, &control);
        done = (control & 0x8000) == 0;
        if (!done) {
            tolva_msec_delay(10);
        }
    }
    if (!done) {
        TOLVA_DEBUG("%s: PHY reset did not complete.\n", __func__);
        return TOLVA_ERR_PHY;
    }
    uint16_t list = 0;
    uint16_t data = 0;
    const int32_t status = tolva_get_sfp_init_sequence_offsets(hw, &list, &data);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint16_t word = 0;
    if (!ReadSequenceWord(hw, __func__, data, &word)) {  // the skipped word
        return TOLVA_ERR_PHY;
    }
    uint16_t at = static_cast<uint16_t>(data + 1);
    for (;;) {
        if (!ReadSequenceWord(hw, __func__, at++, &word)) {
            return TOLVA_ERR_PHY;
        }
        const uint16_t type = static_cast<uint16_t>((word & CONTROL_MASK_NL) >> CONTROL_SHIFT_NL);
        const uint16_t value = word & DATA_MASK_NL;
        if (type == DELAY_NL) {
            TOLVA_DEBUG("%s: DELAY: %d MS\n", __func__, value);
            tolva_msec_delay(value);
        } else if (type == DATA_NL) {
            TOLVA_DEBUG("%s: DATA:\n", __func__);
            uint16_t reg = 0;
            if (!ReadSequenceWord(hw, __func__, at++, &reg)) {
                return TOLVA_ERR_PHY;
            }
            for (uint16_t i = 0; i < value; i++) {
                uint16_t datum = 0;
                if (!ReadSequenceWord(hw, __func__, at++, &datum)) {
                    return TOLVA_ERR_PHY;
                }
                phy.write_reg(hw, reg, TOLVA_MDIO_MMD_PMA_PMD, datum);
                TOLVA_DEBUG("%s: Wrote %4.4x to %4.4x\n", __func__, datum, reg);
                reg++;
            }
        } else if (type == CONTROL_NL) {
            TOLVA_DEBUG("%s: CONTROL:\n", __func__);
            if (value == CONTROL_EOL_NL) {
                TOLVA_DEBUG("%s: EOL\n", __func__);
                return TOLVA_SUCCESS;
            }
            if (value != CONTROL_SOL_NL) {
                TOLVA_DEBUG("%s: Bad control value\n", __func__);
                return TOLVA_ERR_PHY;
            }
            TOLVA_DEBUG("%s: SOL\n", __func__);
        } else {
            TOLVA_DEBUG("%s: Bad control type\n", __func__);
            return TOLVA_ERR_PHY;
        }
    }
}

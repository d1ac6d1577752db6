// Module 0's connection types: bits 22-23 of the extended control register select how
// the MAC reaches its PHY (copper, SGMII, SerDes or 1000BASE-KX); switching them also sets
// the transceiver, PCS and device controls each mode needs.
#include "adapters/module0/gemrix_connection.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_CONNECTION_TYPES = 0xC86A2026;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_I2C_FAILED = 0xC86A100A;
constexpr uint32_t REG_CTRL = 0x0000;
constexpr uint32_t REG_STATUS = 0x0008;
constexpr uint32_t REG_EECD = 0x0010;
constexpr uint32_t EECD_KEEPS_PHY_POWER = 1u << 8;  // femar and fespo leave bit 10 alone
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_TRANSCEIVER = 0x0034;
constexpr uint32_t REG_PCS_LINK_CONTROL = 0x4208;
constexpr uint32_t LINK_MODE_SHIFT = 22;
constexpr uint32_t LINK_MODE_MASK = 0x3u << LINK_MODE_SHIFT;
constexpr uint32_t LINK_MODE_COPPER = 0;
constexpr uint32_t LINK_MODE_KX = 1;
constexpr uint32_t LINK_MODE_SGMII = 2;
constexpr uint32_t LINK_MODE_SERDES = 3;
constexpr uint32_t CTRL_EXT_PHY_POWER = 1u << 10;
constexpr uint32_t CTRL_EXT_SERDES_LOW_POWER = 1u << 6;
constexpr uint32_t TRANSCEIVER_SERDES = 1u << 2;
constexpr uint32_t PCS_FORCE_FLOW = 1u << 18;
constexpr uint32_t PCS_FORCE_LINK = 1u << 16;
constexpr uint32_t PCS_SERDES = 0x50000;
constexpr uint32_t CTRL_SERDES = 0x80;
constexpr uint32_t CTRL_KX = 0xA40;

// The connection types by name, as registered.
struct CONNECTION_TYPE {
    uint32_t Code;
    const char* Name;
};
constexpr CONNECTION_TYPE COPPER = {2, "Copper"};
constexpr CONNECTION_TYPE SGMII = {3, "SGMII"};
constexpr CONNECTION_TYPE SERDES = {4, "SerDes"};
constexpr CONNECTION_TYPE KX_1000 = {5, "1000BASE-KX"};
constexpr CONNECTION_TYPE KX_2500 = {26, "2500BASE-KX"};
constexpr CONNECTION_TYPE UNKNOWN = {0, "Unknown"};

uint32_t Registered(const CONNECTION_TYPE& Type) { return KelRegisterConnectionType(Type.Code, Type.Name); }

bool Newer(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType >= KEL_GEMRIX_MAC_FEMAR; }

bool KxAt2500(KEL_ADAPTER_HANDLE Handle, const gemra_hw& Hw)
{
    return Handle->MacType == KEL_GEMRIX_MAC_KAVSI && Handle->DeviceID == 0x1F45 &&
           ((GEMRA_READ_REG(&Hw, REG_STATUS) >> 12) & 0x3) == 1;
}

}  // namespace

uint32_t _KelGemrixGetConnectionType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || !Newer(Handle)) {
        return Registered(UNKNOWN);
    }
    const gemra_hw& hw = context->Hardware;
    switch ((GEMRA_READ_REG(&hw, REG_CTRL_EXT) & LINK_MODE_MASK) >> LINK_MODE_SHIFT) {
    case LINK_MODE_COPPER:
        return Registered(COPPER);
    case LINK_MODE_SGMII:
        return Registered(SGMII);
    case LINK_MODE_SERDES:
        return Registered(SERDES);
    default:
        return Registered(KxAt2500(Handle, hw) ? KX_2500 : KX_1000);
    }
}

KEL_STATUS _KelGemrixSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t*, const uint32_t*,
                                       KEL_ADAPTER_STRUCTURE*)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!Newer(Handle)) {
        return KEL_STATUS_GEMRIX_NO_CONNECTION_TYPES;
    }
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Handle->MacType;
    const bool femar = code == KEL_GEMRIX_MAC_FEMAR || code == KEL_GEMRIX_MAC_FESPO;
    const bool keepsPhyPower = (GEMRA_READ_REG(&hw, REG_EECD) & EECD_KEEPS_PHY_POWER) != 0;
    uint32_t extended = GEMRA_READ_REG(&hw, REG_CTRL_EXT) & ~LINK_MODE_MASK;
    uint32_t transceiver = GEMRA_READ_REG(&hw, REG_TRANSCEIVER);
    uint32_t pcs = GEMRA_READ_REG(&hw, REG_PCS_LINK_CONTROL);
    uint32_t control = GEMRA_READ_REG(&hw, REG_CTRL);
    const auto writeAll = [&] {
        GEMRA_WRITE_REG(&hw, REG_CTRL, control);
        GEMRA_WRITE_REG(&hw, REG_TRANSCEIVER, transceiver);
        GEMRA_WRITE_REG(&hw, REG_PCS_LINK_CONTROL, pcs);
        GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
    };
    if (Type == Registered(COPPER)) {
        if (femar && !keepsPhyPower) {
            extended &= ~CTRL_EXT_PHY_POWER;
        }
        GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
    } else if (Type == Registered(SGMII)) {
        extended |= LINK_MODE_SGMII << LINK_MODE_SHIFT;
        if (femar) {
            if (!keepsPhyPower) {
                extended |= CTRL_EXT_PHY_POWER;
                GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
                extended &= ~CTRL_EXT_SERDES_LOW_POWER;
            }
            GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
        } else if (code == KEL_GEMRIX_MAC_FESPO_VF) {
            GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
        } else {
            transceiver &= ~TRANSCEIVER_SERDES;
            pcs = (pcs & ~PCS_FORCE_FLOW) | PCS_FORCE_LINK;
            GEMRA_WRITE_REG(&hw, REG_TRANSCEIVER, transceiver);
            GEMRA_WRITE_REG(&hw, REG_PCS_LINK_CONTROL, pcs);
            GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
        }
    } else if (Type == Registered(SERDES)) {
        if (code < KEL_GEMRIX_MAC_FETRU) {
            // These parts keep their SerDes for the fibre ports: the link stays copper.
            GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
        } else {
            pcs |= PCS_SERDES;
            transceiver |= TRANSCEIVER_SERDES;
            extended |= LINK_MODE_SERDES << LINK_MODE_SHIFT;
            control |= CTRL_SERDES;
            writeAll();
        }
    } else if (Type == Registered(KX_1000)) {
        if (code < KEL_GEMRIX_MAC_FETRU) {
            return 1;
        }
        extended |= LINK_MODE_KX << LINK_MODE_SHIFT;
        pcs &= ~PCS_SERDES;
        transceiver &= ~TRANSCEIVER_SERDES;
        control |= CTRL_KX;
        writeAll();
    } else {
        GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, extended);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!Newer(Handle)) {
        return KEL_STATUS_GEMRIX_NO_CONNECTION_TYPES;
    }
    const uint32_t listed[] = {Registered(COPPER), Registered(SGMII), Registered(SERDES), Registered(KX_1000)};
    const uint32_t count = Handle->MacType > KEL_GEMRIX_MAC_FESPO_VF ? 4 : 3;
    for (uint32_t i = 0; i < count && Types != nullptr; i++) {
        Types[i] = listed[i];
    }
    *Count = count;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return gemra_write_sfp_data_byte(&context->Hardware, Offset, Value) == GEMRA_SUCCESS ? KEL_SUCCESS
                                                                                          : KEL_STATUS_GEMRIX_I2C_FAILED;
}

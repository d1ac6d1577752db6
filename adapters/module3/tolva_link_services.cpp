// Module 3's link services over the `tolva` layer for the generations before the newest:
// the link state from the link-status register (a multispeed-fiber port retries its link
// set-up first), the stored link settings, the link-change cause, the media and module
// class, the PHY types of the physical layer, the link capabilities, and the connection
// types named after the link-mode registers of pavek and pavil.
#include "adapters/module3/tolva_link_services.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_loopback.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_penkoem_x.h"
#include "adapters/module3/tolva_phy.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t MASK_LINK = 0x2000;
constexpr uint32_t MEDIA_NONE = 0xFFFF;
constexpr uint32_t EICR_LSC = 1u << 20;
constexpr uint32_t ESDP_SDP0 = 0x1;
constexpr uint32_t SPEED_MASK = 0xCAA;
constexpr KEL_STATUS STATUS_NO_CONNECTION_TYPES = 0xC86A2026;

// PenkoEM_x's external 10GBASE-T PHY reports link changes through its alarms.
bool HasLinkAlarms(KEL_ADAPTER_HANDLE Handle, const tolva_hw* hw)
{
    return Handle->MacType == KEL_TOLVA_MAC_PENKOEM_X && hw->phy.type == tolva_phy_PenkoEM_ext_t;
}

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// The library's media codes by the layer's media type, with the message each logs.
struct MEDIA_ROW {
    uint32_t Layer;
    uint32_t Code;
    const char* Message;
};
constexpr MEDIA_ROW MEDIA[] = {
    {tolva_media_type_fiber, 1, "Media type is fiber.\n"},
    {tolva_media_type_fiber_fixed, 1, "Media type is fiber.\n"},
    {tolva_media_type_cx4, 1, "Media type is fiber.\n"},
    {tolva_media_type_fiber_qsfp, 2, "Media type is QSFP.\n"},
    {tolva_media_type_copper, 0, "Media type is copper.\n"},
    {tolva_media_type_backplane, 3, "Media type is SerDes.\n"},
    {8, 6, "Media type is Direct Attach.\n"},
};

// The connection types, by ID, with their names (ID 9's trailing blank is its own).
struct CONNECTION_TYPE {
    uint32_t Id;
    const char* Name;
};
constexpr CONNECTION_TYPE CONNECTION_TYPES[] = {
    {6, "XAUI 10gb No AN"},
    {7, "CX4 10gb No AN"},
    {8, "KX/KX4 1gb/10gb"},
    {9, "KX/KX4 1g/10g with Clause 37 1gb AN "},
    {10, "BX 1gb"},
    {11, "BX 1gb with Clause 37 AN"},
    {12, "KX4 10gb No AN"},
    {13, "KX 1gb"},
    {14, "SFI 1gb"},
    {15, "SFI 1gb with Clause 37 AN"},
    {16, "SFI 10gb Serial No Backplane AN"},
    {17, "KR 10gb Serial No Backplane AN"},
    {18, "XFI 10gb Serial No Backplane AN"},
    {19, "KR/KX4/KX 1gb/10gb No 1gb AN"},
    {20, "KR/KX4/KX with Clause 37 1gb AN"},
    {21, "KR/KX4/KX/SGMII 100mb/1gb/10gb"},
    {22, "SGMII KX 100mb/1gb"},
    {23, "SGMII SFI 100mb/1gb"},
    {24, "KX/BX 1gb"},
    {25, "KX/BX 1gb with Clause 37 AN"},
};
constexpr uint32_t PAVEK_TYPES[] = {6, 7, 8, 9, 10, 11, 12, 13};
constexpr uint32_t PAVIL_TYPES[] = {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12};

uint32_t Registered(uint32_t Id)
{
    for (const CONNECTION_TYPE& type : CONNECTION_TYPES) {
        if (type.Id == Id) {
            return KelRegisterConnectionType(type.Id, type.Name);
        }
    }
    return 0;
}

}  // namespace

const char* _KelTolvaLinkSpeedMessage(uint32_t Speed)
{
    switch (Speed) {
    case TOLVA_LINK_SPEED_10_FULL:
        return "10mb full link found.\n";
    case TOLVA_LINK_SPEED_100_FULL:
        return "100mb full link found.\n";
    case TOLVA_LINK_SPEED_1GB_FULL:
        return "1gb full link found.\n";
    case TOLVA_LINK_SPEED_10GB_FULL:
        return "10gb full link found.\n";
    case TOLVA_LINK_SPEED_2_5GB_FULL:
        return "2.5gb full link found.\n";
    case TOLVA_LINK_SPEED_5GB_FULL:
        return "5gb full link found.\n";
    default:
        return nullptr;
    }
}

uint32_t _KelTolvaGetMediaType(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", "_KelTolvaGetMediaType");
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return MEDIA_NONE;
    }
    const uint32_t media = tolva_get_media_type(hw);
    for (const MEDIA_ROW& row : MEDIA) {
        if (row.Layer == media) {
            KelDebugPrint(MASK_LINK, "%s", row.Message);
            return row.Code;
        }
    }
    KelDebugPrint(MASK_LINK, "Media type unknown.\n");
    return MEDIA_NONE;
}

uint32_t _KelTolvaGetSfpType(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    const uint32_t type = hw != nullptr ? hw->phy.sfp_type : tolva_sfp_type_not_present;
    constexpr uint32_t COPPER_CLASS[] = {0, 3, 4, 7, 8, 9, 10};
    if (std::find(std::begin(COPPER_CLASS), std::end(COPPER_CLASS), type) != std::end(COPPER_CLASS)) {
        return 0;
    }
    if (type <= tolva_sfp_type_er_core1) {
        return 1;
    }
    return type == tolva_sfp_type_not_present ? 2 : 3;
}

KEL_STATUS _KelTolvaGetSupportedPhyTypes(KEL_ADAPTER_HANDLE Handle, uint64_t* PhyTypes)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || PhyTypes == nullptr) {
        return 1;
    }
    *PhyTypes = 0;
    if (hw->phy.sfp_type == tolva_sfp_type_not_present) {
        return KEL_SUCCESS;
    }
    uint64_t layer = tolva_get_supported_physical_layer(hw);
    // The bits the library numbers differently move to their places.
    constexpr std::pair<uint64_t, uint64_t> MOVED[] = {
        {0x4000, 1ull << 31}, {0x8000, 1ull << 29}, {0x10000, 1ull << 30}, {0x20000, 1ull << 32}, {0x40000, 1ull << 33},
    };
    uint64_t moved = 0;
    for (const auto& [from, to] : MOVED) {
        if ((layer & from) != 0) {
            layer &= ~from;
            moved |= to;
        }
    }
    *PhyTypes = layer | moved;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || SpeedDuplex == nullptr) {
        return 1;
    }
    _KelTolvaInitializePhy(Handle);
    uint32_t speeds = 0;
    bool autoneg = false;
    tolva_get_link_capabilities(hw, &speeds, &autoneg);
    *SpeedDuplex = speeds & SPEED_MASK;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings)
{
    if (LinkSettings == nullptr) {
        return 1;
    }
    if (HwOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    std::memcpy(LinkSettings, &Handle->LinkSettings, sizeof(*LinkSettings));
    return KEL_SUCCESS;
}

KEL_STATUS KelTolvaGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* LinkState)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_LINK, "Checking for loopback mode\n");
    uint32_t loopback = 0;
    _KelTolvaGetLoopbackMode(Handle, &loopback);
    LinkState->LoopbackMode = loopback;
    KelDebugPrint(MASK_LINK, "No loopback mode. reading the LINKS register 0x42A4.\n");
    _KelTolvaInitializePhy(Handle);
    uint32_t speed = 0;
    bool up = false;
    tolva_check_link(hw, &speed, &up, false);
    if (!up && hw->phy.multispeed_fiber != 0) {
        KelResetLink(Handle, &Handle->LinkSettings, nullptr);
        tolva_check_link(hw, &speed, &up, false);
    }
    if (!up && HasLinkAlarms(Handle, hw)) {
        tolva_handle_link_alarm(hw);
        tolva_check_link(hw, &speed, &up, true);
    }
    LinkState->Size = sizeof(KEL_LINK_STATE);
    if (!up) {
        LinkState->LinkEstablished = 0;
        LinkState->LinkSpeedDuplex = 0;
        LinkState->LinkStatus = 0;
        KelDebugPrint(MASK_LINK, "No Link according to bit 30 of LINKS register.\n");
    } else {
        KelDebugPrint(MASK_LINK, "Links up bit Bit 30 indicates adapter has link.\n");
        LinkState->LinkEstablished = 1;
        LinkState->LinkStatus = 1;
        if (const char* message = _KelTolvaLinkSpeedMessage(speed)) {
            KelDebugPrint(MASK_LINK, "%s", message);
            LinkState->LinkSpeedDuplex = speed;
        }
    }
    LinkState->FlowControl = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
    LinkState->MediaType = _KelTolvaGetMediaType(Handle);
    KelDebugPrint(MASK_LINK, "KelTolvaGetLinkState: returning(%08X)\n", 0);
    KelDebugPrint(MASK_LINK, " LinkEstablished = %d\n", LinkState->LinkEstablished);
    KelDebugPrint(MASK_LINK, " LinkSpeedDuplex = 0x%x\n", LinkState->LinkSpeedDuplex);
    KelDebugPrint(MASK_LINK, " MediaType       = %d\n", LinkState->MediaType);
    KelDebugPrint(MASK_LINK, " LoopbackMode    = 0x%x\n", LinkState->LoopbackMode);
    return KEL_SUCCESS;
}

bool _KelTolvaHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return false;
    }
    if ((tolva_read_reg(hw, 0x00800) & EICR_LSC) != 0) {
        return true;
    }
    if (hw->phy.multispeed_fiber != 0) {
        const bool module = (tolva_read_reg(hw, TOLVA_ESDP) & ESDP_SDP0) != 0;
        const bool link = (tolva_read_reg(hw, TOLVA_LINKS) & TOLVA_LINKS_UP) != 0;
        return !module && !link;
    }
    if (HasLinkAlarms(Handle, hw)) {
        bool changed = false;
        tolva_get_ext_t_alarm_Penkoem(hw, &changed);
        if (changed) {
            tolva_setup_internal_link(hw);
        }
        return changed;
    }
    return false;
}

KEL_STATUS _KelTolvaGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count)
{
    if (HwOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    std::span<const uint32_t> list;
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        list = PAVEK_TYPES;
    } else if (Handle->MacType == KEL_TOLVA_MAC_PAVIL) {
        list = PAVIL_TYPES;
    } else {
        *Count = 0;
        return STATUS_NO_CONNECTION_TYPES;
    }
    for (size_t i = 0; i < list.size(); i++) {
        Types[i] = Registered(list[i]);
    }
    *Count = static_cast<uint32_t>(list.size());
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetConnectionType(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return 0;
    }
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    const uint32_t autoc2 = tolva_read_reg(hw, TOLVA_AUTOC2);
    const uint32_t lms = autoc & 0xE000;
    const uint32_t pma = autoc & 0x180;
    const bool kx = (autoc & 0x200) != 0;
    const uint32_t serial = autoc2 & 0x30000;
    const bool pavil = Handle->MacType == KEL_TOLVA_MAC_PAVIL;
    uint32_t id = 0;
    if (lms == 0x2000) {
        id = pma == 0x100 ? 7 : pma == 0 ? 6 : pma == 0x80 ? 12 : 0;
    } else if (pavil) {
        if (lms == 0x4000) {
            id = kx ? 25 : 15;
        } else if (lms == 0) {
            id = kx ? 24 : 14;
        } else if (lms == 0xA000) {
            id = kx ? 22 : 23;
        } else if (lms == 0x6000) {
            id = serial == 0x20000 ? 16 : serial == 0x10000 ? 18 : serial == 0 ? 17 : 0;
        } else if (kx && pma == 0x80 && serial == 0) {
            id = lms == 0x8000 ? 19 : lms == 0xC000 ? 20 : lms == 0xE000 ? 21 : 0;
        }
    } else if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        if (kx && lms == 0) {
            id = 13;
        } else if (!kx) {
            id = lms == 0x4000 ? 11 : lms == 0 ? 10 : 0;
        } else if (pma == 0x80) {
            id = lms == 0xC000 ? 9 : lms == 0x8000 ? 8 : 0;
        }
    }
    return Registered(id);
}

// ---- the connection type set into the link-mode registers ----

namespace {

constexpr uint32_t AUTOC_LMS = 0xE000;
constexpr uint32_t AUTOC_KX = 0x200;
constexpr uint32_t AUTOC_PMA = 0x180;
constexpr uint32_t AUTOC_KX_PMA = AUTOC_KX | AUTOC_PMA;
constexpr uint32_t AUTOC_RESTART_AN = 0x1000;
constexpr uint32_t AUTOC2_SERIAL = 0x30000;
constexpr uint32_t KEEP = 0xFFFFFFFF;

// What a connection type sets: the link-mode select, the bits of a field (mask, value),
// and the serial mode of AUTOC2; KEEP leaves a field as it was.
struct CONNECTION_SETTING {
    uint32_t Id;
    uint32_t Lms;
    uint32_t FieldMask, FieldValue;
    uint32_t Serial;
};
constexpr CONNECTION_SETTING CONNECTION_SETTINGS[] = {
    {6, 0x2000, AUTOC_PMA, 0, KEEP},           {7, 0x2000, AUTOC_PMA, 0x100, KEEP},
    {12, 0x2000, AUTOC_PMA, 0x80, KEEP},       {8, 0x8000, AUTOC_KX_PMA, 0x280, KEEP},
    {9, 0xC000, AUTOC_KX_PMA, 0x280, KEEP},    {13, 0, AUTOC_KX, AUTOC_KX, KEEP},
    {24, 0, AUTOC_KX, AUTOC_KX, KEEP},         {10, 0, AUTOC_KX, 0, KEEP},
    {14, 0, AUTOC_KX, 0, KEEP},                {11, 0x4000, AUTOC_KX, 0, KEEP},
    {15, 0x4000, AUTOC_KX, 0, KEEP},           {25, 0x4000, AUTOC_KX, AUTOC_KX, KEEP},
    {16, 0x6000, 0, 0, 0x20000},               {17, 0x6000, 0, 0, 0},
    {18, 0x6000, 0, 0, 0x10000},               {19, 0x8000, AUTOC_KX_PMA, 0x280, 0},
    {20, 0xC000, AUTOC_KX_PMA, 0x280, 0},      {21, 0xE000, AUTOC_KX_PMA, 0x280, 0},
    {22, 0xA000, AUTOC_KX, AUTOC_KX, KEEP},    {23, 0xA000, AUTOC_KX, 0, KEEP},
};

}  // namespace

KEL_STATUS _KelTolvaSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t*, const uint32_t*,
                                      KEL_ADAPTER_STRUCTURE*)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool pavil = Handle->MacType == KEL_TOLVA_MAC_PAVIL;
    // The stored link mode is the one every reset brings back.
    const bool stored = hw->mac.orig_link_settings_stored != 0;
    uint32_t autoc = stored ? hw->mac.orig_autoc : tolva_read_reg(hw, TOLVA_AUTOC);
    uint32_t autoc2 = stored && pavil ? hw->mac.orig_autoc2 : tolva_read_reg(hw, TOLVA_AUTOC2);
    autoc &= ~AUTOC_LMS;
    for (const CONNECTION_SETTING& setting : CONNECTION_SETTINGS) {
        if (setting.Id == Type) {
            autoc = (autoc & ~setting.FieldMask) | setting.FieldValue | setting.Lms;
            autoc2 = setting.Serial == KEEP ? autoc2 : (autoc2 & ~AUTOC2_SERIAL) | setting.Serial;
        }
    }
    if (pavil) {
        hw->mac.orig_autoc2 = autoc2;
        tolva_write_reg(hw, TOLVA_AUTOC2, autoc2);
    }
    hw->mac.orig_autoc = autoc;
    tolva_write_reg(hw, TOLVA_AUTOC, autoc | AUTOC_RESTART_AN);
    if (pavil) {
        tolva_reset_pipeline_pavil(hw);
    }
    hw->mac.orig_link_settings_stored = 1;
    return KEL_SUCCESS;
}

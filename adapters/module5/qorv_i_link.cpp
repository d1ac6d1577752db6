// Module 5's link slots: link settings and their reset with forced or advertised speeds,
// link state from the firmware or the registers, link-change events, link capabilities,
// media and connection types, supported PHY types, FEC, and the external PHY's
// auto-negotiation mode on devices 0x158A/0x158B.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr KEL_STATUS KEL_STATUS_QORV_NO_MEDIA_TYPE = 0xFFFF;
constexpr uint32_t LIBRARY_MEDIA_COPPER = 0;
constexpr uint32_t LIBRARY_MEDIA_FIBER = 1;
constexpr uint32_t LIBRARY_MEDIA_DA = 6;
constexpr uint32_t LIBRARY_MEDIA_BACKPLANE = 7;
constexpr uint32_t MEDIA_TRIES = 10;
constexpr uint32_t MEDIA_WAIT_MS = 100;
constexpr uint32_t CAPABILITIES_SETTLE_MS = 10;
constexpr uint32_t CAPABILITIES_TRIES = 5;
constexpr uint32_t CAPABILITIES_FIRST_WAIT_MS = 100;
constexpr uint32_t FPGA_CAPABILITIES = 0x28;
constexpr uint32_t SPEED_ALL = 0x80000000;
constexpr uint32_t SPEED_1G_ALTERNATE = 0x4;

// FEC bits of the configuration byte and the library's FEC modes.
constexpr uint8_t FEC_AUTO = 0x10;
constexpr uint8_t FEC_KR = 0x04;
constexpr uint8_t FEC_RS = 0x08;
constexpr uint8_t FEC_SELECTABLE = FEC_AUTO | FEC_KR | FEC_RS;
constexpr uint32_t FEC_MODE_NONE = 1;
constexpr uint32_t FEC_MODE_AUTO = 2;
constexpr uint32_t FEC_MODE_KR = 4;
constexpr uint32_t FEC_MODE_RS = 8;

// Flow-control registers (with the register index added) and their bits.
constexpr uint32_t REG_PAUSE_TX = 0x1E4640;
constexpr uint32_t REG_PAUSE_RX = 0x1E2400;
constexpr uint32_t REG_PAUSE_REFRESH = 0x1C0980;
constexpr uint32_t PAUSE_TX_BITS = 0x18;
constexpr uint32_t PAUSE_TX_ON = 0x08;
constexpr uint32_t PAUSE_RX_OFF_BIT = 0x04;
constexpr uint32_t PAUSE_RX_ON = 0x08;

// The link-state register of the register road.
constexpr uint32_t REG_LINK_STATE = 0x1E2420;
constexpr uint32_t LINK_STATE_UP = 1u << 30;
constexpr uint32_t LINK_STATE_SPEED_SHIFT = 27;
constexpr uint32_t LINK_STATE_SPEED_MASK = 0x7;

// Library speed bits and the firmware's link-speed bits.
struct SPEED_PAIR {
    uint32_t Library;
    uint8_t Firmware;
};
constexpr SPEED_PAIR SPEEDS[] = {
    {0x400, 0x01}, {0x8, 0x02}, {0x20, 0x04}, {0x80, 0x08}, {0x200, 0x10}, {0x100, 0x20}, {0x1000, 0x40}, {0x800, 0x80},
};

uint32_t LibrarySpeed(uint32_t Firmware)
{
    for (const SPEED_PAIR& pair : SPEEDS) {
        if (pair.Firmware == Firmware) {
            return pair.Library;
        }
    }
    return 0;
}

uint32_t LibrarySpeeds(uint8_t Firmware)
{
    uint32_t speeds = 0;
    for (const SPEED_PAIR& pair : SPEEDS) {
        if ((Firmware & pair.Firmware) != 0) {
            speeds |= pair.Library;
        }
    }
    return speeds;
}

uint8_t FirmwareSpeeds(uint32_t Library)
{
    uint8_t speeds = 0;
    for (const SPEED_PAIR& pair : SPEEDS) {
        if ((Library & pair.Library) != 0) {
            speeds |= pair.Firmware;
        }
    }
    if ((Library & SPEED_1G_ALTERNATE) != 0) {
        speeds |= 0x02;
    }
    return speeds;
}

// Connection types: code and display text.
struct CONNECTION {
    uint32_t Code;
    const char* Text;
};
constexpr CONNECTION CONN_UNKNOWN{0, "Unknown"}, CONN_COPPER{2, "Copper"}, CONN_SGMII{3, "SGMII"},
    CONN_XAUI{6, "XAUI 10gb No AN"}, CONN_KX4{12, "KX4 10gb No AN"}, CONN_KX{13, "KX 1gb"},
    CONN_SFI{16, "SFI 10gb Serial No Backplane AN"}, CONN_KR{17, "KR 10gb Serial No Backplane AN"},
    CONN_XFI{18, "XFI 10gb Serial No Backplane AN"}, CONN_KR2{27, "KR2 20gb Serial No Backplane AN"},
    CONN_KR4{28, "KR4 40gb Serial No Backplane AN"}, CONN_XLAUI{29, "XLAUI"}, CONN_XLPPI{30, "XLPPI"},
    CONN_CR1{31, "CR1 10gb"}, CONN_CR4{32, "CR4 40gb"}, CONN_LR{33, "LR 10gb"}, CONN_LR4{34, "LR4 40gb"},
    CONN_SR{35, "SR 10gb"}, CONN_SR4{36, "SR4 40gb"}, CONN_KR25{37, "KR 25gb"}, CONN_CR25{38, "CR 25gb"},
    CONN_SR25{39, "SR 25gb"}, CONN_LR25{40, "LR 25gb"}, CONN_AOC25{41, "AOC 25gb"}, CONN_ACC25{42, "ACC 25gb"},
    CONN_AOC10{58, "AOC/ACC 10gb"}, CONN_AOC40{65, "AOC/ACC 40gb"}, CONN_SX{66, "1000BASE-SX"},
    CONN_LX{67, "1000BASE-LX"}, CONN_T_OPTICAL{68, "1000BASE-T Optical"};

uint32_t Register(const CONNECTION& Connection) { return KelRegisterConnectionType(Connection.Code, Connection.Text); }

// The firmware PHY type of the link information, index = PHY type.
const CONNECTION* const CONNECTION_BY_PHY_TYPE[] = {
    &CONN_SGMII,  &CONN_KX,     &CONN_KX4,    &CONN_KR,     &CONN_KR4,  &CONN_XAUI,  &CONN_XFI,   &CONN_SFI,
    &CONN_XLAUI,  &CONN_XLPPI,  &CONN_CR4,    &CONN_CR1,    &CONN_AOC10, &CONN_AOC40, nullptr,     nullptr,
    nullptr,      &CONN_COPPER, &CONN_COPPER, &CONN_COPPER, &CONN_SR,   &CONN_LR,    &CONN_CR1,   &CONN_CR1,
    &CONN_CR4,    &CONN_SR4,    &CONN_LR4,    &CONN_SX,     &CONN_LX,   &CONN_T_OPTICAL, &CONN_KR2, &CONN_KR25,
    &CONN_CR25,   &CONN_SR25,   &CONN_LR25,   &CONN_AOC25,  &CONN_ACC25,
};
constexpr uint32_t PHY_TYPE_COPPER_HIGH_FIRST = 48;
constexpr uint32_t PHY_TYPE_COPPER_HIGH_LAST = 49;

// A connection type and the capability PHY-type bits (and extended bits) that carry it,
// in the order the supported list reports them; the set-connection map sends them.
struct CONNECTION_BITS {
    const CONNECTION* Connection;
    uint32_t PhyTypes;
    uint8_t Extended;     // sent with the PHY types
    uint8_t ExtendedAny;  // extended bits that also list it
};
const CONNECTION_BITS CONNECTION_PHY_BITS[] = {
    {&CONN_SGMII, 0x1, 0, 0},         {&CONN_KX, 0x2, 0, 0},           {&CONN_KX4, 0x4, 0, 0},
    {&CONN_KR, 0x8, 0, 0},            {&CONN_KR4, 0x10, 0, 0},         {&CONN_XAUI, 0x20, 0, 0},
    {&CONN_XFI, 0x40, 0, 0},          {&CONN_SFI, 0x80, 0, 0},         {&CONN_XLAUI, 0x100, 0, 0},
    {&CONN_XLPPI, 0x200, 0, 0},       {&CONN_CR4, 0x1000400, 0, 0},    {&CONN_CR1, 0xC00800, 0, 0},
    {&CONN_COPPER, 0xE0000, 0xC0, 0xC0}, {&CONN_SR, 0x100000, 0, 0},   {&CONN_LR, 0x200000, 0, 0},
    {&CONN_SR4, 0x2000000, 0, 0},     {&CONN_LR4, 0x4000000, 0, 0},    {&CONN_KR2, 0x40000000, 0, 0},
    {&CONN_KR25, 0, 0x1, 0x1},        {&CONN_CR25, 0, 0x2, 0x2},       {&CONN_SR25, 0, 0x4, 0x4},
    {&CONN_LR25, 0, 0x8, 0x8},
};

// Capability PHY-type bits (extended bits in 32-39) and the supported PHY-type mask bits.
struct PHY_TYPE_BIT {
    uint64_t Capability;
    uint64_t Supported;
};
constexpr PHY_TYPE_BIT SUPPORTED_PHY_TYPES[] = {
    {0x1, 0x100000},          {0x2, 0x200},         {0x4, 0x80},          {0x8, 0x800},
    {0x10, 0x4000},           {0x20, 0x1000},       {0x40, 0x200000},     {0x80, 0x400000},
    {0x100, 0x800000},        {0x200, 0x1000000},   {0x400, 0x8000},      {0x800, 0x10000},
    {0x20000, 0x4},           {0x40000, 0x2},       {0x80000, 0x1},       {0x100000, 0x40},
    {0x200000, 0x10},         {0x400000, 0x8},      {0x800000, 0x10000},  {0x1000000, 0x8000},
    {0x2000000, 0x20000},     {0x4000000, 0x40000}, {0x40000000, 0x80000}, {0x1ull << 32, 0x2000000},
    {0x2ull << 32, 0x4000000}, {0x4ull << 32, 0x8000000}, {0x8ull << 32, 0x2000000},
    {0x40ull << 32, 0x100000000}, {0x80ull << 32, 0x200000000},
};

// Media-type masks of direct-attach links, from the current PHY types.
struct DA_SPEED {
    uint64_t PhyTypes;
    uint32_t Speed;
};
constexpr DA_SPEED DA_SPEEDS[] = {{0xC01800, 0x80}, {0x3200000000, 0x1000}, {0x1002400, 0x200}};

qorv_module_context* Context(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle); }

bool IsFpgaRundal(KEL_ADAPTER_HANDLE Handle, const qorv_hw& Hw)
{
    return Handle->MacType == QORV_MAC_CODE_RUNDAL && Hw.is_fpga != 0 && !_KelQorvIsFlex10Enabled(Hw);
}

KEL_STATUS ReadModifyWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    uint32_t value = 0;
    const KEL_STATUS status = _KelQorvReadRegisterViaAq(Handle, Offset, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelQorvWriteRegisterViaAq(Handle, Offset, (value & ~Clear) | Set);
}

// The pause registers for the flow-control setting; the pause bits it adds to the abilities.
uint8_t ApplyFlowControl(KEL_ADAPTER_HANDLE Handle, uint32_t FlowControl, uint32_t Index)
{
    uint8_t pause = 0;
    if (FlowControl == 2 || FlowControl == 3) {
        ReadModifyWrite(Handle, REG_PAUSE_TX + Index, PAUSE_TX_BITS, PAUSE_TX_ON);
        pause |= QORV_AQ_PHY_FLAG_PAUSE_TX;
    }
    if (FlowControl == 1 || FlowControl == 3) {
        ReadModifyWrite(Handle, REG_PAUSE_RX + Index, PAUSE_RX_OFF_BIT, PAUSE_RX_ON);
        pause |= QORV_AQ_PHY_FLAG_PAUSE_RX;
    }
    if (FlowControl == 0) {
        ReadModifyWrite(Handle, REG_PAUSE_TX + Index, PAUSE_TX_BITS, 0);
        _KelQorvWriteRegisterViaAq(Handle, REG_PAUSE_RX + Index, 0);
        _KelQorvWriteRegisterViaAq(Handle, REG_PAUSE_REFRESH + Index, 0);
    }
    return pause;
}

// The speed byte the configuration asks for.
uint8_t RequestedSpeeds(KEL_ADAPTER_HANDLE Handle, const qorv_module_context& C, uint32_t Library)
{
    uint8_t speeds = FirmwareSpeeds(Library);
    if ((Library & SPEED_ALL) != 0) {
        speeds |= C.module.twenty_gigabit != 0 ? 0x10 : _KelQorvIsDevice(Handle, {0x158A, 0x158B}) ? 0x40 : 0x08;
    }
    return speeds;
}

bool IsSingleSpeed(uint8_t Speeds) { return Speeds != 0 && (Speeds & (Speeds - 1)) == 0; }

KEL_STATUS SetPhyConfig(KEL_ADAPTER_HANDLE Handle, const qorv_aq_phy_config& Config)
{
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    return qorv_aq_set_phy_config(&Context(Handle)->hw, &Config, nullptr) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_AQ_FAILED;
}

void LogSettings(const KEL_LINK_SETTINGS& S)
{
    KelDebugPrint(QORV_DEBUG_RESET_LINK, "KelQorvResetLink - New specified settings:\n");
    KelDebugPrint(QORV_DEBUG_RESET_LINK, " AutoNegEnabled               = %d\n", S.AutoNegEnabled);
    KelDebugPrint(QORV_DEBUG_RESET_LINK, " AutoNegAdvertisedFlowControl = 0x%X\n", S.AutoNegAdvertisedFlowControl);
    KelDebugPrint(QORV_DEBUG_RESET_LINK, " AutoNegAdvertisedSpeedDuplex = 0x%X\n", S.AutoNegAdvertisedSpeedDuplex);
    KelDebugPrint(QORV_DEBUG_RESET_LINK, " ForcedSpeedDuplex            = 0x%X\n", S.ForcedSpeedDuplex);
    KelDebugPrint(QORV_DEBUG_RESET_LINK, " LoopbackMode                 = 0x%X\n", S.LoopbackMode);
}

// Steps 4-8 of a link reset on the settings in force.
KEL_STATUS ApplyLinkSettings(KEL_ADAPTER_HANDLE Handle, qorv_module_context& C, const KEL_LINK_SETTINGS& S)
{
    const uint32_t loopback = S.LoopbackMode;
    const bool newFirmware = _KelQorvIsNewLinkFirmware(Handle);
    if (loopback == QORV_LOOPBACK_NONE || (loopback == QORV_LOOPBACK_MAC && newFirmware)) {
        if (!_KelQorvSetLoopbackMode(Handle, loopback)) {
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to set Loopback mode = 0x%X\n", loopback);
            return KEL_STATUS_QORV_RESET_FAILED;
        }
    }
    uint32_t capabilities = 0;
    KEL_STATUS status = KelGetLinkCapabilities(Handle, &capabilities);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to get link capabilities\n");
        return status;
    }
    qorv_aq_phy_abilities abilities{};
    status = _KelQorvGetPhyAbilities(Handle, false, &abilities);
    if (status == KEL_SUCCESS && abilities.phy_type == 0 && abilities.phy_type_ext == 0) {
        status = _KelQorvGetPhyAbilities(Handle, true, &abilities);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to get PHY capabilities\n");
        return KEL_STATUS_QORV_RESET_FAILED;
    }
    qorv_aq_phy_config config = qorv_phy_config_from_abilities(abilities);
    config.fec_config = _KelQorvFecByte(abilities.fec_cfg_curr_mod_ext_info, S.LinkOptionValue2);
    uint32_t speeds = 0;
    if (S.AutoNegEnabled != 0) {
        config.abilities |= QORV_AQ_PHY_FLAG_LINK_ENABLED | QORV_AQ_PHY_FLAG_AN;
        speeds = S.AutoNegAdvertisedSpeedDuplex;
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "Autoneg link reset\n");
        if ((speeds & ~capabilities & ~SPEED_ALL) != 0) {
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "AutoNeg an unsupported speed\n");
        }
    } else {
        config.abilities = static_cast<uint8_t>((config.abilities & ~(QORV_AQ_PHY_FLAG_LINK_ENABLED | QORV_AQ_PHY_FLAG_AN)) |
                                                QORV_AQ_PHY_FLAG_LINK_ENABLED);
        speeds = S.ForcedSpeedDuplex;
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "Forced link reset\n");
        if ((speeds & ~capabilities & ~SPEED_ALL) != 0) {
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "Forcing an unsupported speed\n");
        }
    }
    config.abilities &= static_cast<uint8_t>(~(QORV_AQ_PHY_FLAG_PAUSE_TX | QORV_AQ_PHY_FLAG_PAUSE_RX));
    config.abilities |= ApplyFlowControl(Handle, S.AutoNegAdvertisedFlowControl, _KelQorvRegisterIndex(Handle));
    config.link_speed = RequestedSpeeds(Handle, C, speeds);
    if (newFirmware) {
        if ((abilities.abilities & QORV_AQ_PHY_FLAG_AN) == 0 && !IsSingleSpeed(config.link_speed)) {
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: \n");
            return KEL_STATUS_QORV_RESET_FAILED;
        }
        config.abilities &= static_cast<uint8_t>(~QORV_AQ_PHY_FLAG_AN);
    }
    if (_KelQorvIsFlex10Enabled(C.hw)) {
        KelDebugPrint(0xFFFFFFFF, "Speed & duplex settings are not available in current mode\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    config.abilities |= QORV_AQ_PHY_ENABLE_ATOMIC_LINK;
    if (SetPhyConfig(Handle, config) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: AQ set link settings failed\n");
        return KEL_STATUS_QORV_RESET_FAILED;
    }
    if (loopback != QORV_LOOPBACK_NONE && !_KelQorvSetLoopbackMode(Handle, loopback)) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to set Loopback mode = 0x%X\n", loopback);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// The FEC mode of a FEC byte.
uint32_t FecModeOf(uint8_t Fec)
{
    return (Fec & FEC_AUTO) != 0 ? FEC_MODE_AUTO : (Fec & FEC_KR) != 0 ? FEC_MODE_KR : (Fec & FEC_RS) != 0 ? FEC_MODE_RS
                                                                                                         : FEC_MODE_NONE;
}

KEL_STATUS FecAbilities(KEL_ADAPTER_HANDLE Handle, const char* Caller, const char* Failure,
                        qorv_aq_phy_abilities& Abilities)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Entering %s.\n", Caller);
    if (_KelQorvGetPhyAbilities(Handle, false, &Abilities) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, Failure, Caller);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS Leave(const char* Caller, KEL_STATUS Status)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Leaving %s with status 0x%X.\n", Caller, Status);
    return Status;
}

}  // namespace

// ======================================================================== shared helpers

bool _KelQorvIsNewLinkFirmware(KEL_ADAPTER_HANDLE Handle)
{
    const qorv_module_context* context = Context(Handle);
    return context != nullptr && Handle->MacType == QORV_MAC_CODE_RUNDAL &&
           _KelQorvRunningFwVersion(context->hw) > 0x5FFFF;
}

uint32_t _KelQorvRegisterIndex(KEL_ADAPTER_HANDLE Handle)
{
    const qorv_module_context* context = Context(Handle);
    if (context == nullptr || _KelQorvNvmModeOf(*context) != 0) {
        return 0;
    }
    return 4u * context->hw.port;
}

bool _KelQorvIsFlex10Enabled(const qorv_hw& Hw) { return Hw.device_caps.flex10_enable != 0; }

bool _KelQorvIsDevice(KEL_ADAPTER_HANDLE Handle, std::initializer_list<uint16_t> Ids)
{
    for (uint16_t id : Ids) {
        if (Handle->DeviceID == id) {
            return true;
        }
    }
    return false;
}

KEL_STATUS _KelQorvGetPhyAbilities(KEL_ADAPTER_HANDLE Handle, bool Initial, qorv_aq_phy_abilities* Abilities)
{
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    const qorv_status result = qorv_aq_get_phy_capabilities(&Context(Handle)->hw, false, Initial, Abilities, nullptr);
    return result == QORV_STATUS_SUCCESS ? KEL_SUCCESS : KEL_STATUS_QORV_AQ_FAILED;
}

KEL_STATUS _KelQorvRefreshLinkInfo(KEL_ADAPTER_HANDLE Handle)
{
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    return qorv_aq_get_link_info(&Context(Handle)->hw, true, nullptr, nullptr) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_AQ_FAILED;
}

uint8_t _KelQorvFecByte(uint8_t Capabilities, uint32_t FecMode)
{
    uint8_t fec = static_cast<uint8_t>(Capabilities & ~FEC_SELECTABLE & QORV_AQ_PHY_FEC_MASK);
    if ((FecMode & FEC_MODE_AUTO) != 0 || (FecMode & (FEC_MODE_KR | FEC_MODE_RS)) == (FEC_MODE_KR | FEC_MODE_RS)) {
        fec |= FEC_AUTO;
    } else if ((FecMode & FEC_MODE_KR) != 0) {
        fec |= FEC_KR;
    } else if ((FecMode & FEC_MODE_RS) != 0) {
        fec |= FEC_RS;
    }
    return fec;
}

// ======================================================================== settings and state

KEL_STATUS _KelQorvGetLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings)
{
    if (Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Settings = Handle->LinkSettings;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings, void* State)
{
    KelDebugPrint(QORV_DEBUG_RESET_LINK | QORV_DEBUG_TRACE, "Entering %s\n", __func__);
    qorv_module_context* context = Context(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (context->hw.device_caps.npar_enable != 1) {
        if (IsFpgaRundal(Handle, context->hw)) {
            if (Settings != nullptr) {
                if (!_KelQorvSetLoopbackMode(Handle, Settings->LoopbackMode)) {
                    KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Cannot set Loopback = 0x%X\n", Settings->LoopbackMode);
                    result = KEL_STATUS_QORV_RESET_FAILED;
                }
            } else {
                _KelQorvHasLinkChanged(Handle);
                KEL_LINK_SETTINGS current{};
                KelGetLinkSettings(Handle, &current);
                result = ApplyLinkSettings(Handle, *context, current);
            }
        } else {
            _KelQorvHasLinkChanged(Handle);
            if (Settings != nullptr) {
                Handle->LinkSettings = *Settings;
                LogSettings(*Settings);
            }
            const KEL_LINK_SETTINGS current = Handle->LinkSettings;
            result = ApplyLinkSettings(Handle, *context, current);
        }
    }
    if (State != nullptr) {
        KelGetLinkState(Handle, static_cast<KEL_LINK_STATE*>(State));
    }
    return result;
}

KEL_STATUS _KelQorvGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State)
{
    qorv_module_context* context = Context(Handle);
    if (context == nullptr || State == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memset(State, 0, sizeof(*State));
    KEL_STATUS status = KEL_SUCCESS;
    if (context->hw.is_fpga == 0 && (Handle->InitFlags & QORV_INIT_ADMIN_QUEUE) != 0) {
        QorvToolsAqHold tools(Handle);
        status = tools.Take();
        if (status != KEL_SUCCESS) {
            return status;
        }
        qorv_hw& hw = context->hw;
        State->Size = sizeof(*State);
        hw.link_refresh = 1;
        qorv_get_link_status(&hw, &State->LinkEstablished);
        State->LinkStatus = (hw.link_status.link_info & QORV_AQ_MEDIA_AVAILABLE) != 0 ? 1 : 0;
        _KelQorvGetLoopbackMode(Handle, &State->LoopbackMode);
        if (_KelQorvGetExternalPhyAutoNegMode(Handle, &State->PhyAutoNegMode) != KEL_SUCCESS) {
            KelDebugPrint(QORV_DEBUG_LINK_STATE, "Can't read AutoNegotiation mode.\n");
        }
        State->LinkSpeedDuplex = LibrarySpeed(hw.link_status.link_speed);
        State->MediaType = _KelQorvGetMediaType(Handle);
        KelGetFecMode(Handle, &State->FecMode);
        const uint8_t an = hw.link_status.an_info;
        const bool tx = (an & QORV_AQ_LINK_PAUSE_TX) != 0;
        const bool rx = (an & QORV_AQ_LINK_PAUSE_RX) != 0;
        State->FlowControl = tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
    } else {
        status = _KelQorvGetLinkStateFromRegisters(Handle, State);
    }
    KelDebugPrint(QORV_DEBUG_LINK_STATE, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                  State->LinkEstablished != 0 ? "UP" : "DOWN", State->LinkSpeedDuplex, State->LoopbackMode);
    return status;
}

KEL_STATUS _KelQorvGetLinkStateFromRegisters(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_LINK_STATE, &value);
    if ((value & LINK_STATE_UP) != 0) {
        State->LinkEstablished = 1;
        State->LinkStatus = 1;
    }
    const bool rupsi = Handle->MacType == QORV_MAC_CODE_RUPSI;
    switch ((value >> LINK_STATE_SPEED_SHIFT) & LINK_STATE_SPEED_MASK) {
    case 0: State->LinkSpeedDuplex = 0x8; break;
    case 1: State->LinkSpeedDuplex = 0x20; break;
    case 2: State->LinkSpeedDuplex = rupsi ? 0x400 : 0x80; break;
    case 3: State->LinkSpeedDuplex = rupsi ? 0x800 : 0x200; break;
    case 4: State->LinkSpeedDuplex = rupsi ? 0x80 : 0x100; break;
    default: State->LinkSpeedDuplex = 0; break;
    }
    _KelQorvGetLoopbackMode(Handle, &State->LoopbackMode);
    return KEL_SUCCESS;
}

bool _KelQorvHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = Context(Handle);
    if (context == nullptr || context->hw.is_fpga != 0) {
        return false;
    }
    qorv_hw& hw = context->hw;
    bool changed = false;
    const uint32_t limit = uint32_t{hw.aq.num_arq_entries} + 1;
    for (uint32_t taken = 0; taken < limit; taken++) {
        qorv_arq_event_info event{};
        uint16_t pending = 0;
        const qorv_status status = qorv_clean_arq_element(&hw, &event, &pending);
        if (status != QORV_STATUS_SUCCESS && status != QORV_STATUS_ADMIN_QUEUE_ERROR) {
            break;
        }
        if (event.desc.opcode == qorv_aqc_opc_get_link_status) {
            changed = true;
        }
        if (pending == 0) {
            break;
        }
    }
    return changed;
}

KEL_STATUS _KelQorvGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* Speeds)
{
    qorv_module_context* context = Context(Handle);
    if (context == nullptr || Speeds == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->hw.is_fpga != 0) {
        *Speeds = FPGA_CAPABILITIES;
        return KEL_SUCCESS;
    }
    KelDelayMilliseconds(CAPABILITIES_SETTLE_MS);
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    qorv_hw& hw = context->hw;
    qorv_aq_phy_abilities abilities{};
    uint32_t wait = CAPABILITIES_FIRST_WAIT_MS;
    for (uint32_t attempt = 1;; attempt++) {
        const qorv_status result = qorv_aq_get_phy_capabilities(&hw, false, true, &abilities, nullptr);
        if (result == QORV_STATUS_SUCCESS) {
            break;
        }
        if (result != QORV_STATUS_UNKNOWN_PHY || hw.aq.asq_last_status != QORV_AQ_RC_ENOENT ||
            attempt == CAPABILITIES_TRIES) {
            return KEL_STATUS_QORV_AQ_FAILED;
        }
        KelDelayMilliseconds(wait);
        wait *= 2;
    }
    if (hw.media_type == QORV_MEDIA_DA) {
        uint32_t speeds = 0;
        for (const DA_SPEED& da : DA_SPEEDS) {
            if ((hw.phy_type_set & da.PhyTypes) != 0) {
                speeds |= da.Speed;
            }
        }
        *Speeds = speeds;
    } else {
        *Speeds = LibrarySpeeds(abilities.link_speed);
    }
    return KEL_SUCCESS;
}

// ======================================================================== media and connections

uint32_t _KelQorvGetMediaType(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = Context(Handle);
    if (context == nullptr) {
        return KEL_STATUS_QORV_NO_MEDIA_TYPE;
    }
    QorvToolsAqHold tools(Handle);
    if (tools.Take() != KEL_SUCCESS) {
        return KEL_STATUS_QORV_NO_MEDIA_TYPE;
    }
    qorv_hw& hw = context->hw;
    const bool copperBoard = _KelQorvIsDevice(Handle, {0x1586, 0x1589, 0x37D2});
    for (uint32_t attempt = 0; attempt < MEDIA_TRIES; attempt++) {
        if (qorv_aq_get_link_info(&hw, true, nullptr, nullptr) != QORV_STATUS_SUCCESS) {
            return KEL_STATUS_QORV_NO_MEDIA_TYPE;
        }
        switch (hw.media_type) {
        case QORV_MEDIA_FIBER:
        case QORV_MEDIA_CX4:
            KelDebugPrint(QORV_DEBUG_LINK_STATE, "Media type is fiber.\n");
            return LIBRARY_MEDIA_FIBER;
        case QORV_MEDIA_COPPER:
            KelDebugPrint(QORV_DEBUG_LINK_STATE, "Media type is copper.\n");
            return LIBRARY_MEDIA_COPPER;
        case QORV_MEDIA_BACKPLANE:
            KelDebugPrint(QORV_DEBUG_LINK_STATE, "Media type is backplane.\n");
            return LIBRARY_MEDIA_BACKPLANE;
        case QORV_MEDIA_DA:
            KelDebugPrint(QORV_DEBUG_LINK_STATE, "Media type is Direct Attach.\n");
            return LIBRARY_MEDIA_DA;
        default:
            break;
        }
        if ((hw.link_status.link_info & QORV_AQ_MEDIA_AVAILABLE) == 0 || copperBoard) {
            break;
        }
        KelDelayMilliseconds(MEDIA_WAIT_MS);
    }
    if (copperBoard) {
        KelDebugPrint(QORV_DEBUG_LINK_STATE, "Media type is copper.\n");
        return LIBRARY_MEDIA_COPPER;
    }
    KelDebugPrint(QORV_DEBUG_LINK_STATE, "Media type unknown.\n");
    return KEL_STATUS_QORV_NO_MEDIA_TYPE;
}

uint32_t _KelQorvGetConnectionType(KEL_ADAPTER_HANDLE Handle)
{
    if (Context(Handle) == nullptr || _KelQorvRefreshLinkInfo(Handle) != KEL_SUCCESS) {
        return Register(CONN_UNKNOWN);
    }
    const uint32_t phyType = Context(Handle)->hw.link_status.phy_type;
    if (phyType >= PHY_TYPE_COPPER_HIGH_FIRST && phyType <= PHY_TYPE_COPPER_HIGH_LAST) {
        return Register(CONN_COPPER);
    }
    const bool known = phyType < std::size(CONNECTION_BY_PHY_TYPE) && CONNECTION_BY_PHY_TYPE[phyType] != nullptr;
    return Register(known ? *CONNECTION_BY_PHY_TYPE[phyType] : CONN_UNKNOWN);
}

KEL_STATUS _KelQorvSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t*, const uint32_t*,
                                     KEL_ADAPTER_STRUCTURE*)
{
    qorv_module_context* context = Context(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t phyTypes = 0;
    uint8_t extended = 0;
    for (const CONNECTION_BITS& row : CONNECTION_PHY_BITS) {
        if (row.Connection->Code == Type) {
            phyTypes = row.PhyTypes;
            extended = row.Extended;
        }
    }
    if (_KelQorvIsFlex10Enabled(context->hw)) {
        KelDebugPrint(0xFFFFFFFF, "Speed & duplex settings are not available in current mode\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    qorv_aq_phy_abilities abilities{};
    if (_KelQorvGetPhyAbilities(Handle, false, &abilities) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to get PHY capabilities\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    qorv_aq_phy_config config = qorv_phy_config_from_abilities(abilities);
    config.phy_type = phyTypes;
    config.phy_type_ext = extended;
    if (context->hw.media_type == QORV_MEDIA_DA) {
        config.link_speed &= static_cast<uint8_t>(~0x04);
    }
    if (_KelQorvIsNewLinkFirmware(Handle)) {
        config.abilities &= static_cast<uint8_t>(~QORV_AQ_PHY_FLAG_AN);
    }
    config.abilities |= QORV_AQ_PHY_ENABLE_ATOMIC_LINK;
    config.fec_config = 0;
    if (SetPhyConfig(Handle, config) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: AQ set link settings failed\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count)
{
    qorv_aq_phy_abilities abilities{};
    if (Context(Handle) == nullptr || Count == nullptr ||
        _KelQorvGetPhyAbilities(Handle, true, &abilities) != KEL_SUCCESS) {
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    // The codes go out one after the other; the caller's list holds every row of the table.
    static_assert(std::size(CONNECTION_PHY_BITS) <= KEL_CONNECTION_TYPE_COUNT);
    uint32_t count = 0;
    for (const CONNECTION_BITS& row : CONNECTION_PHY_BITS) {
        if ((abilities.phy_type & row.PhyTypes) != 0 || (abilities.phy_type_ext & row.ExtendedAny) != 0) {
            const uint32_t code = Register(*row.Connection);
            if (Types != nullptr) {
                Types[count] = code;
            }
            count++;
        }
    }
    *Count = count;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetSupportedPhyTypes(KEL_ADAPTER_HANDLE Handle, uint64_t* PhyTypes)
{
    if (Handle->MacType == QORV_MAC_CODE_RUNDAL && _KelQorvIsFpgaDevice(Handle)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    qorv_aq_phy_abilities abilities{};
    if (_KelQorvGetPhyAbilities(Handle, true, &abilities) != KEL_SUCCESS) {
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    const uint64_t capability = abilities.phy_type | uint64_t{abilities.phy_type_ext} << 32;
    uint64_t supported = 0;
    for (const PHY_TYPE_BIT& bit : SUPPORTED_PHY_TYPES) {
        if ((capability & bit.Capability) != 0) {
            supported |= bit.Supported;
        }
    }
    *PhyTypes = supported;
    return KEL_SUCCESS;
}

// ======================================================================== FEC

KEL_STATUS _KelQorvGetFecCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags)
{
    qorv_aq_phy_abilities abilities{};
    KEL_STATUS status = FecAbilities(Handle, __func__, "%s: ERROR: Failed to get PHY capabilities\n", abilities);
    if (status == KEL_SUCCESS) {
        *Flags = 1 + 4 * (abilities.fec_cfg_curr_mod_ext_info & 0x3);
    }
    return Leave(__func__, status);
}

KEL_STATUS _KelQorvGetFecMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Flag)
{
    qorv_aq_phy_abilities abilities{};
    KEL_STATUS status = FecAbilities(Handle, __func__, "%s: ERROR: Failed to get PHY capabilities\n", abilities);
    if (status == KEL_SUCCESS) {
        *Flag = FecModeOf(abilities.fec_cfg_curr_mod_ext_info);
    }
    return Leave(__func__, status);
}

KEL_STATUS _KelQorvSetFecMode(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    qorv_aq_phy_abilities abilities{};
    KEL_STATUS status = FecAbilities(Handle, __func__, "%s: AQ ERROR: Failed to get PHY capabilities\n", abilities);
    if (status != KEL_SUCCESS) {
        return Leave(__func__, status);
    }
    qorv_aq_phy_config config = qorv_phy_config_from_abilities(abilities);
    if (_KelQorvIsNewLinkFirmware(Handle)) {
        config.abilities &= static_cast<uint8_t>(~QORV_AQ_PHY_FLAG_AN);
    }
    config.fec_config = _KelQorvFecByte(abilities.fec_cfg_curr_mod_ext_info, Flags);
    Handle->LinkSettings.LinkOptionValue2 = Flags;
    if (SetPhyConfig(Handle, config) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: AQ ERROR: Can't set FEC setiings.\n", __func__);
        status = KEL_STATUS_QORV_AQ_FAILED;
    }
    return Leave(__func__, status);
}

// ======================================================================== external PHY auto-negotiation

namespace {
constexpr uint32_t AN_DEVICE = 7;
constexpr uint32_t AN_CONTROL = 0x0000;
constexpr uint32_t AN_ADVERTISEMENT = 0x0011;
constexpr uint32_t AN_EXTENDED = 0x8014;
constexpr uint16_t AN_ADVERTISEMENT_MASK = 0xFFE0;
constexpr uint16_t AN_EXTENDED_MASK = 0x0330;
constexpr uint16_t AN_ALL = 0xFFE0;
constexpr uint16_t AN_BASE = 0x00A0;
constexpr uint16_t AN_ENABLE = 0x1000;
constexpr uint16_t AN_RESTART = 0x1200;
constexpr uint32_t AN_RESTART_WAIT_MS = 100;
}  // namespace

KEL_STATUS _KelQorvGetExternalPhyAutoNegMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode)
{
    *Mode = 0;
    if (!_KelQorvIsDevice(Handle, {0x158A, 0x158B})) {
        return KEL_SUCCESS;
    }
    uint16_t a = 0;
    uint16_t b = 0;
    KEL_STATUS status = KelReadPhyRegister16Ex(Handle, AN_DEVICE, AN_ADVERTISEMENT, &a);
    if (status == KEL_SUCCESS) {
        status = KelReadPhyRegister16Ex(Handle, AN_DEVICE, AN_EXTENDED, &b);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    a &= AN_ADVERTISEMENT_MASK;
    b &= AN_EXTENDED_MASK;
    if (a == AN_ALL) {
        *Mode = b == AN_EXTENDED_MASK ? 5 : b != 0 ? 3 : 1;
    } else if (a == AN_BASE) {
        *Mode = b != 0 ? 3 : 0;
    } else if (a == 0) {
        *Mode = b != 0 ? 2 : 4;
    } else {
        *Mode = b != 0 ? 3 : 1;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvSetExternalPhyAutoNegMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    if (!_KelQorvIsDevice(Handle, {0x158A, 0x158B})) {
        return KEL_SUCCESS;
    }
    uint16_t control = 0;
    uint16_t advertisement = 0;
    uint16_t extended = 0;
    KEL_STATUS status = KelReadPhyRegister16Ex(Handle, AN_DEVICE, AN_CONTROL, &control);
    if (status == KEL_SUCCESS) {
        status = KelReadPhyRegister16Ex(Handle, AN_DEVICE, AN_ADVERTISEMENT, &advertisement);
    }
    if (status == KEL_SUCCESS) {
        status = KelReadPhyRegister16Ex(Handle, AN_DEVICE, AN_EXTENDED, &extended);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    control &= static_cast<uint16_t>(~AN_ENABLE);
    advertisement &= 0x001F;
    extended &= static_cast<uint16_t>(~0x0330);
    switch (Mode) {
    case 0: advertisement |= AN_BASE; break;
    case 1: advertisement |= AN_ALL; break;
    case 2: extended |= AN_EXTENDED_MASK; break;
    case 4: break;
    case 5:
        advertisement |= AN_ALL;
        extended |= AN_EXTENDED_MASK;
        break;
    default: return KEL_INVALID_PARAMETER;
    }
    status = KelWritePhyRegister16Ex(Handle, AN_DEVICE, AN_ADVERTISEMENT, advertisement);
    if (status == KEL_SUCCESS) {
        status = KelWritePhyRegister16Ex(Handle, AN_DEVICE, AN_EXTENDED, extended);
    }
    if (status == KEL_SUCCESS) {
        status = KelWritePhyRegister16Ex(Handle, AN_DEVICE, AN_CONTROL, control);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDelayMilliseconds(AN_RESTART_WAIT_MS);
    return KelWritePhyRegister16Ex(Handle, AN_DEVICE, AN_CONTROL, static_cast<uint16_t>(control | AN_RESTART));
}

// Module 0's link slots: the link state with the loopback mode in force, the link reset
// with new settings, the stored settings, the flow-control pause time, the speeds the port can do, the link-change
// cause, and the SFP type and module bytes.
#include "adapters/module0/gemrix_link.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_loopback.h"
#include "adapters/module0/gemrix_phy.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_LINK = 0x2000;
constexpr uint32_t MASK_RESET_LINK = 0x1000;
constexpr uint32_t MASK_RESET_LINK_ENTRY = 0x11000;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_NO_LINK = 0xC86A2008;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_I2C_FAILED = 0xC86A100A;
constexpr uint32_t INIT_FLAGS_CHECK_LINK = 0xFF000000;
constexpr uint32_t REG_FCTTV = 0x0170;
constexpr uint32_t REG_ICR = 0x00C0;
constexpr uint32_t ICR_LINK_CHANGE = 1u << 2;
constexpr uint32_t REG_RCTL = 0x0100;
constexpr uint32_t RCTL_LOOPBACK_SHIFT = 6;
constexpr uint32_t RCTL_LOOPBACK_MAC = 1;
constexpr uint32_t RCTL_LOOPBACK_TRANSCEIVER = 3;
constexpr uint16_t PHY_CONTROL_LOOPBACK = 0x4000;
constexpr uint16_t PHY_STATUS_LINK = 0x0004;
constexpr uint32_t PHY_CRENDAL_REGISTER = 0x10;
constexpr uint16_t PHY_CRENDAL_ENABLE = 1u << 7;
// The giske PHY's interconnect word that trub sets when its link changes (page 770, 19).
constexpr uint32_t PHY_TRUB_K1_REGISTER = 0x6053;
constexpr uint16_t PHY_TRUB_K1_OFF = 0x0100;
constexpr uint32_t LOOPBACK_UNCHANGED = 0xFFFF;
constexpr uint32_t SPEED_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t SFP_FLAGS_100BASE_FX = 1u << 5;

bool ChipsetLan(uint64_t Code) { return Code >= KEL_GEMRIX_MAC_VELDA && Code <= KEL_GEMRIX_MAC_TRUB_G9; }

// A speed and duplex as one bit of the library's set.
uint32_t SpeedDuplexBit(uint16_t Speed, uint16_t Duplex)
{
    const bool full = Duplex == 2;
    switch (Speed) {
    case 2500:
        return full ? 0x400 : SPEED_UNKNOWN;
    case 1000:
        return full ? 0x20 : 0x10;
    case 100:
        return full ? 0x8 : 0x4;
    case 10:
        return full ? 0x2 : 0x1;
    default:
        return SPEED_UNKNOWN;
    }
}

void LogLinkState(const KEL_LINK_STATE& State)
{
    KelDebugPrint(MASK_LINK, "_KelGemrixGetLinkState: returning(%08X)\n", 0u);
    KelDebugPrint(MASK_LINK, " LinkEstablished = %d\n", State.LinkEstablished);
    KelDebugPrint(MASK_LINK, " LinkSpeedDuplex = 0x%x\n", State.LinkSpeedDuplex);
    KelDebugPrint(MASK_LINK, " MediaType       = %d\n", State.MediaType);
    KelDebugPrint(MASK_LINK, " LoopbackMode    = 0x%x\n", State.LoopbackMode);
}

// The link set-up of a link reset, with the parts' own steps after it.
KEL_STATUS SetUpLink(KEL_ADAPTER_HANDLE Handle, gemra_hw& Hw)
{
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_RESET_LINK, KEL_DEBUG_SHARED_CODE, &level, 1);
    const int32_t setup = gemra_setup_link(&Hw);
    KelPopDebugMaskIfEnabled(MASK_RESET_LINK, level);
    KelDebugPrint(MASK_RESET_LINK, setup == GEMRA_SUCCESS ? "gemra_setup_link success\n" : "gemra_setup_link failed\n");
    const uint64_t code = Handle->MacType;
    if (code == KEL_GEMRIX_MAC_TRUB) {
        KelDebugPrint(MASK_RESET_LINK, "Reset Link: Trub disabling K1\n");
        gemra_under_phy_semaphore(&Hw, [&] { return gemra_configure_k1_veldalan(&Hw, false); });
    }
    if (code == KEL_GEMRIX_MAC_FEMAR || code == KEL_GEMRIX_MAC_FESPO) {
        KelDebugPrint(MASK_RESET_LINK, "Reset Link: Disabling Crendal functionality.\n");
        _KelGemrixModifyPhyRegister(Handle, PHY_CRENDAL_REGISTER, PHY_CRENDAL_ENABLE, 0);
    }
    return setup == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_ADAPTER_HANDLE_INVALID;
}

}  // namespace

KEL_STATUS _KelGemrixGetLoopbackMode(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Mode, uint32_t MediaHint)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    *Mode = 0;
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Adapter->MacType;
    if (!ChipsetLan(code)) {
        const uint32_t rctl = (GEMRA_READ_REG(&hw, REG_RCTL) >> RCTL_LOOPBACK_SHIFT) & 0x3;
        if (rctl == RCTL_LOOPBACK_MAC || rctl == RCTL_LOOPBACK_TRANSCEIVER) {
            *Mode = rctl == RCTL_LOOPBACK_MAC ? KEL_GEMRIX_LOOPBACK_MAC : KEL_GEMRIX_LOOPBACK_TRANSCEIVER;
            return KEL_SUCCESS;
        }
        if (MediaHint == 0 || code >= KEL_GEMRIX_MAC_BOKEM) {
            uint16_t control = 0;
            if (gemra_read_phy_reg(&hw, 0, &control) == GEMRA_SUCCESS && (control & PHY_CONTROL_LOOPBACK) != 0) {
                *Mode = KEL_GEMRIX_LOOPBACK_PHY;
                return KEL_SUCCESS;
            }
        }
        *Mode = context->LoopbackMode;
        return KEL_SUCCESS;
    }
    uint16_t interconnect = 0;
    if (hw.phy.type != gemra_phy_yalt && gemra_read_trvk_reg(&hw, 3, &interconnect) == GEMRA_SUCCESS) {
        if ((interconnect & 0x3000) == 0x2000) {
            *Mode = KEL_GEMRIX_LOOPBACK_PHY;
            return KEL_SUCCESS;
        }
        if ((interconnect & 0x1000) != 0) {
            *Mode = KEL_GEMRIX_LOOPBACK_MAC;
            return KEL_SUCCESS;
        }
    }
    *Mode = context->LoopbackMode;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || State == nullptr) {
        const KEL_STATUS status = context == nullptr ? KEL_STATUS_ADAPTER_HANDLE_INVALID : 1;
        KelDebugPrint(MASK_LINK, "_KelGemrixGetLinkState: returning(%08X)\n", status);
        return status;
    }
    gemra_hw& hw = context->Hardware;
    hw.mac.get_link_status = false;
    if (KelHasLinkChanged(Handle)) {
        hw.mac.get_link_status = true;
        if ((Handle->InitFlags & INIT_FLAGS_CHECK_LINK) != 0) {
            gemra_check_for_link(&hw);
            if (Handle->MacType == KEL_GEMRIX_MAC_TRUB) {
                KelDebugPrint(MASK_LINK, "Trub disabling K1\n");
                if (hw.phy.type == gemra_phy_giske) {
                    hw.phy.ops.write_reg(&hw, PHY_TRUB_K1_REGISTER, PHY_TRUB_K1_OFF);
                }
                gemra_under_phy_semaphore(&hw, [&] { return gemra_configure_k1_veldalan(&hw, false); });
            }
        }
    }
    uint32_t loopback = 0;
    _KelGemrixGetLoopbackMode(Handle, &loopback, State->MediaType);
    State->LoopbackMode = loopback;
    switch (hw.phy.media_type) {
    case gemra_media_type_copper: {
        uint16_t status = 0;
        gemra_read_phy_reg(&hw, 1, &status);
        gemra_read_phy_reg(&hw, 1, &status);  // the link bit latches low: the second read is current
        State->LinkEstablished = (status & PHY_STATUS_LINK) != 0;
        State->LinkSpeedDuplex = SPEED_UNKNOWN;
        KelDebugPrint(MASK_LINK, "Loopback mode %d\n", loopback);
        if (State->LinkEstablished != 0 || loopback != 0) {
            // In a loopback mode the oldest chipset LAN's interconnect must not report a lost
            // lock while the speed is read; its workaround is put back as it was afterwards.
            const bool coverLockLoss = Handle->MacType == KEL_GEMRIX_MAC_VELDA && loopback != 0;
            const bool workaroundWasOn = coverLockLoss && gemra_get_trvk_lock_loss_workaround_veldalan(&hw);
            if (coverLockLoss) {
                gemra_set_trvk_lock_loss_workaround_veldalan(&hw, true);
                KelDebugPrint(MASK_LINK, "Disable trvn lock loss for loopback mode %d\n", loopback);
            }
            uint16_t speed = 0;
            uint16_t duplex = 0;
            gemra_get_speed_and_duplex(&hw, &speed, &duplex);
            if (coverLockLoss) {
                gemra_set_trvk_lock_loss_workaround_veldalan(&hw, workaroundWasOn);
            }
            State->LinkSpeedDuplex = SpeedDuplexBit(speed, duplex);
        }
        break;
    }
    case gemra_media_type_internal_serdes: {
        hw.mac.serdes_has_link = false;
        gemra_check_for_link(&hw);
        State->LinkEstablished = hw.mac.serdes_has_link;
        uint32_t capabilities = 0;
        KelGetLinkCapabilities(Handle, &capabilities);
        State->LinkSpeedDuplex = (capabilities & 0x400) != 0 ? 0x400 : (capabilities & 0x20) != 0 ? 0x20 : 0x8;
        break;
    }
    default: {
        const bool up = (GEMRA_READ_REG(&hw, GEMRA_STATUS) & 0x2) != 0;
        State->LinkEstablished = up;
        State->LinkSpeedDuplex = up ? 0x20 : SPEED_UNKNOWN;
        break;
    }
    }
    State->LinkStatus = State->LinkEstablished;
    State->FlowControl = hw.fc.requested_mode;
    State->MediaType = KelGetMediaType(Handle);
    LogLinkState(*State);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Settings == nullptr) {
        return 1;
    }
    *Settings = Handle->LinkSettings;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetFlowControlPauseTime(KEL_ADAPTER_HANDLE Handle, uint32_t* PauseTime)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (PauseTime == nullptr) {
        return 1;
    }
    *PauseTime = GEMRA_READ_REG(&context->Hardware, REG_FCTTV);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetFlowControlPauseTime(KEL_ADAPTER_HANDLE Handle, uint32_t PauseTime)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The register takes it at the next link set-up; it holds 16 bits.
    context->Hardware.fc.pause_time = static_cast<uint16_t>(PauseTime);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || SpeedDuplex == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Handle->MacType;
    const bool newer = code >= KEL_GEMRIX_MAC_FETRU;
    const uint8_t sfpFlags = newer ? hw.dev_spec.femar.eth_flags : 0;
    const bool sgmii = newer && hw.dev_spec.femar.sgmii_active != 0;
    uint32_t capabilities = 0;
    if (hw.phy.media_type != gemra_media_type_copper && !sgmii) {
        capabilities = 0x20;
    } else if ((sfpFlags & SFP_FLAGS_100BASE_FX) != 0) {
        capabilities = 0x08;
    } else {
        capabilities = code == KEL_GEMRIX_MAC_JESKO ? 0x42F : 0x2F;
    }
    if (hw.phy.type == gemra_phy_yalt) {
        capabilities &= ~0x20u;  // a 10/100 PHY
    }
    if (code == KEL_GEMRIX_MAC_KAVSI && Handle->VendorID == 0x8086) {
        if (Handle->DeviceID == 0x1F40) {
            capabilities = 0x20;
        } else if (Handle->DeviceID == 0x1F45) {
            capabilities = ((GEMRA_READ_REG(&hw, GEMRA_STATUS) >> 12) & 0x3) == 1 ? 0x400 : 0x20;
        }
    }
    *SpeedDuplex = capabilities;
    return KEL_SUCCESS;
}

bool _KelGemrixHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr && (GEMRA_READ_REG(&context->Hardware, REG_ICR) & ICR_LINK_CHANGE) != 0;
}

KEL_STATUS _KelGemrixResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings, void* LinkState)
{
    KelDebugPrint(MASK_RESET_LINK_ENTRY, "Entering _KelGemrixResetLink ....\n");
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESET_LINK, "KelGemrix failed because parameters were invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    KEL_LINK_SETTINGS settings{};
    if (Settings != nullptr) {
        _KelGemrixApplyLinkSettings(*Settings, hw);
        Handle->LinkSettings = *Settings;
        KelDebugPrint(MASK_RESET_LINK, "_KelGemrixResetLink - New specified settings:\n");
        KelDebugPrint(MASK_RESET_LINK, " AutoNegEnabled               = %d\n", Settings->AutoNegEnabled);
        KelDebugPrint(MASK_RESET_LINK, " AutoNegAdvertisedFlowControl = 0x%X\n", Settings->AutoNegAdvertisedFlowControl);
        KelDebugPrint(MASK_RESET_LINK, " AutoNegAdvertisedSpeedDuplex = 0x%X\n", Settings->AutoNegAdvertisedSpeedDuplex);
        KelDebugPrint(MASK_RESET_LINK, " ForcedSpeedDuplex            = 0x%X\n", Settings->ForcedSpeedDuplex);
        KelDebugPrint(MASK_RESET_LINK, " LoopbackMode                 = 0x%X\n", Settings->LoopbackMode);
        settings = *Settings;
    } else {
        KelGetLinkSettings(Handle, &settings);
    }
    KEL_LINK_SETTINGS& used = Settings != nullptr ? *Settings : settings;
    KEL_STATUS status = KEL_SUCCESS;
    bool marked = false;
    if (used.LoopbackMode == KEL_GEMRIX_LOOPBACK_NONE) {
        // Loopback is left first; the link set-up then runs as for "leave it alone".
        _KelGemrixSetLoopbackMode(Handle, &used);
        used.LoopbackMode = LOOPBACK_UNCHANGED;
        marked = true;
    }
    if (used.LoopbackMode == LOOPBACK_UNCHANGED) {
        status = SetUpLink(Handle, hw);
    } else {
        status = _KelGemrixSetLoopbackMode(Handle, &used) ? KEL_SUCCESS : KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (marked) {
        used.LoopbackMode = KEL_GEMRIX_LOOPBACK_NONE;
    }
    KelDebugPrint(MASK_RESET_LINK, "Calling KelGetLinkState\n");
    KEL_LINK_STATE scratch{};
    KEL_LINK_STATE* state = LinkState != nullptr ? static_cast<KEL_LINK_STATE*>(LinkState) : &scratch;
    if (LinkState == nullptr) {
        scratch.Size = sizeof(scratch);
    }
    KelGetLinkState(Handle, state);
    if (state->LinkEstablished == 0) {
        status = KEL_STATUS_GEMRIX_NO_LINK;
    }
    if (Handle->MacType == KEL_GEMRIX_MAC_KAVSI) {
        KelDelayMilliseconds(100);
    }
    return status;
}

uint32_t _KelGemrixGetSfpType(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || !_KelGemrixIsSfpModulePlugged(Handle)) {
        return 2;
    }
    switch (context->Hardware.phy.media_type) {
    case gemra_media_type_copper:
        return 0;
    case gemra_media_type_fiber:
    case gemra_media_type_internal_serdes:
        return 1;
    default:
        return 3;
    }
}

// The flag lives in the femar family's part of the record (the jarko generation shares
// it); jesko's part has none, and the bytes there mean other things.
bool _KelGemrixIsSfpModulePlugged(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr && Handle->MacType >= KEL_GEMRIX_MAC_FEMAR && Handle->MacType < KEL_GEMRIX_MAC_JESKO &&
           context->Hardware.dev_spec.femar.module_plugged != 0;
}

KEL_STATUS _KelGemrixReadI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return gemra_read_sfp_data_byte(&context->Hardware, Offset, Value) == GEMRA_SUCCESS ? KEL_SUCCESS
                                                                                        : KEL_STATUS_GEMRIX_I2C_FAILED;
}

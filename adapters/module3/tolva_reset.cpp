// Module 3's adapter and link resets: the port brought back to a known state (the first
// two generations reset their link first, the reset runs with the PHY's veto honoured,
// the queue and buffer state goes back to its defaults and the adapter starts again), and
// the link set up again with given or current settings after checking them against the
// port's capabilities.
#include "adapters/module3/tolva_reset.h"

#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_loopback.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t MASK_LINK_RESET = 0x1000;
constexpr uint32_t MASK_LINK_RESET_ENTRY = 0x11000;
constexpr uint32_t CTRL_LINK_RESET = 0x8;
constexpr uint32_t LINK_RESET_POLLS = 10;
constexpr uint32_t LINK_RESET_SETTLE_MS = 50;
constexpr uint32_t FPGA_RESET_WAIT_MS = 1000;
constexpr uint32_t PHY_TYPE_EXTERNAL_10GBASE_T = 7;
constexpr uint32_t EXTERNAL_PHY_SPEEDS = 0xA0;  // 1 and 10 Gb/s
constexpr uint32_t OFFLOAD_MODES_AFTER_RESET = 0x50;
constexpr uint32_t TX_BUFFER_PAVEK = 0x50000;
constexpr uint32_t TX_BUFFER_LATER = 0x28000;
constexpr uint32_t RX_BUFFER_EARLY = 0x80000;
constexpr uint32_t RX_BUFFER_LATER = 0x60000;
constexpr uint32_t PAVEK_LINK_STATE_WAIT_MS = 150;
constexpr uint32_t LOOPBACK_PAVIL_RESTARTS_PIPELINE = 3;
constexpr uint32_t OFFLOAD_DOUBLE_VLAN_USERS = 0x70000000;
constexpr uint32_t MASK_LINK = 0x2000;
constexpr uint32_t LINK_INFO_ATTEMPTS = 20;
constexpr uint32_t LINK_INFO_WAIT_MS = 100;
constexpr KEL_STATUS STATUS_ACI_FAILED = 0xC86A0A02;

// The first two generations: a link reset and the PHY set up again before the reset.
void ResetLinkFirst(KEL_ADAPTER_STRUCTURE* Adapter, tolva_hw* hw)
{
    tolva_write_reg(hw, TOLVA_CTRL, tolva_read_reg(hw, TOLVA_CTRL) | CTRL_LINK_RESET);
    KelDelayMilliseconds(1);
    for (uint32_t poll = 0; poll < LINK_RESET_POLLS && (tolva_read_reg(hw, TOLVA_CTRL) & CTRL_LINK_RESET) != 0; poll++) {
        KelDelayMicroseconds(1);
    }
    KelDelayMilliseconds(LINK_RESET_SETTLE_MS);
    _KelTolvaInitializePhy(Adapter);
}

void LogSettings(const KEL_LINK_SETTINGS& Settings)
{
    KelDebugPrint(MASK_LINK_RESET, "KelTolvaResetLink - New specified settings:\n");
    KelDebugPrint(MASK_LINK_RESET, " AutoNegEnabled               = %d\n", Settings.AutoNegEnabled);
    KelDebugPrint(MASK_LINK_RESET, " AutoNegAdvertisedFlowControl = 0x%X\n", Settings.AutoNegAdvertisedFlowControl);
    KelDebugPrint(MASK_LINK_RESET, " AutoNegAdvertisedSpeedDuplex = 0x%X\n", Settings.AutoNegAdvertisedSpeedDuplex);
    KelDebugPrint(MASK_LINK_RESET, " ForcedSpeedDuplex            = 0x%X\n", Settings.ForcedSpeedDuplex);
    KelDebugPrint(MASK_LINK_RESET, " LoopbackMode                 = 0x%X\n", Settings.LoopbackMode);
}

// The speed mask to set up the link with; false (with the message) for a speed the port
// cannot run.
bool LinkSpeed(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS& Settings, uint32_t* Speed)
{
    uint32_t capabilities = 0;
    KelGetLinkCapabilities(Handle, &capabilities);
    if (Settings.AutoNegEnabled != 0) {
        KelDebugPrint(MASK_LINK_RESET, "Autoneg link reset\n");
        if ((Settings.AutoNegAdvertisedSpeedDuplex & ~capabilities) != 0) {
            KelDebugPrint(MASK_LINK_RESET, "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                          Settings.AutoNegAdvertisedSpeedDuplex, capabilities);
            return false;
        }
        *Speed = Settings.AutoNegAdvertisedSpeedDuplex;
        return true;
    }
    if ((Settings.ForcedSpeedDuplex & capabilities) == 0) {
        KelDebugPrint(MASK_LINK_RESET, "Forcing an unsupported speed\n");
        return false;
    }
    KelDebugPrint(MASK_LINK_RESET, "Forced link reset\n");
    *Speed = Settings.ForcedSpeedDuplex;
    return true;
}

// The newest model's firmware takes a moment to report the new link.
KEL_STATUS UpdatePesvoLinkInfo(tolva_hw* hw)
{
    for (uint32_t attempt = 0; attempt < LINK_INFO_ATTEMPTS; attempt++) {
        if (tolva_update_link_info(hw) == TOLVA_SUCCESS) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(LINK_INFO_WAIT_MS);
    }
    KelDebugPrint(MASK_LINK, "Failed to get updated link information\n");
    return STATUS_ACI_FAILED;
}

}  // namespace

KEL_STATUS _KelTolvaRestoreAfterReset(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint64_t code = Handle->MacType;
    _KelTolvaResetQueueRecords(Handle);
    Handle->OffloadModes = OFFLOAD_MODES_AFTER_RESET;
    KelSetCurrentTxQueue(Handle, 0);
    KelSetCurrentRxQueue(Handle, 0);
    if ((Handle->InitFlags & TOLVA_INIT_TX_RX) != 0) {
        _KelTolvaSetDriverLoaded(Handle, true);
    }
    context->CurrentTxQueue = 0;
    context->CurrentRxQueue = 0;
    context->TxFifoMode = 0;
    context->RxFifoMode = 0;
    context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE = code == KEL_TOLVA_MAC_PAVEK ? TX_BUFFER_PAVEK : TX_BUFFER_LATER;
    context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE = code < KEL_TOLVA_MAC_PEMRA ? RX_BUFFER_EARLY : RX_BUFFER_LATER;
    // The two module flags after the MAC type: no EEPROM reload skipped, not stopped.
    Handle->SkipEepromReload = 0;
    Handle->Stopped = 0;

    const KEL_STATUS status = KelStartAdapter(Handle);
    // The defaults name no loopback: applying them leaves any the port is in.
    _KelTolvaGetDefaultLinkSettings(Handle, &Handle->LinkSettings);
    _KelTolvaSetLoopbackMode(Handle, Handle->LinkSettings);
    // The offloads that run with one VLAN tag want double VLAN off again.
    if ((KelGetOffloadCapabilities(Handle) & OFFLOAD_DOUBLE_VLAN_USERS) != 0) {
        KelSetDoubleVlan(Handle, false);
    }
    return status;
}

KEL_STATUS _KelTolvaResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_hw* hw = &context->Hardware;
    const uint64_t code = Handle->MacType;
    if (code == KEL_TOLVA_MAC_PAVEK || code == KEL_TOLVA_MAC_PAVIL) {
        ResetLinkFirst(Handle, hw);
    }
    hw->phy.reset_if_overtemp = 1;
    hw->force_full_reset = KelIsPhyResetBlocked(Handle) ? 0 : 1;
    tolva_reset_hw(hw);
    if (hw->phy.type == PHY_TYPE_EXTERNAL_10GBASE_T) {
        tolva_setup_phy_link_speed(hw, EXTERNAL_PHY_SPEEDS, false);
    }
    hw->phy.reset_if_overtemp = 0;
    if (KelIsFpgaDevice(Handle)) {
        KelDelayMilliseconds(FPGA_RESET_WAIT_MS);
    }
    return _KelTolvaRestoreAfterReset(Handle);
}

KEL_STATUS KelTolvaResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings, void* LinkState)
{
    KelDebugPrint(MASK_LINK_RESET_ENTRY, "Entering KelTolvaResetLink ....\n");
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_LINK_SETTINGS settings{};
    if (LinkSettings != nullptr) {
        settings = *LinkSettings;
        Handle->LinkSettings = settings;
        LogSettings(settings);
    } else {
        settings.Size = sizeof(settings);
        KelGetLinkSettings(Handle, &settings);
    }
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t speed = 0;
    if (settings.LoopbackMode == 0) {
        KelDebugPrint(MASK_LINK_RESET, "KEL_LOOPBACK_MODE_NONE is set\n");
        if (!LinkSpeed(Handle, settings, &speed)) {
            status = KEL_INVALID_PARAMETER;
        }
    }
    if (status == KEL_SUCCESS) {
        Handle->LinkSettings = settings;
        _KelTolvaSetLoopbackMode(Handle, settings);  // its answer is not the reset's
        if (settings.LoopbackMode == 0) {
            KelDebugPrint(MASK_LINK_RESET, "Calling tolva_setup_link\n");
            tolva_setup_link(&context->Hardware, speed, false);
        }
        if (Handle->MacType == KEL_TOLVA_MAC_PAVIL && settings.LoopbackMode == LOOPBACK_PAVIL_RESTARTS_PIPELINE) {
            tolva_reset_pipeline_pavil(&context->Hardware);
        }
        if (Handle->MacType == KEL_TOLVA_MAC_PESVO) {
            status = UpdatePesvoLinkInfo(&context->Hardware);
        }
    }
    if (LinkState != nullptr) {
        KelGetLinkState(Handle, static_cast<KEL_LINK_STATE*>(LinkState));
        if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
            KelDelayMilliseconds(PAVEK_LINK_STATE_WAIT_MS);
        }
    }
    return status;
}

// Module 7's link and media slots and the speed and PHY-type translation they share.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_slots.h"

UVO_SLOT_TYPE(KelGetLinkState) _KelUvoGetLinkState;
UVO_SLOT_TYPE(KelGetLinkSettings) _KelUvoGetLinkSettings;
UVO_SLOT_TYPE(KelResetLink) _KelUvoResetLink;
UVO_SLOT_TYPE(KelGetLinkCapabilities) _KelUvoGetLinkCapabilities;
UVO_SLOT_TYPE(KelHasLinkChanged) _KelUvoHasLinkChanged;
UVO_SLOT_TYPE(KelGetFecCapabilities) _KelUvoGetFecCapabilities;
UVO_SLOT_TYPE(KelGetFecMode) _KelUvoGetFecMode;
UVO_SLOT_TYPE(KelSetFecMode) _KelUvoSetFecMode;
UVO_SLOT_TYPE(KelGetMediaType) _KelUvoGetMediaType;
UVO_SLOT_TYPE(KelGetSfpType) _KelUvoGetSfpType;
UVO_SLOT_TYPE(KelGetConnectionType) _KelUvoGetConnectionType;
UVO_SLOT_TYPE(KelSetOffloadMode) _KelUvoSetOffloadMode;
UVO_SLOT_TYPE(KelUpdatePacketContextInfo) _KelUvoUpdatePacketContextInfo;

KEL_STATUS _KelUvoGetLinkStateFromRegisters(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State);
// 1 up, 0 down (an FPGA platform reports a down link as up).
uint32_t _KelUvoGetLinkStatus(KEL_ADAPTER_HANDLE Handle);
// Enables (Up) or disables the port's link in its PHY configuration; no slot takes it.
KEL_STATUS _KelUvoSetLinkStatus(KEL_ADAPTER_HANDLE Handle, bool Up);
// Library speed flags as PHY types (0x80000000 and unknown flags add nothing), and back.
void _KelUvoSpeedsToPhyTypes(uint32_t Speeds, uint64_t* Low, uint64_t* High);
uint32_t _KelUvoPhyTypesToSpeeds(uint64_t Low, uint64_t High);
bool _KelUvoPhyTypesOverlap(uint64_t Low, uint64_t High, const uvo_aqc_get_phy_caps_data* Abilities);
void _KelUvoMaskMinSupportedSpeeds(KEL_ADAPTER_HANDLE Handle, uint32_t* Speeds);
bool _KelUvoIsCopperOnlyPhy(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelUvoIsLenientMode(KEL_ADAPTER_HANDLE Handle, bool* Lenient);
KEL_STATUS _KelUvoConfigureLenientAndStrictPhyTypes(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS* Settings,
                                                    uvo_aqc_set_phy_cfg_data* Config,
                                                    const uvo_aqc_get_phy_caps_data* Abilities);
KEL_STATUS _KelUvoConfigureLenientPhyTypes(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS* Settings,
                                           uvo_aqc_set_phy_cfg_data* Config, const uvo_aqc_get_phy_caps_data* Abilities);
KEL_STATUS _KelUvoSetMacLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable);
// Mode 1 turns MAC loopback on, 0 turns it off from 1; any other change is refused (false).
bool _KelUvoSetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
// The connection type of a link's PHY types, registered by its name.
uint32_t _KelUvoConnectionTypeOf(uint64_t Low, uint64_t High);

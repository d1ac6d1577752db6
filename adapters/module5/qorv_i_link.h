// Module 5's link helpers shared by its link, loopback and external-PHY slots: the
// versions they compare, the register index of this port, the PHY abilities and the PHY
// configuration under the Tools queue, the loopback mode and the FEC byte.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_link.h"

constexpr uint64_t QORV_MAC_CODE_RUNDAL = 0x50001;
constexpr uint64_t QORV_MAC_CODE_RUPSI = 0x50003;
constexpr uint32_t QORV_DEBUG_RESET_LINK = 0x1000;
constexpr uint32_t QORV_DEBUG_LINK_STATE = 0x2000;
constexpr uint32_t QORV_DEBUG_TRACE = 0x10000;

// Library loopback modes.
constexpr uint32_t QORV_LOOPBACK_NONE = 0;
constexpr uint32_t QORV_LOOPBACK_MAC = 1;
constexpr uint32_t QORV_LOOPBACK_PHY = 2;
constexpr uint32_t QORV_LOOPBACK_EXTERNAL = 4;
constexpr uint32_t QORV_LOOPBACK_SWITCH = 6;
constexpr uint32_t QORV_LOOPBACK_PCS = 7;

// Firmware version (major << 16 | minor) as the firmware reported it at start.
inline uint32_t _KelQorvRunningFwVersion(const qorv_hw& Hw)
{
    return uint32_t{Hw.aq.fw_maj_ver} << 16 | Hw.aq.fw_min_ver;
}
inline uint32_t _KelQorvApiVersion(const qorv_hw& Hw) { return uint32_t{Hw.aq.api_maj_ver} << 16 | Hw.aq.api_min_ver; }
// MAC code 0x50001 with firmware 6.0 or later: the firmware manages the link and loopback.
bool _KelQorvIsNewLinkFirmware(KEL_ADAPTER_HANDLE Handle);
// 0 while the NVM mode is not 0, else 4 x the port number.
uint32_t _KelQorvRegisterIndex(KEL_ADAPTER_HANDLE Handle);
bool _KelQorvIsFlex10Enabled(const qorv_hw& Hw);
bool _KelQorvIsDevice(KEL_ADAPTER_HANDLE Handle, std::initializer_list<uint16_t> Ids);

// Abilities under the Tools queue (report-initial or current).
KEL_STATUS _KelQorvGetPhyAbilities(KEL_ADAPTER_HANDLE Handle, bool Initial, qorv_aq_phy_abilities* Abilities);
// Link information refreshed under the Tools queue.
KEL_STATUS _KelQorvRefreshLinkInfo(KEL_ADAPTER_HANDLE Handle);
// The FEC byte: the capabilities' byte with the selectable bits set by the library FEC mode.
uint8_t _KelQorvFecByte(uint8_t Capabilities, uint32_t FecMode);

// Loopback modes (the loopback file).
bool _KelQorvSetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
KEL_STATUS _KelQorvGetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode);
// The external PHY's auto-negotiation mode of devices 0x158A/0x158B (others 0).
KEL_STATUS _KelQorvGetExternalPhyAutoNegMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode);
KEL_STATUS _KelQorvSetExternalPhyAutoNegMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
KEL_STATUS _KelQorvGetLinkStateFromRegisters(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State);

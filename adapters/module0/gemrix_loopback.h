// Module 0's loopback modes: MAC, PHY, transceiver (SerDes), external and mPHY loopback
// entered and left by register scripts that differ per MAC code and PHY, with the mode
// reached recorded in the adapter context; and the PHY loopback scripts of each PHY family.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

// Puts the port into the settings' loopback mode (0 leaves every mode); false when the
// mode, its speed or the port's media do not allow it, or a step failed.
bool _KelGemrixSetLoopbackMode(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings);
bool _KelGemrixSetMacLoopback(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelGemrixSetSerdesLoopback(KEL_ADAPTER_STRUCTURE* Adapter);
bool _KelGemrixSetExternalLoopback(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_LINK_SETTINGS* Settings);
bool _KelGemrixSetExternalLoopbackJesko(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_LINK_SETTINGS* Settings);
void _KelGemrixExternalLoopbackScriptWosk(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixExternalLoopbackScriptWosk2(KEL_ADAPTER_STRUCTURE* Adapter);

// PHY loopback at Speed (10, 100, 1000 or 2500 Mb/s) by the script of the port's PHY.
bool gemra_set_phy_loopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetBohakPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetM88PhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetWoskPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetAjmerelPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetBelvadoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetAthPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetBrindelPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetBepsarPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetYaltPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetBurvanoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetJarkoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
bool _KelGemrixSetJeskoPhyLoopback(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Speed);
void _KelGemrixPrepareM88Loopback(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelGemrixSetM88DebugRegisters(KEL_ADAPTER_STRUCTURE* Adapter);
// Puts the M88 debug registers back; nothing calls it.
void _KelGemrixClearM88DebugRegisters(KEL_ADAPTER_STRUCTURE* Adapter);

// Register steps the loopback scripts share: a device register or a (paged) PHY register
// with bits cleared and set.
void _KelGemrixModifyRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Clear, uint32_t Set);
void _KelGemrixModifyPhyRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint16_t Clear, uint16_t Set);
void _KelGemrixModifyPagedPhyRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Page, uint32_t Offset, uint16_t Clear,
                                      uint16_t Set);
// Device control with the speed bits cleared and Bits set.
void _KelGemrixForceMacSpeed(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Bits);
bool _KelGemrixIsCopper(KEL_ADAPTER_STRUCTURE* Adapter);

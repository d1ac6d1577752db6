// The newest module-3 model's link and PHY slots: link status, link state and connection
// type from the firmware's link information, the link services every generation shares
// taken under the Tools ACI, the connection types of its PHY types, link-change events,
// PHY registers over MDIO and the PHY interface's ownership, and the link-event mask of
// full initialisation.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

uint32_t _KelPesvoGetLinkStatus(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* LinkState);
uint32_t _KelPesvoGetLinkMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t* Entry,
                                      const uint32_t* ListEnd, KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelPesvoGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count);
bool _KelPesvoHasLinkChanged(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelPesvoGetMediaType(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoGetSupportedPhyTypes(KEL_ADAPTER_HANDLE Handle, uint64_t* PhyTypes);
KEL_STATUS _KelPesvoGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex);
KEL_STATUS _KelPesvoCheckOverheating(KEL_ADAPTER_HANDLE Handle, uint8_t* Overheated);

KEL_STATUS _KelPesvoReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                        uint16_t* Value);
KEL_STATUS _KelPesvoReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value);
KEL_STATUS _KelPesvoWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                         uint16_t Value);
KEL_STATUS _KelPesvoWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value);
KEL_STATUS _KelPesvoSetPhyInterfaceOwnership(KEL_ADAPTER_HANDLE Handle, bool Second, bool Take);
KEL_STATUS _KelPesvoAcquirePhyInterface(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelPesvoReleasePhyInterface(KEL_ADAPTER_HANDLE Handle);

// Full initialisation's step: no link-status event is masked (a failure is only logged).
void _KelPesvoClearLinkEventMask(KEL_ADAPTER_STRUCTURE* Adapter);

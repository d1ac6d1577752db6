// Module 0's PHY slots: identification on first use, address and identifier, plain and
// paged register access, the jv PHY's wake-up pages, the PHY reset and its blocking, the
// PHY address setting and the page-select test.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

// The PHY type once identifier and type are known; else the PHY parameter set-up's status.
int32_t _KelGemrixEnsurePhyInitialized(KEL_ADAPTER_STRUCTURE* Adapter);
uint32_t _KelGemrixGetPhyAddress(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetPhyId(KEL_ADAPTER_HANDLE Handle, uint32_t* PhyId);
KEL_STATUS _KelGemrixReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelGemrixWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelGemrixReadPagedPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelGemrixWritePagedPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value);
// Register Offset of wake-up page 800 (801 with SecondPage) of the jv PHY, over MDIC.
int32_t _KelGemrixAccessWakeupPhyRegister(gemra_hw* hw, uint32_t Offset, uint16_t* Value, bool Read, bool SecondPage);

KEL_STATUS _KelGemrixResetPhy(KEL_ADAPTER_HANDLE Handle);
bool _KelGemrixIsPhyResetBlocked(KEL_ADAPTER_HANDLE Handle);
// Answers 1 in every case; an address above 31 is not taken.
KEL_STATUS _KelGemrixSetPhyAddress(KEL_ADAPTER_HANDLE Handle, uint32_t PhyAddress);
bool _KelGemrixIsPhyPageSelectRegister(KEL_ADAPTER_HANDLE Handle, uint16_t Register, void* Argument);

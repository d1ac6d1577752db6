// Module 7's timing slots: SMA connectors, recovered-clock outputs, the clock generation
// unit and the GNSS receiver.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_slots.h"

UVO_SLOT_TYPE(KelGetSmaConfiguration) _KelUvoGetSmaConfiguration;
UVO_SLOT_TYPE(KelSetSmaConfiguration) _KelUvoSetSmaConfiguration;
UVO_SLOT_TYPE(KelGetPhyRecoveredClockOutput) _KelUvoGetPhyRecoveredClockOutput;
UVO_SLOT_TYPE(KelSetPhyRecoveredClockOutput) _KelUvoSetPhyRecoveredClockOutput;
UVO_SLOT_TYPE(KelGetCguAbilities) _KelUvoGetCguAbilities;
UVO_SLOT_TYPE(KelGetCguInfo) _KelUvoGetCguInfo;
UVO_SLOT_TYPE(KelGetCguInputConfig) _KelUvoGetCguInputConfig;
UVO_SLOT_TYPE(KelSetCguInputConfig) _KelUvoSetCguInputConfig;
UVO_SLOT_TYPE(KelGetCguOutputConfig) _KelUvoGetCguOutputConfig;
UVO_SLOT_TYPE(KelSetCguOutputConfig) _KelUvoSetCguOutputConfig;
UVO_SLOT_TYPE(KelSetCguOutputConfigEx) _KelUvoSetCguOutputConfigEx;
UVO_SLOT_TYPE(KelGetCguReferencePriority) _KelUvoGetCguReferencePriority;
UVO_SLOT_TYPE(KelSetCguReferencePriority) _KelUvoSetCguReferencePriority;
UVO_SLOT_TYPE(KelGetCguDpllStatus) _KelUvoGetCguDpllStatus;
UVO_SLOT_TYPE(KelIsGpsPresent) _KelUvoIsGpsPresent;
UVO_SLOT_TYPE(KelGpsGetInfo) _KelUvoGpsGetInfo;
UVO_SLOT_TYPE(KelGpsReadData) _KelUvoGpsReadData;
UVO_SLOT_TYPE(KelGpsGetRfBlockState) _KelUvoGpsGetRfBlockState;
UVO_SLOT_TYPE(KelGpsSendConfig) _KelUvoGpsSendConfig;

// Writes a UBX frame to the receiver in I2C groups; with Wait, reads its acknowledgement.
KEL_STATUS _KelUvoGpsWriteData(KEL_ADAPTER_HANDLE Handle, const uint8_t* Frame, uint32_t Size, bool Wait);
// The UBX checksum over bytes 2 to Size - 3 of a frame (0 and 0 below 5 bytes).
KEL_STATUS _KelUvoCalcUbxMessageChecksum(const uint8_t* Message, uint32_t Size, uint8_t* A, uint8_t* B);

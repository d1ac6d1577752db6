// The newest module-3 model's GNSS receiver, reached over the firmware's I2C commands:
// presence, the raw byte stream both ways, the UBX checksum, and the version, RF-block
// and configuration exchanges of the module layer.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelslotrecords.h"

KEL_STATUS _KelPesvoIsGpsPresent(KEL_ADAPTER_HANDLE Handle, bool* Present);
KEL_STATUS _KelPesvoGpsReadData(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length);
KEL_STATUS _KelPesvoGpsWriteData(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, bool WaitForAck);
// 0, or 1 for a missing argument or size 0.
KEL_STATUS _KelPesvoCalcUbxMessageChecksum(const uint8_t* Message, uint16_t Size, uint8_t* CkA, uint8_t* CkB);
KEL_STATUS _KelPesvoGpsGetInfo(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length);
KEL_STATUS _KelPesvoGpsGetRfBlockState(KEL_ADAPTER_HANDLE Handle, uint32_t Block, KEL_GPS_RF_BLOCK_STATE* State,
                                       uint32_t* BlockCount);
KEL_STATUS _KelPesvoGpsSendConfig(KEL_ADAPTER_HANDLE Handle, uint8_t MessageId, const uint8_t* Payload,
                                  uint16_t Length);

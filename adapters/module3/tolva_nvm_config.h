// Module 3's NVM feature configuration (id/value pairs in a module of the EEPROM image),
// read from the device or an image and carried into a new image, the immediate fields,
// and the minimal rollback revision of signed flash modules.
#pragma once

#include "kel/src/device_i.h"

// Pairs are 4 bytes, big-endian id then value. A buffer that is missing or too small
// gives 0xC86A0002 with the count needed; no module gives 0xC86A0005.
KEL_STATUS _KelTolvaReadNvmConfig(KEL_ADAPTER_HANDLE Handle, uint8_t* Pairs, uint32_t* Count);
KEL_STATUS _KelTolvaReadNvmConfigFromBuffer(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t Words,
                                            uint8_t* Pairs, uint32_t* Count);
KEL_STATUS _KelTolvaWriteNvmConfigToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words,
                                           const uint8_t* Pairs, uint32_t Count);
// The device's values of the ids the image (Words 16-bit words) also has go into the image.
KEL_STATUS _KelTolvaPreserveFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Image, uint32_t Words);
// Writes the value of an immediate field, into the image when one is given.
KEL_STATUS _KelTolvaWriteImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t FieldId, uint16_t Value, uint16_t* Image,
                                        uint32_t Words);
KEL_STATUS _KelTolvaGetMinimalRollbackRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Revision);

// Hands Length bytes of feature configuration to the firmware's host interface (at most
// the command RAM after its 12-byte header); the Penko family's write slots pass flag 0
// and 1.
KEL_STATUS _KelTolvaWriteNvmConfiguration(KEL_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length, uint32_t Flag);
KEL_STATUS _KelPenkoWriteNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Data, uint16_t Length, uint16_t Count);
KEL_STATUS _KelPenkoWriteNvmFeatureConfigEx(KEL_ADAPTER_HANDLE Handle, void* Data, uint16_t Length, uint16_t Count);

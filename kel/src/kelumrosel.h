// The firmware version of the external PHY that keeps it in three vendor registers: the
// version word, the build word and a fifth field, as a record of five parts and as text.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/keltypes.h"

// How a module reads one of the PHY's registers (MMD, register, value).
using KEL_UMROSEL_READ = KEL_STATUS (*)(KEL_ADAPTER_HANDLE Handle, uint32_t Mmd, uint32_t Register, uint16_t* Value);

// The version through Read. A non-zero Kind answers 1; a failed register read its status.
KEL_STATUS _KelUmroselReadPhyFirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                             KEL_PHY_FIRMWARE_VERSION_EX* Version, KEL_UMROSEL_READ Read);
// "a.b.c.d.e" in hexadecimal from the version slot Get, with the checks and messages of
// every PHY's text slot.
KEL_STATUS _KelUmroselPhyFirmwareVersionText(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer, uint32_t Size,
                                             KEL_STATUS (*Get)(KEL_ADAPTER_HANDLE, uint32_t,
                                                               KEL_PHY_FIRMWARE_VERSION_EX*));

// The version through the adapter's PHY register slot.
KEL_STATUS _KelUmroselGetPhyFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                              KEL_PHY_FIRMWARE_VERSION_EX* Version);
// "a.b.c.d.e" in hexadecimal, with the checks and messages of every PHY's text slot.
KEL_STATUS _KelUmroselGetPhyFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                    uint32_t Size);

// Module 5's routines under the `qorv` layer: the native driver's admin-command road
// (send, write-back read, driver status and readiness), the register slots on BAR 0,
// and the text of each shared-code status; with the library statuses they answer.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_QORV_AQ_FAILED = 0xC86A0A02;
constexpr KEL_STATUS KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE = 0xC86A2006;
constexpr KEL_STATUS KEL_STATUS_QORV_DRIVER_TIMEOUT = 0xC86A0004;
constexpr KEL_STATUS KEL_STATUS_QORV_FLASH_READING = 0x086A2046;  // the driver reads the NVM
constexpr KEL_STATUS KEL_STATUS_QORV_FLASH_WRITING = 0x086A2047;  // the driver writes the NVM
constexpr KEL_STATUS KEL_STATUS_QORV_DRIVER_NVM_ERROR = 0xC86A2039;

constexpr uint32_t QORV_LAST_REGISTER_OFFSET = 0x3FFFFF;  // BAR 0 spans 4 MB

// ---- the native driver's admin-command road ----
// What a write-back read asks for: the write-back of an ordinary command, or that of an
// NVM-write command (read by its opcode).
constexpr uint32_t QORV_BASE_DRIVER_WRITEBACK = 1;
constexpr uint32_t QORV_BASE_DRIVER_NVM_WRITEBACK = 2;

constexpr uint32_t QORV_BASE_DRIVER_BUSY_TRIES = 4000;
constexpr uint32_t QORV_BASE_DRIVER_BUSY_WAIT_MS = 5;
constexpr uint32_t QORV_READINESS_LIMIT_MS = 4000;
constexpr uint32_t QORV_READINESS_STEP_US = 20000;
constexpr uint32_t QORV_NVM_WRITE_READINESS_LIMIT_MS = 180000;
constexpr uint32_t QORV_NVM_WRITE_READINESS_STEP_US = 100000;

// Driver NVM channel: the status byte and the feature block.
constexpr uint32_t QORV_DRIVER_STATUS_REQUEST = 7;
constexpr uint32_t QORV_DRIVER_STATUS_MODULE = 15;
constexpr uint32_t QORV_DRIVER_FEATURES_REQUEST = 8;
constexpr uint32_t QORV_DRIVER_FEATURES_MODULE = 14;

// Sends the descriptor and Length bytes of Data through the native driver, then reads the
// write-back into the descriptor and Data; Length gets the bytes that came back (or the
// room a longer write-back needs, with 0xC86A0002).
KEL_STATUS _KelQorvBaseDriverExecuteAqCommand(KEL_ADAPTER_HANDLE Handle, qorv_aq_desc* Descriptor, void* Data,
                                              uint16_t* Length, bool NvmWriteCommand);
// Reads a write-back (descriptor, then descriptor and data) into Buffer of *Size bytes;
// *Size gets the bytes read, or the room needed (with 0xC86A0002).
KEL_STATUS _KelQorvBaseDriverGetDescriptor(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode, uint32_t Kind, void* Buffer,
                                           uint32_t* Size);
// The driver's NVM status as a library status: 0 idle, 0x086A2046 / 0x086A2047 reading or
// writing, 0xC86A2045 busy, 0xC86A2039 its error, 0xC86A2017 an unknown value.
KEL_STATUS _KelQorvBaseDriverGetDriverStatus(KEL_ADAPTER_HANDLE Handle);
// Waits in Step µs steps, for at most Limit ms, while the driver is busy; 0xC86A0004 when
// it stays busy.
KEL_STATUS _KelQorvBaseDriverWaitForDriverReadiness(KEL_ADAPTER_HANDLE Handle, uint32_t LimitMs, uint32_t StepUs);

// ---- registers on BAR 0 (the slots `KelReadMacRegister32` / `KelWriteMacRegister32`) ----
KEL_STATUS _KelQorvReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelQorvWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);

// ---- messages ----
const char* _KelQorvGetSharedCodeStatusText(qorv_status Status);

// The native drivers' NVM access channel: NVM access records sent in chunks over
// callback 19 (or whole to a legacy driver's character device), the process-wide read
// and write transaction states, and the register slots that ride on it.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

struct KEL_BASE_DRIVER_INTERFACE;

constexpr uint32_t KEL_NVM_CHUNK_TRIES = 120;                // per chunk while the driver reconfigures
constexpr uint32_t KEL_NVM_RECONFIGURATION_WAIT_MS = 500;
constexpr uint32_t KEL_NVM_REGISTER_BUSY_TRIES = 1000;
constexpr uint32_t KEL_NVM_REGISTER_BUSY_WAIT_MS = 10;
constexpr uint32_t KEL_NVM_RECORD_SLACK = 20;  // bytes allocated beyond the data, as the drivers expect

// Transaction types the callers name; the read or write state turns them into bits.
enum : uint32_t {
    KEL_NVM_TYPE_FIRST = 0,
    KEL_NVM_TYPE_FIRST_ALT = 1,
    KEL_NVM_TYPE_LAST = 2,
    KEL_NVM_TYPE_SINGLE = 3,
    KEL_NVM_TYPE_LAST_DUMP = 4,
    KEL_NVM_TYPE_ERASE = 5,
    KEL_NVM_TYPE_AQ_RESULT = 6,
    KEL_NVM_TYPE_AQ_COMMAND = 7,
    KEL_NVM_TYPE_AQ_COMMAND_ALT = 8,
    KEL_NVM_TYPE_REGISTER = 9,
};

// Sends Record (the header, then Record->DataLength bytes of data, all of it owned by
// the caller) over callback 19 in chunks of at most 4096 bytes; read data comes back
// into the record.
KEL_STATUS _KelOsSpecInvokeNvmAccessBaseDriverMethod(KEL_BASE_DRIVER_INTERFACE* Interface, const uint64_t* DeviceHandle,
                                                     KEL_NVM_ACCESS_COMMAND* Record);

// One NVM access through the adapter's native or legacy driver. Length is 1 or more;
// Data may be null for a write (zeros are sent, nothing for an erase).
KEL_STATUS _KelBaseDriverReadNvm(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t TransactionType, uint32_t Module,
                                 uint32_t Offset, void* Buffer, uint32_t Length);
KEL_STATUS _KelBaseDriverWriteNvm(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t TransactionType, uint32_t Flags,
                                  uint32_t Module, uint32_t Offset, const void* Data, uint32_t Length);

KEL_STATUS _KelBaseDriverReadAqResult(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Command, void* Buffer, uint32_t Length);
KEL_STATUS _KelBaseDriverReadNvmModule(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Module, uint32_t Offset, void* Buffer,
                                       uint32_t Length);
KEL_STATUS _KelBaseDriverReadEeprom16(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Word, uint16_t* Value);
KEL_STATUS _KelBaseDriverSendAqCommand(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, const void* Buffer,
                                       uint32_t Length);
KEL_STATUS _KelBaseDriverWriteEeprom16(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t TransactionType, uint32_t Word,
                                       const uint16_t* Value);
KEL_STATUS _KelBaseDriverEraseNvmModule(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Module, uint32_t Length);

// Register slots for adapters reached through their base driver: one register
// transaction each, repeated while the driver answers busy.
KEL_STATUS _KelBaseDriverReadRegister32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelBaseDriverWriteRegister32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t Value);

// Flash slots for adapters reached through their base driver: the flash window at the
// module's base-driver flash offset, checked against the flash size and the access width.
KEL_STATUS _KelBaseDriverReadFlash8(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelBaseDriverReadFlash16(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelBaseDriverReadFlash32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelBaseDriverWriteFlash8(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelBaseDriverWriteFlash16(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelBaseDriverWriteFlash32(KEL_ADAPTER_HANDLE Adapter, uint32_t Offset, uint32_t Value);

// Driver answers (negative errno values) and legacy ioctl errnos as statuses; errno 14
// gives Default.
KEL_STATUS _KelMapBaseDriverErrno(int32_t Errno, KEL_STATUS Default);

// The process-wide transaction states: true while a read or a write transaction is open.
bool _KelIsBaseDriverNvmReadOpen();
bool _KelIsBaseDriverNvmWriteOpen();
// Part of the OS state reset at start-up; tests use it to start from closed states.
void _KelResetBaseDriverNvmState();
// Forgets an open write transaction without sending anything: for a caller whose
// transaction ended on a failure before the request that closes it.
void _KelCloseBaseDriverNvmWrite();

// The part-0x31 external PHY: its 128 KB EEPROM behind the I2C/MDIO bridge of the vendor
// device (MMD 30), and its SBus, the internal bus to the SerDes receivers, behind MMD 31,
// with the SBus interrupts that make a receiver run a command and report its answer.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/kelops.h"
#include "kel/src/kelphy.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_QLEN_TIMEOUT = 0xC86A0004;

constexpr uint32_t KEL_QLEN_EEPROM_SIZE = 0x20000;  // 17 address bits

constexpr uint32_t KEL_SBUS_INTERRUPT_SBUS_MODULE = 1;
constexpr uint32_t KEL_SBUS_INTERRUPT_SERDES = 2;
constexpr uint8_t KEL_SBUS_CONTROLLER_RECEIVER = 0xFD;

struct KEL_SBUS_INTERRUPT {
    uint32_t Type;  // KEL_SBUS_INTERRUPT_*
    uint32_t Code;
};
static_assert(sizeof(KEL_SBUS_INTERRUPT) == 8);

// ---- EEPROM ----

// Polls the bridge's status until it leaves busy; Data (may be null) gets the byte it
// shows. 0xC86A0004 on a failure code or when it stays busy; a failed read is passed on.
KEL_STATUS _KelQlenWaitForEepromOperationCompletion(KEL_ADAPTER_HANDLE Handle, uint8_t* Data);
// One byte through the bridge; the caller holds PHY flash ownership.
KEL_STATUS _KelQlenReadPhyEepromByte(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Value);
KEL_STATUS _KelQlenWritePhyEepromByte(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t Value);

// The slot implementations. Each takes PHY flash ownership only when it is not held and
// gives back only what it took. An address above 0x1FFFF, a bad handle or a null
// pointer answers 1 before any register access.
KEL_STATUS _KelQlenReadPhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelQlenWritePhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// Size at most 0x20000; Flag is not used.
KEL_STATUS _KelQlenWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t Flag,
                                       KEL_PROGRESS_CALLBACK Progress);
// The buffer must hold the whole EEPROM (1 below 0x20000); a larger one gets the
// 0x20000 bytes and the rest is left untouched.
KEL_STATUS _KelQlenReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                      KEL_PROGRESS_CALLBACK Progress);
// Sets the adapter's EEPROM description (0x20000 bytes) and detected flag; Info is not
// written (the front end copies the description). Unless the PHY shows the EEPROM loaded,
// byte 0 is read first and its failure is the answer.
KEL_STATUS _KelQlenDetectPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO* Info);
// Writes 0 to every byte.
KEL_STATUS _KelQlenErasePhyEeprom(KEL_ADAPTER_HANDLE Handle);

// ---- SBus ----

// Waits for the bus to be idle, starts the command set up in the SBus registers and waits
// for it to finish; 0xC86A0004 when either wait runs out.
KEL_STATUS _KelQlenSbusExecute(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelQlenSbusWriteData(KEL_ADAPTER_HANDLE Handle, uint32_t Data);
KEL_STATUS _KelQlenSbusReadData(KEL_ADAPTER_HANDLE Handle, uint32_t* Data);
// 32-bit register Register (8 bits) of SBus receiver Receiver (8 bits).
KEL_STATUS _KelQlenSbusWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Receiver, uint32_t Register, uint32_t Data);
KEL_STATUS _KelQlenSbusRead(KEL_ADAPTER_HANDLE Handle, uint32_t Receiver, uint32_t Register, uint32_t* Data);

// Posts an interrupt to a receiver and polls for its answer. Check: bits 0-15 mask, bits
// 16-31 the value (Result AND mask) must equal; 0 checks nothing. 0xC86A8002 on a
// mismatch, 0xC86A0004 when the receiver stays busy, 1 for an unknown type or no result;
// a failing SBus access is passed on.
KEL_STATUS _KelQlenSbusInterrupt(KEL_ADAPTER_HANDLE Handle, uint8_t Receiver, const KEL_SBUS_INTERRUPT& Interrupt,
                                 uint32_t Check, uint16_t Data, uint16_t* Result);

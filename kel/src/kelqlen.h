// The part-0x31 external PHY's SBus interrupts: a command is posted to an SBus receiver
// (the SBus controller itself or a SerDes) and its answer is polled for, over the SBus
// register access that the adapter module supplies.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

constexpr KEL_STATUS KEL_STATUS_QLEN_SBUS_TIMEOUT = 0xC86A0004;

// 32-bit register access of one SBus receiver, filled in by the module that reaches the bus.
struct KEL_SBUS_ACCESS {
    KEL_STATUS (*Read)(KEL_ADAPTER_HANDLE Handle, uint8_t Receiver, uint8_t Register, uint32_t* Value);
    KEL_STATUS (*Write)(KEL_ADAPTER_HANDLE Handle, uint8_t Receiver, uint8_t Register, uint32_t Value);
};

constexpr uint32_t KEL_SBUS_INTERRUPT_SBUS_MODULE = 1;
constexpr uint32_t KEL_SBUS_INTERRUPT_SERDES = 2;
constexpr uint8_t KEL_SBUS_CONTROLLER_RECEIVER = 0xFD;

struct KEL_SBUS_INTERRUPT {
    uint32_t Type;  // KEL_SBUS_INTERRUPT_*
    uint32_t Code;
};
static_assert(sizeof(KEL_SBUS_INTERRUPT) == 8);

// Check: bits 0-15 mask, bits 16-31 the value (Result AND mask) must equal; 0 checks nothing.
// 0xC86A8002 on a mismatch, 0xC86A0004 when the receiver stays busy, 1 for an unknown type
// or a missing access or result; a failing register access is passed on.
KEL_STATUS _KelQlenSbusInterrupt(const KEL_SBUS_ACCESS& Access, KEL_ADAPTER_HANDLE Handle, uint8_t Receiver,
                                 const KEL_SBUS_INTERRUPT& Interrupt, uint32_t Check, uint16_t Data,
                                 uint16_t* Result);

// Posts an SBus interrupt to a receiver of the part-0x31 PHY and polls for its answer.
#include "kel/src/kelqlen.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t MASK_QLEN = KEL_DEBUG_FLASH_ACCESS;

constexpr uint32_t POLLS = 20;
constexpr uint32_t POLL_INTERVAL_US = 100;

// Where each interrupt type is posted and answered, and which bit says it is still running.
struct SbusInterruptLayout {
    uint8_t CommandRegister;
    uint8_t StatusRegister;
    uint32_t BusyBit;
    uint32_t ResultShift;  // the answer is the half without the busy bit
};
constexpr SbusInterruptLayout SBUS_MODULE_LAYOUT = {2, 8, 1u << 15, 16};
constexpr SbusInterruptLayout SERDES_LAYOUT = {3, 4, 1u << 16, 0};

constexpr uint8_t SELECT_REGISTER = 7;
constexpr uint32_t SELECT_INTERRUPT = 1;

}  // namespace

KEL_STATUS _KelQlenSbusInterrupt(const KEL_SBUS_ACCESS& Access, KEL_ADAPTER_HANDLE Handle, uint8_t Receiver,
                                 const KEL_SBUS_INTERRUPT& Interrupt, uint32_t Check, uint16_t Data,
                                 uint16_t* Result)
{
    if (Access.Read == nullptr || Access.Write == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SbusInterruptLayout layout{};
    uint32_t command = 0;
    if (Interrupt.Type == KEL_SBUS_INTERRUPT_SBUS_MODULE) {
        layout = SBUS_MODULE_LAYOUT;
        command = Interrupt.Code | static_cast<uint32_t>(Data) << 16;
    } else if (Interrupt.Type == KEL_SBUS_INTERRUPT_SERDES) {
        layout = SERDES_LAYOUT;
        command = Data | Interrupt.Code;
    } else {
        return KEL_INVALID_PARAMETER;
    }

    KEL_STATUS status = Access.Write(Handle, Receiver, layout.CommandRegister, command);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Can't set selected interrupt.\n");
        return status;
    }
    if (Interrupt.Type == KEL_SBUS_INTERRUPT_SBUS_MODULE) {
        status = Access.Write(Handle, KEL_SBUS_CONTROLLER_RECEIVER, SELECT_REGISTER, SELECT_INTERRUPT);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "Can't select interrupt for SBus module.\n");
            return status;
        }
    }

    for (uint32_t poll = 0; poll < POLLS; ++poll) {
        if (poll != 0) {
            KelDelayMicroseconds(POLL_INTERVAL_US);
        }
        uint32_t value = 0;
        status = Access.Read(Handle, Receiver, layout.StatusRegister, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "Can't read data via SBus interface.\n");
            return status;
        }
        if ((value & layout.BusyBit) == 0) {
            *Result = static_cast<uint16_t>(value >> layout.ResultShift);
            const uint32_t mask = Check & 0xFFFF;
            const uint32_t expected = Check >> 16;
            return (*Result & mask) == expected ? KEL_SUCCESS : KEL_STATUS_IO_FAILURE;
        }
    }
    return KEL_STATUS_QLEN_SBUS_TIMEOUT;
}

// Reads, writes, erases and detects the part-0x31 PHY's EEPROM through its I2C/MDIO bridge,
// and carries SBus reads, writes and interrupts through the PHY's SBus registers.
#include "kel/src/kelqlen.h"

#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// Errors and progress lines of this PHY go out with the PHY register traces.
constexpr uint32_t MASK_QLEN = KEL_DEBUG_PHY_REGISTER_READ | KEL_DEBUG_PHY_REGISTER_WRITE;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;

// ---- the I2C/MDIO bridge (vendor device 30) ----
constexpr uint32_t BRIDGE_DEVICE = 30;
constexpr uint32_t BRIDGE_COMMAND = 0xF848;
constexpr uint32_t BRIDGE_ADDRESS = 0xF849;
constexpr uint32_t BRIDGE_STATUS = 0xF84A;
constexpr uint32_t BRIDGE_DATA = 0xF84B;

constexpr uint16_t COMMAND_READ = 1u << 8;         // clear: write
constexpr uint16_t COMMAND_ADDRESS_HIGH = 1u << 11;  // address bit 16
constexpr uint32_t ADDRESS_HIGH = 1u << 16;

constexpr uint32_t STATUS_CODE_SHIFT = 8;
constexpr uint32_t STATUS_CODE_MASK = 0x7;
constexpr uint32_t STATUS_BUSY = 2;

constexpr uint32_t COMPLETION_FIRST_DELAY_US = 100;
constexpr uint32_t COMPLETION_POLLS = 200;
constexpr uint32_t COMPLETION_POLL_DELAY_US = 200;

constexpr uint32_t PROGRESS_EVERY = 200;

// ---- the SBus registers (vendor device 31) ----
constexpr uint32_t SBUS_DEVICE = 31;
constexpr uint32_t EEPROM_STATUS = 0xF428;
constexpr uint16_t EEPROM_STATUS_LOADED = 1u << 1;
constexpr uint32_t SBUS_COMMAND = 0xF441;
constexpr uint32_t SBUS_ADDRESS = 0xF442;
constexpr uint32_t SBUS_EXECUTE = 0xF443;
constexpr uint32_t SBUS_WRITE_LOW = 0xF444;
constexpr uint32_t SBUS_WRITE_HIGH = 0xF445;
constexpr uint32_t SBUS_READ_LOW = 0xF448;
constexpr uint32_t SBUS_READ_HIGH = 0xF449;

constexpr uint16_t SBUS_COMMAND_WRITE = 0x21;
constexpr uint16_t SBUS_COMMAND_READ = 0x22;
constexpr uint16_t SBUS_EXECUTE_BUSY = 0x3;
constexpr uint16_t SBUS_EXECUTE_START = 1;
constexpr uint32_t SBUS_EXECUTE_POLLS = 20;

constexpr uint32_t INTERRUPT_POLLS = 20;
constexpr uint32_t SBUS_POLL_DELAY_US = 100;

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

KEL_STATUS ReadBridge(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value)
{
    return KelReadPhyRegister16Ex(Handle, BRIDGE_DEVICE, Register, Value);
}
KEL_STATUS WriteBridge(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    return KelWritePhyRegister16Ex(Handle, BRIDGE_DEVICE, Register, Value);
}
KEL_STATUS ReadSbusRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value)
{
    return KelReadPhyRegister16Ex(Handle, SBUS_DEVICE, Register, Value);
}
KEL_STATUS WriteSbusRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value)
{
    return KelWritePhyRegister16Ex(Handle, SBUS_DEVICE, Register, Value);
}

// Logs Message when Status is a failure, and passes Status on.
KEL_STATUS Logged(KEL_STATUS Status, const char* Message)
{
    if (Status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "%s", Message);
    }
    return Status;
}

// Reads the bridge's command, sets the direction and address bit 16, and writes it back:
// the other bits are the PHY's own and are kept.
KEL_STATUS StartBridgeCommand(KEL_ADAPTER_HANDLE Handle, uint32_t Address, bool Read)
{
    uint16_t command = 0;
    KEL_STATUS status = ReadBridge(Handle, BRIDGE_COMMAND, &command);
    if (status != KEL_SUCCESS) {
        return status;
    }
    command = Read ? command | COMMAND_READ : command & ~COMMAND_READ;
    command = (Address & ADDRESS_HIGH) != 0 ? command | COMMAND_ADDRESS_HIGH : command & ~COMMAND_ADDRESS_HIGH;
    return WriteBridge(Handle, BRIDGE_COMMAND, command);
}

// Runs Work under PHY flash ownership: taken only when it is not already held, and given
// back only when taken here, whatever Work answered. A failed take is logged with Message.
template <typename Work>
KEL_STATUS WithOwnership(KEL_ADAPTER_HANDLE Handle, const char* Message, Work&& Body)
{
    const bool take = Handle->ExternalPhy.FlashOwned == 0;
    if (take) {
        const KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_QLEN, "%s", Message);
            return status;
        }
    }
    KEL_STATUS status = Body();
    if (take) {
        const KEL_STATUS released = KelReleasePhyFlashOwnership(Handle);
        if (status == KEL_SUCCESS) {
            status = released;
        }
    }
    return status;
}

void ReportProgress(KEL_PROGRESS_CALLBACK Progress, uint32_t Index, uint32_t Count)
{
    if (Progress != nullptr && Index % PROGRESS_EVERY == 0) {
        Progress(static_cast<uint32_t>(static_cast<uint64_t>(Index) * 100 / Count));
    }
}

}  // namespace

// ======================================================================== EEPROM

KEL_STATUS _KelQlenWaitForEepromOperationCompletion(KEL_ADAPTER_HANDLE Handle, uint8_t* Data)
{
    KelDebugPrint(MASK_ENTRY, "Entering: %s\n", __func__);
    KelDelayMicroseconds(COMPLETION_FIRST_DELAY_US);
    uint32_t code = STATUS_BUSY;
    for (uint32_t poll = 0; poll < COMPLETION_POLLS; ++poll) {
        uint16_t value = 0;
        const KEL_STATUS status = ReadBridge(Handle, BRIDGE_STATUS, &value);
        if (status != KEL_SUCCESS) {
            // An unread status is no completion.
            return status;
        }
        if (Data != nullptr) {
            *Data = static_cast<uint8_t>(value);
        }
        code = (value >> STATUS_CODE_SHIFT) & STATUS_CODE_MASK;
        if (code != STATUS_BUSY) {
            KelDebugPrint(MASK_QLEN, "Operation completed with status code %d.\n", static_cast<int>(code));
            break;
        }
        KelDelayMicroseconds(COMPLETION_POLL_DELAY_US);
    }
    return code == 0 || code == 1 ? KEL_SUCCESS : KEL_STATUS_QLEN_TIMEOUT;
}

KEL_STATUS _KelQlenReadPhyEepromByte(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    constexpr const char* NO_ADDRESS = "Can't write address to I2C/MDIO interface.\n";
    KEL_STATUS status = Logged(WriteBridge(Handle, BRIDGE_ADDRESS, static_cast<uint16_t>(Address)), NO_ADDRESS);
    if (status == KEL_SUCCESS) {
        status = Logged(StartBridgeCommand(Handle, Address, true), NO_ADDRESS);
    }
    uint8_t byte = 0;
    if (status == KEL_SUCCESS) {
        status = _KelQlenWaitForEepromOperationCompletion(Handle, &byte);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Read fgailed at address 0x%04X.\n", Address);
        return status;
    }
    *Value = byte;
    KelDebugPrint(MASK_QLEN, "Successful read reom address 0x%04X.\n", Address);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQlenWritePhyEepromByte(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint8_t Value)
{
    KelDebugPrint(MASK_ENTRY, "Entering: %s\n", __func__);
    KEL_STATUS status = Logged(WriteBridge(Handle, BRIDGE_ADDRESS, static_cast<uint16_t>(Address)),
                               "Can't write address to I2C/MDIO interface.\n");
    if (status == KEL_SUCCESS) {
        // The upper byte of the data register is the PHY's own.
        uint16_t data = 0;
        status = ReadBridge(Handle, BRIDGE_DATA, &data);
        if (status == KEL_SUCCESS) {
            status = WriteBridge(Handle, BRIDGE_DATA, static_cast<uint16_t>((data & 0xFF00) | Value));
        }
        Logged(status, "Can't write data to I2C/MDIO interface.\n");
    }
    if (status == KEL_SUCCESS) {
        status = Logged(StartBridgeCommand(Handle, Address, false), "Can't execute I2C/MDIO command.\n");
    }
    uint8_t written = Value;
    if (status == KEL_SUCCESS) {
        status = _KelQlenWaitForEepromOperationCompletion(Handle, &written);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_QLEN, "Write fgailed at address 0x%04X.\n", Address);
        return status;
    }
    if (written != Value) {
        KelDebugPrint(MASK_QLEN,
                      "Write should be successful at address 0x%04X but values wanted (0x%X) and written (0x%X) "
                      "differs.\n",
                      Address, static_cast<unsigned>(Value), static_cast<unsigned>(written));
    }
    KelDebugPrint(MASK_QLEN, "Successful write to address 0x%04X.\n", Address);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQlenReadPhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    if (Offset >= KEL_QLEN_EEPROM_SIZE || Value == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return WithOwnership(Handle, "Can't prepare EEPROM access.\n",
                         [&] { return _KelQlenReadPhyEepromByte(Handle, Offset, Value); });
}

KEL_STATUS _KelQlenWritePhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (Offset >= KEL_QLEN_EEPROM_SIZE || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return WithOwnership(Handle, "Can't disable link manageability.\n",
                         [&] { return _KelQlenWritePhyEepromByte(Handle, Offset, Value); });
}

KEL_STATUS _KelQlenWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t,
                                       KEL_PROGRESS_CALLBACK Progress)
{
    if (Size > KEL_QLEN_EEPROM_SIZE || (Image == nullptr && Size != 0) || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return WithOwnership(Handle, "Can't disable link manageability.\n", [&] {
        for (uint32_t index = 0; index < Size; ++index) {
            const KEL_STATUS status = _KelQlenWritePhyEepromByte(Handle, index, Image[index]);
            if (status != KEL_SUCCESS) {
                return Logged(status, "Can't write byte to QLENs EEPROM.\n");
            }
            ReportProgress(Progress, index, Size);
        }
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelQlenReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                      KEL_PROGRESS_CALLBACK Progress)
{
    if (BufferSize < KEL_QLEN_EEPROM_SIZE || Buffer == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    // Addresses have 17 bits: reading past the EEPROM would only fold back to its start.
    const uint32_t count = KEL_QLEN_EEPROM_SIZE;
    return WithOwnership(Handle, "Can't disable link manageability.\n", [&] {
        KEL_STATUS status = Logged(_KelQlenWaitForEepromOperationCompletion(Handle, nullptr),
                                   "Timeout in waiting for QLENs I2C interface.\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        for (uint32_t index = 0; index < count; ++index) {
            status = _KelQlenReadPhyEepromByte(Handle, index, &Buffer[index]);
            if (status != KEL_SUCCESS) {
                return Logged(status, "Can't read byte from QLENs EEPROM.\n");
            }
            ReportProgress(Progress, index, count);
        }
        return KEL_SUCCESS;
    });
}

KEL_STATUS _KelQlenDetectPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO*)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t eepromStatus = 0;
    KEL_STATUS status =
        Logged(ReadSbusRegister(Handle, EEPROM_STATUS, &eepromStatus), "Can't read EEPROM status.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((eepromStatus & EEPROM_STATUS_LOADED) == 0) {
        // The PHY has not shown the EEPROM yet: a byte read through the bridge proves it answers.
        uint8_t first = 0;
        status = _KelQlenReadPhyEeprom8(Handle, 0, &first);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    KelDebugPrint(MASK_QLEN, "QLEN EEPROM detected..\n");
    const KEL_PHY_EEPROM_INFO info = {KEL_QLEN_EEPROM_SIZE, 0};
    std::memcpy(Handle->ExternalPhy.EepromDescription, &info, sizeof(info));
    Handle->ExternalPhy.EepromDetected = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQlenErasePhyEeprom(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return WithOwnership(Handle, "Can't disable link manageability.\n", [&] {
        for (uint32_t address = 0; address < KEL_QLEN_EEPROM_SIZE; ++address) {
            const KEL_STATUS status = _KelQlenWritePhyEepromByte(Handle, address, 0);
            if (status != KEL_SUCCESS) {
                return Logged(status, "Can't erase byte in QLENs EEPROM.\n");
            }
        }
        return KEL_SUCCESS;
    });
}

// ======================================================================== SBus

namespace {

// Reads the execute register until its busy bits clear: true when they did within the polls.
KEL_STATUS WaitSbusIdle(KEL_ADAPTER_HANDLE Handle, bool& Idle)
{
    Idle = false;
    for (uint32_t poll = 0; poll < SBUS_EXECUTE_POLLS; ++poll) {
        uint16_t execute = 0;
        const KEL_STATUS status = ReadSbusRegister(Handle, SBUS_EXECUTE, &execute);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if ((execute & SBUS_EXECUTE_BUSY) == 0) {
            Idle = true;
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(SBUS_POLL_DELAY_US);
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQlenSbusExecute(KEL_ADAPTER_HANDLE Handle)
{
    bool idle = false;
    KEL_STATUS status = WaitSbusIdle(Handle, idle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!idle) {
        return KEL_STATUS_QLEN_TIMEOUT;
    }
    status = WriteSbusRegister(Handle, SBUS_EXECUTE, SBUS_EXECUTE_START);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = WaitSbusIdle(Handle, idle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!idle) {
        return KEL_STATUS_QLEN_TIMEOUT;
    }
    KelDebugPrint(MASK_QLEN, "Command executed correctly.\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelQlenSbusWriteData(KEL_ADAPTER_HANDLE Handle, uint32_t Data)
{
    KEL_STATUS status = Logged(WriteSbusRegister(Handle, SBUS_WRITE_HIGH, static_cast<uint16_t>(Data >> 16)),
                               "Can't write high data word.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = Logged(WriteSbusRegister(Handle, SBUS_WRITE_LOW, static_cast<uint16_t>(Data)),
                    "Can't write low data word.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Logged(_KelQlenSbusExecute(Handle), "Can't execute SBus command.\n");
}

KEL_STATUS _KelQlenSbusReadData(KEL_ADAPTER_HANDLE Handle, uint32_t* Data)
{
    if (Data == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = Logged(_KelQlenSbusExecute(Handle), "Can't execute SBus command.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t high = 0;
    status = Logged(ReadSbusRegister(Handle, SBUS_READ_HIGH, &high), "Can't read high data word.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t low = 0;
    status = Logged(ReadSbusRegister(Handle, SBUS_READ_LOW, &low), "Can't read low data word.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Data = static_cast<uint32_t>(high) << 16 | low;
    return KEL_SUCCESS;
}

namespace {

// The command and address registers of one SBus access.
KEL_STATUS SetUpSbusAccess(KEL_ADAPTER_HANDLE Handle, uint16_t Command, uint32_t Receiver, uint32_t Register)
{
    const KEL_STATUS status =
        Logged(WriteSbusRegister(Handle, SBUS_COMMAND, Command), "Can't set SBus command.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    const auto address = static_cast<uint16_t>((Receiver & 0xFF) << 8 | (Register & 0xFF));
    return Logged(WriteSbusRegister(Handle, SBUS_ADDRESS, address), "Can't set SBus address.\n");
}

}  // namespace

KEL_STATUS _KelQlenSbusWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Receiver, uint32_t Register, uint32_t Data)
{
    const KEL_STATUS status = SetUpSbusAccess(Handle, SBUS_COMMAND_WRITE, Receiver, Register);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Logged(_KelQlenSbusWriteData(Handle, Data), "Can't write data through SBus.\n");
}

KEL_STATUS _KelQlenSbusRead(KEL_ADAPTER_HANDLE Handle, uint32_t Receiver, uint32_t Register, uint32_t* Data)
{
    if (Data == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = SetUpSbusAccess(Handle, SBUS_COMMAND_READ, Receiver, Register);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return Logged(_KelQlenSbusReadData(Handle, Data), "Can't read data via SBus.\n");
}

KEL_STATUS _KelQlenSbusInterrupt(KEL_ADAPTER_HANDLE Handle, uint8_t Receiver, const KEL_SBUS_INTERRUPT& Interrupt,
                                 uint32_t Check, uint16_t Data, uint16_t* Result)
{
    if (Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SbusInterruptLayout layout{};
    uint32_t command = 0;
    if (Interrupt.Type == KEL_SBUS_INTERRUPT_SBUS_MODULE) {
        layout = SBUS_MODULE_LAYOUT;
        command = Interrupt.Code | static_cast<uint32_t>(Data) << 16;
    } else if (Interrupt.Type == KEL_SBUS_INTERRUPT_SERDES) {
        layout = SERDES_LAYOUT;
        // The interrupt's own word carries its number in the upper half; the data fills the lower.
        command = Interrupt.Code | Data;
    } else {
        return KEL_INVALID_PARAMETER;
    }

    KEL_STATUS status = Logged(_KelQlenSbusWrite(Handle, Receiver, layout.CommandRegister, command),
                               "Can't set selected interrupt.\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Interrupt.Type == KEL_SBUS_INTERRUPT_SBUS_MODULE) {
        status = Logged(_KelQlenSbusWrite(Handle, KEL_SBUS_CONTROLLER_RECEIVER, SELECT_REGISTER, SELECT_INTERRUPT),
                        "Can't select interrupt for SBus module.\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
    }

    for (uint32_t poll = 0; poll < INTERRUPT_POLLS; ++poll) {
        uint32_t value = 0;
        status = Logged(_KelQlenSbusRead(Handle, Receiver, layout.StatusRegister, &value),
                        "Can't read data via SBus interface.\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        if ((value & layout.BusyBit) == 0) {
            *Result = static_cast<uint16_t>(value >> layout.ResultShift);
            const uint32_t mask = Check & 0xFFFF;
            const uint32_t expected = Check >> 16;
            return (*Result & mask) == expected ? KEL_SUCCESS : KEL_STATUS_IO_FAILURE;
        }
        KelDelayMicroseconds(SBUS_POLL_DELAY_US);
    }
    return KEL_STATUS_QLEN_TIMEOUT;
}

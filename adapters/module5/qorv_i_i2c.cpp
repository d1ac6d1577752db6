// Module 5's I2C access to the devices behind a port (the plugged module's EEPROM, the
// PHY ID NVM): through the firmware's PHY-register commands to the plugged module on
// newer firmware, else through the port's I2C command register; and the PHY ID NVM.
#include <algorithm>

#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_i_phy.h"
#include "adapters/module5/qorv_phy.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_I2C = 0x80;
constexpr uint32_t MASK_I2C_OWNERSHIP = 0x180;
constexpr uint32_t MASK_PHY_ID_NVM = 0x40000;
constexpr uint32_t MASK_PHY_ID_CONFIG = 0x200;
constexpr KEL_STATUS KEL_STATUS_QORV_I2C_ERROR = 0xC86A8002;

constexpr uint32_t REG_I2C_COMMAND = 0x000881E0;
constexpr uint32_t REG_I2C_PARAMETERS = 0x000881AC;
constexpr uint32_t I2C_BIT_BANG_ENABLE = 1u << 8;
constexpr uint32_t I2C_REGISTER_SHIFT = 16;
constexpr uint32_t I2C_DEVICE_SHIFT = 24;
constexpr uint32_t I2C_DEVICE_MASK = 0x7;
constexpr uint32_t I2C_READ = 1u << 27;
constexpr uint32_t I2C_READY = 1u << 29;
constexpr uint32_t I2C_ERROR = 1u << 31;
constexpr uint32_t I2C_KEPT_BITS = 0xF0000000;  // bits 28-31 as read
constexpr uint32_t I2C_READY_POLLS = 100;
constexpr uint32_t I2C_READY_POLL_US = 100;
constexpr uint8_t MODULE_EEPROM = 0xA0;
constexpr uint32_t API_MODULE_ADDRESS_RULE = 0x1000E;  // above it
constexpr uint8_t MODULE_HIGH_PAGE = 0x80;

constexpr uint8_t PHY_ID_NVM_DEVICE = 0xA8;
constexpr uint32_t PHY_ID_NVM_SIZE = 256;
constexpr uint32_t PHY_ID_NVM_WORD_WAIT_MS = 10;

qorv_module_context* Context(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle); }

uint32_t DeviceBits(uint8_t Address) { return ((uint32_t{Address} >> 1) & I2C_DEVICE_MASK) << I2C_DEVICE_SHIFT; }

uint8_t I2cPort(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t port = Context(Handle)->hw.function_caps.mdio_port_num + (_KelQorvIsDevice(Handle, {0x158A, 0x158B}) ? 1 : 0);
    return static_cast<uint8_t>(port);
}

// The firmware reaches the plugged module itself.
bool ThroughFirmware(KEL_ADAPTER_HANDLE Handle) { return _KelQorvIsNewLinkFirmware(Handle); }

// The module-address rule: the upper page of a module that answers at address 0.
uint8_t ModuleAddress(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Device)
{
    if (_KelQorvApiVersion(Context(Handle)->hw) <= API_MODULE_ADDRESS_RULE || (Offset & MODULE_HIGH_PAGE) == 0 ||
        Device != MODULE_EEPROM) {
        return Device;
    }
    uint8_t identifier = 0;
    if (KelReadI2CEeprom8(Handle, 0, &identifier) == KEL_SUCCESS &&
        (identifier == 12 || identifier == 13 || identifier == 17)) {
        return 0;
    }
    return MODULE_EEPROM;
}

KEL_STATUS ModuleCommand(KEL_ADAPTER_HANDLE Handle, bool Write, uint8_t Offset, uint8_t Device, uint8_t* Value)
{
    const uint8_t address = ModuleAddress(Handle, Offset, Device);
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS taken = tools.Take();
    if (taken != KEL_SUCCESS) {
        return taken;
    }
    qorv_hw& hw = Context(Handle)->hw;
    qorv_status status = QORV_STATUS_SUCCESS;
    if (Write) {
        status = qorv_aq_set_phy_register(&hw, QORV_PHY_INTERFACE_MODULE, address, false, false, 0, Offset, *Value,
                                          nullptr);
    } else {
        uint32_t value = 0;
        status = qorv_aq_get_phy_register(&hw, QORV_PHY_INTERFACE_MODULE, address, false, false, 0, Offset, &value,
                                          nullptr);
        if (status == QORV_STATUS_SUCCESS) {
            *Value = static_cast<uint8_t>(value);
        }
    }
    if (status != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_I2C, Write ? "ERROR: can't write PHY register via AQ command.\n"
                                      : "ERROR: can't read PHY register via AQ command.\n");
        return KEL_STATUS_QORV_PHY_ACCESS_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS WaitReady(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    for (uint32_t poll = 0; poll < I2C_READY_POLLS; poll++) {
        const KEL_STATUS status = KelReadMacRegister32(Handle, Offset, Value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_I2C_OWNERSHIP, "Can't read data from I2C register.\n");
            return status;
        }
        if ((*Value & I2C_READY) != 0) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(I2C_READY_POLL_US);
    }
    return KEL_STATUS_QORV_DRIVER_TIMEOUT;
}

void ClearBitBang(KEL_ADAPTER_HANDLE Handle, uint8_t Port)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_I2C_PARAMETERS + 4u * Port, &value);
    KelWriteMacRegister32(Handle, REG_I2C_PARAMETERS + 4u * Port, value & ~I2C_BIT_BANG_ENABLE);
}

// What a command-register access takes when the PHY interface is not held already, given
// back when the scope ends.
class I2cHold {
public:
    I2cHold(KEL_ADAPTER_HANDLE Handle, bool Ownership) : Handle_(Handle), Ownership_(Ownership) {}
    ~I2cHold()
    {
        if (Taken_) {
            Ownership_ ? KelReleasePhyFlashOwnership(Handle_) : KelReleasePhyInterface(Handle_);
        }
    }
    I2cHold(const I2cHold&) = delete;
    I2cHold& operator=(const I2cHold&) = delete;
    KEL_STATUS Take(uint8_t Port)
    {
        if (Handle_->ExternalPhy.InterfaceOwnership != 0) {
            return KEL_SUCCESS;
        }
        const KEL_STATUS status = Ownership_ ? KelAcquirePhyFlashOwnership(Handle_) : KelAcquirePhyInterface(Handle_);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_I2C, "ERROR: Failed to acquire PHY NVM ownership\n");
            return status;
        }
        Taken_ = true;
        ClearBitBang(Handle_, Port);
        return KEL_SUCCESS;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Ownership_;
    bool Taken_ = false;
};

}  // namespace

// ======================================================================== words on a port

namespace {

// One word command on a port's command register, under what it takes: PHY flash ownership
// for reads, the PHY interface for writes. A read fills Word only when the command succeeds.
KEL_STATUS WordCommand(KEL_ADAPTER_HANDLE Handle, bool Write, uint8_t Register, uint8_t Device, uint8_t Port,
                       uint16_t* Word)
{
    if (Port > 3 || Context(Handle) == nullptr || Word == nullptr) {
        KelDebugPrint(MASK_I2C, "Invalid port number\n");
        return KEL_INVALID_PARAMETER;
    }
    I2cHold hold(Handle, !Write);
    KEL_STATUS status = hold.Take(Port);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t offset = REG_I2C_COMMAND + 4u * Port;
    const uint32_t command = DeviceBits(Device) | uint32_t{Register} << I2C_REGISTER_SHIFT | (Write ? *Word : I2C_READ);
    status = KelWriteMacRegister32(Handle, offset, command);
    uint32_t value = 0;
    if (status == KEL_SUCCESS) {
        status = WaitReady(Handle, offset, &value);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((value & I2C_ERROR) != 0) {
        KelDebugPrint(MASK_I2C, Write ? "Can't write command to I2C (error on CMD CSR).\n"
                                      : "Can't read command to I2C (error on CMD CSR).\n");
        return KEL_STATUS_QORV_I2C_ERROR;
    }
    if (!Write) {
        *Word = static_cast<uint16_t>(value);
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvReadI2CWordByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                         uint16_t* Word)
{
    return WordCommand(Handle, false, Register, Device, Port, Word);
}

KEL_STATUS _KelQorvWriteI2CWordByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                          uint16_t Word)
{
    return WordCommand(Handle, true, Register, Device, Port, &Word);
}

KEL_STATUS _KelQorvReadI2CByteByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                         uint8_t* Byte)
{
    uint16_t word = 0;
    const KEL_STATUS status = _KelQorvReadI2CWordByMdioPort(Handle, Register, Device, Port, &word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_ID_NVM, "ERROR: Unable to read data.\n");
        return status;
    }
    *Byte = static_cast<uint8_t>(word);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteI2CByteByMdioPort(KEL_ADAPTER_HANDLE Handle, uint8_t Register, uint8_t Device, uint8_t Port,
                                          uint8_t Byte)
{
    const uint8_t even = static_cast<uint8_t>(Register & 0xFE);
    uint16_t word = 0;
    KEL_STATUS status = _KelQorvReadI2CWordByMdioPort(Handle, even, Device, Port, &word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_ID_NVM, "ERROR: Unable to read data.\n");
        return status;
    }
    word = (Register & 1) != 0 ? static_cast<uint16_t>((word & 0x00FF) | Byte << 8)
                               : static_cast<uint16_t>((word & 0xFF00) | Byte);
    status = _KelQorvWriteI2CWordByMdioPort(Handle, even, Device, Port, word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_ID_NVM, "ERROR: Unable to write data.\n");
    }
    return status;
}

// ======================================================================== the byte slots

KEL_STATUS _KelQorvReadI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Device, uint8_t* Byte)
{
    if (Context(Handle) == nullptr || Byte == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (ThroughFirmware(Handle)) {
        return ModuleCommand(Handle, false, Offset, Device, Byte);
    }
    return _KelQorvReadI2CByteByMdioPort(Handle, Offset, Device, I2cPort(Handle), Byte);
}

KEL_STATUS _KelQorvReadI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Byte)
{
    return _KelQorvReadI2CByte(Handle, Offset, MODULE_EEPROM, Byte);
}

KEL_STATUS _KelQorvWriteI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Device, uint8_t Byte)
{
    if (Context(Handle) == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (ThroughFirmware(Handle)) {
        return ModuleCommand(Handle, true, Offset, Device, &Byte);
    }
    const uint8_t port = I2cPort(Handle);
    I2cHold hold(Handle, false);
    KEL_STATUS status = hold.Take(port);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The command writes two bytes: the next one must be known, or nothing is written.
    uint8_t next = 0;
    status = KelReadI2CByte(Handle, static_cast<uint8_t>(Offset + 1), Device, &next);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_I2C_OWNERSHIP, "Can't read next byte from eeprom.\n");
        return status;
    }
    const uint32_t offset = REG_I2C_COMMAND + 4u * port;
    uint32_t command = 0;
    status = KelReadMacRegister32(Handle, offset, &command);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_I2C_OWNERSHIP, "Can't read from I2C register.\n");
        return status;
    }
    command = (command & I2C_KEPT_BITS) | DeviceBits(Device) | uint32_t{Offset} << I2C_REGISTER_SHIFT |
              uint32_t{next} << 8 | Byte;
    status = KelWriteMacRegister32(Handle, offset, command);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_I2C_OWNERSHIP, "Can't write data to I2C eeprom at address %d.\n", Offset);
        return status;
    }
    uint32_t value = 0;
    return WaitReady(Handle, offset, &value);
}

KEL_STATUS _KelQorvWriteI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Byte)
{
    return _KelQorvWriteI2CByte(Handle, Offset, MODULE_EEPROM, Byte);
}

// ======================================================================== the PHY ID NVM

namespace {

KEL_STATUS _KelQorvGetPhyIdNvmConfiguration(KEL_ADAPTER_HANDLE Handle)
{
    qorv_link_state& link = Context(Handle)->module.link;
    link.phy_id_nvm_present = 0;
    if (Handle->MacType != QORV_MAC_CODE_RUPSI) {
        KelDebugPrint(MASK_PHY_ID_NVM, "INFO: Skip getting PHY ID NVMR configuration for this device.\n");
        return KEL_INVALID_PARAMETER;
    }
    for (uint8_t port : {uint8_t{1}, uint8_t{3}}) {
        link.phy_id_nvm_port = port;
        uint8_t byte = 0;
        if (_KelQorvReadI2CByteByMdioPort(Handle, 0, PHY_ID_NVM_DEVICE, port, &byte) == KEL_SUCCESS) {
            link.phy_id_nvm_present = 1;
            KelDebugPrint(MASK_PHY_ID_NVM, "INFO: PHY ID NVM detected on port %u.\n", port);
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_PHY_ID_NVM, "INFO: PHY ID NVM not detected.\n");
    return KEL_SUCCESS;
}

// Word by word under PHY flash ownership. An odd length ends in a word whose high byte
// lies past the caller's buffer: it is read back, and written with its stored high byte.
template <bool Write, typename Bytes>
KEL_STATUS PhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, Bytes* Data, uint32_t Length, KEL_PROGRESS_CALLBACK Progress)
{
    const uint8_t port = Context(Handle)->module.link.phy_id_nvm_port;
    KEL_STATUS status = KelAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_I2C, "ERROR: Failed to acquire PHY NVM ownership\n");
        return status;
    }
    ClearBitBang(Handle, port);
    const uint32_t step = Length >= 20 ? Length / 10 : 1;
    for (uint32_t offset = 0; offset < Length && offset < PHY_ID_NVM_SIZE; offset += 2) {
        const bool whole = offset + 1 < Length;
        uint16_t word = 0;
        if constexpr (Write) {
            if (!whole) {
                status = _KelQorvReadI2CWordByMdioPort(Handle, static_cast<uint8_t>(offset), PHY_ID_NVM_DEVICE, port,
                                                       &word);
            }
            word = static_cast<uint16_t>((word & 0xFF00) | Data[offset] | (whole ? Data[offset + 1] << 8 : 0));
            if (status == KEL_SUCCESS) {
                status = _KelQorvWriteI2CWordByMdioPort(Handle, static_cast<uint8_t>(offset), PHY_ID_NVM_DEVICE, port,
                                                        word);
            }
            KelDelayMilliseconds(PHY_ID_NVM_WORD_WAIT_MS);
        } else {
            status = _KelQorvReadI2CWordByMdioPort(Handle, static_cast<uint8_t>(offset), PHY_ID_NVM_DEVICE, port, &word);
            if (status == KEL_SUCCESS) {
                Data[offset] = static_cast<uint8_t>(word);
                if (whole) {
                    Data[offset + 1] = static_cast<uint8_t>(word >> 8);
                }
            }
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_PHY_ID_NVM, Write ? "ERROR: Phy Id NVM byte write failed.\n"
                                                 : "ERROR: Phy Id NVM byte read failed.\n");
            break;
        }
        if (Progress != nullptr && offset % step == 0) {
            Progress(static_cast<uint8_t>(offset * 100 / Length));
        }
    }
    KelReleasePhyFlashOwnership(Handle);
    return status;
}

}  // namespace

bool _KelQorvIsPhyIdNvmSupported(KEL_ADAPTER_HANDLE Handle)
{
    if (Context(Handle) == nullptr) {
        return false;
    }
    if (_KelQorvGetPhyIdNvmConfiguration(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_ID_CONFIG, "ERROR: Unable to get OCP Phy Id Configuration\n");
    }
    return Context(Handle)->module.link.phy_id_nvm_present != 0;
}

KEL_STATUS _KelQorvWritePhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (Context(Handle) == nullptr || Offset >= PHY_ID_NVM_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelQorvWriteI2CByteByMdioPort(Handle, static_cast<uint8_t>(Offset), PHY_ID_NVM_DEVICE,
                                                             Context(Handle)->module.link.phy_id_nvm_port, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_ID_NVM, "ERROR: Phy Id NVM byte write failed.\n");
    }
    return status;
}

KEL_STATUS _KelQorvReadPhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    if (Context(Handle) == nullptr || Value == nullptr || Offset >= PHY_ID_NVM_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelQorvReadI2CByteByMdioPort(Handle, static_cast<uint8_t>(Offset), PHY_ID_NVM_DEVICE,
                                                            Context(Handle)->module.link.phy_id_nvm_port, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_ID_NVM, "ERROR: Phy Id NVM byte read failed.\n");
    }
    return status;
}

KEL_STATUS _KelQorvWritePhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Count,
                                      KEL_PROGRESS_CALLBACK Progress)
{
    if (Context(Handle) == nullptr || (Data == nullptr && Count != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    return PhyIdNvmImage<true>(Handle, Data, Count, Progress);
}

KEL_STATUS _KelQorvReadPhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    if (Context(Handle) == nullptr || (Buffer == nullptr && Count != 0)) {
        return KEL_INVALID_PARAMETER;
    }
    return PhyIdNvmImage<false>(Handle, Buffer, Count, Progress);
}

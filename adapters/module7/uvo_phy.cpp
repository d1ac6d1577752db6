// Module 7's PHY access: every routine holds the Tools queue while it talks to the
// firmware, takes the PHY interface only when nobody holds it yet and gives back only
// what it took. The PHY-ID EEPROM is reached byte by byte through netlist I2C commands.
#include "adapters/module7/uvo_phy.h"

#include <algorithm>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_port_type.h"
#include "adapters/module7/uvo_topology.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_MDIO = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_I2C = 0x100;
constexpr uint32_t MASK_INTERFACE = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_INTERFACE_ERROR = 0x800000;
constexpr uint32_t MASK_ID_EEPROM = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ID_EEPROM_WRITE = 0x40000;

constexpr uint32_t MDIO_DEFAULT_DEVICE = 1;
constexpr uint8_t MDIO_NODE_TYPE = 0x40;

constexpr uint8_t I2C_OLD_NODE_TYPE = 0x26;
constexpr uint8_t I2C_OLD_READ_PARAMS = 0xA1;
constexpr uint8_t I2C_OLD_WRITE_PARAMS = 0x01;
constexpr uint8_t MODULE_EEPROM_ADDRESS = 0xA0;
constexpr uint8_t MODULE_EEPROM_PAGES = 5;  // bus addresses below this are page numbers

constexpr uint8_t ID_EEPROM_PARAMS = 0x11;
constexpr uint8_t ID_EEPROM_IMAGE_NODE = 0x47;
constexpr uint8_t ID_EEPROM_IMAGE_NODE_SECOND = 0x48;
constexpr uint8_t ID_EEPROM_PROTECT_FUNCTION = 11;  // the pin function of its write protection
constexpr uint8_t ID_EEPROM_BYTE_NODE = 0x07;
constexpr uint8_t ID_EEPROM_BYTE_NODE_SECOND = 0x08;
constexpr uint32_t ID_EEPROM_BYTE_WAIT_MS = 5;
constexpr uint8_t ID_EEPROM_DISCOVERY_PART = 0x43;
constexpr uint8_t ID_EEPROM_DISCOVERY_PART_FALLBACK = 0x10;

constexpr uint8_t PHY_PART_CALVUNO = 0x31;
constexpr uint8_t PHY_PART_UMROSEL = 0x32;

// The PHY interface for the length of one routine, taken only when nobody holds it.
class PhyInterfaceHold {
public:
    explicit PhyInterfaceHold(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    ~PhyInterfaceHold()
    {
        if (Taken_) {
            KelReleasePhyInterface(Handle_);
        }
    }
    PhyInterfaceHold(const PhyInterfaceHold&) = delete;
    PhyInterfaceHold& operator=(const PhyInterfaceHold&) = delete;

    KEL_STATUS Take()
    {
        if (Handle_->ExternalPhy.InterfaceOwnership != 0) {
            return KEL_SUCCESS;
        }
        const KEL_STATUS status = KelAcquirePhyInterface(Handle_);
        Taken_ = status == KEL_SUCCESS;
        return status;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Taken_ = false;
};

uvo_aqc_get_link_topo MdioNode(const uvo_ext_phy_state& Phy)
{
    uvo_aqc_get_link_topo node{};
    node.addr.lport_num = Phy.phy_node_port;
    node.addr.lport_num_valid = 1;
    node.addr.node_type_ctx = MDIO_NODE_TYPE;
    node.addr.index = Phy.phy_node_index;
    node.addr.handle = Phy.phy_node_handle;
    return node;
}

uvo_aqc_get_link_topo IdEepromNode(const uvo_ext_phy_state& Phy, bool Image)
{
    uvo_aqc_get_link_topo node{};
    const bool second = Phy.id_eeprom_second_kind != 0;
    node.addr.node_type_ctx = Image ? (second ? ID_EEPROM_IMAGE_NODE_SECOND : ID_EEPROM_IMAGE_NODE)
                                    : (second ? ID_EEPROM_BYTE_NODE_SECOND : ID_EEPROM_BYTE_NODE);
    node.addr.handle = Phy.id_eeprom_handle;
    return node;
}

uint8_t LogicalPort(const uvo_hw& Hw) { return Hw.port_info != nullptr ? Hw.port_info->lport : Hw.pf_id; }

KEL_STATUS Mdio(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register, uint16_t* Value, bool Write)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr || Device > UVO_AQC_MDIO_MAX_ADDR || Register > 0xFFFF) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    PhyInterfaceHold phy(Handle);
    status = phy.Take();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "Error during acquiring PHY Flash ownership.\n");
        return status;
    }
    const uvo_aqc_get_link_topo node = MdioNode(context->module.ext_phy);
    const uint8_t device = static_cast<uint8_t>(Device);
    const uint16_t reg = static_cast<uint16_t>(Register);
    const int result = Write ? uvo_aq_write_mdio(&context->hw, &node, device, true, reg, *Value, nullptr)
                             : uvo_aq_read_mdio(&context->hw, &node, device, true, reg, Value, nullptr);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "Error in writing MDIO register.\n");
        status = KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_MDIO, "Releasing Tools Q\n");
    return status;
}

KEL_STATUS I2cByte(KEL_ADAPTER_HANDLE Handle, const char* Name, uint8_t Offset, uint8_t Address, uint8_t* Value,
                   bool Write)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    if (context->module.cq_running[0] == 0) {
        const KEL_STATUS status = frame.TakeToolsQueue();
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uvo_hw& hw = context->hw;
    KelDebugPrint(MASK_I2C, "%s lport:%X\n", Name, LogicalPort(hw));
    int result = UVO_SUCCESS;
    if (context->module.old_fw_i2c != 0) {
        uvo_aqc_get_link_topo node{};
        node.addr.lport_num = LogicalPort(hw);
        node.addr.lport_num_valid = 1;
        node.addr.node_type_ctx = I2C_OLD_NODE_TYPE;
        result = Write ? uvo_aq_write_i2c(&hw, &node, Address, Offset, I2C_OLD_WRITE_PARAMS, Value, nullptr)
                       : uvo_aq_read_i2c(&hw, &node, Address, Offset, I2C_OLD_READ_PARAMS, Value, nullptr);
    } else {
        const bool paged = Address < MODULE_EEPROM_PAGES;
        result = uvo_aq_sff_eeprom(&hw, 0, paged ? MODULE_EEPROM_ADDRESS : Address, Offset, paged ? Address : 0,
                                   paged ? 1 : 0, Value, 1, Write, nullptr);
    }
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_I2C, Write ? "ERROR: can't write PHY register via AQ command.\n"
                                      : "ERROR: can't read PHY register via AQ command.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// The module-7 PHY debug mode: the firmware keeps the PHY while the library reaches it
// only through firmware commands, which is all a Tools-queue adapter does; any other
// adapter would need a switch command that this module does not have.
KEL_STATUS SetPhyDebugMode(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    const char* name = Enable ? "_KelUvoAcquirePhyInterface" : "_KelUvoReleasePhyInterface";
    KelDebugPrint(MASK_INTERFACE, "Entering %s.\n", name);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    if (context == nullptr) {
        status = KEL_STATUS_ADAPTER_HANDLE_INVALID;
    } else if (context->hw.tools_aq == 0) {
        status = KEL_STATUS_NOT_IMPLEMENTED;
        KelDebugPrint(MASK_INTERFACE_ERROR,
                      Enable ? "Failed to enable PHY debug mode - error 0x%X (%s)\n"
                             : "Failed to disable PHY debug mode - error 0x%X (%s)\n",
                      status, KelGetStatusDescription(status));
    }
    KelDebugPrint(MASK_INTERFACE, "Exiting %s with status 0x%X.\n", name, status);
    return status;
}

// Progress every max(1, count / 10) bytes, every byte below 20.
uint32_t ProgressStep(uint32_t Count) { return Count < 20 ? 1 : std::max<uint32_t>(1, Count / 10); }

// Moves an ID EEPROM image byte by byte with Move (the byte's index in, a status out),
// reporting progress and giving the EEPROM its time after each byte; the first failure ends it.
template <typename ByteMove>
KEL_STATUS EachImageByte(uint32_t Count, KEL_PROGRESS_CALLBACK Progress, ByteMove&& Move)
{
    const uint32_t step = ProgressStep(Count);
    for (uint32_t i = 0; i < Count; i++) {
        const KEL_STATUS status = Move(i);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (Progress != nullptr && i % step == 0) {
            Progress(i * 100 / Count);
        }
        KelDelayMilliseconds(ID_EEPROM_BYTE_WAIT_MS);
    }
    return KEL_SUCCESS;
}

// Checks shared by the ID EEPROM routines; the Tools queue and the PHY interface are taken.
KEL_STATUS OpenIdEeprom(KEL_ADAPTER_HANDLE Handle, UvoNvmFrame& Frame, PhyInterfaceHold& Phy,
                        uvo_module_context** Context)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    *Context = _KelUvoGetContext(Handle);
    if (*Context == nullptr) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: HW pointer is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = Frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "Error during acquiring Tools Q.\n");
        return status;
    }
    status = Phy.Take();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_I2C, "ERROR: Failed to acquire PHY NVM ownership\n");
        return status;
    }
    if ((*Context)->module.ext_phy.id_eeprom_found == 0) {
        KelDebugPrint(MASK_ID_EEPROM, "There is no PHY reference handle available.\n");
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

}  // namespace

// ============================================================================ MDIO and I2C

KEL_STATUS _KelUvoReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value)
{
    return Mdio(Handle, Page, Offset, Value, false);
}

KEL_STATUS _KelUvoWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    return Mdio(Handle, Page, Offset, &Value, true);
}

KEL_STATUS _KelUvoReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return Mdio(Handle, MDIO_DEFAULT_DEVICE, Offset, Value, false);
}

KEL_STATUS _KelUvoWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return Mdio(Handle, MDIO_DEFAULT_DEVICE, Offset, &Value, true);
}

KEL_STATUS _KelUvoReadI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t* Value)
{
    return I2cByte(Handle, "_KelUvoReadI2CByte", Offset, DeviceAddress, Value, false);
}

KEL_STATUS _KelUvoWriteI2CByte(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t Value)
{
    return I2cByte(Handle, "_KelUvoWriteI2CByte", Offset, DeviceAddress, &Value, true);
}

KEL_STATUS _KelUvoReadI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value)
{
    KelDebugPrint(MASK_I2C, "Entering: %s\n", __func__);
    return _KelUvoReadI2CByte(Handle, Offset, MODULE_EEPROM_ADDRESS, Value);
}

KEL_STATUS _KelUvoWriteI2CEeprom8(KEL_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value)
{
    KelDebugPrint(MASK_I2C, "Entering: %s\n", __func__);
    return _KelUvoWriteI2CByte(Handle, Offset, MODULE_EEPROM_ADDRESS, Value);
}

// ============================================================================ ownership

KEL_STATUS _KelUvoAcquirePhyInterface(KEL_ADAPTER_HANDLE Handle) { return SetPhyDebugMode(Handle, true); }

KEL_STATUS _KelUvoReleasePhyInterface(KEL_ADAPTER_HANDLE Handle) { return SetPhyDebugMode(Handle, false); }

KEL_STATUS _KelUvoAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
        _KelUvoReleaseToolsAq(Handle);
        KelDebugPrint(MASK_MDIO, "Releasing Tools Q\n");
        return status;
    }
    status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelReleaseFlashOwnership(Handle);
        KelDebugPrint(MASK_MDIO, "ERROR: Failed to turn off FW link management.\n");
        _KelUvoReleaseToolsAq(Handle);
        return status;
    }
    // The Tools queue and the NVM ownership stay held until the release.
    context->module.ext_phy.phy_flash_owned = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (KelReleasePhyInterface(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "ERROR: Failed to turn on FW link management.\n");
    }
    KEL_STATUS status = KelReleaseFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
        return status;
    }
    status = _KelUvoReleaseToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MDIO, "ERROR: Failed during releasing tools Q\n");
    }
    context->module.ext_phy.phy_flash_owned = 0;
    return status;
}

// ============================================================================ PHY-ID EEPROM

bool _KelUvoIsPhyIdNvmSupported(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ID_EEPROM, "Entering %s.\n", __func__);
    KelDebugPrint(MASK_ID_EEPROM,
                  "The next part of adapter initialization is dedicated to CEI configuration\nTool will try to "
                  "recognize support for ID EEPROM\nIf not applicable for your setup, please ignore errors\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Invalid handle\n");
        return false;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Invalid adapter structure\n");
        return false;
    }
    UvoNvmFrame frame(Handle);
    if (frame.TakeToolsQueue() != KEL_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "Error during acquiring Tools Q.\n");
        return false;
    }
    PhyInterfaceHold phy(Handle);
    if (phy.Take() != KEL_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Failed to acquire PHY NVM ownership\n");
        return false;
    }
    uvo_ext_phy_state& state = context->module.ext_phy;
    bool result = false;
    if (state.id_eeprom_found != 0) {
        KelDebugPrint(MASK_ID_EEPROM, "Phy Id handle already found.\n");
        result = state.id_eeprom_supported != 0;
    } else {
        const KEL_STATUS status = _KelUvoDiscoverPhyHandle(Handle, ID_EEPROM_DISCOVERY_PART, 8, true);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_ID_EEPROM, "PHY Id is programmed!\n");
            state.id_eeprom_second_kind = 1;
            state.id_eeprom_supported = 1;
            state.id_eeprom_found = 1;
            result = true;
        } else if (status == KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND) {
            KelDebugPrint(MASK_ID_EEPROM, "Could not discover PHY handle.\nProbably PHY ID is not present.\n");
            state.id_eeprom_second_kind = 0;
            if (_KelUvoDiscoverPhyHandle(Handle, ID_EEPROM_DISCOVERY_PART_FALLBACK, 7, true) != KEL_SUCCESS) {
                KelDebugPrint(MASK_ID_EEPROM,
                              "Could not discover PHY handle 2nd time with %X.\nProbably NETLIST in board NVM is "
                              "improper.\n",
                              ID_EEPROM_DISCOVERY_PART_FALLBACK);
                state.id_eeprom_supported = 0;
            } else {
                state.id_eeprom_supported = 1;
                state.id_eeprom_found = 1;
                result = true;
            }
        } else {
            KelDebugPrint(MASK_ID_EEPROM, "Discovering PHY handle failed.\n");
            state.id_eeprom_second_kind = 0;
            result = state.id_eeprom_supported != 0;
            state.id_eeprom_found = result ? 1 : 0;
        }
    }
    if (result) {
        state.id_eeprom_size = UVO_PHY_ID_EEPROM_SIZE;
    }
    KelDebugPrint(MASK_ID_EEPROM, "Exiting %s with value of %s\n", __func__,
                  result ? "PhyID NVM supported" : "No PhyID NVM support");
    return result;
}

KEL_STATUS _KelUvoWritePhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Count,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ID_EEPROM, "Entering %s.\n", __func__);
    if (Data == nullptr || Count == 0) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Image to write is null or empty\n");
        return KelIsAdapterHandleValid(Handle) ? KEL_INVALID_PARAMETER : KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    PhyInterfaceHold phy(Handle);
    uvo_module_context* context = nullptr;
    KEL_STATUS status = OpenIdEeprom(Handle, frame, phy, &context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uvo_ext_phy_state& state = context->module.ext_phy;
    if (Count > state.id_eeprom_size) {
        KelDebugPrint(MASK_ID_EEPROM, "EEPROM ID image is too big.\n");
        return KEL_INVALID_PARAMETER;
    }
    // The second kind of EEPROM has its write protection on a GPIO pin of the node: cleared
    // for the writes and set again after them.
    uint16_t controller = 0;
    uint8_t pin = 0;
    bool protectionCleared = false;
    if (state.id_eeprom_second_kind != 0) {
        status = KelGetGpioNode(Handle, state.id_eeprom_handle, ID_EEPROM_IMAGE_NODE_SECOND, ID_EEPROM_PROTECT_FUNCTION,
                                &controller, &pin);
        if (status == KEL_STATUS_UVO_GPIO_NOT_FOUND) {
            KelDebugPrint(MASK_ID_EEPROM, "EEPROM Write Prtoection pin not found, the tool will write PHY ID.\n");
        } else if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_ID_EEPROM, "ERROR: Failed to get GPIO node for EEPROM Write Protection pin\n");
            return status;
        } else {
            bool protectedNow = false;
            status = KelGetGpioPinValue(Handle, controller, pin, &protectedNow);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_ID_EEPROM, "ERROR: Failed to get EEPROM Write Protection pin value.\n");
                return status;
            }
            if (protectedNow) {
                status = KelSetGpioPinValue(Handle, controller, pin, false);
                if (status != KEL_SUCCESS) {
                    KelDebugPrint(MASK_ID_EEPROM, "ERROR: Failed to set EEPROM Write Protection pin value.\n");
                    return status;
                }
                KelDebugPrint(MASK_ID_EEPROM, "EEPROM Write Protection cleared.\n");
                protectionCleared = true;
            }
        }
    }
    const uvo_aqc_get_link_topo node = IdEepromNode(state, true);
    status = EachImageByte(Count, Progress, [&](uint32_t i) {
        if (uvo_aq_write_i2c(&context->hw, &node, 0, static_cast<uint16_t>(i), ID_EEPROM_PARAMS, Data + i, nullptr) !=
            UVO_SUCCESS) {
            KelDebugPrint(MASK_ID_EEPROM_WRITE, "ERROR: i2c aq writing failed.\n");
            return KEL_STATUS_UVO_I2C_WRITE_FAILED;
        }
        return KEL_SUCCESS;
    });
    if (protectionCleared) {
        const KEL_STATUS restored = KelSetGpioPinValue(Handle, controller, pin, true);
        KelDebugPrint(MASK_ID_EEPROM, restored == KEL_SUCCESS
                                          ? "EEPROM Write Protection restored.\n"
                                          : "ERROR: Failed to restore EEPROM Write Protection pin value.\n");
        if (status == KEL_SUCCESS) {
            status = restored;
        }
    }
    KelDebugPrint(MASK_ID_EEPROM, "Exiting %s with status 0x%X.\n", __func__, status);
    return status;
}

KEL_STATUS _KelUvoReadPhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                    KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ID_EEPROM, "Entering %s.\n", __func__);
    if (Buffer == nullptr || Count == 0) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Data to read is null or empty\n");
        return KelIsAdapterHandleValid(Handle) ? KEL_INVALID_PARAMETER : KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    PhyInterfaceHold phy(Handle);
    uvo_module_context* context = nullptr;
    KEL_STATUS status = OpenIdEeprom(Handle, frame, phy, &context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uvo_aqc_get_link_topo node = IdEepromNode(context->module.ext_phy, true);
    status = EachImageByte(Count, Progress, [&](uint32_t i) {
        if (uvo_aq_read_i2c(&context->hw, &node, 0, static_cast<uint16_t>(i), ID_EEPROM_PARAMS, Buffer + i, nullptr) !=
            UVO_SUCCESS) {
            KelDebugPrint(MASK_ID_EEPROM, "ERROR: i2c aq reading failed.\n");
            return KEL_STATUS_UVO_I2C_READ_FAILED;
        }
        return KEL_SUCCESS;
    });
    KelDebugPrint(MASK_ID_EEPROM, "Exiting %s with status 0x%X.\n", __func__, status);
    return status;
}

KEL_STATUS _KelUvoWritePhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    UvoNvmFrame frame(Handle);
    PhyInterfaceHold phy(Handle);
    uvo_module_context* context = nullptr;
    KEL_STATUS status = OpenIdEeprom(Handle, frame, phy, &context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Offset > 0xFFFF) {
        return KEL_INVALID_PARAMETER;
    }
    const uvo_aqc_get_link_topo node = IdEepromNode(context->module.ext_phy, false);
    if (uvo_aq_write_i2c(&context->hw, &node, 0, static_cast<uint16_t>(Offset), ID_EEPROM_PARAMS, &Value, nullptr) !=
        UVO_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: i2c AQ writing failed.\n");
        return KEL_STATUS_UVO_I2C_READ_FAILED;
    }
    KelDelayMilliseconds(ID_EEPROM_BYTE_WAIT_MS);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadPhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    PhyInterfaceHold phy(Handle);
    uvo_module_context* context = nullptr;
    KEL_STATUS status = OpenIdEeprom(Handle, frame, phy, &context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Offset > 0xFFFF) {
        return KEL_INVALID_PARAMETER;
    }
    const uvo_aqc_get_link_topo node = IdEepromNode(context->module.ext_phy, false);
    if (uvo_aq_read_i2c(&context->hw, &node, 0, static_cast<uint16_t>(Offset), ID_EEPROM_PARAMS, Value, nullptr) !=
        UVO_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: i2c aq reading failed.\n");
        return KEL_STATUS_UVO_I2C_READ_FAILED;
    }
    KelDelayMilliseconds(ID_EEPROM_BYTE_WAIT_MS);
    return KEL_SUCCESS;
}

// ============================================================================ programmability

uint32_t _KelUvoGetPhyProgrammingMode(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    const uint8_t part = context == nullptr ? 0 : context->module.phy_node_part_number;
    return part == PHY_PART_UMROSEL ? 2 : part == PHY_PART_CALVUNO ? 1 : 0;
}

KEL_STATUS _KelUvoIsPhyProgrammable(KEL_ADAPTER_HANDLE Handle, bool* Programmable)
{
    KelDebugPrint(MASK_ID_EEPROM, "Entering: %s\n", __func__);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Programmable == nullptr) {
        KelDebugPrint(MASK_ID_EEPROM, "Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    KelDebugPrint(MASK_ID_EEPROM, "Acquiring Tools Q\n");
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    if (uvo_get_caps(&context->hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "Can't get device capabilities\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    const uvo_hw_common_caps& caps = context->hw.dev_caps.common_cap;
    *Programmable = false;
    for (uint32_t i = 0; i < UVO_EXT_TOPO_DEV_IMG_COUNT; i++) {
        if (caps.ext_topo_dev_img_part_num[i] == context->module.phy_node_part_number &&
            caps.ext_topo_dev_img_prog_en[i] != 0) {
            *Programmable = true;
        }
    }
    KelDebugPrint(MASK_ID_EEPROM,
                  *Programmable ? "Detected PHY is programmable\n" : "Detected PHY is not programmable\n");
    KelDebugPrint(MASK_ID_EEPROM, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}

bool _KelUvoCanUpdatePhyFirmware(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t mode = _KelUvoGetPhyProgrammingMode(Handle);
    bool programmable = false;
    if (_KelUvoIsPhyProgrammable(Handle, &programmable) != KEL_SUCCESS) {
        KelDebugPrint(MASK_ID_EEPROM, "Cannot check if PHY FW update can be performed\n");
        return false;
    }
    const bool can = mode != 0 && programmable;
    KelDebugPrint(MASK_ID_EEPROM, can ? "PHY FW update can be performed\n" : "PHY FW update cannot be performed\n");
    return can;
}

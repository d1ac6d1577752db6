// Module 7's external PHY as a device of the board's link topology: its NVM read word by
// word, its programming by the firmware with the PHY checked afterwards, its firmware
// versions, and the GPIO pins of the topology's controller nodes.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_phy.h"
#include "adapters/module7/uvo_slots.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_PHY = KEL_DEBUG_FLASH_ACCESS;

constexpr KEL_STATUS STATUS_NOT_SUPPORTED = 0xC86A0007;
constexpr KEL_STATUS STATUS_VERIFY_FAILED = 0xC86A0006;
constexpr KEL_STATUS STATUS_NO_TOPOLOGY = 0xC86A1031;
constexpr KEL_STATUS STATUS_GPIO_NOT_FOUND = 0xC86A1035;

constexpr uint32_t WORD_BYTES = 8;
constexpr uint32_t FULL_NVM_BYTES = 65535;
constexpr uint32_t WORD_PAUSE_MS = 60000;  // after each word of a whole-NVM read
constexpr uint32_t DATA_PAUSE_MS = 5;
constexpr uint32_t ACCESS_TRIES = 6;
constexpr uint32_t ACCESS_PAUSE_MS = 30000;
constexpr uint32_t RESET_PAUSE_MS = 500;
constexpr uint8_t PHY_CONTROL_RESET = 1;
constexpr uint16_t OPC_PROGRAM_TOPOLOGY_NVM = 0x06F2;
constexpr uint8_t TOPOLOGY_PHY_NODE = 0x20;
constexpr uint8_t PHY_CAPS_REPORT_ACTIVE = 2;
constexpr uint32_t PHY_CAPS_VERSION_AT = 26;
constexpr uint8_t GPIO_PIN_FUNCTION = 0x60;
constexpr uint16_t AQ_RC_NO_ENTRY = 6;
constexpr uint16_t AQ_RC_NOT_FOUND = 18;
constexpr uint32_t VERSIONING_UNKNOWN = 255;

// The topology device record of the external PHY: logical port, valid, node type, index.
std::array<uint8_t, 4> PhyRecord(const uvo_module_state& Module)
{
    return {Module.ext_phy.phy_node_port, 0x01, TOPOLOGY_PHY_NODE, Module.ext_phy.phy_node_index};
}

// One read of up to 8 bytes of the PHY's NVM, inside the Tools queue.
KEL_STATUS ReadPiece(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Data, uint32_t Length)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    const std::array<uint8_t, 4> record = PhyRecord(context->module);
    if (uvo_aq_read_topo_dev_nvm(&context->hw, record.data(), Offset, Data, Length, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Cannot read PHY FW.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_PHY, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}

// The capability entry for the part number (0: the PHY's own) with the flag asked for.
struct IMAGE_ENTRY {
    bool Found = false;
    uint32_t Index = 0;
};
IMAGE_ENTRY FindImage(const uvo_hw& Hw, uint8_t PartNumber, const uint8_t* Flags)
{
    for (uint32_t i = 0; i < UVO_EXT_TOPO_DEV_IMG_COUNT; i++) {
        if (Hw.dev_caps.common_cap.ext_topo_dev_img_part_num[i] == PartNumber && (Flags == nullptr || Flags[i] != 0)) {
            return {true, i};
        }
    }
    return {};
}

KEL_STATUS RefreshCapabilities(KEL_ADAPTER_HANDLE Handle, UvoNvmFrame& Frame, const char* Failure)
{
    KEL_STATUS status = Frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    if (uvo_get_caps(&_KelUvoGetContext(Handle)->hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_PHY, "%s", Failure);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// The checks of a GPIO pin access and the Tools queue it holds: the module context, or null
// with *Status telling why.
uvo_module_context* OpenGpioAccess(KEL_ADAPTER_HANDLE Handle, UvoNvmFrame& Frame, KEL_STATUS* Status)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (!KelIsAdapterHandleValid(Handle)) {
        *Status = KEL_STATUS_ADAPTER_HANDLE_INVALID;
        return nullptr;
    }
    if (context == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid Hw pointer\n");
        *Status = KEL_INVALID_PARAMETER;
        return nullptr;
    }
    *Status = Frame.TakeToolsQueue();
    return *Status == KEL_SUCCESS ? context : nullptr;
}

}  // namespace

KEL_STATUS _KelUvoReadDataFromTopologyDevice(KEL_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                             uint32_t Offset)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr || Length == 0 || Length > WORD_BYTES) {
        KelDebugPrint(MASK_PHY, "ERROR: Data is NULL or DataSize value is improper\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = ReadPiece(Handle, Offset, Data, Length);
    if (status == KEL_SUCCESS) {
        KelDelayMilliseconds(DATA_PAUSE_MS);
    }
    return status;
}

KEL_STATUS _KelUvoReadTopologyDeviceNvm(KEL_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Data is NULL or DataSize is to small\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t total = Length == 0 ? FULL_NVM_BYTES : Length;
    for (uint32_t offset = 0; offset < total; offset += WORD_BYTES) {
        const uint32_t piece = std::min(WORD_BYTES, total - offset);
        const KEL_STATUS status = ReadPiece(Handle, offset, Data + offset, piece);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (piece == WORD_BYTES) {
            KelDelayMilliseconds(WORD_PAUSE_MS);  // the PHY's NVM takes a minute per word
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetPhyFwVersion(KEL_ADAPTER_HANDLE Handle, uint8_t* Version, uint32_t Size)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Version == nullptr || Size != WORD_BYTES) {
        KelDebugPrint(MASK_PHY, "ERROR: data is NULL or the data size is to small\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    uvo_aqc_get_phy_caps_data caps{};
    static_assert(sizeof(caps) >= PHY_CAPS_VERSION_AT + WORD_BYTES);
    if (context->hw.port_info == nullptr ||
        uvo_aq_get_phy_caps(context->hw.port_info, false, PHY_CAPS_REPORT_ACTIVE, &caps, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Cannot get PHY capabilities\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    std::memcpy(Version, reinterpret_cast<const uint8_t*>(&caps) + PHY_CAPS_VERSION_AT, WORD_BYTES);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetPhyFwVersionFromNvmBank(KEL_ADAPTER_HANDLE Handle, uint8_t* Version, uint32_t Size,
                                             uint8_t PartNumber, uint32_t Mode)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Version == nullptr || Size != WORD_BYTES) {
        KelDebugPrint(MASK_PHY, "ERROR: data is NULL or the data size is to small\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = RefreshCapabilities(Handle, frame, "Can't get device capabilities\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uvo_hw& hw = context->hw;
    const uint8_t part = PartNumber != 0 ? PartNumber : context->module.phy_node_part_number;
    // Programming takes the entry that may be programmed, loading the one that is loaded;
    // either gives the image's two version words.
    const bool programming = Mode == 1;
    const IMAGE_ENTRY entry = FindImage(hw, part,
                                        programming ? hw.dev_caps.common_cap.ext_topo_dev_img_prog_en
                                                    : hw.dev_caps.common_cap.ext_topo_dev_img_load_en);
    if (!entry.Found) {
        KelDebugPrint(MASK_PHY, "Error: Mismatch in Node Part Number\n");
        return STATUS_NO_TOPOLOGY;
    }
    KelDebugPrint(MASK_PHY, programming
                                ? "Topology Device Image Version has been found for programming external PHY FW\n"
                                : "Topology Device Image Version has been found for loading external PHY FW\n");
    const uint32_t words[2] = {hw.dev_caps.common_cap.ext_topo_dev_img_ver_high[entry.Index],
                               hw.dev_caps.common_cap.ext_topo_dev_img_ver_low[entry.Index]};
    std::memcpy(Version, words, WORD_BYTES);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetPhyFwVersioning(KEL_ADAPTER_HANDLE Handle, uint8_t PartNumber, uint32_t* Versioning)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Versioning == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = RefreshCapabilities(Handle, frame, "ERROR: Can't get device capabilities\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uvo_hw& hw = context->hw;
    const uint8_t part = PartNumber != 0 ? PartNumber : context->module.phy_node_part_number;
    const IMAGE_ENTRY entry = FindImage(hw, part, nullptr);
    *Versioning = !entry.Found ? VERSIONING_UNKNOWN : hw.dev_caps.common_cap.ext_topo_dev_img_ver_schema[entry.Index];
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoProgramTopologyDeviceNvm(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!_KelUvoCanUpdatePhyFirmware(Handle)) {
        KelDebugPrint(MASK_PHY, "Interrupting FW PHY update as PHY cannot be programmed\n");
        return STATUS_NOT_SUPPORTED;
    }
    uvo_hw& hw = context->hw;
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    const std::array<uint8_t, 4> record = PhyRecord(context->module);
    if (uvo_aq_prog_topo_dev_nvm(&hw, record.data(), nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Error in programming topology device.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    if (hw.tools_q_in_csr == 0) {
        status = _KelUvoWaitForEventCompletion(Handle, OPC_PROGRAM_TOPOLOGY_NVM);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_PHY, "ERROR: %s %x\n", "_KelUvoProgramTopologyDeviceNvm", status);
            return status;
        }
    }
    // The PHY comes back from its programming after a while.
    uint8_t probe = 0;
    for (uint32_t attempt = 0; attempt < ACCESS_TRIES; attempt++) {
        status = ReadPiece(Handle, 0, &probe, 1);
        if (status == KEL_SUCCESS) {
            break;
        }
        KelDelayMilliseconds(ACCESS_PAUSE_MS);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "No access to PHY after programming\n");
        return status;
    }
    KelDebugPrint(MASK_PHY, "Access to PHY available after programming\n");
    if (uvo_aq_set_phy_ctrl(&hw, hw.pf_id, PHY_CONTROL_RESET, context->module.ext_phy.phy_node_index, nullptr) !=
        UVO_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Cannot reset external PHY\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDelayMilliseconds(RESET_PAUSE_MS);
    if (_KelUvoGetPhyProgrammingMode(Handle) == 2) {
        KelDebugPrint(MASK_PHY, "PHY FW version won't be verified in case of Amvk\n");
        return KEL_SUCCESS;
    }
    std::array<uint8_t, WORD_BYTES> version{};
    status = _KelUvoGetPhyFwVersion(Handle, version.data(), WORD_BYTES);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "Error in reading external PHY FW version\n");
        return status;
    }
    if (std::any_of(version.begin(), version.end(), [](uint8_t Byte) { return Byte != 0; })) {
        KelDebugPrint(MASK_PHY, "PHY FW version verification succeed\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_PHY, "PHY FW version verification failed\n");
    return STATUS_VERIFY_FAILED;
}

// ============================================================================ GPIO pins

KEL_STATUS _KelUvoGetGpioNode(KEL_ADAPTER_HANDLE Handle, uint16_t NodeHandle, uint8_t NodeType, uint8_t PinFunction,
                              uint16_t* ControllerHandle, uint8_t* Pin)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid Hw pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (ControllerHandle == nullptr || Pin == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    uvo_aqc_get_link_topo node{};
    node.addr.node_type_ctx = NodeType;
    node.addr.handle = NodeHandle;
    node.node_part_num = static_cast<uint8_t>(PinFunction | GPIO_PIN_FUNCTION);
    uint16_t controller = 0;
    uvo_hw& hw = context->hw;
    if (uvo_aq_get_topo_pin(&hw, &node, &controller) != UVO_SUCCESS) {
        const uint32_t retval = hw.adminq.last_send_status;
        KelDebugPrint(MASK_PHY, retval == AQ_RC_NO_ENTRY || retval == AQ_RC_NOT_FOUND
                                    ? "ERROR: GPIO not found\n"
                                    : "ERROR: Failed to get GPIO cotroller node\n");
        return retval == AQ_RC_NO_ENTRY || retval == AQ_RC_NOT_FOUND ? STATUS_GPIO_NOT_FOUND
                                                                     : KEL_STATUS_UVO_AQ_FAILED;
    }
    *ControllerHandle = controller;
    *Pin = static_cast<uint8_t>(node.pin[0] & 0x1F);
    KelDebugPrint(MASK_PHY, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetGpioPinValue(KEL_ADAPTER_HANDLE Handle, uint16_t NodeHandle, uint8_t Pin, bool* Value)
{
    if (Value == nullptr) {
        KelDebugPrint(MASK_PHY, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    uvo_module_context* context = OpenGpioAccess(Handle, frame, &status);
    if (context == nullptr) {
        return status;
    }
    if (uvo_aq_get_gpio(&context->hw, NodeHandle, Pin, Value, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_PHY, "ERROR: Failed to get GPIO value\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetGpioPinValue(KEL_ADAPTER_HANDLE Handle, uint16_t NodeHandle, uint8_t Pin, bool Value)
{
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    uvo_module_context* context = OpenGpioAccess(Handle, frame, &status);
    if (context == nullptr) {
        return status;
    }
    return uvo_aq_set_gpio(&context->hw, NodeHandle, Pin, Value, nullptr) == UVO_SUCCESS ? KEL_SUCCESS
                                                                                        : KEL_STATUS_UVO_AQ_FAILED;
}

// Module 5's PHY-register slots and PHY addresses, and the external-PHY access every
// vendor path shares: the firmware's PHY debug mode, the PHY interface, PHY flash
// ownership, the PHY address of a port, the plugged module's kind and the sideband access.
#include "adapters/module5/qorv_i_phy.h"

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_phy.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelphyflash.h"

namespace {

constexpr uint32_t MASK_PHY_READ = 0x80;
constexpr uint32_t MASK_PHY_WRITE = 0x100;
constexpr uint32_t MASK_PHY_INTERFACE = 0x180;
constexpr uint32_t API_WITH_MDIO_NUMBER = 0x10008;  // above it
constexpr uint32_t FW_DIRECT_BELOW = 0x60000;
constexpr uint32_t PHY_ID_UNREAD = 0xDEADBEAF;
constexpr uint32_t SAFE_READS = 3;
constexpr uint32_t SAFE_READ_WAIT_MS = 500;
constexpr uint8_t DEBUG_ENABLE = 0x10;
constexpr uint8_t DEBUG_FULL = 0x30;

// Sideband register access.
constexpr uint32_t SB_COMMAND = 0x000BE708;
constexpr uint32_t SB_DATA = 0x000BE70C;
constexpr uint32_t SB_BUSY = 1u << 31;
constexpr uint32_t SB_ERROR = 0x3u << 18;
constexpr uint32_t SB_POLLS = 1000;
constexpr uint32_t SB_POLL_US = 10;

qorv_module_context* Context(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle); }

enum class ROAD : uint8_t { AqWithMdio, Direct, Aq };

ROAD RoadOf(KEL_ADAPTER_HANDLE Handle, const qorv_hw& Hw)
{
    if (_KelQorvApiVersion(Hw) > API_WITH_MDIO_NUMBER) {
        return ROAD::AqWithMdio;
    }
    if (_KelQorvRunningFwVersion(Hw) < FW_DIRECT_BELOW || Handle->MacType != QORV_MAC_CODE_RUNDAL ||
        _KelQorvIsDevice(Handle, {0x1586, 0x1589})) {
        return ROAD::Direct;
    }
    return ROAD::Aq;
}

// One PHY-register command under the Tools queue.
KEL_STATUS AqAccess(KEL_ADAPTER_HANDLE Handle, bool Write, uint8_t Interface, bool WithMdio, uint32_t Device,
                    uint32_t Register, uint16_t* Value, const char* AcquireText)
{
    qorv_module_context& c = *Context(Handle);
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS taken = tools.Take();
    if (taken != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_WRITE, AcquireText);
        return taken;
    }
    const uint8_t mdio = c.module.link.phy_port_map[c.module.link.phy_index & 3];
    qorv_status status = QORV_STATUS_SUCCESS;
    if (Write) {
        status = qorv_aq_set_phy_register(&c.hw, Interface, static_cast<uint8_t>(Device), true, WithMdio, mdio, Register,
                                          *Value, nullptr);
    } else {
        uint32_t value = 0;
        status = qorv_aq_get_phy_register(&c.hw, Interface, static_cast<uint8_t>(Device), true, WithMdio, mdio,
                                          Register, &value, nullptr);
        *Value = static_cast<uint16_t>(value);
    }
    if (status != QORV_STATUS_SUCCESS) {
        KelDebugPrint(Write ? MASK_PHY_WRITE : MASK_PHY_READ, Write ? "ERROR: can't write PHY register via AQ command.\n"
                                                                    : "ERROR: can't read PHY register via AQ command.\n");
        return KEL_STATUS_QORV_PHY_ACCESS_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS Exit(const char* Caller, KEL_STATUS Status)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Exiting %s - status 0x%08X\n", Caller, Status);
    return Status;
}

KEL_STATUS ReadRoad(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register, uint16_t* Value)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    switch (RoadOf(Handle, c->hw)) {
    case ROAD::AqWithMdio:
        status = AqAccess(Handle, false, QORV_PHY_INTERFACE_EXTERNAL, true, Device, Register, Value,
                          "ERROR: Failed to aquire Tool AQ.\n");
        break;
    case ROAD::Aq:
        status = AqAccess(Handle, false, QORV_PHY_INTERFACE_EXTERNAL, false, Device, Register, Value,
                          "ERROR: Failed to aquire Tool AQ.\n");
        break;
    case ROAD::Direct:
        status = _KelQorvReadExternalPhyRegister(Handle, Device, Register, Value);
        break;
    }
    if (status == KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_READ, "PHY register read: %02X.%04X = %04X\n", Device, Register, *Value);
    }
    return status;
}

KEL_STATUS WriteRoad(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register, uint16_t Value)
{
    KelDebugPrint(MASK_PHY_WRITE, "PHY register write: %02X.%04X = %04X\n", Device, Register, Value);
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    switch (RoadOf(Handle, c->hw)) {
    case ROAD::AqWithMdio:
        return AqAccess(Handle, true, QORV_PHY_INTERFACE_EXTERNAL, true, Device, Register, &Value,
                        "ERROR: Failed to aquire Tool AQ.\n");
    case ROAD::Aq:
        return AqAccess(Handle, true, QORV_PHY_INTERFACE_EXTERNAL, false, Device, Register, &Value,
                        "ERROR: Failed to aquire Tool AQ.\n");
    case ROAD::Direct:
        break;
    }
    return _KelQorvWriteExternalPhyRegister(Handle, Device, Register, Value);
}

// The EEPROM-mailbox PHY's own register road: the firmware's third interface.
KEL_STATUS MailboxPhyAccess(KEL_ADAPTER_HANDLE Handle, bool Write, uint32_t Device, uint32_t Register,
                            uint16_t* Value)
{
    if (Context(Handle) == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (_KelQorvApiVersion(Context(Handle)->hw) <= API_WITH_MDIO_NUMBER) {
        // Older firmware does not reach this PHY: combined I2C frames do, by register alone.
        return Write ? _KelCortinaWritePhyRegisterI2C(Handle, Register, *Value)
                     : _KelCortinaReadPhyRegisterI2C(Handle, Register, Value);
    }
    if (Write) {
        KelDebugPrint(MASK_PHY_WRITE, "PHY register write: %02X.%04X = %04X\n", Device, Register, *Value);
    }
    const KEL_STATUS status = AqAccess(Handle, Write, QORV_PHY_INTERFACE_EEPROM_MAILBOX, false, Device, Register, Value,
                                       "ERROR: Failed to acquire Tool AQ.\n");
    if (status == KEL_SUCCESS && !Write) {
        KelDebugPrint(MASK_PHY_READ, "PHY register read: %02X.%04X = %04X\n", Device, Register, *Value);
    }
    return status;
}

void FillPhyAddresses(KEL_ADAPTER_HANDLE Handle, qorv_link_state& Link, const qorv_hw& Hw)
{
    for (uint8_t port = 0; port < 4; port++) {
        uint32_t address = 0;
        if (_KelQorvGetExternalPhyAddress(Handle, static_cast<uint8_t>(Hw.function_caps.mdio_port_num & 3), port,
                                          &address) == KEL_SUCCESS) {
            Link.phy_addresses[port] = address;
        }
    }
    for (uint8_t index = 0; index < 4; index++) {
        uint32_t port = 0;
        if (_KelQorvMapPfToPort(Handle, index, &port, nullptr, 0) == KEL_SUCCESS && port <= 3) {
            Link.phy_port_map[port] = index;
        }
    }
}

}  // namespace

// ======================================================================== PHY registers

KEL_STATUS _KelQorvReadExternalPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                           uint16_t* Value)
{
    qorv_module_context& c = *Context(Handle);
    const uint32_t address = _KelQorvGetPhyAddress(Handle);
    const qorv_status status = qorv_read_phy_register(&c.hw, static_cast<uint8_t>(Device),
                                                      static_cast<uint16_t>(Register), static_cast<uint8_t>(address), Value);
    if (status == QORV_STATUS_UNKNOWN_PHY) {
        KelDebugPrint(MASK_PHY_READ, "ERROR: unidentified phy access mode for read register.\n");
    } else if (status != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_PHY_READ, "ERROR: read PHY register failure.\n");
    }
    return status == QORV_STATUS_SUCCESS ? KEL_SUCCESS : KEL_STATUS_QORV_PHY_ACCESS_FAILED;
}

KEL_STATUS _KelQorvWriteExternalPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                            uint16_t Value)
{
    qorv_module_context& c = *Context(Handle);
    const uint32_t address = _KelQorvGetPhyAddress(Handle);
    const qorv_status status = qorv_write_phy_register(&c.hw, static_cast<uint8_t>(Device),
                                                       static_cast<uint16_t>(Register), static_cast<uint8_t>(address), Value);
    if (status == QORV_STATUS_UNKNOWN_PHY) {
        KelDebugPrint(MASK_PHY_WRITE, "ERROR: unidentified phy access mode for write register.\n");
    } else if (status != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_PHY_WRITE, "ERROR: write PHY register failure.\n");
    }
    return status == QORV_STATUS_SUCCESS ? KEL_SUCCESS : KEL_STATUS_QORV_PHY_ACCESS_FAILED;
}

KEL_STATUS _KelQorvReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value)
{
    return Exit(__func__, ReadRoad(Handle, Page, Offset, Value));
}

KEL_STATUS _KelQorvReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return Exit(__func__, ReadRoad(Handle, 1, Offset, Value));
}

KEL_STATUS _KelQorvWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    return Exit(__func__, WriteRoad(Handle, Page, Offset, Value));
}

KEL_STATUS _KelQorvWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return Exit(__func__, WriteRoad(Handle, 1, Offset, Value));
}

KEL_STATUS _KelQorvCortinaReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset,
                                              uint16_t* Value)
{
    return Exit(__func__, MailboxPhyAccess(Handle, false, Page, Offset, Value));
}

KEL_STATUS _KelQorvCortinaReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return Exit(__func__, MailboxPhyAccess(Handle, false, 1, Offset, Value));
}

KEL_STATUS _KelQorvCortinaWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset,
                                               uint16_t Value)
{
    return Exit(__func__, MailboxPhyAccess(Handle, true, Page, Offset, &Value));
}

KEL_STATUS _KelQorvCortinaWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return Exit(__func__, MailboxPhyAccess(Handle, true, 1, Offset, &Value));
}

KEL_STATUS _KelQorvReadPhyRegisterSafe16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Device, uint32_t Register,
                                           uint16_t* Value)
{
    KEL_STATUS status = KEL_SUCCESS;
    if (_KelQorvIsNewLinkFirmware(Handle)) {
        status = AqAccess(Handle, false, QORV_PHY_INTERFACE_EXTERNAL, false, Device, Register, Value,
                          "ERROR: Failed to aquire Tool AQ.\n");
    } else {
        uint16_t seen[SAFE_READS] = {};
        status = KEL_STATUS_QORV_PHY_ACCESS_FAILED;
        for (uint32_t read = 0; read < SAFE_READS; read++) {
            const KEL_STATUS result = KelReadPhyRegister16Ex(Handle, Device, Register, &seen[read]);
            if (result != KEL_SUCCESS) {
                return Exit(__func__, result);
            }
            KelDelayMilliseconds(SAFE_READ_WAIT_MS);
            bool repeated = false;
            for (uint32_t earlier = 0; earlier < read; earlier++) {
                repeated = repeated || seen[earlier] == seen[read];
            }
            if (repeated) {
                *Value = seen[read];
                status = KEL_SUCCESS;
                break;
            }
        }
    }
    if (status == KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_READ, "PHY register read: %02X.%04X = %04X\n", Device, Register, *Value);
    }
    return Exit(__func__, status);
}

KEL_STATUS _KelQorvGetPhyId(KEL_ADAPTER_HANDLE Handle, uint32_t* PhyId)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Entering: %s\n", __func__);
    qorv_module_context* c = Context(Handle);
    if (c == nullptr || PhyId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    qorv_link_state& link = c->module.link;
    KEL_STATUS status = KEL_SUCCESS;
    if (link.phy_id == 0 || link.phy_id == PHY_ID_UNREAD) {
        uint32_t id = 0;
        if (_KelQorvIsDevice(Handle, {0x37D3})) {
            uint16_t value = 0;
            status = _KelQorvReadPhyRegisterSafe16Ex(Handle, 0, 0x19F, &value);
            id = value;
        } else {
            uint16_t high = 0;
            uint16_t low = 0;
            status = _KelQorvReadPhyRegisterSafe16Ex(Handle, 1, 2, &high);
            if (status == KEL_SUCCESS) {
                status = _KelQorvReadPhyRegisterSafe16Ex(Handle, 1, 3, &low);
            }
            id = uint32_t{high} << 16 | low;
        }
        if (status == KEL_SUCCESS) {
            link.phy_id = id;
        }
    }
    *PhyId = link.phy_id;
    KelDebugPrint(QORV_DEBUG_TRACE, "%s returns PHY ID = 0x%X\n", __func__, link.phy_id);
    return status;
}

uint32_t _KelQorvGetPhyAddress(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return 0xFFFFFFFF;
    }
    qorv_link_state& link = c->module.link;
    if (link.phy_addresses[0] == 0 && link.phy_addresses[1] == 0 && link.phy_addresses[2] == 0 &&
        link.phy_addresses[3] == 0) {
        FillPhyAddresses(Handle, link, c->hw);
    }
    return link.phy_addresses[link.phy_index & 3];
}

KEL_STATUS _KelQorvSetPhyAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Address)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    qorv_link_state& link = c->module.link;
    const bool upward = link.phy_index <= 1;
    for (uint32_t step = 0; step < 4; step++) {
        const uint32_t index = upward ? step : 3 - step;
        if (link.phy_addresses[index] == Address) {
            link.phy_index = static_cast<uint8_t>(index);
            return KEL_SUCCESS;
        }
    }
    return KEL_INVALID_PARAMETER;
}

// ======================================================================== PHY interface and PHY flash ownership

KEL_STATUS _KelQorvSetPhyDebugMode(KEL_ADAPTER_HANDLE Handle, bool Enable, bool Full)
{
    KelDebugPrint(MASK_PHY_INTERFACE, "%s PHY Debug mode.\n", Enable ? "Enabling" : "Disabling");
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint8_t flags = Full ? DEBUG_FULL : Enable ? DEBUG_ENABLE : 0;
    return qorv_aq_set_phy_debug(&c->hw, flags, nullptr) == QORV_STATUS_SUCCESS ? KEL_SUCCESS
                                                                               : KEL_STATUS_QORV_AQ_FAILED;
}

KEL_STATUS _KelQorvAcquirePhyInterface(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (c->hw.use_tools_aq != 0) {
        return KEL_SUCCESS;
    }
    return _KelQorvSetPhyDebugMode(Handle, true, _KelQorvIsDevice(Handle, {0x1586, 0x1589, 0x37D1, 0x37D2, 0x37D3}));
}

KEL_STATUS _KelQorvReleasePhyInterface(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (c->hw.use_tools_aq != 0) {
        return KEL_SUCCESS;
    }
    return _KelQorvSetPhyDebugMode(Handle, false, false);
}

KEL_STATUS _KelQorvAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_INTERFACE, "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
        return status;
    }
    status = KelAcquirePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelReleaseFlashOwnership(Handle);
        KelDebugPrint(MASK_PHY_INTERFACE, "ERROR: Failed to turn off FW link management.\n");
        return status;
    }
    Handle->ExternalPhy.FlashOwned = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelReleasePhyInterface(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_INTERFACE, "ERROR: Failed to turn on FW link management.\n");
        return status;
    }
    status = KelReleaseFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_INTERFACE,
                      "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
        return status;
    }
    Handle->ExternalPhy.FlashOwned = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvAqantiaAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = _KelQorvAcquirePhyFlashOwnership(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelAquantiaPreparePhyFlash(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_INTERFACE, "Can't prepare PHY flash.\n");
        // Give back what was taken: the firmware's link management must not stay off.
        _KelQorvReleasePhyFlashOwnership(Handle);
    }
    return status;
}

KEL_STATUS _KelQorvAqantiaReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelAquantiaReleasePhyFlash(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_PHY_INTERFACE, "Releasing PHY flash failed.\n");
    }
    return _KelQorvReleasePhyFlashOwnership(Handle);
}

// ======================================================================== PHY address, module kind, sideband

KEL_STATUS _KelQorvGetExternalPhyAddress(KEL_ADAPTER_HANDLE Handle, uint8_t Port, uint8_t Index, uint32_t* Address)
{
    if (Port > 3 || Index > 3 || Address == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    const uint32_t offset = QORV_MDIO_ADDRESSES + 4u * Port;
    const KEL_STATUS status = _KelQorvAreRegistersAccessible(Handle) ? KelReadMacRegister32(Handle, offset, &value)
                                                                     : _KelQorvReadRegisterViaAq(Handle, offset, &value);
    if (status == KEL_SUCCESS) {
        *Address = (value >> (5 + 5 * uint32_t{Index})) & 0x1F;
    }
    return status;
}

uint32_t _KelQorvGetSfpType(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr) {
        return 2;
    }
    {
        QorvToolsAqHold tools(Handle);
        if (tools.Take() != KEL_SUCCESS) {
            return 2;
        }
        qorv_aq_get_link_info(&c->hw, true, nullptr, nullptr);
    }
    const uint32_t type = c->hw.link_status.phy_type;
    auto in = [type](std::initializer_list<std::pair<uint32_t, uint32_t>> Ranges) {
        for (const auto& [first, last] : Ranges) {
            if (type >= first && type <= last) {
                return true;
            }
        }
        return false;
    };
    if (in({{1, 4}, {12, 13}, {20, 21}, {25, 31}, {33, 35}})) {
        return 1;
    }
    if (in({{10, 11}, {17, 19}, {22, 24}, {32, 32}, {36, 36}, {48, 49}})) {
        return 0;
    }
    uint8_t identifier = 0;
    if (KelReadI2CEeprom8(Handle, 0, &identifier) == KEL_SUCCESS &&
        (identifier == 3 || identifier == 12 || identifier == 13)) {
        return 3;
    }
    return 2;
}

namespace {

bool SidebandIdle(KEL_ADAPTER_HANDLE Handle, uint32_t* Last)
{
    for (uint32_t poll = 0; poll < SB_POLLS; poll++) {
        KelReadMacRegister32(Handle, SB_COMMAND, Last);
        if ((*Last & SB_BUSY) == 0) {
            return true;
        }
        KelDelayMicroseconds(SB_POLL_US);
    }
    KelDebugPrint(MASK_PHY_READ, "ERROR: timeout on SB Cyvra\n");
    return false;
}

KEL_STATUS Sideband(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination, bool Write, uint32_t* Value)
{
    qorv_module_context* c = Context(Handle);
    if (c == nullptr || Offset > 0xFFFF || Destination > 7 || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t command = Offset | (uint32_t{c->hw.port} & 1) << 16 | Destination << 28;
    uint32_t last = 0;
    if (!SidebandIdle(Handle, &last)) {
        return KEL_STATUS_QORV_SIDEBAND_FAILED;
    }
    KelWriteMacRegister32(Handle, SB_COMMAND, command);
    if (Write) {
        KelWriteMacRegister32(Handle, SB_DATA, *Value);
    }
    if (!SidebandIdle(Handle, &last)) {
        return KEL_STATUS_QORV_SIDEBAND_FAILED;
    }
    if ((last & SB_ERROR) != 0) {
        KelDebugPrint(MASK_PHY_READ, Write ? "ERROR: register write through SB Cyvra failed"
                                           : "ERROR: register read through SB Cyvra failed");
        return KEL_STATUS_QORV_SIDEBAND_FAILED;
    }
    if (!Write) {
        KelReadMacRegister32(Handle, SB_DATA, Value);
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvReadSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination,
                                       uint32_t* Value)
{
    return Sideband(Handle, Offset, Destination, false, Value);
}

KEL_STATUS _KelQorvWriteSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination,
                                        uint32_t Value)
{
    return Sideband(Handle, Offset, Destination, true, &Value);
}

// The device list: supported PCI functions of the adapter list grouped into one record per
// segment and bus, the choice and initialisation of devices, their release, and the calls
// into each device's family operations.
#include "vorn/vorn_device.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "vorn/vorn.h"
#include "vorn/vorn_cmdline.h"
#include "vorn/vorn_log.h"

namespace {

constexpr uint32_t MODULE_5 = 5;
constexpr uint32_t MODULE_7 = 7;
constexpr uint32_t INIT_FLAGS_MODULE_5 = 0x10001000;
constexpr uint32_t INIT_FLAG_MODULE_5_FIRST_TRY = 0x1000;
constexpr uint32_t INIT_FLAG_NATIVE_DRIVER = 0x2000;
constexpr uint32_t BASE_DRIVER_VERSION_SIZE = 32;
constexpr const char* JX_DRIVER_SWITCH = "debug_jx_driver";

constexpr std::array<VEMB_DEVICE_ID_FILTER_ENTRY, 4> Module5Devices = {{
    {0x8086, 0x1583, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
    {0x8086, 0x1584, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
    {0x8086, 0x1585, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
    {0x8086, 0x0D58, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
}};

constexpr std::array<VORN_SUPPORTED_DEVICE, 2> Module5SupportedDevices = {{
    {0x50001, Module5Devices.data(), static_cast<uint32_t>(Module5Devices.size())},
    {0, nullptr, 0},
}};

constexpr std::array<VORN_SUPPORTED_DEVICE, 4> Module7SupportedDevices = {{
    {0x70001, nullptr, 0},
    {0x70002, nullptr, 0},
    {0x70003, nullptr, 0},
    {0, nullptr, 0},
}};

// Searched in this order.
constexpr std::array<const VORN_SUPPORTED_DEVICE*, 2> SupportedDeviceTables = {
    Module5SupportedDevices.data(), Module7SupportedDevices.data()};

bool _VornIsInSupportedTable(const VORN_SUPPORTED_DEVICE* Table, uint64_t MacType, const KEL_PCI_DEVICE& Pci)
{
    for (const VORN_SUPPORTED_DEVICE* record = Table; record->MacType != 0; record++) {
        if (record->MacType != MacType) {
            continue;
        }
        if (record->EntryCount == 0) {
            return true;
        }
        for (const VEMB_DEVICE_ID_FILTER_ENTRY& entry : std::span(record->Entries, record->EntryCount)) {
            if (entry.VendorID == Pci.VendorID && entry.DeviceID == Pci.DeviceID) {
                return true;
            }
        }
    }
    return false;
}

VORN_PORT* _VornGetPort(const VORN_LIST_NODE* Node)
{
    return static_cast<VORN_PORT*>(VornListGetItemData(Node));
}

VORN_DEVICE* _VornGetLastDevice(const VORN_LIST* List)
{
    return VornGetDevice(VornListGetTail(List));
}

// The node whose location and IDs describe the device.
VEMB_ADAPTER_NODE* _VornGetDescribingNode(const VORN_DEVICE* Device)
{
    if (Device == nullptr) {
        return nullptr;
    }
    if (Device->FirstNode != nullptr) {
        return Device->FirstNode;
    }
    const VORN_PORT* port = _VornGetPort(VornListGetHead(&Device->Ports));
    return port != nullptr ? port->Node : nullptr;
}

// Frees a node taken out of the adapter list (never initialised by the tool).
void _VornFreeNode(VEMB_ADAPTER_NODE* Node)
{
    if (Node != nullptr) {
        KEL_FREE(Node);
    }
}

// Family operations of the module-5 back end built so far.
void _VornQorvInitializeWobFunctions(VORN_DEVICE* Device)
{
    Device->Functions = VORN_WOB_FUNCTIONS{};
    Device->Functions.CheckDriverCapability = VornCheckBaseDriverPresent;
}

// Family operations of the module-7 back end built so far.
void _VornUvoInitializeWobFunctions(VORN_DEVICE* Device)
{
    Device->Functions = VORN_WOB_FUNCTIONS{};
    Device->Functions.CheckDriverCapability = VornCheckBaseDriverPresent;
}

void _VornFreeFamilyData(VORN_DEVICE* Device)
{
    if (Device->Family.Uvo.Options != nullptr) {
        KEL_FREE(Device->Family.Uvo.Options);
    }
    Device->Family.Uvo.Options = nullptr;
    Device->Family.Uvo.OptionsCount = 0;
    // The module-5 link modes and their names are owned by the record too.
    if (Device->Family.Qorv.LinkModes != nullptr) {
        for (VORN_QORV_LINK_MODE& mode : std::span(Device->Family.Qorv.LinkModes, Device->Family.Qorv.LinkModeCount)) {
            if (mode.Name != nullptr) {
                KEL_FREE(mode.Name);
            }
        }
        KEL_FREE(Device->Family.Qorv.LinkModes);
    }
    Device->Family.Qorv.LinkModes = nullptr;
    Device->Family.Qorv.LinkModeCount = 0;
}

// Initialises one port of a chosen device (the second try only after 0xC86A8027).
KEL_STATUS _VornInitializePort(VORN_PORT* Port, bool JxDriver)
{
    KEL_DEVICE_LOCATION* location = VembGetAdapterLocation(Port->Node);
    VornLogMessage(VORN_LOG_ERROR, "Initialization for [%02d:%03d:%02d:%02d].\n", location->Segment, location->Bus,
                   KelLocationDevice(*location), KelLocationFunction(*location));
    uint32_t flags = VornGetInitializationFlags();
    const bool module5 = KelModuleIsSupportedDevice(location, MODULE_5);
    if (module5) {
        flags |= INIT_FLAGS_MODULE_5;
    } else if (KelModuleIsSupportedDevice(location, MODULE_7) && !JxDriver) {
        flags |= INIT_FLAG_NATIVE_DRIVER;
    }
    VornLogMessage(VORN_LOG_ERROR, "First initialization attempt. InitFlags: 0x%X\n", flags);
    KEL_STATUS status = VembInitializeAdapter(flags, Port->Node);
    if (status == KEL_STATUS_PCI_RESOURCES_EXCLUSIVE) {
        if (module5 && !JxDriver) {
            flags = (flags & ~INIT_FLAG_MODULE_5_FIRST_TRY) | INIT_FLAG_NATIVE_DRIVER;
        }
        VornLogMessage(VORN_LOG_ERROR, "Second initialization attempt. InitFlags: 0x%X\n", flags);
        status = VembInitializeAdapter(flags, Port->Node);
    }
    if (status == KEL_SUCCESS) {
        VornLogMessage(VORN_LOG_ERROR, "Initialization flow passed successfully. InitFlags: 0x%X\n", flags);
    }
    return status;
}

// Brings up one chosen device: its operations, the base-driver check, every port, then
// the recovery check and the firmware version. A failure of its own is returned; what
// only this device suffers goes to *Result and the walk goes on.
VORN_STATUS _VornInitializeDevice(VORN_DEVICE* Device, VORN_STATUS* Result, bool* Stop)
{
    VORN_STATUS status = VornInitializeWobFunctions(Device);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornInitializeWobFunctions error", status);
        return status;
    }
    KEL_DEVICE_LOCATION location{};
    status = VornGetPciLocation(Device, &location);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetPciLocation error", status);
        return status;
    }
    std::array<char, VORN_BRANDING_NAME_SIZE> branding{};
    uint32_t length = static_cast<uint32_t>(branding.size());
    KelGetDeviceBrandingString(&location, branding.data(), &length);   // a name cut short still shows

    const bool jxDriver = VornIsCmdLineArgumentPresent(JX_DRIVER_SWITCH);
    if (!jxDriver) {
        status = VornCheckDriverCapability(Device);
        if (status != VORN_SUCCESS && status != VORN_STATUS_NOT_IMPLEMENTED) {
            VORN_TRACE_STATUS("VornCheckDriverCapability error", status);
            printf("Base driver not supported or not present: [%02u:%03u:%02u:%02u] %s\n",
                   static_cast<unsigned>(location.Segment), static_cast<unsigned>(location.Bus),
                   static_cast<unsigned>(KelLocationDevice(location)),
                   static_cast<unsigned>(KelLocationFunction(location)), branding.data());
            *Result = status;
            return VORN_SUCCESS;
        }
    }

    Device->FirstNode = nullptr;
    for (VORN_LIST_NODE* item = VornListGetHead(&Device->Ports); item != nullptr; item = VornListGetNext(item)) {
        VORN_PORT* port = _VornGetPort(item);
        const KEL_STATUS kelStatus = _VornInitializePort(port, jxDriver);
        if (kelStatus != KEL_SUCCESS) {
            VORN_TRACE_STATUS("VembInitializeAdapter returned", static_cast<VORN_STATUS>(kelStatus));
            const KEL_DEVICE_LOCATION* portLocation = VembGetAdapterLocation(port->Node);
            printf("Cannot initialize port: [%02d:%03d:%02d:%02d] %s\n", portLocation->Segment, portLocation->Bus,
                   KelLocationDevice(*portLocation), KelLocationFunction(*portLocation), branding.data());
            port->State = VORN_PORT_FAILED;
            Device->State = VornSetDeviceStatus(Device->State, VORN_PORT_FAILED);
            *Result = kelStatus == KEL_STATUS_ADAPTER_IN_USE ? VORN_STATUS_ADAPTER_IN_USE
                                                             : VORN_STATUS_INITIALIZE_FAILED;
        } else {
            port->State = VORN_PORT_INITIALIZED;
            Device->State = VornSetDeviceStatus(Device->State, VORN_PORT_INITIALIZED);
            if (Device->FirstNode == nullptr) {
                Device->FirstNode = port->Node;
            }
        }
    }
    if (*Result == VORN_STATUS_INVALID_PARAMETER) {
        *Stop = true;
        return VORN_SUCCESS;
    }
    if (Device->FirstNode == nullptr) {
        return VORN_SUCCESS;
    }
    status = VornCheckFwRecoveryMode(Device);
    if (status == VORN_STATUS_RECOVERY_MODE) {
        const KEL_DEVICE_LOCATION* first = VembGetAdapterLocation(Device->FirstNode);
        printf("Device in recovery: [%02d:%03d:%02d:%02d] %s\n", first->Segment, first->Bus,
               KelLocationDevice(*first), KelLocationFunction(*first), branding.data());
        return VORN_SUCCESS;
    }
    if (status != VORN_SUCCESS && status != VORN_STATUS_NOT_IMPLEMENTED) {
        VORN_TRACE_STATUS("VornCheckFwRecoveryMode error", status);
        return status;
    }
    status = VornGetFirmwareVersion(Device);
    if (status != VORN_SUCCESS && status != VORN_STATUS_NOT_IMPLEMENTED) {
        VORN_TRACE_STATUS("VornGetFirmwareVersion error", status);
        *Result = status;
    }
    return VORN_SUCCESS;
}

}  // namespace

VORN_DEVICE* VornGetDevice(const VORN_LIST_NODE* Node)
{
    return static_cast<VORN_DEVICE*>(VornListGetItemData(Node));
}

bool VornIsDeviceSupported(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornIsDeviceSupported");
    if (Node == nullptr) {
        return false;
    }
    const uint64_t macType = KelModuleGetMacTypeFromPci(VembGetAdapterLocation(Node));
    if (macType == 0) {
        return false;
    }
    const KEL_PCI_DEVICE* pci = VembGetAdapterPciDevice(Node);
    for (const VORN_SUPPORTED_DEVICE* table : SupportedDeviceTables) {
        if (_VornIsInSupportedTable(table, macType, *pci)) {
            return true;
        }
    }
    return false;
}

VORN_STATUS VornGetDevicesList(VORN_LIST* List)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornGetDevicesList");
    if (List == nullptr) {
        VORN_TRACE("Invalid input parameters error");
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VEMB_ADAPTER_NODE* head = nullptr;
    const KEL_STATUS listStatus = VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &head);
    if (listStatus == KEL_STATUS_ADAPTER_LIST_NOT_GENERATED) {
        return VORN_STATUS_NO_ADAPTERS;
    }
    if (listStatus != KEL_SUCCESS) {
        VORN_TRACE_STATUS("VembGenerateAdapterList error", static_cast<VORN_STATUS>(listStatus));
        VembFreeAdapterList(&head);
        return VORN_STATUS_ADAPTER_ACCESS;
    }

    // Take every node out of the adapter list first: from here on each one is either held
    // by a port or freed, and the list itself is never freed as well.
    const uint32_t count = VembGetAdapterCount(head);
    std::vector<VEMB_ADAPTER_NODE*> nodes;
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        VEMB_ADAPTER_NODE* node = VembGetAdapterFromList(head, i);
        if (node == nullptr) {
            VORN_TRACE("VornGetAdapterListItem returned NULL");
            VembFreeAdapterList(&head);
            return VORN_STATUS_ADAPTER_ACCESS;
        }
        nodes.push_back(node);
    }
    for (VEMB_ADAPTER_NODE* node : nodes) {
        node->Next = nullptr;
    }
    head = nullptr;

    VORN_STATUS status = VORN_SUCCESS;
    const KEL_DEVICE* previous = nullptr;   // of the last supported node
    for (VEMB_ADAPTER_NODE* node : nodes) {
        if (status != VORN_SUCCESS || !VornIsDeviceSupported(node)) {
            _VornFreeNode(node);
            continue;
        }
        // Compared with the previous supported function, so that an unsupported function
        // between two devices cannot merge them.
        const KEL_DEVICE* information = VembGetAdapterDeviceInformation(node);
        if (previous == nullptr || information->Location.Segment != previous->Location.Segment ||
            information->Location.Bus != previous->Location.Bus) {
            const VORN_DEVICE device{};
            status = VornListAddItemData(List, &device, sizeof(device));
            if (status != VORN_SUCCESS) {
                VORN_TRACE_STATUS("VornListAddItemData error", status);
                _VornFreeNode(node);
                continue;
            }
        }
        const VORN_PORT port{node, node, VORN_PORT_NOT_TRIED};
        status = VornListAddItemData(&_VornGetLastDevice(List)->Ports, &port, sizeof(port));
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornListAddItemData error", status);
            _VornFreeNode(node);
            continue;
        }
        previous = information;
    }
    return status;
}

uint32_t VornSetDeviceStatus(uint32_t State, uint32_t PortResult)
{
    const bool initialized = PortResult == VORN_PORT_INITIALIZED;
    switch (State) {
    case VORN_DEVICE_ALL_PORTS_INITIALIZED:
        return initialized ? VORN_DEVICE_ALL_PORTS_INITIALIZED : VORN_DEVICE_SOME_PORTS_INITIALIZED;
    case VORN_DEVICE_SOME_PORTS_INITIALIZED:
        return VORN_DEVICE_SOME_PORTS_INITIALIZED;
    case VORN_DEVICE_NO_PORT_INITIALIZED:
        return initialized ? VORN_DEVICE_SOME_PORTS_INITIALIZED : VORN_DEVICE_NO_PORT_INITIALIZED;
    default:
        return initialized ? VORN_DEVICE_ALL_PORTS_INITIALIZED : VORN_DEVICE_NO_PORT_INITIALIZED;
    }
}

VORN_STATUS VornInitializeDevicesList(VORN_LIST* List, uint32_t Index)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornInitializeDevicesList");
    if (List == nullptr) {
        VORN_TRACE("Invalid input parameters error");
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const uint32_t count = VornListGetSize(List);
    if (Index > count) {
        return VORN_STATUS_INVALID_ADAPTER;
    }
    if (count == 0) {
        return VORN_SUCCESS;
    }
    VORN_STATUS result = VORN_SUCCESS;
    // The devices that were not chosen go first, before the chosen one is touched.
    if (Index != 0) {
        uint32_t number = 1;
        for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; number++) {
            VORN_LIST_NODE* next = VornListGetNext(item);
            if (number != Index) {
                if (VornReleaseDevice(VornGetDevice(item)) != VORN_SUCCESS) {
                    result = VORN_STATUS_RELEASE_FAILED;
                }
                VornListRemoveItem(List, item);
            }
            item = next;
        }
    }
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        bool stop = false;
        const VORN_STATUS status = _VornInitializeDevice(VornGetDevice(item), &result, &stop);
        if (status != VORN_SUCCESS) {
            return status;
        }
        if (stop) {
            return VORN_STATUS_INVALID_PARAMETER;
        }
    }
    return result;
}

VORN_STATUS VornInitializeWobFunctions(VORN_DEVICE* Device)
{
    KEL_DEVICE_LOCATION location{};
    const VORN_STATUS status = VornGetPciLocation(Device, &location);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetPciLocation error", status);
        return status;
    }
    uint32_t module = 0;
    if (!KelFindModuleForDevice(&location, &module)) {
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
    switch (module) {
    case MODULE_5:
        _VornQorvInitializeWobFunctions(Device);
        return VORN_SUCCESS;
    case MODULE_7:
        _VornUvoInitializeWobFunctions(Device);
        return VORN_SUCCESS;
    default:
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
}

VORN_STATUS VornGetPciLocation(const VORN_DEVICE* Device, KEL_DEVICE_LOCATION* Location)
{
    VEMB_ADAPTER_NODE* node = _VornGetDescribingNode(Device);
    if (node == nullptr || Location == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    *Location = *VembGetAdapterLocation(node);
    return VORN_SUCCESS;
}

VORN_STATUS VornGetDeviceId(const VORN_DEVICE* Device, uint16_t* VendorId, uint16_t* DeviceId,
                            uint16_t* SubsystemVendorId, uint16_t* SubsystemId)
{
    VEMB_ADAPTER_NODE* node = _VornGetDescribingNode(Device);
    if (node == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const KEL_PCI_DEVICE* pci = VembGetAdapterPciDevice(node);
    if (VendorId != nullptr) {
        *VendorId = pci->VendorID;
    }
    if (DeviceId != nullptr) {
        *DeviceId = pci->DeviceID;
    }
    if (SubsystemVendorId != nullptr) {
        *SubsystemVendorId = pci->SubsystemVendorID;
    }
    if (SubsystemId != nullptr) {
        *SubsystemId = pci->SubsystemID;
    }
    return VORN_SUCCESS;
}

uint32_t VornGetDeviceIndex(VORN_LIST* List, const char* Text)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornGetDeviceIndex");
    if (List == nullptr || Text == nullptr || Text[0] == '\0') {
        VORN_TRACE("Invalid input parameters error");
        return 0;
    }
    int segment = 0;
    int bus = 0;
    char rest = 0;
    if (sscanf(Text, "%03d:%03d%c", &segment, &bus, &rest) != 2) {
        VORN_TRACE("Incorrect command line parameter\n");
        return 0;
    }
    uint32_t number = 1;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item), number++) {
        KEL_DEVICE_LOCATION location{};
        if (VornGetPciLocation(VornGetDevice(item), &location) == VORN_SUCCESS && location.Segment == segment &&
            location.Bus == bus) {
            return number;
        }
    }
    return 0;
}

VORN_STATUS VornReleaseDevice(VORN_DEVICE* Device)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornReleaseDevice");
    if (Device == nullptr) {
        return VORN_SUCCESS;
    }
    _VornFreeFamilyData(Device);
    VORN_STATUS result = VORN_SUCCESS;
    for (VORN_LIST_NODE* item = VornListGetHead(&Device->Ports); item != nullptr; item = VornListGetNext(item)) {
        VORN_PORT* port = _VornGetPort(item);
        if (VembGetAdapterHandle(port->OwnedNode) != nullptr && VembReleaseAdapter(port->OwnedNode) != KEL_SUCCESS) {
            result = VORN_STATUS_RELEASE_FAILED;
        }
        _VornFreeNode(port->OwnedNode);
        port->OwnedNode = nullptr;
        port->Node = nullptr;
    }
    Device->FirstNode = nullptr;
    VornListDestroy(&Device->Ports);
    return result;
}

VORN_STATUS VornReleaseDevicesList(VORN_LIST* List)
{
    if (List == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_STATUS result = VORN_SUCCESS;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        const VORN_STATUS status = VornReleaseDevice(VornGetDevice(item));
        if (status != VORN_SUCCESS) {
            result = status;
        }
    }
    VornListDestroy(List);
    return result;
}

bool VornIsActiveOptionValid(const VORN_DEVICE* Device)
{
    if (Device == nullptr || Device->Type != VORN_DEVICE_TYPE_PORT_OPTIONS) {
        return true;
    }
    const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    if (uvo.Options == nullptr || uvo.ActiveOption >= uvo.OptionsCount) {
        return false;
    }
    return uvo.Options[uvo.ActiveOption].IsOptionInvalid == 0;
}

const char* VornStateToString(uint32_t State)
{
    switch (State) {
    case VORN_FEATURE_ENABLED:
        return "Enabled";
    case VORN_FEATURE_DISABLED:
        return "Disabled";
    default:
        return "N/A";
    }
}

VORN_STATUS VornCheckBaseDriverPresent(VORN_DEVICE* Device)
{
    KEL_DEVICE_LOCATION location{};
    const VORN_STATUS status = VornGetPciLocation(Device, &location);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetPciLocation error", status);
        return status;
    }
    std::array<char, BASE_DRIVER_VERSION_SIZE> version{};
    const KEL_STATUS kelStatus = KelGetBaseDriverVersionByLocation(&location, version.data(),
                                                                   static_cast<uint32_t>(version.size()));
    if (kelStatus == KEL_SUCCESS) {
        return VORN_SUCCESS;
    }
    VORN_TRACE_STATUS("KelGetBaseDriverVersionByLocation error", static_cast<VORN_STATUS>(kelStatus));
    if (kelStatus == KEL_STATUS_NOT_IMPLEMENTED) {
        return VORN_SUCCESS;   // a host without the query: nothing to check
    }
    if (kelStatus == KEL_STATUS_BASE_DRIVER_NOT_FOUND) {
        Device->State = VORN_DEVICE_NO_BASE_DRIVER;
        return VORN_STATUS_NO_BASE_DRIVER;
    }
    Device->State = VORN_DEVICE_BASE_DRIVER_TOO_OLD;
    return VORN_STATUS_BASE_DRIVER_TOO_OLD;
}

// ---- calls into the family operations: an empty slot or a null device answers 2 ----

#define VORN_CALL_SLOT(Slot, ...) \
    ((Device != nullptr && Device->Functions.Slot != nullptr) ? Device->Functions.Slot(__VA_ARGS__) \
                                                               : VORN_STATUS_NOT_IMPLEMENTED)
#define VORN_QUERY_SLOT(Slot, ...) \
    ((Device != nullptr && Device->Functions.Slot != nullptr) ? Device->Functions.Slot(__VA_ARGS__) \
                                                               : VORN_NOT_IMPLEMENTED_TEXT)

VORN_STATUS VornCheckDriverCapability(VORN_DEVICE* Device) { return VORN_CALL_SLOT(CheckDriverCapability, Device); }
VORN_STATUS VornCheckFwRecoveryMode(VORN_DEVICE* Device) { return VORN_CALL_SLOT(CheckFwRecoveryMode, Device); }
VORN_STATUS VornGetOptions(VORN_DEVICE* Device) { return VORN_CALL_SLOT(GetOptions, Device); }
VORN_STATUS VornSetPortOption(VORN_DEVICE* Device, const char* Option)
{
    return VORN_CALL_SLOT(SetPortOption, Device, Option);
}
VORN_STATUS VornPrintPortOptions(VORN_DEVICE* Device) { return VORN_CALL_SLOT(PrintPortOptions, Device); }
VORN_STATUS VornGetFirmwareVersion(VORN_DEVICE* Device) { return VORN_CALL_SLOT(GetFirmwareVersion, Device); }
const char* VornGetConnectorType(VORN_DEVICE* Device, uint32_t PortIndex)
{
    return VORN_QUERY_SLOT(GetConnectorType, Device, PortIndex);
}
const char* VornGetPortSpeed(VORN_DEVICE* Device, uint32_t PortIndex)
{
    return VORN_QUERY_SLOT(GetPortSpeed, Device, PortIndex);
}
const char* VornGetQuads(VORN_DEVICE* Device) { return VORN_QUERY_SLOT(GetQuads, Device); }
const char* VornGetLanesPerPfCount(VORN_DEVICE* Device, uint32_t PortIndex)
{
    return VORN_QUERY_SLOT(GetLanesPerPfCount, Device, PortIndex);
}
VORN_STATUS VornGetTxbalancingData(VORN_DEVICE* Device) { return VORN_CALL_SLOT(GetTxbalancingData, Device); }
VORN_STATUS VornSetTxbalancing(VORN_DEVICE* Device, uint32_t Mode) { return VORN_CALL_SLOT(SetTxbalancing, Device, Mode); }
VORN_STATUS VornGetSiovMode(VORN_DEVICE* Device) { return VORN_CALL_SLOT(GetSiovMode, Device); }
VORN_STATUS VornSetSiovMode(VORN_DEVICE* Device, uint32_t Mode) { return VORN_CALL_SLOT(SetSiovMode, Device, Mode); }
VORN_STATUS VornGetMaxPowerData(VORN_DEVICE* Device) { return VORN_CALL_SLOT(GetMaxPowerData, Device); }
VORN_STATUS VornSetMaxPower(VORN_DEVICE* Device, const char* Value, uint8_t Cage)
{
    return VORN_CALL_SLOT(SetMaxPower, Device, Value, Cage);
}

#undef VORN_CALL_SLOT
#undef VORN_QUERY_SLOT

// ---- views and actions: not built yet ----

VORN_STATUS VornGetDevicesData(VORN_LIST* /*List*/, const char* /*Value*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornPrintDevicesListView(VORN_LIST* /*List*/, const char* /*Value*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornPrintDevicesData(VORN_LIST* /*List*/, const char* /*Value*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornSetDevicesFeature(VORN_LIST* /*List*/, const char* /*Feature*/, const char* /*Value*/,
                                  uint32_t /*Cage*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

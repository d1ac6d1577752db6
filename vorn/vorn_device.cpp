// The device list: supported PCI functions of the adapter list grouped into one record per
// segment and bus, the choice and initialisation of devices, their release, and the calls
// into each device's family operations.
#include "vorn/vorn_device.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "vorn/vorn.h"
#include "vorn/vorn_cmdline.h"
#include "vorn/vorn_log.h"
#include "vorn/vorn_print.h"
#include "vorn/vorn_stop.h"
#include "vorn/vorn_qorv_device.h"
#include "vorn/vorn_uvo_device.h"

namespace {

constexpr uint32_t MODULE_5 = 5;
constexpr uint32_t MODULE_7 = 7;
// Contains the 0x1000 bit of the first try, which _VornInitializePort takes out again before a
// second one.
constexpr uint32_t INIT_FLAGS_MODULE_5 = 0x10001000;
constexpr uint32_t INIT_FLAG_MODULE_5_FIRST_TRY = 0x1000;
constexpr uint32_t INIT_FLAG_NATIVE_DRIVER = 0x2000;
constexpr uint32_t BASE_DRIVER_VERSION_SIZE = 32;
// Given on the command line, it skips the base-driver check and keeps the native-driver flag out
// of every initialisation attempt.
constexpr const char* JX_DRIVER_SWITCH = "debug_jx_driver";

// _VornIsInSupportedTable compares the vendor and device IDs only; the two subsystem fields take
// no part in the match.
constexpr std::array<VEMB_DEVICE_ID_FILTER_ENTRY, 4> Module5Devices = {{
    {0x8086, 0x1583, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
    {0x8086, 0x1584, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
    {0x8086, 0x1585, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
    {0x8086, 0x0D58, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY},
}};

// This MAC type is accepted only with one of the four IDs above. The record with MacType 0 ends
// the table and must stay last, because the search is given no length.
constexpr std::array<VORN_SUPPORTED_DEVICE, 2> Module5SupportedDevices = {{
    {0x50001, Module5Devices.data(), static_cast<uint32_t>(Module5Devices.size())},
    {0, nullptr, 0},
}};

// An entry count of 0 accepts a MAC type whatever its PCI IDs are.
constexpr std::array<VORN_SUPPORTED_DEVICE, 4> Module7SupportedDevices = {{
    {0x70001, nullptr, 0},
    {0x70002, nullptr, 0},
    {0x70003, nullptr, 0},
    {0, nullptr, 0},
}};

// Searched in this order.
constexpr std::array<const VORN_SUPPORTED_DEVICE*, 2> SupportedDeviceTables = {
    Module5SupportedDevices.data(), Module7SupportedDevices.data()};

// Answers true for a record of the same MAC type that either has no ID list or lists this vendor
// and device ID.
bool _VornIsInSupportedTable(const VORN_SUPPORTED_DEVICE* Table, uint64_t MacType, const KEL_PCI_DEVICE& Pci)
{
    // The walk stops at MacType 0 alone, so a table without that closing record would be read past
    // its end.
    for (const VORN_SUPPORTED_DEVICE* record = Table; record->MacType != 0; record++) {
        if (record->MacType != MacType) {
            continue;
        }
        if (record->EntryCount == 0) {
            return true;
        }
        // When no ID fits, the search goes on, so a MAC type may have several records.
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

// The device that VornGetDevicesList is filling: new devices are added at the tail, and the ports
// that follow belong to it.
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
    // The first port that came up is preferred. Before initialisation, or when no port came up,
    // the first port of the list stands in, so a device can still be located and reported.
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

// Resets the pointer and the count along with freeing, so a repeated call frees nothing and no
// reader finds an old count beside a missing table.
void _VornFreeFamilyData(VORN_DEVICE* Device)
{
    if (Device->Family.Uvo.Options != nullptr) {
        KEL_FREE(Device->Family.Uvo.Options);
    }
    Device->Family.Uvo.Options = nullptr;
    Device->Family.Uvo.OptionsCount = 0;
    _VornQorvFreeLinkModes(Device);   // the module-5 link modes and their names
}

// Initialises one port of a chosen device (the second try only after 0xC86A8027).
KEL_STATUS _VornInitializePort(VORN_PORT* Port, bool JxDriver)
{
    KEL_DEVICE_LOCATION* location = VembGetAdapterLocation(Port->Node);
    VornLogMessage(VORN_LOG_ERROR, "Initialization for [%02d:%03d:%02d:%02d].\n", location->Segment, location->Bus,
                   KelLocationDevice(*location), KelLocationFunction(*location));
    // Traced from the default 0x60000800: a module-5 port starts with 0x70001800, a module-7 port
    // with 0x60002800. A port of neither module keeps the default.
    uint32_t flags = VornGetInitializationFlags();
    const bool module5 = KelModuleIsSupportedDevice(location, MODULE_5);
    if (module5) {
        flags |= INIT_FLAGS_MODULE_5;
    } else if (KelModuleIsSupportedDevice(location, MODULE_7) && !JxDriver) {
        flags |= INIT_FLAG_NATIVE_DRIVER;
    }
    VornLogMessage(VORN_LOG_ERROR, "First initialization attempt. InitFlags: 0x%X\n", flags);
    KEL_STATUS status = VembInitializeAdapter(flags, Port->Node);
    // Only the status for resources held exclusively is worth another attempt; any other failure
    // is returned at once.
    if (status == KEL_STATUS_PCI_RESOURCES_EXCLUSIVE) {
        // Trades the first-try bit for the native-driver bit: 0x70001800 becomes 0x70002800. In
        // the other cases the second attempt repeats the same flags.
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
    // The operation table has to be filled first, since the driver check, the recovery check and
    // the firmware version below are all reached through it.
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
    // Read before the ports are touched, so that the messages about a missing driver or a failed
    // port can name the device.
    KelGetDeviceBrandingString(&location, branding.data(), &length);   // a name cut short still shows

    const bool jxDriver = VornIsCmdLineArgumentPresent(JX_DRIVER_SWITCH);
    if (!jxDriver) {
        status = VornCheckDriverCapability(Device);
        // A family without a driver check answers "not implemented", which counts as passed.
        if (status != VORN_SUCCESS && status != VORN_STATUS_NOT_IMPLEMENTED) {
            VORN_TRACE_STATUS("VornCheckDriverCapability error", status);
            printf("Base driver not supported or not present: [%02u:%03u:%02u:%02u] %s\n",
                   static_cast<unsigned>(location.Segment), static_cast<unsigned>(location.Bus),
                   static_cast<unsigned>(KelLocationDevice(location)),
                   static_cast<unsigned>(KelLocationFunction(location)), branding.data());
            *Result = status;
            // Success here means only that the walk may go on to the next device; the ports of
            // this one stay untried and the reason is kept in *Result.
            return VORN_SUCCESS;
        }
    }

    // Cleared so that it can only end up as a port that came up in the loop below.
    Device->FirstNode = nullptr;
    for (VORN_LIST_NODE* item = VornListGetHead(&Device->Ports); item != nullptr; item = VornListGetNext(item)) {
        if (VornIsStopRequested()) {
            return VORN_STATUS_INTERRUPTED;   // the ports brought up so far are released as always
        }
        VORN_PORT* port = _VornGetPort(item);
        // A port that fails does not end the loop: the remaining ports are still tried, and the
        // device may end up partly initialised.
        const KEL_STATUS kelStatus = _VornInitializePort(port, jxDriver);
        if (kelStatus != KEL_SUCCESS) {
            VORN_TRACE_STATUS("VembInitializeAdapter returned", static_cast<VORN_STATUS>(kelStatus));
            const KEL_DEVICE_LOCATION* portLocation = VembGetAdapterLocation(port->Node);
            printf("Cannot initialize port: [%02d:%03d:%02d:%02d] %s\n", portLocation->Segment, portLocation->Bus,
                   KelLocationDevice(*portLocation), KelLocationFunction(*portLocation), branding.data());
            port->State = VORN_PORT_FAILED;
            // Folds port after port into one device state, so it must run once for each port
            // tried.
            Device->State = VornSetDeviceStatus(Device->State, VORN_PORT_FAILED);
            *Result = kelStatus == KEL_STATUS_ADAPTER_IN_USE ? VORN_STATUS_ADAPTER_IN_USE
                                                             : VORN_STATUS_INITIALIZE_FAILED;
        } else {
            port->State = VORN_PORT_INITIALIZED;
            Device->State = VornSetDeviceStatus(Device->State, VORN_PORT_INITIALIZED);
            // Keeps the first port that came up; later ones do not replace it. Its location and
            // IDs stand for the whole device from here on.
            if (Device->FirstNode == nullptr) {
                Device->FirstNode = port->Node;
            }
        }
    }
    // *Result is shared by all devices of the walk, so this value can stem from the driver or
    // firmware check of an earlier device. It ends the walk through *Stop.
    if (*Result == VORN_STATUS_INVALID_PARAMETER) {
        *Stop = true;
        return VORN_SUCCESS;
    }
    // Without an initialised port there is nothing to ask the firmware through; failures of the
    // ports are already in *Result.
    if (Device->FirstNode == nullptr) {
        return VORN_SUCCESS;
    }
    status = VornCheckFwRecoveryMode(Device);
    // Recovery mode is reported to the user but does not end the walk, and the firmware version of
    // such a device is not read.
    if (status == VORN_STATUS_RECOVERY_MODE) {
        const KEL_DEVICE_LOCATION* first = VembGetAdapterLocation(Device->FirstNode);
        printf("Device in recovery: [%02d:%03d:%02d:%02d] %s\n", first->Segment, first->Bus,
               KelLocationDevice(*first), KelLocationFunction(*first), branding.data());
        return VORN_SUCCESS;
    }
    // Any other failure of the recovery check is returned and ends the whole walk, unlike a failed
    // version read below, which is only noted in *Result.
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

// A function is supported when its MAC type is known and one of the two tables accepts it. The
// tables are searched in turn, and the first match decides.
bool VornIsDeviceSupported(VEMB_ADAPTER_NODE* Node)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornIsDeviceSupported");
    if (Node == nullptr) {
        return false;
    }
    const uint64_t macType = KelModuleGetMacTypeFromPci(VembGetAdapterLocation(Node));
    // 0 is the end mark of the tables and can name no record, so the search is not even started.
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

// Builds the list in two passes: collect the nodes, then group the supported ones. The grouping
// compares neighbours, so functions of one bus must stand next to each other. Functions 0:3:0,
// 0:3:1 and 0:5:0 (segment, bus, function) become a device with two ports and one with a single
// port.
VORN_STATUS VornGetDevicesList(VORN_LIST* List)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornGetDevicesList");
    if (List == nullptr) {
        VORN_TRACE("Invalid input parameters error");
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VEMB_ADAPTER_NODE* head = nullptr;
    const KEL_STATUS listStatus = VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &head);
    // A machine without adapters gets a status of its own, apart from a list that could not be
    // read.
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
            // The nodes are still linked at this point, so the list can be freed as a whole; the
            // vector holds only addresses.
            VembFreeAdapterList(&head);
            return VORN_STATUS_ADAPTER_ACCESS;
        }
        nodes.push_back(node);
    }
    // The links may be cut only now, because the lookups by index above start from head.
    for (VEMB_ADAPTER_NODE* node : nodes) {
        node->Next = nullptr;
    }
    head = nullptr;

    VORN_STATUS status = VORN_SUCCESS;
    const KEL_DEVICE* previous = nullptr;   // of the last supported node
    for (VEMB_ADAPTER_NODE* node : nodes) {
        // After a failure the loop keeps running just to free the nodes that no port has taken
        // over.
        if (status != VORN_SUCCESS || !VornIsDeviceSupported(node)) {
            _VornFreeNode(node);
            continue;
        }
        // Compared with the previous supported function, so that an unsupported function
        // between two devices cannot merge them.
        const KEL_DEVICE* information = VembGetAdapterDeviceInformation(node);
        // A change of segment or bus opens a new device; otherwise the port joins the one opened
        // last.
        if (previous == nullptr || information->Location.Segment != previous->Location.Segment ||
            information->Location.Bus != previous->Location.Bus) {
            VORN_DEVICE device{};
            KelStringCopySafe(device.Description, sizeof(device.Description), "N/A", 3);   // until read
            status = VornListAddItemData(List, &device, sizeof(device));
            if (status != VORN_SUCCESS) {
                VORN_TRACE_STATUS("VornListAddItemData error", status);
                _VornFreeNode(node);
                // The failure stays in status, so the remaining turns free their nodes and add
                // nothing.
                continue;
            }
        }
        // Both pointers start as the same node. Node is the one worked with, while
        // VornReleaseDevice releases and frees through OwnedNode only, so the node is freed once.
        const VORN_PORT port{node, node, VORN_PORT_NOT_TRIED};
        status = VornListAddItemData(&_VornGetLastDevice(List)->Ports, &port, sizeof(port));
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornListAddItemData error", status);
            // No port took the node over, so it has to be freed here.
            _VornFreeNode(node);
            continue;
        }
        // Moved on only after a port holds the node, so the comparison is made against a function
        // that is really in the list.
        previous = information;
    }
    // After a failure the devices added so far stay in List and still own their nodes;
    // VornReleaseDevicesList has to clear them.
    return status;
}

// Folds one port result into the device state. The results good, failed, good give "all", "some",
// "some"; failed and then good gives "none" and then "some".
uint32_t VornSetDeviceStatus(uint32_t State, uint32_t PortResult)
{
    const bool initialized = PortResult == VORN_PORT_INITIALIZED;
    switch (State) {
    case VORN_DEVICE_ALL_PORTS_INITIALIZED:
        return initialized ? VORN_DEVICE_ALL_PORTS_INITIALIZED : VORN_DEVICE_SOME_PORTS_INITIALIZED;
    case VORN_DEVICE_SOME_PORTS_INITIALIZED:
        // A mixed state is final: no later port can make it "all" or "none" again.
        return VORN_DEVICE_SOME_PORTS_INITIALIZED;
    case VORN_DEVICE_NO_PORT_INITIALIZED:
        return initialized ? VORN_DEVICE_SOME_PORTS_INITIALIZED : VORN_DEVICE_NO_PORT_INITIALIZED;
    // Any other state means that no port has been counted yet, so the first port alone decides.
    default:
        return initialized ? VORN_DEVICE_ALL_PORTS_INITIALIZED : VORN_DEVICE_NO_PORT_INITIALIZED;
    }
}

// Index 0 keeps and initialises the whole list; any other Index is a position counted from 1, and
// the other devices are released and removed from the list.
VORN_STATUS VornInitializeDevicesList(VORN_LIST* List, uint32_t Index)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornInitializeDevicesList");
    if (List == nullptr) {
        VORN_TRACE("Invalid input parameters error");
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const uint32_t count = VornListGetSize(List);
    // Tested before the empty list is accepted, so asking for device 1 of an empty list is an
    // error, while Index 0 on it succeeds.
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
        // number follows the original positions although items disappear on the way: with Index 2
        // of 3, the devices 1 and 3 go.
        for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; number++) {
            // Fetched before the removal, after which item can no longer lead to its successor.
            VORN_LIST_NODE* next = VornListGetNext(item);
            if (number != Index) {
                // A failed release is remembered, but the device leaves the list all the same and
                // the chosen one is still initialised.
                if (VornReleaseDevice(VornGetDevice(item)) != VORN_SUCCESS) {
                    result = VORN_STATUS_RELEASE_FAILED;
                }
                VornListRemoveItem(List, item);
            }
            item = next;
        }
    }
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        if (VornIsStopRequested()) {
            return VORN_STATUS_INTERRUPTED;
        }
        bool stop = false;
        const VORN_STATUS status = _VornInitializeDevice(VornGetDevice(item), &result, &stop);
        if (status != VORN_SUCCESS) {
            // The devices brought up so far stay in the list, so the caller must still release it
            // after a failure.
            return status;
        }
        if (stop) {
            return VORN_STATUS_INVALID_PARAMETER;
        }
    }
    // The last problem recorded along the way; a device without one leaves an earlier problem in
    // place.
    return result;
}

// Picks the family by the module that claims the device's location. Devices of other modules get
// "not implemented", which ends the walk in VornInitializeDevicesList.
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
        // Starts from empty slots, so an operation that the module-7 setup leaves out answers "not
        // implemented" instead of calling through an old pointer.
        Device->Functions = VORN_WOB_FUNCTIONS{};
        _VornUvoInitializeWobFunctions(Device);
        return VORN_SUCCESS;
    default:
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
}

// Works before initialisation as well as after it. Once VornReleaseDevice has run, no node is left
// and the answer is an invalid parameter.
VORN_STATUS VornGetPciLocation(const VORN_DEVICE* Device, KEL_DEVICE_LOCATION* Location)
{
    VEMB_ADAPTER_NODE* node = _VornGetDescribingNode(Device);
    if (node == nullptr || Location == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    *Location = *VembGetAdapterLocation(node);
    return VORN_SUCCESS;
}

// Each output is optional, and a null pointer skips that ID; the list views ask for the vendor and
// device IDs only.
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

// Turns "Segment:Bus" into the position, counted from 1, that VornInitializeDevicesList takes. 0
// means "not found" here but "every device" there, so a caller must test for it in between.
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
    // The extra %c catches leftovers: "0:59" yields 2 conversions and is accepted, "0:59x" and
    // "0:1234" yield 3 and are refused. %d reads decimal, so "059" is 59.
    if (sscanf(Text, "%03d:%03d%c", &segment, &bus, &rest) != 2) {
        VORN_TRACE("Incorrect command line parameter\n");
        return 0;
    }
    uint32_t number = 1;
    // number also counts a device whose location cannot be read, so the result stays equal to the
    // position in the list.
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item), number++) {
        KEL_DEVICE_LOCATION location{};
        if (VornGetPciLocation(VornGetDevice(item), &location) == VORN_SUCCESS && location.Segment == segment &&
            location.Bus == bus) {
            return number;
        }
    }
    return 0;
}

// Frees the family data, releases and frees every port's adapter, and then destroys the port list.
// The device record itself stays with its list, and a null device is no failure.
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
        // Only an adapter with a handle was initialised and needs a release, which must come
        // before its node is freed. A failed release does not keep the other ports from being
        // handled.
        if (VembGetAdapterHandle(port->OwnedNode) != nullptr && VembReleaseAdapter(port->OwnedNode) != KEL_SUCCESS) {
            result = VORN_STATUS_RELEASE_FAILED;
        }
        _VornFreeNode(port->OwnedNode);
        port->OwnedNode = nullptr;
        port->Node = nullptr;
    }
    // It pointed at one of the nodes just freed.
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
        // A failure is kept while the walk continues, so one stuck adapter does not leave the
        // following devices unreleased.
        const VORN_STATUS status = VornReleaseDevice(VornGetDevice(item));
        if (status != VORN_SUCCESS) {
            result = status;
        }
    }
    VornListDestroy(List);
    return result;
}

// Only a device with port options can have an invalid one; any other device, and null, counts as
// valid. The answer therefore depends on the type and options already read by
// VornGetDevicesOptions.
bool VornIsActiveOptionValid(const VORN_DEVICE* Device)
{
    if (Device == nullptr || Device->Type != VORN_DEVICE_TYPE_PORT_OPTIONS) {
        return true;
    }
    const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    // Tests the index before it is used below: with 4 options, an active option of 4 is outside
    // the table and counts as invalid.
    if (uvo.Options == nullptr || uvo.ActiveOption >= uvo.OptionsCount) {
        return false;
    }
    // An option inside the table can still be marked invalid itself.
    return uvo.Options[uvo.ActiveOption].IsOptionInvalid == 0;
}

// Used for both Tx balancing and S-IOV; a state that is neither enabled nor disabled shows as
// "N/A".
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

// Success alone does not promise a version: on a host without the query the answer is success with
// *Known false, so test *Known before reading Version.
VORN_STATUS VornGetBaseDriverVersion(VORN_DEVICE* Device, const KEL_DEVICE_LOCATION& Location, std::span<char> Version,
                                     bool* Known)
{
    *Known = false;
    const KEL_STATUS kelStatus =
        KelGetBaseDriverVersionByLocation(&Location, Version.data(), static_cast<uint32_t>(Version.size()));
    if (kelStatus == KEL_SUCCESS) {
        *Known = true;
        return VORN_SUCCESS;
    }
    VORN_TRACE_STATUS("KelGetBaseDriverVersionByLocation error", static_cast<VORN_STATUS>(kelStatus));
    if (kelStatus == KEL_STATUS_NOT_IMPLEMENTED) {
        return VORN_SUCCESS;   // a host without the query: nothing to check
    }
    if (kelStatus == KEL_STATUS_BASE_DRIVER_NOT_FOUND) {
        // The state written here outlives the call: VornSetDevicesOption reads it later to say why
        // a device is skipped.
        Device->State = VORN_DEVICE_NO_BASE_DRIVER;
        return VORN_STATUS_NO_BASE_DRIVER;
    }
    // Every failure not singled out above is taken as a driver that is too old.
    Device->State = VORN_DEVICE_BASE_DRIVER_TOO_OLD;
    return VORN_STATUS_BASE_DRIVER_TOO_OLD;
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
    bool known = false;
    // The version text is thrown away; only the status and the device state set on the way matter
    // here.
    return VornGetBaseDriverVersion(Device, location, version, &known);
}

// ---- calls into the family operations: an empty slot or a null device answers 2 ----

#define VORN_CALL_SLOT(Slot, ...) \
    ((Device != nullptr && Device->Functions.Slot != nullptr) ? Device->Functions.Slot(__VA_ARGS__) \
                                                               : VORN_STATUS_NOT_IMPLEMENTED)
// Answers a text instead of null for an empty slot, so the views can compare and print the result
// like any other.
#define VORN_QUERY_SLOT(Slot, ...) \
    ((Device != nullptr && Device->Functions.Slot != nullptr) ? Device->Functions.Slot(__VA_ARGS__) \
                                                               : VORN_NOT_IMPLEMENTED_TEXT)

// The macros refer to a variable named Device, so each wrapper must call its parameter that. The
// slot's arguments are evaluated only when the slot is filled.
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
// Cage counts from 0 here, unlike the number on the command line; VornSetDevicesMaxPower does the
// conversion.
VORN_STATUS VornSetMaxPower(VORN_DEVICE* Device, const char* Value, uint8_t Cage)
{
    return VORN_CALL_SLOT(SetMaxPower, Device, Value, Cage);
}

#undef VORN_CALL_SLOT
#undef VORN_QUERY_SLOT


// ---- views and actions ----

namespace {

constexpr uint32_t FEATURE_TX_BALANCING = 0;
// Also the upper limit that VornPrintDeviceFeatureStatus accepts, so a further feature must be
// covered there as well.
constexpr uint32_t FEATURE_SIOV = 1;
constexpr uint32_t BRANDING_VIEW_NAME_SIZE = 80;   // 79 characters and the terminator
constexpr const char* NOT_AVAILABLE = "N/A";

// Segment, bus, device and function as the log lines name a device.
struct VORN_LOG_LOCATION {
    unsigned Segment;
    unsigned Bus;
    unsigned Device;
    unsigned Function;
};

VORN_LOG_LOCATION _VornLogLocation(const VORN_DEVICE* Device)
{
    KEL_DEVICE_LOCATION location{};
    // The status is not needed: without a location the fields keep their zeros, and the log line
    // is still written.
    VornGetPciLocation(Device, &location);
    return {location.Segment, location.Bus, KelLocationDevice(location), KelLocationFunction(location)};
}

std::array<char, BRANDING_VIEW_NAME_SIZE> _VornBrandingName(const KEL_DEVICE_LOCATION& Location)
{
    std::array<char, BRANDING_VIEW_NAME_SIZE> name{};
    uint32_t length = static_cast<uint32_t>(name.size());
    KelGetDeviceBrandingString(&Location, name.data(), &length);   // a name cut short still shows
    // The status of the query is not looked at, so the end of the text is set here in any case.
    name.back() = '\0';
    return name;
}

// Location and IDs of a device row; a failure is traced and returned.
struct VORN_ROW_IDS {
    KEL_DEVICE_LOCATION Location;
    uint16_t VendorId;
    uint16_t DeviceId;
};

// On a failure Ids may be filled in part, so it must not be printed; the views return the status
// before using it.
VORN_STATUS _VornGetRowIds(const VORN_DEVICE* Device, VORN_ROW_IDS* Ids)
{
    VORN_STATUS status = VornGetPciLocation(Device, &Ids->Location);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetPciLocation status", status);
        return status;
    }
    status = VornGetDeviceId(Device, &Ids->VendorId, &Ids->DeviceId, nullptr, nullptr);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetDeviceId status", status);
    }
    return status;
}

// The texts of one port for the default view; beyond the last port every text is "N/A".
struct VORN_PORT_TEXTS {
    const char* Connector;
    const char* Speed;
    const char* Lanes;
};

VORN_PORT_TEXTS _VornGetPortTexts(VORN_DEVICE* Device, uint32_t Port, uint32_t PortCount)
{
    // Lets the caller look one port past the end without handing an index outside the device to
    // the family operations.
    if (Port >= PortCount) {
        return {NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE};
    }
    return {VornGetConnectorType(Device, Port), VornGetPortSpeed(Device, Port), VornGetLanesPerPfCount(Device, Port)};
}

// One row of the default view for the ports First to Last of a device. The first group
// of a device carries its number; later groups consume it without printing it.
void _VornPrintDefaultRow(int Number, bool FirstGroup, const VORN_ROW_IDS& Ids, uint32_t First, uint32_t Last,
                          const char* Connector, const char* Speed, const char* Quads, const char* Lanes)
{
    // The four formats take the same arguments in the same order. A row for a single port swallows
    // Last with %!02d and pads with blanks, so "00" and "00-03" take up equal width.
    const char* format = nullptr;
    if (FirstGroup) {
        format = First == Last ? "%2d) %03d:%03d:%02d%!02d    %04x-%04X %-9s %-5d %-3s %-4s %-6s %s\n"
                               : "%2d) %03d:%03d:%02d-%02d %04x-%04X %-9s %-5d %-3s %-4s %-6s %s\n";
    } else {
        format = First == Last ? "%!2d    %03d:%03d:%02d%!02d    %04x-%04X %-9s %-5d %-3s %-4s %-6s %s\n"
                               : "%!2d    %03d:%03d:%02d-%02d %04x-%04X %-9s %-5d %-3s %-4s %-6s %s\n";
    }
    // Four blanks in place of the unit keep the later columns in line when there is no speed.
    const char* unit = strcmp(Speed, NOT_AVAILABLE) == 0 ? "    " : "Gbps";
    VornPrintMessage(stdout, format, Number, Ids.Location.Segment, Ids.Location.Bus, static_cast<int>(First),
                     static_cast<int>(Last), Ids.VendorId, Ids.DeviceId, Connector, static_cast<int>(Last - First + 1),
                     Speed, unit, Quads, Lanes);
}

// The default view's rows of one device: ports grouped while connector and speed stay
// the same. Answers 21 for an invalid active option or a device without ports.
VORN_STATUS _VornPrintDefaultDevice(VORN_DEVICE* Device, int Number)
{
    VORN_ROW_IDS ids{};
    VORN_STATUS status = _VornGetRowIds(Device, &ids);
    if (status != VORN_SUCCESS) {
        return status;
    }
    const uint32_t ports = VornListGetSize(&Device->Ports);
    // Must come before the rows, since ports - 1 would wrap around for an empty port list.
    if (ports == 0) {
        VornLogMessage(VORN_LOG_ERROR, "VornListGetSize error\n");
        return VORN_STATUS_CORRUPTED_PORT_CONFIG;
    }
    // A device that is not fully up gets one row over all its ports with "N/A" texts, and this
    // counts as success.
    if (Device->State != VORN_DEVICE_ALL_PORTS_INITIALIZED) {
        _VornPrintDefaultRow(Number, true, ids, 0, ports - 1, NOT_AVAILABLE, NOT_AVAILABLE, NOT_AVAILABLE,
                             NOT_AVAILABLE);
        return VORN_SUCCESS;
    }
    // With an invalid option the speed, quads and lanes are hidden, while the connector and the
    // split into rows still come from the device.
    const bool invalid = !VornIsActiveOptionValid(Device);
    const char* quads = invalid ? NOT_AVAILABLE : VornGetQuads(Device);
    VORN_PORT_TEXTS previous = _VornGetPortTexts(Device, 0, ports);
    uint32_t first = 0;
    // Runs one step past the last port to print the open group. With one connector type and speeds
    // 25, 25, 10, 10, port 2 prints the row 0-1 and the step at port 4 prints 2-3.
    for (uint32_t port = 1; port <= ports; port++) {
        const VORN_PORT_TEXTS current = _VornGetPortTexts(Device, port, ports);
        if (port == ports || strcmp(current.Connector, previous.Connector) != 0 ||
            strcmp(current.Speed, previous.Speed) != 0) {
            // The arguments come from the port before the change. Lanes do not split a group, so
            // the row shows those of the group's last port.
            _VornPrintDefaultRow(Number, first == 0, ids, first, port - 1, previous.Connector,
                                 invalid ? NOT_AVAILABLE : previous.Speed, quads,
                                 invalid ? NOT_AVAILABLE : previous.Lanes);
            first = port;
        }
        previous = current;
    }
    return invalid ? VORN_STATUS_CORRUPTED_PORT_CONFIG : VORN_SUCCESS;
}

// The watt text of a half-watt value: "7" or "7.5".
std::string _VornHalfWattsToText(uint16_t HalfWatts)
{
    // 15 half-watts give 7 and the odd half, so "7.5"; 14 give "7". Integers keep the text exact.
    return std::to_string(HalfWatts / 2) + ((HalfWatts & 1) != 0 ? ".5" : "");
}

// The texts are owned strings, so the c_str pointers handed to the print call stay valid while it
// runs.
struct VORN_CAGE_TEXTS {
    std::string Minimum;
    std::string Maximum;
    std::string Value;
};

// Cage counts from 0. The limits and the set value are stored in half-watts and become texts here.
VORN_STATUS _VornTranslateMaxPowerDataToWatts(const VORN_DEVICE* Device, uint32_t Cage, VORN_CAGE_TEXTS* Texts)
{
    if (Device == nullptr || Cage >= VORN_CAGE_COUNT || Texts == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const VORN_CAGE& cage = Device->Cages[Cage];
    *Texts = {_VornHalfWattsToText(cage.Minimum), _VornHalfWattsToText(cage.Maximum),
              _VornHalfWattsToText(cage.Value)};
    return VORN_SUCCESS;
}

// Every device of the list, in order; before each one a safe point. False when a stop
// signal ended the walk early.
template <typename Visit>
bool _VornForEachDevice(VORN_LIST* List, Visit&& Function)
{
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        if (VornIsStopRequested()) {
            return false;
        }
        Function(VornGetDevice(item));
    }
    return true;
}

// What a walk over the devices answers: its result, or the stop status.
VORN_STATUS _VornWalkStatus(bool Walked, VORN_STATUS Result)
{
    // The stop status takes precedence over whatever the devices visited so far had answered.
    return Walked ? Result : VORN_STATUS_INTERRUPTED;
}

// Folds one device's answer on a feature (S-IOV, cage power) into the list's result: a
// device without the feature is logged as such, a change already in place is announced
// (SameSetting, for changes only), any other failure is logged with the device's location.
void _VornFoldFeatureStatus(const VORN_DEVICE* Device, VORN_STATUS Status, const char* NotSupported,
                            const char* SameSetting, const char* Trace, VORN_STATUS* Result)
{
    // Success is the one answer that leaves *Result alone, so a good device does not wipe out an
    // earlier problem; a later problem replaces it.
    const VORN_LOG_LOCATION at = _VornLogLocation(Device);
    // Without a SameSetting text, as in the reading walks, this status falls through to the last
    // branch and is logged like any other failure.
    if (Status == VORN_STATUS_SAME_SETTING && SameSetting != nullptr) {
        printf("%s", SameSetting);
        *Result = Status;
    } else if (Status == VORN_STATUS_NOT_IMPLEMENTED) {
        // NotSupported is used as the format itself, so it must contain exactly these four
        // unsigned fields.
        VornLogMessage(VORN_LOG_ERROR, NotSupported, at.Segment, at.Bus, at.Device, at.Function);
        *Result = VORN_STATUS_FEATURE_NOT_SUPPORTED;
    } else if (Status != VORN_SUCCESS) {
        VORN_TRACE_STATUS(Trace, Status);
        VornLogMessage(VORN_LOG_ERROR, "Failed on device [%02u:%03u:%03u:%02u]\n", at.Segment, at.Bus, at.Device,
                       at.Function);
        *Result = Status;
    }
}

// Reads a feature of every device; the answer is the last failure folded in.
VORN_STATUS _VornReadFeatureOfDevices(VORN_LIST* List, VORN_STATUS (*Read)(VORN_DEVICE*), const char* NotSupported,
                                      const char* Trace)
{
    VORN_STATUS result = VORN_SUCCESS;
    const bool walked = _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        _VornFoldFeatureStatus(Device, Read(Device), NotSupported, nullptr, Trace, &result);
    });
    return _VornWalkStatus(walked, result);
}

// Filled in by _VornFoldFeatureStatus with segment, bus, device and function, in this order.
constexpr const char* SIOV_NOT_SUPPORTED = "S-IOV in the device [%02u:%03u:%03u:%02u] is not supported\n";
constexpr const char* MAX_POWER_NOT_SUPPORTED =
    "Max power settings in the device [%02u:%03u:%03u:%02u] are not supported\n";

}  // namespace

// ---- reading ----

VORN_STATUS VornGetDevicesData(VORN_LIST* List, const char* Value)
{
    // Fills the device records that the print functions show later, so it has to run before them.
    // A null Value counts as the empty text.
    const std::string_view value = Value != nullptr ? Value : "";
    VORN_STATUS status = VORN_STATUS_INVALID_PARAMETER;
    // The branding view needs the options too: its Mode column shows the description, and an
    // invalid active option turns that into "N/A".
    if (value.empty() || value == "branding") {
        status = VornGetDevicesOptions(List);
    } else if (value == "tx_balancing") {
        status = VornGetDevicesTxbalancingData(List);
    } else if (value == "siov") {
        status = VornGetDevicesSiovMode(List);
    } else if (value == "max_pwr") {
        status = VornGetDevicesMaxPowerData(List);
    }
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetDevicesData status", status);
    }
    return status;
}

VORN_STATUS VornGetDevicesOptions(VORN_LIST* List)
{
    VORN_STATUS result = VORN_SUCCESS;
    const bool walked = _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        // Such a device is passed over without touching the result; the default view still gives
        // it a row of "N/A" texts.
        if (Device->State != VORN_DEVICE_ALL_PORTS_INITIALIZED) {
            VornLogMessage(VORN_LOG_ERROR, "Skipping unaccesible device.\n");
            return;
        }
        // Put back before reading, so that a device whose read fails is not shown with a type or
        // description from an earlier one.
        Device->Type = VORN_DEVICE_TYPE_NONE;
        KelStringCopySafe(Device->Description, sizeof(Device->Description), NOT_AVAILABLE, strlen(NOT_AVAILABLE));
        if (Device->FirstNode == nullptr) {
            VornLogMessage(VORN_LOG_ERROR, "Device cannot be accessed.\n");
            result = VORN_STATUS_ADAPTER_ACCESS;
            return;
        }
        VORN_STATUS status = VornCheckFwRecoveryMode(Device);
        // Stricter than the check during initialisation: here "not implemented" also keeps the
        // options from being read and becomes the result.
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornCheckFwRecoveryMode status", status);
            result = status;
            return;
        }
        status = VornGetOptions(Device);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornGetOptions status", status);
            result = status;
        }
    });
    return _VornWalkStatus(walked, result);
}

VORN_STATUS VornGetDevicesTxbalancingData(VORN_LIST* List)
{
    VORN_STATUS result = VORN_SUCCESS;
    const bool walked = _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        const VORN_STATUS status = VornGetTxbalancingData(Device);
        if (status == VORN_STATUS_NOT_IMPLEMENTED) {
            // Translated because "not implemented" speaks of a missing operation, while the caller
            // needs to know that the device lacks the feature.
            result = VORN_STATUS_FEATURE_NOT_SUPPORTED;
        } else if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornGetTxbalancingData status", status);
            result = status;
        }
    });
    return _VornWalkStatus(walked, result);
}

VORN_STATUS VornGetDevicesSiovMode(VORN_LIST* List)
{
    // Changes go through the same folding in VornSetDevicesSiovMode, so reading and setting report
    // an unsupported device alike.
    return _VornReadFeatureOfDevices(List, VornGetSiovMode, SIOV_NOT_SUPPORTED, "VornGetSiovMode status");
}

VORN_STATUS VornGetDevicesMaxPowerData(VORN_LIST* List)
{
    return _VornReadFeatureOfDevices(List, VornGetMaxPowerData, MAX_POWER_NOT_SUPPORTED,
                                     "VornGetMaxPowerData status");
}

// ---- printing ----

VORN_STATUS VornReportInvalidActivePortOption(VORN_LIST* List)
{
    bool printed = false;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        VORN_DEVICE* device = VornGetDevice(item);
        // Only devices with port options can get past this test, so the notice depends on the
        // options having been read before.
        if (VornIsActiveOptionValid(device)) {
            continue;
        }
        KEL_DEVICE_LOCATION location{};
        const VORN_STATUS status = VornGetPciLocation(device, &location);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornGetPciLocation status", status);
            return status;
        }
        const auto name = _VornBrandingName(location);
        // The last field is the highest function, taken as the port count less one: 4 ports
        // starting at function 0 print as 00-03.
        printf("An invalid port option is set for [%02u.%03u.%03u.%02u-%02u] %s.\n",
               static_cast<unsigned>(location.Segment), static_cast<unsigned>(location.Bus),
               static_cast<unsigned>(KelLocationDevice(location)), static_cast<unsigned>(KelLocationFunction(location)),
               VornListGetSize(&device->Ports) - 1, name.data());
        printed = true;
    }
    // The blank line sets the notices apart from the table that follows, and is left out when
    // there were none.
    if (printed) {
        printf("\n");
    }
    return VORN_SUCCESS;
}

VORN_STATUS VornPrintDevicesListDefaultView(VORN_LIST* List)
{
    puts("NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF");
    puts("=== ============= ========= ========= ===== ======== ====== ============");
    VORN_STATUS result = VORN_SUCCESS;
    int number = 0;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        // Every device takes a number, also one that cannot be shown in full, so the NIC column
        // equals the position in the list.
        const VORN_STATUS status = _VornPrintDefaultDevice(VornGetDevice(item), ++number);
        // An invalid option or a missing port is remembered while the remaining devices are still
        // listed; any other failure ends the table.
        if (status == VORN_STATUS_CORRUPTED_PORT_CONFIG) {
            result = status;
        } else if (status != VORN_SUCCESS) {
            return status;
        }
    }
    return result;
}

VORN_STATUS VornPrintDevicesListBrandingView(VORN_LIST* List)
{
    puts("NIC Seg:Bus Ven-Dev   Mode        Adapter Name");
    puts("=== ======= ========= =========== =============================================");
    VORN_STATUS result = VORN_SUCCESS;
    int number = 0;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        VORN_DEVICE* device = VornGetDevice(item);
        VORN_ROW_IDS ids{};
        const VORN_STATUS status = _VornGetRowIds(device, &ids);
        if (status != VORN_SUCCESS) {
            return status;
        }
        const char* mode = device->Description;
        // The row is still printed with the location and name, but the view as a whole answers
        // with the status for a corrupted configuration.
        if (!VornIsActiveOptionValid(device)) {
            mode = NOT_AVAILABLE;
            result = VORN_STATUS_CORRUPTED_PORT_CONFIG;
        }
        const auto name = _VornBrandingName(ids.Location);
        VornPrintMessage(stdout, "%2d) %03d:%03d %04x-%04X %#11@-,@s %#45@ @s\n", ++number, ids.Location.Segment,
                         ids.Location.Bus, ids.VendorId, ids.DeviceId, mode, name.data());
    }
    return result;
}

// The -get view takes exactly one device and has no NIC column; the -devices view takes one or
// more and numbers them.
VORN_STATUS VornPrintDeviceFeatureStatus(VORN_LIST* List, bool GetView, uint32_t Feature)
{
    if (Feature > FEATURE_SIOV) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const uint32_t count = VornListGetSize(List);
    const bool txBalancing = Feature == FEATURE_TX_BALANCING;
    const char* format = nullptr;
    if (GetView && count == 1) {
        puts(txBalancing ? "Seg:Bus:Fun   Ven-Dev   tx_balancing" : "Seg:Bus:Fun   Ven-Dev   S-IOV");
        puts(txBalancing ? "============= ========= ==============" : "============= ========= ========");
        // %!2d swallows the number without printing it, so both views share the argument list of
        // the print call below.
        format = "%!2d%03d:%03d:%02d-%02d %04x-%04X %s\n";
    } else if (!GetView && count >= 1) {
        puts(txBalancing ? "NIC Seg:Bus:Fun   Ven-Dev   tx_balancing" : "NIC Seg:Bus:Fun   Ven-Dev   S-IOV");
        puts(txBalancing ? "=== ============= ========= ==============" : "=== ============= ========= ========");
        format = "%2d) %03d:%03d:%02d-%02d %04x-%04X %s\n";
    } else {
        // Reached by an empty list in either view and by a -get view over several devices; nothing
        // has been printed by then.
        return VORN_STATUS_INVALID_PARAMETER;
    }
    int number = 0;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        VORN_DEVICE* device = VornGetDevice(item);
        const uint32_t ports = VornListGetSize(&device->Ports);
        // Keeps ports - 1 below from wrapping around.
        if (ports == 0) {
            return VORN_STATUS_INVALID_PARAMETER;
        }
        VORN_ROW_IDS ids{};
        const VORN_STATUS status = _VornGetRowIds(device, &ids);
        if (status != VORN_SUCCESS) {
            return status;
        }
        // The function range runs from 0 to the port count less one; the state column shows what
        // the reading step left in the device.
        VornPrintMessage(stdout, format, ++number, ids.Location.Segment, ids.Location.Bus, 0,
                         static_cast<int>(ports - 1), ids.VendorId, ids.DeviceId,
                         VornStateToString(txBalancing ? device->TxBalancing : device->Siov));
    }
    return VORN_SUCCESS;
}

// Prints a row for each cage that is present. A device without such a cage leaves no row and is no
// failure.
VORN_STATUS VornPrintDevicesListMaxPowerStatus(VORN_LIST* List, bool /*GetView*/)
{
    puts("Seg:Bus Ven-Dev   Cage MIN PWR ALLOWED [W] MAX PWR ALLOWED [W] MAX PWR SET [W]");
    puts("======= ========= ==== =================== =================== ===============");
    VORN_STATUS result = VORN_SUCCESS;
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        VORN_DEVICE* device = VornGetDevice(item);
        if (device == nullptr) {
            // A null entry is recorded as a failure and skipped, so the rows of the other devices
            // still appear.
            VORN_TRACE_STATUS("_VornTranslateMaxPowerDataToWatts status", VORN_STATUS_INVALID_PARAMETER);
            result = VORN_STATUS_INVALID_PARAMETER;
            continue;
        }
        VORN_ROW_IDS ids{};
        const VORN_STATUS status = _VornGetRowIds(device, &ids);
        if (status != VORN_SUCCESS) {
            return status;
        }
        bool first = true;
        for (uint32_t cage = 0; cage < VORN_CAGE_COUNT; cage++) {
            VORN_CAGE_TEXTS texts;
            if (device->Cages[cage].Present == 0 || _VornTranslateMaxPowerDataToWatts(device, cage, &texts) != 0) {
                continue;
            }
            if (first) {
                // The index counts from 0 and the printed cage from 1, the number that -cage
                // expects.
                VornPrintMessage(stdout, "%03d:%03d %04x-%04X %3d) %19s %19s %15s\n", ids.Location.Segment,
                                 ids.Location.Bus, ids.VendorId, ids.DeviceId, static_cast<int>(cage + 1),
                                 texts.Minimum.c_str(), texts.Maximum.c_str(), texts.Value.c_str());
                first = false;
            } else {
                // The blanks replace the location and ID columns of the first row: 7 + 1 + 9 = 17
                // characters.
                VornPrintMessage(stdout, "%s %3d) %19s %19s %15s\n", "                 ", static_cast<int>(cage + 1),
                                 texts.Minimum.c_str(), texts.Maximum.c_str(), texts.Value.c_str());
            }
        }
    }
    return result;
}

VORN_STATUS VornPrintDevicesOptions(VORN_LIST* List)
{
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        // Unlike the reading walks, printing ends at the first device that fails, a device without
        // this operation included.
        const VORN_STATUS status = VornPrintPortOptions(VornGetDevice(item));
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornPrintPortOptions status", status);
            return status;
        }
    }
    return VORN_SUCCESS;
}

VORN_STATUS VornPrintDevicesListView(VORN_LIST* List, const char* Value)
{
    // The notices come first, so the user reads the reason before meeting the "N/A" fields in the
    // table.
    VORN_STATUS status = VornReportInvalidActivePortOption(List);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornReportInvalidActivePortOption status", status);
        return status;
    }
    const std::string_view value = Value != nullptr ? Value : "";
    if (value.empty()) {
        status = VornPrintDevicesListDefaultView(List);
    } else if (value == "branding") {
        status = VornPrintDevicesListBrandingView(List);
    } else if (value == "tx_balancing") {
        status = VornPrintDeviceFeatureStatus(List, false, FEATURE_TX_BALANCING);
    } else if (value == "siov") {
        status = VornPrintDeviceFeatureStatus(List, false, FEATURE_SIOV);
    } else {
        // The command-line check lets only the texts handled above through for -devices, so this
        // answers callers that pass something else.
        status = VORN_STATUS_INVALID_PARAMETER;
    }
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornPrintDevicesListView status", status);
    }
    return status;
}

VORN_STATUS VornPrintDevicesData(VORN_LIST* List, const char* Value)
{
    const std::string_view value = Value != nullptr ? Value : "";
    // Stays the answer for a text without a branch below, such as "branding", which belongs to the
    // -devices view.
    VORN_STATUS status = VORN_STATUS_INVALID_PARAMETER;
    if (value.empty()) {
        status = VornPrintDevicesOptions(List);
    } else if (value == "tx_balancing") {
        status = VornPrintDeviceFeatureStatus(List, true, FEATURE_TX_BALANCING);
    } else if (value == "siov") {
        status = VornPrintDeviceFeatureStatus(List, true, FEATURE_SIOV);
    } else if (value == "max_pwr") {
        status = VornPrintDevicesListMaxPowerStatus(List, true);
    }
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornPrintDevicesData status", status);
    }
    return status;
}

// ---- changing ----

VORN_STATUS VornGetRequestedMode(const char* Value, uint32_t* Mode)
{
    // Only the exact words "enable" and "disable" count. A null or empty Value, and any other
    // text, is refused and leaves *Mode as it was.
    const std::string_view value = Value != nullptr ? Value : "";
    if (Mode == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    if (value == "disable") {
        *Mode = VORN_FEATURE_DISABLED;
    } else if (value == "enable") {
        *Mode = VORN_FEATURE_ENABLED;
    } else {
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    return VORN_SUCCESS;
}

VORN_STATUS VornSetDevicesTxbalancing(VORN_LIST* List, const char* Value)
{
    uint32_t mode = 0;
    // The word is translated before the walk, so a wrong value is refused without touching a
    // device. From here on result is success until a device reports otherwise.
    VORN_STATUS result = VornGetRequestedMode(Value, &mode);
    if (result != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetRequestedMode status", result);
        return result;
    }
    const bool walked = _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        const VORN_STATUS status = VornSetTxbalancing(Device, mode);
        if (status == VORN_STATUS_SAME_SETTING) {
            printf("The same Tx balancing setting has been selected - no change is needed.\n");
            // Nothing was written to the device, yet the status is passed on so that the run can
            // tell "no change" from a change.
            result = status;
        } else if (status == VORN_STATUS_NOT_IMPLEMENTED) {
            result = VORN_STATUS_FEATURE_NOT_SUPPORTED;   // the device lacks the feature, not the tool
        } else if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornSetTxbalancing status", status);
            result = status;
        }
    });
    return _VornWalkStatus(walked, result);
}

VORN_STATUS VornSetDevicesSiovMode(VORN_LIST* List, const char* Value)
{
    uint32_t mode = 0;
    // As for Tx balancing, a wrong word ends the call before the first device.
    VORN_STATUS result = VornGetRequestedMode(Value, &mode);
    if (result != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetRequestedMode status", result);
        return result;
    }
    const bool walked = _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        // The text about an unchanged setting is passed along, so _VornFoldFeatureStatus tells the
        // user instead of logging a failure.
        _VornFoldFeatureStatus(Device, VornSetSiovMode(Device, mode), SIOV_NOT_SUPPORTED,
                               "The same SIOV setting has been selected - no change is needed.\n",
                               "VornSetSiovMode status", &result);
    });
    return _VornWalkStatus(walked, result);
}

VORN_STATUS VornSetDevicesMaxPower(VORN_LIST* List, const char* Value, uint32_t Cage)
{
    if (Cage < 1 || Cage > VORN_CAGE_COUNT) {
        return VORN_STATUS_OUT_OF_RANGE;
    }
    // Cage 3 on the command line is index 2 in the device. The range test above keeps the
    // subtraction from wrapping and the value within 8 bits.
    const uint8_t index = static_cast<uint8_t>(Cage - 1);
    VORN_STATUS result = VORN_SUCCESS;
    const bool walked = _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        const VORN_LOG_LOCATION at = _VornLogLocation(Device);
        // Relies on the cage data read beforehand, which is why VornSetDevicesFeature calls
        // VornGetDevicesMaxPowerData first.
        if (Device->Cages[index].Present == 0) {
            VornLogMessage(VORN_LOG_ERROR, "Selected cage %d is not available for [%02u:%03u].\n", static_cast<int>(Cage),
                           at.Segment, at.Bus);
            result = VORN_STATUS_OPTION_NOT_SUPPORTED;
            // Leaves only this device's turn; the walk continues with the next one.
            return;
        }
        _VornFoldFeatureStatus(Device, VornSetMaxPower(Device, Value, index), MAX_POWER_NOT_SUPPORTED,
                               "The same max power setting has been selected - no change is needed.\n",
                               "VornSetMaxPower status", &result);
    });
    return _VornWalkStatus(walked, result);
}

VORN_STATUS VornSetDevicesOption(VORN_LIST* List, const char* Option)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornSetDevicesOption");
    VORN_STATUS result = VORN_SUCCESS;
    // A loop of its own, because an unexpected status must return at once, while
    // _VornForEachDevice ends early only for a stop.
    for (VORN_LIST_NODE* item = VornListGetHead(List); item != nullptr; item = VornListGetNext(item)) {
        if (VornIsStopRequested()) {
            return VORN_STATUS_INTERRUPTED;
        }
        VORN_DEVICE* device = VornGetDevice(item);
        // The two driver states are tested before FirstNode, since such a device has no
        // initialised port either and would otherwise get the less exact message.
        if (device->State == VORN_DEVICE_BASE_DRIVER_TOO_OLD) {
            VornLogMessage(VORN_LOG_ERROR, "Device does not have a supported driver present.\n");
            result = VORN_STATUS_BASE_DRIVER_TOO_OLD;
            continue;
        }
        if (device->State == VORN_DEVICE_NO_BASE_DRIVER) {
            VornLogMessage(VORN_LOG_ERROR, "Device does not have a driver present.\n");
            result = VORN_STATUS_NO_BASE_DRIVER;
            continue;
        }
        // No port came up, so there is no adapter to write the option through.
        if (device->FirstNode == nullptr) {
            VornLogMessage(VORN_LOG_ERROR, "Device cannot be accessed.\n");
            result = VORN_STATUS_ADAPTER_ACCESS;
            continue;
        }
        // Asked again right before the change; any answer but success keeps the option from being
        // written to this device.
        VORN_STATUS status = VornCheckFwRecoveryMode(device);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornCheckFwRecoveryMode status", status);
            result = status;
            continue;
        }
        // Success leaves result alone, so an earlier device's problem is still reported after a
        // later one was changed.
        status = VornSetPortOption(device, Option);
        switch (status) {
        case VORN_SUCCESS:
            printf("New configuration was set: %s\n", Option);
            printf("Restart the system to apply the changes.\n");
            break;
        case VORN_STATUS_SAME_OPTION:
            printf("The same port option has been selected - no change is needed.\n");
            result = VORN_STATUS_SAME_OPTION;
            break;
        case VORN_STATUS_OPTION_PENDING:
            printf("Specified port option is already pending.\n");
            // An option that is already pending answers with the same status as one already
            // active; only the printed text differs.
            result = VORN_STATUS_SAME_OPTION;
            break;
        default:
            VORN_TRACE_STATUS("VornSetPortOption status", status);
            // Ends the walk: devices already changed keep their new option, and the following ones
            // are not touched.
            return status;
        }
    }
    return result;
}

// Carries out -set: three words are features, and any other text is taken as the name of a port
// option. Cage matters for max_pwr only.
VORN_STATUS VornSetDevicesFeature(VORN_LIST* List, const char* Feature, const char* Value, uint32_t Cage)
{
    const std::string_view feature = Feature != nullptr ? Feature : "";
    if (feature.empty()) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_STATUS status = VORN_SUCCESS;
    if (feature == "tx_balancing") {
        status = VornSetDevicesTxbalancing(List, Value);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornSetDevicesTxbalancing status", status);
        }
    } else if (feature == "siov") {
        status = VornSetDevicesSiovMode(List, Value);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornSetDevicesSiovMode status", status);
        }
    } else if (feature == "max_pwr") {
        // A cage outside 1-8 is refused before any device is read.
        if (Cage < 1 || Cage > VORN_CAGE_COUNT) {
            VORN_TRACE_STATUS("VornSetDevicesMaxPower status", VORN_STATUS_OUT_OF_RANGE);
            return VORN_STATUS_OUT_OF_RANGE;
        }
        // Loads the cages so that the next step can see which are present. Any failure here, on
        // whichever device, stops the change before anything is written.
        status = VornGetDevicesMaxPowerData(List);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornGetDevicesMaxPowerData status", status);
            return status;
        }
        status = VornSetDevicesMaxPower(List, Value, Cage);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornSetDevicesMaxPower status", status);
        }
    } else {
        // Feature holds the whole -set text in this case, as VornGetStringCmdLineArgument splits
        // only texts with a feature word. Value is not used.
        status = VornSetDevicesOption(List, Feature);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornSetDevicesOption status", status);
        }
    }
    return status;
}

void VornDumpDevicesList(VORN_LIST* List)
{
    int number = 0;
    // The answer is not needed: after a stop signal the dump simply ends early.
    _VornForEachDevice(List, [&](VORN_DEVICE* Device) {
        // Counts from 0, so "Device 0" here is number 1 in the list views.
        printf("Device %d:\n", number++);
        for (VORN_LIST_NODE* item = VornListGetHead(&Device->Ports); item != nullptr; item = VornListGetNext(item)) {
            VORN_PORT* port = _VornGetPort(item);
            if (port == nullptr || port->Node == nullptr) {
                printf("Corrupted List. Port->Device is NULL\n");
                // Leaves the port loop only; the type, description and options of the device are
                // still printed.
                break;
            }
            const KEL_DEVICE_LOCATION location = *VembGetAdapterLocation(port->Node);
            const auto name = _VornBrandingName(location);
            printf("[%02u:%03u:%03u:%02u] %s\n", static_cast<unsigned>(location.Segment),
                   static_cast<unsigned>(location.Bus), static_cast<unsigned>(KelLocationDevice(location)),
                   static_cast<unsigned>(KelLocationFunction(location)), name.data());
        }
        printf("  Type:                %d\n", static_cast<int>(Device->Type));
        printf("  Description:         %s\n", Device->Description);
        // The option fields are read only for a device of this type, the same condition that
        // VornIsActiveOptionValid uses.
        if (Device->Type == VORN_DEVICE_TYPE_PORT_OPTIONS) {
            const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
            printf("  OptionsCount:        %d\n", static_cast<int>(uvo.OptionsCount));
            printf("  ActiveOption:        %d\n", uvo.ActiveOption);
            printf("  ForcedOption:        %d\n", uvo.ForcedOption);
            printf("  ValidOption:         %d\n", uvo.ValidOption);
            printf("  PendingOption:       %d\n", uvo.PendingOption);
            printf("  ValidPendingOption:  %d\n", uvo.ValidPendingOption);
            printf("  Options:             %p\n", static_cast<void*>(uvo.Options));
            // Without a table the span gets length 0, so a count without a table cannot send the
            // loop through a null pointer.
            for (const VORN_PORT_OPTION& option : std::span(uvo.Options, uvo.Options != nullptr ? uvo.OptionsCount : 0)) {
                printf("  Description:         %s\n", option.Description);
                printf("  IsOptionInvalid:     %d\n", option.IsOptionInvalid);
                printf("  PmdCount:            %d\n", option.PmdCount);
                printf("  Speed:               ");
                for (uint32_t speed : option.Speed) {
                    printf("%d ", static_cast<int>(speed));
                }
                printf("\n");
            }
        }
        printf("\n");
    });
}

// The adapter list: scanning the host into nodes, the sorted list, node initialisation
// through the adapter access library and the family set-ups, release, and accessors.
#include "vemb/src/vembapi.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "adapters/module0/module0.h"
#include "adapters/module3/module3.h"
#include "adapters/module5/module5.h"
#include "adapters/module7/module7.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/pci_i.h"
#include "kel/src/strings.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/uvo_d.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtraffic.h"

namespace {

// Builds linked lists of adapter nodes from a bus scan, a virtual function scan or single
// locations, and takes them down again. Each list builder makes a zeroed temporary node, runs it
// through InitializeNode and appends a shallow copy; from then on the copy owns the handle and
// buffers, and only the temporary record is freed. InitializeNode brings up the adapter, fills the
// family slots and calls the family hooks, while VembReleaseAdapter takes this back. The device-ID
// filter is process-wide state read by the bus scan. No locks are taken here, so callers must
// serialise changes to a list or the filter.
struct NodeDeleter {
    void operator()(VEMB_ADAPTER_NODE* Node) const { KEL_FREE(Node); }
};
// A node record being built, freed when it goes out of scope.
using TemporaryNode = std::unique_ptr<VEMB_ADAPTER_NODE, NodeDeleter>;

// Zeroing is part of the contract: a null handle and null buffers mean "not made yet" to the rest
// of the code. InitializeNode would take a stray non-null handle for an earlier adapter and try to
// release it. Callers get null when memory runs out.
VEMB_ADAPTER_NODE* AllocateNode()
{
    auto* node = static_cast<VEMB_ADAPTER_NODE*>(KEL_ALLOCATE(sizeof(VEMB_ADAPTER_NODE)));
    if (node != nullptr) {
        std::memset(node, 0, sizeof(*node));
    }
    return node;
}

// ---- device-ID filter: the caller's array, process-wide ----

struct DeviceIdFilter {
    // Borrowed from the caller and not copied, so the array must stay valid until the filter is
    // cleared or replaced.
    const VEMB_DEVICE_ID_FILTER_ENTRY* Entries = nullptr;
    uint32_t Count = 0;
};
DeviceIdFilter InstalledFilter;

bool FieldMatches(uint16_t Wanted, uint16_t Actual) { return Wanted == VEMB_DEVICE_ID_ANY || Wanted == Actual; }

bool PassesDeviceIdFilter(const KEL_DEVICE& Device)
{
    // Without an installed filter each device passes; a null array or a zero count is enough for
    // that.
    if (InstalledFilter.Entries == nullptr || InstalledFilter.Count == 0) {
        return true;
    }
    for (uint32_t index = 0; index < InstalledFilter.Count; index++) {
        const VEMB_DEVICE_ID_FILTER_ENTRY& entry = InstalledFilter.Entries[index];
        // Entries are alternatives, but the four fields inside one entry must all match. An entry
        // with a vendor ID and VEMB_DEVICE_ID_ANY in the other three fields accepts any device of
        // that vendor.
        if (FieldMatches(entry.VendorID, Device.VendorID) && FieldMatches(entry.DeviceID, Device.DeviceID) &&
            FieldMatches(entry.SubsystemVendorID, Device.SubsystemVendorID) &&
            FieldMatches(entry.SubsystemID, Device.SubsystemID)) {
            return true;
        }
    }
    return false;
}

// Decides by the kind of scan requested, before the device-ID filter is asked. An unknown
// FilterType matches no device, so such a scan gives an empty list and not a full one.
bool PassesFilterType(uint32_t FilterType, const KEL_DEVICE_LOCATION& Location, const KEL_DEVICE& Device)
{
    switch (FilterType) {
    case VEMB_FILTER_ALL:
        return true;
    case VEMB_FILTER_NETWORK_CLASS:
        // Base class 2 is the PCI class of network controllers.
        return Device.BaseClass == 2;
    case VEMB_FILTER_CLAIMED_BY_MODULE: {
        // The module search runs on what the lookup filled, also after a failure.
        KEL_VENDOR_INFORMATION vendorInfo{};
        const KEL_STATUS status = KelGetVendorInformationFromKelDevice(&Device, &vendorInfo);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetVendorInformationFromKelDevice failed (Error %X)!\n", status);
        }
        return KelFindModuleForVendorInfo(&vendorInfo, nullptr);
    }
    case VEMB_FILTER_SECONDARY_LIST:
        return KelIsDeviceInModuleSecondaryList(&Location);
    case VEMB_FILTER_MODULE_5_OR_7:
        return KelModuleIsSupportedDevice(&Location, 5) || KelModuleIsSupportedDevice(&Location, 7);
    default:
        return false;
    }
}

// Adds a copy of a node that was just set up; when no copy can be made, the adapter the
// node may hold is released so that it does not stay registered with nobody holding it.
VEMB_ADAPTER_NODE* AddSetUpNode(VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE** Head)
{
    // On success both records hold the same handle and buffer pointers. The caller may then free
    // only the temporary record, as NodeDeleter does; releasing the adapter through it would pull
    // the adapter from under the listed copy.
    VEMB_ADAPTER_NODE* copy = _VembAddAdapterToList(Node, Head);
    // A node without a handle needs no release, because InitializeNode prepares the test buffers
    // only after the adapter has come up.
    if (copy == nullptr && Node->AdapterHandle != nullptr) {
        VembReleaseAdapter(Node);
    }
    return copy;
}

// ---- node initialisation ----

// What initialisation made for the node itself, apart from the adapter.
void FreeNodeResources(VEMB_ADAPTER_NODE* Node)
{
    // Pointers are nulled as they are freed because this can run more than once on a node: both a
    // release and a repeated initialisation call it. The counter count drops to 0 together with
    // its array, so no reader walks counters that are gone.
    KEL_FREE(Node->HardwareStatsBuffer);
    Node->HardwareStatsBuffer = nullptr;
    // The packet builder is one block of the test-packet builder.
    KEL_FREE(Node->PacketBuilder);
    Node->PacketBuilder = nullptr;
    KEL_FREE(Node->QueueCounters);
    Node->QueueCounters = nullptr;
    Node->QueueCounterCount = 0;
}

// What transmit/receive tests need in the node: a freshly shuffled random table, the
// packet builder and one counter per receive queue. A failure here does not fail the
// initialisation; the tests that need the missing part report it.
void PrepareTransmitReceive(VEMB_ADAPTER_NODE* Node)
{
    _VembShuffleRandomTable(Node, 1);
    // Nothing of an earlier preparation may be left behind unreferenced.
    KEL_FREE(Node->PacketBuilder);
    Node->PacketBuilder = nullptr;
    KEL_FREE(Node->QueueCounters);
    Node->QueueCounters = nullptr;
    Node->QueueCounterCount = 0;
    _VembCreatePacketBuilder(Node);
    const uint64_t queues = KelGetRxQueueCount(Node->AdapterHandle);
    // The product is formed in 64 bits so that the check below can see an oversized value. If a
    // counter took 16 bytes, 0x10000000 queues would need 0x100000000 bytes, which would wrap to 0
    // in 32 bits.
    const uint64_t bytes = queues * sizeof(VEMB_QUEUE_COUNTER);
    // A count the allocator's size cannot hold gets no counters rather than too few.
    if (bytes == 0 || bytes > UINT32_MAX) {
        return;
    }
    Node->QueueCounters = static_cast<VEMB_QUEUE_COUNTER*>(KEL_ALLOCATE(static_cast<uint32_t>(bytes)));
    // The count is set only once the array exists. When the allocation fails it stays 0, and
    // _VembQueueCounterCount reports no counters.
    if (Node->QueueCounters != nullptr) {
        std::memset(Node->QueueCounters, 0, static_cast<size_t>(bytes));
        Node->QueueCounterCount = static_cast<uint32_t>(queues);
    }
}

enum class CopyRule {
    UpToSize,  // at most the given size of the record
    Whole,     // the whole record, whatever the size
};

// Common body of the public initialisers. It first takes the location and the device record into
// the node and, if asked to, goes on to replace any earlier adapter, choose the family and prepare
// the test state. Copy says whether Size bounds the record, and PassEveryStatus whether the
// library's own error codes reach the caller.
KEL_STATUS InitializeNode(KEL_DEVICE_LOCATION Location, const void* DeviceInfo, uint32_t Size, CopyRule Copy,
                          uint8_t Initialize, uint32_t InitFlags, VEMB_ADAPTER_NODE* Node, bool PassEveryStatus)
{
    if (Node == nullptr) {
        KelDebugPrint(VEMB_DEBUG_NODE, "Adapter needs to be not NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    Node->InitFlags = InitFlags;
    static constexpr uint8_t ZeroPrefix[8] = {};
    // A location whose first eight bytes are zero counts as not given, and the node keeps the one
    // it already has.
    if (std::memcmp(&Location, ZeroPrefix, sizeof(ZeroPrefix)) != 0) {
        Node->Location = Location;
    }

    // The record handed to the library is always the node's own bounded copy.
    void* record = nullptr;
    if (DeviceInfo != nullptr) {
        // In UpToSize mode a record under four bytes is not shown to KelIsKelDevice and is treated
        // as a PCI header. With CopyRule::Whole, Size is ignored and the caller must supply a
        // complete record.
        const bool isKelDevice = (Copy == CopyRule::Whole || Size >= sizeof(uint32_t)) && KelIsKelDevice(DeviceInfo);
        if (isKelDevice) {
            // Taking the smaller size keeps the copy inside both the caller's record and the
            // node's field. A short record leaves the tail of the field as it was, which is zero
            // in a fresh node.
            const size_t length = Copy == CopyRule::Whole ? sizeof(KEL_DEVICE)
                                                          : std::min<size_t>(sizeof(KEL_DEVICE), Size);
            std::memcpy(&Node->DeviceInformation, DeviceInfo, length);
            KelGetPciDeviceFromKelDevice(&Node->DeviceInformation, &Node->PciDevice);
            record = &Node->DeviceInformation;
        } else {
            const size_t length = Copy == CopyRule::Whole ? sizeof(KEL_PCI_DEVICE)
                                                          : std::min<size_t>(sizeof(KEL_PCI_DEVICE), Size);
            std::memcpy(&Node->PciDevice, DeviceInfo, length);
            record = &Node->PciDevice;
        }
    } else if (KelIsVirtualDeviceLocation(&Node->Location)) {
        // With no record given, the one stored in the node by an earlier call is used.
        // VembInitializeAdapter relies on this to bring up a node that is already listed.
        record = &Node->DeviceInformation;
    } else {
        record = &Node->PciDevice;
    }

    // Describing a device ends here: the handle, the family slots and the buffers are not touched,
    // and an adapter the node already holds stays up.
    if (Initialize == 0) {
        return KEL_SUCCESS;
    }

    KelDebugPrint(VEMB_DEBUG_NODE, "VEMB Initializing adapter\n");
    if (Node->AdapterHandle != nullptr) {
        // Everything the earlier initialisation made goes, not only the adapter.
        KelDebugPrint(VEMB_DEBUG_NODE, "Adapter needs to be released first\n");
        FreeNodeResources(Node);
        // The old adapter has to go before KelInitializeAdapter stores the new handle in the same
        // field, or the old handle would be lost.
        KelReleaseAdapter(Node->AdapterHandle);
        Node->AdapterHandle = nullptr;
    }

    const KEL_STATUS status = KelInitializeAdapter(Node->Location, record, &Node->AdapterHandle, InitFlags);
    KelDebugPrint(VEMB_DEBUG_NODE, "KelInitializeAdapter returns %x\n", status);
    if (status != KEL_SUCCESS) {
        // The handle is cleared whatever the library left in it, because the list code takes a
        // non-null handle as an adapter that has to be released.
        Node->AdapterHandle = nullptr;
        // Callers of the bounded variant see two library errors unchanged, exclusive PCI resources
        // and an unsupported admin queue API. Other failures are folded into one general status.
        if (PassEveryStatus || status == KEL_STATUS_PCI_RESOURCES_EXCLUSIVE ||
            status == VEMB_STATUS_ADMIN_QUEUE_API_UNSUPPORTED) {
            return status;
        }
        return VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER;
    }
    KelSetVembAdapter(Node->AdapterHandle, Node);

    // A node of no known family keeps empty slots.
    _VembInitializeFamilyFunctions(Node->Location, Node);
    // The status of this hook is dropped, unlike that of the loopback hook at the end.
    if (Node->FamilyFunctions.VembFuncInitializeFamily != nullptr) {
        Node->FamilyFunctions.VembFuncInitializeFamily(Node);
    }

    // Either flag is enough to have the address read into the node.
    if ((InitFlags & (VEMB_INIT_FLAG_READ_MAC_ADDRESS | VEMB_INIT_FLAG_TRANSMIT_RECEIVE)) != 0) {
        KelDebugPrint(VEMB_DEBUG_NODE, "Reading MAC address\n");
        KelReadAdapterMacAddress(Node->AdapterHandle, Node->MacAddress);
    }
    // Drops a progress callback left over from earlier use. On a fresh node the call answers that
    // none was registered, which is expected and ignored.
    VembUnregisterAdapterTimerCallback(Node);
    // Clearing the area also makes VembGetTestWorkArea return null until a test has written a
    // non-zero first word.
    std::memset(Node->TestWorkArea, 0, sizeof(Node->TestWorkArea));
    if ((InitFlags & VEMB_INIT_FLAG_TRANSMIT_RECEIVE) != 0) {
        PrepareTransmitReceive(Node);
    }
    std::memset(Node->LinkState, 0, sizeof(Node->LinkState));

    // This runs last and its status becomes the result. A failure returned here therefore leaves
    // an adapter that is up, and a caller that gives up on the node must look at AdapterHandle and
    // release it.
    if (Node->FamilyFunctions.VembFuncSetPreferredLoopbackMode != nullptr) {
        return Node->FamilyFunctions.VembFuncSetPreferredLoopbackMode(Node, InitFlags);
    }
    return KEL_SUCCESS;
}

// ---- family choice ----

typedef bool (*VEMB_MODULE_CLAIM)(const KEL_DEVICE_LOCATION* Location);
typedef KEL_STATUS (*VEMB_FAMILY_SETUP)(VEMB_ADAPTER_NODE* Node);

struct FamilySetup {
    VEMB_MODULE_CLAIM Claims;
    VEMB_FAMILY_SETUP Setup;
};

// Asked in this order; the first module that claims the location fills the slots.
constexpr FamilySetup FamilySetups[] = {
    {KelModule0IsSupportedDevice, _VembGemrixSetupFamilyFunctions},
    {KelModule3IsSupportedDevice, _VembTolvaSetupFamilyFunctions},
    {KelModule5IsSupportedDevice, _VembQorvSetupFamilyFunctions},
    {KelModule7IsSupportedDevice, _VembUvoSetupFamilyFunctions},
};

}  // namespace

// ---- device-ID filter ----

KEL_STATUS VembSetDeviceIdFilter(const VEMB_DEVICE_ID_FILTER_ENTRY* Filter, uint32_t Count)
{
    if (Filter == InstalledFilter.Entries || Count == InstalledFilter.Count) {
        return KEL_INVALID_PARAMETER;
    }
    // The filter takes effect with the next bus scan; lists that exist already are not filtered
    // again.
    InstalledFilter.Entries = Filter;
    InstalledFilter.Count = Count;
    return KEL_SUCCESS;
}

KEL_STATUS VembClearDeviceIdFilter()
{
    // Ends the use of the caller's array, which may be freed afterwards. The call also succeeds
    // when no filter is installed.
    InstalledFilter = {};
    return KEL_SUCCESS;
}

// ---- the list ----

void _VembScanForAdapters(uint32_t FilterType, uint8_t Initialize, VEMB_ADAPTER_NODE** Head)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s(%u, %s, %s)\n", "_VembScanForAdapters", FilterType,
                  Initialize != 0 ? "Initialize" : "Do not Initialize", Head != nullptr ? "Not Null" : "Null");
    if (Head == nullptr) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "Empty adapter list provided\n");
        return;
    }
    // An old list is released and freed before the scan, even if the scan then fails. Pointers to
    // its nodes are invalid from here on.
    if (*Head != nullptr) {
        VembFreeAdapterList(Head);
    }

    const uint32_t capacity = KelGetDeviceCount();
    if (capacity == 0) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "No devices detected on the bus\n");
        return;
    }
    struct LocationsDeleter {
        void operator()(KEL_DEVICE_LOCATION* Locations) const { KEL_FREE(Locations); }
    };
    std::unique_ptr<KEL_DEVICE_LOCATION, LocationsDeleter> locations;
    // The allocator is given a 32-bit size, so the limit is tested by division before multiplying.
    // A wrapped product would yield a buffer too small for the memset and the scan. A refused
    // capacity leaves the pointer empty and shares the exit for a failed allocation.
    if (capacity <= UINT32_MAX / sizeof(KEL_DEVICE_LOCATION)) {
        locations.reset(static_cast<KEL_DEVICE_LOCATION*>(KEL_ALLOCATE(capacity * sizeof(KEL_DEVICE_LOCATION))));
    }
    if (!locations) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "Unable to allocate memory for scanning the bus\n");
        return;
    }
    std::memset(locations.get(), 0, capacity * sizeof(KEL_DEVICE_LOCATION));

    // The count goes in as the capacity of the array and comes back as the number of devices
    // found.
    uint32_t count = capacity;
    const KEL_STATUS status = KelScanForDevices(locations.get(), &count);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "Unable to scan the bus (Error 0x%X)\n", status);
        return;
    }
    // More devices than the array has entries makes the scan end with an empty list; the indexes
    // past capacity must not be read.
    if (count > capacity) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN,
                      "Device count returned by KelScanForDevices (%u) is bigger than the allowed maximum (%u)\n",
                      count, capacity);
        return;
    }

    for (uint32_t index = 0; index < count; index++) {
        const KEL_DEVICE_LOCATION& location = locations.get()[index];
        KEL_DEVICE device{};
        const KEL_STATUS deviceStatus = KelGetDeviceInformation(location, &device);
        if (deviceStatus != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetDeviceInformation failed (Error %X)!\n", deviceStatus);
            // One unreadable device costs only its own entry, and the scan goes on with the next.
            continue;
        }
        if (!PassesFilterType(FilterType, location, device) || !PassesDeviceIdFilter(device)) {
            continue;
        }
        TemporaryNode node(AllocateNode());
        if (!node) {
            continue;
        }
        // A node whose initialisation failed is still listed, without an adapter.
        VembInitializeAdapterNodeSafe(location, &device, sizeof(device), Initialize, 0, node.get());
        // The result is not needed: if no copy could be made, the device is missing from the list
        // and the loop continues.
        AddSetUpNode(node.get(), Head);
    }
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Exiting %s\n", "_VembScanForAdapters");
}

KEL_STATUS VembGenerateAdapterList(uint32_t FilterType, uint8_t Initialize, VEMB_ADAPTER_NODE** Head)
{
    _VembScanForAdapters(FilterType, Initialize, Head);
    // The scan returns no status, so an empty list is the only sign of trouble. A failed scan and
    // a scan that matched no device give the caller the same error.
    if (Head == nullptr || *Head == nullptr) {
        return KEL_STATUS_ADAPTER_LIST_NOT_GENERATED;
    }
    _VembSortAdapterList(Head, _VembCompareAdapterLocations);
    return KEL_SUCCESS;
}

// Returns 1 when A comes before B, 2 when it comes after and 0 when both are at the same place.
// The sort depends on the value 1, so another comparator must follow the same convention.
uint32_t _VembCompareAdapterLocations(const VEMB_ADAPTER_NODE* A, const VEMB_ADAPTER_NODE* B)
{
    const KEL_DEVICE_LOCATION& a = A->Location;
    const KEL_DEVICE_LOCATION& b = B->Location;
    // The keys run from most to least significant and the first difference decides. On the same
    // segment, bus 3 device 31 against bus 10 device 0 gives 1 because 3 < 10; the device numbers
    // are not reached.
    const uint32_t keysA[] = {a.Segment, a.Bus, KelLocationDevice(a), KelLocationFunction(a)};
    const uint32_t keysB[] = {b.Segment, b.Bus, KelLocationDevice(b), KelLocationFunction(b)};
    for (size_t key = 0; key < std::size(keysA); key++) {
        if (keysA[key] < keysB[key]) {
            return 1;
        }
        if (keysA[key] > keysB[key]) {
            return 2;
        }
    }
    return 0;
}

// Insertion sort that relinks the nodes and does not move their contents, so pointers to nodes
// stay valid while Head may change. From 5, 2, 7, 2' the sorted part grows as 5, then 2 5, then 2
// 5 7, then 2 2' 5 7. The work grows with the square of the length.
void _VembSortAdapterList(VEMB_ADAPTER_NODE** Head, VEMB_NODE_COMPARATOR Comparator)
{
    if (Head == nullptr || *Head == nullptr || Comparator == nullptr) {
        return;
    }
    VEMB_ADAPTER_NODE* sorted = *Head;
    VEMB_ADAPTER_NODE* rest = sorted->Next;
    // Cuts the first node off as a sorted list of one. Its successor was saved on the line before,
    // otherwise the remainder would be lost here.
    sorted->Next = nullptr;
    while (rest != nullptr) {
        VEMB_ADAPTER_NODE* node = rest;
        rest = rest->Next;
        // In front of the first sorted node that is greater: equal nodes keep their order.
        VEMB_ADAPTER_NODE** link = &sorted;
        while (*link != nullptr && Comparator(node, *link) != 1) {
            link = &(*link)->Next;
        }
        node->Next = *link;
        *link = node;
    }
    *Head = sorted;
}

// Appends a shallow copy at the tail and returns it, or null without touching the list. Pointers
// inside the record are shared with the source, so only one of the two records may later be
// released.
VEMB_ADAPTER_NODE* _VembAddAdapterToList(const VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE** Head)
{
    if (Node == nullptr || Head == nullptr) {
        return nullptr;
    }
    VEMB_ADAPTER_NODE* copy = AllocateNode();
    if (copy == nullptr) {
        return nullptr;
    }
    *copy = *Node;
    // The source's link is not carried over; it would attach foreign nodes behind the new tail.
    copy->Next = nullptr;
    // Walking the address of the link instead of the node lets an empty list and a filled one
    // share the same store.
    VEMB_ADAPTER_NODE** link = Head;
    while (*link != nullptr) {
        link = &(*link)->Next;
    }
    *link = copy;
    return copy;
}

// Lists the location even if its initialisation fails, so a returned node does not prove that an
// adapter is up and the caller has to check AdapterHandle. VembAddDeviceLocationToList is stricter
// and drops such a node.
VEMB_ADAPTER_NODE* VembAddPciLocationToList(VEMB_ADAPTER_NODE** Head, KEL_DEVICE_LOCATION Location,
                                            const KEL_PCI_DEVICE* Header, uint8_t Initialize, uint32_t InitFlags)
{
    static constexpr const char* Name = "VembAddPciLocationToList";
    if (Head == nullptr) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "AdapterList is NULL (in %s)\n", Name);
        return nullptr;
    }
    TemporaryNode node(AllocateNode());
    if (!node) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Failed to allocate memory for Adapter Node (in %s)\n", Name);
        return nullptr;
    }
    KEL_PCI_DEVICE header{};
    if (Header != nullptr) {
        header = *Header;
    } else {
        // The length is passed in 32-bit words, not bytes, hence the division.
        KelReadPciDevice(Location, reinterpret_cast<uint32_t*>(&header), sizeof(header) / sizeof(uint32_t));
    }
    VembInitializeAdapterNodeSafe(Location, &header, sizeof(header), Initialize, InitFlags, node.get());
    // Puts the header into the node as given or read, whatever the initialisation left in this
    // field.
    node->PciDevice = header;
    return AddSetUpNode(node.get(), Head);
}

VEMB_ADAPTER_NODE* VembAddDeviceLocationToList(VEMB_ADAPTER_NODE** Head, KEL_DEVICE_LOCATION Location,
                                               const KEL_DEVICE* Device, uint8_t Initialize, uint32_t InitFlags)
{
    static constexpr const char* Name = "VembAddDeviceLocationToList";
    if (Head == nullptr) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "AdapterList is NULL (in %s)\n", Name);
        return nullptr;
    }
    TemporaryNode node(AllocateNode());
    if (!node) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Failed to allocate memory for Adapter Node (in %s)\n", Name);
        return nullptr;
    }
    KEL_DEVICE device{};
    if (Device != nullptr) {
        device = *Device;
    } else {
        const KEL_STATUS status = KelGetDeviceInformation(Location, &device);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "KelGetDeviceInformation returned error 0x%X (in %s)\n", status,
                          Name);
            return nullptr;
        }
    }
    // Any failure here means that nothing is added. The temporary record frees itself on return,
    // but the adapter behind it does not, so it has to be released explicitly.
    KEL_STATUS status = VembInitializeAdapterNodeSafe(Location, &device, sizeof(device), Initialize, InitFlags,
                                                      node.get());
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "VembInitializeAdapterNodeSafe returned error 0x%X (in %s)\n", status,
                      Name);
        // A family hook can fail after the adapter came up: the node goes, so does the adapter.
        if (node->AdapterHandle != nullptr) {
            VembReleaseAdapter(node.get());
        }
        return nullptr;
    }
    // Gives the node the PCI view of the same device, so both records in the listed node describe
    // one location.
    status = KelGetPciDeviceFromKelDevice(&device, &node->PciDevice);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "KelGetPciDeviceFromKelDevice returned error 0x%X (in %s)\n", status,
                      Name);
        VembReleaseAdapter(node.get());
        return nullptr;
    }
    node->DeviceInformation = device;
    return AddSetUpNode(node.get(), Head);
}

void _VembScanForVfAdapters(KEL_ADAPTER_HANDLE Handle, VEMB_ADAPTER_NODE** Head)
{
    if (Head == nullptr) {
        return;
    }
    if (*Head != nullptr) {
        VembFreeAdapterList(Head);
    }
    // The first call tells the number (the module fills at most the capacity it is given),
    // the second fills an array of that size.
    KEL_DEVICE_LOCATION probe{};
    // The probe has room for one entry, so the count passed in must be 1.
    uint32_t count = 1;
    KEL_STATUS status = KelGetVirtualFunctionList(Handle, &probe, &count);
    struct LocationsDeleter {
        void operator()(KEL_DEVICE_LOCATION* Locations) const { KEL_FREE(Locations); }
    };
    std::unique_ptr<KEL_DEVICE_LOCATION, LocationsDeleter> locations;
    if (status == KEL_SUCCESS && count != 0 && count <= UINT32_MAX / sizeof(KEL_DEVICE_LOCATION)) {
        locations.reset(static_cast<KEL_DEVICE_LOCATION*>(KEL_ALLOCATE(count * sizeof(KEL_DEVICE_LOCATION))));
    }
    // Remembers how many entries the array holds, because the second call overwrites count.
    const uint32_t capacity = count;
    if (locations) {
        std::memset(locations.get(), 0, capacity * sizeof(KEL_DEVICE_LOCATION));
        status = KelGetVirtualFunctionList(Handle, locations.get(), &count);
    }
    if (status != KEL_SUCCESS || !locations) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "Unable to scan the bus\n");
        return;
    }
    // The number of virtual functions can change between the two calls. With room for 8 and a new
    // count of 10, 8 entries are read; with a new count of 5, only 5 are.
    for (uint32_t index = 0; index < std::min(count, capacity); index++) {
        const KEL_DEVICE_LOCATION& location = locations.get()[index];
        KEL_DEVICE device{};
        const KEL_STATUS deviceStatus = KelGetDeviceInformation(location, &device);
        if (deviceStatus != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetDeviceInformation failed %x!\n", deviceStatus);
            continue;
        }
        TemporaryNode node(AllocateNode());
        if (!node) {
            break;
        }
        // The virtual functions are only described here, without an adapter;
        // VembInitializeVfAdapters brings them up later.
        VembInitializeAdapterNodeSafe(location, &device, sizeof(device), 0, 0, node.get());
        if (AddSetUpNode(node.get(), Head) == nullptr) {
            // Running out of memory ends this loop, whereas the bus scan tries the next device.
            // The nodes added so far stay in the list.
            break;
        }
    }
}

KEL_STATUS _VembGenerateVfAdapterList(KEL_ADAPTER_HANDLE Handle, VEMB_ADAPTER_NODE** Head)
{
    _VembScanForVfAdapters(Handle, Head);
    // A device without virtual functions also ends in the error, since its list is empty.
    return Head != nullptr && *Head != nullptr ? KEL_SUCCESS : KEL_STATUS_ADAPTER_LIST_NOT_GENERATED;
}

// Lists the virtual functions of Node's adapter but initialises at most the first MaxCount. Nodes
// beyond that number, and those whose initialisation failed, stay in the returned list, so check
// each handle before use. The caller owns the list and hands it to VembFreeAdapterList; null means
// that none was built.
VEMB_ADAPTER_NODE* VembInitializeVfAdapters(VEMB_ADAPTER_NODE* Node, uint32_t MaxCount)
{
    VEMB_ADAPTER_NODE* list = nullptr;
    if (Node == nullptr || _VembGenerateVfAdapterList(Node->AdapterHandle, &list) != KEL_SUCCESS) {
        return list;
    }
    uint32_t index = 0;
    for (VEMB_ADAPTER_NODE* vf = list; vf != nullptr && index < MaxCount; vf = vf->Next, index++) {
        KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, " Found VF #%d at %d/%d.%d\n", index, vf->Location.Bus,
                      vf->Location.DeviceFunction & 0x7F, vf->Location.DeviceFunction >> 7);
        const KEL_STATUS status = VembInitializeAdapter(VEMB_VF_INIT_FLAGS, vf);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(VEMB_DEBUG_TEST_PROGRESS, " Couldn't init VF adapter #%d. Failed code 0x%08x, %s", index,
                          status, KelGetStatusDescription(status));
        }
    }
    return list;
}

uint32_t VembGetAdapterCount(const VEMB_ADAPTER_NODE* First)
{
    uint32_t count = 0;
    for (const VEMB_ADAPTER_NODE* node = First; node != nullptr; node = node->Next) {
        count++;
    }
    return count;
}

// Index counts from 0. An index at or past the end, like an empty list, gives null.
VEMB_ADAPTER_NODE* VembGetAdapterFromList(VEMB_ADAPTER_NODE* First, uint32_t Index)
{
    VEMB_ADAPTER_NODE* node = First;
    for (uint32_t position = 0; node != nullptr && position < Index; position++) {
        node = node->Next;
    }
    return node;
}

// The comparison is by handle value alone, so a null handle finds the first node that has no
// adapter.
VEMB_ADAPTER_NODE* VembFindAdapterByHandle(KEL_ADAPTER_HANDLE Handle, VEMB_ADAPTER_NODE* First)
{
    for (VEMB_ADAPTER_NODE* node = First; node != nullptr; node = node->Next) {
        if (node->AdapterHandle == Handle) {
            return node;
        }
    }
    return nullptr;
}

// Takes down the whole list and sets the caller's pointer to null, so a second call does nothing.
void VembFreeAdapterList(VEMB_ADAPTER_NODE** Head)
{
    if (Head == nullptr) {
        return;
    }
    VEMB_ADAPTER_NODE* node = *Head;
    while (node != nullptr) {
        // The link is read before the node is freed, since the record is gone afterwards.
        VEMB_ADAPTER_NODE* next = node->Next;
        if (node->AdapterHandle != nullptr) {
            VembReleaseAdapter(node);
        }
        KEL_FREE(node);
        node = next;
    }
    *Head = nullptr;
}

// ---- node initialisation and release ----

KEL_STATUS VembInitializeAdapterNodeSafe(KEL_DEVICE_LOCATION Location, const void* DeviceInfo, uint32_t Size,
                                         uint8_t Initialize, uint32_t InitFlags, VEMB_ADAPTER_NODE* Node)
{
    // Size bounds the copy of the record, and most library errors are folded into one general
    // status.
    return InitializeNode(Location, DeviceInfo, Size, CopyRule::UpToSize, Initialize, InitFlags, Node, false);
}

// Takes no size: a full record is read from DeviceInfo, so a shorter buffer would be read past its
// end. Library errors reach the caller unchanged.
KEL_STATUS VembInitializeAdapterNode(KEL_DEVICE_LOCATION Location, const void* DeviceInfo, uint8_t Initialize,
                                     uint32_t InitFlags, VEMB_ADAPTER_NODE* Node)
{
    return InitializeNode(Location, DeviceInfo, 0, CopyRule::Whole, Initialize, InitFlags, Node, true);
}

// Brings up a node from the location and record it already holds. If the node has an adapter, that
// one is released first, so this also serves to start again with other flags.
KEL_STATUS VembInitializeAdapter(uint32_t InitFlags, VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembInitializeAdapterNodeSafe(Node->Location, nullptr, 0, 1, InitFlags, Node);
}

KEL_STATUS _VembInitializeNodeFromLocation(KEL_DEVICE_LOCATION Location, VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The record is wiped without releasing anything. A node that still holds an adapter or
    // buffers must go through VembReleaseAdapter first, or they are lost.
    std::memset(Node, 0, sizeof(*Node));
    if (KelIsVirtualDeviceLocation(&Location)) {
        KEL_DEVICE device{};
        const KEL_STATUS status = KelGetDeviceInformation(Location, &device);
        if (status != KEL_SUCCESS) {
            return status;
        }
        return VembInitializeAdapterNodeSafe(Location, &device, sizeof(device), 0, 0, Node);
    }
    KEL_PCI_DEVICE header{};
    const KEL_STATUS status =
        KelReadPciDevice(Location, reinterpret_cast<uint32_t*>(&header), sizeof(header) / sizeof(uint32_t));
    if (status != KEL_SUCCESS) {
        return status;
    }
    return VembInitializeAdapterNodeSafe(Location, &header, sizeof(header), 0, 0, Node);
}

// Releases the adapter and what hangs on it, but neither frees the node record nor unlinks it;
// that is left to the owner of the record.
KEL_STATUS VembReleaseAdapter(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_FREE(Node->HardwareStatsBuffer);
    // Nulled at once because FreeNodeResources below frees the same field again.
    Node->HardwareStatsBuffer = nullptr;
    // The interrupt tests' DMA pages belong to the adapter: they go before it does.
    _VembFreeInterruptTest(Node);
    VembEngineRoutines._VembFreeRegisterScript(Node);
    _VembFreeThreadContexts(Node, nullptr, Node->PerQueueThreadCount);
    // A node without a handle asks too, and its release fails.
    const KEL_STATUS status = KelReleaseAdapter(Node->AdapterHandle);
    // The handle is forgotten even if the library refused the release, so the node is not released
    // a second time by the list code.
    Node->AdapterHandle = nullptr;
    FreeNodeResources(Node);
    // Whatever error the library reports, the caller sees KEL_INVALID_PARAMETER.
    return status == KEL_SUCCESS ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
}

void _VembClearFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node != nullptr) {
        Node->FamilyFunctions = {};
    }
}

// Old slots are cleared before the modules are asked, so a node does not keep functions of a
// family it no longer belongs to.
KEL_STATUS _VembInitializeFamilyFunctions(KEL_DEVICE_LOCATION Location, VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _VembClearFamilyFunctions(Node);
    for (const FamilySetup& family : FamilySetups) {
        if (family.Claims(&Location)) {
            return family.Setup(Node);
        }
    }
    // No module claimed the location and the slots are empty. InitializeNode ignores this status
    // and tests the slots it uses for null.
    return VEMB_STATUS_FUNCTION_TABLE_INIT_FAILURE;
}

// ---- progress timer ----

KEL_STATUS VembRegisterAdapterTimerCallback(VEMB_ADAPTER_NODE* Node, VEMB_PROGRESS_CALLBACK Callback,
                                            uint32_t Interval, void* UserData)
{
    if (Node == nullptr || Callback == nullptr || Interval == 0) {
        return KEL_INVALID_PARAMETER;
    }
    // A node has room for one callback. A second registration is refused and the first stays, so
    // it must be unregistered before another can take its place.
    if (Node->ProgressTimer.Callback != nullptr) {
        return VEMB_STATUS_CALLBACK_NOT_REGISTERED;
    }
    Node->ProgressTimer = VEMB_PROGRESS_TIMER{Interval, Callback, 0, UserData};
    return KEL_SUCCESS;
}

KEL_STATUS VembUnregisterAdapterTimerCallback(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Whether a callback was present is noted before the timer is wiped, because the returned
    // status depends on it.
    const bool registered = Node->ProgressTimer.Callback != nullptr;
    Node->ProgressTimer = {};
    return registered ? KEL_SUCCESS : VEMB_STATUS_CALLBACK_NOT_REGISTERED;
}

// ---- accessors ----

KEL_ADAPTER_HANDLE VembGetAdapterHandle(const VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? Node->AdapterHandle : nullptr;
}

uint8_t* VembGetAdapterMacAddress(VEMB_ADAPTER_NODE* Node) { return Node != nullptr ? Node->MacAddress : nullptr; }

// The smaller of the array's size and the current queue count is the limit for walking the
// counters. With 8 counters and 16 queues now it is 8, which keeps a reader inside the array; with
// 4 queues it is 4.
uint32_t _VembQueueCounterCount(const VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr || Node->QueueCounters == nullptr) {
        return 0;
    }
    return std::min(Node->QueueCounterCount, KelGetRxQueueCount(Node->AdapterHandle));
}

VEMB_TEST_STATISTICS* VembGetTestStatistics(VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? &Node->TestStatistics : nullptr;
}

void* VembGetHardwareStatsBuffer(const VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? Node->HardwareStatsBuffer : nullptr;
}

// Like the other accessors that return an address, this points into the node itself, so the result
// is valid only as long as the node is.
KEL_DEVICE_LOCATION* VembGetAdapterLocation(VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? &Node->Location : nullptr;
}

KEL_PCI_DEVICE* VembGetAdapterPciDevice(VEMB_ADAPTER_NODE* Node) { return Node != nullptr ? &Node->PciDevice : nullptr; }

KEL_DEVICE* VembGetAdapterDeviceInformation(VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? &Node->DeviceInformation : nullptr;
}

uint32_t VembGetInitFlags(const VEMB_ADAPTER_NODE* Node) { return Node != nullptr ? Node->InitFlags : 0; }

uint32_t VembGetTestState(const VEMB_ADAPTER_NODE* Node) { return Node != nullptr ? Node->TestState : 0; }

// Hands out the work area only when its first four bytes are not all zero, so null can mean an
// unused area as well as a null node.
uint8_t* VembGetTestWorkArea(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return nullptr;
    }
    uint32_t first = 0;
    // Copying the bytes reads the word without requiring the byte array to be aligned for it.
    std::memcpy(&first, Node->TestWorkArea, sizeof(first));
    return first != 0 ? Node->TestWorkArea : nullptr;
}

uint8_t* VembGetLinkStateBlock(VEMB_ADAPTER_NODE* Node) { return Node != nullptr ? Node->LinkState : nullptr; }

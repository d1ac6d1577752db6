// The adapter list library's core: the list of nodes (VEMB_ADAPTER_NODE, one per PCI
// function, in vembnode.h) sorted by location, node initialisation and release, and the
// node accessors.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembstatus.h"

// Init flags this library reads itself; KelInitializeAdapter and the modules give the
// others their meaning.
constexpr uint32_t VEMB_INIT_FLAG_READ_MAC_ADDRESS = 0x20000000;
constexpr uint32_t VEMB_INIT_FLAG_TRANSMIT_RECEIVE = 0x80000000;

// Scan filter types of VembGenerateAdapterList.
constexpr uint32_t VEMB_FILTER_ALL = 1;
constexpr uint32_t VEMB_FILTER_NETWORK_CLASS = 2;
constexpr uint32_t VEMB_FILTER_CLAIMED_BY_MODULE = 3;
constexpr uint32_t VEMB_FILTER_SECONDARY_LIST = 10;
constexpr uint32_t VEMB_FILTER_MODULE_5_OR_7 = 11;

// Init flags a virtual function is brought up with.
constexpr uint32_t VEMB_VF_INIT_FLAGS = 0xFF000000;

// ---- device-ID filter ----

// 0xFFFF in a field matches every value.
struct VEMB_DEVICE_ID_FILTER_ENTRY {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubsystemVendorID;
    uint16_t SubsystemID;
};
static_assert(sizeof(VEMB_DEVICE_ID_FILTER_ENTRY) == 8);
constexpr uint16_t VEMB_DEVICE_ID_ANY = 0xFFFF;

// Installs the caller's array (the caller keeps owning it): 0 when installed, 1 when the
// array or the count is the installed one and nothing changed.
KEL_STATUS VembSetDeviceIdFilter(const VEMB_DEVICE_ID_FILTER_ENTRY* Filter, uint32_t Count);
KEL_STATUS VembClearDeviceIdFilter();

// ---- the list ----

// Scans the host, keeps the functions that the filter type accepts, and sorts them by
// segment, bus, device and function. A list already at *Head is freed first.
// 0xC86B7016 when the list stays empty.
KEL_STATUS VembGenerateAdapterList(uint32_t FilterType, uint8_t Initialize, VEMB_ADAPTER_NODE** Head);
void _VembScanForAdapters(uint32_t FilterType, uint8_t Initialize, VEMB_ADAPTER_NODE** Head);

// 1 when A sorts before B, 2 when after, 0 when equal.
typedef uint32_t (*VEMB_NODE_COMPARATOR)(const VEMB_ADAPTER_NODE* A, const VEMB_ADAPTER_NODE* B);
uint32_t _VembCompareAdapterLocations(const VEMB_ADAPTER_NODE* A, const VEMB_ADAPTER_NODE* B);
// Stable insertion sort of the list.
void _VembSortAdapterList(VEMB_ADAPTER_NODE** Head, VEMB_NODE_COMPARATOR Comparator);

// Appends a heap copy of Node (link cleared); the copy, or null without memory.
VEMB_ADAPTER_NODE* _VembAddAdapterToList(const VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE** Head);
VEMB_ADAPTER_NODE* VembAddPciLocationToList(VEMB_ADAPTER_NODE** Head, KEL_DEVICE_LOCATION Location,
                                            const KEL_PCI_DEVICE* Header, uint8_t Initialize, uint32_t InitFlags);
VEMB_ADAPTER_NODE* VembAddDeviceLocationToList(VEMB_ADAPTER_NODE** Head, KEL_DEVICE_LOCATION Location,
                                               const KEL_DEVICE* Device, uint8_t Initialize, uint32_t InitFlags);

// Virtual functions of an adapter: the list of its virtual-function locations as nodes
// (not initialised), and the same list with the first ones initialised.
void _VembScanForVfAdapters(KEL_ADAPTER_HANDLE Handle, VEMB_ADAPTER_NODE** Head);
KEL_STATUS _VembGenerateVfAdapterList(KEL_ADAPTER_HANDLE Handle, VEMB_ADAPTER_NODE** Head);
// The caller frees the returned list with VembFreeAdapterList.
VEMB_ADAPTER_NODE* VembInitializeVfAdapters(VEMB_ADAPTER_NODE* Node, uint32_t MaxCount);
uint32_t VembGetAdapterCount(const VEMB_ADAPTER_NODE* First);
VEMB_ADAPTER_NODE* VembGetAdapterFromList(VEMB_ADAPTER_NODE* First, uint32_t Index);
VEMB_ADAPTER_NODE* VembFindAdapterByHandle(KEL_ADAPTER_HANDLE Handle, VEMB_ADAPTER_NODE* First);
// Releases every initialised node, frees every node, and leaves *Head null.
void VembFreeAdapterList(VEMB_ADAPTER_NODE** Head);

// ---- node initialisation and release ----

// Stores the location (unless its first 8 bytes are zero), the device information (a
// KEL_DEVICE, or else a configuration header, of Size bytes) and the init flags, and with
// Initialize brings the adapter up and installs the family's operations.
KEL_STATUS VembInitializeAdapterNodeSafe(KEL_DEVICE_LOCATION Location, const void* DeviceInfo, uint32_t Size,
                                         uint8_t Initialize, uint32_t InitFlags, VEMB_ADAPTER_NODE* Node);
// The same with the record copied whole and every KelInitializeAdapter status passed on.
KEL_STATUS VembInitializeAdapterNode(KEL_DEVICE_LOCATION Location, const void* DeviceInfo, uint8_t Initialize,
                                     uint32_t InitFlags, VEMB_ADAPTER_NODE* Node);
// Initialises the node's adapter again from its own location and records.
KEL_STATUS VembInitializeAdapter(uint32_t InitFlags, VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembInitializeNodeFromLocation(KEL_DEVICE_LOCATION Location, VEMB_ADAPTER_NODE* Node);
// Frees what initialisation made and releases the adapter: 0, or 1 for a null node or
// when the adapter release fails (a node without a handle included).
KEL_STATUS VembReleaseAdapter(VEMB_ADAPTER_NODE* Node);

void _VembClearFamilyFunctions(VEMB_ADAPTER_NODE* Node);
// The set-up of the first of modules 0, 3, 5 and 7 that claims the location fills the slots.
KEL_STATUS _VembInitializeFamilyFunctions(KEL_DEVICE_LOCATION Location, VEMB_ADAPTER_NODE* Node);

// ---- progress timer ----

KEL_STATUS VembRegisterAdapterTimerCallback(VEMB_ADAPTER_NODE* Node, VEMB_PROGRESS_CALLBACK Callback,
                                            uint32_t Interval, void* UserData);
KEL_STATUS VembUnregisterAdapterTimerCallback(VEMB_ADAPTER_NODE* Node);

// ---- accessors (null or 0 for a null node) ----

KEL_ADAPTER_HANDLE VembGetAdapterHandle(const VEMB_ADAPTER_NODE* Node);
uint8_t* VembGetAdapterMacAddress(VEMB_ADAPTER_NODE* Node);
VEMB_TEST_STATISTICS* VembGetTestStatistics(VEMB_ADAPTER_NODE* Node);
void* VembGetHardwareStatsBuffer(const VEMB_ADAPTER_NODE* Node);
KEL_DEVICE_LOCATION* VembGetAdapterLocation(VEMB_ADAPTER_NODE* Node);
KEL_PCI_DEVICE* VembGetAdapterPciDevice(VEMB_ADAPTER_NODE* Node);
KEL_DEVICE* VembGetAdapterDeviceInformation(VEMB_ADAPTER_NODE* Node);
uint32_t VembGetInitFlags(const VEMB_ADAPTER_NODE* Node);
uint32_t VembGetTestState(const VEMB_ADAPTER_NODE* Node);
// How many per-queue receive counters a walk may touch: those allocated for the node, and
// no more than its adapter has receive queues.
uint32_t _VembQueueCounterCount(const VEMB_ADAPTER_NODE* Node);
// The work area when its first dword is non-zero, else null.
uint8_t* VembGetTestWorkArea(VEMB_ADAPTER_NODE* Node);
uint8_t* VembGetLinkStateBlock(VEMB_ADAPTER_NODE* Node);

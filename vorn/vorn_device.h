// The tool's device list (one record per physical device, built from the adapter list),
// the device records with their table of family operations, and the views and actions
// that run on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "kel/src/hwbus_i.h"
#include "vemb/src/vembapi.h"
#include "vorn/vorn_list.h"
#include "vorn/vorn_status.h"

struct VORN_DEVICE;

// ---- the family operations table ----

typedef VORN_STATUS (*VORN_DEVICE_OPERATION)(VORN_DEVICE* Device);
typedef VORN_STATUS (*VORN_DEVICE_TEXT_OPERATION)(VORN_DEVICE* Device, const char* Text);
typedef VORN_STATUS (*VORN_DEVICE_MODE_OPERATION)(VORN_DEVICE* Device, uint32_t Mode);
typedef VORN_STATUS (*VORN_DEVICE_CAGE_OPERATION)(VORN_DEVICE* Device, const char* Value, uint8_t Cage);
typedef const char* (*VORN_DEVICE_PORT_QUERY)(VORN_DEVICE* Device, uint32_t PortIndex);
typedef const char* (*VORN_DEVICE_QUERY)(VORN_DEVICE* Device);

// Filled by the device's family back end; a null slot is an operation the family lacks.
struct VORN_WOB_FUNCTIONS {
    VORN_DEVICE_OPERATION CheckDriverCapability;      // 0
    VORN_DEVICE_OPERATION CheckFwRecoveryMode;        // 1
    VORN_DEVICE_OPERATION GetOptions;                 // 2
    VORN_DEVICE_TEXT_OPERATION SetPortOption;         // 3
    VORN_DEVICE_OPERATION PrintPortOptions;           // 4
    VORN_DEVICE_OPERATION GetFirmwareVersion;         // 5
    VORN_DEVICE_PORT_QUERY GetConnectorType;          // 6
    VORN_DEVICE_PORT_QUERY GetPortSpeed;              // 7
    VORN_DEVICE_QUERY GetQuads;                       // 8
    VORN_DEVICE_PORT_QUERY GetLanesPerPfCount;        // 9
    VORN_DEVICE_OPERATION GetTxbalancingData;         // 10
    VORN_DEVICE_MODE_OPERATION SetTxbalancing;        // 11
    VORN_DEVICE_OPERATION GetSiovMode;                // 12
    VORN_DEVICE_MODE_OPERATION SetSiovMode;           // 13
    VORN_DEVICE_OPERATION GetMaxPowerData;            // 14
    VORN_DEVICE_CAGE_OPERATION SetMaxPower;           // 15
};
static_assert(sizeof(VORN_WOB_FUNCTIONS) == 16 * sizeof(void*));
static_assert(offsetof(VORN_WOB_FUNCTIONS, GetConnectorType) == 6 * sizeof(void*));
static_assert(offsetof(VORN_WOB_FUNCTIONS, SetMaxPower) == 15 * sizeof(void*));

// What the text slots answer when the family lacks them.
inline constexpr const char* VORN_NOT_IMPLEMENTED_TEXT = "not implemented";

// ---- records ----

constexpr uint32_t VORN_DESCRIPTION_SIZE = 80;
constexpr uint32_t VORN_CAGE_COUNT = 8;
constexpr uint32_t VORN_PORT_OPTION_LANES = 8;
constexpr uint32_t VORN_BRANDING_NAME_SIZE = 51;  // 50 characters and the terminator

// Device states.
enum : uint32_t {
    VORN_DEVICE_NOT_INITIALIZED = 0,
    VORN_DEVICE_ALL_PORTS_INITIALIZED = 1,
    VORN_DEVICE_SOME_PORTS_INITIALIZED = 2,
    VORN_DEVICE_NO_PORT_INITIALIZED = 3,
    VORN_DEVICE_NO_BASE_DRIVER = 4,
    VORN_DEVICE_BASE_DRIVER_TOO_OLD = 5,
};

// Port states (1 and 3 are also the results merged into the device state).
enum : uint32_t {
    VORN_PORT_NOT_TRIED = 0,
    VORN_PORT_INITIALIZED = 1,
    VORN_PORT_FAILED = 3,
};

// Device types.
enum : uint32_t {
    VORN_DEVICE_TYPE_NONE = 0,
    VORN_DEVICE_TYPE_PORT_OPTIONS = 2,  // module-7 port options read
};

// Feature states (tx_balancing, S-IOV).
enum : uint32_t {
    VORN_FEATURE_UNKNOWN = 0,
    VORN_FEATURE_ENABLED = 1,
    VORN_FEATURE_DISABLED = 2,
};

// One module-7 port option.
struct VORN_PORT_OPTION {
    char Description[VORN_DESCRIPTION_SIZE];
    uint8_t PmdCount;
    uint32_t Speed[VORN_PORT_OPTION_LANES];  // lane speed code per logical port
    uint8_t IsOptionInvalid;
};

// One module-5 link mode; Name is owned (made with KEL_ALLOCATE).
struct VORN_QORV_LINK_MODE {
    uint16_t Id;
    uint16_t NameLength;  // in words
    char* Name;
};

// Power limits of one cage, in half-watts.
struct VORN_CAGE {
    uint16_t Minimum;
    uint16_t Maximum;
    uint16_t Value;
    uint8_t PartNumber;
    uint8_t Present;
};

// One PCI function. The port owns its adapter-list node, which it took out of the list.
struct VORN_PORT {
    VEMB_ADAPTER_NODE* OwnedNode;
    VEMB_ADAPTER_NODE* Node;
    uint32_t State;
};

struct VORN_UVO_DEVICE_DATA {
    uint8_t ActiveOption;
    uint8_t ForcedOption;
    uint8_t ValidOption;
    uint8_t PendingOption;
    uint8_t ValidPendingOption;
    VORN_PORT_OPTION* Options;  // owned array (KEL_ALLOCATE)
    uint32_t OptionsCount;
};

struct VORN_QORV_DEVICE_DATA {
    VORN_QORV_LINK_MODE* LinkModes;  // owned array (KEL_ALLOCATE)
    uint16_t LinkModeCount;
    uint16_t CurrentLinkModeId;
    uint16_t LinkModeElementIndex;
};

struct VORN_VERSION {
    uint16_t Major;
    uint16_t Minor;
    uint16_t Patch;
};

// One physical device: every function of one segment and bus. Created zeroed and held by
// copy in the device list.
struct VORN_DEVICE {
    VORN_WOB_FUNCTIONS Functions;
    VORN_LIST Ports;  // of VORN_PORT, in function order
    VORN_CAGE Cages[VORN_CAGE_COUNT];
    VEMB_ADAPTER_NODE* FirstNode;  // of the first port that initialised; not owned
    uint32_t State;
    uint32_t Type;
    char Description[VORN_DESCRIPTION_SIZE];
    // Each back end uses only its own area; they are kept apart so that neither can be
    // mistaken for the other's owned pointers.
    struct {
        VORN_UVO_DEVICE_DATA Uvo;
        VORN_QORV_DEVICE_DATA Qorv;
    } Family;
    VORN_VERSION FirmwareVersion;
    VORN_VERSION ApiVersion;
    uint32_t TxBalancing;
    uint32_t Siov;
    uint16_t BoardMaxPower;  // half-watts
};

// One back end's supported devices; a record without entries accepts every device of its
// MAC type. Only the vendor and device IDs of an entry are compared.
struct VORN_SUPPORTED_DEVICE {
    uint64_t MacType;  // 0 ends a table
    const VEMB_DEVICE_ID_FILTER_ENTRY* Entries;
    uint32_t EntryCount;
};

// ---- the device list ----

// Builds the list of supported devices.
VORN_STATUS VornGetDevicesList(VORN_LIST* List);
bool VornIsDeviceSupported(VEMB_ADAPTER_NODE* Node);
// Index 0 keeps and initialises every device, otherwise only the Index-th (from 1).
VORN_STATUS VornInitializeDevicesList(VORN_LIST* List, uint32_t Index);
// The device state after merging one port's result (VORN_PORT_INITIALIZED or VORN_PORT_FAILED).
uint32_t VornSetDeviceStatus(uint32_t State, uint32_t PortResult);
// Fills the device's operations from the back end of the module that drives it.
VORN_STATUS VornInitializeWobFunctions(VORN_DEVICE* Device);
// Of the first initialised port, else of the first port: 0, or 1 without ports.
VORN_STATUS VornGetPciLocation(const VORN_DEVICE* Device, KEL_DEVICE_LOCATION* Location);
VORN_STATUS VornGetDeviceId(const VORN_DEVICE* Device, uint16_t* VendorId, uint16_t* DeviceId,
                            uint16_t* SubsystemVendorId, uint16_t* SubsystemId);
// The index (from 1) of the device at the "Segment:Bus" text (decimal numbers), or 0.
uint32_t VornGetDeviceIndex(VORN_LIST* List, const char* Text);
// Releases every port and frees the device's own data: 0, or 10 when a port could not
// be released.
VORN_STATUS VornReleaseDevice(VORN_DEVICE* Device);
// Releases every device and the list: 0, or 10 when a port could not be released.
VORN_STATUS VornReleaseDevicesList(VORN_LIST* List);
bool VornIsActiveOptionValid(const VORN_DEVICE* Device);
const char* VornStateToString(uint32_t State);
// The device of a list node (null for a null node).
VORN_DEVICE* VornGetDevice(const VORN_LIST_NODE* Node);

// ---- the family operations, through the device's table ----

VORN_STATUS VornCheckDriverCapability(VORN_DEVICE* Device);
VORN_STATUS VornCheckFwRecoveryMode(VORN_DEVICE* Device);
VORN_STATUS VornGetOptions(VORN_DEVICE* Device);
VORN_STATUS VornSetPortOption(VORN_DEVICE* Device, const char* Option);
VORN_STATUS VornPrintPortOptions(VORN_DEVICE* Device);
VORN_STATUS VornGetFirmwareVersion(VORN_DEVICE* Device);
const char* VornGetConnectorType(VORN_DEVICE* Device, uint32_t PortIndex);
const char* VornGetPortSpeed(VORN_DEVICE* Device, uint32_t PortIndex);
const char* VornGetQuads(VORN_DEVICE* Device);
const char* VornGetLanesPerPfCount(VORN_DEVICE* Device, uint32_t PortIndex);
VORN_STATUS VornGetTxbalancingData(VORN_DEVICE* Device);
VORN_STATUS VornSetTxbalancing(VORN_DEVICE* Device, uint32_t Mode);
VORN_STATUS VornGetSiovMode(VORN_DEVICE* Device);
VORN_STATUS VornSetSiovMode(VORN_DEVICE* Device, uint32_t Mode);
VORN_STATUS VornGetMaxPowerData(VORN_DEVICE* Device);
VORN_STATUS VornSetMaxPower(VORN_DEVICE* Device, const char* Value, uint8_t Cage);

// The base-driver version of a location: 0 with *Known set, 0 on a host without the
// query, 14 (state 4) without the driver, 15 (state 5) when it cannot be read.
VORN_STATUS VornGetBaseDriverVersion(VORN_DEVICE* Device, const KEL_DEVICE_LOCATION& Location, std::span<char> Version,
                                     bool* Known);
// The base-driver check both families start with: the driver's version must be readable
// (a host without the query is accepted). 14 sets state 4, 15 sets state 5.
VORN_STATUS VornCheckBaseDriverPresent(VORN_DEVICE* Device);

// ---- views and actions ----

// Reads what the -devices or -get value shows ("", "branding", "tx_balancing", "siov",
// "max_pwr").
VORN_STATUS VornGetDevicesData(VORN_LIST* List, const char* Value);
// Each reader visits every device and answers the last failure; a family without the
// feature answers 26.
VORN_STATUS VornGetDevicesOptions(VORN_LIST* List);
VORN_STATUS VornGetDevicesTxbalancingData(VORN_LIST* List);
VORN_STATUS VornGetDevicesSiovMode(VORN_LIST* List);
VORN_STATUS VornGetDevicesMaxPowerData(VORN_LIST* List);

// The -devices views ("", "branding", "tx_balancing", "siov"); 21 when a device's
// active port option is invalid.
VORN_STATUS VornPrintDevicesListView(VORN_LIST* List, const char* Value);
// The -get output ("", "tx_balancing", "siov", "max_pwr").
VORN_STATUS VornPrintDevicesData(VORN_LIST* List, const char* Value);
VORN_STATUS VornReportInvalidActivePortOption(VORN_LIST* List);
VORN_STATUS VornPrintDevicesListDefaultView(VORN_LIST* List);
VORN_STATUS VornPrintDevicesListBrandingView(VORN_LIST* List);
// Feature 0 tx_balancing, 1 S-IOV. The get view is for exactly one device.
VORN_STATUS VornPrintDeviceFeatureStatus(VORN_LIST* List, bool GetView, uint32_t Feature);
VORN_STATUS VornPrintDevicesListMaxPowerStatus(VORN_LIST* List, bool GetView);
VORN_STATUS VornPrintDevicesOptions(VORN_LIST* List);

// -set: "tx_balancing", "siov" and "max_pwr" take the value word (max_pwr also the cage
// number, 1-8); any other feature word is a port option.
VORN_STATUS VornSetDevicesFeature(VORN_LIST* List, const char* Feature, const char* Value, uint32_t Cage);
VORN_STATUS VornSetDevicesOption(VORN_LIST* List, const char* Option);
VORN_STATUS VornSetDevicesTxbalancing(VORN_LIST* List, const char* Value);
VORN_STATUS VornSetDevicesSiovMode(VORN_LIST* List, const char* Value);
VORN_STATUS VornSetDevicesMaxPower(VORN_LIST* List, const char* Value, uint32_t Cage);
// "enable" is mode 1, "disable" mode 2; anything else 26.
VORN_STATUS VornGetRequestedMode(const char* Value, uint32_t* Mode);
// A developer aid: every device record on standard output.
void VornDumpDevicesList(VORN_LIST* List);

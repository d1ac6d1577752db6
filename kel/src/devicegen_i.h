// The module registry: which adapter module drives a PCI function, the questions that are
// forwarded to that module's entry points, the branding-name lookup the modules share,
// and the library's pseudo-random generator. Beside it, the device-name services (branding
// names, interface names, PHY type texts, function counts) and the generic implementations
// that the module fillers install in the MSI, MSI-X and auxiliary-register slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

// Module IDs run 0..9; 0, 3, 5 and 7 are present, the others belong to removed modules.
constexpr uint32_t KEL_MODULE_COUNT = 10;

constexpr KEL_STATUS KEL_STATUS_MODULE_NO_VALIDITY_SIGNATURE = 0xC86A201E;
constexpr KEL_STATUS KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED = 0xC86A201F;

// Debug mask of the registry's removed-module line.
constexpr uint32_t KEL_DEBUG_MODULE_REGISTRY = 0x200;

// One validity code per module ID, removed IDs included; every value is non-zero.
extern const uint32_t KelModuleValidityCodes[KEL_MODULE_COUNT];

// ---- branding tables ----

constexpr uint16_t KEL_BRANDING_ANY_SUBSYSTEM = 0xFFFF;
constexpr uint8_t KEL_BRANDING_ANY_REVISION = 0xFF;

// One row of a module's table of marketing names.
struct KEL_DEVICE_BRANDING_ENTRY {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubsystemVendorID;  // KEL_BRANDING_ANY_SUBSYSTEM matches every value
    uint16_t SubsystemID;        // KEL_BRANDING_ANY_SUBSYSTEM matches every value
    uint8_t RevisionID;          // KEL_BRANDING_ANY_REVISION matches every value
    const char* Name;
    const char* SecondName;
};

// Rows of a device-range table (records with first, last and mac_type) as device IDs.
template <typename Range, size_t RangeCount>
constexpr size_t KelBrandingRowCount(const Range (&Ranges)[RangeCount])
{
    size_t rows = 0;
    for (const Range& range : Ranges) {
        rows += static_cast<size_t>(range.last - range.first) + 1;
    }
    return rows;
}

// One branding row per device ID of a module's device-range table, any subsystem and
// revision, named by the range's MAC type: the module's names and claims never disagree.
template <size_t Rows, typename Range, size_t RangeCount, typename NameOf>
constexpr std::array<KEL_DEVICE_BRANDING_ENTRY, Rows> KelMakeBrandingTable(const Range (&Ranges)[RangeCount],
                                                                         uint16_t VendorId, NameOf Name)
{
    std::array<KEL_DEVICE_BRANDING_ENTRY, Rows> table{};
    size_t row = 0;
    for (const Range& range : Ranges) {
        for (uint32_t id = range.first; id <= range.last; id++) {
            table[row++] = {VendorId,
                            static_cast<uint16_t>(id),
                            KEL_BRANDING_ANY_SUBSYSTEM,
                            KEL_BRANDING_ANY_SUBSYSTEM,
                            KEL_BRANDING_ANY_REVISION,
                            Name(range.mac_type),
                            nullptr};
        }
    }
    return table;
}

// The name of the first matching row, or "Unknown Device"; Length receives its length.
const char* _KelFindBrandingName(const KEL_VENDOR_INFORMATION* VendorInfo, uint32_t* Length,
                                 const KEL_DEVICE_BRANDING_ENTRY* Table, uint32_t RowCount);

// The vendor information of a location: from its device record for a virtual-function
// location, else from its configuration header.
KEL_STATUS _KelGetVendorInformationFromLocation(const KEL_DEVICE_LOCATION* Location,
                                                KEL_VENDOR_INFORMATION* VendorInfo);

// The branding name of a location or of a vendor-information record, looked up in a
// module's table. The buffer receives at most *Length - 1 characters and a terminating
// zero; *Length receives the name's length. KEL_STATUS_NOT_ENOUGH_SPACE when the buffer
// cannot hold the name and its terminator.
KEL_STATUS _KelGetModuleBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length,
                                       const KEL_DEVICE_BRANDING_ENTRY* Table, uint32_t RowCount);
KEL_STATUS _KelGetModuleBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                     uint32_t* Length, const KEL_DEVICE_BRANDING_ENTRY* Table,
                                                     uint32_t RowCount);

// ---- helpers of the modules' entry points ----

// A module's device test on a configuration header.
typedef bool (*KEL_MODULE_DEVICE_TEST)(const KEL_PCI_DEVICE* PciDevice);
// A module's MAC type code for a configuration header (0: not the module's).
typedef uint64_t (*KEL_MODULE_MAC_TYPE_LOOKUP)(const KEL_PCI_DEVICE* PciDevice);

// The IsSupportedDevice, IsSupportedDeviceFromVendorInfo and GetMacTypeFromPci steps that
// every module shares, around the module's own test and lookup. A virtual-function
// location is tested on the header of its device record, any other on its first 16
// configuration dwords; a failed read leaves the header zero, which no test accepts.
// SourceFile tags the allocations.
bool _KelModuleIsSupportedDevice(const KEL_DEVICE_LOCATION* Location, const char* SourceFile,
                                 KEL_MODULE_DEVICE_TEST DeviceTest);
bool _KelModuleIsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, const char* SourceFile,
                                               KEL_MODULE_DEVICE_TEST DeviceTest);
KEL_STATUS _KelModuleGetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType,
                                       const char* SourceFile, KEL_MODULE_MAC_TYPE_LOOKUP Lookup);

// ---- registry operations (the module ID comes last) ----

bool KelModuleIsSupportedDevice(const KEL_DEVICE_LOCATION* Location, uint32_t ModuleId);
bool KelModuleIsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, uint32_t ModuleId);
KEL_STATUS KelModuleGetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length,
                                            uint32_t ModuleId);
KEL_STATUS KelModuleGetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length, uint32_t ModuleId);
bool KelModuleIsActive(uint32_t ModuleId);
uint32_t KelModuleGetValidityCode(uint32_t ModuleId);
KEL_STATUS KelModuleInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags, uint32_t ModuleId);

// ---- searches (IDs 0..9 in turn, the first module that claims the device wins) ----

// True and *ModuleId written when a module claims the location; the output is untouched
// otherwise. ModuleId may be null.
bool KelFindModuleForDevice(const KEL_DEVICE_LOCATION* Location, uint32_t* ModuleId);
bool KelFindModuleForVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, uint32_t* ModuleId);
// The claiming module's MAC type code; 0 when none claims the location or its lookup fails.
uint64_t KelModuleGetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location);
KEL_STATUS KelModuleGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
// The GetDeviceInformation entry of the module named by ModuleId, without a claim search:
// the device record of a virtual-function location comes from the module that built it,
// and the claim tests themselves ask for that record. KEL_INVALID_PARAMETER for an ID
// with no present module.
KEL_STATUS _KelModuleGetDeviceInformationById(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, uint32_t ModuleId);
bool KelFindValidModuleForDevice(const KEL_DEVICE_LOCATION* Location);
// Asks modules 5, 3, 0 and 7 in that order; the first that claims the location decides.
bool KelIsDeviceInModuleSecondaryList(const KEL_DEVICE_LOCATION* Location);

// ---- pseudo-random numbers ----

// A 31-bit number from the process-wide 48-bit generator; Seed first resets the state
// from the clock.
uint32_t _KelGenerateRandomNumber(uint8_t Seed);
// The generator's state, for tests that replay a sequence.
uint64_t _KelGetRandomState();
void _KelSetRandomState(uint64_t State);

// ======================================================================== device names

constexpr KEL_STATUS KEL_STATUS_FEATURE_NOT_ENABLED = 0xC86A0005;  // "Feature not enabled in HW"

// Branding names of devices that no module claims (special functions beside the ports).
extern const KEL_DEVICE_BRANDING_ENTRY KelGenericBrandingTable[5];

// Text is at most *Length - 1 characters and a terminator; *Length receives the name's
// length; KEL_STATUS_NOT_ENOUGH_SPACE when the buffer cannot hold the name and its
// terminator. A claiming module's table answers, else the generic table.
KEL_STATUS KelGetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);
KEL_STATUS KelGetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                    uint32_t* Length);
// The name of the scanned location whose device record matches the header.
KEL_STATUS KelGetPciDeviceBrandingString(const KEL_PCI_DEVICE* PciDevice, char* Text, uint32_t* Length);
// The name of the adapter's location.
KEL_STATUS KelGetAdapterBrandingString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length);

// The network interface name of a location (the native driver's vmnic name).
KEL_STATUS KelGetLocationConnectionName(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length);

// One row of the PHY type texts, keyed by the exact mask KelGetSupportedPhyTypes reports.
struct KEL_PHY_TYPE_NAME {
    uint64_t PhyTypes;
    const char* Name;
};
// "None" for a mask that no row holds.
const char* _KelGetPhyTypeName(uint64_t PhyTypes);
// Text may be null (only the length is reported); a failed read counts as mask 0.
KEL_STATUS KelGetSupportedPhyTypesString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length);

// The highest function number among the scanned functions of the location's device.
KEL_STATUS KelGetHighestFunctionNumber(const KEL_DEVICE_LOCATION* Location, uint32_t* FunctionNumber);

// ======================================================================== generic slots

// The MSI capability of the adapter's function: its offset and the present flag.
KEL_STATUS _KelGenericGetMsiCapability(KEL_ADAPTER_HANDLE Handle, uint32_t* CapabilityOffset, uint8_t* Present);
// The MSI-X capability: the table's BAR (both halves of a 64-bit BAR), the table offset
// in it, the capability offset and the present flag; VectorMask is the answer of the
// KelGetInterruptCauseMask slot for that BAR. A table BAR indicator that names no BAR
// (above 5, or a 64-bit BAR without its upper half) is refused.
KEL_STATUS _KelGenericGetMsixCapability(KEL_ADAPTER_HANDLE Handle, uint32_t* VectorMask, uint64_t* TableBarAddress,
                                        uint32_t* TableOffset, uint32_t* CapabilityOffset, uint8_t* Present);
// Dword Index of the adapter's second register window; KEL_STATUS_FEATURE_NOT_ENABLED
// when none is mapped. The register front end checks the index against the window size.
KEL_STATUS _KelGenericReadAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
KEL_STATUS _KelGenericWriteAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);

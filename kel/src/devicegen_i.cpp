// The module registry: forwards each question about a device to the entry points of the
// module it names, searches the modules for the one that claims a device, and holds the
// branding-name lookup and the random generator that the modules and tests share; then
// the device-name services and the generic MSI, MSI-X and auxiliary-register slots.
#include "kel/src/devicegen_i.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"

#include "adapters/module0/module0.h"
#include "adapters/module3/module3.h"
#include "adapters/module5/module5.h"
#include "adapters/module7/module7.h"

// "KM" and the module ID: any non-zero value per ID serves.
const uint32_t KelModuleValidityCodes[KEL_MODULE_COUNT] = {
    0x4B4D0A00, 0x4B4D0A01, 0x4B4D0A02, 0x4B4D0A03, 0x4B4D0A04,
    0x4B4D0A05, 0x4B4D0A06, 0x4B4D0A07, 0x4B4D0A08, 0x4B4D0A09,
};

namespace {

// The ten entry points of one present module.
struct MODULE_ENTRIES {
    bool (*IsSupportedDevice)(const KEL_DEVICE_LOCATION*);
    bool (*IsSupportedDeviceFromVendorInfo)(const KEL_VENDOR_INFORMATION*);
    KEL_STATUS (*GetMacTypeFromPci)(const KEL_DEVICE_LOCATION*, uint64_t*);
    KEL_STATUS (*InitializeAdapter)(KEL_DEVICE_LOCATION, KEL_DEVICE*, KEL_ADAPTER_HANDLE*, uint32_t);
    KEL_STATUS (*GetDeviceBrandingString)(const KEL_DEVICE_LOCATION*, char*, uint32_t*);
    KEL_STATUS (*GetDeviceBrandingStringFromVendorInfo)(const KEL_VENDOR_INFORMATION*, char*, uint32_t*);
    bool (*IsActive)();
    uint32_t (*GetValidityCode)();
    KEL_STATUS (*GetDeviceInformation)(KEL_DEVICE_LOCATION, KEL_DEVICE*);
    bool (*IsDeviceInSecondaryList)(const KEL_DEVICE_LOCATION*);
};

#define KEL_MODULE_ENTRIES(n)                                                                                  \
    MODULE_ENTRIES                                                                                             \
    {                                                                                                          \
        KelModule##n##IsSupportedDevice, KelModule##n##IsSupportedDeviceFromVendorInfo,                        \
            KelModule##n##GetMacTypeFromPci, KelModule##n##InitializeAdapter,                                  \
            KelModule##n##GetDeviceBrandingString, KelModule##n##GetDeviceBrandingStringFromVendorInfo,        \
            KelModule##n##IsActive, KelModule##n##GetValidityCode, KelModule##n##GetDeviceInformation,         \
            KelModule##n##IsDeviceInSecondaryList                                                              \
    }

// The entry points of a present module; null for a removed ID or one above 9.
const MODULE_ENTRIES* _KelModuleEntries(uint32_t ModuleId)
{
    static constexpr MODULE_ENTRIES module0 = KEL_MODULE_ENTRIES(0);
    static constexpr MODULE_ENTRIES module3 = KEL_MODULE_ENTRIES(3);
    static constexpr MODULE_ENTRIES module5 = KEL_MODULE_ENTRIES(5);
    static constexpr MODULE_ENTRIES module7 = KEL_MODULE_ENTRIES(7);
    switch (ModuleId) {
    case 0:
        return &module0;
    case 3:
        return &module3;
    case 5:
        return &module5;
    case 7:
        return &module7;
    default:
        return nullptr;
    }
}

// The entries of a present module; for a removed ID the removed-module line is logged
// with the operation's name and null returned, for an ID above 9 null without a line.
const MODULE_ENTRIES* _KelModuleEntriesFor(uint32_t ModuleId, const char* Operation)
{
    const MODULE_ENTRIES* entries = _KelModuleEntries(ModuleId);
    if (entries == nullptr && ModuleId < KEL_MODULE_COUNT) {
        KelDebugPrint(KEL_DEBUG_MODULE_REGISTRY, "%s used on removed Module %d.\n", Operation,
                      static_cast<int>(ModuleId));
    }
    return entries;
}

// Copies Name into Text (at most *Length - 1 characters and a terminator) and reports
// the name's length; too small a buffer (for the name and its terminator) is reported.
KEL_STATUS _KelCopyBrandingName(const char* Name, uint32_t NameLength, char* Text, uint32_t* Length)
{
    const uint32_t capacity = *Length;
    if (capacity > 0) {
        const uint32_t copied = std::min(NameLength, capacity - 1);
        std::memcpy(Text, Name, copied);
        Text[copied] = '\0';
    }
    *Length = NameLength;
    return NameLength < capacity ? KEL_SUCCESS : KEL_STATUS_NOT_ENOUGH_SPACE;
}

uint64_t RandomState = 0;
constexpr uint64_t RANDOM_MASK = (uint64_t{1} << 48) - 1;

}  // namespace

// ======================================================================== branding

const char* _KelFindBrandingName(const KEL_VENDOR_INFORMATION* VendorInfo, uint32_t* Length,
                                 const KEL_DEVICE_BRANDING_ENTRY* Table, uint32_t RowCount)
{
    static constexpr const char* UNKNOWN = "Unknown Device";
    const char* name = UNKNOWN;
    if (VendorInfo != nullptr && Table != nullptr) {
        for (uint32_t row = 0; row < RowCount; row++) {
            const KEL_DEVICE_BRANDING_ENTRY& entry = Table[row];
            const bool matches =
                entry.VendorID == VendorInfo->VendorID && entry.DeviceID == VendorInfo->DeviceID &&
                (entry.RevisionID == KEL_BRANDING_ANY_REVISION || entry.RevisionID == VendorInfo->RevisionID) &&
                (entry.SubsystemVendorID == KEL_BRANDING_ANY_SUBSYSTEM ||
                 entry.SubsystemVendorID == VendorInfo->SubsystemVendorID) &&
                (entry.SubsystemID == KEL_BRANDING_ANY_SUBSYSTEM || entry.SubsystemID == VendorInfo->SubsystemID);
            if (matches) {
                if (entry.Name != nullptr) {
                    name = entry.Name;
                }
                break;
            }
        }
    }
    if (Length != nullptr) {
        *Length = static_cast<uint32_t>(std::strlen(name));
    }
    return name;
}

KEL_STATUS _KelGetVendorInformationFromLocation(const KEL_DEVICE_LOCATION* Location,
                                                KEL_VENDOR_INFORMATION* VendorInfo)
{
    if (Location == nullptr || VendorInfo == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (KelIsVirtualDeviceLocation(Location)) {
        KEL_DEVICE device{};
        const KEL_STATUS status = KelGetDeviceInformation(*Location, &device);
        if (status != KEL_SUCCESS) {
            return status;
        }
        VendorInfo->VendorID = device.VendorID;
        VendorInfo->DeviceID = device.DeviceID;
        VendorInfo->SubsystemVendorID = device.SubsystemVendorID;
        VendorInfo->SubsystemID = device.SubsystemID;
        VendorInfo->RevisionID = device.RevisionID;
        return KEL_SUCCESS;
    }
    uint32_t header[KEL_PCI_HEADER_DWORDS] = {};
    const KEL_STATUS status = KelReadPciDevice(*Location, header, KEL_PCI_HEADER_DWORDS);
    if (status != KEL_SUCCESS) {
        return status;
    }
    VendorInfo->VendorID = static_cast<uint16_t>(header[0]);
    VendorInfo->DeviceID = static_cast<uint16_t>(header[0] >> 16);
    VendorInfo->RevisionID = static_cast<uint8_t>(header[2]);
    VendorInfo->SubsystemVendorID = static_cast<uint16_t>(header[11]);
    VendorInfo->SubsystemID = static_cast<uint16_t>(header[11] >> 16);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGetModuleBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length,
                                       const KEL_DEVICE_BRANDING_ENTRY* Table, uint32_t RowCount)
{
    if (Location == nullptr || Text == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_VENDOR_INFORMATION vendorInfo{};
    const KEL_STATUS status = _KelGetVendorInformationFromLocation(Location, &vendorInfo);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelGetModuleBrandingStringFromVendorInfo(&vendorInfo, Text, Length, Table, RowCount);
}

KEL_STATUS _KelGetModuleBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                     uint32_t* Length, const KEL_DEVICE_BRANDING_ENTRY* Table,
                                                     uint32_t RowCount)
{
    if (VendorInfo == nullptr || Text == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t nameLength = 0;
    const char* name = _KelFindBrandingName(VendorInfo, &nameLength, Table, RowCount);
    return _KelCopyBrandingName(name, nameLength, Text, Length);
}

// ======================================================================== shared entry steps

bool _KelModuleIsSupportedDevice(const KEL_DEVICE_LOCATION* Location, const char* SourceFile,
                                 KEL_MODULE_DEVICE_TEST DeviceTest)
{
    if (Location == nullptr) {
        return false;
    }
    auto* device = static_cast<KEL_DEVICE*>(KelAllocateMemory(sizeof(KEL_DEVICE), SourceFile, __LINE__));
    auto* pciDevice = static_cast<KEL_PCI_DEVICE*>(KelAllocateMemory(sizeof(KEL_PCI_DEVICE), SourceFile, __LINE__));
    bool supported = false;
    if (device != nullptr && pciDevice != nullptr) {
        std::memset(device, 0, sizeof(*device));
        std::memset(pciDevice, 0, sizeof(*pciDevice));
        // A failed read leaves the header zero: the device test then says no.
        if (KelIsVirtualDeviceLocation(Location)) {
            if (KelGetDeviceInformation(*Location, device) == KEL_SUCCESS) {
                KelGetPciDeviceFromKelDevice(device, pciDevice);
            }
        } else {
            KelReadPciDevice(*Location, reinterpret_cast<uint32_t*>(pciDevice), KEL_PCI_HEADER_DWORDS);
        }
        supported = DeviceTest(pciDevice);
    }
    if (pciDevice != nullptr) {
        KelFreeMemory(pciDevice, SourceFile, __LINE__);
    }
    if (device != nullptr) {
        KelFreeMemory(device, SourceFile, __LINE__);
    }
    return supported;
}

bool _KelModuleIsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, const char* SourceFile,
                                               KEL_MODULE_DEVICE_TEST DeviceTest)
{
    if (VendorInfo == nullptr) {
        return false;
    }
    auto* pciDevice = static_cast<KEL_PCI_DEVICE*>(KelAllocateMemory(sizeof(KEL_PCI_DEVICE), SourceFile, __LINE__));
    if (pciDevice == nullptr) {
        return false;
    }
    std::memset(pciDevice, 0, sizeof(*pciDevice));
    pciDevice->VendorID = VendorInfo->VendorID;
    pciDevice->DeviceID = VendorInfo->DeviceID;
    pciDevice->RevisionID = VendorInfo->RevisionID;
    pciDevice->SubsystemVendorID = VendorInfo->SubsystemVendorID;
    pciDevice->SubsystemID = VendorInfo->SubsystemID;
    const bool supported = DeviceTest(pciDevice);
    KelFreeMemory(pciDevice, SourceFile, __LINE__);
    return supported;
}

KEL_STATUS _KelModuleGetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType,
                                       const char* SourceFile, KEL_MODULE_MAC_TYPE_LOOKUP Lookup)
{
    if (Location == nullptr || MacType == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *MacType = 0;
    auto* pciDevice = static_cast<KEL_PCI_DEVICE*>(KelAllocateMemory(sizeof(KEL_PCI_DEVICE), SourceFile, __LINE__));
    if (pciDevice == nullptr) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    std::memset(pciDevice, 0, sizeof(*pciDevice));
    const KEL_STATUS status =
        KelReadPciDevice(*Location, reinterpret_cast<uint32_t*>(pciDevice), KEL_PCI_HEADER_DWORDS);
    if (status == KEL_SUCCESS) {
        *MacType = Lookup(pciDevice);
    }
    KelFreeMemory(pciDevice, SourceFile, __LINE__);
    return status;
}

// ======================================================================== registry operations

bool KelModuleIsSupportedDevice(const KEL_DEVICE_LOCATION* Location, uint32_t ModuleId)
{
    const MODULE_ENTRIES* entries = _KelModuleEntriesFor(ModuleId, "KelModuleIsSupportedDevice");
    return entries != nullptr && entries->IsSupportedDevice(Location);
}

bool KelModuleIsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, uint32_t ModuleId)
{
    if (VendorInfo == nullptr) {
        return false;
    }
    const MODULE_ENTRIES* entries = _KelModuleEntriesFor(ModuleId, "KelModuleIsSupportedDeviceFromVendorInfo");
    return entries != nullptr && entries->IsSupportedDeviceFromVendorInfo(VendorInfo);
}

KEL_STATUS KelModuleGetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length,
                                            uint32_t ModuleId)
{
    const MODULE_ENTRIES* entries = _KelModuleEntriesFor(ModuleId, "KelModuleGetDeviceBrandingString");
    if (entries == nullptr) {
        return ModuleId < KEL_MODULE_COUNT ? KEL_STATUS_NOT_IMPLEMENTED : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return entries->GetDeviceBrandingString(Location, Text, Length);
}

KEL_STATUS KelModuleGetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                          uint32_t* Length, uint32_t ModuleId)
{
    const MODULE_ENTRIES* entries =
        _KelModuleEntriesFor(ModuleId, "KelModuleGetDeviceBrandingStringFromVendorInfo");
    if (entries == nullptr) {
        return ModuleId < KEL_MODULE_COUNT ? KEL_STATUS_NOT_IMPLEMENTED : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return entries->GetDeviceBrandingStringFromVendorInfo(VendorInfo, Text, Length);
}

bool KelModuleIsActive(uint32_t ModuleId)
{
    const MODULE_ENTRIES* entries = _KelModuleEntriesFor(ModuleId, "KelModuleIsActive");
    return entries != nullptr && entries->IsActive();
}

uint32_t KelModuleGetValidityCode(uint32_t ModuleId)
{
    const MODULE_ENTRIES* entries = _KelModuleEntriesFor(ModuleId, "KelModuleGetValidityCode");
    return entries != nullptr ? entries->GetValidityCode() : 0;
}

KEL_STATUS KelModuleInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags, uint32_t ModuleId)
{
    // No module ID above 9 exists to start.
    if (ModuleId >= KEL_MODULE_COUNT) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    // A removed ID has code 0 and every stored code is non-zero, so removed modules end here.
    if (KelModuleGetValidityCode(ModuleId) != KelModuleValidityCodes[ModuleId]) {
        return KEL_STATUS_MODULE_NO_VALIDITY_SIGNATURE;
    }
    const MODULE_ENTRIES* entries = _KelModuleEntriesFor(ModuleId, "KelModuleInitializeAdapter");
    if (entries == nullptr) {
        return KEL_STATUS_MODULE_NO_VALIDITY_SIGNATURE;
    }
    return entries->InitializeAdapter(Location, Device, Handle, InitFlags);
}

// ======================================================================== searches

bool KelFindModuleForDevice(const KEL_DEVICE_LOCATION* Location, uint32_t* ModuleId)
{
    for (uint32_t id = 0; id < KEL_MODULE_COUNT; id++) {
        const MODULE_ENTRIES* entries = _KelModuleEntries(id);
        if (entries != nullptr && entries->IsSupportedDevice(Location)) {
            if (ModuleId != nullptr) {
                *ModuleId = id;
            }
            return true;
        }
    }
    return false;
}

bool KelFindModuleForVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, uint32_t* ModuleId)
{
    if (VendorInfo == nullptr) {
        return false;
    }
    for (uint32_t id = 0; id < KEL_MODULE_COUNT; id++) {
        const MODULE_ENTRIES* entries = _KelModuleEntries(id);
        if (entries != nullptr && entries->IsSupportedDeviceFromVendorInfo(VendorInfo)) {
            if (ModuleId != nullptr) {
                *ModuleId = id;
            }
            return true;
        }
    }
    return false;
}

uint64_t KelModuleGetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location)
{
    uint32_t id = 0;
    if (!KelFindModuleForDevice(Location, &id)) {
        return 0;
    }
    uint64_t macType = 0;
    if (_KelModuleEntries(id)->GetMacTypeFromPci(Location, &macType) != KEL_SUCCESS) {
        return 0;
    }
    return macType;
}

KEL_STATUS KelModuleGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    uint32_t id = 0;
    if (!KelFindModuleForDevice(&Location, &id)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelModuleEntries(id)->GetDeviceInformation(Location, Device);
}

KEL_STATUS _KelModuleGetDeviceInformationById(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, uint32_t ModuleId)
{
    const MODULE_ENTRIES* entries = _KelModuleEntries(ModuleId);
    if (entries == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return entries->GetDeviceInformation(Location, Device);
}

bool KelFindValidModuleForDevice(const KEL_DEVICE_LOCATION* Location)
{
    for (uint32_t id = 0; id < KEL_MODULE_COUNT; id++) {
        const MODULE_ENTRIES* entries = _KelModuleEntries(id);
        if (entries != nullptr && entries->IsSupportedDevice(Location) &&
            entries->GetValidityCode() == KelModuleValidityCodes[id]) {
            return true;
        }
    }
    return false;
}

bool KelIsDeviceInModuleSecondaryList(const KEL_DEVICE_LOCATION* Location)
{
    if (Location == nullptr) {
        return false;
    }
    KEL_DEVICE device{};
    if (KelGetDeviceInformation(*Location, &device) != KEL_SUCCESS) {
        return false;
    }
    static constexpr uint32_t ORDER[] = {5, 3, 0, 7};
    for (uint32_t id : ORDER) {
        const MODULE_ENTRIES* entries = _KelModuleEntries(id);
        if (entries->IsSupportedDevice(Location)) {
            return entries->IsDeviceInSecondaryList(Location);
        }
    }
    return false;
}

// ======================================================================== random numbers

uint32_t _KelGenerateRandomNumber(uint8_t Seed)
{
    if (Seed != 0) {
        RandomState = static_cast<uint64_t>(time(nullptr)) & RANDOM_MASK;
    }
    RandomState = (RandomState * 0x5DEECE66DULL + 11) & RANDOM_MASK;
    return static_cast<uint32_t>((RandomState >> 15) & 0x7FFFFFFF);
}

uint64_t _KelGetRandomState() { return RandomState; }

void _KelSetRandomState(uint64_t State)
{
    RandomState = State & RANDOM_MASK;
}

// ======================================================================== device names

const KEL_DEVICE_BRANDING_ENTRY KelGenericBrandingTable[5] = {
    {0x8086, 0x0DA0, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_REVISION,
     "Vorn Management Controller Function", nullptr},
    {0x8086, 0x0DA1, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_REVISION,
     "Vorn Timing Function", nullptr},
    {0x8086, 0x0DA2, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_REVISION,
     "Vorn Crypto Offload Function", nullptr},
    {0x8086, 0x0DA3, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_REVISION,
     "Vorn Switch Management Function", nullptr},
    {0x8086, 0x0DA4, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_SUBSYSTEM, KEL_BRANDING_ANY_REVISION,
     "Vorn Sideband Bridge Function", nullptr},
};

namespace {

constexpr uint32_t GENERIC_BRANDING_ROWS =
    static_cast<uint32_t>(sizeof(KelGenericBrandingTable) / sizeof(KelGenericBrandingTable[0]));

// Texts by the exact mask; several rows are the usual combinations of single bits.
constexpr KEL_PHY_TYPE_NAME PHY_TYPE_NAMES[] = {
    {0x0, "Unknown"},
    {0x1, "10GBase-T"},
    {0x2, "1000Base-T"},
    {0x3, "10GBase-T / 1000Base-T"},
    {0x4, "100Base-TX"},
    {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
    {0x8, "SFP Plus CU"},
    {0x10, "10GBase-LR"},
    {0x20, "10GBase-LRM"},
    {0x40, "10GBase-SR"},
    {0x80, "10GBase-KX4"},
    {0x100, "10GBase-CX4"},
    {0x200, "1000Base-KX"},
    {0x280, "10GBase-KX4 / 1000Base-KX"},
    {0x400, "1000Base-BX"},
    {0x800, "10GBase-KR"},
    {0x880, "10GBase-KR / 10GBase-KX4"},
    {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
    {0x1000, "10GBase-XAUI"},
    {0x2000, "SFP Plus Active DA"},
    {0x4000, "40GBase-KR4"},
    {0x8000, "40GBase-CR4"},
    {0x10000, "10GBase-CR1"},
    {0x20000, "40GBase-SR4"},
    {0x40000, "40GBase-LR4"},
    {0x80000, "20GBase-KR2"},
    {0x100000, "1GBase-SGMII"},
    {0x200000, "10GBase-XFI"},
    {0x400000, "10GBase-SFI"},
    {0x800000, "40GBase-XLAUI"},
    {0x1000000, "40GBase-XLPPI"},
    {0x2000000, "25GBase-KR"},
    {0x4000000, "25GBase-CR"},
    {0x8000000, "25GBase-SR"},
    {0x10000000, "25GBase-LR"},
    {0x20000000, "10Base-T"},
    {0x40000000, "2.5GBASE-KX"},
    {0x80000000, "1000Base-SX"},
    {0x100000000, "2.5GBase-T"},
    {0x200000000, "5GBase-T"},
};
constexpr const char* PHY_TYPE_NONE = "None";

constexpr uint8_t PCI_CAPABILITY_MSI = 5;
constexpr uint8_t PCI_CAPABILITY_MSIX = 17;
constexpr uint32_t PCI_BAR0_DWORD = 4;
constexpr uint32_t MSIX_TABLE_DWORD_OFFSET = 4;  // bytes from the capability to the table dword
constexpr uint32_t MSIX_TABLE_BAR_MASK = 0x7;
constexpr uint32_t BAR_64BIT_BITS = 0x6;

// The function's first 1024 extended-space dwords; a failed read leaves the rest zero,
// where no capability is found.
std::array<uint32_t, KEL_PCIEX_CONFIG_DWORDS> ReadExtendedImage(KEL_ADAPTER_HANDLE Handle)
{
    std::array<uint32_t, KEL_PCIEX_CONFIG_DWORDS> image{};
    KelReadPciExDeviceInfo(Handle->Location, image.data(), static_cast<uint32_t>(image.size()));
    return image;
}

// The standard capability list of the image's first 256 bytes.
bool FindCapability(const std::array<uint32_t, KEL_PCIEX_CONFIG_DWORDS>& Image, uint8_t CapabilityId,
                    uint32_t* Offset)
{
    KEL_PCI_DEVICE header{};
    static_assert(sizeof(header) <= sizeof(Image));
    std::memcpy(&header, Image.data(), sizeof(header));
    return _KelFindCapabilityInImage(&header, CapabilityId, Offset) != nullptr;
}

// The second register window's dword Index; the index is scaled in 64 bits so that it
// cannot wrap around the window's start.
void* AuxRegisterAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    return static_cast<uint8_t*>(Handle->SecondWindow) + static_cast<uint64_t>(Index) * sizeof(uint32_t);
}

}  // namespace

KEL_STATUS KelGetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length)
{
    if (Location == nullptr || Text == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t module = 0;
    if (KelFindModuleForDevice(Location, &module)) {
        return KelModuleGetDeviceBrandingString(Location, Text, Length, module);
    }
    return _KelGetModuleBrandingString(Location, Text, Length, KelGenericBrandingTable, GENERIC_BRANDING_ROWS);
}

KEL_STATUS KelGetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                    uint32_t* Length)
{
    if (VendorInfo == nullptr || Text == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t module = 0;
    if (KelFindModuleForVendorInfo(VendorInfo, &module)) {
        return KelModuleGetDeviceBrandingStringFromVendorInfo(VendorInfo, Text, Length, module);
    }
    // The same rule as for a location: a name the buffer holds only in part is reported.
    return _KelGetModuleBrandingStringFromVendorInfo(VendorInfo, Text, Length, KelGenericBrandingTable,
                                                     GENERIC_BRANDING_ROWS);
}

KEL_STATUS KelGetPciDeviceBrandingString(const KEL_PCI_DEVICE* PciDevice, char* Text, uint32_t* Length)
{
    if (PciDevice == nullptr || Text == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_DEVICE_LOCATION location{};
    const KEL_STATUS status = KelGetDeviceLocationFromPciDevice(PciDevice, &location);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return KelGetDeviceBrandingString(&location, Text, Length);
}

namespace {

// The one module-0 board whose OEM build names itself: its four PCI IDs, the init flag
// that asks for OEM names and the Shadow RAM word whose bit 11, when clear, marks the
// OEM build.
struct KEL_OEM_BOARD_NAME {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
    const char* Name;
    uint32_t NameLength;
};
constexpr KEL_OEM_BOARD_NAME OEM_BOARD = {0x8086, 0x105E, 0x8086, 0x115E,
                                          "Vorn Family 0 Dual Port Server Adapter, OEM A", 45};
static_assert(std::char_traits<char>::length("Vorn Family 0 Dual Port Server Adapter, OEM A") == 45);
constexpr uint32_t KEL_INIT_FLAG_OEM_NAMES = 0x20000000;
constexpr uint32_t OEM_BOARD_WORD = 3;
constexpr uint16_t OEM_BOARD_RETAIL_BIT = 1u << 11;

bool IsOemBoard(KEL_ADAPTER_STRUCTURE& Adapter)
{
    if (Adapter.VendorID != OEM_BOARD.VendorId || Adapter.DeviceID != OEM_BOARD.DeviceId ||
        Adapter.SubsystemVendorID != OEM_BOARD.SubsystemVendorId || Adapter.SubsystemID != OEM_BOARD.SubsystemId ||
        (Adapter.InitFlags & KEL_INIT_FLAG_OEM_NAMES) == 0) {
        return false;
    }
    uint16_t word = 0;
    return KelReadEeprom16(&Adapter, OEM_BOARD_WORD, &word) == KEL_SUCCESS && (word & OEM_BOARD_RETAIL_BIT) == 0;
}

}  // namespace

KEL_STATUS KelGetAdapterBrandingString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The structure is read only behind a registered handle.
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!IsOemBoard(*Handle)) {
        return KelGetDeviceBrandingString(&Handle->Location, Text, Length);
    }
    const uint32_t capacity = *Length;
    if (capacity <= OEM_BOARD.NameLength) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "KelGetAdapterBrandingString: Buffer is too small (%d>=%d)\n",
                      OEM_BOARD.NameLength, capacity);
    }
    if (Text != nullptr && capacity > 0) {
        const uint32_t copied = std::min(OEM_BOARD.NameLength, capacity - 1);
        std::memcpy(Text, OEM_BOARD.Name, copied);
        Text[copied] = '\0';
        *Length = capacity <= OEM_BOARD.NameLength ? capacity - 1 : OEM_BOARD.NameLength;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelGetLocationConnectionName(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length)
{
    return KelGetDeviceConnectionName(Location, Text, Length);
}

const char* _KelGetPhyTypeName(uint64_t PhyTypes)
{
    for (const KEL_PHY_TYPE_NAME& row : PHY_TYPE_NAMES) {
        if (row.PhyTypes == PhyTypes) {
            return row.Name;
        }
    }
    return PHY_TYPE_NONE;
}

KEL_STATUS KelGetSupportedPhyTypesString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length)
{
    if (Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t phyTypes = 0;
    if (KelGetSupportedPhyTypes(Handle, &phyTypes) != KEL_SUCCESS) {
        phyTypes = 0;
    }
    const char* name = _KelGetPhyTypeName(phyTypes);
    const auto nameLength = static_cast<uint32_t>(std::strlen(name));
    if (Text != nullptr && *Length > 0) {
        const uint32_t copied = std::min(nameLength, *Length - 1);
        std::memcpy(Text, name, copied);
        Text[copied] = '\0';
    }
    *Length = nameLength;
    return KEL_SUCCESS;
}

KEL_STATUS KelGetHighestFunctionNumber(const KEL_DEVICE_LOCATION* Location, uint32_t* FunctionNumber)
{
    if (Location == nullptr || FunctionNumber == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Count first, then read that many.
    uint32_t count = 0;
    KEL_STATUS status = KelScanPciBus(nullptr, &count);
    if (status != KEL_STATUS_NOT_ENOUGH_SPACE) {
        return status;
    }
    std::vector<KEL_DEVICE_LOCATION> locations(count);
    status = KelScanPciBus(locations.data(), &count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t highest = 0;
    for (uint32_t index = 0; index < std::min<size_t>(count, locations.size()); index++) {
        const KEL_DEVICE_LOCATION& scanned = locations[index];
        if (scanned.Segment == Location->Segment && scanned.Bus == Location->Bus &&
            KelLocationDevice(scanned) == KelLocationDevice(*Location)) {
            highest = std::max<uint32_t>(highest, KelLocationFunction(scanned));
        }
    }
    *FunctionNumber = highest;
    return KEL_SUCCESS;
}

// ======================================================================== generic slots

KEL_STATUS _KelGenericGetMsiCapability(KEL_ADAPTER_HANDLE Handle, uint32_t* CapabilityOffset, uint8_t* Present)
{
    if (Handle == nullptr || CapabilityOffset == nullptr || Present == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto image = ReadExtendedImage(Handle);
    uint32_t offset = 0;
    *Present = 0;
    if (FindCapability(image, PCI_CAPABILITY_MSI, &offset)) {
        *CapabilityOffset = offset;
        *Present = 1;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGenericGetMsixCapability(KEL_ADAPTER_HANDLE Handle, uint32_t* VectorMask, uint64_t* TableBarAddress,
                                        uint32_t* TableOffset, uint32_t* CapabilityOffset, uint8_t* Present)
{
    if (Handle == nullptr || VectorMask == nullptr || TableBarAddress == nullptr || TableOffset == nullptr ||
        CapabilityOffset == nullptr || Present == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *TableBarAddress = 0;
    *TableOffset = 0;
    *Present = 0;
    const auto image = ReadExtendedImage(Handle);
    uint32_t offset = 0;
    if (!FindCapability(image, PCI_CAPABILITY_MSIX, &offset)) {
        return KEL_SUCCESS;
    }
    // The capability sits below 256, so its table dword lies within the image.
    const uint32_t table = image[(offset + MSIX_TABLE_DWORD_OFFSET) / sizeof(uint32_t)];
    const uint32_t indicator = table & MSIX_TABLE_BAR_MASK;
    // Indicators 6 and 7 name no BAR; a 64-bit BAR needs its upper half among the six.
    if (indicator >= KEL_PCI_BAR_COUNT) {
        return KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    const uint32_t low = image[PCI_BAR0_DWORD + indicator];
    uint64_t address = low;
    if ((low & BAR_64BIT_BITS) != 0) {
        if (indicator + 1 >= KEL_PCI_BAR_COUNT) {
            return KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
        }
        address |= static_cast<uint64_t>(image[PCI_BAR0_DWORD + indicator + 1]) << 32;
    }
    *TableBarAddress = address;
    *TableOffset = table & ~MSIX_TABLE_BAR_MASK;
    *CapabilityOffset = offset;
    *Present = 1;
    const auto mask = Handle->Operations.KelGetInterruptCauseMask;
    *VectorMask = mask != nullptr ? mask(Handle, address) : KEL_STATUS_NOT_IMPLEMENTED;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGenericReadAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value)
{
    if (Handle == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Handle->SecondWindow == nullptr) {
        return KEL_STATUS_FEATURE_NOT_ENABLED;
    }
    *Value = KelReadRegister32Ex(Handle, AuxRegisterAddress(Handle, Index));
    return KEL_SUCCESS;
}

KEL_STATUS _KelGenericWriteAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Handle->SecondWindow == nullptr) {
        return KEL_STATUS_FEATURE_NOT_ENABLED;
    }
    KelWriteRegister32Ex(Handle, AuxRegisterAddress(Handle, Index), Value);
    return KEL_SUCCESS;
}

// Module 3's entry points: the claim of `tolva` devices, their module MAC codes, branding
// names, the device record of a virtual function and the start of adapter initialisation.
#include "adapters/module3/module3.h"

#include <array>
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// The tag of the module's allocations in the memory services' records.
constexpr const char* MODULE3_SOURCE = "../adapters/module3/module3.c";
constexpr uint32_t MODULE3_ID = 3;

// Module MAC code of each hardware-layer MAC type 1..13, indexed by the type minus 1.
constexpr std::array<uint64_t, 13> TOLVA_MAC_CODES = {
    KEL_TOLVA_MAC_PAVEK,     KEL_TOLVA_MAC_PAVIL,     KEL_TOLVA_MAC_VF,    KEL_TOLVA_MAC_PEMRA, KEL_TOLVA_MAC_VF,
    KEL_TOLVA_MAC_PENKO,     KEL_TOLVA_MAC_PENKOEM_X, KEL_TOLVA_MAC_PENKOEM_A, KEL_TOLVA_MAC_VF, KEL_TOLVA_MAC_VF,
    KEL_TOLVA_MAC_VF,        KEL_TOLVA_MAC_PESVO,     KEL_TOLVA_MAC_VF,
};

uint64_t MacCodeOf(uint32_t HardwareMacType)
{
    if (HardwareMacType == tolva_mac_unknown || HardwareMacType > TOLVA_MAC_CODES.size()) {
        return 0;
    }
    return TOLVA_MAC_CODES[HardwareMacType - 1];
}

// Device IDs in the secondary list of the adapter list's filter.
constexpr uint16_t SECONDARY_LIST_IDS[] = {0x1306, 0x1307};

// Virtual-function device ID by the parent's module MAC code.
struct VF_DEVICE_ROW {
    uint64_t ParentMacCode;
    uint16_t DeviceID;
};
constexpr VF_DEVICE_ROW VF_DEVICE_IDS[] = {{KEL_TOLVA_MAC_PAVIL, 0x10ED}, {KEL_TOLVA_MAC_PEMRA, 0x1515}};

// Marketing names by hardware-layer MAC type.
constexpr const char* BrandingNameOf(uint32_t HardwareMacType)
{
    switch (HardwareMacType) {
    case tolva_mac_pavek:
        return "Vorn Family 3 Series 1 Adapter";
    case tolva_mac_pavil:
        return "Vorn Family 3 Series 2 Adapter";
    case tolva_mac_Pemra:
        return "Vorn Family 3 Series 3 Adapter";
    case tolva_mac_Penko:
        return "Vorn Family 3 Series 4 Adapter";
    case tolva_mac_PenkoEM_x:
        return "Vorn Family 3 Series 5 Adapter";
    case tolva_mac_PenkoEM_a:
        return "Vorn Family 3 Series 6 Adapter";
    case tolva_mac_Pesvo:
        return "Vorn Family 3 Series 7 Adapter";
    default:
        return "Vorn Family 3 Virtual Function";
    }
}

// One branding row per row of the device table, so the two never disagree.
std::array<KEL_DEVICE_BRANDING_ENTRY, TOLVA_DEVICE_ID_COUNT> MakeBrandingTable()
{
    std::array<KEL_DEVICE_BRANDING_ENTRY, TOLVA_DEVICE_ID_COUNT> table{};
    for (uint32_t row = 0; row < table.size(); row++) {
        table[row] = {TOLVA_VENDOR_ID,
                      tolva_device_table[row].device_id,
                      KEL_BRANDING_ANY_SUBSYSTEM,
                      KEL_BRANDING_ANY_SUBSYSTEM,
                      KEL_BRANDING_ANY_REVISION,
                      BrandingNameOf(tolva_device_table[row].mac_type),
                      nullptr};
    }
    return table;
}

const std::array<KEL_DEVICE_BRANDING_ENTRY, TOLVA_DEVICE_ID_COUNT>& BrandingTable()
{
    static const std::array<KEL_DEVICE_BRANDING_ENTRY, TOLVA_DEVICE_ID_COUNT> table = MakeBrandingTable();
    return table;
}

}  // namespace

// ======================================================================== module functions

uint64_t _KelTolvaGetMacTypeFromSharedCode(tolva_hw* Hardware)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelTolvaGetMacTypeFromSharedCode\n");
    if (Hardware == nullptr) {
        return 0;
    }
    Hardware->mac.type = tolva_mac_unknown;
    if (Hardware->vendor_id != TOLVA_VENDOR_ID) {
        return 0;
    }
    // An unknown device ID leaves the type unknown, which maps to no code.
    tolva_set_mac_type(Hardware);
    return MacCodeOf(Hardware->mac.type);
}

uint64_t _KelTolvaMacCodeFromIds(const KEL_PCI_DEVICE* PciDevice, bool* AllocationFailed)
{
    if (AllocationFailed != nullptr) {
        *AllocationFailed = false;
    }
    auto* hw = static_cast<tolva_hw*>(KelAllocateMemory(sizeof(tolva_hw), MODULE3_SOURCE, __LINE__));
    if (hw == nullptr) {
        if (AllocationFailed != nullptr) {
            *AllocationFailed = true;
        }
        return 0;
    }
    std::memset(hw, 0, sizeof(*hw));
    hw->vendor_id = PciDevice->VendorID;
    hw->device_id = PciDevice->DeviceID;
    hw->revision_id = PciDevice->RevisionID;
    hw->subsystem_vendor_id = PciDevice->SubsystemVendorID;
    hw->subsystem_device_id = PciDevice->SubsystemID;
    const uint64_t macCode = _KelTolvaGetMacTypeFromSharedCode(hw);
    KelFreeMemory(hw, MODULE3_SOURCE, __LINE__);
    return macCode;
}

uint64_t _KelTolvaGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelTolvaGetMacTypeFromPci\n");
    if (PciDevice == nullptr) {
        return 0;
    }
    return _KelTolvaMacCodeFromIds(PciDevice, nullptr);
}

bool _KelTolvaIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice) { return _KelTolvaGetMacTypeFromPci(PciDevice) != 0; }

uint8_t _KelTolvaIsVirtualFunction(const KEL_DEVICE_LOCATION* Location)
{
    return KelIsVirtualDeviceLocation(Location) ? Location->IsVirtual : 0;
}

KEL_STATUS _KelTolvaVirtGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    if (Device == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (_KelTolvaIsVirtualFunction(&Location) == 0) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    // The parent word holds the physical function's bus and device/function bytes.
    KEL_DEVICE_LOCATION parentLocation{};
    KEL_STATUS status = KelGetDeviceLocationFromPciExpressSlot(Location.BaseDriverID, &parentLocation);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
        return status;
    }
    auto* parent = static_cast<KEL_DEVICE*>(KelAllocateMemory(sizeof(KEL_DEVICE), MODULE3_SOURCE, __LINE__));
    auto* ids = static_cast<KEL_PCI_DEVICE*>(KelAllocateMemory(sizeof(KEL_PCI_DEVICE), MODULE3_SOURCE, __LINE__));
    if (parent == nullptr || ids == nullptr) {
        KelFreeMemory(ids, MODULE3_SOURCE, __LINE__);
        KelFreeMemory(parent, MODULE3_SOURCE, __LINE__);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(parent, 0, sizeof(*parent));
    std::memset(ids, 0, sizeof(*ids));
    status = KelGetDeviceInformation(parentLocation, parent);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetDeviceInformation for parent device failed 0x%08x\n", status);
    } else {
        ids->VendorID = parent->VendorID;
        ids->DeviceID = parent->DeviceID;
        ids->RevisionID = parent->RevisionID;
        ids->SubsystemVendorID = parent->SubsystemVendorID;
        ids->SubsystemID = parent->SubsystemID;
        const uint64_t parentMacCode = _KelTolvaGetMacTypeFromPci(ids);
        uint16_t deviceId = 0;
        for (const VF_DEVICE_ROW& row : VF_DEVICE_IDS) {
            if (row.ParentMacCode == parentMacCode) {
                deviceId = row.DeviceID;
            }
        }
        if (deviceId == 0) {
            KelDebugPrint(KEL_DEBUG_BUS_SCAN, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                          parent->DeviceID);
            status = KEL_STATUS_INVALID_PCI_SLOT;
        } else {
            std::memset(Device, 0, sizeof(*Device));
            Device->Marker = KEL_DEVICE_MARKER;
            Device->VendorID = parent->VendorID;
            Device->DeviceID = deviceId;
            Device->SubsystemID = parent->SubsystemID;
            Device->SubsystemVendorID = parent->SubsystemVendorID;
            Device->RevisionID = parent->RevisionID;
            Device->BaseClass = 2;
            Device->SubClass = parent->SubClass;
            Device->BarCount = 2;
            std::memcpy(Device->Bars, parent->Bars, sizeof(Device->Bars));
            Device->Location = Location;
        }
    }
    KelFreeMemory(ids, MODULE3_SOURCE, __LINE__);
    KelFreeMemory(parent, MODULE3_SOURCE, __LINE__);
    return status;
}

// ======================================================================== entry points

bool KelModule3IsSupportedDevice(const KEL_DEVICE_LOCATION* Location)
{
    return _KelModuleIsSupportedDevice(Location, MODULE3_SOURCE, _KelTolvaIsSupportedDevice);
}

bool KelModule3IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo)
{
    return _KelModuleIsSupportedDeviceFromVendorInfo(VendorInfo, MODULE3_SOURCE, _KelTolvaIsSupportedDevice);
}

KEL_STATUS KelModule3GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType)
{
    return _KelModuleGetMacTypeFromPci(Location, MacType, MODULE3_SOURCE, _KelTolvaGetMacTypeFromPci);
}

KEL_STATUS KelModule3InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t InitFlags)
{
    if (!KelModule3IsSupportedDevice(&Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    if (_KelTolvaIsVirtualFunction(&Location) != 0) {
        return _KelTolvaVirtInitializeAdapter(Location, Device, Handle, InitFlags);
    }
    return _KelTolvaInitializeAdapter(Location, Device, Handle, InitFlags);
}

KEL_STATUS KelModule3GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length)
{
    if (!KelModule3IsSupportedDevice(Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelGetModuleBrandingString(Location, Text, Length, BrandingTable().data(),
                                       static_cast<uint32_t>(BrandingTable().size()));
}

KEL_STATUS KelModule3GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                           uint32_t* Length)
{
    return _KelGetModuleBrandingStringFromVendorInfo(VendorInfo, Text, Length, BrandingTable().data(),
                                                     static_cast<uint32_t>(BrandingTable().size()));
}

bool KelModule3IsActive() { return true; }

uint32_t KelModule3GetValidityCode() { return KelModuleValidityCodes[MODULE3_ID]; }

KEL_STATUS KelModule3GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    return _KelTolvaVirtGetDeviceInformation(Location, Device);
}

bool KelModule3IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location)
{
    if (Location == nullptr) {
        return false;
    }
    // The device ID as the device record reports it, impersonations included.
    KEL_DEVICE device{};
    if (KelGetDeviceInformation(*Location, &device) != KEL_SUCCESS) {
        return false;
    }
    for (uint16_t id : SECONDARY_LIST_IDS) {
        if (device.DeviceID == id) {
            return true;
        }
    }
    return false;
}

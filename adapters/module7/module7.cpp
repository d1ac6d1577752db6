// Module 7's entry points: the claim of `uvo` devices, their module MAC codes, branding
// names and the start of adapter initialisation.
#include "adapters/module7/module7.h"

#include <array>
#include <cstring>

#include "adapters/module7/uvo_common.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

// The tag of the module's allocations in the memory services' records.
constexpr const char* MODULE7_SOURCE = "../adapters/module7/module7.c";
constexpr uint32_t MODULE7_ID = 7;

// Module MAC code of each hardware-layer MAC type; other types are not the module's.
struct MAC_CODE_ROW {
    uint32_t HardwareMacType;
    uint64_t MacCode;
};
constexpr MAC_CODE_ROW UVO_MAC_CODES[] = {
    {UVO_MAC_GEN1, 0x70001}, {UVO_MAC_SARVEL, 0x70002}, {UVO_MAC_SARTOK, 0x70003},
    {UVO_MAC_GEN4, 0x70001}, {UVO_MAC_GEN5, 0x70001},   {UVO_MAC_GEN6, 0x70001},
};

// Marketing names by hardware-layer MAC type.
constexpr const char* BrandingNameOf(uint32_t HardwareMacType)
{
    switch (HardwareMacType) {
    case UVO_MAC_GEN1:
        return "Vorn Family 7 Series 1 Adapter";
    case UVO_MAC_SARVEL:
        return "Vorn Family 7 Series 2 Adapter";
    case UVO_MAC_SARTOK:
        return "Vorn Family 7 Series 3 Adapter";
    case UVO_MAC_GEN4:
        return "Vorn Family 7 Series 4 Adapter";
    case UVO_MAC_GEN5:
        return "Vorn Family 7 Series 5 Adapter";
    default:
        return "Vorn Family 7 Series 6 Adapter";
    }
}

constexpr auto UVO_BRANDING_TABLE =
    KelMakeBrandingTable<KelBrandingRowCount(uvo_device_table)>(uvo_device_table, UVO_VENDOR_ID, BrandingNameOf);

}  // namespace

// ======================================================================== module functions

uint64_t _KelUvoGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice)
{
    if (PciDevice == nullptr) {
        return 0;
    }
    auto* hw = static_cast<uvo_hw*>(KEL_ALLOCATE(sizeof(uvo_hw)));
    if (hw == nullptr) {
        return 0;
    }
    std::memset(hw, 0, sizeof(*hw));
    hw->vendor_id = PciDevice->VendorID;
    hw->device_id = PciDevice->DeviceID;
    hw->subsystem_vendor_id = PciDevice->SubsystemVendorID;
    hw->subsystem_device_id = PciDevice->SubsystemID;
    hw->revision_id = PciDevice->RevisionID;
    uint64_t macCode = 0;
    if (uvo_set_mac_type(hw) == UVO_SUCCESS) {
        for (const MAC_CODE_ROW& row : UVO_MAC_CODES) {
            if (row.HardwareMacType == hw->mac_type) {
                macCode = row.MacCode;
                break;
            }
        }
    }
    KEL_FREE(hw);
    return macCode;
}

bool _KelUvoIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice) { return _KelUvoGetMacTypeFromPci(PciDevice) != 0; }

// ======================================================================== entry points

bool KelModule7IsSupportedDevice(const KEL_DEVICE_LOCATION* Location)
{
    return _KelModuleIsSupportedDevice(Location, MODULE7_SOURCE, _KelUvoIsSupportedDevice);
}

bool KelModule7IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo)
{
    return _KelModuleIsSupportedDeviceFromVendorInfo(VendorInfo, MODULE7_SOURCE, _KelUvoIsSupportedDevice);
}

KEL_STATUS KelModule7GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType)
{
    return _KelModuleGetMacTypeFromPci(Location, MacType, MODULE7_SOURCE, _KelUvoGetMacTypeFromPci);
}

KEL_STATUS KelModule7InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t InitFlags)
{
    if (!KelModule7IsSupportedDevice(&Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelUvoInitializeAdapter(Location, Device, Handle, InitFlags);
}

KEL_STATUS KelModule7GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length)
{
    if (!KelModule7IsSupportedDevice(Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelGetModuleBrandingString(Location, Text, Length, UVO_BRANDING_TABLE.data(),
                                       static_cast<uint32_t>(UVO_BRANDING_TABLE.size()));
}

KEL_STATUS KelModule7GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                           uint32_t* Length)
{
    return _KelGetModuleBrandingStringFromVendorInfo(VendorInfo, Text, Length, UVO_BRANDING_TABLE.data(),
                                                     static_cast<uint32_t>(UVO_BRANDING_TABLE.size()));
}

bool KelModule7IsActive() { return true; }

uint32_t KelModule7GetValidityCode() { return KelModuleValidityCodes[MODULE7_ID]; }

KEL_STATUS KelModule7GetDeviceInformation(KEL_DEVICE_LOCATION, KEL_DEVICE*) { return KEL_SUCCESS; }

bool KelModule7IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION*) { return true; }

// Module 5's entry points: the claim of `qorv` devices, their module MAC codes, branding
// names and the start of adapter initialisation.
#include "adapters/module5/module5.h"

#include <array>
#include <cstring>

#include "adapters/module5/qorv_common.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"

namespace {

// The tag of the module's allocations in the memory services' records.
constexpr const char* MODULE5_SOURCE = "../adapters/module5/module5.c";
constexpr uint32_t MODULE5_ID = 5;

// Module MAC code of each hardware-layer MAC type; other types are not the module's.
struct MAC_CODE_ROW {
    uint32_t HardwareMacType;
    uint64_t MacCode;
};
constexpr MAC_CODE_ROW QORV_MAC_CODES[] = {
    {QORV_MAC_RUNDAL, 0x50001},
    {QORV_MAC_RUNDAL_VF, 0x50064},
    {QORV_MAC_RUPSI, 0x50003},
    {QORV_MAC_RUPSI_VF, 0x50064},
};

// Devices of the module's secondary list, by device ID.
constexpr uint16_t SECONDARY_LIST_IDS[] = {
    0x1583, 0x1584, 0x1585, 0x374C, 0x37CC, 0x37CE, 0x37CF, 0x37D0, 0x37D1, 0x37D2,
};

// Marketing names by hardware-layer MAC type.
constexpr const char* BrandingNameOf(uint32_t HardwareMacType)
{
    switch (HardwareMacType) {
    case QORV_MAC_RUNDAL:
        return "Vorn Family 5 Series 1 Adapter";
    case QORV_MAC_RUNDAL_VF:
        return "Vorn Family 5 Series 1 Virtual Function";
    case QORV_MAC_RUPSI:
        return "Vorn Family 5 Series 3 Adapter";
    default:
        return "Vorn Family 5 Series 3 Virtual Function";
    }
}

constexpr auto QORV_BRANDING_TABLE =
    KelMakeBrandingTable<KelBrandingRowCount(qorv_device_table)>(qorv_device_table, QORV_VENDOR_ID, BrandingNameOf);

}  // namespace

// ======================================================================== module functions

uint64_t _KelQorvGetMacTypeFromPci(const KEL_PCI_DEVICE* PciDevice)
{
    if (PciDevice == nullptr) {
        return 0;
    }
    auto* hw = static_cast<qorv_hw*>(KEL_ALLOCATE(sizeof(qorv_hw)));
    if (hw == nullptr) {
        return 0;
    }
    std::memset(hw, 0, sizeof(*hw));
    hw->vendor_id = PciDevice->VendorID;
    hw->device_id = PciDevice->DeviceID;
    hw->subsystem_vendor_id = PciDevice->SubsystemVendorID;
    hw->subsystem_device_id = PciDevice->SubsystemID;
    hw->revision_id = PciDevice->RevisionID;
    qorv_set_mac_type(hw);  // a foreign vendor leaves MAC type 0, which maps to no code
    uint64_t macCode = 0;
    for (const MAC_CODE_ROW& row : QORV_MAC_CODES) {
        if (row.HardwareMacType == hw->mac_type) {
            macCode = row.MacCode;
            break;
        }
    }
    KEL_FREE(hw);
    return macCode;
}

bool _KelQorvIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice) { return _KelQorvGetMacTypeFromPci(PciDevice) != 0; }

// ======================================================================== entry points

bool KelModule5IsSupportedDevice(const KEL_DEVICE_LOCATION* Location)
{
    return _KelModuleIsSupportedDevice(Location, MODULE5_SOURCE, _KelQorvIsSupportedDevice);
}

bool KelModule5IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo)
{
    return _KelModuleIsSupportedDeviceFromVendorInfo(VendorInfo, MODULE5_SOURCE, _KelQorvIsSupportedDevice);
}

KEL_STATUS KelModule5GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType)
{
    return _KelModuleGetMacTypeFromPci(Location, MacType, MODULE5_SOURCE, _KelQorvGetMacTypeFromPci);
}

KEL_STATUS KelModule5InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t InitFlags)
{
    if (!KelModule5IsSupportedDevice(&Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelQorvInitializeAdapter(Location, Device, Handle, InitFlags);
}

KEL_STATUS KelModule5GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length)
{
    if (!KelModule5IsSupportedDevice(Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelGetModuleBrandingString(Location, Text, Length, QORV_BRANDING_TABLE.data(),
                                       static_cast<uint32_t>(QORV_BRANDING_TABLE.size()));
}

KEL_STATUS KelModule5GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                           uint32_t* Length)
{
    return _KelGetModuleBrandingStringFromVendorInfo(VendorInfo, Text, Length, QORV_BRANDING_TABLE.data(),
                                                     static_cast<uint32_t>(QORV_BRANDING_TABLE.size()));
}

bool KelModule5IsActive() { return true; }

uint32_t KelModule5GetValidityCode() { return KelModuleValidityCodes[MODULE5_ID]; }

KEL_STATUS KelModule5GetDeviceInformation(KEL_DEVICE_LOCATION, KEL_DEVICE*) { return KEL_SUCCESS; }

bool KelModule5IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION* Location)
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

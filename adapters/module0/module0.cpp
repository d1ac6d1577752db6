// Module 0's entry points: the claim of `gemrix` devices, their module MAC codes, branding
// names, the device record of a virtual function and the start of adapter initialisation.
#include "adapters/module0/module0.h"

#include <array>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"

namespace {

// The tag of the module's allocations in the memory services' records.
constexpr const char* MODULE0_SOURCE = "../adapters/module0/module0.c";
constexpr uint32_t MODULE0_ID = 0;
constexpr uint16_t GEMRIX_VENDOR_ID = 0x8086;

// Module MAC code of each hardware-layer MAC type 1..40, indexed by the type minus 1.
constexpr std::array<uint8_t, 40> _KelGemrixMacCodeTable = {
    KEL_GEMRIX_MAC_BOGUN,     KEL_GEMRIX_MAC_BOHAK,     KEL_GEMRIX_MAC_BOJIL,     KEL_GEMRIX_MAC_BODRA,
    KEL_GEMRIX_MAC_BOKEM,     KEL_GEMRIX_MAC_BOKEM,     KEL_GEMRIX_MAC_BOKEM,     KEL_GEMRIX_MAC_BOKEM,
    KEL_GEMRIX_MAC_BOFEL,     KEL_GEMRIX_MAC_BOFEL,     KEL_GEMRIX_MAC_BOMOV,     KEL_GEMRIX_MAC_BOMOV,
    KEL_GEMRIX_MAC_DAPRO,     KEL_GEMRIX_MAC_DAPRO,     KEL_GEMRIX_MAC_DARVI,     KEL_GEMRIX_MAC_DASOL,
    KEL_GEMRIX_MAC_DASOL,     KEL_GEMRIX_MAC_HEMDOZESMER, KEL_GEMRIX_MAC_VELDA,   KEL_GEMRIX_MAC_VELDA_B,
    KEL_GEMRIX_MAC_VELDA_C,   KEL_GEMRIX_MAC_TRUB,      KEL_GEMRIX_MAC_TRUBO,     KEL_GEMRIX_MAC_TRUB_SKEL,
    KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G5,   KEL_GEMRIX_MAC_TRUB_G6,   KEL_GEMRIX_MAC_TRUB_G7,
    KEL_GEMRIX_MAC_TRUB_G8,   KEL_GEMRIX_MAC_TRUB_G9,   KEL_GEMRIX_MAC_FEMAR,     KEL_GEMRIX_MAC_FESPO,
    KEL_GEMRIX_MAC_FETRU,     KEL_GEMRIX_MAC_KAVRO,     KEL_GEMRIX_MAC_KAVSI,     KEL_GEMRIX_MAC_JARKO,
    KEL_GEMRIX_MAC_JARLI,     KEL_GEMRIX_MAC_JESKO,     KEL_GEMRIX_MAC_FESPO_VF,  KEL_GEMRIX_MAC_KAVRO_VF,
};

uint8_t MacCodeOf(uint32_t HardwareMacType)
{
    if (HardwareMacType == gemra_mac_undefined || HardwareMacType > _KelGemrixMacCodeTable.size()) {
        return 0;
    }
    return _KelGemrixMacCodeTable[HardwareMacType - 1];
}

// Device IDs that are classified as another device ID.
struct DEVICE_ID_SUBSTITUTION {
    uint16_t Read;
    uint16_t Used;
};
constexpr DEVICE_ID_SUBSTITUTION DEVICE_ID_SUBSTITUTIONS[] = {{0x10BE, 0x10F5}, {0xFF20, 0xF0E0}};

constexpr uint16_t VIRTUAL_FUNCTION_DEVICE_IDS[] = {0x10CA, 0x152D, 0x1520, 0x152F};

// The virtual function of a parent with MAC code 64.
constexpr uint16_t VIRTUAL_FUNCTION_DEVICE_ID = 0x10CA;
// The parent's SR-IOV system page size, VF BAR 0 and VF BAR 3 in extended space.
constexpr uint32_t SRIOV_SYSTEM_PAGE_SIZE_DWORD = 96;
constexpr uint32_t SRIOV_VF_BAR0_DWORD = 97;
constexpr uint32_t SRIOV_VF_BAR3_DWORD = 100;
constexpr uint64_t MINIMUM_VF_BAR_STRIDE = 0x4000;
// The first virtual function's routing value, in the location's byte 1 (bits 1-6).
constexpr int32_t FIRST_VF_ROUTING_VALUE = 8;

// Marketing names by module MAC code.
constexpr const char* BrandingNameOf(uint8_t MacCode)
{
    if (MacCode == KEL_GEMRIX_MAC_FESPO_VF || MacCode == KEL_GEMRIX_MAC_KAVRO_VF) {
        return "Vorn Family 0 Virtual Function";
    }
    if (MacCode >= KEL_GEMRIX_MAC_FEMAR) {
        return "Vorn Family 0 Series 3 Adapter";
    }
    if (MacCode >= KEL_GEMRIX_MAC_VELDA) {
        return "Vorn Family 0 Series 2 Adapter";
    }
    return "Vorn Family 0 Series 1 Adapter";
}

// One branding row per device-table row, so the two never disagree.
std::array<KEL_DEVICE_BRANDING_ENTRY, GEMRA_DEVICE_ID_COUNT> MakeBrandingTable()
{
    std::array<KEL_DEVICE_BRANDING_ENTRY, GEMRA_DEVICE_ID_COUNT> table{};
    for (uint32_t row = 0; row < table.size(); row++) {
        table[row] = {GEMRIX_VENDOR_ID,
                      gemra_device_table[row].device_id,
                      KEL_BRANDING_ANY_SUBSYSTEM,
                      KEL_BRANDING_ANY_SUBSYSTEM,
                      KEL_BRANDING_ANY_REVISION,
                      BrandingNameOf(MacCodeOf(gemra_device_table[row].mac_type)),
                      nullptr};
    }
    return table;
}

const std::array<KEL_DEVICE_BRANDING_ENTRY, GEMRA_DEVICE_ID_COUNT>& BrandingTable()
{
    static const std::array<KEL_DEVICE_BRANDING_ENTRY, GEMRA_DEVICE_ID_COUNT> table = MakeBrandingTable();
    return table;
}

// The MAC-code lookup in the form the shared entry steps take.
uint64_t MacCodeOfHeader(const KEL_PCI_DEVICE* PciDevice) { return _KelGemrixGetMacIdFromPci(PciDevice); }

// The module ID a virtual-function location was built by (bytes 12-13).
uint16_t BuildingModuleOf(const KEL_DEVICE_LOCATION& Location)
{
    return static_cast<uint16_t>(Location.IsNative | (Location.Reserved1 << 8));
}

}  // namespace

// ======================================================================== module functions

uint64_t _KelGemrixGetMacIdFromPci(const KEL_PCI_DEVICE* PciDevice, gemra_hw* Hardware)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelGemrixGetMacIdFromPci\n");
    if (PciDevice == nullptr) {
        return 0;
    }
    gemra_hw* hw = Hardware;
    if (hw == nullptr) {
        hw = static_cast<gemra_hw*>(KelAllocateMemory(sizeof(gemra_hw), MODULE0_SOURCE, __LINE__));
        if (hw == nullptr) {
            KelDebugPrint(KEL_DEBUG_MEMORY, "Failed to allocate memory\n");
            return 0;
        }
        std::memset(hw, 0, sizeof(*hw));
    }
    hw->device_id = PciDevice->DeviceID;
    hw->revision_id = PciDevice->RevisionID;
    hw->vendor_id = PciDevice->VendorID;
    hw->subsystem_device_id = PciDevice->SubsystemID;
    hw->subsystem_vendor_id = PciDevice->SubsystemVendorID;
    for (const DEVICE_ID_SUBSTITUTION& substitution : DEVICE_ID_SUBSTITUTIONS) {
        if (hw->device_id == substitution.Read) {
            hw->device_id = substitution.Used;
            break;
        }
    }
    // An unlisted device ID leaves the MAC type as it was (0 in a fresh record).
    gemra_set_mac_type(hw);
    const uint8_t macCode = MacCodeOf(hw->mac.type);
    if (hw != Hardware) {
        KelFreeMemory(hw, MODULE0_SOURCE, __LINE__);
    }
    return macCode;
}

bool _KelGemrixIsSupportedDevice(const KEL_PCI_DEVICE* PciDevice)
{
    if (PciDevice == nullptr || PciDevice->VendorID != GEMRIX_VENDOR_ID) {
        return false;
    }
    return _KelGemrixGetMacIdFromPci(PciDevice) != 0;
}

bool _KelGemrixIsVirtualFunctionDeviceId(uint16_t DeviceId)
{
    for (uint16_t id : VIRTUAL_FUNCTION_DEVICE_IDS) {
        if (id == DeviceId) {
            return true;
        }
    }
    return false;
}

bool _KelGemrixIsVirtualFunctionLocation(const KEL_DEVICE_LOCATION* Location)
{
    return KelIsVirtualDeviceLocation(Location) && Location->IsVirtual != 0;
}

KEL_STATUS _KelGemrixVirtGetParentDeviceInfo(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    if (Device == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Location.IsVirtual == 0) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    // A routing value below the first virtual function's names no virtual function.
    const int32_t vfNumber = ((Location.DeviceFunction >> 1) & 0x3F) - FIRST_VF_ROUTING_VALUE;
    if (vfNumber < 0) {
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    std::memset(Device, 0, sizeof(*Device));
    KEL_DEVICE_LOCATION parentLocation{};
    KEL_STATUS status = KelGetDeviceLocationFromPciExpressSlot(Location.BaseDriverID, &parentLocation);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetDeviceLocationFromPciExpressSlot failed 0x%08x\n", status);
        return status;
    }
    auto* parent = static_cast<KEL_DEVICE*>(KelAllocateMemory(sizeof(KEL_DEVICE), MODULE0_SOURCE, __LINE__));
    auto* header = static_cast<KEL_PCI_DEVICE*>(KelAllocateMemory(sizeof(KEL_PCI_DEVICE), MODULE0_SOURCE, __LINE__));
    if (parent == nullptr || header == nullptr) {
        KelFreeMemory(header, MODULE0_SOURCE, __LINE__);
        KelFreeMemory(parent, MODULE0_SOURCE, __LINE__);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(parent, 0, sizeof(*parent));
    std::memset(header, 0, sizeof(*header));
    status = KelGetDeviceInformation(parentLocation, parent);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_BUS_SCAN, "KelGetDeviceInformation for parent device failed 0x%08x\n", status);
    } else {
        header->VendorID = parent->VendorID;
        header->DeviceID = parent->DeviceID;
        header->SubsystemVendorID = parent->SubsystemVendorID;
        header->SubsystemID = parent->SubsystemID;
        header->RevisionID = parent->RevisionID;
        if (_KelGemrixGetMacIdFromPci(header) != KEL_GEMRIX_MAC_FESPO) {
            KelDebugPrint(KEL_DEBUG_BUS_SCAN, "Couldn't find a matching MAC type for the parent device: 0x%04x\n",
                          parent->DeviceID);
            status = KEL_STATUS_INVALID_PCI_SLOT;
        }
    }
    uint32_t pageSize = 0;
    uint32_t vfBar0 = 0;
    uint32_t vfBar3 = 0;
    if (status == KEL_SUCCESS) {
        status = KelReadPciExConfigDword(parentLocation, SRIOV_SYSTEM_PAGE_SIZE_DWORD, &pageSize);
    }
    if (status == KEL_SUCCESS) {
        status = KelReadPciExConfigDword(parentLocation, SRIOV_VF_BAR0_DWORD, &vfBar0);
    }
    if (status == KEL_SUCCESS) {
        status = KelReadPciExConfigDword(parentLocation, SRIOV_VF_BAR3_DWORD, &vfBar3);
    }
    if (status == KEL_SUCCESS) {
        uint64_t stride = static_cast<uint64_t>(pageSize) * 4096;
        if (stride < MINIMUM_VF_BAR_STRIDE) {
            stride = MINIMUM_VF_BAR_STRIDE;
        }
        const uint64_t vf = static_cast<uint64_t>(vfNumber);
        Device->Marker = KEL_DEVICE_MARKER;
        Device->VendorID = parent->VendorID;
        Device->DeviceID = VIRTUAL_FUNCTION_DEVICE_ID;
        Device->SubsystemID = parent->SubsystemID;
        Device->SubsystemVendorID = parent->SubsystemVendorID;
        Device->RevisionID = parent->RevisionID;
        Device->BaseClass = 2;
        Device->SubClass = parent->SubClass;
        // The register window and the second window, as the first two memory entries.
        Device->BarCount = 2;
        Device->Bars[0] = {KEL_BAR_TYPE_MEMORY, (vfBar0 & ~7ULL) + vf * stride};
        Device->Bars[1] = {KEL_BAR_TYPE_MEMORY, (vfBar3 & ~7ULL) + 2 * vf * stride};
        Device->Location = Location;
    }
    KelFreeMemory(header, MODULE0_SOURCE, __LINE__);
    KelFreeMemory(parent, MODULE0_SOURCE, __LINE__);
    return status;
}

// ======================================================================== entry points

bool KelModule0IsSupportedDevice(const KEL_DEVICE_LOCATION* Location)
{
    if (Location == nullptr) {
        return false;
    }
    auto* device = static_cast<KEL_DEVICE*>(KelAllocateMemory(sizeof(KEL_DEVICE), MODULE0_SOURCE, __LINE__));
    auto* pciDevice = static_cast<KEL_PCI_DEVICE*>(KelAllocateMemory(sizeof(KEL_PCI_DEVICE), MODULE0_SOURCE, __LINE__));
    bool supported = false;
    if (device != nullptr && pciDevice != nullptr) {
        std::memset(device, 0, sizeof(*device));
        std::memset(pciDevice, 0, sizeof(*pciDevice));
        const bool marked = KelIsVirtualDeviceLocation(Location);
        if (marked && Location->IsVirtual != 0) {
            // A virtual function is the module's when the module built its location; its
            // configuration space is not read.
            supported = BuildingModuleOf(*Location) == MODULE0_ID;
        } else {
            // A failed read leaves the header zero: the device test then says no.
            if (marked) {
                if (KelGetDeviceInformation(*Location, device) == KEL_SUCCESS) {
                    KelGetPciDeviceFromKelDevice(device, pciDevice);
                }
            } else {
                KelReadPciDevice(*Location, reinterpret_cast<uint32_t*>(pciDevice), KEL_PCI_HEADER_DWORDS);
            }
            supported = Location->IsVirtual != 0 ? BuildingModuleOf(*Location) == MODULE0_ID
                                                 : _KelGemrixIsSupportedDevice(pciDevice);
        }
    }
    KelFreeMemory(pciDevice, MODULE0_SOURCE, __LINE__);
    KelFreeMemory(device, MODULE0_SOURCE, __LINE__);
    return supported;
}

bool KelModule0IsSupportedDeviceFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo)
{
    return _KelModuleIsSupportedDeviceFromVendorInfo(VendorInfo, MODULE0_SOURCE, _KelGemrixIsSupportedDevice);
}

KEL_STATUS KelModule0GetMacTypeFromPci(const KEL_DEVICE_LOCATION* Location, uint64_t* MacType)
{
    return _KelModuleGetMacTypeFromPci(Location, MacType, MODULE0_SOURCE, MacCodeOfHeader);
}

KEL_STATUS KelModule0InitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                       uint32_t InitFlags)
{
    if (!KelModule0IsSupportedDevice(&Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    if (_KelGemrixIsVirtualFunctionLocation(&Location)) {
        return _KelGemrixVirtInitializeAdapter(Location, Device, Handle, InitFlags);
    }
    return _KelGemrixInitializeAdapter(Location, Device, Handle, InitFlags);
}

KEL_STATUS KelModule0GetDeviceBrandingString(const KEL_DEVICE_LOCATION* Location, char* Text, uint32_t* Length)
{
    if (!KelModule0IsSupportedDevice(Location)) {
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    return _KelGetModuleBrandingString(Location, Text, Length, BrandingTable().data(),
                                       static_cast<uint32_t>(BrandingTable().size()));
}

KEL_STATUS KelModule0GetDeviceBrandingStringFromVendorInfo(const KEL_VENDOR_INFORMATION* VendorInfo, char* Text,
                                                           uint32_t* Length)
{
    return _KelGetModuleBrandingStringFromVendorInfo(VendorInfo, Text, Length, BrandingTable().data(),
                                                     static_cast<uint32_t>(BrandingTable().size()));
}

bool KelModule0IsActive() { return true; }

uint32_t KelModule0GetValidityCode() { return KelModuleValidityCodes[MODULE0_ID]; }

KEL_STATUS KelModule0GetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    return _KelGemrixVirtGetParentDeviceInfo(Location, Device);
}

bool KelModule0IsDeviceInSecondaryList(const KEL_DEVICE_LOCATION*) { return false; }

// Device locations and the bus scan: the device-information record built from a
// function's configuration header, the device-ID override table, and the lookups from
// a header, a PCI Express slot value or a partial location to a scanned location.
#include "kel/src/hwbus_i.h"

#include <array>
#include <cstring>

#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/pci_i.h"

namespace {

constexpr uint32_t BAR_IO_SPACE = 0x1;
constexpr uint32_t BAR_TYPE_FIELD_SHIFT = 1;
constexpr uint32_t BAR_TYPE_FIELD_MASK = 0x3;
constexpr uint32_t BAR_TYPE_64BIT = 0x2;
constexpr uint32_t BAR_IO_ADDRESS_MASK = ~0x3u;
constexpr uint32_t BAR_MEMORY_ADDRESS_MASK = ~0xFu;
constexpr uint32_t BAR0_DWORD = 4;
constexpr uint32_t BAR0_64BIT_BIT = 1u << 2;

// Module IDs whose virtual-function code builds virtual locations.
constexpr uint16_t VIRTUAL_BUILDER_MODULE_0 = 0;
constexpr uint16_t VIRTUAL_BUILDER_MODULE_3 = 3;

// Process-wide; entries are only ever added or re-pointed.
std::array<KEL_DEVICE_ID_OVERRIDE, KEL_DEVICE_ID_OVERRIDE_COUNT> DeviceIdOverrides{};

bool SameFunction(const KEL_DEVICE_LOCATION& First, const KEL_DEVICE_LOCATION& Second)
{
    return First.Bus == Second.Bus && First.DeviceFunction == Second.DeviceFunction &&
           First.Segment == Second.Segment;
}

bool SameFirstEightBytes(const KEL_DEVICE_LOCATION& First, const KEL_DEVICE_LOCATION& Second)
{
    return std::memcmp(&First, &Second, 8) == 0;
}

// A temporary array of scanned locations, freed on every path.
class ScannedLocations {
public:
    ScannedLocations() = default;
    ~ScannedLocations()
    {
        if (Items != nullptr) {
            KEL_FREE(Items);
        }
    }
    ScannedLocations(const ScannedLocations&) = delete;
    ScannedLocations& operator=(const ScannedLocations&) = delete;

    bool Allocate(uint32_t Capacity)
    {
        Items = static_cast<KEL_DEVICE_LOCATION*>(KEL_ALLOCATE(Capacity * sizeof(KEL_DEVICE_LOCATION)));
        this->Capacity = Items != nullptr ? Capacity : 0;
        return Items != nullptr;
    }
    // The scan may count functions it had no room for: only the stored ones are read.
    KEL_STATUS Scan()
    {
        uint32_t found = Capacity;
        const KEL_STATUS status = KelScanForDevices(Items, &found);
        Count = found < Capacity ? found : Capacity;
        return status;
    }

    KEL_DEVICE_LOCATION* Items = nullptr;
    uint32_t Capacity = 0;
    uint32_t Count = 0;
};

void AddBar(KEL_DEVICE& Device, uint32_t Type, uint64_t Address)
{
    Device.Bars[Device.BarCount] = KEL_DEVICE_BAR{Type, Address};
    Device.BarCount++;
}

// The BARs in order. An empty BAR0 still gives a memory entry (address 0); a 64-bit
// memory BAR takes the next dword as its upper half.
void DecodeBars(const KEL_PCI_DEVICE& Image, KEL_DEVICE& Device)
{
    for (uint32_t index = 0; index < KEL_PCI_BAR_COUNT; index++) {
        const uint32_t value = Image.Bars[index];
        if (value == 0) {
            if (index == 0) {
                AddBar(Device, KEL_BAR_TYPE_MEMORY, 0);
            }
            continue;
        }
        if ((value & BAR_IO_SPACE) != 0) {
            AddBar(Device, KEL_BAR_TYPE_IO, value & BAR_IO_ADDRESS_MASK);
            continue;
        }
        if (((value >> BAR_TYPE_FIELD_SHIFT) & BAR_TYPE_FIELD_MASK) == BAR_TYPE_64BIT) {
            if (index == KEL_PCI_BAR_COUNT - 1) {
                break;
            }
            const uint64_t upper = Image.Bars[index + 1];
            AddBar(Device, KEL_BAR_TYPE_MEMORY, (upper << 32) | (value & BAR_MEMORY_ADDRESS_MASK));
            index++;
            continue;
        }
        AddBar(Device, KEL_BAR_TYPE_MEMORY, value & BAR_MEMORY_ADDRESS_MASK);
    }
}

void BuildDevice(const KEL_PCI_DEVICE& Image, const KEL_DEVICE_LOCATION& Location, KEL_DEVICE& Device)
{
    Device = KEL_DEVICE{};
    Device.Marker = KEL_DEVICE_MARKER;
    Device.VendorID = Image.VendorID;
    Device.DeviceID = Image.DeviceID;
    Device.SubsystemID = Image.SubsystemID;
    Device.SubsystemVendorID = Image.SubsystemVendorID;
    Device.RevisionID = Image.RevisionID;
    Device.BaseClass = Image.BaseClass;
    Device.SubClass = Image.SubClass;
    DecodeBars(Image, Device);
    Device.FromConfigSpace = 1;
    Device.InterruptLine = Image.InterruptLine;
    Device.Location = Location;
}

KEL_STATUS ReadHeaderImage(const KEL_DEVICE_LOCATION& Location, KEL_PCI_DEVICE* Image)
{
    std::array<uint32_t, KEL_PCI_HEADER_DWORDS> header{};
    const KEL_STATUS status = KelReadPciDevice(Location, header.data(), header.size());
    if (status == KEL_SUCCESS) {
        std::memcpy(Image, header.data(), sizeof(header));
    }
    return status;
}

void PatchKelDevice(KEL_DEVICE& Device, uint16_t DeviceId)
{
    Device.DeviceID = DeviceId;
    if (Device.VendorID != KEL_OVERRIDE_KEPT_VENDOR_ID) {
        Device.VendorID = KEL_OVERRIDE_VENDOR_ID;
    }
}

}  // namespace

bool KelIsSameDeviceLocation(const KEL_DEVICE_LOCATION* First, const KEL_DEVICE_LOCATION* Second)
{
    return First != nullptr && Second != nullptr && SameFirstEightBytes(*First, *Second);
}

bool KelIsVirtualDeviceLocation(const KEL_DEVICE_LOCATION* Location)
{
    return Location != nullptr && Location->Marker == KEL_VIRTUAL_LOCATION_MARKER;
}

KEL_DEVICE_LOCATION KelMakeVirtualFunctionLocation(const KEL_DEVICE_LOCATION& Parent, uint32_t Vf,
                                                   uint32_t OffsetStride, uint16_t ModuleId)
{
    constexpr uint8_t ROUTING_MASK = 0x7F;
    const uint32_t offset = OffsetStride & 0xFFFF;
    const uint32_t stride = OffsetStride >> 16;
    KEL_DEVICE_LOCATION location{};
    location.Bus = Parent.Bus;
    location.Reserved0 = Parent.Reserved0;
    location.Segment = Parent.Segment;
    location.DeviceFunction =
        static_cast<uint8_t>(((Vf * stride + offset / 8) & ROUTING_MASK) | (KelLocationFunction(Parent) & 1) << 7);
    location.Marker = KEL_VIRTUAL_LOCATION_MARKER;
    std::memcpy(&location.BaseDriverID, &Parent, sizeof(location.BaseDriverID));  // the parent's first four bytes
    location.IsNative = static_cast<uint8_t>(ModuleId);
    location.Reserved1 = static_cast<uint8_t>(ModuleId >> 8);
    location.IsVirtual = 1;
    return location;
}

bool KelIsKelDevice(const void* Record)
{
    if (Record == nullptr) {
        return false;
    }
    uint32_t marker = 0;
    std::memcpy(&marker, Record, sizeof(marker));
    return marker == KEL_DEVICE_MARKER;
}

KEL_STATUS KelScanForDevices(KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = KelScanPciBus(Locations, Count);
    // A partial list is still a list.
    if (status != KEL_SUCCESS && *Count != 0) {
        return KEL_SUCCESS;
    }
    return status;
}

KEL_STATUS _KelScanForDevices(KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    return KelScanForDevices(Locations, Count);
}

uint32_t KelGetDeviceCount()
{
    uint32_t count = 0;
    return KelScanPciBus(nullptr, &count) == KEL_STATUS_NOT_ENOUGH_SPACE ? count : 0;
}

KEL_STATUS KelGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device)
{
    if (Device == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Location.IsVirtual != 0) {
        const uint16_t module = static_cast<uint16_t>(Location.IsNative | (Location.Reserved1 << 8));
        // The module that built the location builds its record. It is named by the
        // location itself, not found by a claim search: the modules' claim tests ask for
        // this very record, so a search from here would come back here without end.
        status = (module == VIRTUAL_BUILDER_MODULE_0 || module == VIRTUAL_BUILDER_MODULE_3)
                     ? _KelModuleGetDeviceInformationById(Location, Device, module)
                     : KEL_INVALID_PARAMETER;
    } else {
        KEL_PCI_DEVICE image{};
        status = ReadHeaderImage(Location, &image);
        if (status == KEL_SUCCESS) {
            BuildDevice(image, Location, *Device);
        }
    }
    uint16_t deviceId = 0;
    if (_KelGetDeviceIdOverride(Location, &deviceId) == KEL_SUCCESS) {
        PatchKelDevice(*Device, deviceId);
    }
    return status;
}

KEL_STATUS KelGetPciDeviceFromKelDevice(const KEL_DEVICE* Device, KEL_PCI_DEVICE* PciDevice)
{
    if (Device == nullptr || PciDevice == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *PciDevice = KEL_PCI_DEVICE{};
    return ReadHeaderImage(Device->Location, PciDevice);
}

KEL_STATUS KelGetDeviceLocationFromKelDevice(const KEL_DEVICE* Device, KEL_DEVICE_LOCATION* Location)
{
    if (Device == nullptr || Location == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsKelDevice(Device)) {
        return KEL_STATUS_NOT_VALID_PCI_SLOT;
    }
    *Location = Device->Location;
    return KEL_SUCCESS;
}

KEL_STATUS _KelResolveDeviceLocation(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Resolved)
{
    if (Resolved == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t count = KelGetDeviceCount();
    ScannedLocations scanned;
    if (count == 0 || !scanned.Allocate(count)) {
        return KEL_STATUS_NOT_VALID_PCI_SLOT;
    }
    if (scanned.Scan() != KEL_SUCCESS || scanned.Count == 0) {
        return KEL_STATUS_NOT_VALID_PCI_SLOT;
    }
    for (uint32_t index = 0; index < scanned.Count; index++) {
        if (SameFunction(scanned.Items[index], Location)) {
            *Resolved = scanned.Items[index];
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_NOT_VALID_PCI_SLOT;
}

KEL_STATUS KelSetDeviceIdOverride(const KEL_DEVICE_LOCATION* Location, uint16_t DeviceId, void* Record)
{
    if (Location == nullptr || DeviceId == 0) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_DEVICE_ID_OVERRIDE* taken = nullptr;
    for (KEL_DEVICE_ID_OVERRIDE& entry : DeviceIdOverrides) {
        if (entry.DeviceID == 0 || SameFunction(entry.Location, *Location)) {
            taken = &entry;
            break;
        }
    }
    if (taken == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    taken->DeviceID = DeviceId;
    taken->Location = *Location;

    if (KelIsKelDevice(Record)) {
        PatchKelDevice(*static_cast<KEL_DEVICE*>(Record), DeviceId);
    } else if (Record != nullptr) {
        auto* image = static_cast<KEL_PCI_DEVICE*>(Record);
        image->DeviceID = DeviceId;
        image->VendorID = KEL_OVERRIDE_VENDOR_ID;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGetDeviceIdOverride(KEL_DEVICE_LOCATION Location, uint16_t* DeviceId)
{
    if (DeviceId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (const KEL_DEVICE_ID_OVERRIDE& entry : DeviceIdOverrides) {
        if (entry.DeviceID != 0 && SameFirstEightBytes(entry.Location, Location)) {
            *DeviceId = entry.DeviceID;
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_NOT_VALID_PCI_SLOT;
}

void _KelResetDeviceIdOverrides() { DeviceIdOverrides = {}; }

KEL_STATUS KelGetDeviceLocationFromPciDevice(const KEL_PCI_DEVICE* PciDevice, KEL_DEVICE_LOCATION* Location)
{
    if (PciDevice == nullptr || Location == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t count = KelGetDeviceCount();
    if (count == 0) {
        return KEL_STATUS_NOT_VALID_PCI_SLOT;
    }
    ScannedLocations scanned;
    if (!scanned.Allocate(count)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (scanned.Scan() != KEL_SUCCESS) {
        return KEL_STATUS_NOT_VALID_PCI_SLOT;
    }
    for (uint32_t index = 0; index < scanned.Count; index++) {
        KEL_DEVICE device{};
        if (KelGetDeviceInformation(scanned.Items[index], &device) != KEL_SUCCESS) {
            return KEL_STATUS_NOT_VALID_PCI_SLOT;
        }
        if (device.VendorID == PciDevice->VendorID && device.DeviceID == PciDevice->DeviceID &&
            device.SubsystemVendorID == PciDevice->SubsystemVendorID &&
            device.SubsystemID == PciDevice->SubsystemID && device.RevisionID == PciDevice->RevisionID) {
            *Location = scanned.Items[index];
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_NOT_VALID_PCI_SLOT;
}

KEL_STATUS KelGetDeviceLocationFromPciExpressSlot(uint32_t SlotValue, KEL_DEVICE_LOCATION* Location)
{
    const uint32_t count = KelGetDeviceCount();
    if (count == 0) {
        return KEL_STATUS_NOT_VALID_PCI_SLOT;
    }
    ScannedLocations scanned;
    if (!scanned.Allocate(count)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const KEL_STATUS status = scanned.Scan();
    if (status != KEL_SUCCESS || Location == nullptr) {
        return status;
    }
    const uint8_t bus = static_cast<uint8_t>(SlotValue);
    const uint8_t deviceFunction = static_cast<uint8_t>(SlotValue >> 8);
    for (uint32_t index = 0; index < scanned.Count; index++) {
        if (scanned.Items[index].Bus == bus && scanned.Items[index].DeviceFunction == deviceFunction) {
            *Location = scanned.Items[index];
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_NOT_VALID_PCI_SLOT;
}

uint64_t KelGetDeviceBarAddress(const KEL_DEVICE* Device, uint32_t Index, uint32_t Type)
{
    if (!KelIsKelDevice(Device)) {
        return 0;
    }
    const uint32_t entries = Device->BarCount < KEL_PCI_BAR_COUNT ? Device->BarCount : KEL_PCI_BAR_COUNT;
    uint32_t counted = 0;
    for (uint32_t entry = 0; entry < entries; entry++) {
        if (Device->Bars[entry].Type != Type) {
            continue;
        }
        if (counted == Index) {
            return Device->Bars[entry].Address;
        }
        counted++;
    }
    return 0;
}

KEL_STATUS KelIsBar0Address64Bit(KEL_DEVICE_LOCATION Location, uint8_t* Is64Bit)
{
    if (Is64Bit == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t bar0 = 0;
    const KEL_STATUS status = KelReadPciConfig32(Location, BAR0_DWORD, &bar0);
    if (status == KEL_SUCCESS) {
        *Is64Bit = (bar0 & BAR0_64BIT_BIT) != 0 ? 1 : 0;
    }
    return status;
}

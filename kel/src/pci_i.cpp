// PCI configuration access of the ESXi OS layer: the host's function list (from
// "/proc/bus/pci" and the native drivers, or from the diagnostic driver) and the
// standard configuration space of one function, with the capability-list walks.
#include "kel/src/pci_i.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/strings.h"
#include "platform/platform.h"

namespace {

constexpr const char* SYSFS_PCI_ROOT = "/proc/bus/pci";
// Bounds of the "/proc/bus/pci" walk: a bus folder per bus number, a file per function.
constexpr size_t SYSFS_MAX_BUS_ENTRIES = 256;
constexpr size_t SYSFS_MAX_LOCATIONS = 256 * 256;
// Room for every native driver's full device list.
constexpr uint32_t NATIVE_MAX_LOCATIONS = KEL_BASE_DRIVER_COUNT * KEL_BASE_DRIVER_MAX_DEVICES;
constexpr uint16_t MAX_LOCATION_COUNT = 0xFFFF;

constexpr uint32_t SCAN_ATTEMPTS = 5;

constexpr uint32_t CAPABILITY_POINTER_OFFSET = 0x34;
constexpr uint8_t CAPABILITY_POINTER_MASK = 0xFC;
constexpr uint32_t CAPABILITY_FIRST_OFFSET = 0x40;
constexpr uint16_t STATUS_CAPABILITY_LIST = 0x10;

bool IsJxMode() { return KelOsState.AccessMode == KEL_ACCESS_JX_DRIVER; }

const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "";
}

bool SameFunction(const KEL_DEVICE_LOCATION& First, const KEL_DEVICE_LOCATION& Second)
{
    return First.Bus == Second.Bus && First.DeviceFunction == Second.DeviceFunction &&
           First.Segment == Second.Segment;
}

// ---- "/proc/bus/pci" ----

struct NameList {
    std::vector<std::string> Names;
    size_t Limit;
};

int CollectName(const char* Name, void* Context)
{
    auto* list = static_cast<NameList*>(Context);
    if (Name == nullptr || Name[0] == '.') {
        return 0;
    }
    list->Names.emplace_back(Name);
    return list->Names.size() >= list->Limit ? 1 : 0;
}

// Every function in the tree, in directory order. The names are the host's, so a
// name that does not convert, or names a device or function out of range, is skipped.
KEL_STATUS ReadSysFsLocations(std::vector<KEL_DEVICE_LOCATION>* Locations)
{
    const VORN_PLATFORM* platform = VornGetPlatform();
    NameList buses{{}, SYSFS_MAX_BUS_ENTRIES + 1};  // room for "devices"
    if (platform->ListHostDirectory(SYSFS_PCI_ROOT, CollectName, &buses) != 0) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot open directory '%s'\n", SYSFS_PCI_ROOT);
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    for (const std::string& busName : buses.Names) {
        unsigned int bus = 0;
        if (busName == "devices" || std::sscanf(busName.c_str(), "%02x", &bus) != 1 || bus > 0xFF) {
            continue;
        }
        char path[64];
        KelPrintStringFormattedSafe(path, sizeof(path), "%s/%02x", SYSFS_PCI_ROOT, bus);
        NameList functions{{}, SYSFS_MAX_LOCATIONS};
        if (platform->ListHostDirectory(path, CollectName, &functions) != 0) {
            continue;
        }
        for (const std::string& functionName : functions.Names) {
            unsigned int device = 0;
            unsigned int function = 0;
            if (std::sscanf(functionName.c_str(), "%02x.%x", &device, &function) != 2 || device > 0x1F ||
                function > 7) {
                continue;
            }
            KEL_DEVICE_LOCATION location{};
            location.Bus = static_cast<uint8_t>(bus);
            location.DeviceFunction = KelMakeDeviceFunction(static_cast<uint8_t>(device),
                                                            static_cast<uint8_t>(function));
            location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
            Locations->push_back(location);
            if (Locations->size() >= SYSFS_MAX_LOCATIONS) {
                return KEL_SUCCESS;
            }
        }
    }
    return KEL_SUCCESS;
}

// Copies up to Capacity entries of List to Locations (when given) and answers the number
// written, or without an array the whole number.
uint32_t PlaceLocations(const std::vector<KEL_DEVICE_LOCATION>& List, KEL_DEVICE_LOCATION* Locations,
                        uint32_t Capacity)
{
    if (Locations == nullptr) {
        return static_cast<uint32_t>(List.size());
    }
    const uint32_t placed = List.size() < Capacity ? static_cast<uint32_t>(List.size()) : Capacity;
    std::copy_n(List.begin(), placed, Locations);
    return placed;
}

uint16_t ClampCount(uint32_t Count) { return Count > MAX_LOCATION_COUNT ? MAX_LOCATION_COUNT : static_cast<uint16_t>(Count); }

// ---- native-driver mode ----

KEL_STATUS ReadNativeModeLocations(KEL_DEVICE_LOCATION* Locations, uint16_t* Count)
{
    const uint32_t capacity = Locations != nullptr ? *Count : 0;

    std::vector<KEL_DEVICE_LOCATION> sysfs;
    const KEL_STATUS sysfsStatus = ReadSysFsLocations(&sysfs);
    if (sysfsStatus != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot read Device Locations from SysFs: %s\n", StatusText(sysfsStatus));
        sysfs.clear();
    }

    std::vector<KEL_DEVICE_LOCATION> native(NATIVE_MAX_LOCATIONS);
    uint16_t nativeCount = static_cast<uint16_t>(native.size());
    const KEL_STATUS nativeStatus = _KelOsSpecReadDeviceLocationsFromBaseDrivers(native.data(), &nativeCount);
    native.resize(nativeStatus == KEL_SUCCESS && nativeCount <= native.size() ? nativeCount : 0);

    // A function that a native driver owns is reached through that driver: its
    // "/proc/bus/pci" entry would only list it a second time under another carrier.
    std::erase_if(sysfs, [&native](const KEL_DEVICE_LOCATION& Entry) {
        return std::any_of(native.begin(), native.end(),
                           [&Entry](const KEL_DEVICE_LOCATION& Owned) { return SameFunction(Entry, Owned); });
    });

    const uint32_t placed = PlaceLocations(sysfs, Locations, capacity);
    if (nativeStatus != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot read Device Locations from Native Base Drivers: %s\n",
                      StatusText(nativeStatus));
        *Count = ClampCount(placed);
        return sysfsStatus == KEL_SUCCESS ? KEL_SUCCESS : nativeStatus;
    }
    // Native entries follow in the room that is left; without room they are only counted.
    const uint32_t room = capacity > placed ? capacity - placed : 0;
    PlaceLocations(native, Locations != nullptr ? Locations + placed : nullptr, room);
    *Count = ClampCount(placed + static_cast<uint32_t>(native.size()));
    return KEL_SUCCESS;
}

// ---- configuration file reads ----

struct ImageReader {
    const uint8_t* Bytes;
};

KEL_STATUS ReadImageByte(void* Context, uint32_t Offset, uint8_t* Value)
{
    if (Offset >= KEL_PCI_CONFIG_BYTES) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = static_cast<ImageReader*>(Context)->Bytes[Offset];
    return KEL_SUCCESS;
}

uint32_t KeepEnabledBytes(uint32_t Value, uint8_t ByteEnableMask)
{
    uint32_t kept = 0;
    for (uint32_t byte = 0; byte < 4; byte++) {
        if ((ByteEnableMask & (1u << byte)) != 0) {
            kept |= Value & (0xFFu << (byte * 8));
        }
    }
    return kept;
}

}  // namespace

KEL_STATUS _KelOsSpecReadDeviceLocationsFromSysFs(KEL_DEVICE_LOCATION* Locations, uint16_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::vector<KEL_DEVICE_LOCATION> list;
    const KEL_STATUS status = ReadSysFsLocations(&list);
    if (status != KEL_SUCCESS) {
        *Count = 0;
        return status;
    }
    *Count = ClampCount(PlaceLocations(list, Locations, *Count));
    return KEL_SUCCESS;
}

KEL_STATUS _KelOsSpecReadDeviceLocations(KEL_DEVICE_LOCATION* Locations, uint16_t* Count)
{
    if (Count == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "Parameter is invalid: %p, %p (%d)\n", static_cast<void*>(Locations),
                      static_cast<void*>(Count), 0);
        return KEL_INVALID_PARAMETER;
    }
    if (IsJxMode()) {
        // The driver's location answer is cut to the capacity asked for, so a count
        // without an array comes from its device count.
        if (Locations == nullptr) {
            *Count = _KelJxGetDeviceCount();
            return KEL_SUCCESS;
        }
        return _KelJxReadDeviceLocations(Locations, Count);
    }
    return ReadNativeModeLocations(Locations, Count);
}

uint16_t _KelOsSpecGetDeviceLocationsCount()
{
    if (IsJxMode()) {
        return _KelJxGetDeviceCount();
    }
    uint16_t count = 0;
    const KEL_STATUS status = _KelOsSpecReadDeviceLocations(nullptr, &count);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "_KelOsSpecGetDeviceLocationsCount: Cannot read PCI devices. KelStatus = 0x%x\n",
                      status);
        return 0;
    }
    return count;
}

KEL_STATUS KelScanPciBus(KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint16_t capacity = Locations != nullptr ? ClampCount(*Count) : 0;
    uint16_t found = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < SCAN_ATTEMPTS; attempt++) {
        if (attempt > 0) {
            KelDebugPrint(KEL_DEBUG_BUS_SCAN, "%s: Reattempting scan of PCI bus - no devices were located.\n",
                          "KelScanPciBus");
        }
        found = capacity;
        status = _KelOsSpecReadDeviceLocations(Locations, &found);
        if (found != 0) {
            break;
        }
    }
    *Count = found;
    if (Locations == nullptr && status == KEL_SUCCESS) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return status;
}

KEL_STATUS _KelOsSpecReadPciDeviceFromSysFs(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount)
{
    if (Dwords == nullptr || DwordCount == 0) {
        return KEL_INVALID_PARAMETER;
    }
    char path[64];
    KelPrintStringFormattedSafe(path, sizeof(path), "%s/%02x/%02x.%x", SYSFS_PCI_ROOT, Location.Bus,
                                KelLocationDevice(Location), KelLocationFunction(Location));
    FILE* file = VornGetPlatform()->OpenHostFile(path, "rb");
    if (file == nullptr) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot open PCI config file '%s' (errno = %d)\n", path, errno);
        return KEL_STATUS_INVALID_PCI_SLOT;
    }
    const size_t read = std::fread(Dwords, sizeof(uint32_t), DwordCount, file);
    std::fclose(file);
    if (read < DwordCount) {
        KelDebugPrint(KEL_DEBUG_OS, "Cannot read full config space from '%s' - Number of read DWords = %d (required %d)\n",
                      path, static_cast<int>(read), static_cast<int>(DwordCount));
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelReadPciDevice(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t DwordCount)
{
    if (Dwords == nullptr || DwordCount == 0) {
        KelDebugPrint(KEL_DEBUG_OS, "Parameter is invalid: %p, %d (BD Type: %s)\n", static_cast<void*>(Dwords),
                      static_cast<int>(DwordCount), Location.IsNative != 0 ? "Native" : "Legacy");
        return KEL_INVALID_PARAMETER;
    }
    if (IsJxMode()) {
        return _KelJxReadPciDevice(Location, Dwords, DwordCount);
    }
    if (Location.IsNative != 0) {
        return _KelOsSpecReadPciDeviceFromBaseDriver(Location, Dwords, DwordCount);
    }
    return _KelOsSpecReadPciDeviceFromSysFs(Location, Dwords, DwordCount);
}

KEL_STATUS KelReadPciConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value)
{
    if (Value == nullptr || DwordIndex >= KEL_PCI_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    if (IsJxMode()) {
        return _KelJxReadPciConfig32(Location, DwordIndex, Value);
    }
    return _KelOsSpecReadPciConfigFromNativeBaseDriver(Location, DwordIndex * 4, 1, Value);
}

KEL_STATUS KelReadPciConfig32Masked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                    uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t dword = 0;
    const KEL_STATUS status = KelReadPciConfig32(Location, DwordIndex, &dword);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Value = KeepEnabledBytes(dword, ByteEnableMask);
    return KEL_SUCCESS;
}

KEL_STATUS KelWritePciConfig32(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value)
{
    if (DwordIndex >= KEL_PCI_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    if (!IsJxMode()) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    return _KelJxWritePciConfig32(Location, DwordIndex, Value);
}

KEL_STATUS KelWritePciConfig32Masked(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint8_t ByteEnableMask,
                                     uint32_t Value)
{
    if (DwordIndex >= KEL_PCI_CONFIG_DWORDS) {
        return KEL_INVALID_PARAMETER;
    }
    if (!IsJxMode()) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    return _KelJxWritePciConfig32Masked(Location, DwordIndex, ByteEnableMask, Value);
}

// A 16-bit field lies in the lower (mask 0x3) or upper (mask 0xC) half of its dword;
// an odd offset would straddle halves and offset 256 lies past the space.
KEL_STATUS KelReadPciConfig16(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint16_t* Value)
{
    if (Value == nullptr || ByteOffset >= KEL_PCI_CONFIG_BYTES || ByteOffset % 2 != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const bool upper = ByteOffset % 4 != 0;
    uint32_t dword = 0;
    const KEL_STATUS status = KelReadPciConfig32Masked(Location, ByteOffset / 4, upper ? 0xC : 0x3, &dword);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Value = static_cast<uint16_t>(upper ? dword >> 16 : dword);
    return KEL_SUCCESS;
}

KEL_STATUS KelWritePciConfig16(KEL_DEVICE_LOCATION Location, uint32_t ByteOffset, uint16_t Value)
{
    if (ByteOffset >= KEL_PCI_CONFIG_BYTES || ByteOffset % 2 != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const bool upper = ByteOffset % 4 != 0;
    return KelWritePciConfig32Masked(Location, ByteOffset / 4, upper ? 0xC : 0x3,
                                     upper ? static_cast<uint32_t>(Value) << 16 : Value);
}

KEL_STATUS _KelWalkPciCapabilityList(KEL_PCI_BYTE_READER ReadByte, void* Context, uint8_t CapabilityId,
                                     uint32_t* Offset)
{
    if (ReadByte == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint8_t next = 0;
    KEL_STATUS status = ReadByte(Context, CAPABILITY_POINTER_OFFSET, &next);
    for (uint32_t hop = 0; status == KEL_SUCCESS && hop < KEL_PCI_CAPABILITY_MAX_HOPS; hop++) {
        if (next == 0 || next == 0xFF) {
            break;
        }
        // The low two bits of a pointer are reserved, and the list lives above the header.
        const uint32_t pointer = next & CAPABILITY_POINTER_MASK;
        if (pointer < CAPABILITY_FIRST_OFFSET) {
            break;
        }
        uint8_t id = 0;
        status = ReadByte(Context, pointer, &id);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (id == CapabilityId) {
            if (Offset != nullptr) {
                *Offset = pointer;
            }
            return KEL_SUCCESS;
        }
        status = ReadByte(Context, pointer + 1, &next);
    }
    return status != KEL_SUCCESS ? status : KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
}

const uint8_t* _KelFindCapabilityInImage(const KEL_PCI_DEVICE* Image, uint8_t CapabilityId, uint32_t* Offset)
{
    if (Image == nullptr || (Image->Status & STATUS_CAPABILITY_LIST) == 0) {
        return nullptr;
    }
    ImageReader reader{reinterpret_cast<const uint8_t*>(Image)};
    uint32_t found = 0;
    if (_KelWalkPciCapabilityList(ReadImageByte, &reader, CapabilityId, &found) != KEL_SUCCESS) {
        return nullptr;
    }
    if (Offset != nullptr) {
        *Offset = found;
    }
    return reader.Bytes + found;
}

bool KelFindPciCapability(KEL_DEVICE_LOCATION Location, uint8_t CapabilityId, uint32_t* Offset)
{
    std::array<uint32_t, KEL_PCI_CONFIG_DWORDS> dwords{};
    if (KelReadPciDevice(Location, dwords.data(), dwords.size()) != KEL_SUCCESS) {
        return false;
    }
    KEL_PCI_DEVICE image{};
    static_assert(sizeof(image) == sizeof(dwords));
    std::memcpy(&image, dwords.data(), sizeof(image));
    return _KelFindCapabilityInImage(&image, CapabilityId, Offset) != nullptr;
}

KEL_STATUS KelFindPciExpressCapability(KEL_DEVICE_LOCATION Location)
{
    uint32_t offset = 0;
    return KelFindPciCapability(Location, KEL_PCI_CAPABILITY_PCI_EXPRESS, &offset) ? KEL_SUCCESS
                                                                                   : KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
}

bool KelIsPciXDevice(KEL_DEVICE_LOCATION Location)
{
    uint32_t offset = 0;
    return KelFindPciCapability(Location, KEL_PCI_CAPABILITY_PCIX, &offset);
}

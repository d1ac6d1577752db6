// PCI Express slot services over the extended configuration access.
#include "kel/src/pciexpslot_i.h"

#include <array>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"

namespace {

constexpr uint32_t Mask = KEL_DEBUG_BUS_SCAN;
constexpr uint32_t ScanAttempts = 5;
constexpr uint32_t BusCount = 256;
constexpr uint32_t DeviceCount = 32;
constexpr uint32_t FunctionCount = 8;
constexpr uint32_t HeaderDwords = 64;
constexpr uint32_t NoDevice = 0xFFFFFFFF;
constexpr uint32_t HeaderTypeDword = 3;
constexpr uint32_t MultiFunctionBit = 1u << 23;
constexpr uint32_t BusNumbersDword = 6;
constexpr uint32_t HeaderTypeBridge = 1;
constexpr uint8_t BridgeClass = 0x06;
constexpr uint32_t HotPlugDisableWait = 500;  // milliseconds
constexpr uint32_t PowerOffWait = 200;
constexpr uint32_t PowerOnWait = 1000;
constexpr uint32_t RestoreWait = 1000;
constexpr uint32_t BlinkTime = 10000;

struct StoreEntry {
    KEL_DEVICE_LOCATION Location;
    uint32_t Image[KEL_PCIEX_CONFIG_DWORDS];  // free while dword 0 is 0
};

std::array<StoreEntry, KEL_PCIEX_STORE_ENTRIES> PciExpConfigStore{};

// The devices whose spaces were saved on the way up to a hot-plug bridge.
struct StoredDevices {
    std::array<KEL_DEVICE_LOCATION, KEL_PCIEX_STORE_ENTRIES> Locations{};
    uint32_t Count = 0;
};
StoredDevices StoredDeviceList;

void Enter(const char* Name) { KelDebugPrint(Mask, " FUNC: %s \n", Name); }

bool SameFunction(const KEL_DEVICE_LOCATION& A, const KEL_DEVICE_LOCATION& B)
{
    return A.Bus == B.Bus && A.DeviceFunction == B.DeviceFunction;
}

KEL_DEVICE_LOCATION WithFunction(KEL_DEVICE_LOCATION Location, uint8_t Function)
{
    Location.DeviceFunction = KelMakeDeviceFunction(KelLocationDevice(Location), Function);
    return Location;
}

bool IsPresent(uint32_t IdDword) { return IdDword != 0 && IdDword != NoDevice; }

struct KelDeleter {
    void operator()(void* Block) const { KEL_FREE(Block); }
};

// The host's list of functions, as the bus scan gives it.
struct LocationList {
    std::unique_ptr<KEL_DEVICE_LOCATION, KelDeleter> Locations;
    uint32_t Count = 0;
    KEL_STATUS Status = KEL_SUCCESS;
    const KEL_DEVICE_LOCATION* begin() const { return Locations.get(); }
    const KEL_DEVICE_LOCATION* end() const { return Locations.get() + Count; }
};

LocationList ScanLocations()
{
    LocationList list;
    const uint32_t capacity = KelGetDeviceCount();
    if (capacity == 0 || capacity > UINT32_MAX / sizeof(KEL_DEVICE_LOCATION)) {
        list.Status = KEL_STATUS_NOT_VALID_PCI_SLOT;
        return list;
    }
    list.Locations.reset(static_cast<KEL_DEVICE_LOCATION*>(KEL_ALLOCATE(capacity * sizeof(KEL_DEVICE_LOCATION))));
    if (!list.Locations) {
        KelDebugPrint(Mask, "Unable to allocate memory for scanning the bus\n");
        list.Status = KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        return list;
    }
    std::memset(list.Locations.get(), 0, capacity * sizeof(KEL_DEVICE_LOCATION));
    uint32_t count = capacity;
    list.Status = KelScanForDevices(list.Locations.get(), &count);
    if (list.Status != KEL_SUCCESS) {
        KelDebugPrint(Mask, "Unable to scan the bus\n");
        return list;
    }
    list.Count = std::min(count, capacity);
    return list;
}

// The capability's 28-byte block, read dword by dword.
KEL_STATUS ReadBlock(KEL_DEVICE_LOCATION Location, uint32_t Offset, KEL_PCIEX_CAPABILITY_BLOCK* Block)
{
    for (uint32_t index = 0; index < std::size(Block->Dwords); index++) {
        const KEL_STATUS status = KelReadPciExConfigDword(Location, Offset / 4 + index, &Block->Dwords[index]);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

// Only Slot Control is written: writing the block back whole would also write the
// status registers' write-one-to-clear bits and lose their events.
KEL_STATUS WriteSlotControl(KEL_DEVICE_LOCATION Bridge, uint32_t Offset, KEL_PCIEX_CAPABILITY_BLOCK* Block,
                            uint16_t Control)
{
    uint32_t& dword = Block->Dwords[KEL_PCIEX_SLOT_CONTROL / 4];
    dword = (dword & 0xFFFF0000u) | Control;
    return KelWritePciExConfig16(Bridge, Offset + KEL_PCIEX_SLOT_CONTROL, Control);
}

// The PCI Express capability's block of a function.
KEL_STATUS ReadOwnBlock(KEL_DEVICE_LOCATION Location, KEL_PCIEX_CAPABILITY_BLOCK* Block, uint32_t* Offset)
{
    const KEL_STATUS status = _KelFindPciExCapability(Location, KEL_PCI_CAPABILITY_PCI_EXPRESS, Offset);
    return status != KEL_SUCCESS ? status : ReadBlock(Location, *Offset, Block);
}

KEL_STATUS StoreFunction(KEL_DEVICE_LOCATION Location)
{
    const int32_t index = KelFindStorageForConfigSpace(Location, nullptr);
    KelDebugPrint(Mask, "Index returned from KelFindStorageForConfigSpace %d\n", index);
    if (index < 0) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    StoreEntry& entry = PciExpConfigStore[static_cast<size_t>(index)];
    const KEL_STATUS status = KelReadPciExDeviceInfo(Location, entry.Image, KEL_PCIEX_CONFIG_DWORDS);
    entry.Location = Location;
    KelDebugPrint(Mask, "Status returned from kelgetPciExdevInfo %d\n", static_cast<int>(status));
    // A space that could not be read whole is not kept to be written back later.
    if (status != KEL_SUCCESS) {
        entry = StoreEntry{};
    }
    return status;
}

KEL_STATUS RestoreFunction(const StoreEntry& Entry)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(Entry.Image);
    KelDebugPrint(Mask, "about to write vendor id %x%x, device id %x%x\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    return KelWritePciExConfigBytes(Entry.Location, 0, KEL_PCIEX_CONFIG_BYTES, Entry.Image);
}

// The used entry of a location, or null.
const StoreEntry* FindStored(KEL_DEVICE_LOCATION Location)
{
    for (const StoreEntry& entry : PciExpConfigStore) {
        if (entry.Image[0] != 0 && SameFunction(entry.Location, Location)) {
            return &entry;
        }
    }
    return nullptr;
}

KEL_STATUS FindHotplugSlotBridge(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge,
                                 KEL_PCIEX_CAPABILITY_BLOCK* Block, uint32_t* Offset, bool Store)
{
    KEL_DEVICE_LOCATION current = Location;
    for (uint32_t step = 0; step < KEL_PCIEX_MAX_WALK_STEPS; step++) {
        KEL_DEVICE_LOCATION bridge{};
        KEL_STATUS status = _KelFindUpstreamPciExBridge(current, &bridge);
        if (status == KEL_SUCCESS && Store) {
            status = _KelStoreConfigSpace(current);
            if (status == KEL_SUCCESS) {
                if (StoredDeviceList.Count >= StoredDeviceList.Locations.size()) {
                    status = KEL_STATUS_NOT_ENOUGH_SPACE;
                } else {
                    StoredDeviceList.Locations[StoredDeviceList.Count++] = current;
                }
            }
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        // A bridge without the capability is passed over.
        if (ReadOwnBlock(bridge, Block, Offset) == KEL_SUCCESS &&
            (KelSlotCapabilities(*Block) & KEL_SLOT_CAP_HOT_PLUG_CAPABLE) != 0) {
            *Bridge = bridge;
            return KEL_SUCCESS;
        }
        current = bridge;
    }
    return KEL_STATUS_INVALID_PCI_SLOT;
}

// Device Control of the PCI Express capability in a 256-byte header image; false when
// the capability is missing or its register would lie past the image.
bool DeviceControlOf(const KEL_PCI_DEVICE& Image, uint32_t* Capability, uint16_t* Control)
{
    if (_KelFindCapabilityInImage(&Image, KEL_PCI_CAPABILITY_PCI_EXPRESS, Capability) == nullptr ||
        *Capability + KEL_PCIEX_DEVICE_CONTROL + sizeof(*Control) > sizeof(Image)) {
        return false;
    }
    std::memcpy(Control, reinterpret_cast<const uint8_t*>(&Image) + *Capability + KEL_PCIEX_DEVICE_CONTROL,
                sizeof(*Control));
    return true;
}

}  // namespace

KEL_STATUS KelScanPciExBus(KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = Locations != nullptr ? *Count : 0;
    uint32_t found = 0;
    const auto record = [&](KEL_DEVICE_LOCATION Location) {
        if (found < capacity) {
            Locations[found] = Location;
        }
        found++;
    };
    for (uint32_t attempt = 0; attempt < ScanAttempts && found == 0; attempt++) {
        if (attempt > 0) {
            KelDebugPrint(Mask, "%s: Reattempting scan of PCI bus - no devices were located.\n", "KelScanPciExBus");
        }
        for (uint32_t bus = 0; bus < BusCount; bus++) {
            for (uint32_t device = 0; device < DeviceCount; device++) {
                KEL_DEVICE_LOCATION location{};
                location.Bus = static_cast<uint8_t>(bus);
                location.DeviceFunction = KelMakeDeviceFunction(static_cast<uint8_t>(device), 0);
                location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
                uint32_t id = 0;
                if (KelReadPciExConfigDword(location, 0, &id) != KEL_SUCCESS || !IsPresent(id)) {
                    continue;
                }
                record(location);
                uint32_t header = 0;
                if (KelReadPciExConfigDword(location, HeaderTypeDword, &header) != KEL_SUCCESS ||
                    (header & MultiFunctionBit) == 0) {
                    continue;
                }
                for (uint8_t function = 1; function < FunctionCount; function++) {
                    const KEL_DEVICE_LOCATION other = WithFunction(location, function);
                    if (KelReadPciExConfigDword(other, 0, &id) == KEL_SUCCESS && IsPresent(id)) {
                        record(other);
                    }
                }
            }
        }
    }
    *Count = found;
    return Locations == nullptr ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
}

KEL_STATUS KelFindVirtualBridgeAssociatedWithTheSlot(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge)
{
    Enter("KelFindVirtualBridgeAssociatedWithTheSlot");
    if (Bridge == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const LocationList list = ScanLocations();
    for (const KEL_DEVICE_LOCATION& candidate : list) {
        uint32_t id = 0;
        uint32_t header = 0;
        uint32_t buses = 0;
        if (KelReadPciExConfigDword(candidate, 0, &id) != KEL_SUCCESS ||
            KelReadPciExConfigDword(candidate, HeaderTypeDword, &header) != KEL_SUCCESS ||
            KelReadPciExConfigDword(candidate, BusNumbersDword, &buses) != KEL_SUCCESS) {
            KelDebugPrint(Mask, "Error: PciEx header reading failed!\n");
            continue;
        }
        const uint32_t headerType = (header >> 16) & 0x0F;
        const uint8_t secondaryBus = static_cast<uint8_t>(buses >> 8);
        if (id != NoDevice && headerType == HeaderTypeBridge && secondaryBus == Location.Bus) {
            KelDebugPrint(Mask, "The Virtual Bridge  Bus %x, Dev %x and Function %x\n", candidate.Bus,
                          KelLocationDevice(candidate), KelLocationFunction(candidate));
            *Bridge = candidate;
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(Mask, "Bridge was not found\n");
    return KEL_STATUS_NOT_VALID_PCI_SLOT;
}

KEL_STATUS _KelFindUpstreamPciExBridge(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge)
{
    if (Bridge == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const LocationList list = ScanLocations();
    for (const KEL_DEVICE_LOCATION& candidate : list) {
        KEL_PCI_DEVICE image{};
        if (KelReadPciExDeviceInfo(candidate, reinterpret_cast<uint32_t*>(&image), HeaderDwords) != KEL_SUCCESS) {
            continue;
        }
        uint32_t offset = 0;
        if (image.VendorID == 0xFFFF || image.BaseClass != BridgeClass ||
            _KelFindCapabilityInImage(&image, KEL_PCI_CAPABILITY_PCI_EXPRESS, &offset) == nullptr) {
            continue;
        }
        KelDebugPrint(Mask, "%d.%d.%d has PCI Express Capability\n", candidate.Bus, KelLocationDevice(candidate),
                      KelLocationFunction(candidate));
        // Bus numbers of a type-1 header: primary, secondary, subordinate.
        const uint8_t secondary = reinterpret_cast<const uint8_t*>(&image)[BusNumbersDword * 4 + 1];
        if (secondary == Location.Bus) {
            *Bridge = candidate;
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_INVALID_PCI_SLOT;
}

int32_t KelFindStorageForConfigSpace(KEL_DEVICE_LOCATION Location, uint8_t* NewEntry)
{
    Enter("KelFindStorageForConfigSpace");
    int32_t index = -1;
    uint8_t isNew = 0;
    for (size_t entry = 0; entry < PciExpConfigStore.size(); entry++) {
        if (PciExpConfigStore[entry].Image[0] != 0 && SameFunction(PciExpConfigStore[entry].Location, Location)) {
            KelDebugPrint(Mask, "found a match in PciExpConfigStore\n");
            index = static_cast<int32_t>(entry);
            break;
        }
    }
    if (index < 0) {
        KelDebugPrint(Mask, "Now we will try to find an empty spot in PciExpConfigStore\n");
        for (size_t entry = 0; entry < PciExpConfigStore.size(); entry++) {
            if (PciExpConfigStore[entry].Image[0] == 0) {
                index = static_cast<int32_t>(entry);
                isNew = 1;
                break;
            }
        }
    }
    if (NewEntry != nullptr) {
        *NewEntry = isNew;
    }
    KelDebugPrint(Mask, "Index at the end of KelfindStorageForConfigSpace %d\n", index);
    return index;
}

KEL_STATUS _KelStoreConfigSpace(KEL_DEVICE_LOCATION Location)
{
    Enter("_KelStoreConfigSpace");
    if (!KelIsMultiFunctionDevice(Location)) {
        return StoreFunction(Location);
    }
    KelDebugPrint(Mask, "Multiport adapter\n");
    KEL_STATUS status = KEL_STATUS_NOT_ENOUGH_SPACE;
    for (uint8_t function = 0; function < FunctionCount; function++) {
        const KEL_DEVICE_LOCATION other = WithFunction(Location, function);
        uint32_t id = 0;
        if (KelReadPciExConfigDword(other, 0, &id) != KEL_SUCCESS || id == NoDevice) {
            continue;
        }
        KelDebugPrint(Mask, "Function %d is implemented\n", function);
        status = StoreFunction(other);
    }
    return status;
}

KEL_STATUS _KelRestoreConfigSpace(KEL_DEVICE_LOCATION Location)
{
    Enter("_KelRestoreConfigSpace");
    const StoreEntry* stored = FindStored(Location);
    if (stored == nullptr) {
        KelDebugPrint(Mask, "The Config space is missing in the store, cannot be restored\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = RestoreFunction(*stored);
    // The device cannot say what it is while it reads all ones: the saved header does.
    if (status != KEL_SUCCESS || (stored->Image[HeaderTypeDword] & MultiFunctionBit) == 0) {
        return status;
    }
    KelDebugPrint(Mask, "Multiport device, need to write back config for all other functions !!\n");
    for (uint8_t function = 0; function < FunctionCount && status == KEL_SUCCESS; function++) {
        const KEL_DEVICE_LOCATION other = WithFunction(Location, function);
        if (SameFunction(other, Location)) {
            KelDebugPrint(Mask, "skipping the original function this time");
            continue;
        }
        if (const StoreEntry* entry = FindStored(other); entry != nullptr) {
            status = RestoreFunction(*entry);
        }
    }
    return status;
}

KEL_STATUS KelGetPciExpCapRegSetOfVBridge(KEL_DEVICE_LOCATION Location, uint8_t SkipCheck,
                                          KEL_PCIEX_CAPABILITY_BLOCK* Block, KEL_DEVICE_LOCATION* Bridge,
                                          uint32_t* CapabilityOffset)
{
    Enter("KelGetPciExpCapRegSetOfVBridge");
    if (Block == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t offset = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (SkipCheck == 0) {
        status = _KelFindPciExCapability(Location, KEL_PCI_CAPABILITY_PCI_EXPRESS, &offset);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(Mask, "Adapter at %d.%d.%d not PCI Express Capable\n", Location.Bus,
                          KelLocationDevice(Location), KelLocationFunction(Location));
            return status;
        }
    }
    KEL_DEVICE_LOCATION bridge{};
    status = KelFindVirtualBridgeAssociatedWithTheSlot(Location, &bridge);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(Mask, "Could not find Virtual Bridge associated with slot\n");
        return status;
    }
    status = ReadOwnBlock(bridge, Block, &offset);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Bridge != nullptr) {
        *Bridge = bridge;
    }
    if (CapabilityOffset != nullptr) {
        *CapabilityOffset = offset;
    }
    return KEL_SUCCESS;
}

bool KelIsCardPresent(KEL_DEVICE_LOCATION Location)
{
    Enter("KelIsCardPresent");
    KEL_PCIEX_CAPABILITY_BLOCK block{};
    return KelGetPciExpCapRegSetOfVBridge(Location, 0, &block, nullptr, nullptr) == KEL_SUCCESS &&
           (KelSlotStatus(block) & KEL_SLOT_STATUS_PRESENCE) != 0;
}

bool KelIsHotplugCapable(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge)
{
    Enter("KelIsHotplugCapable");
    KEL_DEVICE_LOCATION current = Location;
    for (uint32_t step = 0; step < KEL_PCIEX_MAX_WALK_STEPS; step++) {
        KEL_DEVICE_LOCATION bridge{};
        if (_KelFindUpstreamPciExBridge(current, &bridge) != KEL_SUCCESS) {
            return false;
        }
        KEL_PCIEX_CAPABILITY_BLOCK block{};
        uint32_t offset = 0;
        if (ReadOwnBlock(bridge, &block, &offset) == KEL_SUCCESS &&
            (KelSlotCapabilities(block) & KEL_SLOT_CAP_HOT_PLUG_CAPABLE) != 0) {
            if (Bridge != nullptr) {
                *Bridge = bridge;
            }
            return true;
        }
        if (bridge.Bus == 0) {
            return false;
        }
        current = bridge;
    }
    return false;
}

KEL_STATUS _KelFindHotplugSlotBridge(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge,
                                     KEL_PCIEX_CAPABILITY_BLOCK* Block, uint32_t* CapabilityOffset, uint8_t Store)
{
    if (Bridge == nullptr || Block == nullptr || CapabilityOffset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = FindHotplugSlotBridge(Location, Bridge, Block, CapabilityOffset, Store != 0);
    if (status != KEL_SUCCESS) {
        StoredDeviceList.Count = 0;
    }
    return status;
}

KEL_STATUS KelInitHotPlug(KEL_DEVICE_LOCATION Location)
{
    Enter("KelInitHotPlug");
    KEL_PCIEX_CAPABILITY_BLOCK block{};
    uint32_t offset = 0;
    KEL_STATUS status = ReadOwnBlock(Location, &block, &offset);
    if (status == KEL_SUCCESS) {
        status = WriteSlotControl(Location, offset, &block,
                                  static_cast<uint16_t>(KelSlotControl(block) & ~KEL_SLOT_CONTROL_HOT_PLUG_INTERRUPT));
    }
    KelDelayMilliseconds(HotPlugDisableWait);
    return status;
}

KEL_STATUS KelFlashSlotLeds(KEL_DEVICE_LOCATION Location)
{
    Enter("KelFlashSlotLeds");
    KEL_PCIEX_CAPABILITY_BLOCK block{};
    KEL_DEVICE_LOCATION bridge{};
    uint32_t offset = 0;
    KEL_STATUS status = KelGetPciExpCapRegSetOfVBridge(Location, 0, &block, &bridge, &offset);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((KelSlotCapabilities(block) & KEL_SLOT_CAP_POWER_INDICATOR) == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint16_t others = static_cast<uint16_t>(KelSlotControl(block) & ~KEL_SLOT_CONTROL_INDICATOR_MASK);
    status = WriteSlotControl(bridge, offset, &block, others | KEL_SLOT_CONTROL_INDICATOR_BLINK);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDelayMilliseconds(BlinkTime);
    return WriteSlotControl(bridge, offset, &block, others | KEL_SLOT_CONTROL_INDICATOR_OFF);
}

namespace {

// The hot-plug bridge above a device and its capability block.
struct HotplugSlot {
    KEL_DEVICE_LOCATION Bridge{};
    KEL_PCIEX_CAPABILITY_BLOCK Block{};
    uint32_t Offset = 0;
};

// Slot Control read afresh: whether its power bit says off; false when it cannot be read.
bool ReadsPoweredOff(HotplugSlot& Slot, bool* Off)
{
    if (ReadBlock(Slot.Bridge, Slot.Offset, &Slot.Block) != KEL_SUCCESS) {
        return false;
    }
    *Off = (KelSlotControl(Slot.Block) & KEL_SLOT_CONTROL_POWER_OFF) != 0;
    return true;
}

uint16_t WithPower(uint16_t Control, bool Off)
{
    return static_cast<uint16_t>(Off ? Control | KEL_SLOT_CONTROL_POWER_OFF : Control & ~KEL_SLOT_CONTROL_POWER_OFF);
}

}  // namespace

KEL_STATUS KelPowerOffSlot(KEL_DEVICE_LOCATION Location, uint8_t Store)
{
    Enter("KelPowerOffSlot");
    HotplugSlot slot;
    KEL_STATUS status = _KelFindHotplugSlotBridge(Location, &slot.Bridge, &slot.Block, &slot.Offset, Store);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(Mask, "we need to turn off Hotplug interrupt, since the card is Hotplug capable\n");
    KelInitHotPlug(slot.Bridge);
    KelDebugPrint(Mask, "Found Virtual bridge\n");
    if ((KelSlotCapabilities(slot.Block) & KEL_SLOT_CAP_POWER_CONTROLLER) == 0) {
        KelDebugPrint(Mask, "The slot does not have Power controller present, cannot switch off power\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    // Slot Control as the hot-plug set-up left it.
    bool off = false;
    if (!ReadsPoweredOff(slot, &off)) {
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    KelDebugPrint(Mask, off ? "power is already off\n" : "power is on!!!!!\n");
    status = WriteSlotControl(slot.Bridge, slot.Offset, &slot.Block, WithPower(KelSlotControl(slot.Block), true));
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(Mask, "Wrote 1 to turn off power\n");
    KelDelayMilliseconds(PowerOffWait);
    if (ReadsPoweredOff(slot, &off) && off) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(Mask, "power is still on!!!!!\n");
    return KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS KelPowerOnSlot(KEL_DEVICE_LOCATION Location, uint8_t Restore)
{
    Enter("KelPowerOnSlot");
    HotplugSlot slot;
    KEL_STATUS status = FindHotplugSlotBridge(Location, &slot.Bridge, &slot.Block, &slot.Offset, false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = WriteSlotControl(slot.Bridge, slot.Offset, &slot.Block, WithPower(KelSlotControl(slot.Block), false));
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDelayMilliseconds(PowerOnWait);
    KelDebugPrint(Mask, "Wrote 0 to turn on power\n");
    bool off = true;
    if (!ReadsPoweredOff(slot, &off) || off) {
        KelDebugPrint(Mask, "power is still off!!!!!\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelDebugPrint(Mask, "power is back and on\n");
    if (Restore == 0) {
        return KEL_SUCCESS;
    }
    while (StoredDeviceList.Count != 0) {
        status = _KelRestoreConfigSpace(StoredDeviceList.Locations[StoredDeviceList.Count - 1]);
        KelDebugPrint(Mask, "Status from restore config space %d\n", static_cast<int>(status));
        if (status != KEL_SUCCESS) {
            return status;
        }
        KelDelayMilliseconds(RestoreWait);
        StoredDeviceList.Count--;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelAlignPciExMaxPayloadSize(KEL_DEVICE_LOCATION Location)
{
    KEL_DEVICE_LOCATION bridge{};
    KEL_STATUS status = _KelFindUpstreamPciExBridge(Location, &bridge);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_PCI_DEVICE device{};
    KEL_PCI_DEVICE upstream{};
    if (KelReadPciExDeviceInfo(Location, reinterpret_cast<uint32_t*>(&device), HeaderDwords) != KEL_SUCCESS) {
        KelDebugPrint(Mask, "PCIe Init Error: cannot get PCI device information\n");
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    if (KelReadPciExDeviceInfo(bridge, reinterpret_cast<uint32_t*>(&upstream), HeaderDwords) != KEL_SUCCESS) {
        KelDebugPrint(Mask, "PCIe Init Error: cannot get Bridge device information\n");
        return KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE;
    }
    uint32_t deviceCapability = 0;
    uint32_t bridgeCapability = 0;
    uint16_t deviceControl = 0;
    uint16_t bridgeControl = 0;
    if (!DeviceControlOf(device, &deviceCapability, &deviceControl)) {
        KelDebugPrint(Mask, "PCIe Init Error: cannot get PCI capability structure\n");
        return KEL_SUCCESS;
    }
    if (!DeviceControlOf(upstream, &bridgeCapability, &bridgeControl)) {
        KelDebugPrint(Mask, "PCIe Init Error: cannot get Bridge capability structure\n");
        return KEL_SUCCESS;
    }
    const auto payloadOf = [](uint16_t Control) {
        return (Control & KEL_DEVICE_CONTROL_PAYLOAD_MASK) >> KEL_DEVICE_CONTROL_PAYLOAD_SHIFT;
    };
    const uint32_t devicePayload = payloadOf(deviceControl);
    const uint32_t bridgePayload = payloadOf(bridgeControl);
    if (devicePayload == bridgePayload) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(Mask,
                  "PCIe Init: MAX Payload misalignment found (Bridge: 0x%X, NIC: 0x%X). Align to lower value.\n",
                  bridgePayload, devicePayload);
    const bool lowerDevice = devicePayload > bridgePayload;
    const KEL_DEVICE_LOCATION target = lowerDevice ? Location : bridge;
    const uint16_t control = lowerDevice ? deviceControl : bridgeControl;
    const uint32_t capability = lowerDevice ? deviceCapability : bridgeCapability;
    const uint32_t payload = std::min(devicePayload, bridgePayload);
    // Device Status shares the dword: zeros leave its write-one-to-clear bits alone.
    const uint32_t value = (control & ~KEL_DEVICE_CONTROL_PAYLOAD_MASK) | (payload << KEL_DEVICE_CONTROL_PAYLOAD_SHIFT);
    return KelWritePciExConfig32(target, (capability + KEL_PCIEX_DEVICE_CONTROL) / 4, value);
}

KEL_STATUS KelGetPciExSerialNumber(KEL_DEVICE_LOCATION Location, uint64_t* SerialNumber)
{
    if (SerialNumber == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::unique_ptr<uint32_t, KelDeleter> image(static_cast<uint32_t*>(KEL_ALLOCATE(KEL_PCIEX_CONFIG_BYTES)));
    if (!image) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    KEL_STATUS status = KelReadPciExDeviceInfo(Location, image.get(), KEL_PCIEX_CONFIG_DWORDS);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(Mask, "PCIe Init Error: cannot get PCI device information\n");
        return status;
    }
    uint32_t offset = 0;
    status = _KelFindPciExExtendedCapability(image.get(), KEL_PCIEX_SERIAL_NUMBER_CAPABILITY, &offset);
    if (status != KEL_SUCCESS || offset + 12 > KEL_PCIEX_CONFIG_BYTES) {
        KelDebugPrint(Mask, "Cannot read extended PCI capability %x\n", KEL_PCIEX_SERIAL_NUMBER_CAPABILITY);
        return status != KEL_SUCCESS ? status : KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    *SerialNumber = uint64_t{image.get()[offset / 4 + 1]} | uint64_t{image.get()[offset / 4 + 2]} << 32;
    return KEL_SUCCESS;
}

uint32_t _KelGetStoredDeviceCount() { return StoredDeviceList.Count; }

void _KelResetPciExConfigStore()
{
    PciExpConfigStore.fill(StoreEntry{});
    StoredDeviceList = StoredDevices{};
}

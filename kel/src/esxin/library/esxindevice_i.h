// Native driver names, network interface names (vmnicN) and driver versions of the
// ESXi OS layer, read from the host's command-line tools, esx.conf and VIB descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

// "vmnic" and up to ten digits, with the terminator.
constexpr uint32_t KEL_INTERFACE_NAME_SIZE = 16;
constexpr uint32_t KEL_BASE_DRIVER_NAME_SIZE = 256;

// Driver IDs of the version queries: a numbering of their own, not the interface index.
struct KEL_BASE_DRIVER_ID_ENTRY {
    uint32_t Id;
    const char* Name;
    bool Native;
};
constexpr uint32_t KEL_BASE_DRIVER_ID_COUNT = 10;
extern const KEL_BASE_DRIVER_ID_ENTRY KelBaseDriverIdTable[KEL_BASE_DRIVER_ID_COUNT];

// True for "vmnic" followed by one or more digits and nothing else, short enough for
// KEL_INTERFACE_NAME_SIZE: the only interface names that go into a command or a path.
bool _KelIsValidInterfaceName(std::string_view Name);

KEL_STATUS _KelGetBaseDriverIdByName(const char* Name, uint32_t* Id);

// The location's interface name into a buffer of Size bytes (KEL_INTERFACE_NAME_SIZE fits any).
KEL_STATUS _KelOsSpecFindInterfaceName(KEL_DEVICE_LOCATION Location, char* InterfaceName, size_t Size);
// The name of the driver that owns the location ("net-" prefixed for a legacy location).
KEL_STATUS _KelOsSpecFindBaseDriverName(KEL_DEVICE_LOCATION Location, char* Name, uint32_t Size);
bool _KelIsBaseDriverAvailable(const KEL_DEVICE_LOCATION* Location);

// The interface name; Length is the capacity on entry and the name's length on return
// (the size it needs, terminator included, when it does not fit).
KEL_STATUS KelGetDeviceConnectionName(const KEL_DEVICE_LOCATION* Location, char* Name, uint32_t* Length);

// Bring a network interface up or down; a host without the command counts as done.
KEL_STATUS _KelOsSpecUpBaseDriver(const char* InterfaceName);
KEL_STATUS _KelOsSpecDownBaseDriver(const char* InterfaceName);

KEL_STATUS _KelOsSpecGetBaseDriverVersionFromSysFs(const char* BaseDriverName, char* Version, uint32_t Size);
KEL_STATUS _KelOsSpecGetBaseDriverVersionViaCommand(const char* BaseDriverName, char* Version, uint32_t Size);
KEL_STATUS KelGetBaseDriverVersionById(uint32_t Id, char* Version, uint32_t Size);
KEL_STATUS KelGetNativeBaseDriverVersionByLocation(const KEL_DEVICE_LOCATION* Location, char* Version, uint32_t Size);
KEL_STATUS KelGetLegacyBaseDriverVersionByLocation(const KEL_DEVICE_LOCATION* Location, char* Version, uint32_t Size);
KEL_STATUS KelGetBaseDriverVersionByLocation(const KEL_DEVICE_LOCATION* Location, char* Version, uint32_t Size);

// The link-state word (fifth field) of an interface's line in "esxcli network nic list".
KEL_STATUS _KelOsSpecGetInterfaceLinkState(const char* InterfaceName, char* State, size_t Size);

// Queries this OS layer does not offer.
KEL_STATUS KelGetBaseDriverCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
KEL_STATUS KelGetJxDriverVersionFromService(char* Version, uint32_t Size);

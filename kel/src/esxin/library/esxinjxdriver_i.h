// The diagnostic-driver (Jx) channel of the ESXi OS layer: the kernel module's load,
// unload, version check and connection, the one 4104-byte request record its "kel"
// management interface takes, the function codes, and one wrapper per request sent.
// Both sides of the channel speak exactly this record; every size and offset binds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

constexpr const char* KEL_JX_MODULE_NAME = "ojxesxin64e";
constexpr const char* KEL_JX_MODULE_PATH = "/var/log/vmware/ojxesxin64e.ko";

// The management interface: one parameter of KEL_JX_REQUEST_SIZE bytes, in and out.
constexpr uint32_t KEL_JX_SIGNATURE_VERSION = 0x01000001;
constexpr const char* KEL_JX_SIGNATURE_NAME = "kel";
constexpr const char* KEL_JX_VENDOR = "Korva Corporation ";  // the trailing blank belongs to it

constexpr uint32_t KEL_JX_REQUEST_SIZE = 4104;
constexpr uint32_t KEL_JX_PAYLOAD_SIZE = 4088;
constexpr uint32_t KEL_JX_VERSION_SIZE = 32;  // text field; at most 31 characters are taken
constexpr uint32_t KEL_JX_REQUIRED_MAJOR = 1;
constexpr uint32_t KEL_JX_REQUIRED_MINOR = 0;
constexpr uint32_t KEL_JX_MAX_LOCATIONS = 255;
constexpr uint32_t KEL_JX_CONFIG_DWORDS = 64;
constexpr uint32_t KEL_JX_RESOURCE_COUNT = 6;

enum : uint32_t {
    KEL_JX_CALLBACK_OS = 16,             // mapping, memory, copies, delay, driver control
    KEL_JX_CALLBACK_PCI = 17,            // device count and locations, configuration space
    KEL_JX_CALLBACK_KERNEL_DEVICE = 18,  // interrupt set-up of an adapter
    KEL_JX_CALLBACK_DEVICE = 19,         // in use, resources, DMA memory, registers, version
};

// One request the library sends: its callback, function code and payload size (the
// number of payload bytes the function uses).
struct KEL_JX_FUNCTION {
    uint32_t CallbackId;
    uint64_t Code;
    uint32_t PayloadSize;
};

// The function table: every request this library sends, in one place.
constexpr KEL_JX_FUNCTION KEL_JX_REFERENCE_COUNTER = {KEL_JX_CALLBACK_OS, 5, 4};
constexpr KEL_JX_FUNCTION KEL_JX_MAP_MEMORY = {KEL_JX_CALLBACK_OS, 25, 40};
constexpr KEL_JX_FUNCTION KEL_JX_UNMAP_MEMORY = {KEL_JX_CALLBACK_OS, 26, 40};
constexpr KEL_JX_FUNCTION KEL_JX_DELAY = {KEL_JX_CALLBACK_OS, 36, 4};
constexpr KEL_JX_FUNCTION KEL_JX_PHYSICAL_ADDRESS = {KEL_JX_CALLBACK_OS, 37, 24};
constexpr KEL_JX_FUNCTION KEL_JX_ALLOCATE_NON_PAGED = {KEL_JX_CALLBACK_OS, 38, 32};
constexpr KEL_JX_FUNCTION KEL_JX_FREE_NON_PAGED = {KEL_JX_CALLBACK_OS, 39, 16};
constexpr KEL_JX_FUNCTION KEL_JX_KERNEL_FILL = {KEL_JX_CALLBACK_OS, 48, 24};
constexpr KEL_JX_FUNCTION KEL_JX_KERNEL_TO_USER = {KEL_JX_CALLBACK_OS, 49, 24};
constexpr KEL_JX_FUNCTION KEL_JX_KERNEL_TO_KERNEL = {KEL_JX_CALLBACK_OS, 50, 24};
constexpr KEL_JX_FUNCTION KEL_JX_USER_TO_KERNEL = {KEL_JX_CALLBACK_OS, 51, 24};
constexpr KEL_JX_FUNCTION KEL_JX_DRIVER_LOGS = {KEL_JX_CALLBACK_OS, 54, 1};
constexpr KEL_JX_FUNCTION KEL_JX_DEVICE_COUNT = {KEL_JX_CALLBACK_PCI, 1, 2};
constexpr KEL_JX_FUNCTION KEL_JX_DEVICE_LOCATIONS = {KEL_JX_CALLBACK_PCI, 2, 4088};
constexpr KEL_JX_FUNCTION KEL_JX_READ_PCI_DEVICE = {KEL_JX_CALLBACK_PCI, 3, 288};
constexpr KEL_JX_FUNCTION KEL_JX_READ_CONFIG32 = {KEL_JX_CALLBACK_PCI, 4, 32};
constexpr KEL_JX_FUNCTION KEL_JX_WRITE_CONFIG32 = {KEL_JX_CALLBACK_PCI, 5, 32};
constexpr KEL_JX_FUNCTION KEL_JX_WRITE_CONFIG32_MASKED = {KEL_JX_CALLBACK_PCI, 6, 40};
constexpr KEL_JX_FUNCTION KEL_JX_INITIALIZE_INTERRUPTS = {KEL_JX_CALLBACK_KERNEL_DEVICE, 1, 16};
constexpr KEL_JX_FUNCTION KEL_JX_RELEASE_INTERRUPTS = {KEL_JX_CALLBACK_KERNEL_DEVICE, 3, 16};
constexpr KEL_JX_FUNCTION KEL_JX_IS_DEVICE_IN_USE = {KEL_JX_CALLBACK_DEVICE, 1, 24};
constexpr KEL_JX_FUNCTION KEL_JX_MARK_DEVICE_IN_USE = {KEL_JX_CALLBACK_DEVICE, 2, 24};
constexpr KEL_JX_FUNCTION KEL_JX_REQUEST_RESOURCES = {KEL_JX_CALLBACK_DEVICE, 3, 104};
constexpr KEL_JX_FUNCTION KEL_JX_RELEASE_RESOURCES = {KEL_JX_CALLBACK_DEVICE, 4, 104};
constexpr KEL_JX_FUNCTION KEL_JX_DRIVER_VERSION = {KEL_JX_CALLBACK_DEVICE, 9, 32};
constexpr KEL_JX_FUNCTION KEL_JX_ALLOCATE_DEVICE_DMA = {KEL_JX_CALLBACK_DEVICE, 10, 40};
constexpr KEL_JX_FUNCTION KEL_JX_FREE_DEVICE_DMA = {KEL_JX_CALLBACK_DEVICE, 11, 32};
constexpr KEL_JX_FUNCTION KEL_JX_READ_REGISTER8 = {KEL_JX_CALLBACK_DEVICE, 13, 24};
constexpr KEL_JX_FUNCTION KEL_JX_READ_REGISTER16 = {KEL_JX_CALLBACK_DEVICE, 14, 24};
constexpr KEL_JX_FUNCTION KEL_JX_READ_REGISTER32 = {KEL_JX_CALLBACK_DEVICE, 15, 24};
constexpr KEL_JX_FUNCTION KEL_JX_WRITE_REGISTER8 = {KEL_JX_CALLBACK_DEVICE, 19, 32};
constexpr KEL_JX_FUNCTION KEL_JX_WRITE_REGISTER16 = {KEL_JX_CALLBACK_DEVICE, 20, 32};
constexpr KEL_JX_FUNCTION KEL_JX_WRITE_REGISTER32 = {KEL_JX_CALLBACK_DEVICE, 21, 32};

// Presets of result fields, left as they are by a driver that does not answer.
constexpr uint32_t KEL_JX_MAP_STATUS_PRESET = 1;
constexpr uint32_t KEL_JX_INTERRUPT_RESULT_PRESET = 1;
constexpr uint32_t KEL_JX_RESOURCE_STATUS_PRESET = 1;
constexpr uint32_t KEL_JX_RELEASE_STATUS_PRESET = 0xC86A2015;

#pragma pack(push, 1)

// ---- payloads; each begins at byte 16 of the request ----

struct KEL_JX_REFERENCE_COUNTER_PAYLOAD {
    int32_t Counter;  // out: connections other than the asking one
};

struct KEL_JX_MAP_PAYLOAD {
    uint32_t Status;
    uint32_t Pad;
    uint64_t MappedAddress;  // out (map), in (unmap)
    uint64_t PhysicalAddress;
    uint32_t Length;  // map: requested in, mapped out
};

struct KEL_JX_DELAY_PAYLOAD {
    uint32_t Microseconds;
};

struct KEL_JX_PHYSICAL_ADDRESS_PAYLOAD {
    uint64_t PhysicalAddress;  // out
    uint64_t KernelAddress;
};

struct KEL_JX_NON_PAGED_PAYLOAD {
    uint64_t KernelAddress;  // out (allocate), in (free)
    uint32_t Size;
    uint32_t Alignment;
    uint64_t PhysicalAddress;  // out
};

struct KEL_JX_FILL_PAYLOAD {
    uint32_t Value;
    uint32_t Pad;
    uint64_t KernelAddress;  // the driver hands it back
    uint64_t Length;
};

struct KEL_JX_COPY_PAYLOAD {
    uint64_t Source;
    uint64_t Destination;  // the driver hands it back
    uint64_t Length;
};

struct KEL_JX_DRIVER_LOGS_PAYLOAD {
    uint8_t On;
};

struct KEL_JX_DEVICE_COUNT_PAYLOAD {
    uint16_t Count;  // out
};

struct KEL_JX_DEVICE_LOCATIONS_PAYLOAD {
    uint32_t Status;
    uint16_t Count;  // capacity in (at most 255), number out
    uint16_t Pad;
    KEL_DEVICE_LOCATION Locations[KEL_JX_MAX_LOCATIONS];
};

struct KEL_JX_PCI_DEVICE_PAYLOAD {
    uint32_t Status;
    uint32_t Pad;
    KEL_DEVICE_LOCATION Location;
    uint32_t DwordCount;  // requested in; the driver leaves the number it delivered
    uint32_t Dwords[KEL_JX_CONFIG_DWORDS];
};

struct KEL_JX_CONFIG32_PAYLOAD {
    uint32_t Status;
    uint32_t Pad;
    KEL_DEVICE_LOCATION Location;
    uint32_t Index;
    uint32_t Value;  // out (read), in (write)
};

struct KEL_JX_CONFIG32_MASKED_PAYLOAD {
    uint32_t Status;
    uint32_t Pad;
    KEL_DEVICE_LOCATION Location;
    uint32_t Index;
    uint8_t ByteEnableMask;
    uint8_t Pad2[3];
    uint32_t Value;
};

struct KEL_JX_INTERRUPTS_PAYLOAD {
    uint32_t Result;
    uint32_t Pad;
    uint64_t KernelModeContext;
};

struct KEL_JX_DEVICE_IN_USE_PAYLOAD {
    KEL_DEVICE_LOCATION Location;
    uint8_t Answer;  // out: 1 yes, 0 no
    uint8_t Flag;    // mark: 1 in use, 0 free
};

struct KEL_JX_RESOURCE {
    uint32_t Type;
    uint64_t Address;
};

struct KEL_JX_RESOURCES_PAYLOAD {
    uint32_t Status;
    uint32_t Pad;
    KEL_DEVICE_LOCATION Location;
    KEL_JX_RESOURCE Resources[KEL_JX_RESOURCE_COUNT];  // sent zeroed, filled by the driver
    uint64_t KernelDevice;                             // out (request), in (release)
};

struct KEL_JX_VERSION_PAYLOAD {
    char Version[KEL_JX_VERSION_SIZE];  // may lack a terminator
};

struct KEL_JX_DEVICE_DMA_PAYLOAD {
    uint64_t KernelDevice;
    uint64_t KernelAddress;  // out
    uint32_t Length;
    uint32_t Alignment;
    uint64_t PhysicalAddress;  // out
};

struct KEL_JX_DEVICE_DMA_FREE_PAYLOAD {
    uint64_t KernelDevice;
    uint64_t KernelAddress;
    uint64_t PhysicalAddress;
    uint32_t Length;
};

struct KEL_JX_REGISTER_READ_PAYLOAD {
    uint32_t Value;  // out
    uint32_t Pad;
    uint64_t Address;
    uint64_t KernelDevice;
};

struct KEL_JX_REGISTER_WRITE_PAYLOAD {
    uint8_t Result;  // out
    uint8_t Pad[7];
    uint64_t Address;
    uint32_t Value;
    uint32_t Pad2;
    uint64_t KernelDevice;
};

// The one parameter of every callback.
struct KEL_JX_DRIVER_REQUEST {
    uint64_t FunctionCode;
    uint32_t PayloadSize;
    uint8_t Pad[4];
    union {
        uint8_t Bytes[KEL_JX_PAYLOAD_SIZE];
        KEL_JX_REFERENCE_COUNTER_PAYLOAD ReferenceCounter;
        KEL_JX_MAP_PAYLOAD Map;
        KEL_JX_DELAY_PAYLOAD Delay;
        KEL_JX_PHYSICAL_ADDRESS_PAYLOAD PhysicalAddress;
        KEL_JX_NON_PAGED_PAYLOAD NonPaged;
        KEL_JX_FILL_PAYLOAD Fill;
        KEL_JX_COPY_PAYLOAD Copy;
        KEL_JX_DRIVER_LOGS_PAYLOAD DriverLogs;
        KEL_JX_DEVICE_COUNT_PAYLOAD DeviceCount;
        KEL_JX_DEVICE_LOCATIONS_PAYLOAD DeviceLocations;
        KEL_JX_PCI_DEVICE_PAYLOAD PciDevice;
        KEL_JX_CONFIG32_PAYLOAD Config32;
        KEL_JX_CONFIG32_MASKED_PAYLOAD Config32Masked;
        KEL_JX_INTERRUPTS_PAYLOAD Interrupts;
        KEL_JX_DEVICE_IN_USE_PAYLOAD DeviceInUse;
        KEL_JX_RESOURCES_PAYLOAD Resources;
        KEL_JX_VERSION_PAYLOAD Version;
        KEL_JX_DEVICE_DMA_PAYLOAD DeviceDma;
        KEL_JX_DEVICE_DMA_FREE_PAYLOAD DeviceDmaFree;
        KEL_JX_REGISTER_READ_PAYLOAD RegisterRead;
        KEL_JX_REGISTER_WRITE_PAYLOAD RegisterWrite;
    } Payload;
};

#pragma pack(pop)

// Offsets of payload fields counted from the start of the request, as the wire has them.
#define KEL_JX_AT(Type, Field) (offsetof(KEL_JX_DRIVER_REQUEST, Payload) + offsetof(Type, Field))

static_assert(sizeof(KEL_JX_DRIVER_REQUEST) == KEL_JX_REQUEST_SIZE);
static_assert(offsetof(KEL_JX_DRIVER_REQUEST, PayloadSize) == 8);
static_assert(offsetof(KEL_JX_DRIVER_REQUEST, Payload) == 16);
static_assert(KEL_JX_AT(KEL_JX_MAP_PAYLOAD, MappedAddress) == 24);
static_assert(KEL_JX_AT(KEL_JX_MAP_PAYLOAD, PhysicalAddress) == 32);
static_assert(KEL_JX_AT(KEL_JX_MAP_PAYLOAD, Length) == 40);
static_assert(KEL_JX_AT(KEL_JX_PHYSICAL_ADDRESS_PAYLOAD, KernelAddress) == 24);
static_assert(KEL_JX_AT(KEL_JX_NON_PAGED_PAYLOAD, Size) == 24);
static_assert(KEL_JX_AT(KEL_JX_NON_PAGED_PAYLOAD, Alignment) == 28);
static_assert(KEL_JX_AT(KEL_JX_NON_PAGED_PAYLOAD, PhysicalAddress) == 32);
static_assert(KEL_JX_AT(KEL_JX_FILL_PAYLOAD, KernelAddress) == 24);
static_assert(KEL_JX_AT(KEL_JX_FILL_PAYLOAD, Length) == 32);
static_assert(KEL_JX_AT(KEL_JX_COPY_PAYLOAD, Destination) == 24);
static_assert(KEL_JX_AT(KEL_JX_COPY_PAYLOAD, Length) == 32);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_LOCATIONS_PAYLOAD, Count) == 20);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_LOCATIONS_PAYLOAD, Locations) == 24);
static_assert(sizeof(KEL_JX_DEVICE_LOCATIONS_PAYLOAD) == KEL_JX_PAYLOAD_SIZE);
static_assert(KEL_JX_AT(KEL_JX_PCI_DEVICE_PAYLOAD, Location) == 24);
static_assert(KEL_JX_AT(KEL_JX_PCI_DEVICE_PAYLOAD, DwordCount) == 40);
static_assert(KEL_JX_AT(KEL_JX_PCI_DEVICE_PAYLOAD, Dwords) == 44);
static_assert(KEL_JX_AT(KEL_JX_CONFIG32_PAYLOAD, Index) == 40);
static_assert(KEL_JX_AT(KEL_JX_CONFIG32_PAYLOAD, Value) == 44);
static_assert(KEL_JX_AT(KEL_JX_CONFIG32_MASKED_PAYLOAD, ByteEnableMask) == 44);
static_assert(KEL_JX_AT(KEL_JX_CONFIG32_MASKED_PAYLOAD, Value) == 48);
static_assert(KEL_JX_AT(KEL_JX_INTERRUPTS_PAYLOAD, KernelModeContext) == 24);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_IN_USE_PAYLOAD, Answer) == 32);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_IN_USE_PAYLOAD, Flag) == 33);
static_assert(sizeof(KEL_JX_RESOURCE) == 12);
static_assert(KEL_JX_AT(KEL_JX_RESOURCES_PAYLOAD, Location) == 24);
static_assert(KEL_JX_AT(KEL_JX_RESOURCES_PAYLOAD, Resources) == 40);
static_assert(KEL_JX_AT(KEL_JX_RESOURCES_PAYLOAD, KernelDevice) == 112);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_DMA_PAYLOAD, KernelAddress) == 24);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_DMA_PAYLOAD, Length) == 32);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_DMA_PAYLOAD, Alignment) == 36);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_DMA_PAYLOAD, PhysicalAddress) == 40);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_DMA_FREE_PAYLOAD, PhysicalAddress) == 32);
static_assert(KEL_JX_AT(KEL_JX_DEVICE_DMA_FREE_PAYLOAD, Length) == 40);
static_assert(KEL_JX_AT(KEL_JX_REGISTER_READ_PAYLOAD, Address) == 24);
static_assert(KEL_JX_AT(KEL_JX_REGISTER_READ_PAYLOAD, KernelDevice) == 32);
static_assert(KEL_JX_AT(KEL_JX_REGISTER_WRITE_PAYLOAD, Address) == 24);
static_assert(KEL_JX_AT(KEL_JX_REGISTER_WRITE_PAYLOAD, Value) == 32);
static_assert(KEL_JX_AT(KEL_JX_REGISTER_WRITE_PAYLOAD, KernelDevice) == 40);

// ---- driver control ----
bool KelIsJxDriverLoaded();
// The module file is present and safe to load: a regular file owned by root that no
// group or other user may write.
bool _KelIsJxDriverInstalled();
KEL_STATUS _KelLoadJxDriver();
KEL_STATUS _KelUnloadJxDriver();
KEL_STATUS _KelReloadJxDriver();

KEL_STATUS _KelOsSpecConnectToJxDriver(uint64_t* Handle, uint64_t Cookie);
KEL_STATUS _KelOsSpecDisconnectFromJxDriver(uint64_t* Handle);
KEL_STATUS _KelConnectToJxDriver();
KEL_STATUS _KelDisconnectFromJxDriver();
bool KelIsJxDriverConnected();

KEL_STATUS KelInitializeJxDriverConnection(uint8_t SkipVersionCheck);
KEL_STATUS _KelOsSpecInvokeMgmtJxDriverMethod(const uint64_t* Handle, uint32_t CallbackId,
                                              KEL_JX_DRIVER_REQUEST* Request);

// The driver's version text, at most 31 characters and the terminator, into Version.
KEL_STATUS KelGetDriverVersion(char* Version, size_t VersionSize);
bool _KelIsJxDriverVersionCorrect();
// The driver's reference counter, or -1 when it cannot be read.
int32_t _KelGetJxDriverReferenceCounter();

KEL_STATUS _KelEnableJxDriverLogs();
KEL_STATUS _KelDisableJxDriverLogs();
KEL_STATUS _KelSetJxDriverLogs(uint8_t On);

KEL_STATUS KelIsVirtualMachine(uint8_t* IsVirtual);
void _KelFollowKernelLog();

// ---- request wrappers on the process-wide connection ----
// Each fills one request and sends it. Value-returning wrappers answer 0 (null) when
// the call fails; status-returning ones answer the call's failure, else the driver's.

KEL_STATUS _KelJxMapMemory(uint64_t PhysicalAddress, uint32_t* Length, uint64_t* MappedAddress);
KEL_STATUS _KelJxUnmapMemory(uint64_t MappedAddress, uint64_t PhysicalAddress, uint32_t Length);
KEL_STATUS _KelJxDelayMicroseconds(uint32_t Microseconds);
uint64_t _KelJxGetPhysicalAddress(uint64_t KernelAddress);
uint64_t _KelJxAllocateNonPaged(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress);
void _KelJxFreeNonPaged(uint64_t KernelAddress);
uint64_t _KelJxKernelFill(uint64_t KernelAddress, uint32_t Value, uint64_t Length);
// Function is one of KEL_JX_KERNEL_TO_USER, KEL_JX_KERNEL_TO_KERNEL, KEL_JX_USER_TO_KERNEL.
uint64_t _KelJxKernelCopy(const KEL_JX_FUNCTION& Function, uint64_t Destination, uint64_t Source, uint64_t Length);

uint16_t _KelJxGetDeviceCount();
// Count: capacity in (at most 255 are asked for), number copied out.
KEL_STATUS _KelJxReadDeviceLocations(KEL_DEVICE_LOCATION* Locations, uint16_t* Count);
KEL_STATUS _KelJxReadPciDevice(const KEL_DEVICE_LOCATION& Location, uint32_t* Dwords, uint32_t DwordCount);
// Stores 0xFFFFFFFF when the read fails.
KEL_STATUS _KelJxReadPciConfig32(const KEL_DEVICE_LOCATION& Location, uint32_t Index, uint32_t* Value);
KEL_STATUS _KelJxWritePciConfig32(const KEL_DEVICE_LOCATION& Location, uint32_t Index, uint32_t Value);
KEL_STATUS _KelJxWritePciConfig32Masked(const KEL_DEVICE_LOCATION& Location, uint32_t Index,
                                        uint8_t ByteEnableMask, uint32_t Value);

uint32_t _KelJxInitializeInterrupts(uint64_t KernelModeContext);
uint32_t _KelJxReleaseInterrupts(uint64_t KernelModeContext);

KEL_STATUS _KelJxIsDeviceInUse(const KEL_DEVICE_LOCATION& Location, uint8_t* InUse);
KEL_STATUS _KelJxMarkDeviceInUse(const KEL_DEVICE_LOCATION& Location, uint8_t InUse, uint8_t* Granted);
KEL_STATUS _KelJxRequestDeviceResources(const KEL_DEVICE_LOCATION& Location,
                                        KEL_JX_RESOURCE (&Resources)[KEL_JX_RESOURCE_COUNT],
                                        uint64_t* KernelDevice);
KEL_STATUS _KelJxReleaseDeviceResources(const KEL_DEVICE_LOCATION& Location, uint64_t KernelDevice);
uint64_t _KelJxAllocateDeviceDma(uint64_t KernelDevice, uint32_t Length, uint32_t Alignment,
                                 uint64_t* PhysicalAddress);
void _KelJxFreeDeviceDma(uint64_t KernelDevice, uint64_t KernelAddress, uint64_t PhysicalAddress, uint32_t Length);

uint8_t KelReadRegister8IoctlEx(uint64_t KernelDevice, uint64_t Address);
uint16_t KelReadRegister16IoctlEx(uint64_t KernelDevice, uint64_t Address);
uint32_t KelReadRegister32IoctlEx(uint64_t KernelDevice, uint64_t Address);
uint8_t KelWriteRegister8IoctlEx(uint64_t KernelDevice, uint64_t Address, uint8_t Value);
uint8_t KelWriteRegister16IoctlEx(uint64_t KernelDevice, uint64_t Address, uint16_t Value);
uint8_t KelWriteRegister32IoctlEx(uint64_t KernelDevice, uint64_t Address, uint32_t Value);

// ---- process-level memory mapping ----
// Maps Length bytes at a physical address; the driver may shorten Length.
KEL_STATUS KelMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length);
KEL_STATUS KelUnmapAddress(void* MappedAddress, uint64_t PhysicalAddress, uint32_t Length);

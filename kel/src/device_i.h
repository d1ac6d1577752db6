// The adapter structure behind every KEL_ADAPTER_HANDLE, the table of 128 registered
// handles, the magic test and the accessors that read or write fields directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

constexpr uint32_t KEL_ADAPTER_HANDLE_COUNT = 128;
constexpr uint64_t KEL_ADAPTER_MAGIC_BITS = 0xDEADBABA;
constexpr uint32_t KEL_PRIVATE_OPERATION_COUNT = 29;
constexpr uint32_t KEL_EVENT_CALLBACK_COUNT = 4;
// The segment size TCP test frames carry until a caller configures another: a standard
// 1500-byte payload less room for the IP, security and TCP headers of any test stack, so
// that every segment the adapter cuts fits a standard frame.
constexpr uint32_t KEL_DEFAULT_TCP_SEGMENT_SIZE = 1400;

constexpr KEL_STATUS KEL_STATUS_NO_SLOT_AVAILABLE = 0xC86A2002;

// Register-access kinds kept in the structure.
constexpr uint32_t KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER = 0;
constexpr uint32_t KEL_REGISTER_ACCESS_BASE_DRIVER = 1;
constexpr uint32_t KEL_REGISTER_ACCESS_NONE = 3;

// Event callback indexes.
constexpr uint32_t KEL_EVENT_RESET = 0;
constexpr uint32_t KEL_EVENT_START = 1;
constexpr uint32_t KEL_EVENT_TRANSMIT_UNIT = 2;
constexpr uint32_t KEL_EVENT_RECEIVE_UNIT = 3;

// Link settings as the public API and the modules exchange them.
struct KEL_LINK_SETTINGS {
    uint32_t Size;  // sizeof(KEL_LINK_SETTINGS)
    uint8_t AutoNegEnabled;
    uint32_t AutoNegAdvertisedSpeedDuplex;
    uint32_t AutoNegAdvertisedFlowControl;
    uint32_t ForcedSpeedDuplex;
    uint32_t LoopbackMode;
    uint8_t LinkOption;  // the modules' default link settings fill the last three
    uint32_t LinkOptionValue1;
    uint32_t LinkOptionValue2;
};
static_assert(sizeof(KEL_LINK_SETTINGS) == 36);
static_assert(offsetof(KEL_LINK_SETTINGS, AutoNegAdvertisedSpeedDuplex) == 8);
static_assert(offsetof(KEL_LINK_SETTINGS, LoopbackMode) == 20);
static_assert(offsetof(KEL_LINK_SETTINGS, LinkOption) == 24);
static_assert(offsetof(KEL_LINK_SETTINGS, LinkOptionValue2) == 32);

// The link state as the modules report it; the caller sets the size.
struct KEL_LINK_STATE {
    uint32_t Size;  // sizeof(KEL_LINK_STATE)
    uint8_t LinkEstablished;
    uint32_t LinkSpeedDuplex;  // one speed bit; 0xFFFFFFFF without link
    uint32_t FlowControl;      // 0 none, 1 receive, 2 transmit, 3 both
    uint32_t LinkStatus;
    uint32_t MediaType;
    uint32_t LoopbackMode;  // values as in KEL_LINK_SETTINGS
    uint32_t PhyAutoNegMode;
    uint32_t FecMode;
};
static_assert(sizeof(KEL_LINK_STATE) == 36);
static_assert(offsetof(KEL_LINK_STATE, LinkSpeedDuplex) == 8);
static_assert(offsetof(KEL_LINK_STATE, LoopbackMode) == 24);

// The operation table (one pointer per slot, in slot order) comes from the slot catalogue.
#include "kel/src/kelops.h"

// Called around a bit-banged flash transaction sequence (the modules switch the MAC into
// software SPI mode and back).
typedef void (*KEL_FLASH_ACCESS_HOOK)(KEL_ADAPTER_STRUCTURE* Adapter);

// The flash description, returned whole to callers. The modules fill the window and the
// register fields, the flash-part services the part fields; the two ownership flags close
// the record.
struct KEL_FLASH_INFO {
    uint16_t FlashId;
    uint32_t FlashSize;       // reachable through the mapped window
    uint32_t ImageFlashSize;  // whole flash, used for images
    uint64_t PhysicalAddress;
    void* MappedAddress;
    // The SPI lines: clock and chip select in one MAC register, data out and in in another.
    uint32_t BitBangControlRegister;
    uint32_t ClockMask;
    uint32_t ChipSelectMask;
    uint32_t BitBangDataRegister;
    uint32_t DataOutMask;
    uint32_t DataInMask;
    uint8_t DataInShift;
    KEL_FLASH_ACCESS_HOOK BeginAccess;
    KEL_FLASH_ACCESS_HOOK EndAccess;
    // The FLSW flash command interface.
    uint32_t FlswControlRegister;
    uint32_t FlswDataRegister;
    uint32_t FlswBurstCounterRegister;
    // The serial part as identified.
    uint16_t SerialFlashId;
    uint32_t SerialFlashSize;
    uint32_t SmallSectorSize;
    uint32_t LargeSectorSize;
    const char* PartName;
    uint32_t WriteStrategy;
    uint8_t ChipEraseOpcode;
    uint8_t SmallEraseOpcode;
    uint8_t LargeEraseOpcode;
    uint8_t ReadOpcode;
    uint8_t ProgramOpcode;
    uint16_t WriteEnableOpcodes;
    uint8_t Unprotect;
    uint8_t SerialFlashSetUp;  // also tells that the description carries a part name
    uint8_t Reserved[24];
    uint8_t ReadOwnership;
    uint8_t WriteOwnership;
};
static_assert(sizeof(KEL_FLASH_INFO) == 160);
static_assert(offsetof(KEL_FLASH_INFO, FlashSize) == 4);
static_assert(offsetof(KEL_FLASH_INFO, ImageFlashSize) == 8);
static_assert(offsetof(KEL_FLASH_INFO, PhysicalAddress) == 16);
static_assert(offsetof(KEL_FLASH_INFO, MappedAddress) == 24);
static_assert(offsetof(KEL_FLASH_INFO, BitBangControlRegister) == 32);
static_assert(offsetof(KEL_FLASH_INFO, DataInShift) == 56);
static_assert(offsetof(KEL_FLASH_INFO, BeginAccess) == 64);
static_assert(offsetof(KEL_FLASH_INFO, FlswControlRegister) == 80);
static_assert(offsetof(KEL_FLASH_INFO, SerialFlashId) == 92);
static_assert(offsetof(KEL_FLASH_INFO, SerialFlashSize) == 96);
static_assert(offsetof(KEL_FLASH_INFO, PartName) == 112);
static_assert(offsetof(KEL_FLASH_INFO, WriteStrategy) == 120);
static_assert(offsetof(KEL_FLASH_INFO, ChipEraseOpcode) == 124);
static_assert(offsetof(KEL_FLASH_INFO, WriteEnableOpcodes) == 130);
static_assert(offsetof(KEL_FLASH_INFO, SerialFlashSetUp) == 133);
static_assert(offsetof(KEL_FLASH_INFO, ReadOwnership) == 158);
static_assert(offsetof(KEL_FLASH_INFO, WriteOwnership) == 159);

struct KEL_EEPROM_INFO {
    uint32_t Size;  // in words; 0 until the module reports it
    uint32_t Type;
    uint8_t TypeData[8];
};
static_assert(sizeof(KEL_EEPROM_INFO) == 16);

// The module's OTP geometry; KelGetOtpInfoStructure hands out its first 12 bytes.
struct KEL_OTP_GEOMETRY {
    uint8_t BytesPerWord;     // the generic OTP services need 4
    uint16_t WordCount;
    uint8_t WordsPerLockBit;  // words of one lock group; 0: no lock bits
    uint8_t Reserved[3];
    uint32_t Geometry[4];
};
static_assert(sizeof(KEL_OTP_GEOMETRY) == 24);
static_assert(offsetof(KEL_OTP_GEOMETRY, WordCount) == 2);
static_assert(offsetof(KEL_OTP_GEOMETRY, WordsPerLockBit) == 4);
static_assert(offsetof(KEL_OTP_GEOMETRY, Geometry) == 8);

typedef void (*KEL_EVENT_CALLBACK)(void* Context);
struct KEL_EVENT_CALLBACK_ENTRY {
    KEL_EVENT_CALLBACK Callback;
    void* Context;
};

// The transmit-buffer pool and the adapter-held configuration records.
#include "kel/src/kelrecordtypes.h"

// The external PHY of modules 5 and 7.
struct KEL_EXTERNAL_PHY_AREA {
    uint8_t State[8];
    uint8_t FlashDescription[16];
    uint8_t FlashDetected;
    uint8_t FlashOwned;
    uint8_t EepromDescription[8];
    uint32_t EepromSize;
    uint8_t EepromDetected;
    uint8_t FirmwareData[32];
    uint16_t InterfaceOwnership;
};

// The part-0x31 PHY's traffic counters as module 5 gathers them, in their fixed order: the
// host-side block of MMD 4, the line-side block of MMD 3 and the vendor registers of MMD 31
// they are read from (48-bit counters accumulate; the others are the registers' last reading).
struct KEL_QLEN_STATISTICS {
    uint64_t HostCounter17;   // MMD 4 base + 17
    uint64_t LineCounter17;   // MMD 3 base + 17
    uint64_t HostCounter20;   // MMD 4 base + 20
    uint16_t HostVendorF60A;  // 16 x 31.0xF60A
    uint16_t HostVendorF603;  // 16 x 31.0xF603
    uint16_t HostVendorF604;  // 16 x 31.0xF604
    uint16_t HostVendorF607;  // 16 x 31.0xF607
    uint16_t HostVendorF646;  // 31.0xF646
    uint32_t HostVendorF644;  // 31.0xF644 + 31.0xF645
    uint64_t LineCounter20;   // MMD 3 base + 20
    uint64_t LineCounter23;   // MMD 3 base + 23
    uint16_t LineVendorF60B;  // 16 x 31.0xF60B
    uint16_t LineVendorF605;  // 16 x 31.0xF605
    uint32_t LineVendorF684;  // 31.0xF684 + 31.0xF685
};

struct KEL_PCI_IO_WINDOW {
    uint32_t AddressOffset;  // configuration offsets of the address and data registers
    uint32_t DataOffset;
    uint32_t EnableBit;
    KEL_MUTEX Mutex;
};

struct KEL_PRIVATE_OPERATIONS {
    KEL_GENERIC_OPERATION Slots[KEL_PRIVATE_OPERATION_COUNT];
};

// How the test-packet builder picks the filter a filter frame matches.
struct KEL_FILTER_SELECTION {
    uint32_t LastIndex;  // written by the builder
    uint8_t Mode;        // 0 the filter list, 1 the ten default filters, 2 random values
    uint16_t KindMask;   // transport kinds allowed: bit 0 TCP, bit 1 UDP, bit 2 SCTP; 0 all
};

struct KEL_ADAPTER_STRUCTURE {
    uint64_t MacType;  // module number in bits 16-31, generation in bits 0-15
    uint8_t SkipEepromReload;
    uint8_t Stopped;
    uint32_t RegisterAccessKind;
    uint64_t Magic;
    uint32_t InitFlags;
    void* RegisterWindow;
    uint64_t RegisterWindowPhysical;
    // Bytes of BAR 0 the register window spans, as mapped; register offsets past it are
    // refused (0: no register is reachable through the base driver).
    uint32_t RegisterWindowSize;
    void* SecondWindow;
    uint64_t SecondWindowPhysical;
    uint16_t IoPortBase;
    KEL_OTP_GEOMETRY Otp;
    KEL_FLASH_INFO FlashInfo;
    void* ModuleContext;
    KEL_DEVICE_LOCATION Location;
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubsystemVendorID;
    uint16_t SubsystemID;
    uint8_t RevisionID;
    uint8_t RevisionReserved;
    KEL_LINK_SETTINGS LinkSettings;
    void* OsContext;
    KEL_ADAPTER_OPERATIONS Operations;
    KEL_EEPROM_INFO EepromInfo;
    uint32_t ResetDelay;  // milliseconds
    KEL_EVENT_CALLBACK_ENTRY EventCallbacks[KEL_EVENT_CALLBACK_COUNT];
    uint32_t MaxPacketSize;
    KEL_TRANSMIT_POOL TransmitPool;
    uint32_t SupportedResourceMethods;
    uint32_t CurrentResourceMethod;
    int32_t BaseDriverDescriptor;  // -1 diagnostic driver, 1 native interface, fd, 0 none
    uint8_t TransmitOffloadSettings[36];
    uint32_t OffloadCapabilities;
    uint32_t OffloadModes;
    KEL_ADAPTER_CONFIGURATION_RECORDS Configuration;
    // What the diagnostic frames leave for the modules and the tests read back.
    uint8_t FabricTagEnabled;          // the last frame built carries the fabric tag
    uint32_t FcoeFrameLength;          // of the last FCoE frame built
    uint8_t FcoeDefaultModeSupported;  // set by the module
    uint32_t TcpSegmentSize;           // the configured segment size of TCP test frames
    uint32_t LastRssHash;              // of the last frame received, set by the module
    KEL_FILTER_SELECTION TupleFilterSelection;
    KEL_FILTER_SELECTION FlowFilterSelection;
    KEL_ADAPTER_STRUCTURE* ParentFunction;
    void* VembAdapter;
    uint8_t ResetOption;
    KEL_PCI_IO_WINDOW PciIoWindow;
    KEL_PRIVATE_OPERATIONS* PrivateOperations;
    KEL_EXTERNAL_PHY_AREA ExternalPhy;
    KEL_QLEN_STATISTICS QlenStatistics;
    uint8_t HardwareInitialized;
    uint8_t ExclusiveResources;
    uint8_t DriverlessInitialized;
    uint8_t NativeRegisterAccess;
};

// ---- handle table ----

inline KEL_ADAPTER_STRUCTURE* _KelGetAdapterStructure(KEL_ADAPTER_HANDLE Handle) { return Handle; }

// Takes the lowest free entry; 0xC86A2002 when the table is full, 0xC86A2013 when an
// allocation fails (nothing stays taken then).
KEL_STATUS _KelAllocateAdapterStructure(KEL_DEVICE_LOCATION Location, KEL_ADAPTER_STRUCTURE** Adapter);
// Frees the structure and its private table and clears its entry; unregistered
// structures are left alone.
void _KelFreeAdapterStructure(KEL_ADAPTER_STRUCTURE* Adapter);
void _KelClearAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter);
uint64_t _KelGetAdapterMagic(const KEL_ADAPTER_STRUCTURE* Adapter);
bool KelIsAdapterHandleValid(KEL_ADAPTER_HANDLE Handle);
// The handle's table index, or -1 when it is not registered.
int32_t _KelGetAdapterHandleIndex(KEL_ADAPTER_HANDLE Handle);
// Registered and carrying its magic; prints the caller's position when it fails.
bool _KelIsAdapterMagicValid(KEL_ADAPTER_HANDLE Handle, const char* SourceFile, int Line);
// Part of the OS state reset at start-up.
void _KelResetAdapterHandleTable();

// ---- life cycle ----

// Init flags the life cycle reads (the OS layer names the two exclusive-use bits); the
// other bits belong to the modules.
constexpr uint32_t KEL_INIT_FLAG_TRANSMIT_RECEIVE = 0x80000000;
constexpr uint32_t KEL_INIT_FLAG_FORCE_BASE_DRIVER = 0x2000;

// Registers an adapter for the function at Location and brings it up through the module
// that claims it. DeviceInfo is null, a KEL_DEVICE (leading marker 0xA55A5AA5) or a
// KEL_PCI_DEVICE (its 64-byte header is used). On failure *Handle is null and nothing
// stays registered.
KEL_STATUS KelInitializeAdapter(KEL_DEVICE_LOCATION Location, void* DeviceInfo, KEL_ADAPTER_HANDLE* Handle,
                                uint32_t InitFlags);
// Releases the module's part, the OS part and the structure; 0 for every registered handle.
KEL_STATUS KelReleaseAdapter(KEL_ADAPTER_HANDLE Handle);

// Start, stop and the resets run the module's slot, then the registered event callback
// and the reset delay; 0xC86A2001 for an unregistered handle, 0xC86A0003 for an empty slot.
KEL_STATUS KelStartAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelStopAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelResetAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelResetAdapterEx(KEL_ADAPTER_HANDLE Handle, uint32_t ResetKind);
KEL_STATUS KelResetPhy(KEL_ADAPTER_HANDLE Handle);
// LinkSettings and LinkState (a 36-byte link-state record) may be null.
KEL_STATUS KelResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings, void* LinkState);
KEL_STATUS KelSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS KelSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);

// Event is one of KEL_EVENT_*; 1 for an index above 3 or (register only) a null callback.
KEL_STATUS KelRegisterEventCallback(KEL_ADAPTER_HANDLE Handle, KEL_EVENT_CALLBACK Callback, uint32_t Event,
                                    void* Context);
KEL_STATUS KelUnregisterEventCallback(KEL_ADAPTER_HANDLE Handle, uint32_t Event);

// The first module of 0..9 that claims the location; 0xFFFFFFFF for none or null.
uint32_t KelGetDeviceModuleId(const KEL_DEVICE_LOCATION* Location);
bool KelIsDeviceSupported(const KEL_DEVICE_LOCATION* Location);

// A location buffer is allocated for the lookup and freed; false for null or any failure.
bool KelIsPciDeviceSupported(const KEL_PCI_DEVICE* PciDevice);
// Device IDs 0x1014, 0x1078, 0x1209, 0x2459 and 0x245D; false for null.
bool KelIsListedDeviceId(const KEL_PCI_DEVICE* PciDevice);
// Members of the override that are not 0xFFFF (0xFF for the revision) replace the header's.
KEL_STATUS KelApplyVendorInformationOverride(KEL_PCI_DEVICE* PciDevice, const KEL_VENDOR_INFORMATION* Override);
KEL_STATUS KelGetVendorInformationFromKelDevice(const KEL_DEVICE* Device, KEL_VENDOR_INFORMATION* Information);
// The first I/O BAR of the record; 0 for none or null.
uint16_t KelGetDevicePortIoAddress(const KEL_DEVICE* Device);
// Sets memory-space and bus-master enable (and I/O-space enable when asked), writing the
// command register only when that changes it.
KEL_STATUS KelEnablePciCommandRegister(const KEL_DEVICE_LOCATION* Location, bool EnableIo);

// Test seam: while set, initialisation calls the hook in place of the module registry.
typedef KEL_STATUS (*KEL_MODULE_INITIALIZE_HOOK)(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device,
                                                 KEL_ADAPTER_HANDLE* Handle, uint32_t InitFlags, uint32_t ModuleId);
void _KelSetModuleInitializeHook(KEL_MODULE_INITIALIZE_HOOK Hook);

// ---- accessors ----

uint64_t KelGetMacType(KEL_ADAPTER_HANDLE Handle);
bool KelIsAdapterHardwareInitialized(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelGetVendorInformation(KEL_ADAPTER_HANDLE Handle, KEL_VENDOR_INFORMATION* Information);
KEL_STATUS KelGetDeviceLocation(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Location);
KEL_STATUS KelGetInitFlags(KEL_ADAPTER_HANDLE Handle, uint32_t* InitFlags);
void* KelGetModuleContext(KEL_ADAPTER_HANDLE Handle);
KEL_EEPROM_INFO* KelGetEepromInfo(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelSetResetDelay(KEL_ADAPTER_HANDLE Handle, uint32_t Milliseconds);
// Tells the diagnostic driver this process no longer uses the adapter's device.
KEL_STATUS KelMarkAdapterFree(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize);
uint32_t KelGetResourceCalculationMethod(KEL_ADAPTER_HANDLE Handle, bool Supported);
void KelSetVembAdapter(KEL_ADAPTER_HANDLE Handle, void* Node);
void* KelGetVembAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelGetRegisterAccessKind(KEL_ADAPTER_HANDLE Handle, uint32_t* Kind);
KEL_STATUS KelSetRegisterAccessKind(KEL_ADAPTER_HANDLE Handle, uint32_t Kind);
void KelSetResetOption(KEL_ADAPTER_HANDLE Handle, uint32_t Value);

// The management protocol of the native NIC drivers: signatures, callback IDs and the
// packed request records. Both sides of the channel (the OS layer and the drivers)
// speak exactly this; every size and offset binds.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KEL_BASE_DRIVER_COUNT = 6;
constexpr uint32_t KEL_BASE_DRIVER_SIGNATURE_VERSION = 0x01000902;
constexpr const char* KEL_BASE_DRIVER_VENDOR = "Korva Corporation";
constexpr uint32_t KEL_BASE_DRIVER_MAX_DEVICES = 256;
constexpr int32_t KEL_BASE_DRIVER_STATUS_PRESET = -256;  // 0xFFFFFF00 until the driver answers

// Driver names and management-interface signature names, in interface order: the index
// is the BaseDriverID that native device locations carry.
struct KEL_BASE_DRIVER_NAMES {
    const char* DriverName;
    const char* SignatureName;
};
constexpr KEL_BASE_DRIVER_NAMES KelBaseDriverNames[KEL_BASE_DRIVER_COUNT] = {
    {"qorvn", "qorvn_DrvMgmtToKernel"},
    {"paskn", "paskn_DrvMgmtToKernel"},
    {"tolvan", "tolvan_DrvMgmtToKernel"},
    {"uvon", "uvon_DrvMgmtToKernel"},
    {"tolvan_ens", "tolvan-ens_DrvMgmtToKernel"},
    {"qorvn_ens", "qorvn-ens_DrvMgmtToKernel"},
};

enum : uint32_t {
    KEL_BASE_DRIVER_CALLBACK_REGISTER = 16,  // register access, PCI data
    KEL_BASE_DRIVER_CALLBACK_INFO = 17,      // PCI configuration, driver information
    KEL_BASE_DRIVER_CALLBACK_DEVICES = 18,   // device list
    KEL_BASE_DRIVER_CALLBACK_NVM = 19,       // NVM access and register transactions
};

enum : uint32_t {
    KEL_BASE_DRIVER_REQUEST_REGISTER = 3,
    KEL_BASE_DRIVER_REQUEST_PCI_DATA = 15,
    KEL_BASE_DRIVER_INFO_PCI_CONFIG = 1,
    KEL_BASE_DRIVER_INFO_DRIVER = 3,
    KEL_BASE_DRIVER_OPERATION_READ = 9,
    KEL_BASE_DRIVER_OPERATION_WRITE = 10,
};

constexpr uint32_t KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE = 108;
constexpr uint32_t KEL_BASE_DRIVER_INFO_REQUEST_SIZE = 508;
constexpr uint32_t KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE = 3008;
constexpr uint32_t KEL_BASE_DRIVER_NVM_REQUEST_SIZE = 5008;
constexpr uint32_t KEL_BASE_DRIVER_PCI_DATA_MAX_DWORDS = 24;
constexpr uint32_t KEL_BASE_DRIVER_PCI_CONFIG_DWORDS = 64;

#pragma pack(push, 1)

struct KEL_BASE_DRIVER_DEVICE {
    uint8_t Bus;
    uint8_t DeviceFunction;  // device in bits 0-4, function in bits 5-7
    uint64_t DeviceHandle;   // first parameter of every later request for the device
};
static_assert(sizeof(KEL_BASE_DRIVER_DEVICE) == 10);

struct KEL_BASE_DRIVER_DEVICE_LIST_REQUEST {
    uint32_t Zero;
    uint8_t Count;
    KEL_BASE_DRIVER_DEVICE Devices[KEL_BASE_DRIVER_MAX_DEVICES];
    uint8_t Reserved[439];
    int32_t Status;
};
static_assert(sizeof(KEL_BASE_DRIVER_DEVICE_LIST_REQUEST) == KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE);
static_assert(offsetof(KEL_BASE_DRIVER_DEVICE_LIST_REQUEST, Devices) == 5);
static_assert(offsetof(KEL_BASE_DRIVER_DEVICE_LIST_REQUEST, Status) == 3004);

struct KEL_BASE_DRIVER_REGISTER_REQUEST {
    uint32_t Type;  // 3 register access, 15 PCI data read
    union {
        struct {
            uint32_t Operation;  // 9 read, 10 write
            uint32_t Offset;     // offset in BAR 0
            uint32_t Value;
            uint8_t Zero[88];
        } Register;
        struct {
            uint16_t Offset;  // byte offset in the configuration space
            uint8_t DwordCount;
            uint8_t Data[KEL_BASE_DRIVER_PCI_DATA_MAX_DWORDS * 4];  // dwords packed from byte 7 on
            uint8_t Zero[1];
        } PciData;
    };
    int32_t Status;
};
static_assert(sizeof(KEL_BASE_DRIVER_REGISTER_REQUEST) == KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE);
static_assert(offsetof(KEL_BASE_DRIVER_REGISTER_REQUEST, Register.Offset) == 8);
static_assert(offsetof(KEL_BASE_DRIVER_REGISTER_REQUEST, Register.Value) == 12);
static_assert(offsetof(KEL_BASE_DRIVER_REGISTER_REQUEST, PciData.DwordCount) == 6);
static_assert(offsetof(KEL_BASE_DRIVER_REGISTER_REQUEST, PciData.Data) == 7);
static_assert(offsetof(KEL_BASE_DRIVER_REGISTER_REQUEST, Status) == 104);

struct KEL_BASE_DRIVER_INFO_REQUEST {
    uint32_t Type;  // 1 PCI configuration, 3 driver information
    union {
        uint32_t PciConfig[125];  // configuration space as dwords from byte 4 on
        struct {
            uint8_t Reserved[32];
            char Version[468];  // zero-terminated version text from byte 36 on
        } Driver;
    };
    int32_t Status;
};
static_assert(sizeof(KEL_BASE_DRIVER_INFO_REQUEST) == KEL_BASE_DRIVER_INFO_REQUEST_SIZE);
static_assert(offsetof(KEL_BASE_DRIVER_INFO_REQUEST, Driver.Version) == 36);
static_assert(offsetof(KEL_BASE_DRIVER_INFO_REQUEST, Status) == 504);

#pragma pack(pop)

// ---- NVM access (callback 19, and the legacy drivers' SIOCETHTOOL ioctl) ----

constexpr uint32_t KEL_BASE_DRIVER_NVM_CHUNK_MAX = 4096;           // data bytes of one callback-19 request
constexpr uint32_t KEL_BASE_DRIVER_NVM_DATA_SIZE = 4984;           // the request's data field
constexpr int32_t KEL_BASE_DRIVER_NVM_STATUS_RECONFIGURING = 4096;  // the driver is still reconfiguring after a reset
constexpr unsigned long KEL_LEGACY_NVM_IOCTL = 0x8946;              // SIOCETHTOOL

enum : uint32_t {
    KEL_NVM_COMMAND_READ = 0x0B,
    KEL_NVM_COMMAND_WRITE = 0x0C,
};

// The configuration word: module in bits 0-7, transaction bits 8-11, preservation flags
// 12-13 (writes only), the adapter's PCI device ID in bits 16-31.
constexpr uint32_t KEL_NVM_CONFIG_MODULE_MASK = 0x000000FF;
constexpr uint32_t KEL_NVM_CONFIG_TRANSACTION_MASK = 0x00000F00;
constexpr uint32_t KEL_NVM_CONFIG_FLAGS_MASK = 0x00003000;
constexpr uint32_t KEL_NVM_CONFIG_RESERVED_MASK = 0x0000C000;
constexpr uint32_t KEL_NVM_CONFIG_FLAGS_SHIFT = 12;
constexpr uint32_t KEL_NVM_CONFIG_DEVICE_SHIFT = 16;

// Transaction bits as they stand in the configuration word.
enum : uint32_t {
    KEL_NVM_TRANSACTION_CONTINUE = 0x000,  // a further request of an open transaction
    KEL_NVM_TRANSACTION_FIRST = 0x100,     // opens a transaction; with module 0 and 4 bytes also one register
    KEL_NVM_TRANSACTION_LAST = 0x200,      // closes an open transaction
    KEL_NVM_TRANSACTION_SINGLE = 0x300,    // opens and closes
    KEL_NVM_TRANSACTION_ERASE = 0x400,
    KEL_NVM_TRANSACTION_LAST_DUMP = 0xA00,  // closes, whatever is open
    KEL_NVM_TRANSACTION_AQ_RESULT = 0xE00,
    KEL_NVM_TRANSACTION_AQ_COMMAND = 0xF00,
};

#pragma pack(push, 1)

struct KEL_BASE_DRIVER_NVM_REQUEST {
    uint32_t Zero;
    uint32_t Command;  // 0x0B read, 0x0C write
    uint32_t Config;
    uint32_t Offset;  // NVM offset of this chunk
    uint32_t Length;  // 1..4096
    uint8_t Data[KEL_BASE_DRIVER_NVM_DATA_SIZE];  // in for writes, out for reads
    int32_t Status;
};
static_assert(sizeof(KEL_BASE_DRIVER_NVM_REQUEST) == KEL_BASE_DRIVER_NVM_REQUEST_SIZE);
static_assert(offsetof(KEL_BASE_DRIVER_NVM_REQUEST, Command) == 4);
static_assert(offsetof(KEL_BASE_DRIVER_NVM_REQUEST, Config) == 8);
static_assert(offsetof(KEL_BASE_DRIVER_NVM_REQUEST, Offset) == 12);
static_assert(offsetof(KEL_BASE_DRIVER_NVM_REQUEST, Length) == 16);
static_assert(offsetof(KEL_BASE_DRIVER_NVM_REQUEST, Data) == 20);
static_assert(offsetof(KEL_BASE_DRIVER_NVM_REQUEST, Status) == 5004);
static_assert(KEL_BASE_DRIVER_NVM_CHUNK_MAX <= KEL_BASE_DRIVER_NVM_DATA_SIZE);

// The NVM access record: this header, then DataLength bytes of data. Legacy drivers
// take it whole through their ioctl; the native channel sends it in chunks.
struct KEL_NVM_ACCESS_COMMAND {
    uint32_t Command;
    uint32_t Config;
    uint32_t Offset;
    uint32_t DataLength;
};
static_assert(sizeof(KEL_NVM_ACCESS_COMMAND) == 16);
static_assert(offsetof(KEL_NVM_ACCESS_COMMAND, Config) == 4);
static_assert(offsetof(KEL_NVM_ACCESS_COMMAND, Offset) == 8);
static_assert(offsetof(KEL_NVM_ACCESS_COMMAND, DataLength) == 12);

#pragma pack(pop)

// Types every layer of the adapter access library shares: the status word and the
// status values that cross library boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

// An adapter as the public API sees it: valid only while registered in the handle table.
struct KEL_ADAPTER_STRUCTURE;
typedef KEL_ADAPTER_STRUCTURE* KEL_ADAPTER_HANDLE;

// bits 31-30 severity, 27-20 0x86, 19-16 library (0xA Kel, 0xB Vemb, 0xC Zut), 15-0 code.
typedef uint32_t KEL_STATUS;

constexpr KEL_STATUS KEL_SUCCESS = 0;
constexpr KEL_STATUS KEL_INVALID_PARAMETER = 1;  // "A parameter was invalid"

// Statuses the libraries and the tool test by value.
constexpr KEL_STATUS KEL_STATUS_NOT_ENOUGH_SPACE = 0xC86A0002;
constexpr KEL_STATUS KEL_STATUS_NOT_IMPLEMENTED = 0xC86A0003;
constexpr KEL_STATUS KEL_STATUS_NOT_SUPPORTED_IN_MODE = 0xC86A0007;
constexpr KEL_STATUS KEL_STATUS_ACCESS_DENIED = 0xC86A8009;
constexpr KEL_STATUS KEL_STATUS_SPINLOCK_FAILURE = 0xC86A8008;
constexpr KEL_STATUS KEL_STATUS_TIMER_CALLBACK_FAILED = 0xC86A800C;
constexpr KEL_STATUS KEL_STATUS_INCORRECT_OS = 0xC86A800F;
constexpr KEL_STATUS KEL_STATUS_DEBUG_STACK_FULL = 0xC86A8010;
constexpr KEL_STATUS KEL_STATUS_CONNECTION_FAILED = 0xC86A2015;
constexpr KEL_STATUS KEL_STATUS_BASE_DRIVER_NOT_FOUND = 0xC86A2050;
constexpr KEL_STATUS KEL_STATUS_DEBUG_LOG_FILE = 0xC86A2014;
constexpr KEL_STATUS KEL_STATUS_ADAPTER_HANDLE_INVALID = 0xC86A2001;
constexpr KEL_STATUS KEL_STATUS_ADAPTER_IN_USE = 0xC86A201A;
constexpr KEL_STATUS KEL_STATUS_PCI_RESOURCES_EXCLUSIVE = 0xC86A8027;
constexpr KEL_STATUS KEL_STATUS_ADAPTER_LIST_NOT_GENERATED = 0xC86B7016;

// Native-driver channel and driver lookups of the ESXi OS layer.
constexpr KEL_STATUS KEL_STATUS_RESOURCE_ALLOCATION_FAILED = 0xC86A2013;
constexpr KEL_STATUS KEL_STATUS_IOCTL_FAILED = 0xC86A2017;
constexpr KEL_STATUS KEL_STATUS_INVALID_PCI_SLOT = 0xC86A4002;
constexpr KEL_STATUS KEL_STATUS_CANNOT_READ_DEVICE_LIST = 0xC86A4013;
constexpr KEL_STATUS KEL_STATUS_BASE_DRIVER_CANNOT_UNLOAD = 0xC86A8014;
constexpr KEL_STATUS KEL_STATUS_BASE_DRIVER_CANNOT_LOAD = 0xC86A8016;
constexpr KEL_STATUS KEL_STATUS_INTERFACE_NAME_NOT_FOUND = 0xC86A8023;
constexpr KEL_STATUS KEL_STATUS_BASE_DRIVER_NOT_CONNECTED = 0xC86A8024;
constexpr KEL_STATUS KEL_STATUS_CANNOT_ACCESS_REGISTERS = 0xC86A2054;

// PCI configuration access and the bus scan.
constexpr KEL_STATUS KEL_STATUS_INITIALIZATION_FAILED = 0xC86A8001;
constexpr KEL_STATUS KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE = 0xC86A4003;
constexpr KEL_STATUS KEL_STATUS_NOT_VALID_PCI_SLOT = 0xC86A4006;
constexpr KEL_STATUS KEL_STATUS_PCI_CAPABILITY_NOT_FOUND = 0xC86A4008;

// Diagnostic-driver statuses of the ESXi OS layer.
constexpr KEL_STATUS KEL_STATUS_JX_DRIVER_NOT_INSTALLED = 0xC86A8020;
constexpr KEL_STATUS KEL_STATUS_JX_DRIVER_NOT_CONNECTED = 0xC86A8022;
constexpr KEL_STATUS KEL_STATUS_DRIVER_IN_USE = 0xC86A8015;
constexpr KEL_STATUS KEL_STATUS_JX_DRIVER_CANNOT_LOAD = 0xC86A8017;
constexpr KEL_STATUS KEL_STATUS_JX_DRIVER_CANNOT_UNLOAD = 0xC86A8018;
constexpr KEL_STATUS KEL_STATUS_JX_DRIVER_NOT_LOADED = 0xC86A8019;
constexpr KEL_STATUS KEL_STATUS_JX_DRIVER_VERSION_INCORRECT = 0xC86A8021;
constexpr KEL_STATUS KEL_STATUS_INVALID_DRIVER_HANDLE = 0xC86A2016;
constexpr KEL_STATUS KEL_STATUS_RESOURCE_UNAVAILABLE = 0xC86A2014;

// Firmware-table readers and the physical-memory copies they rest on.
constexpr KEL_STATUS KEL_STATUS_IO_FAILURE = 0xC86A8002;
constexpr KEL_STATUS KEL_STATUS_MEMORY_MAPPING_FAILED = 0xC86A8004;
constexpr KEL_STATUS KEL_STATUS_RSDP_TABLE_NOT_FOUND = 0xC86A1001;
constexpr KEL_STATUS KEL_STATUS_ACPI_TABLE_NOT_FOUND = 0xC86A1002;

// The native drivers' NVM access channel.
constexpr KEL_STATUS KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE = 0xC86A200F;
constexpr KEL_STATUS KEL_STATUS_FLASH_REGION_PROTECTED = 0xC86A2035;
constexpr KEL_STATUS KEL_STATUS_FLASH_BUSY = 0xC86A2045;
constexpr KEL_STATUS KEL_STATUS_FLASH_WRITE_FAILED = 0xC86A2051;
constexpr KEL_STATUS KEL_STATUS_FLASH_READ_FAILED = 0xC86A2052;
constexpr KEL_STATUS KEL_STATUS_BASE_DRIVER_RECONFIGURING = 0xC86A2062;
constexpr KEL_STATUS KEL_STATUS_IO_DRIVER_CALL_FAILED = 0xC86A4009;

// Parser statuses of the application library.
constexpr KEL_STATUS ZUT_STATUS_OUT_OF_RANGE = 0xC86C0006;
constexpr KEL_STATUS ZUT_STATUS_TABLE_MALFORMED = 0xC86C1001;
constexpr KEL_STATUS ZUT_STATUS_CONFLICT = 0xC86C1002;
constexpr KEL_STATUS ZUT_STATUS_BAD_PARAMETER = 0xC86C1003;
constexpr KEL_STATUS ZUT_STATUS_NO_ADDITIONAL_PARAMETERS = 0xC86C1004;
constexpr KEL_STATUS ZUT_STATUS_DUPLICATE = 0xC86C1005;

// Debug-print categories used across the libraries.
constexpr uint32_t KEL_DEBUG_APPLICATION = 0x1;
constexpr uint32_t KEL_DEBUG_SHARED_CODE = 0x40;
constexpr uint32_t KEL_DEBUG_OS = 0x4000;
constexpr uint32_t KEL_DEBUG_APP_FUNCTION = 0x8000;
constexpr uint32_t KEL_DEBUG_SDK_FUNCTION = 0x10000;
constexpr uint32_t KEL_DEBUG_KERNEL = 0x20000;
constexpr uint32_t KEL_DEBUG_FLASH_ACCESS = 0x80000;
constexpr uint32_t KEL_DEBUG_MEMORY = 0x200000;
constexpr uint32_t KEL_DEBUG_BUS_SCAN = 0x400000;
constexpr uint32_t KEL_DEBUG_DIAG_FAILURES = 0x800000;
constexpr uint32_t KEL_DEBUG_USER = 0x80000000;

// One flash part as the flash-part table describes it.
struct KEL_FLASH_PART {
    uint16_t FlashId;           // manufacturer byte high, device byte low
    uint32_t Size;              // bytes; 0: from the JEDEC capacity byte
    uint32_t SmallSectorSize;   // 0: no small-sector erase
    uint32_t LargeSectorSize;   // 0: no large-sector erase
    const char* Name;
    uint32_t WriteStrategy;     // 0 page program, 1 auto-address increment, 2 no bit-banged writer
    uint8_t ChipEraseOpcode;    // opcodes: 0 for "not supported"
    uint8_t SmallEraseOpcode;
    uint8_t LargeEraseOpcode;
    uint8_t ReadOpcode;
    uint8_t ProgramOpcode;
    uint16_t WriteEnableOpcodes;  // low byte write enable, high byte enable-write-status-register
    uint8_t Unprotect;            // clear the block protection when the part is set up
};
static_assert(sizeof(KEL_FLASH_PART) == 40);
static_assert(offsetof(KEL_FLASH_PART, Name) == 16);
static_assert(offsetof(KEL_FLASH_PART, WriteStrategy) == 24);
static_assert(offsetof(KEL_FLASH_PART, ChipEraseOpcode) == 28);
static_assert(offsetof(KEL_FLASH_PART, WriteEnableOpcodes) == 34);
static_assert(offsetof(KEL_FLASH_PART, Unprotect) == 36);

// One record of the external part table read from fparts.txt.
constexpr uint32_t KEL_EXTERNAL_FLASH_NAME_SIZE = 50;
struct KEL_EXTERNAL_FLASH_PART {
    uint16_t FlashId;
    uint32_t Size;
    uint32_t SmallSectorSize;
    uint32_t LargeSectorSize;
    char Name[KEL_EXTERNAL_FLASH_NAME_SIZE];  // at most 49 characters and the terminator
    uint32_t WriteStrategy;
    uint8_t ChipEraseOpcode;
    uint8_t SmallEraseOpcode;
    uint8_t LargeEraseOpcode;
    uint8_t ReadOpcode;
    uint8_t ProgramOpcode;
    uint16_t WriteEnableOpcodes;
    uint8_t Unprotect;
};
static_assert(sizeof(KEL_EXTERNAL_FLASH_PART) == 84);
static_assert(offsetof(KEL_EXTERNAL_FLASH_PART, Name) == 16);
static_assert(offsetof(KEL_EXTERNAL_FLASH_PART, WriteStrategy) == 68);
static_assert(offsetof(KEL_EXTERNAL_FLASH_PART, ChipEraseOpcode) == 72);
static_assert(offsetof(KEL_EXTERNAL_FLASH_PART, WriteEnableOpcodes) == 78);
static_assert(offsetof(KEL_EXTERNAL_FLASH_PART, Unprotect) == 80);

#define KEL_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#define KEL_SCANF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(scanf, formatIndex, firstArgument)))

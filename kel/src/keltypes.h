// Types every layer of the adapter access library shares: the status word and the
// status values that cross library boundaries.
#pragma once

#include <cstdint>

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
constexpr uint32_t KEL_DEBUG_MEMORY = 0x200000;
constexpr uint32_t KEL_DEBUG_BUS_SCAN = 0x400000;
constexpr uint32_t KEL_DEBUG_DIAG_FAILURES = 0x800000;
constexpr uint32_t KEL_DEBUG_USER = 0x80000000;

#define KEL_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#define KEL_SCANF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(scanf, formatIndex, firstArgument)))

// KEL_ADAPTER_OPERATIONS: the adapter's table of operation slots, generated from the slot
// catalogue so that every slot keeps its number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/kelslotrecords.h"
#include "kel/src/keltypes.h"

// Records that slot signatures pass by pointer.
struct KEL_LINK_SETTINGS;
struct KEL_LINK_STATE;
struct KEL_FLASH_INFO;
struct KEL_PHY_FLASH_INFO;
struct KEL_PHY_EEPROM_INFO;
struct KEL_FW_LOG_CONFIGURATION;
struct KEL_PHY_FIRMWARE_VERSION_EX;
struct KEL_FLASH_BLOCK_CHECKSUM;
struct KEL_ZPK_PACKAGE_INFO;
struct KEL_UPDATE_PACKAGE;
struct KEL_MAILBOX_MESSAGE;

// Progress of a long NVM operation, in percent.
typedef void (*KEL_PROGRESS_CALLBACK)(uint32_t Percent);
// Progress of a module verification: percent done, the image's module, the bytes still
// to compare and the module's size.
typedef void (*KEL_MODULE_PROGRESS_CALLBACK)(uint32_t Percent, const uint8_t* Module, uint32_t Remaining,
                                             uint32_t Size);
struct KEL_DEVICE_LOCATION;

// An entry of the private operation table.
typedef void (*KEL_GENERIC_OPERATION)();

constexpr uint32_t KEL_ADAPTER_OPERATION_COUNT = 466;

// Bit of argument n (the handle is argument 1) in a row's checked-argument set.
#define KEL_ARG(n) (1u << (n))

struct KEL_ADAPTER_OPERATIONS {
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    Result(*Name) Parameters;
#include "kel/src/kelslots.def"
};

static_assert(sizeof(KEL_ADAPTER_OPERATIONS) == KEL_ADAPTER_OPERATION_COUNT * sizeof(void*));
#define KEL_SLOT(Index, Kind, Name, Result, Parameters, Arguments, BadHandle, Empty, Checked, CheckAnswer) \
    static_assert(offsetof(KEL_ADAPTER_OPERATIONS, Name) == (Index) * sizeof(void*), #Name);
#include "kel/src/kelslots.def"

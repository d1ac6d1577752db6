// The tool's own status numbers, the text printed for each at the end of a run and the
// process exit code that goes with it.
#pragma once

#include <cstdint>
#include <span>

// Every tool function returns one of these; library statuses are translated at the call.
typedef int32_t VORN_STATUS;

enum : VORN_STATUS {
    VORN_SUCCESS = 0,
    VORN_STATUS_INVALID_PARAMETER = 1,
    VORN_STATUS_NOT_IMPLEMENTED = 2,           // family operation not present
    VORN_STATUS_ADAPTER_ACCESS = 3,
    VORN_STATUS_INVALID_IMAGE = 4,
    VORN_STATUS_OPTION_NOT_SUPPORTED = 5,
    VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED = 6,
    VORN_STATUS_NVM_LAYOUT_TOO_OLD = 7,
    VORN_STATUS_ADAPTER_IN_USE = 8,
    VORN_STATUS_INITIALIZE_FAILED = 9,
    VORN_STATUS_RELEASE_FAILED = 10,
    VORN_STATUS_COMMAND_LINE = 11,
    VORN_STATUS_INVALID_ADAPTER = 12,
    VORN_STATUS_NO_MEMORY = 13,
    VORN_STATUS_NO_BASE_DRIVER = 14,
    VORN_STATUS_BASE_DRIVER_TOO_OLD = 15,
    VORN_STATUS_JX_DRIVER = 16,
    VORN_STATUS_RECOVERY_MODE = 17,
    VORN_STATUS_FIRMWARE_COMMAND = 18,
    VORN_STATUS_NO_ADAPTERS = 19,
    VORN_STATUS_DEBUG_LOG_FILE = 20,
    VORN_STATUS_CORRUPTED_PORT_CONFIG = 21,
    VORN_STATUS_SET_PORT_CONFIG_FAILED = 22,
    VORN_STATUS_SAME_OPTION = 23,              // already active or already pending
    VORN_STATUS_PENDING_UPDATE = 24,
    VORN_STATUS_OPTION_PENDING = 25,           // callers turn it into 23
    VORN_STATUS_FEATURE_NOT_SUPPORTED = 26,
    VORN_STATUS_TLV_NOT_FOUND = 27,            // callers turn it into 26
    VORN_STATUS_TLV_TOO_SHORT = 28,
    VORN_STATUS_NVM_INCONSISTENT = 29,
    VORN_STATUS_SAME_SETTING = 30,
    VORN_STATUS_INVALID_NVM_POINTER = 31,
    VORN_STATUS_OUT_OF_RANGE = 32,
    VORN_STATUS_INTERRUPTED = 33,              // a stop signal; the run reports it as 3
    VORN_STATUS_UNFINISHED_CHANGE = 34,        // the Shadow RAM's checksum does not hold what it carries
    VORN_STATUS_NVM_CHECKSUM_INVALID = 35,     // a change left without a sum that holds
    VORN_STATUS_OUTCOME_UNKNOWN = 36,          // a change whose commit may or may not have reached the flash
    VORN_STATUS_CHECKSUM_UNKNOWN = 37,         // 36 after a failed commit: the flash may hold a sum that does not
    VORN_STATUS_CHANGED_FIRMWARE_UNREAD = 38,  // the change was made; 3 came from reading the firmware's state
    VORN_STATUS_CHANGED_PORT_IN_USE = 39,      // the change was made; 8 came from another port
    VORN_STATUS_CHANGED_RELEASE_FAILED = 40,   // the change was made; 10 came from the release
};

// One row per status that has a text of its own, in each of the two tables.
struct VORN_ERROR_STRING {
    VORN_STATUS Status;
    const char* Text;
};
struct VORN_EXIT_CODE_PAIR {
    VORN_STATUS Status;
    int32_t ExitCode;
};

// What a status without a row prints and exits with.
inline constexpr const char* VORN_UNKNOWN_STATUS_TEXT = "Internal error: unknown.";
inline constexpr int32_t VORN_UNKNOWN_STATUS_EXIT_CODE = 100;

std::span<const VORN_ERROR_STRING> VornGetErrorStrings();
std::span<const VORN_EXIT_CODE_PAIR> VornGetExitCodePairs();
// The status of a run whose change was made when Status failed apart from it: a status of
// its own that says both, or Status itself when it has none.
VORN_STATUS VornStatusAfterChange(VORN_STATUS Status);
// Never null.
const char* VornErrorToString(VORN_STATUS Status);
int32_t VornStatusToExitCode(VORN_STATUS Status);

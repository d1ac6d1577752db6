// The tool's status tables: the final line and the exit code of every status.
#include "vorn/vorn_status.h"

#include <array>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// The text of the run's last line, per status.
constexpr std::array<VORN_ERROR_STRING, 34> g_VornErrorStrings = {{
    {VORN_SUCCESS, "All actions succeeded."},
    {VORN_STATUS_INVALID_PARAMETER, "Error: Invalid function parameters."},
    {VORN_STATUS_NOT_IMPLEMENTED, "Error: Function not implemented."},
    {VORN_STATUS_ADAPTER_ACCESS, "Error: Cannot access the adapter."},
    {VORN_STATUS_INVALID_IMAGE, "Error: Invalid image on the adapter."},
    {VORN_STATUS_OPTION_NOT_SUPPORTED, "Error: Requested port configuration is not supported by this adapter."},
    {VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED, "Error: Adapter does not support ports configuration feature."},
    {VORN_STATUS_NVM_LAYOUT_TOO_OLD,
     "Error: QSFP+ configuration for selected adapter not supported by this tool version."},
    {VORN_STATUS_ADAPTER_IN_USE, "Error: Adapter in use."},
    {VORN_STATUS_INITIALIZE_FAILED, "Error: Cannot initialize adapter."},
    {VORN_STATUS_RELEASE_FAILED, "Error: Cannot release adapter."},
    {VORN_STATUS_COMMAND_LINE, "Error: Incorrect command line parameter."},
    {VORN_STATUS_INVALID_ADAPTER, "Error: Invalid adapter selected."},
    {VORN_STATUS_NO_MEMORY, "Error: Cannot allocate memory."},
    {VORN_STATUS_NO_BASE_DRIVER,
     "Error: Base driver is not available for one or more adapters. Please ensure the driver "
     "is correctly attached to the device."},
    {VORN_STATUS_BASE_DRIVER_TOO_OLD,
     "Error: Current driver version doesn't support features required by this utility. "
     "Please install newer driver version."},
    {VORN_STATUS_JX_DRIVER,
     "Error: JX driver is not available for this adapter. Please ensure the driver is "
     "correctly attached to the device."},
    {VORN_STATUS_RECOVERY_MODE, "Device in recovery mode."},
    {VORN_STATUS_FIRMWARE_COMMAND, "Error: Cannot access device."},
    {VORN_STATUS_NO_ADAPTERS, "No supported adapters found."},
    {VORN_STATUS_DEBUG_LOG_FILE, "Cannot open file."},
    {VORN_STATUS_CORRUPTED_PORT_CONFIG, "Error: Corrupted port configuration."},
    {VORN_STATUS_SET_PORT_CONFIG_FAILED, "Error: Set port configuration failed."},
    {VORN_STATUS_PENDING_UPDATE, "Cannot set new port option. Pending reboot detected."},
    {VORN_STATUS_FEATURE_NOT_SUPPORTED, "Error: Requested feature is not supported on this device."},
    {VORN_STATUS_NVM_INCONSISTENT, "Error: Inconsistent NVM data on the adapter."},
    {VORN_STATUS_OUT_OF_RANGE, "Setting value is out of range."},
    {VORN_STATUS_UNFINISHED_CHANGE,
     "Error: An unfinished change was found in the adapter's NVM. Set the option again to finish it before the "
     "system is rebooted."},
    {VORN_STATUS_NVM_CHECKSUM_INVALID,
     "Error: The adapter's NVM has no valid checksum. Do not reboot the system before this tool has run again."},
    {VORN_STATUS_OUTCOME_UNKNOWN,
     "Error: The outcome of the change is unknown. Check the setting with -get after the reboot."},
    {VORN_STATUS_CHECKSUM_UNKNOWN,
     "Error: The outcome of the change is unknown and the adapter's NVM may have no valid checksum. Do not reboot "
     "the system before this tool has run again."},
    {VORN_STATUS_CHANGED_FIRMWARE_UNREAD,
     "Error: The change was made, but the adapter's firmware state could not be read."},
    {VORN_STATUS_CHANGED_PORT_IN_USE, "Error: The change was made, but a port of the adapter is in use."},
    {VORN_STATUS_CHANGED_RELEASE_FAILED, "Error: The change was made, but the adapter could not be released."},
}};

// The exit code of the run, per status; every status with a text has one.
constexpr std::array<VORN_EXIT_CODE_PAIR, 34> g_VornExitCodePairs = {{
    {VORN_SUCCESS, 0},
    {VORN_STATUS_INVALID_PARAMETER, 100},
    {VORN_STATUS_NOT_IMPLEMENTED, 100},
    {VORN_STATUS_ADAPTER_ACCESS, 10},
    {VORN_STATUS_INVALID_IMAGE, 7},
    {VORN_STATUS_OPTION_NOT_SUPPORTED, 7},
    {VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED, 8},
    {VORN_STATUS_NVM_LAYOUT_TOO_OLD, 8},
    {VORN_STATUS_ADAPTER_IN_USE, 10},
    {VORN_STATUS_INITIALIZE_FAILED, 10},
    {VORN_STATUS_RELEASE_FAILED, 10},
    {VORN_STATUS_COMMAND_LINE, 5},
    {VORN_STATUS_INVALID_ADAPTER, 6},
    {VORN_STATUS_NO_MEMORY, 9},
    {VORN_STATUS_NO_BASE_DRIVER, 3},
    {VORN_STATUS_BASE_DRIVER_TOO_OLD, 4},
    {VORN_STATUS_JX_DRIVER, 3},
    {VORN_STATUS_RECOVERY_MODE, 14},
    {VORN_STATUS_FIRMWARE_COMMAND, 10},
    {VORN_STATUS_NO_ADAPTERS, 1},
    {VORN_STATUS_DEBUG_LOG_FILE, 0},
    {VORN_STATUS_CORRUPTED_PORT_CONFIG, 12},
    {VORN_STATUS_SET_PORT_CONFIG_FAILED, 11},
    {VORN_STATUS_PENDING_UPDATE, 13},
    {VORN_STATUS_FEATURE_NOT_SUPPORTED, 15},
    {VORN_STATUS_NVM_INCONSISTENT, 7},
    {VORN_STATUS_OUT_OF_RANGE, 25},
    {VORN_STATUS_UNFINISHED_CHANGE, 16},
    {VORN_STATUS_NVM_CHECKSUM_INVALID, 17},
    {VORN_STATUS_OUTCOME_UNKNOWN, 18},
    {VORN_STATUS_CHECKSUM_UNKNOWN, 17},
    {VORN_STATUS_CHANGED_FIRMWARE_UNREAD, 10},
    {VORN_STATUS_CHANGED_PORT_IN_USE, 10},
    {VORN_STATUS_CHANGED_RELEASE_FAILED, 10},
}};

// Both tables name the same statuses in the same order, so a status never has a text of
// its own and the unknown status's exit code.
constexpr bool _VornTablesAgree()
{
    // One counter indexes both tables below, so their sizes have to match first. A row forgotten
    // in one list while its size stays 34 is filled with zeros and carries status 0, which the
    // loop then finds to differ from the other table's row.
    static_assert(g_VornErrorStrings.size() == g_VornExitCodePairs.size());
    for (size_t row = 0; row < g_VornErrorStrings.size(); row++) {
        // Position counts, not just membership: the same statuses in a different order fail here
        // too.
        if (g_VornErrorStrings[row].Status != g_VornExitCodePairs[row].Status) {
            return false;
        }
    }
    return true;
}
// The check runs at compile time, so tables that drift apart stop the build instead of
// misreporting a run.
static_assert(_VornTablesAgree());

// A failure beside a change that was made, and the status that says both.
struct VORN_CHANGED_STATUS {
    // The status met once the change was already in place, used as the search key; each one occurs
    // once in the table.
    VORN_STATUS Failed;
    VORN_STATUS Changed;
};

// Rows cover the failures that get a status of their own after a change. For example 10 (release
// failed) becomes 40: the exit code stays 10, but the last line then says that the change was
// made.
constexpr std::array<VORN_CHANGED_STATUS, 3> g_VornChangedStatusTable = {{
    {VORN_STATUS_ADAPTER_ACCESS, VORN_STATUS_CHANGED_FIRMWARE_UNREAD},
    {VORN_STATUS_ADAPTER_IN_USE, VORN_STATUS_CHANGED_PORT_IN_USE},
    {VORN_STATUS_RELEASE_FAILED, VORN_STATUS_CHANGED_RELEASE_FAILED},
}};

// Works for a row type with a Status member, so it serves the text and exit code tables but not
// the changed-status table, whose key is Failed. The first match wins. The pointer leads into the
// static table passed in and must not be freed.
template <typename Row, size_t Count>
const Row* _VornFindStatus(const std::array<Row, Count>& Table, VORN_STATUS Status)
{
    for (const Row& row : Table) {
        if (row.Status == Status) {
            return &row;
        }
    }
    // Some statuses have no row on purpose of the lookup, such as 23, 25 and 33; both callers
    // below turn this null into their fallback value.
    return nullptr;
}

}  // namespace

// The span views the static table itself, so it stays valid for the whole run and its rows come in
// table order. Row numbers are not status numbers: status 24 sits in row 23, because 23 has no
// row.
std::span<const VORN_ERROR_STRING> VornGetErrorStrings()
{
    return g_VornErrorStrings;
}

// Row n here belongs to the same status as row n of the texts, which the compile-time check above
// holds.
std::span<const VORN_EXIT_CODE_PAIR> VornGetExitCodePairs()
{
    return g_VornExitCodePairs;
}

// The text is a string literal, so callers may keep the pointer. Status 23, for instance, has no
// row and gives the unknown-status text; a caller that wants another line for it has to handle it
// before asking here.
const char* VornErrorToString(VORN_STATUS Status)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornErrorToString");
    const VORN_ERROR_STRING* row = _VornFindStatus(g_VornErrorStrings, Status);
    return row != nullptr ? row->Text : VORN_UNKNOWN_STATUS_TEXT;
}

// Several statuses share one exit code, so a code cannot be turned back into a status: 35 and 37
// both give 17. Code 0 is likewise not proof of status 0, because status 20 maps to it as well. A
// status without a row gives 100.
int32_t VornStatusToExitCode(VORN_STATUS Status)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornStatusToExitCode");
    const VORN_EXIT_CODE_PAIR* row = _VornFindStatus(g_VornExitCodePairs, Status);
    return row != nullptr ? row->ExitCode : VORN_UNKNOWN_STATUS_EXIT_CODE;
}

// For use once a change was made: 3 becomes 38, 8 becomes 39 and 10 becomes 40, while 0 or 18
// comes back unchanged. None of the results is itself a key, so a second call on the same status
// alters nothing.
VORN_STATUS VornStatusAfterChange(VORN_STATUS Status)
{
    for (const VORN_CHANGED_STATUS& row : g_VornChangedStatusTable) {
        if (row.Failed == Status) {
            return row.Changed;
        }
    }
    return Status;
}

// The tool's status table: the final line and the exit code of every status.
#include "vorn/vorn_status.h"

#include <array>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr std::array<VORN_STATUS_ENTRY, 34> g_VornStatusTable = {{
    {VORN_SUCCESS, "All actions succeeded.", 0},
    {VORN_STATUS_INVALID_PARAMETER, "Error: Invalid function parameters.", 100},
    {VORN_STATUS_NOT_IMPLEMENTED, "Error: Function not implemented.", 100},
    {VORN_STATUS_ADAPTER_ACCESS, "Error: Cannot access the adapter.", 10},
    {VORN_STATUS_INVALID_IMAGE, "Error: Invalid image on the adapter.", 7},
    {VORN_STATUS_OPTION_NOT_SUPPORTED,
     "Error: Requested port configuration is not supported by this adapter.", 7},
    {VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED,
     "Error: Adapter does not support ports configuration feature.", 8},
    {VORN_STATUS_NVM_LAYOUT_TOO_OLD,
     "Error: QSFP+ configuration for selected adapter not supported by this tool version.", 8},
    {VORN_STATUS_ADAPTER_IN_USE, "Error: Adapter in use.", 10},
    {VORN_STATUS_INITIALIZE_FAILED, "Error: Cannot initialize adapter.", 10},
    {VORN_STATUS_RELEASE_FAILED, "Error: Cannot release adapter.", 10},
    {VORN_STATUS_COMMAND_LINE, "Error: Incorrect command line parameter.", 5},
    {VORN_STATUS_INVALID_ADAPTER, "Error: Invalid adapter selected.", 6},
    {VORN_STATUS_NO_MEMORY, "Error: Cannot allocate memory.", 9},
    {VORN_STATUS_NO_BASE_DRIVER,
     "Error: Base driver is not available for one or more adapters. Please ensure the driver "
     "is correctly attached to the device.",
     3},
    {VORN_STATUS_BASE_DRIVER_TOO_OLD,
     "Error: Current driver version doesn't support features required by this utility. "
     "Please install newer driver version.",
     4},
    {VORN_STATUS_JX_DRIVER,
     "Error: JX driver is not available for this adapter. Please ensure the driver is "
     "correctly attached to the device.",
     3},
    {VORN_STATUS_RECOVERY_MODE, "Device in recovery mode.", 14},
    {VORN_STATUS_FIRMWARE_COMMAND, "Error: Cannot access device.", 10},
    {VORN_STATUS_NO_ADAPTERS, "No supported adapters found.", 1},
    {VORN_STATUS_DEBUG_LOG_FILE, "Cannot open file.", 0},
    {VORN_STATUS_CORRUPTED_PORT_CONFIG, "Error: Corrupted port configuration.", 12},
    {VORN_STATUS_SET_PORT_CONFIG_FAILED, "Error: Set port configuration failed.", 11},
    {VORN_STATUS_PENDING_UPDATE, "Cannot set new port option. Pending reboot detected.", 13},
    {VORN_STATUS_FEATURE_NOT_SUPPORTED, "Error: Requested feature is not supported on this device.",
     15},
    {VORN_STATUS_NVM_INCONSISTENT, "Error: Inconsistent NVM data on the adapter.", 7},
    {VORN_STATUS_OUT_OF_RANGE, "Setting value is out of range.", 25},
    {VORN_STATUS_UNFINISHED_CHANGE,
     "Error: An unfinished change was found in the adapter's NVM. Set the option again to finish it before the "
     "system is rebooted.",
     16},
    {VORN_STATUS_NVM_CHECKSUM_INVALID,
     "Error: The adapter's NVM has no valid checksum. Do not reboot the system before this tool has run again.", 17},
    {VORN_STATUS_OUTCOME_UNKNOWN,
     "Error: The outcome of the change is unknown. Check the setting with -get after the reboot.", 18},
    {VORN_STATUS_CHECKSUM_UNKNOWN,
     "Error: The outcome of the change is unknown and the adapter's NVM may have no valid checksum. Do not reboot "
     "the system before this tool has run again.",
     17},
    {VORN_STATUS_CHANGED_FIRMWARE_UNREAD,
     "Error: The change was made, but the adapter's firmware state could not be read.", 10},
    {VORN_STATUS_CHANGED_PORT_IN_USE, "Error: The change was made, but a port of the adapter is in use.", 10},
    {VORN_STATUS_CHANGED_RELEASE_FAILED, "Error: The change was made, but the adapter could not be released.", 10},
}};

// A failure beside a change that was made, and the status that says both.
struct VORN_CHANGED_STATUS {
    VORN_STATUS Failed;
    VORN_STATUS Changed;
};

constexpr std::array<VORN_CHANGED_STATUS, 3> g_VornChangedStatusTable = {{
    {VORN_STATUS_ADAPTER_ACCESS, VORN_STATUS_CHANGED_FIRMWARE_UNREAD},
    {VORN_STATUS_ADAPTER_IN_USE, VORN_STATUS_CHANGED_PORT_IN_USE},
    {VORN_STATUS_RELEASE_FAILED, VORN_STATUS_CHANGED_RELEASE_FAILED},
}};

const VORN_STATUS_ENTRY* _VornFindStatus(VORN_STATUS Status)
{
    for (const VORN_STATUS_ENTRY& entry : g_VornStatusTable) {
        if (entry.Status == Status) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::span<const VORN_STATUS_ENTRY> VornGetStatusTable()
{
    return g_VornStatusTable;
}

const char* VornErrorToString(VORN_STATUS Status)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornErrorToString");
    const VORN_STATUS_ENTRY* entry = _VornFindStatus(Status);
    return entry != nullptr ? entry->Text : VORN_UNKNOWN_STATUS_TEXT;
}

int32_t VornStatusToExitCode(VORN_STATUS Status)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornStatusToExitCode");
    const VORN_STATUS_ENTRY* entry = _VornFindStatus(Status);
    return entry != nullptr ? entry->ExitCode : VORN_UNKNOWN_STATUS_EXIT_CODE;
}

VORN_STATUS VornStatusAfterChange(VORN_STATUS Status)
{
    for (const VORN_CHANGED_STATUS& row : g_VornChangedStatusTable) {
        if (row.Failed == Status) {
            return row.Changed;
        }
    }
    return Status;
}

// Status texts and exit codes of the tool, row by row as the product documents them.
#include <gtest/gtest.h>

#include "vorn/vorn_status.h"

namespace vorn_status_test {
namespace {

// Checks two mappings of the tool: from a status value to its text and process exit code, and from
// a failure to the status reported once a change has been made. The first test runs one table of
// rows through both lookups and then checks the size of the lists behind them. The second runs
// pairs through VornStatusAfterChange. The tests share no state, but their tables are linked: the
// statuses 38, 39 and 40 that the pairs lead to have their texts and exit codes checked in the
// first table.
struct StatusRow {
    VORN_STATUS Status;
    const char* Text;
    // Not unique to a status: 3, 8, 9, 10, 18 and 38 to 40 all exit with 10, so an exit code
    // cannot be turned back into a status.
    int32_t ExitCode;
};

TEST(VornStatus, TextsAndExitCodes)
{
    // The statuses are written as plain numbers, so a constant that is renumbered makes its row
    // fail here.
    const StatusRow rows[] = {
        {0, "All actions succeeded.", 0},
        {1, "Error: Invalid function parameters.", 100},
        {2, "Error: Function not implemented.", 100},
        {3, "Error: Cannot access the adapter.", 10},
        {4, "Error: Invalid image on the adapter.", 7},
        {5, "Error: Requested port configuration is not supported by this adapter.", 7},
        {6, "Error: Adapter does not support ports configuration feature.", 8},
        {7, "Error: QSFP+ configuration for selected adapter not supported by this tool version.", 8},
        {8, "Error: Adapter in use.", 10},
        {9, "Error: Cannot initialize adapter.", 10},
        {10, "Error: Cannot release adapter.", 10},
        {11, "Error: Incorrect command line parameter.", 5},
        {12, "Error: Invalid adapter selected.", 6},
        {13, "Error: Cannot allocate memory.", 9},
        {14,
         "Error: Base driver is not available for one or more adapters. Please ensure the driver is "
         "correctly attached to the device.",
         3},
        {15,
         "Error: Current driver version doesn't support features required by this utility. Please "
         "install newer driver version.",
         4},
        {16,
         "Error: JX driver is not available for this adapter. Please ensure the driver is correctly "
         "attached to the device.",
         3},
        {17, "Device in recovery mode.", 14},
        {18, "Error: Cannot access device.", 10},
        {19, "No supported adapters found.", 1},
        {20, "Cannot open file.", 0},
        {21, "Error: Corrupted port configuration.", 12},
        {22, "Error: Set port configuration failed.", 11},
        {24, "Cannot set new port option. Pending reboot detected.", 13},
        {26, "Error: Requested feature is not supported on this device.", 15},
        {29, "Error: Inconsistent NVM data on the adapter.", 7},
        {32, "Setting value is out of range.", 25},
        {34,
         "Error: An unfinished change was found in the adapter's NVM. Set the option again to finish it before "
         "the system is rebooted.",
         16},
        {35, "Error: The adapter's NVM has no valid checksum. Do not reboot the system before this tool has run again.",
         17},
        {36, "Error: The outcome of the change is unknown. Check the setting with -get after the reboot.", 18},
        {37,
         "Error: The outcome of the change is unknown and the adapter's NVM may have no valid checksum. Do not "
         "reboot the system before this tool has run again.",
         17},
        {38, "Error: The change was made, but the adapter's firmware state could not be read.", 10},
        {39, "Error: The change was made, but a port of the adapter is in use.", 10},
        {40, "Error: The change was made, but the adapter could not be released.", 10},
        // Statuses without a row of their own.
        {23, "Internal error: unknown.", 100},
        {25, "Internal error: unknown.", 100},
        {33, "Internal error: unknown.", 100},
        {-1, "Internal error: unknown.", 100},
    };
    // The checks do not stop at the first mismatch, and the streamed status names the row that
    // failed.
    for (const StatusRow& row : rows) {
        EXPECT_STREQ(VornErrorToString(row.Status), row.Text) << row.Status;
        EXPECT_EQ(VornStatusToExitCode(row.Status), row.ExitCode) << row.Status;
    }
    // Catches an entry added to the product's lists without a row above: 0 to 22 are 23 rows, 24,
    // 26, 29 and 32 make 27, and 34 to 40 make 34. A new status needs a row here and both counts
    // raised.
    EXPECT_EQ(VornGetErrorStrings().size(), 34u);
    EXPECT_EQ(VornGetExitCodePairs().size(), 34u);
}

// A run whose change was made ends with a line that says so beside the failure that was
// its status; failures without such a line stay as they are.
TEST(VornStatus, FailuresBesideAChangeThatWasMade)
{
    // 3, 8 and 10 move to 38, 39 and 40. Success and the other failures tried map to themselves,
    // and so does 33, which has no text of its own.
    const std::pair<VORN_STATUS, VORN_STATUS> rows[] = {
        {3, 38}, {8, 39}, {10, 40}, {0, 0}, {9, 9}, {17, 17}, {33, 33},
    };
    for (const auto& [failed, changed] : rows) {
        EXPECT_EQ(VornStatusAfterChange(failed), changed) << failed;
    }
}

}  // namespace
}  // namespace vorn_status_test

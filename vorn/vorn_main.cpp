// The vorn program's entry point: the OS and privilege checks, the OS layer around the run.
#include <cstdint>
#include <cstdio>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "vorn/vorn.h"

namespace {

constexpr uint32_t VORN_OS_FLAGS_QUIET = 0x01000000;
constexpr uint32_t VORN_OS_FLAGS_DRIVERLESS = 0x00000001;

// How a failed start of the OS layer ends the program.
struct VORN_START_FAILURE {
    KEL_STATUS Status;
    const char* Message;
    int ExitCode;
};

constexpr VORN_START_FAILURE g_VornStartFailures[] = {
    {KEL_STATUS_CONNECTION_FAILED, "\nUnable to locate the driver component. Please reinstall program.", 3},
    {KEL_STATUS_BASE_DRIVER_NOT_FOUND, "\nError: Could not find required base driver.", 3},
    {KEL_STATUS_ACCESS_DENIED, "\nInsufficient privileges. Please run this program from the Administrator account.",
     2},
    {KEL_STATUS_INCORRECT_OS, "\nThis program was built for a different version of operating system.", 2},
};
constexpr VORN_START_FAILURE g_VornOtherStartFailure = {0, "\nError: OS layer initialization failed.", 2};

}  // namespace

int main(int argc, char** argv)
{
    if (!KelIsCorrectOs(nullptr)) {
        puts("\nError: Attempt to run the binary on a wrong operating system.");
        return 2;
    }
    if (KelCheckRootPrivileges() != KEL_SUCCESS) {
        puts("\nError: Administrator privileges are required to run the tool.");
        return 2;
    }
    const uint32_t flags = VORN_OS_FLAGS_QUIET | (KelIsDriverlessModeDefault() != 0 ? VORN_OS_FLAGS_DRIVERLESS : 0);
    const KEL_STATUS status = KelInitializeOsEx(flags);
    int exitCode = 0;
    if (status == KEL_SUCCESS) {
        exitCode = VornMain(argc, argv);
    } else {
        const VORN_START_FAILURE* failure = &g_VornOtherStartFailure;
        for (const VORN_START_FAILURE& known : g_VornStartFailures) {
            if (known.Status == status) {
                failure = &known;
            }
        }
        puts(failure->Message);
        exitCode = failure->ExitCode;
    }
    KelExitOs();
    return exitCode;
}

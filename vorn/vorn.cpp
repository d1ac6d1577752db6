// The tool's run: VornMain and the texts it prints itself (banner, help and usage,
// change notices).
#include "vorn/vorn.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "platform/platform.h"
#include "vorn/vorn_cmdline.h"
#include "vorn/vorn_device.h"
#include "vorn/vorn_list.h"
#include "vorn/vorn_log.h"
#include "vorn/vorn_stop.h"

namespace {

uint32_t g_VornInitializationFlags = VORN_INIT_FLAGS_DEFAULT;
bool g_VornChangeMade = false;   // a -set changed the NVM, committed

constexpr const char* VORN_OPTIONS_HELP =
    "Options:\n"
    "    -? [get | set] | -h [get | set] | -help [get | set]\n"
    "      Displays command line help if no argument is specified, otherwise usage help is printed "
    "for specified command line parameter.\n"
    "    -devices [branding | siov | tx_balancing]\n"
    "      Displays supported devices present in the system. If optional parameter is specified "
    "displays alternative view: 'branding' for branding view, 'siov' for S-IOV view, "
    "'tx_balancing' for transmit topology scheduler view.\n"
    "    -get [siov | tx_balancing | max_pwr]\n"
    "      Displays device settings for specified feature and device. If no parameter is "
    "specified port configuration is displayed.\n"
    "    -nic <device_index>\n"
    "      Selects device with specified index.\n"
    "    -cage <cage_index>\n"
    "      Selects cage with specified index.\n"
    "    -set ['<option>' | 'siov [enable | disable]' | 'tx_balancing [enable | disable]' | "
    "'max_pwr <power>']\n"
    "      Configures device with specified settings for specified feature. If only <option> "
    "setting is specified sets provided port option.\n"
    "    -location <Segment:Bus>\n"
    "      Selects device with specified PCIe Address.\n";

constexpr const char* VORN_GET_USAGE =
    "Usage:\n"
    " Get available port options for specified device:\n"
    "  vorn -nic <device_index> -get\n"
    "  vorn -location <Segment:Bus> -get\n"
    " Get S-IOV settings for specified device:\n"
    "  vorn -nic <device_index> -get siov\n"
    " Get tx_balancing settings for specified device:\n"
    "  vorn -nic <device_index> -get tx_balancing\n"
    " Get MAX Cage Power settings for specified device:\n"
    "  vorn -nic <device_index> -get max_pwr\n"
    "Where:\n"
    "  device_index - index returned by the tool invoked with -devices switch\n"
    "  Segment:Bus  - PCIe Address in one of following formats: X:X, X:XX, X:XXX, XX:X, XX:XX, "
    "XX:XXX\n";

constexpr const char* VORN_SET_USAGE =
    "Usage:\n"
    " Set port option for specified device:\n"
    "  vorn -nic <device_index> -set <option>\n"
    "  vorn -location <Segment:Bus> -set <option>\n"
    " Enable or disable S-IOV for specified device:\n"
    "  vorn -nic <device_index> -set 'siov [enable | disable]'\n"
    " Enable or disable tx_balancing for specified device:\n"
    "  vorn -nic <device_index> -set 'tx_balancing [enable | disable]'\n"
    " Set specific MAX Cage Power for specified device and cage:\n"
    "  vorn -nic <device_index> -cage <cage_index> -set 'max_pwr <power>'\n"
    "Where:\n"
    "  device_index - index returned by the tool invoked with -devices switch\n"
    "  cage_index   - cage index returned by the tool invoked with '-get max_pwr' switch\n"
    "  option       - one of the options returned by the tool with -get switch\n"
    "  power        - value of max power in the range returned by the tool invoked with '-get "
    "max_pwr' switch\n"
    "  Segment:Bus  - PCIe Address in one of following formats: X:X, X:XX, X:XXX, XX:X, XX:XX, "
    "XX:XXX\n";

struct VORN_HELP_TOPIC {
    const char* Topic;
    const char* Text;
};

constexpr std::array<VORN_HELP_TOPIC, 3> g_VornHelpTopics = {{
    {"", VORN_OPTIONS_HELP},
    {"get", VORN_GET_USAGE},
    {"set", VORN_SET_USAGE},
}};

constexpr const char* VORN_REBOOT_WARNING =
    "\nWarning: Any changes to the port option configuration will require a reboot before the "
    "device will function correctly.";

// The notice of an action and value; a null Value stands for any other value and a
// null Text for no notice. The first matching row wins.
struct VORN_CHANGE_NOTICE {
    const char* Action;
    const char* Value;
    const char* Text;
};

constexpr std::array<VORN_CHANGE_NOTICE, 9> g_VornChangeNotices = {{
    {"devices", "", VORN_REBOOT_WARNING},
    {"devices", "branding", VORN_REBOOT_WARNING},
    {"devices", nullptr, nullptr},
    {"get", "", VORN_REBOOT_WARNING},
    {"get", nullptr, nullptr},
    {"set", "tx_balancing",
     "\nThe tx_balancing setting has been changed on this device. Please ensure that you have the "
     "right drivers that support this feature. You must reboot the system for the change to take "
     "effect."},
    {"set", "siov",
     "\nThe S-IOV setting has been changed on this device. Please reboot the system for the change "
     "to take effect."},
    {"set", "max_pwr",
     "\nThe max power setting has been changed on this device. Please reboot the system for the "
     "change to take effect."},
    {"set", nullptr,
     "\nThe port options have changed for this device. You must reboot for the device to function "
     "correctly."},
}};

using VORN_TEXT = std::array<char, VORN_ARGUMENT_TEXT_SIZE>;

// Step 6: the hidden switch that moves the run onto the diagnostic driver.
VORN_STATUS _VornUseJxDriver()
{
    g_VornInitializationFlags = VORN_INIT_FLAGS_JX_DRIVER;
    const KEL_STATUS status = KelInitializeJxDriverConnection(0);
    if (status != KEL_SUCCESS && status != KEL_STATUS_NOT_IMPLEMENTED) {
        puts("\nError: Cannot use JX driver.");
        return VORN_STATUS_JX_DRIVER;
    }
    KelSetJxDriverMode(true);
    puts("Tool will use JX driver.");
    return VORN_SUCCESS;
}

// Steps 8 to 11: choose the device and initialise it (or all). Index 0 means every device.
VORN_STATUS _VornSelectAndInitialize(VORN_LIST* Devices, VORN_STATUS* InitializeStatus)
{
    uint32_t count = VornListGetSize(Devices);
    if (count == 0) {
        return VORN_STATUS_NO_ADAPTERS;
    }
    uint32_t index = 0;
    if (VornIsCmdLineArgumentPresent("nic")) {
        VornGetNumberCmdLineArgument("nic", &index);
        if (index < 1 || index > count) {
            return VORN_STATUS_INVALID_ADAPTER;
        }
    }
    if (VornIsCmdLineArgumentPresent("location")) {
        VORN_TEXT location{};
        VornGetStringCmdLineArgument("location", location.data(), location.size(), nullptr, 0);
        index = VornGetDeviceIndex(Devices, location.data());
        if (index == 0 || index > count) {
            return VORN_STATUS_INVALID_ADAPTER;
        }
    }
    const VORN_STATUS status = VornInitializeDevicesList(Devices, index);
    count = VornListGetSize(Devices);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornInitializeDevicesList status", status);
        if (status == VORN_STATUS_NO_BASE_DRIVER || count == 0 ||
            (index != 0 && status == VORN_STATUS_INITIALIZE_FAILED)) {
            return status;
        }
    } else if (count == 0) {
        return VORN_STATUS_NO_ADAPTERS;
    }
    *InitializeStatus = status;
    return VORN_SUCCESS;
}

VORN_STATUS _VornDevicesAction(VORN_LIST* Devices, VORN_STATUS InitializeStatus)
{
    VORN_TEXT text{};
    VORN_STATUS status = VornGetStringCmdLineArgument("devices", text.data(), text.size(), nullptr, 0);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetStringCmdLineArgument status", status);
        return status;
    }
    const VORN_STATUS data = VornGetDevicesData(Devices, text.data());
    if (data != VORN_SUCCESS && data != VORN_STATUS_FEATURE_NOT_SUPPORTED) {
        VORN_TRACE_STATUS("VornGetDevicesData status", data);
    }
    if (data == VORN_STATUS_INTERRUPTED) {
        return data;   // no views of half-read devices
    }
    status = VornGetDevicesActionStatus(data, InitializeStatus);
    const VORN_STATUS view = VornPrintDevicesListView(Devices, text.data());
    if (view != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornPrintDevicesListView status", view);
        status = view;
    }
    VornPrintChangeNotice("devices", text.data());
    return status;
}

VORN_STATUS _VornGetAction(VORN_LIST* Devices, VORN_STATUS InitializeStatus)
{
    VORN_TEXT text{};
    VORN_STATUS status = VornGetStringCmdLineArgument("get", text.data(), text.size(), nullptr, 0);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetStringCmdLineArgument status", status);
        return status;
    }
    status = VornGetDevicesData(Devices, text.data());
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetDevicesData status", status);
        return status;
    }
    status = VornPrintDevicesData(Devices, text.data());
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornPrintDevicesData status", status);
        return status;
    }
    VornPrintChangeNotice("get", text.data());
    return InitializeStatus;
}

VORN_STATUS _VornSetAction(VORN_LIST* Devices, VORN_STATUS InitializeStatus)
{
    uint32_t cage = 0;
    VORN_STATUS status = VORN_SUCCESS;
    if (VornIsCmdLineArgumentPresent("cage")) {
        status = VornGetNumberCmdLineArgument("cage", &cage);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("VornGetNumberCmdLineArgument status", status);
            return status;
        }
    }
    VORN_TEXT feature{};
    VORN_TEXT value{};
    status = VornGetStringCmdLineArgument("set", feature.data(), feature.size(), value.data(), value.size());
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetStringCmdLineArgumentAndOption status", status);
        return status;
    }
    status = VornSetDevicesFeature(Devices, feature.data(), value.data(), cage);
    if (status == VORN_SUCCESS) {
        VornPrintChangeNotice("set", feature.data());
        g_VornChangeMade = true;
        // The initialisation's failure stays the run's, but its last line must not read as
        // the change's: it says that the change was made and what failed.
        return VornStatusAfterChange(InitializeStatus);
    }
    if (status == VORN_STATUS_SAME_OPTION || status == VORN_STATUS_SAME_SETTING) {
        return InitializeStatus;   // nothing to change: no notice
    }
    VORN_TRACE_STATUS("VornSetDevicesFeature status", status);
    return status;
}

// One run at a time works on the host's adapters. A module-7 register mailbox is claimed
// by reading its owner marker and then writing this library's marker: two runs can both
// find it free, take it with the same marker and write the fields of their commands into
// it at once, so that the firmware runs commands made of both. The lock is held from the
// device list to the release of the last port and goes with the process; a run that
// cannot have it does not touch the adapters at all.
constexpr const char* VORN_HOST_LOCK_PATH = "/var/log/vorn.lock";
constexpr uint64_t VORN_HOST_LOCK_WAIT_SECONDS = 60;
constexpr uint32_t VORN_HOST_LOCK_POLL_MICROSECONDS = 100000;
constexpr uint64_t VORN_NANOSECONDS_PER_SECOND = 1000000000ull;
int g_VornHostLock = -1;

// Why the lock file was refused, as the line about it says it.
const char* _VornLockRefusal(int Error)
{
    switch (Error) {
    case ELOOP:
        return "it is a symbolic link";
    case EINVAL:
        return "it is not a regular file";
    case EMLINK:
        return "it has more than one link";
    case EPERM:
        return "it belongs to another user";
    default:
        return strerror(Error);
    }
}

// Takes the lock, waiting on the platform clock (so a simulated host's virtual clock) at
// most VORN_HOST_LOCK_WAIT_SECONDS for a run that holds it: 0, 3 when the lock file
// cannot be used, 8 when the other run keeps it, or the stop status.
VORN_STATUS _VornLockHost()
{
    const int descriptor = KelOpenPrivateFile(VORN_HOST_LOCK_PATH, O_RDWR | O_CREAT);
    if (descriptor < 0) {
        fprintf(stderr, "Cannot use the run lock %s: %s.\n", VORN_HOST_LOCK_PATH, _VornLockRefusal(-descriptor));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    g_VornHostLock = descriptor;
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const uint64_t start = KelGetTimeNanoseconds();
    for (bool told = false;; told = true) {
        int result = 0;
        do {
            result = fcntl(descriptor, F_SETLK, &whole);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return VORN_SUCCESS;
        }
        if (errno != EACCES && errno != EAGAIN) {
            fprintf(stderr, "Cannot lock the run lock %s: %s.\n", VORN_HOST_LOCK_PATH, strerror(errno));
            return VORN_STATUS_ADAPTER_ACCESS;
        }
        if (!told) {
            fprintf(stderr, "Another vorn run holds %s; waiting for it (at most %u s).\n", VORN_HOST_LOCK_PATH,
                    static_cast<unsigned>(VORN_HOST_LOCK_WAIT_SECONDS));
        }
        if (VornIsStopRequested()) {
            return VORN_STATUS_INTERRUPTED;
        }
        if (KelGetTimeNanoseconds() - start >= VORN_HOST_LOCK_WAIT_SECONDS * VORN_NANOSECONDS_PER_SECOND) {
            fprintf(stderr, "Another vorn run still holds %s after %u s; giving up.\n", VORN_HOST_LOCK_PATH,
                    static_cast<unsigned>(VORN_HOST_LOCK_WAIT_SECONDS));
            return VORN_STATUS_ADAPTER_IN_USE;
        }
        // Asleep between two tries: the other run gets the processor, and a stop signal
        // ends the sleep at once.
        VornGetPlatform()->Sleep(uint64_t{VORN_HOST_LOCK_POLL_MICROSECONDS} * 1000);
    }
}

void _VornUnlockHost()
{
    if (g_VornHostLock >= 0) {
        close(g_VornHostLock);  // closing the file gives the lock back
        g_VornHostLock = -1;
    }
}

// A safe point between two steps of the run: the step's status, or the stop status once
// a stop signal came.
VORN_STATUS _VornStopPoint(VORN_STATUS Status)
{
    return VornIsStopRequested() ? VORN_STATUS_INTERRUPTED : Status;
}

// Steps 5 to 12 of the run, after a successful parse.
VORN_STATUS _VornRun(int Argc, VORN_LIST* Devices)
{
    if (VornIsCmdLineArgumentPresent("h") || VornIsCmdLineArgumentPresent("?") ||
        VornIsCmdLineArgumentPresent("help") || Argc <= 1) {
        return VornPrintHelp();
    }
    if (VornIsCmdLineArgumentPresent("debug_jx_driver")) {
        const VORN_STATUS status = _VornUseJxDriver();
        if (status != VORN_SUCCESS) {
            return status;
        }
    }
    VORN_STATUS status = _VornLockHost();
    if (status != VORN_SUCCESS) {
        return status;
    }
    status = _VornStopPoint(VornGetDevicesList(Devices));
    if (status != VORN_SUCCESS) {
        return status;
    }
    VORN_STATUS initializeStatus = VORN_SUCCESS;
    status = _VornStopPoint(_VornSelectAndInitialize(Devices, &initializeStatus));
    if (status != VORN_SUCCESS) {
        return status;
    }
    if (VornIsCmdLineArgumentPresent("devices")) {
        return _VornDevicesAction(Devices, initializeStatus);
    }
    if (VornIsCmdLineArgumentPresent("get")) {
        return _VornGetAction(Devices, initializeStatus);
    }
    if (VornIsCmdLineArgumentPresent("set")) {
        return _VornSetAction(Devices, initializeStatus);
    }
    return initializeStatus;
}

}  // namespace

uint32_t VornGetInitializationFlags()
{
    return g_VornInitializationFlags;
}

void VornPrintBanner()
{
    printf("Vorn\n");
    printf("VORN version: v%u.%.2u.%.2u.%.2u\n", VORN_VERSION_MAJOR, VORN_VERSION_MINOR, VORN_VERSION_BUILD,
           VORN_VERSION_FIX);
}

VORN_STATUS VornPrintHelp()
{
    VORN_TEXT topic{};
    for (const char* name : {"h", "?", "help"}) {
        if (VornIsCmdLineArgumentPresent(name)) {
            VornGetStringCmdLineArgument(name, topic.data(), topic.size(), nullptr, 0);
            break;
        }
    }
    for (const VORN_HELP_TOPIC& help : g_VornHelpTopics) {
        if (strcmp(topic.data(), help.Topic) == 0) {
            fputs(help.Text, stdout);
            return VORN_SUCCESS;
        }
    }
    puts("Incorrect parameter for -help switch.");
    return VORN_STATUS_COMMAND_LINE;
}

void VornPrintChangeNotice(const char* Action, const char* Value)
{
    if (Action == nullptr) {
        return;
    }
    const char* value = Value != nullptr ? Value : "";
    for (const VORN_CHANGE_NOTICE& notice : g_VornChangeNotices) {
        if (strcmp(notice.Action, Action) == 0 && (notice.Value == nullptr || strcmp(notice.Value, value) == 0)) {
            if (notice.Text != nullptr) {
                puts(notice.Text);
            }
            return;
        }
    }
}

VORN_STATUS VornGetDevicesActionStatus(VORN_STATUS DataStatus, VORN_STATUS InitializeStatus)
{
    if (DataStatus != VORN_SUCCESS && DataStatus != VORN_STATUS_FEATURE_NOT_SUPPORTED) {
        return DataStatus;
    }
    return InitializeStatus;
}

int VornMain(int Argc, const char* const* Argv)
{
    VornInstallStopHandlers();
    g_VornInitializationFlags = VORN_INIT_FLAGS_DEFAULT;
    g_VornChangeMade = false;
    VORN_LIST devices;
    VornListInitialize(&devices);

    VornPrintBanner();
    VornOpenDebugLog();   // a log that cannot be opened does not stop the run
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "VORN version: v%u.%.2u.%.2u.%.2u\n", VORN_VERSION_MAJOR,
                  VORN_VERSION_MINOR, VORN_VERSION_BUILD, VORN_VERSION_FIX);
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornMain");

    VORN_STATUS status = VornParseCommandLine(Argc, Argv);
    if (status == VORN_SUCCESS) {
        status = _VornRun(Argc, &devices);
    }

    // A signal that comes while the ports are given back changes nothing: the run's work
    // was done. One that came before ends the run as a failure, stopped early or not,
    // unless a change had begun: that one was finished, and its status stands.
    const int stopSignal = VornGetStopSignal();
    const VORN_STATUS release = VornReleaseDevicesList(&devices);
    _VornUnlockHost();
    if (stopSignal != 0 && VornIsChangeBegun()) {
        // The change went on to its end: the run reports what became of it.
        VORN_TRACE_STATUS("Stop signal after the change began", stopSignal);
        fprintf(stderr, "Interrupted by %s: the change was finished first and the adapters given back.\n",
                VornGetStopSignalName(stopSignal));
    } else if (stopSignal != 0) {
        VORN_TRACE_STATUS("Stop signal", stopSignal);
        fprintf(stderr, "Interrupted by %s: the run stopped and gave the adapters back.\n",
                VornGetStopSignalName(stopSignal));
        status = VORN_STATUS_ADAPTER_ACCESS;
    }
    if (release != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornReleaseDevicesList status", release);
        status = g_VornChangeMade ? VornStatusAfterChange(release) : release;
    }
    printf("\n%s\n", VornErrorToString(status));
    const int exitCode = VornStatusToExitCode(status);
    VornCloseDebugLog();
    VornRestoreStopHandlers();
    return exitCode;
}

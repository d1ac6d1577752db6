// Start-up and shutdown of the ESXi OS layer: OS and root checks, the debug-print
// variables, the reset of the process-wide state and the two access modes.
#include "kel/src/esxin/library/esxinkellibrary.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/pciexpslot_i.h"
#include "kel/src/strings.h"
#include "platform/platform.h"

KEL_OS_STATE KelOsState {};

namespace {

constexpr uint32_t OS_TYPE_ESXI64E = 18;
constexpr const char* SYSTEM_NAME = "VMkernel";

uint8_t Quiet = 0;

// Indexed by OS-type number; every name is padded to 15 characters.
constexpr const char* OsTypeNames[] = {
    nullptr,           "DOS            ", "EFI32          ", "EFI64          ", "LINUX32        ",
    "WIN3XX         ", "WIN9X          ", "OS2            ", "WINNT4         ", "WIN2K          ",
    "WINXP32        ", "WINXP64        ", "WINXP64E       ", "LINUX64        ", "FREEBSD32      ",
    "FREEBSD64e     ", "LINUX64E       ", "ESXI32         ", "ESXI64E        ", "NWS            ",
    "EFI64E         ", "LINUXPPC       ", "LINUXPPC64     ", nullptr,           "COUNT          ",
    "SOLARIS_X86    ", "SOLARIS_64E    ", "SOLARIS_SPARC32", "SOLARIS_SPARC64",
};

// A user-facing start-up message on standard output, a line of its own.
void PrintLine(const char* Text)
{
    fputs(Text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// The shared initialisation hook: nothing to do on this OS.
KEL_STATUS _KelInitializeShared() { return KEL_SUCCESS; }

// The library's debug-print variables: a valid JX_DEBUG_LOG mask turns on the SDK mask,
// to the system log when JX_DEBUG_SYSLOG asks for it, else to RAZED.LOG.
void ApplyDebugPrintVariables()
{
    KEL_DEBUG_MASK mask = 0;
    if (!_KelReadDebugMaskVariable(&mask)) {
        return;
    }
    if (_KelIsDebugSyslogRequested()) {
        KelSetDebugPrintToSyslog(1);
        _KelSetSdkDebugMask(mask);
    } else {
        _KelSetSdkDebugMask(mask);
        _KelOpenSdkLogFile();
    }
    KelDebugPrint(KEL_DEBUG_OS, "Debug print enabled by system variable\n");
}

}  // namespace

void _KelResetOsState()
{
    // In place: the record holds the 2 MiB DMA table, too big for a temporary. The table
    // (last) is cleared only where an entry is in use, so that its untouched pages never
    // become part of the process's memory.
    static_assert(std::is_trivially_copyable_v<KEL_OS_STATE>);
    static_assert(offsetof(KEL_OS_STATE, DmaTable) + sizeof(KelOsState.DmaTable) == sizeof(KEL_OS_STATE));
    memset(&KelOsState, 0, offsetof(KEL_OS_STATE, DmaTable));
    for (KEL_DMA_ALLOCATION& entry : KelOsState.DmaTable) {
        if (entry.Used != 0) {
            entry = {};
        }
    }
    _KelResetBaseDriverInterfaces();
    _KelResetBaseDriverNvmState();
    _KelResetDeviceIdOverrides();
    _KelResetAdapterHandleTable();
    _KelResetPciExConfigStore();
}

uint8_t KelIsQuiet() { return Quiet; }

KEL_STATUS KelInitializeOsEx(uint32_t Flags)
{
    Quiet = static_cast<uint8_t>(Flags >> 24);
    const uint8_t nativeDriverMode = static_cast<uint8_t>(Flags);
    const uint8_t fallBack = static_cast<uint8_t>(Flags >> 8);
    const uint8_t skipVersionCheck = static_cast<uint8_t>(Flags >> 16);

    ApplyDebugPrintVariables();

    if (!KelIsCorrectOs(nullptr)) {
        if (Quiet == 0) {
            PrintLine("Attempt to Load on Incorrect OS");
        }
        KelDebugPrint(KEL_DEBUG_OS, "Attempt to Load on Incorrect OS\n");
        return KEL_STATUS_INCORRECT_OS;
    }
    const KEL_STATUS rootStatus = KelCheckRootPrivileges();
    if (rootStatus != KEL_SUCCESS) {
        if (Quiet == 0) {
            PrintLine("Insufficient privileges. Please run this program from the root account");
        }
        KelDebugPrint(KEL_DEBUG_OS, "Insufficient privileges. Please run this program from the root account\n");
        return rootStatus;
    }

    _KelResetOsState();

    if (nativeDriverMode == 0) {
        const KEL_STATUS status = KelInitializeJxDriverMode(skipVersionCheck);
        if (status == KEL_SUCCESS) {
            return KEL_SUCCESS;
        }
        if (fallBack == 0) {
            KelDebugPrint(KEL_DEBUG_OS, "KelInitializeOsEx: Failed to connect with JX driver, status: 0x%x\n", status);
            return status;
        }
    }

    const KEL_STATUS status = KelInitializeDriverlessMode();
    if (status != KEL_SUCCESS) {
        if (Quiet == 0) {
            const char* text = KelGetStatusDescription(status);
            printf("Cannot initialize DriverLess mode: %s\n", text != nullptr ? text : "");
            fflush(stdout);
        }
        KelDebugPrint(KEL_DEBUG_OS, "KelInitializeOsEx: Failed to initialize driverless mode, status: 0x%x\n", status);
    }
    return status;
}

KEL_STATUS KelInitializeOs() { return KelInitializeOsEx(0x100); }

KEL_STATUS KelExitOs()
{
    if (_KelIsSdkLogFileOpen()) {
        _KelCloseSdkLogFile();
    }
    if (_KelIsJxHandleSet()) {
        const KEL_STATUS status = _KelUnloadJxDriver();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_OS, "KelExitOs: Cannot unload JX driver - 0x%X\n", status);
        }
    }
    _KelCloseOsLogFile();  // last: the lines above may still have gone to it
    return KEL_SUCCESS;
}

bool KelIsCorrectOs(uint32_t* OsType)
{
    if (OsType != nullptr) {
        *OsType = OS_TYPE_ESXI64E;
    }
    char name[65] = {};
    if (VornGetPlatform()->GetSystemName(name, sizeof(name)) != 0) {
        return false;
    }
    return strcmp(name, SYSTEM_NAME) == 0;
}

KEL_STATUS KelCheckRootPrivileges()
{
    return VornGetPlatform()->GetRealUserId() == 0 ? KEL_SUCCESS : KEL_STATUS_ACCESS_DENIED;
}

KEL_STATUS KelInitializeJxDriverMode(uint8_t SkipVersionCheck)
{
    KEL_STATUS status = KelInitializeJxDriverConnection(SkipVersionCheck);
    if (status != KEL_SUCCESS) {
        PrintLine("Error: Connection to JX driver failed - please reinstall it!");
        KelDebugPrint(KEL_DEBUG_OS, "KelInitializeJxDriverMode - Error: Connection to JX driver failed\n");
        return status;
    }

    uint8_t isVirtual = 0;
    status = KelIsVirtualMachine(&isVirtual);
    if (status != KEL_SUCCESS) {
        PrintLine("Cannot verify OS domain. Please try to reinstall JX driver");
        return status;
    }
    if (isVirtual != 0) {
        PrintLine("Virtual machine detected - it is not supported.");
        return KEL_STATUS_INCORRECT_OS;
    }

    status = _KelInitializeShared();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS, "KelInitializeJxDriverMode: initialization shared failed - KelStatus = 0x%x\n",
                      status);
        return status;
    }
    KelOsState.AccessMode = KEL_ACCESS_JX_DRIVER;
    KelOsState.StartupMode = KEL_ACCESS_JX_DRIVER;
    KelOsState.JxMode = 1;
    KelOsState.OsReady = 1;
    return KEL_SUCCESS;
}

KEL_STATUS KelInitializeDriverlessMode()
{
    if (_KelOsSpecOpenBaseDriverInterfaces() != KEL_SUCCESS) {
        // Adapters are then reached only through their legacy character devices.
        KelDebugPrint(KEL_DEBUG_OS,
                      "KelInitializeDriverlessMode: None of base drivers can be opened - using only Legacy Mode\n");
    }
    const KEL_STATUS status = _KelInitializeShared();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_OS,
                      "KelInitializeDriverlessMode: ERROR - Initialization shared failed. KelStatus = 0x%x\n", status);
        return status;
    }
    KelOsState.OsReady = 1;
    KelOsState.AccessMode = KEL_ACCESS_NATIVE_DRIVERS;
    KelOsState.StartupMode = KEL_ACCESS_NATIVE_DRIVERS;
    return KEL_SUCCESS;
}

uint8_t KelIsDriverlessModeDefault() { return 1; }

uint8_t KelIsDriverlessModeActive() { return KelOsState.AccessMode ^ 1u; }

void KelSelectJxDriverAccess() { KelOsState.AccessMode = KEL_ACCESS_JX_DRIVER; }

void KelSelectDriverlessAccess() { KelOsState.AccessMode = KEL_ACCESS_NATIVE_DRIVERS; }

void KelRestoreStartupAccessMode()
{
    if (KelOsState.AccessMode != KelOsState.StartupMode) {
        KelOsState.AccessMode = KelOsState.StartupMode;
    }
}

KEL_STATUS KelGetDebugOutputCapabilities(uint32_t* Capabilities)
{
    if (Capabilities != nullptr) {
        *Capabilities = 27;
    }
    return KEL_SUCCESS;
}

const char* KelGetOsTypeName(uint32_t OsType)
{
    if (OsType < std::size(OsTypeNames) && OsTypeNames[OsType] != nullptr) {
        return OsTypeNames[OsType];
    }
    return "Unknown";
}

bool KelIsDriverlessMode() { return KelIsDriverlessModeActive() != 0; }

void KelSetJxDriverMode(bool UseJxDriver)
{
    if (UseJxDriver) {
        KelSelectJxDriverAccess();
    } else {
        KelSelectDriverlessAccess();
    }
}

// Test fixtures for the OS layer: a host table in front of the simulated host (virtual
// clock, chosen system name and user, scripted shell commands and host files), a scratch
// working directory, and the debug-print settings put back after each test.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "platform/platform.h"
#include "sim/sim_platform_override.h"

namespace keltest {

struct CommandReply {
    int Result = 0;      // the platform call's own result (0, or a negative errno)
    int ExitStatus = 0;  // the command's exit status
    std::string Output;
};

// Installs itself as the platform for its lifetime; every entry not changed answers as
// the simulated host does.
class TestHost {
public:
    std::string SystemName = "VMkernel";
    uint32_t UserId = 0;
    bool NativeDriversPresent = false;

    bool VirtualClock = false;
    uint64_t Clock = 0;  // virtual monotonic nanoseconds
    bool MonotonicFails = false;
    bool RealTimeFails = false;
    uint64_t RealTime = 0;
    std::vector<uint64_t> BusyWaits;

    // Null: the simulated host answers.
    std::function<CommandReply(const std::string&)> OnCommand;
    std::vector<std::string> Commands;
    std::function<int(const char*, struct stat*)> OnLstat;
    std::function<FILE*(const char*, const char*)> OnOpenHostFile;

    TestHost()
    {
        Current() = this;
        Table = *SimGetBuiltInPlatform();
        Table.Name = "kel-test";
        Table.GetSystemName = [](char* buffer, size_t size) {
            snprintf(buffer, size, "%s", Current()->SystemName.c_str());
            return 0;
        };
        Table.GetRealUserId = [] { return Current()->UserId; };
        Table.MgmtUserInit = [](const vmk_MgmtApiSignature* signature, uint64_t cookie, vmk_MgmtUserHandle* handle) {
            if (!Current()->NativeDriversPresent) {
                return -ENOENT;
            }
            return SimGetBuiltInPlatform()->MgmtUserInit(signature, cookie, handle);
        };
        Table.OpenCharDevice = [](const char* path, int flags) {
            if (!Current()->NativeDriversPresent) {
                return -1;
            }
            return SimGetBuiltInPlatform()->OpenCharDevice(path, flags);
        };
        Table.RunCommand = [](const char* command, char* output, size_t size, int* exitStatus) {
            TestHost* host = Current();
            host->Commands.emplace_back(command);
            if (!host->OnCommand) {
                return SimGetBuiltInPlatform()->RunCommand(command, output, size, exitStatus);
            }
            const CommandReply reply = host->OnCommand(command);
            if (output != nullptr && size > 0) {
                snprintf(output, size, "%s", reply.Output.c_str());
            }
            *exitStatus = reply.ExitStatus;
            return reply.Result;
        };
        Table.LstatHostPath = [](const char* path, struct stat* status) {
            if (Current()->OnLstat) {
                return Current()->OnLstat(path, status);
            }
            return SimGetBuiltInPlatform()->LstatHostPath(path, status);
        };
        Table.OpenHostFile = [](const char* path, const char* mode) {
            if (Current()->OnOpenHostFile) {
                return Current()->OnOpenHostFile(path, mode);
            }
            return SimGetBuiltInPlatform()->OpenHostFile(path, mode);
        };
        Table.GetMonotonicNanoseconds = [](uint64_t* nanoseconds) {
            TestHost* host = Current();
            if (host->MonotonicFails) {
                *nanoseconds = 0;
                return false;
            }
            if (host->VirtualClock) {
                *nanoseconds = host->Clock;
                return true;
            }
            return SimGetBuiltInPlatform()->GetMonotonicNanoseconds(nanoseconds);
        };
        Table.GetRealTimeNanoseconds = [](uint64_t* nanoseconds) {
            TestHost* host = Current();
            if (host->RealTimeFails) {
                *nanoseconds = 0;
                return false;
            }
            if (host->VirtualClock) {
                *nanoseconds = host->RealTime;
                return true;
            }
            return SimGetBuiltInPlatform()->GetRealTimeNanoseconds(nanoseconds);
        };
        Table.BusyWait = [](uint64_t nanoseconds) {
            TestHost* host = Current();
            host->BusyWaits.push_back(nanoseconds);
            if (host->VirtualClock) {
                host->Clock += nanoseconds;
                return;
            }
            SimGetBuiltInPlatform()->BusyWait(nanoseconds);
        };
        VornSetPlatformForTesting(&Table);
    }

    ~TestHost()
    {
        VornSetPlatformForTesting(nullptr);
        Current() = nullptr;
    }

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The virtual clock, started at the real monotonic time so that it never runs behind
    // what the process has already seen.
    void StartVirtualClock()
    {
        uint64_t now = 0;
        SimGetBuiltInPlatform()->GetMonotonicNanoseconds(&now);
        Clock = now;
        SimGetBuiltInPlatform()->GetRealTimeNanoseconds(&RealTime);
        VirtualClock = true;
    }

    VORN_PLATFORM Table {};

private:
    static TestHost*& Current()
    {
        static TestHost* current = nullptr;
        return current;
    }
};

// A fresh working directory for the test, removed afterwards; the old one is restored.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        Previous = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "kel-test-XXXXXX").string();
        Path = mkdtemp(pattern.data());
        std::filesystem::current_path(Path);
    }
    ~ScratchDirectory()
    {
        std::filesystem::current_path(Previous);
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::filesystem::path Path;
    std::filesystem::path Previous;
};

// An environment variable set for the test's lifetime, the old value put back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : Name(name)
    {
        const char* old = getenv(name);
        HadValue = old != nullptr;
        if (HadValue) {
            OldValue = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        if (HadValue) {
            setenv(Name.c_str(), OldValue.c_str(), 1);
        } else {
            unsetenv(Name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string Name;
    std::string OldValue;
    bool HadValue = false;
};

// The debug-print settings a test may change, put back afterwards.
class ScopedDebugPrint {
public:
    ScopedDebugPrint() : SavedMask(KelGetDebugMask()) {}
    ~ScopedDebugPrint()
    {
        KelCloseDebugLogFile();
        _KelCloseSdkLogFile();
        _KelCloseOsLogFile();
        _KelSetSdkDebugMask(0);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        KelSetDebugMask(SavedMask);
    }
    ScopedDebugPrint(const ScopedDebugPrint&) = delete;
    ScopedDebugPrint& operator=(const ScopedDebugPrint&) = delete;

private:
    KEL_DEBUG_MASK SavedMask;
};

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace keltest

// A small ESXi host made in the test: the six native drivers' management interfaces
// (which open, their device lists, PCI images and version texts), host commands with
// their output and exit status, and host files. Installed in front of the simulated
// host through the platform seam, and removed again when the fixture ends.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "platform/platform.h"
#include "sim/sim_platform_override.h"

struct FakeDriver {
    bool Opens = false;
    int InitResult = -2;  // answer of a driver that does not open
    int DestroyResult = 0;
    bool ListFails = false;
    std::vector<KEL_BASE_DRIVER_DEVICE> Devices;
    int InfoStatus = 0;       // status a driver-information or PCI answer leaves
    std::string Version;      // driver-information text
    bool VersionUnterminated = false;  // fill the whole text field without a terminator
};

struct FakeCall {
    uint32_t Driver;
    uint32_t CallbackId;
    uint32_t Type;
    uint64_t DeviceHandle;
};

struct FakeCommand {
    std::string Output;
    int ExitStatus = 0;
};

struct FakeNativeHost {
    std::array<FakeDriver, KEL_BASE_DRIVER_COUNT> Drivers;
    std::map<uint64_t, std::array<uint32_t, 64>> PciImages;  // by driver device handle
    std::map<std::string, FakeCommand> Commands;
    std::map<std::string, std::string> Files;

    std::vector<std::string> SignaturesSeen;
    std::vector<std::string> SignatureFaults;
    std::vector<FakeCall> Calls;
    std::vector<std::string> CommandsRun;
    uint32_t InitCalls = 0;

    static constexpr vmk_MgmtUserHandle HandleBase = 0x5000;
};

inline FakeNativeHost* ActiveFakeHost = nullptr;

inline int FakeDriverIndex(vmk_MgmtUserHandle Handle)
{
    const uint64_t index = Handle - FakeNativeHost::HandleBase;
    return Handle >= FakeNativeHost::HandleBase && index < KEL_BASE_DRIVER_COUNT ? static_cast<int>(index) : -1;
}

inline void CheckSignature(const vmk_MgmtApiSignature* Signature, uint32_t Index)
{
    FakeNativeHost& host = *ActiveFakeHost;
    const std::string name(Signature->name, strnlen(Signature->name, sizeof(Signature->name)));
    const uint32_t sizes[4] = {108, 508, 3008, 5008};
    bool good = Signature->version == 0x01000902 && name == KelBaseDriverNames[Index].SignatureName &&
                std::strcmp(Signature->vendor, "Korva Corporation") == 0 && Signature->numCallbacks == 4;
    for (uint32_t callback = 0; good && callback < 4; callback++) {
        const vmk_MgmtCallbackInfo& info = Signature->callbacks[callback];
        good = info.location == 1 && info.callbackId == 16 + callback && info.numParms == 2 &&
               info.parmSizes[0] == 8 && info.parmSizes[1] == sizes[callback] && info.parmTypes[0] == 0 &&
               info.parmTypes[1] == 2;
    }
    if (!good) {
        host.SignatureFaults.push_back(name);
    }
}

inline int FakeMgmtUserInit(const vmk_MgmtApiSignature* Signature, uint64_t Cookie, vmk_MgmtUserHandle* Handle)
{
    FakeNativeHost& host = *ActiveFakeHost;
    host.InitCalls++;
    const std::string name(Signature->name, strnlen(Signature->name, sizeof(Signature->name)));
    host.SignaturesSeen.push_back(name);
    for (uint32_t index = 0; index < KEL_BASE_DRIVER_COUNT; index++) {
        if (name == KelBaseDriverNames[index].SignatureName) {
            CheckSignature(Signature, index);
            if (!host.Drivers[index].Opens || Cookie != 0) {
                return host.Drivers[index].InitResult;
            }
            *Handle = FakeNativeHost::HandleBase + index;
            return 0;
        }
    }
    return -2;
}

inline int FakeMgmtUserDestroy(vmk_MgmtUserHandle Handle)
{
    const int index = FakeDriverIndex(Handle);
    return index < 0 ? -9 : ActiveFakeHost->Drivers[index].DestroyResult;
}

inline int FakeMgmtUserCallbackInvoke(vmk_MgmtUserHandle Handle, uint64_t, uint32_t CallbackId, void* Parameter1,
                                      void* Parameter2)
{
    FakeNativeHost& host = *ActiveFakeHost;
    const int index = FakeDriverIndex(Handle);
    if (index < 0 || Parameter1 == nullptr || Parameter2 == nullptr) {
        return -9;
    }
    FakeDriver& driver = host.Drivers[index];
    uint64_t deviceHandle = 0;
    std::memcpy(&deviceHandle, Parameter1, sizeof(deviceHandle));
    uint32_t type = 0;
    std::memcpy(&type, Parameter2, sizeof(type));
    host.Calls.push_back({static_cast<uint32_t>(index), CallbackId, type, deviceHandle});

    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_DEVICES) {
        auto* request = static_cast<KEL_BASE_DRIVER_DEVICE_LIST_REQUEST*>(Parameter2);
        if (driver.ListFails || deviceHandle != 0) {
            return -5;
        }
        request->Count = static_cast<uint8_t>(driver.Devices.size());
        if (!driver.Devices.empty()) {
            std::memcpy(request->Devices, driver.Devices.data(), driver.Devices.size() * sizeof(KEL_BASE_DRIVER_DEVICE));
        }
        request->Status = 0;
        return 0;
    }
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_INFO) {
        auto* request = static_cast<KEL_BASE_DRIVER_INFO_REQUEST*>(Parameter2);
        if (type == KEL_BASE_DRIVER_INFO_DRIVER && deviceHandle == 0) {
            if (driver.VersionUnterminated) {
                std::memset(request->Driver.Version, 'v', sizeof(request->Driver.Version));
            } else {
                std::snprintf(request->Driver.Version, sizeof(request->Driver.Version), "%s", driver.Version.c_str());
            }
            request->Status = driver.InfoStatus;
            return 0;
        }
        auto image = host.PciImages.find(deviceHandle);
        if (type == KEL_BASE_DRIVER_INFO_PCI_CONFIG && image != host.PciImages.end()) {
            std::memcpy(request->PciConfig, image->second.data(), sizeof(image->second));
            request->Status = driver.InfoStatus;
            return 0;
        }
        return -22;
    }
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_REGISTER && type == KEL_BASE_DRIVER_REQUEST_PCI_DATA) {
        auto* request = static_cast<KEL_BASE_DRIVER_REGISTER_REQUEST*>(Parameter2);
        auto image = host.PciImages.find(deviceHandle);
        const uint32_t end = request->PciData.Offset + request->PciData.DwordCount * 4u;
        if (image == host.PciImages.end() || request->PciData.DwordCount > 24 || end > 256) {
            return -22;
        }
        std::memcpy(request->PciData.Data, reinterpret_cast<const uint8_t*>(image->second.data()) +
                                               request->PciData.Offset,
                    request->PciData.DwordCount * 4u);
        request->Status = driver.InfoStatus;
        return 0;
    }
    return -22;
}

inline int FakeRunCommand(const char* Command, char* Output, size_t OutputSize, int* ExitStatus)
{
    FakeNativeHost& host = *ActiveFakeHost;
    host.CommandsRun.emplace_back(Command);
    FakeCommand answer{"", 127};
    if (std::strcmp(Command, "echo $0") == 0) {
        answer = {"sh\n", 0};
    }
    auto found = host.Commands.find(Command);
    if (found != host.Commands.end()) {
        answer = found->second;
    }
    if (Output != nullptr && OutputSize > 0) {
        std::snprintf(Output, OutputSize, "%s", answer.Output.c_str());
    }
    if (ExitStatus != nullptr) {
        *ExitStatus = answer.ExitStatus;
    }
    return 0;
}

inline FILE* FakeOpenHostFile(const char* Path, const char* Mode)
{
    auto found = ActiveFakeHost->Files.find(Path);
    if (found == ActiveFakeHost->Files.end() || found->second.empty() || std::strchr(Mode, 'r') == nullptr) {
        return nullptr;
    }
    return fmemopen(found->second.data(), found->second.size(), "r");
}

// Host directories are made from the file paths: a directory lists "." and "..", then
// every name one level below it (files and the folders that hold files), in order.
inline int FakeListHostDirectory(const char* Path, int (*Visit)(const char*, void*), void* Context)
{
    const std::string prefix = std::string(Path) + "/";
    std::set<std::string> names;
    for (const auto& [path, content] : ActiveFakeHost->Files) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) {
            continue;
        }
        const std::string name = path.substr(prefix.size(), path.find('/', prefix.size()) - prefix.size());
        names.insert(name);
    }
    if (names.empty()) {
        return -2;  // -ENOENT
    }
    for (const char* dot : {".", ".."}) {
        if (Visit(dot, Context) != 0) {
            return 0;
        }
    }
    for (const std::string& name : names) {
        if (Visit(name.c_str(), Context) != 0) {
            break;
        }
    }
    return 0;
}

// Stands the fake host in front of the simulated one for the duration of a test.
class FakeNativeHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ActiveFakeHost = &Host;
        Table = *SimGetBuiltInPlatform();
        Table.Name = "fake-native-host";
        Table.MgmtUserInit = FakeMgmtUserInit;
        Table.MgmtUserCallbackInvoke = FakeMgmtUserCallbackInvoke;
        Table.MgmtUserDestroy = FakeMgmtUserDestroy;
        Table.RunCommand = FakeRunCommand;
        Table.OpenHostFile = FakeOpenHostFile;
        Table.ListHostDirectory = FakeListHostDirectory;
        VornSetPlatformForTesting(&Table);
        _KelResetBaseDriverInterfaces();
    }

    void TearDown() override
    {
        _KelResetBaseDriverInterfaces();
        VornSetPlatformForTesting(nullptr);
        ActiveFakeHost = nullptr;
    }

    static KEL_BASE_DRIVER_DEVICE Device(uint8_t Bus, uint8_t DeviceNumber, uint8_t Function, uint64_t Handle)
    {
        return KEL_BASE_DRIVER_DEVICE{Bus, KelMakeDeviceFunction(DeviceNumber, Function), Handle};
    }

    static KEL_DEVICE_LOCATION Location(uint8_t Bus, uint8_t DeviceNumber, uint8_t Function, uint32_t BaseDriverId,
                                        uint8_t IsNative)
    {
        KEL_DEVICE_LOCATION location{};
        location.Bus = Bus;
        location.DeviceFunction = KelMakeDeviceFunction(DeviceNumber, Function);
        location.BaseDriverID = BaseDriverId;
        location.IsNative = IsNative;
        return location;
    }

    bool AnyCommandContains(const std::string& Text) const
    {
        for (const std::string& command : Host.CommandsRun) {
            if (command.find(Text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    FakeNativeHost Host;
    VORN_PLATFORM Table{};
};

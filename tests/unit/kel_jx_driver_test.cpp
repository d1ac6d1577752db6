// The diagnostic-driver channel against a host made in the test: the module file, the
// vmkload_mod / esxcli commands and the kernel's "kel" management interface.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/keltxpool.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "platform/platform.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/kel_test_host.h"

namespace kel_jx_driver_test {
namespace {

// Noted by FakeInvoke before it decides on a result, so calls that are made to fail are counted as
// well. Requests, by contrast, holds only the calls that were answered.
struct JxCall {
    uint32_t CallbackId;
    uint64_t Code;
    uint32_t PayloadSize;
};

// The host: the module file, whether the module is loaded, and the kernel side.
struct FakeJxHost {
    bool FilePresent = true;
    uid_t FileUid = 0;
    // Handed to the code under test unchanged, type bits included, so a test can turn the module
    // into a link or a directory by changing this one value.
    mode_t FileMode = S_IFREG | 0644;
    bool Loaded = false;
    // Exit statuses of the load and unload commands. A value other than 0 leaves Loaded as it was.
    int LoadExit = 0;
    int UnloadExit = 0;
    bool EsxcliListed = false;
    bool VanishOnConnect = false;  // the module is gone right after a connection opens
    std::string VersionAfterLoad;  // the version a fresh load brings, when set

    // A nonzero result is returned by the matching fake as it stands. The tests use negative
    // values, as the management interface reports errors.
    int InitResult = 0;
    int DestroyResult = 0;
    int InvokeResult = 0;
    // Stays set once a wrong signature was seen. TearDown checks it, so each test that opens a
    // connection also verifies the signature.
    bool SignatureFault = false;
    // Handles given out and not destroyed yet. FakeInvoke refuses other handles, and tests look
    // here for connections left open.
    std::set<uint64_t> OpenHandles;
    // Each handle passed to FakeDestroy, in order, including those whose destroy was made to
    // report a failure.
    std::vector<uint64_t> Destroyed;
    // Must not start at 0, because a zero handle means "not connected" to the code under test.
    uint64_t NextHandle = 0x7000;

    std::string Version = "1.0.2.1";
    bool VersionUnterminated = false;
    int32_t ReferenceCounter = 0;
    bool CounterFails = false;
    // Raised by 0x1000 before each use, so the first address handed out is 0x10001000. These are
    // plain numbers with no memory behind them and must not be dereferenced.
    uint64_t NextKernelAddress = 0x10000000;
    bool DmaFails = false;
    // The longest mapping the driver grants; the default is high enough to leave any 32-bit length
    // alone.
    uint32_t MapLimit = 0xFFFFFFFF;
    // The fake writes this many entries without a check, so keep it within the payload's Locations
    // array.
    uint16_t LocationsAnswered = 0;
    uint32_t ConfigDwordsAnswered = 0;  // 0: as asked
    uint32_t StaleTails = 0;  // requests that came with a byte set past their function's payload

    std::vector<JxCall> Calls;
    // Copies taken after the answer was filled in, so they show both what was sent and what came
    // back. A reference to an element may dangle after the next driver call, when the vector
    // grows.
    std::vector<KEL_JX_DRIVER_REQUEST> Requests;
    std::vector<std::string> Commands;
};

// The platform table takes plain functions, which cannot capture the fixture, so they reach the
// host through this pointer. It is valid only between SetUp and TearDown.
FakeJxHost* Jx = nullptr;

// FakeRunCommand compares whole strings, after cutting off the output redirection. A command
// worded differently by the code under test gets exit status 127.
constexpr const char* LOADED = "vmkload_mod -l | grep ojxesxin64e";
constexpr const char* ESXCLI = "esxcli software vib list | grep ojxesxin64e";
constexpr const char* LOAD = "vmkload_mod /var/log/vmware/ojxesxin64e.ko";
constexpr const char* UNLOAD = "vmkload_mod -u ojxesxin64e";

// Checks the interface description offered at connect: four callbacks with ids 16 to 19, each with
// a single parameter of 4104 bytes.
bool GoodSignature(const vmk_MgmtApiSignature* Signature)
{
    // strcmp compares the full text, so the trailing space in the vendor string counts too.
    if (Signature->version != 0x01000001 || std::strcmp(Signature->vendor, "Korva Corporation ") != 0 ||
        Signature->numCallbacks != 4) {
        return false;
    }
    for (uint32_t index = 0; index < 4; index++) {
        // The ids must follow the order of the array: entry 0 carries 16 and entry 3 carries 19.
        const vmk_MgmtCallbackInfo& info = Signature->callbacks[index];
        if (info.location != 1 || info.callbackId != 16 + index || info.numParms != 1 || info.parmSizes[0] != 4104 ||
            info.parmTypes[0] != 2) {
            return false;
        }
    }
    return true;
}

// Opens a connection when the module is loaded and no failure is set. A chosen InitResult wins
// over the "not loaded" answer, so tests can tell a refused connection from a missing module.
int FakeInit(const vmk_MgmtApiSignature* Signature, uint64_t, vmk_MgmtUserHandle* Handle)
{
    // The comparison is bounded by the field, so a name that fills it without a terminator is not
    // read past its end.
    if (std::strncmp(Signature->name, "kel", sizeof(Signature->name)) != 0) {
        return -ENOENT;  // no native drivers on this host
    }
    // Or-ed in, so a later good signature does not hide an earlier bad one.
    Jx->SignatureFault |= !GoodSignature(Signature);
    if (Jx->InitResult != 0 || !Jx->Loaded) {
        return Jx->InitResult != 0 ? Jx->InitResult : -ENOENT;
    }
    *Handle = Jx->NextHandle++;
    Jx->OpenHandles.insert(*Handle);
    // The handle is given out first and stays open. The caller sees a successful connect to a
    // module that is gone and still has a handle to close.
    if (Jx->VanishOnConnect) {
        Jx->Loaded = false;
    }
    return 0;
}

// The handle is dropped even when DestroyResult reports a failure, as the caller is expected to
// forget it in that case too.
int FakeDestroy(vmk_MgmtUserHandle Handle)
{
    Jx->Destroyed.push_back(Handle);
    Jx->OpenHandles.erase(Handle);
    return Jx->DestroyResult;
}

// Plays the kernel side of one call. The request is checked and recorded, then answered in place
// in the caller's own buffer; a copy goes to Requests only if nothing failed on the way.
int FakeInvoke(vmk_MgmtUserHandle Handle, uint64_t, uint32_t CallbackId, void* Parameter1, void* Parameter2)
{
    if (Jx->OpenHandles.count(Handle) == 0 || Parameter1 == nullptr || Parameter2 != nullptr) {
        return -9;
    }
    auto& request = *static_cast<KEL_JX_DRIVER_REQUEST*>(Parameter1);
    Jx->Calls.push_back({CallbackId, request.FunctionCode, request.PayloadSize});
    const auto* bytes = reinterpret_cast<const uint8_t*>(&request);
    // The bytes in use are the header plus the declared payload, so a payload of 4 must be
    // followed by zeros from its fifth byte on. The clamp keeps an oversized PayloadSize from
    // moving the scan's start past the end of the request.
    const size_t used = offsetof(KEL_JX_DRIVER_REQUEST, Payload) + std::min<size_t>(request.PayloadSize, KEL_JX_PAYLOAD_SIZE);
    // Counted before InvokeResult is looked at, so requests that are made to fail are checked for
    // leftovers as well.
    Jx->StaleTails += std::any_of(bytes + used, bytes + sizeof(request), [](uint8_t Byte) { return Byte != 0; }) ? 1 : 0;
    if (Jx->InvokeResult != 0) {
        return Jx->InvokeResult;
    }
    auto& payload = request.Payload;
    // The callback id and the function code are joined into one decimal label: callback 16 with
    // function 5 is 1605, callback 19 with function 10 is 1910. This stays unambiguous while
    // function codes are below 100.
    switch (CallbackId * 100 + request.FunctionCode) {
    case 1605:
        // This failure leaves early, so the call appears in Calls but not in Requests.
        if (Jx->CounterFails) {
            return -5;
        }
        payload.ReferenceCounter.Counter = Jx->ReferenceCounter;
        break;
    case 1625:
        // The offset makes a mapping by the driver differ from the physical address, which is what
        // a mapping without the driver returns.
        payload.Map.MappedAddress = 0xA0000000 + payload.Map.PhysicalAddress;
        // The granted length can shrink but not grow: 0x1000 asked with a limit of 0x800 gives
        // 0x800.
        payload.Map.Length = std::min(payload.Map.Length, Jx->MapLimit);
        payload.Map.Status = 0;
        break;
    case 1626:
        payload.Map.Status = 0;
        break;
    case 1637:
        // Adds 4 GiB, so kernel address 0x5000 becomes 0x100005000 and a translated address cannot
        // be mistaken for an unchanged one.
        payload.PhysicalAddress.PhysicalAddress = payload.PhysicalAddress.KernelAddress + 0x100000000;
        break;
    case 1638:
        // The counter is raised first and its new value is the address, so two allocations never
        // share one. The step is 0x1000 whatever length was asked.
        payload.NonPaged.KernelAddress = Jx->NextKernelAddress += 0x1000;
        payload.NonPaged.PhysicalAddress = payload.NonPaged.KernelAddress + 0x100000000;
        break;
    case 1648:  // test memory stands in for kernel memory
        std::memset(reinterpret_cast<void*>(payload.Fill.KernelAddress), static_cast<int>(payload.Fill.Value),
                    payload.Fill.Length);
        break;
    // The three copy functions share one body, since both sides are ordinary test memory here. The
    // result alone does not show which of the three codes was used.
    case 1649:
    case 1650:
    case 1651:
        std::memcpy(reinterpret_cast<void*>(payload.Copy.Destination),
                    reinterpret_cast<const void*>(payload.Copy.Source), payload.Copy.Length);
        break;
    case 1702:
        // Bus numbers start at 1, so entry 3 is bus 4 and a wrongly placed entry is noticed.
        for (uint16_t index = 0; index < Jx->LocationsAnswered; index++) {
            payload.DeviceLocations.Locations[index].Bus = static_cast<uint8_t>(index + 1);
        }
        payload.DeviceLocations.Count = Jx->LocationsAnswered;
        break;
    case 1703:
        // Fills the whole array however few dwords were asked for, so a caller that copies too
        // much picks up nonzero values.
        for (uint32_t index = 0; index < KEL_JX_CONFIG_DWORDS; index++) {
            payload.PciDevice.Dwords[index] = 0x1000 + index;
        }
        if (Jx->ConfigDwordsAnswered != 0) {
            payload.PciDevice.DwordCount = Jx->ConfigDwordsAnswered;
        }
        break;
    case 1909:
        // Fills the field to its last byte with no terminator; the first three characters then
        // make it an acceptable version.
        if (Jx->VersionUnterminated) {
            std::memset(payload.Version.Version, '7', sizeof(payload.Version.Version));
            std::memcpy(payload.Version.Version, "1.0", 3);
        } else {
            std::snprintf(payload.Version.Version, sizeof(payload.Version.Version), "%s", Jx->Version.c_str());
        }
        break;
    case 1910:
        // A failing allocation still returns 0 and merely leaves the addresses as they came. The
        // caller has to judge by the address, not by the call's result.
        if (!Jx->DmaFails) {
            payload.DeviceDma.KernelAddress = Jx->NextKernelAddress += 0x1000;
            // Uses another offset than the non-paged case, so a test can tell which of the two
            // allocations answered.
            payload.DeviceDma.PhysicalAddress = payload.DeviceDma.KernelAddress + 0x40000000;
        }
        break;
    // Functions without a case, such as the delay (1636) and the frees (1639 and 1911), succeed
    // with the payload unchanged and are still recorded.
    default:
        break;
    }
    Jx->Requests.push_back(request);
    return 0;
}

// Stands in for the shell. The return value says that the command could be run; how the command
// itself ended goes to ExitStatus.
int FakeRunCommand(const char* Command, char* Output, size_t OutputSize, int* ExitStatus)
{
    std::string command = Command;
    // 127 is the shell's status for a command it cannot find, and it remains for text that is not
    // recognised below.
    int exit = 127;
    std::string output;
    const std::string redirect = " > /dev/null 2>&1";
    if (command.ends_with(redirect)) {
        command.resize(command.size() - redirect.size());
    }
    // Answered but kept out of Commands, so a test can still expect that no module command ran.
    if (command == "echo $0") {
        output = "sh\n";
        exit = 0;
    } else {
        Jx->Commands.push_back(command);
        if (command == LOADED) {
            exit = Jx->Loaded ? 0 : 1;
        } else if (command == ESXCLI) {
            exit = Jx->EsxcliListed ? 0 : 1;
        } else if (command == LOAD) {
            // Loading succeeds even when the module is loaded already; the reload test depends on
            // that. The file is not looked at here, because checking it is the job of the code
            // under test.
            exit = Jx->LoadExit;
            if (exit == 0) {
                Jx->Loaded = true;
                // Lets a reload replace a wrong version: the old text is reported until the load
                // has run.
                if (!Jx->VersionAfterLoad.empty()) {
                    Jx->Version = Jx->VersionAfterLoad;
                }
            }
        } else if (command == UNLOAD) {
            exit = Jx->UnloadExit;
            // Only an unload that exits with 0 clears the flag, and one without a loaded module
            // changes nothing.
            Jx->Loaded = Jx->Loaded && exit != 0;
        }
    }
    if (Output != nullptr && OutputSize > 0) {
        std::snprintf(Output, OutputSize, "%s", output.c_str());
    }
    *ExitStatus = exit;
    return 0;
}

// Describes the module file and the folders above it. Other paths do not exist, whatever the
// machine that runs the test has there.
int FakeLstat(const char* Path, struct stat* Status)
{
    // The folders on the module's path are root's own.
    for (const char* folder : {"/", "/var", "/var/log", "/var/log/vmware"}) {
        if (std::strcmp(Path, folder) == 0) {
            *Status = {};
            // The owner stays 0 from the clearing above, which makes the folder root's.
            Status->st_mode = S_IFDIR | 0755;
            return 0;
        }
    }
    // The type and permission bits are not judged here, so an unacceptable file still reports
    // success and the refusal has to come from the loader.
    if (std::strcmp(Path, KEL_JX_MODULE_PATH) != 0 || !Jx->FilePresent) {
        return -ENOENT;
    }
    *Status = {};
    Status->st_mode = Jx->FileMode;
    Status->st_uid = Jx->FileUid;
    return 0;
}

// Puts the fakes into a copy of the built-in platform table and starts each test from a reset OS
// state. The test framework builds a new fixture per test, so Host begins with its defaults each
// time.
class KelJxDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Jx = &Host;
        // Entries that are not replaced below keep their built-in behaviour.
        Table = *SimGetBuiltInPlatform();
        Table.Name = "fake-jx-host";
        Table.GetSystemName = [](char* buffer, size_t size) {
            std::snprintf(buffer, size, "VMkernel");
            return 0;
        };
        // Reports user id 0, so the tests see a root user whoever runs them.
        Table.GetRealUserId = [] { return 0u; };
        Table.MgmtUserInit = FakeInit;
        Table.MgmtUserDestroy = FakeDestroy;
        Table.MgmtUserCallbackInvoke = FakeInvoke;
        Table.RunCommand = FakeRunCommand;
        Table.LstatHostPath = FakeLstat;
        // A lambda without captures cannot reach members of the fixture, so BusyWaits is static
        // and has to be cleared for each test.
        Table.BusyWait = [](uint64_t nanoseconds) { BusyWaits.push_back(nanoseconds); };
        BusyWaits.clear();
        // The fakes are in place before the state is reset, so whatever the reset does through the
        // platform ends up in them.
        VornSetPlatformForTesting(&Table);
        _KelResetOsState();
    }

    void TearDown() override
    {
        // Comes first, while the fake table and Jx are still valid; the fakes dereference Jx
        // without a check.
        _KelResetOsState();
        VornSetPlatformForTesting(nullptr);
        Jx = nullptr;
        EXPECT_FALSE(Host.SignatureFault);
    }

    // Brings the driver up and then forgets the traffic this took, so a test counts only its own
    // calls and commands. OpenHandles is kept, because the connection is still in use.
    void Connect()
    {
        Host.Loaded = true;
        ASSERT_EQ(_KelConnectToJxDriver(), KEL_SUCCESS);
        Host.Calls.clear();
        Host.Requests.clear();
        Host.Commands.clear();
    }

    // True if the exact command, without its output redirection, has run since Commands was last
    // cleared.
    bool Ran(const char* Command) const
    {
        return std::find(Host.Commands.begin(), Host.Commands.end(), Command) != Host.Commands.end();
    }

    FakeJxHost Host;
    // The platform layer is given this member's address, so it has to live until TearDown takes it
    // back.
    VORN_PLATFORM Table{};
    keltest::ScopedEnvironment NoEsxcliCheck{"JX_CHECK_ESXCLI", nullptr};
    keltest::ScopedEnvironment NoDebugLog{"JX_DEBUG_LOG", nullptr};
    static inline std::vector<uint64_t> BusyWaits;
};

TEST_F(KelJxDriverTest, InvokeRefusesBadCallbacksRequestsAndHandles)
{
    KEL_JX_DRIVER_REQUEST request{};
    const uint64_t none = 0;
    Connect();
    // Valid callback ids run from 16 to 19, so 20 and 15 are the nearest values on either side.
    EXPECT_EQ(_KelOsSpecInvokeMgmtJxDriverMethod(&KelOsState.JxHandle, 20, &request), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecInvokeMgmtJxDriverMethod(&KelOsState.JxHandle, 15, &request), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelOsSpecInvokeMgmtJxDriverMethod(&KelOsState.JxHandle, 16, nullptr), KEL_INVALID_PARAMETER);
    // The handle passed in decides, not the global state: a zero handle is refused although a
    // connection is open.
    EXPECT_EQ(_KelOsSpecInvokeMgmtJxDriverMethod(&none, 16, &request), KEL_STATUS_JX_DRIVER_NOT_CONNECTED);
    EXPECT_TRUE(Host.Calls.empty());

    // Function code 0 has no case in the fake, so this only shows that the highest callback id
    // gets through.
    EXPECT_EQ(_KelOsSpecInvokeMgmtJxDriverMethod(&KelOsState.JxHandle, 19, &request), KEL_SUCCESS);
    Host.InvokeResult = -5;
    EXPECT_EQ(_KelOsSpecInvokeMgmtJxDriverMethod(&KelOsState.JxHandle, 19, &request), KEL_STATUS_IOCTL_FAILED);
    // One call that worked and one that failed both reached the driver, whereas the four refused
    // ones above did not.
    EXPECT_EQ(Host.Calls.size(), 2u);
}

TEST_F(KelJxDriverTest, LoadedTestAndTheEsxcliFallBack)
{
    EXPECT_FALSE(KelIsJxDriverLoaded());
    // From here the package list would say yes, but it is asked only when the environment variable
    // allows it.
    Host.EsxcliListed = true;
    {
        keltest::ScopedEnvironment lower("JX_CHECK_ESXCLI", "true");
        // Lower case does not count: the variable has to be exactly TRUE for the second command to
        // run.
        EXPECT_FALSE(KelIsJxDriverLoaded());
    }
    EXPECT_FALSE(Ran(ESXCLI));
    {
        keltest::ScopedEnvironment upper("JX_CHECK_ESXCLI", "TRUE");
        EXPECT_TRUE(KelIsJxDriverLoaded());
        // With the fall-back allowed, the answer is no only when neither command finds the module.
        Host.EsxcliListed = false;
        EXPECT_FALSE(KelIsJxDriverLoaded());
    }
    EXPECT_TRUE(Ran(ESXCLI));
    Host.Loaded = true;
    EXPECT_TRUE(KelIsJxDriverLoaded());
}

// Runs the loader against one file description after another. A refused file must not only give
// the right status but also keep the load command from being issued.
TEST_F(KelJxDriverTest, ModuleIsLoadedOnlyFromARootOwnedRegularFileOthersCannotWrite)
{
    struct Case {
        const char* Name;
        bool Present;
        uid_t Uid;
        mode_t Mode;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"root 0644", true, 0, S_IFREG | 0644, KEL_SUCCESS},
        {"root 0600", true, 0, S_IFREG | 0600, KEL_SUCCESS},
        {"missing", false, 0, S_IFREG | 0644, KEL_STATUS_JX_DRIVER_NOT_INSTALLED},
        {"other owner", true, 1000, S_IFREG | 0644, KEL_STATUS_JX_DRIVER_NOT_INSTALLED},
        {"group writable", true, 0, S_IFREG | 0664, KEL_STATUS_JX_DRIVER_NOT_INSTALLED},
        {"world writable", true, 0, S_IFREG | 0646, KEL_STATUS_JX_DRIVER_NOT_INSTALLED},
        {"symbolic link", true, 0, S_IFLNK | 0777, KEL_STATUS_JX_DRIVER_NOT_INSTALLED},
        {"directory", true, 0, S_IFDIR | 0755, KEL_STATUS_JX_DRIVER_NOT_INSTALLED},
    };
    for (const Case& test : cases) {
        // A case that succeeded leaves the module loaded and its command recorded, and both would
        // spoil the next case.
        Host.Loaded = false;
        Host.Commands.clear();
        Host.FilePresent = test.Present;
        Host.FileUid = test.Uid;
        Host.FileMode = test.Mode;
        EXPECT_EQ(_KelLoadJxDriver(), test.Expected) << test.Name;
        EXPECT_EQ(Ran(LOAD), test.Expected == KEL_SUCCESS) << test.Name;
    }
    Host.FileMode = S_IFREG | 0644;
    Host.Loaded = false;
    // The file is acceptable again, so a failing command gets its own status, distinct from that
    // of an unacceptable file.
    Host.LoadExit = 1;
    EXPECT_EQ(_KelLoadJxDriver(), KEL_STATUS_JX_DRIVER_CANNOT_LOAD);
}

TEST_F(KelJxDriverTest, VersionIsBoundedAndComparedOnItsFirstThreeCharacters)
{
    Host.Loaded = true;
    const std::pair<const char*, bool> cases[] = {
        {"1.0", true}, {"1.00.3", true}, {"1.0.2.1", true}, {"10.0", false}, {"1.1.0", false}, {"0.9", false},
    };
    // Only the first three characters count: "1.00.3" passes because it begins with "1.0", while
    // "10.0" begins with "10." and fails.
    for (const auto& [version, correct] : cases) {
        Host.Version = version;
        EXPECT_EQ(_KelIsJxDriverVersionCorrect(), correct) << version;
    }
    char text[KEL_JX_VERSION_SIZE];
    Host.Version = "";
    // The driver did answer here, but an empty text is treated like a query that failed.
    EXPECT_EQ(KelGetDriverVersion(text, sizeof(text)), KEL_STATUS_CONNECTION_FAILED);
    EXPECT_FALSE(_KelIsJxDriverVersionCorrect());

    // A field filled to the end without a terminator: 31 characters are taken.
    Host.VersionUnterminated = true;
    // Filled with a pattern first, so the terminator found below must have been written by the
    // query.
    std::memset(text, 'x', sizeof(text));
    ASSERT_EQ(KelGetDriverVersion(text, sizeof(text)), KEL_SUCCESS);
    // Three characters of "1.0" and 28 sevens make 31, leaving the last byte for the terminator.
    EXPECT_EQ(std::string(text), "1.0" + std::string(28, '7'));
    EXPECT_TRUE(_KelIsJxDriverVersionCorrect());
    // With room for four bytes the result is cut to three characters and a terminator, and this is
    // still a success.
    char small[4];
    ASSERT_EQ(KelGetDriverVersion(small, sizeof(small)), KEL_SUCCESS);
    EXPECT_STREQ(small, "1.0");

    // Each query used a temporary connection and closed it.
    EXPECT_TRUE(Host.OpenHandles.empty());
    // The temporary connection is not stored either, so asking for the version leaves the layer
    // unconnected.
    EXPECT_EQ(KelOsState.JxHandle, 0u);
    Host.Loaded = false;
    EXPECT_EQ(KelGetDriverVersion(text, sizeof(text)), KEL_STATUS_JX_DRIVER_NOT_LOADED);
    Host.Loaded = true;
    Host.InitResult = -1;
    EXPECT_EQ(KelGetDriverVersion(text, sizeof(text)), KEL_STATUS_CONNECTION_FAILED);
}

TEST_F(KelJxDriverTest, ConnectAndDisconnect)
{
    EXPECT_EQ(_KelConnectToJxDriver(), KEL_STATUS_JX_DRIVER_NOT_LOADED);
    Host.Loaded = true;
    Host.InitResult = -3;
    EXPECT_EQ(_KelConnectToJxDriver(), KEL_STATUS_CONNECTION_FAILED);
    EXPECT_FALSE(KelIsJxDriverConnected());
    Host.InitResult = 0;

    ASSERT_EQ(_KelConnectToJxDriver(), KEL_SUCCESS);
    EXPECT_TRUE(KelIsJxDriverConnected());
    // A second connect is refused and the first handle stays, so the open connection is not lost
    // by overwriting it.
    EXPECT_EQ(_KelConnectToJxDriver(), KEL_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(_KelDisconnectFromJxDriver(), KEL_SUCCESS);
    EXPECT_FALSE(KelIsJxDriverConnected());
    // Disconnecting with nothing open is a success here, whereas the lower-level call at the end
    // of this test rejects a zero handle.
    EXPECT_EQ(_KelDisconnectFromJxDriver(), KEL_SUCCESS);

    // A failed destroy still forgets the handle.
    ASSERT_EQ(_KelConnectToJxDriver(), KEL_SUCCESS);
    // FakeDestroy erases the handle even so, and KelOsState must not go on using it; the error is
    // reported but the state is disconnected.
    Host.DestroyResult = -1;
    EXPECT_EQ(_KelDisconnectFromJxDriver(), KEL_STATUS_CONNECTION_FAILED);
    EXPECT_FALSE(KelIsJxDriverConnected());
    uint64_t none = 0;
    EXPECT_EQ(_KelOsSpecDisconnectFromJxDriver(&none), KEL_STATUS_INVALID_DRIVER_HANDLE);
}

TEST_F(KelJxDriverTest, ConnectionWhoseModuleVanishesIsClosed)
{
    Host.Loaded = true;
    Host.VanishOnConnect = true;
    // The module is there when the connect begins and gone once the handle has been opened. The
    // connect therefore has to look again afterwards and close the handle before it reports the
    // failure.
    EXPECT_EQ(_KelConnectToJxDriver(), KEL_STATUS_JX_DRIVER_NOT_LOADED);
    EXPECT_EQ(KelOsState.JxHandle, 0u);
    EXPECT_TRUE(Host.OpenHandles.empty());
    EXPECT_EQ(Host.Destroyed.size(), 1u);
}

TEST_F(KelJxDriverTest, UnloadOnlyWhenTheReferenceCounterIsZero)
{
    Connect();
    Host.ReferenceCounter = 1;
    // A counter of 1 is enough to refuse. The command is not issued, but the connection held by
    // this process is closed all the same.
    EXPECT_EQ(_KelUnloadJxDriver(), KEL_STATUS_DRIVER_IN_USE);
    EXPECT_FALSE(Ran(UNLOAD));
    EXPECT_TRUE(Host.Loaded);
    EXPECT_FALSE(KelIsJxDriverConnected());
    // The last call was the read of the counter: callback 16, function 5, with a payload of 4
    // bytes.
    EXPECT_EQ(Host.Calls.back().CallbackId, 16u);
    EXPECT_EQ(Host.Calls.back().Code, 5u);
    EXPECT_EQ(Host.Calls.back().PayloadSize, 4u);

    // A counter that cannot be read keeps the module loaded.
    Host.CounterFails = true;
    // -1 stands for a counter that is not known. It must not be taken for zero, or a module in use
    // could be unloaded.
    EXPECT_EQ(_KelGetJxDriverReferenceCounter(), -1);
    EXPECT_EQ(_KelUnloadJxDriver(), KEL_STATUS_JX_DRIVER_CANNOT_UNLOAD);
    EXPECT_FALSE(Ran(UNLOAD));
    Host.CounterFails = false;
    // The connection is closed by now, so the counter needs a new one. When that cannot be opened,
    // the counter is unknown again.
    Host.InitResult = -1;
    EXPECT_EQ(_KelUnloadJxDriver(), KEL_STATUS_JX_DRIVER_CANNOT_UNLOAD);
    EXPECT_FALSE(Ran(UNLOAD));
    Host.InitResult = 0;

    Host.ReferenceCounter = 0;
    // A counter of 0 lets the command run, but its failure leaves the module loaded, so the next
    // attempt can succeed.
    Host.UnloadExit = 1;
    EXPECT_EQ(_KelUnloadJxDriver(), KEL_STATUS_JX_DRIVER_CANNOT_UNLOAD);
    EXPECT_TRUE(Ran(UNLOAD));
    Host.UnloadExit = 0;
    EXPECT_EQ(_KelUnloadJxDriver(), KEL_SUCCESS);
    EXPECT_FALSE(Host.Loaded);
    EXPECT_TRUE(Host.OpenHandles.empty());
    EXPECT_EQ(_KelGetJxDriverReferenceCounter(), -1);  // not loaded
}

TEST_F(KelJxDriverTest, ConnectionSetUpFlows)
{
    // Not loaded: load, check, connect.
    ASSERT_EQ(KelInitializeJxDriverConnection(0), KEL_SUCCESS);
    EXPECT_TRUE(Ran(LOAD));
    EXPECT_TRUE(KelIsJxDriverConnected());
    // Drops the connection from the layer's state, so the next scenario starts unconnected. The
    // fake host keeps its own state, which the scenarios change by hand.
    _KelResetOsState();

    // Not loaded and the fresh module is of another version.
    Host.Loaded = false;
    Host.Version = "2.0";
    // The load itself works and only the version check fails. The module stays loaded, and the
    // next scenario relies on that.
    EXPECT_EQ(KelInitializeJxDriverConnection(0), KEL_STATUS_JX_DRIVER_VERSION_INCORRECT);
    EXPECT_FALSE(KelIsJxDriverConnected());

    // Loaded with the wrong version but the check skipped: connect as it is.
    Host.Commands.clear();
    EXPECT_EQ(KelInitializeJxDriverConnection(1), KEL_SUCCESS);
    EXPECT_FALSE(Ran(LOAD));
    _KelResetOsState();
    Host.OpenHandles.clear();

    // Loaded with the wrong version: replaced by a fresh load.
    Host.VersionAfterLoad = "1.0.5";
    // The counter is 0, so the old module can be unloaded. The version then changes from 2.0 to
    // 1.0.5 when the load command runs.
    EXPECT_EQ(KelInitializeJxDriverConnection(0), KEL_SUCCESS);
    EXPECT_TRUE(Ran(UNLOAD));
    EXPECT_TRUE(Ran(LOAD));
    _KelResetOsState();
    Host.OpenHandles.clear();

    // Loaded with the wrong version and still in use elsewhere: refused.
    Host.Version = "2.0";
    Host.VersionAfterLoad.clear();
    // The wrong module cannot be unloaded while the counter is 2. The caller is told about the
    // version, not about the module being in use.
    Host.ReferenceCounter = 2;
    EXPECT_EQ(KelInitializeJxDriverConnection(0), KEL_STATUS_JX_DRIVER_VERSION_INCORRECT);

    // Module missing altogether.
    Host.Loaded = false;
    Host.FilePresent = false;
    EXPECT_EQ(KelInitializeJxDriverConnection(0), KEL_STATUS_JX_DRIVER_NOT_INSTALLED);
}

TEST_F(KelJxDriverTest, FailedConnectReloadsAndTriesOnceMore)
{
    Host.Loaded = true;
    Host.InitResult = -3;
    // The argument 1 skips the version check, so the failure comes from the connect itself. It is
    // a lasting one, and the single retry cannot succeed.
    EXPECT_EQ(KelInitializeJxDriverConnection(1), KEL_STATUS_CONNECTION_FAILED);
    // The reload could not read the counter (no connection opens), so it did not unload;
    // the load ran again and the second connect failed as the first.
    EXPECT_FALSE(Ran(UNLOAD));
    EXPECT_TRUE(Ran(LOAD));
}

TEST_F(KelJxDriverTest, VirtualMachineQuery)
{
    // Starts as neither 0 nor 1, so the 0 at the end shows that the query wrote its answer.
    uint8_t isVirtual = 7;
    EXPECT_EQ(KelIsVirtualMachine(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelIsVirtualMachine(&isVirtual), KEL_STATUS_JX_DRIVER_NOT_CONNECTED);
    Connect();
    EXPECT_EQ(KelIsVirtualMachine(&isVirtual), KEL_SUCCESS);
    EXPECT_EQ(isVirtual, 0);
}

TEST_F(KelJxDriverTest, DeviceDmaTable)
{
    void* const device = reinterpret_cast<void*>(0xD0);
    uint64_t physical = 0;
    // Without a connection there is no driver to allocate from, so the result is null.
    EXPECT_EQ(_KelAllocateMemoryNonPagedPci(device, 0x1000, 16, &physical, __FILE__, __LINE__), nullptr);
    Connect();
    // One byte over the limit of 0x20000 is refused before the driver is asked; the limit itself
    // is accepted below.
    EXPECT_EQ(_KelAllocateMemoryNonPagedPci(device, 0x20001, 16, &physical, __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(Host.Calls.empty());

    void* block = _KelAllocateMemoryNonPagedPci(device, 0x20000, 64, &physical, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(physical, reinterpret_cast<uint64_t>(block) + 0x40000000);
    // Refers to an element of Requests, so it is read only before the next call to the driver.
    const KEL_JX_DRIVER_REQUEST& allocate = Host.Requests.back();
    EXPECT_EQ(allocate.FunctionCode, 10u);
    EXPECT_EQ(allocate.PayloadSize, 40u);
    EXPECT_EQ(allocate.Payload.DeviceDma.KernelDevice, 0xD0u);
    EXPECT_EQ(allocate.Payload.DeviceDma.Length, 0x20000u);
    EXPECT_EQ(allocate.Payload.DeviceDma.Alignment, 64u);
    // The entry keeps the physical address and length, which the release needs but is not given:
    // the caller passes only the device and the block.
    EXPECT_EQ(KelOsState.DmaTable[0].Used, 1);

    // Release: unmap, then free with the recorded addresses; an unknown address is ignored.
    Host.Calls.clear();
    // An address that is not in the table causes no driver call.
    _KelFreeMemoryNonPagedPci(device, reinterpret_cast<void*>(0x1234));
    EXPECT_TRUE(Host.Calls.empty());
    _KelFreeMemoryNonPagedPci(device, block);
    ASSERT_EQ(Host.Calls.size(), 2u);
    // The order matters: function 26 takes the mapping away while the block still exists, and
    // function 11 then gives the block back.
    EXPECT_EQ(Host.Calls[0].Code, 26u);
    EXPECT_EQ(Host.Calls[1].Code, 11u);
    const KEL_JX_DRIVER_REQUEST& release = Host.Requests.back();
    EXPECT_EQ(release.Payload.DeviceDmaFree.KernelAddress, reinterpret_cast<uint64_t>(block));
    EXPECT_EQ(release.Payload.DeviceDmaFree.PhysicalAddress, physical);
    EXPECT_EQ(release.Payload.DeviceDmaFree.Length, 0x20000u);
    EXPECT_EQ(KelOsState.DmaTable[0].Used, 0);

    // A driver that gives nothing leaves the table as it was.
    Host.DmaFails = true;
    EXPECT_EQ(_KelAllocateMemoryNonPagedPci(device, 0x100, 16, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(KelOsState.DmaTable[0].Used, 0);

    // A full table refuses without asking the driver.
    Host.DmaFails = false;
    // Marks each entry as used by hand, so no allocation is needed to fill the table.
    for (KEL_DMA_ALLOCATION& entry : KelOsState.DmaTable) {
        entry.Used = 1;
    }
    Host.Calls.clear();
    EXPECT_EQ(_KelAllocateMemoryNonPagedPci(device, 0x100, 16, nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(Host.Calls.empty());
}

TEST_F(KelJxDriverTest, DeviceDmaMemoryOfAnAdapterLogsItsCallersOnceAndRefusesBadHandles)
{
    // The sink is a lambda without captures and reaches only static storage. The list therefore
    // outlives a run and is cleared first.
    static std::vector<std::string> lines;
    lines.clear();
    const KEL_DEBUG_MASK savedMask = KelGetDebugMask();
    _KelSetSyslogWriterForTesting([](const char* Text) { lines.emplace_back(Text); });
    KelSetDebugPrintToSyslog(1);
    KelSetDebugMask(KEL_DEBUG_MEMORY);
    // Counts the lines that contain the text, so a message logged twice is noticed.
    const auto logged = [](const std::string& Text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    };
    Connect();
    KEL_ADAPTER_STRUCTURE* adapter = nullptr;
    ASSERT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &adapter), KEL_SUCCESS);
    // The structure has to carry its magic before it is used as a handle below.
    adapter->Magic = _KelGetAdapterMagic(adapter);
    KEL_OS_CONTEXT context{};
    context.KernelDevice = 0xD0;
    adapter->OsContext = &context;

    uint64_t physical = 0;
    void* first = nullptr;
    // Both rounds allocate from the same file and line. The caller is logged once for the place,
    // but the sizes are logged for each allocation.
    for (int round = 0; round < 2; round++) {
        void* block = _KelAllocateDeviceDmaMemory(adapter, 0x1000, 4096, &physical, "ring.cpp", 17);
        ASSERT_NE(block, nullptr);
        first = round == 0 ? block : first;
        EXPECT_EQ(Host.Requests.back().Payload.DeviceDma.KernelDevice, 0xD0u);
        EXPECT_EQ(physical, reinterpret_cast<uint64_t>(block) + 0x40000000);
        if (round == 1) {
            // Only the second block is released here. The first stays allocated, so two entries
            // were in use at the same time.
            _KelFreeDeviceDmaMemory(adapter, block, "ring.cpp", 18);
        }
    }
    EXPECT_EQ(logged("Device DMA memory allocation called from file ring.cpp line 17"), 1);
    EXPECT_EQ(logged("bytes: 4096, Alignment: 4096"), 2);
    _KelFreeDeviceDmaMemory(adapter, first, "ring.cpp", 18);
    EXPECT_EQ(KelOsState.DmaTable[0].Used, 0);

    // No adapter structure, or a driver that gives nothing: no memory, and the log says so.
    EXPECT_EQ(_KelAllocateDeviceDmaMemory(nullptr, 0x1000, 16, &physical, "ring.cpp", 19), nullptr);
    Host.DmaFails = true;
    EXPECT_EQ(_KelAllocateDeviceDmaMemory(adapter, 0x1000, 16, &physical, "ring.cpp", 19), nullptr);
    EXPECT_EQ(logged("Allocation failed"), 1);

    // A bad release is only logged.
    Host.Calls.clear();
    _KelFreeDeviceDmaMemory(adapter, nullptr, "ring.cpp", 20);
    // Points to live memory that is not a registered adapter, so the refusal has to come from the
    // handle check.
    _KelFreeDeviceDmaMemory(reinterpret_cast<KEL_ADAPTER_HANDLE>(&context), first, "ring.cpp", 21);
    EXPECT_TRUE(Host.Calls.empty());
    EXPECT_EQ(logged("_KelFreeDeviceDmaMemory called from ring.cpp:20 - ERROR: Address is NULL"), 1);
    EXPECT_EQ(logged("_KelFreeDeviceDmaMemory called from ring.cpp:21 - ERROR: Invalid adapter handle"), 1);

    // The context is a local of this test, so it is detached before the structure is freed.
    adapter->OsContext = nullptr;
    _KelFreeAdapterStructure(adapter);
    // The mask and the sink are global and would otherwise carry over into later tests.
    KelSetDebugMask(savedMask);
    KelSetDebugPrintToSyslog(0);
    _KelSetSyslogWriterForTesting(nullptr);
}

TEST_F(KelJxDriverTest, NonPagedMemoryPhysicalAddressesAndKernelCopies)
{
    Connect();
    uint64_t physical = 0;
    void* block = _KelAllocateMemoryNonPaged(0x800, 8, &physical, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(physical, reinterpret_cast<uint64_t>(block) + 0x100000000);
    // The limit is the same as for device DMA memory: 0x20000 bytes pass and one more is refused.
    EXPECT_EQ(_KelAllocateMemoryNonPaged(0x20001, 8, &physical, __FILE__, __LINE__), nullptr);
    _KelFreeMemoryNonPaged(block, __FILE__, __LINE__);
    EXPECT_EQ(Host.Requests.back().FunctionCode, 39u);
    EXPECT_EQ(Host.Requests.back().Payload.NonPaged.KernelAddress, reinterpret_cast<uint64_t>(block));

    // Function 37 only while the layer has not started.
    void* const kernel = reinterpret_cast<void*>(0x5000);
    EXPECT_EQ(KelGetPhysicalMemoryAddress(kernel), 0x100005000u);
    // Set by hand instead of starting the layer. From then on the address comes back unchanged.
    KelOsState.OsReady = 1;
    EXPECT_EQ(KelGetPhysicalMemoryAddress(kernel), 0x5000u);

    char source[8] = "abcdefg";
    char target[8] = {};
    // The target reads "abcd" after this copy, "efgd" after the three bytes "efg", "afgd" after
    // the single "a", and "zzgd" after the fill.
    EXPECT_EQ(KelUtoKMemcpy(target, source, 4), target);
    EXPECT_STREQ(target, "abcd");
    EXPECT_EQ(KelKtoUMemcpy(target, source + 4, 3), target);
    EXPECT_EQ(KelKtoKMemcpy(target, source, 1), target);
    EXPECT_STREQ(target, "afgd");
    EXPECT_EQ(KelKMemset(target, 'z', 2), target);
    EXPECT_STREQ(target, "zzgd");
    EXPECT_EQ(Host.Requests.back().FunctionCode, 48u);

    // A call that fails is not reported as done.
    Host.InvokeResult = -5;
    // The fake leaves before it touches any memory, so the target must still read "zzgd" after
    // both calls.
    EXPECT_EQ(KelKMemset(target, 'y', 2), nullptr);
    EXPECT_EQ(KelUtoKMemcpy(target, source, 2), nullptr);
    EXPECT_STREQ(target, "zzgd");
}

TEST_F(KelJxDriverTest, DelayGoesToTheDriverInDiagnosticDriverAccess)
{
    KelDelayMicroseconds(25);
    // Without the driver the delay is a local busy-wait.
    EXPECT_EQ(BusyWaits.size(), 1u);
    Connect();
    // The test both connects and selects driver access before it expects the delay to go to the
    // driver.
    KelSelectJxDriverAccess();
    KelDelayMicroseconds(25);
    // Still the one entry from before, so the second delay was not waited for twice.
    EXPECT_EQ(BusyWaits.size(), 1u);
    ASSERT_EQ(Host.Requests.size(), 1u);
    EXPECT_EQ(Host.Requests[0].FunctionCode, 36u);
    EXPECT_EQ(Host.Requests[0].Payload.Delay.Microseconds, 25u);

    // A driver that does not answer: the busy-wait still delays.
    Host.InvokeResult = -5;
    KelDelayMicroseconds(25);
    ASSERT_EQ(BusyWaits.size(), 2u);
    // The busy-wait takes nanoseconds: 25 microseconds are 25000.
    EXPECT_EQ(BusyWaits.back(), 25000u);
    // Puts the access mode back, since it is part of the state shared by the whole layer.
    KelSelectDriverlessAccess();
}

TEST_F(KelJxDriverTest, MappingWithAndWithoutTheDriver)
{
    void* mapped = nullptr;
    uint32_t length = 0x1000;
    EXPECT_EQ(KelMmapAddress(nullptr, 0x1000, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelMmapAddress(&mapped, 0, &length), KEL_INVALID_PARAMETER);
    // The layer has not started and there is no driver, so neither call can work. Mapping and
    // unmapping report this with different codes.
    EXPECT_EQ(KelMmapAddress(&mapped, 0xF0000000, &length), KEL_STATUS_JX_DRIVER_NOT_CONNECTED);
    EXPECT_EQ(KelUnmapAddress(mapped, 0xF0000000, length), KEL_STATUS_JX_DRIVER_NOT_LOADED);

    // Once the layer is ready, a mapping without the driver simply returns the physical address as
    // the pointer.
    KelOsState.OsReady = 1;
    EXPECT_EQ(KelMmapAddress(&mapped, 0xF0000000, &length), KEL_SUCCESS);
    EXPECT_EQ(mapped, reinterpret_cast<void*>(0xF0000000));
    EXPECT_EQ(KelUnmapAddress(mapped, 0xF0000000, length), KEL_SUCCESS);

    Connect();
    // The driver grants only half of what is asked. The caller's length has to follow, or it would
    // use memory past the mapping.
    Host.MapLimit = 0x800;
    EXPECT_EQ(KelMmapAddress(&mapped, 0xF0000000, &length), KEL_SUCCESS);
    // 0xA0000000 plus 0xF0000000 gives 0x190000000, an address that only the driver's answer can
    // have produced.
    EXPECT_EQ(mapped, reinterpret_cast<void*>(0xA0000000ULL + 0xF0000000ULL));
    EXPECT_EQ(length, 0x800u);
    EXPECT_EQ(KelUnmapAddress(mapped, 0xF0000000, length), KEL_SUCCESS);
    EXPECT_EQ(Host.Calls.back().Code, 26u);
    Host.InvokeResult = -5;
    EXPECT_EQ(KelMmapAddress(&mapped, 0xF0000000, &length), KEL_STATUS_IOCTL_FAILED);
}

TEST_F(KelJxDriverTest, PciAnswersAreBoundedByTheRequest)
{
    Connect();
    KEL_DEVICE_LOCATION location{};
    uint32_t dwords[KEL_JX_CONFIG_DWORDS] = {};
    // 65 dwords are too many for one request and are refused as a parameter error.
    EXPECT_EQ(_KelJxReadPciDevice(location, dwords, 65), KEL_INVALID_PARAMETER);
    ASSERT_EQ(_KelJxReadPciDevice(location, dwords, 16), KEL_SUCCESS);
    EXPECT_EQ(dwords[15], 0x100Fu);
    // The fake filled this dword as well, so the 0 shows that no more than the 16 requested were
    // copied.
    EXPECT_EQ(dwords[16], 0u);
    // Too few, one too many and far too many: an answer whose count differs from the 16 asked for
    // is treated as a failed call.
    for (uint32_t answered : {8u, 17u, 1000u}) {
        Host.ConfigDwordsAnswered = answered;
        EXPECT_EQ(_KelJxReadPciDevice(location, dwords, 16), KEL_STATUS_IOCTL_FAILED) << answered;
    }

    KEL_DEVICE_LOCATION locations[4] = {};
    // Room for four entries goes in. The driver reports nine, and both the count and the copied
    // entries must stop at four.
    uint16_t count = 4;
    Host.LocationsAnswered = 9;
    ASSERT_EQ(_KelJxReadDeviceLocations(locations, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(locations[3].Bus, 4);
    EXPECT_EQ(Host.Requests.back().Payload.DeviceLocations.Count, 9);

    uint32_t value = 0;
    Host.InvokeResult = -5;
    EXPECT_EQ(_KelJxReadPciConfig32(location, 0, &value), KEL_STATUS_IOCTL_FAILED);
    // A failed read overwrites the caller's 0 with all ones, the value a PCI read gives when no
    // device answers.
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

// Leaves a pattern where the next calls keep their locals.
[[gnu::noinline]] void PaintStack()
{
    // Covers the size of three requests, so a request built on the stack by the next call is
    // likely to lie on the pattern. volatile keeps the compiler from dropping writes that nobody
    // reads.
    volatile uint8_t area[3 * KEL_JX_REQUEST_SIZE];
    for (volatile uint8_t& byte : area) {
        byte = 0xA5;
    }
}

TEST_F(KelJxDriverTest, EveryRequestGoesOutWithNothingPastItsFunctionsPayload)
{
    // Neither what earlier calls left on the stack nor the bytes of an earlier answer that
    // filled the whole payload (the device locations) reach the driver with a later request.
    Connect();
    KEL_DEVICE_LOCATION location{};
    KEL_DEVICE_LOCATION locations[4] = {};
    uint16_t count = 4;
    Host.LocationsAnswered = 9;
    uint32_t dwords[16] = {};
    uint32_t value = 0;
    char target[8] = {};
    // The location queries come first and again in the middle, so shorter requests follow an
    // answer that wrote far into the payload.
    const std::function<void()> requests[] = {
        [&] { _KelJxReadDeviceLocations(locations, &count); },
        [&] { KelKMemset(target, 'z', 2); },
        [&] { _KelJxReadPciDevice(location, dwords, 16); },
        [&] { _KelJxReadPciConfig32(location, 4, &value); },
        [&] { _KelJxWritePciConfig32Masked(location, 4, 1, value); },
        [&] { _KelJxReadDeviceLocations(locations, &count); },
        [&] { _KelJxDelayMicroseconds(3); },
        [&] { _KelJxGetDeviceCount(); },
    };
    for (const std::function<void()>& request : requests) {
        // Painted anew before each request, as the one before has overwritten part of the pattern.
        PaintStack();
        request();
    }
    // Each entry must make exactly one driver call. An entry that never reached the driver would
    // make the check below meaningless for it.
    EXPECT_EQ(Host.Calls.size(), std::size(requests));
    EXPECT_EQ(Host.StaleTails, 0u);
}

// ---- start-up of the OS layer with and without the driver ----

class KelJxStartupTest : public KelJxDriverTest {
protected:
    // Standard output is captured only around the start itself, so tests can compare the messages
    // word for word. Nothing returns between the two steps, which must stay paired.
    KEL_STATUS Start(uint32_t Flags, std::string* Output)
    {
        ::testing::internal::CaptureStdout();
        const KEL_STATUS status = KelInitializeOsEx(Flags);
        *Output = ::testing::internal::GetCapturedStdout();
        return status;
    }
};

TEST_F(KelJxStartupTest, DiagnosticDriverModeWithTheDriver)
{
    std::string output;
    // Flags of 0 ask for the diagnostic driver. The module is not loaded yet, so the start has to
    // load it before it can connect.
    ASSERT_EQ(Start(0, &output), KEL_SUCCESS);
    EXPECT_EQ(output, "");
    EXPECT_EQ(KelOsState.AccessMode, KEL_ACCESS_JX_DRIVER);
    EXPECT_EQ(KelOsState.StartupMode, KEL_ACCESS_JX_DRIVER);
    EXPECT_EQ(KelOsState.JxMode, 1);
    EXPECT_EQ(KelOsState.OsReady, 1);
    EXPECT_TRUE(KelIsJxDriverConnected());
    EXPECT_FALSE(KelIsDriverlessMode());

    // Exit unloads the module nobody else holds.
    EXPECT_EQ(KelExitOs(), KEL_SUCCESS);
    EXPECT_TRUE(Ran(UNLOAD));
    EXPECT_FALSE(Host.Loaded);
    EXPECT_TRUE(Host.OpenHandles.empty());

    // With fall-back and the driver present: still diagnostic-driver mode.
    ASSERT_EQ(Start(0x100, &output), KEL_SUCCESS);
    EXPECT_EQ(KelOsState.AccessMode, KEL_ACCESS_JX_DRIVER);
}

TEST_F(KelJxStartupTest, DiagnosticDriverModeWithoutTheDriver)
{
    Host.FilePresent = false;
    std::string output;
    // Without the fall-back flag a missing driver fails the start, and the layer is not marked
    // ready.
    EXPECT_EQ(Start(0, &output), KEL_STATUS_JX_DRIVER_NOT_INSTALLED);
    EXPECT_EQ(output, "Error: Connection to JX driver failed - please reinstall it!\n");
    EXPECT_EQ(KelOsState.OsReady, 0);

    // With 0x100 the same message is printed, but the start succeeds and continues in
    // native-driver mode.
    EXPECT_EQ(Start(0x100, &output), KEL_SUCCESS);
    EXPECT_EQ(output, "Error: Connection to JX driver failed - please reinstall it!\n");
    EXPECT_EQ(KelOsState.AccessMode, KEL_ACCESS_NATIVE_DRIVERS);
    EXPECT_EQ(KelOsState.OsReady, 1);

    // An unsafe module file counts as no module.
    Host.FilePresent = true;
    Host.FileMode = S_IFREG | 0666;
    EXPECT_EQ(Start(0, &output), KEL_STATUS_JX_DRIVER_NOT_INSTALLED);
    // Commands is not cleared in this test, so this covers the three starts together.
    EXPECT_FALSE(Ran(LOAD));
}

TEST_F(KelJxStartupTest, QuietNativeDriverModeNeverTouchesTheDriver)
{
    std::string output;
    ASSERT_EQ(Start(0x01000001, &output), KEL_SUCCESS);
    EXPECT_EQ(output, "");
    EXPECT_EQ(KelOsState.AccessMode, KEL_ACCESS_NATIVE_DRIVERS);
    EXPECT_FALSE(KelIsJxDriverConnected());
    EXPECT_EQ(KelExitOs(), KEL_SUCCESS);
    // Not even the command that asks whether the module is loaded has run, at start or at exit.
    EXPECT_TRUE(Host.Commands.empty());
    EXPECT_TRUE(Host.Calls.empty());
}

}  // namespace
}  // namespace kel_jx_driver_test

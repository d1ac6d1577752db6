// The kernel side of the simulated drivers: signature checks, the four native callbacks,
// fault knobs, the Jx interface and the legacy character devices.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/sim_drivers.h"
#include "sim/sim_platform.h"
#include "tests/unit/sim_test_host.h"

namespace sim_drivers_test {
namespace {

using simtest::SimHostTest;
using Signature = simtest::NativeSignature;

struct JxSignature {
    JxSignature()
    {
        for (uint32_t id = 16; id <= 19; id++) {
            Callbacks.push_back(vmk_MgmtCallbackInfo{VMK_MGMT_CALLBACK_LOCATION_KERNEL, id, 1,
                                                     {sim::JX_REQUEST_SIZE, 0},
                                                     {VMK_MGMT_PARAM_DIRECTION_INOUT, 0}});
        }
        Record.version = sim::JX_SIGNATURE_VERSION;
        std::strncpy(Record.name, sim::JX_SIGNATURE_NAME, sizeof(Record.name) - 1);
        std::strncpy(Record.vendor, sim::JX_SIGNATURE_VENDOR, sizeof(Record.vendor) - 1);
        Record.numCallbacks = 4;
        Record.callbacks = Callbacks.data();
    }
    std::vector<vmk_MgmtCallbackInfo> Callbacks;
    vmk_MgmtApiSignature Record{};
};

// A field of a packed record by value: gtest must not bind a reference to it.
template <typename T>
T Copy(T Value)
{
    return Value;
}

class SimDriversTest : public SimHostTest {
protected:
    vmk_MgmtUserHandle Open(const char* SignatureName)
    {
        Signature signature(SignatureName);
        vmk_MgmtUserHandle handle = 0;
        EXPECT_EQ(Platform().MgmtUserInit(&signature.Record, 0, &handle), 0) << SignatureName;
        return handle;
    }

    template <typename Request>
    int Invoke(vmk_MgmtUserHandle Handle, uint32_t CallbackId, uint64_t DeviceHandle, Request& Record)
    {
        Record.Status = KEL_BASE_DRIVER_STATUS_PRESET;
        return Platform().MgmtUserCallbackInvoke(Handle, 0, CallbackId, &DeviceHandle, &Record);
    }

    KEL_BASE_DRIVER_DEVICE_LIST_REQUEST Devices(vmk_MgmtUserHandle Handle)
    {
        KEL_BASE_DRIVER_DEVICE_LIST_REQUEST request{};
        EXPECT_EQ(Invoke(Handle, 18, 0, request), 0);
        EXPECT_EQ(Copy(request.Status), 0);
        return request;
    }

    // The device handle of the uvon function at 3b:00.0.
    uint64_t FirstUvonDevice(vmk_MgmtUserHandle Handle) { return Devices(Handle).Devices[0].DeviceHandle; }

    KEL_BASE_DRIVER_NVM_REQUEST RegisterTransaction(uint32_t Command, uint32_t Offset, uint32_t Value, uint16_t DeviceId)
    {
        KEL_BASE_DRIVER_NVM_REQUEST request{};
        request.Command = Command;
        request.Config = static_cast<uint32_t>(DeviceId) << 16 | KEL_NVM_TRANSACTION_FIRST;
        request.Offset = Offset;
        request.Length = 4;
        std::memcpy(request.Data, &Value, sizeof(Value));
        return request;
    }
};

TEST_F(SimDriversTest, EveryInstalledDriverOpensWithItsSignature)
{
    UseHost();
    for (const KEL_BASE_DRIVER_NAMES& names : KelBaseDriverNames) {
        EXPECT_NE(Open(names.SignatureName), 0u);
    }
    EXPECT_EQ(SavedCounters().at("mgmt.tolvan_ens.init"), 1u);
}

TEST_F(SimDriversTest, SignatureMismatchesAreRefused)
{
    UseHost();
    struct Case {
        const char* What;
        void (*Spoil)(Signature&);
    };
    const Case cases[] = {
        {"version", [](Signature& s) { s.Record.version = 0x01000901; }},
        {"vendor", [](Signature& s) { std::strcpy(s.Record.vendor, "Korva Corporation "); }},
        {"callback count", [](Signature& s) { s.Record.numCallbacks = 3; }},
        {"callback id", [](Signature& s) { s.Callbacks[1].callbackId = 20; }},
        {"repeated id", [](Signature& s) { s.Callbacks[1].callbackId = 16; }},
        {"location", [](Signature& s) { s.Callbacks[0].location = 0; }},
        {"request size", [](Signature& s) { s.Callbacks[3].parmSizes[1] = 5004; }},
        {"handle size", [](Signature& s) { s.Callbacks[2].parmSizes[0] = 4; }},
        {"direction", [](Signature& s) { s.Callbacks[0].parmTypes[1] = VMK_MGMT_PARAM_DIRECTION_OUT; }},
        {"parameter count", [](Signature& s) { s.Callbacks[0].numParms = 1; }},
    };
    for (const Case& test : cases) {
        Signature signature("uvon_DrvMgmtToKernel");
        test.Spoil(signature);
        vmk_MgmtUserHandle handle = 0;
        EXPECT_EQ(Platform().MgmtUserInit(&signature.Record, 0, &handle), -EINVAL) << test.What;
    }
    Signature unknown("uvonx_DrvMgmtToKernel");
    vmk_MgmtUserHandle handle = 0;
    EXPECT_EQ(Platform().MgmtUserInit(&unknown.Record, 0, &handle), -ENOENT);
    EXPECT_EQ(SavedCounters().at("mgmt.uvon.signature_refused"), std::size(cases));
}

TEST_F(SimDriversTest, AbsentOrUninstalledDriverDoesNotOpen)
{
    UseHost("demo", [](sim::SimHost& host) {
        host.Drivers["uvon"].Present = false;
        host.Drivers["qorvn"].Installed = false;
    });
    for (const char* name : {"uvon_DrvMgmtToKernel", "qorvn_DrvMgmtToKernel"}) {
        Signature signature(name);
        vmk_MgmtUserHandle handle = 0;
        EXPECT_NE(Platform().MgmtUserInit(&signature.Record, 0, &handle), 0) << name;
    }
}

TEST_F(SimDriversTest, DeviceListsHoldEachDriversOwnFunctions)
{
    UseHost();
    const KEL_BASE_DRIVER_DEVICE_LIST_REQUEST uvon = Devices(Open("uvon_DrvMgmtToKernel"));
    ASSERT_EQ(uvon.Count, 2);
    EXPECT_EQ(uvon.Devices[0].Bus, 0x3b);
    EXPECT_EQ(uvon.Devices[1].DeviceFunction, 1 << 5);
    EXPECT_NE(Copy(uvon.Devices[0].DeviceHandle), Copy(uvon.Devices[1].DeviceHandle));
    EXPECT_EQ(Devices(Open("qorvn_DrvMgmtToKernel")).Devices[0].Bus, 0x5e);
    EXPECT_EQ(Devices(Open("paskn_DrvMgmtToKernel")).Count, 0);
}

TEST_F(SimDriversTest, PciConfigurationAndDriverVersion)
{
    UseHost();
    const vmk_MgmtUserHandle handle = Open("uvon_DrvMgmtToKernel");
    KEL_BASE_DRIVER_INFO_REQUEST request{};
    request.Type = KEL_BASE_DRIVER_INFO_PCI_CONFIG;
    ASSERT_EQ(Invoke(handle, 17, FirstUvonDevice(handle), request), 0);
    EXPECT_EQ(Copy(request.Status), 0);
    EXPECT_EQ(Copy(request.PciConfig[0]), 0x15928086u);
    EXPECT_EQ(Copy(request.PciConfig[4]) & 0x7, 0x4u) << "BAR 0 decodes 64-bit memory";
    EXPECT_EQ(Copy(request.PciConfig[11]), 0x00028086u) << "subsystem IDs";

    request = {};
    request.Type = KEL_BASE_DRIVER_INFO_PCI_CONFIG;
    ASSERT_EQ(Invoke(handle, 17, 0x1234, request), 0);
    EXPECT_EQ(Copy(request.Status), sim::DRIVER_STATUS_NO_DEVICE);

    request = {};
    request.Type = KEL_BASE_DRIVER_INFO_DRIVER;
    ASSERT_EQ(Invoke(handle, 17, 0, request), 0);
    EXPECT_EQ(Copy(request.Status), 0);
    EXPECT_STREQ(request.Driver.Version, "1.14.2.0");

    request = {};
    request.Type = 2;
    ASSERT_EQ(Invoke(handle, 17, 0, request), 0);
    EXPECT_EQ(Copy(request.Status), sim::DRIVER_STATUS_INVALID);
}

TEST_F(SimDriversTest, OverlongVersionFillsTheFieldWithoutTerminator)
{
    UseHost("demo", [](sim::SimHost& host) { host.Drivers["uvon"].VersionOverlong = true; });
    const vmk_MgmtUserHandle handle = Open("uvon_DrvMgmtToKernel");
    KEL_BASE_DRIVER_INFO_REQUEST request{};
    request.Type = KEL_BASE_DRIVER_INFO_DRIVER;
    ASSERT_EQ(Invoke(handle, 17, 0, request), 0);
    EXPECT_EQ(strnlen(request.Driver.Version, sizeof(request.Driver.Version)), sizeof(request.Driver.Version));
    EXPECT_EQ(Copy(request.Status), 0);
}

TEST_F(SimDriversTest, RegisterAccessAndPciDataOnCallback16)
{
    UseHost();
    const vmk_MgmtUserHandle handle = Open("uvon_DrvMgmtToKernel");
    const uint64_t device = FirstUvonDevice(handle);
    KEL_BASE_DRIVER_REGISTER_REQUEST request{};
    request.Type = KEL_BASE_DRIVER_REQUEST_REGISTER;
    request.Register.Operation = KEL_BASE_DRIVER_OPERATION_WRITE;
    request.Register.Offset = 0x8000;
    request.Register.Value = 0xA5A55A5A;
    ASSERT_EQ(Invoke(handle, 16, device, request), 0);
    EXPECT_EQ(Copy(request.Status), 0);
    request.Register.Operation = KEL_BASE_DRIVER_OPERATION_READ;
    request.Register.Value = 0;
    ASSERT_EQ(Invoke(handle, 16, device, request), 0);
    EXPECT_EQ(Copy(request.Register.Value), 0xA5A55A5Au);

    request.Register.Offset = 0x2000000;  // one past BAR 0
    ASSERT_EQ(Invoke(handle, 16, device, request), 0);
    EXPECT_EQ(Copy(request.Status), sim::DRIVER_STATUS_INVALID);

    request = {};
    request.Type = KEL_BASE_DRIVER_REQUEST_PCI_DATA;
    request.PciData.Offset = 0x100;
    request.PciData.DwordCount = 1;
    ASSERT_EQ(Invoke(handle, 16, device, request), 0);
    EXPECT_EQ(Copy(request.Status), 0);
    uint32_t header = 0;
    std::memcpy(&header, request.PciData.Data, sizeof(header));
    EXPECT_EQ(header & 0xFFFF, 0x0001u) << "first extended capability";
    request.PciData.DwordCount = 25;
    ASSERT_EQ(Invoke(handle, 16, device, request), 0);
    EXPECT_EQ(Copy(request.Status), sim::DRIVER_STATUS_INVALID);

    const sim::SimCounters counters = SavedCounters();
    EXPECT_EQ(counters.at("registers.write"), 1u);
    EXPECT_EQ(counters.at("registers.read"), 1u);
    EXPECT_EQ(counters.at("registers.refused"), 1u);
    EXPECT_EQ(counters.at("mgmt.uvon.cb16"), 5u);
}

// Every family's register accesses are counted once in the host's register counters.
TEST_F(SimDriversTest, RegisterAccessesAreCountedOncePerFamily)
{
    for (const char* name : {"uvon_DrvMgmtToKernel", "qorvn_DrvMgmtToKernel"}) {
        UseHost();
        const sim::SimCounters before = SavedCounters();
        const vmk_MgmtUserHandle handle = Open(name);
        KEL_BASE_DRIVER_REGISTER_REQUEST request{};
        request.Type = KEL_BASE_DRIVER_REQUEST_REGISTER;
        request.Register.Operation = KEL_BASE_DRIVER_OPERATION_READ;
        request.Register.Offset = 0x8;
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(Invoke(handle, 16, Devices(handle).Devices[0].DeviceHandle, request), 0) << name;
            EXPECT_EQ(Copy(request.Status), 0) << name;
        }
        const sim::SimCounters counters = SavedCounters();
        const auto count = [](const sim::SimCounters& Counters, const char* Name) {
            const auto found = Counters.find(Name);
            return found == Counters.end() ? uint64_t{0} : found->second;
        };
        EXPECT_EQ(count(counters, "registers.read") - count(before, "registers.read"), 3u) << name;
        EXPECT_EQ(count(counters, "registers.write"), count(before, "registers.write")) << name;
    }
}

TEST_F(SimDriversTest, RegisterTransactionsOnTheNvmCallback)
{
    UseHost();
    const vmk_MgmtUserHandle handle = Open("uvon_DrvMgmtToKernel");
    const uint64_t device = FirstUvonDevice(handle);
    KEL_BASE_DRIVER_NVM_REQUEST write = RegisterTransaction(KEL_NVM_COMMAND_WRITE, 0x81000, 0x12345678, 0x1592);
    ASSERT_EQ(Invoke(handle, 19, device, write), 0);
    EXPECT_EQ(Copy(write.Status), 0);
    KEL_BASE_DRIVER_NVM_REQUEST read = RegisterTransaction(KEL_NVM_COMMAND_READ, 0x81000, 0, 0x1592);
    ASSERT_EQ(Invoke(handle, 19, device, read), 0);
    uint32_t value = 0;
    std::memcpy(&value, read.Data, sizeof(value));
    EXPECT_EQ(value, 0x12345678u);

    KEL_BASE_DRIVER_NVM_REQUEST foreign = RegisterTransaction(KEL_NVM_COMMAND_READ, 0x81000, 0, 0x1583);
    ASSERT_EQ(Invoke(handle, 19, device, foreign), 0);
    EXPECT_EQ(Copy(foreign.Status), sim::DRIVER_STATUS_INVALID) << "the adapter field names another device";

    KEL_BASE_DRIVER_NVM_REQUEST module = read;
    module.Config = 0x1592u << 16 | 0x300 | 7;  // the option ROM, which the drivers do not keep
    module.Length = 4096;
    ASSERT_EQ(Invoke(handle, 19, device, module), 0);
    EXPECT_EQ(Copy(module.Status), sim::DRIVER_STATUS_NOT_IMPLEMENTED);

    module.Length = 4097;
    ASSERT_EQ(Invoke(handle, 19, device, module), 0);
    EXPECT_EQ(Copy(module.Status), sim::DRIVER_STATUS_INVALID);
}

// The driver reads the header and the bytes a request names, and writes back the status
// and the bytes it answers: a caller that leaves the rest of the record as it was finds
// it as it was, and nothing in the rest changes the answer.
TEST_F(SimDriversTest, NvmRequestsTouchOnlyTheHeaderTheirDataAndTheStatus)
{
    UseHost();
    const vmk_MgmtUserHandle handle = Open("qorvn_DrvMgmtToKernel");
    const uint64_t device = Devices(handle).Devices[0].DeviceHandle;
    constexpr uint8_t Filler = 0xA5;
    struct Case {
        const char* What;
        uint32_t Command;
        uint32_t Length;
        uint32_t Value;
        int32_t Status;
        size_t Answered;  // data bytes the driver writes
    };
    const Case cases[] = {
        {"register write", KEL_NVM_COMMAND_WRITE, 4, 0x01020304, 0, 0},
        {"register read", KEL_NVM_COMMAND_READ, 4, 0, 0, 4},
        {"a chunk beyond the limit", KEL_NVM_COMMAND_READ, KEL_BASE_DRIVER_NVM_CHUNK_MAX + 1, 0,
         sim::DRIVER_STATUS_INVALID, 0},
    };
    for (const Case& test : cases) {
        KEL_BASE_DRIVER_NVM_REQUEST request;
        std::memset(&request, Filler, sizeof(request));
        request.Zero = 0;
        request.Command = test.Command;
        request.Config = 0x1583u << 16 | KEL_NVM_TRANSACTION_FIRST;
        request.Offset = 0x3000;
        request.Length = test.Length;
        if (test.Command == KEL_NVM_COMMAND_WRITE) {
            std::memcpy(request.Data, &test.Value, sizeof(test.Value));
        }
        ASSERT_EQ(Invoke(handle, 19, device, request), 0) << test.What;
        EXPECT_EQ(Copy(request.Status), test.Status) << test.What;
        const size_t untouched = test.Command == KEL_NVM_COMMAND_WRITE ? 4 : test.Answered;
        EXPECT_TRUE(std::all_of(request.Data + untouched, request.Data + sizeof(request.Data),
                                [](uint8_t Byte) { return Byte == Filler; }))
            << test.What << ": bytes past the request's data changed";
        if (test.Answered != 0) {
            uint32_t value = 0;
            std::memcpy(&value, request.Data, sizeof(value));
            EXPECT_EQ(value, 0x01020304u) << test.What;
        }
    }
}

// The index from device handles to functions follows the host when it changes under a
// running session: a function given to another driver, one added, one removed.
TEST_F(SimDriversTest, DeviceHandlesFollowTheHostWhenItChanges)
{
    UseHost();
    const vmk_MgmtUserHandle uvon = Open("uvon_DrvMgmtToKernel");
    const vmk_MgmtUserHandle qorvn = Open("qorvn_DrvMgmtToKernel");
    sim::SimHost& host = sim::CurrentSession()->Host;
    auto deviceIdAt = [&](vmk_MgmtUserHandle Interface, uint64_t Device) -> int64_t {
        KEL_BASE_DRIVER_INFO_REQUEST request{};
        request.Type = KEL_BASE_DRIVER_INFO_PCI_CONFIG;
        EXPECT_EQ(Invoke(Interface, 17, Device, request), 0);
        return Copy(request.Status) == 0 ? int64_t{Copy(request.PciConfig[0]) >> 16} : Copy(request.Status);
    };
    const uint64_t second = sim::DeviceHandleOf(host.Functions[1]);  // 3b:00.1, uvon's
    ASSERT_EQ(deviceIdAt(uvon, second), 0x1592);

    host.Functions[1].Driver = "qorvn";
    EXPECT_EQ(deviceIdAt(uvon, second), sim::DRIVER_STATUS_NO_DEVICE) << "no longer uvon's";
    EXPECT_EQ(deviceIdAt(qorvn, second), 0x1592) << "qorvn's now";

    sim::SimFunction added = host.Functions[0];
    added.Bus = 0x77;
    added.Vmnic.clear();
    added.DeviceId = 0x1593;
    host.Functions.push_back(added);
    EXPECT_EQ(deviceIdAt(uvon, sim::DeviceHandleOf(added)), 0x1593) << "a function added";

    const uint64_t first = sim::DeviceHandleOf(host.Functions[0]);
    host.Functions.erase(host.Functions.begin());
    EXPECT_EQ(deviceIdAt(uvon, first), sim::DRIVER_STATUS_NO_DEVICE) << "a function removed";
    EXPECT_EQ(deviceIdAt(qorvn, second), 0x1592) << "the others moved up and are still found";
    EXPECT_EQ(deviceIdAt(uvon, sim::DeviceHandleOf(added)), 0x1593);
}

TEST_F(SimDriversTest, BusyAndReconfigurationKnobsSpoilTheirCountThenStop)
{
    UseHost("demo", [](sim::SimHost& host) {
        host.Faults.Reconfiguring = 1;
        host.Faults.Busy = 2;
        host.Faults.BusyAgain = 1;
    });
    const vmk_MgmtUserHandle handle = Open("uvon_DrvMgmtToKernel");
    const uint64_t device = FirstUvonDevice(handle);
    std::vector<int32_t> statuses;
    for (int attempt = 0; attempt < 5; attempt++) {
        KEL_BASE_DRIVER_NVM_REQUEST read = RegisterTransaction(KEL_NVM_COMMAND_READ, 0x9E880, 0, 0x1592);
        ASSERT_EQ(Invoke(handle, 19, device, read), 0);
        statuses.push_back(Copy(read.Status));
    }
    EXPECT_EQ(statuses, (std::vector<int32_t>{4096, -16, -16, -11, 0}));
    const sim::SimHost saved = SavedHost();
    EXPECT_EQ(saved.Faults.Busy, 0u) << "spent answers stay spent for the next run";
    EXPECT_EQ(saved.Faults.Reconfiguring, 0u);
}

TEST_F(SimDriversTest, InvokeFailuresFailInTheLibraryWithoutReachingTheDriver)
{
    UseHost("demo", [](sim::SimHost& host) { host.Faults.InvokeFailures = 1; });
    const vmk_MgmtUserHandle handle = Open("uvon_DrvMgmtToKernel");
    KEL_BASE_DRIVER_DEVICE_LIST_REQUEST request{};
    EXPECT_NE(Invoke(handle, 18, 0, request), 0);
    EXPECT_EQ(Copy(request.Status), KEL_BASE_DRIVER_STATUS_PRESET);
    EXPECT_EQ(Invoke(handle, 18, 0, request), 0);
    EXPECT_EQ(Platform().MgmtUserDestroy(handle), 0);
    EXPECT_NE(Invoke(handle, 18, 0, request), 0) << "a destroyed handle";
    EXPECT_NE(Platform().MgmtUserDestroy(handle), 0);
}

TEST_F(SimDriversTest, JxInterfaceOpensOnlyWhileLoaded)
{
    UseHost();
    JxSignature signature;
    vmk_MgmtUserHandle handle = 0;
    EXPECT_NE(Platform().MgmtUserInit(&signature.Record, 0, &handle), 0);
    int status = -1;
    Platform().RunCommand("vmkload_mod /var/log/vmware/ojxesxin64e.ko", nullptr, 0, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Platform().MgmtUserInit(&signature.Record, 0, &handle), 0);

    std::vector<uint8_t> request(sim::JX_REQUEST_SIZE);
    const uint64_t version = 9;
    std::memcpy(request.data(), &version, sizeof(version));
    ASSERT_EQ(Platform().MgmtUserCallbackInvoke(handle, 0, 19, request.data(), nullptr), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(request.data() + 16), "1.0.2.1");
    const uint64_t unknown = 77;
    std::memcpy(request.data(), &unknown, sizeof(unknown));
    EXPECT_NE(Platform().MgmtUserCallbackInvoke(handle, 0, 16, request.data(), nullptr), 0);

    JxSignature wrong;
    std::strcpy(wrong.Record.vendor, "Korva Corporation");
    EXPECT_EQ(Platform().MgmtUserInit(&wrong.Record, 0, &handle), -EINVAL) << "the vendor ends with a blank";
}

TEST_F(SimDriversTest, LegacyCharacterDeviceAnswersRegisterIoctl)
{
    UseHost("demo", [](sim::SimHost& host) {
        host.Drivers["net-tolva"].Installed = true;
        host.Drivers["net-tolva"].Present = true;
        host.Functions[2].Driver = "net-tolva";
    });
    EXPECT_LT(Platform().OpenCharDevice("/dev/char/vmkdriver/vmnic0", 2), 0) << "a native driver's function";
    const int descriptor = Platform().OpenCharDevice("/dev/char/vmkdriver/vmnic2", 2);
    ASSERT_GT(descriptor, 0);

    uint32_t access[3] = {KEL_BASE_DRIVER_OPERATION_WRITE, 0x100, 0xCAFE};
    struct {
        char Name[16];
        void* Data;
    } interfaceRequest{{}, access};
    EXPECT_EQ(Platform().IoctlCharDevice(descriptor, sim::LEGACY_IOCTL_REGISTER, &interfaceRequest), 0);
    access[0] = KEL_BASE_DRIVER_OPERATION_READ;
    access[2] = 0;
    EXPECT_EQ(Platform().IoctlCharDevice(descriptor, sim::LEGACY_IOCTL_REGISTER, &interfaceRequest), 0);
    EXPECT_EQ(access[2], 0xCAFEu);
    EXPECT_EQ(Platform().IoctlCharDevice(descriptor, 0x1234, &interfaceRequest), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(Platform().CloseCharDevice(descriptor), 0);
    EXPECT_EQ(Platform().IoctlCharDevice(descriptor, sim::LEGACY_IOCTL_REGISTER, &interfaceRequest), -1);
}

}  // namespace
}  // namespace sim_drivers_test

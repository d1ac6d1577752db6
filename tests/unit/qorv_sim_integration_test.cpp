// The module-5 hardware layer against the simulated module-5 adapter itself, driven as
// the adapter module drives it, on each road: the admin pass-through of the native or the
// legacy driver (registers through the driver too), and the layer's own rings over the
// diagnostic driver's DMA memory. Shared-code set-up, flags and resets, ring set-up and
// sends with their faults and events, the driver's readiness, busy retries and write-back
// checks, the firmware's commands, the NVM resource and its waits, Shadow RAM reads and
// the checksum, the part number, capability discovery and the status texts.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_capabilities.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/qorv_module_fixture.h"
#include "tests/unit/sim_test_host.h"

namespace qorv_sim_integration_test {
namespace {

constexpr uint8_t Bus = 0x5e;  // the demo host's module-5 adapter (0x1583, MAC type 1)
constexpr uint16_t MacType3Device = 0x37D0;
// Both the length asked for when BAR 0 is mapped and the size the native road claims in the
// register slot test. The last 32-bit register therefore sits at 0x3FFFFC, and 0x400000 is the
// first offset the slots refuse.
constexpr uint32_t RegisterWindow = 0x400000;
// Nanoseconds in one millisecond, the unit of the host's virtual clock. NowMs divides by it, so
// the durations the tests compare are whole milliseconds of simulated time and do not depend on
// how fast the test machine is.
constexpr uint64_t Millisecond = 1000000;

using HostChange = std::function<void(sim::SimHost&)>;

// The adapter driven by the legacy driver: its character device instead of a management
// interface carries the same requests.
void LegacyDriver(sim::SimHost& Host)
{
    Host.Drivers["net-qorv"].Installed = true;
    Host.Drivers["net-qorv"].Present = true;
    for (sim::SimFunction& function : Host.Functions) {
        // The change covers each function on the adapter's bus, because a test may open function 1
        // as well as function 0 and both must then be served by the same driver.
        if (function.Bus == Bus) {
            function.Driver = "net-qorv";
        }
    }
}

// The roads a module-5 command travels: the driver's admin pass-through (native or
// legacy driver), or the layer's own rings.
struct Road {
    // Appears in the SCOPED_TRACE of the tests that loop over roads, so a failure tells which road
    // it came from.
    const char* Name;
    uint32_t OsFlags;
    // Chooses between two set-ups. True: registers go through the driver's read and write calls
    // and no rings are created. False: BAR 0 is mapped and ReachFirmware brings up the layer's own
    // rings.
    bool Native;
    // A change applied to the host description before the OS layer starts; null leaves the demo
    // host's driver as it is. The native and legacy roads have the same flags and the same Native
    // value, so this pointer alone tells them apart.
    void (*Driver)(sim::SimHost&);
};
constexpr Road NativeRoad = {"native driver", 0x01000001, true, nullptr};
constexpr Road LegacyRoad = {"legacy driver", 0x01000001, true, LegacyDriver};
constexpr Road RingRoad = {"diagnostic driver rings", 0x01000000, false, nullptr};
constexpr Road Roads[] = {NativeRoad, LegacyRoad, RingRoad};
// For tests that call the driver's admin functions directly or count requests on its channel,
// which the ring road does not use.
constexpr Road DriverRoads[] = {NativeRoad, LegacyRoad};

// The adapter's board in the host description.
sim::SimQorvDescription& Board(sim::SimHost& Host)
{
    // The board hangs on function 0 of the adapter, whichever function a test opens. Marking it
    // present is a side effect that Open relies on: it calls Board once and drops the result, just
    // to switch the board on.
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == Bus && function.Function == 0) {
            function.Qorv.Present = true;
            return function.Qorv;
        }
    }
    // ADD_FAILURE records the failure and carries on, so the function still has to return a
    // reference; the first function's board serves for that while the test is already marked
    // failed.
    ADD_FAILURE() << "no module-5 adapter";
    return Host.Functions.front().Qorv;
}

// Every function of the adapter answers to another device ID.
HostChange DeviceId(uint16_t Id)
{
    // Id is captured by value because the returned change runs later, when Open builds the host,
    // after this call has ended.
    return [Id](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Bus) {
                function.DeviceId = Id;
            }
        }
    };
}

// Faults a test arms at the first admin submission through the driver, past the
// readiness wait that comes before it.
std::function<void(sim::SimFaults&)> ArmAtSubmission;

void ArmIfSubmission(uint32_t Command, uint32_t Config)
{
    // Status reads of the readiness wait use the read command and so do not match; the first write
    // that carries an admin command does. The same check serves the native and the legacy hook.
    if (ArmAtSubmission && Command == KEL_NVM_COMMAND_WRITE &&
        (Config & KEL_NVM_CONFIG_TRANSACTION_MASK) == KEL_NVM_TRANSACTION_AQ_COMMAND) {
        ArmAtSubmission(sim::CurrentSession()->Host.Faults);
        // The hook fires once. With Busy = 3 the submission is repeated after a busy answer and
        // passes here again; arming anew each time would set the count back to 3 and the command
        // would never get through.
        ArmAtSubmission = nullptr;
    }
}

// Status bytes the simulated driver never reports (reading, writing, its error, an unknown
// value), answered in turn to the native driver's status reads in its place.
std::deque<uint8_t> StatusBytes;
// Compared with the masked config value without a shift: a read whose module field is 15 is the
// driver's status read, the one request that StatusBytes may answer.
constexpr uint32_t DriverStatusModule = 15;

int InvokeArming(vmk_MgmtUserHandle Handle, uint64_t Instance, uint32_t CallbackId, void* Parameter1, void* Parameter2)
{
    // Parameter2 has this type for the NVM callback, so the pointer is followed once the callback
    // ID has matched and it is not null.
    auto* request = static_cast<KEL_BASE_DRIVER_NVM_REQUEST*>(Parameter2);
    if (CallbackId == KEL_BASE_DRIVER_CALLBACK_NVM && request != nullptr) {
        // The fault is armed before the request is passed on, so it already applies to this very
        // submission and not to the next one.
        ArmIfSubmission(request->Command, request->Config);
        if (!StatusBytes.empty() && request->Command == KEL_NVM_COMMAND_READ &&
            (request->Config & KEL_NVM_CONFIG_TRANSACTION_MASK) == KEL_NVM_TRANSACTION_AQ_COMMAND &&
            (request->Config & KEL_NVM_CONFIG_MODULE_MASK) == DriverStatusModule) {
            // A scripted answer ends here with success and one status byte, and the simulated
            // driver does not see the request. Bytes are taken from the front: {3, 4, 1} gives
            // busy, busy, then reading. Once the queue is empty, reads go to the simulated driver
            // again.
            request->Data[0] = StatusBytes.front();
            StatusBytes.pop_front();
            request->Status = 0;
            return 0;
        }
    }
    return SimGetBuiltInPlatform()->MgmtUserCallbackInvoke(Handle, Instance, CallbackId, Parameter1, Parameter2);
}

// The legacy driver's request: an interface-request record whose data pointer leads to
// the NVM access record.
int IoctlArming(int Descriptor, unsigned long Request, void* Argument)
{
    // The record starts with the 16-byte interface name and the data pointer follows it. The
    // pointer is copied out with memcpy because Argument arrives untyped. StatusBytes has no
    // counterpart on this road, so the test that scripts them opens the native one.
    constexpr size_t NameSize = 16;
    void* record = nullptr;
    if (Argument != nullptr) {
        std::memcpy(&record, static_cast<uint8_t*>(Argument) + NameSize, sizeof(record));
    }
    // Other requests pass through untouched. For this one the header is copied and looked at,
    // while the caller's record itself goes on unchanged to the simulated driver.
    if (Request == KEL_LEGACY_NVM_IOCTL && record != nullptr) {
        KEL_NVM_ACCESS_COMMAND header;
        std::memcpy(&header, record, sizeof(header));
        ArmIfSubmission(header.Command, header.Config);
    }
    return SimGetBuiltInPlatform()->IoctlCharDevice(Descriptor, Request, Argument);
}

// One test may call Open or Start many times, once per road and case. Each call closes the
// previous host and makes a new one, so the counters start from zero and tests can compare them
// with absolute numbers, as long as Start's own commands are counted in.
class QorvSimIntegrationTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Root = Directory;
        // The table starts as a full copy of the simulator's, and just the two calls that carry
        // admin commands are replaced. Both replacements hand on to the built-in table, not to
        // this copy, which would make them call themselves.
        Table = *SimGetBuiltInPlatform();
        Table.MgmtUserCallbackInvoke = InvokeArming;
        Table.IoctlCharDevice = IoctlArming;
    }

    void TearDown() override
    {
        // The adapter and the OS layer are given back while the simulated host still exists.
        // Directory then returns to the one the base class set up, since Open moves it to a
        // subdirectory for each host.
        Close();
        Directory = Root;
        SimHostTest::TearDown();
    }

    // A fresh demo host of its own (changed by Change) on the virtual clock, the OS layer
    // started on the road, and one function of the adapter set up at the OS level with the
    // register slots of the road: the adapter module's set-up before the shared code.
    void Open(const Road& R, const HostChange& Change = {}, uint8_t Pf = 0)
    {
        // Makes Open repeatable: whatever the previous case left up is taken down first, and after
        // a failed set-up just the parts that were reached.
        Close();
        // The number keeps growing within a test, so host-1, host-2 and so on get separate
        // directories and saved state of one case cannot reach the next.
        Directory = Root / ("host-" + std::to_string(++Hosts));
        std::filesystem::create_directories(Directory);
        UseHost("demo", [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            Board(Host);
            if (R.Driver != nullptr) {
                R.Driver(Host);
            }
            // Applied last, after the board is present and the road's driver is chosen, so a test
            // can override anything set before it.
            if (Change) {
                Change(Host);
            }
        });
        // The hooks must be in place before the OS layer starts, so that its requests to the
        // driver go through them from the first one on.
        VornSetPlatformForTesting(&Table);
        ASSERT_EQ(KelInitializeOsEx(R.OsFlags), KEL_SUCCESS);
        // Set as soon as the OS layer is up, before the later assertions that may leave this
        // function, so Close still shuts it down after a half-finished set-up.
        OsStarted = true;
        std::array<KEL_DEVICE_LOCATION, 32> scanned{};
        // Goes in as the room in the array and comes back as the number of locations found, which
        // bounds the search below.
        uint32_t count = static_cast<uint32_t>(scanned.size());
        ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        KEL_DEVICE_LOCATION location{};
        bool found = false;
        for (uint32_t index = 0; index < count && !found; index++) {
            // The search stops at the first match, and location keeps its zero value until then.
            // Only the bus and the function number are compared, not the device number, so the ARI
            // case, which moves the adapter to device 1, is found too.
            found = scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == Pf;
            location = found ? scanned[index] : location;
        }
        ASSERT_TRUE(found);
        KEL_DEVICE device{};
        ASSERT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS);
        ASSERT_EQ(_KelAllocateAdapterStructure(location, &Adapter), KEL_SUCCESS);
        Adapter->Magic = _KelGetAdapterMagic(Adapter);
        Adapter->VendorID = device.VendorID;
        Adapter->DeviceID = device.DeviceID;
        Adapter->SubsystemVendorID = device.SubsystemVendorID;
        Adapter->SubsystemID = device.SubsystemID;
        Adapter->RevisionID = device.RevisionID;
        ASSERT_EQ(_KelInitializeAdapterOs(location, &device, Adapter, 0), KEL_SUCCESS);
        if (R.Native) {
            // Reads go straight to the driver's function, while writes are kept in RoadWrite and
            // reached through RecordingWrite below. No window is mapped here, so Close has nothing
            // to unmap on these roads.
            Adapter->Operations.KelReadMacRegister32 = _KelBaseDriverReadRegister32;
            RoadWrite = _KelBaseDriverWriteRegister32;
        } else {
            const uint64_t bar0 = KelGetDeviceBarAddress(&device, 0, KEL_BAR_TYPE_MEMORY);
            // Passed by address, and the value it holds after the call becomes the window's size,
            // which Close later hands back together with the physical address to unmap.
            uint32_t length = RegisterWindow;
            ASSERT_EQ(KelMmapAddress(&Adapter->RegisterWindow, bar0, &length), KEL_SUCCESS);
            Adapter->RegisterWindowPhysical = bar0;
            Adapter->RegisterWindowSize = length;
            Adapter->Operations.KelReadMacRegister32 = _KelQorvReadMacRegister32;
            RoadWrite = _KelQorvWriteMacRegister32;
        }
        // Put in the slot after RoadWrite is set, since it forwards there. The record is cleared
        // with it, so writes of an earlier host do not show up in this one's list.
        Adapter->Operations.KelWriteMacRegister32 = RecordingWrite;
        Written.clear();
        // A fresh context for the shared code: flags, versions, ring state and NVM deadline of the
        // previous case would otherwise carry over. The identity fields are then copied from the
        // adapter, which is why this follows the adapter's set-up.
        Hw = qorv_hw{};
        Hw.hw_addr = static_cast<uint8_t*>(Adapter->RegisterWindow);
        Hw.adapter = Adapter;
        Hw.vendor_id = Adapter->VendorID;
        Hw.device_id = Adapter->DeviceID;
        Hw.subsystem_vendor_id = Adapter->SubsystemVendorID;
        Hw.subsystem_device_id = Adapter->SubsystemID;
        Hw.revision_id = Adapter->RevisionID;
        Hw.bus_func = KelLocationFunction(location);
        Hw.bus_device = KelLocationDevice(location);
        // Tests depend on these sizes. With 32 entries a ring's length register reads 0x80000020
        // and a head of 32 is out of range; with 4096-byte buffers a send of 4097 bytes is
        // refused.
        Hw.aq.num_arq_entries = 32;
        Hw.aq.num_asq_entries = 32;
        Hw.aq.arq_buf_size = 4096;
        Hw.aq.asq_buf_size = 4096;
        Hw.debug_mask = 0xFFFFFFFF;
        FunctionNumber = Pf;
        Native = R.Native;
    }

    // The firmware reached as the module reaches it: the layer's rings brought up, or
    // through the native driver the version read and the flags set.
    qorv_status ReachFirmware()
    {
        if (Native) {
            // The version answer goes straight into the context's own fields, because the flags
            // are worked out from them; setting the flags before the read would work from API
            // version 0.0.
            const qorv_status status =
                qorv_aq_get_firmware_version(&Hw, &Hw.aq.fw_maj_ver, &Hw.aq.fw_min_ver, &Hw.aq.fw_build,
                                             &Hw.aq.api_maj_ver, &Hw.aq.api_min_ver, nullptr);
            if (status == QORV_STATUS_SUCCESS) {
                qorv_set_hw_flags(&Hw);
            }
            return status;
        }
        // The ring set-up reads the version itself and can refuse the API. After a refusal RingsUp
        // stays false and Close does not try to shut the rings down.
        const qorv_status status = qorv_init_adminq(&Hw);
        RingsUp = status == QORV_STATUS_SUCCESS;
        return status;
    }

    // Open, the shared code set up and the firmware reached.
    void Start(const Road& R, const HostChange& Change = {}, uint8_t Pf = 0)
    {
        Open(R, Change, Pf);
        // In googletest an ASSERT in a helper leaves the helper, not the test that called it. A
        // failure here may therefore be followed by more from the test body; the first one is the
        // one to look at.
        ASSERT_EQ(qorv_init_shared_code(&Hw), QORV_STATUS_SUCCESS);
        ASSERT_EQ(ReachFirmware(), QORV_STATUS_SUCCESS);
    }

    void Close()
    {
        // A hook or status byte that a case did not use up must not hit the next host's first
        // command.
        ArmAtSubmission = nullptr;
        StatusBytes.clear();
        // The rings go first, since shutting them down still writes registers and may send a
        // command, which needs the mapping, the adapter and the OS layer. Each step is guarded and
        // clears its own flag or pointer, so a second Close does nothing twice.
        if (RingsUp) {
            qorv_shutdown_adminq(&Hw);
            RingsUp = false;
        }
        if (Adapter != nullptr) {
            if (Adapter->RegisterWindow != nullptr) {
                KelUnmapAddress(Adapter->RegisterWindow, Adapter->RegisterWindowPhysical, Adapter->RegisterWindowSize);
                Adapter->RegisterWindow = nullptr;
            }
            _KelReleaseAdapterOs(Adapter);
            _KelFreeAdapterStructure(Adapter);
            Adapter = nullptr;
        }
        if (OsStarted) {
            // The adapter has been released by now; the OS layer ends after it, and the platform
            // table is taken out last because the steps before still call through it.
            KelExitOs();
            _KelResetOsState();
            OsStarted = false;
        }
        VornSetPlatformForTesting(nullptr);
    }

    // The road's register slots with every write recorded on the way.
    static KEL_STATUS RecordingWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
    {
        // The write is noted before it is forwarded, so one the road refuses is listed as well.
        // The function is static because the adapter's slot is a plain function pointer, and for
        // the same reason RoadWrite and Written are static members.
        Written.emplace_back(Offset, Value);
        return RoadWrite(Handle, Offset, Value);
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    sim::SimFaults& Faults() { return Session().Host.Faults; }
    // The board as the firmware reads it during the session (the knobs count down there).
    sim::SimQorvDescription& LiveBoard() { return Board(Session().Host); }
    const sim::SimFunction& Function(uint8_t Number = 0) { return *Session().Host.FindFunction(0, Bus, 0, Number); }
    // A counter nothing has touched yet reads as 0, which lets tests check that a command was not
    // sent.
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
    uint64_t Opcodes(uint16_t Opcode)
    {
        // Builds the simulator's counter name with four upper-case hexadecimal digits: opcode
        // 0x0701 is counted as qorv.aq.0x0701 and 0x000A as qorv.aq.0x000A.
        char name[32];
        std::snprintf(name, sizeof(name), "qorv.aq.0x%04X", Opcode);
        return Counter(name);
    }
    uint64_t NowMs() { return Session().Host.VirtualNanoseconds / Millisecond; }

    // The version command handed to the driver as the layer hands it: its status, the
    // descriptor written back and the device time it took.
    KEL_STATUS DriverVersion(qorv_aq_desc* Desc, uint64_t* Ms)
    {
        // Opcode 0x0001 carries no data, hence the null buffer and the length of 0. The time
        // measured spans the readiness wait, the submission with its repeats and the fetching of
        // the write-back.
        qorv_fill_default_direct_cmd_desc(Desc, 0x0001);
        uint16_t length = 0;
        const uint64_t start = NowMs();
        const KEL_STATUS status = _KelQorvBaseDriverExecuteAqCommand(Adapter, Desc, nullptr, &length, false);
        *Ms = NowMs() - start;
        return status;
    }

    // A register as the device holds it, past either road.
    uint32_t DeviceRegister(uint32_t Offset)
    {
        // Asks the simulator directly, so the look leaves no trace in Written and does not depend
        // on the driver or mapping under test. FunctionNumber is the function last opened.
        uint32_t value = 0;
        EXPECT_TRUE(sim::QorvAccessRegister(Session(), Function(FunctionNumber), false, Offset, &value));
        return value;
    }

    // The simulated NVM as the firmware keeps it, past either road.
    template <typename Work>
    void WithNvm(Work&& Do)
    {
        qorvtest::WithNvm(Session(), Function(), Do);
    }
    std::vector<uint16_t> DeviceShadowRam() { return qorvtest::ShadowRam(Session(), Function()); }
    bool NvmHeld() { return qorvtest::NvmHeld(Session(), Function()); }

    using WriteSlot = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, uint32_t, uint32_t);
    // Set by Open to the write function of the current road; RecordingWrite calls it, so it has to
    // be set before the first register write.
    static inline WriteSlot RoadWrite = nullptr;
    static inline std::vector<std::pair<uint32_t, uint32_t>> Written;

    // The directory the base class made. Open derives the host directories from it and TearDown
    // puts it back.
    std::filesystem::path Root;
    int Hosts = 0;
    VORN_PLATFORM Table{};
    // These two flags and the Adapter pointer tell Close how far the set-up came. A test that
    // shuts the rings down by itself must clear RingsUp, or Close would do it again.
    bool OsStarted = false;
    bool RingsUp = false;
    bool Native = false;
    uint8_t FunctionNumber = 0;
    KEL_ADAPTER_STRUCTURE* Adapter = nullptr;
    qorv_hw Hw{};
};

// ---- shared-code set-up, flags and resets ----

TEST_F(QorvSimIntegrationTest, SharedCodeSetUpReadsTheBoardsRegisters)
{
    struct Case {
        const char* Name;
        HostChange Change;
        uint8_t Function;
        qorv_status Status;
        uint8_t Port;
        uint8_t PfId;
        uint8_t Blank;
    };
    const Case cases[] = {
        {"PF 0", {}, 0, QORV_STATUS_SUCCESS, 0, 0, 0},
        {"PF 1", {}, 1, QORV_STATUS_SUCCESS, 1, 1, 0},
        {"ARI: the PF by device and function",
         [](sim::SimHost& Host) {
             // With ARI the PF number is built from device and function together: device 1,
             // function 1 gives 1 * 8 + 1 = 9, while the port stays 1. Just the adapter's
             // functions move; the others keep their device number.
             Board(Host).Ari = true;
             for (sim::SimFunction& function : Host.Functions) {
                 function.Device = function.Bus == Bus ? 1 : function.Device;
             }
         },
         1, QORV_STATUS_SUCCESS, 1, 9, 0},
        {"blank flash", [](sim::SimHost& Host) { Board(Host).BlankNvm = true; }, 0, QORV_STATUS_NVM_BLANK_MODE, 0, 0, 1},
    };
    for (const Road& road : Roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            Open(road, c.Change, c.Function);
            EXPECT_EQ(qorv_init_shared_code(&Hw), c.Status);
            // These fields are checked for the blank flash too: the set-up reports blank mode but
            // has already filled in the MAC type, port, PF number and Shadow RAM size.
            EXPECT_EQ(Hw.mac_type, QORV_MAC_RUNDAL);
            EXPECT_EQ(Hw.port, c.Port);
            EXPECT_EQ(Hw.pf_id, c.PfId);
            // The module reads the port at the PF's own register beside the shared one: alike.
            EXPECT_EQ(qorv_rd32(&Hw, 0x1C0480 + 4 * Hw.pf_id) & 3, Hw.port);
            EXPECT_EQ(Hw.sr_words, 0x8000);
            EXPECT_EQ(Hw.nvm_blank, c.Blank);
            EXPECT_EQ(Hw.is_fpga, 0);
            EXPECT_EQ(Hw.link_refresh, 1);
        }
    }
}

TEST_F(QorvSimIntegrationTest, CapabilityFlagsFollowTheApiVersionTheFirmwareReports)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;  // 0: the board's own (MAC type 1)
        std::array<uint16_t, 2> Api;
        bool SkipApiCheck;
        qorv_status RingStatus;  // the API check belongs to the ring set-up
        uint64_t Flags;
    };
    // On MAC type 1, going from API 1.7 to 1.9 adds 0xE0 to the flags (0x1E to 0xFE), and 2.0
    // counts as newer than 1.9. On MAC type 3 the value 0x9 remains even at API 0.9. Version 1.10
    // has to compare as minor 10, above 9, not as a decimal fraction.
    const Case cases[] = {
        {"MAC type 1, API 1.7", 0, {1, 7}, false, QORV_STATUS_SUCCESS, 0x1E},
        {"MAC type 1, API 1.9", 0, {1, 9}, false, QORV_STATUS_SUCCESS, 0xFE},
        {"MAC type 1, API 2.0 allowed", 0, {2, 0}, true, QORV_STATUS_SUCCESS, 0xFE},
        {"MAC type 1, API 2.0", 0, {2, 0}, false, QORV_STATUS_WRONG_FW_API_VERSION, 0xFE},
        {"MAC type 3, API 1.4", MacType3Device, {1, 4}, false, QORV_STATUS_SUCCESS, 0x9},
        {"MAC type 3, API 1.10", MacType3Device, {1, 10}, false, QORV_STATUS_SUCCESS, 0x1FD},
        {"MAC type 3, API 0.9", MacType3Device, {0, 9}, false, QORV_STATUS_SUCCESS, 0x9},
    };
    for (const Road& road : Roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            Open(road, [&](sim::SimHost& Host) {
                Board(Host).ApiVersion = c.Api;
                if (c.DeviceId != 0) {
                    DeviceId(c.DeviceId)(Host);
                }
            });
            ASSERT_EQ(qorv_init_shared_code(&Hw), QORV_STATUS_SUCCESS);
            // Set between the two steps: the context is new after Open, and the check it switches
            // off happens when the rings come up.
            Hw.skip_api_check = c.SkipApiCheck ? 1 : 0;
            // The native road creates no rings, so API 2.0 is not refused there. The flags are
            // compared in either case: even the refused ring set-up leaves 0xFE behind.
            EXPECT_EQ(ReachFirmware(), road.Native ? QORV_STATUS_SUCCESS : c.RingStatus);
            EXPECT_EQ(Hw.aq.api_maj_ver, c.Api[0]);
            EXPECT_EQ(Hw.aq.api_min_ver, c.Api[1]);
            EXPECT_EQ(Hw.flags, c.Flags);
        }
    }
}

TEST_F(QorvSimIntegrationTest, PfResetWaitsOutAGlobalResetAndOtherwiseResetsThePf)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        Start(road);
        // Nothing in progress: the PF's own reset, done at once.
        uint64_t start = NowMs();
        EXPECT_EQ(qorv_pf_reset(&Hw), QORV_STATUS_SUCCESS);
        EXPECT_EQ(Counter("qorv.resets.pf"), 1u);
        EXPECT_EQ(NowMs() - start, 0u);
        EXPECT_EQ(DeviceRegister(0x92400) & 1, 0u);

        // A global reset running: polled in 100 ms steps until over, and the PF reset skipped.
        KelWriteMacRegister32(Adapter, 0xB8190, 2);
        // The write above started the reset, so the wait that follows meets it at its beginning.
        EXPECT_EQ(Counter("qorv.resets.global"), 1u);
        start = NowMs();
        EXPECT_EQ(qorv_pf_reset(&Hw), QORV_STATUS_SUCCESS);
        // Three steps of 100 ms. The PF counter stays at 1, the value from the first part of the
        // test, because the wait takes the place of a PF reset.
        EXPECT_EQ(NowMs() - start, 300u);
        EXPECT_EQ(Counter("qorv.resets.pf"), 1u) << "the global reset reset the PF";
        // And the global-reset poll alone.
        KelWriteMacRegister32(Adapter, 0xB8190, 1);
        // Two polls run out while the reset is still going on, and that is a failure of the call,
        // not of the reset. The next call, with 20 polls, picks up the same reset and sees it end.
        EXPECT_EQ(qorv_poll_globr(&Hw, 2), QORV_STATUS_RESET_FAILED);
        EXPECT_EQ(qorv_poll_globr(&Hw, 20), QORV_STATUS_SUCCESS);
        // The rings stop without a queue-shutdown command: the resets cleared their registers.
        if (RingsUp) {
            EXPECT_FALSE(qorv_check_asq_alive(&Hw));
        }
    }
}

// ---- rings over the diagnostic driver's DMA memory ----

TEST_F(QorvSimIntegrationTest, RingSetUpProgramsTheRegistersInOrderReadsTheVersionsAndShutdownUndoesIt)
{
    struct Case {
        const char* Name;
        uint8_t Tools;
        uint32_t SendBase, SendLength, SendHead, SendTail, ReceiveBase, ReceiveLength, ReceiveHead, ReceiveTail;
    };
    // The Tools set has the same layout as the PF set, 0x40 higher: 0x80000 becomes 0x80040 and
    // 0x80480 becomes 0x804C0.
    const Case cases[] = {
        {"PF set", 0, 0x80000, 0x80200, 0x80300, 0x80400, 0x80080, 0x80280, 0x80380, 0x80480},
        {"Tools set", 1, 0x80040, 0x80240, 0x80340, 0x80440, 0x800C0, 0x802C0, 0x803C0, 0x804C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(RingRoad);
        ASSERT_EQ(qorv_init_shared_code(&Hw), QORV_STATUS_SUCCESS);
        // The choice of register set must be made before the rings come up, so this test uses Open
        // and goes through the steps itself instead of calling Start.
        Hw.use_tools_aq = c.Tools;
        // Taken before the ring set-up, to compare with twice: after the set-up it must have grown
        // by 2 + 2 * 32 = 66 blocks, and after the shutdown it must be back at this number.
        const size_t blocks = Session().Kernel.Pool.BlockCount();
        Written.clear();
        ASSERT_EQ(ReachFirmware(), QORV_STATUS_SUCCESS);
        const uint64_t send = Hw.aq.asq.desc_buf.pa;
        const uint64_t receive = Hw.aq.arq.desc_buf.pa;
        // Each ring: cleared, pointed at its descriptors, then enabled with 32 entries.
        std::vector<std::pair<uint32_t, uint32_t>> order;
        // The expected order for one ring. The length register goes to 0 first, which disables the
        // ring before its base moves, and is written last with bit 31 and the 32 entries,
        // 0x80000020, once the address is complete. Base + 0x100 takes the upper half of the
        // 64-bit address.
        const auto ring = [&](uint32_t Base, uint32_t Length, uint32_t Head, uint32_t Tail, uint64_t Address) {
            const std::pair<uint32_t, uint32_t> writes[] = {
                {Length, 0},
                {Base + 0x100, 0},
                {Base, 0},
                {Head, 0},
                {Tail, 0},
                {Base, static_cast<uint32_t>(Address)},
                {Base + 0x100, static_cast<uint32_t>(Address >> 32)},
                {Length, 0x80000020},
            };
            order.insert(order.end(), std::begin(writes), std::end(writes));
        };
        ring(c.SendBase, c.SendLength, c.SendHead, c.SendTail, send);
        ring(c.ReceiveBase, c.ReceiveLength, c.ReceiveHead, c.ReceiveTail, receive);
        order.emplace_back(c.ReceiveTail, 31);  // every receive slot armed
        order.emplace_back(c.SendTail, 1);      // the version read
        // The comparison below takes that many elements from the front of Written, so a shorter
        // list must stop the test here. Later writes, such as the tails of the NVM commands, are
        // not compared.
        ASSERT_GE(Written.size(), order.size());
        EXPECT_EQ(std::vector(Written.begin(), Written.begin() + static_cast<ptrdiff_t>(order.size())), order);
        EXPECT_EQ(Opcodes(0x0001), 1u);
        EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks + 2 + 2 * 32 + 0) << "two rings and their buffers";
        // Microseconds: the 500 ms that the time-out tests measure for one lost send.
        EXPECT_EQ(Hw.aq.asq_cmd_timeout, 500000u);
        EXPECT_EQ(Hw.aq.fw_maj_ver, 8);
        EXPECT_EQ(Hw.aq.fw_min_ver, 5);
        EXPECT_EQ(Hw.aq.fw_build, 0x2B1C4u);
        EXPECT_EQ(Hw.aq.api_maj_ver, 1);
        EXPECT_EQ(Hw.aq.api_min_ver, 12);
        EXPECT_EQ(Hw.nvm_version, 0x8010);
        EXPECT_EQ(Hw.etrack_id, 0x8000C4E1u);
        EXPECT_EQ(Hw.oem_version, 0x01020304u);
        EXPECT_FALSE(NvmHeld()) << "the NVM given back after the version words";

        EXPECT_EQ(qorv_shutdown_adminq(&Hw), QORV_STATUS_SUCCESS);
        RingsUp = false;
        EXPECT_EQ(Opcodes(0x0003), c.Tools != 0 ? 0u : 1u) << "the queue-shutdown command on the PF set only";
        // On the Tools set the shutdown is expected to leave the length and base registers as they
        // were, and no queue-shutdown command is sent; on the PF set both registers read 0.
        EXPECT_EQ(DeviceRegister(c.SendLength), c.Tools != 0 ? 0x80000020u : 0u);
        EXPECT_EQ(DeviceRegister(c.SendBase), c.Tools != 0 ? static_cast<uint32_t>(send) : 0u);
        EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks) << "every ring and buffer given back";
    }
}

TEST_F(QorvSimIntegrationTest, ATimedOutVersionReadIsAskedAgainOnResumedRings)
{
    // Armed in the host description and not after Start, because the command to lose is the
    // version read that the ring set-up sends itself.
    Open(RingRoad, [](sim::SimHost& Host) { Host.Faults.QorvWritebackTimeout = 1; });
    ASSERT_EQ(qorv_init_shared_code(&Hw), QORV_STATUS_SUCCESS);
    const uint64_t start = NowMs();
    ASSERT_EQ(ReachFirmware(), QORV_STATUS_SUCCESS);
    EXPECT_EQ(NowMs() - start, 500u + 100u) << "one send time-out and the pause before the next try";
    EXPECT_EQ(Counter("faults.qorv_writeback_timeout"), 1u);
    EXPECT_EQ(Hw.aq.fw_maj_ver, 8);
}

TEST_F(QorvSimIntegrationTest, SendTakesTheWholeBufferRefusesMoreAndAnOverrunHeadWithoutTouchingTheRing)
{
    Start(RingRoad);
    // 4096 bytes: the first sector of the Shadow RAM.
    std::vector<uint8_t> data(4097, 0);
    // The buffer has one spare byte, so that the refused send of 4097 bytes below has real memory
    // behind it. This read shows that exactly 4096 bytes still go through.
    ASSERT_EQ(qorv_aq_read_nvm(&Hw, 0, 0, 4096, data.data(), true, nullptr), QORV_STATUS_SUCCESS);
    const std::vector<uint16_t> shadow = DeviceShadowRam();
    EXPECT_EQ(std::memcmp(data.data(), shadow.data(), 4096), 0);

    struct Case {
        const char* Name;
        uint16_t Size;
        uint32_t Head;  // written into the send head before the send (0: left alone)
        qorv_status Status;
    };
    // The ring has 32 entries, so the head can be 0 to 31 and 32 is the first value out of range.
    // The two refusals have their own statuses, and neither may move next_to_use or reach the
    // firmware.
    const Case cases[] = {
        {"one byte more than the ring's buffer", 4097, 0, QORV_STATUS_INVALID_SIZE},
        {"a head the device cannot have", 0, 32, QORV_STATUS_ADMIN_QUEUE_FULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint32_t head = DeviceRegister(0x80300);
        if (c.Head != 0) {
            KelWriteMacRegister32(Adapter, 0x80300, c.Head);
        }
        const uint16_t used = Hw.aq.asq.next_to_use;
        const uint64_t commands = Counter("qorv.dma.commands");
        // Cleared after the head was changed, since that write goes through the recording slot too
        // and would make the list non-empty.
        Written.clear();
        qorv_aq_desc desc;
        qorv_fill_default_direct_cmd_desc(&desc, 0x0701);
        EXPECT_EQ(qorv_asq_send_command(&Hw, &desc, c.Size != 0 ? data.data() : nullptr, c.Size, nullptr), c.Status);
        EXPECT_TRUE(Written.empty()) << "no tail written";
        EXPECT_EQ(Hw.aq.asq.next_to_use, used);
        EXPECT_EQ(Counter("qorv.dma.commands"), commands);
        // Puts the true head back, without which the ring would go on looking overrun to the next
        // case and to the closing word read.
        KelWriteMacRegister32(Adapter, 0x80300, head);
    }
    // The ring goes on as before.
    uint16_t word = 0;
    EXPECT_EQ(qorv_read_nvm_word_aq(&Hw, 0x18, &word), QORV_STATUS_SUCCESS);
    EXPECT_EQ(word, 0x8010);
}

TEST_F(QorvSimIntegrationTest, FirmwareFaultsReachTheLayerAsEachRoadReportsThem)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimFaults&)> Arm;
        qorv_status NativeStatus;  // every failure of the native road is the one admin-queue error
        qorv_status RingStatus;
        uint32_t LastStatus;
        uint64_t NativeMs, RingMs;
    };
    // The native road gives one status for all four faults. The rings tell them apart, waiting out
    // 500 ms when no write-back comes. The last case runs the other way: 300 busy answers outlast
    // the driver wait's 4000 ms limit, while the rings do not ask the driver and succeed at once.
    const Case cases[] = {
        {"firmware busy", [](sim::SimFaults& F) { F.QorvFirmwareBusy = 1; }, QORV_STATUS_ADMIN_QUEUE_ERROR,
         QORV_STATUS_NOT_READY, 12, 0, 0},
        {"no write-back", [](sim::SimFaults& F) { F.QorvWritebackTimeout = 1; }, QORV_STATUS_ADMIN_QUEUE_ERROR,
         QORV_STATUS_ADMIN_QUEUE_TIMEOUT, 0, 0, 500},
        {"critical error", [](sim::SimFaults& F) { F.QorvCritical = 1; }, QORV_STATUS_ADMIN_QUEUE_ERROR,
         QORV_STATUS_ADMIN_QUEUE_CRITICAL, 0, 0, 500},
        {"a driver that stays busy", [](sim::SimFaults& F) { F.QorvDriverBusy = 300; },
         QORV_STATUS_ADMIN_QUEUE_ERROR, QORV_STATUS_SUCCESS, 0, 4000, 0},
    };
    for (const Road& road : Roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            Start(road);
            // Armed after Start, whose own version read, and on the rings the commands after it,
            // would otherwise use up the fault.
            c.Arm(Faults());
            uint16_t major = 0;
            uint16_t minor = 0;
            uint32_t build = 0;
            const uint64_t start = NowMs();
            EXPECT_EQ(qorv_aq_get_firmware_version(&Hw, &major, &minor, &build, nullptr, nullptr, nullptr),
                      road.Native ? c.NativeStatus : c.RingStatus);
            EXPECT_EQ(NowMs() - start, road.Native ? c.NativeMs : c.RingMs);
            EXPECT_EQ(Hw.aq.asq_last_status, c.LastStatus);
        }
    }
}

TEST_F(QorvSimIntegrationTest, UpdateEventsFillTheReceiveRingWhichWrapsAtItsLastSlot)
{
    Start(RingRoad);
    uint32_t sent = 0;
    const auto update = [&] {
        std::array<uint8_t, 2> erased = {0xFF, 0xFF};
        // Every update goes to its own offset, which serves as a serial number: number 5 writes at
        // 0x2000A, and the event that comes back carries that offset, so receive can tell which
        // command it belongs to.
        ASSERT_EQ(qorv_aq_update_nvm(&Hw, 0, 0x20000 + 2 * sent++, 2, erased.data(), true, 0, nullptr),
                  QORV_STATUS_SUCCESS);
    };
    std::array<uint8_t, 4096> data{};
    const auto receive = [&](uint32_t Expected, uint16_t Pending) {
        qorv_arq_event_info event{};
        // The 0xEE filling and the pending value of 0xFFFF are marks: the first must survive an
        // event that has no data, and the second must be overwritten by the call.
        data.fill(0xEE);
        event.buf_len = static_cast<uint16_t>(data.size());
        event.msg_buf = data.data();
        uint16_t pending = 0xFFFF;
        ASSERT_EQ(qorv_clean_arq_element(&Hw, &event, &pending), QORV_STATUS_SUCCESS);
        EXPECT_EQ(event.desc.opcode, 0x0703);
        EXPECT_EQ(event.desc.params.nvm.offset, 0x20000 + 2 * Expected) << "bytes 16-23 of its command";
        EXPECT_EQ(event.desc.params.nvm.length, 2);
        EXPECT_EQ(event.desc.params.nvm.command_flags, 1);
        EXPECT_EQ(event.msg_len, 0) << "an event without data";
        EXPECT_EQ(data[0], 0xEE);
        EXPECT_EQ(pending, Pending);
    };
    // 31 events fill the ring the driver armed; one more finds no slot.
    for (int k = 0; k < 32; k++) {
        update();
    }
    // The tail stands at 31 after the set-up, so slots 0 to 30 are open to the firmware and slot
    // 31 is not. Of the 32 updates the last, number 31, loses its event; the update itself still
    // succeeds.
    EXPECT_EQ(Counter("qorv.events.posted"), 31u);
    EXPECT_EQ(Counter("qorv.events.dropped"), 1u);
    for (uint32_t k = 0; k < 31; k++) {
        // Pending counts what is left after this event: 30 after the first, 0 after the last.
        // Taking an event also gives its slot back, which is what makes room for the next three.
        receive(k, static_cast<uint16_t>(30 - k));
    }
    // Three more land in slots 31, 0 and 1: taking slot 31 wraps to 0, the firmware two ahead.
    for (int k = 0; k < 3; k++) {
        update();
    }
    // Number 32 and not 31, since the event of update 31 was dropped and is not sent later.
    receive(32, 2);
    EXPECT_EQ(Hw.aq.arq.next_to_clean, 0);
    receive(33, 1);
    receive(34, 0);
    qorv_arq_event_info event{};
    // An empty ring has its own status, and the pending pointer may be null.
    EXPECT_EQ(qorv_clean_arq_element(&Hw, &event, nullptr), QORV_STATUS_ADMIN_QUEUE_NO_WORK);
}

TEST_F(QorvSimIntegrationTest, RegisterSlotsReachBarZeroUpToItsLastDword)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        Open(road);
        if (road.Native) {
            // The module's own slots carry a mapped address to the driver in this mode.
            Adapter->RegisterWindow = reinterpret_cast<void*>(Function().Bar0()->Address);
            // A size goes with the address, because the slots check the offset against it. The
            // native road mapped nothing, so the test supplies both.
            Adapter->RegisterWindowSize = RegisterWindow;
        }
        EXPECT_EQ(_KelQorvWriteMacRegister32(Adapter, 0x3FFFFC, 0xCAFE), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(0x3FFFFC), 0xCAFEu);
        uint32_t value = 0;
        EXPECT_EQ(_KelQorvReadMacRegister32(Adapter, 0x3FFFFC, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0xCAFEu);
        // The first offset past the window is refused by the module's own range check. A null
        // result pointer is refused as well, even at offset 0, which is in range.
        EXPECT_EQ(_KelQorvReadMacRegister32(Adapter, 0x400000, &value), KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE);
        EXPECT_EQ(_KelQorvWriteMacRegister32(Adapter, 0x400000, 0), KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE);
        EXPECT_EQ(_KelQorvReadMacRegister32(Adapter, 0, nullptr), KEL_INVALID_PARAMETER);
        if (road.Native) {
            Adapter->RegisterWindowSize = 0x1000;  // the register now lies outside what the driver reaches
            EXPECT_EQ(_KelQorvWriteMacRegister32(Adapter, 0x2000, 1), KEL_STATUS_CANNOT_ACCESS_REGISTERS);
            // This address was never mapped, so it is cleared before Close, which unmaps any
            // window that is not null.
            Adapter->RegisterWindow = nullptr;
        }
    }
}

// ---- the native driver's road ----

TEST_F(QorvSimIntegrationTest, EveryNativeCommandWaitsForTheDriverAndRepeatsABusyAnswer)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimFaults&)> Before;      // armed before the command
        std::function<void(sim::SimFaults&)> Submission;  // armed at its submission
        KEL_STATUS Status;
        uint64_t Ms, LegacyMs;  // a legacy driver has no reconfiguration answer: it says try again
        uint64_t Run;           // commands the firmware ran
        uint64_t Channel;       // requests the driver's channel took (status, submission, write-back)
    };
    // Worked through: two busy status reads cost 2 * 20 = 40 ms and make 3 status reads, a
    // submission and a write-back, 5 requests. A driver busy for good is asked 4000 / 20 = 200
    // times. Busy submissions pause 5 ms: 3 * 5 = 15. Two reconfiguration answers cost 2 * 500 ms,
    // or 2 * 5 ms where the legacy driver says try again.
    const Case cases[] = {
        {"the driver busy twice", [](sim::SimFaults& F) { F.QorvDriverBusy = 2; }, {}, KEL_SUCCESS, 40, 40, 1, 5},
        {"the driver busy for good", [](sim::SimFaults& F) { F.QorvDriverBusy = 300; }, {},
         KEL_STATUS_QORV_DRIVER_TIMEOUT, 4000, 4000, 0, 200},
        {"its status never read", [](sim::SimFaults& F) { F.Busy = 1800; }, {}, KEL_STATUS_IO_FAILURE, 179900, 179900,
         0, 0},
        {"the submission answered busy three times", {}, [](sim::SimFaults& F) { F.Busy = 3; }, KEL_SUCCESS, 15, 15,
         1, 3},
        {"the submission always busy: the write-back still asked for", {}, [](sim::SimFaults& F) { F.Busy = 4000; },
         KEL_STATUS_FLASH_BUSY, 3999 * 5, 3999 * 5, 0, 2},
        {"the driver reconfiguring at the submission", {}, [](sim::SimFaults& F) { F.Reconfiguring = 2; },
         KEL_SUCCESS, 1000, 10, 1, 3},
    };
    for (const Road& road : DriverRoads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            // Open and not Start: on these roads Start sends a version command itself, and the
            // counts below are absolute.
            Open(road);
            if (c.Before) {
                c.Before(Faults());
            }
            // Faults of the first kind must meet the readiness wait, those of the second must not.
            // Armed directly, Busy = 3 would be used up by the status reads before the submission.
            ArmAtSubmission = c.Submission;
            qorv_aq_desc desc;
            uint64_t ms = 0;
            EXPECT_EQ(DriverVersion(&desc, &ms), c.Status);
            EXPECT_EQ(ms, road.Driver == LegacyDriver ? c.LegacyMs : c.Ms);
            EXPECT_EQ(Opcodes(0x0001), c.Run);
            EXPECT_EQ(Counter("qorv.channel.0xF00"), c.Channel);
            // The descriptor holds an answer to look at just when the command ran; after a failure
            // only the status, the time and the counts are checked.
            if (c.Status == KEL_SUCCESS) {
                EXPECT_EQ(desc.params.get_version.fw_major, 8);
            }
        }
    }
}

TEST_F(QorvSimIntegrationTest, TheDriversStatusValuesDecideItsReadiness)
{
    Open(NativeRoad);
    const std::pair<uint8_t, KEL_STATUS> values[] = {
        {0, KEL_SUCCESS},
        {1, KEL_STATUS_QORV_FLASH_READING},
        {2, KEL_STATUS_QORV_FLASH_WRITING},
        {3, KEL_STATUS_FLASH_BUSY},
        {4, KEL_STATUS_FLASH_BUSY},
        {5, KEL_STATUS_QORV_DRIVER_NVM_ERROR},
        {6, KEL_STATUS_IOCTL_FAILED},
    };
    // One byte per call: the function asks the driver a single time and turns the value into a
    // status without waiting. Both 3 and 4 mean busy, and a value above 5 is taken as a failed
    // request.
    for (const auto& [value, status] : values) {
        StatusBytes = {value};
        EXPECT_EQ(_KelQorvBaseDriverGetDriverStatus(Adapter), status) << int(value);
    }
    EXPECT_EQ(_KelQorvBaseDriverGetDriverStatus(nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);

    // A read or write in progress lets a command through; an error or an unknown value stops it.
    struct Case {
        std::deque<uint8_t> Statuses;
        KEL_STATUS Status;
        uint64_t Ms;
        uint64_t Run;
    };
    // In the first case 3 and 4 are both busy and cost 20 ms each, then 1 lets the command go: 40
    // ms. Values 5 and 6 end the wait on the first answer, and the firmware runs nothing.
    const Case cases[] = {
        {{3, 4, 1}, KEL_SUCCESS, 40, 1},
        {{2}, KEL_SUCCESS, 0, 1},
        {{5}, KEL_STATUS_QORV_DRIVER_NVM_ERROR, 0, 0},
        {{6}, KEL_STATUS_IOCTL_FAILED, 0, 0},
    };
    // The whole table runs on one host, so the version counter keeps growing and each case looks
    // at the difference.
    uint64_t run = 0;
    for (const Case& c : cases) {
        StatusBytes = c.Statuses;
        qorv_aq_desc desc;
        uint64_t ms = 0;
        EXPECT_EQ(DriverVersion(&desc, &ms), c.Status);
        EXPECT_EQ(ms, c.Ms);
        EXPECT_EQ(Opcodes(0x0001) - run, c.Run);
        run = Opcodes(0x0001);
        EXPECT_TRUE(StatusBytes.empty());
    }
    // No wait at all without a step, without a limit, or with a step longer than the limit.
    StatusBytes = {3, 3};
    // The limit is in milliseconds and the step in microseconds: 4000 and 20000 are the 4 s and 20
    // ms seen above, and in the third call a step of 2000 is 2 ms against a limit of 1 ms.
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(Adapter, 4000, 0), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(Adapter, 0, 20000), KEL_SUCCESS);
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(Adapter, 1, 2000), KEL_SUCCESS);
    EXPECT_EQ(StatusBytes.size(), 2u) << "the driver was not asked";
    EXPECT_EQ(_KelQorvBaseDriverWaitForDriverReadiness(nullptr, 4000, 20000), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

TEST_F(QorvSimIntegrationTest, NativeWriteBacksComeBackWholeAndAreChecked)
{
    for (const Road& road : DriverRoads) {
        SCOPED_TRACE(road.Name);
        Open(road);
        // Nothing submitted yet: the driver has no write-back to give.
        std::array<uint8_t, 64> buffer{};
        // Holds the room on the way in, and the call may change it, so it is set again before each
        // direct use below.
        uint32_t size = buffer.size();
        EXPECT_EQ(_KelQorvBaseDriverGetDescriptor(Adapter, 0x0001, QORV_BASE_DRIVER_WRITEBACK, buffer.data(), &size),
                  KEL_INVALID_PARAMETER);
        EXPECT_EQ(Counter("qorv.channel.refused"), 1u);

        const std::vector<uint16_t> shadow = DeviceShadowRam();
        // Builds the NVM read by hand instead of through qorv_aq_read_nvm, so that the length the
        // command asks for and the room given to the driver call can differ.
        const auto read_nvm = [](uint16_t Length) {
            qorv_aq_desc desc;
            qorv_fill_default_direct_cmd_desc(&desc, 0x0701);
            qorv_mark_buffer(&desc, Length, false);
            desc.params.nvm.command_flags = 1;
            desc.params.nvm.length = Length;
            return desc;
        };
        struct Case {
            const char* Name;
            qorv_aq_desc Desc;
            uint16_t Room;
            KEL_STATUS Status;
            uint16_t Length;  // what came back, or the room a longer write-back needs
        };
        // A capability list needs 10 elements of 32 bytes, 320 in all. With room for 64 the call
        // fails, and its length tells the caller how much to bring next time.
        qorv_aq_desc list;
        qorv_fill_default_direct_cmd_desc(&list, 0x000A);
        qorv_mark_buffer(&list, 64, false);
        const Case cases[] = {
            {"a whole sector, in pieces both ways", read_nvm(4096), 4096, KEL_SUCCESS, 4096},
            {"a write-back shorter than the room", read_nvm(8), 16, KEL_SUCCESS, 8},
            {"a write-back longer than the room", list, 64, KEL_STATUS_NOT_ENOUGH_SPACE, 10 * 32},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            // A copy, because the call writes the answer over the descriptor; the original stays
            // for comparing the opcode and for the next road.
            qorv_aq_desc desc = c.Desc;
            std::vector<uint8_t> data(c.Room, 0x33);
            uint16_t length = c.Room;
            EXPECT_EQ(_KelQorvBaseDriverExecuteAqCommand(Adapter, &desc, data.data(), &length, false), c.Status);
            EXPECT_EQ(length, c.Length);
            EXPECT_EQ(desc.opcode, c.Desc.opcode);
            if (c.Status == KEL_SUCCESS) {
                EXPECT_EQ(desc.datalen, c.Length);
                EXPECT_EQ(std::memcmp(data.data(), shadow.data(), c.Length), 0);
            }
        }
        // The write-back at hand is another command's.
        size = buffer.size();
        // The last command run was the capability list, 0x000A, the table's last case. Asking for
        // the write-back of 0x0701 must fail instead of returning the other command's answer.
        EXPECT_EQ(_KelQorvBaseDriverGetDescriptor(Adapter, 0x0701, QORV_BASE_DRIVER_WRITEBACK, buffer.data(), &size),
                  KEL_STATUS_QORV_AQ_FAILED);
        // A command the firmware refused, without data.
        Faults().QorvFirmwareBusy = 1;
        qorv_aq_desc desc;
        qorv_fill_default_direct_cmd_desc(&desc, 0x0004);
        uint16_t length = 0;
        // The driver did its part here; the failure is the firmware's, and its reason, 12 for
        // busy, is left in the descriptor's return value.
        EXPECT_EQ(_KelQorvBaseDriverExecuteAqCommand(Adapter, &desc, nullptr, &length, false), KEL_STATUS_QORV_AQ_FAILED);
        EXPECT_EQ(desc.retval, 12);
        // Arguments that cannot make a request.
        size = 31;
        EXPECT_EQ(_KelQorvBaseDriverGetDescriptor(Adapter, 1, QORV_BASE_DRIVER_WRITEBACK, buffer.data(), &size),
                  KEL_INVALID_PARAMETER);
        length = 8;
        // A length of 8 with a null buffer contradicts itself and is refused.
        EXPECT_EQ(_KelQorvBaseDriverExecuteAqCommand(Adapter, &desc, nullptr, &length, false), KEL_INVALID_PARAMETER);
    }
}

TEST_F(QorvSimIntegrationTest, NativeNvmWritesAreReadBackByOpcodeAfterTheLongWait)
{
    struct Case {
        const char* Name;
        uint16_t Opcode;
        uint32_t Busy;  // driver status reads answered busy after the submission
        qorv_status Status;
        uint64_t Ms;
        uint64_t ResultReads;
    };
    // After an NVM write the driver is polled every 100 ms, not every 20: two busy answers make
    // 200 ms, and 1800 make the full 180 s. In that last case the result is not read at all, so
    // the count of result reads is 0.
    const Case cases[] = {
        {"an update", 0x0703, 2, QORV_STATUS_SUCCESS, 200, 1},
        {"an erase", 0x0702, 0, QORV_STATUS_SUCCESS, 0, 1},
        {"an update the driver never finishes", 0x0703, 1800, QORV_STATUS_ADMIN_QUEUE_ERROR, 180000, 0},
    };
    for (const Road& road : DriverRoads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            Start(road);
            // Armed at the submission, so that the busy answers meet the long wait after it; set
            // earlier, they would fall into the readiness wait before the command.
            ArmAtSubmission = [&](sim::SimFaults& F) { F.QorvDriverBusy = c.Busy; };
            const uint64_t start = NowMs();
            std::array<uint8_t, 2> zero = {0, 0};
            EXPECT_EQ(c.Opcode == 0x0703 ? qorv_aq_update_nvm(&Hw, 0, 0x20000, 2, zero.data(), true, 0, nullptr)
                                         : qorv_aq_erase_nvm(&Hw, 0, 0x21000, 4096, true, nullptr),
                      c.Status);
            EXPECT_EQ(NowMs() - start, c.Ms);
            // What the channel and the firmware counted reaches the host's counters file,
            // which vornsim lists.
            sim::SimCounters saved = SavedCounters();
            EXPECT_EQ(saved["qorv.channel.0xE00"], c.ResultReads) << "the write-back read at the opcode";
            EXPECT_EQ(saved[c.Opcode == 0x0703 ? "qorv.aq.0x0703" : "qorv.aq.0x0702"], 1u);
            EXPECT_EQ(saved["qorv.aq.0x0001"], 1u);
            // A lower bound, since the number of status reads depends on how often the driver
            // answered busy; the other counts are exact.
            EXPECT_GE(saved["qorv.channel.0xF00"], 5u) << "status reads, submissions and write-backs";
        }
    }
}

// ---- the commands the firmware answers ----

TEST_F(QorvSimIntegrationTest, TheFirmwaresCommandsOnBothRoads)
{
    constexpr uint32_t Scratch = 0x3FFFF0;  // a register nothing else uses
    // These variables are shared between Run and Check of the cases below: the command fills them,
    // the check looks at them. They also outlive one road, so a case that needs a starting value
    // sets it in its own Run.
    uint64_t value64 = 0;
    uint32_t value = 0;
    uint16_t count = 0;
    uint8_t progress = 0;
    std::array<uint8_t, 4096> data{};
    std::array<qorv_feature_config_element, 4> elements{};
    uint16_t seid = 0;
    qorv_vsi_context vsi{};
    struct Case {
        const char* Name;
        std::function<qorv_status(qorv_hw*)> Run;
        qorv_status Status;
        std::function<void()> Check;
    };
    // The order matters: the debug write leaves 0x12345678 in the scratch register (the value is
    // 40 bits wide and the register keeps the lower 32), the debug read returns it, and the modify
    // case builds on it. The update end follows the update start in the same way.
    const Case cases[] = {
        {"set PF context", [&](qorv_hw* hw) { return qorv_aq_set_pf_context(hw, 0, nullptr); }, QORV_STATUS_SUCCESS,
         {}},
        {"debug register write",
         [&](qorv_hw* hw) { return qorv_aq_debug_write_register(hw, Scratch, 0xAB12345678ull, nullptr); },
         QORV_STATUS_SUCCESS, [&] { EXPECT_EQ(DeviceRegister(Scratch), 0x12345678u); }},
        {"debug register read", [&](qorv_hw* hw) { return qorv_aq_debug_read_register(hw, Scratch, &value64, nullptr); },
         QORV_STATUS_SUCCESS, [&] { EXPECT_EQ(value64, 0x12345678u); }},
        {"debug register modify",
         [&](qorv_hw* hw) { return qorv_aq_debug_modify_register(hw, Scratch, 0xFF, 0x0F, &value, nullptr); },
         QORV_STATUS_SUCCESS,
         [&] {
             // 0x12345678 with the bits of 0xFF cleared is 0x12345600, and setting 0x0F gives
             // 0x1234560F. The call returns the same value the device then holds.
             EXPECT_EQ(value, 0x1234560Fu);
             EXPECT_EQ(DeviceRegister(Scratch), 0x1234560Fu);
         }},
        {"receive-control write", [&](qorv_hw* hw) { return qorv_aq_rx_ctl_write_register(hw, Scratch, 7, nullptr); },
         QORV_STATUS_SUCCESS, [&] { EXPECT_EQ(DeviceRegister(Scratch), 7u); }},
        {"receive-control read", [&](qorv_hw* hw) { return qorv_aq_rx_ctl_read_register(hw, 0x1C0480, &value, nullptr); },
         QORV_STATUS_SUCCESS, [&] { EXPECT_EQ(value & 3, 0u); }},
        {"a register beyond the window", [&](qorv_hw* hw) { return qorv_aq_debug_read_register(hw, 0x400000, &value64, nullptr); },
         QORV_STATUS_ADMIN_QUEUE_ERROR, {}},
        {"NVM read through a module pointer",
         [&](qorv_hw* hw) { return qorv_aq_read_nvm(hw, 0x49, 0, 10, data.data(), true, nullptr); },
         QORV_STATUS_SUCCESS,
         [&] {
             // Ten bytes are five words, the last two being the feature 0xFFF1 and its link mode.
             // The feature read below returns the same pair through its own command.
             const uint16_t words[5] = {4, 0x0001, 0x0000, 0xFFF1, sim::QorvDefaultLinkMode};
             EXPECT_EQ(std::memcmp(data.data(), words, sizeof(words)), 0) << "the feature list";
         }},
        {"NVM erase", [&](qorv_hw* hw) { return qorv_aq_erase_nvm(hw, 0, 0x30000, 4096, true, nullptr); },
         QORV_STATUS_SUCCESS, {}},
        {"NVM rearrangement", [&](qorv_hw* hw) { return qorv_aq_rearrange_nvm(hw, 0x20, nullptr); },
         QORV_STATUS_SUCCESS, {}},
        {"feature read",
         [&](qorv_hw* hw) {
             return qorv_aq_read_nvm_config(hw, 0, 0xFFF1, elements.data(), sizeof(elements), &count, nullptr);
         },
         QORV_STATUS_SUCCESS,
         [&] {
             // There is room for four elements and one comes back, so the count is the firmware's
             // and not the size of the buffer.
             EXPECT_EQ(count, 1);
             EXPECT_EQ(elements[0].feature_id, 0xFFF1);
             EXPECT_EQ(elements[0].feature_selection, sim::QorvDefaultLinkMode);
         }},
        {"an unknown feature",
         [&](qorv_hw* hw) {
             return qorv_aq_read_nvm_config(hw, 0, 0x1234, elements.data(), sizeof(elements), &count, nullptr);
         },
         QORV_STATUS_ADMIN_QUEUE_ERROR, {}},
        {"update start", [&](qorv_hw* hw) { return qorv_aq_nvm_update_in_process(hw, true, nullptr); },
         QORV_STATUS_SUCCESS, {}},
        {"update end and its progress", [&](qorv_hw* hw) { return qorv_aq_nvm_progress(hw, &progress, nullptr); },
         QORV_STATUS_SUCCESS, [&] { EXPECT_EQ(progress, 100); }},
        {"minimum security revision",
         [&](qorv_hw* hw) { return qorv_aq_update_min_security_revision(hw, 1, 0, 2, nullptr); }, QORV_STATUS_SUCCESS,
         {}},
        {"OEM post-update, which this firmware lacks", [&](qorv_hw* hw) { return qorv_aq_oem_post_update(hw, nullptr); },
         QORV_STATUS_NOT_IMPLEMENTED, [&] { EXPECT_EQ(Hw.aq.asq_last_status, 3u); }},
        {"the switch: the port's MAC, the PF and its VSI",
         [&](qorv_hw* hw) {
             // Zero starts the listing at its beginning. The reply holds 16 bytes of header and 16
             // for each element, so 64 bytes are just enough for three.
             seid = 0;
             return qorv_aq_get_switch_config(hw, data.data(), 64, &seid, nullptr);
         },
         QORV_STATUS_SUCCESS,
         [&] {
             EXPECT_EQ(seid, 0u) << "nothing left";
             const std::array<uint8_t, 8> header = {3, 0, 3, 0, 0, 0, 0, 0};
             EXPECT_TRUE(std::equal(header.begin(), header.end(), data.begin()));
             // Compared are the first six bytes of each 16-byte element. Bytes 2 and 3 are the
             // element's ID, low byte first: 2, 16 and 0x0200 = 512, the ID the VSI cases below
             // use.
             const std::array<std::array<uint8_t, 6>, 3> elements = {
                 {{1, 1, 2, 0, 0, 0}, {2, 1, 16, 0, 0x00, 0x02}, {19, 1, 0x00, 0x02, 2, 0}}};
             for (size_t i = 0; i < elements.size(); i++) {
                 EXPECT_TRUE(std::equal(elements[i].begin(), elements[i].end(), data.begin() + 16 + 16 * i)) << i;
             }
         }},
        {"the switch in two replies",
         [&](qorv_hw* hw) {
             // 48 bytes hold the header and two elements. The ID that comes back, 512, is passed
             // in again for the next call, which returns the one element left and sets the ID to 0
             // for the end.
             seid = 0;
             return qorv_aq_get_switch_config(hw, data.data(), 48, &seid, nullptr);
         },
         QORV_STATUS_SUCCESS,
         [&] {
             EXPECT_EQ(seid, 512u) << "the VSI comes next";
             EXPECT_EQ(data[0], 2);
             EXPECT_EQ(qorv_aq_get_switch_config(&Hw, data.data(), 48, &seid, nullptr), QORV_STATUS_SUCCESS);
             EXPECT_EQ(seid, 0u);
             EXPECT_EQ(data[0], 1);
             EXPECT_EQ(data[16], 19);
         }},
        {"the main VSI's parameters",
         [&](qorv_hw* hw) {
             vsi.seid = 512;
             return qorv_aq_get_vsi_params(hw, &vsi, nullptr);
         },
         QORV_STATUS_SUCCESS,
         [&] {
             EXPECT_EQ(vsi.vsi_number, 0u);
             EXPECT_EQ(vsi.vsis_allocated, 2u) << "one per valid function";
         }},
        {"another element is no VSI",
         [&](qorv_hw* hw) {
             // ID 16 is the PF's own element in the listing above: it exists, but it is not a VSI,
             // so the firmware answers with status 2.
             vsi.seid = 16;
             return qorv_aq_get_vsi_params(hw, &vsi, nullptr);
         },
         QORV_STATUS_ADMIN_QUEUE_ERROR, [&] { EXPECT_EQ(Hw.aq.asq_last_status, 2u); }},
        {"a command this firmware does not run",
         [&](qorv_hw* hw) {
             // The firmware answers 3 here as it does for the OEM post-update, but this call
             // reports it as the general admin queue error, where that one returns not
             // implemented.
             uint8_t entries = 0;
             return qorv_aq_get_switch_resource_alloc(hw, &entries, data.data(), 4, nullptr);
         },
         QORV_STATUS_ADMIN_QUEUE_ERROR, [&] { EXPECT_EQ(Hw.aq.asq_last_status, 3u); }},
    };
    for (const Road& road : Roads) {
        Start(road);
        // Held over the whole table, so the NVM commands in it run as the holder's, and given back
        // before the next road starts.
        ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            EXPECT_EQ(c.Run(&Hw), c.Status);
            if (c.Check) {
                c.Check();
            }
        }
        qorv_release_nvm(&Hw);
    }
}

// ---- the firmware's NVM resource ----

TEST_F(QorvSimIntegrationTest, AnotherHolderIsWaitedForInTenMillisecondStepsWithinEighteenSeconds)
{
    constexpr uint64_t BeforeWrapUs = (uint64_t{1} << 32) - 50000;  // the 32-bit timer wraps 50 ms later
    struct Case {
        const char* Name;
        uint32_t HolderMs;
        bool Frozen;
        uint64_t TimerUs;  // the device timer moved there first (0: left where it is)
        bool Granted;
        uint64_t Ms;
        uint64_t Requests;
    };
    // Polls come every 10 ms: 100 ms is 10 pauses and 11 requests, 18 s is 1800 pauses and 1801
    // requests. With the timer frozen no device time passes, so the number of polls ends the wait.
    // In the wrap case the timer starts 50 ms before 2^32 microseconds and the holder lets go 50
    // ms after the wrap.
    const Case cases[] = {
        {"a holder for 100 ms", 100, false, 0, true, 100, 11},
        {"a holder for 100 ms across the timer's wrap", 100, false, BeforeWrapUs, true, 100, 11},
        {"a holder for a minute: given up after 18 s of device time", 60000, false, 0, false, 18000, 1801},
        {"a timer that stands still: given up after 1800 polls", 100, true, 0, false, 18000, 1801},
    };
    for (const Road& road : Roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            Start(road);
            if (c.TimerUs != 0) {
                // The device timer follows the virtual clock, so moving the clock moves the timer.
                // It happens before start is taken, or the jump would count as waiting time.
                Session().Host.VirtualNanoseconds = c.TimerUs * 1000;
            }
            // Set on the running session's board after Start, because the ring set-up takes the
            // NVM itself for the version words and would have met the holder first.
            LiveBoard().NvmHolderMs = c.HolderMs;
            LiveBoard().TimerFrozen = c.Frozen;
            const uint64_t requests = Opcodes(0x0008);
            const uint64_t start = NowMs();
            const qorv_status status = qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE);
            EXPECT_EQ(NowMs() - start, c.Ms);
            EXPECT_EQ(Opcodes(0x0008) - requests, c.Requests);
            if (c.Granted) {
                EXPECT_EQ(status, QORV_STATUS_SUCCESS);
                EXPECT_TRUE(NvmHeld());
                // The deadline is the device timer at the grant plus 180 s in microseconds, added
                // in 64 bits so that a timer close to its 32-bit limit does not wrap the sum.
                // After a failed request it is 0.
                EXPECT_EQ(Hw.nvm_deadline, uint64_t{DeviceRegister(0x881BC)} + 180000ull * 1000);
                qorv_release_nvm(&Hw);
                EXPECT_FALSE(NvmHeld());
            } else {
                EXPECT_EQ(status, road.Native ? QORV_STATUS_ADMIN_QUEUE_ERROR : QORV_STATUS_NOT_READY);
                EXPECT_EQ(Hw.nvm_deadline, 0u);
                EXPECT_EQ(Hw.aq.asq_last_status, 12u);
            }
        }
    }
}

TEST_F(QorvSimIntegrationTest, ARequestByTheHolderIsDeniedThenReleasedAndAskedOnceMore)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        Start(road);
        ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_SUCCESS);
        uint64_t timeout = 0;
        // The plain request reports the denial as it is. The acquire call below deals with it:
        // denied, one release, a 10 ms pause, asked again and granted, which makes 2 requests, 1
        // release and 10 ms.
        EXPECT_EQ(qorv_aq_request_resource(&Hw, QORV_NVM_RESOURCE_ID, QORV_RESOURCE_WRITE, 0, &timeout, nullptr),
                  QORV_STATUS_RESOURCE_DENIED);
        const uint64_t requests = Opcodes(0x0008);
        const uint64_t releases = Opcodes(0x0009);
        const uint64_t start = NowMs();
        EXPECT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
        EXPECT_EQ(NowMs() - start, 10u);
        EXPECT_EQ(Opcodes(0x0008) - requests, 2u);
        EXPECT_EQ(Opcodes(0x0009) - releases, 1u);
        EXPECT_TRUE(NvmHeld());
        qorv_release_nvm(&Hw);
    }
}

TEST_F(QorvSimIntegrationTest, ATimedOutReleaseIsSentAgainForNoLongerThanOneSendMayTake)
{
    Start(RingRoad);
    ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
    // Far more lost write-backs than the release can use, so the number of sends is set by the
    // layer's own limit and not by the fault running out.
    Faults().QorvWritebackTimeout = 1000;
    const uint64_t start = NowMs();
    qorv_release_nvm(&Hw);
    EXPECT_EQ(NowMs() - start, 500u + 1 + 500) << "the release, 1 ms, and one more";
    EXPECT_EQ(Counter("faults.qorv_writeback_timeout"), 2u);
    // Two of the 1000 were used. The rest must go, or the queue-shutdown command that Close sends
    // would be lost as well.
    Faults().QorvWritebackTimeout = 0;
}

// ---- Shadow RAM, checksum and part number ----

TEST_F(QorvSimIntegrationTest, ShadowRamWordsThroughTheControlRegisterOrTheFirmware)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        // MAC type 1 reads through the Shadow RAM control register.
        Start(road);
        std::vector<uint16_t> shadow = DeviceShadowRam();
        // Includes both ends of the Shadow RAM: word 0 and 0x7FFF, the last of 0x8000.
        for (uint16_t word : {0x0000, 0x0018, 0x002D, 0x003F, 0x7FFF}) {
            uint16_t value = 0;
            EXPECT_EQ(qorv_read_nvm_word(&Hw, word, &value), QORV_STATUS_SUCCESS);
            EXPECT_EQ(value, shadow[word]) << word;
        }
        uint16_t value = 0;
        // One past the last word is refused without touching the control register, so the count
        // below still shows the five reads of the loop, plus the six words the ring set-up reads.
        EXPECT_EQ(qorv_read_nvm_word_srctl(&Hw, 0x8000, &value), QORV_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(Counter("qorv.srctl.reads"), 5u + (road.Native ? 0 : 6)) << "and the set-up's version words";
        EXPECT_EQ(Opcodes(0x0701), 0u);

        // MAC type 3 reads through the firmware, a 4 KB sector at a time.
        Start(road, DeviceId(MacType3Device));
        shadow = DeviceShadowRam();
        const uint64_t reads = Opcodes(0x0701);
        std::array<uint16_t, 3> words{};
        // A sector is 4096 bytes, 2048 words. Words 2047 to 2049 cross from the first into the
        // second, which a single firmware read may not do. The buffer function takes the same
        // range and splits it at the edge, into 1 and 2 words.
        EXPECT_EQ(qorv_read_nvm_aq(&Hw, 0, 2047, 3, words.data(), true), QORV_STATUS_NVM_ERROR);
        EXPECT_EQ(Opcodes(0x0701), reads) << "refused before sending";
        uint16_t count = 3;
        EXPECT_EQ(qorv_read_nvm_buffer_aq(&Hw, 2047, &count, words.data()), QORV_STATUS_SUCCESS);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(Opcodes(0x0701), reads + 2) << "one word, then two";
        EXPECT_EQ(std::vector(words.begin(), words.end()), std::vector(shadow.begin() + 2047, shadow.begin() + 2050));
        EXPECT_EQ(qorv_read_nvm_word(&Hw, 0x18, &value), QORV_STATUS_SUCCESS);
        EXPECT_EQ(value, 0x8010);
    }
}

TEST_F(QorvSimIntegrationTest, ChecksumAgreesWithTheFirmwaresAndFollowsAFeatureWrite)
{
    struct Case {
        const char* Name;
        uint32_t FlashSize;
        uint32_t ShadowRamWords;
        uint16_t DeviceId;  // 0: MAC type 1, through the Shadow RAM control register
    };
    // The sizes stand on both sides of the 2048-word sector: 4096 words are two full sectors,
    // while 1024 and 512 are less than one, so a read of a whole sector would run past the end.
    const Case cases[] = {
        {"8 MB flash, two sectors through the control register", 8u << 20, 4096, 0},
        {"8 MB flash, through the firmware", 8u << 20, 0x8000, MacType3Device},
        {"4 MB flash, through the firmware", 4u << 20, 0x8000, MacType3Device},
        {"2 MB flash, through the firmware", 2u << 20, 0x8000, MacType3Device},
        {"2 MB flash, 1024 words through the control register", 2u << 20, 1024, 0},
        {"512 words through the firmware", 2u << 20, 512, MacType3Device},
    };
    for (const Road& road : Roads) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.Name) + ": " + c.Name);
            Start(road, [&](sim::SimHost& Host) {
                Board(Host).FlashSize = c.FlashSize;
                Board(Host).ShadowRamWords = c.ShadowRamWords;
                if (c.DeviceId != 0) {
                    DeviceId(c.DeviceId)(Host);
                }
            });
            EXPECT_EQ(Hw.sr_words, c.ShadowRamWords);
            // Taken for writing, since the feature write and the checksum update below change the
            // NVM; it is held until the last check of the case.
            ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
            std::vector<uint16_t> shadow = DeviceShadowRam();
            uint16_t checksum = 0;
            EXPECT_EQ(qorv_calc_nvm_checksum(&Hw, &checksum), QORV_STATUS_SUCCESS);
            EXPECT_EQ(checksum, sim::SimQorvShadowRamChecksum(shadow));
            // Three sources must agree: the layer's sum, the simulator's own and the word stored
            // at 0x3F. The stored one shows that the fresh board starts out consistent.
            EXPECT_EQ(checksum, shadow[0x3F]);
            EXPECT_EQ(qorv_validate_nvm_checksum(&Hw, nullptr), QORV_STATUS_SUCCESS);

            // A new link mode leaves the stored checksum behind until it is updated.
            qorv_feature_config_element mode = {0xFFF1, 0, 0x0501};
            EXPECT_EQ(qorv_aq_write_nvm_config(&Hw, 0, &mode, sizeof(mode), 1, nullptr), QORV_STATUS_SUCCESS);
            // Validation fails but still hands out the sum it worked out, which matches the
            // changed words and differs from the stored one.
            EXPECT_EQ(qorv_validate_nvm_checksum(&Hw, &checksum), QORV_STATUS_NVM_CHECKSUM_ERROR);
            shadow = DeviceShadowRam();
            EXPECT_EQ(checksum, sim::SimQorvShadowRamChecksum(shadow));
            EXPECT_NE(checksum, shadow[0x3F]);
            EXPECT_EQ(qorv_update_nvm_checksum(&Hw), QORV_STATUS_SUCCESS);
            EXPECT_EQ(qorv_validate_nvm_checksum(&Hw, nullptr), QORV_STATUS_SUCCESS);
            // DeviceShadowRam returns a copy, so it is taken again after each step that changes
            // the device; the old copy would still hold the former checksum.
            shadow = DeviceShadowRam();
            EXPECT_EQ(shadow[0x3F], sim::SimQorvShadowRamChecksum(shadow));
            qorv_release_nvm(&Hw);
        }
    }
}

TEST_F(QorvSimIntegrationTest, PartNumberTextFromItsBlock)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        Start(road);
        std::array<char, 16> text{};
        // The text has 10 characters and needs one more for the terminating zero, so 11 is the
        // smallest size accepted and 10 is refused.
        EXPECT_EQ(qorv_read_pba_string(&Hw, text.data(), 11), QORV_STATUS_SUCCESS);
        EXPECT_STREQ(text.data(), "K90412-002");
        EXPECT_EQ(qorv_read_pba_string(&Hw, text.data(), 10), QORV_STATUS_INVALID_PARAMETER);
    }
}

// ---- capabilities ----

// The module's discovery: a 1536-byte buffer, and once more at the size the firmware asks.
qorv_status Discover(qorv_hw* Hw, uint16_t Opcode, uint16_t* Asked = nullptr, uint8_t Fill = 0)
{
    // Room for 1536 / 32 = 48 elements. Fill lets a test mark the bytes, to see whether anything
    // beyond the firmware's answer is taken for an element.
    std::vector<uint8_t> buffer(1536, Fill);
    uint16_t needed = 0;
    qorv_status status = qorv_aq_discover_capabilities(Hw, buffer.data(), static_cast<uint16_t>(buffer.size()),
                                                       &needed, Opcode, nullptr);
    // Kept before the second call, which writes its own answer into the same variable.
    if (Asked != nullptr) {
        *Asked = needed;
    }
    if (status != QORV_STATUS_SUCCESS) {
        buffer.assign(needed, Fill);
        status = qorv_aq_discover_capabilities(Hw, buffer.data(), needed, &needed, Opcode, nullptr);
    }
    return status;
}

TEST_F(QorvSimIntegrationTest, CapabilitiesOfTheDeviceAndTheFunctionWithPortsAndPartitions)
{
    struct Expected {
        // The values that differ between the device's and the function's record, or between the
        // functions. The rest are the same in both and are checked as constants below.
        uint32_t Vfs, VfBase, Vsis, Queues, BaseQueue, Mdio;
    };
    for (const Road& road : Roads) {
        for (uint8_t function : {0, 1}) {
            SCOPED_TRACE(std::string(road.Name) + ": PF " + std::to_string(function));
            Start(road, {}, function);
            const uint64_t portReads = Opcodes(0xFF03);
            ASSERT_EQ(Discover(&Hw, 0x000B), QORV_STATUS_SUCCESS);
            ASSERT_EQ(Discover(&Hw, 0x000A), QORV_STATUS_SUCCESS);
            EXPECT_EQ(Opcodes(0xFF03) - portReads, 8u) << "the four port registers after each list";
            // The device record gives totals and starts at 0; the function record gives one
            // function's share and where it begins. Function 1 has 32 VFs from 32 * 1 = 32 and 64
            // queues from 64 * 1 = 64. The MDIO port follows the function in both.
            const std::pair<const qorv_hw_capabilities*, Expected> records[] = {
                {&Hw.device_caps, {128, 0, 384, 512, 0, function}},
                {&Hw.function_caps, {32, 32u * function, 32, 64, 64u * function, function}},
            };
            for (const auto& [caps, e] : records) {
                EXPECT_EQ(caps->valid_functions, 0x3u);
                EXPECT_EQ(caps->sr_iov_1_1, 1);
                EXPECT_EQ(caps->num_vfs, e.Vfs);
                EXPECT_EQ(caps->vf_base_id, e.VfBase);
                EXPECT_EQ(caps->num_vsis, e.Vsis);
                EXPECT_EQ(caps->rss, 1);
                EXPECT_EQ(caps->rss_table_size, 512u);
                EXPECT_EQ(caps->rss_table_entry_width, 7u);
                EXPECT_EQ(caps->num_rx_qp, e.Queues);
                EXPECT_EQ(caps->num_tx_qp, e.Queues);
                EXPECT_EQ(caps->base_queue, e.BaseQueue);
                EXPECT_EQ(caps->num_msix_vectors, 129u);
                EXPECT_EQ(caps->mdio_port_num, e.Mdio);
                EXPECT_EQ(caps->mgmt_cem, 0);
            }
            EXPECT_EQ(Hw.num_ports, 2);
            EXPECT_EQ(Hw.partition_id, 1);
            EXPECT_EQ(Hw.num_partitions, 1);
        }
    }
}

TEST_F(QorvSimIntegrationTest, ALongListIsAskedForAgainAtItsSizeAndAnOvercountIsNotBelieved)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        // 60 padding elements: 70 in all, more than 1536 bytes hold.
        Start(road, [](sim::SimHost& Host) { Board(Host).ReservedCapabilities = 60; });
        // The firmware asks for (10 + 60) * 32 = 2240 bytes, more than the 1536 of the first try,
        // so the list is requested twice and the second answer is the one read.
        uint16_t asked = 0;
        EXPECT_EQ(Discover(&Hw, 0x000A, &asked), QORV_STATUS_SUCCESS);
        EXPECT_EQ(asked, 70 * 32);
        EXPECT_EQ(Opcodes(0x000A), 2u);
        EXPECT_EQ(Hw.function_caps.num_vsis, 32u);

        // A count above what the buffer holds: only the elements written are read, not the
        // caller's bytes behind them (filled with VSI-count elements of 0x11 each).
        Start(road);
        Faults().QorvCapabilityOvercount = 1;
        // If the count were believed, the elements made of 0x11 bytes would be read as well and
        // replace the VSI count; 32 shows that reading stopped at the firmware's last element.
        EXPECT_EQ(Discover(&Hw, 0x000A, nullptr, 0x11), QORV_STATUS_SUCCESS);
        EXPECT_EQ(Counter("faults.qorv_capability_overcount"), 1u);
        EXPECT_EQ(Hw.function_caps.num_vsis, 32u);
        EXPECT_EQ(Hw.function_caps.valid_functions, 0x3u);
    }
}

TEST_F(QorvSimIntegrationTest, MacTypeThreeTakesFourPortsFromTheNvm)
{
    for (const Road& road : Roads) {
        SCOPED_TRACE(road.Name);
        Start(road, [](sim::SimHost& Host) {
            Board(Host).Ports = 4;
            DeviceId(MacType3Device)(Host);
        });
        // Counted from here because the ring set-up may have read the NVM through the same opcode
        // already.
        const uint64_t reads = Opcodes(0x0701);
        ASSERT_EQ(Discover(&Hw, 0x000A), QORV_STATUS_SUCCESS);
        EXPECT_EQ(Opcodes(0x0701) - reads, 1u) << "the four-port mark read";
        EXPECT_EQ(Hw.num_ports, 4);
        EXPECT_EQ(Hw.partition_id, 1);
        // Differs from MAC type 1 above, where a list without partitions ends with a count of 1.
        EXPECT_EQ(Hw.num_partitions, 0);
        EXPECT_FALSE(NvmHeld());
    }
}

// ---- messages ----

TEST(QorvStatusText, EveryStatusWithATextAndTheRestUnknown)
{
    // Numbers without a text of their own, such as -3 and -66, which follow right after known
    // ones, get the fallback text and not a null pointer. The lookup needs no host, so this test
    // does without the fixture.
    const std::pair<qorv_status, const char*> cases[] = {
        {0, "Success"},
        {-2, "NVM Checksum error"},
        {-54, "Admin Queue timeout"},
        {-65, "Wrong FW API ver"},
        {-66, "Unknown Status returned"},
        {-3, "Unknown Status returned"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_STREQ(_KelQorvGetSharedCodeStatusText(status), text) << status;
    }
}

}  // namespace
}  // namespace qorv_sim_integration_test

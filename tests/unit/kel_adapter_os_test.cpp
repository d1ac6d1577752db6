// An adapter's OS side against the simulated host in native-driver mode: connecting to
// its native driver or its legacy driver's character device, register access through
// callback 16 and the legacy ioctl, the flash-window end, the BAR-0 bound, release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/sim_test_host.h"

namespace kel_adapter_os_test {
namespace {

using Change = std::function<void(sim::SimHost&)>;

// Checks how an adapter's OS side connects, carries register accesses and lets go, using the
// simulated host's register maps and call counters as evidence. Start launches the library and
// scans the bus, Register makes a structure with the window a module would record, and
// _KelInitializeAdapterOs attaches the OS context that later accesses depend on. The fixture owns
// each structure until TearDown, which releases its OS side before freeing it. Several tests
// compare counters before and after, since a refused access must send nothing at all.
constexpr uint64_t Port0Bar0 = 0xa0000000;  // the demo host's module-7 adapter, port 0
// The window covers 0xa0000000 to 0xa1ffffff, and the diagnostic-driver tests place port 1's
// window directly behind it.
constexpr uint32_t Port0Bar0Size = 0x2000000;
constexpr const char* Port0Address = "0000:3b:00.0";
constexpr const char* LegacyAddress = "0000:5e:00.0";
constexpr uint64_t LegacyBar0 = 0xb0000000;
constexpr uint32_t LegacyBar0Size = 0x1000000;
constexpr uint32_t NativeQuietFlags = 0x01000001;

// Makes a pointer out of a simulated bus address; nothing in this process may read through it.
// At(Port0Bar0, 0x100) is 0xa0000100, which the library turns back into register 0x100.
void* At(uint64_t Base, uint64_t Offset) { return reinterpret_cast<void*>(Base + Offset); }

// The demo host's second adapter driven by a legacy driver: reached through /proc/bus/pci
// and its character device instead of a management interface.
void MakeQorvLegacy(sim::SimHost& Host)
{
    // The driver has to be installed and present as well as named by the functions below. Start
    // applies this before the library starts, so the scan already sees a legacy device.
    Host.Drivers["net-qorv"].Installed = true;
    Host.Drivers["net-qorv"].Present = true;
    for (sim::SimFunction& function : Host.Functions) {
        if (function.Bus == 0x5e) {
            function.Driver = "net-qorv";
        }
    }
}

// Keeps each structure in Adapters, so a test may release the OS side itself but must leave
// freeing the structure to TearDown.
class KelAdapterOsTest : public simtest::SimHostTest {
protected:
    void TearDown() override
    {
        // Comes first because a test may have installed a platform table that lived on its own
        // stack. If an assertion ended that test early, the cleanup below would otherwise call
        // through a table that no longer exists.
        VornSetPlatformForTesting(nullptr);
        for (KEL_ADAPTER_STRUCTURE* adapter : Adapters) {
            // A structure whose initialisation failed, or which a test has released, has no
            // context and is merely freed.
            if (adapter->OsContext != nullptr) {
                _KelReleaseAdapterOs(adapter);
            }
            _KelFreeAdapterStructure(adapter);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // Native-driver mode on the demo host changed by Change, with the bus scanned.
    void Start(const Change& Change = {})
    {
        UseHost("demo", Change);
        ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
        // The capacity on the way in, the number of locations found on the way out.
        uint32_t count = static_cast<uint32_t>(Scanned.size());
        ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
        ScannedCount = count;
    }

    // The scanned location of bus/device/function with the native flag asked for.
    KEL_DEVICE_LOCATION Find(uint8_t Bus, uint8_t Function, bool Native)
    {
        for (uint32_t index = 0; index < ScannedCount; index++) {
            const KEL_DEVICE_LOCATION& location = Scanned[index];
            // IsNative is reduced to true or false before the comparison, so any non-zero value
            // counts as native. Asking for the wrong kind finds nothing and fails the test.
            if (location.Bus == Bus && KelLocationFunction(location) == Function && (location.IsNative != 0) == Native) {
                return location;
            }
        }
        ADD_FAILURE() << "no location " << int(Bus) << "/" << int(Function);
        return {};
    }

    // A registered adapter structure carrying its magic, its register window as a module maps it.
    KEL_ADAPTER_STRUCTURE* Register(KEL_DEVICE_LOCATION Location, uint64_t Bar0, uint32_t Bar0Size)
    {
        // The check below is an EXPECT because a function that returns a value cannot use ASSERT.
        KEL_ADAPTER_STRUCTURE* adapter = nullptr;
        EXPECT_EQ(_KelAllocateAdapterStructure(Location, &adapter), KEL_SUCCESS);
        adapter->Magic = _KelGetAdapterMagic(adapter);
        // The bus address doubles as the mapped address, so an access address minus the window's
        // start is directly the register offset.
        adapter->RegisterWindow = reinterpret_cast<void*>(Bar0);
        adapter->RegisterWindowPhysical = Bar0;
        // The bound that accesses are checked against; with 0 here every register is out of reach.
        adapter->RegisterWindowSize = Bar0Size;
        Adapters.push_back(adapter);
        return adapter;
    }

    // A native adapter of port 0 with its OS side set up.
    KEL_ADAPTER_STRUCTURE* InitializedPort0()
    {
        // The shared Device member is filled by the call below, so tests can read the identifiers
        // found. A second call in the same test registers a further structure for the same port.
        KEL_ADAPTER_STRUCTURE* adapter = Register(Find(0x3b, 0, true), Port0Bar0, Port0Bar0Size);
        EXPECT_EQ(_KelInitializeAdapterOs(adapter->Location, &Device, adapter, 0), KEL_SUCCESS);
        return adapter;
    }

    sim::SimSession& Session() { return *sim::CurrentSession(); }
    // Looking up an address or a register with square brackets creates it with an empty or zero
    // value. Tests that want to show that nothing was written therefore use count instead.
    std::map<uint32_t, uint32_t>& Registers(const char* Address) { return Session().Kernel.Registers[Address]; }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }

    std::array<KEL_DEVICE_LOCATION, 32> Scanned{};
    uint32_t ScannedCount = 0;
    std::vector<KEL_ADAPTER_STRUCTURE*> Adapters;
    KEL_DEVICE Device{};
};

TEST_F(KelAdapterOsTest, NativeAdapterConnectsAndReachesItsRegistersThroughCallback16)
{
    Start();
    KEL_ADAPTER_STRUCTURE* adapter = InitializedPort0();
    ASSERT_NE(adapter->OsContext, nullptr);
    auto* context = static_cast<KEL_OS_CONTEXT*>(adapter->OsContext);
    EXPECT_EQ(context->BaseDriverInterface, _KelFindBaseDriverInterfaceByName("uvon"));
    EXPECT_NE(context->DeviceHandle, 0u);
    // For a native driver the descriptor is just a mark that the connection stands. A legacy
    // adapter holds a real file descriptor in it, 0 means not connected, and the diagnostic driver
    // leaves -1.
    EXPECT_EQ(adapter->BaseDriverDescriptor, 1);
    EXPECT_EQ(adapter->RegisterAccessKind, KEL_REGISTER_ACCESS_BASE_DRIVER);
    EXPECT_EQ(adapter->DriverlessInitialized, 1);
    EXPECT_EQ(Device.VendorID, 0x8086);
    EXPECT_EQ(Device.DeviceID, 0x1592);

    // Taken after the set-up, so that calls made while connecting do not disturb the count of 4
    // below.
    const uint64_t callsBefore = Counter("mgmt.uvon.cb16");
    EXPECT_EQ(KelWriteRegister32Ex(adapter, At(Port0Bar0, 0x100), 0x11223344), 1);
    EXPECT_EQ(Registers(Port0Address)[0x100], 0x11223344u);
    EXPECT_EQ(KelReadRegister32Ex(adapter, At(Port0Bar0, 0x100)), 0x11223344u);
    // Narrow reads return the low end of the register: from 0x11223344 the 16-bit read gives
    // 0x3344 and the 8-bit read 0x44.
    EXPECT_EQ(KelReadRegister16Ex(adapter, At(Port0Bar0, 0x100)), 0x3344);
    EXPECT_EQ(KelReadRegister8Ex(adapter, At(Port0Bar0, 0x100)), 0x44);
    // One write and three reads make one call each, so a narrow read costs no more than a full
    // one.
    EXPECT_EQ(Counter("mgmt.uvon.cb16"), callsBefore + 4);
    EXPECT_EQ(Counter("registers.write"), 1u);

    // Narrow writes keep the register's other bytes as read.
    EXPECT_EQ(KelWriteRegister8Ex(adapter, At(Port0Bar0, 0x100), 0xAB), 1);
    // The byte 0xAB replaces 0x44 and the upper three bytes survive; the 16-bit write below then
    // replaces 0x33AB with 0xCDEF.
    EXPECT_EQ(Registers(Port0Address)[0x100], 0x112233ABu);
    EXPECT_EQ(KelWriteRegister16Ex(adapter, At(Port0Bar0, 0x100), 0xCDEF), 1);
    EXPECT_EQ(Registers(Port0Address)[0x100], 0x1122CDEFu);

    // The other port has a register file of its own.
    EXPECT_EQ(Registers("0000:3b:00.1").count(0x100), 0u);
}

TEST_F(KelAdapterOsTest, AccessEndingPastTheFlashWindowUsesItsLastDword)
{
    Start();
    KEL_ADAPTER_STRUCTURE* adapter = InitializedPort0();
    constexpr uint64_t flashOffset = 0x1000000;
    constexpr uint32_t flashSize = 0x1000;
    // Set by hand, as no module runs here. The window takes up offsets 0x1000000 to 0x1000FFF
    // inside BAR 0, and its last dword is at 0x1000FFC.
    adapter->FlashInfo.MappedAddress = At(Port0Bar0, flashOffset);
    adapter->FlashInfo.FlashSize = flashSize;
    const uint32_t lastDword = flashOffset + flashSize - 4;
    Registers(Port0Address)[lastDword] = 0xAABBCCDD;

    struct ReadCase {
        uint32_t FromEnd;
        uint32_t Expected;
    };
    // A 32-bit read three bytes before the end would run one byte past the window. The last dword
    // is read instead and shifted right by one byte, so 0xAABBCCDD gives 0xAABBCC; one byte before
    // the end the shift is 24 bits and 0xAA remains. Four bytes before the end the read fits and
    // is not shifted.
    for (const ReadCase& read : {ReadCase{4, 0xAABBCCDD}, ReadCase{3, 0xAABBCC}, ReadCase{2, 0xAABB},
                                 ReadCase{1, 0xAA}}) {
        EXPECT_EQ(_KelOsSpecReadRegisterViaNativeBaseDriver(adapter, At(Port0Bar0, flashOffset + flashSize - read.FromEnd)),
                  read.Expected)
            << read.FromEnd << " bytes before the end";
    }

    // A write there changes only the bytes meant that lie in the window.
    ASSERT_TRUE(_KelOsSpecWriteRegisterViaNativeBaseDriver(adapter, At(Port0Bar0, lastDword + 2), 0x1234, 2));
    // The two bytes meant are the upper half of the last dword, so 0xAABB becomes 0x1234 and the
    // lower half CCDD stays.
    EXPECT_EQ(Registers(Port0Address)[lastDword], 0x1234CCDDu);
    // Four bytes are asked for but one lies in the window. Its value is the lowest byte, 0x99,
    // which lands in the top byte of the dword; the three 0xFF bytes are dropped.
    ASSERT_TRUE(_KelOsSpecWriteRegisterViaNativeBaseDriver(adapter, At(Port0Bar0, lastDword + 3), 0xFFFFFF99, 4));
    EXPECT_EQ(Registers(Port0Address)[lastDword], 0x9934CCDDu);
    EXPECT_TRUE(Registers(Port0Address).count(lastDword + 4) == 0) << "nothing lands past the window";

    // Inside the window nothing moves.
    Registers(Port0Address)[flashOffset + 8] = 0x01020304;
    EXPECT_EQ(_KelOsSpecReadRegisterViaNativeBaseDriver(adapter, At(Port0Bar0, flashOffset + 8)), 0x01020304u);
}

TEST_F(KelAdapterOsTest, AddressOutsideBar0IsRefusedBeforeAnyCall)
{
    Start();
    KEL_ADAPTER_STRUCTURE* adapter = InitializedPort0();
    // A copy of all counters, so any call to the host shows up as a difference at the end,
    // whichever call it is.
    const sim::SimCounters before = Session().Counters;
    // Just below the window, the first address behind it, a dword that straddles its end, and an
    // address 4 GiB further up. The last would look like offset 0 if the offset were cut to 32
    // bits before the check.
    const uint64_t outside[] = {Port0Bar0 - 4, Port0Bar0 + Port0Bar0Size, Port0Bar0 + Port0Bar0Size - 2,
                                Port0Bar0 + 0x100000000ull};
    for (uint64_t address : outside) {
        EXPECT_EQ(KelReadRegister32Ex(adapter, reinterpret_cast<void*>(address)), 0u) << std::hex << address;
        EXPECT_EQ(_KelGetBaseDriverLastError(), KEL_STATUS_CANNOT_ACCESS_REGISTERS);
        EXPECT_EQ(KelWriteRegister32Ex(adapter, reinterpret_cast<void*>(address), 1), 0) << std::hex << address;
        // At two bytes before the end the single byte would fit, but a narrow write reads and
        // rewrites a whole 32-bit register, and that does not.
        EXPECT_EQ(KelWriteRegister8Ex(adapter, reinterpret_cast<void*>(address), 1), 0) << std::hex << address;
    }
    // A flash window mapped past BAR 0 does not carry its addresses past the bound either.
    adapter->FlashInfo.MappedAddress = At(Port0Bar0, Port0Bar0Size);
    adapter->FlashInfo.FlashSize = 0x1000;
    // The flash-window rule would move this access back to offset 0x2000FFC, the last dword of the
    // window, which is still past BAR 0. The bound has to hold for the address really used.
    EXPECT_EQ(KelReadRegister32Ex(adapter, At(Port0Bar0, Port0Bar0Size + 0xFFE)), 0u);
    // A window whose size no module recorded reaches no register.
    adapter->RegisterWindowSize = 0;
    EXPECT_EQ(KelReadRegister32Ex(adapter, At(Port0Bar0, 0x100)), 0u);
    // Still equal after all refused reads and writes, so the refusals came from the library and
    // not from the host.
    EXPECT_EQ(Session().Counters, before);
}

TEST_F(KelAdapterOsTest, RegisterFunctionsWithoutACarrierAnswerZeroAndSendNothing)
{
    Start();
    KEL_ADAPTER_STRUCTURE* adapter = InitializedPort0();
    const sim::SimCounters before = Session().Counters;
    adapter->BaseDriverDescriptor = 0;  // base driver chosen but not connected
    EXPECT_EQ(KelReadRegister32Ex(adapter, At(Port0Bar0, 0x100)), 0u);
    EXPECT_EQ(KelWriteRegister32Ex(adapter, At(Port0Bar0, 0x100), 5), 0);
    // Connected again, so that the next refusal can be put down to the access kind alone.
    adapter->BaseDriverDescriptor = 1;
    adapter->RegisterAccessKind = KEL_REGISTER_ACCESS_NONE;
    EXPECT_EQ(KelReadRegister16Ex(adapter, At(Port0Bar0, 0x100)), 0);
    adapter->RegisterAccessKind = KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER;  // the diagnostic driver is not connected
    // The access kind selects the carrier by itself: the native connection is still open, but the
    // library does not fall back on it.
    EXPECT_EQ(KelReadRegister8Ex(adapter, At(Port0Bar0, 0x100)), 0);
    adapter->RegisterAccessKind = KEL_REGISTER_ACCESS_BASE_DRIVER;
    // A handle that is not registered is never read through.
    KEL_ADAPTER_STRUCTURE copy;
    // Every byte matches, including the magic and the context pointer; only the address differs.
    // The refusals below therefore rest on the address being registered. The copy owns nothing and
    // must not be released.
    std::memcpy(static_cast<void*>(&copy), adapter, sizeof(copy));
    EXPECT_EQ(KelReadRegister32Ex(&copy, At(Port0Bar0, 0x100)), 0u);
    EXPECT_EQ(_KelOsSpecReadRegisterViaNativeBaseDriver(&copy, At(Port0Bar0, 0x100)), 0u);
    EXPECT_EQ(_KelOsSpecReadRegisterViaNativeBaseDriver(adapter, nullptr), 0u);
    EXPECT_EQ(Session().Counters, before);
    // This form takes no adapter, so there is no connection to choose, and it answers 0 like the
    // others.
    EXPECT_EQ(KelReadRegister32(At(Port0Bar0, 0x100)), 0u);
}

TEST_F(KelAdapterOsTest, ReleaseDisconnectsAndASecondReleaseFindsNoContext)
{
    Start();
    KEL_ADAPTER_STRUCTURE* adapter = InitializedPort0();
    EXPECT_EQ(_KelReleaseAdapterOs(adapter), KEL_SUCCESS);
    EXPECT_EQ(adapter->OsContext, nullptr);
    EXPECT_EQ(adapter->BaseDriverDescriptor, 0);
    // The first release cleared the context, and its absence is what the second one reports. The
    // structure itself remains registered until TearDown frees it.
    EXPECT_EQ(_KelReleaseAdapterOs(adapter), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelReleaseAdapterOs(nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);

    // Connecting twice keeps the first connection.
    KEL_ADAPTER_STRUCTURE* again = InitializedPort0();
    auto* context = static_cast<KEL_OS_CONTEXT*>(again->OsContext);
    // Remembered so that a second connection, which would get a handle of its own and lose the
    // first, can be noticed.
    const uint64_t handle = context->DeviceHandle;
    EXPECT_EQ(_KelConnectToBaseDriver(again), KEL_SUCCESS);
    EXPECT_EQ(context->DeviceHandle, handle);
    EXPECT_EQ(_KelDisconnectFromBaseDriver(again), KEL_SUCCESS);
    // Disconnecting drops the driver link but keeps the OS context, so TearDown still has
    // something to release for this adapter.
    EXPECT_EQ(context->BaseDriverInterface, nullptr);
    EXPECT_EQ(KelReadRegister32Ex(again, At(Port0Bar0, 0x100)), 0u) << "no longer connected";
}

TEST_F(KelAdapterOsTest, NativeConnectFailures)
{
    // The driver is taken away before the library starts, so it cannot be opened during start-up
    // either.
    Start([](sim::SimHost& Host) { Host.Drivers["qorvn"].Present = false; });
    // A location no driver lists, carried as native by a driver that never opened.
    KEL_DEVICE_LOCATION stray = Find(0x3b, 0, true);
    stray.Bus = 0x77;
    stray.BaseDriverID = 0;  // qorvn: not running on this host
    KEL_ADAPTER_STRUCTURE* adapter = Register(stray, Port0Bar0, Port0Bar0Size);
    // Any failure will do; what counts is the next two lines, which show that a failed set-up
    // leaves neither a context nor a connection mark behind.
    EXPECT_NE(_KelInitializeAdapterOs(stray, &Device, adapter, 0), KEL_SUCCESS);
    EXPECT_EQ(adapter->OsContext, nullptr);
    EXPECT_EQ(adapter->BaseDriverDescriptor, 0);

    // Without an OS context there is nothing to connect.
    KEL_ADAPTER_STRUCTURE* bare = Register(Find(0x3b, 0, true), Port0Bar0, Port0Bar0Size);
    EXPECT_EQ(_KelConnectToBaseDriver(bare), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelInitializeAdapterOs(bare->Location, nullptr, bare, 0), KEL_INVALID_PARAMETER);
    // The structure is still in the table, so this shows that the set-up checks the magic as well.
    // TearDown can free it regardless, because no context was attached.
    bare->Magic = 0;
    EXPECT_EQ(_KelInitializeAdapterOs(bare->Location, &Device, bare, 0), KEL_INVALID_PARAMETER);
}

TEST_F(KelAdapterOsTest, LegacyAdapterUsesItsCharacterDeviceAndIoctl)
{
    Start(MakeQorvLegacy);
    KEL_ADAPTER_STRUCTURE* adapter = Register(Find(0x5e, 0, false), LegacyBar0, LegacyBar0Size);
    ASSERT_EQ(_KelInitializeAdapterOs(adapter->Location, &Device, adapter, 0), KEL_SUCCESS);
    // Here the value is the descriptor of the opened character device, and the simulated kernel
    // maps it back to the function's address below.
    EXPECT_GT(adapter->BaseDriverDescriptor, 0);
    EXPECT_EQ(Counter("chardev.open"), 1u);
    EXPECT_EQ(Session().Kernel.CharDevices[adapter->BaseDriverDescriptor], LegacyAddress);

    EXPECT_EQ(KelWriteRegister32Ex(adapter, At(LegacyBar0, 0x40), 0xCAFEF00D), 1);
    EXPECT_EQ(Registers(LegacyAddress)[0x40], 0xCAFEF00Du);
    EXPECT_EQ(KelReadRegister32Ex(adapter, At(LegacyBar0, 0x40)), 0xCAFEF00Du);
    EXPECT_EQ(KelWriteRegister8Ex(adapter, At(LegacyBar0, 0x40), 0x11), 1);
    EXPECT_EQ(Registers(LegacyAddress)[0x40], 0xCAFEF011u);
    // One full write, one full read and two for the byte write, which fetches the register before
    // storing it.
    EXPECT_EQ(Counter("chardev.ioctl_register"), 4u) << "the narrow write reads first";

    // The flash-window rule holds here too.
    adapter->FlashInfo.MappedAddress = At(LegacyBar0, 0x800000);
    adapter->FlashInfo.FlashSize = 0x100;
    Registers(LegacyAddress)[0x8000FC] = 0x44332211;
    // The window ends at 0x800100, so a dword at 0x8000FE would overrun it. The last dword,
    // 0x44332211 at 0x8000FC, is shifted right by 16 bits to give 0x4433. The next read shifts by
    // 8 and keeps one byte, 0x22.
    EXPECT_EQ(_KelOsSpecReadRegisterViaLegacyBaseDriver(adapter, At(LegacyBar0, 0x8000FE), 4), 0x4433u);
    EXPECT_EQ(_KelOsSpecReadRegisterViaLegacyBaseDriver(adapter, At(LegacyBar0, 0x8000FD), 1), 0x22u);
    EXPECT_EQ(_KelOsSpecWriteRegisterViaLegacyBaseDriver(adapter, At(LegacyBar0, 0x8000FF), 0xEE, 1), 1);
    // Offset 0x8000FF is the top byte of the last dword, so 0x44 becomes 0xEE and the other three
    // bytes stay.
    EXPECT_EQ(Registers(LegacyAddress)[0x8000FC], 0xEE332211u);

    // Outside BAR 0 nothing is sent.
    const uint64_t ioctls = Counter("chardev.ioctl_register");
    EXPECT_EQ(_KelOsSpecReadRegisterViaLegacyBaseDriver(adapter, At(LegacyBar0, LegacyBar0Size), 4), 0u);
    EXPECT_EQ(_KelOsSpecWriteRegisterViaLegacyBaseDriver(adapter, At(LegacyBar0, LegacyBar0Size), 1, 4), 0);
    EXPECT_EQ(Counter("chardev.ioctl_register"), ioctls);

    // The native form refuses a legacy adapter, and the legacy form a native one.
    KEL_ADAPTER_STRUCTURE* native = InitializedPort0();
    EXPECT_EQ(_KelOsSpecReadRegisterViaLegacyBaseDriver(native, At(Port0Bar0, 0x100), 4), 0u);
    // The native adapter's descriptor of 1 is a mark and not an open file, so the legacy form must
    // not issue an ioctl on it.
    EXPECT_EQ(Counter("chardev.ioctl_register"), ioctls);

    // Saved because the release sets the field to 0, after which the test could not look up the
    // closed descriptor.
    const int descriptor = adapter->BaseDriverDescriptor;
    EXPECT_EQ(_KelReleaseAdapterOs(adapter), KEL_SUCCESS);
    EXPECT_EQ(adapter->BaseDriverDescriptor, 0);
    EXPECT_EQ(Session().Kernel.CharDevices.count(descriptor), 0u) << "descriptor closed";
    EXPECT_EQ(_KelOsSpecDisconnectFromLegacyBaseDriver(adapter), KEL_SUCCESS) << "nothing left to close";
}

// The host's nic list names the legacy function with a text that is not vmnic<number>;
// esx.conf cannot be read. No device path may be opened.
const char* BadNicName = nullptr;
// Counts attempts, not successes, and is set back for each name.
uint32_t CharDeviceOpens = 0;

// Answers the nic list with a single row for the legacy function and passes every other command
// on. The comparison covers the 23 characters of the command, so options after it do not matter.
// BadNicName must be set before this runs.
int ListBadNic(const char* Command, char* Output, size_t OutputSize, int* ExitStatus)
{
    if (std::strncmp(Command, "esxcli network nic list", 23) != 0) {
        return SimGetBuiltInPlatform()->RunCommand(Command, Output, OutputSize, ExitStatus);
    }
    std::snprintf(Output, OutputSize, "%s  %s  net-qorv  Up  Up  100000  Full  02:4b:52:5e:10:00  1500  Q5\n",
                  BadNicName, LegacyAddress);
    *ExitStatus = 0;
    return 0;
}

// Closes the second source of interface names: with this file readable, a proper name could come
// from there and the bad one would not be put to the test.
FILE* NoEsxConf(const char* Path, const char* Mode)
{
    if (std::strcmp(Path, "/etc/vmware/esx.conf") == 0) {
        return nullptr;
    }
    return SimGetBuiltInPlatform()->OpenHostFile(Path, Mode);
}

// Counts first and then really opens, so the same table serves both the refusals and the final
// successful case.
int CountingOpen(const char* Path, int Flags)
{
    CharDeviceOpens++;
    return SimGetBuiltInPlatform()->OpenCharDevice(Path, Flags);
}

TEST_F(KelAdapterOsTest, InterfaceNameOtherThanVmnicDigitsNeverReachesAPath)
{
    Start(MakeQorvLegacy);
    // Starts as a copy of the built-in platform, so the functions not replaced below keep working.
    // It lives on the stack and must be uninstalled before the test returns.
    VORN_PLATFORM table = *SimGetBuiltInPlatform();
    table.RunCommand = ListBadNic;
    table.OpenHostFile = NoEsxConf;
    table.OpenCharDevice = CountingOpen;
    VornSetPlatformForTesting(&table);
    const KEL_DEVICE_LOCATION location = Find(0x5e, 0, false);
    // The names cover path parts after and before a proper name, missing digits, a letter or shell
    // text after the digits, and another prefix. Each contains something that a loose prefix or
    // substring check would let through.
    for (const char* name : {"vmnic2/../../../tmp/x", "../vmnic2", "vmnic", "vmnic2x", "eth0", "vmnic2;reboot"}) {
        BadNicName = name;
        CharDeviceOpens = 0;
        KEL_ADAPTER_STRUCTURE* adapter = Register(location, LegacyBar0, LegacyBar0Size);
        EXPECT_NE(_KelInitializeAdapterOs(location, &Device, adapter, 0), KEL_SUCCESS) << name;
        // The real point of the test: the status alone could also come from an open that was tried
        // and failed.
        EXPECT_EQ(CharDeviceOpens, 0u) << name;
        EXPECT_EQ(adapter->BaseDriverDescriptor, 0) << name;
    }
    // The same host with a proper name opens the device.
    BadNicName = "vmnic2";
    KEL_ADAPTER_STRUCTURE* adapter = Register(location, LegacyBar0, LegacyBar0Size);
    EXPECT_EQ(_KelInitializeAdapterOs(location, &Device, adapter, 0), KEL_SUCCESS);
    EXPECT_EQ(CharDeviceOpens, 1u);
    VornSetPlatformForTesting(nullptr);
}

// Diagnostic-driver mode: the adapter holds its memory regions and a kernel-mode
// context; exclusive use marks the device in use, and release gives all of it back.
TEST_F(KelAdapterOsTest, DiagnosticDriverAdapterHoldsItsDeviceUntilRelease)
{
    UseHost("demo");
    ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);
    // A precondition for the rest: the flags of 0 must have selected the diagnostic driver, as the
    // fields checked below belong to that mode.
    ASSERT_EQ(KelOsState.AccessMode, KEL_ACCESS_JX_DRIVER);
    uint32_t count = static_cast<uint32_t>(Scanned.size());
    ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
    ScannedCount = count;
    // In this mode the scanned locations are not marked native, hence the false.
    const KEL_DEVICE_LOCATION location = Find(0x3b, 0, false);

    KEL_ADAPTER_STRUCTURE* shared = Register(location, Port0Bar0, Port0Bar0Size);
    ASSERT_EQ(_KelInitializeAdapterOs(location, &Device, shared, 0), KEL_SUCCESS);
    auto* context = static_cast<KEL_OS_CONTEXT*>(shared->OsContext);
    EXPECT_EQ(shared->RegisterAccessKind, KEL_REGISTER_ACCESS_DIAGNOSTIC_DRIVER);
    EXPECT_EQ(shared->BaseDriverDescriptor, -1);
    EXPECT_NE(context->KernelDevice, 0u);
    EXPECT_NE(context->KernelModeContext, 0u);
    // Without the exclusive flag the device is held but not marked, so initialising port 0 this
    // way does not reserve it.
    EXPECT_EQ(context->InUse, 0);
    EXPECT_EQ(_KelOsSpecSetKernelModeContext(shared), KEL_SUCCESS);
    EXPECT_FALSE(_KelOsSpecIsInterruptReceived(shared));

    // Registers go to the driver by their address.
    EXPECT_EQ(KelWriteRegister32Ex(shared, At(Port0Bar0, 0x200), 0x5A5A0001), 1);
    EXPECT_EQ(KelReadRegister32Ex(shared, At(Port0Bar0, 0x200)), 0x5A5A0001u);
    EXPECT_EQ(Registers(Port0Address)[0x200], 0x5A5A0001u);

    const KEL_DEVICE_LOCATION port1 = Find(0x3b, 1, false);
    constexpr const char* port1Address = "0000:3b:00.1";
    KEL_ADAPTER_STRUCTURE* exclusive = Register(port1, Port0Bar0 + Port0Bar0Size, Port0Bar0Size);
    // Stored in the structure as well as passed as an argument, because this fixture skips
    // KelInitializeAdapter, which records the flags there.
    exclusive->InitFlags = KEL_INIT_FLAG_EXCLUSIVE;
    ASSERT_EQ(_KelInitializeAdapterOs(port1, &Device, exclusive, KEL_INIT_FLAG_EXCLUSIVE), KEL_SUCCESS);
    EXPECT_EQ(static_cast<KEL_OS_CONTEXT*>(exclusive->OsContext)->InUse, 1);
    EXPECT_TRUE(Session().Kernel.InUse[port1Address]);
    // A separate structure for the same port: the refusal comes from the device's in-use mark, not
    // from the structure having been set up before.
    KEL_ADAPTER_STRUCTURE* second = Register(port1, Port0Bar0 + Port0Bar0Size, Port0Bar0Size);
    EXPECT_EQ(_KelInitializeAdapterOs(port1, &Device, second, KEL_INIT_FLAG_EXCLUSIVE), KEL_STATUS_ADAPTER_IN_USE);
    EXPECT_EQ(second->OsContext, nullptr);

    // One for the shared adapter and one for the exclusive one. The refused attempt has already
    // given back whatever it took.
    EXPECT_EQ(Session().Kernel.KernelDevices.size(), 2u);
    EXPECT_EQ(_KelReleaseAdapterOs(exclusive), KEL_SUCCESS);
    // Checked before the shared adapter goes, so the mark is seen to fall with the release of its
    // own holder.
    EXPECT_FALSE(Session().Kernel.InUse[port1Address]);
    EXPECT_EQ(_KelReleaseAdapterOs(shared), KEL_SUCCESS);
    EXPECT_TRUE(Session().Kernel.KernelDevices.empty()) << "every memory region given back";
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), 0u) << "the kernel-mode contexts are given back";
}

TEST_F(KelAdapterOsTest, MarkAdapterFreeLetsTheDeviceGoAndRefusesAnUnknownHandle)
{
    UseHost("demo");
    ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);
    uint32_t count = static_cast<uint32_t>(Scanned.size());
    ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
    ScannedCount = count;
    const KEL_DEVICE_LOCATION port1 = Find(0x3b, 1, false);
    KEL_ADAPTER_STRUCTURE* exclusive = Register(port1, Port0Bar0 + Port0Bar0Size, Port0Bar0Size);
    exclusive->InitFlags = KEL_INIT_FLAG_EXCLUSIVE;
    ASSERT_EQ(_KelInitializeAdapterOs(port1, &Device, exclusive, KEL_INIT_FLAG_EXCLUSIVE), KEL_SUCCESS);
    ASSERT_TRUE(Session().Kernel.InUse["0000:3b:00.1"]);

    EXPECT_EQ(KelMarkAdapterFree(exclusive), KEL_SUCCESS);
    // Only the mark is dropped; the context stays attached, so the adapter still needs its release
    // afterwards.
    EXPECT_EQ(static_cast<KEL_OS_CONTEXT*>(exclusive->OsContext)->InUse, 0);
    EXPECT_FALSE(Session().Kernel.InUse["0000:3b:00.1"]);
    EXPECT_EQ(_KelReleaseAdapterOs(exclusive), KEL_SUCCESS) << "a device let go is not let go again";
    // Takes the same port with a new structure, which works only if both the mark and the first
    // adapter's hold are gone.
    KEL_ADAPTER_STRUCTURE* second = Register(port1, Port0Bar0 + Port0Bar0Size, Port0Bar0Size);
    EXPECT_EQ(_KelInitializeAdapterOs(port1, &Device, second, KEL_INIT_FLAG_EXCLUSIVE), KEL_SUCCESS)
        << "a device let go can be taken again";
    EXPECT_TRUE(Session().Kernel.InUse["0000:3b:00.1"]);

    // Zeroed and never registered, so the call has to refuse it before looking for an OS context.
    KEL_ADAPTER_STRUCTURE stranger{};
    EXPECT_EQ(KelMarkAdapterFree(&stranger), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelMarkAdapterFree(nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelReleaseAdapterOs(second), KEL_SUCCESS);
    EXPECT_FALSE(Session().Kernel.InUse["0000:3b:00.1"]);
}

TEST_F(KelAdapterOsTest, FixedAnswersOfThisOs)
{
    // Starts at 0 and is checked again at the end: the refusal must not write the output. Neither
    // call needs a started library or an adapter, which is why no host is set up and null is
    // passed.
    uint8_t exclusive = 0;
    EXPECT_EQ(KelOsSpecCheckExclusiveResources(nullptr, &exclusive), KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    EXPECT_EQ(KelSetRuntimeD3(nullptr, 1), KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    EXPECT_EQ(exclusive, 0);
}

}  // namespace
}  // namespace kel_adapter_os_test

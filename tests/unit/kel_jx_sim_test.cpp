// The real OS layer in diagnostic-driver mode against the simulated host's Jx driver:
// connection and version, PCI configuration, memory mapping, the firmware tables the
// host lays out in low memory, the DMA pool and the driver's refusals.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelbios.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"
#include "sim/sim_host.h"
#include "sim/sim_jx.h"
#include "sim/sim_platform.h"
#include "tests/unit/sim_test_host.h"

namespace kel_jx_sim_test {
namespace {

using Change = std::function<void(sim::SimHost&)>;

KEL_DEVICE_LOCATION Location(uint8_t Bus, uint8_t Device, uint8_t Function)
{
    KEL_DEVICE_LOCATION location{};
    location.Bus = Bus;
    location.DeviceFunction = KelMakeDeviceFunction(Device, Function);
    location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
    return location;
}

const KEL_DEVICE_LOCATION Port0 = Location(0x3b, 0, 0);
const KEL_DEVICE_LOCATION Port1 = Location(0x3b, 0, 1);

class KelJxSimTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        _KelResetPciExpressBaseCache();
    }
    void TearDown() override
    {
        KelExitOs();
        _KelResetOsState();
        _KelResetPciExpressBaseCache();
        SimHostTest::TearDown();
    }

    // Starts the OS layer in diagnostic-driver mode (flags 0) on the demo host changed by Change.
    KEL_STATUS Start(const Change& Change = {}, uint32_t Flags = 0)
    {
        sim::ReloadHostForTesting();  // the last host writes back first, not over the new one
        UseHost("demo", Change);
        ::testing::internal::CaptureStdout();
        const KEL_STATUS status = KelInitializeOsEx(Flags);
        Output = ::testing::internal::GetCapturedStdout();
        return status;
    }

    uint64_t Counter(const std::string& Name) { return sim::CurrentSession()->Counters[Name]; }
    sim::SimSession& Session() { return *sim::CurrentSession(); }

    std::string Output;
};

TEST_F(KelJxSimTest, ConnectsToTheModuleItLoadsAndChecksItsVersion)
{
    ASSERT_EQ(Start(), KEL_SUCCESS) << Output;
    EXPECT_EQ(Output, "");
    EXPECT_TRUE(KelIsJxDriverConnected());
    EXPECT_EQ(KelOsState.AccessMode, KEL_ACCESS_JX_DRIVER);
    EXPECT_TRUE(Session().Host.Jx.Loaded) << "vmkload_mod loaded the module";
    char version[KEL_JX_VERSION_SIZE] = {};
    ASSERT_EQ(KelGetDriverVersion(version, sizeof(version)), KEL_SUCCESS);
    EXPECT_STREQ(version, "1.0.2.1");
    EXPECT_GE(Counter("jx.cb19.fn9"), 2u);
    EXPECT_EQ(_KelGetJxDriverReferenceCounter(), 0);
}

TEST_F(KelJxSimTest, WrongVersionOrMissingModuleIsRefused)
{
    EXPECT_EQ(Start([](sim::SimHost& host) { host.Jx.Version = "1.1.0"; }), KEL_STATUS_JX_DRIVER_VERSION_INCORRECT);
    EXPECT_FALSE(KelIsJxDriverConnected());
    _KelResetOsState();
    EXPECT_EQ(Start([](sim::SimHost& host) { host.Jx.Installed = false; }), KEL_STATUS_JX_DRIVER_NOT_INSTALLED);
}

TEST_F(KelJxSimTest, PciConfigurationThroughTheDriverIsTheHostsImage)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    const sim::SimHost& host = Session().Host;
    uint32_t count = 16;
    std::array<KEL_DEVICE_LOCATION, 16> locations{};
    ASSERT_EQ(KelScanPciBus(locations.data(), &count), KEL_SUCCESS);
    ASSERT_EQ(count, host.Functions.size());
    for (uint32_t index = 0; index < count; index++) {
        const sim::SimFunction& function = host.Functions[index];
        const auto image = sim::BuildConfigSpace(host, function);
        EXPECT_EQ(locations[index].Bus, function.Bus);
        uint32_t dwords[64] = {};
        ASSERT_EQ(KelReadPciDevice(locations[index], dwords, 64), KEL_SUCCESS);
        EXPECT_EQ(std::memcmp(dwords, image.data(), sizeof(dwords)), 0) << function.Address();
        uint32_t dword = 0;
        ASSERT_EQ(KelReadPciConfig32(locations[index], 11, &dword), KEL_SUCCESS);
        EXPECT_EQ(dword, dwords[11]);
    }
    uint32_t value = 0;
    EXPECT_EQ(KelReadPciConfig32(Location(0x77, 0, 0), 0, &value), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(KelJxSimTest, ConfigurationWritesLandExceptOnReadOnlyFields)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    ASSERT_EQ(KelWritePciConfig16(Port0, 4, 0x0146), KEL_SUCCESS);
    ASSERT_EQ(KelWritePciConfig32(Port0, 0, 0x12345678), KEL_SUCCESS);
    uint16_t command = 0;
    uint16_t vendor = 0;
    ASSERT_EQ(KelReadPciConfig16(Port0, 4, &command), KEL_SUCCESS);
    ASSERT_EQ(KelReadPciConfig16(Port0, 0, &vendor), KEL_SUCCESS);
    EXPECT_EQ(command, 0x0146);
    EXPECT_EQ(vendor, 0x8086) << "the vendor ID is read-only";
    // The PCI Express window shows the same space.
    uint32_t dword = 0;
    ASSERT_EQ(KelReadPciExConfig32(Port0, 1, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword & 0xFFFF, 0x0146u);
}

TEST_F(KelJxSimTest, PciExpressBaseComesFromTheMcfgTheHostDescribes)
{
    struct Case {
        uint64_t Base;
        uint8_t RsdpRevision;
    };
    for (const Case& entry : {Case{sim::DefaultMcfgBase, 2}, Case{0x80000000, 0}, Case{0x3F00000000ull, 2}}) {
        ASSERT_EQ(Start([&](sim::SimHost& host) {
                      host.Firmware.McfgBase = entry.Base;
                      host.Firmware.RsdpRevision = entry.RsdpRevision;
                  }),
                  KEL_SUCCESS);
        uint64_t address = 0;
        ASSERT_EQ(KelGetPciExpressBaseAddress(Location(3, 0x1C, 2), &address), KEL_SUCCESS);
        EXPECT_EQ(address, entry.Base | 0x3E2000);
        EXPECT_EQ(KelIsMcfgTablePresent(), KEL_SUCCESS);
        // The extended space at that base is the function's configuration space.
        const auto image = sim::BuildConfigSpace(Session().Host, Session().Host.Functions[1]);
        std::array<uint8_t, 4096> space{};
        ASSERT_EQ(KelReadPciExConfigspace(Port1, 0, 4096, space.data()), KEL_SUCCESS);
        EXPECT_EQ(space, image);
        KelExitOs();
        _KelResetOsState();
        _KelResetPciExpressBaseCache();
    }
}

TEST_F(KelJxSimTest, BrokenChecksumsAreRefused)
{
    ASSERT_EQ(Start([](sim::SimHost& host) { host.Firmware.BrokenChecksum = "rsdp"; }), KEL_SUCCESS);
    uint64_t address = 0;
    EXPECT_EQ(KelGetPciExpressBaseAddress(Port0, &address), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    EXPECT_EQ(KelIsMcfgTablePresent(), KEL_STATUS_RSDP_TABLE_NOT_FOUND);
    uint32_t value = 0;
    EXPECT_EQ(KelReadPciExConfig32(Port0, 0, &value), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    KelExitOs();
    _KelResetOsState();

    ASSERT_EQ(Start([](sim::SimHost& host) {
                  host.Firmware.BrokenChecksum = "smbios";
                  host.Firmware.Pir = true;
              }),
              KEL_SUCCESS);
    KEL_SMBIOS_ENTRY_POINT entry{};
    EXPECT_EQ(KelGetSmbiosTable(&entry, nullptr, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    uint32_t size = 0;
    EXPECT_EQ(KelGetIrqRoutingTable(nullptr, &size), KEL_STATUS_NOT_ENOUGH_SPACE) << "the $PIR table is whole";
    KelExitOs();
    _KelResetOsState();

    ASSERT_EQ(Start([](sim::SimHost& host) {
                  host.Firmware.BrokenChecksum = "pir";
                  host.Firmware.Pir = true;
              }),
              KEL_SUCCESS);
    EXPECT_EQ(KelGetIrqRoutingTable(nullptr, &size), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(KelJxSimTest, OptionalTablesAreFoundWhenTheHostHasThem)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    EXPECT_EQ(KelIsAsfTablePresent(), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    EXPECT_FALSE(KelIsIscsiBootAdapter(Port1));
    uint32_t size = 0;
    EXPECT_EQ(KelGetIrqRoutingTable(nullptr, &size), KEL_STATUS_NOT_IMPLEMENTED);
    KelExitOs();
    _KelResetOsState();

    ASSERT_EQ(Start([](sim::SimHost& host) {
                  host.Firmware.Asf = true;
                  host.Firmware.Pir = true;
                  host.Firmware.IbftNic0 = "0000:3b:00.1";
              }),
              KEL_SUCCESS);
    EXPECT_EQ(KelIsAsfTablePresent(), KEL_SUCCESS);
    EXPECT_TRUE(KelIsIscsiBootAdapter(Port1));
    EXPECT_FALSE(KelIsIscsiBootAdapter(Port0));
    uint64_t address = 0;
    EXPECT_EQ(KelGetPciExpressBaseAddress(Port0, &address), KEL_SUCCESS) << "MCFG still found beside ASF!";

    size = 0;
    ASSERT_EQ(KelGetIrqRoutingTable(nullptr, &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(size, 32u + 3 * 16) << "the router and the two adapters";
    std::vector<uint8_t> table(size);
    ASSERT_EQ(KelGetIrqRoutingTable(table.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(table.data(), "$PIR", 4), 0);

    KEL_SMBIOS_ENTRY_POINT entry{};
    ASSERT_EQ(KelGetSmbiosTable(&entry, nullptr, &size), KEL_STATUS_NOT_ENOUGH_SPACE);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> structures(size);
    ASSERT_EQ(KelGetSmbiosTable(&entry, structures.data(), &size), KEL_SUCCESS);
    EXPECT_EQ(structures[0], 0) << "BIOS information first";
    EXPECT_EQ(structures[size - 6], 127) << "end-of-table last";
}

TEST_F(KelJxSimTest, MappingABarReachesTheRegisterFile)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    KEL_JX_RESOURCE resources[KEL_JX_RESOURCE_COUNT] = {};
    uint64_t kernelDevice = 0;
    ASSERT_EQ(_KelJxRequestDeviceResources(Port0, resources, &kernelDevice), KEL_SUCCESS);
    ASSERT_NE(kernelDevice, 0u);
    const uint64_t bar0 = Session().Host.Functions[0].Bar0()->Address;
    // Packed fields, read by value.
    EXPECT_EQ(uint32_t{resources[0].Type}, KEL_BAR_TYPE_MEMORY);
    EXPECT_EQ(uint64_t{resources[0].Address}, bar0);

    void* mapped = nullptr;
    uint32_t length = 0x10000;
    ASSERT_EQ(KelMmapAddress(&mapped, bar0, &length), KEL_SUCCESS);
    EXPECT_EQ(length, 0x10000u);
    auto* at = static_cast<uint8_t*>(mapped);
    const uint32_t value = 0xCAFE0001;
    ASSERT_EQ(KelUtoKMemcpy(at + 0x100, &value, 4), at + 0x100);
    EXPECT_EQ(Session().Kernel.Registers["0000:3b:00.0"][0x100], value);
    EXPECT_EQ(KelReadRegister32IoctlEx(kernelDevice, reinterpret_cast<uint64_t>(at + 0x100)), value);
    EXPECT_EQ(KelReadRegister16IoctlEx(kernelDevice, bar0 + 0x102), 0xCAFE) << "by physical address too";
    EXPECT_EQ(KelWriteRegister8IoctlEx(kernelDevice, bar0 + 0x100, 0x7F), 1);
    uint32_t back = 0;
    ASSERT_NE(KelKtoUMemcpy(&back, at + 0x100, 4), nullptr);
    EXPECT_EQ(back, 0xCAFE007Fu);
    // Another device's BAR is not this device's register.
    EXPECT_EQ(KelReadRegister32IoctlEx(kernelDevice, Session().Host.Functions[1].Bar0()->Address), 0u);
    EXPECT_EQ(Counter("jx.cb19.fn15.refused"), 1u);
    EXPECT_EQ(KelUnmapAddress(mapped, bar0, length), KEL_SUCCESS);
    EXPECT_EQ(KelKtoUMemcpy(&back, at + 0x100, 4), nullptr) << "the window is gone";
    EXPECT_EQ(KelUnmapAddress(mapped, bar0, length), KEL_STATUS_MEMORY_MAPPING_FAILED);
    EXPECT_EQ(_KelJxReleaseDeviceResources(Port0, kernelDevice), KEL_SUCCESS);
}

TEST_F(KelJxSimTest, MappingsEndWhereTheMemoryBehindThemEnds)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    void* mapped = nullptr;
    uint32_t length = 0x20000;
    ASSERT_EQ(KelMmapAddress(&mapped, 0xF8000, &length), KEL_SUCCESS);
    EXPECT_EQ(length, 0x8000u) << "low memory ends at 1 MB";
    EXPECT_EQ(KelUnmapAddress(mapped, 0xF8000, length), KEL_SUCCESS);
    length = 4096;
    EXPECT_EQ(KelMmapAddress(&mapped, 0x123400000000ull, &length), KEL_STATUS_MEMORY_MAPPING_FAILED);
    EXPECT_EQ(Counter("jx.cb16.fn25.refused"), 1u);
}

TEST_F(KelJxSimTest, DmaRoundTripThroughThePool)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    KEL_JX_RESOURCE resources[KEL_JX_RESOURCE_COUNT] = {};
    uint64_t kernelDevice = 0;
    ASSERT_EQ(_KelJxRequestDeviceResources(Port0, resources, &kernelDevice), KEL_SUCCESS);
    void* device = reinterpret_cast<void*>(kernelDevice);
    uint64_t physical = 0;
    void* block = _KelAllocateMemoryNonPagedPci(device, 256, 64, &physical, __FILE__, __LINE__);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(physical % 64, 0u);
    EXPECT_EQ(KelGetPhysicalMemoryAddress(block), reinterpret_cast<uint64_t>(block)) << "OS ready: unchanged";
    EXPECT_EQ(_KelJxGetPhysicalAddress(reinterpret_cast<uint64_t>(block)), physical);

    std::array<uint8_t, 256> data{};
    for (size_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(KelUtoKMemcpy(block, data.data(), 256), block);
    // A device model finds the bytes by the physical address it was given.
    const std::span<uint8_t> seen = Session().Kernel.Pool.AtPhysical(physical, 256);
    ASSERT_EQ(seen.size(), 256u);
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), data.begin()));
    ASSERT_EQ(KelKMemset(static_cast<uint8_t*>(block) + 16, 0xAB, 16), static_cast<uint8_t*>(block) + 16);
    std::array<uint8_t, 256> back{};
    ASSERT_EQ(KelKtoUMemcpy(back.data(), block, 256), back.data());
    EXPECT_EQ(back[15], data[15]);
    EXPECT_EQ(back[16], 0xAB);
    EXPECT_EQ(back[31], 0xAB);
    EXPECT_EQ(back[32], data[32]);

    _KelFreeMemoryNonPagedPci(device, block);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), 0u);
    EXPECT_EQ(Counter("jx.cb16.fn26.refused"), 0u) << "unmapping a pool block before its free is no fault";
    EXPECT_EQ(Counter("jx.cb19.fn11.refused"), 0u);
    EXPECT_EQ(KelKtoUMemcpy(back.data(), block, 4), nullptr) << "freed memory is no longer reachable";

    void* nonPaged = _KelAllocateMemoryNonPaged(64, 0, &physical, __FILE__, __LINE__);
    ASSERT_NE(nonPaged, nullptr);
    EXPECT_EQ(physical % 4096, 0u);
    _KelFreeMemoryNonPaged(nonPaged, __FILE__, __LINE__);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), 0u);
}

TEST_F(KelJxSimTest, BadAddressesAndLengthsAreRefusedAndCounted)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    uint64_t physical = 0;
    auto* block = static_cast<uint8_t*>(_KelAllocateMemoryNonPaged(64, 0, &physical, __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    std::array<uint8_t, 128> buffer{};
    EXPECT_EQ(KelKtoUMemcpy(buffer.data(), block + 60, 8), nullptr) << "runs past the block";
    EXPECT_EQ(KelKtoUMemcpy(buffer.data(), block + 4096, 4), nullptr) << "outside every block";
    EXPECT_EQ(KelUtoKMemcpy(block, buffer.data(), 65), nullptr);
    EXPECT_EQ(KelKtoKMemcpy(block, block + 32, 64), nullptr);
    EXPECT_EQ(KelKtoUMemcpy(block, block, 4), nullptr) << "a kernel address is no user buffer";
    EXPECT_EQ(KelUtoKMemcpy(block, nullptr, 4), nullptr);
    EXPECT_EQ(KelKMemset(reinterpret_cast<void*>(0x1000), 0, 4), nullptr);
    EXPECT_EQ(Counter("jx.cb16.fn49.refused"), 3u);
    EXPECT_EQ(Counter("jx.cb16.fn51.refused"), 2u);
    EXPECT_EQ(Counter("jx.cb16.fn50.refused"), 1u);
    EXPECT_EQ(Counter("jx.cb16.fn48.refused"), 1u);
    EXPECT_EQ(KelKtoKMemcpy(block + 32, block, 32), block + 32) << "inside the block it works";

    EXPECT_EQ(_KelJxAllocateDeviceDma(0xDEAD, 64, 0, &physical), 0u) << "no such kernel device";
    EXPECT_EQ(_KelJxAllocateNonPaged(0, 0, &physical), 0u);
    EXPECT_EQ(_KelJxAllocateNonPaged(64, 3, &physical), 0u) << "alignment must be a power of two";
    _KelFreeMemoryNonPaged(block, __FILE__, __LINE__);
    _KelFreeMemoryNonPaged(block, __FILE__, __LINE__);
    EXPECT_EQ(Counter("jx.cb16.fn39.refused"), 1u) << "a second free is refused";
}

TEST_F(KelJxSimTest, DevicesAreMarkedInUseOnceAndInterruptsNeedAContextInThePool)
{
    ASSERT_EQ(Start(), KEL_SUCCESS);
    uint8_t inUse = 1;
    uint8_t granted = 0;
    ASSERT_EQ(_KelJxIsDeviceInUse(Port0, &inUse), KEL_SUCCESS);
    EXPECT_EQ(inUse, 0);
    ASSERT_EQ(_KelJxMarkDeviceInUse(Port0, 1, &granted), KEL_SUCCESS);
    EXPECT_EQ(granted, 1);
    ASSERT_EQ(_KelJxMarkDeviceInUse(Port0, 1, &granted), KEL_SUCCESS);
    EXPECT_EQ(granted, 0) << "a second user is refused";
    ASSERT_EQ(_KelJxIsDeviceInUse(Port0, &inUse), KEL_SUCCESS);
    EXPECT_EQ(inUse, 1);
    ASSERT_EQ(_KelJxMarkDeviceInUse(Port0, 0, &granted), KEL_SUCCESS);
    EXPECT_EQ(granted, 1);

    KEL_JX_RESOURCE resources[KEL_JX_RESOURCE_COUNT] = {};
    uint64_t kernelDevice = 0;
    ASSERT_EQ(_KelJxRequestDeviceResources(Port0, resources, &kernelDevice), KEL_SUCCESS);
    uint64_t physical = 0;
    const uint64_t context = _KelJxAllocateDeviceDma(kernelDevice, 24, 0, &physical);
    ASSERT_NE(context, 0u);
    EXPECT_EQ(_KelJxInitializeInterrupts(context), 0u);
    EXPECT_EQ(_KelJxReleaseInterrupts(context), 0u);
    EXPECT_EQ(_KelJxInitializeInterrupts(context + 8), 1u) << "24 bytes from there run past the block";
    _KelJxFreeDeviceDma(kernelDevice, context, physical, 16);
    EXPECT_EQ(Counter("jx.cb19.fn11.refused"), 1u) << "a free must name the block's own length";
    _KelJxFreeDeviceDma(kernelDevice, context, physical, 24);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), 0u);
    EXPECT_EQ(_KelJxReleaseDeviceResources(Port1, kernelDevice), KEL_STATUS_CONNECTION_FAILED)
        << "the kernel device of another function";
}

TEST_F(KelJxSimTest, DelaysAdvanceTheVirtualClock)
{
    ASSERT_EQ(Start([](sim::SimHost& host) { host.VirtualClock = true; }), KEL_SUCCESS);
    const uint64_t before = Session().Host.VirtualNanoseconds;
    KelDelayMicroseconds(1500);
    EXPECT_EQ(Session().Host.VirtualNanoseconds - before, 1500000u);
    EXPECT_EQ(Counter("jx.cb16.fn36"), 1u);
}

TEST_F(KelJxSimTest, NativeDriverModeReachesNoPhysicalMemory)
{
    ASSERT_EQ(Start({}, 1), KEL_SUCCESS);
    EXPECT_FALSE(KelIsJxDriverConnected());
    void* mapped = nullptr;
    uint32_t length = 4096;
    ASSERT_EQ(KelMmapAddress(&mapped, 0xF0000, &length), KEL_SUCCESS);
    EXPECT_EQ(mapped, reinterpret_cast<void*>(0xF0000)) << "the physical address, not a window";
    uint64_t address = 0;
    EXPECT_EQ(KelGetPciExpressBaseAddress(Port0, &address), KEL_STATUS_ACPI_TABLE_NOT_FOUND);
    EXPECT_EQ(Counter("jx.cb16.fn25"), 0u);
}

// The driver answers in the caller's record: the function's payload is written, the bytes
// beyond it stay as the caller left them, and a function the driver does not know is
// refused and counted, whatever its code.
TEST_F(KelJxSimTest, ARequestIsAnsweredWithinItsPayloadAndUnknownFunctionsAreRefused)
{
    ASSERT_EQ(Start(), KEL_SUCCESS) << Output;
    KEL_JX_DRIVER_REQUEST request;
    std::memset(&request, 0xA5, sizeof(request));
    request.FunctionCode = KEL_JX_DEVICE_COUNT.Code;
    request.PayloadSize = KEL_JX_DEVICE_COUNT.PayloadSize;
    ASSERT_EQ(sim::InvokeJxDriver(Session(), KEL_JX_DEVICE_COUNT.CallbackId, &request), 0);
    EXPECT_EQ(request.Payload.DeviceCount.Count, Session().Host.Functions.size());
    for (size_t at = KEL_JX_DEVICE_COUNT.PayloadSize; at < KEL_JX_PAYLOAD_SIZE; at++) {
        ASSERT_EQ(request.Payload.Bytes[at], 0xA5) << at;
    }

    for (const auto& [callback, code] : {std::pair{KEL_JX_CALLBACK_OS, uint64_t{63}},
                                          std::pair{KEL_JX_CALLBACK_PCI, uint64_t{64}},
                                          std::pair{KEL_JX_CALLBACK_DEVICE, uint64_t{0x100000013}}}) {
        request.FunctionCode = code;
        request.PayloadSize = 8;
        EXPECT_EQ(sim::InvokeJxDriver(Session(), callback, &request), -EINVAL) << code;
    }
    EXPECT_EQ(Counter("jx.not_implemented"), 3u);
}

}  // namespace
}  // namespace kel_jx_sim_test

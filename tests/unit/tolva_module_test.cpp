// The module-3 adapter module on the simulated pavil and Pemra adapters of the mixed
// host, as a caller brings them up through KelInitializeAdapter and the adapter list, in
// native-driver and in diagnostic-driver mode: MAC codes, the answers of the small slots,
// the register-access methods, start, stop and release, and what the device counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <functional>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_i.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"
#include "tests/unit/tolva_sim_fixture.h"
#include "vemb/src/vembapi.h"

namespace tolva_module_test {
namespace {

using namespace tolvatest;
using TolvaModuleTest = TolvaSimTest;

TEST_F(TolvaModuleTest, PavilOpensThroughTheNativeDriver)
{
    StartHost(NativeQuietFlags);
    ASSERT_EQ(Initialize(PavilBus, 0, 0x2000), KEL_SUCCESS);
    EXPECT_EQ(KelGetMacType(Handle), 0x30002u);
    EXPECT_EQ(KelGetTxQueueCount(Handle), 128u);
    EXPECT_EQ(KelGetRxQueueCount(Handle), 128u);
    EXPECT_EQ(KelGetFifoSize(Handle), 0x28000u + 0x80000u);
    EXPECT_EQ(KelGetDescriptorCacheSize(Handle), 0x14000u + 0x870u);
    EXPECT_EQ(KelGetAuxRegisterWindowSize(Handle), 0x4000u);
    uint32_t maxPacket = 0;
    EXPECT_EQ(KelGetMaxPacketSize(Handle, &maxPacket), KEL_SUCCESS);
    EXPECT_EQ(maxPacket, 15872u);
    uint32_t status = 0;
    EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, &status), KEL_SUCCESS);
    EXPECT_EQ(status & 0xC, 0u);  // function 0's LAN ID
}

// The register-access methods by init flags, OS mode and board: what initialisation
// answers and which road a register read then takes.
TEST_F(TolvaModuleTest, AccessMethodsByInitFlags)
{
    enum class Road { None, Driver, Window, Csr };  // where a register read goes
    struct Case {
        const char* Name;
        uint32_t OsFlags;
        uint8_t Bus;
        uint32_t InitFlags;
        bool Unmappable;
        KEL_STATUS Status;
        Road Reads;
    };
    const Case cases[] = {
        {"native, flags 0: the address used as it is", NativeQuietFlags, PavilBus, 0, false, KEL_SUCCESS, Road::Driver},
        {"native, 0x2000", NativeQuietFlags, PavilBus, 0x2000, false, KEL_SUCCESS, Road::Driver},
        {"native, 0x4000 with the native flag", NativeQuietFlags, PavilBus, 0x4000, false, KEL_SUCCESS, Road::Driver},
        // Without the diagnostic driver configuration space takes no writes: no CSR window.
        {"native, Pemra, 0x2: no CSR window", NativeQuietFlags, PemraBus, 0x2, false, 0xC86A2002, Road::None},
        {"diagnostic, flags 0: the mapped window", DiagnosticOsFlags, PavilBus, 0, false, KEL_SUCCESS, Road::Window},
        {"diagnostic, Pemra, flags 0", DiagnosticOsFlags, PemraBus, 0, false, KEL_SUCCESS, Road::Window},
        {"diagnostic, Pemra, 0x2: the CSR window", DiagnosticOsFlags, PemraBus, 0x2, false, KEL_SUCCESS, Road::Csr},
        {"diagnostic, pavil, 0x2: no CSR window", DiagnosticOsFlags, PavilBus, 0x2, false, 0xC86A2002, Road::None},
        {"diagnostic, pavil, BAR not mappable", DiagnosticOsFlags, PavilBus, 0, true, 0xC86A2002, Road::None},
        {"diagnostic, 0x4: no I/O ports here", DiagnosticOsFlags, PavilBus, 0x4, false, 0xC86A2002, Road::None},
        {"diagnostic, 0x6", DiagnosticOsFlags, PavilBus, 0x6, false, KEL_INVALID_PARAMETER, Road::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(c.OsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Tolva.Present = c.Unmappable;
                function.Tolva.BarUnmappable = c.Unmappable;
            }
        });
        const uint64_t windowsBefore = Session().Kernel.Windows.size();
        EXPECT_EQ(Initialize(c.Bus, 0, c.InitFlags), c.Status);
        if (c.Status != KEL_SUCCESS) {
            EXPECT_EQ(Handle, nullptr);
            EXPECT_EQ(Session().Kernel.Windows.size(), windowsBefore);  // nothing left mapped
        } else {
            const uint64_t registerReads = Counter("registers.read");
            const uint64_t deviceReads = Counter("tolva.registers.read");
            uint32_t status = 0;
            EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, &status), KEL_SUCCESS);
            EXPECT_EQ(status & 0xC, 0u);
            EXPECT_NE(status, 0xFFFFFFFFu);
            EXPECT_EQ(Counter("tolva.registers.read") - deviceReads, 1u);
            // The CSR window reaches the register through configuration space, the others
            // as a register request of a driver.
            EXPECT_EQ(Counter("registers.read") - registerReads, c.Reads == Road::Csr ? 0u : 1u);
            Release();
            EXPECT_EQ(Session().Kernel.Windows.size(), windowsBefore);  // release unmaps every window
        }
        TearDown();
        SetUp();
    }
}

// A window whose test read gives all ones is given back and counts as absent: pavil has
// no other road then, and Pemra's CSR window reads all ones too (its lock goes again).
// Either failure leaves nothing mapped and no handle.
TEST_F(TolvaModuleTest, WindowThatDoesNotAnswerIsUnmapped)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Tolva.Present = true;
            function.Tolva.RegistersAllOnes = true;
        }
    });
    const uint64_t windows = Session().Kernel.Windows.size();
    for (const uint8_t bus : {PavilBus, PemraBus}) {
        EXPECT_EQ(Initialize(bus, 0, 0), 0xC86A2002);
        EXPECT_EQ(Handle, nullptr);
        EXPECT_EQ(Session().Kernel.Windows.size(), windows);
    }
}

// The probe of register 0x5010 on Pemra leaves the register as it found it.
TEST_F(TolvaModuleTest, ProbeOfRegister5010WritesTheValueBack)
{
    StartHost(DiagnosticOsFlags);
    uint32_t original = 0x12345678;
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PemraBus), true, 0x5010, &original));
    ASSERT_EQ(Initialize(PemraBus, 0, 0x40000000), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x5010), 0x12345678u);
}

// The hardware layer of an opened pavil reads the device's EEPROM, the first word over the
// bit-banged SPI lines (the bring-up's module identification reads the device caps) and the
// others through the read register: the image holds the station addresses and sums to
// 0xBABA, and the checksum knob breaks the sum.
TEST_F(TolvaModuleTest, EepromReadsTheSimulatedImage)
{
    StartHost(DiagnosticOsFlags);
    const uint64_t spiCommands = Counter("tolva.spi.commands");
    ASSERT_EQ(Initialize(PavilBus, 1, 0), KEL_SUCCESS);
    tolva_hw* hw = &_KelTolvaGetInterface(Handle)->Hardware;
    auto word = [&](uint16_t Offset) {
        uint16_t value = 0;
        EXPECT_EQ(tolva_read_eeprom(hw, Offset, &value), TOLVA_SUCCESS) << Offset;
        return value;
    };
    const uint16_t pointer = word(0x0A);  // the second LAN core's section
    EXPECT_GT(Counter("tolva.spi.commands"), spiCommands);
    const uint64_t reads = Counter("tolva.eeprom.read");
    EXPECT_EQ(word(static_cast<uint16_t>(pointer + 1)), 0x4B02);  // 02:4b, low byte first
    EXPECT_EQ(Counter("tolva.eeprom.read"), reads + 1);
    auto sum = [&] {
        uint16_t total = 0;
        for (uint16_t offset = 0; offset <= 0x3F; offset++) {
            total = static_cast<uint16_t>(total + word(offset));
        }
        for (uint16_t at = 0x03; at <= 0x0E; at++) {
            const uint16_t section = word(at);
            if (section != 0 && section != 0xFFFF) {
                for (uint16_t i = 1; i <= word(section); i++) {
                    total = static_cast<uint16_t>(total + word(static_cast<uint16_t>(section + i)));
                }
            }
        }
        return total;
    };
    EXPECT_EQ(sum(), 0xBABA);
    const_cast<sim::SimFunction&>(Device(PavilBus, 1)).Tolva.ChecksumBroken = true;
    EXPECT_NE(sum(), 0xBABA);
}

// The configuration words the hardware layer reads at fixed offsets are where it reads
// them: the MSI-X table size (0x72) gives pavil its 64 vectors.
TEST_F(TolvaModuleTest, ConfigurationWordsSitWhereTheLayerReadsThem)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    const tolva_hw& hw = _KelTolvaGetInterface(Handle)->Hardware;
    EXPECT_EQ(hw.mac.max_msix_vectors, 64u);
    EXPECT_EQ(KelReadAdapterPciExConfig16(Handle, 0xA0) & 0xFF, 0x10u);  // PCI Express
    EXPECT_EQ(KelReadAdapterPciExConfig16(Handle, 0x70) & 0xFF, 0x11u);  // MSI-X
}

// The software semaphore and the synchronisation bits as the device keeps them: a resource
// taken is seen taken, one the firmware holds is refused and freed on the way out.
TEST_F(TolvaModuleTest, SynchronisationBitsFollowTheDevice)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    tolva_hw* hw = &_KelTolvaGetInterface(Handle)->Hardware;
    EXPECT_EQ(tolva_acquire_swfw_sync(hw, 0x1), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x10160) & 0x1, 0x1u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x10140) & 0x3, 0u);  // the software semaphore given back
    tolva_release_swfw_sync(hw, 0x1);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x10160), 0u);

    uint32_t firmwareHolds = 0x1 << 5;
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus), true, 0x10160, &firmwareHolds));
    EXPECT_EQ(tolva_acquire_swfw_sync(hw, 0x1), TOLVA_ERR_SWFW_SYNC);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x10160), 0u);
}

// Bring-up with flags 0 touches only the registers its steps name, in their order; it
// writes only on the buses that identify the PHY and the cage's module (the management
// interface, the I2C lines, the semaphores they are taken under, the flushes, and the
// EEPROM lines that read the device caps a module is accepted by).
TEST_F(TolvaModuleTest, BringUpTouchesOnlyTheRegistersOfItsSteps)
{
    StartHost(DiagnosticOsFlags);
    constexpr uint32_t identification[] = {0x0425C, 0x04260, 0x00028, 0x10140, 0x10160, 0x00008, 0x10010};
    const auto identifying = [&](uint32_t Offset) {
        return std::find(std::begin(identification), std::end(identification), Offset) != std::end(identification);
    };
    std::vector<std::pair<bool, uint32_t>> accesses;
    bool writesElsewhere = false;
    sim::SetTolvaRegisterTap([&](const sim::SimFunction&, bool Write, uint32_t Offset, uint32_t) {
        writesElsewhere = writesElsewhere || (Write && !identifying(Offset));
        if (!identifying(Offset)) {
            accesses.emplace_back(Write, Offset);
        }
    });
    const KEL_STATUS status = Initialize(PavilBus, 0, 0);
    sim::SetTolvaRegisterTap(nullptr);
    ASSERT_EQ(status, KEL_SUCCESS);
    const std::vector<std::pair<bool, uint32_t>> expected = {
        {false, 0x10148},  // the firmware semaphore: is the management firmware running the link
        {false, 0x10148},  // and the manageability subsystem
        {false, 0x10150},  // the function-swap register: the port the module is identified on
        {false, 0x10148},  // the link functions chosen again once the module is known
        {false, 0x042A0},  // the link mode of the default link settings
        {false, 0x110F4},  // the flash window's decode bits
        {false, 0x05400},  // receive address 0: the link-encryption defaults' station address
        {false, 0x05404},
        {false, 0x10150},  // the function-swap register
    };
    EXPECT_EQ(accesses, expected);
    EXPECT_FALSE(writesElsewhere);
}

// The register window's bound is the MAC code's: the last dword is read, the next refused.
TEST_F(TolvaModuleTest, RegisterOffsetsStopAtTheWindow)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {PavilBus, PemraBus}) {
        ASSERT_EQ(Initialize(bus, 0, 0), KEL_SUCCESS);
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, 0x1FFFC, &value), KEL_SUCCESS);
        EXPECT_EQ(KelReadMacRegister32(Handle, 0x20000, &value), 0xC86A2006);
        EXPECT_EQ(KelWriteMacRegister32(Handle, 0x20000, 0), 0xC86A2006);
        EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, nullptr), KEL_INVALID_PARAMETER);
    }
}

// Start, stop and release of a fully initialised function: the hardware is started once,
// a second start does nothing, stop then start starts again, and release stops, gives
// the driver-loaded bit back and unmaps.
TEST_F(TolvaModuleTest, StartStopAndRelease)
{
    StartHost(DiagnosticOsFlags);
    const uint64_t windows = Session().Kernel.Windows.size();
    ASSERT_EQ(Initialize(PavilBus, 1, FullInit), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x18) & 0x10000000, 0u) << "function 0 untouched";
    uint32_t extended = 0;
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus, 1), false, 0x18, &extended));
    EXPECT_NE(extended & 0x10000000, 0u);  // the driver-loaded bit
    uint32_t status = 0;
    EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, &status), KEL_SUCCESS);
    EXPECT_EQ((status >> 2) & 3, 1u);  // function 1's LAN ID

    // The start clears the counters (they clear on read) and sets the no-snoop disable bit.
    uint32_t packets = 5;
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus, 1), true, 0x4074, &packets));
    const uint64_t writes = Counter("tolva.registers.write");
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus, 1), false, 0x4074, &packets));
    EXPECT_EQ(packets, 0u);
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus, 1), false, 0x18, &extended));
    EXPECT_NE(extended & 0x10000, 0u);
    const uint64_t started = Counter("tolva.registers.write");
    EXPECT_GT(started, writes);
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.registers.write"), started);  // a started adapter is not started again
    EXPECT_EQ(KelStopAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x0), 0u) << "function 0 untouched";
    uint32_t control = 0;
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus, 1), false, 0x0, &control));
    EXPECT_NE(control & 0x4, 0u);  // stop disables the requests
    const uint64_t stopped = Counter("tolva.registers.write");
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_GT(Counter("tolva.registers.write"), stopped);  // after a stop the start runs again
    Release();
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PavilBus, 1), false, 0x18, &extended));
    EXPECT_EQ(extended & 0x10000000, 0u);
    EXPECT_EQ(Session().Kernel.Windows.size(), windows);
}

// A VF device ID opened on the PF path keeps only the low byte of its flags.
TEST_F(TolvaModuleTest, VirtualFunctionIdKeepsTheLowFlagByte)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == PavilBus && function.Function == 1) {
                function.DeviceId = 0x10ED;  // pavil VF
            }
        }
    });
    ASSERT_EQ(Initialize(PavilBus, 1, FullInit | 0x1), KEL_SUCCESS);
    EXPECT_EQ(KelGetMacType(Handle), 0x30064u);
    EXPECT_EQ(Handle->InitFlags, 0x1u);
    const uint64_t resets = Counter("tolva.resets.device");
    EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.device"), resets);
}

// The adapter list opens every module-3 function with its MAC code and frees them again.
TEST_F(TolvaModuleTest, AdapterListOpensEveryFunction)
{
    for (const uint32_t osFlags : {NativeQuietFlags, DiagnosticOsFlags}) {
        SCOPED_TRACE(osFlags);
        StartHost(osFlags);
        VEMB_ADAPTER_NODE* head = nullptr;
        ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 1, &head), KEL_SUCCESS);
        std::vector<std::pair<uint8_t, uint64_t>> opened;
        for (uint32_t i = 0; i < VembGetAdapterCount(head); i++) {
            VEMB_ADAPTER_NODE* node = VembGetAdapterFromList(head, i);
            const uint8_t bus = VembGetAdapterDeviceInformation(node)->Location.Bus;
            if ((bus == PavilBus || bus == PemraBus) && node->AdapterHandle != nullptr) {
                opened.emplace_back(bus, KelGetMacType(node->AdapterHandle));
            }
        }
        const std::vector<std::pair<uint8_t, uint64_t>> expected = {
            {PavilBus, 0x30002}, {PavilBus, 0x30002}, {PemraBus, 0x30003}};
        EXPECT_EQ(opened, expected);
        VembFreeAdapterList(&head);
        EXPECT_EQ(head, nullptr);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace tolva_module_test

// The module-0 adapter module on the simulated fespo and fetru adapters of the mixed host,
// as a caller brings them up through KelInitializeAdapter and the adapter list, in
// native-driver and in diagnostic-driver mode: MAC codes, the small slots' answers, the
// register-access methods and their bounds, start, stop and release, and what the device
// counts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "sim/gemra/gemra_device.h"
#include "tests/unit/gemrix_fixture.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"
#include "vemb/src/vembapi.h"

namespace gemrix_module_test {
namespace {

using namespace gemrixtest;

class GemrixModuleTest : public GemrixHostTest {
protected:
    // Gives a function of the fespo another device ID of the family.
    static std::function<void(sim::SimHost&)> DeviceIdOf(uint8_t Function, uint16_t DeviceId)
    {
        return [=](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == FespoBus && function.Function == Function) {
                    function.DeviceId = DeviceId;
                }
            }
        };
    }
};

// What the small slots answer per MAC code, in both driver modes.
TEST_F(GemrixModuleTest, SmallSlotsAnswerByMacCode)
{
    struct Case {
        uint8_t Bus;
        uint64_t MacCode;
        uint32_t Queues;
        uint32_t FifoSize;  // fespo's split registers come up 64 + 40 KiB; fetru's code 0 sizes its buffers
        uint32_t CacheSize;  // receive and transmit parts of the descriptor cache, by queue
    };
    const Case cases[] = {{FespoBus, 64, 16, (64 + 40) * 1024, 16 * (512 + 512)}, {FetruBus, 66, 8, 0x9000 + 0x5000, 8 * (256 + 384)}};
    for (const uint32_t osFlags : {NativeQuietFlags, DiagnosticOsFlags}) {
        StartHost(osFlags);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "os 0x" << std::hex << osFlags << " bus 0x" << int{c.Bus});
            ASSERT_EQ(Initialize(c.Bus, 0, osFlags == NativeQuietFlags ? 0x2000 : 0), KEL_SUCCESS);
            EXPECT_EQ(KelGetMacType(Handle), c.MacCode);
            EXPECT_EQ(KelGetTxQueueCount(Handle), c.Queues);
            EXPECT_EQ(KelGetRxQueueCount(Handle), c.Queues);
            EXPECT_EQ(KelGetAuxRegisterWindowSize(Handle), 0x4000u);
            EXPECT_EQ(KelGetModuleId(Handle), 0u);
            EXPECT_EQ(KelGetMediaType(Handle), 0u);  // the internal copper PHY
            uint32_t maxPacket = 0;
            EXPECT_EQ(KelGetMaxPacketSize(Handle, &maxPacket), KEL_SUCCESS);
            EXPECT_EQ(maxPacket, 9216u);  // the stored size, at most 9216 from MAC code 50
            EXPECT_EQ(KelGetFifoSize(Handle), c.FifoSize);
            EXPECT_EQ(KelGetDescriptorCacheSize(Handle), c.CacheSize);
            uint32_t status = 0;
            EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, &status), KEL_SUCCESS);
            EXPECT_EQ(status & 0xC, 0u);  // function 0
            Release();
        }
        TearDown();
        SetUp();
    }
}

// The register-access methods by init flags, OS mode and board: what initialisation
// answers and which road a register read then takes. Every failure leaves no handle and
// nothing mapped.
TEST_F(GemrixModuleTest, AccessMethodsByInitFlags)
{
    enum class Road { None, Driver, Window, Csr };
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
        {"native, flags 0: the address used as it is", NativeQuietFlags, FespoBus, 0, false, KEL_SUCCESS, Road::Driver},
        {"native, 0x2000", NativeQuietFlags, FespoBus, 0x2000, false, KEL_SUCCESS, Road::Driver},
        {"native, 0x4000 with the native flag", NativeQuietFlags, FetruBus, 0x4000, false, KEL_SUCCESS, Road::Driver},
        {"diagnostic, fespo, flags 0", DiagnosticOsFlags, FespoBus, 0, false, KEL_SUCCESS, Road::Window},
        {"diagnostic, fetru, flags 0", DiagnosticOsFlags, FetruBus, 0, false, KEL_SUCCESS, Road::Window},
        {"diagnostic, fetru, 0x2: the CSR window", DiagnosticOsFlags, FetruBus, 0x2, false, KEL_SUCCESS, Road::Csr},
        {"diagnostic, fespo, 0x2: no CSR window", DiagnosticOsFlags, FespoBus, 0x2, false, 0xC86A2002, Road::None},
        {"diagnostic, fespo, BAR not mappable", DiagnosticOsFlags, FespoBus, 0, true, 0xC86A2002, Road::None},
        {"diagnostic, fetru, BAR not mappable: the CSR window", DiagnosticOsFlags, FetruBus, 0, true, KEL_SUCCESS,
         Road::Csr},
        {"diagnostic, 0x4: no I/O ports here", DiagnosticOsFlags, FespoBus, 0x4, false, 0xC86A2002, Road::None},
        {"diagnostic, 0x6", DiagnosticOsFlags, FespoBus, 0x6, false, KEL_INVALID_PARAMETER, Road::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(c.OsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Gemra.Present = c.Unmappable;
                function.Gemra.BarUnmappable = c.Unmappable;
            }
        });
        const uint64_t windowsBefore = Session().Kernel.Windows.size();
        EXPECT_EQ(Initialize(c.Bus, 0, c.InitFlags), c.Status);
        if (c.Status != KEL_SUCCESS) {
            EXPECT_EQ(Handle, nullptr);
            EXPECT_EQ(Session().Kernel.Windows.size(), windowsBefore);
        } else {
            const uint64_t driverReads = Counter("registers.read");
            const uint64_t deviceReads = Counter("gemra.registers.read");
            uint32_t status = 0;
            EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, &status), KEL_SUCCESS);
            EXPECT_EQ(status & 0xC, 0u);
            EXPECT_NE(status, 0xFFFFFFFFu);
            EXPECT_EQ(Counter("gemra.registers.read") - deviceReads, 1u);
            // The CSR window reaches the register through configuration space, the others as a
            // register request of a driver.
            EXPECT_EQ(Counter("registers.read") - driverReads, c.Reads == Road::Csr ? 0u : 1u);
            Release();
            EXPECT_EQ(Session().Kernel.Windows.size(), windowsBefore);
        }
        TearDown();
        SetUp();
    }
}

// A window whose test read gives all ones is given back and counts as absent: fespo has
// no other road then, and fetru's CSR window reads all ones too (its lock goes again).
TEST_F(GemrixModuleTest, WindowThatDoesNotAnswerIsUnmapped)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Gemra.Present = true;
            function.Gemra.RegistersAllOnes = true;
        }
    });
    const uint64_t windows = Session().Kernel.Windows.size();
    for (const uint8_t bus : {FespoBus, FetruBus}) {
        EXPECT_EQ(Initialize(bus, 0, 0), 0xC86A2002);
        EXPECT_EQ(Handle, nullptr);
        EXPECT_EQ(Session().Kernel.Windows.size(), windows);
    }
}

// The register window's bound: the last dword is read, the next refused, in every method.
TEST_F(GemrixModuleTest, RegisterOffsetsStopAtTheWindow)
{
    StartHost(DiagnosticOsFlags);
    for (const uint32_t flags : {0u, 0x2u}) {
        ASSERT_EQ(Initialize(FetruBus, 0, flags), KEL_SUCCESS);
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, 0x1FFFC, &value), KEL_SUCCESS);
        EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, nullptr), KEL_INVALID_PARAMETER);
        if (flags == 0) {
            EXPECT_EQ(KelReadMacRegister32(Handle, 0x20000, &value), 0xC86A2006);
            EXPECT_EQ(KelWriteMacRegister32(Handle, 0x20000, 0), 0xC86A2006);
        }
    }
}

// The oldest parts: MAC code 1 reaches the ring and address registers at their legacy
// offsets, the translated ring registers included; MAC codes up to 5 refuse 0x5800-0xFFFF,
// MAC code 6 reads there.
TEST_F(GemrixModuleTest, OldestPartsUseTheLegacyLayout)
{
    struct Case {
        uint16_t DeviceId;
        uint64_t MacCode;
        uint32_t Offset;
        uint32_t Landed;  // where the device keeps it; 0: refused
    };
    const Case cases[] = {
        {0x1000, 1, 0x2418, 0x8008}, {0x1000, 1, 0x2410, 0x8000}, {0x1000, 1, 0x3418, 0x8018},
        {0x1000, 1, 0x5400, 0x0040}, {0x1000, 1, 0x0008 + 0x100, 0x0108}, {0x1000, 1, 0x5800, 0},
        {0x1001, 3, 0x5800, 0},      {0x1001, 3, 0xFFFC, 0},      {0x1008, 6, 0x5800, 0x5800},
        {0x1001, 3, 0x2410, 0x2410}, {0x1000, 1, 0x5600, 0x0600}, {0x1000, 1, 0x5200, 0x0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << c.DeviceId << " offset 0x" << c.Offset);
        StartHost(DiagnosticOsFlags, DeviceIdOf(1, c.DeviceId));
        ASSERT_EQ(Initialize(FespoBus, 1, 0), KEL_SUCCESS);
        EXPECT_EQ(KelGetMacType(Handle), c.MacCode);
        uint32_t value = 0;
        if (c.Landed == 0) {
            EXPECT_EQ(KelReadMacRegister32(Handle, c.Offset, &value), 0xC86A2006);
            EXPECT_EQ(KelWriteMacRegister32(Handle, c.Offset, 1), 0xC86A2006);
        } else {
            SetDeviceRegister(FespoBus, 1, c.Landed, 0x5A5A0000 | c.Offset);
            EXPECT_EQ(KelReadMacRegister32(Handle, c.Offset, &value), KEL_SUCCESS);
            EXPECT_EQ(value, 0x5A5A0000 | c.Offset);
            EXPECT_EQ(KelWriteMacRegister32(Handle, c.Offset, 0x1234), KEL_SUCCESS);
            EXPECT_EQ(DeviceRegister(FespoBus, 1, c.Landed), 0x1234u);
        }
        TearDown();
        SetUp();
    }
}

// Bring-up with flags 0 makes only its steps' accesses: no device reset, and one write (the
// I2C interface bit of the extended control register, cleared for the internal PHY).
TEST_F(GemrixModuleTest, BringUpWritesOnlyWhatItsStepsName)
{
    StartHost(DiagnosticOsFlags);
    const uint64_t writes = Counter("gemra.registers.write");
    const uint64_t resets = Counter("gemra.resets.device");
    const uint64_t eepromReads = Counter("gemra.eeprom.read");
    ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.registers.write") - writes, 1u);
    EXPECT_EQ(Counter("gemra.resets.device"), resets);
    EXPECT_EQ(Counter("gemra.eeprom.read"), eepromReads);
    uint32_t offset = 0;
    EXPECT_EQ(KelGetBaseDriverFlashOffset(Handle, &offset), 0xC86A0003);  // the native driver's slot only
}

// Start, stop and release of a fully initialised function: the hardware is initialised
// once (one device reset), a second start does nothing, stop then start does not reset
// again, and release resets with the EEPROM reload, gives the driver-loaded bit back and
// unmaps.
TEST_F(GemrixModuleTest, StartStopAndRelease)
{
    StartHost(DiagnosticOsFlags);
    const uint64_t windows = Session().Kernel.Windows.size();
    ASSERT_EQ(Initialize(FespoBus, 1, FullInit), KEL_SUCCESS);
    EXPECT_EQ(Handle->InitFlags, FullInit | 0x40000000u);
    EXPECT_NE(DeviceRegister(FespoBus, 1, 0x18) & CtrlExtDriverLoaded, 0u);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x18) & CtrlExtDriverLoaded, 0u) << "function 0 untouched";
    uint32_t status = 0;
    EXPECT_EQ(KelReadMacRegister32(Handle, 0x8, &status), KEL_SUCCESS);
    EXPECT_EQ((status >> 2) & 3, 1u);

    const uint64_t resets = Counter("gemra.resets.device");
    SetDeviceRegister(FespoBus, 1, 0x4074, 5);  // a counter the initialisation clears
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.resets.device"), resets + 1);
    EXPECT_EQ(DeviceRegister(FespoBus, 1, 0x4074), 0u);
    EXPECT_EQ(DeviceRegister(FespoBus, 1, 0x5404) & 0x80000000, 0u) << "the receive unit is off after start";
    EXPECT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 1, 0x5404) & 0x80000000, 0x80000000u);  // the address valid again
    const uint64_t writes = Counter("gemra.registers.write");
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.registers.write"), writes);  // a started adapter is not started again
    EXPECT_EQ(KelStopAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.resets.device"), resets + 1);  // the hardware initialisation ran once
    Release();
    EXPECT_EQ(Counter("gemra.resets.device"), resets + 2);
    EXPECT_EQ(DeviceRegister(FespoBus, 1, 0x18) & CtrlExtDriverLoaded, 0u);
    EXPECT_EQ(Session().Kernel.Windows.size(), windows);
}

// Without bits 24-30 (or with the top byte 0xD0) the start does not initialise the hardware.
TEST_F(GemrixModuleTest, StartInitialisesTheHardwareOnlyWhenAsked)
{
    struct Case {
        uint32_t Flags;
        uint64_t Resets;
    };
    const Case cases[] = {{0, 0}, {0x40000000, 1}, {0xD0000000, 0}};
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flags);
        ASSERT_EQ(Initialize(FetruBus, 0, c.Flags), KEL_SUCCESS);
        const uint64_t resets = Counter("gemra.resets.device");
        EXPECT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.resets.device") - resets, c.Resets);
        Handle->InitFlags &= ~FullInit;  // release without the full reset
        Release();
    }
}

// A VF device ID opened on the PF path keeps only the low byte of its flags and resets as
// a no-op.
TEST_F(GemrixModuleTest, VirtualFunctionIdKeepsTheLowFlagByte)
{
    StartHost(DiagnosticOsFlags, DeviceIdOf(1, 0x10CA));
    ASSERT_EQ(Initialize(FespoBus, 1, FullInit | 0x1), KEL_SUCCESS);
    EXPECT_EQ(KelGetMacType(Handle), 65u);
    EXPECT_EQ(Handle->InitFlags, 0x1u);
    const uint64_t resets = Counter("gemra.resets.device");
    const uint64_t writes = Counter("gemra.registers.write");
    EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.resets.device"), resets);
    EXPECT_EQ(Counter("gemra.registers.write"), writes);
}

// The adapter reset stops, resets the PHY through the shared code and starts again.
TEST_F(GemrixModuleTest, ResetRestartsTheAdapter)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FetruBus, 0, 0x40000000), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    const uint64_t resets = Counter("gemra.resets.device");
    EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Handle->Stopped, 0u);
    EXPECT_EQ(Counter("gemra.resets.device"), resets + 1);  // the mark is cleared: initialised again
    EXPECT_EQ(Handle->OffloadModes, 0x50u);
}

// The adapter list opens every module-0 function with its MAC code and frees them again.
TEST_F(GemrixModuleTest, AdapterListOpensEveryFunction)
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
            if ((bus == FespoBus || bus == FetruBus) && node->AdapterHandle != nullptr) {
                opened.emplace_back(bus, KelGetMacType(node->AdapterHandle));
            }
        }
        const std::vector<std::pair<uint8_t, uint64_t>> expected = {{FespoBus, 64}, {FespoBus, 64}, {FetruBus, 66}};
        EXPECT_EQ(opened, expected);
        VembFreeAdapterList(&head);
        EXPECT_EQ(head, nullptr);
        TearDown();
        SetUp();
    }
}

// The shared code as the module sets it up: the femar family's parameters, with the full
// set-up the PHY found at address 1 with the device's identifier, and the station address
// the first start reads.
TEST_F(GemrixModuleTest, SharedCodeIsSetUpForTheFamily)
{
    StartHost(DiagnosticOsFlags);
    struct Case {
        uint8_t Bus;
        uint32_t MacType;
        uint16_t Addresses;
        uint32_t PhyId;
    };
    const Case cases[] = {{FespoBus, gemra_mac_fespo, 24, 0x01410C00}, {FetruBus, gemra_mac_fetru, 24, 0x015403A0}};
    for (const Case& c : cases) {
        ASSERT_EQ(Initialize(c.Bus, 0, FullInit), KEL_SUCCESS);
        const gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
        EXPECT_EQ(hw.mac.type, c.MacType);
        EXPECT_EQ(hw.mac.rar_entry_count, c.Addresses);
        EXPECT_EQ(hw.mac.mta_reg_count, 128u);
        EXPECT_EQ(hw.phy.media_type, uint32_t{gemra_media_type_copper});
        EXPECT_EQ(hw.phy.addr, 1u);
        EXPECT_EQ(hw.phy.id, c.PhyId);
        EXPECT_TRUE(hw.phy.reset_disable);  // no 0x10000000 flag
        EXPECT_EQ(Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0x2Fu);
        EXPECT_EQ(Handle->LinkSettings.ForcedSpeedDuplex, 0xFFFFFFFFu);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        const std::string& mac = Device(c.Bus).Mac;
        char text[18];
        std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", hw.mac.perm_addr[0], hw.mac.perm_addr[1],
                      hw.mac.perm_addr[2], hw.mac.perm_addr[3], hw.mac.perm_addr[4], hw.mac.perm_addr[5]);
        EXPECT_EQ(text, mac);
    }
}

}  // namespace
}  // namespace gemrix_module_test

// PCI Express slot services on the simulated pcie host in diagnostic-driver mode: the
// extended-space scan, bridge searches, slot presence and hot-plug capability, power and
// indicator control with the configuration spaces saved and restored around a power
// cycle, payload size alignment, serial numbers, and walks that cannot run away.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kel/src/pciexp_i.h"
#include "kel/src/pciexpslot_i.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_hooked_adapter.h"

namespace kel_pciexp_slot_test {
namespace {

constexpr uint32_t PlainFlags = 0x00000800;  // module 7 on its PF admin queue

KEL_DEVICE_LOCATION At(uint8_t Bus, uint8_t Device, uint8_t Function)
{
    KEL_DEVICE_LOCATION location{};
    location.Bus = Bus;
    location.DeviceFunction = KelMakeDeviceFunction(Device, Function);
    location.BaseDriverID = KEL_BASE_DRIVER_ID_NONE;
    return location;
}

const KEL_DEVICE_LOCATION Module7Port0 = At(0x01, 0, 0);  // in the slot with a power controller
const KEL_DEVICE_LOCATION Module7Port1 = At(0x01, 0, 1);
const KEL_DEVICE_LOCATION Module5 = At(0x02, 0, 0);       // in the slot without one
const KEL_DEVICE_LOCATION BehindSwitch = At(0x05, 0, 0);
const KEL_DEVICE_LOCATION PoweredPort = At(0x00, 1, 0);
const KEL_DEVICE_LOCATION UnpoweredPort = At(0x00, 2, 0);
const KEL_DEVICE_LOCATION DownstreamPort = At(0x04, 0, 0);

uint32_t Dword(KEL_DEVICE_LOCATION Location, uint32_t Index)
{
    uint32_t value = 0;
    EXPECT_EQ(KelReadPciExConfigDword(Location, Index, &value), KEL_SUCCESS);
    return value;
}

// Slot Control of a port (its PCI Express capability at the offset the search finds).
uint16_t SlotControlOf(KEL_DEVICE_LOCATION Port)
{
    uint32_t capability = 0;
    EXPECT_EQ(_KelFindPciExCapability(Port, KEL_PCI_CAPABILITY_PCI_EXPRESS, &capability), KEL_SUCCESS);
    return static_cast<uint16_t>(Dword(Port, (capability + KEL_PCIEX_SLOT_CONTROL) / 4));
}

uint32_t PayloadOf(KEL_DEVICE_LOCATION Location)
{
    uint32_t capability = 0;
    EXPECT_EQ(_KelFindPciExCapability(Location, KEL_PCI_CAPABILITY_PCI_EXPRESS, &capability), KEL_SUCCESS);
    return (Dword(Location, (capability + KEL_PCIEX_DEVICE_CONTROL) / 4) & KEL_DEVICE_CONTROL_PAYLOAD_MASK) >>
           KEL_DEVICE_CONTROL_PAYLOAD_SHIFT;
}

class KelPciExSlotTest : public keltest::HookedAdapterTest {
protected:
    void StartPcie(const std::function<void(sim::SimHost&)>& Change = {})
    {
        Start("pcie", Change, keltest::JxQuietOsFlags);
    }
    uint64_t NowMilliseconds() { return Session().Host.VirtualNanoseconds / 1000000; }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
    sim::SimPcieSlot& Slot(const char* Address) { return *Session().Host.Pcie.Find(Address)->Slot; }
};

TEST_F(KelPciExSlotTest, TheScanFindsEveryFunctionAndCountsWithoutAnArray)
{
    StartPcie();
    uint32_t count = 0;
    EXPECT_EQ(KelScanPciExBus(nullptr, &count), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 9u);
    std::array<KEL_DEVICE_LOCATION, 9> locations{};
    count = static_cast<uint32_t>(locations.size());
    ASSERT_EQ(KelScanPciExBus(locations.data(), &count), KEL_SUCCESS);
    ASSERT_EQ(count, 9u);
    // Bus by bus, and a multi-function device's second function after its first.
    EXPECT_EQ(locations[0].Bus, 0);
    EXPECT_EQ(locations[3].Bus, 1);
    EXPECT_EQ(KelLocationFunction(locations[4]), 1);
    EXPECT_EQ(locations[8].Bus, 5);
}

TEST_F(KelPciExSlotTest, TheBridgeOfASlotIsTheOneWhoseSecondaryBusIsTheDevicesBus)
{
    StartPcie();
    struct Case {
        KEL_DEVICE_LOCATION Device;
        KEL_STATUS Status;
        KEL_DEVICE_LOCATION Bridge;
    };
    const Case cases[] = {
        {Module7Port1, KEL_SUCCESS, PoweredPort},
        {BehindSwitch, KEL_SUCCESS, DownstreamPort},
        {At(0x04, 0, 0), KEL_SUCCESS, At(0x03, 0, 0)},
        {At(0x09, 0, 0), KEL_STATUS_NOT_VALID_PCI_SLOT, {}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(int(item.Device.Bus));
        KEL_DEVICE_LOCATION bridge{};
        EXPECT_EQ(KelFindVirtualBridgeAssociatedWithTheSlot(item.Device, &bridge), item.Status);
        EXPECT_EQ(bridge.Bus, item.Bridge.Bus);
        EXPECT_EQ(bridge.DeviceFunction, item.Bridge.DeviceFunction);
        KEL_DEVICE_LOCATION upstream{};
        EXPECT_EQ(_KelFindUpstreamPciExBridge(item.Device, &upstream),
                  item.Status == KEL_SUCCESS ? KEL_SUCCESS : KEL_STATUS_INVALID_PCI_SLOT);
        EXPECT_EQ(upstream.DeviceFunction, item.Bridge.DeviceFunction);
    }
}

TEST_F(KelPciExSlotTest, PresenceAndHotPlugCapabilityComeFromTheSlotAbove)
{
    StartPcie([](sim::SimHost& Host) { Host.Pcie.Find("0000:00:02.0")->Slot->Present = false; });
    EXPECT_TRUE(KelIsCardPresent(Module7Port0));
    EXPECT_FALSE(KelIsCardPresent(Module5));
    EXPECT_FALSE(KelIsCardPresent(BehindSwitch));  // the switch port has no slot
    KEL_DEVICE_LOCATION bridge{};
    EXPECT_TRUE(KelIsHotplugCapable(Module7Port1, &bridge));
    EXPECT_EQ(bridge.DeviceFunction, PoweredPort.DeviceFunction);
    EXPECT_FALSE(KelIsHotplugCapable(BehindSwitch, &bridge));  // up to bus 0 without a hot-plug slot
    KEL_PCIEX_CAPABILITY_BLOCK block{};
    uint32_t offset = 0;
    ASSERT_EQ(KelGetPciExpCapRegSetOfVBridge(Module7Port0, 0, &block, &bridge, &offset), KEL_SUCCESS);
    EXPECT_NE(KelSlotCapabilities(block) & KEL_SLOT_CAP_POWER_CONTROLLER, 0u);
    EXPECT_NE(offset, 0u);
}

TEST_F(KelPciExSlotTest, ASlotWithoutPowerControllerStaysOnAfterItsHotPlugInterruptWasDisabled)
{
    StartPcie();
    keltest::DebugLines lines(KEL_DEBUG_BUS_SCAN);
    EXPECT_NE(SlotControlOf(UnpoweredPort) & KEL_SLOT_CONTROL_HOT_PLUG_INTERRUPT, 0);
    EXPECT_EQ(KelPowerOffSlot(Module5, 0), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(SlotControlOf(UnpoweredPort) & KEL_SLOT_CONTROL_HOT_PLUG_INTERRUPT, 0);
    EXPECT_TRUE(lines.Has("we need to turn off Hotplug interrupt, since the card is Hotplug capable"));
    EXPECT_TRUE(lines.Has("The slot does not have Power controller present, cannot switch off power"));
    EXPECT_EQ(Dword(Module5, 0) & 0xFFFF, 0x8086u);
    EXPECT_EQ(Counter("pcie.power_off"), 0u);
}

TEST_F(KelPciExSlotTest, APowerCycleWithStoreAndRestoreBringsTheAdapterBack)
{
    StartPcie();
    KEL_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(KelInitializeAdapter(Module7Port0, nullptr, &handle, PlainFlags), KEL_SUCCESS);
    ASSERT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
    const uint32_t bar0 = Dword(Module7Port0, 4);
    const uint32_t bar0Second = Dword(Module7Port1, 4);
    ASSERT_NE(bar0, 0u);

    uint64_t before = NowMilliseconds();
    ASSERT_EQ(KelPowerOffSlot(Module7Port0, 1), KEL_SUCCESS);
    EXPECT_GE(NowMilliseconds() - before, 700u);  // the hot-plug set-up and the power-off wait
    EXPECT_TRUE(Slot("0000:00:01.0").PoweredOff);
    EXPECT_EQ(Dword(Module7Port0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Dword(Module7Port1, 4), 0xFFFFFFFFu);
    EXPECT_EQ(_KelGetStoredDeviceCount(), 1u);
    EXPECT_NE(KelInitializeAdapter(Module7Port0, nullptr, &handle, PlainFlags), KEL_SUCCESS);

    // Power alone brings the device back without its configuration; the restore returns it.
    before = NowMilliseconds();
    ASSERT_EQ(KelPowerOnSlot(Module7Port0, 1), KEL_SUCCESS);
    EXPECT_GE(NowMilliseconds() - before, 2000u);  // the power-on wait and one per restored device
    EXPECT_FALSE(Slot("0000:00:01.0").PoweredOff);
    EXPECT_EQ(Dword(Module7Port0, 4), bar0);
    EXPECT_EQ(Dword(Module7Port1, 4), bar0Second);
    EXPECT_EQ(_KelGetStoredDeviceCount(), 0u);
    handle = nullptr;
    ASSERT_EQ(KelInitializeAdapter(Module7Port0, nullptr, &handle, PlainFlags), KEL_SUCCESS);
    Handles.push_back(handle);

    // The host keeps the slot's state for vornsim show.
    const sim::SimHost saved = SavedHost();
    EXPECT_FALSE(saved.Pcie.Find("0000:00:01.0")->Slot->PoweredOff);
    const sim::SimCounters counters = SavedCounters();
    EXPECT_EQ(counters.at("pcie.power_off"), 1u);
    EXPECT_EQ(counters.at("pcie.power_on"), 1u);
}

TEST_F(KelPciExSlotTest, PowerWithoutRestoreLeavesTheConfigurationLostAndAnIgnoredCommandFails)
{
    StartPcie();
    ASSERT_EQ(KelPowerOffSlot(Module7Port0, 0), KEL_SUCCESS);
    EXPECT_EQ(_KelGetStoredDeviceCount(), 0u);
    ASSERT_EQ(KelPowerOnSlot(Module7Port0, 0), KEL_SUCCESS);
    EXPECT_EQ(Dword(Module7Port0, 0) & 0xFFFF, 0x8086u);
    EXPECT_EQ(Dword(Module7Port0, 4), 0u);  // the BAR is gone
    EXPECT_EQ(_KelRestoreConfigSpace(Module7Port0), KEL_STATUS_ADAPTER_HANDLE_INVALID);

    Slot("0000:00:01.0").IgnoresPower = true;
    keltest::DebugLines lines(KEL_DEBUG_BUS_SCAN);
    EXPECT_EQ(KelPowerOffSlot(Module7Port0, 0), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(lines.Has("power is still on!!!!!"));
    EXPECT_FALSE(Slot("0000:00:01.0").PoweredOff);
    EXPECT_EQ(Counter("pcie.power_ignored"), 1u);
}

TEST_F(KelPciExSlotTest, TheIndicatorBlinksTenSecondsAndGoesOff)
{
    StartPcie([](sim::SimHost& Host) { Host.Pcie.Find("0000:00:02.0")->Slot->PowerIndicator = false; });
    const uint64_t before = NowMilliseconds();
    ASSERT_EQ(KelFlashSlotLeds(Module7Port0), KEL_SUCCESS);
    EXPECT_GE(NowMilliseconds() - before, 10000u);
    EXPECT_EQ(Counter("pcie.indicator.blink"), 1u);
    EXPECT_EQ(Counter("pcie.indicator.off"), 1u);
    EXPECT_EQ(Slot("0000:00:01.0").Indicator, sim::SlotIndicator::Off);
    EXPECT_EQ(SlotControlOf(PoweredPort) & KEL_SLOT_CONTROL_INDICATOR_MASK, KEL_SLOT_CONTROL_INDICATOR_OFF);
    EXPECT_EQ(KelFlashSlotLeds(Module5), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(KelPciExSlotTest, TheLargerPayloadSizeIsLoweredAndEqualOnesAreLeftAlone)
{
    StartPcie();
    EXPECT_EQ(PayloadOf(Module7Port0), 2u);
    EXPECT_EQ(PayloadOf(PoweredPort), 1u);
    keltest::DebugLines lines(KEL_DEBUG_BUS_SCAN);
    ASSERT_EQ(KelAlignPciExMaxPayloadSize(Module7Port0), KEL_SUCCESS);
    EXPECT_EQ(PayloadOf(Module7Port0), 1u);
    EXPECT_EQ(PayloadOf(PoweredPort), 1u);
    EXPECT_TRUE(lines.Has("PCIe Init: MAX Payload misalignment found (Bridge: 0x1, NIC: 0x2). Align to lower value."));
    const uint64_t writes = Counter("jx.config_writes");
    ASSERT_EQ(KelAlignPciExMaxPayloadSize(Module5), KEL_SUCCESS);
    EXPECT_EQ(Counter("jx.config_writes"), writes);
}

TEST_F(KelPciExSlotTest, TheSerialNumberIsReadFromItsExtendedCapability)
{
    StartPcie();
    uint64_t serial = 0;
    ASSERT_EQ(KelGetPciExSerialNumber(Module7Port1, &serial), KEL_SUCCESS);
    EXPECT_EQ(serial, 0x0011223344550101ull);
    EXPECT_NE(KelGetPciExSerialNumber(PoweredPort, &serial), KEL_SUCCESS);  // the port has none
}

TEST_F(KelPciExSlotTest, AFullStoreRefusesOneMoreSpace)
{
    StartPcie([](sim::SimHost& Host) {
        for (uint8_t bus = 0x40; bus < 0x40 + KEL_PCIEX_STORE_ENTRIES; bus++) {
            sim::SimFunction function;
            function.Bus = bus;
            function.VendorId = 0x8086;
            function.DeviceId = 0x1234;
            Host.Functions.push_back(function);
        }
    });
    for (uint8_t bus = 0x40; bus < 0x40 + KEL_PCIEX_STORE_ENTRIES; bus++) {
        ASSERT_EQ(_KelStoreConfigSpace(At(bus, 0, 0)), KEL_SUCCESS) << int(bus);
    }
    EXPECT_EQ(_KelStoreConfigSpace(Module5), KEL_STATUS_NOT_ENOUGH_SPACE);
    uint8_t fresh = 9;
    EXPECT_EQ(KelFindStorageForConfigSpace(At(0x40, 0, 0), &fresh), 0);
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(KelFindStorageForConfigSpace(Module5, &fresh), -1);
}

TEST_F(KelPciExSlotTest, ABridgeThatNamesItsOwnBusEndsTheWalkAfter256Steps)
{
    StartPcie([](sim::SimHost& Host) {
        // The downstream switch port claims its own bus and loses the device behind it.
        sim::SimPcieFunction* port = Host.Pcie.Find("0000:04:00.0");
        port->SecondaryBus = 4;
        port->SubordinateBus = 4;
        Host.Pcie.Find("0000:03:00.0")->SecondaryBus = 9;
        Host.Pcie.Find("0000:03:00.0")->SubordinateBus = 9;
    });
    EXPECT_FALSE(KelIsHotplugCapable(DownstreamPort, nullptr));
    EXPECT_EQ(KelPowerOffSlot(DownstreamPort, 0), KEL_STATUS_INVALID_PCI_SLOT);
}

}  // namespace
}  // namespace kel_pciexp_slot_test

// Module 0's smaller slots on the simulated boards of the mixed host, through the public
// dispatchers: the flow-control pause time, the MSI-X vector mask, the time-stamp clock
// from a frequency, the next transmit and receive buffers and the receive re-arm, the
// thermal sensor's state, the manufacturing fields, the firmware's version words and its
// load through the host interface, the LED blink of the parts before jesko, and the flash
// block checksum of the FLSW parts.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module0/gemrix_queue.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotrecords.h"
#include "kel/src/keltxpool.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_mng.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_slots_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t VeldaBus = 0x19;
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint8_t BogunBus = 0x2B;
constexpr uint32_t NvmInit = FullInit | 0x20000000;  // the NVM's parameters set up
constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr uint32_t CurrentQueue = 0xFFFFFFFF;
constexpr uint32_t RegPauseTime = 0x0170;
constexpr uint32_t RegIncrement = 0xB608;
constexpr uint32_t RegLed = 0x0E00;
constexpr uint32_t RegThermalStatus = 0x8110;
constexpr uint32_t RegManufacturingLow = 0x5B7C;
constexpr uint32_t RegManufacturingHigh = 0x5B80;

class GemrixSlotsTest : public GemrixHostTest {
protected:
    // The board on Bus on a fresh host (Knobs set before its first use), its port 0 open.
    void Open(uint8_t Bus, uint32_t Flags = FullInit, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        if (Started) {
            Restart();
        }
        Started = true;
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, Flags), KEL_SUCCESS);
    }
    bool Started = false;
};

// The pause time set is what the next link set-up writes to the register, and what the
// get reads back from it; a missing output is refused.
TEST_F(GemrixSlotsTest, PauseTimeGoesToTheRegisterAtTheNextLinkSetUp)
{
    for (const uint8_t bus : {FespoBus, FetruBus, KavroBus, JeskoBus, VeldaBus, BogunBus}) {
        SCOPED_TRACE(bus);
        Open(bus);
        const uint32_t before = DeviceRegister(bus, 0, RegPauseTime);
        ASSERT_EQ(KelSetFlowControlPauseTime(Handle, 0x1234), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(bus, 0, RegPauseTime), before) << "nothing is written before the link set-up";
        KelResetLink(Handle, nullptr, nullptr);
        EXPECT_EQ(DeviceRegister(bus, 0, RegPauseTime), 0x1234u);
        uint32_t value = 0;
        ASSERT_EQ(KelGetFlowControlPauseTime(Handle, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x1234u);
        EXPECT_EQ(KelGetFlowControlPauseTime(Handle, nullptr), 1u);
    }
}

// The vectors each family has, as the slot gives them and as the MSI-X capability reports
// them; a VF has three.
TEST_F(GemrixSlotsTest, ExtendedInterruptMaskByFamily)
{
    struct Case {
        uint8_t Bus;
        uint32_t Mask;
        bool Msix;
    };
    constexpr Case cases[] = {
        {FespoBus, 0x1FFFFFF, true}, {FetruBus, 0x1FFFFFF, true}, {KavroBus, 0x1FFFFFF, true},
        {JarkoBus, 0x1F, true},      {JeskoBus, 0x1F, true},      {VeldaBus, 0, false},
        {BogunBus, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bus);
        Open(c.Bus, 0);
        EXPECT_EQ(KelGetExtendedInterruptMask(Handle, 0), c.Mask);
        if (c.Msix) {
            uint32_t mask = 0;
            uint64_t bar = 0;
            uint32_t table = 0;
            uint32_t capability = 0;
            uint8_t present = 0;
            ASSERT_EQ(KelGetMsixCapability(Handle, &mask, &bar, &table, &capability, &present), KEL_SUCCESS);
            EXPECT_EQ(present, 1);
            EXPECT_EQ(mask, c.Mask);
        }
    }
    Open(FespoBus, 0);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 1, 1), KEL_SUCCESS);
    KEL_DEVICE_LOCATION location{};
    uint32_t count = 1;
    ASSERT_EQ(KelGetVirtualFunctionList(Handle, &location, &count), KEL_SUCCESS);
    KEL_ADAPTER_HANDLE vf = nullptr;
    ASSERT_EQ(KelInitializeAdapter(location, nullptr, &vf, 0), KEL_SUCCESS);
    EXPECT_EQ(KelGetExtendedInterruptMask(vf, 0), 7u);
    EXPECT_EQ(KelReleaseAdapter(vf), KEL_SUCCESS);
}

// The time-stamp clock from a frequency of value x 1000^scale: the older unit divides 16
// (x 1000^2) by it into the increment, or counts by one when it cannot; fetru and later
// clear the increment. The chipset LAN has no such unit.
TEST_F(GemrixSlotsTest, TimesyncClockFromAFrequency)
{
    struct Case {
        uint8_t Bus;
        uint64_t Value;
        int32_t Scale;
        KEL_STATUS Status;
        uint32_t Increment;
    };
    constexpr Case cases[] = {
        {FespoBus, 8, 2, KEL_SUCCESS, 0x01000002}, {FespoBus, 4000, 1, KEL_SUCCESS, 0x01000004},
        {FespoBus, 0, 2, KEL_SUCCESS, 0x01000001}, {FespoBus, 32, 2, KEL_SUCCESS, 0x01000001},
        {FetruBus, 8, 2, KEL_SUCCESS, 0},          {JeskoBus, 1, 2, KEL_SUCCESS, 0},
        {VeldaBus, 8, 2, NotImplemented, 0xDEAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Bus) + ": " + std::to_string(c.Value) + " x 1000^" + std::to_string(c.Scale));
        Open(c.Bus, 0);
        SetDeviceRegister(c.Bus, 0, RegIncrement, 0xDEAD);
        EXPECT_EQ(KelSetTimesyncClock(Handle, c.Value, c.Scale), c.Status);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegIncrement), c.Increment);
    }
}

// The buffer a queue's next descriptor carries: none on a fresh transmit queue, a loaded
// packet's pool buffer once the ring is preloaded; the receive buffer a looped frame
// landed in, which the re-arm gives back to the device unread.
TEST_F(GemrixSlotsTest, NextBuffersAndTheReceiveReArm)
{
    const auto bring = [&] {
        Open(FetruBus);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        uint32_t control = 0;
        ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL, control | 1u << sim::GEMRA_RCTL_LOOPBACK_SHIFT),
                  KEL_SUCCESS);
    };
    bring();
    EXPECT_EQ(KelGetNextTxBuffer(Handle, CurrentQueue), nullptr);
    EXPECT_EQ(KelGetNextTxBuffer(Handle, 64), nullptr);
    EXPECT_EQ(KelGetNextRxBuffer(Handle, 64), nullptr);
    EXPECT_EQ(KelReturnRxDescriptor(Handle, 64), 1u);

    std::vector<uint8_t> frame(64, 0x5A);
    std::fill_n(frame.begin(), 6, 0xFF);
    uint32_t count = 2;
    ASSERT_EQ(KelLoadPackets(Handle, 0, frame.data(), 64, 64, &count), KEL_SUCCESS);
    KEL_GEMRIX_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfig(Handle, &tx), KEL_SUCCESS);
    const KEL_TX_BUFFER* loaded = KelGetTransmitBuffer(Handle, tx.BufferIndex[tx.NextToUse]);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(KelGetNextTxBuffer(Handle, CurrentQueue), loaded->VirtualAddress);
    EXPECT_EQ(KelGetNextTxBuffer(Handle, 0), loaded->VirtualAddress);

    // Two frames around the loop; the first one's descriptor is re-armed unread.
    bring();
    const std::vector<uint8_t> second(100, 0x33);
    std::vector<uint8_t> secondFrame = second;
    std::fill_n(secondFrame.begin(), 6, 0xFF);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 64, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelTransmitData(Handle, secondFrame.data(), 100, nullptr), KEL_SUCCESS);
    KEL_GEMRIX_RX_QUEUE rx{};
    ASSERT_EQ(KelGetRxQueueConfig(Handle, &rx), KEL_SUCCESS);
    const uint32_t first = rx.NextToCheck;
    EXPECT_EQ(KelGetNextRxBuffer(Handle, CurrentQueue), rx.Buffers[first]);
    EXPECT_EQ(KelGetNextRxBuffer(Handle, 0), rx.Buffers[first]);
    ASSERT_EQ(KelReturnRxDescriptor(Handle, CurrentQueue), KEL_SUCCESS);
    ASSERT_EQ(KelGetRxQueueConfig(Handle, &rx), KEL_SUCCESS);
    EXPECT_EQ(rx.NextToCheck, first + 1);
    EXPECT_EQ(DeviceRegister(FetruBus, 0, rx.TailRegister), first);
    std::vector<uint8_t> buffer(2048);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    uint32_t flags = 0;
    ASSERT_EQ(KelReceiveData(Handle, buffer.data(), &size, &flags), KEL_SUCCESS);
    buffer.resize(size);
    EXPECT_EQ(buffer, secondFrame) << "the re-armed frame was not taken";
}

// The thermal sensor's state: its two status bits win, then an alarm whose threshold is
// armed; fetru has no sensor slot.
TEST_F(GemrixSlotsTest, ThermalSensorStateFromStatusAndArmedThresholds)
{
    Open(KavroBus);
    struct Case {
        const char* Name;
        uint32_t Status;
        uint32_t Armed;  // the threshold register whose bit 24 is set, 0 none
        uint32_t State;
    };
    constexpr Case cases[] = {
        {"quiet", 0, 0, 0},
        {"first state", 1u << 0, 0, 2},
        {"second state", 1u << 1, 0, 1},
        {"first wins", 1u << 0 | 1u << 1 | 1u << 13, 0x810C, 2},
        {"low alarm armed", 1u << 13, 0x810C, 3},
        {"low alarm not armed", 1u << 13, 0x8104, 0},
        {"middle alarm armed", 1u << 21, 0x8108, 3},
        {"high alarm armed", 1u << 29, 0x8104, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const uint32_t threshold : {0x8104u, 0x8108u, 0x810Cu}) {
            SetDeviceRegister(KavroBus, 0, threshold, threshold == c.Armed ? 1u << 24 : 0);
        }
        SetDeviceRegister(KavroBus, 0, RegThermalStatus, c.Status);
        uint32_t state = 0xFF;
        ASSERT_EQ(KelGetThermalSensorState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state, c.State);
    }
    EXPECT_EQ(KelGetThermalSensorState(Handle, nullptr), 1u);
    Open(FetruBus);
    uint32_t state = 0;
    EXPECT_EQ(KelGetThermalSensorState(Handle, &state), NotImplemented);
}

// The manufacturing word decoded field by field, each reversed within its width; a word
// whose bits 2-5 field is out of 6-12, or no word at all, is not valid, and the parts
// before femar have none.
TEST_F(GemrixSlotsTest, ManufacturingFieldsReversedWithinTheirWidths)
{
    Open(FetruBus);
    // bits 0-1 = 01, 2-5 = 0011, 6-11 = 000001, 12-21 = 3, 22-35 = 1, 36-42 = 1, 43-49 = 64, 50 = 1
    SetDeviceRegister(FetruBus, 0, RegManufacturingLow, 0x0040304D);
    SetDeviceRegister(FetruBus, 0, RegManufacturingHigh, 0x00060010);
    KEL_MANUFACTURING_INFO info{};
    ASSERT_EQ(KelGetManufacturingInfo(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Valid, 1);
    EXPECT_EQ(info.Raw, 0x000600100040304Dull);
    EXPECT_EQ(info.Bits0To1, 2);
    EXPECT_EQ(info.Bits2To5, 12);
    EXPECT_EQ(info.Bits6To11, 32);
    EXPECT_EQ(info.Bits12To21, 768);
    EXPECT_EQ(info.Bits22To35High, 0x200u);
    EXPECT_EQ(info.Bits22To35Low, 0);
    EXPECT_EQ(info.Bits36To42, 0);
    EXPECT_EQ(info.Bits36To42Flag, 1);
    EXPECT_EQ(info.Bits43To49, 1);
    EXPECT_EQ(info.Bits43To49Flag, 0);
    EXPECT_EQ(info.Bit50, 1);

    SetDeviceRegister(FetruBus, 0, RegManufacturingLow, 0x1);  // bits 2-5 read 0
    SetDeviceRegister(FetruBus, 0, RegManufacturingHigh, 0);
    EXPECT_EQ(KelGetManufacturingInfo(Handle, &info), NotImplemented);
    EXPECT_EQ(info.Valid, 0);
    SetDeviceRegister(FetruBus, 0, RegManufacturingLow, 0);
    EXPECT_EQ(KelGetManufacturingInfo(Handle, &info), NotImplemented);
    EXPECT_EQ(KelGetManufacturingInfo(Handle, nullptr), 1u);

    Open(VeldaBus);
    SetDeviceRegister(VeldaBus, 0, RegManufacturingLow, 0x0040304D);
    EXPECT_EQ(KelGetManufacturingInfo(Handle, &info), NotImplemented);
}

// Kavro's version from the NVM words its pointers name; jarko's from the flash word its
// NVM word 0x10 names, and none without a flash.
TEST_F(GemrixSlotsTest, FirmwareVersionFromTheNvm)
{
    Open(KavroBus, NvmInit);
    const std::array<std::pair<uint32_t, uint16_t>, 5> words = {
        {{0x51, 0x60}, {0x61, 0x70}, {0x75, 0x1203}, {0x76, 0x4407}, {0x77, 0x0102}}};
    for (const auto& [word, value] : words) {
        ASSERT_EQ(KelWriteEeprom16(Handle, word, value), KEL_SUCCESS) << word;
    }
    std::array<char, 32> text{};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text.data()), KEL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), "DATE:18-3-7 REV:1.2");

    // Sector 1 (bit 15 is not the sector's): the version is its word at 0x290.
    Open(JarkoBus, NvmInit);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x10, 0x8001), KEL_SUCCESS);
    ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelWriteFlash16(Handle, 4096 + 0x290, 0x0305), KEL_SUCCESS);
    text.fill(0);
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text.data()), KEL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), "REV:3.5");

    Open(JarkoBus, NvmInit, [](sim::SimNicFaults& Faults) { Faults.Flashless = true; });
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text.data()), 0xC86A200Du);
}

// A new image through the host interface's windows after a firmware reset: a 1028-byte
// image needs the second window for its last word, and the firmware starts it. An image
// of a bad size, a board without a firmware and a family without the load are refused.
TEST_F(GemrixSlotsTest, FirmwareImageLoadThroughTheHostInterface)
{
    Open(JarkoBus, FullInit, [](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = 2; });
    std::vector<uint8_t> image(1028, 0xA5);
    ASSERT_EQ(KelLoadFirmwareImage(Handle, image.data(), 1028), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.host_if.image_words"), 257u);
    EXPECT_EQ(Counter("gemra.host_if.images_started"), 1u);
    EXPECT_EQ(DeviceRegister(JarkoBus, 0, sim::GEMRA_HIBBA), sim::GEMRA_HIBBA_FIRST + sim::GEMRA_HIBBA_WINDOW);
    EXPECT_EQ(KelLoadFirmwareImage(Handle, image.data(), 1027), 1u);
    EXPECT_EQ(KelLoadFirmwareImage(Handle, nullptr, 1028), 1u);

    Open(JarkoBus);
    EXPECT_EQ(KelLoadFirmwareImage(Handle, image.data(), 1028), 0xC86A0005u) << "no firmware to take it";
    EXPECT_EQ(Counter("gemra.host_if.image_words"), 0u);
    Open(KavroBus);
    EXPECT_EQ(KelLoadFirmwareImage(Handle, image.data(), 1028), NotImplemented);
}

// The LED blinks for the time asked, by the family's blink mode or on and off in turn,
// and the LED register comes back; no time or no interval answers 1 after the same
// restore.
TEST_F(GemrixSlotsTest, BlinkForTheTimeAskedAndTheLedRegisterBack)
{
    struct Case {
        uint8_t Bus;
        uint32_t Seconds;
        uint32_t Interval;
        KEL_STATUS Status;
        uint64_t AtLeastMs;
        uint64_t AtMostMs;
    };
    constexpr Case cases[] = {
        {KavroBus, 2, 250, KEL_SUCCESS, 2000, 2100},  {FetruBus, 1, 100, KEL_SUCCESS, 1000, 1100},
        {JarkoBus, 1, 500, KEL_SUCCESS, 1000, 1100},  {BogunBus, 2, 500, KEL_SUCCESS, 2000, 2100},
        {VeldaBus, 1, 200, KEL_SUCCESS, 1000, 1100},  {KavroBus, 0, 250, 1, 0, 100},
        {FespoBus, 3, 0, 1, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Bus) + " for " + std::to_string(c.Seconds) + " s");
        Open(c.Bus);
        const uint32_t led = DeviceRegister(c.Bus, 0, RegLed);
        const uint64_t start = KelGetTimeNanoseconds();
        EXPECT_EQ(KelBlinkAdapterLed(Handle, c.Seconds, c.Interval), c.Status);
        const uint64_t elapsed = (KelGetTimeNanoseconds() - start) / 1000000;
        EXPECT_GE(elapsed, c.AtLeastMs);
        EXPECT_LE(elapsed, c.AtMostMs);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegLed), led);
    }
}

// The FLSW parts' flash block checksum: the word that brings the block's 63 words to
// 0xBABA; kavro has none.
TEST_F(GemrixSlotsTest, FlashBlockChecksumOfTheFlswParts)
{
    KEL_FLASH_BLOCK_CHECKSUM block{};
    for (uint32_t i = 0; i < block.Words.size(); i++) {
        block.Words[i] = static_cast<uint16_t>(0x0101 * i);
    }
    for (const uint8_t bus : {JarkoBus, JeskoBus}) {
        SCOPED_TRACE(bus);
        Open(bus, 0);
        block.Checksum = 0;
        ASSERT_EQ(KelCalculateBufferChecksum(Handle, &block), KEL_SUCCESS);
        uint16_t sum = block.Checksum;
        for (const uint16_t word : block.Words) {
            sum = static_cast<uint16_t>(sum + word);
        }
        EXPECT_EQ(sum, 0xBABA);
    }
    Open(KavroBus, 0);
    EXPECT_EQ(KelCalculateBufferChecksum(Handle, &block), NotImplemented);
}

}  // namespace
}  // namespace gemrix_slots_test

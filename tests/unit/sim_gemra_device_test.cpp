// The simulated module-0 device of the mixed host as a driver's register accesses see it:
// the EEPROM read register with the image's station address and 0xBABA sum, the PHY behind
// the MDI control, the reset, the status and configuration-done bits, the counters that
// clear on read, and the knobs.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <cstdint>

#include "sim/core/device_store.h"
#include "sim/gemra/gemra_device.h"
#include "sim/sim_platform.h"
#include "tests/unit/sim_test_host.h"

namespace sim_gemra_device_test {
namespace {

constexpr uint8_t FespoBus = 0x14;
constexpr uint8_t FetruBus = 0x15;

class SimGemraDeviceTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("mixed");
    }
    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Device(uint8_t Bus, uint8_t Function = 0)
    {
        return *Session().Host.FindFunction(0, Bus, 0, Function);
    }
    uint32_t Read(uint8_t Bus, uint32_t Offset, uint8_t Function = 0)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::GemraAccessRegister(Session(), Device(Bus, Function), false, Offset, &value));
        return value;
    }
    void Write(uint8_t Bus, uint32_t Offset, uint32_t Value, uint8_t Function = 0)
    {
        EXPECT_TRUE(sim::GemraAccessRegister(Session(), Device(Bus, Function), true, Offset, &Value));
    }
    uint16_t EepromWord(uint8_t Bus, uint32_t Word, uint8_t Function = 0)
    {
        Write(Bus, 0x14, Word << 2 | 1, Function);
        const uint32_t value = Read(Bus, 0x14, Function);
        EXPECT_NE(value & 0x2, 0u);  // done
        return static_cast<uint16_t>(value >> 16);
    }
};

TEST_F(SimGemraDeviceTest, EepromHoldsTheStationAddressAndSumsToBaba)
{
    // One image for the adapter, read through either function: the first port's address
    // 02:4b:52:14:10:00, low byte first.
    EXPECT_EQ(EepromWord(FespoBus, 0, 1), 0x4B02);
    EXPECT_EQ(EepromWord(FespoBus, 2, 1), 0x0010);
    EXPECT_EQ(EepromWord(FespoBus, 4, 1), 0x0602);  // the LED default
    auto sum = [&] {
        uint16_t total = 0;
        for (uint32_t word = 0; word <= 0x3F; word++) {
            total = static_cast<uint16_t>(total + EepromWord(FetruBus, word));
        }
        return total;
    };
    EXPECT_EQ(sum(), 0xBABA);
    EXPECT_EQ(Session().Counters["gemra.eeprom.read"], 3u + 0x40u);
    const_cast<sim::SimFunction&>(Device(FetruBus)).Gemra.ChecksumBroken = true;
    EXPECT_NE(sum(), 0xBABA);
    // The EECD says the NVM is there and the auto-read done; receive address 0 holds the address.
    EXPECT_EQ(Read(FespoBus, 0x10) & 0x300, 0x300u);
    EXPECT_EQ(Read(FespoBus, 0x5404, 1), 0x80000000u | 0x0110u);
    // fetru's flash behind the registers starts with the image; fespo has none there.
    uint8_t bytes[4] = {};
    EXPECT_TRUE(sim::GemraAccessBar0(Session(), Device(FetruBus), 0x20000, bytes, sizeof(bytes), false));
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[1], 0x4B);
    EXPECT_FALSE(sim::GemraAccessBar0(Session(), Device(FespoBus), 0x20000, bytes, sizeof(bytes), false));
}

TEST_F(SimGemraDeviceTest, PhyAnswersAtAddressOne)
{
    auto mdi = [&](uint8_t Bus, uint32_t Address, uint32_t Register) {
        Write(Bus, 0x20, Address << 21 | Register << 16 | 0x08000000);
        return Read(Bus, 0x20);
    };
    const uint32_t high = mdi(FespoBus, 1, 2);
    EXPECT_EQ(high & 0x50000000, 0x10000000u);  // ready, no error
    EXPECT_EQ(((high & 0xFFFF) << 16) | (mdi(FespoBus, 1, 3) & 0xFFFF), 0x01410C00u);
    EXPECT_EQ(mdi(FetruBus, 1, 2) & 0xFFFF, 0x0154u);
    EXPECT_NE(mdi(FespoBus, 2, 2) & 0x40000000, 0u);  // nobody at address 2
    Write(FespoBus, 0x20, 1u << 21 | 0u << 16 | 0x04000000 | 0x1140);
    EXPECT_EQ(mdi(FespoBus, 1, 0) & 0xFFFF, 0x1140u);
    const_cast<sim::SimFunction&>(Device(FespoBus)).Gemra.PhyAbsent = true;
    EXPECT_NE(mdi(FespoBus, 1, 2) & 0x40000000, 0u);
}

TEST_F(SimGemraDeviceTest, ResetStatusAndCounters)
{
    EXPECT_EQ((Read(FespoBus, 0x8, 1) >> 2) & 3, 1u);
    EXPECT_NE(Read(FespoBus, 0x8) & (1u << 19), 0u);
    Write(FespoBus, 0x0, 0x4);  // primary disable
    EXPECT_EQ(Read(FespoBus, 0x8) & (1u << 19), 0u);
    EXPECT_EQ(Read(FespoBus, 0x1010) & (0xFu << 18), 0xFu << 18);
    Write(FespoBus, 0x4010, 7);
    EXPECT_EQ(Read(FespoBus, 0x4010), 7u);
    EXPECT_EQ(Read(FespoBus, 0x4010), 0u);  // cleared by the read
    Write(FespoBus, 0x5200, 0x1234);  // the multicast table keeps what is written
    Write(FespoBus, 0x0, 1u << 26);
    EXPECT_EQ(Read(FespoBus, 0x0), 0x200u);  // the reset bit clears itself, the rest takes its reset value
    EXPECT_EQ(Read(FespoBus, 0x5200), 0u);
    EXPECT_EQ(EepromWord(FespoBus, 0), 0x4B02);  // the EEPROM stays
    EXPECT_EQ(Session().Counters["gemra.resets.device"], 1u);
    EXPECT_NE(Read(FetruBus, 0x5BBC) & 0x2700, 0u);  // fetru's flash is behind the registers
    EXPECT_EQ(Read(FespoBus, 0x5BBC), 0u);
    // The software semaphore goes to its first reader.
    EXPECT_EQ(Read(FespoBus, 0x5B50) & 1, 0u);
    EXPECT_EQ(Read(FespoBus, 0x5B50) & 1, 1u);
    const_cast<sim::SimFunction&>(Device(FespoBus)).Gemra.RegistersAllOnes = true;
    EXPECT_EQ(Read(FespoBus, 0x8), 0xFFFFFFFFu);
}

// The configuration words module 0 reads at fixed offsets: MSI-X at 0x70, PCI Express at
// 0xA0, the serial number at 0x140 and, on the two-port fespo, SR-IOV at 0x160.
TEST_F(SimGemraDeviceTest, CapabilitiesSitAtTheirFixedOffsets)
{
    auto word = [](const std::array<uint8_t, 4096>& Space, size_t At) { return Space[At] | Space[At + 1] << 8; };
    const std::array<uint8_t, 4096> fespo = sim::BuildConfigSpace(Session().Host, Device(FespoBus));
    EXPECT_EQ(fespo[0x70], 0x11);
    EXPECT_EQ(fespo[0xA0], 0x10);
    EXPECT_EQ(word(fespo, 0x100), 0x000E);
    EXPECT_EQ(word(fespo, 0x140), 0x0003);
    EXPECT_EQ(word(fespo, 0x160), 0x0010);
    const std::array<uint8_t, 4096> fetru = sim::BuildConfigSpace(Session().Host, Device(FetruBus));
    EXPECT_EQ(word(fetru, 0x140), 0x0003);
    EXPECT_EQ(word(fetru, 0x160), 0x0000);  // one port: no SR-IOV
    EXPECT_EQ(fetru[0x40], 0x01);  // power management first
}

}  // namespace

namespace {

// The snapshot files of the host's module-0 devices, with when each was last written.
std::map<std::string, std::filesystem::file_time_type> Snapshots(const std::filesystem::path& Host)
{
    std::map<std::string, std::filesystem::file_time_type> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Host / sim::GemraDirectoryName)) {
        if (entry.path().filename() == sim::DeviceStateFileName) {
            found[entry.path().string()] = entry.last_write_time();
        }
    }
    return found;
}

}  // namespace

// A visit that changes the same registers once per frame, thousands of times (a ring of
// frames moves counters and ring registers so), goes to the journal with each register's
// last value, even past the journal's room for records: no snapshot is written, and
// another process sees the values the visit left, a register set back to 0 among them.
TEST_F(SimGemraDeviceTest, AVisitThatChangesItsRegistersAgainAndAgainJournalsTheirLastValues)
{
    constexpr uint32_t Counter = 0x4074;  // a statistics register
    constexpr uint32_t Head = 0x3810;     // a ring register
    constexpr uint32_t Scratch = 0x5400;  // set, then back to 0
    constexpr uint32_t Times = 3 * sim::DeviceJournalCapacity;
    Read(FetruBus, 0);  // the device and its first snapshot exist
    const auto before = Snapshots(Directory);
    ASSERT_FALSE(before.empty());
    std::string error;
    ASSERT_TRUE(sim::GemraVisitDevice(Session(), Device(FetruBus), &error, [&](sim::SimDeviceVisit& V) {
        for (uint32_t frame = 1; frame <= Times; frame++) {
            V.Set(Counter, frame);
            V.Set(Head, frame % 256);
            V.Set(Scratch, frame == Times ? 0 : frame);
        }
    })) << error;
    EXPECT_EQ(Snapshots(Directory), before) << "journalled, not snapshotted";

    sim::SimSession other;
    other.Directory = Directory;
    ASSERT_TRUE(sim::LoadHost(Directory, &other.Host, &error)) << error;
    uint32_t counter = 0;
    uint32_t head = 0;
    uint32_t scratch = 1;
    ASSERT_TRUE(sim::GemraVisitDevice(other, *other.Host.FindFunction(0, FetruBus, 0, 0), &error,
                                      [&](sim::SimDeviceVisit& V) {
                                          counter = V.Get(Counter);
                                          head = V.Get(Head);
                                          scratch = V.Get(Scratch);
                                      }))
        << error;
    EXPECT_EQ(counter, Times);
    EXPECT_EQ(head, Times % 256);
    EXPECT_EQ(scratch, 0u);
}

}  // namespace sim_gemra_device_test

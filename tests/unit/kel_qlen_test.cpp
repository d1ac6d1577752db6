// The part-0x31 PHY's EEPROM and SBus services over the simulated PHY: byte and image
// round trips, the address limit and the 17th address bit, completion codes and time-outs,
// PHY flash ownership on every path, detection, and SBus interrupts with their checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelqlen.h"
#include "tests/unit/ext_phy_fixture.h"

namespace kel_qlen_test {
namespace {

using extphytest::ExternalPhyAdapter;
using extphytest::PHY_ACCESS_FAILED;

constexpr uint8_t BRIDGE = 30;
constexpr uint8_t VENDOR = 31;
constexpr uint32_t EEPROM_SIZE = 0x20000;

class QlenTest : public ::testing::Test {
protected:
    sim::SimMemoryPhyStorage Eeprom{EEPROM_SIZE};
    sim::SimSbusPhyConfig Config;
    std::unique_ptr<ExternalPhyAdapter> Phy;

    // The model is made from Config as it stands when a test starts it; one adapter at a
    // time, so the previous one goes first.
    KEL_ADAPTER_HANDLE Start()
    {
        Phy.reset();
        Phy = std::make_unique<ExternalPhyAdapter>(sim::MakeSimSbusPhy(Eeprom, Config));
        return Phy->Adapter;
    }
    void ExpectOwnershipReturned() const
    {
        EXPECT_EQ(Phy->OwnershipTakes, Phy->OwnershipReturns);
        EXPECT_EQ(Phy->Adapter->ExternalPhy.FlashOwned, 0);
    }
    size_t Count(uint8_t Mmd, uint16_t Register, bool Write) const { return Phy->To(Mmd, Register, Write).size(); }
};

TEST_F(QlenTest, BytesRoundTripThroughTheBridgeWithTheHighAddressBit)
{
    const KEL_ADAPTER_HANDLE handle = Start();
    for (const uint32_t address : {0x00000u, 0x0FFFFu, 0x10000u, 0x1FFFFu}) {
        SCOPED_TRACE(address);
        Phy->Accesses.clear();
        const auto value = static_cast<uint8_t>(address >> 8 ^ 0x5A);
        ASSERT_EQ(_KelQlenWritePhyEeprom8(handle, address, value), KEL_SUCCESS);
        EXPECT_EQ(Eeprom.Bytes()[address], value);
        uint8_t read = 0;
        ASSERT_EQ(_KelQlenReadPhyEeprom8(handle, address, &read), KEL_SUCCESS);
        EXPECT_EQ(read, value);

        const auto commands = Phy->To(BRIDGE, 0xF848, true);
        ASSERT_EQ(commands.size(), 2u);
        const bool high = address >= 0x10000;
        EXPECT_EQ((commands[0].Value & 0x0900) != 0, high);   // write: bit 8 clear
        EXPECT_EQ(commands[1].Value & 0x0900, high ? 0x0900 : 0x0100);
        EXPECT_EQ(Phy->To(BRIDGE, 0xF849, true)[0].Value, address & 0xFFFF);
    }
    // Each call took ownership and gave it back.
    EXPECT_EQ(Phy->OwnershipTakes, 8u);
    ExpectOwnershipReturned();

    // Ownership the caller holds stays held and is not asked for again.
    handle->ExternalPhy.FlashOwned = 1;
    uint8_t read = 0;
    EXPECT_EQ(_KelQlenReadPhyEeprom8(handle, 0x10000, &read), KEL_SUCCESS);
    EXPECT_EQ(_KelQlenWritePhyEeprom8(handle, 0x10000, 1), KEL_SUCCESS);
    EXPECT_EQ(Phy->OwnershipTakes, 8u);
    EXPECT_EQ(Phy->OwnershipReturns, 8u);
    EXPECT_EQ(handle->ExternalPhy.FlashOwned, 1);
}

TEST_F(QlenTest, WriteKeepsTheBridgeBitsThatAreNotItsOwn)
{
    const KEL_ADAPTER_HANDLE handle = Start();
    ASSERT_TRUE(Phy->Phy->Write(BRIDGE, 0xF84B, 0xAB00));
    ASSERT_TRUE(Phy->Phy->Write(BRIDGE, 0xF848, 0x0960));  // a read of 0x10000 with bits of its own
    Phy->Accesses.clear();
    ASSERT_EQ(_KelQlenWritePhyEepromByte(handle, 0x00012, 0x34), KEL_SUCCESS);
    EXPECT_EQ(Phy->To(BRIDGE, 0xF84B, true).back().Value, 0xAB34);
    EXPECT_EQ(Phy->To(BRIDGE, 0xF848, true).back().Value, 0x0060);
    EXPECT_EQ(Eeprom.Bytes()[0x12], 0x34);
}

TEST_F(QlenTest, OutOfRangeRequestsTouchNothing)
{
    const KEL_ADAPTER_HANDLE handle = Start();
    std::vector<uint8_t> buffer(EEPROM_SIZE + 1);
    uint8_t value = 0;
    EXPECT_EQ(_KelQlenReadPhyEeprom8(handle, 0x20000, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenWritePhyEeprom8(handle, 0x20000, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenReadPhyEeprom8(handle, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenWritePhyEepromImage(handle, buffer.data(), 0x20001, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenReadPhyEepromImage(handle, buffer.data(), 0x1FFFF, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenReadPhyEepromImage(handle, nullptr, EEPROM_SIZE, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenErasePhyEeprom(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Phy->Accesses.empty());
    EXPECT_EQ(Phy->OwnershipTakes, 0u);
}

TEST_F(QlenTest, CompletionWaitsOutBusyAndFailsOnOtherCodes)
{
    struct Case {
        const char* Name;
        bool Missing;
        uint32_t BusyReads;
        bool StatusReadFails;
        KEL_STATUS Expected;
        size_t StatusReads;
    };
    const Case cases[] = {
        {"busy twice", false, 2, false, KEL_SUCCESS, 3},
        {"no device behind the bridge", true, 0, false, KEL_STATUS_QLEN_TIMEOUT, 1},
        {"stays busy", false, 1000, false, KEL_STATUS_QLEN_TIMEOUT, 200},
        // An unread status is not taken for a completion.
        {"status unreadable", false, 0, true, PHY_ACCESS_FAILED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Config.EepromMissing = c.Missing;
        Config.EepromBusyReads = c.BusyReads;
        const KEL_ADAPTER_HANDLE handle = Start();
        if (c.StatusReadFails) {
            Phy->FailingReads.insert({BRIDGE, 0xF84A});
        }
        Eeprom.Bytes()[7] = 0x77;
        uint8_t value = 0x11;
        EXPECT_EQ(_KelQlenReadPhyEeprom8(handle, 7, &value), c.Expected);
        EXPECT_EQ(value, c.Expected == KEL_SUCCESS ? 0x77 : 0x11);
        EXPECT_EQ(Count(BRIDGE, 0xF84A, false), c.StatusReads);
        EXPECT_EQ(Phy->OwnershipTakes, 1u);
        ExpectOwnershipReturned();
    }
}

TEST_F(QlenTest, MessagesOfTheByteAccess)
{
    const KEL_ADAPTER_HANDLE handle = Start();
    keltest::DebugLines lines(0x180 | 0x10000);
    uint8_t value = 0;
    ASSERT_EQ(_KelQlenReadPhyEeprom8(handle, 0x1FFFF, &value), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Successful read reom address 0x1FFFF."));
    EXPECT_TRUE(lines.Has("Operation completed with status code 0."));
    EXPECT_TRUE(lines.Has("Entering: _KelQlenWaitForEepromOperationCompletion"));

    Phy->FailingWrites.insert({BRIDGE, 0xF849});
    EXPECT_EQ(_KelQlenWritePhyEeprom8(handle, 0x0010, 1), PHY_ACCESS_FAILED);
    EXPECT_TRUE(lines.Has("Can't write address to I2C/MDIO interface."));
    EXPECT_TRUE(lines.Has("Write fgailed at address 0x0010."));
    ExpectOwnershipReturned();
}

TEST_F(QlenTest, ImageWriteReportsProgressAndStopsAtItsLength)
{
    const KEL_ADAPTER_HANDLE handle = Start();
    const std::vector<uint8_t> image = {0x10, 0x20, 0x30};
    std::vector<uint8_t> longer(1000);
    for (size_t i = 0; i < longer.size(); ++i) {
        longer[i] = static_cast<uint8_t>(i * 7);
    }
    static std::vector<uint32_t> progress;
    progress.clear();
    const auto record = [](uint32_t Percent) { progress.push_back(Percent); };
    ASSERT_EQ(_KelQlenWritePhyEepromImage(handle, longer.data(), 1000, 0xFF, record), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(longer.begin(), longer.end(), Eeprom.Bytes().begin()));
    EXPECT_EQ(Eeprom.Bytes()[1000], 0xFF);
    EXPECT_EQ(progress, (std::vector<uint32_t>{0, 20, 40, 60, 80}));
    ASSERT_EQ(_KelQlenWritePhyEepromImage(handle, image.data(), 3, 0, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Eeprom.Bytes()[2], 0x30);
    EXPECT_EQ(Eeprom.Bytes()[3], longer[3]);
    ExpectOwnershipReturned();
}

TEST_F(QlenTest, WholeEepromReadAndErase)
{
    Config.EepromBusyReads = 0;
    for (uint32_t i = 0; i < EEPROM_SIZE; ++i) {
        Eeprom.Bytes()[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    }
    const std::vector<uint8_t> image = Eeprom.Bytes();
    const KEL_ADAPTER_HANDLE handle = Start();

    // A buffer larger than the EEPROM gets the EEPROM once; the rest stays as it was.
    std::vector<uint8_t> buffer(EEPROM_SIZE + 16, 0xEE);
    ASSERT_EQ(_KelQlenReadPhyEepromImage(handle, buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr),
              KEL_SUCCESS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + EEPROM_SIZE, buffer.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(Count(BRIDGE, 0xF849, true), EEPROM_SIZE);

    ASSERT_EQ(_KelQlenErasePhyEeprom(handle), KEL_SUCCESS);
    EXPECT_TRUE(std::all_of(Eeprom.Bytes().begin(), Eeprom.Bytes().end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Phy->OwnershipTakes, 2u);
    ExpectOwnershipReturned();
}

TEST_F(QlenTest, LongOperationsGiveOwnershipBackWhenTheyFail)
{
    std::vector<uint8_t> buffer(EEPROM_SIZE);
    struct Case {
        const char* Name;
        std::pair<uint8_t, uint16_t> FailingWrite;
        std::pair<uint8_t, uint16_t> FailingRead;
    };
    const Case cases[] = {
        {"image write, data register", {BRIDGE, 0xF84B}, {}},
        {"image read, command register", {BRIDGE, 0xF848}, {}},
        {"image read, first wait", {}, {BRIDGE, 0xF84A}},
        {"erase, address register", {BRIDGE, 0xF849}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const KEL_ADAPTER_HANDLE handle = Start();
        Phy->FailingWrites.insert(c.FailingWrite);
        Phy->FailingReads.insert(c.FailingRead);
        const std::string name = c.Name;
        KEL_STATUS status = KEL_SUCCESS;
        if (name.starts_with("image write")) {
            status = _KelQlenWritePhyEepromImage(handle, buffer.data(), EEPROM_SIZE, 0, nullptr);
        } else if (name.starts_with("image read")) {
            status = _KelQlenReadPhyEepromImage(handle, buffer.data(), EEPROM_SIZE, nullptr);
        } else {
            status = _KelQlenErasePhyEeprom(handle);
        }
        EXPECT_EQ(status, PHY_ACCESS_FAILED);
        EXPECT_EQ(Phy->OwnershipTakes, 1u);
        ExpectOwnershipReturned();
    }

    // Ownership refused: nothing is touched and nothing is given back.
    const KEL_ADAPTER_HANDLE handle = Start();
    Phy->OwnershipAnswer = KEL_STATUS_ACCESS_DENIED;
    uint8_t value = 0;
    EXPECT_EQ(_KelQlenReadPhyEeprom8(handle, 0, &value), KEL_STATUS_ACCESS_DENIED);
    EXPECT_EQ(_KelQlenErasePhyEeprom(handle), KEL_STATUS_ACCESS_DENIED);
    EXPECT_EQ(Phy->OwnershipReturns, 0u);
    EXPECT_TRUE(Phy->Accesses.empty());
}

TEST_F(QlenTest, DetectionDescribesThe128KbEepromAndProbesItWhenThePhyHasNotLoadedIt)
{
    // The PHY shows its EEPROM loaded: described without a bridge access.
    const KEL_ADAPTER_HANDLE handle = Start();
    handle->Operations.KelDetectPhyEeprom = _KelQlenDetectPhyEeprom;
    uint32_t size = 0;
    ASSERT_EQ(KelGetPhyEepromSize(handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, EEPROM_SIZE);
    EXPECT_EQ(handle->ExternalPhy.EepromDetected, 1);
    EXPECT_EQ(Count(BRIDGE, 0xF848, true), 0u);

    // Not loaded: byte 0 is read through the bridge, and a bridge that finds nothing
    // leaves the EEPROM undetected.
    Config.EepromMissing = true;
    const KEL_ADAPTER_HANDLE missing = Start();
    EXPECT_EQ(_KelQlenDetectPhyEeprom(missing, nullptr), KEL_STATUS_QLEN_TIMEOUT);
    EXPECT_EQ(missing->ExternalPhy.EepromDetected, 0);
    EXPECT_EQ(Count(BRIDGE, 0xF848, true), 1u);
    ExpectOwnershipReturned();

    Config.EepromMissing = false;
    const KEL_ADAPTER_HANDLE unreadable = Start();
    Phy->FailingReads.insert({VENDOR, 0xF428});
    EXPECT_EQ(_KelQlenDetectPhyEeprom(unreadable, nullptr), PHY_ACCESS_FAILED);
    EXPECT_EQ(unreadable->ExternalPhy.EepromDetected, 0);
}

TEST_F(QlenTest, ServesThePublicEepromCallsFromItsSlots)
{
    const KEL_ADAPTER_HANDLE handle = Start();
    KEL_ADAPTER_OPERATIONS& ops = handle->Operations;
    ops.KelDetectPhyEeprom = _KelQlenDetectPhyEeprom;
    ops.KelReadPhyEeprom8 = _KelQlenReadPhyEeprom8;
    ops.KelWritePhyEeprom8 = _KelQlenWritePhyEeprom8;
    ops.KelWritePhyEepromImage = _KelQlenWritePhyEepromImage;
    ops.KelReadPhyEepromImage = _KelQlenReadPhyEepromImage;
    ops.KelErasePhyEeprom = _KelQlenErasePhyEeprom;

    const std::vector<uint8_t> image = {1, 2, 3, 4, 5};
    ASSERT_EQ(KelWritePhyEepromImage(handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
              KEL_SUCCESS);
    ASSERT_EQ(KelAcquirePhyFlashOwnership(handle), KEL_SUCCESS);
    ASSERT_EQ(KelWritePhyEeprom8(handle, 0x1FFFF, 0x42), KEL_SUCCESS);
    uint8_t value = 0;
    ASSERT_EQ(KelReadPhyEeprom8(handle, 4, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 5);
    // The caller's ownership is still the caller's.
    EXPECT_EQ(handle->ExternalPhy.FlashOwned, 1);
    ASSERT_EQ(KelReleasePhyFlashOwnership(handle), KEL_SUCCESS);
    EXPECT_EQ(Eeprom.Bytes()[0x1FFFF], 0x42);
    EXPECT_EQ(KelReadPhyEeprom8(handle, 0x20000, &value), KEL_INVALID_PARAMETER);
    ExpectOwnershipReturned();
}

TEST_F(QlenTest, SbusInterruptsReachTheirReceiversAndCheckTheAnswer)
{
    Config.SerdesFirmware = 0x1065;
    Config.SerdesBuild = 0x2047;
    Config.SbusFirmware = 0x0005;
    Config.SbusBuild = 0x0006;
    const KEL_ADAPTER_HANDLE handle = Start();
    struct Case {
        const char* Name;
        uint8_t Receiver;
        KEL_SBUS_INTERRUPT Interrupt;
        uint32_t Check;
        KEL_STATUS Expected;
        uint16_t Result;
    };
    const Case cases[] = {
        {"serdes firmware", 1, {2, 0}, 0, KEL_SUCCESS, 0x1065},
        {"serdes build", 1, {2, 0x3F}, 0, KEL_SUCCESS, 0x2047},
        {"serdes build, its number in the upper half", 1, {2, 0x003F0000}, 0, KEL_SUCCESS, 0x2047},
        {"controller, expected 1 mask 3, answer 5", 0xFD, {1, 0}, 0x0001'0003, KEL_SUCCESS, 5},
        {"controller, expected 1 mask 3, answer 6", 0xFD, {1, 1}, 0x0001'0003, KEL_STATUS_IO_FAILURE, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Phy->Accesses.clear();
        uint16_t result = 0;
        EXPECT_EQ(_KelQlenSbusInterrupt(handle, c.Receiver, c.Interrupt, c.Check, 0, &result), c.Expected);
        EXPECT_EQ(result, c.Result);
        // Busy for two polls, answered on the third.
        const uint16_t resultAddress = c.Receiver << 8 | (c.Interrupt.Type == 1 ? 8 : 4);
        const auto addresses = Phy->To(VENDOR, 0xF442, true);
        EXPECT_EQ(std::count_if(addresses.begin(), addresses.end(),
                                [&](const extphytest::Access& a) { return a.Value == resultAddress; }),
                  3);
    }

    // A controller interrupt posts code | data << 16 and then runs it at register 7.
    Phy->Accesses.clear();
    uint16_t result = 0;
    ASSERT_EQ(_KelQlenSbusInterrupt(handle, 0xFD, {1, 1}, 0, 0x0002, &result), KEL_SUCCESS);
    const auto addresses = Phy->To(VENDOR, 0xF442, true);
    const auto high = Phy->To(VENDOR, 0xF445, true);
    const auto low = Phy->To(VENDOR, 0xF444, true);
    ASSERT_GE(addresses.size(), 2u);
    EXPECT_EQ(addresses[0].Value, 0xFD02);
    EXPECT_EQ(addresses[1].Value, 0xFD07);
    EXPECT_EQ(high[0].Value, 0x0002);
    EXPECT_EQ(low[0].Value, 0x0001);
    EXPECT_EQ(low[1].Value, 0x0001);
    EXPECT_EQ(Phy->To(VENDOR, 0xF441, true)[0].Value, 0x21);

    Phy->Accesses.clear();
    EXPECT_EQ(_KelQlenSbusInterrupt(handle, 1, {3, 0}, 0, 0, &result), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Phy->Accesses.empty());
}

TEST_F(QlenTest, SbusWaitsRunOutAndFailuresArePassedOn)
{
    Config.SbusStuck = true;
    const KEL_ADAPTER_HANDLE handle = Start();
    uint16_t result = 0xBEEF;
    EXPECT_EQ(_KelQlenSbusInterrupt(handle, 1, {2, 0}, 0, 0, &result), KEL_STATUS_QLEN_TIMEOUT);
    EXPECT_EQ(Count(VENDOR, 0xF441, true), 21u);  // the post, then 20 result reads
    EXPECT_EQ(result, 0xBEEF);

    {
        keltest::DebugLines lines(0x180);
        Phy->FailingWrites.insert({VENDOR, 0xF441});
        EXPECT_EQ(_KelQlenSbusInterrupt(handle, 1, {2, 0}, 0, 0, &result), PHY_ACCESS_FAILED);
        EXPECT_TRUE(lines.Has("Can't set SBus command."));
        EXPECT_TRUE(lines.Has("Can't set selected interrupt."));
        Phy->FailingWrites.clear();

        Phy->FailingReads.insert({VENDOR, 0xF449});
        EXPECT_EQ(_KelQlenSbusInterrupt(handle, 1, {2, 0}, 0, 0, &result), PHY_ACCESS_FAILED);
        EXPECT_TRUE(lines.Has("Can't read high data word."));
        EXPECT_TRUE(lines.Has("Can't read data via SBus interface."));
        EXPECT_EQ(result, 0xBEEF);
    }

    // An execute register that never goes idle: 20 reads, then the time-out.
    Phy.reset();
    struct StuckExecute final : sim::SimExternalPhy {
        bool Read(uint8_t Mmd, uint16_t Register, uint16_t& Value) override
        {
            Value = Mmd == VENDOR && Register == 0xF443 ? 0x2 : 0;
            return true;
        }
        bool Write(uint8_t, uint16_t, uint16_t) override { return true; }
    };
    ExternalPhyAdapter stuck(std::make_unique<StuckExecute>());
    EXPECT_EQ(_KelQlenSbusExecute(stuck.Adapter), KEL_STATUS_QLEN_TIMEOUT);
    EXPECT_EQ(stuck.To(VENDOR, 0xF443, false).size(), 20u);
    EXPECT_TRUE(stuck.To(VENDOR, 0xF443, true).empty());
}

}  // namespace
}  // namespace kel_qlen_test

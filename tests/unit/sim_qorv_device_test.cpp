// The simulated module-5 device: the registers that tell its board, the Shadow RAM
// control register, the resets, the PF and Tools admin rings with their faults and
// events, and the native driver's admin pass-through, driven as the hardware layer would.
#include <gtest/gtest.h>

#include "sim/qorv/qorv_nvm.h"
#include "tests/unit/sim_qorv_driver.h"

namespace sim_qorv_device_test {
namespace {

using simtest::Field16;
using simtest::Field32;
using simtest::QorvCommand;
using simtest::QorvDescriptor;
using simtest::Retval;

class SimQorvDeviceTest : public simtest::QorvHostTest {};

TEST_F(SimQorvDeviceTest, BoardRegistersAnswerFromTheDescription)
{
    Use([](sim::SimHost& Host) {
        sim::SimQorvDescription& board = Board(Host);
        board.Ports = 2;
        board.FlashSize = 4u << 20;
        board.DebugFirmware = true;
        board.RecoveryState = 49;
    });
    struct Case {
        size_t Function;
        uint32_t Offset;
        uint32_t Mask;
        uint32_t Expected;
    };
    const Case cases[] = {
        {0, sim::QORV_REG_PORT_NUMBER, 0x3, 0},      {1, sim::QORV_REG_PORT_NUMBER, 0x3, 1},
        {1, sim::QORV_REG_PORT_NUMBER + 4, 0x3, 1},  {0, sim::QORV_REG_PORT_NUMBER + 4, 0x3, 1},
        {0, sim::QORV_REG_PORT_NUMBER + 8, 0x3, 0},  {0, sim::QORV_REG_ARI, 0x10, 0},
        {1, sim::QORV_REG_REQUESTER_ID, 0xFFFF, 0x5E01},
        {0, sim::QORV_REG_NVM_STATUS, 0xE0, 6 << 5},  {0, sim::QORV_REG_FLASH_STATUS, 0x40, 0x40},
        {0, sim::QORV_REG_FLASH_ID, 0xFFFFFF, 0x1640EF}, {0, sim::QORV_REG_FLASH_BAR, 0x8, 0},
        {0, sim::QORV_REG_FLASH_BAR, 0x1C0, 6 << 6},
        {0, sim::QORV_REG_DEBUG_FIRMWARE, 1, 1},     {0, sim::QORV_REG_FIRMWARE_STATE, 0xFF0000, 49 << 16},
        {0, sim::QORV_REG_PORT_ENABLE, 1, 0},        {0, sim::QORV_REG_PORT_ENABLE + 4, 1, 0},
        {0, sim::QORV_REG_PORT_ENABLE + 8, 1, 1},    {0, sim::QORV_REG_PORT_ENABLE + 12, 1, 1},
        {0, sim::QORV_REG_SRCTL, 0x80000000, 0x80000000},
        {0, sim::QORV_REG_CORE_DONE, 0x18, 0x18},    {0, sim::QORV_REG_RESET_STATUS, 3, 0},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Read(test.Offset, test.Function) & test.Mask, test.Expected) << std::hex << test.Offset;
    }
    // Stored bits beside a computed one stay the driver's; computed registers keep their value.
    Write(sim::QORV_REG_DEBUG_FIRMWARE, 0x2);
    EXPECT_EQ(Read(sim::QORV_REG_DEBUG_FIRMWARE), 0x3u);
    Write(sim::QORV_REG_NVM_STATUS, 0);
    EXPECT_EQ(Read(sim::QORV_REG_NVM_STATUS) & 0xE0, 6u << 5);

    // The timer runs on the host clock in microseconds, and stands still when frozen.
    const uint32_t before = Read(sim::QORV_REG_TIMER);
    Advance(1500);
    EXPECT_EQ(Read(sim::QORV_REG_TIMER) - before, 1500u);
    Session().Host.Functions[Pf0].Qorv.TimerFrozen = true;
    const uint32_t frozen = Read(sim::QORV_REG_TIMER);
    Advance(10000);
    EXPECT_EQ(Read(sim::QORV_REG_TIMER), frozen);

    // ARI numbers the PF by device and function; a blank flash clears bit 6.
    Session().Host.Functions[Pf0].Qorv.Ari = true;
    Session().Host.Functions[Pf0].Qorv.BlankNvm = true;
    EXPECT_EQ(Read(sim::QORV_REG_ARI) & 0x10, 0x10u);
    EXPECT_EQ(Read(sim::QORV_REG_FLASH_STATUS) & 0x40, 0u);

    // Only the 4 MB register window is the device's.
    uint32_t value = 0;
    EXPECT_TRUE(sim::QorvAccessRegister(Session(), Pf(0), false, 0x3FFFFC, &value));
    EXPECT_FALSE(sim::QorvAccessRegister(Session(), Pf(0), false, 0x400000, &value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(Counter("qorv.registers.refused"), 1u);
}

TEST_F(SimQorvDeviceTest, ShadowRamControlReadsAndWritesOneWord)
{
    Use([](sim::SimHost& Host) { Board(Host).ShadowRamWords = 1024; });
    auto read = [&](uint32_t Word) {
        EXPECT_NE(Read(sim::QORV_REG_SRCTL) & sim::QORV_SRCTL_DONE, 0u);
        Write(sim::QORV_REG_SRCTL, Word << 14 | sim::QORV_SRCTL_START);
        EXPECT_NE(Read(sim::QORV_REG_SRCTL) & sim::QORV_SRCTL_DONE, 0u);
        return Read(sim::QORV_REG_SRDATA) >> 16;
    };
    EXPECT_EQ(read(0) & 0xC0, 0x40u);
    EXPECT_EQ(read(sim::QorvSrPbaFlags), 0xFAFAu);
    EXPECT_EQ(read(sim::QorvSrVpdPointer), 0x7FFFu) << "a Shadow RAM of 1024 words holds neither 512-word area";
    EXPECT_EQ(Read(sim::QORV_REG_NVM_STATUS) & 0xE0, 1u << 5);
    EXPECT_EQ(read(1024), 0u);
    EXPECT_EQ(Counter("qorv.srctl.refused"), 1u);
    // A write: the data first, then the word with the write and start bits.
    Write(sim::QORV_REG_SRDATA, 0x1234);
    Write(sim::QORV_REG_SRCTL, 0x20u << 14 | sim::QORV_SRCTL_WRITE | sim::QORV_SRCTL_START);
    EXPECT_EQ(read(0x20), 0x1234u);
}

TEST_F(SimQorvDeviceTest, ResetsRunForAWhileAndAPfResetTakesTheQueuesDown)
{
    Use();
    Write(0x4000, 0x77);
    Write(sim::QORV_REG_RESET_TRIGGER, sim::QORV_RESET_TRIGGER_GLOBAL);
    EXPECT_NE(Read(sim::QORV_REG_RESET_STATUS) & 3, 0u);
    EXPECT_EQ(Read(sim::QORV_REG_CORE_DONE) & 0x18, 0u);
    EXPECT_EQ(Read(0x4000), 0u) << "the register file is back at its reset values";
    EXPECT_EQ(Read(sim::QORV_REG_RESET_CONTROL) & 0x3F, 1u);
    Advance(299000);
    EXPECT_NE(Read(sim::QORV_REG_RESET_STATUS) & 3, 0u);
    Advance(1000);
    EXPECT_EQ(Read(sim::QORV_REG_RESET_STATUS) & 3, 0u);
    EXPECT_EQ(Read(sim::QORV_REG_CORE_DONE) & 0x18, 0x18u);
    EXPECT_EQ(Counter("qorv.resets.global"), 1u);

    Rings rings = SetUpRings(sim::QORV_QUEUE_PF);
    Write(sim::QORV_REG_PF_RESET, 1);
    EXPECT_EQ(Read(sim::QORV_REG_PF_RESET) & 1, 0u) << "done at once";
    EXPECT_EQ(Read(sim::QORV_QUEUE_PF.Send.Length), 0u);
    EXPECT_EQ(Read(sim::QORV_QUEUE_PF.Receive.BaseLow), 0u);
}

TEST_F(SimQorvDeviceTest, RingsCompleteInPlaceAndPostEventsAtTheReceiveHead)
{
    Use();
    for (const sim::QorvQueueSet& set : {sim::QORV_QUEUE_PF, sim::QORV_QUEUE_TOOLS}) {
        Rings rings = SetUpRings(set);
        QorvDescriptor version = QorvCommand(0x0001);
        ASSERT_TRUE(Send(rings, version));
        EXPECT_EQ(Retval(version), 0);
        EXPECT_EQ(Field16(version, 2), 0x0001);
        EXPECT_EQ(Field16(version, 24), 8);
        EXPECT_EQ(Field16(version, 28), 1);
        EXPECT_EQ(Field16(version, 30), 12);
    }
    Rings rings = SetUpRings(sim::QORV_QUEUE_PF);
    // A 4096-byte buffer is the most a command carries, and is read whole.
    std::vector<uint8_t> data(4096, 0xEE);
    QorvDescriptor read = QorvCommand(0x0701, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_LARGE);
    sim::le::Put16(read, 18, 4096);
    ASSERT_TRUE(Send(rings, read, &data));
    EXPECT_EQ(Retval(read), 0);
    EXPECT_EQ(Field16(read, 4), 4096);
    EXPECT_EQ(sim::le::Get16(data, 0) & 0xC0, 0x40);
    EXPECT_EQ(sim::le::Get16(data, 2 * sim::QorvSrPbaFlags), 0xFAFA);

    // An error marks the flags; an update completes with its event, bytes 16-23 echoed.
    QorvDescriptor unknown = QorvCommand(0x0720);
    ASSERT_TRUE(Send(rings, unknown));
    EXPECT_EQ(Retval(unknown), 3);
    EXPECT_NE(Field16(unknown, 0) & sim::QORV_FLAG_ERR, 0);
    std::vector<uint8_t> word = {0x34, 0x12};
    QorvDescriptor update = QorvCommand(0x0703, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_READ);
    update[16] = 1;
    sim::le::Put16(update, 18, 2);
    sim::le::Put32(update, 20, 0x40);
    ASSERT_TRUE(Send(rings, update, &word));
    EXPECT_EQ(Retval(update), 0);
    QorvDescriptor event{};
    ASSERT_TRUE(Receive(rings, &event));
    EXPECT_EQ(Field16(event, 2), 0x0703);
    EXPECT_EQ(Field32(event, 16), Field32(update, 16));
    EXPECT_EQ(Field32(event, 20), 0x40u);
    EXPECT_EQ(Field16(event, 0) & sim::QORV_FLAG_BUF, sim::QORV_FLAG_BUF);
    EXPECT_FALSE(Receive(rings, &event)) << "one event per update";

    // The receive ring wraps after its last slot.
    for (uint32_t sent = 1; sent < 32; sent++) {
        ASSERT_TRUE(Send(rings, update, &word));
        ASSERT_TRUE(Receive(rings, &event));
    }
    EXPECT_EQ(rings.NextToClean, 0u);
    ASSERT_TRUE(Send(rings, update, &word));
    EXPECT_EQ(Read(sim::QORV_QUEUE_PF.Receive.Head), 1u);
    EXPECT_EQ(Counter("qorv.aq.0x0703"), 33u);
    EXPECT_EQ(Counter("qorv.dma.commands"), 37u);
}

TEST_F(SimQorvDeviceTest, RingFaultsLeaveTheHeadOrMarkTheCriticalError)
{
    Use([](sim::SimHost& Host) {
        Host.Faults.QorvWritebackTimeout = 1;
        Host.Faults.QorvCritical = 1;
        Host.Faults.QorvFirmwareBusy = 1;
    });
    Rings rings = SetUpRings(sim::QORV_QUEUE_TOOLS);
    QorvDescriptor first = QorvCommand(0x0001);
    EXPECT_FALSE(Send(rings, first)) << "not written back";
    EXPECT_EQ(Read(sim::QORV_QUEUE_TOOLS.Send.Head), 0u);
    QorvDescriptor second = QorvCommand(0x0001);
    EXPECT_FALSE(Send(rings, second)) << "the critical error stops the ring";
    EXPECT_NE(Read(sim::QORV_QUEUE_TOOLS.Send.Length) & sim::QORV_QUEUE_LENGTH_CRITICAL, 0u);
    // Set up again, the firmware answers busy once without running, then runs.
    rings = SetUpRings(sim::QORV_QUEUE_TOOLS);
    QorvDescriptor busy = QorvCommand(0x0001);
    ASSERT_TRUE(Send(rings, busy));
    EXPECT_EQ(Retval(busy), 12);
    EXPECT_EQ(Field16(busy, 24), 0) << "unrun";
    QorvDescriptor ran = QorvCommand(0x0001);
    ASSERT_TRUE(Send(rings, ran));
    EXPECT_EQ(Retval(ran), 0);
    const sim::SimHost saved = SavedHost();
    EXPECT_EQ(saved.Faults.QorvWritebackTimeout + saved.Faults.QorvCritical + saved.Faults.QorvFirmwareBusy, 0u);
    EXPECT_EQ(Counter("faults.qorv_critical"), 1u);
}

TEST_F(SimQorvDeviceTest, NativePassThroughCarriesCommandsStatusAndFeatures)
{
    Use();
    OpenDriver();
    std::vector<uint8_t> status(1, 0xAA);
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xF00, 15, 0, status), 0);
    EXPECT_EQ(status[0], 0);
    Session().Host.Faults.QorvDriverBusy = 1;
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xF00, 15, 0, status), 0);
    EXPECT_EQ(status[0], 3);
    std::vector<uint8_t> features(16);
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xF00, 14, 0, features), 0);
    EXPECT_EQ(features[0], sim::QORV_DRIVER_FEATURES_MAJOR);
    EXPECT_EQ(sim::le::Get16(features, 2), 16);

    // Nothing submitted yet: no write-back to read.
    std::vector<uint8_t> back(32);
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xF00, 0, 0, back), sim::DRIVER_STATUS_INVALID);
    QorvDescriptor version = QorvCommand(0x0001);
    ASSERT_EQ(Native(version), 0);
    EXPECT_EQ(Field16(version, 2), 0x0001);
    EXPECT_EQ(Field16(version, 26), 5);

    // A 4096-byte read goes in two pieces each way; the write-back never carries more
    // than the request offered.
    std::vector<uint8_t> data(4096);
    QorvDescriptor read = QorvCommand(0x0701, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_LARGE);
    sim::le::Put16(read, 18, 4096);
    ASSERT_EQ(Native(read, &data), 0);
    EXPECT_EQ(Field16(read, 4), 4096);
    EXPECT_EQ(sim::le::Get16(data, 2 * sim::QorvSrPbaFlags), 0xFAFA);
    std::vector<uint8_t> beyond(33);
    EXPECT_EQ(ChannelRecord(KEL_NVM_COMMAND_READ, 0xF00, 4096, beyond), sim::DRIVER_STATUS_INVALID);

    // An NVM-write command goes at its opcode and its write-back comes through 0xE00.
    std::vector<uint8_t> word = {0x00, 0x40};
    QorvDescriptor update = QorvCommand(0x0703, 0x2000 | sim::QORV_FLAG_BUF | sim::QORV_FLAG_READ);
    sim::le::Put16(update, 18, 2);
    sim::le::Put32(update, 20, 0x40);
    ASSERT_EQ(Native(update, &word), 0);
    EXPECT_EQ(Field16(update, 2), 0x0703);
    EXPECT_EQ(Retval(update), 0);
    std::vector<uint8_t> other(32);
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xE00, 0, 0x0702, other), sim::DRIVER_STATUS_INVALID);
    // An erase's write-back beside it: each is read at its own opcode only.
    QorvDescriptor erase = QorvCommand(0x0702);
    sim::le::Put16(erase, 18, 4096);
    sim::le::Put32(erase, 20, 0x30000);
    ASSERT_EQ(Native(erase), 0);
    EXPECT_EQ(Retval(erase), 0);
    for (const uint16_t opcode : {0x0703, 0x0702}) {
        EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xE00, 0, opcode, other), 0);
        EXPECT_EQ(sim::le::Get16(other, sim::SimDescOpcode), opcode);
    }
    // A submission at an offset that names no NVM-write command, or another opcode than its own.
    const QorvDescriptor plain = QorvCommand(0x0001);
    std::vector<uint8_t> stray(plain.begin(), plain.end());
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_WRITE, 0xF00, 0, 0x40, stray), sim::DRIVER_STATUS_INVALID);
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_WRITE, 0xF00, 0, 0x0703, stray), sim::DRIVER_STATUS_INVALID);

    // The channel's own answers stand in front: busy and reconfiguring reach these requests too.
    Session().Host.Faults.Busy = 1;
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xF00, 15, 0, status), sim::DRIVER_STATUS_BUSY);
    Session().Host.Faults.Reconfiguring = 1;
    EXPECT_EQ(Channel(KEL_NVM_COMMAND_READ, 0xF00, 15, 0, status), sim::DRIVER_STATUS_RECONFIGURING);
    // Faults of the driver's own queue come back as driver statuses.
    Session().Host.Faults.QorvWritebackTimeout = 1;
    EXPECT_EQ(Native(version), -110);
    EXPECT_EQ(Counter("qorv.aq.0x0001"), 1u);
    EXPECT_EQ(Counter("qorv.aq.0x0701"), 1u);
    EXPECT_GT(Counter("qorv.channel.0xF00"), 10u);
    EXPECT_EQ(Counter("qorv.channel.0xE00"), 5u);
}

// Every process that opens the host shares one adapter's NVM and firmware.
TEST_F(SimQorvDeviceTest, AnotherProcessSeesTheSameNvmAndHolder)
{
    Use();
    Rings rings = SetUpRings(sim::QORV_QUEUE_PF);
    QorvDescriptor take = QorvCommand(0x0008);
    sim::le::Put16(take, 16, 1);
    sim::le::Put16(take, 18, 2);
    ASSERT_TRUE(Send(rings, take));
    ASSERT_EQ(Retval(take), 0);

    sim::SimSession other;
    other.Directory = Directory;
    other.Host = Session().Host;
    sim::SimDmaPool& pool = other.Kernel.Pool;
    const uint64_t ring = pool.Allocate(32 * 32, 4096, sim::PoolKind::DeviceDma, 0)->Physical;
    auto write = [&](uint32_t Offset, uint32_t Value) {
        ASSERT_TRUE(sim::QorvAccessRegister(other, other.Host.Functions[Pf0 + 1], true, Offset, &Value));
    };
    write(sim::QORV_QUEUE_PF.Send.BaseLow, static_cast<uint32_t>(ring));
    write(sim::QORV_QUEUE_PF.Send.Length, 32 | sim::QORV_QUEUE_LENGTH_ENABLE);
    QorvDescriptor request = QorvCommand(0x0008);
    sim::le::Put16(request, 16, 1);
    sim::le::Put16(request, 18, 1);
    std::memcpy(pool.AtPhysical(ring, 32).data(), request.data(), 32);
    write(sim::QORV_QUEUE_PF.Send.Tail, 1);
    std::memcpy(request.data(), pool.AtPhysical(ring, 32).data(), 32);
    EXPECT_EQ(Retval(request), 12) << "PF 0 holds it, seen from another process and function";
    EXPECT_EQ(Field32(request, 20), 180000u);
}

TEST_F(SimQorvDeviceTest, ARebootResetsTheRegistersAndFreesTheNvm)
{
    Use();
    Rings rings = SetUpRings(sim::QORV_QUEUE_PF);
    QorvDescriptor take = QorvCommand(0x0008);
    sim::le::Put16(take, 16, 1);
    sim::le::Put16(take, 18, 2);
    ASSERT_TRUE(Send(rings, take));
    ASSERT_EQ(Retval(take), 0);
    std::string error;
    for (size_t function : {0, 1}) {
        ASSERT_TRUE(sim::QorvReboot(Session(), Pf(function), &error)) << error;
    }
    EXPECT_EQ(Read(sim::QORV_QUEUE_PF.Send.Length), 0u);
    rings = SetUpRings(sim::QORV_QUEUE_PF, 1);
    QorvDescriptor again = QorvCommand(0x0008);
    sim::le::Put16(again, 16, 1);
    sim::le::Put16(again, 18, 1);
    ASSERT_TRUE(Send(rings, again));
    EXPECT_EQ(Retval(again), 0) << "nobody holds the NVM after the power-up";
}

}  // namespace
}  // namespace sim_qorv_device_test

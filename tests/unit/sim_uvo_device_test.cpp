// The simulated module-7 device: the register mailbox and its reply rules, the DMA
// control queues with their write-back, the transport faults, the reset triggers, and
// the register file shared through the host directory. A small firmware stands behind
// the device here, so that what the device itself does shows.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "sim/core/device_store.h"
#include "sim/sim_drivers.h"
#include "sim/sim_jx.h"
#include "sim/uvo/uvo_device.h"
#include "tests/unit/sim_test_host.h"

namespace sim_uvo_device_test {
namespace {

using sim::SimUvoDevice;

// Opcodes of the fake firmware.
constexpr uint16_t OpcodeTransform = 0x0BEE;  // reply data: each request byte + 1, eight bytes too many
constexpr uint16_t OpcodeFail = 0x0E0E;       // retval 14
constexpr uint16_t OpcodeEvent = 0x0EE0;      // posts one event with three data bytes
constexpr uint16_t OpcodeVersion = 0x0001;    // reply parameters in bytes 24-31, no data
constexpr uint16_t OpcodeSlow = 0x05A0;       // tells Fake.SlowStarted, then takes Fake.SlowMilliseconds
constexpr uint16_t EventOpcode = 0x0A0B;

// The hooks below are plain functions with no context argument, so what they record and what a
// test asks of them meet in this one global. SetUp assigns it afresh, and counts therefore start
// at zero in each test.
struct FakeFirmware {
    int Commands = 0;
    int Creates = 0;
    std::vector<uint32_t> Resets;
    bool LockHeldDuringCommand = false;
    sim::SimUvoTransport LastTransport = sim::SimUvoTransport::None;
    int SlowStarted = -1;  // pipe written to once a slow command runs
    int SlowMilliseconds = 0;
    int SlowWatch = -1;    // pipe that must stay empty while it runs
    bool SlowWatchQuiet = false;
};
FakeFirmware Fake;

// Descriptor and Buffer are changed in place, and the device then builds its reply from them on
// whichever transport carried the command. An opcode that matches no branch still counts as a
// command and leaves Buffer as it came.
void FakeCommand(SimUvoDevice& Device, std::array<uint8_t, 32>& Descriptor, std::vector<uint8_t>& Buffer)
{
    Fake.Commands++;
    Fake.LockHeldDuringCommand = sim::UvoDeviceLockIsHeld(Device.Directory);
    Fake.LastTransport = Device.Transport;
    // The opcode is little-endian in bytes 2 and 3: EE 0B gives 0x0BEE. It must be taken before
    // the next two lines clear those bytes.
    const uint16_t opcode = static_cast<uint16_t>(Descriptor[2] | Descriptor[3] << 8);
    Descriptor[2] = 0;  // the device echoes the opcode whatever the firmware leaves
    Descriptor[3] = 0;
    if (opcode == OpcodeTransform) {
        for (uint8_t& byte : Buffer) {
            byte++;
        }
        // The surplus tests the device's clipping: a request of 5 bytes leaves here as 13, and the
        // reply may still report only 5. The 0xEE filler would show up wherever the device copied
        // too much.
        Buffer.resize(Buffer.size() + 8, 0xEE);
    } else if (opcode == OpcodeFail) {
        // Only the return value is set here. The error flag that the tests expect beside it has to
        // come from the device.
        Descriptor[6] = 14;
    } else if (opcode == OpcodeEvent) {
        sim::SimUvoEvent event;
        event.Descriptor[2] = static_cast<uint8_t>(EventOpcode);
        event.Descriptor[3] = static_cast<uint8_t>(EventOpcode >> 8);
        event.Data = {1, 2, 3};
        Device.Events.push_back(event);
    } else if (opcode == OpcodeSlow) {
        // The byte is sent before the sleep, so the child process that waits for it starts while
        // this command is still running and the device lock is held.
        EXPECT_EQ(::write(Fake.SlowStarted, "s", 1), 1);
        ::usleep(static_cast<useconds_t>(Fake.SlowMilliseconds) * 1000);
        // A poll with timeout 0 returns 0 when nothing can be read. Had the other process got past
        // the lock during the sleep, its result would already lie in the pipe and the flag would
        // turn false.
        pollfd watch{Fake.SlowWatch, POLLIN, 0};
        Fake.SlowWatchQuiet = ::poll(&watch, 1, 0) == 0;
        Descriptor[24] = 0x5A;
    } else if (opcode == OpcodeVersion) {
        // Each parameter byte holds its own offset, 0x18 to 0x1F, so the dword at 24 reads
        // 0x1B1A1918 and a shifted or swapped copy is noticed.
        for (size_t at = 24; at < 32; at++) {
            Descriptor[at] = static_cast<uint8_t>(at);
        }
    }
}
// Levels are kept in the order of arrival, so a test can check both which resets reached the
// firmware and their sequence.
void FakeReset(SimUvoDevice& Device, uint32_t Level)
{
    Fake.Resets.push_back(Level);
    Device.Registers.Set(0x5000, Level);  // the firmware may leave registers of its own
}
// Counts how often a device is made, which should be once for each function however many sessions
// open it.
bool FakeCreate(SimUvoDevice&, std::string*)
{
    Fake.Creates++;
    return true;
}
constexpr sim::SimUvoFirmwareOps FakeOps = {FakeCommand, FakeReset, FakeCreate};

// Byte is an offset into the descriptor and must be even, since a field that crossed a dword would
// lose its upper half. Byte 6, the return value, is Dwords[1] >> 16; byte 4, the data length, is
// the low half of the same dword.
uint16_t Field16(const std::vector<uint32_t>& Dwords, size_t Byte)
{
    return static_cast<uint16_t>(Dwords[Byte / 4] >> (8 * (Byte % 4)));
}

class SimUvoDeviceTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Fake = {};
        // The fake has to be installed before Use sets up a host, so that the first opening of a
        // device already finds it.
        sim::SetUvoFirmwareForTesting(&FakeOps);
    }
    void TearDown() override
    {
        // The base class tears down first, while the fake firmware is still installed; only then
        // is the override taken away.
        SimHostTest::TearDown();
        sim::SetUvoFirmwareForTesting(nullptr);
    }

    // Each test calls this before it touches a register. The virtual clock lets a test move time
    // by adding to VirtualNanoseconds instead of sleeping. Change runs after that setting, so it
    // has the last word on the host.
    void Use(const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost("demo", [&](sim::SimHost& host) {
            host.VirtualClock = true;
            if (Change) {
                Change(host);
            }
        });
    }

    // Looked up again on each call, because ReloadHostForTesting replaces what a kept reference
    // would point to.
    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Port(size_t Index) { return Session().Host.Functions[Index]; }
    // The host's wall clock, which the device stamps with.
    uint32_t WallClockSeconds()
    {
        uint64_t nanoseconds = 0;
        EXPECT_TRUE(Platform().GetRealTimeNanoseconds(&nanoseconds));
        return static_cast<uint32_t>(nanoseconds / 1000000000ull);
    }

    // A read is not passive on this device: reading the control register can move a two-phase
    // reply on, or answer a command whose time has come. The number and order of reads in a test
    // therefore matter.
    uint32_t Read(uint32_t Offset, size_t PortIndex = 0)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Port(PortIndex), false, Offset, &value));
        return value;
    }
    // Value is this function's own copy, so the access can take its address without touching the
    // caller's variable.
    void Write(uint32_t Offset, uint32_t Value, size_t PortIndex = 0)
    {
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Port(PortIndex), true, Offset, &Value));
    }

    // A mailbox command as the hardware layer writes it: data words when it carries
    // data, descriptor dwords but the stamp's, then the control register.
    void SendMailbox(uint16_t Opcode, uint16_t Flags, const std::vector<uint8_t>& Data, uint16_t Datalen)
    {
        for (size_t at = 0; at < Data.size(); at += 4) {
            // The last word is padded with 0xFF instead of zeros, so padding that leaks into a
            // reply is visible. Data {10, 20, 30, 40, 50} goes out as 0x281E140A and 0xFFFFFF32.
            uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(word, Data.data() + at, std::min<size_t>(4, Data.size() - at));
            uint32_t value = 0;
            std::memcpy(&value, word, 4);
            Write(sim::UVO_REG_MAILBOX_DATA + static_cast<uint32_t>(at), value);
        }
        // Flags fill the low half of the first dword and the opcode the high half; the second
        // holds the data length with a zero return value above it. The remaining values are
        // distinct, so a dword that is replied into the wrong place stands out.
        const uint32_t dwords[8] = {Flags | uint32_t{Opcode} << 16, Datalen, 0xC00C1E, 0, 0x11, 0x22, 0x33, 0x44};
        for (uint32_t dword = 0; dword < 8; dword++) {
            // Dword 3, at byte 12, is the owner's stamp. Writing the zero from the table would
            // wipe the stamp that the mailbox test expects to find untouched after the reply.
            if (dword != 3) {
                Write(sim::UVO_REG_MAILBOX_DESCRIPTOR + dword * 4, dwords[dword]);
            }
        }
        // This write has to come last, because it starts the command and the device takes data and
        // descriptor as they stand then. Bits 2 and 3, left from the reply before, are cleared in
        // the same write.
        Write(sim::UVO_REG_HICR, (Read(sim::UVO_REG_HICR) & ~0xCu) | sim::UVO_HICR_PENDING);
    }
    std::vector<uint32_t> Dwords(uint32_t Base, uint32_t Count)
    {
        std::vector<uint32_t> dwords;
        for (uint32_t index = 0; index < Count; index++) {
            dwords.push_back(Read(Base + index * 4));
        }
        return dwords;
    }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }
};

TEST_F(SimUvoDeviceTest, MailboxRunsOnTheControlBitOnlyAndRepliesByItsRules)
{
    Use();
    // Taking ownership writes the descriptor words: nothing runs.
    const uint32_t stamp = WallClockSeconds();
    Write(sim::UVO_REG_MAILBOX_DESCRIPTOR, 0xBABABABA);
    Write(sim::UVO_REG_MAILBOX_STAMP, stamp);
    // Offset 0x100 lies far beyond the five bytes sent below, so finding zero there afterwards
    // shows that the whole window is cleared and not just the part the reply covers.
    Write(sim::UVO_REG_MAILBOX_DATA + 0x100, 0xDEADBEEF);  // left over from an earlier command
    EXPECT_EQ(Fake.Commands, 0);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DESCRIPTOR), 0xBABABABAu);

    SendMailbox(OpcodeTransform, 0x2000 | sim::UVO_FLAG_BUF | sim::UVO_FLAG_READ, {10, 20, 30, 40, 50}, 5);
    EXPECT_EQ(Fake.Commands, 1);
    EXPECT_TRUE(Fake.LockHeldDuringCommand);
    EXPECT_EQ(Fake.LastTransport, sim::SimUvoTransport::Mailbox);
    EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_REPLY);
    const std::vector<uint32_t> reply = Dwords(sim::UVO_REG_MAILBOX_DESCRIPTOR, 8);
    EXPECT_EQ(Field16(reply, 2), OpcodeTransform) << "opcode echoed";
    // An exact comparison: the request's flags come back, the two completion flags are added, and
    // the error flag must be absent.
    EXPECT_EQ(Field16(reply, 0), 0x2000 | sim::UVO_FLAG_BUF | sim::UVO_FLAG_READ | sim::UVO_FLAG_DD | sim::UVO_FLAG_CMP);
    EXPECT_EQ(Field16(reply, 4), 5) << "never more than the request offered";
    EXPECT_EQ(Field16(reply, 6), 0);
    EXPECT_EQ(reply[2], 0xC00C1Eu);
    EXPECT_EQ(reply[3], stamp) << "the owner's stamp is never replied into";
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA), 0x291F150Bu);
    // The fifth byte, 50, comes back as 51, which is 0x33. The 0xFF padding of the request and the
    // firmware's 0xEE surplus must both be gone from the upper three bytes.
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA + 4), 0x33u) << "the window is cleared before the reply data";
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA + 0x100), 0u);

    // A command without a buffer, and a failing one.
    SendMailbox(OpcodeVersion, 0x2000, {}, 0);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DESCRIPTOR + 24), 0x1B1A1918u);
    EXPECT_EQ(Field16(Dwords(sim::UVO_REG_MAILBOX_DESCRIPTOR, 2), 4), 0);
    SendMailbox(OpcodeFail, 0x2000, {}, 0);
    const std::vector<uint32_t> failed = Dwords(sim::UVO_REG_MAILBOX_DESCRIPTOR, 2);
    EXPECT_EQ(Field16(failed, 6), 14);
    EXPECT_NE(Field16(failed, 0) & sim::UVO_FLAG_ERR, 0);
    // Transform, version and failure make three. The descriptor words written at the start of the
    // test count for nothing, as no control bit was set with them.
    EXPECT_EQ(Counter("uvo.mailbox.commands"), 3u);
    EXPECT_EQ(Counter("uvo.aq.0x0BEE"), 1u);
    EXPECT_EQ(Counter("uvo.aq.0x0001"), 1u);
}

TEST_F(SimUvoDeviceTest, BusyAnswersCountDownAndTheFirmwareSeesOnlyTheRest)
{
    Use([](sim::SimHost& host) { host.Faults.UvoBusy = 2; });
    std::vector<uint16_t> retvals;
    for (int attempt = 0; attempt < 3; attempt++) {
        SendMailbox(OpcodeVersion, 0x2000, {}, 0);
        retvals.push_back(Field16(Dwords(sim::UVO_REG_MAILBOX_DESCRIPTOR, 2), 6));
        // A busy answer still completes the handshake: the reply bit is set and the pending bit is
        // gone, so the host can send again at once.
        EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_REPLY);
    }
    EXPECT_EQ(retvals, (std::vector<uint16_t>{12, 12, 0}));
    // Three commands were sent and two were answered with 12 by the device itself, which leaves
    // one for the firmware.
    EXPECT_EQ(Fake.Commands, 1);
    EXPECT_EQ(SavedHost().Faults.UvoBusy, 0u) << "the knob's count is kept with the host";
}

TEST_F(SimUvoDeviceTest, TwoPhaseReplyAndTimeOut)
{
    Use([](sim::SimHost& host) { host.Faults.UvoTwoPhase = 1; });
    // Two phases: acknowledged at 0x82000 while pending, then the reply at 0x82020.
    SendMailbox(OpcodeTransform, 0x2000 | sim::UVO_FLAG_BUF | sim::UVO_FLAG_READ, {1, 2, 3, 4}, 4);
    // These two reads give different values on purpose. The first sees the acknowledgement with
    // the command still pending, and the next finds the second phase. A further read of the
    // control register put between them would use up that step.
    EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_PENDING | sim::UVO_HICR_REPLY);
    EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_REPLY | sim::UVO_HICR_REPLY2);
    const std::vector<uint32_t> second = Dwords(sim::UVO_REG_MAILBOX_REPLY2, 8);
    EXPECT_EQ(Field16(second, 2), OpcodeTransform);
    EXPECT_EQ(Field16(second, 4), 4);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA), 0x05040302u);

    // The time-out: the command stays pending, and the host cannot start another.
    Session().Host.Faults.UvoTimeout = 1;
    SendMailbox(OpcodeVersion, 0x2000, {}, 0);
    const int ran = Fake.Commands;
    // Polling repeatedly shows that a timed-out command, unlike a two-phase one, does not complete
    // because it is read.
    for (int poll = 0; poll < 3; poll++) {
        EXPECT_EQ(Read(sim::UVO_REG_HICR) & sim::UVO_HICR_PENDING, sim::UVO_HICR_PENDING);
    }
    Write(sim::UVO_REG_HICR, sim::UVO_HICR_PENDING);
    EXPECT_EQ(Fake.Commands, ran) << "the stuck command never reached the firmware, nor did the second";
    // Once every host wait is over the device drops it.
    Session().Host.VirtualNanoseconds += 261ull * 1000000000ull;
    // Adding to the clock by itself triggers nothing. It is this access that notices the elapsed
    // time and drops the command.
    EXPECT_EQ(Read(sim::UVO_REG_HICR) & sim::UVO_HICR_PENDING, 0u);
    SendMailbox(OpcodeVersion, 0x2000, {}, 0);
    EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_REPLY);
}

// The firmware's reply time: a command started at the doorbell is answered once the host
// clock has passed it, on either transport, and not before.
TEST_F(SimUvoDeviceTest, CommandsAreAnsweredAfterTheFirmwaresReplyTime)
{
    constexpr uint32_t ReplyMicroseconds = 1500;
    Use([](sim::SimHost& host) { host.Functions[0].Uvo.FirmwareReplyMicroseconds = ReplyMicroseconds; });
    // A reference into the session's host, so assigning to it moves the time the device sees. It
    // holds only while the session is not reloaded, which this test never does.
    uint64_t& clock = Session().Host.VirtualNanoseconds;
    SendMailbox(OpcodeVersion, 0x2000, {}, 0);
    const uint64_t doorbell = clock;
    for (uint64_t waited : {0ull, 1000ull, ReplyMicroseconds - 1ull}) {
        // Time is set from the doorbell and not added up, so the steps stay exact: 0, 1000 and
        // 1499 microseconds are all too early, and 1500 below is just enough.
        clock = doorbell + waited * 1000;
        EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_PENDING) << waited;
    }
    Write(sim::UVO_REG_HICR, sim::UVO_HICR_PENDING);  // the running command owns the register
    EXPECT_EQ(Fake.Commands, 0);
    clock = doorbell + ReplyMicroseconds * 1000ull;
    EXPECT_EQ(Read(sim::UVO_REG_HICR), sim::UVO_HICR_REPLY);
    // The count goes from 0 to 1 only with the read above: the firmware hook runs when the reply
    // falls due, not at the doorbell.
    EXPECT_EQ(Fake.Commands, 1);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DESCRIPTOR + 24), 0x1B1A1918u) << "the reply stands";

    // The Tools DMA queue: the head stays until the reply time has passed.
    sim::SimDmaPool& pool = Session().Kernel.Pool;
    const sim::SimPoolBlock* send = pool.Allocate(4 * 32, 0, sim::PoolKind::DeviceDma, 0);
    ASSERT_NE(send, nullptr);
    std::memcpy(pool.AtPhysical(send->Physical + 2, 2).data(), &OpcodeVersion, 2);
    // Base and length with its enable bit have to be in place before the tail is written, because
    // the tail write is the doorbell.
    Write(sim::UVO_QUEUE_TOOLS.Send.BaseLow, static_cast<uint32_t>(send->Physical));
    Write(sim::UVO_QUEUE_TOOLS.Send.Length, 4 | sim::UVO_QUEUE_LENGTH_ENABLE);
    Write(sim::UVO_QUEUE_TOOLS.Send.Tail, 1);
    const uint64_t rung = clock;
    clock = rung + (ReplyMicroseconds - 1) * 1000ull;
    EXPECT_EQ(Read(sim::UVO_QUEUE_TOOLS.Send.Head), 0u);
    EXPECT_EQ(Fake.Commands, 1);
    clock = rung + ReplyMicroseconds * 1000ull;
    // The head catching up with the tail is how the host learns that the entry is done. One
    // microsecond earlier it still read 0 and the firmware had not run.
    EXPECT_EQ(Read(sim::UVO_QUEUE_TOOLS.Send.Head), 1u);
    EXPECT_EQ(Fake.Commands, 2);
    EXPECT_EQ(pool.AtPhysical(send->Physical + 24, 1)[0], 24) << "written back with the reply";

    // Another process sees the waiting command through the shared state and answers it.
    SendMailbox(OpcodeVersion, 0x2000, {}, 0);
    Session().Host.VirtualNanoseconds += ReplyMicroseconds * 1000ull;
    sim::SimSession other;
    other.Directory = Directory;
    // Virtual time is part of the host, so this copy carries the moved clock. By that clock the
    // reply is due in the other session too.
    other.Host = Session().Host;
    uint32_t control = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(other, other.Host.Functions[0], false, sim::UVO_REG_HICR, &control));
    EXPECT_EQ(control, sim::UVO_HICR_REPLY);
    // One run each for the first mailbox command, the queue entry and the command that the other
    // session answered.
    EXPECT_EQ(Fake.Commands, 3);
}

TEST_F(SimUvoDeviceTest, OpeningFaultsLeaveAForeignOwnerInTheMailbox)
{
    struct Case {
        bool Fresh;
        uint32_t Age;
    };
    // Age is in seconds. A fresh owner carries a stamp of about now, a stale one a stamp 300
    // seconds old.
    for (const Case& test : {Case{true, 0}, Case{false, 300}}) {
        // The conditional yields the chosen counter itself, so exactly one of the two faults is
        // set to 1.
        Use([&](sim::SimHost& host) { (test.Fresh ? host.Faults.UvoOwnerFresh : host.Faults.UvoOwnerStale) = 1; });
        // The first access to port 0 opens the device and uses up the fault. It must come before
        // port 1 is touched, or that opening would receive the foreign owner instead.
        const uint32_t marker = Read(sim::UVO_REG_MAILBOX_DESCRIPTOR);
        const uint32_t now = WallClockSeconds();
        EXPECT_NE(marker >> 16, 0u);
        EXPECT_NE(marker >> 16, 0xFFFFu);
        EXPECT_NE(marker, 0xBABABABAu);
        // The stamp may fall in the second after the one read here: compare both ways.
        const int64_t off = int64_t{now} - test.Age - int64_t{Read(sim::UVO_REG_MAILBOX_STAMP)};
        // With now at 1000 and an age of 300, a stamp of 701 gives -1 and passes as 1. The
        // difference is taken in 64 bits so that it can go below zero without wrapping.
        EXPECT_LE(off < 0 ? -off : off, 2) << test.Fresh;
        EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DESCRIPTOR, 1), 0u) << "one opening per count";
    }
}

TEST_F(SimUvoDeviceTest, DmaQueueProcessesHeadToTailWithWriteBackAndPostsEvents)
{
    Use();
    sim::SimDmaPool& pool = Session().Kernel.Pool;
    const sim::SimPoolBlock* send = pool.Allocate(4 * 32, 0, sim::PoolKind::DeviceDma, 0);
    const sim::SimPoolBlock* receive = pool.Allocate(4 * 32, 0, sim::PoolKind::DeviceDma, 0);
    const sim::SimPoolBlock* data = pool.Allocate(4096, 0, sim::PoolKind::DeviceDma, 0);
    const sim::SimPoolBlock* events = pool.Allocate(4 * 512, 0, sim::PoolKind::DeviceDma, 0);
    ASSERT_TRUE(send && receive && data && events);
    auto descriptor = [&](uint64_t Physical) { return pool.AtPhysical(Physical, 32).data(); };
    // Copies the low Width bytes of Value, which relies on a little-endian machine. Width may be
    // at most 4, the size of Value.
    auto put = [](uint8_t* At, size_t Offset, uint32_t Value, size_t Width) {
        std::memcpy(At + Offset, &Value, Width);
    };
    auto get16 = [](const uint8_t* At, size_t Offset) {
        uint16_t value = 0;
        std::memcpy(&value, At + Offset, 2);
        return value;
    };
    // The receive ring with its buffers posted, tail one short of the count.
    for (uint32_t slot = 0; slot < 4; slot++) {
        // Each slot gets its own 512-byte buffer out of the events block; slot 3 starts at 1536
        // and ends with the block at 2048. The length of 512 written here is the room offered, and
        // the device replaces it with the event's real size.
        uint8_t* at = descriptor(receive->Physical + slot * 32);
        put(at, 0, sim::UVO_FLAG_BUF, 2);
        put(at, 4, 512, 2);
        put(at, 28, static_cast<uint32_t>(events->Physical + slot * 512), 4);
    }
    // Three commands: data that comes back changed, an event, a failure.
    uint8_t* first = descriptor(send->Physical);
    put(first, 0, 0x2000 | sim::UVO_FLAG_BUF | sim::UVO_FLAG_READ, 2);
    put(first, 2, OpcodeTransform, 2);
    put(first, 4, 3, 2);
    // A buffer address is split with its high half at byte 24 and its low half at byte 28.
    put(first, 24, static_cast<uint32_t>(data->Physical >> 32), 4);
    put(first, 28, static_cast<uint32_t>(data->Physical), 4);
    std::memcpy(pool.AtPhysical(data->Physical, 3).data(), "\x01\x02\x03", 3);
    // Flags and length are not written for this entry and the next. The exact flag checks further
    // down count on them starting as zero.
    put(descriptor(send->Physical + 32), 2, OpcodeEvent, 2);
    put(descriptor(send->Physical + 64), 2, OpcodeFail, 2);

    // The addresses are spelled out and not taken from UVO_QUEUE_TOOLS, so the register layout
    // itself is under test here.
    const uint32_t toolsSendLow = 0x80040, toolsSendLength = 0x80240, toolsSendTail = 0x80440, toolsSendHead = 0x80340;
    const uint32_t toolsReceiveLow = 0x800C0, toolsReceiveLength = 0x802C0, toolsReceiveTail = 0x804C0,
                   toolsReceiveHead = 0x803C0;
    Write(toolsSendLow, static_cast<uint32_t>(send->Physical));
    Write(toolsSendLength, 4 | 0x80000000);
    Write(toolsReceiveLow, static_cast<uint32_t>(receive->Physical));
    Write(toolsReceiveLength, 4 | 0x80000000);
    // With four slots, tail 3 hands slots 0 to 2 to the device. Head equal to tail means an empty
    // ring, so a full count of four could not be told from none.
    Write(toolsReceiveTail, 3);
    EXPECT_EQ(Fake.Commands, 0);
    // Entries 0, 1 and 2 are all worked off within this one write; the checks that follow do no
    // waiting or polling.
    Write(toolsSendTail, 3);  // the doorbell

    EXPECT_EQ(Fake.Commands, 3);
    EXPECT_EQ(Fake.LastTransport, sim::SimUvoTransport::ToolsQueue);
    EXPECT_EQ(Read(toolsSendHead), 3u);
    EXPECT_EQ(get16(first, 0), 0x2000 | sim::UVO_FLAG_BUF | sim::UVO_FLAG_READ | sim::UVO_FLAG_DD | sim::UVO_FLAG_CMP);
    EXPECT_EQ(get16(first, 2), OpcodeTransform);
    EXPECT_EQ(get16(first, 4), 3);
    // The firmware returned 11 bytes for a request of 3. The fourth byte would be 0xEE if the
    // device had ignored the length, and it must still be 0.
    EXPECT_EQ(std::memcmp(pool.AtPhysical(data->Physical, 4).data(), "\x02\x03\x04\x00", 4), 0);
    EXPECT_EQ(get16(descriptor(send->Physical + 32), 0), sim::UVO_FLAG_DD | sim::UVO_FLAG_CMP);
    const uint8_t* failed = descriptor(send->Physical + 64);
    EXPECT_EQ(get16(failed, 0), sim::UVO_FLAG_DD | sim::UVO_FLAG_CMP | sim::UVO_FLAG_ERR);
    EXPECT_EQ(get16(failed, 6), 14);

    const uint8_t* event = descriptor(receive->Physical);
    EXPECT_EQ(get16(event, 2), EventOpcode);
    EXPECT_EQ(get16(event, 0), sim::UVO_FLAG_BUF | sim::UVO_FLAG_DD | sim::UVO_FLAG_CMP);
    EXPECT_EQ(get16(event, 4), 3);
    EXPECT_EQ(std::memcmp(pool.AtPhysical(events->Physical, 3).data(), "\x01\x02\x03", 3), 0);
    // One event used one posted buffer, so the receive head moves by one although three commands
    // ran.
    EXPECT_EQ(Read(toolsReceiveHead), 1u);
    EXPECT_EQ(Counter("uvo.dma.commands"), 3u);

    // Nothing new: a second doorbell at the same tail runs nothing.
    Write(toolsSendTail, 3);
    // Head and tail are both 3, so the ring is empty and the repeated tail write finds no work.
    EXPECT_EQ(Fake.Commands, 3);
}

TEST_F(SimUvoDeviceTest, ResetTriggersReachTheFirmwareAndCompleteAtOnce)
{
    Use();
    // An ordinary register serves as the witness: it has to survive the PF reset and be gone after
    // the global one.
    Write(0x4000, 0x1234);
    Write(sim::UVO_REG_HICR, 0);  // an idle mailbox
    Write(sim::UVO_REG_PF_RESET, 1);
    EXPECT_EQ(Read(sim::UVO_REG_PF_RESET) & 1, 0u) << "the PF reset bit clears when done";
    EXPECT_EQ(Read(0x4000), 0x1234u) << "a PF reset keeps the register file";
    Write(sim::UVO_REG_RESET_TRIGGER, 2);
    EXPECT_EQ(Fake.Resets, (std::vector<uint32_t>{sim::UVO_RESET_PF, sim::UVO_RESET_GLOBAL}));
    EXPECT_EQ(Read(0x4000), 0u) << "a global reset returns the registers to their reset values";
    // FakeReset writes this register during the reset itself, so the value can stand only if the
    // device clears its registers before it calls the firmware.
    EXPECT_EQ(Read(0x5000), sim::UVO_RESET_GLOBAL) << "and keeps what the firmware set";
    EXPECT_EQ(Read(sim::UVO_REG_RESET_TRIGGER), 0u);
    EXPECT_EQ(Read(sim::UVO_REG_RESET_STATUS) & 3, 0u);
    // The mask picks bits 0, 1, 3, 4, 5, 8 and 9, and all of them must be set. Other bits of the
    // register are left open.
    EXPECT_EQ(Read(sim::UVO_REG_UNITS_LOADED) & 0x33B, 0x33Bu);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_ENABLED), 1u);
    // The status registers cannot be written.
    Write(sim::UVO_REG_RESET_STATUS, 3);
    // Write expects the access to succeed, so a write to a status register is accepted and then
    // has no effect; it is not reported as an error at this level.
    Write(sim::UVO_REG_MAILBOX_ENABLED, 0);
    EXPECT_EQ(Read(sim::UVO_REG_RESET_STATUS), 0u);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_ENABLED), 1u);
}

TEST_F(SimUvoDeviceTest, RegisterFileIsSharedThroughTheHostDirectory)
{
    Use();
    // Reset values of each function, through the native driver's register transactions.
    const vmk_MgmtCallbackInfo callbacks[] = {
        {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 16, 2, {8, KEL_BASE_DRIVER_REGISTER_REQUEST_SIZE},
         {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
        {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 17, 2, {8, KEL_BASE_DRIVER_INFO_REQUEST_SIZE},
         {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
        {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 18, 2, {8, KEL_BASE_DRIVER_DEVICE_LIST_REQUEST_SIZE},
         {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
        {VMK_MGMT_CALLBACK_LOCATION_KERNEL, 19, 2, {8, KEL_BASE_DRIVER_NVM_REQUEST_SIZE},
         {VMK_MGMT_PARAM_DIRECTION_IN, VMK_MGMT_PARAM_DIRECTION_INOUT}},
    };
    vmk_MgmtApiSignature signature{};
    signature.version = KEL_BASE_DRIVER_SIGNATURE_VERSION;
    // Copying one byte less than the field into a zeroed structure keeps the terminating zero even
    // for a name that fills it.
    std::strncpy(signature.name, "uvon_DrvMgmtToKernel", sizeof(signature.name) - 1);
    std::strncpy(signature.vendor, KEL_BASE_DRIVER_VENDOR, sizeof(signature.vendor) - 1);
    // Must match the number of entries in the callbacks array above.
    signature.numCallbacks = 4;
    signature.callbacks = callbacks;
    vmk_MgmtUserHandle handle = 0;
    ASSERT_EQ(Platform().MgmtUserInit(&signature, 0, &handle), 0);
    KEL_BASE_DRIVER_DEVICE_LIST_REQUEST list{};
    uint64_t none = 0;
    // The list supplies the device handles that the transactions below need, so it has to be
    // fetched before the first of them.
    ASSERT_EQ(Platform().MgmtUserCallbackInvoke(handle, 0, 18, &none, &list), 0);
    auto transaction = [&](size_t Port, uint32_t Command, uint32_t Offset, uint32_t Value,
                           int32_t Status = sim::DRIVER_STATUS_OK) {
        KEL_BASE_DRIVER_NVM_REQUEST request{};
        request.Command = Command;
        // The upper half names the adapter by its device ID. A request with another ID is refused
        // as invalid, which the pass-through test covers.
        request.Config = 0x1592u << 16 | KEL_NVM_TRANSACTION_FIRST;
        request.Offset = Offset;
        request.Length = 4;
        std::memcpy(request.Data, &Value, 4);
        uint64_t device = list.Devices[Port].DeviceHandle;
        // There are two results to check: the call into the driver returns 0 even for a refused
        // register, and the refusal itself is found in request.Status.
        EXPECT_EQ(Platform().MgmtUserCallbackInvoke(handle, 0, 19, &device, &request), 0);
        EXPECT_EQ(int32_t{request.Status}, Status) << std::hex << Offset;
        std::memcpy(&Value, request.Data, 4);
        return Value;
    };
    EXPECT_EQ(transaction(0, KEL_NVM_COMMAND_READ, sim::UVO_REG_PF_NUMBER, 0), 0u);
    EXPECT_EQ(transaction(1, KEL_NVM_COMMAND_READ, sim::UVO_REG_PF_NUMBER, 0), 1u);
    EXPECT_EQ(transaction(0, KEL_NVM_COMMAND_READ, sim::UVO_REG_DEVICE_ID, 0), 0x1592u);
    EXPECT_EQ(transaction(0, KEL_NVM_COMMAND_READ, sim::UVO_REG_MAILBOX_ENABLED, 0), 1u);
    transaction(0, KEL_NVM_COMMAND_WRITE, sim::UVO_REG_MAILBOX_DATA, 0xA1A2A3A4);
    // The driver passes through only the registers of its protocol, and writes to fewer.
    transaction(0, KEL_NVM_COMMAND_READ, 0x80000, 0, sim::DRIVER_STATUS_ACCESS);
    transaction(0, KEL_NVM_COMMAND_WRITE, sim::UVO_REG_MAILBOX_ENABLED, 0, sim::DRIVER_STATUS_ACCESS);
    transaction(0, KEL_NVM_COMMAND_WRITE, sim::UVO_REG_RESET_STATUS, 3, sim::DRIVER_STATUS_ACCESS);
    // The refused write of 3 left no trace in the register.
    EXPECT_EQ(transaction(0, KEL_NVM_COMMAND_READ, sim::UVO_REG_RESET_STATUS, 0), 0u);
    // Transactions went to ports 0 and 1, and each was created on its first access.
    EXPECT_EQ(Fake.Creates, 2);

    // A second process on the same host: its change is seen here, reloaded once.
    sim::SimSession other;
    other.Directory = Directory;
    std::string error;
    ASSERT_TRUE(sim::LoadHost(Directory, &other.Host, &error)) << error;
    uint32_t value = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(other, other.Host.Functions[0], false, sim::UVO_REG_MAILBOX_DATA, &value));
    EXPECT_EQ(value, 0xA1A2A3A4u);
    value = 0x0B0B0B0B;
    ASSERT_TRUE(sim::UvoAccessRegister(other, other.Host.Functions[0], true, sim::UVO_REG_MAILBOX_DATA + 4, &value));
    // Another process's change can arrive as a full load or as a replay, so the sum is compared.
    // It is taken before the two reads, of which only the first may add to it.
    const uint64_t loads = Counter("uvo.state.loads") + Counter("uvo.state.replays");
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA + 4), 0x0B0B0B0Bu);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA + 4), 0x0B0B0B0Bu);
    EXPECT_EQ(Counter("uvo.state.loads") + Counter("uvo.state.replays"), loads + 1)
        << "read again only after the other's change";
    // The other process runs a command: its new snapshot is loaded here.
    ASSERT_TRUE(sim::UvoAccessRegister(other, other.Host.Functions[0], true, sim::UVO_REG_RESET_TRIGGER, &value));
    // The trigger was written with the value still held from the step before, 0x0B0B0B0B, and the
    // reset it causes clears the word that was just shared.
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA + 4), 0u) << "the other's reset is seen";
    value = 0x0B0B0B0B;
    ASSERT_TRUE(sim::UvoAccessRegister(other, other.Host.Functions[0], true, sim::UVO_REG_MAILBOX_DATA + 4, &value));
    EXPECT_EQ(Fake.Creates, 2) << "made once, whoever opens it";

    // Narrow writes of the diagnostic driver keep the other bytes.
    const uint64_t bar0 = Port(0).Bar0()->Address;
    const uint8_t byte = 0x5C;
    ASSERT_TRUE(sim::WritePhysical(Session(), bar0 + sim::UVO_REG_MAILBOX_DATA + 1, {&byte, 1}));
    // The reset left this dword at 0, so one byte 0x5C at offset 1 makes 0x5C00. A write widened
    // to the full dword would have disturbed the bytes around it.
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA), 0x5C00u);

    // And all of it is there for the next run.
    sim::ReloadHostForTesting();
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA), 0x5C00u);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA + 4), 0x0B0B0B0Bu);
    EXPECT_TRUE(std::filesystem::exists(sim::UvoDeviceDirectory(Directory, Port(0)) / sim::DeviceStateFileName));
}

// The driver's pass-through filter: only the protocol's registers, in its record form.
TEST_F(SimUvoDeviceTest, PassThroughReachesOnlyTheProtocolsRegisters)
{
    Use();
    const uint32_t device = uint32_t{Port(0).DeviceId} << 16;
    // The low byte of Config is the module and the bits from 8 up are the flags; the upper half is
    // the device ID.
    const uint32_t registerAccess = device | 1u << 8;  // module 0, flags 1
    struct Case {
        const char* Name;
        uint32_t Command;
        uint32_t Config;
        uint32_t Offset;
        uint32_t Length;
        int32_t Status;
    };
    // Command 11 reads and 12 writes. A wrong command, length or Config gives INVALID, while a
    // well-formed request for an offset or direction outside the permitted set gives ACCESS.
    const Case cases[] = {
        {"last dword of the data window", 11, registerAccess, 0x81FFC, 4, sim::DRIVER_STATUS_OK},
        {"past the descriptors", 11, registerAccess, 0x82048, 4, sim::DRIVER_STATUS_ACCESS},
        {"not a dword", 11, registerAccess, 0x81002, 4, sim::DRIVER_STATUS_ACCESS},
        {"reset status read", 11, registerAccess, sim::UVO_REG_RESET_STATUS, 4, sim::DRIVER_STATUS_OK},
        {"reset status write", 12, registerAccess, sim::UVO_REG_RESET_STATUS, 4, sim::DRIVER_STATUS_ACCESS},
        {"enable bit write", 12, registerAccess, sim::UVO_REG_MAILBOX_ENABLED, 4, sim::DRIVER_STATUS_ACCESS},
        {"data window write", 12, registerAccess, sim::UVO_REG_MAILBOX_DATA, 4, sim::DRIVER_STATUS_OK},
        {"eight bytes", 11, registerAccess, sim::UVO_REG_HICR, 8, sim::DRIVER_STATUS_INVALID},
        {"flags 2", 11, device | 2u << 8, sim::UVO_REG_HICR, 4, sim::DRIVER_STATUS_INVALID},
        {"reserved bits", 11, registerAccess | 0x1000, sim::UVO_REG_HICR, 4, sim::DRIVER_STATUS_INVALID},
        {"another adapter", 11, (registerAccess & 0xFFFF) | 0x15930000u, sim::UVO_REG_HICR, 4,
         sim::DRIVER_STATUS_INVALID},
        {"unknown command", 13, registerAccess, sim::UVO_REG_HICR, 4, sim::DRIVER_STATUS_INVALID},
        {"features", 11, device | 15u << 8 | 14, 0, 16, sim::DRIVER_STATUS_OK},
        {"features in 15 bytes", 11, device | 15u << 8 | 14, 0, 15, sim::DRIVER_STATUS_INVALID},
    };
    for (const Case& test : cases) {
        // The 0xEE fill is also the value that the write cases carry, so the last check of the
        // test can recognise the one write that was let through.
        std::vector<uint8_t> data(test.Length, 0xEE);
        EXPECT_EQ(sim::UvoPassThroughRegister(Session(), Port(0), test.Command, test.Config, test.Offset, test.Length,
                                              data.data()),
                  test.Status)
            << test.Name;
    }
    // The buffer is twice the size of the record, and comparing all 32 bytes shows that the rest
    // is zeroed and not left at 0xEE.
    std::vector<uint8_t> features(32, 0xEE);
    ASSERT_EQ(sim::UvoPassThroughRegister(Session(), Port(0), 11, device | 15u << 8 | 14, 0, 32, features.data()),
              sim::DRIVER_STATUS_OK);
    std::vector<uint8_t> expected(32, 0);
    expected[1] = 5;   // version 0.5
    expected[2] = 16;  // record size
    expected[4] = 2;   // register access
    EXPECT_EQ(features, expected);
    EXPECT_EQ(Read(sim::UVO_REG_MAILBOX_DATA), 0xEEEEEEEEu) << "the one write that passed";
}

// Another process (a forked child with a session of its own) that touches the device
// while a command runs waits for the whole command and then sees its reply.
TEST_F(SimUvoDeviceTest, ACommandRunsWholeUnderTheLockAndAnotherProcessSeesItsReply)
{
    Use();
    int started[2];
    int results[2];
    ASSERT_EQ(::pipe(started), 0);
    ASSERT_EQ(::pipe(results), 0);
    // The pipes and these fields have to be set before the fork, so that both processes hold the
    // same descriptors.
    Fake.SlowStarted = started[1];
    Fake.SlowMilliseconds = 300;
    Fake.SlowWatch = results[0];
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char go = 0;
        // The child blocks here until the firmware reports that the slow command runs, which makes
        // its first device access fall inside that command.
        if (::read(started[0], &go, 1) != 1) {
            ::_exit(2);
        }
        // The child opens a session of its own and does not use the inherited one, so it depends
        // on the shared files and lock as an unrelated process would.
        sim::SimSession other;
        other.Directory = Directory;
        std::string error;
        uint32_t seen[2] = {};
        const bool done = sim::LoadHost(Directory, &other.Host, &error) &&
                          sim::UvoAccessRegister(other, other.Host.Functions[0], false, sim::UVO_REG_HICR, &seen[0]) &&
                          sim::UvoAccessRegister(other, other.Host.Functions[0], false,
                                                 sim::UVO_REG_MAILBOX_DESCRIPTOR + 24, &seen[1]);
        // The values are sent even when an access failed. The parent holds the write end too, so
        // its read would see no end of file and would go on waiting if nothing were sent.
        const bool sent = ::write(results[1], seen, sizeof(seen)) == static_cast<ssize_t>(sizeof(seen));
        ::_exit(done && sent ? 0 : 1);
    }
    // Returns only after the 300 ms command has finished, with SlowWatchQuiet already set by the
    // hook during that time.
    SendMailbox(OpcodeSlow, 0x2000, {}, 0);
    EXPECT_TRUE(Fake.SlowWatchQuiet) << "the child waited while the command ran";
    uint32_t seen[2] = {};
    EXPECT_EQ(::read(results[0], seen, sizeof(seen)), static_cast<ssize_t>(sizeof(seen)));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (int descriptor : {started[0], started[1], results[0], results[1]}) {
        ::close(descriptor);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(seen[0], sim::UVO_HICR_REPLY) << "the command done, not half way";
    // SendMailbox put 0x33 in this dword, so 0x5A in its low byte can only come from the finished
    // command.
    EXPECT_EQ(seen[1] & 0xFF, 0x5Au) << "the reply's parameters";
}

// A process that dies holding the device's lock (a forked child exiting in the middle of
// a visit) leaves the device usable, with what was committed before and nothing of the
// dead visit.
TEST_F(SimUvoDeviceTest, ALockHolderThatDiesDoesNotWedgeTheDevice)
{
    Use();
    Write(0x4000, 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        // The callback never returns, so exit status 0 proves that it ran and died inside the
        // visit. Status 1 would mean that WithUvoDevice came back, and the parent's check would
        // fail.
        sim::WithUvoDevice(
            Session(), Port(0),
            [](SimUvoDevice& Device) {
                Device.Registers.Set(0x4000, 2);
                ::_exit(0);  // with the lock held and nothing committed
            },
            &error);
        ::_exit(1);
    }
    int status = 0;
    // The child must be gone before the lock is examined, otherwise the next checks would race
    // with its exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(sim::UvoDeviceLockIsHeld(sim::UvoDeviceDirectory(Directory, Port(0))));
    const uint64_t loads = Counter("uvo.state.loads");
    // The first access after the death does the recovery. It yields the committed 1 and not the 2
    // that the child had set.
    EXPECT_EQ(Read(0x4000), 1u);
    EXPECT_EQ(Counter("uvo.state.recovered"), 1u);
    EXPECT_EQ(Counter("uvo.state.loads"), loads + 1) << "rebuilt from the files";
    Write(0x4000, 3);
    sim::ReloadHostForTesting();
    // The value was written after the recovery and is read back through a reloaded session, which
    // shows that the rebuilt device commits to its files again.
    EXPECT_EQ(Read(0x4000), 3u);
    EXPECT_EQ(Counter("uvo.state.recovered"), 1u) << "once";

    // A control file left locked by a boot before this one: its holder is gone without
    // the kernel having marked it dead. The lock is made again; the journal is kept.
    Write(0x4000, 4);
    // The current session is dropped before the file is edited, so that the read at the end opens
    // the device anew and meets the altered control file.
    sim::ReloadHostForTesting();
    {
        // Opening for both input and output keeps the file's contents and overwrites in place;
        // output alone would truncate it. The enclosing block closes the stream, and so flushes
        // it, before the device is read.
        std::fstream control(sim::UvoDeviceDirectory(Directory, Port(0)) / sim::DeviceControlFileName,
                             std::ios::in | std::ios::out | std::ios::binary);
        const char otherBoot[40] = "an earlier boot";
        const int32_t lockWord = 0x3FFFFFF0;  // the mutex's first word: held by a thread of that boot
        // The boot name fills bytes 40 to 79, its 40-byte array padded with zeros, and the lock
        // word follows directly at byte 80. The two writes therefore have to stay in this order.
        control.seekp(40);
        control.write(otherBoot, sizeof(otherBoot));
        control.write(reinterpret_cast<const char*>(&lockWord), sizeof(lockWord));
    }
    // The 4 was committed before the lock was damaged, so it must outlast the making of a new
    // lock.
    EXPECT_EQ(Read(0x4000), 4u);
}

}  // namespace
}  // namespace sim_uvo_device_test

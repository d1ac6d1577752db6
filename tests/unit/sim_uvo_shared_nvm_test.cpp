// One NVM and one firmware per simulated module-7 adapter: what one PF changes the other
// sees, the NVM resource is held for the whole adapter, and commands on two PFs from two
// threads do not interleave on the shared state.
#include <array>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_firmware.h"
#include "tests/unit/sim_test_host.h"

namespace sim_uvo_shared_nvm_test {
namespace {

using Descriptor = std::array<uint8_t, 32>;

void Put16(Descriptor& D, size_t At, uint16_t Value)
{
    D[At] = static_cast<uint8_t>(Value);
    D[At + 1] = static_cast<uint8_t>(Value >> 8);
}
uint16_t Get16(const uint8_t* B) { return static_cast<uint16_t>(B[0] | B[1] << 8); }
uint32_t Get32(const uint8_t* B) { return Get16(B) | uint32_t{Get16(B + 2)} << 16; }

constexpr uint16_t ScratchWord = 0x1000;  // a Shadow RAM word outside every record the image uses

struct Reply {
    uint16_t Retval = 0xFFFF;
    uint32_t Param = 0;  // bytes 20-23: granted or remaining time of a resource request
    uint16_t Word = 0;   // the word a read returned
};

// One admin command on one function of the adapter, under its locks.
Reply Run(sim::SimSession& Session, const sim::SimFunction& Function, uint16_t Opcode,
          const std::function<void(Descriptor&, std::vector<uint8_t>&)>& Fill)
{
    Reply reply;
    std::string error;
    const bool done = sim::WithUvoDevice(
        Session, Function,
        [&](sim::SimUvoDevice& Device) {
            Descriptor d{};
            std::vector<uint8_t> buffer;
            Put16(d, 2, Opcode);
            Fill(d, buffer);
            sim::SimUvoRunAdminCommand(Device, d, buffer);
            reply.Retval = Get16(d.data() + 6);
            reply.Param = Get32(d.data() + 20);
            reply.Word = buffer.size() >= 2 ? Get16(buffer.data()) : 0;
        },
        &error);
    EXPECT_TRUE(done) << error;
    return reply;
}

Reply Request(sim::SimSession& S, const sim::SimFunction& F, uint32_t TimeoutMs)
{
    return Run(S, F, 0x0008, [&](Descriptor& D, std::vector<uint8_t>&) {
        Put16(D, 16, 1);  // the NVM resource
        Put16(D, 18, 2);  // for writing
        Put16(D, 20, static_cast<uint16_t>(TimeoutMs));
        Put16(D, 22, static_cast<uint16_t>(TimeoutMs >> 16));
    });
}
Reply Release(sim::SimSession& S, const sim::SimFunction& F)
{
    return Run(S, F, 0x0009, [](Descriptor& D, std::vector<uint8_t>&) { Put16(D, 16, 1); });
}
Reply ReadWord(sim::SimSession& S, const sim::SimFunction& F)
{
    return Run(S, F, 0x0701, [](Descriptor& D, std::vector<uint8_t>& Buffer) {
        Put16(D, 0, 0x3000);
        Put16(D, 4, 2);
        Put16(D, 16, ScratchWord * 2);
        D[19] = 0x01;
        Put16(D, 22, 2);
        Buffer.assign(2, 0);
    });
}
Reply WriteWord(sim::SimSession& S, const sim::SimFunction& F, uint16_t Value)
{
    return Run(S, F, 0x0703, [&](Descriptor& D, std::vector<uint8_t>& Buffer) {
        Put16(D, 0, 0x3400);
        Put16(D, 4, 2);
        Put16(D, 16, ScratchWord * 2);
        Put16(D, 22, 2);
        Buffer = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
    });
}

class SimUvoSharedNvmTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("demo", [](sim::SimHost& Host) { Host.VirtualClock = true; });
    }
    sim::SimSession& Session() { return *sim::CurrentSession(); }
    const sim::SimFunction& Pf(uint8_t Number) { return *Session().Host.FindFunction(0, 0x3b, 0, Number); }
};

TEST_F(SimUvoSharedNvmTest, AChangeThroughOnePfIsSeenThroughTheOther)
{
    ASSERT_EQ(WriteWord(Session(), Pf(0), 0x5A5A).Retval, 0);
    EXPECT_EQ(ReadWord(Session(), Pf(1)).Word, 0x5A5A);
    ASSERT_EQ(WriteWord(Session(), Pf(1), 0x1234).Retval, 0);
    EXPECT_EQ(ReadWord(Session(), Pf(0)).Word, 0x1234);
    EXPECT_EQ(sim::UvoAdapterDirectory(Directory, Pf(0)), sim::UvoAdapterDirectory(Directory, Pf(1)));
    EXPECT_NE(sim::UvoDeviceDirectory(Directory, Pf(0)), sim::UvoDeviceDirectory(Directory, Pf(1)));

    // Another process's view (a session of its own) sees the same NVM.
    sim::SimSession other;
    other.Directory = Directory;
    other.Host = Session().Host;
    EXPECT_EQ(ReadWord(other, Pf(1)).Word, 0x1234);
    ASSERT_EQ(WriteWord(other, Pf(1), 0x4321).Retval, 0);
    EXPECT_EQ(ReadWord(Session(), Pf(0)).Word, 0x4321) << "what this session kept of the NVM is dropped";
}

TEST_F(SimUvoSharedNvmTest, ThePfHoldingTheNvmResourceMakesTheOtherWait)
{
    ASSERT_EQ(Request(Session(), Pf(0), 180000).Retval, 0);
    const Reply busy = Request(Session(), Pf(1), 180000);
    EXPECT_EQ(busy.Retval, sim::UvoRcBusy);
    EXPECT_GT(busy.Param, 0u);
    EXPECT_LE(busy.Param, 180000u);
    EXPECT_EQ(WriteWord(Session(), Pf(1), 1).Retval, sim::UvoRcBusy);
    EXPECT_EQ(Release(Session(), Pf(1)).Retval, sim::UvoRcPermission);
    ASSERT_EQ(Release(Session(), Pf(0)).Retval, 0);
    EXPECT_EQ(Request(Session(), Pf(1), 1000).Retval, 0);
    EXPECT_EQ(Request(Session(), Pf(0), 1000).Retval, sim::UvoRcBusy);
    EXPECT_EQ(Release(Session(), Pf(1)).Retval, 0);
}

TEST_F(SimUvoSharedNvmTest, ConcurrentCommandsOnTwoPfsStayConsistent)
{
    ASSERT_EQ(WriteWord(Session(), Pf(0), 0).Retval, 0);
    ASSERT_TRUE(sim::FlushSession());
    constexpr int Rounds = 40;
    // Each thread, as its own process would, takes the NVM resource, adds one to the word
    // and gives it back: the sum is right only if the ownership and each command hold.
    auto worker = [&](uint8_t Number) {
        sim::SimSession session;
        session.Directory = Directory;
        session.Host = Session().Host;
        const sim::SimFunction& function = *session.Host.FindFunction(0, 0x3b, 0, Number);
        for (int round = 0; round < Rounds; round++) {
            while (Request(session, function, 60000).Retval != 0) {
                std::this_thread::yield();
            }
            const uint16_t value = ReadWord(session, function).Word;
            EXPECT_EQ(WriteWord(session, function, static_cast<uint16_t>(value + 1)).Retval, 0);
            EXPECT_EQ(Release(session, function).Retval, 0);
        }
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    EXPECT_EQ(ReadWord(Session(), Pf(0)).Word, 2 * Rounds);
}

}  // namespace
}  // namespace sim_uvo_shared_nvm_test

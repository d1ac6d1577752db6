// Module 3's packet-buffer and descriptor-cache windows on the simulated ports, by
// generation: words written through the packet buffer's window read back and land at
// their byte address in the device's buffer (both parts, neighbours kept), ranges and
// out-of-range words, descriptor-cache words read from both parts as the device holds
// them; and the one-register answers for the diagnostic tests, with the generations that
// lack them.
#include <gtest/gtest.h>

#include <string>

#include "kel/src/kelapi.h"
#include "platform/platform.h"
#include "sim/sim_jx.h"
#include "sim/tolva/tolva_memory_windows.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_fifo_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint8_t PenkoEmBus = 0x1F;
constexpr uint8_t PesvoBus = 0x18;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;

struct Generation {
    const char* Name;
    uint8_t Bus;
};
constexpr Generation Generations[] = {{"pavek", PavekBus}, {"pavil", PavilBus},     {"Pemra", PemraBus},
                                      {"Penko", PenkoBus}, {"PenkoEM", PenkoEmBus}, {"Pesvo", PesvoBus}};

class TolvaFifoTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    template <typename Work>
    void Visit(uint8_t Bus, Work&& Do)
    {
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Device(Bus), Do, &error)) << error;
    }
    uint32_t BufferWord(uint8_t Bus, bool Transmit, uint32_t ByteAddress)
    {
        uint32_t value = 0;
        Visit(Bus, [&](sim::SimDeviceVisit& V) { value = sim::TolvaPacketBufferWord(V, Transmit, ByteAddress); });
        return value;
    }
};

TEST_F(TolvaFifoTest, PacketBufferWordsReadBackAtTheirAddress)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        uint32_t rxFirst = 1, rxEnd = 0, txFirst = 0, txEnd = 0;
        ASSERT_EQ(KelGetFifoRange(Handle, 0, &rxFirst, &rxEnd), KEL_SUCCESS);
        ASSERT_EQ(KelGetFifoRange(Handle, 1, &txFirst, &txEnd), KEL_SUCCESS);
        EXPECT_EQ(rxFirst, 0u);
        EXPECT_EQ(txFirst, rxEnd);
        EXPECT_EQ(txEnd * 4, KelGetFifoSize(Handle));
        struct Word {
            uint32_t Index;
            bool Transmit;
            uint32_t ByteAddress;
        };
        const Word words[] = {{0, false, 0},
                              {1, false, 4},
                              {5, false, 20},
                              {rxEnd - 1, false, 4 * (rxEnd - 1)},
                              {rxEnd, true, 0},
                              {rxEnd + 3, true, 12},
                              {rxEnd + 9, true, 36},
                              {txEnd - 1, true, 4 * (txEnd - 1 - rxEnd)}};
        for (const Word& w : words) {
            ASSERT_EQ(KelWriteFifo32(Handle, w.Index, 0xA0000000u | w.Index), KEL_SUCCESS) << w.Index;
        }
        for (const Word& w : words) {
            SCOPED_TRACE(w.Index);
            uint32_t value = 0;
            ASSERT_EQ(KelReadFifo32(Handle, w.Index, &value), KEL_SUCCESS);
            EXPECT_EQ(value, 0xA0000000u | w.Index) << "its neighbours' writes kept it";
            EXPECT_EQ(BufferWord(g.Bus, w.Transmit, w.ByteAddress), 0xA0000000u | w.Index);
        }
        uint32_t value = 0;
        EXPECT_EQ(KelReadFifo32(Handle, txEnd, &value), 1u) << "one past the buffer";
        EXPECT_EQ(KelWriteFifo32(Handle, txEnd, 0), 1u);
        EXPECT_EQ(KelReadFifo32(Handle, 0, nullptr), 1u);
        EXPECT_EQ(KelGetFifoRange(Handle, 3, &rxFirst, &rxEnd), NotImplemented);
        EXPECT_EQ(KelGetFifoRange(Handle, 4, &rxFirst, &rxEnd), NotImplemented);
        EXPECT_EQ(KelGetFifoRange(Handle, 0, nullptr, &rxEnd), 1u);
        Release();
    }
}

TEST_F(TolvaFifoTest, DescriptorCacheWordsOfBothParts)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        uint32_t rxFirst = 1, rxEnd = 0, txFirst = 0, txEnd = 0;
        ASSERT_EQ(KelGetDescriptorCacheRange(Handle, 0, &rxFirst, &rxEnd), KEL_SUCCESS);
        ASSERT_EQ(KelGetDescriptorCacheRange(Handle, 1, &txFirst, &txEnd), KEL_SUCCESS);
        EXPECT_EQ(rxFirst, 0u);
        EXPECT_EQ(txFirst, rxEnd);
        EXPECT_EQ(txEnd * 4, KelGetDescriptorCacheSize(Handle));
        const uint32_t rxWords[] = {0, 1, 2, 3, 4, 7, rxEnd - 1};
        const uint32_t txWords[] = {0, 1, 6, txEnd - rxEnd - 1};
        Visit(g.Bus, [&](sim::SimDeviceVisit& V) {
            for (const uint32_t w : rxWords) {
                sim::SetTolvaDescriptorCacheWord(V, false, w, 0x11000000u | w);
            }
            for (const uint32_t w : txWords) {
                sim::SetTolvaDescriptorCacheWord(V, true, w, 0x22000000u | w);
            }
        });
        for (const uint32_t w : rxWords) {
            uint32_t value = 0;
            ASSERT_EQ(KelReadDescriptorCache32(Handle, w, &value), KEL_SUCCESS) << w;
            EXPECT_EQ(value, 0x11000000u | w) << "receive word " << w;
        }
        for (const uint32_t w : txWords) {
            uint32_t value = 0;
            ASSERT_EQ(KelReadDescriptorCache32(Handle, rxEnd + w, &value), KEL_SUCCESS) << w;
            EXPECT_EQ(value, 0x22000000u | w) << "transmit word " << w;
        }
        uint32_t value = 0;
        EXPECT_EQ(KelReadDescriptorCache32(Handle, txEnd, &value), 1u);
        EXPECT_EQ(KelReadDescriptorCache32(Handle, 0, nullptr), 0u) << "the dispatcher's answer";
        EXPECT_EQ(KelGetDescriptorCacheRange(Handle, 0, &rxFirst, nullptr), 1u);
        Release();
    }
}

// A line register that never finishes: the first generation's busy poll and the later
// ones' done poll give up after their bound with a time-out and leave the word alone; the
// later ones' receive blocks, read without a poll, still answer.
TEST_F(TolvaFifoTest, StuckDescriptorCacheLineTimesOut)
{
    constexpr KEL_STATUS TimedOut = 0xC86A0004;
    const auto now = [] {
        uint64_t nanoseconds = 0;
        VornGetPlatform()->GetMonotonicNanoseconds(&nanoseconds);
        return nanoseconds;
    };
    for (const Generation& g : {Generations[0], Generations[1], Generations[5]}) {
        SCOPED_TRACE(g.Name);
        ASSERT_EQ(Initialize(g.Bus, 0, 0), KEL_SUCCESS);
        uint32_t rxFirst = 0, rxEnd = 0;
        ASSERT_EQ(KelGetDescriptorCacheRange(Handle, 0, &rxFirst, &rxEnd), KEL_SUCCESS);
        const bool firstGeneration = g.Bus == PavekBus;
        Visit(g.Bus, [&](sim::SimDeviceVisit& V) {
            sim::SetTolvaDescriptorCacheWord(V, false, 1, 0x11000001);
            sim::SetTolvaDescriptorCacheWord(V, true, 1, 0x22000001);
        });
        Knobs(g.Bus).DescriptorCacheStuck = true;
        uint32_t value = 0xA5A5A5A5;
        const uint64_t start = now();
        EXPECT_EQ(KelReadDescriptorCache32(Handle, rxEnd + 1, &value), TimedOut);
        EXPECT_LT(now() - start, 10'000'000u) << "the poll is bounded";
        EXPECT_EQ(value, 0xA5A5A5A5u);
        EXPECT_EQ(KelReadDescriptorCache32(Handle, 1, &value), firstGeneration ? TimedOut : KEL_SUCCESS);
        EXPECT_EQ(value, firstGeneration ? 0xA5A5A5A5u : 0x11000001u);

        Knobs(g.Bus).DescriptorCacheStuck = false;
        EXPECT_EQ(KelReadDescriptorCache32(Handle, rxEnd + 1, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x22000001u);
        Release();
    }
}

// The one-register answers on a generation that has each, and the first generation's
// refusals.
TEST_F(TolvaFifoTest, DiagnosticRegisterAnswers)
{
    ASSERT_EQ(Initialize(PenkoBus, 0, 0), KEL_SUCCESS);
    ASSERT_EQ(KelSetRxControlWord(Handle, 0x1234ABCD), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0x507C), 0xABCDu);

    struct Stamps {
        const char* Name;
        uint32_t RxControl, TxControl, RxHigh, TxLow;
        KEL_STATUS Expected;
    };
    const Stamps stamps[] = {{"both latched", 1, 1, 5, 6, KEL_SUCCESS},
                             {"receive not latched", 0, 1, 5, 6, 0xC86A202F},
                             {"transmit not latched", 1, 0, 5, 6, 0xC86A202F},
                             {"receive stamp 0", 1, 1, 0, 6, 0xC86A202F},
                             {"transmit stamp 0", 1, 1, 5, 0, 0xC86A202F}};
    for (const Stamps& s : stamps) {
        SCOPED_TRACE(s.Name);
        StoreDeviceRegister(PenkoBus, 0x5188, s.RxControl);
        StoreDeviceRegister(PenkoBus, 0x8C00, s.TxControl);
        SetDeviceRegister(PenkoBus, 0x51A4, s.RxHigh);
        SetDeviceRegister(PenkoBus, 0x8C04, s.TxLow);
        EXPECT_EQ(KelCheckTimestamps(Handle), s.Expected);
    }
    SetDeviceRegister(PenkoBus, 0x51A8, 0xBEEF0001);
    uint16_t sequence = 0;
    ASSERT_EQ(KelGetRxTimestampSequenceId(Handle, &sequence), KEL_SUCCESS);
    EXPECT_EQ(sequence, 0xBEEF);
    EXPECT_EQ(KelGetRxTimestampSequenceId(Handle, nullptr), 1u);

    auto& space = sim::ConfigSpaceOf(Session(), Device(PenkoBus));
    space[0x16E] = 12;
    space[0x16F] = 0;
    EXPECT_EQ(KelGetNumOfSupportedVfs(Handle), 12u);

    ASSERT_EQ(KelSetFcoeLegacyMode(Handle, 1), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0xED00), 3u);
    ASSERT_EQ(KelSetFcoeLegacyMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0xED00), 1u);

    SetDeviceRegister(PenkoBus, 0x5B00, 0x11);
    SetDeviceRegister(PenkoBus, 0x5B04, 0x22);
    SetDeviceRegister(PenkoBus, 0x5B88, 0x33);
    uint32_t first = 0, second = 0, code = 0, extra = 0, extraCode = 0;
    ASSERT_EQ(KelGetRxFilterRegisters(Handle, 0x40000000, &first, &second, &code, &extra, &extraCode), KEL_SUCCESS);
    EXPECT_EQ(first, 0x11u);
    EXPECT_EQ(second, 0x22u);
    EXPECT_EQ(code, 18u);
    EXPECT_EQ(extra, 16u);
    EXPECT_EQ(extraCode, 17u);
    ASSERT_EQ(KelGetRxFilterRegisters(Handle, 0x20000000, &first, nullptr, &code, nullptr, nullptr), KEL_SUCCESS);
    EXPECT_EQ(first, 0x33u);
    EXPECT_EQ(code, 19u);
    ASSERT_EQ(KelGetRxFilterRegisters(Handle, 0x1, &first, &second, &code, nullptr, nullptr), KEL_SUCCESS);
    EXPECT_EQ(first | second | code, 0u) << "no such filter";
    ASSERT_EQ(KelSetRxFilterRegisters(Handle, 0x44, 0x22), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0x5B00), 0x44u);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0x5B04), 0x22u);

    // The receive control word comes with the fourth generation, the rest with the second.
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(KelSetRxControlWord(Handle, 1), NotImplemented);
    ASSERT_EQ(Initialize(PavekBus, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(KelCheckTimestamps(Handle), NotImplemented);
    EXPECT_EQ(KelGetNumOfSupportedVfs(Handle), NotImplemented);
    EXPECT_EQ(KelSetFcoeLegacyMode(Handle, 1), NotImplemented);
    EXPECT_EQ(KelGetRxTimestampSequenceId(Handle, &sequence), NotImplemented);
    EXPECT_EQ(KelGetRxFilterRegisters(Handle, 0x40000000, &first, &second, &code, &extra, &extraCode), NotImplemented);
    EXPECT_EQ(KelSetRxFilterRegisters(Handle, 0, 0), NotImplemented);
}

}  // namespace
}  // namespace tolva_fifo_test

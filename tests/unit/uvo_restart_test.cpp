// A module-7 PF opened for transmit/receive on the simulated adapter, through the public
// dispatchers: every reset starts it again with the port's scheduler tree built anew and
// MAC loopback can be asked for again, so frames flow after it; a start whose MAC
// configuration the firmware refuses still starts it; and the port's MAC address is read
// with the transmit/receive flags alone.
#include <array>
#include <cstdio>

#include "adapters/module7/uvo_i.h"
#include "sim/uvo/uvo_hardware.h"
#include "tests/unit/uvo_txrx_fixture.h"
#include "tests/unit/uvo_txrx_frames.h"

namespace txrxtest {
namespace uvo_restart_test {
namespace {

class UvoRestartTest : public UvoTxRxTest {
protected:
    // MAC loopback through the link reset, as a loopback test asks for it.
    static void Loopback(KEL_ADAPTER_HANDLE Handle)
    {
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        settings.ForcedSpeedDuplex = 0x80000000;
        settings.LoopbackMode = 1;
        EXPECT_EQ(KelResetLink(Handle, &settings, nullptr), KEL_SUCCESS);
    }
    // One frame sent on the current queue comes back byte for byte on the current queue.
    static void RoundTrip(KEL_ADAPTER_HANDLE Handle, uint8_t Seed)
    {
        std::vector<uint8_t> frame = TestFrame(300, Seed);
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 300, 10, nullptr), KEL_SUCCESS);
        std::vector<uint8_t> back(2048);
        uint32_t size = static_cast<uint32_t>(back.size());
        ASSERT_EQ(KelReceiveData(Handle, back.data(), &size, nullptr), KEL_SUCCESS);
        back.resize(size);
        EXPECT_EQ(back, frame);
    }
    long Leaves(uint8_t Pf)
    {
        const sim::SimUvoPfPipeline firmware = Firmware(Pf);
        return std::count_if(firmware.Elements.begin(), firmware.Elements.end(),
                             [](const sim::SimUvoElement& E) { return E.Type == sim::UvoElemLeaf; });
    }
    std::array<uint8_t, 6> PortAddress(uint8_t Pf)
    {
        unsigned b[6] = {};
        EXPECT_EQ(std::sscanf(Function(Pf).Mac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]),
                  6);
        std::array<uint8_t, 6> mac{};
        for (size_t i = 0; i < mac.size(); i++) {
            mac[i] = static_cast<uint8_t>(b[i]);
        }
        return mac;
    }
};

// The reset puts the port's scheduler back to the firmware's default; the restart builds
// the library's copy of it again, so the default VSI and its queue find their parents. A
// device reset also ends MAC loopback, and the link reset after it turns it on again.
TEST_F(UvoRestartTest, EveryResetStartsTheTxRxPfAgainAndFramesFlow)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    struct Reset {
        const char* Name;
        uint32_t Index;  // 0: KelResetAdapter
    };
    const Reset resets[] = {{"PF reset", 0}, {"core reset", 6}, {"global reset", 5}, {"EMP reset", 4}, {"PF reset", 7}};
    uint8_t seed = 1;
    for (const Reset& reset : resets) {
        SCOPED_TRACE(reset.Name);
        EXPECT_EQ(reset.Index == 0 ? KelResetAdapter(handle) : KelResetAdapterEx(handle, reset.Index), KEL_SUCCESS);
        EXPECT_EQ(Leaves(0), 1) << "the queue hangs in the firmware's tree again";
        EXPECT_EQ(KelGetCurrentTxQueue(handle), 0u);
        EXPECT_EQ(KelGetCurrentRxQueue(handle), 0u);
        Loopback(handle);
        RoundTrip(handle, seed++);
    }
    EXPECT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
    EXPECT_EQ(Leaves(0), 0);
}

// The frame-size setting is not needed to run the engine: a start the firmware refuses it
// still starts the adapter, so the answer holds and the stop gives everything back.
TEST_F(UvoRestartTest, AStartWhoseMacConfigurationIsRefusedStillStarts)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
    SetKnobs([](sim::SimUvoPipelineKnobs& Knobs) {
        Knobs.RefuseOpcode = sim::UvoOpSetMacConfig;
        Knobs.RefuseCount = 1;
        Knobs.RefuseRetval = sim::UvoRcNoSpace;
    });
    EXPECT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("faults.uvo_refuse"), 1u);
    const uint64_t sent = Counter("uvo.aq.0x0603");
    EXPECT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("uvo.aq.0x0603"), sent) << "started already: nothing more to do";
    Loopback(handle);
    RoundTrip(handle, 7);
    EXPECT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
    EXPECT_EQ(handle->TransmitPool.Buffers, nullptr);
    EXPECT_EQ(Leaves(0), 0) << "the stop took the queue out of the firmware's tree";
}

// The address comes by admin command, which needs no Shadow RAM services: a diagnostic
// caller that asks for transmit/receive alone gets it too.
TEST_F(UvoRestartTest, ThePortAddressIsReadWithTheTxRxFlagsAlone)
{
    Start();
    for (const uint32_t flags : {0x80000000u, 0x80000800u}) {
        SCOPED_TRACE(flags);
        KEL_ADAPTER_HANDLE handle = nullptr;
        ASSERT_EQ(KelInitializeAdapter(Find(1), nullptr, &handle, flags), KEL_SUCCESS);
        Handles.push_back(handle);
        std::array<uint8_t, 6> mac{};
        EXPECT_EQ(KelReadAdapterMacAddress(handle, mac.data()), KEL_SUCCESS);
        EXPECT_EQ(mac, PortAddress(1));
        EXPECT_EQ(KelReadAdapterMacAddress(handle, nullptr), KEL_INVALID_PARAMETER);
        Close(handle);
    }
}

}  // namespace
}  // namespace uvo_restart_test
}  // namespace txrxtest

// What the simulated module-7 device adds to the packet engine's road: its completion
// queue and cache, the checksum-error bits of received frames, receive queues that follow
// their enable request after polls (or never), and port counters that start near their
// wrap; exercised through the library as a Tx/Rx caller does.
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "tests/unit/uvo_txrx_fixture.h"
#include "tests/unit/uvo_txrx_frames.h"

namespace txrxtest {
namespace uvo_txrx_device_test {
namespace {

using Statistics = std::array<uint64_t, 101>;

// Each test alters the simulated device through StartWith, because the behaviours under test
// (completion type, a queue that never enables, counters near their wrap) are fields of its
// description and not something the library can set.
class UvoDeviceEngineTest : public UvoTxRxTest {
protected:
    // The host with every function's description changed by Change.
    void StartWith(const std::function<void(sim::SimUvoDescription&)>& Change)
    {
        Start({}, 0, [&](sim::SimHost& Host) {
            // The change goes to every function of the host, so it holds whichever port a test
            // opens.
            for (sim::SimFunction& function : Host.Functions) {
                Change(function.Uvo);
            }
        });
    }

};

// The transmit queue is set up again with the completion queue as its resource method, then
// the frame goes with descriptor write-back (a completion-queue transmit cannot count its
// descriptors) and is confirmed by the completion queue.
TEST_F(UvoDeviceEngineTest, TheCompletionQueueReportsASentFrameByTypeAndGeneration)
{
    // Types 1 to 3 must be accepted as a completion of the frame. Type 4 must not, so its
    // confirmation times out although an entry for the queue is in the cache.
    for (const auto& [type, status] : {std::pair{1u, KEL_SUCCESS}, std::pair{2u, KEL_SUCCESS},
                                       std::pair{3u, KEL_SUCCESS}, std::pair{4u, KEL_STATUS_UVO_TRANSMIT_TIMEOUT}}) {
        SCOPED_TRACE(type);
        // The init capture copies type under its own name, since C++17 does not let a lambda
        // capture a structured binding directly.
        StartWith([type = type](sim::SimUvoDescription& Uvo) { Uvo.CompletionType = static_cast<uint8_t>(type); });
        KEL_ADAPTER_HANDLE handle = OpenEngine();
        ASSERT_NE(handle, nullptr);
        // The method is changed between stop and start, so the start sets the transmit queue up
        // with the completion queue. Changing it on a running adapter, as done further down, only
        // affects the calls that follow.
        ASSERT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetResourceCalculationMethod(handle, 8, true), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
        ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
        EXPECT_EQ(Reg(sim::UVO_REG_LAN_CQ_GENERATION), 0u) << "nothing completed yet";

        ASSERT_EQ(KelSetResourceCalculationMethod(handle, 1, true), KEL_SUCCESS);
        const std::vector<uint8_t> frame = TestFrame(64, 3);
        ASSERT_EQ(KelTransmitDataOnQueue(handle, 0, frame.data(), 64, nullptr), KEL_SUCCESS);
        EXPECT_EQ(Reg(sim::UVO_REG_LAN_CQ_GENERATION), 1u) << "the first pass writes generation 1";
        // The entry holds the queue from bit 0, the generation in bit 15, the descriptor from bit
        // 16 and the type from bit 29. For type 2 that is 0x40000000 | 0x8000 = 0x40008000.
        EXPECT_EQ(Reg(sim::UVO_REG_LAN_CQ_CACHE), 0u | 1u << 15 | 0u << 16 | type << 29)
            << "queue 0, descriptor 0 at the front of the cache";

        // Method 8 has to be back before the confirmation, or the confirmation would not go by the
        // completion queue. It is called directly so that its own status can be compared for each
        // type.
        ASSERT_EQ(KelSetResourceCalculationMethod(handle, 8, true), KEL_SUCCESS);
        uvo_txrx_state* engine = _KelUvoTxRxOf(handle);
        EXPECT_EQ(_KelUvoConfirmTransmit(handle, &engine->tx_queues[0], 0, 0), status);
        // The next pass starts a new host with another completion type, so this one has to be
        // stopped first.
        StopAll();
    }
}

// A reader tells a fresh entry from a stale one by its generation. Frames 1 to 32 fill the queue
// with generation 1, and frame 33 reuses the first slot with generation 0.
TEST_F(UvoDeviceEngineTest, TheCompletionQueueKeepsOneCacheEntryPerQueueAndTurnsItsGenerationAtTheWrap)
{
    StartWith([](sim::SimUvoDescription&) {});
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(KelStopAdapter(handle), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(handle, 8, true), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(handle), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(handle, 1, true), KEL_SUCCESS);
    const std::vector<uint8_t> frame = TestFrame(64, 9);
    for (uint32_t n = 0; n < 33; n++) {
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), 64, 0, nullptr), KEL_SUCCESS) << n;
    }
    EXPECT_EQ(Reg(sim::UVO_REG_LAN_CQ_GENERATION), 0u) << "the 33rd entry of 32 starts the second pass";
    // Descriptor 32 with generation 0 and type 1 gives 0x00200000 | 0x20000000 = 0x20200000. The
    // descriptor index runs on past 31, so it does not wrap together with the 32-entry completion
    // queue.
    EXPECT_EQ(Reg(sim::UVO_REG_LAN_CQ_CACHE), 0u | 0u << 15 | 32u << 16 | 1u << 29);
    EXPECT_EQ(Reg(sim::UVO_REG_LAN_CQ_CACHE + 0x800), 0u) << "the queue's older completions left the cache";
    // The cache keeps just the newest entry of the queue, while this counter still shows that all
    // 33 completions were written.
    EXPECT_EQ(Counter("uvo.lan.cq_completions"), 33u);
}

// A well-formed IPv4 and TCP frame (a fragment when asked) with what Spoil changes after
// its checksums were put in.
std::vector<uint8_t> CheckedFrame(bool Fragment, const std::function<void(std::vector<uint8_t>&)>& Spoil)
{
    // The IP header starts at byte 14, after the Ethernet header, and takes 20 bytes. The TCP part
    // is 120 bytes, a 20-byte header and 100 bytes of payload.
    std::vector<uint8_t> frame = TcpFrame(100);
    uint8_t* ip = frame.data() + 14;
    // The fragment flag is part of the IP header, so it has to be set before the header checksum
    // is computed.
    ip[6] = Fragment ? 0x20 : 0;  // more fragments follow
    const uint16_t header = Check(ip, 20);
    ip[10] = static_cast<uint8_t>(header >> 8);
    ip[11] = static_cast<uint8_t>(header);
    // The TCP checksum also covers a pseudo header: protocol 6, the TCP length of 120 and the two
    // IP addresses, which the loop adds as four 16-bit words from bytes 12 to 19.
    uint32_t pseudo = 6 + 120;
    for (int n = 12; n < 20; n += 2) {
        pseudo += uint32_t(ip[n] << 8 | ip[n + 1]);
    }
    const uint16_t tcp = Check(ip + 20, 120, pseudo);
    // The TCP checksum field is at offset 16 of the TCP header, thus 20 + 16 = 36 from the start
    // of the IP header.
    ip[36] = static_cast<uint8_t>(tcp >> 8);
    ip[37] = static_cast<uint8_t>(tcp);
    // Spoil has to run last. A byte changed earlier would be included in the checksums and the
    // frame would count as good.
    Spoil(frame);
    return frame;
}

TEST_F(UvoDeviceEngineTest, ReceivedFramesCarryTheirChecksumErrors)
{
    StartWith([](sim::SimUvoDescription&) {});
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    struct Case {
        const char* Name;
        bool Fragment;
        std::function<void(std::vector<uint8_t>&)> Spoil;
        uint32_t Errors;  // the receive info's checksum-error bits
    };
    // Bytes 24 and 25 hold the IP checksum and 50 and 51 the TCP checksum, while byte 60 is TCP
    // payload. Flipping the IP checksum leaves the TCP one valid, as the pseudo header does not
    // include it, so each error bit can be raised alone.
    const Case cases[] = {
        {"both good", false, [](std::vector<uint8_t>&) {}, 0},
        {"IP header bad", false, [](std::vector<uint8_t>& F) { F[14 + 10] ^= 1; }, 0x40},
        {"TCP bad", false, [](std::vector<uint8_t>& F) { F[60] ^= 1; }, 0x20},
        {"both bad", false, [](std::vector<uint8_t>& F) { F[14 + 11] ^= 1, F[14 + 37] ^= 1; }, 0x60},
        {"a fragment's TCP is not checked", true, [](std::vector<uint8_t>& F) { F[60] ^= 1; }, 0},
        {"not IPv4", false, [](std::vector<uint8_t>& F) { F[12] = 0x86, F[13] = 0xDD, F[14 + 10] ^= 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<uint8_t> sent = CheckedFrame(c.Fragment, c.Spoil);
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, sent.data(), static_cast<uint32_t>(sent.size()), 10,
                                                   nullptr),
                  KEL_SUCCESS);
        std::vector<uint8_t> received;
        uint32_t info = 0;
        ASSERT_EQ(ReceiveOne(handle, received, info), KEL_SUCCESS);
        // A frame with a bad checksum is still delivered with its bytes unchanged; the error shows
        // in the info word alone.
        EXPECT_EQ(received, sent);
        // Bit 0 is set for every case and the error bits are added to it, so a frame with both
        // checksums bad reads 0x61. The upper 16 bits are left out of the comparison.
        EXPECT_EQ(info & 0xFFFF, 1u | c.Errors);
    }
}

TEST_F(UvoDeviceEngineTest, AReceiveQueueFollowsItsRequestAfterPollsOrNever)
{
    StartWith([](sim::SimUvoDescription&) {});
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(Reg(sim::UVO_REG_LAN_RX_CONTROL) & sim::UVO_LAN_RX_ENABLED, 0u);
    ASSERT_EQ(KelDisableRxQueue(handle, 0), KEL_SUCCESS) << "the status follows after a poll or two";
    EXPECT_EQ(Reg(sim::UVO_REG_LAN_RX_CONTROL) & sim::UVO_LAN_RX_ENABLED, 0u);
    StopAll();

    StartWith([](sim::SimUvoDescription& Uvo) { Uvo.RxNeverEnables = true; });
    KEL_ADAPTER_HANDLE never = nullptr;
    // The adapter is initialized directly instead of through OpenEngine, because here the failure
    // status itself is the expected result.
    EXPECT_EQ(KelInitializeAdapter(Find(0), nullptr, &never, 0x80000000 | PlainFlags), 0xC86A1005u)
        << "the start cannot enable its receive queue";
    // A failed start may still have handed out a handle. It joins the fixture's Handles so that it
    // is not lost when the test ends.
    if (never != nullptr) {
        Handles.push_back(never);
    }
    EXPECT_GT(Counter("uvo.lan.rx_never_enabled"), 0u);
    const sim::SimUvoPfPipeline firmware = Firmware(0);
    // A leaf whose QueueId is not 0xFFFF still has a queue attached, so finding none shows that
    // the failed start undid its queue setup.
    EXPECT_TRUE(std::none_of(firmware.Elements.begin(), firmware.Elements.end(),
                             [](const sim::SimUvoElement& E) { return E.Type == sim::UvoElemLeaf && E.QueueId != 0xFFFF; }))
        << "the failed start gave its LAN queue back (and its memory: the sanitizer build)";
}

TEST_F(UvoDeviceEngineTest, PortCountersThatStartNearTheirWrapStillCountWhatMoved)
{
    StartWith([](sim::SimUvoDescription& Uvo) { Uvo.CountersNearWrap = true; });
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
    // Clearing comes before the transmit so that counting starts from the value just below the
    // wrap.
    ASSERT_EQ(KelClearStatistics(handle), KEL_SUCCESS);
    const std::vector<uint8_t> frame = TestFrame(0x20, 5);
    ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(handle, 0, frame.data(), 0x20, 10, nullptr), KEL_SUCCESS);
    Statistics stats{};
    // The size is 101 counters of 8 bytes, 808 in all.
    ASSERT_EQ(KelGetStatistics(handle, stats.data(), 808), KEL_SUCCESS);
    EXPECT_EQ(stats[0], 0x20u) << "0xFFFFFFFFF0 to 0x10 is 0x20 bytes";
    // The low three bits of this register give the port, and each port's counter takes 8 bytes:
    // port 2 reads at offset 16. The low half comes first and the high half 4 bytes later.
    const uint32_t port = (Reg(0x1D2400) & 7) * 8;
    EXPECT_EQ(uint64_t{Reg(0x380000 + port + 4)} << 32 | Reg(0x380000 + port), 0x10u);
}

// The switch's rules steer what the PF sends and gets back in loopback: with VLAN filtering
// on only VLANs with a rule come in; a drop rule keeps a frame in; a forward-to-queue rule
// turns it round to that queue.
TEST_F(UvoDeviceEngineTest, TheSwitchRulesFilterVlansDropAndPickTheQueue)
{
    StartWith([](sim::SimUvoDescription&) {});
    KEL_ADAPTER_HANDLE handle = OpenEngine();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(uvo_aq_set_mac_lb(&hw, true, nullptr), 0);
    // Sends one frame and tells whether it came back on queue 0. A nonzero Vlan sets flag 4 and
    // goes in the upper 16 bits, so VLAN 5 gives 0x50005.
    auto carried = [&](const std::vector<uint8_t>& Frame, uint32_t Vlan) {
        const uint32_t flags = 1 | (Vlan != 0 ? 4 | Vlan << 16 : 0);
        EXPECT_EQ(KelTransmitDataOnQueue(handle, 0, Frame.data(), static_cast<uint32_t>(Frame.size()), &flags),
                  KEL_SUCCESS);
        std::vector<uint8_t> received;
        uint32_t info = 0;
        return ReceiveOne(handle, received, info) == KEL_SUCCESS;
    };
    const std::vector<uint8_t> frame = TestFrame(100, 1);
    FilterList vlans(hw);
    vlans.Add(VlanFilter(0, 5));
    ASSERT_EQ(uvo_add_vlan_rules(&hw, &vlans.Head), 0);
    EXPECT_TRUE(carried(frame, 7)) << "VLAN filtering is off";
    ASSERT_EQ(KelSetupVlanFiltering(handle, true), KEL_SUCCESS);
    EXPECT_TRUE(carried(frame, 5));
    EXPECT_FALSE(carried(frame, 7));
    EXPECT_TRUE(carried(frame, 0)) << "untagged frames pass";
    // Of the three frames sent with filtering on, just the one for VLAN 7 was refused. The counter
    // runs on, so the later check expects 2.
    EXPECT_EQ(Counter("uvo.lan.rx_vlan_filtered"), 1u);
    ASSERT_EQ(KelSetupVlanFiltering(handle, false), KEL_SUCCESS);
    EXPECT_FALSE(carried(frame, 7)) << "switched off, the VSI takes untagged frames only";
    EXPECT_EQ(Counter("uvo.lan.rx_vlan_filtered"), 2u);

    // The rules below match on the frame's own destination address, its first six bytes.
    const std::array<uint8_t, 6> destination = {frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]};
    {
        FilterList drop(hw);
        drop.Add(MacFilter(0, destination)).filt_info.filt_act = UVO_DROP_PACKET;
        ASSERT_EQ(uvo_add_mac_rules(&hw, &drop.Head), 0);
        EXPECT_FALSE(carried(frame, 0));
        EXPECT_EQ(Counter("uvo.lan.tx_rule_dropped"), 1u) << "the VSI's rule keeps it in";
        EXPECT_TRUE(carried(TestFrame(100, 2), 0)) << "another destination passes";
        // The drop rule has to go before the next step, whose rule matches the same address; the
        // frame coming back below shows that it is gone.
        ASSERT_EQ(uvo_remove_mac_rules(&hw, &drop.Head), 0);
    }
    EXPECT_TRUE(carried(frame, 0));

    FilterList toQueue(hw);
    // The reference points into the list entry, so the action and target must be changed before
    // the list is handed to uvo_add_mac_rules.
    uvo_filt_info& info = toQueue.Add(MacFilter(0, destination)).filt_info;
    info.filt_act = UVO_FWD_TO_Q;
    // The target is the PF's first queue number, in the low 11 bits of the register, plus one, and
    // not a number relative to the PF.
    info.target = static_cast<uint16_t>(Reg(0x1D2500) & 0x7FF) + 1;  // the PF's second receive queue
    ASSERT_EQ(uvo_add_mac_rules(&hw, &toQueue.Head), 0);
    // The count is taken first, so the check below sees only what this one frame adds.
    const uint64_t disabled = Counter("uvo.lan.rx_disabled");
    EXPECT_FALSE(carried(frame, 0)) << "queue 0 gets nothing";
    EXPECT_EQ(Counter("uvo.lan.rx_disabled"), disabled + 1) << "queue 1 was picked, and is not enabled";
}

TEST_F(UvoDeviceEngineTest, ACableCarriesFramesBetweenTwoPortsBothWays)
{
    // The cable is named at both ends, each function holding the other's address, because the test
    // sends in both directions. MAC loopback stays off here, so that frames leave the port.
    Start({}, 0, [](sim::SimHost& Host) {
        sim::SimFunction& zero = *const_cast<sim::SimFunction*>(Host.FindFunction(0, Bus, 0, 0));
        sim::SimFunction& one = *const_cast<sim::SimFunction*>(Host.FindFunction(0, Bus, 0, 1));
        zero.Wire.Cable = one.Address();
        one.Wire.Cable = zero.Address();
    });
    KEL_ADAPTER_HANDLE zero = OpenEngine(0);
    KEL_ADAPTER_HANDLE one = OpenEngine(1);
    ASSERT_NE(zero, nullptr);
    ASSERT_NE(one, nullptr);
    for (const auto& [from, to] : {std::pair{zero, one}, std::pair{one, zero}}) {
        // Each direction sends a different frame, so one left over from the first pass could not
        // pass for the second.
        const std::vector<uint8_t> sent = TestFrame(200, from == zero ? 1 : 2);
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(from, 0, sent.data(), 200, 10, nullptr), KEL_SUCCESS);
        std::vector<uint8_t> received;
        uint32_t info = 0;
        ASSERT_EQ(ReceiveOne(to, received, info), KEL_SUCCESS);
        EXPECT_EQ(received, sent);
        EXPECT_EQ(ReceiveOne(from, received, info), KEL_STATUS_RESOURCE_UNAVAILABLE) << "nothing comes back";
    }
    EXPECT_EQ(Counter("uvo.lan.tx_cable"), 2u);
    EXPECT_EQ(Counter("uvo.lan.tx_wire"), 0u);
}

}  // namespace
}  // namespace uvo_txrx_device_test
}  // namespace txrxtest

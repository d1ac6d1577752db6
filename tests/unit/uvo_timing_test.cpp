// Module 7's timing and device slots on the simulated timing board (devices 0x1592 and
// 0x1593), through the public dispatchers: SMA connectors, the clock unit's DPLL states and
// input names, the GNSS receiver's UBX exchanges, and the alternate RAM's refusals.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_ptp.h"
#include "adapters/module7/uvo_timing.h"
#include "kel/src/kelapi.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelphy.h"
#include "kel/src/pci_i.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "sim/sim_pcie.h"
#include "sim/uvo/uvo_ptp_fw.h"
#include "tests/unit/uvo_txrx_fixture.h"
#include "tests/unit/uvo_txrx_frames.h"

namespace txrxtest {
namespace uvo_timing_test {
namespace {

// The helpers bring PF 0 up to different depths, and a test picks the one whose state it needs.
// Board and BoardWith only open it, ClockStarted adds the PHY model and a running clock unit for
// time, and Engine adds the packet engine and loopback but leaves the clock for the test to start.
// Several tests depend on that last point, because they check what happens before the timer is
// enabled.
class UvoTimingTest : public UvoTxRxTest {
protected:
    // Starts a new simulated host on each call, so a test that loops over devices calls StopAll at
    // the end of every round before it asks for the next board. Callers check the handle for null
    // before they use it.
    KEL_ADAPTER_HANDLE Board(uint16_t Device = 0x1593)
    {
        Start({}, Device);
        return OpenPlain(0);
    }

    // PF 0 of a board whose functions' descriptions were changed before it was made.
    KEL_ADAPTER_HANDLE BoardWith(uint16_t Device, const std::function<void(sim::SimUvoDescription&)>& Change)
    {
        Start({}, Device, [&](sim::SimHost& Host) {
            // Every function's description is changed, not only PF 0's, so the result does not
            // depend on which function of the board is opened afterwards.
            for (sim::SimFunction& function : Host.Functions) {
                Change(function.Uvo);
            }
        });
        return OpenPlain(0);
    }

    // PF 0 of a board opened plainly, its PHY model set and its clock started.
    uvo_hw* ClockStarted(uint16_t Device)
    {
        KEL_ADAPTER_HANDLE handle = Board(Device);
        if (handle == nullptr) {
            // ADD_FAILURE with a return stands in for ASSERT_NE, because the fatal assertions can
            // only be used in functions that return void. The null result then stops the calling
            // test at its own assertion.
            ADD_FAILURE() << "no adapter";
            return nullptr;
        }
        uvo_hw& hw = Hw(handle);
        // The model comes before the clock start because the PTP functions choose their register
        // paths by hw.ptp.phy_model.
        uvo_ptp_init_phy_model(&hw);
        EXPECT_EQ(uvo_ptp_init_phc(&hw), 0);
        return &hw;
    }

    // PF 0 of a board with its packet engine started and in MAC loopback, its PHY model set.
    KEL_ADAPTER_HANDLE Engine(uint16_t Device)
    {
        Start({}, Device);
        KEL_ADAPTER_HANDLE handle = OpenEngine();
        if (handle != nullptr) {
            // In loopback the frames a test sends stay inside the device, so no link partner is
            // needed. The check is an EXPECT because this function returns a value, and a null
            // handle is passed on unchanged for the test to assert on.
            EXPECT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
            uvo_ptp_init_phy_model(&Hw(handle));
        }
        return handle;
    }

    // A frame whose context descriptor asks for its transmit timestamp at Index.
    static void SendStamped(KEL_ADAPTER_HANDLE Handle, uint8_t Index)
    {
        // The second word holds the descriptor type in its low bits, the timestamp request in bit
        // 5 and the index from bit 30 up. Index 5 gives 5 << 30 | 0x21 = 0x140000021. The index is
        // widened first because any index of 4 or more would be shifted out of a 32-bit value.
        const uint64_t context[2] = {0, 1 | 1u << 5 | uint64_t{Index} << 30};
        // The context has to go onto the same queue directly before its frame, since it applies to
        // the packet that follows it. A failed ASSERT here leaves only this helper, and the
        // calling test runs on.
        ASSERT_EQ(KelTransmitDescriptorOnQueue(Handle, 0, context), KEL_SUCCESS);
        const std::vector<uint8_t> frame = TestFrame(64, Index);
        ASSERT_EQ(KelTransmitDataOnQueue(Handle, 0, frame.data(), 64, nullptr), KEL_SUCCESS);
    }

    // A stamped frame sent alone: its index is the one ready in quad 0; its stamp.
    uint64_t StampOfOne(KEL_ADAPTER_HANDLE Handle, uint8_t Index)
    {
        uvo_hw& hw = Hw(Handle);
        SendStamped(Handle, Index);
        uint64_t ready = 0;
        EXPECT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 0, &ready), 0);
        // The whole map is compared, not just one bit, so a stamp left over from an earlier frame
        // fails the check too. For index 40 the expected map is 0x10000000000, in the upper half
        // of the 64 bits.
        EXPECT_EQ(ready, uint64_t{1} << Index);
        uint64_t stamp = 0;
        EXPECT_EQ(uvo_read_phy_tstamp(&hw, 0, Index, &stamp), 0);
        return stamp;
    }

    // The owned source timer's time in nanoseconds, read by a read-time command.
    static uint64_t SourceTime(uvo_hw& Hw)
    {
        // The command copies the running timer into its shadow registers, which then hold still.
        // The two 32-bit halves can therefore be read one after the other without a carry between
        // them spoiling the result.
        EXPECT_EQ(uvo_ptp_tmr_cmd(&Hw, UVO_PTP_READ_TIME, true), 0);
        return uint64_t{uvo_rd32(&Hw, UVO_PTP_SHADOW_TIME + 16)} << 32 | uvo_rd32(&Hw, UVO_PTP_SHADOW_TIME + 8);
    }

    // Gives the simulator's own one-line description of the PTP state, taken from the device's
    // registers and not through the driver. It is empty while the source timer is disabled, and
    // tests compare it in full, so a change to the wording of that line breaks them.
    std::string Show()
    {
        std::string text;
        std::string error;
        EXPECT_TRUE(sim::WithUvoDevice(
            Session(), Function(0), [&](sim::SimUvoDevice& D) { text = sim::SimUvoPtpText(D.Registers, Function(0)); },
            &error))
            << error;
        return text;
    }
};

TEST_F(UvoTimingTest, SmaConnectorsAreSetAndReadThroughThePinController)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    // Both fields start at a value no connector setting uses, so reading zeros proves that the
    // call wrote them.
    KEL_SMA_CONFIGURATION sma{9, 9};
    ASSERT_EQ(KelGetSmaConfiguration(handle, &sma), KEL_SUCCESS);
    EXPECT_EQ(sma.Sma1, 0u);
    EXPECT_EQ(sma.Sma2, 0u);
    // The pairs move both connectors at each step and together take Sma1 through 1 to 3 and Sma2
    // through 2 to 4. Each one is read back from the pins, so an encoding that mixes the two
    // connectors up shows.
    for (const KEL_SMA_CONFIGURATION& wanted : {KEL_SMA_CONFIGURATION{2, 4}, KEL_SMA_CONFIGURATION{3, 2},
                                                KEL_SMA_CONFIGURATION{1, 3}}) {
        ASSERT_EQ(KelSetSmaConfiguration(handle, wanted), KEL_SUCCESS);
        ASSERT_EQ(KelGetSmaConfiguration(handle, &sma), KEL_SUCCESS);
        EXPECT_EQ(sma.Sma1, wanted.Sma1);
        EXPECT_EQ(sma.Sma2, wanted.Sma2);
    }
    // The two limits differ: 4 is refused for Sma1 but was accepted for Sma2 above, whose first
    // refused value is 5. The other connector is given a valid 0 each time, so the refusal can
    // only come from the value under test.
    EXPECT_EQ(KelSetSmaConfiguration(handle, KEL_SMA_CONFIGURATION{4, 0}), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelSetSmaConfiguration(handle, KEL_SMA_CONFIGURATION{0, 5}), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelGetSmaConfiguration(handle, &sma), KEL_SUCCESS);
    EXPECT_EQ(sma.Sma1, 1u) << "a refused value leaves the pins as they were";
    EXPECT_EQ(sma.Sma2, 3u);
}

TEST_F(UvoTimingTest, DpllStatusSplitsThePhaseOffset)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    KEL_CGU_DPLL_STATUS status{};
    ASSERT_EQ(KelGetCguDpllStatus(handle, 0, &status), KEL_SUCCESS);
    // The two DPLLs cover both shapes of the offset: a negative one with nothing after the whole
    // part, and a positive one that comes back as 1 and 234. The whole part carries the sign and
    // the fraction is compared as an unsigned number.
    EXPECT_EQ(status.PhaseOffsetInteger, -2500);
    EXPECT_EQ(status.PhaseOffsetFraction, 0u);
    EXPECT_EQ(status.Mode, 0u);
    EXPECT_EQ(status.ReferencePin, 8);
    EXPECT_EQ(status.DpllState[0], 1) << "locked";
    ASSERT_EQ(KelGetCguDpllStatus(handle, 1, &status), KEL_SUCCESS);
    EXPECT_EQ(status.PhaseOffsetInteger, 1);
    EXPECT_EQ(status.PhaseOffsetFraction, 234u);
    EXPECT_EQ(status.Mode, 1u);
    EXPECT_EQ(status.DpllState[2], 1) << "holdover ready";
    // A DPLL number past the unit's two gives a different status from a null result pointer, so a
    // caller can tell a refused index from a bad argument.
    EXPECT_EQ(KelGetCguDpllStatus(handle, 2, &status), 0xC86A0A02u);
    EXPECT_EQ(KelGetCguDpllStatus(handle, 0, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(UvoTimingTest, InputNamesFollowTheBoard)
{
    struct Case {
        uint16_t Device;
        uint32_t Index;
        KEL_STATUS Status;
        const char* Name;
    };
    // The valid range depends on the device: index 8 is already refused on 0x1593, while 0x1592
    // still names index 9 and refuses 10. Device 0x159B has no names of its own and answers with
    // the generic form, the word Pin and the index.
    for (const Case& row : {Case{0x1593, 4, KEL_SUCCESS, "SMA1"}, Case{0x1593, 3, KEL_SUCCESS, "Secrov_0-RCLKB"},
                            Case{0x1593, 8, KEL_INVALID_PARAMETER, ""}, Case{0x1592, 9, KEL_SUCCESS, "OCXO"},
                            Case{0x1592, 10, KEL_INVALID_PARAMETER, ""}, Case{0x159B, 3, KEL_SUCCESS, "Pin 3"}}) {
        SCOPED_TRACE(row.Index);
        KEL_ADAPTER_HANDLE handle = Board(row.Device);
        ASSERT_NE(handle, nullptr);
        // The preset text shows that a refused index still writes the buffer: the expected name
        // for those rows is the empty string, not the preset.
        char name[32] = "unwritten";
        EXPECT_EQ(KelGetCguInputName(handle, row.Index, sizeof(name), name), row.Status);
        EXPECT_STREQ(name, row.Name);
        StopAll();
    }
}

TEST_F(UvoTimingTest, TheGnssReceiverAnswersItsVersionAndRfBlocks)
{
    KEL_ADAPTER_HANDLE handle = Board(0x1592);
    ASSERT_NE(handle, nullptr);
    bool present = false;
    ASSERT_EQ(KelIsGpsPresent(handle, &present), KEL_SUCCESS);
    EXPECT_TRUE(present);

    uint8_t info[64] = {};
    // The size goes in as the buffer's capacity and comes back as the number of bytes delivered.
    // 47 is the largest capacity refused, although the answer here needs only 42 bytes.
    uint32_t size = 47;
    EXPECT_EQ(KelGpsGetInfo(handle, info, &size), KEL_INVALID_PARAMETER) << "below 48 bytes";
    size = sizeof(info);
    ASSERT_EQ(KelGpsGetInfo(handle, info, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 42u) << "the 40-byte payload and its checksum";
    // The string is built from a plain pointer and so ends at the first zero byte, which leaves
    // out the rest of the payload and the checksum.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info)), "ROM CORE 3.01 (107888)");

    struct Block {
        uint32_t Status;
        uint32_t Power;
        uint16_t Noise;
    };
    // The two blocks differ in every field, so reading the wrong block, or the right one at a
    // shifted offset, cannot pass.
    const Block blocks[] = {{2, 1, 85}, {3, 0, 120}};
    for (uint32_t index = 0; index < 2; index++) {
        KEL_GPS_RF_BLOCK_STATE state{};
        uint32_t count = 0;
        ASSERT_EQ(KelGpsGetRfBlockState(handle, index, &state, &count), KEL_SUCCESS);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(state.AntennaStatus, blocks[index].Status);
        EXPECT_EQ(state.AntennaPower, blocks[index].Power);
        EXPECT_EQ(state.Noise, blocks[index].Noise);
    }
    KEL_GPS_RF_BLOCK_STATE state{};
    uint32_t count = 0;
    // Index 2 equals the count the receiver reports, so it is refused as a bad argument. The next
    // test shows the other refusal, where the count admits the index but the bytes are not there.
    EXPECT_EQ(KelGpsGetRfBlockState(handle, 2, &state, &count), KEL_INVALID_PARAMETER);

    const uint8_t payload[] = {0x01, 0x02, 0x03};
    // The counter is read first because the version and RF polls above have already sent frames.
    // The configuration must then add exactly one, with no frame rejected for its checksum.
    const uint64_t frames = Counter("uvo.gnss.frames");
    EXPECT_EQ(KelGpsSendConfig(handle, 0x01, payload, sizeof(payload)), KEL_SUCCESS) << "acknowledged";
    EXPECT_EQ(Counter("uvo.gnss.frames"), frames + 1);
    EXPECT_EQ(Counter("uvo.gnss.bad_checksum"), 0u);
    EXPECT_EQ(KelGpsSendConfig(handle, 0x01, payload, 0), KEL_INVALID_PARAMETER);
}

// A receiver that claims more RF blocks than its message carries: a block past the bytes
// read is refused, not read past the message.
TEST_F(UvoTimingTest, AnRfBlockBeyondTheMessageReadIsRefused)
{
    KEL_ADAPTER_HANDLE handle = BoardWith(0x1592, [](sim::SimUvoDescription& Uvo) { Uvo.GnssShortRf = true; });
    ASSERT_NE(handle, nullptr);
    KEL_GPS_RF_BLOCK_STATE state{};
    uint32_t count = 0;
    // An inflated count does not spoil the blocks that did arrive: block 1 is delivered as usual
    // and the claimed count is passed on unchanged.
    ASSERT_EQ(KelGpsGetRfBlockState(handle, 1, &state, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 3u) << "as the receiver claims";
    EXPECT_EQ(state.Noise, 120u);
    // Index 2 is below the claimed count of 3 and passes that check, so only the length of the
    // message stops it. The status is an I/O failure and not an invalid parameter, because the
    // caller asked for something the receiver said it had.
    EXPECT_EQ(KelGpsGetRfBlockState(handle, 2, &state, &count), KEL_STATUS_IO_FAILURE);
}

TEST_F(UvoTimingTest, UbxFramesAreCheckedAndSplitIntoI2cWrites)
{
    const uint8_t poll[] = {0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x00, 0x00};  // the checksum still to fill
    uint8_t a = 0;
    uint8_t b = 0;
    // The sums leave out the two sync bytes and the two checksum bytes at the end. Over 0A 04 00
    // 00 the first sum runs 0A, 0E, 0E, 0E, and the second, which adds up the first, runs 0A, 18,
    // 26, 34. That gives 0x0E and 0x34.
    ASSERT_EQ(_KelUvoCalcUbxMessageChecksum(poll, sizeof(poll), &a, &b), KEL_SUCCESS);
    EXPECT_EQ(a, 0x0E);
    EXPECT_EQ(b, 0x34);
    EXPECT_EQ(_KelUvoCalcUbxMessageChecksum(poll, 0, &a, &b), KEL_INVALID_PARAMETER);

    KEL_ADAPTER_HANDLE handle = Board(0x1592);
    ASSERT_NE(handle, nullptr);
    // The raw write below runs with the tools admin queue held, so the test takes it once for all
    // the sizes and gives it back at the end. The public GPS slots need no such step from their
    // caller.
    ASSERT_EQ(_KelUvoAcquireToolsAq(handle), KEL_SUCCESS);
    // The counts are those of writes of at most five bytes: 2 bytes fit in one, 6 and 10 take two,
    // and 17 take four. A single byte is refused altogether, as the check after the loop shows.
    for (const auto& [size, writes] : {std::pair{6u, 2u}, std::pair{17u, 4u}, std::pair{2u, 1u}, std::pair{10u, 2u}}) {
        // The filler must not contain the sync bytes 0xB5 0x62, or the receiver could see the
        // start of a frame and the frame counter checked below would no longer stay at zero.
        const std::vector<uint8_t> frame(size, 0x55);
        const uint64_t before = Counter("uvo.aq.0x06E3");
        EXPECT_EQ(_KelUvoGpsWriteData(handle, frame.data(), size, false), KEL_SUCCESS);
        EXPECT_EQ(Counter("uvo.aq.0x06E3") - before, writes) << size << " bytes";
    }
    EXPECT_EQ(_KelUvoGpsWriteData(handle, poll, 1, false), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("uvo.gnss.frames"), 0u) << "bytes without a sync pair make no frame";
    _KelUvoReleaseToolsAq(handle);
}

TEST_F(UvoTimingTest, AlternateRamOutsideItsSizeIsReportedAsAFailure)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    uint32_t size = 0;
    ASSERT_EQ(KelGetAltRamSize(handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2048u);
    // The size counts 32-bit words and addresses start at zero, so 2047 is the last valid one.
    // Using it for the round trip and 2048 for the refusal pins the limit from both sides.
    ASSERT_EQ(KelWriteAltRam32(handle, 2047, 0xA5A5), KEL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(KelReadAltRam32(handle, 2047, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xA5A5u);
    EXPECT_EQ(KelReadAltRam32(handle, 2048, &value), KEL_INVALID_PARAMETER) << "refused before the module";
    // A command the firmware refuses is a failure, not a value.
    SetKnobs([](sim::SimUvoPipelineKnobs& K) {
        // The simulated firmware refuses the next command with this opcode and, with a count of
        // one, only that command. The address used is valid, so the failure comes from the
        // firmware and not from the range check.
        K.RefuseOpcode = 0x0902;
        K.RefuseCount = 1;
    });
    value = 0x1234;
    EXPECT_EQ(KelReadAltRam32(handle, 5, &value), 0xC86A2040u);
    SetKnobs([](sim::SimUvoPipelineKnobs& K) {
        K.RefuseOpcode = 0x0900;
        K.RefuseCount = 1;
    });
    // Reads and writes report a firmware refusal with statuses of their own, 0xC86A2040 and
    // 0xC86A2041, so a caller can tell which direction failed.
    EXPECT_EQ(KelWriteAltRam32(handle, 5, 1), 0xC86A2041u);
}

TEST_F(UvoTimingTest, SidebandRegistersOpenTheGateAndReachEachDestination)
{
    KEL_ADAPTER_HANDLE handle = Board(0);
    ASSERT_NE(handle, nullptr);
    uint32_t gate = 0;
    // The register is read through the simulator and not through the driver, since the test is
    // about what the driver itself does to the gate. The false argument makes this a read, and
    // true makes it a write.
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x2300F0, &gate));
    EXPECT_EQ(gate & 0xFF, 0u) << "closed at first";
    ASSERT_EQ(KelWriteSbCyvraRegister(handle, 0x104448, 2, 0xCAFE), KEL_SUCCESS);
    // The same address gets a different value at another destination. If the destination were
    // dropped on the way, this write would replace 0xCAFE and the first read below would fail.
    ASSERT_EQ(KelWriteSbCyvraRegister(handle, 0x104448, 3, 0xBEEF), KEL_SUCCESS);
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x2300F0, &gate));
    EXPECT_EQ(gate & 0xFF, 0xFFu) << "the slot opened it";
    uint32_t value = 0;
    ASSERT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xCAFEu);
    ASSERT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 3, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xBEEFu) << "each destination its own registers";
    EXPECT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 16, &value), KEL_INVALID_PARAMETER);
    // Two writes and two reads make four messages. The refused destination 16 added none, so it
    // was stopped before anything was sent.
    EXPECT_EQ(Counter("uvo.sideband.messages"), 4u);
}

// A later MAC generation has a sideband queue of its own: the messages go there, not on
// the admin queue, and reach the same targets.
TEST_F(UvoTimingTest, LaterGenerationsSendSidebandMessagesOnTheirOwnQueue)
{
    KEL_ADAPTER_HANDLE handle = Board(0x124E);
    ASSERT_NE(handle, nullptr);
    uint32_t head = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x22FD80, &head));
    // Only the movement of the queue's head is checked, so the test does not depend on how many
    // messages went through the ring while the adapter was being opened.
    const uint32_t before = head;
    ASSERT_EQ(KelWriteSbCyvraRegister(handle, 0x104448, 2, 0xCAFE), KEL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xCAFEu);
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x22FD80, &head));
    EXPECT_EQ(head, before + 2) << "two messages through the sideband queue's ring";
    EXPECT_EQ(Counter("uvo.sideband.messages"), 2u);
}

TEST_F(UvoTimingTest, PhyTimerPortRegistersTravelOverTheSideband)
{
    KEL_ADAPTER_HANDLE handle = Board(0x1590);  // a first-generation MAC: the PHY timers of model 2
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    ASSERT_EQ(hw.ptp.phy_model, 2u) << "the PHY model of this MAC type";
    uint32_t open = 0xFF;
    // The gate is opened by hand because the port register functions do not open it themselves.
    // While it is closed their sideband messages fail, as TimerCommandCodesCarryTheOwnedTimer
    // shows.
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, 0x2300F0, &open));
    struct Case {
        uint8_t Port;
        uint16_t Offset;
        uint8_t Destination;
        uint32_t Address;
    };
    // The destination is the port divided by 8, plus 2: ports 5, 12 and 17 go to 2, 3 and 4. The
    // remainders 5, 4 and 1 choose the bases 0x104000, 0x106000 and 0x82000, to which the register
    // offset is added. The bases do not rise evenly with the port, so each half of a PHY has a
    // case here.
    for (const Case& c : {Case{5, 0x448, 2, 0x104448}, Case{12, 0x408, 3, 0x106408}, Case{17, 0x40C, 4, 0x8240C}}) {
        ASSERT_EQ(uvo_write_port_phy_reg(&hw, c.Port, c.Offset, 0x1000u + c.Port, true), 0);
        uint32_t value = 0;
        // Reading back through the general sideband slot with a literal address checks the
        // port-to-address mapping on its own. If the port functions were used for both directions,
        // an error they share would go unseen.
        ASSERT_EQ(KelReadSbCyvraRegister(handle, c.Address, c.Destination, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x1000u + c.Port) << "port " << int(c.Port);
    }
    ASSERT_EQ(uvo_write_port_phy_reg(&hw, 5, 0x448, 0x12345678, true), 0);
    uint32_t value = 0;
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 5, 0x448, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(uvo_read_quad_phy_reg(&hw, 5, 0, &value), -1) << "there is no quad 5";
}

TEST_F(UvoTimingTest, ThePtpSemaphoreIsTakenByReading)
{
    KEL_ADAPTER_HANDLE handle = Board(0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    EXPECT_TRUE(uvo_ptp_lock(&hw));
    // The semaphore keeps no note of its holder, so a second attempt by the same function fails
    // like anyone else's. Code that already holds it must not call a function that takes it again.
    EXPECT_FALSE(uvo_ptp_lock(&hw)) << "held until given back";
    uvo_ptp_unlock(&hw);
    EXPECT_TRUE(uvo_ptp_lock(&hw));
    uvo_ptp_unlock(&hw);
}

TEST_F(UvoTimingTest, TheSourceTimerTakesTimeAdjustmentAndIncrement)
{
    KEL_ADAPTER_HANDLE handle = Board(0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    uint32_t open = 0xFF;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, 0x2300F0, &open));
    const uint32_t t = 0;  // the timer this function owns
    auto readTime = [&] {
        EXPECT_EQ(uvo_ptp_tmr_cmd(&hw, UVO_PTP_READ_TIME, true), 0);
        return uint64_t{uvo_rd32(&hw, 0x888F0 + 4 * t)} << 32 | uvo_rd32(&hw, 0x888E8 + 4 * t);
    };
    // The start value has bits above the low 32, so both shadow registers matter: 1 in the high
    // one and 0x23456789 in the low one.
    constexpr uint64_t start = 0x123456789ull;
    ASSERT_EQ(uvo_ptp_init_time(&hw, start, true), 0);
    // The set time and the adjustment are checked before an increment is written, because only a
    // timer that stands still can be compared exactly.
    EXPECT_EQ(readTime(), start) << "a timer without increment stands still";
    ASSERT_EQ(uvo_ptp_adj_clock(&hw, -1000, true), 0);
    EXPECT_EQ(readTime(), start - 1000);
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);  // one nanosecond per nanosecond
    KelDelayMilliseconds(5);
    const uint64_t later = readTime();
    // The lower bound is the full delay of five milliseconds. The upper one is loose, one second,
    // and is there to catch an increment that is wrong by a large factor.
    EXPECT_GE(later, start - 1000 + 5000000);
    EXPECT_LT(later, start - 1000 + 1000000000);
    EXPECT_GE(Counter("uvo.ptp.commands"), 4u);
}

// An adjustment at a time leaves the source timer alone until its time reaches the target,
// then joins it once (a step back below the target is not applied again).
TEST_F(UvoTimingTest, TheSourceTimerAdjustsWhenItReachesTheTargetTime)
{
    constexpr uint64_t start = 1000000000;
    constexpr int64_t millisecond = 1000000;
    // One step forward and one back. The step of -2 ms is smaller than the 3 ms to the target, so
    // the timer drops to 1 ms and later passes the target a second time, which is what tests that
    // the adjustment is applied only once.
    for (const int32_t adjust : {100000000, -2000000}) {
        SCOPED_TRACE(adjust);
        KEL_ADAPTER_HANDLE handle = Board(0);
        ASSERT_NE(handle, nullptr);
        uvo_hw& hw = Hw(handle);
        uvo_ptp_init_phy_model(&hw);
        uint32_t open = 0xFF;
        ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, 0x2300F0, &open));
        ASSERT_EQ(uvo_ptp_init_time(&hw, start, true), 0);
        ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);  // one nanosecond per nanosecond
        ASSERT_EQ(uvo_ptp_adj_clock_at_time(&hw, start + 3 * millisecond, adjust), 0);
        auto elapsed = [&] { return static_cast<int64_t>(SourceTime(hw) - start); };
        const int64_t before = elapsed();
        EXPECT_GE(before, 0);
        EXPECT_LT(before, 3 * millisecond) << "not adjusted before its target";
        // The waits add up, 5 ms in each round. With -2 ms the elapsed time reads about 3 ms and
        // then 8 ms, and a second adjustment would make that last value 6 ms. With +100 ms it
        // reads about 105 and 110. The margin of one millisecond allows for time the commands
        // themselves take.
        for (const int64_t waited : {5 * millisecond, 10 * millisecond}) {
            KelDelayMilliseconds(5);
            const int64_t now = elapsed();
            EXPECT_GE(now, waited + adjust);
            EXPECT_LT(now, waited + adjust + millisecond);
        }
        StopAll();
    }
}

// A first-generation MAC's port timer on PHY model 2: started with the source timer's
// increment and synchronised to it, it keeps its time with the source's as both run; the
// PHY reports its serdes speed, and its vernier measurement once the link is up.
TEST_F(UvoTimingTest, APortTimerStartsInStepWithTheSourceTimer)
{
    uvo_hw* clock = ClockStarted(0x1590);  // opens the PHY's sideband targets
    ASSERT_NE(clock, nullptr);
    uvo_hw& hw = *clock;
    // The increment is written before the port timer starts, because the start copies the source
    // timer's increment into the port.
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);
    ASSERT_EQ(uvo_ptp_init_time(&hw, 0x5000, true), 0);
    ASSERT_EQ(uvo_start_phy_timer(&hw, 0), 0);
    // The second round comes 3 ms after the first, so a port timer that was set correctly but runs
    // at another rate is found as well.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        uint64_t phy = 0;
        uint64_t phc = 0;
        ASSERT_EQ(uvo_sync_phy_timer_read(&hw, 0, &phy, &phc), 0);
        // Both timers are running, so exact equality holds only because the call samples them at
        // the same moment. Two separate reads would differ by the time between them.
        EXPECT_EQ(phy, phc);
        EXPECT_NE(phc, 0u);
        KelDelayMilliseconds(3);
    }
    EXPECT_GT(Counter("uvo.ptp.port_commands"), 0u);

    const sim::SimUvoDescription board = sim::UvoDefaultDescription(0x1590);
    // The expected speed is taken from the simulated board's own description: the lane code of
    // port 0 in the active port option. The table turns it into a speed index, for example code 4,
    // a 10G lane, into index 1. A code that is not in the table makes at() throw, which fails the
    // test.
    const uint8_t lane = board.PortOptions[board.ActiveOption].Lanes[0];
    const std::map<uint8_t, uint32_t> speedIndexOfLane = {{4, 1}, {5, 2}, {6, 5}, {7, 7}};
    uint32_t speed = 0;
    uint32_t fec = 0;
    ASSERT_EQ(uvo_get_phy_link_speed(&hw, 0, &speed, &fec), 0);
    EXPECT_EQ(speed, speedIndexOfLane.at(lane));
    uint32_t vernier = 0;
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 0, 0x4D4, &vernier), 0);
    EXPECT_EQ(vernier & 1, 1u) << "the link is up";
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 0, 0x0FC, &vernier), 0);
    EXPECT_NE(vernier, 0u) << "the PMD is aligned";
}

TEST_F(UvoTimingTest, ReadingAQuadTimestampTakesItOut)
{
    uvo_hw* clock = ClockStarted(0x1590);
    ASSERT_NE(clock, nullptr);
    uvo_hw& hw = *clock;
    // A timestamp the PHY holds at index 33 of quad 1 (bits 0-7 low, 8-39 high).
    ASSERT_EQ(uvo_write_quad_phy_reg(&hw, 1, 0xA00 + 8 * 33, 0xAB), 0);
    // Each index has two registers, 8 bytes apart from the next pair, so index 33 lies at 0xA00 +
    // 0x108 = 0xB08 and 0xB0C. The stamp is the high register shifted up by 8 with the low byte
    // below it: 0x12345678 and 0xAB give 0x12345678AB.
    ASSERT_EQ(uvo_write_quad_phy_reg(&hw, 1, 0xA04 + 8 * 33, 0x12345678), 0);
    // The ready map is two 32-bit registers: 0xCF0 holds indexes 0 to 31 and 0xCF4 holds 32 to 63.
    // Bit 1 of the second one is therefore index 33.
    ASSERT_EQ(uvo_write_quad_phy_reg(&hw, 1, 0xCF4, 1u << 1), 0);
    uint64_t ready = 0;
    ASSERT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 1, &ready), 0);
    EXPECT_EQ(ready, uint64_t{1} << 33);
    uint64_t stamp = 0;
    ASSERT_EQ(uvo_read_phy_tstamp(&hw, 1, 33, &stamp), 0);
    EXPECT_EQ(stamp, 0x12345678ABu);
    ASSERT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 1, &ready), 0);
    EXPECT_EQ(ready, 0u) << "the read cleared it";
    ASSERT_EQ(uvo_read_phy_tstamp(&hw, 1, 33, &stamp), 0);
    EXPECT_EQ(stamp, 0u);

    // Resetting the memories of the quads the capabilities name empties them.
    ASSERT_EQ(uvo_write_quad_phy_reg(&hw, 1, 0xA04 + 8 * 2, 0x55), 0);
    ASSERT_EQ(uvo_write_quad_phy_reg(&hw, 1, 0xCF0, 1u << 2), 0);
    // The first map names only quad 0, so quad 1 has to keep its stamp. The second names only quad
    // 1 and empties it. Each call resets one quad, which makes the two resets counted below.
    hw.dev_caps.lport_quad_bitmap = 0x1;
    ASSERT_EQ(uvo_ptp_reset_ts_memory(&hw), 0);
    ASSERT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 1, &ready), 0);
    EXPECT_EQ(ready, uint64_t{1} << 2) << "quad 1 is not in the map";
    hw.dev_caps.lport_quad_bitmap = 0x2;
    ASSERT_EQ(uvo_ptp_reset_ts_memory(&hw), 0);
    EXPECT_EQ(Counter("uvo.ptp.memory_resets"), 2u);
    ASSERT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 1, &ready), 0);
    EXPECT_EQ(ready, 0u);
    ASSERT_EQ(uvo_read_phy_tstamp(&hw, 1, 2, &stamp), 0);
    EXPECT_EQ(stamp, 0u);
}

// PHY model 1 (MAC type 2): its one PHY timer follows the source timer's commands over the
// sideband, and stamps a frame sent with a timestamp request in the PF port's memory,
// read through the sideband or the low-latency read.
TEST_F(UvoTimingTest, AModelOnePhyTimerStampsFramesForBothReads)
{
    KEL_ADAPTER_HANDLE handle = Engine(0x1593);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(hw.ptp.phy_model, 1u);
    // Sent on purpose before the clock is started: the frame itself goes out, but the device
    // records no stamp and counts the request as unready.
    SendStamped(handle, 5);
    EXPECT_EQ(Counter("uvo.ptp.tx_stamps_unready"), 1u) << "no stamp before the PHY timer is enabled";
    EXPECT_EQ(Show(), "") << "nothing to show before the timer is enabled";

    ASSERT_EQ(uvo_ptp_init_phc(&hw), 0);
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);
    // The low 32 bits are 0x34567000 and the adjustment of -0x1000 brings them to 0x34566000.
    // After the 2 ms delay the stamp must be at least 2000000 above that, which the last check on
    // it states.
    constexpr uint64_t start = 0x1234567000ull;  // the PHY timer takes the low 32 bits
    ASSERT_EQ(uvo_ptp_init_time(&hw, start, true), 0);
    ASSERT_EQ(uvo_ptp_adj_clock(&hw, -0x1000, true), 0);
    KelDelayMilliseconds(2);
    // The source time is read directly before the send, and the stamp has to equal it to the
    // nanosecond. This holds only while nothing between the two lets the virtual clock move on, so
    // no delay may be placed here.
    const uint64_t source = SourceTime(hw);
    SendStamped(handle, 5);
    EXPECT_GE(Counter("uvo.ptp.phy_commands"), 3u);
    uint64_t stamp = 0;
    ASSERT_EQ(uvo_read_phy_tstamp(&hw, 0, 5, &stamp), 0);
    EXPECT_EQ(stamp, source & 0xFFFFFFFF) << "the PHY timer keeps step with the source timer's low 32 bits";
    EXPECT_GT(stamp, (start & 0xFFFFFFFF) - 0x1000 + 2000000 - 1);

    // Setting this capability flag is all that moves uvo_read_phy_tstamp from the sideband to the
    // low-latency read. The same stamp can be read again this way because, unlike the quad memory
    // of model 2, a read on this model does not take it out.
    hw.dev_caps.ts_flags |= UVO_TS_DEV_LL_READ;
    uint64_t fast = 0;
    ASSERT_EQ(uvo_read_phy_tstamp(&hw, 0, 5, &fast), 0);
    EXPECT_EQ(fast, stamp | 1) << "the low-latency read marks bit 0 valid";
    EXPECT_EQ(Counter("uvo.ptp.low_latency_reads"), 1u);
    uint64_t ready = 0;
    ASSERT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 0, &ready), 0);
    // On this model every index is reported ready whether or not it holds a stamp, so the map
    // cannot be used to tell which frames have been stamped.
    EXPECT_EQ(ready, ~uint64_t{0});
    // The clear is checked through the sideband read, with the flag taken away again, so the zero
    // comes from the stamp memory itself.
    ASSERT_EQ(uvo_clear_phy_tstamp(&hw, 0, 5), 0);
    hw.dev_caps.ts_flags &= ~UVO_TS_DEV_LL_READ;
    ASSERT_EQ(uvo_read_phy_tstamp(&hw, 0, 5, &stamp), 0);
    EXPECT_EQ(stamp, 0u) << "cleared";
    EXPECT_EQ(Show(), "      ptp: timer 0 enabled, increment 0x100000000, phy model 1, phy timer enabled\n");
}

// An adjustment at a target time reaches the model-1 PHY timer at that time, as it reaches
// the source timer: stamps keep step with the source's low 32 bits before and after it.
TEST_F(UvoTimingTest, AModelOnePhyTimerAdjustsAtTheTargetTimeWithTheSource)
{
    KEL_ADAPTER_HANDLE handle = Engine(0x1593);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(uvo_ptp_init_phc(&hw), 0);
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);
    constexpr uint64_t start = 1000000000;
    constexpr int32_t adjust = 100000000;
    ASSERT_EQ(uvo_ptp_init_time(&hw, start, true), 0);
    ASSERT_EQ(uvo_ptp_adj_clock_at_time(&hw, start + 3000000, adjust), 0);
    for (const bool after : {false, true}) {
        SCOPED_TRACE(after ? "after the target" : "before the target");
        if (after) {
            KelDelayMilliseconds(5);
        }
        const uint64_t source = SourceTime(hw);
        // Before the target the source is less than 3 ms past its start, and afterwards it is at
        // least 105 ms past it. Comparing against start + adjust therefore tells the two sides
        // apart with a wide margin.
        EXPECT_EQ(source >= start + adjust, after);
        SendStamped(handle, 5);
        uint64_t stamp = 0;
        ASSERT_EQ(uvo_read_phy_tstamp(&hw, 0, 5, &stamp), 0);
        EXPECT_EQ(stamp, source & 0xFFFFFFFF);
        // The same index is used in both rounds, so the first stamp is removed to keep it from
        // being taken for the second.
        ASSERT_EQ(uvo_clear_phy_tstamp(&hw, 0, 5), 0);
    }
}

// A device whose low-latency read never answers: the read gives up after its polls.
TEST_F(UvoTimingTest, ALowLatencyReadThatNeverAnswersFails)
{
    KEL_ADAPTER_HANDLE handle = Board(0x1590);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    // Only the driver's idea of the model is changed. The device is still a 0x1590, so it never
    // answers this kind of read, and the call must return instead of waiting forever.
    hw.ptp.phy_model = UVO_PHY_MODEL_SARVEL;  // that model's read on a device without it
    hw.dev_caps.ts_flags |= UVO_TS_DEV_LL_READ;
    uint64_t stamp = 0;
    EXPECT_EQ(uvo_read_phy_tstamp(&hw, 0, 1, &stamp), UVO_ERR_NOT_READY);
}

// PHY model 3 (MAC type 3): time and increment are loaded directly, without a command;
// timestamps and their ready map are ordinary registers.
TEST_F(UvoTimingTest, AModelThreeDeviceLoadsItsTimeDirectlyAndKeepsStampsInRegisters)
{
    KEL_ADAPTER_HANDLE handle = Engine(0x12D0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(hw.ptp.phy_model, 3u);
    ASSERT_EQ(uvo_ptp_init_phc(&hw), 0);
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);
    const uint64_t commands = Counter("uvo.ptp.commands");
    // The time lies above 32 bits, so the 0xAB reaches the stamp only if all 40 bits are kept. A
    // stamp of 32 bits, as on model 1, would lose it.
    constexpr uint64_t start = 0xAB00000000ull;
    ASSERT_EQ(uvo_ptp_init_time(&hw, start, true), 0);
    EXPECT_EQ(Counter("uvo.ptp.commands"), commands) << "setting the time issues no command";
    EXPECT_EQ(Counter("uvo.ptp.direct_loads"), 2u);
    KelDelayMilliseconds(3);
    const uint64_t source = SourceTime(hw);
    EXPECT_GE(source, start + 3000000);
    EXPECT_LT(source, start + 1000000000);

    // Index 40 lies in the upper half of the ready map. Neither the read nor the refused clear
    // afterwards removes the stamp on this model, which is why the text below still shows
    // 0x10000000000, bit 40, as ready.
    EXPECT_EQ(StampOfOne(handle, 40), source & 0xFFFFFFFFFF) << "40 bits of nanoseconds";
    EXPECT_EQ(uvo_clear_phy_tstamp(&hw, 0, 40), UVO_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Show(), "      ptp: timer 0 enabled, increment 0x100000000, phy model 3, stamps ready 0x10000000000\n");
}

// On platform type 2 a model-3 device sets its time by command and reports every index ready.
TEST_F(UvoTimingTest, OnPlatformTwoAModelThreeDeviceSetsItsTimeByCommand)
{
    KEL_ADAPTER_HANDLE handle = Board(0x12D0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    // The device and its PHY model stay the same as in the test before. Changing the platform type
    // alone switches the time setting from the direct load to a command.
    hw.platform_type = 2;
    const uint64_t commands = Counter("uvo.ptp.commands");
    ASSERT_EQ(uvo_ptp_init_time(&hw, 0x5000, true), 0);
    EXPECT_EQ(Counter("uvo.ptp.commands"), commands + 1);
    uint64_t ready = 0;
    ASSERT_EQ(uvo_get_phy_tx_tstamp_ready(&hw, 0, &ready), 0);
    EXPECT_EQ(ready, ~uint64_t{0});
}

// PHY model 2: the vernier measures only with a window length and counts its delay in the
// port's unit registers; a port stamps frames only once its offsets are ready, and adds
// its total transmit offset to every stamp.
TEST_F(UvoTimingTest, AModelTwoPortStampsFramesWithItsCalibratedOffset)
{
    KEL_ADAPTER_HANDLE handle = Engine(0x1590);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(hw.ptp.phy_model, 2u);
    // The timer is enabled by a plain register write and not by uvo_ptp_init_phc, because that
    // call would also set the vernier window lengths and the case without a measurement could not
    // be reached.
    uvo_wr32(&hw, UVO_PTP_TMR_ENABLE, 1);
    uvo_wr32(&hw, UVO_PTP_SIDEBAND_GATE, 0x6);  // the PHYs' gate, without the window lengths of the clock start
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);
    ASSERT_EQ(uvo_ptp_init_time(&hw, 0x7000, true), 0);
    ASSERT_EQ(uvo_start_phy_timer(&hw, 0), 0);
    SendStamped(handle, 7);
    EXPECT_EQ(Counter("uvo.ptp.tx_stamps_unready"), 1u) << "the offsets are not ready";
    EXPECT_EQ(uvo_phy_cfg_tx_offset(&hw, 0), UVO_ERR_NOT_READY) << "no window length: nothing measured";

    ASSERT_EQ(uvo_ptp_set_vernier_wl(&hw), 0);
    uint32_t speed = 0;
    ASSERT_EQ(uvo_get_phy_link_speed(&hw, 0, &speed, nullptr), 0);
    // The speed decides which pair of unit registers and which vernier register are in use, so
    // every later access to them has to make the same choice.
    const bool rs = speed >= 6;  // 50G-RS and 100G-RS measure in their deskew units
    uint64_t par = 0;
    uint64_t pcs = 0;
    uint64_t vernier = 0;
    ASSERT_EQ(uvo_read_40b_port_reg(&hw, 0, rs ? UVO_PTP_TX_DESKEW_PAR : UVO_PTP_TX_PAR_UNITS, &par), 0);
    ASSERT_EQ(uvo_read_40b_port_reg(&hw, 0, rs ? UVO_PTP_TX_DESKEW_PCS : UVO_PTP_TX_PCS_UNITS, &pcs), 0);
    ASSERT_EQ(uvo_read_64b_port_reg(&hw, 0, rs ? UVO_PTP_TX_VERNIER_B : UVO_PTP_TX_VERNIER_A, &vernier), 0);
    EXPECT_NE(par + pcs, 0u) << "the start wrote the units";
    // The simulated PHY measures three parallel units and two PCS units of delay. Both factors
    // differ, so swapping the two unit registers changes the result unless the units happen to be
    // equal.
    EXPECT_EQ(vernier, 3 * par + 2 * pcs);
    ASSERT_EQ(uvo_phy_cfg_tx_offset(&hw, 0), 0);
    uint64_t offset = 0;
    ASSERT_EQ(uvo_read_64b_port_reg(&hw, 0, UVO_PTP_TOTAL_TX_OFFSET, &offset), 0);
    EXPECT_GT(offset, vernier) << "the fixed delay and the measured one";

    // A zero increment stops the source and port timers together. It is written only now because
    // the port's units were set by the start from the earlier increment.
    ASSERT_EQ(uvo_ptp_write_incval(&hw, 0, true), 0);  // the timers stand still: the stamp can be told exactly
    uint64_t phy = 0;
    uint64_t phc = 0;
    ASSERT_EQ(uvo_sync_phy_timer_read(&hw, 0, &phy, &phc), 0);
    // The port time has 32 bits below the nanosecond, and dropping 24 of them leaves 8, hence the
    // step of 1/256 ns. An offset of one nanosecond, 1 << 32, raises the stamp by 256. StampOfOne
    // also takes the stamp out, so the text below shows no stamp ready.
    EXPECT_EQ(StampOfOne(handle, 7), ((phy + offset) >> 24) & 0xFFFFFFFFFF) << "the port's time and offset, in 1/256 ns";
    EXPECT_EQ(Show(), "      ptp: timer 0 enabled, increment 0x0, phy model 2, port 0 timer running, offsets "
                      "ready, stamps ready 0x0\n");
    const uint64_t messages = Counter("uvo.sideband.messages");
    EXPECT_EQ(uvo_phy_cfg_tx_offset(&hw, 0), 0);
    EXPECT_EQ(Counter("uvo.sideband.messages"), messages + 1) << "calibrated already: only the ready mark is read";
    ASSERT_EQ(uvo_phy_cfg_rx_offset(&hw, 0), 0);
    uint32_t rxReady = 0;
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 0, UVO_PTP_RX_OFFSET_READY, &rxReady), 0);
    EXPECT_EQ(rxReady, 1u);
    ASSERT_EQ(uvo_ptp_clear_offset_ready(&hw), 0);
    // Calibration has to be repeated once the ready marks are cleared. Until then frames are sent
    // but not stamped, as at the beginning of the test.
    SendStamped(handle, 8);
    EXPECT_EQ(Counter("uvo.ptp.tx_stamps_unready"), 2u) << "the marks were cleared";

    // Without units the vernier has nothing to count in.
    for (uint16_t unit : {UVO_PTP_TX_PAR_UNITS, UVO_PTP_TX_PCS_UNITS, UVO_PTP_TX_DESKEW_PAR, UVO_PTP_TX_DESKEW_PCS}) {
        // All four unit registers are cleared, so the result does not depend on whether this
        // port's speed uses the deskew pair. The measurement then comes to 3 * 0 + 2 * 0.
        ASSERT_EQ(uvo_write_40b_port_reg(&hw, 0, unit, 0), 0);
    }
    ASSERT_EQ(uvo_read_64b_port_reg(&hw, 0, rs ? UVO_PTP_TX_VERNIER_B : UVO_PTP_TX_VERNIER_A, &vernier), 0);
    EXPECT_EQ(vernier, 0u);
}

// The port timer's clock ratios with time reference 4 and its nominal increment, on a 10G
// port: T = 830078125 x 0x134679ACE in unsigned 64-bit arithmetic.
TEST_F(UvoTimingTest, APortTimerStartWritesItsClockRatiosFromTheTimeReference)
{
    Start({}, 0x1590, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Uvo.PortOptions[function.Uvo.ActiveOption].Lanes[0] = 4;  // 10G
        }
    });
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    // The time reference selects the clock rate the ratios are worked out from. It is set before
    // the clock and the port timer are started, since the start writes the ratios.
    hw.func_caps.clk_freq = 4;
    ASSERT_EQ(uvo_ptp_init_phc(&hw), 0);
    ASSERT_EQ(uvo_ptp_write_incval(&hw, 0x134679ACE, true), 0);
    ASSERT_EQ(uvo_start_phy_timer(&hw, 0), 0);
    uint32_t speed = 0;
    ASSERT_EQ(uvo_get_phy_link_speed(&hw, 0, &speed, nullptr), 0);
    ASSERT_EQ(speed, 1u);
    uint64_t value = 0;
    ASSERT_EQ(uvo_read_64b_port_reg(&hw, 0, UVO_PTP_UIX66_10G_40G, &value), 0);
    // T is very nearly 2^32 * 10^9, one second in units of 2^-32 ns. At 10.3125 Gb/s, 66 bits last
    // 6.4 ns, and 6.4 * 2^32 = 27487790694.4, cut to a whole number.
    EXPECT_EQ(value, 27487790694u);
    ASSERT_EQ(uvo_read_64b_port_reg(&hw, 0, UVO_PTP_UIX66_25G_100G, &value), 0);
    // The same 66 bits at 25.78125 Gb/s last 2.56 ns: 2.56 * 2^32 = 10995116277.76, again cut and
    // not rounded. Both ratios are written whatever the port's own speed is.
    EXPECT_EQ(value, 10995116277u);
    ASSERT_EQ(uvo_read_40b_port_reg(&hw, 0, UVO_PTP_TX_PAR_UNITS, &value), 0);
    // This unit is the time of 40 bits at the port's 10.3125 Gb/s: 40 / 10.3125 = 3.8788 ns, and
    // times 2^32 that is 16659267087.
    EXPECT_EQ(value, 16659267087u);
    ASSERT_EQ(uvo_read_port_incval(&hw, 0, &value), 0);
    EXPECT_EQ(value, 0x134679ACEu) << "the source timer's increment";
}

TEST_F(UvoTimingTest, TimerCommandCodesCarryTheOwnedTimer)
{
    KEL_ADAPTER_HANDLE handle = Board(0x1590);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    struct Case {
        uint32_t Command;
        bool SecondTimer;
        uint32_t Source;
        uint32_t Port;
    };
    // For the source timer the second timer is chosen by 0x100, for the ports by bit 3:
    // adjust-at-time goes from 0x0C to 0x10C and from 5 to 13. The no-operation still gives the
    // source the read code 0x80, but the ports get 0. An unknown command, 9, gives 0 for both,
    // without even the timer choice.
    for (const Case& c : {Case{UVO_PTP_INIT_TIME, false, 0x01, 1}, Case{UVO_PTP_ADJ_TIME_AT_TIME, false, 0x0C, 5},
                          Case{UVO_PTP_ADJ_TIME_AT_TIME, true, 0x10C, 5 | 1 << 3}, Case{UVO_PTP_READ_TIME, true, 0x180, 7 | 1 << 3},
                          Case{UVO_PTP_NOP, false, 0x80, 0}, Case{9, true, 0, 0}}) {
        SCOPED_TRACE(c.Command);
        hw.func_caps.ts_flags = c.SecondTimer ? UVO_TS_FUNC_TMR_INDEX_OWNED : 0;
        EXPECT_EQ(uvo_ptp_src_cmd(&hw, c.Command), c.Source);
        EXPECT_EQ(uvo_ptp_port_cmd_code(&hw, c.Command), c.Port);
    }
    hw.func_caps.ts_flags = 0;
    // The PHYs' gate is still closed: the ports cannot be prepared and nothing is triggered.
    const uint64_t commands = Counter("uvo.ptp.commands");
    // The ports are prepared before the source timer is triggered, and an error there ends the
    // call. In that order a command never runs on the source timer alone and leaves the ports
    // behind.
    EXPECT_NE(uvo_ptp_tmr_cmd(&hw, UVO_PTP_READ_TIME, true), 0);
    EXPECT_EQ(Counter("uvo.ptp.commands"), commands);
    EXPECT_GT(Counter("uvo.sideband.gate_closed"), 0u);
}

// What the timer operations leave in the PHY's port and quad registers on model 2.
TEST_F(UvoTimingTest, TimerOperationsLeaveTheirPortAndQuadRegisters)
{
    uvo_hw* clock = ClockStarted(0x1590);
    ASSERT_NE(clock, nullptr);
    uvo_hw& hw = *clock;
    uint32_t value = 0;
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 1, UVO_PTP_VERNIER_WINDOW, &value), 0);
    EXPECT_EQ(value, 0x111EDu) << "every enabled port's window length";

    // The register starts with its upper half set, and those bits do not come back. The threshold
    // 0x45 is cut to 6 bits, which leaves 5, so the result is 0x1FF | 0xA00 | 0x8000 = 0x8BFF.
    // Switching the interrupt off clears only bit 15 and leaves the threshold as it was.
    ASSERT_EQ(uvo_write_quad_phy_reg(&hw, 0, UVO_PTP_QUAD_MEMORY_GLOBAL, 0xFFFF01FF), 0);
    ASSERT_EQ(uvo_phy_cfg_intr(&hw, 0, true, 0x45), 0);
    ASSERT_EQ(uvo_read_quad_phy_reg(&hw, 0, UVO_PTP_QUAD_MEMORY_GLOBAL, &value), 0);
    EXPECT_EQ(value, 0x1FFu | 0x05u << 9 | 1u << 15) << "bits 0-8 kept, a 6-bit threshold, enabled";
    ASSERT_EQ(uvo_phy_cfg_intr(&hw, 0, false, 0), 0);
    ASSERT_EQ(uvo_read_quad_phy_reg(&hw, 0, UVO_PTP_QUAD_MEMORY_GLOBAL, &value), 0);
    EXPECT_EQ(value, 0x1FFu | 0x05u << 9);

    // The ports take only the low 32 bits of the target as nanoseconds: 0x123456789A becomes
    // 0x3456789A in the high register, with a zero fraction in the low one.
    ASSERT_EQ(uvo_ptp_adj_clock_at_time(&hw, 0x123456789A, -5), 0);
    for (const auto& [offset, expected] : {std::pair{UVO_PTP_TX_TARGET_LOW, 0u}, std::pair{UVO_PTP_TX_TARGET_HIGH, 0x3456789Au},
                                           std::pair{UVO_PTP_RX_TARGET_HIGH, 0x3456789Au}}) {
        ASSERT_EQ(uvo_read_port_phy_reg(&hw, 2, offset, &value), 0);
        EXPECT_EQ(value, expected) << std::hex << offset;
    }
    uint64_t increment = 0;
    ASSERT_EQ(uvo_read_64b_port_reg(&hw, 2, UVO_PTP_TX_TIME_INCREMENT, &increment), 0);
    // The adjustment is in nanoseconds and stands above 32 fraction bits, so -5 is written as
    // 0xFFFFFFFB00000000.
    EXPECT_EQ(increment, static_cast<uint64_t>(int64_t{-5}) << 32);

    // The port is given other state bits first, so the exact comparison below shows that stopping
    // clears them and does not just add the reset bit.
    ASSERT_EQ(uvo_write_port_phy_reg(&hw, 0, UVO_PTP_PORT_STATE, 0x5, true), 0);
    ASSERT_EQ(uvo_stop_phy_timer(&hw, 0, true), 0);
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 0, UVO_PTP_PORT_STATE, &value), 0);
    EXPECT_EQ(value, UVO_PTP_PS_SOFT_RESET) << "stopped, clock off, soft reset";

    ASSERT_TRUE(uvo_ptp_lock(&hw));  // someone else holds the semaphore
    // The locked form takes the semaphore itself and gives up if it cannot have it. A caller must
    // therefore not hold the semaphore when calling it, and has to expect this error while another
    // function does.
    EXPECT_EQ(uvo_ptp_write_incval_locked(&hw, uint64_t{1} << 32, true), UVO_ERR_NOT_READY);
    uvo_ptp_unlock(&hw);
    EXPECT_EQ(uvo_ptp_write_incval_locked(&hw, uint64_t{1} << 32, true), 0);
    EXPECT_EQ(uvo_ptp_read_src_incval(&hw), uint64_t{1} << 32);
    uint64_t dummy = 0;
    EXPECT_EQ(uvo_read_64b_port_reg(&hw, 0, UVO_PTP_PORT_STATE, &dummy), UVO_ERR_PARAM) << "not a 64-bit pair";
}

TEST_F(UvoTimingTest, TheClockUnitNamesItsPinsAndStates)
{
    struct Case {
        uint16_t Device;
        uint8_t Part;
        std::vector<std::pair<uint8_t, std::string>> Outputs;
    };
    // Each list ends with the first index past the part's outputs: 10 for part 0x24 and 8 for part
    // 0x25. The same name sits at different indexes on the two parts, so a lookup in the wrong
    // table is noticed.
    for (const Case& c : {Case{0x1592, 0x24, {{1, "INT_PPS_OUT"}, {9, "OCXO"}, {10, "invalid"}}},
                          Case{0x1593, 0x25, {{7, "INT_PPS_OUT"}, {8, "invalid"}}}}) {
        SCOPED_TRACE(c.Device);
        KEL_ADAPTER_HANDLE handle = Board(c.Device);
        ASSERT_NE(handle, nullptr);
        uvo_hw& hw = Hw(handle);
        EXPECT_STREQ(uvo_cgu_get_output_pin_name(&hw, 1), "invalid") << "no part known yet";
        // Output names depend on the detected part, so this has to run before any of them is asked
        // for. Until then every index is invalid, as the line above checks for index 1.
        ASSERT_TRUE(uvo_cgu_detect_part(&hw));
        EXPECT_EQ(hw.ptp.cgu_part, c.Part);
        for (const auto& [index, name] : c.Outputs) {
            EXPECT_EQ(uvo_cgu_get_output_pin_name(&hw, index), name) << int(index);
        }
        // DPLL 0 locked on reference 8; DPLL 1 locked with holdover acquired on reference 1.
        uint8_t pin = 0;
        int64_t phase = 0;
        // The last argument is the state from the previous call. The DPLL is locked here, so
        // passing holdover or free run does not change the answer. It matters only for an unlocked
        // DPLL, which AnUnlockedDpllHoldsOverOnlyAfterHoldover covers.
        EXPECT_EQ(uvo_get_cgu_state(&hw, 0, &pin, &phase, UVO_CGU_STATE_HOLDOVER), UVO_CGU_STATE_LOCKED);
        EXPECT_EQ(pin, 8u);
        EXPECT_EQ(uvo_get_cgu_state(&hw, 1, &pin, &phase, UVO_CGU_STATE_FREERUN), UVO_CGU_STATE_LOCKED_HO_ACQ);
        EXPECT_EQ(pin, 1u);
        EXPECT_EQ(uvo_get_cgu_state(&hw, 2, &pin, &phase, UVO_CGU_STATE_LOCKED), UVO_CGU_STATE_INVALID);
        StopAll();
    }
    EXPECT_STREQ(uvo_cgu_get_input_pin_name(0), "Qpx-SDP22");
    EXPECT_STREQ(uvo_cgu_get_input_pin_name(9), "OCXO");
    // This function takes no device and its single table has ten inputs. The limit for a given
    // board, such as eight inputs on 0x1593, is applied by KelGetCguInputName.
    EXPECT_STREQ(uvo_cgu_get_input_pin_name(10), "invalid");
    const char* const states[] = {"invalid", "freerun", "locked", "locked_ho_acq", "holdover", "unknown"};
    // The position in the array is the state's number, and the last entry is one past the known
    // states, which gives the name unknown.
    for (uint32_t state = 0; state < std::size(states); state++) {
        EXPECT_STREQ(uvo_cgu_state_name(state), states[state]);
    }
}

// A clock-unit event turns its error reporting back on; the unit's byte registers are
// written seven bytes at most and read sixteen at a time.
TEST_F(UvoTimingTest, TheClockUnitReportsAgainAfterAnEventAndKeepsItsRegisters)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    // Turning the reports off takes one command with opcode 0x0C60, and the event handler must
    // answer with a second one. That makes the count of two below.
    ASSERT_EQ(uvo_aq_cfg_cgu_err(&hw, false, false, nullptr), 0);
    uvo_cgu_event(&hw, 0x3);
    EXPECT_EQ(Counter("uvo.aq.0x0C60"), 2u);
    EXPECT_EQ(hw.adminq.last_send_status, 0u) << "answered";

    const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(uvo_aq_write_cgu_reg(&hw, 0x0122, 7, bytes), 0);
    uint8_t read[16] = {};
    // The read starts two bytes before the written ones, so they must appear from position 2 with
    // zeros around them. This shows that the write began at the right address and went no further
    // than its seven bytes.
    ASSERT_EQ(uvo_aq_read_cgu_reg(&hw, 0x0120, 16, read), 0);
    const uint8_t expected[16] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::vector<uint8_t>(std::begin(read), std::end(read)),
              std::vector<uint8_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(uvo_aq_write_cgu_reg(&hw, 0x0122, 8, bytes), UVO_ERR_PARAM);
}

// The pin controller is looked up once and kept; a board without one never gets a handle.
TEST_F(UvoTimingTest, ThePinControllerIsFoundOnceOnItsBoards)
{
    for (const auto& [device, found] : {std::pair{uint16_t{0x1593}, true}, std::pair{uint16_t{0x1591}, false}}) {
        SCOPED_TRACE(device);
        KEL_ADAPTER_HANDLE handle = Board(device);
        ASSERT_NE(handle, nullptr);
        uvo_hw& hw = Hw(handle);
        uint16_t controller = 0;
        if (!found) {
            EXPECT_EQ(uvo_get_pin_ctrl_handle(&hw, &controller), UVO_ERR_NOT_SUPPORTED);
            EXPECT_FALSE(uvo_pin_ctrl_present(&hw));
            StopAll();
            continue;
        }
        uint8_t sma = 0;
        // The first access looks the controller up. The lookup counter is read only after it, so a
        // second lookup by the write or the read that follows would show.
        ASSERT_EQ(uvo_read_sma_ctrl(&hw, &sma), 0);
        const uint64_t lookups = Counter("uvo.aq.0x06E1");
        // Bits 3 to 7 stand for pins 11 to 15, each inverted. 0x88 has bits 3 and 7 set, so pins
        // 11 and 15 are at 0 and the three between them at 1.
        ASSERT_EQ(uvo_write_sma_ctrl(&hw, 0x88), 0);
        ASSERT_EQ(uvo_read_sma_ctrl(&hw, &sma), 0);
        EXPECT_EQ(sma, 0x88) << "pins 11-15 at 0, 1, 1, 1, 0";
        EXPECT_EQ(Counter("uvo.aq.0x06E1"), lookups) << "the handle is kept";
        ASSERT_EQ(uvo_get_pin_ctrl_handle(&hw, &controller), 0);
        EXPECT_EQ(controller, hw.ptp.pin_ctrl_handle);
        StopAll();
    }
}

TEST_F(UvoTimingTest, ClockUnitInputsKeepFrequencyAndPhaseDelaySetApart)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    KEL_CGU_INPUT_CONFIG wanted{};
    // The low half is the frequency and the high half the signed delay. With 10000000 Hz and -250
    // the word is 0xFFFFFF0600989680, so a delay that is lost or extended wrongly changes the
    // upper digits only.
    wanted.FrequencyAndPhaseDelay = uint64_t{static_cast<uint32_t>(-250)} << 32 | 10000000u;
    wanted.Esync = 1;
    wanted.Flags2Bit0 = 1;
    ASSERT_EQ(KelSetCguInputConfig(handle, 3, &wanted), KEL_SUCCESS);
    KEL_CGU_INPUT_CONFIG input{};
    ASSERT_EQ(KelGetCguInputConfig(handle, 3, &input), KEL_SUCCESS);
    EXPECT_EQ(input.FrequencyAndPhaseDelay, wanted.FrequencyAndPhaseDelay)
        << "the frequency of the first command stays when the second sets the delay";
    EXPECT_EQ(input.Esync, 1);
    EXPECT_EQ(input.Flags2Bit0, 1);
    EXPECT_EQ(input.StatusAndType, 0x0100) << "valid, a reference clock";
    ASSERT_EQ(KelGetCguInputConfig(handle, 4, &input), KEL_SUCCESS);
    EXPECT_EQ(input.FrequencyAndPhaseDelay, 0u) << "another input is untouched";
    EXPECT_EQ(KelGetCguInputConfig(handle, 16, &input), 0xC86A0A02u) << "past the unit's inputs";
    EXPECT_EQ(KelGetCguInputConfig(handle, 0, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(UvoTimingTest, ClockUnitOutputsFollowTheirSource)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    KEL_CGU_INPUT_CONFIG input{};
    // Input 5 is set up before the output that uses it, since the output reports its source's
    // frequency as SecondValue. The 1 Hz also cannot be mistaken for the output's own 25 MHz.
    input.FrequencyAndPhaseDelay = 1;  // 1 Hz: a pulse per second
    ASSERT_EQ(KelSetCguInputConfig(handle, 5, &input), KEL_SUCCESS);
    KEL_CGU_OUTPUT_CONFIG wanted{};
    wanted.FlagBit0 = 1;
    wanted.FlagBit1 = 1;
    wanted.Source = 5;
    wanted.Frequency = 25000000;
    ASSERT_EQ(KelSetCguOutputConfig(handle, 2, &wanted), KEL_SUCCESS);
    KEL_CGU_OUTPUT_CONFIG output{};
    // A reading does not fill this field in, so it is preset to a value the test can recognise. A
    // caller who wants a meaningful delay cannot take it from this call.
    output.PhaseDelay = 77;
    ASSERT_EQ(KelGetCguOutputConfig(handle, 2, &output), KEL_SUCCESS);
    EXPECT_EQ(output.FlagBit0, 1);
    EXPECT_EQ(output.FlagBit1, 1);
    // The bit comes back set although the request left it clear, because 0x1C contains bit 2. A
    // caller cannot switch it off through this slot.
    EXPECT_EQ(output.FlagBit2, 1) << "0x1C is always sent";
    EXPECT_EQ(output.Source, 5);
    EXPECT_EQ(output.Frequency, 25000000u);
    EXPECT_EQ(output.SecondValue, 1u) << "the source's frequency";
    EXPECT_EQ(output.PhaseDelay, 77u) << "kept from the caller";
    EXPECT_EQ(KelGetCguOutputConfig(handle, 16, &output), 0xC86A0A02u);
}

TEST_F(UvoTimingTest, ClockUnitPrioritiesAndAbilities)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    // Reference 3 gets a different priority on each DPLL, and the third step changes another
    // reference on DPLL 0. The reads below then show that neither the other DPLL nor the
    // neighbouring reference has overwritten the first value.
    for (const auto& [dpll, reference, priority] : {std::tuple{0u, 3u, 2u}, std::tuple{1u, 3u, 9u}, std::tuple{0u, 4u, 1u}}) {
        ASSERT_EQ(KelSetCguReferencePriority(handle, dpll, reference, priority), KEL_SUCCESS);
    }
    uint32_t priority = 0;
    ASSERT_EQ(KelGetCguReferencePriority(handle, 0, 3, &priority), KEL_SUCCESS);
    EXPECT_EQ(priority, 2u);
    ASSERT_EQ(KelGetCguReferencePriority(handle, 1, 3, &priority), KEL_SUCCESS);
    EXPECT_EQ(priority, 9u) << "each DPLL has its own priorities";
    EXPECT_EQ(KelSetCguReferencePriority(handle, 2, 0, 1), 0xC86A0A02u) << "two DPLLs";
    EXPECT_EQ(KelGetCguReferencePriority(handle, 0, 16, &priority), 0xC86A0A02u);

    KEL_CGU_ABILITIES abilities{};
    ASSERT_EQ(KelGetCguAbilities(handle, &abilities), KEL_SUCCESS);
    // The counts are packed one to a byte: 0x10 for the inputs, 0x10 for the outputs and 0x02 for
    // the DPLLs. The top byte is masked off because it is not part of them.
    EXPECT_EQ(abilities.First & 0xFFFFFF, 0x021010u) << "16 inputs, 16 outputs, 2 DPLLs";
    EXPECT_EQ(abilities.Fourth, 3);

    KEL_ADAPTER_HANDLE plain = nullptr;
    // The first board has to be stopped before another is started, and its handle is not used
    // after this point.
    StopAll();
    plain = Board(0x159B);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(KelGetCguAbilities(plain, &abilities), 0xC86A0A02u) << "no clock unit on this board";
}

TEST_F(UvoTimingTest, TheRecoveredClockOutputIsSwitchedPerOutput)
{
    KEL_ADAPTER_HANDLE handle = Board(0x159B);
    ASSERT_NE(handle, nullptr);
    // Preset to true, so the false that follows must have been written by the call.
    bool enabled = true;
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(handle, 0, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(KelSetPhyRecoveredClockOutput(handle, 1, true), KEL_SUCCESS);
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(handle, 1, &enabled), KEL_SUCCESS);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(handle, 0, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled) << "the other output stays off";
    ASSERT_EQ(KelSetPhyRecoveredClockOutput(handle, 1, false), KEL_SUCCESS);
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(handle, 1, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled);
    // The outputs are 0 and 1, so 2 is the first one refused. The status is the one the clock unit
    // slots also give for an index past their range.
    EXPECT_EQ(KelSetPhyRecoveredClockOutput(handle, 2, true), 0xC86A0A02u);
    EXPECT_EQ(KelGetPhyRecoveredClockOutput(handle, 0, nullptr), KEL_INVALID_PARAMETER);
}

// ---- small device slots ----

using UvoDeviceSlotTest = UvoTxRxTest;

// Unlocked DPLLs keep holdover after holdover or an acquired lock, and run free otherwise.
TEST_F(UvoTimingTest, AnUnlockedDpllHoldsOverOnlyAfterHoldover)
{
    KEL_ADAPTER_HANDLE handle = BoardWith(0x1593, [](sim::SimUvoDescription& Uvo) { Uvo.DpllUnlocked = true; });
    ASSERT_NE(handle, nullptr);
    // Each pair is the state before and the state expected now. A plain lock is not enough for
    // holdover, because none had been acquired yet, so it falls back to free run just as an
    // invalid earlier state does.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {UVO_CGU_STATE_HOLDOVER, UVO_CGU_STATE_HOLDOVER}, {UVO_CGU_STATE_LOCKED_HO_ACQ, UVO_CGU_STATE_HOLDOVER},
        {UVO_CGU_STATE_FREERUN, UVO_CGU_STATE_FREERUN},   {UVO_CGU_STATE_LOCKED, UVO_CGU_STATE_FREERUN},
        {UVO_CGU_STATE_INVALID, UVO_CGU_STATE_FREERUN},
    };
    for (const auto& [previous, state] : cases) {
        for (uint8_t dpll = 0; dpll < 2; dpll++) {
            uint8_t pin = 0;
            int64_t phase = 0;
            EXPECT_EQ(uvo_get_cgu_state(&Hw(handle), dpll, &pin, &phase, previous), state)
                << "DPLL " << int{dpll} << " after state " << previous;
        }
    }
}

// The image's block holds seven entries (bits 15 counted; mask bits 1, 2, 1, 4, 0, 8, 16 in bits 6-14).
TEST_F(UvoTimingTest, ThePinConfigurationIsReadFromTheNvmBlock)
{
    struct Case {
        bool Unset;
        uint16_t Count;
        uint8_t Valid, CountA, CountB, Entries;
    };
    // CountB is the number of different mask bits in the entries used. The first three masks are
    // 1, 2 and 1, which makes 2, and all seven give 1, 2, 4, 8 and 16, which makes 5. A stored
    // count of 9 is cut to the seven entries the block holds, and an unset block reports nothing
    // as valid.
    for (const Case& c : {Case{false, 3, 1, 4, 2, 3}, Case{true, 3, 0, 0, 0, 0}, Case{false, 9, 1, 8, 5, 7},
                          Case{false, 0, 1, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "unset " << c.Unset << " count " << c.Count);
        KEL_ADAPTER_HANDLE handle = BoardWith(0x1593, [&](sim::SimUvoDescription& Uvo) {
            Uvo.SdpPinsUnset = c.Unset;
            Uvo.SdpPinCount = c.Count;
        });
        ASSERT_NE(handle, nullptr);
        uint8_t valid = 9, countA = 9, countB = 9, used = 0;
        uint16_t entries[7] = {};
        ASSERT_EQ(uvo_read_sdp_pin_cfg(&Hw(handle), &valid, &countA, &countB, entries, &used), 0);
        EXPECT_EQ(valid, c.Valid);
        EXPECT_EQ(countA, c.CountA);
        EXPECT_EQ(countB, c.CountB);
        EXPECT_EQ(used, c.Entries);
        // The array is filled from the block whatever the count says: entry 6 is there even with a
        // count of 0 or 3. Callers must go by the number of used entries and not by what the array
        // contains.
        if (c.Valid != 0) {
            EXPECT_EQ(entries[0], 0x8040u);
            EXPECT_EQ(entries[6], 0x0400u);
        }
        StopAll();
    }
}

TEST_F(UvoDeviceSlotTest, WakeUpFilterControlSetsItsBitsAndTheModeWord)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    // Only bits 0, 1 and 3 of the mode reach the register: 0xF00FF becomes 0xB, which is 11, and 5
    // becomes 1 because bit 2 is dropped.
    for (const auto& [mode, word] : {std::pair{2u, 2u}, std::pair{0xF00FFu, 11u}, std::pair{5u, 1u}}) {
        SCOPED_TRACE(mode);
        // The preset low bits show that the register is changed and not overwritten. It is written
        // again in each round because the call leaves bits 16 to 23 set.
        SetReg(0x9DEE4, 0x1234);
        ASSERT_EQ(KelSetWakeUpFilterControl(handle, mode), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x9DC00), word);
        EXPECT_EQ(Reg(0xB8080) & 1, 1u);
        EXPECT_EQ(Reg(0x9DC80) & 0x20, 0x20u);
        EXPECT_EQ(Reg(0x9DEE4), 0xFF1234u) << "bits 16-23 set, the rest kept";
    }
}

// The register slots' range ends below 0x800000, and a read of the failed-read pattern is
// reported although its value is delivered.
TEST_F(UvoDeviceSlotTest, RegisterSlotsRefuseTheirRangeEndAndTheFailedReadPattern)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    uint32_t value = 0;
    // 0x7FFFFC is the last 32-bit register below the limit, so this and 0x800000 mark the border
    // from both sides.
    EXPECT_EQ(KelWriteMacRegister32(handle, 0x7FFFFC, 0x1234), KEL_SUCCESS);
    EXPECT_EQ(KelReadMacRegister32(handle, 0x7FFFFC, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(KelReadMacRegister32(handle, 0x800000, &value), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    EXPECT_EQ(KelWriteMacRegister32(handle, 0x800000, 1), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    SetReg(0x7FFFF8, 0xDEADBEEF);
    // The status is the same one an address past the end gets, so it does not by itself mean that
    // the address was wrong. A register that really holds this pattern is reported in the same
    // way.
    EXPECT_EQ(KelReadMacRegister32(handle, 0x7FFFF8, &value), KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE);
    EXPECT_EQ(value, 0xDEADBEEFu);
}

TEST_F(UvoDeviceSlotTest, WakeUpStatusCountsOnlyWithItsValidBit)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    // Bit 2 is the valid bit. 7 adds bits 0 and 1 to the caller's 0x10 and gives 0x13, 5 adds only
    // bit 0, and 3 has causes but no valid bit, so the flags stay at 0x10.
    for (const auto& [status, expected] : {std::pair{0x7u, 0x13u}, std::pair{0x5u, 0x11u}, std::pair{0x3u, 0x10u}}) {
        SCOPED_TRACE(status);
        // The device records its causes itself (a host write clears them): set from inside.
        ASSERT_TRUE(sim::UvoVisitDevice(Session(), Function(0), [&](sim::SimDeviceVisit& V) { V.Set(0x9DB80, status); }));
        uint32_t flags = 0x10;  // what the caller had: only added to
        ASSERT_EQ(KelGetWakeUpStatus(handle, &flags), KEL_SUCCESS);
        EXPECT_EQ(flags, expected);
    }
    EXPECT_EQ(KelGetWakeUpStatus(handle, nullptr), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelClearWakeUpStatus(handle), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x9DB80), 0u) << "every bit written as one is cleared";
}

TEST_F(UvoDeviceSlotTest, InterruptsSwitchTheCommandRegisterAndThePfBit)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    // The third round shows that switching interrupts off can be undone and that neither bit stays
    // stuck.
    for (const bool enable : {true, false, true}) {
        SCOPED_TRACE(enable);
        ASSERT_EQ(KelEnableInterrupts(handle, enable), KEL_SUCCESS);
        uint16_t command = 0;
        ASSERT_EQ(KelReadPciConfig16(handle->Location, 4, &command), KEL_SUCCESS);
        // The two bits have opposite senses: the PCI command bit disables interrupts when set,
        // while bit 2 of the PF register enables them. Both have to change in the same call.
        EXPECT_EQ((command & 0x400) == 0, enable) << "interrupt disable is bit 10";
        EXPECT_EQ((Reg(0x9DF00) & 4) != 0, enable);
    }
}

TEST_F(UvoDeviceSlotTest, TheLedBlinksForTheSecondsAskedAndIsRestored)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    // The duration is measured on the simulated host's clock, so the test takes no real time. One
    // blink command and one restore are expected, however many seconds are asked for.
    const uint64_t before = Session().Host.VirtualNanoseconds;
    ASSERT_EQ(KelBlinkAdapterLed(handle, 2, 0), KEL_SUCCESS);
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, 2000000000u) << "two seconds on the virtual clock";
    EXPECT_EQ(Counter("uvo.led.blink"), 1u);
    EXPECT_EQ(Counter("uvo.led.restore"), 1u);
}

TEST_F(UvoDeviceSlotTest, TheSerialNumberComesFromItsCapability)
{
    constexpr uint64_t number = 0x1122334455667788;
    Start({}, 0, [&](sim::SimHost& Host) {
        sim::SimPcieFunction entry;
        entry.Address = Host.FindFunction(0, Bus, 0, 0)->Address();
        entry.SerialNumber = number;
        // An entry already present for this address is removed first. With two entries for one
        // function, a lookup could find the old one and return a different serial number.
        std::erase_if(Host.Pcie.Functions, [&](const sim::SimPcieFunction& F) { return F.Address == entry.Address; });
        Host.Pcie.Functions.push_back(entry);
    });
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    uint64_t serial = 0;
    ASSERT_EQ(KelReadDeviceSerialNumber(handle, &serial), KEL_SUCCESS);
    EXPECT_EQ(serial, number);
    EXPECT_EQ(KelReadDeviceSerialNumber(handle, nullptr), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace uvo_timing_test
}  // namespace txrxtest

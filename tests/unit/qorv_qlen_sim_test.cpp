// The part-0x31 external PHY of devices 0x158A and 0x158B on the simulated module-5 adapter:
// its microcode uploads and their checks over the SBus, the Qzon program RAM read back, the
// traffic counters, fault bits, PCS and PMA loopbacks, the Qzon EEPROM access parameters
// and the KR training logs.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_link.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "sim/phy/phy_external.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_link.h"
#include "tests/unit/qorv_link_fixture.h"

namespace qorv_qlen_sim_test {
namespace {

// Runs the library's Qlen calls on a simulated board and checks them from three sides: PHY
// registers read back through the public calls, the log of commands sent to the device, and the
// simulated clock. StartQlen has to come before Phy and SetPhy, which use the handle it brings up.
// Most tests preset registers, make a library call and compare. Where commands are counted for one
// step, the log is emptied just before it.
constexpr uint64_t Second = 1000 * qorvtest::Millisecond;

class QorvQlenTest : public qorvtest::QorvLinkTest {
protected:
    // Change runs after the external PHY is chosen, so a test can adjust the rest of the board or
    // even override that choice. The default is an empty function, which must be tested before it
    // is called.
    void StartQlen(const std::function<void(sim::SimQorvDescription&)>& Change = {})
    {
        Start([&](sim::SimQorvDescription& B) {
            B.Link.ExternalPhy = sim::SimPhyPartSbus;
            if (Change) {
                Change(B);
            }
        }, 0x158A);
        Bring();
    }
    uint16_t Phy(uint32_t Mmd, uint16_t Register)
    {
        // A failed read is reported and the preset 0xFFFF is returned if nothing was stored.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        uint16_t value = 0xFFFF;
        EXPECT_EQ(KelReadPhyRegister16Ex(Handle, Mmd, Register, &value), KEL_SUCCESS);
        return value;
    }
    void SetPhy(uint32_t Mmd, uint16_t Register, uint16_t Value)
    {
        ASSERT_EQ(KelWritePhyRegister16Ex(Handle, Mmd, Register, Value), KEL_SUCCESS);
    }
    // The values the library wrote to one PHY register, in order.
    std::vector<uint32_t> Written(uint32_t Mmd, uint32_t Register) const
    {
        std::vector<uint32_t> values;
        // Command 0x0628 carries the MMD in descriptor byte 17, the register at offset 20 and the
        // value at offset 24. Going through the log shows writes that a later read of the register
        // could not tell apart.
        for (const auto& command : Log.Sent(0x0628)) {
            if (command.Descriptor[17] == Mmd && command.U32(20) == Register) {
                values.push_back(command.U32(24));
            }
        }
        return values;
    }
    // Words of the burst that followed the SBus address Address: the data writes up to the next address.
    size_t BurstWords(uint32_t Address) const
    {
        // Every write to 0xF442 opens or closes the count, depending on whether its value is
        // Address; writes to 0xF444 count while it is open. Commands to other MMDs are skipped
        // without ending the burst. If the same address is set twice, both bursts are added
        // together.
        size_t words = 0;
        bool inBurst = false;
        for (const auto& command : Log.Sent(0x0628)) {
            if (command.Descriptor[17] != 31) {
                continue;
            }
            if (command.U32(20) == 0xF442) {
                inBurst = command.U32(24) == Address;
            } else if (inBurst && command.U32(20) == 0xF444) {
                words++;
            }
        }
        return words;
    }
};

// At namespace scope because the upload takes a plain function as its callback; it has to be
// cleared before each upload that is checked.
std::vector<uint32_t> Progress;
void RecordProgress(uint32_t Percent) { Progress.push_back(Percent); }

// ---- firmware uploads ----

TEST_F(QorvQlenTest, MicrocodeUploadsBurstAndPassTheirChecks)
{
    StartQlen();
    const std::vector<uint8_t> image(2000, 0x5A);  // shorter than the PHY firmware module: taken whole
    struct Case {
        uint32_t Module;
        uint32_t BurstAddress;
    };
    for (const Case c : {Case{2, 0xFF0A}, Case{1, 0xFD0C}}) {
        // Without this the second module's count and progress would include the first's commands.
        Log.Commands.clear();
        Progress.clear();
        ASSERT_EQ(KelUploadFirmwareModule(Handle, c.Module, image.data(), 2000, RecordProgress), KEL_SUCCESS)
            << "module " << c.Module;
        EXPECT_EQ(BurstWords(c.BurstAddress), 500u) << "1000 16-bit words go out as 500 SBus words";
        // 80 is the last report; the upload returns without announcing 100.
        EXPECT_EQ(Progress, (std::vector<uint32_t>{0, 40, 80}));
    }
    char text[16] = {};
    ASSERT_EQ(KelGetPhyFirmwareVersionExString(Handle, 2, text, sizeof(text)), KEL_SUCCESS);
    EXPECT_STREQ(text, "1065.2047") << "the build asked with its number in the upper half";

    // A bad CRC: the SBus master answers 0 where 1 is due; the SerDes check's low byte
    // fails the interrupt's own expected value first.
    Board().Link.PhyChecksumBad = true;
    EXPECT_EQ(KelUploadFirmwareModule(Handle, 1, image.data(), 2000, nullptr), 0xC86A2042u);
    EXPECT_EQ(KelUploadFirmwareModule(Handle, 2, image.data(), 2000, nullptr), 0xC86A8002u);
}

TEST_F(QorvQlenTest, QzonProgramReadsBackWhatWasUploaded)
{
    StartQlen();
    std::vector<uint16_t> program(300);
    for (size_t index = 0; index < program.size(); index++) {
        // Each word differs from its neighbours, 0x4000 up to 0x412B, so a lost, swapped or
        // shifted word fails the comparison.
        program[index] = static_cast<uint16_t>(0x4000 + index);
    }
    ASSERT_EQ(_KelQorvQlenUploadQzonFirmware(Handle, program.data(), 300, true, nullptr), KEL_SUCCESS);
    // Filled with 0xFFFF so that the 0 expected at word 300 must come from the PHY and not from
    // the buffer.
    std::vector<uint16_t> ram(0x8000, 0xFFFF);
    // Holds the buffer's size in words going in and the number of words read coming out.
    uint32_t count = 0x8000;
    ASSERT_EQ(_KelQorvQlenDownloadQzonFirmware(Handle, ram.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 0x8000u);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), ram.begin()));
    EXPECT_EQ(ram[300], 0) << "the rest of the RAM as it was";
}

// ---- counters and faults ----

TEST_F(QorvQlenTest, CountersAccumulateFromTheBlocksOfTheLinkSpeed)
{
    struct Case {
        uint8_t Speeds;  // the board's link speed
        uint16_t Host;
        uint16_t Line;
    };
    // The link speed picks the counter blocks. The first two speeds use the same base on the host
    // and line sides; 0x10 uses 0x9010 for the host and 0xA010 for the line.
    for (const Case c : {Case{0x08, 0xA010, 0xA010}, Case{0x04, 0xB010, 0xB010}, Case{0x10, 0x9010, 0xA010}}) {
        StartQlen([&](sim::SimQorvDescription& B) { B.Link.Speeds = c.Speeds; });
        SCOPED_TRACE(c.Speeds);
        // Each counter spans three registers, lowest word first: 1, 2, 3 on the host side make
        // 0x000300020001, and 0x10, 0x20, 0x30 on the line side make 0x003000200010.
        for (uint16_t word = 0; word < 3; word++) {
            SetPhy(4, static_cast<uint16_t>(c.Host + 17 + word), static_cast<uint16_t>(word + 1));
            SetPhy(3, static_cast<uint16_t>(c.Line + 23 + word), static_cast<uint16_t>(0x10 * (word + 1)));
        }
        // Preset to 10 so that the change to 01, checked at the end of the pass, is the library's
        // doing.
        SetPhy(4, c.Host, 0x0002);  // counting mode is 01 in bits 0-1
        SetPhy(31, 0xF60A, 3);
        SetPhy(31, 0xF644, 1);
        SetPhy(31, 0xF645, 2);
        Handle->QlenStatistics = {};
        ASSERT_EQ(_KelQorvQlenGetTxRxStatistics(Handle, 1, 1), KEL_SUCCESS);
        // A second gathering over unchanged registers tells the two kinds of counter apart: the
        // 48-bit ones double, while the vendor ones are replaced and stay at 16 * 3 = 48 and 1 + 2
        // = 3.
        ASSERT_EQ(_KelQorvQlenGetTxRxStatistics(Handle, 1, 1), KEL_SUCCESS);
        const KEL_QLEN_STATISTICS& q = Handle->QlenStatistics;
        EXPECT_EQ(q.HostCounter17, 2 * 0x000300020001u) << "48-bit counters accumulate";
        EXPECT_EQ(q.LineCounter23, 2 * 0x003000200010u);
        EXPECT_EQ(q.HostVendorF60A, 48u) << "16 x the register";
        EXPECT_EQ(q.HostVendorF644, 3u);
        EXPECT_EQ(Phy(4, c.Host), 0x0001);
        StopOs();
    }
}

TEST_F(QorvQlenTest, ClearingResetsTheBlocksAndTheAdaptersCounters)
{
    StartQlen();
    SetPhy(3, 0xA010 + 17, 0x1234);
    SetPhy(31, 0xF684, 7);
    Handle->QlenStatistics.HostCounter17 = 5;
    Handle->QlenStatistics.LineCounter23 = 6;
    Handle->QlenStatistics.HostVendorF60A = 7;
    ASSERT_EQ(_KelQorvQlenClearStatiscs(Handle), KEL_SUCCESS);
    EXPECT_EQ(Phy(3, 0xA010 + 17), 0);
    // Bit 14 set and bit 6 clear.
    EXPECT_EQ(Phy(3, 0xB610) & 0x4040, 0x4000) << "the last lane block reset and held";
    EXPECT_EQ(Phy(31, 0xF684), 0);
    EXPECT_EQ(Handle->QlenStatistics.HostCounter17, 0u);
    EXPECT_EQ(Handle->QlenStatistics.LineCounter23, 0u);
    EXPECT_EQ(Handle->QlenStatistics.HostVendorF60A, 7u) << "read afresh by the next gathering";
}

TEST_F(QorvQlenTest, ACounterBlockThatStaysInResetTimesOut)
{
    Start({}, 0x158A);  // no PHY model: the reset bit is never cleared
    Bring();
    // Called directly and through the clearing call, which must pass the timeout on unchanged.
    EXPECT_EQ(_KelQorvQlenResetStatiscs(Handle, 0x8100), 0xC86A0004u);
    EXPECT_EQ(_KelQorvQlenClearStatiscs(Handle), 0xC86A0004u);
}

TEST_F(QorvQlenTest, FaultBitsTwoPerRegister)
{
    StartQlen();
    SetPhy(1, 0x0008, 0x0400);  // register 0, bit 10
    SetPhy(3, 0x9002, 0x0C00);  // register 5, both
    SetPhy(3, 0xA602, 0x0800);  // register 18, bit 11
    uint64_t mask = 0;
    ASSERT_EQ(_KelQorvQlenGetFaultStatus(Handle, &mask), KEL_SUCCESS);
    // Register n fills mask bits 2n and 2n + 1, with its bit 11 in the lower and its bit 10 in the
    // upper. Register 0 with bit 10 gives mask bit 1, register 5 with both gives bits 10 and 11,
    // and register 18 with bit 11 gives bit 36.
    EXPECT_EQ(mask, uint64_t{1} << 1 | uint64_t{3} << 10 | uint64_t{1} << 36);
}

TEST_F(QorvQlenTest, AFailedFaultReadClearsTheMask)
{
    StartQlen([](sim::SimQorvDescription& B) {
        B.ApiVersion = {1, 7};
        B.FirmwareVersion = {5, 1};
    });
    // Set after the start, so that bringing the adapter up is not affected.
    Board().Link.MdioStuck = true;
    // All ones beforehand, so the 0 below proves that the failing call wrote the mask.
    uint64_t mask = ~uint64_t{0};
    EXPECT_EQ(_KelQorvQlenGetFaultStatus(Handle, &mask), 0xC86A2007u);
    EXPECT_EQ(mask, 0u);
}

// ---- loopbacks ----

TEST_F(QorvQlenTest, PcsLoopbackThroughTheLoopbackModes)
{
    StartQlen();
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 7));
    for (uint16_t reg : {0x0000, 0x1000, 0x2000, 0x2200, 0x2400, 0x2600, 0x3000, 0x3200, 0x3400, 0x3600}) {
        EXPECT_EQ(Phy(3, reg) & 0x4000, 0x4000) << std::hex << reg;
    }
    EXPECT_EQ(Phy(7, 0x1000), 0x1200) << "the PHY prepared";
    EXPECT_EQ(Phy(3, 0xF000), 0x8024);
    // The mask picks bits 31, 29, 19 and 1, all of which must be set; other bits of the register
    // are left out of the check.
    EXPECT_EQ(DeviceRegister(0x8C260) & 0xA0080002, 0xA0080002u) << "the MAC's port control to match";
    EXPECT_EQ(Sent(0x0622), 1u) << "PHY debug mode on";
    KEL_LINK_STATE state{};
    // The caller fills in the structure's size before the call.
    state.Size = sizeof(state);
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, 7u);

    // Leaves the counts below to the commands that switch the loopback off.
    Log.Commands.clear();
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 0));
    EXPECT_EQ(Phy(3, 0x2000) & 0x4000, 0);
    EXPECT_EQ(Sent(0x0622), 1u) << "debug mode off";
    EXPECT_EQ(Sent(0x0601), 1u) << "the link reset with auto-negotiation";
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, 0u);
}

TEST_F(QorvQlenTest, PmaLoopbackWaitsForTheMacsLink)
{
    StartQlen();
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 2));
    for (uint16_t reg : {0x0000, 0x2000, 0x4000, 0x6000}) {
        EXPECT_EQ(Phy(1, reg) & 0x1, 0x1) << std::hex << reg;
    }
    uint32_t mode = 0;
    ASSERT_EQ(_KelQorvGetLoopbackMode(Handle, &mode), KEL_SUCCESS);
    EXPECT_EQ(mode, 2u);
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 0));
    EXPECT_EQ(Phy(1, 0x0000) & 0x1, 0);

    Board().Link.Down = true;
    // Adds the message class that the last check looks for to whatever is already enabled.
    KelSetDebugMask(KelGetDebugMask() | 0x20);
    const uint64_t before = Now();
    EXPECT_FALSE(_KelQorvSetLoopbackMode(Handle, 2));
    // 200 * 200 ms is 40 seconds of simulated time; the 45 second limit catches a wait that runs
    // much longer.
    EXPECT_GE(Now() - before, 200 * 200 * qorvtest::Millisecond);
    EXPECT_LT(Now() - before, 45 * Second);
    EXPECT_TRUE(Logged("Link between MAC and PHY not estabilished.\n"));
}

// What vornsim show prints of the port's loopback: the firmware's mode, nothing for none.
TEST_F(QorvQlenTest, ShowNamesTheLoopbackTheFirmwareRuns)
{
    Start();
    Bring();
    // Reads the device's registers anew at each call, so one lambda serves before, during and
    // after the loopback.
    auto shown = [&] {
        std::string text;
        std::string error;
        EXPECT_TRUE(sim::WithQorvDevice(Session(), Function(), [&](sim::SimQorvDevice& D) {
            text = sim::SimQorvLinkText(D.Registers);
        }, &error)) << error;
        return text;
    };
    EXPECT_EQ(shown(), "");
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 1));
    EXPECT_EQ(shown(), "      link loopback: MAC (mode 1)\n");
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 0));
    EXPECT_EQ(shown(), "");
}

// ---- Qzon EEPROM access and KR training logs ----

TEST_F(QorvQlenTest, EepromAccessParametersHighByteFirst)
{
    StartQlen();
    ASSERT_EQ(_KelQorvQlenSetEepromAccessParameters(Handle, 0x1234, 0xFFFF, 0xA0), KEL_SUCCESS);
    // 0xFFFF is the largest offset that fits 16 bits, so the register for the upper part is not
    // written at all. The log shows this, where a register value of 0 would not.
    EXPECT_TRUE(Written(31, 0xF866).empty()) << "a 16-bit offset";
    ASSERT_EQ(_KelQorvQlenSetEepromAccessParameters(Handle, 0x1234, 0x12345, 0xA0), KEL_SUCCESS);
    struct Case {
        uint16_t Register;
        uint16_t Value;
    };
    // Offset 0x12345 is split into 1, 0x23 and 0x45 across 0xF866, 0xF862 and 0xF863; 0x1234 goes
    // to 0xF864 and 0xF865 as 0x12 and 0x34.
    for (const Case c : {Case{0xF860, 0x00}, Case{0xF861, 0xA0}, Case{0xF866, 1}, Case{0xF862, 0x23},
                         Case{0xF863, 0x45}, Case{0xF864, 0x12}, Case{0xF865, 0x34}}) {
        EXPECT_EQ(Phy(31, c.Register), c.Value) << std::hex << c.Register;
    }
}

TEST_F(QorvQlenTest, KrTrainingLogWordsFromTheLanesReceiver)
{
    StartQlen();
    // The marker 0xBEEF shows which words the call leaves alone. The buffer needs room for the
    // full record, as no length is passed.
    std::vector<uint16_t> record(QORV_QLEN_KR_LOG_WORDS, 0xBEEF);
    ASSERT_EQ(_KelQorvQlenGetKrTrainingLogs(Handle, 1, record.data()), KEL_SUCCESS);
    // The simulated receiver answers its number and the low byte of the word's address.
    struct Case {
        size_t Index;
        uint16_t Word;
    };
    // The high byte 0x02 is the receiver that answers for lane 1. Words 27 and 29 both expect
    // 0x0208, since two places in the record may come from addresses with the same low byte.
    for (const Case c : {Case{27, 0x0208}, Case{29, 0x0208}, Case{38, 0x020C}, Case{13, 0x020A}, Case{21, 0x020F},
                         Case{2, 0x0200}, Case{9, 0x0207}, Case{26, 0x0204}, Case{1, 0x0203}, Case{10, 0x0202}}) {
        EXPECT_EQ(record[c.Index], c.Word) << c.Index;
    }
    EXPECT_EQ(record[0], 0xBEEF) << "word 0 is not part of the log";
}

}  // namespace
}  // namespace qorv_qlen_sim_test

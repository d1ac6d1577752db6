// Module 5 in diagnostic-driver mode, brought up through KelInitializeAdapter on the
// simulated module-5 adapter over the diagnostic driver (its registers in the mapped BAR,
// its rings in the driver's DMA memory): the PF rings, version, NVM words, capabilities
// and switch configuration of the bring-up and the shutdown of release; the Tools queue
// left disabled, its ownership marker and its recovery after a critical error; the
// checksum and Shadow RAM words over the rings; the feature-configuration commands; the
// flash through the window of BAR 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_module_diag_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;  // the diagnostic driver
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr sim::QorvQueueSet Pf = sim::QORV_QUEUE_PF;
constexpr sim::QorvQueueSet Tools = sim::QORV_QUEUE_TOOLS;

class QorvModuleDiagTest : public qorvtest::QorvModuleTest {
protected:
    void Start(const std::function<void(sim::SimQorvDescription&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, Change);
    }
    KEL_STATUS Bring(uint32_t Flags)
    {
        const KEL_STATUS status = Initialize(Flags);
        Log.Commands.clear();
        return status;
    }
    qorv_module_context& Context() { return *_KelQorvGetContext(Handle); }

    qorvtest::CommandLog Log;
};

TEST_F(QorvModuleDiagTest, BringUpProgramsThePfRingsAndReleaseShutsThemDown)
{
    Start();
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    EXPECT_NE(DeviceRegister(Pf.Send.BaseLow) | DeviceRegister(Pf.Send.BaseHigh), 0u) << "the send ring's base";
    EXPECT_NE(DeviceRegister(Pf.Send.Length) & sim::QORV_QUEUE_LENGTH_ENABLE, 0u) << "enabled";
    EXPECT_NE(DeviceRegister(Pf.Receive.Length) & sim::QORV_QUEUE_LENGTH_ENABLE, 0u) << "enabled";
    const std::vector<uint16_t> opcodes = Log.Opcodes();
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.front(), 0x0001);
    for (const qorvtest::CommandLog::Command& command : Log.Commands) {
        EXPECT_EQ(command.Transport, sim::SimQorvTransport::AdminQueue) << std::hex << command.Opcode();
    }
    // The NVM words (through the Shadow RAM control register) under the NVM resource taken
    // for reading, then the capabilities, then the switch and its main VSI.
    const size_t resource = Log.IndexOf(0x0008);
    ASSERT_LT(resource, opcodes.size());
    EXPECT_EQ(Log.Commands[resource].U16(18), sim::QORV_ACCESS_READ);
    EXPECT_EQ(opcodes[resource + 1], 0x0009);
    EXPECT_GT(Counter("qorv.srctl.reads"), 0u);
    EXPECT_EQ(Counter("qorv.srctl.unowned"), 0u) << "every Shadow RAM word read under the resource";
    EXPECT_LT(Log.IndexOf(0x0009), Log.IndexOf(0x000B));
    EXPECT_LT(Log.IndexOf(0x000B), Log.IndexOf(0x000A));
    EXPECT_LT(Log.IndexOf(0x000A), Log.IndexOf(0x0200));
    ASSERT_LT(Log.IndexOf(0x0212), opcodes.size()) << "the main VSI's parameters";
    EXPECT_LT(Log.IndexOf(0x0200), Log.IndexOf(0x0212));
    EXPECT_EQ(Log.Sent(0x0212).at(0).U16(16), sim::QorvVsiSeidBase);
    EXPECT_EQ(Context().module.main_vsi_seid, sim::QorvVsiSeidBase);
    EXPECT_EQ(Context().module.pf_seid, sim::QorvPfSeidBase);
    EXPECT_EQ(Context().module.mac_seid, sim::QorvMacSeidBase);
    EXPECT_EQ(KelInitializeAdminQ(Handle, 32), 0xC86A0A01u) << "already running";

    Log.Commands.clear();
    ASSERT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
    Handle = nullptr;
    EXPECT_EQ(Log.Opcodes(), (std::vector<uint16_t>{0x0003}));
    for (uint32_t offset : {Pf.Send.Length, Pf.Receive.Length, Pf.Send.BaseLow, Pf.Receive.BaseLow}) {
        EXPECT_EQ(DeviceRegister(offset), 0u) << std::hex << offset;
    }
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks) << "the rings and buffers went back";
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvModuleDiagTest, ToolsQueueModeLeavesTheQueueDisabled)
{
    Start();
    ASSERT_EQ(Initialize(ToolsFlags), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Switch to Tools AQ for EEPROM/NVM access\n"));
    EXPECT_EQ(DeviceRegister(Tools.Send.Length), 0u);
    EXPECT_EQ(DeviceRegister(Pf.Send.Length), 0u) << "no PF ring either";
    EXPECT_EQ(Context().module.tools_q_count, 0);
    ASSERT_LT(Log.IndexOf(0x0004), Log.Commands.size()) << "the PF context of the capability discovery";
    EXPECT_EQ(Log.Commands[Log.IndexOf(0x0004)].Transport, sim::SimQorvTransport::ToolsQueue);
    // Every command travels the Tools queue in this mode: the switch's SEIDs are read on it
    // too, for the diagnostics' VSI commands.
    ASSERT_LT(Log.IndexOf(0x0200), Log.Commands.size()) << "the switch configuration";
    EXPECT_EQ(Log.Commands[Log.IndexOf(0x0200)].Transport, sim::SimQorvTransport::ToolsQueue);
}

TEST_F(QorvModuleDiagTest, ToolsQueueOwnershipMarker)
{
    Start();
    ASSERT_EQ(Bring(ToolsFlags), KEL_SUCCESS);
    char text[64] = {};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:8.5 API:1.12 ");
    EXPECT_EQ(DeviceRegister(Tools.Send.Length), 0u) << "given back after the command";

    // Taken twice and given back twice: the registers are cleared by the second release only.
    ASSERT_EQ(KelAcquireFlashOwnership(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(Context().module.tools_q_count, 1);
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_NE(DeviceRegister(Tools.Send.Length) & sim::QORV_QUEUE_LENGTH_ENABLE, 0u) << "still held";
    ASSERT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(Tools.Send.Length), 0u);
    EXPECT_EQ(Context().module.tools_q_count, 0);

    // Another owner's ring in the base registers, enabled: refused, nothing counted.
    SetDeviceRegister(Tools.Send.Length, 0x80000020);
    SetDeviceRegister(Tools.Send.BaseLow, 0x1000);
    Log.Commands.clear();
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), 0xC86A2014u);
    EXPECT_EQ(Context().module.tools_q_count, 0);
    EXPECT_TRUE(Log.Commands.empty());
    EXPECT_EQ(DeviceRegister(Tools.Send.BaseLow), 0x1000u) << "the other owner's ring stays";
    SetDeviceRegister(Tools.Send.Length, 0);
    SetDeviceRegister(Tools.Send.BaseLow, 0);
}

TEST_F(QorvModuleDiagTest, ACriticalErrorOnTheToolsQueueIsRecoveredFourTimesAtMost)
{
    Start();
    ASSERT_EQ(Bring(ToolsFlags), KEL_SUCCESS);
    // The version commands, up to a count, end in the critical error.
    uint32_t stalls = 0;
    Log.BeforeCommand = [&](const qorvtest::CommandLog::Command& Command, sim::SimFaults& Faults) {
        if (Command.Opcode() == 0x0001 && stalls > 0) {
            stalls--;
            Faults.QorvCritical = 1;
        }
    };
    stalls = 5;
    const uint64_t start = qorvtest::HostNowMs();
    char text[64] = {};
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), 0xC86A0A02u);
    EXPECT_GE(qorvtest::HostNowMs() - start, 4 * 500u) << "500 ms before each attempt";
    // The command once, then one probe per attempt; each attempt takes the queue again.
    EXPECT_EQ(Log.Sent(0x0001).size(), 5u);
    EXPECT_EQ(Log.Sent(0x0004).size(), 1u + 4) << "the PF context with the queue, each time it is taken";
    EXPECT_EQ(Counter("faults.qorv_critical"), 5u);
    EXPECT_EQ(Context().module.tools_q_count, 0) << "the holds as they were";

    // Once the queue taken again answers, the probe passes and the failed command is sent again.
    Log.Commands.clear();
    stalls = 1;
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:8.5 API:1.12 ");
    EXPECT_EQ(Log.Sent(0x0001).size(), 3u) << "the command, the probe, the command again";
}

TEST_F(QorvModuleDiagTest, ChecksumAndShadowRamWordsOverTheRings)
{
    Start();
    ASSERT_EQ(Bring(DiagnosticFlags), KEL_SUCCESS);
    const uint64_t srctlReads = Counter("qorv.srctl.reads");
    uint16_t value = 0;
    ASSERT_EQ(KelReadEeprom16(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(value, FlashWord(0x10)) << "through the Shadow RAM control register";
    EXPECT_EQ(Counter("qorv.srctl.reads"), srctlReads + 1);
    EXPECT_EQ(Counter("qorv.srctl.unowned"), 0u);
    ASSERT_EQ(Log.Opcodes(), (std::vector<uint16_t>{0x0008, 0x0009}));
    EXPECT_EQ(Log.Commands[0].U16(18), sim::QORV_ACCESS_READ) << "read ownership";

    Log.Commands.clear();
    PutFlashWord(0x100, static_cast<uint16_t>(FlashWord(0x100) + 1));
    ASSERT_FALSE(SumHolds());
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_TRUE(SumHolds());
    const std::vector<qorvtest::CommandLog::Command> writes = Log.Sent(0x0703);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].U32(20), 0x7Eu);
    EXPECT_EQ(writes[0].U16(18), 2u);
    EXPECT_EQ(writes[0].Descriptor[17], 0) << "module pointer";
    EXPECT_EQ(sim::le::Get16(writes[0].Data, 0), FlashWord(sim::QorvSrChecksum));
    EXPECT_EQ(Log.Opcodes().front(), 0x0008);
    EXPECT_EQ(Log.Commands.front().U16(18), sim::QORV_ACCESS_WRITE) << "write ownership";
    EXPECT_EQ(Log.Opcodes().back(), 0x0009);
    EXPECT_EQ(Counter("qorv.srctl.unowned"), 0u);
    EXPECT_FALSE(NvmHeld());

    // The completion of another offset is not this write's.
    Session().Host.Faults.QorvEventMismatch = 1;
    PutFlashWord(0x100, static_cast<uint16_t>(FlashWord(0x100) + 1));
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), 0xC86A0A02u);
    EXPECT_EQ(Counter("faults.qorv_event_mismatch"), 1u);
    EXPECT_FALSE(NvmHeld());
}

TEST_F(QorvModuleDiagTest, FeatureConfigurationCommandFlagsAndIds)
{
    Start();
    ASSERT_EQ(Bring(DiagnosticFlags), KEL_SUCCESS);
    struct Case {
        bool Immediate;
        uint32_t Id;
        uint8_t Flags;
        uint16_t Low;
        uint16_t High;
    };
    const Case cases[] = {{false, 0, 1, 0, 0}, {true, 0, 3, 0, 0}, {true, 0x00010002, 2, 2, 1}, {false, 0x00010002, 0, 2, 0}};
    for (const Case& c : cases) {
        Log.Commands.clear();
        uint8_t elements[64] = {};
        uint16_t count = 0;
        const KEL_STATUS status = c.Immediate ? KelReadNvmFeatureConfigEx(Handle, c.Id, elements, sizeof(elements), &count)
                                              : KelReadNvmFeatureConfig(Handle, c.Id, elements, sizeof(elements), &count);
        // The firmware lists every feature for ID 0; it has none under the other ID.
        EXPECT_EQ(status == KEL_SUCCESS, c.Id == 0) << c.Immediate << c.Id;
        const std::vector<qorvtest::CommandLog::Command> reads = Log.Sent(0x0704);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].Descriptor[16], c.Flags) << c.Immediate << c.Id;
        EXPECT_EQ(reads[0].U16(20), c.Low) << c.Immediate << c.Id;
        EXPECT_EQ(reads[0].U16(22), c.High) << c.Immediate << c.Id;
    }
    // On the rings of the PF the write takes no ownership of its own.
    Log.Commands.clear();
    qorv_feature_config_element element{0xFFF1, 0, 3};
    ASSERT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), KEL_SUCCESS);
    EXPECT_EQ(Log.Opcodes(), (std::vector<uint16_t>{0x0705}));
    EXPECT_EQ(FlashWord(sim::QorvSrFeatureList + 4), 3);
}

TEST_F(QorvModuleDiagTest, FlashThroughTheWindowOfBarZero)
{
    // Not exposed: no window, no size. Exposed: a window of the part's size, 8 MB above
    // BAR 0 when its size bits are all set, else 4 MB above.
    struct Case {
        bool Exposed;
        uint32_t FlashSize;
        KEL_STATUS Status;
        uint32_t Window;
    };
    const Case cases[] = {{false, 8u << 20, 0xC86A200D, 0},
                          {true, 8u << 20, KEL_SUCCESS, 0x800000},
                          {true, 4u << 20, KEL_SUCCESS, 0x400000},
                          {true, 2u << 20, KEL_SUCCESS, 0x400000}};
    for (const Case& c : cases) {
        Start([&](sim::SimQorvDescription& Board) {
            Board.FlashExposed = c.Exposed;
            Board.FlashSize = c.FlashSize;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS) << c.FlashSize;
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &size), c.Status) << c.FlashSize;
        if (c.Exposed) {
            EXPECT_EQ(size, c.FlashSize);
            EXPECT_TRUE(Logged(c.Window == 0x800000 ? "Flash Physical Address: 00000000'B0800000\n"
                                                    : "Flash Physical Address: 00000000'B0400000\n"))
                << c.FlashSize;
            EXPECT_EQ(Handle->Operations.KelReadFlash32, &_KelQorvMemReadFlash32);
            for (uint32_t offset : {0x10u, c.FlashSize - 4}) {
                uint32_t value = 0;
                ASSERT_EQ(KelReadFlash32(Handle, offset, &value), KEL_SUCCESS) << offset;
                EXPECT_EQ(value, sim::le::Get32(FlashBytes(offset, 4), 0)) << offset;
            }
            EXPECT_GT(Counter("qorv.flash_window.reads"), 0u);
            // A busy flash interface is not read.
            SetDeviceRegister(sim::QORV_REG_FLASH_STATUS, 0x40000070);
            uint32_t value = 0;
            EXPECT_EQ(KelReadFlash32(Handle, 0x10, &value), 0xC86A2052u);
            SetDeviceRegister(sim::QORV_REG_FLASH_STATUS, 0x40);
        }
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);  // the next board's flash is made anew
    }
}

}  // namespace
}  // namespace qorv_module_diag_test

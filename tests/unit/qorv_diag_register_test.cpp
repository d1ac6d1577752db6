// Module 5's register, NVM, auto-load, admin-queue and interrupt tests through the
// diagnostic entry points and the family's functions on the diag host's ports.
#include <gtest/gtest.h>

#include "adapters/module5/qorv_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/qorv_diag_host_fixture.h"
#include "tests/unit/qorv_module_fixture.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembtests.h"

namespace qorv_diag_register_test {
namespace {

using namespace qorvdiagtest;

constexpr uint32_t TransmitReceive = 0x80000000;

KEL_STATUS RunTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
{
    uint32_t result = 0;
    return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
}

// The register test passes on each kind of port: with the PHY rows on 0x1589 and 0x158A,
// without them on 0x1572; the second PF's firmware pass leaves the BAR's values as found.
TEST_F(QorvDiagHostTest, RegisterTestPassesOnEveryKindOfPort)
{
    StartDiag();
    for (uint8_t bus : {Bus1572, Bus1589, Bus158A}) {
        for (uint8_t function : {0, 1}) {
            SCOPED_TRACE(testing::Message() << std::hex << unsigned{bus} << "." << unsigned{function});
            VEMB_ADAPTER_NODE* node = Open(bus, function, TransmitReceive);
            ASSERT_NE(node, nullptr);
            KelWriteMacRegister32(node->AdapterHandle, 0x38080, 0x123);
            uint32_t last = 0;
            uint32_t result = 0;
            EXPECT_EQ(VembTestRegisters(node, &last, &result), KEL_SUCCESS);
            EXPECT_EQ(last, 0xFFFFFFFFu);
            uint32_t kept = 0;
            KelReadMacRegister32(node->AdapterHandle, 0x38080, &kept);
            EXPECT_EQ(kept, 0x123u);
            CloseNodes();
        }
    }
}

// The firmware's debug commands address the PF's copy at R + 4 x PF, which the PF's BAR
// shows at R; the values found at R are written back.
TEST_F(QorvDiagHostTest, AdminQueuePassTestsThePfCopies)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(Bus1572, 2, TransmitReceive);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    KelWriteMacRegister32(handle, 0x38000, 0x123);
    uint32_t copy = 0;
    KelReadMacRegister32(handle, 0x38008, &copy);
    EXPECT_EQ(copy, 0x123u);

    qorvtest::CommandLog log;
    EXPECT_EQ(_VembQorvTestRegistersAq(node), KEL_SUCCESS);
    std::vector<uint32_t> written;
    for (const auto& command : log.Commands) {
        if (command.Opcode() == 0xFF04 && (written.empty() || written.back() != command.U32(20))) {
            written.push_back(command.U32(20));
        }
    }
    EXPECT_EQ(written, (std::vector<uint32_t>{0x38008, 0x38088, 0x38108}));
    uint32_t kept = 0;
    KelReadMacRegister32(handle, 0x38000, &kept);
    EXPECT_EQ(kept, 0x123u);
}

// The MSI test sees the software interrupt's causes and their clearing on read, and its
// message reaches the host; the MSI-X walk answers that the feature is not supported.
TEST_F(QorvDiagHostTest, InterruptTestsOverMsiAndMsix)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    const uint64_t before = Counter("qorv.interrupts.raised");
    EXPECT_EQ(RunTest(node, 4), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.interrupts.raised") - before, 1u);
    EXPECT_EQ(node->InterruptTest.MsiPage, nullptr);

    gemrixtest::LogCapture log;
    KelSetDebugMask(0x100000);
    const uint64_t writes = Counter("qorv.interrupts.vector_control_writes");
    EXPECT_EQ(RunTest(node, 44), 0xC86A2026u);
    EXPECT_TRUE(log.Logged("32 MSIx vectors enabled")) << testing::PrintToString(log.Lines);
    EXPECT_GT(Counter("qorv.interrupts.vector_control_writes") - writes, 63u);
}

// The MSI-X walk tests as many vectors as both the table and the node's vector entries
// (module 5 reports all 32 causes) allow, but first clears the control register of every
// vector the table-size field names; whatever the walk saw, the answer is "not supported".
// (The device sends a vector's message at each re-arm, which the walk takes for a stray
// message on its first vector and ends there.)
TEST_F(QorvDiagHostTest, MsixWalkTestsTheSmallerOfTableAndEntries)
{
    struct Case {
        uint16_t TableSize;  // the field holds one less
        uint32_t Tested;
    };
    constexpr Case cases[] = {{8, 8}, {33, 32}, {64, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.TableSize);
        StartDiag([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus1572) {
                    function.Qorv.MsixVectors = c.TableSize;
                }
            }
        });
        VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        const uint64_t writes = Counter("qorv.interrupts.vector_control_writes");
        const uint64_t raised = Counter("qorv.interrupts.raised");
        EXPECT_EQ(RunTest(node, 44), 0xC86A2026u);
        EXPECT_TRUE(log.Logged(std::to_string(c.Tested) + " MSIx vectors enabled")) << testing::PrintToString(log.Lines);
        EXPECT_TRUE(log.Logged("Message Received/Expected FFFFFFFE/BEEF"));
        // The field's T controls cleared, then the first vector's two writes, each a message.
        EXPECT_EQ(Counter("qorv.interrupts.vector_control_writes") - writes, c.TableSize - 1u + 2);
        EXPECT_EQ(Counter("qorv.interrupts.raised") - raised, c.TableSize - 1u + 2);
        CloseNodes();
        StopHost();
    }
}

// The NVM tests' nodes: the flash and NVM init flags, without transmit/receive.
constexpr uint32_t NvmFlags = 0x60000000;
constexpr uint32_t EepromFlag = 0x20000000;

// On a device whose commits take the banks in turn, two commits move the valid bank away
// and back: the Shadow RAM commit test passes.
TEST_F(QorvDiagHostTest, ShadowRamCommitPassesWhenTheBanksTakeTurns)
{
    StartDiag([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Qorv.ShadowRamBankFlip = true;
        }
    });
    VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, NvmFlags);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RunTest(node, 49), KEL_SUCCESS);
}

// The NVM checksum test passes on the sound NVM of a device whose commits always end in the
// first bank, whose flag in flash word 0 never moves: the commit test fails.
TEST_F(QorvDiagHostTest, NvmChecksumPassesAndCommitWithoutBankFlipFails)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, NvmFlags);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(RunTest(node, 1), KEL_SUCCESS);
    EXPECT_EQ(RunTest(node, 49), 0xC86B8015u);
}

// A core reset (type 6) loads the module of word 0x3C, a global reset (type 5) the one of
// word 0x3B, which shares its block with the MAC records' pointers and keeps them in a block
// the walk steps over; up to 24 registers that differ pass, 25 fail; reset types other than 5
// and 6 are refused. The node has the NVM flag, so the reset reaches the firmware through the
// Tools queue.
TEST_F(QorvDiagHostTest, NvmAutoLoadAfterTheReset)
{
    struct Case {
        uint32_t ResetType;
        uint32_t Mismatches;
        KEL_STATUS Expected;
        uint64_t Loaded;
    };
    constexpr Case cases[] = {
        {6, 0, KEL_SUCCESS, 33}, {6, 24, KEL_SUCCESS, 33}, {6, 25, 0xC86B8032, 33},
        {5, 0, KEL_SUCCESS, 5},  {5, 5, KEL_SUCCESS, 5},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.ResetType << ", " << c.Mismatches << " differ");
        StartDiag([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Qorv.AutoLoadMismatches = c.Mismatches;
            }
        });
        VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, EepromFlag);
        ASSERT_NE(node, nullptr);
        const uint64_t loaded = Counter("qorv.autoload.registers");
        if (c.ResetType == 5) {
            EXPECT_EQ(_VembQorvTestResetAndCheckNvmAutoLoad(node), c.Expected);
        } else {
            ASSERT_EQ(KelResetAdapterEx(node->AdapterHandle, 6), KEL_SUCCESS);
            EXPECT_EQ(_VembQorvVerifyNvmAutoLoad(node->AdapterHandle, 6), c.Expected);
        }
        EXPECT_EQ(Counter("qorv.autoload.registers") - loaded, c.Loaded);
        EXPECT_EQ(_VembQorvVerifyNvmAutoLoad(node->AdapterHandle, 7), 1u);
        // The records behind the shared block read as before.
        uint8_t serial[6] = {};
        EXPECT_EQ(KelReadMacAddressByIndex(node->AdapterHandle, 5, serial, 0), KEL_SUCCESS);
        EXPECT_EQ(serial[4], 5u);
        CloseNodes();
        StopHost();
    }
}

// Both phases pass when the firmware echoes each command with its cookie; a firmware that
// stays silent fails the first phase after its polls.
TEST_F(QorvDiagHostTest, AdminQueueLoopbackNeedsTheEcho)
{
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "echo");
        StartDiag([&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Qorv.AqEchoSilent = silent;
            }
        });
        VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(_VembQorvTestAdminQueueLoopback(node), silent ? 0xC86A0A02u : KEL_SUCCESS);
        CloseNodes();
        StopHost();
    }
}

}  // namespace

namespace {

// With the NVM flags and no admin-queue flag the firmware is reached through the Tools
// queue, which is enabled only while held: every reset and the start that follows it hold
// it themselves, and leave it released for other tools.
TEST_F(QorvDiagHostTest, ResetsThroughTheToolsQueueHoldItThemselves)
{
    struct Case {
        uint32_t InitFlags;
        uint32_t Kind;  // 0: the adapter's own reset
    };
    constexpr Case cases[] = {
        {0xE0000000, 0}, {0xE0000000, 5}, {0xE0000000, 6}, {0xA0000000, 0},
        {0x60000000, 0}, {0x60000000, 5}, {0x40000000, 6}, {0x20000000, 4},
    };
    StartDiag();
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.InitFlags << " kind " << c.Kind);
        VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, c.InitFlags);
        ASSERT_NE(node, nullptr);
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        EXPECT_EQ(c.Kind == 0 ? KelResetAdapter(handle) : KelResetAdapterEx(handle, c.Kind), KEL_SUCCESS);
        uint32_t length = 0;
        KelReadMacRegister32(handle, 0x80240, &length);
        EXPECT_EQ(length & 0x80000000, 0u);
        uint16_t word = 0;
        EXPECT_EQ(KelReadEeprom16(handle, 0, &word), KEL_SUCCESS);
        CloseNodes();
    }
}

}  // namespace
}  // namespace qorv_diag_register_test

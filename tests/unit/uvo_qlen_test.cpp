// SBus interrupts of the part-0x31 PHY against a scripted SBus: posting, busy polling,
// time-out, the result check and failing register access; its firmware version records
// and their text; the search for the part-0x32 PHY's flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "adapters/module7/uvo_phynvm.h"
#include "adapters/module7/uvo_qlen.h"
#include "kel/src/kelqlen.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace {

struct SbusWrite {
    uint8_t Receiver;
    uint8_t Register;
    uint32_t Value;
};

// One scripted bus at a time; every test resets it in the fixture.
struct ScriptedSbus {
    std::vector<uint32_t> Reads;  // answers of successive status reads; the last repeats
    std::vector<SbusWrite> Writes;
    uint32_t ReadCount = 0;
    uint8_t LastReadReceiver = 0;
    uint8_t LastReadRegister = 0;
    int FailWrite = -1;  // index of the write that fails
    bool FailRead = false;
};
ScriptedSbus g_bus;
// Distinct from the mismatch status so a passed-on failure is told apart.
constexpr KEL_STATUS BUS_FAULT = KEL_STATUS_NOT_SUPPORTED_IN_MODE;

KEL_STATUS FakeRead(KEL_ADAPTER_HANDLE, uint8_t Receiver, uint8_t Register, uint32_t* Value)
{
    if (g_bus.FailRead) {
        return BUS_FAULT;
    }
    g_bus.LastReadReceiver = Receiver;
    g_bus.LastReadRegister = Register;
    const size_t at = std::min<size_t>(g_bus.ReadCount, g_bus.Reads.size() - 1);
    ++g_bus.ReadCount;
    *Value = g_bus.Reads[at];
    return KEL_SUCCESS;
}

KEL_STATUS FakeWrite(KEL_ADAPTER_HANDLE, uint8_t Receiver, uint8_t Register, uint32_t Value)
{
    if (static_cast<int>(g_bus.Writes.size()) == g_bus.FailWrite) {
        return BUS_FAULT;
    }
    g_bus.Writes.push_back({Receiver, Register, Value});
    return KEL_SUCCESS;
}

constexpr KEL_SBUS_ACCESS ACCESS = {FakeRead, FakeWrite};

class QlenSbusTest : public ::testing::Test {
protected:
    void SetUp() override { g_bus = ScriptedSbus{}; }
    void TearDown() override { g_bus = ScriptedSbus{}; }
};

struct SbusCase {
    const char* Name;
    uint32_t Type;
    uint8_t Receiver;
    uint32_t Check;
    std::vector<uint32_t> Reads;
    KEL_STATUS Expected;
    uint16_t Result;
    uint32_t Polls;
};

TEST_F(QlenSbusTest, PostsPollsAndChecksTheAnswer)
{
    const std::vector<SbusCase> cases = {
        // SBus module: busy is bit 15 of the low half, the answer the high half.
        {"sbus done at once", 1, 0xFD, 0, {0x12340000}, KEL_SUCCESS, 0x1234, 1},
        {"sbus busy then done", 1, 0xFD, 0, {0xFFFF8000, 0xFFFF8000, 0xABCD7FFF}, KEL_SUCCESS, 0xABCD, 3},
        // SerDes: busy is bit 0 of the high half, the answer the low half.
        {"serdes done at once", 2, 1, 0, {0xFFFE5678}, KEL_SUCCESS, 0x5678, 1},
        {"serdes busy then done", 2, 1, 0, {0x0001FFFF, 0x00000042}, KEL_SUCCESS, 0x0042, 2},
        {"serdes stays busy", 2, 1, 0, {0x00010000}, KEL_STATUS_QLEN_SBUS_TIMEOUT, 0, 20},
        {"sbus stays busy", 1, 0xFD, 0, {0x00008000}, KEL_STATUS_QLEN_SBUS_TIMEOUT, 0, 20},
        {"check matches", 2, 1, 0x0040'00F0, {0x00000045}, KEL_SUCCESS, 0x0045, 1},
        {"check differs", 2, 1, 0x0050'00F0, {0x00000045}, KEL_STATUS_IO_FAILURE, 0x0045, 1},
        {"unknown type", 3, 1, 0, {0}, KEL_INVALID_PARAMETER, 0, 0},
    };
    for (const SbusCase& c : cases) {
        SCOPED_TRACE(c.Name);
        g_bus = ScriptedSbus{};
        g_bus.Reads = c.Reads;
        uint16_t result = 0;
        EXPECT_EQ(_KelQlenSbusInterrupt(ACCESS, nullptr, c.Receiver, {c.Type, 0x3F}, c.Check, 0x0100, &result),
                  c.Expected);
        EXPECT_EQ(g_bus.ReadCount, c.Polls);
        if (c.Polls != 0) {
            EXPECT_EQ(g_bus.LastReadReceiver, c.Receiver);
            EXPECT_EQ(g_bus.LastReadRegister, c.Type == 1 ? 8 : 4);
        }
        if (c.Expected == KEL_SUCCESS || c.Expected == KEL_STATUS_IO_FAILURE) {
            EXPECT_EQ(result, c.Result);
        }
    }
}

TEST_F(QlenSbusTest, SbusModuleCommandIsSelectedAtTheController)
{
    g_bus.Reads = {0};
    uint16_t result = 0;
    ASSERT_EQ(_KelQlenSbusInterrupt(ACCESS, nullptr, 0xFD, {1, 1}, 0, 0x0002, &result), KEL_SUCCESS);
    ASSERT_EQ(g_bus.Writes.size(), 2u);
    EXPECT_EQ(g_bus.Writes[0].Register, 2);
    EXPECT_EQ(g_bus.Writes[0].Value, 0x00020001u);
    EXPECT_EQ(g_bus.Writes[1].Receiver, 0xFD);
    EXPECT_EQ(g_bus.Writes[1].Register, 7);
    EXPECT_EQ(g_bus.Writes[1].Value, 1u);
}

TEST_F(QlenSbusTest, SerDesCommandGoesToItsReceiverOnly)
{
    g_bus.Reads = {0};
    uint16_t result = 0;
    ASSERT_EQ(_KelQlenSbusInterrupt(ACCESS, nullptr, 1, {2, 0x3F}, 0, 0, &result), KEL_SUCCESS);
    ASSERT_EQ(g_bus.Writes.size(), 1u);
    EXPECT_EQ(g_bus.Writes[0].Receiver, 1);
    EXPECT_EQ(g_bus.Writes[0].Register, 3);
    EXPECT_EQ(g_bus.Writes[0].Value, 0x3Fu);
}

TEST_F(QlenSbusTest, FailingAccessIsPassedOnAndLeavesTheResult)
{
    struct Failure {
        const char* Name;
        uint32_t Type;
        int FailWrite;
        bool FailRead;
    };
    const Failure failures[] = {
        {"command write", 2, 0, false},
        {"controller select", 1, 1, false},
        {"status read", 2, -1, true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.Name);
        g_bus = ScriptedSbus{};
        g_bus.Reads = {0x12345678};
        g_bus.FailWrite = f.FailWrite;
        g_bus.FailRead = f.FailRead;
        uint16_t result = 0xBEEF;
        EXPECT_EQ(_KelQlenSbusInterrupt(ACCESS, nullptr, 1, {f.Type, 0}, 0, 0, &result), BUS_FAULT);
        EXPECT_EQ(result, 0xBEEF);
    }
    uint16_t result = 0;
    EXPECT_EQ(_KelQlenSbusInterrupt({nullptr, nullptr}, nullptr, 1, {2, 0}, 0, 0, &result), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelQlenSbusInterrupt(ACCESS, nullptr, 1, {2, 0}, 0, 0, nullptr), KEL_INVALID_PARAMETER);
}

// Version reads need a registered adapter; the bus is the scripted one above.
class QlenVersionTest : public uvomodnvm::ModuleNvmTest {
protected:
    void SetUp() override
    {
        uvomodnvm::ModuleNvmTest::SetUp();
        g_bus = ScriptedSbus{};
    }
    void TearDown() override
    {
        g_bus = ScriptedSbus{};
        uvomodnvm::ModuleNvmTest::TearDown();
    }
    static KEL_STATUS PhyFirmwareRegister(KEL_ADAPTER_HANDLE, uint32_t Device, uint32_t Register, uint16_t* Value)
    {
        *Value = Device == 31 && Register == 0 ? 0x0207 : 0xFFFF;
        return KEL_SUCCESS;
    }
};

TEST_F(QlenVersionTest, ControllerRecordsHoldFirmwareAndBuild)
{
    struct Case {
        uint32_t Kind;
        std::vector<uint32_t> Reads;  // firmware answer, then build answer
        uint8_t Receiver;
    };
    const Case cases[] = {
        {UVO_QLEN_VERSION_SERDES, {0x0012, 0x0034}, 1},
        {UVO_QLEN_VERSION_SBUS, {0x00120000, 0x00340000}, 0xFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        g_bus = ScriptedSbus{};
        g_bus.Reads = c.Reads;
        KEL_PHY_FIRMWARE_VERSION_EX version = {{0, 0xFFFFFFFF, 0, 0x80000005, 0x80000006}};
        ASSERT_EQ(_KelUvoQlenGetFirmwareVersionEx(ACCESS, Fake.Adapter, c.Kind, &version), KEL_SUCCESS);
        EXPECT_EQ(version.Parts[0], 0x80000012u);
        EXPECT_EQ(version.Parts[1], 0x7FFFFFFFu);
        EXPECT_EQ(version.Parts[2], 0x80000034u);
        EXPECT_EQ(version.Parts[3], 5u);
        EXPECT_EQ(version.Parts[4], 6u);
        EXPECT_EQ(g_bus.LastReadReceiver, c.Receiver);

        g_bus.ReadCount = 0;
        std::array<char, 16> text{};
        ASSERT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, Fake.Adapter, c.Kind, text.data(), text.size()),
                  KEL_SUCCESS);
        EXPECT_STREQ(text.data(), "0012.0034");
    }
}

TEST_F(QlenVersionTest, PhyRecordHoldsTheFirmwareRegisterOnly)
{
    Fake.Adapter->Operations.KelReadPhyRegister16Ex = PhyFirmwareRegister;
    KEL_PHY_FIRMWARE_VERSION_EX version = {{0, 0x80000001, 0x80000002, 0x80000003, 0x80000004}};
    ASSERT_EQ(_KelUvoQlenGetFirmwareVersionEx(ACCESS, Fake.Adapter, UVO_QLEN_VERSION_PHY, &version), KEL_SUCCESS);
    EXPECT_EQ(version.Parts[0], 0x80000207u);
    for (int part = 1; part < 5; ++part) {
        EXPECT_EQ(version.Parts[part], static_cast<uint32_t>(part));
    }
    std::array<char, 8> text{};
    ASSERT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, Fake.Adapter, UVO_QLEN_VERSION_PHY, text.data(),
                                                    text.size()),
              KEL_SUCCESS);
    EXPECT_STREQ(text.data(), "0207");
}

TEST_F(QlenVersionTest, FailuresAreReported)
{
    KEL_PHY_FIRMWARE_VERSION_EX version = {};
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionEx(ACCESS, Fake.Adapter, 4, &version), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionEx(ACCESS, Fake.Adapter, UVO_QLEN_VERSION_SERDES, nullptr),
              KEL_INVALID_PARAMETER);

    std::array<char, 16> text{};
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, nullptr, 1, text.data(), text.size()),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, Fake.Adapter, 1, nullptr, 16), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, Fake.Adapter, 1, text.data(), 0), KEL_INVALID_PARAMETER);

    // A bus that stays busy on the build answer fails the whole version.
    g_bus.Reads = {0x0012, 0x00010000};
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, Fake.Adapter, UVO_QLEN_VERSION_SERDES, text.data(),
                                                    text.size()),
              KEL_STATUS_QLEN_SBUS_TIMEOUT);
    // Module 7 cannot reach the SBus yet.
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionEx(UVO_QLEN_SBUS_ACCESS, Fake.Adapter, UVO_QLEN_VERSION_SBUS, &version),
              KEL_STATUS_NOT_IMPLEMENTED);
    // A text that does not fit is not handed back as a version.
    g_bus = ScriptedSbus{};
    g_bus.Reads = {0x0012, 0x0034};
    std::array<char, 5> small{};
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(ACCESS, Fake.Adapter, UVO_QLEN_VERSION_SERDES, small.data(),
                                                    small.size()),
              KEL_STATUS_NOT_ENOUGH_SPACE);
}

// The flash search holds the Tools queue and PHY flash ownership around the detection
// and gives both back whatever the detection answers.
class PhyNvmDiscoveryTest : public uvomodnvm::ModuleNvmTest {
protected:
    void SetUp() override
    {
        uvomodnvm::ModuleNvmTest::SetUp();
        Fake.Adapter->Operations.KelAcquirePhyFlashOwnership = Succeed;
        Fake.Adapter->Operations.KelReleasePhyFlashOwnership = Succeed;
        s_answer = KEL_SUCCESS;
        s_heldDuringDetect = false;
    }
    static KEL_STATUS Succeed(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }
    static KEL_STATUS Detect(KEL_ADAPTER_HANDLE Handle)
    {
        s_heldDuringDetect = Handle->ExternalPhy.FlashOwned != 0 && _KelUvoGetContext(Handle)->module.tools_q_holds != 0;
        if (s_answer == KEL_SUCCESS) {
            Handle->ExternalPhy.FlashDetected = 1;
        }
        return s_answer;
    }
    static inline KEL_STATUS s_answer = KEL_SUCCESS;
    static inline bool s_heldDuringDetect = false;
};

TEST_F(PhyNvmDiscoveryTest, DetectionRunsInsideTheResourcesAndItsAnswerIsPassedOn)
{
    for (const KEL_STATUS answer : {KEL_SUCCESS, KEL_STATUS_UVO_FLASH_NOT_PRESENT, KEL_STATUS_IO_FAILURE}) {
        SCOPED_TRACE(answer);
        s_answer = answer;
        s_heldDuringDetect = false;
        EXPECT_EQ(_KelUvoDiscoverPhyNvmHandleWith(Fake.Adapter, Detect), answer);
        EXPECT_TRUE(s_heldDuringDetect);
        EXPECT_EQ(Fake.Adapter->ExternalPhy.FlashOwned, 0);
        ExpectNothingHeld();
    }
    EXPECT_EQ(_KelUvoDiscoverPhyNvmHandleWith(nullptr, Detect), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    // Module 7 cannot look for that flash yet, and says so instead of reporting none.
    EXPECT_EQ(_KelUvoDiscoverPhyNvmHandle(Fake.Adapter, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    ExpectNothingHeld();
}

}  // namespace

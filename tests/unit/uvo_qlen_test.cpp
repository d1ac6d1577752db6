// Firmware versions of module 7's part-0x31 PHY read through the simulated PHY's SBus and
// firmware register, as records and text; the search for the part-0x32 PHY's flash.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "adapters/module7/uvo_phynvm.h"
#include "adapters/module7/uvo_qlen.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqlen.h"
#include "tests/unit/ext_phy_fixture.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace uvo_qlen_test {
namespace {

// The version reads over the PHY model, its answers set before the adapter is made.
class QlenVersionTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so Phy goes before the storage and settings its
    // simulated PHY was made from.
    sim::SimMemoryPhyStorage Eeprom{0x20000};
    sim::SimSbusPhyConfig Config;
    std::unique_ptr<extphytest::ExternalPhyAdapter> Phy;

    // Builds a new adapter from the current Config. A test sets its answers first and calls this
    // again after changing them; a handle from an earlier call must not be used afterwards,
    // because its adapter is gone.
    KEL_ADAPTER_HANDLE Start()
    {
        // Without this, make_unique would build the new adapter while the old one still exists,
        // since the assignment drops the old one last.
        Phy.reset();
        Phy = std::make_unique<extphytest::ExternalPhyAdapter>(sim::MakeSimSbusPhy(Eeprom, Config));
        return Phy->Adapter;
    }
};

TEST_F(QlenVersionTest, ControllerRecordsHoldFirmwareAndBuild)
{
    struct Case {
        uint32_t Kind;
        // Expected value of the first access recorded at register 0xF442 of device 31. It is what
        // tells the two kinds apart here, as both are given the same version numbers.
        uint16_t SbusAddressOfFirstPost;
    };
    const Case cases[] = {
        {UVO_QLEN_VERSION_SERDES, 0x0103},
        {UVO_QLEN_VERSION_SBUS, 0xFD02},
    };
    // Firmware and build differ, so parts filled in the wrong order would be noticed.
    Config.SerdesFirmware = Config.SbusFirmware = 0x12;
    Config.SerdesBuild = Config.SbusBuild = 0x34;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        const KEL_ADAPTER_HANDLE handle = Start();
        // The presets show what happens to bit 31: parts 0 and 2 start without it and must gain
        // it, while the others start with it and must lose it but keep their lower bits, so
        // 0xFFFFFFFF becomes 0x7FFFFFFF and 0x80000005 becomes 5.
        KEL_PHY_FIRMWARE_VERSION_EX version = {{0, 0xFFFFFFFF, 0, 0x80000005, 0x80000006}};
        ASSERT_EQ(_KelUvoQlenGetFirmwareVersionEx(handle, c.Kind, &version), KEL_SUCCESS);
        EXPECT_EQ(version.Parts[0], 0x80000012u);
        EXPECT_EQ(version.Parts[1], 0x7FFFFFFFu);
        EXPECT_EQ(version.Parts[2], 0x80000034u);
        EXPECT_EQ(version.Parts[3], 5u);
        EXPECT_EQ(version.Parts[4], 6u);
        // Checked before the text call adds accesses of its own; the adapter is new in each pass,
        // so the front entry is not left from the previous kind.
        EXPECT_EQ(Phy->To(31, 0xF442, true).front().Value, c.SbusAddressOfFirstPost);

        std::array<char, 16> text{};
        ASSERT_EQ(_KelUvoQlenGetFirmwareVersionExString(handle, c.Kind, text.data(), text.size()), KEL_SUCCESS);
        EXPECT_STREQ(text.data(), "0012.0034");
    }
}

TEST_F(QlenVersionTest, ServesThePublicVersionCallsFromItsSlots)
{
    // Values with hex letters pin the text to upper-case digits padded to four places: 0x0A gives
    // 000A.
    Config.SerdesFirmware = 0x0A;
    Config.SerdesBuild = 0xBC;
    const KEL_ADAPTER_HANDLE handle = Start();
    handle->Operations.KelGetPhyFirmwareVersionEx = _KelUvoQlenGetFirmwareVersionEx;
    handle->Operations.KelGetPhyFirmwareVersionExString = _KelUvoQlenGetFirmwareVersionExString;
    std::array<char, 16> text{};
    ASSERT_EQ(KelGetPhyFirmwareVersionExString(handle, UVO_QLEN_VERSION_SERDES, text.data(), text.size()),
              KEL_SUCCESS);
    EXPECT_STREQ(text.data(), "000A.00BC");
    KEL_PHY_FIRMWARE_VERSION_EX version = {};
    ASSERT_EQ(KelGetPhyFirmwareVersionEx(handle, UVO_QLEN_VERSION_SBUS, &version), KEL_SUCCESS);
    // The SBus numbers keep their Config defaults, so the expected parts are computed from Config,
    // with bit 31 added.
    EXPECT_EQ(version.Parts[0], 0x80000000u | Config.SbusFirmware);
    EXPECT_EQ(version.Parts[2], 0x80000000u | Config.SbusBuild);
}

TEST_F(QlenVersionTest, PhyRecordHoldsTheFirmwareRegisterOnly)
{
    Config.FirmwareRegister = 0x0207;
    const KEL_ADAPTER_HANDLE handle = Start();
    // Each unused part is preset to its own index plus bit 31, so part 3 must go from 0x80000003
    // to 3.
    KEL_PHY_FIRMWARE_VERSION_EX version = {{0, 0x80000001, 0x80000002, 0x80000003, 0x80000004}};
    ASSERT_EQ(_KelUvoQlenGetFirmwareVersionEx(handle, UVO_QLEN_VERSION_PHY, &version), KEL_SUCCESS);
    EXPECT_EQ(version.Parts[0], 0x80000207u);
    for (int part = 1; part < 5; ++part) {
        EXPECT_EQ(version.Parts[part], static_cast<uint32_t>(part));
    }
    std::array<char, 8> text{};
    ASSERT_EQ(_KelUvoQlenGetFirmwareVersionExString(handle, UVO_QLEN_VERSION_PHY, text.data(), text.size()),
              KEL_SUCCESS);
    // This kind has no build number, so the text is one group of four digits without a dot.
    EXPECT_STREQ(text.data(), "0207");
}

TEST_F(QlenVersionTest, FailuresAreReported)
{
    Config.SerdesFirmware = 0x12;
    Config.SerdesBuild = 0x34;
    KEL_ADAPTER_HANDLE handle = Start();
    KEL_PHY_FIRMWARE_VERSION_EX version = {};
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionEx(handle, 4, &version), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionEx(handle, UVO_QLEN_VERSION_SERDES, nullptr), KEL_INVALID_PARAMETER);

    std::array<char, 16> text{};
    // The null handle has its own status, distinct from the one for a bad buffer or size.
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(nullptr, 1, text.data(), text.size()),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(handle, 1, nullptr, 16), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(handle, 1, text.data(), 0), KEL_INVALID_PARAMETER);

    // A text that does not fit is not handed back as a version.
    std::array<char, 5> small{};
    // "0012.0034" takes ten bytes with its terminator. Five would hold just "0012", which reads
    // like a complete PHY version.
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(handle, UVO_QLEN_VERSION_SERDES, small.data(), small.size()),
              KEL_STATUS_NOT_ENOUGH_SPACE);

    // A bus that stays busy fails the whole version.
    Config.SbusStuck = true;
    // The earlier handle's adapter was built before SbusStuck was set, so a new one is needed.
    handle = Start();
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionExString(handle, UVO_QLEN_VERSION_SBUS, text.data(), text.size()),
              KEL_STATUS_QLEN_TIMEOUT);
    // A PHY whose firmware register does not answer.
    Phy->FailingReads.insert({31, 0});
    // The register's own access error is expected here, not the timeout, although the SBus of this
    // adapter is still stuck.
    EXPECT_EQ(_KelUvoQlenGetFirmwareVersionEx(handle, UVO_QLEN_VERSION_PHY, &version), extphytest::PHY_ACCESS_FAILED);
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
        // The statics outlive each test object, so they are reset for every test.
        s_answer = KEL_SUCCESS;
        s_heldDuringDetect = false;
    }
    // Fills both ownership slots and leaves the adapter untouched, so the FlashOwned value that
    // Detect sees must be set by the code calling the slot.
    static KEL_STATUS Succeed(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }
    // Stands in for the detection. It is passed as a plain function, so its answer comes in, and
    // what it observed goes out, through the static members.
    static KEL_STATUS Detect(KEL_ADAPTER_HANDLE Handle)
    {
        // Both must be held at once: flash ownership and at least one hold on the Tools queue.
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
        // Cleared in each pass, so a pass in which Detect is not called cannot succeed on the
        // previous result.
        s_heldDuringDetect = false;
        EXPECT_EQ(_KelUvoDiscoverPhyNvmHandleWith(Fake.Adapter, Detect), answer);
        EXPECT_TRUE(s_heldDuringDetect);
        EXPECT_EQ(Fake.Adapter->ExternalPhy.FlashOwned, 0);
        ExpectNothingHeld();
    }
    EXPECT_EQ(_KelUvoDiscoverPhyNvmHandleWith(nullptr, Detect), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    // The real search on a board whose PHY does not answer: a failure, and nothing kept.
    Fake.Adapter->ExternalPhy.FlashDetected = 0;
    // Any failure status will do. FlashDetected was cleared just above because the successful pass
    // in the loop had left it at 1.
    EXPECT_NE(_KelUvoDiscoverPhyNvmHandle(Fake.Adapter, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Fake.Adapter->ExternalPhy.FlashDetected, 0);
    ExpectNothingHeld();
}

}  // namespace
}  // namespace uvo_qlen_test

// NVM access of the `qorv` layer on a fake device: Shadow RAM reads through the control
// register and the firmware with their bounds and sector split, writes, the checksum on
// every Shadow RAM size, ownership of the NVM resource with its waits and their bounds,
// the part-number string, module data, and the firmware's other NVM commands.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"
#include "tests/unit/qorv_fake_device.h"

namespace qorv_nvm_test {
namespace {

using qorvtest::Command;
using qorvtest::DeviceChecksum;
using qorvtest::FakeDevice;

// A context on the device (its Shadow RAM already sized) whose send ring is up; the
// Shadow RAM through the firmware or through the control register.
void StartRings(FakeDevice& Device, qorv_hw& Hw, bool AqAccess)
{
    Device.Prepare(Hw);
    Hw.mac_type = QORV_MAC_RUNDAL;
    Hw.nvm_timeout = QORV_NVM_TIMEOUT_MS;
    Hw.flags = AqAccess ? QORV_HW_FLAG_AQ_NVM_ACCESS : 0;
    qorv_adminq_init_regs(&Hw);
    Hw.aq.asq_cmd_timeout = QORV_ASQ_CMD_TIMEOUT;
    ASSERT_EQ(qorv_init_asq(&Hw), QORV_STATUS_SUCCESS);
    Device.Commands.clear();
}

class QorvNvmTest : public ::testing::Test {
protected:
    void Start(size_t Words, bool AqAccess)
    {
        Device.Sr.resize(Words);
        for (size_t word = 0; word < Words; word++) {
            Device.Sr[word] = static_cast<uint16_t>(word * 7 + 3);
        }
        StartRings(Device, Hw, AqAccess);
    }
    void TearDown() override
    {
        qorv_shutdown_asq(&Hw);
        EXPECT_TRUE(Device.DmaLive.empty());
    }
    FakeDevice Device;
    qorv_hw Hw{};
};

// ---- reads and writes ----

TEST_F(QorvNvmTest, ControlRegisterReadsStopAtTheShadowRamEndAndAtAStuckDoneBit)
{
    Start(1024, false);
    uint16_t word = 0;
    EXPECT_EQ(qorv_read_nvm_word(&Hw, 1023, &word), QORV_STATUS_SUCCESS);
    EXPECT_EQ(word, Device.Sr[1023]);
    EXPECT_EQ(qorv_read_nvm_word(&Hw, 1024, &word), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Device.Logged("NVM read error: Offset 1024 beyond Shadow RAM limit 1024"));
    EXPECT_EQ(Device.Registers[QORV_GLNVM_SRCTL] & 0x7FFFFFFF, 1023u << 14 | QORV_GLNVM_SRCTL_START);

    std::vector<uint16_t> words(4);
    uint16_t count = 4;
    EXPECT_EQ(qorv_read_nvm_buffer(&Hw, 1022, &count, words.data()), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(words[1], Device.Sr[1023]);
    EXPECT_TRUE(Device.Commands.empty()) << "the register road takes no ownership";

    Device.Registers[QORV_GLNVM_SRCTL] = 0;
    Hw.adapter->Operations.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t) { return KEL_SUCCESS; };
    const uint64_t start = Device.NowMs();
    EXPECT_EQ(qorv_read_nvm_word_srctl(&Hw, 5, &word), QORV_STATUS_TIMEOUT);
    EXPECT_EQ(Device.NowMs() - start, 500u);
    EXPECT_TRUE(Device.Logged("Done bit in GLNVM_SRCTL not set"));
    EXPECT_TRUE(Device.Logged("NVM read error: Couldn't access Shadow RAM address: 0x5"));
}

TEST_F(QorvNvmTest, FirmwareReadsNeverCrossASectorAndOnlyTheLastPieceSaysSo)
{
    Start(4096, true);
    std::vector<uint16_t> words(3);
    EXPECT_EQ(qorv_read_nvm_aq(&Hw, 0, 2047, 3, words.data(), true), QORV_STATUS_NVM_ERROR);
    EXPECT_EQ(qorv_read_nvm_aq(&Hw, 0, 4094, 3, words.data(), true), QORV_STATUS_NVM_ERROR);
    EXPECT_EQ(qorv_read_nvm_aq(&Hw, 0, 0, 2049, words.data(), true), QORV_STATUS_NVM_ERROR);
    EXPECT_TRUE(Device.Commands.empty());

    uint16_t count = 3;
    ASSERT_EQ(qorv_read_nvm_buffer(&Hw, 2047, &count, words.data()), QORV_STATUS_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(words, (std::vector<uint16_t>{Device.Sr[2047], Device.Sr[2048], Device.Sr[2049]}));
    const std::vector<Command> reads = Device.Sent(qorv_aqc_opc_nvm_read);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].U32(20), 2 * 2047u);
    EXPECT_EQ(reads[0].U16(18), 2u);
    EXPECT_EQ(reads[0].Desc.params.raw[0], 0);
    EXPECT_EQ(reads[1].U32(20), 2 * 2048u);
    EXPECT_EQ(reads[1].U16(18), 4u);
    EXPECT_EQ(reads[1].Desc.params.raw[0], QORV_AQ_NVM_LAST_CMD);
    EXPECT_EQ(reads[1].Desc.flags, QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF);
    // The buffer read took and gave back read ownership; the write-back went to the context.
    EXPECT_EQ(Device.Sent(0x0008).size(), 1u);
    EXPECT_EQ(Device.Commands.front().U16(18), QORV_RESOURCE_READ);
    EXPECT_EQ(Device.Commands.back().Desc.opcode, 0x0009u);
    EXPECT_EQ(Hw.nvm_wb_desc.opcode, qorv_aqc_opc_nvm_read);
    EXPECT_EQ(Hw.nvm_wb_desc.params.nvm.offset, 2 * 2048u);
}

TEST_F(QorvNvmTest, WritesAreBoundedLikeReadsAndCarryTheDataToTheFirmware)
{
    Start(4096, true);
    std::vector<uint16_t> data(2049, 0xA5A5);
    struct Case {
        uint32_t Offset;
        uint16_t Words;
        const char* Message;
    };
    const Case cases[] = {
        {4095, 2, "qorv_write_nvm_aq: NVM write error: offset beyond Shadow RAM limit."},
        {0, 2049, "qorv_write_nvm_aq: NVM write fail error: cannot write more than 4KB in a single write."},
        {2047, 2, "qorv_write_nvm_aq: NVM write error: cannot spread over two sectors in a single write."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qorv_write_nvm_aq(&Hw, 0, c.Offset, c.Words, data.data(), true), QORV_STATUS_NVM_ERROR);
        EXPECT_TRUE(Device.Logged(c.Message)) << c.Message;
    }
    EXPECT_TRUE(Device.Commands.empty());

    uint16_t value = 0x1234;
    ASSERT_EQ(__qorv_write_nvm_word(&Hw, 0x40, &value), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Sr[0x40], 0x1234);
    const Command& update = Device.Commands.back();
    EXPECT_EQ(update.Desc.opcode, qorv_aqc_opc_nvm_update);
    EXPECT_EQ(update.Desc.flags, QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_RD);
    EXPECT_EQ(update.Desc.params.raw[0], 0) << "not the last command";
    EXPECT_EQ(update.U32(20), 0x80u);
    EXPECT_EQ(update.Data, (std::vector<uint8_t>{0x34, 0x12}));
}

// ---- checksum ----

TEST(QorvNvmChecksum, AgreesWithTheDeviceOnEveryShadowRamSizeAndRoad)
{
    struct Case {
        size_t Words;
        bool AqAccess;
    };
    for (const Case& c : {Case{512, true}, Case{1024, true}, Case{0x8000, true}, Case{512, false}, Case{4096, false}}) {
        FakeDevice device;
        device.Sr.resize(c.Words);
        std::iota(device.Sr.begin(), device.Sr.end(), uint16_t{1});
        device.Sr[0x2F] = 0x100;                                 // a skipped area inside
        device.Sr[0x3E] = 0x7FFF;                                // and one beyond: skips nothing
        qorv_hw hw{};
        StartRings(device, hw, c.AqAccess);
        uint16_t checksum = 0;
        ASSERT_EQ(qorv_calc_nvm_checksum(&hw, &checksum), QORV_STATUS_SUCCESS) << c.Words;
        EXPECT_EQ(checksum, DeviceChecksum(device.Sr)) << c.Words;
        EXPECT_EQ(qorv_validate_nvm_checksum(&hw, nullptr), QORV_STATUS_NVM_CHECKSUM_ERROR) << c.Words;
        if (c.AqAccess) {
            ASSERT_EQ(qorv_update_nvm_checksum(&hw), QORV_STATUS_SUCCESS);
            EXPECT_EQ(device.Sr[0x3F], checksum);
            EXPECT_EQ(device.Commands.back().Desc.params.raw[0], QORV_AQ_NVM_LAST_CMD);
            uint16_t validated = 0;
            EXPECT_EQ(qorv_validate_nvm_checksum(&hw, &validated), QORV_STATUS_SUCCESS);
            EXPECT_EQ(validated, checksum);
            // Reads never pass the Shadow RAM's end.
            for (const Command& read : device.Sent(qorv_aqc_opc_nvm_read)) {
                EXPECT_LE(read.U32(20) + read.U16(18), 2 * c.Words);
            }
        }
        qorv_shutdown_asq(&hw);
        EXPECT_TRUE(device.DmaLive.empty());
    }
}

TEST_F(QorvNvmTest, ChecksumOfZerosAndOfNoShadowRamIsTheBaseAndReadFailuresAreChecksumErrors)
{
    Start(1024, true);
    std::fill(Device.Sr.begin(), Device.Sr.end(), 0);
    uint16_t checksum = 0;
    ASSERT_EQ(qorv_calc_nvm_checksum(&Hw, &checksum), QORV_STATUS_SUCCESS);
    EXPECT_EQ(checksum, 0xBABA);
    // Without Shadow RAM words even the area pointers cannot be read.
    Hw.sr_words = 0;
    EXPECT_EQ(qorv_calc_nvm_checksum(&Hw, &checksum), QORV_STATUS_NVM_CHECKSUM_ERROR);
    Hw.flags = 0;
    Device.Registers[QORV_GLNVM_SRCTL] = 0;
    Hw.sr_words = 1024;
    Hw.adapter->Operations.KelWriteMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t) { return KEL_SUCCESS; };
    EXPECT_EQ(qorv_validate_nvm_checksum(&Hw, &checksum), QORV_STATUS_NVM_CHECKSUM_ERROR);
}

// ---- ownership ----

TEST_F(QorvNvmTest, AGrantedResourceSetsTheDeadlineAndAHolderIsWaitedForInTenMillisecondSteps)
{
    Start(512, true);
    Device.GrantMs = 3000;
    ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_WRITE), QORV_STATUS_SUCCESS);
    const uint64_t timer = (Device.Clock.Clock / 1000) & 0xFFFFFFFF;
    EXPECT_EQ(Hw.nvm_deadline, 3000 * 1000 + timer);
    EXPECT_EQ(Device.Commands[0].U16(16), QORV_NVM_RESOURCE_ID);
    EXPECT_EQ(Device.Commands[0].U16(18), QORV_RESOURCE_WRITE);
    qorv_release_nvm(&Hw);
    EXPECT_FALSE(Device.Held);

    // Another owner holds it for 250 ms more: polled every 10 ms, then granted.
    Device.Commands.clear();
    Device.ForeignHoldUntilNs = Device.Clock.Clock + 250 * 1000000ull;
    const uint64_t start = Device.NowMs();
    ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_SUCCESS);
    EXPECT_GE(Device.NowMs() - start, 250u);
    EXPECT_LT(Device.NowMs() - start, 262u);
    EXPECT_EQ(Device.Sent(0x0008).size(), 26u);
    EXPECT_TRUE(Device.Logged("NVM acquire type 1 failed time_left=250 ret=-63 aq_err=12"));
    EXPECT_TRUE(Device.Held);
}

TEST_F(QorvNvmTest, TheWaitForAHolderIsBoundedByDeviceTimeAndByPollsWhenTheTimerStands)
{
    Start(512, true);
    Device.ForeignHoldUntilNs = Device.Clock.Clock + 3600 * 1000000000ull;
    uint64_t start = Device.NowMs();
    EXPECT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_NOT_READY);
    EXPECT_GE(Device.NowMs() - start, 18000u);
    EXPECT_LT(Device.NowMs() - start, 18050u);
    EXPECT_EQ(Hw.nvm_deadline, 0u);
    EXPECT_TRUE(Device.Logged("NVM acquire timed out, wait"));

    // A timer that never moves: the poll count ends the wait all the same.
    Device.TimerFrozen = true;
    Device.Commands.clear();
    start = Device.NowMs();
    EXPECT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_NOT_READY);
    EXPECT_EQ(Device.Sent(0x0008).size(), 1u + QORV_NVM_ACQUIRE_MAX_POLLS);
    EXPECT_LT(Device.NowMs() - start, 18100u);
}

TEST_F(QorvNvmTest, ADeniedRequestIsReleasedAndAskedOnceMoreAndANoWaitAnswerEndsAtOnce)
{
    Start(512, true);
    Device.Held = true;  // the firmware still counts this function as the holder
    ASSERT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_SUCCESS);
    ASSERT_EQ(Device.Commands.size(), 3u);
    EXPECT_EQ(Device.Commands[0].Desc.opcode, 0x0008u);
    EXPECT_EQ(Device.Commands[1].Desc.opcode, 0x0009u);
    EXPECT_EQ(Device.Commands[2].Desc.opcode, 0x0008u);
    qorv_release_nvm(&Hw);

    // Refused without a time: no wait at all.
    Device.Commands.clear();
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = 5; };
    const uint64_t start = Device.NowMs();
    EXPECT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(Device.NowMs(), start);
    EXPECT_EQ(Device.Commands.size(), 1u);

    // Blank NVM: ownership is a no-op.
    Device.Commands.clear();
    Hw.nvm_blank = 1;
    EXPECT_EQ(qorv_acquire_nvm(&Hw, QORV_RESOURCE_READ), QORV_STATUS_SUCCESS);
    qorv_release_nvm(&Hw);
    EXPECT_TRUE(Device.Commands.empty());
}

TEST_F(QorvNvmTest, ATimedOutReleaseIsRetriedAfterAMillisecondForNoLongerThanOneSendMayTake)
{
    Start(512, true);
    Device.Held = true;
    Device.ReleaseTimeouts = 1;
    uint64_t start = Device.NowMs();
    qorv_release_nvm(&Hw);
    EXPECT_EQ(Device.Sent(0x0009).size(), 2u);
    EXPECT_FALSE(Device.Held);
    EXPECT_EQ(Device.NowMs() - start, 501u);

    Device.Commands.clear();
    Device.ReleaseTimeouts = 1000000;
    start = Device.NowMs();
    qorv_release_nvm(&Hw);
    EXPECT_EQ(Device.Sent(0x0009).size(), 2u);
    EXPECT_EQ(Device.NowMs() - start, 1001u);
}

// ---- PBA, module data ----

TEST_F(QorvNvmTest, PartNumberTextComesFromItsBlockAndNeedsRoomForItsEnd)
{
    Start(1024, false);
    Device.Sr[QORV_SR_PBA_FLAGS] = QORV_SR_PBA_BLOCK_PRESENT;
    Device.Sr[QORV_SR_PBA_BLOCK_PTR] = 0x200;
    const uint16_t block[] = {6, 0x4731, 0x3233, 0x342D, 0x3030, 0x3041};
    std::copy(std::begin(block), std::end(block), Device.Sr.begin() + 0x200);
    char text[11] = {};
    ASSERT_EQ(qorv_read_pba_string(&Hw, text, sizeof(text)), QORV_STATUS_SUCCESS);
    EXPECT_STREQ(text, "G1234-000A");
    EXPECT_EQ(qorv_read_pba_string(&Hw, text, 10), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Device.Logged("qorv_read_pba_string: Buffer to small for PBA data."));

    Device.Sr[0x200] = 0;  // no words at all, not even its size
    EXPECT_EQ(qorv_read_pba_string(&Hw, text, sizeof(text)), QORV_STATUS_NVM_ERROR);
    Device.Sr[QORV_SR_PBA_FLAGS] = 0x1234;
    EXPECT_EQ(qorv_read_pba_string(&Hw, text, sizeof(text)), QORV_STATUS_NVM_ERROR);
    EXPECT_TRUE(Device.Logged("qorv_read_pba_string: Failed to read PBA flags or flag is invalid."));
}

TEST_F(QorvNvmTest, ModuleDataFollowsItsPointersAndRefusesUnsetOrOutsidePointers)
{
    Start(1024, false);
    Device.Sr[0x30] = 0x100;   // the module's pointer word
    Device.Sr[0x102] = 0x10;   // at module offset 2: the data's start within the module
    std::vector<uint16_t> data(3);
    ASSERT_EQ(qorv_read_nvm_module_data(&Hw, 0x30, 2, 1, 3, data.data()), QORV_STATUS_SUCCESS);
    EXPECT_EQ(data, (std::vector<uint16_t>{Device.Sr[0x113], Device.Sr[0x114], Device.Sr[0x115]}));
    Device.Sr[0x30] = 0x7FFF;
    EXPECT_EQ(qorv_read_nvm_module_data(&Hw, 0x30, 2, 1, 3, data.data()), QORV_STATUS_BAD_POINTER);
    EXPECT_TRUE(Device.Logged("Pointer not initialized."));
    Device.Sr[0x30] = 0x8010;
    EXPECT_EQ(qorv_read_nvm_module_data(&Hw, 0x30, 2, 1, 3, data.data()), QORV_STATUS_INVALID_PARAMETER);
    Device.Sr[0x30] = 0x3FF;
    EXPECT_EQ(qorv_read_nvm_module_data(&Hw, 0x30, 2, 1, 3, data.data()), QORV_STATUS_NVM_ERROR);
}

// ---- the firmware's NVM commands ----

TEST_F(QorvNvmTest, NvmCommandsCheckTheirArgumentsAndCarryTheirFields)
{
    Start(512, true);
    uint8_t byte = 0;
    EXPECT_EQ(qorv_aq_read_nvm(&Hw, 0, 0x1000000, 1, &byte, true, nullptr), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_aq_erase_nvm(&Hw, 0, 0x1000000, 1, true, nullptr), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_aq_update_nvm(&Hw, 0, 0x1000000, 1, &byte, true, 0, nullptr), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(qorv_aq_rearrange_nvm(&Hw, 0x9F, nullptr), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Device.Commands.empty());

    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) {
        desc.params.raw[0] = 0x37;  // progress
        desc.params.raw[2] = 4;     // element count
    };
    ASSERT_EQ(qorv_aq_erase_nvm(&Hw, 0x48, 0xABCDEF, 0x1000, false, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands.back().Desc.flags, QORV_AQ_FLAG_SI);
    EXPECT_EQ(Device.Commands.back().Desc.params.raw[1], 0x48);
    EXPECT_EQ(Device.Commands.back().U32(20), 0xABCDEFu);
    EXPECT_EQ(Device.Commands.back().U16(18), 0x1000u);

    uint8_t preserved[2] = {};
    for (const auto& [macType, flags] : {std::pair{QORV_MAC_RUPSI, 0x07}, std::pair{QORV_MAC_RUNDAL, 0x01}}) {
        Hw.mac_type = macType;
        ASSERT_EQ(qorv_aq_update_nvm(&Hw, 0, 0, 2, preserved, true, 1, nullptr), QORV_STATUS_SUCCESS);
        EXPECT_EQ(Device.Commands.back().Desc.params.raw[0], flags);
    }
    Hw.mac_type = QORV_MAC_RUPSI;
    ASSERT_EQ(qorv_aq_update_nvm(&Hw, 0, 0, 2, preserved, false, 2, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands.back().Desc.params.raw[0], 0x02);
    ASSERT_EQ(qorv_aq_rearrange_nvm(&Hw, 0xFF, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands.back().Desc.params.raw[0], 0x60);

    uint8_t progress = 0;
    ASSERT_EQ(qorv_aq_nvm_progress(&Hw, &progress, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(progress, 0x37);
    ASSERT_EQ(qorv_aq_nvm_update_in_process(&Hw, true, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands.back().Desc.params.raw[0], 1);

    std::vector<uint8_t> elements(600);
    uint16_t count = 0;
    for (const auto& [flags, msw] : {std::pair{uint8_t{0x2}, uint16_t{0x1234}}, std::pair{uint8_t{0x0}, uint16_t{0}}}) {
        ASSERT_EQ(qorv_aq_read_nvm_config(&Hw, flags, 0x12345678, elements.data(), 600, &count, nullptr),
                  QORV_STATUS_SUCCESS);
        EXPECT_EQ(Device.Commands.back().Desc.flags, QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_LB);
        EXPECT_EQ(Device.Commands.back().U16(20), 0x5678u);
        EXPECT_EQ(Device.Commands.back().U16(22), msw);
        EXPECT_EQ(count, 4u);
    }
    qorv_feature_config_element element{0x0011, 0x0002, 0x0003};
    ASSERT_EQ(qorv_aq_write_nvm_config(&Hw, 0, &element, sizeof(element), 1, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands.back().Desc.flags, QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_RD);
    EXPECT_EQ(Device.Commands.back().U16(18), 1u);
    EXPECT_EQ(Device.Commands.back().Data, (std::vector<uint8_t>{0x11, 0, 2, 0, 3, 0}));
    ASSERT_EQ(qorv_aq_update_min_security_revision(&Hw, 5, 1, 0xA0B0C0D0, nullptr), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Device.Commands.back().U32(20), 0xA0B0C0D0u);

    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = QORV_AQ_RC_ENOSYS; };
    EXPECT_EQ(qorv_aq_oem_post_update(&Hw, nullptr), QORV_STATUS_NOT_IMPLEMENTED);
    Device.Firmware = [](qorv_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = 9; };
    EXPECT_EQ(qorv_aq_oem_post_update(&Hw, nullptr), QORV_STATUS_ADMIN_QUEUE_ERROR);
}

}  // namespace
}  // namespace qorv_nvm_test

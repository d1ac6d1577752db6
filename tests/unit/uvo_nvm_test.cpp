// NVM access of the `uvo` layer against a fake firmware behind the register mailbox:
// sector-bounded reads, Shadow RAM limits and writes, NVM set-up, the checksum in both
// its computed and firmware forms, activation, minimum revisions and feature elements.
#include <gtest/gtest.h>

#include <numeric>

#include "adapters/module7/uvo_nvm.h"
#include "tests/unit/uvo_nvm_fake_device.h"

namespace uvo_nvm_test {
namespace {

using uvo_nvm_fake::Command;
using uvo_nvm_fake::FakeDevice;
using uvo_nvm_fake::FirmwareChecksum;

TEST(UvoNvmRead, FlatReadNeverCrossesASectorAndFlagsOnlyTheLastPiece)
{
    FakeDevice device;
    for (size_t i = 0; i < device.flash.size(); ++i) {
        // Neighbouring bytes differ, so a piece that is placed one byte off fails the comparison.
        device.flash[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    std::vector<uint8_t> data(5000);
    uint32_t length = 5000;
    ASSERT_EQ(uvo_read_flat_nvm(device.hw.get(), 0x0F00, &length, data.data(), false), UVO_SUCCESS);
    // `length` goes in as the request and comes back as the number of bytes read.
    EXPECT_EQ(length, 5000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), device.flash.begin() + 0x0F00));

    const std::vector<Command> reads = device.Sent(uvo_aqc_opc_nvm_read);
    ASSERT_EQ(reads.size(), 3u);
    // The first piece runs up to the 4 KB boundary at 0x1000, the second fills a sector and the
    // third takes the rest: 256 + 4096 + 648 = 5000.
    const std::array<std::pair<uint32_t, uint16_t>, 3> pieces{{{0x0F00, 256}, {0x1000, 4096}, {0x2000, 648}}};
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].NvmOffset(), pieces[i].first);
        EXPECT_EQ(reads[i].NvmLength(), pieces[i].second);
        // The final argument `false` asks for the flash itself, so each piece has to carry the
        // flash-only flag.
        EXPECT_EQ(reads[i].NvmFlags() & UVO_AQC_NVM_FLASH_ONLY, UVO_AQC_NVM_FLASH_ONLY);
        EXPECT_EQ((reads[i].NvmFlags() & UVO_AQC_NVM_LAST_CMD) != 0, i == 2);
    }
}

TEST(UvoNvmRead, FailedPieceReportsTheBytesReadBeforeIt)
{
    // The flash ends at 0x1800. The first piece covers 0x0F00 to 0x0FFF; the second asks for 0xF00
    // bytes from 0x1000 and would end at 0x1F00.
    FakeDevice device(0x1800);
    std::vector<uint8_t> data(0x1000);
    uint32_t length = 0x1000;
    // The second piece runs past the end of the flash.
    EXPECT_EQ(uvo_read_flat_nvm(device.hw.get(), 0x0F00, &length, data.data(), false), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(length, 0x100u);
    // The call itself returns only the general `UVO_ERR_AQ_ERROR`; the firmware's own code is kept
    // here for callers that need the cause.
    EXPECT_EQ(device.hw->adminq.last_send_status, uvo_nvm_fake::RC_EINVAL);
}

TEST(UvoNvmRead, ShadowRamLimitIsCheckedBeforeAnyCommand)
{
    FakeDevice device;  // 512 words
    std::vector<uint8_t> data(1024);
    struct Case {
        uint32_t offset;
        uint32_t length;
        int status;
    };
    // 512 words are 1024 bytes: 1000 + 24 just fits and 1000 + 25 does not.
    const Case cases[] = {
        {0, 1024, UVO_SUCCESS},
        {1000, 24, UVO_SUCCESS},
        {1000, 25, UVO_ERR_PARAM},
        {0xFFFFFF00, 0x200, UVO_ERR_PARAM},  // would wrap to 0x100 in 32 bits
    };
    for (const Case& c : cases) {
        device.commands.clear();
        uint32_t length = c.length;
        EXPECT_EQ(uvo_read_flat_nvm(device.hw.get(), c.offset, &length, data.data(), true), c.status) << c.offset;
        if (c.status != UVO_SUCCESS) {
            EXPECT_TRUE(device.commands.empty());
            // A refused read must not leave the requested length standing, or the caller would
            // take the buffer as filled.
            EXPECT_EQ(length, 0u);
        }
    }
    // 0x1000000 needs 25 bits, but the command's offset field has 24, so it has to be refused
    // rather than cut down to 0.
    EXPECT_EQ(uvo_aq_read_nvm(device.hw.get(), 0, 0x1000000, 2, data.data(), true, true, nullptr), UVO_ERR_PARAM);
}

TEST(UvoNvmShadowRam, WordsBuffersAndPointers)
{
    FakeDevice device;
    device.sr[0x10] = 0x8002;
    device.sr[0x11] = 0x0100;
    device.sr[0x12] = 0xBEEF;
    uvo_hw* hw = device.hw.get();

    uint32_t pointer = 0;
    // Bit 15 selects 4 KB units: 0x8002 is 2 * 0x1000 bytes. Without it the value counts words, so
    // 0x0100 becomes byte 0x200.
    ASSERT_EQ(uvo_read_sr_pointer(hw, 0x10, &pointer), UVO_SUCCESS);
    EXPECT_EQ(pointer, 0x2000u);
    ASSERT_EQ(uvo_read_sr_pointer(hw, 0x11, &pointer), UVO_SUCCESS);
    EXPECT_EQ(pointer, 0x200u);

    // The wrappers hold the NVM resource around the read.
    device.commands.clear();
    uint16_t word = 0;
    ASSERT_EQ(uvo_read_sr_word(hw, 0x12, &word), UVO_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    // Request, read and release, in that order; the read itself is the middle command.
    ASSERT_EQ(device.commands.size(), 3u);
    EXPECT_EQ(device.commands[0].opcode, uvo_aqc_opc_req_res);
    EXPECT_EQ(device.commands[0].Word(0), UVO_NVM_RES_ID);
    EXPECT_EQ(device.commands[0].Word(2), UVO_RES_READ);
    EXPECT_EQ(device.commands[2].opcode, uvo_aqc_opc_release_res);

    const std::vector<uint16_t> words{1, 2, 3, 0xA55A};
    ASSERT_EQ(__uvo_write_sr_buf(hw, 500, 4, words.data()), UVO_SUCCESS);
    std::vector<uint16_t> back(4);
    uint16_t count = 4;
    ASSERT_EQ(uvo_read_sr_buf(hw, 500, &count, back.data()), UVO_SUCCESS);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(back, words);
    // Past the end the count says how much was read.
    count = 20;
    std::vector<uint16_t> tail(20);
    EXPECT_EQ(uvo_read_sr_buf(hw, 500, &count, tail.data()), UVO_ERR_PARAM);
    // Words 500 to 519 would pass the end at 512. The range is refused as a whole, so not even the
    // 12 words that exist are counted.
    EXPECT_EQ(count, 0);
}

TEST(UvoNvmShadowRam, WritesStayInsideTheShadowRamAndOneSector)
{
    FakeDevice device(0x20000, 6);  // 32768 words
    // Big enough for the longest case, 2049 words.
    std::vector<uint8_t> data(2 * 2049);
    struct Case {
        uint32_t offset;
        uint16_t words;
        int status;
    };
    // A sector is 2048 words. Word 2047 with 2 words crosses into the next one, 32767 with 2 runs
    // past the end, 0xFFFFFFFF + 2 would wrap to 1 in 32 bits, and a write of 0 words is refused
    // too.
    const Case cases[] = {
        {0, 2048, UVO_SUCCESS},       {0, 2049, UVO_ERR_PARAM},         {2047, 2, UVO_ERR_PARAM},
        {2048, 2048, UVO_SUCCESS},    {32767, 1, UVO_SUCCESS},          {32767, 2, UVO_ERR_PARAM},
        {0xFFFFFFFF, 2, UVO_ERR_PARAM}, {100, 0, UVO_ERR_PARAM},
    };
    for (const Case& c : cases) {
        const size_t before = device.commands.size();
        EXPECT_EQ(uvo_write_sr_aq(device.hw.get(), c.offset, c.words, data.data(), true), c.status)
            << c.offset << " " << c.words;
        // A refused write sends nothing, so the firmware never gets a half-checked range.
        EXPECT_EQ(device.commands.size() - before, c.status == UVO_SUCCESS ? 1u : 0u);
    }
    const std::vector<Command> writes = device.Sent(uvo_aqc_opc_nvm_write);
    ASSERT_EQ(writes.size(), 3u);
    const Command& last = writes.back();
    EXPECT_EQ(last.NvmOffset(), 32767u * 2);
    EXPECT_EQ(last.NvmFlags(), UVO_AQC_NVM_LAST_CMD);
    // The buffer flag that goes with data sent to the firmware; the feature write is checked for
    // it as well.
    EXPECT_EQ(last.flags & UVO_AQ_FLAG_RD, UVO_AQ_FLAG_RD);
}

// Shadow RAM sizes 512 and 1024 are smaller than one 2048-word block.
class UvoNvmChecksum : public ::testing::TestWithParam<uint32_t> {};

// The parameter is the Shadow RAM exponent. The test runs two independent sums against each other:
// the one computed from words read through the mailbox and the fake firmware's own.
TEST_P(UvoNvmChecksum, ComputedChecksumAgreesWithTheFirmware)
{
    FakeDevice device(0x20000, GetParam());
    for (size_t i = 0; i < device.sr.size(); ++i) {
        device.sr[i] = static_cast<uint16_t>(i * 31 + 5);
    }
    device.sr[UVO_SR_VPD_PTR] = 0x100;
    // In the larger sizes the ALT area is 0x600 to 0x7FF, which ends exactly at the end of 2048
    // words. In the two small sizes 0xFFFF points outside and skips nothing.
    device.sr[UVO_SR_PCIE_ALT_AUTO_LOAD_PTR] = static_cast<uint16_t>(device.sr.size() > 1024 ? 0x600 : 0xFFFF);
    uvo_hw* hw = device.hw.get();

    uint16_t computed = 0;
    ASSERT_EQ(uvo_calc_sr_checksum(hw, &computed), UVO_SUCCESS);
    EXPECT_EQ(computed, FirmwareChecksum(device.sr));
    // The fill pattern leaves a wrong value in the checksum word, so both checks have to fail
    // before the update. Passing null for the computed value is allowed.
    EXPECT_EQ(uvo_validate_sr_checksum(hw, nullptr), UVO_ERR_NVM_CHECKSUM);
    EXPECT_EQ(uvo_nvm_validate_checksum(hw), UVO_ERR_NVM_CHECKSUM);

    ASSERT_EQ(uvo_update_sr_checksum(hw), UVO_SUCCESS);
    EXPECT_EQ(device.sr[UVO_SR_SW_CHECKSUM_WORD], computed);
    uint16_t reported = 0;
    EXPECT_EQ(uvo_validate_sr_checksum(hw, &reported), UVO_SUCCESS);
    EXPECT_EQ(reported, computed);
    EXPECT_EQ(uvo_nvm_validate_checksum(hw), UVO_SUCCESS);

    // A word inside the VPD area does not count; one outside does.
    device.sr[0x180] ^= 1;
    // The VPD area is 0x100 to 0x2FF, so word 0x180 is skipped and word 0x40 is summed.
    EXPECT_EQ(uvo_validate_sr_checksum(hw, nullptr), UVO_SUCCESS);
    device.sr[0x40] ^= 1;
    EXPECT_EQ(uvo_validate_sr_checksum(hw, nullptr), UVO_ERR_NVM_CHECKSUM);
    // The firmware's recalculation makes both checks agree again.
    ASSERT_EQ(uvo_nvm_recalc_checksum(hw), UVO_SUCCESS);
    EXPECT_EQ(uvo_validate_sr_checksum(hw, nullptr), UVO_SUCCESS);
}

// Gives 512, 1024, 2048 and 32768 words: two sizes below one read block, one equal to it and one
// of 16 blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, UvoNvmChecksum, ::testing::Values(0u, 1u, 2u, 6u));

TEST(UvoNvmChecksumRule, ZeroShadowRamGivesTheBaseValue)
{
    FakeDevice device(0x20000, 6);
    device.sr[UVO_SR_VPD_PTR] = 0x300;
    device.sr[UVO_SR_PCIE_ALT_AUTO_LOAD_PTR] = 0;
    // Words that are skipped: the checksum, the VPD area and the area at the ALT pointer 0.
    device.sr[0x3F] = 0x1234;
    // Inside the VPD area, 0x300 to 0x4FF.
    device.sr[0x350] = 0x4321;
    // The last word of the area at pointer 0. If the skip ended one word early, the result would
    // differ from 0xBABA by 0x7777.
    device.sr[0x1FF] = 0x7777;
    uint16_t checksum = 0;
    ASSERT_EQ(uvo_calc_sr_checksum(device.hw.get(), &checksum), UVO_SUCCESS);
    EXPECT_EQ(checksum, 0xBABA);
    // Two reads for the pointers and 32768 / 2048 = 16 for the blocks.
    EXPECT_EQ(device.Sent(uvo_aqc_opc_nvm_read).size(), 2u + 16u);
}

TEST(UvoNvmSetUp, ReadsSizesBanksAndDiscoversTheFlash)
{
    struct Case {
        uint16_t control;
        int status;
        uint32_t nvm_bank, orom_bank, netlist_bank;
    };
    // 0x0068 has bits 3, 5 and 6 set and selects the second NVM and option ROM banks; 0x0050 has
    // bits 4 and 6 and selects the second netlist bank. In the two refused words bits 6 and 7 are
    // equal, both set or both clear.
    const Case cases[] = {
        {0x0068, UVO_SUCCESS, 2, 2, 1},
        {0x0050, UVO_SUCCESS, 1, 1, 2},
        {0x00E0, UVO_ERR_CFG, 0, 0, 0},
        {0x0000, UVO_ERR_CFG, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FakeDevice device(0x30000, 1);
        device.sr[UVO_SR_NVM_CTRL_WORD] = c.control;
        device.sr[UVO_SR_1ST_NVM_BANK_PTR] = 0x8001;  // 4 KB units
        device.sr[UVO_SR_NVM_BANK_SIZE] = 2;
        device.sr[UVO_SR_1ST_OROM_BANK_PTR] = 0x8005;
        device.sr[UVO_SR_OROM_BANK_SIZE] = 1;
        // Bit 15 is clear, so this counts words: 0x3800 * 2 = byte 0x7000.
        device.sr[UVO_SR_NETLIST_BANK_PTR] = 0x3800;  // words
        device.sr[UVO_SR_NETLIST_BANK_SIZE] = 1;
        uvo_hw* hw = device.hw.get();
        EXPECT_EQ(uvo_init_nvm(hw), c.status) << c.control;
        // Checked for the refused control words too: the sizes are already filled in when the bank
        // selection fails.
        EXPECT_EQ(hw->flash.sr_words, 1024u);
        EXPECT_EQ(hw->flash.flash_size, 0x30000u);
        EXPECT_EQ(hw->flash.blank_nvm_mode, 0);
        if (c.status != UVO_SUCCESS) {
            continue;
        }
        const uvo_bank_info& banks = hw->flash.banks;
        EXPECT_EQ(banks.nvm_bank, c.nvm_bank);
        EXPECT_EQ(banks.orom_bank, c.orom_bank);
        EXPECT_EQ(banks.netlist_bank, c.netlist_bank);
        EXPECT_EQ(banks.nvm_ptr, 0x1000u);
        EXPECT_EQ(banks.nvm_size, 0x2000u);
        EXPECT_EQ(banks.orom_ptr, 0x5000u);
        EXPECT_EQ(banks.orom_size, 0x1000u);
        EXPECT_EQ(banks.netlist_ptr, 0x7000u);
        EXPECT_EQ(banks.netlist_size, 0x1000u);
    }
}

TEST(UvoNvmSetUp, TheLargestShadowRamSizeIsKept)
{
    // Exponent 7 gives 512 << 7 = 65536 words, a count that would become 0 in 16 bits.
    FakeDevice device(0x20000, 7);
    // An unusable control word is enough here, since the size is stored before the bank selection
    // is looked at.
    device.sr[UVO_SR_NVM_CTRL_WORD] = 0x00E0;
    EXPECT_EQ(uvo_init_nvm(device.hw.get()), UVO_ERR_CFG);
    EXPECT_EQ(device.hw->flash.sr_words, 65536u);
}

TEST(UvoNvmSetUp, BlankFlashStopsBeforeAnyCommandAndSkipsTheResource)
{
    FakeDevice device;
    device.registers[UVO_GLNVM_FLA] = 0;
    uvo_hw* hw = device.hw.get();
    EXPECT_EQ(uvo_init_nvm(hw), UVO_ERR_NVM_BLANK_MODE);
    EXPECT_EQ(hw->flash.blank_nvm_mode, 1);
    // In blank mode acquiring succeeds without asking the firmware, and the release has to be just
    // as silent so that the pair stays balanced.
    EXPECT_EQ(uvo_acquire_nvm(hw, UVO_RES_WRITE), UVO_SUCCESS);
    uvo_release_nvm(hw);
    EXPECT_TRUE(device.commands.empty());
}

TEST(UvoNvmSetUp, ProbeFailureOtherThanPastTheEndStopsSetUp)
{
    FakeDevice device;
    // Any value other than `RC_EINVAL`, which the probe would take for the end of the flash.
    device.failing[uvo_aqc_opc_nvm_read] = 5;
    EXPECT_EQ(uvo_init_nvm(device.hw.get()), UVO_ERR_AQ_ERROR);
    EXPECT_EQ(device.Sent(uvo_aqc_opc_nvm_read).size(), 1u);
    // The resource taken for the probe has to be given back on the error path as well.
    EXPECT_EQ(device.Sent(uvo_aqc_opc_release_res).size(), 1u);
}

TEST(UvoNvmFlashModule, ReadsStayInsideTheChosenBank)
{
    FakeDevice device(0x10000);
    uvo_hw* hw = device.hw.get();
    // The active NVM bank is the second, at 0x1000 + 0x2000 = 0x3000, which leaves the one at
    // 0x1000 inactive. The option ROM has no pointer, and the netlist has no valid bank choice.
    hw->flash.banks = {0x1000, 0x2000, 0, 0, 0x8000, 0x1000, UVO_2ND_FLASH_BANK, UVO_1ST_FLASH_BANK,
                       0 /* invalid */};
    device.flash[0x1000 + 0x10] = 0x11;
    device.flash[0x3000 + 0x10] = 0x22;
    uint8_t byte = 0;
    ASSERT_EQ(uvo_read_flash_module(hw, UVO_ACTIVE_FLASH_BANK, UVO_SR_1ST_NVM_MODULE, 0x10, &byte, 1), UVO_SUCCESS);
    EXPECT_EQ(byte, 0x22);
    ASSERT_EQ(uvo_read_flash_module(hw, UVO_INACTIVE_FLASH_BANK, UVO_SR_1ST_NVM_MODULE, 0x10, &byte, 1),
              UVO_SUCCESS);
    EXPECT_EQ(byte, 0x11);

    device.commands.clear();
    std::vector<uint8_t> data(0x2001);
    // Exactly the bank's size is still accepted; one byte more is the first of the refused reads.
    EXPECT_EQ(uvo_read_flash_module(hw, UVO_ACTIVE_FLASH_BANK, UVO_SR_1ST_NVM_MODULE, 0, data.data(), 0x2000),
              UVO_SUCCESS);
    device.commands.clear();
    const struct {
        uvo_bank_select bank;
        uint16_t module;
        uint32_t offset;
        uint32_t length;
    } refused[] = {
        {UVO_ACTIVE_FLASH_BANK, UVO_SR_1ST_NVM_MODULE, 0, 0x2001},          // one byte past the bank
        {UVO_ACTIVE_FLASH_BANK, UVO_SR_1ST_NVM_MODULE, 0xFFFFFFFF, 2},      // wraps in 32 bits
        {UVO_INACTIVE_FLASH_BANK, UVO_SR_1ST_OROM_MODULE, 0, 1},           // first bank at 0
        {UVO_ACTIVE_FLASH_BANK, UVO_SR_NETLIST_MODULE, 0, 1},              // no active bank
        {UVO_ACTIVE_FLASH_BANK, 0x48, 0, 1},                               // no such module
        {static_cast<uvo_bank_select>(2), UVO_SR_1ST_NVM_MODULE, 0, 1},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(uvo_read_flash_module(hw, r.bank, r.module, r.offset, data.data(), r.length), UVO_ERR_PARAM)
            << r.module << " " << r.offset;
    }
    // All of these are turned down from the bank table alone, before anything reaches the
    // firmware.
    EXPECT_TRUE(device.commands.empty());
}

TEST(UvoNvmCommands, ActivationSplitsItsFlagsAndReturnsTheResponse)
{
    FakeDevice device;
    uint8_t response = 0;
    ASSERT_EQ(uvo_nvm_write_activate(device.hw.get(), UVO_AQC_NVM_ACTIV_SR_DUMP, &response), UVO_SUCCESS);
    ASSERT_EQ(uvo_nvm_write_activate(device.hw.get(), 0x0046, nullptr), UVO_SUCCESS);
    const std::vector<Command> sent = device.Sent(uvo_aqc_opc_nvm_write_activate);
    ASSERT_EQ(sent.size(), 2u);
    // The 16-bit flags are sent with the high byte in parameter 2 and the low byte in parameter 3,
    // so 0x0046 arrives as 0x00 and 0x46.
    EXPECT_EQ(sent[0].params[2], 0x01);
    EXPECT_EQ(sent[0].params[3], 0x00);
    EXPECT_EQ(sent[1].params[2], 0x00);
    EXPECT_EQ(sent[1].params[3], 0x46);
    // Comes from parameter byte 3 of the answer. The second call passed null, so this is still the
    // first call's value.
    EXPECT_EQ(response, UVO_AQC_NVM_EMPR_ENA);
    device.failing[uvo_aqc_opc_nvm_write_activate] = 3;
    response = 0x77;
    EXPECT_EQ(uvo_nvm_write_activate(device.hw.get(), 0, &response), UVO_ERR_AQ_ERROR);
    // On failure the caller's variable keeps what it held.
    EXPECT_EQ(response, 0x77);
}

TEST(UvoNvmCommands, EraseTakesTheModuleLengthFromTheWordAfterItsPointer)
{
    FakeDevice device;
    device.sr[UVO_SR_NVM_BANK_SIZE] = 0x0003;
    ASSERT_EQ(uvo_aq_erase_nvm(device.hw.get(), UVO_SR_1ST_NVM_BANK_PTR, nullptr), UVO_SUCCESS);
    const Command read = device.Sent(uvo_aqc_opc_nvm_read).back();
    // The length is read from the Shadow RAM word after the module's pointer; offsets in the
    // command are in bytes, hence the factor 2.
    EXPECT_EQ(read.NvmOffset(), UVO_SR_NVM_BANK_SIZE * 2u);
    EXPECT_EQ(read.NvmFlags(), UVO_AQC_NVM_LAST_CMD);
    const std::vector<Command> erases = device.Sent(uvo_aqc_opc_nvm_erase);
    ASSERT_EQ(erases.size(), 1u);
    EXPECT_EQ(erases[0].NvmModule(), UVO_SR_1ST_NVM_BANK_PTR);
    EXPECT_EQ(erases[0].NvmLength(), 3);
    EXPECT_EQ(erases[0].NvmOffset(), 0u);

    device.failing[uvo_aqc_opc_nvm_read] = 5;
    EXPECT_EQ(uvo_aq_erase_nvm(device.hw.get(), UVO_SR_1ST_NVM_BANK_PTR, nullptr), UVO_ERR_AQ_ERROR);
    // Still the one erase from before: without a known length no erase may be sent.
    EXPECT_EQ(device.Sent(uvo_aqc_opc_nvm_erase).size(), 1u);
}

TEST(UvoNvmCommands, MinimumRevisionsKeepTheOtherValue)
{
    FakeDevice device;
    uvo_hw* hw = device.hw.get();
    uvo_minsrev_info none{};
    // Without a valid flag there is nothing to update, so the call is refused before it takes the
    // resource.
    EXPECT_EQ(uvo_update_nvm_minsrevs(hw, &none), UVO_ERR_PARAM);
    EXPECT_TRUE(device.commands.empty());

    uvo_minsrev_info update{7, 0, UVO_MINSREV_NVM_VALID};
    ASSERT_EQ(uvo_update_nvm_minsrevs(hw, &update), UVO_SUCCESS);
    // Only the option ROM value is marked valid. The 0 given for the NVM must not be stored, so
    // the update has to bring the current 7 along.
    update = {0, 9, UVO_MINSREV_OROM_VALID};
    ASSERT_EQ(uvo_update_nvm_minsrevs(hw, &update), UVO_SUCCESS);
    const Command write = device.Sent(uvo_aqc_opc_nvm_write).back();
    EXPECT_EQ(write.NvmModule(), UVO_SR_MINSREV_MODULE_TYPE);
    EXPECT_EQ(write.NvmFlags(), UVO_AQC_NVM_MINSREV_WRITE);
    // One activation for each of the two updates.
    EXPECT_EQ(device.Sent(uvo_aqc_opc_nvm_write_activate).size(), 2u);
    EXPECT_EQ(device.Sent(uvo_aqc_opc_req_res).back().Word(2), UVO_RES_WRITE);

    // Starts with every bit set, so the flags checked below must have been assigned, not merely
    // or-ed in.
    uvo_minsrev_info read{0xFF, 0xFF, 0xFF};
    ASSERT_EQ(uvo_get_nvm_minsrevs(hw, &read), UVO_SUCCESS);
    EXPECT_EQ(read.nvm, 7u);
    EXPECT_EQ(read.orom, 9u);
    EXPECT_EQ(read.flags, UVO_MINSREV_NVM_VALID | UVO_MINSREV_OROM_VALID);
}

TEST(UvoNvmCommands, FeatureElementsRoundTrip)
{
    FakeDevice device;
    uvo_hw* hw = device.hw.get();
    // Id 25 with value 2; the fake stores the first and third words of the element and ignores the
    // middle one.
    uvo_aqc_nvm_cfg_data element{25, 0, 2};
    ASSERT_EQ(uvo_aq_write_nvm_cfg(hw, UVO_AQC_NVM_CFG_VARIANT, &element, sizeof(element), 1, nullptr), UVO_SUCCESS);
    const Command write = device.Sent(uvo_aqc_opc_nvm_cfg_write).back();
    EXPECT_EQ(write.flags & UVO_AQ_FLAG_RD, UVO_AQ_FLAG_RD);
    EXPECT_EQ(write.params[0], UVO_AQC_NVM_CFG_VARIANT);
    // The element count sits in parameter bytes 2 and 3, and it bounds the loop in the fake
    // firmware.
    EXPECT_EQ(write.Word(2), 1);
    EXPECT_EQ(device.features[25], 2);

    uvo_aqc_nvm_cfg_data read{};
    uint16_t count = 0;
    ASSERT_EQ(uvo_aq_read_nvm_cfg(hw, 0, 25, &read, sizeof(read), &count, nullptr), UVO_SUCCESS);
    // A read names the wanted id in parameter bytes 4 and 5.
    EXPECT_EQ(device.Sent(uvo_aqc_opc_nvm_cfg_read).back().Word(4), 25);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(read.field_id, 25);
    EXPECT_EQ(read.field_value, 2);
}

TEST(UvoNvmCommands, SanitizeAndParameterChecks)
{
    FakeDevice device;
    uvo_hw* hw = device.hw.get();
    // In these rows bit 0 needs bit 1 beside it and bit 2 needs bit 3: 0x07 fails with bit 2
    // alone, while 0x0B passes with bit 3 alone. An answer with no bit set is a failure too.
    const std::pair<uint8_t, int> sanitize[] = {
        {0x00, UVO_ERR_AQ_ERROR}, {0x01, UVO_ERR_AQ_ERROR}, {0x03, UVO_SUCCESS},      {0x0C, UVO_SUCCESS},
        {0x07, UVO_ERR_AQ_ERROR}, {0x0F, UVO_SUCCESS},      {0x0B, UVO_SUCCESS},
    };
    for (const auto& [values, status] : sanitize) {
        // The fake returns this in parameter byte 1 with a successful return value, so an error
        // here comes from judging the bits.
        device.sanitize_values = values;
        EXPECT_EQ(uvo_nvm_sanitize_operate(hw), status) << int(values);
    }
    EXPECT_EQ(device.Sent(uvo_aqc_opc_nvm_sanitization).back().params[0], UVO_AQC_NVM_SANITIZE_REQ_OPERATE);

    device.commands.clear();
    uint8_t byte = 0;
    uint16_t length = 0;
    EXPECT_EQ(uvo_nvm_set_pkg_data(hw, false, nullptr, 4, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_nvm_pass_component_tbl(hw, &byte, 1, 0, nullptr, &byte, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_get_distribution_point_url(hw, &byte, 0, &length), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_get_distribution_point_url(hw, &byte, 1, nullptr), UVO_ERR_PARAM);
    // Slots go up to 3, which is accepted below.
    EXPECT_EQ(uvo_program_spdm_cert_slot(hw, 4, &byte, 1), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_program_spdm_cert_slot(hw, 0, nullptr, 1), UVO_ERR_PARAM);
    // Shows that the six refusals were made before anything was sent.
    EXPECT_TRUE(device.commands.empty());
    EXPECT_EQ(uvo_program_spdm_cert_slot(hw, 3, &byte, 1), UVO_SUCCESS);
    EXPECT_EQ(device.Sent(uvo_aqc_opc_program_cert_slot).back().params[0], 3);
}

}  // namespace
}  // namespace uvo_nvm_test

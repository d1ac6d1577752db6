// NVM image information against a fake firmware's flash: version records of the NVM,
// option ROM and netlist banks as set-up fills them, the CIVD search, the PFA TLV search
// with its bounds, and the part-number text.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_nvm_image.h"
#include "tests/unit/uvo_nvm_fake_device.h"

namespace uvo_nvm_image_test {
namespace {

using uvo_nvm_fake::FakeDevice;

constexpr uint32_t NVM_BANK = 0x1000;  // two banks of 0x2000
constexpr uint32_t OROM_BANK = 0x5000;  // two banks of 0x1000
constexpr uint32_t NETLIST_BANK = 0x7000;  // two banks of 0x1000

// An NVM bank whose CSS header is 0x80 dwords (264 words, copy at word 288).
void PutNvmBank(FakeDevice& device, uint32_t bank, uint16_t starter, uint32_t eetrack, uint32_t srev)
{
    // The length is a 32-bit count of dwords, low half first. 0x80 dwords are 256 words; the
    // expected 264 include 8 more, and 288 is 264 rounded up to a multiple of 32.
    device.PutFlashWord(bank + 4, 0x0080);
    device.PutFlashWord(bank + 6, 0x0000);
    device.PutFlashWord(bank + 40, static_cast<uint16_t>(srev));
    device.PutFlashWord(bank + 42, static_cast<uint16_t>(srev >> 16));
    device.PutFlashWord(bank + 624, starter);  // (288 + 0x18) * 2
    // Word 288 + 0x2D = 333 is byte 666, and the high half follows at byte 668.
    device.PutFlashWord(bank + (288 + 0x2D) * 2, static_cast<uint16_t>(eetrack));
    device.PutFlashWord(bank + (288 + 0x2E) * 2, static_cast<uint16_t>(eetrack >> 16));
}

// A CIVD record whose bytes add up to 0 (modulo 256) unless told otherwise.
void PutCivd(FakeDevice& device, uint32_t at, uint32_t version, bool valid = true)
{
    std::array<uint8_t, UVO_OROM_CIVD_SIZE> civd{};
    civd[0] = '$', civd[1] = 'C', civd[2] = 'I', civd[3] = 'V';
    std::memcpy(civd.data() + 5, &version, 4);
    // A non-zero byte beyond the version, so a checksum taken over the first part only would not
    // come out right.
    civd[20] = 0x5A;
    uint8_t sum = 0;
    // Byte 4, the checksum itself, is still 0 while the sum is taken.
    for (uint8_t byte : civd) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    // With `valid` false the bytes add up to 1 instead of 0, the smallest possible error.
    civd[4] = static_cast<uint8_t>(0x100 - sum + (valid ? 0 : 1));
    std::copy(civd.begin(), civd.end(), device.flash.begin() + at);
}

void PutNetlist(FakeDevice& device, uint32_t bank, uint16_t module_id, uint16_t topology_words, uint16_t nodes)
{
    device.PutFlashWord(bank + 0, module_id);
    device.PutFlashWord(bank + 4, topology_words);
    device.PutFlashWord(bank + 6, nodes);
    for (uint32_t i = 0; i < UVO_NETLIST_ID_BLOCK_WORDS; ++i) {
        // The ID block starts 12 bytes plus 4 for each node into the bank: byte 24 for 3 nodes.
        // Word i holds 0x100 + i, so an expected value tells which word it came from.
        device.PutFlashWord(bank + nodes * 4 + 12 + 2 * i, static_cast<uint16_t>(0x100 + i));
    }
}

class UvoNvmImage : public ::testing::Test {
protected:
    // Lays out the pointers first and then the banks they lead to. Values with bit 15 set count 4
    // KB units, so 0x8001 is byte 0x1000 and a bank size of 2 is 0x2000 bytes.
    void SetUp() override
    {
        device.sr[UVO_SR_NVM_CTRL_WORD] = 0x0048;  // option ROM from its second bank
        device.sr[UVO_SR_1ST_NVM_BANK_PTR] = 0x8001;
        device.sr[UVO_SR_NVM_BANK_SIZE] = 2;
        device.sr[UVO_SR_1ST_OROM_BANK_PTR] = 0x8005;
        device.sr[UVO_SR_OROM_BANK_SIZE] = 1;
        device.sr[UVO_SR_NETLIST_BANK_PTR] = 0x8007;
        device.sr[UVO_SR_NETLIST_BANK_SIZE] = 1;
        PutNvmBank(device, NVM_BANK, 0x3012, 0x12345678, 5);
        // The second NVM bank holds different values in every field, so reading the wrong bank
        // cannot go unnoticed.
        PutNvmBank(device, NVM_BANK + 0x2000, 0x4001, 0x0BADCAFE, 6);
        // Placed at 512 rather than 0, so set-up finds it only by searching on.
        PutCivd(device, OROM_BANK + 0x1000 + 512, 0x0A123405);
        // The option ROM's CSS header ends its bank: (2048 - 264) * 2 + 40.
        device.PutFlashWord(OROM_BANK + 0x1000 + 3608, 0x0002);
        device.PutFlashWord(OROM_BANK + 0x1000 + 3610, 0x0001);
        PutNetlist(device, NETLIST_BANK, UVO_NETLIST_MODULE_ID, 48, 3);
    }
    FakeDevice device{0x20000, 1};
    // Declared after `device`, because its initializer reads `device.hw`.
    uvo_hw* hw = device.hw.get();
};

TEST_F(UvoNvmImage, SetUpFillsTheActiveBankRecords)
{
    ASSERT_EQ(uvo_init_nvm(hw), UVO_SUCCESS);
    const uvo_flash_info& flash = hw->flash;
    // The starter word 0x3012 splits into major 3 and minor 0x12.
    EXPECT_EQ(flash.nvm.major, 3);
    EXPECT_EQ(flash.nvm.minor, 0x12);
    EXPECT_EQ(flash.nvm.eetrack, 0x12345678u);
    EXPECT_EQ(flash.nvm.srev, 5u);
    // The version 0x0A123405 splits into major 0x0A, build 0x1234 and patch 0x05.
    EXPECT_EQ(flash.orom.major, 0x0A);
    EXPECT_EQ(flash.orom.build, 0x1234);
    EXPECT_EQ(flash.orom.patch, 0x05);
    EXPECT_EQ(flash.orom.srev, 0x00010002u);
    // Words 2 and 3 of the ID block, low word first: 0x0102 and 0x0103. The last word checked,
    // `cust_ver`, is word 0x2F.
    EXPECT_EQ(flash.netlist.major, 0x01030102u);
    EXPECT_EQ(flash.netlist.minor, 0x01050104u);
    EXPECT_EQ(flash.netlist.type, 0x01070106u);
    EXPECT_EQ(flash.netlist.rev, 0x01090108u);
    EXPECT_EQ(flash.netlist.hash, 0x01190118u);
    EXPECT_EQ(flash.netlist.cust_ver, 0x12F);

    uint32_t header = 0;
    ASSERT_EQ(uvo_get_nvm_css_hdr_len(hw, UVO_ACTIVE_FLASH_BANK, &header), UVO_SUCCESS);
    EXPECT_EQ(header, 264u);
    // The inactive bank is the second one here, so this reads the copy at NVM_BANK + 0x2000.
    uvo_nvm_info inactive{};
    ASSERT_EQ(uvo_get_inactive_nvm_ver(hw, &inactive), UVO_SUCCESS);
    EXPECT_EQ(inactive.eetrack, 0x0BADCAFEu);
    EXPECT_EQ(inactive.major, 4);
    EXPECT_EQ(inactive.srev, 6u);
}

TEST_F(UvoNvmImage, MissingOptionRomAndNetlistDoNotStopSetUp)
{
    // Erases 0x5000 to 0x8FFF, both banks of each of the two modules, while the NVM banks stay
    // intact.
    std::fill(device.flash.begin() + OROM_BANK, device.flash.begin() + NETLIST_BANK + 0x2000, 0xFF);
    ASSERT_EQ(uvo_init_nvm(hw), UVO_SUCCESS);
    EXPECT_EQ(hw->flash.nvm.eetrack, 0x12345678u);
    // The records stay at 0, which is how a caller can tell that no version was found.
    EXPECT_EQ(hw->flash.orom.major, 0);
    EXPECT_EQ(hw->flash.netlist.major, 0u);
}

TEST_F(UvoNvmImage, OptionRomSearch)
{
    ASSERT_EQ(uvo_init_nvm(hw), UVO_SUCCESS);
    const uint32_t active = OROM_BANK + 0x1000;
    struct Case {
        const char* name;
        uint32_t bank_size;
        uint32_t civd_at;  // inside the bank
        bool valid;
        int status;
    };
    // A 1024-byte bank has room for records at 0 and 512 only; one at 1024 lies just past it. A
    // 512-byte bank has 256 words, fewer than the 264 of the CSS header, hence the configuration
    // error.
    const Case cases[] = {
        {"at 512 of 1024", 1024, 512, true, UVO_SUCCESS},
        {"only 0 and 512 searched", 1024, 1024, true, UVO_ERR_NVM},
        {"bad checksum", 4096, 0, false, UVO_ERR_NVM},
        {"header longer than half the bank", 512, 0, true, UVO_ERR_CFG},
    };
    for (const Case& c : cases) {
        // Clears the record and the security revision left by the fixture or by the case before.
        std::fill(device.flash.begin() + active, device.flash.begin() + active + 0x1000, 0);
        PutCivd(device, active + c.civd_at, 0x01000203, c.valid);
        hw->flash.banks.orom_size = c.bank_size;
        hw->flash.banks.orom_ptr = active - c.bank_size;  // keeps the second bank at `active`
        uvo_orom_info orom{};
        EXPECT_EQ(uvo_get_orom_ver_info(hw, UVO_ACTIVE_FLASH_BANK, &orom), c.status) << c.name;
        if (c.status == UVO_SUCCESS) {
            // 0x01000203 splits into 1, 0x0002 and 3.
            EXPECT_EQ(orom.major, 1);
            EXPECT_EQ(orom.build, 2);
            EXPECT_EQ(orom.patch, 3);
        }
    }
}

TEST_F(UvoNvmImage, NetlistChecks)
{
    ASSERT_EQ(uvo_init_nvm(hw), UVO_SUCCESS);
    uvo_netlist_info netlist{};
    PutNetlist(device, NETLIST_BANK, 0x11C, 48, 3);
    EXPECT_EQ(uvo_get_netlist_ver(hw, &netlist), UVO_ERR_NVM);
    // One word fewer than the 48 that the fixture uses and set-up accepts.
    PutNetlist(device, NETLIST_BANK, UVO_NETLIST_MODULE_ID, 47, 3);
    EXPECT_EQ(uvo_get_netlist_ver(hw, &netlist), UVO_ERR_NVM);
    // An ID block that would end past the bank is not read.
    PutNetlist(device, NETLIST_BANK, UVO_NETLIST_MODULE_ID, 48, 0);
    // 0x3FF nodes put the ID block at 1023 * 4 + 12 = 4104, past the 4096 bytes of the bank. The
    // count is patched in afterwards because `PutNetlist` would have placed its ID block there as
    // well.
    device.PutFlashWord(NETLIST_BANK + 6, 0x3FF);
    EXPECT_EQ(uvo_get_netlist_ver(hw, &netlist), UVO_ERR_PARAM);
}

// ---- PFA ----

// The PFA at `pointer`: its length word (body + 1) and then the body.
void PutPfa(FakeDevice& device, uint16_t pointer, const std::vector<uint16_t>& body)
{
    device.sr[UVO_SR_PFA_PTR] = pointer;
    // The length word counts itself, hence the + 1: nine body words give 10.
    device.sr.at(pointer) = static_cast<uint16_t>(body.size() + 1);
    std::copy(body.begin(), body.end(), device.sr.begin() + pointer + 1);
}

TEST(UvoNvmPfa, TlvSearchStaysInsideThePfa)
{
    struct Case {
        const char* name;
        uint16_t pointer;
        std::vector<uint16_t> body;
        uint16_t type;
        int status;
        uint16_t position;
        uint16_t length;
    };
    // With the PFA at 0x100 the first TLV starts at 0x101 and takes 2 + 2 words, so the second
    // starts at 0x105; the position is that of the type word. With length 4 the second TLV would
    // need word 0x10A, but the PFA ends at 0x109.
    const Case cases[] = {
        {"second TLV", 0x100, {0x10F, 2, 1, 2, 0x16, 3, 7, 8, 9}, 0x16, UVO_SUCCESS, 0x105, 3},
        {"first TLV", 0x100, {0x10F, 2, 1, 2, 0x16, 3, 7, 8, 9}, 0x10F, UVO_SUCCESS, 0x101, 2},
        {"absent", 0x100, {0x10F, 2, 1, 2}, 0x16, UVO_ERR_DOES_NOT_EXIST, 0, 0},
        {"unset pointer 0", 0, {}, 0x16, UVO_ERR_DOES_NOT_EXIST, 0, 0},
        {"unset pointer 0x7FFF", 0x7FFF, {}, 0x16, UVO_ERR_DOES_NOT_EXIST, 0, 0},
        {"TLV runs past the PFA", 0x100, {0x10F, 2, 1, 2, 0x16, 4, 7, 8, 9}, 0x16, UVO_ERR_INVAL_SIZE, 0, 0},
        {"zero-length match", 0x100, {0x16, 0}, 0x16, UVO_ERR_INVAL_SIZE, 0, 0},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        // Only the pointer is set for these: `PutPfa` would overwrite word 0 for the first and
        // throw for 0x7FFF, as the Shadow RAM has 512 words.
        if (c.pointer == 0 || c.pointer == 0x7FFF) {
            device.sr[UVO_SR_PFA_PTR] = c.pointer;
        } else {
            PutPfa(device, c.pointer, c.body);
        }
        uint16_t position = 0;
        uint16_t length = 0;
        EXPECT_EQ(uvo_get_pfa_module_tlv(device.hw.get(), &position, &length, c.type), c.status) << c.name;
        // Failed searches have to leave both outputs at the 0 they started with.
        EXPECT_EQ(position, c.position) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
    }
}

TEST(UvoNvmPfa, PfaRunningPastTheShadowRamEndsTheSearch)
{
    FakeDevice device;  // 512 words
    device.sr[UVO_SR_PFA_PTR] = 0x1FE;
    // The PFA claims words 0x1FE to 0x2FD, although the Shadow RAM ends at 0x1FF.
    device.sr[0x1FE] = 0x100;
    device.sr[0x1FF] = 0x10F;  // a type whose length word lies past the end
    uint16_t position = 0;
    uint16_t length = 0;
    EXPECT_EQ(uvo_get_pfa_module_tlv(device.hw.get(), &position, &length, 0x16), UVO_ERR_DOES_NOT_EXIST);
}

TEST(UvoNvmPfa, PartNumberText)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> pba;  // TLV data words
        uint32_t buffer;
        int status;
        std::string text;
    };
    // The first data word is a size in words that counts itself: 4 means three words of text, six
    // characters, high byte first (0x4131 is "A1"). With the terminator that takes 7 bytes, so a
    // buffer of 7 passes and one of 6 fails.
    const Case cases[] = {
        {"text", {4, 0x4131, 0x4232, 0x2D30}, 11, UVO_SUCCESS, "A1B2-0"},
        {"exact buffer", {4, 0x4131, 0x4232, 0x2D30}, 7, UVO_SUCCESS, "A1B2-0"},
        {"buffer too small", {4, 0x4131, 0x4232, 0x2D30}, 6, UVO_ERR_PARAM, ""},
        {"size 1 is empty", {1}, 1, UVO_SUCCESS, ""},
        {"size 0", {0, 0x4131}, 8, UVO_ERR_INVAL_SIZE, ""},
        {"size above the TLV", {5, 0x4131, 0x4232, 0x2D30}, 16, UVO_ERR_INVAL_SIZE, ""},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        // A short TLV of another type comes first, so the part number is found only by stepping
        // over it.
        std::vector<uint16_t> body{0x10F, 1, 0xAAAA, UVO_SR_PBA_BLOCK_PTR, static_cast<uint16_t>(c.pba.size())};
        body.insert(body.end(), c.pba.begin(), c.pba.end());
        PutPfa(device, 0x120, body);
        // Four guard bytes follow the size that is passed on.
        std::vector<uint8_t> text(c.buffer + 4, 0xEE);
        EXPECT_EQ(uvo_read_pba_string(device.hw.get(), text.data(), c.buffer), c.status) << c.name;
        if (c.status == UVO_SUCCESS) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), c.text) << c.name;
        }
        EXPECT_EQ(text[c.buffer], 0xEE) << c.name;  // nothing written past the buffer
    }
}

}  // namespace
}  // namespace uvo_nvm_image_test

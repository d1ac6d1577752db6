// NVM paths of the `gemra` layer on the simulated boards of the mixed host that no slot
// reaches or that the slot tests leave aside: the part number as raw words (fespo's
// EEPROM and images), kavro's four checksum blocks and its protected blocks in an image,
// jesko's FLSW refusals, jarko's OTP records and its semaphore's one forced clear, and the
// flexible manageability memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_hardware_shadow_ram.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemra_nvm_paths_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t NvmInit = GEMRIX_INIT_NVM;
constexpr uint32_t RegSwsm = 0x5B50;
constexpr uint32_t RegManc = 0x5820;
constexpr uint32_t MancSmbus = 1u << 0;
constexpr uint32_t MancFlexBusy = 1u << 30;
constexpr uint32_t RegFlashSecurity = 0x12114;
constexpr uint32_t SoftwareAccessBlocked = 1u << 2;

class GemraNvmPathsTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, NvmInit), KEL_SUCCESS);
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS) << "word 0x" << std::hex << At;
        return value;
    }
    uint16_t BlockSum(uint16_t Start)
    {
        uint16_t sum = 0;
        for (uint16_t i = 0; i < 0x40; i++) {
            sum = static_cast<uint16_t>(sum + Word(Start + i));
        }
        return sum;
    }
};

// The raw part number: the two words and, in the block format, the block they point to,
// from and into the EEPROM or an image; an image too short for the words or for the block,
// or a caller's buffer too short for it, is refused before anything is copied.
TEST_F(GemraNvmPathsTest, RawPartNumberFromAndIntoNvmAndImages)
{
    Open(FespoBus);
    gemra_hw& hw = Hardware();
    uint16_t length = 0xAAAA;
    EXPECT_EQ(gemra_get_pba_block_size(&hw, nullptr, 0, &length), GEMRA_SUCCESS);
    EXPECT_EQ(length, 0);  // the plain format has no block
    uint16_t block[4] = {};
    gemra_pba pba{{0, 0}, block};
    EXPECT_EQ(gemra_read_pba_raw(&hw, nullptr, 0, 4, &pba), GEMRA_SUCCESS);
    EXPECT_EQ(pba.word[0], Word(8));
    EXPECT_EQ(pba.word[1], Word(9));

    // The block format in the EEPROM: word 0x09 points at word 0x60, three words long.
    for (const auto& [at, value] : {std::pair{8u, 0xFAFAu}, {9u, 0x60u}, {0x60u, 3u}, {0x61u, 0x4142u}, {0x62u, 0x4344u}}) {
        ASSERT_EQ(KelWriteEeprom16(Handle, at, static_cast<uint16_t>(value)), KEL_SUCCESS);
    }
    EXPECT_EQ(gemra_get_pba_block_size(&hw, nullptr, 0, &length), GEMRA_SUCCESS);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(gemra_read_pba_raw(&hw, nullptr, 0, 2, &pba), GEMRA_ERR_PARAM);  // no room for the block
    EXPECT_EQ(gemra_read_pba_raw(&hw, nullptr, 0, 4, &pba), GEMRA_SUCCESS);
    EXPECT_EQ(pba.word[0], 0xFAFA);
    EXPECT_EQ(pba.word[1], 0x60);
    EXPECT_EQ(std::vector<uint16_t>(block, block + 3), (std::vector<uint16_t>{3, 0x4142, 0x4344}));

    // Into images: whole, or not at all.
    struct Case {
        const char* Name;
        uint32_t Words;
        uint16_t Pointer;
        int32_t Status;
    };
    constexpr Case cases[] = {
        {"block inside", 0x80, 0x60, GEMRA_SUCCESS},
        {"block at the end", 0x63, 0x60, GEMRA_SUCCESS},
        {"block past the end", 0x62, 0x60, GEMRA_ERR_PARAM},
        {"too short for the words", 9, 0x60, GEMRA_ERR_PARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint16_t> image(c.Words, 0x1111);
        pba.word[1] = c.Pointer;
        EXPECT_EQ(gemra_write_pba_raw(&hw, image.data(), c.Words, &pba), c.Status);
        if (c.Status != GEMRA_SUCCESS) {
            EXPECT_EQ(image, std::vector<uint16_t>(c.Words, 0x1111));
            continue;
        }
        EXPECT_EQ(image[8], 0xFAFA);
        EXPECT_EQ(image[9], c.Pointer);
        EXPECT_EQ(image[c.Pointer + 2], 0x4344);
        uint16_t back[4] = {};
        gemra_pba raw{{0, 0}, back};
        EXPECT_EQ(gemra_read_pba_raw(&hw, image.data(), c.Words, 4, &raw), GEMRA_SUCCESS);
        EXPECT_EQ(std::vector<uint16_t>(back, back + 3), std::vector<uint16_t>(block, block + 3));
        EXPECT_EQ(gemra_get_pba_block_size(&hw, image.data(), c.Words, &length), GEMRA_SUCCESS);
        EXPECT_EQ(length, 3);
    }
    // An image whose pointer leads out of it, and block lengths that mean no block.
    std::vector<uint16_t> image(0x40, 0);
    image[8] = 0xFAFA;
    image[9] = 0x40;
    EXPECT_EQ(gemra_get_pba_block_size(&hw, image.data(), 0x40, &length), GEMRA_ERR_PARAM);
    image[9] = 0x20;
    for (const uint16_t invalid : {0x0000, 0xFFFF}) {
        image[0x20] = invalid;
        EXPECT_EQ(gemra_get_pba_block_size(&hw, image.data(), 0x40, &length), GEMRA_ERR_NVM_PBA_SECTION);
        block[0] = invalid;
        EXPECT_EQ(gemra_write_pba_raw(&hw, image.data(), 0x40, &pba), GEMRA_ERR_NVM_PBA_SECTION);
    }

    // Back into the EEPROM: the words and the block the record carries.
    uint16_t other[] = {2, 0x5A5A};
    gemra_pba written{{0xFAFA, 0x70}, other};
    EXPECT_EQ(gemra_write_pba_raw(&hw, nullptr, 0, &written), GEMRA_SUCCESS);
    EXPECT_EQ(Word(9), 0x70);
    EXPECT_EQ(Word(0x70), 2);
    EXPECT_EQ(Word(0x71), 0x5A5A);
    EXPECT_EQ(gemra_read_pba_raw(&hw, nullptr, 0, 4, nullptr), GEMRA_ERR_INVALID_ARGUMENT);
}

// kavro keeps a checksum block per port at words 0x00, 0x80, 0xC0 and 0x100: a change in
// any of them fails the check until the update has rewritten all four.
TEST_F(GemraNvmPathsTest, KavroChecksumsOfItsFourPortBlocks)
{
    Open(KavroBus);
    gemra_hw& hw = Hardware();
    ASSERT_EQ(gemra_update_nvm_checksum_kavro(&hw), GEMRA_SUCCESS);
    for (const uint16_t start : {0x00, 0x80, 0xC0, 0x100}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(KelWriteEeprom16(Handle, start + 5u, static_cast<uint16_t>(Word(start + 5u) + 1)), KEL_SUCCESS);
        EXPECT_EQ(gemra_validate_nvm_checksum_kavro(&hw), GEMRA_ERR_NVM);
        EXPECT_EQ(gemra_update_nvm_checksum_kavro(&hw), GEMRA_SUCCESS);
        EXPECT_EQ(gemra_validate_nvm_checksum_kavro(&hw), GEMRA_SUCCESS);
        for (const uint16_t block : {0x00, 0x80, 0xC0, 0x100}) {
            EXPECT_EQ(BlockSum(block), 0xBABA) << "block 0x" << std::hex << block;
        }
    }
}

// kavro's protected blocks in an image: the address pool's pointer counts bits 0-14 only
// and the pool must keep out of the image's last 128 words; a block past the image or a
// pointer 0xFFFF is refused; merging takes the masked bits from the saved words and the
// rest from the EEPROM.
TEST_F(GemraNvmPathsTest, KavroProtectedBlocksInAnImage)
{
    Open(KavroBus);
    gemra_hw& hw = Hardware();
    constexpr uint32_t words = 0x200;
    std::vector<uint16_t> saved(128, 0);
    gemra_nvm_protected_block pool{0x2F, 0x2000, 1, 0, 128, 0xFFFF, saved.data()};
    struct Case {
        const char* Name;
        uint16_t Pointer;
        int32_t Status;
    };
    constexpr Case cases[] = {
        {"pool before the last 128 words", 0x8080, GEMRA_SUCCESS},
        {"pool ending where the last 128 words begin", 0x0100, GEMRA_SUCCESS},
        {"pool reaching into the last 128 words", 0x0101, GEMRA_ERR_NO_SPACE},
        {"pool past the image", 0x0190, GEMRA_ERR_INVALID_ARGUMENT},
        {"no pool", 0xFFFF, GEMRA_ERR_NVM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint16_t> image(words);
        for (uint32_t i = 0; i < words; i++) {
            image[i] = static_cast<uint16_t>(i);
        }
        image[0x2F] = c.Pointer;
        EXPECT_EQ(gemra_read_protected_block_kavro(&hw, &pool, image.data(), words), c.Status);
        EXPECT_EQ(gemra_write_protected_block_kavro(&hw, &pool, image.data(), words), c.Status);
        if (c.Status == GEMRA_SUCCESS) {
            const uint16_t start = c.Pointer & 0x7FFF;
            EXPECT_EQ(saved[0], start);
            EXPECT_EQ(saved[127], start + 127);
        }
    }
    // One word of which only bit 0 comes from the saved copy.
    uint16_t bit = 0x0001;
    gemra_nvm_protected_block single{0x25, 0x4000, 0, 0, 1, 0x0001, &bit};
    std::vector<uint16_t> image(0x40, 0);
    const uint16_t current = Word(0x25);
    EXPECT_EQ(gemra_write_protected_block_kavro(&hw, &single, image.data(), 0x40), GEMRA_SUCCESS);
    EXPECT_EQ(image[0x25], static_cast<uint16_t>((current & ~1u) | 1u));
    EXPECT_EQ(gemra_read_protected_block_kavro(&hw, &single, image.data(), 0x25), GEMRA_ERR_INVALID_ARGUMENT);
    single.data = nullptr;
    EXPECT_EQ(gemra_read_protected_block_kavro(&hw, &single, image.data(), 0x40), GEMRA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(gemra_write_protected_block_kavro(&hw, nullptr, image.data(), 0x40), GEMRA_ERR_INVALID_ARGUMENT);
}

// kavro's version record: the option-ROM version at the pointer in word 0x3D when its
// words 0x83 and 0x84 are both set, the two-digit minor of word 5, and the E-track words in
// the order the top bits of word 0x43 choose.
TEST_F(GemraNvmPathsTest, KavroVersionRecord)
{
    Open(KavroBus);
    struct Case {
        const char* Name;
        uint16_t Pointer;
        uint16_t Low;
        uint16_t ETrackHigh;
        bool OptionRom;
        uint32_t ETrack;
    };
    constexpr Case cases[] = {
        {"option ROM; E-track low word first", 0x200, 0x0304, 0x1234, true, 0x56781234},
        {"option ROM word unset; E-track high word first", 0x200, 0xFFFF, 0x8123, false, 0x81235678},
        {"no option ROM; no E-track", 0x0000, 0x0304, 0x9000, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [at, value] : {std::pair{0x3Du, c.Pointer}, {0x283u, c.Low}, {0x284u, uint16_t{0x0506}},
                                        {0x05u, uint16_t{0x1234}}, {0x42u, uint16_t{0x5678}}, {0x43u, c.ETrackHigh}}) {
            ASSERT_EQ(KelWriteEeprom16(Handle, at, value), KEL_SUCCESS);
        }
        gemra_fw_version version{};
        gemra_get_fw_version(&Hardware(), &version);
        EXPECT_EQ(version.or_valid, c.OptionRom);
        EXPECT_EQ(version.or_major, c.OptionRom ? 0x03 : 0);
        EXPECT_EQ(version.or_build, c.OptionRom ? 0x0405 : 0);
        EXPECT_EQ(version.or_patch, c.OptionRom ? 0x06 : 0);
        EXPECT_EQ(version.eep_major, 1);
        EXPECT_EQ(version.eep_minor, 23);  // bits 4-11, 0x23, as two decimal digits
        EXPECT_EQ(version.etrack_id, c.ETrack);
    }
}

// jesko's flash software interface refuses a burst count above 4095 and a command the
// controller does not take, both with 16; without valid firmware and with the software's
// flash access blocked the commit to flash does nothing and succeeds.
TEST_F(GemraNvmPathsTest, JeskoFlashInterfaceRefusals)
{
    Open(JeskoBus, [](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = 0; });
    gemra_hw& hw = Hardware();
    EXPECT_EQ(gemra_set_flsw_flash_burst_counter_jesko(&hw, 4095), GEMRA_SUCCESS);
    EXPECT_EQ(gemra_set_flsw_flash_burst_counter_jesko(&hw, 4096), 16);
    EXPECT_EQ(gemra_write_erase_flash_command_jesko(&hw, 0x0F000000, 0), 16);
    const uint64_t commands = Counter("gemra.flash.flsw_commands");
    SetDeviceRegister(JeskoBus, 0, RegFlashSecurity, SoftwareAccessBlocked);
    EXPECT_EQ(gemra_update_flash_jesko(&hw), GEMRA_SUCCESS);
    EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
}

uint32_t WordRecord(uint8_t Address, uint16_t Data) { return uint32_t{Data} << 16 | uint32_t{Address} << 9 | 1; }

// The OTP's word records: a register record hides the dword after it and a key record the
// eight after it; the search ends at the first empty dword. Words without a record read
// as their fixed values, while missing address words fail the read.
TEST_F(GemraNvmPathsTest, JarkoOtpRecordsAndTheWordsTheyHide)
{
    Open(JarkoBus);
    gemra_hw& hw = Hardware();
    uint16_t words[3] = {};
    EXPECT_EQ(gemra_read_invm_jarko(&hw, 0, 3, words), GEMRA_ERR_INVM_VALUE_NOT_FOUND);  // an empty OTP
    const std::vector<std::pair<uint32_t, uint32_t>> records = {
        {0, 0x2},                       // a register record of two dwords
        {1, WordRecord(0x0F, 0x1111)},  // ... whose second dword is no word
        {2, 0x4},                       // a key record of nine dwords
        {5, WordRecord(0x13, 0x2222)},  // ... inside it
        {11, WordRecord(0x1C, 0x3333)},
        {12, WordRecord(0x00, 0xAAAA)},
        {13, WordRecord(0x01, 0xBBBB)},
        {14, WordRecord(0x02, 0xCCCC)},
        {16, WordRecord(0x1F, 0x4444)},  // after the first empty dword
    };
    SetDeviceRegister(JarkoBus, 0, sim::GEMRA_OTP_CONTROL, sim::GEMRA_OTP_PROGRAM_ENABLE);
    for (const auto& [dword, value] : records) {
        SetDeviceRegister(JarkoBus, 0, sim::GEMRA_INVM_DATA + 4 * dword, value);
    }
    SetDeviceRegister(JarkoBus, 0, sim::GEMRA_OTP_CONTROL, 0);
    struct Case {
        uint16_t Word;
        uint16_t Value;
    };
    constexpr Case cases[] = {{0x00, 0xAAAA}, {0x02, 0xCCCC}, {0x05, 0xFFFF}, {0x0F, 0x7243},
                              {0x13, 0x00C1}, {0x1C, 0x3333}, {0x1F, 0x200C}};
    for (const Case& c : cases) {
        uint16_t value = 0;
        EXPECT_EQ(gemra_read_invm_jarko(&hw, c.Word, 1, &value), GEMRA_SUCCESS);
        EXPECT_EQ(value, c.Value) << "word 0x" << std::hex << c.Word;
    }
    uint16_t value = 0;
    EXPECT_EQ(gemra_read_invm_word_jarko(&hw, 0x0F, &value), GEMRA_ERR_INVM_VALUE_NOT_FOUND);
    EXPECT_EQ(gemra_read_invm_word_jarko(&hw, 0x1F, &value), GEMRA_ERR_INVM_VALUE_NOT_FOUND);
}

// A stuck SMBI is waited for word size + 1 reads 50 us apart, then cleared once per
// adapter: the next stuck one fails the semaphore.
TEST_F(GemraNvmPathsTest, JarkoSemaphoreClearedOncePerAdapter)
{
    Open(JarkoBus);
    gemra_hw& hw = Hardware();
    ASSERT_EQ(hw.dev_spec.femar.clear_semaphore_once, 1);
    const uint64_t wait = (uint64_t{hw.nvm.word_size} + 1) * 50 * 1000;
    SetDeviceRegister(JarkoBus, 0, RegSwsm, 0x1);  // left by an owner that is gone
    uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(gemra_get_hw_semaphore_jarko(&hw), GEMRA_SUCCESS);
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, wait);
    EXPECT_LT(Session().Host.VirtualNanoseconds - before, 2 * wait);
    EXPECT_EQ(hw.dev_spec.femar.clear_semaphore_once, 0);
    gemra_put_hw_semaphore_generic(&hw);
    SetDeviceRegister(JarkoBus, 0, RegSwsm, 0x1);
    before = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(gemra_get_hw_semaphore_jarko(&hw), GEMRA_ERR_NVM);
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, wait);
    EXPECT_EQ(DeviceRegister(JarkoBus, 0, RegSwsm) & 0x1, 0x1u);
    SetDeviceRegister(JarkoBus, 0, RegSwsm, 0);
}

// The flexible manageability memory byte by byte while the SMBus is on: what is written
// reads back; a memory that stays busy fails either access after its ten 5 ms waits.
TEST_F(GemraNvmPathsTest, FlexibleManageabilityMemory)
{
    Open(FespoBus, [](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = 3; });
    gemra_hw& hw = Hardware();
    SetDeviceRegister(FespoBus, 0, RegManc, MancSmbus);
    const uint8_t data[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(gemra_flex_write(&hw, 0x21, data, 3), GEMRA_SUCCESS);
    uint8_t back[3] = {};
    EXPECT_EQ(gemra_flex_read(&hw, 0x21, back, 3), GEMRA_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(data, data + 3));
    EXPECT_EQ(gemra_flex_read(&hw, 2047, back, 2), GEMRA_ERR_PARAM);
    SetDeviceRegister(FespoBus, 0, RegManc, MancSmbus | MancFlexBusy);
    const uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(gemra_flex_write(&hw, 0x21, data, 1), GEMRA_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, 50'000'000u);
    EXPECT_EQ(gemra_flex_read(&hw, 0x21, back, 1), GEMRA_ERR_HOST_INTERFACE_COMMAND);
}

}  // namespace
}  // namespace gemra_nvm_paths_test

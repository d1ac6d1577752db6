// Module 0's EEPROM on the simulated fespo and fetru with each board's part behind the
// EECD lines and the word registers: detection, words and their range rules, checksum,
// size word, the firmware path of the size word, erase, and the generic layer's
// bit-banged SPI and Microwire transfers against the same parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_eeprom_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t NvmInit = GEMRIX_INIT_NVM;
constexpr uint32_t RegSwFwSync = 0x5B5C;
constexpr uint32_t RegSwsm = 0x5B50;
constexpr uint32_t RegEecd = 0x10;
constexpr uint32_t EecdRequest = 1u << 6;

class GemrixEepromTest : public GemrixHostTest {
protected:
    // The board of the adapter on Bus: its part and knobs, before the device is first used.
    void StartBoard(uint8_t Bus, sim::SimEepromKind Kind, bool ChecksumBroken = false, bool FirmwareStuck = false)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.Gemra.Present = true;
                    function.Gemra.Eeprom = Kind;
                    function.Gemra.ChecksumBroken = ChecksumBroken;
                    function.Gemra.FirmwareSemaphoreStuck = FirmwareStuck;
                }
            }
        });
    }
    gemra_hw& Hardware() { return _KelGemrixGetInterface(Handle)->Hardware; }
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS) << "word 0x" << std::hex << At;
        return value;
    }
    // Every semaphore, sync bit and EEPROM request is given back.
    void ExpectNothingHeld(uint8_t Bus)
    {
        EXPECT_EQ(DeviceRegister(Bus, 0, RegSwFwSync), 0u);
        EXPECT_EQ(DeviceRegister(Bus, 0, RegSwsm) & 0x3, 0u);
        SetDeviceRegister(Bus, 0, RegSwsm, 0);  // the read took the semaphore, as any reader's does
        EXPECT_EQ(DeviceRegister(Bus, 0, RegEecd) & EecdRequest, 0u);
    }
};

// Without the NVM init flag the size is 0 and nothing is detected.
TEST_F(GemrixEepromTest, SizeIsZeroWithoutTheNvmFlag)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FespoBus, 0, 0), KEL_SUCCESS);
    const uint64_t reads = Counter("gemra.eeprom.read");
    uint32_t size = 1;
    EXPECT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Counter("gemra.eeprom.read"), reads);
    uint16_t value = 0;
    EXPECT_EQ(KelReadEeprom16(Handle, 0, &value), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
}

// What the detection finds per board: from the stored settings while the checksum holds,
// by trial writes and the size word or size probe when it does not.
TEST_F(GemrixEepromTest, DetectionFindsTheBoardsPart)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        sim::SimEepromKind Kind;
        bool ChecksumBroken;
        uint32_t Size;
        uint16_t AddressBits;
        uint16_t PageSize;
        uint8_t TypeDetermined;
    };
    const Case cases[] = {
        {"fespo, SPI 16 bits, stored settings", FespoBus, sim::SimEepromKind::Spi16, false, 0x800, 16, 32, 0},
        {"fespo, SPI 8 bits, stored settings", FespoBus, sim::SimEepromKind::Spi8, false, 0x100, 8, 8, 0},
        {"fetru, SPI 16 bits, stored settings", FetruBus, sim::SimEepromKind::Spi16, false, 0x800, 16, 32, 0},
        {"fespo, SPI 16 bits, trial and size word", FespoBus, sim::SimEepromKind::Spi16, true, 0x800, 16, 32, 1},
        {"fespo, SPI 8 bits, trial and size probe", FespoBus, sim::SimEepromKind::Spi8, true, 0x100, 8, 8, 1},
        {"fetru, SPI 8 bits, trial and size probe", FetruBus, sim::SimEepromKind::Spi8, true, 0x100, 8, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoard(c.Bus, c.Kind, c.ChecksumBroken);
        ASSERT_EQ(Initialize(c.Bus, 0, NvmInit), KEL_SUCCESS);
        uint32_t size = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, c.Size);
        const KEL_EEPROM_INFO* info = KelGetEepromInfo(Handle);
        const KEL_GEMRIX_EEPROM_DETAILS details = _KelGemrixGetEepromDetails(Handle);
        EXPECT_EQ(info->Type, KEL_GEMRIX_EEPROM_SPI);
        EXPECT_EQ(details.AddressBits, c.AddressBits);
        EXPECT_EQ(details.PageSize, c.PageSize);
        EXPECT_EQ(details.Present, 1);
        EXPECT_EQ(details.Detected, 1);
        EXPECT_EQ(details.TypeDetermined, c.TypeDetermined);
        // The trial writes leave the part's last word as it was; a forced detection agrees.
        EXPECT_EQ(Word(c.Size - 1), 0xFFFF);
        EXPECT_EQ(KelManuallyDetectEeprom(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelGetEepromInfo(Handle)->Size, c.Size);
        EXPECT_EQ(_KelGemrixGetEepromDetails(Handle).AddressBits, c.AddressBits);
        EXPECT_EQ(Word(c.Size - 1), 0xFFFF);
        ExpectNothingHeld(c.Bus);
        Release();
        TearDown();
        SetUp();
    }
}

// Words through the dispatchers: single reads and writes, buffers cut at the end, and the
// range rules; writes above word 128 of an 8-bit part carry the ninth address bit.
TEST_F(GemrixEepromTest, WordsAndRangeRules)
{
    for (const sim::SimEepromKind kind : {sim::SimEepromKind::Spi16, sim::SimEepromKind::Spi8}) {
        SCOPED_TRACE(sim::SimEepromKindName(kind));
        StartBoard(FespoBus, kind);
        ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
        uint32_t size = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(Word(8), 0xE123);
        EXPECT_EQ(Word(9), 0x4005);
        for (const uint32_t at : {0x40u, 0x7Fu, 0x80u, 0xC8u, size - 1}) {
            SCOPED_TRACE(at);
            EXPECT_EQ(KelWriteEeprom16(Handle, at, static_cast<uint16_t>(0x1200 + at)), KEL_SUCCESS);
            EXPECT_EQ(Word(at), static_cast<uint16_t>(0x1200 + at));
        }
        EXPECT_EQ(Word(0x7F), 0x127F);  // the ninth address bit kept 0x80 and 0xC8 apart from 0x7F
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, size, &value), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
        EXPECT_EQ(_KelGemrixReadEeprom16ByRegister(Handle, size, &value), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
        EXPECT_EQ(_KelGemrixReadEeprom16ByRegister(Handle, 9, &value), KEL_SUCCESS);
        EXPECT_EQ(value, 0x4005);
        EXPECT_EQ(KelWriteEeprom16(Handle, size, 0), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
        std::vector<uint16_t> buffer(5, 0);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, size - 2, 5, buffer.data()), KEL_SUCCESS);
        EXPECT_EQ(buffer[1], static_cast<uint16_t>(0x1200 + size - 1));
        EXPECT_EQ(buffer[2], 0u);  // beyond the end nothing is read
        EXPECT_EQ(KelReadEepromBuffer16(Handle, size, 1, buffer.data()), KEL_INVALID_PARAMETER);
        ExpectNothingHeld(FespoBus);
        Release();
        TearDown();
        SetUp();
    }
}

// Calculate, verify and update: fespo's one block, fetru's four port blocks.
TEST_F(GemrixEepromTest, ChecksumCalculateVerifyUpdate)
{
    for (const uint8_t bus : {FespoBus, FetruBus}) {
        SCOPED_TRACE(int{bus});
        StartBoard(bus, sim::SimEepromKind::Spi16);
        ASSERT_EQ(Initialize(bus, 0, NvmInit), KEL_SUCCESS);
        uint16_t checksum = 0;
        EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), KEL_SUCCESS);
        EXPECT_EQ(checksum, Word(0x3F));
        if (bus == FetruBus) {
            // fetru validates the port blocks only once word 3 says so: the update sets it.
            EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
            EXPECT_NE(Word(3) & 0x8000, 0);
        }
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelWriteEeprom16(Handle, 5, 0x1234), KEL_SUCCESS);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_STATUS_EEPROM_READ_FAILED);
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), KEL_SUCCESS);
        EXPECT_EQ(checksum, Word(0x3F));
        for (const uint32_t block : {0x80u, 0xC0u, 0x100u}) {
            if (bus == FetruBus) {
                uint16_t sum = 0;
                for (uint32_t i = 0; i < 0x40; i++) {
                    sum = static_cast<uint16_t>(sum + Word(block + i));
                }
                EXPECT_EQ(sum, 0xBABA) << "block 0x" << std::hex << block;
            }
        }
        ExpectNothingHeld(bus);
        Release();
        TearDown();
        SetUp();
    }
}

// A word of the sum that cannot be read fails the calculation with the read's status.
TEST_F(GemrixEepromTest, ChecksumFailsOnAnUnreadableWord)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    Handle->EepromInfo.Size = 0x30;  // words 0x30-0x3E now lie beyond the EEPROM
    uint16_t checksum = 0x5555;
    EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(checksum, 0x5555);
}

// The size word: fespo has only the update, which builds word 0x12 from the detected size
// into an image or into the device.
TEST_F(GemrixEepromTest, SizeWordUpdate)
{
    struct Case {
        sim::SimEepromKind Kind;
        uint16_t Before;  // word 0x12 given in the image
        uint16_t After;
    };
    const Case cases[] = {
        {sim::SimEepromKind::Spi16, 0x4011, 0x5411},  // 0x800 words: code 5
        {sim::SimEepromKind::Spi16, 0x5411, 0x5411},  // already right: not changed
        {sim::SimEepromKind::Spi8, 0xFFFF, 0xCBFF},   // 0x100 words: code 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Before);
        StartBoard(FespoBus, c.Kind);
        ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
        uint32_t size = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);  // the update works on a detected SPI part
        uint16_t word = 0x7777;
        EXPECT_EQ(KelCalculateEepromSizeWord(Handle, &word), KEL_SUCCESS);  // no size word to calculate here
        EXPECT_EQ(word, 0x7777);
        EXPECT_EQ(KelVerifyEepromSizeWord(Handle), KEL_SUCCESS);
        std::vector<uint16_t> image(0x40, 0);
        image[0x12] = c.Before;
        bool changed = true;
        EXPECT_EQ(_KelGemrixUpdateEepromSizeWordEx(Handle, image.data(), 0x40, &changed), KEL_SUCCESS);
        EXPECT_EQ(image[0x12], c.After);
        EXPECT_EQ(changed, c.Before != c.After);
        // Into the device: the spi8 board keeps no size word yet.
        const uint16_t device = Word(0x12);
        EXPECT_EQ(KelUpdateEepromSizeWord(Handle, nullptr, 0), KEL_SUCCESS);
        EXPECT_EQ(Word(0x12), c.Kind == sim::SimEepromKind::Spi8 ? 0x0800 : device);
        ExpectNothingHeld(FespoBus);
        Release();
        TearDown();
        SetUp();
    }
}

// The locked size word through the firmware: a firmware that never releases its
// semaphore gets every word back that the patch overwrote, word 0x3F included; a part too
// small for the patch is refused before anything is written.
TEST_F(GemrixEepromTest, SizeWordThroughFirmwareGivesEveryWordBack)
{
    struct Case {
        sim::SimEepromKind Kind;
        KEL_STATUS Status;
    };
    for (const Case& c : {Case{sim::SimEepromKind::Spi16, KEL_STATUS_GEMRIX_SIZE_WORD_WRITE_FAILED},
                          Case{sim::SimEepromKind::Spi8, KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE}}) {
        SCOPED_TRACE(sim::SimEepromKindName(c.Kind));
        StartBoard(FespoBus, c.Kind, false, true);
        ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
        uint32_t size = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
        std::vector<uint16_t> before(size);
        ASSERT_EQ(KelReadEepromBuffer16(Handle, 0, size, before.data()), KEL_SUCCESS);
        EXPECT_EQ(_KelGemrixWriteSizeWordThroughFirmware(Handle, 0x1234, size), c.Status);
        std::vector<uint16_t> after(size);
        ASSERT_EQ(KelReadEepromBuffer16(Handle, 0, size, after.data()), KEL_SUCCESS);
        EXPECT_EQ(after, before);
        ExpectNothingHeld(FespoBus);
        Release();
        TearDown();
        SetUp();
    }
}

// The erase tries every word and reports the first failure: here word 0x12, which the
// 256-word part cannot take through the firmware.
TEST_F(GemrixEepromTest, EraseReportsTheFirstFailure)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi8);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    EXPECT_EQ(_KelGemrixEraseEeprom(Handle), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(Word(0x11), 0xFFFF);
    EXPECT_EQ(Word(0xFF), 0xFFFF);
    ExpectNothingHeld(FespoBus);
}

// The generic layer's bit-banged transfers on the boards' parts: SPI writes split at the
// page end (one write cycle per page, each opened by the status read and write enable),
// SPI reads across pages, and Microwire reads and writes.
TEST_F(GemrixEepromTest, BitBangedTransfers)
{
    struct Case {
        const char* Name;
        sim::SimEepromKind Kind;
        uint32_t Type;
        uint16_t AddressBits;
        uint16_t PageSize;
        uint16_t Offset;
        uint16_t Words;
        uint64_t WriteCommands;  // SPI: read status, write enable and write per page
    };
    const Case cases[] = {
        {"SPI 16 bits, byte 30 of a 32-byte page", sim::SimEepromKind::Spi16, gemra_nvm_eeprom_spi, 16, 32, 15, 4, 6},
        {"SPI 16 bits, one page", sim::SimEepromKind::Spi16, gemra_nvm_eeprom_spi, 16, 32, 16, 16, 3},
        {"SPI 8 bits, across word 128", sim::SimEepromKind::Spi8, gemra_nvm_eeprom_spi, 8, 8, 126, 4, 6},
        {"Microwire 6 bits", sim::SimEepromKind::Microwire6, gemra_nvm_eeprom_microwire, 6, 0, 0x30, 4, 0},
        {"Microwire 8 bits", sim::SimEepromKind::Microwire8, gemra_nvm_eeprom_microwire, 8, 0, 0xF0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoard(FespoBus, c.Kind);
        ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
        gemra_nvm_info& nvm = Hardware().nvm;
        nvm.type = c.Type;
        nvm.address_bits = c.AddressBits;
        nvm.page_size = c.PageSize;
        nvm.opcode_bits = c.Type == gemra_nvm_eeprom_spi ? 8 : 3;
        nvm.delay_usec = c.Type == gemra_nvm_eeprom_spi ? 1 : 50;
        nvm.word_size = c.AddressBits == 6 ? 64 : c.AddressBits == 8 ? 256 : 0x800;
        const bool spi = c.Type == gemra_nvm_eeprom_spi;
        std::vector<uint16_t> words(c.Words);
        for (uint16_t i = 0; i < c.Words; i++) {
            words[i] = static_cast<uint16_t>(0xA100 + i * 0x0101);
        }
        const uint64_t commands = Counter("gemra.eeprom.spi_commands");
        EXPECT_EQ((spi ? gemra_write_nvm_spi : gemra_write_nvm_microwire)(&Hardware(), c.Offset, c.Words, words.data()),
                  GEMRA_SUCCESS);
        EXPECT_EQ(Counter("gemra.eeprom.spi_commands") - commands, c.WriteCommands);
        std::vector<uint16_t> back(c.Words, 0);
        EXPECT_EQ((spi ? gemra_read_nvm_spi : gemra_read_nvm_microwire)(&Hardware(), c.Offset, c.Words, back.data()),
                  GEMRA_SUCCESS);
        EXPECT_EQ(back, words);
        // The word registers see the same words.
        uint16_t registerWord = 0;
        EXPECT_EQ(gemra_read_nvm_eerd(&Hardware(), c.Offset, 1, &registerWord), GEMRA_SUCCESS);
        EXPECT_EQ(registerWord, words[0]);
        EXPECT_EQ(gemra_read_nvm_eerd(&Hardware(), nvm.word_size, 1, &registerWord), GEMRA_ERR_NVM);
        EXPECT_EQ(gemra_read_nvm_eerd(&Hardware(), 0, 0, &registerWord), GEMRA_ERR_NVM);
        ExpectNothingHeld(FespoBus);
        Release();
        TearDown();
        SetUp();
    }
}

// The part number and version record of the hardware layer on fespo's image.
TEST_F(GemrixEepromTest, PartNumberAndVersion)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    uint8_t text[11] = {};
    EXPECT_EQ(gemra_read_pba_string_generic(&Hardware(), text, 10), GEMRA_ERR_NO_SPACE);
    EXPECT_EQ(gemra_read_pba_string_generic(&Hardware(), text, sizeof(text)), GEMRA_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "E12340-005");
    uint32_t length = 0;
    EXPECT_EQ(gemra_read_pba_length_generic(&Hardware(), &length), GEMRA_SUCCESS);
    EXPECT_EQ(length, 11u);
    uint32_t number = 0;
    EXPECT_EQ(gemra_read_pba_num_generic(&Hardware(), &number), GEMRA_SUCCESS);
    EXPECT_EQ(number, 0xE1234005u);
    // A part number in a block: word 0x08 0xFAFA, word 0x09 its pointer.
    ASSERT_EQ(KelWriteEeprom16(Handle, 8, 0xFAFA), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 9, 0x60), KEL_SUCCESS);
    for (const auto& [at, value] : {std::pair{0x60u, 0x0003}, {0x61u, 0x4142}, {0x62u, 0x4344}}) {
        ASSERT_EQ(KelWriteEeprom16(Handle, at, static_cast<uint16_t>(value)), KEL_SUCCESS);
    }
    EXPECT_EQ(gemra_read_pba_string_generic(&Hardware(), text, sizeof(text)), GEMRA_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "ABCD");
    EXPECT_EQ(gemra_read_pba_length_generic(&Hardware(), &length), GEMRA_SUCCESS);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(gemra_read_pba_num_generic(&Hardware(), &number), GEMRA_NOT_IMPLEMENTED);
    // Version: word 0x05 0x1234 and E-track words 0x42/0x43.
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x05, 0x1234), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x42, 0x5678), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x43, 0x8001), KEL_SUCCESS);
    gemra_fw_version version{};
    gemra_get_fw_version(&Hardware(), &version);
    EXPECT_EQ(version.eep_major, 1);
    EXPECT_EQ(version.eep_minor, 23);  // bits 4-11 0x23 as two decimal digits
    EXPECT_EQ(version.etrack_id, 0x80015678u);
}

// Protected blocks chosen from fespo's table: a pointer row whose pointer is 0xFFFF is
// skipped and cannot be merged; a kind-0x1000 block without its validity word is skipped.
TEST_F(GemrixEepromTest, ProtectedBlocksOfFespo)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    gemra_hw& hw = Hardware();
    uint16_t count = 0;
    EXPECT_EQ(gemra_get_protected_blocks(&hw, nullptr, &count, 0xFFFFFFFF, nullptr, 0), GEMRA_SUCCESS);
    EXPECT_EQ(count, 10);  // the 0x1000 block at word 0x3C points at word 0, not 0x4C56
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x37, 0xFFFF), KEL_SUCCESS);
    EXPECT_EQ(gemra_get_protected_blocks(&hw, nullptr, &count, 0xFFFFFFFF, nullptr, 0), GEMRA_SUCCESS);
    EXPECT_EQ(count, 9);
    uint16_t saved[3] = {1, 2, 3};
    gemra_nvm_protected_block pointerBlock = {0x37, 0x2, 1, 0, 3, 0xFFFF, saved};
    EXPECT_EQ(gemra_write_protected_blocks(&hw, &pointerBlock, 1, nullptr, 0), GEMRA_ERR_NVM);
    // A plain block merges its masked bits into the device words.
    uint16_t kept = 0x0480;
    gemra_nvm_protected_block plain = {0x14, 0x8, 0, 0, 1, 0x0480, &kept};
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x14, 0x1000), KEL_SUCCESS);
    EXPECT_EQ(gemra_write_protected_blocks(&hw, &plain, 1, nullptr, 0), GEMRA_SUCCESS);
    EXPECT_EQ(Word(0x14), 0x1480);
    gemra_nvm_protected_block blocks[2] = {};
    count = 1;
    EXPECT_EQ(gemra_get_protected_blocks(&hw, blocks, &count, 0x1 | 0x8, nullptr, 0), GEMRA_ERR_NO_SPACE);
}

}  // namespace

namespace {

class GemrixEepromImageTest : public GemrixEepromTest {
protected:
    std::vector<uint16_t> DeviceWords(uint32_t Count)
    {
        std::vector<uint16_t> words(Count);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, 0, Count, words.data()), KEL_SUCCESS);
        return words;
    }
};

// An image write by MAC code: fespo's writes every word but its port's MAC address, fetru's
// starts after it and keeps the other ports' address words out; a word equal to the
// current image is not written, and an image longer than the EEPROM stops at its end.
TEST_F(GemrixEepromImageTest, ImageWriteKeepsTheAdaptersWords)
{
    struct Case {
        uint8_t Bus;
        sim::SimEepromKind Kind;
        uint8_t TakeAsIs;
        std::vector<uint32_t> KeptWords;  // the device's words, whatever the image holds
        std::vector<uint32_t> Checksums;  // the words the checksum update writes
    };
    const Case cases[] = {
        {FespoBus, sim::SimEepromKind::Spi8, 0, {0, 1, 2}, {0x3F}},
        {FespoBus, sim::SimEepromKind::Spi8, 1, {}, {0x3F}},
        {FetruBus, sim::SimEepromKind::Spi16, 0, {0, 1, 2, 0x80, 0x81, 0x82, 0xC0, 0xC1, 0xC2, 0x100, 0x101, 0x102},
         {3, 0x3F, 0xBF, 0xFF, 0x13F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bus 0x" << std::hex << int{c.Bus} << " take as is " << int{c.TakeAsIs});
        StartBoard(c.Bus, c.Kind);
        ASSERT_EQ(Initialize(c.Bus, 0, NvmInit), KEL_SUCCESS);
        uint32_t size = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
        const std::vector<uint16_t> before = DeviceWords(size);
        std::vector<uint16_t> image(size + 16);
        for (uint32_t i = 0; i < image.size(); i++) {
            image[i] = static_cast<uint16_t>(0x3000 + i);
        }
        const uint64_t writes = Counter("gemra.eeprom.write");
        EXPECT_EQ(KelWriteEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), c.TakeAsIs, nullptr),
                  KEL_SUCCESS);
        EXPECT_GT(Counter("gemra.eeprom.write"), writes);
        const std::vector<uint16_t> after = DeviceWords(size);
        for (uint32_t word = 0; word < size; word++) {
            const bool kept = std::find(c.KeptWords.begin(), c.KeptWords.end(), word) != c.KeptWords.end();
            if (kept) {
                EXPECT_EQ(after[word], before[word]) << "word 0x" << std::hex << word;
            } else if (word != 0x12 && std::find(c.Checksums.begin(), c.Checksums.end(), word) == c.Checksums.end()) {
                EXPECT_EQ(after[word], image[word]) << "word 0x" << std::hex << word;
            }
        }
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        // The same image again, with the device's words as the current image: nothing is
        // written but the checksum words (two bytes each; word 3 already says port
        // checksums) and the last word, twice, by the size word's forced detection.
        std::vector<uint16_t> again = after;
        std::vector<uint16_t> current = after;
        const uint64_t quiet = Counter("gemra.eeprom.write");
        EXPECT_EQ(KelWriteEepromImage(Handle, again.data(), size, 1, current.data()), KEL_SUCCESS);
        const size_t blocks = c.Checksums.size() - (c.Checksums.front() == 3 ? 1 : 0);
        EXPECT_EQ(Counter("gemra.eeprom.write") - quiet, 2 * blocks + 4);
        ExpectNothingHeld(c.Bus);
        Release();
        TearDown();
        SetUp();
    }
}

// Keeping the configuration: the protected blocks of the current content go into the new
// image; a block the new image holds with another size stops it before anything is written.
TEST_F(GemrixEepromImageTest, KeepConfigCarriesTheProtectedBlocks)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi8);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x30, 0xBEEF), KEL_SUCCESS);  // a kind-0x40 block word
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x14, 0x1480), KEL_SUCCESS);  // kind 0x8: bits 0x0480 kept
    std::vector<uint16_t> image = DeviceWords(size);
    image[0x30] = 0x1111;
    image[0x14] = 0x0000;
    image[0x20] = 0x2222;
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, image.data(), size, 0, nullptr, 0x40 | 0x8, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(image[0x30], 0xBEEF);
    EXPECT_EQ(image[0x14], 0x1480);  // the device's word, its kept bits from the saved copy
    EXPECT_EQ(image[0x20], 0x2222);
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, image.data(), size, 1, nullptr, 0x40 | 0x8, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(Word(0x20), 0x2222);
    EXPECT_EQ(Word(0x30), 0xBEEF);

    // A pointer block of another size in the new image: word 0x3D points at a block whose
    // size word differs.
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x3D, 0x60), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x61, 0x0008), KEL_SUCCESS);  // 4 words
    std::vector<uint16_t> other = DeviceWords(size);
    other[0x61] = 0x0010;  // 8 words
    other[0x20] = 0x3333;
    const uint64_t writes = Counter("gemra.eeprom.write");
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, other.data(), size, 1, nullptr, 0x80, nullptr, 0),
              KEL_STATUS_EEPROM_MERGE_FAILED);
    EXPECT_EQ(Counter("gemra.eeprom.write"), writes);
    EXPECT_EQ(Word(0x20), 0x2222);
    ExpectNothingHeld(FespoBus);
}

// Into a caller's buffer (fetru): the size word is brought up to date in the source, and
// without the address flag the port address words stay the destination's.
TEST_F(GemrixEepromImageTest, ImageToBufferOfKavroGeneration)
{
    StartBoard(FetruBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FetruBus, 0, NvmInit), KEL_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    std::vector<uint16_t> source(0x200, 0x4444);
    source[0x12] = 0x4011;
    std::vector<uint16_t> destination(0x200, 0x5555);
    EXPECT_EQ(KelWriteEepromImageToBuffer(Handle, source.data(), 0x200, false, destination.data(), 0x200), KEL_SUCCESS);
    EXPECT_EQ(source[0x12], 0x5411);
    EXPECT_EQ(destination[0x12], 0x5411);
    for (const uint32_t word : {0u, 2u, 0x80u, 0xC2u, 0x100u}) {
        EXPECT_EQ(destination[word], 0x5555) << word;
    }
    EXPECT_EQ(destination[3], 0x4444);
    EXPECT_EQ(destination[0x83], 0x4444);
    EXPECT_EQ(KelWriteEepromImageToBuffer(Handle, source.data(), 0x200, true, destination.data(), 0x200), KEL_SUCCESS);
    EXPECT_EQ(destination[0x80], source[0x80]);
    EXPECT_EQ(KelWriteEepromImageToBuffer(Handle, source.data(), 0x200, true, nullptr, 0x200),
              KEL_STATUS_EEPROM_IMAGE_BAD);
}

}  // namespace

namespace {

using MAC = std::array<uint8_t, 6>;

// Which port an adapter is, and its addresses by type: fespo's second function derives
// its address from the stored one, word 0x21 swaps fespo's ports, fetru keeps each port's
// address in its own place.
TEST_F(GemrixEepromTest, PortNumberAndAddresses)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t Function;
        bool Swapped;
        uint32_t Port;
        MAC Own;
    };
    const MAC fespo = {0x02, 0x4b, 0x52, 0x14, 0x10, 0x00};
    const MAC fespoPort1 = {0x02, 0x4b, 0x52, 0x14, 0x10, 0x01};
    const Case cases[] = {
        {"fespo function 0", FespoBus, 0, false, 0, fespo},
        {"fespo function 1", FespoBus, 1, false, 1, fespoPort1},
        {"fespo function 0, ports swapped", FespoBus, 0, true, 1, fespoPort1},
        {"fetru", FetruBus, 0, false, 0, {0x02, 0x4b, 0x52, 0x15, 0x10, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoard(c.Bus, sim::SimEepromKind::Spi16);
        if (c.Swapped) {
            ASSERT_EQ(Initialize(c.Bus, 0, NvmInit), KEL_SUCCESS);
            ASSERT_EQ(KelWriteEeprom16(Handle, 0x21, 0x1000), KEL_SUCCESS);
        }
        ASSERT_EQ(Initialize(c.Bus, c.Function, NvmInit), KEL_SUCCESS);
        EXPECT_EQ(KelGetPortNumber(Handle), c.Port);
        MAC mac{};
        EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 0, mac.data()), KEL_SUCCESS);
        EXPECT_EQ(mac, c.Own);
        // Written back as read, the stored words do not change.
        const uint16_t word2 = Word(2);
        EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 0, mac.data()), KEL_SUCCESS);
        EXPECT_EQ(Word(2), word2);
        // The alternate area named by word 0x37.
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x37, 0x70), KEL_SUCCESS);
        const uint16_t entry = c.Bus == FetruBus ? 0x70 + 3 * c.Port : 0x70;
        for (uint16_t i = 0; i < 3; i++) {
            ASSERT_EQ(KelWriteEeprom16(Handle, entry + i, static_cast<uint16_t>(0x1100 * (i + 1))), KEL_SUCCESS);
        }
        EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 6, mac.data()), KEL_SUCCESS);
        const uint8_t last = c.Bus == FespoBus && c.Port == 1 ? 0x32 : 0x33;
        EXPECT_EQ(mac, (MAC{0x00, 0x11, 0x00, 0x22, 0x00, last}));
        Release();
        TearDown();
        SetUp();
    }
}

// The second address of fespo sits nine words past the pointer in word 0x56; fetru has
// none, and no other type is known.
TEST_F(GemrixEepromTest, SecondAddressByMacCode)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x56, 0x60), KEL_SUCCESS);
    const MAC second = {0x02, 0x00, 0x00, 0x00, 0x00, 0x42};
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 2, second.data()), KEL_SUCCESS);
    EXPECT_EQ(Word(0x69), 0x0002);
    EXPECT_EQ(Word(0x6B), 0x4200);
    MAC mac{};
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 2, mac.data()), KEL_SUCCESS);
    EXPECT_EQ(mac, second);
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 5, mac.data()), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 6, mac.data()), KEL_STATUS_FEATURE_NOT_SUPPORTED);
    Release();
    TearDown();
    SetUp();
    StartBoard(FetruBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FetruBus, 0, NvmInit), KEL_SUCCESS);
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 2, mac.data()), KEL_STATUS_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 6, mac.data()), KEL_STATUS_FEATURE_NOT_SUPPORTED);
}

// The NVM version text from word 5, and the E-track ID in words 0x42 and 0x43.
TEST_F(GemrixEepromTest, VersionTextAndETrack)
{
    for (const uint8_t bus : {FespoBus, FetruBus}) {
        SCOPED_TRACE(int{bus});
        StartBoard(bus, sim::SimEepromKind::Spi16);
        ASSERT_EQ(Initialize(bus, 0, NvmInit), KEL_SUCCESS);
        char text[64] = {};
        ASSERT_EQ(KelWriteEeprom16(Handle, 5, 0x1234), KEL_SUCCESS);
        EXPECT_EQ(KelGetNvmImageVersionString(Handle, text), KEL_SUCCESS);
        EXPECT_STREQ(text, "1.35");
        ASSERT_EQ(KelWriteEeprom16(Handle, 5, 0xFFFF), KEL_SUCCESS);
        EXPECT_EQ(KelGetNvmImageVersionString(Handle, text), KEL_STATUS_NOT_IMPLEMENTED);
        EXPECT_EQ(KelWriteETrackId(Handle, 0x80015678), KEL_SUCCESS);
        EXPECT_EQ(Word(0x42), 0x5678);
        EXPECT_EQ(Word(0x43), 0x8001);
        uint32_t etrack = 0;
        EXPECT_EQ(KelReadETrackId(Handle, &etrack), KEL_SUCCESS);
        EXPECT_EQ(etrack, 0x80015678u);
        Release();
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// Giving SW_FW_SYNC back waits for the hardware semaphore only as long as taking it does:
// held by another agent, the release ends and leaves the bit; free again, it clears it.
TEST_F(GemrixEepromTest, SyncReleaseWaitIsBounded)
{
    StartBoard(FespoBus, sim::SimEepromKind::Spi16);
    ASSERT_EQ(Initialize(FespoBus, 0, NvmInit), KEL_SUCCESS);
    ASSERT_EQ(gemra_acquire_swfw_sync_femar(&Hardware(), 0x1), GEMRA_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, RegSwFwSync), 0x1u);
    SetDeviceRegister(FespoBus, 0, RegSwsm, 0x1);  // another agent holds the semaphore
    gemra_release_swfw_sync_femar(&Hardware(), 0x1);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, RegSwFwSync), 0x1u);
    SetDeviceRegister(FespoBus, 0, RegSwsm, 0x0);
    gemra_release_swfw_sync_femar(&Hardware(), 0x1);
    ExpectNothingHeld(FespoBus);
}

}  // namespace

// The manageability CRC kind by MAC code: fespo keeps CRC-8 areas (2), fetru none (0).
TEST_F(GemrixEepromTest, ManageabilityCrcTypeByMacCode)
{
    const struct {
        uint8_t Bus;
        uint32_t Type;
    } cases[] = {{FespoBus, 2}, {FetruBus, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bus);
        StartBoard(c.Bus, sim::SimEepromKind::Spi16);
        ASSERT_EQ(Initialize(c.Bus, 0, 0), KEL_SUCCESS);
        EXPECT_EQ(KelGetManageabilityCrcType(Handle), c.Type);
        StopHost();
    }
    EXPECT_EQ(KelGetManageabilityCrcType(nullptr), 0u);
}

}  // namespace gemrix_eeprom_test

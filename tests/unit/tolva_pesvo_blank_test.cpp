// The newest module-3 model with a blank flash (no firmware runs, NVM mode 4), through the
// public dispatchers on the simulated two-port adapter of the mixed host: single reads and
// whole-image writes and erases through the flash controller, the MAC addresses an image
// keeps from the flash, a MAC address written in place with the checksum after it, the
// Shadow RAM banks, and the controller's retries on SPI errors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "sim/tolva/tolva_pesvo_nvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_blank_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t FlashBytes = 0x200000;
constexpr uint32_t SrWords = 8192;
constexpr uint32_t LanMacType = 4;

class PesvoBlankTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        Pesvo().BlankFlash = true;
        ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetNvmMode(Handle), 4u);
    }
    sim::SimPesvoKnobs& Pesvo() { return Knobs(PesvoBus).Pesvo; }
    std::vector<uint8_t> Flash()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PesvoBus), &bytes, &error)) << error;
        return bytes;
    }
    uint64_t Programs() { return Counter("tolva.pesvo.flash_controller.programs"); }
    uint64_t Reads() { return Counter("tolva.pesvo.flash_controller.reads"); }
    static uint16_t Word(const std::vector<uint8_t>& Bytes, uint32_t At)
    {
        return static_cast<uint16_t>(Bytes[At] | Bytes[At + 1] << 8);
    }
    // The first port's address as the valid (first) bank of the flash holds it.
    std::array<uint8_t, 6> FlashMac()
    {
        uint32_t word = 0;
        EXPECT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x10F, nullptr, 0, &word), KEL_SUCCESS);
        const std::vector<uint8_t> flash = Flash();
        std::array<uint8_t, 6> mac{};
        std::copy_n(flash.begin() + 2 * word, 6, mac.begin());
        return mac;
    }
    // The checksum a bank of the flash should carry.
    static uint16_t BankChecksum(const std::vector<uint8_t>& Bytes, uint32_t Bank)
    {
        std::vector<uint16_t> words(SrWords);
        for (uint32_t index = 0; index < SrWords; index++) {
            words[index] = Word(Bytes, Bank + 2 * index);
        }
        return sim::SimPesvoShadowRamChecksum(words);
    }
};

// Single reads take one dword at the offset rounded down; an odd word offset is refused
// before any register access.
TEST_F(PesvoBlankTest, SingleReadsThroughTheController)
{
    const std::vector<uint8_t> flash = Flash();
    uint16_t half = 0;
    EXPECT_EQ(KelReadFlash16(Handle, 0x1006, &half), KEL_SUCCESS);
    EXPECT_EQ(half, Word(flash, 0x1006));
    uint8_t byte = 0;
    EXPECT_EQ(KelReadFlash8(Handle, 0x2003, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, flash[0x2003]);
    uint32_t dword = 0;
    EXPECT_EQ(KelReadFlash32(Handle, 0x10000, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, Word(flash, 0x10000) | uint32_t{Word(flash, 0x10002)} << 16);
    const uint64_t reads = Reads();
    EXPECT_EQ(KelReadFlash16(Handle, 5, &half), 1u);
    EXPECT_EQ(KelReadFlash32(Handle, 6, &dword), 1u);
    EXPECT_EQ(Reads(), reads);
    // Beyond the part nothing answers.
    EXPECT_EQ(KelReadFlash32(Handle, FlashBytes, &dword), 0xC86A2052u);
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, FlashBytes);
}

// The whole flash erased sector by sector, then an image written block by block: erased
// blocks are skipped, a length that is no multiple of 64 ends in 0xFF, and nothing is read
// beyond the image (the sanitizer build sees an over-read of the exact-size buffer).
TEST_F(PesvoBlankTest, WholeImageEraseAndWrite)
{
    const std::vector<uint8_t> original = Flash();
    const uint64_t erases = Counter("tolva.pesvo.flash_controller.erases");
    EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.flash_controller.erases") - erases, FlashBytes / 4096);
    const std::vector<uint8_t> erased = Flash();
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t Byte) { return Byte == 0xFF; }));

    std::vector<uint32_t> percents;
    static std::vector<uint32_t>* seen = nullptr;
    seen = &percents;
    uint64_t blocks = 0;
    for (uint32_t at = 0; at < FlashBytes; at += 64) {
        blocks += std::any_of(original.begin() + at, original.begin() + at + 64, [](uint8_t Byte) { return Byte != 0xFF; });
    }
    uint64_t programs = Programs();
    EXPECT_EQ(KelWriteFlashImage(Handle, original.data(), FlashBytes, [](uint32_t Percent) { seen->push_back(Percent); }),
              KEL_SUCCESS);
    EXPECT_EQ(Programs() - programs, blocks);
    EXPECT_EQ(Flash(), original);
    EXPECT_EQ(percents.front(), 0u);
    EXPECT_EQ(percents.back(), 100u);

    struct Case {
        const char* Name;
        uint32_t Length;
        uint8_t Fill;
        KEL_STATUS Status;
        uint64_t Programs;
    };
    const Case cases[] = {
        {"length 0", 0, 0x11, 1, 0},
        {"all erased", 4096, 0xFF, KEL_SUCCESS, 0},
        {"one block and a bit", 100, 0x22, KEL_SUCCESS, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> image(c.Length, c.Fill);
        programs = Programs();
        EXPECT_EQ(KelWriteFlashImageEx(Handle, c.Length == 0 ? original.data() : image.data(), c.Length, 0x200, nullptr),
                  c.Status);
        EXPECT_EQ(Programs() - programs, c.Programs);
        if (c.Status == KEL_SUCCESS) {
            const std::vector<uint8_t> flash = Flash();
            EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
            EXPECT_TRUE(std::all_of(flash.begin() + c.Length, flash.end(), [](uint8_t Byte) { return Byte == 0xFF; }));
        }
    }
}

// An image written over a programmed flash keeps the flash's MAC addresses unless asked
// not to; a MAC address written in place lands in the valid bank, and the checksum update
// makes that bank's checksum right again.
TEST_F(PesvoBlankTest, MacAddressesKeptAndWrittenInPlace)
{
    const std::array<uint8_t, 6> mac = FlashMac();
    const std::array<uint8_t, 6> fresh = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_NE(mac, fresh);

    EXPECT_EQ(KelWriteMacAddressByIndex(Handle, LanMacType, fresh.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(FlashMac(), fresh);
    std::vector<uint8_t> flash = Flash();
    EXPECT_NE(Word(flash, 0x7E), BankChecksum(flash, 0));
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    flash = Flash();
    EXPECT_EQ(Word(flash, 0x7E), BankChecksum(flash, 0));

    // An image made with the old address: written over this flash it takes the flash's.
    EXPECT_EQ(KelWriteMacAddressByIndex(Handle, LanMacType, mac.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    const std::vector<uint8_t> image = Flash();
    EXPECT_EQ(KelWriteMacAddressByIndex(Handle, LanMacType, fresh.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlashImage(Handle, image.data(), FlashBytes, nullptr), KEL_SUCCESS);
    EXPECT_EQ(FlashMac(), fresh);
    EXPECT_EQ(KelWriteFlashImageEx(Handle, image.data(), FlashBytes, 0x200, nullptr), KEL_SUCCESS);
    EXPECT_EQ(FlashMac(), mac);
    EXPECT_EQ(Flash(), image);

    // The port's own address, read and set.
    std::array<uint8_t, 6> own{};
    EXPECT_EQ(KelReadAdapterMacAddress(Handle, own.data()), KEL_SUCCESS);
    EXPECT_EQ(own, mac);
    std::array<uint8_t, 6> set = fresh;
    EXPECT_EQ(KelSetMacAddress(Handle, 0, set.data()), KEL_SUCCESS);
    EXPECT_EQ(FlashMac(), fresh);

    // Types without an address of their own in the flash.
    for (uint32_t type : {1u, 2u, 7u, 8u, 9u}) {
        EXPECT_EQ(KelWriteMacAddressByIndex(Handle, type, fresh.data(), 0), 1u);
    }
}

// With the second Shadow RAM bank the valid one, an address written in place lands there
// and the checksum update fixes that bank; the first is left as it was.
TEST_F(PesvoBlankTest, MacAddressInTheSecondBank)
{
    std::vector<uint8_t> image = Flash();
    std::copy_n(image.begin(), 0x10000, image.begin() + 0x10000);
    image[0] = 0x80;  // the first bank no longer valid
    ASSERT_EQ(KelWriteFlashImageEx(Handle, image.data(), FlashBytes, 0x200, nullptr), KEL_SUCCESS);
    uint32_t word = 0;
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x10F, nullptr, 0, &word), KEL_SUCCESS);
    const std::array<uint8_t, 6> fresh = {0x02, 0x66, 0x77, 0x88, 0x99, 0xAA};
    EXPECT_EQ(KelWriteMacAddressByIndex(Handle, LanMacType, fresh.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), flash.begin() + 0x10000 + 2 * word));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x10000, flash.begin()));
    EXPECT_EQ(Word(flash, 0x10000 + 0x7E), BankChecksum(flash, 0x10000));
}

// Both Shadow RAM banks valid, or neither, leave no bank to write the checksum into.
TEST_F(PesvoBlankTest, ShadowRamBanksBothOrNeitherValid)
{
    const std::vector<uint8_t> original = Flash();
    for (uint8_t second : {uint8_t{0x40}, uint8_t{0x80}}) {
        SCOPED_TRACE(second);
        std::vector<uint8_t> image = original;
        image[0] = second == 0x40 ? 0x40 : 0x80;
        image[0x10000] = second;
        EXPECT_EQ(KelWriteFlashImageEx(Handle, image.data(), FlashBytes, 0x200, nullptr), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), 0xC86A200Fu);
    }
}

// SPI errors of a program cycle are retried three times more; a fourth ends the write.
TEST_F(PesvoBlankTest, ControllerRetriesSpiErrors)
{
    struct Case {
        uint32_t Failures;
        KEL_STATUS Status;
    };
    for (const Case& c : {Case{3, KEL_SUCCESS}, Case{4, 0xC86A2051}}) {
        SCOPED_TRACE(c.Failures);
        std::vector<uint8_t> image(64, static_cast<uint8_t>(c.Failures));
        EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
        Pesvo().NvmWriteFailures = c.Failures;
        const uint64_t programs = Programs();
        EXPECT_EQ(KelWriteFlashImageEx(Handle, image.data(), 64, 0x201, nullptr), c.Status);
        EXPECT_EQ(Programs() - programs, 4u);
        EXPECT_EQ(Flash()[0], c.Status == KEL_SUCCESS ? image[0] : 0xFF);
        Pesvo().NvmWriteFailures = 0;
    }
}

}  // namespace
}  // namespace tolva_pesvo_blank_test

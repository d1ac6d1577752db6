// Module 5's register-level flash through the public dispatchers on a simulated module-5
// adapter running debug firmware (the flash command register) or with a blank NVM behind a
// mapped window: the byte order of wide writes, whole-image writes over a blank flash, the
// erases, and the blank flash's Shadow RAM checksum done straight in flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_regs_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t Spare = 0x200000;  // flash bytes the built image leaves erased

enum class Mode { Debug, BlankWindow };

class QorvFlashRegsTest : public qorvtest::QorvModuleTest {
protected:
    void Bring(Mode As)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.DebugFirmware = As == Mode::Debug;
            Board.BlankNvm = As == Mode::BlankWindow;
            Board.FlashExposed = As == Mode::BlankWindow;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetNvmMode(Handle), As == Mode::Debug ? 1u : 4u);
    }
};

TEST_F(QorvFlashRegsTest, WideWritesPutTheirBytesInTheOrderOfTheRoad)
{
    struct Case {
        Mode As;
        std::vector<uint8_t> Bytes;
    };
    const Case cases[] = {{Mode::Debug, {0x11, 0x22, 0x33, 0x44}}, {Mode::BlankWindow, {0x44, 0x33, 0x22, 0x11}}};
    for (const Case& c : cases) {
        Bring(c.As);
        ASSERT_EQ(KelWriteFlash32(Handle, Spare, 0x11223344), KEL_SUCCESS);
        EXPECT_EQ(FlashBytes(Spare, 4), c.Bytes);
        ASSERT_EQ(KelWriteFlash16(Handle, Spare + 8, 0x5566), KEL_SUCCESS);
        EXPECT_EQ(FlashBytes(Spare + 8, 2), (std::vector<uint8_t>{c.Bytes[0] == 0x11 ? uint8_t{0x55} : uint8_t{0x66},
                                                                  c.Bytes[0] == 0x11 ? uint8_t{0x66} : uint8_t{0x55}}));
        // A program only clears bits.
        ASSERT_EQ(KelWriteFlash8(Handle, Spare, 0xF0), KEL_SUCCESS);
        EXPECT_EQ(FlashBytes(Spare, 1)[0], c.Bytes[0] & 0xF0);
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);
    }
}

TEST_F(QorvFlashRegsTest, ProductionFirmwareKeepsTheFlashToItself)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlash8(Handle, Spare, 0), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelEraseFlashImage(Handle), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(QorvFlashRegsTest, AnImageOverABlankFlashIsWrittenByteByByteSkippingErasedBytes)
{
    Bring(Mode::Debug);
    ASSERT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.flash_erase.device"), 1u);
    EXPECT_EQ(FlashBytes(0, 16), std::vector<uint8_t>(16, 0xFF));
    std::vector<uint8_t> image(0x3000, 0xFF);
    const std::vector<uint8_t> written = {0x40, 0x00, 0x12, 0x34};
    std::copy(written.begin(), written.end(), image.begin());
    image[0x2FFF] = 0x5A;
    std::vector<uint8_t> progress;
    static std::vector<uint8_t>* heard = nullptr;
    heard = &progress;
    const uint64_t before = Counter("qorv.flash_command.bytes");
    ASSERT_EQ(KelWriteFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), KEL_FLASH_WRITE_NO_ERASE,
                                   [](uint32_t Percent) { heard->push_back(static_cast<uint8_t>(Percent)); }),
              KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.flash_command.bytes") - before, 5u) << "0xFF bytes are not sent";
    EXPECT_EQ(FlashBytes(0, 4), written);
    EXPECT_EQ(FlashBytes(0x2FFF, 1)[0], 0x5A);
    EXPECT_EQ(progress, (std::vector<uint8_t>{0, 81})) << "at every 10000th byte";
    // An image of erased bytes only programs nothing, and says so.
    const std::vector<uint8_t> erased(0x100, 0xFF);
    ASSERT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlashImageEx(Handle, erased.data(), 0x100, 0, nullptr), KEL_STATUS_RESOURCE_UNAVAILABLE);
}

TEST_F(QorvFlashRegsTest, AnImageWithoutMacPreservationReplacesTheWholeFlash)
{
    Bring(Mode::Debug);
    std::vector<uint8_t> image(0x1000, 0xFF);
    image[0] = 0x40;
    image[0x800] = 0x77;
    ASSERT_EQ(KelWriteFlashImageEx(Handle, image.data(), 0x1000, KEL_FLASH_WRITE_MAC_NOT_PRESERVED, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(FlashBytes(0x800, 1)[0], 0x77);
    EXPECT_EQ(FlashBytes(0x10000, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "the whole device was erased first";
}

// A shared flash image is the region that starts at the flash's first byte: the span it
// covers is erased first, the flash beyond it kept.
TEST_F(QorvFlashRegsTest, ASharedFlashImageIsWrittenAsTheRegionAtTheFlashStart)
{
    // Debug firmware or a blank NVM, the flash exposed in BAR 0.
    for (const bool blank : {false, true}) {
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.DebugFirmware = !blank;
            Board.BlankNvm = blank;
            Board.FlashExposed = true;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        PutFlashBytes(0x1FF0, {0x12});
        const std::vector<uint8_t> beyond = FlashBytes(0x2000, 4);
        std::vector<uint8_t> image(0x2000, 0xFF);
        image[0] = 0x40;
        image[1] = 0x00;
        image[0x1000] = 0xA5;
        static std::vector<uint32_t>* heard = nullptr;
        std::vector<uint32_t> progress;
        heard = &progress;
        ASSERT_EQ(KelWriteSharedFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()),
                                           [](uint32_t Percent) { heard->push_back(Percent); }),
                  KEL_SUCCESS);
        EXPECT_EQ(FlashBytes(0, 2), (std::vector<uint8_t>{0x40, 0x00}));
        EXPECT_EQ(FlashBytes(0x1000, 1)[0], 0xA5);
        EXPECT_EQ(FlashBytes(0x1FF0, 1)[0], 0xFF) << "erased before the write";
        EXPECT_EQ(FlashBytes(0x2000, 4), beyond);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100u);
        EXPECT_EQ(KelWriteSharedFlashImage(Handle, nullptr, 0x2000, nullptr), KEL_INVALID_PARAMETER);
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);
    }
    // Production firmware keeps the flash to itself here too.
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    std::vector<uint8_t> image(0x1000, 0xFF);
    EXPECT_EQ(KelWriteSharedFlashImage(Handle, image.data(), 0x1000, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
}

// A blank device without the window: the part is identified and read through the bit-banged
// lines of the flash access register, access requested and granted around each read.
TEST_F(QorvFlashRegsTest, ABlankDeviceWithoutTheWindowIsReadThroughTheBitBangedLines)
{
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.BlankNvm = true; });
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Flash ID: 0xEF40 Size: 0x00800000; read using the serial interface.\n"));
    PutFlashBytes(0x12344, {0x11, 0x22, 0x33, 0x44});
    uint16_t word = 0;
    uint32_t dword = 0;
    uint8_t byte = 0;
    ASSERT_EQ(KelReadFlash16(Handle, 0x12344, &word), KEL_SUCCESS);
    ASSERT_EQ(KelReadFlash32(Handle, 0x12344, &dword), KEL_SUCCESS);
    ASSERT_EQ(KelReadFlash8(Handle, 0x12347, &byte), KEL_SUCCESS);
    EXPECT_EQ(word, 0x2211);
    EXPECT_EQ(dword, 0x44332211u);
    EXPECT_EQ(byte, 0x44);
    EXPECT_GT(Counter("qorv.bit_bang.commands"), 0u);
    EXPECT_EQ(DeviceRegister(0xB6108) & 0x30, 0u) << "access given back";
}

TEST_F(QorvFlashRegsTest, TheBlankFlashChecksumIsComputedAndWrittenInItsBank)
{
    Bring(Mode::BlankWindow);
    PutFlashWord(sim::QorvSrChecksum, 0);
    PutFlashWord(0x100, 0x1234);  // the sum moves, and the sector it shares with word 0x3F is kept
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_TRUE(SumHolds());
    EXPECT_EQ(FlashWord(0x100), 0x1234);
    EXPECT_EQ(Counter("qorv.flash_erase.sectors"), 1u);
    // Both banks valid: the bank is not known.
    PutFlashBytes(0x10000, {0x40, 0x00});
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);
    EXPECT_TRUE(Logged("ERROR: both banks marked valid\n"));
}

// A blank device's MAC record is changed in its flash sector by sector: a record that ends
// at a 4 KB boundary touches one sector, one across it two.
TEST_F(QorvFlashRegsTest, ABlankDevicesMacRecordIsRewrittenInTheSectorsItTouches)
{
    struct Case {
        uint16_t SanTable;  // word 0x28: the SAN record of index 0 starts one word after it
        uint64_t Sectors;
    };
    const Case cases[] = {{0x27FC, 1}, {0x27FD, 2}};
    const std::vector<uint8_t> address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (const Case& c : cases) {
        Bring(Mode::BlankWindow);
        PutFlashWord(0x28, c.SanTable);
        const uint64_t before = Counter("qorv.flash_erase.sectors");
        ASSERT_EQ(KelWriteMacAddressByIndex(Handle, 1, address.data(), 0), KEL_SUCCESS) << std::hex << c.SanTable;
        EXPECT_EQ(FlashBytes(2u * (c.SanTable + 1), 6), address);
        EXPECT_EQ(Counter("qorv.flash_erase.sectors") - before, c.Sectors) << std::hex << c.SanTable;
        StopOs();
        std::filesystem::remove_all(Directory / sim::QorvDirectoryName);
    }
}

}  // namespace
}  // namespace qorv_flash_regs_test

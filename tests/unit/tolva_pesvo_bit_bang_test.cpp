// The newest module-3 model in global blank flash mode (NVM mode 5: no firmware, and the
// flash controller reads nothing), through the public dispatchers on the simulated
// adapter of the mixed host: the image written, read back and verified by driving the SPI
// lines, erased runs left out of the page programs, and the chip enable released after
// every transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_bit_bang_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t BitBangRegister = 0x83110;
constexpr uint32_t FlashBytes = 4096;  // what this mode reaches

class PesvoBitBangTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        Knobs(PesvoBus).Pesvo.BlankFlash = true;
        Knobs(PesvoBus).Pesvo.GlobalBlankFlash = true;
        ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetNvmMode(Handle), 5u);
    }
    std::vector<uint8_t> Flash()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PesvoBus), &bytes, &error)) << error;
        return bytes;
    }
    uint64_t Programs() { return Counter("tolva.pesvo.bit_bang.page_programs"); }
    uint64_t Programmed() { return Counter("tolva.pesvo.bit_bang.programmed_bytes"); }
    void ExpectReleased() { EXPECT_EQ(DeviceRegister(PesvoBus, BitBangRegister) & 0x3u, 0x3u); }
};

TEST_F(PesvoBitBangTest, ImageWrittenReadAndVerified)
{
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, FlashBytes);
    std::vector<uint8_t> image(FlashBytes, 0xFF);
    for (uint32_t at = 0; at < 1000; at++) {
        image[at] = static_cast<uint8_t>(at * 7 + 1);
    }
    EXPECT_EQ(KelWriteFlashImage(Handle, image.data(), FlashBytes, nullptr), KEL_SUCCESS);
    ExpectReleased();
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

    std::vector<uint8_t> read(FlashBytes, 0);
    uint32_t length = FlashBytes;
    EXPECT_EQ(KelReadFlashImage(Handle, read.data(), &length, nullptr), KEL_SUCCESS);
    EXPECT_EQ(read, image);
    length = FlashBytes - 1;
    EXPECT_EQ(KelReadFlashImage(Handle, read.data(), &length, nullptr), 0xC86A0002u);
    EXPECT_EQ(length, FlashBytes);

    uint32_t mismatch = 0;
    EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), FlashBytes, &mismatch, nullptr), KEL_SUCCESS);
    image[100] ^= 0x10;
    EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), FlashBytes, &mismatch, nullptr), 0xC86A2010u);
    EXPECT_EQ(mismatch, 100u);
    EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), FlashBytes - 1, &mismatch, nullptr), 0xC86A2010u);
    ExpectReleased();
}

// A run of programmed bytes takes in erased ones while it holds at most five bytes; each
// run is one page program, an erased range none.
TEST_F(PesvoBitBangTest, ErasedRunsAreLeftOut)
{
    struct Case {
        const char* Name;
        std::vector<uint8_t> Start;  // the whole image
        uint64_t Programs;
        uint64_t Bytes;
    };
    const std::vector<uint8_t> sevenErased = {0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x42};
    const Case cases[] = {
        {"two erased bytes inside", {0x41, 0xFF, 0xFF, 0x42}, 1, 4},
        {"seven erased bytes inside", sevenErased, 2, 7},
        {"all erased", std::vector<uint8_t>(32, 0xFF), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // An image of exactly these bytes: the range ends the last run.
        const std::vector<uint8_t>& image = c.Start;
        const uint64_t programs = Programs();
        const uint64_t bytes = Programmed();
        EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
                  KEL_SUCCESS);
        EXPECT_EQ(Programs() - programs, c.Programs);
        EXPECT_EQ(Programmed() - bytes, c.Bytes);
        const std::vector<uint8_t> flash = Flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + static_cast<long>(image.size()), flash.begin() + FlashBytes,
                                [](uint8_t Byte) { return Byte == 0xFF; }));
    }
    EXPECT_EQ(KelWriteFlashImage(Handle, nullptr, FlashBytes, nullptr), 1u);
}

}  // namespace
}  // namespace tolva_pesvo_bit_bang_test

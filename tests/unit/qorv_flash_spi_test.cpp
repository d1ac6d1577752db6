// Module 5's SPI flash controller (MAC code 0x50003) through the public dispatchers on a
// simulated adapter running debug firmware: the flash size found once by probing (through
// the controller or the native driver), the
// device erase, and image writes in 4-byte programs that skip erased groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_spi_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;

class QorvFlashSpiTest : public qorvtest::QorvModuleTest {
protected:
    void SetUp() override
    {
        QorvModuleTest::SetUp();
        ShapeFunctions = [](sim::SimFunction& Function) {
            Function.DeviceId = 0x37D0;
            Function.Revision = 0;
        };
        StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.DebugFirmware = true; });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetMacType(Handle), 0x50003u);
    }
    size_t Times(const std::string& Text) const
    {
        return static_cast<size_t>(std::count_if(Lines.begin(), Lines.end(), [&](const std::string& line) {
            return line.find(Text) != std::string::npos;
        }));
    }
};

TEST_F(QorvFlashSpiTest, TheSizeIsFoundByProbingOnceInDebugMode)
{
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 8u << 20);
    const uint64_t probes = Counter("qorv.spi.reads");
    EXPECT_EQ(probes, 11u);
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 8u << 20);
    EXPECT_EQ(Counter("qorv.spi.reads"), probes) << "no second search";
    EXPECT_EQ(Times("Flash size updated to: 0x800000 (debug mode ON)."), 1u);
}

TEST_F(QorvFlashSpiTest, AnImageIsProgrammedInFourByteGroupsSkippingErasedOnes)
{
    ASSERT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.flash_erase.sectors"), 2048u);
    EXPECT_EQ(FlashBytes(0, 16), std::vector<uint8_t>(16, 0xFF));
    std::vector<uint8_t> image(0x2000, 0xFF);
    image[0] = 0x40;
    image[5] = 0x12;   // the second group
    image[0x1FFF] = 0x34;  // the last
    ASSERT_EQ(KelWriteFlashImageEx(Handle, image.data(), 0x2000, KEL_FLASH_WRITE_NO_ERASE, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.spi.programs"), 3u);
    EXPECT_EQ(FlashBytes(0, 8), (std::vector<uint8_t>{0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0xFF, 0xFF}));
    EXPECT_EQ(FlashBytes(0x1FFF, 1)[0], 0x34);
    // Erased bytes only: nothing programmed, the write still runs its course.
    ASSERT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    const std::vector<uint8_t> erased(0x100, 0xFF);
    ASSERT_EQ(KelWriteFlashImageEx(Handle, erased.data(), 0x100, KEL_FLASH_WRITE_NO_ERASE, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.spi.programs"), 3u);
    EXPECT_TRUE(Logged("Flash write started.\n"));
    EXPECT_TRUE(Logged("Flash write done.\n"));
}

TEST_F(QorvFlashSpiTest, ProductionFirmwareRefusesTheController)
{
    StopOs();
    Board().DebugFirmware = false;
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    EXPECT_EQ(KelEraseFlashImage(Handle), KEL_STATUS_NOT_IMPLEMENTED);
}

// Through the native driver the same search reads single bytes of its flash module, once.
class QorvFlashSpiNativeTest : public qorvtest::QorvModuleTest {};

TEST_F(QorvFlashSpiNativeTest, TheSizeIsFoundByOneByteReadsOnceInDebugMode)
{
    constexpr uint32_t NativeQuietFlags = 0x01000001;
    constexpr uint32_t NativeFlags = 0x70001800;
    ShapeFunctions = [](sim::SimFunction& Function) {
        Function.DeviceId = 0x37D0;
        Function.Revision = 0;
    };
    StartHost(NativeQuietFlags, [](sim::SimQorvDescription& Board) {
        Board.DebugFirmware = true;
        Board.FlashSize = 4u << 20;
    });
    ASSERT_EQ(Initialize(NativeFlags), KEL_SUCCESS);
    const uint64_t before = Counter("qorv.flash.read");
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 4u << 20);
    EXPECT_GT(Counter("qorv.flash.read"), before);
    EXPECT_LE(Counter("qorv.flash.read") - before, 11u);
    const uint64_t after = Counter("qorv.flash.read");
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 4u << 20);
    EXPECT_EQ(Counter("qorv.flash.read"), after) << "found once";
}

}  // namespace
}  // namespace qorv_flash_spi_test

// Module 5's flash group on the simulated adapter through the public dispatchers: the
// security slots a blank NVM keeps, the size of the SPI controller's flash (MAC code
// 0x50003) found at initialisation, and the firmware version an NVM image carries.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module5/qorv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_slots_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t ToolFlags = 0x70001800;

class QorvFlashSlotsTest : public qorvtest::QorvModuleTest {
protected:
    void SpiControllerBoard()
    {
        ShapeFunctions = [](sim::SimFunction& Function) {
            Function.DeviceId = 0x37D0;
            Function.Revision = 0;
        };
    }
};

// The opt-in, minimal-revision, reset-level and security-check slots belong to the flash
// group on every NVM, a blank one too.
TEST_F(QorvFlashSlotsTest, ABlankNvmKeepsTheSecuritySlots)
{
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.BlankNvm = true; });
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    ASSERT_EQ(KelGetNvmMode(Handle), 4u);
    EXPECT_TRUE(KelIsOptInSupported(Handle)) << "API 1.12 on MAC code 0x50001";
    uint32_t level = 7;
    EXPECT_EQ(KelGetRequiredResetLevel(Handle, &level), KEL_SUCCESS);
    EXPECT_EQ(level, 0u);
    uint8_t disabled = 0xAA;
    EXPECT_EQ(KelIsFlashSecurityCheckDisabled(Handle, &disabled), KEL_SUCCESS);
    EXPECT_EQ(disabled, 0);
    EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, 0x1), KEL_INVALID_PARAMETER) << "the slot refuses a module";
}

// A blank SPI-controller device has no firmware to size its flash: the controller's reads
// probe it before the flash is mapped.
TEST_F(QorvFlashSlotsTest, ABlankSpiControllerFlashIsSizedByProbing)
{
    SpiControllerBoard();
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) {
        Board.BlankNvm = true;
        Board.FlashSize = 4u << 20;
    });
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    ASSERT_EQ(KelGetMacType(Handle), 0x50003u);
    EXPECT_TRUE(Logged("Flash ID: 0xFEFE Size: 0x00400000; read using SPI controller.\n"));
    EXPECT_EQ(Counter("qorv.spi.reads") + Counter("qorv.spi.outside"), 11u) << "eleven probes";
    const uint64_t probes = Counter("qorv.spi.reads");
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 4u << 20);
    EXPECT_EQ(Counter("qorv.spi.reads"), probes) << "no second search";
}

// Through the native driver the flash of the SPI controller is sized by one-byte reads of
// its flash module at initialisation, on production firmware too.
TEST_F(QorvFlashSlotsTest, TheNativeDriversSpiControllerFlashIsSizedAtInitialisation)
{
    SpiControllerBoard();
    StartHost(NativeQuietFlags, [](sim::SimQorvDescription& Board) { Board.FlashSize = 2u << 20; });
    ASSERT_EQ(Initialize(ToolFlags), KEL_SUCCESS);
    EXPECT_TRUE(Logged("Flash ID: 0xFEFE Size: 0x00200000; read using SPI controller.\n"));
    const uint64_t reads = Counter("qorv.flash.read");
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2u << 20);
    EXPECT_EQ(Counter("qorv.flash.read"), reads) << "production firmware: the size found at initialisation";
}

// The version dword of the EMP module, read from the flash or from an image of the flash.
TEST_F(QorvFlashSlotsTest, TheFirmwareVersionOfAnImageIsTheFlashsOwn)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    const uint32_t size = Board().FlashSize;
    const std::vector<uint8_t> image = FlashBytes(0, size);  // the NVM as the device holds it
    uint32_t running = 0;
    uint32_t imaged = 0;
    ASSERT_EQ(_KelQorvGetFwVersion(Handle, &running), KEL_SUCCESS);
    ASSERT_EQ(_KelQorvGetFwVersionFromImage(Handle, image.data(), size, &imaged), KEL_SUCCESS);
    EXPECT_EQ(imaged, running);
    EXPECT_NE(imaged, 0u);
    EXPECT_NE(_KelQorvGetFwVersionFromImage(Handle, image.data(), 0x1000, &imaged), KEL_SUCCESS)
        << "an image cut before its EMP module";
    EXPECT_EQ(_KelQorvGetFwVersionFromImage(Handle, nullptr, size, &imaged), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qorv_flash_slots_test

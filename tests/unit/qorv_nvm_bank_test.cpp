// A flat module-5 NVM's bank module kept in two halves on the simulated adapter, through the
// public dispatchers: an update writes the inactive half and makes it the active one with its
// last command, so that a power loss at any flash write of a whole-NVM update leaves, after the
// power comes back, the old bank or the new one whole, never a mix; a new call completes it.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_nvm_bank.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_nvm_bank_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t NativeFlags = 0x70001800;
constexpr uint32_t FlashBytesTotal = 8u << 20;

class QorvNvmBankTest : public qorvtest::QorvModuleTest {
protected:
    // Through the firmware's commands, or with Native through the native driver.
    void Bring(bool Native = false)
    {
        ShapeFunctions = [](sim::SimFunction& Function) {
            Function.DeviceId = 0x37D0;
            Function.Revision = 0;
        };
        StartHost(Native ? NativeQuietFlags : DiagnosticOsFlags, [](sim::SimQorvDescription& Board) {
            Board.FlashExposed = true;
            Board.FlatNvm = true;
        });
        ASSERT_EQ(Initialize(Native ? NativeFlags : DiagnosticFlags), KEL_SUCCESS);
    }
    bool SecondHalfActive() { return (FlashWord(sim::QorvSrControl) & sim::QorvSrControlNvmBankSecond) != 0; }
    std::vector<uint8_t> ActiveBank()
    {
        const uint32_t half = SecondHalfActive() ? sim::QorvNvmBankSize : 0;
        return FlashBytes(sim::QorvNvmBankOffset + half, sim::QorvNvmBankSize);
    }
    void PowerUp()
    {
        qorvtest::WithNvm(Session(), Function(), [](sim::SimQorvNvm& Nvm, sim::SimQorvDevice&) {
            EXPECT_TRUE(Nvm.Boot(nullptr));
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    }
};

// A flat image with new contents across its NVM bank module.
std::vector<uint8_t> WithNewBank(std::vector<uint8_t> Image)
{
    for (uint32_t at = 0; at < sim::QorvNvmBankSize - sim::QorvModuleHeaderBytes; at += 0x8000) {
        Image[sim::QorvNvmBankOffset + at] ^= 0xFF;
    }
    return Image;
}

TEST_F(QorvNvmBankTest, AnUpdateWritesTheInactiveHalfAndMakesItTheActiveOneWithItsLastCommand)
{
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "diagnostic");
        Bring(native);
        const std::vector<uint8_t> old = ActiveBank();
        ASSERT_FALSE(SecondHalfActive());
        const std::vector<uint8_t> image = WithNewBank(FlashBytes(0, FlashBytesTotal));
        const std::vector<uint8_t> fresh(image.begin() + sim::QorvNvmBankOffset,
                                         image.begin() + sim::QorvNvmBankOffset + sim::QorvNvmBankSize);
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
        EXPECT_TRUE(SecondHalfActive());
        EXPECT_EQ(ActiveBank(), fresh);
        EXPECT_EQ(FlashBytes(sim::QorvNvmBankOffset, sim::QorvNvmBankSize), old) << "the old half is kept";
        EXPECT_TRUE(SumHolds());
        // The module reads back as the active half holds it.
        std::vector<uint8_t> read(sim::QorvNvmBankSize);
        ASSERT_EQ(KelReadFlashModule(Handle, 14, 0, read.data(), sim::QorvNvmBankSize), KEL_SUCCESS);
        EXPECT_EQ(read, fresh);
        // A second update goes back to the first half.
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
        EXPECT_FALSE(SecondHalfActive());
        EXPECT_EQ(ActiveBank(), fresh);
        StopOs();
    }
}

// A native write of the NVM bank that breaks off is closed with a one-byte last request; the
// active half stays the old one whole.
TEST_F(QorvNvmBankTest, ANativeBankWriteThatBreaksOffLeavesTheActiveHalf)
{
    Bring(true);
    const std::vector<uint8_t> old = ActiveBank();
    const std::vector<uint8_t> module(sim::QorvNvmBankSize, 0x5A);
    Board().NvmWriteFailures = 1;
    EXPECT_NE(KelUpdateFlashModule(Handle, 14, module.data(), sim::QorvNvmBankSize), KEL_SUCCESS);
    EXPECT_FALSE(SecondHalfActive());
    EXPECT_EQ(ActiveBank(), old);
    EXPECT_TRUE(SumHolds());
    // Written whole, the module becomes the active half.
    ASSERT_EQ(KelUpdateFlashModule(Handle, 14, module.data(), sim::QorvNvmBankSize), KEL_SUCCESS);
    EXPECT_TRUE(SecondHalfActive());
    EXPECT_EQ(ActiveBank(), module);
    EXPECT_EQ(FlashBytes(sim::QorvNvmBankOffset, sim::QorvNvmBankSize), old);
    EXPECT_TRUE(SumHolds());
}

TEST_F(QorvNvmBankTest, APowerLossAtAnyWriteLeavesTheOldBankOrTheNewOneAfterReboot)
{
    Bring();
    const std::vector<uint8_t> old = ActiveBank();
    const std::vector<uint8_t> image = WithNewBank(FlashBytes(0, FlashBytesTotal));
    const std::vector<uint8_t> fresh(image.begin() + sim::QorvNvmBankOffset,
                                     image.begin() + sim::QorvNvmBankOffset + sim::QorvNvmBankSize);
    // Every write near the bank's switch, and a sample of the writes before it, until an
    // update runs through without losing power.
    uint32_t losses = 0;
    for (uint32_t writes = 0;; writes += writes < 400 ? 37 : 1) {
        SCOPED_TRACE(writes);
        ASSERT_LT(writes, 1000u) << "the update never ran through";
        Board().PowerLossArmed = true;
        Board().PowerLossAfter = writes;
        const KEL_STATUS status = KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr);
        if (!Board().PowerLossArmed) {
            EXPECT_NE(status, KEL_SUCCESS) << "a lost update is never reported done";
            PowerUp();
            const std::vector<uint8_t> bank = ActiveBank();
            EXPECT_TRUE(bank == old || bank == fresh) << "a mix of both";
            EXPECT_TRUE(SumHolds());
            losses++;
            continue;
        }
        Board().PowerLossArmed = false;
        ASSERT_EQ(status, KEL_SUCCESS);
        break;
    }
    EXPECT_GT(losses, 20u);
    EXPECT_EQ(ActiveBank(), fresh) << "the update that ran through completed it";
    EXPECT_TRUE(SumHolds());
}

}  // namespace
}  // namespace qorv_nvm_bank_test

// The shared flash-controller and one-register bit-bang drivers' own limits, on the
// simulated newest module-3 adapter with a blank flash: the family slots call them only
// with whole aligned blocks, the flash's own size and in NVM mode 5, so their refusals are
// reached here through the drivers themselves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash_bitbang.h"
#include "kel/src/kelflash_controller.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace kel_flash_shared_drivers_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t BitBangRegister = 0x83110;

KEL_STATUS ReadLines(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    return KelReadMacRegister32(Handle, BitBangRegister, Value);
}
KEL_STATUS WriteLines(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, BitBangRegister, Value);
}
uint32_t ModeFive(KEL_ADAPTER_HANDLE) { return 5; }
uint32_t ModeFour(KEL_ADAPTER_HANDLE) { return 4; }
KEL_STATUS FlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size) { return KelGetFlashSize(Handle, Size); }

constexpr KEL_BIT_BANG_FAMILY Lines = {0x40000, ReadLines, WriteLines, KEL_BIT_BANG_FRAMING_RELEASED, ModeFive};
constexpr KEL_BIT_BANG_FAMILY LinesInModeFour = {0x40000, ReadLines, WriteLines, KEL_BIT_BANG_FRAMING_RELEASED,
                                                 ModeFour};
constexpr KEL_FLASH_CONTROLLER_FAMILY Controller = {0x40000, FlashSize, nullptr, nullptr, nullptr};

class SharedFlashDriversTest : public TolvaSimTest {
protected:
    void Open(bool GlobalBlank)
    {
        StartHost(DiagnosticOsFlags);
        Knobs(PesvoBus).Pesvo.BlankFlash = true;
        Knobs(PesvoBus).Pesvo.GlobalBlankFlash = GlobalBlank;
        ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    }
};

// Only a subsector or the whole flash is erased; outside mode 5 nothing reaches the lines.
TEST_F(SharedFlashDriversTest, BitBangEraseSizesAndTheMode)
{
    Open(true);
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    ASSERT_EQ(size, 4096u);
    const uint64_t commands = Counter("tolva.pesvo.bit_bang.commands");
    EXPECT_EQ(_KelSpiBitBangErase(Handle, Lines, 0, 8192), 0xC86A0007u);
    EXPECT_EQ(_KelSpiBitBangErase(Handle, Lines, 0x800, 4096), 1u) << "not on a 4 KB boundary";
    EXPECT_EQ(_KelSpiBitBangErase(Handle, Lines, 0x1000000, 4096), 1u) << "beyond 24 address bits";
    EXPECT_EQ(Counter("tolva.pesvo.bit_bang.commands"), commands) << "refusals send nothing";

    const uint32_t lines = DeviceRegister(PesvoBus, BitBangRegister);
    std::vector<uint8_t> buffer(size);
    uint32_t length = size;
    uint32_t mismatch = 0;
    EXPECT_EQ(_KelSpiBitBangReadFlashImage(Handle, LinesInModeFour, buffer.data(), &length, nullptr), 0xC86A0005u);
    EXPECT_EQ(_KelSpiBitBangVerifyFlash(Handle, LinesInModeFour, buffer.data(), size, &mismatch, nullptr), 0xC86A0005u);
    EXPECT_EQ(_KelSpiBitBangWriteFlashImage(Handle, LinesInModeFour, buffer.data(), size, nullptr), 0xC86A0005u);
    EXPECT_EQ(_KelSpiBitBangEraseFlashImage(Handle, LinesInModeFour), 0xC86A0005u);
    EXPECT_EQ(Counter("tolva.pesvo.bit_bang.commands"), commands);
    EXPECT_EQ(DeviceRegister(PesvoBus, BitBangRegister), lines) << "the lines untouched";
}

// A controller cycle moves whole dwords inside one 64-byte block.
TEST_F(SharedFlashDriversTest, ControllerTransfersStayInsideABlock)
{
    Open(false);
    const struct {
        uint32_t Offset;
        uint32_t Count;
        bool Taken;
    } cases[] = {{0x1040, 64, true}, {0x103C, 8, false}, {0x103C, 4, true}, {0x1040, 6, false}, {0x1040, 0, false},
                 {0x1000, 68, false}};
    std::array<uint8_t, 68> data{};
    data.fill(0xA5);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Count));
        const uint64_t reads = Counter("tolva.pesvo.flash_controller.reads");
        const uint64_t programs = Counter("tolva.pesvo.flash_controller.programs");
        std::array<uint8_t, 68> read{};
        EXPECT_EQ(_KelFlashControllerRead(Handle, Controller, c.Offset, read.data(), c.Count),
                  c.Taken ? KEL_SUCCESS : 1u);
        EXPECT_EQ(_KelFlashControllerProgram(Handle, Controller, c.Offset, data.data(), c.Count),
                  c.Taken ? KEL_SUCCESS : 1u);
        EXPECT_EQ(Counter("tolva.pesvo.flash_controller.reads") - reads, c.Taken ? 1u : 0u);
        EXPECT_EQ(Counter("tolva.pesvo.flash_controller.programs") - programs, c.Taken ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kel_flash_shared_drivers_test

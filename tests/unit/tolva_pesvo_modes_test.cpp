// The newest module-3 model's operations by NVM mode, through the public dispatchers on
// the simulated adapter of the mixed host: the module services and the factory-settings
// save only where the firmware runs the NVM, and the flash size each mode reaches.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_modes_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t NvmModule = 7;

class PesvoModesTest : public TolvaSimTest {};

TEST_F(PesvoModesTest, SlotsFollowTheNvmMode)
{
    struct Case {
        const char* Name;
        bool Blank;
        bool GlobalBlank;
        bool ModeBit;  // the flash-mode register's bit 1
        uint32_t Mode;
        uint32_t FlashBytes;
    };
    for (const Case& c : {Case{"normal", false, false, false, 0, 0x200000},
                          Case{"stored mode 1", false, false, true, 1, 0x200000},
                          Case{"blank", true, false, false, 4, 0x200000},
                          Case{"global blank", true, true, false, 5, 4096}}) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags);
        Knobs(PesvoBus).Pesvo.BlankFlash = c.Blank;
        Knobs(PesvoBus).Pesvo.GlobalBlankFlash = c.GlobalBlank;
        Knobs(PesvoBus).Pesvo.FlashModeBit = c.ModeBit;
        ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetNvmMode(Handle), c.Mode);
        const bool firmware = c.Mode == 0 || c.Mode == 1;
        const KEL_STATUS served = firmware ? KEL_SUCCESS : KEL_STATUS_NOT_IMPLEMENTED;
        uint32_t value = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &value), KEL_SUCCESS);
        EXPECT_EQ(value, c.FlashBytes);
        value = 0;
        EXPECT_EQ(KelGetFlashModuleOffset(Handle, NvmModule, &value), served);
        EXPECT_EQ(value, firmware ? 0xA0000u : 0u);
        EXPECT_EQ(KelGetFlashModuleSize(Handle, NvmModule, &value), served);
        std::vector<uint8_t> buffer(64);
        EXPECT_EQ(KelReadFlashBuffer(Handle, 0, buffer.data(), 64), served);
        EXPECT_EQ(KelSaveFactorySettings(Handle), served);
        // The operations every mode has stay.
        EXPECT_NE(Handle->Operations.KelWriteSharedFlashImageEx, nullptr);
        EXPECT_NE(Handle->Operations.KelValidateImageForUpdate, nullptr);
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_pesvo_modes_test

// dasol's protected flash (bus 0x21) when its part answers no identification command: the
// ID and size from the NVM's settings and FLOP, the trial commits of a test Shadow RAM with
// each maker's opcodes on a board without valid NVM, the shared flash read from FLOP's
// sector-erase opcode, and the protected-flash erase on each of them.
#include <gtest/gtest.h>

#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_protected_flash_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DasolBus = 0x21;
constexpr uint32_t FlashInit = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;
constexpr uint32_t RegEecd = 0x10;
constexpr uint32_t RegFlop = 0x103C;
constexpr KEL_STATUS NoFlash = 0xC86A200D;
constexpr KEL_STATUS WriteFailed = 0xC86A2051;
// sim/flash's command sets of the protected parts: chip and sector erase 0x62/none,
// 0x60/0x20 (4 KB), 0xC7/0xD7 (4 KB), none/0xDB (256 bytes).
constexpr uint8_t Profile62 = 20;
constexpr uint8_t Profile60 = 21;
constexpr uint8_t ProfileC7 = 23;
constexpr uint8_t ProfileDb = 24;

enum class Nvm { Valid, Invalid, Shared };

class GemrixProtectedFlashTest : public GemrixHostTest {
protected:
    // dasol with a silent part of command set Profile, brought up with the flash flag.
    void Open(uint8_t Profile, Nvm Kind)
    {
        StartBoard(DasolBus, [&](sim::SimNicFaults& Knobs) {
            Knobs.FlashSilent = true;
            Knobs.FlashProfile = Profile;
            Knobs.FlashNvmInvalid = Kind == Nvm::Invalid;
            Knobs.FlashShared = Kind == Nvm::Shared;
        });
        ASSERT_EQ(Initialize(DasolBus, 0, FlashInit), KEL_SUCCESS);
        ASSERT_EQ(KelGetMacType(Handle), 31u);
    }
    uint16_t Word(uint16_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS);
        return value;
    }
};

// What the identification finds per setting: the configured flash takes its size from
// EECD (the whole 256 KB part) and its ID from FLOP's chip-erase opcode; the trial finds
// the opcodes that erase the part and takes 1 MB (the window stays the BAR's 256 KB);
// without a sector erase of its own the trial fails and there is no flash; the shared
// flash reads FLOP's sector-erase opcode, and an unknown one leaves the shared ID.
TEST_F(GemrixProtectedFlashTest, SilentPartIdentification)
{
    struct Case {
        const char* Name;
        uint8_t Profile;
        Nvm Kind;
        KEL_STATUS SizeStatus;
        uint32_t Size;
        uint32_t Image;
        uint16_t Id;
        KEL_STATUS IdStatus;
    };
    constexpr Case cases[] = {
        {"configured 0x60", Profile60, Nvm::Valid, KEL_SUCCESS, 0x40000, 0x40000, 0xBF86, KEL_SUCCESS},
        {"configured 0x62", Profile62, Nvm::Valid, KEL_SUCCESS, 0x40000, 0x40000, 0x1F86, KEL_SUCCESS},
        {"configured 0xC7", ProfileC7, Nvm::Valid, KEL_SUCCESS, 0x40000, 0x40000, 0x9D86, KEL_SUCCESS},
        {"configured 0x00", ProfileDb, Nvm::Valid, KEL_SUCCESS, 0x40000, 0x40000, 0x2086, KEL_SUCCESS},
        {"trial, first opcodes", Profile60, Nvm::Invalid, KEL_SUCCESS, 0x40000, 0x100000, 0xBF86, KEL_SUCCESS},
        {"trial, second opcodes", ProfileC7, Nvm::Invalid, KEL_SUCCESS, 0x40000, 0x100000, 0x9D86, KEL_SUCCESS},
        {"trial, third opcodes", ProfileDb, Nvm::Invalid, KEL_SUCCESS, 0x40000, 0x100000, 0x2086, KEL_SUCCESS},
        {"trial fails", Profile62, Nvm::Invalid, NoFlash, 0, 0, 0, NoFlash},
        {"shared 0x20", Profile60, Nvm::Shared, KEL_SUCCESS, 0x40000, 0x80000, 0xBF00, KEL_SUCCESS},
        {"shared 0xD7", ProfileC7, Nvm::Shared, KEL_SUCCESS, 0x40000, 0x80000, 0x9D00, KEL_SUCCESS},
        {"shared 0xDB", ProfileDb, Nvm::Shared, KEL_SUCCESS, 0x40000, 0x80000, 0x2000, KEL_SUCCESS},
        {"shared, unknown opcode", Profile62, Nvm::Shared, KEL_SUCCESS, 0x40000, 0x80000, 0x8086, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Profile, c.Kind);
        uint32_t size = 0xDEAD;
        EXPECT_EQ(KelGetFlashSize(Handle, &size), c.SizeStatus);
        EXPECT_EQ(size, c.Size);
        uint32_t image = 0xDEAD;
        KelGetFlashImageSize(Handle, &image);
        EXPECT_EQ(image, c.Image);
        uint16_t id = 0;
        EXPECT_EQ(KelGetFlashId(Handle, &id), c.IdStatus);
        EXPECT_EQ(id, c.Id);
        KEL_FLASH_INFO info{};
        EXPECT_EQ(KelGetFlashInfoStructure(Handle, &info), c.IdStatus);
        EXPECT_EQ(info.FlashId, c.Id);
        Restart();
    }
}

// The trial as the hardware sees it: the probe bytes cleared, the test Shadow RAM written,
// and each commit's opcodes in FLOP and in words 0x11, 0x12 and 0x4A; the commit that fits
// the part is the one whose erase shows at the probe byte, and the flash then holds the
// test image.
TEST_F(GemrixProtectedFlashTest, TrialCommitsUntilThePartErases)
{
    struct Case {
        const char* Name;
        uint8_t Profile;
        uint32_t Flop;
        uint16_t Word11;
        uint16_t Word12;
        uint64_t Erases;  // with the bring-up's own commit (the checksum fix) by the NVM's opcodes
    };
    constexpr Case cases[] = {
        {"first", Profile60, 0x00012060, 0x2000, 0x7E14, 2},
        {"second", ProfileC7, 0x0005D7C7, 0xD700, 0x7E14, 2},
        {"third", ProfileDb, 0x0004DB00, 0xDB00, 0x7E10, 2},
        {"none fits", Profile62, 0x0004DB00, 0xDB00, 0x7E10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Profile, Nvm::Invalid);
        uint32_t size = 0;
        KelGetFlashSize(Handle, &size);
        EXPECT_EQ(DeviceRegister(DasolBus, 0, RegFlop), c.Flop);
        EXPECT_EQ(Word(0x00), 0x8888);
        EXPECT_EQ(Word(0x0C), 0x8086);
        EXPECT_EQ(Word(0x11), c.Word11);
        EXPECT_EQ(Word(0x12), c.Word12);
        EXPECT_EQ(Word(0x4F), 0x000C);
        EXPECT_EQ(Word(0x50), 0xFFFF);
        EXPECT_EQ(Word(0x7FF), 0xFFFF);
        EXPECT_EQ(Counter("gemra.flash.erases"), c.Erases);
        EXPECT_EQ(DeviceRegister(DasolBus, 0, RegEecd) & 0x30, 0x10u);  // flash writes closed again
        if (c.Erases != 0) {
            uint8_t first = 0;
            uint8_t probe = 0;
            EXPECT_EQ(KelReadFlash8(Handle, 0, &first), KEL_SUCCESS);
            EXPECT_EQ(KelReadFlash8(Handle, 0x46, &probe), KEL_SUCCESS);
            EXPECT_EQ(first, 0x88);
            EXPECT_EQ(probe, 0xFF);
        }
        Restart();
    }
}

// The protected-flash erase: refused on the shared flash; the parts the hardware erases
// itself get FLA's whole-flash erase with the write field closed, and the write field is
// left disabled.
TEST_F(GemrixProtectedFlashTest, ProtectedFlashErase)
{
    struct Case {
        const char* Name;
        uint8_t Profile;
        Nvm Kind;
        KEL_STATUS Status;
        uint64_t Erases;
    };
    constexpr Case cases[] = {
        {"shared", Profile60, Nvm::Shared, WriteFailed, 0},
        {"shared, unknown opcode", Profile62, Nvm::Shared, WriteFailed, 0},
        {"configured 0xBF86", Profile60, Nvm::Valid, KEL_SUCCESS, 1},
        {"configured 0x9D86", ProfileC7, Nvm::Valid, KEL_SUCCESS, 1},
        {"configured 0x1F86", Profile62, Nvm::Valid, KEL_SUCCESS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Profile, c.Kind);
        uint32_t size = 0;
        KelGetFlashSize(Handle, &size);
        const uint64_t before = Counter("gemra.flash.erases");
        ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
        EXPECT_EQ(_KelGemrixEraseProtectedFlash(Handle), c.Status);
        EXPECT_EQ(Counter("gemra.flash.erases") - before, c.Erases);
        if (c.Status == KEL_SUCCESS) {
            uint8_t byte = 0;
            EXPECT_EQ(KelReadFlash8(Handle, 0x2000, &byte), KEL_SUCCESS);
            EXPECT_EQ(byte, 0xFF);
            EXPECT_EQ(DeviceRegister(DasolBus, 0, RegEecd) & 0x30, 0x10u);
        }
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_protected_flash_test

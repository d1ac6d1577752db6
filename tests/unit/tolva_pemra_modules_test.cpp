// Pemra's flash modules through the public dispatchers on the simulated board: module
// reads through the flash window, modules found in a combined image, an update at an
// offset written in place, a new firmware made current through the free provisioning area
// (also when the power goes at any point of it), the Shadow RAM as a module, and the
// combined image written module by module with its Shadow RAM part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pemra_modules_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromAndFlashInit = 0x60000000;
constexpr uint32_t FlashBytes = 0x100000;
constexpr uint32_t ModuleBytes = 0x40000;
constexpr uint32_t Phy = 0x10000;
constexpr uint32_t Firmware = 0x50000;
constexpr uint32_t FreeArea = 0x90000;
constexpr uint32_t OptionRom = 0xD0000;
constexpr uint16_t WordFirmware = 0x0F;
constexpr uint16_t WordFreeArea = 0x3E;
constexpr KEL_STATUS RegionEmpty = 0xC86A2036;
constexpr KEL_STATUS ImageBad = 0xC86A2010;
constexpr uint32_t SkipOptionRom = 1u << 2;

class TolvaPemraModulesTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        Open();
    }
    void Open()
    {
        ASSERT_EQ(Initialize(PemraBus, 0, EepromAndFlashInit), KEL_SUCCESS);
        uint32_t words = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    }
    std::vector<uint8_t> Flash()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PemraBus), &bytes, &error)) << error;
        return bytes;
    }
    std::vector<uint16_t> Eeprom()
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PemraBus), &words, &error)) << error;
        return words;
    }
    // The power cycle a host reboot gives the board, and the port opened again.
    void Reboot()
    {
        Release();
        std::string error;
        ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PemraBus), &error)) << error;
        Open();
    }
    std::vector<uint8_t> ReadModule(uint32_t Module, uint32_t Offset, uint32_t Length)
    {
        std::vector<uint8_t> bytes(Length, 0);
        EXPECT_EQ(KelReadFlashModule(Handle, Module, Offset, bytes.data(), Length), KEL_SUCCESS);
        return bytes;
    }
    KEL_STATUS UpdateAt(uint32_t Module, uint32_t Offset, const std::vector<uint8_t>& Data)
    {
        return Handle->Operations.KelUpdateFlashModule(Handle, Module, Offset, Data.data(),
                                                       static_cast<uint32_t>(Data.size()));
    }
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& Bytes, uint32_t At, uint32_t Length)
    {
        return std::vector<uint8_t>(Bytes.begin() + At, Bytes.begin() + At + Length);
    }
    static std::vector<uint8_t> Pattern(uint32_t Length, uint8_t Seed)
    {
        std::vector<uint8_t> bytes(Length);
        for (uint32_t i = 0; i < Length; i++) {
            bytes[i] = static_cast<uint8_t>(Seed + i * 7 + (i >> 9));
        }
        return bytes;
    }
};

TEST_F(TolvaPemraModulesTest, ModulesInTheFlash)
{
    const std::vector<uint8_t> flash = Flash();
    ASSERT_EQ(flash.size(), FlashBytes);
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashModuleSize(Handle, 21, &size), KEL_SUCCESS);
    EXPECT_EQ(size, ModuleBytes);
    // The option ROM runs to the flash's end.
    ASSERT_EQ(KelGetFlashModuleSize(Handle, 7, &size), KEL_SUCCESS);
    EXPECT_EQ(size, FlashBytes - OptionRom);
    EXPECT_EQ(ReadModule(21, 5, 1003), Slice(flash, Firmware + 5, 1003));
    EXPECT_EQ(ReadModule(7, 0x100, 64), Slice(flash, OptionRom + 0x100, 64));
    EXPECT_EQ(ReadModule(0, 0, 64), Slice(flash, 0, 64));
    // Past the module's end the count is cut and the rest stays 0xFF.
    const std::vector<uint8_t> tail = ReadModule(9, ModuleBytes - 3, 8);
    EXPECT_EQ(Slice(tail, 0, 3), Slice(flash, Phy + ModuleBytes - 3, 3));
    EXPECT_EQ(tail[3], 0xFF);
    std::vector<uint8_t> bytes(4);
    EXPECT_EQ(KelReadFlashModule(Handle, 21, ModuleBytes, bytes.data(), 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadFlashModule(Handle, 12, 0, bytes.data(), 4), 0xC86A201Fu);
}

TEST_F(TolvaPemraModulesTest, ModulesInACombinedImage)
{
    const std::vector<uint8_t> flash = Flash();
    struct Case {
        const char* Name;
        uint32_t Module;
        uint32_t Size;
        bool FirstBankInvalid;
        uint16_t PointerWord, Pointer;  // a pointer word changed in bank 1 (0: none)
        KEL_STATUS Status;
        uint32_t Offset, Length;
    };
    const Case cases[] = {
        {"the firmware", 21, FlashBytes, false, 0, 0, KEL_SUCCESS, Firmware, ModuleBytes},
        {"the Shadow RAM", 0, FlashBytes, false, 0, 0, KEL_SUCCESS, 0, 4096},
        {"the second bank", 0, FlashBytes, true, 0, 0, KEL_SUCCESS, 4096, 4096},
        {"offsets from the image start", 21, FlashBytes, true, WordFirmware, 0x8020, KEL_SUCCESS, 0x20000, ModuleBytes},
        {"the option ROM cut at the image's end", 7, OptionRom + 0x1000, false, 0, 0, KEL_SUCCESS, OptionRom, 0x1000},
        {"an image too short", 21, 8191, false, 0, 0, ImageBad, 0, 0},
        {"an empty pointer", 9, FlashBytes, true, 0x04, 0xFFFF, RegionEmpty, 0, 0},
        {"a module past the image", 21, FlashBytes, true, WordFirmware, 0x80F0, ImageBad, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> image = flash;
        if (c.FirstBankInvalid) {
            image[0] = 0xC0;
        }
        if (c.PointerWord != 0) {
            image[4096 + 2 * c.PointerWord] = static_cast<uint8_t>(c.Pointer);
            image[4096 + 2 * c.PointerWord + 1] = static_cast<uint8_t>(c.Pointer >> 8);
        }
        void* data = nullptr;
        uint32_t length = 77;
        EXPECT_EQ(KelGetModuleFromComboImage(Handle, c.Module, image.data(), c.Size, &data, &length), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(static_cast<uint8_t*>(data) - image.data(), static_cast<ptrdiff_t>(c.Offset));
            EXPECT_EQ(length, c.Length);
        }
    }
}

// The option ROM is written in its own area (moved to the flash's last sector, where it is
// cut to 4 KB): a patch at an offset rewrites the whole module with the patch in and the
// rest as it was.
TEST_F(TolvaPemraModulesTest, PatchAtAnOffset)
{
    constexpr uint32_t LastSector = FlashBytes - 4096;
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x05, 0x8000 | LastSector / 4096), KEL_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashModuleSize(Handle, 7, &size), KEL_SUCCESS);
    ASSERT_EQ(size, 4096u);
    const std::vector<uint8_t> rom = Pattern(4096, 0x44);
    ASSERT_EQ(KelUpdateFlashModule(Handle, 7, rom.data(), 4096), KEL_SUCCESS);
    const std::vector<uint8_t> before = Flash();
    EXPECT_EQ(Slice(before, LastSector, 4096), rom);
    const std::vector<uint8_t> patch = Pattern(16, 0x30);
    ASSERT_EQ(UpdateAt(7, 0x100, patch), KEL_SUCCESS);
    std::vector<uint8_t> expected = before;
    std::copy(patch.begin(), patch.end(), expected.begin() + LastSector + 0x100);
    EXPECT_EQ(Flash(), expected);
    // A patch that passes the module's end, or a module Pemra does not carry, is refused
    // before anything is written.
    EXPECT_EQ(UpdateAt(7, 4096 - 8, patch), ImageBad);
    EXPECT_EQ(UpdateAt(12, 0, patch), 0xC86A201Fu);
    EXPECT_EQ(Flash(), expected);
}

// A new firmware goes into the free area, which then becomes the firmware's; the old
// firmware's area is the free one, and the Shadow RAM in the flash says so after a reboot.
TEST_F(TolvaPemraModulesTest, NewFirmwareThroughTheFreeArea)
{
    const std::vector<uint8_t> before = Flash();
    const std::vector<uint8_t> firmware = Pattern(0x3000, 0x51);
    ASSERT_EQ(KelUpdateFlashModule(Handle, 21, firmware.data(), static_cast<uint32_t>(firmware.size())), KEL_SUCCESS);
    EXPECT_EQ(ReadModule(21, 0, 0x3000), firmware);
    EXPECT_EQ(Slice(Flash(), Firmware, 0x3000), Slice(before, Firmware, 0x3000));
    Reboot();
    const std::vector<uint16_t> eeprom = Eeprom();
    EXPECT_EQ(eeprom[WordFirmware], 0x8000 | FreeArea / 4096);
    EXPECT_EQ(eeprom[WordFreeArea], 0x8000 | Firmware / 4096);
    EXPECT_EQ(ReadModule(21, 0, 0x3000), firmware);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// Wherever the power goes during an update, the board comes back with the old firmware or
// the new one, never a mix: the new one is current only once the Shadow RAM that names it
// is in the flash.
TEST_F(TolvaPemraModulesTest, PowerLossLeavesTheOldOrTheNewFirmware)
{
    const std::vector<uint8_t> old = ReadModule(21, 0, 0x1000);
    const std::vector<uint8_t> fresh = Pattern(0x1000, 0x9A);
    // One sector erase and 0x1000 programmed bytes, then the Shadow RAM's update.
    const uint32_t points[] = {0, 0x800, 0x1001, 0x1002};
    bool sawOld = false;
    bool sawNew = false;
    for (const uint32_t after : points) {
        SCOPED_TRACE(after);
        Knobs(PemraBus).Pesvo.PowerLossArmed = true;
        Knobs(PemraBus).Pesvo.PowerLossAfter = after;
        KelUpdateFlashModule(Handle, 21, fresh.data(), static_cast<uint32_t>(fresh.size()));
        Knobs(PemraBus).Pesvo.PowerLossArmed = false;
        Reboot();
        const std::vector<uint8_t> now = ReadModule(21, 0, 0x1000);
        EXPECT_TRUE(now == old || now == fresh);
        sawOld = sawOld || now == old;
        sawNew = sawNew || now == fresh;
        if (now == fresh) {
            break;
        }
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// The Shadow RAM as a module: its words, the adapter's own kept, and the checksum.
TEST_F(TolvaPemraModulesTest, ShadowRamModule)
{
    const std::vector<uint16_t> before = Eeprom();
    std::vector<uint8_t> bank = Slice(Flash(), 0, 4096);
    bank[2 * 0x30] = 0x5A;          // a word of the image's own
    bank[2 * 0x81] ^= 0xFF;         // the station address: the adapter's stays
    bank[2 * WordFirmware] = 0x21;  // a module pointer: the device's stays
    ASSERT_EQ(KelUpdateFlashModule(Handle, 0, bank.data(), static_cast<uint32_t>(bank.size())), KEL_SUCCESS);
    const std::vector<uint16_t> after = Eeprom();
    EXPECT_EQ(after[0x30] & 0xFF, 0x5A);
    EXPECT_EQ(after[0x81], before[0x81]);
    EXPECT_EQ(after[WordFirmware], before[WordFirmware]);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// The shared image: the modules the image carries (one with an empty pointer passed over,
// the option ROM left out by the flags), then its Shadow RAM part with the adapter's own
// words and module pointers.
TEST_F(TolvaPemraModulesTest, SharedImageWrite)
{
    const std::vector<uint8_t> before = Flash();
    std::vector<uint8_t> image = before;
    image[2 * 0x04] = 0xFF;  // no PHY firmware in the image
    image[2 * 0x04 + 1] = 0xFF;
    image[2 * 0x30] = 0x5A;
    const std::vector<uint8_t> firmware = Pattern(ModuleBytes, 0x13);
    std::copy(firmware.begin(), firmware.end(), image.begin() + Firmware);
    image[OptionRom + 0x10] = 0x07;
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), SkipOptionRom,
                                         nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(ReadModule(21, 0, ModuleBytes), firmware);
    const std::vector<uint8_t> after = Flash();
    EXPECT_EQ(Slice(after, Phy, ModuleBytes), Slice(before, Phy, ModuleBytes));
    EXPECT_EQ(Slice(after, OptionRom, FlashBytes - OptionRom), Slice(before, OptionRom, FlashBytes - OptionRom));
    const std::vector<uint16_t> eeprom = Eeprom();
    EXPECT_EQ(eeprom[0x30] & 0xFF, 0x5A);
    EXPECT_EQ(eeprom[0x04], 0x8000 | Phy / 4096);
    EXPECT_EQ(eeprom[WordFirmware], 0x8000 | FreeArea / 4096);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

}  // namespace
}  // namespace tolva_pemra_modules_test

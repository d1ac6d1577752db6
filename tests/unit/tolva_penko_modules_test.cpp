// The flash modules of an opened Penko through the public dispatchers: module reads,
// modules found in a combined image, updates through the free provisioning area applied
// by the simulated firmware (a patch at an offset, a refused or too short module, a new
// firmware and its switch), and the combined image written module by module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_penko_fixture.h"

namespace tolva_penko_modules_test {
namespace {

using namespace tolvatest;

constexpr uint32_t SwFwSync = PenkoSwFwSync;
constexpr uint32_t ModuleBytes = 0x20000;
constexpr uint32_t Firmware = 0x08000;
constexpr uint32_t OptionRom = 0x48000;
constexpr uint32_t Phy = 0x68000;
constexpr KEL_STATUS RegionEmpty = 0xC86A2036;
constexpr KEL_STATUS ImageBad = 0xC86A2010;

class TolvaPenkoModulesTest : public TolvaPenkoSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        OpenPenko(PenkoFlashInit);
    }
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& Bytes, uint32_t At, uint32_t Length)
    {
        return std::vector<uint8_t>(Bytes.begin() + At, Bytes.begin() + At + Length);
    }
    KEL_STATUS UpdateAt(uint32_t Module, uint32_t Offset, const std::vector<uint8_t>& Data)
    {
        return Handle->Operations.KelUpdateFlashModule(Handle, Module, Offset, Data.data(),
                                                       static_cast<uint32_t>(Data.size()));
    }
};

TEST_F(TolvaPenkoModulesTest, ModuleReads)
{
    const std::vector<uint8_t> flash = Flash();
    std::vector<uint8_t> bytes(1003, 0);
    EXPECT_EQ(KelReadFlashModule(Handle, 21, 5, bytes.data(), 1003), KEL_SUCCESS);
    EXPECT_EQ(bytes, Slice(flash, Firmware + 5, 1003));
    // Past the module's end the count is cut and the rest stays 0xFF.
    EXPECT_EQ(KelReadFlashModule(Handle, 7, ModuleBytes - 3, bytes.data(), 8), KEL_SUCCESS);
    EXPECT_EQ(Slice(bytes, 0, 3), Slice(flash, OptionRom + ModuleBytes - 3, 3));
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(KelReadFlashModule(Handle, 21, ModuleBytes, bytes.data(), 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadFlashModule(Handle, 22, 0, bytes.data(), 4), 0xC86A201Fu);  // not Penko's
    ExpectNothingHeld();
}

TEST_F(TolvaPenkoModulesTest, ModulesInACombinedImage)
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
        {"the firmware", 21, 0x100000, false, 0, 0, KEL_SUCCESS, Firmware, ModuleBytes},
        {"the Shadow RAM", 0, 0x100000, false, 0, 0, KEL_SUCCESS, 0, 0x4000},
        {"the second bank", 0, 0x100000, true, 0, 0, KEL_SUCCESS, 0x4000, 0x4000},
        {"offsets from the image start", 21, 0x100000, true, 0x3A, 0x8010, KEL_SUCCESS, 0x10000, ModuleBytes},
        {"an image too short", 21, 0x7FFF, false, 0, 0, ImageBad, 0, 0},
        {"an empty pointer", 9, 0x100000, true, 0x04, 0xFFFF, RegionEmpty, 0, 0},
        {"a module past the image", 21, 0x100000, true, 0x3A, 0x80F8, ImageBad, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> image = flash;
        // The second bank: a copy of the first, valid; the first made invalid when asked.
        std::copy(flash.begin(), flash.begin() + 0x4000, image.begin() + 0x4000);
        if (c.FirstBankInvalid) {
            image[0] = 0xC0;
        }
        if (c.PointerWord != 0) {
            image[0x4000 + 2 * c.PointerWord] = static_cast<uint8_t>(c.Pointer);
            image[0x4000 + 2 * c.PointerWord + 1] = static_cast<uint8_t>(c.Pointer >> 8);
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

// A patch at an offset rewrites the whole module with the patch in and the rest as it
// was, through the provisioning area and the firmware's apply.
TEST_F(TolvaPenkoModulesTest, PatchAtAnOffset)
{
    const std::vector<uint8_t> before = Flash();
    std::vector<uint8_t> patch(16);
    for (uint32_t i = 0; i < patch.size(); i++) {
        patch[i] = static_cast<uint8_t>(0x30 + i);
    }
    const uint64_t applied = Counter("tolva.penko.modules_applied");
    ASSERT_EQ(UpdateAt(9, 0x100, patch), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.modules_applied"), applied + 1);
    std::vector<uint8_t> expected = Slice(before, Phy, ModuleBytes);
    std::copy(patch.begin(), patch.end(), expected.begin() + 0x100);
    const std::vector<uint8_t> after = Flash();
    EXPECT_EQ(Slice(after, Phy, ModuleBytes), expected);
    EXPECT_EQ(Slice(after, Firmware, ModuleBytes), Slice(before, Firmware, ModuleBytes));
    ExpectNothingHeld();
}

// What the firmware or the rules refuse leaves the running module as it was.
TEST_F(TolvaPenkoModulesTest, RefusedModules)
{
    const std::vector<uint8_t> before = Flash();
    std::vector<uint8_t> foreign = Slice(before, Firmware, ModuleBytes);
    foreign[644] ^= 0xFF;  // another device's ID in the signed header
    struct Case {
        const char* Name;
        uint32_t Module;
        std::vector<uint8_t> Data;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"another device's firmware", 21, foreign, 0xC86A2051},
        {"a PHY module shorter than its version word", 9, std::vector<uint8_t>(1535, 0x11), ImageBad},
        {"larger than the module", 21, std::vector<uint8_t>(ModuleBytes + 1, 0), ImageBad},
        {"a module Penko does not carry", 22, std::vector<uint8_t>(16, 0), KEL_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint64_t written = Counter("tolva.penko.flash_writes");
        EXPECT_EQ(UpdateAt(c.Module, 0, c.Data), c.Status);
        if (c.Status != 0xC86A2051) {
            EXPECT_EQ(Counter("tolva.penko.flash_writes"), written);  // refused before anything was written
        }
        ExpectNothingHeld();
    }
    const std::vector<uint8_t> after = Flash();
    EXPECT_EQ(Slice(after, Firmware, ModuleBytes), Slice(before, Firmware, ModuleBytes));
    EXPECT_EQ(Slice(after, Phy, ModuleBytes), Slice(before, Phy, ModuleBytes));

    // An update already in progress is not started again.
    SetDeviceRegister(PenkoBus, SwFwSync, 1u << 9);
    EXPECT_EQ(UpdateAt(21, 0, Slice(before, Firmware, ModuleBytes)), 0xC86A2051u);
    EXPECT_EQ(DeviceRegister(PenkoBus, SwFwSync), 1u << 9);  // the other updater's bit stays
}

// A new firmware: written, applied, switched to (the start counter moves), and the
// adapter's words, which the new firmware's defaults replaced, written back.
TEST_F(TolvaPenkoModulesTest, NewFirmware)
{
    std::vector<uint8_t> firmware = Slice(Flash(), Firmware, ModuleBytes);
    firmware[0x1000] = 0x42;
    std::vector<uint16_t> eeprom;
    std::string error;
    ASSERT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PenkoBus), &eeprom, &error)) << error;
    const uint32_t starts = DeviceRegister(PenkoBus, 0x15F40);
    ASSERT_EQ(KelUpdateFlashModule(Handle, 21, firmware.data(), ModuleBytes), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0x15F40), starts + 1);
    EXPECT_EQ(Slice(Flash(), Firmware, ModuleBytes), firmware);
    std::vector<uint16_t> now;
    ASSERT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PenkoBus), &now, &error)) << error;
    EXPECT_EQ(now, eeprom);
    ExpectNothingHeld();
}

// The combined image module by module: an empty PHY pointer is passed over, the option
// ROM and the firmware are written.
TEST_F(TolvaPenkoModulesTest, CombinedImageWrite)
{
    std::vector<uint8_t> image = Flash();
    image[2 * 0x04] = 0xFF;
    image[2 * 0x04 + 1] = 0xFF;
    image[Firmware + 0x2000] = 0x21;
    image[OptionRom + 0x10] = 0x07;
    const uint64_t applied = Counter("tolva.penko.modules_applied");
    ASSERT_EQ(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.modules_applied"), applied + 2);
    const std::vector<uint8_t> flash = Flash();
    EXPECT_EQ(flash[Firmware + 0x2000], 0x21);
    EXPECT_EQ(flash[OptionRom + 0x10], 0x07);
    ExpectNothingHeld();
}

// An image's signed modules against the running ones, check by check.
TEST_F(TolvaPenkoModulesTest, ImageValidation)
{
    const std::vector<uint8_t> flash = Flash();
    struct Case {
        const char* Name;
        uint32_t At;  // the image byte changed
        uint8_t Value;
        uint32_t Flags;
        KEL_STATUS Status;
        bool AnyRevision = false;  // the firmware's update behaviour takes any security revision
    };
    const Case cases[] = {
        {"the running image", 0, 0, 0xFFFFFFFF, KEL_SUCCESS},
        {"another device ID", Firmware + 644, 0x99, 1u << 4, ImageBad},
        {"another device ID, unchecked", Firmware + 644, 0x99, 0xFFFFFFFF & ~(1u << 4), KEL_SUCCESS},
        {"another module id", Firmware + 60, 0x99, 1u << 2, ImageBad},
        {"another module size", Firmware + 25, 0x03, 1u << 3, ImageBad},
        {"another key", Firmware + 128 + 259, 0x00, 1u << 5, ImageBad},
        {"a lower security revision", Firmware + 40, 0x01, 1u << 0, 0xC86A205A},
        {"a higher security revision", Firmware + 40, 0x07, 1u << 0, KEL_SUCCESS},
        {"a lower security revision under update behaviour 3", Firmware + 40, 0x01, 1u << 0, KEL_SUCCESS, true},
        {"the option ROM's header at its end", OptionRom + ModuleBytes - 660 + 644, 0x99, 1u << 4, ImageBad},
        {"another provisioning-area size", 2 * 65, 0x10, 1u << 1, ImageBad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> image = flash;
        if (c.At != 0) {
            image[c.At] = c.Value;
        }
        Knobs(PenkoBus).UpdateAnyRevision = c.AnyRevision;
        EXPECT_EQ(KelValidateImageForUpdate(Handle, c.Flags, image.data(), static_cast<uint32_t>(image.size())), c.Status);
    }
    ExpectNothingHeld();
}

// The shared image: the Shadow RAM part, then the modules.
TEST_F(TolvaPenkoModulesTest, SharedImageWrite)
{
    std::vector<uint8_t> image = Flash();
    image[2 * 0x30] = 0x5A;  // a Shadow RAM word the image changes
    image[Firmware + 0x3000] = 0x33;
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
              KEL_SUCCESS);
    std::vector<uint16_t> eeprom;
    std::string error;
    ASSERT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PenkoBus), &eeprom, &error)) << error;
    EXPECT_EQ(eeprom[0x30] & 0xFF, 0x5A);
    EXPECT_EQ(Flash()[Firmware + 0x3000], 0x33);
    uint16_t checksum = 0;
    EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), KEL_SUCCESS);
    EXPECT_EQ(checksum, eeprom[0x3F]);
    ExpectNothingHeld();

    // An image for another device is refused before anything is written.
    image[Firmware + 644] ^= 0xFF;
    const uint64_t written = Counter("tolva.penko.flash_writes") + Counter("tolva.penko.shadow_writes");
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
              ImageBad);
    EXPECT_EQ(Counter("tolva.penko.flash_writes") + Counter("tolva.penko.shadow_writes"), written);
}

}  // namespace
}  // namespace tolva_penko_modules_test

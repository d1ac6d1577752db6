// Module 5's flash module map through the public dispatchers on the simulated module-5
// adapter, on both roads: which modules a flat or structured NVM has (with and without a
// running transition), the words that move with the NVM map version, module sizes, where
// a module lies in the flash, and the modules found inside a caller's full image, which
// must end inside it.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_map_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t NativeFlags = 0x70001800;
constexpr uint16_t FlatBit = 0x1000;
constexpr uint16_t DeviceOfMac50003 = 0x37D0;

struct Road {
    uint32_t OsFlags;
    uint32_t InitFlags;
};
constexpr Road Roads[] = {{DiagnosticOsFlags, DiagnosticFlags}, {NativeQuietFlags, NativeFlags}};

class QorvFlashMapTest : public qorvtest::QorvModuleTest {
protected:
    // The demo adapter (MAC code 0x50001), or one of MAC code 0x50003 at revision 0.
    void Bring(bool Mac50003, const Road& Via = Roads[0])
    {
        if (Mac50003) {
            ShapeFunctions = [](sim::SimFunction& Function) {
                Function.DeviceId = DeviceOfMac50003;
                Function.Revision = 0;
            };
        }
        StartHost(Via.OsFlags);
        ASSERT_EQ(Initialize(Via.InitFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetMacType(Handle), Mac50003 ? 0x50003u : 0x50001u);
    }
    void SetFlat(bool Flat)
    {
        const uint16_t control = FlashWord(0);
        PutFlashWord(0, static_cast<uint16_t>(Flat ? control | FlatBit : control & ~FlatBit));
    }
    // Only the update flow runs a transition; the tests set its flag as the flow does.
    void SetTransition(bool Running) { _KelQorvGetContext(Handle)->module.nvm_transition = Running ? 1 : 0; }
    std::set<uint32_t> Supported()
    {
        std::set<uint32_t> types;
        for (uint32_t type = 0; type <= 40; type++) {
            if (KelIsFlashModuleSupported(Handle, type)) {
                types.insert(type);
            }
        }
        return types;
    }
};

// A full image of Size bytes whose Shadow RAM bank at Bank is valid, with Words put into it.
std::vector<uint8_t> Image(uint32_t Size, uint32_t Bank, std::initializer_list<std::pair<uint32_t, uint16_t>> Words)
{
    std::vector<uint8_t> image(Size, 0xFF);
    image[Bank] = 0x40;
    image[Bank + 1] = 0x00;
    for (const auto& [word, value] : Words) {
        image[Bank + 2 * word] = static_cast<uint8_t>(value);
        image[Bank + 2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    return image;
}

TEST_F(QorvFlashMapTest, TheModulesOfEachNvmShape)
{
    Bring(true);
    SetFlat(true);
    EXPECT_EQ(Supported(), (std::set<uint32_t>{0, 7, 14}));
    SetFlat(false);
    const std::set<uint32_t> structured = Supported();
    EXPECT_TRUE(structured.count(21) == 1 && structured.count(8) == 1 && structured.count(1) == 0);
    SetTransition(true);
    EXPECT_EQ(Supported(), (std::set<uint32_t>{0, 7, 14, 21, 30}));
    // A flat NVM in a transition has the structured set, and module 7 at the other word.
    SetFlat(true);
    EXPECT_EQ(Supported(), structured);
    uint8_t word = 0;
    ASSERT_EQ(KelGetFlashModulePointerOffset(Handle, 7, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x05);
    SetTransition(false);
    ASSERT_EQ(KelGetFlashModulePointerOffset(Handle, 7, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x44);
}

TEST_F(QorvFlashMapTest, WordsThatMoveWithTheMapVersionOfRevisionZero)
{
    struct Case {
        uint16_t MapWord;  // Shadow RAM word 0x29: 0x1035 is map version 0x100035
        bool Type11;
        uint8_t Type10Word;
    };
    const Case cases[] = {{0x1034, false, 0x3D}, {0x1035, true, 0x53}};
    Bring(true);
    for (const Case& c : cases) {
        PutFlashWord(0x29, c.MapWord);
        EXPECT_EQ(KelIsFlashModuleSupported(Handle, 11), c.Type11) << std::hex << c.MapWord;
        uint8_t word = 0;
        EXPECT_EQ(KelGetFlashModulePointerOffset(Handle, 11, &word), c.Type11 ? KEL_SUCCESS : KEL_INVALID_PARAMETER);
        ASSERT_EQ(KelGetFlashModulePointerOffset(Handle, 10, &word), KEL_SUCCESS);
        EXPECT_EQ(word, c.Type10Word) << std::hex << c.MapWord;
    }
}

TEST_F(QorvFlashMapTest, SizesFromShadowRamWordsAndFromAnImage)
{
    for (bool mac50003 : {false, true}) {
        Bring(mac50003);
        PutFlashWord(0x51, 3);
        PutFlashWord(0x72, 5);
        uint32_t size = 0;
        ASSERT_EQ(KelGetFlashModuleSize(Handle, 34, &size), KEL_SUCCESS);
        EXPECT_EQ(size, (mac50003 ? 5u : 3u) * 4096);
        ASSERT_EQ(KelGetFlashModuleSize(Handle, 21, &size), KEL_SUCCESS);
        EXPECT_EQ(size, mac50003 ? 0x138000u : 0x122000u);
        // From an image: its own words, which must lie inside it.
        const std::vector<uint8_t> image = Image(0x100, 0, {{0x43, 0x21}, {0x41, 2}});
        ASSERT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, 14, image.data(), 0x100, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 0x21000u);
        EXPECT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, 30, image.data(), 0x82, &size), KEL_INVALID_PARAMETER);
        ASSERT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, 30, image.data(), 0x84, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 0x2000u);
        StopOs();
    }
}

TEST_F(QorvFlashMapTest, SignedModules)
{
    Bring(false);
    for (uint32_t type : {1u, 7u, 21u}) {
        EXPECT_TRUE(KelIsFlashModuleSigned(Handle, type)) << type;
    }
    for (uint32_t type : {0u, 3u, 8u, 14u, 16u}) {  // 14 is not on a structured NVM
        EXPECT_FALSE(KelIsFlashModuleSigned(Handle, type)) << type;
    }
}

TEST_F(QorvFlashMapTest, ModuleOffsetsInTheFlash)
{
    Bring(true);
    uint32_t offset = 1;
    ASSERT_EQ(KelGetFlashModuleOffset(Handle, 0, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0u);
    // Pointers in words or in 4 KB units.
    PutFlashWord(0x40, 0x0100);
    ASSERT_EQ(KelGetFlashModuleOffset(Handle, 30, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x200u);
    PutFlashWord(0x40, 0x8020);
    ASSERT_EQ(KelGetFlashModuleOffset(Handle, 30, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x20000u);
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 1, &offset), KEL_INVALID_PARAMETER) << "not on MAC code 0x50003";
    // The Shadow RAM bank: the second when only it is valid, neither is an error.
    const std::vector<uint8_t> saved = FlashBytes(0x10000, 2);
    const uint16_t control = FlashWord(0);
    PutFlashBytes(0x10000, {0x40, 0x00});
    PutFlashWord(0, static_cast<uint16_t>((control & 0xFF00) | 0xC0));
    ASSERT_EQ(KelGetFlashModuleOffset(Handle, 0, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x10000u);
    PutFlashBytes(0x10000, {0x80, 0x00});
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 0, &offset), KEL_STATUS_FLASH_IMAGE_BAD);
    PutFlashBytes(0x10000, saved);
    PutFlashWord(0, control);
}

TEST_F(QorvFlashMapTest, TheShadowRamBankOfAnImage)
{
    Bring(false);
    struct Case {
        uint32_t Size;
        uint8_t First;
        uint8_t Second;
        KEL_STATUS Status;
        uint32_t Bank;
    };
    const Case cases[] = {
        {0x20000, 0x40, 0x40, KEL_SUCCESS, 0},
        {0x20000, 0xC0, 0x7F, KEL_SUCCESS, 0x10000},  // bits 7:6 of 11 leave the first bank invalid
        {0x20000, 0xC0, 0x80, KEL_STATUS_FLASH_IMAGE_BAD, 0},
        {0x10000, 0xC0, 0x40, KEL_STATUS_FLASH_IMAGE_BAD, 0},  // no room for a second bank
        {0x8000, 0x40, 0x40, KEL_STATUS_FLASH_IMAGE_BAD, 0},   // a bank cut short
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image(c.Size, 0);
        image[0] = c.First;
        if (c.Size > 0x10000) {
            image[0x10000] = c.Second;
        }
        void* module = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(KelGetModuleFromComboImage(Handle, 0, image.data(), c.Size, &module, &size), c.Status)
            << std::hex << c.Size << " " << int{c.First};
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(module, image.data() + c.Bank);
            EXPECT_EQ(size, 0x10000u);
        }
    }
    void* module = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 0, nullptr, 0x10000, &module, &size), KEL_INVALID_PARAMETER);
}

TEST_F(QorvFlashMapTest, AModuleOfAnImageMustEndInsideIt)
{
    for (const Road& road : Roads) {
        Bring(true, road);
        SetFlat(true);             // the NVM bank is a module of a flat NVM
        PutFlashWord(0x43, 0x10);  // of 64 KB
        struct Case {
            uint16_t Pointer;    // image word 0x42
            uint16_t Control;    // image word 0 (bit 5: the second half)
            KEL_STATUS Status;
            uint32_t Offset;
        };
        const Case cases[] = {
            {0x8018, 0x0040, KEL_SUCCESS, 0x18000},           // ends at the image's end
            {0x8008, 0x0060, KEL_SUCCESS, 0x18000},           // the second half
            {0x8019, 0x0040, KEL_STATUS_FLASH_IMAGE_BAD, 0},  // starts and is sized inside, ends past
            {0x8010, 0x0060, KEL_STATUS_FLASH_IMAGE_BAD, 0},  // its second half ends past
            {0x8028, 0x0040, KEL_INVALID_PARAMETER, 0},       // starts past the end
            {0xFFFF, 0x0040, KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
            {0x7FFF, 0x0040, KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> image = Image(0x28000, 0, {{0, c.Control}, {0x42, c.Pointer}});
            void* module = nullptr;
            uint32_t size = 0;
            EXPECT_EQ(KelGetModuleFromComboImage(Handle, 14, image.data(), 0x28000, &module, &size), c.Status)
                << std::hex << c.Pointer << " " << c.Control;
            if (c.Status == KEL_SUCCESS) {
                EXPECT_EQ(module, image.data() + c.Offset);
                EXPECT_EQ(size, 0x10000u);
            }
        }
        // A bank whose pointer word lies past the image's end is not read.
        std::vector<uint8_t> small = Image(0x80, 0, {});
        void* module = nullptr;
        uint32_t size = 0;
        EXPECT_NE(KelGetModuleFromComboImage(Handle, 14, small.data(), 0x80, &module, &size), KEL_SUCCESS);
        EXPECT_EQ(module, nullptr);
        StopOs();
    }
}

}  // namespace
}  // namespace qorv_flash_map_test

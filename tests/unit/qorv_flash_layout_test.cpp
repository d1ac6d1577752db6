// Module 5's flash modules on the simulated adapter's two flash layouts (8 and 4 MB) with a
// structured and a flat NVM, through the public dispatchers: the module map answers the places
// and sizes each layout gives its modules, and modules read, update and take an image write
// there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_flash_layout_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint16_t FlatDevice = 0x37D0;  // MAC type 3: a flat NVM with its NVM bank
constexpr uint32_t ModuleOne = 1;
constexpr uint32_t MainModule = 7;
constexpr uint32_t NvmBank = 14;
constexpr uint32_t EmpImage = 21;

struct Layout {
    const char* Name;
    uint32_t FlashSize;
    bool Flat;
};
constexpr Layout Layouts[] = {{"8 MB structured", 8u << 20, false},
                              {"4 MB structured", 4u << 20, false},
                              {"8 MB flat", 8u << 20, true},
                              {"4 MB flat", 4u << 20, true}};

// Each layout on a host of its own.
class QorvFlashLayoutTest : public qorvtest::QorvModuleTest, public ::testing::WithParamInterface<Layout> {
protected:
    void Bring(const Layout& L)
    {
        ShapeFunctions = [&](sim::SimFunction& Function) {
            if (L.Flat) {
                Function.DeviceId = FlatDevice;
                Function.Revision = 0;
            }
        };
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.FlashExposed = true;
            Board.FlashSize = L.FlashSize;
            Board.FlatNvm = L.Flat;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    }
    std::vector<uint8_t> ReadModule(uint32_t Type, uint32_t Size)
    {
        std::vector<uint8_t> bytes(Size);
        EXPECT_EQ(KelReadFlashModule(Handle, Type, 0, bytes.data(), Size), KEL_SUCCESS) << Type;
        return bytes;
    }
};

TEST_P(QorvFlashLayoutTest, ModulesLieWhereTheLayoutPutsThemAndAreReadUpdatedAndWrittenThere)
{
    const Layout& layout = GetParam();
    Bring(layout);
    const sim::SimQorvFlashMap& map = *sim::SimQorvFlashMapOf(layout.FlashSize);
    uint32_t size = 0;
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, layout.FlashSize);

    // The map: each module's offset and size.
    struct Place {
        uint32_t Type;
        uint32_t Offset;
        uint32_t Size;
    };
    const std::vector<Place> places =
        layout.Flat ? std::vector<Place>{{0, 0, 0x10000},
                                         {MainModule, map.MainModule, sim::QorvMainModuleSize},
                                         {NvmBank, map.NvmBank, sim::QorvNvmBankSize}}
                    : std::vector<Place>{{0, 0, 0x10000},
                                         {ModuleOne, map.SmallModules, sim::QorvSmallModuleSize},
                                         {MainModule, map.MainModule, sim::QorvMainModuleSize},
                                         {EmpImage, map.Emp, sim::QorvEmpSize}};
    for (const Place& place : places) {
        uint32_t offset = 0;
        uint32_t bytes = 0;
        ASSERT_EQ(KelGetFlashModuleOffset(Handle, place.Type, &offset), KEL_SUCCESS) << place.Type;
        ASSERT_EQ(KelGetFlashModuleSize(Handle, place.Type, &bytes), KEL_SUCCESS) << place.Type;
        EXPECT_EQ(offset, place.Offset) << place.Type;
        EXPECT_EQ(bytes, place.Size) << place.Type;
        EXPECT_EQ(ReadModule(place.Type, place.Size), FlashBytes(place.Offset, place.Size)) << place.Type;
    }
    EXPECT_EQ(KelIsFlashModuleSupported(Handle, EmpImage), layout.Flat ? 0 : 1);

    // A partial update (the slot takes an offset): the module written whole with its old
    // bytes around the new ones.
    const uint32_t updated = layout.Flat ? NvmBank : ModuleOne;
    const uint32_t moduleSize = layout.Flat ? sim::QorvNvmBankSize : sim::QorvSmallModuleSize;
    std::vector<uint8_t> expected = ReadModule(updated, moduleSize);
    const std::vector<uint8_t> piece(0x100, 0xA5);
    ASSERT_EQ(Handle->Operations.KelUpdateFlashModule(Handle, updated, 0x1000, piece.data(),
                                                      static_cast<uint32_t>(piece.size())),
              KEL_SUCCESS);
    std::copy(piece.begin(), piece.end(), expected.begin() + 0x1000);
    EXPECT_EQ(ReadModule(updated, moduleSize), expected);
    uint32_t level = 0;
    ASSERT_EQ(KelGetRequiredResetLevel(Handle, &level), KEL_SUCCESS);
    EXPECT_EQ(level, layout.Flat ? 2u : 0u) << "the NVM bank's new half asks for its reset";

    // A whole image: the device's own with the main module changed.
    std::vector<uint8_t> image = FlashBytes(0, layout.FlashSize);
    const uint32_t changed = (layout.Flat ? map.MainModule : map.Emp) + 0x2000;
    image[changed] ^= 0xFF;
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), layout.FlashSize, 0, nullptr), KEL_SUCCESS);
    EXPECT_EQ(FlashBytes(changed, 1)[0], image[changed]);
    EXPECT_TRUE(SumHolds());
}

INSTANTIATE_TEST_SUITE_P(Layouts, QorvFlashLayoutTest, ::testing::ValuesIn(Layouts),
                         [](const ::testing::TestParamInfo<Layout>& Info) {
                             std::string name = Info.param.Name;
                             std::erase_if(name, [](char C) { return C == ' '; });
                             return name;
                         });

}  // namespace
}  // namespace qorv_flash_layout_test

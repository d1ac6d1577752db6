// Module 5's flash modules that only some boards carry, through the public dispatchers on the
// simulated adapter: MAC type 3's module 8 and its main modules at the larger size, modules 10
// and 16-19, and module 9 of the devices that have it with the partition its erase takes.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_module_set_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t FlashBytesTotal = 8u << 20;
constexpr uint16_t MacType3Device = 0x37D0;
constexpr uint32_t ValidateLadId = 0x4;
constexpr KEL_STATUS ImageBad = 0xC86A2010;
constexpr size_t ModuleAt = 17;

class QorvModuleSetTest : public qorvtest::QorvModuleTest {
protected:
    void Bring(uint16_t DeviceId)
    {
        FreshHost();
        ShapeFunctions = [=](sim::SimFunction& Function) {
            Function.DeviceId = DeviceId;
            Function.Revision = 0;
        };
        StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.FlashExposed = true; });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    }
    // A module's place and size as the map answers them, and its last 4 KB (its header) as the
    // module read gives them.
    void ExpectModule(uint32_t Type, uint32_t Offset, uint32_t Size)
    {
        SCOPED_TRACE(Type);
        uint32_t offset = 0;
        uint32_t size = 0;
        ASSERT_EQ(KelGetFlashModuleOffset(Handle, Type, &offset), KEL_SUCCESS);
        ASSERT_EQ(KelGetFlashModuleSize(Handle, Type, &size), KEL_SUCCESS);
        EXPECT_EQ(offset, Offset);
        EXPECT_EQ(size, Size);
        std::vector<uint8_t> tail(4096);
        ASSERT_EQ(KelReadFlashModule(Handle, Type, Size - 4096, tail.data(), 4096), KEL_SUCCESS);
        EXPECT_EQ(tail, FlashBytes(Offset + Size - 4096, 4096));
    }
    const sim::SimQorvFlashMap& Map = sim::QorvFlashMap8Mb;
    qorvtest::CommandLog Log;
};

// MAC type 3's modules: where the map finds them, signed or not, updated in place by a whole
// image, and module 8's header checked by the image validation.
TEST_F(QorvModuleSetTest, MacType3CarriesModule8AndModules10To19WhereItsMapFindsThem)
{
    Bring(MacType3Device);
    struct Row {
        uint32_t Type;
        uint32_t Offset;
        uint32_t Size;
        int Signed;
    };
    const uint32_t big = sim::QorvBigModuleSizeType3;
    const uint32_t small = sim::QorvSmallModuleSize;
    const Row rows[] = {
        {7, Map.MainModule, big, 1},
        {8, Map.Module8, big, 1},
        {21, Map.Emp, big, 1},
        {10, Map.SmallModules + 6 * small, small, 0},
        {16, Map.SmallModules + 1 * small, small, 1},
        {17, Map.SmallModules + 7 * small, small, 1},
        {18, Map.SmallModules + 8 * small, small, 1},
        {19, Map.SmallModules + 9 * small, small, 1},
    };
    std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
    for (const Row& row : rows) {
        ExpectModule(row.Type, row.Offset, row.Size);
        EXPECT_EQ(KelIsFlashModuleSigned(Handle, row.Type), row.Signed) << row.Type;
        image[row.Offset + 0x20] ^= 0xFF;
    }
    // Module 8's header names another LAD ID in the image: the validation refuses it.
    std::vector<uint8_t> foreign = image;
    foreign[Map.Module8 + big - sim::QorvModuleHeaderBytes + sim::QorvHeaderLadId] ^= 0x01;
    EXPECT_EQ(KelValidateImageForUpdate(Handle, ValidateLadId, foreign.data(), FlashBytesTotal), ImageBad);
    EXPECT_EQ(KelValidateImageForUpdate(Handle, ValidateLadId, image.data(), FlashBytesTotal), KEL_SUCCESS);

    const std::vector<uint8_t> metadataPartition = FlashBytes(Map.FpaMetadata, 0x1000);
    ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
    for (const Row& row : rows) {
        EXPECT_EQ(FlashBytes(row.Offset + 0x20, 1)[0], image[row.Offset + 0x20]) << row.Type;
    }
    EXPECT_EQ(FlashBytes(Map.FpaMetadata, 0x1000), metadataPartition) << "the main module ends before it";
    EXPECT_TRUE(SumHolds());
}

// Module 9: its word, size and partition by device; an update erases that partition first.
TEST_F(QorvModuleSetTest, Module9LiesWhereItsDeviceNamesItAndItsUpdateErasesItsPartition)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t Size;
        uint8_t PartitionWord;
        uint32_t Partition;
    };
    for (const Case& c : {Case{0x158A, sim::QorvModule9Size, sim::QorvSrFpaMetadataPointer, Map.FpaMetadata},
                          Case{0x15FF, sim::QorvSwitchModule9Size, sim::QorvSrFpa34Pointer, Map.Fpa34}}) {
        SCOPED_TRACE(c.DeviceId);
        Bring(c.DeviceId);
        ASSERT_EQ(KelIsFlashModuleSupported(Handle, 9), 1);
        ExpectModule(9, Map.Module9, c.Size);
        if (c.DeviceId == 0x15FF) {
            ExpectModule(34, Map.Fpa34, sim::QorvSwitchModule9Size);
        }
        PutFlashBytes(c.Partition, std::vector<uint8_t>(0x100, 0x5A));
        std::vector<uint8_t> data = FlashBytes(Map.Module9, c.Size);
        data[0x100] ^= 0xFF;
        Log.Commands.clear();
        ASSERT_EQ(KelUpdateFlashModule(Handle, 9, data.data(), c.Size), KEL_SUCCESS);
        EXPECT_EQ(FlashBytes(Map.Module9, c.Size), data);
        const auto erases = Log.Sent(sim::QorvOpNvmErase);
        ASSERT_EQ(erases.size(), 1u);
        EXPECT_EQ(erases[0].Descriptor[ModuleAt], c.PartitionWord);
        EXPECT_EQ(FlashBytes(c.Partition, 0x100), std::vector<uint8_t>(0x100, 0xFF));
        StopOs();
    }
}

}  // namespace
}  // namespace qorv_module_set_test

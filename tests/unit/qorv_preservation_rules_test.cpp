// Module 5's Preservation Rules module (type 20) through the public dispatchers on the simulated
// MAC code 0x50001 adapter: where the map finds it and its partition, the downgrade to an image
// without it (overwritten with zeros, or refused when the image's structure needs it), and its
// initial update when a device without it takes an image that carries it; on the firmware's
// road and the native driver's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_hardware_modules.h"
#include "sim/qorv/qorv_nvm.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_preservation_rules_test {
namespace {

// Brings up the simulated board with or without the module, writes whole flash images through the
// public Kel calls, and checks the result against the raw bytes the simulator holds. An image is
// either a copy of the device's own flash or one built from a board description; its words are
// then changed in place, and a copy with changed Shadow RAM words has its checksum made again.
// Bring starts a host and leaves Handle ready. Every loop pass that starts a host ends it with
// StopOs before the next one begins.
constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t NativeFlags = 0x70001800;
constexpr uint32_t FlashBytesTotal = 8u << 20;
constexpr uint32_t RulesModule = 20;
constexpr uint32_t RulesPartition = 35;  // on MAC code 0x50001
constexpr uint16_t RulesStructure = 0x4003;  // the first structure version that has the module
constexpr KEL_STATUS RulesFailed = 0xC86A2F14;
// Counted in 16-bit words: 0x8000 of them are the first 65536 bytes of an image.
constexpr uint32_t ShadowWords = 0x8000;

class QorvPreservationRulesTest : public qorvtest::QorvModuleTest {
protected:
    // The demo adapter, with or without the module in its NVM.
    void Bring(bool Native, bool Rules)
    {
        FreshHost();
        StartHost(Native ? NativeQuietFlags : DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.FlashExposed = true;
            Board.PreservationRules = Rules;
            // Pointer and structure version go together here: with the module the board reports
            // 0x4003, without it the simulator's default. The first test also sets them apart, to
            // show that a pointer alone does not make the module supported.
            Board.StructureVersion = Rules ? RulesStructure : sim::QorvDefaultStructureVersion;
        });
        // A failed ASSERT leaves Bring, not the test that called it.
        ASSERT_EQ(Initialize(Native ? NativeFlags : DiagnosticFlags), KEL_SUCCESS);
    }
    static uint16_t Word(const std::vector<uint8_t>& Image, uint32_t Index)
    {
        // Index counts words, not bytes, and the low byte comes first: bytes 0x03 0x40 at offset 2
        // * Index give 0x4003. An index past the image throws from at().
        return static_cast<uint16_t>(Image.at(2 * Index) | Image.at(2 * Index + 1) << 8);
    }
    static void PutWord(std::vector<uint8_t>& Image, uint32_t Index, uint16_t Value)
    {
        Image.at(2 * Index) = static_cast<uint8_t>(Value);
        Image.at(2 * Index + 1) = static_cast<uint8_t>(Value >> 8);
    }
    // The image's Shadow RAM checksum made again after its words changed.
    static void Seal(std::vector<uint8_t>& Image)
    {
        // Must come after the last PutWord to the Shadow RAM, since the sum is taken from the
        // words as they are now. memcpy checks no length, so the image has to hold at least 65536
        // bytes.
        std::vector<uint16_t> words(ShadowWords);
        std::memcpy(words.data(), Image.data(), ShadowWords * 2);
        PutWord(Image, sim::QorvSrChecksum, sim::SimQorvShadowRamChecksum(words));
    }
    void TearDown() override
    {
        // Printed before the base class tears down, and for failed tests alone, so that passing
        // runs stay quiet.
        if (HasFailure()) {
            for (const std::string& line : Lines) {
                std::printf("%s\n", line.c_str());
            }
        }
        QorvModuleTest::TearDown();
    }
    const sim::SimQorvFlashMap& Map = sim::QorvFlashMap8Mb;
};

TEST_F(QorvPreservationRulesTest, TheMapFindsTheModuleAndItsPartitionOnlyWhereTheNvmCarriesThem)
{
    Bring(false, true);
    EXPECT_EQ(KelIsFlashModuleSupported(Handle, RulesModule), 1);
    EXPECT_EQ(KelIsFlashModuleSupported(Handle, RulesPartition), 1);
    struct Place {
        uint32_t Type;
        uint32_t Offset;
    };
    // Module and partition lie at different offsets but report the same size.
    for (const Place& place : {Place{RulesModule, Map.Rules}, Place{RulesPartition, Map.FpaRules}}) {
        uint32_t offset = 0;
        uint32_t size = 0;
        ASSERT_EQ(KelGetFlashModuleOffset(Handle, place.Type, &offset), KEL_SUCCESS) << place.Type;
        ASSERT_EQ(KelGetFlashModuleSize(Handle, place.Type, &size), KEL_SUCCESS) << place.Type;
        EXPECT_EQ(offset, place.Offset) << place.Type;
        EXPECT_EQ(size, sim::QorvRulesSize) << place.Type;
    }
    std::vector<uint8_t> module(sim::QorvRulesSize);
    ASSERT_EQ(KelReadFlashModule(Handle, RulesModule, 0, module.data(), sim::QorvRulesSize), KEL_SUCCESS);
    // The library's read is compared with the bytes taken straight from the simulated flash.
    EXPECT_EQ(module, FlashBytes(Map.Rules, sim::QorvRulesSize));
    StopOs();

    // The same board with an older structure, and one without the module: neither supports it.
    for (const bool rules : {false, true}) {
        FreshHost();
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.PreservationRules = rules;
            Board.StructureVersion = RulesStructure - 1;
        });
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        EXPECT_EQ(KelIsFlashModuleSupported(Handle, RulesModule), 0) << rules;
        // The pointer is unset exactly when rules is false. In the second pass it is present, so
        // structure 0x4002 by itself is what keeps the module unsupported.
        EXPECT_EQ(FlashWord(sim::QorvSrRulesPointer) == sim::QorvPointerUnset, !rules);
        StopOs();
    }
}

TEST_F(QorvPreservationRulesTest, ADowngradeOverwritesTheModuleWithZerosUnlessTheImageStructureNeedsIt)
{
    struct Case {
        uint16_t ImageStructure;
        KEL_STATUS Status;
    };
    for (const bool native : {false, true}) {
        // 0x4002 predates the module, so its absence is accepted; 0x4003 requires it, so the same
        // image is refused. With both roads that makes four passes.
        for (const Case& c : {Case{RulesStructure - 1, KEL_SUCCESS}, Case{RulesStructure, RulesFailed}}) {
            SCOPED_TRACE(testing::Message() << (native ? "native " : "diagnostic ") << std::hex << c.ImageStructure);
            Bring(native, true);
            // Taken before the write, because a successful downgrade changes these bytes.
            const std::vector<uint8_t> before = FlashBytes(Map.Rules, sim::QorvRulesSize);
            const uint16_t pointer = FlashWord(sim::QorvSrRulesPointer);
            // The device's own image without the module, of a structure version of its own.
            std::vector<uint8_t> image = FlashBytes(0, FlashBytesTotal);
            // Clearing the pointer is what makes the image one without the module; the module's
            // bytes from the device are still in the copy at Map.Rules.
            PutWord(image, sim::QorvSrRulesPointer, sim::QorvPointerUnset);
            PutWord(image, sim::QorvSrStructureVersion, c.ImageStructure);
            Seal(image);
            ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), c.Status);
            if (c.Status == KEL_SUCCESS) {
                EXPECT_TRUE(Logged("Overwriting the Preservation Rules module with zeros for downgrade.\n"));
                EXPECT_EQ(FlashBytes(Map.Rules, sim::QorvRulesSize), std::vector<uint8_t>(sim::QorvRulesSize, 0));
                EXPECT_EQ(FlashWord(sim::QorvSrStructureVersion), c.ImageStructure);
                EXPECT_EQ(FlashWord(sim::QorvSrRulesPointer), pointer) << "the device keeps its pointer";
                // The kept pointer makes the device's Shadow RAM differ from the image's, so its
                // checksum is verified on the device itself.
                EXPECT_TRUE(SumHolds());
            } else {
                EXPECT_TRUE(Logged("Preservation Rules Module is missing from the image.\n"));
                EXPECT_EQ(FlashBytes(Map.Rules, sim::QorvRulesSize), before);
                EXPECT_EQ(FlashWord(sim::QorvSrStructureVersion), RulesStructure) << "the Shadow RAM is not written";
            }
            // Holds for both outcomes: a refused image must give the NVM back as well.
            EXPECT_FALSE(NvmHeld());
            StopOs();
        }
    }
}

TEST_F(QorvPreservationRulesTest, ADeviceWithoutTheModuleTakesItFromTheImageAfterTheOtherModules)
{
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "diagnostic");
        Bring(native, false);
        ASSERT_EQ(KelIsFlashModuleSupported(Handle, RulesModule), 0);
        // The board's image with the module, its bytes its own.
        sim::SimQorvDescription board = Board();
        // A copy of the description that serves to build the image; the running device stays
        // without the module.
        board.PreservationRules = true;
        board.StructureVersion = RulesStructure;
        std::vector<uint8_t> image = sim::SimQorvBuildFlashImage(board, Function().DeviceId);
        // Flipping bits in one byte of each module makes the image differ from what the builder
        // produced, so the comparisons below show that these very bytes reached the flash.
        image[Map.Rules + 0x10] ^= 0xA5;
        image[Map.SmallModules + 0x10] ^= 0xFF;
        const uint64_t started = Session().Host.VirtualNanoseconds;
        ASSERT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), FlashBytesTotal, 0, nullptr), KEL_SUCCESS);
        EXPECT_TRUE(Logged("Starting initial update of module 20 (Preservation Rules module).\n"));
        // Virtual time: 10,000,000,000 ns is 10 seconds of the simulated clock.
        EXPECT_GE(Session().Host.VirtualNanoseconds - started, 10000000000u) << "it waits after the EMP reset";
        // Unlike in the downgrade, the device has no pointer of its own here and takes the
        // image's.
        EXPECT_EQ(FlashWord(sim::QorvSrRulesPointer), Word(image, sim::QorvSrRulesPointer));
        EXPECT_EQ(FlashBytes(Map.Rules, sim::QorvRulesSize),
                  std::vector<uint8_t>(image.begin() + Map.Rules, image.begin() + Map.Rules + sim::QorvRulesSize));
        EXPECT_EQ(FlashBytes(Map.SmallModules + 0x10, 1)[0], image[Map.SmallModules + 0x10]);
        // Asked through the same handle that answered 0 before the write, so support must show
        // without opening the adapter again.
        EXPECT_EQ(KelIsFlashModuleSupported(Handle, RulesModule), 1);
        EXPECT_TRUE(SumHolds());
        EXPECT_FALSE(NvmHeld());
        StopOs();
    }
}

}  // namespace
}  // namespace qorv_preservation_rules_test

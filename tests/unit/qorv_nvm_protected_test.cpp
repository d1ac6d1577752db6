// The `qorv` layer's protected NVM blocks on the simulated module-5 adapter, driven through
// the hardware context of an adapter brought up by KelInitializeAdapter: the blocks a type
// mask lists, their sizes, their copy out of the Shadow RAM and their merge into an image.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_nvm_protected.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_nvm_protected_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;

class QorvNvmProtectedTest : public qorvtest::QorvModuleTest {
protected:
    void SetUp() override
    {
        QorvModuleTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
        // The three configuration blocks: pointers 0x30 and 0x31, and word 0x33 itself.
        PutFlashWord(0x30, 0x1000);
        PutFlashWord(0x1000, 5);
        PutFlashWord(0x31, 0x1100);
        PutFlashWord(0x1100, 2);
    }
    qorv_hw* Hw() { return &_KelQorvGetContext(Handle)->hw; }
};

TEST_F(QorvNvmProtectedTest, ATypeMaskListsItsRowsWhosePointersAreSet)
{
    uint16_t count = 0;
    ASSERT_EQ(qorv_get_protected_blocks(Hw(), nullptr, &count, QORV_PROTECTED_TYPE_CONFIG, nullptr, 0), 0);
    EXPECT_EQ(count, 3);
    std::array<qorv_protected_block, 3> blocks{};
    count = 2;
    EXPECT_EQ(qorv_get_protected_blocks(Hw(), blocks.data(), &count, QORV_PROTECTED_TYPE_CONFIG, nullptr, 0), -55);
    EXPECT_EQ(blocks[0].word, 0x30u);
    EXPECT_EQ(blocks[0].size, 6u) << "a first word of 5: six words";
    EXPECT_EQ(blocks[1].word, 0x31u);
    EXPECT_EQ(blocks[1].size, 3u);
    PutFlashWord(0x31, 0xFFFF);
    ASSERT_EQ(qorv_get_protected_blocks(Hw(), nullptr, &count, QORV_PROTECTED_TYPE_CONFIG, nullptr, 0), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(qorv_get_protected_blocks(Hw(), nullptr, nullptr, QORV_PROTECTED_TYPE_CONFIG, nullptr, 0), -5);
}

TEST_F(QorvNvmProtectedTest, SizesByTypeAndUnsetPointers)
{
    std::vector<uint16_t> image(0x200, 0);
    image[0x17] = 0x100;
    image[0x101] = 0x0040;
    image[0x30] = 0x7FFF;
    image[0x37] = 0x1F0;
    image[0x1F0] = 0x20;
    struct Case {
        uint32_t Word;
        uint32_t Type;
        uint32_t Size;
    };
    const Case cases[] = {{0x17, QORV_PROTECTED_TYPE_BOOT, 32},
                          {0x30, QORV_PROTECTED_TYPE_CONFIG, 0},
                          {0x37, QORV_PROTECTED_TYPE_OTHER, 0x21}};
    for (const Case& c : cases) {
        qorv_protected_block block{c.Word, c.Type, 1, 0, 0, 0xFFFF, nullptr};
        ASSERT_EQ(qorv_get_protected_block_size(Hw(), &block, image.data(), 0x200), 0) << std::hex << c.Word;
        EXPECT_EQ(block.size, c.Size) << std::hex << c.Word;
    }
    // A pointer past the image is not followed.
    qorv_protected_block outside{0x300, QORV_PROTECTED_TYPE_CONFIG, 1, 0, 0, 0xFFFF, nullptr};
    EXPECT_EQ(qorv_get_protected_block_size(Hw(), &outside, image.data(), 0x200), -5);
}

TEST_F(QorvNvmProtectedTest, ABlockSavedFromTheDeviceIsMergedIntoAnImageUnderItsMask)
{
    PutFlashWord(0x1001, 0xABCD);
    std::array<uint16_t, 6> saved{};
    qorv_protected_block block{0x30, QORV_PROTECTED_TYPE_CONFIG, 1, 0, 0, 0xFF00, saved.data()};
    ASSERT_EQ(qorv_get_protected_block_size(Hw(), &block, nullptr, 0), 0);
    ASSERT_EQ(qorv_read_protected_blocks(Hw(), &block, 1, nullptr, 0), 0);
    EXPECT_EQ(saved[0], 5);
    EXPECT_EQ(saved[1], 0xABCD);
    PutFlashWord(0x1001, 0x1234);  // the device word the merge keeps outside the mask
    std::vector<uint16_t> image(0x2000, 0x5555);
    image[0x30] = 0x1000;
    ASSERT_EQ(qorv_write_protected_blocks(Hw(), &block, 1, image.data(), 0x2000), 0);
    EXPECT_EQ(image[0x1001], 0xAB34);
    // An image whose pointer is unset takes nothing.
    std::vector<uint16_t> unset(0x2000, 0x5555);
    unset[0x30] = 0xFFFF;
    const std::vector<uint16_t> before = unset;
    EXPECT_EQ(qorv_write_protected_block(Hw(), &block, unset.data(), 0x2000), -4);
    EXPECT_EQ(unset, before);
    // A block that would end past the image is refused whole.
    std::vector<uint16_t> small(0x1003, 0);
    small[0x30] = 0x1000;
    EXPECT_EQ(qorv_write_protected_block(Hw(), &block, small.data(), 0x1003), -5);
    EXPECT_EQ(small[0x1001], 0);
}

}  // namespace
}  // namespace qorv_nvm_protected_test

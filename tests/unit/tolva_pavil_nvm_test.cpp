// The second generation's (pavil) EEPROM knowledge on a simulated adapter: its protected
// blocks, the firmware-version check of the patch area, the link kept off in D3, and the
// image write that keeps the device's protected blocks.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_pavil_nvm.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pavil_nvm_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Autoc2 = 0x042A8;
constexpr uint32_t ImageWords = 0x200;
constexpr uint32_t SanBlock = 0x160;

class TolvaPavilNvmTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        OpenWithEeprom(PavilBus);
    }
    std::vector<uint16_t> DeviceEeprom()
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PavilBus), &words, &error)) << error;
        return words;
    }
    void Write(uint16_t Word, uint16_t Value) { ASSERT_EQ(KelWriteEeprom16(Handle, Word, Value), KEL_SUCCESS); }
};

TEST_F(TolvaPavilNvmTest, ProtectedBlocks)
{
    tolva_hw* hw = Hw();
    EXPECT_EQ(hw->eeprom.ops.get_protected_blocks, tolva_get_protected_blocks_pavil);
    const uint64_t reads = Counter("tolva.eeprom.read");
    EXPECT_EQ(tolva_get_protected_blocks(hw, nullptr, nullptr, 0xFFFFFFFF, nullptr, 0), TOLVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Counter("tolva.eeprom.read"), reads);
    // The device capabilities are one block of seven words here.
    uint16_t count = 1;
    tolva_protected_block block{};
    EXPECT_EQ(tolva_get_protected_blocks(hw, &block, &count, 0x40, nullptr, 0), TOLVA_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(block.word_address, 0x30u);
    EXPECT_EQ(block.size, 7u);
}

// The firmware pointer (word 0x0F) leads to the patch area whose word 7 is the version.
TEST_F(TolvaPavilNvmTest, FirmwareVersionInThePatchArea)
{
    tolva_hw* hw = Hw();
    struct Case {
        const char* Name;
        uint32_t Media;
        uint16_t Firmware, Patch, Version;
        int32_t Status;
    };
    const Case cases[] = {
        {"version 6", tolva_media_type_fiber, 0x200, 0x210, 6, TOLVA_SUCCESS},
        {"version 5", tolva_media_type_fiber, 0x200, 0x210, 5, TOLVA_ERR_EEPROM_VERSION},
        {"no firmware pointer", tolva_media_type_fiber, 0xFFFF, 0x210, 6, TOLVA_ERR_EEPROM_VERSION},
        {"no patch area", tolva_media_type_fiber, 0x200, 0, 6, TOLVA_ERR_EEPROM_VERSION},
        {"not fiber", tolva_media_type_backplane, 0xFFFF, 0, 0, TOLVA_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        hw->phy.media_type = c.Media;
        Write(0x0F, c.Firmware);
        Write(0x204, c.Patch);
        Write(0x217, c.Version);
        EXPECT_EQ(tolva_verify_fw_version_pavil(hw), c.Status);
    }
}

// Bit 1 of word 1 keeps the link off in D3 unless wake-on-LAN is on.
TEST_F(TolvaPavilNvmTest, LinkOffInD3)
{
    tolva_hw* hw = Hw();
    struct Case {
        const char* Name;
        uint16_t Control;
        uint8_t WakeOnLan;
        uint32_t Added;
    };
    const Case cases[] = {
        {"asked for", 0x0002, 0, 0x50000000},
        {"not asked for", 0x0000, 0, 0},
        {"wake-on-LAN on", 0x0002, 1, 0},
    };
    const uint16_t control = DeviceEeprom()[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(1, static_cast<uint16_t>((control & ~0x2) | c.Control));
        hw->wol_enabled = c.WakeOnLan;
        SetDeviceRegister(PavilBus, Autoc2, 0x20000);
        tolva_stop_mac_link_on_d3_pavil(hw);
        EXPECT_EQ(DeviceRegister(PavilBus, Autoc2), 0x20000u | c.Added);
    }
}

// The device's blocks of the asked kinds go into the new image: a LAN section of another
// length refuses the image and writes nothing; a block the image lacks is dropped.
TEST_F(TolvaPavilNvmTest, ImageWriteKeepsTheDevicesBlocks)
{
    Write(0x28, SanBlock);
    for (uint16_t i = 0; i < 6; i++) {
        Write(static_cast<uint16_t>(SanBlock + i), static_cast<uint16_t>(0x1100 + i));
    }
    const std::vector<uint16_t> device = DeviceEeprom();
    std::vector<uint16_t> image(device.begin(), device.begin() + ImageWords);  // the merges change their copies
    for (uint16_t i = 0; i < 6; i++) {
        image[SanBlock + i] = static_cast<uint16_t>(0x2200 + i);
    }
    image[0x170] = 0x5555;

    std::vector<uint16_t> longer = image;
    longer[device[9]] = static_cast<uint16_t>(device[device[9]] + 1);
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, longer.data(), ImageWords, 1, nullptr, 0x200, nullptr, 0),
              0xC86A2037u);
    EXPECT_EQ(DeviceEeprom(), device);

    // Merged into the image only, then written.
    std::vector<uint16_t> merged = image;
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, merged.data(), ImageWords, 0, nullptr, 0x800, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(merged[SanBlock], 0x1100);
    EXPECT_EQ(merged[SanBlock + 5], 0x1105);
    EXPECT_EQ(DeviceEeprom(), device);
    std::vector<uint16_t> written = image;
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, written.data(), ImageWords, 1, nullptr, 0x800, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(DeviceEeprom()[SanBlock], 0x1100);
    EXPECT_EQ(DeviceEeprom()[0x170], 0x5555);

    std::vector<uint16_t> without = image;
    without[0x28] = 0xFFFF;
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, without.data(), ImageWords, 1, nullptr, 0x800, nullptr, 0),
              KEL_SUCCESS);
    EXPECT_EQ(DeviceEeprom()[0x28], 0xFFFF);
    EXPECT_EQ(DeviceEeprom()[SanBlock], 0x2200);

    // A caller's list is taken as it is (no merge) and freed by the call.
    Write(0x28, SanBlock);
    Write(SanBlock, 0x3300);
    auto* list = static_cast<tolva_protected_block*>(KEL_ALLOCATE(sizeof(tolva_protected_block)));
    ASSERT_NE(list, nullptr);
    *list = tolva_protected_block{0x28, 0x800, 1, 0, 6, 0xFFFF, nullptr};
    std::vector<uint16_t> listed = image;
    EXPECT_EQ(KelWriteEepromImageKeepConfig(Handle, listed.data(), ImageWords, 0, nullptr, 0, list, 1), KEL_SUCCESS);
    EXPECT_EQ(listed[SanBlock], 0x3300);
}

}  // namespace
}  // namespace tolva_pavil_nvm_test

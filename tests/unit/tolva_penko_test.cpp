// An opened Penko of the mixed host: its Shadow RAM through the simulated firmware's host
// interface (words, buffers in chunks, writes refused by the firmware, the checksum and
// its dump to the flash), the checksum of an image, and the generation's MAC operations
// (DMA coalescing, malicious-driver reports, pools, EEE, the driver-information message
// and receive disabling).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_penko.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/tolva/tolva_penko.h"
#include "tests/unit/tolva_penko_fixture.h"

namespace tolva_penko_test {
namespace {

using namespace tolvatest;

constexpr uint32_t SwFwSync = PenkoSwFwSync;

class TolvaPenkoTest : public TolvaPenkoSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        OpenPenko(PenkoEepromInit);
    }
    uint32_t Reg(uint32_t Offset) { return DeviceRegister(PenkoBus, Offset); }
    void SetReg(uint32_t Offset, uint32_t Value) { SetDeviceRegister(PenkoBus, Offset, Value); }
};

// The port answers as a Penko: its MAC code, a Shadow RAM of 8 K words that the firmware
// hands out over its host interface (one command a word), and the flash the host reaches
// through the firmware.
TEST_F(TolvaPenkoTest, SetUpIsPenkos)
{
    EXPECT_EQ(KelGetMacType(Handle), 0x30004u);
    uint32_t words = 0;
    EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    EXPECT_EQ(words, 0x2000u);
    const std::vector<uint16_t> device = ShadowRam();
    const uint64_t reads = Counter("tolva.penko.shadow_reads");
    uint16_t word = 0;
    ASSERT_EQ(KelReadEeprom16(Handle, 0x1FFF, &word), KEL_SUCCESS);
    EXPECT_EQ(word, device[0x1FFF]);
    EXPECT_EQ(Counter("tolva.penko.shadow_reads"), reads + 1);
    EXPECT_EQ(KelGetNvmMode(Handle), 0u);
    EXPECT_EQ(Reg(SwFwSync), 0u);
}

// Words and buffers come from the firmware's Shadow RAM, in commands of at most 512
// words, and the resources are free again afterwards.
TEST_F(TolvaPenkoTest, ShadowRamReadsInChunks)
{
    const std::vector<uint16_t> device = ShadowRam();
    struct Case {
        uint32_t Word, Count, Commands;
    };
    const Case cases[] = {{0, 1, 1}, {0x80, 3, 1}, {0x100, 1030, 3}, {0x1FFF, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        std::vector<uint16_t> words(c.Count, 0x1234);
        const uint64_t reads = Counter("tolva.penko.shadow_reads");
        ASSERT_EQ(KelReadEepromBuffer16(Handle, c.Word, c.Count, words.data()), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.penko.shadow_reads"), reads + c.Commands);
        EXPECT_EQ(words, std::vector<uint16_t>(device.begin() + c.Word, device.begin() + c.Word + c.Count));
        EXPECT_EQ(Reg(SwFwSync), 0u);
    }
    uint16_t word = 0;
    EXPECT_EQ(KelReadEeprom16(Handle, 0x2C, &word), KEL_SUCCESS);
    EXPECT_EQ(word, device[0x2C]);
}

// A write reaches the firmware's Shadow RAM; the checksum update makes it valid again and
// dumps the Shadow RAM into the flash's bank, which a reboot keeps.
TEST_F(TolvaPenkoTest, WriteChecksumAndDump)
{
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    const std::vector<uint16_t> before = ShadowRam();
    EXPECT_EQ(sim::PenkoChecksum(before), before[0x3F]);

    ASSERT_EQ(KelWriteEeprom16(Handle, 0x10, 0xA55A), KEL_SUCCESS);
    EXPECT_EQ(ShadowRam()[0x10], 0xA55A);
    EXPECT_NE(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    const uint64_t dumps = Counter("tolva.penko.shadow_dumps");
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.shadow_dumps"), dumps + 1);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    const std::vector<uint16_t> after = ShadowRam();
    EXPECT_EQ(sim::PenkoChecksum(after), after[0x3F]);
    EXPECT_EQ(Reg(SwFwSync), 0u);

    std::string error;
    ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PenkoBus), &error)) << error;
    const std::vector<uint8_t> flash = Flash();
    for (uint32_t word : {0x00u, 0x10u, 0x3Fu, 0x40u}) {
        EXPECT_EQ(flash[2 * word] | flash[2 * word + 1] << 8, after[word]) << word;
    }
}

// The firmware refuses a write (status 2): the write fails and no word changes; a
// firmware that never answers fails reads; the resources are free on every path.
TEST_F(TolvaPenkoTest, RefusedAndStuckFirmware)
{
    const uint16_t before = ShadowRam()[0x10];
    Knobs(PenkoBus).EepromWriteProtected = true;
    EXPECT_EQ(tolva_write_ee_hostif_data_Penko(Hw(), 0x10, 0x1111), TOLVA_ERR_HOST_INTERFACE_COMMAND);
    uint16_t data[2] = {1, 2};
    EXPECT_EQ(tolva_write_ee_hostif_buffer_Penko(Hw(), 0x10, 2, data), TOLVA_ERR_HOST_INTERFACE_COMMAND);
    EXPECT_EQ(KelWriteEeprom16(Handle, 0x10, 0x1111), 0xC86A200Cu);
    EXPECT_EQ(ShadowRam()[0x10], before);
    EXPECT_EQ(Reg(SwFwSync), 0u);

    Knobs(PenkoBus).EepromWriteProtected = false;
    Knobs(PenkoBus).HostInterfaceStuck = true;
    uint16_t word = 0;
    EXPECT_NE(KelReadEeprom16(Handle, 0x10, &word), KEL_SUCCESS);
    std::vector<uint16_t> words(600);
    EXPECT_NE(tolva_read_ee_hostif_buffer_Penko(Hw(), 0, 600, words.data()), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(SwFwSync), 0u);
}

// The checksum of an image: too short, no pointers, fixed and length-word sections, and
// sections that pass the image's end.
TEST_F(TolvaPenkoTest, ChecksumOfAnImage)
{
    const auto sumOfHead = [](const std::vector<uint16_t>& Image) {
        uint16_t sum = 0;
        for (uint32_t word = 0; word < 0x42; word++) {
            sum = static_cast<uint16_t>(sum + (word == 0x3F ? 0 : Image[word]));
        }
        return sum;
    };
    std::vector<uint16_t> image(0x200, 0);
    for (uint32_t word = 0; word < 0x42; word++) {
        image[word] = static_cast<uint16_t>(0x100 + word);
    }
    for (uint32_t pointer = 0x02; pointer <= 0x0E; pointer++) {
        image[pointer] = 0xFFFF;
    }
    for (uint32_t word = 0x100; word < 0x200; word++) {
        image[word] = static_cast<uint16_t>(word);
    }
    EXPECT_EQ(tolva_calc_checksum_Penko(Hw(), image.data(), 65), TOLVA_ERR_PARAM);
    EXPECT_EQ(tolva_calc_checksum_Penko(Hw(), image.data(), 66), static_cast<uint16_t>(0xBABA - sumOfHead(image)));

    struct Case {
        const char* Name;
        uint16_t Pointer, At, LengthWord;
        uint32_t Size;
        int32_t Added;  // -1: the image is refused
    };
    uint16_t fixed36 = 0;
    for (uint32_t word = 0x100; word < 0x124; word++) {
        fixed36 = static_cast<uint16_t>(fixed36 + word);
    }
    const Case cases[] = {
        {"word 6: 36 words, no length word", 0x06, 0x100, 0, 0x200, fixed36},
        {"word 7: 8 words", 0x07, 0x1F8, 0, 0x200, 0x1F8 * 8 + 28},
        {"word 7 passing the end", 0x07, 0x1F9, 0, 0x200, -1},
        {"a length word of 3", 0x0B, 0x180, 3, 0x200, 0x181 + 0x182 + 0x183},
        {"a length word passing the end", 0x0B, 0x1FE, 3, 0x200, -1},
        {"a pointer past the image", 0x0B, 0x1F0, 3, 0x1F0, -1},
        {"a length of 0xFFFF adds nothing", 0x0B, 0x180, 0xFFFF, 0x200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint16_t> copy = image;
        copy[c.Pointer] = c.At;
        if (c.LengthWord != 0) {
            copy[c.At] = c.LengthWord;
        }
        const int32_t expected =
            c.Added < 0 ? TOLVA_ERR_PARAM : static_cast<uint16_t>(0xBABA - sumOfHead(copy) - c.Added);
        EXPECT_EQ(tolva_calc_checksum_Penko(Hw(), copy.data(), c.Size), expected);
    }
}

// ---- MAC operations ----

TEST_F(TolvaPenkoTest, MaliciousDriverReportsByPoolMode)
{
    struct Case {
        uint32_t Mode;
        uint32_t Report;  // receive report 1
        uint32_t Map0;
    };
    const Case cases[] = {{0xC, 1u << 5, 1u << 4}, {0xA, 1u << 5, 1u << 9}, {0x0, 1u << 5, 1u << 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        SetReg(0x05818, c.Mode);
        SetReg(0x02FB4, c.Report);
        uint32_t map[2] = {};
        tolva_mdd_event(Hw(), map);
        EXPECT_EQ(map[0], c.Map0);
        EXPECT_EQ(map[1], 0u);
    }
    SetReg(0x05818, 0);
    tolva_restore_mdd_vf(Hw(), 20);
    EXPECT_EQ(Reg(0x08134), 0x300u);
    EXPECT_EQ(Reg(0x02FB4), 0x300u);
    tolva_enable_mdd(Hw());
    EXPECT_EQ(Reg(0x04A80) & 0x60, 0x60u);
    EXPECT_EQ(Reg(0x02F00) & 0x30000000, 0x30000000u);
    tolva_disable_mdd(Hw());
    EXPECT_EQ(Reg(0x04A80) & 0x60, 0u);
    EXPECT_EQ(Reg(0x02F00) & 0x30000000, 0u);
}

TEST_F(TolvaPenkoTest, PoolPruningAndAntiSpoofing)
{
    SetReg(0x050B0, 0x12345678);
    tolva_set_pool_pruning(Hw(), true, 40);
    EXPECT_EQ(Reg(0x050B4), 1u << 8);
    EXPECT_EQ(Reg(0x050B0), 0x12345678u);
    tolva_set_pool_pruning(Hw(), true, 64);
    EXPECT_EQ(Reg(0x050B4), 1u << 8);
    tolva_set_pool_pruning(Hw(), false, 40);
    EXPECT_EQ(Reg(0x050B4), 0u);
    tolva_set_ethertype_anti_spoofing(Hw(), true, 13);
    EXPECT_EQ(Reg(0x08204), 1u << 21);
    tolva_set_ethertype_anti_spoofing(Hw(), false, 13);
    EXPECT_EQ(Reg(0x08204), 0u);
}

TEST_F(TolvaPenkoTest, DmaCoalescing)
{
    auto& config = Hw()->mac.dmac_config;
    SetReg(0x02400, 0x8000FFFF);
    EXPECT_EQ(tolva_dmac_config(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(0x02400), 0x0000FFFFu);  // a watchdog of 0 leaves it off

    // Classes 0 and 1 in use at 10 Gb/s with 9 KB frames: 160 KB less 85 of headroom, and
    // 90 KB whose 5 left over are below a frame.
    SetReg(0x04268, 9u << 26);
    SetReg(0x03C00, 160u << 10);
    SetReg(0x03C04, 90u << 10);
    SetReg(0x03308, 0x1FF);
    config.watchdog_timer = 1000;
    config.link_speed = 0x80;
    config.num_tcs = 2;
    config.fcoe_en = 1;
    config.fcoe_tc = 3;
    EXPECT_EQ(tolva_dmac_config(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(0x03300), 75u);
    EXPECT_EQ(Reg(0x03304), 9u);
    EXPECT_EQ(Reg(0x03308), 0u);
    EXPECT_EQ(Reg(0x02400), 0x90000000u | 1u << 19 | 1000 * 100 / 4096);
}

TEST_F(TolvaPenkoTest, EeeSetsTheLowPowerIdleBits)
{
    EXPECT_EQ(tolva_setup_eee(Hw(), true), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(0x043A0) & 0x30000, 0x30000u);
    EXPECT_EQ(tolva_setup_eee(Hw(), false), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(0x043A0) & 0x30000, 0u);
}

TEST_F(TolvaPenkoTest, DriverInformation)
{
    const uint64_t reports = Counter("tolva.hic.driver_info");
    const std::string longText(40, 'x');
    EXPECT_EQ(tolva_set_fw_drv_ver(Hw(), 1, 2, 3, 4, 40, longText.c_str()), TOLVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tolva_set_fw_drv_ver(Hw(), 1, 2, 3, 4, 0, "x"), TOLVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Counter("tolva.hic.driver_info"), reports);
    EXPECT_EQ(tolva_set_fw_drv_ver(Hw(), 1, 2, 3, 4, 39, std::string(39, 'v').c_str()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.hic.driver_info"), reports + 1);
    EXPECT_EQ(Reg(0x15800 + 8) & 0xFF, 1u);  // major after minor, build, sub and function
    EXPECT_EQ(Reg(SwFwSync), 0u);
}

// Receive is disabled by the firmware, or directly when the firmware does not answer;
// VM-to-VM loopback is switched off and remembered.
TEST_F(TolvaPenkoTest, ReceiveDisabling)
{
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck);
        Knobs(PenkoBus).HostInterfaceStuck = stuck;
        SetReg(0x03000, 1);
        SetReg(0x08220, 1);
        tolva_disable_rx(Hw());
        EXPECT_EQ(Reg(0x03000) & 1, 0u);
        EXPECT_EQ(Reg(0x08220) & 1, 0u);
        EXPECT_EQ(Hw()->mac.vt_loopback_restore, 1);
    }
    Knobs(PenkoBus).HostInterfaceStuck = false;
    const uint64_t commands = Counter("tolva.hic.commands");
    tolva_disable_rx(Hw());  // already off: nothing is sent
    EXPECT_EQ(Counter("tolva.hic.commands"), commands);
}

// An EEPROM image written over the Shadow RAM keeps the device's pointers to its firmware
// and provisioning area and its flash size bits.
TEST_F(TolvaPenkoTest, ImageWriteKeepsTheFlashPointers)
{
    std::vector<uint16_t> image = ShadowRam();
    const std::vector<uint16_t> before = image;
    image[0x3A] = 0x8011;
    image[0x40] = 0x8031;
    image[0x05] = 0x8050;
    image[0x00] = static_cast<uint16_t>(image[0x00] & ~0x0700);
    image[0x31] = 0x1234;
    ASSERT_EQ(KelWriteSharedEepromImage(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, 0, nullptr),
              KEL_SUCCESS);
    const std::vector<uint16_t> after = ShadowRam();
    for (uint32_t word : {0x00u, 0x3Au, 0x40u, 0x05u}) {
        EXPECT_EQ(after[word], before[word]) << word;
    }
    EXPECT_EQ(after[0x31], 0x1234);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

}  // namespace
}  // namespace tolva_penko_test

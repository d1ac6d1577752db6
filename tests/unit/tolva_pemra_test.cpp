// The third generation (Pemra) on a simulated adapter: its set-up, the software/firmware
// synchronisation against the firmware and another driver, the EEPROM image kept in flash
// with its checksum and the Shadow RAM's update into the flash's sectors, the reset under
// the synchronisation, LED blinking with a forced link, and the PHY's thermal sensor.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_pemra.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pemra_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Eec = 0x10010;
constexpr uint32_t Swsm = 0x10140;
constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t RegisterSemaphore = 0x80000000;
constexpr uint32_t SectorOneValid = 1u << 25;
constexpr uint32_t LedControl = 0x00200;
constexpr uint32_t MacControl = 0x04330;
constexpr uint32_t ForcedLink = 0x00070001;
constexpr uint32_t SectorBytes = 0x1000;
constexpr const char* Updates = "tolva.flash.shadow_updates";
constexpr const char* DeviceResets = "tolva.resets.device";

class TolvaPemraTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            // A second port, for what port 1 answers.
            for (const sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PemraBus) {
                    sim::SimFunction second = function;
                    second.Function = 1;
                    second.Mac = "00:1b:21:aa:bb:cd";
                    second.Vmnic.clear();
                    for (std::optional<sim::SimBar>& bar : second.Bars) {
                        if (bar.has_value()) {
                            bar->Address += 0x800000;  // clear of every board's windows
                        }
                    }
                    Host.Functions.push_back(second);
                    break;
                }
            }
        });
        OpenWithEeprom(PemraBus);
        ASSERT_EQ(KelGetEepromSize(Handle, &Words), KEL_SUCCESS);
    }
    // The synchronisation register as a reader finds it, handed back free afterwards (the
    // read takes the register semaphore as the device's own would).
    uint32_t Sync()
    {
        const uint32_t value = DeviceRegister(PemraBus, SwFwSync);
        SetDeviceRegister(PemraBus, SwFwSync, value);
        return value;
    }
    std::vector<uint16_t> ShadowRam()
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PemraBus), &words, &error)) << error;
        return words;
    }
    std::vector<uint16_t> FlashSector(uint32_t Sector)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PemraBus), &bytes, &error)) << error;
        std::vector<uint16_t> words(SectorBytes / 2);
        for (uint32_t i = 0; i < words.size(); i++) {
            words[i] = static_cast<uint16_t>(bytes[Sector * SectorBytes + 2 * i] | bytes[Sector * SectorBytes + 2 * i + 1] << 8);
        }
        return words;
    }
    sim::SimFunction& Port() { return const_cast<sim::SimFunction&>(Device(PemraBus)); }
    uint32_t Words = 0;
};

TEST_F(TolvaPemraTest, SetUpFromThePhyAndTheShadowRam)
{
    tolva_hw* hw = Hw();
    EXPECT_EQ(hw->mac.type, tolva_mac_Pemra);
    EXPECT_EQ(hw->mac.ops.reset_hw, tolva_reset_hw_Pemra);
    EXPECT_EQ(hw->mac.ops.acquire_swfw_sync, tolva_acquire_swfw_sync_Pemra);
    EXPECT_EQ(hw->mac.ops.setup_link, tolva_setup_mac_link_Pemra);
    EXPECT_EQ(hw->eeprom.ops.read, tolva_read_eerd_Pemra);
    EXPECT_EQ(hw->mac.rx_pb_size, 384u);
    EXPECT_EQ(hw->mac.num_rar_entries, 128u);
    EXPECT_EQ(hw->mac.emulation_platform, 0);
    EXPECT_EQ(tolva_get_media_type(hw), tolva_media_type_copper);
    // The internal PHY offers 10GBASE-T, 1000BASE-T and 100BASE-TX.
    EXPECT_EQ(tolva_get_supported_physical_layer(hw), 0x7u);
    uint32_t speed = 0;
    bool autoneg = false;
    EXPECT_EQ(tolva_get_link_capabilities(hw, &speed, &autoneg), TOLVA_SUCCESS);
    EXPECT_TRUE(autoneg);
    EXPECT_NE(speed & TOLVA_LINK_SPEED_10GB_FULL, 0u);
    // An emulation platform offers 1 Gb/s without autonegotiation.
    hw->mac.emulation_platform = 1;
    EXPECT_EQ(tolva_get_link_capabilities(hw, &speed, &autoneg), TOLVA_SUCCESS);
    EXPECT_EQ(speed, TOLVA_LINK_SPEED_1GB_FULL);
    EXPECT_FALSE(autoneg);
    hw->mac.emulation_platform = 0;

    // The EEPROM is a Shadow RAM of 2048 words whose size EEC gives.
    EXPECT_EQ(Words, 2048u);
    EXPECT_EQ(hw->eeprom.type, tolva_flash);
    EXPECT_EQ(hw->eeprom.word_size, 2048u);
    EXPECT_EQ((DeviceRegister(PemraBus, Eec) >> 11) & 0xF, 5u);
    EXPECT_EQ(Sync(), 0u);
}

// The synchronisation register as the firmware, another driver or nobody leaves it: what
// the acquire answers and what it leaves, both semaphores given back.
TEST_F(TolvaPemraTest, SoftwareFirmwareSynchronisation)
{
    struct Case {
        const char* Name;
        uint32_t Before;
        uint32_t Mask;
        int32_t Status;
        uint32_t After;
    };
    const Case cases[] = {
        {"free", 0x0, 0x1, TOLVA_SUCCESS, 0x1},
        {"the firmware holds the EEPROM: taken after the wait", 0x20, 0x1, TOLVA_SUCCESS, 0x21},
        {"the flash update holds the EEPROM: taken after the wait", 0x10, 0x1, TOLVA_SUCCESS, 0x11},
        {"another driver holds the EEPROM: freed, refused", 0x1, 0x1, TOLVA_ERR_SWFW_SYNC, 0x0},
        {"the firmware holds I2C bus 0", 0x2000, 0x800, TOLVA_SUCCESS, 0x2800},
        {"another driver holds I2C bus 1 and the PHY", 0x1004, 0x1000, TOLVA_ERR_SWFW_SYNC, 0x0},
        {"another resource is held", 0x40, 0x8, TOLVA_SUCCESS, 0x48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetDeviceRegister(PemraBus, SwFwSync, c.Before);
        EXPECT_EQ(tolva_acquire_swfw_semaphore(Hw(), c.Mask), c.Status);
        EXPECT_EQ(Sync(), c.After);
        EXPECT_EQ(DeviceRegister(PemraBus, Swsm) & 0x1, 0u);
        SetDeviceRegister(PemraBus, Swsm, 0);
        tolva_release_swfw_semaphore(Hw(), c.Mask);
        EXPECT_EQ(Sync(), c.After & ~c.Mask);
    }
    // A register semaphore that nobody gives back: refused and given back.
    SetDeviceRegister(PemraBus, SwFwSync, RegisterSemaphore);
    EXPECT_EQ(tolva_get_swfw_sync_semaphore(Hw()), TOLVA_ERR_EEPROM);
    EXPECT_EQ(Sync(), 0u);
    EXPECT_EQ(DeviceRegister(PemraBus, Swsm) & 0x1, 0u);
}

// Words, checksum and the update through the dispatchers: the update writes the Shadow
// RAM into the sector that was not valid and makes it valid; a reboot loads it back.
TEST_F(TolvaPemraTest, ChecksumUpdateWritesTheShadowRamIntoFlash)
{
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x82, 0x4321), KEL_SUCCESS);  // inside port 0's section
    uint16_t word = 0;
    EXPECT_EQ(KelReadEeprom16(Handle, 0x82, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x4321);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), 0xC86A2029u);
    EXPECT_EQ(FlashSector(0)[0x82], FlashSector(1)[0x82]);

    const uint64_t updates = Counter(Updates);
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter(Updates), updates + 1);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_NE(DeviceRegister(PemraBus, Eec) & SectorOneValid, 0u);
    const std::vector<uint16_t> shadow = ShadowRam();
    EXPECT_EQ(FlashSector(1), std::vector<uint16_t>(shadow.begin(), shadow.begin() + SectorBytes / 2));
    EXPECT_NE(FlashSector(0)[0x82], 0x4321);
    EXPECT_EQ(Sync(), 0u);

    // A word written but not committed is lost with the power; the committed one stays.
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x83, 0x1111), KEL_SUCCESS);
    std::string error;
    ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PemraBus), &error)) << error;
    EXPECT_EQ(ShadowRam()[0x82], 0x4321);
    EXPECT_NE(ShadowRam()[0x83], 0x1111);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// Revision 0 updates again when the second sector became the valid one, so both sectors
// hold the image and the first stays valid; later revisions update once.
TEST_F(TolvaPemraTest, RevisionZeroUpdatesBothSectors)
{
    struct Case {
        uint8_t Revision;
        uint64_t Updates;
        uint32_t ValidSector;
    };
    for (const Case& c : {Case{0, 2, 0}, Case{1, 1, 1}}) {
        SCOPED_TRACE(int{c.Revision});
        ASSERT_EQ(DeviceRegister(PemraBus, Eec) & SectorOneValid, 0u);
        Hw()->revision_id = c.Revision;
        const uint16_t value = static_cast<uint16_t>(0x5000 + c.Revision);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x84, value), KEL_SUCCESS);
        const uint64_t before = Counter(Updates);
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter(Updates), before + c.Updates);
        EXPECT_EQ((DeviceRegister(PemraBus, Eec) & SectorOneValid) != 0, c.ValidSector == 1);
        EXPECT_EQ(FlashSector(c.ValidSector)[0x84], value);
        EXPECT_EQ(FlashSector(1 - c.ValidSector)[0x84] == value, c.Updates == 2);
    }
}

// The checksum skips pointers that are unset or beyond the Shadow RAM, and sections whose
// end reaches it; pointers 0x04 and 0x05 name no section.
// A shared image write whose buffer write stalls (the first EEWR write outlasts the
// driver's wait) goes on word by word, writing only the words that differ from the
// previous image; every word lands, and the synchronisation is free afterwards.
TEST_F(TolvaPemraTest, ImageWriteFallsBackToWordsWhenTheBufferStalls)
{
    std::vector<uint16_t> previous = ShadowRam();
    previous.resize(Words);
    std::vector<uint16_t> image = previous;
    for (const uint32_t word : {0x200u, 0x201u, 0x2F0u}) {
        image[word] = static_cast<uint16_t>(0x1200 + word);
    }
    Session().Host.Faults.TolvaEewrStalls = 1;
    const uint64_t writes = Counter("tolva.eeprom.write");
    ASSERT_EQ(KelWriteSharedEepromImage(Handle, image.data(), Words, 1, 1, previous.data()), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.eeprom.eewr_stalls"), 1u);
    EXPECT_EQ(Session().Host.Faults.TolvaEewrStalls, 0u);
    EXPECT_LT(Counter("tolva.eeprom.write") - writes, 16u) << "the unchanged words are skipped";
    const std::vector<uint16_t> device = ShadowRam();
    for (const uint32_t word : {0x200u, 0x201u, 0x2F0u}) {
        EXPECT_EQ(device[word], image[word]);
    }
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Sync() & 0x7FFFFFFF, 0u);
}

TEST_F(TolvaPemraTest, ChecksumSectionsByPointer)
{
    tolva_hw* hw = Hw();
    const uint16_t base = static_cast<uint16_t>(tolva_calc_eeprom_checksum_Pemra(hw));
    ASSERT_EQ(tolva_write_eeprom(hw, 0x700, 2), TOLVA_SUCCESS);  // a section of two words
    ASSERT_EQ(tolva_write_eeprom(hw, 0x701, 0x0100), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x702, 0x0020), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x7F0, 0x10), TOLVA_SUCCESS);  // its end reaches word 0x800
    struct Case {
        const char* Name;
        uint16_t Pointer;
        uint16_t Word;
        uint16_t Added;  // besides the pointer word itself
    };
    const Case cases[] = {
        {"a section", 0x06, 0x700, 0x0120},
        {"an unset pointer", 0x06, 0xFFFF, 0},
        {"a pointer beyond the Shadow RAM", 0x06, 0x0800, 0},
        {"a section reaching the end", 0x06, 0x7F0, 0},
        {"pointer 0x04 names no section", 0x04, 0x700, 0},
        {"pointer 0x05 names no section", 0x05, 0x700, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint16_t old = 0;
        ASSERT_EQ(tolva_read_eeprom(hw, c.Pointer, &old), TOLVA_SUCCESS);
        ASSERT_EQ(tolva_write_eeprom(hw, c.Pointer, c.Word), TOLVA_SUCCESS);
        const uint16_t expected = static_cast<uint16_t>(base - (c.Word - old) - c.Added);
        EXPECT_EQ(tolva_calc_eeprom_checksum_Pemra(hw), expected);
        ASSERT_EQ(tolva_write_eeprom(hw, c.Pointer, old), TOLVA_SUCCESS);
    }
}

TEST_F(TolvaPemraTest, InitParamsAndProtectedBlocks)
{
    tolva_hw* hw = Hw();
    hw->eeprom.type = tolva_eeprom_uninitialized;
    EXPECT_EQ(tolva_init_eeprom_params_Pemra(hw), TOLVA_SUCCESS);
    EXPECT_EQ(hw->eeprom.word_size, 2048u);
    EXPECT_EQ(hw->eeprom.semaphore_delay, 10u);
    // Pemra keeps the device capabilities in two blocks (pavil in one of seven words).
    uint16_t count = 0;
    EXPECT_EQ(tolva_get_protected_blocks(hw, nullptr, &count, 0x40, nullptr, 0), TOLVA_SUCCESS);
    EXPECT_EQ(count, 2u);
    tolva_protected_block blocks[2] = {};
    EXPECT_EQ(tolva_get_protected_blocks(hw, blocks, &count, 0x40, nullptr, 0), TOLVA_SUCCESS);
    EXPECT_EQ(blocks[0].word_address, 0x30u);
    EXPECT_EQ(blocks[0].size, 2u);
    EXPECT_EQ(blocks[1].word_address, 0x33u);
    EXPECT_EQ(blocks[1].size, 3u);
    EXPECT_EQ(tolva_get_protected_blocks(hw, nullptr, nullptr, 0xFFFFFFFF, nullptr, 0), TOLVA_ERR_INVALID_ARGUMENT);
}

TEST_F(TolvaPemraTest, ResetUnderTheSynchronisation)
{
    tolva_hw* hw = Hw();
    ASSERT_EQ(tolva_identify_phy(hw), TOLVA_SUCCESS);
    EXPECT_EQ(hw->phy.phy_semaphore_mask, 0x2u);
    uint64_t resets = Counter(DeviceResets);
    SetDeviceRegister(PemraBus, 0x03C00, 0x1);
    EXPECT_EQ(tolva_reset_hw(hw), TOLVA_SUCCESS);
    EXPECT_EQ(Counter(DeviceResets), resets + 1);
    EXPECT_EQ(DeviceRegister(PemraBus, 0x03C00), 0x60000u);
    EXPECT_EQ(hw->mac.thermal_sensor_enabled, 1);
    EXPECT_EQ(Sync(), 0u);

    // A second reset asked for by the stop: two device resets, the request cleared.
    resets = Counter(DeviceResets);
    hw->mac.flags |= TOLVA_FLAGS_DOUBLE_RESET_REQUIRED;
    EXPECT_EQ(tolva_reset_hw(hw), TOLVA_SUCCESS);
    EXPECT_EQ(Counter(DeviceResets), resets + 2);
    EXPECT_EQ(hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED, 0);

    // Another driver holding the PHY: no reset, -16, its bit freed.
    resets = Counter(DeviceResets);
    SetDeviceRegister(PemraBus, SwFwSync, hw->phy.phy_semaphore_mask);
    EXPECT_EQ(tolva_reset_hw(hw), TOLVA_ERR_SWFW_SYNC);
    EXPECT_EQ(Counter(DeviceResets), resets);
    EXPECT_EQ(Sync(), 0u);
}

TEST_F(TolvaPemraTest, BlinkingForcesTheLinkWhileItIsDown)
{
    tolva_hw* hw = Hw();
    SetDeviceRegister(PemraBus, LedControl, 0x000F0000);
    EXPECT_EQ(tolva_blink_led_start(hw, 4), TOLVA_ERR_PARAM);
    EXPECT_EQ(tolva_blink_led_stop(hw, 4), TOLVA_ERR_PARAM);
    EXPECT_EQ(DeviceRegister(PemraBus, LedControl), 0x000F0000u);

    struct Case {
        bool LinkUp;
        uint32_t MacControl;
    };
    for (const Case& c : {Case{true, 0}, Case{false, ForcedLink}}) {
        SCOPED_TRACE(c.LinkUp);
        Port().LinkUp = c.LinkUp;
        SetDeviceRegister(PemraBus, MacControl, 0);
        SetDeviceRegister(PemraBus, LedControl, 0x000F0000);
        EXPECT_EQ(tolva_blink_led_start(hw, 2), TOLVA_SUCCESS);
        EXPECT_EQ(DeviceRegister(PemraBus, MacControl), c.MacControl);
        EXPECT_EQ(DeviceRegister(PemraBus, LedControl), 0x00800000u);
        EXPECT_EQ(tolva_blink_led_stop(hw, 2), TOLVA_SUCCESS);
        EXPECT_EQ(DeviceRegister(PemraBus, MacControl), 0u);
        EXPECT_EQ(DeviceRegister(PemraBus, LedControl), 0x00040000u);
    }
}

// The sensor answers on port 0 with the firmware's thermal support, in degrees.
TEST_F(TolvaPemraTest, ThermalSensor)
{
    tolva_hw* hw = Hw();
    ASSERT_EQ(tolva_reset_hw(hw), TOLVA_SUCCESS);  // the reset finds the firmware's support
    struct Case {
        const char* Name;
        bool OverTemperature;
        uint8_t Temperature;
    };
    for (const Case& c : {Case{"normal", false, 45}, Case{"over temperature", true, 115}}) {
        SCOPED_TRACE(c.Name);
        Port().Tolva.OverTemperature = c.OverTemperature;
        EXPECT_EQ(tolva_get_thermal_sensor_data(hw), TOLVA_SUCCESS);
        EXPECT_EQ(hw->mac.thermal_sensor_data[0].temp, c.Temperature);
    }
    hw->mac.thermal_sensor_data[1].temp = 7;
    EXPECT_EQ(tolva_init_thermal_sensor_thresh(hw), TOLVA_SUCCESS);
    EXPECT_EQ(hw->mac.thermal_sensor_data[0].location, 1);
    EXPECT_EQ(hw->mac.thermal_sensor_data[0].caution_thresh, 100);
    EXPECT_EQ(hw->mac.thermal_sensor_data[0].max_op_thresh, 110);
    EXPECT_EQ(hw->mac.thermal_sensor_data[1].temp, 0);  // every record cleared first

    // Without the firmware's support: -36; a PHY that does not answer: the read's failure.
    hw->mac.thermal_sensor_enabled = 0;
    EXPECT_EQ(tolva_get_thermal_sensor_data(hw), -36);
    EXPECT_EQ(tolva_init_thermal_sensor_thresh(hw), -36);
    EXPECT_EQ(hw->mac.thermal_sensor_data[0].location, 0);

    // Port 1 has no sensor of its own, whatever the firmware supports.
    OpenWithEeprom(PemraBus, 1);
    Hw()->mac.thermal_sensor_enabled = 1;
    uint32_t status = 0;
    ASSERT_TRUE(sim::TolvaAccessRegister(Session(), Device(PemraBus, 1), false, 0x8, &status));
    EXPECT_EQ(status & 0x4, 0x4u);
    EXPECT_EQ(tolva_get_thermal_sensor_data(Hw()), TOLVA_NOT_IMPLEMENTED);
    EXPECT_EQ(tolva_init_thermal_sensor_thresh(Hw()), TOLVA_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace tolva_pemra_test

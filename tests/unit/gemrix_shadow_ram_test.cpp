// Module 0's Shadow RAM parts on the simulated jarko and jesko: words through EERD and
// SRWR, the checksum update that commits the Shadow RAM to the flash (through the device,
// or on jesko without valid firmware through FLSW), what a reset keeps, the word write
// that never ends, and the flash-less jarko answering from its integrated OTP NVM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "sim/core/eeprom_registers.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_shadow_ram_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t NvmInit = GEMRIX_INIT_NVM;
constexpr uint32_t RegCtrl = 0x0;
constexpr uint32_t CtrlDeviceReset = 1u << 26;
constexpr uint32_t RegEecd = 0x10;
constexpr uint32_t EecdSector1Valid = 1u << 25;
constexpr uint32_t RegSwsm = 0x5B50;
constexpr uint32_t RegSwFwSync = 0x5B5C;

class GemrixShadowRamTest : public GemrixHostTest {
protected:
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS) << "word 0x" << std::hex << At;
        return value;
    }
    void ResetDevice(uint8_t Bus) { SetDeviceRegister(Bus, 0, RegCtrl, CtrlDeviceReset); }
    void ExpectNothingHeld(uint8_t Bus)
    {
        EXPECT_EQ(DeviceRegister(Bus, 0, RegSwFwSync), 0u);
        EXPECT_EQ(DeviceRegister(Bus, 0, RegSwsm) & 0x3, 0u);
        SetDeviceRegister(Bus, 0, RegSwsm, 0);  // the read took the semaphore, as any reader's does
    }
};

// The later module-0 boards of the mixed host come up with their MAC code, their station
// address in word 0 and a valid checksum.
TEST_F(GemrixShadowRamTest, MixedBoardsComeUp)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint64_t MacCode;
    };
    const Case cases[] = {{"kavro", 0x1A, 67}, {"jarko", JarkoBus, 70}, {"jesko", JeskoBus, 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoard(c.Bus);
        ASSERT_EQ(Initialize(c.Bus, 0, NvmInit), KEL_SUCCESS);
        EXPECT_EQ(Handle->MacType, c.MacCode);
        const auto mac = sim::SimStationAddress(Device(c.Bus).Mac);
        EXPECT_EQ(Word(0), static_cast<uint16_t>(mac[0] | mac[1] << 8));
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        StopHost();
        TearDown();
        SetUp();
    }
}

// A word written and committed stays over a device reset (the Shadow RAM loads the valid
// bank); one written after the commit is gone. The device commits into the other bank and
// marks it valid; jesko without valid firmware rewrites the valid bank itself over FLSW.
TEST_F(GemrixShadowRamTest, CommitKeepsWordsOverReset)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t ManageabilityMode;
        uint64_t DeviceCommits;
        bool BankSwitched;
        bool Flsw;
    };
    const Case cases[] = {
        {"jarko: the device commits", JarkoBus, 0, 1, true, false},
        {"jesko with firmware: the device commits", JeskoBus, 2, 1, true, false},
        {"jesko without firmware: FLSW", JeskoBus, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoard(c.Bus, [&](sim::SimNicFaults& Faults) { Faults.ManageabilityMode = c.ManageabilityMode; });
        ASSERT_EQ(Initialize(c.Bus, 0, NvmInit), KEL_SUCCESS);
        const uint16_t station = Word(0);
        EXPECT_EQ(KelWriteEeprom16(Handle, 0x30, 0x1234), KEL_SUCCESS);
        EXPECT_EQ(Word(0x30), 0x1234);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_STATUS_EEPROM_READ_FAILED);
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.shadow_ram.commits"), c.DeviceCommits);
        EXPECT_EQ((DeviceRegister(c.Bus, 0, RegEecd) & EecdSector1Valid) != 0, c.BankSwitched);
        EXPECT_EQ(Counter("gemra.flash.flsw_commands") > 0, c.Flsw);
        EXPECT_EQ(KelWriteEeprom16(Handle, 0x31, 0x5678), KEL_SUCCESS);
        ResetDevice(c.Bus);
        EXPECT_EQ(Word(0), station);
        EXPECT_EQ(Word(0x30), 0x1234);
        EXPECT_EQ(Word(0x31), 0x0000);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        ExpectNothingHeld(c.Bus);
        StopHost();
        TearDown();
        SetUp();
    }
}

// Reads in bursts: a read across the 512-word boundary gives the words the device holds.
TEST_F(GemrixShadowRamTest, BufferReadsAcrossBursts)
{
    StartBoard(JarkoBus);
    ASSERT_EQ(Initialize(JarkoBus, 0, NvmInit), KEL_SUCCESS);
    for (const uint32_t at : {0x20Fu, 0x210u, 0x3F7u}) {
        ASSERT_EQ(KelWriteEeprom16(Handle, at, static_cast<uint16_t>(0xA000 + at)), KEL_SUCCESS);
    }
    std::vector<uint16_t> buffer(1000, 0);
    ASSERT_EQ(KelReadEepromBuffer16(Handle, 0x10, 1000, buffer.data()), KEL_SUCCESS);
    EXPECT_EQ(buffer[0x20F - 0x10], 0xA20F);
    EXPECT_EQ(buffer[0x210 - 0x10], 0xA210);
    EXPECT_EQ(buffer[0x3F7 - 0x10], 0xA3F7);
    ExpectNothingHeld(JarkoBus);
}

// A word write whose done bit never comes fails at once, writes nothing and gives the
// sync bit and the semaphore back; so does the checksum update, which then commits nothing.
TEST_F(GemrixShadowRamTest, StuckWordWriteFailsAndReleases)
{
    for (const uint8_t bus : {JarkoBus, JeskoBus}) {
        SCOPED_TRACE(bus);
        StartBoard(bus, [](sim::SimNicFaults& Faults) { Faults.ShadowRamWriteStuck = true; });
        ASSERT_EQ(Initialize(bus, 0, NvmInit), KEL_SUCCESS);
        EXPECT_EQ(KelWriteEeprom16(Handle, 0x30, 0x1234), KEL_STATUS_EEPROM_WRITE_FAILURE);
        EXPECT_EQ(Word(0x30), 0x0000);
        EXPECT_NE(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.shadow_ram.write"), 0u);
        EXPECT_EQ(Counter("gemra.shadow_ram.commits"), 0u);
        ExpectNothingHeld(bus);
        StopHost();
        TearDown();
        SetUp();
    }
}

// The sync bits' release waits for the hardware semaphore as long as the acquire does and
// then gives up, logged, leaving the bits as they are.
TEST_F(GemrixShadowRamTest, ReleaseGivesUpOnAStuckSemaphore)
{
    StartBoard(JarkoBus);
    ASSERT_EQ(Initialize(JarkoBus, 0, NvmInit), KEL_SUCCESS);
    gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
    ASSERT_EQ(gemra_acquire_swfw_sync_jarko(&hw, 0x2), GEMRA_SUCCESS);
    hw.dev_spec.femar.clear_semaphore_once = 0;
    SetDeviceRegister(JarkoBus, 0, RegSwsm, 1);  // another owner holds SMBI
    gemra_release_swfw_sync_jarko(&hw, 0x2);
    EXPECT_EQ(DeviceRegister(JarkoBus, 0, RegSwFwSync), 0x2u);
    SetDeviceRegister(JarkoBus, 0, RegSwsm, 0);
    gemra_release_swfw_sync_jarko(&hw, 0x2);
    ExpectNothingHeld(JarkoBus);
}

// A flash-less jarko reads its words from the OTP records, fixed values and the PCI
// identity, and tells its OTP version.
TEST_F(GemrixShadowRamTest, FlashlessJarkoAnswersFromItsOtp)
{
    StartBoard(JarkoBus, [](sim::SimNicFaults& Faults) { Faults.Flashless = true; });
    ASSERT_EQ(Initialize(JarkoBus, 0, NvmInit), KEL_SUCCESS);
    const sim::SimFunction& device = Device(JarkoBus);
    const auto mac = sim::SimStationAddress(device.Mac);
    struct Case {
        uint32_t Word;
        uint16_t Value;
    };
    const Case cases[] = {
        {0x00, static_cast<uint16_t>(mac[0] | mac[1] << 8)},
        {0x02, static_cast<uint16_t>(mac[4] | mac[5] << 8)},
        {0x04, 0xFFFF},
        {0x05, 0xFFFF},
        {0x0D, device.DeviceId},
        {0x0E, device.VendorId},
        {0x0F, 0x7243},
        {0x1F, 0x200C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Word(c.Word), c.Value) << "word 0x" << std::hex << c.Word;
    }
    char text[KEL_IMAGE_VERSION_TEXT_SIZE] = {};
    EXPECT_EQ(KelGetInvmVersionString(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "03.2-1");
}

}  // namespace
}  // namespace gemrix_shadow_ram_test

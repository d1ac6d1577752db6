// Image updates of the simulated jarko and jesko through the public dispatchers: a module
// written to the free area and authenticated by the device's firmware, the refusals before
// anything is written, the protected and shared image writes with their pointer words and
// progress, and power cut at every flash write of an update: the adapter comes up after a
// power cycle with the old firmware or the new one, never neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module0/gemrix_flash_modules.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_fw_update.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"
#include "tests/unit/kel_front_end_fixture.h"

namespace gemrix_flash_update_test {
namespace {

using namespace gemrixtest;

constexpr KEL_STATUS PreviousUpdateFailed = 0xC86A203A;
constexpr KEL_STATUS AuthenticationFailed = 0xC86A2039;
constexpr KEL_STATUS AuthenticationTimeout = 0xC86A203B;
constexpr KEL_STATUS FlashTooSmall = 0xC86A203F;
constexpr KEL_STATUS SizeMismatch = 0xC86A200F;
constexpr uint16_t FactoryFirmware = 0x8010;  // 0x10000
constexpr uint16_t FactoryFreeArea = 0x8020;  // 0x20000

class GemrixFlashUpdateTest : public GemrixFlashModulesTest {
protected:
    // The version of the module the firmware pointer names, 0 when it is not one the
    // firmware would run.
    uint16_t RunningVersion()
    {
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashModuleSize(Handle, 21, &size), KEL_SUCCESS);
        std::vector<uint8_t> module(size, 0);
        if (KelReadFlashModule(Handle, 21, 0, module.data(), size) != KEL_SUCCESS) {
            return 0;
        }
        const uint32_t length = module[8] | module[9] << 8 | module[10] << 16 | uint32_t{module[11]} << 24;
        const uint16_t version = static_cast<uint16_t>(module[4] | module[5] << 8);
        if (length == 0 || length > size) {
            return 0;
        }
        const std::vector<uint8_t> expected = sim::GemraBuildModule(21, version, length);
        return std::equal(expected.begin(), expected.end(), module.begin()) ? version : 0;
    }
    void PowerCycle()
    {
        Release();
        std::string error;
        ASSERT_TRUE(sim::GemraReboot(Session(), Device(JarkoBus), &error)) << error;
        ASSERT_EQ(Initialize(JarkoBus, 0, NvmAndFlashInit), KEL_SUCCESS);
    }
    std::array<uint16_t, 3> Station() { return {Word(0), Word(1), Word(2)}; }
};

// A firmware module goes to the free area; the firmware authenticates it and points the
// Shadow RAM at it, and the station address stays.
TEST_F(GemrixFlashUpdateTest, ModuleUpdateMovesTheFirmware)
{
    Start(JarkoBus);
    const auto station = Station();
    EXPECT_EQ(Word(0x10), FactoryFirmware);
    EXPECT_EQ(RunningVersion(), 1);
    const std::vector<uint8_t> module = sim::GemraBuildModule(21, 2, 0x1000);
    {
        const keltest::DebugLines log(0x80000);
        EXPECT_EQ(KelUpdateFlashModule(Handle, 21, module.data(), 0x1000), KEL_SUCCESS);
        for (const char* line : {"Upgrading EMP Image - redirecting writes to 1st free area", "Storing current MAC address.",
                                 "Triggering the update", "FW image authenticated.", "Reverting MAC Address"}) {
            EXPECT_TRUE(log.Has(line)) << line;
        }
    }
    EXPECT_EQ(Counter("gemra.fw_update.authenticated"), 1u);
    EXPECT_EQ(Word(0x10), FactoryFreeArea);
    EXPECT_EQ(RunningVersion(), 2);
    EXPECT_EQ(Station(), station);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    ExpectNothingHeld(JarkoBus);
    // The module's slot, with an offset the dispatcher never passes: one not below the
    // length writes nothing.
    const uint64_t commands = Counter("gemra.flash.flsw_commands");
    EXPECT_EQ(Handle->Operations.KelUpdateFlashModule(Handle, 21, 0x1000, module.data(), 0x1000), 1u);
    EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
}

// The module slot with an offset (which the dispatcher never passes): the data goes into
// the module as it is, and the whole module is written back, so nothing of it is lost.
TEST_F(GemrixFlashUpdateTest, AnOffsetMergesIntoTheModule)
{
    Start(JarkoBus);
    std::vector<uint8_t> module(0x1000);
    for (size_t i = 0; i < module.size(); i++) {
        module[i] = static_cast<uint8_t>(i * 3 + 7);
    }
    ASSERT_EQ(KelUpdateFlashModule(Handle, 30, module.data(), 0x1000), KEL_SUCCESS);
    const std::vector<uint8_t> data(0x200, 0x5A);
    EXPECT_EQ(Handle->Operations.KelUpdateFlashModule(Handle, 30, 0x100, data.data(), 0x200), KEL_SUCCESS);
    std::copy(data.begin(), data.end(), module.begin() + 0x100);
    std::vector<uint8_t> back(0x1000, 0);
    EXPECT_EQ(KelReadFlashModule(Handle, 30, 0, back.data(), 0x1000), KEL_SUCCESS);
    EXPECT_EQ(back, module);
    ExpectNothingHeld(JarkoBus);
}

// What keeps an update from going on, and what the caller then finds: an unfinished
// previous update or NVM dump writes nothing; a refused or never-ending authentication
// leaves the firmware where it was, the refusal without the station address.
TEST_F(GemrixFlashUpdateTest, RefusalsAndFailures)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimNicFaults&)> Knob;
        bool Broken;
        KEL_STATUS Status;
        bool Written;
        bool StationKept;
        const char* Message;
    };
    const Case cases[] = {
        {"previous update unfinished", [](sim::SimNicFaults& F) { F.FwUpdateUnfinished = true; }, false,
         PreviousUpdateFailed, false, true, "Previous FW update not succeeded."},
        {"previous dump unfinished", [](sim::SimNicFaults& F) { F.NvmDumpUnfinished = true; }, false,
         PreviousUpdateFailed, false, true, "Previous EEPROM dump not succeeded."},
        {"firmware refuses", [](sim::SimNicFaults& F) { F.FwAuthRejects = true; }, false, AuthenticationFailed, true,
         false, "Bad FW image!"},
        {"a bad module", {}, true, AuthenticationFailed, true, false, "Bad FW image!"},
        {"authentication never ends", [](sim::SimNicFaults& F) { F.FwAuthStuck = true; }, false,
         AuthenticationTimeout, true, true, "FW authentication timeout."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(JarkoBus, c.Knob);
        const auto station = Station();
        std::vector<uint8_t> module = sim::GemraBuildModule(21, 2, 0x1000);
        if (c.Broken) {
            module[0x800] ^= 1;
        }
        const uint64_t commands = Counter("gemra.flash.flsw_commands");
        const uint64_t started = Session().Host.VirtualNanoseconds;
        {
            const keltest::DebugLines log(0x80000);
            EXPECT_EQ(KelUpdateFlashModule(Handle, 21, module.data(), 0x1000), c.Status);
            EXPECT_TRUE(log.Has(c.Message));
            char returned[64];
            std::snprintf(returned, sizeof(returned), "Error: _KelJarkoWriteFlashModule returned %x", c.Status);
            EXPECT_TRUE(log.Has(returned));
        }
        if (c.Status == AuthenticationTimeout) {
            // The trigger's wait and 24 more after the first of 25 reads.
            EXPECT_GE(Session().Host.VirtualNanoseconds - started, 25 * 200'000'000ull);
        }
        EXPECT_EQ(Counter("gemra.flash.flsw_commands") > commands, c.Written);
        EXPECT_EQ(Word(0x10), FactoryFirmware);
        EXPECT_EQ(RunningVersion(), 1);
        if (c.StationKept) {
            EXPECT_EQ(Station(), station);
        } else {
            EXPECT_EQ(Station(), (std::array<uint16_t, 3>{0xFFFF, 0xFFFF, 0xFFFF}));
        }
        ExpectNothingHeld(JarkoBus);
        Restart();
    }
}

// The protected write of a jarko image: the option ROM first when it fits its area, else
// after the firmware; the firmware to the free area (or behind the running one when the
// image wants it where it runs); the pointer words for the next update; the progress.
TEST_F(GemrixFlashUpdateTest, ProtectedWritePlacesTheFirmware)
{
    struct Case {
        const char* Name;
        uint32_t Firmware;
        uint32_t FreeArea;
        uint16_t RunningPointer;
        uint16_t FreePointer;
        std::vector<uint32_t> Progress;
    };
    const Case cases[] = {
        // The image wants the firmware where it runs: it goes right behind it.
        {"behind the running one", 0x10000, 0x20000, 0x8011, 0x8010, {0, 30, 70, 100, 100}},
        // An option ROM larger than the device's area follows the firmware.
        {"to the image's area", 0x20000, 0x30000, 0x8020, 0x8021, {0, 40, 70, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(JarkoBus);
        std::vector<uint8_t> image = ComboImage(c.Firmware, c.FreeArea, 1);
        image[2 * 0x30] = 0x34;  // a word of the image's own
        image[2 * 0x30 + 1] = 0x12;
        const auto station = Station();
        Progress().clear();
        EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                             &RecordProgress),
                  KEL_SUCCESS);
        EXPECT_EQ(Progress(), c.Progress);
        EXPECT_EQ(Word(0x10), c.RunningPointer);
        EXPECT_EQ(Word(0x40), c.FreePointer);
        EXPECT_EQ(Word(0x41), 1);
        EXPECT_EQ(Word(0x30), 0x1234);
        EXPECT_EQ(Station(), station);
        EXPECT_EQ(RunningVersion(), 2);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        ExpectNothingHeld(JarkoBus);
        Restart();
    }
}

// A new firmware that only fits behind the running one with its mDNS area is refused
// before anything is written.
TEST_F(GemrixFlashUpdateTest, TooSmallForTheMdnsArea)
{
    Start(JarkoBus);
    SetWord(0x10, 0x81E0);
    SetWord(0x41, 0x10);
    std::vector<uint8_t> image = ComboImage(0x1E0000, 0x1F0000, 0x10);
    image[0x1E0000 + 0x52] = 0x00;  // mDNS area of 4 KB
    image[0x1E0000 + 0x53] = 0x10;
    const uint64_t commands = Counter("gemra.flash.flsw_commands");
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 4, nullptr),
              FlashTooSmall);
    EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
}

// jesko's secured module must keep its size.
TEST_F(GemrixFlashUpdateTest, JeskoRefusesAnotherSecuredModuleSize)
{
    Start(JeskoBus);
    std::vector<uint8_t> image = ComboImage(0x2000, 0x80000, 0x10, 2, 37);
    image[2 * 0x4A] = 0x34;  // the larger layout: 0xFB000-byte modules
    image[2 * 0x4A + 1] = 0x12;
    const uint64_t commands = Counter("gemra.flash.flsw_commands");
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0, nullptr),
              SizeMismatch);
    EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
}

// jesko's secured module takes the firmware's road: behind the running one (the image
// wants it where it runs), its pointer moved by the firmware, the old place the next free
// area.
TEST_F(GemrixFlashUpdateTest, JeskoMovesItsSecuredModule)
{
    Start(JeskoBus);
    constexpr uint32_t ModuleBytes = 0x7B000;
    std::vector<uint8_t> image = ComboImage(0x2000, 0x80000, 0x7B, 2, 37);
    image[2 * 0x7F0] = 0x02;  // the secured module's pointer in the smaller layout
    image[2 * 0x7F0 + 1] = 0x80;
    Progress().clear();
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                         &RecordProgress),
              KEL_SUCCESS);
    EXPECT_EQ(Progress(), (std::vector<uint32_t>{0, 30, 70, 100, 100}));
    EXPECT_EQ(Word(0x7F0), 0x807D);
    EXPECT_EQ(Word(0x40), 0x8002);
    EXPECT_EQ(Word(0x41), 0x7B);
    uint32_t offset = 0;
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 37, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x7D000u);
    std::vector<uint8_t> head(0x100, 0);
    EXPECT_EQ(KelReadFlashModule(Handle, 37, ModuleBytes - 0x100, head.data(), 0x100), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), image.begin() + 0x2000 + ModuleBytes - 0x100));
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    ExpectNothingHeld(JeskoBus);
}

// jesko's larger layout (a valid word 0x4A, modules of 0xFB000 bytes): the secured module
// goes behind the running one, the firmware points word 0x4A at it, and the shared write
// keeps that word as the firmware left it, not as the image has it.
TEST_F(GemrixFlashUpdateTest, JeskoLargerLayoutMovesItsSecuredModule)
{
    constexpr uint32_t ModuleBytes = 0xFB000;
    Start(JeskoBus);
    SetWord(0x4A, 0x8002);  // the secured module at 0x2000
    SetWord(0x40, 0x8100);  // the free area at 0x100000
    SetWord(0x41, 0xFB);
    SetWord(0x10, 0x80A2);  // the firmware module below the free area: 0xA2000 - 0xA0000
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    std::vector<uint8_t> image = ComboImage(0x2000, 0x100000, 0xFB, 2, 37);
    image[2 * 0x4A] = 0x02;  // the image's secured module at 0x2000, its layout the larger one
    image[2 * 0x4A + 1] = 0x80;
    Progress().clear();
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                         &RecordProgress),
              KEL_SUCCESS);
    EXPECT_EQ(Progress(), (std::vector<uint32_t>{0, 30, 70, 100, 100}));
    EXPECT_EQ(Word(0x4A), 0x80FD);
    EXPECT_EQ(Word(0x40), 0x8002);
    EXPECT_EQ(Word(0x41), 0xFB);
    uint32_t offset = 0;
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 37, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0xFD000u);
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashModuleSize(Handle, 37, &size), KEL_SUCCESS);
    EXPECT_EQ(size, ModuleBytes);
    std::vector<uint8_t> tail(0x100, 0);
    EXPECT_EQ(KelReadFlashModule(Handle, 37, ModuleBytes - 0x100, tail.data(), 0x100), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), image.begin() + 0x2000 + ModuleBytes - 0x100));
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    ExpectNothingHeld(JeskoBus);
}

// Power cut before every flash write of a module update in turn: after the power cycle
// the adapter runs the old firmware or the new one, its Shadow RAM is valid, and a later
// update works.
TEST_F(GemrixFlashUpdateTest, PowerLossLeavesOldOrNewFirmware)
{
    const std::vector<uint8_t> module = sim::GemraBuildModule(21, 2, 0x1000);
    Start(JarkoBus);
    const uint64_t before = Counter("gemra.fw_update.triggers");
    uint32_t writes = 0;
    {
        // Count the writes of a whole update: arm far away and see how far it got.
        Knobs().PowerLossArmed = true;
        Knobs().PowerLossAfter = 100000;
        ASSERT_EQ(KelUpdateFlashModule(Handle, 21, module.data(), 0x1000), KEL_SUCCESS);
        writes = 100000 - Knobs().PowerLossAfter;
        Knobs().PowerLossArmed = false;
        ASSERT_EQ(Counter("gemra.fw_update.triggers"), before + 1);
        ASSERT_GT(writes, 30u);
    }
    Restart();
    bool sawOld = false;
    bool sawNew = false;
    for (uint32_t after = 0; after <= writes; after++) {
        SCOPED_TRACE("power lost after " + std::to_string(after) + " flash writes");
        Start(JarkoBus);
        Knobs().PowerLossArmed = true;
        Knobs().PowerLossAfter = after;
        const KEL_STATUS status = KelUpdateFlashModule(Handle, 21, module.data(), 0x1000);
        Knobs().PowerLossArmed = false;
        PowerCycle();
        const uint16_t version = RunningVersion();
        EXPECT_TRUE(version == 1 || version == 2) << version;
        EXPECT_EQ(Word(0x10), version == 2 ? FactoryFreeArea : FactoryFirmware);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        if (after == writes) {
            EXPECT_EQ(status, KEL_SUCCESS);
        }
        sawOld = sawOld || version == 1;
        sawNew = sawNew || version == 2;
        Restart();
    }
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

}  // namespace
}  // namespace gemrix_flash_update_test

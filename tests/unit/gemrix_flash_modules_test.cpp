// The flash modules of the simulated jarko and jesko through the public dispatchers: where
// each module lies on the device and in an image, combo-image lookups, module reads, the
// verify, the slots the flash identification installs by NVM mode, and the region writes
// that keep the first 8 KB and the running firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_fw_update.h"
#include "sim/gemra/gemra_hardware_update.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"

namespace gemrix_flash_modules_test {
namespace {

using namespace gemrixtest;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS Corrupted = 0xC86A2038;
constexpr KEL_STATUS RegionEmpty = 0xC86A2036;
constexpr KEL_STATUS ImageBad = 0xC86A2010;
constexpr KEL_STATUS RegionProtected = 0xC86A2035;
constexpr KEL_STATUS ReadFailed = 0xC86A2052;

// Where the factory layout puts every module, and what a module outside it answers.
TEST_F(GemrixFlashModulesTest, ModulesLieWhereTheShadowRamPoints)
{
    struct Row {
        uint32_t Module;
        bool Supported;
        KEL_STATUS OffsetStatus;
        uint32_t Offset;
        KEL_STATUS SizeStatus;
        uint32_t Size;
    };
    struct Case {
        const char* Name;
        uint8_t Bus;
        std::vector<Row> Rows;
    };
    const Case cases[] = {
        {"jarko",
         JarkoBus,
         {{0, true, KEL_SUCCESS, 0, KEL_SUCCESS, 0x1000},
          {7, true, KEL_SUCCESS, 0x2000, KEL_SUCCESS, 0xE000},
          {21, true, KEL_SUCCESS, 0x10000, KEL_SUCCESS, 0x1000},
          {30, true, KEL_SUCCESS, 0x20000, KEL_SUCCESS, 0x1000},
          {37, false, 1, 0, 1, 0}}},
        {"jesko",
         JeskoBus,
         {{0, true, KEL_SUCCESS, 0, KEL_SUCCESS, 0x1000},
          {7, false, 1, 0, KEL_SUCCESS, 0},
          {21, true, KEL_SUCCESS, 0x100000, KEL_SUCCESS, 0x7B000},
          {30, true, KEL_SUCCESS, 0x80000, KEL_SUCCESS, 0x7B000},
          {37, true, KEL_SUCCESS, 0x2000, KEL_SUCCESS, 0x7B000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus);
        uint32_t flashSize = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &flashSize), KEL_SUCCESS);
        EXPECT_EQ(flashSize, 0x200000u);
        for (const Row& row : c.Rows) {
            SCOPED_TRACE("module " + std::to_string(row.Module));
            EXPECT_EQ(KelIsFlashModuleSupported(Handle, row.Module), row.Supported);
            uint32_t offset = 0;
            EXPECT_EQ(KelGetFlashModuleOffset(Handle, row.Module, &offset), row.OffsetStatus);
            EXPECT_EQ(offset, row.Offset);
            uint32_t size = 0;
            EXPECT_EQ(KelGetFlashModuleSize(Handle, row.Module, &size), row.SizeStatus);
            EXPECT_EQ(size, row.Size);
        }
        uint8_t word = 0;
        EXPECT_EQ(KelGetFlashModulePointerOffset(Handle, 21, &word), KEL_SUCCESS);
        EXPECT_EQ(word, 0x10);
        EXPECT_EQ(KelGetFlashModulePointerOffset(Handle, 30, &word), KEL_SUCCESS);
        EXPECT_EQ(word, 0x40);
        EXPECT_EQ(KelGetFlashModulePointerOffset(Handle, 7, &word), 1u);
        EXPECT_EQ(KelIsFlashModuleSigned(Handle, 21), c.Bus == JarkoBus);
        Restart();
    }
}

// The pointer words as the Parts of them change: a jarko's option ROM ends at the lower of
// the firmware and free-area pointers; empty size and pointer words are corrupted; jesko's
// larger layout takes its secured module from word 0x4A and lowers its firmware by 0xA0000.
TEST_F(GemrixFlashModulesTest, PointerWordsDecide)
{
    Start(JarkoBus);
    SetWord(0x10, 0x8100);
    SetWord(0x40, 0x8080);
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashModuleSize(Handle, 7, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x7E000u);
    SetWord(0x41, 0x0000);
    EXPECT_EQ(KelGetFlashModuleSize(Handle, 21, &size), Corrupted);
    SetWord(0x40, 0xFFFF);
    uint32_t offset = 0;
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 30, &offset), Corrupted);
    EXPECT_EQ(KelGetFlashModuleSize(Handle, 7, &size), Corrupted);
    Restart();

    Start(JeskoBus);
    uint16_t word = 0;
    ASSERT_NE(Handle->Operations.KelGetFlashModulePointerLocation, nullptr);
    EXPECT_EQ(Handle->Operations.KelGetFlashModulePointerLocation(Handle, 37, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x7F0);
    SetWord(0x4A, 0x8010);
    EXPECT_EQ(Handle->Operations.KelGetFlashModulePointerLocation(Handle, 37, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x4A);
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 37, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x10000u);
    EXPECT_EQ(KelGetFlashModuleOffset(Handle, 21, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x120000u - 0xA0000u);
    for (const uint32_t module : {21u, 30u, 37u}) {
        EXPECT_EQ(KelGetFlashModuleSize(Handle, module, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 0xFB000u);
    }
    EXPECT_EQ(KelGetFlashModuleSize(Handle, 7, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x80000u);
}

// Module offsets and sizes out of an image: the Shadow RAM bank by its signature, the
// other modules by the image's pointer words, with short and empty cases.
TEST_F(GemrixFlashModulesTest, ImagesAnswerFromTheirOwnWords)
{
    Start(JarkoBus);
    std::vector<uint8_t> image = ComboImage(0x80000, 0xC0000, 0x40);
    struct Case {
        const char* Name;
        uint32_t Module;
        uint32_t Length;
        std::function<void(std::vector<uint8_t>&)> Change;
        KEL_STATUS Status;
        uint32_t Offset;
    };
    const Case cases[] = {
        {"bank 0", 0, 0, {}, KEL_SUCCESS, 0},
        {"bank 1", 0, 0, [](std::vector<uint8_t>& I) { I[0x25] = 0x00; I[0x1025] = 0x40; }, KEL_SUCCESS, 0x1000},
        {"no valid bank", 0, 0, [](std::vector<uint8_t>& I) { I[0x25] = 0xC0; }, ImageBad, 0},
        {"option ROM", 7, 0, {}, KEL_SUCCESS, 0x2000},
        {"firmware", 21, 0, {}, KEL_SUCCESS, 0x80000},
        {"free area", 30, 0, {}, KEL_SUCCESS, 0xC0000},
        {"empty pointer", 30, 0, [](std::vector<uint8_t>& I) { I[0x80] = 0xFF; I[0x81] = 0xFF; }, RegionEmpty, 0},
        {"too short for the pointer", 30, 0x81, {}, ImageBad, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> changed = image;
        if (c.Change) {
            c.Change(changed);
        }
        const uint32_t length = c.Length != 0 ? c.Length : static_cast<uint32_t>(changed.size());
        uint32_t offset = 0;
        EXPECT_EQ(_KelJarkoGetModuleOffsetFromBuffer(Handle, c.Module, changed.data(), length, &offset), c.Status);
        EXPECT_EQ(offset, c.Offset);
    }
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, 21, image.data(), static_cast<uint32_t>(image.size()), &size),
              KEL_SUCCESS);
    EXPECT_EQ(size, 0x40000u);
    EXPECT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, 7, image.data(), static_cast<uint32_t>(image.size()), &size),
              KEL_SUCCESS);
    EXPECT_EQ(size, 0x7E000u);
    image[0x82] = 0;
    image[0x83] = 0;
    EXPECT_EQ(KelGetFlashModuleSizeFromBuffer(Handle, 30, image.data(), static_cast<uint32_t>(image.size()), &size),
              Corrupted);
}

// A combo image hands out pointers into itself: module 0 needs 8 KB, an image with its
// firmware at 0x2000 has no option ROM (the pointer is still set), and a module that does
// not fit gives size 0.
TEST_F(GemrixFlashModulesTest, ComboImageLookups)
{
    Start(JarkoBus);
    std::vector<uint8_t> image = ComboImage(0x80000, 0xC0000, 0x40);
    void* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 0, image.data(), 8191, &data, &size), ImageBad);
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 0, image.data(), 8192, &data, &size), KEL_SUCCESS);
    EXPECT_EQ(data, image.data());
    EXPECT_EQ(size, 0x1000u);
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 21, image.data(), static_cast<uint32_t>(image.size()), &data, &size),
              KEL_SUCCESS);
    EXPECT_EQ(data, image.data() + 0x80000);
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 21, image.data(), 0x80000 + 0x3FFFF, &data, &size), ImageBad);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
    image[0x20] = 0x02;
    image[0x21] = 0x80;
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 7, image.data(), static_cast<uint32_t>(image.size()), &data, &size),
              RegionEmpty);
    EXPECT_EQ(data, image.data() + 0x2000);
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 37, image.data(), static_cast<uint32_t>(image.size()), &data, &size),
              1u);
    EXPECT_EQ(KelGetModuleFromComboImage(Handle, 0, nullptr, 0x10000, &data, &size), 1u);
}

// A module read gives the flash's bytes from the module's start; a read past the module's
// end is cut (the rest of the buffer stays 0xFF); one that starts past it is refused. The
// NVM semaphore is free afterwards.
TEST_F(GemrixFlashModulesTest, ReadsStayInsideTheModule)
{
    Start(JarkoBus);
    const std::vector<uint8_t> factory = sim::GemraBuildModule(21, 1, 0x400);
    std::vector<uint8_t> buffer(0x1001, 0);
    EXPECT_EQ(KelReadFlashModule(Handle, 21, 0, buffer.data(), 0x1000), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(factory.begin(), factory.end(), buffer.begin()));
    EXPECT_EQ(buffer[0x400], 0xFF);
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(KelReadFlashModule(Handle, 21, 0x3F0, buffer.data(), 0xC11), KEL_SUCCESS);
    EXPECT_EQ(buffer[0], factory[0x3F0]);
    EXPECT_EQ(buffer[0xC0F], 0xFF);
    EXPECT_EQ(buffer[0xC10], 0xFF);  // cut: never read, left as filled
    EXPECT_EQ(KelReadFlashModule(Handle, 21, 0x1000, buffer.data(), 4), 1u);
    EXPECT_EQ(KelReadFlashModule(Handle, 37, 0, buffer.data(), 4), 0xC86A201Fu);
    ExpectNothingHeld(JarkoBus);
}

// The verify compares the valid bank without the adapter's own words, the option ROM and
// the firmware; a difference names its flash offset.
TEST_F(GemrixFlashModulesTest, VerifyComparesWhatTheImageOwns)
{
    Start(JarkoBus);
    std::vector<uint8_t> image = FlashContents(0x11000);
    struct Case {
        const char* Name;
        uint32_t Byte;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"the same", 0, KEL_SUCCESS},
        {"a kept word", 2 * 0x30, KEL_SUCCESS},
        {"a bank byte", 0x800, ReadFailed},
        {"the option ROM", 0x5000, 1},
        {"the firmware", 0x10123, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> changed = image;
        if (c.Byte != 0) {
            changed[c.Byte] ^= 0x5A;
        }
        uint32_t failing = 0xFFFFFFFF;
        Progress().clear();
        EXPECT_EQ(KelVerifyFlash(Handle, 0, changed.data(), static_cast<uint32_t>(changed.size()), &failing,
                                 &RecordProgress),
                  c.Status);
        if (c.Status == KEL_SUCCESS) {
            ASSERT_FALSE(Progress().empty());
            EXPECT_EQ(Progress().back(), 100u);
        } else {
            EXPECT_EQ(failing, c.Byte);
        }
    }
}

// jesko's verify: the valid bank without its own words, then the secured module where the
// device and the image place it; a difference there names its flash offset.
TEST_F(GemrixFlashModulesTest, JeskoVerifiesItsSecuredModule)
{
    Start(JeskoBus);
    constexpr uint32_t Secured = 0x2000;
    std::vector<uint8_t> image = FlashContents(Secured + 0x7B000);
    uint32_t failing = 0xFFFFFFFF;
    uint32_t module = 0;
    EXPECT_EQ(KelVerifyNvm(Handle, image.data(), static_cast<uint32_t>(image.size()), &module, &failing, nullptr),
              KEL_SUCCESS);
    for (const uint32_t byte : {2u * 0x03, 2u * 0x7F0}) {
        std::vector<uint8_t> kept = image;
        kept[byte] ^= 0x5A;  // word 3 is the adapter's own, word 0x7F0 the image's
        EXPECT_EQ(KelVerifyFlash(Handle, 0, kept.data(), static_cast<uint32_t>(kept.size()), &failing, nullptr),
                  byte == 2 * 0x03 ? KEL_SUCCESS : ReadFailed);
    }
    image[Secured + 0x10] ^= 0x5A;
    EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), static_cast<uint32_t>(image.size()), &failing, nullptr), 1u);
    EXPECT_EQ(failing, Secured + 0x10);
}

// The identification installs the FLSW slots; with the flash owned by FLSW (NVM mode 0)
// the raw erase and write are empty and the region write keeps the first 8 KB and the
// firmware; a board without flash offers no flash operation at all.
TEST_F(GemrixFlashModulesTest, OverridesFollowTheNvmMode)
{
    Start(JarkoBus);
    EXPECT_EQ(KelGetNvmMode(Handle), 0u);
    EXPECT_EQ(KelEraseFlashImage(Handle), NotImplemented);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(KelWriteFlashImage(Handle, bytes, 4, nullptr), NotImplemented);
    EXPECT_NE(Handle->Operations.KelWriteSharedFlashImageEx, nullptr);
    EXPECT_NE(Handle->Operations.KelUpdateFlashModule, nullptr);
    Restart();

    Start(JarkoBus, [](sim::SimNicFaults& Faults) { Faults.Flashless = true; });
    EXPECT_EQ(KelGetNvmMode(Handle), 2u);
    const KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
    const void* emptied[] = {
        reinterpret_cast<const void*>(ops.KelReadFlash32),        reinterpret_cast<const void*>(ops.KelReadFlash16),
        reinterpret_cast<const void*>(ops.KelReadFlash8),         reinterpret_cast<const void*>(ops.KelWriteFlash8),
        reinterpret_cast<const void*>(ops.KelWriteFlash16),       reinterpret_cast<const void*>(ops.KelWriteFlash32),
        reinterpret_cast<const void*>(ops.KelEnableFlashWrites),  reinterpret_cast<const void*>(ops.KelDisableFlashWrites),
        reinterpret_cast<const void*>(ops.KelEraseFlashImage),    reinterpret_cast<const void*>(ops.KelEraseFlashRegion),
        reinterpret_cast<const void*>(ops.KelWriteFlashImage),    reinterpret_cast<const void*>(ops.KelWriteSharedFlashImageEx),
        reinterpret_cast<const void*>(ops.KelWriteFlashRegion),   reinterpret_cast<const void*>(ops.KelIsFlashModuleSupported),
        reinterpret_cast<const void*>(ops.KelGetFlashModuleSize), reinterpret_cast<const void*>(ops.KelReadFlashModule),
        reinterpret_cast<const void*>(ops.KelUpdateFlashModule),  reinterpret_cast<const void*>(ops.KelVerifyFlash),
        reinterpret_cast<const void*>(ops.KelVerifyNvm),          reinterpret_cast<const void*>(ops.KelVerifyNvmModule),
    };
    for (size_t i = 0; i < std::size(emptied); i++) {
        EXPECT_EQ(emptied[i], nullptr) << "slot " << i;
    }
}

// A device ID that takes a raw image offers no modules; its shared write is the raw write,
// which refuses to keep the MAC address before the flash is touched, and otherwise erases
// the whole flash and writes the image from byte 0.
TEST_F(GemrixFlashModulesTest, RawImageDevicesWriteTheWholeFlash)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == JarkoBus) {
                function.DeviceId = 0x1531;
                function.Gemra.Present = true;
            }
        }
    });
    ASSERT_EQ(Initialize(JarkoBus, 0, NvmAndFlashInit), KEL_SUCCESS);
    EXPECT_FALSE(KelIsFlashModuleSupported(Handle, 21));
    std::vector<uint8_t> image(0x2000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 3);
    }
    const uint64_t commands = Counter("gemra.flash.flsw_commands");
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), 0x2000, 0, nullptr), NotImplemented);
    EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), 0x2000, 2, nullptr), KEL_SUCCESS);
    EXPECT_EQ(FlashContents(0x2000), image);
    uint8_t firmware = 0;
    EXPECT_EQ(KelReadFlash8(Handle, 0x10000, &firmware), KEL_SUCCESS);
    EXPECT_EQ(firmware, 0xFF);  // erased with the rest
    ExpectNothingHeld(JarkoBus);
}

// Write ownership is the NVM's bit of SW_FW_SYNC: while the firmware never gives its half
// back it is asked 10 times, 800 ms apart, and the caller gets 0xC86A0004 with nothing left
// held; a region write then writes nothing. Read ownership takes nothing.
TEST_F(GemrixFlashModulesTest, WriteOwnershipGivesUpAfterTenTries)
{
    constexpr KEL_STATUS Timeout = 0xC86A0004;
    // In NVM mode 1 a region write goes to the flash without reading the Shadow RAM first.
    Start(JarkoBus, [](sim::SimNicFaults& Faults) {
        Faults.FlashByLines = true;
        Faults.ManageabilityMode = 2;
    });
    Knobs().FirmwareSemaphoreStuck = true;
    const uint64_t started = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(KelAcquireFlashOwnership(Handle, true), Timeout);
    EXPECT_GE(Session().Host.VirtualNanoseconds - started, 9 * 800'000'000ull);
    EXPECT_EQ(KelAcquireFlashOwnership(Handle, false), KEL_SUCCESS);
    const uint64_t commands = Counter("gemra.flash.flsw_commands");
    const std::vector<uint8_t> data(0x100, 0xA5);
    EXPECT_EQ(KelWriteFlashRegion(Handle, data.data(), 0x100, 0x30000, nullptr), Timeout);
    EXPECT_EQ(Counter("gemra.flash.flsw_commands"), commands);
    Knobs().FirmwareSemaphoreStuck = false;
    ExpectNothingHeld(JarkoBus);
}

// Region writes: nothing at or below byte 8191, nothing that touches the firmware module,
// everything else erased and written.
TEST_F(GemrixFlashModulesTest, RegionWritesKeepTheProtectedParts)
{
    for (const uint8_t bus : {JarkoBus, JeskoBus}) {
        SCOPED_TRACE(bus == JarkoBus ? "jarko" : "jesko");
        Start(bus);
        uint32_t firmware = 0;
        uint32_t size = 0;
        ASSERT_EQ(KelGetFlashModuleOffset(Handle, 21, &firmware), KEL_SUCCESS);
        ASSERT_EQ(KelGetFlashModuleSize(Handle, 21, &size), KEL_SUCCESS);
        const std::vector<uint8_t> data(0x100, 0xA5);
        struct Case {
            uint32_t Offset;
            KEL_STATUS Status;
        };
        const Case cases[] = {
            {8191, RegionProtected},
            {8192, KEL_SUCCESS},
            {firmware - 0x100, KEL_SUCCESS},
            {firmware - 0xFF, RegionProtected},
            {firmware + size - 1, RegionProtected},
            {firmware + size, KEL_SUCCESS},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Offset);
            EXPECT_EQ(KelWriteFlashRegion(Handle, data.data(), 0x100, c.Offset, nullptr), c.Status);
            std::vector<uint8_t> back(0x100, 0);
            if (c.Status == KEL_SUCCESS) {
                ReadFlash(c.Offset, back);
                EXPECT_EQ(back, data);
            }
        }
        ExpectNothingHeld(bus);
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_flash_modules_test

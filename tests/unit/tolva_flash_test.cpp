// pavil's serial flash through the public dispatchers: identification over FLA's
// bit-banged lines at initialisation with the size, ID, information and address slots,
// region writes through the window and the lines, erases, the grant given back after
// every access, the usable flash size the EEPROM describes, cells that outlive a reboot,
// and Pemra's FLA erases on a part that stays busy.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_flash_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t FlashInit = 0x40000000;
constexpr uint32_t Fla = 0x1001C;
constexpr uint32_t FlaRequest = 1u << 4;
constexpr uint32_t Flop = 0x1013C;
constexpr uint32_t PartSize = 0x20000;
constexpr uint16_t PartId = 0xEF30;

class TolvaFlashTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    std::vector<uint8_t> Cells()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PavilBus), &bytes, &error)) << error;
        return bytes;
    }
    // Every routine gives FLA's line request back.
    void ExpectGrantGiven() { EXPECT_EQ(DeviceRegister(PavilBus, Fla) & FlaRequest, 0u); }
};

// With the flash asked for, the part is identified over the lines and its erase opcodes
// go to FLOP (chip erase, and pavil's large-sector erase); without it every slot reports
// no flash.
TEST_F(TolvaFlashTest, IdentificationFillsTheSlots)
{
    struct Case {
        const char* Name;
        uint32_t Flags;
        KEL_STATUS Status;
        uint16_t Id;
        uint32_t Size;
    };
    const Case cases[] = {
        {"flash asked for", EepromInit | FlashInit, KEL_SUCCESS, PartId, PartSize},
        {"no flash asked for", EepromInit, 0xC86A200D, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Initialize(PavilBus, 0, c.Flags), KEL_SUCCESS);
        uint16_t id = 0;
        uint32_t size = 1;
        EXPECT_EQ(KelGetFlashId(Handle, &id), c.Status);
        EXPECT_EQ(id, c.Id);
        EXPECT_EQ(KelGetFlashSize(Handle, &size), c.Status);
        EXPECT_EQ(size, c.Size);
        KEL_FLASH_INFO info{};
        EXPECT_EQ(KelGetFlashInfoStructure(Handle, &info), c.Status);
        void* mapped = nullptr;
        uint64_t physical = 0;
        EXPECT_EQ(KelGetFlashAddress(Handle, &mapped, &physical), c.Status == KEL_SUCCESS ? KEL_SUCCESS : 0xC86A200D);
        EXPECT_EQ(mapped != nullptr, c.Status == KEL_SUCCESS);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(info.SerialFlashSize, PartSize);
            EXPECT_EQ(info.SmallSectorSize, 0x1000u);
            EXPECT_EQ(DeviceRegister(PavilBus, Flop), 0xC7D8u);
            EXPECT_NE(physical, 0u);
        }
        ExpectGrantGiven();
    }
    EXPECT_EQ(KelGetFlashAddress(Handle, nullptr, nullptr), KEL_INVALID_PARAMETER);
}

// A region written across the window and read back through it lands in the part's
// cells; a sector erase clears only its sector; the cells survive a reboot.
TEST_F(TolvaFlashTest, RegionsAreWrittenErasedAndKept)
{
    ASSERT_EQ(Initialize(PavilBus, 0, EepromInit | FlashInit), KEL_SUCCESS);
    ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    std::vector<uint8_t> image(0x2000);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    constexpr uint32_t Offset = 0x10000;
    ASSERT_EQ(KelWriteFlashRegion(Handle, image.data(), static_cast<uint32_t>(image.size()), Offset, nullptr),
              KEL_SUCCESS);
    std::vector<uint8_t> cells = Cells();
    EXPECT_EQ(std::vector<uint8_t>(cells.begin() + Offset, cells.begin() + Offset + image.size()), image);
    uint32_t dword = 0;
    EXPECT_EQ(KelReadFlash32(Handle, Offset + 4, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, uint32_t{image[4]} | image[5] << 8 | image[6] << 16 | uint32_t{image[7]} << 24);
    ExpectGrantGiven();

    ASSERT_EQ(KelEraseFlashRegion(Handle, Offset + 0x1000, 0x1000), KEL_SUCCESS);
    cells = Cells();
    EXPECT_EQ(cells[Offset + 0xFFF], image[0xFFF]);
    EXPECT_EQ(std::vector<uint8_t>(cells.begin() + Offset + 0x1000, cells.begin() + Offset + 0x2000),
              std::vector<uint8_t>(0x1000, 0xFF));
    ExpectGrantGiven();

    std::string error;
    ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PavilBus), &error)) << error;
    EXPECT_EQ(Cells(), cells);

    // With flash writes disabled in EEC the window takes no byte; the chip erase over the
    // lines clears the whole part.
    ASSERT_EQ(KelDisableFlashWrites(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlash8(Handle, Offset, 0x00), KEL_SUCCESS);
    EXPECT_EQ(Cells()[Offset], image[0]);
    ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(Cells(), std::vector<uint8_t>(PartSize, 0xFF));
    ExpectGrantGiven();
}

// A part whose busy bit never clears (`flash_busy_stuck`): Pemra's erases through FLA
// cannot take the flash, time out, change no cell, and leave the EEPROM semaphore free
// and EEC's write-enable field as they found it.
TEST_F(TolvaFlashTest, BusyPartTimesOutAndGivesEverythingBack)
{
    constexpr uint32_t Eec = 0x10010;
    constexpr uint32_t SwFwSync = 0x10160;
    ASSERT_EQ(Initialize(PemraBus, 0, EepromInit | FlashInit), KEL_SUCCESS);
    ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    struct Case {
        const char* Name;
        KEL_STATUS (*Erase)(KEL_ADAPTER_HANDLE Handle);
    };
    const Case cases[] = {
        {"a region", [](KEL_ADAPTER_HANDLE H) { return KelEraseFlashRegion(H, 0x10000, 0x1000); }},
        {"the whole part", [](KEL_ADAPTER_HANDLE H) { return KelEraseFlashImage(H); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint32_t eec = DeviceRegister(PemraBus, Eec);
        std::vector<uint8_t> before;
        std::string error;
        ASSERT_TRUE(sim::ReadTolvaFlash(Session(), Device(PemraBus), &before, &error)) << error;
        Knobs(PemraBus).FlashBusyStuck = true;
        const uint64_t start = KelGetTimeNanoseconds();
        EXPECT_EQ(c.Erase(Handle), 0xC86A0004u);
        EXPECT_GT(KelGetTimeNanoseconds(), start);  // the waits ran on the virtual clock
        Knobs(PemraBus).FlashBusyStuck = false;
        std::vector<uint8_t> after;
        ASSERT_TRUE(sim::ReadTolvaFlash(Session(), Device(PemraBus), &after, &error)) << error;
        EXPECT_EQ(after, before);
        EXPECT_EQ(DeviceRegister(PemraBus, SwFwSync) & 0x1, 0u);
        EXPECT_EQ(DeviceRegister(PemraBus, Eec) & 0x30, eec & 0x30);
    }
}

// The usable size the EEPROM describes: 64 KB shifted by bits 10:8 of the word at
// (word 6) + 7, less the top 128 KB unless bit 13 says the host reaches it all; an
// EEPROM whose checksum fails gives 64 KB.
TEST_F(TolvaFlashTest, UsableSizeFromTheEeprom)
{
    ASSERT_EQ(Initialize(PavilBus, 0, EepromInit | FlashInit), KEL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 6, 0x100), KEL_SUCCESS);
    struct Case {
        uint16_t Word;
        uint32_t Size;
    };
    const Case cases[] = {{0x0300, 0x60000}, {0x2300, 0x80000}, {0x0100, 0x20000}, {0x0000, 0x10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Word);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x107, c.Word), KEL_SUCCESS);
        ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelGetEepromFlashSize(Handle), c.Size);
    }
    Knobs(PavilBus).ChecksumBroken = true;
    EXPECT_EQ(KelGetEepromFlashSize(Handle), 0x10000u);
}

}  // namespace
}  // namespace tolva_flash_test

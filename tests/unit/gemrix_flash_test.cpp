// Module 0's flash on the simulated fespo (its flash behind BAR 1) and fetru (behind its
// registers, a part larger than the NVM lets it decode): identification over the FLA
// lines, the sizes the NVM allows, the mapped window's reads and writes under EECD's
// write enable, the whole-flash erase, and the flash shared by an adapter's functions;
// and the protected flash of darvi and dasol (MAC codes 30 and 31, bus 0x21), whose first
// words are the NVM the hardware reads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_flash_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t FlashInit = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;
constexpr uint32_t RegEecd = 0x10;
constexpr uint32_t RegFla = 0x1C;
constexpr uint32_t EecdFlashWriteMask = 0x30;

class GemrixFlashTest : public GemrixHostTest {
protected:
    void StartBoards(bool ChecksumBroken = false, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == FespoBus || function.Bus == FetruBus) {
                    function.Gemra.Present = true;
                    function.Gemra.ChecksumBroken = ChecksumBroken;
                    if (Knobs) {
                        Knobs(function.Gemra);
                    }
                }
            }
        });
    }
    uint8_t FlashByte(uint32_t Offset)
    {
        uint8_t value = 0;
        EXPECT_EQ(KelReadFlash8(Handle, Offset, &value), KEL_SUCCESS) << "byte 0x" << std::hex << Offset;
        return value;
    }
};

// What identification finds per board: the part over the FLA lines, the window the NVM
// configures (fespo's EEPROM word 0x0F, fetru's decode register) and the whole part.
TEST_F(GemrixFlashTest, IdentificationAndSizes)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool ChecksumBroken;
        uint32_t FlashSize;
        uint32_t ImageSize;
        uint32_t Configured;  // KelGetEepromFlashSize
    };
    const Case cases[] = {
        {"fespo: part and window of 128 KB", FespoBus, false, 0x20000, 0x20000, 0x20000},
        {"fespo, bad checksum: 64 KB configured", FespoBus, true, 0x10000, 0x20000, 0x10000},
        {"fetru: a 256 KB part, 128 KB decoded", FetruBus, false, 0x20000, 0x40000, 0x20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoards(c.ChecksumBroken);
        ASSERT_EQ(Initialize(c.Bus, 0, FlashInit), KEL_SUCCESS);
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, c.FlashSize);
        uint32_t image = 0;
        EXPECT_EQ(KelGetFlashImageSize(Handle, &image), KEL_SUCCESS);
        EXPECT_EQ(image, c.ImageSize);
        uint16_t id = 0;
        EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0xEF30);
        KEL_FLASH_INFO info{};
        EXPECT_EQ(KelGetFlashInfoStructure(Handle, &info), KEL_SUCCESS);
        EXPECT_STREQ(info.PartName, "Winbond W25X Family");
        EXPECT_NE(info.MappedAddress, nullptr);
        EXPECT_EQ(info.PhysicalAddress, c.Bus == FespoBus ? Device(c.Bus).Bars[1]->Address
                                                          : Device(c.Bus).Bars[0]->Address + 0x20000);
        EXPECT_EQ(info.BitBangControlRegister, RegFla);
        // The hardware's own erases take the part's opcodes from FLOP.
        EXPECT_EQ(DeviceRegister(c.Bus, 0, 0x103C), info.ChipEraseOpcode | uint32_t{info.SmallEraseOpcode} << 8);
        EXPECT_NE(info.ChipEraseOpcode, 0);
        EXPECT_EQ(KelGetEepromFlashSize(Handle), c.Configured);
        EXPECT_GT(Counter("gemra.flash.spi_commands"), 0u);
        // The lines are given back after the probe.
        EXPECT_EQ(DeviceRegister(c.Bus, 0, RegFla) & 0x10, 0u);
        Release();
        TearDown();
        SetUp();
    }
}

// Without init flag 0x40000000 there is no flash.
TEST_F(GemrixFlashTest, NoFlashWithoutTheFlashFlag)
{
    StartBoards();
    ASSERT_EQ(Initialize(FespoBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    uint32_t size = 1;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_STATUS_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(size, 0u);
    uint16_t id = 0;
    EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_STATUS_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(id, 0xFFFF);
    EXPECT_EQ(Counter("gemra.flash.spi_commands"), 0u);
}

// The window programs bytes only while EECD's write enable is on; what one function
// writes its sibling reads; the whole-flash erase takes everything back to 0xFF and
// leaves EECD as it found it.
TEST_F(GemrixFlashTest, WindowWritesEnableAndErase)
{
    StartBoards();
    ASSERT_EQ(Initialize(FespoBus, 0, FlashInit), KEL_SUCCESS);
    EXPECT_EQ(FlashByte(0x100), 0xFF);
    EXPECT_EQ(KelWriteFlash8(Handle, 0x100, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(FlashByte(0x100), 0xFF);
    EXPECT_EQ(Counter("gemra.flash.refused"), 1u);

    EXPECT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, RegEecd) & EecdFlashWriteMask, 0x20u);
    EXPECT_EQ(KelWriteFlash8(Handle, 0x100, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlash32(Handle, 0x1FFFC, 0x12345678), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlash8(Handle, 0x101, 0xF0), KEL_SUCCESS);
    EXPECT_EQ(KelWriteFlash8(Handle, 0x101, 0x0F), KEL_SUCCESS);  // bits only clear
    EXPECT_EQ(FlashByte(0x100), 0x5A);
    EXPECT_EQ(FlashByte(0x101), 0x00);
    uint32_t dword = 0;
    EXPECT_EQ(KelReadFlash32(Handle, 0x1FFFC, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, 0x12345678u);
    EXPECT_EQ(KelDisableFlashWrites(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, RegEecd) & EecdFlashWriteMask, 0x10u);

    ASSERT_EQ(Initialize(FespoBus, 1, FlashInit), KEL_SUCCESS);
    EXPECT_EQ(FlashByte(0x100), 0x5A);

    EXPECT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.flash.erases"), 1u);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, RegEecd) & EecdFlashWriteMask, 0x20u);
    for (const uint32_t offset : {0x100u, 0x101u, 0x1FFFCu}) {
        EXPECT_EQ(FlashByte(offset), 0xFF);
    }
}

// The boards' flash knobs: an erase that never ends fails and still gives EECD back; a
// write-protected flash takes neither window writes nor the erase.
TEST_F(GemrixFlashTest, EraseStuckAndWriteProtected)
{
    struct Case {
        const char* Name;
        bool EraseStuck;
        bool WriteProtected;
        KEL_STATUS Erase;
        uint8_t After;  // byte 0x100 after a write of 0x5A and the erase
    };
    const Case cases[] = {
        {"erase never ends", true, false, KEL_STATUS_FLASH_WRITE_FAILED, 0xFF},
        {"write-protected", false, true, KEL_SUCCESS, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoards(false, [&](sim::SimNicFaults& Faults) {
            Faults.FlashEraseStuck = c.EraseStuck;
            Faults.FlashWriteProtected = c.WriteProtected;
        });
        ASSERT_EQ(Initialize(FespoBus, 0, FlashInit), KEL_SUCCESS);
        ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelWriteFlash8(Handle, 0x100, 0x5A), KEL_SUCCESS);
        EXPECT_EQ(FlashByte(0x100), c.WriteProtected ? 0xFF : 0x5A);
        EXPECT_EQ(KelEraseFlashImage(Handle), c.Erase);
        EXPECT_EQ(FlashByte(0x100), c.After);
        EXPECT_EQ(DeviceRegister(FespoBus, 0, RegEecd) & EecdFlashWriteMask, 0x20u);
        EXPECT_EQ(Counter("gemra.flash.refused"), c.WriteProtected ? 1u : 0u);
        Release();
        TearDown();
        SetUp();
    }
}

// The flash's bytes read the same through the window and over the FLA lines.
TEST_F(GemrixFlashTest, WindowAndLinesReadOneFlash)
{
    StartBoards();
    ASSERT_EQ(Initialize(FetruBus, 0, FlashInit), KEL_SUCCESS);
    ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
    const uint8_t pattern[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    for (uint32_t i = 0; i < sizeof(pattern); i++) {
        ASSERT_EQ(KelWriteFlash8(Handle, 0x2000 + i, pattern[i]), KEL_SUCCESS);
    }
    uint8_t value = 0;
    for (uint32_t i = 0; i < sizeof(pattern); i++) {
        EXPECT_EQ(_KelBitBangReadFlash8(Handle, 0x2000 + i, &value), KEL_SUCCESS);
        EXPECT_EQ(value, pattern[i]);
    }
    // Beyond the decoded window only the lines reach the part.
    EXPECT_EQ(_KelBitBangReadFlash8(Handle, 0x30000, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(DeviceRegister(FetruBus, 0, RegFla) & 0x10, 0u);
}

// The shared image write and verify on fetru: the image crosses the decoded window, so
// its end goes over the FLA lines; a region erase clears whole sectors only.
TEST_F(GemrixFlashTest, ImageWriteVerifyAndRegionErase)
{
    StartBoards();
    ASSERT_EQ(Initialize(FetruBus, 0, FlashInit), KEL_SUCCESS);
    std::vector<uint8_t> image(0x20000 + 0x100);
    for (size_t i = 0; i < image.size(); i++) {
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    ASSERT_EQ(KelWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr), KEL_SUCCESS);
    uint32_t failing = 0xFFFFFFFF;
    EXPECT_EQ(KelVerifyFlash(Handle, 0, image.data(), static_cast<uint32_t>(image.size()), &failing, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FetruBus, 0, RegEecd) & EecdFlashWriteMask, 0x10u);  // writes closed again
    EXPECT_EQ(DeviceRegister(FetruBus, 0, RegFla) & 0x10, 0u);

    EXPECT_EQ(KelEraseFlashRegion(Handle, 0x1000, 0x1000), KEL_SUCCESS);
    EXPECT_EQ(FlashByte(0x0FFF), image[0x0FFF]);
    EXPECT_EQ(FlashByte(0x1000), 0xFF);
    EXPECT_EQ(FlashByte(0x1FFF), 0xFF);
    EXPECT_EQ(FlashByte(0x2000), image[0x2000]);
    image[0x1000] = static_cast<uint8_t>(~image[0x1000]);
    EXPECT_NE(KelVerifyFlash(Handle, 0, image.data(), static_cast<uint32_t>(image.size()), &failing, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(failing, 0x1000u);
}

TEST(GemrixBufferChecksum, WordsSumToBaba)
{
    KEL_GEMRIX_BUFFER_CHECKSUM record{};
    for (uint32_t i = 0; i < GEMRIX_BUFFER_CHECKSUM_WORDS; i++) {
        record.Words[i] = static_cast<uint16_t>(0x1111 * (i % 5));
    }
    ASSERT_EQ(_KelGemrixCalculateBufferChecksum(&record), KEL_SUCCESS);
    uint16_t sum = record.Checksum;
    for (const uint16_t word : record.Words) {
        sum = static_cast<uint16_t>(sum + word);
    }
    EXPECT_EQ(sum, 0xBABA);
    EXPECT_EQ(_KelGemrixCalculateBufferChecksum(nullptr), KEL_INVALID_PARAMETER);
}

// The operations held ready: fespo's flash is no protected one (EECD bit 25 clear), and
// its station address is copied out only when asked.
TEST_F(GemrixFlashTest, ProtectedEraseRefusedAndMacAddressSaved)
{
    StartBoards();
    ASSERT_EQ(Initialize(FespoBus, 0, FlashInit), KEL_SUCCESS);
    EXPECT_EQ(_KelGemrixEraseProtectedFlash(Handle), KEL_STATUS_FLASH_WRITE_FAILED);
    EXPECT_EQ(Counter("gemra.flash.erases"), 0u);
    uint8_t saved[6] = {};
    EXPECT_EQ(_KelGemrixSaveMacAddress(Handle, saved, false), KEL_SUCCESS);
    EXPECT_EQ(saved[0], 0);
    EXPECT_EQ(_KelGemrixSaveMacAddress(Handle, saved, true), KEL_SUCCESS);
    const uint8_t expected[6] = {0x02, 0x4B, 0x52, 0x14, 0x10, 0x00};
    EXPECT_EQ(std::memcmp(saved, expected, sizeof(saved)), 0);
}

// With flash by registers asked (flag 0x200), the flash byte, word and dword slots go
// through the I/O register window. The host has no port I/O: every access answers an I/O
// failure and leaves the output alone, rather than a flash of zeros; a missing output is
// still 1.
TEST_F(GemrixFlashTest, FlashByRegistersNeedsPortIo)
{
    constexpr KEL_STATUS IoFailure = 0xC86A8002;
    StartBoards();
    ASSERT_EQ(Initialize(FespoBus, 0, FlashInit | GEMRIX_INIT_FLASH_BY_REGISTERS), KEL_SUCCESS);
    uint8_t byte = 0xA5;
    uint16_t word = 0xA5A5;
    uint32_t dword = 0xA5A5A5A5;
    const uint64_t windowReads = Counter("gemra.flash.read");
    EXPECT_EQ(KelReadFlash8(Handle, 3, &byte), IoFailure);
    EXPECT_EQ(KelReadFlash16(Handle, 1, &word), IoFailure);
    EXPECT_EQ(KelReadFlash32(Handle, 0, &dword), IoFailure);
    EXPECT_EQ(byte, 0xA5);
    EXPECT_EQ(word, 0xA5A5);
    EXPECT_EQ(dword, 0xA5A5A5A5u);
    EXPECT_EQ(KelWriteFlash8(Handle, 0, 1), IoFailure);
    EXPECT_EQ(KelWriteFlash16(Handle, 0, 1), IoFailure);
    EXPECT_EQ(KelWriteFlash32(Handle, 0, 1), IoFailure);
    EXPECT_EQ(KelReadFlash8(Handle, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("gemra.flash.read"), windowReads);
    // Without the flag the same adapter reads its flash through the mapped window.
    ASSERT_EQ(Initialize(FespoBus, 0, FlashInit), KEL_SUCCESS);
    EXPECT_EQ(KelReadFlash8(Handle, 3, &byte), KEL_SUCCESS);
}

// Bojil (MAC code 6) in PCI-X mode reaches its flash by registers without the flag; in a
// plain PCI slot it bit-bangs the flash lines.
TEST_F(GemrixFlashTest, BojilInPciXModeReachesItsFlashByRegisters)
{
    constexpr uint8_t BojilBus = 0x2C;
    constexpr uint8_t PciXCapability = 0x07;
    for (const bool pciX : {false, true}) {
        SCOPED_TRACE(pciX ? "PCI-X" : "PCI");
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == BojilBus) {
                    function.DeviceId = 0x1008;
                    function.Gemra.Present = true;
                    if (pciX) {
                        function.Capabilities.push_back(PciXCapability);
                    }
                }
            }
        });
        ASSERT_EQ(Initialize(BojilBus, 0, FlashInit), KEL_SUCCESS);
        uint8_t byte = 0;
        const KEL_STATUS status = KelReadFlash8(Handle, 0, &byte);
        if (pciX) {
            EXPECT_EQ(status, 0xC86A8002);
        } else {
            EXPECT_NE(status, 0xC86A8002);
            EXPECT_NE(status, KEL_STATUS_NOT_IMPLEMENTED);
        }
        StopHost();
        TearDown();
        SetUp();
    }
}

// The window image read (kavro's, here on fetru's window): whole dwords, then the bytes
// left; a length above the flash is cut to it; progress ends at 100.
TEST_F(GemrixFlashTest, WindowImageReadByDwordsThenBytes)
{
    StartBoards();
    ASSERT_EQ(Initialize(FetruBus, 0, FlashInit), KEL_SUCCESS);
    uint8_t bytes[6] = {};
    uint32_t length = sizeof(bytes);
    const uint64_t before = Counter("gemra.flash.read");
    static uint32_t lastProgress = 0;
    lastProgress = 0;
    EXPECT_EQ(_KelKavroReadFlashImageMemoryMappedIo(Handle, bytes, &length,
                                                    [](uint32_t Percent) { lastProgress = Percent; }),
              KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.flash.read") - before, 3u);  // one dword and two bytes
    EXPECT_EQ(lastProgress, 100u);
    const uint8_t expected[6] = {0x02, 0x4B, 0x52, 0x15, 0x10, 0x00};  // the NVM image's station address
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof(bytes)), 0);
    length = 0x20001;
    std::vector<uint8_t> large(length);
    EXPECT_EQ(_KelKavroReadFlashImageMemoryMappedIo(Handle, large.data(), &length, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(length, 0x20000u);
    length = 0;
    EXPECT_EQ(_KelKavroReadFlashImageMemoryMappedIo(Handle, bytes, &length, nullptr), KEL_INVALID_PARAMETER);
}

// dasol's image write and erase (here on fespo's flash) keep the flash's first 8 KB.
TEST_F(GemrixFlashTest, FirstEightKilobytesKept)
{
    StartBoards();
    ASSERT_EQ(Initialize(FespoBus, 0, FlashInit), KEL_SUCCESS);
    const uint8_t first = FlashByte(0);  // the NVM image's first byte
    std::vector<uint8_t> image(0x1000, 0xA5);
    EXPECT_EQ(_KelDasolWriteFlashImage(Handle, image.data(), static_cast<uint32_t>(image.size()), nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(FlashByte(0), first);
    EXPECT_EQ(FlashByte(0x1FFF), 0xFF);
    EXPECT_EQ(FlashByte(0x2000), 0xA5);
    EXPECT_EQ(FlashByte(0x2FFF), 0xA5);
    std::vector<uint8_t> tooLarge(0x20000 - 0x2000 + 1);
    EXPECT_EQ(_KelDasolWriteFlashImage(Handle, tooLarge.data(), static_cast<uint32_t>(tooLarge.size()), nullptr),
              KEL_STATUS_FLASH_IMAGE_BAD);
    EXPECT_EQ(_KelDasolWriteFlashImage(Handle, nullptr, 1, nullptr), KEL_STATUS_FLASH_IMAGE_BAD);
    EXPECT_EQ(_KelDasolEraseFlashImage(Handle), KEL_SUCCESS);
    EXPECT_EQ(FlashByte(0), first);
    EXPECT_EQ(FlashByte(0x2000), 0xFF);
}

}  // namespace

namespace {

// The mapping: fespo's window is its second BAR, fetru's follows its registers; without the
// flash flag there is none.
TEST_F(GemrixFlashTest, MappingOfTheWindow)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Flags;
        KEL_STATUS Status;
        uint32_t Bar;
        uint64_t Offset;
    };
    const Case cases[] = {
        {"fespo", FespoBus, FlashInit, KEL_SUCCESS, 1, 0},
        {"fetru", FetruBus, FlashInit, KEL_SUCCESS, 0, 0x20000},
        {"fespo without the flash flag", FespoBus, GEMRIX_INIT_NVM, KEL_STATUS_FLASH_DOES_NOT_EXIST, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartBoards();
        ASSERT_EQ(Initialize(c.Bus, 0, c.Flags), KEL_SUCCESS);
        void* window = nullptr;
        uint64_t physical = 0;
        EXPECT_EQ(KelGetFlashMapping(Handle, &window, &physical), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_NE(window, nullptr);
            EXPECT_EQ(physical, Device(c.Bus).Bars[c.Bar]->Address + c.Offset);
        }
        StopHost();
    }
}

}  // namespace

namespace {

constexpr uint8_t ProtectedFlashBus = 0x21;

// The protected flash of the client parts whose NVM is that flash: identified over the FLA
// lines and mapped whole through BAR 1 (no NVM limit), the EEPROM valid so FLOP left alone;
// dasol's erase and image write keep the first 8 KB (the NVM), its verify skips them,
// darvi's erase takes the whole chip and its image starts at byte 0.
TEST_F(GemrixFlashTest, ProtectedFlashOfMacCodes30And31)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint64_t MacCode;
        uint32_t ImageAt;  // where an image write lands
    };
    constexpr Case cases[] = {
        {"dasol", 0x10F6, 31, 0x2000},
        {"darvi", 0x108C, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == ProtectedFlashBus) {
                    function.DeviceId = c.DeviceId;
                    function.Gemra.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(ProtectedFlashBus, 0, FlashInit), KEL_SUCCESS);
        ASSERT_EQ(KelGetMacType(Handle), c.MacCode);
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, 0x40000u);
        uint32_t image = 0;
        EXPECT_EQ(KelGetFlashImageSize(Handle, &image), KEL_SUCCESS);
        EXPECT_EQ(image, 0x40000u);
        uint16_t id = 0;
        EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0xEF30);
        void* window = nullptr;
        uint64_t physical = 0;
        EXPECT_EQ(KelGetFlashMapping(Handle, &window, &physical), KEL_SUCCESS);
        EXPECT_NE(window, nullptr);
        EXPECT_EQ(physical, Device(ProtectedFlashBus).Bars[1]->Address);
        EXPECT_EQ(DeviceRegister(ProtectedFlashBus, 0, 0x103C), 0u);
        EXPECT_EQ(DeviceRegister(ProtectedFlashBus, 0, RegFla) & 0x10, 0u);

        const uint8_t nvmFirst = FlashByte(0);  // the station address's first byte
        EXPECT_EQ(nvmFirst, 0x02);
        std::vector<uint8_t> bytes(0x1000);
        for (size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = static_cast<uint8_t>(i * 5 + 1);
        }
        ASSERT_EQ(KelWriteFlashImage(Handle, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), KEL_SUCCESS);
        EXPECT_EQ(FlashByte(c.ImageAt), bytes[0]);
        EXPECT_EQ(FlashByte(c.ImageAt + 0xFFF), bytes[0xFFF]);
        if (c.ImageAt != 0) {
            EXPECT_EQ(FlashByte(0), nvmFirst);
            std::vector<uint8_t> whole(c.ImageAt + bytes.size(), 0x00);  // its first 8 KB not compared
            std::copy(bytes.begin(), bytes.end(), whole.begin() + c.ImageAt);
            uint32_t failing = 0xFFFFFFFF;
            EXPECT_EQ(KelVerifyFlash(Handle, 0, whole.data(), static_cast<uint32_t>(whole.size()), &failing, nullptr),
                      KEL_SUCCESS);
        }
        EXPECT_EQ(DeviceRegister(ProtectedFlashBus, 0, RegEecd) & EecdFlashWriteMask, 0x10u);  // writes closed

        ASSERT_EQ(KelEnableFlashWrites(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelEraseFlashImage(Handle), KEL_SUCCESS);
        EXPECT_EQ(FlashByte(0), c.ImageAt != 0 ? nvmFirst : 0xFF);
        EXPECT_EQ(FlashByte(c.ImageAt), 0xFF);
        EXPECT_EQ(FlashByte(0x3FFFF), 0xFF);
        EXPECT_EQ(DeviceRegister(ProtectedFlashBus, 0, RegFla) & 0x10, 0u);
        Release();
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace gemrix_flash_test

// The flash of an opened Penko through the public dispatchers: identity and size from
// the firmware, host-interface reads and writes in 1 KB commands, region erase and write,
// the whole-flash read with its bit-banged top, ownership given back (and a caller's kept),
// the reachable sizes by the flash register, firmware version and recovery mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adapters/module3/tolva_hostif_flash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "tests/unit/tolva_penko_fixture.h"

namespace tolva_penko_flash_test {
namespace {

using namespace tolvatest;

constexpr uint32_t SwFwSync = PenkoSwFwSync;
constexpr uint32_t FlashRegister = 0x11048;
constexpr uint32_t FlashBytes = 0x100000;
constexpr uint32_t FirmwareModule = 0x8000;

class TolvaPenkoFlashTest : public TolvaPenkoSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        OpenPenko(PenkoFlashInit);
    }
    void ExpectIdentity(uint16_t Id)
    {
        uint16_t id = 0;
        uint32_t size = 0;
        EXPECT_EQ(KelGetFlashId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, Id);
        EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, FlashBytes);
    }
};

TEST_F(TolvaPenkoFlashTest, IdentityAndModeFromTheFirmware)
{
    ExpectIdentity(0xEF40);
    EXPECT_EQ(KelGetNvmMode(Handle), 0u);
    EXPECT_EQ(KelGetEepromFlashSize(Handle), FlashBytes);
    char version[64] = {};
    EXPECT_EQ(KelGetFirmwareVersion(Handle, version), KEL_SUCCESS);
    EXPECT_STREQ(version, "REV:1.5");
    uint32_t recovery = 9;
    EXPECT_EQ(KelGetFirmwareRecoveryMode(Handle, &recovery), KEL_SUCCESS);
    EXPECT_EQ(recovery, 0u);
    Knobs(PenkoBus).Pesvo.RecoveryMode = true;
    EXPECT_EQ(KelGetFirmwareRecoveryMode(Handle, &recovery), KEL_SUCCESS);
    EXPECT_EQ(recovery, 4u);
    Knobs(PenkoBus).EecMisreports = true;  // no NVM present: NVM mode 2
    EXPECT_EQ(KelGetNvmMode(Handle), 2u);
    EXPECT_EQ(KelGetFirmwareVersion(Handle, version), 0xC86A200Du);
    ExpectNothingHeld();
}

// A firmware whose identity answer names no part: the id is the protected one, the size
// the answer's, and the flash is still read through the firmware.
TEST_F(TolvaPenkoFlashTest, IdentityWithoutAnId)
{
    const std::vector<uint8_t> flash = Flash();
    StopHost();
    OpenPenkoWith(PenkoFlashInit, [](sim::SimNicFaults& Knobs) { Knobs.FlashIdHidden = true; });
    ExpectIdentity(0xFAFA);
    uint32_t value = 0;
    EXPECT_EQ(KelReadFlash32(Handle, 0x100, &value), KEL_SUCCESS);
    EXPECT_EQ(value, uint32_t{flash[0x100]} | flash[0x101] << 8 | flash[0x102] << 16 | uint32_t{flash[0x103]} << 24);
    ExpectNothingHeld();
}

// Reads go out in commands of at most 1 KB; a length that is not whole dwords or a range
// past the flash is refused before anything is sent.
TEST_F(TolvaPenkoFlashTest, HostInterfaceReads)
{
    const std::vector<uint8_t> flash = Flash();
    struct Case {
        uint32_t Offset, Length;
        KEL_STATUS Status;
        uint64_t Commands;
    };
    const Case cases[] = {
        {FirmwareModule, 2500, KEL_SUCCESS, 3},
        {FirmwareModule, 2502, KEL_INVALID_PARAMETER, 0},
        {FlashBytes - 4, 4, KEL_SUCCESS, 1},
        {FlashBytes - 4, 8, KEL_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Length);
        std::vector<uint8_t> bytes(c.Length, 0);
        const uint64_t reads = Counter("tolva.penko.flash_reads");
        EXPECT_EQ(_KelTolvaHostIfReadFlashData(Handle, c.Offset, c.Length, bytes.data(), nullptr, 100), c.Status);
        EXPECT_EQ(Counter("tolva.penko.flash_reads"), reads + c.Commands);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(bytes, std::vector<uint8_t>(flash.begin() + c.Offset, flash.begin() + c.Offset + c.Length));
        }
        ExpectNothingHeld();
    }
    uint32_t size = 0;
    EXPECT_EQ(KelReadFlash32(Handle, FirmwareModule + 24, &size), KEL_SUCCESS);  // the signed header's module size
    EXPECT_EQ(size, 0x20000u);
    uint16_t device = 0;
    EXPECT_EQ(KelReadFlash16(Handle, FirmwareModule + 644, &device), KEL_SUCCESS);
    EXPECT_EQ(device, 0x1563);
}

// A region is erased in three- and one-sector commands, then written in 1 KB commands;
// the flash holds it, also after a reboot.
TEST_F(TolvaPenkoFlashTest, RegionEraseAndWrite)
{
    const uint64_t sectors = Counter("tolva.penko.flash_erases");
    const uint64_t commands = Counter("tolva.hic.commands");
    EXPECT_EQ(KelEraseFlashRegion(Handle, 0x10000, 0x5000), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.flash_erases"), sectors + 5);
    EXPECT_EQ(Counter("tolva.hic.commands"), commands + 3);
    EXPECT_EQ(KelEraseFlashRegion(Handle, FlashBytes - 0x1000, 0x1001), KEL_INVALID_PARAMETER);

    std::vector<uint8_t> data(0x2100);
    for (uint32_t i = 0; i < data.size(); i++) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const uint64_t writes = Counter("tolva.penko.flash_writes");
    EXPECT_EQ(KelWriteFlashRegion(Handle, data.data(), static_cast<uint32_t>(data.size()), 0x28000, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.flash_writes"), writes + 9);
    ExpectNothingHeld();
    std::string error;
    ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PenkoBus), &error)) << error;
    const std::vector<uint8_t> flash = Flash();
    EXPECT_EQ(std::vector<uint8_t>(flash.begin() + 0x28000, flash.begin() + 0x28000 + data.size()), data);
    EXPECT_EQ(flash[0x28000 + data.size()], 0xFF);  // the rest of the erased sector

    EXPECT_EQ(KelWriteFlashRegion(Handle, data.data(), 0x1001, FlashBytes - 0x1000, nullptr), 0xC86A2010u);
    EXPECT_EQ(KelWriteFlash8(Handle, 0x29000 + 0x200, 0x0F), KEL_SUCCESS);  // programs: clears bits only
    uint8_t byte = 0;
    EXPECT_EQ(KelReadFlash8(Handle, 0x29000 + 0x200, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, data[0x1200] & 0x0F);
}

// A flash that stays busy keeps ownership from being taken; a firmware that never answers
// fails the command; nothing is left held on either path. Ownership the caller holds, of
// either kind, stays held through a transfer of many commands.
TEST_F(TolvaPenkoFlashTest, OwnershipOnEveryPath)
{
    std::vector<uint8_t> data(3000, 0xA5);
    std::vector<uint8_t> bytes(3000);
    struct Case {
        const char* Name;
        bool BusyStuck, HostInterfaceStuck;
        KEL_STATUS Write, Erase, Read;
    };
    const Case cases[] = {
        {"flash busy", true, false, 0xC86A0004, 0xC86A0004, 0xC86A0004},
        {"firmware silent", false, true, 0xC86A2051, 0xC86A2051, 0xC86A2052},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Knobs(PenkoBus).FlashBusyStuck = c.BusyStuck;
        Knobs(PenkoBus).HostInterfaceStuck = c.HostInterfaceStuck;
        EXPECT_EQ(_KelTolvaHostIfWriteFlashData(Handle, 0x30000, 3000, data.data(), nullptr), c.Write);
        EXPECT_EQ(KelEraseFlashRegion(Handle, 0x30000, 0x1000), c.Erase);
        EXPECT_EQ(_KelTolvaHostIfReadFlashData(Handle, 0, 8, bytes.data(), nullptr, 100), c.Read);
        ExpectNothingHeld();
    }
    Knobs(PenkoBus).FlashBusyStuck = false;
    Knobs(PenkoBus).HostInterfaceStuck = false;

    for (bool write : {true, false}) {
        SCOPED_TRACE(write);
        ASSERT_EQ(KelAcquireFlashOwnership(Handle, write), KEL_SUCCESS);
        EXPECT_EQ(_KelTolvaHostIfWriteFlashData(Handle, 0x30000, 3000, data.data(), nullptr), KEL_SUCCESS);
        EXPECT_EQ(_KelTolvaHostIfReadFlashData(Handle, 0x30000, 2048, bytes.data(), nullptr, 100), KEL_SUCCESS);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2048), std::vector<uint8_t>(2048, 0xA5));
        EXPECT_EQ(write ? Handle->FlashInfo.WriteOwnership : Handle->FlashInfo.ReadOwnership, 1);
        EXPECT_EQ(DeviceRegister(PenkoBus, SwFwSync) & 0x1, 0x1u);
        EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
        ExpectNothingHeld();
    }
}

// The host interface reaches the whole part, or all but its top 256 KB (never below 0);
// the whole-flash read takes what it reaches through it.
TEST_F(TolvaPenkoFlashTest, ReachableSizesAndWholeFlashRead)
{
    struct Case {
        uint32_t Register;
        uint32_t Reachable;
    };
    const Case cases[] = {
        {4u << 6 | 0x4, 0x100000}, {4u << 6, 0xC0000}, {2u << 6, 0}, {0u << 6, 0}, {0u << 6 | 0x4, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Register);
        SetDeviceRegister(PenkoBus, FlashRegister, c.Register);
        EXPECT_EQ(_KelPenkoHostReachableSize(Handle), c.Reachable);
    }

    SetDeviceRegister(PenkoBus, FlashRegister, 4u << 6 | 0x4);
    const std::vector<uint8_t> flash = Flash();
    std::vector<uint8_t> image(FlashBytes - 1);
    uint32_t length = static_cast<uint32_t>(image.size());
    EXPECT_EQ(KelReadFlashImage(Handle, image.data(), &length, nullptr), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, FlashBytes);
    image.resize(FlashBytes);
    const uint64_t reads = Counter("tolva.penko.flash_reads");
    EXPECT_EQ(KelReadFlashImage(Handle, image.data(), &length, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.flash_reads"), reads + FlashBytes / 1024);
    EXPECT_EQ(image, flash);
    ExpectNothingHeld();

    // Without bit 2 the host interface stops 256 KB short of the top; the rest comes over
    // the bit-banged lines, and the line grant is given back.
    SetDeviceRegister(PenkoBus, FlashRegister, 4u << 6);
    std::fill(image.begin(), image.end(), 0);
    const uint64_t hostReads = Counter("tolva.penko.flash_reads");
    EXPECT_EQ(KelReadFlashImage(Handle, image.data(), &length, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.flash_reads"), hostReads + (FlashBytes - 0x40000) / 1024);
    EXPECT_EQ(image, flash);
    EXPECT_EQ(DeviceRegister(PenkoBus, 0x1001C) & (1u << 4), 0u);
    ExpectNothingHeld();

    // The host-interface-only reader takes every byte from the firmware, top included, and
    // refuses a short buffer with the size it needs.
    std::fill(image.begin(), image.end(), 0);
    uint32_t shortLength = FlashBytes - 1;
    EXPECT_EQ(_KelTolvaHostIfReadFlashImage(Handle, image.data(), &shortLength, nullptr), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(shortLength, FlashBytes);
    const uint64_t allReads = Counter("tolva.penko.flash_reads");
    EXPECT_EQ(_KelTolvaHostIfReadFlashImage(Handle, image.data(), &length, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.flash_reads"), allReads + FlashBytes / 1024);
    EXPECT_EQ(image, flash);
    ExpectNothingHeld();
}

// A Penko whose firmware does not hand the flash to the host: the flash is reached bit by
// bit, and an image is verified with its Shadow RAM bank prepared as a write would.
class TolvaPenkoSerialFlashTest : public TolvaPenkoSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        OpenPenko(PenkoFlashInit, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PenkoBus) {
                    function.Tolva.Present = true;
                    function.Tolva.Pesvo.BlankFlash = true;
                }
            }
        });
    }
};

// A flash the firmware does not own is read over the lines; with no valid firmware
// either (NVM mode 4) the byte accessors are the mapped window's, which this board does
// not decode: the read is refused instead of going over the lines.
TEST_F(TolvaPenkoSerialFlashTest, ByteReadsByNvmMode)
{
    struct Case {
        const char* Name;
        bool NoFirmware;
        uint32_t Mode;
        KEL_STATUS Status;
    };
    const Case cases[] = {{"mode 1: the lines", false, 1, KEL_SUCCESS}, {"mode 4: the window", true, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StopHost();
        OpenPenkoWith(PenkoFlashInit, [&](sim::SimNicFaults& Knobs) {
            Knobs.Pesvo.BlankFlash = true;
            Knobs.Pesvo.GlobalBlankFlash = c.NoFirmware;
        });
        EXPECT_EQ(KelGetNvmMode(Handle), c.Mode);
        uint8_t byte = 0;
        EXPECT_EQ(KelReadFlash8(Handle, FirmwareModule + 26, &byte), c.Status);
        EXPECT_EQ(byte, c.Status == KEL_SUCCESS ? Flash()[FirmwareModule + 26] : 0);
        ExpectNothingHeld();
    }
}

TEST_F(TolvaPenkoSerialFlashTest, BitBangedFlashAndVerification)
{
    EXPECT_EQ(KelGetNvmMode(Handle), 1u);
    const std::vector<uint8_t> flash = Flash();
    uint32_t value = 0;
    EXPECT_EQ(KelReadFlash32(Handle, FirmwareModule + 24, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x20000u);

    // A wrong checksum word that the preparation puts right, and a byte that differs: the
    // verification fails at the byte, and the caller's image stays as given.
    std::vector<uint8_t> image(flash.begin(), flash.begin() + 0x8000);
    image[2 * 0x3F] ^= 0xFF;
    image[0x6000] ^= 0x01;
    uint32_t failing = 0;
    EXPECT_NE(KelVerifyFlash(Handle, 0, image.data(), static_cast<uint32_t>(image.size()), &failing, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(failing, 0x6000u);
    EXPECT_EQ(image[2 * 0x3F], flash[2 * 0x3F] ^ 0xFF);
    ExpectNothingHeld();
}

}  // namespace
}  // namespace tolva_penko_flash_test

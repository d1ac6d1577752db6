// The EEPROM and flash front end on a registered adapter whose slots are test functions:
// argument rules, traces, the fallbacks of empty slots (stopping at the first failure),
// flash ownership bookkeeping, flash part names and the generic verifications.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/flash/sim_flash_front_ends.h"
#include "sim/flash/sim_serial_flash.h"
#include "tests/unit/kel_front_end_fixture.h"

namespace kel_nvm_front_end_test {
namespace {

using keltest::DebugLines;

// The fake module: an EEPROM and a flash held in memory, failures injected per word or
// byte, and a log of the ownership calls.
struct FakeModule {
    std::vector<uint16_t> Eeprom = std::vector<uint16_t>(8, 0);
    std::map<uint32_t, KEL_STATUS> EepromFailures;  // word -> status
    std::vector<uint32_t> EepromWrites;
    std::vector<uint8_t> Flash;
    std::map<uint32_t, KEL_STATUS> FlashFailures;  // byte offset -> status
    KEL_STATUS SlotAnswer = KEL_SUCCESS;
    std::vector<std::string> Calls;
    uint32_t ModuleFlashSize = 0;
    // The part beyond the window, on the bit-bang lines (or nothing on them).
    std::unique_ptr<sim::SimMemoryFlashStorage> SerialBytes;
    std::unique_ptr<sim::SimSerialFlash> SerialPart;
    std::unique_ptr<sim::SimBitBangLines> Lines;
};
FakeModule* Fake = nullptr;

KEL_STATUS ReadWord(KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t* Value)
{
    if (Fake->EepromFailures.count(Word) != 0) {
        return Fake->EepromFailures[Word];
    }
    *Value = Fake->Eeprom.at(Word);
    return KEL_SUCCESS;
}
KEL_STATUS WriteWord(KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t Value)
{
    Fake->EepromWrites.push_back(Word);
    if (Fake->EepromFailures.count(Word) != 0) {
        return Fake->EepromFailures[Word];
    }
    Fake->Eeprom.at(Word) = Value;
    return KEL_SUCCESS;
}
KEL_STATUS EepromSize(KEL_ADAPTER_HANDLE, uint32_t* Size)
{
    *Size = static_cast<uint32_t>(Fake->Eeprom.size());
    return KEL_SUCCESS;
}
KEL_STATUS ReadByte(KEL_ADAPTER_HANDLE, uint32_t Offset, uint8_t* Value)
{
    if (Fake->FlashFailures.count(Offset) != 0) {
        return Fake->FlashFailures[Offset];
    }
    *Value = Fake->Flash.at(Offset);
    return KEL_SUCCESS;
}
KEL_STATUS OutOfRange16(KEL_ADAPTER_HANDLE, uint32_t, uint16_t*) { return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE; }
KEL_STATUS OutOfRange32(KEL_ADAPTER_HANDLE, uint32_t, uint32_t*) { return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE; }
KEL_STATUS Acquire(KEL_ADAPTER_HANDLE, bool Write)
{
    Fake->Calls.push_back(Write ? "acquire write" : "acquire read");
    return Fake->SlotAnswer;
}
KEL_STATUS Release(KEL_ADAPTER_HANDLE)
{
    Fake->Calls.push_back("release");
    return Fake->SlotAnswer;
}
KEL_STATUS ReadLines(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
{
    Fake->Lines->Read(Offset, *Value);
    return KEL_SUCCESS;
}
KEL_STATUS WriteLines(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
{
    Fake->Lines->Write(Offset, Value);
    return KEL_SUCCESS;
}
bool ModuleSupported(KEL_ADAPTER_HANDLE, uint32_t) { return true; }
KEL_STATUS ModuleSize(KEL_ADAPTER_HANDLE, uint32_t, uint32_t* Size)
{
    *Size = Fake->ModuleFlashSize;
    return KEL_SUCCESS;
}
// The image's module 2 starts at byte 4 and runs to the image's end.
KEL_STATUS ModuleFromImage(KEL_ADAPTER_HANDLE, uint32_t, void* Image, uint32_t ImageSize, void** Data,
                           uint32_t* Size)
{
    *Data = static_cast<uint8_t*>(Image) + 4;
    *Size = ImageSize - 4;
    return KEL_SUCCESS;
}
KEL_STATUS ReadModule(KEL_ADAPTER_HANDLE, uint32_t, uint32_t Offset, uint8_t* Buffer, uint32_t Size)
{
    std::memcpy(Buffer, Fake->Flash.data() + Offset, Size);
    return KEL_SUCCESS;
}

std::vector<uint32_t> ProgressSeen;
void RecordProgress(uint32_t Percent) { ProgressSeen.push_back(Percent); }
std::vector<uint32_t> ModuleRemainders;
void RecordModuleProgress(uint32_t Percent, const uint8_t*, uint32_t Remaining, uint32_t)
{
    ProgressSeen.push_back(Percent);
    ModuleRemainders.push_back(Remaining);
}

class NvmFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake = &Module;
        ProgressSeen.clear();
        ModuleRemainders.clear();
        ASSERT_NE(Adapter, nullptr);
    }
    void TearDown() override { Fake = nullptr; }
    // A flash of Size bytes, Window of them mapped, under flash ID 0x1234.
    void GiveFlash(uint32_t Size, uint32_t Window)
    {
        Module.Flash.resize(Size);
        for (uint32_t index = 0; index < Size; index++) {
            Module.Flash[index] = static_cast<uint8_t>(index * 7 + 1);
        }
        Module.SerialBytes = std::make_unique<sim::SimMemoryFlashStorage>(Size);
        Module.SerialBytes->Bytes() = Module.Flash;
        Module.SerialPart = std::make_unique<sim::SimSerialFlash>(*Module.SerialBytes, sim::SimSerialFlashConfig{});
        PutPartOnLines(true);
        Adapter->FlashInfo.FlashId = 0x1234;
        Adapter->FlashInfo.FlashSize = Window;
        Adapter->FlashInfo.ImageFlashSize = Size;
        Adapter->Operations.KelReadFlash8 = ReadByte;
        Adapter->Operations.KelAcquireFlashOwnership = Acquire;
        Adapter->Operations.KelReleaseFlashOwnership = Release;
    }
    // The serial part on the bit-bang lines, or lines with nothing on them.
    void PutPartOnLines(bool Present)
    {
        const sim::SimBitBangLayout layout;
        Module.Lines = std::make_unique<sim::SimBitBangLines>(Present ? Module.SerialPart.get() : nullptr, layout);
        KEL_FLASH_INFO& info = Adapter->FlashInfo;
        info.BitBangControlRegister = layout.ControlRegister;
        info.ClockMask = layout.ClockMask;
        info.ChipSelectMask = layout.ChipSelectMask;
        info.BitBangDataRegister = layout.DataRegister;
        info.DataOutMask = layout.DataOutMask;
        info.DataInMask = layout.DataInMask;
        info.DataInShift = 3;
        Adapter->Operations.KelReadMacRegister32 = ReadLines;
        Adapter->Operations.KelWriteMacRegister32 = WriteLines;
    }

    FakeModule Module;
    keltest::RegisteredAdapter Registered;
    KEL_ADAPTER_STRUCTURE* Adapter = Registered.Structure;
};

TEST_F(NvmFrontEndTest, ArgumentRulesAndEmptySlotsLeaveOutputsAlone)
{
    const KEL_ADAPTER_HANDLE released = keltest::ReleasedHandle();

    uint16_t word = 0xBEEF;
    uint32_t dword = 0xBEEF;
    std::array<uint16_t, 2> words = {};
    struct Case {
        const char* Name;
        std::function<KEL_STATUS(KEL_ADAPTER_HANDLE)> Call;
        KEL_STATUS BadHandle;
        KEL_STATUS Empty;
    };
    const std::vector<Case> cases = {
        {"ReadEeprom16", [&](auto h) { return KelReadEeprom16(h, 1, &word); }, 0xC86A2001, 0xC86A0003},
        {"ReadEepromBuffer16", [&](auto h) { return KelReadEepromBuffer16(h, 1, 2, words.data()); }, 0xC86A2001,
         0xC86A0003},
        {"WriteEeprom16", [&](auto h) { return KelWriteEeprom16(h, 1, 2); }, 0xC86A2001, 0xC86A0003},
        {"ReadETrackId", [&](auto h) { return KelReadETrackId(h, &dword); }, 0xC86A2001, 0xC86A0003},
        {"ReadFlash16", [&](auto h) { return KelReadFlash16(h, 0, &word); }, 0xC86A2001, 0xC86A0003},
        {"ReadFlashImage", [&](auto h) { return KelReadFlashImage(h, reinterpret_cast<uint8_t*>(words.data()), &dword, nullptr); },
         1, 0xC86A0003},
        {"GetFlashModuleSize", [&](auto h) { return KelGetFlashModuleSize(h, 2, &dword); }, 0xC86A2001, 0xC86A0003},
        {"AcquireFlashOwnership", [&](auto h) { return KelAcquireFlashOwnership(h, true); }, 0xC86A2001, 0xC86A0003},
        {"GetNvmMode", [&](auto h) { return KelGetNvmMode(h); }, 1, 3},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.Call(released), test.BadHandle) << test.Name;
        EXPECT_EQ(test.Call(Adapter), test.Empty) << test.Name;
    }
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(dword, 0xBEEFu);
    EXPECT_EQ(Adapter->FlashInfo.WriteOwnership, 0);
    EXPECT_FALSE(KelIsFlashModuleSupported(released, 2));

    EXPECT_EQ(KelReadEeprom16(Adapter, 1, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadEepromBuffer16(Adapter, 1, 0, words.data()), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWriteEepromBuffer16(Adapter, 1, 2, nullptr), KEL_INVALID_PARAMETER);
    dword = 0;
    EXPECT_EQ(KelReadFlashImage(Adapter, reinterpret_cast<uint8_t*>(words.data()), &dword, nullptr),
              KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetFlashModuleSize(Adapter, 38, &dword), KEL_INVALID_PARAMETER);
}

TEST_F(NvmFrontEndTest, EepromTracesNameTheWordAndTheFailure)
{
    Adapter->Operations.KelReadEeprom16 = ReadWord;
    Adapter->Operations.KelWriteEeprom16 = WriteWord;
    Module.Eeprom[5] = 0x1234;
    Module.EepromFailures[6] = 0xC86A0A02;
    DebugLines lines(KEL_DEBUG_EEPROM_ACCESS);
    uint16_t value = 0;
    EXPECT_EQ(KelReadEeprom16(Adapter, 5, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(KelReadEeprom16(Adapter, 6, &value), 0xC86A0A02);
    EXPECT_EQ(KelWriteEeprom16(Adapter, 7, 0xABCD), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Read 0x1234 from word 0x0005"));
    EXPECT_TRUE(lines.Has("Read from word 6 failed code c86a0a02 Admin Queue command failed"));
    EXPECT_TRUE(lines.Has("Wrote 0xabcd to word 7"));
}

TEST_F(NvmFrontEndTest, MacAddressFallbackUsesWordsZeroToTwoAndStopsAtTheFirstFailure)
{
    Adapter->Operations.KelReadEeprom16 = ReadWord;
    Adapter->Operations.KelWriteEeprom16 = WriteWord;
    Module.Eeprom[0] = 0x2211;
    Module.Eeprom[1] = 0x4433;
    Module.Eeprom[2] = 0x6655;
    std::array<uint8_t, 6> mac = {};
    EXPECT_EQ(KelReadMacAddressFromEeprom(Adapter, 0, mac.data()), KEL_SUCCESS);
    EXPECT_EQ(mac, (std::array<uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(KelReadMacAddressFromEeprom(Adapter, 1, mac.data()), 0xC86A2026);
    EXPECT_EQ(KelReadMacAddressFromEeprom(Adapter, 3, mac.data()), KEL_STATUS_NOT_IMPLEMENTED);

    // A failing middle word is the answer even though the last one would succeed.
    Module.EepromFailures[1] = 0xC86A0A02;
    mac.fill(0xEE);
    EXPECT_EQ(KelReadMacAddressFromEeprom(Adapter, 0, mac.data()), 0xC86A0A02);
    EXPECT_EQ(mac[0], 0xEE);
    const std::array<uint8_t, 6> newMac = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(KelWriteMacAddressToEeprom(Adapter, 0, newMac.data()), 0xC86A0A02);
    EXPECT_EQ(Module.EepromWrites, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Module.Eeprom[0], 0x0201);
}

TEST_F(NvmFrontEndTest, GenericEraseAndPartNumberFallbacks)
{
    Adapter->Operations.KelReadEeprom16 = ReadWord;
    Adapter->Operations.KelWriteEeprom16 = WriteWord;
    EXPECT_EQ(KelEraseEeprom(Adapter), KEL_STATUS_NOT_IMPLEMENTED);  // size slot empty
    Adapter->Operations.KelGetEepromSize = EepromSize;
    Module.EepromFailures[3] = 0xC86A0A02;
    EXPECT_EQ(KelEraseEeprom(Adapter), 0xC86A0A02);
    EXPECT_EQ(Module.EepromWrites, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Module.Eeprom[2], 0xFFFF);
    Module.EepromFailures.clear();
    Module.Eeprom.clear();
    EXPECT_EQ(KelEraseEeprom(Adapter), KEL_STATUS_NOT_IMPLEMENTED);

    Module.Eeprom = std::vector<uint16_t>(10, 0);
    Module.Eeprom[8] = 0x00AB;
    Module.Eeprom[9] = 0xCDEF;
    uint32_t partNumber = 0;
    EXPECT_EQ(KelReadPartNumber(Adapter, &partNumber), KEL_SUCCESS);
    EXPECT_EQ(partNumber, 0x00ABCDEFu);
    Module.EepromFailures[9] = 0xC86A0A04;
    partNumber = 7;
    EXPECT_EQ(KelReadPartNumber(Adapter, &partNumber), 0xC86A0A04);
    EXPECT_EQ(partNumber, 7u);
}

TEST_F(NvmFrontEndTest, FlashSizeAndIdFallBackToTheStoredDescription)
{
    Adapter->FlashInfo.FlashId = 0xFFFF;
    Adapter->FlashInfo.FlashSize = 0x8000;
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Adapter, &size), KEL_STATUS_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(size, 0x8000u);
    KEL_FLASH_INFO info = {};
    EXPECT_EQ(KelGetFlashInfoStructure(Adapter, &info), KEL_STATUS_FLASH_DOES_NOT_EXIST);

    Adapter->FlashInfo.FlashId = 0x1234;
    Adapter->FlashInfo.ImageFlashSize = 0x20000;
    uint16_t id = 0;
    EXPECT_EQ(KelGetFlashId(Adapter, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x1234);
    EXPECT_EQ(KelGetFlashImageSize(Adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x20000u);
    EXPECT_EQ(KelGetFlashInfoStructure(Adapter, &info), KEL_SUCCESS);
    EXPECT_EQ(info.ImageFlashSize, 0x20000u);

    const KEL_ADAPTER_HANDLE released = keltest::ReleasedHandle();
    EXPECT_EQ(KelGetFlashImageSize(released, &size), KEL_STATUS_ADAPTER_HANDLE_INVALID);

    // A module's own answer stands unless it is "not implemented".
    Adapter->Operations.KelGetFlashSize = [](KEL_ADAPTER_HANDLE, uint32_t* Size) {
        *Size = 64;
        return KEL_STATUS(0xC86A0A02);
    };
    EXPECT_EQ(KelGetFlashSize(Adapter, &size), 0xC86A0A02);
    Adapter->Operations.KelGetFlashSize = [](KEL_ADAPTER_HANDLE, uint32_t*) { return KEL_STATUS_NOT_IMPLEMENTED; };
    EXPECT_EQ(KelGetFlashSize(Adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x8000u);
}

TEST_F(NvmFrontEndTest, FlashNames)
{
    std::array<char, 32> text = {};
    uint32_t length = text.size();
    EXPECT_EQ(KelGetFlashPartName(0xE700, nullptr), KEL_STATUS_FLASH_DOES_NOT_EXIST);
    const char* name = nullptr;
    EXPECT_EQ(KelGetFlashPartName(0x1234, &name), KEL_SUCCESS);
    EXPECT_STREQ(name, "Generic JEDEC Flash");

    Adapter->FlashInfo.FlashId = 0;
    EXPECT_EQ(KelGetFlashName(Adapter, text.data(), &length), KEL_STATUS_FLASH_DOES_NOT_EXIST);
    EXPECT_STREQ(text.data(), "No FLASH");
    EXPECT_EQ(length, 8u);

    Adapter->FlashInfo.FlashId = 0x1234;
    length = 8;  // the name is cut to the capacity
    EXPECT_EQ(KelGetFlashName(Adapter, text.data(), &length), KEL_SUCCESS);
    EXPECT_STREQ(text.data(), "Generic");
    EXPECT_EQ(length, 19u);

    Adapter->FlashInfo.PartName = "Stored Part";
    Adapter->FlashInfo.SerialFlashSetUp = 1;
    length = text.size();
    EXPECT_EQ(KelGetFlashName(Adapter, text.data(), &length), KEL_SUCCESS);
    EXPECT_STREQ(text.data(), "Stored Part");
    Adapter->FlashInfo.PartName = "";
    EXPECT_EQ(KelGetFlashName(Adapter, text.data(), &length), KEL_STATUS_FLASH_DOES_NOT_EXIST);
    EXPECT_STREQ(text.data(), "No FLASH");
    EXPECT_EQ(KelGetFlashName(Adapter, text.data(), nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(NvmFrontEndTest, WordReadsAssembleBytesWhenTheModuleCannotReachTheIndex)
{
    GiveFlash(8, 8);
    Adapter->Operations.KelReadFlash16 = OutOfRange16;
    Adapter->Operations.KelReadFlash32 = OutOfRange32;
    Module.Flash = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    uint32_t dword = 0;
    uint16_t word = 0;
    EXPECT_EQ(KelReadFlash32(Adapter, 1, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, 0x55443322u);
    EXPECT_EQ(KelReadFlash16(Adapter, 6, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x8877);
    Module.FlashFailures[3] = 0xC86A2052;
    dword = 9;
    EXPECT_EQ(KelReadFlash32(Adapter, 1, &dword), 0xC86A2052);
    EXPECT_EQ(dword, 9u);
}

TEST_F(NvmFrontEndTest, FlashOwnershipBookkeeping)
{
    Adapter->Operations.KelAcquireFlashOwnership = Acquire;
    Adapter->Operations.KelReleaseFlashOwnership = Release;
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(KelReleaseFlashOwnership(Adapter), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Warning! Trying to release FLASH ownership that was not acquired!"));
    EXPECT_TRUE(Module.Calls.empty());

    EXPECT_EQ(KelAcquireFlashOwnership(Adapter, false), KEL_SUCCESS);
    EXPECT_EQ(KelAcquireFlashOwnership(Adapter, false), KEL_SUCCESS);  // held: no module call
    EXPECT_EQ(KelAcquireFlashOwnership(Adapter, true), KEL_SUCCESS);   // read released first
    EXPECT_EQ(Module.Calls, (std::vector<std::string>{"acquire read", "release", "acquire write"}));
    EXPECT_EQ(Adapter->FlashInfo.ReadOwnership, 0);
    EXPECT_EQ(Adapter->FlashInfo.WriteOwnership, 1);
    EXPECT_TRUE(lines.Has("Warning! Trying to reacquire FLASH ownership!"));

    // A refused release keeps the flag, so the next release asks again.
    Module.SlotAnswer = 0xC86A0A02;
    EXPECT_EQ(KelReleaseFlashOwnership(Adapter), 0xC86A0A02);
    EXPECT_EQ(Adapter->FlashInfo.WriteOwnership, 1);
    Module.SlotAnswer = KEL_SUCCESS;
    EXPECT_EQ(KelReleaseFlashOwnership(Adapter), KEL_SUCCESS);
    EXPECT_EQ(Adapter->FlashInfo.WriteOwnership, 0);
}

TEST_F(NvmFrontEndTest, ModuleAndPartChecks)
{
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    std::array<uint8_t, 4> buffer = {};
    Adapter->Operations.KelIsFlashModuleSupported = ModuleSupported;
    EXPECT_EQ(KelReadFlashModule(Adapter, 38, 0, buffer.data(), 4), 0xC86A201F);
    EXPECT_TRUE(lines.Has("Error: FLASH Module 38 is not supported by this device."));
    EXPECT_EQ(KelReadFlashModule(Adapter, 39, 0, nullptr, 4), KEL_INVALID_PARAMETER);

    Adapter->FlashInfo.FlashId = 288;
    Adapter->Operations.KelEraseFlashRegion = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t) { return KEL_SUCCESS; };
    EXPECT_EQ(KelEraseFlashRegion(Adapter, 0x1F000, 0x1000), KEL_SUCCESS);
    EXPECT_EQ(KelEraseFlashRegion(Adapter, 0x1F000, 0x1001), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(KelEraseFlashRegion(Adapter, 0xFFFFFFFF, 2), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);  // no wrap
    EXPECT_EQ(KelUpdateFlashModule(Adapter, 2, buffer.data(), 4), 0xC86A2053);
    EXPECT_EQ(KelWriteSharedFlashImageEx(Adapter, buffer.data(), 4, 0, RecordProgress), 0xC86A2053);

    Adapter->FlashInfo.FlashId = 0x1234;
    static uint32_t updateOffset = 1;
    Adapter->Operations.KelUpdateFlashModule = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t Offset, const uint8_t*,
                                                  uint32_t) {
        updateOffset = Offset;
        return KEL_SUCCESS;
    };
    EXPECT_EQ(KelUpdateFlashModule(Adapter, 38, buffer.data(), 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelUpdateFlashModule(Adapter, 2, buffer.data(), 4), KEL_SUCCESS);
    EXPECT_EQ(updateOffset, 0u);
    // No image: nothing to write, the progress still ends at 100.
    EXPECT_EQ(KelWriteSharedFlashImageEx(Adapter, nullptr, 0, 0, RecordProgress), KEL_SUCCESS);
    EXPECT_EQ(KelWriteSharedFlashImageEx(Adapter, buffer.data(), 4, 0, RecordProgress), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{100}));
}

TEST_F(NvmFrontEndTest, GenericFlashVerificationCoversWindowAndBitBangPart)
{
    GiveFlash(2500, 2000);
    std::vector<uint8_t> image = Module.Flash;
    uint32_t failing = 0xFFFFFFFF;
    EXPECT_EQ(_KelGenericVerifyFlash(Adapter, 0, image.data(), 2500, &failing, RecordProgress), KEL_SUCCESS);
    EXPECT_EQ(failing, 0xFFFFFFFFu);
    // The bit-bang read goes on from 80 % and reports every 50 bytes.
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{0, 40, 82, 84, 86, 88, 90, 92, 94, 96, 98, 100}));
    EXPECT_EQ(Module.Calls, (std::vector<std::string>{"acquire read", "release"}));
    ASSERT_EQ(Module.SerialPart->Commands.size(), 1u);
    EXPECT_EQ(Module.SerialPart->Commands[0].Opcode, 0x03);
    EXPECT_EQ(Module.SerialPart->Commands[0].Address, 2000u);
    EXPECT_EQ(Adapter->FlashInfo.ReadOwnership, 0);

    struct Case {
        const char* Name;
        uint32_t Corrupt;  // image offset changed, or none
        uint32_t ReadFails;
        bool PartOnLines;
        KEL_STATUS Expected;
        uint32_t Offset;
    };
    const Case cases[] = {
        {"window mismatch", 1500, 0xFFFFFFFF, true, 0xC86A2010, 1500},
        {"window read fails", 0xFFFFFFFF, 10, true, 0xC86A2052, 10},
        {"bit-bang mismatch", 2300, 0xFFFFFFFF, true, 0xC86A2010, 2300},
        {"nothing on the bit-bang lines", 0xFFFFFFFF, 0xFFFFFFFF, false, 0xC86A2010, 2000},
    };
    for (const Case& test : cases) {
        std::vector<uint8_t> changed = image;
        if (test.Corrupt < changed.size()) {
            changed[test.Corrupt] ^= 0xFF;
        }
        Module.FlashFailures.clear();
        if (test.ReadFails != 0xFFFFFFFF) {
            Module.FlashFailures[test.ReadFails] = 0xC86A0A02;
        }
        PutPartOnLines(test.PartOnLines);
        Module.Calls.clear();
        failing = 0;
        EXPECT_EQ(_KelGenericVerifyFlash(Adapter, 0, changed.data(), 2500, &failing, nullptr), test.Expected)
            << test.Name;
        EXPECT_EQ(failing, test.Offset) << test.Name;
        EXPECT_EQ(Module.Calls.at(1), "release") << test.Name;
        EXPECT_EQ(Adapter->FlashInfo.ReadOwnership, 0) << test.Name;
    }

    // An image larger than the whole flash, and an empty one (nothing to divide by).
    EXPECT_EQ(_KelGenericVerifyFlash(Adapter, 0, image.data(), 2501, &failing, nullptr), 0xC86A203F);
    ProgressSeen.clear();
    EXPECT_EQ(_KelGenericVerifyFlash(Adapter, 0, image.data(), 0, &failing, RecordProgress), KEL_SUCCESS);
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{100}));
}

TEST_F(NvmFrontEndTest, VerifyNvmFallsBackToTheFlashVerificationAndNamesModule40)
{
    GiveFlash(16, 16);
    Adapter->Operations.KelVerifyFlash = _KelGenericVerifyFlash;
    std::vector<uint8_t> image = Module.Flash;
    image[3] ^= 1;
    uint32_t module = 0;
    uint32_t offset = 0;
    EXPECT_EQ(KelVerifyNvm(Adapter, image.data(), 16, &module, &offset, nullptr), 0xC86A2010);
    EXPECT_EQ(module, 40u);
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(KelVerifyNvm(Adapter, nullptr, 16, &module, &offset, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(NvmFrontEndTest, GenericModuleVerificationOfASmallModule)
{
    GiveFlash(9, 9);
    Adapter->Operations.KelIsFlashModuleSupported = ModuleSupported;
    Adapter->Operations.KelGetFlashModuleSize = ModuleSize;
    Adapter->Operations.KelGetModuleFromComboImage = ModuleFromImage;
    Adapter->Operations.KelReadFlashModule = ReadModule;
    Module.ModuleFlashSize = 5;
    // The image's module (bytes 4-8) is the flash's first five bytes.
    std::vector<uint8_t> image = {0, 0, 0, 0};
    image.insert(image.end(), Module.Flash.begin(), Module.Flash.begin() + 5);
    uint32_t offset = 0xFFFFFFFF;
    EXPECT_EQ(KelVerifyNvmModule(Adapter, image.data(), 9, 2, &offset, RecordModuleProgress), KEL_SUCCESS);
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{20, 40, 60, 80, 100}));  // five bytes still report
    EXPECT_EQ(ModuleRemainders.back(), 0u);

    image[6] ^= 1;
    EXPECT_EQ(KelVerifyNvmModule(Adapter, image.data(), 9, 2, &offset, nullptr), 0xC86A2010);
    EXPECT_EQ(offset, 2u);
    Module.ModuleFlashSize = 4;
    EXPECT_EQ(KelVerifyNvmModule(Adapter, image.data(), 9, 2, &offset, nullptr), 0xC86A201B);
    EXPECT_EQ(_KelGenericVerifyNvmModule(Adapter, image.data(), 9, 2, nullptr, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(NvmFrontEndTest, ShadowRamImageCopyKeepsTheAddressWordsUnlessAsked)
{
    static uint32_t sizeWordCount = 0;
    Adapter->Operations.KelUpdateEepromSizeWord = [](KEL_ADAPTER_HANDLE, uint16_t*, uint32_t Count) {
        sizeWordCount = Count;
        return KEL_SUCCESS;
    };
    std::array<uint16_t, 6> source = {1, 2, 3, 4, 5, 6};
    std::array<uint16_t, 5> destination = {9, 9, 9, 9, 9};
    EXPECT_EQ(_KelGenericWriteShadowRamImageToBuffer(Adapter, source.data(), 6, false, destination.data(), 5),
              KEL_SUCCESS);
    EXPECT_EQ(destination, (std::array<uint16_t, 5>{9, 9, 9, 4, 5}));
    EXPECT_EQ(sizeWordCount, 5u);
    EXPECT_EQ(_KelGenericWriteShadowRamImageToBuffer(Adapter, source.data(), 6, true, destination.data(), 5),
              KEL_SUCCESS);
    EXPECT_EQ(destination, (std::array<uint16_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(_KelGenericWriteShadowRamImageToBuffer(Adapter, nullptr, 6, true, destination.data(), 5), 0xC86A200B);
}

}  // namespace
}  // namespace kel_nvm_front_end_test

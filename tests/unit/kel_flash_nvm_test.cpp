// NVM verification module by module, the shared image write, and module 3's flash read,
// image read and verify through the native driver, on an adapter whose module slots
// place NVM modules in a simulated flash and whose flash slots read it through the window.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/flash_board_fixture.h"

namespace kel_flash_nvm_test {
namespace {

using flashtest::BoardOptions;
using flashtest::FlashBoard;
using flashtest::Pattern;
using flashtest::ProgressSeen;
using flashtest::RecordProgress;
using keltest::DebugLines;

// Module m of an image or of the flash: 0x200 bytes at m × 0x1000 + 0x100; the modules in
// Empty have no pointer in the image.
constexpr uint32_t MODULE_BYTES = 0x200;
uint32_t ModuleStart(uint32_t Module) { return Module * 0x1000 + 0x100; }

struct ModuleSlots {
    std::set<uint32_t> Supported;
    std::set<uint32_t> Empty;
    std::vector<uint8_t>* Flash = nullptr;
    std::vector<uint32_t> Verified;  // modules read back from the flash
    std::vector<uint32_t> Updated;
    std::map<uint32_t, KEL_STATUS> UpdateFails;
    std::vector<uint16_t> EepromWords;
    uint32_t EepromLength = 0;
    uint8_t EepromReplace = 0xEE;
    std::vector<uint32_t> CrcUpdates;  // word counts the CRC slot was called with
};
ModuleSlots Slots;

void InstallModuleSlots(KEL_ADAPTER_HANDLE Handle, std::vector<uint8_t>& Flash)
{
    Slots = ModuleSlots{};
    Slots.Flash = &Flash;
    KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
    ops.KelIsFlashModuleSupported = [](KEL_ADAPTER_HANDLE, uint32_t Module) { return Slots.Supported.count(Module) != 0; };
    ops.KelGetFlashModuleSize = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t* Size) {
        *Size = MODULE_BYTES;
        return KEL_SUCCESS;
    };
    ops.KelGetModuleFromComboImage = [](KEL_ADAPTER_HANDLE, uint32_t Module, void* Image, uint32_t, void** Data,
                                        uint32_t* Size) {
        if (Slots.Empty.count(Module) != 0) {
            return KEL_STATUS_FLASH_REGION_EMPTY;
        }
        *Data = static_cast<uint8_t*>(Image) + ModuleStart(Module);
        *Size = MODULE_BYTES;
        return KEL_SUCCESS;
    };
    ops.KelReadFlashModule = [](KEL_ADAPTER_HANDLE, uint32_t Module, uint32_t Offset, uint8_t* Buffer, uint32_t Size) {
        Slots.Verified.push_back(Module);
        std::copy_n(Slots.Flash->begin() + ModuleStart(Module) + Offset, Size, Buffer);
        return KEL_SUCCESS;
    };
    ops.KelUpdateFlashModule = [](KEL_ADAPTER_HANDLE, uint32_t Module, uint32_t, const uint8_t*, uint32_t) {
        Slots.Updated.push_back(Module);
        return Slots.UpdateFails.count(Module) != 0 ? Slots.UpdateFails[Module] : KEL_SUCCESS;
    };
    ops.KelWriteSharedEepromImage = [](KEL_ADAPTER_HANDLE, uint16_t* Words, uint32_t Length, uint8_t Replace, uint8_t,
                                       uint16_t*) {
        Slots.EepromWords.assign(Words, Words + Length / 2);
        Slots.EepromLength = Length;
        Slots.EepromReplace = Replace;
        return KEL_SUCCESS;
    };
    // The CRC slot marks the image it updated in its first word.
    ops.KelUpdateManageabilityCrcs = [](KEL_ADAPTER_HANDLE, uint16_t* Image, uint32_t Words, uint8_t) {
        Slots.CrcUpdates.push_back(Words);
        Image[0] = 0xC0DE;
        return KEL_SUCCESS;
    };
}

class FlashNvmTest : public ::testing::Test {
protected:
    void SetUp() override { ProgressSeen.clear(); }
};

TEST_F(FlashNvmTest, VerifyChecksEverySupportedModuleButTwentyTwo)
{
    BoardOptions options;
    options.FlashBytes = 0x20000;
    FlashBoard board(options);
    board.Bytes() = Pattern(0x20000);
    InstallModuleSlots(board.Handle(), board.Bytes());
    Slots.Supported = {3, 7, 22, 27};
    Slots.Empty = {27};
    const std::vector<uint8_t> image = board.Bytes();
    uint32_t failedModule = 0;
    uint32_t failedOffset = 0;
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    ASSERT_EQ(KelGenericVerifyNvm(board.Handle(), image.data(), 0x20000, &failedModule, &failedOffset, RecordProgress),
              KEL_SUCCESS);
    EXPECT_EQ(Slots.Verified, (std::vector<uint32_t>{3, 7}));
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{33, 66, 100}));
    EXPECT_TRUE(lines.Has("KelGenericVerifyNvm: Warning 0xC86A2036 - Empty module 27 pointer"));

    std::vector<uint8_t> changed = image;
    changed[ModuleStart(7) + 0x42] ^= 1;
    EXPECT_EQ(KelGenericVerifyNvm(board.Handle(), changed.data(), 0x20000, &failedModule, &failedOffset, nullptr),
              0xC86A2010);
    EXPECT_EQ(failedModule, 7u);
    EXPECT_EQ(failedOffset, 0x42u);
    EXPECT_TRUE(lines.Has("KelGenericVerifyNvm: Error 0xC86A2010 - module 7 verification failed"));

    Slots.Supported = {};
    EXPECT_EQ(KelGenericVerifyNvm(board.Handle(), image.data(), 0x20000, nullptr, nullptr, nullptr), KEL_SUCCESS);
}

// A 1 MB flash with an EEPROM of the kind shared images are for.
struct SharedImageBoard : FlashBoard {
    SharedImageBoard() : FlashBoard(BoardOptions{})
    {
        Handle()->FlashInfo.FlashSize = 0x100000;
        Handle()->EepromInfo.Size = 0x800;
        Handle()->EepromInfo.Type = 2;
        InstallModuleSlots(Handle(), Bytes());
        Slots.Supported = {0, 5, 7, 22};
    }
};

TEST_F(FlashNvmTest, SharedImagesWriteTheEepromAndTheOtherModules)
{
    SharedImageBoard board;
    std::vector<uint8_t> image = Pattern(0x100000);
    ASSERT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), image.data(), 0x100000, RecordProgress), KEL_SUCCESS);
    EXPECT_EQ(Slots.CrcUpdates, (std::vector<uint32_t>{0x80000}));
    EXPECT_EQ(image[0], 0xDE);  // the caller's image leaves with its CRCs updated
    EXPECT_EQ(image[1], 0xC0);
    EXPECT_EQ(Slots.Updated, (std::vector<uint32_t>{5, 7, 22}));
    EXPECT_EQ(Slots.EepromLength, MODULE_BYTES);
    EXPECT_EQ(Slots.EepromReplace, 0);
    EXPECT_EQ(Slots.EepromWords[0], image[0x100] | image[0x101] << 8);
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{0, 25, 50, 75, 100}));

    Slots.Updated.clear();
    ASSERT_EQ(KelGenericWriteSharedFlashImageEx(board.Handle(), image.data(), 0x100000, 0x6, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Slots.Updated, (std::vector<uint32_t>{5, 22}));  // module 7 left as it is
    EXPECT_EQ(Slots.EepromReplace, 1);
}

TEST_F(FlashNvmTest, SharedImageRefusals)
{
    SharedImageBoard board;
    std::vector<uint8_t> image = Pattern(0x100001);
    EXPECT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), image.data(), 0xFFFFF, nullptr), 0xC86A2010);
    EXPECT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), image.data(), 0x100001, nullptr), 0xC86A2010);
    EXPECT_TRUE(Slots.CrcUpdates.empty());
    EXPECT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), nullptr, 0x100000, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGenericWriteSharedFlashImage(keltest::ReleasedHandle(), image.data(), 0x100000, nullptr),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);

    // The first module that fails ends the write; those before it stay written.
    Slots.UpdateFails[7] = 0xC86A2051;
    EXPECT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), image.data(), 0x100000, nullptr), 0xC86A2051);
    EXPECT_EQ(Slots.Updated, (std::vector<uint32_t>{5, 7}));
    Slots.Empty = {5};
    EXPECT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), image.data(), 0x100000, nullptr), 0xC86A2010);

    board.Handle()->EepromInfo.Type = 1;
    EXPECT_EQ(KelGenericWriteSharedFlashImage(board.Handle(), image.data(), 0x100000, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
}

// ---- module 3 through the native driver ----

// Module 3's flash read slots over the window of a 64 KB flash.
struct NativeFlashBoard : FlashBoard {
    NativeFlashBoard() : FlashBoard([] {
        BoardOptions options;
        options.FlashBytes = 0x10000;
        options.WindowBytes = 0x10000;
        return options;
    }())
    {
        Bytes() = Pattern(0x10000);
        UseWindowSlots();
    }
};

TEST_F(FlashNvmTest, NativeReadsGiveOwnershipBackEvery4096Dwords)
{
    NativeFlashBoard board;
    std::vector<uint32_t> buffer(0x5000 / 4);
    ASSERT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0x100, 0x5000, buffer.data(), RecordProgress),
              KEL_SUCCESS);
    EXPECT_TRUE(std::equal(reinterpret_cast<const uint8_t*>(buffer.data()),
                           reinterpret_cast<const uint8_t*>(buffer.data()) + 0x5000, board.Bytes().begin() + 0x100));
    ASSERT_EQ(board.Ownership.size(), 4u);
    EXPECT_FALSE(board.Ownership[0].Write);
    EXPECT_GE(board.Ownership[2].Nanoseconds - board.Ownership[1].Nanoseconds, 5000000u);
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{80}));

    // A count that is no multiple of 4 fills exactly that many bytes.
    std::vector<uint32_t> small(3, 0xAAAAAAAA);
    ASSERT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0x20, 10, small.data(), nullptr), KEL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(small.data())[9], board.Bytes()[0x29]);
    EXPECT_EQ(small[2] >> 16, 0xAAAAu);
    // No bytes, no progress to divide.
    ProgressSeen.clear();
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0, 0, small.data(), RecordProgress), KEL_SUCCESS);
    EXPECT_TRUE(ProgressSeen.empty());
}

TEST_F(FlashNvmTest, NativeReadsStopAtTheWindowAndWithoutOwnershipSlots)
{
    NativeFlashBoard board;
    board.Handle()->FlashInfo.ImageFlashSize = 0x20000;  // the window shows half of it
    std::vector<uint32_t> buffer(2, 0xAAAAAAAA);
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    ASSERT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0xFFFA, 8, buffer.data(), nullptr), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("FlashSize 10000"));
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(buffer.data())[5], board.Bytes()[0xFFFF]);
    EXPECT_EQ(buffer[1] >> 16, 0xAAAAu);
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0x10000, 4, buffer.data(), nullptr), 0xC86A200F);
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0x1FFFE, 4, buffer.data(), nullptr), KEL_INVALID_PARAMETER);

    board.Handle()->Operations.KelAcquireFlashOwnership = nullptr;
    board.Handle()->Operations.KelReleaseFlashOwnership = nullptr;
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0, 8, buffer.data(), nullptr), KEL_SUCCESS);
    board.Handle()->Operations.KelAcquireFlashOwnership = [](KEL_ADAPTER_HANDLE, bool) { return KEL_STATUS(0xC86A0A02); };
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashData(board.Handle(), 0, 8, buffer.data(), nullptr), 0xC86A0A02);
}

TEST_F(FlashNvmTest, NativeImageRead)
{
    NativeFlashBoard board;
    std::vector<uint32_t> buffer(0x4000);
    uint32_t size = 0x20000;
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashImage(board.Handle(), buffer.data(), &size, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(size, 0x10000u);
    size = 0x8000;
    EXPECT_EQ(_KelTolvaBaseDriverReadFlashImage(board.Handle(), buffer.data(), &size, nullptr), 0xC86A0002);
    EXPECT_EQ(size, 0x10000u);
    ASSERT_EQ(_KelTolvaBaseDriverReadFlashImage(board.Handle(), buffer.data(), &size, nullptr), KEL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(buffer.data())[0xFFFF], board.Bytes()[0xFFFF]);
}

TEST_F(FlashNvmTest, NativeVerify)
{
    NativeFlashBoard board;
    std::vector<uint8_t> image = board.Bytes();
    uint32_t failing = 0;
    DebugLines lines(KEL_DEBUG_FLASH_FAILURE);
    EXPECT_EQ(_KelTolvaBaseDriverVerifyFlash(board.Handle(), 0, image.data(), 0xFFFF, &failing, nullptr),
              KEL_INVALID_PARAMETER);
    EXPECT_TRUE(lines.Has("There is a mismatch between flash and file sizes"));
    EXPECT_EQ(board.WindowReads, 0u);

    ASSERT_EQ(_KelTolvaBaseDriverVerifyFlash(board.Handle(), 0, image.data(), 0x10000, &failing, RecordProgress),
              KEL_SUCCESS);
    EXPECT_EQ(board.Takes(), 16u);  // given back every 4096 bytes
    EXPECT_EQ(ProgressSeen.size(), 66u);
    image[0x9000] ^= 0x80;
    EXPECT_EQ(_KelTolvaBaseDriverVerifyFlash(board.Handle(), 0, image.data(), 0x10000, &failing, nullptr), 0xC86A2010);
    EXPECT_EQ(failing, 0x9000u);
    board.Handle()->Operations.KelReadFlash8 = [](KEL_ADAPTER_HANDLE, uint32_t, uint8_t*) { return KEL_STATUS(0xC86A0A02); };
    EXPECT_EQ(_KelTolvaBaseDriverVerifyFlash(board.Handle(), 0, image.data(), 0x10000, &failing, nullptr), 0xC86A2052);
    EXPECT_EQ(failing, 0u);
}

TEST_F(FlashNvmTest, SecurityCheckSlot)
{
    FlashBoard board;
    uint8_t disabled = 7;
    EXPECT_EQ(KelIsFlashSecurityCheckDisabled(board.Handle(), nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelIsFlashSecurityCheckDisabled(board.Handle(), &disabled), KEL_STATUS_NOT_IMPLEMENTED);
    board.Handle()->Operations.KelIsFlashSecurityCheckDisabled = [](KEL_ADAPTER_HANDLE, uint8_t* Disabled) {
        *Disabled = 1;
        return KEL_SUCCESS;
    };
    ASSERT_EQ(KelIsFlashSecurityCheckDisabled(board.Handle(), &disabled), KEL_SUCCESS);
    EXPECT_EQ(disabled, 1);
}

}  // namespace
}  // namespace kel_flash_nvm_test

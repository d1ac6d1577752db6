// OTP through the public functions on a simulated adapter whose module is a stand-in:
// words whose bits only go from 0 to 1, lock groups that stay locked, and the generic
// size, buffer and free-space services in the slots a module puts them in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kel/src/kelotp.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_hooked_adapter.h"

namespace kel_otp_test {
namespace {

constexpr KEL_STATUS CannotUpdate = 0xC86A1008;
constexpr KEL_STATUS NotEnabled = 0xC86A0005;

// The stand-in's OTP: one-way words and lock groups.
struct OtpModel {
    std::vector<uint32_t> Words;
    std::vector<bool> Locked;  // one per group
    uint8_t WordsPerLock = 4;
    bool Available = true;
    int Writes = 0;
    int LockSets = 0;

    uint32_t Group(uint32_t Offset) const { return WordsPerLock != 0 ? Offset / 4 / WordsPerLock : 0; }
};
OtpModel Model;

KEL_STATUS StandInDetect(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }
KEL_STATUS StandInAvailable(KEL_ADAPTER_HANDLE, bool* Available)
{
    *Available = Model.Available;
    return KEL_SUCCESS;
}
KEL_STATUS StandInRead32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
{
    *Value = Model.Words.at(Offset / 4);
    return KEL_SUCCESS;
}
KEL_STATUS StandInWrite32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
{
    if (Model.WordsPerLock != 0 && Model.Locked.at(Model.Group(Offset))) {
        return CannotUpdate;
    }
    Model.Words.at(Offset / 4) |= Value;  // programming sets bits, nothing clears them
    Model.Writes++;
    return KEL_SUCCESS;
}
KEL_STATUS StandInGetLock(KEL_ADAPTER_HANDLE, uint32_t Offset, bool* Locked)
{
    *Locked = Model.WordsPerLock != 0 && Model.Locked.at(Model.Group(Offset));
    return KEL_SUCCESS;
}
KEL_STATUS StandInSetLock(KEL_ADAPTER_HANDLE, uint32_t Offset, bool)
{
    Model.Locked.at(Model.Group(Offset)) = true;
    Model.LockSets++;
    return KEL_SUCCESS;
}
KEL_STATUS StandInProtection(KEL_ADAPTER_HANDLE, uint32_t* Protection)
{
    *Protection = static_cast<uint32_t>(std::count(Model.Locked.begin(), Model.Locked.end(), true));
    return KEL_SUCCESS;
}

void InstallStandIn(KEL_ADAPTER_STRUCTURE& Adapter)
{
    Adapter.Otp.BytesPerWord = 4;
    Adapter.Otp.WordCount = static_cast<uint16_t>(Model.Words.size());
    Adapter.Otp.WordsPerLockBit = Model.WordsPerLock;
    Adapter.Otp.Geometry[0] = 0x1234;
    KEL_ADAPTER_OPERATIONS& ops = Adapter.Operations;
    ops.KelDetectOtp = StandInDetect;
    ops.KelIsOtpAvailable = StandInAvailable;
    ops.KelGetOtpSize = _KelGetOtpSize;
    ops.KelReadOtp = _KelReadOtp;
    ops.KelWriteOtp = _KelWriteOtp;
    ops.KelReadOtp32 = StandInRead32;
    ops.KelWriteOtp32 = StandInWrite32;
    ops.KelGetOtpLockBit = StandInGetLock;
    ops.KelSetOtpLockBit = StandInSetLock;
    ops.KelGetOtpProtectionStatus = StandInProtection;
    ops.KelGetAvailableOtpSize = _KelGetAvailableOtpSize;
}

class KelOtpTest : public keltest::HookedAdapterTest {
protected:
    void SetUp() override
    {
        HookedAdapterTest::SetUp();
        Start();
    }
    // 16 words in groups of 4 unless said otherwise.
    KEL_ADAPTER_HANDLE Open(uint16_t Words = 16, uint8_t WordsPerLock = 4)
    {
        Model = OtpModel{};
        Model.Words.assign(Words, 0);
        Model.WordsPerLock = WordsPerLock;
        Model.Locked.assign(WordsPerLock != 0 ? (Words + WordsPerLock - 1) / WordsPerLock : 0, false);
        return OpenWithSlots(InstallStandIn);
    }
};

TEST_F(KelOtpTest, WordWritesOnlySetBitsAndOnlyWhenTheyChangeSomething)
{
    KEL_ADAPTER_HANDLE handle = Open();
    Model.Words[1] = 0x0000000F;
    struct Case {
        const char* Name;
        uint32_t Offset;
        uint32_t Value;
        KEL_STATUS Expected;
        int Writes;
        uint32_t WordAfter;
    };
    const Case cases[] = {
        {"the value already stored", 4, 0x0000000F, KEL_SUCCESS, 0, 0x0F},
        {"a set bit would be cleared", 4, 0x000000F0, CannotUpdate, 0, 0x0F},
        {"bits are added", 4, 0x000000FF, KEL_SUCCESS, 1, 0xFF},
        {"an offset inside a word", 2, 0x1, KEL_INVALID_PARAMETER, 0, 0xFF},
        {"past the end", 64, 0x1, KEL_INVALID_PARAMETER, 0, 0xFF},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Model.Writes = 0;
        EXPECT_EQ(KelWriteOtp32(handle, item.Offset, item.Value), item.Expected);
        EXPECT_EQ(Model.Writes, item.Writes);
        EXPECT_EQ(Model.Words[1], item.WordAfter);
    }
    uint32_t value = 0;
    EXPECT_EQ(KelReadOtp32(handle, 2, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadOtp32(handle, 64, &value), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelReadOtp32(handle, 4, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xFFu);
    EXPECT_EQ(KelReadOtp32(handle, 4, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadOtp32(keltest::ReleasedHandle(), 4, &value), KEL_INVALID_PARAMETER);

    Model.Available = false;
    EXPECT_EQ(KelReadOtp32(handle, 4, &value), NotEnabled);
    EXPECT_EQ(KelWriteOtp32(handle, 4, 0xFFF), NotEnabled);
    uint32_t protection = 0;
    EXPECT_EQ(KelGetOtpProtectionStatus(handle, &protection), NotEnabled);
    EXPECT_EQ(KelGetAvailableOtpSize(handle, &protection), NotEnabled);
    KEL_OTP_INFO info{};
    EXPECT_EQ(KelGetOtpInfoStructure(handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.WordCount, 0);  // not available: nothing handed out
    Model.Available = true;
    ASSERT_EQ(KelGetOtpInfoStructure(handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.BytesPerWord, 4);
    EXPECT_EQ(info.WordCount, 16);
    EXPECT_EQ(info.WordsPerLockBit, 4);
    EXPECT_EQ(info.Geometry, 0x1234u);
}

TEST_F(KelOtpTest, LocksAreForGood)
{
    KEL_ADAPTER_HANDLE handle = Open();
    Model.Locked[1] = true;
    struct Case {
        const char* Name;
        uint32_t Offset;
        bool Lock;
        KEL_STATUS Expected;
        int Sets;
    };
    const Case cases[] = {
        {"lock a locked group", 16, true, KEL_SUCCESS, 0},
        {"unlock a locked group", 20, false, CannotUpdate, 0},
        {"unlock an unlocked group", 0, false, KEL_SUCCESS, 0},
        {"lock an unlocked group", 40, true, KEL_SUCCESS, 1},
        {"past the end", 64, true, KEL_INVALID_PARAMETER, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Model.LockSets = 0;
        EXPECT_EQ(KelSetOtpLockBit(handle, item.Offset, item.Lock), item.Expected);
        EXPECT_EQ(Model.LockSets, item.Sets);
    }
    EXPECT_TRUE(Model.Locked[2]);
    bool locked = false;
    ASSERT_EQ(KelGetOtpLockBit(handle, 44, &locked), KEL_SUCCESS);
    EXPECT_TRUE(locked);
    // A locked group takes no more writes.
    EXPECT_EQ(KelWriteOtp32(handle, 16, 1), CannotUpdate);
}

TEST_F(KelOtpTest, BufferReadAndWriteCheckTheirSpaceAndCarryLockBits)
{
    keltest::DebugLines lines(0x50000);
    KEL_ADAPTER_HANDLE handle = Open();
    std::array<uint8_t, 64> buffer{};
    std::array<uint8_t, 4> locks{};
    uint32_t length = 63;
    uint32_t lockCount = 4;
    EXPECT_EQ(KelReadOtp(handle, buffer.data(), &length, locks.data(), &lockCount), KEL_STATUS_NOT_ENOUGH_SPACE);
    length = 64;
    lockCount = 3;
    EXPECT_EQ(KelReadOtp(handle, buffer.data(), &length, locks.data(), &lockCount), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(KelReadOtp(handle, buffer.data(), &length, locks.data(), nullptr), KEL_INVALID_PARAMETER);

    // The data may reach 8 bytes short of the end; locks are set group by group.
    std::array<uint8_t, 57> tooLong{};
    length = static_cast<uint32_t>(tooLong.size());
    lockCount = 4;
    EXPECT_EQ(KelWriteOtp(handle, tooLong.data(), &length, locks.data(), &lockCount), KEL_STATUS_NOT_ENOUGH_SPACE);
    std::array<uint8_t, 32> data{};
    for (size_t index = 0; index < data.size(); index++) {
        data[index] = static_cast<uint8_t>(index + 1);
    }
    const std::array<uint8_t, 4> lockRequest = {0, 1, 0, 0};
    length = static_cast<uint32_t>(data.size());
    lockCount = 4;
    ASSERT_EQ(KelWriteOtp(handle, data.data(), &length, lockRequest.data(), &lockCount), KEL_SUCCESS);
    EXPECT_EQ(length, 32u);
    EXPECT_EQ(lockCount, 2u);  // the two groups the data covers
    EXPECT_EQ(Model.Words[0], 0x04030201u);
    EXPECT_EQ(Model.Locked, (std::vector<bool>{false, true, false, false}));

    length = 64;
    lockCount = 4;
    ASSERT_EQ(KelReadOtp(handle, buffer.data(), &length, locks.data(), &lockCount), KEL_SUCCESS);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(lockCount, 4u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(buffer[32], 0);
    EXPECT_EQ(locks, (std::array<uint8_t, 4>{0, 1, 0, 0}));

    EXPECT_TRUE(lines.Has("Enter KelReadOtp function"));
    EXPECT_TRUE(lines.Has("Enter _KelReadOtp funtion"));
    EXPECT_TRUE(lines.Has("c86a0002 - Not enough space"));
}

TEST_F(KelOtpTest, AWordCountThatIsNoWholeNumberOfGroupsStaysInsideTheLockBuffer)
{
    KEL_ADAPTER_HANDLE handle = Open(10, 4);  // groups at words 0, 4 and 8
    Model.Locked = {true, false, true};
    std::array<uint8_t, 40> buffer{};
    std::array<uint8_t, 3> locks = {0xEE, 0xEE, 0xEE};
    uint32_t length = 40;
    uint32_t lockCount = 2;  // two whole groups is all the caller must hold
    ASSERT_EQ(KelReadOtp(handle, buffer.data(), &length, locks.data(), &lockCount), KEL_SUCCESS);
    EXPECT_EQ(lockCount, 2u);
    EXPECT_EQ(locks, (std::array<uint8_t, 3>{1, 0, 0xEE}));
}

TEST_F(KelOtpTest, AGeometryWithoutWordsPerLockBitHasNoLockGroups)
{
    KEL_ADAPTER_HANDLE handle = Open(16, 0);
    Model.Words[0] = 1;
    std::array<uint8_t, 64> buffer{};
    std::array<uint8_t, 1> locks{};
    uint32_t length = 64;
    uint32_t lockCount = 0;
    ASSERT_EQ(KelReadOtp(handle, buffer.data(), &length, locks.data(), &lockCount), KEL_SUCCESS);
    EXPECT_EQ(lockCount, 0u);
    uint32_t size = 0;
    ASSERT_EQ(KelGetAvailableOtpSize(handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 44u);
}

TEST_F(KelOtpTest, AvailableSpaceIsTheFirstRunOfFreeWordsBeforeTheLast16Bytes)
{
    struct Case {
        const char* Name;
        std::vector<uint32_t> UsedWords;
        std::vector<uint32_t> LockedGroups;
        uint32_t Expected;
    };
    // 16 words in groups of 4; words 12-15 are not examined.
    const Case cases[] = {
        {"empty", {}, {}, 48},
        {"word 0 used", {0}, {}, 44},
        {"words 0 and 2 used", {0, 2}, {}, 4},
        {"word 5 used", {5}, {}, 20},
        {"group 0 locked", {}, {0}, 32},
        {"group 1 locked", {}, {1}, 16},
        {"only the tail is free", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {}, 0},
        {"everything locked but the tail", {}, {0, 1, 2}, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        KEL_ADAPTER_HANDLE handle = Open();
        for (uint32_t word : item.UsedWords) {
            Model.Words[word] = 0x100;
        }
        for (uint32_t group : item.LockedGroups) {
            Model.Locked[group] = true;
        }
        uint32_t size = 0xFFFF;
        EXPECT_EQ(KelGetAvailableOtpSize(handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, item.Expected);
        Close(handle);
    }
    KEL_ADAPTER_HANDLE handle = Open(4, 4);  // all of it inside the unexamined tail
    uint32_t size = 0xFFFF;
    EXPECT_EQ(KelGetAvailableOtpSize(handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0u);
}

}  // namespace
}  // namespace kel_otp_test

// The simulated module-5 Shadow RAM in two banks, through the public dispatchers: writes reach
// the firmware's working copy (a native single transaction commits it as it stands), the
// checksum update commits it into the other bank, marked valid last, and back into the first
// the same way; a reboot loads the valid bank, and a power loss at any flash write of a
// commit leaves the old words or the new ones, never a mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "sim/qorv/qorv_device.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorv_shadow_ram_bank_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t NativeFlags = 0x70001800;
constexpr uint32_t SecondBank = 0x10000;
// Words the change touches: one in every 4 KB of the Shadow RAM, so that a commit cut short
// would show as a mix. None is a pointer word, the checksum or inside the areas it skips.
constexpr uint32_t FirstChanged = 0x0100;
constexpr uint32_t ChangeStep = 0x0800;

class QorvShadowRamBankTest : public qorvtest::QorvModuleTest {
protected:
    void Bring(bool Native)
    {
        this->Native = Native;
        StartHost(Native ? NativeQuietFlags : DiagnosticOsFlags);
        ASSERT_EQ(Initialize(Native ? NativeFlags : DiagnosticFlags), KEL_SUCCESS);
        ASSERT_EQ(KelGetEepromSize(Handle, &Words), KEL_SUCCESS);
        ASSERT_EQ(Words, 0x8000u);
    }
    // The Shadow RAM as the library reads it.
    std::vector<uint16_t> Read()
    {
        std::vector<uint16_t> words(Words);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, 0, Words, words.data()), KEL_SUCCESS);
        return words;
    }
    // The changed words written and, with Commit, the checksum updated: its status.
    KEL_STATUS Change(const std::vector<uint16_t>& Fresh, bool Commit = true)
    {
        for (uint32_t word = FirstChanged; word < Words; word += ChangeStep) {
            if (KEL_STATUS status = KelWriteEepromBuffer16(Handle, word, 1, &Fresh[word]); status != KEL_SUCCESS) {
                return status;
            }
        }
        return Commit ? KelUpdateEepromChecksum(Handle) : KEL_SUCCESS;
    }
    // What vornsim reboot does, then the library brought up again.
    void Reboot()
    {
        std::string error;
        ASSERT_TRUE(sim::QorvReboot(Session(), Function(), &error)) << error;
        ASSERT_EQ(Initialize(Native ? NativeFlags : DiagnosticFlags), KEL_SUCCESS);
    }
    bool BankValid(uint32_t Bank)
    {
        const std::vector<uint8_t> first = FlashBytes(Bank * SecondBank, 2);
        return sim::QorvBankValid(static_cast<uint16_t>(first[0] | first[1] << 8));
    }
    // Raw flash words of a bank, the mark word left out.
    std::vector<uint16_t> BankWords(uint32_t Bank)
    {
        const std::vector<uint8_t> bytes = FlashBytes(Bank * SecondBank, 2 * Words);
        std::vector<uint16_t> words(Words);
        for (uint32_t word = 1; word < Words; word++) {
            words[word] = static_cast<uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
        }
        return words;
    }

    bool Native = false;
    uint32_t Words = 0;
};

// The Shadow RAM with every changed word turned, and its checksum as the firmware computes it.
std::vector<uint16_t> Turned(std::vector<uint16_t> Words)
{
    for (uint32_t word = FirstChanged; word < Words.size(); word += ChangeStep) {
        Words[word] ^= 0x5AA5;
    }
    Words[sim::QorvSrChecksum] = sim::SimQorvShadowRamChecksum(Words);
    return Words;
}

TEST_F(QorvShadowRamBankTest, ACommitWritesBothBanksInTurnEachMarkedValidLast)
{
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "diagnostic");
        Bring(native);
        const std::vector<uint16_t> old = Read();
        ASSERT_TRUE(BankValid(0));
        ASSERT_FALSE(BankValid(1));
        const std::vector<uint16_t> fresh = Turned(old);
        // Written without the checksum update: the firmware shows the words. Through the
        // diagnostic driver the flash keeps the old bank and a reboot forgets them; through the
        // native driver each word went alone, a whole transfer that the firmware committed as
        // its copy stood, the old sum with it.
        ASSERT_EQ(Change(fresh, false), KEL_SUCCESS);
        EXPECT_EQ(Read()[FirstChanged], fresh[FirstChanged]);
        if (native) {
            EXPECT_EQ(BankWords(0)[FirstChanged], fresh[FirstChanged]);
            EXPECT_EQ(BankWords(0)[sim::QorvSrChecksum], old[sim::QorvSrChecksum]);
        } else {
            EXPECT_EQ(BankWords(0)[FirstChanged], old[FirstChanged]);
            Reboot();
            EXPECT_EQ(Read(), old);
        }
        // Committed: both banks hold the new words, the first is the one marked valid.
        ASSERT_EQ(Change(fresh), KEL_SUCCESS);
        EXPECT_EQ(Read(), fresh);
        EXPECT_TRUE(BankValid(0));
        EXPECT_FALSE(BankValid(1));
        std::vector<uint16_t> committed = fresh;
        committed[sim::QorvSrControl] = 0;
        EXPECT_EQ(BankWords(0), committed);
        EXPECT_EQ(BankWords(1), committed);
        Reboot();
        EXPECT_EQ(Read(), fresh) << "a reboot loads the valid bank";
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        StopOs();
    }
}

// A commit writes each bank in 16 program operations of 4 KB and two marks (the new bank's set,
// the old one's cleared): 36 writes. The native road is cut after every one of them; the
// diagnostic road, whose commit the same firmware code carries out and where each lost commit
// waits out the admin queue's time-out, at the first and last writes of each phase and one in
// between.
constexpr uint32_t CommitWrites = 36;
constexpr uint32_t SampledCuts[] = {0, 1, 8, 15, 16, 17, 18, 19, 26, 33, 34, 35};

TEST_F(QorvShadowRamBankTest, APowerLossAtAnyWriteOfACommitLeavesTheOldWordsOrTheNewOnes)
{
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "diagnostic");
        Bring(native);
        const std::vector<uint16_t> old = Read();
        const std::vector<uint16_t> fresh = Turned(old);
        std::vector<uint32_t> cuts;
        for (uint32_t writes = 0; writes < CommitWrites; writes++) {
            if (native || std::find(std::begin(SampledCuts), std::end(SampledCuts), writes) != std::end(SampledCuts)) {
                cuts.push_back(writes);
            }
        }
        // Each run starts from both banks as they are now, with the new words written (not yet
        // committed) into the firmware's working copy.
        const std::vector<uint8_t> banks = FlashBytes(0, 2 * SecondBank);
        const auto start = [&] {
            qorvtest::WithNvm(Session(), Function(), [&](sim::SimQorvNvm& Nvm, sim::SimQorvDevice&) {
                ASSERT_EQ(Nvm.WriteFlash(0, banks), sim::SimFlashWrite::Done);
                ASSERT_TRUE(Nvm.Boot(nullptr));
                for (uint32_t word = FirstChanged; word < Words; word += ChangeStep) {
                    const uint8_t bytes[] = {static_cast<uint8_t>(fresh[word]), static_cast<uint8_t>(fresh[word] >> 8)};
                    ASSERT_TRUE(Nvm.WriteNvm(2 * word, bytes));
                }
            });
        };
        bool sawNew = false;
        bool sawSecond = false;
        for (const uint32_t writes : cuts) {
            SCOPED_TRACE(writes);
            start();
            Board().PowerLossArmed = true;
            Board().PowerLossAfter = writes;
            EXPECT_NE(KelUpdateEepromChecksum(Handle), KEL_SUCCESS) << "a lost commit is never reported done";
            ASSERT_FALSE(Board().PowerLossArmed) << "the commit takes more writes";
            Reboot();
            // The device's Shadow RAM as the library reads it (its working copy after the boot).
            const std::vector<uint16_t> now = ShadowRam();
            EXPECT_TRUE(now == old || now == fresh) << "a mix of both";
            EXPECT_TRUE(SumHolds());
            sawNew = sawNew || now == fresh;
            sawSecond = sawSecond || BankValid(1);
        }
        EXPECT_TRUE(sawNew) << "a loss after the new bank's mark keeps the new words";
        EXPECT_TRUE(sawSecond) << "a loss while the first bank is rewritten comes up from the second";
        // A commit that runs through takes exactly those writes.
        start();
        Board().PowerLossArmed = true;
        Board().PowerLossAfter = CommitWrites;
        ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_TRUE(Board().PowerLossArmed);
        Board().PowerLossArmed = false;
        EXPECT_EQ(Read(), fresh);
        Reboot();
        EXPECT_EQ(Read(), fresh);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        StopOs();
    }
}

}  // namespace
}  // namespace qorv_shadow_ram_bank_test

// The newest module-3 model's NVM through the public dispatchers on the simulated two-port
// adapter of the mixed host: Shadow RAM words and their limits, the checksum and the
// commit that survives a reboot, the NVM resource, the part number, ETrack and version
// texts, the PFA's records, the MAC addresses by type and index, flash reads and module
// offsets, and power lost at every flash operation of a commit.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/tolva_aci.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_nvm_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t DirectFlags = 0x70000000;
constexpr uint32_t SrWords = 8192;
constexpr uint32_t PfaPointer = 0x1000;

class PesvoNvmTest : public TolvaSimTest {
protected:
    void Open(uint32_t Flags = ToolsFlags, uint8_t Function = 0)
    {
        ASSERT_EQ(Initialize(PesvoBus, Function, Flags), KEL_SUCCESS);
    }
    sim::SimPesvoKnobs& Pesvo() { return Knobs(PesvoBus).Pesvo; }
    uint64_t Taken() { return Counter("tolva.pesvo.nvm.owner_taken"); }
    uint64_t Freed() { return Counter("tolva.pesvo.nvm.owner_freed"); }
    // Every path gives the NVM and the Tools ACI back.
    void ExpectAllFree()
    {
        EXPECT_EQ(Taken(), Freed());
        EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
        EXPECT_EQ(Counter("tolva.pesvo.nvm.unowned_writes"), 0u);
    }
    // A host reboot of both functions, and the adapter opened again.
    void Reboot(uint32_t Flags = ToolsFlags)
    {
        Release();
        std::string error;
        for (uint8_t function : {0, 1}) {
            ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PesvoBus, function), &error)) << error;
        }
        Open(Flags);
    }
    uint16_t Word(uint32_t Number)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, Number, &value), KEL_SUCCESS);
        return value;
    }
    // A module update: through the dispatcher from offset 0, else through the slot it calls.
    KEL_STATUS UpdateModule(uint32_t Module, uint32_t Offset, const uint8_t* Data, uint32_t Length, uint32_t Flags)
    {
        return Offset == 0 ? KelUpdateFlashModuleEx(Handle, Module, Data, Length, Flags)
                           : Handle->Operations.KelUpdateFlashModuleEx(Handle, Module, Offset, Data, Length, Flags);
    }
    std::vector<uint8_t> Flash()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PesvoBus), &bytes, &error)) << error;
        return bytes;
    }
};

// Word reads up to the Shadow RAM's last word, writes of plain and read-only words, and
// the NVM resource taken and given back around each.
TEST_F(PesvoNvmTest, ShadowRamWordsAndTheirLimits)
{
    for (uint32_t flags : {ToolsFlags, DirectFlags}) {
        SCOPED_TRACE(flags);
        StartHost(DiagnosticOsFlags);
        Open(flags);
        uint32_t size = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, SrWords);
        EXPECT_EQ(Word(0) & 0xC0, 0x40);
        EXPECT_EQ(Word(0x40), PfaPointer);
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, SrWords - 1, &value), KEL_SUCCESS);
        const uint64_t taken = Taken();
        EXPECT_EQ(KelReadEeprom16(Handle, SrWords, &value), 1u);
        EXPECT_EQ(Taken(), taken);  // refused before any ownership

        struct Case {
            uint32_t Word;
            uint16_t Value;
            KEL_STATUS Status;
        };
        const Case cases[] = {
            {0x300, 0x1234, KEL_SUCCESS},
            {SrWords - 1, 0xBEEF, KEL_SUCCESS},
            {0x42, 0x8000, 0xC86A203E},  // a module pointer: the firmware's
            {SrWords, 1, 1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Word);
            const uint16_t before = c.Word < SrWords ? Word(c.Word) : 0;
            EXPECT_EQ(KelWriteEeprom16(Handle, c.Word, c.Value), c.Status);
            if (c.Word < SrWords) {
                EXPECT_EQ(Word(c.Word), c.Status == KEL_SUCCESS ? c.Value : before);
            }
        }
        std::array<uint16_t, 4> words{};
        EXPECT_EQ(KelReadEepromBuffer16(Handle, SrWords - 4, 4, words.data()), KEL_SUCCESS);
        EXPECT_EQ(words[3], 0xBEEF);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, SrWords - 3, 4, words.data()), 1u);
        Release();
        ExpectAllFree();
        StopHost();
    }
}

// A changed word breaks the checksum until it is updated; the update commits the working
// copy, so the word survives a reboot, and a word written without it does not.
TEST_F(PesvoNvmTest, ChecksumUpdateCommitsWhatSurvivesAReboot)
{
    StartHost(DiagnosticOsFlags);
    Open();
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelWriteEeprom16(Handle, 0x300, 0x4321), KEL_SUCCESS);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), 0xC86A2043u);
    const uint64_t dumps = Counter("tolva.pesvo.nvm.dumps");
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.nvm.dumps"), dumps + 1);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    uint16_t checksum = 0;
    EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), KEL_SUCCESS);
    EXPECT_EQ(checksum, Word(0x3F));
    // The commit moved the Shadow RAM into the other bank.
    const std::vector<uint8_t> flash = Flash();
    ASSERT_GE(flash.size(), 0x20000u);
    EXPECT_EQ(flash[0] & 0xC0, 0);
    EXPECT_EQ(flash[0x10000] & 0xC0, 0x40);
    EXPECT_EQ(KelWriteEeprom16(Handle, 0x301, 0x5555), KEL_SUCCESS);
    Reboot();
    EXPECT_EQ(Word(0x300), 0x4321);
    EXPECT_NE(Word(0x301), 0x5555);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    Release();
    ExpectAllFree();
}

// The module's ownership is not nested: a second acquire sends nothing, one release ends
// it. Another owner's time (20 ms, as the refusal names it) is polled out in 10 ms steps;
// a holder that keeps the NVM beyond it is given up on as busy.
TEST_F(PesvoNvmTest, NvmOwnershipAndAnotherOwner)
{
    StartHost(DiagnosticOsFlags);
    Open();
    const uint64_t requests = Counter("tolva.pesvo.aci.0x0008");
    EXPECT_EQ(KelAcquireFlashOwnership(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(KelAcquireFlashOwnership(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0008"), requests + 1);
    EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_EQ(Taken(), Freed());
    EXPECT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);

    struct Case {
        uint32_t Held;
        KEL_STATUS Status;
    };
    for (const Case& c : {Case{1, KEL_SUCCESS}, Case{2, KEL_SUCCESS}, Case{3, 0xC86A0009}}) {
        SCOPED_TRACE(c.Held);
        Session().Host.Faults.PesvoNvmHeld = c.Held;
        const uint64_t start = Session().Host.VirtualNanoseconds;
        EXPECT_EQ(KelAcquireFlashOwnership(Handle, false), c.Status);
        EXPECT_GE(Session().Host.VirtualNanoseconds - start, 10000000u);
        KelReleaseFlashOwnership(Handle);
        Session().Host.Faults.PesvoNvmHeld = 0;
    }
    Release();
    ExpectAllFree();
}

TEST_F(PesvoNvmTest, PartNumberETrackAndVersionTexts)
{
    StartHost(DiagnosticOsFlags);
    Open();
    struct Case {
        uint32_t Size;
        KEL_STATUS Status;
        const char* Text;
    };
    for (const Case& c : {Case{32, KEL_SUCCESS, "K91258-004"}, Case{11, KEL_SUCCESS, "K91258-004"},
                          Case{10, 0xC86A2029, ""}}) {
        SCOPED_TRACE(c.Size);
        char text[32] = {};
        uint32_t size = c.Size;
        EXPECT_EQ(KelReadPartNumberString(Handle, text, &size), c.Status);
        EXPECT_STREQ(text, c.Text);
    }
    uint32_t etrack = 0;
    EXPECT_EQ(KelReadETrackId(Handle, &etrack), KEL_SUCCESS);
    EXPECT_EQ(etrack, 0x8000ABCDu);
    char version[64] = {};
    EXPECT_EQ(KelGetNvmVersionString(Handle, version), KEL_SUCCESS);
    EXPECT_STREQ(version, "4.28 MAP2.10");

    // A part-number section of size 0 is refused, not read as 65535 words.
    uint32_t value = 0;
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x16, nullptr, 0, &value), KEL_SUCCESS);
    EXPECT_EQ(KelWriteEeprom16(Handle, value, 0), KEL_SUCCESS);
    char text[32] = {};
    uint32_t size = sizeof(text);
    EXPECT_EQ(KelReadPartNumberString(Handle, text, &size), 0xC86A2029u);
    Release();
    ExpectAllFree();
}

// The records of the PFA by the device and by a buffer: their types, offsets and lengths,
// and the walk's ends.
TEST_F(PesvoNvmTest, PfaRecords)
{
    StartHost(DiagnosticOsFlags);
    Open();
    uint32_t count = 8;
    std::array<uint32_t, 8> types{};
    EXPECT_EQ(KelListPfaTlvs(Handle, nullptr, 0, &count, types.data()), KEL_SUCCESS);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(types[0], 0x16u);
    EXPECT_EQ(types[1], 0x10Fu);
    EXPECT_EQ(types[2], 0x133u);
    EXPECT_EQ(types[3], 0x130u);
    EXPECT_EQ(types[4], 0x146u);
    EXPECT_EQ(types[5], 0x3Fu);
    uint16_t length = 0;
    EXPECT_EQ(KelGetTlvLengthInBuffer(Handle, 0x10F, nullptr, 0, &length), KEL_SUCCESS);
    EXPECT_EQ(length, 84);
    uint32_t word = 0;
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x10F, nullptr, 0, &word), KEL_SUCCESS);
    EXPECT_EQ(Word(word - 1), 84);
    EXPECT_EQ(Word(word - 2), 0x10F);
    EXPECT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x999, nullptr, 0, &word), 0xC86A200Bu);
    uint16_t pfaLength = 0;
    EXPECT_EQ(KelReadPfa(Handle, nullptr, 0, &pfaLength, nullptr), KEL_SUCCESS);
    EXPECT_EQ(pfaLength, Word(PfaPointer));

    struct Case {
        const char* Name;
        std::vector<uint16_t> Pfa;
        uint32_t Type;
        KEL_STATUS Status;
        uint16_t Position;
    };
    const Case cases[] = {
        {"second record", {7, 0x20, 1, 0xAA, 0x21, 1, 0xBB}, 0x21, KEL_SUCCESS, 6},
        {"value beyond the end", {6, 0x20, 1, 0xAA, 0x21, 2, 0xBB}, 0x21, 0xC86A200B, 0},
        {"absent", {4, 0x20, 1, 0xAA}, 0x30, 0xC86A200B, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint16_t> pfa = c.Pfa;
        uint16_t position = 0;
        EXPECT_EQ(KelFindPfaSubmoduleOffsetInBuffer(Handle, c.Type, pfa.data(), static_cast<uint32_t>(pfa.size()),
                                                    &position),
                  c.Status);
        EXPECT_EQ(position, c.Position);
    }
    std::vector<uint16_t> pfa = {4, 0x20, 1, 0xAA};
    uint16_t* data = nullptr;
    EXPECT_EQ(KelFindPfaSubmoduleInBuffer(Handle, 0xFFFF, pfa.data(), 4, &data, &length), 1u);
    EXPECT_EQ(KelFindPfaSubmoduleInBuffer(Handle, 0x20, pfa.data(), 4, &data, &length), KEL_SUCCESS);
    EXPECT_EQ(data, pfa.data() + 3);
    EXPECT_EQ(length, 1);
    Release();
    ExpectAllFree();
}

// MAC addresses by type and index: the ports' own, the last index, the serial address
// stored byte-reversed, and the types and indices that do not exist.
TEST_F(PesvoNvmTest, MacAddressesByTypeAndIndex)
{
    StartHost(DiagnosticOsFlags);
    Open();
    auto text = [](const uint8_t* Mac) {
        char out[18];
        std::snprintf(out, sizeof(out), "%02x:%02x:%02x:%02x:%02x:%02x", Mac[0], Mac[1], Mac[2], Mac[3], Mac[4], Mac[5]);
        return std::string(out);
    };
    uint8_t mac[6] = {};
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 0, mac), KEL_SUCCESS);
    EXPECT_EQ(text(mac), Device(PesvoBus, 0).Mac);
    EXPECT_EQ(KelReadMacAddressByIndex(Handle, 4, mac, 1), KEL_SUCCESS);
    EXPECT_EQ(text(mac), Device(PesvoBus, 1).Mac);

    struct Case {
        uint32_t Type;
        uint32_t Index;
        KEL_STATUS Status;
    };
    const uint8_t written[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const Case cases[] = {
        {3, 20, KEL_SUCCESS}, {5, 0, KEL_SUCCESS}, {4, 21, 0xC86A200B},
        {5, 1, 0xC86A200B},   {1, 0, 0xC86A2026},  {6 + 4, 0, 0xC86A200B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Type << "/" << c.Index);
        EXPECT_EQ(KelWriteMacAddressByIndex(Handle, c.Type, written, c.Index), c.Status);
        uint8_t back[6] = {};
        EXPECT_EQ(KelReadMacAddressByIndex(Handle, c.Type, back, c.Index), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(text(back), "00:11:22:33:44:55");
        }
    }
    // The serial address lies in the Shadow RAM as 55 44 33 22 11 00.
    uint32_t word = 0;
    ASSERT_EQ(KelGetTlvOffsetInBuffer(Handle, 0x133, nullptr, 0, &word), KEL_SUCCESS);
    EXPECT_EQ(Word(word), 0x4455);
    EXPECT_EQ(Word(word + 2), 0x0011);
    Release();
    ExpectAllFree();
}

// Flash reads through the firmware: the size it discovers, the Shadow RAM bank, a buffer
// across 4 KiB boundaries, and the modules' offsets by the control word.
TEST_F(PesvoNvmTest, FlashReadsAndModuleOffsets)
{
    StartHost(DiagnosticOsFlags);
    Open();
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x200000u);
    const std::vector<uint8_t> flash = Flash();
    std::vector<uint8_t> buffer(0x2000, 0);
    EXPECT_EQ(KelReadFlashBuffer(Handle, 0x1F00, buffer.data(), 0x2000), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), flash.begin() + 0x1F00));
    uint16_t control = 0;
    EXPECT_EQ(KelReadFlash16(Handle, 0, &control), KEL_SUCCESS);
    EXPECT_EQ(control & 0xC0, 0x40);
    EXPECT_EQ(KelReadFlashBuffer(Handle, 0x1FF000, buffer.data(), 0x2000), 1u);
    struct Case {
        uint32_t Module;
        KEL_STATUS Status;
        uint32_t Offset;
    };
    for (const Case& c : {Case{0, KEL_SUCCESS, 0}, Case{14, KEL_SUCCESS, 0x20000}, Case{7, KEL_SUCCESS, 0xA0000},
                          Case{13, KEL_SUCCESS, 0xE0000}, Case{9, 1, 0}}) {
        SCOPED_TRACE(c.Module);
        uint32_t offset = 0;
        EXPECT_EQ(KelGetFlashModuleOffset(Handle, c.Module, &offset), c.Status);
        EXPECT_EQ(offset, c.Offset);
    }
    Release();
    ExpectAllFree();
}

// Power lost before each flash operation of a commit in turn: after the reboot the
// Shadow RAM holds the old words or the new ones, both of them, never one of each, and
// its checksum holds.
TEST_F(PesvoNvmTest, PowerLossDuringACommitKeepsOldOrNew)
{
    StartHost(DiagnosticOsFlags);
    Open();
    const uint16_t oldLow = Word(0x300);
    const uint16_t oldHigh = Word(0x1F00);
    bool committed = false;
    uint32_t sawOld = 0;
    for (uint32_t after = 0; !committed && after < 200; after++) {
        SCOPED_TRACE(after);
        const uint16_t low = static_cast<uint16_t>(0x1000 + after);
        const uint16_t high = static_cast<uint16_t>(0x2000 + after);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x300, low), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x1F00, high), KEL_SUCCESS);
        Pesvo().PowerLossArmed = true;
        Pesvo().PowerLossAfter = after;
        committed = KelUpdateEepromChecksum(Handle) == KEL_SUCCESS;
        committed = committed && Pesvo().PowerLossArmed;
        Pesvo().PowerLossArmed = false;
        Reboot();
        const uint16_t nowLow = Word(0x300);
        const uint16_t nowHigh = Word(0x1F00);
        const bool isNew = nowLow == low && nowHigh == high;
        const bool isOld = nowLow == oldLow && nowHigh == oldHigh;
        EXPECT_TRUE(isNew || isOld) << std::hex << nowLow << " " << nowHigh;
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        sawOld += isOld ? 1 : 0;
        if (isNew) {
            // The next round starts from what this one committed.
            ASSERT_EQ(KelWriteEeprom16(Handle, 0x300, oldLow), KEL_SUCCESS);
            ASSERT_EQ(KelWriteEeprom16(Handle, 0x1F00, oldHigh), KEL_SUCCESS);
            ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        }
    }
    EXPECT_TRUE(committed);
    EXPECT_GT(sawOld, 0u);  // a cut before the new bank's mark keeps the old words
    Release();
    EXPECT_EQ(Counter("tolva.pesvo.nvm.unowned_writes"), 0u);
}

// The reset level the firmware names for the NVM module's last write, by the knob and
// whether the caller allows an EMP reset.
TEST_F(PesvoNvmTest, RequiredResetLevelOfAnNvmModuleUpdate)
{
    struct Case {
        uint8_t Knob;
        uint32_t Flags;
        uint32_t Level;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 0x80, 4}, {2, 0, 2}};
    const std::vector<uint8_t> data(10000, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Knob) << "/" << c.Flags);
        StartHost(DiagnosticOsFlags);
        Pesvo().ResetLevel = c.Knob;
        Open();
        const uint64_t writes = Counter("tolva.pesvo.aci.0x0703");
        EXPECT_EQ(UpdateModule(14, 0, data.data(), static_cast<uint32_t>(data.size()), c.Flags),
                  KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0x0703") - writes, 3u);  // pages of 4096, 4096 and 1808 bytes
        uint32_t level = 0;
        EXPECT_EQ(KelGetRequiredResetLevel(Handle, &level), KEL_SUCCESS);
        EXPECT_EQ(level, c.Level);
        Release();
        ExpectAllFree();
        StopHost();
    }
    StartHost(DiagnosticOsFlags);
    Open();
    EXPECT_EQ(UpdateModule(0, 0x10, data.data(), 16, 0), 0xC86A2F00u);
    EXPECT_EQ(UpdateModule(13, 0xFFF0, data.data(), 32, 0), 0xC86A2F0Du);
}

// A module written into its other bank is pending until activation; activated, its new
// bank is the one read and it stays after a reboot; an EMP reset brings the firmware up on
// it and ends the pending state.
TEST_F(PesvoNvmTest, ModuleUpdatePendingUntilActivatedAndKeptAfterReboot)
{
    StartHost(DiagnosticOsFlags);
    Open();
    std::vector<uint8_t> before(0x10000, 0);
    ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, before.data(), 0x10000), KEL_SUCCESS);
    const uint8_t patch[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Written without activation: the active bank is unchanged, nothing is pending.
    EXPECT_EQ(UpdateModule(13, 0x100, patch, sizeof(patch), 0), KEL_SUCCESS);
    uint32_t pending = 0;
    pending = 0;  // the flags are ORed into the caller's word
    EXPECT_EQ(KelIsPendingUpdate(Handle, &pending), KEL_SUCCESS);
    EXPECT_EQ(pending, 0u);
    std::vector<uint8_t> now(0x10000, 0);
    ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, now.data(), 0x10000), KEL_SUCCESS);
    EXPECT_EQ(now, before);
    // Written with its activation: the new bank, pending until the firmware comes up again.
    EXPECT_EQ(UpdateModule(13, 0x100, patch, sizeof(patch), 0x4000), KEL_SUCCESS);
    pending = 0;  // the flags are ORed into the caller's word
    EXPECT_EQ(KelIsPendingUpdate(Handle, &pending), KEL_SUCCESS);
    EXPECT_EQ(pending, 0x100000u);
    std::vector<uint8_t> expected = before;
    std::copy(std::begin(patch), std::end(patch), expected.begin() + 0x100);
    ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, now.data(), 0x10000), KEL_SUCCESS);
    EXPECT_EQ(now, expected);
    Reboot();
    pending = 0;  // the flags are ORed into the caller's word
    EXPECT_EQ(KelIsPendingUpdate(Handle, &pending), KEL_SUCCESS);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(Word(0) & 0x10, 0x10);
    ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, now.data(), 0x10000), KEL_SUCCESS);
    EXPECT_EQ(now, expected);

    // The NVM module activated and brought up by the EMP reset of reset type 9.
    std::vector<uint8_t> nvm(0x40000, 0);
    ASSERT_EQ(KelReadFlashModule(Handle, 14, 0, nvm.data(), 0x40000), KEL_SUCCESS);
    EXPECT_EQ(UpdateModule(14, 0, nvm.data(), 0x40000, 0x1080), KEL_SUCCESS);
    pending = 0;  // the flags are ORed into the caller's word
    EXPECT_EQ(KelIsPendingUpdate(Handle, &pending), KEL_SUCCESS);
    EXPECT_EQ(pending, 0x200000u);
    const uint64_t resets = Counter("tolva.pesvo.nvm.empr");
    EXPECT_EQ(KelResetAdapterEx(Handle, 9), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.nvm.empr"), resets + 1);
    pending = 0;  // the flags are ORed into the caller's word
    EXPECT_EQ(KelIsPendingUpdate(Handle, &pending), KEL_SUCCESS);
    EXPECT_EQ(pending, 0u);
    // A second EMP reset is not available until another activation allows it.
    EXPECT_EQ(KelActivateNewFirmware(Handle), 0x886A205Eu);
    Release();
    ExpectAllFree();
}

// Power lost before each flash operation of a module update and its activation in turn:
// after the reboot the module reads as before or as written, never a mix, and the adapter
// comes up.
TEST_F(PesvoNvmTest, PowerLossDuringAModuleUpdateKeepsOldOrNew)
{
    StartHost(DiagnosticOsFlags);
    Open();
    std::vector<uint8_t> old(0x10000, 0);
    ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, old.data(), 0x10000), KEL_SUCCESS);
    std::vector<uint8_t> fresh = old;
    for (size_t at = 0x200; at < fresh.size(); at += 7) {
        fresh[at] = static_cast<uint8_t>(at);
    }
    bool done = false;
    for (uint32_t after = 0; !done && after < 400; after++) {
        SCOPED_TRACE(after);
        Pesvo().PowerLossArmed = true;
        Pesvo().PowerLossAfter = after;
        done = UpdateModule(13, 0, fresh.data(), 0x10000, 0x4000) == KEL_SUCCESS &&
               Pesvo().PowerLossArmed;
        Pesvo().PowerLossArmed = false;
        Reboot();
        std::vector<uint8_t> now(0x10000, 0);
        ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, now.data(), 0x10000), KEL_SUCCESS);
        EXPECT_TRUE(now == old || now == fresh);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        if (now == fresh && !done) {
            // Back to the old content for the next cut.
            ASSERT_EQ(UpdateModule(13, 0, old.data(), 0x10000, 0x4000), KEL_SUCCESS);
        }
    }
    EXPECT_TRUE(done);
    Release();
    EXPECT_EQ(Counter("tolva.pesvo.nvm.unowned_writes"), 0u);
}

// An NVM write the firmware fails is reported and leaves the Shadow RAM as it was. A
// commit whose activation fails falls back to a last write of a word as the working copy
// holds it, which commits as well; when that fails too, the update fails.
TEST_F(PesvoNvmTest, NvmWriteFailures)
{
    StartHost(DiagnosticOsFlags);
    Open();
    const uint16_t before = Word(0x300);
    Pesvo().NvmWriteFailures = 1;
    EXPECT_EQ(KelWriteEeprom16(Handle, 0x300, 0x7777), 0xC86A200Cu);
    EXPECT_EQ(Word(0x300), before);
    struct Case {
        uint32_t Failures;
        KEL_STATUS Status;
    };
    for (const Case& c : {Case{1, KEL_SUCCESS}, Case{2, 0xC86A0A02}}) {
        SCOPED_TRACE(c.Failures);
        const uint16_t value = static_cast<uint16_t>(0x7770 + c.Failures);
        EXPECT_EQ(KelWriteEeprom16(Handle, 0x300, value), KEL_SUCCESS);
        Pesvo().NvmWriteFailures = c.Failures;
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), c.Status);
        Reboot();
        EXPECT_EQ(Word(0x300) == value, c.Status == KEL_SUCCESS);
    }
    Release();
    ExpectAllFree();
}

// A combined image: its modules found by its own valid bank and control word, images too
// short for what is read refused, and the whole image written module by module with its
// activation (the firmware's own activation left for later).
TEST_F(PesvoNvmTest, CombinedImageWrite)
{
    StartHost(DiagnosticOsFlags);
    Open();
    std::vector<uint8_t> image = Flash();
    ASSERT_EQ(image.size(), 0x200000u);
    struct Case {
        uint32_t Module;
        uint32_t Size;
        KEL_STATUS Status;
        uint32_t Offset;
    };
    for (const Case& c : {Case{13, 0x200000, KEL_SUCCESS, 0xE0000}, Case{14, 0x200000, KEL_SUCCESS, 0x20000},
                          Case{0, 0x10001, 0xC86A2010, 0}, Case{13, 0xE8000, 0xC86A2010, 0}}) {
        SCOPED_TRACE(testing::Message() << c.Module << "/" << c.Size);
        void* module = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(KelGetModuleFromComboImage(Handle, c.Module, image.data(), c.Size, &module, &size), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(static_cast<uint8_t*>(module) - image.data(), c.Offset);
        }
    }
    image[0xE0000 + 0x300] ^= 0xFF;
    EXPECT_EQ(KelWriteSharedFlashImageEx(Handle, image.data(), static_cast<uint32_t>(image.size()), 0x20000, nullptr),
              KEL_SUCCESS);
    uint32_t pending = 0;
    EXPECT_EQ(KelIsPendingUpdate(Handle, &pending), KEL_SUCCESS);
    EXPECT_EQ(pending, 0x380000u);
    std::vector<uint8_t> netlist(0x10000, 0);
    ASSERT_EQ(KelReadFlashModule(Handle, 13, 0, netlist.data(), 0x10000), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(netlist.begin(), netlist.end(), image.begin() + 0xE0000));
    Release();
    ExpectAllFree();
}

}  // namespace

namespace {

// The feature table through both forms of the feature-configuration commands: the
// extended form sends flag bit 1, the plain one does not; a read of field 0 takes every
// element, a read of one field only its own; the NVM is held only while a command runs.
TEST_F(PesvoNvmTest, FeatureConfigurationInBothForms)
{
    StartHost(DiagnosticOsFlags);
    Open();
    struct Case {
        const char* Name;
        bool Extended;
    };
    for (const Case c : {Case{"plain", false}, Case{"extended", true}}) {
        SCOPED_TRACE(c.Name);
        const uint64_t extended = Counter("tolva.pesvo.nvm.features_extended");
        uint16_t elements[4] = {0x0011, c.Extended ? uint16_t{0x2222} : uint16_t{0x1111}, 0x0012, 0x0033};
        const KEL_STATUS written = c.Extended ? KelWriteNvmFeatureConfigEx(Handle, elements, sizeof(elements), 2)
                                              : KelWriteNvmFeatureConfig(Handle, elements, sizeof(elements), 2);
        ASSERT_EQ(written, KEL_SUCCESS);
        uint16_t read[8] = {};
        uint16_t count = 0;
        const auto readField = [&](uint32_t Field) {
            return c.Extended ? KelReadNvmFeatureConfigEx(Handle, Field, read, sizeof(read), &count)
                              : KelReadNvmFeatureConfig(Handle, Field, read, sizeof(read), &count);
        };
        ASSERT_EQ(readField(0), KEL_SUCCESS);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(read[1], elements[1]);
        EXPECT_EQ(read[3], 0x0033u);
        ASSERT_EQ(readField(0x0012), KEL_SUCCESS);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(read[0], 0x0012u);
        EXPECT_EQ(Counter("tolva.pesvo.nvm.features_extended") - extended, c.Extended ? 3u : 0u);
        ExpectAllFree();
    }
    uint16_t none[2] = {};
    uint16_t count = 0;
    EXPECT_EQ(KelReadNvmFeatureConfigEx(Handle, 0x0077, none, sizeof(none), &count), 0xC86A0A02u);
    EXPECT_EQ(KelWriteNvmFeatureConfigEx(Handle, none, 0, 1), KEL_INVALID_PARAMETER);
    ExpectAllFree();
}

}  // namespace
}  // namespace tolva_pesvo_nvm_test

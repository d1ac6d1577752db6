// The module-7 back end on a fake adapter: option texts, reading the port options with
// their record sizes and consistency checks, choosing an option, the per-port texts,
// and the tx_balancing, S-IOV and cage power settings.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/vorn_uvo_fake.h"
#include "vorn/vorn_pfa.h"

namespace vorn_uvo_device_test {
namespace {

using namespace vorntest;

// Exercises the module-7 functions against Fake, whose fields serve both as the adapter's contents
// and as the record of what was sent to it. A device test sets options, shadow RAM, feature items
// or named failures, calls Start(), and passes the device from First() to the function under test.
// It then checks the returned status, the device's fields and the recorded opcodes, descriptors,
// writes and commits. Fake and the device keep their state from step to step within a test, so
// later steps build on earlier ones and the records are cleared by hand. The lane text and
// half-watt tests need no device.
TEST(VornUvoOptionText, LanesMakeTheOptionsText)
{
    using Lanes = std::array<uint32_t, 8>;
    struct Case {
        // Speed codes by lane, the first four for quad 0 and the last four for quad 1.
        Lanes Speed;
        const char* Text;
    };
    // Lanes of equal speed are counted within a quad, mixed speeds are joined by '+' and differing
    // quads by '-'. Two equal quads become a leading "2x", so {8,8,0,0} twice gives "2x2x50", but
    // eight equal lanes give "8x25". A lone lane has no count in "100-2x25", yet has one in
    // "2x1x100".
    for (const Case& item : {
             Case{{6, 6, 6, 6, 6, 6, 6, 6}, "8x25"},
             Case{{5, 5, 5, 5, 5, 5, 5, 5}, "8x10"},
             Case{{9, 0, 0, 0, 6, 6, 0, 0}, "100-2x25"},
             Case{{8, 8, 0, 0, 8, 8, 0, 0}, "2x2x50"},
             Case{{9, 0, 0, 0, 9, 0, 0, 0}, "2x1x100"},
             Case{{6, 0, 6, 0, 0, 0, 0, 0}, "2x25"},
             Case{{8, 8, 6, 6, 0, 0, 0, 0}, "2x50+2x25"},
             Case{{6, 6, 6, 6, 0, 0, 0, 0}, "4x25"},
             Case{{0, 0, 0, 0, 6, 6, 6, 6}, ""},   // quad 0 empty
             Case{{0, 0, 0, 0, 0, 0, 0, 0}, ""},
             Case{{1, 3, 0, 0, 0, 0, 0, 0}, "0.1+2.5"},
         }) {
        EXPECT_EQ(_VornUvoBuildOptionDescription(item.Speed), item.Text) << item.Text;
    }
    // Codes without an entry get a neutral answer instead of an error: 0 here for 12, and "-" or
    // "N/A" from the text functions below.
    EXPECT_EQ(_VornUvoLaneSpeedCode(6), 8u);
    EXPECT_EQ(_VornUvoLaneSpeedCode(12), 0u);
    EXPECT_STREQ(_VornUvoSpeedText(10), "200");
    EXPECT_STREQ(_VornUvoSpeedText(7), "-");
    EXPECT_STREQ(_VornUvoLanesPerPfText(8), "2");
    EXPECT_STREQ(_VornUvoLanesPerPfText(0), "N/A");
    EXPECT_STREQ(_VornUvoConnectorText(0x159C), "RJ45");
    EXPECT_STREQ(_VornUvoConnectorText(0x12DE), "SFP");
    EXPECT_STREQ(_VornUvoConnectorText(0x1234), "N/A");
}

// Adds nothing to the base fixture; it only gives these tests a suite name apart from the cage
// tests.
class VornUvoDeviceTest : public VornUvoTest {};

// Records 4 to 15 of every reply: options without ports.
void NoPortsBeyondFour(uint8_t, uint8_t* Records, uint32_t RecordSize)
{
    for (uint32_t k = 4; k < 16; k++) {
        // Records lie back to back, so the offset must use the size passed in: with 6-byte
        // records, record 4 starts at 24 and this writes byte 25; with 8-byte records it writes
        // byte 33.
        Records[k * RecordSize + 1] = NO;
    }
}

TEST_F(VornUvoDeviceTest, OptionsAreReadPortByPortWithTheApisRecordSize)
{
    Fake.Active = 1;
    // The top bit marks the pending entry as valid and the low bits hold its index, so this reads
    // back below as PendingOption 3 with ValidPendingOption 1.
    Fake.Pending = 0x80 | 3;
    Start();
    VORN_DEVICE* device = First();
    EXPECT_EQ(device->ApiVersion.Major, 1);
    EXPECT_EQ(device->ApiVersion.Minor, 7);
    EXPECT_EQ(device->ApiVersion.Patch, 6);
    EXPECT_EQ(device->FirmwareVersion.Minor, 2);
    EXPECT_EQ(device->FirmwareVersion.Patch, 9);
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);

    // One request per port. This has to be an ASSERT, because the loop indexes both recorded lists
    // up to 7.
    ASSERT_EQ(Fake.Descriptors.size(), 8u);
    for (uint8_t port = 0; port < 8; port++) {
        const std::array<uint8_t, 32>& sent = Fake.Descriptors[port];
        // The descriptor is compared byte by byte, low byte first, so the check does not depend on
        // the byte order of the machine running the test.
        EXPECT_EQ(sent[0] | sent[1] << 8, 0x3000);
        EXPECT_EQ(sent[2] | sent[3] << 8, VORN_UVO_OPCODE_GET_PORT_OPTIONS);
        EXPECT_EQ(sent[16], port);
        EXPECT_EQ(sent[17], 1);
        // The reply has room for 16 records whatever the number of options: 16 * 6 = 96 here, and
        // 16 * 8 = 128 for the longer records below.
        EXPECT_EQ(Fake.BufferSizes[port], 96u) << "API 1.7.6: 6-byte records";
    }
    EXPECT_EQ(device->Type, VORN_DEVICE_TYPE_PORT_OPTIONS);
    EXPECT_STREQ(device->Description, "2x50");
    const VORN_UVO_DEVICE_DATA& uvo = device->Family.Uvo;
    ASSERT_EQ(uvo.OptionsCount, 4u);
    EXPECT_EQ(uvo.ActiveOption, 1);
    EXPECT_EQ(uvo.ValidOption, 1);
    EXPECT_EQ(uvo.PendingOption, 3);
    EXPECT_EQ(uvo.ValidPendingOption, 1);
    EXPECT_STREQ(uvo.Options[0].Description, "4x25");
    EXPECT_STREQ(uvo.Options[3].Description, "8x10");
    EXPECT_EQ(uvo.Options[3].PmdCount, 8);
    EXPECT_EQ(uvo.Options[2].Speed[0], 9u);

    // From API 1.7.7 the records have 8 bytes.
    Fake.Descriptors.clear();
    // Cleared so that the comparison below sees only the eight sizes of the second read.
    Fake.BufferSizes.clear();
    // The record size follows the version held in the device, so changing that field is enough.
    // The description read afterwards shows that the records are also walked with the new size.
    device->ApiVersion = {1, 7, 7};
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);
    EXPECT_EQ(Fake.BufferSizes, std::vector<uint32_t>(8, 128));
    EXPECT_STREQ(device->Description, "2x50");
}

TEST_F(VornUvoDeviceTest, InconsistentRepliesAreRefusedOrBounded)
{
    Start();
    VORN_DEVICE* device = First();
    struct Case {
        const char* Name;
        // Applied to Fake just before the read, on top of the state that Start() left.
        std::function<void()> Change;
        VORN_STATUS Status;
    };
    const Case cases[] = {
        {"PMD count differs between ports",
         [] {
             Fake.Tamper = [](uint8_t Port, uint8_t* Records, uint32_t) {
                 if (Port == 1) {
                     // Only port 1's reply is changed: a single port that disagrees with the
                     // others is enough to refuse the whole read.
                     Records[0] = 3;
                 }
             };
         },
         VORN_STATUS_CORRUPTED_PORT_CONFIG},
        {"active index beyond the options", [] { Fake.Active = 9; }, VORN_STATUS_CORRUPTED_PORT_CONFIG},
        {"send fails", [] { Fake.Fail["send"] = FakeFailure; }, VORN_STATUS_FIRMWARE_COMMAND},
        {"no options", [] { Fake.Options.clear(); }, VORN_SUCCESS},
        {"pending index beyond the options", [] { Fake.Pending = 0x80 | 12; }, VORN_SUCCESS},
        // More options than the reply's 16 records: only 16 are read.
        {"count above 16", [] { Fake.CountOverride = 40; Fake.Tamper = NoPortsBeyondFour; }, VORN_SUCCESS},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        // Copying the whole fake also brings back Tamper, Fail and the option list, so no case
        // leaks into the next. The device is not restored and keeps what the last read left in it.
        const FakeUvo saved = Fake;
        item.Change();
        EXPECT_EQ(VornGetOptions(device), item.Status);
        Fake = saved;
    }
    // The last two cases, looked at closer.
    Fake.Pending = 0x80 | 12;
    // A bad pending index does not fail the read, unlike a bad active index; it only clears the
    // valid flag.
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);
    EXPECT_EQ(device->Family.Uvo.ValidPendingOption, 0) << "an index beyond the options is no pending option";
    Fake.CountOverride = 40;
    // With a count of 40 the records behind the four real options are read as well, so they have
    // to say that they have no ports.
    Fake.Tamper = NoPortsBeyondFour;
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);
    // The count is cut to the 16 records of the reply, and option 15, having no ports, gets an
    // empty description.
    EXPECT_EQ(device->Family.Uvo.OptionsCount, 16u);
    EXPECT_STREQ(device->Family.Uvo.Options[15].Description, "");

    // An active option beyond the options is invalid everywhere.
    Fake.CountOverride = -1;
    Fake.Tamper = nullptr;
    Fake.Active = 9;
    // The status was checked in the table above; what matters here is what the failed read leaves
    // for the query functions.
    VornGetOptions(device);
    EXPECT_FALSE(VornIsActiveOptionValid(device));
    EXPECT_STREQ(VornGetQuads(device), "N/A");

    // Each option's lanes must match its PMD count.
    Fake.Active = 0;
    // Two lanes against a PMD count of 3. Option 0 is the active one, so this shows that options
    // not in use are checked too.
    Fake.Options[1].PmdCount = 3;
    Fake.Options[1].Speed = {S50, S50, NO, NO, NO, NO, NO, NO};
    EXPECT_EQ(VornGetOptions(device), VORN_STATUS_CORRUPTED_PORT_CONFIG);
    Fake.Options[1].Invalid = true;   // an invalid option is not checked
    EXPECT_EQ(VornGetOptions(device), VORN_SUCCESS);
}

TEST_F(VornUvoDeviceTest, ChoosingAnOption)
{
    Start();
    VORN_DEVICE* device = First();
    Fake.Options[2].Invalid = true;   // "100"
    Fake.Pending = 0x80 | 3;          // "8x10"
    struct Case {
        const char* Option;
        VORN_STATUS Status;
        std::vector<uint16_t> Sent;   // 0 stands for the eight reads
        // The option byte expected in the command, or -1 where no set command may go out. It also
        // decides whether one commit or none is expected.
        int Index;
    };
    // Choosing by name costs a read of all eight ports before the command, because the name has to
    // be found among the descriptions.
    const std::vector<uint16_t> readThenSet = {0, VORN_UVO_OPCODE_SET_PORT_OPTION};
    const Case cases[] = {
        {"2x50", VORN_SUCCESS, readThenSet, 1},
        {"4x25", VORN_STATUS_SAME_OPTION, {0}, -1},
        {"8x10", VORN_STATUS_OPTION_PENDING, {0}, -1},
        {"100", VORN_STATUS_OPTION_NOT_SUPPORTED, {0}, -1},     // matches only an invalid option
        {"2X50", VORN_STATUS_OPTION_NOT_SUPPORTED, {0}, -1},    // compared with case
        {"oops", VORN_STATUS_OPTION_NOT_SUPPORTED, {0}, -1},    // a name, not an index
        {"o", VORN_STATUS_OPTION_NOT_SUPPORTED, {0}, -1},
        {"o3", VORN_SUCCESS, {VORN_UVO_OPCODE_SET_PORT_OPTION}, 3},   // an index: no options read
        {"o255", VORN_SUCCESS, {VORN_UVO_OPCODE_SET_PORT_OPTION}, 255},
        {"o256", VORN_STATUS_OPTION_NOT_SUPPORTED, {}, -1},     // beyond the command's byte
        {"o258", VORN_STATUS_OPTION_NOT_SUPPORTED, {}, -1},     // never cut down to o2
        {"o99999999999999999999", VORN_STATUS_OPTION_NOT_SUPPORTED, {}, -1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Option);
        Fake.Opcodes.clear();
        Fake.Descriptors.clear();
        Fake.Commits = 0;
        // Set again for each row, so that an option chosen by an earlier row cannot change the
        // outcome of "8x10".
        Fake.Pending = 0x80 | 3;
        EXPECT_EQ(VornSetPortOption(device, item.Option), item.Status);
        std::vector<uint16_t> sent;
        for (uint16_t opcode : Fake.Opcodes) {
            if (opcode != VORN_UVO_OPCODE_GET_PORT_OPTIONS) {
                // Folds a run of reads into a single 0, so eight reads followed by the command
                // become {0, set}. A second round of reads after the command would add another 0
                // and fail the comparison.
                sent.push_back(opcode);
            } else if (sent.empty() || sent.back() != 0) {
                sent.push_back(0);
            }
        }
        EXPECT_EQ(sent, item.Sent);
        // Refusals must not commit, including those that come after the options were read.
        EXPECT_EQ(Fake.Commits, item.Index >= 0 ? 1 : 0);
        if (item.Index >= 0) {
            // The set command is the last descriptor sent, behind any reads.
            const std::array<uint8_t, 32>& set = Fake.Descriptors.back();
            EXPECT_EQ(set[0] | set[1] << 8, 0x2000);
            EXPECT_EQ(set[16], 0);
            EXPECT_EQ(set[17], 1);
            // The index travels in a single byte, which is why "o255" is the highest accepted and
            // "o256" is refused before anything is sent.
            EXPECT_EQ(set[18], item.Index);
        }
    }

    // A pending NVM update refuses before anything is sent; other pending bits do not.
    Fake.Opcodes.clear();
    Fake.PendingFlags = VORN_UVO_PENDING_NVM_UPDATE;
    // "2x50" is a name that would need the options read, so the empty opcode list shows that the
    // pending check comes before the reads as well.
    EXPECT_EQ(VornSetPortOption(device, "2x50"), VORN_STATUS_PENDING_UPDATE);
    EXPECT_TRUE(Fake.Opcodes.empty());
    Fake.PendingFlags = 0x80000 | 0x100000;
    EXPECT_EQ(VornSetPortOption(device, "o1"), VORN_SUCCESS);
    Fake.PendingFlags = 0;
    Fake.Fail["pending"] = FakeFailure;
    // If the pending state cannot be read, the change is refused; the failure is not taken as
    // nothing pending.
    EXPECT_EQ(VornSetPortOption(device, "o1"), VORN_STATUS_ADAPTER_ACCESS);
    // Assigning a whole new map also removes the "pending" failure, so the call gets as far as
    // sending.
    Fake.Fail = {{"send", FakeFailure}};
    Fake.Commits = 0;
    EXPECT_EQ(VornSetPortOption(device, "o1"), VORN_STATUS_FIRMWARE_COMMAND);
    EXPECT_EQ(Fake.Commits, 0) << "nothing to commit";
    // Now the command itself goes through and only the commit after it fails, which is reported as
    // an access error and not as a firmware command error.
    Fake.Fail = {{"commit", FakeFailure}};
    EXPECT_EQ(VornSetPortOption(device, "o1"), VORN_STATUS_ADAPTER_ACCESS);
}

TEST_F(VornUvoDeviceTest, OptionsTableAndPortTexts)
{
    Fake.Active = 1;
    Fake.Pending = 0x80 | 3;
    Fake.Options.push_back({{S100, NO, NO, NO, S25, S25, NO, NO}, true});   // invalid: not shown
    Start();
    VORN_DEVICE* device = First();
    // The table is printed from the options stored in the device, so VornGetOptions has to run
    // first.
    EXPECT_EQ(VornPrintPortOptions(device), VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED) << "nothing read yet";
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);
    // Takes over descriptor 1 itself, so a failure message printed before Finish() would end up in
    // the captured text instead of on the terminal.
    VornStdoutCapture capture;
    EXPECT_EQ(VornPrintPortOptions(device), VORN_SUCCESS);
    EXPECT_EQ(capture.Finish(),
              "Available Port Options:\n"
              "==========================================================================\n"
              "        Port                             Quad 0           Quad 1          \n"
              "Option  Option (Gbps)                    L0  L1  L2  L3   L4  L5  L6  L7  \n"
              "======= =============================    ================ ================\n"
              "        4x25                          ->  25  25  25  25    -   -   -   -\n"
              "Active  2x50                          ->  50  50   -   -    -   -   -   -\n"
              "        100                           -> 100   -   -   -    -   -   -   -\n"
              "Pending 8x10                          ->  10  10  10  10   10  10  10  10\n");

    EXPECT_STREQ(VornGetConnectorType(device, 0), "QSFP");
    EXPECT_STREQ(VornGetConnectorType(device, 2), "N/A");
    // With "2x50" active the device has two ports: port 1 answers with its speed, and port 2 gets
    // the neutral text.
    EXPECT_STREQ(VornGetPortSpeed(device, 1), "50");
    EXPECT_STREQ(VornGetPortSpeed(device, 2), "-") << "beyond the device's ports";
    EXPECT_STREQ(VornGetLanesPerPfCount(device, 0), "2");
    EXPECT_STREQ(VornGetQuads(device), "Single");
    Fake.Active = 3;
    // The texts come from the device's copy of the options, so a change in Fake shows only after
    // another read.
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);
    // "8x10" has lanes in both quads, while "2x50" stayed within quad 0.
    EXPECT_STREQ(VornGetQuads(device), "Dual");
    EXPECT_STREQ(VornGetLanesPerPfCount(device, 1), "1");

    // An invalid active option is still listed among the others, then reported.
    Fake.Active = 4;
    // Index 4 is the invalid option added above. It lies within the list, so the read succeeds and
    // the problem shows only when printing; an index beyond the list already fails the read.
    ASSERT_EQ(VornGetOptions(device), VORN_SUCCESS);
    // A new object is needed because Finish() closes the first one's file. The first one's
    // destructor then has nothing left to restore, so it cannot disturb this capture.
    VornStdoutCapture again;
    EXPECT_EQ(VornPrintPortOptions(device), VORN_STATUS_CORRUPTED_PORT_CONFIG);
    const std::string printed = again.Finish();
    // The search is case-sensitive: it looks for the row label and does not hit the word "active"
    // in the message checked next.
    EXPECT_EQ(printed.find("Active"), std::string::npos);
    EXPECT_NE(printed.find("\nAn invalid port option is set as the active port option.\n"), std::string::npos);
}

TEST_F(VornUvoDeviceTest, RecoveryAndFirmwareVersion)
{
    Start();
    VORN_DEVICE* device = First();
    Fake.RecoveryMode = 6;
    EXPECT_EQ(VornCheckFwRecoveryMode(device), VORN_STATUS_RECOVERY_MODE);
    // A value other than zero is not enough: 5 still counts as normal operation, while 6 is
    // recovery mode.
    Fake.RecoveryMode = 5;
    EXPECT_EQ(VornCheckFwRecoveryMode(device), VORN_SUCCESS);
    // RecoveryMode is still 5 here, so the error can only come from the failed read.
    Fake.Fail["recovery"] = FakeFailure;
    EXPECT_EQ(VornCheckFwRecoveryMode(device), VORN_STATUS_ADAPTER_ACCESS);

    // The versions are those the hardware layer read at bring-up, patch numbers included;
    // the firmware is not asked again.
    Fake.Hardware.fw_maj_ver = 2;
    Fake.Hardware.fw_min_ver = 40;
    Fake.Hardware.fw_patch = 3;
    Fake.Hardware.api_patch = 12;
    Fake.Opcodes.clear();
    ASSERT_EQ(VornGetFirmwareVersion(device), VORN_SUCCESS);
    EXPECT_EQ(device->FirmwareVersion.Major, 2);
    EXPECT_EQ(device->FirmwareVersion.Minor, 40);
    EXPECT_EQ(device->FirmwareVersion.Patch, 3);
    // Only the API patch number was changed above; the minor number is still the one from
    // bring-up.
    EXPECT_EQ(device->ApiVersion.Minor, 7);
    EXPECT_EQ(device->ApiVersion.Patch, 12);
    EXPECT_TRUE(Fake.Opcodes.empty());

    // Without an initialised port there is nothing to copy from.
    VORN_DEVICE none{};
    // Given the same functions as a working device, so that the refusal comes from the missing
    // port and not from an empty function table.
    none.Functions = device->Functions;
    EXPECT_EQ(VornGetFirmwareVersion(&none), VORN_STATUS_INVALID_PARAMETER);
}

TEST_F(VornUvoDeviceTest, TxBalancingReadsAndChangesItsRecord)
{
    Start();
    VORN_DEVICE* device = First();
    // The first number of a record is its type and the rest its body, so the tx_balancing record
    // has two body words and the record before it has one.
    FakePfa({{0x0001, 0}, {VORN_TLV_TX_BALANCING, 0x0000, 0xABCD}});
    ASSERT_EQ(VornGetTxbalancingData(device), VORN_SUCCESS);
    EXPECT_EQ(device->TxBalancing, VORN_FEATURE_DISABLED);

    // Asking for the current state is reported as a status of its own and touches neither shadow
    // RAM nor the commit count.
    EXPECT_EQ(VornSetTxbalancing(device, VORN_FEATURE_DISABLED), VORN_STATUS_SAME_SETTING);
    EXPECT_TRUE(Fake.ShadowRamWrites.empty());
    EXPECT_EQ(Fake.Commits, 0);

    ASSERT_EQ(VornSetTxbalancing(device, VORN_FEATURE_ENABLED), VORN_SUCCESS);
    EXPECT_EQ(device->TxBalancing, VORN_FEATURE_ENABLED);
    EXPECT_EQ(Fake.Commits, 1);
    // The records start at 0x101. The first takes type, length and one body word, up to 0x103;
    // this record's type is at 0x104 and its length at 0x105, so its body starts at 0x106.
    const uint32_t body = 0x106;   // behind the 3-word record before it
    // A single word is written, the first of the body, which goes from 0x0000 to 0x0010 when the
    // feature is enabled.
    EXPECT_EQ(Fake.ShadowRamWrites, (std::vector<std::pair<uint32_t, uint16_t>>{{body, 0x0010}}));
    EXPECT_EQ(Fake.ShadowRam[body + 1], 0xABCD) << "the second body word is kept";
    EXPECT_EQ(Fake.ShadowRam[body - 1], 2) << "and so is the length";
    // Read back from shadow RAM, so the result does not rest on the field that the set call
    // updated.
    ASSERT_EQ(VornGetTxbalancingData(device), VORN_SUCCESS);
    EXPECT_EQ(device->TxBalancing, VORN_FEATURE_ENABLED);

    // Refusals: a pending NVM update, no scheduler, no record, an unknown mode.
    Fake.PendingFlags = VORN_UVO_PENDING_NVM_UPDATE;
    EXPECT_EQ(VornSetTxbalancing(device, VORN_FEATURE_DISABLED), VORN_STATUS_PENDING_UPDATE);
    Fake.PendingFlags = 0;
    EXPECT_EQ(VornSetTxbalancing(device, 3), VORN_STATUS_INVALID_PARAMETER);
    Fake.TxTopology = false;
    EXPECT_EQ(VornGetTxbalancingData(device), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(VornSetTxbalancing(device, VORN_FEATURE_DISABLED), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    Fake.TxTopology = true;
    FakePfa({{0x0001, 0}});
    EXPECT_EQ(VornGetTxbalancingData(device), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    // Without a record the field falls back to unknown; the state found by the earlier reads does
    // not stay behind.
    EXPECT_EQ(device->TxBalancing, VORN_FEATURE_UNKNOWN);
    // Still the one commit of the successful change: none of the refusals added another.
    EXPECT_EQ(Fake.Commits, 1);
}

TEST_F(VornUvoDeviceTest, SiovItemsAreReadAndChangedAsAPair)
{
    Start();
    VORN_DEVICE* device = First();
    struct Read {
        uint16_t First;
        uint16_t Second;
        VORN_STATUS Status;
        uint32_t State;
    };
    // 1 stands for enabled and 2 for disabled, and both items must agree. When they differ the
    // read reports an inconsistency but still gives the state as disabled; with 0 in both, no
    // state is derived at all.
    for (const Read& item : {Read{1, 1, VORN_SUCCESS, VORN_FEATURE_ENABLED},
                             Read{2, 2, VORN_SUCCESS, VORN_FEATURE_DISABLED},
                             Read{1, 2, VORN_STATUS_NVM_INCONSISTENT, VORN_FEATURE_DISABLED},
                             Read{0, 0, VORN_STATUS_INVALID_IMAGE, VORN_FEATURE_UNKNOWN}}) {
        Fake.FeatureItems = {{21, item.First}, {25, item.Second}};
        // Reset before each read, so that the state checked is set by this read and not left over
        // from the row before.
        device->Siov = VORN_FEATURE_UNKNOWN;
        EXPECT_EQ(VornGetSiovMode(device), item.Status) << item.First << "," << item.Second;
        EXPECT_EQ(device->Siov, item.State) << item.First << "," << item.Second;
    }
    Fake.FeatureItems = {{21, 1}, {25, 1}};
    // Only the second item fails: one good item is not enough to give a mode.
    Fake.Fail["read25"] = FakeFailure;
    EXPECT_EQ(VornGetSiovMode(device), VORN_STATUS_FIRMWARE_COMMAND);
    Fake.Fail.clear();

    Fake.FeatureItems = {{21, 2}, {25, 2}};
    EXPECT_EQ(VornSetSiovMode(device, VORN_FEATURE_DISABLED), VORN_STATUS_SAME_SETTING);
    ASSERT_EQ(VornSetSiovMode(device, VORN_FEATURE_ENABLED), VORN_SUCCESS);
    // Item 21 is written before item 25, and a single commit covers both.
    EXPECT_EQ(Fake.FeatureWrites, (std::vector<std::pair<uint16_t, uint16_t>>{{21, 1}, {25, 1}}));
    EXPECT_EQ(Fake.Commits, 1);
    EXPECT_EQ(device->Siov, VORN_FEATURE_ENABLED);

    // The second item cannot be written: the first goes back, nothing is committed, and
    // the pair can still be changed afterwards.
    Fake.FeatureWrites.clear();
    Fake.Fail["write25"] = FakeFailure;
    EXPECT_EQ(VornSetSiovMode(device, VORN_FEATURE_DISABLED), VORN_STATUS_INVALID_IMAGE);
    // Item 21 gets the new value 2, the write of item 25 fails and leaves no entry, and item 21
    // gets its old value 1 back. Without that last write the pair would be 2 and 1, which reads as
    // inconsistent.
    EXPECT_EQ(Fake.FeatureWrites, (std::vector<std::pair<uint16_t, uint16_t>>{{21, 2}, {21, 1}}));
    EXPECT_EQ(Fake.FeatureItems, (std::map<uint32_t, uint16_t>{{21, 1}, {25, 1}}));
    // Unchanged since the successful change: a pair that was taken back is not committed.
    EXPECT_EQ(Fake.Commits, 1);
    Fake.Fail.clear();
    EXPECT_EQ(VornSetSiovMode(device, VORN_FEATURE_DISABLED), VORN_SUCCESS);

    Fake.PendingFlags = VORN_UVO_PENDING_NVM_UPDATE;
    EXPECT_EQ(VornSetSiovMode(device, VORN_FEATURE_ENABLED), VORN_STATUS_PENDING_UPDATE);
}

TEST_F(VornUvoDeviceTest, SiovBelongsToOneMacTypeOnly)
{
    // Device 0x188A is of another module-7 generation.
    Start(1, [](sim::SimHost& Host) {
        // Changes every function with that device ID, so that the ports of the adapter under test
        // keep matching one another.
        for (sim::SimFunction& function : Host.Functions) {
            if (function.DeviceId == 0x1592) {
                function.DeviceId = 0x188A;
            }
        }
    });
    EXPECT_EQ(VornGetSiovMode(First()), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(VornSetSiovMode(First(), VORN_FEATURE_ENABLED), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    // The connector text also follows the device ID, and it still answers on a device that refuses
    // S-IOV.
    EXPECT_STREQ(VornGetConnectorType(First(), 0), "Backplane");
}

class VornUvoCageTest : public VornUvoTest {
protected:
    // Board limit 20 half-watts (10 W) in the word 13 past the board pointer.
    void Board(uint16_t Limit)
    {
        // The pointer is a word address, while Flash is indexed by byte offset, hence the factor 2
        // in the next line: 2 * (0x200 + 13) = 1050. The limit sits in the high byte, so 20 is
        // stored as 0x1400.
        Fake.ShadowRam[0x0F] = 0x0200;
        Fake.Flash[2 * (0x0200 + 13)] = static_cast<uint16_t>(Limit << 8);
    }
};

TEST_F(VornUvoCageTest, LimitsComeFromTheBoardAndTheCages)
{
    // Part numbers by cage, with -1 for a cage that is absent. Cages 0, 2 and 3 are present here.
    Fake.CagePart = {17, -1, 18, 17, -1, -1, -1, -1};
    Board(20);
    // The override words are indexed by cage number and absent cages are counted too, so the third
    // word, 0x010F, belongs to cage 2.
    FakePfa({{VORN_TLV_CAGE_POWER_OVERRIDE, 0x0000, 0x0000, 0x010F, 0x0000}});
    Start();
    VORN_DEVICE* device = First();
    ASSERT_EQ(VornGetMaxPowerData(device), VORN_SUCCESS);
    EXPECT_EQ(device->BoardMaxPower, 20);
    for (uint32_t cage : {0u, 2u, 3u}) {
        EXPECT_EQ(device->Cages[cage].Present, 1) << cage;
        EXPECT_EQ(device->Cages[cage].Minimum, 2) << cage;
        // What the board has left once the other cages get their minimum: 20 - 2 * 2 = 16
        // half-watts with three cages present.
        EXPECT_EQ(device->Cages[cage].Maximum, 16) << cage;
    }
    EXPECT_EQ(device->Cages[1].Present, 0);
    // The low byte of 0x010F; the override flag 0x0100 is not part of the value.
    EXPECT_EQ(device->Cages[2].Value, 15);
    EXPECT_EQ(device->Cages[2].PartNumber, 18);

    // Cages of both kinds all get the higher minimum; an unknown part is inconsistent.
    Fake.CagePart = {17, 19, -1, -1, -1, -1, -1, -1};
    ASSERT_EQ(VornGetMaxPowerData(device), VORN_SUCCESS);
    // Part 17 alone has a minimum of 2. Next to part 19 it is raised to 3, which leaves each of
    // the two cages a maximum of 20 - 3 = 17.
    EXPECT_EQ(device->Cages[0].Minimum, 3);
    EXPECT_EQ(device->Cages[1].Minimum, 3);
    EXPECT_EQ(device->Cages[0].Maximum, 17);
    Fake.CagePart = {17, 21, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(VornGetMaxPowerData(device), VORN_STATUS_NVM_INCONSISTENT);
    // A board limit below what the other cages need.
    Fake.CagePart = {17, 17, 17, 17, 17, 17, 17, 17};
    // Seven other cages at 2 half-watts each need 14, more than the 10 the board allows, so
    // nothing is left for a cage and the maximum stays 0.
    Board(10);
    FakePfa({{VORN_TLV_CAGE_POWER_OVERRIDE, 0, 0, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(VornGetMaxPowerData(device), VORN_STATUS_NVM_INCONSISTENT);
    EXPECT_EQ(device->Cages[0].Maximum, 0);

    // No cage at all, no record, or a board pointer that points nowhere.
    Board(20);
    Fake.CagePart = {17, -1, -1, -1, -1, -1, -1, -1};
    FakePfa({{0x0001, 0}});
    EXPECT_EQ(VornGetMaxPowerData(device), VORN_STATUS_FEATURE_NOT_SUPPORTED);
    // The record is still missing as well, so this status shows that the board limit is looked up
    // before the record.
    Fake.ShadowRam[0x0F] = 0x7FFF;
    EXPECT_EQ(VornGetMaxPowerData(device), VORN_STATUS_INVALID_NVM_POINTER);
    // The board pointer is still bad, so this answer shows that having no cage is settled before
    // the board is read.
    Fake.CagePart = {-1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(VornGetMaxPowerData(device), VORN_STATUS_FEATURE_NOT_SUPPORTED);
}

TEST(VornUvoPowerValue, HalfWattTexts)
{
    struct Case {
        const char* Text;
        VORN_STATUS Status;
        // Twice the watts, so that steps of half a watt stay whole numbers: "7.5" is 15.
        uint16_t HalfWatts;
    };
    constexpr VORN_STATUS Refused = VORN_STATUS_INVALID_PARAMETER;
    constexpr VORN_STATUS OutOfRange = VORN_STATUS_OUT_OF_RANGE;
    // Only a fraction worth exactly 0 or 0.5 is accepted, with trailing zeros allowed: "7.50"
    // passes and "7.05" does not. The form is judged before the range, so "-7" is out of range
    // while "-7.25" is refused. The largest value is 32766.5, or 65533 half-watts.
    for (const Case& item : {Case{"7.5", VORN_SUCCESS, 15},   Case{"7", VORN_SUCCESS, 14},
                             Case{"7.", VORN_SUCCESS, 14},    Case{"7.0", VORN_SUCCESS, 14},
                             Case{"7.00", VORN_SUCCESS, 14},  Case{"7.50", VORN_SUCCESS, 15},
                             Case{"5.", VORN_SUCCESS, 10},    Case{"0.500", VORN_SUCCESS, 1},
                             Case{"", VORN_SUCCESS, 0},       Case{"32766.5", VORN_SUCCESS, 65533},
                             Case{"7.05", Refused, 0},        Case{"7.25", Refused, 0},
                             Case{"7.55", Refused, 0},        Case{"7.005", Refused, 0},
                             Case{"-7", OutOfRange, 0},       Case{"32767", OutOfRange, 0},
                             Case{"-0.5", OutOfRange, 0},     Case{"99999999999", OutOfRange, 0},
                             Case{"-", Refused, 0},           Case{"-7.25", Refused, 0},
                             Case{"x", Refused, 0},           Case{"7.5x", Refused, 0},
                             Case{"7.0x", Refused, 0},        Case{"7..5", Refused, 0}}) {
        // Starts at 0 because the refused rows expect 0: a failed conversion must not leave a
        // partial value behind.
        uint16_t value = 0;
        EXPECT_EQ(_VornUvoTranslateMaxPowerValueToUint(item.Text, &value), item.Status) << item.Text;
        EXPECT_EQ(value, item.HalfWatts) << item.Text;
    }
}

TEST_F(VornUvoCageTest, SettingACagesPowerWritesItsOverrideWord)
{
    Fake.CagePart = {17, 17, 17, -1, -1, -1, -1, -1};
    Board(20);
    // Cage 2 has no word in the record.
    FakePfa({{VORN_TLV_CAGE_POWER_OVERRIDE, 0x8000, 0x0000}});
    Start();
    VORN_DEVICE* device = First();
    ASSERT_EQ(VornGetMaxPowerData(device), VORN_SUCCESS);
    // A cage without an override word still reads successfully, with the value 0; only setting it
    // is refused, further down.
    EXPECT_EQ(device->Cages[2].Value, 0);

    ASSERT_EQ(VornSetMaxPower(device, "7.5", 0), VORN_SUCCESS);
    // The record starts at 0x101 with its type and length, so cage 0's word is at 0x103. It
    // becomes 0x810F: the old 0x8000, the override flag, and 15 for 7.5 W.
    EXPECT_EQ(Fake.ShadowRam[0x100 + 3], 0x8000 | 0x0100 | 15) << "value, override flag, other high bits kept";
    EXPECT_EQ(Fake.ShadowRam[0x100 + 2], 2);
    EXPECT_EQ(Fake.Commits, 1);

    Fake.ShadowRamWrites.clear();
    EXPECT_EQ(VornSetMaxPower(device, "7.25", 1), VORN_STATUS_INVALID_PARAMETER);
    // The limits for cage 1 are 2 to 20 - 2 * 2 = 16 half-watts: 0.5 W is 1 and too low, and 8.5 W
    // is 17 and too high.
    EXPECT_EQ(VornSetMaxPower(device, "0.5", 1), VORN_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(VornSetMaxPower(device, "8.5", 1), VORN_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(VornSetMaxPower(device, "8", 2), VORN_STATUS_FEATURE_NOT_SUPPORTED) << "no word for the cage";
    EXPECT_TRUE(Fake.ShadowRamWrites.empty());
    EXPECT_EQ(Fake.Commits, 1);
    // 8 W is 16 half-watts, exactly the maximum, so the upper limit itself is allowed.
    ASSERT_EQ(VornSetMaxPower(device, "8", 1), VORN_SUCCESS);
    // Cage 1's word follows cage 0's and held 0x0000, so it ends as 0x0110, with no other high
    // bits to keep.
    EXPECT_EQ(Fake.ShadowRam[0x100 + 4], 0x0100 | 16);
}

}  // namespace
}  // namespace vorn_uvo_device_test

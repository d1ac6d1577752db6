// Module 0's offload-test hooks on simulated ports: which generations get them, the
// five-tuple table they build, the SCTP descriptor verdicts, the SCTP and checksum tests on
// the boards that list them and the PF-to-VF mailbox word.
#include "tests/unit/gemrix_diag_fixture.h"

#include <cstring>
#include <vector>

#include "adapters/module0/gemrix_offload.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_offload_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint8_t FetruBus = 0x15;
constexpr KEL_STATUS Invalid = 0x486B701A;

class GemrixDiagOffloadTest : public GemrixDiagTest {};

TEST_F(GemrixDiagOffloadTest, HooksByGeneration)
{
    Start(FespoBus);
    struct Case {
        uint8_t Bus;
        bool Sctp;
        bool Tuple;
    };
    for (const Case c : {Case{FespoBus, false, false}, Case{FetruBus, true, true}, Case{KavroBus, true, true},
                         Case{JarkoBus, true, false}}) {
        SCOPED_TRACE(int(c.Bus));
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        const VEMB_FAMILY_FUNCTIONS& slots = node->FamilyFunctions;
        EXPECT_NE(slots.VembFuncReceiveAndCheckIpChecksum, nullptr);
        EXPECT_NE(slots.VembFuncIovMailbox, nullptr);
        EXPECT_EQ(slots.VembFuncCheckSctpCrc != nullptr, c.Sctp);
        EXPECT_EQ(slots.VembFuncSetupTupleFilters != nullptr, c.Tuple);
    }
    // Up to fespo's virtual function every frame fails without a look at it, in either pass.
    uint8_t descriptor[16] = {0x00, 0x04};
    descriptor[8] = 0x20;  // its checksum examined, no error
    const uint8_t frame[64] = {};
    EXPECT_EQ(_VembGemrixCheckSctpCrc(Nodes[0].get(), descriptor, 0, frame, 0), Invalid);
    EXPECT_EQ(_VembGemrixCheckSctpCrc(Nodes[0].get(), descriptor, 0, frame, 1), Invalid);
    EXPECT_EQ(_VembGemrixCheckSctpCrc(Nodes[1].get(), descriptor, 0, frame, 0), KEL_SUCCESS) << "fetru looks";
}

// Selector, mask, protocol, queue and enable by the entry's number; the per-protocol
// table stays 0 with the zeroed entries and the generated-ports flag is set.
TEST_F(GemrixDiagOffloadTest, FiveTupleTable)
{
    Start(KavroBus);
    VEMB_ADAPTER_NODE* node = Open(KavroBus);
    ASSERT_NE(node, nullptr);
    const uint32_t count = KelGetFilterCount(node->AdapterHandle, KEL_FILTER_KIND_TUPLE);
    ASSERT_GT(count, 7u);
    uint32_t queues = KelGetRxQueueCount(node->AdapterHandle);
    queues = queues == 0 ? 1 : queues;
    std::vector<KEL_TUPLE_FILTER> entries(count);
    KEL_TUPLE_FILTER_CONFIGURATION record{};
    record.Filters = entries.data();
    ASSERT_EQ(node->FamilyFunctions.VembFuncSetupTupleFilters(node, &record), KEL_SUCCESS);
    constexpr uint8_t masks[] = {16, 8, 8, 16, 16, 16, 0};
    constexpr int protocols[] = {0, 1, 2, -1, -1, 1, -1};  // -1: entry number mod 3
    for (uint32_t i = 0; i < count; i++) {
        SCOPED_TRACE(i);
        uint8_t bytes[20];
        std::memcpy(bytes, &entries[i], sizeof(bytes));
        EXPECT_EQ(entries[i].FirstAddress, i + 1);
        EXPECT_EQ(entries[i].SecondAddress, i + 257);
        EXPECT_EQ(entries[i].FirstPort, 0u);
        EXPECT_EQ(entries[i].SecondPort, i + 1);
        const int protocol = protocols[i % 7];
        EXPECT_EQ(bytes[12], protocol < 0 ? i % 3 : static_cast<uint32_t>(protocol));
        EXPECT_EQ(bytes[13], i % queues);
        EXPECT_EQ(bytes[14], masks[i % 7]);
        EXPECT_EQ(bytes[15], i % 7 + 1);
        EXPECT_EQ(bytes[16], 1);
    }
    const GEMRIX_TUPLE_HEADER header = GemrixTupleHeader(record);
    EXPECT_EQ(header.Kinds, 7u);
    EXPECT_EQ(header.GeneratedPorts, 1u);
    EXPECT_EQ(header.ProtocolQueues[0] | header.ProtocolQueues[1] | header.ProtocolQueues[2], 0u);
    // The request for generated ports is not the module's RSS-unavailable flag.
    EXPECT_EQ(header.RssUnavailable, 0u);
    uint32_t rssQueues = 0;
    ASSERT_EQ(KelGetRssHwSpecs(node->AdapterHandle, &rssQueues, nullptr), KEL_SUCCESS);
    EXPECT_EQ(rssQueues, 8u);
}

// Receive verdicts: recognised SCTP with the L4 check made, the error bit as the pass
// expects it.
TEST_F(GemrixDiagOffloadTest, SctpReceiveVerdicts)
{
    Start(KavroBus);
    VEMB_ADAPTER_NODE* node = Open(KavroBus);
    ASSERT_NE(node, nullptr);
    struct Case {
        const char* Name;
        uint32_t First;
        uint32_t Third;
        uint32_t Pass;
        KEL_STATUS Expected;
    };
    constexpr uint32_t Sctp = 1u << 10, Examined = 1u << 5, Error = 1u << 29;
    const Case cases[] = {
        {"not recognised", 0, Examined, 0, Invalid},
        {"not examined", Sctp, 0, 0, Invalid},
        {"good frame", Sctp, Examined, 0, KEL_SUCCESS},
        {"good frame flagged", Sctp, Examined | Error, 0, Invalid},
        {"bad frame flagged", Sctp, Examined | Error, 1, KEL_SUCCESS},
        {"bad frame missed", Sctp, Examined, 1, Invalid},
    };
    const uint8_t frame[64] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint8_t descriptor[16] = {};
        std::memcpy(descriptor, &c.First, 4);
        std::memcpy(descriptor + 8, &c.Third, 4);
        EXPECT_EQ(node->FamilyFunctions.VembFuncCheckSctpCrc(node, descriptor, 0, frame, c.Pass), c.Expected);
    }
}

// The transmit case (offload mode exactly the SCTP transmit bit): the frame's own CRC at
// byte 42 must be the one expected and the descriptor must flag no error.
TEST_F(GemrixDiagOffloadTest, SctpTransmitVerdicts)
{
    Start(KavroBus);
    VEMB_ADAPTER_NODE* node = Open(KavroBus);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelSetOffloadMode(node->AdapterHandle, 0x200000), KEL_SUCCESS);
    ASSERT_EQ(KelGetOffloadMode(node->AdapterHandle), 0x200000u);
    struct Case {
        const char* Name;
        uint32_t Third;
        uint32_t Expected;
        KEL_STATUS Verdict;
    };
    constexpr uint32_t Crc = 0x1A2B3C4D;
    const Case cases[] = {
        {"matching", 0, Crc, KEL_SUCCESS},
        {"matching, examined", 1u << 5, Crc, KEL_SUCCESS},
        {"matching but flagged", 1u << 29, Crc, Invalid},
        {"another CRC", 0, Crc + 1, Invalid},
    };
    uint8_t frame[64] = {};
    frame[42] = 0x1A;
    frame[43] = 0x2B;
    frame[44] = 0x3C;
    frame[45] = 0x4D;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint8_t descriptor[16] = {0x00, 0x04};
        std::memcpy(descriptor + 8, &c.Third, 4);
        EXPECT_EQ(node->FamilyFunctions.VembFuncCheckSctpCrc(node, descriptor, c.Expected, frame, 0), c.Verdict);
    }
}

// Without receive queues every entry goes to queue 0 and is still enabled; without filters
// the table stays empty with its number and generated-ports flag set.
TEST_F(GemrixDiagOffloadTest, FiveTupleTableWithoutQueuesOrFilters)
{
    Start(FetruBus);
    VEMB_ADAPTER_NODE* node = Open(FetruBus);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_OPERATIONS& operations = node->AdapterHandle->Operations;
    operations.KelGetRxQueueCount = [](KEL_ADAPTER_HANDLE) { return 0u; };
    const uint32_t count = KelGetFilterCount(node->AdapterHandle, KEL_FILTER_KIND_TUPLE);
    ASSERT_GT(count, 1u);
    std::vector<KEL_TUPLE_FILTER> entries(count);
    KEL_TUPLE_FILTER_CONFIGURATION record{};
    record.Filters = entries.data();
    ASSERT_EQ(node->FamilyFunctions.VembFuncSetupTupleFilters(node, &record), KEL_SUCCESS);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t bytes[20];
        std::memcpy(bytes, &entries[i], sizeof(bytes));
        EXPECT_EQ(bytes[13], 0) << i;
        EXPECT_EQ(bytes[16], 1) << i;
    }
    // The library keeps the table it took first, so the record still holds that many entries.
    operations.KelGetFilterCount = [](KEL_ADAPTER_HANDLE, uint32_t) { return 0u; };
    std::vector<KEL_TUPLE_FILTER> untouched(count);
    untouched[0].FirstAddress = 0xCAFE;
    KEL_TUPLE_FILTER_CONFIGURATION empty{};
    empty.Filters = untouched.data();
    EXPECT_EQ(node->FamilyFunctions.VembFuncSetupTupleFilters(node, &empty), KEL_SUCCESS);
    EXPECT_EQ(untouched[0].FirstAddress, 0xCAFEu);
    EXPECT_EQ(untouched[1].FirstAddress, 0u);
    EXPECT_EQ(GemrixTupleHeader(empty).Kinds, 7u);
    EXPECT_EQ(GemrixTupleHeader(empty).GeneratedPorts, 1u);
}

// The receive checksum test on module 0: the hook's flag says "checksum good" for the
// frames sent right and not for the corrupted ones.
TEST_F(GemrixDiagOffloadTest, ReceiveChecksumTestPasses)
{
    Start(FetruBus);
    for (const uint8_t bus : {FespoBus, FetruBus, KavroBus, JeskoBus}) {
        SCOPED_TRACE(int(bus));
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 21), KEL_SUCCESS);
    }
}

// The SCTP CRC tests on every board that lists them, both units started for the loopback;
// the SFP port loops at its SerDes (the transceiver loopback it prefers), where the
// checksum tests go too.
TEST_F(GemrixDiagOffloadTest, SctpAndChecksumTestsPassOnEveryListingBoard)
{
    constexpr uint8_t KavroSfpBus = 0x23;
    constexpr uint8_t MediaSwapBus = 0x24;
    struct Case {
        uint8_t Bus;
        std::vector<uint32_t> Tests;
    };
    const Case cases[] = {
        {FetruBus, {33, 40}}, {KavroBus, {33, 40}},           {JarkoBus, {33, 40}},
        {JeskoBus, {33, 40}}, {KavroSfpBus, {33, 40, 20, 21}}, {MediaSwapBus, {33, 40}},
    };
    Start(FetruBus);
    for (const Case& c : cases) {
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr) << int(c.Bus);
        for (const uint32_t test : c.Tests) {
            EXPECT_EQ(Run(node, test), KEL_SUCCESS) << "bus " << int(c.Bus) << " test " << test;
        }
    }
}

}  // namespace

namespace {

// The word fespo's physical function posts for its first virtual function comes back
// from that mailbox.
TEST_F(GemrixDiagOffloadTest, MailboxWordToTheFirstVf)
{
    Start(FespoBus);
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->FamilyFunctions.VembFuncIovMailbox(node, nullptr, nullptr), KEL_SUCCESS);
    CloseNodes();
    StopHost();
    // A mailbox word that takes no write: nothing arrives.
    Start(FespoBus, [](sim::SimFunction& F) { F.Gemra.StuckRegister = 0x0800; });
    node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->FamilyFunctions.VembFuncIovMailbox(node, nullptr, nullptr), 0xC86B7014u);
}

}  // namespace
}  // namespace gemrix_diag_offload_test

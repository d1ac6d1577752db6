// The module-5 packet-type table: every row holds its own type, the rows of the frames the
// device knows say what they carry, and the check names the rows found out of place.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "adapters/module5/qorv_ptype.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace qorv_ptype_test {
namespace {

// Captures the library's debug output so that the tests can read what the packet-type table check
// prints, and decodes single rows to compare them with known frames. The lines live in a
// function-local static, which the captureless syslog writer can reach. SetUp empties them,
// installs the writer and turns on shared-code messages; TearDown puts the debug mask back and
// removes the writer, so later tests do not write here.
std::vector<std::string>& Captured()
{
    static std::vector<std::string> lines;
    return lines;
}

class QorvPtypeTest : public testing::Test {
protected:
    void SetUp() override
    {
        SavedMask = KelGetDebugMask();
        Captured().clear();
        _KelSetSyslogWriterForTesting([](const char* Text) { Captured().emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
        KelSetDebugMask(KEL_DEBUG_SHARED_CODE);
    }
    void TearDown() override
    {
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
    }
    KEL_DEBUG_MASK SavedMask = 0;
};

uint8_t Protocol(uint8_t Type) { return (qorv_ptype_table()[Type].protocol & QORV_PTYPE_PROTOCOL_MASK) >> QORV_PTYPE_PROTOCOL_SHIFT; }
// Needs no mask: the payload field is at the top of the byte, so the shift drops everything else.
uint8_t Payload(uint8_t Type) { return qorv_ptype_table()[Type].protocol >> QORV_PTYPE_PAYLOAD_SHIFT; }

TEST_F(QorvPtypeTest, EveryRowHoldsItsTypeAndTheCheckSaysSo)
{
    qorv_internally_validate_ptype_table();
    // A table in order gives two lines, the title and the size, and no row lines.
    ASSERT_EQ(Captured().size(), 2u);
    EXPECT_NE(Captured()[0].find("qorv_internally_validate_ptype_table: internally_validate_ptype_table"),
              std::string::npos);
    EXPECT_NE(Captured()[1].find("qorv_internally_validate_ptype_table: Table size:  0x100"), std::string::npos);

    std::array<qorv_ptype_entry, QORV_PTYPE_COUNT> rows{};
    // The damage is done to a copy, so the table shared by the other tests keeps its rows.
    std::copy(qorv_ptype_table().begin(), qorv_ptype_table().end(), rows.begin());
    rows[0x1B].ptype = 0x1C;
    rows[0xFF].ptype = 0;
    Captured().clear();
    EXPECT_EQ(qorv_validate_ptype_rows(rows, "check"), 2u);
    // Two opening lines plus one for each misplaced row, in row order; the return value counts the
    // rows alone.
    ASSERT_EQ(Captured().size(), 4u);
    EXPECT_NE(Captured()[2].find("check: Row 0x1B contains ptype 0x1C"), std::string::npos);
    EXPECT_NE(Captured()[3].find("check: Row 0xFF contains ptype 0x0"), std::string::npos);
}

// What the receive checks read: the inner protocol in bits 2-5 of the third byte (the SCTP
// check takes a type whose byte AND 0x0C is not 0) and the payload layer in bits 6-7.
TEST_F(QorvPtypeTest, KnownTypesSayWhatTheyCarry)
{
    struct Case {
        uint8_t Type;
        uint8_t Flags;
        uint8_t Protocol, Payload;
        bool SctpCheck;
    };
    // Type 200 stands for the rows of unknown frames: flags, protocol and payload are empty, yet
    // the row still holds its own number.
    const Case cases[] = {
        {1, QORV_PTYPE_KNOWN, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L2, false},
        {2, QORV_PTYPE_KNOWN, QORV_PTYPE_PROTOCOL_TIMESYNC, QORV_PTYPE_PAYLOAD_L2, true},
        {23, QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV4, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_L3, false},
        {24, QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV4, QORV_PTYPE_PROTOCOL_UDP, QORV_PTYPE_PAYLOAD_L4, true},
        {27, QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV4, QORV_PTYPE_PROTOCOL_SCTP, QORV_PTYPE_PAYLOAD_L4, true},
        {28, QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV4, QORV_PTYPE_PROTOCOL_ICMP, QORV_PTYPE_PAYLOAD_L4, false},
        {88, QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV6 | QORV_PTYPE_FRAGMENTED, QORV_PTYPE_PROTOCOL_NONE,
         QORV_PTYPE_PAYLOAD_L3, false},
        {92, QORV_PTYPE_KNOWN | QORV_PTYPE_OUTER_IPV6, QORV_PTYPE_PROTOCOL_TCP, QORV_PTYPE_PAYLOAD_L4, true},
        {200, 0, QORV_PTYPE_PROTOCOL_NONE, QORV_PTYPE_PAYLOAD_NONE, false},
    };
    for (const Case& c : cases) {
        const qorv_ptype_entry& row = qorv_ptype_table()[c.Type];
        EXPECT_EQ(row.ptype, c.Type);
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(row.flags, c.Flags) << int{c.Type};
        EXPECT_EQ(Protocol(c.Type), c.Protocol) << int{c.Type};
        EXPECT_EQ(Payload(c.Type), c.Payload) << int{c.Type};
        // 0x0C covers just the lower two of the four protocol bits. Time sync, UDP and TCP
        // therefore pass along with SCTP, while ICMP, whose lower two bits are 0, does not.
        EXPECT_EQ((row.protocol & 0x0C) != 0, c.SctpCheck) << int{c.Type};
        EXPECT_EQ(row.reserved, 0);
    }
}

}  // namespace
}  // namespace qorv_ptype_test

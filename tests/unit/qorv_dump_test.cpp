// Module 5's firmware debug dump on the simulated adapter: a cluster read table by table
// in buffer-sized steps to its end, the clusters the module knows, and a firmware step
// that does not move on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "kel/src/kelapi.h"
#include "sim/qorv/qorv_dump.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_dump_test {
namespace {

using qorvtest::QorvTxRxTest;

// Table and Index name where the following step starts, not where this one began. Data holds only
// the bytes delivered and is empty after a failure.
struct Step {
    KEL_STATUS Status;
    std::vector<uint8_t> Data;
    bool More;
    uint8_t Table;
    uint32_t Index;
};

class QorvDumpTest : public QorvTxRxTest {
protected:
    // Table and Index go in as 0 on every call, so the read position has to be kept behind Handle
    // between steps.
    Step Acquire(uint32_t Room)
    {
        Step step{0, std::vector<uint8_t>(Room), false, 0, 0};
        // Goes in as the buffer's room and comes back as the bytes written, which the resize below
        // relies on.
        uint32_t length = Room;
        step.Status = KelAcquireFwDebugDump(Handle, step.Data.data(), &length, &step.More, &step.Table, &step.Index);
        step.Data.resize(step.Status == KEL_SUCCESS ? length : 0);
        return step;
    }
};

TEST_F(QorvDumpTest, AClusterIsReadTableByTableToItsEnd)
{
    Bring({}, false);
    constexpr uint8_t Cluster = 3;  // tables of 40, 64 and 88 entries
    ASSERT_EQ(KelInitializeFwDebugDump(Handle, Cluster), KEL_SUCCESS);
    std::vector<uint8_t> dump;
    std::vector<std::pair<uint8_t, uint32_t>> positions;
    Step step;
    do {
        step = Acquire(512);  // 32 entries a step
        ASSERT_EQ(step.Status, KEL_SUCCESS);
        dump.insert(dump.end(), step.Data.begin(), step.Data.end());
        positions.emplace_back(step.Table, step.Index);
    } while (step.More);
    // A step stops at its table's end even with room left: table 0 gives 32 entries, then its last
    // 8, and the next step starts at {1, 0}. After table 2's last 24 entries the table becomes
    // 0xFF while the index stays at 64.
    const std::vector<std::pair<uint8_t, uint32_t>> expected = {{0, 32}, {1, 0}, {1, 32}, {2, 0},
                                                                {2, 32}, {2, 64}, {0xFF, 64}};
    EXPECT_EQ(positions, expected) << "each step names where the next starts";
    // Built in table, entry and byte order, so an entry skipped or repeated at a step's edge shows
    // as a difference.
    std::vector<uint8_t> whole;
    for (uint8_t table = 0; table < sim::SimQorvDumpTables(Cluster); table++) {
        for (uint32_t index = 0; index < sim::SimQorvDumpEntries(table); index++) {
            for (size_t at = 0; at < sim::QorvDumpEntryBytes; at++) {
                whole.push_back(sim::SimQorvDumpByte(Cluster, table, index, at));
            }
        }
    }
    EXPECT_EQ(dump, whole);
    EXPECT_EQ(Acquire(512).Status, KEL_STATUS_QORV_NOT_READY) << "a finished dump is initialised again";
}

TEST_F(QorvDumpTest, ClustersTheModuleKnows)
{
    Bring({}, false);
    bool available = false;
    ASSERT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 10, &available), KEL_SUCCESS);
    EXPECT_TRUE(available);
    ASSERT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 11, &available), KEL_SUCCESS);
    EXPECT_FALSE(available);
    // Cluster 11 gets a successful "no", but for 18 the query itself fails, so the status must be
    // checked before the flag.
    EXPECT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 18, &available), 1u);
    EXPECT_EQ(KelInitializeFwDebugDump(Handle, 11), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Acquire(512).Status, KEL_STATUS_QORV_NOT_READY) << "never initialised";
}

TEST_F(QorvDumpTest, AStepThatDoesNotMoveOnEndsTheDump)
{
    Bring([](sim::SimQorvDescription& Board) { Board.DumpStuck = true; }, false);
    KelSetDebugMask(KelGetDebugMask() | 0x80000);
    ASSERT_EQ(KelInitializeFwDebugDump(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Acquire(512).Status, KEL_STATUS_QORV_AQ_FAILED);
    EXPECT_TRUE(Logged("Error: Neither NextTableId nor NextIndex was incremented"));
    // The failed step closed the dump, so a repeated call gets a different status instead of the
    // same failure.
    EXPECT_EQ(Acquire(512).Status, KEL_STATUS_QORV_NOT_READY);
}

}  // namespace
}  // namespace qorv_dump_test

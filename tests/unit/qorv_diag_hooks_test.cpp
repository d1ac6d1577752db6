// Module 5's node hooks on the diag host: the default link settings, the hardware
// statistics summary and the link poll with its device-dependent time-out.
#include <gtest/gtest.h>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "tests/unit/qorv_diag_host_fixture.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembtests.h"

namespace qorv_diag_hooks_test {
namespace {

using namespace qorvdiagtest;

constexpr uint32_t TransmitReceive = 0x80000000;

TEST_F(QorvDiagHostTest, DefaultLinkSettingsAdvertiseThePortsSpeeds)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    KEL_LINK_SETTINGS settings{};
    settings.LoopbackMode = 7;
    ASSERT_EQ(_VembGetDefaultLinkSettings(node, &settings), KEL_SUCCESS);
    EXPECT_EQ(settings.Size, sizeof(KEL_LINK_SETTINGS));
    EXPECT_EQ(settings.AutoNegEnabled, 1);
    EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFFFFFFFu);
    EXPECT_EQ(settings.LoopbackMode, 0u);
    EXPECT_EQ(settings.LinkOption, 1);
    uint32_t speeds = 0;
    ASSERT_EQ(KelGetLinkCapabilities(node->AdapterHandle, &speeds), KEL_SUCCESS);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, speeds);
}

// The summary adds the port's and the function's packet counters; without its buffer the
// node answers 0x486B6004.
TEST_F(QorvDiagHostTest, HardwareStatsSummaryAndMissingBuffer)
{
    StartDiag();
    VEMB_ADAPTER_NODE* node = Open(Bus1572, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    VEMB_HARDWARE_STATS_SUMMARY summary{};
    summary.Words[7] = 0xAA;
    EXPECT_EQ(VembGetHardwareStats(node, &summary), KEL_SUCCESS);
    const auto* words = static_cast<const uint64_t*>(node->HardwareStatsBuffer);
    EXPECT_EQ(summary.Words[3], words[1] + words[2] + words[3]);
    EXPECT_EQ(summary.Words[6], words[100] + words[101] + words[102]);
    EXPECT_EQ(summary.Words[7], 0u);

    void* buffer = node->HardwareStatsBuffer;
    node->HardwareStatsBuffer = nullptr;
    EXPECT_EQ(VembGetHardwareStats(node, &summary), 0x486B6004u);
    node->HardwareStatsBuffer = buffer;
}

// Without link a time-out of 0 waits 120 s on 0x158A and 20 s elsewhere; a stop flag
// already set ends the poll at once.
TEST_F(QorvDiagHostTest, LinkPollWaitsTheDevicesTimeOut)
{
    StartDiag([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Wire.Unplugged = true;
        }
    });
    struct Case {
        uint8_t Bus;
        uint64_t Milliseconds;
    };
    for (const Case c : {Case{Bus158A, 120000}, Case{Bus1572, 20000}}) {
        SCOPED_TRACE(c.Milliseconds);
        VEMB_ADAPTER_NODE* node = Open(c.Bus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        const uint64_t start = KelGetTimeNanoseconds();
        EXPECT_FALSE(_VembPollForValidLink(node, nullptr, 0));
        const uint64_t waited = (KelGetTimeNanoseconds() - start) / 1000000;
        EXPECT_GE(waited, c.Milliseconds);
        EXPECT_LT(waited, c.Milliseconds + 1000);

        uint32_t stop = 1;
        const uint64_t again = KelGetTimeNanoseconds();
        EXPECT_FALSE(_VembPollForValidLink(node, &stop, 0));
        EXPECT_EQ(KelGetTimeNanoseconds(), again);
        CloseNodes();
    }
}

}  // namespace
}  // namespace qorv_diag_hooks_test

// The public interrupt functions on simulated module-7 PFs: in diagnostic-driver mode the
// driver sets up each adapter's interrupts and reports what its device raised; a released
// handle and the native-driver mode are refused.
#include "kel/src/kelinterrupts.h"
#include "sim/sim_jx.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace txrxtest {
namespace kel_interrupts_sim_test {
namespace {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t ToolInitFlags = 0x60002800;

// Adds nothing to the fixture; the derived class gives these tests a suite name of their own.
class KelInterruptsTest : public UvoTxRxTest {};

TEST_F(KelInterruptsTest, EachAdapterSeesTheInterruptsRaisedWhileTheyAreSetUp)
{
    Start();
    KEL_ADAPTER_HANDLE first = OpenPlain(0);
    KEL_ADAPTER_HANDLE second = OpenPlain(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The device side reports false as long as the adapter's interrupts have not been set up, and
    // the adapter's flag stays clear.
    EXPECT_FALSE(sim::RaiseJxInterrupt(Session(), Function(0))) << "not set up: nothing to raise";
    EXPECT_FALSE(KelIsInterruptReceived(first));

    ASSERT_EQ(KelInitializeInterrupts(first), KEL_SUCCESS);
    ASSERT_EQ(KelInitializeInterrupts(second), KEL_SUCCESS);
    EXPECT_FALSE(KelIsInterruptReceived(first));
    // Both adapters are set up before function 0 raises, so a flag shared between them would show
    // up on the second one.
    ASSERT_TRUE(sim::RaiseJxInterrupt(Session(), Function(0)));
    EXPECT_TRUE(KelIsInterruptReceived(first));
    EXPECT_FALSE(KelIsInterruptReceived(second)) << "the flag is the adapter's own";
    // Setting up again without a release in between is accepted, and it drops the interrupt that
    // was seen before.
    ASSERT_EQ(KelInitializeInterrupts(first), KEL_SUCCESS);
    EXPECT_FALSE(KelIsInterruptReceived(first)) << "set up again, the flag starts clear";

    ASSERT_EQ(KelReleaseInterrupts(first), KEL_SUCCESS);
    EXPECT_FALSE(sim::RaiseJxInterrupt(Session(), Function(0)));
    EXPECT_EQ(KelReleaseInterrupts(first), 1u) << "released already: the driver's result keeps its preset";
    // Only the second release was refused by the simulated driver; the first one is not counted
    // here.
    EXPECT_EQ(Counter("jx.cb18.fn3.refused"), 1u);

    // An adapter released with its interrupts set up leaves nothing the device could raise.
    Close(second);
    EXPECT_FALSE(sim::RaiseJxInterrupt(Session(), Function(1)));
    // Of the four attempts to raise an interrupt in this test only one succeeded, the one made
    // while function 0 was set up.
    EXPECT_EQ(Counter("jx.interrupts_raised"), 1u);
}

TEST_F(KelInterruptsTest, AReleasedHandleOrTheNativeDriverModeIsRefused)
{
    Start();
    KEL_ADAPTER_HANDLE gone = OpenPlain(0);
    ASSERT_NE(gone, nullptr);
    Close(gone);
    // The pointer still has its old value, but its adapter is closed. The two calls that return a
    // status report a bad parameter, and the query just answers false.
    EXPECT_EQ(KelInitializeInterrupts(gone), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReleaseInterrupts(gone), KEL_INVALID_PARAMETER);
    EXPECT_FALSE(KelIsInterruptReceived(gone));
    EXPECT_EQ(KelInitializeInterrupts(nullptr), KEL_INVALID_PARAMETER);
    StopAll();

    // The second half needs the OS layer started in another mode, which is why everything from the
    // first half is stopped before this call.
    ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
    uint32_t count = static_cast<uint32_t>(Scanned.size());
    ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
    ScannedCount = count;
    KEL_ADAPTER_HANDLE native = nullptr;
    ASSERT_EQ(KelInitializeAdapter(Find(0), nullptr, &native, ToolInitFlags), KEL_SUCCESS);
    Handles.push_back(native);
    // This handle is live, so the refusal comes from the access mode and not from the handle check
    // above. Set-up and release give the same code.
    EXPECT_EQ(KelInitializeInterrupts(native), 0xC86A0007u);
    EXPECT_EQ(KelReleaseInterrupts(native), 0xC86A0007u);
    EXPECT_FALSE(KelIsInterruptReceived(native));
}

}  // namespace
}  // namespace kel_interrupts_sim_test
}  // namespace txrxtest

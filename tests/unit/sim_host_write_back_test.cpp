// A run's write-back of host.json: only the fields the run changed reach the file, so a
// vornsim set that landed while the run went on keeps its settings.
#include "sim/sim_session.h"
#include "tests/unit/sim_test_host.h"

namespace sim_host_write_back_test {
namespace {

using simtest::SimHostTest;

TEST_F(SimHostTest, ARunWritesBackOnlyWhatItChangedOverWhatOthersWroteMeanwhile)
{
    UseHost("qorv");
    sim::SimSession* session = sim::CurrentSession();
    ASSERT_NE(session, nullptr);

    // A vornsim set while the run goes on: two faults armed.
    sim::SimHost elsewhere;
    std::string error;
    ASSERT_TRUE(sim::LoadHost(Directory, &elsewhere, &error)) << error;
    elsewhere.Faults.QorvFirmwareBusy = 7;
    elsewhere.Faults.QorvCritical = 5;
    ASSERT_TRUE(sim::SaveHost(Directory, elsewhere, &error)) << error;

    // The run's own state: its clock, a fault it used up, a field the set changed too.
    session->Host.VirtualNanoseconds = 42'000'000;
    session->Host.Faults.QorvDriverBusy = 3;
    session->Host.Faults.QorvCritical = 2;
    session->HostChanged = true;
    const sim::SimHost saved = SavedHost();
    EXPECT_EQ(saved.VirtualNanoseconds, 42'000'000u);
    EXPECT_EQ(saved.Faults.QorvDriverBusy, 3u);
    EXPECT_EQ(saved.Faults.QorvFirmwareBusy, 7u) << "the set's fault is kept";
    EXPECT_EQ(saved.Faults.QorvCritical, 2u) << "a field both changed: the run's value";

    // A second write-back starts from what the first one wrote: nothing of the set is lost.
    session->Host.Faults.QorvDriverBusy = 0;
    session->HostChanged = true;
    const sim::SimHost again = SavedHost();
    EXPECT_EQ(again.Faults.QorvDriverBusy, 0u);
    EXPECT_EQ(again.Faults.QorvFirmwareBusy, 7u);
    EXPECT_EQ(again.VirtualNanoseconds, 42'000'000u);
}

}  // namespace
}  // namespace sim_host_write_back_test

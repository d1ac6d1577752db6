// The unit tests load many simulated hosts in one process, and most tests none at all: a
// host that cannot be loaded answers as a broken host here instead of ending the process.
#include "sim/sim_platform.h"

namespace sim_broken_host_policy {
namespace {

[[maybe_unused]] const bool BrokenHostKeepsTheTestsRunning = (sim::SetBrokenHostEndsProcess(false), true);

}  // namespace
}  // namespace sim_broken_host_policy

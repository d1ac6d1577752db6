// Unit tests never reach the default simulated host in the user's home: unless the run
// names a host (ctest names one that does not exist), the backend sees no host at all,
// and tests that want one make their own.
#include <cstdlib>

namespace unit_environment {
namespace {

const bool NoDefaultHost = [] {
    setenv("VORN_SIM_HOST", "/nonexistent/vorn-unit-tests/sim-host", 0);
    return true;
}();

}  // namespace
}  // namespace unit_environment

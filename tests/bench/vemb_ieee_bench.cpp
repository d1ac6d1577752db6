// Times the IEEE test modes as a library caller runs them on the mixed host's simulated
// adapters on the virtual clock: every test type 0-73 on one module-0, one module-3 and one
// module-5 port, each run set up, fed one transmit round (its stop flag is up from the
// start) and stopped; the wall time of each type against the target, the slowest type and
// the virtual time the sweep spent.
//
// Usage: vemb_ieee_bench
// Exits non-zero when the host cannot be made or a port cannot be opened; the target is
// reported, not enforced, since a loaded machine can miss it without anything being wrong.

#include "tests/bench/diag_bench.h"
#include "vemb/src/vembsupport.h"

namespace {

using namespace diagbench;


constexpr uint32_t LastType = 73;
constexpr double TypeTarget = 0.050;  // wall seconds per type

struct Port {
    const char* Name;
    uint8_t Bus;
};
const Port Ports[] = {{"module-0 port (M88 PHY)", 0x14}, {"module-3 port (10GBASE-T PHY)", 0x13},
                      {"module-5 port", 0x5E}};

void Sweep(VEMB_ADAPTER_NODE* Node, const Port& At)
{
    double total = 0;
    double slowest = 0;
    uint32_t slowestType = 0;
    uint32_t over = 0;
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    for (uint32_t type = 0; type <= LastType; type++) {
        uint32_t stop = 1;
        const auto start = Clock::now();
        VembRunIeeeTest(Node, type, 0, 0, 0, &stop);
        const double seconds = Seconds(Clock::now() - start);
        total += seconds;
        over += seconds > TypeTarget ? 1 : 0;
        if (seconds > slowest) {
            slowest = seconds;
            slowestType = type;
        }
    }
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("IEEE test modes, %s: %u types, %.2f ms per type, slowest type %u in %.2f ms (target under %.0f ms "
                "per type)%s; %.1f s of virtual time\n",
                At.Name, LastType + 1, total * 1000 / (LastType + 1), slowestType, slowest * 1000, TypeTarget * 1000,
                over == 0 ? "" : ("  -- " + std::to_string(over) + " over").c_str(), virtualSeconds);
}

}  // namespace

int main()
{
    const bool good = RunOnHost("mixed", nullptr, [](const std::vector<KEL_DEVICE_LOCATION>& Locations) {
        bool opened = true;
        for (const Port& port : Ports) {
            Node node = Open(Locations, port.Bus);
            if (node == nullptr) {
                std::fprintf(stderr, "cannot open the %s\n", port.Name);
                opened = false;
                continue;
            }
            Sweep(node.get(), port);
        }
        return opened;
    });
    return good ? 0 : 1;
}

// Times the DSP-captured cable check as a library caller runs it on the mixed host's
// simulated wosk-PHY port on the virtual clock: the four pairs, each with its discarded and
// eight analysed 256 KB captures, on a cable with an open pair; the wall time against the
// target, the captures the sim delivered and the virtual time the check spent.
//
// Usage: vemb_cable_bench
// Exits non-zero when the host cannot be made, the port cannot be opened or the check does
// not find the open; the target is reported, not enforced.

#include "tests/bench/diag_bench.h"
#include "vemb/src/gemrix_cable.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace {

using namespace diagbench;


constexpr double CheckTarget = 3.0;  // wall seconds for the whole check
constexpr uint8_t DspBus = 0x30;     // the dapro port's wosk PHY
constexpr uint32_t OpenMetres = 40;

bool Check(VEMB_ADAPTER_NODE* Node)
{
    int32_t quality = 9;
    VEMB_CABLE_QUALITY record{};
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const auto start = Clock::now();
    const KEL_STATUS status = VembGetCableQuality(Node, &quality, &record);
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("DSP cable check, 4 pairs of 9 captures of 256 KB: %.2f s (target under %.0f s)%s; fault %u at %u m, "
                "status 0x%X; %.1f s of virtual time\n",
                seconds, CheckTarget, seconds > CheckTarget ? "  -- over" : "", record.FaultType, record.FaultDistance,
                status, virtualSeconds);
    return status == KEL_SUCCESS && record.FaultType == 2 && record.FaultDistance == OpenMetres;
}

}  // namespace

int main()
{
    const auto open = [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == DspBus && function.Function == 0) {
                function.Cable.Pairs[1] = {sim::SimPairFault::Open, OpenMetres};
            }
        }
    };
    const bool good = RunOnHost("mixed", open, [](const std::vector<KEL_DEVICE_LOCATION>& Locations) {
        Node node = Open(Locations, DspBus);
        if (node == nullptr) {
            std::fprintf(stderr, "cannot open the DSP port\n");
            return false;
        }
        return Check(node.get());
    });
    return good ? 0 : 1;
}

// Times family tests as a library caller runs them on the diag host's simulated adapters on
// the virtual clock, in one process: module 5's loopback test in each of its five modes
// (MAC, PHY, transceiver, switch and the node's preferred mode, a pass of 5000 frames each)
// on the 0x37D1 port, module 7's VLAN test (4096 tagged frames looped back, then the
// 128 ids sent with filtering off) on the QSFP port, and on the mixed host's Pemra port
// module 3's register test (536 registers, four script lines each) and its NFS test
// (20000 RPC frames, then 20000 plain ones); wall time against the targets, and the
// virtual time each covers.
//
// Usage: diag_family_bench
// Exits non-zero when the host cannot be made or a node does not open. A test that fails is
// reported with its status, not counted as a bench failure: the simulated module-5 adapters
// carry no PHY loopback. The targets are reported, not enforced, since a loaded machine can
// miss them without anything being wrong.

#include "tests/bench/diag_bench.h"
#include "vemb/src/vembtests.h"

namespace {

using namespace diagbench;


// The 0x158A adapter: its external PHY runs the PHY-level loopbacks (the 0x1572 and 0x37D1
// adapters have none).
constexpr uint8_t QorvBus = 0x6a;
constexpr uint8_t UvoBus = 0x3b;   // the module-7 QSFP adapter
constexpr double LoopbackTarget = 3.0;  // wall seconds for the five passes
constexpr double VlanTarget = 5.0;      // wall seconds
constexpr uint32_t VlanTestId = 22;
constexpr uint8_t PemraBus = 0x13;        // the mixed host's third-generation module-3 port
constexpr double RegisterTarget = 0.5;    // wall seconds
constexpr double NfsTarget = 4.0;         // wall seconds
constexpr uint32_t RegisterTestId = 3;
constexpr uint32_t NfsTestId = 24;

using LoopbackTest = KEL_STATUS (*)(VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS*, uint16_t, const uint8_t*, uint32_t*,
                                    VEMB_TXRX_PARAMETERS);
struct LoopbackMode {
    const char* Name;
    LoopbackTest Test;
};

void LoopbackRuns(VEMB_ADAPTER_NODE* Node)
{
    const LoopbackMode modes[] = {
        {"MAC", VembTestMacLoopback},        {"PHY", VembTestPhyLoopback},
        {"transceiver", VembTestTcvrLoopback}, {"switch", VembTestSwitchLoopback},
        {"preferred", VembTestLoopback},
    };
    double total = 0;
    for (const LoopbackMode& mode : modes) {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketFormat = 0xFF020000;
        p.PacketSize = 1008;
        p.PacketsToSend = 5000;
        p.VerifyReceiveData = 1;
        p.PacketVerifyPercentage = 100;
        uint32_t stop = 0;
        const uint64_t startVirtual = KelGetTimeNanoseconds();
        const auto start = Clock::now();
        const KEL_STATUS result = mode.Test(Node, nullptr, 0, nullptr, &stop, p);
        const double seconds = Seconds(Clock::now() - start);
        const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
        total += seconds;
        char verdict[48] = "";
        if (result != KEL_SUCCESS) {
            std::snprintf(verdict, sizeof(verdict), " -- THE TEST FAILED 0x%X", result);
        }
        std::printf("  %-12s %.3f s (%.3f s of virtual time)%s\n", mode.Name, seconds, virtualSeconds, verdict);
    }
    std::printf("Module-5 loopback in five modes: %.3f s (target at most %.1f s)%s\n", total, LoopbackTarget,
                total <= LoopbackTarget ? "" : "  -- over");
}

void VlanRun(VEMB_ADAPTER_NODE* Node)
{
    uint32_t result = 0;
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const auto start = Clock::now();
    const KEL_STATUS status = VembPerformDiagnosticTest(Node, nullptr, 0, VlanTestId, &result, nullptr, nullptr);
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("Module-7 VLAN test: %.3f s, %.3f s of virtual time (target at most %.1f s)%s%s\n", seconds,
                virtualSeconds, VlanTarget, seconds <= VlanTarget ? "" : "  -- over",
                status == KEL_SUCCESS ? "" : " -- THE TEST FAILED");
}

// One family test through the library's entry point, timed.
void TimedTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId, const char* Name, double Target)
{
    uint32_t result = 0;
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const auto start = Clock::now();
    const KEL_STATUS status = VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("%s: %.3f s, %.3f s of virtual time (target at most %.1f s)%s%s\n", Name, seconds, virtualSeconds,
                Target, seconds <= Target ? "" : "  -- over", status == KEL_SUCCESS ? "" : " -- THE TEST FAILED");
}

}  // namespace

int main()
{
    const bool good = RunOnHost("diag", nullptr, [](const std::vector<KEL_DEVICE_LOCATION>& Locations) {
        bool opened = true;
        if (Node qorv = Open(Locations, QorvBus)) {
            LoopbackRuns(qorv.get());
        } else {
            opened = false;
        }
        if (Node uvo = Open(Locations, UvoBus)) {
            VlanRun(uvo.get());
        } else {
            opened = false;
        }
        return opened;
    });
    const bool tolva = RunOnHost("mixed", nullptr, [](const std::vector<KEL_DEVICE_LOCATION>& Locations) {
        Node pemra = Open(Locations, PemraBus);
        if (!pemra) {
            return false;
        }
        TimedTest(pemra.get(), RegisterTestId, "Module-3 register test (Pemra)", RegisterTarget);
        TimedTest(pemra.get(), NfsTestId, "Module-3 NFS test (Pemra, 40000 frames)", NfsTarget);
        return true;
    });
    return good && tolva ? 0 : 1;
}

// Times the diagnostic engines as a library caller runs them on the mixed host's simulated
// adapters on the virtual clock, in one process: the lock-step engine with 5000 signature
// frames of 1008 bytes, verified, over MAC loopback on one module-7 PF and one module-0
// port (frames per second and register transactions per frame); the test-packet builder
// with format-6 frames of 1008 bytes (frames per second); one empty 200 ms receive poll,
// 40,000 polls of the receive queue (wall time); responder echo round trips per second
// against the echo station the bench puts at the end of module 0's kavro port 0 (reported
// as not measured when the responder search does not find it); and the virtual against
// the wall time of a TDR and of an EEE test on that port (with the frames the EEE traffic
// sent and the wall time each took).
//
// Usage: vemb_engines_bench [--long]
//   --long  also runs the EEE test on a port without EEE (fetru), which sends frames for the
//           test's whole 30-second limit: some 50 million minimum-size frames at 1 Gb/s, each
//           taken one by one by the module's transmit and receive paths (about seven driver
//           requests a frame), so over a minute of wall time.
// Exits non-zero when the host cannot be made or a run fails; the targets are reported, not
// enforced, since a loaded machine can miss them without anything being wrong.

#include <string_view>

#include "tests/bench/diag_bench.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembresponder.h"

namespace {

using namespace diagbench;


constexpr uint64_t LockStepFrames = 5000;
constexpr uint32_t FrameSize = 1008;
constexpr double LockStepTarget = 10000;   // frames per second
constexpr double BuilderTarget = 200000;   // frames per second
constexpr double PollTarget = 0.020;       // seconds
constexpr uint32_t BuilderFrames = 200000;
constexpr double RoundTripTarget = 5000;  // echoes per second
constexpr uint64_t RoundTrips = 5000;
constexpr double LongRunTarget = 1.0;     // wall seconds
constexpr uint8_t CabledBus = 0x1A;       // module 0's kavro ports
constexpr uint8_t PlainBus = 0x15;        // module 0's fetru ports: no EEE
constexpr KEL_STATUS NoLowPowerIdle = 0xC86B8022;
bool LongEee = false;  // --long: the 30-second EEE run on the port without EEE too
constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Port {
    const char* Name;
    uint8_t Bus;
    const char* Counter;  // the family's register counters
};
const Port Ports[] = {{"module-7 PF", 0x3B, "uvo.registers"}, {"module-0 port", 0x14, "gemra.registers"}};

unsigned long long Registers(const char* Counter)
{
    sim::SimSession& session = *sim::CurrentSession();
    return session.Counters[std::string(Counter) + ".read"] + session.Counters[std::string(Counter) + ".write"];
}

// The adapter started (not reset) with MAC loopback and its units on.
void StartLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters)
{
    KEL_LINK_SETTINGS loopback{};
    loopback.Size = sizeof(loopback);
    loopback.ForcedSpeedDuplex = 0x80000000;
    loopback.LoopbackMode = 1;
    _VembStartAdapterForTest(Node, Parameters, &loopback, 1);
}

bool LockStepRun(VEMB_ADAPTER_NODE* Node, const Port& At)
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF020000;
    p.PacketSize = FrameSize;
    p.PacketsToSend = LockStepFrames;
    p.VerifyReceiveData = 1;
    p.PacketVerifyPercentage = 100;
    p.ConfirmEveryTransmit = 1;
    p.AcceptBroadcastPackets = 1;
    p.DontResetAdapter = 1;
    StartLoopback(Node, &p);
    uint32_t status = 0;
    const unsigned long long before = Registers(At.Counter);
    const auto start = Clock::now();
    const KEL_STATUS result = _VembGenericTestTransmitAndReceiveLockStep(Node, &p, Broadcast, 0, nullptr, &status);
    const double seconds = Seconds(Clock::now() - start);
    const unsigned long long transactions = Registers(At.Counter) - before;
    const uint64_t good = Node->TestStatistics.VerificationSuccess;
    const bool passed = result == KEL_SUCCESS && good == LockStepFrames;
    const double rate = seconds > 0 ? static_cast<double>(good) / seconds : 0.0;
    std::printf("Lock-step on the %s: %llu of %llu frames of %u bytes verified%s\n", At.Name,
                static_cast<unsigned long long>(good), static_cast<unsigned long long>(LockStepFrames), FrameSize,
                passed ? "" : " -- THE RUN FAILED");
    std::printf("  %.3f s, %.0f frames per second (target at least %.0f)%s, %.2f register transactions per frame\n",
                seconds, rate, LockStepTarget, rate >= LockStepTarget ? "" : "  -- under",
                good > 0 ? static_cast<double>(transactions) / static_cast<double>(good) : 0.0);
    return passed;
}

bool BuilderRun(VEMB_ADAPTER_NODE* Node)
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF060000;
    p.PacketSize = FrameSize;
    auto frame = std::make_unique<VEMB_FRAME_DESCRIPTION>();
    bool good = true;
    const auto start = Clock::now();
    for (uint32_t built = 0; built < BuilderFrames && good; built++) {
        good = _VembBuildPacket(Node, &p, Broadcast, 0, nullptr, frame.get()) == FrameSize;
    }
    const double seconds = Seconds(Clock::now() - start);
    const double rate = seconds > 0 ? BuilderFrames / seconds : 0.0;
    std::printf("Builder: %u format-6 frames of %u bytes%s\n", BuilderFrames, FrameSize,
                good ? "" : " -- A BUILD FAILED");
    std::printf("  %.3f s, %.0f frames per second (target at least %.0f)%s\n", seconds, rate, BuilderTarget,
                rate >= BuilderTarget ? "" : "  -- under");
    return good;
}

bool PollRun(VEMB_ADAPTER_NODE* Node)
{
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const auto start = Clock::now();
    const uint32_t found = _VembPollForRxResources(Node, 0, VEMB_RECEIVE_TIMEOUT);
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("Receive poll: one empty %u ms poll (40,000 polls), %.3f s of virtual time%s\n", VEMB_RECEIVE_TIMEOUT,
                virtualSeconds, found == 0 ? "" : " -- A FRAME CAME");
    std::printf("  wall time %.4f s (target at most %.3f s)%s\n", seconds, PollTarget,
                seconds <= PollTarget ? "" : "  -- over");
    return found == 0;
}

bool RoundTripRun(VEMB_ADAPTER_NODE* Node)
{
    uint8_t responder[6] = {};
    uint32_t status = 0;
    _VembStartAdapterForTest(Node, nullptr, nullptr, 1);
    if (_VembFindResponder(Node, responder, nullptr, &status) != KEL_SUCCESS) {
        std::printf("Responder round trips: no echo station answers on the kavro cable -- not measured\n");
        return true;
    }
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = RoundTrips;
    p.PacketFormat = 0xFF020000;
    p.PacketSize = FrameSize;
    status = 0;
    const auto start = Clock::now();
    const KEL_STATUS result = _VembTransmitToResponder(Node, &p, responder, 0, nullptr, &status);
    const double seconds = Seconds(Clock::now() - start);
    const uint64_t echoes = Node->TestStatistics.PacketsReceived;
    const double rate = seconds > 0 ? static_cast<double>(echoes) / seconds : 0.0;
    std::printf("Responder round trips: %llu of %llu frames of %u bytes echoed%s\n",
                static_cast<unsigned long long>(echoes), static_cast<unsigned long long>(RoundTrips), FrameSize,
                result == KEL_SUCCESS ? "" : " -- THE RUN FAILED");
    std::printf("  %.3f s, %.0f round trips per second (target at least %.0f)%s\n", seconds, rate, RoundTripTarget,
                rate >= RoundTripTarget ? "" : "  -- under");
    return result == KEL_SUCCESS;
}

// Virtual seconds a run covers against its wall time.
template <typename Run>
void LongRun(const char* Name, Run Body)
{
    const uint64_t startVirtual = KelGetTimeNanoseconds();
    const unsigned long long framesBefore = sim::CurrentSession()->Counters["wire.frames.looped"];
    const auto start = Clock::now();
    Body();
    const unsigned long long frames = sim::CurrentSession()->Counters["wire.frames.looped"] - framesBefore;
    const double seconds = Seconds(Clock::now() - start);
    const double virtualSeconds = static_cast<double>(KelGetTimeNanoseconds() - startVirtual) / 1e9;
    std::printf("%s: %.3f s of virtual time in %.4f s of wall time (target at most %.1f s)%s\n", Name,
                virtualSeconds, seconds, LongRunTarget, seconds <= LongRunTarget ? "" : "  -- over");
    if (frames != 0) {
        std::printf("  %llu frames over loopback, %.2f us of wall time each\n", frames, seconds * 1e6 / frames);
    }
}

void LongRuns(VEMB_ADAPTER_NODE* Node)
{
    LongRun("TDR", [&] {
        uint32_t distances[4] = {};
        uint8_t good = 0;
        _VembRunPhyTdr(Node, distances, &good);
    });
    LongRun("EEE", [&] {
        uint32_t status = 0;
        VembGenericTestEee(Node, nullptr, &status);
    });
}

}  // namespace

int main(int Count, char** Arguments)
{
    LongEee = Count > 1 && std::string_view(Arguments[1]) == "--long";
    // An echo station answers at the far end of kavro port 0's cable, for the round trips.
    const auto echo = [](sim::SimHost& Host) {
        const std::string echoed = "0000:1a:00.0";
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Address() == echoed || function.Wire.Cable == echoed) {
                function.Wire.Cable.clear();
            }
            if (function.Address() == echoed) {
                function.Wire.Station.Kind = sim::SimStationKind::Echo;
            }
        }
    };
    const bool good = RunOnHost("mixed", echo, [](const std::vector<KEL_DEVICE_LOCATION>& Locations) {
        bool good = true;
        for (const Port& port : Ports) {
            Node node = Open(Locations, port.Bus);
            good = node != nullptr && LockStepRun(node.get(), port) && good;
        }
        Node node = Open(Locations, Ports[1].Bus);
        good = node != nullptr && BuilderRun(node.get()) && good;
        good = node != nullptr && PollRun(node.get()) && good;
        node.reset();
        Node cabled = Open(Locations, CabledBus);
        good = cabled != nullptr && RoundTripRun(cabled.get()) && good;
        if (cabled != nullptr) {
            LongRuns(cabled.get());
        }
        cabled.reset();
        // A port without EEE runs the test's traffic for its whole 30-second limit: tens of
        // millions of simulated frames, over a minute of wall time, so only when asked for.
        if (!LongEee) {
            std::printf("EEE on a port without it: not run (--long runs its 30 s of virtual time)\n");
            return good;
        }
        Node plain = Open(Locations, PlainBus);
        good = plain != nullptr && good;
        if (plain != nullptr) {
            LongRun("EEE on a port without it", [&] {
                uint32_t status = 0;
                good = VembGenericTestEee(plain.get(), nullptr, &status) == NoLowPowerIdle && good;
            });
        }
        return good;
    });
    return good ? 0 : 1;
}

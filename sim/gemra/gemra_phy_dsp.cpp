// The DSP's capture: what is queued (frames left, the next frame, the pair, the captures
// made so far) lives in the device's register file; each frame is made when the ring has
// room for it, from the port's cable: the echo's sample follows the fault's distance
// (0.8144 m a sample, the pulse leaving 1.547 m before sample 0) and its size the loss of
// the cable up to it.
#include "sim/gemra/gemra_phy_dsp.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/core/cable.h"
#include "sim/gemra/gemra_lan.h"

namespace sim {

namespace {

constexpr uint32_t DspState = 0x80F10000;
constexpr uint32_t FramesLeft = DspState;
constexpr uint32_t NextFrame = DspState + 4;
constexpr uint32_t CapturePair = DspState + 8;
constexpr uint32_t Captures = DspState + 12;

constexpr uint32_t HeaderBytes = 14;
constexpr uint8_t MarkerByte = 127;
constexpr uint32_t FirstSample = 19;  // after the marker
constexpr uint32_t Samples = 251;
constexpr uint32_t NearSamples = 5;  // a fault this near fills the first samples
constexpr int32_t DcLevel = 4;
constexpr double MetresPerSample = 0.8144;
constexpr double PulseOffset = 1.547;
constexpr uint32_t RouteShift = 10;

// The echo an open and a short send back, by sample: a line through these points.
struct Point {
    double Sample;
    double Amplitude;
};
constexpr Point OpenEcho[] = {{0, 96}, {100, 96}, {150, 60}, {200, 36}, {250, 21}};
constexpr Point ShortEcho[] = {{0, -150}, {100, -108}, {150, -60}, {200, -35}, {250, -13}};
constexpr double MismatchShare = 0.3;  // a mismatch reflects a little, an open far more

double Along(const Point (&Line)[5], uint32_t Sample)
{
    for (size_t i = 0; i + 1 < std::size(Line); i++) {
        if (Sample <= Line[i + 1].Sample) {
            const double share = (Sample - Line[i].Sample) / (Line[i + 1].Sample - Line[i].Sample);
            return Line[i].Amplitude + share * (Line[i + 1].Amplitude - Line[i].Amplitude);
        }
    }
    return Line[std::size(Line) - 1].Amplitude;
}

uint32_t SampleOf(uint32_t Metres)
{
    const double sample = std::ceil((Metres + PulseOffset + 0.1) / MetresPerSample);
    return static_cast<uint32_t>(std::min(sample, static_cast<double>(Samples - 1)));
}

int8_t Byte(int32_t Value) { return static_cast<int8_t>(std::clamp(Value, -128, 126)); }

// Noise of up to Noise steps, the same for a capture and byte every time it is made.
int32_t NoiseAt(uint32_t Noise, uint32_t Capture, uint32_t Index)
{
    if (Noise == 0) {
        return 0;
    }
    uint32_t x = Capture * 2654435761u ^ (Index + 1) * 40503u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<int32_t>(x % (2 * Noise + 1)) - static_cast<int32_t>(Noise);
}

// The echo of the pair's fault at each sample; an invalid pair gives an open and a short
// by turns, so that no verdict holds.
std::array<int32_t, Samples> EchoOf(const SimCablePair& Pair, uint32_t Capture)
{
    std::array<int32_t, Samples> echo{};
    SimPairFault fault = Pair.Fault;
    if (fault == SimPairFault::Error) {
        fault = Capture % 2 == 0 ? SimPairFault::Open : SimPairFault::Short;
    }
    if (fault == SimPairFault::None) {
        return echo;
    }
    const uint32_t sample = SampleOf(Pair.Distance);
    const double amplitude = fault == SimPairFault::Short  ? Along(ShortEcho, sample)
                             : fault == SimPairFault::Open ? Along(OpenEcho, sample)
                                                           : MismatchShare * Along(OpenEcho, sample);
    if (sample < NearSamples) {
        std::fill_n(echo.begin(), NearSamples, static_cast<int32_t>(amplitude));
    } else {
        echo[sample] = static_cast<int32_t>(amplitude);
    }
    return echo;
}

void Deliver(SimDeviceVisit& V, uint32_t Frame)
{
    const uint32_t capture = V.Get(Captures);
    const uint32_t noise = V.Function.Gemra.GemraDspNoise;
    std::vector<uint8_t> bytes(GEMRA_DSP_FRAME_BYTES, 0);
    // A frame to this port from the PHY: locally administered addresses, an experimental type.
    const uint8_t header[HeaderBytes] = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02, 0x88, 0xB5};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    const std::array<int32_t, Samples> echo = EchoOf(SimCableOf(V.Function).Pairs[V.Get(CapturePair) & 3], capture);
    for (uint32_t at = HeaderBytes; at < GEMRA_DSP_FRAME_BYTES; at++) {
        const uint32_t index = Frame * GEMRA_DSP_FRAME_BYTES + at;
        int32_t value = DcLevel + NoiseAt(noise, capture, index);
        const uint32_t offset = at - HeaderBytes;  // from the marker, in the first frame
        if (Frame == 0 && offset >= FirstSample && offset < FirstSample + Samples) {
            value += echo[offset - FirstSample];
        }
        bytes[at] = static_cast<uint8_t>(Byte(value));
    }
    if (Frame == 0) {
        bytes[HeaderBytes] = MarkerByte;
    }
    GemraLanReceive(V, bytes, false);
}

}  // namespace

void GemraDspPulse(SimDeviceVisit& V, uint16_t Route)
{
    V.Set(Captures, V.Get(Captures) + 1);
    V.Set(CapturePair, Route >> RouteShift & 3);
    V.Set(NextFrame, 0);
    // A cable whose test never ends sends nothing back.
    V.Set(FramesLeft, SimCableOf(V.Function).TdrNeverCompletes ? 0 : GEMRA_DSP_CAPTURE_FRAMES);
    GemraDspFeed(V);
}

void GemraDspFeed(SimDeviceVisit& V)
{
    while (V.Get(FramesLeft) != 0 && GemraLanReceiveFits(V, GEMRA_DSP_FRAME_BYTES)) {
        const uint32_t frame = V.Get(NextFrame);
        V.Set(NextFrame, frame + 1);
        V.Set(FramesLeft, V.Get(FramesLeft) - 1);
        Deliver(V, frame);
    }
}

void GemraDspForget(SimDeviceVisit& V) { V.Set(FramesLeft, 0); }

}  // namespace sim

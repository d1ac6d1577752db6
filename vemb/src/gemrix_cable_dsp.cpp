// The Ucorvi PHY's TDR: its DSP sends a pulse on one pair and hands the sampled echo over
// as received frames; the library finds the echo's peak and valley, judges each capture
// against the open and short tables, averages eight captures per pair and merges the four
// pairs into the cable record. Thresholds, debug store and flag are the process's.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "vemb/src/gemrix_cable.h"
#include "vemb/src/gemrix_d_support.h"
#include "vemb/src/vembstatus.h"

using namespace gemrixdiag;

namespace {

// Measures copper pairs by echo, one pair at a time: reset the adapter, set up the PHY, throw away
// a first pulse, then pulse until eight captures are analysed or the attempts run out. Each echo
// arrives as frames gathered in one buffer, where a marker byte locates the waveform. Captures and
// channels share the internal codes 1 good, 3 open and 4 short, and only the merge translates them
// into the record's codes, where 3 and 4 mean other things. Setup has to come before pulsing, and
// the eight results are averaged only once all of them exist.
constexpr VEMB_UCORVI_TDR_THRESHOLDS DefaultThresholds = {200, 400, 60, 100, 75, 75};
constexpr uint32_t FrameBytes = 2048;
// Counts rejected captures as well as accepted ones, but not the discarded first pulse, so one
// pair sends at most 51 pulses.
constexpr uint32_t Attempts = 50;
constexpr int8_t Marker = 127;
// 19 bytes before the first sample plus 251 samples make 270. A marker with fewer bytes after it
// is rejected, which keeps every later index into the waveform within the received data.
constexpr uint32_t WaveformBytes = 270;  // marker, DC run-in and the 251 samples
constexpr uint32_t FirstSample = 19;
constexpr int32_t LastSample = 250;
// Compared with raw samples, before the DC level is removed, because clipping depends on what the
// 8-bit sample could hold.
constexpr int32_t Saturated = 125;
constexpr int32_t DcLimit = 100;
constexpr const char* CaptureFile = "GcdRxPac.hex";
constexpr const char* CaptureTrailer = "***************";
constexpr const char* DumpFile = "RegDump.txt";

// The analysis tables by sample position (0-251): metres (D), the expected echo of an open
// (P) and of a short (S), each a line through its calibration rows.
constexpr uint32_t TableSize = 252;
struct Row {
    int32_t Sample;
    double Value;
};
// Rows must ascend, start at sample 0 and end at 250: the interpolation fills only the positions
// between the first and the last row.
constexpr Row OpenRows[] = {{0, 92}, {100, 92}, {150, 57}, {200, 34}, {250, 19}};
constexpr Row ShortRows[] = {{0, -147}, {100, -103}, {150, -56}, {200, -32}, {250, -11}};
constexpr double MetresPerSample = 0.8144;
constexpr double MetresAtSampleZero = -1.547;
constexpr double FarthestMetres = 202.1;

// Joins neighbouring rows with straight lines and rounds to whole amplitudes. For the open table,
// sample 125 lies halfway between 92 and 57, so 92 - 35 * 25 / 50 = 74.5 is stored as 75.
template <size_t N>
std::array<double, TableSize> Interpolated(const Row (&Rows)[N])
{
    std::array<double, TableSize> table{};
    for (size_t row = 0; row + 1 < N; row++) {
        const Row& a = Rows[row];
        const Row& b = Rows[row + 1];
        // Both ends are included, so an inner row is written by two segments; both give the row's
        // own value there.
        for (int32_t i = a.Sample; i <= b.Sample; i++) {
            table[i] = std::round(a.Value + (b.Value - a.Value) * (i - a.Sample) / (b.Sample - a.Sample));
        }
    }
    table[TableSize - 1] = 0;
    return table;
}

struct Tables {
    // Metres by sample position. Entries 0 and 1 stay 0 because the line would give negative
    // distances there, for example 0.8144 - 1.547 at sample 1.
    std::array<double, TableSize> D{};
    std::array<double, TableSize> P = Interpolated(OpenRows);
    std::array<double, TableSize> S = Interpolated(ShortRows);
    Tables()
    {
        D[2] = 0.1;
        for (uint32_t i = 3; i < 250; i++) {
            // Rounds to tenths of a metre: sample 100 gives 81.44 - 1.547 = 79.893, stored as
            // 79.9.
            D[i] = std::round((MetresPerSample * i + MetresAtSampleZero) * 10) / 10;
        }
        D[250] = D[251] = FarthestMetres;
    }
};
const Tables& TablesOf()
{
    // Built on the first call and constant afterwards; C++ guarantees a single initialisation even
    // when several threads arrive together.
    static const Tables tables;
    return tables;
}

// The process's thresholds, debug flag and debug store (index pair x 8 + capture).
struct DebugStore {
    std::array<int32_t, VEMB_UCORVI_DEBUG_ENTRIES> Status{}, Distance{}, SampleIndex{}, Peak{}, Valley{}, Threshold{};
};
VEMB_UCORVI_TDR_THRESHOLDS thresholds{};
// Stays false until a caller sets thresholds; while it is false, each analysis loads the defaults
// again.
bool thresholdsSet = false;
// Controls only the capture file. The debug store is filled for every pair that completes,
// whatever this flag says.
uint8_t debugFlag = 0;
DebugStore debugStore;

// The sub-sample position of an extreme at index X of the samples: the weighted distance
// of X and its neighbours, or sample 250's. Peak picks the weight rule of a peak.
struct Extreme {
    // Can differ from the index searched for: it moves to the middle of a three-sample plateau, or
    // to 250 when the plateau reaches the end.
    int32_t Index;
    int32_t Value;
    double Distance;
};
// Expects X to be the leftmost of equal extremes, as the strict comparisons in the search deliver
// it, so a plateau is looked for only to the right. The ends 0 and 250 are handled first because
// they lack a neighbour on one side.
Extreme Locate(const int8_t* Samples, int32_t X, bool Peak)
{
    const auto& D = TablesOf().D;
    if (X == 0) {
        return {0, Samples[0], D[0]};
    }
    if (X == LastSample) {
        return {X, Samples[X], FarthestMetres};
    }
    const int32_t m = Samples[X];
    const int32_t t = Samples[X + 1];
    float c = 1;
    float d = 0;
    float e = 0;
    if (m != t) {
        const int32_t u = Samples[X - 1];
        const bool side = Peak ? (t > 0 || u > 0) : (t < 0 || u < 0);
        const int32_t sum = m + t + u;
        // Neighbours are weighted in only when they differ by at most 2 and one of them has the
        // extreme's sign; otherwise the distance is simply D[X]. The weights add up to 1. With
        // samples 40, 50, 42 around X = 100 they are 0.303, 0.379 and 0.318, which moves 79.9 m to
        // about 79.91 m. The sum is tested because it is the divisor.
        if (side && t - 3 < u && u < t + 3 && sum != 0) {
            c = static_cast<float>(m) / static_cast<float>(sum);
            d = static_cast<float>(t) / static_cast<float>(sum);
            e = static_cast<float>(u) / static_cast<float>(sum);
        }
    } else if (X == LastSample - 1) {
        return {LastSample, Samples[LastSample], FarthestMetres};  // a plateau running into the last sample
    } else if (t == Samples[X + 2]) {
        X++;
    } else {
        // Exactly two equal samples put the extreme halfway between them.
        c = d = 0.5f;
    }
    const double distance = static_cast<double>(c) * D[X] + static_cast<double>(e) * D[X - 1] +
                            static_cast<double>(d) * D[X + 1];
    return {X, Samples[X], distance};
}

// Appends the raw bytes and a trailer that separates captures. Binary mode keeps the bytes
// unchanged on Windows.
KEL_STATUS AppendCapture(const uint8_t* Buffer, uint32_t Length)
{
    std::FILE* file = std::fopen(CaptureFile, "ab");
    if (file == nullptr) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    const bool written = std::fwrite(Buffer, 1, Length, file) == Length &&
                         std::fwrite(CaptureTrailer, 1, std::strlen(CaptureTrailer), file) == std::strlen(CaptureTrailer);
    // The close runs first, so the file is closed even after a short write, and a flush that fails
    // at closing also counts as a failure.
    return std::fclose(file) == 0 && written ? KEL_SUCCESS : VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
}

uint16_t Read(const VEMB_ADAPTER_NODE* Node, uint32_t Register) { return ReadPhy(Node, Register); }
void Write(const VEMB_ADAPTER_NODE* Node, uint32_t Register, uint16_t Value) { WritePhy(Node, Register, Value); }
// Clears before it sets, so a bit present in both masks ends up set. Clear 0x0800 and Set 0x0780
// turn 0x0801 into 0x0781. A Clear of 0 only adds bits to what the register holds.
void Modify(const VEMB_ADAPTER_NODE* Node, uint32_t Register, uint16_t Clear, uint16_t Set)
{
    Write(Node, Register, static_cast<uint16_t>((Read(Node, Register) & ~Clear) | Set));
}

constexpr uint32_t DumpedRegisters[] = {0x0000, 0x2F58, 0x2F52, 0x2FB1, 0x2FB2, 0x2010, 0x2011, 0x20DD, 0x20DE, 0x28B4,
                                        0x2F70, 0x1F30, 0x1F31, 0x1F35, 0x1F3E, 0x1F54, 0x1F55, 0x1F56, 0x1F72, 0x1F76,
                                        0x1F77, 0x1F78, 0x1F79, 0x1895, 0x1796, 0x1F98, 0x187A, 0x4012};

struct PairSelect {
    uint16_t Pulse;  // the DSP's pulse register word for the pair
    uint16_t Route;  // the capture route word
};
// Indexed by pair: each step adds 0x20 to the pulse word and 0x0400 to the route, so pair 2 has
// 0x4A and 0xA800. Bit 0 is clear in every pulse word; the pulse sequence sets it in a separate
// write.
constexpr PairSelect PairSelects[] = {{0x0A, 0xA000}, {0x2A, 0xA400}, {0x4A, 0xA800}, {0x6A, 0xAC00}};

}  // namespace

// Polls bit 10 about once per microsecond until it equals Set, for up to 1000 polls when waiting
// for it to be set and 960 when waiting for it to clear.
KEL_STATUS _VembGemrixUcorviWaitRegister17(VEMB_ADAPTER_NODE* Node, bool Set)
{
    constexpr uint16_t Bit10 = 0x0400;
    const uint32_t reads = Set ? 1000 : 960;
    for (uint32_t read = 0; read < reads; read++) {
        if (((Read(Node, 17) & Bit10) != 0) == Set) {
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(1);
    }
    // Reads once more, so a change during the last delay still counts.
    return ((Read(Node, 17) & Bit10) != 0) == Set ? KEL_SUCCESS : VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
}

// Brings the PHY from reset into the state the pulses start from; the register writes depend on
// their order. Either wait running out ends it early with the remaining writes not made.
KEL_STATUS _VembGemrixUcorviTdrSetup(VEMB_ADAPTER_NODE* Node)
{
    WriteRegister(Node, 0x0100, ReadRegister(Node, 0x0100) | 0x801C);
    if (gemra_hw* hw = Hardware(Node); hw != nullptr) {
        gemra_phy_hw_reset(hw);
    }
    KelDelayMilliseconds(100);
    Write(Node, 0x0000, 0x4140);
    Write(Node, 0x1F91, 1);
    Write(Node, 0x1F92, 1);
    Write(Node, 0x1F93, 1);
    Write(Node, 0x1F33, 1);
    Write(Node, 0x1F33, 2);
    Write(Node, 0x0000, 0x0140);
    Modify(Node, 0x4011, 0, 0x0002);
    Modify(Node, 0x1F76, 0xC000, 0);
    constexpr uint16_t LinkDown = 0x7000;
    // All three bits must be set together. One read here and up to nine more, 20 ms apart, allow
    // the link about 180 ms to drop.
    bool down = (Read(Node, 0x1FB6) & LinkDown) == LinkDown;
    for (uint32_t read = 0; read < 9 && !down; read++) {
        KelDelayMilliseconds(20);
        down = (Read(Node, 0x1FB6) & LinkDown) == LinkDown;
    }
    if (!down) {
        KelDelayMilliseconds(20);
        Read(Node, 0x1FB6);  // the tenth read, too late to count
        return VEMB_STATUS_PHY_CONFIGURATION_FAILED;
    }
    Modify(Node, 0x0009, 0, 0x1800);
    Modify(Node, 0x00B5, 0, 0x0007);
    Write(Node, 0x00B9, 0x000A);
    Write(Node, 0x1F75, 0x795F);
    Write(Node, 0x1F72, 0xFFF0);
    Modify(Node, 0x2F90, 0, 0x0006);
    Modify(Node, 0x1F70, 0, 0x0001);
    Write(Node, 0x2F5B, Read(Node, 0x2F5B));
    if (_VembGemrixUcorviWaitRegister17(Node, false) != KEL_SUCCESS) {
        return VEMB_STATUS_PHY_CONFIGURATION_FAILED;
    }
    Write(Node, 0x1F34, 4);
    Modify(Node, 0x4010, 0x0800, 0x0780);
    Write(Node, 0x1F32, 0x3FFF);
    Write(Node, 0x00F6, 1);
    Write(Node, 0x00F5, 1);
    return KEL_SUCCESS;
}

// Length is the buffer's capacity on entry and the bytes stored on return. The call reports
// success even when nothing arrived or the frame buffer could not be allocated, so callers judge
// by Length; the analysis rejects 0. The receive unit is left on for the caller to switch off.
KEL_STATUS _VembGemrixUcorviTdrReceive(VEMB_ADAPTER_NODE* Node, uint32_t* Length, uint8_t* Buffer)
{
    const uint32_t capacity = *Length;
    uint32_t total = 0;
    auto* frame = static_cast<uint8_t*>(KEL_ALLOCATE(FrameBytes));
    if (frame != nullptr) {
        KelSetReceiveUnit(Node->AdapterHandle, true);
        for (;;) {
            // Each receive is offered the whole frame buffer.
            uint32_t size = FrameBytes;
            uint32_t flags = 0;
            // Stops on a failed or empty receive, or on a frame that would not fit whole. As total
            // never exceeds capacity, the unsigned subtraction cannot wrap.
            if (KelReceiveData(Node->AdapterHandle, frame, &size, &flags) != KEL_SUCCESS || size == 0 ||
                size > capacity - total) {
                break;
            }
            std::memcpy(Buffer + total, frame, size);
            total += size;
        }
        KEL_FREE(frame);
    }
    *Length = total;
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixUcorviTdrPulseAndExtract(VEMB_ADAPTER_NODE* Node, uint32_t Pair, uint32_t* Length,
                                               uint8_t* Buffer)
{
    Write(Node, 0x00F6, 1);
    Write(Node, 0x00F5, 1);
    KelSetReceiveUnit(Node->AdapterHandle, true);
    // The route is only OR-ed in below, so the previous pair's bits have to be zeroed first.
    Write(Node, 0x4012, 0);
    if (Pair < 4) {
        const PairSelect& select = PairSelects[Pair];
        Modify(Node, 0x4012, 0, select.Route);
        // Bit 0x0080 is held set while the pulse register is written and released afterwards.
        Modify(Node, 0x4010, 0, 0x0080);
        Write(Node, 0x00B9, select.Pulse);
        Modify(Node, 0x00B9, 0, 0x0001);
        Modify(Node, 0x4010, 0x0080, 0);
    } else {
        KelDebugPrint(MaskProgress, "_VembGemrixUcorviTdrPulseAndExtract: We shouldn't be here\n");
    }
    _VembGemrixUcorviTdrReceive(Node, Length, Buffer);
    KelSetReceiveUnit(Node->AdapterHandle, false);
    return KEL_SUCCESS;
}

// Turns one received buffer into a verdict. Tests run in a fixed order: short at the deepest
// valley, then a strong near-end echo, then open at the highest peak; the first match decides. On
// failure Result is not written, so the caller can reuse the slot.
KEL_STATUS _VembGemrixUcorviTdrAnalyze(VEMB_UCORVI_TDR_CAPTURE* Result, uint32_t Length, const uint8_t* Buffer)
{
    if (!thresholdsSet) {
        thresholds = DefaultThresholds;
    }
    // Nothing received is no capture: analysing the empty buffer would read as a good pair.
    if (Result == nullptr || Buffer == nullptr || Length == 0) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    const auto* marker = static_cast<const uint8_t*>(std::memchr(Buffer, static_cast<uint8_t>(Marker), Length));
    // A missing marker counts as starting at the end, which leaves 0 bytes and fails the length
    // test below.
    const uint32_t start = marker != nullptr ? static_cast<uint32_t>(marker - Buffer) : Length;
    if (Length - start < WaveformBytes) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    const auto* waveform = reinterpret_cast<const int8_t*>(Buffer + start);
    int32_t dcSum = 0;
    for (uint32_t i = 5; i <= 14; i++) {
        dcSum += waveform[i];
    }
    // Mean of the ten run-in bytes, truncated toward zero. It is subtracted from amplitudes before
    // they meet a threshold; a mean of 100 either way still passes.
    const int32_t g = dcSum / 10;
    if (g < -DcLimit || g > DcLimit) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    const int8_t* s = waveform + FirstSample;
    // The peak search starts at sample 5 because samples 0 to 4 hold the near-end echo, which is
    // judged by its sum further down.
    int32_t h = 5;
    int32_t l = 0;
    for (int32_t i = 5; i <= LastSample; i++) {
        h = s[i] > s[h] ? i : h;
        l = s[i] < s[l] ? i : l;
    }
    const Tables& tables = TablesOf();
    const Extreme peak = Locate(s, h, true);
    const Extreme valley = Locate(s, l, false);
    *Result = {};
    Result->PeakAmplitude = peak.Value - g;
    Result->ValleyAmplitude = valley.Value - g;
    // With 75 percent and the valley at sample 100, -103 * 0.75 = -77.25 is truncated to -77, so a
    // corrected valley of -77 or lower is a short. A raw value below -125 is one regardless of the
    // threshold.
    const int32_t shortThreshold = static_cast<int32_t>(thresholds.ShortPercent / 100.0 * tables.S[l]);
    if (shortThreshold >= s[l] - g || s[l] < -Saturated) {
        KelDebugPrint(MaskProgress, "Short at %.1f meters\n", valley.Distance);
        Result->Status = 4;
        Result->Distance = static_cast<int32_t>(valley.Distance);
        Result->SampleIndex = l;
        Result->Amplitude = s[l] - g;
        Result->Threshold = shortThreshold;
        return KEL_SUCCESS;
    }
    // Starting at -5 * g removes the DC level from all five samples at once. With g = 3 and
    // samples adding up to 185 the result is 170, within the default limit of 200.
    int32_t near = -5 * g;
    int32_t p = 0;
    for (int32_t i = 0; i < 5; i++) {
        near += s[i];
        p = s[i] > s[p] ? i : p;
    }
    KelDebugPrint(MaskProgress, "PulseNear0 substract DC Value %d", std::abs(near));
    if (static_cast<uint32_t>(std::abs(near)) > thresholds.NearEndLimit) {
        KelDebugPrint(MaskProgress, "OpenS at %.1f meters\n", tables.D[p]);
        // The sign tells the faults apart: a positive echo is an open, a negative one a short.
        Result->Status = near <= 0 ? 4 : 3;
        Result->Distance = static_cast<int32_t>(tables.D[p]);
        Result->SampleIndex = p;
        Result->Amplitude = near;
        Result->Threshold = static_cast<int32_t>(thresholds.NearEndLimit);
        return KEL_SUCCESS;
    }
    // Uses the peak's index after any plateau shift. With 75 percent at sample 100, 92 * 0.75
    // gives 69, so a corrected peak of 69 or more is an open.
    const int32_t openThreshold = static_cast<int32_t>(thresholds.OpenPercent / 100.0 * tables.P[peak.Index]);
    Result->Amplitude = peak.Value - g;
    Result->Threshold = openThreshold;
    if (peak.Value - g < openThreshold && peak.Value <= Saturated) {
        KelDebugPrint(MaskProgress, "No problem found in channel\n");
        Result->Status = 1;
        Result->Distance = 0;
    } else {
        KelDebugPrint(MaskProgress, "Open at %.1f meters\n", peak.Distance);
        Result->Status = 3;
        Result->Distance = static_cast<int32_t>(peak.Distance);
        Result->SampleIndex = peak.Index;
    }
    return KEL_SUCCESS;
}

// Reduces eight captures to one verdict. Distances more than 14 m from the overall mean are
// dropped; a status then wins with at least four votes, provided each rival has at most one. Seven
// opens at 40 m and one at 120 m give a mean of 50, so the outlier goes and the result is open at
// 40 m. Four opens at 40 m and four good at 0 give a mean of 20, nothing survives, and the pair is
// undetermined.
void _VembGemrixUcorviTdrGetAverageResults(const VEMB_UCORVI_TDR_CAPTURE* Captures, VEMB_UCORVI_CHANNEL* Channel)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < VEMB_UCORVI_CAPTURES; i++) {
        sum += static_cast<uint32_t>(Captures[i].Distance);
    }
    const int64_t mean = sum / VEMB_UCORVI_CAPTURES;
    struct Tally {
        uint32_t Count = 0;
        int64_t Sum = 0;
    };
    Tally good;
    Tally open;
    Tally shorted;
    for (uint32_t i = 0; i < VEMB_UCORVI_CAPTURES; i++) {
        const int64_t distance = Captures[i].Distance;
        if (distance < mean - 14 || distance > mean + 14) {
            continue;
        }
        Tally* tally = Captures[i].Status == 1 ? &good : Captures[i].Status == 3 ? &open : Captures[i].Status == 4 ? &shorted : nullptr;
        if (tally != nullptr) {
            tally->Count++;
            tally->Sum += distance;
        }
    }
    auto decide = [&](int32_t Status, const Tally& Tally) {
        Channel->Status = Status;
        // Runs only for a tally above 3, so the divisor is never zero. The distance is the mean of
        // the winner's surviving captures, not of all eight.
        Channel->Distance = static_cast<int32_t>(Tally.Sum / Tally.Count);
    };
    if (shorted.Count > 3 && good.Count <= 1 && open.Count <= 1) {
        decide(4, shorted);
    } else if (good.Count > 3 && shorted.Count <= 1 && open.Count <= 1) {
        decide(1, good);
    } else if (open.Count > 3 && good.Count <= 1 && shorted.Count <= 1) {
        decide(3, open);
    } else {
        // Distance is left as it was; the caller has zeroed the channel beforehand.
        Channel->Status = 0;
    }
}

void _VembGemrixUcorviTdrStoreResults(uint32_t Pair, const VEMB_UCORVI_TDR_CAPTURE* Captures)
{
    // A pair above 3 stores nothing, which keeps the index within 32 entries: pair 2, capture 3
    // lands at 19.
    for (uint32_t i = 0; i < VEMB_UCORVI_CAPTURES && Pair < 4; i++) {
        const uint32_t at = Pair * VEMB_UCORVI_CAPTURES + i;
        debugStore.Status[at] = Captures[i].Status;
        debugStore.Distance[at] = Captures[i].Distance;
        debugStore.SampleIndex[at] = Captures[i].SampleIndex;
        debugStore.Peak[at] = Captures[i].PeakAmplitude;
        debugStore.Valley[at] = Captures[i].ValleyAmplitude;
        debugStore.Threshold[at] = Captures[i].Threshold;
    }
}

// Measures one pair from adapter reset to averaged verdict. Channel is written only on success, so
// after a failure it keeps the caller's contents. Success can still mean an undetermined verdict.
KEL_STATUS _VembGemrixUcorviTdr(VEMB_ADAPTER_NODE* Node, VEMB_UCORVI_CHANNEL* Channel, uint32_t Pair)
{
    auto* results = static_cast<VEMB_UCORVI_TDR_CAPTURE*>(
        KEL_ALLOCATE(VEMB_UCORVI_CAPTURES * sizeof(VEMB_UCORVI_TDR_CAPTURE)));
    uint8_t* buffer = nullptr;
    if (results != nullptr) {
        KelResetAdapter(Node->AdapterHandle);
        KelDelayMilliseconds(2);
        buffer = static_cast<uint8_t*>(KEL_ALLOCATE(VEMB_UCORVI_CAPTURE_BYTES));
    }
    if (results == nullptr || buffer == nullptr) {
        KelDebugPrint(MaskProgress, "_VembGemrixUcorviTdr : Mem Alloc failed\n");
        if (results != nullptr) {
            KEL_FREE(results);
        }
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    std::memset(results, 0, VEMB_UCORVI_CAPTURES * sizeof(VEMB_UCORVI_TDR_CAPTURE));
    _VembGemrixUcorviTdrSetup(Node);
    uint32_t length = VEMB_UCORVI_CAPTURE_BYTES;
    _VembGemrixUcorviTdrPulseAndExtract(Node, Pair, &length, buffer);  // the first capture is discarded
    uint32_t good = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < Attempts && good < VEMB_UCORVI_CAPTURES && status == KEL_SUCCESS; attempt++) {
        std::memset(buffer, 0, VEMB_UCORVI_CAPTURE_BYTES);
        // Has to be restored before every pulse, because the receive replaced the capacity with
        // the byte count.
        length = VEMB_UCORVI_CAPTURE_BYTES;
        _VembGemrixUcorviTdrPulseAndExtract(Node, Pair, &length, buffer);
        if (_VembGemrixUcorviTdrAnalyze(&results[good], length, buffer) != KEL_SUCCESS) {
            // The slot is kept for the next attempt, so results fills without gaps.
            continue;
        }
        if (debugFlag != 0) {
            // A failed write to the capture file ends the loop and fails the pair, even if this
            // was the eighth good capture.
            status = AppendCapture(buffer, length);
        }
        Write(Node, 0x1F97, 0x0028);
        good++;
    }
    if (status == KEL_SUCCESS && good < VEMB_UCORVI_CAPTURES) {
        status = VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    if (status == KEL_SUCCESS) {
        *Channel = {0, 0};
        _VembGemrixUcorviTdrStoreResults(Pair, results);
        _VembGemrixUcorviTdrGetAverageResults(results, Channel);
    }
    KEL_FREE(buffer);
    KEL_FREE(results);
    return status;
}

// Picks one overall result, with any fault ranking above undetermined and undetermined above good.
// Good at 0, open at 60, undetermined at 0 and short at 35 merge to a short at 35 m with three
// faulty pairs.
KEL_STATUS _VembGemrixUcorviMergeChannels(const VEMB_UCORVI_CHANNEL* Channels, int32_t* Quality,
                                          VEMB_CABLE_QUALITY* Record, KEL_STATUS LastStatus)
{
    constexpr int32_t Undetermined = 0;
    constexpr int32_t Good = 1;
    auto fault = [](int32_t Status) { return Status == 3 || Status == 4; };
    VEMB_UCORVI_CHANNEL merged = Channels[0];
    for (uint32_t pair = 1; pair < 4; pair++) {
        const VEMB_UCORVI_CHANNEL& next = Channels[pair];
        if (fault(next.Status)) {
            // The nearest fault wins, and on equal distances the lower pair number stays.
            if (!(fault(merged.Status) && merged.Distance <= next.Distance)) {
                merged = next;
            }
        } else if (next.Status == Good) {
            if (merged.Status == Good) {
                merged.Distance = std::min(merged.Distance, next.Distance);
            }
        } else if (merged.Status == Good) {
            // One undetermined pair is enough to withdraw an overall good.
            merged = {next.Distance, Undetermined};
        } else if (merged.Status == Undetermined) {
            merged.Distance = std::min(merged.Distance, next.Distance);
        }
    }
    Record->FaultyPairCount = 0;
    for (uint32_t pair = 0; pair < 4; pair++) {
        const int32_t status = Channels[pair].Status;
        Record->Pairs[pair].Status = status == 3   ? VEMB_CABLE_OPEN
                                     : status == 4 ? VEMB_CABLE_SHORT
                                     : status == 1 ? VEMB_CABLE_NO_FAULT
                                                   : VEMB_CABLE_TEST_ERROR;
        Record->Pairs[pair].Distance = static_cast<uint32_t>(Channels[pair].Distance);
        // Undetermined pairs are counted as faulty too.
        Record->FaultyPairCount += status != Good ? 1 : 0;
    }
    Record->FaultDistance = static_cast<uint32_t>(merged.Distance);
    switch (merged.Status) {
    case Good:
        Record->FaultType = VEMB_CABLE_NO_FAULT;
        *Quality = VEMB_CABLE_QUALITY_GOOD;
        return LastStatus;
    case 3:
        Record->FaultType = VEMB_CABLE_OPEN;
        *Quality = VEMB_CABLE_QUALITY_FAULT;
        return LastStatus;
    case 4:
        Record->FaultType = VEMB_CABLE_SHORT;
        *Quality = VEMB_CABLE_QUALITY_FAULT;
        return LastStatus;
    default:
        Record->FaultType = VEMB_CABLE_TEST_ERROR;
        *Quality = VEMB_CABLE_QUALITY_FAULT;
        // Without an overall verdict the operation fails even when LastStatus is success; the
        // record is filled in all the same.
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
}

KEL_STATUS _VembGemrixUcorviGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* channels = static_cast<VEMB_UCORVI_CHANNEL*>(KEL_ALLOCATE(4 * sizeof(VEMB_UCORVI_CHANNEL)));
    if (channels == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    // Zero means undetermined, so a pair whose measurement fails twice appears in the record as a
    // test error.
    std::memset(channels, 0, 4 * sizeof(VEMB_UCORVI_CHANNEL));
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t pair = 0; pair < 4; pair++) {
        status = _VembGemrixUcorviTdr(Node, &channels[pair], pair);
        // One retry per pair, for failed measurements only; an undetermined average returns
        // success and is not repeated.
        if (status == VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED) {
            status = _VembGemrixUcorviTdr(Node, &channels[pair], pair);
        }
    }
    // Status holds the last pair's outcome by now. An earlier pair's failure reaches the merge
    // only through its zeroed channel.
    status = _VembGemrixUcorviMergeChannels(channels, Quality, Record, status);
    KEL_FREE(channels);
    return status;
}

// ---- public operations ----

void VembGemrixSetTdrThresholds(const VEMB_UCORVI_TDR_THRESHOLDS* Thresholds)
{
    // Copies the structure, so the caller's need not outlive the call. The values apply from the
    // next analysis on, for every adapter in the process.
    thresholds = Thresholds != nullptr ? *Thresholds : DefaultThresholds;
    thresholdsSet = true;
}

void VembGemrixGetTdrThresholds(VEMB_UCORVI_TDR_THRESHOLDS* Thresholds)
{
    if (Thresholds != nullptr) {
        *Thresholds = thresholds;
    }
}

// Every output is optional. Entries come from the last completed run of each pair, since a failed
// pair does not overwrite its eight.
void VembGemrixGetTdrDebugResults(uint32_t* Count, int32_t* Statuses, int32_t* Distances, int32_t* SampleIndices,
                                  int32_t* PeakAmplitudes, int32_t* ValleyAmplitudes, int32_t* Thresholds)
{
    if (Count != nullptr) {
        *Count = VEMB_UCORVI_CAPTURES;
    }
    const std::pair<int32_t*, const std::array<int32_t, VEMB_UCORVI_DEBUG_ENTRIES>*> copies[] = {
        {Statuses, &debugStore.Status}, {Distances, &debugStore.Distance}, {SampleIndices, &debugStore.SampleIndex},
        {PeakAmplitudes, &debugStore.Peak}, {ValleyAmplitudes, &debugStore.Valley}, {Thresholds, &debugStore.Threshold},
    };
    for (const auto& [out, from] : copies) {
        if (out != nullptr) {
            // The size is that of the whole array, 32 values of 4 bytes, so each output given must
            // have room for 128 bytes.
            std::memcpy(out, from->data(), sizeof(*from));
        }
    }
}

void VembGemrixEnableTdrDebug() { debugFlag = 1; }
void VembGemrixDisableTdrDebug() { debugFlag = 0; }
uint8_t VembGemrixGetTdrDebug() { return debugFlag; }

void VembGemrixDumpUcorviRegisters(KEL_ADAPTER_HANDLE* Handle)
{
    if (Handle == nullptr) {
        return;
    }
    std::FILE* file = std::fopen(DumpFile, "a");
    if (file == nullptr) {
        return;
    }
    for (uint32_t reg : DumpedRegisters) {
        // Reset for each register, so a read that stores nothing prints 0 instead of the previous
        // register's value.
        uint16_t value = 0;
        KelReadPhyRegister(*Handle, reg, &value);
        std::fprintf(file, "reg 0x%04X value: 0x%x\n", reg, static_cast<unsigned>(value));
    }
    std::fclose(file);
}

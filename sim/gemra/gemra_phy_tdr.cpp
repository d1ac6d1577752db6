// The module-0 PHYs' cable tests: one measurement at a time, its start time and kind kept
// in the device's register file beside the registers it tracks (the pair or standby a
// write selected, the pass the pass register shows next); the results come from the cable
// the port has once the measurement is over, in each kind's own codes and distance units.
#include "sim/gemra/gemra_phy_tdr.h"

#include <algorithm>
#include <cmath>

#include "sim/core/cable.h"
#include "sim/phy/cable_tdr.h"

namespace sim {

namespace {

constexpr uint32_t TdrState = 0x80F00000;
constexpr uint32_t StartLow = TdrState;
constexpr uint32_t StartHigh = TdrState + 4;
constexpr uint32_t Running = TdrState + 8;  // which test runs or last ran (Test + 1; 0: none)
constexpr uint32_t Selected = TdrState + 12;  // register 22 as last written (the pair of the M88 and giske tests)
constexpr uint32_t ProbeSelect = TdrState + 16;  // the 10/100 PHY's register 28 (bit 6: pair B)
constexpr uint32_t Standby = TdrState + 20;
constexpr uint32_t NextPass = TdrState + 24;
constexpr uint32_t ProbeReading = TdrState + 28;

enum class Test : uint8_t { Probe, M88, Page7, Page5, Hulgra, Passes, Extended, PerPair };

constexpr uint16_t Start15 = 0x8000;
// The 10/100 PHY's probe: start word, count bits 8:0 (0.8 m each), open bit 9, short bit 10.
constexpr uint8_t ProbeRegister = 29;
constexpr uint16_t ProbeStart = 0xA000;
constexpr uint8_t ProbePairRegister = 28;
constexpr uint16_t ProbePairB = 0x0040;
constexpr uint16_t ProbeOpen = 0x0200;
constexpr uint16_t ProbeShort = 0x0400;
// The M88 kinds: register 28 starts and then holds the pair register 22 selects: bits
// 14:13 the pair's state (1 short, 2 open, 3 test error), bits 7:0 a distance code of
// 0.8018 m past 28.751 m. Page 7: register 21 bit 15 starts, bit 11 runs (bit 10 is the
// cable-length unit), register 20 a code per pair (1 good, 2 open, 3 short, 0 invalid),
// registers 16-19 the metres.
constexpr uint8_t M88Tdr = 28;
constexpr uint8_t PairSelect = 22;
constexpr uint32_t Page7 = 7;
constexpr uint8_t Page7Control = 21;
constexpr uint16_t Page7Unit = 0x0400;
constexpr uint16_t Page7Running = 0x0800;
constexpr uint8_t Page7Codes = 20;
constexpr uint8_t FirstResult = 16;
constexpr double CodeMetres = 0.8018;
constexpr double M88Offset = 28.751;
// Page 5: register 23 bit 15 starts and runs, bit 14 the results are valid; registers 16-19
// a value per pair. The jv's: bits 3:0 non-zero for a faulty pair, bit 15 open (else short),
// bits 7:0 a distance code of 0.8018 m past 8.751 m; the Hulgra's as the M88's register 28,
// and its register 16 starts a test too (its control word, bit 15 while it runs).
constexpr uint32_t Page5 = 5;
constexpr uint8_t Page5Control = 23;
constexpr uint16_t Page5Valid = 0x4000;
constexpr double JvOffset = 8.751;
constexpr uint16_t JvOpen = 0x8000;
// The 0x0154 kinds: register 18 bit 2 puts the PHY in standby (register 26 bit 15 shows it),
// register 30 bits 15:14 start; bit 15 runs, bit 14 alone the results are valid. Register 31
// then shows four passes, one a read: pair bits 1:0, metres bits 9:2, bits 15:14 00 good,
// 10 open or short, 01 mismatch, 11 invalid.
constexpr uint8_t StandbyControl = 18;
constexpr uint16_t StandbyBit = 0x0004;
constexpr uint8_t StandbyStatus = 26;
constexpr uint16_t InStandby = 0x8000;
constexpr uint8_t PassControl = 30;
constexpr uint16_t PassRunning = 0xC000;
constexpr uint16_t PassValid = 0x4000;
constexpr uint8_t PassRegister = 31;
// The jarnu's test behind its extended registers (address in 16, data in 17): 0xBA1B bit 15
// starts, bit 11 runs; 0xBA1C a code per pair (0 invalid, 1 good, 2 open, 3 short);
// 0xBA1D-0xBA20 the metres.
constexpr uint8_t ExtendedData = 17;
constexpr uint16_t ExtendedControl = 0xBA1B;
constexpr uint16_t ExtendedRunning = 0x0800;
constexpr uint16_t ExtendedCodes = 0xBA1C;
constexpr uint16_t ExtendedMetres = 0xBA1D;
// The giske's: register 22 bit 0 starts the pair of bits 9:8 and clears when done; register
// 28 then holds bits 9:8 10 open, 01 short, 11 invalid, bits 7:0 the metres.
constexpr uint16_t PerPairStart = 0x0001;
constexpr uint8_t PerPairStatus = 28;

uint64_t StartOf(const SimDeviceVisit& V) { return uint64_t{V.Get(StartHigh)} << 32 | V.Get(StartLow); }

void Begin(SimDeviceVisit& V, Test T)
{
    const uint64_t now = HostClockNanoseconds(V.Session);
    V.Set(StartLow, static_cast<uint32_t>(now));
    V.Set(StartHigh, static_cast<uint32_t>(now >> 32));
    V.Set(Running, static_cast<uint32_t>(T) + 1);
    V.Set(NextPass, 0);
}

bool Ran(const SimDeviceVisit& V, Test T) { return V.Get(Running) == static_cast<uint32_t>(T) + 1; }
// The test of that kind ran and is over (false while it runs or when it never ran).
bool Over(const SimDeviceVisit& V, Test T)
{
    return Ran(V, T) && SimTdrMeasured(SimCableOf(V.Function), StartOf(V), HostClockNanoseconds(V.Session));
}

SimCablePair PairOf(const SimDeviceVisit& V, uint32_t Pair) { return SimCableOf(V.Function).Pairs[Pair & 3]; }
bool Broken(const SimCablePair& P) { return P.Fault == SimPairFault::Open || P.Fault == SimPairFault::Short; }
uint16_t Metres(const SimCablePair& P) { return static_cast<uint16_t>(std::min<uint32_t>(P.Distance, 0xFF)); }

// The smallest code whose distance truncates to the pair's metres.
uint16_t DistanceCode(const SimCablePair& P, double Offset)
{
    const double code = std::ceil((P.Distance + Offset + 0.05) / CodeMetres);
    return static_cast<uint16_t>(std::clamp(code, 0.0, 255.0));
}

// Bits 14:13 and the distance code of the M88 kinds and the Hulgra.
uint16_t M88Value(const SimCablePair& P)
{
    const uint16_t state = P.Fault == SimPairFault::Short ? 1 : P.Fault == SimPairFault::Open ? 2 : P.Fault == SimPairFault::Error ? 3 : 0;
    return state == 0 ? 0 : static_cast<uint16_t>(state << 13 | DistanceCode(P, M88Offset));
}

uint16_t JvValue(const SimCablePair& P)
{
    if (!Broken(P)) {
        return 0;
    }
    uint16_t code = DistanceCode(P, JvOffset);
    code = (code & 0xF) == 0 ? static_cast<uint16_t>(code + 1) : code;  // the low bits mark the pair faulty
    return static_cast<uint16_t>((P.Fault == SimPairFault::Open ? JvOpen : 0) | code);
}

uint16_t ProbeValue(const SimDeviceVisit& V)
{
    const SimCablePair pair = PairOf(V, (V.Get(ProbeSelect) & ProbePairB) != 0 ? 1 : 0);
    if (!Broken(pair)) {
        return 0;
    }
    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>((pair.Distance * 5 + 3) / 4, 0x1FF));
    return static_cast<uint16_t>(count | (pair.Fault == SimPairFault::Open ? ProbeOpen : ProbeShort));
}

uint16_t PassValue(const SimCablePair& P, uint32_t Pair)
{
    const uint16_t state = Broken(P) ? 2 : P.Fault == SimPairFault::Mismatch ? 1 : P.Fault == SimPairFault::Error ? 3 : 0;
    return static_cast<uint16_t>(state << 14 | Metres(P) << 2 | Pair);
}

// A code per pair: 1 good (a mismatched pair works), 2 open, 3 short, 0 invalid.
uint16_t FourCodes(const SimDeviceVisit& V)
{
    uint16_t codes = 0;
    for (uint32_t pair = 0; pair < 4; pair++) {
        const SimPairFault fault = PairOf(V, pair).Fault;
        const uint16_t code = fault == SimPairFault::Open    ? 2
                              : fault == SimPairFault::Short ? 3
                              : fault == SimPairFault::Error ? 0
                                                               : 1;
        codes |= static_cast<uint16_t>(code << (4 * pair));
    }
    return codes;
}

uint16_t ReadM88(SimDeviceVisit& V, uint32_t Page, uint8_t Register, uint16_t Normal)
{
    const uint32_t pair = V.Get(Selected) & 0xFF;
    if (Register == M88Tdr && (Ran(V, Test::M88))) {
        if (!Over(V, Test::M88)) {
            return Start15;
        }
        return pair < 4 ? M88Value(PairOf(V, pair)) : 0;
    }
    if (Page != Page7 || !Ran(V, Test::Page7)) {
        return Normal;
    }
    const bool over = Over(V, Test::Page7);
    if (Register == Page7Control) {
        return static_cast<uint16_t>(Page7Unit | (over ? 0 : Page7Running));
    }
    if (!over) {
        return Normal;
    }
    if (Register == Page7Codes) {
        return FourCodes(V);
    }
    if (Register >= FirstResult && Register < FirstResult + 4) {
        const SimCablePair p = PairOf(V, Register - FirstResult);
        return p.Fault == SimPairFault::None || p.Fault == SimPairFault::Mismatch ? 0 : Metres(p);
    }
    return Normal;
}

uint16_t ReadPage5(SimDeviceVisit& V, bool Jv, uint32_t Page, uint8_t Register, uint16_t Normal)
{
    const bool control = !Jv && Ran(V, Test::Hulgra);
    if (Page != Page5 || !(Ran(V, Test::Page5) || control)) {
        return Normal;
    }
    const bool over = Over(V, Test::Page5) || Over(V, Test::Hulgra);
    if (Register == Page5Control && Ran(V, Test::Page5)) {
        return over ? Page5Valid : Start15;
    }
    if (Register >= FirstResult && Register < FirstResult + 4) {
        if (!over) {
            return Register == FirstResult && control ? Start15 : Normal;
        }
        const SimCablePair p = PairOf(V, Register - FirstResult);
        return Jv ? JvValue(p) : M88Value(p);
    }
    return Normal;
}

}  // namespace

GemraTdrKind GemraTdrKindOf(uint32_t PhyId)
{
    for (const GemraTdrKindRow& row : GemraTdrKinds) {
        if (row.Id == (PhyId & ~0xFu)) {
            return row.Kind;
        }
    }
    return GemraTdrKind::None;
}

uint16_t GemraPhyTdrRead(SimDeviceVisit& V, uint32_t PhyId, uint32_t Page, uint8_t Register, uint16_t Extended,
                         uint16_t Normal)
{
    switch (GemraTdrKindOf(PhyId)) {
    case GemraTdrKind::Probe:
        return Register == ProbeRegister && Page == 0 ? static_cast<uint16_t>(V.Get(ProbeReading)) : Normal;
    case GemraTdrKind::M88:
        return ReadM88(V, Page, Register, Normal);
    case GemraTdrKind::Page5Jv:
    case GemraTdrKind::Page5Hulgra:
        return ReadPage5(V, GemraTdrKindOf(PhyId) == GemraTdrKind::Page5Jv, Page, Register, Normal);
    case GemraTdrKind::Passes:
    case GemraTdrKind::Extended:
        if (Page != 0) {
            return Normal;
        }
        if (Register == StandbyStatus && V.Get(Standby) != 0) {
            return InStandby;
        }
        if (Register == PassControl && Ran(V, Test::Passes)) {
            return Over(V, Test::Passes) ? PassValid : PassRunning;
        }
        if (Register == PassRegister && Over(V, Test::Passes) && V.Get(NextPass) < 4) {
            const uint32_t pass = V.Get(NextPass);
            V.Set(NextPass, pass + 1);
            if (pass == 3) {
                V.Set(Standby, 0);  // the last pass read: the PHY leaves standby
            }
            return PassValue(PairOf(V, pass), pass);
        }
        if (Register == ExtendedData && Ran(V, Test::Extended)) {
            const bool over = Over(V, Test::Extended);
            if (Extended == ExtendedControl) {
                return static_cast<uint16_t>(Normal & ~(Start15 | ExtendedRunning)) | (over ? 0 : ExtendedRunning);
            }
            if (over && Extended == ExtendedCodes) {
                V.Set(Standby, 0);
                return FourCodes(V);
            }
            if (over && Extended >= ExtendedMetres && Extended < ExtendedMetres + 4) {
                const SimCablePair p = PairOf(V, Extended - ExtendedMetres);
                return p.Fault == SimPairFault::None ? 0 : Metres(p);
            }
        }
        return Normal;
    case GemraTdrKind::PerPair:
        if (Page != 0 || !Ran(V, Test::PerPair)) {
            return Normal;
        }
        if (Register == PairSelect) {
            const uint16_t written = static_cast<uint16_t>(V.Get(Selected));
            return Over(V, Test::PerPair) ? static_cast<uint16_t>(written & ~PerPairStart) : written;
        }
        if (Register == PerPairStatus && Over(V, Test::PerPair)) {
            const SimCablePair p = PairOf(V, V.Get(Selected) >> 8);
            const uint16_t state = p.Fault == SimPairFault::Open    ? 0x0200
                                   : p.Fault == SimPairFault::Short ? 0x0100
                                   : p.Fault == SimPairFault::Error ? 0x0300
                                                                      : 0;
            return static_cast<uint16_t>(state | (state != 0 ? Metres(p) : 0));
        }
        return Normal;
    case GemraTdrKind::None:
        break;
    }
    return Normal;
}

void GemraPhyTdrWrite(SimDeviceVisit& V, uint32_t PhyId, uint32_t Page, uint8_t Register, uint16_t Extended,
                      uint16_t Value)
{
    switch (GemraTdrKindOf(PhyId)) {
    case GemraTdrKind::Probe:
        if (Page == 0 && Register == ProbePairRegister) {
            V.Set(ProbeSelect, Value);
        } else if (Page == 0 && Register == ProbeRegister) {
            // The probe answers at once; a cable whose test never ends gives changing counts.
            uint16_t reading = Value == ProbeStart ? ProbeValue(V) : 0;
            if (Value == ProbeStart && SimCableOf(V.Function).TdrNeverCompletes) {
                reading = static_cast<uint16_t>((V.Get(ProbeReading) + 1) & 0x1FF);
            }
            V.Set(ProbeReading, reading);
        }
        return;
    case GemraTdrKind::M88:
        if (Register == PairSelect) {
            V.Set(Selected, Value);
        } else if (Register == M88Tdr && Page == 0 && (Value & Start15) != 0) {
            Begin(V, Test::M88);
        } else if (Register == Page7Control && Page == Page7 && (Value & Start15) != 0) {
            Begin(V, Test::Page7);
        }
        return;
    case GemraTdrKind::Page5Jv:
    case GemraTdrKind::Page5Hulgra:
        if (Page == Page5 && Register == Page5Control && (Value & Start15) != 0) {
            Begin(V, Test::Page5);
        } else if (Page == Page5 && Register == FirstResult && (Value & Start15) != 0 &&
                   GemraTdrKindOf(PhyId) == GemraTdrKind::Page5Hulgra) {
            Begin(V, Test::Hulgra);
        }
        return;
    case GemraTdrKind::Passes:
    case GemraTdrKind::Extended:
        if (Page != 0) {
            return;
        }
        if (Register == StandbyControl) {
            V.Set(Standby, (Value & StandbyBit) != 0 ? 1 : 0);
        } else if (Register == PassControl && (Value & PassRunning) == PassRunning) {
            Begin(V, Test::Passes);
        } else if (Register == ExtendedData && Extended == ExtendedControl && (Value & Start15) != 0) {
            Begin(V, Test::Extended);
        }
        return;
    case GemraTdrKind::PerPair:
        if (Page == 0 && Register == PairSelect && (Value & PerPairStart) != 0) {
            V.Set(Selected, Value);
            Begin(V, Test::PerPair);
        }
        return;
    case GemraTdrKind::None:
        break;
    }
}

void GemraPhyTdrForget(SimDeviceVisit& V)
{
    V.Registers().Clear(TdrState, ProbeReading + 4);
}

}  // namespace sim

// The PHY's cable test: the start time kept in the store beside the registers; the results
// written into the result registers when a read finds the measurement over, unless the
// cable descriptor's knob keeps it running for ever (its results then stay as they were).
#include "sim/phy/cable_tdr.h"

#include <algorithm>

#include "sim/phy/mdio_phy.h"

namespace sim {

namespace {

constexpr uint8_t Vendor = 30;
// The start time, in four 16-bit words, and whether a test runs, beside the registers.
constexpr uint32_t StartKey = 0x230000;
constexpr uint32_t RunningKey = 0x230004;
constexpr uint32_t LongestDistance = 0xFF;

uint64_t StartOf(const SimMdioStore& Store)
{
    uint64_t start = 0;
    for (uint32_t i = 0; i < 4; i++) {
        start |= uint64_t{Store.Get(StartKey + i)} << (16 * i);
    }
    return start;
}

uint16_t CodeOf(SimPairFault Fault)
{
    switch (Fault) {
    case SimPairFault::Open:
        return SimTdrPairOpen;
    case SimPairFault::Short:
        return SimTdrPairShort;
    case SimPairFault::Mismatch:
        return SimTdrPairMismatch;
    case SimPairFault::Untested:
        return SimTdrPairTestError;
    case SimPairFault::None:
        break;
    }
    return SimTdrPairGood;
}

// The measurement's results: a faulty pair reflects at its fault, a good one not at all.
void Finish(SimMdioStore& Store, const SimCableDescriptor& Cable)
{
    uint16_t status = 0;
    for (uint32_t pair = 0; pair < SimCablePairs; pair++) {
        const SimCablePair& p = Cable.Pairs[pair];
        status |= static_cast<uint16_t>(CodeOf(p.Fault) << (4 * pair));
        const uint32_t metres = p.Fault == SimPairFault::None ? 0 : std::min(p.Distance, LongestDistance);
        Store.Set(SimMdioKey(Vendor, SimTdrPairDistance[pair]), static_cast<uint16_t>(metres << 8));
    }
    Store.Set(SimMdioKey(Vendor, SimTdrPairStatus), status);
    Store.Set(RunningKey, 0);
}

}  // namespace

uint16_t SimTdrRead(SimMdioStore& Store, const SimCableDescriptor& Cable, uint64_t Now, uint16_t Register)
{
    if (Store.Get(RunningKey) != 0 && !Cable.TdrNeverCompletes && Now - StartOf(Store) >= SimTdrNanoseconds) {
        Finish(Store, Cable);
    }
    if (Register == SimTdrControl) {
        return Store.Get(RunningKey) != 0 ? SimTdrStart : 0;
    }
    return Store.Get(SimMdioKey(Vendor, Register));
}

void SimTdrWrite(SimMdioStore& Store, uint64_t Now, uint16_t Register, uint16_t Value)
{
    if (Register != SimTdrControl || (Value & SimTdrStart) == 0) {
        return;  // the results are the PHY's to write
    }
    for (uint32_t i = 0; i < 4; i++) {
        Store.Set(StartKey + i, static_cast<uint16_t>(Now >> (16 * i)));
    }
    Store.Set(RunningKey, 1);
}

}  // namespace sim

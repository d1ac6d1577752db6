// The PHYs' cable tests: the start time kept in the store beside the registers; the results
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

uint64_t StartOf(const SimMdioStore& Store)
{
    uint64_t start = 0;
    for (uint32_t i = 0; i < 4; i++) {
        start |= uint64_t{Store.Get(StartKey + i)} << (16 * i);
    }
    return start;
}

// The measurement's results: a faulty pair reflects at its fault; a good one not at all,
// or at the cable's far end where the layout says so.
void Finish(const SimTdrLayout& Layout, SimMdioStore& Store, const SimCableDescriptor& Cable)
{
    uint16_t status = 0;
    for (uint32_t pair = 0; pair < SimCablePairs; pair++) {
        const SimCablePair& p = Cable.Pairs[pair];
        status |= static_cast<uint16_t>(Layout.Codes[static_cast<uint32_t>(p.Fault)] << (4 * pair));
        const uint32_t reach = p.Fault != SimPairFault::None ? p.Distance
                               : Layout.GoodPairsShowLength  ? Cable.Length
                                                             : 0;
        const uint32_t metres = std::min(reach, Layout.LongestMetres);
        Store.Set(SimMdioKey(Vendor, Layout.PairDistance[pair]), static_cast<uint16_t>(metres * Layout.PerMetre));
    }
    Store.Set(SimMdioKey(Vendor, Layout.PairStatus), status);
    Store.Set(RunningKey, 0);
}

}  // namespace

uint16_t SimTdrRead(const SimTdrLayout& Layout, SimMdioStore& Store, const SimCableDescriptor& Cable, uint64_t Now,
                    uint16_t Register)
{
    if (Store.Get(RunningKey) != 0 && SimTdrMeasured(Cable, StartOf(Store), Now)) {
        Finish(Layout, Store, Cable);
    }
    if (Register == Layout.Control) {
        const uint16_t others = Store.Get(SimMdioKey(Vendor, Register)) & static_cast<uint16_t>(~Layout.Start);
        return static_cast<uint16_t>(others | (Store.Get(RunningKey) != 0 ? Layout.Start : 0));
    }
    return Store.Get(SimMdioKey(Vendor, Register));
}

void SimTdrWrite(const SimTdrLayout& Layout, SimMdioStore& Store, uint64_t Now, uint16_t Register, uint16_t Value)
{
    if (Register != Layout.Control) {
        return;  // the results are the PHY's to write
    }
    // The control register's other bits (the TN PHY's low-power bit) are kept as written.
    Store.Set(SimMdioKey(Vendor, Register), static_cast<uint16_t>(Value & ~Layout.Start));
    if ((Value & Layout.Start) == 0) {
        return;
    }
    for (uint32_t i = 0; i < 4; i++) {
        Store.Set(StartKey + i, static_cast<uint16_t>(Now >> (16 * i)));
    }
    Store.Set(RunningKey, 1);
}

}  // namespace sim

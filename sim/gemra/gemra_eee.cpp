// The module-0 device's low-power idle: with transmit LPI enabled and the link up, the
// transmitter enters LPI once it has sent nothing for the idle time, and leaves it with
// the next frame. The time of the last frame sent is kept beside the registers.
#include "sim/gemra/gemra_eee.h"

#include "sim/core/device_store.h"
#include "sim/core/wire.h"
#include "sim/gemra/gemra_phy.h"

namespace sim {

namespace {

constexpr uint32_t LastSentKey = 0x81900000;  // and + 4: the host clock at the last frame sent

uint64_t LastSent(const SimDeviceVisit& V) { return uint64_t{V.Get(LastSentKey + 4)} << 32 | V.Get(LastSentKey); }

bool LinkUp(const SimDeviceVisit& V)
{
    return V.Function.Gemra.PhyAbsent ? V.Function.LinkUp : GemraPhyLinkOf(V).Up;
}

}  // namespace

bool GemraEeeRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_EEER) {
        return false;
    }
    const uint32_t stored = V.Get(GEMRA_EEER) & ~GEMRA_EEER_TX_LPI_STATUS;
    const bool idle = HostClockNanoseconds(V.Session) - LastSent(V) >= GEMRA_LPI_IDLE_NANOSECONDS;
    *Value = stored | ((stored & GEMRA_EEER_TX_LPI) != 0 && LinkUp(V) && idle ? GEMRA_EEER_TX_LPI_STATUS : 0);
    return true;
}

void GemraEeeKeepOverReset(const SimDeviceVisit& V, SimRegisterValues& Registers)
{
    for (const uint32_t offset : {GEMRA_EEER, GEMRA_EEE_SETUP}) {
        const uint32_t value = V.Get(offset) & ~(offset == GEMRA_EEER ? GEMRA_EEER_TX_LPI_STATUS : 0);
        if (value != 0) {
            Registers[offset] = value;
        }
    }
}

void GemraEeeFrameSent(SimDeviceVisit& V)
{
    const uint64_t now = SimWireBusyUntil(V.Session);  // the idle time counts from the frame's end
    V.Set(LastSentKey, static_cast<uint32_t>(now));
    V.Set(LastSentKey + 4, static_cast<uint32_t>(now >> 32));
}

}  // namespace sim

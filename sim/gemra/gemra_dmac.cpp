// The simulated DMA coalescing of jarko and jesko. Its state sits beside the registers (a
// device reset clears it with them, the control itself excepted): whether a window is open,
// when it ends, and which transmit queues hold frames for it. The first tail write that
// coalescing holds opens the window; later writes join it; the first access of the device
// at or after its end walks each holding queue's ring up to the tail it was given.
#include "sim/gemra/gemra_dmac.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_lan.h"
#include "sim/gemra/gemra_qav.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view HeldCounter = "gemra.dmac.held_tail_writes";
constexpr std::string_view WindowsCounter = "gemra.dmac.windows";

// State keys: the open flag, the window's end in two words, the holding queues' mask.
constexpr uint32_t StateBase = 0x72100000;
constexpr uint32_t OpenKey = StateBase;
constexpr uint32_t EndKey = StateBase + 8;
constexpr uint32_t HoldingKey = StateBase + 16;

bool HasCoalescing(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr && (row->Model == GemraModel::Jarko || row->Model == GemraModel::Jesko);
}

uint64_t WindowNanoseconds(uint32_t Control)
{
    return (Control & GEMRA_DMAC_ENABLE) != 0 ? (Control & GEMRA_DMAC_TIMER_MASK) * GEMRA_DMAC_TIMER_UNIT_NS : 0;
}

uint64_t WindowEnd(const SimDeviceVisit& V) { return uint64_t{V.Get(EndKey + 4)} << 32 | V.Get(EndKey); }

// Ends the open window: every holding queue's frames leave, and the window counts.
void Release(SimDeviceVisit& V)
{
    const uint32_t holding = V.Get(HoldingKey);
    V.Set(OpenKey, 0);
    V.Set(HoldingKey, 0);
    for (uint32_t queue = 0; queue < GEMRA_QUEUES; queue++) {
        if ((holding >> queue & 1) != 0) {
            const uint32_t block = GemraTxBlock(queue);
            GemraQavCountSent(V, queue, GemraLanTransmitRing(V, block, V.Get(block + GEMRA_Q_TAIL), std::nullopt));
        }
    }
    V.Set(GEMRA_DMAC_COUNTER, V.Get(GEMRA_DMAC_COUNTER) + 1);
    V.Session.Count(WindowsCounter);
}

}  // namespace

void GemraDmacCatchUp(SimDeviceVisit& V)
{
    if (V.Get(OpenKey) != 0 && HostClockNanoseconds(V.Session) >= WindowEnd(V)) {
        Release(V);
    }
}

bool GemraDmacTailWritten(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail)
{
    const uint64_t window = WindowNanoseconds(V.Get(GEMRA_DMAC_CONTROL));
    if (window == 0 || Queue >= GEMRA_QUEUES || !HasCoalescing(V)) {
        return false;
    }
    if (V.Get(OpenKey) == 0) {
        const uint64_t end = HostClockNanoseconds(V.Session) + window;
        V.Set(EndKey, static_cast<uint32_t>(end));
        V.Set(EndKey + 4, static_cast<uint32_t>(end >> 32));
        V.Set(OpenKey, 1);
    }
    V.Set(HoldingKey, V.Get(HoldingKey) | 1u << Queue);
    V.Set(GemraTxBlock(Queue) + GEMRA_Q_TAIL, Tail);
    V.Session.Count(HeldCounter);
    return true;
}

bool GemraDmacWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != GEMRA_DMAC_CONTROL) {
        return false;
    }
    V.Set(GEMRA_DMAC_CONTROL, Value);
    if (V.Get(OpenKey) != 0 && WindowNanoseconds(Value) == 0) {
        Release(V);  // coalescing off: nothing is held any longer
    }
    return true;
}

void GemraDmacKeepOverReset(const SimDeviceVisit& V, SimRegisterValues& Registers)
{
    if (const uint32_t control = V.Get(GEMRA_DMAC_CONTROL); control != 0 && HasCoalescing(V)) {
        Registers[GEMRA_DMAC_CONTROL] = control;
    }
}

}  // namespace sim

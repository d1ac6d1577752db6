// The simulated QAV scheduler of jarko and jesko. Its state sits beside the registers (a
// device reset clears it with them): when the port is next free, when transmission was
// last turned on, and per queue when it last became busy and when its credit is back at
// zero. Catching up walks time forward from the last launch: of the queues whose next
// frame is whole in the ring, the one that may start first goes (its start the latest of
// the port being free, the queue being busy, its credit and its launch time), the higher
// priority and then the lower queue among equals, until the next start lies after now.
// A shaped queue regains its credit at its idle slope, so that after a frame of B bits it
// may start again B / slope later: the credit-based shaper's rate, credit kept while the
// port serves another queue and dropped when the queue runs empty. A knob halves the
// shaped rate once the scheduler has launched a given number of frames since the reset.
#include "sim/gemra/gemra_qav.h"

#include <algorithm>
#include <optional>

#include "sim/core/le_fields.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_qav.h"
#include "sim/gemra/gemra_lan.h"
#include "sim/gemra/gemra_knobs.h"
#include "sim/gemra/gemra_phy.h"
#include "sim/gemra/gemra_timesync.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view LaunchedCounter = "gemra.qav.launched";
constexpr std::string_view HeldCounter = "gemra.qav.held_tail_writes";

constexpr uint64_t NanosecondsPerSecond = 1'000'000'000;
constexpr uint64_t HalfSecond = NanosecondsPerSecond / 2;
constexpr uint32_t DefaultMbps = 1000;
// Launches one catch-up makes at most: a bound on the work of one access.
constexpr uint32_t LaunchesPerCatchUp = 1u << 20;

// State keys, 64-bit values in two words each.
constexpr uint32_t StateBase = 0x72000000;
constexpr uint32_t PortFreeKey = StateBase;
constexpr uint32_t TransmitOnKey = StateBase + 8;
// When the next launch is due, as the last catch-up found it; any write forgets it, since
// a write may bring frames or change the schedule.
constexpr uint32_t NextDueKey = StateBase + 16;
constexpr uint32_t NextDueKnownKey = StateBase + 24;
constexpr uint32_t LaunchedKey = StateBase + 32;  // frames launched since the reset
uint32_t BusySinceKey(uint32_t Queue) { return StateBase + 0x100 + 16 * Queue; }
uint32_t CreditZeroKey(uint32_t Queue) { return StateBase + 0x108 + 16 * Queue; }

uint64_t Get64(const SimDeviceVisit& V, uint32_t Key) { return uint64_t{V.Get(Key + 4)} << 32 | V.Get(Key); }
void Set64(SimDeviceVisit& V, uint32_t Key, uint64_t Value)
{
    V.Set(Key, static_cast<uint32_t>(Value));
    V.Set(Key + 4, static_cast<uint32_t>(Value >> 32));
}

GemraModel ModelOf(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr ? row->Model : GemraModel::None;
}

bool HasScheduler(const SimDeviceVisit& V)
{
    const GemraModel model = ModelOf(V);
    return model == GemraModel::Jarko || model == GemraModel::Jesko;
}

bool Running(const SimDeviceVisit& V)
{
    return (V.Get(GEMRA_TQAVCTRL) & GEMRA_TQAVCTRL_MODE) != 0 && HasScheduler(V);
}

uint32_t LinkMbps(const SimDeviceVisit& V)
{
    const GemraPhyLink link = GemraMacLinkOf(V);
    return link.Up && link.Speed != 0 ? link.Speed : DefaultMbps;
}

// The next frame at the queue's head: whole when its end-of-packet descriptor lies before
// the tail; End the descriptor after it; Launch the launch time its context carries.
struct NextFrame {
    bool Whole = false;
    uint32_t End = 0;
    uint64_t Bits = 0;
    uint32_t Launch = 0;
};

NextFrame Peek(SimDeviceVisit& V, uint32_t Block, bool Jesko)
{
    NextFrame frame;
    const uint32_t count = V.Get(Block + GEMRA_Q_LENGTH) / GEMRA_DESCRIPTOR_SIZE;
    uint32_t head = V.Get(Block + GEMRA_Q_HEAD);
    const uint32_t tail = V.Get(Block + GEMRA_Q_TAIL);
    if (count == 0 || head >= count || tail >= count) {
        return frame;
    }
    const uint64_t base = uint64_t{V.Get(Block + GEMRA_Q_BASE_HIGH)} << 32 | V.Get(Block + GEMRA_Q_BASE_LOW);
    while (head != tail) {
        const std::span<uint8_t> slot =
            V.Session.Kernel.Pool.AtPhysical(base + uint64_t{head} * GEMRA_DESCRIPTOR_SIZE, GEMRA_DESCRIPTOR_SIZE);
        if (slot.empty()) {
            return frame;
        }
        const uint32_t command = le::Get32(slot, 8);
        head = head + 1 == count ? 0 : head + 1;
        const bool context = (command & GEMRA_TXD_EXTENDED) != 0 &&
                             (command >> GEMRA_TXD_TYPE_SHIFT & GEMRA_TXD_TYPE_MASK) == GEMRA_TXD_TYPE_CONTEXT_ADVANCED;
        if (context) {
            const uint32_t time = le::Get32(slot, 4);
            frame.Launch = Jesko ? time & GEMRA_TXC_LAUNCH_JESKO_MASK
                                 : (time & GEMRA_TXC_LAUNCH_JARKO_MASK) * GEMRA_TXC_LAUNCH_JARKO_UNIT_NS;
            continue;
        }
        frame.Bits += uint64_t{command & GEMRA_TXD_LENGTH_MASK} * 8;
        if ((command & GEMRA_TXD_EOP) != 0) {
            frame.Whole = true;
            frame.End = head;
            return frame;
        }
    }
    return frame;
}

// The host time, from At on, at which the system time's second reaches Launch: at once when
// Launch lies in the half second before.
uint64_t LaunchMoment(const SimDeviceVisit& V, uint64_t At, uint32_t Launch)
{
    const uint64_t hostNow = HostClockNanoseconds(V.Session);
    const uint64_t deviceAt = GemraTimesyncNow(V) - hostNow + At;
    const uint64_t ahead = (Launch % NanosecondsPerSecond + NanosecondsPerSecond - deviceAt % NanosecondsPerSecond) %
                           NanosecondsPerSecond;
    return ahead >= HalfSecond ? At : At + ahead;
}

// A shaped queue's nanoseconds per frame of Bits at its idle slope; none for slope 0.
std::optional<uint64_t> ShapedNanoseconds(const SimDeviceVisit& V, uint32_t Queue, uint64_t Bits, bool Jesko)
{
    const uint64_t slope = V.Get(GEMRA_TQAVCC + GEMRA_TQAV_STRIDE * Queue) & GEMRA_TQAVCC_IDLE_SLOPE_MASK;
    if (slope == 0) {
        return std::nullopt;
    }
    const uint64_t numerator = Jesko ? GEMRA_QAV_JESKO_SLOPE_NUMERATOR : 1;
    const uint64_t denominator = Jesko ? GEMRA_QAV_JESKO_SLOPE_DENOMINATOR : 1;
    // A slope above full scale still gives no more than the link.
    const uint64_t share = std::min<uint64_t>(slope * numerator, uint64_t{GEMRA_QAV_SLOPE_FULL_SCALE} * denominator);
    return Bits * 1000 * GEMRA_QAV_SLOPE_FULL_SCALE * denominator / (LinkMbps(V) * share);
}

bool Shaped(const SimDeviceVisit& V, uint32_t Queue)
{
    return (V.Get(GEMRA_TQAVCTRL) & GEMRA_TQAVCTRL_STREAM_RESERVATION) != 0 && Queue < GEMRA_QAV_SHAPED_QUEUES &&
           (V.Get(GEMRA_TQAVCC + GEMRA_TQAV_STRIDE * Queue) & GEMRA_TQAVCC_SR_MODE) != 0;
}

uint32_t Priority(const SimDeviceVisit& V, uint32_t Queue)
{
    return V.Get(GEMRA_TQAVARBCTRL) >> (GEMRA_TQAV_PRIORITY_BITS * Queue) & ((1u << GEMRA_TQAV_PRIORITY_BITS) - 1);
}

struct Candidate {
    uint32_t Queue = 0;
    uint64_t Start = 0;
    NextFrame Frame;
};

// The queue that may start first, or none.
std::optional<Candidate> Choose(SimDeviceVisit& V, bool Jesko)
{
    const uint32_t control = V.Get(GEMRA_TQAVCTRL);
    const uint64_t portFree = std::max(Get64(V, PortFreeKey), Get64(V, TransmitOnKey));
    std::optional<Candidate> best;
    for (uint32_t queue = 0; queue < GEMRA_QAV_QUEUES; queue++) {
        if ((V.Function.Gemra.QavStalledQueues >> queue & 1) != 0) {
            continue;  // the knob: this queue's frames never leave
        }
        const NextFrame frame = Peek(V, GemraTxBlock(queue), Jesko);
        if (!frame.Whole) {
            continue;
        }
        uint64_t start = std::max(portFree, Get64(V, BusySinceKey(queue)));
        if (Shaped(V, queue)) {
            if (!ShapedNanoseconds(V, queue, frame.Bits, Jesko)) {
                continue;  // no idle slope: no credit ever
            }
            start = std::max(start, Get64(V, CreditZeroKey(queue)));
        }
        if ((control & GEMRA_TQAVCTRL_FETCH_TIMER) != 0 && frame.Launch != 0) {
            start = LaunchMoment(V, start, frame.Launch);
        }
        const bool better = !best || start < best->Start ||
                            (start == best->Start && Priority(V, queue) > Priority(V, best->Queue));
        if (better) {
            best = Candidate{queue, start, frame};
        }
    }
    return best;
}

}  // namespace

void GemraQavCatchUp(SimDeviceVisit& V)
{
    const uint64_t now = HostClockNanoseconds(V.Session);
    if (V.Get(NextDueKnownKey) != 0 && Get64(V, NextDueKey) > now) {
        return;  // nothing is due yet
    }
    if (!Running(V) || (V.Get(GEMRA_TCTL) & GEMRA_TCTL_ENABLE) == 0) {
        return;
    }
    const bool jesko = ModelOf(V) == GemraModel::Jesko;
    const uint64_t slowAfter = GemraKnobsOf(V.Function).QavSlowAfter;
    uint64_t launched = Get64(V, LaunchedKey);
    for (uint32_t launch = 0; launch < LaunchesPerCatchUp; launch++) {
        const std::optional<Candidate> next = Choose(V, jesko);
        if (!next || next->Start > now) {
            Set64(V, NextDueKey, next ? next->Start : UINT64_MAX);
            V.Set(NextDueKnownKey, 1);
            return;
        }
        const uint32_t queue = next->Queue;
        if (Shaped(V, queue)) {
            const uint64_t credit = std::max({Get64(V, CreditZeroKey(queue)), Get64(V, BusySinceKey(queue)),
                                              Get64(V, TransmitOnKey)});
            const uint64_t interval = *ShapedNanoseconds(V, queue, next->Frame.Bits, jesko);
            Set64(V, CreditZeroKey(queue), credit + (slowAfter != 0 && launched >= slowAfter ? 2 * interval : interval));
        }
        Set64(V, LaunchedKey, ++launched);
        Set64(V, PortFreeKey, next->Start + next->Frame.Bits * 1000 / LinkMbps(V));
        GemraLanTransmitRing(V, GemraTxBlock(queue), next->Frame.End, std::nullopt);
        V.Set(GemraQavCounter(queue), V.Get(GemraQavCounter(queue)) + 1);
        V.Session.Count(LaunchedCounter);
    }
}

bool GemraQavTailWritten(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail)
{
    if (Queue >= GEMRA_QAV_QUEUES || !Running(V)) {
        return false;
    }
    const uint32_t block = GemraTxBlock(Queue);
    if (V.Get(block + GEMRA_Q_HEAD) == V.Get(block + GEMRA_Q_TAIL)) {
        Set64(V, BusySinceKey(Queue), HostClockNanoseconds(V.Session));  // it was empty: busy from now
    }
    V.Set(block + GEMRA_Q_TAIL, Tail);
    V.Session.Count(HeldCounter);
    return true;
}

void GemraQavNoteWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (V.Get(NextDueKnownKey) != 0) {
        V.Set(NextDueKnownKey, 0);
    }
    if (Offset == GEMRA_TCTL && (Value & GEMRA_TCTL_ENABLE) != 0 && (V.Get(GEMRA_TCTL) & GEMRA_TCTL_ENABLE) == 0 &&
        HasScheduler(V)) {
        Set64(V, TransmitOnKey, HostClockNanoseconds(V.Session));
    }
}

void GemraQavCountSent(SimDeviceVisit& V, uint32_t Queue, uint32_t Frames)
{
    if (Frames != 0 && Queue < GEMRA_QAV_QUEUES && HasScheduler(V)) {
        V.Set(GemraQavCounter(Queue), V.Get(GemraQavCounter(Queue)) + Frames);
    }
}

}  // namespace sim

// The simulated protocol engine of a module-5 PF, control side: the control QP's host
// context and ring read from the DMA pool, one table of WQE handlers by op code with the
// engine's range checks and objects, completions on the control CQ (the CQ created with
// id 0) or in the tail register, the board's FPM limits, and the SD table that backs the
// host memory cache. Values, layouts and codes are the engine's own.
#include "sim/qorv/qorv_engine.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>

#include "sim/core/counter_name.h"
#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_device.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

// ---- the engine's layouts ----
constexpr uint32_t WqeSize = 64;
constexpr uint32_t ContextSize = 64;
constexpr uint32_t FpmBufferSize = 128;
constexpr uint32_t TypeCount = 15;
constexpr uint32_t TypeApbvt = 5;
constexpr uint32_t TypeQp = 0, TypeCq = 1, TypeMr = 6;
// One SD maps 2 MB of the function's FPM address space; a paged SD does so through a page of
// PdsPerSd entries of 8 bytes, each naming one 4 KB page (512 * 4096 = 2 MB).
constexpr uint64_t SdBytes = 2ull << 20;
constexpr uint64_t PageBytes = 4096;
constexpr uint32_t PdsPerSd = 512;
constexpr uint32_t FpmBaseUnit = 512;
constexpr uint32_t ArpEntries = 4096;
constexpr uint32_t LocalMacEntries = 64;
constexpr uint32_t PushPages = 1024;
constexpr uint32_t SdBufferEntries = 8;
// Eleven bits hold 0 to 2047, which covers the tail of the largest ring MaxRingCode allows, so the
// error flag in bit 31 cannot collide with it.
constexpr uint32_t TailMask = 0x7FF;
constexpr uint32_t TailError = 0x80000000;
constexpr uint32_t MaxRingCode = 10;  // a ring of 2^(code + 1) WQEs, 2048 at most

// Bits High down to Low, both included, moved to bit 0: Bits(0xABCD, 11, 4) is 0xABC & 0xFF =
// 0xBC. The mask starts from 2ull rather than 1ull so that the full width works too: for 63 down
// to 0 the shift gives 0, and 0 - 1 is all ones, where 1ull << 64 would be undefined.
uint64_t Bits(uint64_t Value, uint32_t High, uint32_t Low) { return (Value >> Low) & ((2ull << (High - Low)) - 1); }
bool Bit(uint64_t Value, uint32_t Position) { return ((Value >> Position) & 1) != 0; }

// The engine's error codes: the major code names the reason, the minor the op code.
enum class Fault : uint16_t {
    None = 0,
    UnknownOp = 0x8001,
    Range = 0x8002,
    Exists = 0x8003,
    Missing = 0x8004,
    NotBacked = 0x8005,
    Full = 0x8006,
    OtherFunction = 0x8007,
    NoMemory = 0x8008,
    Injected = 0x800F,
};
constexpr uint32_t StuckCodes = 0x80100000;  // a control QP that did not come up

// The limits a board's engine reports for each object type, by MAC type.
struct PeLimits {
    uint8_t MacType;
    uint32_t SdMax;
    // Indexed by object type. A 0 means the type is not offered: CommitFpm then grants 0 whatever
    // was asked.
    std::array<uint32_t, TypeCount> Max;
    std::array<uint8_t, TypeCount> Log2Size;  // types 8 and 10 count 4-byte blocks
    uint32_t XfBlock;
    uint32_t Q1Block;
    uint8_t CeqMax;
    uint8_t HtMultiplier;
    uint16_t TimerBuckets;
};
// Small enough that the HMC of 128 QPs fits the simulated DMA pool.
constexpr PeLimits Limits[] = {
    {1, 32, {1024, 2048, 0, 8192, 4096, 1, 4096, 2048, 64, 32768, 128, 1024, 0, 0, 0x80000},
     {9, 6, 0, 5, 3, 13, 6, 6, 2, 4, 2, 8, 0, 0, 3}, 64, 256, 64, 4, 64},
    {3, 24, {512, 1024, 0, 4096, 2048, 1, 2048, 1024, 32, 16384, 64, 512, 0, 0, 0x80000},
     {9, 6, 0, 5, 3, 13, 6, 6, 2, 4, 2, 8, 0, 0, 3}, 64, 256, 32, 4, 32},
};

// A MAC type without a row gets the first row, so callers need no failure path.
const PeLimits& LimitsOf(uint8_t MacType)
{
    for (const PeLimits& row : Limits) {
        if (row.MacType == MacType) {
            return row;
        }
    }
    return Limits[0];
}

// Where CommitFpm put one object type: object i starts at Base + i * Size in FPM address space,
// and i must stay below Count.
struct Type {
    uint64_t Base = 0;
    uint32_t Count = 0;
    uint64_t Size = 0;
};
struct Sd {
    bool Valid = false;
    bool Direct = false;
    uint64_t Page = 0;  // the PD page (paged) or the 2 MB page (direct)
};
struct Cq {
    uint64_t Ring = 0;
    uint32_t Size = 0;
    uint64_t Shadow = 0;
    uint32_t Stride = 32;  // 64 with bit 61 of the create
    // Producer and Polarity move together: the polarity bit goes into the valid bit of each entry
    // written and flips when Producer wraps to 0. The host can thus tell a new entry from one of
    // the previous lap without the ring being cleared.
    uint32_t Producer = 0;
    uint8_t Polarity = 1;
    std::optional<uint32_t> Ceq;  // the CEQ told of its new CQEs (bit 49 of the create)
    uint64_t Context = 0;         // what the create named it by (qword 1), the CEQ entry's value
};
struct Stag {
    bool Mr = false;
    // Set by RegisterMr, or inherited through RegisterShared; a stag that is merely allocated
    // holds its index but Resolve refuses it as unknown.
    bool Registered = false;
    uint16_t Pd = 0;
    uint64_t Length = 0;
    uint64_t Buffer = 0;
    uint8_t Rights = 0;
    uint64_t First = 0;     // the first byte offset (zero-based) or the base address (VA-based)
    bool VaBased = false;
};
// A QP as the engine runs it: its host context, its shadow area, where its SQ walk
// stands and which RQ WQE it fills next.
struct Qp {
    uint64_t Context = 0;
    uint64_t Shadow = 0;
    // Counted in 32-byte quanta, not in WQEs, since a WQE may take several; RqNext below counts
    // whole RQ WQEs instead.
    uint32_t SqHead = 1;  // quantum 0 of a new ring is not used in the first pass
    uint8_t SqPolarity = 1;
    uint32_t RqNext = 0;
    uint8_t RqPolarity = 1;
};
// An event queue's ring as its create named it; the engine writes entries at Producer.
struct EventRing {
    uint64_t Ring = 0;
    uint32_t Size = 0;
    uint32_t Producer = 0;
    uint8_t Polarity = 1;
};
// The engine's own cursor on the control CQ's ring. It is kept apart from the entry with id 0 in
// Cqs, and WriteCqe refuses id 0, so the two producers never write the same ring.
struct Ccq {
    uint64_t Ring = 0;
    uint32_t Size = 0;
    uint64_t Shadow = 0;
    uint32_t Stride = 32;
    uint32_t Producer = 0;
    uint8_t Polarity = 1;
};

}  // namespace

struct SimQorvEngine {
    uint32_t ContextHigh = 0;
    uint32_t ContextLow = 0;
    bool Up = false;
    uint64_t Ring = 0;
    uint32_t Size = 0;
    // Next WQE to take. The ring is drained when Tail equals Head, the index the last doorbell
    // gave; Polarity is the valid bit a WQE at Tail must carry in the current lap.
    uint32_t Tail = 0;
    uint32_t Head = 0;
    uint8_t Polarity = 1;
    uint64_t CqpAddress = 0;
    bool Error = false;
    uint32_t ErrorCodes = 0;
    std::optional<uint64_t> DueAt;  // host time the held-back WQEs complete
    std::optional<Ccq> Control;
    // False until a CommitFpm succeeds; Types holds zeros until then, and Object refuses every
    // index.
    bool Committed = false;
    std::array<Type, TypeCount> Types{};
    std::map<uint32_t, Sd> Sds;
    std::map<uint32_t, Cq> Cqs;
    std::map<uint32_t, Qp> Qps;
    std::map<uint32_t, Stag> Stags;
    std::map<uint32_t, uint64_t> Arp;  // index: MAC
    std::set<uint16_t> Apbvt;
    std::bitset<LocalMacEntries> LocalMacs;
    std::map<uint32_t, EventRing> Ceqs;
    std::optional<EventRing> Aeq;
    std::bitset<PushPages> Pushes;
    std::set<std::tuple<uint64_t, uint64_t, uint64_t>> QuadHashes;
};

namespace {

// One visit's view of the engine and its function.
struct Engine {
    // References only: an Engine is built per access by EngineOf and must not outlive the visit or
    // the SimQorvEngine it points at.
    SimDeviceVisit& V;
    SimQorvEngine& E;
    uint8_t Pf;
    const SimQorvDescription& Board;
    const PeLimits& Base;

    SimSession& Session() { return V.Session; }
    uint32_t SdMax() const { return Board.Pe.SdMax.value_or(Base.SdMax); }
    // Functions own consecutive blocks of SDs. With SdMax 32, PF 2 owns SDs 64 to 95, so its FPM
    // space begins at 64 * 2 MB = 128 MB.
    uint32_t FirstSd() const { return Pf * SdMax(); }
    uint32_t MaxOf(uint32_t T) const { return T == TypeQp ? Board.Pe.QpMax.value_or(Base.Max[T]) : Base.Max[T]; }
    uint64_t SizeOf(uint32_t T) const
    {
        // Types 8 and 10 are counted in 4-byte blocks, and the one APBVT is 8192 bytes; the others
        // take their size from the table, so a QP with log2 size 9 takes 512 bytes.
        return T == 8 || T == 10 ? 4 : T == TypeApbvt ? 8192 : 1ull << Base.Log2Size[T];
    }
    std::span<uint8_t> At(uint64_t Physical, uint64_t Length) { return V.Session.Kernel.Pool.AtPhysical(Physical, Length); }
    // An address outside the pool reads as 0, the same as a cleared word. Callers that must tell
    // the two apart test At first.
    uint64_t Read64(uint64_t Physical)
    {
        const std::span<uint8_t> bytes = At(Physical, 8);
        return bytes.empty() ? 0 : le::Get64(bytes, 0);
    }
    bool Write64(uint64_t Physical, uint64_t Value)
    {
        const std::span<uint8_t> bytes = At(Physical, 8);
        if (bytes.empty()) {
            return false;
        }
        le::Put64(bytes, 0, Value);
        return true;
    }
};

// Dereferences Site.Engine, so it must exist: readers test it for null beforehand, and the write
// path creates it with Ensure.
Engine EngineOf(SimQorvEngineSite& Site)
{
    const SimQorvDescription& board = QorvBoard(Site.Visit.Session.Host, Site.Visit.Function);
    return {Site.Visit, *Site.Engine, Site.Pf, board, LimitsOf(QorvMacType(Site.Visit.Function.DeviceId))};
}

struct Wqe {
    std::array<uint64_t, 8> Q{};
    uint64_t Header() const { return Q[3]; }
    uint8_t Op() const { return static_cast<uint8_t>(Bits(Q[3], 37, 32)); }
};

// What a handler hands back to Drain: Why becomes the error code, and Return the value in qword 2
// of the completion (the index for AllocateLocalMac, 0 or 1 for an ARP query).
struct Outcome {
    Fault Why = Fault::None;
    uint32_t Return = 0;
};
Outcome Fail(Fault Why) { return {Why, 0}; }
constexpr Outcome Done{};

// ---- the host memory cache ----

// Whether the page of an FPM address is backed: its SD valid and, paged, its PD page
// entry valid as the engine reads it from host memory.
bool Backed(Engine& X, uint64_t Address)
{
    const auto found = X.E.Sds.find(static_cast<uint32_t>(Address / SdBytes));
    if (found == X.E.Sds.end() || !found->second.Valid) {
        return false;
    }
    // A direct SD backs its whole 2 MB, so there is no page entry to look up.
    if (found->second.Direct) {
        return true;
    }
    // Address 0x403000 is in SD 2 (0x403000 / 0x200000) and is page 3 of it (0x403 % 512), so the
    // entry read is the one at Page + 24. It is fetched from host memory on every check, so a page
    // entry the driver clears counts at once.
    const uint64_t entry = X.Read64(found->second.Page + 8 * ((Address / PageBytes) % PdsPerSd));
    return Bit(entry, 0) && !X.At(entry & ~(PageBytes - 1), PageBytes).empty();
}

// An object's context must lie in committed, backed memory.
Fault Object(Engine& X, uint32_t T, uint32_t Index, bool FromOne = false)
{
    // FromOne refuses index 0 for types where the engine does not hand it out; CreateQp uses it,
    // CQs and stags may be 0.
    if (!X.E.Committed || Index >= X.E.Types[T].Count || (FromOne && Index == 0)) {
        return Fault::Range;
    }
    // Looking up the page of the first byte is enough for the types checked here: QPs (512 bytes),
    // CQs and stags (64 bytes) have sizes that divide 4096, and CommitFpm aligns each base to 4
    // KB, so no object crosses a page.
    return Backed(X, X.E.Types[T].Base + uint64_t{Index} * X.E.Types[T].Size) ? Fault::None : Fault::NotBacked;
}

// ---- the op handlers ----

Outcome CreateQp(Engine& X, const Wqe& W)
{
    const auto id = static_cast<uint32_t>(Bits(W.Header(), 17, 0));
    if (const Fault why = Object(X, TypeQp, id, true); why != Fault::None) {
        return Fail(why);
    }
    // emplace leaves an existing QP untouched, so a duplicate create cannot reset the cursors of a
    // running one. The context address is merely stored here; ContextOf reads the context at each
    // doorbell.
    if (!X.E.Qps.emplace(id, Qp{W.Q[2], W.Q[5]}).second) {
        return Fail(Fault::Exists);
    }
    X.Write64(W.Q[5], 1);  // the SQ head the engine starts its walk at
    return Done;
}

uint32_t QpId(const Wqe& W) { return static_cast<uint32_t>(Bits(W.Header(), 17, 0)); }

// Serves several op codes in the table: the engine checks that the QP is there and changes
// nothing.
Outcome QpExists(Engine& X, const Wqe& W) { return X.E.Qps.count(QpId(W)) != 0 ? Done : Fail(Fault::Missing); }

Outcome DestroyQp(Engine& X, const Wqe& W) { return X.E.Qps.erase(QpId(W)) != 0 ? Done : Fail(Fault::Missing); }

uint32_t CqId(const Wqe& W) { return static_cast<uint32_t>(Bits(W.Header(), 23, 0)); }

Outcome CreateCq(Engine& X, const Wqe& W)
{
    const uint32_t id = CqId(W);
    if (const Fault why = Object(X, TypeCq, id); why != Fault::None) {
        return Fail(why);
    }
    // Ring, size, shadow area, entry stride, then producer 0 and polarity 1: the first lap is
    // written with the valid bit set, so the host must hand over a zeroed ring to tell new entries
    // from old.
    Cq cq{W.Q[4], static_cast<uint32_t>(W.Q[0]), W.Q[5], Bit(W.Header(), 61) ? 64u : 32u, 0, 1, std::nullopt, W.Q[1]};
    if (Bit(W.Header(), 49)) {
        // The CEQ number is not checked here; WriteCqe looks it up for each entry and sends no
        // event if that CEQ does not exist.
        cq.Ceq = static_cast<uint32_t>(Bits(W.Header(), 30, 24));
    }
    if (!X.E.Cqs.emplace(id, cq).second) {
        return Fail(Fault::Exists);
    }
    if (id == 0) {
        // The control CQ: the completions of every later WQE, this create's first.
        X.E.Control = Ccq{cq.Ring, cq.Size, cq.Shadow, Bit(W.Header(), 61) ? 64u : 32u, 0, 1};
    }
    return Done;
}

// Swaps ring and size in place. Producer and Polarity carry on from where they stood.
Outcome ModifyCq(Engine& X, const Wqe& W)
{
    const auto found = X.E.Cqs.find(CqId(W));
    if (found == X.E.Cqs.end()) {
        return Fail(Fault::Missing);
    }
    found->second.Size = static_cast<uint32_t>(W.Q[0]);
    found->second.Ring = W.Q[4];
    return Done;
}

Outcome DestroyCq(Engine& X, const Wqe& W)
{
    const uint32_t id = CqId(W);
    if (X.E.Cqs.erase(id) == 0) {
        return Fail(Fault::Missing);
    }
    // With Control gone, Drain reports later WQEs through the tail register and the error codes,
    // beginning with this destroy itself.
    if (id == 0) {
        X.E.Control.reset();
    }
    return Done;
}

// A stag's index is its upper 24 bits; the low 8 are left out, so 0x00012345 has index 0x123.
uint32_t StagIndex(const Wqe& W) { return static_cast<uint32_t>(Bits(W.Q[2], 31, 8)); }

Outcome AllocStag(Engine& X, const Wqe& W)
{
    const uint32_t index = StagIndex(W);
    if (const Fault why = Object(X, TypeMr, index); why != Fault::None) {
        return Fail(why);
    }
    Stag stag;
    stag.Mr = Bit(W.Header(), 43);
    stag.Pd = static_cast<uint16_t>(Bits(W.Q[1], 62, 48));
    stag.Length = Bits(W.Q[1], 45, 0);
    stag.Rights = static_cast<uint8_t>(Bits(W.Header(), 52, 48));
    // Registered stays false: the index is reserved and counted as an object, but no data can move
    // through it until RegisterMr fills it in.
    return X.E.Stags.emplace(index, stag).second ? Done : Fail(Fault::Exists);
}

Outcome RegisterMr(Engine& X, const Wqe& W)
{
    const uint32_t index = StagIndex(W);
    if (const Fault why = Object(X, TypeMr, index); why != Fault::None) {
        return Fail(why);
    }
    // The index operator makes the entry if there is none, so a registration works both on a stag
    // allocated before and on a fresh index. Object must pass first, or a refused WQE would leave
    // an empty stag behind.
    Stag& stag = X.E.Stags[index];
    if (stag.Registered) {
        return Fail(Fault::Exists);
    }
    // The buffer address comes from qword 6 if bits 45:44 are non-zero and from qword 4 otherwise.
    // Resolve adds offsets straight to it, so the region is treated as one contiguous physical
    // run.
    stag = {true, true, static_cast<uint16_t>(Bits(W.Q[1], 62, 48)), Bits(W.Q[1], 45, 0),
            Bits(W.Header(), 45, 44) != 0 ? W.Q[6] : W.Q[4], static_cast<uint8_t>(Bits(W.Header(), 52, 48)),
            W.Q[0], Bit(W.Header(), 59)};
    return Done;
}

Outcome QueryStag(Engine& X, const Wqe& W)
{
    return X.E.Stags.count(StagIndex(W)) != 0 ? Done : Fail(Fault::Missing);
}

Outcome RegisterShared(Engine& X, const Wqe& W)
{
    const uint32_t index = StagIndex(W);
    const auto parent = X.E.Stags.find(static_cast<uint32_t>(Bits(W.Q[2], 55, 32)));
    if (parent == X.E.Stags.end()) {
        return Fail(Fault::Missing);
    }
    if (const Fault why = Object(X, TypeMr, index); why != Fault::None) {
        return Fail(why);
    }
    // A copy of the parent under its own index and PD, naming the same buffer, length and base.
    // Nothing links the two afterwards, so the parent may be deallocated first.
    Stag stag = parent->second;
    stag.Pd = static_cast<uint16_t>(Bits(W.Q[1], 62, 48));
    stag.Rights = static_cast<uint8_t>(Bits(W.Header(), 52, 48));
    return X.E.Stags.emplace(index, stag).second ? Done : Fail(Fault::Exists);
}

Outcome DeallocStag(Engine& X, const Wqe& W)
{
    return X.E.Stags.erase(StagIndex(W)) != 0 ? Done : Fail(Fault::Missing);
}

Outcome LocalMac(Engine& X, const Wqe& W)
{
    // Six bits give 0 to 63, exactly the size of the bit set, so test() cannot throw for an index
    // out of range.
    const auto index = static_cast<uint32_t>(Bits(W.Header(), 5, 0));
    // Bit 62 set means free the entry, clear means write it; writing an entry that is already in
    // use succeeds.
    if (Bit(W.Header(), 62)) {
        if (!X.E.LocalMacs.test(index)) {
            return Fail(Fault::Missing);
        }
        X.E.LocalMacs.reset(index);
        return Done;
    }
    X.E.LocalMacs.set(index);
    return Done;
}

// Takes the lowest free entry: with 0, 1 and 3 in use it returns 2. The driver learns the index
// from qword 2 of the completion.
Outcome AllocateLocalMac(Engine& X, const Wqe&)
{
    for (uint32_t index = 0; index < LocalMacEntries; index++) {
        if (!X.E.LocalMacs.test(index)) {
            X.E.LocalMacs.set(index);
            return {Fault::None, index};
        }
    }
    return Fail(Fault::Full);
}

Outcome ManageArp(Engine& X, const Wqe& W)
{
    const auto index = static_cast<uint32_t>(Bits(W.Header(), 15, 0));
    if (index >= ArpEntries) {
        return Fail(Fault::Range);
    }
    // Query is tested before set and delete, so a WQE with bit 44 changes nothing whatever its bit
    // 42 says.
    if (Bit(W.Header(), 44)) {
        return {Fault::None, X.E.Arp.count(index) != 0 ? 1u : 0u};
    }
    if (Bit(W.Header(), 42)) {
        X.E.Arp[index] = Bits(W.Q[2], 47, 0);
    } else {
        // Deleting an index without an entry also succeeds.
        X.E.Arp.erase(index);
    }
    return Done;
}

Outcome ManagePushPage(Engine& X, const Wqe& W)
{
    const auto index = static_cast<uint32_t>(Bits(W.Header(), 9, 0));
    const bool live = X.E.Pushes.test(index);
    // Bit 62 asks to free the page, so it must equal the page's present state. Allocating a live
    // page gives Exists, freeing an idle one gives Missing, and what remains is a plain flip. The
    // 10-bit index matches the 1024 pages.
    if (Bit(W.Header(), 62) != live) {
        return Fail(live ? Fault::Exists : Fault::Missing);
    }
    X.E.Pushes.flip(index);
    return Done;
}

Outcome UploadContext(Engine& X, const Wqe& W)
{
    const auto found = X.E.Qps.find(QpId(W));
    if (found == X.E.Qps.end()) {
        return Fail(Fault::Missing);
    }
    constexpr uint32_t QpContextSize = 248;
    const std::span<uint8_t> from = X.At(found->second.Context, QpContextSize);
    const std::span<uint8_t> into = X.At(W.Q[2], QpContextSize);
    // Both ends must lie in the pool before a byte is copied, so a refused upload leaves the
    // target as it was.
    if (from.empty() || into.empty()) {
        return Fail(Fault::Range);
    }
    std::copy(from.begin(), from.end(), into.begin());
    return Done;
}

Outcome CreateCeq(Engine& X, const Wqe& W)
{
    const auto id = static_cast<uint32_t>(Bits(W.Header(), 7, 0));
    // The id field can name 256 queues; the board's limit (64 or 32 in the table) is the real
    // bound.
    if (id >= X.Base.CeqMax) {
        return Fail(Fault::Range);
    }
    const EventRing ring{W.Q[4], static_cast<uint32_t>(W.Q[2]), 0, 1};
    return X.E.Ceqs.emplace(id, ring).second ? Done : Fail(Fault::Exists);
}

Outcome DestroyCeq(Engine& X, const Wqe& W)
{
    return X.E.Ceqs.erase(static_cast<uint32_t>(Bits(W.Header(), 7, 0))) != 0 ? Done : Fail(Fault::Missing);
}

Outcome CreateAeq(Engine& X, const Wqe& W)
{
    if (X.E.Aeq) {
        return Fail(Fault::Exists);
    }
    X.E.Aeq = EventRing{W.Q[4], static_cast<uint32_t>(W.Q[2]), 0, 1};
    return Done;
}

Outcome DestroyAeq(Engine& X, const Wqe&)
{
    if (!X.E.Aeq) {
        return Fail(Fault::Missing);
    }
    X.E.Aeq.reset();
    return Done;
}

// One entry of Qwords qwords at an event queue's producer, the valid bit in the last; the
// engine writes where the create pointed, so a ring given back too early shows as lost.
void WriteEvent(Engine& X, EventRing& Queue, std::span<const uint64_t> Entry, const char* Lost)
{
    if (Queue.Size == 0) {
        return;
    }
    const uint64_t at = Queue.Ring + uint64_t{Queue.Producer} * 8 * Entry.size();
    // The whole entry is tested beforehand, so an entry is written completely or not at all. A
    // lost one leaves Producer and Polarity as they were.
    if (X.At(at, 8 * Entry.size()).empty()) {
        X.Session().Count(Lost);
        return;
    }
    for (size_t q = 0; q + 1 < Entry.size(); q++) {
        X.Write64(at + 8 * q, Entry[q]);
    }
    // The qword with the valid bit goes last, after the rest of the entry, and takes the queue's
    // polarity in bit 63 in place of whatever the caller had there.
    X.Write64(at + 8 * (Entry.size() - 1), (Entry.back() & ~(1ull << 63)) | uint64_t{Queue.Polarity} << 63);
    Queue.Producer = (Queue.Producer + 1) % Queue.Size;
    if (Queue.Producer == 0) {
        Queue.Polarity ^= 1;
    }
}

// One SD command and its data word: written to the engine's SD table.
Fault ApplySd(Engine& X, uint64_t Command, uint64_t Data)
{
    const auto index = static_cast<uint32_t>(Bits(Command, 11, 0));
    // The command must have bit 31 set and name an SD of this function: PF 1 with 32 SDs may touch
    // 32 to 63.
    if (!Bit(Command, 31) || index < X.FirstSd() || index >= X.FirstSd() + X.SdMax()) {
        return Fault::Range;
    }
    if (Bit(Data, 0)) {
        // Bit 0 of the data word is valid and bit 1 direct; the low 12 bits are flags, so they are
        // masked off the page address. An update of an SD already present replaces it, and
        // clearing one that is absent is accepted.
        X.E.Sds[index] = {true, Bit(Data, 1), Data & ~(PageBytes - 1)};
    } else {
        X.E.Sds.erase(index);
    }
    return Fault::None;
}

Outcome UpdateSds(Engine& X, const Wqe& W)
{
    if (Bits(W.Q[2], 5, 0) != X.Pf) {
        return Fail(Fault::OtherFunction);
    }
    // Collected from the WQE and the host buffer before the first is applied, so a bad count or
    // buffer address changes no SD. An entry that ApplySd refuses ends the run, with those ahead
    // of it already in the table.
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    if (Bit(W.Q[0], 31)) {
        entries.emplace_back(W.Q[0], W.Q[1]);
    }
    for (uint32_t qword : {4u, 6u}) {
        // Here bit 63 marks the pair as filled and is removed from the command; ApplySd then looks
        // at bit 31 as for the first pair.
        if (Bit(W.Q[qword], 63)) {
            entries.emplace_back(W.Q[qword] & ~(1ull << 63), W.Q[qword + 1]);
        }
    }
    const auto buffered = static_cast<uint32_t>(Bits(W.Header(), 3, 0));
    if (buffered > SdBufferEntries) {
        return Fail(Fault::Range);
    }
    // The low 6 bits of qword 2 carry the function number tested above, which is why the buffer
    // must be 64-byte aligned.
    const uint64_t buffer = W.Q[2] & ~0x3Full;
    for (uint32_t i = 0; i < buffered; i++) {
        if (X.At(buffer + 16 * i, 16).empty()) {
            return Fail(Fault::Range);
        }
        entries.emplace_back(X.Read64(buffer + 16 * i), X.Read64(buffer + 16 * i + 8));
    }
    for (const auto& [command, data] : entries) {
        if (const Fault why = ApplySd(X, command, data); why != Fault::None) {
            return Fail(why);
        }
    }
    return Done;
}

bool OwnFunction(Engine& X, const Wqe& W) { return Bits(W.Q[2], 7, 0) == X.Pf; }

// The query buffer from the board's limits: qword i is type i - 1 (1 to 5) or type i (6 to 14).
Outcome QueryFpm(Engine& X, const Wqe& W)
{
    if (!OwnFunction(X, W)) {
        return Fail(Fault::OtherFunction);
    }
    if (X.At(W.Q[4], FpmBufferSize).empty()) {
        return Fail(Fault::Range);
    }
    std::array<uint64_t, 16> buffer{};
    buffer[0] = X.FirstSd() | uint64_t{X.SdMax()} << 32;
    for (uint32_t qword = 1; qword < TypeCount; qword++) {
        // Examples: qword 1 is type 0, qword 5 is type 4, qword 6 is type 6. Type 5, the APBVT, is
        // not reported since its size and count are fixed.
        const uint32_t type = qword <= TypeApbvt ? qword - 1 : qword;
        buffer[qword] = X.MaxOf(type) | uint64_t{X.Base.Log2Size[type]} << 32;
    }
    // Qwords 8 and 10 are written again because their upper half is the block size, not the log2
    // object size the loop put there.
    buffer[8] = X.MaxOf(8) | uint64_t{X.Base.XfBlock} << 32;
    buffer[10] = X.MaxOf(10) | uint64_t{X.Base.Q1Block} << 32;
    buffer[15] = X.Base.CeqMax | uint64_t{X.Base.HtMultiplier} << 16 | uint64_t{X.Base.TimerBuckets} << 32;
    for (uint32_t qword = 0; qword < buffer.size(); qword++) {
        X.Write64(W.Q[4] + 8 * qword, buffer[qword]);
    }
    return Done;
}

// Grants each type min(count, maximum) and lays the types out from the function's first
// SD, each 4 KB aligned; the answer in the same buffer: count and base in 512-byte units.
Outcome CommitFpm(Engine& X, const Wqe& W)
{
    if (!OwnFunction(X, W)) {
        return Fail(Fault::OtherFunction);
    }
    if (X.At(W.Q[4], FpmBufferSize).empty()) {
        return Fail(Fault::Range);
    }
    std::array<Type, TypeCount> types{};
    // The layout begins at the function's own SDs, so the addresses of two PFs do not overlap.
    uint64_t next = uint64_t{X.FirstSd()} * SdBytes;
    for (uint32_t type = 0; type < TypeCount; type++) {
        // Unlike the query buffer, qword i here is type i throughout. Each request is read just
        // before the answer overwrites the same qword.
        const uint32_t asked = static_cast<uint32_t>(X.Read64(W.Q[4] + 8 * type));
        const uint32_t granted = std::min(asked, X.MaxOf(type));
        const uint32_t laid = type == TypeApbvt ? 1 : granted;  // the engine's one APBVT always
        // Rounds up to the next 4 KB: 0x2080 becomes 0x3000, and an address already aligned stays.
        next = (next + PageBytes - 1) & ~(PageBytes - 1);
        types[type] = {next, laid, X.SizeOf(type)};
        next += uint64_t{laid} * X.SizeOf(type);
        // The count goes in the low half and the base in the upper: for a base of 64 MB (PF 1 with
        // 32 SDs) the upper half is 0x4000000 / 512 = 0x20000. For the APBVT the answer is the
        // granted count, even where one was laid out regardless.
        X.Write64(W.Q[4] + 8 * type, granted | (types[type].Base / FpmBaseUnit) << 32);
    }
    // Ending exactly at the budget is accepted. Types and Committed are set after this test, so a
    // refused commit keeps the layout that was in force.
    if (next > (uint64_t{X.FirstSd()} + X.SdMax()) * SdBytes) {
        return Fail(Fault::Full);  // beyond the function's SD budget
    }
    X.E.Types = types;
    X.E.Committed = true;
    return Done;
}

Outcome ManageApbvt(Engine& X, const Wqe& W)
{
    const auto port = static_cast<uint16_t>(W.Q[2]);
    if (Bit(W.Header(), 62)) {
        X.E.Apbvt.insert(port);
        return Done;
    }
    X.E.Apbvt.erase(port);  // a bit vector: clearing a clear bit is no error
    return Done;
}

Outcome ManageQuadHash(Engine& X, const Wqe& W)
{
    // The mask keeps bits 0 to 15 and 32 to 49 of qword 1. Insertion stores the qword whole while
    // removal compares under the mask, so an entry is found even if the other bits of the removing
    // WQE differ.
    const auto key = std::make_tuple(W.Q[1] & 0x3FFFF0000FFFFull, W.Q[6], W.Q[7]);
    if (Bits(W.Header(), 44, 42) == 1) {
        X.E.QuadHashes.insert(std::make_tuple(W.Q[1], W.Q[6], W.Q[7]));
        return Done;
    }
    for (auto it = X.E.QuadHashes.begin(); it != X.E.QuadHashes.end(); ++it) {
        if ((std::get<0>(*it) & 0x3FFFF0000FFFFull) == std::get<0>(key) && std::get<1>(*it) == std::get<1>(key) &&
            std::get<2>(*it) == std::get<2>(key)) {
            X.E.QuadHashes.erase(it);
            // The erase invalidates the iterator, so the loop must end here. A removal that
            // matches nothing still succeeds.
            break;
        }
    }
    return Done;
}

// Refuses its op on any function, without looking at the WQE; Answer0 next to it accepts its ops
// without keeping state for them.
Outcome NoVf(Engine&, const Wqe&) { return Fail(Fault::OtherFunction); }
Outcome Answer0(Engine&, const Wqe&) { return Done; }

// To add an op, write a handler of this shape and give it a row below. Run takes the first row
// that matches, and an op code without a row fails with UnknownOp.
struct OpRow {
    uint8_t Op;
    Outcome (*Run)(Engine&, const Wqe&);
};
// The engine's control-QP ops, by op code.
constexpr OpRow Ops[] = {
    {0, CreateQp},        {1, QpExists},       {2, DestroyQp},      {3, CreateCq},         {4, ModifyCq},
    {5, DestroyCq},       {9, AllocStag},      {10, RegisterMr},    {11, QueryStag},       {12, RegisterShared},
    {13, DeallocStag},    {14, LocalMac},      {15, ManageArp},     {16, NoVf},            {17, ManagePushPage},
    {19, UploadContext},  {20, AllocateLocalMac}, {21, Answer0},    {22, CreateCeq},       {24, DestroyCeq},
    {25, CreateAeq},      {27, DestroyAeq},    {31, UpdateSds},     {32, QueryFpm},        {33, CommitFpm},
    {34, QpExists},       {35, ManageApbvt},   {36, Answer0},       {37, ManageQuadHash},  {41, QpExists},
    {42, QpExists},       {43, Answer0},       {45, Answer0},
};

Outcome Run(Engine& X, const Wqe& W)
{
    for (const OpRow& row : Ops) {
        if (row.Op == W.Op()) {
            return row.Run(X, W);
        }
    }
    return Fail(Fault::UnknownOp);
}

const std::string& WqeCounter(uint8_t Op)
{
    thread_local std::string name = "qorv.pe.wqe.0x00";
    return SimHexCounterName(name, Op, 2);
}

// The one WQE that cannot report on the control CQ, since running it takes that CQ away. Drain
// therefore lets it through even if the CQ is full, or a stalled CQ could not be torn down.
bool IsCcqDestroy(const Wqe& W) { return W.Op() == 5 && CqId(W) == 0; }

// Room on the control CQ: at most size - 1 entries ahead of the consumer's head.
bool CcqHasRoom(Engine& X)
{
    const Ccq& ccq = *X.E.Control;
    if (ccq.Size < 2) {
        return false;
    }
    const auto consumer = static_cast<uint32_t>(X.Read64(ccq.Shadow) % ccq.Size);
    return (ccq.Producer + ccq.Size - consumer) % ccq.Size < ccq.Size - 1;
}

void Complete(Engine& X, Ccq& ccq, uint32_t Index, const Outcome& Result, uint8_t Op)
{
    const uint64_t entry = ccq.Ring + uint64_t{ccq.Producer} * ccq.Stride;
    const bool error = Result.Why != Fault::None;
    // On an error the low half is the fault over the op: an unknown op 6 gives 0x80010006. Bits 32
    // to 45 are the WQE index, bit 55 the error flag, bit 63 the polarity. On success the low half
    // is 0.
    const uint64_t q3 = (error ? uint64_t{Op} | uint64_t{static_cast<uint16_t>(Result.Why)} << 16 : 0) |
                        uint64_t{Index & 0x3FFF} << 32 | (error ? 1ull << 55 : 0) | uint64_t{ccq.Polarity} << 63;
    X.Write64(entry, 0);
    X.Write64(entry + 8, X.E.CqpAddress);
    X.Write64(entry + 16, Result.Return);
    // This qword carries the valid bit, so it is written after the other three; its result also
    // stands for the whole entry when counting a lost one.
    if (!X.Write64(entry + 24, q3)) {
        X.Session().Count("qorv.pe.ccq_lost");
    }
    // Advances the Ccq passed in: the engine's own one, or the temporary one Drain makes for a
    // refused create.
    ccq.Producer = (ccq.Producer + 1) % ccq.Size;
    if (ccq.Producer == 0) {
        ccq.Polarity ^= 1;
    }
}

// Takes WQEs from the tail up to the doorbell's head while their valid bit matches.
void Drain(Engine& X)
{
    SimQorvEngine& e = X.E;
    // Cleared first, so an engine that has caught up is not woken again; the stall below is the
    // one place in this loop that sets it anew.
    e.DueAt.reset();
    while (e.Up && e.Tail != e.Head) {
        const std::span<uint8_t> bytes = X.At(e.Ring + uint64_t{e.Tail} * WqeSize, WqeSize);
        if (bytes.empty()) {
            X.Session().Count("qorv.pe.ring_lost");
            return;
        }
        Wqe wqe;
        for (uint32_t q = 0; q < 8; q++) {
            wqe.Q[q] = le::Get64(bytes, 8 * q);
        }
        // A WQE with the wrong valid bit belongs to the previous lap or is not filled in yet. The
        // walk stops without an error and goes on from the same tail at the next doorbell.
        if (Bits(wqe.Header(), 63, 63) != e.Polarity) {
            return;
        }
        // Tested before the WQE runs: once its effect is made there must be a slot to report it
        // in. The tail does not move, so the same WQE is taken again later.
        if (e.Control.has_value() && !IsCcqDestroy(wqe) && !CcqHasRoom(X)) {
            // Due at the present time, so the next access that calls RunDue tries again, by which
            // time the host may have advanced its consumer index.
            e.DueAt = HostClockNanoseconds(X.Session());  // stalled: tried again as time passes
            X.Session().Count("qorv.pe.ccq_full");
            return;
        }
        X.Session().Count(WqeCounter(wqe.Op()));
        uint32_t& at = X.Session().Host.Faults.QorvPeErrorAt;
        // Counts down once per WQE taken and strikes on reaching 0: a setting of 3 goes 2, 1, 0,
        // and the third WQE fails. At 0 it stays off.
        const bool chosen = at != 0 && --at == 0;
        if (at != 0 || chosen) {
            X.Session().HostChanged = true;  // the countdown is the host's, as every fault's
        }
        if (chosen) {
            X.Session().Count("faults.qorv_pe_error_at");
        }
        // An injected fault replaces the handler, so the WQE has no effect on the engine's
        // objects. When the countdown has struck, TakeFault is not called and the other fault is
        // kept for a later WQE.
        Outcome result = chosen || X.Session().TakeFault(X.Session().Host.Faults.QorvPeError, "faults.qorv_pe_error")
                             ? Fail(Fault::Injected)
                             : Run(X, wqe);
        if (result.Why != Fault::None) {
            X.Session().Count("qorv.pe.errors");
        }
        // A WQE that completes on the control CQ reports its error there; the tail
        // register's error flag tells of one that completes on no CQ.
        // A control CQ's create that failed still reports on the ring it names.
        std::optional<Ccq> refused;
        if (wqe.Op() == 3 && CqId(wqe) == 0 && result.Why != Fault::None && !e.Control) {
            refused = Ccq{wqe.Q[4], static_cast<uint32_t>(wqe.Q[0]), wqe.Q[5], Bit(wqe.Header(), 61) ? 64u : 32u, 0, 1};
        }
        // Evaluated after the handler has run: a successful create of CQ 0 has already set Control
        // and so completes on its own new ring.
        const bool onCcq = (e.Control.has_value() && !IsCcqDestroy(wqe)) || refused.has_value();
        e.Error = result.Why != Fault::None && !onCcq;
        // Fault in the upper half, op code in the lower: destroying a missing QP (op 2) gives
        // 0x80040002. The codes are kept for errors reported on the CQ as well.
        e.ErrorCodes = result.Why != Fault::None ? uint32_t{static_cast<uint16_t>(result.Why)} << 16 | wqe.Op() : 0;
        // Every WQE but the control CQ's destroy completes on the control CQ, its create on itself.
        if (onCcq) {
            Complete(X, refused ? *refused : *e.Control, e.Tail, result, wqe.Op());
        }
        // Moved after the completion is written, which needs the old index. On the wrap to 0 the
        // expected valid bit turns over: laps alternate 1, 0, 1.
        e.Tail = (e.Tail + 1) % e.Size;
        if (e.Tail == 0) {
            e.Polarity ^= 1;
        }
    }
}

// ---- the data side: QP doorbells, sends, RDMA writes and reads ----

// The engine's data-side layouts: 32-byte SQ quanta and RQ units, the SQ header in qword 3.
constexpr uint32_t Quantum = 32;
constexpr uint32_t OpRdmaWrite = 0, OpRdmaRead = 1, OpSend = 3, OpReadInvalidate = 11, OpNop = 12;
constexpr uint32_t MaxFragments = 4;
constexpr uint32_t VsiCount = 384;
constexpr uint32_t VsiPeEnable = 0x20D800, VsiSwitch = 0x209800;
constexpr uint32_t VsiRdma = 1u << 1, VsiLoopback = 1u << 20;

// The engine's data-path error codes, in the CQE's major code.
enum class DataFault : uint16_t {
    None = 0,
    NoPeer = 0x0201,
    NoReceive = 0x0202,
    UnknownStag = 0x0203,
    PdMismatch = 0x0204,
    OutOfRegion = 0x0205,
    ReceiveTooShort = 0x0206,
    BadWqe = 0x0207,
    Injected = 0x020F,
};

// A QP's host context as the engine reads it.
struct QpContext {
    uint64_t Sq = 0;
    uint64_t Rq = 0;
    uint32_t SqQuanta = 0;
    uint32_t RqShift = 0;
    uint32_t RqWqes = 0;
    uint16_t Pd = 0;
    uint32_t SendCq = 0;
    uint32_t ReceiveCq = 0;
    uint64_t Completion = 0;
    uint32_t LocalWord3 = 0;
    uint32_t RemoteWord3 = 0;
    uint16_t SourcePort = 0;
    uint16_t DestinationPort = 0;
};

// Read anew from host memory for each use, so changes the driver makes to a context count from the
// next doorbell on. Gives nothing if the context is not wholly in the pool.
std::optional<QpContext> ContextOf(Engine& X, const Qp& Q)
{
    constexpr uint32_t QpContextSize = 248;
    if (X.At(Q.Context, QpContextSize).empty()) {
        return std::nullopt;
    }
    auto word = [&](uint32_t Qword) { return X.Read64(Q.Context + 8 * Qword); };
    QpContext c;
    const uint64_t q0 = word(0), q3 = word(3), q17 = word(17);
    c.Sq = word(1);
    c.Rq = word(2);
    // The code plus 2 is the exponent, capped at 14: code 4 gives 2^6 = 64 quanta, and the
    // smallest SQ has 4.
    c.SqQuanta = 1u << std::min<uint32_t>(static_cast<uint32_t>(Bits(q3, 15, 12)) + 2, 14);
    c.RqShift = static_cast<uint32_t>(Bits(q0, 9, 8));
    // The RQ is sized in units as well and divided by the units per WQE: code 5 with shift 1 is
    // 128 >> 1 = 64 WQEs. A small RQ with a large shift comes out as 0 (4 >> 3), which TakeReceive
    // handles.
    c.RqWqes = (1u << std::min<uint32_t>(static_cast<uint32_t>(Bits(q3, 11, 8)) + 2, 14)) >> c.RqShift;
    c.Pd = static_cast<uint16_t>(Bits(word(7), 62, 48));
    c.SendCq = static_cast<uint32_t>(Bits(q17, 16, 0));
    c.ReceiveCq = static_cast<uint32_t>(Bits(q17, 48, 32));
    c.Completion = word(21);
    c.LocalWord3 = static_cast<uint32_t>(word(23));
    c.RemoteWord3 = static_cast<uint32_t>(word(4));
    c.SourcePort = static_cast<uint16_t>(Bits(q3, 47, 32));
    c.DestinationPort = static_cast<uint16_t>(Bits(q3, 63, 48));
    return c;
}

// Whether one of the PF's VSIs is open for RDMA and looped back.
bool VsiLoopedBack(Engine& X)
{
    for (uint32_t vsi = 0; vsi < VsiCount; vsi++) {
        // Both bits must be set on the same VSI; one VSI open for RDMA and another looped back do
        // not count together.
        if ((X.V.Get(VsiPeEnable + 4 * vsi) & VsiRdma) != 0 && (X.V.Get(VsiSwitch + 4 * vsi) & VsiLoopback) != 0) {
            return true;
        }
    }
    return false;
}

// The QP whose TCP tuple mirrors the sender's.
std::optional<std::pair<uint32_t, QpContext>> PeerOf(Engine& X, const QpContext& Sender)
{
    for (auto& [id, qp] : X.E.Qps) {
        const std::optional<QpContext> c = ContextOf(X, qp);
        // Mirrored means the sender's remote word equals this QP's local word and the reverse,
        // with the ports swapped likewise. The map is walked by rising id, so the lowest match
        // wins; QPs whose context cannot be read are passed over.
        if (c && c->LocalWord3 == Sender.RemoteWord3 && c->RemoteWord3 == Sender.LocalWord3 &&
            c->SourcePort == Sender.DestinationPort && c->DestinationPort == Sender.SourcePort) {
            return std::make_pair(id, *c);
        }
    }
    return std::nullopt;
}

struct Sge {
    uint64_t Offset = 0;
    uint32_t Length = 0;
    uint32_t Stag = 0;
};

// Fragments of a WQE: the first at byte 0, the others from byte 32 on, 16 bytes each.
std::vector<Sge> SgesOf(Engine& X, uint64_t Wqe, uint32_t Count)
{
    std::vector<Sge> list;
    for (uint32_t i = 0; i < Count; i++) {
        // Gives bytes 0, 32, 48, 64. Bytes 16 to 31 are skipped because they hold the remote
        // offset and the header.
        const uint64_t at = Wqe + (i == 0 ? 0 : 16 * (i + 1));
        const uint64_t second = X.Read64(at + 8);
        list.push_back({X.Read64(at), static_cast<uint32_t>(second), static_cast<uint32_t>(second >> 32)});
    }
    return list;
}

uint32_t FragmentsOf(uint64_t Header) { return static_cast<uint32_t>(Bits(Header, 40, 38)) + 1; }

// The bytes of a region a tagged offset and length name, in the QP's PD.
struct Reach {
    DataFault Why = DataFault::None;
    uint64_t Physical = 0;
};
// Turns an offset in a region into a physical address, after checking registration, PD and bounds
// in that order; the first check that fails gives the fault.
Reach Resolve(Engine& X, uint32_t Index, uint64_t Offset, uint64_t Length, uint16_t Pd)
{
    const auto found = X.E.Stags.find(Index);
    if (found == X.E.Stags.end() || !found->second.Registered) {
        return {DataFault::UnknownStag};
    }
    const Stag& stag = found->second;
    if (stag.Pd != Pd) {
        return {DataFault::PdMismatch};
    }
    uint64_t into = Offset;
    if (stag.VaBased) {
        if (Offset < stag.First) {
            return {DataFault::OutOfRegion};
        }
        // For a VA-based region with base 0x10000, offset 0x10040 is byte 0x40. The test above
        // keeps this subtraction from wrapping.
        into = Offset - stag.First;
    } else {
        into = stag.First + Offset;
    }
    // Compares against what is left rather than adding, so a huge length cannot wrap past the
    // test. For a region of 4096 bytes, 200 bytes at 4000 exceed the 96 left and are refused. The
    // order matters: the subtraction needs into to be at most the region's length.
    if (into > stag.Length || Length > stag.Length - into || X.At(stag.Buffer + into, Length).empty()) {
        return {DataFault::OutOfRegion};
    }
    return {DataFault::None, stag.Buffer + into};
}

// Gathers or checks a list of fragments: the physical pieces in order.
DataFault Pieces(Engine& X, const std::vector<Sge>& List, uint16_t Pd, std::vector<std::pair<uint64_t, uint32_t>>* Out)
{
    for (const Sge& sge : List) {
        // An empty fragment moves nothing, so its stag is not looked up and may be invalid.
        if (sge.Length == 0) {
            continue;
        }
        const Reach reach = Resolve(X, sge.Stag, sge.Offset, sge.Length, Pd);
        if (reach.Why != DataFault::None) {
            return reach.Why;
        }
        Out->emplace_back(reach.Physical, sge.Length);
    }
    return DataFault::None;
}

// Copies into a buffer of its own, so a transfer whose source and target overlap still delivers
// the bytes as they were before it. Its pieces must come from Resolve, which has checked them
// against the pool.
std::vector<uint8_t> Gather(Engine& X, const std::vector<std::pair<uint64_t, uint32_t>>& From)
{
    std::vector<uint8_t> bytes;
    for (const auto& [physical, length] : From) {
        const std::span<uint8_t> piece = X.At(physical, length);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    return bytes;
}

void Scatter(Engine& X, const std::vector<uint8_t>& Bytes, const std::vector<std::pair<uint64_t, uint32_t>>& Into)
{
    size_t done = 0;
    for (const auto& [physical, length] : Into) {
        if (done == Bytes.size()) {
            break;
        }
        // Fills the pieces in order and cuts the last one short: 100 bytes into pieces of 64 and
        // 64 write 64 and 36, and the rest keeps its content. The caller makes sure there is room
        // for everything.
        const size_t chunk = std::min<size_t>(length, Bytes.size() - done);
        const std::span<uint8_t> piece = X.At(physical, chunk);
        std::copy_n(Bytes.begin() + static_cast<std::ptrdiff_t>(done), chunk, piece.begin());
        done += chunk;
    }
}

std::string PfCounter(Engine& X, const char* What) { return "qorv.pe.pf" + std::to_string(X.Pf) + "." + What; }

// One CQE on a CQ of the engine, at the CQ's polarity; a full CQ drops it and counts it.
void WriteCqe(Engine& X, uint32_t CqId, const std::array<uint64_t, 4>& Entry)
{
    const auto found = X.E.Cqs.find(CqId);
    // Id 0 is refused because the control CQ's ring is written by Complete with its own producer.
    if (found == X.E.Cqs.end() || CqId == 0 || found->second.Size < 2) {
        X.Session().Count("qorv.pe.cqe_no_cq");
        return;
    }
    Cq& cq = found->second;
    const auto consumer = static_cast<uint32_t>(X.Read64(cq.Shadow) % cq.Size);
    // Same rule as CcqHasRoom: a CQ of size 4 holds at most 3 unread entries. Unlike the control
    // side, the data side does not stall.
    if ((cq.Producer + cq.Size - consumer) % cq.Size >= cq.Size - 1) {
        X.Session().Count("qorv.pe.cqe_dropped");
        return;
    }
    const uint64_t at = cq.Ring + uint64_t{cq.Producer} * cq.Stride;
    for (uint32_t q = 0; q < 3; q++) {
        X.Write64(at + 8 * q, Entry[q]);
    }
    X.Write64(at + 24, (Entry[3] & ~(1ull << 63)) | uint64_t{cq.Polarity} << 63);  // header last
    cq.Producer = (cq.Producer + 1) % cq.Size;
    if (cq.Producer == 0) {
        cq.Polarity ^= 1;
    }
    if (cq.Ceq) {
        // The event follows the CQE, so a host that reads the CEQ finds the completion already on
        // the CQ. It carries the context from the CQ's create, by which the driver recognises the
        // CQ.
        if (const auto ceq = X.E.Ceqs.find(*cq.Ceq); ceq != X.E.Ceqs.end()) {
            const std::array<uint64_t, 1> entry{cq.Context};
            WriteEvent(X, ceq->second, entry, "qorv.pe.ceqe_lost");
        }
    }
}

// A QP's failed data WQE told on the AEQ: the QP's context and id, the WQE index, the
// fault as the event id, source 5 (the SQ).
void WriteQpEvent(Engine& X, uint32_t Qp, uint64_t Completion, uint32_t Index, uint16_t Event)
{
    // Without an AEQ no event is kept; RingQp writes an error CQE for the failed WQE in either
    // case.
    if (X.E.Aeq) {
        const std::array<uint64_t, 2> entry{
            Completion, uint64_t{Qp & 0x3FFFF} | uint64_t{Index & 0x3FFF} << 18 | uint64_t{Event} << 34 | 5ull << 50};
        WriteEvent(X, *X.E.Aeq, entry, "qorv.pe.aeqe_lost");
    }
}

constexpr uint32_t CqeSq = 62, CqeError = 55;

// The next posted RQ WQE of a QP, taken.
std::optional<uint64_t> TakeReceive(Engine& X, Qp& Peer, const QpContext& C, uint32_t* Index)
{
    // Also keeps the remainder below from dividing by zero.
    if (C.RqWqes == 0) {
        return std::nullopt;
    }
    // Each RQ WQE spans 32 << shift bytes: with shift 2, WQE 3 starts at 3 * 32 << 2 = 384.
    const uint64_t wqe = C.Rq + (uint64_t{Peer.RqNext} * Quantum << C.RqShift);
    // A valid bit that differs from the lap's polarity means the host has posted no receive here;
    // the cursor does not move.
    if (X.At(wqe, Quantum << C.RqShift).empty() || Bits(X.Read64(wqe + 24), 63, 63) != Peer.RqPolarity) {
        return std::nullopt;
    }
    *Index = Peer.RqNext;
    Peer.RqNext = (Peer.RqNext + 1) % C.RqWqes;
    if (Peer.RqNext == 0) {
        Peer.RqPolarity ^= 1;
    }
    return wqe;
}

// One data WQE of a sender: its data moved to the peer, or a fault and nothing written.
DataFault Transfer(Engine& X, const QpContext& Sender, uint64_t Wqe, uint64_t Header, uint32_t Op)
{
    // The checks below come before data is moved, so a WQE that fails leaves both sides' buffers
    // untouched.
    if (X.Session().TakeFault(X.Session().Host.Faults.QorvPeSendError, "faults.qorv_pe_send_error")) {
        return DataFault::Injected;
    }
    const std::optional<std::pair<uint32_t, QpContext>> peer = PeerOf(X, Sender);
    if (!peer || !VsiLoopedBack(X)) {
        return DataFault::NoPeer;
    }
    const QpContext& target = peer->second;
    // Reads use a single local fragment whatever their header's count field says.
    const uint32_t fragments = Op == OpSend || Op == OpRdmaWrite ? FragmentsOf(Header) : 1;
    if (fragments > MaxFragments || Bit(Header, 57)) {
        return DataFault::BadWqe;  // the engine carries no inline data to another QP
    }
    std::vector<std::pair<uint64_t, uint32_t>> local;
    // Local fragments are checked in the sender's PD, the remote region further down in the
    // peer's.
    if (const DataFault why = Pieces(X, SgesOf(X, Wqe, fragments), Sender.Pd, &local); why != DataFault::None) {
        return why;
    }
    uint64_t total = 0;
    for (const auto& piece : local) {
        total += piece.second;
    }
    const auto remoteStag = static_cast<uint32_t>(Header);
    const uint64_t remoteOffset = X.Read64(Wqe + 16);
    if (Op == OpRdmaWrite || Op == OpRdmaRead || Op == OpReadInvalidate) {
        const Reach remote = Resolve(X, remoteStag, remoteOffset, total, target.Pd);
        if (remote.Why != DataFault::None) {
            return remote.Why;
        }
        const std::vector<std::pair<uint64_t, uint32_t>> far{{remote.Physical, static_cast<uint32_t>(total)}};
        // A write takes from the local fragments to the far region, a read goes the other way;
        // neither consumes a receive nor writes a CQE at the peer.
        if (Op == OpRdmaWrite) {
            Scatter(X, Gather(X, local), far);
        } else {
            Scatter(X, Gather(X, far), local);
        }
        X.Session().Count(PfCounter(X, "bytes"), total);
        return DataFault::None;
    }
    Qp& peerQp = X.E.Qps.at(peer->first);
    // TakeReceive moves the peer's RQ cursor before the receive's own fragments are checked, so
    // the old cursor and polarity are kept for putting it back.
    const Qp saved = peerQp;
    uint32_t index = 0;
    const std::optional<uint64_t> receive = TakeReceive(X, peerQp, target, &index);
    if (!receive) {
        return DataFault::NoReceive;
    }
    std::vector<std::pair<uint64_t, uint32_t>> into;
    // The count field can say up to 8 fragments; it is cut to the 4 the engine handles.
    DataFault why = Pieces(X, SgesOf(X, *receive, std::min(FragmentsOf(X.Read64(*receive + 24)), MaxFragments)),
                           target.Pd, &into);
    uint64_t room = 0;
    for (const auto& piece : into) {
        room += piece.second;
    }
    if (why == DataFault::None && room < total) {
        why = DataFault::ReceiveTooShort;
    }
    if (why != DataFault::None) {
        peerQp = saved;  // the receive stays posted
        return why;
    }
    Scatter(X, Gather(X, local), into);
    // The receiver's completion: byte count, its own completion context, its QP id, and the WQE's
    // position in 32-byte units, so WQE 3 with shift 2 is reported as 12.
    WriteCqe(X, target.ReceiveCq,
             {total, target.Completion, uint64_t{peer->first} << 32, uint64_t{index << target.RqShift} << 32});
    X.Session().Count(PfCounter(X, "sends"));
    X.Session().Count(PfCounter(X, "receives"));
    X.Session().Count(PfCounter(X, "bytes"), total);
    return DataFault::None;
}

// How far the SQ head moves past a WQE. One fragment fits in one quantum, 2 or 3 need two, 4 need
// three (4 / 2 + 1). With inline data (bit 57) the first quantum holds 16 bytes and each further
// one 32, hence the steps at 16, 48 and 80.
uint32_t QuantaOf(uint64_t Header)
{
    if (Bit(Header, 57)) {
        const auto length = static_cast<uint32_t>(Bits(Header, 54, 48));
        return length <= 16 ? 1 : length <= 48 ? 2 : length <= 80 ? 3 : 4;
    }
    return FragmentsOf(Header) / 2 + 1;
}

// The QP doorbell: the SQ walked from where the engine stands while the valid bit matches.
void RingQp(Engine& X, uint32_t Id)
{
    const auto found = X.E.Qps.find(Id);
    if (found == X.E.Qps.end()) {
        X.Session().Count("qorv.pe.doorbell_unknown_qp");
        return;
    }
    const std::optional<QpContext> context = ContextOf(X, found->second);
    // The whole SQ must be in the pool, which covers the header read at each index of the walk.
    if (!context || X.At(context->Sq, uint64_t{context->SqQuanta} * Quantum).empty()) {
        X.Session().Count("qorv.pe.doorbell_unknown_qp");
        return;
    }
    const QpContext& c = *context;
    // Each step moves by at least one quantum, so this bound limits a doorbell to one lap even if
    // the valid bits keep matching.
    for (uint32_t walked = 0; walked < c.SqQuanta; walked++) {
        Qp& qp = X.E.Qps.at(Id);
        const uint32_t index = qp.SqHead;
        const uint64_t wqe = c.Sq + uint64_t{index} * Quantum;
        const uint64_t header = X.Read64(wqe + 24);
        if (Bits(header, 63, 63) != qp.SqPolarity) {
            break;
        }
        const auto op = static_cast<uint32_t>(Bits(header, 37, 32));
        const uint32_t quanta = QuantaOf(header);
        // A NOP just moves the head, which lets a driver fill quanta at the end of the ring.
        if (op != OpNop) {
            const bool data = op == OpSend || op == OpRdmaWrite || op == OpRdmaRead || op == OpReadInvalidate;
            // An op that is not a data op fails as BadWqe but is still stepped over, so the WQEs
            // behind it run.
            const DataFault why = data ? Transfer(X, c, wqe, header, op) : DataFault::BadWqe;
            if (why != DataFault::None) {
                X.Session().Count(PfCounter(X, "send_errors"));
                WriteQpEvent(X, Id, c.Completion, index, static_cast<uint16_t>(why));
            }
            // Failures get a CQE even when unsignalled, since the host would not hear of them on
            // the CQ otherwise; successes get one if bit 62 asks for it.
            if (why != DataFault::None || Bit(header, 62)) {
                WriteCqe(X, c.SendCq,
                         {0, c.Completion, uint64_t{Id} << 32,
                          1ull << CqeSq | uint64_t{op} << 56 | uint64_t{index} << 32 |
                              (why != DataFault::None ? 1ull << CqeError | uint64_t{static_cast<uint16_t>(why)} << 16 | op
                                                      : 0)});
            }
        }
        Qp& after = X.E.Qps.at(Id);
        // With 16 quanta, a WQE of 2 at index 15 leaves the head at 17 % 16 = 1, below the old
        // index, so the ring has wrapped and the polarity flips.
        after.SqHead = (index + quanta) % c.SqQuanta;
        if (after.SqHead < index) {
            after.SqPolarity ^= 1;
        }
        // The head goes to the QP's shadow area after each WQE, NOPs included, so the host can
        // tell which quanta are free again.
        X.Write64(after.Shadow, after.SqHead & 0x3FFF);
    }
}

// The context address written whole (high, then low): the CQP comes up from its host
// context, or goes down for 0.
void WriteContextLow(Engine& X)
{
    SimQorvEngine& e = X.E;
    const uint64_t address = uint64_t{e.ContextHigh} << 32 | e.ContextLow;
    if (address == 0) {
        // The objects and the SD table stay: they are the function's, not the control QP's,
        // and only a reset takes them.
        e.Up = false;
        e.DueAt.reset();
        return;
    }
    const std::span<uint8_t> context = X.At(address, ContextSize);
    // TakeFault stands first, so an armed fault is used up even if the context address is bad as
    // well.
    if (X.Session().TakeFault(X.Session().Host.Faults.QorvPeStuck, "faults.qorv_pe_stuck") || context.empty()) {
        e.Up = false;
        e.ErrorCodes = StuckCodes;
        return;
    }
    const auto code = static_cast<uint32_t>(Bits(le::Get64(context, 0), 11, 8));
    const uint64_t ring = le::Get64(context, 8);
    // Code 3 gives 16 WQEs and code 10 gives 2048; a larger code is clamped for the arithmetic
    // here and refused by the next test.
    const uint32_t size = 2u << std::min(code, MaxRingCode);
    if (code > MaxRingCode || X.At(ring, uint64_t{size} * WqeSize).empty()) {
        e.Up = false;
        e.ErrorCodes = StuckCodes | 1;
        return;
    }
    e.Up = true;
    e.Ring = ring;
    e.Size = size;
    e.CqpAddress = le::Get64(context, 24);
    // A fresh ring starts at WQE 0 with valid bit 1, so the first lap of WQEs must carry that bit
    // set.
    e.Tail = 0;
    e.Head = 0;
    e.Polarity = 1;
    e.Error = false;
    e.ErrorCodes = 0;
    X.Session().Count("qorv.pe.cqp_up");
}

// The engine comes into being at the first register write; until then reads give 0 and doorbells
// are counted as down.
SimQorvEngine& Ensure(std::shared_ptr<SimQorvEngine>& Engine)
{
    if (Engine == nullptr) {
        Engine = std::make_shared<SimQorvEngine>();
    }
    return *Engine;
}

// The engine has no thread of its own: work held back by latency or a full control CQ goes on when
// a later access or SimQorvEngineRunDue gets here with the time reached.
void RunDue(Engine& X)
{
    if (X.E.DueAt && *X.E.DueAt <= HostClockNanoseconds(X.Session())) {
        Drain(X);
    }
}

}  // namespace

bool SimQorvIsEngineRegister(uint32_t Offset)
{
    switch (Offset) {
    case QORV_PE_STATE:
    case QORV_PE_CQP_DOORBELL:
    case QORV_PE_CQP_TAIL:
    case QORV_PE_CQP_STATUS:
    case QORV_PE_CQP_CONTEXT_LOW:
    case QORV_PE_CQP_CONTEXT_HIGH:
    case QORV_PE_CQP_ERROR_CODES:
        return true;
    default:
        return false;
    }
}

uint32_t SimQorvEngineRead(SimQorvEngineSite Site, uint32_t Offset)
{
    // Answered from the board alone, before the null test, so a driver can probe for the engine
    // without having written to it.
    if (Offset == QORV_PE_STATE) {
        Site.Visit.Session.Count("qorv.pe.state_reads");
        return QorvBoard(Site.Visit.Session.Host, Site.Visit.Function).Pe.Disabled ? 0 : QORV_PE_STATE_ENABLED;
    }
    if (Site.Engine == nullptr) {
        return 0;
    }
    Engine x = EngineOf(Site);
    // Due WQEs run before the register is read, so a driver polling the tail sees them complete as
    // the host's time passes.
    RunDue(x);
    const SimQorvEngine& e = *Site.Engine;
    switch (Offset) {
    case QORV_PE_CQP_TAIL:
        return (e.Tail & TailMask) | (e.Error ? TailError : 0);
    case QORV_PE_CQP_STATUS:
        return e.Up ? 1 : 0;
    case QORV_PE_CQP_CONTEXT_LOW:
        return e.ContextLow;
    case QORV_PE_CQP_CONTEXT_HIGH:
        return e.ContextHigh;
    case QORV_PE_CQP_ERROR_CODES:
        // Reading the codes acknowledges the error the tail register tells of.
        Site.Engine->Error = false;
        return e.ErrorCodes;
    // Of the registers SimQorvIsEngineRegister accepts, what remains here is the doorbell, which
    // reads back the head.
    default:
        return e.Head;
    }
}

void SimQorvEngineWrite(SimQorvEngineSite Site, uint32_t Offset, uint32_t Value)
{
    SimQorvEngine& e = Ensure(Site.Engine);
    Engine x = EngineOf(Site);
    // Runs ahead of the write: WQEs already due complete against the old state before a context
    // write can stop or restart the ring.
    RunDue(x);
    switch (Offset) {
    case QORV_PE_CQP_CONTEXT_HIGH:
        e.ContextHigh = Value;
        return;
    case QORV_PE_CQP_CONTEXT_LOW:
        e.ContextLow = Value;
        // Writing the low half is what takes effect, so the high half must be written first; a
        // high write alone is merely stored.
        WriteContextLow(x);
        return;
    case QORV_PE_CQP_DOORBELL:
        // Size is 0 until a control QP has come up, so this test also guards the remainder below.
        if (!e.Up) {
            x.Session().Count("qorv.pe.doorbell_down");
            return;
        }
        e.Head = Value % e.Size;
        if (x.Board.Pe.LatencyUs != 0) {
            // A further doorbell replaces the time: with a latency of 50 us, one rung 20 us after
            // the first makes both batches due at 70 us.
            e.DueAt = HostClockNanoseconds(x.Session()) + uint64_t{x.Board.Pe.LatencyUs} * 1000;
            return;
        }
        Drain(x);
        return;
    default:
        x.Session().Count("qorv.pe.read_only");  // status, tail and error codes are the engine's
        return;
    }
}

bool SimQorvIsDoorbellPage(uint64_t Offset, uint64_t Length)
{
    for (const uint64_t page : {QORV_PE_CQ_ARM_PAGE, QORV_PE_QP_DOORBELL_PAGE}) {
        // The access must fit in one page completely: 4 bytes at the last 4 of a page pass, 8 do
        // not. The second test ensures the subtraction is in range, and no sum of Offset and
        // Length is formed that could overflow.
        if (Offset >= page && Offset - page < QORV_PE_DOORBELL_PAGE_SIZE && Length <= page + QORV_PE_DOORBELL_PAGE_SIZE - Offset) {
            return true;
        }
    }
    return false;
}

void SimQorvEngineDoorbell(SimQorvEngineSite Site, uint64_t Offset, uint32_t Value)
{
    if (Site.Engine == nullptr) {
        Site.Visit.Session.Count("qorv.pe.doorbell_down");
        return;
    }
    Engine x = EngineOf(Site);
    RunDue(x);
    // Tells the two pages apart by this one comparison, so it relies on an offset that
    // SimQorvIsDoorbellPage accepts.
    if (Offset >= QORV_PE_QP_DOORBELL_PAGE) {
        x.Session().Count("qorv.pe.qp_doorbells");
        RingQp(x, Value);
        return;
    }
    // Arming is merely counted: WriteCqe writes a CEQ entry for each CQE whether or not the CQ was
    // armed.
    x.Session().Count(x.E.Cqs.count(Value) != 0 ? "qorv.pe.cq_armed" : "qorv.pe.cq_arm_unknown");
}

// Just a question, without running anything; SimQorvEngineRunDue does the work.
bool SimQorvEngineDue(const std::shared_ptr<SimQorvEngine>& Engine, uint64_t Nanoseconds)
{
    return Engine != nullptr && Engine->DueAt && *Engine->DueAt <= Nanoseconds;
}

void SimQorvEngineRunDue(SimQorvEngineSite Site)
{
    if (Site.Engine != nullptr) {
        Engine x = EngineOf(Site);
        RunDue(x);
    }
}

// Releases the holder's reference, and with it the objects, the SD table and the committed layout;
// the next register write starts from a new engine.
void SimQorvEngineDrop(std::shared_ptr<SimQorvEngine>& Engine) { Engine.reset(); }

uint32_t SimQorvPeDoorbellBits(const SimQorvDescription& Board, uint32_t Value)
{
    if (!Board.Pe.Doorbell) {
        return Value;
    }
    // The board's value replaces the field under the mask and leaves the other bits of the
    // register as they are.
    return (Value & ~QORV_PE_DOORBELL_MASK) | uint32_t{*Board.Pe.Doorbell} << QORV_PE_DOORBELL_SHIFT;
}

std::optional<SimQorvEngineView> SimQorvEngineState(const std::shared_ptr<SimQorvEngine>& Engine)
{
    if (Engine == nullptr) {
        return std::nullopt;
    }
    const SimQorvEngine& e = *Engine;
    SimQorvEngineView view;
    view.CqpUp = e.Up;
    view.CcqExists = e.Control.has_value();
    view.Committed = e.Committed;
    view.ValidSds = static_cast<size_t>(std::count_if(e.Sds.begin(), e.Sds.end(), [](const auto& S) { return S.second.Valid; }));
    // The sum covers what a driver has to give back, SDs included, so 0 means nothing is left
    // over. The control CQ is counted once, through its entry in Cqs.
    view.Objects = e.Cqs.size() + e.Qps.size() + e.Stags.size() + e.Arp.size() + e.Apbvt.size() + e.LocalMacs.count() +
                   e.Ceqs.size() + (e.Aeq ? 1 : 0) + e.Pushes.count() + e.QuadHashes.size() + view.ValidSds;
    view.CqpTail = e.Tail;
    return view;
}

bool SimQorvEngineBacked(SimDeviceVisit& Visit, const std::shared_ptr<SimQorvEngine>& Held, uint64_t Address)
{
    if (Held == nullptr) {
        return false;
    }
    std::shared_ptr<SimQorvEngine> engine = Held;
    // PF 0 stands in for the real number: Backed looks up the address in the SD table and does not
    // use the PF.
    SimQorvEngineSite site{Visit, 0, engine};
    Engine x = EngineOf(site);
    return Backed(x, Address);
}

std::optional<SimQorvEngineType> SimQorvEngineObjectType(const std::shared_ptr<SimQorvEngine>& Engine, uint32_t Type)
{
    // Before a commit the layout holds zeros, so nothing is returned rather than a type at base 0.
    if (Engine == nullptr || !Engine->Committed || Type >= TypeCount) {
        return std::nullopt;
    }
    const auto& type = Engine->Types[Type];
    return SimQorvEngineType{type.Base, type.Count, type.Size};
}

}  // namespace sim

// The simulated module-7 firmware's switch commands: switch configuration with
// continuation, port parameters, resource pools (allocate, free, counts, descriptors),
// the VSI table, the switch-rule table with VSI lists, pruning lists and large actions,
// mirror rules and storm control.
#include <algorithm>
#include <cstring>

#include "sim/core/le_fields.h"
#include "sim/sim_host.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "sim/uvo/uvo_pipeline.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// These handlers carry out one PF's switch commands. Each takes its arguments from the descriptor
// C.D and sometimes C.Buffer, works on C.State, and answers in the descriptor, the command buffer
// or a reply from C.Reply. A refusal sets C.Retval and returns; a handler that altered the state
// sets C.Changed. Commands carrying a list of elements work on a copy of the state and move it
// back at the end, so one bad element leaves C.State as it was. VSI adds and updates, and rule
// commands, are also passed on to the LAN engine's registers.
constexpr uint16_t VsisPerPf = 96;
// Rule indexes are 16 bits wide, so this stride fits PFs 0 to 15: PF 15 runs from 61440 to 65535.
constexpr uint16_t RulesPerPf = 4096;
// Mirror commands name a rule with 6 bits (0x3F), which gives eight PFs eight ids each: PF 7 has
// 56 to 63.
constexpr uint16_t MirrorRulesPerPf = 8;
constexpr uint16_t ServicePortNumber = 8;
constexpr size_t ResourceEntry = 8;  // of the 0x0204 answer: type, used, capacity, reserved
constexpr size_t OverflowElements = 400;  // what the hostile answer claims

// Each PF numbers a pool's elements in its own range: First + PF x PerPf, Count of them.
struct Pool {
    uint16_t Type;
    uint16_t First;
    uint16_t PerPf;
    // May be less than PerPf, which lets several types share one stride without overlapping.
    uint16_t Count;
    uint16_t Actions;  // large actions: the actions one element holds
};
// The three large-action types must keep separate id ranges, because a rule element gives only the
// id and the type is found from it. On PF 1 they are 1024 to 1535, 1536 to 1791 and 1792 to 2047.
constexpr Pool Pools[] = {
    {UvoResVebCounter, 0, 16, 16, 0},      {UvoResCounter, 0, 16, 16, 0},
    {UvoResVsiList, 0, 128, 64, 0},        {UvoResPruneList, 64, 128, 64, 0},
    {UvoResRecipe, 12, 6, 6, 0},           {UvoResSwitchId, 0, 4, 4, 0},
    {UvoResLargeAction1, 0, 1024, 512, 1}, {UvoResLargeAction2, 512, 1024, 256, 2},
    {UvoResLargeAction4, 768, 1024, 256, 4}, {UvoResGlobalRssLut, 0, 2, 2, 0},
};
constexpr Pool OtherPool = {0, 0, 256, 256, 0};  // types of other users (pipeline profiles, TCAM entries)

Pool PoolOf(uint16_t Type)
{
    for (const Pool& pool : Pools) {
        if (pool.Type == Type) {
            return pool;
        }
    }
    // A type missing from the table still gets a range, 256 ids per PF, so PF 2 has 512 to 767.
    // Two such types can use the same id, since resources are matched on type and id together.
    Pool other = OtherPool;
    other.Type = Type;
    return other;
}

// The pointer leads into the state that was passed in, so a search in a working copy must not be
// mixed with C.State, and adding or erasing resources can invalidate it.
SimUvoResource* FindResource(SimUvoPfPipeline& P, uint16_t Type, uint16_t Id)
{
    for (SimUvoResource& resource : P.Resources) {
        if (resource.Type == Type && resource.Id == Id) {
            return &resource;
        }
    }
    return nullptr;
}

// Also finds VSIs that were freed but kept; callers that need a live one must check Kept
// themselves.
SimUvoVsi* FindVsi(SimUvoPfPipeline& P, uint16_t Number)
{
    for (SimUvoVsi& vsi : P.Vsis) {
        if (vsi.Number == Number) {
            return &vsi;
        }
    }
    return nullptr;
}

// Kept VSIs are still in the list and so count as used.
uint16_t UsedVsis(const SimUvoPfPipeline& P) { return static_cast<uint16_t>(P.Vsis.size()); }

// Call this after the change, so that the answer includes it. With 10 VSIs present it gives 10
// used and 86 free; the min stops the subtraction from wrapping if there are more than 96.
void PutVsiCounts(SimUvoPipelineCall& C)
{
    Put16(C.D, 20, UsedVsis(C.State));
    Put16(C.D, 22, static_cast<uint16_t>(VsisPerPf - std::min<uint16_t>(UsedVsis(C.State), VsisPerPf)));
}

// ---- switch configuration ----

struct SwitchElement {
    uint16_t Type;
    uint16_t Number;
};

// The order (physical ports, service port, default VSIs) has to be the same on every call, because
// the continuation value of GetSwitchConfig is an index into this list, which is built anew for
// each request.
std::vector<SwitchElement> SwitchElements(SimUvoPipelineCall& C)
{
    std::vector<SwitchElement> elements;
    for (uint8_t lport : C.Lports()) {
        if (C.SwitchMode() && lport == ServicePortNumber) {
            continue;  // listed as the service port below
        }
        elements.push_back({UvoSwPhysicalPort, lport});
    }
    const SimUvoHostile hostile = C.Knobs.Hostile;
    // The two hostile modes list a service port even outside switch mode, with number 25 or 3; in
    // switch mode those numbers replace the usual 8.
    if (C.SwitchMode() || hostile == SimUvoHostile::ServicePort25 || hostile == SimUvoHostile::ServicePortNoSwitch) {
        const uint16_t number = hostile == SimUvoHostile::ServicePort25         ? 25
                                : hostile == SimUvoHostile::ServicePortNoSwitch ? 3
                                                                                : ServicePortNumber;
        elements.push_back({UvoSwServicePort, number});
    }
    for (const SimUvoVsi& vsi : C.State.Vsis) {
        if (vsi.Default) {
            elements.push_back({UvoSwVsi, vsi.Number});
        }
    }
    return elements;
}

void PutSwitchElement(std::span<uint8_t> Out, size_t At, const SwitchElement& Element, uint8_t Pf)
{
    // The number is cut to its low 10 bits before the type is merged in above it.
    Put16(Out, At, static_cast<uint16_t>((Element.Number & 0x3FF) | Element.Type << UVO_SW_CFG_TYPE_SHIFT));
    Put16(Out, At + 2, Pf);  // each PF switches in a switch of its own
    Put16(Out, At + 4, Pf);
}

// One element per answer: the continuation value is the index of the next one.
void GetSwitchConfig(SimUvoPipelineCall& C)
{
    if (C.Capacity < UVO_SW_CFG_ELEMENT_SIZE) {
        C.Retval = UvoRcNoMemory;
        return;
    }
    const std::vector<SwitchElement> elements = SwitchElements(C);
    std::span<uint8_t> out = C.Reply(UVO_SW_CFG_BUFFER);
    // The first element is repeated for as many whole elements as the reply holds, while byte 20
    // claims 400 of them and continuation 0 says that nothing follows.
    if (C.Knobs.Hostile == SimUvoHostile::SwitchElementsOverflow) {
        for (size_t at = 0; at + UVO_SW_CFG_ELEMENT_SIZE <= out.size(); at += UVO_SW_CFG_ELEMENT_SIZE) {
            PutSwitchElement(out, at, elements.front(), C.Pf);
        }
        Put16(C.D, 18, 0);
        Put16(C.D, 20, OverflowElements);
        return;
    }
    const size_t index = Get16(C.D, 18);
    if (index >= elements.size()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    PutSwitchElement(out, 0, elements[index], C.Pf);
    // Zero both starts and ends the walk. With three elements, requests 0, 1 and 2 are answered
    // with continuations 1, 2 and 0.
    Put16(C.D, 18, static_cast<uint16_t>(index + 1 < elements.size() ? index + 1 : 0));
    Put16(C.D, 20, 1);
}

void SetPortParams(SimUvoPipelineCall& C)
{
    C.State.PortFlags = Get16(C.D, 16);
    C.State.PortVsi = Get16(C.D, 18);
    C.Changed = true;
}

// ---- resources ----

void GetResourceAlloc(SimUvoPipelineCall& C)
{
    std::span<uint8_t> out = C.Reply(std::size(Pools) * ResourceEntry);
    uint16_t entries = 0;
    for (const Pool& pool : Pools) {
        const size_t at = entries * ResourceEntry;
        // The reply may be shorter than the table, so only whole entries are written and byte 16
        // tells how many there are.
        if (at + ResourceEntry > out.size()) {
            break;
        }
        const auto used = std::count_if(C.State.Resources.begin(), C.State.Resources.end(),
                                        [&](const SimUvoResource& r) { return r.Type == pool.Type; });
        Put16(out, at, pool.Type);
        Put16(out, at + 2, static_cast<uint16_t>(used));
        Put16(out, at + 4, pool.Count);
        entries++;
    }
    Put16(C.D, 16, entries);
}

// Allocates or frees the elements of each resource entry, all or nothing.
void AllocFreeResources(SimUvoPipelineCall& C)
{
    const bool allocate = C.Opcode() == UvoOpAllocResource;
    const uint16_t entries = Get16(C.D, 16);
    // Every change goes to this copy, so returning on an error undoes the earlier entries too.
    // Only the state is covered: allocated ids are written straight into C.Buffer.
    SimUvoPfPipeline work = C.State;
    std::vector<uint8_t>& b = C.Buffer;
    size_t at = 0;
    for (uint16_t entry = 0; entry < entries; entry++) {
        if (at + 4 > b.size()) {
            C.Retval = UvoRcInvalid;
            return;
        }
        const uint16_t type = Get16(b, at) & UVO_RESOURCE_TYPE_MASK;
        const uint16_t count = Get16(b, at + 2);
        // An entry is a type, a count and then count 16-bit ids, so a count of 3 takes 4 + 6 = 10
        // bytes. The whole entry is checked here, before its ids are read or written.
        if (at + 4 + 2u * count > b.size()) {
            C.Retval = UvoRcInvalid;
            return;
        }
        const Pool pool = PoolOf(type);
        for (uint16_t n = 0; n < count; n++) {
            const size_t slot = at + 4 + 2u * n;
            if (!allocate) {
                const uint16_t id = Get16(b, slot);
                const auto it = std::find_if(work.Resources.begin(), work.Resources.end(),
                                             [&](const SimUvoResource& r) { return r.Type == type && r.Id == id; });
                // An id listed twice in one free command also ends here, since the first mention
                // has already removed it from the copy.
                if (it == work.Resources.end()) {
                    C.Retval = UvoRcNoEntry;
                    return;
                }
                work.Resources.erase(it);
                continue;
            }
            const uint16_t first = static_cast<uint16_t>(pool.First + C.Pf * pool.PerPf);
            uint16_t id = first;
            // Takes the lowest free id of the PF's range. Searching the copy makes ids handed out
            // earlier in this command count as taken: recipes on PF 1 run from 18 to 23, and a
            // request for two gets 18 and 19 when all are free.
            while (id < first + pool.Count && FindResource(work, type, id) != nullptr) {
                id++;
            }
            if (id >= first + pool.Count) {
                C.Retval = UvoRcNoSpace;
                return;
            }
            work.Resources.push_back({type, id, {}, {}});
            Put16(b, slot, id);
        }
        at += 4 + 2u * count;
    }
    C.State = std::move(work);
    C.Changed = true;
}

void GetResourceDescs(SimUvoPipelineCall& C)
{
    const uint16_t type = Get16(C.D, 16) & UVO_RESOURCE_TYPE_MASK;
    const uint16_t from = Get16(C.D, 18);
    std::vector<uint16_t> ids;
    for (const SimUvoResource& resource : C.State.Resources) {
        if (resource.Type == type && resource.Id >= from) {
            ids.push_back(resource.Id);
        }
    }
    // Sorting is what makes the continuation work, because a later request asks for the ids from a
    // given value upwards.
    std::sort(ids.begin(), ids.end());
    const size_t room = C.Capacity / 2;
    std::span<uint8_t> out = C.Reply(std::min(ids.size(), room) * 2);
    for (size_t i = 0; i < out.size() / 2; i++) {
        Put16(out, 2 * i, ids[i]);
    }
    // The continuation is the first id that did not fit, or 0 when all were sent. With ids 5, 6
    // and 9 and room for two, the answer holds 5 and 6 and gives 9, which the next request passes
    // back as its lowest id.
    Put16(C.D, 18, ids.size() > room ? ids[room] : 0);
}

// ---- VSIs ----

bool TakeVsi(SimUvoPipelineCall& C, SimUvoVsi** Vsi)
{
    const uint16_t word = Get16(C.D, 16);
    *Vsi = (word & UVO_VSI_NUMBER_VALID) != 0 ? FindVsi(C.State, word & UVO_VSI_NUMBER_MASK) : nullptr;
    // A kept VSI only reserves its number, so it is treated as absent until AddVsi brings it back.
    // C.Retval is set here, and callers just return.
    if (*Vsi == nullptr || (*Vsi)->Kept) {
        C.Retval = UvoRcNoEntry;
        return false;
    }
    return true;
}

void CopyInfo(SimUvoVsi& Vsi, const std::vector<uint8_t>& Buffer)
{
    // A buffer shorter than the properties replaces only their beginning; on an update the rest
    // keeps its earlier values.
    const size_t length = std::min(Buffer.size(), UVO_VSI_PROPERTIES);
    std::copy(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(length), Vsi.Info.begin());
}

void AddVsi(SimUvoPipelineCall& C)
{
    const uint16_t word = Get16(C.D, 16);
    const uint16_t first = static_cast<uint16_t>(C.Pf * VsisPerPf);
    uint16_t number = first;
    if ((word & UVO_VSI_NUMBER_VALID) != 0) {
        number = word & UVO_VSI_NUMBER_MASK;
        SimUvoVsi* existing = FindVsi(C.State, number);
        // A number chosen by the host must lie in the PF's own range (96 to 191 for PF 1) and be
        // either unused or kept. A live VSI answers that it exists, whereas an unused number out
        // of range is invalid.
        if (number < first || number >= first + VsisPerPf || (existing != nullptr && !existing->Kept)) {
            C.Retval = existing != nullptr ? UvoRcExists : UvoRcInvalid;
            return;
        }
        if (existing != nullptr) {
            // The kept entry goes first, so that the new VSI does not leave two entries with one
            // number.
            std::erase_if(C.State.Vsis, [&](const SimUvoVsi& vsi) { return vsi.Number == number; });
        }
    } else {
        // Kept VSIs are found as well, so their numbers are passed over and stay reserved for a
        // request that names them.
        while (number < first + VsisPerPf && FindVsi(C.State, number) != nullptr) {
            number++;
        }
        if (number >= first + VsisPerPf) {
            C.Retval = UvoRcNoSpace;
            return;
        }
    }
    SimUvoVsi vsi;
    vsi.Number = number;
    vsi.Flags = Get16(C.D, 22);
    CopyInfo(vsi, C.Buffer);
    SimUvoLanVsiChanged(C.Device.Registers, number, C.Buffer, true);
    C.State.Vsis.push_back(std::move(vsi));
    Put16(C.D, 16, number);
    PutVsiCounts(C);
    C.Changed = true;
}

void UpdateVsi(SimUvoPipelineCall& C)
{
    SimUvoVsi* vsi = nullptr;
    if (TakeVsi(C, &vsi)) {
        CopyInfo(*vsi, C.Buffer);
        SimUvoLanVsiChanged(C.Device.Registers, vsi->Number, C.Buffer, false);
        PutVsiCounts(C);
        C.Changed = true;
    }
}

void GetVsiParams(SimUvoPipelineCall& C)
{
    SimUvoVsi* vsi = nullptr;
    if (!TakeVsi(C, &vsi)) {
        return;
    }
    std::span<uint8_t> out = C.Reply(UVO_VSI_PROPERTIES);
    // The copy is bounded by the reply's size, so a short reply gets the beginning of the
    // properties.
    std::copy(vsi->Info.begin(), vsi->Info.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    Put16(C.D, 16, vsi->Number);
    PutVsiCounts(C);
}

void FreeVsi(SimUvoPipelineCall& C)
{
    SimUvoVsi* vsi = nullptr;
    if (!TakeVsi(C, &vsi)) {
        return;
    }
    // Value 1 keeps the number reserved and clears the properties; the VSI still counts as used.
    // Other values remove the entry.
    if (Get16(C.D, 18) == 1) {
        vsi->Kept = true;
        std::fill(vsi->Info.begin(), vsi->Info.end(), 0);
    } else {
        // The number is copied out first because vsi points into the list being erased from, and
        // its target may be overwritten while elements are moved.
        const uint16_t number = vsi->Number;
        std::erase_if(C.State.Vsis, [&](const SimUvoVsi& v) { return v.Number == number; });
    }
    PutVsiCounts(C);
    C.Changed = true;
}

// ---- switch rules ----

// Applies one element of a rule command to Work; the element's size, or 0 with C.Retval set.
size_t RuleElement(SimUvoPipelineCall& C, SimUvoPfPipeline& Work, size_t At)
{
    std::vector<uint8_t>& b = C.Buffer;
    const uint16_t opcode = C.Opcode();
    if (At + UVO_RULE_HEADER_SIZE > b.size()) {
        C.Retval = UvoRcInvalid;
        return 0;
    }
    const uint16_t type = Get16(b, At);
    if (type == UvoRuleLookupRx || type == UvoRuleLookupTx) {
        // An added advanced rule carries a whole dummy packet: its length is in bytes 14-15.
        const size_t packet = At + 16 <= b.size() && opcode == UvoOpAddSwitchRules ? Get16(b, At + 14) : 0;
        const bool advanced = packet > UVO_RULE_LOOKUP_SIZE - UVO_RULE_LOOKUP_REMOVE_SIZE;
        // SwitchRules finds the next element by this size, so it must match what the host laid
        // out: a removal has no header bytes, and a long dummy packet takes the place of the fixed
        // header area.
        const size_t size = opcode == UvoOpRemoveSwitchRules ? UVO_RULE_LOOKUP_REMOVE_SIZE
                            : advanced                       ? UVO_RULE_LOOKUP_REMOVE_SIZE + packet
                                                             : UVO_RULE_LOOKUP_SIZE;
        if (At + size > b.size() || (advanced && packet > UVO_RULE_MAX_PACKET)) {
            C.Retval = UvoRcInvalid;
            return 0;
        }
        const uint16_t index = Get16(b, At + 12);
        auto rule =
            std::find_if(Work.Rules.begin(), Work.Rules.end(), [&](const SimUvoRule& r) { return r.Index == index; });
        if (opcode == UvoOpRemoveSwitchRules) {
            if (rule == Work.Rules.end()) {
                C.Retval = UvoRcNoEntry;
                return 0;
            }
            Work.Rules.erase(rule);
            return size;
        }
        if (opcode == UvoOpUpdateSwitchRules) {
            if (rule == Work.Rules.end()) {
                C.Retval = UvoRcNoEntry;
                return 0;
            }
            // An update finds its rule by index alone and changes just the source and action; the
            // recipe, header and packet stay.
            rule->Source = Get16(b, At + 6);
            rule->Action = Get32(b, At + 8);
            return size;
        }
        SimUvoRule fresh;
        fresh.Type = type;
        fresh.Recipe = Get16(b, At + 4);
        fresh.Source = Get16(b, At + 6);
        fresh.Action = Get32(b, At + 8);
        std::copy(b.begin() + static_cast<std::ptrdiff_t>(At + 16), b.begin() + static_cast<std::ptrdiff_t>(At + 32),
                  fresh.Header.begin());
        if (advanced) {
            fresh.Packet.assign(b.begin() + static_cast<std::ptrdiff_t>(At + 16),
                                b.begin() + static_cast<std::ptrdiff_t>(At + size));
        }
        if (fresh.Recipe >= 64) {
            C.Retval = UvoRcInvalid;
            return 0;
        }
        // The action is left out of the comparison, so adding the same match with a different
        // action is refused as existing. Changing the action takes an update command.
        const bool duplicate = std::any_of(Work.Rules.begin(), Work.Rules.end(), [&](const SimUvoRule& r) {
            return r.Type == fresh.Type && r.Recipe == fresh.Recipe && r.Source == fresh.Source &&
                   r.Header == fresh.Header && r.Packet == fresh.Packet;
        });
        if (duplicate) {
            C.Retval = UvoRcExists;
            return 0;
        }
        const uint16_t first = static_cast<uint16_t>(C.Pf * RulesPerPf);
        // The search starts at the rolling cursor and wraps inside the PF's range. On PF 1 with
        // the cursor at 4095 it tries 8191 first, then 4096.
        uint16_t id = static_cast<uint16_t>(first + Work.NextRule % RulesPerPf);
        for (uint16_t tries = 0; tries < RulesPerPf; tries++) {
            if (std::none_of(Work.Rules.begin(), Work.Rules.end(),
                             [&](const SimUvoRule& r) { return r.Index == id; })) {
                break;
            }
            id = static_cast<uint16_t>(first + (id - first + 1) % RulesPerPf);
        }
        // This check must stand before id is used: with the table full, the search above ends on
        // an index that is still taken. With fewer than 4096 rules, one of the 4096 tries finds a
        // free index.
        if (Work.Rules.size() >= RulesPerPf) {
            C.Retval = UvoRcNoSpace;
            return 0;
        }
        fresh.Index = id;
        // Moving the cursor past the new index delays the reuse of a removed one until the search
        // comes round again.
        Work.NextRule = static_cast<uint16_t>((id - first + 1) % RulesPerPf);
        Work.Rules.push_back(fresh);
        // The host learns the index of its new rule from this field of its own buffer, and names
        // the rule by it in later updates and removals.
        Put16(b, At + 12, id);
        return size;
    }
    const uint16_t id = Get16(b, At + 4);
    const uint16_t count = Get16(b, At + 6);
    if (type == UvoRuleLargeAction) {
        const size_t size = UVO_RULE_HEADER_SIZE + 4u * count;
        SimUvoResource* action = nullptr;
        // The element does not say which kind of large action it fills. The id ranges of the three
        // pools do not overlap, so at most one kind matches.
        for (uint16_t kind : {UvoResLargeAction1, UvoResLargeAction2, UvoResLargeAction4}) {
            action = action != nullptr ? action : FindResource(Work, kind, id);
        }
        // The null test has to come before PoolOf reads the type. An element takes from one action
        // up to what its type holds: id 512 on PF 0 takes one or two.
        if (At + size > b.size() || action == nullptr || count == 0 || count > PoolOf(action->Type).Actions) {
            C.Retval = action == nullptr ? UvoRcNoEntry : UvoRcInvalid;
            return 0;
        }
        action->Actions.clear();
        for (uint16_t n = 0; n < count; n++) {
            action->Actions.push_back(Get32(b, At + UVO_RULE_HEADER_SIZE + 4u * n));
        }
        return size;
    }
    // The range test needs the four list types to have consecutive values, from setting a VSI list
    // to clearing a prune list.
    if (type >= UvoRuleVsiListSet && type <= UvoRulePruneListClear) {
        const size_t size = UVO_RULE_HEADER_SIZE + 2u * count;
        const bool prune = type == UvoRulePruneListSet || type == UvoRulePruneListClear;
        SimUvoResource* list = FindResource(Work, prune ? UvoResPruneList : UvoResVsiList, id);
        if (At + size > b.size() || list == nullptr) {
            C.Retval = list == nullptr ? UvoRcNoEntry : UvoRcInvalid;
            return 0;
        }
        const bool set = type == UvoRuleVsiListSet || type == UvoRulePruneListSet;
        // A clear without members empties the whole list; a set without members changes nothing.
        if (!set && count == 0) {
            list->Members.clear();
        }
        for (uint16_t n = 0; n < count; n++) {
            const uint16_t vsi = Get16(b, At + UVO_RULE_HEADER_SIZE + 2u * n) & UVO_VSI_NUMBER_MASK;
            if (vsi >= UVO_MAX_VSIS) {
                C.Retval = UvoRcInvalid;
                return 0;
            }
            // Removing the VSI before adding it keeps each member single: setting 3 in a list of 3
            // and 5 gives 5 and 3. For a clear, this removal is the whole job, and a VSI not in
            // the list does no harm.
            std::erase(list->Members, vsi);
            if (set) {
                list->Members.push_back(vsi);
            }
        }
        return size;
    }
    C.Retval = UvoRcInvalid;
    return 0;
}

// Every element is applied, or none: the rule table is changed only when all were good.
void SwitchRules(SimUvoPipelineCall& C)
{
    const uint16_t rules = Get16(C.D, 16);
    // The whole state is copied, not just the rules, because elements can also change the large
    // actions and lists held in the resources.
    SimUvoPfPipeline work = C.State;
    size_t at = 0;
    for (uint16_t rule = 0; rule < rules; rule++) {
        const size_t size = RuleElement(C, work, at);
        // Zero means failure, with C.Retval already set; returning drops the copy and everything
        // earlier elements did to it.
        if (size == 0) {
            return;
        }
        at += size;
    }
    C.State = std::move(work);
    C.Changed = true;
    // Runs after the move, so the registers follow the accepted rules.
    SimUvoLanRulesChanged(C.Device.Registers, C.State.Rules);
}

// ---- mirror rules and storm control ----

void SetMirrorRule(SimUvoPipelineCall& C)
{
    const uint16_t word = Get16(C.D, 16);
    const uint16_t type = Get16(C.D, 18) & 7;
    const uint16_t count = Get16(C.D, 20);
    // There is no working copy here, so the checks come before the first change to the state.
    if (C.Buffer.size() < 2u * count) {
        C.Retval = UvoRcInvalid;
        return;
    }
    const uint16_t first = static_cast<uint16_t>(C.Pf * MirrorRulesPerPf);
    SimUvoMirrorRule* rule = nullptr;
    // Bit 7 says that the low six bits name an existing rule to change. Without it a new rule gets
    // the lowest free id of the PF, 8 to 15 on PF 1.
    if ((word & 0x80) != 0) {
        for (SimUvoMirrorRule& candidate : C.State.Mirrors) {
            rule = candidate.Id == (word & 0x3F) ? &candidate : rule;
        }
        if (rule == nullptr) {
            C.Retval = UvoRcNoEntry;
            return;
        }
    } else {
        uint16_t id = first;
        while (id < first + MirrorRulesPerPf && std::any_of(C.State.Mirrors.begin(), C.State.Mirrors.end(),
                                                            [&](const SimUvoMirrorRule& m) { return m.Id == id; })) {
            id++;
        }
        if (id >= first + MirrorRulesPerPf) {
            C.Retval = UvoRcNoSpace;
            return;
        }
        C.State.Mirrors.push_back({id, 0, 0, {}});
        // Taken only after the push, since adding a rule may move the others in memory.
        rule = &C.State.Mirrors.back();
    }
    rule->Type = type;
    rule->Destination = Get16(C.D, 22);
    rule->Vsis.clear();
    for (uint16_t n = 0; n < count; n++) {
        rule->Vsis.push_back(Get16(C.Buffer, 2u * n));
    }
    Put16(C.D, 16, rule->Id);
    C.Changed = true;
}

void DeleteMirrorRule(SimUvoPipelineCall& C)
{
    const uint16_t id = Get16(C.D, 16) & 0x3F;
    const auto it = std::find_if(C.State.Mirrors.begin(), C.State.Mirrors.end(),
                                 [&](const SimUvoMirrorRule& m) { return m.Id == id; });
    if ((Get16(C.D, 16) & 0x80) == 0 || it == C.State.Mirrors.end()) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    // Value 1 empties the rule but leaves it in the list, so its id stays taken and can still be
    // set by number; other values give the id back.
    if (Get16(C.D, 20) == 1) {
        it->Vsis.clear();
        it->Type = 0;
    } else {
        C.State.Mirrors.erase(it);
    }
    C.Changed = true;
}

void SetStormControl(SimUvoPipelineCall& C)
{
    // Both thresholds keep 19 bits, so 0x80001 is stored and later read back as 1; the control
    // word is kept whole.
    C.State.StormBroadcast = Get32(C.D, 16) & 0x7FFFF;
    C.State.StormMulticast = Get32(C.D, 20) & 0x7FFFF;
    C.State.StormControl = Get32(C.D, 24);
    C.Changed = true;
}

void GetStormControl(SimUvoPipelineCall& C)
{
    Put32(C.D, 16, C.State.StormBroadcast);
    Put32(C.D, 20, C.State.StormMulticast);
    Put32(C.D, 24, C.State.StormControl);
}

// Allocate and free share one handler, as do the three rule commands; those handlers tell the
// cases apart by C.Opcode(), so a new opcode pointed at them needs its own case there.
constexpr SimUvoPipelineEntry SwitchHandlers[] = {
    {UvoOpGetSwitchConfig, GetSwitchConfig, false},   {UvoOpSetPortParams, SetPortParams, false},
    {UvoOpGetResourceAlloc, GetResourceAlloc, false}, {UvoOpAllocResource, AllocFreeResources, false},
    {UvoOpFreeResource, AllocFreeResources, false},   {UvoOpGetResourceDescs, GetResourceDescs, false},
    {UvoOpAddVsi, AddVsi, false},                     {UvoOpUpdateVsi, UpdateVsi, false},
    {UvoOpGetVsiParams, GetVsiParams, false},         {UvoOpFreeVsi, FreeVsi, false},
    {UvoOpAddSwitchRules, SwitchRules, false},        {UvoOpUpdateSwitchRules, SwitchRules, false},
    {UvoOpRemoveSwitchRules, SwitchRules, false},     {UvoOpSetMirrorRule, SetMirrorRule, false},
    {UvoOpDeleteMirrorRule, DeleteMirrorRule, false}, {UvoOpSetStormControl, SetStormControl, false},
    {UvoOpGetStormControl, GetStormControl, false},
};

}  // namespace

std::span<const SimUvoPipelineEntry> SimUvoSwitchHandlers() { return SwitchHandlers; }

}  // namespace sim

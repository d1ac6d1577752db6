// The simulated module-7 firmware's transmit scheduler: resources and layer limits, each
// port's tree of elements by TEID (default topology, add with sibling limits, configure,
// query, move, suspend and resume, delete refused while children remain, node to root,
// map numbers, port ETS), rate-limit profiles within the per-layer maxima, the LAN queue
// commands that add and remove leaves, and the RSS key and table of a VSI.
#include <algorithm>

#include "sim/core/le_fields.h"
#include "sim/uvo/uvo_lan_engine.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_pipeline.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

// QueryResources reports this figure, and AddElements, MoveElements and AddLanQueues enforce it,
// so the limit a driver reads and the limit it hits stay the same.
constexpr uint16_t SiblingLimit = 8;      // children of one node, at every layer
// Counted per layer and type pair. Profiles refuses the seventeenth of a pair with UvoRcNoSpace,
// and the resource reply repeats the number for three fields of each used layer.
constexpr uint16_t ProfilesPerLayer = 16;  // of each profile type
constexpr uint16_t PfNodesPerLayer = 64;
constexpr uint16_t DeviceNodesPerLayer = 512;

// The configured depth of the tree. Valid node layers run from 0 to this value minus one, and the
// handlers below test against it rather than against UVO_SCHED_MAX_LAYERS, which sizes the reply
// formats.
uint8_t Layers(const SimUvoPipelineCall& C) { return C.Knobs.SchedLayers; }

// A linear search by TEID, null when nothing matches. The pointer leads into P.Elements, so don't
// hold it across an insertion or removal there.
SimUvoElement* Find(SimUvoPfPipeline& P, uint32_t Teid)
{
    for (SimUvoElement& element : P.Elements) {
        if (element.Teid == Teid) {
            return &element;
        }
    }
    return nullptr;
}

// Counts direct children only. The sibling limit and the refusal to delete a node with children
// both rest on this count, so it has to run on the same working copy that the command is changing.
size_t Children(const SimUvoPfPipeline& P, uint32_t Teid)
{
    return static_cast<size_t>(
        std::count_if(P.Elements.begin(), P.Elements.end(), [&](const SimUvoElement& e) { return e.Parent == Teid; }));
}

// First means first in the order of Elements, not lowest TEID. Roots are skipped so that a walk
// downwards can't step onto a port's root.
const SimUvoElement* FirstChild(const SimUvoPfPipeline& P, uint32_t Teid)
{
    for (const SimUvoElement& element : P.Elements) {
        if (element.Parent == Teid && element.Type != UvoElemRoot) {
            return &element;
        }
    }
    return nullptr;
}

// Writes one whole element record, parent TEID first and the node's own TEID at byte 4. The caller
// must have room for 24 bytes at At, since nothing is checked here. Layer, port, queue id, map
// number and suspended state have no place in the record.
void PutElement(std::span<uint8_t> Out, size_t At, const SimUvoElement& E)
{
    Put32(Out, At, E.Parent);
    Put32(Out, At + 4, E.Teid);
    Out[At + 8] = E.Type;
    Out[At + 9] = E.Valid;
    Out[At + 10] = E.Generic;
    Out[At + 11] = E.Flags;
    Put16(Out, At + 12, E.CirId);
    Put16(Out, At + 14, E.CirWeight);
    Put16(Out, At + 16, E.EirId);
    Put16(Out, At + 18, E.EirWeight);
    Put16(Out, At + 20, E.SrlId);
    Put16(Out, At + 22, 0);
}

// The sections of a record (bytes 9-23) into an element.
void TakeSections(std::span<const uint8_t> In, size_t At, SimUvoElement& E)
{
    // Byte 11, the flags, is passed over, as are the parent, TEID and type in bytes 0-8. That lets
    // ConfigureElements use this on a live node without changing its identity or its place in the
    // tree.
    E.Valid = In[At + 9];
    E.Generic = In[At + 10];
    E.CirId = Get16(In, At + 12);
    E.CirWeight = Get16(In, At + 14);
    E.EirId = Get16(In, At + 16);
    E.EirWeight = Get16(In, At + 18);
    E.SrlId = Get16(In, At + 20);
}

// The upper half carries the PF plus one, so two PFs don't share a TEID while their counters stay
// below 0x10000, and none is 0, which the upward walks take as their end. PF 1 with the counter at
// 5 gets 0x20005. The counter lives in the working copy, so a command whose copy is dropped
// doesn't use numbers up.
uint32_t NewTeid(SimUvoPipelineCall& C, SimUvoPfPipeline& Work)
{
    return 0x10000u * (C.Pf + 1u) + Work.NextTeid++;
}

// Runs Step for each of the command's count items on a copy of the state, all or
// nothing; bytes 18-19 answer the items done.
template <typename Step>
void Items(SimUvoPipelineCall& C, Step step)
{
    const uint16_t count = Get16(C.D, 16);
    // Step sees only this copy, so later items see the effect of earlier ones while C.State stays
    // as it was until all have passed.
    SimUvoPfPipeline work = C.State;
    size_t at = 0;
    uint16_t done = 0;
    for (; done < count; done++) {
        // Step returns the bytes its item took up, which places the next item, or 0 to stop. An
        // item therefore can't legitimately have size 0.
        const size_t size = step(work, at);
        if (size == 0) {
            break;
        }
        at += size;
    }
    // Written on failure too: with three items and the second refused, the answer is 1 although
    // none of the changes are kept.
    Put16(C.D, 18, done);
    // Both conditions matter, as a step reports its own reason through Retval. A step that stops
    // without one gets UvoRcInvalid below. A count of 0 runs no step and succeeds.
    if (done == count && C.Retval == UvoRcOk) {
        C.State = std::move(work);
        C.Changed = true;
    } else if (C.Retval == UvoRcOk) {
        C.Retval = UvoRcInvalid;
    }
}

// Checks that Size bytes from At lie inside the command buffer and sets UvoRcInvalid if not, so
// callers need only return. Steps with a variable length call it twice: for the header before
// reading the count, then for the full size before touching records.
bool Fits(SimUvoPipelineCall& C, size_t At, size_t Size)
{
    if (At + Size > C.Buffer.size()) {
        C.Retval = UvoRcInvalid;
        return false;
    }
    return true;
}

// ---- resources and the default topology ----

void QueryResources(SimUvoPipelineCall& C)
{
    uint8_t logical = Layers(C);
    // The two hostile settings falsify only the layer count in the reply. The per-layer records
    // below still follow the configured depth, so a driver sees a count out of range beside
    // ordinary records.
    if (C.Knobs.Hostile == SimUvoHostile::Layers0) {
        logical = 0;
    } else if (C.Knobs.Hostile == SimUvoHostile::Layers10) {
        logical = 10;
    }
    std::span<uint8_t> out = C.Reply(UVO_SCHED_RESOURCES);
    if (out.size() < UVO_SCHED_RESOURCES) {
        C.Retval = UvoRcNoMemory;
        return;
    }
    Put16(out, 0, UVO_SCHED_MAX_LAYERS);
    Put16(out, 2, logical);
    out[5] = 1;
    out[6] = 1;
    for (uint8_t layer = 0; layer < UVO_SCHED_MAX_LAYERS; layer++) {
        const size_t at = 32 + layer * UVO_LAYER_RECORD;
        // All UVO_SCHED_MAX_LAYERS records are written whatever the depth. Those beyond it carry
        // their layer number but zero capacities, so the reply has a fixed size.
        const bool used = layer < Layers(C);
        out[at] = layer;
        out[at + 1] = 1;
        Put16(out, at + 2, used ? DeviceNodesPerLayer : 0);
        Put16(out, at + 4, used ? PfNodesPerLayer : 0);
        // Layer 0 holds the root, which has no siblings, so it reports 0 here even though it is in
        // use.
        Put16(out, at + 10, used && layer != 0 ? SiblingLimit : 0);
        for (size_t field : {size_t{12}, size_t{14}, size_t{16}}) {
            Put16(out, at + field, used ? ProfilesPerLayer : 0);
        }
    }
}

// One branch per child of the port's root: the root, the child, then first children down.
void GetTopology(SimUvoPipelineCall& C)
{
    const uint8_t lport = C.D[16];
    auto root = std::find_if(C.State.Elements.begin(), C.State.Elements.end(),
                             [&](const SimUvoElement& e) { return e.Type == UvoElemRoot && e.Lport == lport; });
    if (root == C.State.Elements.end()) {
        C.Retval = UvoRcInvalid;
        return;
    }
    // The default topology is the firmware's: a port that software left with nothing under
    // its TCs and no reset since (an earlier set-up over the Tools queue removed the default
    // nodes) gets them back under its first TC, so a later set-up finds the entry layer.
    const uint32_t rootTeid = root->Teid;
    // Bare means that the port has no element other than its root and its TCs. One surviving node
    // under any TC is enough to stop the default branch from being added again.
    const bool bare = std::none_of(C.State.Elements.begin(), C.State.Elements.end(), [&](const SimUvoElement& e) {
        return e.Lport == lport && e.Type != UvoElemRoot && e.Type != UvoElemTc;
    });
    const auto tc = std::find_if(C.State.Elements.begin(), C.State.Elements.end(), [&](const SimUvoElement& e) {
        return e.Type == UvoElemTc && e.Parent == rootTeid;
    });
    if (bare && tc != C.State.Elements.end() && Layers(C) > 2) {
        SimUvoAddDefaultBranch(C.State, C.Pf, lport, Layers(C), 2, tc->Teid);
        C.Changed = true;
    }
    // Looked up again by TEID because adding the default branch may have changed Elements, after
    // which the earlier iterator can't be relied on. This is also why rootTeid was saved as a
    // value.
    root = std::find_if(C.State.Elements.begin(), C.State.Elements.end(),
                        [&](const SimUvoElement& e) { return e.Teid == rootTeid; });
    std::span<uint8_t> out = C.Reply(UVO_TOPOLOGY_BUFFER);
    std::vector<std::vector<SimUvoElement>> branches;
    for (const SimUvoElement& child : C.State.Elements) {
        if (child.Parent != root->Teid) {
            continue;
        }
        std::vector<SimUvoElement> path = {*root, child};
        // Follows only the first child at each step, so siblings further down don't appear in the
        // reply. The size limit keeps a path within the element slots of one branch.
        for (const SimUvoElement* next = FirstChild(C.State, child.Teid);
             next != nullptr && path.size() < UVO_SCHED_MAX_LAYERS; next = FirstChild(C.State, next->Teid)) {
            path.push_back(*next);
        }
        branches.push_back(std::move(path));
    }
    // A root without children still answers one branch holding only itself. It also gives
    // branches.front() below something to copy.
    if (branches.empty()) {
        branches.push_back({*root});
    }
    if (C.Knobs.Hostile == SimUvoHostile::Branches9) {
        // Repeats the first branch until there is one more than the format allows. Byte 17 then
        // reports that excess, while the copy loop stays within the reply through fit.
        branches.resize(UVO_TOPOLOGY_MAX_BRANCHES + 1, branches.front());
    }
    const size_t fit = std::min(branches.size(), out.size() / UVO_TOPOLOGY_BRANCH);
    for (size_t i = 0; i < fit; i++) {
        const size_t at = i * UVO_TOPOLOGY_BRANCH;
        uint16_t count = static_cast<uint16_t>(branches[i].size());
        // Only the stated count is raised. The loop below still writes the elements that exist, up
        // to UVO_SCHED_MAX_LAYERS, so nothing runs into the next branch.
        if (i == 0 && C.Knobs.Hostile == SimUvoHostile::Branch10) {
            count = UVO_SCHED_MAX_LAYERS + 1;
        }
        Put16(out, at + 4, count);
        for (size_t j = 0; j < branches[i].size() && j < UVO_SCHED_MAX_LAYERS; j++) {
            PutElement(out, at + UVO_ELEMENT_GROUP_HEADER + j * UVO_ELEMENT_SIZE, branches[i][j]);
        }
    }
    // Reports the branches found, not those that fitted, so a caller with a short buffer can see
    // that some were left out.
    C.D[17] = static_cast<uint8_t>(branches.size());
}

// ---- elements ----

void AddElements(SimUvoPipelineCall& C)
{
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_ELEMENT_GROUP_HEADER)) {
            return 0;
        }
        const uint32_t parentTeid = Get32(C.Buffer, at);
        const uint16_t count = Get16(C.Buffer, at + 4);
        const size_t size = UVO_ELEMENT_GROUP_HEADER + count * UVO_ELEMENT_SIZE;
        SimUvoElement* parent = Find(work, parentTeid);
        // The length is checked before the parent, so a truncated group answers UvoRcInvalid even
        // when its parent is unknown too.
        if (!Fits(C, at, size)) {
            return 0;
        }
        // New nodes go one layer below the parent and must stay inside the tree. With 9 layers a
        // parent on layer 7 is accepted and its children land on layer 8, while a parent on layer
        // 8 is refused.
        if (parent == nullptr || parent->Layer + 1 >= Layers(C)) {
            C.Retval = parent == nullptr ? UvoRcNoEntry : UvoRcInvalid;
            return 0;
        }
        // The whole group is weighed before any node is made: 6 children plus 2 new ones pass, 6
        // plus 3 are refused.
        if (Children(work, parentTeid) + count > SiblingLimit) {
            C.Retval = UvoRcNoSpace;
            return 0;
        }
        // A copy, because push_back below can move the elements and leave parent pointing at old
        // storage.
        const SimUvoElement base = *parent;
        for (uint16_t n = 0; n < count; n++) {
            const size_t record = at + UVO_ELEMENT_GROUP_HEADER + n * UVO_ELEMENT_SIZE;
            SimUvoElement element;
            element.Parent = parentTeid;
            element.Teid = NewTeid(C, work);
            element.Type = C.Buffer[record + 8];
            element.Flags = C.Buffer[record + 11];
            TakeSections(C.Buffer, record, element);
            element.Lport = base.Lport;
            element.Layer = static_cast<uint8_t>(base.Layer + 1);
            work.Elements.push_back(element);
            // The caller learns the new TEIDs from its own buffer: each record gets its parent and
            // TEID filled in where it stood.
            Put32(C.Buffer, record, parentTeid);
            Put32(C.Buffer, record + 4, element.Teid);
        }
        return size;
    });
}

void ConfigureElements(SimUvoPipelineCall& C)
{
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_ELEMENT_SIZE)) {
            return 0;
        }
        // Only the TEID picks the node. The parent, type and flags in the record are neither
        // compared nor stored.
        SimUvoElement* element = Find(work, Get32(C.Buffer, at + 4));
        if (element == nullptr) {
            C.Retval = UvoRcNoEntry;
            return 0;
        }
        TakeSections(C.Buffer, at, *element);
        return UVO_ELEMENT_SIZE;
    });
}

void QueryElements(SimUvoPipelineCall& C)
{
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_ELEMENT_GROUP_HEADER)) {
            return 0;
        }
        const uint16_t count = Get16(C.Buffer, at + 4);
        const size_t size = UVO_ELEMENT_GROUP_HEADER + count * UVO_ELEMENT_SIZE;
        if (!Fits(C, at, size)) {
            return 0;
        }
        for (uint16_t n = 0; n < count; n++) {
            const size_t record = at + UVO_ELEMENT_GROUP_HEADER + n * UVO_ELEMENT_SIZE;
            // The request needs only the TEID at byte 4 of each record. PutElement then overwrites
            // that record in place, so the reply keeps the layout and order of the request.
            const SimUvoElement* element = Find(work, Get32(C.Buffer, record + 4));
            if (element == nullptr) {
                C.Retval = UvoRcNoEntry;
                return 0;
            }
            PutElement(C.Buffer, record, *element);
        }
        return size;
    });
}

// Climbs from Teid through the parents until it meets Base, TEID 0 or a parent that isn't in the
// list. A node counts as part of its own subtree, so equal arguments give true.
bool InSubtree(const SimUvoPfPipeline& P, uint32_t Base, uint32_t Teid)
{
    for (uint32_t at = Teid; at != 0;) {
        if (at == Base) {
            return true;
        }
        const auto it =
            std::find_if(P.Elements.begin(), P.Elements.end(), [&](const SimUvoElement& e) { return e.Teid == at; });
        at = it == P.Elements.end() ? 0 : it->Parent;
    }
    return false;
}

void MoveElements(SimUvoPipelineCall& C)
{
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_MOVE_RECORD)) {
            return 0;
        }
        const uint32_t oldParent = Get32(C.Buffer, at);
        const uint32_t newParent = Get32(C.Buffer, at + 4);
        SimUvoElement* element = Find(work, Get32(C.Buffer, at + 12));
        const SimUvoElement* target = Find(work, newParent);
        // The caller must name the present parent correctly. This catches a request built on an
        // outdated view of the tree, including one made outdated by an earlier item of the same
        // command.
        if (element == nullptr || target == nullptr || element->Parent != oldParent) {
            C.Retval = UvoRcNoEntry;
            return 0;
        }
        // The target must be exactly one layer above the element. Nothing below the element then
        // needs its Layer changed, and only one Parent field has to be written. The subtree test
        // keeps the tree free of loops, which the upward walks depend on.
        if (target->Layer + 1 != element->Layer || InSubtree(work, element->Teid, newParent)) {
            C.Retval = UvoRcInvalid;
            return 0;
        }
        if (Children(work, newParent) + 1 > SiblingLimit) {
            C.Retval = UvoRcNoSpace;
            return 0;
        }
        element->Parent = newParent;
        return UVO_MOVE_RECORD;
    });
}

void SuspendResume(SimUvoPipelineCall& C)
{
    const bool suspend = C.Opcode() == UvoOpSuspendElements;
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, 4)) {
            return 0;
        }
        SimUvoElement* element = Find(work, Get32(C.Buffer, at));
        if (element == nullptr) {
            C.Retval = UvoRcNoEntry;
            return 0;
        }
        // Marks this node alone. Its descendants keep their own flag, and suspending a node that
        // is already suspended succeeds without further effect.
        element->Suspended = suspend;
        return 4;
    });
}

void DeleteElements(SimUvoPipelineCall& C)
{
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_ELEMENT_GROUP_HEADER)) {
            return 0;
        }
        const uint32_t parent = Get32(C.Buffer, at);
        const uint16_t count = Get16(C.Buffer, at + 4);
        const size_t size = UVO_ELEMENT_GROUP_HEADER + 4u * count;
        if (!Fits(C, at, size)) {
            return 0;
        }
        for (uint16_t n = 0; n < count; n++) {
            const uint32_t teid = Get32(C.Buffer, at + UVO_ELEMENT_GROUP_HEADER + 4u * n);
            const SimUvoElement* element = Find(work, teid);
            if (element == nullptr || element->Parent != parent) {
                C.Retval = UvoRcNoEntry;
                return 0;
            }
            // Children are counted in the working copy, so one command can clear a branch from the
            // bottom up: a first group removes the leaves, and a later group their parent. In the
            // opposite order the parent is refused and the whole command is undone.
            if (element->Type == UvoElemRoot || Children(work, teid) != 0) {
                C.Retval = UvoRcInvalid;  // a port's root, or a node that still has children
                return 0;
            }
            std::erase_if(work.Elements, [&](const SimUvoElement& e) { return e.Teid == teid; });
        }
        return size;
    });
}

void NodeToRoot(SimUvoPipelineCall& C)
{
    std::vector<SimUvoElement> path;
    // Collects the node first and the root last. The walk ends at parent 0 or after
    // UVO_SCHED_MAX_LAYERS nodes, so the reply has a bounded size.
    for (uint32_t teid = Get32(C.D, 16); teid != 0 && path.size() < UVO_SCHED_MAX_LAYERS;) {
        const SimUvoElement* element = Find(C.State, teid);
        if (element == nullptr) {
            // Only an unknown starting node is an error. If a parent further up can't be found,
            // the path gathered so far is the answer.
            C.Retval = path.empty() ? UvoRcNoEntry : UvoRcOk;
            break;
        }
        path.push_back(*element);
        teid = element->Parent;
    }
    if (C.Retval != UvoRcOk) {
        return;
    }
    std::span<uint8_t> out = C.Reply(path.size() * UVO_ELEMENT_SIZE);
    // Writes whole records only. If the reply space is short, the nodes nearest the root are the
    // ones missing.
    for (size_t i = 0; (i + 1) * UVO_ELEMENT_SIZE <= out.size(); i++) {
        PutElement(out, i * UVO_ELEMENT_SIZE, path[i]);
    }
}

void MapNodes(SimUvoPipelineCall& C)
{
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_MAP_RECORD)) {
            return 0;
        }
        SimUvoElement* element = Find(work, Get32(C.Buffer, at));
        if (element == nullptr) {
            C.Retval = UvoRcNoEntry;
            return 0;
        }
        element->MapNumber = C.Buffer[at + 4];
        return UVO_MAP_RECORD;
    });
}

void QueryPortEts(SimUvoPipelineCall& C)
{
    const SimUvoElement* root = Find(C.State, Get32(C.D, 16));
    if (root == nullptr || root->Type != UvoElemRoot) {
        C.Retval = UvoRcNoEntry;
        return;
    }
    // The 32 bytes are eight TEIDs of 4 bytes. Checking up front lets both loops below write all
    // eight slots without further tests.
    if (C.Capacity < UVO_PORT_ETS_TC_TEIDS + 32) {
        C.Retval = UvoRcNoMemory;
        return;
    }
    std::span<uint8_t> out = C.Reply(C.Capacity);
    Put32(out, 0, root->Teid);
    size_t tc = 0;
    for (const SimUvoElement& element : C.State.Elements) {
        // Slots are handed out in the order the TCs stand in Elements. With two TCs, bits 0 and 1
        // of byte 4 are set, slots 0 and 1 hold their TEIDs, and the last loop marks slots 2 to 7
        // with UVO_NO_TEID.
        if (element.Parent == root->Teid && element.Type == UvoElemTc && tc < 8) {
            out[4] = static_cast<uint8_t>(out[4] | 1u << tc);
            Put32(out, UVO_PORT_ETS_TC_TEIDS + 4 * tc++, element.Teid);
        }
    }
    for (; tc < 8; tc++) {
        Put32(out, UVO_PORT_ETS_TC_TEIDS + 4 * tc, UVO_NO_TEID);
    }
}

// Reports as many items done as were asked for, without reading the list or changing state. The
// count sits in bytes 16-17 and the answer in 18-19, as with Items.
void AcceptItems(SimUvoPipelineCall& C) { Put16(C.D, 18, Get16(C.D, 16)); }

// ---- rate-limit profiles ----

SimUvoRlProfile* FindProfile(SimUvoPfPipeline& P, uint8_t Level, uint8_t Type, uint16_t Id)
{
    for (SimUvoRlProfile& profile : P.Profiles) {
        if (profile.Level == Level && profile.Type == Type && profile.Id == Id) {
            return &profile;
        }
    }
    return nullptr;
}

// Serves add, remove and query. The checks on level and type come first for all three, and an
// opcode that is neither add nor remove is answered as a query.
void Profiles(SimUvoPipelineCall& C)
{
    const uint16_t opcode = C.Opcode();
    Items(C, [&](SimUvoPfPipeline& work, size_t at) -> size_t {
        if (!Fits(C, at, UVO_RL_PROFILE_RECORD)) {
            return 0;
        }
        const uint8_t level = C.Buffer[at];
        const uint8_t type = C.Buffer[at + 1] & 0x3;
        const uint16_t id = Get16(C.Buffer, at + 2);
        // Levels count from 1 here, unlike node layers, so the value equal to the depth is still
        // valid. The mask above leaves types 0 to 3, of which 3 is refused.
        if (level < 1 || level > Layers(C) || type > 2) {
            C.Retval = UvoRcInvalid;
            return 0;
        }
        if (opcode == UvoOpAddRlProfiles) {
            const auto used = std::count_if(work.Profiles.begin(), work.Profiles.end(), [&](const SimUvoRlProfile& p) {
                return p.Level == level && p.Type == type;
            });
            if (used >= ProfilesPerLayer) {
                C.Retval = UvoRcNoSpace;
                return 0;
            }
            uint16_t fresh = 1;
            // Takes the lowest free id from 1 upwards: with 1, 2 and 4 in use the new profile gets
            // 3. The limit above guarantees a free id among the first sixteen, so the search ends.
            while (FindProfile(work, level, type, fresh) != nullptr) {
                fresh++;
            }
            work.Profiles.push_back({level, type, fresh, Get16(C.Buffer, at + 4), Get16(C.Buffer, at + 6),
                                     Get16(C.Buffer, at + 8), Get16(C.Buffer, at + 10)});
            // The id sent by the caller is ignored on add. The chosen one is returned in the same
            // field, where later queries and removals expect it.
            Put16(C.Buffer, at + 2, fresh);
            return UVO_RL_PROFILE_RECORD;
        }
        SimUvoRlProfile* profile = FindProfile(work, level, type, id);
        if (profile == nullptr) {
            C.Retval = UvoRcNoEntry;
            return 0;
        }
        if (opcode == UvoOpRemoveRlProfiles) {
            std::erase(work.Profiles, *profile);
        } else {
            Put16(C.Buffer, at + 4, profile->BurstSize);
            Put16(C.Buffer, at + 6, profile->Multiplier);
            Put16(C.Buffer, at + 8, profile->WakeUp);
            Put16(C.Buffer, at + 10, profile->Encoding);
        }
        return UVO_RL_PROFILE_RECORD;
    });
}

// ---- LAN queues ----

void AddLanQueues(SimUvoPipelineCall& C)
{
    const uint8_t groups = C.D[16];
    // Works like Items but with its own loop, because the group count is a single byte and no
    // count of finished items is answered. A return before the end leaves the tree in C.State as
    // it was.
    SimUvoPfPipeline work = C.State;
    size_t at = 0;
    for (uint8_t group = 0; group < groups; group++) {
        if (!Fits(C, at, UVO_LAN_GROUP_HEADER)) {
            return;
        }
        const uint32_t parentTeid = Get32(C.Buffer, at);
        const uint8_t count = C.Buffer[at + 4];
        const size_t size = UVO_LAN_GROUP_HEADER + count * UVO_LAN_QUEUE_ENTRY;
        if (!Fits(C, at, size)) {
            return;
        }
        const SimUvoElement* parent = Find(work, parentTeid);
        // Leaves belong on the last layer, so the parent must sit on the one before it: with 9
        // layers the parent is on layer 7 and the queues on layer 8.
        if (parent == nullptr || parent->Layer + 2 != Layers(C)) {
            C.Retval = parent == nullptr ? UvoRcNoEntry : UvoRcInvalid;  // queues hang from queue-group nodes
            return;
        }
        if (Children(work, parentTeid) + count > SiblingLimit) {
            C.Retval = UvoRcNoSpace;
            return;
        }
        const SimUvoElement base = *parent;
        for (uint8_t n = 0; n < count; n++) {
            const size_t entry = at + UVO_LAN_GROUP_HEADER + n * UVO_LAN_QUEUE_ENTRY;
            SimUvoElement leaf;
            leaf.Parent = parentTeid;
            leaf.Teid = NewTeid(C, work);
            leaf.Type = UvoElemLeaf;
            // The entry carries the element's bytes 8-23 from offset 32.
            TakeSections(C.Buffer, entry + UVO_LAN_QUEUE_ELEMENT - 8, leaf);
            leaf.Lport = base.Lport;
            leaf.Layer = static_cast<uint8_t>(base.Layer + 1);
            // DisableLanQueues finds the leaf by this id together with its parent, not by TEID.
            // The TEID goes back to the caller in the entry below.
            leaf.QueueId = Get16(C.Buffer, entry);
            work.Elements.push_back(leaf);
            Put32(C.Buffer, entry + 4, leaf.Teid);
            SimUvoLanQueueAdded(C.Device.Registers,
                                std::span<const uint8_t>(C.Buffer).subspan(entry + UVO_LAN_QUEUE_CONTEXT, UVO_LAN_CONTEXT_SIZE));
        }
        at += size;
    }
    C.State = std::move(work);
    C.Changed = true;
}

void DisableLanQueues(SimUvoPipelineCall& C)
{
    const uint8_t groups = C.D[17];
    if (C.Buffer.empty()) {
        return;  // a VM or VF reset without queues
    }
    SimUvoPfPipeline work = C.State;
    size_t at = 0;
    for (uint8_t group = 0; group < groups; group++) {
        if (!Fits(C, at, UVO_LAN_DISABLE_HEADER)) {
            return;
        }
        const uint32_t parent = Get32(C.Buffer, at);
        const uint8_t count = C.Buffer[at + 4];
        // Groups start on 4-byte boundaries, so the step to the next one is rounded up: 14 becomes
        // 16, and 16 stays. The length check below uses the unrounded size, so the last group may
        // leave out its padding.
        const size_t size = (UVO_LAN_DISABLE_HEADER + 2u * count + 3) & ~size_t{3};
        if (!Fits(C, at, UVO_LAN_DISABLE_HEADER + 2u * count)) {
            return;
        }
        for (uint8_t n = 0; n < count; n++) {
            const uint16_t queue = Get16(C.Buffer, at + UVO_LAN_DISABLE_HEADER + 2u * n);
            const auto it = std::find_if(work.Elements.begin(), work.Elements.end(), [&](const SimUvoElement& e) {
                return e.Parent == parent && e.Type == UvoElemLeaf && e.QueueId == queue;
            });
            // A queue named twice fails on its second mention, since the first has already removed
            // the leaf from the working copy. The return then drops the removals of all groups.
            if (it == work.Elements.end()) {
                C.Retval = UvoRcNoEntry;
                return;
            }
            work.Elements.erase(it);
        }
        at += size;
    }
    C.State = std::move(work);
    C.Changed = true;
}

void LanQueues0C32(SimUvoPipelineCall& C) { Put32(C.D, 20, 0); }

// ---- RSS ----

SimUvoVsi* RssVsi(SimUvoPipelineCall& C)
{
    // The word carries both a valid bit and the VSI number. Without the bit no VSI matches, and a
    // VSI marked Kept is passed over even when its number fits.
    const uint16_t word = Get16(C.D, 16);
    for (SimUvoVsi& vsi : C.State.Vsis) {
        if ((word & UVO_VSI_NUMBER_VALID) != 0 && vsi.Number == (word & UVO_VSI_NUMBER_MASK) && !vsi.Kept) {
            return &vsi;
        }
    }
    // Sets the error itself, so RssKey and RssLut just return on null. The pointer they get on
    // success leads into C.State directly, and their writes take effect at once.
    C.Retval = UvoRcNoEntry;
    return nullptr;
}

// Entries of the table a descriptor word names; 0 for none.
size_t LutSize(uint16_t Word)
{
    // Bits 0-1 give the table type and bits 2-3 the size code. Word 0 means 64 entries, 1 means
    // 128, 9 (type 1, code 2) means 2048 and 6 (type 2, code 1) means 512. Other pairs yield 0,
    // which RssLut refuses.
    const uint16_t type = Word & 0x3;
    const uint16_t code = (Word >> 2) & 0x3;
    if (type == 0 && code == 0) {
        return 64;
    }
    if (type == 1) {
        return code == 2 ? 2048 : code == 0 ? 128 : 0;
    }
    return type == 2 && code == 1 ? 512 : 0;
}

void RssKey(SimUvoPipelineCall& C)
{
    SimUvoVsi* vsi = RssVsi(C);
    if (vsi == nullptr) {
        return;
    }
    if (C.Opcode() == UvoOpSetRssKey) {
        if (C.Buffer.size() < UVO_RSS_KEY_SIZE) {
            C.Retval = UvoRcInvalid;
            return;
        }
        vsi->RssKey.assign(C.Buffer.begin(), C.Buffer.begin() + UVO_RSS_KEY_SIZE);
        C.Changed = true;
        return;
    }
    std::vector<uint8_t> key = vsi->RssKey;
    // A VSI whose key was never set answers zeros at full length. The resize acts on a copy, so a
    // read leaves the stored key alone.
    key.resize(UVO_RSS_KEY_SIZE, 0);
    std::span<uint8_t> out = C.Reply(UVO_RSS_KEY_SIZE);
    std::copy(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
}

void RssLut(SimUvoPipelineCall& C)
{
    SimUvoVsi* vsi = RssVsi(C);
    if (vsi == nullptr) {
        return;
    }
    const uint16_t word = Get16(C.D, 18);
    const size_t size = LutSize(word);
    if (size == 0) {
        C.Retval = UvoRcInvalid;
        return;
    }
    if (C.Opcode() == UvoOpSetRssLut) {
        if (C.Buffer.size() < size) {
            C.Retval = UvoRcInvalid;
            return;
        }
        // Tables are stored under the whole descriptor word, not just its type and size bits, so a
        // read finds a table only through the same word that set it. Removing the old entry first
        // keeps one table per word.
        std::erase_if(vsi->Luts, [&](const auto& lut) { return lut.first == word; });
        vsi->Luts.emplace_back(
            word, std::vector<uint8_t>(C.Buffer.begin(), C.Buffer.begin() + static_cast<std::ptrdiff_t>(size)));
        C.Changed = true;
        return;
    }
    std::vector<uint8_t> table;
    for (const auto& lut : vsi->Luts) {
        table = lut.first == word ? lut.second : table;
    }
    // With no table stored for this word, the answer is all zeros in the size the word asks for.
    table.resize(size, 0);
    std::span<uint8_t> out = C.Reply(size);
    std::copy(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
}

// Several opcodes share a handler, which tells them apart through C.Opcode(). The flag is true for
// exactly those entries served through Items or AcceptItems, where bytes 16-17 hold an item count.
constexpr SimUvoPipelineEntry SchedHandlers[] = {
    {UvoOpGetTopology, GetTopology, false},
    {UvoOpAddElements, AddElements, true},
    {UvoOpConfigureElements, ConfigureElements, true},
    {UvoOpQueryElements, QueryElements, true},
    {UvoOpMoveElements, MoveElements, true},
    {UvoOpSuspendElements, SuspendResume, true},
    {UvoOpResumeElements, SuspendResume, true},
    {UvoOpQueryPortEts, QueryPortEts, false},
    {UvoOpDeleteElements, DeleteElements, true},
    {UvoOpAddRlProfiles, Profiles, true},
    {UvoOpQueryRlProfiles, Profiles, true},
    {UvoOpQuerySchedulerResources, QueryResources, false},
    {UvoOpNodeToRoot, NodeToRoot, false},
    {UvoOpMapNodes, MapNodes, true},
    {UvoOpRemoveRlProfiles, Profiles, true},
    {UvoOpElementList0416, AcceptItems, true},
    {UvoOpElementList0419, AcceptItems, true},
    {UvoOpAddLanQueues, AddLanQueues, false},
    {UvoOpDisableLanQueues, DisableLanQueues, false},
    {UvoOpLanQueues0C32, LanQueues0C32, false},
    {UvoOpSetRssKey, RssKey, false},
    {UvoOpGetRssKey, RssKey, false},
    {UvoOpSetRssLut, RssLut, false},
    {UvoOpGetRssLut, RssLut, false},
};

}  // namespace

std::span<const SimUvoPipelineEntry> SimUvoSchedHandlers() { return SchedHandlers; }

}  // namespace sim

// The simulated module-7 firmware's pipeline state: each PF's part and its file, the
// adapter's fault knobs, the defaults a PF starts with, the dispatch of the pipeline's
// opcodes with the refusal and short-"done" knobs, and the text vornsim show prints.
#include "sim/uvo/uvo_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "sim/core/le_fields.h"
#include "sim/core/state_file.h"
#include "sim/sim_host.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_package_fw.h"

namespace sim {

namespace {

using nlohmann::json;

// 4u << 20 is 4,194,304 bytes. SimUvoLoadPipeline hands it to the state-file read as the limit.
constexpr uint64_t MaxPipelineFile = 4u << 20;  // a PF's part, however many rules it holds
// Eight PFs of 96 fill the 768 exactly: PF 0 starts at VSI 0, PF 2 at 192 and PF 7 at 672.
constexpr uint16_t VsisPerPf = 96;  // each PF numbers its VSIs in its own range of the 768
// In switch mode a PF's default part gets a tree for each of the logical ports 0 to 3 and one more
// for ServicePort. Otherwise it gets a single tree, on the port numbered like the PF.
constexpr uint8_t SwitchModeLports = 4;
constexpr uint8_t ServicePort = 8;
// Goes with the "& 7" masks on PF numbers below: PFs run from 0 to 7.
constexpr uint8_t MaxPfs = 8;
constexpr uint32_t QueuesPerPf = 64;
constexpr uint32_t SchedClock446MHz = 2;

// Always returns false, so that a failing caller can set the text and return in one statement.
// Error may be null, and the text is then dropped.
bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}


// Reads the whole of Text as one number from 0 to Max; on failure *Value keeps what it had. Base 0
// lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
bool ParseNumber(const std::string& Text, uint64_t Max, uint64_t* Value)
{
    // strtoull accepts a minus sign and wraps the result into a large positive number, so a
    // leading one is turned down first.
    if (Text.empty() || Text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(Text.c_str(), &end, 0);
    // A character left over fails the parse, as in "12x", and so does text with no digits, where
    // end stays at the start. A number too large for 64 bits comes back as the largest value,
    // which is above both limits used here.
    if (*end != '\0' || value > Max) {
        return false;
    }
    *Value = value;
    return true;
}

// ---- JSON of a PF's part ----

json ElementsJson(const std::vector<SimUvoElement>& Elements)
{
    // Each element becomes an array of 16 values without names. The position is the only key, so a
    // change of order here must be made in ElementsFrom too, or files load with their fields
    // swapped.
    json out = json::array();
    for (const SimUvoElement& e : Elements) {
        out.push_back({e.Parent, e.Teid, e.Type, e.Valid, e.Generic, e.Flags, e.CirId, e.CirWeight, e.EirId,
                       e.EirWeight, e.SrlId, e.Lport, e.Layer, e.MapNumber, e.Suspended, e.QueueId});
    }
    return out;
}

std::vector<SimUvoElement> ElementsFrom(const json& In)
{
    // Reads by the positions ElementsJson writes. at() throws when an array is too short, and
    // SimUvoLoadPipeline turns that into an error for the file.
    std::vector<SimUvoElement> out;
    for (const json& e : In) {
        SimUvoElement element;
        element.Parent = e.at(0);
        element.Teid = e.at(1);
        element.Type = e.at(2);
        element.Valid = e.at(3);
        element.Generic = e.at(4);
        element.Flags = e.at(5);
        element.CirId = e.at(6);
        element.CirWeight = e.at(7);
        element.EirId = e.at(8);
        element.EirWeight = e.at(9);
        element.SrlId = e.at(10);
        element.Lport = e.at(11);
        element.Layer = e.at(12);
        element.MapNumber = e.at(13);
        element.Suspended = e.at(14);
        element.QueueId = e.at(15);
        out.push_back(element);
    }
    return out;
}

std::string PipelineText(const SimUvoPfPipeline& P)
{
    // Profiles, rules, resources and mirrors are arrays read back by position in PipelineFrom;
    // VSIs and the LLDP state are objects read by name. A field added to a struct has to be added
    // in both functions, or it is lost between two commands.
    json profiles = json::array();
    for (const SimUvoRlProfile& p : P.Profiles) {
        profiles.push_back({p.Level, p.Type, p.Id, p.BurstSize, p.Multiplier, p.WakeUp, p.Encoding});
    }
    json vsis = json::array();
    for (const SimUvoVsi& v : P.Vsis) {
        vsis.push_back({{"number", v.Number}, {"flags", v.Flags}, {"default", v.Default}, {"kept", v.Kept},
                        {"info", v.Info}, {"rss_key", v.RssKey}, {"luts", v.Luts}});
    }
    json rules = json::array();
    for (const SimUvoRule& r : P.Rules) {
        rules.push_back({r.Index, r.Type, r.Recipe, r.Source, r.Action, r.Header, r.Packet});
    }
    json resources = json::array();
    for (const SimUvoResource& r : P.Resources) {
        resources.push_back({r.Type, r.Id, r.Members, r.Actions});
    }
    json mirrors = json::array();
    for (const SimUvoMirrorRule& m : P.Mirrors) {
        mirrors.push_back({m.Id, m.Type, m.Destination, m.Vsis});
    }
    const SimUvoLldp& l = P.Lldp;
    const json lldp = {{"agent", l.AgentRunning}, {"dcbx", l.DcbxRunning}, {"events", l.MibEvents},
                       {"local", l.LocalMib},     {"remote", l.RemoteMib},  {"cee", l.CeeRecord},
                       {"pfc_mode", l.PfcMode},   {"dcb", l.DcbEnabled},    {"value_0301", l.Value0301}};
    // The two recipe maps have numbers as keys, which JSON objects cannot have, so the library
    // writes them as arrays of [key, value] pairs. PipelineFrom gets the same map types back from
    // that form.
    const json root = {{"next_teid", P.NextTeid},
                       {"next_rule", P.NextRule},
                       {"elements", ElementsJson(P.Elements)},
                       {"profiles", profiles},
                       {"vsis", vsis},
                       {"rules", rules},
                       {"resources", resources},
                       {"mirrors", mirrors},
                       {"storm", {P.StormBroadcast, P.StormMulticast, P.StormControl}},
                       {"port", {P.PortFlags, P.PortVsi}},
                       {"lldp", lldp},
                       {"recipes", P.Recipes},
                       {"profile_recipes", P.ProfileRecipes}};
    return root.dump() + "\n";
}

SimUvoPfPipeline PipelineFrom(const json& Root)
{
    // The inverse of PipelineText. A missing key or a value of the wrong JSON type throws out of
    // here; nothing is caught before SimUvoLoadPipeline.
    SimUvoPfPipeline p;
    p.NextTeid = Root.at("next_teid");
    p.NextRule = Root.at("next_rule");
    p.Elements = ElementsFrom(Root.at("elements"));
    for (const json& r : Root.at("profiles")) {
        p.Profiles.push_back({r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5), r.at(6)});
    }
    for (const json& v : Root.at("vsis")) {
        SimUvoVsi vsi;
        vsi.Number = v.at("number");
        vsi.Flags = v.at("flags");
        vsi.Default = v.at("default");
        vsi.Kept = v.at("kept");
        vsi.Info = v.at("info").get<std::vector<uint8_t>>();
        // Holds Info at exactly UVO_VSI_PROPERTIES bytes whatever the file has: a shorter array is
        // filled with zeros, a longer one is cut.
        vsi.Info.resize(UVO_VSI_PROPERTIES, 0);
        vsi.RssKey = v.at("rss_key").get<std::vector<uint8_t>>();
        vsi.Luts = v.at("luts").get<std::vector<std::pair<uint16_t, std::vector<uint8_t>>>>();
        p.Vsis.push_back(std::move(vsi));
    }
    for (const json& r : Root.at("rules")) {
        SimUvoRule rule{r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), {}, {}};
        rule.Header = r.at(5).get<std::array<uint8_t, 16>>();
        // The packet is optional: a rule of six values loads with an empty Packet, which is also
        // how a basic rule looks.
        if (r.size() > 6) {
            rule.Packet = r.at(6).get<std::vector<uint8_t>>();
        }
        p.Rules.push_back(rule);
    }
    for (const json& r : Root.at("resources")) {
        p.Resources.push_back(
            {r.at(0), r.at(1), r.at(2).get<std::vector<uint16_t>>(), r.at(3).get<std::vector<uint32_t>>()});
    }
    for (const json& m : Root.at("mirrors")) {
        p.Mirrors.push_back({m.at(0), m.at(1), m.at(2), m.at(3).get<std::vector<uint16_t>>()});
    }
    p.StormBroadcast = Root.at("storm").at(0);
    p.StormMulticast = Root.at("storm").at(1);
    p.StormControl = Root.at("storm").at(2);
    p.PortFlags = Root.at("port").at(0);
    p.PortVsi = Root.at("port").at(1);
    const json& l = Root.at("lldp");
    p.Lldp.AgentRunning = l.at("agent");
    p.Lldp.DcbxRunning = l.at("dcbx");
    p.Lldp.MibEvents = l.at("events");
    p.Lldp.LocalMib = l.at("local").get<std::vector<uint8_t>>();
    p.Lldp.RemoteMib = l.at("remote").get<std::vector<uint8_t>>();
    p.Lldp.CeeRecord = l.at("cee").get<std::vector<uint8_t>>();
    p.Lldp.PfcMode = l.at("pfc_mode");
    p.Lldp.DcbEnabled = l.at("dcb");
    p.Lldp.Value0301 = l.at("value_0301");
    // Both maps hang on the one key. Without "recipes" they stay empty, but with it
    // "profile_recipes" must be there as well, or at() throws and the load fails.
    if (Root.contains("recipes")) {
        p.Recipes = Root.at("recipes").get<std::map<uint16_t, std::vector<uint8_t>>>();
        p.ProfileRecipes = Root.at("profile_recipes").get<std::map<uint16_t, uint64_t>>();
    }
    return p;
}

}  // namespace

// Builds a chain with one element per layer, each the parent of the next. With Layers 9 and
// FromLayer 0 that is root, TC, entry point, generic nodes at layers 3 to 7 and a leaf at layer 8;
// with Layers 5 only layer 3 is generic. If FromLayer is not below Layers, nothing is added.
void SimUvoAddDefaultBranch(SimUvoPfPipeline& P, uint8_t Pf, uint8_t Lport, uint8_t Layers, uint8_t FromLayer,
                            uint32_t Parent)
{
    uint32_t parent = Parent;
    for (uint8_t layer = FromLayer; layer < Layers; layer++) {
        SimUvoElement element;
        element.Parent = parent;
        // The upper half tells the PFs apart and the lower half counts within the PF: PF 0 starts
        // at 0x10001, PF 1 at 0x20001. The counter is saved with the part, so later commands go on
        // from where it stood.
        element.Teid = 0x10000u * (Pf + 1u) + P.NextTeid++;
        // The tests run from the top, so layers 0 to 2 have fixed types, and the test for the last
        // layer matters only from layer 3 on.
        element.Type = layer == 0                ? UvoElemRoot
                       : layer == 1              ? UvoElemTc
                       : layer == 2              ? UvoElemEntryPoint
                       : layer + 1 == Layers     ? UvoElemLeaf
                                                 : UvoElemGeneric;
        element.Valid = 0x07;
        element.CirWeight = 4;
        element.EirWeight = 4;
        element.Lport = Lport;
        element.Layer = layer;
        P.Elements.push_back(element);
        parent = element.Teid;
    }
}

namespace {

// A port's tree as the firmware starts it: root, TC, entry point at layer 2, generic
// nodes, and a default leaf at the last layer.
void AddDefaultTree(SimUvoPfPipeline& P, uint8_t Pf, uint8_t Lport, uint8_t Layers)
{
    // A root has no parent, which is stored as parent TEID 0. No element made here gets that TEID,
    // as the PF's part of it starts at 0x10000.
    SimUvoAddDefaultBranch(P, Pf, Lport, Layers, 0, 0);
}

// Searches the four handler tables in turn, and the first entry with the opcode wins. Null tells
// the callers that the opcode is not one of the pipeline's.
const SimUvoPipelineEntry* FindEntry(uint16_t Opcode)
{
    for (std::span<const SimUvoPipelineEntry> table :
         {SimUvoSwitchHandlers(), SimUvoSchedHandlers(), SimUvoDcbHandlers(), SimUvoRecipeHandlers()}) {
        for (const SimUvoPipelineEntry& entry : table) {
            if (entry.Opcode == Opcode) {
                return &entry;
            }
        }
    }
    return nullptr;
}

}  // namespace

// ---- knobs ----

SimUvoPipelineKnobs* SimUvoKnobsOf(SimSession& Session, const SimFunction& Function)
{
    // The pointer returned leads into the lead function's own description, not to a copy, so a
    // change made through it holds for every function of the adapter. That is why the const is
    // cast away.
    SimFunction& lead = const_cast<SimFunction&>(UvoAdapterLead(Session.Host, Function));
    return lead.Uvo.Present ? &lead.Uvo.Pipeline : nullptr;
}

// These names must stay in step with the branches of SimUvoApplyPipelineKnob: a name listed only
// here would end there as an unknown knob.
bool SimUvoIsPipelineKnob(const std::string& Field)
{
    return Field == "refuse" || Field == "short_done" || Field == "hostile" || Field == "sched_layers" ||
           Field == "dcbx" || Field == "nvm_package" || Field == "dvm";
}

bool SimUvoApplyPipelineKnob(SimUvoPipelineKnobs& Knobs, const std::string& Field, const std::string& Value,
                             std::string* Reason)
{
    // Writes through Reason without a null check, so callers must pass a string. It always returns
    // false, which lets the branches below return its result directly.
    auto bad = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Field + " (expected " + Expected + ")";
        return false;
    };
    if (Field == "refuse" || Field == "short_done") {
        // OPCODE:N, and for a refusal an optional :RC; "off" clears the knob.
        const bool refuse = Field == "refuse";
        // Only the count is cleared. The opcode and return code stay but have no effect, because
        // SimUvoTakeCommandFault looks at the count first.
        if (Value == "off") {
            (refuse ? Knobs.RefuseCount : Knobs.ShortDoneCount) = 0;
            return true;
        }
        std::vector<std::string> parts;
        size_t start = 0;
        // Splits at every colon and keeps empty parts: "0x10:2:5" gives three parts, "0x10:" gives
        // "0x10" and "". An empty part then fails in ParseNumber, and an empty Value gives a
        // single part, which is too few.
        for (size_t colon = Value.find(':'); ; colon = Value.find(':', start)) {
            parts.push_back(Value.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) {
                break;
            }
            start = colon + 1;
        }
        uint64_t opcode = 0;
        uint64_t count = 0;
        // The code a refusal answers with when the value has no third part.
        uint64_t retval = UvoRcInvalid;
        // Everything is parsed into locals first, so a bad value leaves the knobs as they were.
        // The limits make the narrowing casts below lossless. A refusal with code 0 is turned
        // down, while a count of 0 is accepted and works like "off".
        if (parts.size() < 2 || parts.size() > (refuse ? 3u : 2u) || !ParseNumber(parts[0], 0xFFFF, &opcode) ||
            !ParseNumber(parts[1], UINT32_MAX, &count) ||
            (parts.size() == 3 && !ParseNumber(parts[2], 0xFFFF, &retval)) || (refuse && retval == 0)) {
            return bad(refuse ? "OPCODE:N[:RC] or off" : "OPCODE:N or off");
        }
        if (refuse) {
            Knobs.RefuseOpcode = static_cast<uint16_t>(opcode);
            Knobs.RefuseCount = static_cast<uint32_t>(count);
            Knobs.RefuseRetval = static_cast<uint16_t>(retval);
        } else {
            Knobs.ShortDoneOpcode = static_cast<uint16_t>(opcode);
            Knobs.ShortDoneCount = static_cast<uint32_t>(count);
        }
        return true;
    }
    if (Field == "hostile") {
        return SimUvoParseHostile(Value, &Knobs.Hostile)
                   ? true
                   : bad("none, switch_elements_overflow, service_port_25, service_port_no_switch, layers_0, "
                         "layers_10, branch_10, branches_9 or package_list_8");
    }
    if (Field == "sched_layers") {
        // The comma operator stores the number and then yields true. The layer count shapes a
        // default tree only when that tree is built, so a PF whose file already exists keeps the
        // elements saved in it.
        return Value == "9" || Value == "5" ? (Knobs.SchedLayers = static_cast<uint8_t>(Value[0] - '0'), true)
                                            : bad("9 or 5");
    }
    if (Field == "nvm_package") {
        return SimUvoParsePackageVersion(Value, &Knobs.NvmPackage) ? true : bad("A.B.C.D");
    }
    if (Field == "dvm") {
        // The comparison runs before the assignment, so Dvm becomes true for "on" and false for
        // "off", and the comma yields true either way.
        return Value == "on" || Value == "off" ? (Knobs.Dvm = Value == "on", true) : bad("on or off");
    }
    if (Field == "dcbx") {
        return Value == "ieee" || Value == "cee" ? (Knobs.Cee = Value == "cee", true) : bad("ieee or cee");
    }
    *Reason = "unknown pipeline knob \"" + Field + "\"";
    return false;
}

// ---- a PF's part ----

std::filesystem::path SimUvoPipelineFile(const std::filesystem::path& AdapterDirectory, uint8_t Pf)
{
    return AdapterDirectory / ("pipeline-pf" + std::to_string(Pf) + ".json");
}

// Builds the part in memory only; nothing is written here. The result depends on the device ID,
// the PF and the SchedLayers knob, so until a file is saved, a change of that knob shows at the
// next load.
SimUvoPfPipeline SimUvoDefaultPipeline(const SimFunction& Function, uint8_t Pf, const SimUvoPipelineKnobs& Knobs)
{
    SimUvoPfPipeline p;
    SimUvoVsi own;
    own.Number = static_cast<uint16_t>(Pf * VsisPerPf);
    own.Default = true;
    p.Vsis.push_back(own);
    const bool switchMode = UvoSwitchModeDevice(Function.DeviceId);
    std::vector<uint8_t> lports;
    if (switchMode) {
        for (uint8_t lport = 0; lport < SwitchModeLports; lport++) {
            lports.push_back(lport);
        }
        // The service port comes last, and the order matters: TEIDs are given out tree by tree.
        // With 9 layers PF 0's port 0 takes 0x10001 to 0x10009, and port 1's root is 0x1000a.
        lports.push_back(ServicePort);
    } else {
        lports.push_back(Pf);
    }
    for (uint8_t lport : lports) {
        AddDefaultTree(p, Pf, lport, Knobs.SchedLayers);
    }
    return p;
}

bool SimUvoLoadPipeline(const std::filesystem::path& AdapterDirectory, const SimFunction& Function, uint8_t Pf,
                        const SimUvoPipelineKnobs& Knobs, SimUvoPfPipeline* Pipeline, std::string* Error)
{
    const std::filesystem::path path = SimUvoPipelineFile(AdapterDirectory, Pf);
    std::vector<uint8_t> bytes;
    bool missing = false;
    if (!SimReadStateFile(path, MaxPipelineFile, &bytes, &missing, Error)) {
        // Only a missing file means the default. Any other read failure is reported, so that a
        // damaged part is not quietly replaced by a fresh one.
        if (missing) {
            *Pipeline = SimUvoDefaultPipeline(Function, Pf, Knobs);
            return true;
        }
        return false;
    }
    // One handler covers text that is not JSON as well as JSON of the wrong shape. PipelineFrom
    // throws before the assignment, so *Pipeline is unchanged on failure.
    try {
        *Pipeline = PipelineFrom(json::parse(bytes.begin(), bytes.end()));
    } catch (const std::exception& error) {
        return Fail(Error, path.string() + ": " + error.what());
    }
    return true;
}

bool SimUvoSavePipeline(const std::filesystem::path& AdapterDirectory, uint8_t Pf, const SimUvoPfPipeline& Pipeline,
                        std::string* Error)
{
    return WriteFileAtomically(SimUvoPipelineFile(AdapterDirectory, Pf), PipelineText(Pipeline), Error);
}

void SimUvoResetPipeline(const std::filesystem::path& AdapterDirectory, uint8_t Pf)
{
    // Errors go into code and are ignored, since a PF without a file is the normal case and
    // already in its reset state.
    std::error_code code;
    for (uint8_t pf = 0; pf < MaxPfs; pf++) {
        if (Pf == 0xFF || pf == Pf) {
            std::filesystem::remove(SimUvoPipelineFile(AdapterDirectory, pf), code);
        }
    }
}

void SimUvoPipelineResetRegisters(const SimFunction& Function, std::map<uint32_t, uint32_t>& Registers)
{
    // Each PF owns 64 transmit and 64 receive queues of its own and a region of four.
    const uint32_t pf = Function.Function & 7u;
    // For function 2 the queues run from 128 to 191, and the register holds 191 in the bits from
    // 16 up and 128 in the low ones. The region below uses the same layout: 11 above and 8 below.
    const uint32_t first = pf * QueuesPerPf;
    const uint32_t last = first + QueuesPerPf - 1;
    Registers[UVO_REG_TX_QALLOC] = UVO_QALLOC_VALID | last << 16 | first;
    Registers[UVO_REG_RX_QALLOC] = UVO_QALLOC_VALID | last << 16 | first;
    Registers[UVO_REG_QUEUE_REGION] = UVO_QALLOC_VALID | (pf * 4 + 3) << 16 | pf * 4;
    Registers[UVO_REG_SCHED_CLOCK] = SchedClock446MHz << UVO_SCHED_CLOCK_SHIFT;
    Registers[UVO_REG_DCBX_STATUS] = UVO_DCBX_DONE;
}

// ---- one command ----

uint16_t SimUvoPipelineCall::Opcode() const { return le::Get16(D, 2); }

std::span<uint8_t> SimUvoPipelineCall::Reply(size_t Length)
{
    // Clears the buffer to zeros and cuts the reply to what the caller has room for, so a handler
    // must go by the size of the span, not by the Length it asked for. The span views Buffer
    // itself, and another Reply makes it invalid.
    Buffer.assign(std::min(Length, Capacity), 0);
    return Buffer;
}

bool SimUvoPipelineCall::SwitchMode() const { return UvoSwitchModeDevice(Device.Function.DeviceId); }

// Follows the order of the root elements in State. For a default part in switch mode that is 0, 1,
// 2, 3 and 8.
std::vector<uint8_t> SimUvoPipelineCall::Lports() const
{
    std::vector<uint8_t> lports;
    for (const SimUvoElement& element : State.Elements) {
        if (element.Type == UvoElemRoot) {
            lports.push_back(element.Lport);
        }
    }
    return lports;
}

// Loads the PF's part, lets the handler work on it and saves it, all within one command; no state
// is kept in memory between commands. True means that the command was answered, even if *Retval is
// an error.
bool SimUvoRunPipelineCommand(SimUvoDevice& Device, uint8_t Pf, std::array<uint8_t, 32>& Descriptor,
                              std::vector<uint8_t>& Buffer, size_t Capacity, uint16_t* Retval)
{
    const uint16_t opcode = le::Get16(Descriptor, 2);
    const SimUvoPipelineEntry* entry = FindEntry(opcode);
    if (entry == nullptr) {
        return false;
    }
    const SimUvoPipelineKnobs* found = SimUvoKnobsOf(Device.Session, Device.Function);
    // The handler gets a copy of the knobs, or the default ones if the adapter has none.
    const SimUvoPipelineKnobs knobs = found != nullptr ? *found : SimUvoPipelineKnobs{};
    SimUvoPfPipeline state;
    if (!SimUvoLoadPipeline(Device.Directory, Device.Function, Pf & 7, knobs, &state, nullptr)) {
        *Retval = UvoRcIo;  // the firmware's state cannot be read
        return true;
    }
    // The values follow the member order of SimUvoPipelineCall. The call holds state and knobs by
    // reference, so both must outlive it.
    SimUvoPipelineCall call{Device, Descriptor, Buffer, Capacity, static_cast<uint8_t>(Pf & 7), state, knobs};
    entry->Run(call);
    // Changed alone decides: a handler that alters State without setting it loses the change when
    // this function returns. If the save fails, the I/O code replaces whatever the handler
    // answered.
    if (call.Changed && !SimUvoSavePipeline(Device.Directory, call.Pf, state, nullptr)) {
        call.Retval = UvoRcIo;
    }
    *Retval = call.Retval;
    return true;
}

bool SimUvoTakeCommandFault(SimUvoDevice& Device, std::array<uint8_t, 32>& Descriptor, uint16_t* Retval)
{
    SimUvoPipelineKnobs* knobs = SimUvoKnobsOf(Device.Session, Device.Function);
    if (knobs == nullptr) {
        return false;
    }
    const uint16_t opcode = le::Get16(Descriptor, 2);
    // TakeFault comes last, so it is asked only when the knob is on and the opcode matches. A
    // refusal is tried before a short "done" if both name the same opcode.
    if (knobs->RefuseCount != 0 && knobs->RefuseOpcode == opcode &&
        Device.Session.TakeFault(knobs->RefuseCount, "faults.uvo_refuse")) {
        *Retval = knobs->RefuseRetval;
        return true;
    }
    if (knobs->ShortDoneCount != 0 && knobs->ShortDoneOpcode == opcode &&
        Device.Session.TakeFault(knobs->ShortDoneCount, "faults.uvo_short_done")) {
        const SimUvoPipelineEntry* entry = FindEntry(opcode);
        // Only commands that count items have a "done" field to falsify. For other opcodes the
        // descriptor stays as it was and the command is answered as successful without its handler
        // having run.
        if (entry != nullptr && entry->CountsItems) {
            // Answers one item fewer than asked: 5 becomes 4 and 1 becomes 0. A request for 0
            // stays at 0 instead of wrapping to 65535.
            const uint16_t asked = le::Get16(Descriptor, 16);
            le::Put16(Descriptor, 18, static_cast<uint16_t>(asked != 0 ? asked - 1 : 0));
        }
        *Retval = UvoRcOk;
        return true;
    }
    return false;
}

bool UvoWithPipeline(SimSession& Session, const SimFunction& Function, uint8_t Pf,
                     const std::function<void(SimUvoPfPipeline&)>& Work, std::string* Error)
{
    // The lambda cannot return a result, so its outcome travels in these two variables. Error
    // itself goes to WithUvoDevice, and the lambda's reason replaces it only after that call.
    bool saved = true;
    std::string reason;
    const bool done = WithUvoDevice(
        Session, Function,
        [&](SimUvoDevice& Device) {
            const SimUvoPipelineKnobs* found = SimUvoKnobsOf(Device.Session, Device.Function);
            SimUvoPfPipeline state;
            if (!SimUvoLoadPipeline(Device.Directory, Device.Function, Pf, found != nullptr ? *found : SimUvoPipelineKnobs{},
                                    &state, &reason)) {
                saved = false;
                return;
            }
            // The copy shows whether Work changed anything, so no flag is needed as in a command
            // handler. If nothing changed, nothing is written, and a PF without a file stays
            // without one.
            const SimUvoPfPipeline before = state;
            Work(state);
            if (!(state == before)) {
                saved = SimUvoSavePipeline(Device.Directory, Pf, state, &reason);
            }
        },
        Error);
    if (!saved && Error != nullptr) {
        *Error = reason;
    }
    return done && saved;
}

// ---- vornsim show ----

bool SimUvoPipelineText(const std::filesystem::path& AdapterDirectory, const SimFunction& Function,
                        const SimUvoPipelineKnobs& Knobs, std::string* Text, std::string* Error)
{
    const uint8_t pf = Function.Function & 7;
    const size_t tunnels = SimUvoOpenTunnels(AdapterDirectory, Knobs, pf);
    std::error_code code;
    // The check with an error code does not throw; a failure counts as no file. With open tunnels
    // but no file the text goes on, and the load below supplies the default part.
    if (!std::filesystem::exists(SimUvoPipelineFile(AdapterDirectory, pf), code) && tunnels == 0) {
        return true;  // no command changed this PF's part: it is the default
    }
    SimUvoPfPipeline p;
    if (!SimUvoLoadPipeline(AdapterDirectory, Function, pf, Knobs, &p, Error)) {
        return false;
    }
    char line[64];
    std::string vsis;
    for (const SimUvoVsi& vsi : p.Vsis) {
        // A default VSI is marked as such even if it is also kept.
        vsis += " " + std::to_string(vsi.Number) + (vsi.Default ? " (default)" : vsi.Kept ? " (kept)" : "");
    }
    *Text += "      pipeline: VSIs" + (vsis.empty() ? std::string(" none") : vsis) + "\n";
    std::vector<uint8_t> lports;
    for (const SimUvoElement& element : p.Elements) {
        if (element.Type == UvoElemRoot) {
            lports.push_back(element.Lport);
        }
    }
    for (uint8_t lport : lports) {
        *Text += "        scheduler port " + std::to_string(lport) + ":";
        // Goes through all elements once per layer, so nodes are grouped by layer whatever their
        // order in the vector. Layers without nodes are left out, and "(s)" marks a suspended one.
        for (uint8_t layer = 0; layer < UVO_SCHED_MAX_LAYERS; layer++) {
            std::string nodes;
            for (const SimUvoElement& element : p.Elements) {
                if (element.Lport == lport && element.Layer == layer) {
                    std::snprintf(line, sizeof(line), " 0x%x%s", element.Teid, element.Suspended ? "(s)" : "");
                    nodes += line;
                }
            }
            if (!nodes.empty()) {
                *Text += (layer == 0 ? " layer 0:" : " | layer " + std::to_string(layer) + ":") + nodes;
            }
        }
        *Text += "\n";
    }
    std::string rules;
    // Counting per recipe number gives ascending order without sorting the rules, such as " recipe
    // 0: 3, recipe 4: 1". Recipes without rules are skipped.
    for (uint16_t recipe = 0; recipe < 64; recipe++) {
        const auto count = std::count_if(p.Rules.begin(), p.Rules.end(),
                                         [&](const SimUvoRule& rule) { return rule.Recipe == recipe; });
        if (count != 0) {
            rules += (rules.empty() ? " recipe " : ", recipe ") + std::to_string(recipe) + ": " + std::to_string(count);
        }
    }
    *Text += "        rules:" + (rules.empty() ? std::string(" none") : rules) + "\n";
    std::string profiles;
    static constexpr const char* kinds[] = {"CIR", "EIR", "shared", "?"};
    for (const SimUvoRlProfile& profile : p.Profiles) {
        // Level is the layer plus one, so level 7 prints as layer 6. The mask keeps the index
        // within the four names, the last of which stands for a type that has none.
        std::snprintf(line, sizeof(line), " layer %u %s 0x%x", profile.Level - 1u, kinds[profile.Type & 3], profile.Id);
        profiles += line;
    }
    *Text += "        rate-limit profiles:" + (profiles.empty() ? std::string(" none") : profiles) + "\n";
    // What the packet pipeline holds of this PF, once anything is there.
    auto resources = [&](std::initializer_list<uint16_t> Types) {
        return std::count_if(p.Resources.begin(), p.Resources.end(), [&](const SimUvoResource& r) {
            return std::find(Types.begin(), Types.end(), r.Type) != Types.end();
        });
    };
    const auto profileIds = resources({72, 96, 104});
    const auto tcam = resources({73, 97, 105});
    const auto recipes = resources({UvoResRecipe});
    // Rules of the basic recipes are already in the counts above and do not make the packet
    // pipeline line appear; only recipes from UvoBasicRecipes up count here.
    const auto advanced = std::count_if(p.Rules.begin(), p.Rules.end(),
                                        [](const SimUvoRule& rule) { return rule.Recipe >= UvoBasicRecipes; });
    if (profileIds + tcam + recipes + advanced + tunnels != 0) {
        *Text += "        packet pipeline: profiles " + std::to_string(profileIds) + ", TCAM entries " +
                 std::to_string(tcam) + ", recipes " + std::to_string(recipes) + ", advanced rules " +
                 std::to_string(advanced) + ", open tunnels " + std::to_string(tunnels) + "\n";
    }
    return true;
}

}  // namespace sim

// The cable descriptor of a port: its host.json form ({"length": M, "pairs": ["ok",
// "open@12", ...], "tdr_never_completes": true}), its vornsim keys and the cable a PHY
// measures (an unplugged port: every pair open where the cable should start).
#include "sim/core/cable.h"

#include <nlohmann/json.hpp>

#include "sim/sim_json_fields.h"

namespace sim {

namespace {

constexpr uint32_t LongestCable = 255;  // metres a TDR reports in its one byte
constexpr const char* PairNames[SimCablePairs] = {"pair_a", "pair_b", "pair_c", "pair_d"};

struct FaultName {
    SimPairFault Fault;
    const char* Name;
};
constexpr FaultName FaultNames[] = {
    {SimPairFault::None, "ok"},
    {SimPairFault::Open, "open"},
    {SimPairFault::Short, "short"},
    {SimPairFault::Mismatch, "mismatch"},
    {SimPairFault::Untested, "untested"},
};

std::string PairText(const SimCablePair& Pair)
{
    for (const FaultName& name : FaultNames) {
        if (name.Fault == Pair.Fault) {
            return Pair.Fault == SimPairFault::None ? name.Name : std::string(name.Name) + "@" + std::to_string(Pair.Distance);
        }
    }
    return "ok";
}

// "ok", or FAULT@METRES with the fault within the cable's reach.
bool ParsePair(std::string_view Text, SimCablePair* Pair)
{
    const size_t at = Text.find('@');
    const std::string_view fault = Text.substr(0, at);
    for (const FaultName& name : FaultNames) {
        if (fault != name.Name) {
            continue;
        }
        if (name.Fault == SimPairFault::None) {
            *Pair = {};
            return at == std::string_view::npos;
        }
        uint64_t distance = 0;
        if (at == std::string_view::npos || !ParseUnsigned(Text.substr(at + 1), LongestCable, false, &distance)) {
            return false;
        }
        *Pair = {name.Fault, static_cast<uint32_t>(distance)};
        return true;
    }
    return false;
}

}  // namespace

SimCableDescriptor SimCableOf(const SimFunction& Function)
{
    if (!Function.Wire.Unplugged) {
        return Function.Cable;
    }
    SimCableDescriptor unplugged = Function.Cable;
    unplugged.Length = 0;
    unplugged.Pairs.fill({SimPairFault::Open, 0});
    return unplugged;
}

bool SimCableApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    constexpr std::string_view prefix = "cable.";
    const size_t dot = Key.rfind('.');
    const std::string address = dot > prefix.size() ? Key.substr(prefix.size(), dot - prefix.size()) : "";
    const std::string field = Key.substr(dot + 1);
    uint16_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    const SimFunction* found = ParsePciAddress(address, &segment, &bus, &device, &function)
                                   ? Host.FindFunction(segment, bus, device, function)
                                   : nullptr;
    if (found == nullptr) {
        *Reason = "no function at \"" + address + "\" in " + Key;
        return false;
    }
    SimCableDescriptor& cable = const_cast<SimFunction*>(found)->Cable;
    auto badValue = [&](const std::string& Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    if (field == "length") {
        uint64_t metres = 0;
        if (!ParseUnsigned(Value, LongestCable, false, &metres)) {
            return badValue("metres, at most " + std::to_string(LongestCable));
        }
        cable.Length = static_cast<uint32_t>(metres);
        return true;
    }
    if (field == "tdr_never_completes") {
        return Value == "0" || Value == "1" ? (cable.TdrNeverCompletes = Value == "1", true) : badValue("0 or 1");
    }
    for (uint32_t pair = 0; pair < SimCablePairs; pair++) {
        if (field == PairNames[pair]) {
            return ParsePair(Value, &cable.Pairs[pair]) || badValue("ok, open@M, short@M, mismatch@M or untested@M");
        }
    }
    *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
    return false;
}

bool SimCableSet(const SimCableDescriptor& Cable) { return Cable != SimCableDescriptor{}; }

nlohmann::json SimCableToJson(const SimCableDescriptor& Cable)
{
    nlohmann::json pairs = nlohmann::json::array();
    for (const SimCablePair& pair : Cable.Pairs) {
        pairs.push_back(PairText(pair));
    }
    nlohmann::json object = {{"length", Cable.Length}, {"pairs", pairs}};
    if (Cable.TdrNeverCompletes) {
        object["tdr_never_completes"] = true;
    }
    return object;
}

SimCableDescriptor SimCableFromJson(const Fields& Object)
{
    SimCableDescriptor cable;
    cable.Length = static_cast<uint32_t>(ReadNumber(Object, "length", SimDefaultCableLength, LongestCable));
    cable.TdrNeverCompletes = ReadBool(Object, "tdr_never_completes", false);
    if (!Object.Value.contains("pairs")) {
        return cable;
    }
    const nlohmann::json& pairs = ListAt(Object, "pairs", SimCablePairs);
    for (size_t pair = 0; pair < pairs.size(); pair++) {
        if (!pairs[pair].is_string() || !ParsePair(pairs[pair].get<std::string>(), &cable.Pairs[pair])) {
            throw Bad(EntryName(Object, "pairs", pair) + " is not ok, open@M, short@M, mismatch@M or untested@M");
        }
    }
    return cable;
}

std::string SimCableText(const SimCableDescriptor& Cable)
{
    if (!SimCableSet(Cable)) {
        return "";
    }
    std::string text = std::to_string(Cable.Length) + " m";
    for (uint32_t pair = 0; pair < SimCablePairs; pair++) {
        text += std::string(", pair ") + static_cast<char>('A' + pair) + " " + PairText(Cable.Pairs[pair]);
    }
    return Cable.TdrNeverCompletes ? text + ", TDR never completes" : text;
}

}  // namespace sim

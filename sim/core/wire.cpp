// The simulated wire: the route a transmitted frame takes, the fault knobs that lose,
// spoil, alter, repeat or follow it on the way, the frames in flight down cables and
// their delivery after the sending visit, the capture file, the counters of each route,
// and the wire's keys of vornsim set and host.json.
#include "sim/core/wire.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/sim_json_fields.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view LoopedCounter = "wire.frames.looped";
constexpr std::string_view CabledCounter = "wire.frames.cabled";
constexpr std::string_view LostCounter = "wire.frames.lost";
constexpr std::string_view DroppedCounter = "faults.wire_drop_frames";
constexpr std::string_view BadCrcCounter = "faults.wire_bad_crc_frames";
constexpr std::string_view DeliveredCounter = "wire.frames.delivered";
constexpr std::string_view GoneCounter = "wire.frames.peer_gone";
constexpr std::string_view PortDroppedCounter = "wire.frames.dropped";
constexpr std::string_view CorruptedCounter = "wire.frames.corrupted";
constexpr std::string_view DuplicatedCounter = "wire.frames.duplicated";
constexpr std::string_view InjectedCounter = "wire.frames.injected";
constexpr std::string_view CaptureFailedCounter = "wire.capture.failed";

struct InFlight {
    std::string Peer;
    std::vector<uint8_t> Bytes;
    bool BadCrc;
};

std::vector<InFlight>& Cable()
{
    static std::vector<InFlight> frames;
    return frames;
}

std::vector<const SimWireFamily*>& Families()
{
    static std::vector<const SimWireFamily*> families;
    return families;
}

const SimWireFamily* FamilyOf(const SimFunction& Function)
{
    for (const SimWireFamily* family : Families()) {
        if (family->Belongs(Function)) {
            return family;
        }
    }
    return nullptr;
}

SimFunction* FindByAddress(SimHost& Host, std::string_view Address)
{
    const auto found = std::find_if(Host.Functions.begin(), Host.Functions.end(),
                                    [&](const SimFunction& F) { return F.Address() == Address; });
    return found != Host.Functions.end() ? &*found : nullptr;
}

const SimFunction* FindByAddress(const SimHost& Host, std::string_view Address)
{
    return FindByAddress(const_cast<SimHost&>(Host), Address);
}

bool Internal(SimWireLoopback Loopback)
{
    return Loopback == SimWireLoopback::Mac || Loopback == SimWireLoopback::Phy ||
           Loopback == SimWireLoopback::Transceiver || Loopback == SimWireLoopback::Switch;
}

// ---- the capture file ----

// One line a frame: the port, tx or rx, the bytes in hex, and "bad_crc" for a frame that
// arrives with a bad CRC. A relative name is the host directory's.
void Capture(SimSession& Session, const SimFunction& Port, const char* Direction, std::span<const uint8_t> Frame,
             bool BadCrc = false)
{
    if (Session.Host.WireCapture.empty()) {
        return;
    }
    const std::filesystem::path name(Session.Host.WireCapture);
    const std::filesystem::path path = name.is_absolute() ? name : Session.Directory / name;
    std::string line = Port.Address() + " " + Direction + " ";
    static constexpr char Digits[] = "0123456789abcdef";
    for (uint8_t byte : Frame) {
        line += Digits[byte >> 4];
        line += Digits[byte & 0xF];
    }
    line += BadCrc ? " bad_crc\n" : "\n";
    // One appending write a line, so that the lines of the host's processes never mix.
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const bool written = file >= 0 && WriteAll(file, line);
    if (file < 0 || ::close(file) != 0 || !written) {
        Session.Count(CaptureFailedCounter);  // the frame goes on all the same
    }
}

// ---- the port's own knobs ----

// A countdown knob ticks with every frame the port sends: true on the frame it names.
bool Tick(uint32_t& Countdown)
{
    if (Countdown == 0) {
        return false;
    }
    return --Countdown == 0;
}

bool HasCountdown(const SimWireKnobs& K)
{
    return K.DropFrame != 0 || K.CorruptFrame != 0 || K.InjectForeignAfter != 0 || K.InjectBroadcastAfter != 0 ||
           K.InjectManagementAfter != 0;
}

// What the port's knobs do to the frame it sends now.
struct PortFaults {
    bool Drop = false;
    bool Corrupt = false;
    uint32_t CorruptByte = 0;
    bool Duplicate = false;
    bool Foreign = false;
    bool Broadcast = false;
    bool Management = false;
};

// The session's own entry of the host for the visited function: the knobs tick there, and
// the host is written back with them.
SimFunction* Writable(SimHost& Host, const SimFunction& Function)
{
    for (SimFunction& function : Host.Functions) {
        if (&function == &Function) {
            return &function;
        }
    }
    return FindByAddress(Host, Function.Address());
}

PortFaults TakePortFaults(SimDeviceVisit& V)
{
    PortFaults faults;
    faults.Duplicate = V.Function.Wire.Duplicate;
    if (!HasCountdown(V.Function.Wire)) {
        return faults;
    }
    SimFunction* port = Writable(V.Session.Host, V.Function);
    if (port == nullptr) {
        return faults;
    }
    SimWireKnobs& knobs = port->Wire;
    faults.Drop = Tick(knobs.DropFrame);
    faults.Corrupt = Tick(knobs.CorruptFrame);
    faults.CorruptByte = knobs.CorruptByte;
    knobs.CorruptByte = knobs.CorruptFrame != 0 ? knobs.CorruptByte : 0;  // spent with its frame
    faults.Foreign = Tick(knobs.InjectForeignAfter);
    faults.Broadcast = Tick(knobs.InjectBroadcastAfter);
    faults.Management = Tick(knobs.InjectManagementAfter);
    V.Session.HostChanged = true;
    return faults;
}

// Frames of other stations the knobs put on the wire: a stranger's frame of 60 bytes (to
// another station, or to everyone), and a management controller's announcement of its
// address, an ARP broadcast, as one sharing the port sends it now and then.
constexpr std::array<uint8_t, 6> Stranger = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x01};
constexpr std::array<uint8_t, 6> OtherStation = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x02};
constexpr std::array<uint8_t, 6> ManagementController = {0x02, 0x00, 0x5E, 0x57, 0x00, 0x03};
constexpr std::array<uint8_t, 6> Everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr size_t MinimumFrame = 60;
constexpr uint16_t LocalEthertype = 0x88B5;
constexpr std::string_view StrayText = "STRAY FRAME";

std::vector<uint8_t> StrangersFrame(const std::array<uint8_t, 6>& Destination)
{
    std::vector<uint8_t> frame(MinimumFrame, 0);
    std::copy(Destination.begin(), Destination.end(), frame.begin());
    std::copy(Stranger.begin(), Stranger.end(), frame.begin() + 6);
    frame[12] = LocalEthertype >> 8;
    frame[13] = LocalEthertype & 0xFF;
    std::copy(StrayText.begin(), StrayText.end(), frame.begin() + 14);
    return frame;
}

std::vector<uint8_t> ManagementFrame()
{
    constexpr uint8_t address[] = {192, 168, 0, 254};
    constexpr uint8_t request[] = {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};  // ARP, Ethernet and IPv4
    std::vector<uint8_t> frame(MinimumFrame, 0);
    std::copy(Everyone.begin(), Everyone.end(), frame.begin());
    std::copy(ManagementController.begin(), ManagementController.end(), frame.begin() + 6);
    std::copy(std::begin(request), std::end(request), frame.begin() + 12);
    std::copy(ManagementController.begin(), ManagementController.end(), frame.begin() + 22);  // sender
    std::copy(std::begin(address), std::end(address), frame.begin() + 28);
    std::copy(std::begin(address), std::end(address), frame.begin() + 38);  // target: itself
    return frame;
}

// ---- delivery ----

// The frame arrives at the sending port itself (a loop) or, after the visit, at Peer.
struct Way {
    bool Looped = false;
    std::string Peer;
};

void Arrive(SimDeviceVisit& V, const SimWireFamily& Family, const Way& Route, std::span<const uint8_t> Frame,
            bool BadCrc)
{
    if (Route.Looped) {
        Capture(V.Session, V.Function, "rx", Frame, BadCrc);
        Family.Receive(V, Frame, BadCrc);
        return;
    }
    Cable().push_back({Route.Peer, std::vector<uint8_t>(Frame.begin(), Frame.end()), BadCrc});
}

}  // namespace

bool SimWireJoin(const SimWireFamily& Family)
{
    std::vector<const SimWireFamily*>& families = Families();
    if (std::find(families.begin(), families.end(), &Family) == families.end()) {
        families.push_back(&Family);
    }
    return true;
}

const SimFunction* SimWirePeer(const SimHost& Host, const SimFunction& Function)
{
    const SimWireKnobs& own = Function.Wire;
    if (own.Cable.empty() || own.Unplugged) {
        return nullptr;
    }
    const SimFunction* peer = FindByAddress(Host, own.Cable);
    return peer != nullptr && peer != &Function && !peer->Wire.Unplugged ? peer : nullptr;
}

bool SimWireCableDown(const SimHost& Host, const SimFunction& Function,
                      const std::function<bool(const SimFunction& Peer)>& PeerLinkUp)
{
    if (Function.Wire.Cable.empty()) {
        return Function.Wire.Unplugged;
    }
    const SimFunction* peer = SimWirePeer(Host, Function);
    return peer == nullptr || !PeerLinkUp(*peer);
}

SimWireRoute SimWireSend(SimDeviceVisit& V, const SimWireFamily& Family, const SimWirePort& Port,
                         std::span<const uint8_t> Frame)
{
    SimSession& session = V.Session;
    Capture(session, V.Function, "tx", Frame);
    const PortFaults faults = TakePortFaults(V);
    const SimWireKnobs& knobs = V.Function.Wire;
    Way way;
    if (Internal(Port.Loopback) ||
        (Port.Loopback == SimWireLoopback::External && knobs.Cable.empty() && !knobs.Unplugged)) {
        way.Looped = true;  // external loopback with no cable: the cage holds a loopback plug
    } else {
        const SimFunction* peer = SimWirePeer(session.Host, V.Function);
        if (!Port.LinkUp || peer == nullptr) {
            session.Count(LostCounter);
            return SimWireRoute::Lost;
        }
        way.Peer = knobs.Cable;
    }
    session.Count(way.Looped ? LoopedCounter : CabledCounter);
    SimWireRoute route = way.Looped ? SimWireRoute::Looped : SimWireRoute::Cabled;
    if (!Internal(Port.Loopback) && session.TakeFault(session.Host.Faults.WireDropFrames, DroppedCounter)) {
        route = SimWireRoute::Dropped;
    } else if (faults.Drop) {
        session.Count(PortDroppedCounter);
        route = SimWireRoute::Dropped;
    }
    if (route != SimWireRoute::Dropped) {
        const bool badCrc = session.TakeFault(session.Host.Faults.WireBadCrcFrames, BadCrcCounter);
        thread_local std::vector<uint8_t> altered;
        std::span<const uint8_t> bytes = Frame;
        if (faults.Corrupt && faults.CorruptByte < Frame.size()) {
            altered.assign(Frame.begin(), Frame.end());
            altered[faults.CorruptByte] = static_cast<uint8_t>(~altered[faults.CorruptByte]);
            bytes = altered;
            session.Count(CorruptedCounter);
        }
        // The receiver may transmit in turn, which may reuse the buffer: a copy for the second.
        const std::vector<uint8_t> again = faults.Duplicate ? std::vector<uint8_t>(bytes.begin(), bytes.end())
                                                            : std::vector<uint8_t>{};
        Arrive(V, Family, way, bytes, badCrc);
        if (faults.Duplicate) {
            session.Count(DuplicatedCounter);
            Arrive(V, Family, way, again, badCrc);
        }
    }
    // Other stations' frames follow the port's frame, whatever became of it.
    auto inject = [&](bool Wanted, const std::vector<uint8_t>& Stray) {
        if (Wanted) {
            session.Count(InjectedCounter);
            Arrive(V, Family, way, Stray, false);
        }
    };
    if (faults.Foreign || faults.Broadcast || faults.Management) {
        inject(faults.Foreign, StrangersFrame(OtherStation));
        inject(faults.Broadcast, StrangersFrame(Everyone));
        inject(faults.Management, ManagementFrame());
    }
    return route;
}

bool SimWirePending() { return !Cable().empty(); }

void SimWireDeliver(SimSession& Session)
{
    // A receiver may transmit in turn (a responder): those frames wait for the next round.
    while (!Cable().empty()) {
        std::vector<InFlight> frames;
        frames.swap(Cable());
        for (const InFlight& frame : frames) {
            const SimFunction* peer = FindByAddress(Session.Host, frame.Peer);
            const SimWireFamily* family = peer != nullptr ? FamilyOf(*peer) : nullptr;
            const bool delivered = family != nullptr && family->Visit(Session, *peer, [&](SimDeviceVisit& V) {
                Capture(Session, V.Function, "rx", frame.Bytes, frame.BadCrc);
                family->Receive(V, frame.Bytes, frame.BadCrc);
            });
            Session.Count(delivered ? DeliveredCounter : GoneCounter);
        }
    }
}

bool SimWirePlug(SimHost& Host, SimFunction& Port, const std::string& Peer,
                 const std::function<bool(const SimFunction&)>& Accepts)
{
    SimFunction* peer = Peer == "none" ? nullptr : FindByAddress(Host, Peer);
    if (Peer != "none" && (peer == nullptr || peer == &Port || (Accepts && !Accepts(*peer)))) {
        return false;
    }
    auto unplug = [&](SimFunction& End) {
        if (SimFunction* far = FindByAddress(Host, End.Wire.Cable); far != nullptr && far->Wire.Cable == End.Address()) {
            far->Wire.Cable.clear();
        }
        End.Wire.Cable.clear();
    };
    unplug(Port);
    if (peer != nullptr) {
        unplug(*peer);
        Port.Wire.Cable = peer->Address();
        peer->Wire.Cable = Port.Address();
    }
    return true;
}

namespace {

// The per-port knobs of vornsim set: name, and where a count goes.
struct CountKnob {
    std::string_view Name;
    uint32_t SimWireKnobs::*Field;
};
constexpr CountKnob CountKnobs[] = {
    {"drop_frame", &SimWireKnobs::DropFrame},
    {"inject_foreign_after", &SimWireKnobs::InjectForeignAfter},
    {"inject_broadcast_after", &SimWireKnobs::InjectBroadcastAfter},
    {"inject_management_after", &SimWireKnobs::InjectManagementAfter},
};

bool ParseCount(std::string_view Text, uint32_t* Value)
{
    if (Text.empty() || Text.size() > 10 || !std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        return false;
    }
    const uint64_t value = std::stoull(std::string(Text));
    if (value > UINT32_MAX) {
        return false;
    }
    *Value = static_cast<uint32_t>(value);
    return true;
}

bool ApplyCapture(SimHost& Host, const std::string& Value, std::string* Reason)
{
    if (Value == "none") {
        Host.WireCapture.clear();
        return true;
    }
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(Value, error);
    if (Value.empty() || error || !IsPrintableLine(path.string(), TextMaxLength)) {
        *Reason = "bad value \"" + Value + "\" for wire.capture (expected a file name or none)";
        return false;
    }
    Host.WireCapture = path.string();
    return true;
}

}  // namespace

bool SimWireApplySetting(SimHost& Host, const std::string& Key, const std::string& Value, std::string* Reason)
{
    if (Key == "wire.capture") {
        return ApplyCapture(Host, Value, Reason);
    }
    constexpr std::string_view prefix = "wire.";
    const size_t dot = Key.rfind('.');
    const std::string address = dot > prefix.size() ? Key.substr(prefix.size(), dot - prefix.size()) : "";
    const std::string field = Key.substr(dot + 1);
    SimFunction* port = FindByAddress(Host, address);
    if (port == nullptr) {
        *Reason = "no function at \"" + address + "\" in " + Key;
        return false;
    }
    auto badValue = [&](const char* Expected) {
        *Reason = "bad value \"" + Value + "\" for " + Key + " (expected " + Expected + ")";
        return false;
    };
    SimWireKnobs& knobs = port->Wire;
    if (field == "cable") {
        return SimWirePlug(Host, *port, Value) || badValue("the address of another function or none");
    }
    if (field == "unplugged" || field == "duplicate") {
        bool& flag = field == "unplugged" ? knobs.Unplugged : knobs.Duplicate;
        return Value == "0" || Value == "1" ? (flag = Value == "1", true) : badValue("0 or 1");
    }
    for (const CountKnob& knob : CountKnobs) {
        if (field == knob.Name) {
            return ParseCount(Value, &(knobs.*knob.Field)) || badValue("a frame number, 0 for none");
        }
    }
    if (field == "corrupt_frame") {
        const size_t colon = Value.find(':');
        uint32_t frame = 0;
        uint32_t byte = 0;
        if (colon == std::string::npos || !ParseCount(std::string_view(Value).substr(0, colon), &frame) ||
            !ParseCount(std::string_view(Value).substr(colon + 1), &byte)) {
            return badValue("FRAME:BYTE, frame 0 for none");
        }
        knobs.CorruptFrame = frame;
        knobs.CorruptByte = frame != 0 ? byte : 0;
        return true;
    }
    *Reason = "unknown key \"" + Key + "\" (see vornsim --help)";
    return false;
}

bool SimWireKnobsSet(const SimWireKnobs& Knobs) { return Knobs != SimWireKnobs{}; }

nlohmann::json SimWireKnobsToJson(const SimWireKnobs& Knobs)
{
    nlohmann::json object = {{"cable", Knobs.Cable}, {"unplugged", Knobs.Unplugged}};
    if (Knobs.Duplicate) {
        object["duplicate"] = true;
    }
    for (const CountKnob& knob : CountKnobs) {
        if (Knobs.*knob.Field != 0) {
            object[std::string(knob.Name)] = Knobs.*knob.Field;
        }
    }
    if (Knobs.CorruptFrame != 0) {
        object["corrupt_frame"] = Knobs.CorruptFrame;
        object["corrupt_byte"] = Knobs.CorruptByte;
    }
    return object;
}

SimWireKnobs SimWireKnobsFromJson(const Fields& Object)
{
    SimWireKnobs knobs;
    knobs.Cable = ReadString(Object, "cable", "");
    knobs.Unplugged = ReadBool(Object, "unplugged", false);
    knobs.Duplicate = ReadBool(Object, "duplicate", false);
    for (const CountKnob& knob : CountKnobs) {
        knobs.*knob.Field = static_cast<uint32_t>(ReadNumber(Object, std::string(knob.Name).c_str(), 0, UINT32_MAX));
    }
    knobs.CorruptFrame = static_cast<uint32_t>(ReadNumber(Object, "corrupt_frame", 0, UINT32_MAX));
    knobs.CorruptByte = static_cast<uint32_t>(ReadNumber(Object, "corrupt_byte", 0, UINT32_MAX));
    return knobs;
}

std::string SimWireFaultsText(const SimWireKnobs& Knobs)
{
    std::string text;
    if (Knobs.Unplugged) {
        text += " unplugged";
    }
    if (Knobs.Duplicate) {
        text += " duplicate";
    }
    for (const CountKnob& knob : CountKnobs) {
        if (Knobs.*knob.Field != 0) {
            text += " " + std::string(knob.Name) + "=" + std::to_string(Knobs.*knob.Field);
        }
    }
    if (Knobs.CorruptFrame != 0) {
        text += " corrupt_frame=" + std::to_string(Knobs.CorruptFrame) + ":" + std::to_string(Knobs.CorruptByte);
    }
    return text;
}

}  // namespace sim

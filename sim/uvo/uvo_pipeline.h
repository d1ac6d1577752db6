// The simulated module-7 firmware's packet pipeline: what it keeps of each PF's switch
// (VSIs, rules, VSI lists, large actions, resources, mirror rules, storm control, port
// parameters), transmit scheduler (elements by TEID, rate-limit profiles), LAN queues, RSS
// keys and tables, and LLDP/DCB state; the fault knobs of the adapter; the handlers of the
// pipeline's admin commands (uvo_switch_fw, uvo_sched_fw, uvo_dcb_fw) and what vornsim
// show prints of it.
//
// Each PF's part lives in <adapter dir>/pipeline-pfN.json, replaced whole through a rename
// whenever a command changed it, so that every process that opens the host sees it; a
// missing file is the PF's default (its default VSI and port tree). Resets drop the files:
// a PF reset that PF's, a core, global or EMP reset and a host reboot all of them. The
// knobs are the adapter's, in host.json with its description, which resets leave alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_host.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

struct SimUvoDevice;
struct SimSession;
struct SimFunction;

struct SimUvoElement {
    uint32_t Parent = 0;
    uint32_t Teid = 0;
    uint8_t Type = 0;
    uint8_t Valid = 0;
    uint8_t Generic = 0;
    uint8_t Flags = 0;
    uint16_t CirId = 0;
    uint16_t CirWeight = 0;
    uint16_t EirId = 0;
    uint16_t EirWeight = 0;
    uint16_t SrlId = 0;
    uint8_t Lport = 0;
    uint8_t Layer = 0;
    uint8_t MapNumber = 0;
    bool Suspended = false;
    uint16_t QueueId = 0xFFFF;  // leaves that LAN-queue commands added
    bool operator==(const SimUvoElement&) const = default;
};

struct SimUvoRlProfile {
    uint8_t Level = 0;  // layer + 1
    uint8_t Type = 0;   // 0 CIR, 1 EIR, 2 shared
    uint16_t Id = 0;
    uint16_t BurstSize = 0;
    uint16_t Multiplier = 0;
    uint16_t WakeUp = 0;
    uint16_t Encoding = 0;
    bool operator==(const SimUvoRlProfile&) const = default;
};

struct SimUvoVsi {
    uint16_t Number = 0;
    uint16_t Flags = 0;
    bool Default = false;  // the PF's own VSI of the switch configuration
    bool Kept = false;     // freed with keep-allocated
    std::vector<uint8_t> Info = std::vector<uint8_t>(UVO_VSI_PROPERTIES, 0);
    std::vector<uint8_t> RssKey;  // empty until set
    // The lookup tables set, each with the descriptor word it was set with (type, size,
    // global table).
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> Luts;
    bool operator==(const SimUvoVsi&) const = default;
};

struct SimUvoRule {
    uint16_t Index = 0;
    uint16_t Type = 0;  // lookup Rx or Tx
    uint16_t Recipe = 0;
    uint16_t Source = 0;
    uint32_t Action = 0;
    std::array<uint8_t, 16> Header{};
    std::vector<uint8_t> Packet;  // an advanced rule's whole dummy packet; empty for basic rules
    bool operator==(const SimUvoRule&) const = default;
};

// An allocated resource element; VSI and pruning lists keep their members, large actions
// their actions.
struct SimUvoResource {
    uint16_t Type = 0;
    uint16_t Id = 0;
    std::vector<uint16_t> Members;
    std::vector<uint32_t> Actions;
    bool operator==(const SimUvoResource&) const = default;
};

struct SimUvoMirrorRule {
    uint16_t Id = 0;
    uint16_t Type = 0;
    uint16_t Destination = 0;
    std::vector<uint16_t> Vsis;
    bool operator==(const SimUvoMirrorRule&) const = default;
};

struct SimUvoLldp {
    bool AgentRunning = true;
    bool DcbxRunning = true;
    bool MibEvents = false;
    std::vector<uint8_t> LocalMib;   // empty: the default LLDPDU
    std::vector<uint8_t> RemoteMib;  // empty: no link partner
    std::vector<uint8_t> CeeRecord;  // empty: the default summary
    uint8_t PfcMode = 0;
    bool DcbEnabled = false;
    uint8_t Value0301 = 0;
    bool operator==(const SimUvoLldp&) const = default;
};

// One PF's part of the pipeline.
struct SimUvoPfPipeline {
    uint32_t NextTeid = 1;
    uint16_t NextRule = 0;
    std::vector<SimUvoElement> Elements;
    std::vector<SimUvoRlProfile> Profiles;
    std::vector<SimUvoVsi> Vsis;
    std::vector<SimUvoRule> Rules;
    std::vector<SimUvoResource> Resources;
    std::vector<SimUvoMirrorRule> Mirrors;
    uint32_t StormBroadcast = 0;
    uint32_t StormMulticast = 0;
    uint32_t StormControl = 0;
    uint16_t PortFlags = 0;
    uint16_t PortVsi = 0;
    SimUvoLldp Lldp;
    // Recipes the PF added beyond the basic ones (64-byte elements by recipe ID) and the
    // recipe bitmap of each switch profile.
    std::map<uint16_t, std::vector<uint8_t>> Recipes;
    std::map<uint16_t, uint64_t> ProfileRecipes;
    bool operator==(const SimUvoPfPipeline&) const = default;
};

// Appends a port's default branch from FromLayer down (entry point at layer 2, generic
// nodes, a leaf at the last layer) under Parent.
void SimUvoAddDefaultBranch(SimUvoPfPipeline& P, uint8_t Pf, uint8_t Lport, uint8_t Layers, uint8_t FromLayer,
                            uint32_t Parent);

// The knobs of the adapter Function belongs to (its lead's description holds them); null
// for an adapter without a description of its own, whose knobs are all off.
SimUvoPipelineKnobs* SimUvoKnobsOf(SimSession& Session, const SimFunction& Function);

// One vornsim set key of the knobs (refuse=OPCODE:N[:RC], short_done=OPCODE:N,
// hostile=NAME, sched_layers=9|5, dcbx=ieee|cee); false with a reason.
bool SimUvoApplyPipelineKnob(SimUvoPipelineKnobs& Knobs, const std::string& Field, const std::string& Value,
                             std::string* Reason);
bool SimUvoIsPipelineKnob(const std::string& Field);

// ---- the firmware side ----

// Where a PF's part is kept, and the part a PF starts with.
std::filesystem::path SimUvoPipelineFile(const std::filesystem::path& AdapterDirectory, uint8_t Pf);
SimUvoPfPipeline SimUvoDefaultPipeline(const SimFunction& Function, uint8_t Pf, const SimUvoPipelineKnobs& Knobs);
// A PF's part as its file holds it (the default when there is no file); false with Error
// when the file is there but cannot be used.
bool SimUvoLoadPipeline(const std::filesystem::path& AdapterDirectory, const SimFunction& Function, uint8_t Pf,
                        const SimUvoPipelineKnobs& Knobs, SimUvoPfPipeline* Pipeline, std::string* Error);
bool SimUvoSavePipeline(const std::filesystem::path& AdapterDirectory, uint8_t Pf, const SimUvoPfPipeline& Pipeline,
                        std::string* Error);
// Drops the parts of a reset: one PF's, or every PF's (Pf 0xFF).
void SimUvoResetPipeline(const std::filesystem::path& AdapterDirectory, uint8_t Pf);

// One pipeline command as a handler sees it.
struct SimUvoPipelineCall {
    SimUvoDevice& Device;
    std::array<uint8_t, 32>& D;
    std::vector<uint8_t>& Buffer;
    size_t Capacity;
    uint8_t Pf;
    SimUvoPfPipeline& State;
    const SimUvoPipelineKnobs& Knobs;
    uint16_t Retval = UvoRcOk;
    bool Changed = false;     // the PF's part must be saved

    uint16_t Opcode() const;
    std::span<uint8_t> Reply(size_t Length);
    bool SwitchMode() const;
    // The logical ports this PF's switch configuration lists, in order, and its service port.
    std::vector<uint8_t> Lports() const;
};
using SimUvoPipelineHandler = void (*)(SimUvoPipelineCall&);
struct SimUvoPipelineEntry {
    uint16_t Opcode;
    SimUvoPipelineHandler Run;
    bool CountsItems;  // bytes 16-17 ask for items and bytes 18-19 answer those done
};
std::span<const SimUvoPipelineEntry> SimUvoSwitchHandlers();
std::span<const SimUvoPipelineEntry> SimUvoSchedHandlers();
std::span<const SimUvoPipelineEntry> SimUvoDcbHandlers();
std::span<const SimUvoPipelineEntry> SimUvoRecipeHandlers();

// The refusal and short-"done" knobs, for any opcode: true when one of them answered the
// command (with *Retval) in place of the firmware.
bool SimUvoTakeCommandFault(SimUvoDevice& Device, std::array<uint8_t, 32>& Descriptor, uint16_t* Retval);

// Runs a pipeline opcode; false when the opcode is not one of the pipeline's.
bool SimUvoRunPipelineCommand(SimUvoDevice& Device, uint8_t Pf, std::array<uint8_t, 32>& Descriptor,
                              std::vector<uint8_t>& Buffer, size_t Capacity, uint16_t* Retval);

// The registers of the pipeline a function starts with: its queue allocation, the scheduler
// clock and the DCBX status.
void SimUvoPipelineResetRegisters(const SimFunction& Function, std::map<uint32_t, uint32_t>& Registers);

// The default LLDPDU of a port and the default CEE summary.
std::vector<uint8_t> SimUvoDefaultLldpdu();
std::vector<uint8_t> SimUvoDefaultCeeRecord();

// Test access: Work on a PF's part under the device's lock; what it changes is saved.
bool UvoWithPipeline(SimSession& Session, const SimFunction& Function, uint8_t Pf,
                     const std::function<void(SimUvoPfPipeline&)>& Work, std::string* Error = nullptr);

// What vornsim show prints of the PF parts that commands changed: per PF its VSIs, the
// scheduler tree by layer, the rules by recipe and the rate-limit profiles.
bool SimUvoPipelineText(const std::filesystem::path& AdapterDirectory, const SimFunction& Function,
                        const SimUvoPipelineKnobs& Knobs, std::string* Text, std::string* Error);

}  // namespace sim

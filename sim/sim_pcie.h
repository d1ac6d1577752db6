// The simulated host's PCI Express topology: root and switch ports with their bus numbers
// and slots (power controller, power indicator, hot-plug capability, presence, power and
// indicator state), every function's maximum payload size and serial number; what the
// functions' configuration spaces show of it, and what configuration writes through the
// diagnostic driver do to a slot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sim {

struct SimHost;
struct SimFunction;
struct SimSession;

enum class SlotIndicator { On, Blink, Off };

struct SimPcieSlot {
    bool HotPlugCapable = true;
    bool PowerController = true;
    bool PowerIndicator = true;
    bool Present = true;
    bool IgnoresPower = false;  // fault knob: the power controller does not act on a command
    // Runtime state, kept in host.json.
    bool PoweredOff = false;
    SlotIndicator Indicator = SlotIndicator::On;
};

// PCI Express data of one function; a port is a PCI-to-PCI bridge (header type 1).
struct SimPcieFunction {
    std::string Address;  // "0000:00:01.0"
    bool Port = false;
    uint8_t SecondaryBus = 0;
    uint8_t SubordinateBus = 0;
    std::optional<SimPcieSlot> Slot;
    uint8_t PayloadSize = 0;  // Device Control bits 5-7
    std::optional<uint64_t> SerialNumber;
};

struct SimPcieTopology {
    std::vector<SimPcieFunction> Functions;

    const SimPcieFunction* Find(std::string_view Address) const;
    SimPcieFunction* Find(std::string_view Address);
};

const char* SlotIndicatorName(SlotIndicator Indicator);

// The "pcie" section of host.json; reading throws std::runtime_error with the reason.
nlohmann::json PcieToJson(const SimPcieTopology& Topology);
struct Fields;
// The "pcie" list of the description Root (left out: no topology).
SimPcieTopology PcieFromJson(const Fields& Root);
// Ports name functions of the host and bus ranges that hold their secondary bus.
bool ValidatePcie(const SimHost& Host, std::string* Error);

// The offset of the first standard capability with Id in a configuration space, walking
// the list from the capability pointer (a bounded walk: a looping list ends it); 0 for none.
size_t SimFindCapability(const std::array<uint8_t, 4096>& Space, uint8_t Id);

// What the topology adds to a function's configuration space as built from its
// description; the space of a function below a powered-off slot reads all ones.
void PcieApplyToConfigSpace(const SimHost& Host, const SimFunction& Function, std::array<uint8_t, 4096>& Space);
// The port whose slot powers a function, if that slot is off.
bool PcieIsPoweredOff(const SimHost& Host, const SimFunction& Function);
// After a configuration write to a function through the diagnostic driver: a write to a
// port's Slot Control powers its slot off or on and sets its indicator.
void PcieConfigWritten(SimSession& Session, const SimFunction& Function, size_t Offset, size_t Length);

}  // namespace sim

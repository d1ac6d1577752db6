// The NVM knobs of a simulated module-7 adapter: one table gives each knob its key, kind,
// field and help, and reading, writing, checking and printing all walk it.
#include "sim/uvo/uvo_nvm_knobs.h"

#include <array>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"

namespace sim {

namespace {

using nlohmann::json;

// A pointer to member in each table entry ties a key to a field of SimUvoNvmKnobs, and std::visit
// turns that field's type into the branch that reads, prints or checks it. Loading and saving
// host.json, setting one key and listing changed values therefore share one set of keys and one
// order. The values live with the adapter's lead function, which SimUvoNvmKnobsOf finds. A
// default-constructed SimUvoNvmKnobs is the reference for what counts as changed.
struct FlashModeName {
    SimUvoFlashMode Mode;
    const char* Name;
};
constexpr FlashModeName FlashModes[] = {
    {SimUvoFlashMode::Normal, "normal"},
    {SimUvoFlashMode::Blank, "blank"},
    {SimUvoFlashMode::GlobalBlank, "global-blank"},
};

// A knob is a flag, a count, or the flash mode.
using Field = std::variant<bool SimUvoNvmKnobs::*, uint32_t SimUvoNvmKnobs::*, SimUvoFlashMode SimUvoNvmKnobs::*>;
struct Knob {
    const char* Key;
    Field Member;
    const char* Help;  // the text of vornsim --help
};

// The array length changes together with the rows: a row too many does not compile, and a row too
// few leaves an entry with a null Key that FindKnob would compare against. Key is at once the
// host.json field, the set key and the printed name, so a renamed key no longer matches files
// written under the old one.
const std::array<Knob, 22> Knobs = {{
    {"flash", &SimUvoNvmKnobs::Flash, "normal|blank|global-blank: module-7 flash mode (0xB6108 bits 6, 7); no firmware NVM service when blank"},
    {"flash_window", &SimUvoNvmKnobs::FlashWindow, "0|1: 1 exposes the module-7 flash in BAR 0 at 0x1000000 (0x9DE74 bit 3)"},
    {"spi_errors", &SimUvoNvmKnobs::SpiErrors, "N: the next N flash-controller operations end with an SPI error"},
    {"spi_size_mismatch", &SimUvoNvmKnobs::SpiSizeMismatch, "N: the next N flash-controller operations report a size mismatch"},
    {"spi_stuck", &SimUvoNvmKnobs::SpiStuck, "0|1: 1 keeps the flash controller busy"},
    {"rda_errors", &SimUvoNvmKnobs::RdaErrors, "N: the next N RDA transactions (the bit-bang register) end with an error code"},
    {"nvm_busy", &SimUvoNvmKnobs::NvmBusy, "N: the next N module erases and updates answer busy (retval 12)"},
    {"nvm_update_busy", &SimUvoNvmKnobs::NvmUpdateBusy, "N: the next N NVM writes (0x0703) alone answer busy"},
    {"update_reset_level", &SimUvoNvmKnobs::UpdateResetLevel, "N: the reset a module update answers it needs: 0 POR, 1 PERST, 2 EMPR (default), 3 invalid"},
    {"empr_busy_polls", &SimUvoNvmKnobs::EmprBusyPolls, "N: reads of 0xB8188 that show an EMP reset running (default 3)"},
    {"activation_empr", &SimUvoNvmKnobs::ActivationEmpr, "0|1: 0 answers write activate without the EMP reset bit"},
    {"security_check_disabled", &SimUvoNvmKnobs::SecurityCheckDisabled, "0|1: capability 128 bit 0"},
    {"unified_update", &SimUvoNvmKnobs::UnifiedUpdate, "0|1: capability 128 bit 3"},
    {"netlist_auth", &SimUvoNvmKnobs::NetlistAuth, "0|1: capability 128 bit 5 (netlist authentication)"},
    {"pcie_reset_avoidance", &SimUvoNvmKnobs::PcieResetAvoidance, "0|1: capability 118"},
    {"reset_restriction", &SimUvoNvmKnobs::ResetRestriction, "0|1: capability 119 (reset restriction after an update)"},
    {"orom_in_recovery", &SimUvoNvmKnobs::OromInRecovery, "0|1: capability 144 (option ROM updates in recovery)"},
    {"full_dump", &SimUvoNvmKnobs::FullDump, "0|1: capability 150 (full debug dumps, tables ending at 0xFFFF)"},
    {"fwlog_report_40", &SimUvoNvmKnobs::FwLogReport40, "0|1: 1 makes the log configuration report 40 modules"},
    {"fwlog_busy", &SimUvoNvmKnobs::FwLogBusy, "N: the next N log registrations answer retval 21"},
    {"dump_stuck", &SimUvoNvmKnobs::DumpStuck, "0|1: 1 makes the debug dump answer the same table and index again"},
    {"phy_unreachable", &SimUvoNvmKnobs::PhyUnreachable, "N: the external PHY answers no NVM read N times after it was programmed"},
}};

std::vector<SimUvoKnobHelp> MakeHelp()
{
    std::vector<SimUvoKnobHelp> help;
    for (const Knob& knob : Knobs) {
        help.push_back({knob.Key, knob.Help});
    }
    return help;
}

// The match is exact and case-sensitive. The result points into the constant table, so callers do
// not own it; null means no such key.
const Knob* FindKnob(const std::string& Key)
{
    for (const Knob& knob : Knobs) {
        if (Key == knob.Key) {
            return &knob;
        }
    }
    return nullptr;
}

template <typename Visit>
void ForEachKnob(Visit&& Do)
{
    for (const Knob& knob : Knobs) {
        Do(knob);
    }
}

}  // namespace

// A mode without a row in FlashModes reads as normal, so a new enumerator needs a row there to be
// printed and saved under its own name.
const char* SimUvoFlashModeText(SimUvoFlashMode Mode)
{
    for (const FlashModeName& name : FlashModes) {
        if (name.Mode == Mode) {
            return name.Name;
        }
    }
    return "normal";
}

namespace {

// *Mode is written just on a match, so a refused text leaves the knob as it was;
// SimUvoApplyNvmKnob relies on this.
bool ParseFlashMode(const std::string& Text, SimUvoFlashMode* Mode)
{
    for (const FlashModeName& name : FlashModes) {
        if (Text == name.Name) {
            *Mode = name.Mode;
            return true;
        }
    }
    return false;
}

// Inside this function Knobs is the argument and hides the table of the same name. Flags come out
// as 1 or 0, the spelling SimUvoApplyNvmKnob accepts, and counts in decimal.
std::string ValueText(const SimUvoNvmKnobs& Knobs, const Knob& K)
{
    return std::visit(
        [&](auto Member) -> std::string {
            using Value = std::remove_cvref_t<decltype(Knobs.*Member)>;
            if constexpr (std::is_same_v<Value, bool>) {
                return Knobs.*Member ? "1" : "0";
            } else if constexpr (std::is_same_v<Value, uint32_t>) {
                return std::to_string(Knobs.*Member);
            } else {
                return SimUvoFlashModeText(Knobs.*Member);
            }
        },
        K.Member);
}

}  // namespace

// The const_cast lets callers change the lead function's knobs in place. The pointer leads into
// that function's own description, so the caller must not keep it longer than the description
// lives.
SimUvoNvmKnobs* SimUvoNvmKnobsOf(SimSession& Session, const SimFunction& Function)
{
    SimFunction& lead = const_cast<SimFunction&>(UvoAdapterLead(Session.Host, Function));
    return lead.Uvo.Present ? &lead.Uvo.Nvm : nullptr;
}

json SimUvoNvmKnobsToJson(const SimUvoNvmKnobs& Values)
{
    const SimUvoNvmKnobs defaults;
    json root = json::object();
    ForEachKnob([&](const Knob& K) {
        std::visit(
            [&](auto Member) {
                // A value equal to its default is left out, so an untouched adapter gives an empty
                // object. Changing a default in SimUvoNvmKnobs therefore also changes what
                // existing files without that key mean.
                if (Values.*Member == defaults.*Member) {
                    return;
                }
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(Values.*Member)>, SimUvoFlashMode>) {
                    root[K.Key] = SimUvoFlashModeText(Values.*Member);
                } else {
                    root[K.Key] = Values.*Member;
                }
            },
            K.Member);
    });
    return root;
}

// Each flag or count still holds its default when it is handed to its reader, which pairs with
// SimUvoNvmKnobsToJson leaving defaults out. The flash mode uses the literal "normal" instead, so
// that has to stay the default of the Flash field.
SimUvoNvmKnobs SimUvoNvmKnobsFromJson(const Fields& Object)
{
    SimUvoNvmKnobs knobs;
    ForEachKnob([&](const Knob& K) {
        std::visit(
            [&](auto Member) {
                using Value = std::remove_cvref_t<decltype(knobs.*Member)>;
                if constexpr (std::is_same_v<Value, bool>) {
                    knobs.*Member = ReadBool(Object, K.Key, knobs.*Member);
                } else if constexpr (std::is_same_v<Value, uint32_t>) {
                    knobs.*Member = static_cast<uint32_t>(ReadNumber(Object, K.Key, knobs.*Member, UINT32_MAX));
                } else if (!ParseFlashMode(ReadString(Object, K.Key, "normal"), &(knobs.*Member))) {
                    throw Bad(FieldName(Object, K.Key) + " must be normal, blank or global-blank");
                }
            },
            K.Member);
    });
    return knobs;
}

bool SimUvoIsNvmKnob(const std::string& Field) { return FindKnob(Field) != nullptr; }

// A refused key or value leaves Values unchanged and fills *Reason, which must not be null. For
// example, "2" for spi_stuck gives: bad value "2" for spi_stuck (expected 0 or 1).
bool SimUvoApplyNvmKnob(SimUvoNvmKnobs& Values, const std::string& Field, const std::string& Value,
                        std::string* Reason)
{
    const Knob* knob = FindKnob(Field);
    if (knob == nullptr) {
        *Reason = "unknown NVM knob \"" + Field + "\"";
        return false;
    }
    return std::visit(
        [&](auto Member) {
            using Target = std::remove_cvref_t<decltype(Values.*Member)>;
            const char* expected = "0 or 1";
            bool good = false;
            if constexpr (std::is_same_v<Target, bool>) {
                good = Value == "0" || Value == "1";
                if (good) {
                    Values.*Member = Value == "1";
                }
            } else if constexpr (std::is_same_v<Target, uint32_t>) {
                expected = "a count";
                uint64_t number = 0;
                good = ParseUnsigned(Value, UINT32_MAX, false, &number);
                if (good) {
                    Values.*Member = static_cast<uint32_t>(number);
                }
            } else {
                expected = "normal, blank or global-blank";
                good = ParseFlashMode(Value, &(Values.*Member));
            }
            if (!good) {
                *Reason = "bad value \"" + Value + "\" for " + Field + " (expected " + expected + ")";
            }
            return good;
        },
        knob->Member);
}

std::string SimUvoNvmKnobsText(const SimUvoNvmKnobs& Values)
{
    const SimUvoNvmKnobs defaults;
    std::string text;
    ForEachKnob([&](const Knob& K) {
        const std::string value = ValueText(Values, K);
        // Comparing the printed forms covers all three kinds with one test. Each entry brings its
        // own leading space, and the result is empty when nothing differs.
        if (value != ValueText(defaults, K)) {
            text += std::string(" ") + K.Key + "=" + value;
        }
    });
    return text;
}

std::span<const SimUvoKnobHelp> SimUvoNvmKnobHelp()
{
    // The span handed out points into this vector, so the vector has to be static; it is built on
    // the first call.
    static const std::vector<SimUvoKnobHelp> help = MakeHelp();
    return help;
}

}  // namespace sim

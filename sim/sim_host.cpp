// The simulated host's description: host.json in and out, the host files made from it
// (proc/bus/pci, esx.conf, VIB descriptions, the Jx module file) and the counters file.
#include "sim/sim_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim/sim_json_fields.h"
#include "sim/core/cable.h"
#include "sim/core/wire.h"
#include "sim/gemra/gemra_media.h"
#include "sim/gemra/gemra_lpc_bridge.h"
#include "sim/gemra/gemra_sriov.h"
#include "sim/tolva/tolva_sriov.h"
#include "sim/uvo/uvo_nvm_knobs.h"

namespace sim {

namespace {

using nlohmann::json;

// Sizes of the standard capabilities the configuration builder lays out.
struct CapabilityLayout {
    // One row of the layout table: PutCapabilities reserves Size bytes in configuration space for
    // a capability with this Id, whether or not FillCapability writes anything into its body.
    uint8_t Id;
    uint8_t Size;
};
constexpr std::array<CapabilityLayout, 5> CapabilityLayouts = {{
    {0x01, 0x08},  // power management
    {0x03, 0x08},  // vital product data
    {0x05, 0x18},  // MSI
    {0x10, 0x3C},  // PCI Express
    {0x11, 0x0C},  // MSI-X
}};
// Room for a capability ID that the table above does not list. Such a capability gets its ID and
// next pointer, and the remaining six bytes stay zero.
constexpr uint8_t DefaultCapabilitySize = 0x08;
// Standard capabilities start right after the 64-byte header and must end by 0x100, where the
// extended ones begin.
constexpr uint8_t FirstCapabilityOffset = 0x40;
// In a function's capability lists: four bytes left out (after the first extended one).
constexpr uint8_t CapabilityGap = 0x00;
constexpr uint16_t FirstExtendedOffset = 0x100;

// The same kind of row for extended capabilities, which have 16-bit IDs and a four-byte header in
// place of the ID and next-pointer bytes.
struct ExtendedLayout {
    uint16_t Id;
    uint16_t Size;
};
constexpr std::array<ExtendedLayout, 4> ExtendedLayouts = {{
    {0x0001, 0x48},  // advanced error reporting
    {0x0003, 0x0C},  // device serial number
    {0x000E, 0x08},  // alternative routing ID
    {0x0010, 0x40},  // single-root I/O virtualisation
}};
// Room for an extended capability that the table does not list: its four-byte header followed by
// twelve zero bytes.
constexpr uint16_t DefaultExtendedSize = 0x10;

// Configuration header offsets.
enum : size_t {
    CFG_VENDOR = 0x00,
    CFG_DEVICE = 0x02,
    CFG_COMMAND = 0x04,
    CFG_STATUS = 0x06,
    CFG_REVISION = 0x08,
    // Three bytes from here hold the class code, lowest byte first: 0x020000 is stored as 00 00
    // 02.
    CFG_CLASS = 0x09,
    CFG_HEADER_TYPE = 0x0E,
    CFG_BAR0 = 0x10,
    CFG_SUBSYSTEM_VENDOR = 0x2C,
    CFG_SUBSYSTEM = 0x2E,
    // Holds the offset of the first capability. PutCapabilities treats it as the first next
    // pointer to fill in, so the start of the list needs no special case.
    CFG_CAPABILITIES = 0x34,
    CFG_INTERRUPT_LINE = 0x3C,
    CFG_INTERRUPT_PIN = 0x3D,
};
constexpr uint16_t CommandMemoryAndBusMaster = 0x0006;
// Set in the status register when at least one standard capability was placed; software that walks
// the list looks at this bit before it trusts the pointer at 0x34.
constexpr uint16_t StatusCapabilityList = 0x0010;
constexpr uint8_t HeaderMultiFunction = 0x80;

void Put8(std::array<uint8_t, PciConfigSize>& Space, size_t Offset, uint8_t Value) { Space[Offset] = Value; }
// Configuration space is little-endian, so the low byte goes first. The array index is not checked
// here or in Put32: callers must keep Offset plus the width inside the space.
void Put16(std::array<uint8_t, PciConfigSize>& Space, size_t Offset, uint16_t Value)
{
    Space[Offset] = static_cast<uint8_t>(Value);
    Space[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}
void Put32(std::array<uint8_t, PciConfigSize>& Space, size_t Offset, uint32_t Value)
{
    Put16(Space, Offset, static_cast<uint16_t>(Value));
    Put16(Space, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

// Width is the least number of digits, not a limit: Hex(0x1F, 4) gives "0x001f" and Hex(0x12345,
// 4) gives "0x12345". Sizes use a width of 1, which adds no leading zeros.
std::string Hex(uint64_t Value, int Width)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%0*llx", Width, static_cast<unsigned long long>(Value));
    return text;
}

// These names are the ones BarFromJson accepts, so a change must be made in both. Memory32 leaves
// the switch for the shared return, and with no default label a compiler can point out a type
// added later.
const char* BarTypeName(BarType Type)
{
    switch (Type) {
    case BarType::Memory64:
        return "mem64";
    case BarType::Io:
        return "io";
    case BarType::Memory32:
        break;
    }
    return "mem32";
}

// Only the chosen part's knobs are written; the other part's stay at their defaults.
json ExternalPhyToJson(const SimUvoExternalPhy& Phy)
{
    // A part number other than SimPhyPartNvr is written in the SBus form below. UvoToJson calls
    // this function just for a non-zero part, so "no PHY" does not get here.
    if (Phy.PartNumber == SimPhyPartNvr) {
        const SimNvrPhyConfig& nvr = Phy.Nvr;
        return {{"part_number", Hex(Phy.PartNumber, 2)},
                {"phy_id", Hex(nvr.PhyId, 8)},
                {"manufacturer", Hex(nvr.Manufacturer, 2)},
                {"memory_type", Hex(nvr.MemoryType, 2)},
                {"capacity", Hex(nvr.Capacity, 2)},
                {"firmware_version", Hex(nvr.FirmwareVersion, 4)},
                {"faults", {{"commands_stuck", nvr.CommandsStuck}}}};
    }
    const SimSbusPhyConfig& sbus = Phy.Sbus;
    return {{"part_number", Hex(Phy.PartNumber, 2)},
            {"phy_id", Hex(sbus.PhyId, 8)},
            {"firmware_register", Hex(sbus.FirmwareRegister, 4)},
            {"serdes_firmware", Hex(sbus.SerdesFirmware, 4)},
            {"serdes_build", Hex(sbus.SerdesBuild, 4)},
            {"sbus_firmware", Hex(sbus.SbusFirmware, 4)},
            {"sbus_build", Hex(sbus.SbusBuild, 4)},
            {"faults", {{"eeprom_missing", sbus.EepromMissing}, {"sbus_stuck", sbus.SbusStuck}}}};
}

// Reads the keys of both parts, whichever part is chosen. Keys that are absent leave that part's
// defaults, so the part not chosen normally ends up as a fresh description has it.
SimUvoExternalPhy ExternalPhyFromJson(const Fields& Object)
{
    SimUvoExternalPhy phy;
    phy.PartNumber = static_cast<uint8_t>(ReadNumber(Object, "part_number", 0, UINT8_MAX));
    const Fields faults = Section(Object, "faults");
    SimNvrPhyConfig& nvr = phy.Nvr;
    SimSbusPhyConfig& sbus = phy.Sbus;
    auto u16 = [&](const char* Key, uint16_t Default) {
        return static_cast<uint16_t>(ReadNumber(Object, Key, Default, UINT16_MAX));
    };
    auto u8 = [&](const char* Key, uint8_t Default) {
        return static_cast<uint8_t>(ReadNumber(Object, Key, Default, UINT8_MAX));
    };
    // Both parts spell their identifier "phy_id", so the part number must be read before this line
    // to decide which structure the value goes to and which default applies.
    uint32_t& id = phy.PartNumber == SimPhyPartNvr ? nvr.PhyId : sbus.PhyId;  // the chosen part's
    id = static_cast<uint32_t>(ReadNumber(Object, "phy_id", id, UINT32_MAX));
    nvr.Manufacturer = u8("manufacturer", nvr.Manufacturer);
    nvr.MemoryType = u8("memory_type", nvr.MemoryType);
    nvr.Capacity = u8("capacity", nvr.Capacity);
    nvr.FirmwareVersion = u16("firmware_version", nvr.FirmwareVersion);
    nvr.CommandsStuck = ReadBool(faults, "commands_stuck", false);
    sbus.FirmwareRegister = u16("firmware_register", sbus.FirmwareRegister);
    sbus.SerdesFirmware = u16("serdes_firmware", sbus.SerdesFirmware);
    sbus.SerdesBuild = u16("serdes_build", sbus.SerdesBuild);
    sbus.SbusFirmware = u16("sbus_firmware", sbus.SbusFirmware);
    sbus.SbusBuild = u16("sbus_build", sbus.SbusBuild);
    sbus.EepromMissing = ReadBool(faults, "eeprom_missing", false);
    sbus.SbusStuck = ReadBool(faults, "sbus_stuck", false);
    return phy;
}

// Writes a module-7 board in the shape UvoFromJson reads back. A knob added to the description
// needs a line in both functions, or it is lost when the host is saved and loaded again.
json UvoToJson(const SimUvoDescription& Uvo)
{
    auto version = [](const std::array<uint8_t, 3>& Parts) {
        return std::to_string(Parts[0]) + "." + std::to_string(Parts[1]) + "." + std::to_string(Parts[2]);
    };
    // Options and cages are lists in slot order. The position matters, because active_option is an
    // index into port_options.
    json options = json::array();
    for (const SimUvoPortOption& option : Uvo.PortOptions) {
        options.push_back({{"lanes", option.Lanes}, {"invalid", option.Invalid}});
    }
    json cages = json::array();
    for (const SimUvoCage& cage : Uvo.Cages) {
        cages.push_back({{"present", cage.Present}, {"part_number", cage.PartNumber}, {"max_power", cage.MaxPower}});
    }
    json object = {
        {"firmware_version", version(Uvo.FirmwareVersion)},
        {"firmware_build", Hex(Uvo.FirmwareBuild, 1)},
        {"api_version", version(Uvo.ApiVersion)},
        {"nvm_version", Hex(Uvo.NvmVersion, 4)},
        {"etrack", Hex(Uvo.Etrack, 8)},
        {"part_number", Uvo.PartNumber},
        {"port_options", options},
        {"active_option", Uvo.ActiveOption},
        {"active_forced", Uvo.ActiveForced},
        {"cages", cages},
        {"board_power_limit", Uvo.BoardPowerLimit},
        {"tx_balancing_capable", Uvo.TxBalancingCapable},
        {"tx_balancing", Uvo.TxBalancing},
        {"siov", Uvo.Siov},
        {"media", SimUvoMediaName(Uvo.Media)},
        {"faults",
         {{"update_pending_nvm", Uvo.UpdatePendingNvm},
          {"update_pending_orom", Uvo.UpdatePendingOrom},
          {"update_pending_netlist", Uvo.UpdatePendingNetlist},
          {"recovery_mode", Uvo.RecoveryMode},
          {"inconsistent_options", Uvo.InconsistentOptions},
          {"invalid_active_option", Uvo.InvalidActiveOption},
          {"nvm_write_failures", Uvo.NvmWriteFailures},
          {"power_loss_armed", Uvo.PowerLossArmed},
          {"power_loss_after", Uvo.PowerLossAfter},
          {"firmware_reply_us", Uvo.FirmwareReplyMicroseconds},
          {"rx_never_enables", Uvo.RxNeverEnables},
          {"vlan_tags_always_taken", Uvo.VlanTagsAlwaysTaken},
          {"counters_near_wrap", Uvo.CountersNearWrap},
          {"completion_type", Uvo.CompletionType},
          {"strict_modules", Uvo.StrictModules},
          {"gnss_short_rf", Uvo.GnssShortRf},
          {"dpll_unlocked", Uvo.DpllUnlocked},
          {"sdp_pins_unset", Uvo.SdpPinsUnset},
          {"sdp_pin_count", Uvo.SdpPinCount},
          {"wrong_register", Uvo.WrongRegister},
          {"module_identifier", Uvo.ModuleIdentifier}}},
        {"pipeline_faults",
         {{"refuse_opcode", Uvo.Pipeline.RefuseOpcode},
          {"refuse_count", Uvo.Pipeline.RefuseCount},
          {"refuse_retval", Uvo.Pipeline.RefuseRetval},
          {"short_done_opcode", Uvo.Pipeline.ShortDoneOpcode},
          {"short_done_count", Uvo.Pipeline.ShortDoneCount},
          {"hostile", SimUvoHostileName(Uvo.Pipeline.Hostile)},
          {"sched_layers", Uvo.Pipeline.SchedLayers},
          {"dcbx", Uvo.Pipeline.Cee ? "cee" : "ieee"},
          {"nvm_package", SimUvoPackageVersionText(Uvo.Pipeline.NvmPackage)},
          {"dvm", Uvo.Pipeline.Dvm}}},
    };
    // The cage and cause knobs only when set: hosts made before them stay as they were.
    if (Uvo.NoModule) {
        object["faults"]["no_module"] = true;
    }
    // Zero is the default that UvoFromJson uses for an absent key, so leaving the key out loses
    // nothing.
    if (Uvo.CauseBitsLost != 0) {
        object["faults"]["cause_bits_lost"] = Uvo.CauseBitsLost;
    }
    if (Uvo.CauseHeld) {
        object["faults"]["cause_held"] = true;
    }
    if (Uvo.ExternalPhy.PartNumber != 0) {
        object["external_phy"] = ExternalPhyToJson(Uvo.ExternalPhy);  // absent: no PHY, as hosts had before
    }
    if (json nvm = SimUvoNvmKnobsToJson(Uvo.Nvm); !nvm.empty()) {
        object["nvm_faults"] = std::move(nvm);  // only the knobs set
    }
    return object;
}

// An absent or empty text gives Default. ParseVersion writes its result only when the whole text
// is valid, so a bad version throws and a half-read one is not returned.
std::array<uint8_t, 3> ReadVersion(const Fields& Object, const char* Key, const std::array<uint8_t, 3>& Default)
{
    const std::string text = ReadString(Object, Key, "");
    std::array<uint8_t, 3> version = Default;
    if (!text.empty() && !ParseVersion(text, &version)) {
        throw Bad(FieldName(Object, Key) + " is not a version MAJOR.MINOR.PATCH");
    }
    return version;
}

// Pairs a hostile answer with its name in host.json. SimUvoHostileName searches the table by Kind
// and SimUvoParseHostile by Name, so one row serves both directions.
struct HostileName {
    SimUvoHostile Kind;
    const char* Name;
};
constexpr HostileName HostileNames[] = {
    {SimUvoHostile::None, "none"},
    {SimUvoHostile::SwitchElementsOverflow, "switch_elements_overflow"},
    {SimUvoHostile::ServicePort25, "service_port_25"},
    {SimUvoHostile::ServicePortNoSwitch, "service_port_no_switch"},
    {SimUvoHostile::Layers0, "layers_0"},
    {SimUvoHostile::Layers10, "layers_10"},
    {SimUvoHostile::Branch10, "branch_10"},
    {SimUvoHostile::Branches9, "branches_9"},
    {SimUvoHostile::PackageList8, "package_list_8"},
};


SimUvoPipelineKnobs PipelineKnobsFromJson(const Fields& Object)
{
    SimUvoPipelineKnobs knobs;
    knobs.RefuseOpcode = static_cast<uint16_t>(ReadNumber(Object, "refuse_opcode", 0, UINT16_MAX));
    knobs.RefuseCount = static_cast<uint32_t>(ReadNumber(Object, "refuse_count", 0, UINT32_MAX));
    knobs.RefuseRetval = static_cast<uint16_t>(ReadNumber(Object, "refuse_retval", knobs.RefuseRetval, UINT16_MAX));
    knobs.ShortDoneOpcode = static_cast<uint16_t>(ReadNumber(Object, "short_done_opcode", 0, UINT16_MAX));
    knobs.ShortDoneCount = static_cast<uint32_t>(ReadNumber(Object, "short_done_count", 0, UINT32_MAX));
    if (!SimUvoParseHostile(ReadString(Object, "hostile", "none"), &knobs.Hostile)) {
        throw Bad(FieldName(Object, "hostile") + " names no hostile answer");
    }
    // The upper bound alone would let 7 through, so the two accepted values are tested separately.
    // The default of 9 is also the bound.
    const uint64_t layers = ReadNumber(Object, "sched_layers", 9, 9);
    if (layers != 5 && layers != 9) {
        throw Bad(FieldName(Object, "sched_layers") + " must be 5 or 9");
    }
    knobs.SchedLayers = static_cast<uint8_t>(layers);
    const std::string dcbx = ReadString(Object, "dcbx", "ieee");
    if (dcbx != "ieee" && dcbx != "cee") {
        throw Bad(FieldName(Object, "dcbx") + " must be ieee or cee");
    }
    knobs.Cee = dcbx == "cee";
    if (!SimUvoParsePackageVersion(ReadString(Object, "nvm_package", "1.3.0.0"), &knobs.NvmPackage)) {
        throw Bad(FieldName(Object, "nvm_package") + " is not a version A.B.C.D");
    }
    knobs.Dvm = ReadBool(Object, "dvm", true);
    return knobs;
}

// Starts from a default description and overwrites it key by key, which is why most reads pass the
// current field as the default. Limits of single values are checked here; rules that join several
// fields, such as the active option lying inside the list, are left to ValidateUvo.
SimUvoDescription UvoFromJson(const Fields& Object)
{
    SimUvoDescription uvo;
    // FunctionFromJson calls this when the "uvo" key exists, and FunctionToJson writes the key
    // when Present is set. The flag thus carries the presence of the section through a load and a
    // save.
    uvo.Present = true;
    uvo.FirmwareVersion = ReadVersion(Object, "firmware_version", uvo.FirmwareVersion);
    uvo.FirmwareBuild = static_cast<uint32_t>(ReadNumber(Object, "firmware_build", uvo.FirmwareBuild, UINT32_MAX));
    uvo.ApiVersion = ReadVersion(Object, "api_version", uvo.ApiVersion);
    uvo.NvmVersion = static_cast<uint16_t>(ReadNumber(Object, "nvm_version", uvo.NvmVersion, UINT16_MAX));
    uvo.Etrack = static_cast<uint32_t>(ReadNumber(Object, "etrack", uvo.Etrack, UINT32_MAX));
    uvo.PartNumber = ReadString(Object, "part_number", uvo.PartNumber);
    const json& options = ListAt(Object, "port_options", UvoMaxPortOptions);
    for (size_t index = 0; index < options.size(); index++) {
        const Fields entry = ObjectAt(options[index], EntryName(Object, "port_options", index));
        SimUvoPortOption option;
        const json& lanes = ListAt(entry, "lanes", UvoLaneCount);
        // The limit given to ListAt refuses a ninth lane code; this test refuses a list that is
        // too short, so the loop below can read eight entries without checking.
        if (lanes.size() != UvoLaneCount) {
            throw Bad(FieldName(entry, "lanes") + " needs eight lane codes");
        }
        // UvoLaneAbsent is passed as the greatest value accepted, so it must stay the highest lane
        // code. The name of a bad entry is built in a lambda, which delays that work until
        // NumberValue calls it.
        for (size_t lane = 0; lane < UvoLaneCount; lane++) {
            option.Lanes[lane] = static_cast<uint8_t>(
                NumberValue(lanes[lane], [&] { return EntryName(entry, "lanes", lane); }, UvoLaneAbsent));
        }
        option.Invalid = ReadBool(entry, "invalid", false);
        uvo.PortOptions.push_back(option);
    }
    // Up to 15, because a board has at most 16 options. Whether the chosen one exists is known
    // only with the whole list, and ValidateUvo tests that.
    uvo.ActiveOption = static_cast<uint8_t>(ReadNumber(Object, "active_option", 0, 15));
    uvo.ActiveForced = ReadBool(Object, "active_forced", false);
    const json& cages = ListAt(Object, "cages", UvoCageCount);
    for (size_t index = 0; index < cages.size(); index++) {
        const Fields entry = ObjectAt(cages[index], EntryName(Object, "cages", index));
        SimUvoCage cage;
        cage.Present = ReadBool(entry, "present", true);
        cage.PartNumber = static_cast<uint8_t>(ReadNumber(entry, "part_number", cage.PartNumber, UINT8_MAX));
        cage.MaxPower = static_cast<uint8_t>(ReadNumber(entry, "max_power", 0, UINT8_MAX));
        uvo.Cages.push_back(cage);
    }
    uvo.BoardPowerLimit = static_cast<uint8_t>(ReadNumber(Object, "board_power_limit", uvo.BoardPowerLimit, UINT8_MAX));
    uvo.TxBalancingCapable = ReadBool(Object, "tx_balancing_capable", true);
    uvo.TxBalancing = ReadBool(Object, "tx_balancing", false);
    uvo.Siov = static_cast<uint16_t>(ReadNumber(Object, "siov", uvo.Siov, UINT16_MAX));
    // The fault knobs are read from their own subsection but stored as plain fields of the
    // description. Their defaults are those of a board without faults, so an old or hand-written
    // host file can leave out the section.
    const Fields faults = Section(Object, "faults");
    uvo.UpdatePendingNvm = ReadBool(faults, "update_pending_nvm", false);
    uvo.UpdatePendingOrom = ReadBool(faults, "update_pending_orom", false);
    uvo.UpdatePendingNetlist = ReadBool(faults, "update_pending_netlist", false);
    uvo.RecoveryMode = ReadBool(faults, "recovery_mode", false);
    if (!SimUvoParseMedia(ReadString(Object, "media", "da"), &uvo.Media)) {
        throw Bad(FieldName(Object, "media") + " names no media");
    }
    uvo.InconsistentOptions = ReadBool(faults, "inconsistent_options", false);
    uvo.InvalidActiveOption = ReadBool(faults, "invalid_active_option", false);
    uvo.NvmWriteFailures = static_cast<uint32_t>(ReadNumber(faults, "nvm_write_failures", 0, UINT32_MAX));
    uvo.PowerLossArmed = ReadBool(faults, "power_loss_armed", false);
    uvo.PowerLossAfter = static_cast<uint32_t>(ReadNumber(faults, "power_loss_after", 0, UINT32_MAX));
    uvo.FirmwareReplyMicroseconds =
        static_cast<uint32_t>(ReadNumber(faults, "firmware_reply_us", 0, UvoFirmwareReplyMicrosecondsMax));
    uvo.RxNeverEnables = ReadBool(faults, "rx_never_enables", false);
    uvo.VlanTagsAlwaysTaken = ReadBool(faults, "vlan_tags_always_taken", false);
    uvo.StrictModules = ReadBool(faults, "strict_modules", false);
    uvo.CountersNearWrap = ReadBool(faults, "counters_near_wrap", false);
    uvo.CompletionType = static_cast<uint8_t>(ReadNumber(faults, "completion_type", 1, 7));
    uvo.GnssShortRf = ReadBool(faults, "gnss_short_rf", false);
    uvo.DpllUnlocked = ReadBool(faults, "dpll_unlocked", false);
    uvo.SdpPinsUnset = ReadBool(faults, "sdp_pins_unset", false);
    uvo.SdpPinCount = static_cast<uint16_t>(ReadNumber(faults, "sdp_pin_count", 3, UINT16_MAX));
    uvo.WrongRegister = static_cast<uint32_t>(ReadNumber(faults, "wrong_register", 0, 0x7FFFFC));
    uvo.ModuleIdentifier = static_cast<uint8_t>(ReadNumber(faults, "module_identifier", 0x0D, UINT8_MAX));
    uvo.NoModule = ReadBool(faults, "no_module", false);
    uvo.CauseBitsLost = static_cast<uint32_t>(ReadNumber(faults, "cause_bits_lost", 0, UINT32_MAX));
    uvo.CauseHeld = ReadBool(faults, "cause_held", false);
    // Without this test an absent section would be read as a PHY with the part number 0, which is
    // equivalent but goes through ExternalPhyFromJson for nothing. Absent means the board has no
    // external PHY.
    if (Object.Value.contains("external_phy")) {
        uvo.ExternalPhy = ExternalPhyFromJson(Section(Object, "external_phy"));
    }
    uvo.Pipeline = PipelineKnobsFromJson(Section(Object, "pipeline_faults"));
    uvo.Nvm = SimUvoNvmKnobsFromJson(Section(Object, "nvm_faults"));
    return uvo;
}

std::string PairText(const std::array<uint16_t, 2>& Pair)
{
    return std::to_string(Pair[0]) + "." + std::to_string(Pair[1]);
}

// "MAJOR.MINOR", each part 16 bits.
std::array<uint16_t, 2> ReadPair(const Fields& Object, const char* Key, const std::array<uint16_t, 2>& Default)
{
    const std::string text = ReadString(Object, Key, "");
    if (text.empty()) {
        return Default;
    }
    unsigned parts[2] = {0, 0};
    char tail = 0;
    // The trailing %c must stay unmatched, so exactly two conversions are wanted: "1.7" gives 2,
    // while "1.7x" gives 3 and is refused. Five digits can reach 99999, which is why the 16-bit
    // limit is tested as well.
    if (std::sscanf(text.c_str(), "%5u.%5u%c", &parts[0], &parts[1], &tail) != 2 || parts[0] > UINT16_MAX ||
        parts[1] > UINT16_MAX) {
        throw Bad(FieldName(Object, Key) + " is not a version MAJOR.MINOR");
    }
    return {static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1])};
}

}  // namespace

// Turns the constant seed table into the list type a description owns, so that a host can then
// replace or extend its modes. The order of the table is kept.
std::vector<SimQorvLinkMode> QorvDefaultLinkModeList()
{
    std::vector<SimQorvLinkMode> modes;
    for (const SimQorvLinkModeSeed& seed : QorvDefaultLinkModes) {
        modes.push_back({seed.Id, seed.Name, seed.Pfs});
    }
    return modes;
}

namespace {

// Writes a module-5 board for QorvFromJson. The main, fault and link sections are written whole;
// the external PHY, LAN and PE sections follow below only when they hold something other than a
// plain board.
json QorvToJson(const SimQorvDescription& Qorv)
{
    json modes = json::array();
    for (const SimQorvLinkMode& mode : Qorv.LinkModes) {
        modes.push_back({{"id", Hex(mode.Id, 4)}, {"name", mode.Name}, {"pfs", mode.Pfs}});
    }
    // An unset feature pointer is written as null rather than as a number, because 0 would be a
    // pointer value of its own. QorvFromJson reads null like a missing key.
    json object = {
        {"firmware_version", PairText(Qorv.FirmwareVersion)},
        {"firmware_build", Hex(Qorv.FirmwareBuild, 1)},
        {"api_version", PairText(Qorv.ApiVersion)},
        {"flash_size", Hex(Qorv.FlashSize, 1)},
        {"shadow_ram_words", Hex(Qorv.ShadowRamWords, 1)},
        {"nvm_version", Hex(Qorv.NvmVersion, 4)},
        {"etrack", Hex(Qorv.Etrack, 8)},
        {"oem_version", Hex(Qorv.OemVersion, 8)},
        {"part_number", Qorv.PartNumber},
        {"ports", Qorv.Ports},
        {"ari", Qorv.Ari},
        {"reserved_capabilities", Qorv.ReservedCapabilities},
        {"flash_exposed", Qorv.FlashExposed},
        {"mdio_mode", Qorv.MdioMode},
        {"npar", Qorv.Npar},
        {"flex10", Qorv.Flex10},
        {"flex10_device_only", Qorv.Flex10DeviceOnly},
        {"link_modes", modes},
        {"link_mode", Hex(Qorv.LinkMode, 4)},
        {"structure_version", Hex(Qorv.StructureVersion, 4)},
        {"flat_nvm", Qorv.FlatNvm},
        {"preservation_rules", Qorv.PreservationRules},
        {"read_only_words", Qorv.ReadOnlyWords},
        {"feature_pointer", Qorv.FeaturePointer ? json(Hex(*Qorv.FeaturePointer, 4)) : json(nullptr)},
        {"no_link_mode_element", Qorv.NoLinkModeElement},
        {"no_link_mode_super_feature", Qorv.NoLinkModeSuperFeature},
        {"hostile_metadata", Qorv.HostileMetadata},
        {"faults",
         {{"blank_nvm", Qorv.BlankNvm},
          {"debug_firmware", Qorv.DebugFirmware},
          {"transition_firmware", Qorv.TransitionFirmware},
          {"rearrange_stuck", Qorv.RearrangeStuck},
          {"no_backpressure", Qorv.NoBackpressure},
          {"backpressure_stuck", Qorv.BackpressureStuck},
          {"msix_vectors", Qorv.MsixVectors},
          {"power_loss_armed", Qorv.PowerLossArmed},
          {"power_loss_after", Qorv.PowerLossAfter},
          {"nvm_write_failures", Qorv.NvmWriteFailures},
          {"security_check_disabled", Qorv.SecurityCheckDisabled},
          {"recovery_state", Qorv.RecoveryState},
          {"nvm_holder_ms", Qorv.NvmHolderMs},
          {"timer_frozen", Qorv.TimerFrozen},
          {"shadow_ram_flip", Qorv.ShadowRamBankFlip},
          {"autoload_mismatches", Qorv.AutoLoadMismatches},
          {"aq_echo_silent", Qorv.AqEchoSilent}}},
        {"link",
         {{"phy_type", Qorv.Link.PhyType},
          {"phy_types", Hex(Qorv.Link.PhyTypes, 8)},
          {"phy_types_ext", Hex(Qorv.Link.PhyTypesExt, 2)},
          {"speeds", Hex(Qorv.Link.Speeds, 2)},
          {"abilities", Hex(Qorv.Link.Abilities, 2)},
          {"fec", Hex(Qorv.Link.Fec, 2)},
          {"down", Qorv.Link.Down},
          {"no_media", Qorv.Link.NoMedia},
          {"mdio_stuck", Qorv.Link.MdioStuck},
          {"module_identifier", Hex(Qorv.Link.ModuleIdentifier, 2)},
          {"phy_id_nvm_port", Qorv.Link.PhyIdNvmPort},
          {"i2c_error", Qorv.Link.I2cError},
          {"i2c_stuck", Qorv.Link.I2cStuck}}},
    };
    const SimQorvLinkBoard& link = Qorv.Link;
    // A part number, a sideband error or refused debug access brings the section into the file.
    // Once it is there, the other PHY knobs are written with it, set or not.
    if (link.ExternalPhy != 0 || link.SidebandError || link.PhyDebugRefused) {  // absent: no PHY, as hosts had before
        object["external_phy"] = {{"part", Hex(link.ExternalPhy, 2)},
                                  {"ports", Hex(link.PhyPorts, 1)},
                                  {"stuck", link.PhyStuck},
                                  {"alarm_broken", link.PhyAlarmBroken},
                                  {"debug_refused", link.PhyDebugRefused},
                                  {"firmware_version", Hex(link.PhyFirmwareVersion, 4)},
                                  {"sideband_error", link.SidebandError},
                                  {"i2c_refused", link.I2cRefused},
                                  {"i2c_rejected", link.I2cRejected},
                                  {"checksum_bad", link.PhyChecksumBad}};
    }
    // The section appears when one of its knobs differs from its default, for which the table size
    // is 512. The three optional knobs count as set even when they hold 0, since 0 is a valid
    // queue or register number.
    if (Qorv.Loopback != 0 || Qorv.QueueNeverUp || Qorv.QueueNeverDown || Qorv.RssTableSize != 512 || Qorv.BitLostRegister ||
        Qorv.EmptySwitch || Qorv.CoreResetStuck || Qorv.DumpStuck) {
        auto optional = [](const std::optional<uint32_t>& Value) { return Value ? json(*Value) : json(nullptr); };
        object["lan"] = {{"loopback", Qorv.Loopback},
                         {"queue_never_up", optional(Qorv.QueueNeverUp)},
                         {"queue_never_down", optional(Qorv.QueueNeverDown)},
                         {"rss_table_size", Qorv.RssTableSize},
                         {"bit_lost_register", optional(Qorv.BitLostRegister)},
                         {"empty_switch", Qorv.EmptySwitch},
                         {"core_reset_stuck", Qorv.CoreResetStuck},
                         {"dump_stuck", Qorv.DumpStuck}};
    }
    const SimQorvPeBoard& pe = Qorv.Pe;
    // Comparing with a default-built board keeps this test complete when a field is added,
    // provided that the comparison of SimQorvPeBoard covers the field.
    if (pe != SimQorvPeBoard{}) {
        auto optional = [](const auto& Value) { return Value ? json(*Value) : json(nullptr); };
        object["pe"] = {{"doorbell", optional(pe.Doorbell)},
                        {"sd_max", optional(pe.SdMax)},
                        {"qp_max", optional(pe.QpMax)},
                        {"latency_us", pe.LatencyUs},
                        {"disabled", pe.Disabled},
                        {"unmappable", pe.Unmappable}};
    }
    return object;
}

// Builds a module-5 board from defaults plus the keys present. Names and list entries are checked
// on the spot so that the message can point at the entry; flash size, Shadow RAM size and part
// number wait for ValidateQorv.
SimQorvDescription QorvFromJson(const Fields& Object)
{
    SimQorvDescription qorv;
    qorv.Present = true;
    qorv.FirmwareVersion = ReadPair(Object, "firmware_version", qorv.FirmwareVersion);
    qorv.FirmwareBuild = static_cast<uint32_t>(ReadNumber(Object, "firmware_build", qorv.FirmwareBuild, UINT32_MAX));
    qorv.ApiVersion = ReadPair(Object, "api_version", qorv.ApiVersion);
    qorv.FlashSize = static_cast<uint32_t>(ReadNumber(Object, "flash_size", qorv.FlashSize, UINT32_MAX));
    qorv.ShadowRamWords =
        static_cast<uint32_t>(ReadNumber(Object, "shadow_ram_words", qorv.ShadowRamWords, QorvShadowRamWordsMax));
    qorv.NvmVersion = static_cast<uint16_t>(ReadNumber(Object, "nvm_version", qorv.NvmVersion, UINT16_MAX));
    qorv.Etrack = static_cast<uint32_t>(ReadNumber(Object, "etrack", qorv.Etrack, UINT32_MAX));
    qorv.OemVersion = static_cast<uint32_t>(ReadNumber(Object, "oem_version", qorv.OemVersion, UINT32_MAX));
    qorv.PartNumber = ReadString(Object, "part_number", qorv.PartNumber);
    qorv.Ports = static_cast<uint8_t>(ReadNumber(Object, "ports", qorv.Ports, QorvPortsMax));
    qorv.Ari = ReadBool(Object, "ari", false);
    qorv.ReservedCapabilities =
        static_cast<uint32_t>(ReadNumber(Object, "reserved_capabilities", 0, QorvReservedCapabilitiesMax));
    qorv.FlashExposed = ReadBool(Object, "flash_exposed", false);
    qorv.MdioMode = static_cast<uint8_t>(ReadNumber(Object, "mdio_mode", 0, UINT8_MAX));
    qorv.Npar = ReadBool(Object, "npar", false);
    qorv.Flex10 = ReadBool(Object, "flex10", false);
    qorv.Flex10DeviceOnly = ReadBool(Object, "flex10_device_only", false);
    // A list in the file replaces the default modes as a whole, hence the clear. Without the key
    // the defaults stay, and with an empty list the board has no modes at all.
    if (Object.Value.contains("link_modes")) {
        const json& modes = ListAt(Object, "link_modes", QorvLinkModesMax);
        qorv.LinkModes.clear();
        for (size_t index = 0; index < modes.size(); index++) {
            const Fields entry = ObjectAt(modes[index], EntryName(Object, "link_modes", index));
            SimQorvLinkMode mode;
            mode.Id = static_cast<uint16_t>(RequireNumber(entry, "id", UINT16_MAX));
            mode.Name = ReadString(entry, "name", "");
            mode.Pfs = static_cast<uint8_t>(ReadNumber(entry, "pfs", 1, QorvPortsMax));
            // A mode without PFs would describe a link mode that serves nobody, and ReadNumber
            // only limits the count from above. The name's length is checked here because no later
            // validation looks at it.
            if (mode.Pfs == 0 || mode.Name.size() > QorvLinkModeNameMax) {
                throw Bad(EntryName(Object, "link_modes", index) + " needs 1 to 4 PFs and a name of at most 64 characters");
            }
            qorv.LinkModes.push_back(mode);
        }
    }
    qorv.LinkMode = static_cast<uint16_t>(ReadNumber(Object, "link_mode", qorv.LinkMode, UINT16_MAX));
    qorv.StructureVersion =
        static_cast<uint16_t>(ReadNumber(Object, "structure_version", qorv.StructureVersion, UINT16_MAX));
    // Null and a missing key mean the same: the optional stays empty. A present 0 is kept as a
    // real value.
    if (Object.Value.contains("feature_pointer") && !Object.Value.at("feature_pointer").is_null()) {
        qorv.FeaturePointer = static_cast<uint16_t>(RequireNumber(Object, "feature_pointer", UINT16_MAX));
    }
    qorv.NoLinkModeElement = ReadBool(Object, "no_link_mode_element", false);
    qorv.FlatNvm = ReadBool(Object, "flat_nvm", false);
    qorv.PreservationRules = ReadBool(Object, "preservation_rules", false);
    if (Object.Value.contains("read_only_words")) {
        const json& words = ListAt(Object, "read_only_words", QorvReadOnlyWordsMax);
        for (size_t index = 0; index < words.size(); index++) {
            // Entries must be plain unsigned JSON numbers, so a negative number, a fraction or a
            // text such as "0x10" is refused. The bound of 0x8000 words also makes the narrowing
            // to 16 bits below lossless.
            if (!words[index].is_number_unsigned() || words[index].get<uint64_t>() >= QorvShadowRamWordsMax) {
                throw Bad(EntryName(Object, "read_only_words", index) + " is not a Shadow RAM word");
            }
            qorv.ReadOnlyWords.push_back(words[index].get<uint16_t>());
        }
    }
    qorv.NoLinkModeSuperFeature = ReadBool(Object, "no_link_mode_super_feature", false);
    qorv.HostileMetadata = ReadString(Object, "hostile_metadata", "none");
    // The text itself is stored in the description, so it has to be one of the known names before
    // it is accepted; the default "none" has to be in the table as well.
    if (std::find(std::begin(QorvHostileMetadataNames), std::end(QorvHostileMetadataNames), qorv.HostileMetadata) ==
        std::end(QorvHostileMetadataNames)) {
        throw Bad(FieldName(Object, "hostile_metadata") + " names no hostile metadata");
    }
    const Fields faults = Section(Object, "faults");
    qorv.BlankNvm = ReadBool(faults, "blank_nvm", false);
    qorv.DebugFirmware = ReadBool(faults, "debug_firmware", false);
    qorv.TransitionFirmware = ReadBool(faults, "transition_firmware", false);
    qorv.RearrangeStuck = ReadBool(faults, "rearrange_stuck", false);
    qorv.NoBackpressure = ReadBool(faults, "no_backpressure", false);
    qorv.BackpressureStuck = ReadBool(faults, "backpressure_stuck", false);
    // At least one vector is kept because FillCapability stores the count minus one: 64 becomes
    // 63, while 0 would become 0xFFFF and announce the largest table a 16-bit field can express.
    qorv.MsixVectors = static_cast<uint16_t>(std::max<uint64_t>(1, ReadNumber(faults, "msix_vectors", 64, 2048)));
    qorv.PowerLossArmed = ReadBool(faults, "power_loss_armed", false);
    qorv.PowerLossAfter = static_cast<uint32_t>(ReadNumber(faults, "power_loss_after", 0, UINT32_MAX));
    qorv.NvmWriteFailures = static_cast<uint32_t>(ReadNumber(faults, "nvm_write_failures", 0, UINT32_MAX));
    qorv.SecurityCheckDisabled = ReadBool(faults, "security_check_disabled", false);
    qorv.RecoveryState = static_cast<uint8_t>(ReadNumber(faults, "recovery_state", 0, UINT8_MAX));
    qorv.NvmHolderMs = static_cast<uint32_t>(ReadNumber(faults, "nvm_holder_ms", 0, QorvNvmHolderMsMax));
    qorv.TimerFrozen = ReadBool(faults, "timer_frozen", false);
    qorv.ShadowRamBankFlip = ReadBool(faults, "shadow_ram_flip", false);
    qorv.AutoLoadMismatches = static_cast<uint32_t>(ReadNumber(faults, "autoload_mismatches", 0, UINT32_MAX));
    qorv.AqEchoSilent = ReadBool(faults, "aq_echo_silent", false);
    if (Object.Value.contains("lan")) {
        const Fields lan = Section(Object, "lan");
        qorv.Loopback = static_cast<uint8_t>(ReadNumber(lan, "loopback", 0, QorvLoopbackMax));
        qorv.RssTableSize = static_cast<uint32_t>(ReadNumber(lan, "rss_table_size", 512, 512));
        qorv.EmptySwitch = ReadBool(lan, "empty_switch", false);
        qorv.CoreResetStuck = ReadBool(lan, "core_reset_stuck", false);
        qorv.DumpStuck = ReadBool(lan, "dump_stuck", false);
        // The loop variable pairs a key with the address of the optional it fills. An absent or
        // null key leaves the optional empty, which means the fault is off, whereas 0 switches it
        // on for queue or register 0.
        for (auto [name, field] : {std::pair{"queue_never_up", &qorv.QueueNeverUp},
                                   std::pair{"queue_never_down", &qorv.QueueNeverDown},
                                   std::pair{"bit_lost_register", &qorv.BitLostRegister}}) {
            if (lan.Value.contains(name) && !lan.Value.at(name).is_null()) {
                *field = static_cast<uint32_t>(RequireNumber(lan, name, UINT32_MAX));
            }
        }
    }
    if (Object.Value.contains("pe")) {
        const Fields pe = Section(Object, "pe");
        // Gives an empty optional for an absent or null key and otherwise a number up to Max. It
        // returns 32 bits for all three limits, so the doorbell is narrowed separately below.
        auto optional = [&](const char* Name, uint64_t Max) -> std::optional<uint32_t> {
            if (!pe.Value.contains(Name) || pe.Value.at(Name).is_null()) {
                return std::nullopt;
            }
            return static_cast<uint32_t>(RequireNumber(pe, Name, Max));
        };
        if (const std::optional<uint32_t> doorbell = optional("doorbell", QorvPeDoorbellMax)) {
            qorv.Pe.Doorbell = static_cast<uint8_t>(*doorbell);
        }
        qorv.Pe.SdMax = optional("sd_max", QorvPeSdMaxLimit);
        qorv.Pe.QpMax = optional("qp_max", QorvPeQpMaxLimit);
        qorv.Pe.LatencyUs = static_cast<uint32_t>(ReadNumber(pe, "latency_us", 0, QorvPeLatencyMaxUs));
        qorv.Pe.Disabled = ReadBool(pe, "disabled", false);
        qorv.Pe.Unmappable = ReadBool(pe, "unmappable", false);
    }
    // The link defaults come from the description itself, so a host file needs to name just the
    // values that differ. The reads of plain faults use false instead, as a healthy board has
    // them.
    const Fields link = Section(Object, "link");
    SimQorvLinkBoard& l = qorv.Link;
    l.PhyType = static_cast<uint8_t>(ReadNumber(link, "phy_type", l.PhyType, UINT8_MAX));
    l.PhyTypes = static_cast<uint32_t>(ReadNumber(link, "phy_types", l.PhyTypes, UINT32_MAX));
    l.PhyTypesExt = static_cast<uint8_t>(ReadNumber(link, "phy_types_ext", l.PhyTypesExt, UINT8_MAX));
    l.Speeds = static_cast<uint8_t>(ReadNumber(link, "speeds", l.Speeds, UINT8_MAX));
    l.Abilities = static_cast<uint8_t>(ReadNumber(link, "abilities", l.Abilities, UINT8_MAX));
    l.Fec = static_cast<uint8_t>(ReadNumber(link, "fec", l.Fec, UINT8_MAX));
    l.Down = ReadBool(link, "down", false);
    l.NoMedia = ReadBool(link, "no_media", false);
    l.MdioStuck = ReadBool(link, "mdio_stuck", false);
    l.ModuleIdentifier = static_cast<uint8_t>(ReadNumber(link, "module_identifier", l.ModuleIdentifier, UINT8_MAX));
    l.PhyIdNvmPort = static_cast<uint8_t>(ReadNumber(link, "phy_id_nvm_port", 0, 3));
    l.I2cError = ReadBool(link, "i2c_error", false);
    l.I2cStuck = ReadBool(link, "i2c_stuck", false);
    if (Object.Value.contains("external_phy")) {
        const Fields phy = Section(Object, "external_phy");
        l.ExternalPhy = static_cast<uint8_t>(ReadNumber(phy, "part", 0, UINT8_MAX));
        // Part 0 is accepted because the section may be there just for a sideband error or refused
        // debug access, without a PHY. Other numbers must be one of the four parts listed.
        if (l.ExternalPhy != 0 && l.ExternalPhy != SimPhyPartNvr && l.ExternalPhy != SimPhyPartSbus &&
            l.ExternalPhy != SimPhyPartMailbox && l.ExternalPhy != SimPhyPartProcessorMemory) {
            throw Bad("external_phy.part names no PHY part of module-5 boards");
        }
        l.PhyPorts = static_cast<uint8_t>(ReadNumber(phy, "ports", l.PhyPorts, 0xF));
        l.PhyStuck = ReadBool(phy, "stuck", false);
        l.PhyAlarmBroken = ReadBool(phy, "alarm_broken", false);
        l.PhyDebugRefused = ReadBool(phy, "debug_refused", false);
        l.PhyFirmwareVersion = static_cast<uint16_t>(ReadNumber(phy, "firmware_version", 0, UINT16_MAX));
        l.SidebandError = ReadBool(phy, "sideband_error", false);
        l.I2cRefused = ReadBool(phy, "i2c_refused", false);
        l.I2cRejected = ReadBool(phy, "i2c_rejected", false);
        l.PhyChecksumBad = ReadBool(phy, "checksum_bad", false);
    }
    return qorv;
}

// Used in both directions, by SimParseEepromKind and SimEepromKindName. A kind missing here would
// be written as "spi16" and so come back as a different kind.
constexpr std::pair<SimEepromKind, const char*> EepromKindNames[] = {
    {SimEepromKind::Spi16, "spi16"},           {SimEepromKind::Spi8, "spi8"}, {SimEepromKind::Microwire6, "microwire6"},
    {SimEepromKind::Microwire8, "microwire8"}, {SimEepromKind::None, "none"},
};
// The text for a silent reset reply is "none", not "silent". Both lookups below go through this
// table, so the spelling has to be changed here alone, apart from the error text in
// NicFaultsFromJson.
constexpr std::pair<SimVfResetReply, const char*> VfResetReplyNames[] = {
    {SimVfResetReply::Ack, "ack"},
    {SimVfResetReply::Nack, "nack"},
    {SimVfResetReply::Silent, "none"},
    {SimVfResetReply::ResetStuck, "stuck"},
};

// Shared by the tolva and gemra sections. The first six knobs are written whatever their value;
// the rest appear when they differ from the default that NicFaultsFromJson assumes for a missing
// key, which keeps host files short.
json NicFaultsToJson(const SimNicFaults& Faults)
{
    json object = {{"registers_all_ones", Faults.RegistersAllOnes},
                   {"bar_unmappable", Faults.BarUnmappable},
                   {"checksum_broken", Faults.ChecksumBroken},
                   {"phy_absent", Faults.PhyAbsent},
                   {"host_interface_stuck", Faults.HostInterfaceStuck},
                   {"eeprom_write_protected", Faults.EepromWriteProtected}};
    if (Faults.EecMisreports) {
        object["eec_misreports"] = true;
    }
    if (Faults.ShadowBankOne) {
        object["shadow_bank_one"] = true;
    }
    if (Faults.OptIn) {
        object["opt_in"] = true;
    }
    if (Faults.FlashBusyStuck) {
        object["flash_busy_stuck"] = true;
    }
    if (Faults.OverTemperature) {
        object["over_temperature"] = true;
    }
    if (Faults.StuckRegister != 0) {
        object["stuck_register"] = Faults.StuckRegister;
    }
    if (Faults.FanFailed) {
        object["fan_failed"] = true;
    }
    if (Faults.ShadowBankStuck) {
        object["shadow_bank_stuck"] = true;
    }
    if (Faults.SidebandBusyStuck) {
        object["sideband_busy_stuck"] = true;
    }
    if (Faults.SidebandErrorCode != 0) {
        object["sideband_error_code"] = Faults.SidebandErrorCode;
    }
    // The pairs copy the flags, and a key is added for those that are true. A new flag of this
    // kind needs a row here and a ReadBool with the default false in NicFaultsFromJson.
    for (const auto& [set, name] : {std::pair{Faults.PhyNvrStuck, "phy_nvr_stuck"},
                                    std::pair{Faults.PhyFlashBusyStuck, "phy_flash_busy_stuck"},
                                    std::pair{Faults.RetimerEepromUnloaded, "retimer_eeprom_unloaded"},
                                    std::pair{Faults.RetimerResetStuck, "retimer_reset_stuck"},
                                    std::pair{Faults.PmdControlStuck, "pmd_control_stuck"},
                                    std::pair{Faults.DescriptorCacheStuck, "descriptor_cache_stuck"}}) {
        if (set) {
            object[name] = true;
        }
    }
    if (Faults.PhyFaultMessage != 0) {
        object["phy_fault_message"] = Faults.PhyFaultMessage;
    }
    if (Faults.SerialLinkSnr != 0) {
        object["serial_link_snr"] = Faults.SerialLinkSnr;
    }
    if (Faults.PartnerWithout1G) {
        object["partner_without_1g"] = true;
    }
    if (Faults.FlashIdHidden) {
        object["flash_id_hidden"] = true;
    }
    if (Faults.UpdateAnyRevision) {
        object["update_any_revision"] = true;
    }
    if (Faults.FirmwareSemaphoreStuck) {
        object["fw_semaphore_stuck"] = true;
    }
    if (Faults.FlashWriteProtected) {
        object["flash_write_protected"] = true;
    }
    if (Faults.FlashEraseStuck) {
        object["flash_erase_stuck"] = true;
    }
    if (Faults.FlswEraseRefused) {
        object["flsw_erase_refused"] = true;
    }
    if (Faults.Flashless) {
        object["flashless"] = true;
    }
    if (Faults.ShadowRamWriteStuck) {
        object["shadow_ram_write_stuck"] = true;
    }
    if (Faults.OtpFull) {
        object["otp_full"] = true;
    }
    if (Faults.OtpLocked) {
        object["otp_locked"] = true;
    }
    if (Faults.ManageabilityMode != 0) {
        object["mng_mode"] = Faults.ManageabilityMode;
    }
    if (Faults.ThermalSensors != 0) {
        object["thermal_sensors"] = Faults.ThermalSensors;
    }
    if (Faults.ThermalChipAbsent) {
        object["thermal_chip_absent"] = true;
    }
    if (Faults.MacTemperature != 0) {
        object["mac_temperature"] = Faults.MacTemperature;
    }
    if (Faults.QavStalledQueues != 0) {
        object["qav_stalled_queues"] = Faults.QavStalledQueues;
    }
    if (Faults.GemraDspNoise != 0) {
        object["dsp_noise"] = Faults.GemraDspNoise;
    }
    for (const auto& [key, value] : {std::pair{"lpc_base", Faults.GemraLpcBase}, std::pair{"vscc", Faults.GemraVscc}}) {
        if (value != 0) {
            object[key] = value;
        }
    }
    if (Faults.BankSignatureBroken) {
        object["bank_signature_broken"] = true;
    }
    // More flags in the same manner. The key in the file need not resemble the field:
    // PartnerAbsent, for example, is stored as "link_partner_absent", and the reader must use the
    // same spelling.
    for (const auto& [key, on] : {std::pair{"fw_update_unfinished", Faults.FwUpdateUnfinished},
                                  std::pair{"nvm_dump_unfinished", Faults.NvmDumpUnfinished},
                                  std::pair{"flash_by_lines", Faults.FlashByLines},
                                  std::pair{"fw_auth_stuck", Faults.FwAuthStuck},
                                  std::pair{"fw_auth_rejects", Faults.FwAuthRejects},
                                  std::pair{"link_partner_absent", Faults.PartnerAbsent},
                                  std::pair{"cable_unplugged", Faults.CableUnplugged},
                                  std::pair{"phy_stuck_in_reset", Faults.PhyStuckInReset},
                                  std::pair{"fiber_link", Faults.FiberLink},
                                  std::pair{"phy_page_stuck", Faults.PhyPageStuck},
                                  std::pair{"ipsec_busy_stuck", Faults.IpSecBusyStuck},
                                  std::pair{"serdes_partner_forced", Faults.SerdesPartnerForced},
                                  std::pair{"serdes_invalid_symbols", Faults.SerdesInvalidSymbols},
                                  std::pair{"phy_in_smbus", Faults.PhyInSmbus},
                                  std::pair{"lan_init_stuck", Faults.LanInitStuck},
                                  std::pair{"flash_silent", Faults.FlashSilent},
                                  std::pair{"flash_shared", Faults.FlashShared},
                                  std::pair{"flash_nvm_invalid", Faults.FlashNvmInvalid},
                                  std::pair{"phy_hung", Faults.PhyHung},
                                  std::pair{"self_test_silent", Faults.SelfTestSilent},
                                  std::pair{"no_circuit_breaker", Faults.GemraNoCircuitBreaker},
                                  std::pair{"circuit_breaker_deaf", Faults.GemraCircuitBreakerDeaf},
                                  std::pair{"fw_reset_loop", Faults.GemraFirmwareResetLoop},
                                  std::pair{"fw_clock_stopped", Faults.GemraFirmwareClockStopped},
                                  std::pair{"loopback_lost", Faults.GemraLoopbackLost}}) {
        if (on) {
            object[key] = true;
        }
    }
    // There is no separate key for the armed state: the presence of "power_loss_after" is that
    // state. The value is therefore written even when it is 0, and NicFaultsFromJson sets
    // PowerLossArmed by asking whether the key exists.
    if (Faults.PowerLossArmed) {
        object["power_loss_after"] = Faults.PowerLossAfter;
    }
    if (Faults.GemraHostInterfaceHangsAfter != 0) {
        object["host_interface_hangs_after"] = Faults.GemraHostInterfaceHangsAfter;
    }
    if (Faults.FlashProfile != 0) {
        object["flash_profile"] = Faults.FlashProfile;
    }
    if (Faults.PartnerSpeed != 0) {
        object["partner_speed"] = Faults.PartnerSpeed;
    }
    if (Faults.LockLosses != 0) {
        object["lock_losses"] = Faults.LockLosses;
    }
    if (Faults.PhyId != 0) {
        object["phy_id"] = Faults.PhyId;
    }
    if (!Faults.SfpModule.empty()) {
        object["sfp_module"] = Faults.SfpModule;
    }
    // Ack and, below, Spi16 are the defaults the reader takes for a missing key, so they are left
    // out. Changing a default on one side alone would silently change hosts already saved.
    if (Faults.VfResetReply != SimVfResetReply::Ack) {
        object["vf_reset_reply"] = SimVfResetReplyName(Faults.VfResetReply);
    }
    if (Faults.Eeprom != SimEepromKind::Spi16) {
        object["eeprom"] = SimEepromKindName(Faults.Eeprom);
    }
    if (!Faults.Module.empty()) {
        object["module"] = Faults.Module;
    }
    // The address is written together with the PHY's name and not without it; a host without a
    // named PHY reads back the address 0.
    if (!Faults.Phy.empty()) {
        object["phy"] = Faults.Phy;
        object["phy_address"] = Faults.PhyAddress;
    }
    if (Faults.LinkSpeed != 0) {
        object["link_speed"] = Faults.LinkSpeed;
    }
    // Written whole as soon as one field differs from the default, including fields whose default
    // is not zero, such as the API version 1.5 and 32 firmware log modules.
    if (Faults.Pesvo != SimPesvoKnobs{}) {
        const SimPesvoKnobs& pesvo = Faults.Pesvo;
        object["pesvo"] = {{"recovery_mode", pesvo.RecoveryMode},   {"blank_flash", pesvo.BlankFlash},
                           {"global_blank_flash", pesvo.GlobalBlankFlash}, {"flash_not_exposed", pesvo.FlashNotExposed},
                           {"api_major", pesvo.ApiMajor},           {"api_minor", pesvo.ApiMinor},
                           {"phy_overtemp", pesvo.PhyOvertemp},     {"fwlog_modules", pesvo.FwLogModules},
                           {"security_fuse", pesvo.SecurityFuse},
                           {"dump_stuck", pesvo.DumpStuck},
                           {"nvm_write_failures", pesvo.NvmWriteFailures},
                           {"power_loss_armed", pesvo.PowerLossArmed},
                           {"power_loss_after", pesvo.PowerLossAfter},
                           {"reset_level", pesvo.ResetLevel},
                           {"update_pending", pesvo.UpdatePending},
                           {"cgu_absent", pesvo.CguAbsent},
                           {"gnss_absent", pesvo.GnssAbsent},
                           {"gnss_short_rf", pesvo.GnssShortRf},
                           {"security_check_disabled", pesvo.SecurityCheckDisabled},
                           {"netlist_auth", pesvo.NetlistAuth},
                           {"unsigned_netlist", pesvo.UnsignedNetlist},
                           {"eom_done", pesvo.EomDone},
                           {"flash_mode", pesvo.FlashModeBit},
                           {"gnss_short_version", pesvo.GnssShortVersion}};
    }
    return object;
}

// The inverse of NicFaultsToJson. Its order of reading is free, since no key depends on another,
// except that a name which is refused ends the reading with an exception.
SimNicFaults NicFaultsFromJson(const Fields& Object)
{
    SimNicFaults faults;
    faults.Present = true;
    faults.RegistersAllOnes = ReadBool(Object, "registers_all_ones", false);
    faults.BarUnmappable = ReadBool(Object, "bar_unmappable", false);
    faults.ChecksumBroken = ReadBool(Object, "checksum_broken", false);
    faults.PhyAbsent = ReadBool(Object, "phy_absent", false);
    faults.FirmwareSemaphoreStuck = ReadBool(Object, "fw_semaphore_stuck", false);
    faults.FlashWriteProtected = ReadBool(Object, "flash_write_protected", false);
    faults.FlashEraseStuck = ReadBool(Object, "flash_erase_stuck", false);
    faults.FlswEraseRefused = ReadBool(Object, "flsw_erase_refused", false);
    faults.Flashless = ReadBool(Object, "flashless", false);
    faults.ShadowRamWriteStuck = ReadBool(Object, "shadow_ram_write_stuck", false);
    faults.OtpFull = ReadBool(Object, "otp_full", false);
    faults.OtpLocked = ReadBool(Object, "otp_locked", false);
    faults.ManageabilityMode = static_cast<uint8_t>(ReadNumber(Object, "mng_mode", 0, 7));
    faults.ThermalSensors = static_cast<uint8_t>(ReadNumber(Object, "thermal_sensors", 0, 7));
    faults.ThermalChipAbsent = ReadBool(Object, "thermal_chip_absent", false);
    faults.MacTemperature = static_cast<uint16_t>(ReadNumber(Object, "mac_temperature", 0, 511));
    faults.QavStalledQueues = static_cast<uint8_t>(ReadNumber(Object, "qav_stalled_queues", 0, 15));
    faults.GemraDspNoise = static_cast<uint8_t>(ReadNumber(Object, "dsp_noise", 0, 100));
    faults.GemraLpcBase = static_cast<uint32_t>(ReadNumber(Object, "lpc_base", 0, UINT32_MAX));
    faults.GemraVscc = static_cast<uint32_t>(ReadNumber(Object, "vscc", 0, UINT32_MAX));
    faults.GemraLoopbackLost = ReadBool(Object, "loopback_lost", false);
    faults.PartnerAbsent = ReadBool(Object, "link_partner_absent", false);
    faults.PartnerSpeed = static_cast<uint32_t>(ReadNumber(Object, "partner_speed", 0, 1000));
    faults.CableUnplugged = ReadBool(Object, "cable_unplugged", false);
    faults.PhyStuckInReset = ReadBool(Object, "phy_stuck_in_reset", false);
    faults.FiberLink = ReadBool(Object, "fiber_link", false);
    faults.PhyPageStuck = ReadBool(Object, "phy_page_stuck", false);
    faults.PhyId = static_cast<uint32_t>(ReadNumber(Object, "phy_id", 0, UINT32_MAX));
    faults.SfpModule = ReadString(Object, "sfp_module", "");
    // The module is kept as text, so its name is checked now. A host without the key passes the
    // empty text, which GemraSfpModuleKnown has to accept for such a host to load.
    if (!GemraSfpModuleKnown(faults.SfpModule)) {
        throw Bad(FieldName(Object, "sfp_module") + " is not sx, lx, sff, fx, t, unknown, gbic or absent");
    }
    faults.IpSecBusyStuck = ReadBool(Object, "ipsec_busy_stuck", false);
    // The parser leaves the field alone when the name is unknown, and the exception then stops the
    // load, so a misspelt reply cannot turn quietly into an acknowledgement.
    if (!SimParseVfResetReply(ReadString(Object, "vf_reset_reply", "ack"), &faults.VfResetReply)) {
        throw Bad(FieldName(Object, "vf_reset_reply") + " is not ack, nack, none or stuck");
    }
    faults.SerdesPartnerForced = ReadBool(Object, "serdes_partner_forced", false);
    faults.SerdesInvalidSymbols = ReadBool(Object, "serdes_invalid_symbols", false);
    faults.PhyInSmbus = ReadBool(Object, "phy_in_smbus", false);
    faults.LanInitStuck = ReadBool(Object, "lan_init_stuck", false);
    faults.LockLosses = static_cast<uint8_t>(ReadNumber(Object, "lock_losses", 0, 255));
    faults.FlashSilent = ReadBool(Object, "flash_silent", false);
    faults.FlashShared = ReadBool(Object, "flash_shared", false);
    faults.FlashNvmInvalid = ReadBool(Object, "flash_nvm_invalid", false);
    faults.FlashProfile = static_cast<uint8_t>(ReadNumber(Object, "flash_profile", 0, 26));
    faults.PhyHung = ReadBool(Object, "phy_hung", false);
    faults.SelfTestSilent = ReadBool(Object, "self_test_silent", false);
    faults.GemraNoCircuitBreaker = ReadBool(Object, "no_circuit_breaker", false);
    faults.GemraCircuitBreakerDeaf = ReadBool(Object, "circuit_breaker_deaf", false);
    faults.GemraFirmwareResetLoop = ReadBool(Object, "fw_reset_loop", false);
    faults.GemraFirmwareClockStopped = ReadBool(Object, "fw_clock_stopped", false);
    faults.GemraHostInterfaceHangsAfter =
        static_cast<uint32_t>(ReadNumber(Object, "host_interface_hangs_after", 0, UINT32_MAX));
    if (!SimParseEepromKind(ReadString(Object, "eeprom", "spi16"), &faults.Eeprom)) {
        throw Bad(FieldName(Object, "eeprom") + " is not spi16, spi8, microwire6, microwire8 or none");
    }
    faults.HostInterfaceStuck = ReadBool(Object, "host_interface_stuck", false);
    faults.EepromWriteProtected = ReadBool(Object, "eeprom_write_protected", false);
    faults.Module = ReadString(Object, "module", "");
    faults.Phy = ReadString(Object, "phy", "");
    faults.PhyAddress = static_cast<uint8_t>(ReadNumber(Object, "phy_address", 0, 31));
    faults.LinkSpeed = static_cast<uint32_t>(ReadNumber(Object, "link_speed", 0, 10000));
    // Without the section the defaults of SimPesvoKnobs stay. The defaults repeated in these
    // reads, such as 5 for api_minor, should agree with that type, or an empty section would
    // differ from a missing one.
    if (Object.Value.contains("pesvo")) {
        const Fields pesvo = Section(Object, "pesvo");
        faults.Pesvo.RecoveryMode = ReadBool(pesvo, "recovery_mode", false);
        faults.Pesvo.BlankFlash = ReadBool(pesvo, "blank_flash", false);
        faults.Pesvo.GlobalBlankFlash = ReadBool(pesvo, "global_blank_flash", false);
        faults.Pesvo.FlashNotExposed = ReadBool(pesvo, "flash_not_exposed", false);
        faults.Pesvo.ApiMajor = static_cast<uint8_t>(ReadNumber(pesvo, "api_major", 1, UINT8_MAX));
        faults.Pesvo.ApiMinor = static_cast<uint8_t>(ReadNumber(pesvo, "api_minor", 5, UINT8_MAX));
        faults.Pesvo.PhyOvertemp = ReadBool(pesvo, "phy_overtemp", false);
        faults.Pesvo.FwLogModules = static_cast<uint8_t>(ReadNumber(pesvo, "fwlog_modules", 32, 64));
        faults.Pesvo.SecurityFuse = static_cast<uint8_t>(ReadNumber(pesvo, "security_fuse", 0, UINT8_MAX));
        faults.Pesvo.DumpStuck = ReadBool(pesvo, "dump_stuck", false);
        faults.Pesvo.NvmWriteFailures = static_cast<uint32_t>(ReadNumber(pesvo, "nvm_write_failures", 0, UINT32_MAX));
        faults.Pesvo.PowerLossArmed = ReadBool(pesvo, "power_loss_armed", false);
        faults.Pesvo.PowerLossAfter = static_cast<uint32_t>(ReadNumber(pesvo, "power_loss_after", 0, UINT32_MAX));
        faults.Pesvo.ResetLevel = static_cast<uint8_t>(ReadNumber(pesvo, "reset_level", 1, 3));
        faults.Pesvo.UpdatePending = ReadBool(pesvo, "update_pending", false);
        faults.Pesvo.CguAbsent = ReadBool(pesvo, "cgu_absent", false);
        faults.Pesvo.GnssAbsent = ReadBool(pesvo, "gnss_absent", false);
        faults.Pesvo.GnssShortRf = ReadBool(pesvo, "gnss_short_rf", false);
        faults.Pesvo.SecurityCheckDisabled = ReadBool(pesvo, "security_check_disabled", false);
        faults.Pesvo.NetlistAuth = ReadBool(pesvo, "netlist_auth", false);
        faults.Pesvo.UnsignedNetlist = ReadBool(pesvo, "unsigned_netlist", false);
        faults.Pesvo.EomDone = ReadBool(pesvo, "eom_done", false);
        faults.Pesvo.FlashModeBit = ReadBool(pesvo, "flash_mode", false);
        faults.Pesvo.GnssShortVersion = ReadBool(pesvo, "gnss_short_version", false);
    }
    faults.EecMisreports = ReadBool(Object, "eec_misreports", false);
    faults.FlashBusyStuck = ReadBool(Object, "flash_busy_stuck", false);
    faults.OptIn = ReadBool(Object, "opt_in", false);
    faults.ShadowBankOne = ReadBool(Object, "shadow_bank_one", false);
    faults.OverTemperature = ReadBool(Object, "over_temperature", false);
    faults.StuckRegister = static_cast<uint32_t>(ReadNumber(Object, "stuck_register", 0, UINT32_MAX));
    faults.FanFailed = ReadBool(Object, "fan_failed", false);
    faults.ShadowBankStuck = ReadBool(Object, "shadow_bank_stuck", false);
    faults.SidebandBusyStuck = ReadBool(Object, "sideband_busy_stuck", false);
    faults.SidebandErrorCode = static_cast<uint8_t>(ReadNumber(Object, "sideband_error_code", 0, UINT8_MAX));
    faults.PhyNvrStuck = ReadBool(Object, "phy_nvr_stuck", false);
    faults.PhyFlashBusyStuck = ReadBool(Object, "phy_flash_busy_stuck", false);
    faults.RetimerEepromUnloaded = ReadBool(Object, "retimer_eeprom_unloaded", false);
    faults.RetimerResetStuck = ReadBool(Object, "retimer_reset_stuck", false);
    faults.PmdControlStuck = ReadBool(Object, "pmd_control_stuck", false);
    faults.DescriptorCacheStuck = ReadBool(Object, "descriptor_cache_stuck", false);
    faults.PhyFaultMessage = static_cast<uint16_t>(ReadNumber(Object, "phy_fault_message", 0, UINT16_MAX));
    faults.SerialLinkSnr = static_cast<uint32_t>(ReadNumber(Object, "serial_link_snr", 0, SimSerialLinkSnrMax));
    faults.PartnerWithout1G = ReadBool(Object, "partner_without_1g", false);
    faults.FlashIdHidden = ReadBool(Object, "flash_id_hidden", false);
    faults.UpdateAnyRevision = ReadBool(Object, "update_any_revision", false);
    faults.BankSignatureBroken = ReadBool(Object, "bank_signature_broken", false);
    faults.FwUpdateUnfinished = ReadBool(Object, "fw_update_unfinished", false);
    faults.NvmDumpUnfinished = ReadBool(Object, "nvm_dump_unfinished", false);
    faults.FlashByLines = ReadBool(Object, "flash_by_lines", false);
    faults.FwAuthStuck = ReadBool(Object, "fw_auth_stuck", false);
    faults.FwAuthRejects = ReadBool(Object, "fw_auth_rejects", false);
    // Presence arms the fault, as NicFaultsToJson writes it: a value of 0 is armed with nothing
    // left to go, and a missing key is not armed although it also reads as 0.
    faults.PowerLossArmed = Object.Value.contains("power_loss_after");
    faults.PowerLossAfter = static_cast<uint32_t>(ReadNumber(Object, "power_loss_after", 0, UINT32_MAX));
    return faults;
}

// Writes a function with numbers that are usually quoted in hexadecimal as text and the others as
// plain JSON values. Sections for a board family are added only if the function has that family's
// description.
json FunctionToJson(const SimFunction& Function)
{
    json object = {
        {"location", Function.Address()},
        {"vendor", Hex(Function.VendorId, 4)},
        {"device", Hex(Function.DeviceId, 4)},
        {"subsystem_vendor", Hex(Function.SubsystemVendorId, 4)},
        {"subsystem", Hex(Function.SubsystemId, 4)},
        {"revision", Hex(Function.Revision, 2)},
        {"class", Hex(Function.ClassCode, 6)},
        {"interrupt_line", Function.InterruptLine},
        {"driver", Function.Driver},
        {"vmnic", Function.Vmnic},
        {"mac", Function.Mac},
        {"description", Function.Description},
        {"admin_up", Function.AdminUp},
        {"link_up", Function.LinkUp},
    };
    json bars = json::array();
    // Empty BAR slots are skipped, so an entry must carry its index: a 64-bit BAR in slot 0 and a
    // 32-bit one in slot 3 become two entries with the indexes 0 and 3.
    for (size_t index = 0; index < PciBarCount; index++) {
        if (const std::optional<SimBar>& bar = Function.Bars[index]) {
            bars.push_back({{"index", index},
                            {"type", BarTypeName(bar->Type)},
                            {"address", Hex(bar->Address, 8)},
                            {"size", Hex(bar->Size, 1)},
                            {"prefetchable", bar->Prefetchable}});
        }
    }
    object["bars"] = bars;
    json capabilities = json::array();
    // Gap markers are written like IDs, as "0x00", so the layout that PutCapabilities makes from
    // the list is the same after a load.
    for (uint8_t id : Function.Capabilities) {
        capabilities.push_back(Hex(id, 2));
    }
    object["capabilities"] = capabilities;
    json extended = json::array();
    for (uint16_t id : Function.ExtendedCapabilities) {
        extended.push_back(Hex(id, 4));
    }
    object["extended_capabilities"] = extended;
    // Left out when nobody has decided it; then InProcBusPci answers from the driver's kind.
    // Writing the current answer instead would freeze it against a later change of driver.
    if (Function.ListedInProc) {
        object["proc_bus_pci"] = *Function.ListedInProc;
    }
    object["nvm"] = {{"size", Hex(Function.NvmSize, 1)}, {"shadow_ram_size", Hex(Function.ShadowRamSize, 1)}};
    if (Function.Uvo.Present) {
        object["uvo"] = UvoToJson(Function.Uvo);
    }
    if (Function.Qorv.Present) {
        object["qorv"] = QorvToJson(Function.Qorv);
    }
    if (SimWireKnobsSet(Function.Wire)) {
        object["wire"] = SimWireKnobsToJson(Function.Wire);
    }
    if (SimCableSet(Function.Cable)) {
        object["cable"] = SimCableToJson(Function.Cable);
    }
    if (Function.Tolva.Present) {
        object["tolva"] = NicFaultsToJson(Function.Tolva);
    }
    if (Function.Gemra.Present) {
        object["gemra"] = NicFaultsToJson(Function.Gemra);
    }
    return object;
}

// Standard capabilities sit between 0x40 and 0x100, extended ones beyond, four bytes at least each.
constexpr size_t CapabilityMax = (0x100 - FirstCapabilityOffset) / 4;
// An upper bound for the list's length, for entries of four bytes, the least that a gap takes. A
// list of real capabilities runs out of room earlier, and PutCapabilities stops there.
constexpr size_t ExtendedCapabilityMax = (PciConfigSize - FirstExtendedOffset) / 4;

// Reads the window but not its slot, which FunctionFromJson takes from the same object. A missing
// size becomes 0 here and is refused later by ValidateBars.
SimBar BarFromJson(const Fields& Object)
{
    SimBar bar;
    const std::string type = ReadString(Object, "type", "mem32");
    if (type == "mem64") {
        bar.Type = BarType::Memory64;
    } else if (type == "io") {
        bar.Type = BarType::Io;
    } else if (type != "mem32") {
        throw Bad(FieldName(Object, "type") + " is not mem32, mem64 or io");
    }
    // The type has to be known first: a 64-bit BAR may lie anywhere, while a 32-bit or I/O address
    // above 0xFFFFFFFF would not fit its register.
    bar.Address = ReadNumber(Object, "address", 0, bar.Type == BarType::Memory64 ? UINT64_MAX : UINT32_MAX);
    bar.Size = ReadNumber(Object, "size", 0, UINT64_MAX);
    bar.Prefetchable = ReadBool(Object, "prefetchable", false);
    return bar;
}

SimFunction FunctionFromJson(const Fields& Object)
{
    SimFunction function;
    const std::string location = ReadString(Object, "location", "");
    // The location is the one key without a usable default. The empty text that stands in for a
    // missing key does not parse, so the function is refused.
    if (!ParsePciAddress(location, &function.Segment, &function.Bus, &function.Device, &function.Function)) {
        throw Bad(FieldName(Object, "location") + " is not a PCI location");
    }
    function.VendorId = static_cast<uint16_t>(ReadNumber(Object, "vendor", 0xFFFF, 0xFFFF));
    function.DeviceId = static_cast<uint16_t>(ReadNumber(Object, "device", 0xFFFF, 0xFFFF));
    function.SubsystemVendorId = static_cast<uint16_t>(ReadNumber(Object, "subsystem_vendor", 0, 0xFFFF));
    function.SubsystemId = static_cast<uint16_t>(ReadNumber(Object, "subsystem", 0, 0xFFFF));
    function.Revision = static_cast<uint8_t>(ReadNumber(Object, "revision", 0, 0xFF));
    function.ClassCode = static_cast<uint32_t>(ReadNumber(Object, "class", 0x020000, 0xFFFFFF));
    function.InterruptLine = static_cast<uint8_t>(ReadNumber(Object, "interrupt_line", 0, 0xFF));
    function.Driver = ReadString(Object, "driver", "");
    function.Vmnic = ReadString(Object, "vmnic", "");
    function.Mac = ReadString(Object, "mac", "");
    function.Description = ReadString(Object, "description", "");
    function.AdminUp = ReadBool(Object, "admin_up", true);
    function.LinkUp = ReadBool(Object, "link_up", true);
    // Three states: listed, not listed, or undecided when the key is missing. The optional is
    // therefore assigned only if the key is there.
    if (Object.Value.contains("proc_bus_pci")) {
        function.ListedInProc = ReadBool(Object, "proc_bus_pci", false);
    }
    const Fields nvm = Section(Object, "nvm");
    function.NvmSize = static_cast<uint32_t>(ReadNumber(nvm, "size", DefaultNvmSize, UINT32_MAX));
    function.ShadowRamSize = static_cast<uint32_t>(ReadNumber(nvm, "shadow_ram_size", DefaultShadowRamSize, UINT32_MAX));
    if (Object.Value.contains("uvo")) {
        function.Uvo = UvoFromJson(Section(Object, "uvo"));
    }
    if (Object.Value.contains("qorv")) {
        function.Qorv = QorvFromJson(Section(Object, "qorv"));
    }
    function.Wire = SimWireKnobsFromJson(Section(Object, "wire"));
    // The calls below are nested so that the value under "uvo" is the default for "qorv_cable".
    // The order is thus wire, then qorv_cable, then uvo.cable, and the first one present wins.
    if (function.Wire.Cable.empty()) {
        // Hosts made before every family shared the wire kept module 5's and module 7's cables apart.
        function.Wire.Cable = ReadString(Object, "qorv_cable", ReadString(Section(Object, "uvo"), "cable", ""));
    }
    if (Object.Value.contains("tolva")) {
        function.Tolva = NicFaultsFromJson(Section(Object, "tolva"));
    }
    if (Object.Value.contains("gemra")) {
        function.Gemra = NicFaultsFromJson(Section(Object, "gemra"));
    }
    function.Cable = SimCableFromJson(Section(Object, "cable"));
    const json& bars = ListAt(Object, "bars", PciBarCount);
    for (size_t entry = 0; entry < bars.size(); entry++) {
        const Fields bar = ObjectAt(bars[entry], EntryName(Object, "bars", entry));
        const size_t index = RequireNumber(bar, "index", PciBarCount - 1);
        // A slot given twice is refused instead of letting the later entry win. RequireNumber has
        // limited the index to the last slot, so the array access is in range.
        if (function.Bars[index]) {
            throw Bad(FieldName(bar, "index") + " names a BAR given before");
        }
        function.Bars[index] = BarFromJson(bar);
    }
    const json& capabilities = ListAt(Object, "capabilities", CapabilityMax);
    for (size_t index = 0; index < capabilities.size(); index++) {
        function.Capabilities.push_back(
            static_cast<uint8_t>(
                NumberValue(capabilities[index], [&] { return EntryName(Object, "capabilities", index); }, 0xFF)));
    }
    const json& extended = ListAt(Object, "extended_capabilities", ExtendedCapabilityMax);
    for (size_t index = 0; index < extended.size(); index++) {
        function.ExtendedCapabilities.push_back(static_cast<uint16_t>(
            NumberValue(extended[index], [&] { return EntryName(Object, "extended_capabilities", index); }, 0xFFFF)));
    }
    return function;
}

// Reserved length of a standard capability, by a search through the short layout table.
// PutCapabilities uses it both to test the remaining room and to find the next offset.
uint8_t CapabilitySize(uint8_t Id)
{
    for (const CapabilityLayout& layout : CapabilityLayouts) {
        if (layout.Id == Id) {
            return layout.Size;
        }
    }
    return DefaultCapabilitySize;
}

uint16_t ExtendedSize(uint16_t Id)
{
    for (const ExtendedLayout& layout : ExtendedLayouts) {
        if (layout.Id == Id) {
            return layout.Size;
        }
    }
    return DefaultExtendedSize;
}

// The body of a standard capability beyond its ID and next pointer.
void FillCapability(std::array<uint8_t, PciConfigSize>& Space, size_t At, uint8_t Id, const SimFunction& Function)
{
    // The ID and next pointer at At and At + 1 belong to PutCapabilities; nothing here may touch
    // them. IDs without a case keep a zero body. The caller has made sure that the size from the
    // layout table fits.
    switch (Id) {
    case 0x01:
        Put16(Space, At + 2, 0x0003);  // version 3
        break;
    case 0x05:
        Put16(Space, At + 2, 0x0180);  // one message, 64-bit address, per-vector masking
        break;
    case 0x10:
        Put16(Space, At + 2, 0x0002);       // version 2, endpoint
        Put32(Space, At + 0x0C, 0x00000104);  // link capabilities: 16 GT/s, x16
        Put16(Space, At + 0x12, 0x0104);      // link status: the same
        break;
    case 0x11: {
        // The low three bits of the table and pending-bit offsets name the BAR that holds them.
        // BAR 3 is used if the function has one, otherwise BAR 0, with the table at its start and
        // the pending bits at 0x1000.
        const uint32_t bir = Function.Bars[3] ? 3 : 0;
        // 64 table entries unless a module-5 board says otherwise.
        Put16(Space, At + 2, static_cast<uint16_t>(Function.Qorv.Present ? Function.Qorv.MsixVectors - 1 : 0x003F));
        Put32(Space, At + 4, 0x00000000 | bir);
        Put32(Space, At + 8, 0x00001000 | bir);
        break;
    }
    default:
        break;
    }
}

// Writes the BAR registers as system firmware would have programmed them: the address in the upper
// bits, the type flags in the low ones. Empty slots stay zero, which also serves the upper half of
// a 64-bit BAR until it is written.
void PutBars(std::array<uint8_t, PciConfigSize>& Space, const SimFunction& Function)
{
    for (size_t index = 0; index < PciBarCount; index++) {
        const std::optional<SimBar>& bar = Function.Bars[index];
        if (!bar) {
            continue;
        }
        const size_t at = CFG_BAR0 + index * 4;
        const uint32_t prefetch = bar->Prefetchable ? 0x8 : 0;
        switch (bar->Type) {
        case BarType::Io:
            // An I/O BAR uses two flag bits, a memory BAR four, so a different number of address
            // bits is cleared. The flag value 1 marks I/O space.
            Put32(Space, at, (static_cast<uint32_t>(bar->Address) & ~0x3u) | 0x1);
            break;
        case BarType::Memory32:
            Put32(Space, at, (static_cast<uint32_t>(bar->Address) & ~0xFu) | prefetch);
            break;
        case BarType::Memory64:
            // The flag 0x4 marks a 64-bit BAR: a prefetchable one at 0x1FE000000 gives 0xFE00000C
            // here and 1 in the next register. That register belongs to the following slot, which
            // ValidateBars requires to exist and to be free.
            Put32(Space, at, (static_cast<uint32_t>(bar->Address) & ~0xFu) | 0x4 | prefetch);
            Put32(Space, at + 4, static_cast<uint32_t>(bar->Address >> 32));
            break;
        }
    }
}

// Lays both capability lists out one after another in the order of the description and links them.
// Two passes are unnecessary for the standard list, because the place of the previous next pointer
// is remembered and filled in when the following capability has its offset.
void PutCapabilities(std::array<uint8_t, PciConfigSize>& Space, const SimFunction& Function)
{
    size_t at = FirstCapabilityOffset;
    // For the IDs 01 and 05 this stores 0x40 at 0x34, then 0x48 at 0x41. The next pointer of the
    // last capability stays 0, which ends the list.
    size_t previousNext = CFG_CAPABILITIES;
    for (uint8_t id : Function.Capabilities) {
        if (id == CapabilityGap) {
            at += 4;  // four bytes left out of the list, as a device that places its capabilities
            continue;
        }
        const size_t size = CapabilitySize(id);
        // A capability that would run into the extended area ends the layout, and those after it
        // are left out too. The list stays well formed, since the next pointer is written only
        // after this test.
        if (at + size > 0x100) {
            break;
        }
        Space[previousNext] = static_cast<uint8_t>(at);
        Space[at] = id;
        FillCapability(Space, at, id, Function);
        previousNext = at + 1;
        // Rounds up to a multiple of four, as capability pointers need it: a body ending at 0x4A
        // would be followed by one at 0x4C.
        at = (at + size + 3) & ~size_t{3};
    }
    // previousNext has moved away from 0x34 only if a capability was placed. A list of gaps alone
    // therefore does not set the status bit.
    if (previousNext != CFG_CAPABILITIES) {
        Put16(Space, CFG_STATUS, StatusCapabilityList);
    }

    // Extended headers hold the ID, version and next offset in one 32-bit word. The next offset is
    // unknown when a header is written, so the previous header is completed when its successor is
    // placed.
    size_t extended = FirstExtendedOffset;
    size_t previousHeader = 0;
    for (uint16_t id : Function.ExtendedCapabilities) {
        // A gap counts only after a first capability, since the extended list has to begin at
        // 0x100. An ID of 0 in first place is laid out as a header of the default size.
        if (id == CapabilityGap && previousHeader != 0) {
            extended += 4;
            continue;
        }
        const size_t size = ExtendedSize(id);
        if (extended + size > PciConfigSize) {
            break;
        }
        if (previousHeader != 0) {
            // Reads the previous header back byte by byte, lowest first. The top byte is widened
            // to unsigned before its shift, because shifting it by 24 as an int could reach the
            // sign bit.
            const uint32_t header = Space[previousHeader] | Space[previousHeader + 1] << 8 |
                                    Space[previousHeader + 2] << 16 | static_cast<uint32_t>(Space[previousHeader + 3]) << 24;
            // The next offset occupies bits 20 to 31 and is still zero, so it can be ORed in. With
            // error reporting at 0x100 (0x48 bytes), the next lies at 0x148 and 0x00010001 becomes
            // 0x14810001.
            Put32(Space, previousHeader, header | static_cast<uint32_t>(extended) << 20);
        }
        Put32(Space, extended, id | 1u << 16);  // version 1, no next yet
        previousHeader = extended;
        extended = (extended + size + 3) & ~size_t{3};
    }
}

// The size is passed explicitly, because configuration space is full of zero bytes at which a
// plain C string would end.
std::string ConfigText(const std::array<uint8_t, PciConfigSize>& Space)
{
    return std::string(reinterpret_cast<const char*>(Space.data()), Space.size());
}

// VIB files use hyphens where driver names may have underscores: "a_b" becomes "a-b.xml". Two
// drivers whose names differ just in that character would share a file.
std::string VibFileName(std::string_view Driver)
{
    std::string name(Driver);
    for (char& character : name) {
        character = character == '_' ? '-' : character;
    }
    return name + ".xml";
}

// The texts go into the XML without escaping. That holds because SaveHost validates first: names
// come from the table of drivers, and a version consists of letters, digits, '.', '-' and '_'.
std::string VibText(std::string_view Driver, const SimDriver& Entry)
{
    std::ostringstream text;
    text << "<vib version=\"5.0\">\n"
         << "  <type>bootbank</type>\n"
         << "  <name>" << Driver << "</name>\n"
         << "  <version>" << Entry.Version << "</version>\n"
         << "  <vendor>KRV</vendor>\n"
         << "  <summary>Network driver " << Driver << "</summary>\n"
         << "</vib>\n";
    return text.str();
}

// Produces the lines about devices that esx.conf holds. A function without a driver is owned by
// "none", and a vmkname line is written only for a function that has a vmnic.
std::string EsxConfText(const SimHost& Host)
{
    std::ostringstream text;
    text << "/adv/Misc/HostName = \"sim-host\"\n";
    text << "/system/uuid = \"5f2e7a10-0c4b-11ef-8000-000000000001\"\n";
    for (const SimFunction& function : Host.Functions) {
        char device[32];
        // Unlike Address(), this form is decimal: bus 0x1A, device 0, function 1 gives
        // "000:026:00.1".
        std::snprintf(device, sizeof(device), "%03u:%03u:%02u.%u", function.Segment, function.Bus, function.Device,
                      function.Function);
        text << "/device/" << device << "/owner = \"" << (function.Driver.empty() ? "none" : "vmkernel") << "\"\n";
        if (!function.Vmnic.empty()) {
            text << "/device/" << device << "/vmkname = \"" << function.Vmnic << "\"\n";
        }
    }
    return text.str();
}

// One line per listed function: bus and device/function as four hex digits, vendor and device as
// eight, then the interrupt line in hex, separated by tabs. Function 03:00.1 starts with "0301",
// as device 0 << 3 | 1 is 01.
std::string ProcDevicesText(const SimHost& Host)
{
    std::ostringstream text;
    for (const SimFunction& function : Host.Functions) {
        // The same test decides in WriteHostFiles whether the function gets its configuration
        // file, so the list and the files name the same functions.
        if (!function.InProcBusPci()) {
            continue;
        }
        char line[64];
        std::snprintf(line, sizeof(line), "%02x%02x\t%04x%04x\t%x\n", function.Bus,
                      function.Device << 3 | function.Function, function.VendorId, function.DeviceId,
                      function.InterruptLine);
        text << line;
    }
    return text.str();
}

// Returns false so that a caller can report and leave in one statement. A caller without interest
// in the reason may pass null.
bool Fail(std::string* Error, const std::string& Text)
{
    if (Error != nullptr) {
        *Error = Text;
    }
    return false;
}

// Why a host file could not be read.
std::string FileError(int Result, size_t Max)
{
    // Takes the negative errno values of the host-directory functions. The ones given their own
    // text have a special meaning there: EFBIG, for instance, is returned for a file above Max,
    // which the system's wording would not explain.
    switch (-Result) {
    case EFBIG:
        return "longer than " + std::to_string(Max) + " bytes";
    case ELOOP:
        return "a symbolic link, which is not followed";
    case EINVAL:
    case EISDIR:
        return "not a regular file";
    default:
        return std::strerror(-Result);
    }
}

// Replaces a whole directory of generated files: the new tree is built beside it and
// swapped in with renames.
bool ReplaceDirectory(const std::filesystem::path& Target, const std::map<std::string, std::string>& Files,
                      std::string* Error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    const fs::path fresh = Target.string() + ".new";
    const fs::path old = Target.string() + ".old";
    // Remains of an interrupted earlier run are cleared first; otherwise files that no longer
    // belong to the host would end up in the new tree. A failure to remove them is not reported
    // here, since creating or renaming shows whether it matters.
    fs::remove_all(fresh, code);
    fs::remove_all(old, code);
    fs::create_directories(fresh, code);
    if (code) {
        return Fail(Error, "cannot create " + fresh.string() + ": " + code.message());
    }
    for (const auto& [name, text] : Files) {
        const fs::path path = fresh / name;
        // Names may contain folders, such as "03/00.1", which are created as needed. An error is
        // not tested at this point, because opening the file below then fails too.
        fs::create_directories(path.parent_path(), code);
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        stream.close();
        // Tested after close, as buffered bytes may be written only then; a full disk can show up
        // that late. At this point the old tree is still in place and untouched.
        if (!stream) {
            return Fail(Error, "cannot write " + path.string());
        }
    }
    // A rename cannot replace a directory that has entries, so the old tree is moved aside first.
    // On a first save there is no target yet and the step is skipped. Between the two renames the
    // target does not exist for a moment.
    if (fs::exists(Target, code)) {
        fs::rename(Target, old, code);
        if (code) {
            return Fail(Error, "cannot replace " + Target.string() + ": " + code.message());
        }
    }
    fs::rename(fresh, Target, code);
    if (code) {
        return Fail(Error, "cannot replace " + Target.string() + ": " + code.message());
    }
    // The new tree is already in place, so trouble with removing the old one does not make the
    // call fail; the next call tries again at its start.
    fs::remove_all(old, code);
    return true;
}

bool WriteHostFiles(const std::filesystem::path& Directory, const SimHost& Host, std::string* Error)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> proc;
    proc["devices"] = ProcDevicesText(Host);
    for (const SimFunction& function : Host.Functions) {
        if (!function.InProcBusPci()) {
            continue;
        }
        char name[32];
        // The name is a relative path with the bus as a folder, as in "03/00.1", and
        // ReplaceDirectory creates that folder. The segment does not appear in it.
        std::snprintf(name, sizeof(name), "%02x/%02x.%x", function.Bus, function.Device, function.Function);
        proc[name] = ConfigText(BuildConfigSpace(Host, function));
    }
    std::error_code code;
    fs::create_directories(Directory / "proc/bus", code);
    fs::create_directories(Directory / "etc/vmware", code);
    fs::create_directories(Directory / "var/db/esximg", code);
    fs::create_directories(Directory / "var/log/vmware", code);
    if (code) {
        return Fail(Error, "cannot create the host folders in " + Directory.string() + ": " + code.message());
    }
    // The folders of the Jx module are root's own, whatever the umask: the OS layer loads
    // the module only from folders nobody else may write.
    for (const char* folder : {"", "var", "var/log", "var/log/vmware"}) {
        if (::chmod((Directory / folder).c_str(), 0755) != 0) {
            return Fail(Error, "cannot set the mode of " + (Directory / folder).string());
        }
    }
    if (!ReplaceDirectory(Directory / "proc/bus/pci", proc, Error)) {
        return false;
    }

    std::map<std::string, std::string> vibs;
    // A driver that the host knows but has not installed gets no VIB description. As the tree is
    // replaced, one written before goes away as well.
    for (const auto& [name, driver] : Host.Drivers) {
        if (driver.Installed) {
            vibs[VibFileName(name)] = VibText(name, driver);
        }
    }
    if (!ReplaceDirectory(Directory / "var/db/esximg/vibs", vibs, Error)) {
        return false;
    }
    if (!WriteFileAtomically(Directory / "etc/vmware/esx.conf", EsxConfText(Host), Error)) {
        return false;
    }

    const fs::path module = Directory / "var/log/vmware" / (std::string(JxModuleName) + ".ko");
    if (Host.Jx.Installed) {
        // The literal is split after \x7f because a hexadecimal escape takes as many hex digits as
        // follow, and the E of "ELF" is one.
        if (!WriteFileAtomically(module, "\x7f" "ELF simulated diagnostic kernel module\n", Error)) {
            return false;
        }
        // The mode is set after writing, since WriteFileAtomically creates files with 0644 less
        // the umask. The description may ask for an unusual mode, which then must be exact.
        if (::chmod(module.c_str(), Host.Jx.ModuleMode & 07777) != 0) {
            return Fail(Error, "cannot set the mode of " + module.string());
        }
    } else {
        // Removing a file that is not there is no error, so this also serves a host that did not
        // have the module before.
        fs::remove(module, code);
    }
    return true;
}

}  // namespace

// Returns a pointer into the constant table, valid for the whole run, or null for a name the
// simulator does not know. HostFromJson and ValidateHost use null to refuse unknown drivers.
const DriverKind* FindDriverKind(std::string_view Name)
{
    for (const DriverKind& kind : DriverKinds) {
        if (Name == kind.Name) {
            return &kind;
        }
    }
    return nullptr;
}

// The table marks a native driver by a management signature name; the others leave it null. An
// unknown or empty name counts as not native, which also decides InProcBusPci for a function
// without a driver.
bool IsNativeDriver(std::string_view Name)
{
    const DriverKind* kind = FindDriverKind(Name);
    return kind != nullptr && kind->SignatureName != nullptr;
}

// Drops "net-" from the name of a driver that is not native, so "net-abc" becomes "abc". A native
// driver keeps its full name, even if it should start that way.
std::string EsxcliDriverName(std::string_view Name)
{
    constexpr std::string_view legacyPrefix = "net-";
    if (!IsNativeDriver(Name) && Name.substr(0, legacyPrefix.size()) == legacyPrefix) {
        return std::string(Name.substr(legacyPrefix.size()));
    }
    return std::string(Name);
}

// "%04x:%02x:%02x.%x", written digit by digit: the drivers and the host commands name
// functions by it often enough that a formatted print shows in their cost.
bool SimParseEepromKind(std::string_view Text, SimEepromKind* Kind)
{
    // A linear search with exact comparison, so "SPI16" is not accepted. The result is written
    // only on a match, and callers can rely on their value being unchanged when this returns
    // false.
    for (const auto& [kind, name] : EepromKindNames) {
        if (Text == name) {
            *Kind = kind;
            return true;
        }
    }
    return false;
}

// Accepts the four texts of the table. "none" is a valid reply kind and must not be taken for a
// missing value; the reader passes "ack" for a missing key.
bool SimParseVfResetReply(std::string_view Text, SimVfResetReply* Reply)
{
    for (const auto& [reply, name] : VfResetReplyNames) {
        if (Text == name) {
            *Reply = reply;
            return true;
        }
    }
    return false;
}

const char* SimVfResetReplyName(SimVfResetReply Reply)
{
    for (const auto& [reply, name] : VfResetReplyNames) {
        if (reply == Reply) {
            return name;
        }
    }
    // Reached for a value outside the table. It equals the reader's default, so such a value is
    // written as an ordinary acknowledgement.
    return "ack";
}

const char* SimEepromKindName(SimEepromKind Kind)
{
    for (const auto& [kind, name] : EepromKindNames) {
        if (kind == Kind) {
            return name;
        }
    }
    return "spi16";
}

// This text is the identity of a function elsewhere: ValidateHost finds duplicates by it and
// HostToJson stores it as the location, to be read by ParsePciAddress.
std::string SimFunction::Address() const
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text = "0000:00:00.";
    // Overwrites zeros of the template from the right: Bus 0x1A at position 5 sets text[6] to 'a'
    // and text[5] to '1', giving "0000:1a:00.".
    auto put = [&](size_t At, unsigned Value, size_t Digits) {
        for (size_t digit = 0; digit < Digits; digit++) {
            text[At + Digits - 1 - digit] = Hex[(Value >> (4 * digit)) & 0xF];
        }
    };
    put(0, Segment, 4);
    put(5, Bus, 2);
    put(8, Device, 2);
    // A function number takes one digit in a valid host. A larger one, which ValidateHost is about
    // to refuse, gets a second digit so that the message shows the number in full.
    if (Function > 0xF) {
        text += Hex[Function >> 4];
    }
    text += Hex[Function & 0xF];
    return text;
}

// An explicit choice in the description wins. Otherwise a function is listed if its driver is not
// a native one, which includes a function without a driver.
bool SimFunction::InProcBusPci() const
{
    if (ListedInProc) {
        return *ListedInProc;
    }
    return !IsNativeDriver(Driver);
}

// Null means that the host does not have the driver. The pointer leads into the host's own map, so
// it must not outlive the host or the entry.
const SimDriver* SimHost::FindDriver(std::string_view Name) const
{
    auto found = Drivers.find(Name);
    return found != Drivers.end() ? &found->second : nullptr;
}

SimDriver* SimHost::FindDriver(std::string_view Name)
{
    auto found = Drivers.find(Name);
    return found != Drivers.end() ? &found->second : nullptr;
}

// Both flags are needed: a driver can be installed on disk without being present in the kernel,
// and the description can also say the reverse.
bool SimHost::DriverRunning(std::string_view Name) const
{
    const SimDriver* driver = FindDriver(Name);
    return driver != nullptr && driver->Installed && driver->Present;
}

// Compares all four parts of the location, so functions in different segments stay apart. The
// pointer refers to an element of Functions and becomes invalid if the list is changed.
const SimFunction* SimHost::FindFunction(uint16_t Segment, uint8_t Bus, uint8_t Device, uint8_t Function) const
{
    for (const SimFunction& function : Functions) {
        if (function.Segment == Segment && function.Bus == Bus && function.Device == Device &&
            function.Function == Function) {
            return &function;
        }
    }
    return nullptr;
}

SimFunction* SimHost::FindFunctionByVmnic(std::string_view Vmnic)
{
    for (SimFunction& function : Functions) {
        // Functions without a vmnic hold an empty name. Without the first test an empty request
        // would find one of them instead of nothing.
        if (!Vmnic.empty() && function.Vmnic == Vmnic) {
            return &function;
        }
    }
    return nullptr;
}

bool IsChecksumTableName(std::string_view Name)
{
    for (const char* table : ChecksumTables) {
        if (Name == table) {
            return true;
        }
    }
    return false;
}

namespace {

// Writes the table choices for FirmwareFromJson. The MCFG numbers are written even when the table
// is absent, so switching it on again later brings back the same window.
json FirmwareToJson(const SimFirmware& Firmware)
{
    return {
        {"rsdp_revision", Firmware.RsdpRevision},
        {"mcfg",
         {{"present", Firmware.Mcfg},
          {"base", Hex(Firmware.McfgBase, 8)},
          {"segment", Firmware.McfgSegment},
          {"start_bus", Firmware.McfgStartBus},
          {"end_bus", Firmware.McfgEndBus}}},
        {"smbios", Firmware.Smbios},
        {"asf", Firmware.Asf},
        {"pir", Firmware.Pir},
        {"ibft", {{"nic0", Firmware.IbftNic0}, {"nic1", Firmware.IbftNic1}}},
        {"broken_checksum", Firmware.BrokenChecksum},
    };
}

SimFirmware FirmwareFromJson(const Fields& Object)
{
    SimFirmware firmware;
    // The limit admits 0, 1 and 2, and 1 is refused right after. ValidateFirmware repeats the rule
    // for hosts that were not read from a file.
    firmware.RsdpRevision = static_cast<uint8_t>(ReadNumber(Object, "rsdp_revision", 2, 2));
    if (firmware.RsdpRevision == 1) {
        throw Bad(FieldName(Object, "rsdp_revision") + " is not 0 or 2");
    }
    const Fields mcfg = Section(Object, "mcfg");
    firmware.Mcfg = ReadBool(mcfg, "present", true);
    firmware.McfgBase = ReadNumber(mcfg, "base", DefaultMcfgBase, UINT64_MAX);
    firmware.McfgSegment = static_cast<uint16_t>(ReadNumber(mcfg, "segment", 0, UINT16_MAX));
    firmware.McfgStartBus = static_cast<uint8_t>(ReadNumber(mcfg, "start_bus", 0, UINT8_MAX));
    firmware.McfgEndBus = static_cast<uint8_t>(ReadNumber(mcfg, "end_bus", UINT8_MAX, UINT8_MAX));
    firmware.Smbios = ReadBool(Object, "smbios", true);
    firmware.Asf = ReadBool(Object, "asf", false);
    firmware.Pir = ReadBool(Object, "pir", false);
    const Fields ibft = Section(Object, "ibft");
    firmware.IbftNic0 = ReadString(ibft, "nic0", "");
    firmware.IbftNic1 = ReadString(ibft, "nic1", "");
    // The name is taken as it is; ValidateFirmware checks it against the list of tables, in which
    // "none" has to be included.
    firmware.BrokenChecksum = ReadString(Object, "broken_checksum", "none");
    return firmware;
}

}  // namespace

// Lockstep matters only together with the virtual clock, so the real clock is tested first. The
// names are those SetClockMode accepts.
const char* ClockModeName(const SimHost& Host)
{
    return !Host.VirtualClock ? "real" : Host.LockstepClock ? "lockstep" : "virtual";
}

// Turns one word into two flags: "real" gives false/false, "virtual" true/false and "lockstep"
// true/true. An unknown word changes nothing and returns false.
bool SetClockMode(std::string_view Mode, SimHost* Host)
{
    if (Mode != "real" && Mode != "virtual" && Mode != "lockstep") {
        return false;
    }
    Host->VirtualClock = Mode != "real";
    Host->LockstepClock = Mode == "lockstep";
    return true;
}

// The text has to depend on the description alone, with nothing like a time in it: SaveHostChanges
// compares it with the text from the session's start to see whether anything changed.
std::string HostToJson(const SimHost& Host)
{
    json drivers = json::object();
    for (const auto& [name, driver] : Host.Drivers) {
        drivers[name] = {{"version", driver.Version},
                         {"installed", driver.Installed},
                         {"present", driver.Present},
                         {"version_overlong", driver.VersionOverlong}};
    }
    json functions = json::array();
    for (const SimFunction& function : Host.Functions) {
        functions.push_back(FunctionToJson(function));
    }
    char mode[8];
    // The mode is stored as octal text, such as "0644", because JSON has no octal numbers and 420
    // would be hard to read. ParseFileMode reads it back.
    std::snprintf(mode, sizeof(mode), "%04o", Host.Jx.ModuleMode);
    json root = {
        {"os", {{"name", Host.OsName}, {"uid", Host.Uid}, {"shell", Host.Shell}}},
        {"clock", {{"mode", ClockModeName(Host)}, {"virtual_ns", Host.VirtualNanoseconds}}},
        {"esxcli", {{"present", Host.EsxcliPresent}}},
        {"jx",
         {{"installed", Host.Jx.Installed},
          {"loaded", Host.Jx.Loaded},
          {"version", Host.Jx.Version},
          {"reference_counter", Host.Jx.ReferenceCounter},
          {"module_uid", Host.Jx.ModuleUid},
          {"module_mode", mode}}},
        {"drivers", drivers},
        {"functions", functions},
        {"firmware", FirmwareToJson(Host.Firmware)},
        {"faults",
         {{"busy", Host.Faults.Busy},
          {"busy_again", Host.Faults.BusyAgain},
          {"reconfiguring", Host.Faults.Reconfiguring},
          {"invoke_failures", Host.Faults.InvokeFailures},
          {"uvo_busy", Host.Faults.UvoBusy},
          {"uvo_two_phase", Host.Faults.UvoTwoPhase},
          {"uvo_timeout", Host.Faults.UvoTimeout},
          {"uvo_owner_fresh", Host.Faults.UvoOwnerFresh},
          {"uvo_owner_stale", Host.Faults.UvoOwnerStale},
          {"pesvo_busy", Host.Faults.PesvoBusy},
          {"pesvo_nvm_read_busy", Host.Faults.PesvoNvmReadBusy},
          {"pesvo_deferred", Host.Faults.PesvoDeferred},
          {"pesvo_owner_fresh", Host.Faults.PesvoOwnerFresh},
          {"pesvo_owner_stale", Host.Faults.PesvoOwnerStale},
          {"pesvo_events", Host.Faults.PesvoEvents},
          {"pesvo_caps_overcount", Host.Faults.PesvoCapsOvercount},
          {"pesvo_nvm_held", Host.Faults.PesvoNvmHeld},
          {"penkoem_token_busy", Host.Faults.PenkoEmTokenBusy},
          {"tolva_eewr_stalls", Host.Faults.TolvaEewrStalls},
          {"wire_drop_frames", Host.Faults.WireDropFrames},
          {"wire_bad_crc_frames", Host.Faults.WireBadCrcFrames},
          {"qorv_fw_busy", Host.Faults.QorvFirmwareBusy},
          {"qorv_driver_busy", Host.Faults.QorvDriverBusy},
          {"qorv_critical", Host.Faults.QorvCritical},
          {"qorv_writeback_timeout", Host.Faults.QorvWritebackTimeout},
          {"qorv_capability_overcount", Host.Faults.QorvCapabilityOvercount},
          {"qorv_commit_failures", Host.Faults.QorvCommitFailures},
          {"qorv_bad_checksum", Host.Faults.QorvBadChecksum},
          {"qorv_driver_error", Host.Faults.QorvDriverError},
          {"qorv_driver_error_at", Host.Faults.QorvDriverErrorAt},
          {"qorv_reset_after_feature_write", Host.Faults.QorvResetAfterFeatureWrite},
          {"qorv_feature_write_failures", Host.Faults.QorvFeatureWriteFailures},
          {"qorv_event_mismatch", Host.Faults.QorvEventMismatch},
          {"qorv_link_busy", Host.Faults.QorvLinkBusy},
          {"qorv_phy_abilities_busy", Host.Faults.QorvPhyAbilitiesBusy},
          {"qorv_phy_abilities_missing", Host.Faults.QorvPhyAbilitiesMissing},
          {"qorv_inject_lldp", Host.Faults.QorvInjectLldp},
          {"qorv_pe_error", Host.Faults.QorvPeError},
          {"qorv_pe_stuck", Host.Faults.QorvPeStuck},
          {"qorv_pe_send_error", Host.Faults.QorvPeSendError},
          {"qorv_vf_message_pad", Host.Faults.QorvVfMessagePad},
          {"qorv_pe_error_at", Host.Faults.QorvPeErrorAt},
          {"sigint_at_admin", Host.Faults.SigintAtAdmin},
          {"sigterm_at_admin", Host.Faults.SigtermAtAdmin},
          {"sighup_at_admin", Host.Faults.SighupAtAdmin},
          {"kill_after_opcode", Host.Faults.KillAfterOpcode}}},
    };
    // 0 is a meaningful limit for this knob, so "not set" can be told only by leaving out the key.
    // The reader asks for the key in the same way.
    if (Host.Faults.JxDmaRefuseAfter) {
        root["faults"]["jx_dma_refuse_after"] = *Host.Faults.JxDmaRefuseAfter;
    }
    if (!Host.Faults.SignalInWait.empty()) {
        root["faults"]["signal_in_wait"] = Host.Faults.SignalInWait;
    }
    if (!Host.Pcie.Functions.empty()) {
        root["pcie"] = PcieToJson(Host.Pcie);
    }
    // The capture and the sections above it are written when they hold something; for the reader a
    // missing section is the same as an empty one.
    if (!Host.WireCapture.empty()) {
        root["wire"] = {{"capture", Host.WireCapture}};
    }
    return root.dump(2) + "\n";
}

// Reads into a host of its own and moves it to the caller at the very end, so a file that is
// refused leaves *Host as it was. Syntax, single values and the host as a whole are checked in
// that order.
bool HostFromJson(std::string_view Text, SimHost* Host, std::string* Error)
{
    json document;
    try {
        document = json::parse(Text);
    } catch (const json::parse_error& error) {
        return Fail(Error, "not valid JSON (at byte " + std::to_string(error.byte) + ")");
    }
    // The helpers report a bad value by throwing an exception with the path of the field. This
    // block catches them in one place, so the reading code does not have to pass errors up itself.
    try {
        const Fields root = ObjectAt(document, "");
        SimHost host;
        const Fields os = Section(root, "os");
        host.OsName = ReadString(os, "name", DefaultSystemName);
        host.Uid = static_cast<uint32_t>(ReadNumber(os, "uid", 0, UINT32_MAX));
        host.Shell = ReadString(os, "shell", "sh");
        const Fields clock = Section(root, "clock");
        const std::string mode = ReadString(clock, "mode", "real");
        if (!SetClockMode(mode, &host)) {
            return Fail(Error, "clock.mode is not real, virtual or lockstep");
        }
        host.VirtualNanoseconds = ReadNumber(clock, "virtual_ns", 0, VirtualClockMax);
        host.EsxcliPresent = ReadBool(Section(root, "esxcli"), "present", true);
        const Fields jx = Section(root, "jx");
        host.Jx.Installed = ReadBool(jx, "installed", true);
        host.Jx.Loaded = ReadBool(jx, "loaded", false);
        host.Jx.Version = ReadString(jx, "version", host.Jx.Version);
        host.Jx.ReferenceCounter = static_cast<int32_t>(ReadNumber(jx, "reference_counter", 0, INT32_MAX));
        host.Jx.ModuleUid = static_cast<uint32_t>(ReadNumber(jx, "module_uid", 0, UINT32_MAX));
        // The mode is text and not a number, so it goes through ParseFileMode: "0644" is read
        // digit by digit as octal.
        if (!ParseFileMode(ReadString(jx, "module_mode", "0644"), &host.Jx.ModuleMode)) {
            return Fail(Error, "jx.module_mode is not an octal mode");
        }
        const Fields drivers = Section(root, "drivers");
        for (const auto& [name, value] : drivers.Value.items()) {
            // The driver's name becomes a key of the map and is used as a file name by
            // WriteHostFiles, so an unknown one is refused before its entry is read.
            if (FindDriverKind(name) == nullptr) {
                return Fail(Error, "drivers: unknown driver \"" + name + "\"");
            }
            const Fields entry = ObjectAt(value, FieldName(drivers, name));
            SimDriver driver;
            driver.Version = ReadString(entry, "version", "");
            driver.Installed = ReadBool(entry, "installed", true);
            driver.Present = ReadBool(entry, "present", true);
            driver.VersionOverlong = ReadBool(entry, "version_overlong", false);
            host.Drivers[name] = driver;
        }
        const json& functions = ListAt(root, "functions", FunctionMax);
        // Functions are kept in file order. MergeChanges matches them by position, so the order
        // has a meaning beyond display.
        for (size_t index = 0; index < functions.size(); index++) {
            host.Functions.push_back(FunctionFromJson(ObjectAt(functions[index], EntryName(root, "functions", index))));
        }
        host.Firmware = FirmwareFromJson(Section(root, "firmware"));
        host.WireCapture = ReadString(Section(root, "wire"), "capture", "");
        const Fields faults = Section(root, "faults");
        host.Faults.Busy = static_cast<uint32_t>(ReadNumber(faults, "busy", 0, UINT32_MAX));
        host.Faults.BusyAgain = static_cast<uint32_t>(ReadNumber(faults, "busy_again", 0, UINT32_MAX));
        host.Faults.Reconfiguring = static_cast<uint32_t>(ReadNumber(faults, "reconfiguring", 0, UINT32_MAX));
        host.Faults.InvokeFailures = static_cast<uint32_t>(ReadNumber(faults, "invoke_failures", 0, UINT32_MAX));
        host.Faults.UvoBusy = static_cast<uint32_t>(ReadNumber(faults, "uvo_busy", 0, UINT32_MAX));
        host.Faults.UvoTwoPhase = static_cast<uint32_t>(ReadNumber(faults, "uvo_two_phase", 0, UINT32_MAX));
        host.Faults.UvoTimeout = static_cast<uint32_t>(ReadNumber(faults, "uvo_timeout", 0, UINT32_MAX));
        host.Faults.UvoOwnerFresh = static_cast<uint32_t>(ReadNumber(faults, "uvo_owner_fresh", 0, UINT32_MAX));
        host.Faults.UvoOwnerStale = static_cast<uint32_t>(ReadNumber(faults, "uvo_owner_stale", 0, UINT32_MAX));
        // Each key is paired with the address of its counter, all of them plain 32-bit numbers
        // with the default 0. The pointers lead into the local host, which is moved only after the
        // loop has ended.
        for (auto [name, knob] : {std::pair{"pesvo_busy", &host.Faults.PesvoBusy},
                                  std::pair{"pesvo_nvm_read_busy", &host.Faults.PesvoNvmReadBusy},
                                  std::pair{"pesvo_deferred", &host.Faults.PesvoDeferred},
                                  std::pair{"pesvo_owner_fresh", &host.Faults.PesvoOwnerFresh},
                                  std::pair{"pesvo_owner_stale", &host.Faults.PesvoOwnerStale},
                                  std::pair{"pesvo_events", &host.Faults.PesvoEvents},
                                  std::pair{"pesvo_caps_overcount", &host.Faults.PesvoCapsOvercount},
                                  std::pair{"pesvo_nvm_held", &host.Faults.PesvoNvmHeld},
                                  std::pair{"penkoem_token_busy", &host.Faults.PenkoEmTokenBusy},
                                  std::pair{"tolva_eewr_stalls", &host.Faults.TolvaEewrStalls},
                                  std::pair{"wire_drop_frames", &host.Faults.WireDropFrames},
                                  std::pair{"wire_bad_crc_frames", &host.Faults.WireBadCrcFrames}}) {
            *knob = static_cast<uint32_t>(ReadNumber(faults, name, 0, UINT32_MAX));
        }
        host.Faults.QorvFirmwareBusy = static_cast<uint32_t>(ReadNumber(faults, "qorv_fw_busy", 0, UINT32_MAX));
        host.Faults.QorvDriverBusy = static_cast<uint32_t>(ReadNumber(faults, "qorv_driver_busy", 0, UINT32_MAX));
        host.Faults.QorvCritical = static_cast<uint32_t>(ReadNumber(faults, "qorv_critical", 0, UINT32_MAX));
        host.Faults.QorvWritebackTimeout =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_writeback_timeout", 0, UINT32_MAX));
        host.Faults.QorvCapabilityOvercount =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_capability_overcount", 0, UINT32_MAX));
        host.Faults.QorvCommitFailures = static_cast<uint32_t>(ReadNumber(faults, "qorv_commit_failures", 0, UINT32_MAX));
        host.Faults.QorvBadChecksum = static_cast<uint32_t>(ReadNumber(faults, "qorv_bad_checksum", 0, UINT32_MAX));
        host.Faults.QorvDriverError = static_cast<uint32_t>(ReadNumber(faults, "qorv_driver_error", 0, UINT32_MAX));
        host.Faults.QorvDriverErrorAt =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_driver_error_at", 0, UINT32_MAX));
        host.Faults.QorvResetAfterFeatureWrite =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_reset_after_feature_write", 0, UINT32_MAX));
        host.Faults.QorvFeatureWriteFailures =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_feature_write_failures", 0, UINT32_MAX));
        host.Faults.QorvEventMismatch = static_cast<uint32_t>(ReadNumber(faults, "qorv_event_mismatch", 0, UINT32_MAX));
        host.Faults.QorvLinkBusy = static_cast<uint32_t>(ReadNumber(faults, "qorv_link_busy", 0, UINT32_MAX));
        host.Faults.QorvPhyAbilitiesBusy =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_phy_abilities_busy", 0, UINT32_MAX));
        host.Faults.QorvPhyAbilitiesMissing =
            static_cast<uint32_t>(ReadNumber(faults, "qorv_phy_abilities_missing", 0, UINT32_MAX));
        host.Faults.QorvInjectLldp = static_cast<uint32_t>(ReadNumber(faults, "qorv_inject_lldp", 0, UINT32_MAX));
        host.Faults.QorvPeError = static_cast<uint32_t>(ReadNumber(faults, "qorv_pe_error", 0, UINT32_MAX));
        host.Faults.QorvPeStuck = static_cast<uint32_t>(ReadNumber(faults, "qorv_pe_stuck", 0, UINT32_MAX));
        host.Faults.QorvPeSendError = static_cast<uint32_t>(ReadNumber(faults, "qorv_pe_send_error", 0, UINT32_MAX));
        host.Faults.QorvVfMessagePad = static_cast<uint32_t>(ReadNumber(faults, "qorv_vf_message_pad", 0, UINT32_MAX));
        host.Faults.QorvPeErrorAt = static_cast<uint32_t>(ReadNumber(faults, "qorv_pe_error_at", 0, UINT32_MAX));
        host.Faults.SigintAtAdmin = static_cast<uint32_t>(ReadNumber(faults, "sigint_at_admin", 0, UINT32_MAX));
        host.Faults.SigtermAtAdmin = static_cast<uint32_t>(ReadNumber(faults, "sigterm_at_admin", 0, UINT32_MAX));
        host.Faults.SighupAtAdmin = static_cast<uint32_t>(ReadNumber(faults, "sighup_at_admin", 0, UINT32_MAX));
        // Limited to 16 bits, unlike the counters around it, because it names an opcode and not a
        // number of times.
        host.Faults.KillAfterOpcode = static_cast<uint32_t>(ReadNumber(faults, "kill_after_opcode", 0, UINT16_MAX));
        host.Faults.SignalInWait = ReadString(faults, "signal_in_wait", "");
        // Null outputs ask the parser merely to check the text. The text itself stays in the
        // description and is written back unchanged by HostToJson.
        if (!host.Faults.SignalInWait.empty() && !ParseSignalInWait(host.Faults.SignalInWait, nullptr, nullptr)) {
            throw Bad(FieldName(faults, "signal_in_wait") + " is not SIGNAL:MS");
        }
        // ReadNumber would give 0 for a missing key, and 0 is a real setting here, so the key's
        // presence is tested first.
        if (faults.Value.contains("jx_dma_refuse_after")) {
            host.Faults.JxDmaRefuseAfter =
                static_cast<uint32_t>(ReadNumber(faults, "jx_dma_refuse_after", 0, UINT32_MAX));
        }
        host.Pcie = PcieFromJson(root);
        // Last, because the rules join parts read above: drivers with functions, vmnic names and
        // BARs across functions. It returns its message through Error itself, without an
        // exception.
        if (!ValidateHost(host, Error)) {
            return false;
        }
        *Host = std::move(host);
        return true;
    } catch (const std::exception& error) {
        return Fail(Error, error.what());
    }
}

namespace {

// The MCFG window must hold its buses and stay clear of low memory; iBFT NICs are locations.
bool ValidateFirmware(const SimFirmware& Firmware, std::string* Error)
{
    if (Firmware.RsdpRevision != 0 && Firmware.RsdpRevision != 2) {
        return Fail(Error, "firmware rsdp_revision must be 0 or 2");
    }
    // The window is counted from bus 0 even if start_bus is higher, as the MCFG base belongs to
    // bus 0. A bus takes 1 MB, so an end bus of 255 gives 256 MB.
    const uint64_t windowLength = (uint64_t{Firmware.McfgEndBus} + 1) << 20;
    if (Firmware.McfgStartBus > Firmware.McfgEndBus) {
        return Fail(Error, "firmware mcfg start_bus is above end_bus");
    }
    // The last test keeps base plus length below the end of 64 bits without computing a sum that
    // could wrap. The second keeps the window off the first megabyte, where the tables lie.
    if (Firmware.McfgBase % (1u << 20) != 0 || Firmware.McfgBase < 0x100000 ||
        Firmware.McfgBase > UINT64_MAX - windowLength) {
        return Fail(Error, "firmware mcfg base must be a 1 MB multiple above low memory");
    }
    for (const std::string* nic : {&Firmware.IbftNic0, &Firmware.IbftNic1}) {
        uint16_t segment = 0;
        uint8_t bus = 0;
        uint8_t device = 0;
        uint8_t function = 0;
        // The parser needs somewhere to put its parts, but only its answer counts here. An empty
        // text means that the NIC is not described.
        if (!nic->empty() && !ParsePciAddress(*nic, &segment, &bus, &device, &function)) {
            return Fail(Error, "firmware ibft NIC \"" + *nic + "\" is not a PCI location");
        }
    }
    // BuildLowMemory builds an iBFT when the first NIC is named, so a second one alone would be
    // silently ignored.
    if (Firmware.IbftNic0.empty() && !Firmware.IbftNic1.empty()) {
        return Fail(Error, "firmware ibft nic1 needs nic0");
    }
    if (!IsChecksumTableName(Firmware.BrokenChecksum)) {
        return Fail(Error, "firmware broken_checksum must name a table or none");
    }
    return true;
}

}  // namespace

namespace {

// A module-7 board's own records; whether its flash suits the firmware's layout is the
// firmware's question (a function may keep a small flat NVM for other uses).
bool ValidateUvo(const SimFunction& Function, std::string* Error)
{
    const std::string address = Function.Address();
    const SimUvoDescription& uvo = Function.Uvo;
    if (uvo.PortOptions.size() > UvoMaxPortOptions) {
        return Fail(Error, "function " + address + " has more than 16 port options");
    }
    // With no options there is nothing to point at, and the default index 0 is accepted. With
    // three options the valid indexes are 0 to 2.
    if (!uvo.PortOptions.empty() && uvo.ActiveOption >= uvo.PortOptions.size()) {
        return Fail(Error, "function " + address + " has an active port option beyond its options");
    }
    if (uvo.Cages.size() > UvoCageCount) {
        return Fail(Error, "function " + address + " has more than eight cages");
    }
    // At most 32 characters, in pairs: "K91260-000" has ten and passes, while a text of eleven is
    // refused. An empty part number is accepted.
    if (uvo.PartNumber.size() > 32 || uvo.PartNumber.size() % 2 != 0) {
        return Fail(Error, "function " + address + " has a part number that is not an even length up to 32");
    }
    for (char character : uvo.PartNumber) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // where it is unsigned, they fail the second. Either way just printable ASCII remains.
        if (character < 0x20 || character > 0x7E) {
            return Fail(Error, "function " + address + " has a part number with unprintable characters");
        }
    }
    const SimUvoExternalPhy& phy = uvo.ExternalPhy;
    if (phy.PartNumber != 0 && phy.PartNumber != SimPhyPartSbus && phy.PartNumber != SimPhyPartNvr) {
        return Fail(Error, "function " + address + " has an external PHY other than 0x31 or 0x32");
    }
    // The capacity matters for this part alone, because the SBus part has no such setting. Its
    // default value lies unused in a board with the other part.
    if (phy.PartNumber == SimPhyPartNvr &&
        (phy.Nvr.Capacity < UvoPhyFlashCapacityMin || phy.Nvr.Capacity > UvoPhyFlashCapacityMax)) {
        return Fail(Error, "function " + address + " has an external PHY flash capacity outside 0x10-0x18");
    }
    return true;
}

// BARs as a function decodes them: a 64-bit BAR takes its slot and the next, and every
// window has a size and lies inside the address space of its type.
bool ValidateBars(const SimFunction& Function, std::string* Error)
{
    // Looks at one function by itself; overlaps between functions are the subject of
    // ValidateBarsApart, which relies on the sizes and ranges established here.
    for (size_t index = 0; index < PciBarCount; index++) {
        const std::optional<SimBar>& bar = Function.Bars[index];
        if (!bar) {
            continue;
        }
        const std::string name = "function " + Function.Address() + " BAR " + std::to_string(index);
        // The upper half of the address goes into the next register, so the last slot cannot hold
        // a 64-bit BAR. The end test stands first, which keeps the look at the next slot inside
        // the array.
        if (bar->Type == BarType::Memory64 && (index + 1 == PciBarCount || Function.Bars[index + 1])) {
            return Fail(Error, name + " is 64-bit: the slot after it must be free");
        }
        const uint64_t end = bar->Type == BarType::Memory64 ? UINT64_MAX : UINT32_MAX;
        // Written with subtractions so that nothing wraps: a 32-bit window at 0xFFFFF000 may have
        // 0x1000 bytes, as 0xFFF equals the room left, and one byte more is refused. The zero size
        // must be excluded before Size - 1.
        if (bar->Size == 0 || bar->Address > end || bar->Size - 1 > end - bar->Address) {
            return Fail(Error, name + " has no size or does not fit its address space");
        }
    }
    return true;
}

// A module-5 board's records: flash and Shadow RAM of the sizes the device has, a PBA text
// that fits its block, one to four ports.
bool ValidateQorv(const SimFunction& Function, std::string* Error)
{
    const std::string address = Function.Address();
    const SimQorvDescription& qorv = Function.Qorv;
    // The size must equal one of the table's entries; a value between them is refused even though
    // it would be a usable number of bytes.
    if (std::find(std::begin(QorvFlashSizes), std::end(QorvFlashSizes), qorv.FlashSize) == std::end(QorvFlashSizes)) {
        return Fail(Error, "function " + address + " has a module-5 flash size other than 2, 4 or 8 MB");
    }
    const uint32_t words = qorv.ShadowRamWords;
    // A power of two has a single bit set, so words & (words - 1) is 0: 0x4000 & 0x3FFF passes,
    // 0x6000 & 0x5FFF leaves 0x4000 and is refused.
    if (words < QorvShadowRamWordsMin || words > QorvShadowRamWordsMax || (words & (words - 1)) != 0) {
        return Fail(Error, "function " + address + " has a Shadow RAM that is not 512 << n words up to 0x8000");
    }
    // The reader limits the count from above, so just the zero is left to refuse here.
    if (qorv.Ports == 0) {
        return Fail(Error, "function " + address + " has a module-5 board without ports");
    }
    if (qorv.PartNumber.size() > 32 || qorv.PartNumber.size() % 2 != 0) {
        return Fail(Error, "function " + address + " has a part number that is not an even length up to 32");
    }
    for (char character : qorv.PartNumber) {
        if (character < 0x20 || character > 0x7E) {
            return Fail(Error, "function " + address + " has a part number with unprintable characters");
        }
    }
    return true;
}

}  // namespace

namespace {

// Two functions' windows in one address space would answer for each other: each access
// would reach whichever device the bus finds first.
bool ValidateBarsApart(const SimHost& Host, std::string* Error)
{
    // One decoded window. End is the first address after it, so a window ending at 0x2000 and one
    // that starts there do not overlap.
    struct Window {
        bool Io;
        uint64_t First;
        uint64_t End;
        const SimFunction* Function;
    };
    std::vector<Window> windows;
    for (const SimFunction& function : Host.Functions) {
        for (const std::optional<SimBar>& bar : function.Bars) {
            if (bar && bar->Size != 0) {
                windows.push_back({bar->Type == BarType::Io, bar->Address, bar->Address + bar->Size, &function});
            }
        }
    }
    // Sorts by address space first, then by start, so memory windows and I/O windows form two
    // groups in address order. Equal numbers in different spaces are no conflict.
    std::sort(windows.begin(), windows.end(), [](const Window& A, const Window& B) {
        return A.Io != B.Io ? A.Io < B.Io : A.First < B.First;
    });
    for (size_t i = 1; i < windows.size(); i++) {
        const Window& before = windows[i - 1];
        const Window& after = windows[i];
        if (before.Io == after.Io && after.First < before.End && before.Function != after.Function) {
            return Fail(Error, "functions " + before.Function->Address() + " and " + after.Function->Address() +
                                   " decode overlapping BARs");
        }
    }
    return true;
}

}  // namespace

// The one place that decides whether a description is usable, for hosts read from a file as well
// as for those changed in memory. It stops at the first problem and leaves the host untouched.
bool ValidateHost(const SimHost& Host, std::string* Error)
{
    if (!ValidatePcie(Host, Error)) {
        return false;
    }
    if (Host.Shell != "sh" && Host.Shell != "-tcsh") {
        return Fail(Error, "os shell must be sh or -tcsh");
    }
    if (!IsPrintableLine(Host.OsName, 64)) {
        return Fail(Error, "os name is not a line of up to 64 printable characters");
    }
    // Tighter than the general rule for versions, which allows DriverVersionMaxLength characters:
    // this version may have 31.
    if (!IsValidVersionText(Host.Jx.Version) || Host.Jx.Version.size() > 31) {
        return Fail(Error, "jx version must be 1 to 31 characters of letters, digits, '.', '-' or '_'");
    }
    for (const auto& [name, driver] : Host.Drivers) {
        if (FindDriverKind(name) == nullptr) {
            return Fail(Error, "unknown driver \"" + name + "\"");
        }
        // The same characters are required as for a version in a VIB file, and VibText depends on
        // that because it writes the text into XML as it stands.
        if (!IsValidVersionText(driver.Version)) {
            return Fail(Error, "driver " + name + " has a bad version \"" + driver.Version + "\"");
        }
    }
    if (!ValidateFirmware(Host.Firmware, Error)) {
        return false;
    }
    std::set<std::string> locations;
    std::set<std::string> vmnics;
    for (const SimFunction& function : Host.Functions) {
        const std::string address = function.Address();
        // insert() tells through its second value whether the location is new, so the set is both
        // memory and test. Vmnic names are handled in the same way below.
        if (!locations.insert(address).second) {
            return Fail(Error, "two functions at " + address);
        }
        if (!function.Vmnic.empty()) {
            if (!IsValidVmnicName(function.Vmnic)) {
                return Fail(Error, "function " + address + " has a bad vmnic name \"" + function.Vmnic + "\"");
            }
            if (!vmnics.insert(function.Vmnic).second) {
                return Fail(Error, "two functions named " + function.Vmnic);
            }
        }
        // The driver must be in this host's own list, which is stricter than being a known kind. A
        // function without a driver is allowed.
        if (!function.Driver.empty() && Host.FindDriver(function.Driver) == nullptr) {
            return Fail(Error, "function " + address + " names the driver \"" + function.Driver +
                                   "\", which the host does not have");
        }
        // ParsePciAddress already refuses such numbers in a file; this test is for a function that
        // was filled in by code.
        if (function.Device > 31 || function.Function > 7) {
            return Fail(Error, "function " + address + " is outside the PCI numbering");
        }
        if (function.NvmSize < NvmSizeMin || function.NvmSize > NvmSizeMax || function.NvmSize % NvmSizeUnit != 0) {
            return Fail(Error, "function " + address + " has an NVM size that is not a 4 KiB multiple from 64 KiB to 64 MiB");
        }
        // Two-byte words make up the Shadow RAM, hence the even size. It has to fit into the NVM,
        // because BuildNvmImage places it at the image's start.
        if (function.ShadowRamSize == 0 || function.ShadowRamSize % 2 != 0 || function.ShadowRamSize > function.NvmSize) {
            return Fail(Error, "function " + address + " has a Shadow RAM size that is not an even size inside its NVM");
        }
        if (!ValidateBars(function, Error) || (function.Uvo.Present && !ValidateUvo(function, Error))) {
            return false;
        }
        if (function.Qorv.Present && !ValidateQorv(function, Error)) {
            return false;
        }
    }
    // Runs after the per-function tests, when the windows are known to have a size and to lie
    // inside their address space.
    return ValidateBarsApart(Host, Error);
}

// Reads host.json without following links and adds the file's path to a reason that comes from the
// contents. On failure *Host keeps its old value, as HostFromJson promises.
bool LoadHost(const std::filesystem::path& Directory, SimHost* Host, std::string* Error)
{
    const std::filesystem::path path = Directory / HostFileName;
    std::string text;
    if (const int result = ReadInHostDirectory(Directory, HostFileName, HostFileMax, &text); result != 0) {
        return Fail(Error, "cannot read " + path.string() + ": " + FileError(result, HostFileMax));
    }
    std::string reason;
    if (!HostFromJson(text, Host, &reason)) {
        return Fail(Error, path.string() + ": " + reason);
    }
    return true;
}

namespace {

// Counts the lock objects alive in this process. A second flock on a newly opened descriptor would
// wait for the first one even within one process, so inner locks must not take it again. The
// counter is a plain int without protection between threads.
int HostLockDepth = 0;

// The changes from Base to Ours, made in Disk: objects field by field, lists of one
// length element by element, anything else whole.
void MergeChanges(const json& Base, const json& Ours, json& Disk)
{
    // A three-way merge: Base is the host at the session's start, Ours the host now, Disk what
    // others have saved meanwhile. From Base {a:1, b:1}, Ours {a:2, b:1} and Disk {a:1, b:5} comes
    // {a:2, b:5}.
    if (Base.is_object() && Ours.is_object() && Disk.is_object()) {
        for (const auto& [key, value] : Ours.items()) {
            const auto before = Base.find(key);
            // A key that is new here, or that the file no longer has, is written with this
            // session's value. The second case applies to an unchanged value too, so a key removed
            // by another session comes back.
            if (before == Base.end() || !Disk.contains(key)) {
                Disk[key] = value;
            } else if (*before != value) {
                // Goes down into the changed field, so that two sessions that change different
                // knobs of one section both keep their changes.
                MergeChanges(*before, value, Disk[key]);
            }
        }
        for (const auto& [key, value] : Base.items()) {
            // The key was there at the start and is gone now, so this session removed it; erase
            // does nothing if the file has lost it already.
            if (!Ours.contains(key)) {
                Disk.erase(key);
            }
        }
        return;
    }
    // Elements are matched by position, which makes sense only while the three lists have one
    // length. After a function was added or removed on either side, the list falls through to the
    // assignment at the end.
    if (Base.is_array() && Ours.is_array() && Disk.is_array() && Base.size() == Ours.size() &&
        Disk.size() == Base.size()) {
        for (size_t index = 0; index < Ours.size(); index++) {
            if (Base[index] != Ours[index]) {
                MergeChanges(Base[index], Ours[index], Disk[index]);
            }
        }
        return;
    }
    // Also the end of the recursion for plain values. Callers get here only with a value that this
    // session changed, so its value wins over the one on disk.
    Disk = Ours;
}

}  // namespace

// Accepts one of three signal names, a colon and decimal milliseconds: "SIGINT:250" gives SIGINT
// and 250. Either output may be null, which HostFromJson uses for a mere check. Nothing is written
// if the text is refused.
bool ParseSignalInWait(std::string_view Text, int* Signal, uint64_t* Milliseconds)
{
    constexpr std::pair<std::string_view, int> names[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    const size_t colon = Text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view name = Text.substr(0, colon);
    const std::string_view digits = Text.substr(colon + 1);
    // Nine digits at most keep std::stoull below from running out of range, and the test for
    // digits keeps it from throwing on other text or accepting a sign.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    for (const auto& [known, number] : names) {
        if (name == known) {
            if (Signal != nullptr) {
                *Signal = number;
            }
            if (Milliseconds != nullptr) {
                *Milliseconds = std::stoull(std::string(digits));
            }
            return true;
        }
    }
    return false;
}

SimHostLock::SimHostLock(const std::filesystem::path& Directory)
{
    // Only the outermost lock of the process opens the file; the inner ones just count. The depth
    // goes up in either case, to match the destructor.
    if (HostLockDepth++ > 0) {
        return;
    }
    Descriptor = ::open((Directory / "host.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Descriptor >= 0) {
        // A signal can interrupt the wait for another process, and the simulator itself can be
        // told to raise signals, so the call is repeated on EINTR. Other errors end the loop.
        while (::flock(Descriptor, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

SimHostLock::~SimHostLock()
{
    // Runs for inner locks as well. The file is closed by the object that opened it, so lock
    // objects have to be destroyed in the reverse order of their creation, as scopes do it.
    HostLockDepth--;
    if (Descriptor >= 0) {
        ::close(Descriptor);  // closing the file lets the lock go
    }
}

// Saves a session's changes without undoing those that other processes have saved since. Base must
// be the text HostToJson gave at the session's start. Only host.json is written; the files derived
// from it are the work of SaveHost.
bool SaveHostChanges(const std::filesystem::path& Directory, std::string_view Base, const SimHost& Host,
                     std::string* Error)
{
    const std::string ours = HostToJson(Host);
    // A session that changed nothing must not write at all, nor wait for the lock.
    if (ours == Base) {
        return true;
    }
    // Held until the function returns, so reading, merging and writing are one step for other
    // users of the lock. Taken later, a save that falls between the read and the write would be
    // lost.
    SimHostLock lock(Directory);
    std::string text;
    json disk;
    if (ReadInHostDirectory(Directory, HostFileName, HostFileMax, &text) == 0) {
        // With exceptions switched off, text that is not JSON gives a discarded value. If the file
        // could not be read at all, disk stays null, and the test below treats both cases alike.
        disk = json::parse(text, nullptr, false);
    }
    const json base = json::parse(Base, nullptr, false);
    // Without a usable file or base there is nothing to merge with, so this session's description
    // is written whole.
    if (disk.is_discarded() || base.is_discarded() || !disk.is_object()) {
        return WriteFileAtomically(Directory / HostFileName, ours, Error);
    }
    MergeChanges(base, json::parse(ours), disk);
    std::string merged = disk.dump(2) + "\n";
    SimHost check;
    std::string reason;
    // Each side was valid alone, but together they may break a rule, for example when two sessions
    // give different functions the same vmnic. The merged text is therefore read and validated
    // like any host file.
    if (!HostFromJson(merged, &check, &reason)) {
        merged = ours;  // changes that do not fit together: this session's description wins
    }
    return WriteFileAtomically(Directory / HostFileName, merged, Error);
}

bool SaveHost(const std::filesystem::path& Directory, const SimHost& Host, std::string* Error)
{
    std::string reason;
    // Validation comes first, so that a bad description writes nothing. The writers below depend
    // on it for names and versions that are fit for paths and XML.
    if (!ValidateHost(Host, &reason)) {
        return Fail(Error, reason);
    }
    if (!WriteHostFiles(Directory, Host, Error)) {
        return false;
    }
    // The description is written after the files made from it, so a failure on the way leaves the
    // old host.json in place.
    return WriteFileAtomically(Directory / HostFileName, HostToJson(Host), Error);
}

// The device IDs 0x1591 to 0x1593 and 0x1598 to 0x159B. UvoDefaultDescription also uses the answer
// to choose the board's options and firmware version.
bool UvoCarriesSiov(uint16_t DeviceId)
{
    return (DeviceId >= 0x1591 && DeviceId <= 0x1593) || (DeviceId >= 0x1598 && DeviceId <= 0x159B);
}

// Picks one of three boards by device ID: SFP cages, no SIOV, or the rest. The first option of
// each list is the active one, since ActiveOption is not set here.
SimUvoDescription UvoDefaultDescription(uint16_t DeviceId)
{
    constexpr uint8_t X = UvoLaneAbsent;
    SimUvoDescription uvo;
    uvo.Present = true;
    // Tested before SIOV because the two groups overlap: 0x1593 and 0x159B belong to both. They
    // get the SFP cages but keep the default firmware version, while 0x188C gets the cages and
    // version 1.5.0.
    const bool sfp = DeviceId == 0x1593 || DeviceId == 0x159B || DeviceId == 0x188C || DeviceId == 0x1892 ||
                     DeviceId == 0x1898 || DeviceId == 0x12D3 || DeviceId == 0x12DA || DeviceId == 0x12DE;
    if (sfp) {
        // Eight lane codes per option, X for a lane not in use. As the remarks beside them show, 4
        // is 10, 5 is 25, 6 is 50 and 7 is 100; the position tells which lane carries the port.
        uvo.PortOptions = {
            {{5, 5, 5, 5, X, X, X, X}, false},  // 4x25
            {{4, 4, 4, 4, X, X, X, X}, false},  // 4x10
            {{5, X, 5, X, X, X, X, X}, false},  // 2x25
        };
        // Four cages of 4 each ask for 16, which stays within the board limit of 24 set below.
        uvo.Cages = {{true, 17, 4}, {true, 17, 4}, {true, 17, 4}, {true, 17, 4}};
        uvo.BoardPowerLimit = 24;
        uvo.PartNumber = "K91260-000";
    } else if (!UvoCarriesSiov(DeviceId)) {
        uvo.PortOptions = {
            {{7, X, X, X, X, X, X, X}, false},  // 100
            {{5, 5, 5, 5, X, X, X, X}, false},  // 4x25
            {{6, 6, X, X, X, X, X, X}, false},  // 2x50
            {{4, 4, 4, 4, X, X, X, X}, false},  // 4x10
        };
        uvo.Cages = {{true, 18, 10}, {false, 17, 0}};
        uvo.PartNumber = "K91270-000";
    } else {
        uvo.PortOptions = {
            {{7, X, X, X, 7, X, X, X}, false},  // 2x1x100
            {{6, 6, X, X, 6, 6, X, X}, false},  // 2x2x50
            {{4, 4, 4, 4, 4, 4, 4, 4}, false},  // 8x10
            {{7, X, X, X, 5, 5, X, X}, false},  // 100-2x25
            {{5, 5, 5, 5, 5, 5, 5, 5}, false},  // 8x25
            {{7, X, X, X, X, X, X, X}, false},  // 100
            {{5, 5, 5, 5, X, X, X, X}, false},  // 4x25
            {{6, 6, X, X, X, X, X, X}, false},  // 2x50
        };
        // Part number and power limit are not set for this board, so it keeps the defaults of
        // SimUvoDescription.
        uvo.Cages = {{true, 17, 10}, {true, 19, 10}};
    }
    if (!UvoCarriesSiov(DeviceId)) {
        uvo.FirmwareVersion = {1, 5, 0};
    }
    return uvo;
}

// Function 03:00.1 gives "0000-03-00.1.bin" below the NVM folder. The location is used instead of
// the vmnic name, as a function may have no vmnic and locations are unique in a valid host.
std::string NvmImageName(const SimFunction& Function)
{
    char name[40];
    std::snprintf(name, sizeof(name), "%s/%04x-%02x-%02x.%x.bin", NvmDirectory, Function.Segment, Function.Bus,
                  Function.Device, Function.Function);
    return name;
}

std::filesystem::path NvmImagePath(const std::filesystem::path& Directory, const SimFunction& Function)
{
    return Directory / NvmImageName(Function);
}

// The image of a fresh board: zeros where the Shadow RAM lies, at the start, and 0xFF, the state
// of erased flash, for the rest. The minimum keeps the fill inside the image for a description
// that was not validated.
std::vector<uint8_t> BuildNvmImage(const SimFunction& Function)
{
    std::vector<uint8_t> image(Function.NvmSize, 0xFF);
    std::fill_n(image.begin(), std::min(Function.ShadowRamSize, Function.NvmSize), uint8_t{0});
    return image;
}

// write() may take part of the data, so the rest is offered again until nothing is left. A signal
// before the first byte is no error, and a result of 0 counts as failure, since repeating it might
// not end.
bool WriteAll(int Descriptor, std::string_view Text)
{
    size_t done = 0;
    while (done < Text.size()) {
        const ssize_t count = ::write(Descriptor, Text.data() + done, Text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// Readers see the old file or the new one, but not a part of it: the text goes to a temporary
// file, and a rename puts it in place.
bool WriteFileAtomically(const std::filesystem::path& Path, std::string_view Text, std::string* Error)
{
    // The temporary file lies in the same folder because a rename does not work across file
    // systems. The process ID keeps two processes from writing to the same one.
    const std::string temporary = Path.string() + ".tmp." + std::to_string(::getpid());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        return Fail(Error, "cannot write " + temporary + ": " + std::strerror(errno));
    }
    bool written = WriteAll(descriptor, Text);
    // The close stands on the left so that it happens even after a failed write. Its own result
    // counts too, because some write errors are reported only then.
    written = ::close(descriptor) == 0 && written;
    if (!written || ::rename(temporary.c_str(), Path.c_str()) != 0) {
        // Kept before unlink is called, which may change errno and so hide the real reason.
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Fail(Error, "cannot write " + Path.string() + ": " + reason);
    }
    return true;
}

// Builds the space from the header to the extended area. The family-specific steps at the end work
// on the finished capability lists, so they have to follow PutCapabilities.
std::array<uint8_t, PciConfigSize> BuildConfigSpace(const SimHost& Host, const SimFunction& Function)
{
    std::array<uint8_t, PciConfigSize> space{};
    Put16(space, CFG_VENDOR, Function.VendorId);
    Put16(space, CFG_DEVICE, Function.DeviceId);
    Put16(space, CFG_COMMAND, CommandMemoryAndBusMaster);
    Put8(space, CFG_REVISION, Function.Revision);
    Put8(space, CFG_CLASS, static_cast<uint8_t>(Function.ClassCode));
    Put8(space, CFG_CLASS + 1, static_cast<uint8_t>(Function.ClassCode >> 8));
    Put8(space, CFG_CLASS + 2, static_cast<uint8_t>(Function.ClassCode >> 16));
    bool multiFunction = false;
    for (const SimFunction& other : Host.Functions) {
        // A second function at the same segment, bus and device sets the multi-function bit. The
        // function itself is recognised by its address in memory, so Function must be an element
        // of Host.Functions; a copy would count its original as a neighbour.
        multiFunction = multiFunction || (&other != &Function && other.Segment == Function.Segment &&
                                          other.Bus == Function.Bus && other.Device == Function.Device);
    }
    // The bit is set on all functions of the device and not just on function 0, because the test
    // above gives the same answer for each of them.
    Put8(space, CFG_HEADER_TYPE, multiFunction ? HeaderMultiFunction : 0);
    PutBars(space, Function);
    Put16(space, CFG_SUBSYSTEM_VENDOR, Function.SubsystemVendorId);
    Put16(space, CFG_SUBSYSTEM, Function.SubsystemId);
    Put8(space, CFG_INTERRUPT_LINE, Function.InterruptLine);
    // The value 1 stands for INTA, the first interrupt pin. All functions report the same pin,
    // whatever their number.
    Put8(space, CFG_INTERRUPT_PIN, 1);
    PutCapabilities(space, Function);
    TolvaApplyToConfigSpace(Function, space);
    GemraApplySriovToConfigSpace(Function, space);
    GemraApplyLpcBridgeToConfigSpace(Function, space);
    PcieApplyToConfigSpace(Host, Function, space);
    return space;
}

bool LoadCounters(const std::filesystem::path& Directory, SimCounters* Counters, std::string* Error)
{
    // Cleared before anything can fail, so counts from an earlier load do not survive. If a bad
    // entry is met later, the entries read before it remain.
    Counters->clear();
    const std::filesystem::path path = Directory / CountersFileName;
    std::string text;
    const int result = ReadInHostDirectory(Directory, CountersFileName, CountersFileMax, &text);
    // A host that was never used has no counters file. Other errors are reported, since treating
    // them as "no counts" would let the next save overwrite real ones.
    if (result == -ENOENT) {
        return true;  // nothing counted yet
    }
    if (result != 0) {
        return Fail(Error, "cannot read " + path.string() + ": " + FileError(result, CountersFileMax));
    }
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        return Fail(Error, path.string() + ": not valid JSON (at byte " + std::to_string(error.byte) + ")");
    }
    if (!root.is_object()) {
        return Fail(Error, path.string() + ": not a JSON object of counts");
    }
    for (const auto& [name, value] : root.items()) {
        // The unsigned test refuses negative numbers and fractions. The name has to be a printable
        // line, because it comes from a file and appears in the message below.
        if (!IsPrintableLine(name, TextMaxLength) || !value.is_number_unsigned()) {
            return Fail(Error, path.string() + ": counter \"" + name + "\" is not a name with a count");
        }
        (*Counters)[name] = value.get<uint64_t>();
    }
    return true;
}

// Replaces the file as a whole, so a counter missing from the map also disappears from disk. There
// is no merging with counts that another process may have saved.
bool SaveCounters(const std::filesystem::path& Directory, const SimCounters& Counters, std::string* Error)
{
    json root = json::object();
    for (const auto& [name, value] : Counters) {
        root[name] = value;
    }
    return WriteFileAtomically(Directory / CountersFileName, root.dump(2) + "\n", Error);
}

// Maps a path as a program on ESXi would use it to one inside the host directory:
// "/etc/vmware/esx.conf" becomes "etc/vmware/esx.conf". Paths outside the five roots give no
// value, which means that they are not simulated.
std::optional<std::string> HostRelativePath(std::string_view EsxiPath)
{
    static constexpr std::array<std::string_view, 5> Roots = {
        "/proc/bus/pci", "/etc/vmware", "/var/db/esximg", "/var/log", "/dev/char/vmkdriver",
    };
    if (EsxiPath.empty() || EsxiPath[0] != '/') {
        return std::nullopt;
    }
    const std::filesystem::path path{std::string(EsxiPath)};
    // Components of one or two dots are refused rather than resolved; with them a path could start
    // with one of the roots and still lead out of it.
    for (const std::filesystem::path& part : path) {
        if (part == "." || part == "..") {
            return std::nullopt;
        }
    }
    for (std::string_view root : Roots) {
        // The character after the root has to be a slash, so that a root matches whole components:
        // "/var/log/x" matches "/var/log", but "/var/logs" does not.
        if (EsxiPath == root ||
            (EsxiPath.substr(0, root.size()) == root && EsxiPath.size() > root.size() && EsxiPath[root.size()] == '/')) {
            return std::string(EsxiPath.substr(1));
        }
    }
    return std::nullopt;
}

namespace {

// A descriptor that closes itself.
struct Descriptor {
    // A value below zero is not an open file. The functions below use it to carry a negative
    // errno, which the destructor leaves alone.
    int Value = -1;
    explicit Descriptor(int Opened) : Value(Opened) {}
    // A copy would close the same descriptor twice, the second time perhaps hitting a file opened
    // since under that number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (Value >= 0) {
            ::close(Value);
        }
    }
    // Hands the descriptor to the caller and leaves -1, so that the destructor no longer closes
    // it.
    int Release() { return std::exchange(Value, -1); }
};

// The folder that holds a path's last component, reached from the host directory one
// component at a time without following a link; Leaf gets the last component.
int OpenParent(const std::filesystem::path& Directory, std::string_view Relative, std::string* Leaf)
{
    // The host directory itself may be reached through a link, since the caller chose it.
    // O_NOFOLLOW applies from the first component below it.
    Descriptor folder(::open(Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Value < 0) {
        return -errno;
    }
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : std::filesystem::path(std::string(Relative))) {
        if (part.empty()) {
            continue;  // a trailing slash
        }
        // The path type yields "/" as the first part of an absolute path, so this refuses absolute
        // paths along with the dot components.
        if (part == "." || part == ".." || part == "/") {
            return -EINVAL;
        }
        parts.push_back(part.string());
    }
    if (parts.empty()) {
        return -EINVAL;
    }
    // Stops before the last component, which the caller handles with its own flags. For
    // "etc/vmware/esx.conf" it opens etc, then vmware inside it, and Leaf becomes "esx.conf".
    for (size_t index = 0; index + 1 < parts.size(); index++) {
        Descriptor next(::openat(folder.Value, parts[index].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Value < 0) {
            return -errno;
        }
        // After the swap, next holds the outer folder and closes it at the end of the pass, so one
        // folder stays open between passes.
        std::swap(folder.Value, next.Value);
    }
    *Leaf = parts.back();
    return folder.Release();
}

}  // namespace

// Returns an open descriptor, which the caller must close, or a negative errno. Going through
// folder descriptors keeps a link anywhere below the host directory from leading the open
// elsewhere.
int OpenInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative, int Flags, unsigned Mode)
{
    std::string leaf;
    const Descriptor folder(OpenParent(Directory, Relative, &leaf));
    if (folder.Value < 0) {
        return folder.Value;
    }
    // Not blocking while it opens: a FIFO would wait for a writer.
    Descriptor file(::openat(folder.Value, leaf.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, Mode));
    if (file.Value < 0) {
        return -errno;
    }
    struct stat status {};
    if (::fstat(file.Value, &status) != 0) {
        return -errno;
    }
    // Regular files and directories are accepted; FIFOs, sockets and devices are not. The test
    // uses the opened file itself, so a replacement of the name in the meantime makes no
    // difference.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        return -EINVAL;
    }
    // The extra flag was wanted for the opening alone, so it is taken away again unless the caller
    // had asked for it.
    if ((Flags & O_NONBLOCK) == 0 && ::fcntl(file.Value, F_SETFL, ::fcntl(file.Value, F_GETFL) & ~O_NONBLOCK) != 0) {
        return -errno;
    }
    return file.Release();
}

// Describes the last component itself, even if it is a link, and does not open it. Mode and owner
// can thus be read for a file that cannot be opened.
int StatInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative, struct stat* Status)
{
    std::string leaf;
    const Descriptor folder(OpenParent(Directory, Relative, &leaf));
    if (folder.Value < 0) {
        return folder.Value;
    }
    return ::fstatat(folder.Value, leaf.c_str(), Status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

// Gives the names as the system returns them, unsorted and with "." and ".." among them. Names is
// left alone if the folder cannot be opened.
int ListInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative,
                        std::vector<std::string>* Names)
{
    Descriptor folder(OpenInHostDirectory(Directory, Relative, O_RDONLY | O_DIRECTORY));
    if (folder.Value < 0) {
        return folder.Value;
    }
    DIR* listing = ::fdopendir(folder.Value);
    if (listing == nullptr) {
        return -errno;
    }
    // From here on closedir closes the descriptor. Released earlier, it would stay open if
    // fdopendir failed; not released, it would be closed twice.
    folder.Release();  // the listing owns it now
    Names->clear();
    while (const struct dirent* entry = ::readdir(listing)) {
        Names->emplace_back(entry->d_name);
    }
    ::closedir(listing);
    return 0;
}

// Reads a whole regular file of at most Max bytes and returns 0 or a negative errno. Text is
// meaningful only after 0, since a failure during reading leaves a partly filled buffer.
int ReadInHostDirectory(const std::filesystem::path& Directory, std::string_view Relative, size_t Max,
                        std::string* Text)
{
    const Descriptor file(OpenInHostDirectory(Directory, Relative, O_RDONLY));
    if (file.Value < 0) {
        return file.Value;
    }
    struct stat status {};
    if (::fstat(file.Value, &status) != 0) {
        return -errno;
    }
    // OpenInHostDirectory also accepts directories, so they are refused here.
    if (!S_ISREG(status.st_mode)) {
        return -EISDIR;
    }
    if (static_cast<uint64_t>(status.st_size) > Max) {
        return -EFBIG;
    }
    // Read up to one byte past the limit, so that a file that grew since is still refused.
    Text->assign(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    for (;;) {
        // The buffer is full, but the end of the file has not been seen. After the 100 bytes of a
        // 100-byte file it grows to 4096, and the next read returns 0. An empty file starts here
        // as well, because a read of 0 bytes would look like the end.
        if (done == Text->size()) {
            Text->resize(std::min(Max + 1, std::max<size_t>(Text->size() * 2, 4096)));
        }
        const ssize_t count = ::read(file.Value, Text->data() + done, Text->size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return -errno;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
        // The buffer can hold Max + 1 bytes, so reaching that number proves the file too long.
        // This return also keeps the loop from coming back with a full buffer that cannot grow.
        if (done > Max) {
            return -EFBIG;
        }
    }
    Text->resize(done);
    return 0;
}

// Accepts "0000:03:00.1" and the short "03:00.1", which means segment 0. The outputs are written
// together at the end, so a refused text leaves them unchanged.
bool ParsePciAddress(std::string_view Text, uint16_t* Segment, uint8_t* Bus, uint8_t* Device, uint8_t* Function)
{
    unsigned segment = 0;
    unsigned bus = 0;
    unsigned device = 0;
    unsigned function = 0;
    char tail = 0;
    const std::string text(Text);
    // The count must be exactly 4: a fifth conversion into tail means that something follows the
    // location. The widths limit the parts to what their output types hold.
    if (std::sscanf(text.c_str(), "%4x:%2x:%2x.%1x%c", &segment, &bus, &device, &function, &tail) != 4) {
        // The first attempt may have stored something before it failed: for "03:00.1" it reads 3
        // as the segment. Without the reset the short form would end up in segment 3.
        segment = 0;
        if (std::sscanf(text.c_str(), "%2x:%2x.%1x%c", &bus, &device, &function, &tail) != 3) {
            return false;
        }
    }
    // sscanf skips spaces before a number and takes a sign or "0x", so " 3:0.0" would pass.
    // Admitting only hex digits, colons and dots closes these forms.
    for (char character : text) {
        if (!std::isxdigit(static_cast<unsigned char>(character)) && character != ':' && character != '.') {
            return false;
        }
    }
    // Two hex digits reach 255 and one reaches 15, but a bus has 32 devices with eight functions
    // each.
    if (device > 31 || function > 7) {
        return false;
    }
    *Segment = static_cast<uint16_t>(segment);
    *Bus = static_cast<uint8_t>(bus);
    *Device = static_cast<uint8_t>(device);
    *Function = static_cast<uint8_t>(function);
    return true;
}

// The prefix and at least one digit, 15 characters in all: "vmnic0" passes, "vmnic" and "vmnic0a"
// do not. Leading zeros are allowed, so "vmnic0" and "vmnic00" are two names.
bool IsValidVmnicName(std::string_view Name)
{
    constexpr std::string_view prefix = "vmnic";
    if (Name.size() <= prefix.size() || Name.size() > 15 || Name.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (char character : Name.substr(prefix.size())) {
        if (!std::isdigit(static_cast<unsigned char>(character))) {
            return false;
        }
    }
    return true;
}

// The narrow set of characters lets the version go unescaped into XML and into messages. isalnum
// needs the cast, since a negative char is outside its domain.
bool IsValidVersionText(std::string_view Version)
{
    if (Version.empty() || Version.size() > DriverVersionMaxLength) {
        return false;
    }
    for (char character : Version) {
        if (!std::isalnum(static_cast<unsigned char>(character)) && character != '.' && character != '-' &&
            character != '_') {
            return false;
        }
    }
    return true;
}

// Reads a whole text as a number up to Max, without sign, spaces or locale. "0x" alone is too
// short to count as hexadecimal and then fails on its 'x'. Number is written only on success.
bool ParseUnsigned(std::string_view Text, uint64_t Max, bool AllowHex, uint64_t* Number)
{
    const bool hex = AllowHex && Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
    const std::string_view digits = hex ? Text.substr(2) : Text;
    // 16 hexadecimal or 20 decimal digits are enough for 64 bits. Longer texts are refused even if
    // they consist of leading zeros.
    if (digits.empty() || digits.size() > (hex ? 16 : 20)) {
        return false;
    }
    const uint64_t base = hex ? 16 : 10;
    uint64_t number = 0;
    for (char character : digits) {
        const int digit = character >= '0' && character <= '9'          ? character - '0'
                          : hex && character >= 'a' && character <= 'f' ? character - 'a' + 10
                          : hex && character >= 'A' && character <= 'F' ? character - 'A' + 10
                                                                        : -1;
        // A digit above Max is too much by itself (and would wrap the bound below).
        if (digit < 0 || static_cast<uint64_t>(digit) > Max || number > (Max - static_cast<uint64_t>(digit)) / base) {
            return false;
        }
        // The test above proves that this step stays within Max. For Max 255 and 25 read so far, a
        // 5 passes because (255 - 5) / 10 is 25, and a 6 fails because (255 - 6) / 10 is 24.
        number = number * base + static_cast<uint64_t>(digit);
    }
    *Number = number;
    return true;
}

// Takes exactly three decimal parts from 0 to 255, as in "1.5.0". The parts are collected locally,
// so Version does not change for a text that is refused.
bool ParseVersion(std::string_view Text, std::array<uint8_t, 3>* Version)
{
    std::array<uint8_t, 3> parts{};
    for (size_t index = 0; index < parts.size(); index++) {
        const size_t dot = index + 1 < parts.size() ? Text.find('.') : Text.size();
        uint64_t part = 0;
        if (dot == std::string_view::npos || dot > 3 || !ParseUnsigned(Text.substr(0, dot), UINT8_MAX, false, &part)) {
            return false;
        }
        parts[index] = static_cast<uint8_t>(part);
        // Skips the part and its dot. After the last part there is no dot, and the minimum keeps
        // the view from being shortened by more than it has.
        Text.remove_prefix(std::min(dot + 1, Text.size()));
    }
    *Version = parts;
    return true;
}

// Reads octal digits with or without a leading zero: "644" and "0644" both give 420. Five digits
// allow "07777", and the final test refuses a larger value such as "17777".
bool ParseFileMode(std::string_view Text, uint32_t* Mode)
{
    if (Text.empty() || Text.size() > 5) {
        return false;
    }
    uint32_t mode = 0;
    for (char character : Text) {
        if (character < '0' || character > '7') {
            return false;
        }
        mode = mode << 3 | static_cast<uint32_t>(character - '0');
    }
    if (mode > 07777) {
        return false;
    }
    *Mode = mode;
    return true;
}

// Replaces control characters, line breaks among them, by '?', so that foreign text cannot break
// up a line of output. The length stays the same, and bytes from 0x80 up pass unchanged, which
// leaves UTF-8 intact.
std::string OneLine(std::string_view Text)
{
    std::string line(Text);
    for (char& character : line) {
        character = static_cast<unsigned char>(character) < 0x20 || character == 0x7F ? '?' : character;
    }
    return line;
}

// A kind that the table lacks is written as "none". A new kind therefore needs its row in
// HostileNames, or it would be lost on saving without an error.
const char* SimUvoHostileName(SimUvoHostile Kind)
{
    for (const HostileName& entry : HostileNames) {
        if (entry.Kind == Kind) {
            return entry.Name;
        }
    }
    return "none";
}

std::string SimUvoPackageVersionText(const std::array<uint8_t, 4>& Version)
{
    return std::to_string(Version[0]) + "." + std::to_string(Version[1]) + "." + std::to_string(Version[2]) + "." +
           std::to_string(Version[3]);
}

// Like ParseVersion, but for four parts and with a position moved along the text. It reads back
// what SimUvoPackageVersionText writes.
bool SimUvoParsePackageVersion(std::string_view Text, std::array<uint8_t, 4>* Version)
{
    std::array<uint8_t, 4> parsed{};
    size_t at = 0;
    for (size_t part = 0; part < parsed.size(); part++) {
        if (part != 0) {
            if (at >= Text.size() || Text[at] != '.') {
                return false;
            }
            at++;
        }
        unsigned value = 0;
        const size_t start = at;
        // Stops after three digits, so the value stays below 1000 before the test against 255. A
        // fourth digit is then found where a dot or the end is expected, and the text is refused.
        while (at < Text.size() && Text[at] >= '0' && Text[at] <= '9' && at - start < 3) {
            value = value * 10 + static_cast<unsigned>(Text[at++] - '0');
        }
        if (at == start || value > 255) {
            return false;
        }
        parsed[part] = static_cast<uint8_t>(value);
    }
    if (at != Text.size()) {
        return false;
    }
    *Version = parsed;
    return true;
}

bool SimUvoParseHostile(std::string_view Name, SimUvoHostile* Kind)
{
    // Exact comparison with the table's names. On false Kind is untouched, and
    // PipelineKnobsFromJson turns that into an error naming the field.
    for (const HostileName& entry : HostileNames) {
        if (Name == entry.Name) {
            *Kind = entry.Kind;
            return true;
        }
    }
    return false;
}

}  // namespace sim

// The module-7 back end: port options through the firmware's get and set port-option
// commands, the texts the device views show per port, and the NVM features tx_balancing
// (a PFA record), S-IOV (two feature configuration items) and the cage power limits
// (a PFA record checked against the board and cage hardware).
#include "vorn/vorn_uvo_device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "adapters/module7/uvo_type.h"
#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "vorn/vorn_hw_i.h"
#include "vorn/vorn_log.h"
#include "vorn/vorn_pfa.h"
#include "vorn/vorn_print.h"
#include "vorn/vorn_stop.h"

namespace {

// ---- speed and connector tables ----

struct VORN_UVO_SPEED {
    // The code that VORN_PORT_OPTION keeps per lane, where 0 means that the lane carries no speed.
    // It is not the firmware's own code: firmware code 6 becomes lane code 8.
    uint32_t LaneCode;
    // The speed in Gbps, as it appears in option descriptions and in the option table.
    const char* Speed;
    const char* LanesPerPf;
};

// Fills the unused slots of the firmware table and is the answer for lane codes that are not
// listed, so lookups can return a reference without a null case.
constexpr VORN_UVO_SPEED NoSpeed = {0, "-", "N/A"};

// Indexed by the firmware's speed code (bits 0-3 of an option record's byte 1).
constexpr std::array<VORN_UVO_SPEED, 16> FirmwareSpeeds = {{
    {1, "0.1", "1"}, {2, "1", "1"},   {3, "2.5", "1"}, {4, "5", "1"},   {5, "10", "1"}, {6, "25", "1"},
    {8, "50", "2"},  {9, "100", "4"}, {10, "200", "4"}, NoSpeed,        NoSpeed,        NoSpeed,
    NoSpeed,         NoSpeed,         NoSpeed,          NoSpeed,
}};
// A firmware code whose record says nothing about the option's PMD count.
constexpr uint32_t FIRMWARE_SPEED_NONE = 15;

// Maps a PCI device ID to the connector text of the device views.
struct VORN_UVO_CONNECTOR {
    uint16_t DeviceId;
    const char* Text;
};

// The IDs are unique, so the order of the rows does not matter. The size is spelled out: if it
// were larger than the list, the extra rows would have ID 0 and a null text.
constexpr std::array<VORN_UVO_CONNECTOR, 31> Connectors = {{
    {0x1591, "Backplane"}, {0x1592, "QSFP"},      {0x1593, "SFP"},       {0x1599, "Backplane"},
    {0x159A, "QSFP"},      {0x159B, "SFP"},       {0x159C, "RJ45"},      {0x159D, "RJ45"},
    {0x188A, "Backplane"}, {0x188B, "QSFP"},      {0x188C, "SFP"},       {0x188D, "RJ45"},
    {0x188E, "RJ45"},      {0x1890, "Backplane"}, {0x1891, "QSFP"},      {0x1892, "SFP"},
    {0x1893, "RJ45"},      {0x1894, "RJ45"},      {0x1897, "Backplane"}, {0x1898, "SFP"},
    {0x1899, "RJ45"},      {0x189A, "RJ45"},      {0x12D1, "Backplane"}, {0x12D2, "QSFP"},
    {0x12D3, "SFP"},       {0x12D5, "Backplane"}, {0x12DC, "Backplane"}, {0x12D8, "QSFP"},
    {0x12DD, "QSFP"},      {0x12DA, "SFP"},       {0x12DE, "SFP"},
}};

constexpr const char* NOT_AVAILABLE = "N/A";
// The eight lanes split into lanes 0-3 for quad 0 and lanes 4-7 for quad 1.
constexpr uint32_t QUAD_LANES = 4;

// ---- port-option command fields ----

constexpr uint8_t ACTIVE_INDEX_MASK = 0x0F;
// Flag in the byte that also holds the active index. An example is 0xC2: index 2, forced (0x40)
// and valid (0x80).
constexpr uint8_t ACTIVE_FORCED = 0x40;
// The same bit means valid in the active option's byte and in the pending option's byte.
constexpr uint8_t OPTION_VALID = 0x80;
// Byte 0 of an option record holds the PMD count in its low four bits and the invalid flag in bit
// 4, so 0x14 reads as four PMDs on an option marked invalid.
constexpr uint8_t RECORD_PMD_MASK = 0x0F;
constexpr uint8_t RECORD_INVALID = 0x10;
// Byte 1 of a record. The mask limits the code to 0-15, which is what makes it a valid index into
// the 16 firmware speeds without a further check.
constexpr uint8_t RECORD_SPEED_MASK = 0x0F;

constexpr const char* PENDING_UPDATE_TEXT = "Pending updates is detected.";
constexpr const char* OPTION_NOT_AVAILABLE_TEXT = "Specified port option is not available for the device.";

// ---- device features ----

constexpr uint16_t TX_BALANCING_ENABLED_BIT = 0x0010;
// Carries the very bit that the read side tests, so a written setting reads back as enabled.
constexpr uint16_t TX_BALANCING_ENABLE_WORD = 0x0010;
constexpr uint16_t TX_BALANCING_DISABLE_WORD = 0x0000;

constexpr uint8_t CAGE_NODE_TYPE_CONTEXT = 6;
constexpr uint32_t SR_BOARD_POINTER_WORD = 0x0F;
// Counted from the validated board pointer; the limit is in the high byte of that word.
constexpr uint32_t BOARD_MAX_POWER_WORD = 13;
// Set together with each power value written, so the cage's word says that an override is in
// place. Fifteen half-watts are stored as 0x010F.
constexpr uint16_t CAGE_OVERRIDE_FLAG = 0x0100;
constexpr uint16_t CAGE_POWER_MASK = 0x00FF;
// Cage minimums by the cage's part number, in half-watts.
constexpr uint16_t CAGE_MIN_POWER_HIGH = 3;   // part numbers 19 and 20
constexpr uint16_t CAGE_MIN_POWER_LOW = 2;    // part numbers 17 and 18
// Twice this number plus a half step is 65533, which still fits the 16-bit half-watt value.
constexpr uint32_t MAX_POWER_WHOLE_WATTS = 32766;

constexpr uint64_t UVO_MODULE = 7;   // the module number in a MAC type code's upper half

// ---- small helpers ----

// The adapter's hardware-layer context: module 7 keeps it first in its module context.
// Null for an adapter of another module or a handle that is not registered.
const uvo_hw* _VornUvoGetHardware(KEL_ADAPTER_HANDLE Handle)
{
    // The module check has to come before the cast: the context of another module has a different
    // layout, and reading it as uvo_hw would give meaningless fields.
    if ((KelGetMacType(Handle) >> 16) != UVO_MODULE) {
        return nullptr;
    }
    return static_cast<const uvo_hw*>(KelGetModuleContext(Handle));
}

KEL_DEVICE_LOCATION _VornUvoLocation(const VORN_DEVICE* Device)
{
    // Zeroed first, so fields that the lookup does not fill read as 0 in the log lines that use
    // them.
    KEL_DEVICE_LOCATION location{};
    VornGetPciLocation(Device, &location);
    return location;
}

uint32_t _VornUvoPortCount(const VORN_DEVICE* Device)
{
    return VornListGetSize(&Device->Ports);
}

// Has to run before a new option list is taken, because the header step stores a fresh array
// without freeing an old one.
void _VornUvoClearOptions(VORN_DEVICE* Device)
{
    VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    if (uvo.Options != nullptr) {
        KEL_FREE(uvo.Options);
    }
    // Resets the counts, indexes and flags along with the pointer. Clearing the pointer alone
    // would leave an OptionsCount that promises entries which are gone.
    uvo = VORN_UVO_DEVICE_DATA{};
}

// The active option, or null when none was read or its index lies beyond the options.
const VORN_PORT_OPTION* _VornUvoActiveOption(const VORN_DEVICE* Device)
{
    // The index comes from a four-bit field and can exceed the count. A read that ends as
    // corrupted leaves such an index in place, so it is checked here again on each use.
    const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    if (Device->Type != VORN_DEVICE_TYPE_PORT_OPTIONS || uvo.Options == nullptr ||
        uvo.ActiveOption >= uvo.OptionsCount) {
        return nullptr;
    }
    return &uvo.Options[uvo.ActiveOption];
}

// Codes without an entry, such as 7, end in NoSpeed just as 0 does, so callers can use the texts
// without a check. The reference is to static data.
const VORN_UVO_SPEED& _VornUvoSpeedOfLane(uint32_t LaneCode)
{
    // Unused table slots carry code 0 too, so 0 is answered directly rather than matched against
    // them.
    if (LaneCode != 0) {
        for (const VORN_UVO_SPEED& speed : FirmwareSpeeds) {
            if (speed.LaneCode == LaneCode) {
                return speed;
            }
        }
    }
    return NoSpeed;
}

// The lane (0-7) that carries port PortIndex in the active option: the PortIndex-th lane
// with a speed. False when the port or the lane does not exist.
bool _VornUvoGetLaneNumber(const VORN_DEVICE* Device, uint32_t PortIndex, uint32_t* Lane)
{
    // Needs an option list that was read earlier. On failure the caller's Lane is left untouched.
    const VORN_PORT_OPTION* active = _VornUvoActiveOption(Device);
    if (active == nullptr || PortIndex >= _VornUvoPortCount(Device)) {
        VORN_TRACE_STATUS("Port index out of range", VORN_STATUS_INVALID_PARAMETER);
        return false;
    }
    // Counts lanes that have a speed. With speeds {6, 0, 6, 0, ...} port 0 is on lane 0 and port 1
    // on lane 2, because the empty lane 1 is passed over without counting.
    uint32_t found = 0;
    for (uint32_t lane = 0; lane < VORN_PORT_OPTION_LANES; lane++) {
        if (active->Speed[lane] != 0) {
            if (found == PortIndex) {
                *Lane = lane;
                return true;
            }
            found++;
        }
    }
    // Reached when the device has more ports than the active option has lanes with a speed.
    VORN_TRACE_STATUS("No lane for the port", VORN_STATUS_INVALID_PARAMETER);
    return false;
}

// One quad's half of an option text: groups of equal speeds in lane order (lanes without
// a speed neither count nor break a group), joined with '+'.
std::string _VornUvoBuildHalf(std::span<const uint32_t> Lanes)
{
    // Traced on {6, 6, 5, 5}: the first group ends at lane 2 with count 2, the second at the end
    // with count 2, which gives "2x25+2x10". {6, 0, 6, 0} is a single group and gives "2x25".
    std::string half;
    size_t lane = 0;
    // Leading empty lanes are skipped so that no group starts with speed 0. Without this {0, 0, 6,
    // 6} would begin with a group of "-", and a quad without any speed would not come out empty,
    // which the caller relies on.
    while (lane < Lanes.size() && Lanes[lane] == 0) {
        lane++;
    }
    while (lane < Lanes.size()) {
        // This lane has a speed even for later groups, since the inner loop swallows empty lanes
        // and stops only at a different speed or at the end.
        const uint32_t speed = Lanes[lane];
        uint32_t count = 0;
        while (lane < Lanes.size() && (Lanes[lane] == speed || Lanes[lane] == 0)) {
            if (Lanes[lane] == speed) {
                count++;
            }
            lane++;
        }
        if (!half.empty()) {
            half += '+';
        }
        // A single lane carries no count, so {9, 0, 0, 0} is "100" and not "1x100".
        if (count > 1) {
            half += std::to_string(count) + 'x';
        }
        half += _VornUvoSpeedOfLane(speed).Speed;
    }
    return half;
}

void _VornUvoBuildOptionDescriptions(VORN_DEVICE* Device)
{
    VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    // A null list becomes an empty span, so this may be called when no options were allocated. The
    // texts have to be built after the last port was read, as each port adds one lane to every
    // option.
    for (VORN_PORT_OPTION& option : std::span(uvo.Options, uvo.Options != nullptr ? uvo.OptionsCount : 0)) {
        const std::string text = _VornUvoBuildOptionDescription(option.Speed);
        KelStringCopySafe(option.Description, sizeof(option.Description), text.c_str(), text.size());
    }
}

void _VornUvoDumpGetCommand(const VORN_UVO_PORT_OPTION_DESCRIPTOR& Descriptor)
{
    // Called after the command was sent, for failed commands too, so the return value shown is the
    // one in the descriptor after the exchange.
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "Get Port Option AQC\n");
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "opcode              : 0x%X\n", Descriptor.Opcode);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "flags               : 0x%X\n", Descriptor.Flags);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "retval              : 0x%X\n", Descriptor.ReturnValue);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "lport_num_valid     : 0x%X\n", Descriptor.LportNumValid);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "lport_num           : 0x%X\n", Descriptor.LportNum);
}

void _VornUvoDumpGetReply(const VORN_DEVICE* Device, const VORN_UVO_PORT_OPTION_DESCRIPTOR& Descriptor,
                          std::span<const uint8_t> Buffer, uint32_t RecordSize)
{
    // Leaves early because the hex text below is costly to build and would be thrown away without
    // this log bit.
    if ((VornGetLogMask() & VORN_LOG_ADMIN_DUMP) == 0) {
        return;
    }
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "Get Port Option Description\n");
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "return value:         %d\n", Descriptor.ReturnValue);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "port_options_count:   0x%x\n", Descriptor.PortOptionsCount);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "innermost_phy_index:  0x%x\n", Descriptor.InnermostPhyIndex);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "port_options:         0x%x\n", Descriptor.PortOptions);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "addr_high:            0x%x\n", Descriptor.AddressHigh);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "addr_low:             0x%x\n", Descriptor.AddressLow);
    std::string bytes = "buffer:               ";
    for (size_t i = 0; i < Buffer.size(); i++) {
        // Two hex digits, a space and the terminating zero fill these four characters exactly.
        std::array<char, 4> hex{};
        snprintf(hex.data(), hex.size(), "%02X ", Buffer[i]);
        bytes += hex.data();
        // Starts a new line after each record, so one line shows one option. RecordSize must not
        // be 0 here.
        if ((i + 1) % RecordSize == 0) {
            bytes += "\n                      ";
        }
    }
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "%s\n", bytes.c_str());
    // From here on the dump shows the state taken into the device, not the raw reply. It grows
    // from port to port: after port 1 the options hold the speeds of lanes 0 and 1.
    const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "ActiveOption:         %d\n", uvo.ActiveOption);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "IsActiveOptionForced: %d\n", uvo.ForcedOption);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "IsActiveOptionValid:  %d\n", uvo.ValidOption);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "PendingOption:        %d\n", uvo.PendingOption);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "IsPendingOptionValid: %d\n", uvo.ValidPendingOption);
    for (const VORN_PORT_OPTION& option : std::span(uvo.Options, uvo.Options != nullptr ? uvo.OptionsCount : 0)) {
        VornLogMessage(VORN_LOG_ADMIN_DUMP, "  IsOptionInvalid:    %d\n", option.IsOptionInvalid);
        VornLogMessage(VORN_LOG_ADMIN_DUMP, "  PmdCount:           %d\n", option.PmdCount);
        std::string speeds = "    Speed:            ";
        for (uint32_t speed : option.Speed) {
            speeds += std::to_string(speed) + ' ';
        }
        VornLogMessage(VORN_LOG_ADMIN_DUMP, "%s\n", speeds.c_str());
    }
}

bool _VornUvoUsesExtendedRecords(const VORN_VERSION& Api)
{
    // True from API version 1.7.7 on: 1.7.6 has short records, while 1.7.7, 1.8.0 and 2.0.0 have
    // extended ones. A wrong answer would misplace every record after the first.
    return Api.Major > 1 || (Api.Major == 1 && Api.Minor > 7) || (Api.Major == 1 && Api.Minor == 7 && Api.Patch > 6);
}

// Takes the option bytes of port 0's reply and makes room for the options.
VORN_STATUS _VornUvoTakeOptionHeader(VORN_DEVICE* Device, const VORN_UVO_PORT_OPTION_DESCRIPTOR& Descriptor)
{
    // Expects cleared option data. Only port 0's reply is passed here, so the array is allocated
    // once per read and the later ports add to it.
    VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    // Set before the count is looked at, so a device that reports no options still counts as one
    // with port options.
    Device->Type = VORN_DEVICE_TYPE_PORT_OPTIONS;
    uvo.ActiveOption = Descriptor.PortOptions & ACTIVE_INDEX_MASK;
    uvo.ForcedOption = (Descriptor.PortOptions & ACTIVE_FORCED) != 0 ? 1 : 0;
    uvo.ValidOption = (Descriptor.PortOptions & OPTION_VALID) != 0 ? 1 : 0;
    uvo.PendingOption = Descriptor.PendingPortOption & ACTIVE_INDEX_MASK;
    uvo.ValidPendingOption = (Descriptor.PendingPortOption & OPTION_VALID) != 0 ? 1 : 0;
    uvo.OptionsCount = Descriptor.PortOptionsCount;
    // The reply buffer holds 16 records; a larger count cannot be read.
    if (uvo.OptionsCount > VORN_UVO_MAX_PORT_OPTIONS) {
        VORN_TRACE_STATUS("Port option count above the records the reply holds", static_cast<VORN_STATUS>(uvo.OptionsCount));
        // Keeps later record offsets inside the reply buffer: with 16 options the last record
        // starts at 15 times the record size.
        uvo.OptionsCount = VORN_UVO_MAX_PORT_OPTIONS;
    }
    // Not a failure: Options stays null and the caller ends the read with success.
    if (uvo.OptionsCount == 0) {
        return VORN_SUCCESS;
    }
    const size_t size = sizeof(VORN_PORT_OPTION) * uvo.OptionsCount;
    uvo.Options = static_cast<VORN_PORT_OPTION*>(KEL_ALLOCATE(size));
    if (uvo.Options == nullptr) {
        // Count and pointer have to agree, since loops over the options rely on the count.
        uvo.OptionsCount = 0;
        VORN_TRACE_STATUS("KelAllocateMemory returns NULL", VORN_STATUS_NO_MEMORY);
        return VORN_STATUS_NO_MEMORY;
    }
    // The zeros have a meaning for the record step: PmdCount 0 says that no count was taken yet,
    // and speed 0 says that the lane is empty.
    memset(uvo.Options, 0, size);
    return VORN_SUCCESS;
}

// One port's records: its lane speed into every option and the PMD counts checked.
VORN_STATUS _VornUvoTakeOptionRecords(VORN_DEVICE* Device, uint32_t Port, std::span<const uint8_t> Buffer,
                                      uint32_t RecordSize)
{
    // Called once per logical port, after the header step set the count. Record k describes option
    // k as seen from this port, so the calls together fill the options column by column.
    VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    for (uint32_t k = 0; k < uvo.OptionsCount; k++) {
        const std::span<const uint8_t> record = Buffer.subspan(size_t{k} * RecordSize, RecordSize);
        VORN_PORT_OPTION& option = uvo.Options[k];
        option.IsOptionInvalid = (record[0] & RECORD_INVALID) != 0 ? 1 : 0;
        const uint32_t firmwareSpeed = record[1] & RECORD_SPEED_MASK;
        // The port number is the lane number here. Firmware code 5 on port 2 sets Speed[2] to lane
        // code 6, which is 25 Gbps; codes 9 to 15 store 0.
        option.Speed[Port] = FirmwareSpeeds[firmwareSpeed].LaneCode;
        // The lane speed is already stored as 0 at this point; only the PMD check is skipped, so a
        // port the option does not use cannot make it look inconsistent.
        if (firmwareSpeed == FIRMWARE_SPEED_NONE) {
            continue;
        }
        const uint8_t pmdCount = record[0] & RECORD_PMD_MASK;
        // The first count other than 0 is adopted and later ports are compared with it. Ports
        // reporting 4, 4, 2 for a valid option end the read with status 21 at the third port.
        if (option.PmdCount == 0) {
            option.PmdCount = pmdCount;
        } else if (option.IsOptionInvalid == 0 && option.PmdCount != pmdCount) {
            const std::string text =
                "Port configuration is corrupted. PMD Count is not consistent across option " + std::to_string(k);
            VORN_TRACE_STATUS(text.c_str(), VORN_STATUS_CORRUPTED_PORT_CONFIG);
            return VORN_STATUS_CORRUPTED_PORT_CONFIG;
        }
    }
    return VORN_SUCCESS;
}

// Every valid option has as many lanes with a speed as PMDs.
VORN_STATUS _VornUvoCheckPmdCounts(const VORN_DEVICE* Device)
{
    // Makes sense only after the last port was read, because until then the lanes of later ports
    // are still 0.
    VORN_STATUS result = VORN_SUCCESS;
    const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    for (uint32_t k = 0; k < uvo.OptionsCount; k++) {
        const VORN_PORT_OPTION& option = uvo.Options[k];
        // Options marked invalid are not offered for selection, so their counts need not add up.
        if (option.IsOptionInvalid != 0) {
            continue;
        }
        uint32_t lanes = 0;
        for (uint32_t speed : option.Speed) {
            lanes += speed != 0 ? 1 : 0;
        }
        // An option with PmdCount 4 but speeds on just two lanes is reported here.
        if (lanes != option.PmdCount) {
            const std::string text =
                "Port configuration is corrupted. PMD Count is not aligned with Port Speed Count - option " +
                std::to_string(k);
            VORN_TRACE_STATUS(text.c_str(), VORN_STATUS_CORRUPTED_PORT_CONFIG);
            // The loop goes on after a mismatch, so the trace names each bad option and not just
            // the first.
            result = VORN_STATUS_CORRUPTED_PORT_CONFIG;
        }
    }
    return result;
}

// The pending-update check that the NVM-changing requests start with: 0, 3 or 24.
VORN_STATUS _VornUvoCheckPendingUpdate(VORN_DEVICE* Device)
{
    // Runs before anything is written: a change must not be mixed with an update that still waits
    // for a reboot.
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    uint32_t flags = 0;
    const KEL_STATUS status = KelIsPendingUpdate(handle, &flags);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelIsPendingUpdate status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    // Other bits in the flags do not hold a change back.
    if ((flags & VORN_UVO_PENDING_NVM_UPDATE) != 0) {
        VORN_TRACE_STATUS(PENDING_UPDATE_TEXT, VORN_STATUS_PENDING_UPDATE);
        return VORN_STATUS_PENDING_UPDATE;
    }
    return VORN_SUCCESS;
}

constexpr uint32_t MAX_OPTION_INDEX = 255;   // the set command carries the index in one byte

// "o" followed by decimal digits names an option by its index. An index beyond one byte
// is kept as MAX_OPTION_INDEX + 1, never cut down to another option's index.
bool _VornUvoParseOptionIndex(std::string_view Text, uint32_t* Index)
{
    // A lone "o" has no digits and is not an index. When this returns false, the caller takes the
    // text as an option description, and Index keeps its old value.
    if (Text.size() < 2 || Text[0] != 'o') {
        return false;
    }
    uint32_t value = 0;
    for (char c : Text.substr(1)) {
        if (c < '0' || c > '9') {
            return false;
        }
        // Capping at each digit keeps the product small, so a text of any length cannot overflow.
        // For "o300" the value runs 3, 30, 256, and 256 is what the caller refuses; "o12" gives
        // 12.
        value = std::min(value * 10 + static_cast<uint32_t>(c - '0'), MAX_OPTION_INDEX + 1);
    }
    *Index = value;
    return true;
}

VORN_STATUS _VornUvoSendSetPortOption(VORN_DEVICE* Device, uint8_t Index)
{
    // Writes the selection for logical port 0 without a data buffer. The caller still has to
    // commit the Shadow RAM afterwards, or the selection does not outlast a reboot.
    VORN_UVO_PORT_OPTION_DESCRIPTOR descriptor{};
    descriptor.Flags = VORN_UVO_AQ_FLAG_DEFAULT;
    descriptor.Opcode = VORN_UVO_OPCODE_SET_PORT_OPTION;
    descriptor.LportNum = 0;
    descriptor.LportNumValid = 1;
    // The field has two uses: the get reply returns the number of options in it, the set command
    // carries the chosen index in it.
    descriptor.PortOptionsCount = Index;   // selected_port_option
    const KEL_STATUS status = KelSendAdminQCmd(_VornGetAdapterHandle(Device), &descriptor, sizeof(descriptor),
                                               nullptr, 0, 0);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "Set Port Option AQC\n");
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "opcode              : 0x%X\n", descriptor.Opcode);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "flags               : 0x%X\n", descriptor.Flags);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "retval              : 0x%X\n", descriptor.ReturnValue);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "lport_num           : 0x%X\n", descriptor.LportNum);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "lport_num_valid     : 0x%X\n", descriptor.LportNumValid);
    VornLogMessage(VORN_LOG_ADMIN_DUMP, "selected_port_option: 0x%X\n", descriptor.PortOptionsCount);
    // The library's status and the firmware's own return value are traced separately, since the
    // first does not tell why the firmware refused. The caller stops at 18 and commits nothing.
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelSendAdminQCmd status", static_cast<VORN_STATUS>(status));
        VORN_TRACE_STATUS("AQC error", static_cast<VORN_STATUS>(descriptor.ReturnValue));
        return VORN_STATUS_FIRMWARE_COMMAND;
    }
    return VORN_SUCCESS;
}

// A change request checked against the setting read, whose read said whether the flash
// keeps it (0 or 34): the same setting is 30, or 34 while it still has to be committed;
// another setting is a change (0), whose commit stores the rest too.
VORN_STATUS _VornUvoSameSettingStatus(bool Same, VORN_STATUS Read)
{
    // Callers have already returned on any read status other than 0 and 34, so just these two
    // arrive in Read.
    if (!Same) {
        return VORN_SUCCESS;
    }
    // With 34 the caller must not stop at "same setting": it goes on to commit what the Shadow RAM
    // already holds.
    return Read == VORN_STATUS_UNFINISHED_CHANGE ? VORN_STATUS_UNFINISHED_CHANGE : VORN_STATUS_SAME_SETTING;
}

// ---- S-IOV ----

bool _VornUvoIsSiovDevice(const VORN_DEVICE* Device)
{
    // Asks by PCI location, so the answer does not depend on an open adapter handle.
    const KEL_DEVICE_LOCATION location = _VornUvoLocation(Device);
    return KelModuleGetMacTypeFromPci(&location) == VORN_UVO_SIOV_MAC_TYPE;
}

VORN_STATUS _VornUvoReadSiovItem(KEL_ADAPTER_HANDLE Handle, uint16_t Item, uint16_t* Value)
{
    // Reads one feature item into one element. Value is written on success only, so callers can
    // tell a real setting from their own initial 0 by the status.
    VORN_UVO_FEATURE_ELEMENT element{};
    uint16_t count = 0;
    const KEL_STATUS status = KelReadNvmFeatureConfig(Handle, Item, &element, sizeof(element), &count);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelReadNvmFeatureConfig status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_FIRMWARE_COMMAND;
    }
    // A third value is taken as a bad image rather than as disabled; otherwise a damaged item
    // would be reported as a normal setting.
    if (element.Value != VORN_FEATURE_ENABLED && element.Value != VORN_FEATURE_DISABLED) {
        VORN_TRACE_STATUS("Unexpected S-IOV value", element.Value);
        return VORN_STATUS_INVALID_IMAGE;
    }
    *Value = element.Value;
    return VORN_SUCCESS;
}

VORN_STATUS _VornUvoWriteSiovItem(KEL_ADAPTER_HANDLE Handle, uint16_t Item, uint16_t Value)
{
    // One element with options 0. The write alone does not make the setting last, so the feature
    // change commits the Shadow RAM after both items are written.
    VORN_UVO_FEATURE_ELEMENT element{Item, 0, Value};
    const KEL_STATUS status = KelWriteNvmFeatureConfig(Handle, &element, sizeof(element), 1);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelWriteNvmFeatureConfig status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_INVALID_IMAGE;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornUvoValidateSiovRequest(VORN_DEVICE* Device, uint32_t Mode)
{
    if (!_VornUvoIsSiovDevice(Device)) {
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    // Does more than check: it refreshes Device->Siov, which the switch step later uses as the
    // value to go back to.
    const VORN_STATUS status = _VornUvoGetSiovMode(Device);
    if (status != VORN_SUCCESS && status != VORN_STATUS_UNFINISHED_CHANGE) {
        VORN_TRACE_STATUS("_VornUvoGetSiovMode status", status);
        return status;
    }
    return _VornUvoSameSettingStatus(Mode == Device->Siov, status);
}

// Both items change together. When the second cannot be written the first goes back to
// what it held, so that the pair never stays split (a split pair reads as inconsistent
// and could not be changed again).
VORN_STATUS _VornUvoSwitchSiovInDevice(VORN_DEVICE* Device, uint32_t Mode)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    // Relies on the validation having read the current mode just before. Without that read, a
    // rollback could write a stale mode.
    const uint16_t previous = static_cast<uint16_t>(Device->Siov);
    VORN_STATUS status = _VornUvoWriteSiovItem(handle, VORN_UVO_SIOV_FEATURE_ITEM, static_cast<uint16_t>(Mode));
    if (status != VORN_SUCCESS) {
        return status;
    }
    // If this fails after the first item went from disabled to enabled, the first is written back
    // to disabled, so both items agree again.
    status = _VornUvoWriteSiovItem(handle, VORN_UVO_SIOV_SECOND_FEATURE_ITEM, static_cast<uint16_t>(Mode));
    if (status != VORN_SUCCESS) {
        if (_VornUvoWriteSiovItem(handle, VORN_UVO_SIOV_FEATURE_ITEM, previous) != VORN_SUCCESS) {
            VORN_TRACE_STATUS("S-IOV items left split", VORN_STATUS_NVM_INCONSISTENT);
        }
        // The status of the failed write is returned whether or not the rollback worked; a failed
        // rollback shows up in the trace alone.
        return status;
    }
    // Updated after both writes, so the cached mode does not run ahead of the device.
    Device->Siov = Mode;
    return VORN_SUCCESS;
}

// A feature change: refused while an NVM update is pending or when the request is not
// valid for the device, then switched in the Shadow RAM and committed.
VORN_STATUS _VornUvoChangeFeature(VORN_DEVICE* Device, uint32_t Mode, VORN_STATUS (*Validate)(VORN_DEVICE*, uint32_t),
                                  VORN_STATUS (*Switch)(VORN_DEVICE*, uint32_t), const char* SwitchTrace)
{
    // The common path of tx_balancing and S-IOV. Validate reads the current setting and compares
    // it with the request, Switch writes it. Both are plain function pointers, so a lambda passed
    // here cannot capture anything.
    if (Device == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // Comes first so that a device waiting for a reboot is refused with 24 before its setting is
    // even read.
    VORN_STATUS status = _VornUvoCheckPendingUpdate(Device);
    if (status != VORN_SUCCESS) {
        return status;
    }
    status = Validate(Device, Mode);
    if (status == VORN_STATUS_UNFINISHED_CHANGE) {
        // The setting asked for is the one the firmware holds, but its flash does not keep it
        // yet: committing finishes the change a run was cut off in, and only then is it the
        // same setting.
        VornLogMessage(VORN_LOG_ERROR, "An uncommitted change of the setting was found: it is committed now.\n");
        // A commit writes the NVM as well, so a stop is still honoured before it and no longer
        // after it.
        if (VornIsStopRequested()) {
            return VORN_STATUS_INTERRUPTED;
        }
        VornBeginChange();
        status = _VornUvoCommitShadowRam(Device);
        // Turns a successful commit into 30, because the caller asked for what was already set; a
        // failed commit keeps its own status.
        return status == VORN_SUCCESS ? VORN_STATUS_SAME_SETTING : status;
    }
    // Includes 30, the request for a setting that is active and stored: nothing is written then.
    if (status != VORN_SUCCESS) {
        return status;
    }
    if (VornIsStopRequested()) {
        return VORN_STATUS_INTERRUPTED;   // the last safe point before the NVM is written
    }
    // Must come before the first write. Marked later, a signal during the write could let the run
    // end as stopped although the device was changed.
    VornBeginChange();
    status = Switch(Device, Mode);
    // A failed switch is not committed, so the checksum update is not run on a half-made change.
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS(SwitchTrace, status);
        return status;
    }
    // The switch reached the Shadow RAM; the change counts as made only with the status of this
    // commit.
    return _VornUvoCommitShadowRam(Device);
}

// ---- tx_balancing ----

VORN_STATUS _VornUvoValidateTxbalancingRequest(VORN_DEVICE* Device, uint32_t Mode)
{
    // Checked before the record is looked for, so firmware without the capability is answered with
    // 26 and no NVM read.
    if (!_VornIsCapabilitySet(Device, VORN_CAPABILITY_TX_SCHED_TOPO)) {
        VornLogMessage(VORN_LOG_ERROR, "UVO_AQC_CAPS_TX_SCHED_TOPO_COMP_MODE not supported.\n");
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    const VORN_STATUS status = _VornUvoGetTxbalancing(Device);
    if (status != VORN_SUCCESS && status != VORN_STATUS_UNFINISHED_CHANGE) {
        VORN_TRACE_STATUS("_VornUvoGetTxbalancing status", status);
        return status;
    }
    // Compares with Device->TxBalancing as the read above has just filled it in.
    return _VornUvoSameSettingStatus(Mode == Device->TxBalancing, status);
}

VORN_STATUS _VornUvoModifyTxbalancingTlv(VORN_DEVICE* Device, uint16_t FirstWord)
{
    uint32_t pfa = 0;
    VORN_STATUS status = _VornGetPfaOffset(Device, &pfa);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornGetPfaOffset status", status);
        return status;
    }
    uint16_t length = 0;
    // Given no room for words, this read only shows whether the record is there and readable
    // before anything is written to it.
    status = _VornReadTlv(Device, pfa, VORN_TLV_TX_BALANCING, {}, &length);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadTlv status", status);
        // Status 27 is internal to the record search and has no text of its own, so it becomes 26
        // before it leaves this function.
        return status == VORN_STATUS_TLV_NOT_FOUND ? VORN_STATUS_FEATURE_NOT_SUPPORTED : status;
    }
    // Only the first body word changes; the words behind it stay as stored.
    const std::array<uint16_t, 1> body = {FirstWord};
    // The span holds a single word, so a longer record is changed in its first word.
    status = _VornModifyTlv(Device, pfa, VORN_TLV_TX_BALANCING, body);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornModifyTlv status", status);
        return status == VORN_STATUS_TLV_NOT_FOUND ? VORN_STATUS_FEATURE_NOT_SUPPORTED : status;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornUvoSwitchTxbalancingInDevice(VORN_DEVICE* Device, uint32_t Mode)
{
    // Guards the choice below, which would otherwise write the disable word for any unknown mode.
    if (Mode != VORN_FEATURE_ENABLED && Mode != VORN_FEATURE_DISABLED) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const VORN_STATUS status = _VornUvoModifyTxbalancingTlv(
        Device, Mode == VORN_FEATURE_ENABLED ? TX_BALANCING_ENABLE_WORD : TX_BALANCING_DISABLE_WORD);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornUvoModifyTxbalancingTlv status", status);
        // After a failed write the old value may no longer describe the device, so the cached
        // setting is dropped instead of kept.
        Device->TxBalancing = VORN_FEATURE_UNKNOWN;
        return status;
    }
    Device->TxBalancing = Mode;
    return VORN_SUCCESS;
}

// ---- cage power ----

VORN_STATUS _VornUvoGetMinPower(VORN_DEVICE* Device)
{
    // Needs Present and PartNumber filled in. Absent cages are passed over and keep the minimum of
    // 0 they were reset to, unless both kinds of cage are found.
    const KEL_DEVICE_LOCATION location = _VornUvoLocation(Device);
    VORN_STATUS result = VORN_SUCCESS;
    bool high = false;
    bool low = false;
    for (uint32_t cage = 0; cage < VORN_CAGE_COUNT; cage++) {
        VORN_CAGE& record = Device->Cages[cage];
        if (record.Present == 0) {
            continue;
        }
        switch (record.PartNumber) {
        case 19:
        case 20:
            record.Minimum = CAGE_MIN_POWER_HIGH;
            high = true;
            break;
        case 17:
        case 18:
            record.Minimum = CAGE_MIN_POWER_LOW;
            low = true;
            break;
        default:
            VornLogMessage(VORN_LOG_ERROR, "Incorrect part number (0x%X) for cage 0xX of [%02u:%03u].\n",
                           record.PartNumber, location.Segment, location.Bus);
            // The scan goes on, so the remaining cages still get their minimum. The cage with the
            // unknown part number keeps 0.
            result = VORN_STATUS_NVM_INCONSISTENT;
            break;
        }
    }
    // With both kinds on one board the higher minimum applies throughout: part numbers 17 and 19
    // give 3 half-watts (1.5 W) for both cages instead of 2 and 3.
    if (high && low) {
        for (VORN_CAGE& record : Device->Cages) {
            record.Minimum = CAGE_MIN_POWER_HIGH;
        }
    }
    return result;
}

VORN_STATUS _VornUvoGetBoardMaxPower(VORN_DEVICE* Device)
{
    uint16_t word = 0;
    VORN_STATUS status = _VornReadShadowram16(Device, SR_BOARD_POINTER_WORD, &word);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
        return status;
    }
    // Widened to 32 bits and handed over by address, because the check works on the pointer that
    // the read below then uses.
    uint32_t pointer = word;
    status = _VornValidateNvmPointer(&pointer);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornValidateNvmPointer status", status);
        return status;
    }
    // A second read at the pointed-to section, so the limit is reached in two steps: the pointer
    // word first, then word 13 behind the pointer.
    uint16_t limit = 0;
    status = _VornUvoReadNvmBank16(Device, pointer + BOARD_MAX_POWER_WORD, &limit);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornUvoReadNvmBank16 status", status);
        return status;
    }
    // The high byte is the limit, in the same half-watt unit as the cage minimums: 0x2800 gives
    // 40, that is 20 W. It can be at most 255, so each cage maximum derived from it fits the low
    // byte of an override word.
    Device->BoardMaxPower = static_cast<uint16_t>(limit >> 8);
    return VORN_SUCCESS;
}

// The cage power record's body; TLV_NOT_FOUND becomes FEATURE_NOT_SUPPORTED.
VORN_STATUS _VornUvoReadCagePowerTlv(VORN_DEVICE* Device, uint32_t* Pfa, std::vector<uint16_t>* Body)
{
    // Body is expected to be empty on entry; the offset of the record area goes back through Pfa
    // because the modifying caller needs it again.
    VORN_STATUS status = _VornGetPfaOffset(Device, Pfa);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornGetPfaOffset status", status);
        return status;
    }
    uint16_t length = 0;
    // The first read, without room for words, only learns the length; the second fills a body of
    // that size. A record of length 0 is a success with an empty body, which callers treat as
    // having no word for any cage.
    status = _VornReadTlv(Device, *Pfa, VORN_TLV_CAGE_POWER_OVERRIDE, {}, &length);
    if (status == VORN_SUCCESS && length != 0) {
        Body->assign(length, 0);
        status = _VornReadTlv(Device, *Pfa, VORN_TLV_CAGE_POWER_OVERRIDE, *Body, &length);
    }
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadTlv status", status);
        return status == VORN_STATUS_TLV_NOT_FOUND ? VORN_STATUS_FEATURE_NOT_SUPPORTED : status;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornUvoModifyCagePowerOverrideTlv(VORN_DEVICE* Device, uint8_t Cage, uint16_t Value)
{
    uint32_t pfa = 0;
    std::vector<uint16_t> body;
    VORN_STATUS status = _VornUvoReadCagePowerTlv(Device, &pfa, &body);
    if (status != VORN_SUCCESS) {
        // Lack of memory keeps its own status, while the other read failures are answered as an
        // unsupported feature.
        return status == VORN_STATUS_NO_MEMORY ? status : VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    // A record without a word for the cage has nowhere to keep its setting.
    if (Cage >= body.size()) {
        VORN_TRACE_STATUS("No override word for the cage", VORN_STATUS_FEATURE_NOT_SUPPORTED);
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    // Replaces the low byte, sets the flag and keeps the other high bits. A stored 0x0005 with a
    // new value of 7 becomes 0x0107.
    body[Cage] = static_cast<uint16_t>((body[Cage] & ~CAGE_POWER_MASK) | (Value & CAGE_POWER_MASK) |
                                       CAGE_OVERRIDE_FLAG);
    // The body that was read is written back as a whole, so the words of the other cages keep
    // their settings.
    status = _VornModifyTlv(Device, pfa, VORN_TLV_CAGE_POWER_OVERRIDE, body);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornModifyTlv status", status);
        return status == VORN_STATUS_TLV_NOT_FOUND ? VORN_STATUS_FEATURE_NOT_SUPPORTED : status;
    }
    return VORN_SUCCESS;
}

}  // namespace

// ---- tables and texts ----

uint32_t _VornUvoLaneSpeedCode(uint32_t FirmwareCode)
{
    // Firmware code 6 gives lane code 8, and a code of 16 or more gives 0, the same as an unused
    // slot.
    return FirmwareCode < FirmwareSpeeds.size() ? FirmwareSpeeds[FirmwareCode].LaneCode : 0;
}

const char* _VornUvoSpeedText(uint32_t LaneCode)
{
    // Lane code 8 gives "50", and a code without an entry gives "-".
    return _VornUvoSpeedOfLane(LaneCode).Speed;
}

const char* _VornUvoLanesPerPfText(uint32_t LaneCode)
{
    // Lane code 8 gives "2", and a code without an entry gives "N/A".
    return _VornUvoSpeedOfLane(LaneCode).LanesPerPf;
}

const char* _VornUvoConnectorText(uint16_t DeviceId)
{
    // The text is static, and an ID that is not listed falls through to "N/A" instead of a null
    // pointer.
    for (const VORN_UVO_CONNECTOR& connector : Connectors) {
        if (connector.DeviceId == DeviceId) {
            return connector.Text;
        }
    }
    return NOT_AVAILABLE;
}

std::string _VornUvoBuildOptionDescription(std::span<const uint32_t, VORN_PORT_OPTION_LANES> Speed)
{
    // Both halves are built alone and then joined by comparing their texts, so quads count as
    // equal when their groups match, even if the empty lanes between them differ.
    const std::string quad0 = _VornUvoBuildHalf(Speed.first<QUAD_LANES>());
    // An option without a speed on lanes 0-3 gets no description.
    if (quad0.empty()) {
        return {};
    }
    const std::string quad1 = _VornUvoBuildHalf(Speed.last<QUAD_LANES>());
    std::string text;
    if (quad1.empty()) {
        text = quad0;
    } else if (quad0 != quad1) {
        // Quads that differ are joined with a dash: four lanes of 25 beside two of 10 give
        // "4x25-2x10".
        text = quad0 + "-" + quad1;
    } else if (quad0.starts_with("4x")) {
        text = '8' + quad0.substr(1);   // 4x25 on both quads is 8x25
    } else {
        // Equal quads get a leading "2x". A half that does not start with a count gets "1x" first:
        // "100" becomes "2x1x100", while "2x50" becomes "2x2x50".
        text = "2x" + std::string(quad0.size() > 1 && quad0[1] == 'x' ? "" : "1x") + quad0;
    }
    // Cut to what the description field can hold with its terminating zero. The stored text is
    // what a requested option name is compared with.
    if (text.size() > VORN_DESCRIPTION_SIZE - 1) {
        text.resize(VORN_DESCRIPTION_SIZE - 1);
    }
    return text;
}

VORN_STATUS _VornUvoTranslateMaxPowerValueToUint(const char* Text, uint16_t* HalfWatts)
{
    // Turns a text in watts into half-watts: "7.5" has the whole part 7 and the half 1, which
    // gives 15. HalfWatts is written on success only.
    if (Text == nullptr || HalfWatts == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const std::string_view text = Text;
    // An empty text is accepted and means 0 half-watts; whether 0 is allowed is left to the range
    // check of the cage.
    if (text.empty()) {
        *HalfWatts = 0;
        return VORN_SUCCESS;
    }
    // A minus sign or a whole part beyond the largest setting still makes a number: one
    // that is out of every cage's range, not a text that is none.
    const bool negative = text[0] == '-';
    // Skips the sign so that the digits behind it are still checked; the sign itself is judged at
    // the end.
    size_t at = negative ? 1 : 0;
    const size_t digits = at;
    uint32_t whole = 0;
    bool huge = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Tested before multiplying, so the product stays at or below 327669 and cannot overflow.
        // Once the limit is passed the value is frozen and the rest of the digits are merely
        // stepped over.
        huge = huge || whole > MAX_POWER_WHOLE_WATTS;
        whole = huge ? whole : whole * 10 + static_cast<uint32_t>(text[at] - '0');
        at++;
    }
    // At least one digit must come before the point, so "-", ".5" and "abc" are refused here as no
    // number.
    if (at == digits) {
        VORN_TRACE_STATUS("KelScanFormattedString error", VORN_STATUS_INVALID_PARAMETER);
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // The loop tests the value before it takes a digit, so the result of the last digit has to be
    // tested once more.
    huge = huge || whole > MAX_POWER_WHOLE_WATTS;
    uint32_t half = 0;
    if (at < text.size()) {
        if (text[at] != '.') {
            return VORN_STATUS_INVALID_PARAMETER;
        }
        // Any text of a whole multiple of half a watt ("7.", "7.00", "7.50"); "7.05" is
        // not 7.5 and "7.25" no half-watt step. Trailing zeros change nothing.
        std::string_view fraction = text.substr(at + 1);
        // If the fraction is empty or just zeros, the search returns npos, and npos + 1 wraps to
        // 0, which leaves an empty fraction. "50" is cut to "5", while "05" stays and is refused.
        fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
        if (fraction == "5") {
            half = 1;
        } else if (!fraction.empty()) {
            return VORN_STATUS_INVALID_PARAMETER;
        }
    }
    // Judged after the form of the text, so "-7" is out of range (32) while "-7x" is an invalid
    // parameter (1).
    if (negative || huge) {
        VORN_TRACE_STATUS("Max power value beyond every cage's range", VORN_STATUS_OUT_OF_RANGE);
        return VORN_STATUS_OUT_OF_RANGE;
    }
    *HalfWatts = static_cast<uint16_t>(whole * 2 + half);
    return VORN_SUCCESS;
}

// ---- the operations table ----

void _VornUvoInitializeWobFunctions(VORN_DEVICE* Device)
{
    // The generic code reaches this back end through these slots. The first ten serve the driver,
    // firmware, option and view requests; the last six are the get and set pairs of the three NVM
    // features.
    VORN_WOB_FUNCTIONS& functions = Device->Functions;
    functions.CheckDriverCapability = _VornUvoCheckBaseDriverCapability;
    functions.CheckFwRecoveryMode = _VornUvoCheckFwRecoveryMode;
    functions.GetOptions = _VornUvoGetPortOptions;
    functions.SetPortOption = _VornUvoSetPortOption;
    functions.PrintPortOptions = _VornUvoPrintPortOptions;
    functions.GetFirmwareVersion = _VornUvoGetFirmwareVersion;
    functions.GetConnectorType = _VornUvoGetConnectorType;
    functions.GetPortSpeed = _VornUvoGetPortSpeed;
    functions.GetQuads = _VornUvoGetQuads;
    functions.GetLanesPerPfCount = _VornUvoGetLanesPerPfCount;
    functions.GetTxbalancingData = _VornUvoGetTxbalancing;
    functions.SetTxbalancing = _VornUvoSetTxbalancing;
    functions.GetSiovMode = _VornUvoGetSiovMode;
    functions.SetSiovMode = _VornUvoSetSiovMode;
    functions.GetMaxPowerData = _VornUvoGetMaxPowerData;
    functions.SetMaxPower = _VornUvoSetMaxPower;
}

// ---- driver, recovery and firmware version ----

VORN_STATUS _VornUvoCheckBaseDriverCapability(VORN_DEVICE* Device)
{
    // Module 7 needs no particular driver version: only that the driver answers.
    return VornCheckBaseDriverPresent(Device);
}

VORN_STATUS _VornUvoCheckFwRecoveryMode(VORN_DEVICE* Device)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    // No open adapter means that there is nothing to ask, which differs from an adapter that fails
    // to answer (3).
    if (handle == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    uint32_t mode = 0;
    const KEL_STATUS status = KelGetFirmwareRecoveryMode(handle, &mode);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetFirmwareRecoveryMode status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    // Any mode other than the recovery value counts as normal operation.
    return mode == VORN_UVO_RECOVERY_MODE ? VORN_STATUS_RECOVERY_MODE : VORN_SUCCESS;
}

VORN_STATUS _VornUvoGetFirmwareVersion(VORN_DEVICE* Device)
{
    // The versions the hardware layer read from the firmware at bring-up; asking the
    // firmware again would cost two admin commands per device and tell nothing new.
    const uvo_hw* hw = _VornUvoGetHardware(_VornGetAdapterHandle(Device));
    // Also the result for an adapter of another module, whose context holds no such versions.
    if (hw == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    Device->FirmwareVersion = {hw->fw_maj_ver, hw->fw_min_ver, hw->fw_patch};
    // More than display data: the option read picks its record size from this version, so this has
    // to run before _VornUvoGetPortOptions.
    Device->ApiVersion = {hw->api_maj_ver, hw->api_min_ver, hw->api_patch};
    const VORN_VERSION& firmware = Device->FirmwareVersion;
    const VORN_VERSION& api = Device->ApiVersion;
    const KEL_DEVICE_LOCATION location = _VornUvoLocation(Device);
    VornLogMessage(VORN_LOG_ERROR, "[%02u:%03u:%03u:%02u] FW: %d.%d.%d API: %d.%d.%d\n", location.Segment,
                   location.Bus, KelLocationDevice(location), KelLocationFunction(location), firmware.Major,
                   firmware.Minor, firmware.Patch, api.Major, api.Minor, api.Patch);
    return VORN_SUCCESS;
}

// ---- port options ----

VORN_STATUS _VornUvoGetPortOptions(VORN_DEVICE* Device)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (Device == nullptr || handle == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // Old results go first, so a read that fails early does not leave the previous option list
    // looking current.
    Device->Type = VORN_DEVICE_TYPE_NONE;
    Device->Description[0] = '\0';
    _VornUvoClearOptions(Device);

    // Depends on ApiVersion having been filled in; a version still at 0.0.0 selects the short
    // records.
    const uint32_t recordSize = _VornUvoUsesExtendedRecords(Device->ApiVersion) ? VORN_UVO_OPTION_RECORD_SIZE_EXTENDED
                                                                                : VORN_UVO_OPTION_RECORD_SIZE;
    // Storage is sized for the larger record, while the span below covers just what the chosen
    // size needs. The span's length is what the command passes on as buffer size.
    std::array<uint8_t, VORN_UVO_MAX_PORT_OPTIONS * VORN_UVO_OPTION_RECORD_SIZE_EXTENDED> storage{};
    const std::span<uint8_t> buffer(storage.data(), VORN_UVO_MAX_PORT_OPTIONS * recordSize);
    VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;

    VORN_STATUS result = VORN_SUCCESS;
    // One command per logical port. Each reply lists the options from that port's view, so the
    // full table exists only after the last round.
    for (uint32_t port = 0; port < VORN_UVO_LOGICAL_PORTS; port++) {
        // Reading changes nothing on the device, so a stop is honoured between any two ports.
        if (VornIsStopRequested()) {
            return VORN_STATUS_INTERRUPTED;
        }
        // Cleared each round, so bytes that a short reply leaves out read as 0 and not as the
        // previous port's records.
        std::fill(buffer.begin(), buffer.end(), 0);
        VORN_UVO_PORT_OPTION_DESCRIPTOR descriptor{};
        descriptor.Flags = VORN_UVO_AQ_FLAG_DEFAULT | VORN_UVO_AQ_FLAG_BUFFER;
        descriptor.Opcode = VORN_UVO_OPCODE_GET_PORT_OPTIONS;
        descriptor.LportNum = static_cast<uint8_t>(port);
        descriptor.LportNumValid = 1;
        const KEL_STATUS status = KelSendAdminQCmd(handle, &descriptor, sizeof(descriptor), buffer.data(),
                                                   static_cast<uint32_t>(buffer.size()), 0);
        _VornUvoDumpGetCommand(descriptor);
        if (status != KEL_SUCCESS) {
            VornLogMessage(VORN_LOG_ADMIN_FAILURE, "KelSendAdminQCmd status 0x%X\n", status);
            return VORN_STATUS_FIRMWARE_COMMAND;
        }
        // Count, active and pending index are taken from the first reply alone; later replies
        // supply records.
        if (port == 0) {
            result = _VornUvoTakeOptionHeader(Device, descriptor);
            // With no options there are no records to read, so the remaining ports are not asked.
            // The device's description stays empty.
            if (result != VORN_SUCCESS || uvo.OptionsCount == 0) {
                _VornUvoDumpGetReply(Device, descriptor, buffer, recordSize);
                return result;
            }
        }
        // Taken before the dump, so the dump already shows this port's lane.
        result = _VornUvoTakeOptionRecords(Device, port, buffer, recordSize);
        _VornUvoDumpGetReply(Device, descriptor, buffer, recordSize);
        if (result != VORN_SUCCESS) {
            return result;
        }
    }
    // A mismatch is kept in result rather than returned at once: descriptions and index checks
    // still run, so the views have something to show beside status 21.
    result = _VornUvoCheckPmdCounts(Device);
    _VornUvoBuildOptionDescriptions(Device);

    // Indexes beyond the options point at nothing: such an active option is a corrupted
    // configuration, such a pending one is no pending option.
    if (uvo.ValidPendingOption != 0 && uvo.PendingOption >= uvo.OptionsCount) {
        VORN_TRACE_STATUS("Pending port option out of range, ignored", uvo.PendingOption);
        // Only the flag is cleared, and users of the pending index test that flag first.
        uvo.ValidPendingOption = 0;
    }
    // Must come before the copy below, which uses the index to reach into the options.
    if (uvo.ActiveOption >= uvo.OptionsCount) {
        VORN_TRACE_STATUS("Port configuration is corrupted. Active option out of range", VORN_STATUS_CORRUPTED_PORT_CONFIG);
        return VORN_STATUS_CORRUPTED_PORT_CONFIG;
    }
    // The device's own description is the text of its active option.
    KelStringCopySafe(Device->Description, sizeof(Device->Description), uvo.Options[uvo.ActiveOption].Description,
                      sizeof(uvo.Options[uvo.ActiveOption].Description));
    return result;
}

namespace {

// The option asked for is the active or the pending one, as the Shadow RAM reads. When the
// flash does not keep that Shadow RAM, a run that set it was cut off before its commit
// ended: the option would be gone after the reboot. It is committed now and only then
// reported as it reads.
VORN_STATUS _VornUvoFinishUnchangedOption(VORN_DEVICE* Device, VORN_STATUS Unchanged)
{
    VORN_STATUS status = _VornUvoCheckShadowRamStored(_VornGetAdapterHandle(Device));
    if (status != VORN_STATUS_UNFINISHED_CHANGE) {
        // A stored Shadow RAM confirms the reading, so the caller's answer goes back. Any other
        // failure means that it cannot be told whether the option would last, and that status is
        // returned instead.
        return status == VORN_SUCCESS ? Unchanged : status;
    }
    VornLogMessage(VORN_LOG_ERROR, "An uncommitted port option change was found: it is committed now.\n");
    // Nothing has been written by this run yet, so stopping here leaves the unfinished change as
    // it was found.
    if (VornIsStopRequested()) {
        return VORN_STATUS_INTERRUPTED;
    }
    VornBeginChange();
    status = _VornUvoCommitShadowRam(Device);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornUvoCommitShadowRam status", status);
        return status;
    }
    return Unchanged;
}

}  // namespace

VORN_STATUS _VornUvoSetPortOption(VORN_DEVICE* Device, const char* Option)
{
    if (_VornGetAdapterHandle(Device) == nullptr || Option == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // Also guards the path below that just finishes an earlier change, since that one commits too.
    VORN_STATUS status = _VornUvoCheckPendingUpdate(Device);
    if (status != VORN_SUCCESS) {
        return status;
    }
    uint32_t index = 0;
    // Two ways to name an option: "o3" goes to the set command by index without the list being
    // read, while "4x25" is looked up in a freshly read list.
    if (_VornUvoParseOptionIndex(Option, &index)) {
        if (index > MAX_OPTION_INDEX) {
            VORN_TRACE_STATUS(OPTION_NOT_AVAILABLE_TEXT, VORN_STATUS_OPTION_NOT_SUPPORTED);
            return VORN_STATUS_OPTION_NOT_SUPPORTED;
        }
    } else {
        // Read again rather than reused, so the comparison below works with the active and pending
        // option of this moment.
        status = _VornUvoGetPortOptions(Device);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("_VornUvoGetPortOptions status", status);
            return status;
        }
        const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
        bool found = false;
        for (uint32_t k = 0; k < uvo.OptionsCount && !found; k++) {
            // Invalid options are not selectable by name. Where two valid options have the same
            // description, the lower index is taken.
            if (uvo.Options[k].IsOptionInvalid == 0 && strcmp(uvo.Options[k].Description, Option) == 0) {
                index = k;
                found = true;
            }
        }
        if (!found) {
            VORN_TRACE_STATUS(OPTION_NOT_AVAILABLE_TEXT, VORN_STATUS_OPTION_NOT_SUPPORTED);
            return VORN_STATUS_OPTION_NOT_SUPPORTED;
        }
        // Choosing the active or pending option sends no set command. If the same index is both,
        // it is answered as active.
        if (index == uvo.ActiveOption || (uvo.ValidPendingOption != 0 && index == uvo.PendingOption)) {
            return _VornUvoFinishUnchangedOption(Device, index == uvo.ActiveOption ? VORN_STATUS_SAME_OPTION
                                                                                     : VORN_STATUS_OPTION_PENDING);
        }
    }
    // The last safe point: from the set command on, the change and its commit complete.
    if (VornIsStopRequested()) {
        return VORN_STATUS_INTERRUPTED;
    }
    VornBeginChange();
    // The cast loses nothing: a typed index is at most 255 here, and one found by name is below
    // 16.
    status = _VornUvoSendSetPortOption(Device, static_cast<uint8_t>(index));
    if (status != VORN_SUCCESS) {
        return status;
    }
    // Without the commit the set command's result would live in the Shadow RAM alone.
    status = _VornUvoCommitShadowRam(Device);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornUvoCommitShadowRam status", status);
    }
    return status;
}

VORN_STATUS _VornUvoCommitShadowRam(VORN_DEVICE* Device)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr) {
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    // Recomputes the checksum and has the Shadow RAM written to the flash. Feature, option and
    // cage power changes each end in this call.
    const KEL_STATUS status = KelUpdateEepromChecksum(handle);
    if (status == KEL_SUCCESS) {
        return VORN_SUCCESS;
    }
    VORN_TRACE_STATUS("KelUpdateEepromChecksum status", static_cast<VORN_STATUS>(status));
    // The dump may have reached the flash before the answer was lost: what the flash keeps
    // says whether the change was made, and an adapter that no longer answers leaves it
    // open (the firmware switches banks whole, so the reboot runs the old setting or the new).
    switch (_VornUvoCheckShadowRamStored(handle)) {
    // The flash matches the Shadow RAM, so just the answer was lost. Reporting a failure here
    // would deny a change that takes effect with the reboot.
    case VORN_SUCCESS:
        VornLogMessage(VORN_LOG_ERROR, "The commit failed, yet the flash keeps the Shadow RAM: the change was made\n");
        return VORN_SUCCESS;
    // The flash could be compared and does not match, so the change did not get there; that is a
    // definite failure, unlike the default case.
    case VORN_STATUS_UNFINISHED_CHANGE:
        return VORN_STATUS_ADAPTER_ACCESS;
    default:
        VornLogMessage(VORN_LOG_ERROR, "The commit's outcome cannot be told\n");
        return VORN_STATUS_OUTCOME_UNKNOWN;
    }
}

VORN_STATUS _VornUvoPrintPortOptions(VORN_DEVICE* Device)
{
    // Needs an earlier option read, which is what sets this type.
    if (Device == nullptr || Device->Type != VORN_DEVICE_TYPE_PORT_OPTIONS) {
        return VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED;
    }
    puts("Available Port Options:");
    puts("==========================================================================");
    puts("        Port                             Quad 0           Quad 1          ");
    puts("Option  Option (Gbps)                    L0  L1  L2  L3   L4  L5  L6  L7  ");
    puts("======= =============================    ================ ================");
    const VORN_UVO_DEVICE_DATA& uvo = Device->Family.Uvo;
    for (uint32_t k = 0; uvo.Options != nullptr && k < uvo.OptionsCount; k++) {
        const VORN_PORT_OPTION& option = uvo.Options[k];
        if (option.IsOptionInvalid != 0) {
            continue;
        }
        const char* mark = " ";
        // The active mark takes precedence, so an option that is both active and pending shows as
        // active.
        if (k == uvo.ActiveOption) {
            mark = "Active";
        } else if (uvo.ValidPendingOption != 0 && k == uvo.PendingOption) {
            mark = "Pending";
        }
        // Gives the text of one lane of the current row, with "-" for an empty lane.
        const auto speed = [&](uint32_t Lane) { return _VornUvoSpeedText(option.Speed[Lane]); };
        VornPrintMessage(stdout, "%-7s %#29s -> %3.3s %3.3s %3.3s %3.3s  %3.3s %3.3s %3.3s %3.3s\n", mark,
                         option.Description, speed(0), speed(1), speed(2), speed(3), speed(4), speed(5), speed(6),
                         speed(7));
    }
    // Asked after the rows are printed, so the user still sees the options to choose from when the
    // active one is invalid.
    if (!VornIsActiveOptionValid(Device)) {
        printf("\nAn invalid port option is set as the active port option.\n");
        return VORN_STATUS_CORRUPTED_PORT_CONFIG;
    }
    // What the table shows of an uncommitted change lasts only until the next reboot.
    const VORN_STATUS sum = _VornUvoCheckShadowRamStored(_VornGetAdapterHandle(Device));
    // The table is already out at this point; the status adds the warning that what it shows is
    // not stored.
    if (sum != VORN_SUCCESS) {
        return sum;
    }
    return VORN_SUCCESS;
}

const char* _VornUvoGetConnectorType(VORN_DEVICE* Device, uint32_t PortIndex)
{
    // PortIndex serves just this range check. The text comes from the device ID, so each port of a
    // device gets the same one.
    if (Device == nullptr || PortIndex >= _VornUvoPortCount(Device)) {
        return NOT_AVAILABLE;
    }
    KEL_DEVICE information{};
    const KEL_STATUS status = KelGetDeviceInformation(_VornUvoLocation(Device), &information);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetDeviceInformation status", static_cast<VORN_STATUS>(status));
        return NOT_AVAILABLE;
    }
    return _VornUvoConnectorText(information.DeviceID);
}

const char* _VornUvoGetPortSpeed(VORN_DEVICE* Device, uint32_t PortIndex)
{
    uint32_t lane = 0;
    // The null and type tests come first, so a device without options gives "-" and leaves no
    // out-of-range trace.
    if (Device == nullptr || Device->Type != VORN_DEVICE_TYPE_PORT_OPTIONS ||
        !_VornUvoGetLaneNumber(Device, PortIndex, &lane)) {
        return NoSpeed.Speed;
    }
    // The active option cannot be null here, because the lane search succeeds only with one.
    return _VornUvoSpeedText(_VornUvoActiveOption(Device)->Speed[lane]);
}

const char* _VornUvoGetQuads(VORN_DEVICE* Device)
{
    const VORN_PORT_OPTION* active = Device != nullptr ? _VornUvoActiveOption(Device) : nullptr;
    if (active == nullptr) {
        return NOT_AVAILABLE;
    }
    // One lane with a speed among lanes 4-7 is enough for "Dual"; what quad 0 carries is not
    // looked at.
    for (uint32_t lane = QUAD_LANES; lane < VORN_PORT_OPTION_LANES; lane++) {
        if (active->Speed[lane] != 0) {
            return "Dual";
        }
    }
    return "Single";
}

const char* _VornUvoGetLanesPerPfCount(VORN_DEVICE* Device, uint32_t PortIndex)
{
    uint32_t lane = 0;
    if (Device == nullptr || Device->Type != VORN_DEVICE_TYPE_PORT_OPTIONS ||
        !_VornUvoGetLaneNumber(Device, PortIndex, &lane)) {
        // Same lookup as for the port speed, but a port without a lane shows "N/A" here instead of
        // "-".
        return NOT_AVAILABLE;
    }
    return _VornUvoLanesPerPfText(_VornUvoActiveOption(Device)->Speed[lane]);
}

// ---- tx_balancing ----

VORN_STATUS _VornUvoGetTxbalancing(VORN_DEVICE* Device)
{
    if (Device == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    if (!_VornIsCapabilitySet(Device, VORN_CAPABILITY_TX_SCHED_TOPO)) {
        VornLogMessage(VORN_LOG_ERROR, "UVO_AQC_CAPS_TX_SCHED_TOPO_COMP_MODE not supported.\n");
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    uint32_t pfa = 0;
    VORN_STATUS status = _VornGetPfaOffset(Device, &pfa);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornGetPfaOffset status", status);
        return status;
    }
    // One word of room, since the setting is a single bit of the record's first word.
    std::array<uint16_t, 1> word{};
    uint16_t length = 0;
    status = _VornReadTlv(Device, pfa, VORN_TLV_TX_BALANCING, word, &length);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadTlv status", status);
        // An older value must not survive a failed read, or it would pass for the current setting.
        Device->TxBalancing = VORN_FEATURE_UNKNOWN;
        return status == VORN_STATUS_TLV_NOT_FOUND ? VORN_STATUS_FEATURE_NOT_SUPPORTED : status;
    }
    // Tests the one bit and ignores the others. The setting is stored before the flash check
    // below, so it is valid with status 0 and also with 34.
    Device->TxBalancing = (word[0] & TX_BALANCING_ENABLED_BIT) != 0 ? VORN_FEATURE_ENABLED : VORN_FEATURE_DISABLED;
    // A setting the flash does not keep lasts only until the next reboot.
    return _VornUvoCheckShadowRamStored(_VornGetAdapterHandle(Device));
}

VORN_STATUS _VornUvoSetTxbalancing(VORN_DEVICE* Device, uint32_t Mode)
{
    // Gives the shared change path its tx_balancing parts; the validation also refreshes the
    // cached setting that the request is compared with.
    return _VornUvoChangeFeature(Device, Mode, _VornUvoValidateTxbalancingRequest, _VornUvoSwitchTxbalancingInDevice,
                                 "_VornUvoSwitchTxbalancingInDevice status");
}

// ---- S-IOV ----

VORN_STATUS _VornUvoGetSiovMode(VORN_DEVICE* Device)
{
    if (Device == nullptr || Device->FirstNode == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // Checked before any item is read, so a device of another MAC type gets 26 rather than a
    // firmware failure.
    if (!_VornUvoIsSiovDevice(Device)) {
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr) {
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    uint16_t first = 0;
    VORN_STATUS status = _VornUvoReadSiovItem(handle, VORN_UVO_SIOV_FEATURE_ITEM, &first);
    if (status != VORN_SUCCESS) {
        return status;
    }
    uint16_t second = 0;
    status = _VornUvoReadSiovItem(handle, VORN_UVO_SIOV_SECOND_FEATURE_ITEM, &second);
    if (status != VORN_SUCCESS) {
        return status;
    }
    // Set before the comparison, so a pair that differs leaves the mode at disabled, together with
    // status 29.
    Device->Siov = VORN_FEATURE_DISABLED;
    if (first != second) {
        VORN_TRACE_STATUS("S-IOV items differ", VORN_STATUS_NVM_INCONSISTENT);
        return VORN_STATUS_NVM_INCONSISTENT;
    }
    if (first == VORN_FEATURE_ENABLED) {
        Device->Siov = VORN_FEATURE_ENABLED;
    }
    // A setting the flash does not keep lasts only until the next reboot.
    return _VornUvoCheckShadowRamStored(handle);
}

VORN_STATUS _VornUvoSetSiovMode(VORN_DEVICE* Device, uint32_t Mode)
{
    // A mode that is neither state is refused once the request itself has been found valid.
    const auto validate = [](VORN_DEVICE* Target, uint32_t Requested) -> VORN_STATUS {
        // Runs first so that an unsupported device or a failed read is reported as such, even if
        // the mode is also unknown.
        const VORN_STATUS status = _VornUvoValidateSiovRequest(Target, Requested);
        // Statuses 30 and 34 need no such test: they mean that the requested mode equals the one
        // read, which is a known state.
        if (status == VORN_SUCCESS && Requested != VORN_FEATURE_ENABLED && Requested != VORN_FEATURE_DISABLED) {
            return VORN_STATUS_INVALID_PARAMETER;
        }
        return status;
    };
    return _VornUvoChangeFeature(Device, Mode, validate, _VornUvoSwitchSiovInDevice,
                                 "_VornUvoSwitchSiovInDevice status");
}

// ---- cage power ----

VORN_STATUS _VornUvoGetMaxPowerData(VORN_DEVICE* Device)
{
    if (Device == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    const KEL_DEVICE_LOCATION location = _VornUvoLocation(Device);
    uint32_t present = 0;
    // A first pass finds and counts the cages, because each maximum computed below depends on how
    // many share the board's power.
    for (uint8_t cage = 0; cage < VORN_CAGE_COUNT; cage++) {
        Device->Cages[cage] = VORN_CAGE{};
        uint8_t part = 0;
        // A failed query means here that the cage is absent, not that the read failed. Each record
        // was reset before, so nothing of an earlier read remains.
        if (KelGetTopologyHandle(handle, CAGE_NODE_TYPE_CONTEXT, cage, 0, false, &part) == KEL_SUCCESS) {
            Device->Cages[cage].Present = 1;
            present++;
        }
    }
    if (present == 0) {
        VornLogMessage(VORN_LOG_ERROR, "No cage available for [%02u:%03u].\n", location.Segment, location.Bus);
        return VORN_STATUS_FEATURE_NOT_SUPPORTED;
    }
    for (uint8_t cage = 0; cage < VORN_CAGE_COUNT; cage++) {
        VORN_CAGE& record = Device->Cages[cage];
        if (record.Present == 0) {
            continue;
        }
        const KEL_STATUS status =
            KelGetTopologyHandle(handle, CAGE_NODE_TYPE_CONTEXT, cage, 0, false, &record.PartNumber);
        // The cage answered in the first pass, so a failure now is a real one and ends the read.
        if (status != KEL_SUCCESS) {
            VORN_TRACE_STATUS("KelGetTopologyHandle status", static_cast<VORN_STATUS>(status));
            return VORN_STATUS_FIRMWARE_COMMAND;
        }
    }
    VORN_STATUS status = _VornUvoGetBoardMaxPower(Device);
    if (status != VORN_SUCCESS) {
        return status;
    }
    // Kept, not returned: an unknown part number still lets the values and maximums of the other
    // cages be filled in.
    VORN_STATUS result = _VornUvoGetMinPower(Device);

    uint32_t pfa = 0;
    std::vector<uint16_t> body;
    status = _VornUvoReadCagePowerTlv(Device, &pfa, &body);
    if (status != VORN_SUCCESS) {
        return status;
    }
    for (uint32_t cage = 0; cage < VORN_CAGE_COUNT; cage++) {
        VORN_CAGE& record = Device->Cages[cage];
        // A cage beyond the record's body has no override word: nothing is set for it.
        if (record.Present != 0 && cage < body.size()) {
            // The low byte is the set limit in half-watts; the flag above it is dropped, so 0x0107
            // reads as 7.
            record.Value = body[cage] & CAGE_POWER_MASK;
        }
    }
    for (uint32_t cage = 0; cage < VORN_CAGE_COUNT; cage++) {
        VORN_CAGE& record = Device->Cages[cage];
        if (record.Present == 0) {
            continue;
        }
        // Each of the other cages must be left its minimum. With a board limit of 40, two cages
        // and a minimum of 3, a cage may take 40 - 3 = 37 half-watts, that is 18.5 W.
        const uint32_t others = (present - 1) * uint32_t{record.Minimum};
        // Tested before the subtraction, which would otherwise wrap around to a huge maximum.
        if (Device->BoardMaxPower < others) {
            VornLogMessage(VORN_LOG_ERROR, "Incorrect Board Max Power Limit (0x%X) for cage 0x%X of [%02u:%03u].\n",
                           Device->BoardMaxPower, cage, location.Segment, location.Bus);
            // With a maximum below the minimum, no value passes the range check, so the cage
            // cannot be set.
            record.Maximum = 0;
            result = VORN_STATUS_NVM_INCONSISTENT;
            continue;
        }
        record.Maximum = static_cast<uint16_t>(Device->BoardMaxPower - others);
    }
    return result;
}

VORN_STATUS _VornUvoVerifyMaxPowerValue(VORN_DEVICE* Device, uint8_t Cage, uint16_t HalfWatts, const char* Value)
{
    if (Device == nullptr || Value == nullptr || Cage >= VORN_CAGE_COUNT) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // The limits come from _VornUvoGetMaxPowerData, which has to have run for this device; nothing
    // here reads them again.
    const VORN_CAGE& cage = Device->Cages[Cage];
    // Both ends are allowed: with limits of 3 and 37, the values 3 and 37 pass while 2 and 38 do
    // not.
    if (HalfWatts >= cage.Minimum && HalfWatts <= cage.Maximum) {
        return VORN_SUCCESS;
    }
    const KEL_DEVICE_LOCATION location = _VornUvoLocation(Device);
    VornLogMessage(VORN_LOG_ERROR, HalfWatts < cage.Minimum ? "Requested max power value is too low.\n"
                                                           : "Requested max power value is too high.\n");
    // Cages count from 0 in the code and from 1 in messages. The user's own text is shown, not the
    // half-watt number.
    VornLogMessage(VORN_LOG_ERROR, "Incorrect value (%s) of requested max power value for cage %d of [%02u:%03u].\n",
                   Value, Cage + 1, location.Segment, location.Bus);
    return VORN_STATUS_OUT_OF_RANGE;
}

VORN_STATUS _VornUvoSetMaxPower(VORN_DEVICE* Device, const char* Value, uint8_t Cage)
{
    if (Device == nullptr || Value == nullptr || Cage >= VORN_CAGE_COUNT) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const KEL_DEVICE_LOCATION location = _VornUvoLocation(Device);
    uint16_t halfWatts = 0;
    // From here on the value is in half-watts, the unit of the limits and of the override word.
    VORN_STATUS status = _VornUvoTranslateMaxPowerValueToUint(Value, &halfWatts);
    // Handled apart from the other failures, so "-3" is reported as out of range and not as a text
    // that cannot be converted.
    if (status == VORN_STATUS_OUT_OF_RANGE) {
        VornLogMessage(VORN_LOG_ERROR,
                       "Incorrect value (%s) of requested max power value for cage %d of [%02u:%03u].\n", Value,
                       Cage + 1, location.Segment, location.Bus);
        return status;
    }
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornUvoTranslateMaxPowerValueToUint status", status);
        VornLogMessage(VORN_LOG_ERROR,
                       "Cannot convert a value (%s) of requested max power value for cage %d of [%02u:%03u] to "
                       "UINT.\n",
                       Value, Cage + 1, location.Segment, location.Bus);
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // Checked before anything is written. The maximum is at most 255, so a value that passes is
    // not cut when it goes into the low byte of the word.
    status = _VornUvoVerifyMaxPowerValue(Device, Cage, halfWatts, Value);
    if (status != VORN_SUCCESS) {
        return status;
    }
    if (VornIsStopRequested()) {
        return VORN_STATUS_INTERRUPTED;   // the last safe point before the NVM is written
    }
    VornBeginChange();
    // Writes to the Shadow RAM; a failure returns before the commit, so the flash is not updated.
    status = _VornUvoModifyCagePowerOverrideTlv(Device, Cage, halfWatts);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornUvoModifyCagePowerOverrideTlv status", status);
        return status;
    }
    return _VornUvoCommitShadowRam(Device);
}

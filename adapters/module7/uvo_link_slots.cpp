// Module 7's link and media slots: link state, link reset with lenient and strict PHY-type
// selection, link capabilities by the speed and PHY-type table, FEC, MAC loopback, media,
// SFP and connection types, the backplane query, and the offload-mode and packet-context
// slots of the transmit path.
#include "adapters/module7/uvo_link_slots.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_link.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelslotfields.h"
#include "kel/src/kelslotrecords.h"

namespace {

constexpr uint32_t MASK_LINK = 0x2000;
constexpr uint32_t MASK_RESET_LINK = 0x1000;
constexpr uint32_t MASK_LOOPBACK = 0x20;
constexpr uint32_t MASK_BACKPLANE = 0x80000;

constexpr KEL_STATUS KEL_STATUS_UVO_SPEED_NOT_SUPPORTED = 0xC86A100D;
constexpr KEL_STATUS KEL_STATUS_UVO_NO_LINK = 0xC86A2008;
constexpr KEL_STATUS KEL_STATUS_UVO_MAC_CONFIG_FAILED = 0xC86A2026;

// Marks a request for every speed. _KelUvoResetLink then takes all PHY types the abilities report
// instead of going through SPEED_ROWS, and strips this bit before it compares the request with the
// capabilities.
constexpr uint32_t SPEED_ALL = 0x80000000;
constexpr uint32_t SPEED_100M = 0x8;
constexpr uint32_t SPEED_25G = 0x4000;
constexpr uint32_t SPEED_50G_AND_UP = 0x8000;
// The mask is 0x8 + 0x20 + 0x80 + 0x400 + 0x800, the flags of the first five rows of SPEED_ROWS.
// Flags 0x200, 0x1000 and 0x2000 are not in it and survive the masking.
constexpr uint32_t SPEEDS_BELOW_25G = 0xCA8;
constexpr uint32_t LOOPBACK_MAC = 1;
// The REPORT values go to the firmware as the report mode. Value 4 is UVO_AQC_REPORT_ACTIVE_CFG of
// the link header and value 8 is its UVO_AQC_REPORT_DFLT_CFG, so go by the number when matching
// the two sets.
constexpr uint8_t REPORT_TOPOLOGY = 0;
constexpr uint8_t REPORT_MEDIA = 2;
constexpr uint8_t REPORT_DEFAULT = 4;
constexpr uint8_t REPORT_ACTIVE = 8;
constexpr uint8_t STRICT_MODE_BIT = 0x1;  // byte 35 of the abilities: set for strict
constexpr uint8_t UNSUPPORTED_MODULE = 0x80;
constexpr uint16_t LINK_EVENT_OPCODE = 0x0607;
// Tested in the options byte of the link-override words. Without this bit, lenient autonegotiation
// leaves the chosen PHY types alone.
constexpr uint8_t LINK_OVERRIDE_OPTION = 0x08;

// Firmware link-speed bits, in bit order, as library speed flags.
constexpr uint32_t LINK_SPEED_FLAGS[] = {0x2, 0x8, 0x20, 0x400, 0x800, 0x80, 0x100, 0x1000, 0x200, 0x2000, 0x4000,
                                         0x8000};

// One table both ways: a library speed flag and the PHY types it stands for.
struct SpeedRow {
    // A single library flag. A row may draw PHY types from both words, as the 0x4000 row does.
    uint32_t Flag;
    uint64_t Low;
    uint64_t High;
};
// The rows split the PHY-type bits into ranges without gap or overlap: low bits 0-1, 2-6, 7-9,
// 10-11, 12-18, 19-29, 30-35, 36-50 and 51-63 with high bits 0-4, then high bits 5-14. A type
// therefore belongs to one speed. The 0x8 row must stay first, because _KelUvoPhyTypesToSpeeds
// compares against row 0 by index.
constexpr SpeedRow SPEED_ROWS[] = {
    {0x8, 0x3, 0},
    {0x20, 0x7C, 0},
    {0x400, 0x380, 0},
    {0x800, 0xC00, 0},
    {0x80, 0x7F000, 0},
    {0x1000, 0x3FF80000, 0},
    {0x200, 0xFC0000000, 0},
    {0x2000, 0x7FFF000000000, 0},
    {0x4000, 0xFFF8000000000000, 0x1F},
    {0x8000, 0, 0x7FE0},
};
constexpr uint32_t SPEED_10M = 0x4;  // asks for the same types as 100 Mb/s

// Device-ID sets.
constexpr uint16_t BACKPLANE_DEVICES[] = {0x124C, 0x12D1, 0x12D5, 0x12DC, 0x1591,
                                          0x1599, 0x188A, 0x1890, 0x1897, 0x579C};
constexpr uint16_t COPPER_ONLY_DEVICES[] = {0x124E, 0x124F, 0x1594, 0x1595, 0x159C, 0x159D,
                                            0x188D, 0x188E, 0x1893, 0x1894, 0x1899, 0x189A};
// Each of these IDs is also in COPPER_ONLY_DEVICES, which matters for the order of the steps in
// _KelUvoMaskMinSupportedSpeeds.
constexpr uint16_t NO_100M_DEVICES[] = {0x124E, 0x188D, 0x1893, 0x1899};

template <size_t N>
bool Listed(const uint16_t (&Set)[N], uint16_t Device)
{
    return std::find(std::begin(Set), std::end(Set), Device) != std::end(Set);
}

// Connection types by the single PHY-type bit of the link.
struct ConnectionRow {
    uint32_t Id;
    const char* Name;
};
constexpr ConnectionRow CONNECTION_UNKNOWN = {0, "Unknown"};
// These rows are named because several PHY-type bits share one connection type, and a shared type
// must register the same number and text each time.
constexpr ConnectionRow COPPER = {2, "Copper"}, SGMII = {3, "SGMII"}, CR25 = {38, "CR 25gb"}, KR25 = {37, "KR 25gb"},
                        XLAUI = {29, "XLAUI"}, AOC100 = {52, "AOC/ACC 100gb"}, BP100 = {53, "100gb Backplane"};
// The index is the bit number in the low PHY-type word, so entries can't be reordered or dropped.
// Bits without a name of their own hold CONNECTION_UNKNOWN to keep the later ones in place.
// Example: bit 23 is "SR 25gb" and bit 51 is "CR4 100gb".
constexpr ConnectionRow LOW_CONNECTIONS[64] = {
    COPPER, SGMII, COPPER, COPPER, COPPER, {13, "KX 1gb"}, SGMII, COPPER,
    {62, "2500BASE-X"}, {26, "2500BASE-KX"}, {64, "Copper 5gb"}, {63, "KR 5gb"}, COPPER,
    {16, "SFI 10gb Serial No Backplane AN"}, {35, "SR 10gb"}, {33, "LR 10gb"}, {17, "KR 10gb Serial No Backplane AN"},
    {58, "AOC/ACC 10gb"}, {59, "C2C 10gb"}, COPPER, CR25, CONNECTION_UNKNOWN, CR25, {39, "SR 25gb"}, {40, "LR 25gb"},
    KR25, CONNECTION_UNKNOWN, KR25, {60, "AOC/ACC 25gb"}, {61, "C2C 25gb"}, {32, "CR4 40gb"}, {36, "SR4 40gb"},
    {34, "LR4 40gb"}, {28, "KR4 40gb Serial No Backplane AN"}, XLAUI, XLAUI, {43, "CR2 50gb"}, CONNECTION_UNKNOWN,
    CONNECTION_UNKNOWN, {44, "KR2 50gb"}, CONNECTION_UNKNOWN, CONNECTION_UNKNOWN, CONNECTION_UNKNOWN,
    CONNECTION_UNKNOWN, {45, "CP 50gb"}, {46, "SR 50gb"}, CONNECTION_UNKNOWN, {47, "LR 50gb"}, CONNECTION_UNKNOWN,
    CONNECTION_UNKNOWN, CONNECTION_UNKNOWN, {48, "CR4 100gb"}, {49, "SR4 100gb"}, {50, "LR4 100gb"},
    {51, "KR4 100gb"}, AOC100, BP100, CONNECTION_UNKNOWN, CONNECTION_UNKNOWN, CONNECTION_UNKNOWN,
    CONNECTION_UNKNOWN, {54, "CP2 100gb"}, {55, "SR2 100gb"}, {56, "DR 100gb"},
};
// Indexed by the bit number in the high PHY-type word, for bits 0-14. The array is shorter than
// the word, so a lookup has to check the bit against its size first.
constexpr ConnectionRow HIGH_CONNECTIONS[] = {
    {57, "KR2 100gb"},          AOC100, BP100, AOC100, BP100, {69, "CR4 PAM4 200gb"}, {70, "SR4 200gb"},
    {71, "FR4 200gb"},          {72, "LR4 200gb"}, {73, "DR4 200gb"}, {74, "KR4 PAM4 200gb"},
    {75, "AUI4 AOC/ACC 200gb"}, {76, "AUI4 200gb"}, {77, "AUI8 AOC/ACC 200gb"}, {78, "AUI8 200gb"},
};

// Media types of the port as the library names them.
constexpr uint32_t MEDIA_COPPER = 0, MEDIA_FIBER = 1, MEDIA_DIRECT_ATTACH = 6, MEDIA_BACKPLANE = 7,
                   MEDIA_UNKNOWN = 0xFFFF;

// Returns null both when the handle has no context and when the context has no port yet, so
// callers that can meet either state must test the result.
uvo_port_info* PortOf(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    return context != nullptr ? context->hw.port_info : nullptr;
}

// The Tools queue for the length of a scope.
class ToolsQueue {
public:
    // Acquiring can fail. Held records the outcome, and the destructor releases only what was
    // really acquired.
    explicit ToolsQueue(KEL_ADAPTER_HANDLE Handle) : Held(_KelUvoAcquireToolsAq(Handle) == KEL_SUCCESS), H(Handle) {}
    ~ToolsQueue()
    {
        if (Held) {
            _KelUvoReleaseToolsAq(H);
        }
    }
    // A copy would release the same queue a second time, so copying is ruled out.
    ToolsQueue(const ToolsQueue&) = delete;
    ToolsQueue& operator=(const ToolsQueue&) = delete;
    const bool Held;

private:
    KEL_ADAPTER_HANDLE H;
};

// Matches only a value with a single bit set among bits 0-11. Zero, several bits or a higher bit
// give 0. Example: 0x0400 is bit 10 and gives flag 0x4000.
uint32_t SpeedFlagOf(uint16_t LinkSpeed)
{
    for (uint32_t bit = 0; bit < std::size(LINK_SPEED_FLAGS); bit++) {
        if (LinkSpeed == (1u << bit)) {
            return LINK_SPEED_FLAGS[bit];
        }
    }
    return 0;
}

// Encodes the pause directions as 0 for none, 1 for receive, 2 for transmit and 3 for both.
uint32_t PauseOf(uint8_t AnInfo)
{
    const bool tx = (AnInfo & UVO_AQ_LINK_PAUSE_TX) != 0;
    const bool rx = (AnInfo & UVO_AQ_LINK_PAUSE_RX) != 0;
    return tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
}

// Returns the shared-code status, to be compared with UVO_SUCCESS and not with KEL_SUCCESS. Caps
// is cleared first, so no bytes of an earlier answer or of an uninitialized local remain in it.
// Qualified modules are not asked for.
int PhyAbilities(uvo_port_info* Port, uint8_t Mode, uvo_aqc_get_phy_caps_data& Caps)
{
    Caps = {};
    return uvo_aq_get_phy_caps(Port, false, Mode, &Caps, nullptr);
}

// Report mode 8 when the firmware offers it, else 2; a failure of the query is returned.
KEL_STATUS ActiveReportMode(KEL_ADAPTER_HANDLE Handle, uint8_t& Mode)
{
    bool supported = false;
    const KEL_STATUS status = _KelIsMode4ReportingModeSupported(Handle, &supported);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK,
                      "ERROR: Failed to test whether Mode 4 (Report Default capabilities) is supported\n");
        return status;
    }
    // The mode chosen here also steers _KelUvoResetLink: 8 leads to the combined lenient and
    // strict selection, 2 to the lenient-only one.
    Mode = supported ? REPORT_ACTIVE : REPORT_MEDIA;
    return KEL_SUCCESS;
}

// Can only remove types and may leave both words zero. _KelUvoResetLink checks for that empty
// result before it writes the configuration.
void Intersect(uvo_aqc_set_phy_cfg_data& Config, const uvo_aqc_get_phy_caps_data& Caps)
{
    Config.phy_type_low &= Caps.phy_type_low;
    Config.phy_type_high &= Caps.phy_type_high;
}

bool ConfigOverlaps(const uvo_aqc_set_phy_cfg_data& Config, const uvo_aqc_get_phy_caps_data& Caps)
{
    return _KelUvoPhyTypesOverlap(Config.phy_type_low, Config.phy_type_high, &Caps);
}

}  // namespace

// ---- speeds and PHY types ----

void _KelUvoSpeedsToPhyTypes(uint32_t Speeds, uint64_t* Low, uint64_t* High)
{
    *Low = 0;
    *High = 0;
    // No row carries 0x4, so without this step a request for 10 Mb/s alone would select no PHY
    // type at all. Example: 0x4 becomes 0xC, matches the 0x8 row and gives Low = 0x3.
    if ((Speeds & SPEED_10M) != 0) {
        Speeds |= SPEED_100M;
    }
    // Flags add up and unknown ones add nothing. Example: 0x28 matches two rows and gives Low =
    // 0x3 | 0x7C = 0x7F. A request without a known flag leaves both words zero.
    for (const SpeedRow& row : SPEED_ROWS) {
        if ((Speeds & row.Flag) != 0) {
            *Low |= row.Low;
            *High |= row.High;
        }
    }
}

// The reverse of _KelUvoSpeedsToPhyTypes, but not an exact one: a single type of a row is enough
// to report its speed. Example: Low = 0x81000 has bits 12 and 19 and gives 0x80 | 0x1000 = 0x1080.
uint32_t _KelUvoPhyTypesToSpeeds(uint64_t Low, uint64_t High)
{
    uint32_t speeds = 0;
    // When the low word holds exactly the two types of the first row, the answer is that speed
    // alone and High is not looked at.
    if (Low == SPEED_ROWS[0].Low) {
        return SPEED_100M;
    }
    for (const SpeedRow& row : SPEED_ROWS) {
        if ((Low & row.Low) != 0 || (High & row.High) != 0) {
            speeds |= row.Flag;
        }
    }
    return speeds;
}

// One common type in either word is enough. Null abilities count as no overlap.
bool _KelUvoPhyTypesOverlap(uint64_t Low, uint64_t High, const uvo_aqc_get_phy_caps_data* Abilities)
{
    return Abilities != nullptr && ((Low & Abilities->phy_type_low) != 0 || (High & Abilities->phy_type_high) != 0);
}

bool _KelUvoIsCopperOnlyPhy(KEL_ADAPTER_HANDLE Handle) { return Listed(COPPER_ONLY_DEVICES, Handle->DeviceID); }

// Edits the speed set in place, by device ID and by the fastest speed present. It works on library
// speed flags, so PHY types must have been converted before.
void _KelUvoMaskMinSupportedSpeeds(KEL_ADAPTER_HANDLE Handle, uint32_t* Speeds)
{
    if (Speeds == nullptr) {
        KelDebugPrint(MASK_LINK, "Error: Capabilities parameter is NULL\n");
        return;
    }
    // Has to come before the copper-only return below. The devices in this list are all
    // copper-only, so behind that return the step would not run for any of them.
    if (Listed(NO_100M_DEVICES, Handle->DeviceID)) {
        KelDebugPrint(MASK_LINK, "Masking 100Mb link speed\n");
        *Speeds &= ~SPEED_100M;
    }
    if (_KelUvoIsCopperOnlyPhy(Handle)) {
        KelDebugPrint(MASK_LINK, "PHY is copper-only. Skipping speed masking.\n");
        return;
    }
    // The presence of 0x4000 or 0x8000 decides which low speeds go. Example: 0x5028 becomes
    // 0x5000, as 0x8 and 0x20 are dropped. Without those two flags only 0x8 goes, so 0x1028
    // becomes 0x1020.
    if ((*Speeds & (SPEED_25G | SPEED_50G_AND_UP)) != 0) {
        KelDebugPrint(MASK_LINK, "Masking speeds lower than 25G\n");
        *Speeds &= ~SPEEDS_BELOW_25G;
    } else {
        KelDebugPrint(MASK_LINK, "Masking speeds lower than 1G\n");
        *Speeds &= ~SPEED_100M;
    }
}

// Lenient is false, meaning strict, unless the firmware supports the mode and reports the strict
// bit as clear. It is written before anything can fail, so callers find a defined value even when
// an error is returned.
KEL_STATUS _KelUvoIsLenientMode(KEL_ADAPTER_HANDLE Handle, bool* Lenient)
{
    *Lenient = false;
    uvo_module_context* context = _KelUvoGetContext(Handle);
    // A missing context or a firmware without the feature is an ordinary strict answer and not an
    // error.
    if (context == nullptr || !uvo_fw_supports_lenient_mode(&context->hw)) {
        return KEL_SUCCESS;
    }
    uvo_aqc_get_phy_caps_data caps;
    const int status = PhyAbilities(context->hw.port_info, REPORT_MEDIA, caps);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Error getting lenient mode: %d\n", status);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    *Lenient = (caps.module_compliance_enforcement & STRICT_MODE_BIT) == 0;
    return KEL_SUCCESS;
}

// ---- link state ----

KEL_STATUS _KelUvoGetLinkStateFromRegisters(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State)
{
    // The two MAC families keep the link word at different addresses and with different bit
    // positions, so the register and the decoding must be picked by the same test.
    constexpr uint32_t REG_LINK_SARTOK = 0x1E2260;
    constexpr uint32_t REG_LINK = 0x1E47A0;
    uvo_module_context* context = _KelUvoGetContext(Handle);
    const bool sartok = context != nullptr && context->hw.mac_type == UVO_MAC_SARTOK;
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, sartok ? REG_LINK_SARTOK : REG_LINK, &value);
    // On MAC type UVO_MAC_SARTOK bit 12 is link up and bits 8-11 are the speed code; elsewhere
    // they are bit 30 and bits 26-29. Example: 0x68000000 has bit 30 set and code 10, which gives
    // flag 0x4000.
    const bool up = sartok ? (value >> 12 & 1) != 0 : (value >> 30 & 1) != 0;
    const uint32_t code = sartok ? value >> 8 & 0xF : value >> 26 & 0xF;
    // The fields are only ever set here, not cleared, so the caller must hand in a zeroed state.
    // _KelUvoGetLinkState does that before the call.
    if (up) {
        State->LinkEstablished = 1;
        State->LinkStatus = 1;
    }
    // The speed is filled in with the link up or down. The code has four bits but the table twelve
    // entries, so codes 12-15 give 0.
    State->LinkSpeedDuplex = code < std::size(LINK_SPEED_FLAGS) ? LINK_SPEED_FLAGS[code] : 0;
    return KEL_SUCCESS;
}

// Any failure is reported as 0, so callers can't tell a failed query from a link that is down.
uint32_t _KelUvoGetLinkStatus(KEL_ADAPTER_HANDLE Handle)
{
    uvo_port_info* port = KelIsAdapterHandleValid(Handle) ? PortOf(Handle) : nullptr;
    if (port == nullptr) {
        KelDebugPrint(MASK_LINK, "Adapter handle is invalid\n");
        return 0;
    }
    bool up = false;
    const int status = uvo_get_link_status(port, &up);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Cannot read link from shared code: %d\n", status);
        return 0;
    }
    // Applies only after a successful query that found the link down. An invalid handle or a
    // failed query still gives 0 on an FPGA platform.
    if (!up && _KelUvoIsFpgaPlatform(Handle)) {
        KelDebugPrint(MASK_LINK,
                      "Link not detected, but as FPGA has been detected, forcing link UP state as workaround\n");
        return 1;
    }
    return up ? 1 : 0;
}

// Takes the link up or down by the PHY configuration's link-enable bit, keeping the rest
// of the configuration the port runs with.
KEL_STATUS _KelUvoSetLinkStatus(KEL_ADAPTER_HANDLE Handle, bool Up)
{
    uvo_port_info* port = KelIsAdapterHandleValid(Handle) ? PortOf(Handle) : nullptr;
    if (port == nullptr) {
        KelDebugPrint(MASK_LINK, "Adapter handle is invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_aqc_get_phy_caps_data abilities;
    // Report mode 4 returns the configuration in force, which is what makes it possible to write
    // everything back with a single bit changed. Another mode would replace the running settings.
    int result = PhyAbilities(port, REPORT_DEFAULT, abilities);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Cannot get PHY capabilities: %d\n", result);
        return KEL_STATUS_UVO_NOT_SUPPORTED;
    }
    uvo_aqc_set_phy_cfg_data config{};
    uvo_copy_phy_caps_to_cfg(port, &abilities, &config);
    // The cast is needed because the bit operations promote the byte to int.
    config.caps = static_cast<uint8_t>(Up ? config.caps | UVO_AQ_PHY_ENA_LINK : config.caps & ~UVO_AQ_PHY_ENA_LINK);
    result = uvo_aq_set_phy_cfg(&_KelUvoGetContext(Handle)->hw, port, &config, nullptr);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Cannot set PHY configuration: %d\n", result);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// Chooses its source by how far the adapter is initialized: registers before initialization,
// nothing in recovery mode, the admin queue otherwise. MAC loopback then overrides what was read.
KEL_STATUS _KelUvoGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* State)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || State == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *State = {};
    State->Size = sizeof(KEL_LINK_STATE);
    // Before initialization the state is read straight from the registers and none of the
    // admin-queue calls below is made.
    if (Handle->InitFlags == 0) {
        return _KelUvoGetLinkStateFromRegisters(Handle, State);
    }
    // Recovery mode is a success with a zeroed state, so the caller sees link down and speed 0 and
    // not an error.
    if (_KelUvoIsInRecoveryMode(Handle)) {
        return KEL_SUCCESS;
    }
    uvo_port_info* port = context->hw.port_info;
    if (port == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Held until the function returns, so it also covers the nested link-status and media queries.
    ToolsQueue tools(Handle);
    port->get_link_info = 1;
    bool up = false;
    if (uvo_get_link_status(port, &up) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    // On this path LinkStatus says that media is present, while LinkEstablished says that the link
    // is up. The register path sets both from the one link-up bit.
    State->LinkStatus = (port->link.link_info & UVO_AQ_MEDIA_AVAILABLE) != 0 ? 1 : 0;
    // Goes through _KelUvoGetLinkStatus and not the value in "up", so that the FPGA rule for a
    // link that is down applies here as well.
    State->LinkEstablished = _KelUvoGetLinkStatus(Handle) == 1 ? 1 : 0;
    // Queried into a local and copied to the port only on success. A failure keeps the earlier
    // link data, and the function goes on to report from that.
    uvo_link_status link{};
    if (uvo_aq_get_link_info(port, true, &link, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
    } else {
        port->link = link;
        KelDebugPrint(MASK_LINK, "Current SC link status: .\n");
    }
    State->LinkSpeedDuplex = SpeedFlagOf(port->link.link_speed);
    State->MediaType = _KelUvoGetMediaType(Handle);
    State->FlowControl = PauseOf(port->link.an_info);
    // In MAC loopback the speed, pause and link values read above don't describe a link to a
    // partner, so fixed ones replace them: link up, speed flag 0x4000 and pause in both
    // directions. This must come after the normal values are filled in.
    if (_KelUvoTxRxOf(Handle) != nullptr && _KelUvoTxRxOf(Handle)->loopback_mode == LOOPBACK_MAC) {
        State->LinkEstablished = 1;
        State->LinkSpeedDuplex = SPEED_25G;
        State->FlowControl = 3;
        State->LoopbackMode = LOOPBACK_MAC;
    }
    KelDebugPrint(MASK_LINK, "Link status: %s, speed: 0x%X, loopback: 0x%X\n", State->LinkEstablished ? "up" : "down",
                  State->LinkSpeedDuplex, State->LoopbackMode);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings)
{
    if (Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Settings = Handle->LinkSettings;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* Speeds)
{
    if (Speeds == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // An FPGA platform gets the fixed set 0x28, which is flags 0x8 and 0x20, without asking the
    // firmware.
    if (_KelUvoIsFpgaPlatform(Handle)) {
        *Speeds = 0x28;
        return KEL_SUCCESS;
    }
    bool lenient = false;
    KEL_STATUS status = _KelUvoIsLenientMode(Handle, &lenient);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Could not get lenient mode: 0x%X\n", status);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uvo_aqc_get_phy_caps_data caps;
    // In lenient mode the speeds come from the report without media, so an inserted module doesn't
    // narrow them. In strict mode the report with media limits them.
    if (PhyAbilities(PortOf(Handle), lenient ? REPORT_TOPOLOGY : REPORT_MEDIA, caps) != UVO_SUCCESS) {
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    *Speeds = _KelUvoPhyTypesToSpeeds(caps.phy_type_low, caps.phy_type_high);
    _KelUvoMaskMinSupportedSpeeds(Handle, Speeds);
    KelDebugPrint(MASK_LINK, "Returned Phy Abilities:\n");
    return KEL_SUCCESS;
}

// ---- lenient and strict PHY-type selection ----

KEL_STATUS _KelUvoConfigureLenientAndStrictPhyTypes(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS* Settings,
                                                    uvo_aqc_set_phy_cfg_data* Config,
                                                    const uvo_aqc_get_phy_caps_data* Abilities)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Invalid handle as input parameter\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Settings == nullptr || Config == nullptr || Abilities == nullptr) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Null pointer as input parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    // Only forced speeds are adjusted here. With autonegotiation the types chosen by the caller
    // stand.
    if (Settings->AutoNegEnabled != 0) {
        KelDebugPrint(MASK_RESET_LINK, "Auto negotiation is enabled - nothing to do\n");
        return KEL_SUCCESS;
    }
    // One common type is enough to keep Config as it is, including types that Abilities doesn't
    // have.
    if (ConfigOverlaps(*Config, *Abilities)) {
        return KEL_SUCCESS;
    }
    bool lenient = false;
    const KEL_STATUS status = _KelUvoIsLenientMode(Handle, &lenient);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_aqc_get_phy_caps_data caps;
    const int result = PhyAbilities(PortOf(Handle), lenient ? REPORT_TOPOLOGY : REPORT_MEDIA, caps);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "Cannot get PHY capabilities: %d\n", result);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    // Reached only when Config and Abilities share no type, so a second report decides. Example:
    // Config 0x7C against Abilities 0x380 has no overlap; a report of 0x3FC then keeps 0x7C. If
    // this report shares nothing either, Config ends up empty and the caller has to notice.
    Intersect(*Config, caps);
    return KEL_SUCCESS;
}

// Strict mode cuts the types down to what Abilities allows. Lenient mode widens the choice to the
// report without media, but for autonegotiation only when the override words permit it, and for a
// forced speed only when it has no type in common with Abilities.
KEL_STATUS _KelUvoConfigureLenientPhyTypes(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS* Settings,
                                           uvo_aqc_set_phy_cfg_data* Config, const uvo_aqc_get_phy_caps_data* Abilities)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Invalid handle as input parameter\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Settings == nullptr || Config == nullptr || Abilities == nullptr) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Null pointer as input parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    bool lenient = false;
    const KEL_STATUS status = _KelUvoIsLenientMode(Handle, &lenient);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!lenient) {
        KelDebugPrint(MASK_RESET_LINK, "Configuring PHY types based on media capabilities\n");
        Intersect(*Config, *Abilities);
        return KEL_SUCCESS;
    }
    if (Settings->AutoNegEnabled != 0) {
        uvo_link_default_override_tlv override{};
        // Override words that can't be read are treated as no override: Config stays unchanged and
        // the call succeeds.
        if (uvo_read_link_override_tlv(&override, PortOf(Handle)) != UVO_SUCCESS) {
            KelDebugPrint(MASK_RESET_LINK, "ERROR: Failed to get link default override\n");
            return KEL_SUCCESS;
        }
        if ((override.options & LINK_OVERRIDE_OPTION) == 0) {
            return KEL_SUCCESS;
        }
    } else if (ConfigOverlaps(*Config, *Abilities)) {
        return KEL_SUCCESS;
    }
    uvo_aqc_get_phy_caps_data caps;
    if (PhyAbilities(PortOf(Handle), REPORT_TOPOLOGY, caps) != UVO_SUCCESS) {
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    // Autonegotiation takes over the whole report, so that each type in it may be offered. A
    // forced speed is only cut down to it, because replacing the types would bring in speeds
    // nobody asked for.
    if (Settings->AutoNegEnabled != 0) {
        Config->phy_type_low = caps.phy_type_low;
        Config->phy_type_high = caps.phy_type_high;
    } else {
        Intersect(*Config, caps);
    }
    return KEL_SUCCESS;
}

// ---- loopback ----

KEL_STATUS _KelUvoSetMacLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_LOOPBACK, "Adapter handle is not valid: %p\n", static_cast<void*>(Handle));
        return KEL_INVALID_PARAMETER;
    }
    const int status = uvo_aq_set_mac_lb(&context->hw, Enable, nullptr);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_LOOPBACK, "Cannot set MAC loopback - AQ command failed: %s (%s)\n",
                      _KelUvoStatusToString(status), _KelUvoLastAqErrorText(Handle));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_LOOPBACK, "MAC Loopback successfully set to %s\n", Enable ? "enabled" : "disabled");
    return KEL_SUCCESS;
}

// Tracks the mode in the transmit/receive state and sends a command only on a real change. It
// returns false for an unusable handle, a refused change and a failed command alike.
bool _KelUvoSetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    uvo_txrx_state* engine = KelIsAdapterHandleValid(Handle) ? _KelUvoTxRxOf(Handle) : nullptr;
    if (engine == nullptr) {
        KelDebugPrint(MASK_LOOPBACK, "KelUvoSetLoopbackMode: Adapter handle is invalid!\n");
        return false;
    }
    // Saves a firmware command when nothing changes. It also lets a link reset with mode 0 pass on
    // an adapter that isn't in loopback.
    if (engine->loopback_mode == Mode) {
        return true;
    }
    // Two changes are allowed: into MAC loopback from any mode, and from MAC loopback back to 0.
    // Example: with mode 0 recorded, a request for mode 2 returns false and sends nothing.
    const bool allowed = Mode == LOOPBACK_MAC || (Mode == 0 && engine->loopback_mode == LOOPBACK_MAC);
    if (!allowed || _KelUvoSetMacLoopback(Handle, Mode == LOOPBACK_MAC) != KEL_SUCCESS) {
        return false;
    }
    // Recorded only after the command succeeded. Recording it earlier would make a retry take the
    // unchanged-mode exit above and never reach the firmware.
    engine->loopback_mode = Mode;
    return true;
}

// ---- link reset ----

KEL_STATUS _KelUvoResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings, void* LinkState)
{
    // The order of the reset is fixed: gather settings, abilities and link data, build the PHY
    // configuration, set loopback, write the configuration, restart autonegotiation, then wait for
    // fresh link data. Failures while gathering speeds or adjusting PHY types are mostly logged
    // only; failed firmware writes end the call.
    uvo_port_info* port = KelIsAdapterHandleValid(Handle) ? PortOf(Handle) : nullptr;
    if (port == nullptr) {
        KelDebugPrint(MASK_RESET_LINK, "Adapter handle is invalid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // Backs a null Settings for the rest of the call. A failed read is only logged, and the reset
    // goes on with what this structure holds.
    KEL_LINK_SETTINGS own{};
    if (Settings == nullptr) {
        if (KelGetLinkSettings(Handle, &own) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET_LINK, "ERROR: Failed to get link settings\n");
        }
        Settings = &own;
    }
    // Used only for the log message about unsupported speeds further down. A failed query
    // therefore doesn't stop the reset.
    uint32_t capabilities = 0;
    if (KelGetLinkCapabilities(Handle, &capabilities) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Failed to get link capabilities\n");
    }
    uint8_t mode = REPORT_MEDIA;
    KEL_STATUS status = ActiveReportMode(Handle, mode);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_aqc_get_phy_caps_data abilities;
    int result = PhyAbilities(port, mode, abilities);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "Cannot get PHY capabilities: %d\n", result);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    // Starting from the reported abilities keeps the settings this function doesn't touch. Only
    // the link-enable bits and the PHY types are changed afterwards.
    uvo_aqc_set_phy_cfg_data config{};
    uvo_copy_phy_caps_to_cfg(port, &abilities, &config);

    const bool autoneg = Settings->AutoNegEnabled != 0;
    const uint32_t speeds = autoneg ? Settings->AutoNegAdvertisedSpeedDuplex : Settings->ForcedSpeedDuplex;
    KelDebugPrint(MASK_RESET_LINK, autoneg ? "Autoneg link reset\n" : "Forced link reset\n");
    // Only a warning; whether the speed can be used is settled later by the PHY types that remain.
    // Example: request 0x80000020 with capabilities 0x20 leaves 0 once SPEED_ALL is stripped, so
    // nothing is logged.
    if ((speeds & ~SPEED_ALL & ~capabilities) != 0) {
        KelDebugPrint(MASK_RESET_LINK, autoneg ? "AutoNeg an unsupported speed\n" : "Forcing (AutoNeg) an unsupported speed\n");
    }
    // Taken before anything is changed. Its media and module bits decide below whether a
    // configuration is written at all and whether the module warning appears.
    uvo_link_status link{};
    result = uvo_aq_get_link_info(port, false, &link, nullptr);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "Could not get link info: %d\n", result);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    config.caps |= UVO_AQ_PHY_ENA_LINK | UVO_AQ_PHY_ENA_AUTO_LINK_UPDT;
    // A request for all speeds and MAC loopback both take every reported type, so in loopback the
    // requested speed doesn't narrow the choice.
    if ((speeds & SPEED_ALL) != 0 || Settings->LoopbackMode == LOOPBACK_MAC) {
        config.phy_type_low = abilities.phy_type_low;
        config.phy_type_high = abilities.phy_type_high;
    } else {
        _KelUvoSpeedsToPhyTypes(speeds, &config.phy_type_low, &config.phy_type_high);
    }
    bool lenient = false;
    status = _KelUvoIsLenientMode(Handle, &lenient);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "Could not get lenient mode: 0x%X\n", status);
    } else if (!lenient) {
        // In strict mode nothing beyond the reported abilities may remain. A configuration without
        // a usable type is therefore already empty here, and further intersections keep it empty.
        Intersect(config, abilities);
    }
    if (mode == REPORT_ACTIVE) {
        status = _KelUvoConfigureLenientAndStrictPhyTypes(Handle, Settings, &config, &abilities);
        // Not returned: the configuration stays as built so far, and the check for empty PHY types
        // below still guards the write.
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET_LINK, "Could not configure lenient and strict mode: 0x%X\n", status);
        }
        if ((link.topo_media_conflict & UNSUPPORTED_MODULE) != 0) {
            KelDebugPrint(MASK_RESET_LINK, lenient ? "An unsupported module type was detected.\n"
                                                   : "An unsupported module type was detected. Transmit and receive "
                                                     "are disabled.\n");
            KelDebugPrint(MASK_RESET_LINK, "Refer to the adapter user guide for a list of supported modules.\n");
        }
    } else {
        status = _KelUvoConfigureLenientPhyTypes(Handle, Settings, &config, &abilities);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESET_LINK, "Could not configure lenient mode: 0x%X\n", status);
        }
    }
    // Done before the PHY configuration is written, so a refused loopback mode leaves the port's
    // PHY settings as they were.
    if (!_KelUvoSetLoopbackMode(Handle, Settings->LoopbackMode)) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Failed to set Loopback mode = 0x%X\n", Settings->LoopbackMode);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    // Without media the write and the restart are both skipped. The call still refreshes the link
    // data and normally ends with KEL_STATUS_UVO_NO_LINK.
    if ((link.link_info & UVO_AQ_MEDIA_AVAILABLE) != 0) {
        // Catches the case where the intersections left no type. Without it a configuration that
        // allows no PHY type would be sent to the port.
        if (config.phy_type_low == 0 && config.phy_type_high == 0) {
            KelDebugPrint(MASK_RESET_LINK, "ERROR: The selected speed is not supported by the current media.\n");
            return KEL_STATUS_UVO_SPEED_NOT_SUPPORTED;
        }
        uvo_module_context* context = _KelUvoGetContext(Handle);
        result = uvo_aq_set_phy_cfg(&context->hw, port, &config, nullptr);
        if (result != UVO_SUCCESS) {
            KelDebugPrint(MASK_RESET_LINK, "Cannot set PHY configuration: %d\n", result);
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        // Must follow the write, so that the link is negotiated again with the new configuration
        // and not the old one.
        result = uvo_aq_restart_an(port, true, nullptr);
        if (result != UVO_SUCCESS) {
            KelDebugPrint(MASK_RESET_LINK, "Could not restart the link, error: 0x%X\n", static_cast<uint32_t>(result));
            return KEL_STATUS_UVO_AQ_FAILED;
        }
    }
    constexpr int LINK_INFO_ATTEMPTS = 20;
    // Starts as an error so that the loop is entered. Any value other than UVO_SUCCESS would do.
    result = UVO_ERR_PARAM;
    for (int attempt = 0; attempt < LINK_INFO_ATTEMPTS && result != UVO_SUCCESS; attempt++) {
        result = uvo_update_link_info(port);
        if (result != UVO_SUCCESS) {
            // The wait follows each failed attempt, the last one included, so 20 failures add up
            // to 2 seconds of delay.
            KelDelayMilliseconds(100);
        }
    }
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "Failed to get the updated link info: %s\n", _KelUvoStatusToString(result));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KEL_LINK_STATE state{};
    if (KelGetLinkState(Handle, &state) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "ERROR: Failed to get link state after link reset\n");
    }
    // LinkState must point to room for a KEL_LINK_STATE. It is filled even when no link came up,
    // but left untouched on each earlier return.
    if (LinkState != nullptr) {
        std::memcpy(LinkState, &state, sizeof(state));
    }
    // Tells a reset whose commands all worked but brought no link apart from a failed one. A
    // caller that doesn't need a link right away can accept this status.
    if (state.LinkEstablished == 0) {
        KelDebugPrint(MASK_RESET_LINK, "Resetting the link has been finished with success, but there is no link\n");
        return KEL_STATUS_UVO_NO_LINK;
    }
    return KEL_SUCCESS;
}

// ---- link events ----

bool _KelUvoHasLinkChanged(KEL_ADAPTER_HANDLE Handle)
{
    // Takes events off the admin receive queue until it is empty and reports whether a link event
    // was among them. Events of other kinds are consumed as well and not passed on, so a caller
    // can't fetch them afterwards.
    bool changed = false;
    // The handle is tested again on each pass, and an invalid one ends the loop with what was
    // found so far.
    while (KelIsAdapterHandleValid(Handle)) {
        uvo_module_context* context = _KelUvoGetContext(Handle);
        uvo_hw& hw = context->hw;
        // These adapters are not polled, so the answer is false for them.
        if (hw.tools_q_in_csr != 0 || hw.mac_type == UVO_MAC_GEN1) {
            return changed;
        }
        // Each pass gets a fresh zeroed buffer, so an event never carries bytes of the one before.
        std::vector<uint8_t> buffer(UVO_AQ_MAX_BUF_LEN);
        uvo_rq_event_info event{};
        event.buf_capacity = static_cast<uint16_t>(buffer.size());
        event.event_buffer = buffer.data();
        uint16_t pending = 0;
        // An error from the queue ends the polling but keeps a change already seen in an earlier
        // pass.
        if (uvo_clean_rq_elem(&hw, &hw.adminq, &event, &pending) != UVO_SUCCESS) {
            return changed;
        }
        if (event.desc.opcode == LINK_EVENT_OPCODE) {
            changed = true;
        }
        if (pending == 0 || hw.adminq.rq.count == 0) {
            return changed;
        }
    }
    KelDebugPrint(MASK_LINK, "%s Error - Invalid handle\n", __func__);
    return changed;
}

// ---- FEC ----

namespace {

// Caller is only the function name for the log. The report mode is settled first, so reading and
// setting FEC work from the same kind of report.
KEL_STATUS FecAbilities(KEL_ADAPTER_HANDLE Handle, const char* Caller, uvo_aqc_get_phy_caps_data& Caps)
{
    uint8_t mode = REPORT_MEDIA;
    const KEL_STATUS status = ActiveReportMode(Handle, mode);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (PhyAbilities(PortOf(Handle), mode, Caps) != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "%s: ERROR: Failed to get PHY capabilities\n", Caller);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

constexpr uint32_t FEC_NONE = 1, FEC_AUTO = 2, FEC_KIND_A = 4, FEC_KIND_B = 8;
// The two option sets share no bit, and 0xE1 is the complement of 0x0A | 0x14 = 0x1E. Masking with
// it clears both kinds of request and keeps the rest; change one of the three and the others must
// follow.
constexpr uint8_t FEC_OPTIONS_A = 0x0A, FEC_OPTIONS_B = 0x14, FEC_OPTIONS_KEPT = 0xE1;
constexpr uint8_t CAPS_AUTO_FEC = 0x80;

}  // namespace

KEL_STATUS _KelUvoGetFecCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags)
{
    uvo_aqc_get_phy_caps_data caps;
    const KEL_STATUS status = FecAbilities(Handle, __func__, caps);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Flags = FEC_NONE;
    // FEC_NONE is part of every answer, and the two kinds are added independently. Example:
    // options 0xC0 match both tests and give 1 | 4 | 8 = 13.
    if ((caps.link_fec_options & 0x81) != 0) {
        *Flags = FEC_NONE | FEC_KIND_A;
    }
    if ((caps.link_fec_options & 0x40) != 0) {
        *Flags |= FEC_KIND_B;
    }
    return KEL_SUCCESS;
}

// Returns one flag, tested in the order automatic, kind A, kind B, none. With options of both
// kinds set, kind A wins, and the automatic bit hides both.
KEL_STATUS _KelUvoGetFecMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Flag)
{
    uvo_aqc_get_phy_caps_data caps;
    const KEL_STATUS status = FecAbilities(Handle, __func__, caps);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Flag = (caps.caps & CAPS_AUTO_FEC) != 0              ? FEC_AUTO
            : (caps.link_fec_options & FEC_OPTIONS_A) != 0 ? FEC_KIND_A
            : (caps.link_fec_options & FEC_OPTIONS_B) != 0 ? FEC_KIND_B
                                                           : FEC_NONE;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoSetFecMode(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    uvo_aqc_get_phy_caps_data caps;
    const KEL_STATUS status = FecAbilities(Handle, __func__, caps);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_aqc_set_phy_cfg_data config{};
    config.phy_type_low = caps.phy_type_low;
    config.phy_type_high = caps.phy_type_high;
    config.caps = caps.caps;
    config.low_power_ctrl_an = caps.low_power_ctrl_an;
    config.eee_cap = caps.eee_cap;
    config.eeer_value = caps.eeer_value;
    // Drops the FEC requests in force before the new ones are added, so kind A and kind B don't
    // pile up over repeated calls. With FEC_NONE alone the options stay cleared.
    config.link_fec_opt = static_cast<uint8_t>(caps.link_fec_options & FEC_OPTIONS_KEPT);
    // Asking for both kinds at once is treated like automatic, because the branches below can
    // select only one.
    if ((Flags & FEC_AUTO) != 0 || (Flags & (FEC_KIND_A | FEC_KIND_B)) == (FEC_KIND_A | FEC_KIND_B)) {
        config.caps |= CAPS_AUTO_FEC;
    } else if ((Flags & FEC_KIND_A) != 0) {
        // Adding works like a bitwise OR, since the kept mask has just cleared these bits.
        // Example: 0xE1 + 0x0A = 0xEB.
        config.link_fec_opt = static_cast<uint8_t>(config.link_fec_opt + FEC_OPTIONS_A);
    } else if ((Flags & FEC_KIND_B) != 0) {
        config.link_fec_opt = static_cast<uint8_t>(config.link_fec_opt + FEC_OPTIONS_B);
    }
    // Stored before the command is sent, so the settings on the handle show the requested flags
    // even when the command fails.
    Handle->LinkSettings.LinkOptionValue2 = Flags;
    uvo_module_context* context = _KelUvoGetContext(Handle);
    const int result = uvo_aq_set_phy_cfg(&context->hw, PortOf(Handle), &config, nullptr);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_RESET_LINK, "Cannot set PHY configuration: %d\n", result);
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// ---- media ----

uint32_t _KelUvoGetMediaType(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || context->hw.port_info == nullptr) {
        return MEDIA_UNKNOWN;
    }
    uvo_port_info* port = context->hw.port_info;
    // The queue is acquired only while cq_running[0] is 0, and "take" remembers that, so the
    // release at the end matches the acquisition. No return may be added between the two.
    const bool take = context->module.cq_running[0] == 0;
    if (take && _KelUvoAcquireToolsAq(Handle) != KEL_SUCCESS) {
        return MEDIA_UNKNOWN;
    }
    uint32_t media = MEDIA_UNKNOWN;
    if (uvo_update_link_info(port) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
    } else {
        bool known = true;
        // Media is present but the link is down, so there is no active PHY type to read. The
        // port's type is then set to the highest one its media supports, with the high word taking
        // precedence over the low word.
        if ((port->link.link_info & (UVO_AQ_MEDIA_AVAILABLE | UVO_AQ_LINK_UP)) == UVO_AQ_MEDIA_AVAILABLE) {
            uvo_aqc_get_phy_caps_data caps;
            if (PhyAbilities(port, REPORT_MEDIA, caps) != UVO_SUCCESS) {
                KelDebugPrint(MASK_LINK, "Couldn't get media type from PHY capabilities\n");
                // A flag and not a return, because the queue still has to be released below.
                known = false;
            } else if (caps.phy_type_high != 0) {
                port->link.phy_type_low = 0;
                // Keeps only the highest set bit. Example: 0x1F has 59 leading zeros, 63 - 59 = 4,
                // so the result is 0x10. The zero test before it is required, as __builtin_clzll
                // is undefined for 0.
                port->link.phy_type_high = uint64_t{1} << (63 - __builtin_clzll(caps.phy_type_high));
            } else if (caps.phy_type_low != 0) {
                port->link.phy_type_low = uint64_t{1} << (63 - __builtin_clzll(caps.phy_type_low));
                port->link.phy_type_high = 0;
            }
        }
        if (known) {
            struct MediaRow {
                uint32_t Port;
                uint32_t Media;
                const char* Text;
            };
            static constexpr MediaRow rows[] = {{2, MEDIA_FIBER, "Media type is fiber.\n"},
                                                {3, MEDIA_COPPER, "Media type is copper.\n"},
                                                {4, MEDIA_BACKPLANE, "Media type is backplane.\n"},
                                                {5, MEDIA_DIRECT_ATTACH, "Media type is Direct Attach.\n"}};
            // Port codes 2 to 5 have a row each. Any other code finds none and gives
            // MEDIA_UNKNOWN.
            const MediaRow* row = std::find_if(std::begin(rows), std::end(rows),
                                               [&](const MediaRow& R) { return R.Port == port->media_type; });
            KelDebugPrint(MASK_LINK, row != std::end(rows) ? row->Text : "Media type unknown.\n");
            media = row != std::end(rows) ? row->Media : MEDIA_UNKNOWN;
        }
    }
    if (take) {
        _KelUvoReleaseToolsAq(Handle);
    }
    return media;
}

// Folds the media types into three answers: 0 for copper and direct attach, 1 for fiber and
// backplane, 3 when the media is unknown or couldn't be read.
uint32_t _KelUvoGetSfpType(KEL_ADAPTER_HANDLE Handle)
{
    switch (_KelUvoGetMediaType(Handle)) {
    case MEDIA_COPPER:
    case MEDIA_DIRECT_ATTACH:
        return 0;
    case MEDIA_FIBER:
    case MEDIA_BACKPLANE:
        return 1;
    default:
        return 3;
    }
}

// Needs exactly one PHY-type bit. A nonzero low word decides alone, even if it ends in the unknown
// type, and the high word counts only when the low one is 0. Example: Low = 0x800000 is bit 23,
// "SR 25gb"; Low = 0x3 has two bits and is unknown.
uint32_t _KelUvoConnectionTypeOf(uint64_t Low, uint64_t High)
{
    ConnectionRow row = CONNECTION_UNKNOWN;
    if (Low != 0) {
        // Clearing the lowest set bit leaves 0 only when there was just one.
        if ((Low & (Low - 1)) == 0) {
            row = LOW_CONNECTIONS[__builtin_ctzll(Low)];
        }
    } else if (High != 0 && (High & (High - 1)) == 0 && static_cast<size_t>(__builtin_ctzll(High)) < std::size(HIGH_CONNECTIONS)) {
        row = HIGH_CONNECTIONS[__builtin_ctzll(High)];
    }
    // The row is registered on each call, the unknown one too, and what the library returns for it
    // is the result.
    return KelRegisterConnectionType(row.Id, row.Name);
}

uint32_t _KelUvoGetConnectionType(KEL_ADAPTER_HANDLE Handle)
{
    // Registered up front so that each failure exit below can return it.
    const uint32_t unknown = KelRegisterConnectionType(CONNECTION_UNKNOWN.Id, CONNECTION_UNKNOWN.Name);
    uvo_port_info* port = PortOf(Handle);
    if (port == nullptr) {
        return unknown;
    }
    ToolsQueue tools(Handle);
    // Without the queue no firmware command may be sent, so the type stays unknown.
    if (!tools.Held) {
        return unknown;
    }
    port->get_link_info = 1;
    uvo_link_status link{};
    if (uvo_aq_get_link_info(port, true, &link, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Couldn't get link info.\n");
        return unknown;
    }
    KelDebugPrint(MASK_LINK, "Current SC link status: .\n");
    return _KelUvoConnectionTypeOf(link.phy_type_low, link.phy_type_high);
}

KEL_STATUS _KelUvoIsBackplaneDevice(KEL_ADAPTER_HANDLE Handle, bool* Backplane)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_BACKPLANE, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Backplane == nullptr) {
        KelDebugPrint(MASK_BACKPLANE, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    // The device ID is taken from the vendor information and not from the handle, so a failed read
    // is returned and Backplane stays unwritten.
    KEL_VENDOR_INFORMATION vendor{};
    const KEL_STATUS status = KelGetVendorInformation(Handle, &vendor);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_BACKPLANE, "ERROR: Could not read vendor information.\n");
        return status;
    }
    *Backplane = Listed(BACKPLANE_DEVICES, vendor.DeviceID);
    return KEL_SUCCESS;
}

// ---- offloads ----

KEL_STATUS _KelUvoSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, uint32_t)
{
    // Only modes in this mask need the MAC configured. Any other mode succeeds here without a
    // command.
    constexpr uint32_t MAC_CONFIG_MODES = 0x0120200D;
    constexpr uint16_t MAX_FRAME = 9728;
    // Keeps the modes that are asked for, not yet on and within the mask. Example: Mode 0x5 with
    // 0x1 already on leaves 0x4 and sends the command. Turning modes off leaves 0 and sends
    // nothing.
    const uint32_t added = Mode & ~KelGetOffloadMode(Handle) & MAC_CONFIG_MODES;
    if (added == 0) {
        return KEL_SUCCESS;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const int status = uvo_aq_set_mac_cfg(&context->hw, MAX_FRAME, false, nullptr);
    if (status != UVO_SUCCESS) {
        KelDebugPrint(MASK_LINK, "Error: Failed to set mac config %d \n", status);
        return KEL_STATUS_UVO_MAC_CONFIG_FAILED;
    }
    // The delay follows only a command that succeeded, so a caller that turns on such a mode waits
    // at least 100 ms.
    KelDelayMilliseconds(100);
    return KEL_SUCCESS;
}

// The offsets in the test below are plain numbers, so a change to the layout of
// KEL_PACKET_CONTEXT_INFO has to be carried over to them by hand.
KEL_STATUS _KelUvoUpdatePacketContextInfo(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context)
{
    // The layer flags (bytes 0-1), the IP type (6-7), the payload length (24-25) and the
    // changed byte (29) move per frame; any other byte says the offload descriptors must
    // be built again.
    return KelStorePacketContext(Handle, Context,
                                 [](size_t At) { return At < 2 || At == 6 || At == 7 || At == 24 || At == 25 || At == 29; });
}

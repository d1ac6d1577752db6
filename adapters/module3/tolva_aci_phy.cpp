// The newest module-3 model's PHY and link over the ACI: the commands, the PHY-type
// tables (names, speeds, physical layers, EEE abilities and media as data), the hardware
// layer's PHY, link, EEE, power and flow-control operations, the over-temperature check
// and the model's reset. The FPGA platform sends no PHY command and reports a fixed
// 1 Gb copper link.
#include "adapters/module3/tolva_aci_phy.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_netlist.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"

namespace {

// MEDIA_TABLE and tolva_get_media_type_from_phy_type return these two codes next to the
// tolva_media_type_* values, so neither may equal a tolva_media_type_* value that code compares
// against.
constexpr uint32_t MEDIA_DA = 8;
constexpr uint32_t MEDIA_AUI = 9;
// Bit 0 is among the refused bits because tolva_aci_get_phy_caps puts its own Flag there; a mode
// that already had it set would look like a request with Flag on. The others are bits 4 to 7.
constexpr uint16_t REPORT_MODE_BAD_BITS = 0x00F1;
constexpr uint32_t REG_RESET_CONFIG = 0x3C00;
constexpr uint32_t RESET_CONFIG_VALUE = 0x60000;
constexpr uint32_t CTRL_RST = 0x4000000;
// Bit 26, which starts the reset, plus bit 3. The reset counts as complete when both read back as
// 0.
constexpr uint32_t CTRL_RST_MASK = 0x4000008;
constexpr uint32_t RAR_ENTRIES = 128;
// Extra wait after each reset pass when no_phy_cfg is set, on top of the 100 ms that follows on
// every platform.
constexpr uint32_t FPGA_RESET_WAIT_MS = 1000;

// The index is the bit number in phy_type_low, so the order is fixed and all 64 places must be
// filled. Bit 12, for example, prints as 10GBASE_T. PrintTypeBits passes an entry straight to %s,
// so none may be null.
constexpr const char* PHY_TYPE_LOW_NAMES[64] = {
    "100BASE_TX",        "100M_SGMII",       "1000BASE_T",       "1000BASE_SX",      "1000BASE_LX",
    "1000BASE_KX",       "1G_SGMII",         "2500BASE_T",       "2500BASE_X",       "2500BASE_KX",
    "5GBASE_T",          "5GBASE_KR",        "10GBASE_T",        "10G_SFI_DA",       "10GBASE_SR",
    "10GBASE_LR",        "10GBASE_KR_CR1",   "10G_SFI_AOC_ACC",  "10G_SFI_C2C",      "25GBASE_T",
    "25GBASE_CR",        "25GBASE_CR_S",     "25GBASE_CR1",      "25GBASE_SR",       "25GBASE_LR",
    "25GBASE_KR",        "25GBASE_KR_S",     "25GBASE_KR1",      "25G_AUI_AOC_ACC",  "25G_AUI_C2C",
    "40GBASE_CR4",       "40GBASE_SR4",      "40GBASE_LR4",      "40GBASE_KR4",      "40G_XLAUI_AOC_ACC",
    "40G_XLAUI",         "50GBASE_CR2",      "50GBASE_SR2",      "50GBASE_LR2",      "50GBASE_KR2",
    "50G_LAUI2_AOC_ACC", "50G_LAUI2",        "50G_AUI2_AOC_ACC", "50G_AUI2",         "50GBASE_CP",
    "50GBASE_SR",        "50GBASE_FR",       "50GBASE_LR",       "50GBASE_KR_PAM4",  "50G_AUI1_AOC_ACC",
    "50G_AUI1",          "100GBASE_CR4",     "100GBASE_SR4",     "100GBASE_LR4",     "100GBASE_KR4",
    "100G_CAUI4_AOC_ACC", "100G_CAUI4",      "100G_AUI4_AOC_ACC", "100G_AUI4",       "100GBASE_CR_PAM4",
    "100GBASE_KR_PAM4",  "100GBASE_CP2",     "100GBASE_SR2",     "100GBASE_DR",
};
// Covers bits 0 to 4 of phy_type_high. PrintTypeBits takes its loop limit from the array size, so
// higher bits show only in the hex word.
constexpr const char* PHY_TYPE_HIGH_NAMES[] = {
    "100GBASE_KR2_PAM4", "100G_CAUI2_AOC_ACC", "100G_CAUI2", "100G_AUI2_AOC_ACC", "100G_AUI2",
};

// Both ends are included: Bits(2, 6) is 0x7C. Last must not exceed 63, since a 64-bit value may
// not be shifted by 64 or more; a First above Last gives 0.
constexpr uint64_t Bits(uint32_t First, uint32_t Last)
{
    uint64_t mask = 0;
    for (uint32_t bit = First; bit <= Last; bit++) {
        mask |= 1ull << bit;
    }
    return mask;
}
// The ull suffix makes the shift 64 bits wide, which bits such as 57 to 61 in SPEED_TABLE need. N
// must be below 64.
constexpr uint64_t Bit(uint32_t N) { return 1ull << N; }

// The PHY types of each speed bit.
struct SPEED_TYPES {
    uint32_t Speed;
    // Masks over phy_type_low and phy_type_high. A type belongs to the row if its bit is in either
    // one.
    uint64_t Low;
    uint64_t High;
};
// Read in both directions: from PHY types to speeds and from speeds to PHY types. No bit appears
// in two rows, so each type has one speed. Types above low bit 18, such as 25GBASE_T at bit 19,
// have no row and add no speed.
constexpr SPEED_TYPES SPEED_TABLE[] = {
    {TOLVA_LINK_SPEED_10_FULL, 0, Bit(1) | Bit(2)},
    {TOLVA_LINK_SPEED_100_FULL, Bits(0, 1), Bit(57)},
    {TOLVA_LINK_SPEED_1GB_FULL, Bits(2, 6), Bit(58)},
    {TOLVA_LINK_SPEED_2_5GB_FULL, Bits(7, 9), Bit(56) | Bit(59)},
    {TOLVA_LINK_SPEED_5GB_FULL, Bits(10, 11), Bit(60)},
    {TOLVA_LINK_SPEED_10GB_FULL, Bits(12, 18), Bit(61)},
};

// A bit of one PHY-type word and the value it gives.
struct TYPE_BIT {
    // Picks the word that Bit counts in: true for phy_type_high, false for phy_type_low.
    bool High;
    uint32_t Bit;
    uint64_t Value;
};
// Types without a row add nothing to the physical-layer mask.
constexpr TYPE_BIT PHYSICAL_LAYER[] = {
    {false, 12, 0x1},    {false, 2, 0x2},     {false, 0, 0x4},      {false, 15, 0x10},    {false, 14, 0x40},
    {false, 5, 0x200},   {false, 16, 0x800},  {false, 3, 0x4000},   {false, 9, 0x10000},  {false, 7, 0x20000},
    {false, 10, 0x40000}, {true, 1, 0x8000},
};
// Low bits 25, 26 and 27 share the value 0x20, so one or all of them give the same ability. All
// values together make 0x83F, which fits the 16-bit eee_cap field.
constexpr TYPE_BIT EEE_ABILITY[] = {
    {false, 0, 0x1},  {false, 2, 0x2},  {false, 12, 0x4}, {false, 5, 0x8},  {false, 16, 0x10},
    {false, 25, 0x20}, {false, 26, 0x20}, {false, 27, 0x20}, {true, 1, 0x800},
};

// ORs the values of the rows whose bit is set, so rows with equal values merge. With
// PHYSICAL_LAYER, a low word of 0x1004 (bits 2 and 12) gives 0x2 | 0x1 = 0x3, and a high word of
// 0x2 would add 0x8000.
uint64_t Collect(std::span<const TYPE_BIT> Table, uint64_t Low, uint64_t High)
{
    uint64_t value = 0;
    for (const TYPE_BIT& row : Table) {
        // The shift binds tighter than the &, so the row's bit is moved to position 0 first and
        // then tested.
        if (((row.High ? High : Low) >> row.Bit & 1u) != 0) {
            value |= row.Value;
        }
    }
    return value;
}

// Media of a single phy_type_low bit.
struct MEDIA_BITS {
    uint32_t Media;
    // A mask of all the types with this medium; the lookup tests it against a word that has a
    // single bit set.
    uint64_t Low;
};
// No bit is in two rows, so row order does not matter. Low bits 6 and 29 are left out on purpose:
// their medium depends on the module or the board, and tolva_get_media_type_from_phy_type settles
// them after the table.
constexpr MEDIA_BITS MEDIA_TABLE[] = {
    {tolva_media_type_copper, Bit(0) | Bit(2) | Bit(7) | Bit(10) | Bit(12) | Bit(19)},
    {tolva_media_type_fiber, Bit(3) | Bit(4) | Bit(14) | Bit(15) | Bit(17) | Bit(23) | Bit(24) | Bit(28)},
    {tolva_media_type_backplane,
     Bit(5) | Bit(8) | Bit(9) | Bit(11) | Bit(16) | Bit(18) | Bit(25) | Bit(26) | Bit(27)},
    {MEDIA_DA, Bit(13) | Bit(20) | Bit(21) | Bit(22)},
};

// Link speed codes of the link-info answer.
struct SPEED_CODE {
    uint16_t Code;
    uint32_t Speed;
};
// The codes are single bits but are matched as whole numbers: 4 means 1 Gb, while 3 matches no row
// and gives speed 0.
constexpr SPEED_CODE SPEED_CODES[] = {
    {1, TOLVA_LINK_SPEED_10_FULL},     {2, TOLVA_LINK_SPEED_100_FULL},   {4, TOLVA_LINK_SPEED_1GB_FULL},
    {8, TOLVA_LINK_SPEED_2_5GB_FULL}, {16, TOLVA_LINK_SPEED_5GB_FULL}, {32, TOLVA_LINK_SPEED_10GB_FULL},
};

// Serves the debug text only. An unlisted mode gets the "invalid" name here but is not refused;
// the check in tolva_aci_get_phy_caps decides that.
const char* ReportModeName(uint16_t Mode)
{
    switch (Mode) {
    case TOLVA_REPORT_TOPO_CAP_NO_MEDIA:
        return "phy_caps_no_media";
    case TOLVA_REPORT_TOPO_CAP_MEDIA:
        return "phy_caps_media";
    case TOLVA_REPORT_ACTIVE_CFG:
        return "phy_caps_active";
    case TOLVA_REPORT_DFLT_CFG:
        return "phy_caps_default";
    default:
        return "phy_caps_invalid";
    }
}

// The log lines carry the command's name as a literal because __func__ would give the name of this
// helper. Names may have at most 64 entries, since its size bounds the shift of a 64-bit word.
void PrintTypeBits(const char* Prefix, const char* Word, uint64_t Types, std::span<const char* const> Names)
{
    TOLVA_DEBUG("%s: %s: %s: 0x%016llx\n", "tolva_aci_get_phy_caps", Prefix, Word,
                static_cast<unsigned long long>(Types));
    for (uint32_t bit = 0; bit < Names.size(); bit++) {
        if ((Types >> bit & 1u) != 0) {
            TOLVA_DEBUG("%s: %s: bit(%d): %s\n", "tolva_aci_get_phy_caps", Prefix, bit, Names[bit]);
        }
    }
}

// Mode is the caller's report mode without the Flag bit, so that it matches the cases of
// ReportModeName.
void DumpCaps(const tolva_aci_phy_caps& C, uint16_t Mode)
{
    const char* prefix = ReportModeName(Mode);
    TOLVA_DEBUG("%s: get phy caps dump\n", "tolva_aci_get_phy_caps");
    PrintTypeBits(prefix, "phy_type_low", C.phy_type_low, PHY_TYPE_LOW_NAMES);
    PrintTypeBits(prefix, "phy_type_high", C.phy_type_high, PHY_TYPE_HIGH_NAMES);
    TOLVA_DEBUG("%s: %s: report_mode = 0x%x\n", "tolva_aci_get_phy_caps", prefix, Mode);
    TOLVA_DEBUG("%s: %s: caps = 0x%x\n", "tolva_aci_get_phy_caps", prefix, C.caps);
    TOLVA_DEBUG("%s: %s: low_power_ctrl_an = 0x%x\n", "tolva_aci_get_phy_caps", prefix, C.low_power_ctrl_an);
    TOLVA_DEBUG("%s: %s: eee_cap = 0x%x\n", "tolva_aci_get_phy_caps", prefix, C.eee_cap);
    TOLVA_DEBUG("%s: %s: eeer_value = 0x%x\n", "tolva_aci_get_phy_caps", prefix, C.eeer_value);
    TOLVA_DEBUG("%s: %s: link_fec_options = 0x%x\n", "tolva_aci_get_phy_caps", prefix, C.link_fec_options);
    TOLVA_DEBUG("%s: %s: module_compliance_enforcement = 0x%x\n", "tolva_aci_get_phy_caps", prefix,
                C.module_compliance_enforcement);
    TOLVA_DEBUG("%s: %s: extended_compliance_code = 0x%x\n", "tolva_aci_get_phy_caps", prefix,
                C.extended_compliance_code);
    for (uint32_t i = 0; i < 3; i++) {
        TOLVA_DEBUG("%s: %s: module_type[%d] = 0x%x\n", "tolva_aci_get_phy_caps", prefix, i, C.module_type[i]);
    }
}

template <typename T>
T Field(const uint8_t* Bytes, uint32_t At)
{
    // Copying bytes avoids an unaligned read: the 32-bit field at offset 22 of the capabilities
    // answer is not on a 4-byte boundary. The value is taken in host byte order, and the caller
    // must keep At + sizeof(T) inside the buffer.
    T value{};
    std::memcpy(&value, Bytes + At, sizeof(T));
    return value;
}

// The hardware record's PHY types kept to the single type a link runs on.
uint64_t HighestBit(uint64_t Value) { return Value == 0 ? 0 : 1ull << (63 - std::countl_zero(Value)); }

// Marks the platform without a configurable PHY. Most PHY operations here return success early on
// it, and tolva_aci_get_link_info fills in fixed values instead of asking the firmware.
bool NoPhyConfig(const tolva_hw* hw) { return hw->aci.no_phy_cfg != 0; }

// One field of the active configuration changed and sent again.
template <typename Edit>
int32_t EditActiveConfig(tolva_hw* hw, Edit&& Change)
{
    // Starting from the active configuration keeps every field that Change leaves alone at its
    // present value, because the set command sends the whole record and not a single field.
    tolva_aci_phy_caps caps{};
    int32_t status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_ACTIVE_CFG, &caps);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_aci_set_phy_cfg_data config{};
    tolva_copy_phy_caps_to_cfg(&caps, &config);
    // Change receives the capabilities too, since an edit may depend on the PHY types, as the EEE
    // one does. It runs only after a successful read.
    Change(caps, config);
    return tolva_aci_set_phy_cfg(hw, &config);
}

// Turns the two pause bits of an_info into a flow-control mode: both set gives full, one alone
// gives that direction, neither gives none.
uint32_t FlowModeOf(uint8_t AnInfo)
{
    const bool tx = (AnInfo & TOLVA_AN_PAUSE_TX) != 0;
    const bool rx = (AnInfo & TOLVA_AN_PAUSE_RX) != 0;
    return tx && rx ? tolva_fc_full : tx ? tolva_fc_tx_pause : rx ? tolva_fc_rx_pause : tolva_fc_none;
}

void DumpLinkInfo(const tolva_link_status& L)
{
    TOLVA_DEBUG("%s: get link info\n", "tolva_aci_get_link_info");
    TOLVA_DEBUG("\tlink_speed = 0x%x\n\tlink_info = 0x%x\n\tan_info = 0x%x\n\text_info = 0x%x\n", L.link_speed,
                L.link_info, L.an_info, L.ext_info);
    TOLVA_DEBUG("\tfec_info = 0x%x\n\tmax_frame = 0x%x\n\tpacing = 0x%x\n\tphy_type_low = 0x%llx\n", L.fec_info,
                L.max_frame_size, L.pacing, static_cast<unsigned long long>(L.phy_type_low));
    TOLVA_DEBUG("\tphy_type_high = 0x%llx\n\tlse_ena = 0x%x\n", static_cast<unsigned long long>(L.phy_type_high),
                L.lse_ena);
}

}  // namespace

// ======================================================================== commands

int32_t tolva_aci_get_phy_caps(tolva_hw* hw, bool Flag, uint16_t ReportMode, tolva_aci_phy_caps* Caps)
{
    // Refused before anything is sent, and Caps is not written in this case.
    if (Caps == nullptr || (ReportMode & REPORT_MODE_BAD_BITS) != 0) {
        return TOLVA_ERR_PARAM;
    }
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_PHY_CAPS);
    // The Flag travels in bit 0 of the same 16-bit word as the report mode.
    const uint16_t mode = static_cast<uint16_t>(ReportMode | (Flag ? 1u : 0u));
    // Field positions are counted from the start of the descriptor, and params begins at byte 16,
    // hence 18 - 16.
    std::memcpy(&desc.params[18 - 16], &mode, 2);
    // Zeroed first, so bytes the command does not fill decode as 0.
    std::array<uint8_t, TOLVA_PHY_CAPS_BYTES> answer{};
    const int32_t status = tolva_aci_send_cmd(hw, &desc, answer.data(), TOLVA_PHY_CAPS_BYTES);
    // The record below is filled in member order, so the members in the header and the offsets
    // here must change together. Bytes 28 to 33 are not decoded. Caps is written whatever the
    // status, so callers must check the status before they use it.
    const uint8_t* b = answer.data();
    *Caps = tolva_aci_phy_caps{Field<uint64_t>(b, 0), Field<uint64_t>(b, 8),   Field<uint8_t>(b, 16),
                               Field<uint8_t>(b, 17), Field<uint16_t>(b, 18),  Field<uint16_t>(b, 20),
                               Field<uint32_t>(b, 22), Field<uint16_t>(b, 26), b[34],
                               b[35],                 b[36],                   {b[37], b[38], b[39]}};
    DumpCaps(*Caps, ReportMode);
    // Only the report with media describes the plugged module, so only that one refreshes the
    // cache. The module_type bytes stored here are what tolva_identify_module_Pesvo and the media
    // lookup read later; the link-info answer does not supply them.
    if (status == TOLVA_SUCCESS && ReportMode == TOLVA_REPORT_TOPO_CAP_MEDIA) {
        tolva_aci_link_part& link = hw->aci.link;
        link.phy_type_low_media = Caps->phy_type_low;
        link.phy_type_high_media = Caps->phy_type_high;
        std::memcpy(link.link_info.module_type, Caps->module_type, 3);
    }
    return status;
}

void tolva_copy_phy_caps_to_cfg(const tolva_aci_phy_caps* Caps, tolva_aci_set_phy_cfg_data* Config)
{
    // A null argument makes the call do nothing. Otherwise the whole of Config is replaced, so
    // edits to it must come after the copy.
    if (Caps == nullptr || Config == nullptr) {
        return;
    }
    *Config = tolva_aci_set_phy_cfg_data{Caps->phy_type_low, Caps->phy_type_high, Caps->caps,
                                         Caps->low_power_ctrl_an, Caps->eee_cap, Caps->eeer_value,
                                         Caps->link_fec_options, Caps->module_compliance_enforcement};
}

// Tells whether sending Config would change anything compared with the reported state. Two nulls
// count as different, and module_compliance_enforcement takes no part in the comparison.
bool tolva_phy_caps_equals_cfg(const tolva_aci_phy_caps* Caps, const tolva_aci_set_phy_cfg_data* Config)
{
    if (Caps == nullptr || Config == nullptr) {
        return false;
    }
    // These two caps bits do not describe a PHY setting: tolva_aci_set_phy_cfg strips the first
    // before sending, and the second is added to a request by the set-up paths.
    constexpr uint8_t IGNORED = TOLVA_PHY_CAPS_INVALID | TOLVA_PHY_CAPS_AUTO_LINK_UPDT;
    return Caps->phy_type_low == Config->phy_type_low && Caps->phy_type_high == Config->phy_type_high &&
           (Caps->caps & ~IGNORED) == (Config->caps & ~IGNORED) &&
           Caps->low_power_ctrl_an == Config->low_power_ctrl_an && Caps->eee_cap == Config->eee_cap &&
           Caps->eeer_value == Config->eeer_value && Caps->link_fec_options == Config->link_fec_opt;
}

int32_t tolva_aci_set_phy_cfg(tolva_hw* hw, tolva_aci_set_phy_cfg_data* Config)
{
    if (Config == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    // Success without sending anything; last_phy_cfg is not updated either.
    if (NoPhyConfig(hw)) {
        return TOLVA_SUCCESS;
    }
    // The bit is cleared in the caller's own record, so Config can come back changed.
    if ((Config->caps & TOLVA_PHY_CAPS_INVALID) != 0) {
        TOLVA_DEBUG("%s: Invalid bit is set in tolva_aci_set_phy_cfg_data->caps : 0x%x\n", __func__, Config->caps);
        Config->caps = static_cast<uint8_t>(Config->caps & ~TOLVA_PHY_CAPS_INVALID);
    }
    TOLVA_DEBUG("%s: set phy cfg\n", __func__);
    TOLVA_DEBUG("\tphy_type_low = 0x%llx\n\tphy_type_high = 0x%llx\n\tcaps = 0x%x\n\tlow_power_ctrl_an = 0x%x\n",
                static_cast<unsigned long long>(Config->phy_type_low),
                static_cast<unsigned long long>(Config->phy_type_high), Config->caps, Config->low_power_ctrl_an);
    TOLVA_DEBUG("\teee_cap = 0x%x\n\teeer_value = 0x%x\n\tlink_fec_opt = 0x%x\n\tmodule_compliance_enforcement = 0x%x\n",
                Config->eee_cap, Config->eeer_value, Config->link_fec_opt, Config->module_compliance_enforcement);
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_PHY_CFG);
    // This is the one command here whose buffer carries data to the firmware, and the one that
    // sets this flag. The other buffers receive an answer.
    desc.flags |= TOLVA_ACI_FLAG_RD;
    // The command gets a copy, so whatever it leaves in the buffer reaches neither the caller's
    // record nor last_phy_cfg. The struct goes out as raw bytes, so its layout is the command's
    // layout.
    tolva_aci_set_phy_cfg_data sent = *Config;
    const int32_t status = tolva_aci_send_cmd(hw, &desc, &sent, sizeof(sent));
    // A failed command leaves last_phy_cfg at the last configuration that was accepted.
    if (status == TOLVA_SUCCESS) {
        hw->aci.link.last_phy_cfg = *Config;
    }
    return status;
}

int32_t tolva_aci_set_link_restart_an(tolva_hw* hw, bool EnableLink)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_RESTART_AN);
    // Bit 1 is set in both cases, and bit 2 is added to enable the link: 6 with it, 2 without.
    tolva_aci_byte(desc, 18) = EnableLink ? 6 : 2;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

// Refreshes the cached link state in the hardware record and what is derived from it, the media
// type and the flow-control mode. Link is an optional copy of the result. When the command fails,
// the cache and the get_link_info request stay as they were, so the next tolva_get_link_status
// asks again.
int32_t tolva_aci_get_link_info(tolva_hw* hw, bool EnableEvents, tolva_link_status* Link)
{
    if (hw == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    tolva_link_status& current = hw->aci.link.link_info;
    if (NoPhyConfig(hw)) {
        // Low bit 2 is 1000BASE_T, which the tables map to 1 Gb and copper. Both words must be set
        // before the next call, which reads them from the cache.
        current.phy_type_low = Bit(2);
        current.phy_type_high = 0;
        hw->phy.media_type = tolva_get_media_type_from_phy_type(hw);
        current.an_info = 0x80;
    } else {
        tolva_aci_desc desc{};
        tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_LINK_INFO);
        // Bit 1 is always set; bit 0 is added when events are wanted. The choice is kept in
        // lse_ena, so it reflects the latest successful call from any path.
        tolva_aci_byte(desc, 18) = EnableEvents ? 3 : 2;
        std::array<uint8_t, TOLVA_LINK_INFO_BYTES> answer{};
        const int32_t status = tolva_aci_send_cmd(hw, &desc, answer.data(), TOLVA_LINK_INFO_BYTES);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        // Must come before the decoding below, because current refers to the cached record itself
        // and is overwritten field by field.
        hw->aci.link.link_info_old = current;
        const uint8_t* b = answer.data();
        current.topo_media_conflict = b[0];
        current.link_cfg_err = b[1];
        current.link_info = b[2];
        current.an_info = b[3];
        current.ext_info = b[4];
        current.max_frame_size = Field<uint16_t>(b, 6);
        // Byte 8 holds two values: the low three bits are the FEC state and the upper five the
        // pacing. For 0x2B, fec_info is 3 and pacing is 5.
        current.fec_info = b[8] & 0x7u;
        current.pacing = static_cast<uint8_t>(b[8] >> 3);
        current.link_speed = Field<uint16_t>(b, 10);
        current.phy_type_low = Field<uint64_t>(b, 16);
        current.phy_type_high = Field<uint64_t>(b, 24);
        current.lse_ena = EnableEvents ? 1 : 0;
        // Has to follow the two PHY-type assignments, since the lookup takes them from the cached
        // record and not as arguments.
        hw->phy.media_type = tolva_get_media_type_from_phy_type(hw);
        // tolva_fc_autoneg_Pesvo relies on this: after a completed negotiation it leaves the mode
        // set here in place.
        hw->fc.current_mode = FlowModeOf(current.an_info);
        DumpLinkInfo(current);
    }
    if (Link != nullptr) {
        *Link = current;
    }
    // Withdraws the refresh request, so that tolva_get_link_status answers from the cache until
    // someone sets it again.
    hw->aci.link.get_link_info = 0;
    return TOLVA_SUCCESS;
}

// The unnamed second argument is not used; the command carries only the mask, at descriptor bytes
// 24 and 25.
int32_t tolva_aci_set_event_mask(tolva_hw* hw, uint8_t, uint16_t Mask)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_EVENT_MASK);
    std::memcpy(&desc.params[24 - 16], &Mask, 2);
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_set_phy_loopback(tolva_hw* hw, bool Enable)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_PHY_LOOPBACK);
    tolva_aci_byte(desc, 19) = Enable ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

int32_t tolva_aci_set_tdr_test(tolva_hw* hw, bool A, bool B)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_SET_TDR_TEST);
    tolva_aci_byte(desc, 16) = A ? 1 : 0;
    tolva_aci_byte(desc, 17) = B ? 1 : 0;
    return tolva_aci_send_cmd(hw, &desc, nullptr, 0);
}

// The results come back in the descriptor itself, so no buffer is passed. Each output pointer may
// be null.
int32_t tolva_aci_get_tdr_results(tolva_hw* hw, uint8_t* Status, uint8_t Termination[4], uint8_t Lengths[4])
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_TDR_RESULTS);
    const int32_t status = tolva_aci_send_cmd(hw, &desc, nullptr, 0);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (Status != nullptr) {
        *Status = tolva_aci_byte(desc, 16);
    }
    // The eight result bytes are taken only when the status byte is 1. With another value the
    // arrays stay untouched although the call returns success, so a caller has to look at Status
    // as well. Termination comes from bytes 17 to 20, Lengths from 21 to 24.
    if (tolva_aci_byte(desc, 16) == 1) {
        for (uint32_t i = 0; i < 4; i++) {
            if (Termination != nullptr) {
                Termination[i] = tolva_aci_byte(desc, 17 + i);
            }
            if (Lengths != nullptr) {
                Lengths[i] = tolva_aci_byte(desc, 21 + i);
            }
        }
    }
    return TOLVA_SUCCESS;
}

// ======================================================================== tables

uint32_t tolva_speeds_of_phy_types(uint64_t Low, uint64_t High)
{
    // Example: a low word of 0x1004 has bits 2 and 12, which gives the 1 Gb and 10 Gb bits
    // together. The result is 0 when no type has a row.
    uint32_t speeds = 0;
    for (const SPEED_TYPES& row : SPEED_TABLE) {
        if ((Low & row.Low) != 0 || (High & row.High) != 0) {
            speeds |= row.Speed;
        }
    }
    return speeds;
}

// Gives every type of the requested speeds, not just those the port has: 1 Gb alone yields low
// bits 2 to 6 and high bit 58. tolva_setup_phy_link_Pesvo therefore masks the result with the
// reported capabilities. Low and High must not be null.
void tolva_phy_types_of_speeds(uint32_t Speeds, uint64_t* Low, uint64_t* High)
{
    *Low = 0;
    *High = 0;
    for (const SPEED_TYPES& row : SPEED_TABLE) {
        if ((Speeds & row.Speed) != 0) {
            *Low |= row.Low;
            *High |= row.High;
        }
    }
}

uint32_t tolva_speed_of_link_code(uint16_t Code)
{
    for (const SPEED_CODE& row : SPEED_CODES) {
        if (row.Code == Code) {
            return row.Speed;
        }
    }
    // An unlisted code is reported as speed 0, the same value tolva_check_link_Pesvo gives for a
    // link that is down.
    return 0;
}

// Works on the cached link record, so the types must have been stored there first. It can send a
// command of its own, for low bit 29.
uint32_t tolva_get_media_type_from_phy_type(tolva_hw* hw)
{
    const tolva_link_status& link = hw->aci.link.link_info;
    const uint64_t low = link.phy_type_low;
    // With no low type, a high word of exactly 0x2 is the one value that has a known medium.
    if (low == 0) {
        return link.phy_type_high == 0x2 ? tolva_media_type_copper : tolva_media_type_unknown;
    }
    // A medium is defined only for a single running type. A high bit next to a low one, or several
    // low bits, gives unknown; that is why tolva_get_media_type_Pesvo reduces a capability word to
    // one bit before it calls this.
    if (link.phy_type_high != 0 || !std::has_single_bit(low)) {
        return tolva_media_type_unknown;
    }
    for (const MEDIA_BITS& row : MEDIA_TABLE) {
        if ((row.Low & low) != 0) {
            return row.Media;
        }
    }
    // 1G_SGMII alone does not tell the medium, so byte 1 of the cached module type decides: 1 or 2
    // means direct attach, anything else unknown.
    if (low == Bit(6)) {
        return link.module_type[1] == 1 || link.module_type[1] == 2 ? MEDIA_DA : tolva_media_type_unknown;
    }
    // 25G_AUI_C2C can lead to a backplane or not. The topology is asked for a node of the type set
    // here: a handle found means backplane, and any failure of the query is taken as AUI.
    if (low == Bit(29)) {
        tolva_aci_topo_template topology{};
        topology.bytes[18 - 16] = TOLVA_NODE_TYPE_MEDIA_CHECK;
        uint8_t part = 0;
        uint16_t handle = 0;
        return tolva_aci_get_link_topo_handle(hw, &topology, &part, &handle) == TOLVA_SUCCESS
                   ? static_cast<uint32_t>(tolva_media_type_backplane)
                   : MEDIA_AUI;
    }
    return tolva_media_type_unknown;
}

// ======================================================================== link state

int32_t tolva_update_link_info(tolva_hw* hw)
{
    int32_t status = tolva_aci_get_link_info(hw, true, nullptr);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The capabilities themselves are dropped. The call is made because this report refreshes the
    // cached media types and module_type bytes. Without media it is skipped and those keep their
    // earlier values.
    if ((hw->aci.link.link_info.link_info & TOLVA_MEDIA_AVAILABLE) != 0) {
        tolva_aci_phy_caps caps{};
        status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_TOPO_CAP_MEDIA, &caps);
    }
    return status;
}

// Answers from the cache unless get_link_info is set, so a caller that needs the present state
// must set that flag first, as tolva_check_link_Pesvo does. On an error LinkUp is not written.
int32_t tolva_get_link_status(tolva_hw* hw, bool* LinkUp)
{
    if (hw == nullptr || LinkUp == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    if (hw->aci.link.get_link_info != 0) {
        const int32_t status = tolva_update_link_info(hw);
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: get link status error, status = %d\n", __func__, status);
            return status;
        }
    }
    *LinkUp = (hw->aci.link.link_info.link_info & TOLVA_LINK_UP) != 0;
    return TOLVA_SUCCESS;
}

// With Wait, polls until the link is up, a query fails or max_link_up_time rounds have passed. A
// round waits 100 ms, so a value of 50 means about 5 seconds plus the command time.
int32_t tolva_check_link_Pesvo(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait)
{
    if (Speed == nullptr || LinkUp == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    hw->aci.link.get_link_info = 1;
    int32_t status = tolva_get_link_status(hw, LinkUp);
    for (uint32_t i = 0; Wait && !*LinkUp && status == TOLVA_SUCCESS && i < hw->mac.max_link_up_time; i++) {
        tolva_msec_delay(100);
        // A successful query cleared the flag, so it must be set again each round; otherwise the
        // loop would keep reading the same cached state.
        hw->aci.link.get_link_info = 1;
        status = tolva_get_link_status(hw, LinkUp);
    }
    *Speed = *LinkUp ? tolva_speed_of_link_code(hw->aci.link.link_info.link_speed) : 0;
    return status;
}

// The mask goes first, so that events are switched on only once the filter is in place. The enable
// itself has no command of its own and travels with the link-info query.
int32_t tolva_configure_lse(tolva_hw* hw, bool Enable, uint16_t Mask)
{
    int32_t status = tolva_aci_set_event_mask(hw, hw->bus.lan_id, Mask);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to set link status event mask", __func__);
        return status;
    }
    status = tolva_aci_get_link_info(hw, Enable, nullptr);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to enable/disable link status events", __func__);
    }
    return status;
}

// ======================================================================== PHY operations

int32_t tolva_identify_phy_Pesvo(tolva_hw* hw)
{
    if (NoPhyConfig(hw)) {
        return TOLVA_SUCCESS;
    }
    hw->phy.type = TOLVA_PHY_TYPE_PESVO;
    tolva_aci_phy_caps caps{};
    int32_t status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_TOPO_CAP_MEDIA, &caps);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // With bit 0 clear, the supported speeds are taken from the report without media, so they
    // describe the port and not the module now plugged in. With it set, the report that includes
    // the module stands.
    if ((caps.module_compliance_enforcement & 1u) == 0) {
        status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_TOPO_CAP_NO_MEDIA, &caps);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    hw->phy.speeds_supported = tolva_speeds_of_phy_types(caps.phy_type_low, caps.phy_type_high);
    // Filled in only when empty, so a choice of speeds made earlier survives when the PHY is
    // identified again, as happens when a reset runs the PHY init operation.
    if (hw->phy.autoneg_advertised == 0) {
        hw->phy.autoneg_advertised = hw->phy.speeds_supported;
    }
    hw->phy.id = caps.phy_id;
    return TOLVA_SUCCESS;
}

int32_t tolva_identify_module_Pesvo(tolva_hw* hw)
{
    if (NoPhyConfig(hw)) {
        return TOLVA_SUCCESS;
    }
    // Brings in both the media-available bit and the module_type bytes used below.
    const int32_t status = tolva_update_link_info(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const tolva_link_status& link = hw->aci.link.link_info;
    if ((link.link_info & TOLVA_MEDIA_AVAILABLE) == 0) {
        hw->phy.sfp_type = tolva_sfp_type_not_present;
        return TOLVA_ERR_SFP_NOT_PRESENT;
    }
    const uint8_t module = link.module_type[1];
    hw->phy.sfp_type = tolva_sfp_type_unknown;
    // The first group wins when bits of both are set. Bits 0 or 1 give type 0, and bit 4 alone
    // gives 1. Otherwise bits 5 or 6 give 2, and bit 7 alone gives 15. So 0x10 ends as 1, 0x80 as
    // 15 and 0x81 as 0. With none of these bits the type stays unknown.
    if ((module & 0x13u) != 0) {
        hw->phy.sfp_type = (module & 0x3u) != 0 ? 0 : 1;
    } else if ((module & 0xE0u) != 0) {
        hw->phy.sfp_type = (module & 0x60u) != 0 ? 2 : 15;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_phy_link_Pesvo(tolva_hw* hw)
{
    tolva_aci_phy_caps caps{};
    // Starts from the default report, unlike EditActiveConfig, which builds on the active one.
    int32_t status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_DFLT_CFG, &caps);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Cannot get PHY capabilities - error: %d\n", __func__, status);
        return status;
    }
    tolva_aci_set_phy_cfg_data config{};
    tolva_copy_phy_caps_to_cfg(&caps, &config);
    config.caps |= TOLVA_PHY_CAPS_LINK_SETUP | TOLVA_PHY_CAPS_AUTO_LINK_UPDT;
    uint64_t low = 0;
    uint64_t high = 0;
    tolva_phy_types_of_speeds(hw->phy.autoneg_advertised, &low, &high);
    // Only types that are both advertised and reported may be sent. If 1 Gb is advertised (0x7C)
    // and the port reports 0x1004, the low word becomes 0x4. If nothing overlaps, both words go
    // out as 0.
    config.phy_type_low = low & caps.phy_type_low;
    config.phy_type_high = high & caps.phy_type_high;
    status = tolva_aci_set_phy_cfg(hw, &config);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Cannot set PHY configuration - error: %d\n", __func__, status);
        return status;
    }
    // Comes after the configuration, so that negotiation restarts with the new types. It is not
    // reached when the configuration was refused.
    status = tolva_aci_set_link_restart_an(hw, true);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Cannot restart the link - error: %d\n", __func__, status);
    }
    return status;
}

namespace {

// The PHY link set-up operation: a port without media only restarts negotiation.
int32_t PhySetupLink(tolva_hw* hw)
{
    if (NoPhyConfig(hw)) {
        return TOLVA_SUCCESS;
    }
    tolva_link_status link{};
    const int32_t status = tolva_aci_get_link_info(hw, false, &link);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Could not get link info - error: %d\n", "tolva_setup_phy_link_Pesvo", status);
        return status;
    }
    // Without media there is nothing to configure the types for, so the restart is sent with the
    // link-enable bit off.
    return (link.link_info & TOLVA_MEDIA_AVAILABLE) != 0 ? tolva_setup_phy_link_Pesvo(hw)
                                                         : tolva_aci_set_link_restart_an(hw, false);
}

}  // namespace

int32_t tolva_setup_link_Pesvo(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    if (NoPhyConfig(hw)) {
        return TOLVA_SUCCESS;
    }
    return tolva_setup_phy_link_speed(hw, Speed, Wait);
}

int32_t tolva_get_phy_firmware_version_Pesvo(tolva_hw* hw, uint16_t* Version)
{
    if (Version == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    // Succeeds without writing Version, so the caller's earlier value remains.
    if (NoPhyConfig(hw)) {
        return TOLVA_SUCCESS;
    }
    tolva_aci_phy_caps caps{};
    const int32_t status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_ACTIVE_CFG, &caps);
    if (status == TOLVA_SUCCESS) {
        *Version = caps.phy_fw_ver;
    }
    return status;
}

uint64_t tolva_get_supported_physical_layer_Pesvo(tolva_hw* hw)
{
    tolva_aci_phy_caps caps{};
    // Returns 0 for a failed query as well as for the platform without PHY configuration; a caller
    // cannot tell these from a PHY with no listed type.
    if (NoPhyConfig(hw) || tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_TOPO_CAP_MEDIA, &caps) != TOLVA_SUCCESS) {
        return 0;
    }
    return Collect(PHYSICAL_LAYER, caps.phy_type_low, caps.phy_type_high);
}

uint32_t tolva_get_media_type_Pesvo(tolva_hw* hw)
{
    if (tolva_update_link_info(hw) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Couldn't get link info.\n", __func__);
        return tolva_media_type_unknown;
    }
    tolva_link_status& link = hw->aci.link.link_info;
    const bool media = (link.link_info & TOLVA_MEDIA_AVAILABLE) != 0;
    // In these cases the value tolva_aci_get_link_info has just derived is used as it is. Only a
    // module whose link is down needs the estimate below.
    if (!media || (link.link_info & TOLVA_LINK_UP) != 0) {
        return hw->phy.media_type;
    }
    tolva_aci_phy_caps caps{};
    if (tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_TOPO_CAP_MEDIA, &caps) != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Couldn't get media type from PHY capabilities\n", __func__);
        return tolva_media_type_unknown;
    }
    // A link not up yet: the media of the fastest type the module offers.
    if (caps.phy_type_high != 0) {
        link.phy_type_high = HighestBit(caps.phy_type_high);
        link.phy_type_low = 0;
    } else if (caps.phy_type_low != 0) {
        link.phy_type_low = HighestBit(caps.phy_type_low);
        link.phy_type_high = 0;
    }
    hw->phy.media_type = tolva_get_media_type_from_phy_type(hw);
    return hw->phy.media_type;
}

int32_t tolva_setup_eee_Pesvo(tolva_hw* hw, bool Enable)
{
    return EditActiveConfig(hw, [&](const tolva_aci_phy_caps& Caps, tolva_aci_set_phy_cfg_data& Config) {
        // Enabling offers the EEE abilities of the types in the active configuration: 1000BASE_T
        // with 10GBASE_T gives 0x2 | 0x4 = 0x6. Disabling sends 0.
        Config.eee_cap = Enable ? static_cast<uint16_t>(Collect(EEE_ABILITY, Caps.phy_type_low, Caps.phy_type_high)) : 0;
    });
}

int32_t tolva_set_phy_power_Pesvo(tolva_hw* hw, bool On)
{
    return EditActiveConfig(hw, [&](const tolva_aci_phy_caps&, tolva_aci_set_phy_cfg_data& Config) {
        // Only the low-power bit changes: switching on clears it, switching off sets it.
        Config.caps = static_cast<uint8_t>(On ? Config.caps & ~TOLVA_PHY_CAPS_LOW_POWER
                                              : Config.caps | TOLVA_PHY_CAPS_LOW_POWER);
    });
}

int32_t tolva_enter_lplu_Pesvo(tolva_hw* hw)
{
    return EditActiveConfig(hw, [](const tolva_aci_phy_caps&, tolva_aci_set_phy_cfg_data& Config) {
        Config.low_power_ctrl_an |= 1u;
    });
}

// Sends the link-info command itself instead of calling tolva_aci_get_link_info, so the check
// leaves the cached link state, lse_ena and a pending refresh request untouched.
int32_t tolva_check_overtemp_Pesvo(tolva_hw* hw)
{
    tolva_aci_desc desc{};
    tolva_fill_default_direct_cmd_desc(&desc, TOLVA_ACI_OPC_GET_LINK_INFO);
    tolva_aci_byte(desc, 18) = 0;
    std::array<uint8_t, TOLVA_LINK_INFO_BYTES> answer{};
    const int32_t status = tolva_aci_send_cmd(hw, &desc, answer.data(), TOLVA_LINK_INFO_BYTES);
    // Byte 4 of the answer is the one tolva_aci_get_link_info stores as ext_info. A failed command
    // returns its own status, not an over-temperature error.
    if (status == TOLVA_SUCCESS && (answer[4] & TOLVA_EXT_PHY_TEMP_ALARM) != 0) {
        TOLVA_DEBUG("%s: PHY Temperature Alarm detected\n", __func__);
        return TOLVA_ERR_OVERTEMP;
    }
    return status;
}

int32_t tolva_init_phy_ops_Pesvo(tolva_hw* hw)
{
    tolva_phy_operations& phy = hw->phy.ops;
    phy.identify_sfp = tolva_identify_module_Pesvo;
    phy.reset = tolva_reset_phy_Pesvo;
    // Uses the wrapper that checks for media first, not tolva_setup_phy_link_Pesvo directly.
    phy.setup_link = PhySetupLink;
    // The third generation's speed step: the advertised speeds, then the link set-up.
    phy.setup_link_speed = tolva_setup_phy_link_speed_generic;
    phy.get_firmware_version = tolva_get_phy_firmware_version_Pesvo;
    phy.read_i2c_sff8472 = tolva_read_i2c_sff8472_Pesvo;
    phy.read_i2c_eeprom = tolva_read_i2c_eeprom_Pesvo;
    phy.write_i2c_eeprom = tolva_write_i2c_eeprom_Pesvo;
    phy.check_overtemp = tolva_check_overtemp_Pesvo;
    phy.enter_low_power_link = tolva_enter_lplu_Pesvo;
    // Power control is offered on copper only, so the pointer can be null and must be tested
    // before use. Finding the medium may send commands, so the ACI has to be working by now.
    phy.set_phy_power = tolva_get_media_type(hw) == tolva_media_type_copper ? tolva_set_phy_power_Pesvo : nullptr;
    // This model offers no direct register, MDI or single-byte I2C access; a null here tells
    // callers that the operation does not exist.
    phy.read_reg = nullptr;
    phy.write_reg = nullptr;
    phy.read_reg_mdi = nullptr;
    phy.write_reg_mdi = nullptr;
    phy.read_i2c_byte = nullptr;
    phy.write_i2c_byte = nullptr;
    phy.handle_link_alarm = nullptr;
    phy.i2c_bus_clear = nullptr;
    phy.read_i2c_byte_unlocked = nullptr;
    phy.write_i2c_byte_unlocked = nullptr;
    return tolva_identify_phy(hw);
}

// ======================================================================== flow control

int32_t tolva_cfg_phy_fc(tolva_hw* hw, tolva_aci_set_phy_cfg_data* Config, uint32_t Mode)
{
    if (Config == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    constexpr uint8_t PAUSE = TOLVA_PHY_CAPS_PAUSE_TX | TOLVA_PHY_CAPS_PAUSE_RX;
    uint8_t pause = 0;
    switch (Mode) {
    case tolva_fc_rx_pause:
        pause = TOLVA_PHY_CAPS_PAUSE_RX;
        break;
    case tolva_fc_tx_pause:
        pause = TOLVA_PHY_CAPS_PAUSE_TX;
        break;
    case tolva_fc_full:
        pause = PAUSE;
        break;
    case 4: {  // the pause abilities the port offers with its media
        tolva_aci_phy_caps caps{};
        const int32_t status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_TOPO_CAP_MEDIA, &caps);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        pause = caps.caps & PAUSE;
        break;
    }
    // Covers tolva_fc_none and any unlisted mode: pause stays 0, so both bits are cleared.
    default:
        break;
    }
    Config->caps = static_cast<uint8_t>((Config->caps & ~PAUSE) | pause);
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_fc_Pesvo(tolva_hw* hw)
{
    tolva_aci_phy_caps caps{};
    int32_t status = tolva_aci_get_phy_caps(hw, false, TOLVA_REPORT_ACTIVE_CFG, &caps);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_aci_set_phy_cfg_data config{};
    tolva_copy_phy_caps_to_cfg(&caps, &config);
    status = tolva_cfg_phy_fc(hw, &config, hw->fc.requested_mode);
    // When the pause bits already match, nothing is sent and the running link is not disturbed.
    if (status != TOLVA_SUCCESS || config.caps == caps.caps) {
        return status;
    }
    // Added only after the comparison above; earlier, it could make an unchanged configuration
    // look changed.
    config.caps |= TOLVA_PHY_CAPS_AUTO_LINK_UPDT;
    return tolva_aci_set_phy_cfg(hw, &config);
}

void tolva_fc_autoneg_Pesvo(tolva_hw* hw)
{
    tolva_link_status link{};
    const int32_t status = tolva_aci_get_link_info(hw, false, &link);
    bool negotiated = false;
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to get link info\n", __func__);
    } else if ((link.link_info & TOLVA_LINK_UP) == 0) {
        TOLVA_DEBUG("%s: The link is down\n", __func__);
    } else if ((link.an_info & TOLVA_AN_COMPLETED) == 0) {
        TOLVA_DEBUG("%s: Auto-Negotiation did not complete\n", __func__);
    } else {
        negotiated = true;
    }
    // Set on every path, so no result of an earlier negotiation lingers.
    hw->fc.fc_was_autonegged = negotiated ? 1 : 0;
    // Without a completed negotiation the requested mode applies. Otherwise current_mode keeps
    // what the link query took from the pause bits.
    if (!negotiated) {
        hw->fc.current_mode = hw->fc.requested_mode;
    }
}

// ======================================================================== reset

int32_t tolva_reset_hw_Pesvo(tolva_hw* hw)
{
    int32_t status = tolva_stop_adapter(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_clear_tx_pending(hw);
    if (hw->phy.ops.init != nullptr) {
        status = hw->phy.ops.init(hw);
        // A failed PHY initialisation is logged but does not stop the reset; status is set back to
        // success below, so it is not returned either.
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Failed to initialize PHY ops, STATUS = %d\n", __func__, status);
        }
    }
    status = TOLVA_SUCCESS;
    // Runs once, or once more when the double-reset flag is set. The flag is read into again
    // before it is cleared, so a single request gives one extra pass.
    for (bool again = true; again;) {
        const int32_t sync = tolva_acquire_swfw_sync(hw, hw->phy.phy_semaphore_mask);
        if (sync != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: semaphore failed with %d\n", __func__, sync);
            // Leaves at once: without the semaphore the reset bit is not written, and the address
            // set-up at the end is skipped.
            return TOLVA_ERR_SWFW_SYNC;
        }
        tolva_write_reg(hw, TOLVA_CTRL, tolva_read_reg(hw, TOLVA_CTRL) | CTRL_RST);
        // Pushes the register write out to the device before the semaphore is released.
        tolva_write_flush(hw);
        tolva_release_swfw_sync(hw, hw->phy.phy_semaphore_mask);
        bool done = false;
        // Up to ten reads, 1 microsecond apart, with the semaphore already released.
        for (int i = 0; i < 10 && !done; i++) {
            tolva_usec_delay(1);
            done = (tolva_read_reg(hw, TOLVA_CTRL) & CTRL_RST_MASK) == 0;
        }
        if (!done) {
            TOLVA_DEBUG("%s: Reset polling failed to complete.\n\n", __func__);
            // Recorded and not returned yet: the waits and the set-up below still run, and the
            // caller gets this error at the end, even if a second pass completes.
            status = TOLVA_ERR_RESET_FAILED;
        }
        if (NoPhyConfig(hw)) {
            tolva_msec_delay(FPGA_RESET_WAIT_MS);
        }
        tolva_msec_delay(100);
        again = (hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
        hw->mac.flags &= static_cast<uint8_t>(~TOLVA_FLAGS_DOUBLE_RESET_REQUIRED);
    }
    tolva_write_reg(hw, REG_RESET_CONFIG, RESET_CONFIG_VALUE);
    // The permanent address is read again once the reset is over, before tolva_init_rx_addrs sets
    // up the receive addresses.
    tolva_get_mac_addr(hw, hw->mac.perm_addr);
    hw->mac.num_rar_entries = RAR_ENTRIES;
    tolva_init_rx_addrs(hw);
    // Bit 0 of the register is kept as a 0 or 1 flag. Its address comes from tolva_mval, which
    // looks it up for the hardware at hand.
    hw->aci.link.fw_managed = (tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & 1u) != 0 ? 1 : 0;
    return status;
}

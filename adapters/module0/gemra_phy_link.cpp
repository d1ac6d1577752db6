// The `gemra` generic PHY layer's link half: copper set-ups per PHY family, Clause-28
// autonegotiation, forced speed and duplex, master/slave, D3 LPLU, downshift, polarity,
// cable length, PHY information, PHY resets, the wosk 3 script, the giske link-stall
// workaround and the generic copper link check. Every PHY access goes through the PHY
// read_reg and write_reg slots, so one routine serves every access scheme.
#include "adapters/module0/gemra_phy_link.h"

#include <array>
#include <initializer_list>
#include <utility>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

// Standard registers and bits.
constexpr uint32_t PHY_CONTROL = 0;
constexpr uint32_t PHY_STATUS = 1;
constexpr uint32_t PHY_AUTONEG_ADV = 4;
constexpr uint32_t PHY_1000T_CTRL = 9;
constexpr uint32_t PHY_1000T_STATUS = 10;
constexpr uint16_t MII_CR_RESET = 0x8000;
constexpr uint16_t MII_CR_LOOPBACK = 0x4000;
constexpr uint16_t MII_CR_SPEED_100 = 0x2000;
constexpr uint16_t MII_CR_AUTO_NEG_EN = 0x1000;
constexpr uint16_t MII_CR_RESTART_AUTO_NEG = 0x0200;
constexpr uint16_t MII_CR_FULL_DUPLEX = 0x0100;
constexpr uint16_t MII_CR_SPEED_1000 = 0x0040;
constexpr uint16_t MII_SR_AUTONEG_COMPLETE = 0x0020;
constexpr uint16_t MII_SR_LINK_STATUS = 0x0004;
constexpr uint16_t NWAY_AR_10T_HD = 0x0020;
constexpr uint16_t NWAY_AR_10T_FD = 0x0040;
constexpr uint16_t NWAY_AR_100TX_HD = 0x0080;
constexpr uint16_t NWAY_AR_100TX_FD = 0x0100;
constexpr uint16_t NWAY_AR_PAUSE = 0x0400;
constexpr uint16_t NWAY_AR_ASM_DIR = 0x0800;
constexpr uint16_t CR_1000T_HD_CAPS = 0x0100;
constexpr uint16_t CR_1000T_FD_CAPS = 0x0200;
constexpr uint16_t CR_1000T_MS_VALUE = 0x0800;
constexpr uint16_t CR_1000T_MS_ENABLE = 0x1000;
constexpr uint16_t SR_1000T_REMOTE_RX = 0x1000;
constexpr uint16_t SR_1000T_LOCAL_RX = 0x2000;
// MMD 7 register 0x20: the 2500 Mb/s advertisement of the vosh PHY.
constexpr uint32_t MMD7_MULTIGIG_CTRL = 0x70020;
constexpr uint16_t MMD7_ADVERTISE_2500 = 0x0080;
constexpr uint32_t VOSH_ID = 0x67C9DC00;

// Advertised speed/duplex bits.
constexpr uint16_t ADVERTISE_10_HALF = 0x01;
constexpr uint16_t ADVERTISE_10_FULL = 0x02;
constexpr uint16_t ADVERTISE_100_HALF = 0x04;
constexpr uint16_t ADVERTISE_100_FULL = 0x08;
constexpr uint16_t ADVERTISE_1000_HALF = 0x10;
constexpr uint16_t ADVERTISE_1000_FULL = 0x20;
constexpr uint16_t ADVERTISE_2500_HALF = 0x40;
constexpr uint16_t ADVERTISE_2500_FULL = 0x80;
// This is ADVERTISE_10_HALF | ADVERTISE_100_HALF (0x01 + 0x04), so one test of forced_speed_duplex
// finds half duplex at either speed.
constexpr uint8_t FORCED_HALF_DUPLEX = 0x05;
// This is ADVERTISE_100_HALF | ADVERTISE_100_FULL (0x04 + 0x08). A forced value with neither bit
// is taken as 10 Mb/s.
constexpr uint8_t FORCED_100 = 0x0C;

// Device control.
constexpr uint32_t CTRL_FD = 0x00000001;
constexpr uint32_t CTRL_ASDE = 0x00000020;
constexpr uint32_t CTRL_SPEED_MASK = 0x00000300;
constexpr uint32_t CTRL_SPEED_100 = 0x00000100;
constexpr uint32_t CTRL_FRCSPD = 0x00000800;
constexpr uint32_t CTRL_FRCDPX = 0x00001000;
constexpr uint32_t CTRL_PHY_RST = 0x80000000;

// M88 registers.
constexpr uint32_t M88_PHY_SPEC_CTRL = 16;
constexpr uint32_t M88_PHY_SPEC_STATUS = 17;
constexpr uint32_t M88_EXT_PHY_SPEC_CTRL = 20;
constexpr uint32_t M88_PAGE_SELECT = 22;
constexpr uint32_t M88_LED_CTRL = 24;
constexpr uint32_t M88_INDIRECT_ADDRESS = 29;
constexpr uint32_t M88_INDIRECT_DATA = 30;
constexpr uint16_t M88_PSCR_POLARITY_REVERSAL = 0x0002;
constexpr uint16_t M88_PSCR_MDI_MASK = 0x0060;
constexpr uint16_t M88_PSCR_MDIX = 0x0020;
constexpr uint16_t M88_PSCR_AUTO_1000 = 0x0040;
constexpr uint16_t M88_PSCR_AUTO = 0x0060;
// The jv PHYs use this same bit as their downshift enable, so gemra_copper_link_setup_m88 handles
// it in two places depending on the PHY type.
constexpr uint16_t M88_PSCR_ASSERT_CRS_ON_TX = 0x0800;
constexpr uint16_t M88_PSCR_DOWNSHIFT_MASK = 0x7000;
// The value carries bit 0x0800 as well as the field under M88_PSCR_DOWNSHIFT_MASK. Writing it
// therefore also sets the bit named M88_PSCR_ASSERT_CRS_ON_TX.
constexpr uint16_t M88_PSCR_DOWNSHIFT_6X = 0x5800;
constexpr uint16_t M88_PSSR_REV_POLARITY = 0x0002;
constexpr uint16_t M88_PSSR_DOWNSHIFT = 0x0020;
constexpr uint16_t M88_PSSR_MDIX = 0x0040;
constexpr uint16_t M88_PSSR_SPEED = 0xC000;
constexpr uint16_t M88_PSSR_1000MBS = 0x8000;
constexpr uint32_t M88_PSSR_CABLE_LENGTH_SHIFT = 7;
constexpr uint32_t M88_ID_E1000_JV = 0x01410CB1;
constexpr uint32_t M88_ID_CC0 = 0x01410CC0;
constexpr uint32_t M88_ID_C90 = 0x01410C90;
constexpr uint32_t M88_ID_EA0 = 0x01410EA0;
constexpr uint32_t M88_ID_CD0 = 0x01410CD0;
constexpr uint32_t M88_ID_LUMMET = 0x01410C00;

// wosk registers.
constexpr uint32_t WOSK_PORT_CONFIG = 16;
constexpr uint32_t WOSK_PORT_STATUS = 17;
constexpr uint32_t WOSK_PORT_CTRL = 18;
constexpr uint32_t WOSK_LINK_HEALTH = 19;
constexpr uint32_t WOSK_POWER_MGMT = 25;
constexpr uint32_t WOSK_PCS_INIT = 180;
constexpr uint16_t WOSK_PORT_CONFIG_SMART_SPEED = 0x0080;
constexpr uint16_t WOSK_PORT_CTRL_MDIX_MASK = 0x3000;
constexpr uint16_t WOSK_PORT_CTRL_FORCE_MDIX = 0x2000;
constexpr uint16_t WOSK_PORT_CTRL_AUTO_MDIX = 0x1000;
// This serves both as the mask of the speed field and as its 1000 Mb/s value: a wosk link is at
// 1000 Mb/s only when both bits are set.
constexpr uint16_t WOSK_PORT_STATUS_SPEED = 0xC000;
constexpr uint16_t WOSK_PORT_STATUS_MDIX = 0x0800;
constexpr uint16_t WOSK_PORT_STATUS_REV_POLARITY = 0x0002;
constexpr uint16_t WOSK_LINK_HEALTH_DOWNGRADED = 0x8000;
// Four bits, one for each wire pair. PolarityFrom reports a reversed cable as soon as one of them
// is set.
constexpr uint16_t WOSK_PCS_POLARITY_MASK = 0x0078;
constexpr uint16_t WOSK_PM_D3_LPLU = 0x0004;

// yalt registers.
constexpr uint32_t YALT_EXT_STATUS_CTRL = 16;
constexpr uint32_t YALT_SPECIAL_CTRL = 17;
constexpr uint32_t YALT_MDIX_CTRL = 28;
constexpr uint16_t YALT_ESC_POLARITY_REVERSED = 0x0100;
constexpr uint16_t YALT_PSC_AUTO_POLARITY_DISABLE = 0x0010;
constexpr uint16_t YALT_PSC_FORCE_POLARITY = 0x0020;
constexpr uint16_t YALT_PMC_AUTO_MDIX = 0x0080;
constexpr uint16_t YALT_PMC_FORCE_MDIX = 0x0040;
constexpr uint16_t YALT_PMC_MDIX_STATUS = 0x0020;

// gipru registers.
constexpr uint32_t GIPRU_CTRL_2 = 18;
constexpr uint32_t GIPRU_CONFIG = 22;
constexpr uint32_t GIPRU_STATUS_2 = 26;
constexpr uint32_t GIPRU_DIAGNOSTIC = 31;
constexpr uint16_t GIPRU_CTRL_2_MDIX_MASK = 0x0600;
constexpr uint16_t GIPRU_CTRL_2_FORCE_MDIX = 0x0200;
constexpr uint16_t GIPRU_CTRL_2_AUTO_MDIX = 0x0400;
constexpr uint16_t GIPRU_CONFIG_DOWNSHIFT_CRS = 0x0C00;
constexpr uint16_t GIPRU_CONFIG_BIT_15 = 0x8000;
constexpr uint16_t GIPRU_STATUS_2_REV_POLARITY = 0x0400;
constexpr uint16_t GIPRU_STATUS_2_MDIX = 0x0800;
constexpr uint16_t GIPRU_STATUS_2_SPEED = 0x0300;
constexpr uint16_t GIPRU_STATUS_2_1000 = 0x0200;
constexpr uint32_t GIPRU_CABLE_LENGTH_SHIFT = 2;
// The length field is eight bits wide and all ones means no measurement, so 254 is the largest
// length that can be reported.
constexpr uint16_t GIPRU_CABLE_LENGTH_UNKNOWN = 0xFF;

constexpr uint32_t REG_PHPM_JESKO = 0x0E14;
constexpr uint32_t PHPM_RESET_COMPLETE = 0x0100;
constexpr uint32_t GISKE_LINK_STALL_REGISTER = 776u * 32 + 16;
constexpr uint16_t UNKNOWN_CABLE_LENGTH = 255;

// Entry n is the lower bound and entry n + 1 the upper bound of code n. Seven entries therefore
// serve the six codes 0 to 5, and the last entry is only ever an upper bound.
constexpr std::array<uint16_t, 7> gemra_m88_cable_length_table = {0, 50, 80, 110, 140, 140, 255};
// Indexed by the gain code of one wire pair. The lengths do not rise steadily with the code, so
// gemra_get_cable_length_wosk_2 compares table values and not codes. The last entry, 124, is also
// the largest, which makes its index a valid start for the search for the smallest.
constexpr std::array<uint16_t, 113> gemra_wosk_2_cable_length_table = {
    0,  0,  0,  0,  0,  0,  0,  0,  3,  5,  8,  11, 13,  16,  18,  21,  0,   0,   0,   3,   6,   10,  13,
    16, 19, 23, 26, 29, 32, 35, 38, 41, 6,  10, 14, 18,  22,  26,  30,  33,  37,  41,  44,  48,  51,  54,
    58, 61, 21, 26, 31, 35, 40, 44, 49, 53, 57, 61, 65,  68,  72,  75,  79,  82,  40,  45,  51,  56,  61,
    66, 70, 75, 79, 83, 87, 91, 94, 98, 101, 104, 60, 66, 72, 77, 82, 87, 92, 96, 100, 104, 108, 111, 114,
    117, 119, 121, 83, 89, 95, 100, 105, 109, 113, 116, 119, 122, 124, 104, 109, 114, 118, 121, 124};
// One register for each of the four wire pairs. The averaging in gemra_get_cable_length_wosk_2
// divides by 2 because it drops two of exactly four readings, so a change in the count here needs
// a change there.
constexpr std::array<uint32_t, 4> WOSK_2_AGC_REGISTERS = {0x11B1, 0x12B1, 0x14B1, 0x18B1};
constexpr uint32_t WOSK_2_AGC_CODE_SHIFT = 9;
constexpr uint16_t WOSK_2_AGC_RANGE = 15;

// The M88 PHYs whose forced link needs no DSP reset and keeps register 20 and 16 alone.
constexpr uint32_t M88_QUIET_FORCE_IDS[] = {0x01410DC0, 0x01410DD0, 0x01410DF0, M88_ID_C90,
                                            M88_ID_EA0, M88_ID_LUMMET, VOSH_ID};

constexpr std::pair<uint16_t, uint16_t> WOSK3_INIT_SCRIPT[] = {
    {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0}, {0x2011, 0x0000},
    {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4}, {0x0000, 0x0140}, {0x1F30, 0x1606},
    {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
    {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F77, 0x1DEC}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
    {0x1796, 0x0008}, {0x1798, 0xD008}, {0x1898, 0xD918}, {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
    {0x0014, 0x0045}, {0x0000, 0x1340},
};
// The script must be kept whole and in order; this check stops the build when an entry is lost or
// added by accident.
static_assert(std::size(WOSK3_INIT_SCRIPT) == 32);

// Neither this nor Write tests its slot. A routine that may run before the slots are filled must
// test read_reg itself, as gemra_phy_has_link_generic, gemra_phy_sw_reset_generic and
// gemra_set_d3_lplu_state_in do.
int32_t Read(gemra_hw* hw, uint32_t reg, uint16_t* value) { return hw->phy.ops.read_reg(hw, reg, value); }
int32_t Write(gemra_hw* hw, uint32_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); }

// Read a register, clear and set bits, write it back.
int32_t Modify(gemra_hw* hw, uint32_t reg, uint16_t clear, uint16_t set)
{
    uint16_t value = 0;
    const int32_t status = Read(hw, reg, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return Write(hw, reg, static_cast<uint16_t>((value & ~clear) | set));
}

// The messages name the routine that asked (Caller).
int32_t Commit(gemra_hw* hw, const char* Caller)
{
    const int32_t status = hw->phy.ops.commit != nullptr ? hw->phy.ops.commit(hw) : GEMRA_SUCCESS;
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error committing the PHY changes\n", Caller);
    }
    return status;
}

// Like Commit, it treats an empty slot as success; callers go on as if the reset had been done.
int32_t ResetPhy(gemra_hw* hw, const char* Caller)
{
    const int32_t status = hw->phy.ops.reset != nullptr ? hw->phy.ops.reset(hw) : GEMRA_SUCCESS;
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error resetting the PHY.\n", Caller);
    }
    return status;
}

void Wait(uint32_t usec)
{
    // Long waits go to msec_delay in whole milliseconds and the remainder is dropped: 100000
    // becomes 100 ms, 1500 becomes 1 ms, and 999 stays a microsecond delay.
    if (usec >= 1000) {
        msec_delay(usec / 1000);
    } else {
        usec_delay(usec);
    }
}

bool IdIn(uint32_t id, std::initializer_list<uint32_t> ids)
{
    for (uint32_t candidate : ids) {
        if (candidate == id) {
            return true;
        }
    }
    return false;
}

bool QuietForce(uint32_t id)
{
    for (uint32_t candidate : M88_QUIET_FORCE_IDS) {
        if (candidate == id) {
            return true;
        }
    }
    return false;
}

// The wait of a forced link: 20 polls 100 ms apart, a note when they pass, then 20 more.
int32_t WaitForcedLink(gemra_hw* hw, const char* message, const char* Caller)
{
    if (!hw->phy.autoneg_wait_to_complete) {
        return GEMRA_SUCCESS;
    }
    GEMRA_DEBUG(message, Caller);
    bool link = false;
    int32_t status = gemra_phy_has_link_generic(hw, 20, 100000, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (!link) {
        GEMRA_DEBUG("%s: Link taking longer than expected.\n", Caller);
    }
    // When the first round found the link, this call returns after its first good read, so the
    // second round costs time only while the link is still down.
    return gemra_phy_has_link_generic(hw, 20, 100000, &link);
}

// Register 0 with the forced speed and duplex of the MAC settings.
int32_t ForceControl(gemra_hw* hw)
{
    uint16_t control = 0;
    const int32_t status = Read(hw, PHY_CONTROL, &control);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_phy_force_speed_duplex_setup(hw, &control);
    return Write(hw, PHY_CONTROL, control);
}

// PHY information needs a link: checked once, without waiting.
int32_t NeedLink(gemra_hw* hw, const char* Caller)
{
    bool link = false;
    const int32_t status = gemra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The information routines chain on this status, so a link that is down ends them with
    // GEMRA_ERR_CONFIG before they read status bits that have no meaning yet.
    if (!link) {
        GEMRA_DEBUG("%s: Phy info is only valid if link is up\n", Caller);
        return GEMRA_ERR_CONFIG;
    }
    return GEMRA_SUCCESS;
}

// At 1000 Mb/s: the cable length through its slot and the receiver states; otherwise
// both undefined.
int32_t GigabitInfo(gemra_hw* hw, bool gigabit)
{
    gemra_phy_info& phy = hw->phy;
    if (!gigabit) {
        phy.cable_length = UNKNOWN_CABLE_LENGTH;
        phy.local_rx = gemra_1000t_rx_status_undefined;
        phy.remote_rx = gemra_1000t_rx_status_undefined;
        return GEMRA_SUCCESS;
    }
    // With an empty slot the stored cable length is left as it was, and the receiver states are
    // still filled in.
    int32_t status = phy.ops.get_cable_length != nullptr ? phy.ops.get_cable_length(hw) : GEMRA_SUCCESS;
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    uint16_t value = 0;
    status = Read(hw, PHY_1000T_STATUS, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    phy.local_rx = (value & SR_1000T_LOCAL_RX) != 0 ? gemra_1000t_rx_status_ok : gemra_1000t_rx_status_not_ok;
    phy.remote_rx = (value & SR_1000T_REMOTE_RX) != 0 ? gemra_1000t_rx_status_ok : gemra_1000t_rx_status_not_ok;
    return GEMRA_SUCCESS;
}

// The polarity a register bit reports.
int32_t PolarityFrom(gemra_hw* hw, uint32_t reg, uint16_t mask)
{
    uint16_t value = 0;
    const int32_t status = Read(hw, reg, &value);
    if (status == GEMRA_SUCCESS) {
        hw->phy.cable_polarity = (value & mask) != 0 ? gemra_rev_polarity_reversed : gemra_rev_polarity_normal;
    }
    return status;
}

// A length in metres from the length register and its unit register (hundredths of a
// metre unless bit 10 says metres).
void SetMeasuredLength(gemra_hw* hw, uint16_t length, uint16_t unit)
{
    // A length of 4250 with bit 10 of the unit clear gives 42 metres, the fraction dropped; with
    // the bit set, a length of 42 is taken as it is. This is one measurement and not a range, so
    // the minimum and maximum get the same value.
    const uint16_t metres = (unit & 0x0400) != 0 ? length : static_cast<uint16_t>(length / 100);
    hw->phy.cable_length = metres;
    hw->phy.min_cable_length = metres;
    hw->phy.max_cable_length = metres;
}

// Turns the three-bit code at bits 7 to 9 into a range and its middle. A register value of 0x0100
// gives code 2, hence 80 to 110 metres and a cable length of 95.
int32_t M88CableCode(gemra_hw* hw, uint32_t reg)
{
    uint16_t value = 0;
    const int32_t status = Read(hw, reg, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint32_t code = (value >> M88_PSSR_CABLE_LENGTH_SHIFT) & 0x7;
    // The code needs a following entry as its upper bound. With seven entries the limit is 5, so
    // codes 6 and 7 are refused before they can index past the table.
    if (code > gemra_m88_cable_length_table.size() - 2) {
        return GEMRA_ERR_PHY;
    }
    gemra_phy_info& phy = hw->phy;
    phy.min_cable_length = gemra_m88_cable_length_table[code];
    phy.max_cable_length = gemra_m88_cable_length_table[code + 1];
    phy.cable_length = static_cast<uint16_t>((phy.min_cable_length + phy.max_cable_length) / 2);
    return GEMRA_SUCCESS;
}

// Run Access on another page of register 22 and put the old page back.
template <typename ACCESS>
int32_t OnPage(gemra_hw* hw, uint16_t page, ACCESS Access)
{
    uint16_t saved = 0;
    int32_t status = Read(hw, M88_PAGE_SELECT, &saved);
    // Access runs only after the old page was saved and the new one selected; a failure of either
    // step ends the routine below.
    if (status == GEMRA_SUCCESS) {
        status = Write(hw, M88_PAGE_SELECT, page);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The old page goes back whatever the access found, so that later accesses reach the
    // registers they mean; the access's own failure comes first.
    status = Access();
    const int32_t restored = Write(hw, M88_PAGE_SELECT, saved);
    return status != GEMRA_SUCCESS ? status : restored;
}

// A forced link of a PHY that leaves automatic crossover: its MDI register, the bits that
// clear, and the two notes it prints.
struct FIXED_MDI {
    uint32_t Register;
    uint16_t AutoBits;
    const char* Note;
    const char* Waiting;
};

// Forces speed and duplex first, then clears the automatic crossover bits, since crossover
// detection belongs to negotiation and a forced link runs without it. Mdi.Note must take a %s and
// then a %X, for Caller and the value written; Mdi.Waiting takes only the %s.
int32_t ForceWithFixedMdi(gemra_hw* hw, FIXED_MDI Mdi, const char* Caller)
{
    int32_t status = ForceControl(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    uint16_t data = 0;
    status = Read(hw, Mdi.Register, &data);
    if (status == GEMRA_SUCCESS) {
        data &= static_cast<uint16_t>(~Mdi.AutoBits);
        status = Write(hw, Mdi.Register, data);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG(Mdi.Note, Caller, data);
    usec_delay(1);
    return WaitForcedLink(hw, Mdi.Waiting, Caller);
}

// Where a PHY's status register shows MDI-X and 1000 Mb/s.
struct STATUS_BITS {
    uint32_t Register;
    uint16_t Mdix;
    uint16_t SpeedMask;
    uint16_t Gigabit;
};

// The information of the PHYs that always correct the polarity: the polarity, MDI-X and,
// at 1000 Mb/s, the cable and receivers.
int32_t CorrectingPhyInfo(gemra_hw* hw, const char* Caller, int32_t (*CheckPolarity)(gemra_hw*), STATUS_BITS Bits)
{
    int32_t status = NeedLink(hw, Caller);
    hw->phy.polarity_correction = true;
    uint16_t value = 0;
    if (status == GEMRA_SUCCESS) {
        status = CheckPolarity(hw);
    }
    if (status == GEMRA_SUCCESS) {
        status = Read(hw, Bits.Register, &value);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    hw->phy.is_mdix = (value & Bits.Mdix) != 0;
    // For the gipru bits, a value of 0x0A00 has 0x0800 set, so MDI-X is true, and 0x0A00 & 0x0300
    // is 0x0200, the 1000 Mb/s pattern.
    return GigabitInfo(hw, (value & Bits.SpeedMask) == Bits.Gigabit);
}

}  // namespace

// ---- master/slave and the copper set-ups ----

int32_t gemra_set_master_slave_mode(gemra_hw* hw)
{
    uint16_t control = 0;
    const int32_t status = Read(hw, PHY_1000T_CTRL, &control);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_phy_info& phy = hw->phy;
    phy.saved_ms_type = (control & CR_1000T_MS_ENABLE) == 0  ? gemra_ms_auto
                        : (control & CR_1000T_MS_VALUE) != 0 ? gemra_ms_force_master
                                                             : gemra_ms_force_slave;
    switch (phy.ms_type) {
    case gemra_ms_force_master:
        control |= CR_1000T_MS_ENABLE | CR_1000T_MS_VALUE;
        break;
    case gemra_ms_force_slave:
        control = static_cast<uint16_t>((control | CR_1000T_MS_ENABLE) & ~CR_1000T_MS_VALUE);
        break;
    case gemra_ms_auto:
        // Only the enable bit needs clearing: the value bit has no effect without it, and the
        // decoding above tests the enable bit first for the same reason.
        control &= static_cast<uint16_t>(~CR_1000T_MS_ENABLE);
        break;
    // Any other ms_type leaves the setting as the PHY has it; the register is written back
    // unchanged.
    default:
        break;
    }
    return Write(hw, PHY_1000T_CTRL, control);
}

int32_t gemra_copper_link_setup_m88(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    // With reset_disable set the PHY keeps its present configuration. These settings take effect
    // only through a commit or reset, so the whole set-up is skipped and reported as success.
    if (phy.reset_disable) {
        return GEMRA_SUCCESS;
    }
    uint16_t data = 0;
    int32_t status = Read(hw, M88_PHY_SPEC_CTRL, &data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // On a jv PHY the bit is left as read here and handled below, where it stands for downshift.
    if (phy.type != gemra_phy_jv) {
        data |= M88_PSCR_ASSERT_CRS_ON_TX;
    }
    data &= static_cast<uint16_t>(~M88_PSCR_MDI_MASK);
    data |= phy.mdix == GEMRA_MDIX_MDI         ? 0
            : phy.mdix == GEMRA_MDIX_MDIX      ? M88_PSCR_MDIX
            : phy.mdix == GEMRA_MDIX_AUTO_1000 ? M88_PSCR_AUTO_1000
                                               : M88_PSCR_AUTO;
    data = static_cast<uint16_t>((data & ~M88_PSCR_POLARITY_REVERSAL) |
                                 (phy.disable_polarity_correction ? M88_PSCR_POLARITY_REVERSAL : 0));
    if (phy.type == gemra_phy_jv) {
        // For this id the bit is first written clear and committed. The full value, with the bit
        // set, follows and is committed further down, so the PHY takes up the two states one after
        // the other.
        if (phy.id == M88_ID_E1000_JV) {
            status = Write(hw, M88_PHY_SPEC_CTRL, static_cast<uint16_t>(data & ~M88_PSCR_ASSERT_CRS_ON_TX));
            if (status == GEMRA_SUCCESS) {
                status = Commit(hw, __func__);
            }
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        }
        data |= M88_PSCR_ASSERT_CRS_ON_TX;  // the jv PHY's downshift enable
    }
    status = Write(hw, M88_PHY_SPEC_CTRL, data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Only the older revisions of the plain M88 type need this register changed. A value of 0x0C60
    // becomes 0x0170 in the usual case and 0x0870 for revision 2 of M88_ID_CC0, whose narrower
    // clear mask also leaves bit 0x0100 as it was.
    if (phy.type == gemra_phy_m88 && phy.revision <= 3 && phy.id != M88_ID_E1000_JV) {
        const bool cc0Rev2 = phy.revision == 2 && phy.id == M88_ID_CC0;
        status = Modify(hw, M88_EXT_PHY_SPEC_CTRL, cc0Rev2 ? 0x0E00 : 0x0F00, cc0Rev2 ? 0x0870 : 0x0170);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    if (phy.id == M88_ID_E1000_JV && phy.type == gemra_phy_jv) {
        // Registers 29 and 30 work as a pair: the first selects an internal location and the
        // second carries its data, so the address must be written first.
        status = Write(hw, M88_INDIRECT_ADDRESS, 0x0003);
        if (status == GEMRA_SUCCESS) {
            status = Write(hw, M88_INDIRECT_DATA, 0x0000);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // Register 16 and the other settings written above are only pending until this commit, so it
    // has to follow all of them.
    status = Commit(hw, __func__);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (phy.type == gemra_phy_giske) {
        // This change is made after the commit, and its status becomes the result of the whole
        // set-up.
        return Modify(hw, M88_EXT_PHY_SPEC_CTRL, 0x001C, 0x0020);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_copper_link_setup_m88_gen2(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (phy.reset_disable) {
        return GEMRA_SUCCESS;
    }
    uint16_t data = 0;
    int32_t status = Read(hw, M88_PHY_SPEC_CTRL, &data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    data &= static_cast<uint16_t>(~(M88_PSCR_MDI_MASK | M88_PSCR_POLARITY_REVERSAL));
    switch (phy.mdix) {
    case GEMRA_MDIX_MDI:
        break;
    case GEMRA_MDIX_MDIX:
        data |= M88_PSCR_MDIX;
        break;
    case GEMRA_MDIX_AUTO_1000:
        // M88_ID_C90 gets full automatic crossover where the other PHYs get the variant for 1000
        // Mb/s.
        data |= phy.id == M88_ID_C90 ? M88_PSCR_AUTO : M88_PSCR_AUTO_1000;
        break;
    default:
        data |= M88_PSCR_AUTO;
        break;
    }
    if (phy.disable_polarity_correction) {
        data |= M88_PSCR_POLARITY_REVERSAL;
    }
    // This PHY is given the value with 0x0800 clear and a commit of its own before the final
    // value, which sets that bit through M88_PSCR_DOWNSHIFT_6X.
    if (phy.id == M88_ID_EA0) {
        status = Write(hw, M88_PHY_SPEC_CTRL, static_cast<uint16_t>(data & ~M88_PSCR_ASSERT_CRS_ON_TX));
        if (status == GEMRA_SUCCESS) {
            status = Commit(hw, __func__);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // The old downshift field is cleared before the new one goes in, or stale bits would mix with
    // it: 0x3060 becomes 0x0060 and then 0x5860.
    data = static_cast<uint16_t>((data & ~M88_PSCR_DOWNSHIFT_MASK) | M88_PSCR_DOWNSHIFT_6X);
    status = Write(hw, M88_PHY_SPEC_CTRL, data);
    if (status == GEMRA_SUCCESS) {
        status = Commit(hw, __func__);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Master or slave is set after the commit, in a register separate from the ones above.
    // Negotiation reads it, so it has to be in place before gemra_copper_link_autoneg restarts
    // negotiation.
    return gemra_set_master_slave_mode(hw);
}

int32_t gemra_copper_link_setup_wosk(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (phy.reset_disable) {
        return GEMRA_SUCCESS;
    }
    // The reset comes first because it would undo settings written before it, and the PHY gets 100
    // ms to recover before it is configured.
    int32_t status = ResetPhy(hw, __func__);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    msec_delay(100);
    // D3 low power link-up is switched off here only for the first wosk type, while the D0 state
    // below is switched off for every type that fills the slot. An empty slot is passed over in
    // both cases.
    if (phy.type == gemra_phy_wosk) {
        status = phy.ops.set_d3_lplu_state != nullptr ? phy.ops.set_d3_lplu_state(hw, false) : GEMRA_SUCCESS;
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error Disabling LPLU D3\n", __func__);
            return status;
        }
    }
    if (phy.ops.set_d0_lplu_state != nullptr) {
        status = phy.ops.set_d0_lplu_state(hw, false);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error Disabling LPLU D0\n", __func__);
            return status;
        }
    }
    const uint16_t mdix = phy.mdix == GEMRA_MDIX_MDI    ? 0
                          : phy.mdix == GEMRA_MDIX_MDIX ? WOSK_PORT_CTRL_FORCE_MDIX
                                                        : WOSK_PORT_CTRL_AUTO_MDIX;
    status = Modify(hw, WOSK_PORT_CTRL, WOSK_PORT_CTRL_MDIX_MASK, mdix);
    // Smart speed and master/slave concern a negotiated link, so a forced link is finished once
    // the crossover mode is set.
    if (status != GEMRA_SUCCESS || !hw->mac.autoneg) {
        return status;
    }
    // The comparison is exact: it holds only when 1000 Mb/s full duplex is the sole advertised
    // mode (0x20). There is then no lower speed to fall back to, so smart speed is turned off.
    if (phy.autoneg_advertised == ADVERTISE_1000_FULL) {
        status = Modify(hw, WOSK_PORT_CONFIG, WOSK_PORT_CONFIG_SMART_SPEED, 0);
        if (status == GEMRA_SUCCESS) {
            status = Modify(hw, PHY_1000T_CTRL, CR_1000T_MS_ENABLE, 0);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // After the branch above the enable bit is already clear, so this call records gemra_ms_auto
    // in saved_ms_type before it applies ms_type.
    return gemra_set_master_slave_mode(hw);
}

int32_t gemra_copper_link_setup_gipru(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (phy.reset_disable) {
        return GEMRA_SUCCESS;
    }
    int32_t status = GEMRA_SUCCESS;
    // Only gemra_phy_fetru is reset here, and before its registers are written, so that the reset
    // cannot undo them.
    if (phy.type == gemra_phy_fetru) {
        status = ResetPhy(hw, __func__);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    const bool bit15 = phy.type != gemra_phy_givon && phy.type != gemra_phy_jarnu;
    // Givon and jarnu get 0x0C00 set; the other types get 0x8C00. Nothing is cleared, so the rest
    // of the register stays as the PHY had it.
    status = Modify(hw, GIPRU_CONFIG, 0, GIPRU_CONFIG_DOWNSHIFT_CRS | (bit15 ? GIPRU_CONFIG_BIT_15 : 0));
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint16_t mdix = phy.mdix == GEMRA_MDIX_MDI    ? 0
                          : phy.mdix == GEMRA_MDIX_MDIX ? GIPRU_CTRL_2_FORCE_MDIX
                                                        : GIPRU_CTRL_2_AUTO_MDIX;
    status = Modify(hw, GIPRU_CTRL_2, GIPRU_CTRL_2_MDIX_MASK, mdix);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return gemra_set_master_slave_mode(hw);
}

// ---- autonegotiation ----

int32_t gemra_phy_setup_autoneg(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    phy.autoneg_advertised &= phy.autoneg_mask;
    uint16_t advertisement = 0;
    int32_t status = Read(hw, PHY_AUTONEG_ADV, &advertisement);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The mask of what the PHY can do decides whether the register is handled, not what is
    // advertised now. If 1000 Mb/s has been dropped from the advertised modes, the register must
    // still be written to withdraw it.
    const bool gigabit = (phy.autoneg_mask & ADVERTISE_1000_FULL) != 0;
    // The 2500 Mb/s register is touched only on VOSH_ID, whatever the mask says for other PHYs.
    const bool multigig = (phy.autoneg_mask & ADVERTISE_2500_FULL) != 0 && phy.id == VOSH_ID;
    uint16_t gigabitControl = 0;
    uint16_t multigigControl = 0;
    if (gigabit && (status = Read(hw, PHY_1000T_CTRL, &gigabitControl)) != GEMRA_SUCCESS) {
        return status;
    }
    if (multigig && (status = Read(hw, MMD7_MULTIGIG_CTRL, &multigigControl)) != GEMRA_SUCCESS) {
        return status;
    }
    // The old speed bits are cleared before the wanted ones go in, so that modes from an earlier
    // set-up do not linger. The remaining bits are preserved.
    advertisement &= static_cast<uint16_t>(~(NWAY_AR_10T_HD | NWAY_AR_10T_FD | NWAY_AR_100TX_HD | NWAY_AR_100TX_FD));
    gigabitControl &= static_cast<uint16_t>(~(CR_1000T_HD_CAPS | CR_1000T_FD_CAPS));
    GEMRA_DEBUG("%s: autoneg_advertised %x\n", __func__, phy.autoneg_advertised);
    const uint16_t advertised = phy.autoneg_advertised;
    if ((advertised & ADVERTISE_10_HALF) != 0) {
        GEMRA_DEBUG("%s: Advertise 10mb Half duplex\n", __func__);
        advertisement |= NWAY_AR_10T_HD;
    }
    if ((advertised & ADVERTISE_10_FULL) != 0) {
        GEMRA_DEBUG("%s: Advertise 10mb Full duplex\n", __func__);
        advertisement |= NWAY_AR_10T_FD;
    }
    if ((advertised & ADVERTISE_100_HALF) != 0) {
        GEMRA_DEBUG("%s: Advertise 100mb Half duplex\n", __func__);
        advertisement |= NWAY_AR_100TX_HD;
    }
    if ((advertised & ADVERTISE_100_FULL) != 0) {
        GEMRA_DEBUG("%s: Advertise 100mb Full duplex\n", __func__);
        advertisement |= NWAY_AR_100TX_FD;
    }
    // Half duplex at 1000 Mb/s is only noted. The clearing above has already removed its
    // capability bit, so it is never advertised.
    if ((advertised & ADVERTISE_1000_HALF) != 0) {
        GEMRA_DEBUG("%s: Advertise 1000mb Half duplex request denied!\n", __func__);
    }
    if ((advertised & ADVERTISE_1000_FULL) != 0) {
        GEMRA_DEBUG("%s: Advertise 1000mb Full duplex\n", __func__);
        gigabitControl |= CR_1000T_FD_CAPS;
    }
    if ((advertised & ADVERTISE_2500_HALF) != 0) {
        GEMRA_DEBUG("%s: Advertise 2500mb Half duplex request denied!\n", __func__);
    }
    if ((advertised & ADVERTISE_2500_FULL) != 0) {
        GEMRA_DEBUG("%s: Advertise 2500mb Full duplex\n", __func__);
        multigigControl |= MMD7_ADVERTISE_2500;
    } else {
        multigigControl &= static_cast<uint16_t>(~MMD7_ADVERTISE_2500);
    }
    switch (hw->fc.current_mode) {
    case gemra_fc_none:
        advertisement &= static_cast<uint16_t>(~(NWAY_AR_ASM_DIR | NWAY_AR_PAUSE));
        break;
    // The two pause bits cannot say "receive only", so receive pause advertises the same as full
    // flow control and the real mode is settled after the link is up.
    case gemra_fc_rx_pause:
    case gemra_fc_full:
        advertisement |= NWAY_AR_ASM_DIR | NWAY_AR_PAUSE;
        break;
    // Asymmetric direction without symmetric pause tells the partner that this side only wants to
    // send pause frames. An old PAUSE bit must go, or it would read as full support.
    case gemra_fc_tx_pause:
        advertisement = static_cast<uint16_t>((advertisement | NWAY_AR_ASM_DIR) & ~NWAY_AR_PAUSE);
        break;
    default:
        GEMRA_DEBUG("%s: Flow control param set incorrectly\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    status = Write(hw, PHY_AUTONEG_ADV, advertisement);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG("%s: Auto-Neg Advertising %x\n", __func__, advertisement);
    if (gigabit && (status = Write(hw, PHY_1000T_CTRL, gigabitControl)) != GEMRA_SUCCESS) {
        return status;
    }
    if (multigig) {
        status = Write(hw, MMD7_MULTIGIG_CTRL, multigigControl);
    }
    return status;
}

// Polls for up to 45 rounds 100 ms apart, about 4.5 s. Running out of rounds returns
// GEMRA_SUCCESS, so a missing partner does not fail the set-up; a non-success result means a
// register read failed.
int32_t gemra_wait_autoneg(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = GEMRA_SUCCESS;
    for (uint32_t round = 0; round < 45; round++) {
        uint16_t value = 0;
        status = Read(hw, PHY_STATUS, &value);
        if (status != GEMRA_SUCCESS) {
            break;
        }
        status = Read(hw, PHY_STATUS, &value);  // the status bits latch: the second read is current
        if (status != GEMRA_SUCCESS || (value & MII_SR_AUTONEG_COMPLETE) != 0) {
            break;
        }
        msec_delay(100);
    }
    return status;
}

int32_t gemra_copper_link_autoneg(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    phy.autoneg_advertised &= phy.autoneg_mask;
    // An empty choice means everything the PHY supports: with a mask of 0x2F, a request for 0x80
    // alone masks to 0 and becomes 0x2F.
    if (phy.autoneg_advertised == 0) {
        phy.autoneg_advertised = phy.autoneg_mask;
    }
    GEMRA_DEBUG("%s: Reconfiguring auto-neg advertisement params\n", __func__);
    int32_t status = gemra_phy_setup_autoneg(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error Setting up Auto-Negotiation\n", __func__);
        return status;
    }
    GEMRA_DEBUG("%s: Restarting Auto-Neg\n", __func__);
    // The advertisement registers must be written before this, since restarting is what sends them
    // to the partner. Enable and restart are set together, so it also works when the PHY was last
    // forced.
    status = Modify(hw, PHY_CONTROL, 0, MII_CR_AUTO_NEG_EN | MII_CR_RESTART_AUTO_NEG);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (phy.autoneg_wait_to_complete) {
        status = gemra_wait_autoneg(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error while waiting for autoneg to complete\n", __func__);
            return status;
        }
    }
    // Makes gemra_check_for_copper_link_generic look at the PHY again: the restart has dropped the
    // link, and its new speed and flow control are not known yet.
    hw->mac.get_link_status = true;
    return status;
}

// Polls the link bit up to iterations times with usec_interval between tries, leaving at the first
// good reading. With zero iterations it reports no link without touching the PHY. Success says
// something about the link only when the returned status is GEMRA_SUCCESS, so callers test the
// status first.
int32_t gemra_phy_has_link_generic(gemra_hw* hw, uint32_t iterations, uint32_t usec_interval, bool* success)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        *success = false;
        return GEMRA_SUCCESS;
    }
    int32_t status = GEMRA_SUCCESS;
    uint32_t round = 0;
    for (; round < iterations; round++) {
        uint16_t value = 0;
        // The link bit latches low: this first read returns and clears a past link loss, and the
        // second one below shows the present state. A failure here uses up one round and is not
        // returned, unlike a failure of the second read.
        if (Read(hw, PHY_STATUS, &value) != GEMRA_SUCCESS) {
            // A PHY busy with a reset or autonegotiation may refuse a read: try again later.
            Wait(usec_interval);
            continue;
        }
        status = Read(hw, PHY_STATUS, &value);
        if (status != GEMRA_SUCCESS || (value & MII_SR_LINK_STATUS) != 0) {
            break;
        }
        Wait(usec_interval);
    }
    *success = round < iterations;
    return status;
}

int32_t gemra_setup_copper_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = GEMRA_SUCCESS;
    // With negotiation on, the PHY settles speed and duplex with its partner; otherwise they come
    // from forced_speed_duplex through the PHY's own slot, and an empty slot counts as success.
    if (hw->mac.autoneg) {
        status = gemra_copper_link_autoneg(hw);
    } else {
        GEMRA_DEBUG("%s: Forcing Speed and Duplex\n", __func__);
        status = hw->phy.ops.force_speed_duplex != nullptr ? hw->phy.ops.force_speed_duplex(hw) : GEMRA_SUCCESS;
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error Forcing Speed and Duplex\n", __func__);
        }
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    bool link = false;
    // This is a quick look, ten polls 10 microseconds apart, and not a wait for the link.
    status = gemra_phy_has_link_generic(hw, 10, 10, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // A link that is not up yet is no failure. After negotiation get_link_status is still set, so
    // gemra_check_for_copper_link_generic does the two steps below once the link appears.
    if (!link) {
        GEMRA_DEBUG("%s: Unable to establish link!!!\n", __func__);
        return GEMRA_SUCCESS;
    }
    GEMRA_DEBUG("%s: Valid link established!!!\n", __func__);
    // The collision distance and flow control depend on the speed and duplex the link came up
    // with, so they are set only now.
    gemra_config_collision_dist(hw);
    return gemra_config_fc_after_link_up_generic(hw);
}

// ---- forced speed and duplex ----

void gemra_phy_force_speed_duplex_setup(gemra_hw* hw, uint16_t* phy_ctrl)
{
    GEMRA_TRACE();
    // Pause is agreed through negotiation, and a forced link has none.
    hw->fc.current_mode = gemra_fc_none;
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    // The speed field is emptied here and only 100 Mb/s fills it below; 10 Mb/s is the field left
    // at zero. Automatic speed detection is switched off so that it cannot override the forced
    // speed.
    ctrl = (ctrl | CTRL_FRCSPD | CTRL_FRCDPX) & ~(CTRL_ASDE | CTRL_SPEED_MASK);
    *phy_ctrl &= static_cast<uint16_t>(~MII_CR_AUTO_NEG_EN);
    const uint8_t forced = hw->mac.forced_speed_duplex;
    if ((forced & FORCED_HALF_DUPLEX) == 0) {
        ctrl |= CTRL_FD;
        *phy_ctrl |= MII_CR_FULL_DUPLEX;
        GEMRA_DEBUG("%s: Full Duplex\n", __func__);
    } else {
        ctrl &= ~CTRL_FD;
        *phy_ctrl &= static_cast<uint16_t>(~MII_CR_FULL_DUPLEX);
        GEMRA_DEBUG("%s: Half Duplex\n", __func__);
    }
    if ((forced & FORCED_100) != 0) {
        ctrl |= CTRL_SPEED_100;
        *phy_ctrl = static_cast<uint16_t>((*phy_ctrl | MII_CR_SPEED_100) & ~MII_CR_SPEED_1000);
        GEMRA_DEBUG("%s: Forcing 100mb\n", __func__);
    } else {
        *phy_ctrl &= static_cast<uint16_t>(~(MII_CR_SPEED_100 | MII_CR_SPEED_1000));
        GEMRA_DEBUG("%s: Forcing 10mb\n", __func__);
    }
    gemra_config_collision_dist(hw);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
}

int32_t gemra_phy_force_speed_duplex_m88(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    int32_t status = GEMRA_SUCCESS;
    // Crossover goes back to plain MDI on all but the lummet type, which keeps its setting.
    if (phy.type != gemra_phy_lummet) {
        uint16_t data = 0;
        status = Read(hw, M88_PHY_SPEC_CTRL, &data);
        if (status == GEMRA_SUCCESS) {
            data &= static_cast<uint16_t>(~M88_PSCR_MDI_MASK);
            status = Write(hw, M88_PHY_SPEC_CTRL, data);
            GEMRA_DEBUG("%s: M88E1000 PSCR: %X\n", __func__, data);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    status = ForceControl(hw);
    if (status == GEMRA_SUCCESS) {
        // The forced values in register 0 need a commit on these PHYs, so the wait for the link
        // can begin only after it.
        status = Commit(hw, __func__);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // True for the listed ids and for every type other than gemra_phy_m88. Only what is left, a
    // plain M88 with an unlisted id, gets the DSP reset below when the link is slow to come.
    const bool quiet = QuietForce(phy.id) || phy.type != gemra_phy_m88;
    if (phy.autoneg_wait_to_complete) {
        GEMRA_DEBUG("%s: Waiting for forced speed/duplex link on M88 phy.\n", __func__);
        bool link = false;
        status = gemra_phy_has_link_generic(hw, 20, 100000, &link);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        if (!link) {
            if (quiet) {
                GEMRA_DEBUG("%s: Link taking longer than expected.\n", __func__);
            } else {
                // The address register is set before the DSP reset routine runs, and that routine
                // is skipped if this write fails.
                status = Write(hw, M88_INDIRECT_ADDRESS, 0x001D);
                if (status == GEMRA_SUCCESS) {
                    status = gemra_phy_reset_dsp_generic(hw);
                }
                if (status != GEMRA_SUCCESS) {
                    return status;
                }
            }
        }
        // Gives the link a second round, now with the DSP reset done where it applies. A link that
        // is still down does not change the status, so the steps after it run in either case.
        status = gemra_phy_has_link_generic(hw, 20, 100000, &link);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // These register changes come last, after the commit and any DSP reset. They apply to the same
    // PHYs that may get the DSP reset, but are made whether or not the caller asked to wait.
    if (phy.type == gemra_phy_m88 && !QuietForce(phy.id)) {
        status = Modify(hw, M88_EXT_PHY_SPEC_CTRL, 0, 0x0070);
        if (status == GEMRA_SUCCESS) {
            status = Modify(hw, M88_PHY_SPEC_CTRL, 0, M88_PSCR_ASSERT_CRS_ON_TX);
        }
    }
    return status;
}

int32_t gemra_phy_force_speed_duplex_wosk(gemra_hw* hw)
{
    GEMRA_TRACE();
    return ForceWithFixedMdi(hw, {WOSK_PORT_CTRL, WOSK_PORT_CTRL_MDIX_MASK, "%s: WOSK PSCR: %X\n",
                                  "%s: Waiting for forced speed/duplex link on WOSK phy.\n"},
                             __func__);
}

int32_t gemra_phy_force_speed_duplex_yalt(gemra_hw* hw)
{
    GEMRA_TRACE();
    return ForceWithFixedMdi(hw, {YALT_MDIX_CTRL, YALT_PMC_AUTO_MDIX | YALT_PMC_FORCE_MDIX, "%s: YALT PMC: %X\n",
                                  "%s: Waiting for forced speed/duplex link on YALT phy.\n"},
                             __func__);
}

int32_t gemra_phy_force_speed_duplex_gipru(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = ForceControl(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // There is no crossover step for this PHY: after register 0 is written, only the short pause
    // and the optional wait remain.
    usec_delay(1);
    return WaitForcedLink(hw, "%s: Waiting for forced speed/duplex link on gipru phy\n", __func__);
}

// ---- LPLU, downshift, polarity, cable length, information ----

// The D3 LPLU bit of a wosk-style PHY, wherever the PHY keeps it.
int32_t gemra_set_d3_lplu_state_in(gemra_hw* hw, bool active, uint32_t reg, uint16_t bit)
{
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    uint16_t data = 0;
    int32_t status = Read(hw, reg, &data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (!active) {
        status = Write(hw, reg, static_cast<uint16_t>(data & ~bit));
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        if (hw->phy.smart_speed == gemra_smart_speed_on) {
            return Modify(hw, WOSK_PORT_CONFIG, 0, WOSK_PORT_CONFIG_SMART_SPEED);
        }
        if (hw->phy.smart_speed == gemra_smart_speed_off) {
            return Modify(hw, WOSK_PORT_CONFIG, WOSK_PORT_CONFIG_SMART_SPEED, 0);
        }
        // A smart_speed that is neither on nor off leaves the PHY's present setting in place.
        return GEMRA_SUCCESS;
    }
    const uint16_t advertised = hw->phy.autoneg_advertised;
    // Low power link-up favours a low speed, so it is enabled only for advertisements that include
    // both 10 Mb/s modes: 0x03 is 10 Mb/s alone, 0x0F adds 100 Mb/s and 0x2F adds 1000 Mb/s full
    // duplex. Any other set returns success with the bit untouched.
    if (advertised != 0x2F && advertised != 0x0F && advertised != 0x03) {
        return GEMRA_SUCCESS;
    }
    status = Write(hw, reg, data | bit);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return Modify(hw, WOSK_PORT_CONFIG, WOSK_PORT_CONFIG_SMART_SPEED, 0);
}

int32_t gemra_set_d3_lplu_state_generic(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    return gemra_set_d3_lplu_state_in(hw, active, WOSK_POWER_MGMT, WOSK_PM_D3_LPLU);
}

// Picks the register and bit by PHY family and stores the answer in speed_downgraded, which keeps
// its old value when the read fails.
int32_t gemra_check_downshift_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    uint32_t reg = 0;
    uint16_t mask = 0;
    switch (phy.type) {
    case gemra_phy_m88:
    case gemra_phy_gorpa:
    case gemra_phy_jv:
    case gemra_phy_giske:
    case gemra_phy_lummet:
        reg = M88_PHY_SPEC_STATUS;
        mask = M88_PSSR_DOWNSHIFT;
        break;
    case gemra_phy_wosk:
    case gemra_phy_wosk_2:
    case gemra_phy_wosk_3:
        reg = WOSK_LINK_HEALTH;
        mask = WOSK_LINK_HEALTH_DOWNGRADED;
        break;
    // The remaining types have no downshift indication handled here, so they report that the speed
    // was not lowered.
    default:
        phy.speed_downgraded = false;
        return GEMRA_SUCCESS;
    }
    uint16_t value = 0;
    const int32_t status = Read(hw, reg, &value);
    if (status == GEMRA_SUCCESS) {
        phy.speed_downgraded = (value & mask) != 0;
    }
    return status;
}

int32_t gemra_check_polarity_m88(gemra_hw* hw)
{
    GEMRA_TRACE();
    return PolarityFrom(hw, M88_PHY_SPEC_STATUS, M88_PSSR_REV_POLARITY);
}

int32_t gemra_check_polarity_gipru(gemra_hw* hw)
{
    GEMRA_TRACE();
    return PolarityFrom(hw, GIPRU_STATUS_2, GIPRU_STATUS_2_REV_POLARITY);
}

int32_t gemra_check_polarity_wosk(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t value = 0;
    // This read only finds the speed. PolarityFrom reads again, because below 1000 Mb/s the
    // polarity is in this register and at 1000 Mb/s in another.
    const int32_t status = Read(hw, WOSK_PORT_STATUS, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // At 1000 Mb/s the PCS reports the polarity of each pair.
    return (value & WOSK_PORT_STATUS_SPEED) == WOSK_PORT_STATUS_SPEED
               ? PolarityFrom(hw, WOSK_PCS_INIT, WOSK_PCS_POLARITY_MASK)
               : PolarityFrom(hw, WOSK_PORT_STATUS, WOSK_PORT_STATUS_REV_POLARITY);
}

// Uses polarity_correction as input, so that field must be current. With correction on, the PHY
// reports what it detected; with it off, the only answer is the polarity it was forced to.
int32_t gemra_check_polarity_yalt(gemra_hw* hw)
{
    GEMRA_TRACE();
    return hw->phy.polarity_correction ? PolarityFrom(hw, YALT_EXT_STATUS_CTRL, YALT_ESC_POLARITY_REVERSED)
                                       : PolarityFrom(hw, YALT_SPECIAL_CTRL, YALT_PSC_FORCE_POLARITY);
}

int32_t gemra_get_cable_length_m88(gemra_hw* hw)
{
    GEMRA_TRACE();
    return M88CableCode(hw, M88_PHY_SPEC_STATUS);
}

// These PHYs keep the length in different places, so the id picks the access: directly addressed
// registers, a page of register 22, or the older code table. An unknown id gives GEMRA_ERR_PHY.
int32_t gemra_get_cable_length_m88_gen2(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t id = hw->phy.id;
    uint16_t length = 0;
    uint16_t unit = 0;
    if (id == M88_ID_LUMMET) {
        // The port's address picks its own length register, while the unit register is the same
        // for every address. The stored lengths change only once both reads have succeeded.
        int32_t status = Read(hw, 0x70010 + hw->phy.addr, &length);
        if (status == GEMRA_SUCCESS) {
            status = Read(hw, 0x70015, &unit);
        }
        if (status == GEMRA_SUCCESS) {
            SetMeasuredLength(hw, length, unit);
        }
        return status;
    }
    if (IdIn(id, {0x01410DC0, 0x01410DD0, 0x01410DF0, M88_ID_EA0})) {
        // Registers 16 and 21 mean something else on other pages; OnPage makes sure they are read
        // on page 7 and that the previous page returns even when a read fails.
        return OnPage(hw, 7, [&] {
            int32_t status = Read(hw, 16 + hw->phy.addr, &length);
            if (status == GEMRA_SUCCESS) {
                status = Read(hw, 21, &unit);
            }
            if (status == GEMRA_SUCCESS) {
                SetMeasuredLength(hw, length, unit);
            }
            return status;
        });
    }
    if (id == M88_ID_C90) {
        // This PHY gives the same three-bit code as the older ones, but in register 26 of page 5.
        return OnPage(hw, 5, [&] { return M88CableCode(hw, 26); });
    }
    if (id == VOSH_ID) {
        // No length is read for this PHY. It counts as success and leaves the stored lengths
        // alone, so that GigabitInfo can go on to the receiver states.
        return GEMRA_SUCCESS;
    }
    return GEMRA_ERR_PHY;
}

// Reads one gain code per wire pair, drops the shortest and the longest result and averages the
// other two. Lengths of 41, 44, 48 and 51 sum to 184; less 41 and 51 that leaves 92, an average of
// 46 and a range of 31 to 61 metres.
int32_t gemra_get_cable_length_wosk_2(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t sum = 0;
    // The search starts at the table's largest length for the smallest and at its first entry,
    // zero, for the largest, so that real readings replace both.
    uint32_t smallest = gemra_wosk_2_cable_length_table.size() - 1;
    uint32_t largest = 0;
    for (uint32_t reg : WOSK_2_AGC_REGISTERS) {
        uint16_t value = 0;
        const int32_t status = Read(hw, reg, &value);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        // The shift leaves seven bits, 0 to 127, while the table ends at 112. Zero is no valid
        // reading, so it and the codes from 113 up are refused before the table is used.
        const uint32_t code = value >> WOSK_2_AGC_CODE_SHIFT;
        if (code == 0 || code >= gemra_wosk_2_cable_length_table.size()) {
            return GEMRA_ERR_PHY;
        }
        sum += gemra_wosk_2_cable_length_table[code];
        if (gemra_wosk_2_cable_length_table[code] < gemra_wosk_2_cable_length_table[smallest]) {
            smallest = code;
        }
        if (gemra_wosk_2_cable_length_table[code] > gemra_wosk_2_cable_length_table[largest]) {
            largest = code;
        }
    }
    gemra_phy_info& phy = hw->phy;
    const uint32_t average =
        (sum - gemra_wosk_2_cable_length_table[smallest] - gemra_wosk_2_cable_length_table[largest]) / 2;
    phy.max_cable_length = static_cast<uint16_t>(average + WOSK_2_AGC_RANGE);
    // The subtraction is unsigned, so short cables are held at zero: an average of 10 gives a
    // range of 0 to 25 and a cable length of 12.
    phy.min_cable_length = static_cast<uint16_t>(average >= WOSK_2_AGC_RANGE ? average - WOSK_2_AGC_RANGE : 0);
    phy.cable_length = static_cast<uint16_t>((phy.min_cable_length + phy.max_cable_length) / 2);
    return GEMRA_SUCCESS;
}

int32_t gemra_get_cable_length_gipru(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t value = 0;
    const int32_t status = Read(hw, GIPRU_DIAGNOSTIC, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // A register value of 0x00C8 is 200, which shifted right by 2 gives 50. Only cable_length is
    // set; the minimum and maximum are left as they were.
    const uint16_t length = (value >> GIPRU_CABLE_LENGTH_SHIFT) & 0xFF;
    if (length == GIPRU_CABLE_LENGTH_UNKNOWN) {
        return GEMRA_ERR_PHY;
    }
    hw->phy.cable_length = length;
    return GEMRA_SUCCESS;
}

int32_t gemra_get_phy_info_m88(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    // The status registers read below describe a copper link, so other media are refused before
    // any PHY access.
    if (phy.media_type != gemra_media_type_copper) {
        GEMRA_DEBUG("%s: Phy info is only valid for copper media\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    int32_t status = NeedLink(hw, __func__);
    uint16_t control = 0;
    uint16_t specific = 0;
    if (status == GEMRA_SUCCESS) {
        status = Read(hw, M88_PHY_SPEC_CTRL, &control);
    }
    if (status == GEMRA_SUCCESS) {
        phy.polarity_correction = (control & M88_PSCR_POLARITY_REVERSAL) != 0;
        status = gemra_check_polarity_m88(hw);
    }
    if (status == GEMRA_SUCCESS) {
        status = Read(hw, M88_PHY_SPEC_STATUS, &specific);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    phy.is_mdix = (specific & M88_PSSR_MDIX) != 0;
    return GigabitInfo(hw, (specific & M88_PSSR_SPEED) == M88_PSSR_1000MBS);
}

int32_t gemra_get_phy_info_wosk(gemra_hw* hw)
{
    GEMRA_TRACE();
    return CorrectingPhyInfo(hw, __func__, gemra_check_polarity_wosk,
                             {WOSK_PORT_STATUS, WOSK_PORT_STATUS_MDIX, WOSK_PORT_STATUS_SPEED, WOSK_PORT_STATUS_SPEED});
}

int32_t gemra_get_phy_info_yalt(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = NeedLink(hw, __func__);
    gemra_phy_info& phy = hw->phy;
    uint16_t special = 0;
    if (status == GEMRA_SUCCESS) {
        status = Read(hw, YALT_SPECIAL_CTRL, &special);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The bit disables correction, hence the test for zero. The field must be set before
    // gemra_check_polarity_yalt runs, since that routine chooses its register by it.
    phy.polarity_correction = (special & YALT_PSC_AUTO_POLARITY_DISABLE) == 0;
    if (phy.polarity_correction) {
        status = gemra_check_polarity_yalt(hw);
    } else {
        phy.cable_polarity =
            (special & YALT_PSC_FORCE_POLARITY) != 0 ? gemra_rev_polarity_reversed : gemra_rev_polarity_normal;
    }
    uint16_t mdix = 0;
    if (status == GEMRA_SUCCESS) {
        status = Read(hw, YALT_MDIX_CTRL, &mdix);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    phy.is_mdix = (mdix & YALT_PMC_MDIX_STATUS) != 0;
    // This path never asks for 1000 Mb/s details, so the cable length becomes unknown and both
    // receiver states undefined.
    return GigabitInfo(hw, false);
}

int32_t gemra_get_phy_info_gipru(gemra_hw* hw)
{
    GEMRA_TRACE();
    return CorrectingPhyInfo(hw, __func__, gemra_check_polarity_gipru,
                             {GIPRU_STATUS_2, GIPRU_STATUS_2_MDIX, GIPRU_STATUS_2_SPEED, GIPRU_STATUS_2_1000});
}

// ---- resets ----

int32_t gemra_phy_sw_reset_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    // The other bits of register 0 are kept in the write that sets the reset bit. The pause after
    // it is just 1 microsecond; a caller that needs the PHY ready must wait longer itself, as
    // gemra_copper_link_setup_wosk does with its 100 ms.
    const int32_t status = Modify(hw, PHY_CONTROL, 0, MII_CR_RESET);
    if (status == GEMRA_SUCCESS) {
        usec_delay(1);
    }
    return status;
}

// Pulses the PHY reset bit in the MAC's device control register while holding the PHY, then waits
// for the PHY to load its configuration. If a reset is blocked, nothing is done and success is
// returned, so success alone does not prove that a reset took place.
int32_t gemra_phy_hw_reset_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (phy.ops.check_reset_block != nullptr && phy.ops.check_reset_block(hw) != GEMRA_SUCCESS) {
        return GEMRA_SUCCESS;
    }
    const int32_t status = phy.ops.acquire != nullptr ? phy.ops.acquire(hw) : GEMRA_SUCCESS;
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | CTRL_PHY_RST);
    // The flush pushes the write out to the device before the delay starts; without it the reset
    // pulse could be shorter than reset_delay_us.
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(phy.reset_delay_us);
    // Writing back the value read before the pulse ends the reset and keeps the other control
    // bits.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    GEMRA_WRITE_FLUSH(hw);
    if (hw->mac.type == gemra_mac_jesko) {
        usec_delay(100);
        // On jesko, completion is polled for up to 10000 rounds of 1 microsecond, about 10 ms. The
        // loop's outcome is not reported: the routine goes on either way.
        for (uint32_t poll = 0; poll < 10000; poll++) {
            if ((GEMRA_READ_REG(hw, REG_PHPM_JESKO) & PHPM_RESET_COMPLETE) != 0) {
                break;
            }
            usec_delay(1);
        }
    }
    usec_delay(150);
    // The PHY is released before get_cfg_done is called, and every path that acquired it passes
    // through here.
    if (phy.ops.release != nullptr) {
        phy.ops.release(hw);
    }
    const int32_t done = phy.ops.get_cfg_done != nullptr ? phy.ops.get_cfg_done(hw) : GEMRA_SUCCESS;
    if (hw->mac.fpga_platform && phy.id == M88_ID_CD0) {
        // The status of this LED write is dropped; the result of the reset is that of
        // get_cfg_done.
        Write(hw, M88_LED_CTRL, 0x4104);
    }
    return done;
}

int32_t gemra_get_cfg_done_generic(gemra_hw*)
{
    GEMRA_TRACE();
    // Nothing is polled: a fixed 10 ms is allowed for the configuration to load, so the result is
    // always success.
    msec_delay(10);
    return GEMRA_SUCCESS;
}

int32_t gemra_phy_init_script_wosk3(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("%s: Running WOSK 3 PHY init script\n", __func__);
    // The entries are written in table order with their statuses ignored. The order matters, since
    // register 0 is written twice: the last entry, 0x1340, enables and restarts negotiation and
    // must come after all the tuning values.
    for (const auto& [reg, value] : WOSK3_INIT_SCRIPT) {
        Write(hw, reg, value);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_link_stall_workaround_wz(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.type != gemra_phy_giske) {
        return GEMRA_SUCCESS;
    }
    uint16_t value = 0;
    int32_t status = Read(hw, PHY_CONTROL, &value);
    // A PHY in loopback has no real link to repair, so it is left alone. The same test returns a
    // failed read.
    if (status != GEMRA_SUCCESS || (value & MII_CR_LOOPBACK) != 0) {
        return status;
    }
    status = Read(hw, M88_PHY_SPEC_STATUS, &value);
    // The top two bits must show 1000 Mb/s (0x8000 under 0xC000) and both 0x0C00 bits must be set.
    // 0xAC00 passes, since 0x2000 is outside the mask; 0x8800 does not.
    if (status != GEMRA_SUCCESS || (value & 0xCC00) != 0x8C00) {
        return status;
    }
    msec_delay(200);
    // After the 200 ms pause, bit 0x0004 is raised and then dropped again, a pulse. The second
    // write is tried only when the first succeeded.
    status = Write(hw, GISKE_LINK_STALL_REGISTER, 0x0404);
    if (status == GEMRA_SUCCESS) {
        status = Write(hw, GISKE_LINK_STALL_REGISTER, 0x0400);
    }
    return status;
}

// ---- the generic copper link check ----

int32_t gemra_check_for_copper_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!hw->mac.get_link_status) {
        return GEMRA_SUCCESS;
    }
    bool link = false;
    int32_t status = gemra_phy_has_link_generic(hw, 1, 0, &link);
    // The flag stays set when the link is down or a read fails, so the next call tries again.
    if (status != GEMRA_SUCCESS || !link) {
        return status;
    }
    hw->mac.get_link_status = false;
    // The result is ignored: a failed read leaves speed_downgraded as it was and does not stop the
    // link from being configured.
    gemra_check_downshift_generic(hw);
    // On a forced link there is no negotiated result to apply, so the routine stops with
    // GEMRA_ERR_CONFIG. The flag is already clear by then, and the next call returns success.
    if (!hw->mac.autoneg) {
        return GEMRA_ERR_CONFIG;
    }
    // The collision distance is set again because negotiation may have changed speed or duplex;
    // flow control is then settled for the new link.
    gemra_config_collision_dist(hw);
    status = gemra_config_fc_after_link_up_generic(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
    }
    return status;
}

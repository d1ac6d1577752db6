// The module-0 boards' copper PHYs as the simulated device knows them: the standard
// registers with the bits the model acts on, the vendor registers of each PHY kind
// (specific status, cable length, polarity, MDI-X, LPLU and downshift), and the page
// register each kind pages its registers with.
#pragma once

#include <cstdint>

namespace sim {

// Standard registers: control, status, identifier, advertisement, link partner ability,
// expansion, 1000BASE-T control and status.
constexpr uint8_t GEMRA_PHY_CONTROL = 0;
constexpr uint8_t GEMRA_PHY_STATUS = 1;
constexpr uint8_t GEMRA_PHY_ADVERTISEMENT = 4;
constexpr uint8_t GEMRA_PHY_PARTNER_ABILITY = 5;
constexpr uint8_t GEMRA_PHY_EXPANSION = 6;
constexpr uint8_t GEMRA_PHY_1000T_CONTROL = 9;
constexpr uint8_t GEMRA_PHY_1000T_STATUS = 10;

constexpr uint16_t GEMRA_PHY_CONTROL_RESET = 0x8000;
constexpr uint16_t GEMRA_PHY_CONTROL_LOOPBACK = 0x4000;
constexpr uint16_t GEMRA_PHY_CONTROL_SPEED_100 = 0x2000;
constexpr uint16_t GEMRA_PHY_CONTROL_AUTONEG = 0x1000;
constexpr uint16_t GEMRA_PHY_CONTROL_POWER_DOWN = 0x0800;
constexpr uint16_t GEMRA_PHY_CONTROL_RESTART_AUTONEG = 0x0200;
constexpr uint16_t GEMRA_PHY_CONTROL_FULL_DUPLEX = 0x0100;
constexpr uint16_t GEMRA_PHY_CONTROL_SPEED_1000 = 0x0040;

// Status: the abilities (10/100 both duplexes, extended status, extended registers)
// with autonegotiation complete (bit 5) and link (bit 2).
constexpr uint16_t GEMRA_PHY_STATUS_ABILITIES = 0x7949;
constexpr uint16_t GEMRA_PHY_STATUS_AUTONEG_DONE = 0x0020;
constexpr uint16_t GEMRA_PHY_STATUS_LINK = 0x0004;
// Advertisement and partner ability: 10 half bit 5 ... 100 full bit 8, pause bit 10,
// asymmetric pause bit 11, acknowledge bit 14, selector 1.
constexpr uint16_t GEMRA_PHY_ABILITY_10_HALF = 0x0020;
constexpr uint16_t GEMRA_PHY_ABILITY_10_FULL = 0x0040;
constexpr uint16_t GEMRA_PHY_ABILITY_100_HALF = 0x0080;
constexpr uint16_t GEMRA_PHY_ABILITY_100_FULL = 0x0100;
constexpr uint16_t GEMRA_PHY_ABILITY_PAUSE = 0x0C00;
constexpr uint16_t GEMRA_PHY_ABILITY_ACK = 0x4000;
constexpr uint16_t GEMRA_PHY_SELECTOR = 0x0001;
// 1000BASE-T control: 1000 full bit 9 (half bit 8). Status: local and remote receiver
// ok (bits 13, 12), the partner's 1000 full and half (bits 11, 10).
constexpr uint16_t GEMRA_PHY_1000T_FULL = 0x0200;
constexpr uint16_t GEMRA_PHY_1000T_HALF = 0x0100;
constexpr uint16_t GEMRA_PHY_1000T_RECEIVERS_OK = 0x3000;
constexpr uint16_t GEMRA_PHY_1000T_PARTNER_FULL = 0x0800;
// 1000BASE-T status bits 7:0 count idle errors; register 21 (page 0) counts receive errors.
constexpr uint16_t GEMRA_PHY_IDLE_ERRORS = 0x00FF;
constexpr uint8_t GEMRA_PHY_RECEIVE_ERRORS = 21;

// Register values after a PHY reset (power-up and the MAC's PHY reset bit).
constexpr uint16_t GEMRA_PHY_CONTROL_DEFAULT = GEMRA_PHY_CONTROL_AUTONEG | GEMRA_PHY_CONTROL_FULL_DUPLEX |
                                               GEMRA_PHY_CONTROL_SPEED_1000;
constexpr uint16_t GEMRA_PHY_ADVERTISEMENT_DEFAULT = 0x01E1;
constexpr uint16_t GEMRA_PHY_1000T_CONTROL_DEFAULT = GEMRA_PHY_1000T_FULL | GEMRA_PHY_1000T_HALF;

// Device control bit 31 holds the PHY in reset. Bit 7 inverts the PHY's link indication to
// the MAC; bits 11 and 12 force the MAC to the speed of bits 8-9 (00 10, 01 100, 1x 1000)
// and the duplex of bit 0.
constexpr uint32_t GEMRA_CTRL_PHY_RESET = 1u << 31;
// Device control bit 24 powers the jv PHY down: it answers no MDI transaction (reads give
// 0) until a device reset clears the bit.
constexpr uint32_t GEMRA_CTRL_PHY_POWER_DOWN = 1u << 24;
constexpr uint32_t GEMRA_PHY_JV_ID_MASK = 0xFFFFFFF0;
constexpr uint32_t GEMRA_PHY_JV_ID = 0x01410CB0;
// The jv PHY's specific control bits 8-9 switch energy-detect power-down on; with it on and
// no cable, specific status bit 4 shows the link disconnected.
constexpr uint16_t GEMRA_M88_ENERGY_DETECT = 0x0300;
constexpr uint16_t GEMRA_M88_STATUS_DISCONNECTED = 1u << 4;
constexpr uint32_t GEMRA_CTRL_FULL_DUPLEX = 1u << 0;
constexpr uint32_t GEMRA_CTRL_INVERT_LINK = 1u << 7;
constexpr uint32_t GEMRA_CTRL_SPEED_SHIFT = 8;
constexpr uint32_t GEMRA_CTRL_FORCE_SPEED = 1u << 11;
constexpr uint32_t GEMRA_CTRL_FORCE_DUPLEX = 1u << 12;

// How a PHY kind shows its resolved link: the M88 kind in its specific status register,
// the gipru kind in its status 2 and diagnostic registers.
enum class GemraPhyStyle : uint8_t { M88, Gipru };

// M88 kind: page register 22 (low byte the page), specific control 16 (bits 5-6 MDI
// mode, bit 1 polarity correction off), specific status 17 (bits 14-15 speed: 10 1000,
// 01 100, 00 10; bit 13 full duplex, 11 resolved, 10 link, bits 7-9 the cable-length code,
// 6 MDI-X, 5 downshift, 1 polarity reversed). Page 7: register 17 the cable length and
// register 21 bit 10 "the length is in metres".
constexpr uint8_t GEMRA_M88_PAGE_SELECT = 22;
constexpr uint8_t GEMRA_M88_SPECIFIC_CONTROL = 16;
constexpr uint8_t GEMRA_M88_SPECIFIC_STATUS = 17;
constexpr uint16_t GEMRA_M88_STATUS_1000 = 0x8000;
constexpr uint16_t GEMRA_M88_STATUS_100 = 0x4000;
constexpr uint16_t GEMRA_M88_STATUS_FULL_DUPLEX = 0x2000;
constexpr uint16_t GEMRA_M88_STATUS_RESOLVED = 0x0800;
constexpr uint16_t GEMRA_M88_STATUS_LINK = 0x0400;
constexpr uint16_t GEMRA_M88_STATUS_MDIX = 0x0040;
constexpr uint32_t GEMRA_M88_CABLE_CODE_SHIFT = 7;
constexpr uint16_t GEMRA_M88_MDI_MODE_MASK = 0x0060;  // 0 MDI, 0x20 MDI-X, 0x40/0x60 automatic
constexpr uint16_t GEMRA_M88_MDI_AUTO = 0x0060;
constexpr uint8_t GEMRA_M88_CABLE_PAGE = 7;
constexpr uint8_t GEMRA_M88_CABLE_LENGTH = 17;  // register 16 + the PHY address (1)
constexpr uint8_t GEMRA_M88_CABLE_UNIT = 21;
constexpr uint16_t GEMRA_M88_CABLE_IN_METRES = 0x0400;

// Gipru kind: control 2 register 18 (bits 9-10 MDI mode), status 2 register 26 (bits
// 8-9 speed: 10 1000, 01 100; bit 13 full duplex, bit 10 polarity reversed, bit 11 MDI-X),
// diagnostic status 31 (bits 2-9 the cable length in metres).
constexpr uint8_t GEMRA_GIPRU_CONTROL_2 = 18;
constexpr uint8_t GEMRA_GIPRU_STATUS_2 = 26;
constexpr uint8_t GEMRA_GIPRU_DIAGNOSTIC = 31;
constexpr uint16_t GEMRA_GIPRU_STATUS_1000 = 0x0200;
constexpr uint16_t GEMRA_GIPRU_STATUS_100 = 0x0100;
constexpr uint16_t GEMRA_GIPRU_STATUS_FULL_DUPLEX = 0x2000;
constexpr uint16_t GEMRA_GIPRU_STATUS_MDIX = 0x0800;
constexpr uint32_t GEMRA_GIPRU_CABLE_SHIFT = 2;
constexpr uint16_t GEMRA_GIPRU_MDI_MODE_MASK = 0x0600;  // 0 MDI, bit 9 MDI-X, bit 10 automatic
constexpr uint16_t GEMRA_GIPRU_MDI_AUTO = 0x0400;

// The cable on every simulated port: 30 m, which the M88 cable-length code 0 (0-50 m)
// covers.
constexpr uint16_t GEMRA_PHY_CABLE_METRES = 30;
constexpr uint16_t GEMRA_M88_CABLE_CODE = 0;

// How a PHY kind pages its registers 16-30: not at all, by register 22 (low byte the
// page), or, as the chipset-LAN PHYs do, by register 31 (the page from bit 5), answering
// at the port address 2 and the address 1 of the higher pages alike; the oldest chipset
// LAN's wosk_3 pages by register 31 at its one address; the jv PHY by register 31 (page
// from bit 5) at address 1 and by register 22 (the page itself) at address 2, one page
// for both.
enum class GemraPhyPaging : uint8_t { None, Register22, Register31, Register31Single, Jv };
constexpr uint8_t GEMRA_PHY_PAGE_SELECT_31 = 31;
constexpr uint32_t GEMRA_PHY_PAGE_SHIFT_31 = 5;
constexpr uint8_t GEMRA_PHY_SECOND_ADDRESS = 2;

// The Clause-45 registers of the PHYs that have them, reached through two registers of
// page 0: 13 takes the device (bits 0-4) and the function (bits 14-15: 0 the address, 1
// data), 14 the address or the data. Device 7 register 60 is the EEE advertisement (bit 1
// 100 Mb/s, bit 2 1000 Mb/s); device 3 register 1 the PCS status (bits 10-11 low-power
// idle received). Page 18 register 0 bit 0 switches the PHY's EEE block on.
constexpr uint8_t GEMRA_PHY_MMD_CONTROL = 13;
constexpr uint8_t GEMRA_PHY_MMD_DATA = 14;
constexpr uint16_t GEMRA_PHY_MMD_DEVICE_MASK = 0x001F;
constexpr uint32_t GEMRA_PHY_MMD_FUNCTION_SHIFT = 14;
constexpr uint8_t GEMRA_MMD_AUTONEG = 7;
constexpr uint16_t GEMRA_MMD_EEE_ADVERTISEMENT = 60;
constexpr uint16_t GEMRA_MMD_EEE_100_1000 = 0x0006;
constexpr uint8_t GEMRA_PHY_EEE_PAGE = 18;

struct GemraPhyKind {
    uint32_t Id;  // registers 2 (high) and 3 (low, with the revision)
    GemraPhyStyle Style;
    GemraPhyPaging Paging;
    uint8_t Address;  // on the MDI bus (on the I2C command register for an SFP module's)
    bool MediaSwap = false;  // pages registers 0-15 too: page 1 is its fibre side (gemra_hardware_media.h)
    bool Clause45 = false;   // pages registers 0-15 too and has the Clause-45 registers above
    bool Indirect = false;   // register 30 is the word register 29 names (below)
};

// The bodra family's PHY words behind register 29 (the word's number) and 30 (the word),
// kept as page GEMRA_PHY_INDIRECT_PAGE + number of register 30; word 5 comes out of reset
// with bit 8 set.
constexpr uint8_t GEMRA_PHY_INDIRECT_ADDRESS = 29;
constexpr uint8_t GEMRA_PHY_INDIRECT_DATA = 30;
constexpr uint32_t GEMRA_PHY_INDIRECT_PAGE = 512;
constexpr uint16_t GEMRA_PHY_INDIRECT_VCO_WORD = 5;
constexpr uint16_t GEMRA_PHY_INDIRECT_VCO_RESET = 0x0100;
constexpr GemraPhyKind GemraPhyKinds[] = {
    {0x01410C00, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1},  // the jarko generation's and fespo's
    {0x01410C90, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1, true},  // the media-swap PHY
    {0x015403A0, GemraPhyStyle::Gipru, GemraPhyPaging::None, 1},      // fetru's and kavro's
    {0x01540090, GemraPhyStyle::Gipru, GemraPhyPaging::Register31, 1},  // the chipset-LAN parts'
    {0x67C9DC00, GemraPhyStyle::M88, GemraPhyPaging::None, 0},  // jesko's, at the address its MAC never changes
    {0x01410C20, GemraPhyStyle::M88, GemraPhyPaging::None, 1, false, false, true},  // the bodra family's
    {0x01410C30, GemraPhyStyle::M88, GemraPhyPaging::None, 1},  // bojil's
    {0x01410C50, GemraPhyStyle::M88, GemraPhyPaging::None, 1},  // bohak's
    {0x02A80380, GemraPhyStyle::M88, GemraPhyPaging::None, 1},  // the bofel family's wosk PHY (gemra_phy_wosk.h)
    {0x01410CA0, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1},  // hemdozesmer's Hulgra
    // The M88 of darvi and of the copper SFP module (its SGMII PHY, reached on I2C).
    {0x01410CC0, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1},
    {0x004DD040, GemraPhyStyle::Gipru, GemraPhyPaging::Register31, 1},  // the giske PHY of a chipset LAN
    {0x02A80310, GemraPhyStyle::Gipru, GemraPhyPaging::None, 1},        // the 10/100 yalt PHY of the oldest chipset LAN
    {0x01410CB1, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1},  // dasol's jv
    {0x01410CD0, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1},  // datek's jv
    {0x02A80390, GemraPhyStyle::M88, GemraPhyPaging::Register31Single, 1},  // the oldest chipset LAN's wosk_3
    // The other chipset-LAN PHYs (the identifier's low nibble is the revision): the jv of
    // the oldest generations, gipru (revision 2), and the jarnu of the newer ones.
    {0x01410CB0, GemraPhyStyle::M88, GemraPhyPaging::Jv, 1},
    {0x01540052, GemraPhyStyle::Gipru, GemraPhyPaging::Register31, 1},
    {0x015400A0, GemraPhyStyle::Gipru, GemraPhyPaging::Register31, 1},
    // Kavsi's EEE-capable PHYs.
    {0x01410EA0, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1, false, true},
    {0x01410DD0, GemraPhyStyle::M88, GemraPhyPaging::Register22, 1, false, true},
    // Windowed PHYs a board may carry in place of its own: one the test modes configure
    // and one they do not know.
    {0x015403B0, GemraPhyStyle::Gipru, GemraPhyPaging::None, 1},
    {0x015400B0, GemraPhyStyle::Gipru, GemraPhyPaging::None, 1},
};

// The chipset-LAN PHYs' extended registers (Register31 kinds): page 0 register 16 takes
// the address, register 17 reads and writes the register at that address.
constexpr uint8_t GEMRA_PHY_EMI_ADDRESS = 16;
constexpr uint8_t GEMRA_PHY_EMI_DATA = 17;
// The interconnect diagnostics of the oldest chipset LAN's PHY (page 770 register 19): bit
// 1 says the interconnect lost its lock.
constexpr uint32_t GEMRA_PHY_TRVK_DIAGNOSTICS_PAGE = 770;
constexpr uint8_t GEMRA_PHY_TRVK_DIAGNOSTICS = 19;
constexpr uint16_t GEMRA_PHY_TRVK_LOCK_LOSS = 1u << 1;

}  // namespace sim

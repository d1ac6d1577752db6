// The embedded boards of the Penko family as the simulated device knows them: the boards
// by device ID with their media and the manageability interface selection they are made
// with, the NVM and synchronisation registers the second variant keeps at its own
// offsets, the family's I2C control register, the side-band fabric to the internal PHY
// with that PHY's registers, the retimer and the port expander on the I2C bus.
#pragma once

#include <cstdint>

namespace sim {

// The board behind a device ID: its variant (false: the first, true: the second), its
// media and the manageability interface selection register at power-up.
enum class PenkoEmMedia : uint8_t { Backplane, Sfp, Copper };
struct PenkoEmBoardRow {
    uint16_t DeviceId;
    bool SecondVariant;
    PenkoEmMedia Media;
    uint32_t MngIfSel;
};
constexpr PenkoEmBoardRow PenkoEmBoards[] = {
    {0x15A7, false, PenkoEmMedia::Backplane, 0x00000000},  // KR
    {0x15AB, false, PenkoEmMedia::Backplane, 0x00000000},  // KR
    {0x15AA, false, PenkoEmMedia::Backplane, 0x00000000},  // KX4
    {0x15B0, false, PenkoEmMedia::Backplane, 0x00000000},  // XFI
    {0x15AC, false, PenkoEmMedia::Sfp, 0x00000000},        // the cage behind the retimer
    {0x15AD, false, PenkoEmMedia::Copper, 0x00000000},     // the external 10GBASE-T PHY
    {0x15AE, false, PenkoEmMedia::Copper, 0x00000000},     // an external 1 Gb/s PHY
    {0x15C2, true, PenkoEmMedia::Backplane, 0x00000500},   // KR
    {0x15C3, true, PenkoEmMedia::Backplane, 0x00000500},   // KR
    {0x15C6, true, PenkoEmMedia::Backplane, 0x00000000},   // SGMII
    {0x15C4, true, PenkoEmMedia::Sfp, 0x20000001},
    {0x15CE, true, PenkoEmMedia::Sfp, 0x290020FB},         // the retimer on MDIO at 31
    {0x15C8, true, PenkoEmMedia::Copper, 0x0000000A},      // the external 10GBASE-T PHY on MDIO at 1
    {0x15E4, true, PenkoEmMedia::Copper, 0x00000000},      // the firmware's 1 Gb/s PHY
    {0x15E5, true, PenkoEmMedia::Copper, 0x00000000},
};

// Manageability interface selection: bit 1 MDIO active with the PHY's address in bits
// 3-7, bit 20 2.5 Gb/s KR, bit 24 the MAC's link to the PHY in KR mode.
constexpr uint32_t PENKOEM_MNG_IF_SEL = 0x11178;
// Fuses: bits 6-7 non-zero on later silicon.
constexpr uint32_t PENKOEM_FUSES = 0x11158;

// The second variant keeps these registers at its own offsets; they act as the family's.
struct PenkoEmRegisterAlias {
    uint32_t Own;
    uint32_t Family;
};
constexpr PenkoEmRegisterAlias PenkoEmSecondVariantAliases[] = {
    {0x15FF8, 0x10010},  // EEPROM control
    {0x15F68, 0x1001C},  // flash access
    {0x15F64, 0x10200},
    {0x15F6C, 0x10210},
    {0x15FEC, 0x10150},  // function swap
    {0x15F70, 0x10140},  // software semaphore
    {0x15F78, 0x10160},  // software/firmware synchronisation
    {0x15F74, 0x10148},  // firmware status
};

// The family's I2C control register: the lines out with their output enables (low:
// driven), the lines in, and the bit-bang enable.
constexpr uint32_t PENKOEM_I2CCTL = 0x15F5C;
constexpr uint32_t PENKOEM_I2C_CLK_IN = 0x4000;
constexpr uint32_t PENKOEM_I2C_CLK_OUT = 0x200;
constexpr uint32_t PENKOEM_I2C_DATA_IN = 0x1000;
constexpr uint32_t PENKOEM_I2C_DATA_OUT = 0x400;
constexpr uint32_t PENKOEM_I2C_DATA_OE_N = 0x800;
constexpr uint32_t PENKOEM_I2C_BB_EN = 0x100;
constexpr uint32_t PENKOEM_I2C_CLK_OE_N = 0x2000;

// The side-band fabric: control (bits 0-27 the register, 28-31 the target; on reading
// back bit 31 busy, bits 18-19 the response status, 20-27 the completion code) and data.
constexpr uint32_t PENKOEM_SB_CONTROL = 0x11144;
constexpr uint32_t PENKOEM_SB_DATA = 0x11148;
constexpr uint32_t PENKOEM_SB_ADDRESS_MASK = 0x0FFFFFFF;
constexpr uint32_t PENKOEM_SB_TARGET_SHIFT = 28;
constexpr uint32_t PENKOEM_SB_BUSY = 1u << 31;
constexpr uint32_t PENKOEM_SB_STATUS_SHIFT = 18;
constexpr uint32_t PENKOEM_SB_STATUS_MASK = 0x3u << PENKOEM_SB_STATUS_SHIFT;
constexpr uint32_t PENKOEM_SB_CODE_SHIFT = 20;
constexpr uint32_t PENKOEM_SB_CODE_MASK = 0xFFu << PENKOEM_SB_CODE_SHIFT;
constexpr uint32_t PENKOEM_SB_TARGET_KR = 0;
constexpr uint32_t PENKOEM_SB_TARGET_KX4 = 2;
// The completion code of an access to a target nobody answers at.
constexpr uint32_t PENKOEM_SB_NO_TARGET = 0x05;

// The internal PHY behind the fabric (port 1's registers 0x4000 above port 0's): link
// control with its autonegotiation restart (bit 31, self-clearing), the PMD flex mask
// with the firmware's restart indication (bit 31, taken by the firmware), the
// autonegotiation status (bit 28 complete) and the pages exchanged; KX4's control on
// target 2 with its restart bit 31.
constexpr uint32_t PENKOEM_KR_LINK_CONTROL = 0x420C;
constexpr uint32_t PENKOEM_KR_PMD_FLEX_MASK = 0x5054;
constexpr uint32_t PENKOEM_KR_AN_STATUS = 0x4200;
constexpr uint32_t PENKOEM_KR_AN_COMPLETE = 1u << 28;
constexpr uint32_t PENKOEM_KR_RESTART = 1u << 31;
constexpr uint32_t PENKOEM_KR_PORT_STRIDE = 0x4000;
constexpr uint32_t PENKOEM_KX4_CONTROL = 0x004C;
constexpr uint32_t PENKOEM_KX4_RESTART = 1u << 31;

// The I2C bus: the retimer answers combined 16-bit register accesses, the port expander
// byte registers (1 the outputs, 3 the direction; output bit 1 the retimer's reset line).
constexpr uint8_t PENKOEM_RETIMER_ADDRESS = 0xBE;
constexpr uint8_t PENKOEM_EXPANDER_ADDRESS = 0xE0;
constexpr uint8_t PENKOEM_EXPANDER_OUTPUTS = 1;
constexpr uint8_t PENKOEM_EXPANDER_DIRECTION = 3;
constexpr uint8_t PENKOEM_EXPANDER_RETIMER_RESET = 1u << 1;
// The retimer's registers: the scratch register the ports coordinate its reset by, the
// e-fuse and EEPROM load status (loaded once it comes out of reset) and its SKU.
constexpr uint16_t PENKOEM_RETIMER_SCRATCH = 0x0002;
constexpr uint16_t PENKOEM_RETIMER_EFUSE_STATUS = 0x0181;
constexpr uint16_t PENKOEM_RETIMER_EEPROM_STATUS = 0x5001;
constexpr uint16_t PENKOEM_RETIMER_SKU = 0x019F;
constexpr uint16_t PENKOEM_RETIMER_SKU_QUAD = 0x10;
constexpr uint16_t PENKOEM_RETIMER_SKU_DUAL = 0x00;

}  // namespace sim

// The jesko family's copper link set-up: the MAC lets the PHY choose speed and duplex and
// the PHY may not go link-down, then autonegotiation or the forced speed as for every
// copper PHY.
#include "adapters/module0/gemra_jesko_link.h"

#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

constexpr uint32_t CTRL_SLU = 1u << 6;
constexpr uint32_t CTRL_FRCSPD = 1u << 11;
constexpr uint32_t CTRL_FRCDPX = 1u << 12;
constexpr uint32_t REG_PHPM = 0x0E14;
constexpr uint32_t PHPM_GO_LINKD = 1u << 5;

}  // namespace

int32_t gemra_setup_copper_link_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, (GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_SLU) & ~(CTRL_FRCSPD | CTRL_FRCDPX));
    GEMRA_WRITE_REG(hw, REG_PHPM, GEMRA_READ_REG(hw, REG_PHPM) & ~PHPM_GO_LINKD);
    return gemra_setup_copper_link_generic(hw);
}

// The femar family's switch and packet-buffer operations, which nothing in this system
// calls: the switch control register of fespo, kavro and kavsi (anti-spoofing per pool and
// pool loopback), replication in the virtualisation control, and fetru's size codes.
#include "adapters/module0/gemra_femar_pools.h"

#include <iterator>

#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t REG_SWITCH_CONTROL_FESPO = 0x3500;
constexpr uint32_t REG_SWITCH_CONTROL_KAVRO = 0x5ACC;
constexpr uint32_t SWITCH_SPOOF_BITS = 0xFFFF;  // MAC checks in bits 0-7, VLAN checks in 8-15
constexpr uint32_t SWITCH_SPOOF_POOLS = 8;
constexpr uint32_t SWITCH_LOOPBACK = 1u << 31;
constexpr uint32_t REG_VT_CONTROL = 0x581C;
constexpr uint32_t VT_CONTROL_REPLICATION = 1u << 30;
constexpr uint16_t RXPBS_KILOBYTES[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

// The switch control register of the types that have one; 0 for the others.
uint32_t SwitchControl(const gemra_hw* hw)
{
    switch (hw->mac.type) {
    case gemra_mac_fespo:
        return REG_SWITCH_CONTROL_FESPO;
    case gemra_mac_kavro:
    case gemra_mac_kavsi:
        return REG_SWITCH_CONTROL_KAVRO;
    default:
        return 0;
    }
}

}  // namespace

void gemra_set_pool_antispoof_femar(gemra_hw* hw, bool enable, uint32_t pool)
{
    GEMRA_TRACE();
    const uint32_t reg = SwitchControl(hw);
    if (reg == 0) {
        return;
    }
    uint32_t value = GEMRA_READ_REG(hw, reg) & ~SWITCH_SPOOF_BITS;
    if (enable) {
        // A pool number past the eight the register has exempts no pool.
        const uint32_t own = pool < SWITCH_SPOOF_POOLS ? (1u << pool | 1u << (pool + SWITCH_SPOOF_POOLS)) : 0;
        value |= SWITCH_SPOOF_BITS & ~own;
    }
    GEMRA_WRITE_REG(hw, reg, value);
}

void gemra_set_pool_loopback_femar(gemra_hw* hw, bool enable)
{
    GEMRA_TRACE();
    const uint32_t reg = SwitchControl(hw);
    if (reg != 0) {
        const uint32_t value = GEMRA_READ_REG(hw, reg);
        GEMRA_WRITE_REG(hw, reg, enable ? value | SWITCH_LOOPBACK : value & ~SWITCH_LOOPBACK);
    }
}

void gemra_set_pool_replication_femar(gemra_hw* hw, bool enable)
{
    GEMRA_TRACE();
    const uint32_t value = GEMRA_READ_REG(hw, REG_VT_CONTROL);
    GEMRA_WRITE_REG(hw, REG_VT_CONTROL, enable ? value | VT_CONTROL_REPLICATION : value & ~VT_CONTROL_REPLICATION);
}

uint16_t gemra_rxpbs_size_fetru(uint32_t code) { return code < std::size(RXPBS_KILOBYTES) ? RXPBS_KILOBYTES[code] : 0; }

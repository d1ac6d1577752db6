// The femar family's Energy Efficient Ethernet: kavro's and the later parts' advertisement
// and low-power-idle switches in the MAC, and kavsi's in its PHY's Clause-45 register.
#include <algorithm>
#include <iterator>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_femar_eee.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t REG_EEER = 0x0E30;  // low-power-idle control
constexpr uint32_t REG_EEE_SU = 0x0E34;
constexpr uint32_t REG_IPCNFG = 0x0E38;  // EEE advertisement
constexpr uint32_t IPCNFG_EEE_100 = 1u << 2;
constexpr uint32_t IPCNFG_EEE_1000 = 1u << 3;
constexpr uint32_t EEER_LPI = 0x7u << 16;  // transmit and receive LPI, LPI flow control
constexpr uint32_t EEE_SU_LPI_CLOCK_STOP = 1u << 23;
constexpr uint16_t MMD_EEE_ADVERTISEMENT = 60;
constexpr uint8_t MMD_AUTONEG = 7;
constexpr uint16_t MMD_EEE_100 = 1u << 1;
constexpr uint16_t MMD_EEE_1000 = 1u << 2;
constexpr uint32_t KAVSI_EEE_PHY_IDS[] = {0x01410EA0, 0x01410DD0};
constexpr uint8_t MMD_PCS = 3;
constexpr uint16_t MMD_PCS_STATUS = 1;
constexpr uint16_t MMD_PCS_LPI_RECEIVED = 0x0C00;  // receive and transmit side

bool Copper(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_copper; }

// Kavsi's EEE lives in the PHY: only its copper ports with one of the two PHYs that have it.
bool KavsiEeePhy(const gemra_hw* hw)
{
    return Copper(hw) && std::find(std::begin(KAVSI_EEE_PHY_IDS), std::end(KAVSI_EEE_PHY_IDS), hw->phy.id) !=
                             std::end(KAVSI_EEE_PHY_IDS);
}

}  // namespace

int32_t gemra_set_eee_kavro(gemra_hw* hw, bool adv1g, bool adv100m)
{
    GEMRA_TRACE();
    if (hw->mac.type <= gemra_mac_fetru || !Copper(hw)) {
        return GEMRA_SUCCESS;
    }
    uint32_t advertised = GEMRA_READ_REG(hw, REG_IPCNFG);
    uint32_t control = GEMRA_READ_REG(hw, REG_EEER);
    if (hw->dev_spec.femar.eee_disable != 0) {
        advertised &= ~(IPCNFG_EEE_100 | IPCNFG_EEE_1000);
        control &= ~EEER_LPI;
    } else {
        advertised = (advertised & ~(IPCNFG_EEE_100 | IPCNFG_EEE_1000)) | (adv100m ? IPCNFG_EEE_100 : 0) |
                     (adv1g ? IPCNFG_EEE_1000 : 0);
        control |= EEER_LPI;
        if ((GEMRA_READ_REG(hw, REG_EEE_SU) & EEE_SU_LPI_CLOCK_STOP) != 0) {
            GEMRA_DEBUG("%s: LPI Clock Stop Bit should not be set!\n", __func__);
        }
    }
    GEMRA_WRITE_REG(hw, REG_IPCNFG, advertised);
    GEMRA_WRITE_REG(hw, REG_EEER, control);
    GEMRA_READ_REG(hw, REG_IPCNFG);
    GEMRA_READ_REG(hw, REG_EEER);
    return GEMRA_SUCCESS;
}

int32_t gemra_set_eee_kavsi(gemra_hw* hw, bool adv1g, bool adv100m)
{
    GEMRA_TRACE();
    if (!KavsiEeePhy(hw)) {
        return GEMRA_SUCCESS;
    }
    uint16_t value = 0;
    int32_t status = GEMRA_SUCCESS;
    if (hw->dev_spec.femar.eee_disable == 0) {
        // The PHY's EEE block is switched on from its page 18.
        uint16_t control = 0;
        if ((status = hw->phy.ops.write_reg(hw, 22, 18)) != GEMRA_SUCCESS ||
            (status = hw->phy.ops.read_reg(hw, 0, &control)) != GEMRA_SUCCESS ||
            (status = hw->phy.ops.write_reg(hw, 0, static_cast<uint16_t>(control | 1u))) != GEMRA_SUCCESS ||
            (status = hw->phy.ops.write_reg(hw, 22, 0)) != GEMRA_SUCCESS) {
            return status;
        }
    }
    if ((status = gemra_read_xmdio_reg(hw, MMD_EEE_ADVERTISEMENT, MMD_AUTONEG, &value)) != GEMRA_SUCCESS) {
        return status;
    }
    value = static_cast<uint16_t>(value & ~(MMD_EEE_100 | MMD_EEE_1000));
    if (hw->dev_spec.femar.eee_disable == 0) {
        value = static_cast<uint16_t>(value | (adv100m ? MMD_EEE_100 : 0) | (adv1g ? MMD_EEE_1000 : 0));
    }
    return gemra_write_xmdio_reg(hw, MMD_EEE_ADVERTISEMENT, MMD_AUTONEG, value);
}

int32_t gemra_get_eee_status_kavsi(gemra_hw* hw, bool* status)
{
    GEMRA_TRACE();
    if (!KavsiEeePhy(hw)) {
        return GEMRA_SUCCESS;
    }
    uint16_t value = 0;
    const int32_t result = gemra_read_xmdio_reg(hw, MMD_PCS_STATUS, MMD_PCS, &value);
    if (result == GEMRA_SUCCESS) {
        *status = (value & MMD_PCS_LPI_RECEIVED) != 0;
    }
    return result;
}

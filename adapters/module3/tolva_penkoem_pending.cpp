// Stand-ins for the embedded variants' own functions until their code joins the build:
// each variant's set-up runs the shared one and installs the side-band access (and on the
// first variant the retimer's address and the combined I2C link access), the token-guarded
// PHY access reaches the PHY under the port's PHY resource alone, and the rest answer not
// implemented. Each one goes when its function is written.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"

namespace {

constexpr uint8_t RETIMER_I2C_ADDRESS = 0xBE;

void InstallSideband(tolva_hw* hw)
{
    hw->mac.ops.read_cyvra_sb_reg = tolva_read_cyvra_sb_reg_penko;
    hw->mac.ops.write_cyvra_sb_reg = tolva_write_cyvra_sb_reg_penko;
}

int32_t PhyUnderSemaphore(tolva_hw* hw, uint32_t Register, uint32_t Device, uint16_t* Value, bool Write)
{
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    if (tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    const int32_t status = Write ? hw->phy.ops.write_reg_mdi(hw, Register, Device, *Value)
                                 : hw->phy.ops.read_reg_mdi(hw, Register, Device, Value);
    tolva_release_swfw_semaphore(hw, mask);
    return status;
}

}  // namespace

int32_t tolva_init_ops_PenkoEM_x(tolva_hw* hw)
{
    const int32_t status = tolva_init_ops_PenkoEM(hw);
    hw->link.addr = RETIMER_I2C_ADDRESS;
    InstallSideband(hw);
    tolva_link_operations& link = hw->link.ops;
    link.read_link = [](tolva_hw* h, uint8_t A, uint16_t R, uint16_t* V) {
        return tolva_read_i2c_combined_generic_int(h, A, R, V, true);
    };
    link.read_link_unlocked = [](tolva_hw* h, uint8_t A, uint16_t R, uint16_t* V) {
        return tolva_read_i2c_combined_generic_int(h, A, R, V, false);
    };
    link.write_link = [](tolva_hw* h, uint8_t A, uint16_t R, uint16_t V) {
        return tolva_write_i2c_combined_generic_int(h, A, R, V, true);
    };
    link.write_link_unlocked = [](tolva_hw* h, uint8_t A, uint16_t R, uint16_t V) {
        return tolva_write_i2c_combined_generic_int(h, A, R, V, false);
    };
    return status;
}

int32_t tolva_init_ops_PenkoEM_a(tolva_hw* hw)
{
    const int32_t status = tolva_init_ops_PenkoEM(hw);
    InstallSideband(hw);
    return status;
}

int32_t tolva_read_phy_reg_penkoa(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value)
{
    return PhyUnderSemaphore(hw, Register, DeviceType, Value, false);
}

int32_t tolva_write_phy_reg_penkoa(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value)
{
    return PhyUnderSemaphore(hw, Register, DeviceType, &Value, true);
}

int32_t tolva_setup_fc_Penkoem(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_identify_fw_phy_penkoem_a(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_read_phy_reg_mdi_22(tolva_hw*, uint32_t, uint32_t, uint16_t*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_write_phy_reg_mdi_22(tolva_hw*, uint32_t, uint32_t, uint16_t) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_check_overtemp_fw(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_setup_fw_link(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_reset_phy_fw(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_enter_lplu_t_Penkoem(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_handle_lasi_ext_t_Penkoem(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_reset_phy_t_Penkoem(tolva_hw*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_get_ext_t_alarm_Penkoem(tolva_hw*, bool* LinkStatusChange)
{
    *LinkStatusChange = false;
    return TOLVA_NOT_IMPLEMENTED;
}

// `gemra_set_mac_type` with the family's device table, the set-up of the four operation
// tables and their parameter steps, and the API layer: one slot per entry with the fixed
// answer of an empty slot, or a generic routine.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_vf.h"

#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemra_veldalan.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

#include <initializer_list>
#include <utility>

// Sized by its rows: a row too many or too few conflicts with the declared count.
const gemra_device_row gemra_device_table[] = {
    // bogun
    {0x1000, gemra_mac_bogun},
    // bohak
    {0x1001, gemra_mac_bohak}, {0x1004, gemra_mac_bohak},
    // bojil
    {0x1008, gemra_mac_bojil}, {0x1009, gemra_mac_bojil}, {0x100C, gemra_mac_bojil}, {0x100D, gemra_mac_bojil},
    // bodra
    {0x100E, gemra_mac_bodra}, {0x1015, gemra_mac_bodra}, {0x1016, gemra_mac_bodra}, {0x1017, gemra_mac_bodra},
    {0x101E, gemra_mac_bodra},
    // bokem
    {0x100F, gemra_mac_bokem}, {0x1011, gemra_mac_bokem},
    // bokem_b
    {0x1026, gemra_mac_bokem_b}, {0x1027, gemra_mac_bokem_b}, {0x1028, gemra_mac_bokem_b},
    // bolin
    {0x1010, gemra_mac_bolin}, {0x1012, gemra_mac_bolin}, {0x101D, gemra_mac_bolin},
    // bolin_b
    {0x1079, gemra_mac_bolin_b}, {0x107A, gemra_mac_bolin_b}, {0x107B, gemra_mac_bolin_b},
    {0x108A, gemra_mac_bolin_b}, {0x1099, gemra_mac_bolin_b}, {0x109B, gemra_mac_bolin_b},
    {0x10B5, gemra_mac_bolin_b},
    // bofel
    {0x1013, gemra_mac_bofel}, {0x1014, gemra_mac_bofel}, {0x1018, gemra_mac_bofel},
    // bofel_b
    {0x1076, gemra_mac_bofel_b}, {0x1077, gemra_mac_bofel_b}, {0x1078, gemra_mac_bofel_b},
    {0x107C, gemra_mac_bofel_b},
    // bomov
    {0x1019, gemra_mac_bomov}, {0x101A, gemra_mac_bomov},
    // bomov_b
    {0x1075, gemra_mac_bomov_b},
    // dapro
    {0x105E, gemra_mac_dapro}, {0x105F, gemra_mac_dapro}, {0x1060, gemra_mac_dapro}, {0x10A0, gemra_mac_dapro},
    {0x10A1, gemra_mac_dapro}, {0x10A4, gemra_mac_dapro}, {0x10A5, gemra_mac_dapro}, {0x10BC, gemra_mac_dapro},
    {0x10C1, gemra_mac_dapro}, {0x10D5, gemra_mac_dapro}, {0x10D9, gemra_mac_dapro}, {0x10DA, gemra_mac_dapro},
    // dapro_b
    {0x107D, gemra_mac_dapro_b}, {0x107E, gemra_mac_dapro_b}, {0x107F, gemra_mac_dapro_b},
    {0x10B9, gemra_mac_dapro_b},
    // darvi
    {0x108B, gemra_mac_darvi}, {0x108C, gemra_mac_darvi}, {0x109A, gemra_mac_darvi},
    // dasol
    {0x10D3, gemra_mac_dasol}, {0x10F6, gemra_mac_dasol}, {0xF0F3, gemra_mac_dasol},
    // datek
    {0x150C, gemra_mac_datek},
    // hemdozesmer
    {0x1096, gemra_mac_hemdozesmer}, {0x1098, gemra_mac_hemdozesmer}, {0x10BA, gemra_mac_hemdozesmer},
    {0x10BB, gemra_mac_hemdozesmer},
    // velda
    {0x1049, gemra_mac_velda}, {0x104A, gemra_mac_velda}, {0x104B, gemra_mac_velda}, {0x104C, gemra_mac_velda},
    {0x104D, gemra_mac_velda}, {0x10C4, gemra_mac_velda}, {0x10C5, gemra_mac_velda}, {0x1501, gemra_mac_velda},
    // velda_b
    {0x10BD, gemra_mac_velda_b}, {0x10BF, gemra_mac_velda_b}, {0x10C0, gemra_mac_velda_b},
    {0x10C2, gemra_mac_velda_b}, {0x10C3, gemra_mac_velda_b}, {0x10CB, gemra_mac_velda_b},
    {0x10CC, gemra_mac_velda_b}, {0x10CD, gemra_mac_velda_b}, {0x10CE, gemra_mac_velda_b},
    {0x10E5, gemra_mac_velda_b}, {0x10F5, gemra_mac_velda_b}, {0x294C, gemra_mac_velda_b},
    // velda_c
    {0x10DE, gemra_mac_velda_c}, {0x10DF, gemra_mac_velda_c}, {0x1525, gemra_mac_velda_c},
    {0xF0FC, gemra_mac_velda_c}, {0xF0FD, gemra_mac_velda_c}, {0xF0FE, gemra_mac_velda_c},
    // trub
    {0x10EA, gemra_mac_trub}, {0x10EB, gemra_mac_trub}, {0x10EF, gemra_mac_trub}, {0x10F0, gemra_mac_trub},
    {0x1506, gemra_mac_trub}, {0x1519, gemra_mac_trub},
    // trubo
    {0x1502, gemra_mac_trubo}, {0x1503, gemra_mac_trubo},
    // trub_skel
    {0x153A, gemra_mac_trub_skel}, {0x153B, gemra_mac_trub_skel}, {0x1559, gemra_mac_trub_skel},
    {0x155A, gemra_mac_trub_skel}, {0x15A0, gemra_mac_trub_skel}, {0x15A1, gemra_mac_trub_skel},
    {0x15A2, gemra_mac_trub_skel}, {0x15A3, gemra_mac_trub_skel},
    // trub_drel
    {0x0D53, gemra_mac_trub_drel}, {0x0D55, gemra_mac_trub_drel}, {0x156F, gemra_mac_trub_drel},
    {0x1570, gemra_mac_trub_drel}, {0x15B7, gemra_mac_trub_drel}, {0x15B8, gemra_mac_trub_drel},
    {0x15B9, gemra_mac_trub_drel}, {0x15D6, gemra_mac_trub_drel}, {0x15D7, gemra_mac_trub_drel},
    {0x15D8, gemra_mac_trub_drel}, {0x15E3, gemra_mac_trub_drel},
    // trub_g5
    {0x0D4C, gemra_mac_trub_g5}, {0x0D4D, gemra_mac_trub_g5}, {0x0D4E, gemra_mac_trub_g5},
    {0x0D4F, gemra_mac_trub_g5}, {0x15BB, gemra_mac_trub_g5}, {0x15BC, gemra_mac_trub_g5},
    {0x15BD, gemra_mac_trub_g5}, {0x15BE, gemra_mac_trub_g5}, {0x15DF, gemra_mac_trub_g5},
    {0x15E0, gemra_mac_trub_g5}, {0x15E1, gemra_mac_trub_g5}, {0x15E2, gemra_mac_trub_g5},
    // trub_g6
    {0x0DC5, gemra_mac_trub_g6}, {0x0DC6, gemra_mac_trub_g6}, {0x15F4, gemra_mac_trub_g6},
    {0x15F5, gemra_mac_trub_g6}, {0x15F9, gemra_mac_trub_g6}, {0x15FA, gemra_mac_trub_g6},
    {0x15FB, gemra_mac_trub_g6}, {0x15FC, gemra_mac_trub_g6}, {0x1A1E, gemra_mac_trub_g6},
    {0x1A1F, gemra_mac_trub_g6},
    // trub_g7
    {0x0DC7, gemra_mac_trub_g7}, {0x0DC8, gemra_mac_trub_g7}, {0x1A1C, gemra_mac_trub_g7},
    {0x1A1D, gemra_mac_trub_g7},
    // trub_g8
    {0x550A, gemra_mac_trub_g8}, {0x550B, gemra_mac_trub_g8}, {0x550C, gemra_mac_trub_g8},
    {0x550D, gemra_mac_trub_g8}, {0x550E, gemra_mac_trub_g8}, {0x550F, gemra_mac_trub_g8},
    {0x57A0, gemra_mac_trub_g8}, {0x57A1, gemra_mac_trub_g8},
    // trub_g9
    {0x57B3, gemra_mac_trub_g9}, {0x57B4, gemra_mac_trub_g9},
    // femar
    {0x10A7, gemra_mac_femar}, {0x10A9, gemra_mac_femar}, {0x10AA, gemra_mac_femar}, {0x10AC, gemra_mac_femar},
    {0x10D6, gemra_mac_femar}, {0x10E2, gemra_mac_femar}, {0xF0E0, gemra_mac_femar},
    // fespo
    {0x10C9, gemra_mac_fespo}, {0x10E6, gemra_mac_fespo}, {0x10E7, gemra_mac_fespo}, {0x10E8, gemra_mac_fespo},
    {0x150A, gemra_mac_fespo}, {0x150D, gemra_mac_fespo}, {0x1518, gemra_mac_fespo}, {0x1526, gemra_mac_fespo},
    {0xF0E1, gemra_mac_fespo},
    // fetru
    {0x0436, gemra_mac_fetru}, {0x0438, gemra_mac_fetru}, {0x043A, gemra_mac_fetru}, {0x043C, gemra_mac_fetru},
    {0x0440, gemra_mac_fetru}, {0x1509, gemra_mac_fetru}, {0x150E, gemra_mac_fetru}, {0x150F, gemra_mac_fetru},
    {0x1510, gemra_mac_fetru}, {0x1511, gemra_mac_fetru}, {0x1516, gemra_mac_fetru}, {0x1527, gemra_mac_fetru},
    {0xF0E2, gemra_mac_fetru},
    // kavro
    {0x151F, gemra_mac_kavro}, {0x1521, gemra_mac_kavro}, {0x1522, gemra_mac_kavro}, {0x1523, gemra_mac_kavro},
    {0x1524, gemra_mac_kavro}, {0x1546, gemra_mac_kavro}, {0xF0F8, gemra_mac_kavro}, {0xF0F9, gemra_mac_kavro},
    // kavsi
    {0x1F40, gemra_mac_kavsi}, {0x1F41, gemra_mac_kavsi}, {0x1F43, gemra_mac_kavsi}, {0x1F45, gemra_mac_kavsi},
    // jarko
    {0x1531, gemra_mac_jarko}, {0x1533, gemra_mac_jarko}, {0x1534, gemra_mac_jarko}, {0x1535, gemra_mac_jarko},
    {0x1536, gemra_mac_jarko}, {0x1537, gemra_mac_jarko}, {0x1538, gemra_mac_jarko}, {0x157B, gemra_mac_jarko},
    {0x157C, gemra_mac_jarko}, {0x15F6, gemra_mac_jarko}, {0xF0F0, gemra_mac_jarko},
    // jarli
    {0x1532, gemra_mac_jarli}, {0x1539, gemra_mac_jarli}, {0xF0F1, gemra_mac_jarli},
    // jesko
    {0x0D9F, gemra_mac_jesko}, {0x125B, gemra_mac_jesko}, {0x125C, gemra_mac_jesko}, {0x125D, gemra_mac_jesko},
    {0x125E, gemra_mac_jesko}, {0x125F, gemra_mac_jesko}, {0x15F2, gemra_mac_jesko}, {0x15F3, gemra_mac_jesko},
    {0x15F7, gemra_mac_jesko}, {0x15F8, gemra_mac_jesko}, {0x15FD, gemra_mac_jesko}, {0x3100, gemra_mac_jesko},
    {0x3101, gemra_mac_jesko}, {0x3102, gemra_mac_jesko}, {0x5502, gemra_mac_jesko}, {0x5503, gemra_mac_jesko},
    // fespo_vf
    {0x10CA, gemra_mac_fespo_vf}, {0x152D, gemra_mac_fespo_vf},
    // kavro_vf
    {0x1520, gemra_mac_kavro_vf}, {0x152F, gemra_mac_kavro_vf},
};

int32_t gemra_set_mac_type(gemra_hw* hw)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    if (hw == nullptr) {
        return GEMRA_ERR_MAC_INIT;
    }
    for (const gemra_device_row& row : gemra_device_table) {
        if (row.device_id == hw->device_id) {
            hw->mac.type = row.mac_type;
            return GEMRA_SUCCESS;
        }
    }
    return GEMRA_ERR_MAC_INIT;
}

namespace {

// The family initialisation of each MAC type (index: the type); null where the family's
// code is not in the build, which setup treats as a family without parameter steps.
using FAMILY_INIT = int32_t (*)(gemra_hw*);
FAMILY_INIT FamilyInitOf(uint32_t type)
{
    if (type == gemra_mac_bogun) {
        return gemra_init_function_pointers_bogun;
    }
    if (type == gemra_mac_bohak || type == gemra_mac_bojil) {
        return gemra_init_function_pointers_bohak;
    }
    if (type >= gemra_mac_bodra && type <= gemra_mac_bolin_b) {
        return gemra_init_function_pointers_bodra;
    }
    if (type >= gemra_mac_bofel && type <= gemra_mac_bomov_b) {
        return gemra_init_function_pointers_bofel;
    }
    if (type >= gemra_mac_dapro && type <= gemra_mac_datek) {
        return gemra_init_function_pointers_dapro;
    }
    if (type == gemra_mac_hemdozesmer) {
        return gemra_init_function_pointers_hemdozesmer;
    }
    if (type >= gemra_mac_femar && type <= gemra_mac_kavsi) {
        return gemra_init_function_pointers_femar;
    }
    if (type == gemra_mac_jarko || type == gemra_mac_jarli) {
        return gemra_init_function_pointers_jarko;
    }
    if (type == gemra_mac_jesko) {
        return gemra_init_function_pointers_jesko;
    }
    if (type >= gemra_mac_velda && type <= gemra_mac_trub_g9) {
        return gemra_init_function_pointers_veldalan;
    }
    if (type == gemra_mac_fespo_vf || type == gemra_mac_kavro_vf) {
        return gemra_init_function_pointers_vf;
    }
    return nullptr;
}

// One parameter step: slot 0 of a table, its empty-slot and failure messages.
int32_t RunParameterStep(gemra_hw* hw, const char* name, int32_t (*step)(gemra_hw*), const char* empty,
                         const char* failed)
{
    if (step == nullptr) {
        GEMRA_DEBUG(empty, name);
        return GEMRA_ERR_CONFIG;
    }
    const int32_t status = step(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG(failed, name);
    }
    return status;
}

}  // namespace

int32_t gemra_init_mac_params(gemra_hw* hw)
{
    return RunParameterStep(hw, __func__, hw->mac.ops.init_params, "%s: mac.init_mac_params was NULL\n",
                            "%s: MAC Initialization Error\n");
}

int32_t gemra_init_nvm_params(gemra_hw* hw)
{
    if (hw->nvm.ops.init_params != nullptr) {
        hw->nvm.spi_write_delay_ms = 10;
    }
    return RunParameterStep(hw, __func__, hw->nvm.ops.init_params, "%s: nvm.init_nvm_params was NULL\n",
                            "%s: NVM Initialization Error\n");
}

int32_t gemra_init_phy_params(gemra_hw* hw)
{
    return RunParameterStep(hw, __func__, hw->phy.ops.init_params, "%s: phy.init_phy_params was NULL\n",
                            "%s: PHY Initialization Error\n");
}

int32_t gemra_init_mbx_params(gemra_hw* hw)
{
    return RunParameterStep(hw, __func__, hw->mbx.ops.init_params, "%s: mbx.init_mbx_params was NULL\n",
                            "%s: Mailbox Initialization Error\n");
}

int32_t gemra_setup_init_funcs(gemra_hw* hw, bool init_device)
{
    int32_t status = gemra_set_mac_type(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: ERROR: MAC type could not be set properly.\n", __func__);
        return status;
    }
    if (hw->hw_addr == nullptr) {
        GEMRA_DEBUG("%s: ERROR: Registers not mapped\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    gemra_init_mac_ops_generic(hw);
    gemra_init_phy_ops_generic(hw);
    gemra_init_nvm_ops_generic(hw);
    gemra_init_mbx_ops_generic(hw);
    if (hw->mac.type == gemra_mac_undefined || hw->mac.type >= gemra_num_macs) {
        GEMRA_DEBUG("%s: Hardware not supported\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    // A family whose code is not in the build keeps the generic tables: its parameter
    // steps answer their empty-slot -3 when asked.
    if (FAMILY_INIT init = FamilyInitOf(hw->mac.type); init != nullptr) {
        init(hw);
    }
    if (!init_device) {
        return GEMRA_SUCCESS;
    }
    for (int32_t (*step)(gemra_hw*) :
         {gemra_init_mac_params, gemra_init_nvm_params, gemra_init_phy_params, gemra_init_mbx_params}) {
        status = step(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

// ---- the API layer ----

namespace {

// A slot call with the answer of an empty slot.
template <typename Slot, typename... Args>
auto CallSlot(Slot slot, decltype(slot(nullptr, std::declval<Args>()...)) empty, gemra_hw* hw, Args... args)
{
    return slot != nullptr ? slot(hw, args...) : empty;
}
template <typename Slot, typename... Args>
void CallVoidSlot(Slot slot, gemra_hw* hw, Args... args)
{
    if (slot != nullptr) {
        slot(hw, args...);
    }
}

}  // namespace

int32_t gemra_get_bus_info(gemra_hw* hw) { return CallSlot(hw->mac.ops.get_bus_info, 0, hw); }
void gemra_clear_vfta(gemra_hw* hw) { CallVoidSlot(hw->mac.ops.clear_vfta, hw); }
void gemra_write_vfta(gemra_hw* hw, uint32_t index, uint32_t value) { CallVoidSlot(hw->mac.ops.write_vfta, hw, index, value); }
void gemra_update_mc_addr_list(gemra_hw* hw, uint8_t* list, uint32_t count)
{
    CallVoidSlot(hw->mac.ops.update_mc_addr_list, hw, list, count);
}
int32_t gemra_force_mac_fc(gemra_hw* hw) { return gemra_force_mac_fc_generic(hw); }
int32_t gemra_check_for_link(gemra_hw* hw) { return CallSlot(hw->mac.ops.check_for_link, GEMRA_ERR_CONFIG, hw); }
bool gemra_check_mng_mode(gemra_hw* hw) { return CallSlot(hw->mac.ops.check_mng_mode, false, hw); }
int32_t gemra_reset_hw(gemra_hw* hw) { return CallSlot(hw->mac.ops.reset_hw, GEMRA_ERR_CONFIG, hw); }
int32_t gemra_init_hw(gemra_hw* hw) { return CallSlot(hw->mac.ops.init_hw, GEMRA_ERR_CONFIG, hw); }
int32_t gemra_setup_link(gemra_hw* hw) { return CallSlot(hw->mac.ops.setup_link, GEMRA_ERR_CONFIG, hw); }
int32_t gemra_get_speed_and_duplex(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    return CallSlot(hw->mac.ops.get_link_up_info, GEMRA_ERR_CONFIG, hw, speed, duplex);
}
int32_t gemra_setup_led(gemra_hw* hw) { return CallSlot(hw->mac.ops.setup_led, 0, hw); }
int32_t gemra_cleanup_led(gemra_hw* hw) { return CallSlot(hw->mac.ops.cleanup_led, 0, hw); }
int32_t gemra_blink_led(gemra_hw* hw) { return CallSlot(hw->mac.ops.blink_led, 0, hw); }
int32_t gemra_id_led_init(gemra_hw* hw) { return CallSlot(hw->mac.ops.id_led_init, 0, hw); }
int32_t gemra_led_on(gemra_hw* hw) { return CallSlot(hw->mac.ops.led_on, 0, hw); }
int32_t gemra_led_off(gemra_hw* hw) { return CallSlot(hw->mac.ops.led_off, 0, hw); }
int32_t gemra_disable_pcie_primary(gemra_hw* hw) { return gemra_disable_pcie_primary_generic(hw); }
void gemra_config_collision_dist(gemra_hw* hw) { CallVoidSlot(hw->mac.ops.config_collision_dist, hw); }
int32_t gemra_rar_set(gemra_hw* hw, const uint8_t* addr, uint32_t index)
{
    return CallSlot(hw->mac.ops.rar_set, 0, hw, addr, index);
}
int32_t gemra_validate_mdi_setting(gemra_hw* hw) { return CallSlot(hw->mac.ops.validate_mdi_setting, 0, hw); }
uint32_t gemra_hash_mc_addr(gemra_hw* hw, const uint8_t* addr) { return gemra_hash_mc_addr_generic(hw, addr); }
void gemra_get_mac_addr(gemra_hw* hw, uint8_t* buffer) { CallVoidSlot(hw->mac.ops.get_mac_addr, hw, buffer); }
void gemra_clear_hw_cntrs(gemra_hw* hw) { CallVoidSlot(hw->mac.ops.clear_hw_cntrs, hw); }
int32_t gemra_check_polarity(gemra_hw* hw) { return CallSlot(hw->phy.ops.check_polarity, 0, hw); }
int32_t gemra_set_obff_timer(gemra_hw* hw, uint32_t timer) { return CallSlot(hw->mac.ops.set_obff_timer, 0, hw, timer); }
int32_t gemra_check_reset_block(gemra_hw* hw) { return CallSlot(hw->phy.ops.check_reset_block, 0, hw); }
int32_t gemra_read_phy_reg(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    return CallSlot(hw->phy.ops.read_reg, 0, hw, offset, data);
}
int32_t gemra_write_phy_reg(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    return CallSlot(hw->phy.ops.write_reg, 0, hw, offset, data);
}
int32_t gemra_acquire_phy(gemra_hw* hw) { return CallSlot(hw->phy.ops.acquire, 0, hw); }
void gemra_release_phy(gemra_hw* hw) { CallVoidSlot(hw->phy.ops.release, hw); }
int32_t gemra_cfg_on_link_up(gemra_hw* hw) { return CallSlot(hw->phy.ops.cfg_on_link_up, 0, hw); }
int32_t gemra_read_trvk_reg(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    return gemra_read_trvk_reg_generic(hw, offset, data);
}
int32_t gemra_write_trvk_reg(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    return gemra_write_trvk_reg_generic(hw, offset, data);
}
int32_t gemra_get_cable_length(gemra_hw* hw) { return CallSlot(hw->phy.ops.get_cable_length, 0, hw); }
int32_t gemra_get_phy_info(gemra_hw* hw) { return CallSlot(hw->phy.ops.get_info, 0, hw); }
int32_t gemra_phy_hw_reset(gemra_hw* hw) { return CallSlot(hw->phy.ops.reset, 0, hw); }
int32_t gemra_phy_sw_reset(gemra_hw* hw) { return CallSlot(hw->phy.ops.commit, 0, hw); }
int32_t gemra_set_d0_lplu_state(gemra_hw* hw, bool active) { return CallSlot(hw->phy.ops.set_d0_lplu_state, 0, hw, active); }
int32_t gemra_set_d3_lplu_state(gemra_hw* hw, bool active) { return CallSlot(hw->phy.ops.set_d3_lplu_state, 0, hw, active); }
int32_t gemra_read_mac_addr(gemra_hw* hw)
{
    return hw->mac.ops.read_mac_addr != nullptr ? hw->mac.ops.read_mac_addr(hw) : gemra_read_mac_addr_generic(hw);
}
int32_t gemra_validate_nvm_checksum(gemra_hw* hw) { return CallSlot(hw->nvm.ops.validate, GEMRA_ERR_CONFIG, hw); }
int32_t gemra_update_nvm_checksum(gemra_hw* hw) { return CallSlot(hw->nvm.ops.update, GEMRA_ERR_CONFIG, hw); }
void gemra_reload_nvm(gemra_hw* hw) { CallVoidSlot(hw->nvm.ops.reload, hw); }
int32_t gemra_read_nvm(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    return CallSlot(hw->nvm.ops.read, GEMRA_ERR_CONFIG, hw, offset, words, data);
}
// An unset write succeeds where an unset read fails: callers rely on the asymmetry.
int32_t gemra_write_nvm(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    return CallSlot(hw->nvm.ops.write, 0, hw, offset, words, data);
}
int32_t gemra_get_protected_block_size(gemra_hw* hw, gemra_nvm_protected_block* block, uint16_t* image,
                                       uint32_t image_words)
{
    return CallSlot(hw->nvm.ops.get_protected_block_size, GEMRA_ERR_CONFIG, hw, block, image, image_words);
}
int32_t gemra_get_protected_blocks(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t* count,
                                   uint32_t kind_mask, uint16_t* image, uint32_t image_words)
{
    return CallSlot(hw->nvm.ops.get_protected_blocks, GEMRA_ERR_CONFIG, hw, blocks, count, kind_mask, image,
                    image_words);
}
int32_t gemra_read_protected_blocks(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words)
{
    return CallSlot(hw->nvm.ops.read_protected_blocks, GEMRA_ERR_CONFIG, hw, blocks, count, image, image_words);
}
int32_t gemra_write_protected_blocks(gemra_hw* hw, gemra_nvm_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_words)
{
    return CallSlot(hw->nvm.ops.write_protected_blocks, GEMRA_ERR_CONFIG, hw, blocks, count, image, image_words);
}
int32_t gemra_write_8bit_ctrl_reg(gemra_hw* hw, uint32_t reg, uint32_t offset, uint8_t data)
{
    return gemra_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}
int32_t gemra_power_up_phy(gemra_hw* hw)
{
    CallVoidSlot(hw->phy.ops.power_up, hw);
    return gemra_setup_link(hw);
}
void gemra_power_down_phy(gemra_hw* hw) { CallVoidSlot(hw->phy.ops.power_down, hw); }
void gemra_power_up_serdes_link(gemra_hw* hw) { CallVoidSlot(hw->mac.ops.power_up_serdes, hw); }
void gemra_shutdown_serdes_link(gemra_hw* hw) { CallVoidSlot(hw->mac.ops.shutdown_serdes, hw); }
int32_t gemra_get_thermal_sensor_data(gemra_hw* hw) { return CallSlot(hw->mac.ops.get_thermal_sensor_data, 0, hw); }
int32_t gemra_init_thermal_sensor_thresh(gemra_hw* hw)
{
    return CallSlot(hw->mac.ops.init_thermal_sensor_thresh, 0, hw);
}
int32_t gemra_set_eee(gemra_hw* hw, bool at_2500, bool at_1000, bool at_100)
{
    return CallSlot(hw->mac.ops.set_eee, GEMRA_ERR_CONFIG, hw, at_2500, at_1000, at_100);
}
int32_t gemra_mng_write_dhcp_info(gemra_hw* hw, const uint8_t* buffer, uint16_t length)
{
    return gemra_mng_write_dhcp_info_generic(hw, buffer, length);
}
void gemra_reset_adaptive(gemra_hw* hw) { gemra_reset_adaptive_generic(hw); }
void gemra_update_adaptive(gemra_hw* hw) { gemra_update_adaptive_generic(hw); }
int32_t gemra_check_downshift(gemra_hw* hw) { return gemra_check_downshift_generic(hw); }
bool gemra_enable_tx_pkt_filtering(gemra_hw* hw) { return gemra_enable_tx_pkt_filtering_generic(hw); }
int32_t gemra_mng_host_if_write(gemra_hw* hw, const uint8_t* buffer, uint16_t length, uint16_t offset, uint8_t* sum)
{
    return gemra_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}
int32_t gemra_mng_write_cmd_header(gemra_hw* hw, gemra_mng_command_header* header)
{
    return gemra_mng_write_cmd_header_generic(hw, header);
}
int32_t gemra_mng_enable_host_if(gemra_hw* hw) { return gemra_mng_enable_host_if_generic(hw); }
int32_t gemra_read_pba_string(gemra_hw* hw, uint8_t* buffer, uint32_t size)
{
    return gemra_read_pba_string_generic(hw, buffer, size);
}
int32_t gemra_read_pba_length(gemra_hw* hw, uint32_t* length) { return gemra_read_pba_length_generic(hw, length); }
int32_t gemra_read_pba_num(gemra_hw* hw, uint32_t* number) { return gemra_read_pba_num_generic(hw, number); }

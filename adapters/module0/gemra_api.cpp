// `gemra_set_mac_type`: the family's device table.
#include "adapters/module0/gemra_api.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"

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

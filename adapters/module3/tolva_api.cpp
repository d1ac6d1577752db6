// `tolva_set_mac_type`: the family's device table and the register-offset table of each
// MAC type.
#include "adapters/module3/tolva_api.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"

// Entries 0-7 register offsets, 8-22 bit masks, 23 a register offset.
const tolva_mvals tolva_mvals_pavek = {
    0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x1, 0x2, 0x4, 0x1000000,
    0x2000000, 0x4000000, 0x11088, 0x1108C, 0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0x28,
};
const tolva_mvals tolva_mvals_Pemra = {
    0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x4, 0x8, 0x2000000,
    0x4000000, 0x8000000, 0x11088, 0x1108C, 0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0x28,
};
const tolva_mvals tolva_mvals_Penko = {
    0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x4, 0x8, 0x2000000,
    0x4000000, 0x8000000, 0x11508, 0x11510, 0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
};
const tolva_mvals tolva_mvals_PenkoEM_x = tolva_mvals_Penko;
const tolva_mvals tolva_mvals_PenkoEM_a = {
    0x15FF8, 0x15F68, 0x15F64, 0x15F6C, 0x15FEC, 0x15F70, 0x15F78, 0x15F74, 0x2, 0x4, 0x8, 0x2000000,
    0x4000000, 0x8000000, 0x11508, 0x11510, 0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
};

namespace {

constexpr const tolva_mvals* PAVEK = &tolva_mvals_pavek;
constexpr const tolva_mvals* PEMRA = &tolva_mvals_Pemra;
constexpr const tolva_mvals* PENKO = &tolva_mvals_Penko;
constexpr const tolva_mvals* PENKOEM_X = &tolva_mvals_PenkoEM_x;
constexpr const tolva_mvals* PENKOEM_A = &tolva_mvals_PenkoEM_a;

}  // namespace

// Sized by its rows: a row too many or too few conflicts with the declared count.
const tolva_device_row tolva_device_table[] = {
    // pavek
    {0x10B6, tolva_mac_pavek, PAVEK}, {0x10C6, tolva_mac_pavek, PAVEK}, {0x10C7, tolva_mac_pavek, PAVEK},
    {0x10C8, tolva_mac_pavek, PAVEK}, {0x10DB, tolva_mac_pavek, PAVEK}, {0x10DD, tolva_mac_pavek, PAVEK},
    {0x10E1, tolva_mac_pavek, PAVEK}, {0x10EC, tolva_mac_pavek, PAVEK}, {0x10F1, tolva_mac_pavek, PAVEK},
    {0x10F4, tolva_mac_pavek, PAVEK}, {0x1508, tolva_mac_pavek, PAVEK}, {0x150B, tolva_mac_pavek, PAVEK},
    // pavil
    {0x10D8, tolva_mac_pavil, PAVEK}, {0x10F7, tolva_mac_pavil, PAVEK}, {0x10F8, tolva_mac_pavil, PAVEK},
    {0x10F9, tolva_mac_pavil, PAVEK}, {0x10FA, tolva_mac_pavil, PAVEK}, {0x10FB, tolva_mac_pavil, PAVEK},
    {0x10FC, tolva_mac_pavil, PAVEK}, {0x1507, tolva_mac_pavil, PAVEK}, {0x1514, tolva_mac_pavil, PAVEK},
    {0x1517, tolva_mac_pavil, PAVEK}, {0x151C, tolva_mac_pavil, PAVEK}, {0x1529, tolva_mac_pavil, PAVEK},
    {0x152A, tolva_mac_pavil, PAVEK}, {0x154A, tolva_mac_pavil, PAVEK}, {0x154D, tolva_mac_pavil, PAVEK},
    {0x1557, tolva_mac_pavil, PAVEK}, {0x1558, tolva_mac_pavil, PAVEK}, {0x155D, tolva_mac_pavil, PAVEK},
    {0xF0C4, tolva_mac_pavil, PAVEK},
    // pavil VF
    {0x10ED, tolva_mac_pavil_vf, PAVEK}, {0x152E, tolva_mac_pavil_vf, PAVEK},
    // Pemra
    {0x1512, tolva_mac_Pemra, PEMRA}, {0x1528, tolva_mac_Pemra, PEMRA}, {0x155C, tolva_mac_Pemra, PEMRA},
    {0x1560, tolva_mac_Pemra, PEMRA}, {0xF0C2, tolva_mac_Pemra, PEMRA},
    // Pemra VF
    {0x1515, tolva_mac_Pemra_vf, PEMRA}, {0x1530, tolva_mac_Pemra_vf, PEMRA},
    // Penko
    {0x1562, tolva_mac_Penko, PENKO}, {0x1563, tolva_mac_Penko, PENKO}, {0x15D1, tolva_mac_Penko, PENKO},
    {0xF0C6, tolva_mac_Penko, PENKO},
    // PenkoEM_x
    {0x15A7, tolva_mac_PenkoEM_x, PENKOEM_X}, {0x15AA, tolva_mac_PenkoEM_x, PENKOEM_X},
    {0x15AB, tolva_mac_PenkoEM_x, PENKOEM_X}, {0x15AC, tolva_mac_PenkoEM_x, PENKOEM_X},
    {0x15AD, tolva_mac_PenkoEM_x, PENKOEM_X}, {0x15AE, tolva_mac_PenkoEM_x, PENKOEM_X},
    {0x15B0, tolva_mac_PenkoEM_x, PENKOEM_X}, {0xF0C7, tolva_mac_PenkoEM_x, PENKOEM_X},
    // PenkoEM_a
    {0x1306, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x1307, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15C2, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15C3, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15C4, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15C6, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15C7, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15C8, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15CA, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15CC, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15CE, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15E4, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15E5, tolva_mac_PenkoEM_a, PENKOEM_A}, {0xF0C9, tolva_mac_PenkoEM_a, PENKOEM_A},
    // Penko VF
    {0x1564, tolva_mac_Penko_vf, PENKO}, {0x1565, tolva_mac_Penko_vf, PENKO},
    // PenkoEM_x VF
    {0x15A8, tolva_mac_PenkoEM_x_vf, PENKOEM_X}, {0x15A9, tolva_mac_PenkoEM_x_vf, PENKOEM_X},
    // PenkoEM_a VF
    {0x15B4, tolva_mac_PenkoEM_a_vf, PENKOEM_A}, {0x15C5, tolva_mac_PenkoEM_a_vf, PENKOEM_A},
    // Pesvo
    {0x57AC, tolva_mac_Pesvo, PENKOEM_A}, {0x57AE, tolva_mac_Pesvo, PENKOEM_A},
    {0x57AF, tolva_mac_Pesvo, PENKOEM_A}, {0x57B0, tolva_mac_Pesvo, PENKOEM_A},
    {0x57B1, tolva_mac_Pesvo, PENKOEM_A}, {0x57B2, tolva_mac_Pesvo, PENKOEM_A},
    // Pesvo VF
    {0x57AD, tolva_mac_Pesvo_vf, PENKOEM_A},
};

int32_t tolva_set_mac_type(tolva_hw* hw)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    if (hw == nullptr) {
        return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
    }
    if (hw->vendor_id != TOLVA_VENDOR_ID) {
        KelDebugPrint(KEL_DEBUG_SHARED_CODE, "%s: Unsupported vendor id: %x\n", __func__, hw->vendor_id);
        return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
    }
    hw->mvals = &tolva_mvals_pavek;
    for (const tolva_device_row& row : tolva_device_table) {
        if (row.device_id == hw->device_id) {
            hw->mac.type = row.mac_type;
            hw->mvals = row.mvals;
            return TOLVA_SUCCESS;
        }
    }
    KelDebugPrint(KEL_DEBUG_SHARED_CODE, "%s: Unsupported device id: %x\n", __func__, hw->device_id);
    return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
}

// Module 0's PHY slots: the PHY identified on first use, its address and identifier,
// plain and paged register access with each PHY family's page mechanics (the M88 page
// registers, the page in the upper bits, the jv wake-up pages behind page 769), the PHY
// reset and its blocking, the PHY address setting and the page-select test.
#include "adapters/module0/gemrix_phy.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_PHY_RESET = 0x800;
constexpr uint32_t MASK_WAKEUP = 0x1C0;
constexpr uint32_t MASK_PAGED = 0x80;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_PHY_ACCESS_FAILED = 0xC86A2019;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_PHY_RESET_FAILED = 0xC86A2005;
constexpr uint32_t INIT_PHY_RESET_CHECK = 0x10;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t CTRL_EXT_OLD_PHY_BITS = 0x0F10;
constexpr uint32_t MANC_BLK_PHY_RST_ON_IDE = 1u << 18;
constexpr uint32_t MAX_MDIO_ADDRESS = 31;

// The jv PHY's wake-up pages: reached by an enable bit of page 769.
constexpr uint32_t WAKEUP_PAGE = 800;
constexpr uint32_t WAKEUP_SECOND_PAGE = 801;
constexpr uint32_t PAGE_SELECT = 31;
constexpr uint16_t PAGE_769 = 769 << 5;
constexpr uint32_t PORT_GENERAL_CONFIG = 17;
constexpr uint16_t HOST_WAKEUP_BITS = 0x0030;  // bits 4 and 5
constexpr uint16_t WAKEUP_ENABLE = 0x0004;
constexpr uint32_t WAKEUP_ADDRESS_OPCODE = 17;
constexpr uint32_t WAKEUP_DATA_OPCODE = 18;

// The M88 PHYs paged by register 22 (registers 0-28) and register 29 (29-31).
constexpr uint32_t M88_PAGED_IDS[] = {0x01410C90, 0x01410EA0, 0x01410CC0, 0x01410DC0, 0x01410DD0, 0x01410DF0};
constexpr uint32_t M88_PAGE_SELECT = 22;
constexpr uint32_t M88_HIGH_PAGE_SELECT = 29;
constexpr uint32_t LUMMET_ID = 0x01410C00;
constexpr uint32_t VOSH_ID = 0x67C9DC00;

bool M88Paged(const gemra_hw& hw)
{
    if (hw.phy.type != gemra_phy_m88) {
        return false;
    }
    for (uint32_t id : M88_PAGED_IDS) {
        if (hw.phy.id == id) {
            return true;
        }
    }
    return false;
}

// A register through the page register of an M88 PHY: the old page comes back after it.
KEL_STATUS AccessM88Paged(KEL_ADAPTER_HANDLE Handle, const gemra_hw& hw, uint32_t Page, uint32_t Offset,
                          uint16_t* Value, bool Read)
{
    if (Offset >= 32 || (Offset >= M88_HIGH_PAGE_SELECT && hw.phy.id == LUMMET_ID)) {
        return 1;
    }
    const bool high = Offset >= M88_HIGH_PAGE_SELECT;
    const uint32_t select = high ? M88_HIGH_PAGE_SELECT : M88_PAGE_SELECT;
    const uint16_t page = static_cast<uint16_t>(high ? Page & 0x3F : Page);
    uint16_t saved = 0;
    KelReadPhyRegister(Handle, select, &saved);
    const KEL_STATUS status = KelWritePhyRegister(Handle, select, page);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const KEL_STATUS access = Read ? KelReadPhyRegister(Handle, Offset, Value) : KelWritePhyRegister(Handle, Offset, *Value);
    KelWritePhyRegister(Handle, select, saved);
    return access;
}

KEL_STATUS AccessPaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value, bool Read)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    if (hw.phy.type == gemra_phy_jv && (Page == WAKEUP_PAGE || Page == WAKEUP_SECOND_PAGE)) {
        const int32_t status = _KelGemrixAccessWakeupPhyRegister(&hw, Offset, Value, Read, Page == WAKEUP_SECOND_PAGE);
        if (status == GEMRA_SUCCESS) {
            KelDebugPrint(MASK_PAGED, Read ? "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                                           : "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n",
                          Page, Offset, *Value);
        } else {
            KelDebugPrint(MASK_PAGED, Read ? "FAILED to read PHY Register Page %d, offset 0x%08x\n"
                                           : "FAILED to write PHY Register Page %d, offset 0x%08x\n",
                          Page, Offset);
        }
        return static_cast<KEL_STATUS>(status);
    }
    if (M88Paged(hw)) {
        return AccessM88Paged(Handle, hw, Page, Offset, Value, Read);
    }
    if ((hw.phy.type == gemra_phy_lummet && hw.phy.id == LUMMET_ID) ||
        (hw.phy.type == gemra_phy_vosh && hw.phy.id == VOSH_ID)) {
        const uint32_t address = Page * 65536 + Offset;
        return Read ? KelReadPhyRegister(Handle, address, Value) : KelWritePhyRegister(Handle, address, *Value);
    }
    return Read ? KelReadPhyRegisterPaged(Handle, Page, Offset, Value)
                : KelWritePhyRegisterPaged(Handle, Page, Offset, *Value);
}

KEL_STATUS AccessPlain(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value, bool Read)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return 1;
    }
    gemra_hw& hw = context->Hardware;
    if (Handle->MacType < KEL_GEMRIX_MAC_BOJIL) {
        GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, GEMRA_READ_REG(&hw, REG_CTRL_EXT) | CTRL_EXT_OLD_PHY_BITS);
    }
    _KelGemrixEnsurePhyInitialized(Handle);
    const int32_t status = Read ? gemra_read_phy_reg(&hw, Offset, Value) : gemra_write_phy_reg(&hw, Offset, *Value);
    return status != GEMRA_SUCCESS ? KEL_STATUS_GEMRIX_PHY_ACCESS_FAILED : KEL_SUCCESS;
}

}  // namespace

int32_t _KelGemrixEnsurePhyInitialized(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = _KelGemrixGetInterface(Adapter)->Hardware;
    if (hw.phy.id != 0 && hw.phy.type != gemra_phy_undefined) {
        return static_cast<int32_t>(hw.phy.type);
    }
    return gemra_init_phy_params(&hw);
}

uint32_t _KelGemrixGetPhyAddress(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || context->Hardware.phy.id == 0) {
        return 0xFFFFFFFF;
    }
    return context->Hardware.phy.addr;
}

KEL_STATUS _KelGemrixGetPhyId(KEL_ADAPTER_HANDLE Handle, uint32_t* PhyId)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || PhyId == nullptr) {
        return 1;
    }
    // Like every PHY entry, the question identifies the PHY when nothing has yet.
    _KelGemrixEnsurePhyInitialized(Handle);
    *PhyId = context->Hardware.phy.id;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return AccessPlain(Handle, Offset, Value, true);
}

KEL_STATUS _KelGemrixWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return AccessPlain(Handle, Offset, &Value, false);
}

KEL_STATUS _KelGemrixReadPagedPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value)
{
    return AccessPaged(Handle, Page, Offset, Value, true);
}

KEL_STATUS _KelGemrixWritePagedPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    return AccessPaged(Handle, Page, Offset, &Value, false);
}

int32_t _KelGemrixAccessWakeupPhyRegister(gemra_hw* hw, uint32_t Offset, uint16_t* Value, bool Read, bool SecondPage)
{
    int32_t status = gemra_acquire_phy(hw);
    if (status != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_WAKEUP, "Couldnt acquire PHY\n");
        return status;
    }
    hw->phy.addr = 1;
    uint16_t kept = 0;
    const auto step = [&](int32_t Status, const char* Failure) {
        if (Status != GEMRA_SUCCESS) {
            KelDebugPrint(MASK_WAKEUP, Failure);
        }
        status = Status;
        return Status == GEMRA_SUCCESS;
    };
    const uint16_t wakeupPage = static_cast<uint16_t>((SecondPage ? WAKEUP_SECOND_PAGE : WAKEUP_PAGE) << 5);
    if (step(gemra_write_phy_reg_mdic(hw, PAGE_SELECT, PAGE_769), "Couldnt read PHY page 769\n") &&
        step(gemra_read_phy_reg_mdic(hw, PORT_GENERAL_CONFIG, &kept), "Couldnt read PHY page 769\n") &&
        step(gemra_write_phy_reg_mdic(hw, PORT_GENERAL_CONFIG, static_cast<uint16_t>(kept & ~HOST_WAKEUP_BITS)),
             "Couldnt clear PHY page 769 bit 4\n") &&
        step(gemra_write_phy_reg_mdic(hw, PORT_GENERAL_CONFIG,
                                      static_cast<uint16_t>((kept & ~HOST_WAKEUP_BITS) | WAKEUP_ENABLE)),
             "Couldnt write PHY page 769 bit 2\n") &&
        step(gemra_write_phy_reg_mdic(hw, PAGE_SELECT, wakeupPage), "Couldnt write address opcode to page 800\n") &&
        step(gemra_write_phy_reg_mdic(hw, WAKEUP_ADDRESS_OPCODE, static_cast<uint16_t>(Offset)),
             "Couldnt write address opcode to page 800\n") &&
        step(Read ? gemra_read_phy_reg_mdic(hw, WAKEUP_DATA_OPCODE, Value)
                  : gemra_write_phy_reg_mdic(hw, WAKEUP_DATA_OPCODE, *Value),
             "Couldnt read data value from page 800\n")) {
        step(gemra_write_phy_reg_mdic(hw, PAGE_SELECT, PAGE_769), "Couldnt clear PHY page 769 bit 2\n") &&
            step(gemra_write_phy_reg_mdic(hw, PORT_GENERAL_CONFIG, kept), "Couldnt clear PHY page 769 bit 2\n");
    }
    gemra_release_phy(hw);
    return status;
}

KEL_STATUS _KelGemrixResetPhy(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    // The PHY to reset is identified first when nothing has identified it yet.
    if (context != nullptr) {
        _KelGemrixEnsurePhyInitialized(Handle);
    }
    if (context == nullptr || context->Hardware.phy.id == 0) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_PHY_RESET, "Calling into shared code to reset the PHY\n");
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_PHY_RESET, KEL_DEBUG_SHARED_CODE, &level, 1);
    const int32_t status = gemra_phy_hw_reset(&context->Hardware);
    KelPopDebugMaskIfEnabled(MASK_PHY_RESET, level);
    return status == GEMRA_SUCCESS           ? KEL_SUCCESS
           : status == GEMRA_NOT_IMPLEMENTED ? KEL_STATUS_NOT_IMPLEMENTED
                                             : KEL_STATUS_GEMRIX_PHY_RESET_FAILED;
}

bool _KelGemrixIsPhyResetBlocked(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || (Handle->InitFlags & INIT_PHY_RESET_CHECK) == 0) {
        return false;
    }
    return (GEMRA_READ_REG(&context->Hardware, GEMRA_MANC) & MANC_BLK_PHY_RST_ON_IDE) != 0;
}

KEL_STATUS _KelGemrixSetPhyAddress(KEL_ADAPTER_HANDLE Handle, uint32_t PhyAddress)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context != nullptr && PhyAddress <= MAX_MDIO_ADDRESS) {
        context->Hardware.phy.addr = PhyAddress;
    }
    return 1;
}

bool _KelGemrixIsPhyPageSelectRegister(KEL_ADAPTER_HANDLE Handle, uint16_t Register, void* Argument)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return false;
    }
    uint16_t* value = static_cast<uint16_t*>(Argument);
    const auto keep = [&](uint16_t Mask) {
        if (value != nullptr) {
            *value &= Mask;
        }
        return true;
    };
    switch (context->Hardware.phy.type) {
    case gemra_phy_m88:
        return Register == 22 ? keep(0xFF) : Register == 29 ? keep(0x3F) : false;
    case gemra_phy_lummet:
        return Register == 22;
    default:
        if (Register != 31) {
            return false;
        }
        if (value != nullptr) {
            *value = static_cast<uint16_t>(*value >> 5);
        }
        return true;
    }
}

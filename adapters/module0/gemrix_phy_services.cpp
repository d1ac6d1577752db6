// Module 0's PHY-side services beyond register access and reset: kavsi's mPHY with the
// settings its NVM section holds, K1 and the jumbo-frame
// workaround of the chipset-LAN parts, and the PHY line loopback, which loops what the line
// sends back to it inside the PHY.
#include "adapters/module0/gemrix_phy_services.h"

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_loopback.h"
#include "adapters/module0/gemrix_phy.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint16_t LINE_LOOPBACK = 1u << 14;
constexpr uint32_t MASK_TEST_PROGRESS = 0x100000;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_WORKAROUND_FAILED = 0xC86A0006;
constexpr uint32_t REG_RAL = 0x5400;
constexpr uint32_t REG_RAH = 0x5404;
constexpr uint32_t REG_RAL_HIGH_ENTRIES = 0x5460;  // entries 16 and up, at the same stride
constexpr uint32_t RAH_VALID = 1u << 31;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t CTRL_EXT_JUMBO = 1u << 12;

constexpr uint32_t MASK_MPHY_READ = 0xC0;
constexpr uint32_t MASK_MPHY_WRITE = 0x140;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_MPHY_READ_FAILED = 0xC86A203C;
constexpr KEL_STATUS KEL_STATUS_GEMRIX_MPHY_WRITE_FAILED = 0xC86A203D;
constexpr uint32_t REG_MPHY_CONTROL = 0x0024;
constexpr uint32_t MPHY_COMMIT = 0x50000000;
constexpr uint16_t NVM_MPHY_SECTION = 0x27;
constexpr uint16_t MPHY_TAG_ADDRESS = 9;
constexpr uint16_t MPHY_TAG_VALUE = 900;

constexpr uint32_t MASK_PHY_MODE = 0x2000;
// The media-swap PHY's modes: where each shows the media it is on, and the fibre bit there.
struct PhyModeMedia {
    uint32_t Mode;
    uint32_t Register;
    uint16_t FibreBit;
};
constexpr PhyModeMedia PHY_MODE_MEDIA[] = {{2, 5, 1u << 15}, {3, 17, 1u << 10}};
constexpr uint32_t PHY_MODE_PAGE = 1;

uint32_t AddressLow(uint32_t Entry) { return (Entry < 16 ? REG_RAL : REG_RAL_HIGH_ENTRIES) + 8 * Entry; }

}  // namespace

KEL_STATUS _KelGemrixSetPhyMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (const PhyModeMedia& media : PHY_MODE_MEDIA) {
        if (media.Mode == Mode) {
            uint16_t value = 0;
            const KEL_STATUS status = _KelGemrixReadPagedPhyRegister(Handle, PHY_MODE_PAGE, media.Register, &value);
            if (status == KEL_SUCCESS) {
                context->Hardware.phy.media_type =
                    (value & media.FibreBit) != 0 ? gemra_media_type_fiber : gemra_media_type_copper;
            }
            return status;
        }
    }
    KelDebugPrint(MASK_PHY_MODE, "Incorrect PHY mode.\n");
    return 1;
}

KEL_STATUS _KelGemrixSetLineLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!_KelGemrixIsCopper(Handle)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    switch (context->Hardware.phy.type) {
    case gemra_phy_m88:
        if (Handle->MacType == KEL_GEMRIX_MAC_DARVI) {
            return _KelGemrixSetPhyLineLoopbackBit(Handle, Enable, 0, 20);
        }
        return KEL_STATUS_NOT_IMPLEMENTED;
    case gemra_phy_gorpa:
    case gemra_phy_jv:
        return _KelGemrixSetPhyLineLoopbackBit(Handle, Enable, 2, 21);
    default:
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
}

KEL_STATUS _KelGemrixSetPhyLineLoopbackBit(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t Page, uint32_t Register)
{
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelGetLinkState(Handle, &state);
    if (Enable && state.LoopbackMode != KEL_GEMRIX_LOOPBACK_NONE) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    uint16_t value = 0;
    const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, Page, Register, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    value = static_cast<uint16_t>(Enable ? value | LINE_LOOPBACK : value & ~LINE_LOOPBACK);
    return KelWritePhyRegister16Ex(Handle, Page, Register, value);
}

KEL_STATUS _KelGemrixSetK1Mode(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_TEST_PROGRESS, "K1 %s\n", Enable ? "enabled" : "disabled");
    gemra_hw& hw = context->Hardware;
    // K1 is switched with the PHY semaphore held.
    const int32_t status = gemra_under_phy_semaphore(&hw, [&] { return gemra_configure_k1_veldalan(&hw, Enable); });
    return status == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_ADAPTER_HANDLE_INVALID;
}

KEL_STATUS _KelGemrixSetJumboFrameWorkaround(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    KelDebugPrint(MASK_TEST_PROGRESS, "Jumbo Frames workaround %s\n", Enable ? "enabled" : "disabled");
    const uint32_t count = hw.mac.rar_entry_count;
    if (Enable) {
        GEMRA_WRITE_REG(&hw, AddressLow(count), 0xFFFFFFFF);
        GEMRA_WRITE_REG(&hw, AddressLow(count) + 4, 0xFFFF);
        for (uint32_t entry = 0; entry <= count; entry++) {
            const uint32_t high = AddressLow(entry) + 4;
            GEMRA_WRITE_REG(&hw, high, GEMRA_READ_REG(&hw, high) | RAH_VALID);
        }
    }
    if (gemra_jq_jumbo_workaround_veldalan(&hw, Enable) != GEMRA_SUCCESS) {
        return KEL_STATUS_GEMRIX_WORKAROUND_FAILED;
    }
    const uint32_t extended = GEMRA_READ_REG(&hw, REG_CTRL_EXT);
    GEMRA_WRITE_REG(&hw, REG_CTRL_EXT, Enable ? extended | CTRL_EXT_JUMBO : extended & ~CTRL_EXT_JUMBO);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (gemra_read_phy_reg_mphy(&context->Hardware, Offset, Value) != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_MPHY_READ, "Could not read mPHY data\n");
        return KEL_STATUS_GEMRIX_MPHY_READ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value, uint8_t Flag)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (gemra_write_phy_reg_mphy(&context->Hardware, Offset, Value, Flag != 0) != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_MPHY_WRITE, "Could not write mPHY data\n");
        return KEL_STATUS_GEMRIX_MPHY_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetMphyGbeMode(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelWriteMphyRegister(Handle, 0x40000015, 0x13061A20, 0);
    if (status == KEL_SUCCESS) {
        status = KelWriteMphyRegister(Handle, 0x40000024, 0x1E00001C, 0);
    }
    if (status == KEL_SUCCESS) {
        GEMRA_WRITE_REG(&_KelGemrixGetInterface(Handle)->Hardware, REG_MPHY_CONTROL, MPHY_COMMIT);
    }
    return status;
}

KEL_STATUS _KelGemrixSetMphyGbeModeEx(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelSetMphyGbeMode(Handle);
    if (status == KEL_SUCCESS) {
        status = KelWriteMphyRegister(Handle, 0x40000004, 0x00600770, 0);
    }
    if (status == KEL_SUCCESS) {
        GEMRA_WRITE_REG(&_KelGemrixGetInterface(Handle)->Hardware, REG_MPHY_CONTROL, MPHY_COMMIT);
    }
    return status;
}

KEL_STATUS _KelGemrixApplyMphyNvmSettings(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    uint16_t start = 0;
    uint16_t length = 0;
    if (gemra_read_nvm(&hw, NVM_MPHY_SECTION, 1, &start) != GEMRA_SUCCESS || start == 0 || start == 0xFFFF ||
        gemra_read_nvm(&hw, start, 1, &length) != GEMRA_SUCCESS) {
        return KEL_SUCCESS;
    }
    // Records of three words {tag, low, high}; a value record completes the address record
    // right before it, any other record drops a pending address.
    bool pending = false;
    uint32_t address = 0;
    bool flag = false;
    const uint32_t end = uint32_t{start} + 2 + length;
    for (uint32_t word = uint32_t{start} + 2; word + 3 <= end; word += 3) {
        uint16_t record[3] = {};
        if (gemra_read_nvm(&hw, static_cast<uint16_t>(word), 3, record) != GEMRA_SUCCESS) {
            break;
        }
        const uint32_t value = uint32_t{record[2]} << 16 | record[1];
        if (record[0] == MPHY_TAG_ADDRESS) {
            address = value;
            flag = record[1] <= 0xBFFF;
            if (!flag) {
                address &= ~0xC000u;
            }
            pending = true;
            if (value == MPHY_COMMIT) {
                GEMRA_WRITE_REG(&hw, REG_MPHY_CONTROL, MPHY_COMMIT);
            }
            continue;
        }
        if (record[0] == MPHY_TAG_VALUE && pending) {
            const KEL_STATUS status = KelWriteMphyRegister(Handle, address, value, flag ? 1 : 0);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        pending = false;
    }
    return KEL_SUCCESS;
}

// The `gemra` layer's glue to the adapter access core: the oldest MAC's register layout,
// I/O-BAR registers, configuration words, the flash window, the software flag and the
// shared-code locks.
#include "adapters/module0/gemra_osdep.h"

#include <array>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/pci_i.h"

namespace {

struct LEGACY_REGISTER {
    uint32_t Offset;
    uint32_t Legacy;
};
constexpr std::array<LEGACY_REGISTER, 26> LEGACY_LAYOUT = {{
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x3410, 0x8010}, {0x3418, 0x8018},
    {0x2800, 0x0110}, {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150}, {0x3800, 0x0420},
    {0x3804, 0x0424}, {0x3808, 0x0428}, {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200},
    {0x5400, 0x0040}, {0x5600, 0x0600},
}};

constexpr uint32_t PCI_CONFIG_LIMIT = 0x100;
constexpr uint32_t PCI_COMMAND = 0x04;
constexpr uint16_t PCI_COMMAND_MWI = 0x0010;
constexpr uint32_t INIT_FLAG_PCI_COMMAND = 0x08000000;

constexpr uint32_t EXTCNF_CTRL_SWFLAG = 0x20;
constexpr uint32_t SWFLAG_FREE_POLLS = 100;
constexpr uint32_t SWFLAG_TAKEN_POLLS = 200;

void WriteCommandWord(gemra_hw* hw, bool Mwi)
{
    if (hw == nullptr || !KelIsAdapterHandleValid(hw->back) || (hw->back->InitFlags & INIT_FLAG_PCI_COMMAND) == 0) {
        return;
    }
    const uint16_t word = Mwi ? hw->bus.pci_cmd_word | PCI_COMMAND_MWI : hw->bus.pci_cmd_word & ~PCI_COMMAND_MWI;
    KelWritePciConfig16(hw->back->Location, PCI_COMMAND, word);
}

bool FlashWindowUsable(KEL_ADAPTER_HANDLE handle, const uint8_t* base)
{
    return base != nullptr && KelIsAdapterHandleValid(handle);
}

}  // namespace

uint32_t gemra_translate_reg_bogun(uint32_t reg)
{
    for (const LEGACY_REGISTER& row : LEGACY_LAYOUT) {
        if (row.Offset == reg) {
            return row.Legacy;
        }
    }
    return reg;
}

void gemra_write_reg_io(KEL_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value)
{
    if (KelIsAdapterHandleValid(handle)) {
        _KelGemrixWriteRegisterIo(handle, offset, value);
    }
}

uint32_t gemra_read_reg_io(KEL_ADAPTER_HANDLE handle, uint32_t offset)
{
    uint32_t value = 0;
    if (KelIsAdapterHandleValid(handle)) {
        _KelGemrixReadRegisterIo(handle, offset, &value);
    }
    return value;
}

void gemra_read_pci_cfg(gemra_hw* hw, uint32_t offset, uint16_t* value)
{
    if (hw == nullptr || value == nullptr || offset > PCI_CONFIG_LIMIT || !KelIsAdapterHandleValid(hw->back)) {
        return;
    }
    const bool upper = offset % 4 != 0;
    uint32_t dword = 0;
    KelReadPciConfig32Masked(hw->back->Location, offset / 4, upper ? 0xC : 0x3, &dword);
    *value = static_cast<uint16_t>(upper ? dword >> 16 : dword);
}

void gemra_write_pci_cfg(gemra_hw* hw, uint32_t offset, const uint16_t* value)
{
    if (hw != nullptr && value != nullptr && KelIsAdapterHandleValid(hw->back)) {
        KelWritePciConfig16(hw->back->Location, offset, *value);
    }
}

void gemra_pci_set_mwi(gemra_hw* hw) { WriteCommandWord(hw, true); }
void gemra_pci_clear_mwi(gemra_hw* hw) { WriteCommandWord(hw, false); }

uint32_t gemra_read_flash_reg32(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset)
{
    return FlashWindowUsable(handle, base) ? KelReadRegister32Ex(handle, base + offset) : 0;
}
uint16_t gemra_read_flash_reg16(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset)
{
    return FlashWindowUsable(handle, base) ? KelReadRegister16Ex(handle, base + offset) : 0;
}
uint8_t gemra_read_flash_reg8(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset)
{
    return FlashWindowUsable(handle, base) ? KelReadRegister8Ex(handle, base + offset) : 0;
}
void gemra_write_flash_reg32(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset, uint32_t value)
{
    if (FlashWindowUsable(handle, base)) {
        KelWriteRegister32Ex(handle, base + offset, value);
    }
}
void gemra_write_flash_reg16(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset, uint16_t value)
{
    if (FlashWindowUsable(handle, base)) {
        KelWriteRegister16Ex(handle, base + offset, value);
    }
}
void gemra_write_flash_reg8(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset, uint8_t value)
{
    if (FlashWindowUsable(handle, base)) {
        KelWriteRegister8Ex(handle, base + offset, value);
    }
}

int32_t gemra_acquire_swflag_veldalan_jx(gemra_hw* hw)
{
    GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL);
    GEMRA_TRACE();
    uint32_t value = 0;
    uint32_t poll = 0;
    for (; poll < SWFLAG_FREE_POLLS; poll++) {
        value = GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL);
        if ((value & EXTCNF_CTRL_SWFLAG) == 0) {
            break;
        }
        msec_delay(1);
    }
    if (poll == SWFLAG_FREE_POLLS) {
        GEMRA_DEBUG("%s: SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving it set.\n",
                    __func__);
        return GEMRA_SUCCESS;
    }
    GEMRA_WRITE_REG(hw, GEMRA_EXTCNF_CTRL, value | EXTCNF_CTRL_SWFLAG);
    for (poll = 0; poll < SWFLAG_TAKEN_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL) & EXTCNF_CTRL_SWFLAG) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    // The caller goes on: a flag another agent holds must not stop PHY access.
    GEMRA_DEBUG("%s: Failed to acquire the semaphore. Ignoring anyway\n", __func__);
    return GEMRA_SUCCESS;
}

void gemra_release_swflag_veldalan_jx(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, GEMRA_EXTCNF_CTRL, GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL) & ~EXTCNF_CTRL_SWFLAG);
}

void gemra_mutex_init() { GEMRA_DEBUG("Shared code requesting mutex init, we ignore\n"); }
void gemra_mutex_acquire() { GEMRA_DEBUG("Shared code requesting mutex acquire, we ignore\n"); }
void gemra_mutex_release() { GEMRA_DEBUG("Shared code requesting mutex release, we ignore\n"); }

void gemra_io_write(gemra_hw* hw, uint16_t port, uint32_t value)
{
    if (hw != nullptr) {
        KelWritePort32(port, value);
    }
}

uint32_t gemra_io_read(gemra_hw* hw, uint16_t port) { return hw != nullptr ? KelReadPort32(port) : 0; }

// How the `gemra` layer reaches its device: registers through the adapter access core on
// the record's adapter handle (with the oldest MAC's register layout), PCI configuration
// words, the flash window of the chipset-LAN parts, I/O ports, waits, the tolerant
// software flag and the empty shared-code locks.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"

constexpr uint32_t GEMRA_CTRL = 0x00000;
constexpr uint32_t GEMRA_STATUS = 0x00008;
constexpr uint32_t GEMRA_EECD = 0x00010;
constexpr uint32_t GEMRA_EERD = 0x00014;
constexpr uint32_t GEMRA_CTRL_EXT = 0x00018;
constexpr uint32_t GEMRA_MDIC = 0x00020;
constexpr uint32_t GEMRA_EXTCNF_CTRL = 0x00F00;
constexpr uint32_t GEMRA_IMC = 0x000D8;
constexpr uint32_t GEMRA_RCTL = 0x00100;
constexpr uint32_t GEMRA_MANC = 0x05820;
constexpr uint32_t GEMRA_GCR = 0x05B00;
constexpr uint32_t GEMRA_CTRL_FD = 1u << 0;
constexpr uint32_t GEMRA_CTRL_PRIMARY_DISABLE = 1u << 2;
constexpr uint32_t GEMRA_STATUS_FUNC_SHIFT = 2;
constexpr uint32_t GEMRA_MTA = 0x05200;
constexpr uint32_t GEMRA_RA = 0x05400;
constexpr uint32_t GEMRA_VFTA = 0x05600;

// Function entry at the trace mask; the layer's diagnostics at the shared-code mask.
inline void gemra_trace(const char* Function) { KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", Function); }
#define GEMRA_TRACE() gemra_trace(__func__)
#define GEMRA_DEBUG(...) KelDebugPrint(KEL_DEBUG_SHARED_CODE, __VA_ARGS__)

// The oldest register layout (MAC types below 2): the offset the register has there.
uint32_t gemra_translate_reg_bogun(uint32_t reg);
inline uint32_t gemra_register_offset(const gemra_hw* hw, uint32_t reg)
{
    return hw->mac.type < gemra_mac_bohak ? gemra_translate_reg_bogun(reg) : reg;
}

// A failed read gives 0, as the core's read does.
inline uint32_t GEMRA_READ_REG(const gemra_hw* hw, uint32_t reg)
{
    return KelGetMacRegister32(hw->back, gemra_register_offset(hw, reg));
}
inline void GEMRA_WRITE_REG(const gemra_hw* hw, uint32_t reg, uint32_t value)
{
    KelWriteMacRegister32(hw->back, gemra_register_offset(hw, reg), value);
}
// Arrays keep their stride in both layouts: the base is translated, then the index added.
inline uint32_t GEMRA_READ_REG_ARRAY(const gemra_hw* hw, uint32_t reg, uint32_t index)
{
    return KelGetMacRegister32(hw->back, gemra_register_offset(hw, reg) + 4 * index);
}
inline void GEMRA_WRITE_REG_ARRAY(const gemra_hw* hw, uint32_t reg, uint32_t index, uint32_t value)
{
    KelWriteMacRegister32(hw->back, gemra_register_offset(hw, reg) + 4 * index, value);
}
// Posted writes reach the device before the status register answers.
inline void GEMRA_WRITE_FLUSH(const gemra_hw* hw) { GEMRA_READ_REG(hw, GEMRA_STATUS); }

inline void usec_delay(uint32_t Microseconds) { KelDelayMicroseconds(Microseconds); }
inline void msec_delay(uint32_t Milliseconds) { KelDelayMilliseconds(Milliseconds); }

// Runs Access under the PHY semaphore of the record's acquire and release slots; an
// empty acquire slot means no semaphore and nothing to do.
template <typename ACCESS>
int32_t gemra_under_phy_semaphore(gemra_hw* hw, ACCESS Access)
{
    if (hw->phy.ops.acquire == nullptr) {
        return 0;
    }
    const int32_t status = hw->phy.ops.acquire(hw);
    if (status != 0) {
        return status;
    }
    const int32_t result = Access();
    if (hw->phy.ops.release != nullptr) {
        hw->phy.ops.release(hw);
    }
    return result;
}

// Registers through the I/O BAR; nothing happens for a handle that is not valid.
void gemra_write_reg_io(KEL_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value);
uint32_t gemra_read_reg_io(KEL_ADAPTER_HANDLE handle, uint32_t offset);

// Configuration words at byte offsets 0 to 0x100; above, the output is left alone.
void gemra_read_pci_cfg(gemra_hw* hw, uint32_t offset, uint16_t* value);
void gemra_write_pci_cfg(gemra_hw* hw, uint32_t offset, const uint16_t* value);
void gemra_pci_set_mwi(gemra_hw* hw);
void gemra_pci_clear_mwi(gemra_hw* hw);

// The chipset-LAN flash window; 0 and nothing for an invalid handle or a null base.
uint32_t gemra_read_flash_reg32(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset);
uint16_t gemra_read_flash_reg16(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset);
uint8_t gemra_read_flash_reg8(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset);
void gemra_write_flash_reg32(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset, uint32_t value);
void gemra_write_flash_reg16(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset, uint16_t value);
void gemra_write_flash_reg8(KEL_ADAPTER_HANDLE handle, uint8_t* base, uint32_t offset, uint8_t value);

// The software flag of EXTCNF_CTRL, taken without stopping PHY access when another agent
// holds it too long: both time-outs answer 0.
int32_t gemra_acquire_swflag_veldalan_jx(gemra_hw* hw);
void gemra_release_swflag_veldalan_jx(gemra_hw* hw);

// The shared code's locks: every adapter is driven by one thread.
void gemra_mutex_init();
void gemra_mutex_acquire();
void gemra_mutex_release();

void gemra_io_write(gemra_hw* hw, uint16_t port, uint32_t value);
uint32_t gemra_io_read(gemra_hw* hw, uint16_t port);

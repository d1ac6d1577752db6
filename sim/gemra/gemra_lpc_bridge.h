// The client chipset's LPC bridge beside a chipset-LAN board: a PCI function of its own
// whose configuration dword 0x3C holds the root complex base (bit 0 the enable), and the
// 0x4000-byte root complex window there, in which the SPI flash controller keeps the
// vendor-specific component capabilities the BIOS programmed: VSCC at 0x30E0 (the value in
// bits 31:8) on the first generation, LVSCC and UVSCC at 0x38C4 and 0x38C8 on the later.
// The value's bits 15:8 are the part's erase opcode, bit 3 its write-status requirement.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/sim_host.h"
#include "sim/sim_session.h"

namespace sim {

constexpr uint16_t GEMRA_LPC_VENDOR = 0x8086;
constexpr uint16_t GEMRA_LPC_DEVICE_IDS[] = {0x2810, 0x2811, 0x2815, 0x2910, 0x2911, 0x2914, 0x2916, 0x2918,
                                             0x3A10, 0x3A14, 0x3A16, 0x3A18, 0x3A1A, 0x3A1E};
constexpr uint16_t GEMRA_LPC_DEVICE_RANGE_FIRST = 0x3B00;
constexpr uint16_t GEMRA_LPC_DEVICE_RANGE_LAST = 0x3B1F;
constexpr uint32_t GEMRA_LPC_CLASS = 0x060100;  // a PCI-to-ISA bridge
constexpr uint32_t GEMRA_LPC_RCBA_DWORD = 0x3C;
constexpr uint32_t GEMRA_LPC_RCBA_ENABLE = 1u << 0;
constexpr uint32_t GEMRA_LPC_WINDOW_BYTES = 0x4000;
constexpr uint32_t GEMRA_LPC_VSCC = 0x30E0;
constexpr uint32_t GEMRA_LPC_LVSCC = 0x38C4;
constexpr uint32_t GEMRA_LPC_UVSCC = 0x38C8;
constexpr uint32_t GEMRA_LPC_DEFAULT_RCBA = 0xFED1C000;
// What a BIOS programs for the chipset LAN's flash part: its 4 KB erase opcode 0x20 and
// the write-status bit.
constexpr uint32_t GEMRA_LPC_DEFAULT_VSCC = 0x2000 | 0x8;

bool GemraIsLpcBridge(const SimFunction& Function);
// Adds the bridge at 0000:00:1f.0 with the device ID, its window at the default base and
// the default capabilities; returns it for a test's knobs (Gemra.GemraLpcBase, GemraVscc).
SimFunction& GemraAddLpcBridge(SimHost& Host, uint16_t DeviceId);
// The bridge's configuration dword 0x3C.
void GemraApplyLpcBridgeToConfigSpace(const SimFunction& Function, std::array<uint8_t, PciConfigSize>& Space);
// The bridge whose root complex window holds Physical, if one does.
const SimFunction* GemraLpcWindowAt(const SimHost& Host, uint64_t Physical);
uint64_t GemraLpcWindowBase(const SimFunction& Bridge);
// Bytes of the window from Offset: the capability registers read as programmed, the rest 0;
// writes are ignored (the BIOS locked them).
void GemraAccessLpcWindow(SimSession& Session, const SimFunction& Bridge, uint64_t Offset, uint8_t* Bytes,
                          uint64_t Length, bool Write);

}  // namespace sim

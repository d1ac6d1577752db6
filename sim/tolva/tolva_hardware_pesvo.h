// The newest module-3 model as its simulated device and firmware know it: the register
// window, the two admin-command register sets (the function's own and the Tools set),
// the event and firmware-mode register, the flash status, access, mode and exposure
// registers, the flash controller, the admin opcodes and return codes the firmware
// answers, and the capability records it lists.
#pragma once

#include <cstdint>

namespace sim {

// BAR 0: 1 MiB of registers, then the flash window when the flash is exposed.
constexpr uint32_t PESVO_REGISTER_WINDOW = 0x100000;
constexpr uint32_t PESVO_BAR0_SIZE = 0x200000;

// The function's own admin-command registers.
constexpr uint32_t PESVO_CSR_HICR = 0x82048;
constexpr uint32_t PESVO_CSR_DESCRIPTOR = 0x85000;
constexpr uint32_t PESVO_CSR_EVENT_DESCRIPTOR = 0x85020;
constexpr uint32_t PESVO_CSR_BUFFER = 0x84000;
// The Tools set: its descriptor's dword 0 is also the owner word, dword 3 the owner's
// stamp; neither is written by a reply.
constexpr uint32_t PESVO_TOOLS_BUFFER = 0x81000;
constexpr uint32_t PESVO_TOOLS_DESCRIPTOR = 0x82000;
constexpr uint32_t PESVO_TOOLS_STAMP = 0x8200C;
constexpr uint32_t PESVO_TOOLS_EVENT_DESCRIPTOR = 0x82020;
constexpr uint32_t PESVO_TOOLS_HICR = 0x82040;
constexpr uint32_t PESVO_TOOLS_ENABLE = 0x82044;
constexpr uint32_t PESVO_OWNER_FREE = 0xFFFFFFFF;
constexpr uint32_t PESVO_FOREIGN_OWNER = 0x51515151;  // another program's marker
// Control bits of both sets.
constexpr uint32_t PESVO_HICR_ENABLED = 1u << 0;
constexpr uint32_t PESVO_HICR_PENDING = 1u << 1;
constexpr uint32_t PESVO_HICR_SYNC = 1u << 2;
constexpr uint32_t PESVO_HICR_ASYNC = 1u << 3;
constexpr uint32_t PESVO_BUFFER_BYTES = 4096;
constexpr uint32_t PESVO_DESCRIPTOR_BYTES = 32;

// Bits 23:16 the firmware mode (0x0B recovery), bit 24 an event for LAN 0, bit 25 for another.
constexpr uint32_t PESVO_FW_STATUS = 0x83048;
constexpr uint32_t PESVO_FW_MODE_SHIFT = 16;
constexpr uint8_t PESVO_FW_MODE_RECOVERY = 0x0B;
constexpr uint32_t PESVO_EVENT_LAN0 = 1u << 24;
constexpr uint32_t PESVO_EVENT_OTHER_LAN = 1u << 25;
constexpr uint32_t PESVO_FW_RECOVERY = 0xB6134;
constexpr uint32_t PESVO_FW_STATE = 0x15F74;  // bit 0: the firmware runs
constexpr uint32_t PESVO_FWSM_VALID = 1u << 15;  // and is valid

// Flash: status (bit 0 present, bits 7:5 Shadow RAM size code, bit 8 bank 1 valid, bit 23
// alternate structure, bit 25 Shadow RAM ready), access (bit 6 programmed), mode (bit 1),
// exposure in BAR 0 (bit 3 exposed, bits 0x1C4 the window's size).
constexpr uint32_t PESVO_FLASH_STATUS = 0xB6100;
constexpr uint32_t PESVO_FLASH_STATUS_NORMAL = 0x1u | 4u << 5 | 1u << 25;  // 16 KiB Shadow RAM, ready
constexpr uint32_t PESVO_FLASH_ACCESS = 0xB6108;
constexpr uint32_t PESVO_FLASH_PROGRAMMED = 1u << 6;
constexpr uint32_t PESVO_FLASH_MODE = 0xB6138;
constexpr uint32_t PESVO_FLASH_MODE_BIT = 1u << 1;  // the stored NVM mode 1
constexpr uint32_t PESVO_FLASH_EXPOSURE = 0x11048;
constexpr uint32_t PESVO_FLASH_EXPOSED = 0x8 | 0x40;

// The flash controller: command and status (bit 31 busy), result (bit 31 failed, bit 30
// size mismatch), set-up, offset, count and the read-data register.
constexpr uint32_t PESVO_FLCTL_COMMAND = 0xB7020;
constexpr uint32_t PESVO_FLCTL_RESULT = 0xB7024;
constexpr uint32_t PESVO_FLCTL_SETUP = 0xB70F4;
constexpr uint32_t PESVO_FLCTL_OFFSET = 0xB70F8;
constexpr uint32_t PESVO_FLCTL_COUNT = 0xB70FC;
constexpr uint32_t PESVO_FLCTL_DATA = 0xB7300;
constexpr uint32_t PESVO_FLCTL_GO = 1u << 31;
constexpr uint32_t PESVO_FLCTL_FAILED = 1u << 31;
constexpr uint32_t PESVO_FLCTL_SETUP_READ = 0x11000;
constexpr uint32_t PESVO_FLCTL_BLOCK = 64;

// The interrupt cause register: bit 23 the thermal cause.
constexpr uint32_t PESVO_EICR = 0x800;
constexpr uint32_t PESVO_EICR_THERMAL = 1u << 23;

// The receive control the receive-disable command clears.
constexpr uint32_t PESVO_RXCTRL = 0x3000;

// Descriptor flags and fields.
constexpr uint16_t PESVO_FLAG_BUF = 0x1000;
constexpr uint16_t PESVO_FLAG_RD = 0x0400;

// Opcodes.
constexpr uint16_t PESVO_OPC_GET_VERSION = 0x0001;
constexpr uint16_t PESVO_OPC_DRIVER_VERSION = 0x0002;
constexpr uint16_t PESVO_OPC_SET_PF_CONTEXT = 0x0004;
constexpr uint16_t PESVO_OPC_LIST_FUNCTION_CAPS = 0x000A;
constexpr uint16_t PESVO_OPC_LIST_DEVICE_CAPS = 0x000B;
constexpr uint16_t PESVO_OPC_DISABLE_RXEN = 0x000C;
constexpr uint16_t PESVO_OPC_GET_EVENT = 0x0014;
constexpr uint16_t PESVO_OPC_LINK_STATUS_EVENT = 0x0607;

// Return codes (below 30).
constexpr uint16_t PESVO_RC_OK = 0;
constexpr uint16_t PESVO_RC_BAD_OPCODE = 3;
constexpr uint16_t PESVO_RC_BUSY = 12;
constexpr uint16_t PESVO_RC_INVALID = 14;
constexpr uint16_t PESVO_RC_RANGE = 18;
// What a busy answer puts into bytes 24-27: the milliseconds the firmware stays busy.
constexpr uint32_t PESVO_BUSY_TIME_LEFT_MS = 100;

// The firmware's versions: FW 3.20 build 0x1234, API patch 2 (major and minor by knob).
constexpr uint32_t PESVO_FW_BUILD = 0x00001234;
constexpr uint8_t PESVO_FW_MAJOR = 3;
constexpr uint8_t PESVO_FW_MINOR = 20;
constexpr uint8_t PESVO_API_PATCH = 2;

// Capability records: id, number, logical id, physical id.
constexpr uint32_t PESVO_CAPS_RECORD = 32;
struct PesvoCapability {
    uint16_t Id;
    uint32_t Number, LogicalId, PhysicalId;
};
// Both lists; 0x0005's bitmap is the adapter's functions, made when listed.
constexpr PesvoCapability PesvoCommonCaps[] = {
    {0x0012, 1, 0, 0},   {0x0018, 1, 0x0F, 8}, {0x0040, 512, 8, 0}, {0x0041, 64, 0, 0},
    {0x0042, 64, 0, 0},  {0x0043, 65, 0, 1},   {0x0047, 9728, 0, 0}, {0x0076, 1, 0, 0},
    {0x0077, 1, 0, 0},   {0x0080, 0x8, 0, 0},
};
constexpr PesvoCapability PesvoDeviceCaps[] = {
    {0x0013, 128, 0, 0}, {0x0017, 768, 0, 0}, {0x0045, 8192, 0, 0}, {0x0046, 0x01000009, 0x3, 0x1},
    {0x0090, 1, 0, 0},  // only the device's list carries it
};
constexpr PesvoCapability PesvoFunctionCaps[] = {
    {0x0013, 32, 64, 0}, {0x0017, 0, 0, 0}, {0x0046, 0x00010007, 0, 0},
};
constexpr uint16_t PESVO_CAP_VALID_FUNCTIONS = 0x0005;

}  // namespace sim

// The module-5 hardware as the simulated device knows it: its device IDs and MAC types,
// register map, admin descriptor flags and reply codes, opcodes, capability IDs, NVM
// layout words, and its native driver's admin pass-through. The simulated device and
// firmware take every such value from here, never from the library's headers, so that a
// wrong constant on either side shows in a test instead of being mirrored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/core/admin_ring.h"

namespace sim {

// ---- identity ----

constexpr uint16_t QORV_VENDOR = 0x8086;

// The device IDs of the family and the MAC type of each (1 and 3 physical functions,
// 2 and 4 virtual ones); any other ID is not this device.
struct QorvDeviceRange {
    uint16_t First;
    uint16_t Last;
    uint8_t MacType;
};
inline constexpr QorvDeviceRange QorvDeviceRanges[] = {
    {0x0CF8, 0x0CF8, 1}, {0x0D58, 0x0D58, 1}, {0x0DD2, 0x0DD2, 1}, {0x101F, 0x101F, 1}, {0x104E, 0x104F, 1},
    {0x154B, 0x154B, 1}, {0x1572, 0x1574, 1}, {0x1580, 0x158B, 1}, {0x15FF, 0x15FF, 1}, {0xFAFA, 0xFAFA, 1},
    {0x154C, 0x154C, 2}, {0x1571, 0x1571, 2}, {0x1889, 0x1889, 2}, {0xFAFB, 0xFAFB, 2}, {0x0DDA, 0x0DDA, 3},
    {0x374C, 0x374C, 3}, {0x37CC, 0x37CC, 3}, {0x37CE, 0x37D3, 3}, {0xF0A2, 0xF0A2, 3}, {0x374D, 0x374D, 4},
    {0x37CD, 0x37CD, 4}, {0xF0A3, 0xF0A4, 4},
};
constexpr uint8_t QORV_MAC_RUPSI = 3;  // the type whose port count the NVM may raise to 4

// ---- registers (BAR 0 offsets) ----

constexpr uint32_t QORV_REGISTER_WINDOW = 0x400000;  // 4 MB; offsets above are refused

// The admin queues: the PF set and the Tools set beside it (0x40 above).
struct QorvQueueSet {
    SimRingRegisters Send;
    SimRingRegisters Receive;
};
constexpr QorvQueueSet QORV_QUEUE_PF = {{0x80300, 0x80400, 0x80200, 0x80100, 0x80000},
                                        {0x80380, 0x80480, 0x80280, 0x80180, 0x80080}};
constexpr QorvQueueSet QORV_QUEUE_TOOLS = {{0x80340, 0x80440, 0x80240, 0x80140, 0x80040},
                                           {0x803C0, 0x804C0, 0x802C0, 0x801C0, 0x800C0}};
constexpr uint32_t QORV_QUEUE_LENGTH_ENABLE = 0x80000000;
constexpr uint32_t QORV_QUEUE_LENGTH_CRITICAL = 0x40000000;  // the firmware's critical-error mark
constexpr uint32_t QORV_QUEUE_LENGTH_MASK = 0x3FF;            // the entry count; also the head field
constexpr uint32_t QORV_REG_TOOLS_PF = 0x9C4F8;               // bits 0-3: the PF the Tools queue speaks for

// Identity and state.
constexpr uint32_t QORV_REG_DEBUG_FIRMWARE = 0x78E8C;   // bit 0: debug firmware, registers writable
constexpr uint32_t QORV_REG_FIRMWARE_STATE = 0x83048;   // bits 16-23: the firmware state byte
constexpr uint32_t QORV_FIRMWARE_STATE_SHIFT = 16;
constexpr uint32_t QORV_REG_TIMER = 0x881BC;            // free-running microseconds
constexpr uint32_t QORV_REG_PF_RESET = 0x92400;         // bit 0: PF software reset, clears when done
constexpr uint32_t QORV_REG_REQUESTER_ID = 0x9C000;     // the PF's requester ID: bus, device, function
constexpr uint32_t QORV_REG_CORE_DONE = 0xB6008;        // GLNVM_ULD: bit 3 core done, bit 4 global done
constexpr uint32_t QORV_CORE_DONE_READY = 0x18;
constexpr uint32_t QORV_REG_NVM_STATUS = 0xB6100;       // bits 5-7: Shadow RAM of 512 << n words
constexpr uint32_t QORV_NVM_STATUS_SR_SHIFT = 5;
constexpr uint32_t QORV_REG_FLASH_ID = 0xB6104;         // low 16 bits: the part's JEDEC ID bytes swapped
constexpr uint32_t QORV_REG_FLASH_STATUS = 0xB6108;     // bit 6: normal mode (clear: blank flash)
constexpr uint32_t QORV_FLASH_STATUS_NORMAL = 0x40;
constexpr uint32_t QORV_REG_SRCTL = 0xB6110;            // Shadow RAM control
constexpr uint32_t QORV_SRCTL_ADDRESS_SHIFT = 14;       // bits 14-28 the word
constexpr uint32_t QORV_SRCTL_ADDRESS_MASK = 0x1FFFC000;
constexpr uint32_t QORV_SRCTL_WRITE = 0x20000000;
constexpr uint32_t QORV_SRCTL_START = 0x40000000;
constexpr uint32_t QORV_SRCTL_DONE = 0x80000000;
constexpr uint32_t QORV_REG_SRDATA = 0xB6114;           // bits 0-15 write data, bits 16-31 read data
constexpr uint32_t QORV_REG_PORT_ENABLE = 0xB8120;      // + 4 x port: bit 0 clear when the port is enabled
constexpr uint32_t QORV_REG_RESET_CONTROL = 0xB8180;    // bits 0-5: the global-reset delay in 100 ms
constexpr uint32_t QORV_REG_RESET_STATUS = 0xB8188;     // GLGEN_RSTAT: bits 0-1 a reset in progress
constexpr uint32_t QORV_REG_RESET_TRIGGER = 0xB8190;    // 1 core, 2 global, 4 EMP reset
constexpr uint32_t QORV_RESET_TRIGGER_CORE = 0x1;
constexpr uint32_t QORV_RESET_TRIGGER_GLOBAL = 0x2;
constexpr uint32_t QORV_RESET_TRIGGER_EMP = 0x4;
constexpr uint32_t QORV_REG_FLASH_BAR = 0xBE484;        // bit 3: flash exposed through the BAR
constexpr uint32_t QORV_FLASH_BAR_EXPOSED = 0x8;
constexpr uint32_t QORV_FLASH_BAR_SIZE_SHIFT = 6;       // bits 6-8 n: a window of 0x10000 << n bytes
constexpr uint32_t QORV_FLASH_BAR_SIZE_MASK = 0x7u << QORV_FLASH_BAR_SIZE_SHIFT;
constexpr uint32_t QORV_FLASH_BAR_HIGH_MASK = 0x30;     // bits 4-5 equal to 2: the window sits high
constexpr uint32_t QORV_FLASH_BAR_HIGH = 0x20;
constexpr uint32_t QORV_FLASH_WINDOW_UNIT = 0x10000;
constexpr uint32_t QORV_FLASH_WINDOW_LOW = 0x400000;    // the window's place in BAR 0
constexpr uint32_t QORV_FLASH_WINDOW_HIGH = 0x800000;   // with all size bits set, or bits 4-5 equal to 2
constexpr uint32_t QORV_REG_ARI = 0xBE4A8;              // bit 4: ARI enabled
constexpr uint32_t QORV_ARI_ENABLED = 0x10;
constexpr uint32_t QORV_REG_PORT_NUMBER = 0x1C0480;     // own port; + 4 x k: PF k's (bits 0-1)

// ---- the admin descriptor ----

constexpr uint16_t QORV_FLAG_ERR = 0x0004;    // the command or event ended with an error
constexpr uint16_t QORV_FLAG_LARGE = 0x0200;  // the buffer is longer than 512 bytes
constexpr uint16_t QORV_FLAG_READ = 0x0400;   // the buffer carries data to the firmware
constexpr uint16_t QORV_FLAG_BUF = 0x1000;    // a buffer is attached
constexpr uint32_t QORV_BUFFER_MAX = 4096;

// Firmware return values (a reply's retval).
enum : uint16_t {
    QorvRcOk = 0,
    QorvRcPermission = 1,
    QorvRcNoEntry = 2,
    QorvRcNotImplemented = 3,  // an opcode this firmware does not run
    QorvRcIo = 5,
    QorvRcNoMemory = 9,        // the reply does not fit the buffer
    QorvRcAlreadyOwned = 10,   // the requester holds the resource already
    QorvRcBusy = 12,
    QorvRcInvalid = 14,
    QorvRcNoSpace = 16,
};

// Admin opcodes the firmware answers.
enum : uint16_t {
    QorvOpGetVersion = 0x0001,
    QorvOpQueueShutdown = 0x0003,
    QorvOpSetPfContext = 0x0004,
    QorvOpRequestResource = 0x0008,
    QorvOpReleaseResource = 0x0009,
    QorvOpListFunctionCaps = 0x000A,
    QorvOpListDeviceCaps = 0x000B,
    QorvOpGetSwitchConfig = 0x0200,
    QorvOpRxCtlRead = 0x0206,
    QorvOpRxCtlWrite = 0x0207,
    QorvOpGetVsiParameters = 0x0212,
    QorvOpNvmRead = 0x0701,
    QorvOpNvmErase = 0x0702,
    QorvOpNvmUpdate = 0x0703,
    QorvOpNvmConfigRead = 0x0704,
    QorvOpNvmConfigWrite = 0x0705,
    QorvOpNvmUpdateInProcess = 0x0706,
    QorvOpNvmMinSecurityRevision = 0x0707,
    QorvOpOemPostUpdate = 0x0720,
    QorvOpEventEcho = 0x0803,  // answered by an event that carries the command's cookie
    QorvOpDebugReadRegister = 0xFF03,
    QorvOpDebugWriteRegister = 0xFF04,
    QorvOpDebugModifyRegister = 0xFF07,
};

// ---- command fields (descriptor byte offsets) ----

// Resources of 0x0008 / 0x0009: +16 ID, +18 access type, +20 the hold in ms (reply).
constexpr uint16_t QORV_RESOURCE_NVM = 1;
constexpr uint16_t QORV_ACCESS_READ = 1;
constexpr uint16_t QORV_ACCESS_WRITE = 2;

// NVM access (0x0701-0x0703): +16 command flags, +17 module pointer, +18 length, +20 offset.
constexpr uint8_t QORV_NVM_LAST_COMMAND = 0x01;
constexpr uint8_t QORV_NVM_REARRANGE_MASK = 0x60;  // 0x0703 without a buffer: rearrange
constexpr uint32_t QORV_NVM_OFFSET_MAX = 0xFFFFFF;
constexpr uint8_t QORV_UPDATE_IN_PROCESS_START = 1;  // 0x0706 +16
constexpr uint8_t QORV_PROGRESS_DONE = 100;

// A capability element of 0x000A / 0x000B.
struct QorvCapabilityRecord {
    uint16_t Id;
    uint8_t MajorRevision;
    uint8_t MinorRevision;
    uint32_t Number;
    uint32_t LogicalId;
    uint32_t PhysicalId;
    uint8_t Reserved[16];
};
static_assert(sizeof(QorvCapabilityRecord) == 32 && offsetof(QorvCapabilityRecord, Number) == 4 &&
              offsetof(QorvCapabilityRecord, LogicalId) == 8 && offsetof(QorvCapabilityRecord, PhysicalId) == 12);
enum : uint16_t {
    QorvCapNpar = 0x03,  // number 1: the port is partitioned
    QorvCapValidFunctions = 0x05,
    QorvCapSriov = 0x12,
    QorvCapVfCount = 0x13,
    QorvCapVsiCount = 0x17,
    QorvCapRss = 0x40,
    QorvCapRxQueues = 0x41,
    QorvCapTxQueues = 0x42,
    QorvCapMsix = 0x43,
    QorvCapMdio = 0x63,
    QorvCapFlex10 = 0xF1,  // revision 1: number 1 is Flex10 enabled and capable; mode and status 0
    QorvCapCem = 0xF2,
    QorvCapReserved = 0x00FF,  // an ID no driver reads: the lists' padding
};
constexpr uint32_t QorvFlex10EnabledAndCapable = 1;

// The switch configuration of 0x0200: +16 the SEID to start at (written back: where the
// next reply goes on, 0 when this one holds the rest); the buffer a 16-byte header (the
// elements in this reply, then all of them) and 16-byte elements.
struct QorvSwitchHeaderRecord {
    uint16_t Reported;
    uint16_t Total;
    uint8_t Reserved[12];
};
struct QorvSwitchElementRecord {
    uint8_t Type;
    uint8_t Revision;
    uint16_t Seid;
    uint16_t Uplink;
    uint16_t Downlink;
    uint8_t Reserved[3];
    uint8_t ConnectionType;
    uint16_t Scheduler;
    uint16_t ElementInfo;
};
static_assert(sizeof(QorvSwitchHeaderRecord) == 16 && offsetof(QorvSwitchHeaderRecord, Total) == 2);
static_assert(sizeof(QorvSwitchElementRecord) == 16 && offsetof(QorvSwitchElementRecord, Seid) == 2 &&
              offsetof(QorvSwitchElementRecord, Uplink) == 4 && offsetof(QorvSwitchElementRecord, Downlink) == 6 &&
              offsetof(QorvSwitchElementRecord, ConnectionType) == 11);
enum : uint8_t {
    QorvElementMac = 1,
    QorvElementPf = 2,
    QorvElementVeb = 17,
    QorvElementVsi = 19,
};
// The SEIDs this firmware gives a port's MAC and a PF and its main VSI.
constexpr uint16_t QorvMacSeidBase = 2;
constexpr uint16_t QorvPfSeidBase = 16;
constexpr uint16_t QorvVsiSeidBase = 512;
// 0x0212: +16 the VSI's SEID; the reply +16 SEID, +18 VSI number, +20 VSIs used, +22 free, and
// its 128-byte properties block.
constexpr uint16_t QORV_VSI_PROPERTIES_BYTES = 128;

// An NVM feature configuration element of 0x0704 / 0x0705.
struct QorvFeatureRecord {
    uint16_t FeatureId;
    uint16_t Options;
    uint16_t Value;
};
static_assert(sizeof(QorvFeatureRecord) == 6 && offsetof(QorvFeatureRecord, Value) == 4);
// Command flag 0x2 of 0x0704 / 0x0705: the immediate fields, not the feature list.
constexpr uint16_t QorvNvmConfigImmediate = 0x0002;

// ---- NVM layout ----

// Shadow RAM words.
enum : uint16_t {
    QorvSrControl = 0x00,       // bits 7-6 01: a valid image
    QorvSrPbaFlags = 0x15,      // 0xFAFA: a PBA block exists
    QorvSrPbaPointer = 0x16,
    QorvSrOemPointer = 0x17,    // the OEM version at +0x83 / +0x84
    QorvSrNvmVersion = 0x18,
    QorvSrMapVersion = 0x29,
    QorvSrStructureVersion = 0x2B,
    QorvSrEtrackLow = 0x2D,
    QorvSrEtrackHigh = 0x2E,
    QorvSrVpdPointer = 0x2F,    // a 512-word area the checksum skips
    QorvSrAltPointer = 0x3E,    // a second one
    QorvSrChecksum = 0x3F,
    QorvSrPfAllocPointer = 0x48,
    QorvSrFeaturePointer = 0x49,
    QorvSrMetadataPointer = 0x4D,
    QorvSrImmediatePointer = 0x4E,
};
constexpr uint16_t QorvSrControlValid = 0x0040;
constexpr uint16_t QorvSrControlFlat = 0x1000;  // a flat NVM
constexpr uint16_t QorvPbaPresent = 0xFAFA;
constexpr uint16_t QorvChecksumBase = 0xBABA;
constexpr uint16_t QorvSrExcludedWords = 512;
constexpr uint16_t QorvPointerSectors = 0x8000;  // a pointer in 4 KB units, else in words
constexpr uint16_t QorvPointerUnsetMask = 0x7FFF;
constexpr uint16_t QorvOemVersionWord = 0x83;    // and 0x84, from the OEM pointer
constexpr uint16_t QorvPortCountWord = 0x2B;     // byte 0x56 of the PF allocation area: bit 15 four ports
constexpr uint16_t QorvFourPorts = 0x8000;
constexpr uint8_t QorvRecoveryChecksumState = 11;  // the firmware state of a Shadow RAM that fails its checksum
constexpr uint16_t QorvLinkModeFeature = 0xFFF1;  // the feature list's link mode, and its super feature

// ---- the native driver's admin pass-through (its NVM access channel) ----

// Transaction bits of the channel's configuration word (bits 8-11).
constexpr uint32_t QORV_CHANNEL_TRANSACTION_MASK = 0xF00;
constexpr uint32_t QORV_CHANNEL_AQ = 0xF00;         // submit (write) or its write-back (read); module 15 status, 14 features
constexpr uint32_t QORV_CHANNEL_AQ_RESULT = 0xE00;  // the write-back of an NVM-write command, at its opcode
constexpr uint32_t QORV_CHANNEL_MODULE_MASK = 0xFF;
constexpr uint32_t QORV_CHANNEL_MODULE_ADMIN = 0;
constexpr uint32_t QORV_CHANNEL_MODULE_FEATURES = 14;
constexpr uint32_t QORV_CHANNEL_MODULE_STATUS = 15;
constexpr uint32_t QORV_CHANNEL_CHUNK = 4096;  // a request longer than this comes in pieces
// Module 0 of the other transactions is the whole flat flash; 0xA00 on it is the checksum
// commit: word 0x3F recomputed and written, its one data byte never.
constexpr uint32_t QORV_CHANNEL_MODULE_FLASH = 0;

// The driver's NVM status byte.
enum : uint8_t {
    QorvDriverIdle = 0,
    QorvDriverReading = 1,
    QorvDriverWriting = 2,
    QorvDriverBusy = 3,
    QorvDriverError = 5,
};

// The driver's feature block (16 bytes, zero past its fields).
struct QorvDriverFeaturesRecord {
    uint8_t Major;
    uint8_t Minor;
    uint16_t Size;
    uint32_t Features;
    uint8_t Reserved[8];
};
static_assert(sizeof(QorvDriverFeaturesRecord) == 16 && offsetof(QorvDriverFeaturesRecord, Features) == 4);
constexpr uint8_t QORV_DRIVER_FEATURES_MAJOR = 1;
constexpr uint8_t QORV_DRIVER_FEATURES_MINOR = 2;
constexpr uint32_t QORV_DRIVER_FEATURE_ADMIN = 0x1;   // admin commands through the channel
constexpr uint32_t QORV_DRIVER_FEATURE_STATUS = 0x2;  // the status byte

}  // namespace sim

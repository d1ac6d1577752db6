// The module-7 hardware as the simulated device knows it: its device IDs, register map,
// admin descriptor and reply codes, opcodes, NVM layout words and record layouts, and the
// register pass-through protocol of its native driver. The simulated device and firmware
// take every such value from here, never from the library's headers, so that a wrong
// constant on either side shows in a test instead of being mirrored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

// ---- identity ----

constexpr uint16_t UVO_VENDOR = 0x8086;

// The device IDs of the family and the MAC type the hardware layer gives each.
struct UvoDeviceRange {
    uint16_t First;
    uint16_t Last;
    uint8_t MacType;
};
inline constexpr UvoDeviceRange UvoDeviceRanges[] = {
    {0x1590, 0x1590, 1}, {0x1888, 0x1888, 1}, {0x1591, 0x1593, 2}, {0x1598, 0x159B, 2}, {0x12D0, 0x12D3, 3},
    {0x12D5, 0x12D5, 3}, {0x12D8, 0x12D8, 3}, {0x12DA, 0x12DA, 3}, {0x12DC, 0x12DE, 3}, {0x124C, 0x124F, 4},
    {0x151D, 0x151D, 4}, {0x188A, 0x188E, 4}, {0x1890, 0x1894, 4}, {0x1897, 0x189A, 4}, {0x188F, 0x188F, 4},
    {0x1895, 0x1896, 4}, {0x0DBD, 0x0DBD, 5}, {0x579B, 0x579F, 6},
};

// The MAC type of a device ID (0 when the family does not have it).
constexpr uint8_t UvoMacTypeOf(uint16_t DeviceId)
{
    for (const UvoDeviceRange& range : UvoDeviceRanges) {
        if (DeviceId >= range.First && DeviceId <= range.Last) {
            return range.MacType;
        }
    }
    return 0;
}
constexpr uint8_t UvoMacTypeSartok = 3;  // the second generation: its bit-bang register is a plain one
constexpr uint8_t UvoMacTypeSingleTimer = 2;  // its PHY has one timer and timestamps per logical port

// ---- registers (BAR 0 offsets) ----

// The register mailbox (the Tools queue in CSR).
constexpr uint32_t UVO_REG_MAILBOX_DATA = 0x81000;        // 4096-byte data window, in 32-bit words
constexpr uint32_t UVO_MAILBOX_DATA_SIZE = 4096;
constexpr uint32_t UVO_REG_MAILBOX_DESCRIPTOR = 0x82000;  // descriptor dwords 0-7; dword 0 also holds the owner marker
constexpr uint32_t UVO_REG_MAILBOX_STAMP = 0x8200C;       // descriptor dword 3: the owner's stamp, never replied into
constexpr uint32_t UVO_REG_MAILBOX_REPLY2 = 0x82020;      // descriptor of a reply signalled by HICR bit 3
constexpr uint32_t UVO_REG_HICR = 0x82040;
constexpr uint32_t UVO_HICR_PENDING = 0x2;  // set by the host to start; stays set while the command runs
constexpr uint32_t UVO_HICR_REPLY = 0x4;    // a reply stands at 0x82000
constexpr uint32_t UVO_HICR_REPLY2 = 0x8;   // a reply stands at 0x82020
constexpr uint32_t UVO_REG_MAILBOX_ENABLED = 0x82044;  // bit 0: the mechanism is enabled (read-only)
constexpr uint32_t UVO_MAILBOX_OWNER_FREE = 0xFFFFFFFF;  // what the owner marker reads when nobody holds the mailbox

// The DMA control queues the device serves: the PF admin queue and the Tools queue, whose
// registers lie 0x40 above the PF set.
struct UvoQueueRegisters {
    uint32_t Head, Tail, Length, BaseHigh, BaseLow;
};
struct UvoQueueSet {
    UvoQueueRegisters Send;
    UvoQueueRegisters Receive;
};
constexpr UvoQueueSet UVO_QUEUE_PF_ADMIN = {{0x80300, 0x80400, 0x80200, 0x80100, 0x80000},
                                            {0x80380, 0x80480, 0x80280, 0x80180, 0x80080}};
constexpr UvoQueueSet UVO_QUEUE_TOOLS = {{0x80340, 0x80440, 0x80240, 0x80140, 0x80040},
                                         {0x803C0, 0x804C0, 0x802C0, 0x801C0, 0x800C0}};
// The sideband queue of the later MAC generations: its messages reach the sideband targets.
constexpr UvoQueueSet UVO_QUEUE_SIDEBAND = {{0x22FD80, 0x22FE00, 0x22FD00, 0x22FC80, 0x22FC00},
                                            {0x230000, 0x230080, 0x22FF80, 0x22FF00, 0x22FE80}};
constexpr uint32_t UVO_QUEUE_LENGTH_ENABLE = 0x80000000;
constexpr uint32_t UVO_QUEUE_LENGTH_CRITICAL = 0x40000000;
constexpr uint32_t UVO_QUEUE_LENGTH_MASK = 0x3FF;  // the entry count; also the head field
constexpr uint32_t UVO_QUEUE_ENTRY_SIZE = 32;

// Identity, state and resets.
constexpr uint32_t UVO_REG_NVM_MODE = 0x75750;         // bit 0: debug NVM
constexpr uint32_t UVO_REG_RECOVERY_STATE = 0x83048;   // bits 16-23: firmware recovery state
constexpr uint32_t UVO_RECOVERY_STATE_MASK = 0x00FF0000;
constexpr uint32_t UVO_REG_PF_RESET = 0x91000;         // bit 0: PF reset, clears when done
constexpr uint32_t UVO_REG_PLATFORM = 0x9DDC4;         // low byte: the platform type
constexpr uint32_t UVO_PLATFORM_SILICON = 1;
constexpr uint32_t UVO_REG_FLASH_EXPOSED = 0x9DE74;    // bit 3: flash reachable through BAR 0
constexpr uint32_t UVO_REG_PF_NUMBER = 0x9E880;        // bits 0-2
constexpr uint32_t UVO_REG_REVISION = 0x9E9AC;
constexpr uint32_t UVO_REG_UNITS_LOADED = 0xB6008;     // every unit loaded again after a reset
constexpr uint32_t UVO_UNITS_AFTER_RESET = 0x33B;      // what the reset wait of the hardware layer looks for
constexpr uint32_t UVO_UNITS_ALL = 0x7FF;              // bits 0-10, what a global reset waits for
constexpr uint32_t UVO_REG_NVM_STATUS = 0xB6100;       // bits 5-7: Shadow RAM of 512 << n words
constexpr uint32_t UVO_NVM_STATUS_SR_SIZE_SHIFT = 5;
constexpr uint32_t UVO_REG_FLASH_ACCESS = 0xB6108;     // bit 6: not blank; bit 7: not globally blank
constexpr uint32_t UVO_FLASH_ACCESS_NOT_BLANK = 0x40;
constexpr uint32_t UVO_FLASH_ACCESS_NOT_GLOBALLY_BLANK = 0x80;
constexpr uint32_t UVO_REG_DEVICE_ID = 0xB611C;        // low 16 bits: the assigned device ID
// Status registers with fixed answers and the PF's writable state nibble.
constexpr uint32_t UVO_REG_PORT_STATUS = 0xB8100;      // bit 0: the port is enabled
constexpr uint32_t UVO_REG_PCI_STATUS1 = 0x9DA00;      // bit 0: the function's PCIe link is up
constexpr uint32_t UVO_REG_PCI_VENDOR_ID = 0x9DEC8;    // low 16 bits: the vendor ID
constexpr uint32_t UVO_REG_HSEC_RX_ENABLE = 0x1E30E0;  // bit 0: the high-speed MAC's receiver on
constexpr uint32_t UVO_REG_PF_STATE = 0x88000;         // bits 0-3 keep what is written
constexpr uint32_t UVO_PF_STATE_MASK = 0xF;
// The PF's other-cause interrupt: a control write with bits 0 and 2 raises the software
// interrupt and the register clears; the cause register latches bit 0 (an interrupt went
// out) and bit 31 (the software cause) until it is read.
constexpr uint32_t UVO_REG_INT_DYN_CTL0 = 0x160000;
constexpr uint32_t UVO_INT_DYN_CTL_ENABLE = 1u << 0;
constexpr uint32_t UVO_INT_DYN_CTL_SW_TRIGGER = 1u << 2;
constexpr uint32_t UVO_REG_INT_CAUSE0 = 0x16CA00;
constexpr uint32_t UVO_INT_CAUSE_FIRED = 1u << 0;
constexpr uint32_t UVO_INT_CAUSE_SOFTWARE = 1u << 31;
// The pluggable module's EEPROM behind the cage (bus address 0xA0): byte 0 its identifier.
constexpr uint8_t UVO_MODULE_EEPROM_BUS = 0xA0;
constexpr uint32_t UVO_REG_FLUSH = 0xB612C;
constexpr uint32_t UVO_REG_FIRMWARE_STATE = 0xB6134;   // bit 2, bit 1: recovery states; 30 DPLL busy, 31 done
constexpr uint32_t UVO_FIRMWARE_STATE_RECOVERY = 0x2;  // bit 1: recovery state 6
constexpr uint32_t UVO_REG_RESET_CONTROL = 0xB8180;    // bits 0-5: reset delay count
constexpr uint32_t UVO_REG_RESET_STATUS = 0xB8188;     // bits 0-1: a device reset is in progress (read-only)
// The device's own count of the 0xB8188 reads that still show an EMP reset running (kept
// with the registers, beyond every BAR).
constexpr uint32_t UVO_REG_RESET_POLLS_LEFT = 0xFFFFFE00;
constexpr uint32_t UVO_REG_RESET_TRIGGER = 0xB8190;    // bit 0 CoreR, bit 1 GlobalR, bit 2 EMP reset
constexpr uint32_t UVO_RESET_TRIGGER_CORE = 0x1;
constexpr uint32_t UVO_RESET_TRIGGER_GLOBAL = 0x2;
constexpr uint32_t UVO_RESET_TRIGGER_EMP = 0x4;
constexpr uint32_t UVO_REG_PF_PORT = 0x1D2400;         // + 4 x PF number: bits 0-2 the PF's port

// Reset levels as the hardware layer names its reset kinds.
constexpr uint32_t UVO_RESET_CORE = 1;
constexpr uint32_t UVO_RESET_GLOBAL = 2;
constexpr uint32_t UVO_RESET_EMP = 3;
constexpr uint32_t UVO_RESET_PF = 4;

// ---- the admin descriptor ----

struct UvoDescriptorRecord {
    uint16_t Flags;
    uint16_t Opcode;
    uint16_t Datalen;
    uint16_t Retval;
    uint32_t CookieHigh;
    uint32_t CookieLow;
    uint32_t Param0;
    uint32_t Param1;
    uint32_t AddressHigh;
    uint32_t AddressLow;
};
static_assert(sizeof(UvoDescriptorRecord) == 32);
static_assert(offsetof(UvoDescriptorRecord, Datalen) == 4 && offsetof(UvoDescriptorRecord, Retval) == 6 &&
              offsetof(UvoDescriptorRecord, Param0) == 16 && offsetof(UvoDescriptorRecord, AddressHigh) == 24 &&
              offsetof(UvoDescriptorRecord, AddressLow) == 28);
constexpr size_t UVO_DESCRIPTOR_SIZE = sizeof(UvoDescriptorRecord);
constexpr size_t UVO_DESC_FLAGS = offsetof(UvoDescriptorRecord, Flags);
constexpr size_t UVO_DESC_OPCODE = offsetof(UvoDescriptorRecord, Opcode);
constexpr size_t UVO_DESC_DATALEN = offsetof(UvoDescriptorRecord, Datalen);
constexpr size_t UVO_DESC_RETVAL = offsetof(UvoDescriptorRecord, Retval);
constexpr size_t UVO_DESC_PARAM0 = offsetof(UvoDescriptorRecord, Param0);
constexpr size_t UVO_DESC_ADDRESS_HIGH = offsetof(UvoDescriptorRecord, AddressHigh);
constexpr size_t UVO_DESC_ADDRESS_LOW = offsetof(UvoDescriptorRecord, AddressLow);
constexpr size_t UVO_DESC_STAMP_DWORD = 3;  // the dword the mailbox owner keeps its stamp in

constexpr uint16_t UVO_FLAG_DD = 0x0001;
constexpr uint16_t UVO_FLAG_CMP = 0x0002;
constexpr uint16_t UVO_FLAG_ERR = 0x0004;
constexpr uint16_t UVO_FLAG_LARGE = 0x0200;  // the attached buffer is longer than 512 bytes
constexpr uint16_t UVO_FLAG_READ = 0x0400;   // the buffer carries data to the firmware
constexpr uint16_t UVO_FLAG_BUF = 0x1000;    // a buffer is attached
constexpr uint16_t UVO_FLAG_SI = 0x2000;     // set on every command descriptor
constexpr uint32_t UVO_BUFFER_MAX = 4096;

// Firmware return values (a reply's retval).
enum : uint16_t {
    UvoRcOk = 0,
    UvoRcPermission = 1,
    UvoRcNoEntry = 2,
    UvoRcBadOpcode = 3,
    UvoRcIo = 5,
    UvoRcNoMemory = 9,
    UvoRcExists = 13,
    UvoRcBusy = 12,
    UvoRcInvalid = 14,
    UvoRcNoSpace = 16,
    UvoRcNotImplemented = 17,
};
constexpr uint16_t UVO_RETVAL_BUSY = UvoRcBusy;

// Admin opcodes the firmware answers.
enum : uint16_t {
    UvoOpGetVersion = 0x0001,
    UvoOpDriverVersion = 0x0002,
    UvoOpQueueShutdown = 0x0003,
    UvoOpSetPfContext = 0x0004,
    UvoOpRequestResource = 0x0008,
    UvoOpReleaseResource = 0x0009,
    UvoOpListFunctionCaps = 0x000A,
    UvoOpListDeviceCaps = 0x000B,
    UvoOpReadMac = 0x0107,
    UvoOpWriteMac = 0x0108,
    UvoOpGetSwitchConfig = 0x0200,
    UvoOpGetTopology = 0x0400,
    UvoOpQuerySchedulerResources = 0x0412,
    UvoOpGetPhyAbilities = 0x0600,
    UvoOpSetPhyConfig = 0x0601,
    UvoOpSetMacConfig = 0x0603,
    UvoOpSetMacLoopback = 0x0620,
    UvoOpRestartAutonegotiation = 0x0605,
    UvoOpGetLinkStatus = 0x0607,
    UvoOpSetEventMask = 0x0613,
    UvoOpGetNetlistNode = 0x06E0,
    UvoOpGetNetlistPin = 0x06E1,
    UvoOpReadI2c = 0x06E2,  // bytes 16-21: the node record, 22-23: register, 24 bits 0-3: count, 26-27: bus address
    UvoOpReadMdio = 0x06E4,
    UvoOpWriteMdio = 0x06E5,
    UvoOpGetPortOptions = 0x06EA,
    UvoOpSetPortOption = 0x06EB,
    UvoOpSetPortIdLed = 0x06E9,
    UvoOpModuleEeprom = 0x06EE,  // bytes 18-19: bus address >> 1 (bit 15 write), 20-21: offset
    UvoOpNvmRead = 0x0701,
    UvoOpNvmErase = 0x0702,
    UvoOpNvmUpdate = 0x0703,
    UvoOpNvmConfigRead = 0x0704,
    UvoOpNvmConfigWrite = 0x0705,
    UvoOpNvmChecksum = 0x0706,
    UvoOpNvmWriteActivate = 0x0707,
    UvoOpNvmSaveFactorySettings = 0x0708,
    UvoOpNvmUpdateEmpr = 0x0709,
    UvoOpNvmPackageData = 0x070A,
    UvoOpNvmPassComponentTable = 0x070B,
    UvoOpNvmSanitize = 0x070C,
    UvoOpFwLogConfig = 0xFF30,
    UvoOpFwLogRegister = 0xFF31,
    UvoOpFwLogQuery = 0xFF32,
    UvoOpFwLogGet = 0xFF34,
    UvoOpFwLogClear = 0xFF35,
};

// ---- command fields ----

// Resources of 0x0008 / 0x0009: bytes 16-17 ID, 20-23 time-out in ms, 28-29 the global lock's status.
constexpr uint16_t UVO_RESOURCE_NVM = 1;
constexpr uint16_t UVO_RESOURCE_GLOBAL_LOCK = 4;
constexpr uint16_t UVO_GLOBAL_LOCK_HELD = 1;

// NVM access (0x0701-0x0703): bytes 16-17 offset low, 18 offset high, 19 command flags,
// 20-21 module type ID, 22-23 length.
constexpr uint8_t UVO_NVM_LAST_COMMAND = 0x01;
constexpr uint8_t UVO_NVM_FLASH_ONLY = 0x80;  // a read of module 0 from the flash, not the Shadow RAM copy
constexpr uint8_t UVO_NVM_CONFIG_ALL = 0x01;  // 0x0704 byte 16: every element (field ID 0)
constexpr uint8_t UVO_CHECKSUM_VERIFY = 1;    // 0x0706 byte 16
constexpr uint8_t UVO_CHECKSUM_RECALCULATE = 2;
constexpr uint16_t UVO_ACTIVATE_DUMP_SHADOW_RAM = 0x100;  // 0x0707 flags (byte 18 high, byte 19 low)

// The port options of 0x06EA: byte 16 logical port, 17 port valid; reply byte 18 count,
// 20 active option (bits 0-3, bit 6 forced, bit 7 valid), 21 pending option (bits 0-3,
// bit 7 pending). Records of 6 bytes, of 8 from API 1.7.7: byte 0 bits 0-3 the PMD count,
// bit 4 invalid; byte 1 bits 0-3 the port's lane speed code. 0x06EB: byte 18 the option.
constexpr size_t UVO_PORT_OPTIONS_MAX = 16;
constexpr uint8_t UVO_PORT_OPTION_FORCED = 0x40;
constexpr uint8_t UVO_PORT_OPTION_VALID = 0x80;
constexpr uint8_t UVO_PORT_OPTION_PENDING = 0x80;
constexpr uint8_t UVO_PORT_OPTION_INVALID = 0x10;

// ---- records ----

// A capability element of 0x000A / 0x000B.
struct UvoCapabilityRecord {
    uint16_t Id;
    uint8_t MajorVersion;
    uint8_t MinorVersion;
    uint32_t Number;
    uint32_t LogicalId;
    uint32_t PhysicalId;
    uint8_t Reserved[16];
};
static_assert(sizeof(UvoCapabilityRecord) == 32 && offsetof(UvoCapabilityRecord, Number) == 4 &&
              offsetof(UvoCapabilityRecord, LogicalId) == 8 && offsetof(UvoCapabilityRecord, PhysicalId) == 12);
// Capability IDs the firmware reports.
enum : uint16_t {
    UvoCapValidFunctions = 5,
    UvoCapVsi = 23,
    UvoCapDcb = 24,
    UvoCapRss = 64,
    UvoCapRxQueues = 65,
    UvoCapTxQueues = 66,
    UvoCapMsix = 67,
    UvoCapMaxMtu = 71,
    UvoCapNvmVersion = 72,
    UvoCapNvmUpdatePending = 73,
    UvoCapOromVersion = 74,
    UvoCapOromUpdatePending = 75,
    UvoCapNetlistVersion = 76,
    UvoCapNetlistUpdatePending = 77,
    UvoCapLogicalPorts = 114,  // number of logical ports, and their bitmap in the logical ID
    UvoCapTxBalancing = 133,
};

// Devices whose firmware runs its switch in switch mode (several logical ports per PF).
constexpr bool UvoSwitchModeDevice(uint16_t DeviceId)
{
    return DeviceId == 0x188F || DeviceId == 0x1895 || DeviceId == 0x1896 || DeviceId == 0x0DBD;
}

// An NVM feature configuration element of 0x0704 / 0x0705.
struct UvoNvmConfigRecord {
    uint16_t FieldId;
    uint16_t Flags;
    uint16_t Value;
};
static_assert(sizeof(UvoNvmConfigRecord) == 6 && offsetof(UvoNvmConfigRecord, Value) == 4);

// ---- NVM layout ----

// Shadow RAM words.
enum : uint16_t {
    UvoSrControl = 0x00,  // bits 7-6 01: valid; bit 3 option ROM, 4 netlist, 5 NVM in the second bank
    UvoSrBoardPointer = 0x0F,
    UvoSrNvmVersion = 0x18,
    UvoSrMapVersion = 0x29,
    UvoSrEtrackLow = 0x2D,
    UvoSrEtrackHigh = 0x2E,
    UvoSrVpdPointer = 0x2F,
    UvoSrAltPointer = 0x3E,
    UvoSrChecksum = 0x3F,
    UvoSrPfaPointer = 0x40,
    UvoSrNvmBankPointer = 0x42,
    UvoSrNvmBankSize = 0x43,
    UvoSrOromBankPointer = 0x44,
    UvoSrOromBankSize = 0x45,
    UvoSrNetlistBankPointer = 0x46,
    UvoSrNetlistBankSize = 0x47,
};
constexpr uint16_t UvoSrControlValidMask = 0x00C0;
constexpr uint16_t UvoSrControlValid = 0x0040;
constexpr uint16_t UvoSrControlOromSecond = 0x0008;
constexpr uint16_t UvoSrControlNetlistSecond = 0x0010;
constexpr uint16_t UvoSrControlNvmSecond = 0x0020;
constexpr uint16_t UvoSrExcludedWords = 512;     // from the VPD and the ALT pointers: outside the checksum
constexpr uint16_t UvoChecksumBase = 0xBABA;     // the words but the checksum add up to this
constexpr uint16_t UvoPointerSectors = 0x8000;   // a pointer word in 4 KB units, else in words
constexpr uint16_t UvoPfaPointerUnset = 0x7FFF;  // like 0
constexpr uint32_t UvoSrBankSize = 0x10000;      // Shadow RAM bank 1 at 0, bank 2 at 0x10000
constexpr uint32_t UvoSectorSize = 4096;
constexpr uint16_t UvoBoardLimitWord = 13;       // from the board pointer: the power limit in its high byte

// A bank's first word marks it valid when bits 7-6 read 01.
constexpr bool UvoBankMarkerValid(uint16_t Word) { return (Word & UvoSrControlValidMask) == UvoSrControlValid; }

// PFA TLV types.
enum : uint16_t {
    UvoTlvPartNumber = 0x16,
    UvoTlvMacAddresses = 0x10F,
    UvoTlvMinimumRevisions = 0x130,
    UvoTlvLinkOverride = 0x134,
    UvoTlvTxBalancing = 0x14B,
    UvoTlvCagePower = 0x153,
};
constexpr uint16_t UvoTxBalancingEnabled = 0x0010;  // first body word, bit 4
constexpr uint16_t UvoCageOverride = 0x0100;        // per cage word: bit 8, the maximum in the low byte

// NVM feature configuration items of the S-IOV mode (1 enabled, 2 disabled).
constexpr uint16_t UvoFeatureSiovA = 21;
constexpr uint16_t UvoFeatureSiovB = 25;

// Netlist node type and context of the board's cages and of a port's PHY.
constexpr uint8_t UvoNodeTypeCage = 6;
constexpr uint8_t UvoNodeContextPhy = 0x20;  // node type 0, context 2

// ---- the native driver's register pass-through (its NVM access protocol) ----

constexpr uint32_t UVO_ACCESS_READ = 11;
constexpr uint32_t UVO_ACCESS_WRITE = 12;
// Config word: bits 0-7 module, 8-11 flags, 12-15 zero, 16-31 the adapter's device ID.
constexpr uint32_t UVO_ACCESS_MODULE_MASK = 0x000000FF;
constexpr uint32_t UVO_ACCESS_FLAGS_SHIFT = 8;
constexpr uint32_t UVO_ACCESS_FLAGS_MASK = 0x00000F00;
constexpr uint32_t UVO_ACCESS_ZERO_MASK = 0x0000F000;
constexpr uint32_t UVO_ACCESS_ADAPTER_SHIFT = 16;
// A register access: module 0, flags 1, four bytes; the features query: module 14, flags 15, offset 0.
constexpr uint32_t UVO_ACCESS_REGISTER_MODULE = 0;
constexpr uint32_t UVO_ACCESS_REGISTER_FLAGS = 1;
constexpr uint32_t UVO_ACCESS_REGISTER_SIZE = 4;
constexpr uint32_t UVO_ACCESS_FEATURES_MODULE = 14;
constexpr uint32_t UVO_ACCESS_FEATURES_FLAGS = 15;
// Its statuses.
constexpr int UVO_ACCESS_OK = 0;
constexpr int UVO_ACCESS_BAD_PARAMETER = -1;
constexpr int UVO_ACCESS_NO_MEMORY = -11;
constexpr int UVO_ACCESS_OUT_OF_RANGE = -13;

// The features record, zero-filled past its fields.
struct UvoAccessFeaturesRecord {
    uint8_t Major;
    uint8_t Minor;
    uint16_t Size;
    uint8_t Features[12];
};
static_assert(sizeof(UvoAccessFeaturesRecord) == 16 && offsetof(UvoAccessFeaturesRecord, Size) == 2 &&
              offsetof(UvoAccessFeaturesRecord, Features) == 4);
constexpr uint8_t UVO_ACCESS_MAJOR = 0;
constexpr uint8_t UVO_ACCESS_MINOR = 5;
constexpr uint8_t UVO_ACCESS_FEATURE_REGISTERS = 0x02;

// The registers it reaches: single dwords and dword ranges, first to last.
struct UvoRegisterRange {
    uint32_t First;
    uint32_t Last;
};
inline constexpr std::array<UvoRegisterRange, 13> UvoAccessReadable{{
    {0x75750, 0x75750},
    {0x81000, 0x81FFC},
    {0x82000, 0x8203C},
    {0x82040, 0x82040},
    {0x82044, 0x82044},
    {0x83048, 0x83048},
    {0x9DE74, 0x9DE74},
    {0x9E880, 0x9E880},
    {0xB6100, 0xB6100},
    {0xB6108, 0xB6108},
    {0xB611C, 0xB611C},
    {0xB6134, 0xB6134},
    {0xB8188, 0xB8188},
}};
// Readable but never written through it.
inline constexpr std::array<uint32_t, 2> UvoAccessReadOnly{{0x82044, 0xB8188}};

// ---- the packet pipeline: switch, transmit scheduler, LAN queues, RSS, LLDP and DCB ----

// Opcodes. Element commands carry their item count in bytes 16-17 and answer the count done
// in bytes 18-19.
enum : uint16_t {
    UvoOpSetPortParams = 0x0203,
    UvoOpGetResourceAlloc = 0x0204,
    UvoOpAllocResource = 0x0208,
    UvoOpFreeResource = 0x0209,
    UvoOpGetResourceDescs = 0x020A,
    UvoOpAddVsi = 0x0210,
    UvoOpUpdateVsi = 0x0211,
    UvoOpGetVsiParams = 0x0212,
    UvoOpFreeVsi = 0x0213,
    UvoOpSetMirrorRule = 0x0260,
    UvoOpDeleteMirrorRule = 0x0261,
    UvoOpSetStormControl = 0x0280,
    UvoOpGetStormControl = 0x0281,
    UvoOpAddSwitchRules = 0x02A0,
    UvoOpUpdateSwitchRules = 0x02A1,
    UvoOpRemoveSwitchRules = 0x02A2,
    UvoOpDcb0301 = 0x0301,
    UvoOpQueryPfcMode = 0x0302,
    UvoOpSetPfcMode = 0x0303,
    UvoOpSetDcbParams = 0x0306,
    UvoOpAddElements = 0x0401,
    UvoOpConfigureElements = 0x0403,
    UvoOpQueryElements = 0x0404,
    UvoOpMoveElements = 0x0408,
    UvoOpSuspendElements = 0x0409,
    UvoOpResumeElements = 0x040A,
    UvoOpQueryPortEts = 0x040E,
    UvoOpDeleteElements = 0x040F,
    UvoOpAddRlProfiles = 0x0410,
    UvoOpQueryRlProfiles = 0x0411,
    UvoOpNodeToRoot = 0x0413,
    UvoOpMapNodes = 0x0414,
    UvoOpRemoveRlProfiles = 0x0415,
    UvoOpElementList0416 = 0x0416,
    UvoOpElementList0419 = 0x0419,
    UvoOpGetLldpMib = 0x0A00,
    UvoOpLldpMibChange = 0x0A01,  // also the opcode of the MIB-change event
    UvoOpAddLldpTlv = 0x0A02,
    UvoOpUpdateLldpTlv = 0x0A03,
    UvoOpDeleteLldpTlv = 0x0A04,
    UvoOpStopLldp = 0x0A05,
    UvoOpStartLldp = 0x0A06,
    UvoOpGetCeeDcb = 0x0A07,
    UvoOpSetLldpMib = 0x0A08,
    UvoOpStartStopDcbx = 0x0A09,
    UvoOpSetRssKey = 0x0B02,
    UvoOpSetRssLut = 0x0B03,
    UvoOpGetRssKey = 0x0B04,
    UvoOpGetRssLut = 0x0B05,
    UvoOpAddLanQueues = 0x0C30,
    UvoOpDisableLanQueues = 0x0C31,
    UvoOpLanQueues0C32 = 0x0C32,
};

// Registers the pipeline reads.
constexpr uint32_t UVO_REG_SCHED_CLOCK = 0xB826C;  // bits 4-5: 0 367647059, 1 416666667, 2 446428571, 3 390625000 Hz
constexpr uint32_t UVO_SCHED_CLOCK_SHIFT = 4;
constexpr uint32_t UVO_REG_DCBX_STATUS = 0x83020;  // bits 0-2: 0 not started, 1 in progress, 2 done, 7 disabled
constexpr uint32_t UVO_DCBX_DONE = 2;
constexpr uint32_t UVO_DCBX_DISABLED = 7;
constexpr uint32_t UVO_REG_QUEUE_REGION = 0x455280;  // bit 31 valid, bits 0-10 first, 16-26 last
constexpr uint32_t UVO_REG_TX_QALLOC = 0x1D2580;     // bit 31 valid, bits 0-13 first, 16-29 last
constexpr uint32_t UVO_REG_RX_QALLOC = 0x1D2500;     // bit 31 valid, bits 0-10 first, 16-26 last
constexpr uint32_t UVO_QALLOC_VALID = 0x80000000;
constexpr uint32_t UVO_REG_VSI_COUNTERS = 0x295804;  // + 4 x hardware VSI number

// Switch configuration element (6 bytes): number bits 0-9 and type bits 14-15, switch ID,
// PF/VF number bits 0-14 and bit 15 for a VF.
enum : uint16_t { UvoSwPhysicalPort = 0, UvoSwVirtualPort = 1, UvoSwVsi = 2, UvoSwServicePort = 3 };
constexpr size_t UVO_SW_CFG_ELEMENT_SIZE = 6;
constexpr uint16_t UVO_SW_CFG_TYPE_SHIFT = 14;
constexpr size_t UVO_SW_CFG_BUFFER = 2048;

// VSI commands: bytes 16-17 the VSI number with bit 15, 18-19 keep allocated (0x0213),
// 20-21 used and 22-23 free in the answer; the properties buffer is 128 bytes.
constexpr uint16_t UVO_VSI_NUMBER_VALID = 0x8000;
constexpr uint16_t UVO_VSI_NUMBER_MASK = 0x3FF;
constexpr size_t UVO_VSI_PROPERTIES = 128;
constexpr uint16_t UVO_MAX_VSIS = 768;

// Resource buffer of 0x0208 / 0x0209: type (bits 0-6 name the pool; 0x80 shared and the
// high bits are flags), element count, element IDs.
constexpr uint16_t UVO_RESOURCE_TYPE_MASK = 0x7F;
enum : uint16_t {
    UvoResVebCounter = 0x00,
    UvoResCounter = 0x01,
    UvoResVsiList = 0x03,
    UvoResPruneList = 0x04,
    UvoResRecipe = 0x05,
    UvoResSwitchId = 0x07,
    UvoResLargeAction1 = 0x0A,
    UvoResLargeAction2 = 0x0B,
    UvoResLargeAction4 = 0x0C,
    UvoResGlobalRssLut = 0x20,
};

// Switch-rule elements: lookup (32 bytes; 16 on remove), large action (8 + 4 per action),
// VSI list (8 + 2 per VSI). Byte 0-1 the element type.
enum : uint16_t {
    UvoRuleLookupRx = 0,
    UvoRuleLookupTx = 1,
    UvoRuleLargeAction = 2,
    UvoRuleVsiListSet = 3,
    UvoRuleVsiListClear = 4,
    UvoRulePruneListSet = 5,
    UvoRulePruneListClear = 6,
};
constexpr size_t UVO_RULE_LOOKUP_SIZE = 32;
constexpr size_t UVO_RULE_LOOKUP_REMOVE_SIZE = 16;
constexpr size_t UVO_RULE_MAX_PACKET = 256;  // of an advanced rule's lookup element
constexpr size_t UVO_RULE_HEADER_SIZE = 8;  // of large-action and VSI-list elements
constexpr uint16_t UVO_BASIC_RECIPES = 12;  // recipes 0-11: the lookup types of the basic filters

// Scheduler element record (24 bytes): parent TEID, TEID, type, valid sections, generic,
// flags, CIR profile and weight, EIR profile and weight, shared profile, reserved.
constexpr size_t UVO_ELEMENT_SIZE = 24;
constexpr size_t UVO_ELEMENT_GROUP_HEADER = 8;  // parent TEID, element count, reserved
enum : uint8_t {
    UvoElemRoot = 1,
    UvoElemTc = 2,
    UvoElemGeneric = 3,
    UvoElemEntryPoint = 4,
    UvoElemLeaf = 5,
};
constexpr size_t UVO_TOPOLOGY_BRANCH = 224;  // group header and nine elements
constexpr size_t UVO_TOPOLOGY_BUFFER = 4096;
constexpr uint8_t UVO_TOPOLOGY_MAX_BRANCHES = 8;
constexpr uint8_t UVO_SCHED_MAX_LAYERS = 9;
constexpr size_t UVO_SCHED_RESOURCES = 320;       // 32 bytes, then 9 layer records of 32
constexpr size_t UVO_LAYER_RECORD = 32;
constexpr size_t UVO_RL_PROFILE_RECORD = 12;      // level, flags, ID, burst, multiplier, wake-up, encoding
constexpr size_t UVO_MAP_RECORD = 8;              // TEID, map number, reserved
constexpr size_t UVO_MOVE_RECORD = 16;            // old parent, new parent, count 1, reserved, TEID
constexpr size_t UVO_PORT_ETS_TC_TEIDS = 32;      // the eight TC node TEIDs of the 0x040E answer
constexpr uint32_t UVO_NO_TEID = 0xFFFFFFFF;

// LAN queues: a group of parent TEID, queue count (byte 4) and reserved bytes to 8, then
// 48 bytes per queue to add (queue ID, TEID written by firmware at 4-7, the context at
// 8-29, the element's bytes 8-23 at 32-47); a disable group has a 6-byte header and u16
// queue IDs.
constexpr size_t UVO_LAN_GROUP_HEADER = 8;
constexpr size_t UVO_LAN_QUEUE_ENTRY = 48;
constexpr size_t UVO_LAN_QUEUE_ELEMENT = 32;  // where the element bytes 8-23 start in an entry
constexpr size_t UVO_LAN_DISABLE_HEADER = 6;

// RSS: a 52-byte key; the table descriptor word (bytes 18-19) has the type in bits 0-1
// (0 VSI, 1 PF, 2 global), a size code in bits 2-3 (1: 512, 2: 2048) and the global
// table in bits 4-7.
constexpr size_t UVO_RSS_KEY_SIZE = 52;

// LLDP: MIB types 0 local, 1 remote; an LLDPDU is at most 1500 bytes; the CEE summary 32.
constexpr size_t UVO_LLDPDU_MAX = 1500;
constexpr size_t UVO_CEE_RECORD = 32;
constexpr uint8_t UVO_DCBX_MODE_CEE = 1;
constexpr uint8_t UVO_DCBX_MODE_IEEE = 2;

// ---- the packet-pipeline package ----

enum : uint16_t {
    UvoOpSetVlanMode = 0x020C,
    UvoOpGetVlanMode = 0x020D,
    UvoOpSetTxTopology = 0x0417,
    UvoOpGetTxTopology = 0x0418,
    UvoOpDownloadPackage = 0x0C40,
    UvoOpUploadSection = 0x0C41,
    UvoOpUpdatePackage = 0x0C42,
    UvoOpPackageList = 0x0C43,
};
constexpr uint16_t UVO_RESOURCE_CHANGE_LOCK = 3;
constexpr uint16_t UvoBasicRecipes = 12;  // recipes 0-11 serve the basic lookups; rules of others are advanced
// Answers of a global-lock request in bytes 28-29.
constexpr uint16_t UVO_GLOBAL_LOCK_GRANTED = 0;
constexpr uint16_t UVO_GLOBAL_LOCK_BUSY = 1;
constexpr uint16_t UVO_GLOBAL_LOCK_DONE = 2;  // another PF did the work: nothing to do

// A package: format 1.0.0.0, segment count, segment offsets; each segment opens with its
// type, format version, size and a 32-byte ID text; a main segment then holds its device
// and NVM tables and its 4096-byte buffers, a signing segment what it signs and its own
// buffers, the run-time segment its buffer count at 52 and the buffers after it.
constexpr size_t UVO_PKG_BUF = 4096;
constexpr size_t UVO_PKG_SEG_HEADER = 44;
constexpr uint32_t UVO_SEG_MAIN = 0x10;
constexpr uint32_t UVO_SEG_MAIN_MAC3 = 0x17;
constexpr uint32_t UVO_SEG_RUN_TIME = 0x20;
constexpr uint32_t UVO_SEG_SIGNING = 0x1001;
constexpr size_t UVO_SIGNING_BUF_COUNT_AT = 108;
constexpr size_t UVO_SIGNING_BUFS_AT = 112;
constexpr size_t UVO_RUN_TIME_BUF_COUNT_AT = 52;
// A buffer: section count (1-511), data end (12-4096), 8-byte section entries (type,
// offset, size); bit 31 of a type marks metadata or labels, which are never downloaded.
constexpr uint16_t UVO_PKG_MAX_SECTIONS = 511;
constexpr uint32_t UVO_SECT_LABEL_BIT = 0x80000000;
constexpr uint32_t UVO_SECT_METADATA = 1;       // version, 28-byte name, track ID
constexpr uint32_t UVO_SECT_SW_FV = 16;         // switch field vectors
constexpr uint32_t UVO_SECT_BOOST_TCAM = 56;
constexpr uint32_t UVO_SECT_BOOST_TCAM_KEY = 66;
constexpr uint32_t UVO_SECT_META_INIT = 58;     // count, offset, a 192-bit map (bit 183: double VLAN)
constexpr uint32_t UVO_SECT_TX_TOPOLOGY = 0x10;  // the 5-layer tree of the run-time segment
constexpr uint32_t UVO_SECT_MANIFEST = 0x2001;  // a signing buffer: the digest of the signed run
constexpr uint32_t UVO_SECT_TUNNEL_LABELS = 0x80000018;
constexpr uint32_t UVO_META_INIT_DVM_BIT = 183;
// Firmware return values of a refused signed download.
constexpr uint16_t UvoRcMissingManifest = 24;
constexpr uint16_t UvoRcBadSignature = 25;
constexpr uint16_t UvoRcSvnTooLow = 26;
constexpr uint16_t UvoRcManifestHash = 27;
constexpr uint16_t UvoRcBufferHash = 28;
// The answer flags of get Tx topology.
constexpr uint8_t UVO_TX_TOPO_PACKAGE_LOADED = 0x10;
constexpr uint8_t UVO_TX_TOPO_CHANGE_ISSUED = 0x20;

// ---- the NVM update side: flash controller, bit-bang lines, signed modules ----

// Admin opcodes of updates, logs, dumps, certificates, PHY NVM and GPIO pins.
enum : uint16_t {
    UvoOpSetPhyControl = 0x0622,
    UvoOpSetGpio = 0x06EC,
    UvoOpGetGpio = 0x06ED,
    UvoOpProgramTopologyNvm = 0x06F2,
    UvoOpReadTopologyNvm = 0x06F3,
    UvoOpFwLogEvent = 0xFF33,  // the event that carries log data on the admin receive ring
    UvoOpDebugDump = 0xFF08,
    UvoOpManageabilityError = 0xFF12,
    UvoOpSpdmUrl = 0xDD02,
    UvoOpSpdmCertificate = 0xDD03,
};
constexpr uint16_t UvoRcFwLogBusy = 21;    // registration refused for now
constexpr uint16_t UvoRcNotFound18 = 18;   // no pin of that function on the node

// 0x0707 command flags (byte 18 high, byte 19 low).
constexpr uint16_t UVO_ACTIVATE_NVM = 0x08;
constexpr uint16_t UVO_ACTIVATE_OROM = 0x10;
constexpr uint16_t UVO_ACTIVATE_NETLIST = 0x20;
constexpr uint16_t UVO_ACTIVATE_REVERT = 0x40;
constexpr uint8_t UVO_ACTIVATE_EMPR_AVAILABLE = 0x01;  // reply byte 19
constexpr uint8_t UVO_NVM_RESET_LEVEL_MASK = 0x03;     // 0x0703 reply byte 19: 0 POR, 1 PERST, 2 EMPR, 3 invalid

// Capability IDs of updates and dumps; 129-132 describe external PHY images.
enum : uint16_t {
    UvoCapPcieResetAvoidance = 118,
    UvoCapResetRestriction = 119,
    UvoCapNvmManagement = 128,  // bit 0 security check disabled, 3 unified update, 5 netlist authentication
    UvoCapPhyImage0 = 129,      // number and logical ID: version words; physical: part << 8, 1 load, 2 program, 4 versioning
    UvoCapOromRecoveryUpdate = 144,
    UvoCapNextClusterId = 150,
};
constexpr uint32_t UvoNvmMgmtSecurityCheckDisabled = 0x01;
constexpr uint32_t UvoNvmMgmtUnifiedUpdate = 0x08;
constexpr uint32_t UvoNvmMgmtNetlistAuth = 0x20;

// The flash controller: control (bit 31 busy; written with the command start value),
// status (bit 31 error, bit 30 size mismatch), operation, offset, count, the data dwords.
constexpr uint32_t UVO_REG_SPI_CONTROL = 0xB7020;
constexpr uint32_t UVO_REG_SPI_STATUS = 0xB7024;
constexpr uint32_t UVO_REG_SPI_OPERATION = 0xB70F4;
constexpr uint32_t UVO_REG_SPI_OFFSET = 0xB70F8;
constexpr uint32_t UVO_REG_SPI_COUNT = 0xB70FC;
constexpr uint32_t UVO_REG_SPI_WRITE_DATA = 0xB7100;
constexpr uint32_t UVO_REG_SPI_READ_DATA = 0xB7300;
constexpr uint32_t UVO_SPI_BUSY = 0x80000000;
constexpr uint32_t UVO_SPI_ERROR = 0x80000000;
constexpr uint32_t UVO_SPI_SIZE_MISMATCH = 0x40000000;
constexpr uint32_t UVO_SPI_OP_READ = 0x11000;
constexpr uint32_t UVO_SPI_OP_WRITE = 0x21000;
constexpr uint32_t UVO_SPI_OP_ERASE = 0x41000;
constexpr uint32_t UVO_SPI_START = 0x80000003;  // with the dword count in bits 8-15 for a read; write and erase 0xC0000003
constexpr uint32_t UVO_SPI_PAGE = 64;
constexpr uint32_t UVO_SPI_ERASE_COUNT = 16;
constexpr uint32_t UVO_SPI_SECTOR = 4096;
// The controller's own buffers behind the data ports: how far each port has moved, and
// the page's dwords (written ones, then read ones).
constexpr uint32_t UVO_REG_SPI_WRITE_INDEX = 0xB7028;
constexpr uint32_t UVO_REG_SPI_READ_INDEX = 0xB702C;
constexpr uint32_t UVO_REG_SPI_WRITE_BUFFER = 0xB7180;
constexpr uint32_t UVO_REG_SPI_READ_BUFFER = 0xB7200;
// The controller's block: its accesses go to the controller.
constexpr uint32_t UVO_REG_SPI_FIRST = 0xB7020;
constexpr uint32_t UVO_REG_SPI_LAST = 0xB7300;

// The flash exposed through BAR 0 from here when 0x9DE74 bit 3 is set.
constexpr uint32_t UVO_FLASH_WINDOW = 0x1000000;
constexpr uint32_t UVO_FLASH_EXPOSED_BIT = 0x8;

// The bit-bang register: bit 0 enabled, 1 chip enable released, 3 clock, 5 data out, 7 data in.
constexpr uint32_t UVO_REG_BIT_BANG = 0x83110;  // the second generation's plain register
constexpr uint32_t UVO_BIT_BANG_RELEASE = 0x2;
constexpr uint32_t UVO_BIT_BANG_CLOCK = 0x8;
constexpr uint32_t UVO_BIT_BANG_DATA_OUT = 0x20;
constexpr uint32_t UVO_BIT_BANG_DATA_IN = 0x80;
// The RDA window through which the other generations reach their bit-bang register:
// command and semaphore (bit 31 busy), status (bit 31 error, 30 bad length), three
// parameters, the data to write, the error word (bits 27-29 code, 30 length) and the data read.
constexpr uint32_t UVO_REG_RDA_COMMAND = 0xB6820;
constexpr uint32_t UVO_REG_RDA_STATUS = 0xB6824;
constexpr uint32_t UVO_REG_RDA_PARAM0 = 0xB68F4;
constexpr uint32_t UVO_REG_RDA_PARAM1 = 0xB68F8;
constexpr uint32_t UVO_REG_RDA_PARAM2 = 0xB68FC;
constexpr uint32_t UVO_REG_RDA_WRITE_LOW = 0xB6900;
constexpr uint32_t UVO_REG_RDA_WRITE_HIGH = 0xB6904;
constexpr uint32_t UVO_REG_RDA_ERROR = 0xB6AFC;
constexpr uint32_t UVO_REG_RDA_READ_LOW = 0xB6B00;
constexpr uint32_t UVO_REG_RDA_READ_HIGH = 0xB6B04;
constexpr uint32_t UVO_RDA_WRITE_COMMAND = 0x80000004;
constexpr uint32_t UVO_RDA_READ_COMMAND = 0x80000103;
constexpr uint32_t UVO_RDA_WRITE_PARAM0 = 0xC0020002;
constexpr uint32_t UVO_RDA_READ_PARAM0 = 0xC0000002;
constexpr uint32_t UVO_RDA_PARAM1 = 0x001C000F;
constexpr uint32_t UVO_RDA_PARAM2 = 0x300;

// A signed module's CSS header, by MAC type: key bytes 2 x K at +128, the device ID (u16)
// at +D, the header 2 x G bytes long (at a module's start for the NVM module, at its end
// for the others). Module size at +24, security revision at +40, LAD module ID at +60.
struct UvoCssLayout {
    uint32_t KeyBytes;
    uint32_t DeviceIdAt;
    uint32_t HeaderBytes;
};
constexpr UvoCssLayout UvoCssLayoutOf(uint8_t MacType)
{
    return MacType == 6 ? UvoCssLayout{388, 900, 916} : MacType == 3 ? UvoCssLayout{1156, 1668, 1684}
                                                                     : UvoCssLayout{260, 644, 660};
}
constexpr uint32_t UvoCssModuleSizeAt = 24;
constexpr uint32_t UvoCssSrevAt = 40;
constexpr uint32_t UvoCssLadIdAt = 60;
constexpr uint32_t UvoCssKeyAt = 128;
constexpr uint32_t UvoNetlistLadId = 8;  // what a signed netlist carries at +60

// More Shadow RAM words and PFA records.
enum : uint16_t {
    UvoSrSerialMacPointer = 0x07,     // old firmware: a block whose words 5 and 6 add up to the serial MAC's word
    UvoSrFactoryPointer = 0x61,       // bit 15: in 2048-word units, else words
    UvoSrFactorySize = 0x62,          // bits 0-11: 4 KB units
    UvoSrPinConfigPointer = 0x6C,     // byte 0xD8: the pin-configuration block (bit 15: 4 KB units); 0x7FFF unset
    UvoTlvManagementMacs = 0x110,
    UvoTlvSerialMac = 0x133,
    UvoTlvPortMacs = 0x11E,
    UvoTlvOldPortMacs = 0x28,
    UvoTlvOldLanMacs = 0x39,
    UvoTlvNetlistMinimum = 0x146,
    UvoTlvPfaChecksum = 0x3F,
};
constexpr uint16_t UvoFactoryHeaderWords = 16;  // before the factory copy of the PFA; word 2 the password word

}  // namespace sim

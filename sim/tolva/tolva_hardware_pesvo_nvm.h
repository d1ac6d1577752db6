// The newest module-3 model's NVM as its simulated firmware keeps it: the flash geometry,
// the Shadow RAM words and pointers the firmware and the image rely on, the preserved-field
// records, the module banks with their signature headers, and the NVM opcodes, command
// bits and return codes of the firmware's NVM side.
#pragma once

#include <cstdint>

namespace sim {

// The flash part: 2 MiB of 4 KiB sectors and 256-byte program pages.
constexpr uint32_t PESVO_NVM_FLASH_BYTES = 0x200000;
constexpr uint32_t PESVO_NVM_SECTOR_BYTES = 4096;
constexpr uint32_t PESVO_NVM_PAGE_BYTES = 256;
constexpr uint64_t PESVO_NVM_ERASE_NS = 30'000'000;
constexpr uint64_t PESVO_NVM_PROGRAM_NS = 500'000;
// Two Shadow RAM banks of 64 KiB at 0 and 0x10000; the Shadow RAM itself holds 8192 words
// (the flash status register's size code 4).
constexpr uint32_t PESVO_SR_BANK_BYTES = 0x10000;
constexpr uint32_t PESVO_SR_WORDS = 8192;
constexpr uint32_t PESVO_SR_BYTES = PESVO_SR_WORDS * 2;

// Shadow RAM words.
constexpr uint16_t PESVO_SR_CONTROL = 0x00;        // bits 7:6 01 valid; 5 NVM, 4 netlist, 3 OROM second bank
constexpr uint16_t PESVO_SR_CONTROL_VALID = 0x0040;
constexpr uint16_t PESVO_SR_CONTROL_VALID_MASK = 0x00C0;
constexpr uint16_t PESVO_SR_CONTROL_NVM_SECOND = 0x0020;
constexpr uint16_t PESVO_SR_CONTROL_NETLIST_SECOND = 0x0010;
constexpr uint16_t PESVO_SR_CONTROL_OROM_SECOND = 0x0008;
constexpr uint16_t PESVO_SR_NVM_VERSION = 0x18;
constexpr uint16_t PESVO_SR_MAP_VERSION = 0x29;
constexpr uint16_t PESVO_SR_ETRACK_LOW = 0x2D;
constexpr uint16_t PESVO_SR_ETRACK_HIGH = 0x2E;
constexpr uint16_t PESVO_SR_VPD_POINTER = 0x2F;
constexpr uint16_t PESVO_SR_ALT_POINTER = 0x3E;
constexpr uint16_t PESVO_SR_CHECKSUM = 0x3F;
constexpr uint16_t PESVO_SR_PFA_POINTER = 0x40;
constexpr uint16_t PESVO_SR_NVM_POINTER = 0x42;      // then its bank size in 4 KiB units
constexpr uint16_t PESVO_SR_OROM_POINTER = 0x44;
constexpr uint16_t PESVO_SR_NETLIST_POINTER = 0x46;
constexpr uint16_t PESVO_SR_FACTORY_POINTER = 0x61;  // bit 15: 4 KiB units
constexpr uint16_t PESVO_SR_FACTORY_SIZE = 0x62;     // 4 KiB units
constexpr uint16_t PESVO_SR_EXCLUDED_WORDS = 512;    // the VPD and ALT areas the checksum skips
constexpr uint16_t PESVO_CHECKSUM_BASE = 0xBABA;

// Where the image puts the areas (words) and the values it starts with.
constexpr uint16_t PESVO_SR_VPD_AREA = 0x0600;
constexpr uint16_t PESVO_SR_ALT_AREA = 0x0A00;
constexpr uint16_t PESVO_SR_PFA_AREA = 0x1000;
constexpr uint16_t PESVO_NVM_VERSION_WORD = 0x4028;  // 4.28
constexpr uint16_t PESVO_MAP_VERSION_WORD = 0x2010;  // 2.10
constexpr uint32_t PESVO_ETRACK = 0x8000ABCD;

// Preserved-field records (TLVs of the PFA).
constexpr uint16_t PESVO_TLV_PBA = 0x16;
constexpr uint16_t PESVO_TLV_LAN_MACS = 0x10F;    // 21 entries of 4 words
constexpr uint16_t PESVO_TLV_SERIAL_MAC = 0x133;  // one entry, the bytes reversed
constexpr uint16_t PESVO_TLV_PFA_CHECKSUM = 0x3F;  // the list's own checksum word
constexpr uint16_t PESVO_TLV_MIN_SREV = 0x130;    // validity, NVM and option-ROM minimum revisions
constexpr uint32_t PESVO_LAN_MAC_ENTRIES = 21;
constexpr uint32_t PESVO_MAC_ENTRY_WORDS = 4;
constexpr const char* PESVO_PART_NUMBER = "K91258-004";
// Words a Shadow RAM write may not change: the control word and the pointers.
constexpr uint16_t PesvoReadOnlyWords[] = {PESVO_SR_CONTROL,        PESVO_SR_PFA_POINTER,     PESVO_SR_NVM_POINTER,
                                           PESVO_SR_NVM_POINTER + 1, PESVO_SR_OROM_POINTER,   PESVO_SR_OROM_POINTER + 1,
                                           PESVO_SR_NETLIST_POINTER, PESVO_SR_NETLIST_POINTER + 1,
                                           PESVO_SR_FACTORY_POINTER, PESVO_SR_FACTORY_SIZE};

// Module banks (bytes): each module's second bank follows its first.
constexpr uint32_t PESVO_NVM_BANK_OFFSET = 0x20000;
constexpr uint32_t PESVO_NVM_BANK_BYTES = 0x40000;
constexpr uint32_t PESVO_OROM_BANK_OFFSET = 0xA0000;
constexpr uint32_t PESVO_OROM_BANK_BYTES = 0x20000;
constexpr uint32_t PESVO_NETLIST_BANK_OFFSET = 0xE0000;
constexpr uint32_t PESVO_NETLIST_BANK_BYTES = 0x10000;
constexpr uint32_t PESVO_FACTORY_OFFSET = 0x100000;
constexpr uint32_t PESVO_FACTORY_BYTES = 0x1000;
// The factory settings' word 2 (byte 4) holds this once manufacturing has ended.
constexpr uint32_t PESVO_FACTORY_EOM_WORD = 2;
constexpr uint16_t PESVO_EOM_DONE = 0x4D45;
// The signature header at the start of an NVM bank: its length in dwords at byte 4, the
// security revision at byte 40; the bank's Shadow RAM image follows at word
// roundup(2 * length + 8, 32).
constexpr uint32_t PESVO_CSS_LENGTH_AT = 4;
constexpr uint32_t PESVO_CSS_SREV_AT = 40;
constexpr uint32_t PESVO_CSS_DWORDS = 1684 / 4;  // the whole signature header
constexpr uint32_t PESVO_NVM_SREV = 5;
// The netlist bank: module ID, length in words, node count, then the 48-word ID block.
constexpr uint16_t PESVO_NETLIST_MODULE_ID = 0x11B;
constexpr uint16_t PESVO_NETLIST_NODES = 2;
constexpr uint32_t PESVO_NETLIST_VERSION[4] = {1, 2, 3, 4};
constexpr uint32_t PESVO_NETLIST_HASH = 0x5A5A1234;

// Opcodes of the NVM side.
constexpr uint16_t PESVO_OPC_REQUEST_RESOURCE = 0x0008;
constexpr uint16_t PESVO_OPC_RELEASE_RESOURCE = 0x0009;
constexpr uint16_t PESVO_OPC_NVM_READ = 0x0701;
constexpr uint16_t PESVO_OPC_NVM_ERASE = 0x0702;
constexpr uint16_t PESVO_OPC_NVM_UPDATE = 0x0703;
constexpr uint16_t PESVO_OPC_NVM_CFG_READ = 0x0704;
constexpr uint16_t PESVO_OPC_NVM_CFG_WRITE = 0x0705;
constexpr uint16_t PESVO_OPC_NVM_CHECKSUM = 0x0706;
constexpr uint16_t PESVO_OPC_NVM_WRITE_ACTIVATE = 0x0707;
constexpr uint16_t PESVO_OPC_NVM_SAVE_FACTORY = 0x0708;
constexpr uint16_t PESVO_OPC_NVM_UPDATE_EMPR = 0x0709;
constexpr uint16_t PESVO_OPC_NVM_PACKAGE_DATA = 0x070A;
constexpr uint16_t PESVO_OPC_NVM_COMPONENT_TABLE = 0x070B;
constexpr uint16_t PESVO_OPC_NVM_SANITIZE = 0x070C;

constexpr uint16_t PESVO_RESOURCE_NVM = 1;
// The update-pending capability records, and the count of the firmware's resets.
constexpr uint16_t PESVO_CAP_NVM_PENDING = 0x0049;
constexpr uint16_t PESVO_CAP_OROM_PENDING = 0x004B;
constexpr uint16_t PESVO_CAP_NETLIST_PENDING = 0x004D;
constexpr uint32_t PESVO_RESET_COUNT = 0x83100;
constexpr uint8_t PESVO_NVM_LAST_COMMAND = 0x01;  // byte 19 of 0x0701/0x0703
constexpr uint8_t PESVO_NVM_FLASH_ONLY = 0x80;
constexpr uint8_t PESVO_NVM_RESET_LEVEL_MASK = 0x03;  // byte 19 of the 0x0703 answer
constexpr uint8_t PESVO_CHECKSUM_VERIFY = 1;
constexpr uint8_t PESVO_CHECKSUM_RECALCULATE = 2;
// The 0x0707 activation word (byte 18 high, 19 low).
constexpr uint16_t PESVO_ACTIVATE_NVM = 0x0008;
constexpr uint16_t PESVO_ACTIVATE_OROM = 0x0010;
constexpr uint16_t PESVO_ACTIVATE_NETLIST = 0x0020;
constexpr uint16_t PESVO_ACTIVATE_REVERT = 0x0040;
constexpr uint16_t PESVO_ACTIVATE_DUMP = 0x0100;
constexpr uint8_t PESVO_ACTIVATE_EMPR_AVAILABLE = 0x01;
constexpr uint8_t PESVO_SANITIZE_DONE = 0x0F;  // both clean operations requested and succeeded

// Return codes of the NVM side (besides those of the command table).
constexpr uint16_t PESVO_RC_NOT_PERMITTED = 1;
constexpr uint16_t PESVO_RC_NO_ENTRY = 2;
constexpr uint16_t PESVO_RC_IO = 5;
constexpr uint16_t PESVO_RC_ACCESS = 10;
constexpr uint16_t PESVO_RC_NO_SPACE = 16;  // an NVM write without holding the NVM

// The feature configuration 0x0704/0x0705 serve: elements of a 16-bit ID and a 16-bit
// value, kept in Shadow RAM words from this one on, ID 0 ending the table.
constexpr uint16_t PESVO_SR_FEATURE_TABLE = 0x70;
constexpr uint16_t PESVO_FEATURE_SLOTS = 8;
// Byte 16 of 0x0704/0x0705: bit 0 every element (reads), bit 1 the extended form.
constexpr uint8_t PESVO_FEATURES_EXTENDED = 0x02;

}  // namespace sim

// The module-3 adapter's hardware as the simulated device knows it: its device IDs and
// models, the register map of BAR 0 with the bits the device acts on, the configuration
// space offsets it answers, and the layout of its EEPROM image.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t TOLVA_VENDOR = 0x8086;

// The models the device stands for.
enum class TolvaModel : uint8_t { None, Pavil, Pemra, Pavek, Pesvo, Penko, PenkoEmX, PenkoEmA };

struct TolvaDeviceRow {
    uint16_t DeviceId;
    TolvaModel Model;
    const char* Name;
    uint32_t MacCode;  // the family's code for the model
};
constexpr TolvaDeviceRow TolvaDevices[] = {
    {0x10FB, TolvaModel::Pavil, "pavil", 0x30002}, {0x10F8, TolvaModel::Pavil, "pavil", 0x30002},
    {0x1514, TolvaModel::Pavil, "pavil", 0x30002}, {0x1528, TolvaModel::Pemra, "Pemra", 0x30003},
    {0x1512, TolvaModel::Pemra, "Pemra", 0x30003}, {0xF0C2, TolvaModel::Pemra, "Pemra", 0x30003},  // an FPGA part
    {0x155D, TolvaModel::Pavil, "pavil", 0x30002}, {0x155C, TolvaModel::Pemra, "Pemra", 0x30003},  // bypass boards
    {0x10C6, TolvaModel::Pavek, "pavek", 0x30001}, {0x10C8, TolvaModel::Pavek, "pavek", 0x30001},
    {0x10DD, TolvaModel::Pavek, "pavek", 0x30001},
    {0x1563, TolvaModel::Penko, "Penko", 0x30004},
    // The embedded boards (sim/tolva/tolva_hardware_penkoem.h lists their media).
    {0x15A7, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005}, {0x15AA, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005},
    {0x15AB, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005}, {0x15AC, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005},
    {0x15AD, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005}, {0x15AE, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005},
    {0x15B0, TolvaModel::PenkoEmX, "PenkoEM_x", 0x30005},
    {0x15C2, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006}, {0x15C3, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006},
    {0x15C4, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006}, {0x15C6, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006},
    {0x15C8, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006}, {0x15CE, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006},
    {0x15E4, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006}, {0x15E5, TolvaModel::PenkoEmA, "PenkoEM_a", 0x30006},
    {0x57AE, TolvaModel::Pesvo, "Pesvo", 0x30007}, {0x57AC, TolvaModel::Pesvo, "Pesvo", 0x30007},
};

// BAR 0: the register window, and on pavil and Pemra the flash window right behind it,
// as large as the board's part (sim/tolva/tolva_flash); on other boards a disabled memory
// space leaves this much behind the registers undecoded too.
constexpr uint32_t TOLVA_REGISTER_WINDOW = 0x20000;
constexpr uint32_t TOLVA_FLASH_WINDOW = 0x20000;

// Device control: link and device reset clear themselves, primary disable stops the
// requests (status bit 19 drops).
constexpr uint32_t TOLVA_CTRL = 0x00000;
constexpr uint32_t TOLVA_CTRL_PRIMARY_DISABLE = 1u << 2;
constexpr uint32_t TOLVA_CTRL_LINK_RESET = 1u << 3;
constexpr uint32_t TOLVA_CTRL_DEVICE_RESET = 1u << 26;
// Device status: bit 1 link up, bits 3:2 the LAN ID, bit 19 requests enabled.
constexpr uint32_t TOLVA_STATUS = 0x00008;
constexpr uint32_t TOLVA_STATUS_LINK_UP = 1u << 1;
constexpr uint32_t TOLVA_STATUS_LAN_SHIFT = 2;
constexpr uint32_t TOLVA_STATUS_REQUESTS = 1u << 19;
constexpr uint32_t TOLVA_STATUS_THERMAL_ALARM = 1u << 20;  // the over-temperature sensor tripped
constexpr uint32_t TOLVA_CTRL_EXT = 0x00018;
constexpr uint32_t TOLVA_SDP = 0x00020;

// Interrupts: the cause register clears on read (bit 20: the link changed); the mask set
// and clear registers (sim/tolva/tolva_hardware_interrupts.h has the rest).
constexpr uint32_t TOLVA_EICR = 0x00800;
constexpr uint32_t TOLVA_EICR_LINK_CHANGE = 1u << 20;
constexpr uint32_t TOLVA_EIMS = 0x00880;
constexpr uint32_t TOLVA_EIMC = 0x00888;

// EEPROM control: bit-bang lines, request and grant, present, address width, size.
constexpr uint32_t TOLVA_EEC = 0x10010;
constexpr uint32_t TOLVA_EEC_SK = 1u << 0;  // clock
constexpr uint32_t TOLVA_EEC_CS = 1u << 1;  // chip select, high: the EEPROM deselected
constexpr uint32_t TOLVA_EEC_DI = 1u << 2;  // data to the EEPROM
constexpr uint32_t TOLVA_EEC_DO = 1u << 3;  // data from the EEPROM
constexpr uint32_t TOLVA_EEC_LINES = TOLVA_EEC_SK | TOLVA_EEC_CS | TOLVA_EEC_DI;
constexpr uint32_t TOLVA_EEC_REQUEST = 1u << 6;
constexpr uint32_t TOLVA_EEC_GRANT = 1u << 7;
constexpr uint32_t TOLVA_EEC_PRESENT = 1u << 8;
constexpr uint32_t TOLVA_EEC_ADDRESS_16 = 1u << 10;
constexpr uint32_t TOLVA_EEC_SIZE_SHIFT = 11;  // words = 1 << (field + 6)
constexpr uint32_t TOLVA_EEC_SIZE_MASK = 0xFu << TOLVA_EEC_SIZE_SHIFT;
// EEPROM read and write: bit 0 start, bit 1 done, bits 2-15 the word, 16-31 the data.
constexpr uint32_t TOLVA_EERD = 0x10014;
constexpr uint32_t TOLVA_EEWR = 0x10018;
constexpr uint32_t TOLVA_EE_START = 1u << 0;
constexpr uint32_t TOLVA_EE_DONE = 1u << 1;
constexpr uint32_t TOLVA_EE_ADDRESS_SHIFT = 2;
constexpr uint32_t TOLVA_EE_ADDRESS_MASK = 0x3FFF;
constexpr uint32_t TOLVA_EE_DATA_SHIFT = 16;

// Shared with the firmware and the other port: the software semaphore (bit 0 taken by
// the reader that finds it free, bit 1 as written), the firmware semaphore and the
// software/firmware synchronisation bits; the function-swap register.
constexpr uint32_t TOLVA_SWSM = 0x10140;
constexpr uint32_t TOLVA_SWSM_SMBI = 1u << 0;
constexpr uint32_t TOLVA_FWSM = 0x10148;
constexpr uint32_t TOLVA_FACTPS = 0x10150;
constexpr uint32_t TOLVA_SW_FW_SYNC = 0x10160;
// The flash window's decode bits (any of 0x2700: the flash is behind the registers).
constexpr uint32_t TOLVA_FLASH_DECODE = 0x110F4;
constexpr uint32_t TOLVA_FLASH_DECODE_BITS = 0x2000;

// Link: autonegotiation control, link status (bit 30 up, bits 29:28 the speed), control 2.
constexpr uint32_t TOLVA_AUTOC = 0x042A0;
constexpr uint32_t TOLVA_LINKS = 0x042A4;
constexpr uint32_t TOLVA_AUTOC2 = 0x042A8;
constexpr uint32_t TOLVA_LINKS_UP = 1u << 30;
constexpr uint32_t TOLVA_LINKS_10G = 3u << 28;
constexpr uint32_t TOLVA_AUTOC_RESET = 0xC000;  // KX4/KX/KR autonegotiation
constexpr uint32_t TOLVA_AUTOC_RESTART = 1u << 12;  // restart autonegotiation

// Receive address 0 (low dword, high word with the valid bit 31), loaded from the EEPROM.
constexpr uint32_t TOLVA_RAL0 = 0x05400;
constexpr uint32_t TOLVA_RAH0 = 0x05404;
constexpr uint32_t TOLVA_RAH_VALID = 1u << 31;

// Statistics clear on read: the counter block and the per-queue counters.
struct TolvaRange {
    uint32_t First, End;
};
constexpr TolvaRange TolvaClearOnRead[] = {
    {0x03F00, 0x03FE0}, {0x04000, 0x04100}, {0x04140, 0x041B0}, {0x03240, 0x03260}, {0x08700, 0x08780},
};
// The per-queue statistics, 16 queues 0x40 apart.
constexpr uint32_t TolvaQueueStatistics[] = {0x1030, 0x1034, 0x1038, 0x1430, 0x6030};
constexpr uint32_t TOLVA_QUEUE_STRIDE = 0x40;
constexpr uint32_t TOLVA_QUEUE_STATISTICS = 16;

// Configuration space: the CSR window of Pemra (an address dword with the enable bit and
// a data dword onto the register file), and the PCIe words the drivers read directly.
constexpr uint32_t TOLVA_CONFIG_CSR_ADDRESS = 0x26 * 4;
constexpr uint32_t TOLVA_CONFIG_CSR_DATA = 0x27 * 4;
constexpr uint32_t TOLVA_CSR_ENABLE = 0x80000000;
constexpr uint32_t TOLVA_CONFIG_MSIX_CONTROL = 0x72;
constexpr uint32_t TOLVA_CONFIG_DEVICE_STATUS = 0xAA;
constexpr uint32_t TOLVA_CONFIG_LINK_STATUS = 0xB2;
constexpr uint32_t TOLVA_CONFIG_DEVICE_CONTROL2 = 0xC8;
constexpr uint16_t TOLVA_MSIX_TABLE_SIZE = 63;
constexpr uint16_t TOLVA_LINK_X8_GEN2 = 0x0082;

// The SPI EEPROM's commands (16-bit byte addresses, data most significant bit first).
constexpr uint8_t TOLVA_SPI_WRITE = 0x02;
constexpr uint8_t TOLVA_SPI_READ = 0x03;
constexpr uint8_t TOLVA_SPI_WRITE_DISABLE = 0x04;
constexpr uint8_t TOLVA_SPI_READ_STATUS = 0x05;
constexpr uint8_t TOLVA_SPI_WRITE_ENABLE = 0x06;
constexpr uint8_t TOLVA_SPI_STATUS_WRITE_ENABLED = 0x02;
constexpr uint32_t TOLVA_SPI_ADDRESS_BYTES = 2;

// The EEPROM image: 16 KiB of words; word 0x3F makes words 0x00-0x3F and the sections
// that pointers 0x03-0x0E name sum to 0xBABA.
constexpr uint32_t TOLVA_EEPROM_WORDS = 0x2000;
constexpr uint32_t TOLVA_EEPROM_SIZE_FIELD = 7;  // 1 << (7 + 6) words
constexpr uint16_t TOLVA_EEPROM_CHECKSUM_WORD = 0x3F;
constexpr uint16_t TOLVA_EEPROM_CHECKSUM_SUM = 0xBABA;
constexpr uint16_t TOLVA_EEPROM_FIRST_POINTER = 0x03;
constexpr uint16_t TOLVA_EEPROM_LAST_POINTER = 0x0E;
constexpr uint16_t TOLVA_EEPROM_LAN_POINTER[] = {0x09, 0x0A};  // the LAN cores' sections
constexpr uint16_t TOLVA_EEPROM_LAN_SECTION[] = {0x0080, 0x0090};
constexpr uint16_t TOLVA_EEPROM_LAN_SECTION_WORDS = 4;  // the length word counts the words after it
constexpr uint16_t TOLVA_EEPROM_PBA_WORDS[] = {0x15, 0x16};
constexpr uint16_t TOLVA_EEPROM_DEVICE_CAPS = 0x2C;
// Word 0, the EEPROM control word: bits 7:6 read 01 in a configured EEPROM.
constexpr uint16_t TOLVA_EEPROM_CONTROL_WORD = 0x00;
// The other port's EEPROM autoload the late-presence knob plays: 100 us.
constexpr uint64_t TOLVA_EEC_AUTOLOAD_NS = 100000;
constexpr uint16_t TOLVA_EEPROM_SIGNATURE = 0x0040;
// Bits 11:8 of word 0 on the SPI-EEPROM generations: the part's size, log2(words) - 6.
constexpr uint16_t TOLVA_EEPROM_SIZE_SHIFT = 8;
constexpr uint32_t TOLVA_EEPROM_SIZE_CODE_BIAS = 6;
constexpr uint16_t TOLVA_EEPROM_4K_POINTER = 0x20;  // a pointer in 4 KB units
constexpr uint16_t TOLVA_EEPROM_4K_BLOCK = 1;         // the block at 4 KB

}  // namespace sim

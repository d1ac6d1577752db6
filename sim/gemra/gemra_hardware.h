// The module-0 gigabit adapter's hardware as the simulated device knows it: its device IDs
// and models, the register map of BAR 0 with the bits the device acts on, its PHY, and the
// layout of its EEPROM image.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t GEMRA_VENDOR = 0x8086;

// Fespo, fetru, kavro, jarko and jesko stand in the mixed preset, and the older generations
// (Oldest: their media, EEPROMs and pins in gemra_hardware_families.h); bogun keeps the
// oldest register layout (module 0 reaches it through its legacy offsets).
// Jarko and jesko keep their EEPROM words in a Shadow RAM in front of the flash; the
// chipset-LAN part keeps its NVM in the chipset's flash (gemra_hardware_chipset.h).
constexpr uint32_t GEMRA_OLDEST_LAYOUT_CODE = 1;  // bogun's MAC code
enum class GemraModel : uint8_t { None, Fespo, Fetru, Oldest, Kavro, Jarko, Jesko, ChipsetLan };

struct GemraDeviceRow {
    uint16_t DeviceId;
    GemraModel Model;
    const char* Name;
    uint32_t MacCode;  // the family's code for the model
    uint32_t PhyId;    // of the internal copper PHY (gemra_hardware_phy.h)
};
constexpr GemraDeviceRow GemraDevices[] = {
    {0x10C9, GemraModel::Fespo, "fespo", 64, 0x01410C00}, {0x10E6, GemraModel::Fespo, "fespo", 64, 0x01410C00},
    {0x1516, GemraModel::Fetru, "fetru", 66, 0x015403A0}, {0x1509, GemraModel::Fetru, "fetru", 66, 0x015403A0},
    {0xF0E2, GemraModel::Fetru, "fetru", 66, 0x015403A0},  // the fetru's emulation part
    {0x1000, GemraModel::Oldest, "bogun", 1, 0},           {0x1001, GemraModel::Oldest, "bohak", 3, 0},
    {0x1008, GemraModel::Oldest, "bojil", 6, 0x01410C30},  {0x1521, GemraModel::Kavro, "kavro", 67, 0x015403A0},
    {0x1533, GemraModel::Jarko, "jarko", 70, 0x01410C00}, {0x15F2, GemraModel::Jesko, "jesko", 72, 0x67C9DC00},
    {0x1531, GemraModel::Jarko, "jarko", 70, 0x01410C00},  // a jarko that takes a raw flash image
    {0x1532, GemraModel::Jarko, "jarli", 71, 0x01410C00},  // jarko's model without a flash (test-only)
    {0x15B7, GemraModel::ChipsetLan, "drel", 57, 0x01540090},
    {0x153A, GemraModel::ChipsetLan, "skel", 55, 0x01540090},
    // Chipset-LAN parts with the other PHYs their scripts are for (a test gives a board one
    // of these IDs): drel with the giske PHY, velda with the 10/100 yalt PHY.
    {0x15B8, GemraModel::ChipsetLan, "drel", 57, 0x004DD040},
    {0x10C4, GemraModel::ChipsetLan, "velda", 50, 0x02A80310},
    {0x10C5, GemraModel::ChipsetLan, "velda", 50, 0x02A80390},  // with wosk_3, as a test retypes the older board
    // The other generations' PHYs, as tests retype a board: velda_c with jv, trub with giske
    // and with gipru, trubo with givon, a low-power skel with jarnu.
    {0x10DE, GemraModel::ChipsetLan, "velda_c", 52, 0x01410CB0},
    {0x10EA, GemraModel::ChipsetLan, "trub", 53, 0x004DD040},
    {0x10EB, GemraModel::ChipsetLan, "trub", 53, 0x01540052},
    {0x1502, GemraModel::ChipsetLan, "trubo", 54, 0x01540090},
    {0x15A2, GemraModel::ChipsetLan, "skel", 55, 0x015400A0},
    // The older generations (gemra_hardware_families.h): fibre ports have no PHY.
    {0x1004, GemraModel::Oldest, "bohak", 3, 0x01410C50},
    {0x1009, GemraModel::Oldest, "bojil", 6, 0},
    {0x100E, GemraModel::Oldest, "bodra", 7, 0x01410C20},  {0x1010, GemraModel::Oldest, "bolin", 8, 0x01410C20},
    {0x1026, GemraModel::Oldest, "bokem", 8, 0x01410C20},
    {0x1028, GemraModel::Oldest, "bokem", 8, 0x01410C20},  // its internal-SerDes port (test-only)
    {0x1013, GemraModel::Oldest, "bofel", 11, 0x02A80380}, {0x1076, GemraModel::Oldest, "bofel", 11, 0x02A80380},
    {0x1019, GemraModel::Oldest, "bomov", 13, 0x02A80380}, {0x1075, GemraModel::Oldest, "bomov", 13, 0x02A80380},
    {0x1096, GemraModel::Oldest, "hemdozesmer", 40, 0x01410CA0}, {0x1098, GemraModel::Oldest, "hemdozesmer", 40, 0},
    // The other media (gemra_hardware_media.h): kavro's SFP port, whose copper module carries
    // the SGMII PHY, and fetru with the media-swap PHY.
    {0x1522, GemraModel::Kavro, "kavro", 67, 0x01410CC0},
    {0x150E, GemraModel::Fetru, "fetru", 66, 0x01410C90},
    // The dapro family: dapro and dapro_b with the wosk PHY, a fibre and a SerDes port each;
    // darvi with an M88 PHY, dasol and datek with their jv PHYs (the identifier's low nibble
    // is the revision). 0x108C and 0x10F6 keep their NVM in the flash behind the hardware.
    {0x105E, GemraModel::Oldest, "dapro", 20, 0x02A80380}, {0x10A4, GemraModel::Oldest, "dapro", 20, 0x02A80380},
    {0x10A5, GemraModel::Oldest, "dapro", 20, 0},          {0x1060, GemraModel::Oldest, "dapro", 20, 0},
    {0x107D, GemraModel::Oldest, "dapro_b", 20, 0x02A80380}, {0x107E, GemraModel::Oldest, "dapro_b", 20, 0},
    {0x107F, GemraModel::Oldest, "dapro_b", 20, 0},
    {0x108B, GemraModel::Oldest, "darvi", 30, 0x01410CC0}, {0x108C, GemraModel::Oldest, "darvi", 30, 0x01410CC0},
    {0x10D3, GemraModel::Oldest, "dasol", 31, 0x01410CB1}, {0x10F6, GemraModel::Oldest, "dasol", 31, 0x01410CB1},
    {0x150C, GemraModel::Oldest, "datek", 31, 0x01410CD0},
    {0xF0F3, GemraModel::Oldest, "dasol", 31, 0x01410CD0},  // dasol's emulation part (test-only)
    // Test-only kavsi boards (kavro's model with what kavsi changes, gemra_hardware_media.h):
    // a 1000BASE-KX backplane port, one whose status strap says 2500 Mb/s, a copper port
    // with the EEE-capable PHY (its Clause-45 registers behind registers 13 and 14), and
    // one with the media-swap PHY.
    {0x1F40, GemraModel::Kavro, "kavsi", 69, 0},          {0x1F45, GemraModel::Kavro, "kavsi", 69, 0},
    {0x1F41, GemraModel::Kavro, "kavsi", 69, 0x01410EA0}, {0x1F43, GemraModel::Kavro, "kavsi", 69, 0x01410C90},
    // A test-only femar board: fespo's model under femar's ID (the vector-to-cause map of
    // its MSI-X in place of fespo's one vector per cause).
    {0x10A7, GemraModel::Fespo, "femar", 63, 0x01410C00},
    // Femar's emulation part (test-only): the same model, with the circuit breaker that its
    // feature register does not advertise.
    {0xF0E0, GemraModel::Fespo, "femar", 63, 0x01410C00},
};

// BAR 0: the register window (fetru: the flash window right behind it).
constexpr uint32_t GEMRA_REGISTER_WINDOW = 0x20000;
constexpr uint32_t GEMRA_FLASH_WINDOW = 0x20000;

// Device control: link and device reset clear themselves; primary disable stops the
// requests (status bit 19 drops).
constexpr uint32_t GEMRA_CTRL = 0x00000;
constexpr uint32_t GEMRA_CTRL_PRIMARY_DISABLE = 1u << 2;
constexpr uint32_t GEMRA_CTRL_LINK_RESET = 1u << 3;
constexpr uint32_t GEMRA_CTRL_DEVICE_RESET = 1u << 26;
// Device status: bit 0 full duplex, bit 1 link up, bits 3:2 the function, bit 6 100 Mb/s,
// bit 7 1000 Mb/s, bit 19 requests enabled.
constexpr uint32_t GEMRA_STATUS = 0x00008;
constexpr uint32_t GEMRA_STATUS_FULL_DUPLEX = 1u << 0;
constexpr uint32_t GEMRA_STATUS_LINK_UP = 1u << 1;
constexpr uint32_t GEMRA_STATUS_FUNCTION_SHIFT = 2;
constexpr uint32_t GEMRA_STATUS_100 = 1u << 6;
constexpr uint32_t GEMRA_STATUS_1000 = 1u << 7;
constexpr uint32_t GEMRA_STATUS_REQUESTS = 1u << 19;
// Interrupt cause read; bit 2: the link changed.
constexpr uint32_t GEMRA_ICR = 0x000C0;
constexpr uint32_t GEMRA_ICR_LINK_CHANGE = 1u << 2;
// EEPROM control: request and grant, NVM present, auto-read done, address width, size.
constexpr uint32_t GEMRA_EECD = 0x00010;
constexpr uint32_t GEMRA_EECD_REQUEST = 1u << 6;
constexpr uint32_t GEMRA_EECD_GRANT = 1u << 7;
constexpr uint32_t GEMRA_EECD_PRESENT = 1u << 8;
constexpr uint32_t GEMRA_EECD_AUTO_READ_DONE = 1u << 9;
constexpr uint32_t GEMRA_EECD_ADDRESS_16 = 1u << 10;
constexpr uint32_t GEMRA_EECD_SIZE_SHIFT = 11;  // words = 1 << (field + 6)
constexpr uint32_t GEMRA_EECD_SIZE_MASK = 0xFu << GEMRA_EECD_SIZE_SHIFT;
// The dapro family's client parts: bits 15 and 16 say the NVM is a flash behind the
// hardware; bit 19 asks it to commit the words written to the flash (done at once).
constexpr uint32_t GEMRA_EECD_FLASH_PRESENT = 3u << 15;
constexpr uint32_t GEMRA_EECD_FLASH_COMMIT = 1u << 19;
// EEPROM read and write: bit 0 start, bit 1 done, the word from bit 2, data in bits 16-31.
constexpr uint32_t GEMRA_EERD = 0x00014;
constexpr uint32_t GEMRA_EEWR = 0x0102C;
constexpr uint32_t GEMRA_EE_START = 1u << 0;
constexpr uint32_t GEMRA_EE_DONE = 1u << 1;
constexpr uint32_t GEMRA_EE_ADDRESS_SHIFT = 2;
constexpr uint32_t GEMRA_EE_ADDRESS_MASK = 0x3FFF;
constexpr uint32_t GEMRA_EE_DATA_SHIFT = 16;
// Extended control: the EEPROM reset in bit 13 (self-clearing: the auto-read runs again),
// the link mode in bits 23:22 (0: the internal copper PHY).
constexpr uint32_t GEMRA_CTRL_EXT = 0x00018;
constexpr uint32_t GEMRA_CTRL_EXT_EE_RST = 1u << 13;
// MDI control: data bits 0-15, PHY register bits 16-20, PHY address bits 21-25, write bit
// 26, read bit 27, ready bit 28, error bit 30.
constexpr uint32_t GEMRA_MDIC = 0x00020;
constexpr uint32_t GEMRA_MDIC_REGISTER_SHIFT = 16;
constexpr uint32_t GEMRA_MDIC_ADDRESS_SHIFT = 21;
constexpr uint32_t GEMRA_MDIC_WRITE = 1u << 26;
constexpr uint32_t GEMRA_MDIC_READ = 1u << 27;
constexpr uint32_t GEMRA_MDIC_READY = 1u << 28;
constexpr uint32_t GEMRA_MDIC_ERROR = 1u << 30;
// Configuration done of each port (bits 18 + function).
constexpr uint32_t GEMRA_EEMNGCTL = 0x01010;
constexpr uint32_t GEMRA_EEMNGCTL_CONFIG_DONE_SHIFT = 18;
// Completion time-out (GCR), the software and firmware semaphores and the sync bits.
constexpr uint32_t GEMRA_GCR = 0x05B00;
constexpr uint32_t GEMRA_SWSM = 0x05B50;
constexpr uint32_t GEMRA_SWSM_SMBI = 1u << 0;
constexpr uint32_t GEMRA_SWSM2 = 0x05B58;  // the dapro family's first-port-initialised bit, one per adapter
constexpr uint32_t GEMRA_FWSM = 0x05B54;
constexpr uint32_t GEMRA_FWSM_HELD = 1u << 0;  // the firmware holds its semaphore
constexpr uint32_t GEMRA_SW_FW_SYNC = 0x05B5C;
constexpr uint32_t GEMRA_SW_FW_SYNC_FW_NVM = 1u << 16;  // the firmware's bit of the NVM
// The chipset LAN's indirect register window: the offset of the register meant, then a
// command (1 read, 3 write) that ends at once with its done bit, and the data both ways.
constexpr uint32_t GEMRA_INDIRECT_COMMAND = 0x05B60;
constexpr uint32_t GEMRA_INDIRECT_OFFSET = 0x05B64;
constexpr uint32_t GEMRA_INDIRECT_READ_DATA = 0x05B68;
constexpr uint32_t GEMRA_INDIRECT_WRITE_DATA = 0x05B6C;
constexpr uint32_t GEMRA_INDIRECT_READ = 1;
constexpr uint32_t GEMRA_INDIRECT_WRITE = 3;
constexpr uint32_t GEMRA_INDIRECT_DONE = 1u << 2;
// fetru's flash window decode bits (any of 0x2700: the flash is behind the registers).
constexpr uint32_t GEMRA_FLASH_DECODE_FETRU = 0x05BBC;
constexpr uint32_t GEMRA_FLASH_DECODE_BITS = 0x2000;
// Receive address 0, loaded from the EEPROM; the multicast and VLAN tables take writes.
// Bogun's oldest layout keeps the receive addresses from 0x0040.
constexpr uint32_t GEMRA_RAL0 = 0x05400;
constexpr uint32_t GEMRA_RAH0 = 0x05404;
constexpr uint32_t GEMRA_RAL0_OLDEST = 0x00040;
inline uint32_t GemraReceiveAddressBase(uint32_t Code)
{
    return Code == GEMRA_OLDEST_LAYOUT_CODE ? GEMRA_RAL0_OLDEST : GEMRA_RAL0;
}
constexpr uint32_t GEMRA_RAH_VALID = 1u << 31;
// The statistics clear on read.
constexpr uint32_t GEMRA_STATISTICS_FIRST = 0x04000;
constexpr uint32_t GEMRA_STATISTICS_END = 0x04150;

// Configuration space: fetru's CSR window (an address dword with the enable bit and a data
// dword onto the register file).
constexpr uint32_t GEMRA_CONFIG_CSR_ADDRESS = 0x26 * 4;
constexpr uint32_t GEMRA_CONFIG_CSR_DATA = 0x27 * 4;
constexpr uint32_t GEMRA_CSR_ENABLE = 0x80000000;

// The EEPROM image: words 0-2 the station address (low byte first), word 4 the LED
// default, word 0x12 the size word of the 16-bit SPI part (its size code in bits 13:10,
// valid by bits 15:14 = 01, bit 4 and bits 3:0), and word 0x3F makes words 0x00-0x3F
// sum to 0xBABA. The largest part holds 0x800 words.
constexpr uint32_t GEMRA_EEPROM_WORDS = 0x800;
constexpr uint16_t GEMRA_EEPROM_SIZE_WORD = 0x12;
constexpr uint16_t GEMRA_EEPROM_SIZE_WORD_SPI16 = 0x4000 | 5 << 10 | 0x10 | 0x1;
constexpr uint16_t GEMRA_EEPROM_LED_WORD = 0x04;
constexpr uint16_t GEMRA_EEPROM_LED_DEFAULT = 0x0602;
constexpr uint16_t GEMRA_EEPROM_PBA_WORDS[] = {0x08, 0x09};
constexpr uint16_t GEMRA_EEPROM_CHECKSUM_WORD = 0x3F;
constexpr uint16_t GEMRA_EEPROM_CHECKSUM_SUM = 0xBABA;
// Kavro's per-port blocks (port 0's is the image's start), each summing to 0xBABA.
constexpr uint32_t GEMRA_KAVRO_PORT_BLOCKS[] = {0x000, 0x080, 0x0C0, 0x100};

}  // namespace sim

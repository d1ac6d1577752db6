// The NVM records the `uvo` hardware context holds: flash layout, bank selection and the
// versions of the active NVM, option ROM and netlist banks, as NVM set-up finds them.
#pragma once

#include <cstddef>
#include <cstdint>

// Which of a module's two banks a bank-relative read addresses.
enum uvo_bank_select : uint32_t {
    UVO_ACTIVE_FLASH_BANK = 0,
    UVO_INACTIVE_FLASH_BANK = 1,
};

// Which physical bank of a module is the active one (as the control word says).
enum uvo_flash_bank : uint32_t {
    UVO_INVALID_FLASH_BANK = 0,
    UVO_1ST_FLASH_BANK = 1,
    UVO_2ND_FLASH_BANK = 2,
};

// Option ROM version, from its CIVD record, and the security revision of its CSS header.
struct uvo_orom_info {
    uint8_t major;
    uint8_t patch;
    uint16_t build;
    uint32_t srev;
};

// NVM module version: EETRACK, security revision and the starter version.
struct uvo_nvm_info {
    uint32_t eetrack;
    uint32_t srev;
    uint8_t major;
    uint8_t minor;
};

// Netlist version block: four version values, the hash and the customer word.
struct uvo_netlist_info {
    uint32_t major;
    uint32_t minor;
    uint32_t type;
    uint32_t rev;
    uint32_t hash;
    uint16_t cust_ver;
};

// Where each module's first bank starts and how long one bank is (bytes from the start of
// the flash), and which bank of each module is active.
struct uvo_bank_info {
    uint32_t nvm_ptr;
    uint32_t nvm_size;
    uint32_t orom_ptr;
    uint32_t orom_size;
    uint32_t netlist_ptr;
    uint32_t netlist_size;
    uint32_t nvm_bank;      // uvo_flash_bank
    uint32_t orom_bank;     // uvo_flash_bank
    uint32_t netlist_bank;  // uvo_flash_bank
};

// The flash record of the hardware context, filled once by uvo_init_nvm.
struct uvo_flash_info {
    uvo_orom_info orom;
    uvo_nvm_info nvm;
    uvo_netlist_info netlist;
    uvo_bank_info banks;
    uint32_t sr_words;       // Shadow RAM size in words (up to 65536: 512 << 7)
    uint32_t flash_size;     // bytes
    uint8_t blank_nvm_mode;  // set: the NVM resource is neither taken nor given back
};

// Minimum security revisions of the NVM and option ROM, with their validity bits.
constexpr uint8_t UVO_MINSREV_NVM_VALID = 0x1;
constexpr uint8_t UVO_MINSREV_OROM_VALID = 0x2;

struct uvo_minsrev_info {
    uint32_t nvm;
    uint32_t orom;
    uint8_t flags;
};

static_assert(sizeof(uvo_orom_info) == 8);
static_assert(sizeof(uvo_nvm_info) == 12);
static_assert(sizeof(uvo_netlist_info) == 24);
static_assert(sizeof(uvo_bank_info) == 36);
static_assert(offsetof(uvo_flash_info, banks) == 44);
static_assert(offsetof(uvo_flash_info, sr_words) == 80);
static_assert(offsetof(uvo_flash_info, flash_size) == 84);
static_assert(offsetof(uvo_flash_info, blank_nvm_mode) == 88);

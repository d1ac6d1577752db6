// What the hardware record of the newest module-3 model keeps of its NVM: the Shadow RAM
// and flash sizes, and for each updatable module its first bank, bank size and active
// bank, with the versions of the active NVM and netlist banks.
#pragma once

#include <cstdint>

// One module's banks: the first bank's byte offset, the bank size and the active bank (1 or 2).
struct tolva_bank_info {
    uint32_t offset;
    uint32_t size;
    uint8_t active;
};

// The NVM version record: EETRACK, security revision, major and minor version.
struct tolva_nvm_ver_info {
    uint32_t eetrack;
    uint32_t srev;
    uint8_t major;
    uint8_t minor;
};

// The netlist version record: the ID block's four version fields, its hash and the
// customer version.
struct tolva_netlist_info {
    uint32_t major;
    uint32_t minor;
    uint32_t type;
    uint32_t rev;
    uint32_t hash;
    uint16_t cust_ver;
};

struct tolva_flash_info {
    uint16_t sr_words;
    uint32_t flash_size;
    uint8_t blank_nvm_mode;
    uint8_t initialized;  // tolva_init_nvm ran once
    tolva_bank_info nvm;
    tolva_bank_info orom;
    tolva_bank_info netlist;
    tolva_nvm_ver_info nvm_ver;
    tolva_netlist_info netlist_ver;
};

// The caller's minimum security revisions: NVM, option ROM, validity bits (0 NVM, 1 option ROM).
struct tolva_minsrev_info {
    uint32_t nvm;
    uint32_t orom;
    uint8_t validity;
};
constexpr uint8_t TOLVA_MINSREV_NVM_VALID = 0x1;
constexpr uint8_t TOLVA_MINSREV_OROM_VALID = 0x2;

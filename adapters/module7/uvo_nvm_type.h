// The NVM records the `uvo` hardware context holds: flash layout, bank selection and the
// versions of the active NVM, option ROM and netlist banks, as NVM set-up finds them.
#pragma once

#include <cstdint>

struct uvo_flash_info {
    uint32_t flash_size;  // bytes
};

// The SFP board's retimer as its own firmware shows it to the host: the identity and
// firmware version registers, the mailbox to the EEPROM it loads at reset, and the reload.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t RETIMER_IDENTITY_REGISTER = 0x0000;
constexpr uint16_t RETIMER_IDENTITY = 0x03E5;
constexpr uint16_t RETIMER_FIRMWARE_VERSION_REGISTER = 0x0024;
constexpr uint16_t RETIMER_FIRMWARE_VERSION = 0x2105;
constexpr uint16_t RETIMER_RELOAD = 0x000D;            // 0xDEAD: load the EEPROM again
constexpr uint16_t RETIMER_RELOAD_KEY = 0xDEAD;
// The EEPROM mailbox: command (1 read a byte, 2 write one), status (bit 0 done), the
// byte's address, the byte read, the byte to write.
constexpr uint16_t RETIMER_MAILBOX_COMMAND = 0x5005;
constexpr uint16_t RETIMER_MAILBOX_STATUS = 0x5006;
constexpr uint16_t RETIMER_MAILBOX_ADDRESS = 0x5007;
constexpr uint16_t RETIMER_MAILBOX_READ_DATA = 0x5008;
constexpr uint16_t RETIMER_MAILBOX_WRITE_DATA = 0x5009;
constexpr uint16_t RETIMER_MAILBOX_READ = 1;
constexpr uint16_t RETIMER_MAILBOX_WRITE = 2;
constexpr uint16_t RETIMER_MAILBOX_DONE = 0x1;

}  // namespace sim

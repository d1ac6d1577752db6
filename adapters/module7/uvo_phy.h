// Module 7's PHY access through firmware commands: MDIO registers of the external PHY, I2C
// bytes of the transceiver module, the PHY interface and PHY flash ownership, the PHY
// identification EEPROM and the PHY programmability queries.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_slots.h"

constexpr KEL_STATUS KEL_STATUS_UVO_I2C_READ_FAILED = 0xC86A203C;
constexpr KEL_STATUS KEL_STATUS_UVO_I2C_WRITE_FAILED = 0xC86A203D;
constexpr KEL_STATUS KEL_STATUS_UVO_GPIO_NOT_FOUND = 0xC86A1035;

constexpr uint32_t UVO_PHY_ID_EEPROM_SIZE = 4096;

// Every slot of this file, the I2C writes and the PHY programming queries among them, is
// declared with its slot's own type in uvo_slots.h. The programming mode is 2 for PHY part
// 0x32, 1 for 0x31, else 0.

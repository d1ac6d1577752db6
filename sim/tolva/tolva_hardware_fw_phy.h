// The PenkoEM_a firmware's PHY commands as the simulated device knows them: the PHY token
// it hands to a port's driver, and the activities of the PHY it manages on the 1 Gb/s
// copper boards, with their data words and the PHY those boards carry.
#pragma once

#include <cstdint>

namespace sim {

// Both commands carry a short header whose checksum byte may hold the placeholder 0xFF.
constexpr uint8_t TOLVA_FW_CHECKSUM_PLACEHOLDER = 0xFF;

// Token: byte 4 the port, byte 5 0 request or 1 release; reply status 1 done, 0x80 busy.
constexpr uint8_t TOLVA_FW_TOKEN = 0x0A;
constexpr uint8_t TOLVA_FW_TOKEN_LENGTH = 2;
constexpr uint8_t TOLVA_FW_TOKEN_REQUEST = 0;
constexpr uint8_t TOLVA_FW_TOKEN_RELEASE = 1;
constexpr uint8_t TOLVA_FW_STATUS_DONE = 1;
constexpr uint8_t TOLVA_FW_STATUS_TOKEN_BUSY = 0x80;
constexpr uint8_t TOLVA_FW_STATUS_REFUSED = 0x02;

// PHY activity: byte 4 the port, bytes 6-7 the activity (little endian), bytes 8-23 four
// big-endian words; the reply's four big-endian words from byte 4.
constexpr uint8_t TOLVA_FW_PHY_ACTIVITY = 0x05;
constexpr uint8_t TOLVA_FW_PHY_ACTIVITY_LENGTH = 0x14;
constexpr uint32_t TOLVA_FW_PHY_ACTIVITY_DATA = 8;
constexpr uint32_t TOLVA_FW_PHY_ACTIVITY_REPLY = 4;
constexpr uint16_t TOLVA_FW_ACT_INIT_PHY = 1;
constexpr uint16_t TOLVA_FW_ACT_SETUP_LINK = 2;
constexpr uint16_t TOLVA_FW_ACT_GET_LINK_INFO = 3;
constexpr uint16_t TOLVA_FW_ACT_FORCE_LINK_DOWN = 4;
constexpr uint16_t TOLVA_FW_ACT_PHY_SW_RESET = 5;
constexpr uint16_t TOLVA_FW_ACT_GET_PHY_INFO = 7;

// Set-up word: speed bits 0-5 (10M, 100M, 1G, 2.5G, 5G, 10G), pause bits 16-17 (1
// transmit, 2 receive, 3 both), bit 20 EEE, bit 22 autonegotiation; reply 1 = PHY down.
constexpr uint32_t TOLVA_FW_LINK_PAUSE_SHIFT = 16;
constexpr uint32_t TOLVA_FW_LINK_PHY_DOWN = 1;
// Link information: local pause abilities (bit 21 symmetric, bit 20 asymmetric),
// autonegotiation complete (24), over temperature (25), the partner's pause abilities
// (bit 29 symmetric, bit 28 asymmetric).
constexpr uint32_t TOLVA_FW_INFO_LOCAL_SYM = 1u << 21;
constexpr uint32_t TOLVA_FW_INFO_LOCAL_ASYM = 1u << 20;
constexpr uint32_t TOLVA_FW_INFO_AN_COMPLETE = 1u << 24;
constexpr uint32_t TOLVA_FW_INFO_OVERTEMP = 1u << 25;
constexpr uint32_t TOLVA_FW_INFO_PARTNER_SYM = 1u << 29;
constexpr uint32_t TOLVA_FW_INFO_PARTNER_ASYM = 1u << 28;
// The boards' PHY: 10 Mb/s to 1 Gb/s, its identifier (high part, low part) and revision.
constexpr uint32_t TOLVA_FW_PHY_SPEEDS = 0x007;
constexpr uint32_t TOLVA_FW_PHY_ID = 0x0141DD20;
constexpr uint32_t TOLVA_FW_PHY_REVISION = 1;

}  // namespace sim

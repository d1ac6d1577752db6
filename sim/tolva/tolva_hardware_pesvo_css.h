// The newest module-3 model's signed modules as its simulated flash carries them: the
// signature (CSS) header at the start of the NVM module and at the end of the option-ROM
// and netlist modules, its fields, the revisions and module IDs the board is made with,
// the minimum-revision records of the PFA and the factory settings, the register that
// names the device ID assigned to the part, and the capability bits of the checks.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t PESVO_CSS_BYTES = 1684;
constexpr uint32_t PESVO_CSS_SIZE_AT = 24;     // the module's size in bytes
constexpr uint32_t PESVO_CSS_MODULE_ID_AT = 60;
constexpr uint32_t PESVO_CSS_KEY_AT = 128;
constexpr uint32_t PESVO_CSS_KEY_BYTES = 1156;
constexpr uint32_t PESVO_CSS_HASH_AT = 1284;
constexpr uint32_t PESVO_CSS_HASH_BYTES = 384;
constexpr uint32_t PESVO_CSS_DEVICE_ID_AT = 1668;

// Module IDs in the header: the netlist's is 8 when it is signed.
constexpr uint32_t PESVO_CSS_ID_NVM = 0x10;
constexpr uint32_t PESVO_CSS_ID_OROM = 0x07;
constexpr uint32_t PESVO_CSS_ID_NETLIST = 0x08;
constexpr uint32_t PESVO_CSS_ID_NETLIST_UNSIGNED = 0x09;
// Security revisions of the modules the board is made with (the NVM's is PESVO_NVM_SREV).
constexpr uint32_t PESVO_OROM_SREV = 3;
constexpr uint32_t PESVO_NETLIST_SREV = 2;

// Minimum-revision records: 0x130 {validity, NVM low/high, option ROM low/high} (bit 0
// NVM valid, bit 1 option ROM valid), 0x146 {validity, netlist low/high}.
constexpr uint16_t PESVO_TLV_NETLIST_MIN_SREV = 0x146;
// The factory settings' own netlist minimum.
constexpr uint32_t PESVO_FACTORY_NETLIST_MIN_SREV = 1;

// The device ID the part was assigned (low 16 bits).
constexpr uint32_t PESVO_ASSIGNED_DEVICE_ID = 0xB611C;

// Capability 0x0080: bit 0 the security-revision check disabled, bit 5 netlist authentication.
constexpr uint16_t PESVO_CAP_NVM_SECURITY = 0x0080;
constexpr uint32_t PESVO_SECURITY_CHECK_DISABLED = 1u << 0;
constexpr uint32_t PESVO_NETLIST_AUTH = 1u << 5;

}  // namespace sim

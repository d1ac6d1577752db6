// The newest module-3 model's small firmware services as the simulated device defines
// them: opcodes, the alternate RAM's and fuses' sizes, and where the firmware keeps
// their contents among its registers.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint16_t PESVO_OPC_ALTERNATE_WRITE = 0x0900;
constexpr uint16_t PESVO_OPC_ALTERNATE_READ = 0x0902;
constexpr uint16_t PESVO_OPC_ALTERNATE_WRITE_DONE = 0x0904;
constexpr uint16_t PESVO_OPC_ALTERNATE_CLEAR = 0x0906;
constexpr uint16_t PESVO_OPC_PROGRAM_FUSES = 0xDD00;
constexpr uint16_t PESVO_OPC_READ_FUSES = 0xDD01;
constexpr uint16_t PESVO_OPC_CERT_URL = 0xDD02;
constexpr uint16_t PESVO_OPC_PROGRAM_CERT = 0xDD03;

constexpr uint16_t PESVO_RC_NOT_PERMITTED = 1;
constexpr uint16_t PESVO_RC_NO_MEMORY = 9;

constexpr uint32_t PESVO_ALT_RAM_WORDS = 2048;
constexpr uint32_t PESVO_FUSE_BYTES = 256;
// The fuse type the firmware answers from its flash-security fuse, apart from the array.
constexpr uint32_t PESVO_FUSE_FLASH_SECURITY = 0x1001;
constexpr uint32_t PESVO_CERT_SLOTS = 4;
constexpr uint32_t PESVO_CERT_MAX_BYTES = 4096;
// The URL the firmware reports, without a terminating zero.
constexpr char PESVO_CERT_URL[] = "https://pki.example.net/device/crl/v1";

// Where the firmware keeps them.
constexpr uint32_t PesvoAltRamWords = 0xFFB00000;   // + word * 4
constexpr uint32_t PesvoFuseBytes = 0xFFB10000;     // + byte * 4
constexpr uint32_t PesvoFuseEom = 0xFFB11000;       // 1 after end of manufacturing

}  // namespace sim

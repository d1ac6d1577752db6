// A GNSS receiver on a board's I2C bus as the simulated firmwares carry it: the bytes
// written to it (a register byte and its data each time) gather on its input, and every
// whole UBX frame there is answered on its output. Register 0xFD reads the bytes waiting
// (two bytes, big endian) and 0xFF the output stream, 0xFF once it is empty. It answers
// the version poll (MON-VER) and acknowledges every configuration message; switching RF
// monitoring on (CFG-VALSET of key 0x20910359 to 1) adds the RF information (MON-RF).
// Both queues live in the function's register file at the places the family gives.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/core/register_file.h"

namespace sim {

struct SimSession;

struct SimGnssLayout {
    uint32_t OutLength;  // bytes on the output
    uint32_t OutRead;    // of which read
    uint32_t InLength;   // bytes on the input not yet a frame
    uint32_t Out;        // the output's bytes, four to a word
    uint32_t In;         // the input's
};

struct SimGnssReceiver {
    SimRegisterFile& Registers;
    SimSession& Session;
    const SimGnssLayout& Layout;
    std::string CounterPrefix;  // "<prefix>.frames", "<prefix>.bad_checksum"
    bool ShortRf = false;       // the RF information claims a block more than it carries
    bool ShortVersion = false;  // the version answer carries the software version's first 28 bytes alone

    void Write(uint8_t Register, std::span<const uint8_t> Data);
    void Read(uint16_t Register, uint8_t Count, std::span<uint8_t> Out);
};

constexpr uint16_t SimGnssLengthRegister = 0xFD;
constexpr uint16_t SimGnssStreamRegister = 0xFF;

// The UBX checksum over a frame's class, ID, length and payload.
void SimUbxChecksum(const std::vector<uint8_t>& Frame, uint8_t* A, uint8_t* B);

}  // namespace sim

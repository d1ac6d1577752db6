// The EEPROM-mailbox PHY of simulated module-5 boards: its registers (an identity
// register, the firmware version, the mailbox to its EEPROM and the loader that reloads
// from it), reached through the firmware's third PHY interface or over I2C with the
// combined protocol, whose frames carry a ones'-complement checksum.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/phy/phy_external.h"

namespace sim {

constexpr uint32_t QorvMailboxEepromSize = 0x10000;
constexpr uint8_t QorvMailboxI2cAddress = 0xBE;

struct SimMailboxPhyConfig {
    uint16_t FirmwareVersion = 0x2105;  // register 0x0024
    uint32_t ReloadReads = 2;           // loader status reads that still see a reload running
    bool ReadsRefused = false;          // combined reads answer the refusal (0xBADA, checksum 0xBD)
    bool WritesRejected = false;        // combined writes answer the verdict 0xFE
};

// A device on the bit-banged lines of an I2C port.
class SimI2cLineDevice {
public:
    virtual ~SimI2cLineDevice() = default;
    // The levels the master leaves on the clock and data lines (after each change); true
    // while the device pulls the data line low.
    virtual bool Lines(bool Clock, bool Data) = 0;
};

class SimMailboxPhy : public SimExternalPhy, public SimI2cLineDevice {
public:
    // Every register write the PHY took, in order (register, value), since it was made.
    virtual const std::vector<std::pair<uint16_t, uint16_t>>& WriteLog() const = 0;
};

std::unique_ptr<SimMailboxPhy> MakeSimMailboxPhy(SimPhyStorage& Eeprom, const SimMailboxPhyConfig& Config);

// The ones'-complement sum of the bytes, the carry folded back after each.
uint8_t SimI2cChecksum(std::initializer_list<uint8_t> Bytes);

}  // namespace sim

// The external PHY a simulated module-5 board carries, as the MAC's MDIO controller and
// the firmware's PHY-register commands reach it: this process's one model per adapter,
// over the PHY's flash or EEPROM kept in a file of the adapter's directory (so that its
// contents survive runs, as the adapter's NVM does).
#pragma once

#include <cstdint>
#include <filesystem>

#include "sim/phy/phy_external.h"

namespace sim {

struct SimQorvLinkBoard;
class SimI2cLineDevice;

// The storage file of the board's PHY in the adapter directory.
constexpr const char* QorvPhyStorageFile = "phy-storage.bin";

// The PHY at the MDIO address of PHY port Port (0-3): on the ports of the board's mask the
// one with the flash or EEPROM, on the others the same part without it; null when the board
// names no PHY, for another port, or when the storage cannot be had. Once made it is found
// again without allocating; a changed description or a host made again in the same place
// starts new ones.
SimExternalPhy* SimQorvBoardPhy(const std::filesystem::path& AdapterDirectory, const SimQorvLinkBoard& Link,
                                uint32_t Port);

// The device on the bit-banged lines of I2C port Port: the board's EEPROM-mailbox PHY on the
// ports of its mask, else nobody (null).
SimI2cLineDevice* SimQorvBoardI2cDevice(const std::filesystem::path& AdapterDirectory, const SimQorvLinkBoard& Link,
                                        uint32_t Port);

}  // namespace sim

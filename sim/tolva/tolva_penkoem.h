// The simulated embedded boards of the Penko family (both variants): grown from the
// simulated Penko, whose firmware, Shadow RAM and flash they carry, with the second
// variant's own offsets of the NVM and synchronisation registers, the family's I2C
// control register onto the port's bus (its cage, the retimer and the port expander),
// and the side-band fabric to the internal PHY.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"
#include "sim/phy/i2c_bitbang.h"
#include "sim/sim_host.h"
#include "sim/tolva/tolva_hardware_hic.h"
#include "sim/tolva/tolva_hardware_penkoem.h"

namespace sim {

const PenkoEmBoardRow* PenkoEmBoardOf(uint16_t DeviceId);
bool IsPenkoEmFunction(const SimFunction& Function);

// The offset an access of the board reaches: the second variant's own offsets of the NVM
// and synchronisation registers are the family's registers.
uint32_t PenkoEmRegisterOffset(const SimFunction& Function, uint32_t Offset);
// The board's registers at power-up and after a device reset.
void PenkoEmResetRegisters(const SimFunction& Function, SimRegisterValues& Registers);
// The registers that act on the boards (false: another register).
bool PenkoEmReadRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool PenkoEmWriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);

// A register of the internal PHY behind the side-band fabric, for tests and vornsim.
uint32_t PenkoEmInternalPhyRegister(const SimDeviceVisit& V, uint32_t Target, uint32_t Register);
void SetPenkoEmInternalPhyRegister(SimDeviceVisit& V, uint32_t Target, uint32_t Register, uint32_t Value);
// A register of the port's retimer.
uint16_t PenkoEmRetimerRegister(const SimDeviceVisit& V, uint16_t Register);
void SetPenkoEmRetimerRegister(SimDeviceVisit& V, uint16_t Register, uint16_t Value);

// The board's own devices on the port's I2C bus beside its cage's module: the retimer
// (combined 16-bit register accesses with their checksum) and the port expander.
class PenkoEmBoardI2c final : public SimI2cDevices {
public:
    explicit PenkoEmBoardI2c(SimDeviceVisit& V) : V_(V) {}
    bool Present(uint8_t Address) const override;
    uint8_t Read(uint8_t Address, uint8_t Offset) override;
    void Write(uint8_t Address, uint8_t Offset, uint8_t Value) override;

private:
    SimDeviceVisit& V_;
};

// A host-interface command of the boards' firmware beyond the Penko firmware's (the PHY
// token and firmware-managed PHY commands of the second variant join this table),
// answered in place (false: the Penko firmware's table answers it).
bool PenkoEmHostInterfaceCommand(SimDeviceVisit& V, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes);

}  // namespace sim

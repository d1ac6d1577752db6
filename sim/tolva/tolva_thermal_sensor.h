// The thermal sensor on the second model's board, behind the port's I2C lines: its
// temperature registers read their inputs, and every register keeps what is written.
#pragma once

#include <cstdint>

#include "sim/phy/i2c_bitbang.h"

namespace sim {

struct SimDeviceVisit;

class TolvaThermalSensor final : public SimI2cDevices {
public:
    explicit TolvaThermalSensor(SimDeviceVisit& V) : V_(V) {}
    bool Present(uint8_t Address) const override;
    uint8_t Read(uint8_t Address, uint8_t Offset) override;
    void Write(uint8_t Address, uint8_t Offset, uint8_t Value) override;

private:
    SimDeviceVisit& V_;
};

// Whether the function's board carries the sensor.
bool TolvaHasThermalSensor(const SimDeviceVisit& V);

}  // namespace sim

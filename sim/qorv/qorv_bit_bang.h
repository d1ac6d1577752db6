// The simulated module-5 flash access register's bit-bang side (0xB6108 bits 0 clock, 1 chip
// select, 2 data out, 3 data in, 4 request, 5 grant): the grant follows the request while
// debug firmware runs or the NVM is blank, and the lines reach sim/flash's serial part, whose
// cells are the adapter's flash file.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/qorv/qorv_nvm.h"
#include "sim/sim_session.h"

namespace sim {

constexpr uint32_t QORV_FLA_CLOCK = 0x01;
constexpr uint32_t QORV_FLA_CHIP_SELECT = 0x02;
constexpr uint32_t QORV_FLA_DATA_OUT = 0x04;
constexpr uint32_t QORV_FLA_DATA_IN = 0x08;
constexpr uint32_t QORV_FLA_REQUEST = 0x10;
constexpr uint32_t QORV_FLA_GRANT = 0x20;

// What one process keeps of a function's lines and part between accesses (the command in
// flight, the part's status and write-enable latch), as a part keeps them while powered.
class SimQorvBitBang;
struct SimQorvBitBangDeleter {
    void operator()(SimQorvBitBang* BitBang) const;
};
using SimQorvBitBangState = std::unique_ptr<SimQorvBitBang, SimQorvBitBangDeleter>;

// A write of the register's line and request bits: the value it reads back, the grant and
// the part's data bit put in. Nvm is null while production firmware keeps the flash: the
// lines reach no part and the value stays as written.
uint32_t SimQorvBitBangWrite(SimQorvBitBangState& State, SimSession& Session, SimQorvNvm* Nvm, uint32_t Value);

}  // namespace sim

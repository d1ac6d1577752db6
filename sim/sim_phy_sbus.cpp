// The part-0x31 PHY model: EEPROM bridge and SBus receivers.
#include "sim/sim_ext_phy.h"

namespace sim {

namespace {

// Answers nothing until the model is written.
class Silent final : public SimExternalPhy {
public:
    bool Read(uint8_t, uint16_t, uint16_t&) override { return false; }
    bool Write(uint8_t, uint16_t, uint16_t) override { return false; }
};

}  // namespace

std::unique_ptr<SimExternalPhy> MakeSimSbusPhy(SimPhyStorage&, const SimSbusPhyConfig&) { return std::make_unique<Silent>(); }

}  // namespace sim

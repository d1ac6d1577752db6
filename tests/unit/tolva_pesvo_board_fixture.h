// The newest module-3 model's adapter of the mixed host opened over the Tools ACI with
// its firmware knobs armed first, and the check that every hold of the Tools ACI was
// given back: the fixture of the firmware-service tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/tolva_sim_fixture.h"

namespace tolvatest {

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t PesvoToolsFlags = 0x60000000;

class PesvoBoardTest : public TolvaSimTest {
protected:
    void Open(uint8_t Function = 0, const std::function<void(sim::SimPesvoKnobs&)>& Arm = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PesvoBus && Arm) {
                    Arm(function.Tolva.Pesvo);
                    function.Tolva.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(PesvoBus, Function, PesvoToolsFlags), KEL_SUCCESS);
    }
    void Open(const std::function<void(sim::SimPesvoKnobs&)>& Arm) { Open(0, Arm); }
    void ExpectToolsFree()
    {
        EXPECT_EQ(DeviceRegister(PesvoBus, 0x82000), 0xFFFFFFFFu);
        EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
    }
};

}  // namespace tolvatest

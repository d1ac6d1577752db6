// The link side of the module-0 host tests: a link reset into a loopback mode at a forced
// speed (autonegotiating 10-1000 Mb/s otherwise), the link state and PHY registers, as a
// caller reaches them through the dispatchers.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrixtest {

class GemrixLinkHostTest : public GemrixHostTest {
protected:
    // The mixed host with the board on Bus answering as DeviceId (0: its own), Knobs set.
    void StartBoardAs(uint8_t Bus, uint16_t DeviceId, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.DeviceId = DeviceId != 0 ? DeviceId : function.DeviceId;
                    function.Gemra.Present = true;
                    if (Knobs) {
                        Knobs(function.Gemra);
                    }
                }
            }
        });
    }
    // KelResetLink with Mode and Forced; Used receives the settings as the reset left them.
    KEL_STATUS ResetLink(uint32_t Mode, uint32_t Forced, KEL_LINK_STATE* State, KEL_LINK_SETTINGS* Used = nullptr)
    {
        KEL_LINK_SETTINGS settings{};
        EXPECT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0x2F;
        settings.ForcedSpeedDuplex = Forced;
        settings.LoopbackMode = Mode;
        State->Size = sizeof(*State);
        const KEL_STATUS status = KelResetLink(Handle, &settings, State);
        if (Used != nullptr) {
            *Used = settings;
        }
        return status;
    }
    KEL_LINK_STATE State()
    {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        return state;
    }
    uint16_t Phy(uint32_t Register)
    {
        uint16_t value = 0xDEAD;
        EXPECT_EQ(KelReadPhyRegister(Handle, Register, &value), KEL_SUCCESS);
        return value;
    }
};

}  // namespace gemrixtest

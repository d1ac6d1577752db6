// The fixture of the module-0 tests: the mixed host with its simulated fespo (bus 0x14,
// two functions) and fetru (bus 0x15) on the virtual clock, the OS layer started in the
// mode a test asks, one adapter initialised through KelInitializeAdapter, and the device's
// registers and counters as the simulator sees them.
#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_interconnect.h"
#include "sim/gemra/gemra_phy.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace gemrixtest {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint8_t FespoBus = 0x14;
constexpr uint8_t FetruBus = 0x15;
constexpr uint32_t FullInit = 0x80000000;
constexpr uint32_t CtrlExtDriverLoaded = 0x10000000;

class GemrixHostTest : public simtest::SimAdapterTest {
protected:
    // The mixed host with the board on Bus described (Knobs set its keys before the device
    // is first used).
    void StartBoard(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus) {
                    function.Gemra.Present = true;
                    if (Knobs) {
                        Knobs(function.Gemra);
                    }
                }
            }
        });
    }
    // The live knobs of the board on Bus (the session's host, which the session saves).
    sim::SimNicFaults& BoardKnobs(uint8_t Bus)
    {
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Bus) {
                return function.Gemra;
            }
        }
        throw std::logic_error("no board on that bus");
    }
    uint32_t DeviceRegister(uint8_t Bus, uint8_t Function, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::GemraAccessRegister(Session(), Device(Bus, Function), false, Offset, &value));
        return value;
    }
    void SetDeviceRegister(uint8_t Bus, uint8_t Function, uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::GemraAccessRegister(Session(), Device(Bus, Function), true, Offset, &Value));
    }
    // Frames sent from From, then each expected whole and in order at To, one descriptor's
    // packet with end of packet (flags 1).
    static void ExpectFramesPass(KEL_ADAPTER_HANDLE From, KEL_ADAPTER_HANDLE To,
                                 const std::vector<std::vector<uint8_t>>& Frames)
    {
        for (const std::vector<uint8_t>& frame : Frames) {
            ASSERT_EQ(KelTransmitData(From, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), KEL_SUCCESS);
        }
        for (const std::vector<uint8_t>& frame : Frames) {
            KEL_STATUS status = 0;
            uint32_t flags = 0;
            EXPECT_EQ(Receive(To, &status, &flags), frame);
            EXPECT_EQ(status, KEL_SUCCESS);
            EXPECT_EQ(flags, 1u);
        }
    }
    // A fresh host for the next case of a table.
    void Restart()
    {
        StopHost();
        TearDown();
        SetUp();
    }
    // The board's PHY register of a page, its interconnect register, and the chipset-LAN
    // PHY's extended register and wake-up page register at an address, as the simulated
    // device keeps them (a look that changes nothing).
    uint16_t PhyPage(uint8_t Bus, uint32_t Page, uint8_t Register)
    {
        return Look(Bus, [&](const sim::SimDeviceVisit& V) { return sim::GemraPhyRegister(V, Page, Register); });
    }
    uint16_t Interconnect(uint8_t Bus, uint8_t Register)
    {
        return Look(Bus, [&](const sim::SimDeviceVisit& V) { return sim::GemraInterconnectRegister(V, Register); });
    }
    uint16_t PhyEmi(uint8_t Bus, uint16_t Address)
    {
        return Look(Bus, [&](const sim::SimDeviceVisit& V) { return sim::GemraPhyEmiRegister(V, Address); });
    }
    uint16_t PhyWakeup(uint8_t Bus, uint16_t Address)
    {
        return Look(Bus, [&](const sim::SimDeviceVisit& V) { return sim::GemraPhyWakeupRegister(V, Address); });
    }

private:
    template <typename READ>
    uint16_t Look(uint8_t Bus, READ Read)
    {
        uint16_t value = 0;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(Bus, 0), nullptr,
                                          [&](sim::SimDeviceVisit& V) { value = Read(V); }));
        return value;
    }
};

}  // namespace gemrixtest

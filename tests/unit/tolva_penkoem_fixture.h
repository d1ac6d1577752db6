// The embedded Penko boards of the mixed host (device 0 of bus 0x1F the first variant's,
// device 1 the second's), a port opened as a caller opens it with the board's device ID
// and knobs chosen first, and the simulator's own view of its registers, its internal PHY
// behind the side-band fabric and its retimer.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "kel/src/hwbus_i.h"
#include "sim/tolva/tolva_penkoem.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolvatest {

constexpr uint8_t PenkoEmBus = 0x1F;
constexpr uint8_t FirstVariantBoard = 0;   // 0x15AC: the SFP cage behind the retimer
constexpr uint8_t SecondVariantBoard = 1;  // 0x15C8: the external 10GBASE-T PHY
// The synchronisation register as each variant's driver reaches it.
constexpr uint32_t FirstVariantSwFwSync = 0x10160;
constexpr uint32_t SecondVariantSwFwSync = 0x15F78;
constexpr uint32_t PenkoEmCtrl = 0x00000;
constexpr uint32_t PenkoEmEsdp = 0x00020;

class TolvaPenkoEmTest : public TolvaSimTest {
protected:
    // Starts the host with the board's functions changed first (a device ID of 0 keeps
    // the board's own) and opens one port.
    void OpenBoard(uint8_t Board, uint8_t Port, uint16_t DeviceId = 0,
                   const std::function<void(sim::SimFunction&)>& Change = {}, uint32_t Flags = 0)
    {
        Board_ = Board;
        Port_ = Port;
        // Each board starts from its power-up state: a case of a table does not see the
        // devices the case before it made.
        StopHost();
        std::error_code ignored;
        std::filesystem::remove_all(Directory / sim::TolvaDirectoryName, ignored);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus != PenkoEmBus || function.Device != Board) {
                    continue;
                }
                if (DeviceId != 0) {
                    function.DeviceId = DeviceId;
                }
                if (Change) {
                    function.Tolva.Present = true;  // the knobs reach the host's description
                    Change(function);
                }
            }
        });
        ASSERT_EQ(Open(Port, Flags), KEL_SUCCESS);
    }
    // Opens another port of the board (the one open is released).
    KEL_STATUS Open(uint8_t Port, uint32_t Flags = 0)
    {
        Release();
        Port_ = Port;
        std::array<KEL_DEVICE_LOCATION, 64> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        EXPECT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            const KEL_DEVICE_LOCATION& at = scanned[index];
            if (at.Bus == PenkoEmBus && KelLocationDevice(at) == Board_ && KelLocationFunction(at) == Port) {
                return KelInitializeAdapter(at, nullptr, &Handle, Flags);
            }
        }
        ADD_FAILURE() << "no embedded board port " << int{Port};
        return KEL_INVALID_PARAMETER;
    }
    const sim::SimFunction& Port() { return *Session().Host.FindFunction(0, PenkoEmBus, Board_, Port_); }
    sim::SimNicFaults& PortKnobs() { return const_cast<sim::SimFunction&>(Port()).Tolva; }
    uint32_t Reg(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Port(), false, Offset, &value));
        return value;
    }
    void SetReg(uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Port(), true, Offset, &Value));
    }
    void Visit(const std::function<void(sim::SimDeviceVisit&)>& Do)
    {
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Port(), Do, &error)) << error;
    }
    uint32_t InternalPhy(uint32_t Target, uint32_t Register)
    {
        uint32_t value = 0;
        Visit([&](sim::SimDeviceVisit& V) { value = sim::PenkoEmInternalPhyRegister(V, Target, Register); });
        return value;
    }
    void SetInternalPhy(uint32_t Target, uint32_t Register, uint32_t Value)
    {
        Visit([&](sim::SimDeviceVisit& V) { sim::SetPenkoEmInternalPhyRegister(V, Target, Register, Value); });
    }
    uint16_t Retimer(uint16_t Register)
    {
        uint16_t value = 0;
        Visit([&](sim::SimDeviceVisit& V) { value = sim::PenkoEmRetimerRegister(V, Register); });
        return value;
    }
    void SetRetimer(uint16_t Register, uint16_t Value)
    {
        Visit([&](sim::SimDeviceVisit& V) { sim::SetPenkoEmRetimerRegister(V, Register, Value); });
    }
    // Nothing a routine took is still held: the EEPROM, PHY and I2C resources.
    void ExpectSyncFree()
    {
        const uint32_t sync = Reg(Board_ == SecondVariantBoard ? SecondVariantSwFwSync : FirstVariantSwFwSync);
        EXPECT_EQ(sync & 0x1807u, 0u) << std::hex << sync;
    }

    uint8_t Board_ = FirstVariantBoard;
    uint8_t Port_ = 0;
};

}  // namespace tolvatest

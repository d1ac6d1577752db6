// The simulated module-3 adapters of the mixed host, opened as a caller opens them
// (KelInitializeAdapter on a scanned location), with the device's registers and counters
// at hand: the fixture of the module-3 tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelnvm.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace tolvatest {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint8_t PavilBus = 0x12;
constexpr uint8_t PemraBus = 0x13;
constexpr uint32_t FullInit = 0x80000000;

// A broadcast test frame of Length bytes counting up from Fill, with a local EtherType.
inline std::vector<uint8_t> Frame(size_t Length, uint8_t Fill)
{
    std::vector<uint8_t> frame(Length);
    for (size_t i = 0; i < Length; i++) {
        frame[i] = static_cast<uint8_t>(Fill + i);
    }
    std::fill_n(frame.begin(), 6, 0xFF);
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

// A host change that puts the functions on Bus at PCI revision 0 (the first generation's
// complemented descriptors).
inline std::function<void(sim::SimHost&)> AtRevision0(uint8_t Bus)
{
    return [Bus](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Revision = function.Bus == Bus ? 0 : function.Revision;
        }
    };
}

class TolvaSimTest : public simtest::SimAdapterTest {
protected:
    uint32_t DeviceRegister(uint8_t Bus, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(Bus), false, Offset, &value));
        return value;
    }
    void SetDeviceRegister(uint8_t Bus, uint32_t Offset, uint32_t Value)
    {
        EXPECT_TRUE(sim::TolvaAccessRegister(Session(), Device(Bus), true, Offset, &Value));
    }
    // Presets a register as the device itself would hold it (a latched stamp's valid bit),
    // without what a driver's write does.
    void StoreDeviceRegister(uint8_t Bus, uint32_t Offset, uint32_t Value)
    {
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Device(Bus), [&](sim::SimDeviceVisit& V) { V.Set(Offset, Value); },
                                          &error))
            << error;
    }
    sim::SimNicFaults& Knobs(uint8_t Bus, uint8_t Function = 0)
    {
        return const_cast<sim::SimFunction&>(Device(Bus, Function)).Tolva;
    }
    // Opens a port with its EEPROM services and settles the EEPROM's description.
    void OpenWithEeprom(uint8_t Bus, uint8_t Function = 0, uint32_t Flags = 0x20000000)
    {
        ASSERT_EQ(Initialize(Bus, Function, Flags), KEL_SUCCESS);
        uint32_t words = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    }
    // The hardware layer of the opened adapter.
    tolva_hw* Hw() { return &_KelTolvaGetInterface(Handle)->Hardware; }
};

}  // namespace tolvatest

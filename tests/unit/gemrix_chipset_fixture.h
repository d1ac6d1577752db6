// The fixture of the chipset-LAN tests: the mixed host's chipset-LAN board (bus 0x19, MAC
// code 57) on the virtual clock, opened with the NVM and flash flags (the chipset LAN
// identifies its flash before its NVM), its knobs as the session keeps them, and the
// chipset flash's cells as the simulator holds them.
#pragma once

#include <stdexcept>
#include <string>

#include "adapters/module0/gemrix_i.h"
#include "sim/gemra/gemra_chipset_flash.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrixtest {

constexpr uint8_t ChipsetBus = 0x19;
constexpr uint32_t ChipsetInit = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;
constexpr uint32_t ChipsetBankBytes = sim::GEMRA_CHIPSET_BANK_BYTES;

class GemrixChipsetTest : public GemrixHostTest {
protected:
    // The board under test (the older chipset LAN's tests choose theirs).
    virtual uint8_t Bus() const { return ChipsetBus; }
    void SetUp() override
    {
        GemrixHostTest::SetUp();
        StartHost(DiagnosticOsFlags, [this](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                function.Gemra.Present = function.Bus == Bus();
            }
        });
        ASSERT_EQ(Initialize(Bus(), 0, ChipsetInit), KEL_SUCCESS);
    }
    sim::SimNicFaults& Knobs()
    {
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Bus()) {
                return function.Gemra;
            }
        }
        throw std::logic_error("no chipset board");
    }
    // A word of the flash as the part holds it (byte address).
    uint16_t FlashWord(uint32_t ByteAddress)
    {
        uint16_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::GemraVisitDevice(Session(), Device(Bus()), &error, [&](sim::SimDeviceVisit& V) {
            value = sim::GemraChipsetFlashWord(V, ByteAddress);
        })) << error;
        return value;
    }
};

}  // namespace gemrixtest

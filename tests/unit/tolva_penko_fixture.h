// The Penko of the mixed host opened as a caller opens it, with its EEPROM settled, the
// simulator's own view of its Shadow RAM and flash, and the check that nothing a routine
// took (the EEPROM resource, the image-update bit, flash ownership) is still held.
#pragma once

#include <string>
#include <vector>

#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolvatest {

constexpr uint8_t PenkoBus = 0x1E;
constexpr uint32_t PenkoEepromInit = 0x20000000;
constexpr uint32_t PenkoFlashInit = 0x40000000 | PenkoEepromInit;
constexpr uint32_t PenkoSwFwSync = 0x10160;

class TolvaPenkoSimTest : public TolvaSimTest {
protected:
    void OpenPenko(uint32_t Flags, const std::function<void(sim::SimHost&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, Change);
        ASSERT_EQ(Initialize(PenkoBus, 0, Flags), KEL_SUCCESS);
        uint32_t words = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);  // settles the EEPROM's description
    }
    // The Penko opened with its knobs changed first.
    void OpenPenkoWith(uint32_t Flags, const std::function<void(sim::SimNicFaults&)>& Change)
    {
        OpenPenko(Flags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PenkoBus) {
                    function.Tolva.Present = true;
                    Change(function.Tolva);
                }
            }
        });
    }
    std::vector<uint16_t> ShadowRam()
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PenkoBus), &words, &error)) << error;
        return words;
    }
    std::vector<uint8_t> Flash()
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaFlash(Session(), Device(PenkoBus), &bytes, &error)) << error;
        return bytes;
    }
    void ExpectNothingHeld()
    {
        EXPECT_EQ(DeviceRegister(PenkoBus, PenkoSwFwSync) & 0x201, 0u);
        EXPECT_EQ(Handle->FlashInfo.ReadOwnership, 0);
        EXPECT_EQ(Handle->FlashInfo.WriteOwnership, 0);
    }
};

}  // namespace tolvatest

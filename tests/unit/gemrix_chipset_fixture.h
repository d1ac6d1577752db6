// The fixture of the chipset-LAN tests: the mixed host's chipset-LAN board (bus 0x19, MAC
// code 57) on the virtual clock, opened with the NVM and flash flags (the chipset LAN
// identifies its flash before its NVM), its knobs as the session keeps them, and the
// chipset flash's cells as the simulator holds them.
#pragma once

#include <functional>
#include <string>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_chipset_flash.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrixtest {

constexpr uint8_t ChipsetBus = 0x19;
constexpr uint32_t ChipsetInit = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;
constexpr uint32_t ChipsetBankBytes = sim::GEMRA_CHIPSET_BANK_BYTES;
constexpr uint32_t ChipsetSignatureByte = 0x13 * 2 + 1;
constexpr KEL_STATUS ChipsetWriteFailure = 0xC86A200C;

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
    sim::SimNicFaults& Knobs() { return BoardKnobs(Bus()); }
    uint8_t SignatureBits(uint32_t Bank)
    {
        return static_cast<uint8_t>(FlashWord(Bank * ChipsetBankBytes + ChipsetSignatureByte - 1) >> 14);
    }
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS) << "word 0x" << std::hex << At;
        return value;
    }
    void Reboot()
    {
        Release();
        std::string error;
        ASSERT_TRUE(sim::GemraReboot(Session(), Device(Bus()), &error)) << error;
        ASSERT_EQ(Initialize(Bus(), 0, ChipsetInit), KEL_SUCCESS);
    }
    // One commit of Value into Word with power lost before flash write After + 1: it fails
    // (or ends, NewWords) and leaves bank 0 valid until it ends; after a reboot the adapter
    // reads the old word or the new with a valid checksum, and commits again. Check runs
    // right after the cut commit.
    void CommitCutByPowerLoss(uint32_t After, bool NewWords, uint32_t At, uint16_t Value,
                              const std::function<void()>& Check = {})
    {
        const uint16_t old = Word(At);
        ASSERT_EQ(KelWriteEeprom16(Handle, At, Value), KEL_SUCCESS);
        Knobs().PowerLossArmed = true;
        Knobs().PowerLossAfter = After;
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), NewWords ? KEL_SUCCESS : ChipsetWriteFailure);
        if (Check) {
            Check();
        }
        if (!NewWords) {
            EXPECT_EQ(SignatureBits(0), 0x2);
        }
        Reboot();
        EXPECT_EQ(Word(At), NewWords ? Value : old);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        Knobs().PowerLossArmed = false;
        ASSERT_EQ(KelWriteEeprom16(Handle, At, 0x4321), KEL_SUCCESS);
        ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        Reboot();
        EXPECT_EQ(Word(At), 0x4321);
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

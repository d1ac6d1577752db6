// The fixture of the jarko and jesko flash tests: the mixed host's board on its bus with
// the NVM and flash initialised, Shadow RAM words, flash bytes read through the flash
// slots, combo images of a chosen layout, the progress a call reports, and the NVM
// semaphore that must be free after every call.
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelnvm.h"
#include "sim/gemra/gemra_fw_update.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrixtest {

constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t NvmAndFlashInit = GEMRIX_INIT_NVM | GEMRIX_INIT_FLASH;

class GemrixFlashModulesTest : public GemrixHostTest {
protected:
    void Start(uint8_t Bus, const std::function<void(sim::SimNicFaults&)>& Faults = {})
    {
        Bus_ = Bus;
        StartBoard(Bus, Faults);
        ASSERT_EQ(Initialize(Bus, 0, NvmAndFlashInit), KEL_SUCCESS);
    }
    // Another board (or the same one afresh) in the same test.
    void Restart()
    {
        StopHost();
        TearDown();
        SetUp();
    }
    sim::SimNicFaults& Knobs() { return BoardKnobs(Bus_); }
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS) << "word 0x" << std::hex << At;
        return value;
    }
    void SetWord(uint32_t At, uint16_t Value) { ASSERT_EQ(KelWriteEeprom16(Handle, At, Value), KEL_SUCCESS); }
    void ReadFlash(uint32_t Offset, std::span<uint8_t> Into)
    {
        for (size_t i = 0; i < Into.size(); i++) {
            ASSERT_EQ(KelReadFlash8(Handle, Offset + static_cast<uint32_t>(i), &Into[i]), KEL_SUCCESS);
        }
    }
    // The flash's first Length bytes, in dwords.
    std::vector<uint8_t> FlashContents(uint32_t Length)
    {
        std::vector<uint8_t> bytes(Length);
        for (uint32_t at = 0; at < Length; at += 4) {
            uint32_t value = 0;
            EXPECT_EQ(KelReadFlash32(Handle, at, &value), KEL_SUCCESS);
            for (uint32_t i = 0; i < 4; i++) {
                bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
            }
        }
        return bytes;
    }
    // A combo image with its Shadow RAM bank 0 valid, the firmware module at Firmware and
    // the free area at FreeArea, both Blocks x 4 KB; its firmware module is one the
    // device's firmware accepts, of Version.
    static std::vector<uint8_t> ComboImage(uint32_t Firmware, uint32_t FreeArea, uint16_t Blocks,
                                           uint16_t Version = 2, uint16_t Kind = 21)
    {
        const uint32_t moduleBytes = uint32_t{Blocks} * 0x1000;
        std::vector<uint8_t> image(std::max(Firmware, FreeArea) + moduleBytes, 0xFF);
        const auto put = [&](uint32_t Word, uint16_t Value) {
            image[2 * Word] = static_cast<uint8_t>(Value);
            image[2 * Word + 1] = static_cast<uint8_t>(Value >> 8);
        };
        for (uint32_t word = 0; word < 0x40; word++) {
            put(word, 0);
        }
        put(0x12, 0x4000);
        put(0x10, static_cast<uint16_t>(0x8000 | Firmware >> 12));
        put(0x40, static_cast<uint16_t>(0x8000 | FreeArea >> 12));
        put(0x41, Blocks);
        const std::vector<uint8_t> module = sim::GemraBuildModule(Kind, Version, moduleBytes);
        std::copy(module.begin(), module.end(), image.begin() + Firmware);
        return image;
    }
    static std::vector<uint32_t>& Progress()
    {
        static std::vector<uint32_t> seen;
        return seen;
    }
    static void RecordProgress(uint32_t Percent) { Progress().push_back(Percent); }
    void ExpectNothingHeld(uint8_t Bus)
    {
        constexpr uint32_t RegSwsm = 0x5B50;
        constexpr uint32_t RegSwFwSync = 0x5B5C;
        EXPECT_EQ(DeviceRegister(Bus, 0, RegSwFwSync), 0u);
        EXPECT_EQ(DeviceRegister(Bus, 0, RegSwsm) & 0x3, 0u);
        SetDeviceRegister(Bus, 0, RegSwsm, 0);  // the read took the semaphore, as any reader's does
    }

private:
    uint8_t Bus_ = 0;
};

}  // namespace gemrixtest

// The older module-3 generations' firmware services through the dispatchers on the
// simulated adapters of the mixed host: the Penko opt-in query and minimal security
// revision update over the host interface, the part number and PBA number, Pemra's
// firmware version from its flash, and the over-temperature checks of the MAC and of the
// external 10GBASE-T PHY.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "tests/unit/tolva_penko_fixture.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_fw_services_test {
namespace {

using namespace tolvatest;

constexpr uint32_t SignedModules = 0x200280;
// The minimum revisions in the Shadow RAM: option ROM, PHY firmware, firmware (low, high).
constexpr uint16_t RevisionWords[] = {0x48, 0x49, 0x46, 0x47, 0x4A, 0x4B};
constexpr uint32_t FlashRevision = 2;  // what every signed header of the simulated flash carries

class TolvaPenkoSecurityTest : public TolvaPenkoSimTest {};

TEST_F(TolvaPenkoSecurityTest, OptInFollowsTheFirmware)
{
    for (bool optIn : {false, true}) {
        SCOPED_TRACE(optIn);
        OpenPenkoWith(PenkoEepromInit, [&](sim::SimNicFaults& F) { F.OptIn = optIn; });
        EXPECT_EQ(KelIsOptInSupported(Handle), optIn);
        ExpectNothingHeld();
        StopHost();
    }
}

TEST_F(TolvaPenkoSecurityTest, MinimalSecurityRevisionRaisedToTheFlashModules)
{
    OpenPenkoWith(PenkoEepromInit, [](sim::SimNicFaults& F) { F.OptIn = true; });
    const struct {
        uint32_t Modules;
        KEL_STATUS Status;
    } refusals[] = {{0x80, KEL_STATUS_NOT_IMPLEMENTED}, {0x280, KEL_STATUS_NOT_IMPLEMENTED}, {0x400, 1}, {0x200680, 1}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.Modules);
        EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, r.Modules), r.Status);
    }
    const uint64_t commands = Counter("tolva.hic.commands");
    for (uint16_t word : RevisionWords) {
        ASSERT_EQ(KelWriteEeprom16(Handle, word, 0), KEL_SUCCESS);
    }
    ASSERT_EQ(Counter("tolva.hic.commands") - commands, 6u) << "the refusals sent nothing";

    ASSERT_EQ(KelUpdateMinimalSecurityRevision(Handle, SignedModules), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.penko.revisions_raised"), 3u);
    const std::vector<uint16_t> words = ShadowRam();
    for (uint32_t i = 0; i < std::size(RevisionWords); i += 2) {
        EXPECT_EQ(words[RevisionWords[i]], FlashRevision) << RevisionWords[i];
        EXPECT_EQ(words[RevisionWords[i + 1]], 0u) << RevisionWords[i + 1];
    }
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS) << "the checksum follows the raised words";
    ExpectNothingHeld();
}

TEST_F(TolvaPenkoSecurityTest, FirmwareWithoutOptInRefusesTheUpdate)
{
    OpenPenko(PenkoEepromInit);
    const std::vector<uint16_t> before = ShadowRam();
    EXPECT_EQ(KelUpdateMinimalSecurityRevision(Handle, SignedModules), 0xC86A1010u);
    EXPECT_EQ(ShadowRam(), before);
    ExpectNothingHeld();
}

class TolvaPartNumberTest : public TolvaSimTest {};

// The part number in the old format, as text and as a number, on every older generation.
TEST_F(TolvaPartNumberTest, TextAndNumberAfterTheEepromIsSetUp)
{
    for (uint8_t bus : {PavilBus, PemraBus, PenkoBus}) {
        SCOPED_TRACE(int{bus});
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(bus, 0, 0x20000000), KEL_SUCCESS);
        std::array<char, 16> text{};
        uint32_t size = text.size();
        ASSERT_EQ(KelReadPartNumberString(Handle, text.data(), &size), KEL_SUCCESS);
        EXPECT_STREQ(text.data(), "123456-078");
        size = 10;
        EXPECT_EQ(KelReadPartNumberString(Handle, text.data(), &size), KEL_STATUS_NOT_ENOUGH_SPACE);
        EXPECT_EQ(size, 11u);
        uint32_t number = 0;
        ASSERT_EQ(KelReadPbaNumber(Handle, &number), KEL_SUCCESS);
        EXPECT_EQ(number, 0x12345678u);
        // A part number kept as a string has no number.
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x15, 0xFAFA), KEL_SUCCESS);
        EXPECT_EQ(KelReadPbaNumber(Handle, &number), 0xC86A2029u);
        StopHost();
    }
}

class TolvaPemraVersionTest : public TolvaSimTest {};

// The firmware module's pointer (EEPROM word 0x0F, in 4 KB sectors) leads to the version
// block its word 4 names.
TEST_F(TolvaPemraVersionTest, DateAndRevisionFromTheFirmwareModule)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PemraBus, 0, 0x60000000), KEL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);  // settles the EEPROM's description
    constexpr uint32_t Module = 0x10000;
    std::vector<uint8_t> block(0x50, 0xFF);
    const auto put = [&](uint32_t At, uint16_t Word) {
        block[At] = static_cast<uint8_t>(Word);
        block[At + 1] = static_cast<uint8_t>(Word >> 8);
    };
    put(8, 0x20);      // the version block at word 0x20
    put(0x4A, 0x1507);  // date: 21-7
    put(0x4C, 0x0019);  // 25
    put(0x4E, 0x0203);  // revision 2.3
    ASSERT_EQ(KelWriteFlashRegion(Handle, block.data(), static_cast<uint32_t>(block.size()), Module, nullptr),
              KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x0F, 0x8000 | Module / 4096), KEL_SUCCESS);
    std::array<char, 64> version{};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, version.data()), KEL_SUCCESS);
    EXPECT_STREQ(version.data(), "DATE:21-7-25 REV:2.3");
}

// The MAC's sensor: STATUS bit 20 counts only while FWSM says the sensor runs (Pemra's
// does; the simulated Penko's FWSM names none).
TEST_F(TolvaPartNumberTest, MacOverTemperature)
{
    const struct {
        uint8_t Bus;
        bool Hot;
        uint8_t Overheated;
    } cases[] = {{PemraBus, false, 0}, {PemraBus, true, 1}, {PenkoBus, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Bus) + (c.Hot ? " hot" : " cool"));
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == c.Bus) {
                    function.Tolva.Present = true;
                    function.Tolva.OverTemperature = c.Hot;
                }
            }
        });
        ASSERT_EQ(Initialize(c.Bus, 0, 0x20000000), KEL_SUCCESS);
        uint8_t overheated = 7;
        ASSERT_EQ(KelCheckOverheating(Handle, &overheated), KEL_SUCCESS);
        EXPECT_EQ(overheated, c.Overheated);
        StopHost();
    }
}

class TolvaPenkoEmOverheatingTest : public TolvaPenkoEmTest {};

// The second variant's external 10GBASE-T PHY reports its own high temperature.
TEST_F(TolvaPenkoEmOverheatingTest, ExternalPhyAlarm)
{
    for (bool hot : {false, true}) {
        SCOPED_TRACE(hot);
        OpenBoard(SecondVariantBoard, 0, 0, [&](sim::SimFunction& F) { F.Tolva.OverTemperature = hot; });
        uint8_t overheated = 7;
        ASSERT_EQ(KelCheckOverheating(Handle, &overheated), KEL_SUCCESS);
        EXPECT_EQ(overheated, hot ? 1 : 0);
    }
}

}  // namespace
}  // namespace tolva_fw_services_test

// Module 3's link encryption through the offload mode on the simulated ports, by
// generation: the channel programmed from the adapter's defaults (transmit control with
// its threshold, the port's own address as transmit SCI, associations, packet numbers and
// keys), a repeated set-up that writes the same values, the configuration's own values
// and skip flag, switching it off, and the generations and mode pairs that refuse it.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/tolva_steer_fixture.h"

namespace tolva_cruvosk_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint8_t PenkoEmBus = 0x1F;
constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ModeLinkEncryption = 0x4000;
constexpr uint32_t ModeIpSec = 0x8000;
constexpr uint32_t DefaultKey = 0xA55AA55A;

struct Generation {
    const char* Name;
    uint8_t Bus;
};
constexpr Generation Generations[] = {
    {"pavil", PavilBus}, {"Pemra", PemraBus}, {"Penko", PenkoBus}, {"PenkoEM", PenkoEmBus}, {"Pesvo", PesvoBus}};

class TolvaCruvoskTest : public TolvaSteerTest {
protected:
    KEL_CRUVOSK_CONFIGURATION& Config() { return Handle->Configuration.Cruvosk; }
    // The registers a set-up writes, as the device holds them.
    struct Channel {
        uint32_t TxControl, SciLow, SciHigh, TxSa, TxPn, TxKey, RxControl, RxSciLow, RxSciHigh, RxSa0, RxSa1, RxPn,
            RxKey;
        bool operator==(const Channel&) const = default;
    };
    Channel Registers()
    {
        return {Reg(0x8A04), Reg(0x8A08), Reg(0x8A0C), Reg(0x8A10), Reg(0x8A14), Reg(0x8A28), Reg(0x8F04),
                Reg(0x8F08), Reg(0x8F0C), Reg(0x8F10), Reg(0x8F14), Reg(0x8F18), Reg(0x8F2C)};
    }
};

// The defaults loaded at initialisation, programmed twice: the same values both times.
TEST_F(TolvaCruvoskTest, DefaultsProgramTheChannelTheSameEachTime)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        OpenPort(g.Bus);
        std::array<uint8_t, 6> mac{};
        ASSERT_EQ(KelReadAdapterMacAddress(Handle, mac.data()), KEL_SUCCESS);
        EXPECT_EQ(Config().Enabled, 1);
        EXPECT_TRUE(std::equal(mac.begin(), mac.end(), Config().StationAddress));
        SetReg(0x8800, 7);
        SetReg(0x8D00, 7);
        SetReg(0x8F04, 0x31);  // bits 4-5 are cleared, bit 0 kept
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
        const Channel expected = {0x00FFFF02,
                                  uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 |
                                      uint32_t{mac[3]} << 24,
                                  uint32_t{mac[4]} | uint32_t{mac[5]} << 8,
                                  0x08,
                                  0x01000000,
                                  DefaultKey,
                                  0x09,
                                  0,
                                  0,
                                  0x05,
                                  1,
                                  0x1000000,
                                  DefaultKey};
        EXPECT_EQ(Registers(), expected);
        EXPECT_EQ(Reg(0x8800), 0u);
        EXPECT_EQ(Reg(0x8D00), 0u);
        EXPECT_EQ(Config().TransmitControlHighBits, 0xFFFFFFu) << "the configuration is not rewritten";

        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x8A04), 0x00FFFF00u);
        EXPECT_EQ(Reg(0x8F04), 0x01u);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
        EXPECT_EQ(Registers(), expected) << "a second set-up writes what the first did";
        Release();
    }
}

// The configuration's own fields, one case each: what the set-up writes for them.
TEST_F(TolvaCruvoskTest, ConfigurationFieldsReachTheirRegisters)
{
    struct Case {
        const char* Name;
        void (*Change)(KEL_CRUVOSK_CONFIGURATION&);
        uint32_t Register;
        uint32_t Expected;
    };
    const Case cases[] = {
        {"threshold's low byte dropped", [](KEL_CRUVOSK_CONFIGURATION& C) { C.TransmitControlHighBits = 0x123456FF; },
         0x8A04, 0x12345602},
        {"transmit SCI flag and mode", [](KEL_CRUVOSK_CONFIGURATION& C) { C.TransmitSciFlag = 1; C.Modes.TransmitMode = 7; },
         0x8A04, 0x00FFFF23},
        {"both transmit associations", [](KEL_CRUVOSK_CONFIGURATION& C) { C.TransmitSaSelection = 2; }, 0x8A10, 0x18},
        {"packet number byte-swapped", [](KEL_CRUVOSK_CONFIGURATION& C) { C.TransmitPacketNumber = 0x11223344; }, 0x8A14,
         0x44332211},
        {"receive flags and validation",
         [](KEL_CRUVOSK_CONFIGURATION& C) { C.ReceiveFlagA = 1; C.ReceiveFlagB = 1; C.Modes.ReceiveValidationMode = 5; },
         0x8F04, 0xC4},
        {"peer SCI", [](KEL_CRUVOSK_CONFIGURATION& C) { C.PeerSciLow = 0xA1B2C3D4; }, 0x8F08, 0xA1B2C3D4},
        {"peer port over the SCI's high half",
         [](KEL_CRUVOSK_CONFIGURATION& C) { C.PeerPortIdentifier = 0x0102; C.PeerSciHigh = 0xFFFF5566; }, 0x8F0C,
         0x01025566},
        {"receive association without its valid bit",
         [](KEL_CRUVOSK_CONFIGURATION& C) { C.ReceiveSaValid = 0; C.ReceiveAssociationNumber = 6; }, 0x8F10, 0x02},
        {"transmit key", [](KEL_CRUVOSK_CONFIGURATION& C) { C.TransmitKey[0] = 0xCAFE; }, 0x8A1C, 0xCAFE},
        {"receive key", [](KEL_CRUVOSK_CONFIGURATION& C) { C.ReceiveKey[2] = 0xBEEF; }, 0x8F28, 0xBEEF},
    };
    OpenPort(PavilBus);
    const KEL_CRUVOSK_CONFIGURATION defaults = Config();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Config() = defaults;
        c.Change(Config());
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
        EXPECT_EQ(Reg(c.Register), c.Expected);
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    }
}

// The skip flag clears the two security blocks and programs nothing else.
TEST_F(TolvaCruvoskTest, SkipFlagStopsAfterTheSecurityBlocks)
{
    OpenPort(PemraBus);
    SetReg(0x8800, 4);
    SetReg(0x8D00, 4);
    Config().SkipProgramming = 1;
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x8800), 0u);
    EXPECT_EQ(Reg(0x8D00), 0u);
    EXPECT_EQ(Reg(0x8A04), 0u);
    EXPECT_EQ(Reg(0x8F10), 0u);
}

// Refusals: the first generation has no link encryption, and IPsec is refused beside it;
// moving from link encryption to IPsec sets IPsec up and switches link encryption off.
TEST_F(TolvaCruvoskTest, RefusedWhereTheFeatureIsMissingOrShared)
{
    OpenPort(PavekBus);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), 0xC86A2026u);
    EXPECT_EQ(Reg(0x8A04), 0u);

    OpenPort(PavilBus);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption | ModeIpSec), 0xC86A8001u);
    EXPECT_EQ(Reg(0x8A04), 0x00FFFF02u) << "link encryption was set up before IPsec was refused";
    EXPECT_EQ(KelGetOffloadMode(Handle), 0u) << "a failed switch stores no mode";
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeIpSec), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x8800), 4u);
    EXPECT_EQ(Reg(0x8A04) & 3, 0u);
    EXPECT_EQ(Reg(0x8F04) & 0xC, 0u);
}

}  // namespace
}  // namespace tolva_cruvosk_test

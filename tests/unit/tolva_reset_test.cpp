// Module 3's adapter and link resets on the simulated pavil and Pemra: the resets each
// generation runs and what they leave behind, the PHY reset veto, the link reset's check
// of the settings against the port's capabilities, and the NVM feature configuration and
// immediate fields carried into images.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "adapters/module3/tolva_nvm_config.h"
#include "adapters/module3/tolva_phy_services.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_reset_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t VetoInit = 0x10;
constexpr uint32_t Mmngc = 0x042D0;
constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t Msca = 0x0425C;
constexpr uint32_t MscaWrite = 1;  // the operation field of a PHY register write

class TolvaResetTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    void Write(uint32_t Word, uint16_t Value) { ASSERT_EQ(KelWriteEeprom16(Handle, Word, Value), KEL_SUCCESS); }
};

// The first two generations reset their link first; the reset itself resets the link
// only unless the firmware vetoes PHY resets; the buffers and modes go back to their
// defaults.
TEST_F(TolvaResetTest, AdapterResetByGeneration)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Flags;
        bool Veto;
        uint64_t LinkResets, DeviceResets;
        uint32_t RxBuffer;
    };
    const Case cases[] = {
        {"pavil", PavilBus, EepromInit, false, 2, 0, 0x80000},
        {"pavil with the PHY reset vetoed", PavilBus, EepromInit | VetoInit, true, 1, 1, 0x80000},
        {"pavil, the veto not looked at", PavilBus, EepromInit, true, 2, 0, 0x80000},
        {"Pemra", PemraBus, EepromInit, false, 0, 1, 0x60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenWithEeprom(c.Bus, 0, c.Flags);
        SetDeviceRegister(c.Bus, Mmngc, c.Veto ? 1 : 0);
        EXPECT_EQ(KelIsPhyResetBlocked(Handle), c.Veto && (c.Flags & VetoInit) != 0);
        Handle->OffloadModes = 0;
        Handle->LinkSettings.LoopbackMode = 2;
        const uint64_t links = Counter("tolva.resets.link");
        const uint64_t devices = Counter("tolva.resets.device");
        EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.resets.link"), links + c.LinkResets);
        EXPECT_EQ(Counter("tolva.resets.device"), devices + c.DeviceResets);
        const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
        EXPECT_EQ(context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE, 0x28000u);
        EXPECT_EQ(context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE, c.RxBuffer);
        EXPECT_EQ(Handle->OffloadModes, 0x50u);
        EXPECT_EQ(Handle->LinkSettings.LoopbackMode, 0u);
        EXPECT_EQ(Hw()->phy.reset_if_overtemp, 0);
        EXPECT_EQ(DeviceRegister(c.Bus, SwFwSync) & 0x7FFFFFFF, 0u);
        SetDeviceRegister(c.Bus, SwFwSync, 0);
        SetDeviceRegister(c.Bus, Mmngc, 0);
    }
}

// Settings the port cannot run are refused with 1 before the hardware is touched; the
// others are kept and the link set up with them, the state read back when asked for.
TEST_F(TolvaResetTest, LinkResetChecksTheSettings)
{
    OpenWithEeprom(PemraBus);
    uint32_t capabilities = 0;
    ASSERT_EQ(KelGetLinkCapabilities(Handle, &capabilities), KEL_SUCCESS);
    ASSERT_EQ(capabilities & 0x400, 0u);
    struct Case {
        const char* Name;
        uint8_t Autoneg;
        uint32_t Advertised, Forced;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"autonegotiation beyond the capabilities", 1, capabilities | 0x400, 0, 1},
        {"a forced speed the port lacks", 0, 0, 0x400, 1},
        {"autonegotiation of every capability", 1, capabilities, 0, KEL_SUCCESS},
        {"a forced speed the port has", 0, 0, 0x80, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        settings.AutoNegEnabled = c.Autoneg;
        settings.AutoNegAdvertisedSpeedDuplex = c.Advertised;
        settings.ForcedSpeedDuplex = c.Forced;
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        uint32_t phyWrites = 0;
        sim::SetTolvaRegisterTap([&](const sim::SimFunction&, bool Written, uint32_t Offset, uint32_t Value) {
            phyWrites += Written && Offset == Msca && ((Value >> 26) & 0x3) == MscaWrite ? 1 : 0;
        });
        EXPECT_EQ(KelResetLink(Handle, &settings, &state), c.Status);
        sim::SetTolvaRegisterTap({});
        EXPECT_EQ(phyWrites == 0, c.Status != KEL_SUCCESS);
        EXPECT_EQ(Handle->LinkSettings.ForcedSpeedDuplex, c.Forced);
        EXPECT_EQ(state.LinkEstablished, 1);
    }
    // Without settings the adapter's own are used again.
    EXPECT_EQ(KelResetLink(Handle, nullptr, nullptr), KEL_SUCCESS);
}

// The feature configuration on Pemra: word 0x49 names the module (in 4 KB sectors with
// bit 15), its length word counts the pair words.
TEST_F(TolvaResetTest, FeatureConfigurationFromTheDevice)
{
    OpenWithEeprom(PemraBus);
    const std::array<uint16_t, 8> module = {7, 0x0001, 0x1111, 0x0002, 0x2222, 0x0003, 0x3333, 0x0004};
    for (uint32_t i = 0; i < module.size(); i++) {
        Write(0x100 + i, module[i]);
    }
    struct Case {
        const char* Name;
        uint16_t Pointer, Length;
        KEL_STATUS Status;
        uint32_t Count;
    };
    const Case cases[] = {
        {"three pairs, the seventh word ignored", 0x100, 7, 0xC86A0002, 3},
        {"no module", 0x7FFF, 7, 0xC86A0005, 0},
        {"no module either", 0xFFFF, 7, 0xC86A0005, 0},
        {"an empty module", 0x100, 0, 0xC86A2029, 0},
        {"a module longer than the EEPROM", 0x100, 0x900, 0xC86A2029, 0},
        {"a module of one word", 0x100, 1, 0xC86A0005, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(0x49, c.Pointer);
        Write(0x100, c.Length);
        uint32_t count = 0;
        EXPECT_EQ(_KelTolvaReadNvmConfig(Handle, nullptr, &count), c.Status);
        EXPECT_EQ(count, c.Count);
    }
    Write(0x49, 0x100);
    Write(0x100, 7);
    std::array<uint8_t, 12> pairs{};
    uint32_t count = 3;
    EXPECT_EQ(_KelTolvaReadNvmConfig(Handle, pairs.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(pairs, (std::array<uint8_t, 12>{0, 1, 0x11, 0x11, 0, 2, 0x22, 0x22, 0, 3, 0x33, 0x33}));
    EXPECT_EQ(_KelTolvaReadNvmConfig(Handle, pairs.data(), nullptr), 1u);
}

TEST_F(TolvaResetTest, ImmediateFieldsAndRollbackRevision)
{
    OpenWithEeprom(PemraBus);
    Write(0x4E, 0x180);
    for (const auto& [word, value] : {std::pair{0x180, 4}, {0x181, 0x10}, {0x182, 0x1}, {0x183, 0x20}, {0x184, 0x2}}) {
        Write(word, static_cast<uint16_t>(value));
    }
    EXPECT_EQ(_KelTolvaWriteImmediateField(Handle, 0x20, 0xBEEF, nullptr, 0), KEL_SUCCESS);
    uint16_t value = 0;
    ASSERT_EQ(KelReadEeprom16(Handle, 0x184, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
    std::vector<uint16_t> image(0x200, 0);
    EXPECT_EQ(_KelTolvaWriteImmediateField(Handle, 0x10, 0x1234, image.data(), 0x200), KEL_SUCCESS);
    EXPECT_EQ(image[0x182], 0x1234);
    EXPECT_EQ(_KelTolvaWriteImmediateField(Handle, 0x10, 0x1234, image.data(), 0x182), 0xC86A2010u);
    EXPECT_EQ(_KelTolvaWriteImmediateField(Handle, 0x30, 0x1234, nullptr, 0), 0xC86A0007u);
    Write(0x4E, 0xFFFF);
    EXPECT_EQ(_KelTolvaWriteImmediateField(Handle, 0x10, 0x1234, nullptr, 0), 0xC86A0007u);

    // No module of this generation is signed: no rollback revision.
    for (const uint32_t module : {7u, 8u, 9u}) {
        SCOPED_TRACE(module);
        uint32_t revision = 0;
        EXPECT_EQ(_KelTolvaGetMinimalRollbackRevision(Handle, module, &revision), 0xC86A2029u);
    }
}

}  // namespace
}  // namespace tolva_reset_test

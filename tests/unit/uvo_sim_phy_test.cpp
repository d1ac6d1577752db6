// The module-7 adapter on a simulated host whose boards carry external PHYs: initialisation
// finds the PHY in the netlist, and the PHY register access reaches the board's model over
// the firmware's MDIO commands; a board without PHY gets none of them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "adapters/module7/uvo_i.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/pci_i.h"
#include "sim/phy/phy_external.h"
#include "sim/sim_platform.h"
#include "sim/sim_session.h"
#include "tests/unit/sim_test_host.h"

namespace uvo_sim_phy_test {
namespace {

constexpr uint32_t NativeOsFlags = 0x01000001;
constexpr uint32_t ToolFlags = 0x60002800;  // the tool's flags: Tools queue, native registers
constexpr uint8_t NvrBus = 0x3b;            // the phy preset: PHY 0x32 on bus 3b, 0x31 on bus 5e
constexpr uint8_t SbusBus = 0x5e;

class UvoSimPhyTest : public simtest::SimHostTest {
protected:
    void TearDown() override
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // Brings up function 0 of Bus on the preset's host with the tool's flags.
    void Open(const char* Preset, uint8_t Bus, const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost(Preset, [&](sim::SimHost& Host) {
            Host.VirtualClock = true;
            if (Change) {
                Change(Host);
            }
        });
        ASSERT_EQ(KelInitializeOsEx(NativeOsFlags), KEL_SUCCESS);
        std::array<KEL_DEVICE_LOCATION, 32> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        ASSERT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            if (scanned[index].Bus == Bus && KelLocationFunction(scanned[index]) == 0) {
                ASSERT_EQ(KelInitializeAdapter(scanned[index], nullptr, &Handle, ToolFlags), KEL_SUCCESS);
                return;
            }
        }
        FAIL() << "no function 0 on bus " << int(Bus);
    }

    uint8_t PartNumber() { return _KelUvoGetContext(Handle)->module.phy_node_part_number; }
    uint64_t Counter(const std::string& Name) { return sim::CurrentSession()->Counters[Name]; }

    KEL_ADAPTER_HANDLE Handle = nullptr;
};

TEST_F(UvoSimPhyTest, InitialisationDiscoversEachPartAndItsRegistersAnswer)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t Part;
        uint32_t PhyId;
    };
    const Case cases[] = {
        {"flash PHY", NvrBus, sim::SimPhyPartNvr, sim::SimNvrPhyConfig{}.PhyId},
        {"EEPROM PHY", SbusBus, sim::SimPhyPartSbus, sim::SimSbusPhyConfig{}.PhyId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open("phy", c.Bus);
        ASSERT_NE(Handle, nullptr);
        EXPECT_EQ(PartNumber(), c.Part);

        const uint64_t reads = Counter("uvo.aq.0x06E4");
        uint16_t high = 0;
        ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 1, 2, &high), KEL_SUCCESS);
        EXPECT_EQ(Counter("uvo.aq.0x06E4"), reads + 1) << "one MDIO read went to the firmware";
        EXPECT_EQ(high, c.PhyId >> 16);
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, c.PhyId);
        EXPECT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
        Handle = nullptr;
        KelExitOs();
        _KelResetOsState();
    }
}

TEST_F(UvoSimPhyTest, BoardWithoutPhyIsLeftWithoutOneAndGetsNoMdioCommand)
{
    Open("phy", NvrBus, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            function.Uvo.ExternalPhy.PartNumber = 0;
        }
    });
    ASSERT_NE(Handle, nullptr);
    EXPECT_EQ(PartNumber(), 0);
    EXPECT_GT(Counter("uvo.aq.0x06E0"), 0u) << "the netlist was asked";
    EXPECT_EQ(Counter("uvo.aq.0x06E4"), 0u);
    EXPECT_EQ(Counter("uvo.aq.0x06E5"), 0u);
}

// What the tool's initialisation leaves for each PHY: its flash or EEPROM slots and its
// firmware versions, served over MDIO by the board's PHY, with nothing held afterwards.
TEST_F(UvoSimPhyTest, FlashPhySlotsDetectTheFlashAndKeepWhatIsWritten)
{
    Open("phy", NvrBus);
    ASSERT_NE(Handle, nullptr);
    KEL_PHY_FLASH_INFO info{};
    ASSERT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Manufacturer, sim::SimNvrPhyConfig{}.Manufacturer);
    EXPECT_EQ(info.Size, 0x80000u);
    uint16_t version = 0;
    ASSERT_EQ(KelGetExternalPhyFirmwareVersion(Handle, &version), KEL_SUCCESS);
    EXPECT_EQ(version, sim::SimNvrPhyConfig{}.FirmwareVersion);

    ASSERT_EQ(KelWritePhyFlash16(Handle, 0x100, 0x1234), KEL_SUCCESS);
    uint8_t high = 0;
    uint16_t word = 0;
    EXPECT_EQ(KelReadPhyFlash8(Handle, 0x100, &high), KEL_SUCCESS);
    EXPECT_EQ(high, 0x12);
    EXPECT_EQ(KelReadPhyFlash16(Handle, 0x100, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(KelWritePhyFlash8(Handle, 0x80000, 0), KEL_INVALID_PARAMETER) << "past the detected size";
    EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 0);
    EXPECT_EQ(_KelUvoGetContext(Handle)->module.tools_q_holds, 0);

    // The flash outlives the adapter: another bring-up reads the same bytes.
    ASSERT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
    Handle = nullptr;
    KelExitOs();
    _KelResetOsState();
    Open("phy", NvrBus);
    ASSERT_NE(Handle, nullptr);
    ASSERT_EQ(KelDetectPhyFlash(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(KelReadPhyFlash16(Handle, 0x100, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
}

TEST_F(UvoSimPhyTest, EepromPhySlotsGiveVersionsAndEepromBytes)
{
    Open("phy", SbusBus);
    ASSERT_NE(Handle, nullptr);
    const sim::SimSbusPhyConfig config;
    struct Case {
        uint32_t Kind;
        std::string Text;
    };
    const auto hex4 = [](uint16_t Value) {
        char text[8];
        std::snprintf(text, sizeof(text), "%04X", Value);
        return std::string(text);
    };
    const Case cases[] = {
        {1, hex4(config.SbusFirmware) + "." + hex4(config.SbusBuild)},
        {2, hex4(config.SerdesFirmware) + "." + hex4(config.SerdesBuild)},
        {3, hex4(config.FirmwareRegister)},
    };
    for (const Case& c : cases) {
        char text[16] = {};
        EXPECT_EQ(KelGetPhyFirmwareVersionExString(Handle, c.Kind, text, sizeof(text)), KEL_SUCCESS);
        EXPECT_EQ(std::string(text), c.Text);
    }

    KEL_PHY_EEPROM_INFO info{};
    ASSERT_EQ(KelDetectPhyEeprom(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Size, 0x20000u);
    ASSERT_EQ(KelWritePhyEeprom8(Handle, 0x1FFFF, 0x5A), KEL_SUCCESS);
    uint8_t value = 0;
    EXPECT_EQ(KelReadPhyEeprom8(Handle, 0x1FFFF, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x5A);
    // The EEPROM arbitration took the NVM and the PHY interface for each byte and gave both back.
    EXPECT_EQ(Handle->ExternalPhy.FlashOwned, 0);
    EXPECT_EQ(Handle->ExternalPhy.InterfaceOwnership, 0);
    EXPECT_EQ(_KelUvoGetContext(Handle)->module.tools_q_holds, 0);
    EXPECT_GT(Counter("uvo.aq.0x0008"), 0u);
    EXPECT_EQ(Counter("uvo.aq.0x0009"), Counter("uvo.aq.0x0008")) << "every NVM request was released";
}

}  // namespace
}  // namespace uvo_sim_phy_test

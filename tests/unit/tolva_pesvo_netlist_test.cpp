// The newest module-3 model's board devices over its firmware on the simulated adapter of
// the mixed host: PHY registers over MDIO with the PHY interface taken and given back,
// the transceiver module's EEPROM, the netlist search, the I/O expander's pins over I2C,
// GPIO, the topology device's NVM, and the bounds checked before anything is sent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "adapters/module3/tolva_aci_netlist.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_netlist_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;

class PesvoNetlistTest : public TolvaSimTest {
protected:
    void OpenPort(const std::string& Module = "")
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PesvoBus) {
                    function.Tolva.Module = Module;
                    function.Tolva.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    }
    uint64_t Sent(uint16_t Opcode)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "tolva.pesvo.aci.0x%04X", Opcode);
        return Counter(name);
    }
    void ExpectToolsFree()
    {
        EXPECT_EQ(DeviceRegister(PesvoBus, 0x82000), 0xFFFFFFFFu);
        EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
    }
};

// PHY registers through the dispatchers: the PHY's identifier until written, a write read
// back, the PHY interface taken (control 0x10) and given back (0) around each access.
TEST_F(PesvoNetlistTest, PhyRegistersOverMdio)
{
    OpenPort();
    uint16_t value = 0;
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 1, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x2B2B);
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 1, 3, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0001);
    const uint64_t control = Sent(0x0622);
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, 7, 0x20, 0xBEEF), KEL_SUCCESS);
    EXPECT_EQ(Sent(0x0622) - control, 2u);  // taken, then given back
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, 7, 0x20, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
    ASSERT_EQ(KelWritePhyRegister(Handle, 0x10, 0x1234), KEL_SUCCESS);
    ASSERT_EQ(KelReadPhyRegister(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    // Device 32 is refused before anything is sent.
    const uint64_t reads = Sent(0x06E4);
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 32, 0, &value), 0xC86A0A02u);
    EXPECT_EQ(Sent(0x06E4), reads);
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 31, 0, &value), KEL_SUCCESS);
    ExpectToolsFree();
}

// The module EEPROM of a cage: identification bytes at 0xA0, a write read back, and a
// copper port or an empty cage answering an error.
TEST_F(PesvoNetlistTest, ModuleEeprom)
{
    struct Case {
        const char* Module;
        KEL_STATUS Status;
        uint8_t Identifier;
    };
    const Case cases[] = {{"sr_sx", KEL_SUCCESS, 3}, {"qsfp_sr", KEL_SUCCESS, 0x0D}, {"absent", 0xC86A0A02, 0},
                          {"", 0xC86A0A02, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Module);
        OpenPort(c.Module);
        uint8_t value = 0xEE;
        const KEL_STATUS status = KelReadI2CEeprom8(Handle, 0, &value);
        EXPECT_EQ(status == KEL_SUCCESS, c.Status == KEL_SUCCESS) << std::hex << status;
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(value, c.Identifier);
            ASSERT_EQ(KelWriteI2CEeprom8(Handle, 0x7F, 0x5A), KEL_SUCCESS);
            ASSERT_EQ(KelReadI2CEeprom8(Handle, 0x7F, &value), KEL_SUCCESS);
            EXPECT_EQ(value, 0x5A);
            uint8_t diagnostics = 0xEE;
            EXPECT_EQ(Hw()->phy.ops.read_i2c_sff8472(Hw(), 0x60, &diagnostics), 0);
            EXPECT_EQ(diagnostics, 0);
        }
        StopHost();
    }
}

// The netlist search by type and part number, the expander's pins over I2C (handle
// cached), GPIO, and the I2C and topology-NVM bounds.
TEST_F(PesvoNetlistTest, NetlistAndBuses)
{
    OpenPort();
    tolva_hw* hw = Hw();
    uint16_t handle = 0;
    EXPECT_EQ(tolva_find_netlist_node(hw, TOLVA_NODE_TYPE_CGU, TOLVA_PART_CGU, &handle), 0);
    EXPECT_EQ(handle, 0x0209);
    EXPECT_TRUE(tolva_cgu_in_netlist(hw));
    EXPECT_TRUE(tolva_gnss_in_netlist(hw));
    EXPECT_EQ(tolva_find_netlist_node(hw, TOLVA_NODE_TYPE_CGU, 0x99, &handle), -45);
    EXPECT_EQ(tolva_find_netlist_node(hw, 5, 0x21, &handle), -45);

    ASSERT_EQ(tolva_write_sw_expander_pin(hw, 3, 0xA5), 0);
    const uint64_t searches = Sent(0x06E0);
    uint8_t pin = 0;
    ASSERT_EQ(tolva_read_sw_expander_pin(hw, 3, &pin), 0);
    EXPECT_EQ(pin, 0xA5);
    EXPECT_EQ(Sent(0x06E0), searches);  // the handle is kept

    bool level = false;
    ASSERT_EQ(tolva_aci_set_gpio(hw, 0x0101, 4, true), 0);
    ASSERT_EQ(tolva_aci_get_gpio(hw, 0x0101, 4, &level), 0);
    EXPECT_TRUE(level);
    EXPECT_NE(tolva_aci_get_gpio(hw, 0x0999, 4, &level), 0);

    const uint64_t writes = Sent(0x06E3);
    const std::array<uint8_t, 5> bytes = {1, 2, 3, 4, 5};
    EXPECT_EQ(tolva_aci_write_i2c(hw, tolva_topo_addr_node(0x0101), 0, 0x10, 5, bytes.data()), -5);
    EXPECT_EQ(Sent(0x06E3), writes);
    ASSERT_EQ(tolva_aci_write_i2c(hw, tolva_topo_addr_node(0x0101), 0, 0x10, 4, bytes.data()), 0);
    std::array<uint8_t, 15> read{};
    ASSERT_EQ(tolva_aci_read_i2c(hw, tolva_topo_addr_node(0x0101), 0, 0x10, 4, read.data()), 0);
    EXPECT_EQ(read[3], 4);
    EXPECT_EQ(read[4], 0);  // only the count asked for

    std::array<uint8_t, 8> nvm{};
    EXPECT_EQ(tolva_aci_read_topo_dev_nvm(hw, 0, 0x40, nvm.data(), 0), -5);
    EXPECT_EQ(tolva_aci_read_topo_dev_nvm(hw, 0, 0x40, nvm.data(), 9), -5);
    ASSERT_EQ(tolva_aci_read_topo_dev_nvm(hw, 0, 0x40, nvm.data(), 8), 0);
    EXPECT_EQ(nvm[7], 0x47);

    uint8_t byte = 0;
    EXPECT_EQ(tolva_aci_sff_eeprom(hw, 0, 0xA0, 256, 0, 0, &byte, 1, false), -5);
    EXPECT_EQ(tolva_aci_read_mdio(hw, tolva_topo_addr_phy(0), 32, true, 0, nullptr), -5);
}

// The PHY reset sends the port's PHY control 0x22.
TEST_F(PesvoNetlistTest, PhyReset)
{
    OpenPort();
    const uint64_t before = Counter("tolva.pesvo.phy.resets");
    ASSERT_EQ(tolva_reset_phy_Pesvo(Hw()), 0);
    EXPECT_EQ(Counter("tolva.pesvo.phy.resets") - before, 1u);
}

}  // namespace
}  // namespace tolva_pesvo_netlist_test

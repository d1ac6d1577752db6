// The PHY side of an opened pavil on its simulated buses: the PHY found by address scan and
// identifier, register access under the port's PHY semaphore, the PHY reset with the
// management veto, copper advertisement and the TN link; the bit-banged I2C bus to the
// cage's module with its retries and combined access; the SFP and QSFP modules classified,
// accepted or refused; the EEPROM's init sequences and the NL PHY script.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_phy.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_phy_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t FirmwareShift = 5;
constexpr uint32_t ManagementControl = 0x042D0;

class TolvaPhyTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        Open(0);
    }
    void Open(uint8_t Function)
    {
        ASSERT_EQ(Initialize(PavilBus, Function, EepromInit), KEL_SUCCESS);
    }
    // A PHY of a kind on the port's management interface, and the layer's view forgotten.
    void PutPhy(const char* Kind, uint8_t Address, uint8_t Function = 0)
    {
        Knobs(PavilBus, Function).Phy = Kind;
        Knobs(PavilBus, Function).PhyAddress = Address;
        Forget();
    }
    void Forget()
    {
        Hw()->phy.type = tolva_phy_unknown;
        Hw()->phy.id = 0;
        Hw()->phy.addr = 0;
        Hw()->phy.speeds_supported = 0;
    }
    uint16_t PhyRegister(uint32_t Mmd, uint32_t Register)
    {
        uint16_t value = 0;
        EXPECT_EQ(tolva_read_phy_reg_mdi(Hw(), Register, Mmd, &value), TOLVA_SUCCESS);
        return value;
    }
    void SetPhyRegister(uint32_t Mmd, uint32_t Register, uint16_t Value)
    {
        EXPECT_EQ(tolva_write_phy_reg_mdi(Hw(), Register, Mmd, Value), TOLVA_SUCCESS);
    }
    void Module(const char* Kind, uint8_t Function = 0)
    {
        Knobs(PavilBus, Function).Module = Kind;
        Hw()->phy.type = tolva_phy_unknown;
        Hw()->phy.id = 0;
        Hw()->phy.sfp_type = tolva_sfp_type_unknown;
        Hw()->phy.sfp_setup_needed = 0;
        Hw()->phy.multispeed_fiber = 0;
    }
};

TEST_F(TolvaPhyTest, GenericTableAndIdentification)
{
    EXPECT_EQ(Hw()->phy.ops.identify_sfp, tolva_identify_module_generic);
    EXPECT_EQ(Hw()->phy.ops.read_i2c_byte, tolva_read_i2c_byte_generic);
    EXPECT_EQ(Hw()->phy.ops.check_link, nullptr);
    struct Case {
        const char* Kind;
        uint8_t Address;
        int32_t Status;
        uint32_t Type, Id, Revision, FoundAt;
    };
    const Case cases[] = {
        {"tn", 0, TOLVA_SUCCESS, tolva_phy_tn, 0x00A19410, 1, 0},
        {"copper_t", 7, TOLVA_SUCCESS, tolva_phy_copper_t, 0x01540200, 2, 7},
        {"ext_t", 31, TOLVA_SUCCESS, tolva_phy_PenkoEM_ext_t, 0x01540240, 1, 31},
        {"ext_1g_t", 3, TOLVA_SUCCESS, tolva_phy_ext_1g_t, 0x01410DD0, 1, 3},
        {"nl", 1, TOLVA_SUCCESS, tolva_phy_nl, 0x03429050, 3, 1},
        // Not in the table: copper ability makes it a copper PHY, else a generic one.
        {"cu_unknown", 9, TOLVA_SUCCESS, tolva_phy_cu_unknown, 0x0AB01230, 0, 9},
        {"generic", 9, TOLVA_SUCCESS, tolva_phy_generic, 0x0AB04560, 0, 9},
        {"none", 0, TOLVA_ERR_PHY_ADDR_INVALID, tolva_phy_unknown, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        PutPhy(c.Kind, c.Address);
        Hw()->phy.phy_semaphore_mask = 0;
        EXPECT_EQ(tolva_identify_phy_generic(Hw()), c.Status);
        EXPECT_EQ(Hw()->phy.type, c.Type);
        EXPECT_EQ(Hw()->phy.id, c.Id);
        EXPECT_EQ(Hw()->phy.revision, c.Revision);
        EXPECT_EQ(Hw()->phy.addr, c.FoundAt);
        EXPECT_EQ(Hw()->phy.phy_semaphore_mask, 0x2u);
        EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
    }

    // The manageability interface names the one address to probe.
    PutPhy("tn", 4);
    Hw()->phy.nw_mng_if_sel = 5 << 3;
    EXPECT_EQ(tolva_identify_phy_generic(Hw()), TOLVA_ERR_PHY_ADDR_INVALID);
    EXPECT_EQ(Hw()->phy.addr, 5u);
    Hw()->phy.nw_mng_if_sel = 4 << 3;
    EXPECT_EQ(tolva_identify_phy_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->phy.type, tolva_phy_tn);
    Hw()->phy.nw_mng_if_sel = 0;

    // Penko without an answering PHY assumes its default identifier, whose type stays 0.
    PutPhy("none", 0);
    Hw()->mac.type = tolva_mac_Penko;
    EXPECT_EQ(tolva_identify_phy_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->phy.id, 0x01540223u);
    EXPECT_EQ(Hw()->phy.type, tolva_phy_unknown);
    Hw()->mac.type = tolva_mac_pavil;

    // Port 1 guards its PHY with its own semaphore bit.
    Open(1);
    Hw()->phy.phy_semaphore_mask = 0;
    PutPhy("tn", 0, 1);
    Hw()->bus.lan_id = 1;
    EXPECT_EQ(tolva_identify_phy_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->phy.phy_semaphore_mask, 0x4u);
}

// Register access holds the port's PHY semaphore for one transaction, and touches nothing
// while the firmware holds it.
TEST_F(TolvaPhyTest, RegistersUnderThePhySemaphore)
{
    PutPhy("copper_t", 2);
    ASSERT_EQ(tolva_identify_phy(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_write_phy_reg(Hw(), 0xC400, TOLVA_MDIO_MMD_AN, 0x1234), TOLVA_SUCCESS);
    uint16_t value = 0;
    EXPECT_EQ(tolva_read_phy_reg(Hw(), 0xC400, TOLVA_MDIO_MMD_AN, &value), TOLVA_SUCCESS);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);

    // A holder that keeps it the whole wait is forced free: each call finds it held anew.
    const uint64_t commands = Counter("tolva.mdio.commands");
    SetDeviceRegister(PavilBus, SwFwSync, 0x2 << FirmwareShift);
    EXPECT_EQ(tolva_write_phy_reg(Hw(), 0xC400, TOLVA_MDIO_MMD_AN, 0x9999), TOLVA_ERR_SWFW_SYNC);
    SetDeviceRegister(PavilBus, SwFwSync, 0x2 << FirmwareShift);
    EXPECT_EQ(tolva_read_phy_reg(Hw(), 0xC400, TOLVA_MDIO_MMD_AN, &value), TOLVA_ERR_SWFW_SYNC);
    EXPECT_EQ(Counter("tolva.mdio.commands"), commands);
    SetDeviceRegister(PavilBus, SwFwSync, 0);
    EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_AN, 0xC400), 0x1234);

    // Clause 22 through the same registers: the identifier at registers 2 and 3.
    SetDeviceRegister(PavilBus, 0x0425C, 0x40000000 | 1u << 28 | 2u << 26 | 2u << 21 | 2u << 16);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x04260) >> 16, 0x0154u);
}

TEST_F(TolvaPhyTest, ResetAndItsVetoes)
{
    struct Case {
        const char* Name;
        const char* Kind;
        bool Veto;
        bool Resets;
    };
    const Case cases[] = {
        {"a PHY resets", "copper_t", false, true},
        {"ext_t ends by its alarm bits", "ext_t", false, true},
        {"the management veto keeps it", "copper_t", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PutPhy(c.Kind, 1);
        SetDeviceRegister(PavilBus, ManagementControl, c.Veto ? 1 : 0);
        ASSERT_EQ(tolva_identify_phy(Hw()), TOLVA_SUCCESS);
        SetPhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xCC02, 0);
        const uint64_t commands = Counter("tolva.mdio.commands");
        EXPECT_EQ(tolva_reset_phy_generic(Hw()), TOLVA_SUCCESS);
        // A reset writes the control word and polls it (or the alarm) at least once.
        EXPECT_EQ(Counter("tolva.mdio.commands") >= commands + 4, c.Resets);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xCC02) != 0, c.Resets);
    }
    SetDeviceRegister(PavilBus, ManagementControl, 0);

    // A port that needs no PHY is not touched.
    Hw()->phy.type = tolva_phy_none;
    const uint64_t commands = Counter("tolva.mdio.commands");
    EXPECT_EQ(tolva_reset_phy_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.mdio.commands"), commands);
    // Only device 0x151C has the TN temperature sensor.
    EXPECT_EQ(tolva_tn_check_overtemp(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Counter("tolva.mdio.commands"), commands);
}

// Advertisement by the speeds asked and supported, per MAC type.
TEST_F(TolvaPhyTest, CopperAdvertisement)
{
    struct Case {
        const char* Name;
        uint32_t MacType;
        uint32_t Speeds;
        uint32_t Supported;
        uint16_t TenG, Vendor, Hundred;
    };
    const Case cases[] = {
        {"pavil: 10G and 1G of 0x8A2", tolva_mac_pavil, 0x8A2, 0xA8, 0x1000, 0x8000, 0},
        {"Penko adds 2.5G and 5G", tolva_mac_Penko, 0x8A2, 0xCA8, 0x1000, 0x8800, 0},
        {"100M only", tolva_mac_pavil, 0x8, 0xA8, 0, 0, 0x100},
        {"PenkoEM_x drops 100M", tolva_mac_PenkoEM_x, 0x8, 0xA0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PutPhy("copper_t", 2);
        Hw()->mac.type = c.MacType;
        ASSERT_EQ(tolva_identify_phy(Hw()), TOLVA_SUCCESS);
        SetPhyRegister(TOLVA_MDIO_MMD_AN, 0x0010, 0x0180);
        SetPhyRegister(TOLVA_MDIO_MMD_AN, 0xC400, 0x0C00);
        EXPECT_EQ(tolva_setup_phy_link_speed(Hw(), c.Speeds | 0x10000, true), TOLVA_SUCCESS);
        EXPECT_EQ(Hw()->phy.autoneg_advertised, c.Speeds);
        uint32_t speeds = 0;
        bool autoneg = false;
        EXPECT_EQ(tolva_get_copper_link_capabilities_generic(Hw(), &speeds, &autoneg), TOLVA_SUCCESS);
        EXPECT_EQ(speeds, c.Supported);
        EXPECT_TRUE(autoneg);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_AN, 0x0020), c.TenG);
        // Off Penko the 2.5G and 5G bits stay as they were.
        const uint16_t kept = c.MacType == tolva_mac_Penko ? 0 : 0x0C00;
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_AN, 0xC400), c.Vendor | kept);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_AN, 0x0010), c.Hundred);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_AN, 0) & 0x200, 0);  // the restart bit clears itself
    }
    Hw()->mac.type = tolva_mac_pavil;
}

TEST_F(TolvaPhyTest, TnLinkFirmwareAndPower)
{
    PutPhy("tn", 0);
    ASSERT_EQ(tolva_identify_phy(Hw()), TOLVA_SUCCESS);
    uint16_t version = 0;
    EXPECT_EQ(tolva_get_phy_firmware_version_tnx(Hw(), &version), TOLVA_SUCCESS);
    EXPECT_EQ(version, 0x0A12);
    for (bool up : {true, false}) {
        SCOPED_TRACE(up);
        const_cast<sim::SimFunction&>(Device(PavilBus)).LinkUp = up;
        uint32_t speed = 0;
        bool linkUp = !up;
        EXPECT_EQ(tolva_check_phy_link_tnx(Hw(), &speed, &linkUp), TOLVA_SUCCESS);
        EXPECT_EQ(linkUp, up);
        EXPECT_EQ(speed, TOLVA_LINK_SPEED_10GB_FULL);
    }
    // Low power on and off; with the veto the PHY keeps running.
    EXPECT_EQ(tolva_set_copper_phy_power(Hw(), false), TOLVA_SUCCESS);
    EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_VENDOR, 0) & 0x800, 0x800);
    EXPECT_EQ(tolva_set_copper_phy_power(Hw(), true), TOLVA_SUCCESS);
    EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_VENDOR, 0) & 0x800, 0);
    SetDeviceRegister(PavilBus, ManagementControl, 1);
    EXPECT_EQ(tolva_set_copper_phy_power(Hw(), false), TOLVA_SUCCESS);
    EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_VENDOR, 0) & 0x800, 0);
    const uint64_t commands = Counter("tolva.mdio.commands");
    tolva_restart_auto_neg(Hw());
    EXPECT_EQ(Counter("tolva.mdio.commands"), commands);
}

// ---- I2C ----

TEST_F(TolvaPhyTest, ModuleBytesOverI2c)
{
    Hw()->phy.phy_semaphore_mask = 0x2;
    uint8_t byte = 0;
    EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), 0, &byte), TOLVA_SUCCESS);
    EXPECT_EQ(byte, 3);
    EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), 38, &byte), TOLVA_SUCCESS);
    EXPECT_EQ(byte, 0x1B);
    EXPECT_EQ(tolva_write_i2c_eeprom(Hw(), 100, 0x5A), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), 100, &byte), TOLVA_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(tolva_read_i2c_byte(Hw(), 100, 0xA2, &byte), TOLVA_SUCCESS);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);

    // The firmware holding the bus: nothing moves on it.
    const uint64_t reads = Counter("tolva.i2c.read");
    SetDeviceRegister(PavilBus, SwFwSync, 0x2 << FirmwareShift);
    EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), 0, &byte), TOLVA_ERR_SWFW_SYNC);
    SetDeviceRegister(PavilBus, SwFwSync, 0x2 << FirmwareShift);
    EXPECT_EQ(tolva_write_i2c_eeprom(Hw(), 100, 1), TOLVA_ERR_SWFW_SYNC);
    EXPECT_EQ(Counter("tolva.i2c.read"), reads);
    SetDeviceRegister(PavilBus, SwFwSync, 0);
    EXPECT_EQ(tolva_read_i2c_byte_unlocked(Hw(), 100, 0xA0, &byte), TOLVA_SUCCESS);
    EXPECT_EQ(byte, 0x5A);
}

// A byte read without an answer tries the limit plus one times: 11 before Penko, and on
// the first look for a module; 4 on Penko otherwise. The write tries twice.
TEST_F(TolvaPhyTest, ReadRetriesWithoutAModule)
{
    Module("absent");
    Hw()->phy.phy_semaphore_mask = 0x2;
    struct Case {
        const char* Name;
        uint32_t MacType;
        uint8_t Offset;
        uint32_t SfpType;
        uint64_t Attempts;
    };
    const Case cases[] = {
        {"pavil, first look", tolva_mac_pavil, 0, tolva_sfp_type_not_present, 11},
        {"pavil, offset 1", tolva_mac_pavil, 1, tolva_sfp_type_not_present, 11},
        {"Penko, offset 1", tolva_mac_Penko, 1, tolva_sfp_type_not_present, 4},
        {"Penko, first look", tolva_mac_Penko, 0, tolva_sfp_type_not_present, 11},
        {"Penko, a module known", tolva_mac_Penko, 0, tolva_sfp_type_srlr_core0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Hw()->mac.type = c.MacType;
        Hw()->phy.sfp_type = c.SfpType;
        const uint64_t unanswered = Counter("tolva.i2c.unanswered");
        uint8_t byte = 0xEE;
        EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), c.Offset, &byte), TOLVA_ERR_I2C);
        EXPECT_EQ(byte, 0);
        EXPECT_EQ(Counter("tolva.i2c.unanswered"), unanswered + c.Attempts);
        EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
    }
    Hw()->mac.type = tolva_mac_pavil;
    const uint64_t unanswered = Counter("tolva.i2c.unanswered");
    EXPECT_EQ(tolva_write_i2c_eeprom(Hw(), 1, 1), TOLVA_ERR_I2C);
    EXPECT_EQ(Counter("tolva.i2c.unanswered"), unanswered + 2);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
}

// The combined access sends the register in two bytes and a one's-complement checksum:
// written to the module's page they land as data bytes one can read back.
TEST_F(TolvaPhyTest, CombinedAccessBytes)
{
    EXPECT_EQ(tolva_ones_comp_byte_add(0xF0, 0x20), 0x11);
    Hw()->phy.phy_semaphore_mask = 0x2;
    const auto byteAt = [&](uint8_t Offset) {
        uint8_t value = 0;
        EXPECT_EQ(tolva_read_i2c_eeprom(Hw(), Offset, &value), TOLVA_SUCCESS);
        return value;
    };
    uint16_t value = 0;
    EXPECT_EQ(tolva_read_i2c_combined_generic_int(Hw(), 0xA0, 0x1234, &value, true), TOLVA_SUCCESS);
    EXPECT_EQ(byteAt(0x25), 0x34);  // offset 0x25, then the second byte and the checksum
    EXPECT_EQ(byteAt(0x26), 0xA6);
    EXPECT_EQ(tolva_write_i2c_combined_generic_int(Hw(), 0xA0, 0x1234, 0xBEEF, true), TOLVA_SUCCESS);
    EXPECT_EQ(byteAt(0x24), 0x34);
    EXPECT_EQ(byteAt(0x25), 0xBE);
    EXPECT_EQ(byteAt(0x26), 0xEF);
    const uint8_t sum = tolva_ones_comp_byte_add(tolva_ones_comp_byte_add(0x24, 0x34), tolva_ones_comp_byte_add(0xBE, 0xEF));
    EXPECT_EQ(byteAt(0x27), static_cast<uint8_t>(~sum));
    // The read gives the two bytes after the checksum the target was sent.
    EXPECT_EQ(tolva_read_i2c_combined_generic_int(Hw(), 0xA0, 0x0000, &value, false), TOLVA_SUCCESS);
    EXPECT_EQ(byteAt(0x02), 0xFE);  // offset 1, the second byte 0 at 1, the checksum at 2
    EXPECT_EQ(value, byteAt(0x03) << 8 | byteAt(0x04));
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);

    Module("absent");
    EXPECT_EQ(tolva_read_i2c_combined_generic_int(Hw(), 0xA0, 0x1234, &value, true), TOLVA_ERR_I2C);
    EXPECT_EQ(tolva_write_i2c_combined_generic_int(Hw(), 0xA0, 0x1234, 1, true), TOLVA_ERR_I2C);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
}

// ---- modules ----

uint32_t QsfpMedia(tolva_hw*) { return tolva_media_type_fiber_qsfp; }

TEST_F(TolvaPhyTest, ModulesClassified)
{
    struct Case {
        const char* Kind;
        uint8_t Port;
        bool Qsfp;
        bool AllowUnsupported;
        int32_t Status;
        uint32_t SfpType, PhyType;
        uint8_t Multispeed;
        uint64_t Layer;
    };
    const Case cases[] = {
        {"sr_sx", 0, false, false, TOLVA_SUCCESS, 5, tolva_phy_sfp_korva, 1, 0x40},
        {"sr_sx", 1, false, false, TOLVA_SUCCESS, 6, tolva_phy_sfp_korva, 1, 0x40},
        {"lr", 0, false, false, TOLVA_SUCCESS, 5, tolva_phy_sfp_korva, 0, 0x10},
        {"er", 1, false, false, TOLVA_SUCCESS, 16, tolva_phy_sfp_unknown, 0, 0},
        {"da_passive", 0, false, false, TOLVA_SUCCESS, 3, tolva_phy_sfp_passive_tyco, 0, 0x8},
        {"da_active", 1, false, false, TOLVA_SUCCESS, 8, tolva_phy_sfp_finisar_active, 0, 0x2000},
        {"1g_t", 0, false, false, TOLVA_SUCCESS, 9, tolva_phy_sfp_unknown, 0, 0x2},
        {"1g_sx", 0, false, false, TOLVA_SUCCESS, 11, tolva_phy_sfp_avago, 0, 0x4000},
        {"unsupported", 0, false, false, TOLVA_ERR_SFP_NOT_SUPPORTED, 5, tolva_phy_sfp_unsupported, 0, 0},
        {"unsupported", 0, false, true, TOLVA_SUCCESS, 5, tolva_phy_sfp_unknown, 0, 0x40},
        {"not_sfp", 0, false, false, TOLVA_ERR_SFP_NOT_SUPPORTED, 0xFFFF, tolva_phy_sfp_unsupported, 0, 0},
        {"absent", 0, false, false, TOLVA_ERR_SFP_NOT_PRESENT, 0xFFFE, tolva_phy_unknown, 0, 0},
        {"qsfp_sr", 0, true, false, TOLVA_SUCCESS, 5, tolva_phy_qsfp_korva, 1, 0x40},
        {"qsfp_lr", 1, true, false, TOLVA_ERR_SFP_NOT_SUPPORTED, 6, tolva_phy_sfp_unsupported, 0, 0},
        {"qsfp_lr", 1, true, true, TOLVA_SUCCESS, 6, tolva_phy_qsfp_unknown, 0, 0x10},
        {"qsfp_da", 0, true, false, TOLVA_SUCCESS, 3, tolva_phy_qsfp_passive_unknown, 0, 0x8},
        {"qsfp_active_old", 1, true, false, TOLVA_SUCCESS, 8, tolva_phy_qsfp_active_unknown, 0, 0x2000},
        {"sr_sx", 0, true, false, TOLVA_ERR_SFP_NOT_SUPPORTED, 0xFFFF, tolva_phy_sfp_unsupported, 0, 0},
    };
    uint8_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " on port " + std::to_string(c.Port) + (c.AllowUnsupported ? ", allowed" : ""));
        if (c.Port != opened) {
            Open(c.Port);
            opened = c.Port;
        }
        if (c.Qsfp) {
            Hw()->mac.ops.get_media_type = QsfpMedia;
        }
        Hw()->phy.phy_semaphore_mask = c.Port == 0 ? 0x2 : 0x4;
        Hw()->allow_unsupported_sfp = c.AllowUnsupported ? 1 : 0;
        Module(c.Kind, c.Port);
        const int32_t status = tolva_identify_module_generic(Hw());
        EXPECT_EQ(status, c.Status);
        EXPECT_EQ(Hw()->phy.sfp_type, c.SfpType);
        EXPECT_EQ(Hw()->phy.type, c.PhyType);
        EXPECT_EQ(Hw()->phy.multispeed_fiber, c.Multispeed);
        EXPECT_EQ(Hw()->phy.sfp_setup_needed, c.SfpType < 0xFFFE ? 1 : 0);
        if (status == TOLVA_SUCCESS || c.SfpType == 0xFFFE) {
            EXPECT_EQ(tolva_get_supported_phy_sfp_layer_generic(Hw()), c.Layer);
        }
        EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
    }
}

// An active cable of the passive-cable vendor keeps the PHY kind it had.
TEST_F(TolvaPhyTest, ActiveCableOfThePassiveVendorKeepsThePhyKind)
{
    Hw()->phy.phy_semaphore_mask = 0x2;
    Module("da_active");
    EXPECT_EQ(tolva_write_i2c_eeprom(Hw(), 37, 0x00), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_write_i2c_eeprom(Hw(), 38, 0x40), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_write_i2c_eeprom(Hw(), 39, 0x76), TOLVA_SUCCESS);
    Hw()->phy.type = tolva_phy_sfp_unknown;
    EXPECT_EQ(tolva_identify_sfp_module_generic(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(Hw()->phy.type, tolva_phy_sfp_unknown);
    EXPECT_EQ(Hw()->phy.sfp_type, 7u);
}

// ---- init sequences ----

class TolvaInitSequenceTest : public TolvaPhyTest {
protected:
    void SetUp() override
    {
        TolvaPhyTest::SetUp();
        Hw()->phy.phy_semaphore_mask = 0x2;
    }
    void Words(uint16_t At, std::initializer_list<uint16_t> Values)
    {
        for (uint16_t value : Values) {
            ASSERT_EQ(tolva_write_eeprom(Hw(), At++, value), TOLVA_SUCCESS);
        }
    }
};

TEST_F(TolvaInitSequenceTest, OffsetsByModuleKind)
{
    // The list: SR/LR of port 0 and of port 1; a kind listed without data.
    Words(0x200, {0x0000, 5, 0x210, 6, 0x220, 3, 0xFFFF, 0xFFFF});
    struct Case {
        const char* Name;
        uint16_t Pointer;
        uint32_t SfpType;
        uint16_t DeviceId;
        int32_t Status;
        uint16_t List, Data;
    };
    const Case cases[] = {
        {"SR/LR port 0", 0x200, 5, 0x10FB, TOLVA_SUCCESS, 0x202, 0x210},
        {"1G SX port 0 looks up SR/LR", 0x200, 11, 0x10FB, TOLVA_SUCCESS, 0x202, 0x210},
        {"ER port 1 looks up SR/LR port 1", 0x200, 16, 0x10FB, TOLVA_SUCCESS, 0x204, 0x220},
        {"listed without data", 0x200, 3, 0x10FB, TOLVA_ERR_SFP_NOT_SUPPORTED, 0x206, 0xFFFF},
        {"not listed", 0x200, 4, 0x10FB, TOLVA_ERR_SFP_NOT_SUPPORTED, 0x207, 0},
        {"no list", 0xFFFF, 5, 0x10FB, TOLVA_ERR_SFP_NO_INIT_SEQ_PRESENT, 0xFFFF, 0},
        {"no list, zero", 0, 5, 0x10FB, TOLVA_ERR_SFP_NO_INIT_SEQ_PRESENT, 0, 0},
        {"unknown module", 0x200, 0xFFFF, 0x10FB, TOLVA_ERR_SFP_NOT_SUPPORTED, 0, 0},
        {"no module", 0x200, 0xFFFE, 0x10FB, TOLVA_ERR_SFP_NOT_PRESENT, 0, 0},
        {"0x10E1 takes no direct-attach cable", 0x200, 0, 0x10E1, TOLVA_ERR_SFP_NOT_SUPPORTED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Words(0x2B, {c.Pointer});
        Hw()->phy.sfp_type = c.SfpType;
        Hw()->device_id = c.DeviceId;
        uint16_t list = 0;
        uint16_t data = 0;
        EXPECT_EQ(tolva_get_sfp_init_sequence_offsets(Hw(), &list, &data), c.Status);
        EXPECT_EQ(list, c.List);
        EXPECT_EQ(data, c.Data);
    }
    Hw()->device_id = 0x10FB;
}

TEST_F(TolvaInitSequenceTest, NlPhyScript)
{
    PutPhy("nl", 1);
    ASSERT_EQ(tolva_identify_phy(Hw()), TOLVA_SUCCESS);
    ASSERT_EQ(Hw()->phy.type, tolva_phy_nl);
    Hw()->phy.sfp_type = 5;
    Words(0x2B, {0x200});
    Words(0x200, {0x0000, 5, 0x210, 0xFFFF});
    struct Case {
        const char* Name;
        uint16_t Last;
        int32_t Status;
    };
    const Case cases[] = {
        {"ends at EOL", 0xFFFF, TOLVA_SUCCESS},
        {"bad control value", 0xF123, TOLVA_ERR_PHY},
        {"bad control type", 0x2000, TOLVA_ERR_PHY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetPhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xC000, 0);
        SetPhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xC001, 0);
        // Skipped word, start of list, a delay, two data words from 0xC000, then the end.
        Words(0x210, {0xABCD, 0xF000, 0x0005, 0x1002, 0xC000, 0x1111, 0x2222, c.Last});
        EXPECT_EQ(tolva_reset_phy_nl(Hw()), c.Status);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xC000), 0x1111);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xC001), 0x2222);
        EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_PHY_XS, 0) & 0x8000, 0);
    }
    // A reset blocked by the management veto runs no script.
    SetDeviceRegister(PavilBus, ManagementControl, 1);
    SetPhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xC000, 0);
    EXPECT_EQ(tolva_reset_phy_nl(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(PhyRegister(TOLVA_MDIO_MMD_PMA_PMD, 0xC000), 0);
}

}  // namespace
}  // namespace tolva_phy_test

// Module 7's PHY access on a fake function: MDIO through the PHY's node record, I2C bytes
// of the module EEPROM by page, the PHY interface kept when the caller holds it, PHY flash
// ownership held across calls, and the PHY-ID EEPROM image bounds and progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_phy.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace uvo_phy_test {
namespace {

class UvoPhy : public uvomodnvm::ModuleNvmTest {
protected:
    void SetUp() override
    {
        ModuleNvmTest::SetUp();
        uvo_ext_phy_state& phy = Context->module.ext_phy;
        phy.phy_node_port = 1;
        phy.phy_node_index = 2;
        phy.phy_node_handle = 0x1234;
    }
    static std::vector<uint32_t>& Progress()
    {
        static std::vector<uint32_t> calls;
        return calls;
    }
    static void Record(uint32_t Percent) { Progress().push_back(Percent); }
    // The ID EEPROM of the second kind (write-protected by a GPIO pin), found at handle 0x77.
    void FindSecondKindIdEeprom()
    {
        uvo_ext_phy_state& phy = Context->module.ext_phy;
        phy.id_eeprom_found = 1;
        phy.id_eeprom_supported = 1;
        phy.id_eeprom_second_kind = 1;
        phy.id_eeprom_size = UVO_PHY_ID_EEPROM_SIZE;
        phy.id_eeprom_handle = 0x77;
    }
};

TEST_F(UvoPhy, MdioCarriesThePhysNodeRecordAndGivesTheToolsQueueBack)
{
    Fake.Answers[uvo_aqc_opc_read_mdio] = [](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
        *uvo_desc_byte(&Desc, 26) = 0xCD;
        *uvo_desc_byte(&Desc, 27) = 0xAB;
    };
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister16Ex(Fake.Adapter, 31, 0xF418, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xABCD);
    const uvo_aq_desc& sent = Last(uvo_aqc_opc_read_mdio)->Desc;
    EXPECT_EQ(uvo_desc_byte(&sent, 16), 1);     // port
    EXPECT_EQ(uvo_desc_byte(&sent, 17), 1);     // port valid
    EXPECT_EQ(uvo_desc_byte(&sent, 18), 0x40);  // node type
    EXPECT_EQ(uvo_desc_byte(&sent, 19), 2);     // index
    EXPECT_EQ(uvo_desc_get16(&sent, 20), 0x1234);
    EXPECT_EQ(Fake.Adapter->ExternalPhy.InterfaceOwnership, 0);

    // The caller's PHY interface stays held across the access.
    ASSERT_EQ(KelAcquirePhyInterface(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelWritePhyRegister(Fake.Adapter, 3, 7), KEL_SUCCESS);
    EXPECT_EQ(Fake.Adapter->ExternalPhy.InterfaceOwnership, 1);
    EXPECT_EQ(KelReleasePhyInterface(Fake.Adapter), KEL_SUCCESS);

    Fake.FailingOpcodes[uvo_aqc_opc_read_mdio] = 14;
    EXPECT_EQ(KelReadPhyRegister(Fake.Adapter, 2, &value), KEL_STATUS_UVO_AQ_FAILED);
    EXPECT_EQ(KelReadPhyRegister16Ex(Fake.Adapter, 32, 2, &value), KEL_INVALID_PARAMETER);
    ExpectNothingHeld();
}

TEST_F(UvoPhy, I2cBytesReadModuleEepromPagesOrTheBusAddress)
{
    struct Case {
        uint8_t Address;
        uint8_t BusAddress;  // as the command carries it (7-bit)
        uint8_t Page;
    };
    for (const Case& c : {Case{3, 0x50, 3}, Case{0, 0x50, 0}, Case{0xA2, 0x51, 0}}) {
        uint8_t value = 0;
        EXPECT_EQ(KelReadI2CByte(Fake.Adapter, 0x14, c.Address, &value), KEL_SUCCESS);
        const uvo_aq_desc& sent = Last(uvo_aqc_opc_sff_eeprom)->Desc;
        EXPECT_EQ(uvo_desc_get16(&sent, 18) & 0x7FF, c.BusAddress) << int(c.Address);
        EXPECT_EQ(uvo_desc_get16(&sent, 20), 0x14);
        EXPECT_EQ(uvo_desc_byte(&sent, 23), c.Page);
    }
    Fake.FailingOpcodes[uvo_aqc_opc_sff_eeprom] = 14;
    uint8_t value = 0;
    EXPECT_EQ(KelReadI2CEeprom8(Fake.Adapter, 0, &value), KEL_STATUS_UVO_AQ_FAILED);
    ExpectNothingHeld();
}

TEST_F(UvoPhy, PhyFlashOwnershipHoldsTheNvmUntilItsRelease)
{
    ASSERT_EQ(KelAcquirePhyFlashOwnership(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(Context->module.nvm_owned, 1);
    EXPECT_EQ(Context->module.tools_q_holds, 1);
    EXPECT_EQ(Context->module.ext_phy.phy_flash_owned, 1);
    ASSERT_EQ(KelReleasePhyFlashOwnership(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(Context->module.ext_phy.phy_flash_owned, 0);
    ExpectNothingHeld();

    // A refused NVM resource gives the Tools queue back at once.
    Fake.Answers[uvomodnvm::OPC_REQUEST_RESOURCE] = [](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
        Desc.retval = 1;
        Desc.params.res_owner.timeout = 0;
    };
    Fake.Commands.clear();
    EXPECT_EQ(KelAcquirePhyFlashOwnership(Fake.Adapter), KEL_STATUS_UVO_NVM_REFUSED);
    ExpectNothingHeld(false);
}

TEST_F(UvoPhy, IdEepromImagesAreBoundedAndReportProgress)
{
    std::vector<uint8_t> image(4097, 0x5A);
    // No reference handle yet.
    EXPECT_EQ(_KelUvoWritePhyIdNvmImage(Fake.Adapter, image.data(), 16, nullptr), KEL_INVALID_PARAMETER);
    uvo_ext_phy_state& phy = Context->module.ext_phy;
    phy.id_eeprom_found = 1;
    phy.id_eeprom_supported = 1;
    phy.id_eeprom_size = UVO_PHY_ID_EEPROM_SIZE;
    phy.id_eeprom_handle = 0x77;
    Fake.Commands.clear();
    EXPECT_EQ(_KelUvoWritePhyIdNvmImage(Fake.Adapter, image.data(), 4097, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_write_i2c), 0u);

    struct Case {
        uint32_t Count;
        size_t Calls;
    };
    for (const Case& c : {Case{15, 15}, Case{200, 10}}) {
        Progress().clear();
        Fake.Commands.clear();
        EXPECT_EQ(_KelUvoWritePhyIdNvmImage(Fake.Adapter, image.data(), c.Count, Record), KEL_SUCCESS);
        EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_write_i2c), c.Count);
        EXPECT_EQ(Progress().size(), c.Calls);
    }
    const uvo_aq_desc& sent = Last(uvo_aqc_opc_write_i2c)->Desc;
    EXPECT_EQ(uvo_desc_byte(&sent, 18), 0x47);
    EXPECT_EQ(uvo_desc_get16(&sent, 20), 0x77);
    EXPECT_EQ(uvo_desc_get16(&sent, 22), 199);  // the register is the byte's offset
    EXPECT_EQ(uvo_desc_byte(&sent, 24), 0x11);

    Fake.FailingOpcodes[uvo_aqc_opc_write_i2c] = 14;
    EXPECT_EQ(_KelUvoWritePhyIdNvmImage(Fake.Adapter, image.data(), 4, nullptr), KEL_STATUS_UVO_I2C_WRITE_FAILED);
    Fake.FailingOpcodes[uvo_aqc_opc_read_i2c] = 14;
    EXPECT_EQ(_KelUvoReadPhyIdNvmImage(Fake.Adapter, image.data(), 4, nullptr), KEL_STATUS_UVO_I2C_READ_FAILED);
    ExpectNothingHeld();
}

// The GPIO services a write-protected EEPROM's image write uses, as a module would answer.
std::vector<bool>& PinWrites()
{
    static std::vector<bool> writes;
    return writes;
}
KEL_STATUS FoundPin(KEL_ADAPTER_HANDLE, uint16_t, uint8_t NodeType, uint8_t Function, uint16_t* Controller,
                    uint8_t* Pin)
{
    EXPECT_EQ(NodeType, 0x48);
    EXPECT_EQ(Function, 11);
    *Controller = 0x1234;
    *Pin = 3;
    return KEL_SUCCESS;
}
KEL_STATUS ProtectedPin(KEL_ADAPTER_HANDLE, uint16_t, uint8_t, bool* Value)
{
    *Value = true;
    return KEL_SUCCESS;
}
KEL_STATUS UnreadablePin(KEL_ADAPTER_HANDLE, uint16_t, uint8_t, bool*) { return KEL_STATUS_NOT_IMPLEMENTED; }

KEL_STATUS RecordPin(KEL_ADAPTER_HANDLE, uint16_t Controller, uint8_t Pin, bool Value)
{
    EXPECT_EQ(Controller, 0x1234);
    EXPECT_EQ(Pin, 3);
    PinWrites().push_back(Value);
    return KEL_SUCCESS;
}

TEST_F(UvoPhy, AWriteProtectedIdEepromIsUnprotectedForTheImageAndProtectedAgain)
{
    FindSecondKindIdEeprom();
    const std::vector<uint8_t> image(8, 0xA5);
    // A protection pin that cannot be read cannot be handled: nothing is written.
    Fake.Adapter->Operations.KelGetGpioNode = FoundPin;
    Fake.Adapter->Operations.KelGetGpioPinValue = UnreadablePin;
    Fake.Commands.clear();
    EXPECT_EQ(_KelUvoWritePhyIdNvmImage(Fake.Adapter, image.data(), 8, nullptr), 0xC86A0003u);
    EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_write_i2c), 0u);
    ExpectNothingHeld();

    Fake.Adapter->Operations.KelGetGpioNode = FoundPin;
    Fake.Adapter->Operations.KelGetGpioPinValue = ProtectedPin;
    Fake.Adapter->Operations.KelSetGpioPinValue = RecordPin;
    PinWrites().clear();
    EXPECT_EQ(_KelUvoWritePhyIdNvmImage(Fake.Adapter, image.data(), 8, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_write_i2c), 8u);
    EXPECT_EQ(uvo_desc_byte(&Last(uvo_aqc_opc_write_i2c)->Desc, 18), 0x48);
    EXPECT_EQ(PinWrites(), (std::vector<bool>{false, true})) << "cleared, then restored";
    ExpectNothingHeld();
}

// The same write through the module's own GPIO slots: the pin is looked up in the netlist,
// read, cleared before the first byte and set again after the last.
TEST_F(UvoPhy, TheIdEepromImageWriteDrivesItsProtectionPinThroughTheGpioSlots)
{
    FindSecondKindIdEeprom();
    Fake.Answers[uvo_aqc_opc_get_link_topo_pin] = [](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
        uvo_desc_put16(&Desc, 20, 0x0310);
        *uvo_desc_byte(&Desc, 23) = 3;
    };
    Fake.Answers[uvo_aqc_opc_get_gpio] = [](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
        *uvo_desc_byte(&Desc, 19) = 1;  // protected
    };
    Fake.Commands.clear();
    const std::vector<uint8_t> image(8, 0x5A);
    ASSERT_EQ(KelWritePhyIdNvmImage(Fake.Adapter, image.data(), 8, nullptr), KEL_SUCCESS);
    const uvo_aq_desc& lookup = Last(uvo_aqc_opc_get_link_topo_pin)->Desc;
    EXPECT_EQ(uvo_desc_byte(&lookup, 18), 0x48) << "the image node";
    EXPECT_EQ(uvo_desc_get16(&lookup, 20), 0x77);
    std::string order;  // P pin set (its value), W an image byte
    for (const uvoitest::Command& command : Fake.Commands) {
        const uint16_t opcode = uvo_desc_get16(&command.Desc, 2);
        if (opcode == uvo_aqc_opc_set_gpio) {
            EXPECT_EQ(uvo_desc_get16(&command.Desc, 16), 0x0310);
            EXPECT_EQ(uvo_desc_byte(&command.Desc, 18), 3);
            order += uvo_desc_byte(&command.Desc, 19) != 0 ? "P1" : "P0";
        } else if (opcode == uvo_aqc_opc_write_i2c) {
            order += 'W';
        }
    }
    EXPECT_EQ(order, "P0WWWWWWWWP1");
    ExpectNothingHeld();
}

TEST_F(UvoPhy, ProgrammableWhenTheCapabilitiesListThePhysPart)
{
    Context->module.phy_node_part_number = 0x32;
    EXPECT_EQ(_KelUvoGetPhyProgrammingMode(Fake.Adapter), 2u);
    uvo_aqc_list_caps_elem image = uvoitest::Capability(0x0081, 1);
    image.phys_id = (0x32u << 8) | 0x2;  // part number, programmable
    Fake.DeviceCaps = {image};
    bool programmable = false;
    EXPECT_EQ(_KelUvoIsPhyProgrammable(Fake.Adapter, &programmable), KEL_SUCCESS);
    EXPECT_TRUE(_KelUvoCanUpdatePhyFirmware(Fake.Adapter));
    Context->module.phy_node_part_number = 0x31;
    EXPECT_FALSE(_KelUvoCanUpdatePhyFirmware(Fake.Adapter));
    ExpectNothingHeld();
}

}  // namespace
}  // namespace uvo_phy_test

// Module 7's I2C write slots on a fake function, through the public dispatchers: a module
// EEPROM byte by page or a bus address, sent with the write bit and the value.
#include <gtest/gtest.h>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "kel/src/kelapi.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace uvo_phy_slots_test {
namespace {

class UvoPhySlots : public uvomodnvm::ModuleNvmTest {};

TEST_F(UvoPhySlots, I2cWritesCarryTheWriteBitAndTheValue)
{
    struct Case {
        const char* Name;
        uint8_t Address;     // as the caller gives it: a page below 5, else the bus address
        uint8_t BusAddress;  // as the command carries it (7-bit)
        uint8_t Page;
        bool Eeprom8;        // through KelWriteI2CEeprom8 (the module EEPROM, page 0)
    };
    for (const Case& c : {Case{"page 2 of the module EEPROM", 2, 0x50, 2, false},
                          Case{"bus address 0xA2", 0xA2, 0x51, 0, false},
                          Case{"the module EEPROM's byte", 0xA0, 0x50, 0, true}}) {
        SCOPED_TRACE(c.Name);
        const KEL_STATUS status =
            c.Eeprom8 ? KelWriteI2CEeprom8(Fake.Adapter, 0x7E, 0x5A) : KelWriteI2CByte(Fake.Adapter, 0x7E, c.Address, 0x5A);
        ASSERT_EQ(status, KEL_SUCCESS);
        const uvoitest::Command* sent = Last(uvo_aqc_opc_sff_eeprom);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(uvo_desc_get16(&sent->Desc, 18) & 0x87FF, 0x8000 | c.BusAddress) << "the write bit and the bus address";
        EXPECT_EQ(uvo_desc_get16(&sent->Desc, 20), 0x7E);
        EXPECT_EQ(uvo_desc_byte(&sent->Desc, 23), c.Page);
        ASSERT_EQ(sent->Data.size(), 1u);
        EXPECT_EQ(sent->Data[0], 0x5A);
    }
    Fake.FailingOpcodes[uvo_aqc_opc_sff_eeprom] = 14;
    EXPECT_EQ(KelWriteI2CByte(Fake.Adapter, 0, 0xA0, 1), KEL_STATUS_UVO_AQ_FAILED);
    ExpectNothingHeld();
}

}  // namespace
}  // namespace uvo_phy_slots_test

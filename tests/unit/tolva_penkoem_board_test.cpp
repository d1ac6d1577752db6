// The embedded Penko boards brought up as a caller brings them up: the Penko firmware's
// Shadow RAM behind both variants (the second at its own register offsets), the
// side-band fabric to the internal PHY with its faults, and the retimer reached by
// combined I2C accesses.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_penkoem.h"
#include "kel/src/kelapi.h"
#include "tests/unit/tolva_penkoem_fixture.h"

namespace tolva_penkoem_board_test {
namespace {

using namespace tolvatest;

TEST_F(TolvaPenkoEmTest, BoardsComeUpOnThePenkoFirmware)
{
    struct Case {
        uint8_t Board, Port;
        uint64_t MacCode;
        uint32_t MacType;
        uint32_t FirmwareStatus;  // where the variant's driver reads it
    };
    const Case cases[] = {
        {FirstVariantBoard, 0, 0x30005, tolva_mac_PenkoEM_x, 0x10148},
        {FirstVariantBoard, 1, 0x30005, tolva_mac_PenkoEM_x, 0x10148},
        {SecondVariantBoard, 0, 0x30006, tolva_mac_PenkoEM_a, 0x15F74},
        {SecondVariantBoard, 1, 0x30006, tolva_mac_PenkoEM_a, 0x15F74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "board " << int{c.Board} << " port " << int{c.Port});
        OpenBoard(c.Board, c.Port, 0, {}, 0x20000000);  // with the EEPROM services
        EXPECT_EQ(Handle->MacType, c.MacCode);
        EXPECT_EQ(Hw()->mac.type, c.MacType);
        EXPECT_EQ(Hw()->bus.lan_id, c.Port);
        EXPECT_NE(Reg(c.FirmwareStatus) & 0x8000u, 0u);  // the firmware is valid
        std::vector<uint16_t> shadow;
        std::string error;
        ASSERT_TRUE(sim::ReadTolvaEeprom(Session(), Port(), &shadow, &error)) << error;
        uint32_t words = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);  // settles the EEPROM's description
        uint16_t word = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, 0x81, &word), KEL_SUCCESS);  // the port's station address
        EXPECT_EQ(word, shadow[0x81]);
        EXPECT_NE(word, 0xFFFF);
        ExpectSyncFree();
        StopHost();
    }
}

// A read and a write of the internal PHY: port 1's registers 0x4000 above port 0's, KX4
// on its own target; the fabric's error (with its completion code) and a fabric that
// stays busy fail the access, write nothing and give both PHY resources back.
TEST_F(TolvaPenkoEmTest, SidebandAccessAndItsFaults)
{
    struct Case {
        const char* Name;
        uint8_t Board, Port;
        uint32_t Register, Target;
        uint8_t ErrorCode;
        bool Busy;
        int32_t Status;
    };
    const Case cases[] = {
        {"KR port 0", FirstVariantBoard, 0, 0x4B00, 0, 0, false, TOLVA_SUCCESS},
        {"KR port 1", FirstVariantBoard, 1, 0x8B00, 0, 0, false, TOLVA_SUCCESS},
        {"KX4", FirstVariantBoard, 0, 0x004C, 2, 0, false, TOLVA_SUCCESS},
        {"second variant", SecondVariantBoard, 1, 0x9054, 0, 0, false, TOLVA_SUCCESS},
        {"no such target", FirstVariantBoard, 0, 0x4B00, 5, 0, false, TOLVA_ERR_PHY},
        {"completion error", SecondVariantBoard, 0, 0x4B00, 0, 0x05, false, TOLVA_ERR_PHY},
        {"busy", FirstVariantBoard, 0, 0x4B00, 0, 0, true, TOLVA_ERR_PHY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OpenBoard(c.Board, c.Port);
        SetInternalPhy(c.Target, c.Register, 0x11110000);
        PortKnobs().SidebandErrorCode = c.ErrorCode;
        PortKnobs().SidebandBusyStuck = c.Busy;
        const uint64_t writes = Counter("tolva.penkoem.sideband_writes");
        EXPECT_EQ(tolva_write_cyvra_sb_reg(Hw(), c.Register, c.Target, 0x00C0FFEE), c.Status);
        uint32_t value = 0x5A5A5A5A;
        EXPECT_EQ(tolva_read_cyvra_sb_reg(Hw(), c.Register, c.Target, &value), c.Status);
        const bool done = c.Status == TOLVA_SUCCESS;
        EXPECT_EQ(value, done ? 0x00C0FFEEu : 0x5A5A5A5Au);
        EXPECT_EQ(InternalPhy(c.Target, c.Register), done ? 0x00C0FFEEu : 0x11110000u);
        EXPECT_EQ(Counter("tolva.penkoem.sideband_writes"), writes + (done ? 1 : 0));
        ExpectSyncFree();
        StopHost();
    }
}

// The retimer of the first variant answers combined accesses at its I2C address; what is
// written reads back and is the simulator's.
TEST_F(TolvaPenkoEmTest, RetimerRegistersOverCombinedI2c)
{
    OpenBoard(FirstVariantBoard, 1);
    ASSERT_EQ(Hw()->link.addr, 0xBE);
    for (const auto& [reg, value] : std::vector<std::pair<uint16_t, uint16_t>>{{0x12B0, 0x0009}, {0x1AAD, 0x8000}}) {
        SCOPED_TRACE(reg);
        EXPECT_EQ(tolva_write_link(Hw(), Hw()->link.addr, reg, value), TOLVA_SUCCESS);
        uint16_t read = 0;
        EXPECT_EQ(tolva_read_link(Hw(), Hw()->link.addr, reg, &read), TOLVA_SUCCESS);
        EXPECT_EQ(read, value);
        EXPECT_EQ(Retimer(reg), value);
    }
    EXPECT_EQ(Counter("tolva.penkoem.retimer_bad_checksums"), 0u);
    ExpectSyncFree();
}

}  // namespace
}  // namespace tolva_penkoem_board_test

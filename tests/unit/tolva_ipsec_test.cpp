// Module 3's IPsec associations through the IPsec offload mode on the simulated pavil:
// the stored associations reach the device's receive tables (one IP entry shared by the
// associations of one address, the SPI entries pointing at it, the key entries with their
// mode) and the engines turn on; deleting the associations of an address one by one keeps
// its IP entry until the last one goes. The first generation has no IPsec.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/tolva_ipsec.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "sim/tolva/tolva_ipsec.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_ipsec_test {
namespace {

using namespace tolvatest;

constexpr uint32_t ModeIpSec = 0x8000;
constexpr uint8_t PavekBus = 0x20;

KEL_TOLVA_IPSEC_ENTRY Association(uint32_t Address, uint32_t Spi, uint32_t Protocol, uint8_t Operation)
{
    KEL_TOLVA_IPSEC_ENTRY entry{};
    entry.Key[0] = Spi | 1;
    entry.Key[3] = 0x44;
    entry.Salt = 0x55;
    entry.Address[0] = Address;
    entry.Spi = Spi;
    entry.Protocol = Protocol;
    entry.Operation = Operation;
    return entry;
}

class TolvaIpSecTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        OpenWithEeprom(PavilBus);
    }
    // Stores the associations (the rest of the table empty) and turns the mode on.
    KEL_STATUS Program(const std::vector<KEL_TOLVA_IPSEC_ENTRY>& Entries, bool ClearFirst)
    {
        std::vector<KEL_IPSEC_SA> table(KelGetIpSecSaTableSize(Handle));
        std::memcpy(table.data(), Entries.data(), Entries.size() * sizeof(KEL_TOLVA_IPSEC_ENTRY));
        KEL_IPSEC_CONFIGURATION config{};
        config.Associations = table.data();
        config.Flags[0] = 1;
        config.Flags[1] = 1;
        config.Reserved[0] = ClearFirst ? 1 : 0;
        EXPECT_EQ(KelSetIpSecConfiguration(Handle, &config), KEL_SUCCESS);
        EXPECT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        return KelSetOffloadMode(Handle, ModeIpSec);
    }
    uint32_t RxWord(uint32_t Table, uint32_t Index, uint32_t Word)
    {
        uint32_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(
            Session(), Device(PavilBus),
            [&](sim::SimDeviceVisit& V) { value = sim::TolvaIpSecRxWord(V, Table, Index, Word); }, &error))
            << error;
        return value;
    }
};

TEST_F(TolvaIpSecTest, AssociationsShareTheirAddressEntry)
{
    constexpr uint32_t First = 0x0A000001;   // 10.0.0.1
    constexpr uint32_t Second = 0x0A000002;  // 10.0.0.2
    ASSERT_EQ(Program({Association(First, 0x100, 2, 0), Association(First, 0x200, 1, 0),
                       Association(Second, 0x300, 0, 0)},
                      true),
              KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8800), 4u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8808), 21u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8900) & 1, 1u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8E00) & 1, 1u);
    EXPECT_EQ(RxWord(2, 0, 0), 0x0100000Au);
    EXPECT_EQ(RxWord(2, 1, 0), 0x0200000Au);
    struct Spi {
        uint32_t Value;
        uint32_t Ip;
        uint32_t Mode;
    };
    const Spi expected[] = {{0x100, 0, 0xD}, {0x200, 0, 0x5}, {0x300, 1, 0x1}};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RxWord(4, i, 0), __builtin_bswap32(expected[i].Value));
        EXPECT_EQ(RxWord(4, i, 1), expected[i].Ip);
        EXPECT_EQ(RxWord(6, i, 0), (expected[i].Value | 1));
        EXPECT_EQ(RxWord(6, i, 5), expected[i].Mode);
    }

    // Deleting the first association of 10.0.0.1 keeps its IP entry; the second clears it.
    ASSERT_EQ(Program({Association(First, 0x100, 2, 1)}, false), KEL_SUCCESS);
    EXPECT_EQ(RxWord(4, 0, 0), 0u);
    EXPECT_EQ(RxWord(6, 0, 0), 0u);
    EXPECT_EQ(RxWord(2, 0, 0), 0x0100000Au);
    ASSERT_EQ(Program({Association(First, 0x200, 1, 1)}, false), KEL_SUCCESS);
    EXPECT_EQ(RxWord(4, 1, 0), 0u);
    EXPECT_EQ(RxWord(2, 0, 0), 0u);
    EXPECT_EQ(RxWord(4, 2, 0), __builtin_bswap32(0x300u)) << "the other address keeps its association";

    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8900) & 1, 0u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8E00) & 1, 0u);

    ASSERT_EQ(Initialize(PavekBus, 0, 0x20000000), KEL_SUCCESS);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeIpSec), 0xC86A2026u);
}

}  // namespace
}  // namespace tolva_ipsec_test

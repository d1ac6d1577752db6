// Module 3's small diagnostic services through their dispatchers on the simulated
// adapters: time stamps and the increment's trim, wake-up registers, the FCoE and BCN
// filters, the IPsec table size and the port index, by generation.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_diag_services_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;

class TolvaDiagServicesTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
};

// A stamp is read while its valid bit is set, low word then high; without it the answer
// says there is none.
TEST_F(TolvaDiagServicesTest, TimestampsAndIncrementTrim)
{
    OpenWithEeprom(PavilBus);
    uint64_t stamp = 1;
    EXPECT_EQ(KelGetTxTimestamp(Handle, &stamp), 0xC86A2030u);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(KelClearRxTimestamp(Handle), 0xC86A2030u);
    StoreDeviceRegister(PavilBus, 0x8C00, 1);
    SetDeviceRegister(PavilBus, 0x8C04, 0x11);
    SetDeviceRegister(PavilBus, 0x8C08, 0x22);
    StoreDeviceRegister(PavilBus, 0x5188, 1);
    SetDeviceRegister(PavilBus, 0x51E8, 0x33);
    SetDeviceRegister(PavilBus, 0x51A4, 0x44);
    ASSERT_EQ(KelGetTxTimestamp(Handle, &stamp), KEL_SUCCESS);
    EXPECT_EQ(stamp, 0x2200000011u);
    ASSERT_EQ(KelGetRxTimestamp(Handle, &stamp), KEL_SUCCESS);
    EXPECT_EQ(stamp, 0x4400000033u);
    // Reading a stamp's high half freed its latch; a clear frees a new one once.
    EXPECT_EQ(KelClearTxTimestamp(Handle), 0xC86A2030u);
    StoreDeviceRegister(PavilBus, 0x8C00, 1);
    EXPECT_EQ(KelClearTxTimestamp(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelClearTxTimestamp(Handle), 0xC86A2030u);

    struct Trim {
        uint64_t Period;
        int64_t Adjustment;
        uint32_t Increment;
    };
    for (const Trim& t : {Trim{10, 1, 0x100006E}, Trim{0, -1, 0x1000001}, Trim{1, -5, 0x1000001}}) {
        SetDeviceRegister(PavilBus, 0x8C14, 0x1000064);
        ASSERT_EQ(KelAdjustTimeIncrement(Handle, t.Period, static_cast<uint64_t>(t.Adjustment)), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(PavilBus, 0x8C14), t.Increment) << t.Period << " " << t.Adjustment;
    }
}

TEST_F(TolvaDiagServicesTest, WakeUpFcoeAndBcnFilters)
{
    OpenWithEeprom(PavilBus);
    ASSERT_EQ(KelSetWakeUpFilterControl(Handle, 0x12), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x5808), 0x12u);
    SetDeviceRegister(PavilBus, 0x5810, 0x5);
    uint32_t status = 0xDEAD;
    ASSERT_EQ(KelGetWakeUpStatus(Handle, &status), KEL_SUCCESS);
    EXPECT_EQ(status, 0u) << "only arriving frames set the status; a write clears the bits it names";

    ASSERT_EQ(KelEnableRxFcoeFiltering(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0xED10 + 4 * 7), 7u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x5130), 0x88008906u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0xED00), 1u);
    EXPECT_EQ(KelEnableRxFcoeFiltering(Handle, false), 1u) << "the disable answers 1 after clearing";
    EXPECT_EQ(DeviceRegister(PavilBus, 0xED10 + 4 * 7), 0u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0xED00), 0u);

    // Filter 9 of 8 is filter 1; the BCN ether type turns the tag insertion on.
    ASSERT_EQ(KelSetupBcnFilter(Handle, 3, 9, 0x8886, 1), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x512C), 0x90008886u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0xEC04), 0x80030000u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x8B00) & 0x88860000, 0x88860000u);
    ASSERT_EQ(KelSetupBcnFilter(Handle, 3, 9, 0x8886, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x512C), 0u);

    EXPECT_EQ(KelGetIpSecSaTableSize(Handle), 1024u);
    EXPECT_EQ(KelGetIpSecSaCount(Handle), 1u) << "the default test association loaded at initialisation";
    uint32_t index = 0;
    ASSERT_EQ(KelGetPortIndex(Handle, 7, &index), KEL_SUCCESS);
    EXPECT_EQ(index, 7u);

    ASSERT_EQ(Initialize(PavekBus, 0, 0x20000000), KEL_SUCCESS);
    EXPECT_EQ(KelSetupBcnFilter(Handle, 3, 9, 0x8886, 1), 0xC86A0003u);
    EXPECT_EQ(KelGetIpSecSaTableSize(Handle), 0u);
    uint64_t stamp = 0;
    EXPECT_EQ(KelGetTxTimestamp(Handle, &stamp), 0xC86A0003u);
}

}  // namespace
}  // namespace tolva_diag_services_test

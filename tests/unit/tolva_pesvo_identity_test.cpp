// The newest module-3 model's identity on the simulated adapter of the mixed host: the
// PCIe serial number of each function from the capability at dword 82, the end of
// manufacturing, and the blank-flash adapter MAC slots reaching the LAN address of the
// MAC-address services.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module3/tolva_pesvo_blank.h"
#include "adapters/module3/tolva_pesvo_device_info.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_pesvo_board_fixture.h"

namespace tolva_pesvo_identity_test {
namespace {

using namespace tolvatest;

class PesvoIdentityTest : public PesvoBoardTest {};

TEST_F(PesvoIdentityTest, SerialNumberPerFunction)
{
    for (uint8_t function : {0, 1}) {
        SCOPED_TRACE(function);
        Open(function);
        uint64_t serial = 0;
        ASSERT_EQ(KelReadDeviceSerialNumber(Handle, &serial), KEL_SUCCESS);
        EXPECT_EQ(serial, 0x00A0C9FFFE180000ull | function);
        EXPECT_EQ(KelReadDeviceSerialNumber(Handle, nullptr), KEL_INVALID_PARAMETER);
        EXPECT_EQ(_KelPesvoReadDeviceSerialNumber(nullptr, &serial), KEL_STATUS_ADAPTER_HANDLE_INVALID);
        StopHost();
    }
}

// Another model's function keeps its serial number where its own slot reads it: the
// capability at dword 82 is not there.
TEST_F(PesvoIdentityTest, SerialNumberCapabilityElsewhereIsRefused)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PemraBus, 0, 0x20000000), KEL_SUCCESS);
    uint64_t serial = 0;
    EXPECT_EQ(_KelPesvoReadDeviceSerialNumber(Handle, &serial), 0xC86A4008u);
}

// The end of manufacturing is the factory settings' word at byte 4 (the flash is made
// once per host, so each state has its own).
class PesvoEndOfManufacturingTest : public PesvoBoardTest, public testing::WithParamInterface<bool> {};

TEST_P(PesvoEndOfManufacturingTest, FactorySettingsWord)
{
    const bool ended = GetParam();
    Open([&](sim::SimPesvoKnobs& K) { K.EomDone = ended; });
    bool done = !ended;
    ASSERT_EQ(KelIsEomDone(Handle, &done), KEL_SUCCESS);
    EXPECT_EQ(done, ended);
    ExpectToolsFree();
}
INSTANTIATE_TEST_SUITE_P(States, PesvoEndOfManufacturingTest, testing::Bool());

TEST_F(PesvoIdentityTest, AdapterMacSlotsReachTheLanAddress)
{
    Open(1);
    std::array<uint8_t, 6> mac{0x00, 0xA0, 0xC9, 0x12, 0x34, 0x56};
    ASSERT_EQ(_KelPesvoSetAdapterMacAddress(Handle, 0, mac.data()), KEL_SUCCESS);
    std::array<uint8_t, 6> lan{};
    ASSERT_EQ(KelReadMacAddressFromEeprom(Handle, 0, lan.data()), KEL_SUCCESS);
    EXPECT_EQ(lan, mac);
    std::array<uint8_t, 6> read{};
    ASSERT_EQ(_KelPesvoReadAdapterMacAddress(Handle, read.data()), KEL_SUCCESS);
    EXPECT_EQ(read, mac);
    EXPECT_EQ(_KelPesvoReadAdapterMacAddress(Handle, nullptr), KelReadMacAddressFromEeprom(Handle, 0, nullptr));
}

}  // namespace
}  // namespace tolva_pesvo_identity_test

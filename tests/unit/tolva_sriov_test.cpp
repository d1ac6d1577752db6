// SR-IOV on the simulated pavil and Pemra physical functions, through the public
// dispatchers: enabling N VFs (NumVFs written as a whole field, at most 64 and at most what
// the capability offers), each VF's address and pool, the VF locations the list builds,
// and disabling.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "sim/core/eeprom_registers.h"
#include "sim/sim_jx.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_sriov_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Control = 0x168;
constexpr uint32_t TotalVfs = 0x16E;
constexpr uint32_t NumVfs = 0x170;
constexpr uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }
constexpr uint32_t RarPool(uint32_t Index) { return 0x0A600 + 8 * Index; }

class TolvaSriovTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    void TearDown() override
    {
        // The count is the module's, not the adapter's: leave none behind for the next test.
        if (Handle != nullptr) {
            KelEnableVirtualDevices(Handle, 0, 0);
        }
        TolvaSimTest::TearDown();
    }
    uint16_t Config16(uint8_t Bus, uint32_t Offset)
    {
        const auto& space = sim::ConfigSpaceOf(Session(), Device(Bus));
        return static_cast<uint16_t>(space[Offset] | space[Offset + 1] << 8);
    }
    std::vector<KEL_DEVICE_LOCATION> List()
    {
        KEL_DEVICE_LOCATION probe{};
        uint32_t count = 1;
        EXPECT_EQ(KelGetVirtualFunctionList(Handle, &probe, &count), KEL_SUCCESS);
        std::vector<KEL_DEVICE_LOCATION> locations(count);
        if (count != 0) {
            EXPECT_EQ(KelGetVirtualFunctionList(Handle, locations.data(), &count), KEL_SUCCESS);
        }
        return locations;
    }
};

// Each count enables min(count, 64) VFs; every VF gets the PF's address with its number
// + 1 added to the third byte, and a pool bit while the 32-bit register has one.
TEST_F(TolvaSriovTest, EnablesTheVfsAndListsTheirLocations)
{
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    for (uint32_t count : {1u, 8u, 16u, 40u, 70u}) {
        SCOPED_TRACE(count);
        // A PF whose VFs were never set up (a reset clears the register that says so).
        SetDeviceRegister(PavilBus, 0x5818, 0);
        const uint32_t expected = count < 64 ? count : 64;
        ASSERT_EQ(KelEnableVirtualDevices(Handle, count, 1), KEL_SUCCESS);
        EXPECT_EQ(Config16(PavilBus, NumVfs), expected);
        EXPECT_EQ(Config16(PavilBus, Control) & 0x9, 0x9);

        const std::array<uint8_t, 6> pf = sim::SimStationAddress(Device(PavilBus).Mac);
        for (uint32_t vf : {0u, expected / 2, expected - 1}) {
            const uint32_t low = DeviceRegister(PavilBus, RarLow(vf + 1));
            uint32_t pfLow = 0;
            std::memcpy(&pfLow, pf.data(), 4);
            EXPECT_EQ(low, pfLow + ((vf + 1) << 16)) << "VF " << vf;
            EXPECT_EQ(DeviceRegister(PavilBus, RarLow(vf + 1) + 4) >> 31, 1u);
            // Beyond VF 31 the entry keeps the pool the address write gave it (the PF's).
            EXPECT_EQ(DeviceRegister(PavilBus, RarPool(vf + 1)), vf < 32 ? 1u << vf : 1u) << "VF " << vf;
        }

        const std::vector<KEL_DEVICE_LOCATION> locations = List();
        ASSERT_EQ(locations.size(), expected);
        for (uint32_t vf = 0; vf < expected; vf++) {
            const KEL_DEVICE_LOCATION& location = locations[vf];
            EXPECT_EQ(location.Bus, PavilBus);
            EXPECT_EQ(location.DeviceFunction, (vf * 2 + 0x180 / 8) & 0x7F);
            EXPECT_EQ(location.Marker, 0xA55A5AA5u);
            EXPECT_EQ(location.BaseDriverID & 0xFF, PavilBus);
            EXPECT_EQ(location.IsNative | location.Reserved1 << 8, 3);
            EXPECT_EQ(location.IsVirtual, 1);
        }
    }
}

// A VF past the 32-bit pool register gets no pool bit, and each such VF is traced: 40 VFs
// trace VFs 32 to 39, 32 VFs trace none.
TEST_F(TolvaSriovTest, VfsWithoutAPoolBitAreTraced)
{
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    struct Case {
        uint32_t Count;
        std::vector<std::string> Traced;
    };
    std::vector<std::string> beyond;
    for (uint32_t vf = 32; vf < 40; vf++) {
        beyond.push_back("_KelTolvaEnableVirtualDevices: no pool bit for VF " + std::to_string(vf));
    }
    const Case cases[] = {{32, {}}, {40, beyond}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Count);
        SetDeviceRegister(PavilBus, 0x5818, 0);
        std::vector<std::string> traced;
        {
            keltest::DebugLines lines(KEL_DEBUG_SHARED_CODE);
            ASSERT_EQ(KelEnableVirtualDevices(Handle, c.Count, 1), KEL_SUCCESS);
            // Each line after its mask and thread prefix.
            for (const std::string& line : lines.Lines) {
                if (const size_t at = line.find("_KelTolvaEnableVirtualDevices: no pool"); at != std::string::npos) {
                    traced.push_back(line.substr(at));
                }
            }
        }
        EXPECT_EQ(traced, c.Traced);
        EXPECT_EQ(DeviceRegister(PavilBus, RarPool(32)), 1u << 31) << "VF 31 keeps its bit";
        ASSERT_EQ(KelEnableVirtualDevices(Handle, 0, 0), KEL_SUCCESS);
    }
}

// A second enable replaces the count (no sum of the two), the capability's total bounds
// it, and a disable clears the VF enables and the whole NumVFs field.
TEST_F(TolvaSriovTest, NumVfsIsOneFieldBoundedByTheCapability)
{
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 8, 1), KEL_SUCCESS);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 20, 1), KEL_SUCCESS);
    EXPECT_EQ(Config16(PavilBus, NumVfs), 20);
    EXPECT_EQ(List().size(), 20u);

    ASSERT_EQ(KelEnableVirtualDevices(Handle, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(Config16(PavilBus, NumVfs), 0);
    EXPECT_EQ(Config16(PavilBus, Control) & 0x9, 0);
    EXPECT_EQ(List().size(), 0u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x11000) & 3, 0u);

    auto& space = sim::ConfigSpaceOf(Session(), Device(PavilBus));
    space[TotalVfs] = 12;
    space[TotalVfs + 1] = 0;
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 30, 1), KEL_SUCCESS);
    EXPECT_EQ(Config16(PavilBus, NumVfs), 12);
    EXPECT_EQ(List().size(), 12u);
}

// The count is the module's: enabling on the Pemra replaces what the pavil enabled, and the
// list fills no more than the capacity it is given.
TEST_F(TolvaSriovTest, TheVfCountIsTheModulesAndTheListKeepsToItsCapacity)
{
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    KEL_ADAPTER_HANDLE pavil = Handle;
    ASSERT_EQ(KelEnableVirtualDevices(pavil, 6, 1), KEL_SUCCESS);
    Handle = nullptr;
    ASSERT_EQ(Initialize(PemraBus, 0, 0), KEL_SUCCESS);
    ASSERT_EQ(KelEnableVirtualDevices(Handle, 3, 1), KEL_SUCCESS);

    std::array<KEL_DEVICE_LOCATION, 2> two{};
    uint32_t count = two.size();
    ASSERT_EQ(KelGetVirtualFunctionList(pavil, two.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(two[1].DeviceFunction, (1 * 2 + 0x180 / 8) & 0x7F);
    EXPECT_EQ(KelEnableVirtualDevices(pavil, 0, 0), KEL_SUCCESS);
    KelReleaseAdapter(pavil);
}

}  // namespace
}  // namespace tolva_sriov_test

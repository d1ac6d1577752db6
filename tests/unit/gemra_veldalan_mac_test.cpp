// The chipset-LAN generations' MAC side on the simulated board (MAC code 57, the hardware
// layer's drel type): the software flag in EXTCNF_CTRL, the manageability and PHY-reset
// checks against FWSM, the shared receive addresses under the firmware's lock field, the
// platform power values, the MAC reset, and the way up from D3.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_veldalan.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "tests/unit/gemrix_chipset_fixture.h"

namespace gemra_veldalan_mac_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t RegExtcnfCtrl = 0x0F00;
constexpr uint32_t RegFwsm = 0x5B54;
constexpr uint32_t SwFlag = 1u << 5;

class GemraVeldalanMacTest : public GemrixChipsetTest {
protected:
    gemra_hw& Hw() { return _KelGemrixGetInterface(Handle)->Hardware; }
    // FWSM's bits as the firmware sets them.
    void SetFirmwareBits(uint32_t Bits)
    {
        std::string error;
        ASSERT_TRUE(sim::GemraVisitDevice(Session(), Device(ChipsetBus), &error,
                                          [&](sim::SimDeviceVisit& V) { V.Set(RegFwsm, Bits); }))
            << error;
    }
};

// Taken, the flag reads set and is given back; held by another agent it is refused after
// the wait and left as that agent set it.
TEST_F(GemraVeldalanMacTest, SoftwareFlag)
{
    ASSERT_EQ(gemra_acquire_swflag_veldalan(&Hw()), GEMRA_SUCCESS);
    EXPECT_NE(DeviceRegister(ChipsetBus, 0, RegExtcnfCtrl) & SwFlag, 0u);
    gemra_release_swflag_veldalan(&Hw());
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegExtcnfCtrl) & SwFlag, 0u);

    SetDeviceRegister(ChipsetBus, 0, RegExtcnfCtrl, SwFlag);
    EXPECT_EQ(gemra_acquire_swflag_veldalan(&Hw()), GEMRA_ERR_CONFIG);
    EXPECT_NE(DeviceRegister(ChipsetBus, 0, RegExtcnfCtrl) & SwFlag, 0u);
}

// The manageability mode of the firmware (FWSM bits 3:1 with bit 15) and the PHY reset it
// allows (bit 6, which the board sets).
TEST_F(GemraVeldalanMacTest, FirmwareChecks)
{
    struct Case {
        uint8_t Mode;
        bool Manageability;
    };
    for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        Knobs().ManageabilityMode = c.Mode;
        EXPECT_EQ(gemra_check_mng_mode(&Hw()), c.Manageability);
    }
    Hw().phy.reset_disable = false;  // the module sets it without its init flag for PHY resets
    EXPECT_EQ(gemra_check_reset_block_veldalan(&Hw()), GEMRA_SUCCESS);
    Hw().phy.reset_disable = true;
    EXPECT_EQ(gemra_check_reset_block_veldalan(&Hw()), GEMRA_BLK_PHY_RESET);
}

// The firmware's lock field: 1 locks every shared address, 0 none, otherwise the index may
// not exceed it. Index 0 is the adapter's own register.
TEST_F(GemraVeldalanMacTest, SharedAddressesUnderTheLockField)
{
    const uint8_t address[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    struct Case {
        uint32_t Lock;
        uint32_t Index;
        int32_t Result;
    };
    const Case cases[] = {{3, 3, GEMRA_SUCCESS}, {3, 4, GEMRA_ERR_CONFIG}, {1, 1, GEMRA_ERR_CONFIG},
                          {0, 11, GEMRA_SUCCESS}, {0, 12, GEMRA_ERR_CONFIG}, {1, 0, GEMRA_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE("lock " + std::to_string(c.Lock) + ", index " + std::to_string(c.Index));
        SetFirmwareBits(c.Lock << 7);
        EXPECT_EQ(gemra_rar_set(&Hw(), address, c.Index), c.Result);
    }
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x5408 + 8 * 2), 0x33221102u);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x540C + 8 * 2), 0x80005544u);
}

// The latency the receive buffer allows at the link's speed, encoded in units of 32 and
// capped by the platform's largest latency; the high-water mark what remains of the buffer.
TEST_F(GemraVeldalanMacTest, PlatformPowerValues)
{
    Hw().mac.max_frame_size = 0;
    EXPECT_EQ(gemra_platform_pm_trub_skel(&Hw(), true), GEMRA_ERR_CONFIG);

    Hw().mac.max_frame_size = 1518;
    SetDeviceRegister(ChipsetBus, 0, 0x1000, 26);
    const uint16_t platform = 0x1003;  // 3 << 20 ns
    gemra_write_pci_cfg(&Hw(), 0xA8, &platform);
    ASSERT_EQ(gemra_platform_pm_trub_skel(&Hw(), true), GEMRA_SUCCESS);
    // (26 KB - 2 frames) x 8 bits at 1000 Mb/s = 188704 ns: 5897, then 185 at scale 2.
    const uint32_t code = 2u << 10 | 185;
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x00F8), (1u << 30) | (1u << 15) | (1u << 31) | code | code << 16);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x00F4) & 0x1F, 3u);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x00F0) & 0x1001, 0x1001u);

    ASSERT_EQ(gemra_platform_pm_trub_skel(&Hw(), false), GEMRA_SUCCESS);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x00F8), 1u << 30);
}

// The MAC reset resets the device (the flag taken for it goes with the reset) and sets the
// arbitration bits; the NVM stays readable.
TEST_F(GemraVeldalanMacTest, ResetKeepsTheNvm)
{
    const uint64_t resets = Counter("gemra.resets.device");
    ASSERT_EQ(gemra_reset_hw(&Hw()), GEMRA_SUCCESS);
    EXPECT_EQ(Counter("gemra.resets.device"), resets + 1);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, RegExtcnfCtrl) & SwFlag, 0u);
    EXPECT_EQ(DeviceRegister(ChipsetBus, 0, 0x3004) & 0x50000, 0x50000u);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// A board left in D3 (its power-management control at configuration dword 0x33) is moved
// to D0 before the adapter is set up.
TEST_F(GemraVeldalanMacTest, ComesUpFromD3)
{
    Release();
    KEL_DEVICE_LOCATION location{};
    ASSERT_TRUE(qorvtest::ScanForFunction(ChipsetBus, 0, &location));
    constexpr uint32_t PmControl = 0x33;
    ASSERT_EQ(KelWritePciConfig32(location, PmControl, 0x3), KEL_SUCCESS);
    uint32_t control = 0;
    ASSERT_EQ(KelReadPciConfig32(location, PmControl, &control), KEL_SUCCESS);
    ASSERT_EQ(control & 0x3, 0x3u);
    ASSERT_EQ(Initialize(ChipsetBus, 0, ChipsetInit), KEL_SUCCESS);
    ASSERT_EQ(KelReadPciConfig32(location, PmControl, &control), KEL_SUCCESS);
    EXPECT_EQ(control & 0x3, 0u);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

}  // namespace
}  // namespace gemra_veldalan_mac_test

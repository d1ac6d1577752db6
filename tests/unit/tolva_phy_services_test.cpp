// Module 3's PHY-level services through the public dispatchers on simulated pavil and
// pavek adapters: PHY address and identity, PHY registers, the PHY reset, the PHY
// interface ownership, the cage module's bytes, the identification LED and the
// interrupt mask.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "adapters/module3/tolva_api.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_phy_services_test {
namespace {

using namespace tolvatest;

constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t LedControl = 0x00200;

// How a case's adapter is made: the pavil port with a PHY or its module, or a pavek.
struct Board {
    const char* Name;
    uint8_t Bus;
    uint16_t DeviceId;  // 0: the preset's
    const char* Phy;
    uint8_t PhyAddress;
};
constexpr Board PavilCopper{"pavil with a copper PHY", PavilBus, 0, "copper_t", 5};
constexpr Board PavilFiber{"pavil with its module", PavilBus, 0, "", 0};
constexpr Board PavekFiber{"pavek behind its NL PHY", PemraBus, 0x10C6, "", 0};

class TolvaPhyServicesTest : public TolvaSimTest {
protected:
    void Open(const Board& B, const char* Module = "")
    {
        StopHost();
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == B.Bus && function.Function == 0) {
                    function.DeviceId = B.DeviceId != 0 ? B.DeviceId : function.DeviceId;
                    function.Tolva.Phy = B.Phy;
                    function.Tolva.PhyAddress = B.PhyAddress;
                    function.Tolva.Module = Module;
                    function.Tolva.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(B.Bus, 0, 0x20000000), KEL_SUCCESS);
        Bus = B.Bus;
    }
    uint8_t Bus = PavilBus;
};

TEST_F(TolvaPhyServicesTest, AddressIdentityAndRegisters)
{
    Open(PavilCopper);
    EXPECT_EQ(KelGetPhyAddress(Handle), 5u);
    EXPECT_EQ(KelSetPhyAddress(Handle, 32), 1u);
    EXPECT_EQ(KelGetPhyAddress(Handle), 5u);
    uint32_t id = 0;
    EXPECT_EQ(KelGetPhyId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0x01540200u);
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);  // MMD 1
    EXPECT_EQ(value, 0x0154);
    EXPECT_EQ(KelWritePhyRegister16Ex(Handle, 7, 0xC400, 0xABCD), KEL_SUCCESS);
    EXPECT_EQ(KelReadPhyRegister16Ex(Handle, 7, 0xC400, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xABCD);
    EXPECT_EQ(KelGetExternalPhyFirmwareVersion(Handle, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x0203);
    // Another address: nothing answers there.
    EXPECT_EQ(KelSetPhyAddress(Handle, 6), KEL_SUCCESS);
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xFFFF);
    // The firmware holding the PHY: the layer's failure.
    SetDeviceRegister(Bus, SwFwSync, 0x2 << 5);
    EXPECT_EQ(KelReadPhyRegister(Handle, 2, &value), 0xC86A2019u);
    SetDeviceRegister(Bus, SwFwSync, 0);

    Open(PavekFiber);
    EXPECT_EQ(KelGetExternalPhyFirmwareVersion(Handle, &value), 0xC86A0005u);  // the NL PHY has none to give
}

TEST_F(TolvaPhyServicesTest, PhyResetByBoard)
{
    struct Case {
        const Board& B;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {PavilCopper, KEL_SUCCESS},
        {PavilFiber, 0xC86A0003},  // a module port has no PHY to reset
        {PavekFiber, 0xC86A2005},  // the NL PHY's reset finds no init sequence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.B.Name);
        Open(c.B);
        EXPECT_EQ(KelResetPhy(Handle), c.Status);
        EXPECT_EQ(Hw()->phy.reset_if_overtemp, 0);
        EXPECT_EQ(DeviceRegister(Bus, SwFwSync), 0u);
    }
}

TEST_F(TolvaPhyServicesTest, ModuleBytesByBoard)
{
    struct Case {
        const Board& B;
        const char* Module;
        KEL_STATUS Status;
        uint8_t Identifier;
    };
    const Case cases[] = {
        {PavilFiber, "", KEL_SUCCESS, 3},      {PavilFiber, "qsfp_sr", KEL_SUCCESS, 0x0D},
        {PavilFiber, "absent", 0xC86A2019, 0}, {PavekFiber, "", KEL_SUCCESS, 3},
        {PavekFiber, "absent", 0xC86A2019, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.B.Name) + " " + c.Module);
        Open(c.B, c.Module);
        uint8_t byte = 0xEE;
        EXPECT_EQ(KelReadI2CEeprom8(Handle, 0, &byte), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(byte, c.Identifier);
        }
        EXPECT_EQ(DeviceRegister(Bus, SwFwSync), 0u);
    }
    Open(PavilFiber);
    EXPECT_EQ(KelWriteI2CByte(Handle, 120, 0xA2, 0x42), KEL_SUCCESS);
    uint8_t byte = 0;
    EXPECT_EQ(KelReadI2CByte(Handle, 120, 0xA2, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0x42);
}

TEST_F(TolvaPhyServicesTest, LedInterruptsAndInterface)
{
    Open(PavilFiber);
    EXPECT_EQ(KelSetAdapterLed(Handle, 1), KEL_SUCCESS);
    EXPECT_EQ((DeviceRegister(Bus, LedControl) >> 16) & 0xF, 0xEu);
    EXPECT_EQ(KelSetAdapterLed(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ((DeviceRegister(Bus, LedControl) >> 16) & 0xF, 0xFu);

    std::vector<std::pair<uint32_t, uint32_t>> writes;
    sim::SetTolvaRegisterTap([&](const sim::SimFunction&, bool Write, uint32_t Offset, uint32_t Value) {
        if (Write) {
            writes.emplace_back(Offset, Value);
        }
    });
    EXPECT_EQ(KelEnableInterrupts(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(KelEnableInterrupts(Handle, false), KEL_SUCCESS);
    sim::SetTolvaRegisterTap(nullptr);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x00880, 0xFFFFFFFF}, {0x00810, 0}, {0x00888, 0xFFFFFFFF}, {0x11068, 0xFFFFF}};
    EXPECT_EQ(writes, expected);

    // The interface is taken under the port's PHY bits, unless something holds the register.
    Hw()->phy.phy_semaphore_mask = 0x2;
    EXPECT_EQ(KelAcquirePhyInterface(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(Bus, SwFwSync), 0x40000002u);
    EXPECT_EQ(KelReleasePhyInterface(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(Bus, SwFwSync), 0u);
    SetDeviceRegister(Bus, SwFwSync, 0x1);
    EXPECT_EQ(KelAcquirePhyInterface(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(Bus, SwFwSync), 0x1u);
    SetDeviceRegister(Bus, SwFwSync, 0);
}

}  // namespace
}  // namespace tolva_phy_services_test

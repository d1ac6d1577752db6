// Module 3's link services through the public dispatchers on simulated pavil and pavek
// adapters: media type, module class and PHY types by board, the link state and
// capabilities on the simulated link, the link-change cause, and the connection types of
// the link-mode registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module3/tolva_api.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_link_services_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Autoc = 0x042A0;
constexpr uint32_t Autoc2 = 0x042A8;
constexpr uint32_t KeepSerial = 0xFFFFFFFF;

struct Board {
    const char* Name;
    uint8_t Bus;
    uint16_t DeviceId;  // 0: the preset's
    const char* Phy;
    const char* Module;
};
constexpr Board PavilFiber{"pavil with its module", PavilBus, 0, "", ""};
constexpr Board PavilEmpty{"pavil with an empty cage", PavilBus, 0, "", "absent"};
constexpr Board PavilCopper{"pavil with a copper PHY", PavilBus, 0, "copper_t", ""};
constexpr Board PavekFiber{"pavek behind its NL PHY", PemraBus, 0x10C6, "", ""};
constexpr Board PavekCx4{"pavek CX4", PemraBus, 0x10DD, "", ""};

class TolvaLinkServicesTest : public TolvaSimTest {
protected:
    void Open(const Board& B)
    {
        StopHost();
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == B.Bus && function.Function == 0) {
                    function.DeviceId = B.DeviceId != 0 ? B.DeviceId : function.DeviceId;
                    function.Tolva.Phy = B.Phy;
                    function.Tolva.Module = B.Module;
                    function.Tolva.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(B.Bus, 0, 0x20000000), KEL_SUCCESS);
        Bus = B.Bus;
    }
    sim::SimFunction& Port() { return const_cast<sim::SimFunction&>(Device(Bus)); }
    uint8_t Bus = PavilBus;
};

TEST_F(TolvaLinkServicesTest, MediaModuleClassAndPhyTypes)
{
    struct Case {
        const Board& B;
        uint32_t Media, SfpClass;
        uint64_t PhyTypes;
        uint32_t Capabilities;
    };
    const Case cases[] = {
        {PavilFiber, 1, 1, 0x40, 0xA0},   {PavilEmpty, 1, 2, 0, 0x80},   {PavilCopper, 0, 3, 0x7, 0xA8},
        {PavekFiber, 1, 1, 0x40, 0x80},   {PavekCx4, 1, 3, 0x280, 0xA0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.B.Name);
        Open(c.B);
        if (&c.B == &PavekCx4) {
            SetDeviceRegister(Bus, Autoc, 0xC000C000);  // the CX4 model's own link mode
        }
        EXPECT_EQ(KelGetMediaType(Handle), c.Media);
        EXPECT_EQ(KelGetSfpType(Handle), c.SfpClass);
        uint64_t types = 0xDEAD;
        EXPECT_EQ(KelGetSupportedPhyTypes(Handle, &types), KEL_SUCCESS);
        EXPECT_EQ(types, c.PhyTypes);
        uint32_t speeds = 0;
        EXPECT_EQ(KelGetLinkCapabilities(Handle, &speeds), KEL_SUCCESS);
        EXPECT_EQ(speeds, c.Capabilities);
    }
}

TEST_F(TolvaLinkServicesTest, LinkStateOnTheSimulatedLink)
{
    struct Case {
        const Board& B;
        bool Up;
        uint32_t Mbps;
        uint8_t Established;
        uint32_t Speed;
    };
    const Case cases[] = {
        {PavilFiber, true, 0, 1, 0x80},  {PavilFiber, true, 1000, 1, 0x20}, {PavilFiber, false, 0, 0, 0},
        {PavilEmpty, true, 0, 0, 0},     {PavekFiber, true, 0, 1, 0x80},    {PavekFiber, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.B.Name) + (c.Up ? " up " : " down ") + std::to_string(c.Mbps));
        Open(c.B);
        Port().LinkUp = c.Up;
        Port().Tolva.LinkSpeed = c.Mbps;
        KEL_LINK_STATE state{};
        state.LinkSpeedDuplex = 0x1234;
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state.Size, sizeof(KEL_LINK_STATE));
        EXPECT_EQ(state.LinkEstablished, c.Established);
        EXPECT_EQ(state.LinkSpeedDuplex, c.Speed);
        EXPECT_EQ(state.LinkStatus, c.Established);
        EXPECT_EQ(state.MediaType, 1u);
    }
}

TEST_F(TolvaLinkServicesTest, LinkChange)
{
    // A multispeed port reports a change while it has neither a module signal nor a link.
    Open(PavilFiber);
    EXPECT_FALSE(KelHasLinkChanged(Handle));
    Port().LinkUp = false;
    EXPECT_TRUE(KelHasLinkChanged(Handle));
    Open(PavilEmpty);  // no module: not multispeed, and no cause
    Port().LinkUp = false;
    EXPECT_FALSE(KelHasLinkChanged(Handle));
}

TEST_F(TolvaLinkServicesTest, ConnectionTypes)
{
    struct Case {
        const Board& B;
        std::vector<uint32_t> Supported;
    };
    const Case lists[] = {
        {PavilFiber, {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12}},
        {PavekFiber, {6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(c.B.Name);
        Open(c.B);
        std::vector<uint32_t> types(c.Supported.size());
        uint32_t count = static_cast<uint32_t>(types.size());
        EXPECT_EQ(KelGetSupportedConnectionTypes(Handle, types.data(), &count), KEL_SUCCESS);
        EXPECT_EQ(types, c.Supported);
    }
    const KEL_CONNECTION_TYPE_ENTRY* registry = KelGetConnectionTypeRegistry();
    bool named = false;
    for (uint32_t i = 0; i < KEL_CONNECTION_TYPE_COUNT; i++) {
        named = named || std::string(registry[i].Name) == "KX/KX4 1g/10g with Clause 37 1gb AN ";
    }
    EXPECT_TRUE(named);

    struct Mode {
        const Board& B;
        uint32_t LinkMode, LinkMode2, Type;
    };
    const Mode modes[] = {
        {PavilFiber, 0x6000, 0x20000, 16}, {PavilFiber, 0x6000, 0x10000, 18}, {PavilFiber, 0x6000, 0, 17},
        {PavilFiber, 0x0200, 0, 24},       {PavilFiber, 0x4000, 0, 15},       {PavilFiber, 0xE280, 0, 21},
        {PavilFiber, 0x2100, 0, 7},        {PavekFiber, 0xC280, 0, 9},
        {PavekFiber, 0x0200, 0, 13},       {PavekFiber, 0x4000, 0, 11},
    };
    const Board* opened = nullptr;
    for (const Mode& m : modes) {
        SCOPED_TRACE(testing::Message() << m.B.Name << " " << std::hex << m.LinkMode);
        if (opened != &m.B) {
            Open(m.B);
            opened = &m.B;
        }
        SetDeviceRegister(Bus, Autoc, m.LinkMode);
        SetDeviceRegister(Bus, Autoc2, m.LinkMode2);
        EXPECT_EQ(KelGetConnectionType(Handle), m.Type);
    }
    // No type of the link modes: the library answers by the media (1, fiber).
    SetDeviceRegister(Bus, Autoc, 0x2180);
    EXPECT_EQ(KelGetConnectionType(Handle), 1u);
}

}  // namespace

namespace {

using namespace tolvatest;

// A connection type set goes into the link-mode registers and their stored copies, so
// the getter and every later reset see it; a type the model does not list is refused by
// the library before the module is asked.
TEST_F(TolvaLinkServicesTest, ConnectionTypesAreSet)
{
    struct Case {
        const Board& B;
        uint32_t Type;
        uint32_t Lms, Serial;
    };
    const Case cases[] = {
        {PavilFiber, 18, 0x6000, 0x10000}, {PavilFiber, 16, 0x6000, 0x20000}, {PavilFiber, 22, 0xA000, KeepSerial},
        {PavilFiber, 15, 0x4000, KeepSerial}, {PavekFiber, 9, 0xC000, KeepSerial}, {PavekFiber, 11, 0x4000, KeepSerial},
    };
    const Board* opened = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.B.Name << " " << c.Type);
        if (opened != &c.B) {
            Open(c.B);
            opened = &c.B;
        }
        const uint32_t serialBefore = DeviceRegister(Bus, Autoc2) & 0x30000;
        EXPECT_EQ(KelSetConnectionType(Handle, c.Type), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(Bus, Autoc) & 0xE000, c.Lms);
        EXPECT_EQ(DeviceRegister(Bus, Autoc2) & 0x30000, c.Serial == KeepSerial ? serialBefore : c.Serial);
        EXPECT_EQ(KelGetConnectionType(Handle), c.Type);
        EXPECT_EQ(Hw()->mac.orig_autoc & 0xE000, c.Lms);
    }
    // The reset brings the type back after the NVM's link mode loads.
    Open(PavilFiber);
    EXPECT_EQ(KelSetConnectionType(Handle, 17), KEL_SUCCESS);
    EXPECT_EQ(tolva_reset_hw(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(KelGetConnectionType(Handle), 17u);
    // Pavek's types are not pavil's: the registers stay.
    const uint32_t before = DeviceRegister(Bus, Autoc);
    KelSetConnectionType(Handle, 9);
    EXPECT_EQ(DeviceRegister(Bus, Autoc), before);
    EXPECT_EQ(KelGetConnectionType(Handle), 17u);
}

}  // namespace
}  // namespace tolva_link_services_test

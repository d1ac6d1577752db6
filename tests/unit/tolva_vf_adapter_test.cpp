// Virtual functions of the simulated pavil opened as adapters of their own, through the
// public dispatchers: the parent opened with them and released with them, VF registers
// reached through the parent's as the translation table maps them (and unlisted offsets
// refused), the reset and messages over the mailbox in both directions with their
// acknowledgements, and the 32-bit statistics as 64-bit values across a wrap.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_vf.h"
#include "adapters/module3/tolva_virt.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailbox.h"
#include "kel/src/kelregisters.h"
#include "sim/core/eeprom_registers.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_vf_adapter_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }

class TolvaVfAdapterTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
        ASSERT_EQ(KelEnableVirtualDevices(Handle, VfCount, 1), KEL_SUCCESS);
        Locations.resize(VfCount);
        uint32_t count = VfCount;
        ASSERT_EQ(KelGetVirtualFunctionList(Handle, Locations.data(), &count), KEL_SUCCESS);
        ASSERT_EQ(count, VfCount);
    }
    void TearDown() override
    {
        CloseVf();
        if (Handle != nullptr) {
            KelEnableVirtualDevices(Handle, 0, 0);
        }
        TolvaSimTest::TearDown();
    }
    KEL_STATUS OpenVf(uint32_t Vf, uint32_t Flags = 0)
    {
        CloseVf();
        return KelInitializeAdapter(Locations[Vf], nullptr, &VfHandle, Flags);
    }
    void CloseVf()
    {
        if (VfHandle != nullptr) {
            KelReleaseAdapter(VfHandle);
            VfHandle = nullptr;
        }
    }
    std::array<uint8_t, 6> VfAddress(uint32_t Vf)
    {
        std::array<uint8_t, 6> address = sim::SimStationAddress(Device(PavilBus).Mac);
        address[2] = static_cast<uint8_t>(address[2] + Vf + 1);
        return address;
    }

    static constexpr uint32_t VfCount = 6;
    std::vector<KEL_DEVICE_LOCATION> Locations;
    KEL_ADAPTER_HANDLE VfHandle = nullptr;
};

// Every VF opens as module 3's VF with its parent, reads its address from the parent's
// entry VF + 1, and its release takes the parent with it.
TEST_F(TolvaVfAdapterTest, OpensEachVfWithItsParent)
{
    for (uint32_t vf : {0u, 3u, VfCount - 1}) {
        SCOPED_TRACE(vf);
        ASSERT_EQ(OpenVf(vf), KEL_SUCCESS);
        EXPECT_EQ(VfHandle->MacType, 0x30064u);
        EXPECT_EQ(VfHandle->DeviceID, 0x10ED);
        EXPECT_EQ(KelGetModuleId(VfHandle), 3u);
        EXPECT_EQ(_KelTolvaGetVfInterface(VfHandle)->VfNumber, vf);
        KEL_ADAPTER_HANDLE parent = VfHandle->ParentFunction;
        ASSERT_TRUE(KelIsAdapterHandleValid(parent));
        EXPECT_EQ(parent->Location.Bus, PavilBus);
        EXPECT_EQ(parent->InitFlags, 0u);
        std::array<uint8_t, 6> mac{};
        ASSERT_EQ(KelReadAdapterMacAddress(VfHandle, mac.data()), KEL_SUCCESS);
        EXPECT_EQ(mac, VfAddress(vf));
        CloseVf();
        EXPECT_FALSE(KelIsAdapterHandleValid(parent));
    }
    // A routing value below the first VF's (where a VF number of 40 or more wraps to) names
    // no VF: refused, and the parent opened for it is released again.
    KEL_DEVICE_LOCATION wrapped = Locations[0];
    wrapped.DeviceFunction = static_cast<uint8_t>((40 * 2 + 0x180 / 8) & 0x7F);
    KEL_ADAPTER_HANDLE none = nullptr;
    EXPECT_NE(KelInitializeAdapter(wrapped, nullptr, &none, 0), KEL_SUCCESS);
    EXPECT_EQ(none, nullptr);
}

// A VF register lands on the parent's register the table names for the VF's number; an
// offset the table does not list is refused and writes nothing.
TEST_F(TolvaVfAdapterTest, ReachesItsRegistersThroughTheParent)
{
    constexpr uint32_t vf = 5;
    ASSERT_EQ(OpenVf(vf), KEL_SUCCESS);
    struct Case {
        uint32_t VfOffset;
        uint32_t PfOffset;
    };
    const Case cases[] = {
        {0x0140, 0x4E00 + 4 * vf},                      // miscellaneous interrupt vector
        {0x0200 + 4 * 15, 0x13000 + 64 * vf + 60},      // mailbox memory word 15
        {0x1000 + 0x40 * 2, 0x1000 + 0x40 * (4 * vf + 2)},  // receive queue 2 base (queue 22)
        {0x2018 + 0x40 * 3, 0x6018 + 0x40 * (4 * vf + 3)},  // transmit queue 3 tail
        {0x2020, 0x8400 + 8 * vf},                      // good octets transmitted
    };
    uint32_t value = 0x1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.VfOffset);
        value++;
        ASSERT_EQ(KelWriteMacRegister32(VfHandle, c.VfOffset, value), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(PavilBus, c.PfOffset), value);
        SetDeviceRegister(PavilBus, c.PfOffset, value + 0x100);
        uint32_t read = 0;
        ASSERT_EQ(KelReadMacRegister32(VfHandle, c.VfOffset, &read), KEL_SUCCESS);
        EXPECT_EQ(read, value + 0x100);
    }
    for (uint32_t unlisted : {0x0820u, 0x1000u + 0x40 * 4, 0x1030u, 0x202Cu}) {
        SCOPED_TRACE(unlisted);
        const uint64_t writes = Counter("tolva.registers.write");
        EXPECT_EQ(KelWriteMacRegister32(VfHandle, unlisted, 0xDEAD), 0xC86A2006u);
        EXPECT_EQ(Counter("tolva.registers.write"), writes);
        uint32_t read = 1;
        EXPECT_EQ(KelReadMacRegister32(VfHandle, unlisted, &read), 0xC86A2006u);
    }
}

// The translation table's rows, as the hardware layer gives them.
TEST(TolvaVfRegisterMap, MapsTheListedOffsetsOnly)
{
    struct Case {
        uint32_t Offset, Vf, Expected;
    };
    const Case cases[] = {
        {0x02FC, 3, 0x4C0C},        {0x0200 + 4 * 15, 2, 0x130BC},    {0x1028, 20, 0xD428},
        {0x2028 + 0x40, 1, 0x6168}, {0x0000, 7, 0x031C},              {0x0008, 9, 0x0008},
        {0x1024, 1, 0xD060},        {0x2024, 2, 0x8414},              {0x3190, 4, 0x3190},
        {0x0820, 5, TOLVA_VF_REG_UNMAPPED}, {0x1100, 0, TOLVA_VF_REG_UNMAPPED},
        {0x2014, 0, TOLVA_VF_REG_UNMAPPED}, {0x0240, 0, TOLVA_VF_REG_UNMAPPED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tolva_map_vf_reg_to_pf(c.Offset, c.Vf), c.Expected) << std::hex << c.Offset << " VF " << c.Vf;
    }
}

// A start with hardware initialisation resets the VF: the reset shows in its mailbox and
// the PF's answer to the reset request brings the permanent address. A second start does
// nothing.
TEST_F(TolvaVfAdapterTest, StartResetsTheVfOverTheMailbox)
{
    ASSERT_EQ(OpenVf(2, EepromInit), KEL_SUCCESS);
    SetDeviceRegister(PavilBus, RarLow(3), 0x44332211);  // the PF moves VF 2's address
    SetDeviceRegister(PavilBus, RarLow(3) + 4, 0x80006655);
    ASSERT_EQ(KelStartAdapter(VfHandle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.mailbox.vf_resets"), 1u);
    EXPECT_EQ(Counter("tolva.mailbox.resets_answered"), 1u);
    const tolva_hw& hw = _KelTolvaGetVfInterface(VfHandle)->Base.Hardware;
    EXPECT_EQ((std::array<uint8_t, 6>{hw.mac.perm_addr[0], hw.mac.perm_addr[1], hw.mac.perm_addr[2],
                                      hw.mac.perm_addr[3], hw.mac.perm_addr[4], hw.mac.perm_addr[5]}),
              (std::array<uint8_t, 6>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(DeviceRegister(PavilBus, 0x51E0), 0xFFFFFFFFu);

    const uint64_t reads = Counter("tolva.registers.read");
    const uint64_t writes = Counter("tolva.registers.write");
    EXPECT_EQ(KelStartAdapter(VfHandle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.registers.read"), reads);
    EXPECT_EQ(Counter("tolva.registers.write"), writes);
}

// Messages both ways: the VF's is acknowledged and read by the PF from that VF's memory;
// the PF's is read by the VF, whose acknowledgement the PF then sees. Nothing waiting
// times out on either side.
TEST_F(TolvaVfAdapterTest, ExchangesMessagesBothWays)
{
    for (uint32_t vf : {1u, VfCount - 1}) {
        SCOPED_TRACE(vf);
        ASSERT_EQ(OpenVf(vf), KEL_SUCCESS);
        KEL_MAILBOX_MESSAGE up{};
        up.WordCount = 3;
        up.Words[0] = 0x00010042;
        up.Words[1] = 0xA0000000 | vf;
        up.Words[2] = 0x12345678;
        ASSERT_EQ(KelSendMailboxMessage(VfHandle, &up), KEL_SUCCESS);
        KEL_MAILBOX_MESSAGE taken{};
        taken.VfIndex = static_cast<uint16_t>(vf);
        taken.WordCount = 3;
        ASSERT_EQ(KelReceiveMailboxMessage(Handle, &taken), KEL_SUCCESS);
        EXPECT_EQ(std::memcmp(taken.Words, up.Words, 3 * sizeof(uint32_t)), 0);

        KEL_MAILBOX_MESSAGE down{};
        down.VfIndex = static_cast<uint16_t>(vf);
        down.WordCount = 2;
        down.Words[0] = 0x80000010;
        down.Words[1] = 0xB0000000 | vf;
        ASSERT_EQ(KelSendMailboxMessage(Handle, &down), KEL_SUCCESS);
        KEL_MAILBOX_MESSAGE received{};
        received.WordCount = 2;
        ASSERT_EQ(KelReceiveMailboxMessage(VfHandle, &received), KEL_SUCCESS);
        EXPECT_EQ(received.Words[0], down.Words[0]);
        EXPECT_EQ(received.Words[1], down.Words[1]);
        EXPECT_EQ(tolva_check_for_ack(&_KelTolvaGetInterface(Handle)->Hardware, static_cast<uint16_t>(vf)),
                  TOLVA_SUCCESS);
    }
    // VF 2 neither sent nor got a message.
    KEL_MAILBOX_MESSAGE none{};
    none.VfIndex = 2;
    none.WordCount = 1;
    EXPECT_EQ(KelReceiveMailboxMessage(Handle, &none), 0xC86A0004u);
    ASSERT_EQ(OpenVf(2), KEL_SUCCESS);
    EXPECT_EQ(KelReceiveMailboxMessage(VfHandle, &none), 0xC86A0004u);
}

// Each 32-bit counter of the VF reads as a 64-bit value that carries on across a wrap.
TEST_F(TolvaVfAdapterTest, StatisticsCarryOnAcrossAWrap)
{
    constexpr uint32_t vf = 4;
    ASSERT_EQ(OpenVf(vf), KEL_SUCCESS);
    struct Case {
        const char* Name;
        uint32_t PfRegister;
        uint32_t Index;
    };
    const Case cases[] = {
        {"good packets received", 0x101C + 64 * vf, 58},
        {"good packets transmitted", 0x8300 + 4 * vf, 61},
        {"good octets received", 0x1020 + 64 * vf, 62},
        {"good octets transmitted", 0x8400 + 8 * vf, 63},
    };
    std::vector<uint64_t> record(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (auto [reading, expected] : {std::pair<uint32_t, uint64_t>{0xFFFFFFF0, 0xFFFFFFF0},
                                         {0x00000010, 0x100000010}, {0x00000020, 0x100000020},
                                         {0x00000005, 0x200000005}}) {
            SetDeviceRegister(PavilBus, c.PfRegister, reading);
            ASSERT_EQ(KelGetStatistics(VfHandle, record.data(), 1600), KEL_SUCCESS);
            EXPECT_EQ(record[c.Index], expected);
        }
    }
    EXPECT_EQ(KelGetStatistics(VfHandle, record.data(), 1599), 0xC86A0002u);
}

// The VF's link is the parent's link register as the VF sees it.
TEST_F(TolvaVfAdapterTest, ReportsTheLinkOfItsParent)
{
    ASSERT_EQ(OpenVf(0), KEL_SUCCESS);
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    ASSERT_EQ(KelGetLinkState(VfHandle, &state), KEL_SUCCESS);
    uint32_t links = 0;
    ASSERT_EQ(KelReadMacRegister32(Handle, 0x42A4, &links), KEL_SUCCESS);
    EXPECT_EQ(state.LinkEstablished, (links >> 30) & 1);
    EXPECT_EQ(state.LinkSpeedDuplex, (links & (1u << 29)) != 0 ? 128u : 32u);
    EXPECT_EQ(state.MediaType, 5u);
}

}  // namespace
}  // namespace tolva_vf_adapter_test

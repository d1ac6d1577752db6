// The register access front end on a registered adapter whose slots are test functions:
// bad handles and empty slots, the traces, the auxiliary window's bounds, and the CSR
// access sequence through the PCI I/O window with its failure paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/kel_front_end_fixture.h"

namespace kel_register_front_end_test {
namespace {

using keltest::DebugLines;


KEL_STATUS SlotStatus = KEL_SUCCESS;
uint32_t SlotOffset = 0;
uint32_t SlotValue = 0;
uint32_t WindowSize = 0;

KEL_STATUS Read32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value)
{
    SlotOffset = Offset;
    *Value = 0xA5A5F00D;
    return SlotStatus;
}
KEL_STATUS Write32(KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t Value)
{
    SlotOffset = Offset;
    SlotValue = Value;
    return SlotStatus;
}
uint32_t AuxSize(KEL_ADAPTER_HANDLE) { return WindowSize; }

class RegisterFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SlotStatus = KEL_SUCCESS;
        SlotOffset = SlotValue = 0;
        WindowSize = 16;
    }
    keltest::RegisteredAdapter Device;
    KEL_ADAPTER_HANDLE Handle = Device.Structure;
};

TEST_F(RegisterFrontEndTest, MacRegisterDispatchersAnswerBadHandleAndEmptySlot)
{
    uint32_t value = 0;
    KEL_ADAPTER_STRUCTURE unregistered{};
    EXPECT_EQ(KelReadMacRegister32(&unregistered, 0, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadMacRegister32(nullptr, 0, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWriteMacRegister32(nullptr, 0, 1), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelReadMacRegister32(Handle, 0, &value), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelWriteMacRegister32(Handle, 0, 1), KEL_STATUS_NOT_IMPLEMENTED);
    uint16_t word = 0;
    uint8_t byte = 0;
    EXPECT_EQ(KelReadMacRegister16(Handle, 0, &word), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelReadMacRegister8(Handle, 0, &byte), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelWriteMacRegister16(Handle, 0, 1), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelWriteMacRegister8(Handle, 0, 1), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelGetMacRegisterBase(nullptr, nullptr), nullptr);
    EXPECT_EQ(KelGetMacRegisterBase(Handle, nullptr), nullptr);

    Handle->Operations.KelReadMacRegister32 = Read32;
    EXPECT_EQ(KelReadMacRegister32(Handle, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(SlotOffset, 0u);
}

TEST_F(RegisterFrontEndTest, TracesOnlySuccessfulAccesses)
{
    Handle->Operations.KelReadMacRegister32 = Read32;
    Handle->Operations.KelWriteMacRegister32 = Write32;
    DebugLines debug(KEL_DEBUG_MAC_REGISTER_READ | KEL_DEBUG_MAC_REGISTER_WRITE);
    uint32_t value = 0;
    EXPECT_EQ(KelReadMacRegister32(Handle, 0x80, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xA5A5F00Du);
    EXPECT_TRUE(debug.Has("Read  MAC Register offset 0x00000080 = 0xa5a5f00d"));
    EXPECT_EQ(KelWriteMacRegister32(Handle, 0x84, 0xC0FFEE), KEL_SUCCESS);
    EXPECT_EQ(SlotValue, 0xC0FFEEu);
    EXPECT_TRUE(debug.Has("Write MAC Register offset 0x00000084 = 0x00c0ffee"));

    debug.Lines.clear();
    SlotStatus = 0xC86A0A03;
    EXPECT_EQ(KelReadMacRegister32(Handle, 0x80, &value), 0xC86A0A03u);
    EXPECT_EQ(KelWriteMacRegister32(Handle, 0x84, 1), 0xC86A0A03u);
    EXPECT_TRUE(debug.Lines.empty());
    // A failed read gives 0, not what the slot left in the output.
    EXPECT_EQ(KelGetMacRegister32(Handle, 0x80), 0u);
}

TEST_F(RegisterFrontEndTest, SixtyFourBitRegisterIsLowThenHighHalf)
{
    Handle->Operations.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t Offset, uint32_t* Value) {
        *Value = Offset == 0x100 ? 0x11112222u : Offset == 0x104 ? 0x33334444u : 0u;
        return KEL_SUCCESS;
    };
    EXPECT_EQ(KelGetMacRegister64(Handle, 0x100), 0x3333444411112222ull);
}

TEST_F(RegisterFrontEndTest, AuxWindowChecksSizeAndIndex)
{
    uint32_t value = 0;
    EXPECT_EQ(KelReadAuxRegister32(nullptr, 0, &value), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelWriteAuxRegister32(nullptr, 0, 1), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    // No window-size slot: the window has no size.
    EXPECT_EQ(KelReadAuxRegister32(Handle, 0, &value), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelWriteAuxRegister32(Handle, 0, 1), KEL_STATUS_NOT_IMPLEMENTED);

    Handle->Operations.KelGetAuxRegisterWindowSize = AuxSize;
    Handle->Operations.KelReadAuxRegister32 = Read32;
    Handle->Operations.KelWriteAuxRegister32 = Write32;
    struct Case {
        uint32_t Size;
        uint32_t Index;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {0, 0, KEL_STATUS_NOT_IMPLEMENTED},
        {16, 3, KEL_SUCCESS},
        {16, 4, KEL_INVALID_PARAMETER},
        // 0x40000000 * 4 wraps to 0 in 32 bits and would pass a byte comparison.
        {0x8000, 0x40000000, KEL_INVALID_PARAMETER},
        {0x8000, 0xFFFFFFFF, KEL_INVALID_PARAMETER},
        {0x8000, 0x1FFF, KEL_SUCCESS},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Index);
        WindowSize = test.Size;
        SlotOffset = 0xDEAD;
        EXPECT_EQ(KelReadAuxRegister32(Handle, test.Index, &value), test.Expected);
        EXPECT_EQ(KelWriteAuxRegister32(Handle, test.Index, 7), test.Expected);
        EXPECT_EQ(SlotOffset, test.Expected == KEL_SUCCESS ? test.Index : 0xDEADu);
    }
    WindowSize = 16;
    EXPECT_EQ(KelReadAuxRegister32(Handle, 0, nullptr), KEL_INVALID_PARAMETER);
    Handle->Operations.KelReadAuxRegister32 = nullptr;
    EXPECT_EQ(KelReadAuxRegister32(Handle, 0, &value), KEL_STATUS_NOT_IMPLEMENTED);
}

// Configuration-space accesses of the CSR sequence, with a failure planted at one step.
struct ConfigAccess {
    char Kind;  // 'R' or 'W'
    uint32_t Dword;
    uint32_t Value;
};
std::vector<ConfigAccess> Accesses;
size_t FailingAccess = SIZE_MAX;  // position in Accesses that fails
constexpr KEL_STATUS PlantedFailure = 0xC86A2031;

KEL_STATUS FakeRead(KEL_DEVICE_LOCATION, uint32_t Dword, uint32_t* Value)
{
    Accesses.push_back({'R', Dword, 0});
    *Value = 0x12345678;
    return Accesses.size() - 1 == FailingAccess ? PlantedFailure : KEL_SUCCESS;
}
KEL_STATUS FakeWrite(KEL_DEVICE_LOCATION, uint32_t Dword, uint32_t Value)
{
    Accesses.push_back({'W', Dword, Value});
    return Accesses.size() - 1 == FailingAccess ? PlantedFailure : KEL_SUCCESS;
}
const KEL_CSR_CONFIG_ACCESS Fake = {FakeRead, FakeWrite};

class CsrViaPciIoTest : public RegisterFrontEndTest {
protected:
    void SetUp() override
    {
        RegisterFrontEndTest::SetUp();
        Accesses.clear();
        FailingAccess = SIZE_MAX;
        _KelSetCsrConfigAccessForTesting(&Fake);
        Handle->PciIoWindow.AddressOffset = 0x3C;
        Handle->PciIoWindow.DataOffset = 0x3D;
        Handle->PciIoWindow.EnableBit = 0x80000000;
    }
    void TearDown() override { _KelSetCsrConfigAccessForTesting(nullptr); }
    // The window mutex is free again.
    void ExpectUnlocked()
    {
        ASSERT_EQ(pthread_mutex_trylock(&Handle->PciIoWindow.Mutex), 0);
        pthread_mutex_unlock(&Handle->PciIoWindow.Mutex);
    }
};

TEST_F(CsrViaPciIoTest, OpensAccessesAndClosesTheWindow)
{
    uint32_t value = 0;
    EXPECT_EQ(_KelCsrReadViaPciIo(Handle, 0x8000, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    ASSERT_EQ(Accesses.size(), 3u);
    EXPECT_EQ(Accesses[0].Kind, 'W');
    EXPECT_EQ(Accesses[0].Dword, 0x3Cu);
    EXPECT_EQ(Accesses[0].Value, 0x80008000u);
    EXPECT_EQ(Accesses[1].Kind, 'R');
    EXPECT_EQ(Accesses[1].Dword, 0x3Du);
    EXPECT_EQ(Accesses[2].Kind, 'W');
    EXPECT_EQ(Accesses[2].Value, 0x8000u);

    Accesses.clear();
    EXPECT_EQ(_KelCsrWriteViaPciIo(Handle, 0x10, 0xBEEF), KEL_SUCCESS);
    ASSERT_EQ(Accesses.size(), 3u);
    EXPECT_EQ(Accesses[1].Kind, 'W');
    EXPECT_EQ(Accesses[1].Dword, 0x3Du);
    EXPECT_EQ(Accesses[1].Value, 0xBEEFu);
    EXPECT_EQ(Accesses[2].Value, 0x10u);
    ExpectUnlocked();
}

TEST_F(CsrViaPciIoTest, ImproperWindowTouchesNothing)
{
    for (uint32_t KEL_PCI_IO_WINDOW::*field :
         {&KEL_PCI_IO_WINDOW::AddressOffset, &KEL_PCI_IO_WINDOW::DataOffset, &KEL_PCI_IO_WINDOW::EnableBit}) {
        KEL_PCI_IO_WINDOW saved = Handle->PciIoWindow;
        Handle->PciIoWindow.*field = 0;
        DebugLines debug(KEL_DEBUG_MAC_REGISTER_READ | KEL_DEBUG_MAC_REGISTER_WRITE);
        uint32_t value = 0;
        EXPECT_EQ(_KelCsrReadViaPciIo(Handle, 0, &value), KEL_INVALID_PARAMETER);
        EXPECT_EQ(_KelCsrWriteViaPciIo(Handle, 0, 1), KEL_INVALID_PARAMETER);
        EXPECT_TRUE(debug.Has("Improper PCI I/O registers configuration"));
        EXPECT_TRUE(Accesses.empty());
        ExpectUnlocked();
        Handle->PciIoWindow.AddressOffset = saved.AddressOffset;
        Handle->PciIoWindow.DataOffset = saved.DataOffset;
        Handle->PciIoWindow.EnableBit = saved.EnableBit;
    }
}

TEST_F(CsrViaPciIoTest, FailuresStopAtTheirStepAndAlwaysCloseAnOpenedWindow)
{
    struct Case {
        bool Write;
        size_t Failing;
        size_t AccessCount;  // accesses made
        const char* Text;
    };
    const Case cases[] = {
        {false, 0, 1, "Setting address for the CSR register #00000020 failed (#C86A2031)"},
        {false, 1, 3, "Reading the CSR register #00000020 value failed (#C86A2031)"},
        {false, 2, 3, "Clearing PCI I/O enable flag failed (#C86A2031)"},
        {true, 0, 1, "Setting address for the CSR register #00000020 failed (#C86A2031)"},
        {true, 1, 3, "Setting new value for the CSR register #00000020 failed (#C86A2031)"},
        {true, 2, 3, "Clearing PCI I/O enable flag flaied (#C86A2031)"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Text);
        Accesses.clear();
        FailingAccess = test.Failing;
        DebugLines debug(test.Write ? KEL_DEBUG_MAC_REGISTER_WRITE : KEL_DEBUG_MAC_REGISTER_READ);
        uint32_t value = 0;
        const KEL_STATUS status =
            test.Write ? _KelCsrWriteViaPciIo(Handle, 0x20, 5) : _KelCsrReadViaPciIo(Handle, 0x20, &value);
        EXPECT_EQ(status, PlantedFailure);
        EXPECT_TRUE(debug.Has(test.Text));
        ASSERT_EQ(Accesses.size(), test.AccessCount);
        if (test.AccessCount == 3) {
            EXPECT_EQ(Accesses[2].Kind, 'W');
            EXPECT_EQ(Accesses[2].Value & 0x80000000u, 0u) << "enable bit left set";
        }
        ExpectUnlocked();
    }
}

TEST_F(CsrViaPciIoTest, NullArgumentsAreRefused)
{
    uint32_t value = 0;
    EXPECT_EQ(_KelCsrReadViaPciIo(Handle, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelCsrReadViaPciIo(nullptr, 0, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelCsrWriteViaPciIo(nullptr, 0, 1), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Accesses.empty());
}

}  // namespace
}  // namespace kel_register_front_end_test

// The PHY, firmware and sideband front end on a registered adapter whose slots are test
// functions: traces, the identifier's high word, detection records, range checks of the
// external-PHY NVM and the alternate RAM, ownership flags, the PHY-ID NVM gate and the
// generic LED blink on a virtual clock.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_test_host.h"

namespace kel_phy_front_end_test {
namespace {

using keltest::DebugLines;

// What the fake module answers and what it was asked.
struct FakeModule {
    KEL_STATUS Answer = KEL_SUCCESS;
    uint32_t PhyId = 0x01410CC2;
    uint32_t RecoveryMode = 0;
    uint32_t AltRamSize = 16;
    std::vector<std::string> Calls;
    std::vector<std::pair<uint8_t, uint64_t>> Led;  // state, nanoseconds waited before it
    keltest::TestHost* Host = nullptr;
};
FakeModule* Fake = nullptr;

KEL_STATUS Called(const std::string& Name)
{
    Fake->Calls.push_back(Name);
    return Fake->Answer;
}
KEL_STATUS ReadPhy(KEL_ADAPTER_HANDLE, uint32_t, uint16_t* Value)
{
    *Value = 0x1234;
    return Called("read phy");
}
KEL_STATUS GetPhyId(KEL_ADAPTER_HANDLE, uint32_t* Id)
{
    *Id = Fake->PhyId;
    return Called("phy id");
}
// Detection fills the adapter's stored description and flags it.
KEL_STATUS DetectFlash(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO*)
{
    if (Fake->Answer == KEL_SUCCESS) {
        const KEL_PHY_FLASH_INFO found = {0xC2, 64, 4, 0};
        std::memcpy(Handle->ExternalPhy.FlashDescription, &found, sizeof(found));
        Handle->ExternalPhy.FlashDetected = 1;
    }
    return Called("detect");
}
KEL_STATUS ReadFlashByte(KEL_ADAPTER_HANDLE, uint32_t Offset, uint8_t* Value)
{
    *Value = static_cast<uint8_t>(Offset);
    return Called("read byte " + std::to_string(Offset));
}
KEL_STATUS WriteFlashByte(KEL_ADAPTER_HANDLE, uint32_t Offset, uint8_t) { return Called("write byte " + std::to_string(Offset)); }
KEL_STATUS WriteFlashImage(KEL_ADAPTER_HANDLE, const uint8_t*, uint32_t Size, uint8_t, KEL_PROGRESS_CALLBACK)
{
    return Called("write image " + std::to_string(Size));
}
KEL_STATUS ReadFlashImage(KEL_ADAPTER_HANDLE, uint8_t*, uint32_t Size, KEL_PROGRESS_CALLBACK)
{
    return Called("read image " + std::to_string(Size));
}
KEL_STATUS Ownership(KEL_ADAPTER_HANDLE) { return Called("ownership"); }
KEL_STATUS RecoveryMode(KEL_ADAPTER_HANDLE, uint32_t* Mode)
{
    *Mode = Fake->RecoveryMode;
    return KEL_SUCCESS;
}
bool PhyIdNvmSupported(KEL_ADAPTER_HANDLE)
{
    Called("phy id nvm");
    return true;
}
KEL_STATUS AltRamSize(KEL_ADAPTER_HANDLE, uint32_t* Size)
{
    *Size = Fake->AltRamSize;
    return KEL_SUCCESS;
}
KEL_STATUS ReadAltRam(KEL_ADAPTER_HANDLE, uint32_t Address, uint32_t BufferSize, uint32_t*)
{
    return Called("alt ram " + std::to_string(Address) + "+" + std::to_string(BufferSize));
}
KEL_STATUS SetLed(KEL_ADAPTER_HANDLE, uint8_t On)
{
    const std::vector<uint64_t>& waits = Fake->Host->BusyWaits;
    const uint64_t waited = std::accumulate(waits.begin(), waits.end(), uint64_t{0});
    Fake->Host->BusyWaits.clear();
    Fake->Led.emplace_back(On, waited);
    return KEL_SUCCESS;
}

class PhyFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake = &Module;
        ASSERT_NE(Adapter, nullptr);
    }
    void TearDown() override
    {
        Fake = nullptr;
    }
    FakeModule Module;
    keltest::RegisteredAdapter Registered;
    KEL_ADAPTER_STRUCTURE* Adapter = Registered.Structure;
};

TEST_F(PhyFrontEndTest, RegisterTracesAndTheIdentifierHighWord)
{
    Adapter->Operations.KelReadPhyRegister = ReadPhy;
    DebugLines lines(KEL_DEBUG_PHY_REGISTER_READ);
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegister(Adapter, 2, &value), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Read PHY Register offset 0x00000002 = 0x1234"));
    Module.Answer = 0xC86A0A02;
    EXPECT_EQ(KelReadPhyRegister(Adapter, 3, &value), 0xC86A0A02);
    EXPECT_TRUE(lines.Has("FAILED to read PHY Register offset 0x00000003"));
    EXPECT_EQ(KelReadPhyRegister(Adapter, 3, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadMphyRegister(Adapter, 3, nullptr), KEL_INVALID_PARAMETER);

    // The high word of a failed identifier read is the failure, not 0.
    uint16_t high = 0xBEEF;
    EXPECT_EQ(KelGetPhyIdHighWord(Adapter, &high), KEL_STATUS_NOT_IMPLEMENTED);
    Adapter->Operations.KelGetPhyId = GetPhyId;
    EXPECT_EQ(KelGetPhyIdHighWord(Adapter, &high), 0xC86A0A02);
    EXPECT_EQ(high, 0xBEEF);
    Module.Answer = KEL_SUCCESS;
    EXPECT_EQ(KelGetPhyIdHighWord(Adapter, &high), KEL_SUCCESS);
    EXPECT_EQ(high, 0x0141);
}

uint32_t LastPhyRegister = 0;
KEL_STATUS ReadPhyAt(KEL_ADAPTER_HANDLE, uint32_t Offset, uint16_t* Value)
{
    LastPhyRegister = Offset;
    *Value = 0x55;
    return KEL_SUCCESS;
}
KEL_STATUS WritePhyAt(KEL_ADAPTER_HANDLE, uint32_t Offset, uint16_t)
{
    LastPhyRegister = Offset;
    return KEL_SUCCESS;
}

TEST_F(PhyFrontEndTest, PagedRegistersPutThePageAboveAFiveBitOffset)
{
    Adapter->Operations.KelReadPhyRegister = ReadPhyAt;
    Adapter->Operations.KelWritePhyRegister = WritePhyAt;
    uint16_t value = 0;
    EXPECT_EQ(KelReadPhyRegisterPaged(Adapter, 3, 0x11, &value), KEL_SUCCESS);
    EXPECT_EQ(LastPhyRegister, 0x71u);
    EXPECT_EQ(value, 0x55);
    EXPECT_EQ(KelWritePhyRegisterPaged(Adapter, 0x800, 0x3F, 1), KEL_SUCCESS);
    EXPECT_EQ(LastPhyRegister, 0x1Fu) << "the offset keeps 5 bits and the number 16";
}

TEST_F(PhyFrontEndTest, DetectionIsAskedUntilItSucceeds)
{
    KEL_PHY_FLASH_INFO info = {};
    EXPECT_EQ(KelDetectPhyFlash(Adapter, &info), KEL_STATUS_NOT_IMPLEMENTED);
    Adapter->Operations.KelDetectPhyFlash = DetectFlash;
    Module.Answer = 0xC86A200D;
    EXPECT_EQ(KelDetectPhyFlash(Adapter, &info), 0xC86A200D);
    Module.Answer = KEL_SUCCESS;
    EXPECT_EQ(KelDetectPhyFlash(Adapter, &info), KEL_SUCCESS);
    EXPECT_EQ(info.Size, 64u);
    info = {};
    uint32_t size = 0;
    EXPECT_EQ(KelDetectPhyFlash(Adapter, &info), KEL_SUCCESS);
    EXPECT_EQ(KelGetPhyFlashSize(Adapter, &size), KEL_SUCCESS);
    EXPECT_EQ(info.Manufacturer, 0xC2u);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(Module.Calls, (std::vector<std::string>{"detect", "detect"}));
    EXPECT_EQ(KelDetectPhyFlash(Adapter, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(PhyFrontEndTest, ExternalPhyFlashAccessStaysInsideTheDevice)
{
    Adapter->Operations.KelReadPhyFlash8 = ReadFlashByte;
    Adapter->Operations.KelWritePhyFlash8 = WriteFlashByte;
    Adapter->Operations.KelWritePhyFlashImage = WriteFlashImage;
    Adapter->Operations.KelReadPhyFlashImage = ReadFlashImage;
    std::array<uint8_t, 80> buffer = {};
    uint8_t byte = 0;

    // Without a detection the size query fails and nothing is written.
    EXPECT_EQ(KelWritePhyFlash8(Adapter, 0, 1), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(Module.Calls.empty());

    Adapter->Operations.KelDetectPhyFlash = DetectFlash;
    uint32_t size = 0;
    ASSERT_EQ(KelGetPhyFlashSize(Adapter, &size), KEL_SUCCESS);
    Module.Calls.clear();
    DebugLines lines(KEL_DEBUG_PHY_NVM);
    struct Case {
        const char* Name;
        KEL_STATUS Status;
        const char* Call;  // the module call it reaches, or none
    };
    const Case cases[] = {
        {"last byte read", KelReadPhyFlash8(Adapter, 63, &byte), "read byte 63"},
        {"byte at the size", KelReadPhyFlash8(Adapter, 64, &byte), nullptr},
        {"write past the size", KelWritePhyFlash8(Adapter, 0xFFFFFFFF, 1), nullptr},
        {"image that fits", KelWritePhyFlashImage(Adapter, buffer.data(), 64, 0, nullptr), "write image 64"},
        {"image too large", KelWritePhyFlashImage(Adapter, buffer.data(), 65, 0, nullptr), nullptr},
        {"buffer holds the device", KelReadPhyFlashImage(Adapter, buffer.data(), 80, nullptr), "read image 80"},
        {"buffer too small", KelReadPhyFlashImage(Adapter, buffer.data(), 63, nullptr), nullptr},
    };
    std::vector<std::string> expected;
    for (const Case& test : cases) {
        EXPECT_EQ(test.Status, test.Call != nullptr ? KEL_SUCCESS : KEL_INVALID_PARAMETER) << test.Name;
        if (test.Call != nullptr) {
            expected.emplace_back(test.Call);
        }
    }
    EXPECT_EQ(Module.Calls, expected);
    EXPECT_TRUE(lines.Has("Specified offset is not in range of FLASH."));
    EXPECT_TRUE(lines.Has("Flash size is too small to fit image."));
    EXPECT_TRUE(lines.Has("Buffer is too small to fit image."));
    EXPECT_EQ(KelReadPhyEeprom8(Adapter, 0, &byte), KEL_STATUS_NOT_IMPLEMENTED);  // no EEPROM detection
}

TEST_F(PhyFrontEndTest, OwnershipFlagsAskTheModuleOnlyForAChange)
{
    Adapter->Operations.KelAcquirePhyFlashOwnership = Ownership;
    Adapter->Operations.KelReleasePhyFlashOwnership = Ownership;
    Adapter->Operations.KelAcquirePhyInterface = Ownership;
    Adapter->Operations.KelReleasePhyInterface = Ownership;
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(KelReleasePhyFlashOwnership(Adapter), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Warning! Trying to release FLASH ownership that was not acquired!"));
    EXPECT_EQ(KelAcquirePhyFlashOwnership(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelAcquirePhyFlashOwnership(Adapter), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Warning! Trying to reacquire PHY FLASH ownership!"));
    EXPECT_EQ(Module.Calls.size(), 1u);
    EXPECT_EQ(Adapter->ExternalPhy.FlashOwned, 1);

    Module.Answer = 0xC86A0A02;
    EXPECT_EQ(KelAcquirePhyInterface(Adapter), 0xC86A0A02);
    EXPECT_EQ(Adapter->ExternalPhy.InterfaceOwnership, 0);
    Module.Answer = KEL_SUCCESS;
    EXPECT_EQ(KelAcquirePhyInterface(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelAcquirePhyInterface(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelReleasePhyInterface(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelReleasePhyInterface(Adapter), KEL_SUCCESS);
    EXPECT_EQ(Module.Calls.size(), 4u);
    EXPECT_EQ(Adapter->ExternalPhy.InterfaceOwnership, 0);
}

TEST_F(PhyFrontEndTest, PhyIdNvmIsClosedInRecoveryAndWithoutARecoveryAnswer)
{
    Adapter->Operations.KelIsPhyIdNvmSupported = PhyIdNvmSupported;
    uint8_t byte = 0;
    EXPECT_FALSE(KelIsPhyIdNvmSupported(Adapter));  // no recovery-mode slot
    Adapter->Operations.KelGetFirmwareRecoveryMode = RecoveryMode;
    Module.RecoveryMode = 6;
    EXPECT_FALSE(KelIsPhyIdNvmSupported(Adapter));
    EXPECT_EQ(KelReadPhyIdNvmByte(Adapter, 0, &byte), KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    EXPECT_TRUE(Module.Calls.empty());
    Module.RecoveryMode = 0;
    EXPECT_TRUE(KelIsPhyIdNvmSupported(Adapter));
    EXPECT_EQ(KelReadPhyIdNvmByte(Adapter, 0, &byte), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(PhyFrontEndTest, FirmwareQueriesTraceTheirOutcome)
{
    DebugLines lines(KEL_DEBUG_SDK_FUNCTION);
    uint32_t mode = 7;
    EXPECT_EQ(KelGetFirmwareRecoveryMode(Adapter, &mode), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(mode, 7u);
    EXPECT_TRUE(lines.Has("Firmware recovery mode read failed with status code -932577277: Not Implemented"));
    Adapter->Operations.KelGetFirmwareRecoveryMode = RecoveryMode;
    EXPECT_EQ(KelGetFirmwareRecoveryMode(Adapter, &mode), KEL_SUCCESS);
    EXPECT_TRUE(lines.Has("Firmware recovery mode read successfully."));
    EXPECT_EQ(KelGetFirmwareVersion(Adapter, nullptr), KEL_INVALID_PARAMETER);
    std::array<uint8_t, 8> command = {};
    EXPECT_EQ(KelSendHostInterfaceCmd(Adapter, command.data(), 6), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelSendHostInterfaceCmd(Adapter, command.data(), 8), KEL_STATUS_NOT_IMPLEMENTED);
}

TEST_F(PhyFrontEndTest, AlternateRamAccessCoversTheWholeBuffer)
{
    Adapter->Operations.KelGetAltRamSize = AltRamSize;
    Adapter->Operations.KelReadAltRam = ReadAltRam;
    std::array<uint32_t, 4> buffer = {};
    uint32_t value = 0;
    EXPECT_EQ(KelReadAltRam(Adapter, 12, 16, buffer.data()), KEL_SUCCESS);        // dwords 12-15
    EXPECT_EQ(KelReadAltRam(Adapter, 13, 16, buffer.data()), KEL_INVALID_PARAMETER);  // ends past 16
    EXPECT_EQ(KelReadAltRam(Adapter, 15, 5, buffer.data()), KEL_INVALID_PARAMETER);   // a partial dword too
    EXPECT_EQ(KelReadAltRam(Adapter, 0xFFFFFFFF, 4, buffer.data()), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadAltRam32(Adapter, 16, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadAltRam32(Adapter, 15, &value), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Module.Calls, (std::vector<std::string>{"alt ram 12+16"}));
}

TEST_F(PhyFrontEndTest, GenericBlinkAlternatesTheLedForTheGivenTime)
{
    keltest::TestHost host;
    host.StartVirtualClock();
    Module.Host = &host;
    Adapter->Operations.KelSetAdapterLed = SetLed;
    constexpr uint64_t HalfSecond = 500'000'000;
    EXPECT_EQ(KelBlinkAdapterLed(Adapter, 2, 500), KEL_SUCCESS);
    EXPECT_EQ(Module.Led, (std::vector<std::pair<uint8_t, uint64_t>>{
                              {0, 0}, {1, HalfSecond}, {0, HalfSecond}, {1, HalfSecond}, {0, HalfSecond}}));
    Module.Led.clear();
    EXPECT_EQ(KelBlinkAdapterLed(Adapter, 0, 500), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Module.Led, (std::vector<std::pair<uint8_t, uint64_t>>{{0, 0}}));
}

}  // namespace
}  // namespace kel_phy_front_end_test

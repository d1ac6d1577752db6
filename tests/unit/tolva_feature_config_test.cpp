// The NVM feature configuration of the Penko family's firmware-owned NVM: written
// through the host interface (the data behind the command's 12-byte header, the header's
// tail cleared, everything the call took given back) and carried from the device into a
// new image, both through the dispatchers. The simulated PenkoEM_a shares Penko's
// firmware and NVM: the tests put its rows on the Penko.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "adapters/module3/tolva_i.h"
#include "kel/src/device_priv_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_penko_fixture.h"

namespace tolva_feature_config_test {
namespace {

using namespace tolvatest;

constexpr uint32_t HostInterfaceRam = 0x15800;
constexpr uint32_t HostInterfaceSemaphore = 0x400;
constexpr uint16_t FeaturePointer = 0x49;
constexpr uint16_t Module = 0x100;

class TolvaFeatureConfigTest : public TolvaPenkoSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        OpenPenko(PenkoEepromInit);
        // Three pairs behind word 0x49; the seventh word of the module is not a pair's.
        const std::array<uint16_t, 8> module = {7, 0x0001, 0x1111, 0x0002, 0x2222, 0x0003, 0x3333, 0x0004};
        Write(FeaturePointer, Module);
        for (uint32_t i = 0; i < module.size(); i++) {
            Write(Module + i, module[i]);
        }
        ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    }
    void Write(uint32_t Word, uint16_t Value) { ASSERT_EQ(KelWriteEeprom16(Handle, Word, Value), KEL_SUCCESS); }
    // The PenkoEM_a's rows, filled as for that model; the rest of the Penko stays.
    void PutPenkoEmARows()
    {
        const uint64_t code = Handle->MacType;
        Handle->MacType = KEL_TOLVA_MAC_PENKOEM_A;
        _KelTolvaFillAdapterOperations(Handle, Handle->InitFlags);
        Handle->MacType = code;
    }
};

// Pairs go to the firmware in the caller's form; it sets the values of the ids its module
// holds and keeps the checksum right. A refusal, a stuck interface or data that would run
// past the command RAM fail with 0xC86A2051 and change nothing; the interface's
// semaphore is free afterwards, and the header's bytes 4-11 are cleared.
TEST_F(TolvaFeatureConfigTest, WritesThroughTheHostInterface)
{
    std::array<uint8_t, 2000> pairs{};
    EXPECT_EQ(KelWriteNvmFeatureConfig(Handle, pairs.data(), 4, 1), 0xC86A0003u);  // not the Penko's
    PutPenkoEmARows();
    struct Case {
        const char* Name;
        bool Extended;
        std::array<uint8_t, 8> Pairs;
        uint16_t Length;
        bool Stuck, Protected;
        KEL_STATUS Status;
        uint16_t Second, Third;  // the module's second and third values afterwards
    };
    const Case cases[] = {
        {"one pair", false, {0, 2, 0xAB, 0xCD}, 4, false, false, KEL_SUCCESS, 0xABCD, 0x3333},
        {"two pairs, the extended form", true, {0, 3, 0x12, 0x34, 0, 2, 0x22, 0x22}, 8, false, false, KEL_SUCCESS,
         0x2222, 0x1234},
        {"an id the module lacks", false, {0, 2, 0x55, 0x55, 0, 4, 0, 0}, 8, false, false, 0xC86A2051, 0x2222, 0x1234},
        {"a stuck host interface", false, {0, 2, 0x55, 0x55}, 4, true, false, 0xC86A2051, 0x2222, 0x1234},
        {"the EEPROM write-protected", false, {0, 2, 0x55, 0x55}, 4, false, true, 0xC86A2051, 0x2222, 0x1234},
        {"data past the command RAM", false, {0, 2, 0x55, 0x55}, 1781, false, false, 0xC86A2051, 0x2222, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::copy(c.Pairs.begin(), c.Pairs.end(), pairs.begin());
        Knobs(PenkoBus).HostInterfaceStuck = c.Stuck;
        Knobs(PenkoBus).EepromWriteProtected = c.Protected;
        SetDeviceRegister(PenkoBus, HostInterfaceRam + 4, 0xDEADBEEF);
        SetDeviceRegister(PenkoBus, HostInterfaceRam + 8, 0xDEADBEEF);
        const uint64_t commands = Counter("tolva.hic.commands");
        const KEL_STATUS status = c.Extended ? KelWriteNvmFeatureConfigEx(Handle, pairs.data(), c.Length, 1)
                                             : KelWriteNvmFeatureConfig(Handle, pairs.data(), c.Length, 1);
        EXPECT_EQ(status, c.Status);
        Knobs(PenkoBus).HostInterfaceStuck = false;
        Knobs(PenkoBus).EepromWriteProtected = false;
        const bool sent = c.Length <= 1780;
        EXPECT_EQ(Counter("tolva.hic.commands"), commands + (sent && !c.Stuck ? 1 : 0));
        EXPECT_EQ(DeviceRegister(PenkoBus, HostInterfaceRam + 4), sent ? 0u : 0xDEADBEEFu);
        EXPECT_EQ(DeviceRegister(PenkoBus, PenkoSwFwSync) & HostInterfaceSemaphore, 0u);
        const std::vector<uint16_t> words = ShadowRam();
        EXPECT_EQ(words[Module + 4], c.Second);
        EXPECT_EQ(words[Module + 6], c.Third);
        EXPECT_EQ(words[Module + 2], 0x1111);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        SetDeviceRegister(PenkoBus, 0x15F00, DeviceRegister(PenkoBus, 0x15F00) & ~0x2u);  // the stuck command dropped
    }
}

// The device's values of the ids an image also has go into the image, its other pairs
// kept (private entry 27, on the PenkoEM_a only).
TEST_F(TolvaFeatureConfigTest, PreservesTheDevicesValuesInAnImage)
{
    std::vector<uint16_t> image(0x2000, 0xFFFF);
    image[FeaturePointer] = 0x8003;  // the module at word 0x1800
    const std::array<uint16_t, 7> imageModule = {6, 0x0002, 0xAAAA, 0x0005, 0x5555, 0x0001, 0xBBBB};
    std::copy(imageModule.begin(), imageModule.end(), image.begin() + 0x1800);
    const auto preserve = [&](uint32_t Words) { return KelReadFeatureConfigList(Handle, image.data(), Words); };
    EXPECT_EQ(preserve(static_cast<uint32_t>(image.size())), 0xC86A0003u);
    PutPenkoEmARows();

    struct Case {
        const char* Name;
        uint16_t DevicePointer, ImagePointer;
        uint32_t Words;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"an image too short for its module", Module, 0x8003, 0x1804, 0xC86A2010},
        {"an image without a module", Module, 0x7FFF, 0x2000, 0xC86A0005},
        {"a device without a module", 0xFFFF, 0x8003, 0x2000, 0xC86A0005},
        {"both with a module", Module, 0x8003, 0x2000, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Write(FeaturePointer, c.DevicePointer);
        image[FeaturePointer] = c.ImagePointer;
        EXPECT_EQ(preserve(c.Words), c.Status);
        const bool carried = c.Status == KEL_SUCCESS;
        EXPECT_EQ(image[0x1802], carried ? 0x2222 : 0xAAAA);
        EXPECT_EQ(image[0x1804], 0x5555);
        EXPECT_EQ(image[0x1806], carried ? 0x1111 : 0xBBBB);
    }
    ExpectNothingHeld();
}

}  // namespace
}  // namespace tolva_feature_config_test

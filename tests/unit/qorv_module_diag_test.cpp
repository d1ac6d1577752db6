// Module 5 in diagnostic-driver mode, brought up through KelInitializeAdapter on the
// simulated host's module-5 function, with the small fake device behind the module's
// register path for tests (its rings run by a fake firmware, DMA memory from the heap):
// the PF rings, version, NVM words, capabilities and switch configuration of the
// bring-up and the shutdown of release; the Tools queue left disabled and its ownership
// marker; the checksum and Shadow RAM words over the rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/pci_i.h"
#include "tests/unit/qorv_fake_device.h"
#include "tests/unit/qorv_native_driver.h"
#include "tests/unit/sim_test_host.h"

namespace {

using qorvtest::FakeDevice;

constexpr uint32_t DiagnosticFlags = 0x70001000;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint8_t Bus = 0x5e;
constexpr uint32_t ShadowRamWords = 1024;
constexpr uint32_t PfSendLength = 0x80200;
constexpr uint32_t PfReceiveLength = 0x80280;
constexpr uint32_t ToolsSendLength = 0x80240;
constexpr uint32_t ToolsSendBaseLow = 0x80040;

class QorvModuleDiagTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("demo", [](sim::SimHost& host) { host.VirtualClock = true; });
        Device = std::make_unique<FakeDevice>(true);
        KelSetDebugMask(KelGetDebugMask() | 0x200);
        ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);  // the diagnostic driver
        ASSERT_TRUE(qorvtest::ScanForFunction(Bus, 0, &Location));
        _KelQorvSetRegisterPathForTesting(FakeDevice::ReadRegister, FakeDevice::WriteRegister);
        Device->Sr.resize(ShadowRamWords);
        for (uint32_t word = 0; word < ShadowRamWords; word++) {
            Device->Sr[word] = static_cast<uint16_t>(word * 3 + 5);
        }
        Device->Sr[0x2F] = 0x200;  // both areas the sum skips
        Device->Sr[0x3E] = 0x200;
        Device->Firmware = [this](qorv_aq_desc& desc, std::vector<uint8_t>& data) { Firmware(desc, data); };
    }

    void TearDown() override
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
        }
        _KelQorvSetRegisterPathForTesting(nullptr, nullptr);
        KelExitOs();
        _KelResetOsState();
        Device.reset();
        SimHostTest::TearDown();
    }

    // The standard firmware, a switch with a PF and its VSI, and the completion events of
    // NVM writes.
    void Firmware(qorv_aq_desc& desc, std::vector<uint8_t>& data)
    {
        Device->Standard(desc, data);
        if (desc.opcode == 0x0200 && data.size() >= 48) {
            const uint8_t reply[48] = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // two elements
                                       2, 0, 16, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       19, 0, 0x00, 0x02, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            std::copy(std::begin(reply), std::end(reply), data.begin());
        }
        if (desc.opcode == 0x0703 && PostCompletions) {
            qorv_aq_desc event = desc;
            event.params.nvm.offset += EventOffsetSkew;
            Device->PostEvent(event, {});
        }
    }

    KEL_STATUS Initialize(uint32_t Flags)
    {
        const KEL_STATUS status = KelInitializeAdapter(Location, nullptr, &Handle, Flags);
        return status;
    }

    std::vector<uint16_t> Opcodes() const
    {
        std::vector<uint16_t> opcodes;
        for (const qorvtest::Command& command : Device->Commands) {
            opcodes.push_back(command.Desc.opcode);
        }
        return opcodes;
    }

    size_t ZeroWritesOf(uint32_t Reg) const
    {
        return std::count(Device->Writes.begin(), Device->Writes.end(), std::pair<uint32_t, uint32_t>{Reg, 0});
    }

    qorv_module_context& Context() { return *_KelQorvGetContext(Handle); }

    std::unique_ptr<FakeDevice> Device;
    KEL_DEVICE_LOCATION Location{};
    KEL_ADAPTER_HANDLE Handle = nullptr;
    bool PostCompletions = true;
    uint32_t EventOffsetSkew = 0;
};

// Where the first of the opcodes appears, or the end.
size_t IndexOf(const std::vector<uint16_t>& Opcodes, uint16_t Opcode)
{
    return static_cast<size_t>(std::find(Opcodes.begin(), Opcodes.end(), Opcode) - Opcodes.begin());
}

TEST_F(QorvModuleDiagTest, BringUpProgramsThePfRingsAndReleaseShutsThemDown)
{
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    EXPECT_NE(Device->Registers[0x80000], 0u) << "the send ring's base";
    EXPECT_NE(Device->Registers[PfSendLength] & 0x80000000u, 0u) << "enabled";
    const std::vector<uint16_t> opcodes = Opcodes();
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes.front(), 0x0001);
    // The NVM words (through the Shadow RAM control register) under the NVM resource, then
    // the capabilities, then the switch.
    const size_t resource = IndexOf(opcodes, 0x0008);
    ASSERT_LT(resource, opcodes.size());
    EXPECT_EQ(Device->Commands[resource].Desc.params.resource.access_type, 1);
    EXPECT_EQ(opcodes[resource + 1], 0x0009);
    EXPECT_TRUE(std::any_of(Device->Writes.begin(), Device->Writes.end(), [](const std::pair<uint32_t, uint32_t>& w) {
        return w.first == 0xB6110 && (w.second & 0x40000000u) != 0;
    }));
    EXPECT_LT(IndexOf(opcodes, 0x0009), IndexOf(opcodes, 0x000B));
    EXPECT_LT(IndexOf(opcodes, 0x000B), IndexOf(opcodes, 0x000A));
    EXPECT_LT(IndexOf(opcodes, 0x000A), IndexOf(opcodes, 0x0200));
    EXPECT_LT(IndexOf(opcodes, 0x0200), IndexOf(opcodes, 0x0212)) << "the main VSI's parameters";
    EXPECT_EQ(Context().module.main_vsi_seid, 512);
    EXPECT_EQ(Context().module.pf_seid, 16);
    EXPECT_EQ(KelInitializeAdminQ(Handle, 32), 0xC86A0A01u) << "already running";

    ASSERT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
    Handle = nullptr;
    EXPECT_EQ(Opcodes().back(), 0x0003);
    EXPECT_EQ(Device->Registers[PfSendLength], 0u);
    EXPECT_EQ(Device->Registers[PfReceiveLength], 0u);
    EXPECT_TRUE(Device->DmaLive.empty()) << "the rings went back";
}

TEST_F(QorvModuleDiagTest, ToolsQueueModeLeavesTheQueueDisabled)
{
    ASSERT_EQ(Initialize(ToolsFlags), KEL_SUCCESS);
    EXPECT_TRUE(Device->Logged("Switch to Tools AQ for EEPROM/NVM access"));
    EXPECT_EQ(Device->Registers[ToolsSendLength], 0u);
    EXPECT_EQ(Context().module.tools_q_count, 0);
    EXPECT_LT(IndexOf(Opcodes(), 0x0004), Opcodes().size()) << "the PF context of the capability discovery";
    EXPECT_EQ(IndexOf(Opcodes(), 0x0200), Opcodes().size()) << "no switch configuration on the Tools queue";
}

TEST_F(QorvModuleDiagTest, ToolsQueueOwnershipMarker)
{
    ASSERT_EQ(Initialize(ToolsFlags), KEL_SUCCESS);
    char text[64] = {};
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:7.2 API:1.9 ");

    // Taken twice and given back twice: the registers are zeroed by the second release only.
    ASSERT_EQ(KelAcquireFlashOwnership(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(Context().module.tools_q_count, 1);
    Device->Writes.clear();
    ASSERT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_EQ(ZeroWritesOf(ToolsSendLength), 0u);
    ASSERT_EQ(KelReleaseFlashOwnership(Handle), KEL_SUCCESS);
    EXPECT_EQ(ZeroWritesOf(ToolsSendLength), 1u);
    EXPECT_EQ(Context().module.tools_q_count, 0);

    // Another owner's ring in the base registers, enabled: refused, nothing counted.
    Device->Registers[ToolsSendLength] = 0x80000020;
    Device->Registers[ToolsSendBaseLow] = 0x1000;
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), 0xC86A2014u);
    EXPECT_EQ(Context().module.tools_q_count, 0);
    Device->Registers[ToolsSendLength] = 0;
}

TEST_F(QorvModuleDiagTest, ACriticalErrorOnTheToolsQueueIsRecoveredFourTimesAtMost)
{
    ASSERT_EQ(Initialize(ToolsFlags), KEL_SUCCESS);
    Device->Commands.clear();
    Device->Stalled = {0x0001};
    Device->CriticalOnStall = true;
    const uint64_t start = Device->NowMs();
    char text[64] = {};
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), 0xC86A0A02u);
    EXPECT_GE(Device->NowMs() - start, 4 * 500u) << "500 ms before each attempt";
    // The command once, then one probe per attempt; each attempt takes the queue again.
    EXPECT_EQ(Device->Sent(0x0001).size(), 5u);
    EXPECT_EQ(Context().module.tools_q_count, 0) << "the holds as they were";

    // The queue taken again answers: the probe passes and the failed command is sent again.
    Device->Registers[ToolsSendLength] &= ~0x40000000u;
    Device->Commands.clear();
    Device->Stalled = {0x0001};
    Device->Firmware = [this](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
        // The first PF context comes with the take, the second with the recovery's.
        if (desc.opcode == 0x0004 && Device->Sent(0x0004).size() == 2) {
            Device->Stalled.clear();
        }
        Device->Standard(desc, data);
    };
    EXPECT_EQ(KelGetFirmwareVersion(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "FW:7.2 API:1.9 ");
    EXPECT_EQ(Device->Sent(0x0001).size(), 3u) << "the command, the probe, the command again";
}

TEST_F(QorvModuleDiagTest, ChecksumAndShadowRamWordsOverTheRings)
{
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    Device->Commands.clear();
    uint16_t value = 0;
    ASSERT_EQ(KelReadEeprom16(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(value, Device->Sr[0x10]) << "through the Shadow RAM control register";
    ASSERT_EQ(Opcodes(), (std::vector<uint16_t>{0x0008, 0x0009}));
    EXPECT_EQ(Device->Commands[0].Desc.params.resource.access_type, 1) << "read ownership";

    Device->Commands.clear();
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Device->Sr[0x3F], qorvtest::DeviceChecksum(Device->Sr));
    const std::vector<qorvtest::Command> writes = Device->Sent(0x0703);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].U32(20), 0x7Eu);
    EXPECT_EQ(writes[0].U16(18), 2u);
    EXPECT_EQ(Opcodes().front(), 0x0008);
    EXPECT_EQ(Device->Commands.front().Desc.params.resource.access_type, 2) << "write ownership";
    EXPECT_EQ(Opcodes().back(), 0x0009);

    // The completion of another offset is not this write's.
    EventOffsetSkew = 2;
    Device->Sr[0x100] ^= 1;
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), 0xC86A0A02u);
}

TEST_F(QorvModuleDiagTest, FeatureConfigurationCommandFlagsAndIds)
{
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    struct Case {
        bool Immediate;
        uint32_t Id;
        uint8_t Flags;
        uint16_t Low;
        uint16_t High;
    };
    const Case cases[] = {{false, 0, 1, 0, 0}, {true, 0, 3, 0, 0}, {true, 0x00010002, 2, 2, 1}, {false, 0x00010002, 0, 2, 0}};
    for (const Case& c : cases) {
        Device->Commands.clear();
        uint8_t elements[64] = {};
        uint16_t count = 0;
        const KEL_STATUS status = c.Immediate ? KelReadNvmFeatureConfigEx(Handle, c.Id, elements, sizeof(elements), &count)
                                              : KelReadNvmFeatureConfig(Handle, c.Id, elements, sizeof(elements), &count);
        ASSERT_EQ(status, KEL_SUCCESS) << c.Id;
        const std::vector<qorvtest::Command> reads = Device->Sent(0x0704);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].Desc.params.nvm_config_read.cmd_flags, c.Flags) << c.Immediate << c.Id;
        EXPECT_EQ(reads[0].Desc.params.nvm_config_read.element_id, c.Low) << c.Immediate << c.Id;
        EXPECT_EQ(reads[0].Desc.params.nvm_config_read.element_id_msw, c.High) << c.Immediate << c.Id;
    }
    // On the rings of the PF the write takes no ownership of its own.
    Device->Commands.clear();
    qorv_feature_config_element element{0xFFF1, 0, 3};
    ASSERT_EQ(KelWriteNvmFeatureConfig(Handle, &element, 6, 1), KEL_SUCCESS);
    EXPECT_EQ(Opcodes(), (std::vector<uint16_t>{0x0705}));
}

TEST_F(QorvModuleDiagTest, FlashThroughTheWindowOfBarZero)
{
    // Not exposed: no window, no size.
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), 0xC86A200Du);
    KelReleaseAdapter(Handle);
    Handle = nullptr;

    // Exposed with a 4 MB window 4 MB above BAR 0: the flash is read through the window.
    Device->Registers[0xBE484] = 0x8 | 6u << 6;
    std::map<uint32_t, uint32_t>& bar = sim::CurrentSession()->Kernel.Registers["0000:5e:00.0"];
    bar[0x400000 + 0x10] = 0xCAFEF00D;
    bar[0x400000 + 0x3FFFFC] = 0x01020304;
    ASSERT_EQ(Initialize(DiagnosticFlags), KEL_SUCCESS);
    ASSERT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 0x400000u);
    EXPECT_EQ(Handle->Operations.KelReadFlash32, &_KelQorvMemReadFlash32);
    uint32_t value = 0;
    ASSERT_EQ(KelReadFlash32(Handle, 0x10, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xCAFEF00Du);
    ASSERT_EQ(KelReadFlash32(Handle, 0x3FFFFC, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x01020304u);
    // A busy flash interface is not read.
    Device->Registers[0xB6108] = 0x40000070;
    EXPECT_EQ(KelReadFlash32(Handle, 0x10, &value), 0xC86A2052u);
    Device->Registers[0xB6108] = 0x40;
}

}  // namespace

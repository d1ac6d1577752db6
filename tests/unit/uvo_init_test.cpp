// `uvo_init_hw` on a fake device up to the NVM set-up, in register-mailbox and DMA mode,
// with each early failure undoing what it built; `uvo_deinit_hw`; and the capability
// parser: pending-update flags, the reply bounded by its buffer, the function rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_resource.h"
#include "tests/unit/uvo_fake_device.h"

namespace uvo_init_test {
namespace {

using uvotest::FakeDevice;

constexpr uint32_t ADMIN_SQ_LEN = 0x80200;
constexpr uint32_t NVM_FLA_REGISTER = 0xB6108;  // bit 6 clear: blank flash, NVM set-up refuses

bool Sent(const FakeDevice& device, uint16_t opcode)
{
    for (const uvotest::Command& command : device.Commands) {
        if (command.Desc.opcode == opcode) {
            return true;
        }
    }
    return false;
}

// Firmware that answers the version command.
void VersionFirmware(uvo_aq_desc& desc, std::vector<uint8_t>&)
{
    if (desc.opcode == uvo_aqc_opc_get_ver) {
        desc.params.get_ver.fw_major = 7;
        desc.params.get_ver.api_major = 1;
        desc.params.get_ver.api_minor = 5;
        desc.params.get_ver.fw_build = 1234;
    }
}

TEST(UvoInitHw, EarlyFailuresLeaveNothingRunning)
{
    struct Case {
        const char* Name;
        bool Csr;
        uint16_t Vendor;
        uint8_t SkipReset;
        int Expected;
    };
    const Case cases[] = {
        {"foreign vendor", false, 0x8087, 1, UVO_ERR_DEVICE_NOT_SUPPORTED},
        {"mailbox, blank flash", true, 0x8086, 1, UVO_ERR_NVM_BLANK_MODE},
        {"queue, blank flash", false, 0x8086, 1, UVO_ERR_NVM_BLANK_MODE},
        {"PF reset never ends", false, 0x8086, 0, UVO_ERR_RESET_FAILED},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        uvo_hw hw{};
        device.Prepare(hw);
        hw.vendor_id = c.Vendor;
        hw.tools_q_in_csr = c.Csr ? 1 : 0;
        hw.skip_reset = c.SkipReset;
        device.Firmware = VersionFirmware;
        device.Registers[NVM_FLA_REGISTER] = 0;
        device.Registers[0x91000] = 1;  // a PF reset that never clears
        device.Registers[0x9E880] = 0x0A;
        EXPECT_EQ(uvo_init_hw(&hw), c.Expected) << c.Name;
        EXPECT_TRUE(device.DmaLive.empty()) << c.Name;
        EXPECT_EQ(hw.adminq.sq.count, 0u) << c.Name;
        EXPECT_EQ(hw.port_info, nullptr) << c.Name;
        EXPECT_EQ(device.Registers[ADMIN_SQ_LEN], 0u) << c.Name;
        if (c.Expected == UVO_ERR_NVM_BLANK_MODE) {
            // Control path and firmware-log probe ran; the version was kept.
            EXPECT_EQ(hw.fw_maj_ver, 7u) << c.Name;
            EXPECT_EQ(hw.fw_build, 1234u) << c.Name;
            EXPECT_EQ(hw.pf_id, 2u) << c.Name;
            EXPECT_EQ(hw.pf_vsi_num, 0xFFu) << c.Name;
            EXPECT_TRUE(Sent(device, uvo_aqc_opc_fw_logs_query)) << c.Name;
            EXPECT_TRUE(device.Logged("Failed to enable FW logging, status -1.")) << c.Name;
            // The queue was told the driver goes away before its rings were freed.
            EXPECT_EQ(Sent(device, uvo_aqc_opc_q_shutdown), !c.Csr) << c.Name;
        }
        if (c.Vendor != 0x8086) {
            EXPECT_TRUE(device.Commands.empty());
        }
    }
}

TEST(UvoInitHw, PfResetGivesUpAfterItsPollsAndDefaultDeviceFallsBackToTheQueue)
{
    FakeDevice device;
    uvo_hw hw{};
    device.Prepare(hw);
    device.Registers[0x91000] = 1;
    const uint64_t start = device.NowMs();
    EXPECT_EQ(uvo_reset(&hw, UVO_RESET_PFR), UVO_ERR_RESET_FAILED);
    EXPECT_EQ(device.NowMs() - start, 3500u);
    EXPECT_TRUE(device.Logged("PF reset polling failed to complete."));

    // Device 0x1888 tries the mailbox first; a disabled mailbox sends it to the queue.
    FakeDevice other;
    uvo_hw slow{};
    other.Prepare(slow, 0x1888);
    slow.skip_reset = 1;
    other.Registers[UVO_CSR_ENABLE] = 0;
    other.Registers[NVM_FLA_REGISTER] = 0;
    EXPECT_EQ(uvo_init_hw(&slow), UVO_ERR_NVM_BLANK_MODE);
    EXPECT_TRUE(other.Logged("Tools Q in CSR has failed, changing access method to DMA"));
    EXPECT_EQ(slow.tools_q_in_csr, 0u);
    EXPECT_TRUE(Sent(other, uvo_aqc_opc_get_ver));
    EXPECT_TRUE(other.DmaLive.empty());
}

TEST(UvoInitHw, AdminBringUpRetriesOnlyOnCriticalFirmwareErrors)
{
    FakeDevice device;
    uvo_hw hw{};
    device.Prepare(hw);
    device.DmaCompletes = false;
    device.StickyBits[0x80280] = UVO_CQ_LEN_CRITICAL;  // stays set through every bring-up
    EXPECT_EQ(uvo_init_all_ctrlq(&hw), UVO_ERR_AQ_FW_CRITICAL);
    EXPECT_EQ(device.CountLogged("Retry Admin Queue init due to FW critical error"), 10u);
    EXPECT_TRUE(device.DmaLive.empty());
}

TEST(UvoInitHw, DeinitFreesPortsAndQueues)
{
    FakeDevice device;
    uvo_hw hw{};
    device.Prepare(hw);
    ASSERT_EQ(uvo_init_ctrlq(&hw, UVO_CTL_Q_ADMIN), UVO_SUCCESS);
    hw.port_info = static_cast<uvo_port_info*>(uvo_calloc(&hw, 1, sizeof(uvo_port_info)));
    hw.port_bitmap = 1u << UVO_DEFAULT_PORT_BIT;
    ASSERT_EQ(uvo_init_switch_info(&hw), UVO_SUCCESS);
    uvo_deinit_hw(&hw);
    EXPECT_EQ(hw.port_info, nullptr);
    EXPECT_EQ(hw.switch_info, nullptr);
    EXPECT_EQ(hw.adminq.sq.count, 0u);
    EXPECT_TRUE(device.DmaLive.empty());
}

// ---- capabilities ----

struct Element {
    uint16_t Id;
    uint32_t Number, Logical, Physical;
};

class UvoCapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device.Prepare(Hw);
        ASSERT_EQ(uvo_init_ctrlq(&Hw, UVO_CTL_Q_ADMIN), UVO_SUCCESS);
        Device.Firmware = [this](uvo_aq_desc& desc, std::vector<uint8_t>& data) {
            const bool dev = desc.opcode == uvo_aqc_opc_list_dev_caps;
            const std::vector<Element>& list = dev ? DevCaps : FuncCaps;
            std::fill(data.begin(), data.end(), 0);
            for (size_t i = 0; i < list.size() && (i + 1) * 32 <= data.size(); i++) {
                uvo_aqc_list_caps_elem elem{};
                elem.cap = list[i].Id;
                elem.number = list[i].Number;
                elem.logical_id = list[i].Logical;
                elem.phys_id = list[i].Physical;
                std::memcpy(data.data() + 32 * i, &elem, sizeof(elem));
            }
            desc.params.get_cap.count = dev && DevCount != 0 ? DevCount : static_cast<uint32_t>(list.size());
        };
    }
    void TearDown() override { uvo_shutdown_ctrlq(&Hw, UVO_CTL_Q_ADMIN, true); }

    FakeDevice Device;
    uvo_hw Hw{};
    std::vector<Element> DevCaps;
    std::vector<Element> FuncCaps;
    uint32_t DevCount = 0;
};

TEST_F(UvoCapsTest, DeviceCapabilitiesKeepPendingUpdatesPortsAndPins)
{
    DevCaps = {{73, 0x00110022, 0x00330044, 0x00550066}, {75, 0x0A0B, 0, 0}, {77, 3, 4, 5},
               {5, 0x10F, 0, 0},  {24, 1, 0xF, 8},  {97, 0, 0, 12},  {97, 0, 0, 3}, {98, 0, 0, 7},
               {114, 4, 0x00000F0, 0}, {70, 0x03000019, 0, 0x2}, {999, 0, 0, 0}};
    FuncCaps = {{23, 100, 0, 0}, {70, (6u << 16) | 0x1, 0, 0}, {24, 1, 1, 8}};
    ASSERT_EQ(uvo_get_caps(&Hw), UVO_SUCCESS);
    const uvo_hw_common_caps& dev = Hw.dev_caps.common_cap;
    EXPECT_EQ(dev.update_pending_nvm, 1u);
    EXPECT_EQ(dev.update_pending_orom, 1u);
    EXPECT_EQ(dev.update_pending_netlist, 1u);
    EXPECT_EQ(dev.nvm_word_address[1], 0x44u);
    EXPECT_EQ(dev.nvm_value[1], 0x33u);
    EXPECT_EQ(dev.orom_ver, 0x0A0Bu);
    EXPECT_EQ(dev.base_release_ver_iana, 5u);
    EXPECT_EQ(dev.valid_functions, 0x10Fu);
    EXPECT_EQ(Hw.dev_caps.num_funcs, 5u);
    EXPECT_EQ(dev.maxtc, 4u);  // more than four functions
    EXPECT_EQ(dev.led_pin_num, 1u);  // pin 12 is past the table and ignored
    EXPECT_EQ(dev.led[3], 1u);
    EXPECT_EQ(dev.sdp[7], 1u);
    EXPECT_EQ(Hw.dev_caps.num_lports, 4u);
    EXPECT_EQ(Hw.dev_caps.lport_quad_bitmap, 0x2u);  // ports 4-7: the second quad
    EXPECT_EQ(Hw.dev_caps.tmr0_owner, 1u);
    EXPECT_EQ(Hw.dev_caps.tmr1_owner, 1u);
    EXPECT_EQ(Hw.dev_caps.ts_flags & (UVO_TS_DEV_TMR0_OWNED | UVO_TS_DEV_ENA | UVO_TS_DEV_TMR0_ENA),
              UVO_TS_DEV_TMR0_OWNED | UVO_TS_DEV_ENA | UVO_TS_DEV_TMR0_ENA);
    EXPECT_EQ(dev.ieee_1588, 1u);
    EXPECT_EQ(Hw.dev_caps.tmr_own_map, 2u);
    EXPECT_TRUE(Device.Logged("dev caps: update_pending_nvm"));
    EXPECT_TRUE(Device.Logged("dev caps: unknown capability[10]: 0x3e7"));
    EXPECT_FALSE(Device.Logged("led[12]"));

    const uvo_hw_func_caps& func = Hw.func_caps;
    EXPECT_EQ(func.guar_num_vsi, 192u);  // 768 over the low byte's four functions
    EXPECT_EQ(func.clk_freq, 0u);
    EXPECT_TRUE(Device.Logged("1588 func caps: unknown clock frequency 6"));
    EXPECT_EQ(func.common_cap.maxtc, 4u);
    EXPECT_EQ(func.ts_flags & UVO_TS_FUNC_ENA, UVO_TS_FUNC_ENA);
}

TEST_F(UvoCapsTest, ReplyCountIsBoundedByTheBufferAndFunctionRulesFollowTheDevice)
{
    DevCaps.assign(128, Element{999, 0, 0, 0});
    DevCount = 200;
    FuncCaps = {{23, 0, 0, 0}, {70, (3u << 16) | (1u << 20), 0, 0}};
    Hw.device_id = 0x579C;
    ASSERT_EQ(uvo_get_caps(&Hw), UVO_SUCCESS);
    EXPECT_EQ(Device.CountLogged("dev caps: unknown capability["), 128u);
    EXPECT_EQ(Hw.func_caps.guar_num_vsi, 0u);  // no valid functions
    EXPECT_EQ(Hw.func_caps.clk_freq, 4u);       // fixed on this device
    EXPECT_EQ(Hw.func_caps.ts_flags & UVO_TS_FUNC_CLK_SRC, 0u);

    uint32_t count = 0;
    EXPECT_EQ(uvo_aq_list_caps(&Hw, nullptr, 0, &count, 0x000C, nullptr), UVO_ERR_PARAM);
}

}  // namespace
}  // namespace uvo_init_test

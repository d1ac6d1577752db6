// Capability discovery of the `qorv` layer on a fake firmware: every listed capability
// into its record, the flags that only a number of 1 turns on, pins, FCoE, the port count
// from the port registers (and the NVM of MAC type 3), partitions, a short buffer and a
// firmware that counts more elements than it wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "adapters/module5/qorv_capabilities.h"
#include "adapters/module5/qorv_nvm.h"
#include "tests/unit/qorv_fake_device.h"

namespace qorv_capabilities_test {
namespace {

using qorvtest::FakeDevice;
using Element = qorv_aqc_list_capabilities_element;

// The tests put capability elements in a list, let a fake firmware serve them over a real send
// queue, and check what discovery parsed into the hardware record. The opcode decides whether the
// device or the function capabilities are filled. Discover runs one such call with a fresh buffer,
// while the fixture's fields let a test inflate the element count, change the port registers or
// make their reads fail. Each test sets these fields before it calls Discover, because the
// firmware handler reads them at the moment a command arrives.
Element Cap(uint16_t Id, uint32_t Number, uint32_t Logical = 0, uint32_t Physical = 0, uint8_t Major = 1)
{
    Element element{};
    element.id = Id;
    element.major_rev = Major;
    element.number = Number;
    element.logical_id = Logical;
    element.phys_id = Physical;
    return element;
}

class QorvCapabilitiesTest : public ::testing::Test {
protected:
    // The send queue is started before the handler is replaced, so its start runs against the
    // fake's own answers; commands after that go through the handler below.
    void SetUp() override
    {
        Device.Sr.assign(0x2000, 0);
        Device.Prepare(Hw);
        Hw.mac_type = QORV_MAC_RUNDAL;
        qorv_adminq_init_regs(&Hw);
        Hw.aq.asq_cmd_timeout = QORV_ASQ_CMD_TIMEOUT;
        ASSERT_EQ(qorv_init_asq(&Hw), QORV_STATUS_SUCCESS);
        // The list and the port registers as the firmware answers them.
        Device.Firmware = [this](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
            if (desc.opcode == qorv_aqc_opc_list_dev_capabilities || desc.opcode == qorv_aqc_opc_list_func_capabilities) {
                const size_t needed = Elements.size() * sizeof(Element);
                // Only the count is inflated; the data length keeps the true size, so the two
                // disagree when OverCount is not 0.
                desc.params.list_capabilities.count = static_cast<uint32_t>(Elements.size()) + OverCount;
                desc.datalen = static_cast<uint16_t>(needed);
                if (data.size() < needed) {
                    // The length needed is already in the descriptor at this point, which is how
                    // the caller learns the size although no data is copied.
                    desc.retval = 16;
                    return;
                }
                std::memcpy(data.data(), Elements.data(), needed);
            } else if (desc.opcode == qorv_aqc_opc_debug_read_reg) {
                // Address 0xB812C gives k = 3. An address below the base wraps to a large unsigned
                // value, fails k < 4 and reads as 0 instead of indexing outside the array.
                const uint32_t k = (desc.params.debug_reg.address - 0xB8120) / 4;
                desc.params.debug_reg.value_low = k < 4 ? PortRegisters[k] : 0;
                // A failing read still carries its register value, so code that ignored the status
                // would count the port.
                desc.retval = k < 4 && PortReadFails[k] ? 5 : 0;
            } else {
                Device.Standard(desc, data);
            }
        };
    }
    void TearDown() override
    {
        // The shutdown must come first: the queue's DMA memory is live until then, and the check
        // below would report it as leaked.
        qorv_shutdown_asq(&Hw);
        EXPECT_TRUE(Device.DmaLive.empty());
    }
    // The default of 1536 bytes has room for 48 elements of 32 bytes. The buffer is zeroed on
    // every call, so nothing from an earlier list can be parsed again.
    qorv_status Discover(uint16_t Opcode, uint16_t Size = 1536)
    {
        Buffer.assign(Size, 0);
        return qorv_aq_discover_capabilities(&Hw, Buffer.data(), Size, &Needed, Opcode, nullptr);
    }

    FakeDevice Device;
    qorv_hw Hw{};
    std::vector<Element> Elements;
    uint32_t OverCount = 0;
    // A register value of 0 counts as a port and 1 does not, so by default no port is found.
    uint32_t PortRegisters[4] = {1, 1, 1, 1};
    bool PortReadFails[4] = {};
    std::vector<uint8_t> Buffer;
    uint16_t Needed = 0;
};

TEST_F(QorvCapabilitiesTest, EveryListedCapabilityReachesTheDeviceRecord)
{
    Elements = {
        Cap(0x01, 2),
        Cap(0x02, 3, 7, 0, 2),
        Cap(0x03, 1),
        Cap(0x04, 1),
        Cap(0x05, 0xFF),
        Cap(0x08, 4, 0x21, 0x7),
        Cap(0x12, 1),
        Cap(0x13, 32, 64),
        Cap(0x14, 1),
        Cap(0x15, 1),
        Cap(0x16, 1),
        Cap(0x17, 384),
        Cap(0x18, 1, 0xF, 8),
        Cap(0x22, 1),
        Cap(0x40, 512, 6),
        Cap(0x41, 64, 0, 128),
        Cap(0x42, 64, 0, 129),
        Cap(0x43, 129),
        Cap(0x44, 5),
        Cap(0x45, 8192, 4096),
        Cap(0x46, 1),
        Cap(0x51, 1),
        Cap(0x61, 1, 0, 6),
        Cap(0x62, 1, 0, 29),
        Cap(0x63, 1, 2, 3),
        Cap(0x64, 0x89ABCDEF, 0x01234567),
        Cap(0x67, 2),
        Cap(0x80, 3),
        Cap(0xF1, 2, 1, 1, 2),
        Cap(0xF2, 1, 3, 0, 2),
        Cap(0xF3, 1),  // beyond the known IDs: skipped
    };
    ASSERT_EQ(Discover(qorv_aqc_opc_list_dev_capabilities), QORV_STATUS_SUCCESS);
    // All 31 elements count, 992 bytes, including the last one that the parser skips.
    EXPECT_EQ(Needed, Elements.size() * 32);
    const qorv_aq_desc& list = Device.Commands[0].Desc;
    EXPECT_EQ(list.flags, QORV_AQ_FLAG_SI | QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_LB);
    EXPECT_EQ(list.datalen, 1536u);

    const qorv_hw_capabilities& caps = Hw.device_caps;
    EXPECT_EQ(caps.switch_mode, 2u);
    EXPECT_EQ(caps.management_mode, 3u);
    EXPECT_EQ(caps.mng_protocols_over_mctp, 7u);
    EXPECT_EQ(caps.npar_enable, 1u);
    EXPECT_EQ(caps.os2bmc, 1u);
    EXPECT_EQ(caps.valid_functions, 0xFFu);
    EXPECT_EQ(Hw.num_wol_proxy_filters, 4);
    EXPECT_EQ(Hw.wol_proxy_vsi_seid, 0x21);
    // The physical ID 0x7 of element 0x08 has three bits set, one for each of these three fields.
    EXPECT_EQ(caps.apm_wol_support + caps.proxy_support + caps.acpi_prog_method, 3);
    EXPECT_EQ(caps.sr_iov_1_1, 1);
    EXPECT_EQ(caps.num_vfs, 32u);
    EXPECT_EQ(caps.vf_base_id, 64u);
    EXPECT_EQ(caps.covlu + caps.evb_802_1_qbg + caps.evb_802_1_qbh, 3);
    EXPECT_EQ(caps.num_vsis, 384u);
    EXPECT_EQ(caps.dcb, 1);
    EXPECT_EQ(caps.enabled_tcmap, 0xFu);
    EXPECT_EQ(caps.maxtc, 8u);
    EXPECT_EQ(caps.iscsi, 1);
    EXPECT_EQ(caps.rss, 1);
    EXPECT_EQ(caps.rss_table_size, 512u);
    EXPECT_EQ(caps.rss_table_entry_width, 6u);
    EXPECT_EQ(caps.num_rx_qp, 64u);
    EXPECT_EQ(caps.num_tx_qp, 64u);
    // Elements 0x41 and 0x42 both carry a base queue, 128 and then 129, in the same field.
    EXPECT_EQ(caps.base_queue, 129u) << "the later element wins";
    EXPECT_EQ(caps.num_msix_vectors, 129u);
    EXPECT_EQ(caps.num_msix_vectors_vf, 5u);
    EXPECT_EQ(caps.corvanta, 1);
    EXPECT_EQ(caps.corvanta_filters_guaranteed, 8192u);
    EXPECT_EQ(caps.corvanta_filters_best_effort, 4096u);
    EXPECT_EQ(caps.ieee_1588 + caps.iwarp, 2);
    EXPECT_EQ(caps.led[6], 1);
    EXPECT_EQ(caps.sdp[29], 1);
    EXPECT_EQ(caps.mdio_port_num, 3u);
    EXPECT_EQ(caps.mdio_port_mode, 2u);
    // The logical ID supplies the upper 32 bits and the number the lower 32.
    EXPECT_EQ(caps.wr_csr_prot, 0x0123456789ABCDEFull);
    EXPECT_EQ(caps.dis_unused_ports, 1);
    EXPECT_EQ(caps.sec_rev_disabled + caps.update_disabled, 2);
    // The number is 2, binary 10: bit 0 is clear, so not enabled, and bit 1 is set, so capable.
    // Mode and status come from the logical and physical IDs.
    EXPECT_EQ(caps.flex10_enable, 0) << "revision 2: number bit 0";
    EXPECT_EQ(caps.flex10_capable, 1);
    EXPECT_EQ(caps.flex10_mode, 1u);
    EXPECT_EQ(caps.flex10_status, 1u);
    EXPECT_EQ(caps.mgmt_cem, 1);
    EXPECT_EQ(caps.fw_lockdown_support + caps.fw_lockdown_status, 2);
    EXPECT_EQ(Hw.function_caps.switch_mode, 0u) << "only the device record";
    for (const char* line : {"HW Capability: Switch mode = 2", "HW Capability: Protocols over MCTP = 7",
                             "HW Capability: TC Max = 8", "HW Capability: RSS table width = 6",
                             "HW Capability: Guaranteed Vsk filters = 8192", "HW Capability: SDP - PIN 29",
                             "HW Capability: wr_csr_prot = 0x123456789ABCDEF", "HW Capability: FW Lockdown status = 1"}) {
        EXPECT_TRUE(Device.Logged(line)) << line;
    }
}

TEST_F(QorvCapabilitiesTest, NumberOneFlagsKeepTheirValueAndPinsAndFcoeAreGuarded)
{
    // The flag is set beforehand because a record that started at 0 could not tell "left alone"
    // from "cleared".
    Hw.function_caps.sr_iov_1_1 = 1;
    Elements = {Cap(0x12, 0), Cap(0x61, 1, 0, 30), Cap(0x21, 1), Cap(0xF1, 1, 0, 0, 1), Cap(0x63, 0, 2, 3)};
    ASSERT_EQ(Discover(qorv_aqc_opc_list_func_capabilities), QORV_STATUS_SUCCESS);
    const qorv_hw_capabilities& caps = Hw.function_caps;
    EXPECT_EQ(caps.sr_iov_1_1, 1) << "a number other than 1 leaves it";
    EXPECT_TRUE(Device.Logged("HW Capability: LED - PIN 30"));
    // Pin 30 is logged but must not be stored, so the whole array has to stay 0.
    for (uint8_t led : caps.led) {
        EXPECT_EQ(led, 0);
    }
    EXPECT_TRUE(Device.Logged("device is FCoE capable"));
    // FCoE is only reported in the log; the field stays 0 even though the element's number is 1.
    EXPECT_EQ(caps.fcoe, 0);
    EXPECT_EQ(caps.flex10_enable + caps.flex10_capable, 2) << "revision 1: number 1 sets both";
    // The element names port 3, but its number is 0, so neither that port nor its mode is taken
    // over.
    EXPECT_EQ(caps.mdio_port_num, 0u);
}

TEST_F(QorvCapabilitiesTest, PortsFromThePortRegistersAndPartitionsFromTheValidFunctions)
{
    struct Case {
        uint32_t Registers[4];
        bool ReadFails[4];
        uint8_t PfId;
        uint32_t ValidFunctions;
        uint16_t Ports;
        uint16_t Partition;
        uint16_t Partitions;
    };
    // Partitions are the valid functions divided by the ports, and a PF's partition is its number
    // divided by the ports, plus 1. In the first row 0xFF has 8 functions on 4 ports, giving 2
    // partitions, and PF 5 is in 5 / 4 + 1 = 2.
    const Case cases[] = {
        {{0, 0, 0, 0}, {}, 5, 0xFF, 4, 2, 2},
        {{0, 1, 0, 1}, {}, 3, 0x0F, 2, 2, 2},
        {{0, 0, 0, 0}, {false, true, false, true}, 0, 0x03, 2, 1, 1},  // failed reads count no port
        {{1, 1, 1, 1}, {}, 0, 0xFF, 0, 0, 0},                           // no port: no partitions
    };
    for (const Case& c : cases) {
        std::copy(std::begin(c.Registers), std::end(c.Registers), PortRegisters);
        std::copy(std::begin(c.ReadFails), std::end(c.ReadFails), PortReadFails);
        Hw.pf_id = c.PfId;
        // Without this reset the last row, which expects zeros, would see the values left by the
        // row before it.
        Hw.partition_id = Hw.num_partitions = 0;
        Elements = {Cap(0x05, c.ValidFunctions)};
        Device.Commands.clear();
        ASSERT_EQ(Discover(qorv_aqc_opc_list_dev_capabilities), QORV_STATUS_SUCCESS);
        EXPECT_EQ(Hw.num_ports, c.Ports);
        EXPECT_EQ(Hw.partition_id, c.Partition);
        EXPECT_EQ(Hw.num_partitions, c.Partitions);
        const std::vector<qorvtest::Command> reads = Device.Sent(qorv_aqc_opc_debug_read_reg);
        ASSERT_EQ(reads.size(), 4u);
        // The fourth register is at 0xB8120 + 3 * 4 = 0xB812C. All four are read in every row,
        // even after a failed read.
        EXPECT_EQ(reads[3].U32(20), 0xB812Cu);
    }
}

TEST_F(QorvCapabilitiesTest, MacTypeThreeTakesTheFourPortMarkFromTheNvm)
{
    Hw.mac_type = QORV_MAC_RUPSI;
    Hw.sr_words = static_cast<uint16_t>(Device.Sr.size());
    Elements = {Cap(0x05, 0xFF)};
    // The registers alone now show one port, so a count of 4 can only come from the NVM mark.
    PortRegisters[0] = 0;
    // Module 0x48 at byte 0x56: the module reads of the fake take module 0 only, so the
    // word is answered here.
    uint16_t mark = 0x8000;
    // The capture copies the old handler before the assignment replaces it, so other commands
    // still get the fixture's answers. The mark is captured by reference, which lets the later
    // change to it take effect without a new handler.
    Device.Firmware = [&, base = Device.Firmware](qorv_aq_desc& desc, std::vector<uint8_t>& data) {
        if (desc.opcode == qorv_aqc_opc_nvm_read) {
            EXPECT_EQ(desc.params.nvm.module_pointer, 0x48);
            EXPECT_EQ(desc.params.nvm.offset, 0x56u);
            EXPECT_EQ(desc.params.nvm.command_flags, QORV_AQ_NVM_LAST_CMD);
            std::memcpy(data.data(), &mark, sizeof(mark));
            return;
        }
        base(desc, data);
    };
    ASSERT_EQ(Discover(qorv_aqc_opc_list_dev_capabilities), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Hw.num_ports, 4);
    EXPECT_EQ(Hw.num_partitions, 2);
    // One request and one release of the NVM are expected, and Held confirms that it is free again
    // afterwards.
    EXPECT_EQ(Device.Sent(0x0008).size(), 1u);
    EXPECT_EQ(Device.Sent(0x0009).size(), 1u);
    EXPECT_FALSE(Device.Held);
    mark = 0;
    ASSERT_EQ(Discover(qorv_aqc_opc_list_dev_capabilities), QORV_STATUS_SUCCESS);
    // With the mark cleared, the count falls back to the single port that the registers show.
    EXPECT_EQ(Hw.num_ports, 1);
}

TEST_F(QorvCapabilitiesTest, AShortBufferGivesTheSizeNeededAndAnOvercountIsNotBelieved)
{
    Elements.assign(60, Cap(0x17, 7));  // 1920 bytes
    Hw.device_caps.num_vsis = 1;
    EXPECT_EQ(Discover(qorv_aqc_opc_list_dev_capabilities), QORV_STATUS_ADMIN_QUEUE_ERROR);
    EXPECT_EQ(Needed, 1920u);
    EXPECT_EQ(Hw.device_caps.num_vsis, 1u) << "nothing parsed";
    // The second call passes the size that the first one reported, the retry a caller is expected
    // to make.
    ASSERT_EQ(Discover(qorv_aqc_opc_list_dev_capabilities, Needed), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Hw.device_caps.num_vsis, 7u);

    // The firmware counts 1000 elements but wrote 2: only those are read, never past them.
    Elements = {Cap(0x17, 9), Cap(0x43, 3)};
    // 2 + 998 gives the count of 1000. At 32 bytes each that would be 32000 bytes, far beyond the
    // 96-byte buffer of the next call, so the parser has to stop at the length actually written.
    OverCount = 998;
    Device.Lines.clear();
    ASSERT_EQ(Discover(qorv_aqc_opc_list_func_capabilities, 96), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Hw.function_caps.num_vsis, 9u);
    EXPECT_EQ(Hw.function_caps.num_msix_vectors, 3u);
    EXPECT_EQ(Device.CountLogged("HW Capability:"), 2u);

    Device.Commands.clear();
    // An opcode that is neither of the two list commands is refused before anything is sent, as
    // the empty command list shows.
    EXPECT_EQ(Discover(0x000C), QORV_STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(Device.Commands.empty());
}

}  // namespace
}  // namespace qorv_capabilities_test

// Firmware services on a fake firmware: netlist node and pin lookups (cages, PHYs, the
// clock unit's variant), I2C, GPIO and MDIO through the firmware with their bounds, the
// sideband register message, DPLL status with its signed phase, the indexed commands and
// the firmware-state register.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "tests/unit/uvo_hwlink_fake.h"

namespace uvo_fw_services_test {
namespace {

using hwlinktest::Device;
using hwlinktest::Get;
using hwlinktest::Put;

// Netlist nodes by (type, index): part number and handle.
void AnswerTopology(Device& dev, std::map<std::pair<uint8_t, uint8_t>, std::pair<uint8_t, uint16_t>> nodes)
{
    // The map is captured by copy because the handler runs long after this function has returned.
    // The request holds the type in byte 18 and the index in byte 19; the reply holds the handle
    // at 20 and the part number at 22. A node that is not in the map is answered with zeros and no
    // error, so a search goes on to the next index.
    dev.Handlers[uvo_aqc_opc_get_link_topo] = [nodes](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        auto it = nodes.find({Get<uint8_t>(desc, 18), Get<uint8_t>(desc, 19)});
        Put<uint16_t>(desc, 20, it == nodes.end() ? 0 : it->second.second);
        Put<uint8_t>(desc, 22, it == nodes.end() ? 0 : it->second.first);
    };
}

TEST(UvoFwServicesTest, NetlistNodeLookups)
{
    Device dev;
    AnswerTopology(dev, {{{UVO_TOPO_NODE_TYPE_CAGE, 2}, {0x48, 0x1234}}, {{11, 3}, {0x48, 0x55}}});
    uint8_t index = 0xFF;
    ASSERT_EQ(uvo_find_topo_node(dev.hw(), UVO_TOPO_NODE_TYPE_CAGE, 0x48, &index), UVO_SUCCESS);
    EXPECT_EQ(index, 2);
    // Sent counts every command of this opcode since the device was made, so each count is checked
    // before other lookups add to it. The failed search below tries ten indexes, which takes the
    // total from 3 to 13.
    EXPECT_EQ(dev.Sent(uvo_aqc_opc_get_link_topo), 3u);  // indexes 0, 1, 2
    EXPECT_EQ(uvo_find_topo_node(dev.hw(), UVO_TOPO_NODE_TYPE_PHY, 0x31, &index), UVO_ERR_DOES_NOT_EXIST);
    EXPECT_EQ(dev.Sent(uvo_aqc_opc_get_link_topo), 13u);  // ten more
    EXPECT_TRUE(uvo_gnss_module_present(dev.hw()));
    EXPECT_FALSE(uvo_topo_has_type10_node(dev.hw()));

    uvo_aqc_get_link_topo node{};
    node.addr.node_type_ctx = UVO_TOPO_NODE_TYPE_CAGE;
    node.addr.index = 2;
    uint8_t part = 0;
    uint16_t handle = 0;
    ASSERT_EQ(uvo_aq_get_topo_node(dev.hw(), &node, &part, &handle), UVO_SUCCESS);
    EXPECT_EQ(part, 0x48);
    EXPECT_EQ(handle, 0x1234);

    // The reply carries the handle at byte 20 and two pin bytes at 23 and 24. The pin bytes come
    // back in the caller's node, while the handle has its own output.
    dev.Handlers[uvo_aqc_opc_get_link_topo_pin] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        Put<uint16_t>(desc, 20, 0x0077);
        Put<uint8_t>(desc, 23, 0xA1);
        Put<uint8_t>(desc, 24, 0xB2);
    };
    ASSERT_EQ(uvo_aq_get_topo_pin(dev.hw(), &node, &handle), UVO_SUCCESS);
    EXPECT_EQ(handle, 0x77);
    EXPECT_EQ(node.pin[0], 0xA1);
    EXPECT_EQ(node.pin[1], 0xB2);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_get_link_topo_pin).Desc, 18), UVO_TOPO_NODE_TYPE_CAGE);

    // A refused command is reported as not supported, and ends the search with it.
    dev.Handlers[uvo_aqc_opc_get_link_topo] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { desc.retval = 2; };
    EXPECT_EQ(uvo_aq_get_topo_node(dev.hw(), &node, &part, &handle), UVO_ERR_NOT_SUPPORTED);
    EXPECT_EQ(uvo_find_topo_node(dev.hw(), UVO_TOPO_NODE_TYPE_CAGE, 0x48, &index), UVO_ERR_NOT_SUPPORTED);
}

TEST(UvoFwServicesTest, ClockUnitVariantByDeviceAndNodeHandle)
{
    struct Case {
        uint32_t mac_type;
        uint16_t device;
        uint8_t part;
        uint16_t handle;
        int status;
        uint8_t variant;
    };
    // The variant is the node handle less 2: handle 2 gives 0, handle 3 gives 1, and 5 is out of
    // range. Device 0x1593 gets variant 0 without a matching part number, and the other MAC type
    // is refused although its node would match.
    for (const Case& c : {Case{UVO_MAC_SARVEL, 0x1592, 0x31, 2, UVO_SUCCESS, 0},
                          Case{UVO_MAC_SARVEL, 0x1592, 0x31, 3, UVO_SUCCESS, 1},
                          Case{UVO_MAC_SARVEL, 0x1592, 0x31, 5, UVO_ERR_OUT_OF_RANGE, 0xEE},
                          Case{UVO_MAC_SARVEL, 0x1592, 0x30, 2, UVO_ERR_DOES_NOT_EXIST, 0xEE},
                          Case{UVO_MAC_SARVEL, 0x1593, 0, 0, UVO_SUCCESS, 0},
                          Case{UVO_MAC_GEN4, 0x1592, 0x31, 2, UVO_ERR_DEVICE_NOT_SUPPORTED, 0xEE}}) {
        Device dev;
        dev.hw()->mac_type = c.mac_type;
        dev.hw()->device_id = c.device;
        AnswerTopology(dev, {{{0x20, 0}, {c.part, c.handle}}});
        // 0xEE is no valid variant, so finding it afterwards proves that a failed lookup leaves
        // the output alone.
        uint8_t variant = 0xEE;
        EXPECT_EQ(uvo_get_cgu_variant(dev.hw(), &variant), c.status) << c.handle;
        EXPECT_EQ(variant, c.variant) << c.handle;
        EXPECT_EQ(uvo_cgu_variant_known(dev.hw()), c.status == UVO_SUCCESS);
    }
}

TEST(UvoFwServicesTest, I2cThroughTheFirmware)
{
    Device dev;
    uvo_aqc_get_link_topo node{};
    node.addr = {1, 1, UVO_TOPO_NODE_TYPE_CAGE, 4, 0x0203};
    // The reply overwrites bytes 16 to 31, where the request had its parameters. The checks below
    // still find the request there, because dev.Last returns the descriptor as it was sent.
    dev.Handlers[uvo_aqc_opc_read_i2c] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        for (size_t i = 0; i < 16; ++i) {
            Put<uint8_t>(desc, 16 + i, static_cast<uint8_t>(0xC0 + i));
        }
    };
    std::array<uint8_t, 16> data{};
    ASSERT_EQ(uvo_aq_read_i2c(dev.hw(), &node, 0xA0, 0x0102, 15, data.data(), nullptr), UVO_SUCCESS);
    const uvo_aq_desc& read = dev.Last(uvo_aqc_opc_read_i2c).Desc;
    // The node address is four single bytes and a 16-bit handle, six bytes in all, and fills bytes
    // 16 to 21. The memory offset follows at 22, the length at 24 and the bus address at 26.
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t*>(&read) + 16, &node.addr, 6));
    EXPECT_EQ(Get<uint16_t>(read, 22), 0x0102);
    EXPECT_EQ(Get<uint8_t>(read, 24), 15);
    EXPECT_EQ(Get<uint16_t>(read, 26), 0xA0);
    // The fake numbers its bytes from 0xC0, so byte 14 is 0xC0 + 14 = 0xCE.
    EXPECT_EQ(data[14], 0xCE);
    EXPECT_EQ(data[15], 0);  // fifteen bytes, not sixteen
    EXPECT_EQ(uvo_aq_read_i2c(dev.hw(), &node, 0xA0, 0, 1, nullptr, nullptr), UVO_ERR_PARAM);

    const uint8_t bytes[4] = {9, 8, 7, 6};
    ASSERT_EQ(uvo_aq_write_i2c(dev.hw(), &node, 0xA2, 0x10, 4, bytes, nullptr), UVO_SUCCESS);
    const uvo_aq_desc& write = dev.Last(uvo_aqc_opc_write_i2c).Desc;
    // The four data bytes sit at 28 to 31 in the order given; read as one little-endian word, 9,
    // 8, 7, 6 becomes 0x06070809.
    EXPECT_EQ(Get<uint32_t>(write, 28), 0x06070809u);
    EXPECT_EQ(Get<uint16_t>(write, 26), 0xA2);
    // An unchanged command count shows that the five-byte write is turned down before anything
    // reaches the firmware.
    const size_t sent = dev.Fake.Commands.size();
    EXPECT_EQ(uvo_aq_write_i2c(dev.hw(), &node, 0xA2, 0x10, 5, bytes, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(dev.Fake.Commands.size(), sent);
}

TEST(UvoFwServicesTest, GpioAndMdioThroughTheFirmware)
{
    Device dev;
    ASSERT_EQ(uvo_aq_set_gpio(dev.hw(), 0x0405, 11, true, nullptr), UVO_SUCCESS);
    const uvo_aq_desc& set = dev.Last(uvo_aqc_opc_set_gpio).Desc;
    EXPECT_EQ(Get<uint16_t>(set, 16), 0x0405);
    EXPECT_EQ(Get<uint8_t>(set, 18), 11);
    EXPECT_EQ(Get<uint8_t>(set, 19), 1);
    // The reply byte is 0x20 and not 1, so the test fails if the value is read by comparing the
    // byte with 1.
    dev.Handlers[uvo_aqc_opc_get_gpio] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) { Put<uint8_t>(desc, 19, 0x20); };
    bool value = false;
    ASSERT_EQ(uvo_aq_get_gpio(dev.hw(), 0x0405, 12, &value, nullptr), UVO_SUCCESS);
    EXPECT_TRUE(value);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_get_gpio).Desc, 18), 12);

    uvo_aqc_get_link_topo phy{};
    phy.addr.node_type_ctx = UVO_TOPO_NODE_TYPE_PHY;
    dev.Handlers[uvo_aqc_opc_read_mdio] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        Put<uint16_t>(desc, 26, 0xBEEF);
    };
    uint16_t reg = 0;
    for (bool clause45 : {true, false}) {
        ASSERT_EQ(uvo_aq_read_mdio(dev.hw(), &phy, 31, clause45, 0x1E, &reg, nullptr), UVO_SUCCESS);
        const uvo_aq_desc& read = dev.Last(uvo_aqc_opc_read_mdio).Desc;
        // The low five bits hold the device address and the bits above them select the clause:
        // 0x40 | 31 = 0x5F for clause 45, 0x20 | 31 = 0x3F for the other. Address 32 does not fit
        // in five bits, which is why the calls below refuse it.
        EXPECT_EQ(Get<uint8_t>(read, 22), clause45 ? 0x5F : 0x3F);
        EXPECT_EQ(Get<uint16_t>(read, 24), 0x1E);
        EXPECT_EQ(reg, 0xBEEF);
    }
    EXPECT_TRUE(dev.Fake.Logged("uvo_aq_read_mdio"));
    ASSERT_EQ(uvo_aq_write_mdio(dev.hw(), &phy, 3, false, 0x2, 0x1234, nullptr), UVO_SUCCESS);
    EXPECT_EQ(Get<uint16_t>(dev.Last(uvo_aqc_opc_write_mdio).Desc, 26), 0x1234);
    const size_t sent = dev.Fake.Commands.size();
    EXPECT_EQ(uvo_aq_read_mdio(dev.hw(), &phy, 32, false, 0, &reg, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_write_mdio(dev.hw(), &phy, 32, false, 0, 0, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_read_mdio(dev.hw(), &phy, 1, false, 0, nullptr, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(dev.Fake.Commands.size(), sent);
}

TEST(UvoFwServicesTest, SidebandMessagesOnTheAdminQueue)
{
    Device dev;
    dev.hw()->tools_q_in_csr = 0;
    // The sideband messages travel on the admin queue, so it has to be up before the first one.
    // The shutdown at the end of the test pairs with this.
    ASSERT_EQ(uvo_init_ctrlq(dev.hw(), UVO_CTL_Q_ADMIN), UVO_SUCCESS);
    dev.Handlers[uvo_aqc_opc_sbq_access] = [](uvo_aq_desc&, std::vector<uint8_t>& data) {
        // A read message is 12 bytes and a write 16, since a read carries no data word. The length
        // thus tells them apart, and just the read gets a value, in bytes 4 to 7 of the buffer.
        if (data.size() == 12) {
            const uint32_t value = 0xCAFEF00D;
            std::memcpy(&data[4], &value, 4);
        }
    };
    uvo_sbq_msg_input write{2, 1, 0x3344, 0x00112233, 0x55667788};
    ASSERT_EQ(uvo_sbq_access_reg(dev.hw(), &write, 0x2000), UVO_SUCCESS);
    const uvotest::Command& sent = dev.Last(uvo_aqc_opc_sbq_access);
    EXPECT_EQ(sent.Desc.flags & 0x2000, 0x2000);
    EXPECT_EQ(Get<uint16_t>(sent.Desc, 16), 16);
    // Multi-byte fields are little-endian. The destination 2 and the opcode 1 come first, bytes 6
    // and 7 are the low address 0x3344, the next four are the high address 0x00112233, and the
    // last four are the data 0x55667788.
    const std::vector<uint8_t> expected = {2, 0, 1, 0x40, 0x0F, 0, 0x44, 0x33, 0x33, 0x22, 0x11, 0x00,
                                           0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(sent.Data, expected);
    // A write must not copy anything from the reply buffer into the caller's message.
    EXPECT_EQ(write.data, 0x55667788u);

    uvo_sbq_msg_input read{2, 0, 0x10, 0, 0};
    ASSERT_EQ(uvo_sbq_access_reg_ex(dev.hw(), &read, 0x2000, false), UVO_SUCCESS);
    EXPECT_EQ(dev.Last(uvo_aqc_opc_sbq_access).Data.size(), 12u);
    EXPECT_EQ(read.data, 0xCAFEF00Du);
    uvo_shutdown_ctrlq(dev.hw(), UVO_CTL_Q_ADMIN, true);
}

TEST(UvoFwServicesTest, ClockCommandsAndTheSignedPhase)
{
    Device dev;
    dev.Handlers[uvo_aqc_opc_get_cgu_dpll_status] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        Put<uint8_t>(desc, 17, 0x3);
        Put<uint16_t>(desc, 18, 0x0102);
        // The phase is a 48-bit signed number with its upper 16 bits at byte 20 and its lower 32
        // at byte 24. 0xFFFFFFFFFC18 is -1000, which comes back as -1, a thousandth of it. Without
        // sign extension from bit 47 it would be a huge positive number.
        Put<uint32_t>(desc, 20, 0xFFFF);
        Put<uint32_t>(desc, 24, 0xFFFFFC18);
        Put<uint8_t>(desc, 28, 0x9);
    };
    uint8_t ref = 0, mode = 0;
    uint16_t state = 0;
    int64_t phase = 0;
    ASSERT_EQ(uvo_aq_get_cgu_dpll_status(dev.hw(), 1, &ref, &state, &phase, &mode), UVO_SUCCESS);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_get_cgu_dpll_status).Desc, 16), 1);
    EXPECT_EQ(phase, -1);
    EXPECT_EQ(ref, 3);
    EXPECT_EQ(state, 0x0102);
    EXPECT_EQ(mode, 9);

    uint8_t bytes[16] = {};
    // Both lengths are refused: 17 bytes for a read and 8 for a write. The three-byte write below
    // goes through.
    EXPECT_EQ(uvo_aq_read_cgu_reg(dev.hw(), 0x10, 17, bytes), UVO_ERR_PARAM);
    EXPECT_EQ(uvo_aq_write_cgu_reg(dev.hw(), 0x10, 8, bytes), UVO_ERR_PARAM);
    const uint8_t out[3] = {1, 2, 3};
    ASSERT_EQ(uvo_aq_write_cgu_reg(dev.hw(), 0x0A0B, 3, out), UVO_SUCCESS);
    const uvo_aq_desc& write = dev.Last(uvo_aqc_opc_write_cgu_reg).Desc;
    EXPECT_EQ(Get<uint16_t>(write, 16), 0x0A0B);
    EXPECT_EQ(Get<uint8_t>(write, 18), 3);
    // The data begins at byte 19, right after the length, so byte 21 is the third data byte. It
    // equals the length at byte 18 by coincidence of the chosen values.
    EXPECT_EQ(Get<uint8_t>(write, 21), 3);

    ASSERT_EQ(uvo_aq_cfg_cgu_err(dev.hw(), false, true, nullptr), UVO_SUCCESS);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_cfg_cgu_err).Desc, 16), 0x1);
    EXPECT_EQ(uvo_aq_write_indexed_0c90(dev.hw(), 16, 0), UVO_ERR_OUT_OF_RANGE);
    dev.Handlers[uvo_aqc_opc_indexed_0c90] = [](uvo_aq_desc& desc, std::vector<uint8_t>&) {
        // Adding the index from byte 17 to the answer ties the value to the request: index 15 must
        // give 0x600D + 15 = 0x601C. Index 15 is accepted, while 16 is out of range above.
        Put<uint32_t>(desc, 20, 0x600D + Get<uint8_t>(desc, 17));
    };
    uint32_t value = 0;
    ASSERT_EQ(uvo_aq_read_indexed_0c90(dev.hw(), 15, &value), UVO_SUCCESS);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_indexed_0c90).Desc, 16), 1);
    EXPECT_EQ(value, 0x600Du + 15);
}

TEST(UvoFwServicesTest, FirmwareStateRegisterAndPfContext)
{
    Device dev;
    // The lowest set bit decides. 0x7 gives state 1 because bit 0 outranks the others, 0x6 gives 2
    // although bit 2 is set as well, and 0x4 alone gives 3. With no bit set the state is 0.
    for (auto [bits, state] : {std::pair{0x0u, 0u}, {0x1u, 1u}, {0x6u, 2u}, {0x4u, 3u}, {0x7u, 1u}}) {
        dev.Fake.Registers[UVO_FW_STATE_REGISTER] = bits;
        EXPECT_EQ(uvo_get_fw_state(dev.hw()), state) << bits;
    }
    ASSERT_EQ(uvo_aq_set_pf_context(dev.hw(), 3, nullptr), UVO_SUCCESS);
    EXPECT_EQ(Get<uint8_t>(dev.Last(uvo_aqc_opc_set_pf_context).Desc, 16), 3);
}

}  // namespace
}  // namespace uvo_fw_services_test

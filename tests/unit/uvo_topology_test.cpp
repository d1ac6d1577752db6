// Module 7's netlist topology handles on a fake function: the command's node bytes and
// where the answer is kept, the mezzanine ID EEPROM found by scan, external-PHY discovery,
// the cached PHY ID and the part-0x31 PHY's EEPROM arbitration.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_topology.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/uvo_modnvm_fake.h"

namespace uvo_topology_test {
namespace {

constexpr uint16_t OPC_TOPOLOGY = uvo_aqc_opc_get_link_topo;

struct Node {
    uint8_t TypeContext;
    uint8_t Index;
    uint16_t Handle;
    uint8_t PartNumber;
};

class UvoTopology : public uvomodnvm::ModuleNvmTest {
protected:
    // The firmware answers the listed nodes of any port and refuses the others.
    void Netlist(std::vector<Node> Nodes)
    {
        Fake.Answers[OPC_TOPOLOGY] = [Nodes](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
            for (const Node& node : Nodes) {
                if (uvo_desc_get8(&Desc, 18) == node.TypeContext && uvo_desc_get8(&Desc, 19) == node.Index) {
                    *uvo_desc_byte(&Desc, 20) = static_cast<uint8_t>(node.Handle);
                    *uvo_desc_byte(&Desc, 21) = static_cast<uint8_t>(node.Handle >> 8);
                    *uvo_desc_byte(&Desc, 22) = node.PartNumber;
                    return;
                }
            }
            Desc.retval = 14;
        };
    }
};

TEST_F(UvoTopology, CageLookupsSendTheNodeAndKeepThePhyNode)
{
    Netlist({{0x13, 1, 0x0203, 0x07}});
    uint8_t part = 0;
    EXPECT_EQ(KelGetTopologyHandle(Fake.Adapter, 0x13, 1, 2, false, &part), KEL_SUCCESS);
    EXPECT_EQ(part, 0x07);
    const uvo_aq_desc& sent = Last(OPC_TOPOLOGY)->Desc;
    EXPECT_EQ(uvo_desc_byte(&sent, 16), 2);
    EXPECT_EQ(uvo_desc_byte(&sent, 17), 1);
    EXPECT_EQ(uvo_desc_byte(&sent, 18), 0x13);
    EXPECT_EQ(uvo_desc_byte(&sent, 19), 1);
    const uvo_ext_phy_state& phy = Context->module.ext_phy;
    EXPECT_EQ(phy.phy_node_handle, 0x0203);
    EXPECT_EQ(phy.phy_node_index, 1);
    EXPECT_EQ(phy.phy_node_port, 2);

    EXPECT_EQ(KelGetTopologyHandle(Fake.Adapter, 0x13, 1, 2, true, &part), KEL_SUCCESS);
    EXPECT_EQ(phy.id_eeprom_handle, 0x0203);
    part = 0x55;
    EXPECT_EQ(KelGetTopologyHandle(Fake.Adapter, 0x13, 2, 2, false, &part), KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND);
    EXPECT_EQ(part, 0x55);
    EXPECT_EQ(KelGetTopologyHandle(Fake.Adapter, 0x13, 1, 2, false, nullptr), KEL_INVALID_PARAMETER);
    ExpectNothingHeld();
}

TEST_F(UvoTopology, MezzanineIdEepromIsFoundByTheIdItsPhyHandleNames)
{
    Fake.Adapter->DeviceID = 0x188B;
    Context->hw.device_id = 0x188B;
    const uint16_t phyHandle = (1u << 9) | (3u << 6);
    struct Case {
        const char* Name;
        std::vector<Node> Nodes;
        KEL_STATUS Status;
        uint16_t Handle;
        uint8_t PartNumber;
        size_t Lookups;
    };
    const Case cases[] = {
        {"third scan matches",
         {{0x20, 0, phyHandle, 0x31}, {0x08, 0, 1u << 6, 0x40}, {0x08, 1, 2u << 6, 0x41}, {0x08, 2, (3u << 6) | 5, 0x42}},
         KEL_SUCCESS, (3u << 6) | 5, 0x42, 4},
        {"no scan matches", {{0x20, 0, phyHandle, 0x31}, {0x08, 0, 1u << 6, 0x40}, {0x08, 1, 1u << 6, 0x40},
                             {0x08, 2, 1u << 6, 0x40}, {0x08, 3, 1u << 6, 0x40}, {0x08, 4, 1u << 6, 0x40}},
         KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND, 0, 0, 6},
        {"a scan fails", {{0x20, 0, phyHandle, 0x31}}, KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND, 0, 0, 2},
        {"no search by scan", {{0x20, 0, 0x0042, 0x31}}, KEL_SUCCESS, 0x0042, 0x31, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Netlist(c.Nodes);
        Fake.Commands.clear();
        Context->module.ext_phy.id_eeprom_handle = 0;
        uint8_t part = 0;
        EXPECT_EQ(KelGetTopologyHandle(Fake.Adapter, 8, 0, 0, true, &part), c.Status);
        EXPECT_EQ(Fake.CountSent(OPC_TOPOLOGY), c.Lookups);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_EQ(part, c.PartNumber);
            EXPECT_EQ(Context->module.ext_phy.id_eeprom_handle, c.Handle);
        }
    }
    ExpectNothingHeld();
}

TEST_F(UvoTopology, DiscoveryScansThePfsPortForThePartNumber)
{
    Context->hw.pf_id = 1;
    Netlist({{0x20, 0, 0x10, 0x12}, {0x20, 1, 0x11, 0x31}});
    EXPECT_EQ(_KelUvoDiscoverPhyHandle(Fake.Adapter, 0x31, 0x20, false), KEL_SUCCESS);
    EXPECT_EQ(Context->module.phy_node_part_number, 0x31);
    EXPECT_EQ(uvo_desc_byte(&Last(OPC_TOPOLOGY)->Desc, 16), 1);
    EXPECT_EQ(Context->module.ext_phy.phy_node_handle, 0x11);
    // A part number the netlist does not list ends at the first refused index.
    Context->module.phy_node_part_number = 0;
    EXPECT_EQ(_KelUvoDiscoverPhyHandle(Fake.Adapter, 0x32, 0x20, false), KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND);
    EXPECT_EQ(Context->module.phy_node_part_number, 0);
    EXPECT_EQ(Fake.Adapter->ExternalPhy.InterfaceOwnership, 0);
    ExpectNothingHeld();
}

TEST_F(UvoTopology, PhyIdIsReadUntilCachedAndTheQlenEepromAccessIsGivenBack)
{
    std::vector<uint16_t> reads;
    Fake.Answers[uvo_aqc_opc_read_mdio] = [&reads](uvo_aq_desc& Desc, std::vector<uint8_t>&) {
        const uint16_t reg = uvo_desc_get16(&Desc, 24);
        reads.push_back(reg);
        *uvo_desc_byte(&Desc, 26) = static_cast<uint8_t>(reg == 2 ? 0x12 : 0x34);
        *uvo_desc_byte(&Desc, 27) = 0;
    };
    for (uint32_t cached : {0u, UVO_PHY_ID_UNREAD}) {
        Context->module.ext_phy.phy_id = cached;
        uint32_t id = 0;
        EXPECT_EQ(KelGetPhyId(Fake.Adapter, &id), KEL_SUCCESS);
        EXPECT_EQ(id, 0x00120034u);
    }
    const size_t before = Fake.CountSent(uvo_aqc_opc_read_mdio);
    uint32_t id = 0;
    EXPECT_EQ(KelGetPhyId(Fake.Adapter, &id), KEL_SUCCESS);
    EXPECT_EQ(Fake.CountSent(uvo_aqc_opc_read_mdio), before);

    EXPECT_EQ(_KelUvoQlenPrepareEepromAccess(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(Context->module.nvm_owned, 1);
    EXPECT_EQ(_KelUvoQlenReleaseEepromAccess(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(_KelUvoQlenReleaseEepromAccess(Fake.Adapter), KEL_SUCCESS);
    EXPECT_EQ(Fake.Adapter->ExternalPhy.InterfaceOwnership, 0);
    ExpectNothingHeld();
    EXPECT_EQ(_KelUvoQlenResetPhyEx(Fake.Adapter, 0x8), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace uvo_topology_test

// LLDP and DCB of the module-7 hardware layer: the LLDP and DCB commands on the simulated
// adapter, the DCB configurations read in IEEE and CEE mode, MIB-change events, the port
// ETS answer, and LLDPDUs written and read, hostile ones included.
#include <algorithm>

#include "adapters/module7/uvo_dcb.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_dcb_sim_test {
namespace {

using namespace txrxtest;

// Up starts the simulated host and opens the adapter. The reference it returns belongs to that
// run, so a test that calls Up again first ends the run with StopAll, as the CEE cases do.
class UvoDcbSimTest : public UvoTxRxTest {
protected:
    uvo_hw& Up(bool Cee = false)
    {
        // The CEE or IEEE choice is a knob given at start, so it is in place before OpenTxRx
        // brings the hardware up.
        Start([&](sim::SimUvoPipelineKnobs& Knobs) { Knobs.Cee = Cee; });
        return OpenTxRx();
    }
};

// An LLDPDU of Ethernet header and the given TLV bytes, in a buffer of full size.
std::vector<uint8_t> Lldpdu(const std::vector<uint8_t>& Tlvs)
{
    // The zero fill matters: two zero bytes read as an End TLV, so a reader stops right behind the
    // given TLVs. The 14 header bytes stay zero too.
    std::vector<uint8_t> pdu(UVO_LLDPDU_SIZE, 0);
    // Nothing checks the size here, so callers must keep Tlvs within UVO_LLDPDU_SIZE less the 14
    // header bytes.
    std::copy(Tlvs.begin(), Tlvs.end(), pdu.begin() + 14);
    return pdu;
}

// Packs a 7-bit type and a 9-bit length into two bytes, then appends the value. Type 127 with
// length 25 gives 0xFE 0x19; length 414 sets the ninth bit and gives 0xFF 0x9E. Length is written
// as given, not checked against Value, and above 511 it would spill into the type bits.
std::vector<uint8_t> Tlv(uint8_t Type, uint16_t Length, const std::vector<uint8_t>& Value)
{
    std::vector<uint8_t> tlv = {static_cast<uint8_t>(Type << 1 | Length >> 8), static_cast<uint8_t>(Length)};
    tlv.insert(tlv.end(), Value.begin(), Value.end());
    return tlv;
}

// A CEE DCBX TLV with one application sub-TLV of SubLength bytes (its entries all of
// priority bitmap Bitmap).
std::vector<uint8_t> CeeApps(uint16_t SubLength, uint8_t Bitmap)
{
    std::vector<uint8_t> value = {0x00, 0x1B, 0x21, 2};
    value.resize(4 + 12, 0);  // control part
    value.push_back(static_cast<uint8_t>(4 << 1 | SubLength >> 8));
    value.push_back(static_cast<uint8_t>(SubLength));
    value.insert(value.end(), {0, 0, 0, 0});  // versions, flags, subtype
    // Fills the sub-TLV up to SubLength, whether or not that ends on a whole entry. An entry takes
    // six bytes: protocol 0x8906, three zero bytes, then the priority bitmap. SubLength 10 gives
    // exactly one entry, 12 gives one and two bytes of a second, and 5 gives a single stray byte.
    for (size_t at = 4; at < SubLength; at++) {
        const size_t field = (at - 4) % 6;
        value.push_back(field == 0 ? 0x89 : field == 1 ? 0x06 : field == 5 ? Bitmap : 0);
    }
    return Tlv(127, static_cast<uint16_t>(value.size()), value);
}

TEST_F(UvoDcbSimTest, PfcModeDcbxAgentAndTheLldpCommands)
{
    uvo_hw& hw = Up();
    // The counter is read after bring-up, so the comparison below covers this one call only: mode
    // 3 must be refused before any command goes out.
    const uint64_t sent = Counter("uvo.aq.0x0303");
    EXPECT_EQ(uvo_aq_set_pfc_mode(&hw, 3, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(Counter("uvo.aq.0x0303"), sent) << "nothing sent";
    EXPECT_EQ(uvo_aq_set_pfc_mode(&hw, 1, nullptr), UVO_ERR_NOT_SUPPORTED) << "the firmware took 0: DCB is off";
    // The same request for mode 1 that just failed succeeds once DCB is on, which shows that the
    // refusal came from the firmware's state and not from the argument.
    ASSERT_EQ(uvo_aq_set_dcb_params(&hw, true, nullptr), 0);
    EXPECT_EQ(uvo_aq_set_pfc_mode(&hw, 1, nullptr), 0);
    uint8_t mode = 0;
    ASSERT_EQ(uvo_aq_query_pfc_mode(&hw, &mode, nullptr), 0);
    EXPECT_EQ(mode, 1);
    uint8_t echo = 0;
    ASSERT_EQ(uvo_aq_dcb_cmd_0301(&hw, 0x5A, true, &echo, nullptr), 0);
    EXPECT_EQ(echo, 0x5A);

    bool running = true;
    ASSERT_EQ(uvo_aq_start_stop_dcbx(&hw, false, &running, nullptr), 0);
    EXPECT_FALSE(running);
    ASSERT_EQ(uvo_aq_start_stop_dcbx(&hw, true, &running, nullptr), 0);
    EXPECT_TRUE(running);
    // Refuses just the next start/stop command. running is still true from the start above, so the
    // false expected below has to be written by the failing call itself.
    SetKnobs([](sim::SimUvoPipelineKnobs& Knobs) {
        Knobs.RefuseOpcode = sim::UvoOpStartStopDcbx;
        Knobs.RefuseCount = 1;
    });
    EXPECT_NE(uvo_aq_start_stop_dcbx(&hw, true, &running, nullptr), 0);
    EXPECT_FALSE(running) << "a failure reports the agent stopped";

    uint8_t tlv[8] = {};
    const uint64_t updates = Counter("uvo.aq.0x0A03");
    EXPECT_EQ(uvo_aq_update_lldp_tlv(&hw, 0, tlv, sizeof(tlv), 4, 4, 0, nullptr, nullptr), UVO_ERR_PARAM);
    EXPECT_EQ(Counter("uvo.aq.0x0A03"), updates);

    // A stopped agent shows as disabled: DCB cannot be set up.
    ASSERT_EQ(uvo_aq_stop_lldp(&hw, true, false, nullptr), 0);
    // The order counts: the status must be read as disabled while the agent is stopped, since that
    // is what makes uvo_init_dcb give up as not ready. Starting the agent again brings the status
    // back to done.
    EXPECT_EQ(uvo_get_dcbx_status(&hw), UVO_DCBX_STATUS_DIS);
    EXPECT_EQ(uvo_init_dcb(&hw, false), UVO_ERR_NOT_READY);
    ASSERT_EQ(uvo_aq_start_lldp(&hw, false, nullptr), 0);
    EXPECT_EQ(uvo_get_dcbx_status(&hw), UVO_DCBX_STATUS_DONE);
}

TEST_F(UvoDcbSimTest, TlvsAreAddedToAndDeletedFromTheLocalMib)
{
    uvo_hw& hw = Up();
    // The value is six bytes, matching the length field, so the whole TLV is eight bytes. That is
    // the literal 8 in the last two calls.
    std::vector<uint8_t> tlv = Tlv(127, 6, {0x00, 0x12, 0x0F, 1, 0xAB, 0xCD});
    uint16_t length = 0;
    const size_t before = sim::SimUvoDefaultLldpdu().size();
    ASSERT_EQ(uvo_aq_add_delete_lldp_tlv(&hw, 0, true, tlv.data(), static_cast<uint16_t>(tlv.size()),
                                         static_cast<uint16_t>(tlv.size()), &length, nullptr),
              0);
    // This is a copy of the firmware's MIB, so both iterators of the search below belong to one
    // vector that the later delete does not touch.
    std::vector<uint8_t> mib = Firmware(0).Lldp.LocalMib;
    EXPECT_EQ(mib.size(), before + tlv.size());
    EXPECT_NE(std::search(mib.begin(), mib.end(), tlv.begin(), tlv.end()), mib.end());
    ASSERT_EQ(uvo_aq_add_delete_lldp_tlv(&hw, 0, false, tlv.data(), static_cast<uint16_t>(tlv.size()),
                                         static_cast<uint16_t>(tlv.size()), &length, nullptr),
              0);
    EXPECT_EQ(Firmware(0).Lldp.LocalMib.size(), before);
    // The TLV was removed by the call above, so this time the firmware itself refuses. The zero
    // length in the next call gives the parameter error instead.
    EXPECT_EQ(uvo_aq_add_delete_lldp_tlv(&hw, 0, false, tlv.data(), 8, 8, nullptr, nullptr), UVO_ERR_AQ_ERROR)
        << "no such TLV";
    EXPECT_EQ(uvo_aq_add_delete_lldp_tlv(&hw, 0, true, tlv.data(), 8, 0, nullptr, nullptr), UVO_ERR_PARAM);
}

TEST_F(UvoDcbSimTest, IeeeModeReadsTheLocalMibAndToleratesNoRemote)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    // Success is part of what is tested: having no remote peer's MIB must not fail the set-up, and
    // the local configuration must still be filled in.
    ASSERT_EQ(uvo_init_dcb(&hw, false), 0);
    const uvo_dcb_config& local = uvo_get_port_dcb(pi)->dcb_local_config;
    EXPECT_EQ(local.dcbx_mode, UVO_DCBX_MODE_IEEE);
    EXPECT_EQ(local.etscfg.maxtcs, 4);
    EXPECT_EQ(local.etscfg.tcbwtable[0], 100);
    EXPECT_EQ(local.etscfg.tsatable[0], 2);
    EXPECT_EQ(local.etsrec.tcbwtable[0], 100);
    EXPECT_EQ(local.pfc.pfccap, 4);
    EXPECT_EQ(pi->dcbx_state, UVO_DCBX_STATUS_DONE) << "the firmware agent drives LLDP";
}

TEST_F(UvoDcbSimTest, CeeSummaryGivesTheApplicationsInEffect)
{
    struct Case {
        const char* Name;
        // Three fields, at bits 8, 11 and 16, stand for FCoE, iSCSI and 0x8914. In these cases a
        // field of 3 puts its application in effect, while 7 or 0 leaves it out. The first word is
        // 0x31B00, the second 0x3B00.
        uint32_t Status;  // the summary's TLV status word
        std::vector<uint16_t> Protocols;
    };
    const Case cases[] = {
        {"all three", 3u << 8 | 3u << 11 | 3u << 16, {0x8906, 3260, 0x8914}},
        {"FCoE 3, iSCSI 7: FCoE only", 3u << 8 | 7u << 11, {0x8906}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uvo_hw& hw = Up(true);
        std::vector<uint8_t> record = sim::SimUvoDefaultCeeRecord();
        std::memcpy(record.data() + 16, &c.Status, 4);
        // The record has to be in the firmware before uvo_get_dcb_cfg asks for it; the
        // configuration checked below is built from that answer.
        ChangeFirmware(0, [&](sim::SimUvoPfPipeline& P) { P.Lldp.CeeRecord = record; });
        uvo_port_info* pi = &hw.port_info[0];
        ASSERT_EQ(uvo_get_dcb_cfg(pi), 0);
        const uvo_dcb_config& local = uvo_get_port_dcb(pi)->dcb_local_config;
        EXPECT_EQ(local.dcbx_mode, UVO_DCBX_MODE_CEE);
        EXPECT_EQ(local.tlv_status, c.Status);
        // Applications left out take no slot, so the second case has one entry and not three. The
        // count is asserted because the loop indexes by it.
        ASSERT_EQ(local.numapps, c.Protocols.size());
        for (size_t i = 0; i < c.Protocols.size(); i++) {
            EXPECT_EQ(local.app[i].prot_id, c.Protocols[i]);
        }
        EXPECT_EQ(local.app[0].priority, 3);
        EXPECT_EQ(local.pfc.pfccap, 8);
        StopAll();
    }
}

TEST_F(UvoDcbSimTest, ASetLocalMibComesBackAsAMibChangeEvent)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(uvo_init_dcb(&hw, true), 0);
    EXPECT_TRUE(Firmware(0).Lldp.MibEvents);
    // Two values are changed in the port's own configuration, which uvo_set_dcb_cfg then writes to
    // the firmware as the local MIB. They are the marks looked for in the event.
    uvo_get_port_dcb(pi)->dcb_local_config.pfc.pfcena = 0x08;
    uvo_get_port_dcb(pi)->dcb_local_config.etscfg.tcbwtable[1] = 40;
    ASSERT_EQ(uvo_set_dcb_cfg(pi), 0);

    std::vector<uint8_t> buffer(UVO_LLDPDU_SIZE);
    uvo_rq_event_info event{};
    // The event only points at the buffer, so the buffer must outlive both the queue read and the
    // parsing of the event.
    event.event_buffer = buffer.data();
    event.buf_capacity = static_cast<uint16_t>(buffer.size());
    uint16_t pending = 0;
    ASSERT_EQ(uvo_clean_rq_elem(&hw, &hw.adminq, &event, &pending), 0);
    EXPECT_EQ(event.desc.opcode, 0x0A01);
    // Wiping the stored configuration proves that the values checked below come from the event,
    // not from what the test put there before.
    uvo_get_port_dcb(pi)->dcb_local_config = uvo_dcb_config{};
    uvo_get_dcb_cfg_from_mib_change(pi, &event);
    EXPECT_EQ(uvo_get_port_dcb(pi)->dcb_local_config.dcbx_mode, UVO_DCBX_MODE_IEEE);
    EXPECT_EQ(uvo_get_port_dcb(pi)->dcb_local_config.pfc.pfcena, 0x08);
    EXPECT_EQ(uvo_get_port_dcb(pi)->dcb_local_config.etscfg.tcbwtable[1], 40);
}

TEST_F(UvoDcbSimTest, PortEtsBringsTheTcNodesInLine)
{
    uvo_hw& hw = Up();
    uvo_port_info* pi = &hw.port_info[0];
    ASSERT_EQ(uvo_sched_add_tc_nodes(pi), 0);
    // The TEID is kept because the lambda needs it to find the element on the firmware's side. The
    // driver's tree still holds the node until the query compares the two.
    const uint32_t dropped = pi->root->children[3]->info.node_teid;
    // The firmware forgets one TC node and gains one the tree does not know.
    ChangeFirmware(0, [&](sim::SimUvoPfPipeline& P) {
        std::erase_if(P.Elements, [&](const sim::SimUvoElement& e) { return e.Teid == dropped; });
        sim::SimUvoElement tc;
        tc.Parent = pi->root->info.node_teid;
        tc.Teid = 0x1F000;
        tc.Type = sim::UvoElemTc;
        tc.Layer = 1;
        // Appended last, the new TC comes behind the three that remain and so is fourth in the
        // answer, which is where its tc_num of 3 comes from.
        P.Elements.push_back(tc);
    });
    std::vector<uint8_t> answer(64);
    ASSERT_EQ(uvo_query_port_ets(pi, answer.data(), static_cast<uint16_t>(answer.size()), nullptr), 0);
    // The vanished node is not removed: it keeps its place as child 3 and is only marked unused,
    // so the new node becomes the fifth child.
    ASSERT_EQ(pi->root->num_children, 5);
    uvo_sched_node* added = pi->root->children[4];
    EXPECT_EQ(added->info.node_teid, 0x1F000u);
    EXPECT_EQ(added->tc_num, 3) << "the fourth TC of the answer";
    EXPECT_EQ(added->layer, 1);
    EXPECT_EQ(pi->root->children[3]->in_use, 0) << "no longer among the answer's TCs";
    EXPECT_EQ(uvo_query_port_ets(pi, answer.data(), 32, nullptr), UVO_ERR_AQ_ERROR) << "no room for the TEIDs";
}

TEST(UvoDcbLldpdu, WrittenMibLengthsAndARoundTrip)
{
    uvo_dcb_config cfg{};
    cfg.etscfg.willing = 1;
    cfg.etscfg.maxtcs = 3;
    cfg.etscfg.prio_table[1] = 2;
    cfg.etscfg.tcbwtable[0] = 60;
    cfg.etscfg.tcbwtable[2] = 40;
    cfg.etscfg.tsatable[0] = 2;
    cfg.etsrec.tcbwtable[1] = 25;
    cfg.pfc.pfccap = 3;
    cfg.pfc.pfcena = 0x11;
    std::vector<uint8_t> mib(UVO_LLDPDU_SIZE, 0);
    uint16_t length = 0;
    uvo_dcb_cfg_to_lldp(mib.data(), &length, &cfg);
    // Each length includes the two-byte TLV header: 25 bytes of value for each of the two ETS TLVs
    // and 6 for PFC.
    EXPECT_EQ(length, 62) << "27 + 27 + 8: no applications, no TLV for them";

    uvo_dcb_config read{};
    // The writer produces TLVs without an Ethernet header, while the reader expects one, so the
    // bytes go through Lldpdu first.
    std::vector<uint8_t> pdu = Lldpdu(std::vector<uint8_t>(mib.begin(), mib.begin() + length));
    ASSERT_EQ(uvo_lldp_to_dcb_cfg(pdu.data(), &read), 0);
    EXPECT_EQ(read.etscfg.willing, 1);
    EXPECT_EQ(read.etscfg.maxtcs, 3);
    EXPECT_EQ(read.etscfg.prio_table[1], 2);
    EXPECT_EQ(read.etscfg.tcbwtable[2], 40);
    EXPECT_EQ(read.etsrec.tcbwtable[1], 25);
    EXPECT_EQ(read.pfc.pfcena, 0x11);
    EXPECT_EQ(read.pfc.pfccap, 3);

    cfg.numapps = 2;
    cfg.app[0] = {0x8906, 3, 1};
    cfg.app[1] = {3260, 4, 2};
    uvo_dcb_cfg_to_lldp(mib.data(), &length, &cfg);
    // The application TLV adds its header, four bytes of OUI and subtype, one more byte, and three
    // bytes for each of the two entries: 75 in all.
    EXPECT_EQ(length, 62 + 2 + 4 + 1 + 6);
    pdu = Lldpdu(std::vector<uint8_t>(mib.begin(), mib.begin() + length));
    // Cleared so that nothing from the first read can pass for a result of the second.
    read = uvo_dcb_config{};
    ASSERT_EQ(uvo_lldp_to_dcb_cfg(pdu.data(), &read), 0);
    ASSERT_EQ(read.numapps, 2u);
    EXPECT_EQ(read.app[1].prot_id, 3260);
    EXPECT_EQ(read.app[1].priority, 4);
    EXPECT_EQ(read.app[1].selector, 2);

    cfg.pfc_mode = 1;
    uvo_dcb_cfg_to_lldp(mib.data(), &length, &cfg);
    // The two applications are still set in cfg, but they add nothing to the length in this mode.
    EXPECT_EQ(length, 319) << "DSCP mode: 150 + 134 + 27 + 8";
}

TEST(UvoDcbLldpdu, MalformedLldpdusAreReadWithinTheirTlvsAndBuffer)
{
    // The fifth value byte, 0x83, has the willing bit on top and 3 in its low three bits, which is
    // the MaxTcs expected when this TLV is read.
    const std::vector<uint8_t> ets = Tlv(127, 25, {0x00, 0x80, 0xC2, 9, 0x83, 0x12, 0x34, 0x56, 0x70, 10, 20, 30, 40,
                                                   0, 0, 0, 0, 2, 2, 2, 2, 0, 0, 0, 0});
    struct Case {
        const char* Name;
        std::vector<uint8_t> Tlvs;
        uint32_t Apps;
        uint8_t Priority;  // of the first application
        uint8_t MaxTcs;
    };
    // A valid ETS TLV follows the End TLV, so a reader that ran on would show up with a maxtcs of
    // 3 instead of 0.
    std::vector<uint8_t> endFirst = Tlv(0, 0, {});
    endFirst.insert(endFirst.end(), ets.begin(), ets.end());
    std::vector<uint8_t> pastBuffer(1480, 0);  // a chassis-like TLV of 1478 bytes, then one past the end
    pastBuffer[0] = 1 << 1 | (1478 >> 8);
    pastBuffer[1] = 1478 & 0xFF;
    const std::vector<uint8_t> tail = Tlv(127, 25, std::vector<uint8_t>(ets.begin() + 2, ets.end()));
    pastBuffer.insert(pastBuffer.end(), tail.begin(), tail.end());
    // Five bytes precede the entries, which leaves four: one whole entry of three and a lone 0x40.
    // Priority 3 is the top three bits of 0x61.
    std::vector<uint8_t> shortApps = Tlv(127, 9, {0x00, 0x80, 0xC2, 12, 0, 0x61, 0x89, 0x06, 0x40});
    std::vector<uint8_t> subTlvTooLong = CeeApps(12, 0x04);
    // Skips the TLV header and the 16 bytes before the sub-TLV to reach the low byte of its
    // length. The TLV holds 30 bytes of value, far fewer than the 200 claimed, and no application
    // may be taken from it.
    subTlvTooLong[2 + 16 + 1] = 200;  // the sub-TLV claims more than its TLV holds
    // In the 396-byte case 392 bytes of entries hold 65 whole ones, of which 64 are kept. The
    // priority is the lowest bit set in the bitmap, so 0x0C gives 2, and an empty bitmap gives 8.
    const Case cases[] = {
        {"an End TLV first", endFirst, 0, 0, 0},
        {"an ETS TLV", ets, 0, 0, 3},
        {"a TLV past the 1500 bytes", pastBuffer, 0, 0, 0},
        {"CEE applications of 396 bytes", CeeApps(396, 0x0C), 64, 2, 0},
        {"CEE applications of 5 bytes", CeeApps(5, 0x0C), 0, 0, 0},
        {"a CEE entry without priority bits", CeeApps(10, 0x00), 1, 8, 0},
        {"a CEE sub-TLV longer than its TLV", subTlvTooLong, 0, 0, 0},
        {"IEEE applications with a cut entry", shortApps, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cut to 1486 bytes, 1500 less the Ethernet header, so that the unchecked copy in Lldpdu
        // stays inside its buffer. Only the 1507-byte case is shortened.
        std::vector<uint8_t> pdu = Lldpdu(std::vector<uint8_t>(c.Tlvs.begin(),
                                                               c.Tlvs.begin() + std::min<size_t>(c.Tlvs.size(), 1486)));
        uvo_dcb_config cfg{};
        // Malformed content is not an error to the reader: it returns 0 each time, and only what
        // it stored tells the cases apart.
        ASSERT_EQ(uvo_lldp_to_dcb_cfg(pdu.data(), &cfg), 0);
        EXPECT_EQ(cfg.numapps, c.Apps);
        if (c.Apps != 0) {
            EXPECT_EQ(cfg.app[0].priority, c.Priority);
        }
        EXPECT_EQ(cfg.etscfg.maxtcs, c.MaxTcs);
    }
    EXPECT_EQ(uvo_lldp_to_dcb_cfg(nullptr, nullptr), UVO_ERR_PARAM);
}

}  // namespace
}  // namespace uvo_dcb_sim_test

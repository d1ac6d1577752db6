// Profiles, profile TCAM keys, device updates and tunnel ports of the module-7 pipeline on
// the simulated adapter, with a package loaded.
#include <cstring>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch_replay.h"
#include "adapters/module7/uvo_zpk.h"
#include "sim/uvo/uvo_package_builder.h"
#include "sim/uvo/uvo_package_fw.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_flex_prof_sim_test {
namespace {

using namespace txrxtest;

// Exercises packet-classification profiles, TCAM keys and entries, VSI groups and tunnel ports,
// comparing the driver's own tables with what the simulated adapter recorded. Except for the key
// test, which needs no device, a test calls Start() and then Loaded(), which opens a PF and loads
// a package. From there it calls the uvo_ functions and reads results from two sides: hw.pipe for
// the driver's state, and Package(), the firmware's resource list or the command trace for the
// device's. Profiles are described by a field vector and a packet-type bitmap, and become TCAM
// entries once a VSI is given one. The numbers compared with return values are the driver's status
// codes.
class UvoFlexProfSimTest : public UvoTxRxTest {
protected:
    // The tests call Start() before this. The returned reference is the handle for later driver
    // calls, and Pf selects whose firmware resources are used.
    uvo_hw& Loaded(uint8_t Pf = 0)
    {
        uvo_hw& hw = OpenTxRx(Pf);
        LoadPackage(hw);
        return hw;
    }
    // Returns a snapshot built from the adapter's directory, so a check made after another update
    // needs a fresh call.
    sim::SimUvoPackageState Package() { return sim::SimUvoLoadPackage(AdapterDirectory(), {}); }
    // Searches the resources the firmware currently counts as handed out to the PF, which shows
    // whether an ID was really given back and not just forgotten by the driver.
    bool HasResource(uint8_t Pf, uint16_t Type, uint16_t Id)
    {
        for (const sim::SimUvoResource& r : Firmware(Pf).Resources) {
            if (r.Type == Type && r.Id == Id) {
                return true;
            }
        }
        return false;
    }
};

// Builds a field vector whose words are all the same filler except word 0, so Prot alone decides
// whether two vectors of equal length match. The tests use 24 words for blocks 3 and 4, and 48 for
// block 0.
std::vector<uvo_fv_word_entry> Vector(uint16_t Words, uint8_t Prot)
{
    std::vector<uvo_fv_word_entry> fv(Words, uvo_fv_word_entry{0xFF, {0xFF, 0x01}, 0});
    fv[0] = {Prot, {4, 0}, 0};
    return fv;
}

TEST(UvoFlexKeyTest, TcamKeys)
{
    // An empty mask is passed as null: with no upd every bit is written, and with no dc or nm no
    // bit gets that meaning.
    struct Case {
        const char* name;
        std::vector<uint8_t> upd, dc, nm;
        uint16_t off;
        int result;
        uint8_t first, second;  // the key's byte at off in both halves
    };
    // Each key bit is a pair, one bit in each half: value 1 is 0/1, value 0 is 1/0, don't care is
    // 1/1 and never match is 0/0. With value 0x01 and dc 0x0F, the low four bits give 1/1 and the
    // high four 1/0, hence 0xFF and 0x0F.
    const Case cases[] = {
        {"a value bit 1 and bit 0", {}, {}, {}, 0, 0, 0xFE, 0x01},
        {"don't care", {}, {0x0F}, {}, 0, 0, 0xFF, 0x0F},
        {"never match", {}, {}, {0x02}, 0, 0, 0xFC, 0x01},
        {"not updated", {0x01}, {}, {}, 0, 0, 0xAA, 0x55 | 0x01},
        {"two never-match bits", {}, {}, {0x03}, 0, -12, 0xAA, 0x55},
        {"never match and don't care", {}, {0x01}, {0x01}, 0, -12, 0xAA, 0x55},
        {"past the half", {}, {}, {}, 5, -12, 0xAA, 0x55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t key[10];
        // The two halves start with different patterns, so bits outside the update mask and keys
        // of refused calls can be seen to keep their old content.
        std::memset(key, 0xAA, 5);
        std::memset(key + 5, 0x55, 5);
        const uint8_t value[1] = {0x01};
        // Tests for empty explicitly because data() of an empty vector need not be null.
        auto mask = [](const std::vector<uint8_t>& m) { return m.empty() ? nullptr : m.data(); };
        EXPECT_EQ(uvo_build_tcam_key(key, 10, value, mask(c.upd), mask(c.dc), mask(c.nm), c.off, 1), c.result);
        // A refused call is checked at byte 0 for the untouched patterns. Offset 5 could not be
        // used as it stands: key[5 + 5] lies beyond the ten bytes.
        const uint16_t at = c.result == 0 ? c.off : 0;
        EXPECT_EQ(key[at], c.first);
        EXPECT_EQ(key[5 + at], c.second);
    }
}

TEST_F(UvoFlexProfSimTest, ProfilesShareIdsOutsideTheSwitchBlock)
{
    Start();
    uvo_hw& hw = Loaded();
    const std::vector<uvo_fv_word_entry> fv = Vector(24, 0x22);
    const std::vector<uvo_fv_word_entry> fv0 = Vector(48, 0x22);
    uint32_t ptypes[32] = {};
    // Type p is bit p % 32 of word p / 32, so type 40 is bit 8 of word 1. Type 0 stays clear,
    // which puts group 1 in slot 0 and group 32 in slot 31.
    for (uint32_t p = 1; p <= 40; p++) {
        ptypes[p / 32] |= 1u << (p % 32);
    }
    ASSERT_EQ(uvo_add_profile(&hw, 3, 1, ptypes, fv.data()), 0);
    ASSERT_EQ(uvo_add_profile(&hw, 3, 2, ptypes, fv.data()), 0);
    uvo_prof_map* a = uvo_find_profile(&hw, 3, 1);
    uvo_prof_map* b = uvo_find_profile(&hw, 3, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->prof_id, b->prof_id);
    EXPECT_EQ(hw.pipe.blk[3].fv_ref_count[a->prof_id], 2);
    EXPECT_EQ(a->ptg_cnt, 32);  // forty groups, the first 32 kept
    EXPECT_EQ(a->ptg[31], 32);
    ASSERT_EQ(uvo_add_profile(&hw, 0, 1, ptypes, fv0.data()), 0);
    ASSERT_EQ(uvo_add_profile(&hw, 0, 2, ptypes, fv0.data()), 0);
    // Equal vectors do not lead to a shared ID in block 0, unlike block 3 above.
    EXPECT_NE(uvo_find_profile(&hw, 0, 1)->prof_id, uvo_find_profile(&hw, 0, 2)->prof_id);
    EXPECT_EQ(uvo_add_profile(&hw, 1, 1, ptypes, nullptr), -1);
    std::string text;
    std::string error;
    ASSERT_TRUE(sim::SimUvoPipelineText(AdapterDirectory(), Function(0), {}, &text, &error)) << error;
    // Four profiles were added but three IDs are in use: one shared in block 3 and two in block 0.
    // No VSI has a profile yet, so there are no TCAM entries.
    EXPECT_NE(text.find("        packet pipeline: profiles 3, TCAM entries 0, recipes 0, advanced rules 0, "
                        "open tunnels 0\n"),
              std::string::npos)
        << text;
    int marker = 0;
    EXPECT_EQ(uvo_set_profile_context(&hw, 3, 1, &marker), 0);
    void* context = nullptr;
    EXPECT_EQ(uvo_get_profile_context(&hw, 3, 1, &context), 0);
    EXPECT_EQ(context, &marker);
    EXPECT_EQ(uvo_get_profile_context(&hw, 3, 9, &context), -15);

    // The last profile of an ID gives it back with its vector zeroed.
    const uint8_t prof = a->prof_id;
    ASSERT_TRUE(HasResource(0, 96, prof));
    ASSERT_EQ(uvo_remove_profile(&hw, 3, 2), 0);
    // A block's vectors lie back to back, 24 words each here, so prof * 24 is word 0 of this ID's
    // vector, the one that holds 0x22. It must survive while profile 1 still uses the ID.
    EXPECT_EQ(hw.pipe.blk[3].fv[size_t{prof} * 24].prot_id, 0x22);
    EXPECT_TRUE(HasResource(0, 96, prof));
    ASSERT_EQ(uvo_remove_profile(&hw, 3, 1), 0);
    EXPECT_EQ(hw.pipe.blk[3].fv[size_t{prof} * 24].prot_id, 0);
    EXPECT_FALSE(HasResource(0, 96, prof));
    EXPECT_EQ(uvo_remove_profile(&hw, 3, 1), -15);
}

TEST_F(UvoFlexProfSimTest, AProfileIdPastTheBlockIsGivenBack)
{
    Start();
    uvo_hw& hw = Loaded(1);  // this firmware numbers PF 1's IDs from 256
    uint32_t ptypes[32] = {1};
    const std::vector<uvo_fv_word_entry> fv = Vector(24, 0x22);
    // The firmware grants 256 before the driver can see that it does not fit the block. The failed
    // call must therefore leave neither a profile entry nor a held resource.
    EXPECT_EQ(uvo_add_profile(&hw, 4, 1, ptypes, fv.data()), -12);
    EXPECT_EQ(uvo_find_profile(&hw, 4, 1), nullptr);
    EXPECT_FALSE(HasResource(1, 104, 256));
}

TEST_F(UvoFlexProfSimTest, ChangesGoInOneUpdateTcamFirst)
{
    Start();
    uvo_hw& hw = Loaded();
    uvo_list_head changes{};
    uvo_list_init_head(&changes);
    EXPECT_EQ(uvo_update_hw_from_changes(&hw, 3, &changes), 0);  // nothing to send
    uint16_t idx = 0;
    ASSERT_EQ(uvo_alloc_tcam_entry(&hw, 3, &idx), 0);
    ASSERT_EQ(uvo_write_tcam_entry(&hw, 3, idx, 7, 5, 2, nullptr, nullptr, nullptr), 0);
    // Changes come from uvo_calloc because uvo_free_change_list() later releases the whole list.
    auto* move = static_cast<uvo_chs_chg*>(uvo_calloc(&hw, 1, sizeof(uvo_chs_chg)));
    move->type = UVO_VSI_MOVE;
    move->vsi = 9;
    move->vsig = 2;
    uvo_list_add_tail(&move->list_entry, &changes);
    auto* tcam = static_cast<uvo_chs_chg*>(uvo_calloc(&hw, 1, sizeof(uvo_chs_chg)));
    tcam->type = UVO_TCAM_ADD;
    tcam->add_prof = 1;
    tcam->prof_id = 7;
    tcam->tcam_idx = idx;
    uvo_list_add_tail(&tcam->list_entry, &changes);
    const std::string trace = Traced([&] { EXPECT_EQ(uvo_update_hw_from_changes(&hw, 3, &changes), 0); });
    uvo_free_change_list(&hw, &changes);
    const std::vector<uint16_t> opcodes = TracedOpcodes(trace);
    // Both changes have to travel in a single update command; the two section counts below confirm
    // that each was in it.
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x0C42), 1);
    const sim::SimUvoPackageState p = Package();
    EXPECT_EQ(p.Updates.at(44), 1u);
    EXPECT_EQ(p.Updates.at(43), 1u);
    EXPECT_TRUE(p.Modified);
    // Applied is keyed by section and index, here the TCAM slot. The entry's last byte is the
    // profile ID, 7.
    const std::vector<uint8_t> entry = p.Applied.at("44/" + std::to_string(idx));
    EXPECT_EQ(entry.back(), 7);
    // VSI 9's record holds its group number from byte 4, low byte first.
    EXPECT_EQ(p.Applied.at("43/9")[4], 2);
    EXPECT_EQ(uvo_free_tcam_entry(&hw, 3, idx), 0);
    EXPECT_EQ(uvo_alloc_tcam_entry(&hw, 2, &idx), -1);
}

// Packet types 1 and 2 are in groups 1 and 2 of the builder's package, 3 in group 3.
void Ptypes(uint32_t* Bits, std::initializer_list<uint32_t> Types)
{
    // Clears all 32 words first, since callers reuse one bitmap for several profiles.
    std::fill(Bits, Bits + 32, 0u);
    for (uint32_t type : Types) {
        Bits[type / 32] |= 1u << (type % 32);
    }
}

TEST_F(UvoFlexProfSimTest, VsisShareAGroupWhileTheirProfilesMatch)
{
    Start();
    uvo_hw& hw = Loaded();
    UVO_FLEX_BLOCK& b = hw.pipe.blk[3];
    uint32_t bits[32];
    Ptypes(bits, {1, 2});
    ASSERT_EQ(uvo_add_profile(&hw, 3, 0xA, bits, Vector(24, 0x22).data()), 0);
    Ptypes(bits, {2, 3});
    ASSERT_EQ(uvo_add_profile(&hw, 3, 0xB, bits, Vector(24, 0x33).data()), 0);

    ASSERT_EQ(uvo_add_profile_to_vsi(&hw, 3, 10, 0xA), 0);
    // Profile 0xA covers groups 1 and 2, and each group costs one TCAM entry, hence two resources.
    const size_t one = FirmwareResources(0, 97);
    EXPECT_EQ(one, 2u);
    ASSERT_EQ(uvo_add_profile_to_vsi(&hw, 3, 11, 0xA), 0);
    EXPECT_EQ(b.vsis[10].vsig, b.vsis[11].vsig);
    EXPECT_EQ(FirmwareResources(0, 97), one);  // the second VSI made no TCAM entry
    EXPECT_EQ(uvo_add_profile_to_vsi(&hw, 3, 11, 0xA), -14);

    // One of the two takes a second profile: it moves to a new group with both.
    const uint16_t shared = b.vsis[10].vsig;
    ASSERT_EQ(uvo_add_profile_to_vsi(&hw, 3, 11, 0xB), 0);
    EXPECT_EQ(b.vsis[10].vsig, shared);
    EXPECT_NE(b.vsis[11].vsig, shared);
    EXPECT_TRUE(uvo_vsig_has_profile(&hw, 3, b.vsis[11].vsig, 0xA));
    EXPECT_TRUE(uvo_vsig_has_profile(&hw, 3, b.vsis[11].vsig, 0xB));
    // Both cover group 2: only the first profile's entry for it stays.
    const uvo_vsig_entry& both = b.vsig_tbl[b.vsis[11].vsig & UVO_VSIG_IDX_M];
    int enabled_for_2 = 0;
    // The list is intrusive and circular: it ends on reaching its head again, and subtracting the
    // offset of the link member gives the enclosing profile.
    for (uvo_list_head* link = both.prop_lst.next; link != &both.prop_lst; link = link->next) {
        const auto* p = reinterpret_cast<const uvo_vsig_prof*>(reinterpret_cast<const uint8_t*>(link) -
                                                                offsetof(uvo_vsig_prof, list));
        for (uint8_t i = 0; i < p->tcam_count; i++) {
            enabled_for_2 += p->tcam[i].ptg == 2 && p->tcam[i].in_use;
            if (p->tcam[i].ptg == 2 && p->tcam[i].in_use) {
                EXPECT_EQ(p->profile_cookie, 0xAu);
            }
        }
    }
    EXPECT_EQ(enabled_for_2, 1);
    const std::vector<uint8_t> moved = Package().Applied.at("43/11");
    EXPECT_EQ(moved[4] | moved[5] << 8, b.vsis[11].vsig);

    // The last profile of a VSI alone in its group frees the group.
    ASSERT_EQ(uvo_remove_profile_from_vsi(&hw, 3, 11, 0xB), 0);
    ASSERT_EQ(uvo_remove_profile_from_vsi(&hw, 3, 11, 0xA), 0);
    EXPECT_EQ(b.vsis[11].vsig, 0);
    const std::vector<uint8_t> removed = Package().Applied.at("43/11");
    EXPECT_EQ(removed[4] | removed[5] << 8, 0);
    EXPECT_EQ(uvo_remove_profile_from_vsi(&hw, 3, 11, 0xA), -15);
    // Group 0 is the state of a VSI without profiles, not a group that can be assigned.
    EXPECT_EQ(uvo_assign_vsi_to_vsig(&hw, 3, 11, 0), -1);
    EXPECT_EQ(uvo_add_profile_to_vsi(&hw, 1, 11, 0xA), -1);
    // A profile still given to a VSI is taken from its group when removed.
    ASSERT_EQ(uvo_remove_profile(&hw, 3, 0xA), 0);
    EXPECT_EQ(b.vsis[10].vsig, 0);
    // VSI 10 was the last user, so removing the profile also returns its TCAM entries to the
    // firmware.
    EXPECT_EQ(FirmwareResources(0, 97), 0u);
}

TEST_F(UvoFlexProfSimTest, AListOfVsisTakesAProfileInOrderUpToTheFirstFailure)
{
    Start();
    uvo_hw& hw = Loaded();
    UVO_FLEX_BLOCK& b = hw.pipe.blk[3];
    uint32_t bits[32];
    Ptypes(bits, {1, 2});
    ASSERT_EQ(uvo_add_profile(&hw, 3, 0xA, bits, Vector(24, 0x22).data()), 0);
    const uint16_t three[] = {10, 11, 12};
    EXPECT_EQ(uvo_add_profile_to_vsis(&hw, 3, three, 0, 0xA), 0);
    EXPECT_EQ(b.vsis[10].vsig, 0) << "an empty list changes nothing";
    ASSERT_EQ(uvo_add_profile_to_vsis(&hw, 3, three, 3, 0xA), 0);
    const uint16_t group = b.vsis[10].vsig;
    EXPECT_NE(group & UVO_VSIG_IDX_M, 0);
    EXPECT_EQ(b.vsis[11].vsig, group);
    EXPECT_EQ(b.vsis[12].vsig, group);
    const uint16_t again[] = {11, 13};
    // VSI 11 already has the profile, so the call stops there and never reaches 13.
    EXPECT_EQ(uvo_add_profile_to_vsis(&hw, 3, again, 2, 0xA), -14);
    EXPECT_EQ(b.vsis[13].vsig, 0) << "the list ends at its first failure";

    const uint16_t outer[] = {10, 12};
    ASSERT_EQ(uvo_remove_profile_from_vsis(&hw, 3, outer, 2, 0xA), 0);
    EXPECT_EQ(b.vsis[10].vsig, 0);
    EXPECT_EQ(b.vsis[12].vsig, 0);
    EXPECT_EQ(b.vsis[11].vsig, group);
    const uint16_t first_gone[] = {10, 11};
    // VSI 10 lost the profile in the call before, so the failure comes first and 11 keeps its
    // group.
    EXPECT_EQ(uvo_remove_profile_from_vsis(&hw, 3, first_gone, 2, 0xA), -15);
    EXPECT_EQ(b.vsis[11].vsig, group) << "the list ends at its first failure";
}

TEST_F(UvoFlexProfSimTest, TunnelPortsAreCountedAndRestored)
{
    Start();
    uvo_hw& hw = Loaded();
    EXPECT_EQ(uvo_destroy_tunnel(&hw, 0, true), -1);  // none open
    ASSERT_EQ(uvo_create_tunnel(&hw, TNL_VXLAN, 4789), 0);
    const std::vector<uint8_t> open = Package().Applied.at("56/16");
    // 4789 is 0x12B5; its low byte 0xB5 inverted is 0x4A. The first 4 bytes precede the boost
    // entry itself, as the comparison after closing also assumes.
    EXPECT_EQ(open[4 + 4 + 15], 0x4A);  // the port's low byte, inverted in the first half
    ASSERT_EQ(uvo_create_tunnel(&hw, TNL_VXLAN, 4789), 0);
    // Opening the same port again only raises its count, so it takes two destroy calls to close
    // it.
    EXPECT_EQ(hw.pipe.tnl.tbl[0].ref, 2);
    EXPECT_EQ(uvo_create_tunnel(&hw, TNL_VXLAN, 4790), -13);  // the PF has one VXLAN entry
    uint16_t port = 0;
    EXPECT_TRUE(uvo_get_open_tunnel_port(&hw, TNL_ALL, &port));
    EXPECT_EQ(port, 4789);
    ASSERT_EQ(uvo_destroy_tunnel(&hw, 4789, false), 0);
    EXPECT_TRUE(uvo_find_tunnel_index(&hw, 4789, nullptr));
    ASSERT_EQ(uvo_destroy_tunnel(&hw, 4789, false), 0);
    EXPECT_FALSE(uvo_find_tunnel_index(&hw, 4789, nullptr));
    const std::vector<uint8_t> closed = Package().Applied.at("56/16");
    // Closing puts back the entry as the package had it, not a zeroed one.
    EXPECT_TRUE(std::equal(closed.begin() + 4, closed.end(), hw.pipe.tnl.tbl[0].boost_entry));

    // Open ports come back with the replay after a core reset.
    ASSERT_EQ(uvo_create_tunnel(&hw, TNL_GENEVE, 6081), 0);
    ASSERT_EQ(AddVsi(hw, 0), 0);
    ASSERT_EQ(uvo_reset(&hw, UVO_RESET_CORER), 0);
    EXPECT_TRUE(Package().Applied.empty());
    // The control queues are rebuilt and the VSI added again before the replay, which needs both.
    // The tunnel is not created again by the test, so its entry can only come from the port the
    // driver remembered.
    uvo_shutdown_all_ctrlq(&hw, false);
    ASSERT_EQ(uvo_init_all_ctrlq(&hw), 0);
    ASSERT_EQ(AddVsi(hw, 0), 0);
    ASSERT_EQ(uvo_replay_vsi(&hw, 0, hw.port_info->lport), 0);
    ASSERT_EQ(uvo_replay_post(&hw), 0);
    // 6081 is 0x17C1, so the inverted low byte is 0x3E. The cast brings the int result to the byte
    // type it is compared with.
    EXPECT_EQ(Package().Applied.at("56/17")[4 + 4 + 15], static_cast<uint8_t>(~6081 & 0xFF));
}

}  // namespace
}  // namespace uvo_flex_prof_sim_test

// The module-7 packet-pipeline package on the simulated adapter: the package slots (load,
// read back, test, information), the states of a load between PFs and against NVM, the
// signed download, the checks and walks of the hardware layer, the filled pipeline tables,
// the VLAN mode and the Tx topology change.
#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_zpk.h"
#include "kel/src/kelzpk.h"
#include "sim/uvo/uvo_package_builder.h"
#include "sim/uvo/uvo_package_fw.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_zpk_sim_test {
namespace {

using namespace txrxtest;

// ZpkNoWork is the one of these four that is not a failure: a second PF that gets it still ends
// with its tables filled, while the loads that give ZpkNotLoaded or ZpkSecurity leave no download
// behind.
constexpr KEL_STATUS ZpkNoWork = 0x086A1021;
constexpr KEL_STATUS ZpkNotLoaded = 0xC86A1020;
constexpr KEL_STATUS ZpkSecurity = 0xC86A1022;
constexpr KEL_STATUS ZpkBad = 0xC86A1024;

// Most tests call Start() and then Up() to get a running adapter. The tests that need no device,
// such as PackageChecks and BuildBuffers, skip both and work on raw bytes or a zeroed uvo_hw.
class UvoZpkSimTest : public UvoTxRxTest {
protected:
    // Uses EXPECT because googletest's ASSERT macros need a function that returns void. A failed
    // bring-up is therefore recorded, but the test goes on with the handle.
    KEL_ADAPTER_HANDLE Up(uint8_t Pf = 0)
    {
        KEL_ADAPTER_HANDLE handle = OpenPlain(Pf);
        EXPECT_EQ(BringUp(Hw(handle)), 0);
        return handle;
    }

    // Package is taken by value, so the slot works on a buffer that is gone once Write returns.
    // What a test later reads through hw.pipe, such as a boost entry, must therefore not point
    // into it.
    static KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, std::vector<uint8_t> Package)
    {
        return KelWriteZpkPackage(Handle, Package.data(), static_cast<uint32_t>(Package.size()));
    }

    // Reads the simulated firmware's side from the adapter's directory, not from the driver's
    // uvo_hw, so a test can tell what the device holds from what the driver believes. The result
    // is a snapshot: call it again after the step to be checked.
    sim::SimUvoPackageState FirmwarePackage()
    {
        return sim::SimUvoLoadPackage(AdapterDirectory(), sim::SimUvoPipelineKnobs{});
    }

    static std::vector<uint8_t> Package(const std::function<void(sim::SimZpkDescription&)>& Change = {})
    {
        sim::SimZpkDescription description;
        if (Change) {
            Change(description);
        }
        return sim::SimBuildZpk(description);
    }
};

TEST_F(UvoZpkSimTest, ADownloadActivatesThePackageAndFillsTheTables)
{
    // One load is looked at from three sides: the firmware's own state, the information slot and
    // the tables in uvo_hw. They can disagree, so a change to the load path should keep all three
    // checks.
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(Write(handle, Package()), KEL_SUCCESS);

    const sim::SimUvoPackageState firmware = FirmwarePackage();
    EXPECT_TRUE(firmware.Downloaded);
    EXPECT_EQ(firmware.Name, "Vornsim OS Package");
    EXPECT_EQ(firmware.LoaderPf, 0);
    KEL_ZPK_PACKAGE_INFO info{};
    ASSERT_EQ(KelGetZpkPackageInfo(handle, &info), KEL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(info.Version, info.Version + 4), (std::vector<uint8_t>{1, 3, 16, 0}));
    EXPECT_STREQ(info.Name, "Vornsim OS Package");
    EXPECT_EQ(info.TrackId, 0xC0000001u);

    ASSERT_NE(hw.pipe.seg, nullptr);
    const UVO_FLEX_BLOCK& sw = hw.pipe.blk[0];
    EXPECT_EQ(sw.t[5], 5);      // packet type 5 in group 5
    EXPECT_EQ(sw.t[300], 0);    // and 300 in none
    // The group's list is threaded through ptypes itself, so its head is compared by address with
    // the element of type 197, which shares group 5 with type 5.
    EXPECT_EQ(sw.ptg_tbl[5].first_ptype, &sw.ptypes[197]);  // the newest member heads the group
    EXPECT_EQ(sw.ptypes[300].ptg, 0);
    // The membership of VSI 2 in group 1 is kept in several tables, and they must agree. VSI 4
    // belongs to no group, which is shown as 0.
    EXPECT_EQ(sw.vsig_map[2], 1);
    EXPECT_TRUE(sw.vsig_tbl[1].in_use);
    EXPECT_EQ(sw.vsis[2].vsig, 1);
    EXPECT_EQ(sw.vsis[2].changed, 0);
    EXPECT_EQ(sw.vsis[4].vsig, 0);
    // Eighty switch field vectors came in sections of 21: vector 70 lies in the fourth.
    uint8_t prot = 0;
    uint16_t off = 0;
    // The first three sections hold vectors 0 to 62, so 70 is the eighth vector of the fourth
    // section. Its word 2 comes back with offset 4 because offsets count bytes and a word has two.
    ASSERT_EQ(uvo_get_fv_word(&hw, 0, 70, 2, &prot, &off), 0);
    EXPECT_EQ(prot, 1);
    EXPECT_EQ(off, 4);
    // prot still holds 1 from the call above, so the 0 expected next shows that the call wrote it.
    // Vector 80 is inside the table but one past the package's last, 79.
    ASSERT_EQ(uvo_get_fv_word(&hw, 0, 80, 0, &prot, &off), 0);
    EXPECT_EQ(prot, 0);  // past the package's vectors the table stays zero
    // Both limits are checked at the first value outside: 256 for the vector and 48 for the word,
    // so 255 and 47 are the last valid ones.
    EXPECT_EQ(uvo_get_fv_word(&hw, 0, 256, 0, &prot, &off), -1);
    EXPECT_EQ(uvo_get_fv_word(&hw, 0, 0, 48, &prot, &off), -1);
    // The vectors are numbered 0 to 79, so the value kept here is one past the highest of them.
    EXPECT_EQ(hw.switch_info->last_used_profile, 80);
    // The tunnel labels of this PF, with the boost entries they name.
    ASSERT_EQ(hw.pipe.tnl.count, 2);
    EXPECT_EQ(hw.pipe.tnl.tbl[0].type, TNL_VXLAN);
    EXPECT_EQ(hw.pipe.tnl.tbl[1].type, TNL_GENEVE);
    EXPECT_TRUE(hw.pipe.tnl.tbl[0].valid);
    // An ASSERT, since the next line reads through the pointer.
    ASSERT_NE(hw.pipe.tnl.tbl[0].boost_entry, nullptr);
    EXPECT_EQ(hw.pipe.tnl.tbl[0].boost_entry[0], 0x10);
}

TEST_F(UvoZpkSimTest, ShowPrintsThePackageALoadLeft)
{
    Start();
    EXPECT_EQ(sim::SimUvoPackageText(AdapterDirectory(), {}, 0xFF), "");  // nothing ran yet
    KEL_ADAPTER_HANDLE handle = Up();
    ASSERT_EQ(Write(handle, Package()), KEL_SUCCESS);
    EXPECT_EQ(sim::SimUvoPackageText(AdapterDirectory(), {}, 0xFF),
              "      package: 1.3.16.0 Vornsim OS Package (downloaded), VLAN mode single, Tx layers 9, "
              "global lock free\n");
    // The layers come from the knobs handed to the call, not from the stored state: the text
    // changes from 9 to 5 with no new load. The last argument names the PF holding the global
    // lock, with 0xFF for none.
    sim::SimUvoPipelineKnobs five;
    five.SchedLayers = 5;
    EXPECT_EQ(sim::SimUvoPackageText(AdapterDirectory(), five, 2),
              "      package: 1.3.16.0 Vornsim OS Package (downloaded), VLAN mode single, Tx layers 5, "
              "global lock PF 2\n");
}

TEST_F(UvoZpkSimTest, TheStatesOfALoadBetweenPfsAndAgainstNvm)
{
    // result is compared only when second is set, so the 0 in the single-PF rows is a filler and
    // no expected status.
    struct Case {
        const char* name;
        std::function<void(sim::SimUvoPipelineKnobs&)> knobs;
        std::function<void(sim::SimZpkDescription&)> second;  // what PF1 loads after PF0 (null: nothing)
        KEL_STATUS first;
        KEL_STATUS result;
    };
    // The NVM rows show that format 1.3 is refused both by an older minor, 1.2, and by another
    // major, 2.3. The refusal rows show that the device's code picks the status: 25 gives
    // ZpkSecurity, 23 gives KEL_INVALID_PARAMETER.
    const Case cases[] = {
        {"same package on a second PF", {}, [](sim::SimZpkDescription&) {}, KEL_SUCCESS, ZpkNoWork},
        {"another package while 1.3 is active", {},
         [](sim::SimZpkDescription& D) { D.Version = {1, 3, 20, 0}; }, KEL_SUCCESS, ZpkNoWork},
        {"another name while 1.3 is active", {},
         [](sim::SimZpkDescription& D) { D.Name = "Other"; }, KEL_SUCCESS, ZpkNoWork},
        {"NVM package 1.2 against segment format 1.3", [](auto& K) { K.NvmPackage = {1, 2, 0, 0}; }, {},
         ZpkNotLoaded, 0},
        {"NVM package 2.3 against segment format 1.3", [](auto& K) { K.NvmPackage = {2, 3, 0, 0}; }, {},
         ZpkNotLoaded, 0},
        {"refused with code 25", [](auto& K) { K.RefuseOpcode = 0x0C40, K.RefuseCount = 1, K.RefuseRetval = 25; },
         {}, ZpkSecurity, 0},
        {"refused with code 23", [](auto& K) { K.RefuseOpcode = 0x0C40, K.RefuseCount = 1, K.RefuseRetval = 23; },
         {}, KEL_INVALID_PARAMETER, 0},
        {"the list refused", [](auto& K) { K.RefuseOpcode = 0x0C43, K.RefuseCount = 1; }, {}, KEL_INVALID_PARAMETER,
         0},
        {"a list of eight in four entries", [](auto& K) { K.Hostile = sim::SimUvoHostile::PackageList8; }, {},
         KEL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device for each row, stopped again at the end, so that the active package and
        // the refusal count of one row can't decide the next.
        Start(c.knobs);
        KEL_ADAPTER_HANDLE pf0 = Up(0);
        EXPECT_EQ(Write(pf0, Package()), c.first);
        // An empty std::function tests false, but a lambda with an empty body does not. That is
        // how the first row makes PF1 load the unchanged package while the later {} rows load
        // nothing on PF1.
        if (c.second) {
            KEL_ADAPTER_HANDLE pf1 = Up(1);
            uvo_hw& hw1 = Hw(pf1);
            const std::vector<uint8_t> other = Package(c.second);
            EXPECT_EQ(Write(pf1, other), c.result);
            // The second PF fills its tables from the file it loaded and keeps that copy.
            EXPECT_NE(hw1.pipe.seg, nullptr);
            EXPECT_EQ(hw1.pipe.blk[0].t[7], 7);
            // The size shows whose bytes the driver holds: those of the file PF1 brought, although
            // the firmware stays with the package PF0 loaded.
            EXPECT_EQ(hw1.pipe.pkg_size, other.size());
            EXPECT_EQ(FirmwarePackage().Version, (std::array<uint8_t, 4>{1, 3, 16, 0}));  // the firmware keeps its own
        }
        StopAll();
    }
}

TEST_F(UvoZpkSimTest, APackageAgainstAnotherActiveVersionFails)
{
    Start();
    KEL_ADAPTER_HANDLE pf0 = Up(0);
    // Version 1.2 becomes the active package, so the 1.3 package of PF1 differs in its second
    // number. Compare the states test, where 1.3.20 against an active 1.3.16 gives ZpkNoWork: a
    // difference in the third number is no conflict.
    ASSERT_EQ(Write(pf0, Package([](auto& D) { D.Version = {1, 2, 0, 0}; })), KEL_SUCCESS);
    KEL_ADAPTER_HANDLE pf1 = Up(1);
    EXPECT_EQ(Write(pf1, Package()), KEL_INVALID_PARAMETER);  // -14: nothing of it is kept
    // The segment pointer has to go together with the copy, or it would point into freed memory.
    EXPECT_EQ(Hw(pf1).pipe.seg, nullptr);
    EXPECT_EQ(Hw(pf1).pipe.pkg_copy, nullptr);
}

TEST_F(UvoZpkSimTest, AnNvmPackageRunsAnOlderMinorFormat)
{
    Start([](auto& K) { K.NvmPackage = {1, 2, 0, 0}; });
    KEL_ADAPTER_HANDLE handle = Up();
    // Format 1.1 has the major number of NVM package 1.2 and a lower minor, so it loads. The same
    // NVM package refuses format 1.3 in the states test.
    EXPECT_EQ(Write(handle, Package([](auto& D) { D.SegmentFormat = {1, 1, 0, 0}; })), KEL_SUCCESS);
}

TEST_F(UvoZpkSimTest, SignedDownloadsAreCheckedAgainstTheirManifest)
{
    struct Case {
        const char* name;
        std::function<void(sim::SimZpkDescription&)> change;
        KEL_STATUS result;
    };
    // The numbers in brackets are the device's return codes. 24, 25 and 28 all reach the caller as
    // ZpkSecurity, so the status alone does not tell which check failed.
    const Case cases[] = {
        {"signed", [](auto&) {}, KEL_SUCCESS},
        {"bad signature (25)", [](auto& D) { D.BadSignature = true; }, ZpkSecurity},
        {"bad digest (28)", [](auto& D) { D.BadDigest = true; }, ZpkSecurity},
        {"no manifest (24)", [](auto& D) { D.NoManifest = true; }, ZpkSecurity},
        {"another signature type: sent unsigned", [](auto& D) { D.SignatureType = 5; }, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        KEL_ADAPTER_HANDLE handle = Up();
        // Signed is set before the row's own change runs, so a row may override anything set here.
        const std::vector<uint8_t> package = Package([&](sim::SimZpkDescription& D) {
            D.Signed = true;
            c.change(D);
        });
        EXPECT_EQ(Write(handle, package), c.result);
        // This holds only because the device is started anew for each row; a download left from an
        // earlier row would make Downloaded true after a refusal.
        EXPECT_EQ(FirmwarePackage().Downloaded, c.result == KEL_SUCCESS);
        StopAll();
    }
}

TEST_F(UvoZpkSimTest, TheTestSlotReadsBackWhatWasLoaded)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    std::vector<uint8_t> package = Package();
    EXPECT_EQ(KelTestZpkPackage(handle, package.data(), static_cast<uint32_t>(package.size())), KEL_SUCCESS);
    // The slot is handed the caller's own buffer, and the test must leave its contents as they
    // were.
    EXPECT_EQ(package, Package());
    // A PF that did not load reads back under a lock it never took: it gives nothing back.
    KEL_ADAPTER_HANDLE pf1 = Up(1);
    std::vector<uint8_t> copy = Package();
    // Only the commands sent inside the lambda are traced, so those from bringing PF1 up don't
    // count. 0x0009 is the command that gives a lock back.
    const std::string trace = Traced([&] {
        EXPECT_EQ(KelReadZpkPackageSelected(pf1, copy.data(), static_cast<uint32_t>(copy.size())), KEL_SUCCESS);
    });
    EXPECT_EQ(copy, Package());
    const std::vector<uint16_t> opcodes = TracedOpcodes(trace);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x0009), 0);
    // A package the device refuses is never compared.
    SetKnobs([](auto& K) { K.RefuseOpcode = 0x0C40, K.RefuseCount = 1; });
    // The refused download ends the test slot early, and the caller gets the load's failure
    // instead of a comparison result.
    EXPECT_EQ(KelTestZpkPackage(handle, package.data(), static_cast<uint32_t>(package.size())), KEL_INVALID_PARAMETER);
}

TEST_F(UvoZpkSimTest, PackageInformationFromABuffer)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    KEL_ZPK_PACKAGE_INFO info{};
    // Twelve bytes with format version 1 and a segment count of 0 at byte 4. That is long enough
    // to be examined and gives ZpkBad, while the 11 bytes passed further down already fail on
    // their length with KEL_INVALID_PARAMETER.
    std::vector<uint8_t> empty(12, 0);
    empty[0] = 1;
    EXPECT_EQ(KelGetZpkPackageInfoFromBuffer(handle, empty.data(), 12, &info), ZpkBad);
    std::vector<uint8_t> package = Package();
    ASSERT_EQ(KelGetZpkPackageInfoFromBuffer(handle, package.data(), static_cast<uint32_t>(package.size()), &info),
              KEL_SUCCESS);
    EXPECT_STREQ(info.Name, "Vornsim OS Package");
    EXPECT_EQ(info.TrackId, 0xC0000001u);
    EXPECT_EQ(KelGetZpkPackageInfoFromBuffer(handle, package.data(), 11, &info), KEL_INVALID_PARAMETER);
    for (sim::SimZpkDamage damage : sim::SimZpkDamages) {
        SCOPED_TRACE(sim::SimZpkDamageName(damage));
        std::vector<uint8_t> damaged = sim::SimDamagedZpk({}, damage);
        const KEL_STATUS status =
            KelGetZpkPackageInfoFromBuffer(handle, damaged.data(), static_cast<uint32_t>(damaged.size()), &info);
        // Success is allowed too, because some damage lies in parts that the information slot has
        // no need to read.
        EXPECT_TRUE(status == KEL_SUCCESS || status == ZpkBad || status == KEL_INVALID_PARAMETER) << std::hex << status;
        // A length below the array's size proves that the name is terminated inside it. info is
        // shared by the rounds, so after a refusal it may still hold an earlier name, and the
        // check must hold for that as well.
        EXPECT_LT(std::strlen(info.Name), sizeof(info.Name));
    }
}

TEST_F(UvoZpkSimTest, ASecondLoadKeepsOnlyItsOwnCopy)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(Write(handle, Package()), KEL_SUCCESS);
    // Only the address is kept, and nothing may read through it after the second load.
    const uint8_t* first = hw.pipe.pkg_copy;
    ASSERT_EQ(Write(handle, Package([](auto& D) { D.Name = "Second"; })), KEL_SUCCESS);
    EXPECT_NE(hw.pipe.pkg_copy, nullptr);
    // The name tells the copies apart. Comparing the addresses would prove nothing, since the
    // allocator may hand the freed address out again.
    EXPECT_STREQ(hw.pipe.pkg_name, "Second");
    static_cast<void>(first);  // freed: the sanitizer build reports a leak otherwise
}

TEST_F(UvoZpkSimTest, SwitchProfilesByClassAndLookupWords)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(Write(handle, Package()), KEL_SUCCESS);
    // The builder's vectors: protocol 0x40 in word 7 of every third, vector 3 unused,
    // vector 5 with a UDP tunnel word.
    uint64_t bits[UVO_PROF_BITMAP_WORDS];
    uvo_get_sw_fv_bitmap(&hw, 0x04, bits);
    // The mask looks at vectors 0 to 8. Of these 0, 3 and 6 are the thirds that carry protocol
    // 0x40, and 3 drops out, leaving bits 0 and 6.
    EXPECT_EQ(bits[0] & 0x1FF, uint64_t{0b001000001});  // 0 and 6 (3 extracts nothing)
    uvo_get_sw_fv_bitmap(&hw, 0x01, bits);
    // Among vectors 0 to 5 this class leaves 1, 2 and 4: 0 carries protocol 0x40, 3 is unused and
    // 5 has the UDP tunnel word.
    EXPECT_EQ(bits[0] & 0x3F, uint64_t{0b010110});
    uvo_get_sw_fv_bitmap(&hw, 0x02, bits);
    EXPECT_EQ(bits[0] & 0x1FF, uint64_t{0b000100000});  // 5 has a UDP tunnel word
    uvo_get_sw_fv_bitmap(&hw, 0x10, bits);
    // The shift binds before the mask, so bit 0 of the result is vector 41. 0x1B is binary 11011:
    // vector 43 is left out of the mask and nothing is claimed about it.
    EXPECT_EQ(bits[0] >> 41 & 0x1B, uint64_t{0x1B});  // 41, 42, 44, 45
    uvo_init_prof_result_bitmap(&hw);
    // Vector 3 extracts nothing, yet its word 0 is not counted as free. The 1 has to be 64 bits
    // wide, as a shift by 48 would overflow an int. Vector 1, checked next, has none of its first
    // four words free.
    EXPECT_EQ(hw.switch_info->prof_free_words[3], ((uint64_t{1} << 48) - 1) & ~uint64_t{1});  // words 1-47
    EXPECT_EQ(hw.switch_info->prof_free_words[1] & 0xF, 0u);

    uvo_lookup_words lookups{};
    lookups.count = 1;
    // Protocol 1 at byte offset 4, the pair that uvo_get_fv_word gives for word 2 of vector 70 in
    // the download test.
    lookups.word_list[0] = {1, 4, 0};  // word 2 of every vector in use
    uvo_get_sw_fv_bitmap(&hw, 0x1F, bits);
    uvo_list_head list{};
    uvo_list_init_head(&list);
    ASSERT_EQ(uvo_get_sw_fv_list(&hw, &lookups, bits, &list), 0);
    int found = 0;
    // The list is circular and its head is no entry, so the walk ends when it is back at the head.
    for (uvo_list_head* link = list.next; link != &list; link = link->next) {
        found++;
    }
    EXPECT_EQ(found, 79);  // every vector but the unused one
    // The entries found belong to the caller and must be freed here. The same head is then passed
    // to the two failing calls.
    uvo_free_sw_fv_list(&hw, &list);
    lookups.word_list[0] = {0x77, 0, 0};
    // A lookup that no vector can serve gives -12; a lookup without words, below, is a bad
    // argument and gives -1.
    EXPECT_EQ(uvo_get_sw_fv_list(&hw, &lookups, bits, &list), -12);
    lookups.count = 0;
    EXPECT_EQ(uvo_get_sw_fv_list(&hw, &lookups, bits, &list), -1);
}

// ---- the layer's own checks and walks ----

TEST_F(UvoZpkSimTest, PackageChecks)
{
    const std::vector<uint8_t> good = Package();
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        int result;
    };
    // The damages use the package's layout: format version in bytes 0 to 3, segment count at 4,
    // offsets from 8 on. A count of 2 needs 8 + 2 * 4 = 16 bytes, so 12 are too few. The last row
    // cuts 43 bytes into the first segment and uses only the low byte of its offset, so it needs
    // that offset to stay below 256.
    const Case cases[] = {
        {"good", [](auto&) {}, 0},
        {"12 bytes, an offset table that does not fit", [](auto& P) { P.resize(12), P[4] = 2; }, -6},
        {"11 bytes", [](auto& P) { P.resize(11); }, -6},
        {"format 1.0.0.1", [](auto& P) { P[3] = 1; }, -6},
        {"no segment", [](auto& P) { P[4] = 0; }, -6},
        {"a segment header past the end", [](auto& P) { P.resize(P[8] + 43u); }, -6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each row, so that damages don't add up.
        std::vector<uint8_t> p = good;
        c.damage(p);
        EXPECT_EQ(uvo_verify_pkg(p.data(), static_cast<uint32_t>(p.size())), c.result);
    }
    for (sim::SimZpkDamage damage : {sim::SimZpkDamage::SegmentPastEnd, sim::SimZpkDamage::OffsetTablePastEnd,
                                     sim::SimZpkDamage::Truncated}) {
        const std::vector<uint8_t> p = sim::SimDamagedZpk({}, damage);
        EXPECT_EQ(uvo_verify_pkg(p.data(), static_cast<uint32_t>(p.size())), -6) << sim::SimZpkDamageName(damage);
    }
    EXPECT_EQ(uvo_get_pkg_seg_id(3), 0x17u);
    EXPECT_EQ(uvo_get_pkg_sign_type(3), 3u);
    EXPECT_EQ(uvo_get_pkg_seg_id(6), 0x10u);
    EXPECT_EQ(uvo_get_pkg_sign_type(6), 5u);
}

// The number of sections of Type a full walk finds.
int CountSections(const void* Seg, uint32_t Type)
{
    // The state has to start zeroed. The first call passes the segment and later ones null, which
    // makes the walk go on from the position kept in state; passing the segment again would start
    // over.
    uvo_pkg_enum state{};
    int count = 0;
    for (const void* s = uvo_pkg_enum_section(Seg, &state, Type); s != nullptr;
         s = uvo_pkg_enum_section(nullptr, &state, Type)) {
        count++;
    }
    return count;
}

TEST_F(UvoZpkSimTest, DamagedBuffersAndSectionsEndAWalk)
{
    uvo_hw hw{};
    const std::vector<uint8_t> good = Package();
    const void* seg = uvo_find_seg_in_pkg(&hw, 0x10, good.data());
    const int all = CountSections(seg, UVO_SID_SW_FV);
    // Eighty vectors in sections of at most 21 make 21 + 21 + 21 + 17, four sections.
    EXPECT_EQ(all, 4);
    struct Case {
        sim::SimZpkDamage damage;
        int sections;
    };
    // The damages sit at the edges of what a 4096-byte buffer can hold: offset 4096 is the first
    // byte outside, and 4085 bytes after a 12-byte header end at 4097. They end the walk before it
    // finds a section. A buffer count that is too high must not cost the sections that are really
    // there, so that row still expects all of them.
    const Case cases[] = {
        {sim::SimZpkDamage::SectionCount0, 0},    {sim::SimZpkDamage::SectionCount512, 0},
        {sim::SimZpkDamage::DataEnd11, 0},        {sim::SimZpkDamage::SectionOffset4096, 0},
        {sim::SimZpkDamage::SectionSize4085, 0},  {sim::SimZpkDamage::SectionsPastBuffer, 0},
        {sim::SimZpkDamage::BufferCountPastSegment, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::SimZpkDamageName(c.damage));
        const std::vector<uint8_t> p = sim::SimDamagedZpk({}, c.damage);
        EXPECT_EQ(CountSections(uvo_find_seg_in_pkg(&hw, 0x10, p.data()), UVO_SID_SW_FV), c.sections);
    }
    // Labels: lookups by name, and a type past the label range.
    uint16_t value = 0;
    EXPECT_EQ(uvo_find_label_value(seg, "TNL_GENEVE_PF1", UVO_SID_LBL_RXPARSER_TMEM, &value), 0);
    EXPECT_EQ(value, 0x13);
    // A name that is not found and a type outside the label range both give -12, even when the
    // name exists as in the second call. Only the missing segment gives -1.
    EXPECT_EQ(uvo_find_label_value(seg, "TNL_NONE", UVO_SID_LBL_RXPARSER_TMEM, &value), -12);
    EXPECT_EQ(uvo_find_label_value(seg, "TNL_VXLAN_PF0", 0x80000039, &value), -12);
    EXPECT_EQ(uvo_find_label_value(nullptr, "TNL_VXLAN_PF0", 0x80000018, &value), -1);
    // A label count past its section gives only the labels it holds.
    const std::vector<uint8_t> labels = sim::SimDamagedZpk({}, sim::SimZpkDamage::LabelsPastSection);
    uvo_pkg_enum state{};
    char name[UVO_LABEL_NAME_SIZE + 1];
    int found = 0;
    const void* lseg = uvo_find_seg_in_pkg(&hw, 0x10, labels.data());
    for (const char* n = uvo_enum_labels(lseg, UVO_SID_LBL_RXPARSER_TMEM, &state, &value, name); n != nullptr;
         n = uvo_enum_labels(nullptr, UVO_SID_LBL_RXPARSER_TMEM, &state, &value, name)) {
        found++;
    }
    EXPECT_EQ(found, 4);
}

TEST_F(UvoZpkSimTest, BuildBuffers)
{
    uvo_hw hw{};
    uvo_buf_build* bld = uvo_pkg_buf_alloc(&hw);
    ASSERT_NE(bld, nullptr);
    // An empty buffer has a 4-byte header, and each reserved section entry adds 8 bytes. With 511
    // entries the data ends at 4 + 511 * 8 = 4092, so the 4 bytes left of 4096 can't take another
    // entry.
    EXPECT_EQ(uvo_pkg_buf_data_end(bld->buf), 4);
    EXPECT_EQ(uvo_pkg_buf_reserve_section(bld, 511), 0);
    EXPECT_EQ(uvo_pkg_buf_reserve_section(bld, 1), -12);
    EXPECT_EQ(uvo_pkg_buf_unreserve_section(bld, 510), 0);
    // One entry is left, so the data ends at 4 + 8 = 12 and 4096 - 12 = 4084 bytes remain for
    // sections.
    EXPECT_EQ(uvo_pkg_buf_data_end(bld->buf), 12);
    // Type 0 is refused. Neither this nor the oversized request below may use up the single
    // reserved entry, or the valid request after them would fail.
    EXPECT_EQ(uvo_pkg_buf_alloc_section(bld, 0, 4), nullptr);
    EXPECT_EQ(uvo_pkg_buf_alloc_section(bld, 5, 4085), nullptr);  // it would end at byte 4097
    EXPECT_NE(uvo_pkg_buf_alloc_section(bld, 5, 4084), nullptr);
    EXPECT_EQ(uvo_pkg_buf_alloc_section(bld, 6, 1), nullptr);  // no reserved entry left
    EXPECT_EQ(uvo_pkg_buf_get_free_space(bld), 0);
    EXPECT_EQ(uvo_pkg_buf_get_active_sections(bld), 1);
    // Once a section has been allocated the entries are fixed, and even a request to give back
    // none is refused.
    EXPECT_EQ(uvo_pkg_buf_unreserve_section(bld, 0), -12);
    uvo_pkg_buf_free(&hw, bld);
    EXPECT_EQ(uvo_pkg_buf_reserve_section(nullptr, 1), -1);
    EXPECT_EQ(uvo_pkg_buf_get_free_space(nullptr), 0);
}

TEST_F(UvoZpkSimTest, ARunStopsBeforeItsFirstLabelBuffer)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    // The configuration buffers and then one of labels: all but the last go, the one
    // before the labels marked last.
    const std::vector<uint8_t> p = Package();
    const size_t first = sim::SimZpkFirstBuffer(p);
    const uint32_t count = sim::SimZpkBufferCount(p);
    ASSERT_GE(count, 3u);
    // uvo_download_pkg_bufs is called directly here, so the test takes and releases the global
    // lock around it.
    ASSERT_EQ(uvo_acquire_global_cfg_lock(&hw, UVO_RES_WRITE), 0);
    const std::string trace =
        Traced([&] { EXPECT_EQ(uvo_download_pkg_bufs(&hw, p.data() + first, count, true), 0); });
    uvo_release_global_cfg_lock(&hw);
    const std::vector<uint16_t> opcodes = TracedOpcodes(trace);
    // 0x0C40 is sent once per buffer, and the label buffer at the end is not sent.
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x0C40), static_cast<ptrdiff_t>(count - 1));
    EXPECT_TRUE(FirmwarePackage().Downloaded);  // the one before the labels carried the last bit
    // A run that starts with a label buffer sends nothing.
    EXPECT_EQ(uvo_download_pkg_bufs(&hw, p.data() + first + (count - 1) * 4096, 1, true), 0);
    EXPECT_EQ(uvo_download_pkg_bufs(&hw, nullptr, 1, true), -14);
}

TEST_F(UvoZpkSimTest, AMetadataFirstBufferDownloadsNothing)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    // The package in NVM, its labels first: the active package already matches.
    const std::vector<uint8_t> p = Package([](auto& D) {
        D.Version = {1, 3, 0, 0};
        D.Name = "UVO OS Default Package";
        D.LeadingLabels = true;
    });
    // The load succeeds without a single 0x0C40, and Downloaded stays false: the device goes on
    // with its NVM package.
    const std::string trace = Traced([&] { EXPECT_EQ(Write(handle, p), KEL_SUCCESS); });
    const std::vector<uint16_t> opcodes = TracedOpcodes(trace);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), 0x0C40), 0);
    EXPECT_FALSE(FirmwarePackage().Downloaded);
    // With its metadata section's type marked, the package has none left.
    EXPECT_EQ(Write(handle, sim::SimDamagedZpk({}, sim::SimZpkDamage::FirstBufferMetadata)), ZpkNotLoaded);
}

// ---- VLAN mode and Tx topology ----

TEST_F(UvoZpkSimTest, TheVlanModeAfterADownload)
{
    // package_dvm goes into the package description and firmware_dvm into the device's knobs, so
    // each side can be switched off on its own.
    struct Case {
        const char* name;
        bool package_dvm;
        bool firmware_dvm;
        std::vector<uint16_t> after_upload;  // the commands that follow the section upload
    };
    // The first and third rows send the same commands: the firmware's limit does not stop the
    // attempt, whereas a package without double VLAN skips it. The mode commands come before
    // 0x0009 gives the lock back, and a last 0x020D reads the mode afterwards.
    const Case cases[] = {
        {"both allow double VLAN", true, true, {0x020D, 0x0203, 0x020C, 0x0009, 0x020D}},
        {"the package does not", false, true, {0x0009, 0x020D}},
        {"the firmware does not", true, false, {0x020D, 0x0203, 0x020C, 0x0009, 0x020D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start([&](auto& K) { K.Dvm = c.firmware_dvm; });
        KEL_ADAPTER_HANDLE handle = Up();
        const std::string trace =
            Traced([&] { EXPECT_EQ(Write(handle, Package([&](auto& D) { D.Dvm = c.package_dvm; })), 0u); });
        std::vector<uint16_t> opcodes = TracedOpcodes(trace);
        const auto upload = std::find(opcodes.begin(), opcodes.end(), 0x0C41);
        ASSERT_NE(upload, opcodes.end());
        // Compares just as many commands as the row lists, so anything sent after them is not
        // checked.
        EXPECT_EQ(std::vector<uint16_t>(upload + 1, upload + 1 + static_cast<ptrdiff_t>(c.after_upload.size())),
                  c.after_upload);
        EXPECT_FALSE(uvo_is_dvm_ena(&Hw(handle)));
        StopAll();
    }
    // A firmware that refuses the query clears the flag.
    Start([](auto& K) { K.RefuseOpcode = 0x020D, K.RefuseCount = 1; });
    uvo_hw& hw = Hw(Up());
    // Set by hand, so that the refused query has something to clear.
    hw.pipe.dvm_ena = 1;
    uvo_cache_vlan_mode(&hw);
    EXPECT_FALSE(uvo_is_dvm_ena(&hw));
}

TEST_F(UvoZpkSimTest, TheTxTopologyChangesThroughACoreReset)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    const std::vector<uint8_t> package = Package();
    // Without a package loaded the default stands.
    EXPECT_EQ(uvo_cfg_tx_topo(&hw, package.data(), static_cast<uint32_t>(package.size())), -14);
    ASSERT_EQ(Write(handle, package), KEL_SUCCESS);
    EXPECT_EQ(uvo_cfg_tx_topo(&hw, nullptr, 0), -1);
    // Success includes a core reset, so the hardware must be brought up again before anything else
    // is done with it. The layers then drop from the default 9 to 5.
    ASSERT_EQ(uvo_cfg_tx_topo(&hw, package.data(), static_cast<uint32_t>(package.size())), 0);
    ASSERT_EQ(BringUp(hw), 0);
    EXPECT_EQ(hw.num_tx_sched_layers, 5);
    EXPECT_FALSE(FirmwarePackage().Downloaded);  // the reset went back to the package in NVM
    // With the package back, its topology is the one loaded.
    ASSERT_EQ(Write(handle, package), KEL_SUCCESS);
    // The same -14 as with no package loaded: here the topology is already the one the package
    // asks for, so there is nothing to change.
    EXPECT_EQ(uvo_cfg_tx_topo(&hw, package.data(), static_cast<uint32_t>(package.size())), -14);
    // Taking the lock is the proof that it was free; it is released at once.
    ASSERT_EQ(uvo_acquire_global_cfg_lock(&hw, UVO_RES_WRITE), 0);  // the change let the lock go
    uvo_release_global_cfg_lock(&hw);
}

TEST_F(UvoZpkSimTest, AResetAlreadyRunningEndsTheTopologyChangeWithTheLockGivenBack)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    const std::vector<uint8_t> package = Package();
    ASSERT_EQ(Write(handle, package), KEL_SUCCESS);
    // A reset shown running in the reset status register, which never ends here.
    auto resetStatus = [&](uint32_t Value) {
        std::string error;
        ASSERT_TRUE(sim::WithUvoDevice(
            Session(), Function(0),
            [&](sim::SimUvoDevice& Device) { Device.Registers.Set(sim::UVO_REG_RESET_STATUS, Value); }, &error))
            << error;
    };
    resetStatus(1);
    // Counters are read before the call and compared afterwards, as the bring-up and the load may
    // already have raised them.
    const uint64_t sets = Counter("uvo.aq.0x0417");
    const uint64_t resets = Counter("uvo.resets.core");
    // A return of 0 does not prove that the topology changed: with a reset already running, no set
    // command and no reset of its own go out.
    EXPECT_EQ(uvo_cfg_tx_topo(&hw, package.data(), static_cast<uint32_t>(package.size())), 0);
    EXPECT_EQ(Counter("uvo.aq.0x0417"), sets) << "no set command";
    EXPECT_EQ(Counter("uvo.resets.core"), resets) << "no core reset";
    EXPECT_EQ(FirmwarePackage().TopologyIssued, 0);
    // The running reset is taken away before the lock is tried, so the next step tests the lock
    // alone.
    resetStatus(0);
    ASSERT_EQ(uvo_acquire_global_cfg_lock(&hw, UVO_RES_WRITE), 0);
    uvo_release_global_cfg_lock(&hw);
}

TEST_F(UvoZpkSimTest, DamagedRunTimeSegmentsAreRefused)
{
    Start();
    KEL_ADAPTER_HANDLE handle = Up();
    uvo_hw& hw = Hw(handle);
    struct Case {
        const char* name;
        std::function<void(sim::SimZpkDescription&)> change;
        // As 0 means "as built", a size of zero bytes is asked for with 0xFFFF and translated
        // before it is written.
        uint16_t size_field;  // 0: as built
        int result;
    };
    const Case cases[] = {
        {"no run-time segment", [](auto& D) { D.RunTime = false; }, 0, -12},
        {"a section of 4085 bytes", [](auto&) {}, 4085, -12},
        {"a section of 0 bytes", [](auto&) {}, 0xFFFF, -12},
        {"a section of 4084 bytes at offset 12", [](auto& D) { D.TopologySize = 4084; }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> p = Package(c.change);
        if (c.size_field != 0) {
            uint32_t runtime = 0;  // the second segment
            // The offset table starts at byte 8 with 4 bytes per segment, so the second segment's
            // offset is at 12.
            std::memcpy(&runtime, p.data() + 12, sizeof(runtime));
            const uint16_t size = c.size_field == 0xFFFF ? 0 : c.size_field;
            // The first buffer starts 56 bytes into the segment. After its 4-byte header comes the
            // first 8-byte section entry, whose last two bytes, at 4 + 6 = 10, are the size.
            std::memcpy(p.data() + runtime + 56 + 10, &size, 2);
        }
        // The load must succeed in each row, also with a damaged or absent run-time segment; the
        // damage shows only when the topology is configured.
        ASSERT_EQ(Write(handle, p), KEL_SUCCESS);
        EXPECT_EQ(uvo_cfg_tx_topo(&hw, p.data(), static_cast<uint32_t>(p.size())), c.result);
        // The rows share one adapter, and a successful change resets it. The row that succeeds
        // stands last, since a row after it would start from the changed topology.
        if (c.result == 0) {
            ASSERT_EQ(BringUp(hw), 0);
        }
    }
}

}  // namespace
}  // namespace uvo_zpk_sim_test

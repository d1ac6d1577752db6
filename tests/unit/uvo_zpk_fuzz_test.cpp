// Hostile packages against the package code: the builder's damaged packages and seeded
// random corruptions of a good one go through the check, every walk and a whole load on
// the simulated adapter. Nothing may be read or written outside the package (the sanitizer
// build is what catches it); the load must end in a state, never in a crash.
#include <random>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_zpk.h"
#include "sim/uvo/uvo_package_builder.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_zpk_fuzz_test {
namespace {

using namespace txrxtest;

// Every walk the package code makes, over a package that passed the check.
void WalkEverything(uvo_hw& Hw, const std::vector<uint8_t>& Package)
{
    for (uint32_t type : {0x10u, 0x17u, 0x20u, 0x1001u}) {
        const void* seg = uvo_find_seg_in_pkg(&Hw, type, Package.data());
        if (seg == nullptr) {
            continue;
        }
        for (uint32_t sect : {1u, 12u, 13u, 14u, 15u, 16u, 56u, 58u, 86u}) {
            uvo_pkg_enum state{};
            for (const void* s = uvo_pkg_enum_section(seg, &state, sect); s != nullptr;
                 s = uvo_pkg_enum_section(nullptr, &state, sect)) {
            }
        }
        const std::pair<uint32_t, uvo_pkg_entry_handler> entries[] = {
            {UVO_SID_SW_FV, uvo_sw_fv_handler},
            {UVO_SID_BOOST_TCAM, uvo_boost_tcam_handler},
            {UVO_SID_LBL_RXPARSER_TMEM, uvo_label_enum_handler},
        };
        for (const auto& [sect, handler] : entries) {
            uvo_pkg_enum state{};
            uint32_t offset = 0;
            int guard = 0;
            for (const void* e = uvo_pkg_enum_entry(seg, &state, sect, &offset, handler); e != nullptr && guard < 100000;
                 e = uvo_pkg_enum_entry(nullptr, &state, sect, &offset, nullptr), guard++) {
            }
            ASSERT_LT(guard, 100000) << "a walk that does not end";
        }
        uint16_t value = 0;
        uvo_find_label_value(seg, "TNL_VXLAN_PF0", UVO_SID_LBL_RXPARSER_TMEM, &value);
        uvo_get_pkg_buf_table(seg);
    }
}

class UvoZpkFuzzTest : public UvoTxRxTest {};

TEST_F(UvoZpkFuzzTest, DamagedPackagesAreCheckedWalkedAndLoadedSafely)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    uvo_hw& hw = Hw(handle);
    ASSERT_EQ(BringUp(hw), 0);
    for (sim::SimZpkDamage damage : sim::SimZpkDamages) {
        SCOPED_TRACE(sim::SimZpkDamageName(damage));
        const std::vector<uint8_t> package = sim::SimDamagedZpk({}, damage);
        if (uvo_verify_pkg(package.data(), static_cast<uint32_t>(package.size())) == 0) {
            WalkEverything(hw, package);
        }
        const int state = uvo_copy_and_init_pkg(&hw, package.data(), static_cast<uint32_t>(package.size()));
        EXPECT_LE(state, 0);
        EXPECT_GE(state, -14);
        if (!uvo_is_pkg_state_success(state)) {
            EXPECT_EQ(hw.pipe.tnl.count, 0);  // nothing may point into the freed package
            EXPECT_EQ(hw.pipe.seg, nullptr);
        }
        EXPECT_LT(std::strlen(hw.pipe.pkg_name), sizeof(hw.pipe.pkg_name));
        EXPECT_LT(std::strlen(hw.pipe.seg_id), sizeof(hw.pipe.seg_id));
    }
}

TEST_F(UvoZpkFuzzTest, RandomCorruptionsOfTheTablesAndHeaders)
{
    uvo_hw hw{};
    const std::vector<uint8_t> good = sim::SimBuildZpk({});
    const size_t first = sim::SimZpkFirstBuffer(good);
    std::mt19937 random(20261227);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> p = good;
        const int writes = 1 + static_cast<int>(random() % 6);
        for (int w = 0; w < writes; w++) {
            // Mostly where counts and offsets lie: segment tables, buffer headers, section tables.
            const size_t region = random() % 3;
            size_t at = region == 0   ? random() % first
                        : region == 1 ? first + (random() % sim::SimZpkBufferCount(good)) * 4096 + random() % 64
                                      : random() % p.size();
            at = std::min(at, p.size() - 2);
            const uint16_t value = static_cast<uint16_t>(random() % 4 == 0 ? 0xFFFF : random());
            p[at] = static_cast<uint8_t>(value);
            p[at + 1] = static_cast<uint8_t>(value >> 8);
        }
        if (random() % 8 == 0) {
            p.resize(random() % p.size());
        }
        if (uvo_verify_pkg(p.data(), static_cast<uint32_t>(p.size())) == 0) {
            WalkEverything(hw, p);
        }
    }
}

}  // namespace
}  // namespace uvo_zpk_fuzz_test

// Switch recipes of advanced rules on the simulated adapter with a package loaded: one
// recipe for up to four words, a chain with a root beyond, refused lookups, the reuse of a
// recipe with the same words, and the association with the switch profiles.
#include "adapters/module7/uvo_switch_recipe.h"
#include "adapters/module7/uvo_zpk.h"
#include "sim/uvo/uvo_package_builder.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace uvo_switch_recipe_sim_test {
namespace {

using namespace txrxtest;

class UvoSwitchRecipeSimTest : public UvoTxRxTest {
protected:
    uvo_hw& Loaded()
    {
        Start();
        uvo_hw& hw = OpenTxRx();
        LoadPackage(hw);
        return hw;
    }
    size_t RecipeIds() { return FirmwareResources(0, 5); }
};

// An outer MAC lookup comparing its first Words words.
uvo_adv_lkup_elem Mac(uint8_t Words)
{
    uvo_adv_lkup_elem l{};
    l.type = 0;
    for (uint8_t i = 0; i < Words; i++) {
        l.h_u[i] = static_cast<uint16_t>(0x1000 + i);
        l.m_u[i] = 0xFFFF;
    }
    return l;
}

TEST_F(UvoSwitchRecipeSimTest, FourWordsMakeOneRecipeAndMoreAChain)
{
    uvo_hw& hw = Loaded();
    const uvo_adv_rule_info info{0, 0, 0, 3};
    const uvo_adv_lkup_elem three = Mac(3);
    uint16_t rid = 0;
    ASSERT_EQ(uvo_add_adv_recipe(&hw, &three, 1, &info, &rid), 0);
    EXPECT_EQ(RecipeIds(), 1u);
    const uvo_recipe& one = hw.switch_info->recipes[rid];
    EXPECT_TRUE(one.is_root);
    EXPECT_FALSE(one.chained);
    EXPECT_EQ(one.result_idx_mask, 0u);
    EXPECT_EQ(one.lookup.count, 4);  // three MAC words and the metadata word
    const sim::SimUvoPfPipeline fw = Firmware(0);
    ASSERT_EQ(fw.Recipes.count(rid), 1u);
    EXPECT_EQ(fw.Recipes.at(rid)[16], rid | 0x80);
    EXPECT_EQ(fw.Recipes.at(rid)[37], 3);
    EXPECT_EQ(fw.ProfileRecipes.at(1) >> rid & 1u, 1u);  // profiles of its class that hold the words know it
    EXPECT_EQ(fw.ProfileRecipes.count(0), 0u);  // profile 0 is of another class

    // The same words again, in another order, reuse it.
    uvo_adv_lkup_elem swapped = three;
    std::swap(swapped.m_u[0], swapped.m_u[2]);
    uint16_t again = 0;
    ASSERT_EQ(uvo_add_adv_recipe(&hw, &swapped, 1, &info, &again), 0);
    EXPECT_EQ(again, rid);
    EXPECT_EQ(RecipeIds(), 1u);

    // Seven words and the metadata word: two groups and their root.
    const uvo_adv_lkup_elem seven = Mac(7);
    uint16_t root = 0;
    ASSERT_EQ(uvo_add_adv_recipe(&hw, &seven, 1, &info, &root), 0);
    EXPECT_EQ(RecipeIds(), 4u);
    const uvo_recipe& chain = hw.switch_info->recipes[root];
    EXPECT_TRUE(chain.is_root);
    EXPECT_TRUE(chain.chained);
    EXPECT_EQ(std::popcount(chain.recipe_bitmap), 3);
    EXPECT_EQ(std::popcount(chain.result_idx_mask), 2);
    EXPECT_NE(hw.switch_info->recipe_maps, nullptr);  // the maps are this switch's own
}

TEST_F(UvoSwitchRecipeSimTest, LookupsThatCannotMakeARecipe)
{
    uvo_hw& hw = Loaded();
    const uvo_adv_rule_info info{0, 0, 0, 0};
    uint16_t rid = 0;
    uvo_adv_lkup_elem bad = Mac(3);
    bad.type = 21;
    EXPECT_EQ(uvo_add_adv_recipe(&hw, &bad, 1, &info, &rid), -12);
    const uvo_adv_lkup_elem none = Mac(0);
    EXPECT_EQ(uvo_add_adv_recipe(&hw, &none, 1, &info, &rid), -12);
    EXPECT_EQ(uvo_add_adv_recipe(&hw, &none, 0, &info, &rid), -1);
    // Words no switch profile extracts.
    uvo_adv_lkup_elem v6{};
    v6.type = 7;
    v6.m_u[0] = 0xFFFF;
    EXPECT_EQ(uvo_add_adv_recipe(&hw, &v6, 1, &info, &rid), -12);
    EXPECT_EQ(RecipeIds(), 0u);
    // Metadata words need a free place among twenty.
    uvo_lookup_words full{};
    full.count = 20;
    EXPECT_EQ(uvo_add_metadata_words(&info, &full, false), -17);
}

}  // namespace
}  // namespace uvo_switch_recipe_sim_test

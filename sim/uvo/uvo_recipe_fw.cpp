// The simulated module-7 firmware's switch recipes: the basic recipes 0-11 it starts
// with (recipe 1 is the template a driver copies), the recipes a PF adds as 64-byte
// elements, a recipe's chain read back, and the recipe bitmap of each switch profile.
// The firmware stores and answers; it does not classify frames by them.
#include <algorithm>

#include "sim/core/le_fields.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_pipeline.h"

namespace sim {

namespace {

using le::Get16;
using le::Put16;

constexpr uint16_t UvoOpAddRecipe = 0x0290;
constexpr uint16_t UvoOpMapRecipeToProfile = 0x0291;
constexpr uint16_t UvoOpGetRecipe = 0x0292;
constexpr uint16_t UvoOpGetRecipeToProfile = 0x0293;
constexpr size_t RecipeElement = 64;
constexpr uint16_t MaxRecipes = 64;
constexpr uint16_t MaxProfiles = 256;
constexpr uint8_t RootBit = 0x80;

// A basic recipe's one element: its own bit, root, and the firmware's fixed bytes.
std::vector<uint8_t> BasicElement(uint16_t Recipe)
{
    std::vector<uint8_t> e(RecipeElement, 0);
    e[0] = static_cast<uint8_t>(Recipe);
    e[4 + Recipe / 8] = static_cast<uint8_t>(1u << (Recipe % 8));
    e[16] = static_cast<uint8_t>(Recipe | RootBit);
    for (size_t i = 33; i < RecipeElement; i++) {
        e[i] = i == 37 ? 0 : static_cast<uint8_t>(0xA0 + i);
    }
    return e;
}

std::vector<uint8_t> ElementOf(const SimUvoPfPipeline& P, uint16_t Recipe)
{
    const auto it = P.Recipes.find(Recipe);
    if (it != P.Recipes.end()) {
        return it->second;
    }
    return Recipe < UvoBasicRecipes ? BasicElement(Recipe) : std::vector<uint8_t>{};
}

uint64_t Bitmap(const std::vector<uint8_t>& Element)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; i++) {
        bits |= uint64_t{Element[4 + i]} << (8 * i);
    }
    return bits;
}

void AddRecipe(SimUvoPipelineCall& C)
{
    const uint16_t count = Get16(C.D, 16);
    if (count == 0 || count > MaxRecipes || C.Buffer.size() < count * RecipeElement) {
        C.Retval = UvoRcInvalid;
        return;
    }
    for (uint16_t i = 0; i < count; i++) {
        const std::vector<uint8_t> e(C.Buffer.begin() + static_cast<ptrdiff_t>(i * RecipeElement),
                                     C.Buffer.begin() + static_cast<ptrdiff_t>((i + 1) * RecipeElement));
        if (e[0] >= MaxRecipes) {
            C.Retval = UvoRcInvalid;
            return;
        }
    }
    for (uint16_t i = 0; i < count; i++) {
        const auto at = C.Buffer.begin() + static_cast<ptrdiff_t>(i * RecipeElement);
        C.State.Recipes[*at] = std::vector<uint8_t>(at, at + RecipeElement);
    }
    C.Changed = true;
}

// The elements of a recipe's chain: its own bitmap names them, in recipe order.
void GetRecipe(SimUvoPipelineCall& C)
{
    const uint16_t recipe = Get16(C.D, 18);
    const std::vector<uint8_t> own = recipe < MaxRecipes ? ElementOf(C.State, recipe) : std::vector<uint8_t>{};
    std::span<uint8_t> out = C.Reply(MaxRecipes * RecipeElement);
    uint16_t n = 0;
    if (!own.empty()) {
        const uint64_t chain = Bitmap(own);
        for (uint16_t r = 0; r < MaxRecipes; r++) {
            const std::vector<uint8_t> e = (chain >> r & 1u) != 0 ? ElementOf(C.State, r) : std::vector<uint8_t>{};
            if (!e.empty() && (n + 1u) * RecipeElement <= out.size()) {
                std::copy(e.begin(), e.end(), out.begin() + static_cast<ptrdiff_t>(n * RecipeElement));
                n++;
            }
        }
    }
    Put16(C.D, 16, n);
    if (n == 0) {
        C.Retval = UvoRcNoEntry;
    }
}

void MapRecipeToProfile(SimUvoPipelineCall& C)
{
    const uint16_t profile = Get16(C.D, 16);
    if (profile >= MaxProfiles) {
        C.Retval = UvoRcInvalid;
        return;
    }
    C.State.ProfileRecipes[profile] = le::Get32(C.D, 24) | uint64_t{le::Get32(C.D, 28)} << 32;
    C.Changed = true;
}

void GetRecipeToProfile(SimUvoPipelineCall& C)
{
    const uint16_t profile = Get16(C.D, 16);
    if (profile >= MaxProfiles) {
        C.Retval = UvoRcInvalid;
        return;
    }
    const auto it = C.State.ProfileRecipes.find(profile);
    const uint64_t bits = it != C.State.ProfileRecipes.end() ? it->second : 0;
    le::Put32(C.D, 24, static_cast<uint32_t>(bits));
    le::Put32(C.D, 28, static_cast<uint32_t>(bits >> 32));
}

constexpr SimUvoPipelineEntry Handlers[] = {
    {UvoOpAddRecipe, AddRecipe, false},
    {UvoOpMapRecipeToProfile, MapRecipeToProfile, false},
    {UvoOpGetRecipe, GetRecipe, false},
    {UvoOpGetRecipeToProfile, GetRecipeToProfile, false},
};

}  // namespace

std::span<const SimUvoPipelineEntry> SimUvoRecipeHandlers() { return Handlers; }

}  // namespace sim

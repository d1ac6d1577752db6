// Switch image of the `uvo` layer (interim bodies until the switch code lands).
#include "adapters/module7/uvo_switch.h"

int uvo_read_initial_sw_cfg(uvo_hw*) { return UVO_SUCCESS; }
void uvo_check_nvm_recipe_mode(uvo_hw*) {}
int uvo_alloc_sw_recipes(uvo_hw*, uvo_recipe** recipes)
{
    *recipes = nullptr;
    return UVO_SUCCESS;
}
void uvo_free_recipe_rule_lists(uvo_hw*, uvo_switch_info*) {}
void uvo_free_all_sw_rule_lists(uvo_hw*) {}
void uvo_free_switch_info_rec(uvo_hw*, uvo_switch_info*) {}
void uvo_clear_all_vsi_ctx(uvo_hw*) {}

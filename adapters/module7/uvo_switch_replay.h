// The replay of the switch, RSS and scheduler set-up after a device reset: a caller adds
// its VSIs back, replays each one and then ends the replay.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// Frees the switch information's replay lists, moves each recipe's rules into them, resets
// the aggregators' replay marks and replays the ports' root and TC bandwidth.
int uvo_replay_switch_info(uvo_hw* hw, uvo_switch_info* sw);
// One VSI: -1 for an invalid handle or port.
int uvo_replay_vsi(uvo_hw* hw, uint16_t handle, uint8_t lport);
// Frees every replay list, replays the aggregators and the open tunnel ports.
int uvo_replay_post(uvo_hw* hw);

int uvo_replay_vsi_rules(uvo_hw* hw, uvo_port_info* pi, uint16_t handle);
int uvo_replay_all_rules(uvo_hw* hw);
// Frees the rules of every recipe of the first switch information; a recipe left without
// rules is no longer advanced.
void uvo_clear_all_recipe_rules(uvo_hw* hw);
// Debug dumps of a lookup type's rules: of one recipe, and of that recipe on every port.
void uvo_dump_sw_rules(uvo_hw* hw, uint32_t lookup_type, uvo_recipe* recipe);
void uvo_dump_all_sw_rules(uvo_hw* hw, uint32_t lookup_type);

// The replay of the switch, RSS and scheduler set-up after a device reset: a caller adds
// its VSIs back, replays each one and then ends the replay.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// Frees the switch information's replay lists, moves each recipe's rules into them, resets
// the aggregators' replay marks and replays the ports' root and TC bandwidth.
int uvo_prepare_replay(uvo_hw* hw, uvo_switch_info* sw);
// One VSI: -1 for an invalid handle or port.
int uvo_replay_one_vsi(uvo_hw* hw, uint16_t handle, uint8_t lport);
// Frees every replay list, replays the aggregators and the open tunnel ports.
int uvo_finish_replay(uvo_hw* hw);

int uvo_replay_vsi_rules(uvo_hw* hw, uvo_port_info* pi, uint16_t handle);
int uvo_replay_all_rules(uvo_hw* hw);

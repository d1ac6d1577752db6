// The femar family's switch and packet-buffer operations, which nothing in this system
// calls: per-pool anti-spoofing, pool loopback and replication of the virtual switch, and
// fetru's receive packet-buffer sizes by size code.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// Anti-spoofing of every pool but `pool` (its own MAC and VLAN checks stay off), or of none.
void gemra_set_pool_antispoof_femar(gemra_hw* hw, bool enable, uint32_t pool);
void gemra_set_pool_loopback_femar(gemra_hw* hw, bool enable);
void gemra_set_pool_replication_femar(gemra_hw* hw, bool enable);
// Kilobytes of a receive packet-buffer size code; 0 for an unknown code.
uint16_t gemra_rxpbs_size_fetru(uint32_t code);

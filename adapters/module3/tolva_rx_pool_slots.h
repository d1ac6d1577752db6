// The filler rows of module 3's VLAN filter, receive addresses by index and receive pools:
// every generation has them but the multiple-queue switch, which the first generation at
// revision 0 has in its own form.
#pragma once

#include "adapters/module3/tolva_rx_pools.h"
#include "kel/src/kelslotinstall.h"

inline constexpr KEL_SLOT_ROW TOLVA_RX_POOLS_ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelSetupVlanFiltering, _KelTolvaSetupVlanFiltering),
    KEL_SLOT_ROW_OF(KelIsVlanFilterEnabled, _KelTolvaIsVlanFilterEnabled),
    KEL_SLOT_ROW_OF(KelSetReceiveAddress, _KelTolvaSetReceiveAddress),
    KEL_SLOT_ROW_OF(KelGetReceiveAddress, _KelTolvaGetReceiveAddress),
    KEL_SLOT_ROW_OF(KelGetQueuePoolLayout, _KelTolvaGetQueuePoolLayout),
    KEL_SLOT_ROW_OF(KelIsReceiveAddressPresent, _KelTolvaIsReceiveAddressPresent),
};
inline constexpr KEL_SLOT_ROW TOLVA_RX_POOLS_MULTIPLE_QUEUES[] = {
    KEL_SLOT_ROW_OF(KelEnableMultipleReceiveQueues, _KelTolvaEnableMultipleReceiveQueues),
};
inline constexpr KEL_SLOT_ROW TOLVA_RX_POOLS_PAVEK_REV0_MULTIPLE_QUEUES[] = {
    KEL_SLOT_ROW_OF(KelEnableMultipleReceiveQueues, _KelTolvaPavekRev0EnableMultipleReceiveQueues),
};

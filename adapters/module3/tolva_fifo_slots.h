// The filler rows of module 3's packet-buffer and descriptor-cache windows and of the
// one-register answers for the diagnostic tests, by generation.
#pragma once

#include "adapters/module3/tolva_diag_registers.h"
#include "adapters/module3/tolva_fifo.h"
#include "kel/src/kelslotinstall.h"

inline constexpr KEL_SLOT_ROW TOLVA_FIFO_ALL_CODES[] = {
    KEL_SLOT_ROW_OF(KelGetFifoRange, _KelTolvaGetFifoRange),
    KEL_SLOT_ROW_OF(KelGetDescriptorCacheRange, _KelTolvaGetDescriptorCacheRange),
};
inline constexpr KEL_SLOT_ROW TOLVA_FIFO_PAVEK[] = {
    KEL_SLOT_ROW_OF(KelReadFifo32, _KelPavekReadFifo32),
    KEL_SLOT_ROW_OF(KelWriteFifo32, _KelPavekWriteFifo32),
    KEL_SLOT_ROW_OF(KelReadDescriptorCache32, _KelPavekReadDescriptorCache32),
};
inline constexpr KEL_SLOT_ROW TOLVA_FIFO_FROM_PAVIL[] = {
    KEL_SLOT_ROW_OF(KelReadFifo32, _KelTolvaReadFifo32),
    KEL_SLOT_ROW_OF(KelWriteFifo32, _KelTolvaWriteFifo32),
    KEL_SLOT_ROW_OF(KelReadDescriptorCache32, _KelTolvaReadDescriptorCache32),
    KEL_SLOT_ROW_OF(KelCheckTimestamps, _KelTolvaCheckTimestamps),
    KEL_SLOT_ROW_OF(KelGetNumOfSupportedVfs, _KelTolvaGetNumOfSupportedVfs),
    KEL_SLOT_ROW_OF(KelSetFcoeLegacyMode, _KelTolvaSetFcoeLegacyMode),
    KEL_SLOT_ROW_OF(KelGetRxTimestampSequenceId, _KelTolvaGetRxTimestampSequenceId),
    KEL_SLOT_ROW_OF(KelGetRxFilterRegisters, _KelTolvaGetRxFilterRegisters),
    KEL_SLOT_ROW_OF(KelSetRxFilterRegisters, _KelTolvaSetRxFilterRegisters),
};
// The receive control word from the fourth generation on.
inline constexpr KEL_SLOT_ROW TOLVA_FIFO_FROM_PENKO[] = {
    KEL_SLOT_ROW_OF(KelSetRxControlWord, _KelTolvaSetRxControlWord),
};

// Module 3's link encryption: the channel's defaults and its programming from the
// adapter's link-encryption configuration.
#pragma once

#include "kel/src/esxin/library/esxinlibraryos_i.h"

// The configuration's defaults: one default key both ways, the station address read from the adapter.
KEL_STATUS _KelTolvaInitCruvoskContext(KEL_ADAPTER_HANDLE Handle);
// Programs the channel from the configuration (its defaults first when asked) or switches it off.
KEL_STATUS _KelTolvaSetupCruvosk(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable);
// Whether frames sent now carry the link-encryption mark (the mode on and a transmit mode set).
bool _KelTolvaIsCruvoskTransmitOn(KEL_ADAPTER_HANDLE Handle);

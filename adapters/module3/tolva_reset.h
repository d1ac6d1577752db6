// Module 3's adapter reset and link reset.
#pragma once

#include "kel/src/device_i.h"

KEL_STATUS _KelTolvaResetAdapter(KEL_ADAPTER_HANDLE Handle);
// What follows the device's reset: offload modes, queues and packet-buffer sizes back to
// their defaults, the adapter started again (its status returned), the default link
// settings loaded and double VLAN off where an offload wants it.
KEL_STATUS _KelTolvaRestoreAfterReset(KEL_ADAPTER_HANDLE Handle);
// Sets the link up again with the given settings (kept in the adapter) or the current
// ones; 1, with nothing touched, for speeds the port cannot run.
KEL_STATUS KelTolvaResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings, void* LinkState);

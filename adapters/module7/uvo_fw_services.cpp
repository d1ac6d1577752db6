// Firmware services of the `uvo` layer (interim bodies until the commands land).
#include "adapters/module7/uvo_fw_services.h"

int uvo_aq_set_pf_context(uvo_hw*, uint8_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }

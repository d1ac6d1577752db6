// The firmware log of a module-7 device beyond its support probe: the configuration read
// and kept, kept without sending, some modules' levels changed, the log data fetched and
// cleared (admin 0xFF32, 0xFF30, 0xFF34, 0xFF35).
#include <cstring>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_osdep.h"

namespace {

constexpr uint64_t FWLOG_DEBUG_MASK = 8;
constexpr uint8_t DATA_SET_BIT = 0x01;
constexpr uint8_t MORE_DATA_BIT = 0x02;  // reply byte 17

}  // namespace

int uvo_fwlog_read_cfg(uvo_hw* hw, uvo_fwlog_cfg* cfg)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    const int status = uvo_fwlog_get(hw, cfg);
    if (status == UVO_SUCCESS) {
        hw->fwlog_cfg = *cfg;
    }
    return status;
}

int uvo_fwlog_store_cfg(uvo_hw* hw, const uvo_fwlog_cfg* cfg)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (!uvo_fwlog_valid_cfg(hw, cfg)) {
        return UVO_ERR_PARAM;
    }
    hw->fwlog_cfg = *cfg;
    return UVO_SUCCESS;
}

int uvo_fwlog_update_modules(uvo_hw* hw, const uvo_fwlog_module_entry* entries, uint16_t count)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (!uvo_fwlog_valid_module_entries(hw, entries, count)) {
        return UVO_ERR_PARAM;
    }
    uvo_fwlog_cfg current;
    int status = uvo_fwlog_get(hw, &current);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_aq_fwlog_set(hw, entries, count, current.options, current.log_resolution);
    if (status != UVO_SUCCESS) {
        return status;
    }
    for (uint16_t i = 0; i < count; i++) {
        for (uvo_fwlog_module_entry& stored : hw->fwlog_cfg.module_entries) {
            if (stored.module_id == entries[i].module_id) {
                stored.log_level = entries[i].log_level;
            }
        }
    }
    return UVO_SUCCESS;
}

int uvo_aq_fwlog_get_data(uvo_hw* hw, bool data_set, void* buf, uint16_t* length, bool* more)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (buf == nullptr || length == nullptr) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Failed to obtain FW logs over ARQ\n");
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_fw_logs_get);
    desc.params.fw_log.cmd_flags = data_set ? DATA_SET_BIT : 0;
    const int status = uvo_aq_send_cmd(hw, &desc, buf, *length, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Failed to obtain FW logs over ARQ\n");
        return status;
    }
    *length = desc.datalen;
    if (more != nullptr) {
        *more = (desc.params.fw_log.rsp_flag & MORE_DATA_BIT) != 0;
    }
    return UVO_SUCCESS;
}

int uvo_aq_fwlog_clear(uvo_hw* hw, bool data_set)
{
    if (!uvo_fwlog_supported(hw)) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_fw_logs_clear);
    desc.params.fw_log.cmd_flags = data_set ? DATA_SET_BIT : 0;
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, FWLOG_DEBUG_MASK, "Failed to clear FW log over ARQ\n");
    }
    return status;
}

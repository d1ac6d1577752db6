// Device identification of the `uvo` hardware layer: the MAC type from the device table
// and the platform probe of MAC-type-3 devices.
#include "adapters/module7/uvo_common.h"

#include <iterator>

#include "adapters/module7/uvo_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// The hardware layer prints every line at the shared-code mask.
constexpr uint32_t UVO_DEBUG_MASK = KEL_DEBUG_SHARED_CODE;

// Platform names by the register's low byte; other values print "n/a".
constexpr const char* UVO_PLATFORM_NAMES[] = {
    "undefined", "silicon", "drevani", "fpga", "haps", "zebu", "veloce",
};

}  // namespace

uint32_t uvo_get_platform_type(uvo_hw* hw)
{
    const uint32_t platform = uvo_rd32(hw, UVO_PLATFORM_TYPE_REGISTER) & 0xFF;
    const char* name = platform < std::size(UVO_PLATFORM_NAMES) ? UVO_PLATFORM_NAMES[platform] : "n/a";
    KelDebugPrint(UVO_DEBUG_MASK, "Recognized platform type: %s\n", name);
    return platform == 0 ? UVO_PLATFORM_UNDEFINED : platform;
}

int uvo_set_mac_type(uvo_hw* hw)
{
    KelDebugPrint(UVO_DEBUG_MASK, "%s\n", "uvo_set_mac_type");
    if (hw->vendor_id != UVO_VENDOR_ID) {
        return UVO_ERR_DEVICE_NOT_SUPPORTED;
    }
    uint32_t macType = UVO_MAC_UNKNOWN;
    for (const uvo_device_range& row : uvo_device_table) {
        if (hw->device_id < row.first || hw->device_id > row.last) {
            continue;
        }
        macType = row.mac_type;
        if ((row.effects & UVO_DEV_SLOW_POLLING) != 0) {
            hw->slow_polling = 1;
        }
        if ((row.effects & UVO_DEV_SWITCH_MODE) != 0) {
            hw->switch_mode = 1;
        }
        if ((row.effects & UVO_DEV_QVLO_MODE) != 0) {
            hw->qvlo_mode = 1;
        }
        if ((row.effects & UVO_DEV_PROBE_PLATFORM) != 0) {
            hw->is_sartok = 1;
            hw->platform_type = uvo_get_platform_type(hw);
        }
        break;
    }
    hw->mac_type = macType;
    KelDebugPrint(UVO_DEBUG_MASK, "mac_type: %d\n", static_cast<int>(macType));
    return UVO_SUCCESS;
}

// Bring-up is filled in step by step; until then it refuses cleanly.
int uvo_init_hw(uvo_hw*) { return UVO_ERR_NOT_IMPL; }
void uvo_deinit_hw(uvo_hw*) {}
int uvo_get_caps(uvo_hw*) { return UVO_ERR_NOT_IMPL; }
int uvo_aq_list_caps(uvo_hw*, void*, uint16_t, uint32_t*, uint16_t, uvo_aq_desc**) { return UVO_ERR_NOT_IMPL; }
int uvo_parse_common_caps(uvo_hw*, uvo_hw_common_caps*, const uvo_aqc_list_caps_elem*, const char*) { return 0; }
void uvo_dump_caps(uvo_hw*, const uvo_hw_common_caps*, const char*) {}
void uvo_dump_led_pins(uvo_hw*, const uvo_hw_common_caps*, const char*, bool) {}
void uvo_dump_sdp_pins(uvo_hw*, const uvo_hw_common_caps*, const char*, bool) {}
void uvo_dump_all_caps(uvo_hw*) {}
void uvo_dump_ptp_dev_caps(uvo_hw*) {}
void uvo_dump_ptp_func_caps(uvo_hw*) {}
void uvo_init_slow_device_regs(uvo_hw*) {}
int uvo_init_switch_info(uvo_hw*) { return UVO_ERR_NOT_IMPL; }
void uvo_free_all_switch_info(uvo_hw*) {}
void uvo_fwlog_init(uvo_hw* hw) { hw->fwlog_supported = 0; }
bool uvo_fwlog_supported(const uvo_hw* hw) { return hw->fwlog_supported != 0; }
int uvo_fwlog_get(uvo_hw*, uvo_fwlog_cfg*) { return UVO_ERR_NOT_SUPPORTED; }
int uvo_fwlog_set(uvo_hw*, const uvo_fwlog_cfg*) { return UVO_ERR_NOT_SUPPORTED; }
int uvo_aq_fwlog_set(uvo_hw*, const uvo_fwlog_module_entry*, uint16_t, uint16_t, uint16_t) { return UVO_ERR_NOT_SUPPORTED; }
int uvo_fwlog_register(uvo_hw*) { return UVO_ERR_NOT_SUPPORTED; }
int uvo_fwlog_unregister(uvo_hw*) { return UVO_ERR_NOT_SUPPORTED; }
bool uvo_fwlog_valid_module_entries(uvo_hw*, const uvo_fwlog_module_entry*, uint16_t) { return false; }
bool uvo_fwlog_valid_cfg(uvo_hw*, const uvo_fwlog_cfg*) { return false; }

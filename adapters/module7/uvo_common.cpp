// Device identification of the `uvo` hardware layer: the MAC type from the device table
// and the platform probe of MAC-type-3 devices.
#include "adapters/module7/uvo_common.h"

#include <iterator>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// The hardware layer prints every line at the shared-code mask.
constexpr uint32_t UVO_DEBUG_MASK = KEL_DEBUG_SHARED_CODE;

// Platform names by the register's low byte; other values print "n/a".
constexpr const char* UVO_PLATFORM_NAMES[] = {
    "undefined", "silicon", "drevani", "fpga", "haps", "zebu", "veloce",
};

}  // namespace

uint32_t uvo_rd32(uvo_hw* hw, uint32_t reg)
{
    if (hw == nullptr || hw->reg_read == nullptr) {
        return 0;
    }
    return hw->reg_read(hw, reg);
}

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

bool uvo_is_sarvel(const uvo_hw* hw) { return hw->mac_type == UVO_MAC_SARVEL; }
bool uvo_is_sartok(const uvo_hw* hw) { return hw->mac_type == UVO_MAC_SARTOK; }

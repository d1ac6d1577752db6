// The SMA pin controller and the clock unit of the timing boards: finding the controller in
// the netlist, its GPIO pins and byte registers, the clock unit's part, pin and state
// names, DPLL states and events, and the board's SDP pin configuration in NVM.
#include <cstdio>
#include <iterator>

#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_osdep.h"
#include "adapters/module7/uvo_ptp.h"
#include "adapters/module7/uvo_resource.h"

namespace {

constexpr uint16_t DEVICE_SMA_A = 0x1592;
constexpr uint16_t DEVICE_SMA_B = 0x1593;
constexpr uint8_t LOOKUP_NODE_CTX = 0x4A;
constexpr uint8_t LOOKUP_PIN = 0x74;
constexpr uint8_t CHECK_NODE_CTX = 1;
constexpr uint8_t I2C_NODE_CTX = 0x40;
constexpr uint8_t FIRST_SMA_PIN = 11;
constexpr uint8_t LAST_SMA_PIN = 15;
constexpr uint8_t SMA_PIN_TO_BIT = 8;
constexpr uint32_t SDP_POINTER_OFFSET = 0xD8;
constexpr uint16_t SDP_POINTER_NONE = 0x7FFF;
constexpr uint16_t SDP_POINTER_IN_4K = 0x8000;
constexpr uint8_t SDP_ENTRIES = 7;

constexpr const char* INPUT_PINS[] = {"Qpx-SDP22",      "Qpx-SDP20",      "Secrov_0-RCLKA", "Secrov_0-RCLKB",
                                      "Secrov_1-RCLKA", "Secrov_1-RCLKB", "SMA1",           "SMA2/U.FL2",
                                      "GNSS-1PPS",      "OCXO"};
constexpr const char* OUTPUT_PINS_A[] = {"NONE", "INT_PPS_OUT", "SYNCE0_DP",    "SYNCE0_DN",   "NONE",
                                         "NONE", "EXT_CLK_SYNC", "NONE",        "EXT_PPS_OUT", "OCXO"};
constexpr const char* OUTPUT_PINS_B[] = {"NONE",         "NONE", "SYNCE0_DP",   "SYNCE0_DN",
                                         "EXT_CLK_SYNC", "NONE", "EXT_PPS_OUT", "INT_PPS_OUT"};
constexpr const char* STATE_NAMES[] = {"invalid", "freerun", "locked", "locked_ho_acq", "holdover"};
constexpr const char* INVALID = "invalid";

template <size_t N>
const char* NameAt(const char* const (&Table)[N], uint32_t Index)
{
    return Index < N ? Table[Index] : INVALID;
}

// The controller's I2C node record.
uvo_aqc_get_link_topo I2cNode(uint16_t Handle)
{
    uvo_aqc_get_link_topo node{};
    node.addr.node_type_ctx = I2C_NODE_CTX;
    node.addr.handle = Handle;
    return node;
}

}  // namespace

int uvo_get_pin_ctrl_handle(uvo_hw* hw, uint16_t* handle)
{
    if (hw->ptp.pin_ctrl_handle != 0) {
        *handle = hw->ptp.pin_ctrl_handle;
        return UVO_SUCCESS;
    }
    uint8_t index = 0;
    if (uvo_find_topo_node(hw, UVO_PIN_CTRL_NODE_TYPE, UVO_PIN_CTRL_PART, &index) != UVO_SUCCESS) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    uvo_aqc_get_link_topo lookup{};
    lookup.addr.node_type_ctx = LOOKUP_NODE_CTX;
    lookup.addr.index = index;  // bytes 4-5 of the record carry the index found
    lookup.addr.handle = index;
    lookup.node_part_num = LOOKUP_PIN;
    uint16_t found = 0;
    if (uvo_aq_get_topo_pin(hw, &lookup, &found) != UVO_SUCCESS) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (hw->device_id != DEVICE_SMA_A && hw->device_id != DEVICE_SMA_B) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    uvo_aqc_get_link_topo check{};
    check.addr.node_type_ctx = CHECK_NODE_CTX;
    check.addr.index = hw->device_id == DEVICE_SMA_A ? 1 : 2;
    check.addr.handle = found;
    uint8_t part = 0;
    uint16_t checked = 0;
    if (uvo_aq_get_topo_node(hw, &check, &part, &checked) != UVO_SUCCESS || part != UVO_PIN_CTRL_CHECK_PART) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    hw->ptp.pin_ctrl_handle = found;
    *handle = found;
    return UVO_SUCCESS;
}

int uvo_read_sma_ctrl(uvo_hw* hw, uint8_t* data)
{
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t handle = 0;
    int status = uvo_get_pin_ctrl_handle(hw, &handle);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The pins drive inverted: a pin at 0 reads as a set bit.
    *data = 0;
    for (uint8_t pin = FIRST_SMA_PIN; pin <= LAST_SMA_PIN; pin++) {
        bool value = false;
        status = uvo_aq_get_gpio(hw, handle, pin, &value, nullptr);
        if (status != UVO_SUCCESS) {
            return status;
        }
        if (!value) {
            *data = static_cast<uint8_t>(*data | 1u << (pin - SMA_PIN_TO_BIT));
        }
    }
    return UVO_SUCCESS;
}

int uvo_write_sma_ctrl(uvo_hw* hw, uint8_t data)
{
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t handle = 0;
    int status = uvo_get_pin_ctrl_handle(hw, &handle);
    if (status != UVO_SUCCESS) {
        return status;
    }
    for (uint8_t bit = FIRST_SMA_PIN - SMA_PIN_TO_BIT; bit <= LAST_SMA_PIN - SMA_PIN_TO_BIT; bit++) {
        status = uvo_aq_set_gpio(hw, handle, static_cast<uint8_t>(bit + SMA_PIN_TO_BIT), (data >> bit & 1) == 0,
                                 nullptr);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_read_pin_ctrl_reg(uvo_hw* hw, uint8_t reg, uint8_t* data)
{
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t handle = 0;
    const int status = uvo_get_pin_ctrl_handle(hw, &handle);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uvo_aqc_get_link_topo node = I2cNode(handle);
    return uvo_aq_read_i2c(hw, &node, 0, reg, 1, data, nullptr);
}

int uvo_write_pin_ctrl_reg(uvo_hw* hw, uint8_t reg, uint8_t data)
{
    if (hw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint16_t handle = 0;
    const int status = uvo_get_pin_ctrl_handle(hw, &handle);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uvo_aqc_get_link_topo node = I2cNode(handle);
    return uvo_aq_write_i2c(hw, &node, 0, reg, 1, &data, nullptr);
}

bool uvo_pin_ctrl_present(uvo_hw* hw)
{
    uint16_t handle = 0;
    return uvo_get_pin_ctrl_handle(hw, &handle) == UVO_SUCCESS;
}

bool uvo_cgu_detect_part(uvo_hw* hw)
{
    for (uint8_t part : {UVO_CGU_PART_A, UVO_CGU_PART_B}) {
        uint8_t index = 0;
        if (uvo_find_topo_node(hw, UVO_CGU_NODE_TYPE, part, &index) == UVO_SUCCESS) {
            hw->ptp.cgu_part = part;
            return true;
        }
    }
    return false;
}

const char* uvo_cgu_get_output_pin_name(uvo_hw* hw, uint8_t index)
{
    switch (hw->ptp.cgu_part) {
    case UVO_CGU_PART_A:
        return NameAt(OUTPUT_PINS_A, index);
    case UVO_CGU_PART_B:
        return NameAt(OUTPUT_PINS_B, index);
    default:
        return INVALID;
    }
}

const char* uvo_cgu_get_input_pin_name(uint8_t index) { return NameAt(INPUT_PINS, index); }

const char* uvo_cgu_state_name(uint32_t state) { return state < std::size(STATE_NAMES) ? STATE_NAMES[state] : "unknown"; }

uint32_t uvo_get_cgu_state(uvo_hw* hw, uint8_t dpll, uint8_t* ref_pin, int64_t* phase_offset, uint32_t previous)
{
    constexpr uint16_t LOCKED = 1u << 0;
    constexpr uint16_t HOLDOVER_READY = 1u << 2;
    constexpr uint32_t REF_PIN_SHIFT = 8;
    constexpr uint16_t REF_PIN_MASK = 0x1F;
    if (dpll > 1) {
        return UVO_CGU_STATE_INVALID;
    }
    uint8_t refState = 0;
    uint16_t state = 0;
    uint8_t mode = 0;
    if (uvo_aq_get_cgu_dpll_status(hw, dpll, &refState, &state, phase_offset, &mode) != UVO_SUCCESS) {
        return UVO_CGU_STATE_INVALID;
    }
    *ref_pin = static_cast<uint8_t>(state >> REF_PIN_SHIFT & REF_PIN_MASK);
    if ((state & LOCKED) != 0) {
        return (state & HOLDOVER_READY) != 0 ? UVO_CGU_STATE_LOCKED_HO_ACQ : UVO_CGU_STATE_LOCKED;
    }
    return previous == UVO_CGU_STATE_LOCKED_HO_ACQ || previous == UVO_CGU_STATE_HOLDOVER ? UVO_CGU_STATE_HOLDOVER
                                                                                        : UVO_CGU_STATE_FREERUN;
}

void uvo_cgu_event(uvo_hw* hw, uint32_t flags)
{
    if ((flags & 1) != 0) {
        uvo_debug(hw, UVO_DBG_PTP, "SyncE lock lost\n");
    }
    if ((flags & 2) != 0) {
        uvo_debug(hw, UVO_DBG_PTP, "SyncE holdover change\n");
    }
    const int status = uvo_aq_cfg_cgu_err(hw, true, true, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_PTP, "Failed to %s CGU error reporting, err %d\n", "enable", status);
    }
}

int uvo_read_sdp_pin_cfg(uvo_hw* hw, uint8_t* valid, uint8_t* count_a, uint8_t* count_b, uint16_t* entries,
                         uint8_t* entry_count)
{
    constexpr uint16_t ENTRY_COUNTED = 0x8000;
    constexpr uint32_t ENTRY_MASK_SHIFT = 6;
    constexpr uint16_t ENTRY_MASK = 0x1FF;
    *valid = 0;
    *count_a = 0;
    *count_b = 0;
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uint16_t pointer = 0;
    status = uvo_aq_read_nvm(hw, 0, SDP_POINTER_OFFSET, sizeof(pointer), &pointer, true, false, nullptr);
    if (status == UVO_SUCCESS && (pointer & SDP_POINTER_NONE) != SDP_POINTER_NONE) {
        const uint32_t section = (pointer & SDP_POINTER_IN_4K) != 0 ? (pointer & SDP_POINTER_NONE) * 4096u
                                                                     : pointer * 2u;
        uint16_t count = 0;
        status = uvo_aq_read_nvm(hw, 0, section + 2, sizeof(count), &count, true, false, nullptr);
        if (status == UVO_SUCCESS) {
            status = uvo_aq_read_nvm(hw, 0, section + 4, SDP_ENTRIES * sizeof(uint16_t), entries, true, false,
                                     nullptr);
        }
        if (status == UVO_SUCCESS) {
            const uint8_t used = static_cast<uint8_t>(count < SDP_ENTRIES ? count : SDP_ENTRIES);
            uint16_t mask = 0;
            for (uint8_t n = 0; n < used; n++) {
                if ((entries[n] & ENTRY_COUNTED) != 0) {
                    (*count_a)++;
                }
                mask = static_cast<uint16_t>(mask | (entries[n] >> ENTRY_MASK_SHIFT & ENTRY_MASK));
            }
            *count_b = static_cast<uint8_t>(__builtin_popcount(mask));
            *count_a = static_cast<uint8_t>(*count_a + *count_b);
            *entry_count = used;
            *valid = 1;
        }
    }
    uvo_release_nvm(hw);
    return status;
}

bool uvo_ptp_pin_allowed(uvo_hw* hw, uint32_t value) { return !uvo_is_sarvel_sma_board(hw) || value == 1 || value == 5; }

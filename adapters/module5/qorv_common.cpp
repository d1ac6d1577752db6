// Shared-code set-up of the `qorv` layer: the MAC type from the device table, the set-up
// of the context, its capability flags by firmware API version, the PF and global reset
// polling, the quiesce before stop, and the small address and bus helpers.
#include "adapters/module5/qorv_common.h"

#include <algorithm>

#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// Emulation platforms: longer resets, a pause before each command, a fixed link.
constexpr uint16_t FPGA_DEVICE_IDS[] = {0x154B, 0x154C, 0xF0A2, 0xF0A3};

// Capability flags by API version: set from API 1.minor on, for one MAC type or for all.
struct HW_FLAG_RULE {
    uint32_t mac_type;  // QORV_MAC_UNKNOWN: every MAC type
    uint16_t api_minor;
    uint64_t flags;
};
constexpr HW_FLAG_RULE HW_FLAG_RULES[] = {
    {QORV_MAC_RUPSI, 6, QORV_HW_FLAG_LLDP_STOPPABLE},
    {QORV_MAC_RUPSI, 9, QORV_HW_FLAG_AQ_PHY_ACCESS},
    {QORV_MAC_RUPSI, 10, QORV_HW_FLAG_API_1_10},
    {QORV_MAC_RUNDAL, 7, QORV_HW_FLAG_SWITCH_TAGS | QORV_HW_FLAG_AQ_PHY_ACCESS | QORV_HW_FLAG_LLDP_STOPPABLE},
    {QORV_MAC_UNKNOWN, 5, QORV_HW_FLAG_API_1_5},
    {QORV_MAC_UNKNOWN, 8, QORV_HW_FLAG_LLDP_PERSISTENT | QORV_HW_FLAG_DROP_MODE},
    {QORV_MAC_UNKNOWN, 9, QORV_HW_FLAG_MDIO_SELECT},
};

constexpr uint32_t INTERRUPT_COUNT_RESERVED = 2;  // vectors of the counts not quiesced one by one
constexpr uint32_t INTERRUPT_DISABLE = 0x18;      // clear PBA, no interrupt
constexpr uint32_t LINK_LIST_EMPTY = 0x7FF;
constexpr uint32_t QUEUES_PER_PRE_DISABLE_REGISTER = 128;
constexpr uint32_t QUEUE_DISABLE_SETTLE_US = 400;
constexpr uint32_t QUEUE_STOP_SETTLE_US = 50;

struct FIELD {
    uint32_t shift;
    uint32_t mask;
    uint32_t Of(uint32_t value) const { return (value >> shift) & mask; }
};
constexpr FIELD PF_INTERRUPTS = {2, 0x7FF};
constexpr FIELD VF_INTERRUPTS = {13, 0x7FF};
constexpr FIELD FIRST_QUEUE = {0, 0x7FF};
constexpr FIELD LAST_QUEUE = {16, 0x7FF};
constexpr FIELD FIRST_VF = {0, 0xFF};
constexpr FIELD LAST_VF = {8, 0xFF};

// Entries of an allocation register: first..last when it is valid, else none.
uint32_t AllocatedCount(uint32_t value, FIELD first, FIELD last)
{
    if ((value & QORV_ALLOC_VALID) == 0 || last.Of(value) < first.Of(value)) {
        return 0;
    }
    return last.Of(value) - first.Of(value) + 1;
}

void SetQueuePreDisable(qorv_hw* hw, uint32_t absolute_queue, uint32_t action)
{
    const uint32_t reg = QORV_GLLAN_TXPRE_QDIS + 4 * (absolute_queue / QUEUES_PER_PRE_DISABLE_REGISTER);
    uint32_t value = qorv_rd32(hw, reg) & ~QORV_GLLAN_TXPRE_QDIS_QINDX_MASK;
    value |= absolute_queue % QUEUES_PER_PRE_DISABLE_REGISTER;
    qorv_wr32(hw, reg, value | action);
}

bool GlobalResetInProgress(uint32_t rstat) { return (rstat & QORV_GLGEN_RSTAT_DEVSTATE_MASK) != 0; }

}  // namespace

// ======================================================================== identity, set-up

qorv_status qorv_set_mac_type(qorv_hw* hw)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    qorv_status status = QORV_STATUS_DEVICE_NOT_SUPPORTED;
    if (hw->vendor_id == QORV_VENDOR_ID) {
        uint32_t macType = QORV_MAC_GENERIC;
        for (const qorv_device_range& row : qorv_device_table) {
            if (hw->device_id >= row.first && hw->device_id <= row.last) {
                macType = row.mac_type;
                break;
            }
        }
        hw->mac_type = macType;
        status = QORV_STATUS_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_SHARED_CODE, "%s: qorv_set_mac_type found mac: %d, returns: %d\n", __func__,
                  static_cast<int>(hw->mac_type), static_cast<int>(status));
    return status;
}

qorv_status qorv_init_shared_code(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    qorv_set_mac_type(hw);
    if (hw->mac_type != QORV_MAC_RUNDAL && hw->mac_type != QORV_MAC_RUPSI) {
        return QORV_STATUS_DEVICE_NOT_SUPPORTED;
    }
    hw->link_refresh = 1;
    hw->port = static_cast<uint8_t>(qorv_rd32(hw, QORV_PFGEN_PORTNUM) & QORV_PFGEN_PORTNUM_MASK);
    const bool ari = (qorv_rd32(hw, QORV_GLPCI_CAPSUP) & QORV_GLPCI_CAPSUP_ARI_EN) != 0;
    const uint32_t requester = qorv_rd32(hw, QORV_PF_FUNC_RID);
    hw->pf_id = static_cast<uint8_t>(requester & (ari ? QORV_PF_FUNC_RID_ARI_MASK : QORV_PF_FUNC_RID_MASK));
    hw->is_fpga = std::find(std::begin(FPGA_DEVICE_IDS), std::end(FPGA_DEVICE_IDS), hw->device_id) !=
                          std::end(FPGA_DEVICE_IDS)
                      ? 1
                      : 0;
    return qorv_init_nvm(hw);
}

void qorv_set_hw_flags(qorv_hw* hw)
{
    uint64_t flags = 0;
    if (hw->mac_type == QORV_MAC_RUPSI) {
        flags |= QORV_HW_FLAG_AQ_NVM_ACCESS | QORV_HW_FLAG_API_1_5;
    }
    for (const HW_FLAG_RULE& rule : HW_FLAG_RULES) {
        if ((rule.mac_type == QORV_MAC_UNKNOWN || rule.mac_type == hw->mac_type) &&
            qorv_api_at_least(hw, 1, rule.api_minor)) {
            flags |= rule.flags;
        }
    }
    hw->flags = flags;
}

// ======================================================================== resets

qorv_status qorv_poll_globr(qorv_hw* hw, uint32_t retry_limit)
{
    uint32_t rstat = 0;
    for (uint32_t poll = 0; poll < retry_limit; poll++) {
        rstat = qorv_rd32(hw, QORV_GLGEN_RSTAT);
        if (!GlobalResetInProgress(rstat)) {
            return QORV_STATUS_SUCCESS;
        }
        qorv_msec_delay(QORV_GLOBAL_RESET_POLL_MS);
    }
    qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: Global reset failed.\n", __func__);
    qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: QORV_GLGEN_RSTAT = 0x%x\n", __func__, rstat);
    return QORV_STATUS_RESET_FAILED;
}

qorv_status qorv_pf_reset(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    if (hw->is_fpga != 0) {
        qorv_wr32(hw, QORV_GLGEN_FPGA, qorv_rd32(hw, QORV_GLGEN_FPGA) | QORV_GLGEN_FPGA_RESET_BIT);
        const uint32_t control = qorv_rd32(hw, QORV_GLGEN_RSTCTL);
        qorv_wr32(hw, QORV_GLGEN_RSTCTL, (control & ~QORV_GLGEN_RSTCTL_GRSTDEL_MASK) | QORV_FPGA_RESET_DELAY);
    }
    const uint32_t delay = qorv_rd32(hw, QORV_GLGEN_RSTCTL) & QORV_GLGEN_RSTCTL_GRSTDEL_MASK;
    const uint32_t limit = std::min(QORV_GLOBAL_RESET_STEPS_PER_DELAY * delay, QORV_GLOBAL_RESET_MAX_STEPS);

    // A global reset in progress is waited out; it also resets this PF.
    uint32_t waits = 0;
    if (limit == 0) {
        if (hw->is_fpga != 0) {
            qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: Global reset polling failed to complete.\n", __func__);
            return QORV_STATUS_RESET_FAILED;
        }
    } else {
        while (GlobalResetInProgress(qorv_rd32(hw, QORV_GLGEN_RSTAT))) {
            if (waits == limit) {
                qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: Global reset polling failed to complete.\n", __func__);
                return QORV_STATUS_RESET_FAILED;
            }
            qorv_msec_delay(QORV_GLOBAL_RESET_POLL_MS);
            waits++;
        }
    }

    constexpr uint32_t both_done = QORV_GLNVM_ULD_CORER_DONE | QORV_GLNVM_ULD_GLOBR_DONE;
    uint32_t uld = 0;
    uint32_t poll = 0;
    for (; poll < QORV_FW_RESET_POLLS; poll++) {
        uld = qorv_rd32(hw, QORV_GLNVM_ULD) & both_done;
        if (uld == both_done) {
            break;
        }
        qorv_msec_delay(QORV_FW_RESET_POLL_MS);
    }
    if (uld == both_done) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: Core and Global modules ready %d\n", __func__,
                         static_cast<int>(poll));
    } else if (uld == 0) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: wait for FW Reset complete timedout\n", __func__);
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: QORV_GLNVM_ULD = 0x%x\n", __func__, uld);
        return QORV_STATUS_RESET_FAILED;
    }

    if (waits == 0) {
        qorv_wr32(hw, QORV_PFGEN_CTRL, qorv_rd32(hw, QORV_PFGEN_CTRL) | QORV_PFGEN_CTRL_PFSWR);
        bool done = false;
        for (poll = 0; poll < QORV_PF_RESET_POLLS && !done; poll++) {
            if ((qorv_rd32(hw, QORV_PFGEN_CTRL) & QORV_PFGEN_CTRL_PFSWR) == 0) {
                done = true;
            } else if (GlobalResetInProgress(qorv_rd32(hw, QORV_GLGEN_RSTAT))) {
                // A global reset overtook the PF reset: its end is the PF reset's end.
                if (qorv_poll_globr(hw, limit) != QORV_STATUS_SUCCESS) {
                    return QORV_STATUS_RESET_FAILED;
                }
                done = true;
            } else {
                qorv_msec_delay(QORV_PF_RESET_POLL_MS);
                if (hw->is_fpga != 0) {
                    qorv_msec_delay(QORV_FPGA_PF_RESET_EXTRA_MS);
                }
            }
        }
        if (!done) {
            qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: PF reset polling failed to complete.\n", __func__);
            return QORV_STATUS_RESET_FAILED;
        }
    }
    if (hw->is_fpga != 0) {
        qorv_msec_delay(QORV_FPGA_RESET_SETTLE_MS);
    }
    return QORV_STATUS_SUCCESS;
}

// ======================================================================== quiesce

void qorv_clear_hw(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    const uint32_t interrupts = qorv_rd32(hw, QORV_GLPCI_CNF2);
    const uint32_t pf_vectors = PF_INTERRUPTS.Of(interrupts);
    const uint32_t vf_vectors = VF_INTERRUPTS.Of(interrupts);
    const uint32_t queues_register = qorv_rd32(hw, QORV_PFLAN_QALLOC);
    const uint32_t first_queue = FIRST_QUEUE.Of(queues_register);
    const uint32_t queues = AllocatedCount(queues_register, FIRST_QUEUE, LAST_QUEUE);
    const uint32_t vfs = AllocatedCount(qorv_rd32(hw, QORV_PF_VT_PFALLOC), FIRST_VF, LAST_VF);
    // Counts below the reserved two quiesce no vector one by one.
    const uint32_t pf_listed = pf_vectors > INTERRUPT_COUNT_RESERVED ? pf_vectors - INTERRUPT_COUNT_RESERVED : 0;
    const uint32_t vf_listed = vf_vectors > INTERRUPT_COUNT_RESERVED ? vf_vectors - INTERRUPT_COUNT_RESERVED : 0;

    qorv_wr32(hw, QORV_PFINT_ICR0_ENA, 0);
    for (uint32_t n = 0; n < pf_listed; n++) {
        qorv_wr32(hw, QORV_PFINT_DYN_CTLN + 4 * n, INTERRUPT_DISABLE);
    }
    qorv_wr32(hw, QORV_PFINT_LNKLST0, LINK_LIST_EMPTY);
    for (uint32_t n = 0; n < pf_listed; n++) {
        qorv_wr32(hw, QORV_PFINT_LNKLSTN + 4 * n, LINK_LIST_EMPTY);
    }
    for (uint32_t n = 0; n < vfs; n++) {
        qorv_wr32(hw, QORV_VPINT_LNKLST0 + 4 * n, LINK_LIST_EMPTY);
    }
    for (uint32_t n = 0; n < vf_listed; n++) {
        qorv_wr32(hw, QORV_VPINT_LNKLSTN + 4 * n, LINK_LIST_EMPTY);
    }
    for (uint32_t n = 0; n < queues; n++) {
        SetQueuePreDisable(hw, first_queue + n, QORV_GLLAN_TXPRE_QDIS_SET_QDIS);
    }
    qorv_usec_delay(QUEUE_DISABLE_SETTLE_US);
    // The enables, like the interrupt controls, are the PF's own registers: its queue n is
    // entry n, whatever the PF's first queue on the device (only the pre-disables above are
    // global and take the device's queue number).
    for (uint32_t n = 0; n < queues; n++) {
        qorv_wr32(hw, QORV_QINT_TQCTL + 4 * n, 0);
        qorv_wr32(hw, QORV_QTX_ENA + 4 * n, 0);
        qorv_wr32(hw, QORV_QINT_RQCTL + 4 * n, 0);
        qorv_wr32(hw, QORV_QRX_ENA + 4 * n, 0);
    }
    qorv_usec_delay(QUEUE_STOP_SETTLE_US);
}

void qorv_tx_queue_pre_disable(qorv_hw* hw, uint16_t queue, bool enable)
{
    SetQueuePreDisable(hw, queue + hw->function_caps.base_queue,
                       enable ? QORV_GLLAN_TXPRE_QDIS_CLEAR_QDIS : QORV_GLLAN_TXPRE_QDIS_SET_QDIS);
}

// ======================================================================== helpers

qorv_status qorv_validate_mac_addr(const uint8_t* mac)
{
    const bool multicast = (mac[0] & 0x1) != 0;
    const bool zero = std::all_of(mac, mac + 6, [](uint8_t byte) { return byte == 0; });
    return multicast || zero ? QORV_STATUS_INVALID_MAC_ADDRESS : QORV_STATUS_SUCCESS;
}

void qorv_set_bus_info(qorv_hw* hw, uint16_t link_status)
{
    constexpr uint32_t PCI_EXPRESS = 3;
    hw->bus_type = PCI_EXPRESS;
    const uint32_t width = (link_status >> 4) & 0x3F;
    hw->bus_width = width == 1 || width == 2 || width == 4 || width == 8 ? width : 0;
    static constexpr uint32_t SPEEDS[] = {0, 2500, 5000, 8000};
    const uint32_t speed = link_status & 0xF;
    hw->bus_speed = speed < std::size(SPEEDS) ? SPEEDS[speed] : 0;
}

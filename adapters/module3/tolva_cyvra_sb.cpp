// Access to the embedded variants' internal PHY over the on-chip side-band fabric: one
// register read or write through the control and data registers, under the
// synchronisation of both PHY resources, so that the other port's driver and the firmware
// never see half an access.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_pemra.h"

namespace {

constexpr uint32_t SB_IOSF_CTRL = 0x11144;
constexpr uint32_t SB_IOSF_DATA = 0x11148;
constexpr uint32_t SB_IOSF_TARGET_SHIFT = 28;
constexpr uint32_t SB_IOSF_BUSY = 1u << 31;
constexpr uint32_t SB_IOSF_RESP_STAT_MASK = 0x3u << 18;
constexpr uint32_t SB_IOSF_CMPL_ERR_SHIFT = 20;
constexpr uint32_t SB_IOSF_CMPL_ERR_MASK = 0xFFu << SB_IOSF_CMPL_ERR_SHIFT;
constexpr uint32_t SB_IOSF_POLLS = 100;
constexpr uint32_t SB_IOSF_POLL_US = 10;
// Both PHY resources: the fabric serves both ports.
constexpr uint32_t SB_IOSF_RESOURCES = TOLVA_GSSR_PHY0 | TOLVA_GSSR_PHY1;

// One access: the control word written, then for a write the data; the fabric's error
// reported with its completion code.
int32_t Access(tolva_hw* hw, uint32_t Register, uint32_t Target, uint32_t* Value, bool Write)
{
    int32_t status = tolva_acquire_swfw_semaphore(hw, SB_IOSF_RESOURCES);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    status = tolva_cyvra_wait(hw, nullptr);
    if (status == TOLVA_SUCCESS) {
        tolva_write_reg(hw, SB_IOSF_CTRL, Register | Target << SB_IOSF_TARGET_SHIFT);
        if (Write) {
            tolva_write_reg(hw, SB_IOSF_DATA, *Value);
        }
        uint32_t control = 0;
        status = tolva_cyvra_wait(hw, &control);
        if ((control & SB_IOSF_RESP_STAT_MASK) != 0) {
            TOLVA_DEBUG(Write ? "%s: Failed to write, error %x\n\n" : "%s: Failed to read, error %x\n\n",
                        Write ? "tolva_write_cyvra_sb_reg_penko" : "tolva_read_cyvra_sb_reg_penko",
                        (control & SB_IOSF_CMPL_ERR_MASK) >> SB_IOSF_CMPL_ERR_SHIFT);
            status = TOLVA_ERR_PHY;
        } else if (status == TOLVA_SUCCESS && !Write) {
            *Value = tolva_read_reg(hw, SB_IOSF_DATA);
        }
    }
    tolva_release_swfw_semaphore(hw, SB_IOSF_RESOURCES);
    return status;
}

}  // namespace

int32_t tolva_cyvra_wait(tolva_hw* hw, uint32_t* Control)
{
    uint32_t value = 0;
    for (uint32_t poll = 0; poll < SB_IOSF_POLLS; poll++) {
        value = tolva_read_reg(hw, SB_IOSF_CTRL);
        if ((value & SB_IOSF_BUSY) == 0) {
            break;
        }
        tolva_usec_delay(SB_IOSF_POLL_US);
    }
    if (Control != nullptr) {
        *Control = value;
    }
    if ((value & SB_IOSF_BUSY) != 0) {
        TOLVA_DEBUG("%s: Wait timed out\n\n", __func__);
        return TOLVA_ERR_PHY;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_read_cyvra_sb_reg_penko(tolva_hw* hw, uint32_t Register, uint32_t Target, uint32_t* Value)
{
    return Access(hw, Register, Target, Value, false);
}

int32_t tolva_write_cyvra_sb_reg_penko(tolva_hw* hw, uint32_t Register, uint32_t Target, uint32_t Value)
{
    return Access(hw, Register, Target, &Value, true);
}

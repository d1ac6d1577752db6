// The `tolva` layer's MAC link of the later MACs: the link-status reader with the module
// presence check, the dual-speed fiber set-up that tries 10 Gb/s before 1 Gb/s, the
// modules' soft rate select, and the four port LEDs.
#include "adapters/module3/tolva_link.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"

namespace {

constexpr uint32_t LINKS_SPEED_SHIFT = 28;
constexpr uint32_t LINKS_SPEED_ALT = 1u << 27;
constexpr uint32_t ESDP_SDP2 = 0x4;  // pavil: a module sits in the cage
constexpr uint32_t ESDP_SDP0 = 0x1;  // PenkoEM: the same
constexpr uint32_t AUTOC_FLU = 0x1;  // force the link up
constexpr uint32_t AUTOC_AN_RESTART = 0x1000;
constexpr uint32_t LED_MODE_MASK = 0xF;
constexpr uint32_t LED_BLINK = 0x80;
constexpr uint32_t LED_ON = 0xE;
constexpr uint32_t LED_OFF = 0xF;
constexpr uint32_t LED_LINK_ACTIVE = 0x4;
constexpr uint32_t LED_COUNT = 4;
constexpr uint8_t SFF_8472_OSCB = 110;
constexpr uint8_t SFF_8472_ESCB = 118;
constexpr uint8_t SFF_SOFT_RS_SELECT_MASK = 0x8;

bool ModulePresent(tolva_hw* hw)
{
    const uint32_t esdp = tolva_read_reg(hw, TOLVA_ESDP);
    switch (hw->mac.type) {
    case tolva_mac_pavil:
        return (esdp & ESDP_SDP2) != 0;
    case tolva_mac_PenkoEM_x:
    case tolva_mac_PenkoEM_a:
        return (esdp & ESDP_SDP0) != 0;
    default:
        return false;
    }
}

uint32_t SpeedOf(const tolva_hw* hw, uint32_t Links)
{
    const bool alternative = (Links & LINKS_SPEED_ALT) != 0;
    switch ((Links >> LINKS_SPEED_SHIFT) & 0x3) {
    case 2:
        return TOLVA_LINK_SPEED_1GB_FULL;
    case 3:
        return hw->mac.type > tolva_mac_Pemra_vf && alternative ? TOLVA_LINK_SPEED_2_5GB_FULL
                                                                : TOLVA_LINK_SPEED_10GB_FULL;
    case 1:
        return (hw->mac.type == tolva_mac_Penko || hw->mac.type == tolva_mac_Pesvo) && alternative
                   ? TOLVA_LINK_SPEED_5GB_FULL
                   : TOLVA_LINK_SPEED_100_FULL;
    default:
        return hw->device_id == 0x15E4 || hw->device_id == 0x15E5 ? TOLVA_LINK_SPEED_10_FULL : 0;
    }
}

// The module's rate for a speed, as the media takes it.
void SelectRate(tolva_hw* hw, uint32_t Speed)
{
    switch (hw->phy.media_type) {
    case tolva_media_type_fiber:
    case tolva_media_type_fiber_fixed:
        tolva_set_rate_select_speed(hw, Speed);
        break;
    case tolva_media_type_fiber_qsfp:
        break;
    default:
        TOLVA_DEBUG("%s: Unexpected media type.\n", "tolva_setup_mac_link_multispeed_fiber");
        break;
    }
}

// One LED's field of the control register, rewritten by Change.
template <typename Change>
int32_t SetLed(tolva_hw* hw, uint32_t Index, Change&& Update)
{
    if (Index >= LED_COUNT) {
        return TOLVA_ERR_PARAM;
    }
    const uint32_t shift = 8 * Index;
    uint32_t field = (tolva_read_reg(hw, TOLVA_LEDCTL) >> shift) & 0xFF;
    field = Update(field) & 0xFF;
    const uint32_t value = (tolva_read_reg(hw, TOLVA_LEDCTL) & ~(0xFFu << shift)) | field << shift;
    tolva_write_reg(hw, TOLVA_LEDCTL, value);
    tolva_write_flush(hw);
    return TOLVA_SUCCESS;
}

}  // namespace

int32_t tolva_check_mac_link_generic(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait)
{
    TOLVA_TRACE();
    const bool presence = hw->sfp_presence_check != 0 && tolva_is_fiber_media(hw);
    if (presence && !ModulePresent(hw)) {
        *LinkUp = false;
        *Speed = 0;
        return TOLVA_SUCCESS;
    }
    const uint32_t first = tolva_read_reg(hw, TOLVA_LINKS);
    uint32_t links = tolva_read_reg(hw, TOLVA_LINKS);
    if (first != links) {
        TOLVA_DEBUG("%s: LINKS changed from %08X to %08X\n", __func__, first, links);
    }
    if (Wait) {
        *LinkUp = (links & TOLVA_LINKS_UP) != 0;
        for (uint32_t i = 0; i < hw->mac.max_link_up_time && !*LinkUp; i++) {
            tolva_msec_delay(100);
            links = tolva_read_reg(hw, TOLVA_LINKS);
            *LinkUp = (links & TOLVA_LINKS_UP) != 0;
        }
    } else if ((links & TOLVA_LINKS_UP) == 0) {
        *LinkUp = false;
    } else if (presence) {
        tolva_msec_delay(5);
        links = tolva_read_reg(hw, TOLVA_LINKS);
        if ((links & TOLVA_LINKS_UP) == 0) {
            *LinkUp = false;
            *Speed = 0;
            return TOLVA_SUCCESS;
        }
        *LinkUp = true;
    } else {
        *LinkUp = true;
    }
    *Speed = SpeedOf(hw, links);
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_mac_link_multispeed_fiber(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    uint32_t capabilities = 0;
    bool autoneg = false;
    int32_t status = tolva_get_link_capabilities(hw, &capabilities, &autoneg);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    Speed &= capabilities;
    const bool tenG = (Speed & TOLVA_LINK_SPEED_10GB_FULL) != 0;
    const bool oneG = (Speed & TOLVA_LINK_SPEED_1GB_FULL) != 0;
    uint32_t linkSpeed = 0;
    bool linkUp = false;
    if (tenG) {
        SelectRate(hw, TOLVA_LINK_SPEED_10GB_FULL);
        tolva_msec_delay(40);
        status = tolva_setup_mac_link(hw, TOLVA_LINK_SPEED_10GB_FULL, Wait);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        tolva_flap_tx_laser(hw);
        for (int i = 0; i < 5; i++) {
            tolva_msec_delay(100);
            status = tolva_check_link(hw, &linkSpeed, &linkUp, false);
            if (status != TOLVA_SUCCESS) {
                return status;
            }
            if (linkUp) {
                hw->phy.autoneg_advertised = TOLVA_LINK_SPEED_10GB_FULL | (oneG ? TOLVA_LINK_SPEED_1GB_FULL : 0);
                return TOLVA_SUCCESS;
            }
        }
        if (!oneG) {
            hw->phy.autoneg_advertised = TOLVA_LINK_SPEED_10GB_FULL;
            return TOLVA_SUCCESS;
        }
    }
    if (oneG) {
        SelectRate(hw, TOLVA_LINK_SPEED_1GB_FULL);
        tolva_msec_delay(40);
        status = tolva_setup_mac_link(hw, TOLVA_LINK_SPEED_1GB_FULL, Wait);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        tolva_flap_tx_laser(hw);
        tolva_msec_delay(100);
        status = tolva_check_link(hw, &linkSpeed, &linkUp, false);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (!linkUp && tenG) {
            status = tolva_setup_mac_link_multispeed_fiber(hw, TOLVA_LINK_SPEED_10GB_FULL, Wait);
        }
    }
    hw->phy.autoneg_advertised = (tenG ? TOLVA_LINK_SPEED_10GB_FULL : 0) | (oneG ? TOLVA_LINK_SPEED_1GB_FULL : 0);
    return status;
}

void tolva_set_soft_rate_select_speed(tolva_hw* hw, uint32_t Speed)
{
    TOLVA_TRACE();
    uint8_t rate = 0;
    if (Speed == TOLVA_LINK_SPEED_10GB_FULL) {
        rate = SFF_SOFT_RS_SELECT_MASK;
    } else if (Speed != TOLVA_LINK_SPEED_1GB_FULL) {
        TOLVA_DEBUG("%s: Invalid fixed module speed\n", __func__);
        return;
    }
    struct STEP {
        uint8_t Byte;
        const char* ReadFailed;
        const char* WriteFailed;
    };
    constexpr STEP STEPS[] = {
        {SFF_8472_OSCB, "%s: Failed to read Rx Rate Select RS0\n", "%s: Failed to write Rx Rate Select RS0\n"},
        {SFF_8472_ESCB, "%s: Failed to read Rx Rate Select RS1\n", "%s: Failed to write Rx Rate Select RS1\n"},
    };
    for (const STEP& step : STEPS) {
        uint8_t value = 0;
        if (hw->phy.ops.read_i2c_byte(hw, step.Byte, TOLVA_I2C_EEPROM_DEV_ADDR2, &value) != TOLVA_SUCCESS) {
            TOLVA_DEBUG(step.ReadFailed, __func__);
            return;
        }
        value = static_cast<uint8_t>((value & ~SFF_SOFT_RS_SELECT_MASK) | rate);
        if (hw->phy.ops.write_i2c_byte(hw, step.Byte, TOLVA_I2C_EEPROM_DEV_ADDR2, value) != TOLVA_SUCCESS) {
            TOLVA_DEBUG(step.WriteFailed, __func__);
            return;
        }
    }
}

int32_t tolva_led_on_generic(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    return SetLed(hw, Index, [](uint32_t Field) { return (Field & ~LED_MODE_MASK) | LED_ON; });
}

int32_t tolva_led_off_generic(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    return SetLed(hw, Index, [](uint32_t Field) { return (Field & ~LED_MODE_MASK) | LED_OFF; });
}

int32_t tolva_blink_led_start_generic(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    if (Index >= LED_COUNT) {
        return TOLVA_ERR_PARAM;
    }
    uint32_t speed = 0;
    bool linkUp = false;
    tolva_check_link(hw, &speed, &linkUp, false);
    if (!linkUp) {
        // No partner: force the link up so the LED can blink.
        bool locked = false;
        uint32_t autoc = 0;
        int32_t status = hw->mac.ops.prot_autoc_read != nullptr ? hw->mac.ops.prot_autoc_read(hw, &locked, &autoc)
                                                                : TOLVA_NOT_IMPLEMENTED;
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        autoc |= AUTOC_AN_RESTART | AUTOC_FLU;
        status = hw->mac.ops.prot_autoc_write != nullptr ? hw->mac.ops.prot_autoc_write(hw, autoc, locked)
                                                         : TOLVA_NOT_IMPLEMENTED;
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        tolva_write_flush(hw);
        tolva_msec_delay(10);
    }
    return SetLed(hw, Index, [](uint32_t Field) { return (Field & ~LED_MODE_MASK) | LED_BLINK; });
}

int32_t tolva_blink_led_stop_generic(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    if (Index >= LED_COUNT) {
        return TOLVA_ERR_PARAM;
    }
    bool locked = false;
    uint32_t autoc = 0;
    int32_t status = hw->mac.ops.prot_autoc_read != nullptr ? hw->mac.ops.prot_autoc_read(hw, &locked, &autoc)
                                                            : TOLVA_NOT_IMPLEMENTED;
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    autoc = (autoc & ~AUTOC_FLU) | AUTOC_AN_RESTART;
    status = hw->mac.ops.prot_autoc_write != nullptr ? hw->mac.ops.prot_autoc_write(hw, autoc, locked)
                                                     : TOLVA_NOT_IMPLEMENTED;
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    SetLed(hw, Index, [](uint32_t Field) { return (Field & ~(LED_MODE_MASK | LED_BLINK)) | LED_LINK_ACTIVE; });
    return status;
}

int32_t tolva_init_led_link_act_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t control = tolva_read_reg(hw, TOLVA_LEDCTL);
    for (uint32_t i = 0; i < LED_COUNT; i++) {
        if (((control >> (8 * i)) & LED_MODE_MASK) == LED_LINK_ACTIVE) {
            hw->mac.led_link_act = static_cast<uint8_t>(i);
            return TOLVA_SUCCESS;
        }
    }
    hw->mac.led_link_act = hw->mac.type == tolva_mac_PenkoEM_x || hw->mac.type == tolva_mac_PenkoEM_a ? 1 : 2;
    return TOLVA_SUCCESS;
}

int32_t tolva_wait_for_kx_autoneg(tolva_hw* hw, const char* Message, const char* Function)
{
    for (int i = 0; i < 45; i++) {
        if ((tolva_read_reg(hw, TOLVA_LINKS) & TOLVA_LINKS_KX_AN_COMP) != 0) {
            return TOLVA_SUCCESS;
        }
        tolva_msec_delay(100);
    }
    TOLVA_DEBUG(Message, Function);
    return TOLVA_ERR_AUTONEG_NOT_COMPLETE;
}

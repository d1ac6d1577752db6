// The `qorv` layer's external-PHY access: MDIO frames through the MAC, the firmware's PHY
// commands, LEDs and low-power-idle counters.
#include "adapters/module5/qorv_phy.h"

#include <cstring>
#include <initializer_list>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_adminq_cmd.h"
#include "adapters/module5/qorv_link.h"
#include "adapters/module5/qorv_osdep.h"

namespace {

// MDIO command word fields.
constexpr uint32_t MDIO_DEVICE_SHIFT = 16;
constexpr uint32_t MDIO_PHY_SHIFT = 21;
// Bits 26 and 27 pick the operation: write sets 26, a clause 22 read sets 27, a clause 45 read
// sets both. The clause 45 address frame leaves both clear.
constexpr uint32_t MDIO_OP_WRITE = 1u << 26;
constexpr uint32_t MDIO_OP_READ22 = 1u << 27;
constexpr uint32_t MDIO_OP_READ45 = 3u << 26;
// Only clause 22 frames set this bit; clause 45 frames set bit 31 instead.
constexpr uint32_t MDIO_START22 = 1u << 28;
constexpr uint32_t MDIO_CLAUSE45 = 1u << 31;
constexpr uint32_t MDIO_FIELD_MASK = 0x1F;

// Command flags of the PHY-register commands.
constexpr uint8_t PHY_CMD_NO_PAGE_CHANGE = 0x1;
constexpr uint8_t PHY_CMD_SET_MDIO = 0x2;
// The interface number sits in bits 2-3 of the flags, so it is cut to 0-3 before shifting.
constexpr uint32_t PHY_CMD_MDIO_SHIFT = 2;
constexpr uint8_t PHY_CMD_MDIO_MASK = 0x3;

// LED pins.
constexpr uint32_t GPIO_PORT_MASK = 0x3;
constexpr uint32_t GPIO_NOT_PORT_SPECIFIC = 1u << 3;
constexpr uint32_t GPIO_LED_FUNCTION = 1u << 7;
// The field includes GPIO_LED_FUNCTION, so qorv_led_set clears all three bits before it decides
// whether to set bit 7 again.
constexpr uint32_t GPIO_FUNCTION_BITS = 0x380;  // bits 7-9
constexpr uint32_t GPIO_BLINK = 1u << 11;
constexpr uint32_t GPIO_MODE_SHIFT = 12;
constexpr uint32_t GPIO_MODE_MASK = 0x1F;
// The mode field is five bits wide, so 31 is the largest mode that fits without spilling into the
// bits above it.
constexpr uint32_t LED_MODE_LIMIT = 32;
constexpr uint32_t LED_MODE_SDP = 0x10;
// A flag in the mode argument of qorv_led_set_phy, not a register bit: it asks for the low 16 bits
// of the mode to be written as the last step.
constexpr uint32_t LED_MODE_WRITE = 1u << 31;
constexpr uint32_t PORT_NUMBER_REGISTER = 0x001C0480;

// Low-power idle.
constexpr uint16_t LPI_ACTIVITY = 0x10;
constexpr uint32_t LPI_COUNTERS_OP = 0x801B;
constexpr uint32_t LPI_DURATION_OP = 0x1801B;
constexpr uint32_t LPI_DURATION_RESET_OP = 0x801A;
// The firmware can accept the command and still not finish the activity. The status word in its
// reply must equal this value before the callers report success.
constexpr uint32_t LPI_ACTIVITY_DONE = 4;
constexpr uint32_t LINK_SPEED_10G = 0x04;  // the link-speed code the conditions compare

bool IsDevice(const qorv_hw* hw, std::initializer_list<uint16_t> ids)
{
    for (uint16_t id : ids) {
        if (hw->device_id == id) {
            return true;
        }
    }
    return false;
}

// On these devices the LED pins are not looked up in the capability table, and qorv_led_set also
// has to program the pin's function bits.
bool IsGpioLedDevice(const qorv_hw* hw) { return IsDevice(hw, {0x15FF, 0x101F, 0x0DD2}); }

// Selects this function's MDIO interface: the command, data and address registers each have one
// 32-bit instance per port, hence the stride of 4 at the uses.
uint32_t MdioPort(const qorv_hw* hw) { return hw->function_caps.mdio_port_num; }

// Starts a frame and waits for the busy bit to clear.
bool RunFrame(qorv_hw* hw, uint32_t command)
{
    // This write starts the frame. The callers put QORV_MDIO_BUSY into the command, and anything
    // to be sent must already be in the data register.
    qorv_wr32(hw, QORV_MDIO_COMMAND + 4 * MdioPort(hw), command);
    for (uint32_t poll = 0; poll < QORV_MDIO_POLLS; poll++) {
        if ((qorv_rd32(hw, QORV_MDIO_COMMAND + 4 * MdioPort(hw)) & QORV_MDIO_BUSY) == 0) {
            return true;
        }
        qorv_usec_delay(QORV_MDIO_POLL_US);
    }
    // The frame had not finished after QORV_MDIO_POLLS tries, QORV_MDIO_POLL_US apart. The callers
    // turn this into QORV_STATUS_TIMEOUT and leave the data register unread.
    return false;
}

// Both numbers are cut to five bits so that neither reaches a neighbouring field. Device 3 at PHY
// address 2 gives 3 << 16 | 2 << 21 = 0x430000. Clause 22 has no device, so its callers pass the
// register number in that place.
uint32_t Fields(uint32_t device, uint8_t phy_addr)
{
    return (device & MDIO_FIELD_MASK) << MDIO_DEVICE_SHIFT | (uint32_t{phy_addr} & MDIO_FIELD_MASK) << MDIO_PHY_SHIFT;
}


// Shared by the set and get commands, which differ only in opcode. The value is an input and an
// output: it travels in the command and, on success, is replaced by the one in the reply. After a
// failure it is unchanged.
qorv_status PhyRegisterCommand(qorv_hw* hw, uint16_t opcode, uint8_t phy_select, uint8_t dev_addr, bool page_change,
                               bool set_mdio, uint8_t mdio_num, uint32_t reg_addr, uint32_t* value,
                               qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    *qorv_param(desc, 16) = phy_select;
    *qorv_param(desc, 17) = dev_addr;
    // The flag is inverted: a set bit forbids the page change. With no page change and MDIO
    // interface 1 selected, the byte becomes 0x1 | 0x2 | 1 << 2 = 0x7.
    uint8_t flags = page_change ? 0 : PHY_CMD_NO_PAGE_CHANGE;
    if (set_mdio && phy_select == QORV_PHY_INTERFACE_EXTERNAL) {
        if ((hw->flags & QORV_HW_FLAG_MDIO_SELECT) != 0) {
            flags |= static_cast<uint8_t>(PHY_CMD_SET_MDIO | (mdio_num & PHY_CMD_MDIO_MASK) << PHY_CMD_MDIO_SHIFT);
        } else {
            // Not an error: the command still goes out, just without an interface selection.
            qorv_debug_print(hw, QORV_DEBUG_PHY, "MDIO I/F number selection not supported by current FW version.\n");
        }
    }
    *qorv_param(desc, 18) = flags;
    qorv_put32(qorv_param(desc, 20), reg_addr);
    qorv_put32(qorv_param(desc, 24), *value);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        *value = qorv_get32(qorv_param(desc, 24));
    }
    return status;
}

// The LED register as the layer reaches it.
qorv_status LedRead(qorv_hw* hw, uint16_t reg, uint16_t* value)
{
    // Starting from zero matters little to success, but a failed read hands back 0 here, since
    // qorv_led_get_reg clears its output before it tries either route.
    uint32_t wide = 0;
    const qorv_status status = qorv_led_get_reg(hw, reg, &wide);
    *value = static_cast<uint16_t>(wide);
    return status;
}

}  // namespace

// ======================================================================== MDIO frames

qorv_status qorv_read_phy_register_clause22(qorv_hw* hw, uint16_t reg, uint8_t phy_addr, uint16_t* value)
{
    // One frame does the whole access, with the register number in the device field, so only
    // registers 0-31 can be reached. The value read arrives in the upper half of the data
    // register.
    if (!RunFrame(hw, Fields(reg, phy_addr) | QORV_MDIO_BUSY | MDIO_START22 | MDIO_OP_READ22)) {
        qorv_debug_print(hw, QORV_DEBUG_PHY, "PHY: Can't write command to external PHY.\n");
        return QORV_STATUS_TIMEOUT;
    }
    *value = static_cast<uint16_t>(qorv_rd32(hw, QORV_MDIO_DATA + 4 * MdioPort(hw)) >> 16);
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_write_phy_register_clause22(qorv_hw* hw, uint16_t reg, uint8_t phy_addr, uint16_t value)
{
    // The data goes in before the command, because the command write starts the frame. Written
    // data uses the lower half of the register, while read data comes back in the upper half.
    qorv_wr32(hw, QORV_MDIO_DATA + 4 * MdioPort(hw), value);
    return RunFrame(hw, Fields(reg, phy_addr) | QORV_MDIO_BUSY | MDIO_START22 | MDIO_OP_WRITE) ? QORV_STATUS_SUCCESS
                                                                                              : QORV_STATUS_TIMEOUT;
}

// Clause 45 needs two frames: the first latches the 16-bit register address in the PHY, the second
// moves the data. Both carry the same device and PHY address, and a timeout in either ends the
// access with the output untouched.
qorv_status qorv_read_phy_register_clause45(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr,
                                            uint16_t* value)
{
    const uint32_t fields = Fields(page, phy_addr) | QORV_MDIO_BUSY | MDIO_CLAUSE45;
    // Address frame: no operation bits, and the register number in the low 16 bits.
    if (!RunFrame(hw, fields | reg)) {
        qorv_debug_print(hw, QORV_DEBUG_PHY, "PHY: Can't write command to external PHY.\n");
        return QORV_STATUS_TIMEOUT;
    }
    if (!RunFrame(hw, fields | MDIO_OP_READ45)) {
        qorv_debug_print(hw, QORV_DEBUG_PHY, "PHY: Can't read register value from external PHY.\n");
        return QORV_STATUS_TIMEOUT;
    }
    *value = static_cast<uint16_t>(qorv_rd32(hw, QORV_MDIO_DATA + 4 * MdioPort(hw)) >> 16);
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_write_phy_register_clause45(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr,
                                             uint16_t value)
{
    const uint32_t fields = Fields(page, phy_addr) | QORV_MDIO_BUSY | MDIO_CLAUSE45;
    if (!RunFrame(hw, fields | reg)) {
        qorv_debug_print(hw, QORV_DEBUG_PHY, "PHY: Can't write command to external PHY.\n");
        return QORV_STATUS_TIMEOUT;
    }
    // Loaded between the two frames, so that it is in place when the write frame starts.
    qorv_wr32(hw, QORV_MDIO_DATA + 4 * MdioPort(hw), value);
    return RunFrame(hw, fields | MDIO_OP_WRITE) ? QORV_STATUS_SUCCESS : QORV_STATUS_TIMEOUT;
}

// The device ID decides the frame format. The clause 22 branch ignores the page, and an ID on
// neither list is refused without any MDIO traffic.
qorv_status qorv_read_phy_register(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr, uint16_t* value)
{
    if (IsDevice(hw, {0x0DD2, 0x101F, 0x1586, 0x1589, 0x158A, 0x158B, 0x15FF, 0x37D2})) {
        return qorv_read_phy_register_clause45(hw, page, reg, phy_addr, value);
    }
    if (IsDevice(hw, {0x37D1})) {
        return qorv_read_phy_register_clause22(hw, reg, phy_addr, value);
    }
    return QORV_STATUS_UNKNOWN_PHY;
}

// The device lists must stay the same as in qorv_read_phy_register, or a device could be read in
// one format and written in another.
qorv_status qorv_write_phy_register(qorv_hw* hw, uint8_t page, uint16_t reg, uint8_t phy_addr, uint16_t value)
{
    if (IsDevice(hw, {0x0DD2, 0x101F, 0x1586, 0x1589, 0x158A, 0x158B, 0x15FF, 0x37D2})) {
        return qorv_write_phy_register_clause45(hw, page, reg, phy_addr, value);
    }
    if (IsDevice(hw, {0x37D1})) {
        return qorv_write_phy_register_clause22(hw, reg, phy_addr, value);
    }
    return QORV_STATUS_UNKNOWN_PHY;
}

uint8_t qorv_get_phy_address(qorv_hw* hw, uint8_t port)
{
    const uint32_t value = qorv_rd32(hw, QORV_MDIO_ADDRESSES + 4 * MdioPort(hw));
    // The register packs five-bit addresses, and port 0 starts at bit 5, not bit 0. Port 2 is
    // shifted by 5 * 3 = 15 and so takes bits 15-19. The shift stays below 32 for ports 0 to 5.
    return static_cast<uint8_t>((value >> (5 * (uint32_t{port} + 1))) & MDIO_FIELD_MASK);
}

// Blocks the caller for at least the requested time. The port comes from a register here, not from
// hw->port, and the LEDs are reached by MDIO frames even where the firmware route is available.
qorv_status qorv_blink_phy_link_led(qorv_hw* hw, uint32_t time_s, uint32_t interval_ms)
{
    const uint8_t port = static_cast<uint8_t>(qorv_rd32(hw, PORT_NUMBER_REGISTER) & 0x3);
    const uint8_t phy = qorv_get_phy_address(hw, port);
    // The LED that shows the link is taken from the hardware for the blinking; what it held
    // before, its link mode included, is written back at the end.
    uint16_t chosen = QORV_PHY_LED_SPARE;
    uint16_t saved = 0;
    bool found = false;
    // The search must end at the first LED in link mode: one more read would overwrite the saved
    // value that is written back at the end.
    for (uint16_t reg = QORV_PHY_LED_FIRST; reg <= QORV_PHY_LED_LAST && !found; reg++) {
        const qorv_status status = qorv_read_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, reg, phy, &saved);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        if ((saved & QORV_PHY_LED_LINK_MODE) != 0) {
            qorv_write_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, reg, phy, 0);
            chosen = reg;
            found = true;
        }
    }
    qorv_status status = QORV_STATUS_SUCCESS;
    // No LED shows the link, so the spare one blinks. Its content has to be read now, because the
    // saved value still belongs to the last LED searched.
    if (!found) {
        status = qorv_read_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, chosen, phy, &saved);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
    }
    // A zero interval would never advance the elapsed time, so it skips the blinking, as a zero
    // time does; the saved value is still written back.
    if (time_s != 0 && interval_ms != 0) {
        // The elapsed time counts only the delays, not the MDIO accesses. With 2 s and 500 ms the
        // body runs at 0, 500, 1000 and 1500: four toggles. A failed access ends the loop but not
        // the function, so the restore below still runs.
        for (uint32_t elapsed = 0; elapsed < time_s * 1000 && status == QORV_STATUS_SUCCESS; elapsed += interval_ms) {
            uint16_t value = 0;
            status = qorv_read_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, chosen, phy, &value);
            if (status != QORV_STATUS_SUCCESS) {
                break;
            }
            status = qorv_write_phy_register_clause45(
                hw, QORV_PHY_LED_DEVICE, chosen, phy,
                (value & QORV_PHY_LED_MANUAL_ON) != 0 ? 0 : QORV_PHY_LED_MANUAL_ON);
            qorv_msec_delay(interval_ms);
        }
    }
    const qorv_status restored = qorv_write_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, chosen, phy, saved);
    // The first failure wins; the restore's own status counts only when the blinking went well.
    return status != QORV_STATUS_SUCCESS ? status : restored;
}

// ======================================================================== firmware PHY commands

qorv_status qorv_aq_set_phy_register(qorv_hw* hw, uint8_t phy_select, uint8_t dev_addr, bool page_change,
                                     bool set_mdio, uint8_t mdio_num, uint32_t reg_addr, uint32_t reg_val,
                                     qorv_asq_cmd_details* details)
{
    // The value is this function's own copy, so what the reply writes into it never reaches the
    // caller.
    return PhyRegisterCommand(hw, qorv_aqc_opc_set_phy_register, phy_select, dev_addr, page_change, set_mdio, mdio_num,
                              reg_addr, &reg_val, details);
}

qorv_status qorv_aq_get_phy_register(qorv_hw* hw, uint8_t phy_select, uint8_t dev_addr, bool page_change,
                                     bool set_mdio, uint8_t mdio_num, uint32_t reg_addr, uint32_t* reg_val,
                                     qorv_asq_cmd_details* details)
{
    uint32_t value = 0;
    const qorv_status status = PhyRegisterCommand(hw, qorv_aqc_opc_get_phy_register, phy_select, dev_addr,
                                                  page_change, set_mdio, mdio_num, reg_addr, &value, details);
    // The caller's value changes only on success, and a null pointer is accepted by callers that
    // need just the status.
    if (status == QORV_STATUS_SUCCESS && reg_val != nullptr) {
        *reg_val = value;
    }
    return status;
}

qorv_status qorv_aq_run_phy_activity(qorv_hw* hw, uint16_t activity_id, uint32_t opcode, uint32_t* cmd_status,
                                     uint32_t* data0, uint32_t* data1, qorv_asq_cmd_details* details)
{
    // All three outputs are required, and the check comes before the command so that the firmware
    // does not run an activity whose result cannot be delivered.
    if (cmd_status == nullptr || data0 == nullptr || data1 == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_run_phy_activity);
    // The activity number starts at an odd offset and is stored byte by byte, low byte first: 0x10
    // becomes 0x10, 0x00.
    qorv_param(desc, 17)[0] = static_cast<uint8_t>(activity_id);
    qorv_param(desc, 17)[1] = static_cast<uint8_t>(activity_id >> 8);
    qorv_put32(qorv_param(desc, 20), opcode);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        *cmd_status = qorv_get32(qorv_param(desc, 20));
        *data0 = qorv_get32(qorv_param(desc, 24));
        *data1 = qorv_get32(qorv_param(desc, 28));
    }
    return status;
}

// ======================================================================== LEDs

qorv_status qorv_led_set_reg(qorv_hw* hw, uint16_t led_addr, uint32_t value)
{
    // The firmware route addresses QORV_PHY_LED_FIRST whatever led_addr says, and passes the value
    // in full. The MDIO route uses led_addr and keeps the low 16 bits.
    if ((hw->flags & QORV_HW_FLAG_AQ_PHY_ACCESS) != 0) {
        return qorv_aq_set_phy_register(hw, QORV_PHY_INTERFACE_EXTERNAL, QORV_PHY_LED_DEVICE, true, false, 0,
                                        QORV_PHY_LED_FIRST, value, nullptr);
    }
    return qorv_write_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, led_addr, qorv_get_phy_address(hw, hw->port),
                                            static_cast<uint16_t>(value));
}

qorv_status qorv_led_get_reg(qorv_hw* hw, uint16_t led_addr, uint32_t* value)
{
    *value = 0;
    if ((hw->flags & QORV_HW_FLAG_AQ_PHY_ACCESS) != 0) {
        return qorv_aq_get_phy_register(hw, QORV_PHY_INTERFACE_EXTERNAL, QORV_PHY_LED_DEVICE, true, false, 0,
                                        QORV_PHY_LED_FIRST, value, nullptr);
    }
    uint16_t narrow = 0;
    const qorv_status status = qorv_read_phy_register_clause45(hw, QORV_PHY_LED_DEVICE, led_addr,
                                                               qorv_get_phy_address(hw, hw->port), &narrow);
    *value = narrow;
    return status;
}

// Switches an LED by hand in steps: remember the register, take it out of link mode, set or clear
// the manual bit, then optionally write a final value. If the manual step fails, the remembered
// value is put back and the first error is returned.
qorv_status qorv_led_set_phy(qorv_hw* hw, bool on, uint16_t led_addr, uint32_t mode)
{
    uint16_t remembered = 0;
    qorv_status status = LedRead(hw, led_addr, &remembered);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    // The link mode is cleared first so that the hardware no longer drives the LED when the manual
    // value is written.
    if ((remembered & QORV_PHY_LED_LINK_MODE) != 0) {
        status = qorv_led_set_reg(hw, led_addr, 0);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
    }
    uint16_t value = 0;
    status = LedRead(hw, led_addr, &value);
    if (status == QORV_STATUS_SUCCESS) {
        status = qorv_led_set_reg(hw, led_addr, on ? QORV_PHY_LED_MANUAL_ON : 0);
    }
    if (status != QORV_STATUS_SUCCESS) {
        // The status of this restore is not reported; the caller gets the error that led here.
        qorv_led_set_reg(hw, led_addr, remembered);
        return status;
    }
    // A mode of 0x80000101 writes 0x0101 over the value just set, which lets a caller hand back a
    // register content it kept. Without bit 31 the mode has no effect.
    if ((mode & LED_MODE_WRITE) != 0) {
        status = qorv_led_set_reg(hw, led_addr, mode & 0xFFFF);
    }
    return status;
}

qorv_status qorv_led_get_phy(qorv_hw* hw, uint16_t* led_addr, uint16_t* value)
{
    // The firmware route reaches only this one register, so there is nothing to search and its
    // value is returned whether or not the link mode is set.
    if ((hw->flags & QORV_HW_FLAG_AQ_PHY_ACCESS) != 0) {
        *led_addr = QORV_PHY_LED_FIRST;
        return LedRead(hw, QORV_PHY_LED_FIRST, value);
    }
    for (uint16_t reg = QORV_PHY_LED_FIRST; reg <= QORV_PHY_LED_LAST; reg++) {
        uint16_t read = 0;
        const qorv_status status = LedRead(hw, reg, &read);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        if ((read & QORV_PHY_LED_LINK_MODE) != 0) {
            *led_addr = reg;
            *value = read;
            return QORV_STATUS_SUCCESS;
        }
    }
    // No LED is in link mode: this is still a success, and both outputs keep what the caller put
    // there. Callers should initialise them to tell the cases apart.
    return QORV_STATUS_SUCCESS;
}

// Returns the pin's whole control register when the pin belongs to this port, else 0, so callers
// get the ownership test and the value from one read.
uint32_t qorv_led_is_mine(qorv_hw* hw, uint32_t pin)
{
    // The range test must come before the table lookup, as it keeps the index inside the
    // capability array.
    if (!IsGpioLedDevice(hw) && (pin >= QORV_HW_CAP_MAX_GPIO || hw->function_caps.led[pin] == 0)) {
        return 0;
    }
    const uint32_t value = qorv_rd32(hw, QORV_GPIO_CONTROL + 4 * pin);
    // For port 2, a register value of 0x82 matches: bit 3 is clear and the low two bits are 2. A
    // value of 0x8A is rejected because bit 3 marks the pin as not tied to a port.
    if ((value & GPIO_NOT_PORT_SPECIFIC) != 0 || (value & GPIO_PORT_MASK) != hw->port) {
        return 0;
    }
    return value;
}

uint32_t qorv_led_get(qorv_hw* hw)
{
    for (uint32_t pin = QORV_LED_FIRST_PIN; pin <= QORV_LED_LAST_PIN; pin++) {
        const uint32_t value = qorv_led_is_mine(hw, pin);
        if (value != 0) {
            // The first pin owned by the port decides, and a result of 0 can mean either mode 0 or
            // no owned pin. A register value of 0xC080 gives mode 0xC.
            return (value >> GPIO_MODE_SHIFT) & GPIO_MODE_MASK;
        }
    }
    return 0;
}

bool qorv_led_get_blink(qorv_hw* hw)
{
    for (uint32_t pin = QORV_LED_FIRST_PIN; pin <= QORV_LED_LAST_PIN; pin++) {
        const uint32_t value = qorv_led_is_mine(hw, pin);
        if (value != 0) {
            return (value & GPIO_BLINK) != 0;
        }
    }
    return false;
}

// Changes the first pin that belongs to the port and leaves later ones alone, matching the pin
// that qorv_led_get and qorv_led_get_blink report. Without an owned pin nothing is written.
void qorv_led_set(qorv_hw* hw, uint32_t mode, bool blink)
{
    if (mode >= LED_MODE_LIMIT) {
        qorv_debug_print(hw, QORV_DEBUG_ALL, "%s: invalid mode passed in %X\n", __func__, mode);
        return;
    }
    for (uint32_t pin = QORV_LED_FIRST_PIN; pin <= QORV_LED_LAST_PIN; pin++) {
        uint32_t value = qorv_led_is_mine(hw, pin);
        if (value == 0) {
            continue;
        }
        if (IsGpioLedDevice(hw)) {
            value &= ~GPIO_FUNCTION_BITS;
            // Modes with bit 0x10 leave the function bits at zero; the others select the LED
            // function.
            if ((mode & LED_MODE_SDP) == 0) {
                value |= GPIO_LED_FUNCTION;
            }
        }
        // The old mode is masked out first, since OR alone would mix the two: 0xC over 0x3 would
        // read back as 0xF.
        value = (value & ~(GPIO_MODE_MASK << GPIO_MODE_SHIFT)) | mode << GPIO_MODE_SHIFT;
        value = blink ? value | GPIO_BLINK : value & ~GPIO_BLINK;
        qorv_wr32(hw, QORV_GPIO_CONTROL + 4 * pin, value);
        return;
    }
}

// ======================================================================== low-power idle

qorv_status qorv_get_phy_lpi_status(qorv_hw* hw, qorv_lpi_stats* stats)
{
    // Cleared before any access, so a failed PHY read leaves both directions reported as not idle.
    stats->tx_lpi_status = 0;
    stats->rx_lpi_status = 0;
    const uint32_t speed = hw->link_status.link_speed;
    // These devices are asked through the firmware, two of them only at the listed link speeds.
    // The rest, and those two at other speeds, use the MAC's status register, where the same two
    // flags sit in bits 31 and 30.
    if ((IsDevice(hw, {0x15FF, 0x101F}) && (speed == 0x01 || speed == 0x80)) || IsDevice(hw, {0x37D1})) {
        uint32_t value = 0;
        const qorv_status status =
            qorv_aq_get_phy_register(hw, QORV_PHY_INTERFACE_EXTERNAL, 3, true, false, 0, 1, &value, nullptr);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        stats->tx_lpi_status = (value >> 9) & 1;
        stats->rx_lpi_status = (value >> 8) & 1;
        return QORV_STATUS_SUCCESS;
    }
    const uint32_t value = qorv_rd32(hw, QORV_LPI_STATUS);
    stats->tx_lpi_status = (value >> 31) & 1;
    stats->rx_lpi_status = (value >> 30) & 1;
    return QORV_STATUS_SUCCESS;
}

// The is_clear output tells the caller how to use the numbers: true means amounts to add to a
// running total, false means absolute counters that need a starting offset. The choice depends on
// the link speed, so it can change between calls.
qorv_status qorv_get_lpi_counters(qorv_hw* hw, uint32_t* tx_counter, uint32_t* rx_counter, bool* is_clear)
{
    if (IsDevice(hw, {0x15FF, 0x101F}) && hw->link_status.link_speed != LINK_SPEED_10G) {
        *is_clear = false;
        uint32_t status_word = 0;
        const qorv_status status =
            qorv_aq_run_phy_activity(hw, LPI_ACTIVITY, LPI_COUNTERS_OP, &status_word, tx_counter, rx_counter, nullptr);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        // The counters may already be filled in when the status word reports anything else, so
        // they count only if this returns success.
        return status_word == LPI_ACTIVITY_DONE ? QORV_STATUS_SUCCESS : QORV_STATUS_ADMIN_QUEUE_ERROR;
    }
    *is_clear = true;
    *tx_counter = qorv_rd32(hw, QORV_LPI_TX_COUNT);
    *rx_counter = qorv_rd32(hw, QORV_LPI_RX_COUNT);
    return QORV_STATUS_SUCCESS;
}

// Keeps the caller's totals from either kind of counter. The caller owns the offsets and must pass
// offset_loaded as true once they are set; on failure nothing is changed.
qorv_status qorv_lpi_stat_update(qorv_hw* hw, bool offset_loaded, uint64_t* tx_offset, uint64_t* tx_stat,
                                 uint64_t* rx_offset, uint64_t* rx_stat)
{
    uint32_t tx = 0;
    uint32_t rx = 0;
    bool clear = false;
    const qorv_status status = qorv_get_lpi_counters(hw, &tx, &rx, &clear);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    // These counts are new since the last read, so they are added and the offsets play no part.
    if (clear) {
        *tx_stat += tx;
        *rx_stat += rx;
        return status;
    }
    // The first reading becomes the baseline, so the statistic starts at 0. With an offset of
    // 0xFFFFFFF0, a later reading of 0x10 gives 0x20 despite the wrap.
    if (!offset_loaded) {
        *tx_offset = tx;
        *rx_offset = rx;
    }
    // The counters wrap at 32 bits: the difference is taken modulo 2^32.
    *tx_stat = static_cast<uint32_t>(tx - static_cast<uint32_t>(*tx_offset));
    *rx_stat = static_cast<uint32_t>(rx - static_cast<uint32_t>(*rx_offset));
    return status;
}

// The stats argument is only read, and should hold a recent result of qorv_get_phy_lpi_status.
// Both durations are written only on success.
qorv_status qorv_get_lpi_duration(qorv_hw* hw, const qorv_lpi_stats* stats, uint64_t* tx_duration,
                                  uint64_t* rx_duration)
{
    if (!IsDevice(hw, {0x15FF, 0x101F})) {
        return QORV_STATUS_NOT_IMPLEMENTED;
    }
    uint32_t status_word = 0;
    uint32_t tx = 0;
    uint32_t rx = 0;
    qorv_status status = qorv_aq_run_phy_activity(hw, LPI_ACTIVITY, LPI_DURATION_OP, &status_word, &tx, &rx, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    if (status_word != LPI_ACTIVITY_DONE) {
        return QORV_STATUS_ADMIN_QUEUE_ERROR;
    }
    // At this speed, two zero durations while both directions are reported idle lead to a second
    // activity. Its reply data is dropped and zeros are returned, but its status word is checked
    // like the first one.
    if (hw->link_status.link_speed == LINK_SPEED_10G && tx == 0 && rx == 0 && stats->tx_lpi_status != 0 &&
        stats->rx_lpi_status != 0) {
        status = qorv_aq_run_phy_activity(hw, LPI_ACTIVITY, LPI_DURATION_RESET_OP, &status_word, &tx, &rx, nullptr);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
        if (status_word != LPI_ACTIVITY_DONE) {
            return QORV_STATUS_ADMIN_QUEUE_ERROR;
        }
        *tx_duration = 0;
        *rx_duration = 0;
        return QORV_STATUS_SUCCESS;
    }
    *tx_duration = tx;
    *rx_duration = rx;
    return QORV_STATUS_SUCCESS;
}

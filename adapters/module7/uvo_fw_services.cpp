// Firmware services of the `uvo` layer: each a thin admin command (or a register read)
// built on the default descriptor and sent through `uvo_aq_send_cmd` unless the sideband
// path says otherwise.
#include "adapters/module7/uvo_fw_services.h"

#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_nvm.h"

namespace {

// Wraps firmware commands in plain functions. `Desc` prepares a descriptor, the function writes
// its parameters at fixed byte offsets from 16 up, and `Send` passes it to the admin queue. The
// reply comes back in the same descriptor, so results are read from it after the call, and output
// pointers are written only on success. The sideband access builds its own message instead, and
// the last readers use a register or the NVM, which has to be acquired before and released after
// reading.
constexpr uint64_t UVO_DBG_TRACE = 0x1;
constexpr uint16_t UVO_CGU_DEVICE_ID_SMA = 0x1592;
constexpr uint8_t UVO_TOPO_NODE_TYPE_CGU = 0x20;
constexpr uint8_t UVO_CGU_PART_NUMBER = 0x31;
constexpr uint16_t UVO_PORT_NIBBLE_MODULE = 0x129;
// A byte offset, used as it is in the flat read, unlike the pointer stored there.
constexpr uint32_t UVO_PORT_NIBBLE_SR_POINTER = 144;

// Descriptor with the opcode; the caller fills its parameters.
uvo_aq_desc Desc(uint16_t opcode)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    return desc;
}

// The descriptor is taken by reference because callers read the reply out of it afterwards.
// Commands without a data buffer leave the defaults.
int Send(uvo_hw* hw, uvo_aq_desc& desc, void* buf = nullptr, uint16_t size = 0, uvo_aq_desc** cd = nullptr)
{
    return uvo_aq_send_cmd(hw, &desc, buf, size, cd);
}

void PutNodeAddress(uvo_aq_desc& desc, const uvo_aqc_get_link_topo* node)
{
    // Copies just the address part from the start of the node structure, so the bytes after it are
    // free for the command's own parameters.
    std::memcpy(uvo_desc_byte(&desc, 16), node, sizeof(uvo_aqc_link_topo_addr));
}

// Does no range check: offset plus length must stay within the descriptor.
void PutBytes(uvo_aq_desc& desc, size_t offset, const void* data, size_t length)
{
    std::memcpy(uvo_desc_byte(&desc, offset), data, length);
}

// The 4-bit field of a logical port in a 32-bit word (ports 0-7).
int PortNibble(uint32_t value, uint8_t lport, uint8_t* nibble)
{
    // Beyond port 7 the shift would reach 32 bits, which is undefined for this type. For a value
    // of 0x4321, port 2 gives 0x3.
    if (lport >= 8) {
        return UVO_ERR_PARAM;
    }
    *nibble = static_cast<uint8_t>((value >> (4 * lport)) & 0xF);
    return UVO_SUCCESS;
}

}  // namespace

// ---- sideband ----

int uvo_sbq_access_reg_ex(uvo_hw* hw, uvo_sbq_msg_input* in, uint16_t flags, bool lock)
{
    // Builds the message by hand: device, opcode and two fixed bytes first, then the address in
    // two parts from byte 6. An opcode other than 0 counts as a write. On a read, `in` is also the
    // output, as its `data` member receives the register value.
    if (hw == nullptr || in == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t msg[UVO_SBQ_MSG_WRITE_LEN] = {};
    msg[0] = in->dest_dev;
    msg[2] = in->opcode;
    msg[3] = 0x40;
    msg[4] = 0x0F;
    std::memcpy(&msg[6], &in->msg_addr_low, sizeof(in->msg_addr_low));
    std::memcpy(&msg[8], &in->msg_addr_high, sizeof(in->msg_addr_high));
    const bool write = in->opcode != 0;
    // A read sends the shorter message; only a write carries data, from byte 12.
    uint16_t length = UVO_SBQ_MSG_READ_LEN;
    if (write) {
        std::memcpy(&msg[12], &in->data, sizeof(in->data));
        length = UVO_SBQ_MSG_WRITE_LEN;
    }
    // Zeroed rather than filled with the defaults, because the flags come from the caller.
    uvo_aq_desc desc{};
    desc.flags = flags;
    desc.opcode = uvo_aqc_opc_sbq_access;
    uvo_desc_put16(&desc, 16, length);
    // Devices without a sideband queue send the same message through the admin queue.
    uvo_ctl_q_info* cq = uvo_has_sideband_queue(hw) ? &hw->sbq : &hw->adminq;
    const int status = lock ? uvo_sq_send_cmd(hw, cq, &desc, msg, length, nullptr)
                            : uvo_sq_send_cmd_nolock(hw, cq, &desc, msg, length, nullptr);
    if (status == UVO_SUCCESS && !write) {
        // The reply overwrites the message buffer, and its data starts at byte 4, not at 12 where
        // a write puts it.
        std::memcpy(&in->data, &msg[4], sizeof(in->data));
    }
    return status;
}

int uvo_sbq_access_reg(uvo_hw* hw, uvo_sbq_msg_input* in, uint16_t flags)
{
    return uvo_sbq_access_reg_ex(hw, in, flags, true);
}

// ---- netlist ----

int uvo_aq_get_topo_node(uvo_hw* hw, uvo_aqc_get_link_topo* node, uint8_t* part_number, uint16_t* node_handle)
{
    // Queries one node of the topology. Both outputs are optional, so a caller may ask for the
    // part number alone.
    if (node == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_link_topo);
    PutBytes(desc, 16, node, sizeof(*node));
    if (Send(hw, desc) != UVO_SUCCESS) {
        // Whatever went wrong in sending is reported as this one code, so callers cannot tell the
        // causes apart.
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (node_handle != nullptr) {
        *node_handle = uvo_desc_get16(&desc, 20);
    }
    if (part_number != nullptr) {
        *part_number = uvo_desc_get8(&desc, 22);
    }
    return UVO_SUCCESS;
}

// Unlike the node query, this one also changes its input: the two pin bytes of the reply are
// written into `node`.
int uvo_aq_get_topo_pin(uvo_hw* hw, uvo_aqc_get_link_topo* node, uint16_t* node_handle)
{
    if (node == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_link_topo_pin);
    PutBytes(desc, 16, node, sizeof(*node));
    if (Send(hw, desc) != UVO_SUCCESS) {
        return UVO_ERR_NOT_SUPPORTED;
    }
    if (node_handle != nullptr) {
        *node_handle = uvo_desc_get16(&desc, 20);
    }
    node->pin[0] = uvo_desc_get8(&desc, 23);
    node->pin[1] = uvo_desc_get8(&desc, 24);
    return UVO_SUCCESS;
}

// Tries the indexes from 0 up and stops at the first command that fails, returning that error.
// `UVO_ERR_DOES_NOT_EXIST` therefore means that each index answered and none had the part number.
// `index` may be null when only presence matters.
int uvo_find_topo_node(uvo_hw* hw, uint8_t node_type, uint8_t part_number, uint8_t* index)
{
    for (uint8_t i = 0; i < UVO_TOPO_MAX_NODE_INDEX; ++i) {
        uvo_aqc_get_link_topo node{};
        node.addr.node_type_ctx = node_type;
        node.addr.index = i;
        uint8_t found = 0;
        const int status = uvo_aq_get_topo_node(hw, &node, &found, nullptr);
        if (status != UVO_SUCCESS) {
            return status;
        }
        if (found == part_number) {
            if (index != nullptr) {
                *index = i;
            }
            return UVO_SUCCESS;
        }
    }
    return UVO_ERR_DOES_NOT_EXIST;
}

// These presence checks turn a failed query into false as well, so false does not prove that the
// part is missing.
bool uvo_gnss_module_present(uvo_hw* hw) { return uvo_find_topo_node(hw, 11, 0x48, nullptr) == UVO_SUCCESS; }
bool uvo_topo_has_type10_node(uvo_hw* hw) { return uvo_find_topo_node(hw, 10, 0x47, nullptr) == UVO_SUCCESS; }
bool uvo_topo_has_type9_node(uvo_hw* hw)
{
    // Two part numbers are accepted for this type; the second scan runs only if the first finds
    // nothing.
    return uvo_find_topo_node(hw, 9, 0x31, nullptr) == UVO_SUCCESS ||
           uvo_find_topo_node(hw, 9, 0x30, nullptr) == UVO_SUCCESS;
}

// Only the one MAC type is supported. Other device IDs on it report variant 0 without asking the
// firmware; for the matching ID the variant is worked out from the node's handle.
int uvo_get_cgu_variant(uvo_hw* hw, uint8_t* variant)
{
    if (variant == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (hw->mac_type != UVO_MAC_SARVEL) {
        return UVO_ERR_DEVICE_NOT_SUPPORTED;
    }
    if (hw->device_id != UVO_CGU_DEVICE_ID_SMA) {
        *variant = 0;
        return UVO_SUCCESS;
    }
    // Zeroed, so the query goes to index 0 of this node type.
    uvo_aqc_get_link_topo node{};
    node.addr.node_type_ctx = UVO_TOPO_NODE_TYPE_CGU;
    uint8_t part = 0;
    uint16_t handle = 0;
    const int status = uvo_aq_get_topo_node(hw, &node, &part, &handle);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (part != UVO_CGU_PART_NUMBER) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    // Handle 2 becomes variant 0 and handle 3 variant 1; another handle is an error and leaves
    // `variant` unset.
    if (handle == 2 || handle == 3) {
        *variant = static_cast<uint8_t>(handle - 2);
        return UVO_SUCCESS;
    }
    return UVO_ERR_OUT_OF_RANGE;
}

bool uvo_cgu_variant_known(uvo_hw* hw)
{
    uint8_t variant = 0;
    return uvo_get_cgu_variant(hw, &variant) == UVO_SUCCESS;
}

// ---- I2C, GPIO, MDIO ----

int uvo_aq_read_i2c(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint16_t bus_addr, uint16_t reg_addr,
                    uint8_t params, uint8_t* data, uvo_aq_desc** cd)
{
    // `data` is required even if the length in `params` is 0. It must have room for the number of
    // bytes that the length bits of `params` ask for.
    if (node == nullptr || data == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_read_i2c);
    PutNodeAddress(desc, node);
    uvo_desc_put16(&desc, 22, reg_addr);
    uvo_desc_put8(&desc, 24, params);
    uvo_desc_put16(&desc, 26, bus_addr);
    const int status = Send(hw, desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS) {
        // At most 15 bytes, all within the reply's parameter bytes 16-31.
        std::memcpy(data, uvo_desc_byte(&desc, 16), params & UVO_AQC_I2C_DATA_SIZE_M);
    }
    return status;
}

int uvo_aq_write_i2c(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint16_t bus_addr, uint16_t reg_addr,
                     uint8_t params, const uint8_t* data, uvo_aq_desc** cd)
{
    // The length travels inside `params`, so the check has to mask it out first. A null `data` is
    // fine for a write of length 0.
    const uint8_t length = params & UVO_AQC_I2C_DATA_SIZE_M;
    if (node == nullptr || length > UVO_AQC_I2C_WRITE_MAX || (length != 0 && data == nullptr)) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_write_i2c);
    PutNodeAddress(desc, node);
    uvo_desc_put16(&desc, 22, reg_addr);
    uvo_desc_put8(&desc, 24, params);
    uvo_desc_put16(&desc, 26, bus_addr);
    if (length != 0) {
        // Data starts at byte 28, which leaves four bytes up to the end of the descriptor; this is
        // why writes are limited more tightly than reads.
        PutBytes(desc, 28, data, length);
    }
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_set_gpio(uvo_hw* hw, uint16_t ctrl_handle, uint8_t pin, bool value, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_gpio);
    uvo_desc_put16(&desc, 16, ctrl_handle);
    uvo_desc_put8(&desc, 18, pin);
    uvo_desc_put8(&desc, 19, value ? 1 : 0);
    return Send(hw, desc, nullptr, 0, cd);
}

// Uses the same layout as the setter, with the level coming back in byte 19. Any nonzero byte
// reads as true.
int uvo_aq_get_gpio(uvo_hw* hw, uint16_t ctrl_handle, uint8_t pin, bool* value, uvo_aq_desc** cd)
{
    if (value == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_gpio);
    uvo_desc_put16(&desc, 16, ctrl_handle);
    uvo_desc_put8(&desc, 18, pin);
    const int status = Send(hw, desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS) {
        *value = uvo_desc_get8(&desc, 19) != 0;
    }
    return status;
}

namespace {

// Shared by the MDIO read and write. The caller owns the descriptor, since the read has to fetch
// its result from it afterwards. A null `value` means there is nothing to write.
int MdioCommand(uvo_hw* hw, uint16_t opcode, const uvo_aqc_get_link_topo* node, uint8_t mdio_addr, bool clause45,
                uint16_t reg, uvo_aq_desc& desc, uvo_aq_desc** cd, const uint16_t* value)
{
    // The address is bounded because it shares a byte with the clause flag.
    if (node == nullptr || mdio_addr > UVO_AQC_MDIO_MAX_ADDR) {
        return UVO_ERR_PARAM;
    }
    desc = Desc(opcode);
    PutNodeAddress(desc, node);
    // Address 3 is sent as 0x43 with clause 45 and as 0x23 without.
    uvo_desc_put8(&desc, 22, static_cast<uint8_t>(mdio_addr | (clause45 ? 0x40 : 0x20)));
    uvo_desc_put16(&desc, 24, reg);
    if (value != nullptr) {
        uvo_desc_put16(&desc, 26, *value);
    }
    return Send(hw, desc, nullptr, 0, cd);
}

}  // namespace

int uvo_aq_read_mdio(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint8_t mdio_addr, bool clause45,
                     uint16_t reg, uint16_t* value, uvo_aq_desc** cd)
{
    uvo_debug(hw, UVO_DBG_TRACE, "%s\n", "uvo_aq_read_mdio");
    if (value == nullptr) {
        return UVO_ERR_PARAM;
    }
    // Left unset here: `MdioCommand` fills it once its arguments pass, and it is read only on
    // success.
    uvo_aq_desc desc;
    const int status = MdioCommand(hw, uvo_aqc_opc_read_mdio, node, mdio_addr, clause45, reg, desc, cd, nullptr);
    if (status == UVO_SUCCESS) {
        *value = uvo_desc_get16(&desc, 26);
    }
    return status;
}

int uvo_aq_write_mdio(uvo_hw* hw, const uvo_aqc_get_link_topo* node, uint8_t mdio_addr, bool clause45,
                      uint16_t reg, uint16_t value, uvo_aq_desc** cd)
{
    uvo_debug(hw, UVO_DBG_TRACE, "%s\n", "uvo_aq_write_mdio");
    uvo_aq_desc desc;
    return MdioCommand(hw, uvo_aqc_opc_write_mdio, node, mdio_addr, clause45, reg, desc, cd, &value);
}

// ---- clock generation unit and PHY clock outputs ----

int uvo_aq_cfg_cgu_err(uvo_hw* hw, bool ena_event_report, bool ena_err_report, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_cfg_cgu_err);
    // The bits are inverted and switch reports off: both enabled sends 0x0, both disabled sends
    // 0x3.
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>((ena_event_report ? 0 : 0x1) | (ena_err_report ? 0 : 0x2)));
    return Send(hw, desc, nullptr, 0, cd);
}

// The buffer carries no size of its own, so it must hold at least `UVO_CGU_ABILITIES_LEN` bytes.
int uvo_aq_get_cgu_abilities(uvo_hw* hw, void* abilities, uvo_aq_desc** cd)
{
    if (abilities == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cgu_abilities);
    return Send(hw, desc, abilities, UVO_CGU_ABILITIES_LEN, cd);
}

namespace {

// Input and output pins share this layout and differ in the opcode alone.
int SetPinConfig(uvo_hw* hw, uint16_t opcode, uint8_t pin, uint8_t flags1, uint8_t flags2, uint32_t freq,
                 int32_t phase_delay)
{
    uvo_aq_desc desc = Desc(opcode);
    uvo_desc_put8(&desc, 16, pin);
    uvo_desc_put8(&desc, 17, flags1);
    uvo_desc_put8(&desc, 18, flags2);
    uvo_desc_put32(&desc, 20, freq);
    // The signed delay is sent as its two's complement bits, so -1 goes out as 0xFFFFFFFF.
    uvo_desc_put32(&desc, 24, static_cast<uint32_t>(phase_delay));
    return Send(hw, desc);
}

}  // namespace

int uvo_aq_set_input_pin_cfg(uvo_hw* hw, uint8_t input, uint8_t flags1, uint8_t flags2, uint32_t freq,
                             int32_t phase_delay)
{
    return SetPinConfig(hw, uvo_aqc_opc_set_cgu_input_config, input, flags1, flags2, freq, phase_delay);
}

// Hands back the raw parameter area: `reply` needs 16 bytes, and its byte 0 is descriptor byte 16.
int uvo_aq_get_input_pin_cfg(uvo_hw* hw, uint8_t input, uint8_t* reply)
{
    if (reply == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cgu_input_config);
    uvo_desc_put8(&desc, 16, input);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        std::memcpy(reply, uvo_desc_byte(&desc, 16), 16);
    }
    return status;
}

int uvo_aq_set_output_pin_cfg(uvo_hw* hw, uint8_t output, uint8_t flags1, uint8_t flags2, uint32_t freq,
                              int32_t phase_delay)
{
    return SetPinConfig(hw, uvo_aqc_opc_set_cgu_output_config, output, flags1, flags2, freq, phase_delay);
}

// Each output is optional. The reply is not laid out like the setter's request: byte 18 holds the
// source selection instead of the second flags, and byte 24 the source frequency instead of the
// phase delay.
int uvo_aq_get_output_pin_cfg(uvo_hw* hw, uint8_t output, uint8_t* flags, uint8_t* src_sel, uint32_t* freq,
                              uint32_t* src_freq)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cgu_output_config);
    uvo_desc_put8(&desc, 16, output);
    const int status = Send(hw, desc);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (flags != nullptr) {
        *flags = uvo_desc_get8(&desc, 17);
    }
    if (src_sel != nullptr) {
        *src_sel = uvo_desc_get8(&desc, 18);
    }
    if (freq != nullptr) {
        *freq = uvo_desc_get32(&desc, 20);
    }
    if (src_freq != nullptr) {
        *src_freq = uvo_desc_get32(&desc, 24);
    }
    return UVO_SUCCESS;
}

int uvo_aq_get_cgu_dpll_status(uvo_hw* hw, uint8_t dpll_num, uint8_t* ref_state, uint16_t* dpll_state,
                               int64_t* phase_offset, uint8_t* eec_mode)
{
    // All four outputs are required, so the values below can be stored without further checks.
    if (ref_state == nullptr || dpll_state == nullptr || phase_offset == nullptr || eec_mode == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cgu_dpll_status);
    uvo_desc_put8(&desc, 16, dpll_num);
    const int status = Send(hw, desc);
    if (status != UVO_SUCCESS) {
        return status;
    }
    *ref_state = uvo_desc_get8(&desc, 17);
    *dpll_state = uvo_desc_get16(&desc, 18);
    // A 48-bit signed value: high dword then low dword, sign bit 47.
    const uint64_t raw = static_cast<uint64_t>(uvo_desc_get32(&desc, 20)) << 32 | uvo_desc_get32(&desc, 24);
    // Moves sign bit 47 up to bit 63 and back down, which copies it into the upper bits. High
    // dword 0x0000FFFF with low dword 0xFFFFFC18 becomes -1000, stored as -1 after the division
    // below. That division cuts toward zero, so -1500 also gives -1.
    const int64_t value = static_cast<int64_t>(raw << 16) >> 16;
    *phase_offset = value / 1000;
    *eec_mode = uvo_desc_get8(&desc, 28);
    return UVO_SUCCESS;
}

// Note the gaps: the configuration goes into byte 19, not 18, and the mode into byte 28, the same
// byte the status query reads it from.
int uvo_aq_set_cgu_dpll_config(uvo_hw* hw, uint8_t dpll_num, uint8_t ref_state, uint8_t config, uint8_t eec_mode)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_cgu_dpll_config);
    uvo_desc_put8(&desc, 16, dpll_num);
    uvo_desc_put8(&desc, 17, ref_state);
    uvo_desc_put8(&desc, 19, config);
    uvo_desc_put8(&desc, 28, eec_mode);
    return Send(hw, desc);
}

int uvo_aq_set_cgu_ref_prio(uvo_hw* hw, uint8_t dpll_num, uint8_t ref_idx, uint8_t ref_priority)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_cgu_ref_prio);
    uvo_desc_put8(&desc, 16, dpll_num);
    uvo_desc_put8(&desc, 17, ref_idx);
    uvo_desc_put8(&desc, 18, ref_priority);
    return Send(hw, desc);
}

// Mirrors the setter, with the priority in byte 18 of the reply.
int uvo_aq_get_cgu_ref_prio(uvo_hw* hw, uint8_t dpll_num, uint8_t ref_idx, uint8_t* ref_prio)
{
    if (ref_prio == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cgu_ref_prio);
    uvo_desc_put8(&desc, 16, dpll_num);
    uvo_desc_put8(&desc, 17, ref_idx);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *ref_prio = uvo_desc_get8(&desc, 18);
    }
    return status;
}

int uvo_aq_get_cgu_info(uvo_hw* hw, uint32_t* cgu_id, uint32_t* cgu_cfg_ver, uint32_t* cgu_fw_ver)
{
    // All three values are required; there is no way to ask for just one.
    if (cgu_id == nullptr || cgu_cfg_ver == nullptr || cgu_fw_ver == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_cgu_info);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *cgu_id = uvo_desc_get32(&desc, 16);
        *cgu_cfg_ver = uvo_desc_get32(&desc, 20);
        *cgu_fw_ver = uvo_desc_get32(&desc, 24);
    }
    return status;
}

// The length is not sent to the firmware. It only sets how much of the 16-byte reply is copied, so
// a length of 0 still runs the command.
int uvo_aq_read_cgu_reg(uvo_hw* hw, uint16_t addr, uint8_t len, uint8_t* data)
{
    if (len > 16 || (len != 0 && data == nullptr)) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_read_cgu_reg);
    uvo_desc_put16(&desc, 16, addr);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS && len != 0) {
        std::memcpy(data, uvo_desc_byte(&desc, 16), len);
    }
    return status;
}

int uvo_aq_write_cgu_reg(uvo_hw* hw, uint16_t addr, uint8_t len, const uint8_t* data)
{
    // The limit is lower than for reading, because length and data share the descriptor with the
    // address: seven bytes from offset 19 end at byte 25.
    if (len > 7 || (len != 0 && data == nullptr)) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_write_cgu_reg);
    uvo_desc_put16(&desc, 16, addr);
    uvo_desc_put8(&desc, 18, len);
    if (len != 0) {
        PutBytes(desc, 19, data, len);
    }
    return Send(hw, desc);
}

// `freq` goes both ways: the requested frequency on entry, the one in the reply on success. On
// failure it keeps the request.
int uvo_aq_set_phy_rec_clk_out(uvo_hw* hw, uint8_t phy_output, uint8_t flags, uint32_t* freq)
{
    if (freq == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_phy_rec_clk_out);
    uvo_desc_put8(&desc, 16, phy_output);
    // The query below carries the port in this byte; setting sends a constant there.
    uvo_desc_put8(&desc, 17, 0xFF);
    uvo_desc_put8(&desc, 18, flags);
    uvo_desc_put32(&desc, 20, *freq);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *freq = uvo_desc_get32(&desc, 20);
    }
    return status;
}

// `port` is also an input: its value is sent along, so it must be set before the call.
int uvo_aq_get_phy_rec_clk_out(uvo_hw* hw, uint8_t phy_output, uint8_t* port, uint8_t* flags, uint32_t* freq)
{
    if (port == nullptr || flags == nullptr || freq == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_phy_rec_clk_out);
    uvo_desc_put8(&desc, 16, phy_output);
    uvo_desc_put8(&desc, 17, *port);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *port = uvo_desc_get8(&desc, 17);
        *flags = uvo_desc_get8(&desc, 18);
        *freq = uvo_desc_get32(&desc, 20);
    }
    return status;
}

int uvo_aq_get_0632(uvo_hw* hw, uint8_t arg0, uint8_t arg1, uint8_t* reply)
{
    // `reply` must have room for 8 bytes, taken from the start of the parameter area.
    if (reply == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_0632);
    uvo_desc_put8(&desc, 16, arg0);
    uvo_desc_put8(&desc, 17, arg1);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        std::memcpy(reply, uvo_desc_byte(&desc, 16), 8);
    }
    return status;
}

// ---- module EEPROM and topology-device NVM ----

int uvo_aq_sff_eeprom(uvo_hw* hw, uint16_t lport, uint8_t bus_addr, uint16_t mem_addr, uint8_t page, uint8_t bank,
                      uint8_t* data, uint8_t length, bool write, uvo_aq_desc** cd)
{
    // `mem_addr` is 16 bits wide, but values above 0xFF are refused. `data` is the source when
    // writing and the destination when reading.
    if (data == nullptr || mem_addr > 0xFF) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_sff_eeprom);
    // Assigned, not ORed, so this replaces the flags that the default fill had set.
    desc.flags = UVO_AQ_FLAG_RD;
    // The port number is split: its low eight bits go here and bit 8 into the next byte.
    uvo_desc_put8(&desc, 16, static_cast<uint8_t>(lport));
    uvo_desc_put8(&desc, 17, static_cast<uint8_t>((lport >> 8) & 0x1));
    // Packs three values into one word: the bus address without its lowest bit, the bank in bits
    // 11 and 12, and the write mark in bit 15. Bus address 0xA0 with bank 1 gives 0x0850, and
    // 0x8850 for a write. Bank bits that do not fit are cut off.
    uint16_t address = static_cast<uint16_t>(((bank << 11) & 0x1800) | (bus_addr >> 1));
    if (write) {
        address |= 0x8000;
    }
    uvo_desc_put16(&desc, 18, address);
    uvo_desc_put16(&desc, 20, mem_addr);
    uvo_desc_put8(&desc, 23, page);
    return Send(hw, desc, data, length, cd);
}

int uvo_aq_prog_topo_dev_nvm(uvo_hw* hw, const uint8_t* device, uvo_aq_desc** cd)
{
    // `device` points to at least 4 bytes that identify the device; they are copied as they are.
    if (device == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_prog_topo_dev_nvm);
    PutBytes(desc, 16, device, 4);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_read_topo_dev_nvm(uvo_hw* hw, const uint8_t* device, uint32_t start_address, uint8_t* data,
                             uint32_t length, uvo_aq_desc** cd)
{
    // A single call reads 1 to 8 bytes, so a longer range has to be read in steps by moving
    // `start_address`.
    if (device == nullptr || data == nullptr || length == 0 || length > 8) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_read_topo_dev_nvm);
    desc.datalen = static_cast<uint16_t>(length);
    PutBytes(desc, 16, device, 4);
    uvo_desc_put32(&desc, 20, start_address);
    return Send(hw, desc, data, static_cast<uint16_t>(length), cd);
}

// ---- alternate RAM ----

int uvo_aq_alternate_write(uvo_hw* hw, uint32_t reg_addr0, uint32_t reg_val0, uint32_t reg_addr1,
                           uint32_t reg_val1)
{
    // Writes two registers with one command, as address and value pairs in the four parameter
    // dwords.
    uvo_aq_desc desc = Desc(uvo_aqc_opc_write_alt_direct);
    uvo_desc_put32(&desc, 16, reg_addr0);
    uvo_desc_put32(&desc, 20, reg_val0);
    uvo_desc_put32(&desc, 24, reg_addr1);
    uvo_desc_put32(&desc, 28, reg_val1);
    return Send(hw, desc);
}

// The second register is always part of the request, even when `reg_val1` is null; its value is
// then dropped. The values come back in the slots where the write command sends them.
int uvo_aq_alternate_read(uvo_hw* hw, uint32_t reg_addr0, uint32_t* reg_val0, uint32_t reg_addr1,
                          uint32_t* reg_val1)
{
    if (reg_val0 == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_read_alt_direct);
    uvo_desc_put32(&desc, 16, reg_addr0);
    uvo_desc_put32(&desc, 24, reg_addr1);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *reg_val0 = uvo_desc_get32(&desc, 20);
        if (reg_val1 != nullptr) {
            *reg_val1 = uvo_desc_get32(&desc, 28);
        }
    }
    return status;
}

// Byte 16 has two roles: the mode on the way out, and in the reply flags of which bit 1 says that
// a reset is needed.
int uvo_aq_alternate_write_done(uvo_hw* hw, uint8_t bios_mode, bool* reset_needed)
{
    if (reset_needed == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_done_alt_write);
    uvo_desc_put8(&desc, 16, bios_mode);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *reset_needed = (uvo_desc_get8(&desc, 16) & 0x2) != 0;
    }
    return status;
}

int uvo_aq_alternate_clear(uvo_hw* hw)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_clear_port_alt_write);
    return Send(hw, desc);
}

// ---- debug dump, manageability, LLDP, PF context, misc ----

int uvo_aq_get_fw_dump_data(uvo_hw* hw, uint16_t cluster_id, uint16_t table_id, uint32_t start, void* buf,
                            uint16_t buf_len, uint16_t* ret_buf_size, uint16_t* ret_next_cluster,
                            uint16_t* ret_next_table, uint32_t* ret_next_index, uvo_aq_desc** cd)
{
    if (buf == nullptr || buf_len == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_fw_dump_data);
    uvo_desc_put16(&desc, 16, cluster_id);
    uvo_desc_put16(&desc, 18, table_id);
    uvo_desc_put32(&desc, 20, start);
    const int status = Send(hw, desc, buf, buf_len, cd);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (ret_buf_size != nullptr) {
        *ret_buf_size = desc.datalen;
    }
    if (ret_next_cluster != nullptr) {
        *ret_next_cluster = uvo_desc_get16(&desc, 16);
    }
    if (ret_next_table != nullptr) {
        *ret_next_table = uvo_desc_get16(&desc, 18);
    }
    if (ret_next_index != nullptr) {
        *ret_next_index = uvo_desc_get32(&desc, 20);
    }
    return UVO_SUCCESS;
}

// The two results are the two halves of the parameter area, bytes 16 to 23 and 24 to 31, copied
// without interpretation.
int uvo_aq_get_mgblty_error_code_resp(uvo_hw* hw, uint8_t arg, uint64_t* first, uint64_t* second)
{
    uvo_debug(hw, UVO_DBG_TRACE, "%s\n", "uvo_aq_get_mgblty_error_code_resp");
    if (first == nullptr || second == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_get_mgblty_error_code);
    uvo_desc_put8(&desc, 16, arg);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        std::memcpy(first, uvo_desc_byte(&desc, 16), sizeof(*first));
        std::memcpy(second, uvo_desc_byte(&desc, 24), sizeof(*second));
    }
    return status;
}

int uvo_aq_set_lldp_mib(uvo_hw* hw, uint8_t mib_type, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (buf == nullptr || buf_size == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_lldp_mib);
    // ORed in, so the default flags remain.
    desc.flags |= UVO_AQ_FLAG_RD;
    desc.datalen = buf_size;
    uvo_desc_put8(&desc, 16, mib_type);
    // The size is given twice, as the descriptor's data length and again as a parameter of the
    // command.
    uvo_desc_put16(&desc, 18, buf_size);
    return Send(hw, desc, buf, buf_size, cd);
}

int uvo_aq_lldp_0a0a(uvo_hw* hw, bool flag, uint8_t arg, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_0a0a);
    // Inverted on the wire: true sends 0 and false sends 1.
    uvo_desc_put8(&desc, 16, flag ? 0 : 1);
    uvo_desc_put8(&desc, 18, arg);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_lldp_0a0b(uvo_hw* hw, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_lldp_0a0b);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_set_pf_context(uvo_hw* hw, uint8_t pf_id, uvo_aq_desc** cd)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_set_pf_context);
    uvo_desc_put8(&desc, 16, pf_id);
    return Send(hw, desc, nullptr, 0, cd);
}

int uvo_aq_cmd_02a4(uvo_hw* hw)
{
    uvo_aq_desc desc = Desc(uvo_aqc_opc_cmd_02a4);
    return Send(hw, desc);
}

// Sends nothing when the queue is not alive. The result of the command is dropped, so callers
// never learn whether it worked.
void uvo_aq_cmd_0110_if_alive(uvo_hw* hw)
{
    if (!uvo_check_sq_alive(hw, &hw->adminq)) {
        return;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_cmd_0110);
    uvo_desc_put8(&desc, 16, 2);
    Send(hw, desc);
}

// Writing and reading share one opcode; byte 16 tells them apart, 0 for a write and 1 for a read.
// The index is checked before anything is sent.
int uvo_aq_write_indexed_0c90(uvo_hw* hw, uint8_t index, uint32_t value)
{
    if (index > UVO_AQC_0C90_MAX_INDEX) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_indexed_0c90);
    uvo_desc_put8(&desc, 16, 0);
    uvo_desc_put8(&desc, 17, index);
    uvo_desc_put32(&desc, 20, value);
    return Send(hw, desc);
}

// The index is checked before the pointer, so a call with both wrong reports the range error.
int uvo_aq_read_indexed_0c90(uvo_hw* hw, uint8_t index, uint32_t* value)
{
    if (index > UVO_AQC_0C90_MAX_INDEX) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    if (value == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc = Desc(uvo_aqc_opc_indexed_0c90);
    uvo_desc_put8(&desc, 16, 1);
    uvo_desc_put8(&desc, 17, index);
    const int status = Send(hw, desc);
    if (status == UVO_SUCCESS) {
        *value = uvo_desc_get32(&desc, 20);
    }
    return status;
}

// ---- readers ----

uint32_t uvo_get_fw_state(uvo_hw* hw)
{
    const uint32_t value = uvo_rd32(hw, UVO_FW_STATE_REGISTER);
    // The lowest set bit wins: 0x1 gives 1, 0x2 gives 2, 0x4 gives 3, and a value of 0x6 still
    // gives 2. With none of the three bits set the result is 0.
    return (value & 0x1) ? 1 : (value & 0x2) ? 2 : (value & 0x4) ? 3 : 0;
}

// Fetches one 32-bit word from an NVM module and returns the four bits that belong to the port.
int uvo_read_port_nibble_module(uvo_hw* hw, uint8_t lport, uint8_t* nibble)
{
    if (nibble == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uint32_t value = 0;
    status = uvo_aq_read_nvm(hw, UVO_PORT_NIBBLE_MODULE, 2, sizeof(value), &value, true, false, nullptr);
    // Released before the status is looked at, so a failed read does not keep the NVM locked.
    uvo_release_nvm(hw);
    return status != UVO_SUCCESS ? status : PortNibble(value, lport, nibble);
}

// Gets the same kind of word by following a pointer: first the pointer, then a length inside the
// area it names, then the value that lies beyond that length. Each read runs only if the one
// before succeeded, and all share one acquisition of the NVM.
int uvo_read_port_nibble_sr(uvo_hw* hw, uint8_t lport, uint8_t* nibble)
{
    if (nibble == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    int status = uvo_acquire_nvm(hw, UVO_RES_READ);
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The flat read takes its length through a pointer, so it gets a local copy and the constant
    // sizes can be passed by value.
    auto read = [hw](uint32_t offset, void* data, uint32_t size) {
        uint32_t length = size;
        return uvo_read_flat_nvm(hw, offset, &length, static_cast<uint8_t*>(data), false);
    };
    // Starts at 0, so the base below is computed from a defined value even when the read fails; it
    // is not used in that case.
    uint16_t pointer = 0;
    uint16_t length = 0;
    uint32_t value = 0;
    status = read(UVO_PORT_NIBBLE_SR_POINTER, &pointer, sizeof(pointer));
    // Bit 15 counts the pointer in 4 KB sectors, else in words.
    const uint32_t base = (pointer & 0x8000) ? (pointer & 0x7FFFu) * 4096u : pointer * 2u;
    if (status == UVO_SUCCESS) {
        // Pointer 0x0100 gives base 512, and 0x8002 gives 2 * 4096 = 8192. The length word is 70
        // bytes into the area.
        status = read(base + 70, &length, sizeof(length));
    }
    if (status == UVO_SUCCESS) {
        // Skips the length word itself, hence 72, and then as many words as it counts. With base
        // 512 and a length of 4 the value is read at 512 + 8 + 72 = 592.
        status = read(base + 2u * length + 72, &value, sizeof(value));
    }
    uvo_release_nvm(hw);
    return status != UVO_SUCCESS ? status : PortNibble(value, lport, nibble);
}

void uvo_reduce_caps(uvo_hw* hw)
{
    // The capability records keep who the functions are; every count is set anew.
    const uint32_t dev_valid = hw->dev_caps.common_cap.valid_functions;
    // These values have to be saved before the two structures are reset below, or they would be
    // lost.
    const uint32_t func_valid = hw->func_caps.common_cap.valid_functions;
    const uint32_t num_funcs = hw->dev_caps.num_funcs;
    const uint32_t num_lports = hw->dev_caps.num_lports;
    const uint32_t ena_lports = hw->dev_caps.ena_lports;
    // Clears every capability, including ones not set again further down; whatever must survive
    // has to be in the saved list.
    hw->dev_caps = uvo_hw_dev_caps{};
    hw->func_caps = uvo_hw_func_caps{};
    hw->dev_caps.common_cap.valid_functions = dev_valid;
    hw->func_caps.common_cap.valid_functions = func_valid;
    hw->dev_caps.num_funcs = num_funcs;
    hw->dev_caps.num_lports = num_lports;
    hw->dev_caps.ena_lports = ena_lports;

    uvo_hw_common_caps& func = hw->func_caps.common_cap;
    if (hw->switch_mode) {
        const uint32_t ports = hw->port_count;
        // With 4 ports the function gets 4 VSIs, 70 queues each way and 76 vectors, or in
        // `qvlo_mode` 4 queues and 10 vectors. Either way there are six more vectors than queues.
        hw->func_caps.guar_num_vsi = ports;
        func.num_rxq = func.num_txq = hw->qvlo_mode ? ports : ports + 66;
        func.num_msix_vectors = hw->qvlo_mode ? ports + 6 : ports + 72;
    } else {
        // Outside `switch_mode` the function is cut to the minimum of one VSI and one queue pair,
        // with two vectors.
        hw->func_caps.guar_num_vsi = 1;
        func.num_rxq = 1;
        func.num_txq = 1;
        func.num_msix_vectors = 2;
    }
    uvo_hw_common_caps& dev = hw->dev_caps.common_cap;
    // The device totals follow the same minimum for each function: 4 functions make 4 queues each
    // way and 8 vectors. They do not depend on `switch_mode`.
    dev.num_rxq = dev.num_txq = num_funcs;
    dev.num_msix_vectors = 2 * num_funcs;
}

// The virtual function's family code: its parameter set-up and the VF message set. A
// message whose reply is not examined is posted and its 16-word reply read and dropped;
// the reset, the address and the promiscuous request look at theirs.
#include "adapters/module0/gemra_vf.h"

#include <array>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t CTRL_RST = 1u << 26;
constexpr uint32_t STATUS_FD = 1u << 0;
constexpr uint32_t STATUS_LU = 1u << 1;
constexpr uint32_t STATUS_SPEED_100 = 1u << 6;
constexpr uint32_t STATUS_SPEED_1000 = 1u << 7;
constexpr uint32_t RESET_CHECKS = 200;
constexpr uint32_t RESET_CHECK_US = 5;
constexpr uint32_t RESET_REPLY_MS = 10;
constexpr uint16_t RESET_REPLY_WORDS = 3;
constexpr uint16_t MAC_REPLY_WORDS = 3;
constexpr uint16_t HASH_BITS = 12;
constexpr uint16_t FULL_DUPLEX = 2;
constexpr uint16_t HALF_DUPLEX = 1;

using MESSAGE = std::array<uint32_t, GEMRA_VFMAILBOX_SIZE>;

void CopyAddress(const uint32_t* words, uint8_t* address)
{
    for (uint32_t byte = 0; byte < 6; byte++) {
        address[byte] = static_cast<uint8_t>(words[byte / 4] >> (8 * (byte % 4)));
    }
}

}  // namespace

// Posts the message; when that worked, reads a whole reply into a scratch buffer and
// drops it.
void gemra_write_msg_read_ack(gemra_hw* hw, uint32_t* msg, uint16_t size)
{
    if (gemra_write_posted_mbx(hw, msg, size, 0) == GEMRA_SUCCESS) {
        MESSAGE reply{};
        gemra_read_posted_mbx(hw, reply.data(), GEMRA_VFMAILBOX_SIZE, 0);
    }
}

int32_t gemra_init_function_pointers_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->mac.ops.init_params = gemra_init_mac_params_vf;
    hw->nvm.ops.init_params = gemra_init_nvm_params_vf;
    hw->phy.ops.init_params = gemra_init_phy_params_vf;
    hw->mbx.ops.init_params = gemra_init_mbx_params_vf;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_mac_params_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    mac.arc_subsystem_valid = false;
    mac.asf_firmware_present = false;
    hw->phy.media_type = gemra_media_type_unknown;
    mac.adaptive_ifs = false;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 1;
    gemra_mac_operations& ops = mac.ops;
    ops.get_bus_info = gemra_get_bus_info_pcie_vf;
    ops.reset_hw = gemra_reset_hw_vf;
    ops.init_hw = gemra_init_hw_vf;
    ops.setup_link = gemra_setup_link_vf;
    ops.check_for_link = gemra_check_for_link_vf;
    ops.get_link_up_info = gemra_get_link_up_info_vf;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_vf;
    ops.rar_set = gemra_rar_set_vf;
    ops.read_mac_addr = gemra_read_mac_addr_vf;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->nvm.type = gemra_nvm_none;
    hw->nvm.ops.acquire = gemra_acquire_vf;
    hw->nvm.ops.release = gemra_release_vf;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->phy.type = gemra_phy_vf;
    hw->phy.ops.acquire = gemra_acquire_vf;
    hw->phy.ops.release = gemra_release_vf;
    return GEMRA_SUCCESS;
}

// A VF never owns the PHY or the NVM.
int32_t gemra_acquire_vf(gemra_hw*)
{
    GEMRA_TRACE();
    return GEMRA_ERR_PHY;
}

void gemra_release_vf(gemra_hw*) { GEMRA_TRACE(); }

int32_t gemra_setup_link_vf(gemra_hw*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}

int32_t gemra_get_bus_info_pcie_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->bus.type = gemra_bus_type_reserved;
    hw->bus.speed = gemra_bus_speed_2500;
    return GEMRA_SUCCESS;
}

int32_t gemra_get_link_up_info_vf(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    const uint32_t status = GEMRA_READ_REG(hw, GEMRA_STATUS);
    if ((status & STATUS_SPEED_1000) != 0) {
        *speed = 1000;
        GEMRA_DEBUG("%s: 1000 Mbs, ", __func__);
    } else if ((status & STATUS_SPEED_100) != 0) {
        *speed = 100;
        GEMRA_DEBUG("%s: 100 Mbs, ", __func__);
    } else {
        *speed = 10;
        GEMRA_DEBUG("%s: 10 Mbs, ", __func__);
    }
    if ((status & STATUS_FD) != 0) {
        *duplex = FULL_DUPLEX;
        GEMRA_DEBUG("%s: Full Duplex\n", __func__);
    } else {
        *duplex = HALF_DUPLEX;
        GEMRA_DEBUG("%s: Half Duplex\n", __func__);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_check_for_link_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    // A reset of the PF, or a mailbox that gave up, means the link must be looked at again.
    if (gemra_check_for_rst(hw, 0) == GEMRA_SUCCESS || hw->mbx.timeout == 0) {
        mac.get_link_status = true;
    }
    if (!mac.get_link_status) {
        return GEMRA_SUCCESS;
    }
    if ((GEMRA_READ_REG(hw, GEMRA_STATUS) & STATUS_LU) == 0) {
        return GEMRA_SUCCESS;
    }
    // A collision with the PF's own use of the buffer is tried again at the next call.
    uint32_t word = 0;
    if (hw->mbx.ops.read == nullptr || hw->mbx.ops.read(hw, &word, 1, 0) != GEMRA_SUCCESS) {
        return GEMRA_SUCCESS;
    }
    if ((word & GEMRA_VT_MSGTYPE_CTS) == 0) {
        return (word & GEMRA_VT_MSGTYPE_NACK) != 0 ? GEMRA_ERR_MAC_INIT : GEMRA_SUCCESS;
    }
    if (hw->mbx.timeout == 0) {
        return GEMRA_ERR_MAC_INIT;
    }
    mac.get_link_status = false;
    return GEMRA_SUCCESS;
}

int32_t gemra_reset_hw_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("%s: Issuing a function level reset to MAC\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_RST);
    // The reset indication shows while the PF finishes its part; it must go away.
    bool settled = false;
    for (uint32_t check = 0; check < RESET_CHECKS && !settled; check++) {
        settled = gemra_check_for_rst(hw, 0) != GEMRA_SUCCESS;
        if (!settled) {
            usec_delay(RESET_CHECK_US);
        }
    }
    if (!settled) {
        return GEMRA_ERR_MAC_INIT;
    }
    hw->mbx.timeout = GEMRA_VF_MBX_INIT_TIMEOUT;
    MESSAGE message{GEMRA_VF_RESET};
    gemra_write_posted_mbx(hw, message.data(), 1, 0);
    msec_delay(RESET_REPLY_MS);
    const int32_t status = gemra_read_posted_mbx(hw, message.data(), RESET_REPLY_WORDS, 0);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (message[0] != (GEMRA_VT_MSGTYPE_ACK | GEMRA_VF_RESET)) {
        return GEMRA_ERR_MAC_INIT;
    }
    CopyAddress(&message[1], hw->mac.perm_addr);
    return GEMRA_SUCCESS;
}

int32_t gemra_init_hw_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_rar_set_vf(hw, hw->mac.addr, 0);
    return GEMRA_SUCCESS;
}

int32_t gemra_read_mac_addr_vf(gemra_hw* hw)
{
    GEMRA_TRACE();
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
    return GEMRA_SUCCESS;
}

// The index plays no part: a VF has one address, which its PF may refuse.
int32_t gemra_rar_set_vf(gemra_hw* hw, const uint8_t* addr, uint32_t)
{
    GEMRA_TRACE();
    MESSAGE message{GEMRA_VF_SET_MAC_ADDR};
    std::memcpy(&message[1], addr, 6);
    int32_t status = gemra_write_posted_mbx(hw, message.data(), MAC_REPLY_WORDS, 0);
    if (status == GEMRA_SUCCESS) {
        status = gemra_read_posted_mbx(hw, message.data(), MAC_REPLY_WORDS, 0);
    }
    if (status == GEMRA_SUCCESS && (message[0] & ~GEMRA_VT_MSGTYPE_CTS) == (GEMRA_VT_MSGTYPE_NACK | GEMRA_VF_SET_MAC_ADDR)) {
        gemra_read_mac_addr_vf(hw);
    }
    return status;
}

uint32_t gemra_hash_mc_addr_vf(gemra_hw* hw, const uint8_t* addr)
{
    GEMRA_TRACE();
    const uint32_t mask = uint32_t{hw->mac.mta_reg_count} * 32 - 1;
    uint32_t shift = 0;
    for (uint32_t rest = mask; rest > 0xFF; rest >>= 1) {
        shift++;
    }
    return mask & ((addr[4] >> (8 - shift)) | (uint32_t{addr[5]} << shift));
}

void gemra_update_mc_addr_list_vf(gemra_hw* hw, uint8_t* list, uint32_t count)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("%s: MC Addr Count = %d\n", __func__, count);
    MESSAGE message{};
    uint32_t used = count;
    message[0] = GEMRA_VF_SET_MULTICAST | count << GEMRA_VT_MSGINFO_SHIFT;
    if (count > GEMRA_VF_MAX_MC_HASHES) {
        used = GEMRA_VF_MAX_MC_HASHES;
        message[0] = GEMRA_VF_SET_MULTICAST | GEMRA_VF_MAX_MC_HASHES << GEMRA_VT_MSGINFO_SHIFT | GEMRA_VF_MC_OVERFLOW;
    }
    // The hashes are 16-bit entries packed two to a word from word 1.
    auto* hashes = reinterpret_cast<uint16_t*>(&message[1]);
    for (uint32_t i = 0; i < used; i++) {
        const uint32_t hash = gemra_hash_mc_addr_vf(hw, list + 6 * i);
        GEMRA_DEBUG("%s: Hash value = 0x%03X\n", __func__, hash);
        hashes[i] = static_cast<uint16_t>(hash & ((1u << HASH_BITS) - 1));
    }
    gemra_write_msg_read_ack(hw, message.data(), GEMRA_VFMAILBOX_SIZE);
}

int32_t gemra_vfta_set_vf(gemra_hw* hw, uint16_t vid, bool set)
{
    GEMRA_TRACE();
    MESSAGE message{GEMRA_VF_SET_VLAN | (set ? 1u << GEMRA_VT_MSGINFO_SHIFT : 0u), vid};
    gemra_write_msg_read_ack(hw, message.data(), 2);
    return GEMRA_SUCCESS;
}

int32_t gemra_rlpml_set_vf(gemra_hw* hw, uint16_t max_size)
{
    GEMRA_TRACE();
    MESSAGE message{GEMRA_VF_SET_LPE, max_size};
    gemra_write_msg_read_ack(hw, message.data(), 2);
    return GEMRA_SUCCESS;
}

int32_t gemra_promisc_set_vf(gemra_hw* hw, uint32_t type)
{
    GEMRA_TRACE();
    uint32_t word = GEMRA_VF_SET_PROMISC;
    switch (type) {
    case gemra_promisc_disabled:
        break;
    case gemra_promisc_multicast:
        word |= GEMRA_VF_PROMISC_MULTICAST;
        break;
    case gemra_promisc_unicast:
        word |= GEMRA_VF_PROMISC_UNICAST;
        break;
    case gemra_promisc_enabled:
        word |= GEMRA_VF_PROMISC_MULTICAST | GEMRA_VF_PROMISC_UNICAST;
        break;
    default:
        return GEMRA_ERR_MAC_INIT;
    }
    int32_t status = gemra_write_posted_mbx(hw, &word, 1, 0);
    if (status == GEMRA_SUCCESS) {
        status = gemra_read_posted_mbx(hw, &word, 1, 0);
    }
    if (status == GEMRA_SUCCESS && (word & GEMRA_VT_MSGTYPE_ACK) == 0) {
        status = GEMRA_ERR_MAC_INIT;
    }
    return status;
}

// The `tolva` layer's virtual-function MAC operations: the VF owns almost no hardware, so
// its addresses, filters and frame size are requests to the PF over mailbox set 0, and its
// registers are the PF's, found through the translation table.
#include "adapters/module3/tolva_vf.h"

#include <array>
#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_rx_filters.h"

namespace {

// The single registers of the VF space and their PF offsets (base + step × VF).
struct VF_REGISTER_ROW {
    uint32_t VfOffset;
    uint32_t PfBase;
    uint32_t PfStep;
};
constexpr VF_REGISTER_ROW VF_REGISTERS[] = {
    {0x0000, 0x0300, 4},   // control
    {0x0008, 0x0008, 0},   // status
    {0x0010, 0x42A4, 0},   // link status
    {0x0048, 0x0048, 0},   // free-running timer
    {0x0100, 0x0B00, 4},   // interrupt cause
    {0x0104, 0x0C00, 4},   // interrupt cause set
    {0x0108, 0x0D00, 4},   // interrupt mask set
    {0x010C, 0x0E00, 4},   // interrupt mask clear
    {0x0110, 0x0F00, 4},   // interrupt auto-clear
    {0x0114, 0x4D00, 4},   // interrupt auto-mask
    {0x0140, 0x4E00, 4},   // miscellaneous interrupt vector
    {0x02FC, 0x4C00, 4},   // mailbox control
    {0x0300, 0xEA00, 4},   // receive packet split type
    {0x101C, 0x101C, 64},  // good packets received
    {0x1020, 0x1020, 64},  // good octets received
    {0x1024, 0xD020, 64},
    {0x1034, 0xD01C, 64},  // multicast packets received
    {0x201C, 0x8300, 4},   // good packets transmitted
    {0x2020, 0x8400, 8},   // good octets transmitted
    {0x2024, 0x8404, 8},
    {0x3190, 0x3190, 0},   // receive memory wrap
};
constexpr uint32_t VF_MAILBOX_MEMORY = 0x0200;
constexpr uint32_t VF_MAILBOX_WORDS = 16;
constexpr uint32_t VF_QUEUES = 4;
constexpr uint32_t QUEUE_STRIDE = 0x40;
constexpr uint32_t VF_RX_QUEUES = 0x1000;
constexpr uint32_t VF_TX_QUEUES = 0x2000;
constexpr std::array<uint32_t, 8> RX_QUEUE_REGISTERS = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x28};
constexpr std::array<uint32_t, 9> TX_QUEUE_REGISTERS = {0x00, 0x04, 0x08, 0x0C, 0x10, 0x18, 0x28, 0x38, 0x3C};
constexpr uint32_t PF_RX_LOW_QUEUES = 0x1000;
constexpr uint32_t PF_RX_HIGH_QUEUES = 0xC000;
constexpr uint32_t PF_TX_QUEUES = 0x6000;
constexpr uint32_t PF_RX_LOW_QUEUE_COUNT = 64;

template <size_t N>
bool Listed(const std::array<uint32_t, N>& Registers, uint32_t Register)
{
    for (uint32_t r : Registers) {
        if (r == Register) {
            return true;
        }
    }
    return false;
}

// VF registers the operations use.
constexpr uint32_t VF_CTRL = 0x0000;
constexpr uint32_t VF_STATUS = 0x0008;
constexpr uint32_t VF_LINKS = 0x0010;
constexpr uint32_t VF_EICR = 0x0100;
constexpr uint32_t VF_EIMC = 0x010C;
constexpr uint32_t VF_PSRTYPE = 0x0300;
constexpr uint32_t VF_RXDCTL(uint32_t Queue) { return 0x1028 + QUEUE_STRIDE * Queue; }
constexpr uint32_t VF_TXDCTL(uint32_t Queue) { return 0x2028 + QUEUE_STRIDE * Queue; }
constexpr uint32_t CTRL_RST = 0x04000000;
constexpr uint32_t TXDCTL_SWFLSH = 0x04000000;
constexpr uint32_t RXDCTL_ENABLE = 0x02000000;
constexpr uint32_t LINKS_UP = 0x40000000;
constexpr uint32_t LINKS_SPEED = 0x30000000;
constexpr uint32_t LINKS_SPEED_10G = 0x30000000;
constexpr uint32_t LINKS_SPEED_1G = 0x20000000;
constexpr uint32_t LINKS_SPEED_100 = 0x10000000;
constexpr uint32_t LINKS_SPEED_NON_STD = 0x08000000;
constexpr uint32_t RESET_QUEUES = 7;
constexpr uint32_t RESET_POLLS = 200;
constexpr uint32_t MAX_MC_HASHES = 30;
constexpr uint32_t NUM_QUEUES_VF = 8;

uint32_t Vt(uint32_t Type, uint32_t Info) { return Type | Info << TOLVA_VT_MSGINFO_SHIFT; }

// A request and its reply in one buffer: the write, then when it went out the poll for
// the same number of words.
int32_t tolva_write_msg_read_ack_vf(tolva_hw* hw, uint32_t* Message, uint16_t Size)
{
    const int32_t status = tolva_write_mbx(hw, Message, Size, 0);
    return status != TOLVA_SUCCESS ? status : tolva_poll_mbx(hw, Message, Size, 0);
}

void PutAddress(uint32_t* Words, const uint8_t* Address)
{
    std::memcpy(Words, Address, 6);
}

uint32_t LinkSpeed(const tolva_hw* hw, uint32_t Links)
{
    const bool nonStandard = (Links & LINKS_SPEED_NON_STD) != 0;
    const bool later = hw->mac.type > tolva_mac_PenkoEM_a;
    switch (Links & LINKS_SPEED) {
    case LINKS_SPEED_10G:
        return later && nonStandard ? TOLVA_LINK_SPEED_2_5GB_FULL : TOLVA_LINK_SPEED_10GB_FULL;
    case LINKS_SPEED_1G:
        return TOLVA_LINK_SPEED_1GB_FULL;
    case LINKS_SPEED_100:
        return hw->mac.type == tolva_mac_Penko_vf && nonStandard ? TOLVA_LINK_SPEED_5GB_FULL
                                                                 : TOLVA_LINK_SPEED_100_FULL;
    default:
        return later ? TOLVA_LINK_SPEED_10_FULL : 0;
    }
}

}  // namespace

uint32_t tolva_map_vf_reg_to_pf(uint32_t Offset, uint32_t Vf)
{
    for (const VF_REGISTER_ROW& row : VF_REGISTERS) {
        if (row.VfOffset == Offset) {
            return row.PfBase + row.PfStep * Vf;
        }
    }
    if (Offset >= VF_MAILBOX_MEMORY && Offset < VF_MAILBOX_MEMORY + 4 * VF_MAILBOX_WORDS && Offset % 4 == 0) {
        return 0x13000 + 64 * Vf + (Offset - VF_MAILBOX_MEMORY);
    }
    for (uint32_t queue = 0; queue < VF_QUEUES; queue++) {
        const uint32_t q = VF_QUEUES * Vf + queue;
        const uint32_t rx = VF_RX_QUEUES + QUEUE_STRIDE * queue;
        if (Offset >= rx && Offset < rx + QUEUE_STRIDE && Listed(RX_QUEUE_REGISTERS, Offset - rx)) {
            const uint32_t base = q < PF_RX_LOW_QUEUE_COUNT ? PF_RX_LOW_QUEUES : PF_RX_HIGH_QUEUES;
            return base + QUEUE_STRIDE * q + (Offset - rx);
        }
        const uint32_t tx = VF_TX_QUEUES + QUEUE_STRIDE * queue;
        if (Offset >= tx && Offset < tx + QUEUE_STRIDE && Listed(TX_QUEUE_REGISTERS, Offset - tx)) {
            return PF_TX_QUEUES + QUEUE_STRIDE * q + (Offset - tx);
        }
    }
    // No register of the parent stands behind it; a guessed one would be another's.
    return TOLVA_VF_REG_UNMAPPED;
}

int32_t tolva_init_ops_vf(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_mac_operations& mac = hw->mac.ops;
    mac.init_hw = tolva_init_hw_vf;
    mac.reset_hw = tolva_reset_hw_vf;
    mac.start_hw = tolva_start_hw_vf;
    mac.clear_hw_cntrs = nullptr;
    mac.get_media_type = nullptr;
    mac.get_mac_addr = tolva_get_mac_addr_vf;
    mac.stop_adapter = tolva_stop_adapter_vf;
    mac.get_bus_info = nullptr;
    mac.setup_link = tolva_setup_mac_link_vf;
    mac.check_link = tolva_check_mac_link_vf;
    mac.get_link_capabilities = nullptr;
    mac.set_rar = tolva_set_rar_vf;
    mac.set_uc_addr = tolva_set_uc_addr_vf;
    mac.init_rx_addrs = nullptr;
    mac.update_mc_addr_list = tolva_update_mc_addr_list_vf;
    mac.enable_mc = nullptr;
    mac.disable_mc = nullptr;
    mac.clear_vfta = nullptr;
    mac.set_vfta = tolva_set_vfta_vf;
    hw->mac.emulation_platform = 1;
    hw->mac.max_tx_queues = 1;
    hw->mac.max_rx_queues = 1;
    for (tolva_mbx_operations& set : hw->mbx.ops) {
        set.init_params = tolva_init_mbx_params_vf;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_start_hw_vf(tolva_hw* hw)
{
    hw->adapter_stopped = 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_init_hw_vf(tolva_hw* hw)
{
    const int32_t status = tolva_start_hw(hw);
    tolva_get_mac_addr(hw, hw->mac.addr);
    return status;
}

int32_t tolva_get_mac_addr_vf(tolva_hw* hw, uint8_t* Address)
{
    std::memcpy(Address, hw->mac.perm_addr, sizeof(hw->mac.perm_addr));
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_mac_link_vf(tolva_hw*, uint32_t, bool) { return TOLVA_SUCCESS; }

int32_t tolva_stop_adapter_vf(tolva_hw* hw)
{
    hw->adapter_stopped = 1;
    tolva_write_reg(hw, VF_EIMC, 7);
    tolva_read_reg(hw, VF_EICR);
    for (uint32_t queue = 0; queue < hw->mac.max_tx_queues; queue++) {
        tolva_write_reg(hw, VF_TXDCTL(queue), TXDCTL_SWFLSH);
    }
    for (uint32_t queue = 0; queue < hw->mac.max_rx_queues; queue++) {
        tolva_write_reg(hw, VF_RXDCTL(queue), tolva_read_reg(hw, VF_RXDCTL(queue)) & ~RXDCTL_ENABLE);
    }
    tolva_write_reg(hw, VF_PSRTYPE, 0);
    tolva_write_flush(hw);
    tolva_msec_delay(2);
    return TOLVA_SUCCESS;
}

int32_t tolva_reset_hw_vf(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_stop_adapter(hw);
    TOLVA_DEBUG("%s: Issuing a function level reset to MAC\n", __func__);
    if (hw->mac.emulation_platform == 0) {
        tolva_write_reg(hw, VF_CTRL, CTRL_RST);
        tolva_read_reg(hw, VF_STATUS);
    }
    tolva_msec_delay(50);
    uint32_t polls = 0;
    auto check = hw->mbx.ops[0].check_for_rst;
    while (check != nullptr && check(hw, 0) == TOLVA_SUCCESS) {
        if (++polls == RESET_POLLS) {
            return TOLVA_ERR_RESET_FAILED;
        }
        tolva_usec_delay(5);
    }
    tolva_write_reg(hw, VF_PSRTYPE, 0);
    for (uint32_t queue = 0; queue < RESET_QUEUES; queue++) {
        const uint32_t rx = VF_RX_QUEUES + QUEUE_STRIDE * queue;
        const uint32_t tx = VF_TX_QUEUES + QUEUE_STRIDE * queue;
        tolva_write_reg(hw, rx + 0x10, 0);
        tolva_write_reg(hw, rx + 0x18, 0);
        tolva_write_reg(hw, rx + 0x28, 0);
        tolva_write_reg(hw, rx + 0x14, 0x402);
        tolva_write_reg(hw, tx + 0x10, 0);
        tolva_write_reg(hw, tx + 0x18, 0);
        tolva_write_reg(hw, tx + 0x28, 0);
        tolva_write_reg(hw, tx + 0x3C, 0);
        tolva_write_reg(hw, tx + 0x38, 0);
        tolva_write_reg(hw, rx + 0x0C, 0xA200);
        tolva_write_reg(hw, tx + 0x0C, 0x2A00);
    }
    tolva_write_flush(hw);

    hw->mbx.timeout = TOLVA_VF_INIT_TIMEOUT;
    uint32_t message[TOLVA_VFMAILBOX_SIZE] = {TOLVA_VF_RESET};
    tolva_write_mbx(hw, message, 1, 0);
    tolva_msec_delay(10);
    const int32_t status = tolva_poll_mbx(hw, message, 4, 0);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (message[0] != (TOLVA_VF_RESET | TOLVA_VT_MSGTYPE_ACK) && message[0] != (TOLVA_VF_RESET | TOLVA_VT_MSGTYPE_NACK)) {
        return TOLVA_ERR_INVALID_MAC_ADDR;
    }
    if (message[0] == (TOLVA_VF_RESET | TOLVA_VT_MSGTYPE_ACK)) {
        std::memcpy(hw->mac.perm_addr, &message[1], sizeof(hw->mac.perm_addr));
    }
    hw->mac.mc_filter_type = message[3];
    return TOLVA_SUCCESS;
}

int32_t tolva_check_mac_link_vf(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool)
{
    auto checkReset = hw->mbx.ops[0].check_for_rst;
    if ((checkReset != nullptr && checkReset(hw, 0) == TOLVA_SUCCESS) || hw->mbx.timeout == 0) {
        hw->mac.get_link_status = 1;
    } else if (hw->mac.get_link_status == 0) {
        *LinkUp = true;
        return TOLVA_SUCCESS;
    }
    int32_t status = TOLVA_SUCCESS;
    uint32_t links = tolva_read_reg(hw, VF_LINKS);
    bool up = (links & LINKS_UP) != 0;
    for (uint32_t i = 0; up && hw->mac.type == tolva_mac_pavil_vf && i < 5; i++) {
        tolva_usec_delay(100);
        links = tolva_read_reg(hw, VF_LINKS);
        up = (links & LINKS_UP) != 0;
    }
    if (up) {
        *Speed = LinkSpeed(hw, links);
        uint32_t word = 0;
        if (tolva_read_mbx(hw, &word, 1, 0) == TOLVA_SUCCESS) {
            if ((word & TOLVA_VT_MSGTYPE_CTS) == 0) {
                status = (word & TOLVA_VT_MSGTYPE_NACK) != 0 ? TOLVA_ERR_MBX : TOLVA_SUCCESS;
            } else if (hw->mbx.timeout == 0) {
                status = TOLVA_ERR_TIMEOUT;
            } else {
                hw->mac.get_link_status = 0;
                *LinkUp = true;
                return TOLVA_SUCCESS;
            }
        }
    }
    *LinkUp = hw->mac.get_link_status == 0;
    return status;
}

int32_t tolva_set_rar_vf(tolva_hw* hw, uint32_t, const uint8_t* Address, uint32_t, uint32_t)
{
    uint32_t message[3] = {TOLVA_VF_SET_MAC_ADDR};
    PutAddress(&message[1], Address);
    const int32_t status = tolva_write_msg_read_ack_vf(hw, message, 3);
    if ((message[0] & ~TOLVA_VT_MSGTYPE_CTS) == (TOLVA_VF_SET_MAC_ADDR | TOLVA_VT_MSGTYPE_NACK)) {
        std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
        return TOLVA_ERR_MBX;
    }
    return status;
}

int32_t tolva_set_uc_addr_vf(tolva_hw* hw, uint32_t Index, const uint8_t* Address)
{
    uint32_t message[3] = {Vt(TOLVA_VF_SET_MACVLAN, Index)};
    const uint32_t request = message[0];
    if (Address != nullptr) {
        PutAddress(&message[1], Address);
    }
    const int32_t status = tolva_write_msg_read_ack_vf(hw, message, 3);
    if ((message[0] & ~TOLVA_VT_MSGTYPE_CTS) == (request | TOLVA_VT_MSGTYPE_NACK)) {
        return TOLVA_ERR_OUT_OF_MEM;
    }
    return status;
}

int32_t tolva_update_mc_addr_list_vf(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next, bool)
{
    TOLVA_TRACE();
    TOLVA_DEBUG("%s: MC Addr Count = %d\n", __func__, Count);
    Count = Count < MAX_MC_HASHES ? Count : MAX_MC_HASHES;
    uint32_t message[TOLVA_VFMAILBOX_SIZE] = {Vt(TOLVA_VF_SET_MULTICAST, Count)};
    auto* hashes = reinterpret_cast<uint16_t*>(&message[1]);
    uint8_t* cursor = List;
    for (uint32_t i = 0; i < Count && Next != nullptr; i++) {
        uint32_t pool = 0;
        const uint8_t* address = Next(hw, &cursor, &pool);
        const uint32_t hash = tolva_mta_vector(hw, address);
        TOLVA_DEBUG("%s: Hash value = 0x%03X\n", __func__, hash);
        hashes[i] = static_cast<uint16_t>(hash);
    }
    return tolva_write_msg_read_ack_vf(hw, message, TOLVA_VFMAILBOX_SIZE);
}

int32_t tolva_set_vfta_vf(tolva_hw* hw, uint32_t Vlan, uint32_t, bool On, bool)
{
    uint32_t message[2] = {Vt(TOLVA_VF_SET_VLAN, On ? 1 : 0), Vlan};
    const int32_t status = tolva_write_msg_read_ack_vf(hw, message, 2);
    if (status == TOLVA_SUCCESS && (message[0] & TOLVA_VT_MSGTYPE_ACK) != 0) {
        return TOLVA_SUCCESS;
    }
    return status | static_cast<int32_t>(message[0] & TOLVA_VT_MSGTYPE_NACK);
}

int32_t tolva_get_link_state_vf(tolva_hw* hw, bool* LinkEnabled)
{
    uint32_t message[2] = {TOLVA_VF_GET_LINK_STATE, 0};
    const int32_t status = tolva_write_msg_read_ack_vf(hw, message, 2);
    if (status != TOLVA_SUCCESS || (message[0] & TOLVA_VT_MSGTYPE_NACK) != 0) {
        return TOLVA_ERR_MBX;
    }
    *LinkEnabled = message[1] != 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_set_rlpml_vf(tolva_hw* hw, uint16_t MaxSize)
{
    uint32_t message[2] = {TOLVA_VF_SET_LPE, MaxSize};
    const int32_t status = tolva_write_msg_read_ack_vf(hw, message, 2);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if ((message[0] & 0x5) != 0 && (message[0] & TOLVA_VT_MSGTYPE_NACK) != 0) {
        return TOLVA_ERR_MBX;
    }
    return TOLVA_SUCCESS;
}

uint32_t tolva_get_num_of_tx_queues_vf(tolva_hw*) { return NUM_QUEUES_VF; }
uint32_t tolva_get_num_of_rx_queues_vf(tolva_hw*) { return NUM_QUEUES_VF; }

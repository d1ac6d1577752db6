// The second generation's flow-steering filter block. The table lives in packet-buffer
// memory, so enabling a mode takes a share of the receive buffer; software and device
// hash a flow with the same two keys so that both place it in the same bucket. Commands go
// through the hash and command registers and finish when the command bits read back 0.
#include "adapters/module3/tolva_vask.h"

#include <utility>

#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t REG_CTRL = 0x0EE00;
constexpr uint32_t CTRL_INIT_DONE = 1u << 3;
// Seven bits, 8 to 14, hold the queue that takes dropped packets, so queue 127 fills the field
// completely (127 << 8 = 0x7F00).
constexpr uint32_t CTRL_DROP_QUEUE = 0x7F00;
constexpr uint32_t CTRL_DROP_UNMATCHED = 1u << 15;
constexpr uint32_t REG_SIP6 = 0x0EE0C;
constexpr uint32_t REG_SIPV4 = 0x0EE18;
constexpr uint32_t REG_DIPV4 = 0x0EE1C;
constexpr uint32_t REG_PORTS = 0x0EE20;
constexpr uint32_t REG_VLAN_FLEX = 0x0EE24;
constexpr uint32_t REG_HASH = 0x0EE28;
constexpr uint32_t REG_CMD = 0x0EE2C;
// The busy test covers the same two low bits that carry the command itself: an add leaves 1 there,
// a remove 2 and a query 3, so zero means that none is pending.
constexpr uint32_t CMD_BUSY = 0x3;
constexpr uint32_t CMD_QUERY = 0x3;
constexpr uint32_t CMD_REMOVE = 0x2;
constexpr uint32_t CMD_FILTER_VALID = 1u << 2;
constexpr uint32_t CMD_CLEAR_TABLE = 1u << 8;
constexpr uint32_t CMD_TUNNEL = 1u << 23;
constexpr uint32_t CMD_ADD = 0x8809;       // add, filter update, last, queue enable
constexpr uint32_t CMD_ADD_DROP = 0x8A09;  // the same with the drop bit
constexpr uint8_t DROP_QUEUE = 127;
constexpr uint32_t REG_FREE = 0x0EE38;
constexpr uint32_t REG_DIP4_MASK = 0x0EE3C;
constexpr uint32_t REG_SIP4_MASK = 0x0EE40;
constexpr uint32_t REG_TCP_MASK = 0x0EE44;
constexpr uint32_t REG_UDP_MASK = 0x0EE48;
constexpr uint32_t REG_STATISTICS = 0x0EE4C;  // five, clear on read
constexpr uint32_t REG_BUCKET_KEY = 0x0EE68;
constexpr uint32_t REG_SIGNATURE_KEY = 0x0EE6C;
constexpr uint32_t REG_INPUT_MASK = 0x0EE70;
constexpr uint32_t REG_IP6_MASK = 0x0EE74;
constexpr uint32_t REG_SCTP_MASK = 0x0EE78;
constexpr uint32_t POLLS = 10;

uint32_t Swap32(uint32_t Value) { return __builtin_bswap32(Value); }
uint16_t Swap16(uint16_t Value) { return __builtin_bswap16(Value); }
uint32_t Rotate16(uint32_t Value) { return Value << 16 | Value >> 16; }

// The third generation and later have an SCTP port mask and drop unmatched packets.
bool FromPenko(const tolva_hw* hw)
{
    const uint32_t type = hw->mac.type;
    // The range test relies on the enumerators' order, so a type inserted between the two ends
    // also counts as a member. Pesvo is tested by itself.
    return (type >= tolva_mac_Penko && type <= tolva_mac_PenkoEM_a) || type == tolva_mac_Pesvo;
}

// Pulses the clear bit. The flush after the first write pushes the set bit out to the device
// before the second write takes it away again, and both steps read the register first to keep its
// other bits.
void ClearHashTable(tolva_hw* hw)
{
    tolva_write_reg(hw, REG_CMD, tolva_read_reg(hw, REG_CMD) | CMD_CLEAR_TABLE);
    tolva_write_flush(hw);
    tolva_write_reg(hw, REG_CMD, tolva_read_reg(hw, REG_CMD) & ~CMD_CLEAR_TABLE);
    tolva_write_flush(hw);
}

void SetupBuffer(tolva_hw* hw, uint32_t Allocation)
{
    if (hw->mac.ops.setup_rxpba != nullptr) {
        // The share doubles with each step: Allocation 1 asks for 32 << 1 = 64, 2 for 128 and 3
        // for 256. The same number goes into the low bits of the control word, so both must come
        // from one value.
        hw->mac.ops.setup_rxpba(hw, 0, 32u << Allocation, 0);
    }
}

// The halves both hashes fold: the common word and the input word in network order.
void FoldWords(uint32_t Input, uint32_t Common, uint32_t* Low, uint32_t* High)
{
    const uint32_t f = Swap32(Input);
    const uint32_t h = Swap32(Common);
    *High = h ^ f ^ (f >> 16);
    *Low = Rotate16(h) ^ f ^ (f << 16);
}

bool KeyBit(uint32_t Key, uint32_t Bit) { return (Key >> Bit & 1) != 0; }

// Text must hold one %s, which Function fills. Callers pass their own __func__, so the message
// names them and not this helper.
int32_t MaskError(const char* Function, const char* Text)
{
    TOLVA_DEBUG(Text, Function);
    return TOLVA_ERR_CONFIG;
}

bool PortsSet(const tolva_vask_input* Input)
{
    // No byte swap is needed, since zero reads the same in either order. It serves for filter
    // values and for masks.
    return Input->formatted.src_port != 0 || Input->formatted.dst_port != 0;
}

}  // namespace

// Reads up to ten times with 10 microseconds between, so it gives up after roughly 100. Command
// keeps the last value read even on failure, and the erase uses it to look at the filter-valid bit
// of a finished query.
int32_t tolva_vask_check_cmd_complete(tolva_hw* hw, uint32_t* Command)
{
    for (uint32_t i = 0; i < POLLS; i++) {
        *Command = tolva_read_reg(hw, REG_CMD);
        if ((*Command & CMD_BUSY) == 0) {
            return TOLVA_SUCCESS;
        }
        tolva_usec_delay(10);
    }
    return TOLVA_ERR_VASK_CMD_INCOMPLETE;
}

int32_t tolva_reinit_vask_tables_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    // Taken before anything is changed, so that the mode and buffer share can be written back
    // unaltered further down.
    const uint32_t control = tolva_read_reg(hw, REG_CTRL);
    uint32_t command = 0;
    // Nothing has been written yet at this point, so a command still pending leaves the table and
    // the registers as they were.
    const int32_t status = tolva_vask_check_cmd_complete(hw, &command);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Corvanta previous command did not complete, aborting table re-initialization.\n", __func__);
        return status;
    }
    tolva_write_reg(hw, REG_FREE, 0);
    tolva_write_flush(hw);
    ClearHashTable(hw);
    tolva_write_reg(hw, REG_HASH, 0);
    tolva_write_flush(hw);
    // Writing the control word back with the done bit cleared starts the initialisation; the loop
    // below then waits for the device to raise that bit, up to ten reads 1 ms apart.
    tolva_write_reg(hw, REG_CTRL, control & ~CTRL_INIT_DONE);
    tolva_write_flush(hw);
    for (uint32_t i = 0; i < POLLS; i++) {
        if ((tolva_read_reg(hw, REG_CTRL) & CTRL_INIT_DONE) != 0) {
            for (uint32_t counter = 0; counter < 5; counter++) {
                // The values are thrown away: reading is what zeroes the counters, from 0x0EE4C to
                // 0x0EE5C in steps of four. This happens only once initialisation has finished.
                tolva_read_reg(hw, REG_STATISTICS + 4 * counter);
            }
            return TOLVA_SUCCESS;
        }
        tolva_msec_delay(1);
    }
    TOLVA_DEBUG("%s: Corvanta Signature poll time exceeded!\n", __func__);
    return TOLVA_ERR_VASK_REINIT_FAILED;
}

void tolva_vask_enable_pavil(tolva_hw* hw, uint32_t Control)
{
    TOLVA_TRACE();
    // Both keys go in before the control word, because that write starts the block and the device
    // must hash with the keys the software functions use.
    tolva_write_reg(hw, REG_BUCKET_KEY, TOLVA_VASK_BUCKET_KEY);
    tolva_write_reg(hw, REG_SIGNATURE_KEY, TOLVA_VASK_SIGNATURE_KEY);
    tolva_write_reg(hw, REG_CTRL, Control);
    tolva_write_flush(hw);
    for (uint32_t i = 0; i < POLLS; i++) {
        if ((tolva_read_reg(hw, REG_CTRL) & CTRL_INIT_DONE) != 0) {
            return;
        }
        tolva_msec_delay(1);
    }
    // There is no return value, so a timeout shows up only in the debug log.
    TOLVA_DEBUG("%s: Corvanta poll time exceeded!\n", __func__);
}

int32_t tolva_init_vask_signature_pavil(tolva_hw* hw, uint32_t Allocation)
{
    TOLVA_TRACE();
    SetupBuffer(hw, Allocation);
    tolva_write_reg(hw, REG_INPUT_MASK, 0x7);  // VLAN id, VLAN priority and pool left out
    tolva_vask_enable_pavil(hw, Allocation | 0x4A060000);
    return TOLVA_SUCCESS;
}

int32_t tolva_init_vask_perfect_pavil(tolva_hw* hw, uint32_t Allocation, bool Cloud)
{
    TOLVA_TRACE();
    SetupBuffer(hw, Allocation);
    // The two control words differ only in bit 22, which selects the cloud layout. Both carry
    // 0x7F00 in the drop queue field, which is queue 127 and agrees with DROP_QUEUE.
    tolva_vask_enable_pavil(hw, Allocation | (Cloud ? 0x4A467F30 : 0x4A067F30));
    return TOLVA_SUCCESS;
}

void tolva_set_vask_drop_queue_pavil(tolva_hw* hw, uint8_t Queue)
{
    TOLVA_TRACE();
    // The done bit is removed so that the poll after the rewrite sees a new completion and not the
    // old one. Queue must not exceed 127: 128 << 8 is 0x8000, which is CTRL_DROP_UNMATCHED and no
    // longer part of the queue field.
    uint32_t control = (tolva_read_reg(hw, REG_CTRL) & ~(CTRL_INIT_DONE | CTRL_DROP_QUEUE)) | uint32_t{Queue} << 8;
    if (FromPenko(hw)) {
        control |= CTRL_DROP_UNMATCHED;
    }
    ClearHashTable(hw);
    tolva_vask_enable_pavil(hw, control);
}

// Computes both hashes in one pass. The result holds the bucket in bits 0 to 14 and the signature
// in bits 16 to 30, the layout REG_HASH takes; bits 15 and 31 stay zero.
uint32_t tolva_vask_signature_hash_pavil(uint32_t Input, uint32_t Common)
{
    uint32_t low = 0;
    uint32_t high = 0;
    FoldWords(Input, Common, &low, &high);
    uint32_t common = 0;
    uint32_t bucket = 0;
    uint32_t signature = 0;
    for (uint32_t n = 0; n < 16; n++) {
        // Key bits 0 to 15 select shifts of the low word and bits 16 to 31 the same shifts of the
        // high word. Bit 1 is set only in the bucket key, so low >> 1 goes to the bucket; bit 2 is
        // set only in the signature key; bit 16 is set in both, so high goes to common.
        for (const auto& [bit, word] : {std::pair{n, low}, std::pair{n + 16, high}}) {
            const bool inBucket = KeyBit(TOLVA_VASK_BUCKET_KEY, bit);
            const bool inSignature = KeyBit(TOLVA_VASK_SIGNATURE_KEY, bit);
            if (inBucket && inSignature) {
                common ^= word >> n;
            } else if (inBucket) {
                bucket ^= word >> n;
            } else if (inSignature) {
                // Shifting left by 16 - n puts the bits that word >> n would have in its lower
                // half straight into the upper half, where the signature lives.
                signature ^= word << (16 - n);
            }
        }
    }
    // Terms selected by both keys were gathered once in common and are now folded into each hash,
    // moved up by 16 for the signature.
    bucket = (bucket ^ common) & 0x7FFF;
    signature = (signature ^ (common << 16)) & 0x7FFF0000;
    return signature | bucket;
}

void tolva_vask_add_signature_filter_pavil(tolva_hw* hw, uint32_t Input, uint32_t Common, uint8_t Queue)
{
    TOLVA_TRACE();
    const uint32_t type = Input >> 8 & 0xFF;
    const uint32_t layer4 = type & 0xF;
    // A layer-4 protocol is required: 1 to 3 pass for IPv4 and 5 to 7 for IPv6, while 0 and 4 are
    // refused. The tunnel bit is outside layer4, so 0x15 is judged as 5 and accepted.
    const bool accepted = (type & 0xC) != 0 ? layer4 >= 5 && layer4 <= 7 : layer4 >= 1 && layer4 <= 3;
    if (!accepted) {
        TOLVA_DEBUG("%s:  Error on flow type input\n", __func__);
        return;
    }
    // For type 2 and queue 3 this gives 0x8809 | 0x40 | 0x30000 = 0x38849; type 0x12 adds bit 23
    // for the tunnel.
    const uint32_t command = CMD_ADD | layer4 << 5 | uint32_t{Queue} << 16 | ((type & 0x10) != 0 ? CMD_TUNNEL : 0);
    // Only the flow type byte is hashed. Signature mode sets the device to leave out VLAN and
    // pool, so including them here would put the flow in a different bucket from the one the
    // device computes.
    const uint32_t hash = tolva_vask_signature_hash_pavil(Input & 0x0000FF00, Common);
    // The hash must be in place before the command register is written, since that write launches
    // the add.
    tolva_write_reg(hw, REG_HASH, hash);
    tolva_write_reg(hw, REG_CMD, command);
    TOLVA_DEBUG("%s: Tx Queue=%x hash=%x\n", __func__, Queue, hash);
}

void tolva_vask_perfect_hash_pavil(tolva_vask_input* Input, const tolva_vask_input* Mask)
{
    uint32_t common = 0;
    for (uint32_t i = 0; i < 14; i++) {
        // Input is masked in place, so the caller's filter is changed. With a zero bkt_hash in the
        // mask, a bucket left from an earlier call is wiped before it can enter the XOR, and
        // hashing again gives the same result.
        Input->dword_stream[i] &= Mask->dword_stream[i];
        if (i > 0) {
            common ^= Input->dword_stream[i];
        }
    }
    uint32_t low = 0;
    uint32_t high = 0;
    FoldWords(Input->dword_stream[0], common, &low, &high);
    uint32_t bucket = 0;
    for (uint32_t n = 0; n < 16; n++) {
        if (KeyBit(TOLVA_VASK_BUCKET_KEY, n)) {
            bucket ^= low >> n;
        }
        if (KeyBit(TOLVA_VASK_BUCKET_KEY, n + 16)) {
            bucket ^= high >> n;
        }
    }
    // Perfect mode keeps 13 bits, 0 to 8191, against 15 in signature mode, and uses the bucket key
    // alone.
    Input->formatted.bkt_hash = static_cast<uint16_t>(bucket & 0x1FFF);
}

uint32_t tolva_vask_tcp_port_mask_pavil(const tolva_vask_input* Mask)
{
    // Reverses the bit order inside each 16-bit port by swapping single bits, pairs, nibbles and
    // then bytes. Stopping before the halves are swapped keeps the destination port on top. A
    // source mask of 0x0001 goes through 0x0002, 0x0008 and 0x0080 to 0x8000.
    uint32_t v = uint32_t{Swap16(Mask->formatted.dst_port)} << 16 | Swap16(Mask->formatted.src_port);
    v = (v & 0x55555555) << 1 | (v & 0xAAAAAAAA) >> 1;
    v = (v & 0x33333333) << 2 | (v & 0xCCCCCCCC) >> 2;
    v = (v & 0x0F0F0F0F) << 4 | (v & 0xF0F0F0F0) >> 4;
    return (v & 0x00FF00FF) << 8 | (v & 0xFF00FF00) >> 8;
}

int32_t tolva_vask_set_input_mask_pavil(tolva_hw* hw, const tolva_vask_input* Mask, bool Cloud)
{
    TOLVA_TRACE();
    const auto& mask = Mask->formatted;
    // Polarity flips here: a one in Mask means compare, a one in this register means leave out.
    // Most fields are all or nothing, and each rejection below returns before the first register
    // write, so a bad mask leaves the device unchanged.
    uint32_t inputMask = 0x20;  // destination IPv6 left out
    if (mask.bkt_hash != 0) {
        TOLVA_DEBUG("%s:  bucket hash should always be 0 in mask\n", __func__);
    }
    switch (mask.vm_pool & 0x7F) {
    case 0:
        inputMask |= 0x4;
        break;
    case 0x7F:
        break;
    default:
        return MaskError(__func__, "%s:  Error on vm pool mask\n");
    }
    // Without a layer-4 type there are no ports to compare, so a port mask is refused. Values 1
    // and 2 would compare half of the type and are errors.
    switch (mask.flow_type & 0x3) {
    case 0:
        inputMask |= 0x8;
        if (PortsSet(Mask)) {
            return MaskError(__func__, "%s:  Error on src/dst port mask\n");
        }
        break;
    case 3:
        break;
    default:
        return MaskError(__func__, "%s:  Error on flow type mask\n");
    }
    // Bit 12 of the tag is ignored. The id (0x0FFF) and the priority (0xE000) can be compared
    // separately, but neither in part.
    switch (Swap16(mask.vlan_id) & 0xEFFF) {
    case 0x0000:
        inputMask |= 0x3;
        break;
    case 0x0FFF:
        inputMask |= 0x2;
        break;
    case 0xE000:
        inputMask |= 0x1;
        break;
    case 0xEFFF:
        break;
    default:
        return MaskError(__func__, "%s:  Error on VLAN mask\n");
    }
    switch (mask.flex_bytes) {
    case 0x0000:
        inputMask |= 0x10;
        break;
    case 0xFFFF:
        break;
    default:
        return MaskError(__func__, "%s:  Error on flexible byte mask\n");
    }
    if (Cloud) {
        uint32_t ip6Mask = 0;
        // Only the first byte of the MAC mask is examined, and it decides for the whole address.
        switch (mask.inner_mac[0]) {
        case 0x00:
            ip6Mask = 0xFFFF07FF;
            break;
        case 0xFF:
            ip6Mask = 0xFFFF040F;
            break;
        default:
            return MaskError(__func__, "%s:  Error on inner_mac byte mask\n");
        }
        // The identifier can be compared in full, by its low 24 bits or not at all. With MAC,
        // identifier and tunnel type all left out, the parts combine to 0xFFFFFFFF.
        switch (mask.tni_vni) {
        case 0x00FFFFFF:
            ip6Mask |= 0x1000;
            break;
        case 0xFFFFFFFF:
            break;
        case 0:
            ip6Mask |= 0xF000;
            break;
        default:
            return MaskError(__func__, "%s:  Error on TNI/VNI byte mask\n");
        }
        switch (mask.tunnel_type) {
        case 0:
            ip6Mask |= 0x800;
            break;
        case 0xFFFF:
            break;
        default:
            return MaskError(__func__, "%s:  Error on tunnel type byte mask\n");
        }
        inputMask |= 0x40;
        tolva_write_reg(hw, REG_IP6_MASK, ip6Mask);
        // All ones switches off port and IPv4 address matching, because the cloud form of a filter
        // never loads those registers.
        tolva_write_reg(hw, REG_TCP_MASK, 0xFFFFFFFF);
        tolva_write_reg(hw, REG_UDP_MASK, 0xFFFFFFFF);
        tolva_write_reg(hw, REG_DIP4_MASK, 0xFFFFFFFF);
        tolva_write_reg(hw, REG_SIP4_MASK, 0xFFFFFFFF);
        if (FromPenko(hw)) {
            tolva_write_reg(hw, REG_SCTP_MASK, 0xFFFFFFFF);
        }
        tolva_write_reg(hw, REG_INPUT_MASK, inputMask);
        return TOLVA_SUCCESS;
    }
    tolva_write_reg(hw, REG_INPUT_MASK, inputMask);
    // Inverted because the registers mark ignored bits. TCP, UDP and, where present, SCTP share
    // one port mask.
    const uint32_t ports = ~tolva_vask_tcp_port_mask_pavil(Mask);
    tolva_write_reg(hw, REG_TCP_MASK, ports);
    tolva_write_reg(hw, REG_UDP_MASK, ports);
    if (FromPenko(hw)) {
        tolva_write_reg(hw, REG_SCTP_MASK, ports);
    }
    // Dword 5 is the first source address word and dword 1 the first destination word, which is
    // where IPv4 addresses sit.
    tolva_write_reg(hw, REG_SIP4_MASK, ~Mask->dword_stream[5]);
    tolva_write_reg(hw, REG_DIP4_MASK, ~Mask->dword_stream[1]);
    const uint32_t sourceHalf = uint32_t{mask.src_ip[0] & 0xFFFF};  // bytes 20-21, little-endian
    // The low 16 bits of the destination word go on top and those of the source word below, so a
    // full destination mask with an empty source mask writes 0x0000FFFF.
    tolva_write_reg(hw, REG_IP6_MASK, ~(Mask->dword_stream[1] << 16 | sourceHalf));
    return TOLVA_SUCCESS;
}

// Expects bkt_hash to be filled in already by the perfect hash; this function only copies it.
int32_t tolva_vask_write_perfect_filter_pavil(tolva_hw* hw, const tolva_vask_input* Input, uint16_t SoftwareId,
                                              uint8_t Queue, bool Cloud)
{
    TOLVA_TRACE();
    const auto& input = Input->formatted;
    if (!Cloud) {
        tolva_write_reg(hw, REG_SIPV4, Input->dword_stream[5]);
        tolva_write_reg(hw, REG_DIPV4, Input->dword_stream[1]);
        tolva_write_reg(hw, REG_PORTS, uint32_t{Swap16(input.dst_port)} << 16 | Swap16(input.src_port));
    }
    tolva_write_reg(hw, REG_VLAN_FLEX, uint32_t{input.flex_bytes} << 16 | Swap16(input.vlan_id));
    if (Cloud) {
        // Cloud filters reuse the IPv6 source registers: MAC bytes 0 to 3 in the first, bytes 4
        // and 5 in the second with bit 31 for a nonzero tunnel type, and the identifier in the
        // third. Bytes 0x12 and 0x34 with a tunnel type give 0x80003412.
        tolva_write_reg(hw, REG_SIP6, Input->dword_stream[9]);
        const uint32_t macTail = uint32_t{input.inner_mac[4]} | uint32_t{input.inner_mac[5]} << 8;
        tolva_write_reg(hw, REG_SIP6 + 4, macTail | (input.tunnel_type != 0 ? 0x80000000 : 0));
        tolva_write_reg(hw, REG_SIP6 + 8, input.tni_vni);
    }
    // SoftwareId and bucket together identify the filter, and an erase has to present the same
    // pair. The flush makes sure that the fields arrive before the command that consumes them.
    tolva_write_reg(hw, REG_HASH, uint32_t{SoftwareId} << 16 | input.bkt_hash);
    tolva_write_flush(hw);
    // Queue 127 means drop. Flow type 2, pool 1 and queue 4 give 0x01048849.
    const uint32_t command = (Queue == DROP_QUEUE ? CMD_ADD_DROP : CMD_ADD) | (input.flow_type & 0xFu) << 5 |
                             uint32_t{Queue} << 16 | uint32_t{input.vm_pool} << 24 |
                             ((input.flow_type & 0x10) != 0 ? CMD_TUNNEL : 0);
    tolva_write_reg(hw, REG_CMD, command);
    uint32_t answer = 0;
    const int32_t status = tolva_vask_check_cmd_complete(hw, &answer);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Corvanta command did not complete!\n", __func__);
        return status;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_vask_add_perfect_filter_pavil(tolva_hw* hw, tolva_vask_input* Input, tolva_vask_input* Mask,
                                            uint16_t SoftwareId, uint8_t Queue, bool Cloud)
{
    TOLVA_TRACE();
    const uint8_t type = Input->formatted.flow_type;
    switch (type) {
    case 0: case 4: case 16: case 20:  // no layer 4
        // The caller's mask type is overwritten. Its two low bits are zero here, which makes the
        // mask step leave out layer 4 and insist on a zero port mask; 7 in the other cases has
        // them both set, so layer 4 is compared.
        Mask->formatted.flow_type = 4;
        if (PortsSet(Input)) {
            TOLVA_DEBUG("%s:  Error on src/dst port\n", __func__);
            return TOLVA_ERR_CONFIG;
        }
        break;
    case 3: case 7: case 19: case 23:  // SCTP
        if (PortsSet(Input)) {
            TOLVA_DEBUG("%s:  Error on src/dst port\n", __func__);
            return TOLVA_ERR_CONFIG;
        }
        Mask->formatted.flow_type = 7;
        break;
    case 1: case 2: case 5: case 6: case 17: case 18: case 21: case 22:
        Mask->formatted.flow_type = 7;
        break;
    default:
        TOLVA_DEBUG("%s:  Error on flow type input\n", __func__);
        return TOLVA_ERR_CONFIG;
    }
    // The mask registers have no filter index, so each add rewrites the same set and a different
    // Mask replaces the one used for earlier filters.
    const int32_t status = tolva_vask_set_input_mask_pavil(hw, Mask, Cloud);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Must come before the write, which needs the masked fields and the bucket. Input stays masked
    // even if the write then fails.
    tolva_vask_perfect_hash_pavil(Input, Mask);
    return tolva_vask_write_perfect_filter_pavil(hw, Input, SoftwareId, Queue, Cloud);
}

int32_t tolva_vask_erase_perfect_filter_pavil(tolva_hw* hw, const tolva_vask_input* Input, uint16_t SoftwareId)
{
    // Input must still carry the bucket computed when the filter was added, with the same
    // SoftwareId.
    const uint32_t hash = uint32_t{SoftwareId} << 16 | Input->formatted.bkt_hash;
    tolva_write_reg(hw, REG_HASH, hash);
    tolva_write_flush(hw);
    tolva_write_reg(hw, REG_CMD, CMD_QUERY);
    uint32_t answer = 0;
    const int32_t status = tolva_vask_check_cmd_complete(hw, &answer);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Corvanta command did not complete!\n", __func__);
        return status;
    }
    // The query's answer tells whether such a filter exists. If not, there is nothing to remove
    // and the call still succeeds; if so, the hash is loaded again to name the target of the
    // remove.
    if ((answer & CMD_FILTER_VALID) != 0) {
        tolva_write_reg(hw, REG_HASH, hash);
        tolva_write_flush(hw);
        tolva_write_reg(hw, REG_CMD, CMD_REMOVE);
    }
    return TOLVA_SUCCESS;
}

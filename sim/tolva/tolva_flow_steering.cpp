// The module-3 device's flow-steering block. The filters live in the register file above
// the function's window (no driver reaches them), so a device reset drops them as it does
// the rest (a removed one reads 0): a perfect filter under its bucket and software id (its command, source,
// destination and ports as written), a signature filter under its bucket (signature and
// command, up to 16 a bucket). A frame's flow is hashed with the keys the driver wrote and
// looked up in its bucket; the command register's operation bits read 0 once done. In
// cloud mode the perfect filters hold the tunnel's words instead and match tunnelled
// frames alone (NVGRE, or VXLAN to the port the device is told).
#include "sim/tolva/tolva_flow_steering.h"

#include "sim/core/frame_fields.h"
#include "sim/tolva/tolva_hardware_filters.h"

namespace sim {

namespace {

constexpr uint32_t PerfectTable = 0x40000000;    // | bucket << 15 | id << 2 | word
constexpr uint32_t SignatureTable = 0x50000000;  // | bucket << 5 | slot << 1 | word
constexpr uint32_t SignatureSlots = 16;
constexpr uint8_t ProtocolTcp = 6;
constexpr uint8_t ProtocolUdp = 17;
constexpr uint8_t ProtocolSctp = 132;

constexpr std::string_view AddedCounter = "tolva.flow_steering.added";
constexpr std::string_view RemovedCounter = "tolva.flow_steering.removed";
constexpr std::string_view RefusedCounter = "tolva.flow_steering.refused";

uint32_t PerfectEntry(uint32_t Bucket, uint32_t Id) { return PerfectTable | (Bucket & 0x1FFF) << 15 | Id << 2; }
uint32_t SignatureEntry(uint32_t Bucket, uint32_t Slot) { return SignatureTable | (Bucket & 0x7FFF) << 5 | Slot << 1; }

bool Perfect(const SimDeviceVisit& V) { return (V.Get(TOLVA_FDIRCTRL) & TOLVA_FDIRCTRL_PERFECT) != 0; }

// Returns whether the filter named by the hash register existed, acting on it.
bool PerfectCommand(SimDeviceVisit& V, uint32_t Operation, uint32_t Command)
{
    const uint32_t hash = V.Get(TOLVA_FDIRHASH);
    const uint32_t id = hash >> 16;
    if (id >= TOLVA_FDIR_MAX_ID) {
        V.Session.Count(RefusedCounter);
        return false;
    }
    const uint32_t entry = PerfectEntry(hash & 0x1FFF, id);
    const bool present = V.Get(entry) != 0;
    if (Operation == TOLVA_FDIRCMD_ADD) {
        V.Set(entry, Command | TOLVA_FDIRCMD_ADD);
        const bool cloud = (V.Get(TOLVA_FDIRCTRL) & TOLVA_FDIRCTRL_CLOUD) != 0;
        V.Set(entry + 1, V.Get(cloud ? TOLVA_FDIR_CLOUD_WORDS : TOLVA_FDIR_SOURCE));
        V.Set(entry + 2, V.Get(cloud ? TOLVA_FDIR_CLOUD_WORDS + 4 : TOLVA_FDIR_DESTINATION));
        V.Set(entry + 3, V.Get(cloud ? TOLVA_FDIR_CLOUD_WORDS + 8 : TOLVA_FDIR_PORTS));
        V.Session.Count(AddedCounter);
    } else if (Operation == TOLVA_FDIRCMD_REMOVE && present) {
        for (uint32_t word = 0; word < 4; word++) {
            V.Set(entry + word, 0);
        }
        V.Session.Count(RemovedCounter);
    }
    return present;
}

bool SignatureCommand(SimDeviceVisit& V, uint32_t Operation, uint32_t Command)
{
    const uint32_t hash = V.Get(TOLVA_FDIRHASH);
    const uint32_t signature = hash >> 16 & 0x7FFF;
    int free = -1;
    for (uint32_t slot = 0; slot < SignatureSlots; slot++) {
        const uint32_t entry = SignatureEntry(hash, slot);
        if (V.Get(entry + 1) == 0) {
            free = free < 0 ? static_cast<int>(slot) : free;
            continue;
        }
        if (V.Get(entry) != signature) {
            continue;
        }
        if (Operation == TOLVA_FDIRCMD_ADD) {
            V.Set(entry + 1, Command | TOLVA_FDIRCMD_ADD);
            V.Session.Count(AddedCounter);
        } else if (Operation == TOLVA_FDIRCMD_REMOVE) {
            V.Set(entry, 0);
            V.Set(entry + 1, 0);
            V.Session.Count(RemovedCounter);
        }
        return true;
    }
    if (Operation == TOLVA_FDIRCMD_ADD) {
        if (free < 0) {
            V.Session.Count(RefusedCounter);
            return false;
        }
        const uint32_t entry = SignatureEntry(hash, static_cast<uint32_t>(free));
        V.Set(entry, signature);
        V.Set(entry + 1, Command | TOLVA_FDIRCMD_ADD);
        V.Session.Count(AddedCounter);
    }
    return false;
}

uint32_t Swap32(uint32_t Value) { return __builtin_bswap32(Value); }

// The keyed fold both hashes start from: the input word and the XOR of the others, in
// network order.
void Fold(uint32_t Input, uint32_t Common, uint32_t* Low, uint32_t* High)
{
    const uint32_t f = Swap32(Input);
    const uint32_t h = Swap32(Common);
    *High = h ^ f ^ (f >> 16);
    *Low = (h << 16 | h >> 16) ^ f ^ (f << 16);
}

uint32_t PerfectBucket(uint32_t Key, uint32_t Input, uint32_t Common)
{
    uint32_t low = 0;
    uint32_t high = 0;
    Fold(Input, Common, &low, &high);
    uint32_t bucket = 0;
    for (uint32_t n = 0; n < 16; n++) {
        bucket ^= (Key >> n & 1) != 0 ? low >> n : 0;
        bucket ^= (Key >> (n + 16) & 1) != 0 ? high >> n : 0;
    }
    return bucket & 0x1FFF;
}

uint32_t SignatureHash(uint32_t BucketKey, uint32_t SignatureKey, uint32_t Input, uint32_t Common)
{
    uint32_t low = 0;
    uint32_t high = 0;
    Fold(Input, Common, &low, &high);
    uint32_t common = 0;
    uint32_t bucket = 0;
    uint32_t signature = 0;
    for (uint32_t n = 0; n < 32; n++) {
        const uint32_t word = n < 16 ? low : high;
        const uint32_t shift = n % 16;
        const bool inBucket = (BucketKey >> n & 1) != 0;
        const bool inSignature = (SignatureKey >> n & 1) != 0;
        if (inBucket && inSignature) {
            common ^= word >> shift;
        } else if (inBucket) {
            bucket ^= word >> shift;
        } else if (inSignature) {
            signature ^= word << (16 - shift);
        }
    }
    return ((signature ^ (common << 16)) & 0x7FFF0000) | ((bucket ^ common) & 0x7FFF);
}

uint32_t LittleEndian32(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

// A 16-bit half of the bit-reversed port mask register back in port bit order.
uint32_t Reverse16(uint32_t Value)
{
    uint32_t result = 0;
    for (uint32_t bit = 0; bit < 16; bit++) {
        result |= (Value >> bit & 1) << (15 - bit);
    }
    return result;
}

// A tunnelled frame's cloud words as the filters hold them, each with the bits the IPv6
// mask leaves in.
struct CloudWords {
    uint32_t Value[3];
    uint32_t Kept[3];
};

CloudWords FrameCloudWords(const SimDeviceVisit& V, std::span<const uint8_t> Bytes, const SimTunnelView& Tunnel)
{
    const uint8_t* mac = &Bytes[Tunnel.Inner];
    const uint32_t ignored = V.Get(TOLVA_FDIR_IPV6_MASK);
    CloudWords words{};
    words.Value[0] = LittleEndian32(mac);
    words.Value[1] = (uint32_t{mac[4]} | uint32_t{mac[5]} << 8) |
                     (Tunnel.Kind == SimTunnelKind::Nvgre ? TOLVA_FDIR_CLOUD_TUNNEL_TYPE : 0);
    words.Value[2] = Swap32(Tunnel.Vni);
    uint64_t macKept = 0;
    for (uint32_t byte = 0; byte < 6; byte++) {
        macKept |= (ignored >> (4 + byte) & 1) != 0 ? 0 : uint64_t{0xFF} << (8 * byte);
    }
    words.Kept[0] = static_cast<uint32_t>(macKept);
    words.Kept[1] = static_cast<uint32_t>(macKept >> 32) | ((ignored & 0x800) != 0 ? 0 : TOLVA_FDIR_CLOUD_TUNNEL_TYPE);
    words.Kept[2] = 0;
    for (uint32_t byte = 0; byte < 4; byte++) {
        words.Kept[2] |= (ignored >> (12 + byte) & 1) != 0 ? 0 : 0xFFu << (24 - 8 * byte);
    }
    return words;
}

// In cloud mode the perfect filters are looked up by their cloud words alone.
TolvaFlowMatch CloudMatch(const SimDeviceVisit& V, std::span<const uint8_t> Bytes, const SimTunnelView& Tunnel)
{
    TolvaFlowMatch match;
    if (Tunnel.Kind == SimTunnelKind::None) {
        return match;
    }
    const CloudWords frame = FrameCloudWords(V, Bytes, Tunnel);
    const SimRegisterValues& values = V.State.Registers.Values();
    for (auto it = values.lower_bound(PerfectTable); it != values.end() && it->first < SignatureTable; ++it) {
        const uint32_t command = it->second;
        if ((it->first & 0x3) != 0 || command == 0) {
            continue;
        }
        bool same = true;
        for (uint32_t word = 0; word < 3 && same; word++) {
            same = ((V.Get(it->first + 1 + word) ^ frame.Value[word]) & frame.Kept[word]) == 0;
        }
        if (same) {
            match = {true, (command & TOLVA_FDIRCMD_DROP) != 0, static_cast<uint16_t>(command >> 16 & 0x7F),
                     (it->first >> 2) & 0x1FFF};
            return match;
        }
    }
    return match;
}

}  // namespace

void TolvaFlowSteeringControlWritten(SimDeviceVisit& V, uint32_t Value)
{
    // The block is ready as soon as it is told its mode.
    V.Set(TOLVA_FDIRCTRL, Value | TOLVA_FDIRCTRL_INIT_DONE);
}

void TolvaFlowSteeringCommandWritten(SimDeviceVisit& V, uint32_t Value)
{
    if ((Value & TOLVA_FDIRCMD_CLEAR_TABLE) != 0) {
        V.Registers().Clear(PerfectTable, SignatureTable + (SignatureSlots << 20));
    }
    const uint32_t operation = Value & TOLVA_FDIRCMD_OPERATION;
    const uint32_t command = Value & ~(TOLVA_FDIRCMD_OPERATION | TOLVA_FDIRCMD_VALID);
    bool present = false;
    if (operation != 0) {
        present = Perfect(V) ? PerfectCommand(V, operation, command) : SignatureCommand(V, operation, command);
    }
    V.Set(TOLVA_FDIRCMD, command | (operation == TOLVA_FDIRCMD_QUERY && present ? TOLVA_FDIRCMD_VALID : 0));
}

TolvaFlowMatch TolvaFlowSteeringMatch(const SimDeviceVisit& V, std::span<const uint8_t> Bytes, const SimFrameView& Frame)
{
    TolvaFlowMatch match;
    const uint32_t control = V.Get(TOLVA_FDIRCTRL);
    if ((control & 0x3) == 0 || !Frame.Ipv4) {
        return match;
    }
    if ((control & (TOLVA_FDIRCTRL_PERFECT | TOLVA_FDIRCTRL_CLOUD)) == (TOLVA_FDIRCTRL_PERFECT | TOLVA_FDIRCTRL_CLOUD)) {
        const uint16_t vxlanPort = static_cast<uint16_t>(V.Get(TOLVA_VXLAN_PORT));
        return CloudMatch(V, Bytes, SimParseTunnel(Bytes, Frame, vxlanPort));
    }
    const uint32_t type = Frame.Protocol == ProtocolTcp ? 2 : Frame.Protocol == ProtocolUdp ? 1 : Frame.Protocol == ProtocolSctp ? 3 : 0;
    const uint32_t source = LittleEndian32(Frame.Addresses);
    const uint32_t destination = LittleEndian32(Frame.Addresses + 4);
    // The ports as the input carries them (network order) and as the registers hold them.
    const uint32_t sourcePort = Frame.Ports != nullptr ? uint32_t{Frame.Ports[0]} | uint32_t{Frame.Ports[1]} << 8 : 0;
    const uint32_t destinationPort = Frame.Ports != nullptr ? uint32_t{Frame.Ports[2]} | uint32_t{Frame.Ports[3]} << 8 : 0;
    const uint32_t bucketKey = V.Get(TOLVA_FDIR_BUCKET_KEY);
    if ((control & TOLVA_FDIRCTRL_PERFECT) == 0) {
        const uint32_t common = destination ^ source ^ (sourcePort | destinationPort << 16);
        const uint32_t hash = SignatureHash(bucketKey, V.Get(TOLVA_FDIR_SIGNATURE_KEY), type << 8, common);
        for (uint32_t slot = 0; slot < SignatureSlots; slot++) {
            const uint32_t entry = SignatureEntry(hash, slot);
            const uint32_t command = V.Get(entry + 1);
            if (command != 0 && V.Get(entry) == (hash >> 16 & 0x7FFF) && (command >> 5 & 0x3) == type) {
                match = {true, (command & TOLVA_FDIRCMD_DROP) != 0, static_cast<uint16_t>(command >> 16 & 0x7F), hash};
                return match;
            }
        }
        return match;
    }
    // Perfect filters: the flow masked as the registers say, hashed into its bucket.
    const bool layer4 = (V.Get(TOLVA_FDIR_INPUT_MASK) & 0x8) == 0;
    const uint32_t sourceMask = ~V.Get(TOLVA_FDIR_SOURCE_MASK);
    const uint32_t destinationMask = ~V.Get(TOLVA_FDIR_DESTINATION_MASK);
    const uint32_t portMask = ~V.Get(TOLVA_FDIR_TCP_MASK);
    const uint32_t sourcePortMask = layer4 ? __builtin_bswap16(static_cast<uint16_t>(Reverse16(portMask & 0xFFFF))) : 0;
    const uint32_t destinationPortMask = layer4 ? __builtin_bswap16(static_cast<uint16_t>(Reverse16(portMask >> 16))) : 0;
    const uint32_t maskedType = type & (layer4 ? 0x7 : 0x4);
    const uint32_t maskedSource = source & sourceMask;
    const uint32_t maskedDestination = destination & destinationMask;
    const uint32_t maskedPorts = (sourcePort & sourcePortMask) | (destinationPort & destinationPortMask) << 16;
    // Unless the input mask leaves them out, the frame's two flexible bytes (at the control
    // register's offset in 16-bit words) join the flow, as the driver's hash counts them.
    const size_t flexibleAt = 2 * size_t{control >> TOLVA_FDIRCTRL_FLEX_OFFSET_SHIFT & 0x1F};
    const uint32_t flexible = (V.Get(TOLVA_FDIR_INPUT_MASK) & TOLVA_FDIR_INPUT_MASK_FLEX) == 0 && Bytes.size() >= flexibleAt + 2
                                  ? uint32_t{Bytes[flexibleAt]} | uint32_t{Bytes[flexibleAt + 1]} << 8
                                  : 0;
    const uint32_t bucket =
        PerfectBucket(bucketKey, maskedType << 8, maskedDestination ^ maskedSource ^ maskedPorts ^ flexible);
    const SimRegisterValues& values = V.State.Registers.Values();
    for (auto it = values.lower_bound(PerfectEntry(bucket, 0)); it != values.end() && it->first < PerfectEntry(bucket + 1, 0);
         ++it) {
        if ((it->first & 0x3) != 0) {
            continue;
        }
        const uint32_t command = it->second;
        if (command == 0) {
            continue;  // removed
        }
        const uint32_t hostPorts = __builtin_bswap16(static_cast<uint16_t>(maskedPorts)) |
                                   uint32_t{__builtin_bswap16(static_cast<uint16_t>(maskedPorts >> 16))} << 16;
        if ((command >> 5 & 0xF) == maskedType && V.Get(it->first + 1) == maskedSource &&
            V.Get(it->first + 2) == maskedDestination && V.Get(it->first + 3) == hostPorts) {
            match = {true, (command & TOLVA_FDIRCMD_DROP) != 0, static_cast<uint16_t>(command >> 16 & 0x7F),
                     (it->first >> 2) & 0x1FFF};
            return match;
        }
    }
    return match;
}

}  // namespace sim

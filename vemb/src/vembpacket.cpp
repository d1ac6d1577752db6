// The header stack of the test-packet builder: slots filled in call order, the length
// passes, serialisation outermost first, checksums innermost first, the conversion to
// network order and the frame description handed to the adapter's transmit offloads.
#include "vemb/src/vembpacket.h"

#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembpacket_i.h"

using namespace vembpacket;

namespace {

// Offload modes that carry the IP options and extension headers in a tag header instead.
constexpr uint32_t TagHeaderModes = 0x60000000;
constexpr uint32_t TrailerFormats[] = {20, 33, 34, 50};
constexpr uint32_t TrailerRoom = 21;

bool IsEthernetType(uint32_t Type)
{
    return Type == VEMB_HEADER_8023 || Type == VEMB_HEADER_ETHERNET || Type == VEMB_HEADER_LLC_SNAP ||
           Type == VEMB_HEADER_VLAN || Type == VEMB_HEADER_VLAN_LLC_SNAP || Type == VEMB_HEADER_8023_LENGTH;
}
bool PadsToMinimum(uint32_t Type)
{
    return Type == VEMB_HEADER_ETHERNET || Type == VEMB_HEADER_LLC_SNAP || Type == VEMB_HEADER_VLAN ||
           Type == VEMB_HEADER_VLAN_LLC_SNAP || Type == VEMB_HEADER_8023_LENGTH || Type == VEMB_HEADER_LLC;
}

// Credential and verifier of an RPC header as the length rules count them (b + b mod 4),
// each below 400 bytes so that the header stays inside its data.
struct RpcLengths {
    uint32_t Credential;
    uint32_t Verifier;
};
constexpr uint32_t RpcLimit = 399;
RpcLengths ReadRpcLengths(const VEMB_PACKET_HEADER& Slot)
{
    const uint8_t* data = Slot.HeaderData;
    if (Slot.HeaderType == VEMB_HEADER_RPC_CALL) {
        const uint32_t credential = std::min(Get32(data + 20), RpcLimit);
        return {credential, std::min(Get32(data + 24 + Padded(credential)), RpcLimit)};
    }
    return {0, std::min(Get32(data + 12), RpcLimit)};
}
// Where the length-field pass writes an RPC header's payload length.
uint32_t RpcLengthWordOffset(const VEMB_PACKET_HEADER& Slot)
{
    const RpcLengths lengths = ReadRpcLengths(Slot);
    if (Slot.HeaderType == VEMB_HEADER_RPC_CALL) {
        return 28 + Padded(lengths.Credential) + Padded(lengths.Verifier) + 20;
    }
    return 28 + Padded(lengths.Verifier);
}
uint32_t RpcLength(const VEMB_PACKET_BUILDER* Builder, uint32_t Slot)
{
    const VEMB_PACKET_HEADER& header = Builder->Headers[Slot];
    const RpcLengths lengths = ReadRpcLengths(header);
    const uint32_t recordMark = SlotType(Builder, Slot + 1) == VEMB_HEADER_TCP ? 4 : 0;
    if (header.HeaderType == VEMB_HEADER_RPC_CALL) {
        return 52 + Padded(lengths.Credential) + Padded(lengths.Verifier) + recordMark;
    }
    return 32 + lengths.Verifier + 2 * (lengths.Verifier % 4) + recordMark;
}

// Types the header table knows (with a filler or none).
bool IsKnownType(uint32_t Type)
{
    switch (Type) {
    case 1: case 3: case 4: case 10: case 11: case 22: case 23: case 25: case 26: case 27: case 28: case 29:
    case 30: case 31: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 40:
    case 41: case 42: case 43: case 53: case 54:
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace vembpacket {

void SlotOffsets(const VEMB_PACKET_BUILDER* Builder, uint32_t Count, uint32_t* Offsets)
{
    uint32_t offset = 0;
    for (uint32_t slot = Count; slot-- > 0;) {
        Offsets[slot] = offset;
        offset += Builder->Headers[slot].HeaderLength;
    }
}

}  // namespace vembpacket

// ---- the builder and its slots ----

KEL_STATUS _VembCreatePacketBuilder(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_SUCCESS;
    }
    auto* builder = static_cast<VEMB_PACKET_BUILDER*>(KEL_ALLOCATE(sizeof(VEMB_PACKET_BUILDER)));
    if (builder == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memset(builder, 0, sizeof(*builder));
    builder->TcpSequenceNumber = 0;
    builder->FrameSequenceNumber = 1;
    builder->RawHeaders = 0;
    Node->PacketBuilder = builder;
    return KEL_SUCCESS;
}

KEL_STATUS _VembClearPacketHeaders(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Node->PacketBuilder != nullptr) {
        // The chunk area behind ChunkBytes is never read: an empty area needs no zeroing.
        for (VEMB_PACKET_HEADER& slot : Node->PacketBuilder->Headers) {
            std::memset(&slot, 0, offsetof(VEMB_PACKET_HEADER, ChunkData));
            slot.ChunkCount = 0;
            slot.ChunkBytes = 0;
        }
    }
    return KEL_SUCCESS;
}

uint16_t _VembGetPacketHeaderCount(const VEMB_PACKET_BUILDER* Builder)
{
    if (Builder == nullptr) {
        return 0;
    }
    uint16_t count = 0;
    while (count < VEMB_HEADER_SLOTS && Builder->Headers[count].HeaderType != VEMB_HEADER_NONE) {
        count++;
    }
    return count;
}

VEMB_PACKET_HEADER* _VembAddPacketHeader(VEMB_ADAPTER_NODE* Node, uint32_t Type)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr) {
        return nullptr;
    }
    const uint32_t slotNumber = _VembGetPacketHeaderCount(builder);
    if (slotNumber >= VEMB_HEADER_SLOTS) {
        return nullptr;
    }
    VEMB_PACKET_HEADER* slot = &builder->Headers[slotNumber];
    if (!_VembFillHeader(Node, slot, slotNumber, Type) && IsKnownType(Type)) {
        // Header types without a filler still take their place in the stack.
        slot->HeaderType = Type;
    }
    return slot;
}

VEMB_PACKET_HEADER* _VembAddPtpHeader(VEMB_ADAPTER_NODE* Node, uint8_t MessageType, uint16_t SequenceId)
{
    VEMB_PACKET_HEADER* slot = _VembAddPacketHeader(Node, VEMB_HEADER_PTP);
    if (slot != nullptr) {
        slot->HeaderData[0] = MessageType;
        // The sequence ID stands low byte first and is not converted.
        slot->HeaderData[30] = static_cast<uint8_t>(SequenceId);
        slot->HeaderData[31] = static_cast<uint8_t>(SequenceId >> 8);
    }
    return slot;
}

bool _VembHasEspHeader(const VEMB_PACKET_HEADER* Slots, uint32_t Count)
{
    if (Slots == nullptr) {
        return false;
    }
    for (uint32_t slot = 0; slot < Count && slot < VEMB_HEADER_SLOTS; slot++) {
        if (Slots[slot].HeaderType == VEMB_HEADER_ESP) {
            return true;
        }
    }
    return false;
}

uint32_t _VembFindChecksumHeaderOffset(VEMB_ADAPTER_NODE* Node, uint32_t Selector)
{
    const VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr) {
        return 0;
    }
    for (uint32_t slot = 0; slot < VEMB_HEADER_SLOTS; slot++) {
        const VEMB_PACKET_HEADER& header = builder->Headers[slot];
        if ((header.HeaderType == VEMB_HEADER_CTS_L2 && (Selector & 0x10000000) != 0) ||
            (header.HeaderType == VEMB_HEADER_CTS_L3 && (Selector & 0x20000000) != 0) ||
            (header.HeaderType == VEMB_HEADER_SIA && (Selector & 0x40000000) != 0)) {
            return header.HeaderLength;
        }
    }
    return 0;
}

// ---- lengths ----

KEL_STATUS _VembGetHeadersLength(VEMB_ADAPTER_NODE* Node, uint16_t* Length)
{
    const VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t count = _VembGetPacketHeaderCount(builder);
    uint32_t sum = 0;
    for (uint32_t slot = 0; slot < count; slot++) {
        const VEMB_PACKET_HEADER& header = builder->Headers[slot];
        switch (header.HeaderType) {
        case VEMB_HEADER_SCTP:
            sum = 12 + header.ChunkBytes;
            break;
        case VEMB_HEADER_FCOE_LONG:
        case VEMB_HEADER_FCOE_LONG_SOF3:
            sum = 128;
            break;
        case VEMB_HEADER_FCOE_SHORT:
        case VEMB_HEADER_FCOE_SHORT_SOF3:
            sum += 64;
            break;
        case VEMB_HEADER_ESP:
            sum += header.HeaderLength + 6;
            break;
        case VEMB_HEADER_RPC_CALL:
        case VEMB_HEADER_RPC_REPLY:
            sum += RpcLength(builder, slot);
            break;
        default:
            if (!IsKnownType(header.HeaderType)) {
                return VEMB_STATUS_HEADER_TYPE_INVALID;
            }
            sum += header.HeaderLength;
        }
    }
    *Length = static_cast<uint16_t>(sum);
    return KEL_SUCCESS;
}

uint16_t _VembGetPacketHeaderLength(VEMB_ADAPTER_NODE* Node, uint32_t PacketFormat)
{
    const VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder != nullptr && _VembGetPacketHeaderCount(builder) != 0) {
        uint16_t length = 0;
        return _VembGetHeadersLength(Node, &length) == KEL_SUCCESS ? length : 0;
    }
    const uint32_t inner = builder != nullptr ? builder->Headers[0].HeaderLength : 0;
    switch (PacketFormat) {
    case 1: case 3: case 29: return 14;
    case 2: return 48;
    case 4: return 22;
    case 5: return 74;
    case 6: case 32: case 36: return 54;
    case 7: case 12: case 24: case 38: return 62;
    case 8: case 37: return 42;
    case 9: return 50;
    case 10: case 22: return 128;
    case 11: case 23: return 64;
    case 13: case 18: return 104;
    case 14: return 92;
    case 15: return 96;
    case 16: return 112;
    case 17: return 100;
    case 19: case 21: return static_cast<uint16_t>(40 + inner);
    case 20: return static_cast<uint16_t>(54 + inner);
    case 25: return 18;
    case 26: return 26;
    case 48: case 51: return static_cast<uint16_t>(28 + inner);
    case 50: return static_cast<uint16_t>(42 + inner);
    default: return 0;
    }
}

KEL_STATUS _VembAssignHeaderLengths(VEMB_ADAPTER_NODE* Node, uint16_t* Total)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Total == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t count = _VembGetPacketHeaderCount(builder);
    const bool tagModes = (KelGetOffloadMode(Node->AdapterHandle) & TagHeaderModes) != 0;
    uint32_t total = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t slot = 0; slot < count && status == KEL_SUCCESS; slot++) {
        VEMB_PACKET_HEADER& header = builder->Headers[slot];
        uint32_t length = header.HeaderLength;
        switch (header.HeaderType) {
        case 1: case 3: case 29: length = 14; break;
        case 4: length = 22; break;
        case 10: case 22: length = 128; break;
        case 11: case 23: length = 64; break;
        case 25: length = 18; break;
        case 26: length = 26; break;
        case 27: length = 34; break;
        case 31: length = 20 + (tagModes ? 0 : _VembGetOptionLength(header)); break;
        case 32:
            length = 40 + (header.Options.HasExtensions != 0 && !tagModes ? header.Options.ExtensionBytes : 0);
            break;
        case 33: length = SlotType(builder, slot + 1) == VEMB_HEADER_IPV4 ? 36 : 40; break;
        case 34: length = 16; break;
        case 36: length = 20 + _VembGetOptionLength(header); break;
        case 37: case 53: case 54: length = 8; break;
        case 38: length = 12 + header.ChunkBytes; break;
        case 39: case 40: length = RpcLength(builder, slot); break;
        case 41: case 42: case 43: break;  // as the filler measured it
        case 30: status = KEL_STATUS_NOT_IMPLEMENTED; break;
        default: status = VEMB_STATUS_HEADER_TYPE_INVALID; break;
        }
        header.HeaderLength = length;
        total += length;
    }
    *Total = static_cast<uint16_t>(total);
    return status;
}

KEL_STATUS _VembUpdateHeaderLengths(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint32_t* Length)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Length == nullptr || Count < 1 || Count > VEMB_HEADER_SLOTS) {
        KelDebugPrint(MaskLoop, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t payload = *Length;
    uint32_t running = payload;
    for (uint32_t slot = 0; slot < Count; slot++) {
        VEMB_PACKET_HEADER& header = builder->Headers[slot];
        uint8_t* data = header.HeaderData;
        const uint32_t length = header.HeaderLength;
        switch (header.HeaderType) {
        case VEMB_HEADER_8023:
        case VEMB_HEADER_8023_LENGTH:
            Put16(data + 12, static_cast<uint16_t>(running));
            running += 14;
            if (running < MinimumFrame) {
                Put16(data + 12, 50);
                running = MinimumFrame;
            }
            break;
        case VEMB_HEADER_LLC_SNAP:
            Put16(data + 12, static_cast<uint16_t>(running + 8));
            running += 22;
            if (running < MinimumFrame) {
                Put16(data + 12, 50);
                running = MinimumFrame;
            }
            break;
        case VEMB_HEADER_VLAN_LLC_SNAP:
            Put16(data + 16, static_cast<uint16_t>(running + 8));
            running += 26;
            if (running < MinimumFrame) {
                Put16(data + 16, 46);
                running = MinimumFrame;
            }
            break;
        case VEMB_HEADER_ETHERNET:
            Put16(data + 12, _VembGetNextEtherType(builder, slot));
            running += length;
            break;
        case VEMB_HEADER_VLAN:
            Put16(data + 16, _VembGetNextEtherType(builder, slot));
            running += length;
            break;
        case VEMB_HEADER_PTP:
            Put16(data + 2, static_cast<uint16_t>(running + 30));
            running += 34;
            break;
        case VEMB_HEADER_IPV4:
            Put16(data, static_cast<uint16_t>((Get16(data) & 0xF0FF) | ((length / 4) & 0xF) << 8));
            Put16(data + 2, static_cast<uint16_t>(running + length));
            running += length;
            break;
        case VEMB_HEADER_IPV6:
            // The payload length counts the extension headers too.
            Put16(data + 4, static_cast<uint16_t>(running + length - 40));
            running += length;
            break;
        case VEMB_HEADER_AH:
            if (SlotType(builder, slot + 1) == VEMB_HEADER_IPV4) {
                data[1] = 7;
            } else if (SlotType(builder, slot + 1) == VEMB_HEADER_IPV6) {
                data[1] = 8;
            }
            running += length;
            if (slot == VEMB_HEADER_SLOTS - 1) {
                *Length = running;
                return KEL_SUCCESS;
            }
            break;
        case VEMB_HEADER_ESP:
        case VEMB_HEADER_CTS_L3:
            running += length;
            break;
        case VEMB_HEADER_TCP:
            Put16(data + 12, static_cast<uint16_t>((Get16(data + 12) & 0x0FFF) | ((length / 4) & 0xF) << 12));
            running += length;
            break;
        case VEMB_HEADER_UDP:
            Put16(data + 4, static_cast<uint16_t>(running + 8));
            running += 8;
            break;
        case VEMB_HEADER_SCTP:
            running = running - payload + length;
            break;
        case VEMB_HEADER_RPC_CALL:
        case VEMB_HEADER_RPC_REPLY:
            Put32(data + RpcLengthWordOffset(header), running);
            running += length;
            break;
        case VEMB_HEADER_FCOE_LONG:
        case VEMB_HEADER_FCOE_SHORT:
        case VEMB_HEADER_FCOE_LONG_SOF3:
        case VEMB_HEADER_FCOE_SHORT_SOF3:
        case VEMB_HEADER_SIA:
        case VEMB_HEADER_CTS_L2:
            break;
        case VEMB_HEADER_NVGRE:
        case VEMB_HEADER_VXLAN:
            running += 8;
            break;
        default:
            return KEL_STATUS_NOT_IMPLEMENTED;
        }
    }
    *Length = running;
    return KEL_SUCCESS;
}

// ---- serialisation and byte order ----

uint32_t _VembSerializeHeaders(VEMB_ADAPTER_NODE* Node, uint8_t* Frame, uint32_t Capacity, uint32_t* FrameLength,
                               KEL_STATUS* Status)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    KEL_STATUS status = KEL_INVALID_PARAMETER;
    uint32_t position = 0;
    if (builder != nullptr && Frame != nullptr && FrameLength != nullptr) {
        status = KEL_SUCCESS;
        const uint32_t count = _VembGetPacketHeaderCount(builder);
        uint32_t lastIpVersion = 0;
        for (uint32_t slot = count; slot-- > 0;) {
            VEMB_PACKET_HEADER& header = builder->Headers[slot];
            if (header.HeaderType == VEMB_HEADER_TCP && header.Options.AdvanceSequence != 0) {
                builder->TcpSequenceNumber =
                    Get32(header.HeaderData + 4) + (*FrameLength - position - header.HeaderLength);
            }
            status = _VembSerializeHeader(Node, slot, Frame, Capacity, &position, count, builder->RawHeaders,
                                          &lastIpVersion);
            if (status != KEL_SUCCESS) {
                if (header.HeaderType == VEMB_HEADER_SCTP) {
                    KelDebugPrint(MaskLoop, "Sctp packet header build error\n");
                }
                break;
            }
            if (header.HeaderType == VEMB_HEADER_SCTP) {
                *FrameLength = position;  // the frame ends with the chunks
            }
        }
    }
    if (Status != nullptr) {
        *Status = status;
    }
    return position;
}

namespace {

// Converts the headers of the first Count slots in place, in the direction asked: the SCTP
// chunks are walked by their length fields, which read differently in the two orders.
void ConvertHeaders(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint8_t* Frame, bool ToNetwork)
{
    const VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Frame == nullptr) {
        return;
    }
    const uint32_t count = std::min<uint32_t>(Count, VEMB_HEADER_SLOTS);
    uint32_t offsets[VEMB_HEADER_SLOTS] = {};
    SlotOffsets(builder, count, offsets);
    for (uint32_t slot = count; slot-- > 0;) {
        _VembSwapSlot(builder, slot, Frame + offsets[slot], ToNetwork);
    }
}

}  // namespace

void _VembSwapSlot(const VEMB_PACKET_BUILDER* Builder, uint32_t Slot, uint8_t* Header, bool ToNetwork)
{
    if (Builder == nullptr || Header == nullptr || Slot >= VEMB_HEADER_SLOTS) {
        return;
    }
    const VEMB_PACKET_HEADER& header = Builder->Headers[Slot];
    // RPC headers over TCP begin with a record mark of zero that needs no conversion.
    const bool recordMark = (header.HeaderType == VEMB_HEADER_RPC_CALL || header.HeaderType == VEMB_HEADER_RPC_REPLY) &&
                            SlotType(Builder, Slot + 1) == VEMB_HEADER_TCP;
    _VembSwapHeader(header, recordMark ? Header + 4 : Header);
    if (header.HeaderType == VEMB_HEADER_SCTP) {
        ConvertChunks(header, Header, ToNetwork);
    }
}

void _VembHeadersToNetworkOrder(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint8_t* Frame)
{
    ConvertHeaders(Node, Count, Frame, true);
}

void _VembHeadersToHostOrder(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint8_t* Frame)
{
    ConvertHeaders(Node, Count, Frame, false);
}

// ---- checksums ----

KEL_STATUS _VembComputeHeaderChecksums(VEMB_ADAPTER_NODE* Node, uint32_t End, uint32_t Start, uint8_t* Frame,
                                       uint32_t* Length)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Frame == nullptr || Length == nullptr || End > VEMB_HEADER_SLOTS) {
        return KEL_INVALID_PARAMETER;
    }
    // Offsets of the slots in this frame, whose outermost header is slot End - 1.
    uint32_t offsets[VEMB_HEADER_SLOTS] = {};
    uint32_t offset = 0;
    for (uint32_t slot = End; slot-- > Start;) {
        offsets[slot] = offset;
        offset += builder->Headers[slot].HeaderLength;
    }
    bool sctpEnabled = true;
    // The sums go into the frame only, so that the same stack builds again.
    // Innermost first; each header goes to network order once its checksum is in, so that
    // every sum sees the headers inside it as they stand on the wire.
    for (uint32_t slot = Start; slot < End; slot++) {
        VEMB_PACKET_HEADER& header = builder->Headers[slot];
        uint8_t* at = Frame + offsets[slot];
        uint32_t place = 0;
        const uint32_t type = header.HeaderType;
        if (IsEthernetType(type) && header.Options.AppendFcs != 0) {
            _VembSwapSlot(builder, slot, at, true);
            const uint32_t crc = _VembCrc32(Frame, *Length);
            for (uint32_t byte = 0; byte < 4; byte++) {
                Frame[*Length + byte] = static_cast<uint8_t>(crc >> (8 * byte));
            }
            *Length += 4;
            continue;
        }
        if (IsFcoe(type)) {
            _VembSwapSlot(builder, slot, at, true);
            const bool longForm = type == VEMB_HEADER_FCOE_LONG || type == VEMB_HEADER_FCOE_LONG_SOF3;
            if (header.Options.ComputeFcCrc != 0) {
                const uint32_t crc = _VembCrc32(at + 32, longForm ? 88 : 24);
                for (uint32_t byte = 0; byte < 4; byte++) {
                    at[(longForm ? 120 : 56) + byte] = static_cast<uint8_t>(crc >> (8 * byte));
                }
            }
            if (header.Options.AppendFcs != 0) {
                const uint32_t crc = _VembCrc32(Frame, *Length);
                for (uint32_t byte = 0; byte < 4; byte++) {
                    Frame[*Length + byte] = static_cast<uint8_t>(crc >> (8 * byte));
                }
                *Length += 4;
            }
            continue;
        }
        switch (type) {
        case VEMB_HEADER_IPV4:
            if (header.Options.ComputeChecksum == 1) {
                const uint16_t sum = _VembComputeIpv4HeaderChecksum(Node, Frame, &place);
                if (place == 0) {
                    *Length = 0;
                    return KEL_STATUS_NOT_ENOUGH_SPACE;
                }
                Put16(Frame + place, sum);
            }
            break;
        case VEMB_HEADER_TCP: {
            const uint16_t sum = _VembComputeTcpChecksum(Node, Frame, &place, header.Options.ChecksumMode, *Length);
            if (place == 0) {
                *Length = 0;
                return KEL_STATUS_NOT_ENOUGH_SPACE;
            }
            Put16(Frame + place, sum);
            break;
        }
        case VEMB_HEADER_UDP: {
            const bool full = header.Options.ChecksumMode != 0;
            sctpEnabled = sctpEnabled && full;
            const uint16_t sum = _VembComputeUdpChecksum(Node, Frame, &place, !full);
            if (place == 0) {
                *Length = 0;
                return KEL_STATUS_NOT_ENOUGH_SPACE;
            }
            Put16(Frame + place, sum);
            break;
        }
        case VEMB_HEADER_SCTP:
            _VembSwapSlot(builder, slot, at, true);
            if (sctpEnabled && header.Options.ChecksumMode == 0) {
                const uint32_t crc = _VembComputeSctpChecksum(Node, Frame, &place, *Length, true);
                if (place == 0) {
                    *Length = 0;
                    return KEL_STATUS_NOT_ENOUGH_SPACE;
                }
                Put32(Frame + place, ToNetwork32(crc));
            }
            continue;
        default:
            break;
        }
        _VembSwapSlot(builder, slot, at, true);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembFillFrameChecksums(VEMB_ADAPTER_NODE* Node, uint8_t* Frame, uint32_t* Length)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Frame == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t count = _VembGetPacketHeaderCount(builder);
    // A tunnel frame: the inner stack's sums over the inner frame first.
    uint32_t innerCount = 0;
    for (uint32_t slot = 0; slot < count; slot++) {
        const uint32_t type = builder->Headers[slot].HeaderType;
        if (type == VEMB_HEADER_NVGRE && count >= 3) {
            innerCount = count - 3;
            break;
        }
        if (type == VEMB_HEADER_VXLAN && count >= 4) {
            innerCount = count - 4;
            break;
        }
    }
    if (innerCount != 0) {
        const uint32_t inner = _VembGetTunnelInnerOffset(Frame);
        if (inner == 0 || inner >= *Length) {
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        uint32_t innerLength = *Length - inner;
        const KEL_STATUS status = _VembComputeHeaderChecksums(Node, innerCount, 0, Frame + inner, &innerLength);
        if (status != KEL_SUCCESS) {
            return status;
        }
        *Length = inner + innerLength;
    }
    return _VembComputeHeaderChecksums(Node, count, innerCount, Frame, Length);
}

// ---- the frame description for the adapter ----

KEL_STATUS _VembSetPacketContextInfo(VEMB_ADAPTER_NODE* Node, KEL_PACKET_CONTEXT_INFO* Context, uint32_t FrameLength,
                                     uint32_t Count)
{
    const VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Context == nullptr || Count < 1 || Count > VEMB_HEADER_SLOTS) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_PACKET_CONTEXT_INFO& context = *Context;
    context.Flags = 0;
    context.LlcSnap = 0;
    context.FixedWord = 10;
    uint32_t counted = 0;
    uint32_t offset = 0;
    bool tunnel = false;
    for (uint32_t slot = Count; slot-- > 0;) {
        const VEMB_PACKET_HEADER& header = builder->Headers[slot];
        const uint32_t length = header.HeaderLength;
        const auto length16 = static_cast<uint16_t>(length);
        switch (header.HeaderType) {
        case VEMB_HEADER_ETHERNET:
            context.Flags |= 0x40;
            context.MacHeaderLength = length16;
            counted += length;
            offset += length;
            break;
        case VEMB_HEADER_LLC_SNAP:
        case VEMB_HEADER_VLAN_LLC_SNAP:
            context.LlcSnap = 1;
            context.MacHeaderLength = length16;
            counted += length;
            offset += length;
            break;
        case VEMB_HEADER_VLAN:
        case VEMB_HEADER_8023_LENGTH:
        case VEMB_HEADER_LLC:
            context.MacHeaderLength = length16;
            counted += length;
            offset += length;
            if (tunnel) {
                context.TunnelHeaderLength = static_cast<uint8_t>(context.TunnelHeaderLength + length);
            }
            break;
        case VEMB_HEADER_PTP:
        case VEMB_HEADER_AH:
        case VEMB_HEADER_ESP:
            context.IpHeaderLength = static_cast<uint16_t>(context.IpHeaderLength + length);
            counted += length;
            offset += length;
            break;
        case VEMB_HEADER_IPV4:
            if (context.IpHeaderLength == 0) {
                context.OuterIpHeaderLength = static_cast<uint8_t>(length);
            }
            context.IpHeaderLength = length16;
            context.IpType = 1;
            context.Flags |= _VembGetOptionLength(header) != 0 ? 0x02 : 0x01;
            counted += length;
            offset += length;
            break;
        case VEMB_HEADER_IPV6:
            context.Flags |= 0x04;
            context.IpHeaderLength = length16;
            context.IpType = 0;
            counted += length;
            offset += length;
            break;
        case VEMB_HEADER_TCP:
            context.Flags |= 0x10;
            context.L4HeaderLength = length16;
            context.L4Type = 1;
            context.TcpHeaderOffset = static_cast<uint16_t>(offset);
            context.TcpChecksumOffset = static_cast<uint16_t>(offset + 16);
            context.SegmentSize = header.Options.SegmentSize;
            counted += length;
            break;
        case VEMB_HEADER_UDP:
            context.Flags |= 0x20;
            context.L4HeaderLength = length16;
            context.L4Type = 0;
            break;
        case 12:
        case VEMB_HEADER_SCTP:
        case 49:
        case 52:
            context.Flags |= 0x30;
            context.L4HeaderLength = length16;
            context.L4Type = 2;
            break;
        case VEMB_HEADER_SIA:
        case VEMB_HEADER_CTS_L2:
        case VEMB_HEADER_CTS_L3:
            context.Flags |= header.HeaderType == VEMB_HEADER_SIA      ? 0x400
                             : header.HeaderType == VEMB_HEADER_CTS_L2 ? 0x100
                                                                       : 0x200;
            if (header.HeaderType != VEMB_HEADER_CTS_L3) {
                context.MacHeaderLength = length16;
            }
            counted += length;
            offset += length;
            break;
        case VEMB_HEADER_NVGRE:
            context.Flags |= 0x800;
            context.TunnelHeaderLength = static_cast<uint8_t>(context.TunnelHeaderLength + 8);
            tunnel = true;
            break;
        case VEMB_HEADER_VXLAN:
            if (slot == Count - 1) {
                return KEL_INVALID_PARAMETER;
            }
            context.Flags |= 0x1000;
            context.TunnelHeaderLength =
                static_cast<uint8_t>(context.TunnelHeaderLength + 8 + builder->Headers[slot + 1].HeaderLength);
            tunnel = true;
            break;
        default:
            return VEMB_STATUS_HEADER_TYPE_INVALID;
        }
    }
    if (FrameLength < counted) {
        return VEMB_STATUS_HEADER_TYPE_INVALID;
    }
    context.PayloadLength = static_cast<uint16_t>(FrameLength - counted);
    KelUpdatePacketContextInfo(Node->AdapterHandle, &context);
    return KEL_SUCCESS;
}

// ---- the build ----

namespace vembpacket {

uint16_t BuildFromHeaders(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Data,
                          uint16_t DataLength, uint8_t* Frame, uint32_t Capacity)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (Parameters == nullptr || Frame == nullptr || builder == nullptr) {
        return 0;
    }
    if (IsFcoe(builder->Headers[0].HeaderType)) {
        uint32_t crc = 0;
        return BuildFcoe(Node, Parameters, &crc, Frame, Capacity);
    }
    const uint32_t format = VembPacketFormatNumber(Parameters->PacketFormat);
    const uint32_t headerLength = _VembGetPacketHeaderLength(Node, format);
    const uint32_t count = _VembGetPacketHeaderCount(builder);
    const bool fixedPayload = count != 0 && HasFixedPayload(builder, count);
    uint32_t size = 0;
    if (fixedPayload) {
        size = Parameters->GenerateRandomPacketSize != 0 ? headerLength
                                                         : std::max(Parameters->PacketSize, headerLength);
    } else if (Parameters->GenerateRandomPacketSize == 0) {
        size = std::max(Parameters->PacketSize, headerLength);
    } else {
        size = _VembGetRandomPacketSize(Parameters);
        if (size < headerLength) {
            Parameters->MinRandomPacketSize = headerLength;
            size += headerLength;
        }
    }
    if (count == 0) {
        KelDebugPrint(MaskLoop, "No headers added, packet cannot be built\n");
        return 0;
    }

    uint32_t length = 0;
    bool built = false;
    [&] {
        uint16_t total = 0;
        const KEL_STATUS lengths = builder->RawHeaders != 0 ? _VembGetHeadersLength(Node, &total)
                                                            : _VembAssignHeaderLengths(Node, &total);
        if (lengths != KEL_SUCCESS) {
            return;
        }
        const uint32_t requested = Data != nullptr ? uint32_t{total} + DataLength : size;
        const VEMB_PACKET_HEADER& outermost = builder->Headers[count - 1];
        const bool padded =
            PadsToMinimum(outermost.HeaderType) && outermost.Options.PadToMinimum != 0 && requested <= 63;
        if (padded) {
            size = MinimumFrame;
        }
        if (std::find(std::begin(TrailerFormats), std::end(TrailerFormats), format) != std::end(TrailerFormats) &&
            Parameters->MaxRandomPacketSize < (padded ? 85 : size + TrailerRoom) && size >= TrailerRoom) {
            size -= TrailerRoom;
        }
        size = std::max<uint32_t>(size, total);
        // A frame that would not fit the buffer together with its Ethernet CRCs fails.
        uint32_t crcs = 0;
        for (uint32_t slot = 0; slot < count; slot++) {
            crcs += builder->Headers[slot].Options.AppendFcs != 0 ? 4 : 0;
        }
        if (size + crcs > Capacity) {
            KelDebugPrint(MaskValidation, "Packet of %u bytes does not fit the %u-byte frame buffer\n", size + crcs,
                          Capacity);
            return;
        }
        std::memset(Frame, 0, size);
        const uint32_t payload = fixedPayload ? 0 : size - total;
        uint32_t running = payload;
        if (_VembUpdateHeaderLengths(Node, count, &running) != KEL_SUCCESS) {
            return;
        }
        uint32_t frameLength = size;
        KEL_STATUS serialized = KEL_SUCCESS;
        const uint32_t written = _VembSerializeHeaders(Node, Frame, Capacity - crcs, &frameLength, &serialized);
        if (serialized != KEL_SUCCESS || (written != total && !fixedPayload)) {
            KelDebugPrint(MaskValidation,
                          "Validation Error: CurrentLengthOfPacket = %d, CurrentTotalHeaderLength = %d\n", written,
                          total);
            return;
        }
        _VembFillPayload(Node, VembPayloadPattern(Parameters->PacketFormat), Frame + total, payload, Data, DataLength);
        length = frameLength;
        if (_VembFillFrameChecksums(Node, Frame, &length) != KEL_SUCCESS) {
            length = 0;
            return;
        }
        built = true;
    }();
    if (!built) {
        length = 0;
    }
    KEL_PACKET_CONTEXT_INFO context{};
    _VembSetPacketContextInfo(Node, &context, length, count);
    builder->FrameSequenceNumber++;
    return static_cast<uint16_t>(length);
}

}  // namespace vembpacket

uint16_t _VembBuildPacketFromHeaders(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Data,
                                     uint16_t DataLength, VEMB_FRAME_DESCRIPTION* Frame)
{
    return Frame != nullptr ? BuildFromHeaders(Node, Parameters, Data, DataLength, Frame->Bytes, sizeof(Frame->Bytes))
                            : 0;
}

// ---- random numbers ----

void _VembSeedRandomNumber() { KelSeedRandomNumber(); }

uint32_t _VembGetRandomNumber() { return KelGetRandomNumber(); }

void _VembShuffleRandomTable(VEMB_ADAPTER_NODE* Node, uint8_t Reset)
{
    if (Node == nullptr) {
        return;
    }
    constexpr uint32_t swaps = 1024;
    uint8_t* table = Node->RandomTable;
    if (Reset != 0) {
        for (uint32_t index = 0; index < VEMB_RANDOM_TABLE_SIZE; index++) {
            table[index] = static_cast<uint8_t>(index);
        }
    }
    _VembSeedRandomNumber();
    for (uint32_t swap = 0; swap < swaps; swap++) {
        const uint8_t first = static_cast<uint8_t>(_VembGetRandomNumber());
        const uint8_t second = static_cast<uint8_t>(_VembGetRandomNumber());
        std::swap(table[first], table[second]);
    }
}

// What the packet builder's files share: field access in host and network order, the
// builder and slots of a node, and the debug masks of the builder's messages.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "vemb/src/vembpacket.h"

namespace vembpacket {

constexpr uint32_t MaskLoop = 0x20;        // frame dumps and builder progress
constexpr uint32_t MaskParameters = 0x18;  // ring-load failures
constexpr uint32_t MaskError = 0x900000;
constexpr uint32_t MaskValidation = 0x800000;
constexpr uint32_t MaskProgress = 0x100000;

constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t MinimumFrame = 64;

// Host-order fields (the builder's header data).
inline uint16_t Get16(const uint8_t* At)
{
    uint16_t value;
    std::memcpy(&value, At, sizeof(value));
    return value;
}
inline uint32_t Get32(const uint8_t* At)
{
    uint32_t value;
    std::memcpy(&value, At, sizeof(value));
    return value;
}
inline uint64_t Get64(const uint8_t* At)
{
    uint64_t value;
    std::memcpy(&value, At, sizeof(value));
    return value;
}
inline void Put16(uint8_t* At, uint16_t Value) { std::memcpy(At, &Value, sizeof(Value)); }
inline void Put32(uint8_t* At, uint32_t Value) { std::memcpy(At, &Value, sizeof(Value)); }
inline void Put64(uint8_t* At, uint64_t Value) { std::memcpy(At, &Value, sizeof(Value)); }

inline uint16_t ByteSwap(uint16_t Value) { return __builtin_bswap16(Value); }
inline uint32_t ByteSwap(uint32_t Value) { return __builtin_bswap32(Value); }
inline uint64_t ByteSwap(uint64_t Value) { return __builtin_bswap64(Value); }

// The conversions between host and network order, each its own inverse.
template <typename Word>
Word ToNetwork(Word Value)
{
    return std::endian::native == std::endian::big ? Value : ByteSwap(Value);
}
inline uint16_t ToNetwork16(uint16_t Value) { return ToNetwork(Value); }
inline uint32_t ToNetwork32(uint32_t Value) { return ToNetwork(Value); }
inline uint64_t ToNetwork64(uint64_t Value) { return ToNetwork(Value); }
inline void Swap16(uint8_t* At) { Put16(At, ToNetwork16(Get16(At))); }
inline void Swap32(uint8_t* At) { Put32(At, ToNetwork32(Get32(At))); }
inline void Swap64(uint8_t* At) { Put64(At, ToNetwork64(Get64(At))); }

// Big-endian fields (frames on the wire).
inline uint16_t GetBe16(const uint8_t* At) { return static_cast<uint16_t>(At[0] << 8 | At[1]); }
inline uint32_t GetBe32(const uint8_t* At)
{
    return uint32_t{At[0]} << 24 | uint32_t{At[1]} << 16 | uint32_t{At[2]} << 8 | At[3];
}
inline void PutBe16(uint8_t* At, uint16_t Value)
{
    At[0] = static_cast<uint8_t>(Value >> 8);
    At[1] = static_cast<uint8_t>(Value);
}
inline void PutBe32(uint8_t* At, uint32_t Value)
{
    PutBe16(At, static_cast<uint16_t>(Value >> 16));
    PutBe16(At + 2, static_cast<uint16_t>(Value));
}

inline VEMB_PACKET_BUILDER* Builder(VEMB_ADAPTER_NODE* Node)
{
    return Node != nullptr ? Node->PacketBuilder : nullptr;
}
// The type of a slot, 0 for one outside the stack.
inline uint32_t SlotType(const VEMB_PACKET_BUILDER* Builder, int64_t Slot)
{
    return Slot >= 0 && Slot < VEMB_HEADER_SLOTS ? Builder->Headers[Slot].HeaderType : VEMB_HEADER_NONE;
}
inline bool IsFcoe(uint32_t Type)
{
    return Type == VEMB_HEADER_FCOE_LONG || Type == VEMB_HEADER_FCOE_SHORT || Type == VEMB_HEADER_FCOE_LONG_SOF3 ||
           Type == VEMB_HEADER_FCOE_SHORT_SOF3;
}
inline bool IsIp(uint32_t Type) { return Type == VEMB_HEADER_IPV4 || Type == VEMB_HEADER_IPV6; }
// The types a transport header may lie directly inside.
inline bool CarriesTransport(uint32_t Type)
{
    return IsIp(Type) || Type == VEMB_HEADER_AH || Type == VEMB_HEADER_ESP || Type == VEMB_HEADER_CTS_L3;
}
// SCTP and the types that are treated like it: their frames have no separate payload.
inline bool HasFixedPayload(const VEMB_PACKET_BUILDER* Builder, uint32_t Count)
{
    for (uint32_t slot = 0; slot < Count; slot++) {
        if (Builder->Headers[slot].HeaderType == VEMB_HEADER_SCTP) {
            return true;
        }
    }
    const uint32_t inner = Builder->Headers[0].HeaderType;
    return inner == 12 || inner == 49 || inner == 52;
}

// An RPC credential or verifier of Length bytes as the header counts it.
inline uint32_t Padded(uint32_t Length) { return Length + Length % 4; }

// Shared by the header-stack build and the frames built around it: the stack built into a
// frame of Capacity bytes.
uint16_t BuildFromHeaders(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Data,
                          uint16_t DataLength, uint8_t* Frame, uint32_t Capacity);
// The frame length the signature-style frames use: PacketSize or a random size, at least
// HeaderLength (the parameters are raised to it); with Adjust false nothing is raised.
uint32_t ChooseFrameLength(VEMB_TXRX_PARAMETERS* Parameters, uint32_t HeaderLength);
// The signature frame, 802.3 frame and pattern frames of the first formats.
uint32_t BuildSimpleFrame(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                          const uint8_t* Data, uint16_t DataLength, uint8_t* Frame, uint32_t Capacity);
// The FCoE build into a frame of Capacity bytes.
uint16_t BuildFcoe(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Crc, uint8_t* Frame,
                   uint32_t Capacity);
uint16_t BuildIpsec(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                    uint16_t DataLength, const uint8_t* Data, uint32_t TransportType, uint8_t* Frame,
                    uint32_t Capacity);
// Copies from ProtocolInfo happen when the test enables custom protocol information and
// does not ask to keep the default headers.
inline bool CopiesProtocolInfo(const VEMB_TXRX_PARAMETERS* Parameters)
{
    return Parameters->EnableCustomProtocolInfo != 0 && Parameters->ProtocolInfo.KeepDefaultHeaders == 0;
}
// The stack's offset of each slot in the frame, accumulated from the outermost.
void SlotOffsets(const VEMB_PACKET_BUILDER* Builder, uint32_t Count, uint32_t* Offsets);
// The SCTP chunks stored behind an SCTP header at Header (HeaderLength bytes), converted.
void ConvertChunks(const VEMB_PACKET_HEADER& Slot, uint8_t* Header, bool ToNetwork);

}  // namespace vembpacket

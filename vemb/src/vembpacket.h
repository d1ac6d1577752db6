// The test-packet builder a node holds for transmit/receive work: the header stack and its
// header formats, the signature test frame and payload patterns, checksums and CRCs, the
// stacks by packet format, filter, RSS, IPsec, FCoE, SCTP and MAC-control frames, TCP
// segmentation, received-frame parsing, and the library's random generator with the
// node's shuffled byte table that random test data draws on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kel/src/keltypes.h"
#include "kel/src/kelslotrecords.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

// ---- header type codes (VEMB_HEADER_TYPE) ----

constexpr uint32_t VEMB_HEADER_NONE = 0;
constexpr uint32_t VEMB_HEADER_8023 = 1;  // length only; no filler
constexpr uint32_t VEMB_HEADER_TEST_FRAME = 2;  // the signature frame, as the classifier names it
constexpr uint32_t VEMB_HEADER_ETHERNET = 3;
constexpr uint32_t VEMB_HEADER_LLC_SNAP = 4;
constexpr uint32_t VEMB_HEADER_FCOE_LONG = 10;
constexpr uint32_t VEMB_HEADER_FCOE_SHORT = 11;
constexpr uint32_t VEMB_HEADER_FCOE_LONG_SOF3 = 22;
constexpr uint32_t VEMB_HEADER_FCOE_SHORT_SOF3 = 23;
constexpr uint32_t VEMB_HEADER_VLAN = 25;
constexpr uint32_t VEMB_HEADER_VLAN_LLC_SNAP = 26;
constexpr uint32_t VEMB_HEADER_PTP = 27;
constexpr uint32_t VEMB_HEADER_PTP_TAGGED = 28;
constexpr uint32_t VEMB_HEADER_8023_LENGTH = 29;
constexpr uint32_t VEMB_HEADER_LLC = 30;
constexpr uint32_t VEMB_HEADER_IPV4 = 31;
constexpr uint32_t VEMB_HEADER_IPV6 = 32;
constexpr uint32_t VEMB_HEADER_AH = 33;
constexpr uint32_t VEMB_HEADER_ESP = 34;
constexpr uint32_t VEMB_HEADER_ICMP = 35;
constexpr uint32_t VEMB_HEADER_TCP = 36;
constexpr uint32_t VEMB_HEADER_UDP = 37;
constexpr uint32_t VEMB_HEADER_SCTP = 38;
constexpr uint32_t VEMB_HEADER_RPC_CALL = 39;
constexpr uint32_t VEMB_HEADER_RPC_REPLY = 40;
constexpr uint32_t VEMB_HEADER_SIA = 41;
constexpr uint32_t VEMB_HEADER_CTS_L2 = 42;
constexpr uint32_t VEMB_HEADER_CTS_L3 = 43;
constexpr uint32_t VEMB_HEADER_NVGRE = 53;
constexpr uint32_t VEMB_HEADER_VXLAN = 54;

constexpr uint32_t VEMB_HEADER_SLOTS = 8;
constexpr uint32_t VEMB_HEADER_DATA_SIZE = 852;
constexpr uint32_t VEMB_CHUNK_AREA_SIZE = 65536;
constexpr uint32_t VEMB_EXTENSION_AREA_SIZE = 2048;

// Build options of a header, after its data. Each header type reads the fields its format
// names; a cleared slot has them all zero.
struct VEMB_HEADER_OPTIONS {
    uint8_t AppendFcs;     // Ethernet types and FCoE: an Ethernet CRC-32 after the frame
    uint8_t PadToMinimum;  // Ethernet types: short frames are padded to 64 bytes
    uint8_t ComputeFcCrc;  // FCoE
    uint8_t LongForm;      // FCoE
    uint32_t ComputeChecksum;  // IPv4 and ICMP: 1 computes the header checksum
    uint32_t SegmentSize;      // TCP: the MSS of segmentation offload
    uint32_t ChecksumMode;     // TCP: 0 full, 1 pseudo-header with length, 2 without; UDP: 0 pseudo, else full;
                               // SCTP: 0 the CRC, else the field left 0 for the adapter
    uint8_t AdvanceSequence;   // TCP: the builder's sequence number moves past this frame's payload
    uint8_t HasExtensions;     // IPv6
    uint8_t ExtensionCount;    // IPv6
    uint8_t Reserved;
    uint16_t ExtensionBytes;   // IPv6
    uint16_t TagWordCount;     // CTS layer 3: command-tag words present
    uint8_t ExtensionData[VEMB_EXTENSION_AREA_SIZE];  // IPv6 extension headers
};
static_assert(sizeof(VEMB_HEADER_OPTIONS) == 24 + VEMB_EXTENSION_AREA_SIZE);

// One slot of the header stack. HeaderData holds the header as it will stand on the wire
// but with every multi-byte field in host byte order.
struct VEMB_PACKET_HEADER {
    uint32_t HeaderLength;
    uint32_t HeaderType;  // 0: a free slot, which ends the stack
    uint8_t HeaderData[VEMB_HEADER_DATA_SIZE];
    VEMB_HEADER_OPTIONS Options;
    uint8_t ChunkData[VEMB_CHUNK_AREA_SIZE];  // SCTP chunks, fields in host order
    uint8_t ChunkCount;
    uint8_t Reserved;
    uint16_t ChunkBytes;
};
static_assert(offsetof(VEMB_PACKET_HEADER, HeaderData) == 8);
static_assert(offsetof(VEMB_PACKET_HEADER, Options) == 8 + VEMB_HEADER_DATA_SIZE);

// One per node, made at initialisation with transmit/receive work planned and freed with
// the node's other buffers at release. Slot 0 is the innermost header.
struct VEMB_PACKET_BUILDER {
    VEMB_PACKET_HEADER Headers[VEMB_HEADER_SLOTS];
    uint32_t FabricTag[2];  // host order; written big-endian in front of a tagged frame
    uint32_t TcpSequenceNumber;
    uint32_t FrameSequenceNumber;  // of the next test frame; 1 when made
    uint8_t RawHeaders;            // lengths taken as filled and no validity checks; 0 when made
};

// ---- the signature test frame (packet format 2), big-endian fields ----

constexpr uint16_t VEMB_TEST_FRAME_ETHERTYPE = 0x8887;
constexpr uint32_t VEMB_TEST_FRAME_SIGNATURE_OFFSET = 18;
constexpr uint32_t VEMB_TEST_FRAME_LENGTH_OFFSET = 36;
constexpr uint32_t VEMB_TEST_FRAME_SEQUENCE_OFFSET = 40;
constexpr uint32_t VEMB_TEST_FRAME_CRC_OFFSET = 44;
constexpr uint32_t VEMB_TEST_FRAME_HEADER_LENGTH = 48;
inline constexpr char VembTestFrameSignature[] = "ADAPTER DIAGNOSTIC";  // 18 bytes on the wire

// Packet formats of byte 2 of PacketFormat that the builder composes itself.
constexpr uint32_t VEMB_FORMAT_PATTERN_ONLY = 0;
constexpr uint32_t VEMB_FORMAT_8023 = 1;
constexpr uint32_t VEMB_FORMAT_TEST_FRAME = 2;
constexpr uint32_t VEMB_FORMAT_IPSEC_TCP = 33;
constexpr uint32_t VEMB_FORMAT_IPSEC_UDP = 34;
constexpr uint32_t VEMB_FORMAT_FILTER = 55;
inline uint32_t VembPacketFormatNumber(uint64_t PacketFormat) { return static_cast<uint32_t>(PacketFormat >> 16) & 0xFF; }
inline uint32_t VembPayloadPattern(uint64_t PacketFormat) { return static_cast<uint32_t>(PacketFormat) & 0xFFFF; }

// Where a family's IPsec association record (dword indexes) keeps what the IPsec frames
// and the offload tests use.
struct VEMB_IPSEC_SA_LAYOUT {
    uint32_t Spi;
    uint32_t Destination;  // the IPv4 destination address
    uint32_t Mode;         // 0 authentication only, 1 ESP, 2 ESP with encryption
    uint32_t TcpSequence;
    uint32_t SequenceCount;
    uint32_t ReceiveKey;   // a receive key of its own, which the family byte-swaps; 0 none
    uint32_t ReceiveSalt;
    bool SpiInWireOrder;   // the SPI dword holds the frame's bytes as they stand on the wire
};
VEMB_IPSEC_SA_LAYOUT VembIpSecSaLayout(KEL_ADAPTER_HANDLE Handle);

// ---- the builder ----

// Makes the node's builder. 0 also for a null node; 0xC86A0002 without memory, and the
// node's pointer stays null.
KEL_STATUS _VembCreatePacketBuilder(VEMB_ADAPTER_NODE* Node);
// Empties the eight slots (their chunk areas hold no chunk); the sequence numbers stay.
// 1 for a null node.
KEL_STATUS _VembClearPacketHeaders(VEMB_ADAPTER_NODE* Node);
uint16_t _VembGetPacketHeaderCount(const VEMB_PACKET_BUILDER* Builder);
// The next slot outside every header added before, filled with the defaults of its type;
// null for a null node, a node without builder or a full stack.
VEMB_PACKET_HEADER* _VembAddPacketHeader(VEMB_ADAPTER_NODE* Node, uint32_t Type);
VEMB_PACKET_HEADER* _VembAddPtpHeader(VEMB_ADAPTER_NODE* Node, uint8_t MessageType, uint16_t SequenceId);
// Builds the stack into Frame (at most VEMB_MAX_TEST_FRAME bytes); the frame's length, 0
// on failure. Data, when given, is the source of payload pattern 3.
uint16_t _VembBuildPacketFromHeaders(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Data,
                                     uint16_t DataLength, VEMB_FRAME_DESCRIPTION* Frame);
uint16_t _VembGetPacketHeaderLength(VEMB_ADAPTER_NODE* Node, uint32_t PacketFormat);
KEL_STATUS _VembGetHeadersLength(VEMB_ADAPTER_NODE* Node, uint16_t* Length);
uint32_t _VembFindChecksumHeaderOffset(VEMB_ADAPTER_NODE* Node, uint32_t Selector);
bool _VembHasEspHeader(const VEMB_PACKET_HEADER* Slots, uint32_t Count);
KEL_STATUS _VembAssignHeaderLengths(VEMB_ADAPTER_NODE* Node, uint16_t* Total);
KEL_STATUS _VembUpdateHeaderLengths(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint32_t* Length);
// Writes the headers outermost first from Frame on, at most Capacity bytes; the bytes
// written. *Status is 0, or the rejection that stopped the pass.
uint32_t _VembSerializeHeaders(VEMB_ADAPTER_NODE* Node, uint8_t* Frame, uint32_t Capacity, uint32_t* FrameLength,
                               KEL_STATUS* Status);
KEL_STATUS _VembSetPacketContextInfo(VEMB_ADAPTER_NODE* Node, KEL_PACKET_CONTEXT_INFO* Context, uint32_t FrameLength,
                                     uint32_t Count);
// Converts the headers of the first Count slots between host and network order in place
// (each is its own inverse).
void _VembHeadersToNetworkOrder(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint8_t* Frame);
void _VembHeadersToHostOrder(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint8_t* Frame);
// The checksums and CRCs of slots Start to End - 1, innermost first, each header then
// converted to network order; 0xC86A0002 (and *Length 0) when one cannot be placed.
KEL_STATUS _VembComputeHeaderChecksums(VEMB_ADAPTER_NODE* Node, uint32_t End, uint32_t Start, uint8_t* Frame,
                                       uint32_t* Length);

// The sums and CRCs of the whole stack over a frame whose headers are in host order, the
// inner stack of a tunnel over its inner frame first; the headers end in network order.
KEL_STATUS _VembFillFrameChecksums(VEMB_ADAPTER_NODE* Node, uint8_t* Frame, uint32_t* Length);

// ---- header formats: fillers, copies and byte-order helpers ----

KEL_STATUS _VembCopyLlcFields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot);
KEL_STATUS _VembCopyIpv4Fields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot);
KEL_STATUS _VembCopyIpv6Fields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot);
KEL_STATUS _VembCopyTcpFields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot);
KEL_STATUS _VembCopyUdpFields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot);
uint8_t _VembGetIpv6NextHeader(VEMB_ADAPTER_NODE* Node, uint32_t SlotNumber);
// A received PTP header (34 bytes) or an 802.1Q header (18 bytes) between orders.
void _VembSwapPtpHeader(uint8_t* Header);
void _VembSwapVlanHeader(uint8_t* Header);
// Swaps the multi-byte fields of the slot's header type, for a header at Header.
void _VembSwapHeader(const VEMB_PACKET_HEADER& Slot, uint8_t* Header);
// The same for the header of a slot of the node's stack, with the SCTP chunks behind it.
void _VembSwapSlot(const VEMB_PACKET_BUILDER* Builder, uint32_t Slot, uint8_t* Header, bool ToNetwork);
// The option text after the fixed 20 bytes of an IPv4 or TCP slot: its padded length.
uint32_t _VembGetOptionLength(const VEMB_PACKET_HEADER& Slot);
// The header whose IP-protocol, EtherType or tag value an outer header at SlotNumber takes.
uint16_t _VembGetNextEtherType(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber);
uint8_t _VembGetNextIpProtocol(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber);
uint16_t _VembGetNextTagValue(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber);
// Writes the slot's header at Frame + *Position; 0 and the position moved past it, or a
// rejection with nothing written. LastIpVersion carries the version of the last IP header
// written (0 before any).
KEL_STATUS _VembSerializeHeader(VEMB_ADAPTER_NODE* Node, uint32_t SlotNumber, uint8_t* Frame, uint32_t Capacity,
                                uint32_t* Position, uint32_t Count, uint8_t SkipValidation, uint32_t* LastIpVersion);
// Fills a slot by its type; false when the type has no filler.
bool _VembFillHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber, uint32_t Type);
// A CTS layer-3 header from the adapter's filter registers (or CtsL3Word when given).
KEL_STATUS _VembBuildDefaultCtsL3Header(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber,
                                        const char* Caller);

// ---- test frame and payload ----

// One frame by PacketFormat into Frame; its length, 0 on failure. Data (may be null) is
// the source of payload pattern 3.
uint32_t _VembBuildPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                          uint16_t DataLength, const uint8_t* Data, VEMB_FRAME_DESCRIPTION* Frame);
// The same frame with default parameters of that format, payload pattern and size.
uint32_t _VembBuildPacketWithFormat(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint8_t PacketFormat,
                                    uint16_t PayloadPattern, uint32_t PacketSize, const uint8_t* Data,
                                    uint16_t DataLength, VEMB_FRAME_DESCRIPTION* Frame);
uint32_t _VembFillPayload(VEMB_ADAPTER_NODE* Node, uint32_t Pattern, uint8_t* Buffer, uint32_t Count,
                          const uint8_t* Data, uint32_t DataLength);
uint16_t _VembGetRandomPacketSize(const VEMB_TXRX_PARAMETERS* Parameters);
KEL_STATUS _VembLoadPacketRing(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac);
void _VembSwapTestFrameFields(uint8_t* Frame);
void _VembPrintPacket(const uint8_t* Frame, uint32_t Length);
uint32_t _VembReadHexPayload(FILE* File, uint8_t* Buffer, uint32_t Count);
uint32_t _VembParseIpv4Address(const char* Text);

// ---- checksums and CRCs (headers of the frame in host order) ----

// The reflected CRC-32 (IEEE 802.3) and CRC-32C (Castagnoli) tables.
extern const std::array<uint32_t, 256> VembCrc32Table;
extern const std::array<uint32_t, 256> VembCrc32cTable;
uint32_t _VembCrcUpdate(const uint32_t* Table, uint32_t Crc, const uint8_t* Data, uint32_t Length);
uint32_t _VembCrc32(const uint8_t* Data, uint32_t Length);
uint32_t _VembSctpCrc32c(const uint8_t* Data, uint32_t Length);
uint32_t _VembGetL2HeaderLength(const uint8_t* Frame);
uint32_t _VembGetL3Offset(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame);
uint32_t _VembGetTunnelInnerOffset(const uint8_t* Frame);
// The transport header's offset behind the IP header at the L3 offset, 0 when there is
// none; *Type is the transport the caller looks for on entry (it names the header behind a
// CTS layer-3 tag) and the type found (36, 37, 38, or 0) on return.
uint32_t _VembFindL4HeaderIpv4(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Type);
uint32_t _VembFindL4HeaderIpv6(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Type);
uint32_t _VembSkipIpv6Extensions(const uint8_t* Frame, uint32_t Ipv6Offset, uint8_t* NextHeader);
uint16_t _VembComputeIpv4HeaderChecksum(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Offset);
uint16_t _VembComputeTcpChecksum(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Offset, uint32_t Mode,
                                 uint32_t FrameLength);
uint16_t _VembComputeUdpChecksum(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t* Offset, bool PseudoOnly);
// The SCTP header and its chunks already in network order, the headers outside it in
// host order; the CRC as it is stored in the header's host-order field.
uint32_t _VembComputeSctpChecksum(VEMB_ADAPTER_NODE* Node, uint8_t* Frame, uint32_t* Offset, uint32_t TotalLength,
                                  bool Enable);
uint16_t _VembComputeUdpChecksumNoPseudo(const uint8_t* Frame, uint32_t UdpOffset);
uint16_t _VembComputeIpv4UdpChecksumNoPseudo(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame);

// ---- received frames (network order); Length bounds every read ----

uint32_t _VembClassifyFrame(const uint8_t* Frame, uint32_t Length, uint32_t* Type);
uint32_t _VembGetPtpMessageOffset(const uint8_t* Frame, uint32_t Length, uint32_t* Type);
uint32_t _VembGetIpVersionAtL3(const uint8_t* Frame, uint32_t Length, bool HostOrder, uint32_t* L3Offset);
uint32_t _VembParseIpv4Chain(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint32_t* TransportType,
                             uint64_t* Chain);
uint32_t _VembParseIpv6Chain(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint32_t* TransportType,
                             uint64_t* Chain);
bool _VembLocateL3Header(const uint8_t* Frame, uint32_t Length, uint32_t* L3Offset, uint32_t* Protocol,
                         uint32_t* NextOffset, uint32_t* L3Length, uint32_t* MacType, uint32_t* L3Type);
// The upper-layer payload's offset; 0 when it would lie past Length.
uint32_t _VembGetFramePayloadOffset(const uint8_t* Frame, uint32_t Length, uint64_t* Chain);
uint32_t _VembGetRpcPayloadOffset(const uint8_t* Frame, uint32_t Length, uint32_t Offset, uint32_t* Type,
                                  uint32_t* RpcType);
uint32_t _VembGetSctpPayloadOffset(const uint8_t* Frame, uint32_t Length, uint32_t SctpOffset);
uint32_t _VembCopyMacAddress(const uint8_t* Source, uint8_t* Destination);

// ---- stacks by packet format, offload and IPsec frames ----

void _VembAddFormatHeaders(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                           const uint8_t* DestinationMac);
uint16_t _VembBuildOffloadPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 const uint8_t* DestinationMac, uint16_t DataLength, const uint8_t* Data,
                                 VEMB_FRAME_DESCRIPTION* Frame);
uint16_t _VembBuildIpsecPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                               const uint8_t* DestinationMac, uint16_t DataLength, const uint8_t* Data,
                               uint32_t TransportType, VEMB_FRAME_DESCRIPTION* Frame);

// ---- filter and RSS frames ----

// One entry of the RSS test's tuple table.
struct VEMB_RSS_TUPLE {
    uint8_t SourceAddress[16];       // IPv4: a host-order u32 in the last 4 bytes; IPv6: eight host-order words
    uint8_t DestinationAddress[16];
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint32_t ExpectedHash;
    uint8_t Kind;  // 0, 1 TCP over IPv4; 2 IPv4 only; 3 TCP over IPv6; 4, 5 IPv6 only
};
static_assert(offsetof(VEMB_RSS_TUPLE, SourcePort) == 32 && offsetof(VEMB_RSS_TUPLE, Kind) == 40);

KEL_STATUS _VembBuildTupleFilterPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Index);
KEL_STATUS _VembBuildFlowFilterPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Index);
uint16_t _VembBuildRssPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const VEMB_RSS_TUPLE* Table,
                             uint32_t Index, const uint8_t* DestinationMac, VEMB_FRAME_DESCRIPTION* Frame);

// ---- TCP segmentation ----

constexpr uint32_t VEMB_MAX_SEGMENTS = 32;
constexpr uint32_t VEMB_SEGMENT_BUFFER_SIZE = 18252;
// The segments at a stride of headers + MSS in Segments (Capacity bytes), their lengths
// and count; 1 without builder, for a stack it cannot cut, or when they do not fit.
KEL_STATUS _VembBuildPacketSegments(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t FrameLength,
                                    uint8_t* Segments, uint32_t Capacity, uint32_t* SegmentLengths,
                                    uint32_t MaxSegments, uint32_t* Count);

// ---- SCTP chunks and IPv6 extension headers ----

void _VembAddSctpChunk(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint8_t Flags,
                       uint32_t ChunkIndex, const uint8_t* Data, uint32_t DataLength);
void _VembAddSctpPadChunk(VEMB_PACKET_HEADER* Slot, uint32_t Offset, uint8_t* Frame, uint32_t* FrameLength);
void _VembConvertSctpChunk(uint8_t* Chunk, uint32_t Room, uint8_t ChunkType);
KEL_STATUS _VembAddIpv6ExtensionHeader(VEMB_PACKET_HEADER* Slot, uint8_t DataLength, const uint8_t* Data,
                                       uint32_t TypeIndex);
uint32_t _VembGetLastExtensionOffset(const VEMB_PACKET_HEADER* Slot);
uint32_t _VembFillSctpInitTemplate(uint8_t* Buffer);
uint32_t _VembFillSctpShutdownCompleteTemplate(uint8_t* Buffer);
uint32_t _VembFillSctpDataTemplate(uint8_t* Buffer, uint32_t Count);

// ---- FCoE frames ----

uint16_t _VembBuildFcoePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Crc,
                              VEMB_FRAME_DESCRIPTION* Frame);
// The header part of the FCoE slot (120 or 56 bytes) at Frame + *Position.
void _VembWriteFcoeHeader(VEMB_PACKET_HEADER* Slot, uint8_t* Frame, uint32_t* Position);

// ---- MAC control and tagged frames (60 bytes) ----

constexpr uint32_t VEMB_CONTROL_FRAME_PAUSE = 0;
constexpr uint32_t VEMB_CONTROL_FRAME_PFC = 1;
constexpr uint32_t VEMB_CONTROL_FRAME_TAGGED_CN = 2;
constexpr uint32_t VEMB_CONTROL_FRAME_LENGTH = 60;
// Frame receives 64 bytes (zeroed), the frame in the first 60. Values: PAUSE the pause
// time; PFC the class-enable vector and eight pause times. 60, or 0 without node or frame.
uint32_t _VembBuildControlFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint32_t Kind,
                                const uint16_t* Values, uint8_t* Frame);

// ---- random numbers ----

// Both draw from the library's one 48-bit generator, seeded once per process from the time.
void _VembSeedRandomNumber();
uint32_t _VembGetRandomNumber();
// With Reset the node's random table first becomes 0..255 in order; then 1024 times two
// entries, chosen by the low bytes of two random numbers, are swapped.
void _VembShuffleRandomTable(VEMB_ADAPTER_NODE* Node, uint8_t Reset);

// The header formats of the test-packet builder: each type's defaults, the fields copied
// from the test's protocol information, the values an outer header takes from the one
// inside it, the serialisers with their validity rules, and the fields each type swaps
// between host and network order.
#include <algorithm>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembpacket_i.h"

using namespace vembpacket;

namespace {

constexpr uint32_t OptionTextRoom = VEMB_HEADER_DATA_SIZE - 20;
constexpr uint32_t DefaultIpv4Source = 0xC0A80001;  // 192.168.0.1
constexpr uint16_t TagProtocol = 0x8100;
constexpr uint32_t CtsL3Constant = 0x02DA5487;
constexpr uint32_t CtsL2Selector = 0x10000000;
constexpr uint32_t CtsL3Selector = 0x20000000;
constexpr uint32_t SiaSelector = 0x40000000;
constexpr uint16_t NfsPort = 2049;
constexpr uint16_t SourcePort = 1021;
constexpr uint16_t DestinationPort = 1022;
constexpr uint16_t VxlanPort = 1023;

// What the filter registers of a tag filter say.
struct TagRegisters {
    uint32_t First = 0;
    uint32_t Second = 0;
    uint32_t Third = 0;
    uint32_t Fourth = 0;
    uint32_t Fifth = 0;
};
// A register pair the adapter cannot read stays zero.
KEL_STATUS ReadTagRegisters(VEMB_ADAPTER_NODE* Node, uint32_t Selector, TagRegisters* Registers)
{
    *Registers = TagRegisters{};
    return KelGetRxFilterRegisters(Node->AdapterHandle, Selector, &Registers->First, &Registers->Second,
                                   &Registers->Third, &Registers->Fourth, &Registers->Fifth);
}
// A field of a register shifted right by a count the adapter gives (0 for a count past it).
uint32_t Field(uint32_t Value, uint32_t Mask, uint32_t Shift) { return Shift < 32 ? (Value & Mask) >> Shift : 0; }

// The CTS layer-2 filter: the command-tag length in 16-bit words and the tag's EtherType.
KEL_STATUS _VembGetCtsL2TagInfo(VEMB_ADAPTER_NODE* Node, uint32_t* TagWords, uint16_t* EtherType)
{
    TagRegisters registers;
    const KEL_STATUS status = ReadTagRegisters(Node, CtsL2Selector, &registers);
    *TagWords = Field(registers.First, 0x7C0000, registers.Third);
    *EtherType = static_cast<uint16_t>(registers.Second);
    return status;
}

// The CTS layer-3 filter: the tag word, the tag byte and the command-tag length in 32-bit words.
KEL_STATUS _VembGetCtsL3TagInfo(VEMB_ADAPTER_NODE* Node, uint32_t* TagWord, uint8_t* TagByte, uint32_t* TagWords)
{
    TagRegisters registers;
    const KEL_STATUS status = ReadTagRegisters(Node, CtsL3Selector, &registers);
    *TagWord = registers.First;
    *TagByte = static_cast<uint8_t>(registers.Second);
    *TagWords = Field(registers.Second, 0x780000, registers.Third);
    return status;
}

// The SIA filter: whether the tag encapsulates the IP header, whether it leaves out the
// inner EtherType, and the skip length in 16-bit words.
KEL_STATUS _VembGetSiaTagInfo(VEMB_ADAPTER_NODE* Node, bool* Encapsulated, bool* NoInnerType, uint32_t* SkipWords)
{
    TagRegisters registers;
    const KEL_STATUS status = ReadTagRegisters(Node, SiaSelector, &registers);
    *Encapsulated = Field(registers.First, 0x10000, registers.Fourth) != 0;
    *NoInnerType = Field(registers.First, 0x20000, registers.Fifth) != 0;
    *SkipWords = Field(registers.First, 0x7C0000, registers.Third);
    return status;
}

// Points the SIA filter at the header just built; the bits it does not own stay as read.
KEL_STATUS _VembSetSiaFilterRegisters(VEMB_ADAPTER_NODE* Node, bool Encapsulated, bool Tagged, uint16_t EtherType)
{
    TagRegisters program;
    ReadTagRegisters(Node, SiaSelector, &program);
    program.First = (program.First & 0xFFFF0000) | (Encapsulated ? 0x8848u : 0u);
    program.Second = (program.Second & 0xF0000000) | (Tagged ? 100u << 16 : 0u) | EtherType;
    return KelSetRxFilterRegisters(Node->AdapterHandle, program.First, program.Second);
}

void FillMacAddresses(VEMB_ADAPTER_NODE* Node, uint8_t* Data)
{
    std::memcpy(Data, Broadcast, 6);
    std::memcpy(Data + 6, Node->MacAddress, 6);
}

// The 802.1Q tags of a tag header: none, one or two, chosen at random; double-VLAN
// handling follows two tags.
uint32_t WriteRandomTags(VEMB_ADAPTER_NODE* Node, uint8_t* At)
{
    const uint32_t tags = _VembGetRandomNumber() % 3;
    KelSetDoubleVlan(Node->AdapterHandle, tags == 2);
    if (tags == 2) {
        PutBe16(At, TagProtocol);
        PutBe16(At + 2, 0x001E);
    }
    if (tags != 0) {
        PutBe16(At + 4 * (tags - 1), TagProtocol);
        PutBe16(At + 4 * (tags - 1) + 2, 0x0064);
    }
    return tags;
}

void _VembFillEthernetHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    FillMacAddresses(Node, Slot->HeaderData);
    Put16(Slot->HeaderData + 12, _VembGetNextEtherType(Node->PacketBuilder, SlotNumber));
    Slot->HeaderLength = 14;
    Slot->Options.AppendFcs = 0;
    Slot->Options.PadToMinimum = 1;
}

// The addresses and the LLC/SNAP fields that start At bytes into the header.
void FillLlcSnapFields(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t At)
{
    uint8_t* data = Slot->HeaderData;
    FillMacAddresses(Node, data);
    data[At] = 0xAA;
    data[At + 1] = 0xAA;
    data[At + 2] = 0x03;
    data[At + 3] = data[At + 4] = data[At + 5] = 0;
    Put16(data + At + 6, 0x0800);
}

void _VembFillLlcSnapHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot)
{
    FillLlcSnapFields(Node, Slot, 14);
    Slot->HeaderLength = 22;
}

void _VembFillVlanHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    FillMacAddresses(Node, Slot->HeaderData);
    Put16(Slot->HeaderData + 12, TagProtocol);
    Put16(Slot->HeaderData + 14, 0x0001);
    Put16(Slot->HeaderData + 16, _VembGetNextEtherType(Node->PacketBuilder, SlotNumber));
    Slot->HeaderLength = 18;
}

void _VembFillVlanLlcSnapHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot)
{
    FillLlcSnapFields(Node, Slot, 18);
    Put16(Slot->HeaderData + 12, TagProtocol);
    Put16(Slot->HeaderData + 14, 0x0001);
    Slot->HeaderLength = 26;
}

void _VembFillPtpHeader(VEMB_PACKET_HEADER* Slot)
{
    static constexpr uint8_t ClockIdentity[8] = {0, 0, 1, 2, 3, 4, 5, 6};
    uint8_t* data = Slot->HeaderData;
    data[0] = 0x01;
    data[1] = 0x02;
    std::memcpy(data + 20, ClockIdentity, sizeof(ClockIdentity));
    Put16(data + 28, 0x0140);
    data[30] = 0xCD;
    data[31] = 0xAB;
    Slot->HeaderLength = 34;
}

// The length field is the length pass's.
void _VembFill8023Header(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot)
{
    FillMacAddresses(Node, Slot->HeaderData);
    Slot->HeaderLength = 14;
}

void _VembFillLlcHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot)
{
    FillMacAddresses(Node, Slot->HeaderData);
    Slot->HeaderData[14] = 0xAA;
    Slot->HeaderData[15] = 0xAA;
    Slot->HeaderData[16] = 0x03;
    Slot->HeaderLength = 17;
}

void _VembFillIpv4Header(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    uint8_t* data = Slot->HeaderData;
    Put16(data, 0x4500);
    Put16(data + 2, 20);
    Put16(data + 8, static_cast<uint16_t>(255 << 8 | _VembGetNextIpProtocol(Node->PacketBuilder, SlotNumber)));
    Put32(data + 12, DefaultIpv4Source);
    Put32(data + 16, 0xFFFFFFFF);
    Slot->HeaderLength = 20;
    Slot->Options.ComputeChecksum = 1;
}

void _VembFillIpv6Header(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    uint8_t* data = Slot->HeaderData;
    data[6] = _VembGetIpv6NextHeader(Node, SlotNumber);
    Put32(data, 0x60000000);
    Put16(data + 4, 6);
    data[7] = 64;
    std::memset(data + 8, 0, 16);
    Put16(data + 8, 0x2001);
    std::memset(data + 24, 0xFF, 16);
    Slot->HeaderLength = 40;
    Slot->Options.HasExtensions = 0;
    Slot->Options.ExtensionBytes = 0;
}

void _VembFillAuthHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    uint8_t* data = Slot->HeaderData;
    const uint32_t inner = SlotNumber == 0 ? VEMB_HEADER_NONE : SlotType(Node->PacketBuilder, SlotNumber - 1);
    data[0] = inner == VEMB_HEADER_TCP ? 6 : inner == VEMB_HEADER_UDP ? 17 : inner == VEMB_HEADER_NONE ? 253 : 0;
    data[1] = 7;
    Put32(data + 4, 1);
    Put32(data + 8, Node->PacketBuilder->FrameSequenceNumber);
    Put32(data + 12, _VembGetRandomNumber());
    Put32(data + 16, _VembGetRandomNumber());
    std::memset(data + 20, 0, 16);
    Slot->HeaderLength = 36;
}

void _VembFillEspHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot)
{
    uint8_t* data = Slot->HeaderData;
    Put32(data, 1);
    Put32(data + 4, Node->PacketBuilder->FrameSequenceNumber);
    Put32(data + 8, _VembGetRandomNumber());
    Put32(data + 12, _VembGetRandomNumber());
    Slot->HeaderLength = 16;
}

void _VembFillIcmpHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot)
{
    uint8_t* data = Slot->HeaderData;
    data[0] = 8;
    data[1] = 0;
    Put16(data + 6, static_cast<uint16_t>(Node->PacketBuilder->TcpSequenceNumber));
    Slot->HeaderLength = 8;
    Slot->Options.ComputeChecksum = 1;
}

// Ports of a transport header by what lies inside it: the defaults for the first header
// added, NFS's port towards an RPC header, and otherwise what the slot holds.
void FillPorts(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber, uint16_t Source,
               uint16_t Destination)
{
    uint8_t* data = Slot->HeaderData;
    const uint32_t inner = SlotNumber == 0 ? VEMB_HEADER_NONE : SlotType(Node->PacketBuilder, SlotNumber - 1);
    if (inner == VEMB_HEADER_NONE) {
        Put16(data, Source);
        Put16(data + 2, Destination);
    } else if (inner == VEMB_HEADER_RPC_CALL) {
        Put16(data, Source);
        Put16(data + 2, NfsPort);
    } else if (inner == VEMB_HEADER_RPC_REPLY) {
        Put16(data, NfsPort);
        Put16(data + 2, Destination);
    }
}

void _VembFillTcpHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    uint8_t* data = Slot->HeaderData;
    FillPorts(Node, Slot, SlotNumber, SourcePort, DestinationPort);
    Put32(data + 4, Node->PacketBuilder->TcpSequenceNumber);
    Put32(data + 8, 0);
    Put16(data + 12, 0x5000);
    Put16(data + 14, 0xFFFF);
    Put16(data + 16, 0);
    Put16(data + 18, 0);
    Slot->HeaderLength = 20;
    uint32_t segmentSize = 600;
    if ((KelGetOffloadMode(Node->AdapterHandle) & 0x20000) == 0 && Node->AdapterHandle != nullptr) {
        segmentSize = Node->AdapterHandle->TcpSegmentSize;
    }
    Slot->Options.SegmentSize = segmentSize;
    Slot->Options.ChecksumMode = 0;
    Slot->Options.AdvanceSequence = 0;
}

void _VembFillUdpHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    FillPorts(Node, Slot, SlotNumber, SourcePort, DestinationPort);
    if (SlotNumber != 0 && SlotType(Node->PacketBuilder, SlotNumber - 1) == VEMB_HEADER_VXLAN) {
        Put16(Slot->HeaderData + 2, VxlanPort);
    }
    Put16(Slot->HeaderData + 4, 8);
    Put16(Slot->HeaderData + 6, 0);
    Slot->HeaderLength = 8;
    Slot->Options.ChecksumMode = 1;
}

void _VembFillSctpHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    FillPorts(Node, Slot, SlotNumber, DestinationPort, SourcePort);
    Put32(Slot->HeaderData + 4, _VembGetRandomNumber());
    Put32(Slot->HeaderData + 8, 0);
    Slot->ChunkCount = 0;
    Slot->ChunkBytes = 0;
    Slot->HeaderLength = 12;
}

void _VembFillRpcCallHeader(VEMB_PACKET_HEADER* Slot)
{
    static constexpr uint32_t Words[] = {0, 2, 100963, 4, 38, 0, 0};
    for (uint32_t word = 0; word < std::size(Words); word++) {
        Put32(Slot->HeaderData + 4 * word, Words[word]);
    }
    std::memset(Slot->HeaderData + 28, 0, 24);
    Slot->HeaderLength = 52;
}

void _VembFillRpcReplyHeader(VEMB_PACKET_HEADER* Slot)
{
    std::memset(Slot->HeaderData, 0, 32);
    Put32(Slot->HeaderData + 4, 1);
    Slot->HeaderLength = 32;
}

// Command-tag words 0, 1, 2 ... as 16-bit words, low byte first.
void WriteCountingWords(uint8_t* At, uint32_t Count)
{
    for (uint32_t word = 0; word < Count; word++) {
        At[2 * word] = static_cast<uint8_t>(word);
        At[2 * word + 1] = static_cast<uint8_t>(word >> 8);
    }
}

// The two tag headers of the layer-2 tag filters stand in network order as filled.
void _VembFillCtsL2Header(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    uint32_t words = 0;
    uint16_t tagType = 0;
    _VembGetCtsL2TagInfo(Node, &words, &tagType);
    if (words >= 32) {
        KelDebugPrint(MaskError,
                      "Error: CTSL2 CMD Tag Length exceed the maximum allowed. Set it to zero to prevent a crash\n");
        KelDebugPrint(MaskError, "CmdTagLength = %d\n", words);
        words = 0;
    }
    uint8_t* data = Slot->HeaderData;
    std::memcpy(data, Node->MacAddress, 6);
    std::memcpy(data + 6, Broadcast, 6);
    const uint32_t tags = WriteRandomTags(Node, data + 12);
    uint32_t at = 12 + 4 * tags;
    PutBe16(data + at, tagType);
    at += 2;
    WriteCountingWords(data + at, words);
    at += 2 * words;
    PutBe16(data + at, _VembGetNextTagValue(Node->PacketBuilder, SlotNumber));
    Slot->HeaderLength = at + 2;
}

void _VembFillSiaHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber)
{
    bool encapsulated = false;
    bool noInnerType = false;
    uint32_t words = 0;
    _VembGetSiaTagInfo(Node, &encapsulated, &noInnerType, &words);
    if (words >= 30) {
        KelDebugPrint(MaskError,
                      "Error: SIA Skip Length exceed the maximum allowed. Set it to zero to prevent a crash\n");
        KelDebugPrint(MaskError, "SiaSkipLength = %d\n", words);
        words = 0;
    }
    VEMB_PACKET_BUILDER* builder = Node->PacketBuilder;
    uint8_t* data = Slot->HeaderData;
    std::memcpy(data, Node->MacAddress, 6);
    std::memcpy(data + 6, Broadcast, 6);
    const uint32_t tags = WriteRandomTags(Node, data + 12);
    uint32_t at = 12 + 4 * tags;
    const uint16_t etherType = encapsulated ? _VembGetNextTagValue(builder, SlotNumber) : 0x8847;
    PutBe16(data + at, etherType);
    at += 2;
    if (encapsulated) {
        // A copy of the stack's first IP header in network order, carrying protocol 47.
        for (uint32_t slot = 0; slot < SlotNumber; slot++) {
            const VEMB_PACKET_HEADER& ip = builder->Headers[slot];
            if (!IsIp(ip.HeaderType)) {
                continue;
            }
            const uint32_t length = ip.HeaderType == VEMB_HEADER_IPV4 ? 20 : 40;
            std::memcpy(data + at, ip.HeaderData, length);
            _VembSwapHeader(ip, data + at);
            if (ip.HeaderType == VEMB_HEADER_IPV4) {
                data[at + 8] = 255;
                data[at + 9] = 47;
            } else {
                data[at + 6] = 47;
            }
            at += length;
            break;
        }
        static constexpr uint8_t Label[4] = {0x00, 0x00, 0x88, 0x48};
        std::memcpy(data + at, Label, sizeof(Label));
        at += 4;
    }
    WriteCountingWords(data + at, words);
    at += 2 * words;
    if (!noInnerType) {
        PutBe16(data + at, _VembGetNextTagValue(builder, SlotNumber));
        at += 2;
    }
    Slot->HeaderLength = at;
    _VembSetSiaFilterRegisters(Node, encapsulated, tags != 0, etherType);
}

void _VembFillNvgreHeader(VEMB_PACKET_HEADER* Slot)
{
    uint8_t* data = Slot->HeaderData;
    Put16(data, 0x2000);
    Put16(data + 2, 0x6558);
    static constexpr uint8_t Key[4] = {0x00, 0x00, 0x01, 0x00};
    std::memcpy(data + 4, Key, sizeof(Key));
    Slot->HeaderLength = 8;
}

void _VembFillVxlanHeader(VEMB_PACKET_HEADER* Slot)
{
    static constexpr uint8_t Header[8] = {0x08, 0, 0, 0, 0, 0, 0x01, 0};
    std::memcpy(Slot->HeaderData, Header, sizeof(Header));
    Slot->HeaderLength = 8;
}

void _VembFillFcoeHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t Type)
{
    const bool longForm = Type == VEMB_HEADER_FCOE_LONG || Type == VEMB_HEADER_FCOE_LONG_SOF3;
    uint8_t* data = Slot->HeaderData;
    FillMacAddresses(Node, data);
    Put16(data + 12, TagProtocol);
    Put16(data + 14, 0x0001);
    Put16(data + 16, 0x8906);
    data[31] = Type == VEMB_HEADER_FCOE_LONG || Type == VEMB_HEADER_FCOE_SHORT ? 0x0E : 0x0D;
    Put32(data + 32, 0x06000022);  // R_CTL, D_ID
    Put32(data + 36, 0x00000011);  // CS_CTL, S_ID
    Put32(data + 40, 0x00290000);  // TYPE, F_CTL
    data[44] = 0xFF;
    data[45] = longForm ? 3 : 0;
    Put16(data + 46, static_cast<uint16_t>(Node->PacketBuilder->FrameSequenceNumber - 1));
    Put16(data + 48, 0x0250);
    Put16(data + 50, 0x0350);
    if (longForm) {
        std::memset(data + 56, 0x01, 5);
        std::memset(data + 115, 0x01, 5);
    }
    Slot->HeaderLength = longForm ? 128 : 64;
    Slot->Options.LongForm = longForm ? 1 : 0;
    Slot->Options.ComputeFcCrc = 1;
    Slot->Options.AppendFcs = 0;
}

// The value kinds an outer header takes from the header inside it.
struct NextValues {
    uint32_t Type;
    uint16_t EtherType;
    uint8_t IpProtocol;
    uint16_t TagValue;
};
constexpr NextValues NextValueTable[] = {
    {VEMB_HEADER_PTP, 0x88F7, 253, 0},     {VEMB_HEADER_IPV4, 0x0800, 4, 0x0800},
    {VEMB_HEADER_IPV6, 0x86DD, 41, 0x86DD}, {VEMB_HEADER_AH, 0x8888, 51, 0},
    {VEMB_HEADER_ESP, 0x8888, 50, 0},       {VEMB_HEADER_ICMP, 0x8888, 1, 0},
    {VEMB_HEADER_TCP, 0x8888, 6, 6},        {VEMB_HEADER_UDP, 0x8888, 17, 17},
    {VEMB_HEADER_SCTP, 0x8888, 132, 0},     {VEMB_HEADER_CTS_L3, 0x8888, 50, 0},
    {VEMB_HEADER_NVGRE, 0x8888, 47, 0},
};
// Every other type, and no header at all: EtherType 0x8888, IP protocol 253, tag value 0.
constexpr NextValues DefaultNextValues{VEMB_HEADER_NONE, 0x8888, 253, 0};

const NextValues& NextValuesOf(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber)
{
    if (Builder == nullptr || SlotNumber == 0) {
        return DefaultNextValues;
    }
    const uint32_t type = SlotType(Builder, SlotNumber - 1);
    for (const NextValues& values : NextValueTable) {
        if (values.Type == type) {
            return values;
        }
    }
    return DefaultNextValues;
}

}  // namespace

uint16_t _VembGetNextEtherType(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber)
{
    return NextValuesOf(Builder, SlotNumber).EtherType;
}
uint8_t _VembGetNextIpProtocol(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber)
{
    return NextValuesOf(Builder, SlotNumber).IpProtocol;
}
uint16_t _VembGetNextTagValue(const VEMB_PACKET_BUILDER* Builder, uint32_t SlotNumber)
{
    return NextValuesOf(Builder, SlotNumber).TagValue;
}

uint8_t _VembGetIpv6NextHeader(VEMB_ADAPTER_NODE* Node, uint32_t SlotNumber)
{
    const VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || SlotNumber == 0) {
        return 59;
    }
    switch (SlotType(builder, SlotNumber - 1)) {
    case VEMB_HEADER_IPV4: return 4;
    case VEMB_HEADER_IPV6: return 41;
    case VEMB_HEADER_AH: return 51;
    case VEMB_HEADER_ESP:
    case VEMB_HEADER_CTS_L3: return 50;
    case VEMB_HEADER_ICMP: return 1;
    case VEMB_HEADER_TCP: return 6;
    case VEMB_HEADER_UDP: return 17;
    case VEMB_HEADER_SCTP: return 132;
    default: break;
    }
    const uint8_t held = SlotNumber < VEMB_HEADER_SLOTS ? builder->Headers[SlotNumber].HeaderData[6] : 0;
    for (const uint8_t extension : {0, 43, 44, 50, 51, 60}) {
        if (held == extension) {
            return held;
        }
    }
    return 254;
}

uint32_t _VembGetOptionLength(const VEMB_PACKET_HEADER& Slot)
{
    const auto* text = reinterpret_cast<const char*>(Slot.HeaderData + 20);
    const uint32_t length = static_cast<uint32_t>(strnlen(text, OptionTextRoom));
    if (length == 0) {
        return 0;
    }
    return std::min((length + 1 + 3) / 4 * 4, OptionTextRoom);
}

bool _VembFillHeader(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber, uint32_t Type)
{
    if (Node == nullptr || Node->PacketBuilder == nullptr || Slot == nullptr) {
        return false;
    }
    switch (Type) {
    case VEMB_HEADER_ETHERNET: _VembFillEthernetHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_LLC_SNAP: _VembFillLlcSnapHeader(Node, Slot); break;
    case VEMB_HEADER_VLAN: _VembFillVlanHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_VLAN_LLC_SNAP: _VembFillVlanLlcSnapHeader(Node, Slot); break;
    case VEMB_HEADER_PTP: _VembFillPtpHeader(Slot); break;
    case VEMB_HEADER_8023_LENGTH: _VembFill8023Header(Node, Slot); break;
    case VEMB_HEADER_LLC: _VembFillLlcHeader(Node, Slot); break;
    case VEMB_HEADER_IPV4: _VembFillIpv4Header(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_IPV6: _VembFillIpv6Header(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_AH: _VembFillAuthHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_ESP: _VembFillEspHeader(Node, Slot); break;
    case VEMB_HEADER_ICMP: _VembFillIcmpHeader(Node, Slot); break;
    case VEMB_HEADER_TCP: _VembFillTcpHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_UDP: _VembFillUdpHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_SCTP: _VembFillSctpHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_RPC_CALL: _VembFillRpcCallHeader(Slot); break;
    case VEMB_HEADER_RPC_REPLY: _VembFillRpcReplyHeader(Slot); break;
    case VEMB_HEADER_SIA: _VembFillSiaHeader(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_CTS_L2: _VembFillCtsL2Header(Node, Slot, SlotNumber); break;
    case VEMB_HEADER_CTS_L3:
        if (_VembBuildDefaultCtsL3Header(Node, Slot, SlotNumber, "_VembBuildDefaultCtsL3Header") != KEL_SUCCESS) {
            return false;
        }
        break;
    case VEMB_HEADER_NVGRE: _VembFillNvgreHeader(Slot); break;
    case VEMB_HEADER_VXLAN: _VembFillVxlanHeader(Slot); break;
    case VEMB_HEADER_FCOE_LONG:
    case VEMB_HEADER_FCOE_SHORT:
    case VEMB_HEADER_FCOE_LONG_SOF3:
    case VEMB_HEADER_FCOE_SHORT_SOF3: _VembFillFcoeHeader(Node, Slot, Type); break;
    default: return false;
    }
    Slot->HeaderType = Type;
    return true;
}

KEL_STATUS _VembBuildDefaultCtsL3Header(VEMB_ADAPTER_NODE* Node, VEMB_PACKET_HEADER* Slot, uint32_t SlotNumber,
                                        const char* Caller)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskError, "%s: Invalid adapter node so test cannot be run\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    if (Slot == nullptr) {
        KelDebugPrint(MaskProgress, "%s: Invalid parameter\n", Caller);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t tagWord = 0;
    uint8_t tagByte = 0;
    uint32_t words = 0;
    _VembGetCtsL3TagInfo(Node, &tagWord, &tagByte, &words);
    if (words > 15) {
        KelDebugPrint(MaskError,
                      "Error: CTSL3 CMD Tag Length exceed the maximum allowed. Set it to zero to prevent a crash\n");
        KelDebugPrint(MaskError, "CmdTagLength = %u,\n", words);
        words = 0;
    }
    uint8_t* data = Slot->HeaderData;
    Put32(data, tagWord);
    Put32(data + 4, CtsL3Constant);
    // The tag byte, three zero bytes and the constant again, held as one 64-bit field.
    Put64(data + 8, uint64_t{tagByte} << 56 | CtsL3Constant);
    for (uint32_t word = 0; word < words; word++) {
        const uint32_t value =
            word == 0 ? uint32_t{_VembGetNextTagValue(Builder(Node), SlotNumber)} << 24 | 1 : word;
        Put32(data + 16 + 4 * word, value);
    }
    Slot->Options.TagWordCount = static_cast<uint16_t>(words);
    Slot->HeaderLength = 16 + 4 * words;
    return KEL_SUCCESS;
}

// ---- copies from the test's protocol information ----

KEL_STATUS _VembCopyLlcFields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot)
{
    if (Parameters == nullptr || Slot == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const VEMB_PROTOCOL_INFO& info = Parameters->ProtocolInfo;
    const uint32_t at = Slot->HeaderType == VEMB_HEADER_VLAN_LLC_SNAP ? 18 : 14;
    Slot->HeaderData[at] = info.LlcDsap;
    Slot->HeaderData[at + 1] = info.LlcSsap;
    std::memcpy(Slot->HeaderData + at + 3, info.SnapOui, sizeof(info.SnapOui));
    return KEL_SUCCESS;
}

KEL_STATUS _VembCopyIpv4Fields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot)
{
    if (Parameters == nullptr || Slot == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const VEMB_PROTOCOL_INFO& info = Parameters->ProtocolInfo;
    uint8_t* data = Slot->HeaderData;
    Put32(data + 12, info.Ipv4SourceAddress);
    Put32(data + 16, info.Ipv4DestinationAddress);
    Put16(data + 6, info.Ipv4FragmentWord);
    Put16(data + 8, static_cast<uint16_t>((Get16(data + 8) & 0x00FF) | info.Ipv4TimeToLive << 8));
    return KEL_SUCCESS;
}

KEL_STATUS _VembCopyIpv6Fields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot)
{
    if (Parameters == nullptr || Slot == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const VEMB_PROTOCOL_INFO& info = Parameters->ProtocolInfo;
    std::memcpy(Slot->HeaderData + 8, info.Ipv6SourceAddress, 16);
    std::memcpy(Slot->HeaderData + 24, info.Ipv6DestinationAddress, 16);
    Slot->HeaderData[7] = info.Ipv6HopLimit;
    return KEL_SUCCESS;
}

KEL_STATUS _VembCopyTcpFields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot)
{
    if (Parameters == nullptr || Slot == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const VEMB_PROTOCOL_INFO& info = Parameters->ProtocolInfo;
    Put16(Slot->HeaderData, info.SourcePort);
    Put16(Slot->HeaderData + 2, info.DestinationPort);
    Put16(Slot->HeaderData + 12, info.TcpFlagsWord);
    return KEL_SUCCESS;
}

KEL_STATUS _VembCopyUdpFields(const VEMB_TXRX_PARAMETERS* Parameters, VEMB_PACKET_HEADER* Slot)
{
    if (Parameters == nullptr || Slot == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Put16(Slot->HeaderData, Parameters->ProtocolInfo.SourcePort);
    Put16(Slot->HeaderData + 2, Parameters->ProtocolInfo.DestinationPort);
    return KEL_SUCCESS;
}

// ---- byte order ----

void _VembSwapPtpHeader(uint8_t* Header)
{
    if (Header == nullptr) {
        return;
    }
    Swap16(Header + 2);
    Swap16(Header + 6);
    Swap16(Header + 28);
}

void _VembSwapVlanHeader(uint8_t* Header)
{
    if (Header == nullptr) {
        return;
    }
    Swap16(Header + 12);
    Swap16(Header + 14);
    Swap16(Header + 16);
}

namespace {

void SwapRpc(const VEMB_PACKET_HEADER& Slot, uint8_t* Header)
{
    // The lengths are read before the words are turned, whichever way they turn.
    const VEMB_PACKET_HEADER* slot = &Slot;
    const uint32_t credential = Padded(std::min(Get32(slot->HeaderData + 20), 399u));
    if (Slot.HeaderType == VEMB_HEADER_RPC_CALL) {
        const uint32_t verifier = Padded(std::min(Get32(slot->HeaderData + 24 + credential), 399u));
        for (uint32_t at : {0u, 4u, 8u, 12u, 16u, 20u, 24 + credential}) {
            Swap32(Header + at);
        }
        const uint32_t arguments = 28 + credential + verifier;
        Swap64(Header + arguments);
        Swap64(Header + arguments + 8);
        Swap32(Header + arguments + 16);
        Swap32(Header + arguments + 20);
        return;
    }
    const uint32_t verifier = Padded(std::min(Get32(slot->HeaderData + 12), 399u));
    for (uint32_t at : {0u, 4u, 8u, 12u, 16 + verifier, 20 + verifier, 24 + verifier, 28 + verifier}) {
        Swap32(Header + at);
    }
}

}  // namespace

void _VembSwapHeader(const VEMB_PACKET_HEADER& Slot, uint8_t* Header)
{
    switch (Slot.HeaderType) {
    case VEMB_HEADER_8023:
    case VEMB_HEADER_ETHERNET:
    case VEMB_HEADER_8023_LENGTH:
    case VEMB_HEADER_LLC:
        Swap16(Header + 12);
        break;
    case VEMB_HEADER_LLC_SNAP:
        Swap16(Header + 12);
        Swap16(Header + 20);
        break;
    case VEMB_HEADER_VLAN:
        _VembSwapVlanHeader(Header);
        break;
    case VEMB_HEADER_VLAN_LLC_SNAP:
        _VembSwapVlanHeader(Header);
        Swap16(Header + 24);
        break;
    case VEMB_HEADER_PTP:
        _VembSwapPtpHeader(Header);
        break;
    case VEMB_HEADER_IPV4:
        for (uint32_t at : {0, 2, 4, 6, 8, 10}) {
            Swap16(Header + at);
        }
        Swap32(Header + 12);
        Swap32(Header + 16);
        break;
    case VEMB_HEADER_IPV6:
        Swap32(Header);
        Swap16(Header + 4);
        for (uint32_t at = 8; at < 40; at += 2) {
            Swap16(Header + at);
        }
        break;
    case VEMB_HEADER_AH:
        Swap16(Header + 2);
        for (uint32_t at : {4, 8, 20, 24, 28, 32}) {
            Swap32(Header + at);
        }
        Swap64(Header + 12);
        break;
    case VEMB_HEADER_ESP:
        Swap32(Header);
        Swap32(Header + 4);
        Swap64(Header + 8);
        break;
    case VEMB_HEADER_TCP:
        for (uint32_t at : {0, 2, 12, 14, 16, 18}) {
            Swap16(Header + at);
        }
        Swap32(Header + 4);
        Swap32(Header + 8);
        break;
    case VEMB_HEADER_UDP:
        for (uint32_t at : {0, 2, 4, 6}) {
            Swap16(Header + at);
        }
        break;
    case VEMB_HEADER_SCTP:
        Swap16(Header);
        Swap16(Header + 2);
        Swap32(Header + 4);
        Swap32(Header + 8);
        break;
    case VEMB_HEADER_RPC_CALL:
    case VEMB_HEADER_RPC_REPLY:
        SwapRpc(Slot, Header);
        break;
    case VEMB_HEADER_NVGRE:
        Swap16(Header);
        Swap16(Header + 2);
        break;
    case VEMB_HEADER_CTS_L3:
        Swap32(Header);
        Swap32(Header + 4);
        Swap64(Header + 8);
        for (uint32_t word = 0; word < Slot.Options.TagWordCount; word++) {
            Swap32(Header + 16 + 4 * word);
        }
        break;
    case VEMB_HEADER_FCOE_LONG:
    case VEMB_HEADER_FCOE_SHORT:
    case VEMB_HEADER_FCOE_LONG_SOF3:
    case VEMB_HEADER_FCOE_SHORT_SOF3:
        for (uint32_t at : {12, 14, 16, 18, 20, 28, 46, 48, 50}) {
            Swap16(Header + at);
        }
        for (uint32_t at : {24, 32, 36, 40, 52}) {
            Swap32(Header + at);
        }
        break;
    default:
        break;
    }
}

// ---- serialisers ----

namespace {

struct SerializeContext {
    VEMB_ADAPTER_NODE* Node;
    VEMB_PACKET_BUILDER* Builder;
    uint32_t SlotNumber;
    const VEMB_PACKET_HEADER& Slot;
    uint32_t Count;
    bool Validate;
    uint32_t* LastIpVersion;

    uint32_t Inner() const { return SlotNumber == 0 ? VEMB_HEADER_NONE : SlotType(Builder, SlotNumber - 1); }
    uint32_t Outer() const { return SlotType(Builder, SlotNumber + 1); }
    bool Alone() const { return Count <= 1; }
};

bool VlanIdValid(uint16_t Tci)
{
    const uint16_t id = Tci & 0x0FFF;
    return id >= 1 && id <= 4094;
}

KEL_STATUS Validate(const SerializeContext& C)
{
    const uint8_t* data = C.Slot.HeaderData;
    switch (C.Slot.HeaderType) {
    case VEMB_HEADER_ETHERNET: {
        const uint16_t type = Get16(data + 12);
        const bool valid =
            type == 0x0800 || type == 0x86DD || type == 0x88F7 || (type == 0x8888 && C.Alone());
        return valid ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_LLC_SNAP:
        return C.Alone() || IsIp(C.Inner()) ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    case VEMB_HEADER_VLAN: {
        const uint16_t type = Get16(data + 16);
        const bool typeValid = type == 0x0800 || type == 0x86DD || (type == 0x8888 && C.Alone());
        return typeValid && VlanIdValid(Get16(data + 14)) ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_VLAN_LLC_SNAP: {
        const bool longField = Get16(data + 16) > 1500;
        if (!VlanIdValid(Get16(data + 14))) {
            return longField ? KEL_INVALID_PARAMETER : VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
        if (longField) {
            return KEL_INVALID_PARAMETER;
        }
        return C.Alone() || IsIp(C.Inner()) ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_8023_LENGTH:
        return Get16(data + 12) <= 1500 ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
    case VEMB_HEADER_LLC:
        return Get16(data + 12) < 1498 ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
    case VEMB_HEADER_PTP:
        // A PTP header travels inside another header.
        return C.Alone() ? VEMB_STATUS_PACKET_FAILED_VALIDATION : KEL_SUCCESS;
    case VEMB_HEADER_IPV4: {
        static constexpr uint8_t Protocols[] = {1, 4, 6, 17, 41, 47, 50, 51, 132, 253};
        const uint8_t protocol = static_cast<uint8_t>(Get16(data + 8));
        const uint16_t total = Get16(data + 2);
        const uint32_t options = _VembGetOptionLength(C.Slot);
        const uint32_t ihl = (Get16(data) >> 8) & 0xF;
        bool valid = Get16(data + 10) == 0 && total >= 20 &&
                     std::find(std::begin(Protocols), std::end(Protocols), protocol) != std::end(Protocols) &&
                     protocol == _VembGetNextIpProtocol(C.Builder, C.SlotNumber);
        if (options == 0) {
            valid = valid && Get16(data) == 0x4500;
        } else {
            valid = valid && ihl > 5 && total > 20 && ihl * 4 == 20 + options;
        }
        return valid ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_IPV6: {
        static constexpr uint8_t NextHeaders[] = {1, 4, 6, 17, 41, 50, 51, 59, 132, 254, 0, 43, 44, 60};
        const bool valid = Get32(data) >> 28 == 6 &&
                           std::find(std::begin(NextHeaders), std::end(NextHeaders), data[6]) != std::end(NextHeaders);
        return valid ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_ICMP:
        return C.Outer() == VEMB_HEADER_IPV4 && data[0] == 8 && data[1] == 0 && Get16(data + 2) == 0
                   ? KEL_SUCCESS
                   : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    case VEMB_HEADER_AH:
    case VEMB_HEADER_ESP:
        return *C.LastIpVersion != 0 ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
    case VEMB_HEADER_CTS_L3:
        return *C.LastIpVersion != 0 ? KEL_SUCCESS : VEMB_STATUS_HEADER_TYPE_INVALID;
    case VEMB_HEADER_TCP: {
        const uint16_t flags = Get16(data + 12);
        const uint32_t options = _VembGetOptionLength(C.Slot);
        const uint32_t dataOffset = flags >> 12;
        bool valid = Get16(data + 16) == 0 && (flags & 0x0FC0) == 0 && (flags & 0x03) != 0x03;
        valid = valid && (options == 0 ? dataOffset == 5 : dataOffset * 4 == 20 + options);
        valid = valid && (C.Alone() || CarriesTransport(C.Outer()));
        return valid ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_UDP:
        return Get16(data + 6) == 0 && (C.Alone() || CarriesTransport(C.Outer())) ? KEL_SUCCESS
                                                                                  : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    case VEMB_HEADER_SCTP: {
        const uint32_t outer = C.Outer();
        const bool valid = C.Alone() || IsIp(outer) || outer == VEMB_HEADER_AH || outer == VEMB_HEADER_ESP;
        return valid ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    case VEMB_HEADER_RPC_CALL: {
        static constexpr uint32_t Words[] = {0, 2, 100963, 4, 38};
        for (uint32_t word = 0; word < std::size(Words); word++) {
            if (Get32(data + 4 * word) != Words[word]) {
                return KEL_INVALID_PARAMETER;
            }
        }
        const uint32_t credential = Get32(data + 20);
        if (credential >= 400 || Get32(data + 24 + Padded(credential)) >= 400) {
            return KEL_INVALID_PARAMETER;
        }
        return KEL_SUCCESS;
    }
    case VEMB_HEADER_RPC_REPLY:
        return Get32(data + 4) == 1 && Get32(data + 12) < 400 ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
    case VEMB_HEADER_NVGRE:
        return Get16(data) == 0x2000 || Get16(data + 2) == 0x6558 ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    case VEMB_HEADER_VXLAN:
        return data[0] == 0x08 ? KEL_SUCCESS : VEMB_STATUS_PACKET_FAILED_VALIDATION;
    case VEMB_HEADER_CTS_L2: {
        const uint16_t inner = GetBe16(data + C.Slot.HeaderLength - 2);
        return inner == 0x0800 || inner == 0x86DD ? KEL_SUCCESS : VEMB_STATUS_HEADER_TYPE_INVALID;
    }
    case VEMB_HEADER_SIA: {
        uint32_t at = 12;
        while (GetBe16(data + at) == TagProtocol && at < 20) {
            at += 4;
        }
        const uint16_t type = GetBe16(data + at);
        return type == 0x8847 || type == 0x0800 || type == 0x86DD ? KEL_SUCCESS : VEMB_STATUS_HEADER_TYPE_INVALID;
    }
    default:
        return KEL_SUCCESS;
    }
}

constexpr uint32_t Ipv6AuthenticationTail = 0x00010203;

}  // namespace

KEL_STATUS _VembSerializeHeader(VEMB_ADAPTER_NODE* Node, uint32_t SlotNumber, uint8_t* Frame, uint32_t Capacity,
                                uint32_t* Position, uint32_t Count, uint8_t SkipValidation, uint32_t* LastIpVersion)
{
    VEMB_PACKET_BUILDER* builder = Builder(Node);
    if (builder == nullptr || Frame == nullptr || Position == nullptr || LastIpVersion == nullptr ||
        SlotNumber >= VEMB_HEADER_SLOTS) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_PACKET_HEADER& slot = builder->Headers[SlotNumber];
    const uint32_t type = slot.HeaderType;
    // Types the builder only lets callers serialise themselves, and types without format.
    if (type == VEMB_HEADER_8023 || type == VEMB_HEADER_PTP_TAGGED || IsFcoe(type) || !(type >= 3 && type <= 54)) {
        return VEMB_STATUS_HEADER_TYPE_INVALID;
    }
    const SerializeContext context{Node, builder, SlotNumber, slot, Count, SkipValidation == 0, LastIpVersion};
    if (context.Validate) {
        const KEL_STATUS status = Validate(context);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const uint32_t length = slot.HeaderLength;
    uint32_t at = *Position;
    if (length > Capacity || at > Capacity - length) {
        return KEL_INVALID_PARAMETER;
    }
    uint8_t* out = Frame + at;
    switch (type) {
    case VEMB_HEADER_SCTP: {
        const uint32_t chunks = std::min<uint32_t>(slot.ChunkBytes, VEMB_CHUNK_AREA_SIZE);
        if (12 + chunks > length) {
            return KEL_INVALID_PARAMETER;
        }
        std::memcpy(out, slot.HeaderData, 12);
        std::memcpy(out + 12, slot.ChunkData, chunks);
        slot.ChunkBytes = 0;  // the chunks are used once
        break;
    }
    case VEMB_HEADER_IPV6: {
        std::memcpy(out, slot.HeaderData, 40);
        const uint32_t extensions = length - 40;
        if (extensions > VEMB_EXTENSION_AREA_SIZE) {
            return KEL_INVALID_PARAMETER;
        }
        std::memcpy(out + 40, slot.Options.ExtensionData, extensions);
        *LastIpVersion = 6;
        break;
    }
    case VEMB_HEADER_RPC_CALL:
    case VEMB_HEADER_RPC_REPLY: {
        const uint32_t mark = context.Outer() == VEMB_HEADER_TCP ? 4 : 0;
        if (length - mark > VEMB_HEADER_DATA_SIZE) {
            return KEL_INVALID_PARAMETER;
        }
        std::memset(out, 0, mark);
        std::memcpy(out + mark, slot.HeaderData, length - mark);
        break;
    }
    case VEMB_HEADER_IPV4:
    case VEMB_HEADER_TCP: {
        const uint32_t options = _VembGetOptionLength(slot);
        const uint32_t fixed = std::min<uint32_t>(length, 20);
        std::memcpy(out, slot.HeaderData, fixed);
        if (length > fixed) {
            // The option text, then zeros to the header's end.
            const uint32_t text = static_cast<uint32_t>(
                strnlen(reinterpret_cast<const char*>(slot.HeaderData + 20), std::min(options, length - fixed)));
            std::memcpy(out + fixed, slot.HeaderData + 20, text);
            std::memset(out + fixed + text, 0, length - fixed - text);
        }
        if (type == VEMB_HEADER_IPV4) {
            *LastIpVersion = 4;
        }
        break;
    }
    case VEMB_HEADER_AH:
        if (length > VEMB_HEADER_DATA_SIZE) {
            return KEL_INVALID_PARAMETER;
        }
        std::memcpy(out, slot.HeaderData, std::min<uint32_t>(length, 36));
        if (*LastIpVersion == 6 && length >= 40) {
            PutBe32(out + 36, Ipv6AuthenticationTail);
        }
        break;
    default:
        if (length > VEMB_HEADER_DATA_SIZE) {
            return KEL_INVALID_PARAMETER;
        }
        std::memcpy(out, slot.HeaderData, length);
        break;
    }
    *Position = at + length;
    return KEL_SUCCESS;
}

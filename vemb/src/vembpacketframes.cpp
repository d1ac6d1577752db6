// One transmit frame for a test by its packet format: the signature test frame and the
// other simple layouts, the fabric tag in front, the payload patterns, random frame sizes,
// the ring of frames loaded into a transmit queue, and small frame helpers.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembpacket_i.h"
#include "vemb/src/vembsupport.h"

using namespace vembpacket;

namespace {

constexpr uint32_t FabricTagLength = 8;
constexpr uint32_t RandomWalkModulus = 251;
constexpr uint32_t RandomWalkRun = 250;
// A run is one copy from a walk kept twice over: it starts in the first half and fits.
static_assert(RandomWalkRun <= RandomWalkModulus);
constexpr uint32_t HexCharactersPerByte = 10;  // what the hex reader reads at most per byte asked
constexpr uint32_t AllBuffers = 0xFFFFFFFF;

struct KelDeleter {
    void operator()(void* Block) const { KEL_FREE(Block); }
};

uint8_t RandomByte() { return static_cast<uint8_t>(_VembGetRandomNumber()); }

// The random walk's bytes for each step, made when a step is first taken: a run of the walk
// is then one copy instead of a byte at a time. Walk[step][j] is the table's byte at position
// j * step, written twice over so that a run may start anywhere in the first half. The table
// the walks came from is kept, since a node's table may be shuffled or set at any time.
struct RandomWalks {
    uint8_t Table[RandomWalkModulus] = {};
    bool Made[RandomWalkModulus] = {};
    uint32_t Inverse[RandomWalkModulus] = {};  // of each step, modulo the (prime) modulus
    uint8_t Walk[RandomWalkModulus][2 * RandomWalkModulus] = {};
};

// One per thread, as the traffic engines build frames on several threads at once.
RandomWalks& WalksFor(const uint8_t* Table)
{
    thread_local std::unique_ptr<RandomWalks> walks;
    if (!walks) {
        walks = std::make_unique<RandomWalks>();
    }
    if (std::memcmp(walks->Table, Table, RandomWalkModulus) != 0) {
        std::memcpy(walks->Table, Table, RandomWalkModulus);
        std::memset(walks->Made, 0, sizeof(walks->Made));
    }
    return *walks;
}

const uint8_t* WalkOf(RandomWalks& Walks, uint32_t Step)
{
    uint8_t* walk = Walks.Walk[Step];
    if (!Walks.Made[Step]) {
        for (uint32_t index = 0; index < 2 * RandomWalkModulus; index++) {
            walk[index] = Walks.Table[index * Step % RandomWalkModulus];
            if (index < RandomWalkModulus && index * Step % RandomWalkModulus == 1) {
                Walks.Inverse[Step] = index;
            }
        }
        Walks.Made[Step] = true;
    }
    return walk;
}

}  // namespace

namespace vembpacket {

uint32_t ChooseFrameLength(VEMB_TXRX_PARAMETERS* Parameters, uint32_t HeaderLength)
{
    if (Parameters->GenerateRandomPacketSize != 0) {
        uint32_t length = _VembGetRandomPacketSize(Parameters);
        if (length < HeaderLength) {
            Parameters->MinRandomPacketSize = HeaderLength;
            length = HeaderLength;
        }
        return length;
    }
    if (Parameters->PacketSize < HeaderLength) {
        Parameters->PacketSize = HeaderLength;
    }
    return Parameters->PacketSize;
}

uint32_t BuildSimpleFrame(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                          const uint8_t* Data, uint16_t DataLength, uint8_t* Frame, uint32_t Capacity)
{
    const uint32_t format = VembPacketFormatNumber(Parameters->PacketFormat);
    const uint32_t pattern = VembPayloadPattern(Parameters->PacketFormat);
    if (Parameters->EnableCustomProtocolInfo == 0) {
        _VembClearPacketHeaders(Node);
    }
    const uint32_t length = ChooseFrameLength(Parameters, _VembGetPacketHeaderLength(Node, format));
    if (length > Capacity) {
        KelDebugPrint(MaskValidation, "Packet of %u bytes does not fit the %u-byte frame buffer\n", length, Capacity);
        return 0;
    }
    std::memset(Frame, 0, length);
    const uint8_t* destination = DestinationMac != nullptr ? DestinationMac : Broadcast;
    switch (format) {
    case VEMB_FORMAT_8023:
        std::memcpy(Frame, destination, 6);
        std::memcpy(Frame + 6, Node->MacAddress, 6);
        PutBe16(Frame + 12, static_cast<uint16_t>(length - 14));
        _VembFillPayload(Node, pattern, Frame + 14, length - 14, Data, DataLength);
        break;
    case VEMB_FORMAT_TEST_FRAME: {
        std::memcpy(Frame, destination, 6);
        std::memcpy(Frame + 6, Node->MacAddress, 6);
        Put16(Frame + 12, VEMB_TEST_FRAME_ETHERTYPE);
        std::memcpy(Frame + VEMB_TEST_FRAME_SIGNATURE_OFFSET, VembTestFrameSignature,
                    sizeof(VembTestFrameSignature) - 1);
        Put32(Frame + VEMB_TEST_FRAME_LENGTH_OFFSET, length - 14);
        VEMB_PACKET_BUILDER* builder = Node->PacketBuilder;
        Put32(Frame + VEMB_TEST_FRAME_SEQUENCE_OFFSET, builder->FrameSequenceNumber);
        builder->FrameSequenceNumber++;
        _VembSwapTestFrameFields(Frame);
        _VembFillPayload(Node, pattern, Frame + VEMB_TEST_FRAME_HEADER_LENGTH, length - VEMB_TEST_FRAME_HEADER_LENGTH,
                         Data, DataLength);
        if (Parameters->CalculatePacketDataCrc != 0) {
            PutBe32(Frame + VEMB_TEST_FRAME_CRC_OFFSET, _VembCrc32(Frame, length));
        }
        break;
    }
    default:  // formats 0 and 55: pattern bytes from the first byte on
        _VembFillPayload(Node, pattern, Frame, length, Data, DataLength);
        break;
    }
    return length;
}

}  // namespace vembpacket

uint32_t _VembBuildPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                          uint16_t DataLength, const uint8_t* Data, VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Builder(Node) == nullptr || Parameters == nullptr || Frame == nullptr) {
        return 0;
    }
    uint8_t* frame = Frame->Bytes;
    uint32_t capacity = sizeof(Frame->Bytes);
    const bool tagged = Parameters->AddFabricTag != 0;
    if (Node->AdapterHandle != nullptr) {
        Node->AdapterHandle->FabricTagEnabled = tagged ? 1 : 0;
    }
    if (tagged) {
        KelDebugPrint(MaskLoop, "Enabling FTAG generation\n");
        PutBe32(frame, Node->PacketBuilder->FabricTag[0]);
        PutBe32(frame + 4, Node->PacketBuilder->FabricTag[1]);
        frame += FabricTagLength;
        capacity -= FabricTagLength;
    } else {
        KelDebugPrint(MaskLoop, "DISABLING FTAG generation\n");
    }
    const uint32_t format = VembPacketFormatNumber(Parameters->PacketFormat);
    uint32_t length = 0;
    switch (format) {
    case VEMB_FORMAT_PATTERN_ONLY:
    case VEMB_FORMAT_8023:
    case VEMB_FORMAT_TEST_FRAME:
    case VEMB_FORMAT_FILTER:
        length = BuildSimpleFrame(Node, Parameters, DestinationMac, Data, DataLength, frame, capacity);
        break;
    case VEMB_HEADER_FCOE_LONG:
    case VEMB_HEADER_FCOE_SHORT:
    case VEMB_HEADER_FCOE_LONG_SOF3:
    case VEMB_HEADER_FCOE_SHORT_SOF3: {
        if (Parameters->EnableCustomProtocolInfo == 0) {
            _VembClearPacketHeaders(Node);
        }
        VEMB_PACKET_HEADER* slot = _VembAddPacketHeader(Node, format);
        if (slot == nullptr) {
            break;
        }
        if (DestinationMac != nullptr) {
            std::memcpy(slot->HeaderData, DestinationMac, 6);
        }
        if (CopiesProtocolInfo(Parameters)) {
            std::memcpy(slot->HeaderData + 6, Parameters->ProtocolInfo.ProtocolSourceAddress, 6);
        }
        uint32_t crc = 0;
        length = BuildFcoe(Node, Parameters, &crc, frame, capacity);
        Node->PacketBuilder->FrameSequenceNumber++;
        break;
    }
    case VEMB_FORMAT_IPSEC_TCP:
    case VEMB_FORMAT_IPSEC_UDP:
        length = BuildIpsec(Node, Parameters, DestinationMac, DataLength, Data, VEMB_HEADER_TCP, frame, capacity);
        break;
    default:
        _VembAddFormatHeaders(Node, Parameters, DestinationMac);
        length = BuildFromHeaders(Node, Parameters, Data, DataLength, frame, capacity);
        break;
    }
    if (tagged && length != 0) {
        length += FabricTagLength;
        Parameters->PacketSize = length;
    }
    return length;
}

uint32_t _VembBuildPacketWithFormat(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint8_t PacketFormat,
                                    uint16_t PayloadPattern, uint32_t PacketSize, const uint8_t* Data,
                                    uint16_t DataLength, VEMB_FRAME_DESCRIPTION* Frame)
{
    if (Node == nullptr || Frame == nullptr) {
        return 0;
    }
    std::unique_ptr<VEMB_TXRX_PARAMETERS, KelDeleter> parameters(VembAllocateTxrxParameters(1));
    if (!parameters) {
        return 0;
    }
    parameters->PacketSize = PacketSize;
    parameters->PacketFormat = 0xFF000000ull | uint64_t{PacketFormat} << 16 | PayloadPattern;
    return VembBuildTestPacket(Node, parameters.get(), DestinationMac, DataLength, Data, Frame);
}

uint32_t _VembFillPayload(VEMB_ADAPTER_NODE* Node, uint32_t Pattern, uint8_t* Buffer, uint32_t Count,
                          const uint8_t* Data, uint32_t DataLength)
{
    if (Buffer == nullptr || Count == 0) {
        return 0;
    }
    switch (Pattern) {
    case 0:
        for (uint32_t index = 0; index < Count; index++) {
            Buffer[index] = static_cast<uint8_t>(index);
        }
        break;
    case 1:
    case 2: {
        if (Node == nullptr) {
            for (uint32_t index = 0; index < Count; index++) {
                Buffer[index] = RandomByte();
            }
            break;
        }
        // A walk through the node's table, with a new step for each run of bytes. Only the
        // first position drawn may lie past the modulus; its byte is taken as it is.
        RandomWalks& walks = WalksFor(Node->RandomTable);
        uint32_t position = RandomByte();
        for (uint32_t run = 0; run < Count; run += RandomWalkRun) {
            const uint32_t step = std::max<uint32_t>(RandomByte(), 1) % RandomWalkModulus;
            const uint32_t end = std::min(Count, run + RandomWalkRun);
            uint32_t index = run;
            if (position >= RandomWalkModulus) {
                Buffer[index++] = Node->RandomTable[position];
                position = (position + step) % RandomWalkModulus;
            }
            const uint32_t length = end - index;
            if (step == 0) {
                std::memset(Buffer + index, Node->RandomTable[position], length);
            } else {
                // The walk by this step reaches the run's position at its inverse multiple.
                const uint8_t* walk = WalkOf(walks, step);
                std::memcpy(Buffer + index, walk + position * walks.Inverse[step] % RandomWalkModulus, length);
                position = (position + length * step) % RandomWalkModulus;
            }
        }
        break;
    }
    case 3:
        if (Data == nullptr || DataLength == 0) {
            return 0;
        }
        for (uint32_t index = 0; index < Count; index += DataLength) {
            std::memcpy(Buffer + index, Data, std::min(DataLength, Count - index));
        }
        break;
    case 5: std::memset(Buffer, 0xFF, Count); break;
    case 6: std::memset(Buffer, 0xAA, Count); break;
    case 7: std::memset(Buffer, 0x5A, Count); break;
    case 8: {
        static constexpr uint8_t Cycle[] = {0x0A, 0x0C, 0x0E, 0x05, 0x03};
        for (uint32_t index = 0; index < Count; index++) {
            Buffer[index] = Cycle[index % std::size(Cycle)];
        }
        break;
    }
    case 9:
        for (uint32_t index = 0; index < Count; index++) {
            Buffer[index] = static_cast<uint8_t>(index % 2 == 0 ? Count : Count >> 8);
        }
        break;
    case 10: {
        static constexpr uint8_t Cycle[] = {0x00, 0x08, 0x80};
        for (uint32_t index = 0; index < Count; index++) {
            Buffer[index] = Cycle[index % std::size(Cycle)];
        }
        break;
    }
    case 11: std::memset(Buffer, 0x55, Count); break;
    case 14:
        std::memset(Buffer, 0xFF, std::min<uint32_t>(Count, 6));
        for (uint32_t index = 6; index < Count && Node != nullptr; index++) {
            Buffer[index] = Node->MacAddress[index % 6];
        }
        break;
    default: std::memset(Buffer, 0, Count); break;
    }
    return Count;
}

uint16_t _VembGetRandomPacketSize(const VEMB_TXRX_PARAMETERS* Parameters)
{
    if (Parameters == nullptr) {
        return 0;
    }
    _VembSeedRandomNumber();
    const double random = _VembGetRandomNumber();
    const double minimum = Parameters->MinRandomPacketSize;
    const double maximum = Parameters->MaxRandomPacketSize;
    const double size = random * (maximum + 1.0 - minimum) / 2147483648.0;
    if (size < minimum) {
        return static_cast<uint16_t>(Parameters->MinRandomPacketSize);
    }
    if (size > maximum) {
        return static_cast<uint16_t>(Parameters->MaxRandomPacketSize);
    }
    return static_cast<uint16_t>(size);
}

KEL_STATUS _VembLoadPacketRing(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac)
{
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::unique_ptr<VEMB_FRAME_DESCRIPTION, KelDeleter> frame(
        static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION))));
    if (!frame) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t buffers = 0;
    KelGetTxResourceAllocationAmount(handle, &buffers);
    for (uint32_t load = 0; load <= buffers; load++) {
        const uint32_t length = _VembBuildPacket(Node, Parameters, DestinationMac, 0, nullptr, frame.get());
        uint32_t count = load == 0 ? AllBuffers : buffers - load + 1;
        const KEL_STATUS status =
            KelLoadPackets(handle, KelGetCurrentTxQueue(handle), frame->Bytes, length, length, &count);
        if (status != KEL_SUCCESS) {
            const char* text = KelGetStatusDescription(status);
            KelDebugPrint(MaskParameters, "Loading ring of packets failed with KEL status: %s\n",
                          text != nullptr ? text : "");
        }
    }
    return KEL_SUCCESS;
}

void _VembSwapTestFrameFields(uint8_t* Frame)
{
    if (Frame == nullptr) {
        return;
    }
    Swap16(Frame + 12);
    Swap32(Frame + VEMB_TEST_FRAME_LENGTH_OFFSET);
    Swap32(Frame + VEMB_TEST_FRAME_SEQUENCE_OFFSET);
}

void _VembPrintPacket(const uint8_t* Frame, uint32_t Length)
{
    if (Frame == nullptr) {
        return;
    }
    KelDebugPrint(MaskLoop, "\nPacketLength = %d\n", Length);
    for (uint32_t index = 0; index < Length; index++) {
        if (index % 16 == 0 && index != 0) {
            KelDebugPrint(MaskLoop, "\n");
        }
        KelDebugPrint(MaskLoop, "%02X ", Frame[index]);
    }
}

uint32_t _VembReadHexPayload(FILE* File, uint8_t* Buffer, uint32_t Count)
{
    if (File == nullptr || Buffer == nullptr || Count == 0) {
        return 0;
    }
    uint32_t stored = 0;
    uint32_t nibbles = 0;
    uint8_t value = 0;
    bool readSinceRewind = false;
    for (uint64_t read = 0; read < uint64_t{HexCharactersPerByte} * Count && stored < Count;) {
        const int character = std::fgetc(File);
        if (character == EOF) {
            // A short file repeats; one that holds nothing ends the input.
            if (!readSinceRewind) {
                break;
            }
            std::rewind(File);
            readSinceRewind = false;
            continue;
        }
        read++;
        readSinceRewind = true;
        if (character == ';') {
            break;
        }
        if (!std::isxdigit(character)) {
            continue;
        }
        const uint8_t digit = static_cast<uint8_t>(
            std::isdigit(character) ? character - '0' : std::tolower(character) - 'a' + 10);
        value = static_cast<uint8_t>(value << 4 | digit);
        if (++nibbles == 2) {
            Buffer[stored++] = value;
            nibbles = 0;
            value = 0;
        }
    }
    return stored;
}

uint32_t _VembParseIpv4Address(const char* Text)
{
    if (Text == nullptr || *Text == '\0') {
        return 0;
    }
    uint32_t address = 0;
    const char* at = Text;
    for (uint32_t part = 0; part < 4; part++) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (value < 0 || value > 255) {
            return 0;
        }
        address |= static_cast<uint32_t>(value) << (24 - 8 * part);
        // What is not a number counts as 0 up to the next dot.
        at = std::strchr(end, '.');
        if (at == nullptr) {
            break;
        }
        at++;
    }
    return address;
}

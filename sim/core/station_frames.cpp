// Building and reading the stations' frames.
#include "sim/core/station_frames.h"

#include <algorithm>

#include "sim/core/frame_checksum.h"
#include "sim/core/le_fields.h"
#include "sim/core/stations.h"

namespace sim::station {

namespace {

// Builds each frame as a zero-filled vector with fields written at fixed offsets, so whatever is
// not written stays zero, and reads frames back through the same offsets. Byte order differs by
// field: the PutBig helpers store the high byte first, the le:: calls the low byte first, and a
// reader has to match its builder. No state is kept between calls; sequence numbers and stamps
// come from the caller.
constexpr std::array<uint8_t, AddressBytes> Everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The station's PTP port identity, and the IPv4 and TCP headers its messages carry.
constexpr uint8_t ClockIdentity[] = {0x02, 0x00, 0x5E, 0xFF, 0xFE, 0x57, 0x10, 0x01};
constexpr uint16_t PtpPortNumber = 1;
// Version 4 with a header of 5 words, 20 bytes; this must agree with Ipv4Bytes, since StampOffset
// finds the next header from it.
constexpr uint8_t Ipv4VersionLength = 0x45;
constexpr uint8_t Ipv4TimeToLive = 255;
constexpr uint8_t Ipv4ProtocolTcp = 6;
constexpr uint8_t Ipv4Source[] = {192, 168, 0, 2};
constexpr uint8_t Ipv4Destination[] = {255, 255, 255, 255};
constexpr uint16_t TcpPort = 319;  // PTP's event port
// The high nibble is the TCP header's length in words: 5 * 4 = 20, the same as TcpBytes.
constexpr uint8_t TcpDataOffset = 0x50;
constexpr uint8_t TcpFlagAck = 0x10;
constexpr uint16_t TcpWindow = 0xFFFF;

void PutBig16(std::span<uint8_t> Bytes, size_t At, uint16_t Value)
{
    Bytes[At] = static_cast<uint8_t>(Value >> 8);
    Bytes[At + 1] = static_cast<uint8_t>(Value);
}
void PutBig32(std::span<uint8_t> Bytes, size_t At, uint32_t Value)
{
    PutBig16(Bytes, At, static_cast<uint16_t>(Value >> 16));
    PutBig16(Bytes, At + 2, static_cast<uint16_t>(Value));
}
uint16_t Big16(std::span<const uint8_t> Bytes, size_t At) { return static_cast<uint16_t>(Bytes[At] << 8 | Bytes[At + 1]); }

// Neither length is checked: Destination must hold at least 6 bytes and Frame at least 12.
void Addresses(std::vector<uint8_t>& Frame, std::span<const uint8_t> Destination)
{
    std::copy_n(Destination.begin(), AddressBytes, Frame.begin() + DestinationAt);
    std::copy(SimStationAddress.begin(), SimStationAddress.end(), Frame.begin() + SourceAt);
}

// The length test comes first, so a short frame is simply no match and is not read past its end.
bool Holds(std::span<const uint8_t> Frame, size_t At, std::string_view Text)
{
    return Frame.size() >= At + Text.size() && std::equal(Text.begin(), Text.end(), Frame.begin() + At);
}

// Where the time stamp stands behind a PTP header at Ptp: after the IPv4 header and its TCP
// or UDP header when one follows, else right after the PTP header.
size_t StampOffset(std::span<const uint8_t> Frame, size_t Ptp)
{
    const size_t ip = Ptp + PtpHeaderBytes;
    if (Frame.size() < ip + Ipv4Bytes || Frame[ip] >> 4 != 4) {
        return ip;
    }
    // The low nibble counts 4-byte words. In an untagged PtpFrame, ip is 48 and 0x45 gives 48 + 20
    // = 68; the TCP data offset then leads to 88, where the stamp starts. The result may lie
    // beyond the frame, so the caller has to check it.
    const size_t l4 = ip + (Frame[ip] & 0x0Fu) * 4u;
    switch (Frame[ip + 9]) {
    case Ipv4ProtocolTcp:
        return Frame.size() >= l4 + TcpBytes ? l4 + (Frame[l4 + 12] >> 4) * 4u : l4;
    case 17:  // UDP
        return l4 + 8;
    default:
        return l4;
    }
}

}  // namespace

std::vector<uint8_t> CommandFrame(std::span<const uint8_t> Destination, uint32_t Command,
                                  std::span<const uint8_t> Data)
{
    std::vector<uint8_t> frame(CommandFrameBytes, 0);
    Addresses(frame, Destination);
    le::Put16(frame, TypeAt, CommandLengthValue);
    std::copy(CommandSignature.begin(), CommandSignature.end(), frame.begin() + CommandSignatureAt);
    le::Put32(frame, CommandNumberAt, Command);
    // Data beyond 70 bytes is dropped, and shorter data leaves the rest of the field zero.
    std::copy_n(Data.begin(), std::min(Data.size(), CommandDataBytes), frame.begin() + CommandDataAt);
    return frame;
}

// The signature ends at byte 26, so the second length test is what covers the four number bytes. A
// command frame numbered 0 looks the same as no command frame.
uint32_t CommandOf(std::span<const uint8_t> Frame)
{
    return Holds(Frame, CommandSignatureAt, CommandSignature) && Frame.size() >= CommandDataAt
               ? le::Get32(Frame, CommandNumberAt)
               : 0;
}

// The signature is not checked here, so ask CommandOf first. The result is a view into Frame,
// valid only as long as its bytes are, and runs to the frame's end even past 70 bytes.
std::span<const uint8_t> CommandData(std::span<const uint8_t> Frame)
{
    return Frame.size() > CommandDataAt ? Frame.subspan(CommandDataAt) : std::span<const uint8_t>{};
}

std::vector<uint8_t> TestFrame(std::span<const uint8_t> Destination, size_t Length, uint32_t Sequence)
{
    // The lower bound of 60 keeps all fixed fields, which end at 48, inside the frame; a Length of
    // 20 becomes 60 with 12 payload bytes.
    Length = std::clamp(Length, MinimumFrameBytes, MaximumFrameBytes);
    std::vector<uint8_t> frame(Length, 0);
    Addresses(frame, Destination);
    PutBig16(frame, TypeAt, TestFrameType);
    std::copy(TestSignature.begin(), TestSignature.end(), frame.begin() + TestSignatureAt);
    // Uses the clamped length: a 1008-byte frame stores 994.
    PutBig32(frame, TestLengthAt, static_cast<uint32_t>(Length - EthernetBytes));
    PutBig32(frame, TestSequenceAt, Sequence);
    // The payload counts up from 0 and wraps after 255, so byte 48 and byte 304 are both 0.
    for (size_t i = TestPayloadAt; i < Length; i++) {
        frame[i] = static_cast<uint8_t>(i - TestPayloadAt);
    }
    return frame;
}

// The length test has to precede Big16, which does not check bounds. The length, sequence and
// payload fields are not compared.
bool IsTestFrame(std::span<const uint8_t> Frame)
{
    return Frame.size() >= TestPayloadAt && Big16(Frame, TypeAt) == TestFrameType &&
           Holds(Frame, TestSignatureAt, TestSignature);
}

std::vector<uint8_t> PtpFrame(uint8_t Message, uint16_t Sequence, uint64_t Stamp)
{
    std::vector<uint8_t> frame(PtpFrameBytes, 0);
    Addresses(frame, Everyone);
    PutBig16(frame, TypeAt, PtpType);
    const size_t ptp = EthernetBytes;
    frame[ptp] = Message;
    frame[ptp + PtpVersionAt] = PtpVersion;
    PutBig16(frame, ptp + PtpMessageLengthAt, PtpMessageLength);
    std::copy(std::begin(ClockIdentity), std::end(ClockIdentity), frame.begin() + ptp + PtpClockIdentityAt);
    PutBig16(frame, ptp + PtpPortAt, PtpPortNumber);
    // Low byte first, unlike the port number beside it; ReadPtp reads it the same way, so both
    // must change together.
    le::Put16(frame, ptp + PtpSequenceAt, Sequence);
    const size_t ip = ptp + PtpHeaderBytes;
    frame[ip] = Ipv4VersionLength;
    // The IPv4 total length counts its own header: 20 + 20 + 8 = 48.
    PutBig16(frame, ip + 2, static_cast<uint16_t>(Ipv4Bytes + TcpBytes + StampBytes));
    frame[ip + 8] = Ipv4TimeToLive;
    frame[ip + 9] = Ipv4ProtocolTcp;
    std::copy(std::begin(Ipv4Source), std::end(Ipv4Source), frame.begin() + ip + 12);
    std::copy(std::begin(Ipv4Destination), std::end(Ipv4Destination), frame.begin() + ip + 16);
    const size_t tcp = ip + Ipv4Bytes;
    PutBig16(frame, tcp, TcpPort);
    PutBig16(frame, tcp + 2, TcpPort);
    frame[tcp + 12] = TcpDataOffset;
    frame[tcp + 13] = TcpFlagAck;
    PutBig16(frame, tcp + 14, TcpWindow);
    le::Put64(frame, tcp + TcpBytes, Stamp);
    // Stays last, because the checksums cover header fields and the stamp written above.
    SimFrameInsertChecksums(frame, ip, tcp, true, true);
    return frame;
}

std::optional<PtpView> ReadPtp(std::span<const uint8_t> Frame)
{
    if (Frame.size() < EthernetBytes) {
        return std::nullopt;
    }
    size_t ptp = EthernetBytes;
    // With a tag, the real type moves from byte 12 to 16 and the PTP header from 14 to 18. Only
    // one tag is skipped, so a second one yields no PtpView.
    if (Big16(Frame, TypeAt) == VlanType && Frame.size() >= EthernetBytes + VlanTagBytes &&
        Big16(Frame, TypeAt + VlanTagBytes) == PtpType) {
        ptp += VlanTagBytes;
    } else if (Big16(Frame, TypeAt) != PtpType) {
        return std::nullopt;
    }
    if (Frame.size() < ptp + PtpHeaderBytes) {
        return std::nullopt;
    }
    PtpView view;
    view.Message = Frame[ptp] & 0x0F;
    view.Sequence = le::Get16(Frame, ptp + PtpSequenceAt);
    const size_t stamp = StampOffset(Frame, ptp);
    // A frame cut before the stamp's end still yields its message and sequence, with Stamp left
    // empty. This test also catches header lengths that point past the frame.
    if (Frame.size() >= stamp + StampBytes) {
        view.Stamp = le::Get64(Frame, stamp);
    }
    return view;
}

}  // namespace sim::station

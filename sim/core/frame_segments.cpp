// Segmentation of a transmitted frame: big-endian header fields rewritten per segment.
#include "sim/core/frame_segments.h"

#include <algorithm>

namespace sim {

namespace {

// Cuts one large IPv4 frame carrying TCP or UDP into frames that each hold a copy of its headers
// and one piece of its payload. The fields that differ between segments are computed from the
// original's values and the piece's position, so no segment depends on the one before it. Field
// offsets count from the start of their own header, which the caller's SimSegmentation places.
constexpr size_t IpHeader = 20;
constexpr size_t TcpHeader = 20;
constexpr size_t UdpHeader = 8;
constexpr size_t IpTotalLength = 2;
constexpr size_t IpIdentification = 4;
constexpr size_t TcpSequence = 4;
constexpr size_t TcpFlags = 13;
constexpr uint8_t TcpFinPsh = 0x09;
constexpr size_t UdpLength = 4;

void Put16(std::vector<uint8_t>& Frame, size_t At, size_t Value)
{
    Frame[At] = static_cast<uint8_t>(Value >> 8);
    Frame[At + 1] = static_cast<uint8_t>(Value);
}

uint32_t Get32(std::span<const uint8_t> Frame, size_t At)
{
    return uint32_t{Frame[At]} << 24 | uint32_t{Frame[At + 1]} << 16 | uint32_t{Frame[At + 2]} << 8 | Frame[At + 3];
}

}  // namespace

std::vector<std::vector<uint8_t>> SimFrameSegments(std::span<const uint8_t> Frame, const SimSegmentation& Where)
{
    const size_t headers = Where.HeaderEnd;
    // Every header write below relies on this check; the strict comparison with the frame size
    // also ensures at least one payload byte.
    const bool fits = Where.IpStart + IpHeader <= Where.L4Start &&
                      Where.L4Start + (Where.Tcp ? TcpHeader : UdpHeader) <= headers && headers < Frame.size();
    if (!fits || Where.Mss == 0) {
        return {};
    }
    const size_t ip = Where.IpStart;
    const uint16_t id = static_cast<uint16_t>(Frame[ip + IpIdentification] << 8 | Frame[ip + IpIdentification + 1]);
    const uint32_t sequence = Get32(Frame, Where.L4Start + TcpSequence);
    std::vector<std::vector<uint8_t>> segments;
    // Rounds up: 3000 payload bytes at an Mss of 1460 make (3000 + 1459) / 1460 = 3 segments, of
    // 1460, 1460 and 80 bytes.
    segments.reserve((Frame.size() - headers + Where.Mss - 1) / Where.Mss);
    for (size_t at = headers, n = 0; at < Frame.size(); at += Where.Mss, n++) {
        const size_t piece = std::min(Where.Mss, Frame.size() - at);
        std::vector<uint8_t>& segment = segments.emplace_back(Frame.begin(), Frame.begin() + static_cast<std::ptrdiff_t>(headers));
        segment.insert(segment.end(), Frame.begin() + static_cast<std::ptrdiff_t>(at),
                       Frame.begin() + static_cast<std::ptrdiff_t>(at + piece));
        Put16(segment, ip + IpTotalLength, segment.size() - ip);
        // The cast wraps the identification at 16 bits, so 0xFFFF is followed by 0.
        Put16(segment, ip + IpIdentification, static_cast<uint16_t>(id + n));
        if (Where.Tcp) {
            const uint32_t next = sequence + static_cast<uint32_t>(at - headers);
            Put16(segment, Where.L4Start + TcpSequence, next >> 16);
            Put16(segment, Where.L4Start + TcpSequence + 2, next & 0xFFFF);
            if (at + piece < Frame.size()) {
                segment[Where.L4Start + TcpFlags] &= static_cast<uint8_t>(~TcpFinPsh);
            }
        } else {
            Put16(segment, Where.L4Start + UdpLength, segment.size() - Where.L4Start);
        }
    }
    return segments;
}

}  // namespace sim

// The frames the simulated stations speak, as they stand on the wire: the 100-byte command
// frame of the diagnostic responder protocol, the signature test frame, and the PTP event
// messages (Ethernet, a PTP header, then IPv4 and TCP headers before the 8-byte time stamp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim::station {

constexpr size_t AddressBytes = 6;
constexpr size_t DestinationAt = 0;
constexpr size_t SourceAt = 6;
constexpr size_t TypeAt = 12;
constexpr size_t EthernetBytes = 14;

// The command frame: destination, source, the number 100 low byte first, the signature,
// the command number (32 bits, low byte first) and 70 bytes of data.
constexpr size_t CommandFrameBytes = 100;
constexpr uint16_t CommandLengthValue = 100;
constexpr size_t CommandSignatureAt = 14;
constexpr std::string_view CommandSignature = "VEMB COMMAND";
constexpr size_t CommandNumberAt = 26;
constexpr size_t CommandDataAt = 30;
constexpr size_t CommandDataBytes = 70;
static_assert(CommandSignatureAt + CommandSignature.size() == CommandNumberAt);
static_assert(CommandDataAt + CommandDataBytes == CommandFrameBytes);

enum Command : uint32_t {
    CommandReset = 1,
    CommandStop = 3,
    CommandClearStatistics = 4,
    CommandPacketsToSend = 5,
    CommandGetStatistics = 6,
};
// The responder's statistics record: six 64-bit counters, low byte first.
constexpr size_t StatisticsBytes = 48;
static_assert(StatisticsBytes <= CommandDataBytes);
constexpr size_t CountBytes = 8;  // the frame count of command 5

// The signature test frame (big-endian fields): four zero bytes, the signature, the length
// after the Ethernet header, the sequence number, a CRC field (zero: none), the payload.
constexpr uint16_t TestFrameType = 0x8887;
constexpr size_t TestSignatureAt = 18;
constexpr std::string_view TestSignature = "ADAPTER DIAGNOSTIC";
constexpr size_t TestLengthAt = 36;
constexpr size_t TestSequenceAt = 40;
constexpr size_t TestCrcAt = 44;
constexpr size_t TestPayloadAt = 48;
static_assert(TestSignatureAt + TestSignature.size() == TestLengthAt);
static_assert(TestCrcAt + 4 == TestPayloadAt);
constexpr size_t TestFrameDefaultBytes = 1008;
constexpr size_t MinimumFrameBytes = 60;
constexpr size_t MaximumFrameBytes = 16384;

// The PTP message header (34 bytes, after the Ethernet header or an 802.1Q tag): the
// message type in the low nibble of byte 0, the version, the message length, the clock
// identity and port, and the sequence ID stored low byte first.
constexpr uint16_t PtpType = 0x88F7;
constexpr uint16_t VlanType = 0x8100;
constexpr size_t VlanTagBytes = 4;
constexpr size_t PtpHeaderBytes = 34;
constexpr size_t PtpVersionAt = 1;
constexpr uint8_t PtpVersion = 2;
constexpr size_t PtpMessageLengthAt = 2;
constexpr size_t PtpClockIdentityAt = 20;
constexpr size_t PtpPortAt = 28;
constexpr size_t PtpSequenceAt = 30;
static_assert(PtpSequenceAt + 4 == PtpHeaderBytes);
constexpr size_t Ipv4Bytes = 20;
constexpr size_t TcpBytes = 20;
constexpr size_t StampBytes = 8;
constexpr size_t PtpFrameBytes = EthernetBytes + PtpHeaderBytes + Ipv4Bytes + TcpBytes + StampBytes;
static_assert(PtpFrameBytes == 96);
// The message length field: what follows the PTP header, plus 30.
constexpr uint16_t PtpMessageLength = PtpFrameBytes - EthernetBytes - PtpHeaderBytes + 30;

enum PtpMessage : uint8_t { PtpSync = 0, PtpDelayReq = 1, PtpFollowUp = 8, PtpDelayResp = 9 };

std::vector<uint8_t> CommandFrame(std::span<const uint8_t> Destination, uint32_t Command,
                                  std::span<const uint8_t> Data = {});
// The command a frame carries, 0 when it is no command frame.
uint32_t CommandOf(std::span<const uint8_t> Frame);
std::span<const uint8_t> CommandData(std::span<const uint8_t> Frame);

std::vector<uint8_t> TestFrame(std::span<const uint8_t> Destination, size_t Length, uint32_t Sequence);
bool IsTestFrame(std::span<const uint8_t> Frame);

// A PTP message from the station (broadcast) with its time stamp behind the headers.
std::vector<uint8_t> PtpFrame(uint8_t Message, uint16_t Sequence, uint64_t Stamp);
struct PtpView {
    uint8_t Message = 0;
    uint16_t Sequence = 0;
    std::optional<uint64_t> Stamp;  // the 8 bytes behind the headers, when the frame holds them
};
// A PTP message as a port sent it (untagged or with one tag); none for another frame.
std::optional<PtpView> ReadPtp(std::span<const uint8_t> Frame);

}  // namespace sim::station

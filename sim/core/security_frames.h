// The simulated devices' protected frames, shared by every family: the device's own
// 16-byte check value (a keyed hash) and key-stream cipher, and the link-encryption tag a
// port puts after the MAC addresses (association number, packet number and, when asked,
// the SCI) with the check value at the frame's end, and IPsec's two layouts (AH and ESP)
// with their segments' sequence numbers. Neither is a real cipher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sim {

constexpr uint16_t SIM_SECTAG_ETHERTYPE = 0x88E5;
constexpr uint8_t SIM_SECTAG_TCI_SCI = 0x20;
constexpr uint8_t SIM_SECTAG_TCI_ENCRYPTED = 0x04;
constexpr uint8_t SIM_SECTAG_AN_MASK = 0x3;
constexpr uint32_t SIM_SECTAG_BYTES = 8;  // ether type, TCI, short length, packet number
constexpr uint32_t SIM_SECTAG_SCI_BYTES = 8;
constexpr uint32_t SIM_SECURITY_CHECK_BYTES = 16;

using SimSecurityKey = std::array<uint32_t, 4>;
using SimSecurityCheck = std::array<uint8_t, SIM_SECURITY_CHECK_BYTES>;

// The check value of Bytes under Key.
SimSecurityCheck SimSecurityCheckValue(const SimSecurityKey& Key, std::span<const uint8_t> Bytes);
// Whether Frame's last 16 bytes are the check value of what comes before them.
bool SimSecurityCheckMatches(const SimSecurityKey& Key, std::span<const uint8_t> Frame);
// The key stream over Bytes; applying it twice restores them.
void SimSecurityApplyKeyStream(const SimSecurityKey& Key, std::span<uint8_t> Bytes);

// IPsec keeps the frame's layout: Payload is the IP payload from its ESP or AH header on,
// its last 16 bytes the check value. Sealing encrypts the bytes after the ESP header
// when asked, then writes the check value of what precedes it; opening decrypts them
// again. Both need the header and check value room (SimIpSecFits).
constexpr uint32_t SIM_ESP_HEADER_BYTES = 8;  // SPI, sequence number
bool SimIpSecFits(std::span<const uint8_t> Payload);
void SimIpSecSeal(const SimSecurityKey& Key, std::span<uint8_t> Payload, bool Encrypt);
void SimIpSecOpen(const SimSecurityKey& Key, std::span<uint8_t> Payload);

// An authentication header keeps its check value in the last 16 bytes of its own integrity
// field (the header's length from its payload-length byte), over the IP payload with those
// bytes taken as zero: the transport after it goes unchanged.
bool SimIpSecAhFits(std::span<const uint8_t> Payload);
void SimIpSecSealAh(const SimSecurityKey& Key, std::span<uint8_t> Payload);
bool SimIpSecAhMatches(const SimSecurityKey& Key, std::span<const uint8_t> Payload);

// The two layouts chosen by the IPv4 header's protocol byte (AH or anything else as ESP):
// Payload is where the IP payload starts. Sealing answers false, leaving the frame as it
// is, when the payload has no room for its layout.
bool SimIpSecSealFrame(const SimSecurityKey& Key, std::span<uint8_t> Frame, size_t IpStart, size_t Payload,
                       bool Encrypt);
enum class SimIpSecVerdict : uint8_t { Matched, TooShort, CheckFailed };
SimIpSecVerdict SimIpSecCheck(const SimSecurityKey& Key, std::span<const uint8_t> Payload, bool Esp);

// Segment Index (from 0) of a segmented IPsec frame whose IPv4 header starts at IpStart:
// its AH or ESP sequence number and the 64-bit word after it moved on by Index, as each
// segment carries its own.
void SimIpSecAdvanceSegment(std::span<uint8_t> Segment, size_t IpStart, uint32_t Index);

// What the sending port's channel puts in the tag.
struct SimSecTagSender {
    SimSecurityKey Key{};
    bool Encrypt = false;
    bool WithSci = false;
    uint8_t Association = 0;
    uint32_t PacketNumber = 0;
    uint32_t SciLow = 0;   // the station address's first four bytes, low byte first
    uint32_t SciHigh = 0;  // its last two
};
// Wraps Frame (destination MAC first) in the tag and the check value.
void SimSecTagProtect(const SimSecTagSender& Sender, std::vector<uint8_t>& Frame);

enum class SimSecTagResult : uint8_t { Restored, TooShort, CheckFailed };
// Checks a tagged frame under Key and restores the frame it carries into Plain.
SimSecTagResult SimSecTagUnprotect(const SimSecurityKey& Key, std::span<const uint8_t> Frame,
                                   std::vector<uint8_t>& Plain);

}  // namespace sim

// The Internet checksums of an Ethernet frame as a device's offloads see them: inserting
// the IPv4 header checksum and the TCP or UDP checksum where a transmit descriptor asks,
// and finding the ones a received frame carries wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

constexpr uint32_t SimFrameIpChecksumBad = 1u << 0;
constexpr uint32_t SimFrameL4ChecksumBad = 1u << 1;

// The checksums of an IPv4 frame (up to two 802.1Q tags allowed) that are wrong: the header's,
// and the TCP or UDP checksum of an unfragmented datagram (a UDP checksum of 0 is none).
// Frames of other types, and headers the frame cannot hold, are not checked.
uint32_t SimFrameChecksumErrors(std::span<const uint8_t> Frame);

// Writes the IPv4 header checksum (the header at IpStart) and, when L4 is set, the TCP or
// UDP checksum of the segment at L4Start, as the IPv4 header's protocol names it. A header
// of another IP version is left alone.
void SimFrameInsertChecksums(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start, bool Ip, bool L4);

// Writes the TCP or UDP checksum (as Protocol names it) of the Length bytes at L4Start,
// whatever the IPv4 header's protocol field holds: for a device that finds the L4 header
// by its descriptor's lengths behind a tag it does not parse.
void SimFrameInsertL4Checksum(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start, uint8_t Protocol,
                              size_t Length);

// The SCTP checksum (CRC-32C, stored least significant byte first) of the packet at
// L4Start, which runs to the end of the IPv4 datagram at IpStart: written, and checked on
// an unfragmented IPv4 frame (true when the frame carries SCTP and its checksum is wrong).
void SimFrameInsertSctpCrc(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start);
bool SimFrameSctpCrcBad(std::span<const uint8_t> Frame);

// The checksum a transmit descriptor asks the device to put into the L4 header.
enum class SimL4Checksum : uint8_t { None, TcpUdp, Sctp };
// A descriptor's checksum requests on an IPv4 frame: the header's when Ip, then the L4 one.
void SimFrameInsertOffloads(std::span<uint8_t> Frame, size_t IpStart, size_t L4Start, bool Ip, SimL4Checksum L4);

}  // namespace sim

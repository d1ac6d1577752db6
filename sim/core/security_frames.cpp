// The devices' check value, key stream and link-encryption tag (see the header).
#include "sim/core/security_frames.h"

#include <algorithm>

#include "sim/core/frame_fields.h"

namespace sim {

namespace {

// Computes a keyed check over a frame's bytes, XORs payloads with a keyed stream, and builds on
// both to seal and open ESP and AH payloads and link frames with a tag after the addresses.
// Sealing enciphers first and computes the check last, so the receiving side compares the check on
// the bytes as they arrived and deciphers afterwards. The fit tests come before the seal, open and
// match functions, which subtract header and check sizes without testing again. No state is kept
// between calls: key, packet number and segment index come from the caller.
constexpr size_t MacAddresses = 12;
constexpr uint32_t CheckMultiplier = 16777619;
constexpr uint32_t CheckBasis = 0x811C9DC5u;
constexpr uint8_t SciPortHigh = 0;
constexpr uint8_t SciPortLow = 1;

}  // namespace

// Each key word seeds its own 32-bit hash over the same bytes, and the four results are laid down
// low byte first. With no bytes, each part is just the key word XOR the basis.
SimSecurityCheck SimSecurityCheckValue(const SimSecurityKey& Key, std::span<const uint8_t> Bytes)
{
    SimSecurityCheck value{};
    for (size_t word = 0; word < Key.size(); word++) {
        uint32_t hash = Key[word] ^ CheckBasis;
        for (const uint8_t byte : Bytes) {
            // XOR before multiply, modulo 2^32, makes the result depend on byte order as well as
            // content.
            hash = (hash ^ byte) * CheckMultiplier;
        }
        for (size_t i = 0; i < 4; i++) {
            value[4 * word + i] = static_cast<uint8_t>(hash >> (8 * i));
        }
    }
    return value;
}

bool SimSecurityCheckMatches(const SimSecurityKey& Key, std::span<const uint8_t> Frame)
{
    // Without this, the subtraction below would wrap for a short frame.
    if (Frame.size() < SIM_SECURITY_CHECK_BYTES) {
        return false;
    }
    const size_t body = Frame.size() - SIM_SECURITY_CHECK_BYTES;
    const SimSecurityCheck expected = SimSecurityCheckValue(Key, Frame.first(body));
    return std::equal(expected.begin(), expected.end(), Frame.begin() + static_cast<std::ptrdiff_t>(body));
}

// XOR is its own inverse, so the same call enciphers and deciphers. The stream depends on the
// position within the span, so both sides must start at the same payload byte. Byte 5, for
// example, is XORed with bits 8 to 15 of Key[1] and with 5.
void SimSecurityApplyKeyStream(const SimSecurityKey& Key, std::span<uint8_t> Bytes)
{
    for (size_t i = 0; i < Bytes.size(); i++) {
        Bytes[i] ^= static_cast<uint8_t>(Key[(i / 4) % 4] >> (8 * (i % 4))) ^ static_cast<uint8_t>(i);
    }
}

bool SimIpSecFits(std::span<const uint8_t> Payload)
{
    return Payload.size() >= SIM_ESP_HEADER_BYTES + SIM_SECURITY_CHECK_BYTES;
}

// Payload must already pass SimIpSecFits and end with room for the check, which is overwritten.
// The ESP header stays in clear but is covered by the check.
void SimIpSecSeal(const SimSecurityKey& Key, std::span<uint8_t> Payload, bool Encrypt)
{
    const size_t body = Payload.size() - SIM_SECURITY_CHECK_BYTES;
    if (Encrypt) {
        SimSecurityApplyKeyStream(Key, Payload.subspan(SIM_ESP_HEADER_BYTES, body - SIM_ESP_HEADER_BYTES));
    }
    const SimSecurityCheck check = SimSecurityCheckValue(Key, Payload.first(body));
    std::copy(check.begin(), check.end(), Payload.begin() + static_cast<std::ptrdiff_t>(body));
}

// Deciphers in place without comparing the check, and leaves the check bytes at the end. Compare
// first: the check covers the enciphered bytes and no longer matches after this.
void SimIpSecOpen(const SimSecurityKey& Key, std::span<uint8_t> Payload)
{
    const size_t body = Payload.size() - SIM_SECURITY_CHECK_BYTES;
    SimSecurityApplyKeyStream(Key, Payload.subspan(SIM_ESP_HEADER_BYTES, body - SIM_ESP_HEADER_BYTES));
}

namespace {

constexpr size_t AhFixedBytes = 12;  // next header, length, reserved, SPI, sequence number

// The length byte counts dwords less two, so 5 gives (5 + 2) * 4 = 28 bytes. A payload too short
// to hold that byte gives 0, which SimIpSecAhFits refuses.
size_t AhLength(std::span<const uint8_t> Payload) { return Payload.size() < 2 ? 0 : (size_t{Payload[1]} + 2) * 4; }

SimSecurityCheck AhCheckValue(const SimSecurityKey& Key, std::span<const uint8_t> Payload)
{
    // The check field lies inside the hashed range, so it is hashed as zeros in a copy; sealing
    // and matching then see the same input whatever the field holds.
    std::vector<uint8_t> zeroed(Payload.begin(), Payload.end());
    const size_t check = AhLength(Payload) - SIM_SECURITY_CHECK_BYTES;
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(check), SIM_SECURITY_CHECK_BYTES, 0);
    return SimSecurityCheckValue(Key, zeroed);
}

}  // namespace

bool SimIpSecAhFits(std::span<const uint8_t> Payload)
{
    const size_t length = AhLength(Payload);
    // The lower bound keeps the check's offset from wrapping and clear of the fixed fields; the
    // upper one keeps the header inside the payload.
    return length >= AhFixedBytes + SIM_SECURITY_CHECK_BYTES && length <= Payload.size();
}

void SimIpSecSealAh(const SimSecurityKey& Key, std::span<uint8_t> Payload)
{
    const SimSecurityCheck check = AhCheckValue(Key, Payload);
    std::copy(check.begin(), check.end(),
              Payload.begin() + static_cast<std::ptrdiff_t>(AhLength(Payload) - SIM_SECURITY_CHECK_BYTES));
}

bool SimIpSecAhMatches(const SimSecurityKey& Key, std::span<const uint8_t> Payload)
{
    const SimSecurityCheck expected = AhCheckValue(Key, Payload);
    return std::equal(expected.begin(), expected.end(),
                      Payload.begin() + static_cast<std::ptrdiff_t>(AhLength(Payload) - SIM_SECURITY_CHECK_BYTES));
}

bool SimIpSecSealFrame(const SimSecurityKey& Key, std::span<uint8_t> Frame, size_t IpStart, size_t Payload,
                       bool Encrypt)
{
    // The protocol byte is at offset 9 of the IP header, hence 10 bytes; subspan needs an offset
    // no larger than the frame.
    if (IpStart + 10 > Frame.size() || Payload > Frame.size()) {
        return false;
    }
    const std::span<uint8_t> payload = Frame.subspan(Payload);
    // Every protocol other than AH is sealed as ESP. Encrypt has no effect on AH, and a false
    // return leaves the frame unchanged.
    if (Frame[IpStart + 9] != SIM_IP_PROTOCOL_AH) {
        if (!SimIpSecFits(payload)) {
            return false;
        }
        SimIpSecSeal(Key, payload, Encrypt);
        return true;
    }
    if (!SimIpSecAhFits(payload)) {
        return false;
    }
    SimIpSecSealAh(Key, payload);
    return true;
}

SimIpSecVerdict SimIpSecCheck(const SimSecurityKey& Key, std::span<const uint8_t> Payload, bool Esp)
{
    // Size comes first, since both matchers rely on it. Nothing is deciphered here.
    if (Esp ? !SimIpSecFits(Payload) : !SimIpSecAhFits(Payload)) {
        return SimIpSecVerdict::TooShort;
    }
    const bool matches = Esp ? SimSecurityCheckMatches(Key, Payload) : SimIpSecAhMatches(Key, Payload);
    return matches ? SimIpSecVerdict::Matched : SimIpSecVerdict::CheckFailed;
}

// Moves a copied segment's sequence number and the 64-bit word after it on by Index. Segment 0
// keeps its values, as does anything but IPv4 carrying AH or ESP. The check covers the sequence
// number, so seal after this step.
void SimIpSecAdvanceSegment(std::span<uint8_t> Segment, size_t IpStart, uint32_t Index)
{
    if (Index == 0 || IpStart + 20 > Segment.size() || Segment[IpStart] >> 4 != 4) {
        return;
    }
    // The low nibble counts dwords: 0x45 puts the next header 20 bytes on.
    const size_t header = IpStart + size_t{Segment[IpStart] & 0x0Fu} * 4;
    const uint8_t protocol = Segment[IpStart + 9];
    if (protocol != SIM_IP_PROTOCOL_AH && protocol != SIM_IP_PROTOCOL_ESP) {
        return;
    }
    // AH: sequence number at 8, the 64-bit word after it at 12; ESP: at 4 and 8.
    const size_t sequence = header + (protocol == SIM_IP_PROTOCOL_AH ? 8 : 4);
    if (sequence + 12 > Segment.size()) {
        return;
    }
    // Big-endian add with carry across the field, wrapping at its width: 00 00 00 FF with Index 2
    // becomes 00 00 01 01.
    auto advance = [&](size_t At, size_t Bytes) {
        uint64_t value = 0;
        for (size_t i = 0; i < Bytes; i++) {
            value = value << 8 | Segment[At + i];
        }
        value += Index;
        for (size_t i = Bytes; i-- > 0;) {
            Segment[At + i] = static_cast<uint8_t>(value);
            value >>= 8;
        }
    };
    advance(sequence, 4);
    advance(sequence + 4, 8);
}

void SimSecTagProtect(const SimSecTagSender& Sender, std::vector<uint8_t>& Frame)
{
    if (Frame.size() < MacAddresses) {
        return;
    }
    const uint32_t pn = Sender.PacketNumber;
    std::vector<uint8_t> out(Frame.begin(), Frame.begin() + MacAddresses);
    const uint8_t tci = static_cast<uint8_t>((Sender.WithSci ? SIM_SECTAG_TCI_SCI : 0) |
                                             (Sender.Encrypt ? SIM_SECTAG_TCI_ENCRYPTED : 0) |
                                             (Sender.Association & SIM_SECTAG_AN_MASK));
    out.insert(out.end(), {static_cast<uint8_t>(SIM_SECTAG_ETHERTYPE >> 8), static_cast<uint8_t>(SIM_SECTAG_ETHERTYPE),
                           tci, 0, static_cast<uint8_t>(pn >> 24), static_cast<uint8_t>(pn >> 16),
                           static_cast<uint8_t>(pn >> 8), static_cast<uint8_t>(pn)});
    if (Sender.WithSci) {
        const uint32_t low = Sender.SciLow;
        const uint32_t high = Sender.SciHigh;
        // The address goes out low byte first: low 0x44332211 and high 0x6655 give 11 22 33 44 55
        // 66, then the port. The upper half of high is not sent.
        out.insert(out.end(), {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                               static_cast<uint8_t>(low >> 16), static_cast<uint8_t>(low >> 24),
                               static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8), SciPortHigh, SciPortLow});
    }
    const size_t payload = out.size();
    out.insert(out.end(), Frame.begin() + MacAddresses, Frame.end());
    if (Sender.Encrypt) {
        SimSecurityApplyKeyStream(Sender.Key, std::span(out).subspan(payload));
    }
    // Taken after enciphering and over the addresses and tag too, as SimSecTagUnprotect expects.
    const SimSecurityCheck check = SimSecurityCheckValue(Sender.Key, out);
    out.insert(out.end(), check.begin(), check.end());
    Frame.swap(out);
}

// Plain is written only once the check matches, and must not be the storage Frame views, since it
// is assigned while Frame is still being read.
SimSecTagResult SimSecTagUnprotect(const SimSecurityKey& Key, std::span<const uint8_t> Frame,
                                   std::vector<uint8_t>& Plain)
{
    const size_t tag = MacAddresses + SIM_SECTAG_BYTES;
    const bool sci = Frame.size() > MacAddresses + 2 && (Frame[MacAddresses + 2] & SIM_SECTAG_TCI_SCI) != 0;
    const size_t payload = tag + (sci ? SIM_SECTAG_SCI_BYTES : 0);
    if (Frame.size() < payload + SIM_SECURITY_CHECK_BYTES) {
        return SimSecTagResult::TooShort;
    }
    if (!SimSecurityCheckMatches(Key, Frame)) {
        return SimSecTagResult::CheckFailed;
    }
    Plain.assign(Frame.begin(), Frame.begin() + MacAddresses);
    Plain.insert(Plain.end(), Frame.begin() + static_cast<std::ptrdiff_t>(payload), Frame.end() - SIM_SECURITY_CHECK_BYTES);
    if ((Frame[MacAddresses + 2] & SIM_SECTAG_TCI_ENCRYPTED) != 0) {
        // The stream starts right after the addresses, where the payload now stands with the tag
        // removed, matching the start used when protecting.
        SimSecurityApplyKeyStream(Key, std::span(Plain).subspan(MacAddresses));
    }
    return SimSecTagResult::Restored;
}

}  // namespace sim

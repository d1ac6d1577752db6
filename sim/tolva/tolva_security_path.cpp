// The module-3 device's protected frames. Link encryption puts a tag after the MAC
// addresses (association number, packet number and, when asked, the SCI), encrypts what
// follows when the channel's mode says so and ends the frame with a check value keyed by
// the transmit key; the receiving port checks it with its receive key, restores the frame
// and reports it processed, or refuses it under strict validation. IPsec keeps the frame's
// layout (sim/core's): the association's key writes the check value into an AH's own
// integrity field, or into the last 16 bytes of an ESP payload (ESP with encryption first
// encrypts the payload after the ESP header); the receive side finds the association by
// destination address and SPI and checks the layout the frame's protocol names; each
// segment of a segmented frame is sealed on its own. The FCoE offload writes the FC CRC
// before the end-of-frame word, and the receive side checks it. The device's check value
// and cipher are its own: a keyed hash and a key stream, not a real cipher.
#include "sim/tolva/tolva_security_path.h"

#include <algorithm>
#include <string_view>

#include "sim/core/device_store.h"
#include "sim/core/security_frames.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_ipsec.h"
#include "sim/tolva/tolva_hardware_security.h"
#include "sim/tolva/tolva_ipsec.h"
#include "sim/tolva/tolva_knobs.h"

namespace sim {

namespace {

constexpr size_t MacAddresses = 12;
constexpr size_t EtherTypeAt = 12;
constexpr uint16_t Ipv4EtherType = 0x0800;
constexpr size_t AhSpiAt = 4;
constexpr std::string_view TxSealedCounter = "tolva.ipsec.tx_sealed";
constexpr std::string_view TxTooShortCounter = "tolva.ipsec.tx_too_short";
constexpr std::string_view RxCheckedCounter = "tolva.ipsec.rx_checked";
constexpr uint32_t FcoeCrcPolynomial = 0xEDB88320;

using Key = SimSecurityKey;

uint16_t EtherType(std::span<const uint8_t> Frame)
{
    return Frame.size() < EtherTypeAt + 2 ? 0 : static_cast<uint16_t>(Frame[EtherTypeAt] << 8 | Frame[EtherTypeAt + 1]);
}

bool IsFirstGeneration(const SimDeviceVisit& V) { return TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek; }

Key KeyAt(const SimDeviceVisit& V, uint32_t First)
{
    return {V.Get(First), V.Get(First + 4), V.Get(First + 8), V.Get(First + 12)};
}

uint32_t FcCrc(std::span<const uint8_t> Bytes)
{
    uint32_t crc = 0xFFFFFFFF;
    for (const uint8_t byte : Bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? FcoeCrcPolynomial : 0);
        }
    }
    return ~crc;
}

uint32_t Read32(std::span<const uint8_t> Bytes, size_t At)
{
    return uint32_t{Bytes[At]} | uint32_t{Bytes[At + 1]} << 8 | uint32_t{Bytes[At + 2]} << 16 |
           uint32_t{Bytes[At + 3]} << 24;
}

// ---- link encryption ----

void LinkEncrypt(const SimDeviceVisit& V, std::vector<uint8_t>& Frame)
{
    const uint32_t control = V.Get(TOLVA_CRVK_TX_CONTROL);
    const uint32_t mode = control & TOLVA_CRVK_TX_MODE_MASK;
    if (mode == 0) {
        return;
    }
    SimSecTagSender sender;
    sender.Key = KeyAt(V, TOLVA_CRVK_TX_KEY);
    sender.Encrypt = (mode & TOLVA_CRVK_TX_MODE_ENCRYPT) != 0;
    sender.WithSci = (control & TOLVA_CRVK_TX_SCI_FLAG) != 0;
    sender.Association = (V.Get(TOLVA_CRVK_TX_SA) & TOLVA_CRVK_TX_SA_SECOND) != 0 ? 1 : 0;
    sender.PacketNumber = __builtin_bswap32(V.Get(TOLVA_CRVK_TX_PN));
    sender.SciLow = V.Get(TOLVA_CRVK_TX_SCI_LOW);
    sender.SciHigh = V.Get(TOLVA_CRVK_TX_SCI_HIGH);
    SimSecTagProtect(sender, Frame);
}

TolvaRxSecurity LinkDecrypt(const SimDeviceVisit& V, std::span<const uint8_t> Frame, std::vector<uint8_t>& Plain)
{
    TolvaRxSecurity result;
    const uint32_t validation =
        V.Get(TOLVA_CRVK_RX_CONTROL) >> TOLVA_CRVK_RX_VALIDATION_SHIFT & TOLVA_CRVK_RX_VALIDATION_MASK;
    if (validation == 0 || (V.Get(TOLVA_CRVK_RX_SA0) & TOLVA_CRVK_RX_SA_VALID) == 0) {
        return result;  // the channel does not take the frame: it goes on as it came
    }
    const bool strict = validation != TOLVA_CRVK_RX_CHECK;
    result.Status = TOLVA_RXD_SECURITY;
    switch (SimSecTagUnprotect(KeyAt(V, TOLVA_CRVK_RX_KEY), Frame, Plain)) {
    case SimSecTagResult::TooShort:
        result.Errors = TOLVA_RXD_ERROR_SECURITY_LENGTH;
        result.Drop = strict;
        return result;
    case SimSecTagResult::CheckFailed:
        result.Errors = TOLVA_RXD_ERROR_SECURITY_CHECK;
        result.Drop = strict;
        return result;
    case SimSecTagResult::Restored:
        break;
    }
    result.Rewritten = true;
    return result;
}

// ---- IPsec ----

// Where an IPv4 frame's payload starts, 0 when the frame is no IPv4 frame that holds it.
size_t Ipv4Payload(std::span<const uint8_t> Frame, size_t IpStart, uint8_t* Protocol)
{
    if (Frame.size() < IpStart + 20 || (Frame[IpStart] >> 4) != 4) {
        return 0;
    }
    const size_t payload = IpStart + size_t{Frame[IpStart] & 0xFu} * 4;
    *Protocol = Frame[IpStart + 9];
    return payload <= Frame.size() ? payload : 0;
}

// The frame's IP payload sealed with the transmit association's key, in the layout its
// IPv4 protocol byte names (the AH's check value inside the AH, ESP's at the end).
void IpSecProtect(const SimDeviceVisit& V, const TolvaTxSecurity& Context, size_t IpStart, std::vector<uint8_t>& Frame)
{
    uint8_t protocol = 0;
    const size_t payload = Ipv4Payload(Frame, IpStart, &protocol);
    if ((V.Get(TOLVA_IPSEC_TX_INDEX) & TOLVA_IPSEC_ENGINE) == 0 || payload == 0) {
        return;
    }
    Key key{};
    for (uint32_t i = 0; i < key.size(); i++) {
        key[i] = TolvaIpSecTxWord(V, Context.SaIndex, 1 + i);  // after the salt
    }
    const bool sealed = SimIpSecSealFrame(key, Frame, IpStart, payload, Context.Esp && Context.Encrypt);
    V.Session.Count(sealed ? TxSealedCounter : TxTooShortCounter);
}

// The receive association of a destination address and SPI (as they stand in the frame),
// or false.
bool FindRxAssociation(const SimDeviceVisit& V, uint32_t Destination, uint32_t Spi, uint32_t* Index)
{
    for (uint32_t ip = 0; ip < TOLVA_IPSEC_IP_ENTRIES; ip++) {
        if (TolvaIpSecRxWord(V, TOLVA_IPSEC_TABLE_IP, ip, 0) != Destination || Destination == 0) {
            continue;
        }
        for (uint32_t i = 0; i < TOLVA_IPSEC_SPI_ENTRIES; i++) {
            if (TolvaIpSecRxWord(V, TOLVA_IPSEC_TABLE_SPI, i, 0) == Spi &&
                TolvaIpSecRxWord(V, TOLVA_IPSEC_TABLE_SPI, i, 1) == ip) {
                *Index = i;
                return true;
            }
        }
        return false;
    }
    return false;
}

TolvaRxSecurity IpSecCheck(const SimDeviceVisit& V, std::span<const uint8_t> Frame, std::vector<uint8_t>& Plain)
{
    TolvaRxSecurity result;
    uint8_t protocol = 0;
    const size_t payload = Ipv4Payload(Frame, MacAddresses + 2, &protocol);
    const bool esp = protocol == TOLVA_IP_PROTOCOL_ESP;
    if ((V.Get(TOLVA_IPSEC_RX_INDEX) & TOLVA_IPSEC_ENGINE) == 0 || payload == 0 ||
        (!esp && protocol != TOLVA_IP_PROTOCOL_AH) || Frame.size() < payload + AhSpiAt + 4) {
        return result;
    }
    uint32_t index = 0;
    const uint32_t destination = Read32(Frame, MacAddresses + 2 + 16);
    const uint32_t spi = Read32(Frame, payload + (esp ? 0 : AhSpiAt));
    if (!FindRxAssociation(V, destination, spi, &index)) {
        return result;
    }
    const uint32_t mode = TolvaIpSecRxWord(V, TOLVA_IPSEC_TABLE_KEY, index, 5);
    if ((mode & TOLVA_IPSEC_MODE_VALID) == 0) {
        return result;
    }
    V.Session.Count(RxCheckedCounter);
    result.Status = TOLVA_RXD_SECURITY;
    result.PacketType = (mode & TOLVA_IPSEC_MODE_ESP) != 0 ? TOLVA_RXD_IPSEC_ESP : TOLVA_RXD_IPSEC_AH;
    Key key{};
    for (uint32_t i = 0; i < key.size(); i++) {
        key[i] = TolvaIpSecRxWord(V, TOLVA_IPSEC_TABLE_KEY, index, i);
    }
    switch (SimIpSecCheck(key, Frame.subspan(payload), esp)) {
    case SimIpSecVerdict::TooShort: result.Errors = TOLVA_RXD_ERROR_SECURITY_LENGTH; return result;
    case SimIpSecVerdict::CheckFailed: result.Errors = TOLVA_RXD_ERROR_SECURITY_CHECK; return result;
    case SimIpSecVerdict::Matched: break;
    }
    if (TolvaKnobsOf(V.Function).IpSecCheckFails) {
        result.Errors = TOLVA_RXD_ERROR_SECURITY_CHECK;
        return result;
    }
    if (esp && (mode & TOLVA_IPSEC_MODE_DECRYPT) != 0) {
        Plain.assign(Frame.begin(), Frame.end());
        SimIpSecOpen(key, std::span(Plain).subspan(payload));
        result.Rewritten = true;
    }
    return result;
}

// ---- FCoE ----

// Where an FCoE frame's EtherType lies: after the addresses, or behind one VLAN tag; 0
// for any other frame.
size_t FcoeEtherTypeAt(std::span<const uint8_t> Frame)
{
    if (EtherType(Frame) == TOLVA_FCOE_ETHERTYPE) {
        return EtherTypeAt;
    }
    constexpr size_t Tagged = EtherTypeAt + 4;
    if (EtherType(Frame) == TOLVA_VLAN_ETHERTYPE && Frame.size() >= Tagged + 2 &&
        (Frame[Tagged] << 8 | Frame[Tagged + 1]) == TOLVA_FCOE_ETHERTYPE) {
        return Tagged;
    }
    return 0;
}

// The FC CRC over the FC header and payload, written where the FC frame ends: in the
// last 8 bytes of a frame sent with its trailer, or appended with the trailer to one sent
// without it, whichever of the two the context's length names.
void FcoeInsertCrc(std::vector<uint8_t>& Frame, uint32_t Length)
{
    const size_t type = FcoeEtherTypeAt(Frame);
    if (type == 0 || Frame.size() < TOLVA_FCOE_TRAILER) {
        return;
    }
    const size_t first = type + 2 + TOLVA_FCOE_HEADER;
    const bool withoutTrailer = (Frame.size() & TOLVA_TXC_FCOE_LENGTH_MASK) == Length &&
                                ((Frame.size() - TOLVA_FCOE_TRAILER) & TOLVA_TXC_FCOE_LENGTH_MASK) != Length;
    const size_t at = withoutTrailer ? Frame.size() : Frame.size() - TOLVA_FCOE_TRAILER;
    if (at < first) {
        return;
    }
    Frame.resize(at + TOLVA_FCOE_TRAILER, 0);
    const uint32_t crc = FcCrc(std::span(Frame).subspan(first, at - first));
    for (size_t i = 0; i < 4; i++) {
        Frame[at + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

TolvaRxSecurity FcoeCheck(std::span<const uint8_t> Frame)
{
    TolvaRxSecurity result;
    result.Status = TOLVA_RXD_SECURITY;
    if (Frame.size() < TOLVA_FCOE_HEADERS + TOLVA_FCOE_TRAILER) {
        result.Errors = TOLVA_RXD_ERROR_SECURITY_LENGTH;
        return result;
    }
    const size_t at = Frame.size() - TOLVA_FCOE_TRAILER;
    if (FcCrc(Frame.subspan(TOLVA_FCOE_HEADERS, at - TOLVA_FCOE_HEADERS)) != Read32(Frame, at)) {
        result.Errors = TOLVA_RXD_ERROR_SECURITY_CHECK;
    }
    return result;
}

}  // namespace

TolvaTxSecurity TolvaTxSecurityOf(const std::array<uint32_t, 4>& Context)
{
    return {Context[1] & TOLVA_TXC_SA_INDEX_MASK, (Context[2] & TOLVA_TXC_ESP) != 0,
            (Context[2] & TOLVA_TXC_ENCRYPT) != 0, (Context[2] & TOLVA_TXC_FCOE) != 0,
            Context[0] & TOLVA_TXC_FCOE_LENGTH_MASK};
}

void TolvaSecurityTransmit(const SimDeviceVisit& V, const std::array<uint32_t, 4>& Data,
                           const TolvaTxSecurity& Context, size_t IpStart, std::vector<uint8_t>& Frame)
{
    if (IsFirstGeneration(V)) {
        return;
    }
    if (Context.Fcoe) {
        FcoeInsertCrc(Frame, Context.FcoeLength);
    }
    if ((Data[3] & TOLVA_TXD_IPSEC) != 0 && IpStart != 0) {
        IpSecProtect(V, Context, IpStart, Frame);
    }
    if ((Data[2] & TOLVA_TXD_LINK_ENCRYPTION) != 0) {
        LinkEncrypt(V, Frame);  // last: it wraps the frame as the others left it
    }
}

TolvaRxSecurity TolvaSecurityReceive(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                     std::vector<uint8_t>& Plain)
{
    if (IsFirstGeneration(V)) {
        return {};
    }
    switch (EtherType(Frame)) {
    case SIM_SECTAG_ETHERTYPE: return LinkDecrypt(V, Frame, Plain);
    case Ipv4EtherType: return IpSecCheck(V, Frame, Plain);
    case TOLVA_FCOE_ETHERTYPE: return FcoeCheck(Frame);
    default: return {};
    }
}

}  // namespace sim

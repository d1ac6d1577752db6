// The SR-IOV parent's link encryption and IPsec. The tables live in the register file
// above the window: 256 receive entries (SPI, salt, address, key, mode bits) packed from
// 0 up to the entry count, and 256 transmit entries (salt, key). The receive command adds
// the staged entry at the end or removes the indexed one; its busy bit clears at once
// unless the board's knob keeps it set. Link encryption wraps a marked frame in the tag
// of sim/core; the receiving port checks it with its key. A frame whose data descriptor
// asks for IPsec, while the transmit engine is on, is sealed with the key of the transmit
// entry its context names, encrypted too when the context says ESP with encryption; the
// outer IP header length of the context (else its IP header length) says where the ESP or
// AH header starts. An entry never programmed (no salt, no key) leaves the frame as it
// is. An arriving IPsec frame (ESP or AH over IPv4) is looked up by SPI, its check value
// (ESP: the last 16 bytes of the IP payload; AH: the last 16 of its integrity field)
// checked with the entry's key, and an ESP payload decrypted when the entry's mode says
// encryption. Each segment of a segmented frame carries its own sequence numbers.
#include "sim/gemra/gemra_security.h"

#include <algorithm>

#include "sim/core/device_store.h"
#include "sim/core/frame_fields.h"
#include "sim/core/security_frames.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_offload.h"
#include "sim/gemra/gemra_knobs.h"

namespace sim {

namespace {

constexpr uint32_t RxTable = 0x61000000;  // | index << 4 | word
constexpr uint32_t TxTable = 0x62000000;  // | index << 3 | word
constexpr uint32_t RxWords = 11;          // SPI, salt, address (4), key (4), mode bits
constexpr uint32_t SecurityMacCode = 64;
constexpr uint32_t CountMask = 0x1FF;
constexpr std::string_view AddedCounter = "gemra.ipsec.added";
constexpr std::string_view RemovedCounter = "gemra.ipsec.removed";
constexpr std::string_view CheckedCounter = "gemra.security.checked";
constexpr std::string_view TxSealedCounter = "gemra.ipsec.tx_sealed";
constexpr std::string_view TxEncryptedCounter = "gemra.ipsec.tx_encrypted";
constexpr std::string_view TxNoEntryCounter = "gemra.ipsec.tx_no_entry";
constexpr std::string_view TxTooShortCounter = "gemra.ipsec.tx_too_short";
constexpr uint32_t TxWords = 5;  // salt, key (4)

bool CarriesSecurity(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr && row->MacCode == SecurityMacCode;
}

uint32_t Count(const SimDeviceVisit& V) { return V.Get(GEMRA_IPSEC_RX_COMMAND) >> GEMRA_IPSEC_COUNT_SHIFT & CountMask; }

uint32_t RxWord(uint32_t Index, uint32_t Word) { return RxTable + (Index << 4) + Word; }
uint32_t TxEntryWord(uint32_t Index, uint32_t Word) { return TxTable + ((Index & 0xFF) << 3) + Word; }
uint32_t TxWord(const SimDeviceVisit& V, uint32_t Word) { return TxEntryWord(V.Get(GEMRA_IPSEC_TX_INDEX), Word); }

// The staging registers in entry order.
constexpr uint32_t Staging[RxWords - 1] = {
    GEMRA_IPSEC_RX_SPI,         GEMRA_IPSEC_RX_SALT,        GEMRA_IPSEC_RX_ADDRESS,     GEMRA_IPSEC_RX_ADDRESS + 4,
    GEMRA_IPSEC_RX_ADDRESS + 8, GEMRA_IPSEC_RX_ADDRESS + 12, GEMRA_IPSEC_RX_KEY,        GEMRA_IPSEC_RX_KEY + 4,
    GEMRA_IPSEC_RX_KEY + 8,     GEMRA_IPSEC_RX_KEY + 12};

void CopyEntry(SimDeviceVisit& V, uint32_t From, uint32_t To)
{
    for (uint32_t word = 0; word < RxWords; word++) {
        V.Set(RxWord(To, word), V.Get(RxWord(From, word)));
    }
}

void Command(SimDeviceVisit& V, uint32_t Value)
{
    uint32_t count = Count(V);
    if ((Value & GEMRA_IPSEC_VALID) != 0) {
        if (count < GEMRA_IPSEC_ENTRIES) {
            for (uint32_t word = 0; word + 1 < RxWords; word++) {
                V.Set(RxWord(count, word), V.Get(Staging[word]));
            }
            V.Set(RxWord(count, RxWords - 1), Value & GEMRA_IPSEC_ENTRY_BITS);
            count++;
            V.Session.Count(AddedCounter);
        }
    } else if (const uint32_t index = V.Get(GEMRA_IPSEC_RX_INDEX) & 0xFF; index < count) {
        for (uint32_t i = index; i + 1 < count; i++) {
            CopyEntry(V, i + 1, i);
        }
        count--;
        V.Session.Count(RemovedCounter);
    }
    V.Set(GEMRA_IPSEC_RX_COMMAND, (Value & (GEMRA_IPSEC_VALID | GEMRA_IPSEC_ENTRY_BITS)) | count << GEMRA_IPSEC_COUNT_SHIFT);
}

void Load(SimDeviceVisit& V, uint32_t Value)
{
    const uint32_t index = Value & 0xFF;
    if ((Value & GEMRA_IPSEC_RX_READ) != 0 && index < Count(V)) {
        for (uint32_t word = 0; word + 1 < RxWords; word++) {
            V.Set(Staging[word], V.Get(RxWord(index, word)));
        }
    }
    V.Set(GEMRA_IPSEC_RX_INDEX, Value & ~GEMRA_IPSEC_RX_READ);
}

SimSecurityKey KeyAt(const SimDeviceVisit& V, uint32_t First)
{
    return {V.Get(First), V.Get(First + 4), V.Get(First + 8), V.Get(First + 12)};
}

GemraRxSecurity LinkCheck(const SimDeviceVisit& V, std::span<const uint8_t> Frame, std::vector<uint8_t>& Plain)
{
    GemraRxSecurity result;
    const uint32_t validation =
        V.Get(GEMRA_CRVK_RX_CONTROL) >> GEMRA_CRVK_RX_VALIDATION_SHIFT & GEMRA_CRVK_RX_VALIDATION_MASK;
    if (validation == 0) {
        return result;
    }
    const bool strict = validation != GEMRA_CRVK_RX_CHECK;
    result.Dword2 = GEMRA_RXD_SECURITY;
    switch (SimSecTagUnprotect(KeyAt(V, GEMRA_CRVK_RX_KEY), Frame, Plain)) {
    case SimSecTagResult::TooShort: result.Dword2 |= GEMRA_RXD_SECURITY_LENGTH; break;
    case SimSecTagResult::CheckFailed: result.Dword2 |= GEMRA_RXD_SECURITY_CHECK; break;
    case SimSecTagResult::Restored: result.Rewritten = true; return result;
    }
    result.Drop = strict;
    return result;
}

void IpSecSeal(const SimDeviceVisit& V, const std::array<uint32_t, 4>& Context, std::vector<uint8_t>& Frame)
{
    const size_t ipStart = Context[0] >> GEMRA_TXC_MAC_LENGTH_SHIFT & GEMRA_TXC_MAC_LENGTH_MASK;
    const size_t outer = Context[2] & GEMRA_TXC_OUTER_IP_MASK;
    const size_t payload = ipStart + (outer != 0 ? outer : Context[0] & GEMRA_TXC_IP_LENGTH_MASK);
    if (payload == ipStart || Frame.size() < payload ||
        !SimIpSecFits(std::span<const uint8_t>(Frame).subspan(payload))) {
        V.Session.Count(TxTooShortCounter);
        return;
    }
    const uint32_t index = Context[1] & GEMRA_TXC_SA_INDEX_MASK;
    uint32_t programmed = 0;
    for (uint32_t word = 0; word < TxWords; word++) {
        programmed |= V.Get(TxEntryWord(index, word));
    }
    if (programmed == 0) {
        V.Session.Count(TxNoEntryCounter);
        return;
    }
    const SimSecurityKey key = {V.Get(TxEntryWord(index, 1)), V.Get(TxEntryWord(index, 2)),
                                V.Get(TxEntryWord(index, 3)), V.Get(TxEntryWord(index, 4))};
    const bool encrypt = (Context[2] & GEMRA_TXC_ESP) != 0 && (Context[2] & GEMRA_TXC_ENCRYPT) != 0;
    // The header in front of the payload says where the check value goes.
    if (!SimIpSecSealFrame(key, Frame, ipStart, payload, encrypt)) {
        V.Session.Count(TxTooShortCounter);
        return;
    }
    V.Session.Count(encrypt ? TxEncryptedCounter : TxSealedCounter);
}

GemraRxSecurity IpSecCheck(const SimDeviceVisit& V, std::span<const uint8_t> Frame, std::vector<uint8_t>& Plain)
{
    GemraRxSecurity result;
    const SimFrameView view = SimParseFrame(Frame);
    const bool esp = view.Protocol == SIM_IP_PROTOCOL_ESP;
    if ((V.Get(GEMRA_IPSEC_ENABLE) & GEMRA_IPSEC_ENABLE_RX) == 0 || !view.Ipv4 ||
        (!esp && view.Protocol != SIM_IP_PROTOCOL_AH) || Frame.size() < view.Payload + 8) {
        return result;
    }
    const uint32_t spi = SimLittleEndian32(&Frame[view.Payload + (esp ? 0 : 4)]);
    const uint32_t count = Count(V);
    uint32_t index = 0;
    while (index < count && V.Get(RxWord(index, 0)) != spi) {
        index++;
    }
    if (index == count) {
        return result;  // no association: the frame goes on unchecked
    }
    V.Session.Count(CheckedCounter);
    result.Dword0 = (esp ? GEMRA_RXD_IPSEC_ESP : GEMRA_RXD_IPSEC_AH) << GEMRA_RXD_IPSEC_SHIFT;
    result.Dword2 = GEMRA_RXD_SECURITY;
    const std::span<const uint8_t> payload = Frame.subspan(view.Payload);
    const SimSecurityKey key = {V.Get(RxWord(index, 6)), V.Get(RxWord(index, 7)), V.Get(RxWord(index, 8)),
                                V.Get(RxWord(index, 9))};
    const SimIpSecVerdict verdict = SimIpSecCheck(key, payload, esp);
    if (verdict == SimIpSecVerdict::TooShort) {
        result.Dword2 |= GEMRA_RXD_SECURITY_LENGTH;
    } else if (GemraKnobsOf(V.Function).IpSecCheckFails || verdict == SimIpSecVerdict::CheckFailed) {
        result.Dword2 |= GEMRA_RXD_SECURITY_CHECK;
    } else if (esp && (V.Get(RxWord(index, RxWords - 1)) & GEMRA_IPSEC_MODE_ENCRYPT) != 0) {
        Plain.assign(Frame.begin(), Frame.end());
        SimIpSecOpen(key, std::span(Plain).subspan(view.Payload));
        result.Rewritten = true;
    }
    return result;
}

}  // namespace

bool GemraSecurityRead(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (!CarriesSecurity(V)) {
        return false;
    }
    if (Offset == GEMRA_IPSEC_RX_COMMAND) {
        *Value = V.Get(Offset) | (V.Function.Gemra.IpSecBusyStuck ? GEMRA_IPSEC_BUSY : 0);
        return true;
    }
    if (Offset == GEMRA_IPSEC_TX_SALT) {
        *Value = V.Get(TxWord(V, 0));
        return true;
    }
    if (Offset >= GEMRA_IPSEC_TX_KEY && Offset < GEMRA_IPSEC_TX_KEY + 16 && Offset % 4 == 0) {
        *Value = V.Get(TxWord(V, 1 + (Offset - GEMRA_IPSEC_TX_KEY) / 4));
        return true;
    }
    return false;
}

bool GemraSecurityWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!CarriesSecurity(V)) {
        return false;
    }
    switch (Offset) {
    case GEMRA_IPSEC_RX_COMMAND: Command(V, Value); return true;
    case GEMRA_IPSEC_RX_INDEX: Load(V, Value); return true;
    case GEMRA_IPSEC_TX_SALT: V.Set(TxWord(V, 0), Value); return true;
    default: break;
    }
    if (Offset >= GEMRA_IPSEC_TX_KEY && Offset < GEMRA_IPSEC_TX_KEY + 16 && Offset % 4 == 0) {
        V.Set(TxWord(V, 1 + (Offset - GEMRA_IPSEC_TX_KEY) / 4), Value);
        return true;
    }
    return false;
}

void GemraSecurityTransmit(const SimDeviceVisit& V, const std::array<uint32_t, 4>& Last,
                           const std::array<uint32_t, 4>& Context, std::vector<uint8_t>& Frame)
{
    if (!CarriesSecurity(V)) {
        return;
    }
    if ((Last[3] & GEMRA_TXD_IPSEC) != 0 && (V.Get(GEMRA_IPSEC_ENABLE) & GEMRA_IPSEC_ENABLE_TX) != 0) {
        IpSecSeal(V, Context, Frame);
    }
    const uint32_t control = V.Get(GEMRA_CRVK_TX_CONTROL);
    if ((Last[2] & GEMRA_TXD_LINK_ENCRYPTION) == 0 || (control & GEMRA_CRVK_TX_MODE) == 0) {
        return;  // link encryption comes last: it wraps the frame as IPsec left it
    }
    SimSecTagSender sender;
    sender.Key = KeyAt(V, GEMRA_CRVK_TX_KEY);
    sender.Encrypt = (control & GEMRA_CRVK_TX_ENCRYPT) != 0;
    sender.Association = (V.Get(GEMRA_CRVK_TX_CONTROL2) & GEMRA_CRVK_TX_SECOND) != 0 ? 1 : 0;
    sender.PacketNumber = __builtin_bswap32(V.Get(GEMRA_CRVK_TX_PN));
    sender.SciLow = V.Get(GEMRA_CRVK_TX_SCI_LOW);
    sender.SciHigh = V.Get(GEMRA_CRVK_TX_SCI_HIGH);
    SimSecTagProtect(sender, Frame);
}

GemraRxSecurity GemraSecurityReceive(const SimDeviceVisit& V, std::span<const uint8_t> Frame,
                                     std::vector<uint8_t>& Plain)
{
    if (!CarriesSecurity(V) || Frame.size() < 14) {
        return {};
    }
    const uint16_t type = static_cast<uint16_t>(Frame[12] << 8 | Frame[13]);
    return type == SIM_SECTAG_ETHERTYPE ? LinkCheck(V, Frame, Plain) : IpSecCheck(V, Frame, Plain);
}

}  // namespace sim

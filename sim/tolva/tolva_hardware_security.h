// The module-3 device's link-encryption channel, IPsec and FCoE offloads as the simulated
// device knows them: the channel's registers, the frame marks of the transmit descriptors
// and the receive status they end in, and the forms the device gives a protected frame.
#pragma once

#include <cstdint>

namespace sim {

// ---- link-encryption channel ----
constexpr uint32_t TOLVA_CRVK_TX_CONTROL = 0x08A04;  // bits 0-1 mode (1 integrity, 2-3 also encrypted), bit 5 SCI
constexpr uint32_t TOLVA_CRVK_TX_SCI_LOW = 0x08A08;
constexpr uint32_t TOLVA_CRVK_TX_SCI_HIGH = 0x08A0C;
constexpr uint32_t TOLVA_CRVK_TX_SA = 0x08A10;  // bit 4: association number 1, else 0
constexpr uint32_t TOLVA_CRVK_TX_PN = 0x08A14;  // packet number, byte-swapped
constexpr uint32_t TOLVA_CRVK_TX_KEY = 0x08A1C;
constexpr uint32_t TOLVA_CRVK_RX_CONTROL = 0x08F04;  // bits 2-3 validation: 0 off, 1 check, 2-3 strict
constexpr uint32_t TOLVA_CRVK_RX_SA0 = 0x08F10;      // bit 2 valid
constexpr uint32_t TOLVA_CRVK_RX_KEY = 0x08F20;
constexpr uint32_t TOLVA_CRVK_TX_MODE_MASK = 0x3;
constexpr uint32_t TOLVA_CRVK_TX_MODE_ENCRYPT = 0x2;
constexpr uint32_t TOLVA_CRVK_TX_SCI_FLAG = 0x20;
constexpr uint32_t TOLVA_CRVK_TX_SA_SECOND = 0x10;
constexpr uint32_t TOLVA_CRVK_RX_VALIDATION_SHIFT = 2;
constexpr uint32_t TOLVA_CRVK_RX_VALIDATION_MASK = 0x3;
constexpr uint32_t TOLVA_CRVK_RX_CHECK = 1;
constexpr uint32_t TOLVA_CRVK_RX_SA_VALID = 0x4;

// The tag the device puts after the MAC addresses and the check value that ends the
// frame are the shared ones of sim/core/security_frames.h.

// ---- transmit descriptor marks ----
constexpr uint32_t TOLVA_TXD_LINK_ENCRYPTION = 1u << 18;  // advanced data dword 2
constexpr uint32_t TOLVA_TXD_IPSEC = 1u << 10;            // advanced data dword 3
constexpr uint32_t TOLVA_TXC_SA_INDEX_MASK = 0xFF;        // context dword 1
constexpr uint32_t TOLVA_TXC_ESP = 1u << 13;              // context dword 2
constexpr uint32_t TOLVA_TXC_ESP_TRAILER_MASK = 0x1FF;    // context dword 2: the ESP trailer's bytes
constexpr uint32_t TOLVA_TXC_ENCRYPT = 1u << 14;
constexpr uint32_t TOLVA_TXC_FCOE = 1u << 15;

// ---- IPsec engines ----
constexpr uint32_t TOLVA_IPSEC_ENGINE = 0x1;  // bit 0 of either index register
constexpr uint32_t TOLVA_IPSEC_MODE_VALID = 0x1;
constexpr uint32_t TOLVA_IPSEC_MODE_ESP = 0x4;
constexpr uint32_t TOLVA_IPSEC_MODE_DECRYPT = 0x8;
constexpr uint32_t TOLVA_IPSEC_SPI_ENTRIES = 1024;
constexpr uint8_t TOLVA_IP_PROTOCOL_ESP = 50;
constexpr uint8_t TOLVA_IP_PROTOCOL_AH = 51;

// ---- FCoE ----
constexpr uint16_t TOLVA_FCOE_ETHERTYPE = 0x8906;
constexpr uint32_t TOLVA_FCOE_HEADERS = 28;  // MAC and FCoE headers before the FC frame
constexpr uint32_t TOLVA_FCOE_TRAILER = 8;   // the FC CRC and the end-of-frame word
constexpr uint32_t TOLVA_FCOE_HEADER = 14;   // the encapsulation header after the EtherType
constexpr uint16_t TOLVA_VLAN_ETHERTYPE = 0x8100;
// Under the FCoE offload the context's dword 0 bits 0-8 hold the FC frame's length (its
// CRC's place) modulo 512, and the data descriptor's dword 3 bits 14-31 the bytes sent.
constexpr uint32_t TOLVA_TXC_FCOE_LENGTH_MASK = 0x1FF;
constexpr uint32_t TOLVA_TXD_PAYLOAD_SHIFT = 14;
// The receive side's FCoE redirection: an EtherType filter (0x5128 + 4i, eight of them;
// bit 31 enable, bit 27 FCoE, bits 0-15 the type) that takes FCoE, and the redirection
// control (bit 0 on, bit 1 legacy mode, which pavil always runs), pick the queue from the redirection table
// (0xED10 + 4i, queue in bits 0-6; 8 entries, 64 from Penko on) by the frame's exchange
// ID: the originator's, or in legacy mode the responder's for a frame the originator sent
// (F_CTL's exchange-context bit clear).
constexpr uint32_t TOLVA_ETQF = 0x05128;
constexpr uint32_t TOLVA_ETQF_ENTRIES = 8;
constexpr uint32_t TOLVA_ETQF_ENABLE = 1u << 31;
constexpr uint32_t TOLVA_ETQF_FCOE = 1u << 27;
constexpr uint32_t TOLVA_ETQF_TYPE_MASK = 0xFFFF;
// Each EtherType filter's queue select (0xEC00 + 4i): with bit 31 set a frame the filter
// takes goes to the queue in bits 16-22, its descriptor naming the filter.
constexpr uint32_t TOLVA_ETQS = 0x0EC00;
constexpr uint32_t TOLVA_ETQS_QUEUE_ENABLE = 1u << 31;
constexpr uint32_t TOLVA_ETQS_QUEUE_SHIFT = 16;
constexpr uint32_t TOLVA_ETQS_QUEUE_MASK = 0x7F;
constexpr uint32_t TOLVA_FCRECTL = 0x0ED00;
constexpr uint32_t TOLVA_FCRECTL_ENABLE = 1u << 0;
constexpr uint32_t TOLVA_FCRECTL_LEGACY = 1u << 1;
constexpr uint32_t TOLVA_FCRETA = 0x0ED10;
constexpr uint32_t TOLVA_FCRETA_ENTRIES = 8;
constexpr uint32_t TOLVA_FCRETA_ENTRIES_WIDE = 64;
constexpr uint32_t TOLVA_FCRETA_QUEUE_MASK = 0x7F;
// Offsets within the FC frame header: F_CTL's first byte (bit 7 the exchange context),
// the originator's and the responder's exchange IDs (big-endian).
constexpr size_t TOLVA_FC_F_CTL = 9;
constexpr uint8_t TOLVA_FC_EXCHANGE_CONTEXT = 0x80;
constexpr size_t TOLVA_FC_OX_ID = 16;
constexpr size_t TOLVA_FC_RX_ID = 18;

// ---- receive status (advanced write-back) ----
constexpr uint32_t TOLVA_RXD_SECURITY = 1u << 17;  // dword 2: security or FCoE processed
constexpr uint32_t TOLVA_RXD_IPSEC_ESP = 1u << 12;  // dword 0 packet types
constexpr uint32_t TOLVA_RXD_IPSEC_AH = 1u << 13;
constexpr uint32_t TOLVA_RXD_ERROR_SECURITY_LENGTH = 1u << 3;  // error bits, before the shift: too short
constexpr uint32_t TOLVA_RXD_ERROR_SECURITY_CHECK = 1u << 4;   // the check value or FC CRC is wrong

}  // namespace sim

// The simulated module-0 device's offload registers: the receive-side steering (multiple
// queue control, RSS key and redirection table, the five-tuple filters, the receive
// address pools), the receive checksum control, the link-encryption channel and the IPsec
// tables of the SR-IOV parent, the congestion-notification tag, the wake-up filters, and
// the receive descriptor bits that report them.
#pragma once

#include <cstdint>

namespace sim {

// Receive checksum control: IP, TCP/UDP checksums checked; bit 13 puts the RSS hash in
// the advanced descriptor's second dword.
constexpr uint32_t GEMRA_RXCSUM = 0x05000;
constexpr uint32_t GEMRA_RXCSUM_IP = 1u << 8;
constexpr uint32_t GEMRA_RXCSUM_L4 = 1u << 9;
constexpr uint32_t GEMRA_RXCSUM_SCTP = 1u << 11;  // the SCTP CRC checked (from fetru on)
constexpr uint32_t GEMRA_RXCSUM_HASH = 1u << 13;

// Multiple receive queue control: the mode in bits 0-2 (1 two traffic classes, 2 RSS, 3
// receive-address pools),
// the hashed fields from bit 16 (16 TCP over IPv4, 17 IPv4, 20 TCP over IPv6, 21 IPv6).
constexpr uint32_t GEMRA_MRQC = 0x05818;
constexpr uint32_t GEMRA_MRQC_MODE = 0x7;
constexpr uint32_t GEMRA_MRQC_TWO_CLASSES = 1;  // MAC code 64
constexpr uint32_t GEMRA_SECOND_CLASS_PRIORITY = 4;  // the first user priority of the second class
constexpr uint32_t GEMRA_SECOND_CLASS_QUEUE = 8;     // the second class's first receive queue
constexpr uint32_t GEMRA_MRQC_RSS = 2;
constexpr uint32_t GEMRA_MRQC_POOLS = 3;
constexpr uint32_t GEMRA_MRQC_HASH_TCP_IPV4 = 1u << 16;
constexpr uint32_t GEMRA_MRQC_HASH_IPV4 = 1u << 17;
constexpr uint32_t GEMRA_MRQC_HASH_TCP_IPV6 = 1u << 20;
constexpr uint32_t GEMRA_MRQC_HASH_IPV6 = 1u << 21;
constexpr uint32_t GEMRA_RETA = 0x05C00;  // 128 one-byte entries, the queue in the low 4 bits
constexpr uint32_t GEMRA_RETA_ENTRIES = 128;
constexpr uint32_t GEMRA_RSS_KEY = 0x05C80;  // 40 bytes, low byte first
constexpr uint32_t GEMRA_RSS_KEY_BYTES = 40;
constexpr uint32_t GEMRA_RSS_TYPE_TCP_IPV4 = 1;
constexpr uint32_t GEMRA_RSS_TYPE_IPV4 = 2;
constexpr uint32_t GEMRA_RSS_TYPE_TCP_IPV6 = 3;
constexpr uint32_t GEMRA_RSS_TYPE_IPV6 = 5;

// Receive address high words (GEMRA_RAH0 on): from MAC code 64 a one-hot pool mask in
// bits 18-25, the pool number itself before. The first 16 entries pair from GEMRA_RAL0 on;
// the parts with more (24 on fespo and fetru, 32 on kavro and kavsi) pair the rest from
// GEMRA_RAL_SECOND_BLOCK on.
constexpr uint32_t GEMRA_RAR_ENTRIES = 16;
constexpr uint32_t GEMRA_RAL_SECOND_BLOCK = 0x054E0;

// EtherType filters n = 0-7 (MAC code 64 on): the EtherType in bits 0-15, the queue in
// bits 16-19, bit 26 steers the frame to that queue, bit 31 turns the filter on. On MAC
// code 64 the advanced write-back names the filter that matched: its index in the
// packet-type bits 4-6, bit 15 set.
constexpr uint32_t GEMRA_ETYPE_FILTER = 0x05CB0;
constexpr uint32_t GEMRA_ETYPE_FILTERS = 8;
constexpr uint32_t GEMRA_ETYPE_QUEUE_SHIFT = 16;
constexpr uint32_t GEMRA_ETYPE_QUEUE_MASK = 0xF;
constexpr uint32_t GEMRA_ETYPE_QUEUE_ENABLE = 1u << 26;
constexpr uint32_t GEMRA_ETYPE_ENABLE = 1u << 31;
constexpr uint32_t GEMRA_RXD_ETYPE_SHIFT = 4;
constexpr uint32_t GEMRA_RXD_ETYPE_VALID = 1u << 15;
constexpr uint32_t GEMRA_RAH_POOL_SHIFT = 18;
constexpr uint32_t GEMRA_RAH_POOL_MASK = 0xFF;

// Five-tuple filters n = 0-7: the protocol control (protocol number in bits 0-7, bit 8
// immediate interrupt, the queue in bits 16-18, bit 28 any protocol), the port and
// priority (the destination port as it stands in the frame in bits 0-15, bit 17 any
// port, the priority in bits 29-31) and the extended control (a filter is in force while
// its size field, bits 0-12, is non-zero).
constexpr uint32_t GEMRA_TUPLE_FILTERS = 8;
constexpr uint32_t GEMRA_TUPLE_CONTROL = 0x059E0;
constexpr uint32_t GEMRA_TUPLE_PORT = 0x05A80;
constexpr uint32_t GEMRA_TUPLE_EXTENDED = 0x05AA0;
constexpr uint32_t GEMRA_TUPLE_ANY_PROTOCOL = 1u << 28;
constexpr uint32_t GEMRA_TUPLE_QUEUE_SHIFT = 16;
constexpr uint32_t GEMRA_TUPLE_QUEUE_MASK = 0x7;
constexpr uint32_t GEMRA_TUPLE_ANY_PORT = 1u << 17;
constexpr uint32_t GEMRA_TUPLE_PRIORITY_SHIFT = 29;
constexpr uint32_t GEMRA_TUPLE_SIZE_MASK = 0x1FFF;

// Link encryption, transmit: control (bits 0-1 the mode, non-zero protects the frames
// whose descriptors ask; bit 5 encrypts the payload), the SCI, control 2 (bit 4 selects
// the second association), the packet number (byte-swapped) and the key.
constexpr uint32_t GEMRA_CRVK_TX_CONTROL = 0x0B004;
constexpr uint32_t GEMRA_CRVK_TX_MODE = 0x3;
constexpr uint32_t GEMRA_CRVK_TX_ENCRYPT = 1u << 5;
constexpr uint32_t GEMRA_CRVK_TX_SCI_LOW = 0x0B008;
constexpr uint32_t GEMRA_CRVK_TX_SCI_HIGH = 0x0B00C;
constexpr uint32_t GEMRA_CRVK_TX_CONTROL2 = 0x0B010;
constexpr uint32_t GEMRA_CRVK_TX_SECOND = 1u << 4;
constexpr uint32_t GEMRA_CRVK_TX_PN = 0x0B018;
constexpr uint32_t GEMRA_CRVK_TX_KEY = 0x0B020;
// Receive: control (bits 2-3 the validation: 0 none, 1 check, 2 and 3 drop what fails)
// and the key.
constexpr uint32_t GEMRA_CRVK_RX_CONTROL = 0x0B304;
constexpr uint32_t GEMRA_CRVK_RX_VALIDATION_SHIFT = 2;
constexpr uint32_t GEMRA_CRVK_RX_VALIDATION_MASK = 0x3;
constexpr uint32_t GEMRA_CRVK_RX_CHECK = 1;
constexpr uint32_t GEMRA_CRVK_RX_KEY = 0x0B350;

// IPsec (MAC code 64). Receive: the index register (bits 0-7; bit 31 loads the entry into
// the staging registers), SPI, the command (bit 31 busy, bit 30 set adds the staged
// entry, clear removes the indexed one; bits 2-3 the mode, bit 4 IPv6, bits 8-16 the
// entry count), salt, address and key staging. Enables: bit 0 receive, bit 1 transmit.
// Transmit: the index (bits 0-7) selects the salt and key its two registers show.
constexpr uint32_t GEMRA_IPSEC_RX_INDEX = 0x0B400;
constexpr uint32_t GEMRA_IPSEC_RX_READ = 1u << 31;
constexpr uint32_t GEMRA_IPSEC_RX_SPI = 0x0B404;
constexpr uint32_t GEMRA_IPSEC_RX_COMMAND = 0x0B408;
constexpr uint32_t GEMRA_IPSEC_BUSY = 1u << 31;
constexpr uint32_t GEMRA_IPSEC_VALID = 1u << 30;
constexpr uint32_t GEMRA_IPSEC_ENTRY_BITS = 0x1C;  // mode and IPv6
constexpr uint32_t GEMRA_IPSEC_MODE_ENCRYPT = 1u << 3;
constexpr uint32_t GEMRA_IPSEC_COUNT_SHIFT = 8;
constexpr uint32_t GEMRA_IPSEC_RX_SALT = 0x0B40C;
constexpr uint32_t GEMRA_IPSEC_RX_ADDRESS = 0x0B410;
constexpr uint32_t GEMRA_IPSEC_RX_KEY = 0x0B420;
constexpr uint32_t GEMRA_IPSEC_ENABLE = 0x0B430;
constexpr uint32_t GEMRA_IPSEC_ENABLE_RX = 1u << 0;
constexpr uint32_t GEMRA_IPSEC_ENABLE_TX = 1u << 1;
constexpr uint32_t GEMRA_IPSEC_TX_INDEX = 0x0B450;
constexpr uint32_t GEMRA_IPSEC_TX_SALT = 0x0B454;
constexpr uint32_t GEMRA_IPSEC_TX_KEY = 0x0B460;
constexpr uint32_t GEMRA_IPSEC_ENTRIES = 256;

// Transmit: the advanced data descriptor's link-encryption request (bit 82) and IPsec
// packet option (bit 106); the advanced context's association index (dword 1 bits 0-7),
// outer IP header length (dword 2 bits 0-7), ESP (bit 13) and encryption (bit 14).
constexpr uint32_t GEMRA_TXD_LINK_ENCRYPTION = 1u << 18;
constexpr uint32_t GEMRA_TXD_IPSEC = 1u << 10;
constexpr uint32_t GEMRA_TXC_SA_INDEX_MASK = 0xFF;
constexpr uint32_t GEMRA_TXC_OUTER_IP_MASK = 0xFF;
constexpr uint32_t GEMRA_TXC_ESP = 1u << 13;
constexpr uint32_t GEMRA_TXC_ENCRYPT = 1u << 14;

// Receive write-back, advanced form: dword 0 the hash type (bits 0-3) and the IPsec packet
// kind (bits 12-13: 1 AH, 2 ESP); dword 1 the hash; dword 2 security processed (bit 17)
// and its two error codes (bits 27 and 28: check failed, frame too short).
constexpr uint32_t GEMRA_RXD_HASH_TYPE_MASK = 0xF;
constexpr uint32_t GEMRA_RXD_IPSEC_SHIFT = 12;
constexpr uint32_t GEMRA_RXD_IPSEC_AH = 1;
constexpr uint32_t GEMRA_RXD_IPSEC_ESP = 2;
constexpr uint32_t GEMRA_RXD_SECURITY = 1u << 17;
constexpr uint32_t GEMRA_RXD_SECURITY_CHECK = 1u << 27;
constexpr uint32_t GEMRA_RXD_SECURITY_LENGTH = 1u << 28;

// Congestion notification (MAC code 64): the control's enable bits (0-1) and the CM tag's
// EtherType in the high half of its filter control; a data descriptor's mark (bit 103)
// then asks for the tag, whose value is the complement of the transmit queue's number.
constexpr uint32_t GEMRA_BCN_CONTROL = 0x035A4;
constexpr uint32_t GEMRA_BCN_ENABLE = 0x3;
constexpr uint32_t GEMRA_BCN_FILTER_CONTROL = 0x0B200;
constexpr uint32_t GEMRA_BCN_ETHERTYPE_SHIFT = 16;
constexpr uint32_t GEMRA_TXD_BCN_MARK = 1u << 7;  // data descriptor dword 3
constexpr uint32_t GEMRA_BCN_QUEUE_MASK = 0xFF;

// Wake-up: the filter control (a status bit is recorded only while its filter's bit is
// set here) and the status, whose bits a write of ones clears: magic packet, exact
// (directed to the station), multicast and broadcast.
constexpr uint32_t GEMRA_WUFC = 0x05808;
constexpr uint32_t GEMRA_WUS = 0x05810;
constexpr uint32_t GEMRA_WAKE_MAGIC = 1u << 1;
constexpr uint32_t GEMRA_WAKE_EXACT = 1u << 2;
constexpr uint32_t GEMRA_WAKE_MULTICAST = 1u << 3;
constexpr uint32_t GEMRA_WAKE_BROADCAST = 1u << 4;

}  // namespace sim

// The simulated module-0 time-stamping unit's registers: the system time, its increment and
// adjustment, the transmit and receive stamp latches with their controls, the receive
// sequence identifier and the auxiliary control that stops the clock.
#pragma once

#include <cstdint>

namespace sim {

constexpr uint32_t GEMRA_SYSTIML = 0x0B600;
constexpr uint32_t GEMRA_SYSTIMH = 0x0B604;
constexpr uint32_t GEMRA_TIMINCA = 0x0B608;
constexpr uint32_t GEMRA_TIMADJL = 0x0B60C;
constexpr uint32_t GEMRA_TIMADJH = 0x0B610;
constexpr uint32_t GEMRA_TSYNCTXCTL = 0x0B614;
constexpr uint32_t GEMRA_TXSTMPL = 0x0B618;
constexpr uint32_t GEMRA_TXSTMPH = 0x0B61C;
constexpr uint32_t GEMRA_TSYNCRXCTL = 0x0B620;
constexpr uint32_t GEMRA_RXSTMPL = 0x0B624;
constexpr uint32_t GEMRA_RXSTMPH = 0x0B628;
constexpr uint32_t GEMRA_RXSEQID = 0x0B630;  // the sequence identifier in bits 16-31
constexpr uint32_t GEMRA_TSAUXC = 0x0B640;
constexpr uint16_t GEMRA_PTP_ETHERTYPE = 0x88F7;
constexpr uint32_t GEMRA_PTP_SEQUENCE_AT = 14 + 30;  // the sequence identifier in a PTP message

}  // namespace sim

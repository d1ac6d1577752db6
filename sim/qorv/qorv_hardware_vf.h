// The module-5 device's virtual functions as the PF's register space shows them: each VF's
// admin send and receive rings (registers of VF n at + 4n), and the message a VF's driver
// sends its PF on its send ring, which the PF takes as an event on its own receive ring.
#pragma once

#include <cstdint>

#include "sim/core/admin_ring.h"

namespace sim {

constexpr uint32_t QorvVfCount = 128;
constexpr uint32_t QorvVfStep = 4;
// VF 0's rings: head, tail, length (count | bit 31 enable), base high, base low.
constexpr SimRingRegisters QorvVfSendRing = {0x82000, 0x82800, 0x81800, 0x81000, 0x80800};
constexpr SimRingRegisters QorvVfReceiveRing = {0x82400, 0x82C00, 0x81C00, 0x81400, 0x80C00};

inline SimRingRegisters QorvVfRing(const SimRingRegisters& First, uint32_t Vf)
{
    const uint32_t n = QorvVfStep * Vf;
    return {First.Head + n, First.Tail + n, First.Length + n, First.BaseHigh + n, First.BaseLow + n};
}

// A VF's message to its PF (on the VF's send ring): its data is the message, its cookie
// (bytes 8-15) the message's own opcode and value. The PF's event carries the same cookie,
// the message as data and the VF's number at byte 16. A PF's message to VF n (0x0802,
// n at byte 16, cookie and data alike) arrives on that VF's receive ring the same way.
constexpr uint16_t QorvOpMessageToPf = 0x0801;
constexpr uint16_t QorvOpMessageToVf = 0x0802;
constexpr size_t QorvVfCookieHigh = 8;
constexpr size_t QorvVfCookieLow = 12;
constexpr size_t QorvVfEventVf = 16;

}  // namespace sim

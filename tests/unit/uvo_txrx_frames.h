// Frames for the module-7 packet engine's tests: a patterned test frame, an IPv4 and TCP
// frame, their checksums, and one frame received from queue 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"

namespace txrxtest {

inline std::vector<uint8_t> TestFrame(uint32_t Size, uint8_t Seed)
{
    std::vector<uint8_t> frame(Size);
    for (uint32_t n = 0; n < Size; n++) {
        frame[n] = static_cast<uint8_t>(Seed + n * 7);
    }
    frame[12] = 0x88;  // a local experimental ethertype: neither a VLAN tag nor IPv4
    frame[13] = 0xB5;
    return frame;
}

// Receives one frame from queue 0, polling the ring a bounded number of times.
inline KEL_STATUS ReceiveOne(KEL_ADAPTER_HANDLE Handle, std::vector<uint8_t>& Frame, uint32_t& Info)
{
    Frame.assign(16384, 0);
    uint32_t size = static_cast<uint32_t>(Frame.size());
    const KEL_STATUS status = KelReceiveDataOnQueue(Handle, 0, Frame.data(), &size, &Info);
    Frame.resize(status == KEL_SUCCESS ? size : 0);
    return status;
}

// An Ethernet, IPv4 and TCP frame with Payload bytes after its headers, checksums zero.
inline std::vector<uint8_t> TcpFrame(uint32_t Payload)
{
    std::vector<uint8_t> frame(14 + 20 + 20 + Payload);
    for (size_t n = 0; n < frame.size(); n++) {
        frame[n] = static_cast<uint8_t>(n * 3 + 1);
    }
    frame[12] = 0x08;
    frame[13] = 0x00;
    uint8_t* ip = frame.data() + 14;
    std::fill_n(ip, 40, 0);
    ip[0] = 0x45;
    ip[2] = static_cast<uint8_t>((40 + Payload) >> 8);
    ip[3] = static_cast<uint8_t>(40 + Payload);
    ip[4] = 0x12;  // identification 0x1234
    ip[5] = 0x34;
    ip[8] = 64;
    ip[9] = 6;
    const uint8_t addresses[8] = {10, 0, 0, 1, 10, 0, 0, 2};
    std::copy(std::begin(addresses), std::end(addresses), ip + 12);
    uint8_t* tcp = ip + 20;
    tcp[3] = 80;
    tcp[7] = 100;      // sequence 100
    tcp[12] = 5 << 4;  // 20-byte header
    tcp[13] = 0x19;    // FIN, PSH, ACK
    return frame;
}

// The ones' complement sum of a checksummed header (0 when it checks).
inline uint16_t Check(const uint8_t* Data, size_t Length, uint32_t Sum = 0)
{
    for (size_t at = 0; at + 1 < Length; at += 2) {
        Sum += uint32_t(Data[at] << 8 | Data[at + 1]);
    }
    if (Length % 2 != 0) {
        Sum += uint32_t(Data[Length - 1] << 8);
    }
    while (Sum >> 16 != 0) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint16_t>(~Sum);
}

inline bool ChecksumsHold(const std::vector<uint8_t>& Frame)
{
    const uint8_t* ip = Frame.data() + 14;
    const size_t l4 = Frame.size() - 34;
    uint32_t pseudo = 0;
    for (int n = 12; n < 20; n += 2) {
        pseudo += uint32_t(ip[n] << 8 | ip[n + 1]);
    }
    pseudo += 6 + static_cast<uint32_t>(l4);
    return Check(ip, 20) == 0 && Check(ip + 20, l4, pseudo) == 0;
}

}  // namespace txrxtest

// Module 3's transmit offload settings as the descriptor builders read them, and the
// builders of the SCTP, time-stamp, tag, security and FCoE offloads that mark a packet's
// descriptors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"

struct KEL_TOLVA_OFFLOAD_SETTINGS {
    uint16_t Kinds;
    uint16_t MacLength;
    uint8_t IpLength;
    uint16_t IpVersion;
    uint16_t L4Length;
    uint16_t L4Protocol;
    uint32_t Mss;
    uint16_t Payload;
    uint8_t EspTrailer;
    uint16_t FcoeLength;
    uint8_t OuterIpLength;
    uint8_t TunnelLength;
};

// The tunnel's outer IP and tunnel lengths are read at bytes 30 and 31, where the frame
// builder's context record puts them (bytes 32 and 33 are never written).
inline KEL_TOLVA_OFFLOAD_SETTINGS _KelTolvaOffloadSettingsOf(const KEL_ADAPTER_STRUCTURE& Adapter)
{
    const uint8_t* b = Adapter.TransmitOffloadSettings;
    auto u16 = [&](size_t At) { return static_cast<uint16_t>(b[At] | b[At + 1] << 8); };
    return {u16(0),  u16(2), b[4],  u16(6),  u16(8),  u16(10), static_cast<uint32_t>(u16(20) | u16(22) << 16),
            u16(24), b[28],  u16(30), b[30], b[31]};
}

// The FC frame's length for the CRC offload: that of the last FCoE frame the packet
// builder made, else the settings' own. The builder describes every frame it makes in the
// settings record, and the bytes where module 3 keeps an FCoE length then hold the outer
// IP and tunnel lengths of that frame: after any IPv4 frame they would give a length of
// 20, and the CRC went to the wrong place.
inline uint32_t _KelTolvaFcoeFrameLength(const KEL_ADAPTER_STRUCTURE& Adapter, const KEL_TOLVA_OFFLOAD_SETTINGS& S)
{
    return Adapter.FcoeFrameLength != 0 ? Adapter.FcoeFrameLength : S.FcoeLength;
}

// Header lengths into a context descriptor's dword 0.
inline uint32_t _KelTolvaHeaderLengths(const KEL_TOLVA_OFFLOAD_SETTINGS& S)
{
    return (uint32_t{S.MacLength} & 0x7F) << 9 | (S.IpLength & 0x1FF);
}

using KEL_TOLVA_DESCRIPTOR = std::array<uint32_t, 4>;

// The SCTP CRC request: the context's IP kind and header lengths, the data descriptor's
// checksum bits.
KEL_STATUS SetupSctpCrcOffload(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_OFFLOAD_SETTINGS& Settings,
                               KEL_TOLVA_DESCRIPTOR* Data, KEL_TOLVA_DESCRIPTOR* Context);
// The time-stamp request in the data descriptor.
KEL_STATUS _KelTolvaSetupTimesyncInDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_DESCRIPTOR* Data);
// The tag-insertion request in both descriptors.
KEL_STATUS _KelTolvaSetupTagInDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_DESCRIPTOR* Data,
                                         KEL_TOLVA_DESCRIPTOR* Context);
// The link-encryption request in the data descriptor.
KEL_STATUS SetupMacSecInDesc(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_DESCRIPTOR* Data);
// The IPsec request: the data descriptor's bit and the context of the current association.
KEL_STATUS _KelTolvaSetupIpSecInDescriptor(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_OFFLOAD_SETTINGS& Settings,
                                           KEL_TOLVA_DESCRIPTOR* Data, KEL_TOLVA_DESCRIPTOR* Context);
// The FCoE CRC request: the FCoE context and the data descriptor's lengths.
KEL_STATUS SetupFcoeCrcOffload(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_OFFLOAD_SETTINGS& Settings,
                               KEL_TOLVA_DESCRIPTOR* Data, KEL_TOLVA_DESCRIPTOR* Context);

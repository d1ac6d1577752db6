// Module 3's transmit descriptors for link encryption, IPsec and the FCoE CRC: each marks
// the packet's data descriptor and fills the context descriptor the device needs for it
// (the IPsec association's index and kind, the FCoE header lengths), on the generations
// and functions that have the feature.
#include <cstring>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_ipsec.h"
#include "adapters/module3/tolva_tx_offload.h"
#include "kel/src/kelrecords.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_TRACE = 0x20;
constexpr uint32_t MASK_OFFLOAD = 0x38;
constexpr uint32_t MASK_CRC = 0x100000;

constexpr uint32_t TXD_LINK_ENCRYPTION = 1u << 18;
constexpr uint32_t TXD_IPSEC = 1u << 10;
constexpr uint32_t TXD_TAG_REQUEST = 1u << 7;
constexpr uint32_t TXD_PAYLOAD_SHIFT = 14;
constexpr uint32_t TXD_TIME_STAMP = 1u << 19;
constexpr uint32_t TXD_INSERT_CRC = 1u << 25;
constexpr uint32_t TXD_L4_CHECKSUM = 0x200;
constexpr uint32_t TXD_BOTH_CHECKSUMS = 0x300;
constexpr uint32_t TXC_SCTP = 1u << 12;
constexpr uint32_t MODE_IP_CHECKSUM = 0x1;
constexpr uint32_t TXD_FCOE_DATA = 0x23300000;
constexpr uint32_t TXC_IPV4 = 1u << 10;
constexpr uint32_t TXC_TCP = 1u << 11;
constexpr uint32_t TXC_ESP = 1u << 13;
constexpr uint32_t TXC_ENCRYPT = 1u << 14;
constexpr uint32_t TXC_CONTEXT = 0x20200000;
constexpr uint32_t TXC_FCOE = 0x20208000;
constexpr uint32_t TXC_FCOE_FLAGS = 0x54 << 8;
constexpr uint32_t TXC_FCOE_HEADERS = 0x3800;  // 28 bytes of MAC and FCoE header
constexpr uint32_t FCOE_TRAILER = 8;
constexpr uint32_t PROTOCOL_ESP = 1;
constexpr uint32_t PROTOCOL_ESP_ENCRYPTED = 2;

constexpr KEL_STATUS NO_DESCRIPTOR = 1;

bool HasIpSec(KEL_ADAPTER_HANDLE Handle)
{
    return Handle->MacType >= KEL_TOLVA_MAC_PAVIL && Handle->MacType < KEL_TOLVA_MAC_VF;
}

void LogDescriptors(const KEL_TOLVA_DESCRIPTOR& Data, const KEL_TOLVA_DESCRIPTOR& Context)
{
    KelDebugPrint(MASK_OFFLOAD, "\nContextDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", Context[1], Context[0],
                  Context[3], Context[2]);
    KelDebugPrint(MASK_OFFLOAD, "\nDataDesc: LowPart: %08X, %08X\t HighPart: %08X, %08X\n", Data[1], Data[0], Data[3],
                  Data[2]);
}

}  // namespace

KEL_STATUS SetupSctpCrcOffload(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_OFFLOAD_SETTINGS& Settings,
                               KEL_TOLVA_DESCRIPTOR* Data, KEL_TOLVA_DESCRIPTOR* Context)
{
    KelDebugPrint(MASK_CRC, "In SetupSctpCrcOffload function\n");
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    (*Context)[2] |= (Settings.IpVersion == 1 ? TXC_IPV4 : 0) | TXC_CONTEXT | TXC_SCTP;
    (*Context)[0] |= _KelTolvaHeaderLengths(Settings);
    (*Data)[3] |= TXD_L4_CHECKSUM | ((Handle->OffloadModes & MODE_IP_CHECKSUM) != 0 ? TXD_BOTH_CHECKSUMS : 0);
    (*Data)[2] |= TXD_INSERT_CRC;
    LogDescriptors(*Data, *Context);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupTimesyncInDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_DESCRIPTOR* Data)
{
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    (*Data)[2] |= TXD_TIME_STAMP;
    KelDebugPrint(MASK_TRACE, "Timesync Tx Desc - Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n", (*Data)[1], (*Data)[0],
                  (*Data)[3], (*Data)[2]);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupTagInDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_DESCRIPTOR* Data,
                                         KEL_TOLVA_DESCRIPTOR* Context)
{
    if (Data == nullptr || Context == nullptr) {
        return NO_DESCRIPTOR;
    }
    (*Context)[2] |= TXC_CONTEXT;
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    (*Data)[3] |= TXD_TAG_REQUEST;
    KelDebugPrint(MASK_TRACE, "Tx Desc: ");
    KelPrintDescriptor(Data->data(), 1);
    return KEL_SUCCESS;
}

KEL_STATUS SetupMacSecInDesc(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_DESCRIPTOR* Data)
{
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    (*Data)[2] |= TXD_LINK_ENCRYPTION;
    KelDebugPrint(MASK_TRACE, "Tx Desc in SetupMacSecInDesc function: ");
    KelPrintDescriptor(Data->data(), 1);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupIpSecInDescriptor(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_OFFLOAD_SETTINGS& Settings,
                                           KEL_TOLVA_DESCRIPTOR* Data, KEL_TOLVA_DESCRIPTOR* Context)
{
    if (Data == nullptr || Context == nullptr) {
        return NO_DESCRIPTOR;
    }
    if (!HasIpSec(Handle)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_IPSEC_SA stored{};
    const uint32_t index = KelGetCurrentIpSecSa(Handle, &stored);
    KEL_TOLVA_IPSEC_ENTRY association{};
    std::memcpy(&association, &stored, sizeof(association));
    (*Data)[3] |= TXD_IPSEC;
    uint32_t& kinds = (*Context)[2];
    kinds = Settings.IpVersion == 1 ? kinds | TXC_IPV4 : kinds & ~TXC_IPV4;
    kinds = Settings.L4Protocol == 1 ? kinds | TXC_TCP : kinds & ~TXC_TCP;
    kinds |= TXC_CONTEXT;
    (*Context)[0] |= _KelTolvaHeaderLengths(Settings);
    (*Context)[1] |= index & 0xFF;
    kinds |= Settings.EspTrailer & 0x1FFu;
    if (association.Protocol == PROTOCOL_ESP_ENCRYPTED) {
        kinds |= TXC_ESP | TXC_ENCRYPT;
    } else if (association.Protocol == PROTOCOL_ESP) {
        kinds |= TXC_ESP;
    }
    return KEL_SUCCESS;
}

KEL_STATUS SetupFcoeCrcOffload(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_OFFLOAD_SETTINGS& Settings,
                               KEL_TOLVA_DESCRIPTOR* Data, KEL_TOLVA_DESCRIPTOR* Context)
{
    KelDebugPrint(MASK_CRC, "In SetupFcoeCrcOffload function\n");
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    // The frame is sent without its trailer; too short for a trailer, 0 rather than a
    // length wrapped below zero.
    const uint32_t frame = _KelTolvaFcoeFrameLength(*Handle, Settings);
    const uint32_t length = frame >= FCOE_TRAILER ? frame - FCOE_TRAILER : 0;
    (*Context)[1] |= TXC_FCOE_FLAGS;
    (*Context)[2] |= TXC_FCOE;
    (*Context)[0] |= (length & 0x1FF) | TXC_FCOE_HEADERS;
    (*Data)[2] |= TXD_FCOE_DATA | Settings.Payload;
    (*Data)[3] |= length << TXD_PAYLOAD_SHIFT | TXD_TAG_REQUEST;
    LogDescriptors(*Data, *Context);
    return KEL_SUCCESS;
}

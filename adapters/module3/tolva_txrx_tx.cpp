// Module 3's diagnostic transmit path: one packet at a time with a descriptor the module
// builds (and the offload context descriptor it needs) or one the caller built, with or
// without waiting for completion; packets loaded behind the tail and released together;
// the blast layout's packets and the whole ring handed over again; and the free
// descriptors counted by the adapter's resource calculation method.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_cruvosk.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_tx_offload.h"
#include "adapters/module3/tolva_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_ERROR = 8;
constexpr uint32_t MASK_TRACE = 0x20;
constexpr uint32_t MASK_OFFLOAD = 0x38;
constexpr uint32_t MASK_RESOURCES = 0x200000;
constexpr uint32_t MASK_TAIL = 0x800000;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NO_COMPLETION = 0xC86A2024;
constexpr KEL_STATUS KEL_STATUS_TOLVA_BAD_HEAD = 0xC86A2027;
constexpr KEL_STATUS KEL_STATUS_TOLVA_BAD_TAIL = 0xC86A202F;
constexpr uint32_t TAIL_REREADS = 20;
constexpr uint32_t MIN_FREE = 4;
constexpr uint32_t DEFAULT_ROUNDS = 500;  // what a confirmation asked for with 0 rounds polls
constexpr uint64_t COMPLEMENTED_ABOVE = 0xFEFFFFFFFFFFFFFFull;  // revision 0: a complemented address

// Descriptor fields the module writes (dword 2 and 3 of the four).
constexpr uint32_t TXD_EOP = 1u << 24;
constexpr uint32_t TXD_LEGACY = 0x0A000000;     // report status, insert CRC
constexpr uint32_t TXD_ADVANCED = 0x2A300000;   // extended data descriptor, report status, insert CRC
constexpr uint32_t TXD_VLE = 1u << 30;
constexpr uint32_t TXD_KIND_MASK = 0x20F00000;
constexpr uint32_t TXD_KIND_CONTEXT = 0x20200000;
constexpr uint32_t TXD_KIND_DATA = 0x20300000;
constexpr uint32_t TXD_TYPE_SHIFT = 20;
constexpr uint32_t TXD_TYPE_CONTEXT = 2;
constexpr uint32_t TXD_DONE = 1u << 0;
constexpr uint32_t TXD_PAYLOAD_SHIFT = 14;
constexpr uint32_t LOAD_LEGACY = 0x0B000000;
constexpr uint32_t LOAD_ADVANCED = 0x2B300000;

constexpr uint32_t FLAG_EOP = 1u << 0;
constexpr uint32_t FLAG_TAG = 1u << 2;

constexpr uint32_t MODE_TAG_INSERTION = 0x80000;

constexpr uint32_t METHOD_HEAD_TAIL = 2;
constexpr uint32_t METHOD_HEAD_WB = 4;

using Descriptor = KEL_TOLVA_DESCRIPTOR;

KEL_TOLVA_INTERFACE* ContextOf(KEL_ADAPTER_HANDLE Handle) { return _KelTolvaGetInterface(Handle); }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void* SlotOf(const KEL_TOLVA_TX_QUEUE& Record, uint32_t Index)
{
    return static_cast<uint8_t*>(Record.Ring) + size_t{Index} * TOLVA_DESCRIPTOR_BYTES;
}

Descriptor Load(const KEL_TOLVA_TX_QUEUE& Record, uint32_t Index)
{
    Descriptor d{};
    KelKtoUMemcpy(d.data(), SlotOf(Record, Index), TOLVA_DESCRIPTOR_BYTES);
    return d;
}

void Store(const KEL_TOLVA_TX_QUEUE& Record, uint32_t Index, const Descriptor& D)
{
    KelWriteDescriptor(D.data(), SlotOf(Record, Index), 0, false);
}

uint32_t HeadWord(const KEL_TOLVA_TX_QUEUE& Record)
{
    uint32_t head = 0;
    if (Record.HeadWriteBack != nullptr) {
        KelKtoUMemcpy(&head, Record.HeadWriteBack, sizeof(head));
    }
    return head;
}

void ReleaseBuffer(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Index, uint32_t Queue)
{
    _KelTolvaReleaseTxDescriptorBuffer(Handle, Record, Index, Queue);
}

// The queue's record with a ring, or null.
KEL_TOLVA_TX_QUEUE* RingOf(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(ContextOf(Handle), Queue);
    return record != nullptr && record->Ring != nullptr && record->DescriptorCount != 0 ? record : nullptr;
}

constexpr size_t SETTINGS_CHANGED = 29;
// The offload modes that change a frame on its way out (checksums, CRCs, segmentation,
// link encryption, IPsec, time stamps, tags).
constexpr uint32_t TRANSMIT_WORK = 0x20000D | 0x2000 | 0x20000 | 0x20000000 | 0x4000 | 0x8000 | 0x10000 | 0x80000 |
                                   0x800000;

// The offload descriptors for the enabled offload mode; Context tells whether the context
// descriptor goes before the data descriptor.
KEL_STATUS _KelTolvaSetupOffloadsInDescriptor(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_TX_QUEUE& Record,
                                              Descriptor& Data, Descriptor& Context, bool* NeedContext)
{
    *NeedContext = true;
    if (Record.DescriptorType != 1) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint32_t m = Handle->OffloadModes;
    const KEL_TOLVA_OFFLOAD_SETTINGS s = _KelTolvaOffloadSettingsOf(*Handle);
    const uint32_t ipv4 = s.IpVersion == 1 ? 1u << 10 : 0;
    KEL_STATUS status = KEL_SUCCESS;
    if ((m & (0x2000 | 0x20000)) != 0 && (s.Kinds & 0x10) != 0) {
        Data[2] |= 0x82000000;
        Data[3] |= 0x300 | uint32_t{s.Payload} << TXD_PAYLOAD_SHIFT;
        Context[3] |= (s.Mss & 0xFFFF) << 16 | (uint32_t{s.L4Length} & 0xFF) << 8;
        Context[2] |= ipv4 | (s.L4Protocol == 1 ? 1u << 11 : 0) | 0x20200000;
        Context[0] |= _KelTolvaHeaderLengths(s);
    } else if ((m & 0x200000) != 0 && (s.Kinds & 0x30) != 0) {
        status = SetupSctpCrcOffload(Handle, s, &Data, &Context);
    } else if (((m & 0x20000000) != 0 && (s.Kinds & 0x200) != 0) || ((m & 0x4) != 0 && (s.Kinds & 0x10) != 0) ||
               ((m & 0x8) != 0 && (s.Kinds & 0x20) != 0) || ((m & 0x1) != 0 && (s.Kinds & 0x3) != 0)) {
        Data[3] |= ((m & 0xC) != 0 ? 0x200 : 0) | ((m & 0x1) != 0 ? 0x100 : 0) | ((m & 0x20000000) != 0 ? 0x400 : 0);
        Data[2] |= 1u << 25;
        Context[2] |= ipv4 | (s.L4Protocol == 1 ? 1u << 11 : s.L4Protocol != 0 ? 1u << 12 : 0) | 0x20200000;
        Context[0] |= _KelTolvaHeaderLengths(s);
        if ((m & 0x20000000) != 0) {
            KelDebugPrint(MASK_OFFLOAD, "Setting up IPSec in descriptor for CTSL3 header\n");
            Context[2] |= (s.EspTrailer & 0x1FF) | 0x2000;
        }
    } else if ((m & TRANSMIT_WORK) == 0) {
        // Only receive-side checks are on (such as the SCTP CRC check): the frame goes as
        // it was built, without a context descriptor.
        *NeedContext = false;
    } else {
        status = KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (_KelTolvaIsCruvoskTransmitOn(Handle)) {
        KelDebugPrint(MASK_TRACE, "Enabling MacSec in Hw\n");
        *NeedContext = false;
        status = SetupMacSecInDesc(Handle, &Data);
    } else if ((m & 0x8000) != 0) {
        KelDebugPrint(MASK_OFFLOAD, "Setting up Ipsec offload in descriptor\n");
        status = _KelTolvaSetupIpSecInDescriptor(Handle, s, &Data, &Context);
    }
    if ((m & 0x10000) != 0) {
        *NeedContext = false;
        KelDebugPrint(MASK_OFFLOAD, "Setting up Timesync offload in descriptor\n");
        status = _KelTolvaSetupTimesyncInDescriptor(Handle, &Data);
    }
    if ((m & 0x80000) != 0) {
        status = _KelTolvaSetupTagInDescriptor(Handle, &Data, &Context);
    }
    if ((m & 0x800000) != 0) {
        KelDebugPrint(MASK_OFFLOAD, "Setting up Fcoe CRC offload in descriptor\n");
        status = SetupFcoeCrcOffload(Handle, s, &Data, &Context);
    }
    if ((s.Kinds & (0x800 | 0x1000)) != 0 && (m & 0x20000D) != 0) {
        const bool outer = (s.Kinds & 0x800) != 0;
        Data[2] |= Handle->MacType == KEL_TOLVA_MAC_PENKOEM_A ? (outer ? 0x4010000u : 0x4000000u)
                                                              : (outer ? 0x30000u : 0x20000u);
        Context[1] |= uint32_t{s.OuterIpLength} << 16 | uint32_t{s.TunnelLength} << 24;
    }
    return status;
}

// A descriptor as read from the ring; revision 0's complemented ones read back plain.
Descriptor LoadAs(const KEL_TOLVA_TX_QUEUE& Record, uint32_t Index, bool Revision0)
{
    const Descriptor d = Load(Record, Index);
    return Revision0 && (uint64_t{d[1]} << 32 | d[0]) > COMPLEMENTED_ABOVE
               ? Descriptor{~d[0], ~d[1], ~d[2], ~d[3]}
               : d;
}

// Free descriptors by done bits: from the software tail round to it, stopping at the first
// one the device has not finished; the buffers of finished ones go back to the pool.
uint32_t CountByDoneBits(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Queue, bool Revision0)
{
    KelDebugPrint(MASK_TRACE, "Using Writeback for TX resource count\n");
    uint32_t free = 0;
    for (uint32_t step = 0; step < Record.DescriptorCount; step++) {
        const uint32_t index = (Record.Tail + step) % Record.DescriptorCount;
        const Descriptor d = LoadAs(Record, index, Revision0);
        const bool empty = d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0;
        const bool context = (d[2] >> TXD_TYPE_SHIFT & 0xF) == TXD_TYPE_CONTEXT;
        const bool done = (d[3] & TXD_DONE) != 0;
        if (!empty && !context && !done) {
            KelDebugPrint(MASK_TRACE,
                          Revision0 ? "Desc index %d not clean,\n TX resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n"
                                    : "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n",
                          index, free, d[3], d[2], d[1], d[0]);
            break;
        }
        if (done) {
            ReleaseBuffer(Handle, Record, index, Queue);
        }
        free++;
    }
    return free != 0 ? free - 1 : 0;
}

// Free descriptors by the head (register or write-back word) and the tail register.
KEL_STATUS CountByHead(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Queue, uint32_t Method,
                       uint32_t* Free)
{
    uint32_t head = 0;
    if (Method == METHOD_HEAD_TAIL) {
        KelDebugPrint(MASK_TRACE, "Using Head/Tail position for TX resource count\n");
        head = Read(Handle, Record.HeadRegister);
    } else {
        KelDebugPrint(MASK_TRACE, "Using Head-Writeback to calculate TX resource count\n");
        head = HeadWord(Record);
        if (head >= Record.DescriptorCount) {
            KelDebugPrint(MASK_TRACE, "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n",
                          head, Record.DescriptorCount);
            return KEL_STATUS_TOLVA_BAD_HEAD;
        }
    }
    const uint32_t tail = Read(Handle, Record.TailRegister);
    const uint32_t count = Record.DescriptorCount;
    if (tail >= count) {
        KelDebugPrint(MASK_TRACE, "Invalid value read from Tx descriptor tail register: 0x%X\n", tail);
        return KEL_STATUS_TOLVA_BAD_TAIL;
    }
    uint32_t free = 0;
    if (tail < head) {
        free = head - tail - 1;
        KelDebugPrint(MASK_TRACE, "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail, head,
                      count, free);
    } else {
        free = head - tail - 1 + count;
        KelDebugPrint(MASK_TRACE, "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail,
                      head, count, free);
    }
    if (free == 0 || free > count) {
        KelDebugPrint(MASK_TRACE, "Invalid number of transmit descriptors available\n");
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t step = 1; step <= free; step++) {
        const uint32_t index = (head + count - step) % count;
        if (Record.BufferIndex == nullptr || Record.BufferIndex[index] < 0) {
            break;
        }
        ReleaseBuffer(Handle, Record, index, Queue);
    }
    *Free = free;
    return KEL_SUCCESS;
}

bool Room(uint32_t Free, const Descriptor& D) { return _KelTolvaTxRoom(Free, D[2]); }

KEL_STATUS ConfirmTransmit(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Rounds, uint32_t Queue)
{
    return _KelTolvaConfirmTransmit(Handle, Record, Rounds, Queue, false);
}

// The tail register as read, read again while it lies past the ring.
KEL_STATUS StableTail(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_TX_QUEUE& Record, uint32_t* Tail)
{
    uint32_t tail = Read(Handle, Record.TailRegister);
    for (uint32_t reread = 0; tail > Record.DescriptorCount; reread++) {
        if (reread == TAIL_REREADS) {
            KelDebugPrint(MASK_TAIL, "Error: Invalid index after re-reading Tail Offset\n");
            return KEL_STATUS_TOLVA_BAD_TAIL;
        }
        KelDebugPrint(MASK_TAIL, "Index was invalid at %d re-reading Tail Offset\n", reread);
        tail = Read(Handle, Record.TailRegister);
    }
    *Tail = tail;
    return KEL_SUCCESS;
}

}  // namespace

void _KelTolvaReleaseTxDescriptorBuffer(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Index,
                                        uint32_t Queue)
{
    if (Record.BufferIndex == nullptr || Record.BufferIndex[Index] < 0) {
        return;
    }
    uint32_t buffer = static_cast<uint32_t>(Record.BufferIndex[Index]);
    _KelReleaseTransmitBuffer(Handle, &buffer, Queue);
    Record.BufferIndex[Index] = -1;
}

KEL_STATUS _KelTolvaConfirmTransmit(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Rounds,
                                    uint32_t Queue, bool Revision0)
{
    const uint32_t last = (Record.Tail + Record.DescriptorCount - 1) % Record.DescriptorCount;
    const uint32_t tail = Read(Handle, Record.TailRegister);
    const bool byHead = Handle->CurrentResourceMethod == METHOD_HEAD_WB;
    for (uint32_t round = 0; round < (Rounds != 0 ? Rounds : DEFAULT_ROUNDS); round++) {
        if (byHead ? HeadWord(Record) == tail : (LoadAs(Record, last, Revision0)[3] & TXD_DONE) != 0) {
            ReleaseBuffer(Handle, Record, last, Queue);
            return KEL_SUCCESS;
        }
        KelDelayMicroseconds(1);
    }
    // Revision 0 reports no time-out.
    return Revision0 ? KEL_SUCCESS : KEL_STATUS_TOLVA_NO_COMPLETION;
}

uint32_t _KelTolvaCountTxByDoneBits(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Queue,
                                    bool Revision0)
{
    return CountByDoneBits(Handle, Record, Queue, Revision0);
}

bool _KelTolvaTxRoom(uint32_t Free, uint32_t Dword2) { return Free >= MIN_FREE || (Free == MIN_FREE - 1 && (Dword2 & TXD_EOP) != 0); }

KEL_STATUS _KelTolvaTransmitDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data, uint32_t Size,
                                        const uint32_t* Flags)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ERROR, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_ERROR, "ERROR: Invalid interface\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(context, Queue);
    if (Data == nullptr || Size == 0 || record == nullptr) {
        KelDebugPrint(MASK_ERROR, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const bool endOfPacket = Flags == nullptr || (*Flags & FLAG_EOP) != 0;
    Descriptor data{};
    if (record->DescriptorType == 1) {
        data[2] = TXD_ADVANCED | (endOfPacket ? TXD_EOP : 0);
        uint16_t kinds = 0;
        std::memcpy(&kinds, Handle->TransmitOffloadSettings, sizeof(kinds));
        // The congestion tag goes behind the addresses and needs no header kinds: a frame
        // of layer-2 headers only (no kind flags) gets it too.
        if (Handle->OffloadModes != 0 && (kinds != 0 || (Handle->OffloadModes & MODE_TAG_INSERTION) != 0)) {
            Handle->TransmitOffloadSettings[SETTINGS_CHANGED] = 0;
            Descriptor offload{};
            bool needContext = false;
            const KEL_STATUS built = _KelTolvaSetupOffloadsInDescriptor(Handle, *record, data, offload, &needContext);
            if (built != KEL_SUCCESS) {
                KelDebugPrint(MASK_ERROR, "ERROR: Failed to setup offloads in descriptor.\n");
                return built;
            }
            if (needContext) {
                const KEL_STATUS sent = _KelTolvaTransmitDescriptorOnQueue(Handle, Queue, offload.data());
                if (sent != KEL_SUCCESS) {
                    KelDebugPrint(MASK_ERROR, "ERROR: Failed to transmit context descriptor.\n");
                    return sent;
                }
            }
        }
    } else {
        data[2] = TXD_LEGACY | (endOfPacket ? TXD_EOP : 0);
        if (Flags != nullptr && (*Flags & FLAG_TAG) != 0) {
            data[2] |= TXD_VLE;
            data[3] = *Flags & 0xFFFF0000;
        }
    }
    const KEL_STATUS status = KelTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, data.data());
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_ERROR, "ERROR: Failed to transmit data and descriptor on queue.\n");
    }
    return status;
}

KEL_STATUS _KelTolvaTransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                     uint32_t Size, const uint32_t*, const void* Caller)
{
    if (Caller == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, Queue);
    if (record == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    Descriptor d{};
    std::memcpy(d.data(), Caller, sizeof(d));
    const uint32_t kind = d[2] & TXD_KIND_MASK;
    const bool isContext = kind == TXD_KIND_CONTEXT;
    uint32_t free = 0;
    if (Data != nullptr) {
        const KEL_STATUS counted = _KelGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
        record->FreeCount = free;
        if (counted != KEL_SUCCESS || !Room(free, d)) {
            return KEL_STATUS_TOLVA_NOT_SUPPORTED;
        }
        if (!isContext) {
            const uint32_t buffer = _KelAcquireTransmitBuffer(Handle, Queue);
            KEL_TX_BUFFER* entry = buffer != KEL_NO_TRANSMIT_BUFFER ? KelGetTransmitBuffer(Handle, buffer) : nullptr;
            if (entry == nullptr) {
                return KEL_STATUS_TOLVA_NOT_SUPPORTED;
            }
            const uint32_t copied = std::min(Size, Handle->TransmitPool.BufferSize);
            record->BufferIndex[record->Tail] = static_cast<int32_t>(buffer);
            KelUtoKMemcpy(entry->VirtualAddress, Data, copied);
            d[0] = static_cast<uint32_t>(entry->PhysicalAddress);
            d[1] = static_cast<uint32_t>(entry->PhysicalAddress >> 32);
            if (kind == TXD_KIND_DATA) {
                const uint32_t m = Handle->OffloadModes;
                const KEL_TOLVA_OFFLOAD_SETTINGS s = _KelTolvaOffloadSettingsOf(*Handle);
                d[2] = (d[2] & 0xFFFF0000) | (copied & 0xFFFF);
                const bool fcoeFromBuilder = Handle->FcoeFrameLength != 0 || s.FcoeLength == 0;
                const bool keepPayload = ((m & 0x2000) != 0 && (s.Kinds & 0x10) != 0) ||
                                         ((m & 0x800000) != 0 && fcoeFromBuilder);
                if (!keepPayload) {
                    d[3] = (d[3] & ((1u << TXD_PAYLOAD_SHIFT) - 1)) | copied << TXD_PAYLOAD_SHIFT;
                }
                d[3] &= ~0xFu;
            } else {
                d[2] |= copied & 0xFFFF;
                d[3] &= ~0xFFu;
            }
        }
    } else {
        const KEL_STATUS counted = _KelTolvaGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
        if (counted != KEL_SUCCESS || !Room(free, d)) {
            return KEL_STATUS_TOLVA_NOT_SUPPORTED;
        }
    }
    Store(*record, record->Tail, d);
    record->Tail = (record->Tail + 1) % record->DescriptorCount;
    KelWriteMacRegister32(Handle, record->TailRegister, record->Tail);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaTransmitDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Descriptor)
{
    return KelTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

KEL_STATUS _KelTolvaTransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                  uint32_t Size, uint32_t Rounds, const uint32_t* Flags)
{
    const KEL_STATUS status = _KelTolvaTransmitDataOnQueue(Handle, Queue, Data, Size, Flags);
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, Queue);
    return status != KEL_SUCCESS || record == nullptr ? status : ConfirmTransmit(Handle, *record, Rounds, Queue);
}

KEL_STATUS _KelTolvaTransmitDataAndDescriptorAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                               const void* Data, uint32_t Size, uint32_t Rounds,
                                                               const uint32_t* Flags, const void* Descriptor)
{
    const KEL_STATUS status = KelTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Size, Flags, Descriptor);
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, Queue);
    return status != KEL_SUCCESS || record == nullptr ? status : ConfirmTransmit(Handle, *record, Rounds, Queue);
}

KEL_STATUS _KelTolvaGetTransmitDescriptorCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(ContextOf(Handle), Queue);
    if (Count == nullptr || record == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_TRACE, "In _KelTolvaGetTransmitDescriptorCountOnQueue function (TX Queue = %X)\n", Queue);
    if (record->Ring == nullptr || record->DescriptorCount == 0) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t method = Handle->CurrentResourceMethod;
    uint32_t free = 0;
    if (method == METHOD_HEAD_TAIL || method == METHOD_HEAD_WB) {
        const KEL_STATUS status = CountByHead(Handle, *record, Queue, method, &free);
        if (status != KEL_SUCCESS) {
            return status;
        }
    } else {
        free = CountByDoneBits(Handle, *record, Queue, false);
    }
    KelDebugPrint(MASK_TRACE, "%d TX resources available\n", free);
    record->FreeCount = free;
    *Count = free;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaLoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t Total,
                                uint32_t Size, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Packets == nullptr || Total == 0 || Size == 0 || Count == nullptr || *Count == 0) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid interface.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, Queue);
    if (record == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid queue number\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t free = 0;
    KelGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    if (Total < Size) {
        return KEL_INVALID_PARAMETER;
    }
    if (free == 0) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t packets = Total / Size;
    const uint32_t count = *Count == 0xFFFFFFFF ? record->DescriptorCount : std::min(*Count, free);
    // One pool buffer a packet, as far as the pool goes.
    std::vector<uint32_t> loaded(packets);
    uint32_t buffers = 0;
    for (; buffers < packets; buffers++) {
        const uint32_t index = _KelAcquireTransmitBuffer(Handle, Queue);
        KEL_TX_BUFFER* entry = index != KEL_NO_TRANSMIT_BUFFER ? KelGetTransmitBuffer(Handle, index) : nullptr;
        if (entry == nullptr) {
            break;
        }
        KelUtoKMemcpy(entry->VirtualAddress, static_cast<const uint8_t*>(Packets) + size_t{buffers} * Size, Size);
        loaded[buffers] = index;
    }
    if (buffers == 0) {
        KelDebugPrint(MASK_TRACE, "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", buffers,
                      packets);
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    if (buffers < packets) {
        KelDebugPrint(MASK_TRACE,
                      "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have assigned buffer will "
                      "be transmited\n",
                      buffers, packets);
    }
    const uint32_t word2 = record->DescriptorType == 1 ? LOAD_ADVANCED | (Size & 0xFFFF) : LOAD_LEGACY | Size;
    const uint32_t tail = Read(Handle, record->TailRegister);
    if (tail > record->DescriptorCount) {
        KelDebugPrint(MASK_TRACE,
                      "Invalid value read from Tx descriptor tail register: 0x%X (Length of descriptor ring: 0x%X)\n",
                      tail, record->DescriptorCount);
        return KEL_STATUS_TOLVA_BAD_TAIL;
    }
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t index = (tail + i) % record->DescriptorCount;
        const uint32_t use = i % buffers;
        if (i >= buffers) {
            _KelReferenceTransmitBuffer(Handle, loaded[use], Queue);
        }
        ReleaseBuffer(Handle, *record, index, Queue);
        const uint64_t physical = KelGetTransmitBuffer(Handle, loaded[use])->PhysicalAddress;
        KelDebugPrint(MASK_TRACE, "Copying buffer offset %d to descriptor index %d for packetsize %d\n", use, index, Size);
        Store(*record, index, {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32), word2, TXD_DONE});
        record->BufferIndex[index] = static_cast<int32_t>(loaded[use]);
    }
    *Count = count;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaTransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t Total,
                                    uint32_t Size, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid interface.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, Queue);
    if (Count == nullptr || record == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Packets != nullptr) {
        status = KelLoadPackets(Handle, Queue, Packets, Total, Size, Count);
        KelDebugPrint(MASK_TRACE, "Packet Count from KelLoadPackets = %d\n", *Count);
    } else {
        uint32_t free = 0;
        status = KelGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
        *Count = std::min(*Count, free);
        KelDebugPrint(MASK_TRACE, "Packet Count = %d\n", *Count);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_TRACE, "Error: Failed to get number of packets status: %X\n", status);
        return status;
    }
    if (*Count == record->DescriptorCount) {
        (*Count)--;
    }
    uint32_t tail = 0;
    status = StableTail(Handle, *record, &tail);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t i = 0; i < *Count; i++) {
        Descriptor d = Load(*record, tail);
        d[3] &= ~TXD_DONE;
        Store(*record, tail, d);
        tail = (tail + 1) % record->DescriptorCount;
    }
    KelWriteMacRegister32(Handle, record->TailRegister, tail);
    record->Tail = tail;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaLoadBlastPackets(KEL_ADAPTER_HANDLE Handle, const void* Packet, uint32_t Size)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr || Packet == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_BLAST_STATE* blast = context->BlastState;
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, context->CurrentTxQueue);
    // Loading past the layout (the last queue's ring full) is refused before anything is posted.
    if (blast == nullptr || record == nullptr || blast->Full != 0 || Size > blast->SlotSize) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    KEL_TX_BUFFER* buffer = KelGetTransmitBuffer(Handle, blast->NextBuffer);
    if (buffer == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t tail = record->Tail;
    const uint32_t offset = blast->NextSlot * blast->SlotSize;
    const uint64_t physical = buffer->PhysicalAddress + offset;
    const uint32_t word2 = record->DescriptorType == 1 ? LOAD_ADVANCED | (Size & 0xFFFF) : LOAD_LEGACY | Size;
    KelDebugPrint(MASK_TRACE, "Reading Packet #%d to Buffer #%d offset #%d packets in the Buffer\n", tail,
                  blast->NextBuffer, blast->NextSlot);
    KelUtoKMemcpy(static_cast<uint8_t*>(buffer->VirtualAddress) + offset, Packet, Size);
    Store(*record, tail, {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32), word2, TXD_DONE});
    record->BufferIndex[tail] = static_cast<int32_t>(tail);
    KelDebugPrint(MASK_RESOURCES, "Assign descriptor #%d from Q #%d Phy addr: 0x%016llX Virt addr: %p\n", tail,
                  context->CurrentTxQueue, static_cast<unsigned long long>(physical), SlotOf(*record, tail));
    if (++blast->NextSlot == blast->SlotsPerBuffer) {
        blast->NextSlot = 0;
        blast->NextBuffer++;
    }
    record->Tail = tail + 1;
    if (record->Tail == record->DescriptorCount) {
        record->Tail = 0;
        if (context->CurrentTxQueue + 1 < context->TxQueueCount) {
            context->CurrentTxQueue++;
        } else {
            context->CurrentTxQueue = 0;
            blast->Full = 1;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetTxHeadWriteBack(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    KEL_TOLVA_TX_QUEUE* record = RingOf(Handle, Queue);
    if (record == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t tail = (HeadWord(*record) + record->DescriptorCount - 1) % record->DescriptorCount;
    KelWriteMacRegister32(Handle, record->TailRegister, tail);
    record->Tail = tail;
    *Count = record->DescriptorCount - 1;
    return KEL_SUCCESS;
}

// Module 3's diagnostic engine for the first generation at PCI revision 0, whose device
// exchanges descriptors complemented: every descriptor handed to it here is written with
// all its bits inverted, and one read back whose buffer address begins with 0xFF (which no
// real address does) is complemented back before its status is read. Everything else is
// the common engine's, on plain descriptors.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_TRACE = 0x20;
constexpr uint32_t MASK_INVERTED = 0x18;
constexpr uint64_t COMPLEMENTED_ABOVE = 0xFEFFFFFFFFFFFFFFull;
constexpr uint32_t PLAIN_HIGH_BELOW = 0x01000000;  // a plain first quadword's high dword
constexpr uint32_t METHOD_HEAD_TAIL = 2;
constexpr uint32_t METHOD_HEAD_WB = 4;
constexpr KEL_STATUS KEL_STATUS_TOLVA_BAD_TAIL = 0xC86A202F;

constexpr uint32_t RXD_DONE = 1u << 0;
constexpr uint32_t TXD_DONE = 1u << 0;
constexpr uint32_t TXD_KIND_MASK = 0x20F00000;
constexpr uint32_t TXD_KIND_CONTEXT = 0x20200000;
constexpr uint32_t TXD_KIND_DATA = 0x20300000;

using Descriptor = std::array<uint32_t, 4>;

bool Complemented(const Descriptor& D) { return (uint64_t{D[1]} << 32 | D[0]) > COMPLEMENTED_ABOVE; }

Descriptor Complement(Descriptor D)
{
    for (uint32_t& dword : D) {
        dword = ~dword;
    }
    return D;
}

// A descriptor as the engine works on it: complemented back when it was.
Descriptor Plain(const Descriptor& D) { return Complemented(D) ? Complement(D) : D; }

void* SlotOf(void* Ring, uint32_t Index) { return static_cast<uint8_t*>(Ring) + size_t{Index} * TOLVA_DESCRIPTOR_BYTES; }

Descriptor Load(void* Ring, uint32_t Index)
{
    Descriptor d{};
    KelKtoUMemcpy(d.data(), SlotOf(Ring, Index), TOLVA_DESCRIPTOR_BYTES);
    return d;
}

void Store(void* Ring, uint32_t Index, const Descriptor& D) { KelWriteDescriptor(D.data(), SlotOf(Ring, Index), 0, false); }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }

KEL_TOLVA_RX_QUEUE* RxRingOf(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(_KelTolvaGetInterface(Handle), Queue);
    return record != nullptr && record->Ring != nullptr && record->DescriptorCount != 0 ? record : nullptr;
}

KEL_TOLVA_TX_QUEUE* TxRingOf(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(_KelTolvaGetInterface(Handle), Queue);
    return record != nullptr && record->Ring != nullptr && record->DescriptorCount != 0 ? record : nullptr;
}

void LogDescriptor(const char* Title, uint32_t Queue, const char* Lower, const Descriptor& D)
{
    KelDebugPrint(MASK_TRACE, Title, Queue);
    KelDebugPrint(MASK_TRACE, Lower, D[1], D[0]);
    KelDebugPrint(MASK_TRACE, "  Upper: %08X'%08X\n", D[3], D[2]);
}

bool RxDone(const KEL_TOLVA_RX_QUEUE& Record, const Descriptor& D)
{
    return Record.DescriptorType <= 1 && ((Record.DescriptorType == 1 ? D[2] : D[3]) & RXD_DONE) != 0;
}

// The consumed descriptor saved and armed again, complemented, for the device.
void _KelTolvaPavekRev0ReturnRxDescriptor(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_RX_QUEUE& Record, uint32_t Index)
{
    const Descriptor consumed = Load(Record.Ring, Index);
    std::memcpy(Record.SaveArea + size_t{Index} * TOLVA_DESCRIPTOR_BYTES, consumed.data(), TOLVA_DESCRIPTOR_BYTES);
    Descriptor armed{};
    if (Record.DescriptorType == 1 && Index < Record.BufferCount) {
        const uint64_t address = Record.BufferPhysical[Index];
        armed = {~static_cast<uint32_t>(address), ~static_cast<uint32_t>(address >> 32), ~static_cast<uint32_t>(address),
                 ~static_cast<uint32_t>(address >> 32)};
    } else {
        const Descriptor plain = Plain(consumed);
        armed = {~plain[0], ~plain[1], 0xFFFFFFFF, 0xFFFFFFFF};
    }
    Store(Record.Ring, Index, armed);
    Write(Handle, Record.TailRegister, Index);
    Record.NextToClean = Index + 1 == Record.DescriptorCount ? 0 : Index + 1;
}

// The completion wait of the complemented ring: a descriptor read back plain, and no
// completion within the rounds is no failure.
KEL_STATUS _KelTolvaPavekRev0ConfirmTransmit(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_TX_QUEUE& Record, uint32_t Rounds,
                                             uint32_t Queue)
{
    return _KelTolvaConfirmTransmit(Handle, Record, Rounds, Queue, true);
}

}  // namespace

bool _KelTolvaIsPavekRev0(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    return Adapter->MacType == KEL_TOLVA_MAC_PAVEK && Adapter->RevisionID == 0;
}

KEL_STATUS _KelTolvaPavekRev0SetupRxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(_KelTolvaGetInterface(Handle), Queue);
    if (record == nullptr || record->Ring == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t block = TolvaRxQueueBlock(Queue);
    record->HeadRegister = block + TOLVA_RING_HEAD;
    record->TailRegister = block + TOLVA_RING_TAIL;
    record->DoneCount = 0;
    for (uint32_t i = 0; i < record->DescriptorCount; i++) {
        const uint64_t address = i < record->BufferCount ? record->BufferPhysical[i] : 0;
        const uint64_t words[2] = {~address, record->DescriptorType == 1 ? ~address : ~uint64_t{0}};
        KelWriteDescriptor(words, SlotOf(record->Ring, i), 0, false);
        std::memset(record->SaveArea + size_t{i} * TOLVA_DESCRIPTOR_BYTES, 0, TOLVA_DESCRIPTOR_BYTES);
    }
    Write(Handle, block + TOLVA_RING_CONTROL, Read(Handle, block + TOLVA_RING_CONTROL) | TOLVA_RING_ENABLE);
    _KelTolvaSetupRxControl(Handle, Queue);
    Write(Handle, block + TOLVA_RING_BASE_LOW, static_cast<uint32_t>(record->RingPhysical));
    Write(Handle, block + TOLVA_RING_BASE_HIGH, static_cast<uint32_t>(record->RingPhysical >> 32));
    Write(Handle, block + TOLVA_RING_LENGTH, record->DescriptorCount * TOLVA_DESCRIPTOR_BYTES);
    Write(Handle, record->HeadRegister, 0);
    Write(Handle, record->TailRegister, record->DescriptorCount - 1);
    record->NextToClean = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPavekRev0ReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                                     uint32_t* Size, uint32_t* Flags, void* Caller)
{
    KEL_TOLVA_RX_QUEUE* record = RxRingOf(Handle, Queue);
    if (record == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t index = record->NextToClean;
    Descriptor d = Load(record->Ring, index);
    if (Complemented(d)) {
        KelDebugPrint(MASK_INVERTED, "Inverting RX descriptor because buffer address starting in FF detected.");
        d = Complement(d);
    }
    if (!RxDone(*record, d)) {
        KelDebugPrint(MASK_TRACE, "KelTolvaReceiveDataAndDescriptor: Resource not available. Queue = %X\n", Queue);
        KelDebugPrint(MASK_TRACE, "Descriptor V-Address: %p\n", SlotOf(record->Ring, index));
        KelDebugPrint(MASK_TRACE, "Descriptor Physical:  %llX\n",
                      static_cast<unsigned long long>(record->RingPhysical + uint64_t{index} * TOLVA_DESCRIPTOR_BYTES));
        LogDescriptor("Receive Descriptor (Queue %X):\n", Queue, "  Lower (Buffer Address): %08X'%08X\n", d);
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const bool advanced = record->DescriptorType == 1;
    const uint32_t length = advanced ? d[3] & 0xFFFF : d[2] & 0xFFFF;
    if (Flags != nullptr) {
        *Flags = _KelTolvaReceiveFlags(Handle, d.data(), advanced, false);
    }
    // This variant copies what arrived, without the adapter's maximum packet size.
    if (Buffer != nullptr && Size != nullptr && *Size != 0 && index < record->BufferCount) {
        *Size = std::min(*Size, length);
        KelKtoUMemcpy(Buffer, record->BufferVirtual[index], *Size);
        KelDebugPrint(MASK_TRACE, "%d) Length of packet = %d\n", index, length);
        KelDebugPrint(MASK_TRACE, "%d) Buffer Address: %08X'%08X\n", index, d[1], d[0]);
    }
    if (Caller != nullptr) {
        std::memcpy(Caller, d.data(), sizeof(d));
    }
    _KelTolvaPavekRev0ReturnRxDescriptor(Handle, *record, index);
    LogDescriptor("Receive Descriptor (Queue %X):\n", Queue, "  Lower (Buffer Address): %08X'%08X\n", d);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPavekRev0GetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    KEL_TOLVA_RX_QUEUE* record = RxRingOf(Handle, Queue);
    if (Count == nullptr || record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t waiting = 0;
    if (_KelTolvaGetInterface(Handle)->RxResourceMethod == METHOD_HEAD_TAIL) {
        const uint32_t head = Read(Handle, record->HeadRegister);
        const uint32_t tail = Read(Handle, record->TailRegister);
        waiting = (head + 2 * record->DescriptorCount - tail - 1) % record->DescriptorCount;
    } else {
        while (waiting < record->DescriptorCount &&
               RxDone(*record, Plain(Load(record->Ring, (record->NextToClean + waiting) % record->DescriptorCount)))) {
            waiting++;
        }
    }
    record->DoneCount = waiting;
    *Count = waiting;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPavekRev0LoadPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets, uint32_t Total,
                                         uint32_t Size, uint32_t* Count)
{
    // The common loader's descriptors, then complemented in place (its done bit with them).
    const KEL_STATUS status = _KelTolvaLoadPackets(Handle, Queue, Packets, Total, Size, Count);
    KEL_TOLVA_TX_QUEUE* record = TxRingOf(Handle, Queue);
    if (status != KEL_SUCCESS || record == nullptr) {
        return status;
    }
    const uint32_t tail = Read(Handle, record->TailRegister);
    for (uint32_t i = 0; i < *Count; i++) {
        const uint32_t index = (tail + i) % record->DescriptorCount;
        Store(record->Ring, index, Complement(Load(record->Ring, index)));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPavekRev0TransmitPackets(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Packets,
                                             uint32_t Total, uint32_t Size, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_TX_QUEUE* record = TxRingOf(Handle, Queue);
    if (Count == nullptr || record == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Packets != nullptr) {
        const KEL_STATUS status = KelLoadPackets(Handle, Queue, Packets, Total, Size, Count);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TRACE, "Error: Failed to load packets, status %X.\n", status);
            return status;
        }
        KelDebugPrint(MASK_TRACE, "Packet Count from KelLoadPackets = %d\n", *Count);
    } else {
        uint32_t free = 0;
        const KEL_STATUS status = KelGetTransmitResourceCountOnQueue(Handle, Queue, &free);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_TRACE, "Error: Failed to get number of transmit resources on queue status %X.\n", status);
            return status;
        }
        *Count = std::min(*Count, free);
        KelDebugPrint(MASK_TRACE, "Packet Count = %d\n", *Count);
    }
    if (*Count == record->DescriptorCount) {
        (*Count)--;
    }
    uint32_t tail = Read(Handle, record->TailRegister);
    if (tail > record->DescriptorCount) {
        KelDebugPrint(MASK_TRACE,
                      "Invalid value read from Tx descriptor tail register: 0x%X (Length of descriptor ring: 0x%X)\n",
                      tail, record->DescriptorCount);
        return KEL_STATUS_TOLVA_BAD_TAIL;
    }
    for (uint32_t i = 0; i < *Count && i < record->DescriptorCount; i++) {
        Descriptor d = Load(record->Ring, tail);
        if (d[1] < PLAIN_HIGH_BELOW) {
            d = Complement(d);
        }
        d[3] |= TXD_DONE;  // complemented: the done bit cleared
        Store(record->Ring, tail, d);
        tail = (tail + 1) % record->DescriptorCount;
    }
    Write(Handle, record->TailRegister, tail);
    record->Tail = tail;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPavekRev0TransmitDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                              const void* Data, uint32_t Size, const uint32_t*,
                                                              const void* Caller)
{
    if (Caller == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_TOLVA_TX_QUEUE* record = TxRingOf(Handle, Queue);
    if (record == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    Descriptor d{};
    std::memcpy(d.data(), Caller, sizeof(d));
    const uint32_t kind = d[2] & TXD_KIND_MASK;
    uint32_t free = 0;
    // Without data the ring's own count, which reads this revision's complemented ring.
    const KEL_STATUS counted = Data != nullptr ? _KelGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                               : KelGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    if (Data != nullptr) {
        record->FreeCount = free;
    }
    if (counted != KEL_SUCCESS || !_KelTolvaTxRoom(free, d[2])) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    if (Data != nullptr && kind != TXD_KIND_CONTEXT) {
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
            d[2] = (d[2] & 0xFFFF0000) | (copied & 0xFFFF);
            d[3] &= ~0xFu;
        } else {
            d[2] |= copied & 0xFFFF;
            d[3] &= ~0xFFu;
        }
        LogDescriptor("Transmit Descriptor (Queue = %X):\n", Queue, "  Lower: %08X'%08X\n", d);
    }
    d = Complement(d);
    LogDescriptor("Transmit Descriptor (Queue = %X):\n", Queue, "  Lower: %08X'%08X\n", d);
    Store(record->Ring, record->Tail, d);
    record->Tail = (record->Tail + 1) % record->DescriptorCount;
    Write(Handle, record->TailRegister, record->Tail);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPavekRev0TransmitDataAndConfirmOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                                           uint32_t Size, uint32_t Rounds, const uint32_t* Flags)
{
    const KEL_STATUS status = _KelTolvaTransmitDataOnQueue(Handle, Queue, Data, Size, Flags);
    KEL_TOLVA_TX_QUEUE* record = TxRingOf(Handle, Queue);
    return status != KEL_SUCCESS || record == nullptr ? status
                                                      : _KelTolvaPavekRev0ConfirmTransmit(Handle, *record, Rounds, Queue);
}

KEL_STATUS _KelTolvaPavekRev0TransmitDescriptorCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    KelDebugPrint(MASK_TRACE, "In _KelTolvaPavekRev0TransmitDescriptorCountOnQueue function\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_TX_QUEUE* record = _KelTolvaTxQueue(_KelTolvaGetInterface(Handle), Queue);
    if (Count == nullptr || record == nullptr) {
        KelDebugPrint(MASK_TRACE, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t method = Handle->CurrentResourceMethod;
    if (method == METHOD_HEAD_TAIL || method == METHOD_HEAD_WB) {
        return _KelTolvaGetTransmitDescriptorCountOnQueue(Handle, Queue, Count);  // no descriptor is read
    }
    if (record->Ring == nullptr || record->DescriptorCount == 0) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t free = _KelTolvaCountTxByDoneBits(Handle, *record, Queue, true);
    KelDebugPrint(MASK_TRACE, "%d TX resources available\n", free);
    record->FreeCount = free;
    *Count = free;
    return KEL_SUCCESS;
}

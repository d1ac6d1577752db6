// Module 0's transmit and receive unit set-up: each queue's ring registers and first
// descriptors by MAC-code variant, the receive control and split control for the buffer
// size, head write-back, the transmit defaults, the packet-buffer split with the maximum
// packet size it allows, and the interrupt masks.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "adapters/module0/gemrix_txrx.h"
#include "adapters/module0/gemrix_virt.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"

namespace {

// Brings each queue from allocated memory to a ring the device can use: it fills the descriptors,
// programs base, length, head and tail, and resets the software indexes to match. The combined
// set-up call walks the receive queues and then the transmit queues, and skips any queue without a
// ring. The per-queue receive step calls the receive control step itself, at a point in the
// sequence that depends on the MAC code. The head and tail offsets it stores in the records are
// what later ring accesses use. Separately, choosing a packet-buffer split always ends by
// recomputing the handle's maximum packet size.
constexpr uint32_t MASK_QUEUE = 0x800;
constexpr uint32_t MASK_DESCRIPTOR = 0x20;
constexpr uint32_t MASK_PBA = 0x200;
constexpr uint32_t MASK_SRRCTL = 0x100800;
constexpr uint32_t RCTL_ENABLE = 1u << 1;
// Every value in RECEIVE_SIZES, and the fallback, lies inside this mask, so clearing it and ORing
// a row in replaces the old size completely.
constexpr uint32_t RCTL_SIZE_BITS = 0x06030020;
constexpr uint32_t RCTL_BITS_10_11 = 3u << 10;
constexpr uint32_t RCTL_LARGE_BUFFER = 0x04000020;  // large buffers and long packets
constexpr uint32_t REG_POOL_CONTROL = 0x5AD0;
constexpr uint32_t POOL_CONTROL_DIAGNOSTIC = 0x59010000;
// Keeps everything except bits 8-13 and the two type bits 25-26, which are rewritten on each
// set-up.
constexpr uint32_t SRRCTL_KEPT = 0xF9FFC0FF;
// The low seven bits, counted in KiB, so a 4096-byte buffer is written as 4.
constexpr uint32_t SRRCTL_SIZE_FIELD = 0x7F;  // KiB
constexpr uint32_t SRRCTL_TYPE_SHIFT = 25;
constexpr uint32_t SRRCTL_DROP_ENABLE = 1u << 31;
constexpr uint32_t REG_TIPG = 0x0410;
constexpr uint32_t REG_PBA = 0x1000;
constexpr uint32_t REG_ERT = 0x2008;
constexpr uint32_t ERT_VALUE = 0x100;
constexpr uint32_t ERT_MASK = 0x1FFF;
constexpr uint32_t REG_IMS = 0x00D0;
constexpr uint32_t REG_IMC = 0x00D8;
constexpr uint32_t REG_EIMC = 0x1528;
constexpr uint32_t REG_VECTOR_MASK = 0x5B68;
constexpr uint32_t LARGEST_PACKET = 16367;
constexpr uint32_t JUMBO_LIMIT = 9216;
constexpr uint32_t YALT_LIMIT = 1500;
constexpr uint32_t PBA_RX_MIN = 8;
constexpr uint32_t PBA_RESERVED = 8;
constexpr uint32_t PBA_UNUSED = 17;

// Virtual functions take a different path below: their receive controls are set elsewhere, and
// some set-up branches leave their enables and tail alone.
bool IsVirtualFunction(KEL_ADAPTER_HANDLE Handle)
{
    return Handle->MacType == KEL_GEMRIX_MAC_FESPO_VF || Handle->MacType == KEL_GEMRIX_MAC_KAVRO_VF;
}

// Splits the 64-bit physical address over two registers. The length register takes bytes, not a
// number of descriptors.
void WriteRing(KEL_ADAPTER_HANDLE Handle, uint32_t Block, uint64_t Physical, uint32_t Count)
{
    _KelGemrixWrite(Handle, Block + GEMRIX_RING_BASE_LOW, static_cast<uint32_t>(Physical));
    _KelGemrixWrite(Handle, Block + GEMRIX_RING_BASE_HIGH, static_cast<uint32_t>(Physical >> 32));
    _KelGemrixWrite(Handle, Block + GEMRIX_RING_LENGTH, Count * GEMRIX_DESCRIPTOR_BYTES);
}

// Writes only when the enable bit is clear, so setting up a running queue again does not rewrite
// its control register. The address rule is the same as in _KelGemrixDisableRxQueue: queue 8 is at
// 0xC028 + 0x200 = 0xC228.
void EnableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    const uint32_t control = Queue < 4 ? GemrixRxBlock(Queue) + GEMRIX_RING_CONTROL : 0xC028 + 0x40 * Queue;
    if ((_KelGemrixRead(Handle, control) & GEMRIX_RING_ENABLE) == 0) {
        _KelGemrixSetBits(Handle, control, GEMRIX_RING_ENABLE);
    }
}

void EnableReceiver(KEL_ADAPTER_HANDLE Handle)
{
    if ((_KelGemrixRead(Handle, GEMRIX_REG_RCTL) & RCTL_ENABLE) == 0) {
        _KelGemrixSetBits(Handle, GEMRIX_REG_RCTL, RCTL_ENABLE);
    }
}

// The extended status bit sits in one register for the whole device and follows the current
// receive queue's descriptor type, not that of the queue being set up. The interface must exist,
// as the context is used directly; a missing current queue clears the bit.
void SetExtendedStatus(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const KEL_GEMRIX_RX_QUEUE* current = _KelGemrixRxQueue(context, context->CurrentRxQueue);
    const bool advanced = current != nullptr && current->DescriptorType == 1;
    (advanced ? _KelGemrixSetBits : _KelGemrixClearBits)(Handle, GEMRIX_REG_RFCTL, GEMRIX_RFCTL_EXTENDED);
}

// Receive-control size bits by buffer size.
struct SIZE_BITS {
    uint32_t Bytes;
    uint32_t Bits;
};
constexpr SIZE_BITS RECEIVE_SIZES[] = {{512, 0x04020020},  {1024, 0x04010020}, {2048, 0x04000020},
                                       {4096, 0x06030020}, {8192, 0x06020020}, {16384, 0x06010020}};
// Used for any buffer size that has no row above, such as 3000.
constexpr uint32_t RECEIVE_SIZE_OTHER = 0x04030020;

// The packet-buffer split by MAC code: receive KiB and its message.
struct PBA_ROW {
    // First and Last are inclusive MAC codes, and a single code repeats itself in both.
    uint8_t First;
    uint8_t Last;
    uint32_t ReceiveKiB;
    // When true, the early receive threshold register is written too, which later changes how the
    // maximum packet size is worked out.
    bool EarlyThreshold;
    // Passed to KelDebugPrint as the format string itself, so a text must not contain a bare
    // percent sign.
    const char* Message;
};
// The first matching row wins and the ranges do not overlap. Codes in the gaps, such as 12 or 53,
// match nothing and keep the split the device already has.
constexpr PBA_ROW PBA_TABLE[] = {
    {3, 3, 40, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {6, 8, 40, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {11, 11, 40, false, "Setting PBA to 40k Rx, 24k TX.\n"},
    {13, 13, 24, false, "Setting PBA to 24k Rx, 16k TX.\n"},
    {20, 20, 32, false, "Setting PBA to 32k Rx, 16k TX.\n"},
    {40, 40, 32, false, "Setting PBA to 32k Rx, 16k TX.\n"},
    {63, 63, 32, false, "Setting PBA to 32k Rx, 16k TX.\n"},
    {30, 30, 16, false, "Setting PBA to 16k Rx, 16k TX.\n"},
    {31, 31, 20, false, "Setting PBA to 20k Rx, 20k TX.\n"},
    {50, 50, 10, true, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"},
    {51, 52, 6, true, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {54, 55, 18, false, "Setting PBA to 18k Rx, 14k TX.\n"},
    {57, 62, 19, false, "Setting PBA to 19k Rx, 13k TX.\n"},
};

}  // namespace

// Programs the buffer size in up to two places: the device-wide receive control, and on
// KEL_GEMRIX_MAC_FEMAR and later also the queue's own split control. The queue's ring need not
// exist, since a missing record just counts as descriptor type 0.
void _KelGemrixSetupReceiveControl(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    if (IsVirtualFunction(Handle)) {
        _KelGemrixVirtSetupReceiveQueue(Handle, Queue);  // the VF's buffer and pool controls
        return;
    }
    const uint32_t buffer = _KelGemrixBufferSize();
    const uint64_t code = Handle->MacType;
    uint32_t control = _KelGemrixRead(Handle, GEMRIX_REG_RCTL);
    // Older codes always take their size from the table. Newer ones do so only below 4096 bytes;
    // from there on just the large-buffer bits are added, and the split control carries the exact
    // size.
    if (code < KEL_GEMRIX_MAC_FEMAR || buffer < 4096) {
        const auto row = std::find_if(std::begin(RECEIVE_SIZES), std::end(RECEIVE_SIZES),
                                      [&](const SIZE_BITS& S) { return S.Bytes == buffer; });
        control = (control & ~RCTL_SIZE_BITS) |
                  (row != std::end(RECEIVE_SIZES) ? row->Bits : RECEIVE_SIZE_OTHER);
    } else {
        control |= RCTL_LARGE_BUFFER;
    }
    _KelGemrixWrite(Handle, GEMRIX_REG_RCTL, control);
    if (code >= KEL_GEMRIX_MAC_FESPO) {
        // One register per queue, four bytes apart: queue 3 uses 0x5ADC. The bits are ORed in, so
        // other settings in it survive.
        const uint32_t pool = REG_POOL_CONTROL + 4 * Queue;
        const uint32_t value = _KelGemrixRead(Handle, pool) | POOL_CONTROL_DIAGNOSTIC;
        _KelGemrixWrite(Handle, pool, value);
        KelDebugPrint(MASK_QUEUE, "Wrote 0x%08x to the VMOLR\n", value);
    }
    if (code >= KEL_GEMRIX_MAC_DAPRO && code <= KEL_GEMRIX_MAC_TRUB_G9) {
        // The register is read again because it was written just above; reusing an older value
        // would undo the size bits.
        control = _KelGemrixRead(Handle, GEMRIX_REG_RCTL) & ~RCTL_BITS_10_11;
        _KelGemrixWrite(Handle, GEMRIX_REG_RCTL, control);
        KelDebugPrint(MASK_QUEUE, "Wrote 0x%08x to the RCTL\n", control);
        SetExtendedStatus(Handle);
    }
    if (code >= KEL_GEMRIX_MAC_FEMAR) {
        const KEL_GEMRIX_RX_QUEUE* record = _KelGemrixRxQueue(_KelGemrixGetInterface(Handle), Queue);
        const uint32_t split = GemrixRxBlock(Queue) + GEMRIX_RING_SPLIT;
        uint32_t value = _KelGemrixRead(Handle, split);
        // Only buffers above 2048 bytes set the size field; smaller ones keep the size the device
        // already holds. The division rounds down, so the device is never told of more KiB than
        // the buffer has.
        if (buffer > 2048) {
            // The size field is set, not ORed into what the device held: an OR could name a
            // buffer larger than the one allocated, and the device would write past it.
            value = (value & ~SRRCTL_SIZE_FIELD) | buffer / 1024;
        }
        // Starting from a register of zero, a 4096-byte buffer and descriptor type 1 give
        // 0x82000004: drop enable, type in bit 25, and 4 KiB.
        value = (value & SRRCTL_KEPT) | (record != nullptr ? record->DescriptorType : 0) << SRRCTL_TYPE_SHIFT |
                SRRCTL_DROP_ENABLE;
        _KelGemrixWrite(Handle, split, value);
        KelDebugPrint(MASK_SRRCTL, "Wrote 0x%08x to the SRRCTL%d\n", value, Queue);
    }
}

// Prepares one receive ring from scratch and discards whatever was waiting on it. The branches
// differ mainly in the order of the register writes, so a step should not be moved between them
// without knowing the MAC code it serves.
void _KelGemrixSetupReceiveStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_RX_QUEUE& Record, uint32_t Queue)
{
    if (Record.Ring == nullptr) {
        return;
    }
    KelDebugPrint(MASK_QUEUE, "_KelGemrixSetupReceiveStructuresPerQueue: Queue Number is %d\n", Queue);
    KelDebugPrint(MASK_QUEUE, "_KelGemrixSetupReceiveStructuresPerQueue: RxControl is %p\n", static_cast<void*>(&Record));
    KelDebugPrint(MASK_QUEUE, "_KelGemrixSetupReceiveStructuresPerQueue: Desc Type is %d\n", Record.DescriptorType);
    const uint32_t block = GemrixRxBlock(Queue);
    // These offsets are stored first because the head and tail writes below use them, as does the
    // head and tail method of counting received packets.
    Record.HeadRegister = block + GEMRIX_RING_HEAD;
    Record.TailRegister = block + GEMRIX_RING_TAIL;
    Record.ReadyCount = 0;
    const uint64_t code = Handle->MacType;
    // Advanced descriptors on these codes carry the buffer address in both 64-bit words; others
    // get a zero second word. As the done bit is bit 0 of that second word for advanced
    // descriptors, the address must be even or a fresh slot would look already received.
    const bool bothHalves = code >= KEL_GEMRIX_MAC_FEMAR && Record.DescriptorType == 1;
    for (uint32_t i = 0; i < Record.DescriptorCount && Record.BufferPhysical != nullptr; i++) {
        const uint64_t buffer = Record.BufferPhysical[i];
        KelDebugPrint(MASK_DESCRIPTOR, "Setup: setting desc %d buffer address to 0x%08x'%08x\n", i,
                      static_cast<uint32_t>(buffer >> 32), static_cast<uint32_t>(buffer));
        const uint64_t words[2] = {buffer, bothHalves ? buffer : 0};
        KelWriteDescriptor(words, static_cast<uint8_t*>(Record.Ring) + uint64_t{i} * GEMRIX_DESCRIPTOR_BYTES, 0, false);
        // The shadow copy is cleared with its descriptor, so Shadow must cover the whole ring
        // whenever BufferPhysical is present.
        std::memset(Record.Shadow + uint64_t{i} * GEMRIX_DESCRIPTOR_BYTES, 0, GEMRIX_DESCRIPTOR_BYTES);
    }
    const bool vf = IsVirtualFunction(Handle);
    const auto headAndTail = [&](bool WriteTail) {
        _KelGemrixWrite(Handle, Record.HeadRegister, 0);
        if (WriteTail) {
            // The tail stops one short of the ring size, because equal head and tail would mean
            // the device has no descriptors. A ring of 256 gets tail 255, so DescriptorCount must
            // not be zero.
            _KelGemrixWrite(Handle, Record.TailRegister, Record.DescriptorCount - 1);
        }
    };
    // Here the queue and receiver are enabled before the tail is written. The tail hands the
    // descriptors to the device, so it comes last, once address, length and buffer size are in
    // place.
    if (code >= KEL_GEMRIX_MAC_FETRU) {
        WriteRing(Handle, block, Record.RingPhysical, Record.DescriptorCount);
        EnableQueue(Handle, Queue);
        _KelGemrixSetupReceiveControl(Handle, Queue);
        EnableReceiver(Handle);
        headAndTail(true);
    } else if (code >= KEL_GEMRIX_MAC_FEMAR) {
        // A virtual function skips both enables here, and its tail is not written in this branch
        // either.
        if (!vf) {
            EnableReceiver(Handle);
            EnableQueue(Handle, Queue);
        }
        _KelGemrixSetupReceiveControl(Handle, Queue);
        WriteRing(Handle, block, Record.RingPhysical, Record.DescriptorCount);
        headAndTail(!vf);
    } else if (code >= KEL_GEMRIX_MAC_DAPRO) {
        SetExtendedStatus(Handle);
        // Bits 10 and 11 are cleared before the shared receive control step, which works from a
        // fresh read of the register and so keeps them clear.
        _KelGemrixClearBits(Handle, GEMRIX_REG_RCTL, RCTL_BITS_10_11);
        _KelGemrixSetupReceiveControl(Handle, Queue);
        WriteRing(Handle, block, Record.RingPhysical, Record.DescriptorCount);
        headAndTail(!vf);
    } else {
        WriteRing(Handle, block, Record.RingPhysical, Record.DescriptorCount);
        headAndTail(!vf);
        if (code == KEL_GEMRIX_MAC_BOGUN) {
            for (const uint32_t offset : {0x2900u, 0x2904u, 0x2908u, 0x2910u, 0x2918u}) {
                _KelGemrixWrite(Handle, offset, 0);
            }
        }
    }
    // Matches the head register, which every branch has just set to 0, so the software looks first
    // at the slot the device fills first.
    Record.NextToCheck = 0;
}

// Resets one transmit ring to empty. Memory, software indexes and registers must agree afterwards:
// all descriptors are free and both head and tail are 0, which gives the device nothing to send.
void _KelGemrixSetupTransmitStructuresPerQueue(KEL_ADAPTER_HANDLE Handle, KEL_GEMRIX_TX_QUEUE& Record, uint32_t Queue)
{
    if (Record.Ring == nullptr) {
        return;
    }
    KelKMemset(Record.Ring, 0, Record.DescriptorCount * GEMRIX_DESCRIPTOR_BYTES);
    Record.Cleared = 0;
    Record.NextToUse = 0;
    Record.FreeCount = Record.DescriptorCount;
    if (Record.BufferIndex != nullptr) {
        // Marks every slot as holding no buffer, so that entries from an earlier use of the ring
        // are not taken for packets in flight.
        std::fill_n(Record.BufferIndex, Record.DescriptorCount, GEMRIX_NO_BUFFER);
    }
    const uint32_t block = GemrixTxBlock(Queue);
    WriteRing(Handle, block, Record.RingPhysical, Record.DescriptorCount);
    // On this code the head and tail offsets are fixed and do not depend on Queue, while base and
    // length still go through the block address.
    const bool oldest = Handle->MacType == KEL_GEMRIX_MAC_BOGUN;
    Record.HeadRegister = oldest ? 0x0430 : block + GEMRIX_RING_HEAD;
    Record.TailRegister = oldest ? 0x0438 : block + GEMRIX_RING_TAIL;
    _KelGemrixWrite(Handle, Record.HeadRegister, 0);
    _KelGemrixWrite(Handle, Record.TailRegister, 0);
    if (Handle->MacType >= KEL_GEMRIX_MAC_FEMAR && Handle->CurrentResourceMethod == GEMRIX_METHOD_HEAD_WRITE_BACK &&
        Record.HeadWriteBack != nullptr) {
        KelDebugPrint(8, "Turning on head write-back feature.\n");
        // Bit 0 of the low half turns the feature on and the rest is the address, so the
        // write-back location must be aligned to leave that bit free.
        const uint32_t low = static_cast<uint32_t>(Record.HeadWriteBackPhysical) | 1;
        const uint32_t high = static_cast<uint32_t>(Record.HeadWriteBackPhysical >> 32);
        _KelGemrixWrite(Handle, block + GEMRIX_RING_HEAD_WB_LOW, low);
        _KelGemrixWrite(Handle, block + GEMRIX_RING_HEAD_WB_HIGH, high);
        KelDebugPrint(8, "Wrote 0x%X to TDWBAL\n", low);
        KelDebugPrint(8, "Wrote 0x%X to TDWBAH\n", high);
        // The first four bytes are cleared so that a reader sees head 0, matching the register,
        // until the device writes its first value.
        KelKMemset(Record.HeadWriteBack, 0, 4);
    }
}

void _KelGemrixSetupReceiveStructures(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    // The null checks sit in the loop condition, so a missing interface or queue array means no
    // work instead of an error.
    for (uint32_t queue = 0; context != nullptr && context->RxQueues != nullptr && queue < context->RxQueueCount;
         queue++) {
        _KelGemrixSetupReceiveStructuresPerQueue(Handle, context->RxQueues[queue].Rx, queue);
    }
}

void _KelGemrixSetupTransmitStructures(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    for (uint32_t queue = 0; context != nullptr && context->TxQueues != nullptr && queue < context->TxQueueCount;
         queue++) {
        _KelGemrixSetupTransmitStructuresPerQueue(Handle, context->TxQueues[queue].Tx, queue);
    }
}

// Always returns KEL_SUCCESS, also when no queue had a ring to set up, so the result does not
// prove that anything is running.
KEL_STATUS _KelGemrixSetupTransmitAndReceiveStructures(KEL_ADAPTER_HANDLE Handle)
{
    _KelGemrixSetupReceiveStructures(Handle);
    _KelGemrixSetupTransmitStructures(Handle);
    return KEL_SUCCESS;
}

void _KelGemrixSetTransmitDefaults(KEL_ADAPTER_HANDLE Handle)
{
    const uint64_t code = Handle->MacType;
    uint32_t control = _KelGemrixRead(Handle, GEMRIX_REG_TCTL);
    if (code == KEL_GEMRIX_MAC_VELDA || code == KEL_GEMRIX_MAC_VELDA_B) {
        // The same bits as the default below plus bit 28. They are ORed in, so what the register
        // already held stays set.
        control |= 0x1003F0F8;
    } else if (code == KEL_GEMRIX_MAC_JESKO) {
        // Bits 18 and 19 are cleared first, since the ORed value does not reach them and old
        // contents would remain.
        control = (control & ~(3u << 18)) | 0x3F0F8;
    } else {
        control |= 0x3F0F8;
    }
    _KelGemrixWrite(Handle, GEMRIX_REG_TCTL, control);
    // The media type is asked for only from MAC code 3 upwards, where it changes just the lowest
    // part of the value: 8 for type 0, 9 for any other.
    const uint32_t gap = code < 3 ? 0x00A0080A : KelGetMediaType(Handle) != 0 ? 0x00602009 : 0x00602008;
    _KelGemrixWrite(Handle, REG_TIPG, gap);
}

// Covers queue 0 only; other queues get their split control when their own ring is set up.
void _KelGemrixSetReceiveDefaults(KEL_ADAPTER_HANDLE Handle) { _KelGemrixSetupReceiveControl(Handle, 0); }

// Mode 1 gives receive the minimum, Mode 2 gives it all but 8 KiB, and any other value uses the
// table. FPGA platforms, codes above KEL_GEMRIX_MAC_FEMAR and a missing interface skip the write,
// as does table mode on KEL_GEMRIX_MAC_BOKEM without an I/O port base.
KEL_STATUS _KelGemrixSetPacketBufferAllocation(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const uint64_t code = Handle->MacType;
    if (context != nullptr && !context->Hardware.mac.fpga_platform && code <= KEL_GEMRIX_MAC_FEMAR) {
        if (Mode == 1) {
            KelDebugPrint(MASK_PBA, "Setting PBA to 0x%08x RX Min\n", PBA_RX_MIN);
            _KelGemrixWrite(Handle, REG_PBA, PBA_RX_MIN);
        } else if (Mode == 2) {
            const uint32_t size = KelGetFifoSize(Handle);
            KelDebugPrint(MASK_PBA, "Part has a 0x%08x sized FIFO\n", size);
            if (size != 0) {
                // The FIFO size is in bytes: 65536 gives 64 - 8 = 56 KiB for receive. The
                // arithmetic is unsigned, so a nonzero size has to be at least 8 KiB.
                _KelGemrixWrite(Handle, REG_PBA, size / 1024 - PBA_RESERVED);
                KelDebugPrint(MASK_PBA, "Setting PBA to 0x%08x RX Max\n", size / 1024 - PBA_RESERVED);
            } else {
                KelDebugPrint(MASK_PBA, "ERROR: FIFO Size not set in _KelGemrixGetFifoSize, not changing PBA\n");
            }
        } else if (!(code == KEL_GEMRIX_MAC_BOKEM && Handle->IoPortBase == 0)) {
            const auto row = std::find_if(std::begin(PBA_TABLE), std::end(PBA_TABLE),
                                          [&](const PBA_ROW& R) { return code >= R.First && code <= R.Last; });
            if (row == std::end(PBA_TABLE)) {
                KelDebugPrint(MASK_PBA, "PBA no match for mactype, leaving at default.\n");
            } else {
                if (row->EarlyThreshold) {
                    _KelGemrixWrite(Handle, REG_ERT, ERT_VALUE);
                }
                _KelGemrixWrite(Handle, REG_PBA, row->ReceiveKiB);
                KelDebugPrint(MASK_PBA, row->Message);
            }
        }
    }
    // Runs on every path, even when no split was written, so MaxPacketSize reflects what the
    // device holds now.
    _KelGemrixComputeMaxPacketSize(Handle);
    return KEL_SUCCESS;
}

// Two results come out of this: the handle's MaxPacketSize is narrowed step by step, while the
// return value is only the first limit, the smaller of 16367 and the largest DMA allocation.
uint32_t _KelGemrixComputeMaxPacketSize(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t limit = std::min(LARGEST_PACKET, KelGetMaxDmaAllocationSize());
    Handle->MaxPacketSize = limit;
    const uint64_t code = Handle->MacType;
    const bool older = code >= KEL_GEMRIX_MAC_VELDA && code <= KEL_GEMRIX_MAC_TRUB_G9;
    if (code < KEL_GEMRIX_MAC_FESPO) {
        const uint32_t pba = _KelGemrixRead(Handle, REG_PBA);
        // The register holds receive KiB in its low half and transmit KiB in its high half:
        // 0x00180028 gives 40960 and 24576 bytes.
        const uint32_t receive = static_cast<uint16_t>((pba & 0xFFFF) * 1024);
        const uint32_t transmit = static_cast<uint16_t>((pba >> 16) * 1024);
        KelDebugPrint(MASK_PBA, "RxPba is 0x%x, TxPba is 0x%x\n", receive, transmit);
        // With an early threshold set, only the transmit part limits the packet. A split of 6 KiB
        // receive and 18 KiB transmit then allows 18432 bytes; without the threshold the limit is
        // 6144, less 17, or 6127.
        const bool early = older && (_KelGemrixRead(Handle, REG_ERT) & ERT_MASK) != 0;
        const uint32_t bufferLimit = early ? transmit : std::min(receive, transmit);
        if (Handle->MaxPacketSize > bufferLimit) {
            // 17 bytes of the part stay unused; a part that small takes no packet at all.
            Handle->MaxPacketSize = bufferLimit > PBA_UNUSED ? bufferLimit - PBA_UNUSED : 0;
        }
    }
    // Applied after the split, so it can only lower the value: 10223 from a 10 KiB part becomes
    // 9216.
    if (code >= KEL_GEMRIX_MAC_VELDA) {
        Handle->MaxPacketSize = std::min(Handle->MaxPacketSize, JUMBO_LIMIT);
    }
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    // The tightest cap comes last and holds whatever the split allowed.
    if (older && context != nullptr && context->Hardware.phy.type == gemra_phy_yalt) {
        Handle->MaxPacketSize = std::min(Handle->MaxPacketSize, YALT_LIMIT);
    }
    return limit;
}

// Recomputes on each call, so it also refreshes the handle's MaxPacketSize; the pointer must not
// be null.
KEL_STATUS _KelGemrixGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize)
{
    *MaxPacketSize = _KelGemrixComputeMaxPacketSize(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixEnableInterrupts(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    const uint64_t code = Handle->MacType;
    if (Enable) {
        _KelGemrixWrite(Handle, REG_IMS, 0xFFFFFFFF);
        return KEL_SUCCESS;
    }
    // Writing a one here masks that interrupt. KEL_GEMRIX_MAC_BOGUN leaves bit 3 out of the write,
    // so that cause keeps its present mask state.
    _KelGemrixWrite(Handle, REG_IMC, code == KEL_GEMRIX_MAC_BOGUN ? 0xFFFFFFF7 : 0xFFFFFFFF);
    // Newer codes have further masks beside the main one. The vector mask width follows the code:
    // 10 bits here, 5 on KEL_GEMRIX_MAC_DASOL, which has no extended mask write, and 25 from
    // KEL_GEMRIX_MAC_FESPO on.
    if (code == KEL_GEMRIX_MAC_FEMAR) {
        _KelGemrixWrite(Handle, REG_EIMC, 0xFFFFFFFF);
        _KelGemrixWrite(Handle, REG_VECTOR_MASK, 0x3FF);
    } else if (code == KEL_GEMRIX_MAC_DASOL) {
        _KelGemrixWrite(Handle, REG_VECTOR_MASK, 0x1F);
    } else if (code >= KEL_GEMRIX_MAC_FESPO) {
        _KelGemrixWrite(Handle, REG_EIMC, 0xFFFFFFFF);
        _KelGemrixWrite(Handle, REG_VECTOR_MASK, 0x1FFFFFF);
    }
    return KEL_SUCCESS;
}

// Returns the mask by MAC code alone; the second argument is ignored. The order of the tests
// matters: the exact codes and those above KEL_GEMRIX_MAC_KAVSI are settled first, so the last
// line gives 25 bits only from KEL_GEMRIX_MAC_FESPO to KEL_GEMRIX_MAC_KAVSI, and 0 below.
uint32_t _KelGemrixGetExtendedInterruptMask(KEL_ADAPTER_HANDLE Handle, uint64_t)
{
    const uint64_t code = Handle->MacType;
    if (code == KEL_GEMRIX_MAC_FEMAR) {
        return 0xC0000F0F;
    }
    if (code == KEL_GEMRIX_MAC_DASOL || code > KEL_GEMRIX_MAC_KAVSI) {
        return 0x1F;
    }
    return code < KEL_GEMRIX_MAC_FESPO ? 0 : 0x1FFFFFF;
}

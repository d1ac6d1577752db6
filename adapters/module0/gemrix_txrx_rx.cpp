// Module 0's receive path: taking a packet off a receive ring with the flags the hardware
// reported, counting the packets waiting, and the receive-side switches the tests turn
// (queue enable states, promiscuous modes, bad packets, VLAN filtering, queue pools, the
// two-traffic-class mode).
#include <algorithm>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/keltxpool.h"

namespace {

// Each receive call copies the descriptor at the queue record's NextToCheck into a local array,
// decodes it by the record's descriptor type, copies the packet out and then hands the slot back.
// The counting call either walks the same ring from the same index without consuming anything, or
// compares the head and tail registers, as the engine's resource method says. Both depend on a
// ring that has already been set up, because the ring memory, the index and the register offsets
// come from the queue record. The switches work directly on device registers, and the MAC code
// often decides which register or bit applies.
constexpr uint32_t MASK_RECEIVE = 0x20;
// Bit 0 of the flags word. Bits 1-7 hold error classes and bits 12-14 the link encryption result.
// The upper half depends on the descriptor type: a legacy descriptor puts the VLAN tag in bits
// 16-31, while an advanced one uses bits 16-18 for IPsec, 20-22 for a packet type field and 23-26
// for the RSS type.
constexpr uint32_t FLAG_EOP = 1;
constexpr uint32_t LEGACY_DONE = 1u << 0;
constexpr uint32_t LEGACY_EOP = 1u << 1;
constexpr uint32_t LEGACY_VLAN = 1u << 3;
constexpr uint32_t RCTL_STORE_BAD = 1u << 2;
// Bits 3, 4 and 15 together, 0x8018, so that one mask clears all three modes before the requested
// ones are set.
constexpr uint32_t RCTL_PROMISCUOUS = (1u << 3) | (1u << 4) | (1u << 15);
constexpr uint32_t RCTL_VLAN_FILTER = 1u << 18;
constexpr uint32_t RCTL_CFI_ENABLE = 1u << 19;
constexpr uint32_t CTRL_VLAN_MODE = 1u << 30;
constexpr uint32_t VFTA = 0x5600;
// 128 words of 32 bits give one bit for each of the 4096 VLAN ids.
constexpr uint32_t VFTA_WORDS = 128;

// The two-traffic-class mode of the SR-IOV parent: the packet buffers split in two (20 KiB
// transmit and 32 KiB receive halves, each half's size in KiB in the low and high fields),
// the class bit of the extended control and of the multiple-queue control, and each
// class's first queue.
constexpr uint32_t MASK_FIFO = 0x18;
constexpr uint32_t DCB_CLASSES = 2;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t CTRL_EXT_CLASSES = 1u << 29;
constexpr uint32_t REG_TX_FIFO_SPLIT = 0x3404;
// Covers both halves' size fields, so the old sizes are cleared before the new ones are ORed in.
constexpr uint32_t TX_FIFO_FIELDS = 0x003F003F;
constexpr uint32_t TX_FIFO_HALF_KIB = 20;
constexpr uint32_t REG_RX_FIFO_SPLIT = 0x2404;
constexpr uint32_t RX_FIFO_FIELDS = 0x007F007F;
constexpr uint32_t RX_FIFO_HALF_KIB = 32;
constexpr uint32_t MRQC_CLASSES = 1u << 0;
constexpr uint32_t CLASS_QUEUES[DCB_CLASSES] = {0, 8};

// The error classes of the flags word (bits 1-7), by descriptor bit in order.
constexpr uint8_t LEGACY_ERROR_BITS[] = {0, 1, 2, 4, 5, 6, 7};
constexpr uint8_t ADVANCED_ERROR_BITS[] = {24, 25, 26, 28, 29, 30, 31};  // of the third dword

// Packs seven scattered error bits into bits 1-7 by their position in the table, not by their own
// number. Legacy error 0x01 is entry 0 and gives flag 0x02; legacy error 0x20 is entry 4 and gives
// 0x20. Legacy bit 3 and advanced bit 27 are in neither table, so they are never reported as
// errors.
uint32_t ErrorClasses(uint32_t Errors, const uint8_t (&Bits)[7])
{
    uint32_t flags = 0;
    for (uint32_t i = 0; i < 7; i++) {
        if ((Errors >> Bits[i] & 1) != 0) {
            flags |= 1u << (i + 1);
        }
    }
    return flags;
}

// Both ends are inclusive. The ranges rely on the numeric order of the MAC codes, so a new code
// placed between two old ones joins every range around it.
bool CodeIn(KEL_ADAPTER_HANDLE Handle, uint64_t First, uint64_t Last)
{
    return Handle->MacType >= First && Handle->MacType <= Last;
}

uint8_t* SlotOf(KEL_GEMRIX_RX_QUEUE& Record, uint32_t Index)
{
    // The index is widened to 64 bits before the multiplication. It is not checked here, so
    // callers must keep it below the record's DescriptorCount.
    return static_cast<uint8_t*>(Record.Ring) + uint64_t{Index} * GEMRIX_DESCRIPTOR_BYTES;
}

// The advanced descriptor's security result: IPsec on MAC code 64, else link encryption.
uint32_t SecurityFlags(KEL_ADAPTER_HANDLE Handle, const uint32_t (&D)[4])
{
    const bool processed64 = (D[2] >> 17 & 1) != 0;  // bit 81
    const uint32_t code91 = D[2] >> 27 & 1;
    const uint32_t code92 = D[2] >> 28 & 1;
    // The two result bits scale the base: none gives base, bit 91 gives base * 2 and bit 92 gives
    // base * 4, with bit 91 winning when both are set. An IPsec packet with only bit 92 set
    // therefore yields 0x40000, and a link encryption packet 0x4000.
    if (Handle->MacType == KEL_GEMRIX_MAC_FESPO && processed64) {
        const bool ipsec = (D[0] >> 12 & 3) != 0;
        const uint32_t base = ipsec ? 0x10000 : 0x1000;
        return code91 != 0 ? base * 2 : code92 != 0 ? base * 4 : base;
    }
    if ((CodeIn(Handle, KEL_GEMRIX_MAC_VELDA_C, KEL_GEMRIX_MAC_TRUB_SKEL) ||
         CodeIn(Handle, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9)) &&
        (D[0] >> 24 & 1) != 0) {
        // These codes report in the first dword instead. Bit 24 says the packet was processed,
        // then bit 29 is tested before bit 30, giving the same 0x1000, 0x2000 and 0x4000 values as
        // the link encryption case above.
        return (D[0] >> 29 & 1) != 0 ? 0x2000 : (D[0] >> 30 & 1) != 0 ? 0x4000 : 0x1000;
    }
    return 0;
}

}  // namespace

// Consumes one packet from the queue. Size is the buffer's capacity on entry and the number of
// bytes copied on return. Buffer, Size, Flags and Descriptor may each be null. With no buffer or a
// zero size the packet is still taken off the ring, but nothing is copied and Size is left alone.
KEL_STATUS KelGemrixReceiveDataAndDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                             uint32_t* Flags, void* Descriptor)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_RX_QUEUE* record = _KelGemrixRxQueue(context, Queue);
    if (record == nullptr || record->Ring == nullptr || record->Buffers == nullptr) {
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    const uint32_t index = record->NextToCheck;
    uint32_t d[4] = {};
    // All decoding below uses this one copy, so the done bit, length and errors come from the same
    // read even if the device writes the slot meanwhile.
    KelReadDescriptor(SlotOf(*record, index), d, 0, false);
    bool done = false;
    uint32_t length = 0;
    if (record->DescriptorType == 0) {
        // Legacy layout: the length is the low half of the third dword; the fourth holds status in
        // bits 0-7, errors in bits 8-15 and the VLAN tag in bits 16-31.
        const uint32_t status = d[3] & 0xFF;
        done = (status & LEGACY_DONE) != 0;
        length = d[2] & 0xFFFF;
        if (Flags != nullptr && (status & LEGACY_EOP) != 0) {
            const uint32_t errors = d[3] >> 8 & 0xFF;
            KelDebugPrint(MASK_RECEIVE, "Legacy Descriptor Rx Error byte = 0x%08x\n", errors);
            *Flags = FLAG_EOP | ErrorClasses(errors, LEGACY_ERROR_BITS);
            if ((status & LEGACY_VLAN) != 0) {
                // The tag takes the upper half of the flags word: tag 0x0064 becomes 0x00640000.
                const uint32_t tag = d[3] >> 16;
                *Flags |= tag << 16;
                KelDebugPrint(MASK_RECEIVE, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
            }
        }
    } else {
        // Advanced layout: done is bit 0 and end of packet bit 1 of the third dword, which also
        // carries the errors in its top byte. The length is the low half of the fourth dword.
        done = (d[2] & 1) != 0;
        length = d[3] & 0xFFFF;
        if (Flags != nullptr) {
            if ((d[2] & 2) != 0) {
                *Flags = FLAG_EOP | ErrorClasses(d[2], ADVANCED_ERROR_BITS);
            } else if (Handle->MacType < KEL_GEMRIX_MAC_FEMAR) {
                *Flags = 0;
            }
            if ((*Flags & FLAG_EOP) != 0) {
                *Flags |= SecurityFlags(Handle, d);
                // Bits 4-6 of the first dword move to flag bits 20-22, but only when bit 15 is
                // set. A first dword of 0x8010 gives 0x00100000.
                if (Handle->MacType == KEL_GEMRIX_MAC_FESPO && (d[0] >> 15 & 1) != 0) {
                    *Flags |= (d[0] >> 4 & 7) << 20;
                }
                // A nonzero RSS type moves to flag bits 23-26, so type 2 gives 0x01000000. With
                // type 0 the second dword is not taken as a hash and LastRssHash keeps its earlier
                // value.
                if (Handle->MacType >= KEL_GEMRIX_MAC_FETRU && (d[0] & 0xF) != 0) {
                    *Flags |= (d[0] & 0xF) << 23;
                    Handle->LastRssHash = d[1];  // the RSS test compares it with its own hash
                }
            }
        }
    }
    // Nothing is consumed on this path, so the next call looks at the same slot again. Flags may
    // already have been written by then, so its contents count only when the call returns
    // KEL_SUCCESS.
    if (!done) {
        const bool legacy = record->DescriptorType == 0;
        KelDebugPrint(MASK_RECEIVE, "KelGemrixReceiveDataAndDescriptor: Resource not available\n");
        KelDebugPrint(MASK_RECEIVE, "Descriptor:\n");
        KelDebugPrint(MASK_RECEIVE, "  Buffer Address: %08X'%08X\n", d[1], d[0]);
        KelDebugPrint(MASK_RECEIVE, "  Length: 0x%X\n", length);
        KelDebugPrint(MASK_RECEIVE, "  Status: 0x%X\n", legacy ? d[3] & 0xFF : 0);
        KelDebugPrint(MASK_RECEIVE, "  Errors: 0x%X\n", legacy ? d[3] >> 8 & 0xFF : 0);
        KelDebugPrint(MASK_RECEIVE, "Descriptor V-Address: %p\n", static_cast<void*>(SlotOf(*record, index)));
        KelDebugPrint(MASK_RECEIVE, "Descriptor Physical:  %08lX\n",
                      static_cast<unsigned long>(record->RingPhysical + uint64_t{index} * GEMRIX_DESCRIPTOR_BYTES));
        return KEL_STATUS_GEMRIX_NO_RESOURCE;
    }
    if (Buffer != nullptr && Size != nullptr && *Size != 0) {
        // The length comes from the device: the copy never reads past the receive buffer.
        const uint32_t copied = std::min({*Size, length, _KelGemrixBufferSize()});
        // Copies the smallest of the caller's capacity, the reported length and the receive buffer
        // size. A 60-byte packet with a capacity of 1514 copies 60 bytes; a 1514-byte packet with
        // a capacity of 100 is cut to 100, and the rest is lost once the slot is returned.
        KelKtoUMemcpy(Buffer, record->Buffers[index], copied);
        *Size = copied;
        const uint64_t physical = record->BufferPhysical[index];
        KelDebugPrint(MASK_RECEIVE, "%d) Length of packet = %d\n", index, copied);
        KelDebugPrint(MASK_RECEIVE, "%d) Buffer Address: %08X'%08X\n", index, static_cast<uint32_t>(physical >> 32),
                      static_cast<uint32_t>(physical));
        KelDebugPrint(MASK_RECEIVE, "%d) RX Ctrls Buffer Address: %08X'%08X\n", index, d[1], d[0]);
    }
    if (Descriptor != nullptr) {
        // Copies the four dwords as read, so the caller's memory must hold 16 bytes.
        std::memcpy(Descriptor, d, sizeof(d));
    }
    // The slot goes back only after packet and descriptor have been copied, because the device may
    // reuse the buffer once it owns the slot again.
    _KelGemrixReturnRxDescriptor(Handle, *record, index);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReceiveData(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                 uint32_t* Flags)
{
    return KelGemrixReceiveDataAndDescriptor(Handle, Queue, Buffer, Size, Flags, nullptr);
}

// Counts without consuming: neither the ring nor NextToCheck changes, so calling it repeatedly
// between receives is harmless to the receive path.
KEL_STATUS _KelGemrixGetReceiveResourceCount(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_GEMRIX_RX_QUEUE* record = _KelGemrixRxQueue(context, Queue);
    if (record == nullptr || record->Ring == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t count = 0;
    if (context->Engine.RxResourceMethod == GEMRIX_METHOD_HEAD_TAIL) {
        const uint32_t head = _KelGemrixRead(Handle, record->HeadRegister);
        const uint32_t tail = _KelGemrixRead(Handle, record->TailRegister);
        // The unsigned subtraction may wrap, and adding the ring size brings it back. With 256
        // descriptors, head 4 and tail 250 give 4 - 250 + 256 = 10; head 10 and tail 5 give 5 with
        // no correction.
        count = head - tail + (tail >= head ? record->DescriptorCount : 0);
    } else {
        uint32_t index = record->NextToCheck;
        // The walk stops at the first slot that is not done, and after one full lap at the latest,
        // so a ring whose slots are all done cannot loop forever.
        for (uint32_t walked = 0; walked < record->DescriptorCount; walked++) {
            uint32_t d[4] = {};
            KelReadDescriptor(SlotOf(*record, index), d, 0, false);
            const bool done = record->DescriptorType == 0 ? (d[3] & LEGACY_DONE) != 0 : (d[2] & 1) != 0;
            if (!done) {
                break;
            }
            count++;
            index = index + 1 == record->DescriptorCount ? 0 : index + 1;
        }
    }
    // The record's ReadyCount is refreshed before Count is checked, so a null Count still updates
    // it even though the call returns KEL_INVALID_PARAMETER.
    record->ReadyCount = count;
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Count = count;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetReceiveResourceCountOnCurrentQueue(KEL_ADAPTER_HANDLE Handle, uint32_t* Count)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelGemrixGetReceiveResourceCount(Handle, context->CurrentRxQueue, Count);
}

KEL_STATUS _KelGemrixDisableRxQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    // Codes up to KEL_GEMRIX_MAC_TRUB_G9 are refused along with an unknown queue or a missing
    // interface, so no register is touched for them.
    if (context == nullptr || Queue >= context->RxQueueCount || Handle->MacType <= KEL_GEMRIX_MAC_TRUB_G9) {
        return KEL_INVALID_PARAMETER;
    }
    // The first four queues take their address from GemrixRxBlock, later ones from a linear layout
    // with a 0x40 stride: queue 5 is at 0xC028 + 0x140 = 0xC168.
    _KelGemrixClearBits(Handle, Queue < 4 ? GemrixRxBlock(Queue) + GEMRIX_RING_CONTROL : 0xC028 + 0x40 * Queue,
                        GEMRIX_RING_ENABLE);
    return KEL_SUCCESS;
}

// Answers from the device, not from the queue records, and does not check Queue against the queue
// count. Codes without a per-queue enable bit in this method report queue 0 as enabled and the
// others as disabled.
bool _KelGemrixIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit)
{
    const uint64_t code = Handle->MacType;
    if (Transmit) {
        if (code >= KEL_GEMRIX_MAC_FEMAR) {
            const uint32_t control = Queue < 4 ? GemrixTxBlock(Queue) + GEMRIX_RING_CONTROL : 0xE028 + 0x40 * Queue;
            return (_KelGemrixRead(Handle, control) & GEMRIX_RING_ENABLE) != 0;
        }
        if (code >= KEL_GEMRIX_MAC_VELDA) {
            // The queues here are 0x100 apart, so queue 1 is read at 0x3940; bit 10 is the enable.
            return (_KelGemrixRead(Handle, 0x3840 + 0x100 * Queue) & (1u << 10)) != 0;
        }
        return Queue == 0;
    }
    if (code >= KEL_GEMRIX_MAC_FEMAR) {
        const uint32_t control = Queue < 4 ? GemrixRxBlock(Queue) + GEMRIX_RING_CONTROL : 0xC028 + 0x40 * Queue;
        return (_KelGemrixRead(Handle, control) & GEMRIX_RING_ENABLE) != 0;
    }
    if (code == KEL_GEMRIX_MAC_VELDA_C) {
        // There is no separate bit for each queue here: any queue above 0 counts as enabled when
        // either of the two low multiple-queue bits is set.
        return Queue == 0 || (_KelGemrixRead(Handle, GEMRIX_REG_MRQC) & 3) != 0;
    }
    return Queue == 0;
}

KEL_STATUS _KelGemrixSetPromiscuousMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    // Clearing all three bits first makes Mode the complete new state: a mode not asked for is
    // turned off. Mode 5 sets bits 3 and 15, Mode 0 turns everything off, and Mode bits above 2
    // are ignored.
    uint32_t control = _KelGemrixRead(Handle, GEMRIX_REG_RCTL) & ~RCTL_PROMISCUOUS;
    control |= (Mode & 1) != 0 ? 1u << 3 : 0;
    control |= (Mode & 2) != 0 ? 1u << 4 : 0;
    control |= (Mode & 4) != 0 ? 1u << 15 : 0;
    _KelGemrixWrite(Handle, GEMRIX_REG_RCTL, control);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetStoreBadPackets(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    (Enable ? _KelGemrixSetBits : _KelGemrixClearBits)(Handle, GEMRIX_REG_RCTL, RCTL_STORE_BAD);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetupVlanFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // On these codes only the VLAN mode bit of the control register changes; the receive control
    // and the filter table are left as they are.
    const bool older = CodeIn(Handle, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9);
    uint32_t control = _KelGemrixRead(Handle, 0x0000);
    control = Enable ? control | CTRL_VLAN_MODE : control & ~CTRL_VLAN_MODE;
    uint32_t receive = _KelGemrixRead(Handle, GEMRIX_REG_RCTL);
    if (!older) {
        // Enabling also clears the CFI bit. Disabling removes only the filter bit and does not
        // bring CFI back.
        receive = Enable ? (receive | RCTL_VLAN_FILTER) & ~RCTL_CFI_ENABLE : receive & ~RCTL_VLAN_FILTER;
    }
    _KelGemrixWrite(Handle, 0x0000, control);
    if (older) {
        return KEL_SUCCESS;
    }
    _KelGemrixWrite(Handle, GEMRIX_REG_RCTL, receive);
    gemra_hw& hw = context->Hardware;
    if (Enable) {
        // Every id is accepted first, then two words are overwritten, so the order matters. Word 1
        // set to zero rejects ids 32-63, and the last word, 0xAAAAAAAA, accepts only the odd ids
        // from 4065 to 4095. Tests thus have both passing and filtered ids.
        for (uint32_t i = 0; i < VFTA_WORDS; i++) {
            gemra_write_vfta_generic(&hw, i, 0xFFFFFFFF);
        }
        gemra_write_vfta_generic(&hw, 1, 0);
        gemra_write_vfta_generic(&hw, VFTA_WORDS - 1, 0xAAAAAAAA);
    } else {
        gemra_clear_vfta(&hw);
    }
    return KEL_SUCCESS;
}

bool _KelGemrixIsVlanFilterEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t VlanId)
{
    if (CodeIn(Handle, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9)) {
        return true;
    }
    // The id splits into a word and a bit: id 100 is word 3, at 0x560C, bit 4. The modulo keeps
    // ids above 4095 inside the table.
    uint32_t offset = VFTA + 4 * ((VlanId / 32) % VFTA_WORDS);
    if (Handle->MacType < 2) {
        offset = _KelGemrixTranslateLegacyRegister(offset);
    }
    return (_KelGemrixRead(Handle, offset) >> (VlanId & 31) & 1) != 0;
}

// Fills in a fixed layout by MAC code; each output pointer may be null. Codes not named get a
// single pool with a single queue, so callers need no special case for them.
KEL_STATUS _KelGemrixGetQueuePoolLayout(KEL_ADAPTER_HANDLE Handle, uint32_t* Pools, uint32_t* QueuesPerPool,
                                        uint8_t* Stepping)
{
    struct LAYOUT {
        uint32_t Pools;
        uint32_t Queues;
        uint8_t Stepping;
    };
    const uint64_t code = Handle->MacType;
    const LAYOUT layout = code == KEL_GEMRIX_MAC_VELDA_C ? LAYOUT{2, 2, 0}
                          : code == KEL_GEMRIX_MAC_FESPO ? LAYOUT{8, 2, 0}
                          : code == KEL_GEMRIX_MAC_FEMAR ? LAYOUT{4, 1, 1}
                          : code == KEL_GEMRIX_MAC_FETRU || code == KEL_GEMRIX_MAC_KAVRO || code == KEL_GEMRIX_MAC_KAVSI
                              ? LAYOUT{8, 1, 1}
                              : LAYOUT{1, 1, 1};
    if (Pools != nullptr) {
        *Pools = layout.Pools;
    }
    if (QueuesPerPool != nullptr) {
        *QueuesPerPool = layout.Queues;
    }
    if (Stepping != nullptr) {
        *Stepping = layout.Stepping;
    }
    return KEL_SUCCESS;
}

// ClassCount is written as a 32-bit value before anything else, even when the mode is turned off
// or the MAC code has no such mode. KEL_SUCCESS therefore does not show that two classes are
// active.
KEL_STATUS _KelGemrixSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* ClassCount)
{
    if (ClassCount != nullptr) {
        *static_cast<uint32_t*>(ClassCount) = DCB_CLASSES;
    }
    if (!Enable || Handle->MacType != KEL_GEMRIX_MAC_FESPO) {
        _KelGemrixFreeAllReceiveResources(Handle);
        _KelGemrixSetCurrentTxQueue(Handle, 0);
        _KelGemrixSetCurrentRxQueue(Handle, 0);
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FIFO, "Setting TX FIFO size to 2 buffers of 20K\n");
    const uint32_t tx = _KelGemrixRead(Handle, REG_TX_FIFO_SPLIT) & ~TX_FIFO_FIELDS;
    // With both fields cleared, 20 in each half writes 0x00140014 there; the receive side below
    // writes 0x00200020. Other bits keep the values read.
    _KelGemrixWrite(Handle, REG_TX_FIFO_SPLIT, tx | TX_FIFO_HALF_KIB | TX_FIFO_HALF_KIB << 16);
    KelDebugPrint(MASK_FIFO, "Setting RX FIFO size to 2 buffers of 32K\n");
    const uint32_t rx = _KelGemrixRead(Handle, REG_RX_FIFO_SPLIT) & ~RX_FIFO_FIELDS;
    _KelGemrixWrite(Handle, REG_RX_FIFO_SPLIT, rx | RX_FIFO_HALF_KIB | RX_FIFO_HALF_KIB << 16);
    _KelGemrixSetBits(Handle, REG_CTRL_EXT, CTRL_EXT_CLASSES);
    _KelGemrixSetBits(Handle, GEMRIX_REG_MRQC, MRQC_CLASSES);
    // The advanced descriptor type is chosen before the loop selects the class queues. The loop
    // visits queue 0 and then queue 8, so queue 8 is the last one selected.
    _KelGemrixSetTxDescriptorType(Handle, 1);
    _KelGemrixSetRxDescriptorType(Handle, 1);
    KEL_STATUS status = KEL_SUCCESS;
    for (const uint32_t queue : CLASS_QUEUES) {
        _KelGemrixSetCurrentTxQueue(Handle, queue);
        status = _KelGemrixSetCurrentRxQueue(Handle, queue);
    }
    return status;
}

// Module 5's diagnostic receive side: the count of completed descriptors, frames taken one
// at a time with their flags (status and error bits, VLAN tags, RSS hash, packet type),
// LLDP frames passed over, and the re-arming of a used descriptor.
#include <algorithm>
#include <cstring>

#include "adapters/module5/qorv_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_RX = 0x20;
constexpr uint32_t INTERRUPT_REENABLE = 0x19;
constexpr uint32_t LLDP_TRIES = 5;
constexpr uint16_t ETHERTYPE_LLDP = 0x88CC;

// Status word S of the write-back (bytes 8-15).
constexpr uint64_t RX_DONE = 1u << 0;
constexpr uint64_t RX_EOP = 1u << 1;
constexpr uint64_t RX_TAG1 = 1u << 2;
constexpr uint32_t RX_FILTER_SHIFT = 12;
constexpr uint64_t RX_FILTER_RSS = 3;
constexpr uint32_t RX_PTYPE_SHIFT = 30;
constexpr uint32_t RX_LENGTH_SHIFT = 38;
constexpr uint64_t RX_LENGTH_MASK = 0x3FFF;
constexpr uint32_t FLAG_EOP = 0x0001;

// Error bits of S and the receive flags they give.
struct ERROR_FLAG {
    uint32_t Bit;
    uint32_t Flag;
};
constexpr ERROR_FLAG ERROR_FLAGS[] = {
    {19, 0x1000}, {20, 0x2000}, {21, 0x4000}, {22, 0x0040}, {23, 0x0020}, {24, 0x8000},
};

struct PTYPE_FLAG {
    uint32_t Type;
    uint32_t Flag;
};
constexpr PTYPE_FLAG PTYPE_FLAGS[] = {{23, 0x1000000}, {26, 0x0800000}, {89, 0x2800000}, {92, 0x1800000}};
constexpr uint32_t PTYPE_OTHER = 0x7800000;

struct WRITE_BACK {
    uint8_t Bytes[32];
    uint32_t Dword(size_t At) const
    {
        uint32_t value = 0;
        std::memcpy(&value, Bytes + At, sizeof(value));
        return value;
    }
    uint64_t Status() const
    {
        uint64_t value = 0;
        std::memcpy(&value, Bytes + 8, sizeof(value));
        return value;
    }
};

uint32_t SlotsOf(const qorv_rx_queue_control& Control) { return Control.descriptor_type == 1 ? 2 : 1; }
uint32_t DescriptorsOf(const qorv_rx_queue_control& Control) { return Control.count / SlotsOf(Control); }
uint32_t BytesOf(const qorv_rx_queue_control& Control) { return SlotsOf(Control) * QORV_DESCRIPTOR_SIZE; }

WRITE_BACK ReadDescriptor(const qorv_rx_queue_control& Control, uint32_t Index)
{
    WRITE_BACK wb{};
    KelKtoUMemcpy(wb.Bytes, static_cast<const uint8_t*>(Control.ring) + size_t{Index} * BytesOf(Control),
                  BytesOf(Control));
    return wb;
}

uint32_t FlagsOf(const qorv_rx_queue_control& Control, const WRITE_BACK& Wb, uint32_t* RssHash)
{
    const uint64_t s = Wb.Status();
    if ((s & RX_EOP) == 0) {
        return 0;
    }
    uint32_t flags = FLAG_EOP;
    for (const ERROR_FLAG& error : ERROR_FLAGS) {
        if ((s >> error.Bit & 1) != 0) {
            flags |= error.Flag;
        }
    }
    if ((s & RX_TAG1) != 0) {
        const uint32_t tag = Wb.Dword(0) >> 16;
        flags = (flags & 0xFFFF) | tag << 16;
        KelDebugPrint(MASK_RX, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
    }
    if (Control.descriptor_type == 1 && (Wb.Bytes[16] & 1) != 0) {
        const uint32_t tag = uint32_t{Wb.Bytes[22]} | uint32_t{Wb.Bytes[23]} << 8;
        flags = (flags & 0xFFFF) | tag << 16;
        KelDebugPrint(MASK_RX, "Vlan packet is identified.  VLAN Tag 2 = 0x%04X\n", tag);
    }
    if ((s >> RX_FILTER_SHIFT & 3) == RX_FILTER_RSS) {
        const uint32_t type = static_cast<uint32_t>(s >> RX_PTYPE_SHIFT & 0xFF);
        uint32_t ptype = PTYPE_OTHER;
        for (const PTYPE_FLAG& row : PTYPE_FLAGS) {
            if (row.Type == type) {
                ptype = row.Flag;
            }
        }
        flags |= ptype;
        *RssHash = Wb.Dword(4);
    }
    return flags;
}

}  // namespace

KEL_STATUS _KelQorvGetReceiveResourceCountOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* Count)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (context == nullptr || control == nullptr || control->ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    if (context->module.diag_vector != 0) {
        KelWriteMacRegister32(Handle, QORV_PFINT_DYN_CTLN_BASE + 4 * context->module.diag_vector, INTERRUPT_REENABLE);
    }
    const uint32_t descriptors = DescriptorsOf(*control);
    uint32_t ready = 0;
    for (uint32_t at = control->next; ready < descriptors; at = at + 1 == descriptors ? 0 : at + 1) {
        if ((ReadDescriptor(*control, at).Status() & RX_DONE) == 0) {
            break;
        }
        ready++;
    }
    control->ready = ready;
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Count = ready;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReceiveDataAndDescriptorOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                                   uint32_t* Size, uint32_t* Flags, void* Descriptor)
{
    KelDebugPrint(MASK_RX, "%s (RX Queue = %d)\n", "_KelQorvReceiveDataAndDescriptorOnQueue", static_cast<int>(Queue));
    qorv_module_context* context = _KelQorvGetContext(Handle);
    qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (context == nullptr || control == nullptr || control->ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t room = Size != nullptr ? *Size : 0;
    for (uint32_t taken = 1;; taken++) {
        const uint32_t index = control->next;
        const WRITE_BACK wb = ReadDescriptor(*control, index);
        const uint64_t s = wb.Status();
        if ((s & RX_DONE) == 0) {
            KelDebugPrint(MASK_RX, "_KelQorvReceiveDataAndDescriptorOnQueue: Resource not available.  Queue = %X\n",
                          Queue);
            KelDebugPrint(MASK_RX, "Descriptor Physical:  %08X'%08X\n",
                          static_cast<uint32_t>(control->ring_physical >> 32),
                          static_cast<uint32_t>(control->ring_physical));
            return KEL_STATUS_QORV_NO_RESOURCES;
        }
        if (Flags != nullptr) {
            *Flags = FlagsOf(*control, wb, &Handle->LastRssHash);  // the RSS test reads it there
        }
        uint16_t ethertype = 0;
        if (Buffer != nullptr && Size != nullptr && room != 0) {
            const uint32_t length = static_cast<uint32_t>(s >> RX_LENGTH_SHIFT & RX_LENGTH_MASK);
            // Never more than the slot's buffer holds, whatever length the descriptor claims.
            const uint32_t largest = Handle->MaxPacketSize != 0 ? Handle->MaxPacketSize : QORV_BUFFER_SIZE;
            const uint32_t copied = std::min({room, length, largest, QORV_BUFFER_SIZE});
            const uint32_t slot = index * SlotsOf(*control);
            KelKtoUMemcpy(Buffer, control->buffer_virtual[slot], copied);
            *Size = copied;
            KelDebugPrint(MASK_RX, "%d) Length of packet = %d\n", static_cast<int>(index), static_cast<int>(length));
            KelDebugPrint(MASK_RX, "%d) Buffer Address: %08X'%08X\n", static_cast<int>(index), wb.Dword(4), wb.Dword(0));
            KelDebugPrint(MASK_RX, "%d) Raw Fields: %08X'%08X\n", static_cast<int>(index), wb.Dword(12), wb.Dword(8));
            if (copied >= 14) {
                const uint8_t* frame = static_cast<const uint8_t*>(Buffer);
                ethertype = static_cast<uint16_t>(frame[12] << 8 | frame[13]);
            }
        }
        if (Descriptor != nullptr) {
            std::memcpy(Descriptor, wb.Bytes, BytesOf(*control));
        }
        _KelQorvRearmRxDescriptor(Handle, Queue, index);
        if (ethertype != ETHERTYPE_LLDP || taken == LLDP_TRIES) {
            return KEL_SUCCESS;
        }
        if (Size != nullptr) {
            *Size = room;
        }
    }
}

KEL_STATUS _KelQorvReceiveDataOnQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer, uint32_t* Size,
                                      uint32_t* Flags)
{
    return KelReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Size, Flags, nullptr);
}

KEL_STATUS _KelQorvRearmRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index)
{
    qorv_rx_queue_control* control = _KelQorvRxQueue(Handle, Queue);
    if (control == nullptr || control->ring == nullptr) {
        return KEL_STATUS_QORV_NO_RESOURCES;
    }
    const uint32_t slot = Index * SlotsOf(*control);
    uint8_t* at = static_cast<uint8_t*>(control->ring) + size_t{slot} * QORV_DESCRIPTOR_SIZE;
    KelKtoUMemcpy(control->shadow + size_t{slot} * QORV_DESCRIPTOR_SIZE, at, BytesOf(*control));
    uint64_t words[4] = {control->buffer_physical[slot], control->buffer_physical[slot], 0, 0};
    KelWriteDescriptor(words, at, control->descriptor_type == 1 ? QORV_DESC_CODE_32 : QORV_DESC_CODE_RX16, false);
    KelWriteMacRegister32(Handle, QORV_QRX_TAIL + 4 * Queue, Index);
    control->tail = Index;
    control->next = Index + 1 == DescriptorsOf(*control) ? 0 : Index + 1;
    return KEL_SUCCESS;
}

// Module 5's virtual functions: a VF record and context made on the PF, the VF's admin
// queues over the PF's VF registers with the mailbox between VF and PF on them, a VEB on
// the PF made once, and per VF queue a VSI below the VEB with the VF's filter steering to
// that queue, the queue's ring the PF's own. A step that fails undoes what
// its own call made, so a VF that could not be made leaves nothing behind.
#include "adapters/module5/qorv_vf.h"

#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_VF = 0x200;
constexpr KEL_STATUS KEL_STATUS_QORV_VF_FAILED = 0xC86A8001;
constexpr uint16_t VF_DEVICE_ID = 0x154C;
constexpr uint16_t VF_ADMINQ_BUFFER = 4096;
constexpr uint32_t VF_ADMINQ_ENTRIES = 100;
constexpr uint32_t AQ_LEN_ENABLE = 0x80000000;
constexpr uint32_t DIRECTION_RECEIVE = 0;
constexpr uint32_t DIRECTION_TRANSMIT = 1;
constexpr uint16_t FILTER_PERFECT_IGNORE_VLAN = 5;
constexpr uint16_t FILTER_PERFECT = 1;
constexpr uint8_t CONNECTION_NORMAL = 1;
constexpr uint32_t MESSAGE_TRIES = 10;
constexpr uint32_t MESSAGE_WAIT_MS = 10;
// The mailbox message's own opcode, in the cookie (descriptor bytes 8-11) both ways.
constexpr uint32_t MAILBOX_OPCODE = 1;

// The PF's registers of VF n's admin queues (+ 4n).
struct VF_AQ_REGISTERS {
    uint32_t BaseHigh, BaseLow, Length, Head, Tail;
};
constexpr VF_AQ_REGISTERS VF_SEND = {0x81000, 0x80800, 0x81800, 0x82000, 0x82800};
constexpr VF_AQ_REGISTERS VF_RECEIVE = {0x81400, 0x80C00, 0x81C00, 0x82400, 0x82C00};

qorv_vf_context* ContextOf(KEL_VIRTUAL_ADAPTER* Record)
{
    return Record != nullptr ? static_cast<qorv_vf_context*>(Record->Context) : nullptr;
}

qorv_module_context* PfOf(KEL_VIRTUAL_ADAPTER* Record)
{
    return Record != nullptr ? _KelQorvGetContext(Record->PhysicalAdapter) : nullptr;
}

// One admin ring of the VF: its registers named, its ring and buffers allocated, its
// registers programmed; a failure frees what this step took.
KEL_STATUS SetUpRing(qorv_vf_context& Vf, bool Receive, uint32_t Entries)
{
    qorv_hw& hw = Vf.hw;
    qorv_adminq_ring& ring = Receive ? hw.aq.arq : hw.aq.asq;
    const VF_AQ_REGISTERS& regs = Receive ? VF_RECEIVE : VF_SEND;
    const uint32_t n = 4 * Vf.vf_number;
    ring.base_high = regs.BaseHigh + n;
    ring.base_low = regs.BaseLow + n;
    ring.len = regs.Length + n;
    ring.head = regs.Head + n;
    ring.tail = regs.Tail + n;
    if (ring.count != 0 || (Receive ? hw.aq.arq_buf_size : hw.aq.asq_buf_size) == 0) {
        return KEL_STATUS_QORV_VF_FAILED;
    }
    ring.next_to_use = 0;
    ring.next_to_clean = 0;
    if ((Receive ? qorv_alloc_adminq_arq_ring(&hw) : qorv_alloc_adminq_asq_ring(&hw)) != QORV_STATUS_SUCCESS) {
        return KEL_STATUS_QORV_VF_FAILED;
    }
    if ((Receive ? qorv_alloc_arq_bufs(&hw) : qorv_alloc_asq_bufs(&hw)) != QORV_STATUS_SUCCESS) {
        Receive ? qorv_free_adminq_arq(&hw) : qorv_free_adminq_asq(&hw);
        return KEL_STATUS_QORV_VF_FAILED;
    }
    ring.count = static_cast<uint16_t>(Entries);
    KEL_ADAPTER_HANDLE pf = Vf.record->base.PhysicalAdapter;
    KelWriteMacRegister32(pf, ring.base_high, static_cast<uint32_t>(ring.desc_buf.pa >> 32));
    KelWriteMacRegister32(pf, ring.base_low, static_cast<uint32_t>(ring.desc_buf.pa));
    // Head and tail start at 0 (an earlier VF of this number left its own); the receive
    // buffers are the firmware's from the start, or no message could land.
    KelWriteMacRegister32(pf, ring.head, 0);
    KelWriteMacRegister32(pf, ring.tail, 0);
    KelWriteMacRegister32(pf, ring.len, Entries | AQ_LEN_ENABLE);
    if (Receive) {
        KelWriteMacRegister32(pf, ring.tail, Entries - 1);
    }
    return KEL_SUCCESS;
}

KEL_STATUS SetUpAdminQ(qorv_vf_context& Vf, uint32_t Entries)
{
    qorv_hw& hw = Vf.hw;
    hw.aq.num_asq_entries = static_cast<uint16_t>(Entries);
    hw.aq.num_arq_entries = static_cast<uint16_t>(Entries);
    if (Entries == 0 || hw.aq.asq_buf_size == 0 || hw.aq.arq_buf_size == 0) {
        KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdminQ: Invalid configuration\n");
        return KEL_STATUS_QORV_AQ_INIT_FAILED;
    }
    hw.aq.asq_cmd_timeout = QORV_ASQ_CMD_TIMEOUT;
    KEL_STATUS status = SetUpRing(Vf, false, Entries);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdminQ: Failed to initialize Admin Send Queue\n");
        return status;
    }
    status = SetUpRing(Vf, true, Entries);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdminQ: Failed to initialize Admin Receive Queue\n");
        _KelQorvVfShutdownAdminQ(&Vf.record->base);
        return status;
    }
    Vf.aq_initialized = 1;
    return KEL_SUCCESS;
}

// The filter element of the VF's address on one of its queues.
qorv_aqc_macvlan_element Filter(const qorv_vf_context& Vf, uint16_t Flags, uint32_t Queue)
{
    qorv_aqc_macvlan_element element{};
    std::memcpy(element.mac_addr, Vf.record->mac, sizeof(element.mac_addr));
    element.flags = Flags;
    element.queue_number = static_cast<uint16_t>(Queue);
    return element;
}

// The VSI context of a queue of the VF's range, or null.
qorv_vsi_context* VsiOf(qorv_vf_context& Vf, uint32_t Queue)
{
    return Vf.vsis != nullptr && Queue >= Vf.first_queue && Queue - Vf.first_queue < Vf.queue_count
               ? &Vf.vsis[Queue - Vf.first_queue]
               : nullptr;
}

// The VF's queues from First on (Count of them) within the PF's Available.
bool RangeFits(uint32_t First, uint32_t Count, uint32_t Available) { return Count != 0 && First + Count < Available; }

KEL_STATUS CurrentQueue(KEL_VIRTUAL_ADAPTER* Record, uint32_t* Queue, const char* Caller)
{
    qorv_vf_context* vf = ContextOf(Record);
    if (vf == nullptr || Queue == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (vf->queue_count != 0 && vf->current_queue >= vf->first_queue &&
        vf->current_queue < vf->first_queue + vf->queue_count) {
        *Queue = vf->current_queue;
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_VF, "%s: current queue invalid. ", Caller);
    return KEL_STATUS_QORV_NO_RESOURCES;
}

// A VF that holds neither transmit nor receive queues has no range any more.
void ForgetQueues(qorv_vf_context& Vf)
{
    if (Vf.vsis == nullptr && Vf.rx_held == 0) {
        Vf.queue_count = 0;
    }
}

// Frees the record and context of a VF with nothing else held.
void FreeVf(qorv_vf_record* Record)
{
    if (Record != nullptr) {
        qorv_vf_context* vf = static_cast<qorv_vf_context*>(Record->base.Context);
        if (vf != nullptr) {
            KEL_FREE(vf->vsis);
            KEL_FREE(vf);
        }
        KEL_FREE(Record);
    }
}

}  // namespace

// ======================================================================== creation and release

KEL_STATUS _KelQorvVfInitializeAdapter(KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex, KEL_VIRTUAL_ADAPTER** VirtualAdapter,
                                       uint32_t Flags)
{
    qorv_module_context* pf = _KelQorvGetContext(Handle);
    if (pf == nullptr || VirtualAdapter == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    *VirtualAdapter = nullptr;
    auto* record = static_cast<qorv_vf_record*>(KEL_ALLOCATE(sizeof(qorv_vf_record)));
    if (record == nullptr) {
        KelDebugPrint(MASK_VF, "_KelQorv_VfInitializeAdapter: Unable to allocate memory for VF adapter");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memset(record, 0, sizeof(*record));
    record->base.PhysicalAdapter = Handle;
    auto* vf = static_cast<qorv_vf_context*>(KEL_ALLOCATE(sizeof(qorv_vf_context)));
    if (vf == nullptr) {
        KelDebugPrint(MASK_VF, "_KelQorv_VfInitializeAdapter: Unable to allocate memory for VF interface");
        FreeVf(record);
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memset(vf, 0, sizeof(*vf));
    record->base.Context = vf;
    // The VF's registers and DMA memory are the PF's: its context reaches them through the PF.
    vf->hw.hw_addr = pf->hw.hw_addr;
    vf->hw.adapter = Handle;
    vf->record = record;
    vf->adapter_stopped = 1;
    vf->hw.device_id = VF_DEVICE_ID;
    vf->hw.vendor_id = pf->hw.vendor_id;
    vf->hw.link_refresh = 1;
    vf->hw.debug_mask = 0xFFFFFFFF;
    vf->hw.mac_type = QORV_MAC_RUNDAL_VF;
    vf->hw.pf_id = pf->hw.pf_id;
    vf->hw.aq.arq_buf_size = VF_ADMINQ_BUFFER;
    vf->hw.aq.asq_buf_size = VF_ADMINQ_BUFFER;
    vf->vf_number = VfIndex;

    KEL_STATUS status = KEL_SUCCESS;
    if (Flags != 0 && pf->module.aq_running != 0) {
        status = SetUpAdminQ(*vf, VF_ADMINQ_ENTRIES);
    }
    if (status == KEL_SUCCESS && pf->module.veb_present == 0) {
        uint16_t seid = 0;
        if (qorv_aq_add_veb(&pf->hw, pf->module.vsi_uplink_seid, pf->module.main_vsi_seid, 0, pf->hw.pf_id != 0, &seid,
                            false, nullptr) != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_VF, "_KelQorv_VfInitializeAdapter: VEB enablement failed\n");
            status = KEL_STATUS_QORV_AQ_FAILED;
        } else {
            pf->module.veb_seid = seid;
            pf->module.veb_present = 1;
        }
    }
    if (status == KEL_SUCCESS) {
        status = KelVfAllocateTransmitResources(&record->base, 1, 0);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdapter: Failed to allocate TX resources.\n");
        }
    }
    if (status == KEL_SUCCESS) {
        status = KelVfAllocateReceiveResources(&record->base, 1, 0);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdapter: Failed to allocate RX resources.\n");
            _KelQorvVfFreeTransmitResources(&record->base);
        }
    }
    if (status != KEL_SUCCESS) {
        // The first failure is the answer; the VF goes with what it held (the VEB stays the PF's).
        _KelQorvVfShutdownAdminQ(&record->base);
        FreeVf(record);
        return status;
    }
    *VirtualAdapter = &record->base;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvVfReleaseAdapter(KEL_VIRTUAL_ADAPTER* VirtualAdapter)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    vf->adapter_stopped = 1;
    _KelQorvVfFreeTransmitResources(VirtualAdapter);
    _KelQorvVfFreeReceiveResources(VirtualAdapter);
    const KEL_STATUS status = _KelQorvVfShutdownAdminQ(VirtualAdapter);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_VF, "Failed to shutdown admin queue for Virtual Function\n");
    }
    FreeVf(vf->record);
    return status;
}

// ======================================================================== admin queues

// A fresh VF sets its queues up; an initialised one with the same count refuses, with
// another count it shuts them down and sets them up again.
KEL_STATUS _KelQorvVfInitializeAdminQ(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t EntryCount)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (vf->aq_initialized != 0) {
        if (EntryCount == vf->hw.aq.num_asq_entries) {
            KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdminQ: Failed to reinit Admin Queue\n");
            return KEL_STATUS_QORV_AQ_INIT_FAILED;
        }
        const KEL_STATUS status = _KelQorvVfShutdownAdminQ(VirtualAdapter);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_VF, "_KelQorvVfInitializeAdminQ: Failed to reinit Admin Queue\n");
            return status;
        }
    }
    return SetUpAdminQ(*vf, EntryCount);
}

KEL_STATUS _KelQorvVfShutdownAdminQ(KEL_VIRTUAL_ADAPTER* VirtualAdapter)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = vf->hw;
    if (hw.aq.asq.count != 0) {
        KelWriteMacRegister32(VirtualAdapter->PhysicalAdapter, hw.aq.asq.len, 0);
        hw.aq.asq.count = 0;
        qorv_free_asq_bufs(&hw);
        qorv_free_adminq_asq(&hw);
    }
    if (hw.aq.arq.count != 0) {
        KelWriteMacRegister32(VirtualAdapter->PhysicalAdapter, hw.aq.arq.len, 0);
        hw.aq.arq.count = 0;
        qorv_free_arq_bufs(&hw);
        qorv_free_adminq_arq(&hw);
    }
    vf->aq_initialized = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvVfResetAdminQ(KEL_VIRTUAL_ADAPTER*) { return KEL_STATUS_NOT_IMPLEMENTED; }
KEL_STATUS _KelQorvVfGetAdminQStatus(KEL_VIRTUAL_ADAPTER*, uint32_t*) { return KEL_STATUS_NOT_IMPLEMENTED; }

// ======================================================================== messages

KEL_STATUS _KelQorvReceiveMessageOnPfFromVf(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint16_t* Length)
{
    KEL_STATUS status = KEL_STATUS_NOT_IMPLEMENTED;
    for (uint32_t attempt = 0; attempt < MESSAGE_TRIES; attempt++) {
        uint8_t descriptor[sizeof(qorv_aq_desc)] = {};
        uint16_t pending = 0;
        status = KelReceiveAdminQEvent(Handle, descriptor, sizeof(descriptor), Buffer, Length != nullptr ? *Length : 0,
                                       &pending);
        uint32_t kind = 0;
        std::memcpy(&kind, descriptor + 8, sizeof(kind));
        if (status == KEL_SUCCESS && kind == MAILBOX_OPCODE) {
            std::memcpy(Length, descriptor + 4, sizeof(*Length));
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(MESSAGE_WAIT_MS);
    }
    return status;
}

KEL_STATUS _KelQorvSendMessageFromPfToVf(KEL_ADAPTER_HANDLE Handle, uint32_t VfIndex, void* Message, uint16_t Length)
{
    qorv_module_context* pf = _KelQorvGetContext(Handle);
    if (pf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (VfIndex > UINT16_MAX || qorv_aq_send_msg_to_vf(&pf->hw, static_cast<uint16_t>(VfIndex), MAILBOX_OPCODE, 0,
                                                       static_cast<uint8_t*>(Message), Length,
                                                       nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvSendMessageFromPfToVf: failed to send message to VF %u\n", VfIndex);
        return KEL_STATUS_QORV_VF_FAILED;
    }
    return KEL_SUCCESS;
}

// The VF's message goes on the VF's own admin send ring, which only a VF made with its
// admin queues has.
KEL_STATUS _KelQorvSendMessageFromVfToPf(KEL_VIRTUAL_ADAPTER* VirtualAdapter, void* Message, uint16_t Length)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    if (vf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (vf->aq_initialized == 0) {
        KelDebugPrint(MASK_VF, "_KelQorvSendMessageFromVfToPf: VF has no admin queue\n");
        return KEL_STATUS_QORV_AQ_INIT_FAILED;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_send_msg_to_pf);
    desc.cookie_high = MAILBOX_OPCODE;
    desc.cookie_low = 0;
    const bool withMessage = Message != nullptr && Length != 0;
    if (withMessage) {
        qorv_mark_buffer(&desc, Length, true);
        desc.datalen = Length;
    }
    if (qorv_asq_send_command_locked(&vf->hw, &desc, withMessage ? Message : nullptr, withMessage ? Length : 0,
                                     nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvSendMessageFromVfToPf: failed to send message to PF\n");
        return KEL_STATUS_QORV_VF_FAILED;
    }
    return KEL_SUCCESS;
}

// The PF's message from the VF's own admin receive ring, as the PF takes a VF's: up to ten
// tries 10 ms apart, events of another opcode passed over; *Length gets the message's size.
KEL_STATUS _KelQorvReceiveMessageOnVfFromPf(KEL_VIRTUAL_ADAPTER* VirtualAdapter, void* Buffer, uint16_t* Length)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    if (vf == nullptr || Length == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (vf->aq_initialized == 0) {
        return KEL_STATUS_QORV_AQ_INIT_FAILED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0; attempt < MESSAGE_TRIES; attempt++) {
        qorv_arq_event_info event{};
        event.buf_len = *Length;
        event.msg_buf = static_cast<uint8_t*>(Buffer);
        const qorv_status result = qorv_clean_arq_element(&vf->hw, &event, nullptr);
        status = _KelQorvMapAqStatus(QORV_AQ_ROAD::ReceiveEvent, result, 0);
        if (result == QORV_STATUS_SUCCESS && event.desc.opcode == qorv_aqc_opc_send_msg_to_vf &&
            event.desc.cookie_high == MAILBOX_OPCODE) {
            *Length = event.desc.datalen;
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(MESSAGE_WAIT_MS);
    }
    return status;
}

// ======================================================================== queues

KEL_STATUS _KelQorvVfGetCurrentTxQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t* Queue)
{
    return CurrentQueue(VirtualAdapter, Queue, "_KelQorvVfGetCurrentTxQueue");
}

KEL_STATUS _KelQorvVfGetCurrentRxQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t* Queue)
{
    return CurrentQueue(VirtualAdapter, Queue, "_KelQorvVfGetCurrentRxQueue");
}

// A VF's queue is one of the PF's queues: one without its ring gets ring, buffers and
// context through the PF's queue services (their set-up enables it), so frames pass on it.
KEL_STATUS _KelQorvVfEnableQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue, uint32_t Direction)
{
    KEL_ADAPTER_HANDLE pf = VirtualAdapter->PhysicalAdapter;
    if (Direction == DIRECTION_RECEIVE) {
        const qorv_rx_queue_control* rx = _KelQorvRxQueue(pf, Queue);
        if (rx != nullptr && rx->ring == nullptr) {
            const KEL_STATUS status = _KelQorvAllocateReceiveResourcesPerQueue(pf, 0, Queue);
            if (status != KEL_SUCCESS) {
                return status;
            }
            _KelQorvSetupRxQueue(pf, Queue);
        }
    } else {
        qorv_tx_queue_control* tx = _KelQorvTxQueue(pf, Queue);
        if (tx != nullptr && tx->ring == nullptr) {
            const KEL_STATUS status = _KelQorvAllocateTransmitResourcesPerQueue(pf, 0, Queue);
            if (status != KEL_SUCCESS) {
                return status;
            }
            _KelQorvSetupTxQueue(pf, *tx, Queue);
        }
    }
    return KelEnableQueue(pf, Queue, Direction, 0);
}

// The queue goes down and gives its ring back, unless the PF itself works on it.
KEL_STATUS _KelQorvVfDisableQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue, uint32_t Direction)
{
    KEL_ADAPTER_HANDLE pf = VirtualAdapter->PhysicalAdapter;
    const KEL_STATUS status = KelDisableQueue(pf, Queue, Direction, 0);
    const qorv_module_context* context = _KelQorvGetContext(pf);
    if (status != KEL_SUCCESS || context == nullptr) {
        return status;
    }
    if (Direction == DIRECTION_RECEIVE) {
        const qorv_rx_queue_control* rx = _KelQorvRxQueue(pf, Queue);
        if (rx != nullptr && rx->ring != nullptr && Queue != context->module.current_rx_queue) {
            _KelQorvFreeReceiveResourcesPerQueue(pf, Queue);
        }
    } else {
        const qorv_tx_queue_control* tx = _KelQorvTxQueue(pf, Queue);
        if (tx != nullptr && tx->ring != nullptr && Queue != context->module.current_tx_queue) {
            _KelQorvFreeTransmitResourcesPerQueue(pf, Queue);
        }
    }
    return status;
}

KEL_STATUS _KelQorvVfAllocateTransmitResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Count, uint32_t Amount)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    qorv_module_context* pf = PfOf(VirtualAdapter);
    if (vf == nullptr || pf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t first = Count * vf->vf_number + 1;
    if (!RangeFits(first, Count, pf->module.tx_queue_count) || vf->vsis != nullptr) {
        KelDebugPrint(MASK_VF, "_KelQorvVfAllocateTransmitResources: invalid number of LQPs to allocate\n");
        return KEL_STATUS_QORV_VF_FAILED;
    }
    vf->vsis = static_cast<qorv_vsi_context*>(KEL_ALLOCATE(Count * sizeof(qorv_vsi_context)));
    if (vf->vsis == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memset(vf->vsis, 0, Count * sizeof(qorv_vsi_context));
    vf->queue_count = Count;
    vf->first_queue = first;
    vf->current_queue = first;
    for (uint32_t q = first; q < first + Count; q++) {
        const KEL_STATUS status = KelVfAllocateTransmitResourcesPerQueue(VirtualAdapter, Count, Amount, q);
        if (status != KEL_SUCCESS) {
            // The first failure: the queues made so far go again.
            for (uint32_t done = first; done < q; done++) {
                _KelQorvVfFreeTransmitResourcesPerQueue(VirtualAdapter, done);
            }
            KEL_FREE(vf->vsis);
            vf->vsis = nullptr;
            ForgetQueues(*vf);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvVfAllocateTransmitResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t, uint32_t,
                                                       uint32_t Queue)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    qorv_module_context* pf = PfOf(VirtualAdapter);
    qorv_vsi_context* vsi = vf != nullptr ? VsiOf(*vf, Queue) : nullptr;
    if (vsi == nullptr || pf == nullptr) {
        return KEL_STATUS_QORV_VF_FAILED;
    }
    *vsi = qorv_vsi_context{};
    vsi->uplink_seid = pf->module.veb_seid;
    vsi->vf_num = static_cast<uint8_t>(vf->vf_number);
    vsi->connection_type = CONNECTION_NORMAL;
    if (qorv_aq_add_vsi(&pf->hw, vsi, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfAllocateTransmitResourcesPerQueue: VSI enablement failed\n");
        *vsi = qorv_vsi_context{};
        return KEL_STATUS_QORV_VF_FAILED;
    }
    qorv_aqc_macvlan_element element = Filter(*vf, FILTER_PERFECT_IGNORE_VLAN, Queue);
    KEL_STATUS status = KEL_SUCCESS;
    if (qorv_aq_add_macvlan(&pf->hw, vsi->seid, &element, 1, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfAllocateTransmitResourcesPerQueue: failed to add MAC/VLAN pair\n");
        status = KEL_STATUS_QORV_VF_FAILED;
    } else if (KelVfEnableQueue(VirtualAdapter, Queue, DIRECTION_TRANSMIT) != KEL_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfAllocateTransmitResourcesPerQueue: failed to enable queue");
        KelVfDisableQueue(VirtualAdapter, Queue, DIRECTION_TRANSMIT);
        element = Filter(*vf, FILTER_PERFECT, Queue);
        qorv_aq_remove_macvlan(&pf->hw, vsi->seid, &element, 1, nullptr);
        status = KEL_STATUS_QORV_VF_FAILED;
    }
    if (status != KEL_SUCCESS) {
        qorv_aq_delete_element(&pf->hw, vsi->seid, nullptr);
        *vsi = qorv_vsi_context{};
    }
    return status;
}

KEL_STATUS _KelQorvVfAllocateReceiveResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Count, uint32_t Amount)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    qorv_module_context* pf = PfOf(VirtualAdapter);
    if (vf == nullptr || pf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t first = Count * vf->vf_number + 1;
    if (!RangeFits(first, Count, pf->module.rx_queue_count)) {
        KelDebugPrint(MASK_VF, "_KelQorvVfAllocateReceiveResources: invalid number of LQPs to allocate\n");
        return KEL_STATUS_QORV_VF_FAILED;
    }
    vf->queue_count = Count;
    vf->first_queue = first;
    vf->current_queue = first;
    for (uint32_t q = first; q < first + Count; q++) {
        const KEL_STATUS status = KelVfAllocateReceiveResourcesPerQueue(VirtualAdapter, Count, Amount, q);
        if (status != KEL_SUCCESS) {
            KelVfDisableQueue(VirtualAdapter, q, DIRECTION_RECEIVE);
            for (uint32_t done = first; done < q; done++) {
                KelVfFreeReceiveResourcesPerQueue(VirtualAdapter, done);
            }
            return status;
        }
    }
    vf->rx_held = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvVfAllocateReceiveResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t, uint32_t,
                                                      uint32_t Queue)
{
    return KelVfEnableQueue(VirtualAdapter, Queue, DIRECTION_RECEIVE);
}

KEL_STATUS _KelQorvVfFreeTransmitResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    qorv_module_context* pf = PfOf(VirtualAdapter);
    if (vf == nullptr || pf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!RangeFits(vf->first_queue, vf->queue_count, pf->module.tx_queue_count) || vf->vsis == nullptr) {
        KelDebugPrint(MASK_VF, "_KelQorvVfFreeTransmitResources: invalid number of LQPs to free\n");
        return KEL_STATUS_QORV_VF_FAILED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t q = vf->first_queue; q < vf->first_queue + vf->queue_count; q++) {
        status = KelVfFreeTransmitResourcesPerQueue(VirtualAdapter, q);
    }
    KEL_FREE(vf->vsis);
    vf->vsis = nullptr;
    ForgetQueues(*vf);
    return status;
}

KEL_STATUS _KelQorvVfFreeTransmitResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    qorv_module_context* pf = PfOf(VirtualAdapter);
    qorv_vsi_context* vsi = vf != nullptr ? VsiOf(*vf, Queue) : nullptr;
    if (vsi == nullptr || pf == nullptr) {
        return KEL_STATUS_QORV_VF_FAILED;
    }
    const KEL_STATUS disabled = KelVfDisableQueue(VirtualAdapter, Queue, DIRECTION_TRANSMIT);
    if (disabled != KEL_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfFreeTransmitResourcesPerQueue: Failed to disable queue %u\n", Queue);
        return disabled;
    }
    KEL_STATUS status = KEL_SUCCESS;
    qorv_aqc_macvlan_element element = Filter(*vf, FILTER_PERFECT, Queue);
    if (qorv_aq_remove_macvlan(&pf->hw, vsi->seid, &element, 1, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfFreeTransmitResourcesPerQueue: failed to remove MAC/VLAN filter.\n");
        status = KEL_STATUS_QORV_VF_FAILED;
    }
    if (qorv_aq_delete_element(&pf->hw, vsi->seid, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_VF, "_KelQorvVfFreeTransmitResourcesPerQueue: failed to delete VSI.\n");
        status = KEL_STATUS_QORV_VF_FAILED;
    }
    *vsi = qorv_vsi_context{};
    return status;
}

KEL_STATUS _KelQorvVfFreeReceiveResources(KEL_VIRTUAL_ADAPTER* VirtualAdapter)
{
    qorv_vf_context* vf = ContextOf(VirtualAdapter);
    qorv_module_context* pf = PfOf(VirtualAdapter);
    if (vf == nullptr || pf == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!RangeFits(vf->first_queue, vf->queue_count, pf->module.rx_queue_count)) {
        return KEL_STATUS_QORV_VF_FAILED;
    }
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t q = vf->first_queue; q < vf->first_queue + vf->queue_count; q++) {
        status = KelVfFreeReceiveResourcesPerQueue(VirtualAdapter, q);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_VF, "_KelQorvVfFreeReceiveResources: Failed to free RX Queue #%u\n", q);
        }
    }
    vf->rx_held = 0;
    ForgetQueues(*vf);
    return status;
}

KEL_STATUS _KelQorvVfFreeReceiveResourcesPerQueue(KEL_VIRTUAL_ADAPTER* VirtualAdapter, uint32_t Queue)
{
    return KelVfDisableQueue(VirtualAdapter, Queue, DIRECTION_RECEIVE);
}

// The virtual function's diagnostic rings. The PF's ring engine does the work on the VF's
// queue records; what differs lives here: the VF's queues take advanced descriptors only,
// its receive buffer control and pool options are its own, and its queues are enabled
// and awaited one by one.
#include "adapters/module3/tolva_virt_rings.h"

#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_txrx.h"
#include "adapters/module3/tolva_virt.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"
#include "kel/src/keltxpool.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_TYPE = 0x800;
constexpr uint32_t MASK_WRITE_BACK = 0x8;
constexpr uint32_t ADVANCED = 1;
constexpr uint32_t DEFAULT_REQUEST = 0;
constexpr uint32_t VF_SRRCTL_OFFSET = 0x14;
constexpr uint32_t VF_SRRCTL_REWRITTEN = 0x3Fu | 0x3F00u | 0x7C00000u;
constexpr uint32_t VF_SRRCTL_TYPE_SHIFT = 25;
constexpr uint32_t BUFFER_KIB_MAX = 16;
constexpr uint32_t BUFFER_KIB_ODD = 2;
constexpr uint32_t PF_VMOLR = 0xF000;
constexpr uint32_t VMOLR_DIAGNOSTIC = 0x19000000;

KEL_TOLVA_INTERFACE* ContextOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    return vf != nullptr ? &vf->Base : nullptr;
}

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }

// The receive buffer size field: 16 KiB at most, 2 KiB for a size that is no whole KiB.
uint32_t BufferKib()
{
    const uint32_t bytes = KelGetMaxDmaAllocationSize();
    if (bytes >= BUFFER_KIB_MAX * 1024) {
        return BUFFER_KIB_MAX;
    }
    return bytes % 1024 == 0 ? bytes / 1024 : BUFFER_KIB_ODD;
}

constexpr KEL_SLOT_ROW VF_RING_SLOTS[] = {
    KEL_SLOT_ROW_OF(KelAllocateTransmitResources, _KelTolvaAllocateTransmitResources),
    KEL_SLOT_ROW_OF(KelAllocateReceiveResources, _KelTolvaAllocateReceiveResources),
    KEL_SLOT_ROW_OF(KelFreeTransmitResources, _KelTolvaFreeTransmitResources),
    KEL_SLOT_ROW_OF(KelFreeReceiveResources, _KelTolvaFreeReceiveResources),
    KEL_SLOT_ROW_OF(KelTransmitDataOnQueue, _KelTolvaTransmitDataOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndConfirmOnQueue, _KelTolvaTransmitDataAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorAndConfirmOnQueue, _KelTolvaTransmitDataAndDescriptorAndConfirmOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDescriptorOnQueue, _KelTolvaTransmitDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelTransmitDataAndDescriptorOnQueue, _KelTolvaTransmitDataAndDescriptorOnQueue),
    KEL_SLOT_ROW_OF(KelReceiveData, _KelTolvaReceiveDataOnQueue),
    KEL_SLOT_ROW_OF(KelReceiveDataAndDescriptor, KelTolvaReceiveDataAndDescriptor),
    KEL_SLOT_ROW_OF(KelGetReceiveResourceCount, _KelTolvaGetReceiveResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelGetTransmitResourceCountOnQueue, _KelGenericGetTransmitResourceCountOnQueue),
    KEL_SLOT_ROW_OF(KelGetRxDescriptorType, _KelTolvaGetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelGetTxDescriptorType, _KelTolvaGetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetRxDescriptorType, _KelTolvaVirtSetRxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetTxDescriptorType, _KelTolvaVirtSetTxDescriptorType),
    KEL_SLOT_ROW_OF(KelSetResourceCalculationMethod, _KelTolvaSetResourceCalculationMethod),
    KEL_SLOT_ROW_OF(KelGetSupportedResourceCalculationMethods, _KelTolvaGetSupportedResourceCalculationMethods),
    KEL_SLOT_ROW_OF(KelGetRxQueueConfig, _KelTolvaGetRxQueueConfig),
    KEL_SLOT_ROW_OF(KelGetRxQueueConfigOnQueue, _KelTolvaGetRxQueueConfigOnQueue),
    KEL_SLOT_ROW_OF(KelGetTxQueueConfig, _KelTolvaGetTxQueueConfig),
    KEL_SLOT_ROW_OF(KelGetTxQueueConfigOnQueue, _KelTolvaGetTxQueueConfigOnQueue),
    KEL_SLOT_ROW_OF(KelSetCurrentTxQueue, _KelTolvaSetCurrentTxQueue),
    KEL_SLOT_ROW_OF(KelSetCurrentRxQueue, _KelTolvaSetCurrentRxQueue),
    KEL_SLOT_ROW_OF(KelGetCurrentTxQueue, _KelTolvaGetCurrentTxQueue),
    KEL_SLOT_ROW_OF(KelGetCurrentRxQueue, _KelTolvaGetCurrentRxQueue),
    KEL_SLOT_ROW_OF(KelGetTxQueueCount, _KelTolvaGetTxQueueCount),
    KEL_SLOT_ROW_OF(KelGetRxQueueCount, _KelTolvaGetRxQueueCount),
    KEL_SLOT_ROW_OF(KelGetTxResourceAllocationAmount, _KelTolvaGetTxResourceAllocationAmount),
    KEL_SLOT_ROW_OF(KelGetRxResourceAllocationAmount, _KelTolvaGetRxResourceAllocationAmount),
    KEL_SLOT_ROW_OF(KelLoadPackets, _KelTolvaLoadPackets),
    KEL_SLOT_ROW_OF(KelTransmitPackets, _KelTolvaTransmitPackets),
    KEL_SLOT_ROW_OF(KelGetTransmitDescriptorCountOnQueue, _KelTolvaGetTransmitDescriptorCountOnQueue),
};

// Whatever type is asked, every queue of the side becomes advanced; a receive queue with
// a ring gets its buffer control again.
KEL_STATUS ForceAdvanced(KEL_ADAPTER_HANDLE Handle, uint32_t Type, bool Transmit)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Type != ADVANCED) {
        KelDebugPrint(MASK_TYPE, Transmit
                                     ? "_KelTolvaVirtSetTxDescriptorType forcing advanced descriptor type. %d was requested.\n"
                                     : "_KelTolvaVirtSetRxDescriptorType forcing advanced descriptor type. %d was requested.\n",
                      Type);
    }
    const uint32_t count = Transmit ? context->TxQueueCount : context->RxQueueCount;
    for (uint32_t q = 0; q < count; q++) {
        KEL_TOLVA_TX_QUEUE* tx = Transmit ? _KelTolvaTxQueue(context, q) : nullptr;
        KEL_TOLVA_RX_QUEUE* rx = Transmit ? nullptr : _KelTolvaRxQueue(context, q);
        uint32_t* type = tx != nullptr ? &tx->DescriptorType : rx != nullptr ? &rx->DescriptorType : nullptr;
        if (type == nullptr || *type == ADVANCED) {
            continue;
        }
        *type = ADVANCED;
        if (tx != nullptr) {
            KelDebugPrint(MASK_TYPE, "Setting TX descriptor type %d\n", ADVANCED);
        } else if (rx->Ring != nullptr) {
            _KelTolvaVirtSetRxBufferControl(Handle, q);
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

bool _KelTolvaIsVirtAdapter(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType == KEL_TOLVA_MAC_VF; }

void _KelTolvaVirtFillRingOperations(KEL_ADAPTER_STRUCTURE* Adapter)
{
    for (const KEL_SLOT_ROW& row : VF_RING_SLOTS) {
        row.Put(*Adapter);
    }
}

void _KelTolvaVirtSetRxBufferControl(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_VF_INTERFACE* vf = _KelTolvaGetVfInterface(Handle);
    const KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (vf == nullptr || record == nullptr) {
        return;
    }
    const uint32_t offset = TolvaVfRxQueueBlock(Queue) + VF_SRRCTL_OFFSET;
    const uint32_t value =
        (Read(Handle, offset) & ~VF_SRRCTL_REWRITTEN) | BufferKib() | record->DescriptorType << VF_SRRCTL_TYPE_SHIFT;
    Write(Handle, offset, value);
    KelDebugPrint(MASK_TYPE, "Wrote 0x%08x to the VF SRRCTL%d\n", value, Queue);
    const uint32_t vmolr = PF_VMOLR + 4 * vf->VfNumber;
    const uint32_t options = Read(Handle->ParentFunction, vmolr) | VMOLR_DIAGNOSTIC;
    Write(Handle->ParentFunction, vmolr, options);
    KelDebugPrint(MASK_TYPE, "Wrote 0x%08x to the VMOLR\n", options);
}

void _KelTolvaVirtSetupTxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, KEL_TOLVA_TX_QUEUE& Record)
{
    uint32_t low = 0;
    uint32_t high = 0;
    if (_KelTolvaWriteTxRingRegisters(Handle, Record, TolvaVfTxQueueBlock(Queue), &low, &high)) {
        KelDebugPrint(MASK_WRITE_BACK, "Wrote 0x%08X'0x%08X to VFTDWBAH'VFTDWBAL \n", low, high);
    }
}

KEL_STATUS _KelTolvaVirtSetupRxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (record == nullptr || record->Ring == nullptr) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    const uint32_t block = TolvaVfRxQueueBlock(Queue);
    record->HeadRegister = block + TOLVA_RING_HEAD;
    record->TailRegister = block + TOLVA_RING_TAIL;
    record->DoneCount = 0;
    record->DescriptorType = ADVANCED;
    _KelTolvaArmRxDescriptors(*record);
    _KelTolvaVirtEnableQueue(Handle, block + TOLVA_RING_CONTROL);
    _KelTolvaVirtSetRxBufferControl(Handle, Queue);
    _KelTolvaWriteRxRingRegisters(Handle, *record, block);
    return KEL_SUCCESS;
}

// The VF's descriptors go back to its ring as the PF's do.
void _KelTolvaVirtRefillRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index)
{
    _KelTolvaReturnRxDescriptor(Handle, Queue, Index);
}

void _KelTolvaVirtArmRxTail(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    const KEL_TOLVA_RX_QUEUE* record = _KelTolvaRxQueue(ContextOf(Handle), Queue);
    if (record != nullptr && record->DescriptorCount != 0) {
        Write(Handle, TolvaVfRxQueueBlock(Queue) + TOLVA_RING_TAIL, record->DescriptorCount - 1);
    }
}

KEL_STATUS _KelTolvaVirtStartRings(KEL_ADAPTER_HANDLE Handle, bool HardwareInitializedNow)
{
    KEL_TOLVA_INTERFACE* context = ContextOf(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = _KelTolvaAllocateTransmitResources(Handle, DEFAULT_REQUEST, 0);
    if (status != KEL_SUCCESS && status != KEL_STATUS_PARTIAL_ALLOCATION) {
        KelDebugPrint(MASK_INIT, "_KelTolvaVirtStartAdapter failed to allocate TX resources\n");
        return status;
    }
    status = _KelTolvaAllocateReceiveResources(Handle, DEFAULT_REQUEST, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "_KelTolvaVirtStartAdapter failed to allocate RX resources\n");
        return status;
    }
    for (uint32_t q = 0; q < context->TxQueueCount; q++) {
        context->TxQueues[q].DescriptorType = ADVANCED;
    }
    for (uint32_t q = 0; q < context->RxQueueCount; q++) {
        context->RxQueues[q].DescriptorType = ADVANCED;
    }
    status = _KelTolvaSetupTxRxRings(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "_KelTolvaVirtStartAdapter setup TX and RX resources\n");
        return status;
    }
    if (HardwareInitializedNow) {
        KelDebugPrint(MASK_INIT, "Setting up tx/rx defaults by writing to several tx and rx registers\n");
        _KelTolvaVirtSetRxBufferControl(Handle, 0);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaVirtSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    return ForceAdvanced(Handle, Type, true);
}

KEL_STATUS _KelTolvaVirtSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    return ForceAdvanced(Handle, Type, false);
}

// OS hooks of the `qorv` hardware layer, mapped onto the adapter access library: device
// DMA memory, heap blocks, copies and fills by memory kind, empty locks, the bounded
// debug print, register access through the adapter, delays, and the send hook that picks
// the native driver's channel or the layer's own rings.
#include "adapters/module5/qorv_osdep.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_register.h"
#include "adapters/module5/qorv_type.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/keltxpool.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

// The layer's own name in the memory services' records.
constexpr const char* QORV_OSDEP_SOURCE = "qorv_osdep";

void* OsAllocateDma(KEL_ADAPTER_HANDLE handle, uint32_t size, uint32_t alignment, uint64_t* physical)
{
    return _KelAllocateDeviceDmaMemory(handle, size, alignment, physical, QORV_OSDEP_SOURCE, __LINE__);
}

void OsReleaseDma(KEL_ADAPTER_HANDLE handle, void* address)
{
    _KelFreeDeviceDmaMemory(handle, address, QORV_OSDEP_SOURCE, __LINE__);
}

constexpr qorv_dma_allocator OS_DMA_ALLOCATOR = {OsAllocateDma, OsReleaseDma};
const qorv_dma_allocator* DmaAllocator = &OS_DMA_ALLOCATOR;

// Blocks of the OS allocator are the driver's kernel memory, reached only through its
// copies; a test allocator hands out ordinary memory.
bool DmaIsKernelMemory() { return DmaAllocator == &OS_DMA_ALLOCATOR; }

bool HasAdapter(const qorv_hw* hw) { return hw != nullptr && hw->adapter != nullptr; }

constexpr uint16_t NVM_ERASE_OPCODE = qorv_aqc_opc_nvm_erase;
constexpr uint32_t TOOLS_RECOVERY_ATTEMPTS = 4;
constexpr uint32_t TOOLS_RECOVERY_WAIT_MS = 500;
constexpr uint32_t TOOLS_LENGTH_BUSY_BITS = 0xF0000000;
constexpr uint16_t NVM_UPDATE_OPCODE = qorv_aqc_opc_nvm_update;

// Takes the Tools queue again after a critical error; false when it is another's.
bool RetakeToolsQueue(qorv_hw* hw, uint16_t failed_opcode)
{
    qorv_module_context* context = _KelQorvContextOf(hw);
    if (context == nullptr) {
        return false;
    }
    if (context->module.aq_running != 0) {
        // Dropped once and taken again; the holds counted stay as they were.
        const int32_t holds = context->module.tools_q_count;
        _KelQorvReleaseToolsAq(hw->adapter);
        const KEL_STATUS status = _KelQorvAcquireToolsAq(hw->adapter, failed_opcode != qorv_aqc_opc_set_pf_context);
        context->module.tools_q_count = holds;
        return status == KEL_SUCCESS;
    }
    if ((qorv_rd32(hw, QORV_TOOLS_ADMINQ_REGS.asq_len) & TOOLS_LENGTH_BUSY_BITS) != 0) {
        const uint64_t base = uint64_t{qorv_rd32(hw, QORV_TOOLS_ADMINQ_REGS.asq_base_high)} << 32 |
                              qorv_rd32(hw, QORV_TOOLS_ADMINQ_REGS.asq_base_low);
        if (base != hw->aq.asq.desc_buf.pa) {
            return false;
        }
    }
    qorv_resume_aq(hw);
    return true;
}

// The adapter's flash ownership as it was before the critical error. A failed ownership
// request only drops the library's record of it: the request itself is sent again.
void RestoreFlashOwnership(KEL_ADAPTER_HANDLE adapter, uint16_t failed_opcode)
{
    if (failed_opcode == qorv_aqc_opc_request_resource) {
        KelReleaseFlashOwnership(adapter);
        return;
    }
    const KEL_FLASH_INFO& flash = adapter->FlashInfo;
    if (flash.ReadOwnership != 0 || flash.WriteOwnership != 0) {
        const bool write = flash.WriteOwnership != 0;
        KelReleaseFlashOwnership(adapter);
        KelAcquireFlashOwnership(adapter, write);
    }
}

}  // namespace

// ======================================================================== memory

void qorv_set_dma_allocator_for_testing(const qorv_dma_allocator* allocator)
{
    DmaAllocator = allocator != nullptr ? allocator : &OS_DMA_ALLOCATOR;
}

qorv_status qorv_allocate_dma_mem(qorv_hw* hw, qorv_dma_mem* mem, uint32_t, uint64_t size, uint32_t alignment)
{
    // The allocator takes 32-bit sizes: a larger one is refused, never cut.
    if (size == 0 || size > UINT32_MAX || mem == nullptr || !HasAdapter(hw)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    uint64_t physical = 0;
    mem->va = DmaAllocator->allocate(hw->adapter, static_cast<uint32_t>(size), alignment, &physical);
    if (mem->va == nullptr) {
        mem->pa = 0;
        mem->size = 0;
        return QORV_STATUS_NO_MEMORY;
    }
    mem->pa = physical;
    mem->size = size;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_free_dma_mem(qorv_hw* hw, qorv_dma_mem* mem)
{
    if (mem == nullptr || !HasAdapter(hw)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    DmaAllocator->release(hw->adapter, mem->va);
    *mem = {};
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_allocate_virt_mem(qorv_hw* hw, qorv_virt_mem* mem, uint32_t size)
{
    if (size == 0 || mem == nullptr || !HasAdapter(hw)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    mem->va = KelAllocateMemory(size, QORV_OSDEP_SOURCE, __LINE__);
    if (mem->va == nullptr) {
        mem->size = 0;
        return QORV_STATUS_NO_MEMORY;
    }
    mem->size = size;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_free_virt_mem(qorv_hw* hw, qorv_virt_mem* mem)
{
    if (mem == nullptr || !HasAdapter(hw)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    KelFreeMemory(mem->va, QORV_OSDEP_SOURCE, __LINE__);
    *mem = {};
    return QORV_STATUS_SUCCESS;
}

// ======================================================================== copies and fills

void qorv_memcpy(void* destination, const void* source, uint32_t length, uint32_t direction)
{
    if (destination == nullptr || source == nullptr || direction > QORV_DMA_TO_NONDMA) {
        return;
    }
    if (direction == QORV_NONDMA_TO_NONDMA || !DmaIsKernelMemory()) {
        KelMemoryCopy(destination, source, length);
        return;
    }
    switch (direction) {
    case QORV_NONDMA_TO_DMA:
        KelUtoKMemcpy(destination, source, length);
        break;
    case QORV_DMA_TO_DMA:
        KelKtoKMemcpy(destination, source, length);
        break;
    default:
        KelKtoUMemcpy(destination, source, length);
        break;
    }
}

void qorv_memset(void* buffer, int value, uint32_t length, uint32_t kind)
{
    if (buffer == nullptr) {
        return;
    }
    if (kind == QORV_NONDMA_MEM || (kind == QORV_DMA_MEM && !DmaIsKernelMemory())) {
        std::memset(buffer, value, length);
    } else if (kind == QORV_DMA_MEM) {
        KelKMemset(buffer, value, length);
    }
}

// ======================================================================== locks

void qorv_init_lock(qorv_lock*) {}
void qorv_acquire_lock(qorv_lock*) {}
void qorv_release_lock(qorv_lock*) {}
void qorv_destroy_lock(qorv_lock*) {}

// ======================================================================== debug output

void qorv_debug_print(qorv_hw*, uint32_t, const char* format, ...)
{
    // Formatted into a fixed line: longer text is cut, and the line is printed as it is,
    // never read as a second format.
    char line[QORV_DEBUG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    KelDebugPrint(KEL_DEBUG_SHARED_CODE, "%s", line);
}

void qorv_trace_entry(const char* function) { KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", function); }

// ======================================================================== registers, time

uint32_t qorv_rd32(qorv_hw* hw, uint32_t reg) { return hw != nullptr ? KelGetMacRegister32(hw->adapter, reg) : 0; }

void qorv_wr32(qorv_hw* hw, uint32_t reg, uint32_t value)
{
    if (hw != nullptr) {
        KelWriteMacRegister32(hw->adapter, reg, value);
    }
}

void qorv_msec_delay(uint32_t milliseconds) { KelDelayMilliseconds(milliseconds); }
void qorv_usec_delay(uint32_t microseconds) { KelDelayMicroseconds(microseconds); }
uint64_t qorv_get_time_us() { return KelGetTimeNanoseconds() / 1000; }

// ======================================================================== admin commands

qorv_status qorv_asq_send_command(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                  qorv_asq_cmd_details* details)
{
    if (KelIsDriverlessMode()) {
        // The native driver runs the command on its own queue; the details have no use there.
        uint16_t length = buffer_size;
        const bool nvm_write = desc->opcode == NVM_ERASE_OPCODE || desc->opcode == NVM_UPDATE_OPCODE;
        hw->aq.asq_last_status = 0;
        const KEL_STATUS status = _KelQorvBaseDriverExecuteAqCommand(hw->adapter, desc, buffer, &length, nvm_write);
        // The firmware's return code is kept as on the rings, so that callers which act on
        // it (a busy resource's hold time) see it on this road too.
        hw->aq.asq_last_status = desc->retval & 0xFF;
        return status == KEL_SUCCESS ? QORV_STATUS_SUCCESS : QORV_STATUS_ADMIN_QUEUE_ERROR;
    }
    if (hw->use_tools_aq == 0) {
        return qorv_asq_send_command_locked(hw, desc, buffer, buffer_size, details);
    }
    // The firmware serves the Tools queue only while it is held, and in Tools-queue mode
    // every command travels it: one sent outside a service's hold takes the queue for
    // itself. The PF context is the acquire's own command, sent while it takes the queue.
    const qorv_module_context* context = _KelQorvContextOf(hw);
    QorvToolsAqHold hold(hw->adapter);
    if (context != nullptr && context->module.aq_running != 0 && context->module.tools_q_count == 0 &&
        desc->opcode != qorv_aqc_opc_set_pf_context && hold.Take() != KEL_SUCCESS) {
        return QORV_STATUS_ADMIN_QUEUE_ERROR;
    }
    // The Tools queue is shared: a critical error may be another agent's reset or ring.
    const qorv_aq_desc original = *desc;
    qorv_status status = qorv_asq_send_command_locked(hw, desc, buffer, buffer_size, details);
    for (uint32_t attempt = 0; status == QORV_STATUS_ADMIN_QUEUE_CRITICAL && attempt < TOOLS_RECOVERY_ATTEMPTS;
         attempt++) {
        qorv_msec_delay(TOOLS_RECOVERY_WAIT_MS);
        _KelQorvWaitForEmpReset(hw->adapter);
        if (!RetakeToolsQueue(hw, original.opcode)) {
            return QORV_STATUS_ADMIN_QUEUE_CRITICAL;
        }
        qorv_aq_desc probe;
        qorv_fill_default_direct_cmd_desc(&probe, qorv_aqc_opc_get_version);
        status = qorv_asq_send_command_locked(hw, &probe, nullptr, 0, nullptr);
        if (status != QORV_STATUS_SUCCESS) {
            continue;
        }
        RestoreFlashOwnership(hw->adapter, original.opcode);
        *desc = original;
        status = qorv_asq_send_command_locked(hw, desc, buffer, buffer_size, details);
    }
    return status;
}

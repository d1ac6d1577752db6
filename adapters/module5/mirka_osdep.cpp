// The `mirka` layer's operating-system services on the module-5 port: memory through the
// port's `qorv` memory services (found through the adapter handle the device's hardware
// record holds), the engine's 64-bit words through the kernel copies, registers through
// the adapter, the bounded debug print, lists, the SD update through the control CQ, and
// the hooks that do nothing here.
#include "adapters/module5/mirka_osdep.h"

#include <cstdarg>
#include <cstdio>

#include "adapters/module5/mirka_type.h"
#include "adapters/module5/qorv_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"

namespace {

// The port's `qorv` context behind the device's adapter handle, or null.
qorv_hw* PortOf(mirka_hw* hw)
{
    if (hw == nullptr) {
        return nullptr;
    }
    qorv_module_context* context = _KelQorvGetContext(hw->adapter);
    return context != nullptr ? &context->hw : nullptr;
}

// The `qorv` services answer 0, -5 or -18; the layer knows -9 for no memory.
mirka_status FromQorv(qorv_status status)
{
    if (status == QORV_STATUS_SUCCESS) {
        return MIRKA_SUCCESS;
    }
    return status == QORV_STATUS_NO_MEMORY ? MIRKA_ERR_NO_MEMORY : MIRKA_ERR_PARAM;
}

}  // namespace

// ======================================================================== memory

mirka_status mirka_allocate_dma_mem(mirka_hw* hw, qorv_dma_mem* mem, uint64_t size, uint32_t alignment)
{
    return FromQorv(qorv_allocate_dma_mem(PortOf(hw), mem, qorv_mem_reserved, size, alignment));
}

mirka_status mirka_free_dma_mem(mirka_hw* hw, qorv_dma_mem* mem)
{
    return qorv_free_dma_mem(PortOf(hw), mem) == QORV_STATUS_SUCCESS ? MIRKA_SUCCESS : MIRKA_ERR_PARAM;
}

mirka_status mirka_allocate_virt_mem(mirka_hw* hw, qorv_virt_mem* mem, uint32_t size)
{
    return FromQorv(qorv_allocate_virt_mem(PortOf(hw), mem, size));
}

mirka_status mirka_free_virt_mem(mirka_hw* hw, qorv_virt_mem* mem)
{
    return qorv_free_virt_mem(PortOf(hw), mem) == QORV_STATUS_SUCCESS ? MIRKA_SUCCESS : MIRKA_ERR_PARAM;
}

// ======================================================================== shared words

void mirka_set_64(void* at, uint64_t value) { qorv_memcpy(at, &value, sizeof(value), QORV_NONDMA_TO_DMA); }

uint64_t mirka_get_64(const void* at)
{
    uint64_t value = 0;
    qorv_memcpy(&value, at, sizeof(value), QORV_DMA_TO_NONDMA);
    return value;
}

void mirka_set_qword(void* base, uint32_t qword, uint64_t value)
{
    if (base != nullptr) {
        mirka_set_64(static_cast<uint8_t*>(base) + 8 * qword, value);
    }
}

uint64_t mirka_get_qword(const void* base, uint32_t qword)
{
    return base != nullptr ? mirka_get_64(static_cast<const uint8_t*>(base) + 8 * qword) : 0;
}

void mirka_write_doorbell(void* address, uint32_t value)
{
    qorv_memcpy(address, &value, sizeof(value), QORV_NONDMA_TO_DMA);
}

void mirka_copy_to_dma(void* destination, const void* source, uint32_t length)
{
    qorv_memcpy(destination, source, length, QORV_NONDMA_TO_DMA);
}

void mirka_clear_dma(void* at, uint32_t length) { qorv_memset(at, 0, length, QORV_DMA_MEM); }

// ======================================================================== registers

void mirka_wr32(mirka_hw* hw, uint32_t reg, uint32_t value)
{
    if (hw != nullptr) {
        KelWriteMacRegister32(hw->adapter, reg, value);
    }
}

uint32_t mirka_rd32(mirka_hw* hw, uint32_t reg) { return hw != nullptr ? KelGetMacRegister32(hw->adapter, reg) : 0; }

// ======================================================================== debug output

void mirka_debug_print(mirka_sc_dev*, uint32_t, const char* format, ...)
{
    // The category the caller names is not used; the text is printed as text, so a '%' in
    // an argument's value reaches the log unchanged.
    char line[MIRKA_DEBUG_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    KelDebugPrint(MIRKA_DEBUG_MASK, "%s", line);
}

void mirka_debug_buf(mirka_sc_dev*, uint32_t, const char*, const void*, uint32_t) {}

// ======================================================================== lists

void mirka_init_list_head(mirka_list_head* head)
{
    head->next = head;
    head->prev = head;
}

bool mirka_list_empty(const mirka_list_head* head) { return head->next == head; }

void mirka_list_add_tail(mirka_list_head* head, mirka_list_head* entry)
{
    entry->next = head;
    entry->prev = head->prev;
    head->prev->next = entry;
    head->prev = entry;
}

void mirka_list_unlink(mirka_list_head* entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = nullptr;
    entry->prev = nullptr;
}

mirka_list_head* mirka_remove_list_head(mirka_list_head* head)
{
    if (mirka_list_empty(head)) {
        return nullptr;
    }
    mirka_list_head* first = head->next;
    mirka_list_unlink(first);
    return first;
}

// ======================================================================== hooks

// While a control CQ exists the SD update is posted and waited for there, as every other
// control operation is; without one it falls back to the polling variant.
mirka_status mirka_cqp_sds_cmd(mirka_sc_dev* dev, mirka_update_sds_info* info)
{
    if (dev == nullptr || dev->cqp == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    if (dev->ccq == nullptr) {
        return mirka_update_sds_noccq(dev, info);
    }
    const mirka_status status = mirka_sc_cqp_update_sds(dev, info, 0);
    return status != MIRKA_SUCCESS ? status
                                   : mirka_sc_poll_for_cqp_op_done(dev->cqp, MIRKA_CQP_OP_UPDATE_PE_SDS, nullptr);
}
mirka_status mirka_vf_query_fpm_values(mirka_sc_dev*, qorv_dma_mem*, uint8_t) { return MIRKA_SUCCESS; }
mirka_status mirka_vf_commit_fpm_values(mirka_sc_dev*, qorv_dma_mem*, uint8_t) { return MIRKA_SUCCESS; }
mirka_status mirka_vf_init_fpm_query_buf(mirka_sc_dev*, qorv_dma_mem*, uint32_t) { return MIRKA_SUCCESS; }
mirka_status mirka_cqp_manage_vf_pble_bp(mirka_sc_dev*, mirka_manage_vf_pble_info*) { return MIRKA_SUCCESS; }
mirka_status mirka_vf_wait_vchnl_resp(mirka_sc_dev*) { return MIRKA_SUCCESS; }
void mirka_cqp_spawn_worker(mirka_sc_dev*, mirka_virtchnl_work_info*, uint32_t) {}
mirka_status mirka_cqp_manage_vf_hmc_fcn(mirka_sc_dev*, mirka_hmc_fcn_info*) { return MIRKA_SUCCESS; }

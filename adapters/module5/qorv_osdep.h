// OS hooks of the `qorv` hardware layer: device DMA and plain memory blocks, copies and
// fills by memory kind, empty locks, the bounded debug print, register access through
// the adapter, delays, and the send hook that carries every admin command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/keltypes.h"

struct qorv_hw;
struct qorv_aq_desc;
struct qorv_asq_cmd_details;
typedef int32_t qorv_status;

// ---- memory blocks ----
struct qorv_dma_mem {
    void* va;
    uint64_t pa;  // the device-visible address
    uint64_t size;
};

struct qorv_virt_mem {
    void* va;
    uint32_t size;
};

// Memory kinds the shared code names (the allocator treats them alike).
enum qorv_memory_type : uint32_t {
    qorv_mem_arq_buf = 0,
    qorv_mem_asq_buf = 1,
    qorv_mem_atq_ring = 2,
    qorv_mem_arq_ring = 3,
    qorv_mem_pd = 4,
    qorv_mem_bp = 5,
    qorv_mem_bp_jumbo = 6,
    qorv_mem_reserved = 7,
};

constexpr uint32_t QORV_ADMINQ_DESC_ALIGNMENT = 4096;

qorv_status qorv_allocate_dma_mem(qorv_hw* hw, qorv_dma_mem* mem, uint32_t type, uint64_t size, uint32_t alignment);
qorv_status qorv_free_dma_mem(qorv_hw* hw, qorv_dma_mem* mem);
qorv_status qorv_allocate_virt_mem(qorv_hw* hw, qorv_virt_mem* mem, uint32_t size);
qorv_status qorv_free_virt_mem(qorv_hw* hw, qorv_virt_mem* mem);

// Where device DMA memory comes from, and whether it is the driver's kernel memory
// (reached only through its copies). The default asks the OS layer; a test allocator's
// blocks are ordinary memory. Null restores the default.
struct qorv_dma_allocator {
    void* (*allocate)(KEL_ADAPTER_HANDLE handle, uint32_t size, uint32_t alignment, uint64_t* physical);
    void (*release)(KEL_ADAPTER_HANDLE handle, void* address);
};
void qorv_set_dma_allocator_for_testing(const qorv_dma_allocator* allocator);

// ---- copies and fills ----
enum qorv_memcpy_type : uint32_t {
    QORV_NONDMA_TO_NONDMA = 0,
    QORV_NONDMA_TO_DMA = 1,
    QORV_DMA_TO_DMA = 2,
    QORV_DMA_TO_NONDMA = 3,
};
enum qorv_memset_type : uint32_t {
    QORV_NONDMA_MEM = 0,
    QORV_DMA_MEM = 1,
};

// Nothing happens for a null pointer or a kind outside the lists above.
void qorv_memcpy(void* destination, const void* source, uint32_t length, uint32_t direction);
void qorv_memset(void* buffer, int value, uint32_t length, uint32_t kind);

// ---- locks: the program is single-threaded, so they protect nothing ----
struct qorv_lock {
    uint8_t unused;
};
void qorv_init_lock(qorv_lock* lock);
void qorv_acquire_lock(qorv_lock* lock);
void qorv_release_lock(qorv_lock* lock);
void qorv_destroy_lock(qorv_lock* lock);

// ---- debug output ----
constexpr size_t QORV_DEBUG_LINE_SIZE = 500;
// Shared-code masks (the hook prints every one at the library's shared-code mask).
constexpr uint32_t QORV_DEBUG_INIT = 0x1;
constexpr uint32_t QORV_DEBUG_LINK = 0x10;
constexpr uint32_t QORV_DEBUG_PHY = 0x20;
constexpr uint32_t QORV_DEBUG_NVM = 0x80;
constexpr uint32_t QORV_DEBUG_DIAG = 0x800;
constexpr uint32_t QORV_DEBUG_PACKAGE = 0x2000;
constexpr uint32_t QORV_DEBUG_AQ_MESSAGE = 0x1000000;
constexpr uint32_t QORV_DEBUG_AQ_DESCRIPTOR = 0x2000000;
constexpr uint32_t QORV_DEBUG_AQ_DESC_BUFFER = 0x4000000;
constexpr uint32_t QORV_DEBUG_AQ_COMMAND = 0x6000000;
constexpr uint32_t QORV_DEBUG_ALL = 0xFFFFFFFF;

// Formats at most 499 characters and prints them verbatim at the shared-code mask.
void qorv_debug_print(qorv_hw* hw, uint32_t mask, const char* format, ...) KEL_PRINTF_FORMAT(3, 4);
// The "Entering %s\n" trace of a layer function.
void qorv_trace_entry(const char* function);

// ---- registers (a failed read gives 0), delays and the clock ----
uint32_t qorv_rd32(qorv_hw* hw, uint32_t reg);
void qorv_wr32(qorv_hw* hw, uint32_t reg, uint32_t value);
void qorv_msec_delay(uint32_t milliseconds);
void qorv_usec_delay(uint32_t microseconds);
// The host's monotonic clock in µs (for waits bounded by time rather than by tries).
uint64_t qorv_get_time_us();

// ---- the admin-command transport ----
// The native driver's channel in native-driver mode, else the layer's own rings.
qorv_status qorv_asq_send_command(qorv_hw* hw, qorv_aq_desc* desc, void* buffer, uint16_t buffer_size,
                                  qorv_asq_cmd_details* details);

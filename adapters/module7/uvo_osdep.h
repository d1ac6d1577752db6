// OS glue of the `uvo` hardware layer: lists, copies that know device memory, heap and
// DMA allocation, empty locks, register access through the adapter, debug output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/keltypes.h"

struct uvo_hw;

// ---- doubly linked list, entries embedded in their records ----
struct uvo_list_head {
    uvo_list_head* next;
    uvo_list_head* prev;
};

void uvo_list_init_head(uvo_list_head* head);
// An all-zero head is an empty list too; the helpers that add an entry link it first.
bool uvo_list_empty(const uvo_list_head* head);
void uvo_list_insert_between(uvo_list_head* entry, uvo_list_head* prev, uvo_list_head* next);
void uvo_list_append(uvo_list_head* entry, uvo_list_head* head);
void uvo_list_add_tail(uvo_list_head* entry, uvo_list_head* head);
void uvo_list_add_head(uvo_list_head* entry, uvo_list_head* head);
void uvo_list_del(uvo_list_head* entry);
// The destination takes every entry of the source; the source is left empty.
void uvo_list_replace_init(uvo_list_head* source, uvo_list_head* destination);

// ---- copies and fills ----
enum uvo_memcpy_type : uint32_t {
    UVO_NONDMA_MEM = 0,
    UVO_NONDMA_TO_DMA = 1,  // ordinary memory into device memory
    UVO_DMA_TO_DMA = 2,
    UVO_DMA_TO_NONDMA = 3,
};

// The destination, or null (and nothing copied) for a null pointer or an unknown kind.
void* uvo_memcpy(void* destination, const void* source, size_t length, uint32_t kind);
void uvo_memset(void* buffer, int value, size_t length, uint32_t kind);

// ---- memory ----
struct uvo_dma_mem {
    void* va;
    uint64_t pa;
    uint64_t size;
};

constexpr uint32_t UVO_DMA_ALIGNMENT = 4096;

// Device DMA memory for the control queues, zeroed, 4096-aligned; null for size 0, a
// missing record or a context without an adapter. The record keeps address and size.
void* uvo_alloc_dma_mem(uvo_hw* hw, uvo_dma_mem* mem, uint64_t size);
void uvo_free_dma_mem(uvo_hw* hw, uvo_dma_mem* mem);
// Device DMA memory is the driver's kernel memory: it is written, read and filled only
// through the driver's copies (memory of a test allocator is ordinary memory).
void uvo_dma_write(void* dma, const void* source, size_t length);
void uvo_dma_read(void* destination, const void* dma, size_t length);
void uvo_dma_fill(void* dma, int value, size_t length);
void* uvo_malloc(uvo_hw* hw, size_t size);
void* uvo_calloc(uvo_hw* hw, size_t count, size_t size);
void uvo_free(uvo_hw* hw, void* pointer);
void* uvo_memdup(uvo_hw* hw, const void* source, size_t size, uint32_t kind);
// Zeroed memory mapped fresh from the OS, for large tables that mostly stay empty: a page
// takes no memory until it is first written. (A zeroed heap block may come from memory
// the heap reuses, which is then cleared by writing every page of it.) Null for size 0 or
// when the OS refuses; the release takes the size that was asked for.
void* uvo_alloc_zeroed_pages(uvo_hw* hw, size_t size);
void uvo_free_zeroed_pages(uvo_hw* hw, void* pointer, size_t size);

// Where device DMA memory comes from; the default asks the OS layer. Test seam: null
// restores the default.
struct uvo_dma_allocator {
    void* (*allocate)(KEL_ADAPTER_HANDLE handle, uint32_t size, uint32_t alignment, uint64_t* physical);
    void (*release)(KEL_ADAPTER_HANDLE handle, void* address);
};
void uvo_set_dma_allocator_for_testing(const uvo_dma_allocator* allocator);

// ---- locks: the program is single-threaded, so they protect nothing ----
struct uvo_lock {
    uint8_t unused;
};
void uvo_init_lock(uvo_lock* lock);
void uvo_acquire_lock(uvo_lock* lock);
void uvo_release_lock(uvo_lock* lock);
void uvo_destroy_lock(uvo_lock* lock);

// ---- registers, through the adapter's register slots ----
// A failed read gives 0.
uint32_t uvo_rd32(uvo_hw* hw, uint32_t reg);
void uvo_wr32(uvo_hw* hw, uint32_t reg, uint32_t value);
// Posts earlier writes (the value is not used).
constexpr uint32_t UVO_FLUSH_REGISTER = 0xB612C;
void uvo_flush(uvo_hw* hw);

// ---- delays ----
void uvo_msec_delay(uint32_t milliseconds);
void uvo_usec_delay(uint32_t microseconds);

// ---- debug output: every line at the library's shared-code mask ----
constexpr uint32_t UVO_DEBUG_PRINT_MASK = KEL_DEBUG_SHARED_CODE;
constexpr size_t UVO_DEBUG_LINE_SIZE = 500;

void uvo_info(uvo_hw* hw, const char* format, ...) KEL_PRINTF_FORMAT(2, 3);
void uvo_warn(uvo_hw* hw, const char* format, ...) KEL_PRINTF_FORMAT(2, 3);
// The mask is the caller's topic; the line prints at the shared-code mask regardless.
void uvo_debug(uvo_hw* hw, uint64_t mask, const char* format, ...) KEL_PRINTF_FORMAT(3, 4);
// Hex dump, row_length bytes a line, each line prefixed with the row's offset.
void uvo_debug_array(uvo_hw* hw, uint64_t mask, uint32_t row_length, uint32_t group_size, const void* data,
                     size_t length);

uint8_t uvo_count_bits8(uint8_t value);
uint8_t uvo_count_bits32(uint32_t value);
int uvo_stub_true_zero(void* ignored, bool* output);
int uvo_stub_zero();

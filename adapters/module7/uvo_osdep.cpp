// OS glue of the `uvo` hardware layer, mapped onto the adapter access library: lists,
// copies and fills by memory kind, heap and device DMA memory, register access through
// the adapter's register slots, delays and the layer's bounded debug formatter.
#include "adapters/module7/uvo_osdep.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>

#include "adapters/module7/uvo_type.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"

namespace {

// The layer's own name in the memory services' records.
constexpr const char* UVO_OSDEP_SOURCE = "uvo_osdep";

void* OsAllocateDma(KEL_ADAPTER_HANDLE, uint32_t size, uint32_t alignment, uint64_t* physical)
{
    return _KelAllocateMemoryNonPaged(size, alignment, physical, UVO_OSDEP_SOURCE, __LINE__);
}

void OsReleaseDma(KEL_ADAPTER_HANDLE, void* address) { _KelFreeMemoryNonPaged(address, UVO_OSDEP_SOURCE, __LINE__); }

constexpr uvo_dma_allocator OS_DMA_ALLOCATOR = {OsAllocateDma, OsReleaseDma};
const uvo_dma_allocator* DmaAllocator = &OS_DMA_ALLOCATOR;

void PrintFormatted(const char* format, va_list arguments)
{
    // Nothing is formatted for a line that would not print.
    if (!KelIsDebugPrintEnabled(UVO_DEBUG_PRINT_MASK)) {
        return;
    }
    // Formatted into a fixed line: longer output is cut, never overrun.
    char line[UVO_DEBUG_LINE_SIZE];
    vsnprintf(line, sizeof(line), format, arguments);
    KelDebugPrint(UVO_DEBUG_PRINT_MASK, "%s", line);
}

}  // namespace

// ======================================================================== lists

void uvo_list_init_head(uvo_list_head* head)
{
    head->next = head;
    head->prev = head;
}

// A head left all zero (as in a zeroed table) is an empty list: tables of many list
// heads then need no write per entry. It is linked to itself before its first entry.
bool uvo_list_empty(const uvo_list_head* head) { return head->next == nullptr || head->next == head; }

namespace {

uvo_list_head* Ready(uvo_list_head* head)
{
    if (head->next == nullptr) {
        uvo_list_init_head(head);
    }
    return head;
}

}  // namespace

void uvo_list_insert_between(uvo_list_head* entry, uvo_list_head* prev, uvo_list_head* next)
{
    next->prev = entry;
    entry->next = next;
    entry->prev = prev;
    prev->next = entry;
}

void uvo_list_append(uvo_list_head* entry, uvo_list_head* head)
{
    uvo_list_insert_between(entry, Ready(head)->prev, head);
}

void uvo_list_add_tail(uvo_list_head* entry, uvo_list_head* head)
{
    uvo_list_head* last = Ready(head)->prev;
    last->next = entry;
    entry->prev = last;
    entry->next = head;
    head->prev = entry;
}

void uvo_list_add_head(uvo_list_head* entry, uvo_list_head* head)
{
    uvo_list_insert_between(entry, head, Ready(head)->next);
}

void uvo_list_del(uvo_list_head* entry)
{
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = nullptr;
    entry->prev = nullptr;
}

void uvo_list_replace_init(uvo_list_head* source, uvo_list_head* destination)
{
    if (uvo_list_empty(source)) {
        uvo_list_init_head(destination);
        return;
    }
    destination->next = source->next;
    destination->prev = source->prev;
    destination->next->prev = destination;
    destination->prev->next = destination;
    uvo_list_init_head(source);
}

// ======================================================================== copies

void* uvo_memcpy(void* destination, const void* source, size_t length, uint32_t kind)
{
    if (destination == nullptr || source == nullptr) {
        return nullptr;
    }
    const auto count = static_cast<uint32_t>(length);
    switch (kind) {
    case UVO_NONDMA_MEM:
        return std::memcpy(destination, source, length);
    case UVO_NONDMA_TO_DMA:
        return KelUtoKMemcpy(destination, source, count);
    case UVO_DMA_TO_DMA:
        return KelKtoKMemcpy(destination, source, count);
    case UVO_DMA_TO_NONDMA:
        return KelKtoUMemcpy(destination, source, count);
    default:
        return nullptr;
    }
}

void uvo_memset(void* buffer, int value, size_t length, uint32_t kind)
{
    if (buffer == nullptr) {
        return;
    }
    if (kind == UVO_NONDMA_MEM) {
        std::memset(buffer, value, length);
    } else if (kind == UVO_NONDMA_TO_DMA) {
        KelKMemset(buffer, value, static_cast<uint32_t>(length));
    }
}

// ======================================================================== memory

void uvo_set_dma_allocator_for_testing(const uvo_dma_allocator* allocator)
{
    DmaAllocator = allocator != nullptr ? allocator : &OS_DMA_ALLOCATOR;
}

void* uvo_alloc_dma_mem(uvo_hw* hw, uvo_dma_mem* mem, uint64_t size)
{
    if (size == 0 || size > UINT32_MAX || hw == nullptr || hw->back == nullptr || mem == nullptr) {
        return nullptr;
    }
    uint64_t physical = 0;
    void* address = DmaAllocator->allocate(hw->back, static_cast<uint32_t>(size), UVO_DMA_ALIGNMENT, &physical);
    mem->va = address;
    mem->pa = physical;
    mem->size = 0;
    if (address == nullptr) {
        mem->pa = 0;
        return nullptr;
    }
    uvo_dma_fill(address, 0, static_cast<size_t>(size));
    mem->size = size;
    return address;
}

namespace {
bool DmaIsKernelMemory() { return DmaAllocator == &OS_DMA_ALLOCATOR; }
}  // namespace

void uvo_dma_write(void* dma, const void* source, size_t length)
{
    if (dma == nullptr || source == nullptr || length == 0) {
        return;
    }
    if (DmaIsKernelMemory()) {
        KelUtoKMemcpy(dma, source, static_cast<uint32_t>(length));
    } else {
        std::memcpy(dma, source, length);
    }
}

void uvo_dma_read(void* destination, const void* dma, size_t length)
{
    if (destination == nullptr || dma == nullptr || length == 0) {
        return;
    }
    if (DmaIsKernelMemory()) {
        // A copy the driver refuses leaves zeroes, never stale caller bytes.
        if (KelKtoUMemcpy(destination, dma, static_cast<uint32_t>(length)) == nullptr) {
            std::memset(destination, 0, length);
        }
    } else {
        std::memcpy(destination, dma, length);
    }
}

void uvo_dma_fill(void* dma, int value, size_t length)
{
    if (dma == nullptr || length == 0) {
        return;
    }
    if (DmaIsKernelMemory()) {
        KelKMemset(dma, value, static_cast<uint32_t>(length));
    } else {
        std::memset(dma, value, length);
    }
}

void uvo_free_dma_mem(uvo_hw* hw, uvo_dma_mem* mem)
{
    if (mem == nullptr) {
        return;
    }
    if (hw != nullptr && hw->back != nullptr && mem->va != nullptr) {
        DmaAllocator->release(hw->back, mem->va);
    }
    *mem = {};
}

void* uvo_malloc(uvo_hw*, size_t size)
{
    if (size == 0 || size > UINT32_MAX) {
        return nullptr;
    }
    return KelAllocateMemory(static_cast<uint32_t>(size), UVO_OSDEP_SOURCE, __LINE__);
}

void* uvo_calloc(uvo_hw* hw, size_t count, size_t size)
{
    // A product that does not fit is refused rather than wrapped.
    if (size != 0 && count > SIZE_MAX / size) {
        return nullptr;
    }
    return uvo_malloc(hw, count * size);
}

void uvo_free(uvo_hw*, void* pointer)
{
    if (pointer != nullptr) {
        KelFreeMemory(pointer, UVO_OSDEP_SOURCE, __LINE__);
    }
}

void* uvo_alloc_zeroed_pages(uvo_hw*, size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void uvo_free_zeroed_pages(uvo_hw*, void* pointer, size_t size)
{
    if (pointer != nullptr && size != 0) {
        munmap(pointer, size);
    }
}

void* uvo_memdup(uvo_hw* hw, const void* source, size_t size, uint32_t kind)
{
    void* copy = nullptr;
    switch (kind) {
    case UVO_NONDMA_MEM:
    case UVO_DMA_TO_NONDMA:
        copy = uvo_malloc(hw, size);
        break;
    case UVO_NONDMA_TO_DMA:
    case UVO_DMA_TO_DMA: {
        uvo_dma_mem mem{};
        copy = uvo_alloc_dma_mem(hw, &mem, size);
        break;
    }
    default:
        return nullptr;
    }
    if (copy != nullptr) {
        uvo_memcpy(copy, source, size, kind);
    }
    return copy;
}

// ======================================================================== locks

void uvo_init_lock(uvo_lock*) {}
void uvo_acquire_lock(uvo_lock*) {}
void uvo_release_lock(uvo_lock*) {}
void uvo_destroy_lock(uvo_lock*) {}

// ======================================================================== registers, delays

uint32_t uvo_rd32(uvo_hw* hw, uint32_t reg)
{
    uint32_t value = 0;
    if (hw == nullptr || KelReadMacRegister32(hw->back, reg, &value) != KEL_SUCCESS) {
        return 0;
    }
    return value;
}

void uvo_wr32(uvo_hw* hw, uint32_t reg, uint32_t value)
{
    if (hw != nullptr) {
        KelWriteMacRegister32(hw->back, reg, value);
    }
}

void uvo_flush(uvo_hw* hw) { (void)uvo_rd32(hw, UVO_FLUSH_REGISTER); }

void uvo_msec_delay(uint32_t milliseconds) { KelDelayMilliseconds(milliseconds); }
void uvo_usec_delay(uint32_t microseconds) { KelDelayMicroseconds(microseconds); }

// ======================================================================== debug output

void uvo_info(uvo_hw*, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintFormatted(format, arguments);
    va_end(arguments);
}

void uvo_warn(uvo_hw*, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintFormatted(format, arguments);
    va_end(arguments);
}

void uvo_debug(uvo_hw*, uint64_t, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PrintFormatted(format, arguments);
    va_end(arguments);
}

void uvo_debug_array(uvo_hw* hw, uint64_t, uint32_t row_length, uint32_t, const void* data, size_t length)
{
    if (hw == nullptr || data == nullptr || length == 0 || row_length == 0 ||
        !KelIsDebugPrintEnabled(UVO_DEBUG_PRINT_MASK)) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t offset = 0; offset < length; offset += row_length) {
        const size_t row = length - offset < row_length ? length - offset : row_length;
        // Appended piece by piece with the room left; a row too long for the line is
        // cut at the line's end instead of running past it.
        char line[128];
        size_t used = 0;
        const auto append = [&](const char* format, unsigned value) {
            if (used < sizeof(line) - 1) {
                const int written = snprintf(line + used, sizeof(line) - used, format, value);
                used = written < 0 ? used : std::min(sizeof(line) - 1, used + static_cast<size_t>(written));
            }
        };
        append("0x%04X : ", static_cast<unsigned>(offset));
        for (size_t i = 0; i < row; i++) {
            append("0x%02X ", bytes[offset + i]);
        }
        append("%c", '\n');
        KelDebugPrint(UVO_DEBUG_PRINT_MASK, "%s", line);
    }
}

uint8_t uvo_count_bits8(uint8_t value) { return static_cast<uint8_t>(__builtin_popcount(value)); }
uint8_t uvo_count_bits32(uint32_t value) { return static_cast<uint8_t>(__builtin_popcount(value)); }

int uvo_stub_true_zero(void*, bool* output)
{
    if (output != nullptr) {
        *output = true;
    }
    return 0;
}

int uvo_stub_zero() { return 0; }

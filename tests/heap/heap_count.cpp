// The heap-allocation counter: the replaced operator new and the wrapped C allocators.
#include "tests/heap/heap_count.h"

#include <cstdlib>
#include <new>

extern "C" {
// The linker's wrap option binds the __real_ names to the C library's own allocators, so a call
// through them passes by the wrappers below and is not counted there.
void* __real_malloc(size_t Size);
void* __real_calloc(size_t Items, size_t Size);
void* __real_realloc(void* Pointer, size_t Size);
}

namespace {

bool Counting = false;
// A depth, not a flag, so nested ExcludedScope objects keep the count off until the outermost one
// ends.
int Excluded = 0;
uint64_t Allocations = 0;
uint64_t RefusedBytes = 0;  // 0: none refused
uint64_t RefusedCount = 0;

void Count()
{
    if (Counting && Excluded == 0) {
        Allocations++;
    }
}

// Counts once, since __real_malloc skips the counting wrapper. Size 0 becomes 1 because malloc(0)
// may answer null, which operator new would take for a failure.
void* New(size_t Size)
{
    Count();
    return __real_malloc(Size != 0 ? Size : 1);
}

}  // namespace

namespace heaptest {

// Each call starts again from zero, so a CountIn inside another's Body would wipe the outer count.
uint64_t CountIn(void (*Body)(void*), void* Context)
{
    Allocations = 0;
    Counting = true;
    Body(Context);
    Counting = false;
    return Allocations;
}

ExcludedScope::ExcludedScope() { Excluded++; }
ExcludedScope::~ExcludedScope() { Excluded--; }

RefusedCallocScope::RefusedCallocScope(uint64_t Bytes)
{
    RefusedBytes = Bytes;
    RefusedCount = 0;
}
RefusedCallocScope::~RefusedCallocScope() { RefusedBytes = 0; }
uint64_t RefusedCallocScope::Refused() const { return RefusedCount; }

}  // namespace heaptest

extern "C" {
void* __wrap_malloc(size_t Size)
{
    Count();
    return __real_malloc(Size);
}
void* __wrap_calloc(size_t Items, size_t Size)
{
    // The product is formed in 64 bits and compared whole: with 1536 refused, 16 items of 96 bytes
    // and 1 item of 1536 both get null. A refused request is left out of Allocations.
    if (RefusedBytes != 0 && uint64_t{Items} * Size == RefusedBytes) {
        RefusedCount++;
        return nullptr;
    }
    Count();
    return __real_calloc(Items, Size);
}
void* __wrap_realloc(void* Pointer, size_t Size)
{
    Count();
    return __real_realloc(Pointer, Size);
}
}

void* operator new(size_t Size)
{
    void* pointer = New(Size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}
void* operator new[](size_t Size) { return operator new(Size); }
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return New(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return New(Size); }
// The replaced operator new takes its blocks from malloc, so free is their release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* Pointer) noexcept { free(Pointer); }
void operator delete[](void* Pointer) noexcept { free(Pointer); }
void operator delete(void* Pointer, size_t) noexcept { free(Pointer); }
void operator delete[](void* Pointer, size_t) noexcept { free(Pointer); }
#pragma GCC diagnostic pop

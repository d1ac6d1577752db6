// Counts a whole process's heap allocations for make bench: preloaded (LD_PRELOAD) into a
// run of the tool, it takes the C allocators (which operator new calls too) and adds one to
// a counter in the file that VORN_BENCH_HEAP_FILE names, mapped shared, so that the bench
// reads the count after the run however the run ended. Blocks come from the C library's
// own allocator, so its free releases them.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t Size);
void* __libc_calloc(size_t Items, size_t Size);
void* __libc_realloc(void* Pointer, size_t Size);
void* __libc_memalign(size_t Alignment, size_t Size);
}

namespace {

// Allocations made before the file is mapped (the loader's, the C library's start) wait here.
uint64_t Early = 0;
uint64_t* Mapped = nullptr;

void Count()
{
    if (Mapped != nullptr) {
        ++*Mapped;
    } else {
        ++Early;
    }
}

// Runs before the program: no allocation here, the counter would count itself.
__attribute__((constructor)) void MapCounter()
{
    const char* path = getenv("VORN_BENCH_HEAP_FILE");
    const int file = path != nullptr ? open(path, O_RDWR | O_CLOEXEC) : -1;
    if (file < 0) {
        return;
    }
    void* mapping = ftruncate(file, sizeof(uint64_t)) == 0
                        ? mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                        : MAP_FAILED;
    close(file);
    if (mapping != MAP_FAILED) {
        Mapped = static_cast<uint64_t*>(mapping);
        *Mapped = Early;
    }
}

}  // namespace

extern "C" {

void* malloc(size_t Size) noexcept
{
    Count();
    return __libc_malloc(Size);
}

void* calloc(size_t Items, size_t Size) noexcept
{
    Count();
    return __libc_calloc(Items, Size);
}

void* realloc(void* Pointer, size_t Size) noexcept
{
    Count();
    return __libc_realloc(Pointer, Size);
}

void* memalign(size_t Alignment, size_t Size) noexcept
{
    Count();
    return __libc_memalign(Alignment, Size);
}

void* aligned_alloc(size_t Alignment, size_t Size) noexcept
{
    Count();
    return __libc_memalign(Alignment, Size);
}

int posix_memalign(void** Pointer, size_t Alignment, size_t Size) noexcept
{
    if (Alignment % sizeof(void*) != 0 || (Alignment & (Alignment - 1)) != 0) {
        return EINVAL;
    }
    Count();
    void* block = __libc_memalign(Alignment, Size);
    if (block == nullptr && Size != 0) {
        return ENOMEM;
    }
    *Pointer = block;
    return 0;
}

}  // extern "C"

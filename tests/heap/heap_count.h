// The heap-allocation counter of the heap test binary: the global operator new is
// replaced and malloc, calloc and realloc are wrapped at link time for everything linked
// into it, so a test can count what a stretch of code allocates, or refuse one size.
#pragma once

#include <cstdint>

namespace heaptest {

// Allocations made while Body runs; those made while an ExcludedScope lives are left out.
uint64_t CountIn(void (*Body)(void*), void* Context);

template <typename Body>
uint64_t CountIn(Body&& Run)
{
    return CountIn([](void* Context) { (*static_cast<Body*>(Context))(); }, &Run);
}

// Leaves the allocations of its lifetime out of the count (the simulated host's own, say,
// when the product's are counted).
struct ExcludedScope {
    ExcludedScope();
    ~ExcludedScope();
    ExcludedScope(const ExcludedScope&) = delete;
    ExcludedScope& operator=(const ExcludedScope&) = delete;
};

// Refuses (answers null to) every calloc of exactly Items x Size bytes while it lives, as
// a system out of memory would; Refused tells how many it refused.
struct RefusedCallocScope {
    explicit RefusedCallocScope(uint64_t Bytes);
    ~RefusedCallocScope();
    RefusedCallocScope(const RefusedCallocScope&) = delete;
    RefusedCallocScope& operator=(const RefusedCallocScope&) = delete;
    uint64_t Refused() const;
};

}  // namespace heaptest

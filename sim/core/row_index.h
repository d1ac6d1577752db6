// A device table's rows found by their 16-bit ID without a walk of the table: the rows'
// addresses sorted by ID once. The first row of an ID in table order wins, as a walk
// from the start finds it. Register accesses ask for their device's row many times each.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sim {

template <typename Row, size_t Count>
class SimRowIndex {
public:
    SimRowIndex(const Row (&Rows)[Count], uint16_t Row::*Key) : Key_(Key)
    {
        for (size_t index = 0; index < Count; index++) {
            Sorted_[index] = &Rows[index];
        }
        std::stable_sort(Sorted_.begin(), Sorted_.end(), [Key](const Row* A, const Row* B) { return A->*Key < B->*Key; });
    }

    // The row of Id, or null when the table has none. A device's accesses come in runs and
    // ask for its row several times each: the row found last is tried first (by any
    // thread: it is checked against the ID).
    const Row* Find(uint16_t Id) const
    {
        const Row* last = Last_.load(std::memory_order_relaxed);
        if (last != nullptr && last->*Key_ == Id) {
            return last;
        }
        return Search(Id);
    }

private:
    // Out of line, so that the common answer above costs its caller no more than a call.
    [[gnu::noinline]] const Row* Search(uint16_t Id) const
    {
        const auto found = std::lower_bound(Sorted_.begin(), Sorted_.end(), Id,
                                            [this](const Row* R, uint16_t Value) { return R->*Key_ < Value; });
        if (found == Sorted_.end() || (*found)->*Key_ != Id) {
            return nullptr;
        }
        Last_.store(*found, std::memory_order_relaxed);
        return *found;
    }

    std::array<const Row*, Count> Sorted_{};
    uint16_t Row::*Key_;
    mutable std::atomic<const Row*> Last_{nullptr};
};

}  // namespace sim

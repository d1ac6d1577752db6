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
    // ask, several times each, for its row and whether other tables have it: the last
    // answer is kept, with the ID it answers, in one word that any thread may read.
    const Row* Find(uint16_t Id) const
    {
        const uint64_t last = Last_.load(std::memory_order_relaxed);
        if (last >> PlaceBits == (Asked | Id)) {
            const uint64_t place = last & PlaceMask;
            return place == 0 ? nullptr : Sorted_[place - 1];
        }
        return Search(Id);
    }

private:
    static_assert(Count < 0xFFFF);
    static constexpr unsigned PlaceBits = 16;          // 1 + the row's place in Sorted_, 0 for none
    static constexpr uint64_t PlaceMask = 0xFFFF;
    static constexpr uint64_t Asked = uint64_t{1} << 16;  // above the ID: a word that answers one

    // Out of line, so that the common answer above costs its caller no more than a call.
    [[gnu::noinline]] const Row* Search(uint16_t Id) const
    {
        const auto found = std::lower_bound(Sorted_.begin(), Sorted_.end(), Id,
                                            [this](const Row* R, uint16_t Value) { return R->*Key_ < Value; });
        const bool has = found != Sorted_.end() && (*found)->*Key_ == Id;
        const uint64_t place = has ? static_cast<uint64_t>(found - Sorted_.begin()) + 1 : 0;
        Last_.store((Asked | Id) << PlaceBits | place, std::memory_order_relaxed);
        return has ? *found : nullptr;
    }

    std::array<const Row*, Count> Sorted_{};
    uint16_t Row::*Key_;
    mutable std::atomic<uint64_t> Last_{0};
};

}  // namespace sim

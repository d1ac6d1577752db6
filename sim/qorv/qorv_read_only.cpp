// The module-5 Shadow RAM's read-only words.
#include "sim/qorv/qorv_read_only.h"

namespace sim {

bool SimQorvTouchesReadOnlyWord(const SimQorvDescription& Board, uint32_t Offset, size_t Length)
{
    const uint64_t end = uint64_t{Offset} + Length;
    for (const uint16_t word : Board.ReadOnlyWords) {
        const uint64_t at = uint64_t{word} * 2;
        if (Length != 0 && at + 2 > Offset && at < end) {
            return true;
        }
    }
    return false;
}

}  // namespace sim

// The node's test-packet builder and the library's random generator: a 48-bit linear
// congruential generator seeded once from the time, and the node's shuffled byte table.
#include "vemb/src/vembpacket.h"

#include <cstring>
#include <utility>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint64_t RandomMultiplier = 0x5DEECE66Dull;
constexpr uint64_t RandomIncrement = 0xB;
constexpr uint64_t RandomStateMask = (1ull << 48) - 1;
// The low half of the seeded state, so that a seed of 0 still starts a useful sequence.
constexpr uint64_t RandomSeedLowBits = 0x330E;
constexpr uint32_t ShuffleSwaps = 1024;

// Single-threaded, like the test engines that draw on it.
struct RandomGenerator {
    uint64_t State = 0;
    bool Seeded = false;
} Generator;

}  // namespace

KEL_STATUS _VembCreatePacketBuilder(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_SUCCESS;
    }
    auto* builder = static_cast<VEMB_PACKET_BUILDER*>(KEL_ALLOCATE(sizeof(VEMB_PACKET_BUILDER)));
    if (builder == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::memset(builder, 0, sizeof(*builder));
    builder->HeaderCount = 0;
    builder->FrameSequenceNumber = 1;
    builder->Flag = 0;
    Node->PacketBuilder = builder;
    return KEL_SUCCESS;
}

void _VembSeedRandomNumber()
{
    if (Generator.Seeded) {
        return;
    }
    Generator.State = ((KelGetTimeSeconds() << 16) | RandomSeedLowBits) & RandomStateMask;
    Generator.Seeded = true;
}

uint32_t _VembGetRandomNumber()
{
    _VembSeedRandomNumber();
    Generator.State = (Generator.State * RandomMultiplier + RandomIncrement) & RandomStateMask;
    return static_cast<uint32_t>(Generator.State >> 17);
}

void _VembShuffleRandomTable(VEMB_ADAPTER_NODE* Node, uint8_t Reset)
{
    if (Node == nullptr) {
        return;
    }
    uint8_t* table = Node->RandomTable;
    if (Reset != 0) {
        for (uint32_t index = 0; index < VEMB_RANDOM_TABLE_SIZE; index++) {
            table[index] = static_cast<uint8_t>(index);
        }
    }
    for (uint32_t swap = 0; swap < ShuffleSwaps; swap++) {
        const uint8_t first = static_cast<uint8_t>(_VembGetRandomNumber());
        const uint8_t second = static_cast<uint8_t>(_VembGetRandomNumber());
        std::swap(table[first], table[second]);
    }
}

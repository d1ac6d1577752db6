// The test-packet builder a node holds for transmit/receive work, and the library's
// random generator with the node's shuffled byte table that random test data draws on.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"

// One per node, made at initialisation with transmit/receive work planned and freed with
// the node's other buffers at release.
struct VEMB_PACKET_BUILDER {
    uint32_t HeaderCount;          // headers stacked for the next frame; 0 when made
    uint32_t FrameSequenceNumber;  // of the next test frame; 1 when made
    uint8_t Flag;                  // 0 when made
};

// Makes the node's builder. 0 also for a null node; 0xC86A0002 without memory, and the
// node's pointer stays null.
KEL_STATUS _VembCreatePacketBuilder(VEMB_ADAPTER_NODE* Node);

// Seeds the library's 48-bit generator from the wall-clock time, once per process.
void _VembSeedRandomNumber();
// The generator's next number, 31 bits; seeds it first when nothing has.
uint32_t _VembGetRandomNumber();
// With Reset the node's random table first becomes 0..255 in order; then 1024 times two
// entries, chosen by the low bytes of two random numbers, are swapped.
void _VembShuffleRandomTable(VEMB_ADAPTER_NODE* Node, uint8_t Reset);

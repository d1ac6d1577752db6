// The message record of the PF/VF mailbox services: the VF it goes to or comes from (a
// PF's services), its size in 32-bit words and the words.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KEL_MAILBOX_WORDS = 16;

#pragma pack(push, 1)
struct KEL_MAILBOX_MESSAGE {
    uint16_t VfIndex;
    uint16_t WordCount;
    uint32_t Words[KEL_MAILBOX_WORDS];
};
#pragma pack(pop)
static_assert(sizeof(KEL_MAILBOX_MESSAGE) == 68);
static_assert(offsetof(KEL_MAILBOX_MESSAGE, WordCount) == 2);
static_assert(offsetof(KEL_MAILBOX_MESSAGE, Words) == 4);

// The owner word and time stamp by which one program at a time holds a device's Tools
// register set (modules 3 and 7 share the protocol): when the word counts as free, when
// a foreign owner counts as gone, and when this program's own stamp has run out.
#pragma once

#include <cstdint>

// Written by a program taking the set, and by one giving it back.
constexpr uint32_t KEL_TOOLS_OWNER_MARKER = 0xBABABABA;
constexpr uint32_t KEL_TOOLS_OWNER_FREE = 0xFFFFFFFF;

// A foreign stamp keeps its owner alive from 5 s before it to 205 s after it.
constexpr uint32_t KEL_TOOLS_STAMP_SKEW = 5;
constexpr uint32_t KEL_TOOLS_STAMP_ALIVE = 210;
// An owner renews its own stamp at most 200 s after it wrote it.
constexpr uint32_t KEL_TOOLS_STAMP_REFRESH_LIMIT = 200;

// The word's upper half is 0 or 0xFFFF while nobody owns the set.
constexpr bool KelToolsOwnerWordIsFree(uint32_t Word)
{
    const uint32_t upper = Word >> 16;
    return upper == 0x0000 || upper == 0xFFFF;
}

// A foreign owner may be taken over; a stamp of 0 is never stale. Unsigned arithmetic
// makes a stamp too far ahead of the clock stale as well.
constexpr bool KelToolsOwnerStampIsStale(uint32_t Now, uint32_t Stamp)
{
    return Stamp != 0 && static_cast<uint32_t>(Now - Stamp + KEL_TOOLS_STAMP_SKEW) > KEL_TOOLS_STAMP_ALIVE;
}

// This program's stamp is too old to be renewed.
constexpr bool KelToolsOwnStampExpired(uint32_t Now, uint32_t Stamp)
{
    return static_cast<uint32_t>(Now - Stamp) > KEL_TOOLS_STAMP_REFRESH_LIMIT;
}

static_assert(!KelToolsOwnerStampIsStale(1000 + 205, 1000) && KelToolsOwnerStampIsStale(1000 + 206, 1000));
static_assert(!KelToolsOwnerStampIsStale(1000 - 5, 1000) && KelToolsOwnerStampIsStale(1000 - 6, 1000));

// What the diagnostic engines' files share: the debug masks of their messages, frame
// buffers owned for one run, the counting limits of the parameter record and status texts.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/strings.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtxrx.h"

namespace vembengine {

constexpr uint32_t MaskEntry = 0x10000;
constexpr uint32_t MaskLoop = 0x20;
constexpr uint32_t MaskLink = 0x2000;
constexpr uint32_t MaskDump = 0x18;
constexpr uint32_t MaskProgress = VEMB_DEBUG_TEST_PROGRESS;
constexpr uint32_t MaskFailure = 0x800000;
constexpr uint32_t MaskError = 0x900000;
constexpr uint32_t MaskCsv = 0x1000000;

constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint64_t NoLimit = 0xFFFFFFFF;

// A count of 0 or 0xFFFFFFFF sets no limit.
inline bool IsLimit(uint64_t Count) { return Count != 0 && Count != NoLimit; }

inline unsigned long long Count(uint64_t Value) { return static_cast<unsigned long long>(Value); }

inline const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "";
}

struct KelDeleter {
    void operator()(void* Block) const { KEL_FREE(Block); }
};
using Frame = std::unique_ptr<VEMB_FRAME_DESCRIPTION, KelDeleter>;
// A zeroed frame buffer, or null without memory.
inline Frame AllocateFrame()
{
    return Frame(static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION))));
}
template <typename T>
using Block = std::unique_ptr<T, KelDeleter>;
// Count zeroed records of T, or null without memory.
template <typename T>
Block<T> AllocateBlock(size_t Count)
{
    return Block<T>(static_cast<T*>(KEL_ALLOCATE(Count * sizeof(T))));
}

inline bool Stopped(const uint32_t* Status) { return Status != nullptr && *Status == 1; }

}  // namespace vembengine

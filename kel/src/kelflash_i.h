// Helpers the flash and NVM services share: library buffers released on every path, the
// progress percentage, the 64-bit range test and flash ownership held for a scope.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelnvm.h"

// Library memory released on every path.
struct KEL_LIBRARY_MEMORY_DELETER {
    void operator()(void* Pointer) const { KelFreeMemory(Pointer, __FILE__, __LINE__); }
};
template <typename Element>
using KEL_LIBRARY_BUFFER = std::unique_ptr<Element[], KEL_LIBRARY_MEMORY_DELETER>;

// Count elements, zeroed; null when the allocation fails.
template <typename Element>
KEL_LIBRARY_BUFFER<Element> _KelAllocateBuffer(uint64_t Count)
{
    if (Count * sizeof(Element) > UINT32_MAX) {
        return nullptr;
    }
    void* memory = KelAllocateMemory(static_cast<uint32_t>(Count * sizeof(Element)), __FILE__, __LINE__);
    if (memory != nullptr) {
        std::fill_n(static_cast<uint8_t*>(memory), Count * sizeof(Element), uint8_t{0});
    }
    return KEL_LIBRARY_BUFFER<Element>(static_cast<Element*>(memory));
}

// Done × 100 / Total as a percentage byte; 100 for an empty total.
inline uint32_t _KelPercent(uint64_t Done, uint64_t Total)
{
    return Total == 0 ? 100 : static_cast<uint32_t>(Done * 100 / Total);
}

inline void _KelReportProgress(KEL_PROGRESS_CALLBACK Progress, uint32_t Percent)
{
    if (Progress != nullptr) {
        Progress(static_cast<uint8_t>(Percent));
    }
}

// True when Count bytes from Offset lie inside Size; no sum wraps.
inline bool _KelFitsInside(uint64_t Offset, uint64_t Count, uint64_t Size) { return Offset + Count <= Size; }

// The checks a range read makes first: the handle (BadHandle when it fails), the buffer and
// the range inside the whole flash; *WindowSize gets the flash size query's answer.
inline KEL_STATUS _KelBeginFlashRangeRead(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count,
                                          const void* Buffer, KEL_STATUS BadHandle, uint32_t* WindowSize)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Invalid adapter handle!");
        return BadHandle;
    }
    uint32_t imageSize = 0;
    KelGetFlashImageSize(Handle, &imageSize);
    if (Buffer == nullptr || !_KelFitsInside(Offset, Count, imageSize)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Trying to read beyond flash size!");
        return KEL_INVALID_PARAMETER;
    }
    return KelGetFlashSize(Handle, WindowSize);
}

// The module's hooks around a bit-banged transaction sequence, when it has them.
inline void _KelFlashBeginAccess(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->FlashInfo.BeginAccess != nullptr) {
        Adapter->FlashInfo.BeginAccess(Adapter);
    }
}
inline void _KelFlashEndAccess(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->FlashInfo.EndAccess != nullptr) {
        Adapter->FlashInfo.EndAccess(Adapter);
    }
}

// Flash ownership taken for a scope and given back when it ends (when it was taken).
// A module without ownership slots (0xC86A0003) counts as holding it where the caller says so.
class KEL_FLASH_OWNERSHIP {
public:
    KEL_FLASH_OWNERSHIP(KEL_ADAPTER_HANDLE Handle, bool Write) : Handle_(Handle), Write_(Write) {}
    ~KEL_FLASH_OWNERSHIP() { Release(); }
    KEL_FLASH_OWNERSHIP(const KEL_FLASH_OWNERSHIP&) = delete;
    KEL_FLASH_OWNERSHIP& operator=(const KEL_FLASH_OWNERSHIP&) = delete;

    KEL_STATUS Acquire(bool NotImplementedIsHeld = false)
    {
        const KEL_STATUS status = KelAcquireFlashOwnership(Handle_, Write_);
        Held_ = status == KEL_SUCCESS;
        return NotImplementedIsHeld && status == KEL_STATUS_NOT_IMPLEMENTED ? KEL_SUCCESS : status;
    }
    KEL_STATUS Release()
    {
        if (!Held_) {
            return KEL_SUCCESS;
        }
        Held_ = false;
        return KelReleaseFlashOwnership(Handle_);
    }
    // Gives the flash to the firmware for Milliseconds and takes it again.
    KEL_STATUS Pause(uint32_t Milliseconds, bool NotImplementedIsHeld = false)
    {
        Release();
        KelDelayMilliseconds(Milliseconds);
        return Acquire(NotImplementedIsHeld);
    }
    bool Held() const { return Held_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Write_;
    bool Held_ = false;
};

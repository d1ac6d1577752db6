// The process-wide state of the ESXi OS layer, zeroed at every start-up: access mode,
// diagnostic-driver connection, timer slots, clock calibrations and the DMA table.
#pragma once

#include <array>
#include <cstdint>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

// Values of AccessMode and StartupMode.
constexpr uint8_t KEL_ACCESS_NATIVE_DRIVERS = 0;
constexpr uint8_t KEL_ACCESS_JX_DRIVER = 1;

constexpr uint32_t KEL_TIMER_SLOT_COUNT = 2;

struct KEL_OS_STATE {
    uint8_t OsReady;       // 1 once either access mode has started
    uint8_t AccessMode;    // 1 diagnostic driver, 0 native drivers; switched per adapter
    uint8_t StartupMode;   // the access mode chosen at start-up
    uint8_t JxMode;        // 1 after diagnostic-driver mode started
    uint64_t JxHandle;     // management handle of the diagnostic driver; non-zero while connected
    uint64_t JxCookie;     // the cookie passed when connecting (0)

    std::array<KEL_TIMER_SLOT, KEL_TIMER_SLOT_COUNT> TimerSlots;

    // Clock calibrations: nanoseconds per millisecond and per microsecond, 0 until asked.
    uint64_t NanosecondsPerMillisecond;
    uint64_t NanosecondsPerMicrosecond;

    // Device DMA blocks handed out through the diagnostic driver; the first unused entry
    // takes a new allocation.
    std::array<KEL_DMA_ALLOCATION, KEL_DMA_TABLE_SIZE> DmaTable;
};

extern KEL_OS_STATE KelOsState;

// Zero the OS state and the native-driver interfaces (and, as their owners join, the
// adapter handle table, the device-ID override table and the configuration-space store).
void _KelResetOsState();

// True while the diagnostic driver is connected.
inline bool _KelIsJxHandleSet() { return KelOsState.JxHandle != 0; }

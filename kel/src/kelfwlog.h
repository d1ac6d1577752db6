// The firmware-log configuration record the library's callers hand to and take from the
// firmware-log slots: the transport, the data set, the resolution, one level per firmware
// log module (255: leave as is, or not reported), the count reported, the UART flag, the mode.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t KEL_FW_LOG_MODULES = 32;
constexpr uint32_t KEL_FW_LOG_LEVEL_UNSET = 255;
constexpr uint32_t KEL_FW_LOG_TRANSPORT_EVENTS = 0;
constexpr uint32_t KEL_FW_LOG_TRANSPORT_POLLING = 1;

struct KEL_FW_LOG_CONFIGURATION {
    uint32_t Transport;
    uint32_t DataSet;  // 1 selects the alternative data set of the data and clear commands
    uint32_t Resolution;
    uint32_t Level[KEL_FW_LOG_MODULES];
    uint32_t ReportedModules;
    uint8_t UartEnabled;
    uint32_t Mode;
};
static_assert(sizeof(KEL_FW_LOG_CONFIGURATION) == 152);
static_assert(offsetof(KEL_FW_LOG_CONFIGURATION, Level) == 12);
static_assert(offsetof(KEL_FW_LOG_CONFIGURATION, ReportedModules) == 140);
static_assert(offsetof(KEL_FW_LOG_CONFIGURATION, UartEnabled) == 144);
static_assert(offsetof(KEL_FW_LOG_CONFIGURATION, Mode) == 148);

// The tool's own trace: lines selected by the tool mask from VORN_DEBUG_LOG go to
// "vorn.log", to the library's debug print and, with bit 30, to standard output.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vorn/vorn_status.h"

constexpr uint32_t VORN_LOG_ERROR = 0x1;             // errors and traces
constexpr uint32_t VORN_LOG_ADMIN_DUMP = 0x80;       // admin-command dumps
constexpr uint32_t VORN_LOG_ADMIN_FAILURE = 0x82;    // an admin-command failure line
constexpr uint32_t VORN_LOG_SELECT_BITS = 0x0FFFFFFF;
constexpr uint32_t VORN_LOG_ECHO_STDOUT = 0x40000000;

inline constexpr const char* VORN_LOG_FILE_NAME = "vorn.log";
inline constexpr const char* VORN_LIBRARY_LOG_FILE_NAME = "RAZED.LOG";

// Reads VORN_DEBUG_LOG and JX_DEBUG_LOG and opens the logs they ask for: 0, or 20 when a
// log file could not be opened.
VORN_STATUS VornOpenDebugLog();
void VornCloseDebugLog();
void VornLogMessage(uint32_t Mask, const char* Format, ...) KEL_PRINTF_FORMAT(2, 3);
// A trace line "file:function:line: text [0xstatus,status]" (or without the status) at
// mask 1; the file is named without its folder and extension.
void VornLogTrace(const char* SourceFile, const char* Function, int Line, const char* Text,
                  VORN_STATUS Status);
void VornLogTraceText(const char* SourceFile, const char* Function, int Line, const char* Text);
uint32_t VornGetLogMask();

#define VORN_TRACE_STATUS(text, status) VornLogTrace(__FILE__, __func__, __LINE__, (text), (status))
#define VORN_TRACE(text) VornLogTraceText(__FILE__, __func__, __LINE__, (text))

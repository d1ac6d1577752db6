// The tool's debug log: "vorn.log" in the working directory and the library log, both
// switched on from the environment.
#include "vorn/vorn_log.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

uint32_t g_VornLogMask = 0;
FILE* g_VornLogFile = nullptr;

constexpr size_t VORN_LOG_LINE_SIZE = 1024;
constexpr size_t VORN_ENV_VALUE_SIZE = 16;   // a longer value is ignored

// The variable's value as a hexadecimal mask; false when it is unset, empty or too long.
bool _VornReadMaskVariable(const char* Name, uint32_t* Mask)
{
    std::array<char, VORN_ENV_VALUE_SIZE> value{};
    KelGetEnvironmentVariable(Name, value.data(), value.size());
    value.back() = '\0';
    if (value[0] == '\0') {
        return false;
    }
    *Mask = static_cast<uint32_t>(strtoul(value.data(), nullptr, 16));
    return true;
}

std::string_view _VornSourceName(const char* SourceFile)
{
    std::string_view name = SourceFile != nullptr ? SourceFile : "";
    const size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return name;
}

}  // namespace

uint32_t VornGetLogMask()
{
    return g_VornLogMask;
}

VORN_STATUS VornOpenDebugLog()
{
    VORN_STATUS result = VORN_SUCCESS;
    uint32_t mask = 0;
    if (_VornReadMaskVariable("VORN_DEBUG_LOG", &mask)) {
        g_VornLogMask = mask;
        if (g_VornLogFile == nullptr) {
            // Root writes it in whatever directory the tool runs in: only a private file.
            g_VornLogFile = KelOpenPrivateLogStream(VORN_LOG_FILE_NAME);
        }
        if (g_VornLogFile != nullptr) {
            fputs("---------- Opening debug log file ----------\n", g_VornLogFile);
            fflush(g_VornLogFile);
        } else {
            fprintf(stderr, "Can't open debuglog file %s.\n", VORN_LOG_FILE_NAME);
            result = VORN_STATUS_DEBUG_LOG_FILE;
        }
    }
    if (_VornReadMaskVariable("JX_DEBUG_LOG", &mask)) {
        // Forwarded tool lines are printed at the user category; let them through.
        KelSetDebugMask(g_VornLogMask != 0 ? mask | KEL_DEBUG_USER : mask);
        if (KelOpenDebugLogFile(VORN_LIBRARY_LOG_FILE_NAME) != KEL_SUCCESS) {
            fprintf(stderr, "Can't open debuglog file %s.\n", VORN_LIBRARY_LOG_FILE_NAME);
            result = VORN_STATUS_DEBUG_LOG_FILE;
        }
    }
    return result;
}

void VornCloseDebugLog()
{
    g_VornLogMask = 0;
    KelCloseDebugLogFile();
    if (g_VornLogFile != nullptr) {
        fputs("---------- Closing debug log file ----------\n\n", g_VornLogFile);
        fclose(g_VornLogFile);
        g_VornLogFile = nullptr;
    }
}

void VornLogMessage(uint32_t Mask, const char* Format, ...)
{
    if ((Mask & g_VornLogMask & VORN_LOG_SELECT_BITS) == 0 || Format == nullptr) {
        return;
    }
    std::array<char, VORN_LOG_LINE_SIZE> line{};
    va_list arguments;
    va_start(arguments, Format);
    vsnprintf(line.data(), line.size(), Format, arguments);
    va_end(arguments);

    KelDebugPrint(KEL_DEBUG_USER, "VORN: %s", line.data());
    if (g_VornLogFile != nullptr) {
        fputs(line.data(), g_VornLogFile);
        fflush(g_VornLogFile);
    }
    if ((g_VornLogMask & VORN_LOG_ECHO_STDOUT) != 0) {
        fputs(line.data(), stdout);
    }
}

void VornLogTrace(const char* SourceFile, const char* Function, int Line, const char* Text,
                  VORN_STATUS Status)
{
    const std::string_view source = _VornSourceName(SourceFile);
    VornLogMessage(VORN_LOG_ERROR, "%.*s:%s:%d: %s [0x%X,%d]\n", static_cast<int>(source.size()),
                   source.data(), Function, Line, Text, static_cast<unsigned>(Status), Status);
}

void VornLogTraceText(const char* SourceFile, const char* Function, int Line, const char* Text)
{
    const std::string_view source = _VornSourceName(SourceFile);
    VornLogMessage(VORN_LOG_ERROR, "%.*s:%s:%d: %s\n", static_cast<int>(source.size()),
                   source.data(), Function, Line, Text);
}

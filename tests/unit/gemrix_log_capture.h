// The library's debug lines as a test sees them: while a capture lives, every printed line
// goes to it instead of the system log.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace gemrixtest {

class LogCapture {
public:
    LogCapture() : SavedMask(KelGetDebugMask())
    {
        Current = &Lines;
        _KelSetSyslogWriterForTesting([](const char* Text) { Current->emplace_back(Text); });
        KelSetDebugPrintToSyslog(1);
    }
    ~LogCapture()
    {
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        Current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Logged(const std::string& Text) const
    {
        return std::any_of(Lines.begin(), Lines.end(),
                           [&](const std::string& line) { return line.find(Text) != std::string::npos; });
    }

    std::vector<std::string> Lines;

private:
    KEL_DEBUG_MASK SavedMask;
    static inline std::vector<std::string>* Current = nullptr;
};

}  // namespace gemrixtest

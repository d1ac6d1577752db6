// Shared pieces of the front-end tests: debug lines caught through the system-log writer,
// a registered adapter freed with its owner, and a handle that is registered no more.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace keltest {

inline std::vector<std::string>* CapturedLines = nullptr;
inline void CaptureLine(const char* Text) { CapturedLines->emplace_back(Text); }

// Collects the debug lines of the given masks while it lives (the system-log sink drops
// each line's trailing newline); the mask and the sink are put back afterwards.
class DebugLines {
public:
    explicit DebugLines(KEL_DEBUG_MASK Mask) : SavedMask(KelGetDebugMask())
    {
        CapturedLines = &Lines;
        _KelSetSyslogWriterForTesting(CaptureLine);
        KelSetDebugPrintToSyslog(1);
        KelSetDebugMask(Mask);
    }
    ~DebugLines()
    {
        KelSetDebugMask(SavedMask);
        KelSetDebugPrintToSyslog(0);
        _KelSetSyslogWriterForTesting(nullptr);
        CapturedLines = nullptr;
    }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;

    bool Has(const std::string& Text) const
    {
        for (const std::string& line : Lines) {
            if (line.find(Text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> Lines;

private:
    KEL_DEBUG_MASK SavedMask;
};

// One registered adapter with an empty operation table.
struct RegisteredAdapter {
    RegisteredAdapter()
    {
        EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &Structure), KEL_SUCCESS);
        if (Structure != nullptr) {
            Structure->Magic = _KelGetAdapterMagic(Structure);
        }
    }
    ~RegisteredAdapter() { _KelFreeAdapterStructure(Structure); }
    RegisteredAdapter(const RegisteredAdapter&) = delete;
    RegisteredAdapter& operator=(const RegisteredAdapter&) = delete;
    KEL_ADAPTER_STRUCTURE* Structure = nullptr;
};

// A handle that was registered once and is not any more.
inline KEL_ADAPTER_HANDLE ReleasedHandle()
{
    KEL_ADAPTER_STRUCTURE* gone = nullptr;
    EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &gone), KEL_SUCCESS);
    _KelFreeAdapterStructure(gone);
    return gone;
}

}  // namespace keltest

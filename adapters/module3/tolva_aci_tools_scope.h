// A module-layer operation's hold of the newest model's Tools ACI, logged as the clock and
// GNSS operations log it: the failed acquire with the caller's text, the release with
// "Releasing Tools ACI".
#pragma once

#include "adapters/module3/tolva_aci_tools.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

class PESVO_TOOLS_ACI_SCOPE {
public:
    static constexpr uint32_t MASK = 0x80000;
    PESVO_TOOLS_ACI_SCOPE(KEL_ADAPTER_HANDLE Handle, const char* FailureText = "ERROR: Could not acquire Tools ACI\n")
        : Hold_(Handle)
    {
        if (Hold_.Status() != KEL_SUCCESS) {
            KelDebugPrint(MASK, "%s", FailureText);
        }
    }
    ~PESVO_TOOLS_ACI_SCOPE()
    {
        if (Hold_.Status() == KEL_SUCCESS) {
            KelDebugPrint(MASK, "Releasing Tools ACI\n");
        }
    }
    PESVO_TOOLS_ACI_SCOPE(const PESVO_TOOLS_ACI_SCOPE&) = delete;
    PESVO_TOOLS_ACI_SCOPE& operator=(const PESVO_TOOLS_ACI_SCOPE&) = delete;
    KEL_STATUS Status() const { return Hold_.Status(); }

private:
    PESVO_TOOLS_ACI_HOLD Hold_;
};

// Nodes of the diag host's adapters, opened in diagnostic-driver mode as a caller of the
// diagnostic entry points opens them, and released with their packet builders at the end.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembapi.h"

namespace qorvdiagtest {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t AllInitFlags = 0xE0000000;

// The diag host's adapters by bus.
constexpr uint8_t UvoBus = 0x3b;
constexpr uint8_t Bus1589 = 0x68;
constexpr uint8_t Bus158A = 0x6a;
constexpr uint8_t Bus1572 = 0x70;
constexpr uint8_t Bus37D1 = 0x72;
constexpr uint8_t Bus0DD2 = 0x74;

class QorvDiagHostTest : public simtest::DiagNodeTest {
protected:
    void StartDiag(const std::function<void(sim::SimHost&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, Change, "diag");
    }
    // A node of the port with the init flags; null (and a failure) when it does not open.
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint8_t Function = 0, uint32_t InitFlags = AllInitFlags)
    {
        return OpenNode(Bus, Function, InitFlags);
    }
};

}  // namespace qorvdiagtest

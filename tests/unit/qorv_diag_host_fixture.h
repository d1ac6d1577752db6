// Nodes of the diag host's adapters, opened in diagnostic-driver mode as a caller of the
// diagnostic entry points opens them, and released with their packet builders at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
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
    void TearDown() override
    {
        CloseNodes();
        StopHost();
        if (!Base.empty()) {
            Directory = Base;  // the hosts of their own lie inside it
        }
        simtest::DiagNodeTest::TearDown();
    }
    void StartDiag(const std::function<void(sim::SimHost&)>& Change = {})
    {
        StartHost(DiagnosticOsFlags, Change, "diag");
    }
    // The diag host in a directory of its own, its devices as after a power cycle: no state
    // file or PHY model of an earlier host in this test is taken up again.
    void StartFreshDiag(const std::function<void(sim::SimHost&)>& Change = {})
    {
        CloseNodes();
        StopHost();
        if (Base.empty()) {
            Base = Directory;
        }
        Directory = Base / ("host" + std::to_string(++Hosts));
        std::filesystem::create_directories(Directory);
        StartDiag(Change);
    }
    // A node of the port with the init flags; null (and a failure) when it does not open.
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint8_t Function = 0, uint32_t InitFlags = AllInitFlags)
    {
        return OpenNode(Bus, Function, InitFlags);
    }

private:
    std::filesystem::path Base;
    unsigned Hosts = 0;
};

}  // namespace qorvdiagtest

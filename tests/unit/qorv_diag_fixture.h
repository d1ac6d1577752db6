// The fixture of the module-5 diagnostic tests: a simulated host whose module-5 functions
// are opened as adapter-list nodes in diagnostic-driver mode, as a caller of the tests does.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembapi.h"

namespace qorvdiag {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t DiagnosticInitFlags = 0x80000000;  // initialised for transmit and receive

// The module-5 boards of the host the tests run on, by PCI bus.
constexpr const char* HostPreset = "qorv_phy";
constexpr uint8_t Board1589 = 0x68;  // 10GBASE-T with the PHY of its own flash
constexpr uint8_t Board158A = 0x6a;  // the external PHY with its EEPROM and SBus
constexpr uint8_t Board37D3 = 0x6c;
constexpr uint8_t Board15FF = 0x6e;

class QorvDiagTest : public simtest::DiagNodeTest {
protected:
    // Starts the host; Change may alter any function before the host is saved.
    void Start(const std::function<void(sim::SimHost&)>& Change = {}) { StartHost(DiagnosticOsFlags, Change, HostPreset); }
    // Changes one function of the host: the first of the board on Bus.
    static std::function<void(sim::SimHost&)> OnBoard(uint8_t Bus, const std::function<void(sim::SimFunction&)>& Change)
    {
        return [=](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus && function.Function == 0) {
                    Change(function);
                }
            }
        };
    }
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint8_t Function = 0, uint32_t InitFlags = DiagnosticInitFlags)
    {
        return OpenNode(Bus, Function, InitFlags);
    }
};

}  // namespace qorvdiag

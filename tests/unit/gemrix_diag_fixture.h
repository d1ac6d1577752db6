// The fixture of the module-0 diagnostic tests: a simulated host on the virtual clock in
// diagnostic-driver mode, module-0 ports opened as transmit/receive test nodes, the
// simulator's knobs of a port, and the generic transmit engines in the node's slots.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtraffic.h"

namespace gemrixdiagtest {

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;

// Buses of the mixed host's module-0 ports.
constexpr uint8_t FespoBus = 0x14;
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t HemdozesmerBus = 0x2F;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint8_t DasolBus = 0x21;  // its jv PHY

using Knobs = std::function<void(sim::SimFunction&)>;

class GemrixDiagTest : public simtest::DiagNodeTest {
protected:
    // A host whose port on Bus (function 0) has the knobs.
    void Start(uint8_t Bus, const Knobs& Change = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus && function.Function == 0 && Change) {
                    function.Gemra.Present = true;
                    Change(function);
                }
            }
        });
    }
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint32_t InitFlags = TransmitReceive)
    {
        return OpenNode(Bus, 0, InitFlags);
    }
    // The running port's knobs, changed while a test is between its steps.
    sim::SimNicFaults& LiveKnobs(uint8_t Bus)
    {
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Bus && function.Function == 0) {
                return function.Gemra;
            }
        }
        ADD_FAILURE() << "no port on bus " << int(Bus);
        return Session().Host.Functions.front().Gemra;
    }
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t TestId, void* Options = nullptr, uint32_t* Result = nullptr)
    {
        uint32_t local = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, Result != nullptr ? Result : &local, Options,
                                         nullptr);
    }
    // The generic engines the tests transmit through, as the family's set-up installs them.
    static void InstallTransmitEngines(VEMB_ADAPTER_NODE* Node)
    {
        VEMB_FAMILY_FUNCTIONS& slots = Node->FamilyFunctions;
        slots.VembTestTransmit = [](VEMB_ADAPTER_NODE* N, VEMB_TXRX_PARAMETERS* P, const uint8_t*, KEL_LINK_SETTINGS*,
                                    uint16_t, uint32_t, uint32_t* Result) {
            return _VembGenericTestTransmit(N, P, nullptr, nullptr, 0, nullptr, Result);
        };
        slots.VembTestTransmitAndReceive = [](VEMB_ADAPTER_NODE* N, VEMB_TXRX_PARAMETERS* P, KEL_LINK_SETTINGS*,
                                              uint32_t* Result) {
            return _VembGenericTestTransmitAndReceive(N, P, nullptr, 0, nullptr, Result);
        };
        slots._VembRunTransmitAndReceiveSamePacket = _VembGenericTransmitAndReceiveSamePacket;
        slots._VembGenericTestTransmit = _VembGenericTransmitSamePacket;
    }
    // The supported-test list of a node whose family lists the management-firmware test.
    static void ListOzvTest(VEMB_ADAPTER_NODE* Node)
    {
        Node->FamilyFunctions.VembGetSupportedTests = [](VEMB_ADAPTER_NODE*, uint32_t* Count, uint32_t* Ids, uint32_t,
                                                         uint32_t) {
            if (*Count >= 1) {
                Ids[0] = 16;
            }
            *Count = 1;
            return KEL_SUCCESS;
        };
    }
};

}  // namespace gemrixdiagtest

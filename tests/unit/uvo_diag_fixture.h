// Module-7 adapter-list nodes as a diagnostic caller brings them up: the host on the
// virtual clock, the OS layer in diagnostic-driver mode, each node initialised through
// VembInitializeAdapterNode with the caller's init flags and released at the end.
#pragma once

#include <memory>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "sim/uvo/uvo_device.h"
#include "tests/unit/diag_node_fixture.h"
#include "vemb/src/vembapi.h"

namespace uvodiag {

// The host the family's tests run on; its module-7 adapters are on the buses below.
constexpr const char* DiagHost = "mixed";
constexpr uint8_t QsfpBus = 0x3b;  // two-port QSFP adapter
constexpr uint8_t SfpBus = 0x86;   // two-port SFP adapter
constexpr uint8_t Gen4Bus = 0xaf;  // one-port QSFP adapter

constexpr uint32_t DiagnosticOsFlags = 0;
constexpr uint32_t TransmitReceive = 0x80000000;
constexpr uint32_t TransmitReceiveWithNvm = 0xE0000000;

class UvoDiagTest : public simtest::DiagNodeTest {
protected:
    void Start(const std::function<void(sim::SimHost&)>& Change = {}) { StartHost(DiagnosticOsFlags, Change, DiagHost); }
    // The node of a module-7 function; its status goes to *Status when asked for, else
    // anything but success fails the test and gives null.
    VEMB_ADAPTER_NODE* Open(uint8_t Bus, uint8_t Function, uint32_t Flags, KEL_STATUS* Status = nullptr)
    {
        return OpenNode(Bus, Function, Flags, Status);
    }

    // A register of the simulated function as the device holds it.
    uint32_t DeviceRegister(uint8_t Bus, uint8_t Function, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(sim::UvoAccessRegister(Session(), Device(Bus, Function), false, Offset, &value));
        return value;
    }
    // A change to the module-7 description of one function of the host.
    static std::function<void(sim::SimHost&)> ForFunction(uint8_t Bus, uint8_t Function,
                                                          std::function<void(sim::SimFunction&)> Change)
    {
        return [=](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == Bus && function.Function == Function) {
                    Change(function);
                }
            }
        };
    }

};

}  // namespace uvodiag

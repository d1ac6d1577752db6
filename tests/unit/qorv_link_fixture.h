// The module-5 link tests' fixture: the simulated module-5 adapter of the demo host, its
// board shaped and its device ID chosen per test, brought up through KelInitializeAdapter
// with the link messages on and the admin commands it sends logged.
#pragma once

#include <functional>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_link.h"
#include "kel/src/kelapi.h"
#include "sim/sim_host.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorvtest {

constexpr uint32_t AdminQueueFlags = 0x70001000;
constexpr uint32_t NoAdminQueueFlags = 0x60000000;

class QorvLinkTest : public qorvtest::QorvModuleTest {
protected:
    void Start(const std::function<void(sim::SimQorvDescription&)>& Change = {}, uint16_t DeviceId = 0)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.Present = true;
            if (Change) {
                Change(Board);
            }
        });
        if (DeviceId != 0) {
            for (sim::SimFunction& function : Session().Host.Functions) {
                if (function.Bus == Bus) {
                    function.DeviceId = DeviceId;
                }
            }
        }
    }
    void Bring(uint32_t Flags = AdminQueueFlags)
    {
        ASSERT_EQ(Initialize(Flags), KEL_SUCCESS);
        Handle->LinkSettings.LoopbackMode = 0;
        KelSetDebugMask(KelGetDebugMask() | QORV_DEBUG_RESET_LINK | QORV_DEBUG_LINK_STATE);
        Log.Commands.clear();
    }
    qorv_module_context& Context() { return *_KelQorvGetContext(Handle); }
    uint64_t Now() { return Session().Host.VirtualNanoseconds; }
    size_t Sent(uint16_t Opcode) { return Log.Sent(Opcode).size(); }

    qorvtest::CommandLog Log;
};

}  // namespace qorvtest

// Module 5's RDMA and VF-to-VF tests on every module-5 board of a fresh diag host, opened as
// a caller of the diagnostic entry points opens them, with no key of the host changed.
#include <gtest/gtest.h>

#include <optional>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_iwarp.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_engine.h"
#include "tests/unit/qorv_diag_host_fixture.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembtests.h"

namespace qorv_rdma_diag_test {
namespace {

using qorvdiagtest::QorvDiagHostTest;

constexpr uint32_t RdmaInitFlags = 0x70001000;
constexpr uint32_t VfInitFlags = 0xF0001000;
constexpr uint8_t Module5Buses[] = {qorvdiagtest::Bus1589, qorvdiagtest::Bus158A, qorvdiagtest::Bus1572,
                                    qorvdiagtest::Bus37D1, qorvdiagtest::Bus0DD2};

class QorvRdmaDiagTest : public QorvDiagHostTest {
protected:
    // Every PCI function of the module-5 boards.
    std::vector<const sim::SimFunction*> Ports()
    {
        std::vector<const sim::SimFunction*> ports;
        for (const sim::SimFunction& function : sim::CurrentSession()->Host.Functions) {
            if (std::find(std::begin(Module5Buses), std::end(Module5Buses), function.Bus) != std::end(Module5Buses)) {
                ports.push_back(&function);
            }
        }
        return ports;
    }
    std::optional<sim::SimQorvEngineView> EngineOf(const sim::SimFunction& Function)
    {
        std::optional<sim::SimQorvEngineView> view;
        sim::WithQorvEngine(*sim::CurrentSession(), Function,
                            [&](sim::SimDeviceVisit&, std::shared_ptr<sim::SimQorvEngine>& E) {
                                view = sim::SimQorvEngineState(E);
                            });
        return view;
    }
};

// Both RDMA tests pass on each port and leave its engine, the DMA pool and the heap as
// they were.
TEST_F(QorvRdmaDiagTest, RdmaTestsPassOnEveryModule5Board)
{
    StartDiag();
    const std::vector<const sim::SimFunction*> ports = Ports();
    ASSERT_EQ(ports.size(), 12u);
    for (const sim::SimFunction* port : ports) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned{port->Bus} << "." << unsigned{port->Function});
        VEMB_ADAPTER_NODE* node = Open(port->Bus, port->Function, RdmaInitFlags);
        ASSERT_NE(node, nullptr);
        const size_t blocks = sim::CurrentSession()->Kernel.Pool.BlockCount();
        const uint64_t heap = KelGetMemoryBlockCount();
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, 62, &result, nullptr, nullptr), KEL_SUCCESS);
        EXPECT_EQ(VembTestIwarpLoopback(node, &result), KEL_SUCCESS);
        const std::optional<sim::SimQorvEngineView> engine = EngineOf(*port);
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->Objects, 0u);
        EXPECT_FALSE(engine->CqpUp);
        EXPECT_EQ(sim::CurrentSession()->Kernel.Pool.BlockCount(), blocks);
        EXPECT_EQ(KelGetMemoryBlockCount(), heap);
        EXPECT_FALSE(_KelQorvProtocolEngineInUse(node->AdapterHandle));
    }
}

// On a port that was opened but not started no frame comes back to VF 2's queue.
TEST_F(QorvRdmaDiagTest, VfToVfOnAPortNotStartedReceivesNothing)
{
    StartDiag();
    for (const uint8_t bus : Module5Buses) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned{bus});
        VEMB_ADAPTER_NODE* node = Open(bus, 0, VfInitFlags);
        ASSERT_NE(node, nullptr);
        const size_t blocks = sim::CurrentSession()->Kernel.Pool.BlockCount();
        EXPECT_EQ(_VembQorvTestVfToVfCommunication(node), 0xC86B7014u);
        EXPECT_EQ(sim::CurrentSession()->Kernel.Pool.BlockCount(), blocks) << "the VFs were given back";
    }
}

}  // namespace
}  // namespace qorv_rdma_diag_test

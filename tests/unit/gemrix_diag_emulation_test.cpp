// Module 0's tests on femar's emulation part: the preconfigured loopbacks send 500 frames,
// the preferred loopback stays the PHY's, and the circuit-breaker register walk takes the
// block as there beside the femar board.
#include "tests/unit/gemrix_diag_fixture.h"

#include "adapters/module0/module0.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_emulation_test {
namespace {

using namespace gemrixdiagtest;

class GemrixDiagEmulationTest : public GemrixDiagTest {};

// Femar's emulation part sends 500 frames in each preconfigured pass (50000 elsewhere) and
// keeps the PHY loopback preferred.
TEST_F(GemrixDiagEmulationTest, PreconfiguredLoopbackSendsFiveHundredFrames)
{
    Start(FespoBus, [](sim::SimFunction& F) { F.DeviceId = 0xF0E0; });
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelGetMacType(node->AdapterHandle), KEL_GEMRIX_MAC_FEMAR);
    EXPECT_EQ(node->PreferredLoopbackMode, 2u);
    uint32_t stop = 0;
    EXPECT_EQ(VembTestPreconfiguredMacLoopback(node, &stop), KEL_SUCCESS);
    EXPECT_EQ(node->TestStatistics.PacketsSent, 500u);
    EXPECT_EQ(node->TestStatistics.PacketsReceived, 500u);
}

// The circuit-breaker register walk needs the block's enable bits and its feature bit:
// femar's emulation part turns the enable bits on itself, takes the block as there though
// its feature register does not say so, and turns them off again afterwards.
TEST_F(GemrixDiagEmulationTest, CircuitBreakerRegisterWalk)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint32_t Enable;  // written to 0xA000 before the walk
        KEL_STATUS Expected;
        uint32_t EnableAfter;
    };
    const Case cases[] = {
        {"femar, block on", 0x10A7, 3, KEL_SUCCESS, 3},
        {"femar, block off", 0x10A7, 0, 0xC86B8001, 0},
        {"femar's emulation part", 0xF0E0, 0, KEL_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(FespoBus, [&](sim::SimFunction& F) { F.DeviceId = c.DeviceId; });
        VEMB_ADAPTER_NODE* node = Open(FespoBus);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, 0xA000, c.Enable), KEL_SUCCESS);
        EXPECT_EQ(_VembFemarTestCircuitBreakerRegisters(node), c.Expected);
        uint32_t enable = 0xFF;
        KelReadMacRegister32(node->AdapterHandle, 0xA000, &enable);
        EXPECT_EQ(enable & 3, c.EnableAfter);
        CloseNodes();
        StopHost();
    }
}

}  // namespace
}  // namespace gemrix_diag_emulation_test

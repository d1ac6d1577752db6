// Module 0's manageability tests on simulated ports: the host-interface check, the
// management firmware's self test and status report, and where the circuit-breaker test
// has no circuit breaker.
#include "tests/unit/gemrix_diag_fixture.h"

#include "adapters/module0/gemrix_d.h"

namespace {

using namespace gemrixdiagtest;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS HostInterfaceFailed = 0xC86A201C;
constexpr uint32_t OzvTest = 16;

class GemrixDiagManageTest : public GemrixDiagTest {
protected:
    VEMB_ADAPTER_NODE* OpenWith(uint8_t Bus, const Knobs& Change)
    {
        Start(Bus, Change);
        return Open(Bus);
    }
};

// Without a firmware there is nothing to check; a firmware takes the NULL command, a stuck
// one fails it.
TEST_F(GemrixDiagManageTest, FirmwareInterface)
{
    struct Case {
        const char* Name;
        Knobs Change;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"no firmware", [](sim::SimFunction&) {}, KEL_SUCCESS},
        {"firmware", [](sim::SimFunction& F) { F.Gemra.ManageabilityMode = 3; }, KEL_SUCCESS},
        {"stuck firmware",
         [](sim::SimFunction& F) {
             F.Gemra.ManageabilityMode = 3;
             F.Gemra.HostInterfaceStuck = true;
         },
         HostInterfaceFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = OpenWith(FespoBus, c.Change);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(VembTestFirmwareInterface(node), c.Expected);
        CloseNodes();
        StopHost();
    }
}

// The firmware test passes on the self test's 0x0119, fails on a firmware that posts none
// and on a board without the firmware bit; the status report says so in state and code.
TEST_F(GemrixDiagManageTest, OzvTestAndStatus)
{
    struct Case {
        const char* Name;
        Knobs Change;
        KEL_STATUS Test;
        uint32_t State;
        uint32_t Code;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {"passing firmware", [](sim::SimFunction& F) { F.Gemra.ManageabilityMode = 3; }, KEL_SUCCESS, 1, 0x0119,
         KEL_SUCCESS},
        {"no firmware bit", [](sim::SimFunction&) {}, 0xC86B800F, 2, 1, KEL_SUCCESS},
        {"self test never posts",
         [](sim::SimFunction& F) {
             F.Gemra.ManageabilityMode = 3;
             F.Gemra.SelfTestSilent = true;
         },
         0xC86B8010, 2, 0, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = OpenWith(FespoBus, c.Change);
        ASSERT_NE(node, nullptr);
        ListOzvTest(node);
        uint32_t result = 0;
        EXPECT_EQ(Run(node, OzvTest, nullptr, &result), c.Test);
        uint32_t state = 0xFF, code = 0xFF, firmware = 0xFF;
        EXPECT_EQ(VembGetOzvStatus(node, &state, &code, &firmware), c.Status);
        EXPECT_EQ(state, c.State);
        EXPECT_EQ(code, c.Code);
        CloseNodes();
        StopHost();
    }
}

// A node whose family does not list the firmware test reports it not implemented; the
// darvi part whose NVM is the protected flash says so in its code.
TEST_F(GemrixDiagManageTest, OzvNotListed)
{
    VEMB_ADAPTER_NODE* node = OpenWith(DasolBus, [](sim::SimFunction& F) { F.DeviceId = 0x108C; });
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run(node, OzvTest), NotImplemented);
    uint32_t state = 0xFF, code = 0xFF, firmware = 0xFF;
    EXPECT_EQ(VembGetOzvStatus(node, &state, &code, &firmware), NotImplemented);
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(firmware, 0u);
}

// Neither hemdozesmer nor fespo has a circuit breaker.
TEST_F(GemrixDiagManageTest, CircuitBreakerNotSupported)
{
    Start(FespoBus);
    uint32_t stop = 0;
    VEMB_ADAPTER_NODE* fespo = Open(FespoBus);
    ASSERT_NE(fespo, nullptr);
    EXPECT_EQ(VembRunFamilyExtraTest(fespo, &stop), 0xC86B8014);
    VEMB_ADAPTER_NODE* older = Open(HemdozesmerBus);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(VembRunFamilyExtraTest(older, &stop), NotImplemented);
    EXPECT_EQ(_VembGemrixTestCircuitBreaker(older, &stop), 0xC86B8014);
}

}  // namespace

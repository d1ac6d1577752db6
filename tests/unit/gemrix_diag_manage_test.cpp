// Module 0's manageability tests on simulated ports: the host-interface check, the
// management firmware's self test and status report, and the circuit-breaker traffic test
// on the chipset LANs, femar and its emulation part, and where it has no circuit breaker.
#include "tests/unit/gemrix_diag_fixture.h"

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "sim/gemra/gemra_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_manage_test {
namespace {

using namespace gemrixdiagtest;

constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS HostInterfaceFailed = 0xC86A201C;
constexpr uint32_t OzvTest = 16;
constexpr KEL_STATUS NotSupported = 0xC86B8014;
constexpr KEL_STATUS CircuitBreakerFailed = 0xC86B701D;

// The chipset LANs (velda, skel, drel) and a fespo board retyped as femar.
struct CircuitBreakerPort {
    const char* Name;
    uint8_t Bus;
    uint16_t DeviceId;  // 0: the board's own
    uint32_t Enable;        // the circuit breaker's enable register
    uint32_t TransmitRule;  // and the rule of the host's frames
};
constexpr CircuitBreakerPort CircuitBreakerPorts[] = {
    {"velda", 0x25, 0, 0x1000, 0x2000},
    {"skel", 0x22, 0, 0x1000, 0x2000},
    {"drel", 0x19, 0, 0x1000, 0x2000},
    {"femar", FespoBus, 0x10A7, 0xA000, 0xA800},
    {"femar's emulation part", FespoBus, 0xF0E0, 0xA000, 0xA800},
};

class GemrixDiagManageTest : public GemrixDiagTest {
protected:
    void TearDown() override
    {
        sim::ClearGemraKnobs();
        GemrixDiagTest::TearDown();
    }
    // The knobs of the running host's port on Bus (function 0).
    void MngKnobs(uint8_t Bus, const sim::SimGemraKnobs& Knobs)
    {
        for (const sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Bus && function.Function == 0) {
                sim::SetGemraKnobs(function.Address(), Knobs);
                return;
            }
        }
        ADD_FAILURE() << "no port on bus " << int(Bus);
    }
    VEMB_ADAPTER_NODE* OpenWith(uint8_t Bus, const Knobs& Change)
    {
        Start(Bus, Change);
        return Open(Bus);
    }
    // From now on the fespo firmware takes that many host-interface commands, then none
    // (0: no limit).
    void HangAfter(uint32_t Commands) { LiveKnobs(FespoBus).GemraHostInterfaceHangsAfter = Commands; }
    VEMB_ADAPTER_NODE* OpenCircuitBreakerPort(const CircuitBreakerPort& Port, const Knobs& Change = {})
    {
        return OpenWith(Port.Bus, [&](sim::SimFunction& F) {
            if (Port.DeviceId != 0) {
                F.DeviceId = Port.DeviceId;
            }
            if (Port.DeviceId == 0xF0E0) {
                // Its PHY loopback is an external one: whatever the port sends comes back.
                F.Wire.Station.Kind = sim::SimStationKind::Echo;
                F.Wire.Station.SmartEcho = false;
            }
            if (Change) {
                Change(F);
            }
        });
    }
    // A register of the circuit breaker as the part reaches it: through the chipset LAN's
    // indirect window, in femar's register window.
    static uint32_t CircuitBreakerRegister(VEMB_ADAPTER_NODE* Node, uint32_t Offset)
    {
        KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
        uint32_t value = 0xDEAD;
        if (Offset >= 0xA000) {
            KelReadMacRegister32(handle, Offset, &value);
            return value;
        }
        KelWriteMacRegister32(handle, 0x5B64, Offset);
        KelWriteMacRegister32(handle, 0x5B60, 1);
        KelReadMacRegister32(handle, 0x5B68, &value);
        return value;
    }
    // The loopback the port is in.
    static uint32_t PortLoopback(VEMB_ADAPTER_NODE* Node)
    {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(Node->AdapterHandle, &state), KEL_SUCCESS);
        return state.LoopbackMode;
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

// The firmware test passes on the self test's 0x0119, fails on a firmware that posts none,
// that takes no command, or on a board without the firmware bit; the status report says so
// in state and code.
TEST_F(GemrixDiagManageTest, OzvTestAndStatus)
{
    struct Case {
        const char* Name;
        Knobs Change;
        KEL_STATUS Test;
        uint32_t State;
        uint32_t Code;
        KEL_STATUS Status;
        uint32_t CommandsBeforeHanging = 0;  // from when the node is open (0: never hangs)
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
        {"firmware not in filtering mode",
         [](sim::SimFunction& F) {
             F.Gemra.ManageabilityMode = 2;
             F.Gemra.SelfTestSilent = true;
         },
         0xC86B8010, 2, 3, KEL_SUCCESS},
        {"firmware in a reset loop",
         [](sim::SimFunction& F) {
             F.Gemra.ManageabilityMode = 3;
             F.Gemra.SelfTestSilent = true;
             F.Gemra.GemraFirmwareResetLoop = true;
         },
         0xC86B8010, 2, 6, KEL_SUCCESS},
        {"firmware clock stopped",
         [](sim::SimFunction& F) {
             F.Gemra.ManageabilityMode = 3;
             F.Gemra.SelfTestSilent = true;
             F.Gemra.GemraFirmwareClockStopped = true;
         },
         0xC86B8010, 2, 5, KEL_SUCCESS},
        // A firmware that takes no command fails the NULL command; the report finds it in
        // filtering mode, steady and ticking, and its self test's failure comes back.
        {"host interface stuck",
         [](sim::SimFunction& F) {
             F.Gemra.ManageabilityMode = 3;
             F.Gemra.HostInterfaceStuck = true;
         },
         0xC86B800E, 2, 0, HostInterfaceFailed},
        // The firmware test passed before (its two commands); the report's own run finds
        // the firmware hung.
        {"firmware hangs before the report", [](sim::SimFunction& F) { F.Gemra.ManageabilityMode = 3; },
         KEL_SUCCESS, 2, 0, HostInterfaceFailed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = OpenWith(FespoBus, c.Change);
        ASSERT_NE(node, nullptr);
        ListOzvTest(node);
        HangAfter(c.CommandsBeforeHanging);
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

// The report's firmware test passes and its second self test finds the firmware hung: the
// manageability control register's LAN-connectivity and packet-type filter bits name the
// code.
TEST_F(GemrixDiagManageTest, OzvStatusAfterAFailedSelfTest)
{
    struct Case {
        const char* Name;
        uint32_t Control;
        uint32_t Code;
    };
    const Case cases[] = {
        {"no LAN connectivity", 1u << 15, 8},
        {"packet-type filters off", (1u << 15) | (1u << 17) | 0x7C, 9},
        {"everything on", (1u << 15) | (1u << 17) | 0xFC, 0},
    };
    VEMB_ADAPTER_NODE* node = OpenWith(FespoBus, [](sim::SimFunction& F) { F.Gemra.ManageabilityMode = 3; });
    ASSERT_NE(node, nullptr);
    ListOzvTest(node);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The firmware comes back: a command without a limit, then two firmware tests of two
        // commands each before it hangs.
        HangAfter(0);
        ASSERT_EQ(VembTestFirmwareInterface(node), KEL_SUCCESS);
        HangAfter(4);
        ASSERT_EQ(Run(node, OzvTest), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, 0x5820, c.Control), KEL_SUCCESS);
        uint32_t state = 0xFF, code = 0xFF, firmware = 0xFF;
        EXPECT_EQ(VembGetOzvStatus(node, &state, &code, &firmware), HostInterfaceFailed);
        EXPECT_EQ(state, 1u);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(firmware, 1u) << "running";
    }
}

// A node whose family does not list the firmware test reports it not implemented; on the
// darvi part 0x108C the code names its NVM: an EEPROM, or the protected flash.
TEST_F(GemrixDiagManageTest, OzvNotListed)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        bool NvmInEeprom;
        uint32_t Code;
    };
    const Case cases[] = {
        {"darvi with the protected flash", 0x108C, false, 3},
        {"darvi with an EEPROM", 0x108C, true, 2},
        {"darvi of another ID", 0x108B, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(DasolBus, [&](sim::SimFunction& F) { F.DeviceId = c.DeviceId; });
        MngKnobs(DasolBus, {.NvmInEeprom = c.NvmInEeprom});
        VEMB_ADAPTER_NODE* node = Open(DasolBus);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, OzvTest), NotImplemented);
        uint32_t state = 0xFF, code = 0xFF, firmware = 0xFF;
        EXPECT_EQ(VembGetOzvStatus(node, &state, &code, &firmware), NotImplemented);
        EXPECT_EQ(state, 0u);
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(firmware, 0u);
        CloseNodes();
        StopHost();
    }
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

// The three transmissions pass on every part with a circuit breaker: the frame to the
// manageability address never leaves the host, the one from the console's address is
// counted but reaches only the manageability side, and once the filters block, 400 frames
// go round to the host. The filters are cleared and the link restored afterwards. Femar's
// emulation part runs it though its feature register does not advertise the block, and
// waits a second after programming the filters and after each transmission.
TEST_F(GemrixDiagManageTest, CircuitBreakerPasses)
{
    uint64_t femarTook = 0;  // virtual ns the femar board's run took
    for (const CircuitBreakerPort& port : CircuitBreakerPorts) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = OpenCircuitBreakerPort(port);
        ASSERT_NE(node, nullptr);
        const uint64_t transmitTaken = Counter("gemra.circuit_breaker.tx_taken");
        const uint64_t receiveTaken = Counter("gemra.circuit_breaker.rx_taken");
        const uint64_t started = Session().Host.VirtualNanoseconds;
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x100000);
        uint32_t stop = 0;
        EXPECT_EQ(VembRunFamilyExtraTest(node, &stop), KEL_SUCCESS);
        const uint64_t took = Session().Host.VirtualNanoseconds - started;
        EXPECT_TRUE(log.Logged("Circuit breaker transmission 1: head 0, transmitted 0, received 0"));
        EXPECT_TRUE(log.Logged("Circuit breaker transmission 2: head 0, transmitted 100, received 100"));
        EXPECT_TRUE(log.Logged("Circuit breaker transmission 3: head "));
        EXPECT_FALSE(log.Logged("Circuit breaker transmission 3: head 0,"));
        if (port.DeviceId == 0x10A7) {
            femarTook = took;
        } else if (port.DeviceId == 0xF0E0) {
            // Its link comes up sooner (forced, on the plug); four seconds of waits remain.
            EXPECT_GE(took, femarTook + 3'000'000'000u);
        }
        EXPECT_GE(Counter("gemra.circuit_breaker.tx_taken") - transmitTaken, 100u);
        EXPECT_GE(Counter("gemra.circuit_breaker.rx_taken") - receiveTaken, 100u);
        EXPECT_EQ(CircuitBreakerRegister(node, port.TransmitRule), 0u);
        EXPECT_EQ(CircuitBreakerRegister(node, port.Enable), 0u);
        EXPECT_EQ(PortLoopback(node), 0u) << "out of the PHY loopback";
        CloseNodes();
        StopHost();
    }
}

// A part without the circuit breaker is refused before its link changes; one whose filters
// take no frame fails the first transmission's counters, and the test still restores the
// link and clears the filters.
TEST_F(GemrixDiagManageTest, CircuitBreakerFailures)
{
    struct Case {
        const char* Name;
        Knobs Change;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"no circuit breaker", [](sim::SimFunction& F) { F.Gemra.GemraNoCircuitBreaker = true; }, NotSupported},
        {"filters take nothing", [](sim::SimFunction& F) { F.Gemra.GemraCircuitBreakerDeaf = true; },
         CircuitBreakerFailed},
    };
    for (const CircuitBreakerPort& port : {CircuitBreakerPorts[2], CircuitBreakerPorts[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(port.Name) + ": " + c.Name);
            VEMB_ADAPTER_NODE* node = OpenCircuitBreakerPort(port, c.Change);
            ASSERT_NE(node, nullptr);
            const uint64_t frames = Counter("gemra.lan.tx_frames");
            const uint64_t taken =
                Counter("gemra.circuit_breaker.tx_taken") + Counter("gemra.circuit_breaker.rx_taken");
            uint32_t stop = 0;
            EXPECT_EQ(VembRunFamilyExtraTest(node, &stop), c.Expected);
            EXPECT_EQ(Counter("gemra.circuit_breaker.tx_taken") + Counter("gemra.circuit_breaker.rx_taken"), taken);
            if (c.Expected == NotSupported) {
                EXPECT_EQ(Counter("gemra.lan.tx_frames"), frames) << "nothing was sent";
            }
            EXPECT_EQ(CircuitBreakerRegister(node, port.TransmitRule), 0u);
            EXPECT_EQ(PortLoopback(node), 0u);
            CloseNodes();
            StopHost();
        }
    }
}

// Femar's feature register says whether the block is there; the emulation part's does not,
// yet it has one.
TEST_F(GemrixDiagManageTest, FemarFeatureRegister)
{
    struct Case {
        uint16_t DeviceId;
        bool NoCircuitBreaker;
        uint32_t Feature;
    };
    for (const Case& c : {Case{0x10A7, false, 1u << 3}, Case{0x10A7, true, 0}, Case{0xF0E0, false, 0}}) {
        SCOPED_TRACE(c.DeviceId);
        VEMB_ADAPTER_NODE* node = OpenWith(FespoBus, [&](sim::SimFunction& F) {
            F.DeviceId = c.DeviceId;
            F.Gemra.GemraNoCircuitBreaker = c.NoCircuitBreaker;
        });
        ASSERT_NE(node, nullptr);
        uint32_t feature = 0;
        ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x5B84, &feature), KEL_SUCCESS);
        EXPECT_EQ(feature & (1u << 3), c.Feature);
        CloseNodes();
        StopHost();
    }
}

// A receive side that fails alone fails the transmission whose check sees it: one that
// takes nothing lets transmission 2's frames reach the host (its receive head moves) and
// the test stops before transmission 3; one that goes on taking after the filters block
// keeps transmission 3's 400 frames from the host. The test still restores the link and
// clears the filters.
TEST_F(GemrixDiagManageTest, CircuitBreakerReceiveSideFailsAlone)
{
    struct Case {
        const char* Name;
        sim::SimGemraKnobs Knobs;
        std::vector<std::string> Logged;     // progress lines of the transmissions
        std::vector<std::string> NotLogged;
        bool ReceiveTakes;                   // the receive side took frames
    };
    const Case cases[] = {
        {"receive side takes nothing",
         {.CircuitBreakerReceiveOpen = true},
         {"Circuit breaker transmission 1: head 0, transmitted 0, received 0", "Circuit breaker transmission 2: head "},
         {"Circuit breaker transmission 2: head 0,", "Circuit breaker transmission 3"},
         false},
        {"receive side never lets go",
         {.CircuitBreakerReceiveLatched = true},
         {"Circuit breaker transmission 2: head 0,", "Circuit breaker transmission 3: head 0,"},
         {},
         true},
    };
    for (const CircuitBreakerPort& port : {CircuitBreakerPorts[0], CircuitBreakerPorts[3]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(port.Name) + ": " + c.Name);
            VEMB_ADAPTER_NODE* node = OpenCircuitBreakerPort(port);
            ASSERT_NE(node, nullptr);
            MngKnobs(port.Bus, c.Knobs);
            const uint64_t taken = Counter("gemra.circuit_breaker.rx_taken");
            gemrixtest::LogCapture log;
            KelSetDebugMask(0x100000);
            uint32_t stop = 0;
            EXPECT_EQ(VembRunFamilyExtraTest(node, &stop), CircuitBreakerFailed);
            for (const std::string& line : c.Logged) {
                EXPECT_TRUE(log.Logged(line)) << line;
            }
            for (const std::string& line : c.NotLogged) {
                EXPECT_FALSE(log.Logged(line)) << line;
            }
            EXPECT_EQ(Counter("gemra.circuit_breaker.rx_taken") > taken, c.ReceiveTakes);
            EXPECT_EQ(CircuitBreakerRegister(node, port.TransmitRule), 0u);
            EXPECT_EQ(CircuitBreakerRegister(node, port.Enable), 0u);
            EXPECT_EQ(PortLoopback(node), 0u);
            CloseNodes();
            StopHost();
        }
    }
}

}  // namespace
}  // namespace gemrix_diag_manage_test

// The newest module-3 model's firmware log and debug dump through the public dispatchers
// on the simulated adapter of the mixed host: the log configuration and its refusals, the
// module count the firmware reports, polled and event-delivered log data, clearing, and
// the debug dump stepped by the module or driven by the caller, with a dump that does not
// advance.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "kel/src/kelapi.h"
#include "kel/src/kelfwlog.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_fwlog_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;
constexpr uint32_t DirectFlags = 0x70000000;

class PesvoFwLogTest : public TolvaSimTest {
protected:
    void Open(uint32_t Flags = ToolsFlags, const std::function<void(sim::SimPesvoKnobs&)>& Arm = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PesvoBus && Arm) {
                    Arm(function.Tolva.Pesvo);
                    function.Tolva.Present = true;
                }
            }
        });
        ASSERT_EQ(Initialize(PesvoBus, 0, Flags), KEL_SUCCESS);
    }
    static KEL_FW_LOG_CONFIGURATION Config(uint32_t Transport, uint32_t Resolution)
    {
        KEL_FW_LOG_CONFIGURATION config{};
        config.Transport = Transport;
        config.Resolution = Resolution;
        for (uint32_t& level : config.Level) {
            level = KEL_FW_LOG_LEVEL_UNSET;
        }
        return config;
    }
    std::string Acquire(KEL_STATUS Expected = KEL_SUCCESS)
    {
        std::array<uint8_t, 256> data{};
        uint16_t size = data.size();
        EXPECT_EQ(KelAcquireFwLogs(Handle, data.data(), &size), Expected);
        return std::string(reinterpret_cast<const char*>(data.data()), Expected == KEL_SUCCESS ? size : 0);
    }
    void ExpectToolsFree()
    {
        EXPECT_EQ(DeviceRegister(PesvoBus, 0x82000), 0xFFFFFFFFu);
        EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), Counter("tolva.pesvo.tools.owner_freed"));
    }
};

// Levels set by module-layer index come back; index 22 has no firmware module.
TEST_F(PesvoFwLogTest, ConfigurationRoundTrip)
{
    Open();
    KEL_FW_LOG_CONFIGURATION set = Config(KEL_FW_LOG_TRANSPORT_POLLING, 50);
    set.Level[3] = 2;
    set.Level[22] = 4;
    set.DataSet = 1;
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &set), KEL_SUCCESS);
    KEL_FW_LOG_CONFIGURATION got{};
    ASSERT_EQ(KelGetFwLogConfiguration(Handle, &got), KEL_SUCCESS);
    EXPECT_EQ(got.Level[3], 2u);
    EXPECT_EQ(got.Level[4], 0u);
    EXPECT_EQ(got.Level[22], KEL_FW_LOG_LEVEL_UNSET);
    EXPECT_EQ(got.ReportedModules, 31u);
    EXPECT_EQ(got.Resolution, 50u);
    EXPECT_EQ(got.Transport, KEL_FW_LOG_TRANSPORT_POLLING);
    EXPECT_EQ(got.DataSet, 1u);
    ExpectToolsFree();
}

// A level above 4 or a resolution outside 1 to 128 is refused before anything is sent.
TEST_F(PesvoFwLogTest, BadConfigurationsAreNotSent)
{
    struct Case {
        uint32_t Level;
        uint32_t Resolution;
    };
    Open();
    for (const Case& c : {Case{5, 10}, Case{4, 0}, Case{4, 129}}) {
        SCOPED_TRACE(c.Level * 1000 + c.Resolution);
        KEL_FW_LOG_CONFIGURATION set = Config(KEL_FW_LOG_TRANSPORT_POLLING, c.Resolution);
        set.Level[1] = c.Level;
        const uint64_t before = Counter("tolva.pesvo.aci.0xFF30");
        EXPECT_EQ(KelSetFwLogConfiguration(Handle, &set), 0xC86A0A02u);
        EXPECT_EQ(Counter("tolva.pesvo.aci.0xFF30"), before);
    }
    ExpectToolsFree();
}

// The module count the firmware answers, bounded to the 32 the library knows: only that
// many entries are read.
TEST_F(PesvoFwLogTest, ReportedModuleCount)
{
    struct Case {
        uint8_t Modules;
        uint16_t LastRead;
    };
    for (const Case& c : {Case{40, 31}, Case{20, 19}}) {
        SCOPED_TRACE(c.Modules);
        Open(ToolsFlags, [&](sim::SimPesvoKnobs& K) { K.FwLogModules = c.Modules; });
        KEL_FW_LOG_CONFIGURATION got{};
        ASSERT_EQ(KelGetFwLogConfiguration(Handle, &got), KEL_SUCCESS);
        const tolva_fwlog_cfg& kept = Hw()->aci.link.fwlog_cfg;
        EXPECT_EQ(kept.module_entries[c.LastRead].module_id, c.LastRead);
        if (c.LastRead < 31) {
            EXPECT_EQ(kept.module_entries[c.LastRead + 1].module_id, 0);  // not read
        }
        StopHost();
    }
}

// Polling reads each stream's pieces until none is left; clearing empties the stream.
TEST_F(PesvoFwLogTest, PolledDataAndClearing)
{
    Open();
    KEL_FW_LOG_CONFIGURATION set = Config(KEL_FW_LOG_TRANSPORT_POLLING, 10);
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &set), KEL_SUCCESS);
    EXPECT_EQ(Acquire(), "firmware log, stream 0, piece 1\n");
    EXPECT_EQ(Acquire(), "firmware log, stream 0, piece 2\n");
    EXPECT_EQ(Acquire(), "");
    set.DataSet = 1;
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &set), KEL_SUCCESS);
    EXPECT_EQ(Acquire(), "firmware log, stream 1, piece 1\n");
    EXPECT_EQ(KelResetFwLog(Handle), KEL_SUCCESS);
    EXPECT_EQ(Acquire(), "");
    EXPECT_EQ(KelStartFwLogAcquisition(Handle), KEL_SUCCESS);  // polling needs no registration
    ExpectToolsFree();
}

// Log events reach a registered function on the direct transport; the Tools ACI carries
// none.
TEST_F(PesvoFwLogTest, EventDeliveredData)
{
    Open(DirectFlags);
    KEL_FW_LOG_CONFIGURATION set = Config(KEL_FW_LOG_TRANSPORT_EVENTS, 10);
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &set), KEL_SUCCESS);
    ASSERT_EQ(KelStartFwLogAcquisition(Handle), KEL_SUCCESS);
    EXPECT_EQ(Acquire(), "firmware log, stream 0, piece 1\n");
    EXPECT_EQ(Acquire(), "firmware log, stream 0, piece 2\n");
    const uint64_t start = Session().Host.VirtualNanoseconds;
    Acquire(0xC86A0004);  // nothing more: a second on the clock, then the time-out
    EXPECT_GE(Session().Host.VirtualNanoseconds - start, 1000000000u);
    ASSERT_EQ(KelStopFwLogAcquisition(Handle), KEL_SUCCESS);
    StopHost();

    Open(ToolsFlags);
    ASSERT_EQ(KelSetFwLogConfiguration(Handle, &set), KEL_SUCCESS);
    const uint64_t events = Counter("tolva.pesvo.aci.0x0014");
    Acquire(0xC86A0005);
    EXPECT_EQ(KelStartFwLogAcquisition(Handle), 0xC86A0005u);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0014"), events);
    ExpectToolsFree();
}

// The module-stepped dump of a cluster: every line once, then disabled; cluster types
// other than 13 and 16 are not dumped.
TEST_F(PesvoFwLogTest, SteppedDebugDump)
{
    Open();
    bool available = false;
    ASSERT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 16, &available), KEL_SUCCESS);
    EXPECT_TRUE(available);
    ASSERT_EQ(KelIsFwDebugDumpClusterAvailable(Handle, 5, &available), KEL_SUCCESS);
    EXPECT_FALSE(available);
    uint32_t id = 9;
    ASSERT_EQ(KelGetFwDebugDumpClusterId(Handle, 16, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(KelInitializeFwDebugDump(Handle, 5), 0xC86A0003u);
    EXPECT_EQ(KelInitializeFwDebugDump(Handle, 18), 1u);

    std::array<uint8_t, 128> data{};
    bool more = false;
    uint32_t length = 0;
    EXPECT_EQ(KelAcquireFwDebugDump(Handle, data.data(), &length, &more, nullptr, nullptr), 0xC86A0005u);
    ASSERT_EQ(KelInitializeFwDebugDump(Handle, 13), KEL_SUCCESS);
    uint32_t steps = 0;
    do {
        length = data.size();
        ASSERT_EQ(KelAcquireFwDebugDump(Handle, data.data(), &length, &more, nullptr, nullptr), KEL_SUCCESS);
        EXPECT_EQ(length, 64u);
        steps++;
    } while (more && steps < 20);
    EXPECT_EQ(steps, 6u);  // three tables of two lines
    EXPECT_EQ(KelAcquireFwDebugDump(Handle, data.data(), &length, &more, nullptr, nullptr), 0xC86A0005u);
    ExpectToolsFree();
}

// The caller-driven dump walks both clusters and ends back at the start.
TEST_F(PesvoFwLogTest, CallerDrivenDebugDump)
{
    Open();
    std::array<uint8_t, 128> data{};
    bool more = false;
    uint16_t cluster = 0;
    uint16_t table = 0;
    uint32_t index = 0;
    uint32_t steps = 0;
    do {
        uint32_t length = data.size();
        ASSERT_EQ(KelAcquireFullFwDebugDump(Handle, data.data(), &length, &more, &cluster, &table, &index), KEL_SUCCESS);
        steps++;
    } while (more && steps < 20);
    EXPECT_EQ(steps, 8u);
    EXPECT_EQ(cluster, 0);
    EXPECT_EQ(table, 0);
    EXPECT_EQ(index, 0u);
    ExpectToolsFree();
}

// A dump answering the position it was asked for is an error, never an endless walk.
TEST_F(PesvoFwLogTest, DumpThatDoesNotAdvance)
{
    Open(ToolsFlags, [](sim::SimPesvoKnobs& K) { K.DumpStuck = true; });
    std::array<uint8_t, 128> data{};
    bool more = true;
    uint32_t length = data.size();
    ASSERT_EQ(KelInitializeFwDebugDump(Handle, 13), KEL_SUCCESS);
    EXPECT_EQ(KelAcquireFwDebugDump(Handle, data.data(), &length, &more, nullptr, nullptr), 0xC86A0A02u);
    EXPECT_FALSE(more);
    EXPECT_EQ(KelAcquireFwDebugDump(Handle, data.data(), &length, &more, nullptr, nullptr), 0xC86A0005u);
    uint16_t cluster = 0;
    uint16_t table = 0;
    uint32_t index = 0;
    length = data.size();
    EXPECT_EQ(KelAcquireFullFwDebugDump(Handle, data.data(), &length, &more, &cluster, &table, &index), 0xC86A0A02u);
    ExpectToolsFree();
}

}  // namespace
}  // namespace tolva_pesvo_fwlog_test

// The newest module-3 model's adapter reset by type on the simulated adapter of the mixed
// host: an ordinary reset resets the device and answers what the reset answered; the EMP
// reset that activates a new firmware restores a fully opened port as a reset does.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_pesvo_reset_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t ToolsFlags = 0x60000000;

class PesvoResetTest : public TolvaSimTest {};

TEST_F(PesvoResetTest, OrdinaryResetAnswersTheReset)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    for (uint32_t type : {0u, 1u, 8u}) {
        SCOPED_TRACE(type);
        const uint64_t resets = Counter("tolva.resets.device");
        EXPECT_EQ(KelResetAdapterEx(Handle, type), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.resets.device"), resets + 1);
    }
    EXPECT_EQ(DeviceRegister(PesvoBus, 0x82000), 0xFFFFFFFFu) << "the Tools ACI is free again";
}

// The plain adapter reset is every generation's: it resets the device once and starts the
// port again.
TEST_F(PesvoResetTest, PlainResetResetsTheDeviceOnce)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PesvoBus, 0, ToolsFlags), KEL_SUCCESS);
    const uint64_t resets = Counter("tolva.resets.device");
    EXPECT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.resets.device"), resets + 1);
    EXPECT_EQ(DeviceRegister(PesvoBus, 0x82000), 0xFFFFFFFFu) << "the Tools ACI is free again";
}

// The activation's EMP reset leaves the port as a reset does: only a fully opened port is
// started again and gets its queue, buffer and offload defaults back.
TEST_F(PesvoResetTest, ActivationResetRestoresAFullyOpenedPort)
{
    for (uint32_t flags : {ToolsFlags, ToolsFlags | FullInit}) {
        SCOPED_TRACE(flags);
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PesvoBus, 0, flags), KEL_SUCCESS);
        // A module update with activation makes the EMP reset available.
        std::vector<uint8_t> nvm(0x40000, 0);
        ASSERT_EQ(KelReadFlashModule(Handle, 14, 0, nvm.data(), 0x40000), KEL_SUCCESS);
        ASSERT_EQ(KelUpdateFlashModuleEx(Handle, 14, nvm.data(), 0x40000, 0x1080), KEL_SUCCESS);
        KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
        Handle->OffloadModes = 0;
        context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE = 1;
        context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE = 1;
        context->CurrentTxQueue = 3;
        const uint64_t resets = Counter("tolva.pesvo.nvm.empr");
        EXPECT_EQ(KelResetAdapterEx(Handle, 9), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.pesvo.nvm.empr"), resets + 1);
        const bool full = (flags & FullInit) != 0;
        EXPECT_EQ(Handle->OffloadModes, full ? 0x50u : 0u);
        EXPECT_EQ(context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE, full ? 0x28000u : 1u);
        EXPECT_EQ(context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE, full ? 0x60000u : 1u);
        EXPECT_EQ(context->CurrentTxQueue, full ? 0u : 3u);
        EXPECT_EQ(DeviceRegister(PesvoBus, 0x82000), 0xFFFFFFFFu) << "the Tools ACI is free again";
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_pesvo_reset_test

// The newest module-3 model's adapter reset by type on the simulated adapter of the mixed
// host: an ordinary reset resets the device and answers what the reset answered.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "tests/unit/tolva_sim_fixture.h"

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

}  // namespace

// Module 0's FIFO test through the test entry point on every generation of the simulated
// host that lists it, the older ones reaching their packet buffer through the register
// window (whose upper dwords sit where the later generations keep NVM registers), the
// later ones through the line register over the split their size registers come up with;
// and the buffer behind that window being each port's own.
#include "tests/unit/gemrix_diag_fixture.h"

#include <algorithm>
#include <vector>

#include "kel/src/kelapi.h"

namespace gemrix_diag_fifo_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint32_t FifoTest = 2;
constexpr uint8_t DualPortBus = 0x2D;  // MAC 8, two ports
constexpr uint32_t NvmRegisterDword = 0x2018 / 4;  // window dword at the later generations' Shadow RAM write register

class GemrixDiagFifoTest : public GemrixDiagTest {
protected:
    static bool Lists(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
    {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return std::find(ids.begin(), ids.end(), TestId) != ids.end();
    }
};

TEST_F(GemrixDiagFifoTest, PassesOnEveryGenerationThatListsIt)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;  // 0: the board the host has there
        bool PastNvmRegister;  // the buffer reaches the window dword at the NVM register
        uint32_t Bytes = 0;    // the line-access generations' size out of reset
    };
    const Case cases[] = {
        {"MAC 1", 0x2B, 0, true},
        {"MAC 3", 0x2C, 0, true},
        {"MAC 8", DualPortBus, 0, true},
        {"MAC 11", 0x2E, 0, true},
        {"MAC 20", 0x30, 0, true},
        {"MAC 31", 0x21, 0, true},
        {"MAC 40", 0x2F, 0, true},
        {"MAC 50", 0x25, 0, true},
        {"MAC 55", 0x22, 0, true},
        {"MAC 57", 0x19, 0, true},
        {"MAC 64", FespoBus, 0, false, (64 + 40) * 1024},
        {"MAC 70", JarkoBus, 0, false, (34 + 20) * 1024},
        {"MAC 72", JeskoBus, 0, false, (34 + 20) * 1024},
        // Last: a board retyped on a bus keeps the registers the board before it left there.
        {"MAC 63 (paged window)", FespoBus, 0x10A7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [&](sim::SimFunction& Function) {
            if (c.DeviceId != 0) {
                Function.DeviceId = c.DeviceId;
            }
        });
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(Lists(node, FifoTest));
        if (c.PastNvmRegister) {
            EXPECT_GT(KelGetFifoSize(node->AdapterHandle) / 4, NvmRegisterDword);
        }
        if (c.Bytes != 0) {
            EXPECT_EQ(KelGetFifoSize(node->AdapterHandle), c.Bytes);
        }
        EXPECT_EQ(Run(node, FifoTest), KEL_SUCCESS);
        CloseNodes();
    }
}

TEST_F(GemrixDiagFifoTest, EachPortKeepsItsOwnBufferBehindTheWindow)
{
    Start(DualPortBus);
    VEMB_ADAPTER_NODE* first = OpenNode(DualPortBus, 0, TransmitReceive);
    VEMB_ADAPTER_NODE* second = OpenNode(DualPortBus, 1, TransmitReceive);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(KelWriteFifo32(first->AdapterHandle, NvmRegisterDword, 0x13572468), KEL_SUCCESS);
    EXPECT_EQ(Run(second, FifoTest), KEL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(KelReadFifo32(first->AdapterHandle, NvmRegisterDword, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x13572468u);
}

}  // namespace
}  // namespace gemrix_diag_fifo_test

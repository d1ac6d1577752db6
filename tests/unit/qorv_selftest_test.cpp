// The `qorv` layer's self tests on the simulated adapter over the diagnostic driver: the
// register pattern test, sized by the function's queues and interrupt vectors and leaving
// every register as it found it, and the Shadow RAM signature test.
#include <gtest/gtest.h>

#include "adapters/module5/qorv_diag.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_selftest_test {
namespace {

class QorvSelfTest : public qorvtest::QorvTxRxTest {
protected:
    void TearDown() override
    {
        qorv_diag_reset_reg_table();
        QorvTxRxTest::TearDown();
    }
    qorvtest::CommandLog Log;
};

TEST_F(QorvSelfTest, RegisterTestSizesItsRowsAndRestoresEveryRegister)
{
    Bring({}, false);
    qorv_hw& hw = Context().hw;
    SetDeviceRegister(0x38000 + 0x80, 0x123);
    SetDeviceRegister(0x38800, 0xF0000001);
    struct Case {
        uint32_t Vectors;
        uint64_t Writes;  // four patterns and the restore per register
    };
    const uint32_t queues = hw.function_caps.num_tx_qp;
    ASSERT_NE(queues, 0u);
    for (const Case c : {Case{1, 5 * (queues + 3 + 4)}, Case{9, 5 * (queues + 3 + 4 + 5 * 8)}}) {
        hw.function_caps.num_msix_vectors = c.Vectors;
        const uint64_t writes = Counter("qorv.registers.write");
        EXPECT_EQ(qorv_diag_reg_test(&hw), QORV_STATUS_SUCCESS) << c.Vectors;
        EXPECT_EQ(Counter("qorv.registers.write") - writes, c.Writes) << c.Vectors;
    }
    EXPECT_EQ(DeviceRegister(0x38000 + 0x80), 0x123u);
    EXPECT_EQ(DeviceRegister(0x38800), 0xF0000001u) << "bits outside the mask kept too";

    // A later run on a function without counts keeps the last run's sizes.
    hw.function_caps.num_msix_vectors = 0;
    const uint64_t writes = Counter("qorv.registers.write");
    EXPECT_EQ(qorv_diag_reg_test(&hw), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Counter("qorv.registers.write") - writes, 5 * (queues + 3 + 4 + 5 * 8));
}

TEST_F(QorvSelfTest, ALostBitFailsOnlyWhereTheTestLooks)
{
    struct Case {
        uint32_t Register, Original;
        const char* Message;  // empty: the test passes
    };
    // 0x38000 masks bit 31 out: the patterns pass, the restore of a value with it fails;
    // 0x38800 masks it in: the first pattern with bit 31 fails.
    for (const Case c : {Case{0x38000, 0x00000123, ""}, Case{0x38000, 0x80000123, "reg restore test failed"},
                         Case{0x38800, 0x00000000, "reg pattern test failed - reg 0x00038800 pat 0xa5a5a5a5"}}) {
        Bring({}, false);
        KelSetDebugMask(KelGetDebugMask() | KEL_DEBUG_SHARED_CODE);
        SetDeviceRegister(c.Register, c.Original);
        Board().BitLostRegister = c.Register;
        const qorv_status expected = *c.Message == 0 ? QORV_STATUS_SUCCESS : QORV_STATUS_DIAG_TEST_FAILED;
        EXPECT_EQ(qorv_diag_reg_test(&Context().hw), expected) << std::hex << c.Register << " " << c.Original;
        if (*c.Message != 0) {
            EXPECT_TRUE(Logged(c.Message)) << c.Message;
        }
        StopOs();
    }
}

TEST_F(QorvSelfTest, ShadowRamSignatureDecidesBeforeTheChecksum)
{
    Bring({}, false);
    qorv_hw& hw = Context().hw;
    EXPECT_EQ(qorv_diag_eeprom_test(&hw), QORV_STATUS_SUCCESS);
    PutFlashWord(0, 0x00C0);
    Log.Commands.clear();
    EXPECT_EQ(qorv_diag_eeprom_test(&hw), QORV_STATUS_DIAG_TEST_FAILED);
    EXPECT_LE(Log.Sent(0x0701).size(), 1u) << "no checksum read";
}

}  // namespace
}  // namespace qorv_selftest_test

// Module 5's virtual functions on the simulated adapter initialised for transmit/receive:
// their queue ranges, the one VEB, a VSI and filter per queue that the simulated switch
// counts, the admin queues over the PF's VF registers, and creation that fails half-way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_osdep.h"
#include "adapters/module5/qorv_vf.h"
#include "kel/src/device_priv_i.h"
#include "sim/qorv/qorv_hardware_lan.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_vf_test {
namespace {

constexpr KEL_STATUS VfFailed = 0xC86A8001;
constexpr uint32_t Transmit = 1;

class QorvVfTest : public qorvtest::QorvTxRxTest {
protected:
    void TearDown() override
    {
        for (KEL_VIRTUAL_ADAPTER* vf : Vfs) {
            KelReleaseVirtualAdapter(vf);
        }
        Vfs.clear();
        QorvTxRxTest::TearDown();
    }
    KEL_VIRTUAL_ADAPTER* Create(uint32_t Number, uint32_t Flags = 0)
    {
        KEL_VIRTUAL_ADAPTER* vf = nullptr;
        EXPECT_EQ(KelInitializeVirtualAdapter(Handle, Number, &vf, Flags), KEL_SUCCESS) << Number;
        if (vf != nullptr) {
            Vfs.push_back(vf);
        }
        return vf;
    }
    void Release(KEL_VIRTUAL_ADAPTER* Vf)
    {
        std::erase(Vfs, Vf);
        EXPECT_EQ(KelReleaseVirtualAdapter(Vf), KEL_SUCCESS);
    }
    bool Enabled(uint32_t Queue, uint32_t Direction)
    {
        const uint32_t base = Direction == Transmit ? sim::QORV_REG_QTX_ENA : sim::QORV_REG_QRX_ENA;
        return (DeviceRegister(base + 4 * Queue) & sim::QORV_QUEUE_ENABLED) != 0;  // the PF's own queue numbers
    }
    std::vector<KEL_VIRTUAL_ADAPTER*> Vfs;
};

TEST_F(QorvVfTest, QueuesFollowTheVfNumberAndCount)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* vf = Create(2);
    ASSERT_NE(vf, nullptr);
    uint32_t queue = 0;
    ASSERT_EQ(KelVfGetCurrentTxQueue(vf, &queue), KEL_SUCCESS);
    EXPECT_EQ(queue, 3u);
    EXPECT_TRUE(Enabled(3, Transmit));
    EXPECT_TRUE(Enabled(3, 0));

    ASSERT_EQ(KelVfFreeTransmitResources(vf), KEL_SUCCESS);
    ASSERT_EQ(KelVfFreeReceiveResources(vf), KEL_SUCCESS);
    EXPECT_FALSE(Enabled(3, Transmit));
    EXPECT_EQ(KelVfGetCurrentRxQueue(vf, &queue), KEL_STATUS_RESOURCE_UNAVAILABLE) << "a VF without queues";
    EXPECT_EQ(Counter("qorv.switch.vsis_deleted"), 1u);

    ASSERT_EQ(KelVfAllocateTransmitResources(vf, 4, 0), KEL_SUCCESS);
    ASSERT_EQ(KelVfGetCurrentTxQueue(vf, &queue), KEL_SUCCESS);
    EXPECT_EQ(queue, 9u);
    for (uint32_t q = 9; q <= 12; q++) {
        EXPECT_TRUE(Enabled(q, Transmit)) << q;
    }
    EXPECT_FALSE(Enabled(13, Transmit));
    EXPECT_EQ(Counter("qorv.switch.vsis_added"), 5u) << "a VSI per queue";
    ASSERT_EQ(KelVfFreeTransmitResources(vf), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.switch.vsis_deleted"), 5u) << "each queue's VSI deleted";

    // Queues 1 to 63 of the 64 reach the PF's count.
    EXPECT_EQ(KelVfAllocateTransmitResources(Create(0), 63, 0), VfFailed);
    EXPECT_EQ(KelVfAllocateReceiveResources(vf, 63, 0), VfFailed);
    EXPECT_FALSE(Enabled(62, Transmit));
    EXPECT_EQ(Counter("qorv.switch.vsis_added"), 6u) << "only VF 0's own queue";
}

TEST_F(QorvVfTest, VfsShareTheOneVebAndLeaveNothingWhenReleased)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* first = Create(0);
    KEL_VIRTUAL_ADAPTER* second = Create(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Counter("qorv.switch.vebs_added"), 1u);
    EXPECT_EQ(Counter("qorv.switch.vsis_added"), 2u);
    Release(first);
    Release(second);
    EXPECT_EQ(Counter("qorv.switch.vsis_deleted"), 2u);
    EXPECT_EQ(Counter("qorv.switch.vebs_deleted"), 0u) << "the VEB stays the PF's";
    EXPECT_FALSE(Enabled(1, Transmit));
    EXPECT_FALSE(Enabled(2, 0));
}

// The VF's filter (its address, zero while unset) steers a looped frame into its queue.
TEST_F(QorvVfTest, AFrameToTheVfArrivesOnItsQueue)
{
    Bring();
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 0), KEL_SUCCESS);
    ASSERT_NE(Create(0), nullptr);
    constexpr std::array<uint8_t, 6> vfAddress = {};
    const std::vector<uint8_t> frame = qorvtest::Frame(0x0800, 60, 0x33, vfAddress);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, qorvtest::Polls, nullptr), KEL_SUCCESS);
    KEL_STATUS status = 0;
    Receive(2048, &status);
    EXPECT_EQ(status, KEL_STATUS_QORV_NO_RESOURCES) << "not the PF's queue 0";
    std::vector<uint8_t> buffer(2048);
    uint32_t size = 2048;
    ASSERT_EQ(KelReceiveDataOnQueue(Handle, 1, buffer.data(), &size, nullptr), KEL_SUCCESS);
    buffer.resize(size);
    EXPECT_EQ(buffer, frame);
}

TEST_F(QorvVfTest, CreationThatFailsHalfWayLeavesNothing)
{
    Bring([](sim::SimQorvDescription& Board) { Board.QueueNeverUp = 1; });  // VF 0's queue
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    KEL_VIRTUAL_ADAPTER* vf = reinterpret_cast<KEL_VIRTUAL_ADAPTER*>(1);
    EXPECT_EQ(KelInitializeVirtualAdapter(Handle, 0, &vf, 1), VfFailed) << "the transmit queue's failure";
    EXPECT_EQ(vf, nullptr);
    EXPECT_EQ(Counter("qorv.switch.vsis_added"), 1u);
    EXPECT_EQ(Counter("qorv.switch.vsis_deleted"), 1u) << "its VSI and filter went";
    EXPECT_FALSE(Enabled(1, Transmit));
    EXPECT_FALSE(Enabled(1, 0));
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks) << "the admin queues' DMA blocks freed";
    Board().QueueNeverUp.reset();
}

TEST_F(QorvVfTest, AdminQueuesOnThePfsVfRegisters)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* vf = Create(3);
    ASSERT_NE(vf, nullptr);
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    ASSERT_EQ(KelVfInitializeAdminQ(vf, 16), KEL_SUCCESS) << "a fresh VF sets its queues up";
    EXPECT_EQ(DeviceRegister(0x81800 + 12), 0x80000010u);
    EXPECT_EQ(DeviceRegister(0x81C00 + 12), 0x80000010u);
    EXPECT_NE(DeviceRegister(0x80800 + 12), 0u) << "the send ring's base";
    EXPECT_EQ(KelVfInitializeAdminQ(vf, 16), KEL_STATUS_QORV_AQ_INIT_FAILED) << "the same count again";
    ASSERT_EQ(KelVfInitializeAdminQ(vf, 8), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x81800 + 12), 0x80000008u) << "set up again with the new count";
    ASSERT_EQ(KelVfShutdownAdminQ(vf), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x81800 + 12), 0u);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks);
}

// The mailbox both ways through the private dispatchers: the VF's message on its own admin
// send ring arrives as the PF's event, the PF's message on the VF's admin receive ring.
TEST_F(QorvVfTest, TheMailboxCarriesAMessageBothWays)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* vf = Create(4, 0xFF000000);
    ASSERT_NE(vf, nullptr);
    std::vector<uint8_t> message = {0x01, 0x02, 0x03, 0x05, 0x08, 0x0D, 0x15, 0x22, 0x37, 0x59};
    const auto size = static_cast<uint16_t>(message.size());
    ASSERT_EQ(KelSendMessageFromVfToPf(vf, message.data(), size), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.vf.messages"), 1u);
    std::vector<uint8_t> buffer(64);
    uint16_t length = static_cast<uint16_t>(buffer.size());
    ASSERT_EQ(KelReceiveMessageOnPfFromVf(Handle, buffer.data(), &length), KEL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), message);

    EXPECT_EQ(DeviceRegister(0x82C00 + 4 * 4), 99u) << "the receive buffers are the firmware's";
    ASSERT_EQ(KelSendMessageFromPfToVf(Handle, 4, message.data(), size), KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.vf.messages_to_vf"), 1u);
    buffer.assign(64, 0);
    length = static_cast<uint16_t>(buffer.size());
    ASSERT_EQ(KelReceiveMessageOnVfFromPf(vf, buffer.data(), &length), KEL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), message);
}

// What the mailbox refuses: a VF without admin queues cannot send, nothing waiting ends
// the VF's receive after ten tries of 10 ms, a VF number the device does not have.
TEST_F(QorvVfTest, TheMailboxsFailures)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* bare = Create(0);
    KEL_VIRTUAL_ADAPTER* vf = Create(1, 0xFF000000);
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(vf, nullptr);
    uint8_t buffer[64] = {1};
    uint16_t length = sizeof(buffer);
    EXPECT_EQ(KelSendMessageFromVfToPf(bare, buffer, 4), KEL_STATUS_QORV_AQ_INIT_FAILED);
    EXPECT_EQ(Counter("qorv.vf.messages"), 0u);
    EXPECT_EQ(KelReceiveMessageOnVfFromPf(bare, buffer, &length), KEL_STATUS_QORV_AQ_INIT_FAILED);
    const uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_NE(KelReceiveMessageOnVfFromPf(vf, buffer, &length), KEL_SUCCESS);
    EXPECT_EQ(Session().Host.VirtualNanoseconds - before, 100000000u) << "after ten tries of 10 ms";
    EXPECT_EQ(KelSendMessageFromPfToVf(Handle, 128, buffer, 4), VfFailed);
    EXPECT_EQ(KelSendMessageFromPfToVf(Handle, 0x10001, buffer, 4), VfFailed);
    EXPECT_EQ(Counter("qorv.vf.messages_to_vf"), 0u);
}

// ---- a VF's message to its PF, on the VF's own admin send ring ----

class QorvVfMessageTest : public QorvVfTest {
protected:
    // What the VF's driver does: the message on the VF's send ring, its kind in the cookie.
    qorv_status Send(KEL_VIRTUAL_ADAPTER* Vf, uint32_t Kind, std::vector<uint8_t> Message)
    {
        auto* context = static_cast<qorv_vf_context*>(Vf->Context);
        qorv_aq_desc desc{};
        qorv_fill_default_direct_cmd_desc(&desc, 0x0801);
        desc.cookie_high = Kind;
        desc.datalen = static_cast<uint16_t>(Message.size());
        qorv_mark_buffer(&desc, desc.datalen, true);
        return qorv_asq_send_command(&context->hw, &desc, Message.data(), desc.datalen, nullptr);
    }
};

TEST_F(QorvVfMessageTest, AVfsMessageArrivesAsAnEventOnThePf)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* vf = Create(1, 0xFF000000);  // with its admin queues
    ASSERT_NE(vf, nullptr);
    const std::vector<uint8_t> message = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(Send(vf, 1, message), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Counter("qorv.vf.messages"), 1u);
    std::vector<uint8_t> buffer(64);
    uint16_t length = static_cast<uint16_t>(buffer.size());
    ASSERT_EQ(KelReceiveMessageOnPfFromVf(Handle, buffer.data(), &length), KEL_SUCCESS);
    ASSERT_EQ(length, message.size());
    buffer.resize(length);
    EXPECT_EQ(buffer, message);
}

TEST_F(QorvVfMessageTest, AnEventOfAnotherKindIsPassedOverForTenTries)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* vf = Create(0, 0xFF000000);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(Send(vf, 2, {0xAA, 0xBB}), QORV_STATUS_SUCCESS);
    std::vector<uint8_t> buffer(64);
    uint16_t length = static_cast<uint16_t>(buffer.size());
    const uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_NE(KelReceiveMessageOnPfFromVf(Handle, buffer.data(), &length), KEL_SUCCESS);
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, 100000000u) << "ten tries, 10 ms apart";
}

// The other way: the PF's message to a VF (the shared code's command) arrives on the
// VF's own admin receive ring, with its opcode and value in the cookie.
TEST_F(QorvVfMessageTest, APfsMessageArrivesOnTheVfsReceiveRing)
{
    Bring();
    KEL_VIRTUAL_ADAPTER* vf = Create(2, 0xFF000000);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(DeviceRegister(0x82C00 + 4 * 2), 99u) << "the set-up hands the firmware the receive buffers";
    std::vector<uint8_t> message = {9, 8, 7, 6, 5};
    ASSERT_EQ(qorv_aq_send_msg_to_vf(&Context().hw, 2, 7, 3, message.data(), static_cast<uint16_t>(message.size()),
                                     nullptr),
              QORV_STATUS_SUCCESS);
    auto* context = static_cast<qorv_vf_context*>(vf->Context);
    std::vector<uint8_t> buffer(64);
    qorv_arq_event_info event{};
    event.buf_len = static_cast<uint16_t>(buffer.size());
    event.msg_buf = buffer.data();
    uint16_t pending = 0;
    ASSERT_EQ(qorv_clean_arq_element(&context->hw, &event, &pending), QORV_STATUS_SUCCESS);
    EXPECT_EQ(event.desc.opcode, 0x0802);
    EXPECT_EQ(event.desc.cookie_high, 7u);
    EXPECT_EQ(event.desc.cookie_low, 3u);
    buffer.resize(event.msg_len);
    EXPECT_EQ(buffer, message);
    EXPECT_NE(qorv_aq_send_msg_to_vf(&Context().hw, 128, 7, 0, message.data(), 5, nullptr), QORV_STATUS_SUCCESS)
        << "the device has no VF 128";
}

}  // namespace
}  // namespace qorv_vf_test

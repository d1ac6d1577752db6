// Where the simulated module-5 port's frames go besides the MAC loopback: down a cable to
// the adapter's other port (both initialised for transmit/receive), where they arrive on
// its receive queue while the link each reports follows the cable's far end; and back to
// the sending VSI through the switch while its loopback bit is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module5/qorv_i_link.h"
#include "kel/src/kelapi.h"
#include "sim/qorv/qorv_lan.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_cable_test {
namespace {

using qorvtest::Frame;
using qorvtest::Polls;
using qorvtest::TxRxFlags;

class QorvCableTest : public qorvtest::QorvTxRxTest {
protected:
    // Both ports up, frames leaving each (no loopback), joined by a cable to Far (port 0's
    // end; port 1's end always names port 0).
    void Plug(const std::string& Far = "0000:5e:00.1")
    {
        ShapeFunctions = [Far](sim::SimFunction& F) { F.Wire.Cable = F.Function == 0 ? Far : "0000:5e:00.0"; };
        Bring([](sim::SimQorvDescription& Board) { Board.Loopback = 0; });
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(Bus, 1, &location));
        ASSERT_EQ(KelInitializeAdapter(location, nullptr, &Peer, TxRxFlags), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Peer), KEL_SUCCESS);
    }
    void TearDown() override
    {
        if (Peer != nullptr) {
            KelReleaseAdapter(Peer);
            Peer = nullptr;
        }
        QorvTxRxTest::TearDown();
    }
    std::vector<uint8_t> ReceiveOn(KEL_ADAPTER_HANDLE On, KEL_STATUS* Status)
    {
        std::vector<uint8_t> buffer(2048);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        *Status = KelReceiveData(On, buffer.data(), &size, nullptr);
        buffer.resize(*Status == KEL_SUCCESS ? size : 0);
        return buffer;
    }
    bool LinkUp(KEL_ADAPTER_HANDLE On)
    {
        KEL_LINK_STATE state{};
        EXPECT_EQ(KelGetLinkState(On, &state), KEL_SUCCESS);
        return state.LinkEstablished != 0;
    }
    KEL_ADAPTER_HANDLE Peer = nullptr;
};

TEST_F(QorvCableTest, AFrameSentOnOnePortArrivesOnTheOther)
{
    Plug();
    const std::vector<uint8_t> frame = Frame(0x0800, 300, 0x3C);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), Polls, nullptr),
              KEL_SUCCESS);
    KEL_STATUS status = 0;
    EXPECT_EQ(ReceiveOn(Peer, &status), frame);
    EXPECT_EQ(status, KEL_SUCCESS);
    ReceiveOn(Handle, &status);
    EXPECT_EQ(status, KEL_STATUS_QORV_NO_RESOURCES) << "nothing comes back to the sender";

    // And the other way round.
    const std::vector<uint8_t> answer = Frame(0x0800, 64, 0xC3);
    ASSERT_EQ(KelTransmitDataAndConfirm(Peer, answer.data(), static_cast<uint32_t>(answer.size()), Polls, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(ReceiveOn(Handle, &status), answer);
    EXPECT_EQ(Counter("qorv.lan.tx_cable"), 2u);
    EXPECT_TRUE(LinkUp(Handle));
    EXPECT_TRUE(LinkUp(Peer));
}

TEST_F(QorvCableTest, ACableToAPortThatIsGoneHasNoLinkAndCarriesNothing)
{
    Plug("0000:5e:00.7");
    EXPECT_FALSE(LinkUp(Handle));
    EXPECT_TRUE(LinkUp(Peer)) << "port 1's end names port 0, which is there";
    const std::vector<uint8_t> frame = Frame(0x0800, 64);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), Polls, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.lan.tx_no_link"), 1u);
    KEL_STATUS status = 0;
    ReceiveOn(Peer, &status);
    EXPECT_EQ(status, KEL_STATUS_QORV_NO_RESOURCES);
}

TEST_F(QorvCableTest, FramesComeBackOnlyWhileTheVsisSwitchLoopbackIsOn)
{
    Bring([](sim::SimQorvDescription& Board) { Board.Loopback = 0; });
    const std::vector<uint8_t> frame = Frame(0x0800, 128, 0x77);
    auto sendAndReceive = [&](KEL_STATUS* Status) {
        EXPECT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), Polls, nullptr),
                  KEL_SUCCESS);
        return ReceiveOn(Handle, Status);
    };
    KEL_STATUS status = 0;
    sendAndReceive(&status);
    EXPECT_EQ(status, KEL_STATUS_QORV_NO_RESOURCES) << "out on the wire";
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 6));
    EXPECT_EQ(sendAndReceive(&status), frame);
    EXPECT_EQ(status, KEL_SUCCESS);
    std::string shown;
    std::string error;
    ASSERT_TRUE(sim::WithQorvDevice(
        Session(), Function(),
        [&](sim::SimQorvDevice& Device) { shown = sim::SimQorvLanText(Device.Registers, Function(), 0); }, &error))
        << error;
    EXPECT_EQ(shown.rfind("    lan: loopback switch, ", 0), 0u) << shown;
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 0));
    sendAndReceive(&status);
    EXPECT_EQ(status, KEL_STATUS_QORV_NO_RESOURCES) << "the bit is off again";
}

}  // namespace
}  // namespace qorv_cable_test

// Module 5's port address on the simulated adapter with its frames looped back at the MAC:
// the start takes the firmware's station entry out of the main VSI's MAC/VLAN table, and
// untagged frames to the port's address still reach the PF, as the family's loopback tests
// send them; a tagged one needs a filter of its VLAN, and other addresses stay out.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_station_address_test {
namespace {

constexpr uint16_t RemoveMacVlan = 0x0251;

class QorvStationAddressTest : public qorvtest::QorvTxRxTest {
protected:
    // Whether the frame, sent as it is, came back into the PF's receive queue.
    bool Arrives(const std::vector<uint8_t>& Frame)
    {
        EXPECT_EQ(KelTransmitDataAndConfirm(Handle, const_cast<uint8_t*>(Frame.data()),
                                            static_cast<uint32_t>(Frame.size()), qorvtest::Polls, nullptr),
                  KEL_SUCCESS);
        KEL_STATUS status = 0;
        Receive(2048, &status);
        return status == KEL_SUCCESS;
    }
    static std::vector<uint8_t> Tagged(std::vector<uint8_t> Frame, uint16_t Vlan)
    {
        const uint8_t tag[] = {0x81, 0x00, static_cast<uint8_t>(Vlan >> 8), static_cast<uint8_t>(Vlan)};
        Frame.insert(Frame.begin() + 12, std::begin(tag), std::end(tag));
        return Frame;
    }
    qorvtest::CommandLog Log;
};

TEST_F(QorvStationAddressTest, UntaggedFramesToThePortAddressReachThePfAfterTheStart)
{
    Bring();
    std::array<uint8_t, 6> station{};
    ASSERT_EQ(KelReadAdapterMacAddress(Handle, station.data()), KEL_SUCCESS);
    const auto removed = Log.Sent(RemoveMacVlan);
    ASSERT_EQ(removed.size(), 1u) << "the start took the station entry out";
    ASSERT_GE(removed[0].Data.size(), 16u);
    EXPECT_TRUE(std::equal(station.begin(), station.end(), removed[0].Data.begin()));
    EXPECT_EQ(removed[0].Data[8], 1u) << "the perfect-match entry of VLAN 0";

    const std::vector<uint8_t> frame = qorvtest::Frame(0x88B5, 128, 0x21, station);
    EXPECT_TRUE(Arrives(frame));
    EXPECT_FALSE(Arrives(Tagged(frame, 100))) << "no filter for VLAN 100";
    const std::array<uint8_t, 6> other = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
    EXPECT_FALSE(Arrives(qorvtest::Frame(0x88B5, 128, 0x21, other)));

    // The reset's restart takes the entry out again; the address still takes its frames.
    ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    EXPECT_EQ(Log.Sent(RemoveMacVlan).size(), 2u);
    EXPECT_TRUE(Arrives(frame));
}

}  // namespace
}  // namespace qorv_station_address_test

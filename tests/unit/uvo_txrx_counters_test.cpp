// The 101 statistics counters of a module-7 PF on the simulated adapter: every counter the
// device keeps reaches its place in the block, and a partial update folds exactly the
// receive or the transmit registers in.
#include <array>
#include <cstdint>
#include <vector>

#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/uvo_txrx_fixture.h"
#include "tests/unit/uvo_txrx_frames.h"

namespace txrxtest {
namespace uvo_txrx_counters_test {
namespace {

constexpr size_t CounterCount = 101;
using Statistics = std::array<uint64_t, CounterCount>;

// What the simulated device counts for each frame, by counter number: frames sent count in
// the transmit rows, frames delivered to a queue in the receive rows, MAC control frames the
// MAC takes in the control rows, refused frames in the drop rows.
struct Expected {
    Statistics Counters{};

    static uint32_t ClassOf(const std::vector<uint8_t>& Wire)
    {
        if (std::all_of(Wire.begin(), Wire.begin() + 6, [](uint8_t B) { return B == 0xFF; })) {
            return 2;
        }
        return (Wire[0] & 1) != 0 ? 1 : 0;
    }
    static uint32_t BinOf(size_t Size)
    {
        constexpr size_t bounds[] = {64, 127, 255, 511, 1023, 1522};
        return static_cast<uint32_t>(std::find_if(std::begin(bounds), std::end(bounds),
                                                  [Size](size_t Bound) { return Size <= Bound; }) -
                                     std::begin(bounds));
    }
    static bool Tagged(const std::vector<uint8_t>& Wire) { return Wire[12] == 0x81 && Wire[13] == 0x00; }
    static bool Control(const std::vector<uint8_t>& Wire) { return Wire[12] == 0x88 && Wire[13] == 0x08; }
    static uint16_t Be16(const std::vector<uint8_t>& Wire, size_t At) { return uint16_t(Wire[At] << 8 | Wire[At + 1]); }

    // Pause (XON for a zero time) and priority pause (per enabled priority) in the rows
    // of one direction.
    void Pause(const std::vector<uint8_t>& Wire, uint32_t On, uint32_t Off, uint32_t PriorityOn, uint32_t PriorityOff)
    {
        if (Be16(Wire, 14) == 0x0001) {
            Counters[Be16(Wire, 16) == 0 ? On : Off]++;
        } else if (Be16(Wire, 14) == 0x0101) {
            for (uint32_t priority = 0; priority < 8; priority++) {
                if ((Be16(Wire, 16) >> priority & 1u) != 0) {
                    Counters[(Be16(Wire, 18 + 2 * priority) == 0 ? PriorityOn : PriorityOff) + priority]++;
                }
            }
        }
    }
    void Sent(const std::vector<uint8_t>& Wire)
    {
        const uint32_t kind = ClassOf(Wire);
        Counters[0] += Wire.size();
        Counters[1 + kind]++;
        Counters[65 + BinOf(Wire.size())]++;
        Counters[87] += Wire.size();
        Counters[88 + kind]++;
        Counters[73] += Tagged(Wire) ? 1 : 0;
        if (Control(Wire)) {
            Counters[72]++;
            Pause(Wire, 21, 22, 41, 49);
        }
    }
    void Delivered(const std::vector<uint8_t>& Wire)
    {
        const uint32_t kind = ClassOf(Wire);
        Counters[6] += Wire.size();
        Counters[7 + kind]++;
        Counters[76 + BinOf(Wire.size())]++;
        Counters[93] += Wire.size();
        Counters[94 + kind]++;
        Counters[15] += Wire.size() < 64 ? 1 : 0;
        Counters[16] += Wire.size() > 1522 ? 1 : 0;
        if (Tagged(Wire)) {
            Counters[83]++;
            Counters[57 + (Wire[14] >> 5)]++;
        }
    }
    void Taken(const std::vector<uint8_t>& Wire)
    {
        Counters[17]++;
        Counters[20] += Be16(Wire, 14) != 0x0001 && Be16(Wire, 14) != 0x0101 ? 1 : 0;
        Pause(Wire, 18, 19, 25, 33);
    }
};

constexpr std::array<uint8_t, 6> Unicast = {0x02, 0x1B, 0x21, 0x00, 0x00, 0x07};

std::vector<uint8_t> Plain(uint32_t Size, const std::array<uint8_t, 6>& Destination = Unicast)
{
    std::vector<uint8_t> frame = TestFrame(Size, static_cast<uint8_t>(Size));
    std::copy(Destination.begin(), Destination.end(), frame.begin());
    return frame;
}

// A pause frame (Priorities 0) or a priority pause frame for the priorities whose bit
// Priorities sets, all with the time Time.
std::vector<uint8_t> PauseFrame(uint16_t Opcode, uint16_t Priorities, uint16_t Time)
{
    std::vector<uint8_t> frame = Plain(64, {0x01, 0x80, 0xC2, 0x00, 0x00, 0x01});
    std::fill(frame.begin() + 14, frame.end(), 0);
    frame[12] = 0x88;
    frame[13] = 0x08;
    frame[14] = static_cast<uint8_t>(Opcode >> 8);
    frame[15] = static_cast<uint8_t>(Opcode);
    if (Opcode == 0x0001) {
        frame[16] = static_cast<uint8_t>(Time >> 8);
        frame[17] = static_cast<uint8_t>(Time);
        return frame;
    }
    frame[16] = static_cast<uint8_t>(Priorities >> 8);
    frame[17] = static_cast<uint8_t>(Priorities);
    for (uint32_t priority = 0; priority < 8; priority++) {
        frame[18 + 2 * priority] = static_cast<uint8_t>(Time >> 8);
        frame[19 + 2 * priority] = static_cast<uint8_t>(Time);
    }
    return frame;
}

// The frame as it leaves the port when the transmit inserts Tag.
std::vector<uint8_t> WithTag(std::vector<uint8_t> Frame, uint16_t Tag)
{
    const uint8_t tag[4] = {0x81, 0x00, static_cast<uint8_t>(Tag >> 8), static_cast<uint8_t>(Tag)};
    Frame.insert(Frame.begin() + 12, std::begin(tag), std::end(tag));
    return Frame;
}

class UvoCountersTest : public UvoTxRxTest {
protected:
    KEL_ADAPTER_HANDLE Open()
    {
        Start();
        KEL_ADAPTER_HANDLE handle = OpenEngine();
        EXPECT_NE(handle, nullptr);
        if (handle != nullptr) {
            EXPECT_EQ(uvo_aq_set_mac_lb(&Hw(handle), true, nullptr), 0);
        }
        return handle;
    }

    // Sends a frame on queue 0, with the L2 tag inserted when Tag is not 0.
    void Send(KEL_ADAPTER_HANDLE Handle, const std::vector<uint8_t>& Frame, uint16_t Tag = 0)
    {
        uint32_t flags = 1 | (Tag != 0 ? 4u | uint32_t{Tag} << 16 : 0u);
        ASSERT_EQ(KelTransmitDataAndConfirmOnQueue(Handle, 0, Frame.data(), static_cast<uint32_t>(Frame.size()), 10,
                                                   &flags),
                  KEL_SUCCESS);
    }
    // Sends a frame and takes it back from queue 0.
    void Loop(KEL_ADAPTER_HANDLE Handle, const std::vector<uint8_t>& Frame, uint16_t Tag = 0)
    {
        Send(Handle, Frame, Tag);
        std::vector<uint8_t> received;
        uint32_t info = 0;
        ASSERT_EQ(ReceiveOne(Handle, received, info), KEL_SUCCESS);
    }

    Statistics Read(KEL_ADAPTER_HANDLE Handle)
    {
        Statistics stats{};
        EXPECT_EQ(KelGetStatistics(Handle, stats.data(), sizeof(stats)), KEL_SUCCESS);
        return stats;
    }

    // The 32-bit offsets a counter row's register is found at on this PF.
    uint32_t PortBase(KEL_ADAPTER_HANDLE) { return (Reg(0x1D2400) & 7) * 8; }
    uint32_t Vsi(KEL_ADAPTER_HANDLE Handle) { return uvo_get_hw_vsi_num(&Hw(Handle), 0); }

    void AddToRegister(uint32_t Offset, uint32_t Width, uint64_t By)
    {
        uint64_t value = Reg(Offset);
        if (Width > 32) {
            value |= uint64_t{Reg(Offset + 4)} << 32;
        }
        value = (value + By) & ((uint64_t{1} << Width) - 1);
        SetReg(Offset, static_cast<uint32_t>(value));
        if (Width > 32) {
            SetReg(Offset + 4, static_cast<uint32_t>(value >> 32));
        }
    }
};

TEST_F(UvoCountersTest, EveryCounterTheDeviceKeepsLandsInItsPlace)
{
    KEL_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(KelClearStatistics(handle), KEL_SUCCESS);
    Expected expected;

    // Delivered frames of every size bin (counts 1 to 7), of the three classes, and tagged
    // frames of every priority (counts 1 to 8).
    constexpr uint32_t sizes[] = {60, 100, 200, 300, 600, 1100, 2000};
    for (uint32_t bin = 0; bin < std::size(sizes); bin++) {
        for (uint32_t n = 0; n <= bin; n++) {
            const std::vector<uint8_t> frame = Plain(sizes[bin]);
            Loop(handle, frame);
            expected.Sent(frame);
            expected.Delivered(frame);
        }
    }
    for (const auto& [destination, count] : {std::pair{std::array<uint8_t, 6>{0x01, 0x00, 0x5E, 0, 0, 1}, 2},
                                             std::pair{std::array<uint8_t, 6>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 3}}) {
        for (int n = 0; n < count; n++) {
            const std::vector<uint8_t> frame = Plain(90, destination);
            Loop(handle, frame);
            expected.Sent(frame);
            expected.Delivered(frame);
        }
    }
    for (uint16_t priority = 0; priority < 8; priority++) {
        const uint16_t tag = static_cast<uint16_t>(priority << 13 | 5);
        for (uint16_t n = 0; n <= priority; n++) {
            Loop(handle, Plain(124), tag);
            expected.Sent(WithTag(Plain(124), tag));
            expected.Delivered(WithTag(Plain(124), tag));
        }
    }

    // MAC control frames: taken by the MAC on receipt.
    std::vector<std::vector<uint8_t>> control = {PauseFrame(1, 0, 0xFFFF), PauseFrame(1, 0, 0xFFFF),
                                                 PauseFrame(1, 0, 0), PauseFrame(3, 0, 0)};
    for (uint16_t priority = 0; priority < 8; priority++) {
        for (uint16_t n = 0; n <= priority; n++) {
            control.push_back(PauseFrame(0x0101, static_cast<uint16_t>(1u << priority), 0x00FF));
        }
        control.push_back(PauseFrame(0x0101, static_cast<uint16_t>((2u << priority) - 1), 0));
    }
    const uint64_t taken = Counter("uvo.lan.rx_control");
    for (const std::vector<uint8_t>& frame : control) {
        Send(handle, frame);
        expected.Sent(frame);
        expected.Taken(frame);
    }
    EXPECT_EQ(Counter("uvo.lan.rx_control") - taken, control.size());
    std::vector<uint8_t> nothing;
    uint32_t info = 0;
    EXPECT_EQ(ReceiveOne(handle, nothing, info), KEL_STATUS_RESOURCE_UNAVAILABLE) << "no control frame delivered";

    // Refused frames: two tagged ones once VLAN filtering is switched off again (the VSI then
    // takes untagged frames only), three an Rx drop rule refuses, four a Tx drop rule keeps in.
    ASSERT_EQ(KelSetupVlanFiltering(handle, true), KEL_SUCCESS);
    ASSERT_EQ(KelSetupVlanFiltering(handle, false), KEL_SUCCESS);
    for (int n = 0; n < 2; n++) {
        Send(handle, Plain(80), 7);
        expected.Sent(WithTag(Plain(80), 7));
        expected.Counters[23]++;
        expected.Counters[98]++;
    }
    uvo_hw& hw = Hw(handle);
    const std::array<uint8_t, 6> refusedIn = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
    const std::array<uint8_t, 6> keptIn = {0x02, 0x00, 0x00, 0x00, 0x00, 0x0B};
    uvo_filt_list_elem rxDrop{};
    rxDrop.filt_info = MacFilter(0, refusedIn);
    rxDrop.filt_info.filt_act = UVO_DROP_PACKET;
    rxDrop.filt_info.fw_act_flag = UVO_FLTR_RX;
    ASSERT_EQ(uvo_add_filter_rule(&hw, uvo_sw_recipes(&hw, hw.switch_info), hw.port_info->lport, &rxDrop), 0);
    FilterList drops(hw);
    drops.Add(MacFilter(0, keptIn)).filt_info.filt_act = UVO_DROP_PACKET;
    ASSERT_EQ(uvo_add_mac_rules(&hw, &drops.Head), 0);
    for (int n = 0; n < 3; n++) {
        Send(handle, Plain(70, refusedIn));
        expected.Sent(Plain(70, refusedIn));
        expected.Counters[24]++;
        expected.Counters[98]++;
    }
    for (int n = 0; n < 4; n++) {
        Send(handle, Plain(70, keptIn));
        expected.Counters[91]++;
    }
    ASSERT_EQ(uvo_remove_mac_rules(&hw, &drops.Head), 0);

    // A ring with no descriptor left refuses five frames; a disabled queue six.
    uint32_t ring = 0;
    ASSERT_EQ(KelGetRxResourceAllocationAmount(handle, &ring), KEL_SUCCESS);
    for (uint32_t n = 0; n < ring - 1 + 5; n++) {
        Send(handle, Plain(64));
        expected.Sent(Plain(64));
        if (n < ring - 1) {
            expected.Delivered(Plain(64));
        } else {
            expected.Counters[74]++;
            expected.Counters[98]++;
        }
    }
    ASSERT_EQ(KelDisableRxQueue(handle, 0), KEL_SUCCESS);
    for (int n = 0; n < 6; n++) {
        Send(handle, Plain(64));
        expected.Sent(Plain(64));
        expected.Counters[75]++;
    }

    const Statistics stats = Read(handle);
    for (size_t counter = 0; counter < CounterCount; counter++) {
        EXPECT_EQ(stats[counter], expected.Counters[counter]) << "counter " << counter;
    }
    for (size_t never : {4, 5, 10, 11, 12, 13, 14, 84, 85, 86, 92, 97, 99, 100}) {
        EXPECT_EQ(stats[never], 0u) << "counter " << never;
    }
    for (size_t counted = 0; counted < CounterCount; counted++) {
        const bool never = (counted >= 4 && counted <= 5) || (counted >= 10 && counted <= 14) ||
                           (counted >= 84 && counted <= 86) || counted == 92 || counted == 97 || counted >= 99;
        EXPECT_TRUE(never || stats[counted] != 0) << "the device counted nothing in counter " << counted;
    }
}

// The registers of the receive and the transmit update (first counter, count, register,
// step, width, VSI-based), as the statistics block reads them.
struct UpdateRow {
    uint32_t First;
    uint32_t Count;
    uint32_t Register;
    uint32_t Step;
    uint32_t Width;
    uint32_t VsiScale;  // 0: + port x 8; else + VsiScale x VSI
    bool Receive;
};
constexpr UpdateRow UpdateRows[] = {
    {0, 1, 0x380000, 0, 40, 0, false},       {1, 3, 0x381300, 64, 40, 0, false},
    {65, 7, 0x380900, 64, 40, 0, false},     {87, 4, 0x3B0000, 0x2000, 40, 8, false},
    {91, 1, 0x294C04, 0, 32, 4, false},      {6, 1, 0x380B40, 0, 40, 0, true},
    {7, 3, 0x3811C0, 64, 40, 0, true},       {76, 7, 0x380B80, 64, 40, 0, true},
    {93, 1, 0x300000, 0, 40, 8, true},       {94, 3, 0x30A000, 0x2000, 40, 8, true},
    {98, 1, 0x312000, 0, 32, 4, true},
};

// Each register moves by more than half its range twice; a counter that was folded in
// between keeps both moves, one that was not sees a single move that wrapped.
TEST_F(UvoCountersTest, APacketCounterUpdateFoldsInTheReceiveOrTheTransmitRegisters)
{
    KEL_ADAPTER_HANDLE handle = Open();
    ASSERT_NE(handle, nullptr);
    const uint32_t port = PortBase(handle);
    const uint32_t vsi = Vsi(handle);
    auto each = [&](auto&& Visit) {
        for (const UpdateRow& row : UpdateRows) {
            for (uint32_t i = 0; i < row.Count; i++) {
                const uint32_t base = row.Register + (row.VsiScale == 0 ? port : row.VsiScale * vsi);
                Visit(row, row.First + i, base + row.Step * i);
            }
        }
    };
    for (const auto& [receive, transmit] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        ASSERT_EQ(KelClearStatistics(handle), KEL_SUCCESS);
        each([&](const UpdateRow& Row, uint32_t, uint32_t Register) {
            AddToRegister(Register, Row.Width, uint64_t{1} << (Row.Width - 1));
        });
        ASSERT_EQ(KelUpdatePacketCounters(handle, receive, transmit), KEL_SUCCESS);
        each([&](const UpdateRow& Row, uint32_t, uint32_t Register) {
            AddToRegister(Register, Row.Width, (uint64_t{1} << (Row.Width - 1)) + 16);
        });
        const Statistics stats = Read(handle);
        each([&](const UpdateRow& Row, uint32_t Counter, uint32_t) {
            const bool folded = Row.Receive ? receive : transmit;
            EXPECT_EQ(stats[Counter], folded ? (uint64_t{1} << Row.Width) + 16 : 16u)
                << "counter " << Counter << (Row.Receive ? " (receive)" : " (transmit)") << " receive " << receive
                << " transmit " << transmit;
        });
    }
}

}  // namespace
}  // namespace uvo_txrx_counters_test
}  // namespace txrxtest

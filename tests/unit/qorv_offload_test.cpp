// Module 5's offload modes, receive-side scaling, UDP tunnels and time-sync registers on
// the simulated adapter initialised for transmit/receive: what each switch writes to the
// device and which firmware commands it sends.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_offload.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "sim/core/frame_checksum.h"
#include "sim/qorv/qorv_timesync.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_offload_test {
namespace {

// Bits of the mode mask given to KelSetOffloadMode. The mask names the whole wanted set, so a bit
// left out of a later call switches that offload off.
constexpr uint32_t TimeSync = 0x00010000;
constexpr uint32_t Rss = 0x01000000;
// Opcode picked out of the command log. In a logged command of this kind, the tests read the
// register address at byte 20 and the value at byte 28.
constexpr uint16_t RxCtlWrite = 0x0207;
// The two halves of a 64-bit set of packet types to hash: bit n of the high register stands for
// type 32 + n. The value 0x80000000 low and 0x7A1E high therefore selects types 31, 33 to 36, 41
// and 43 to 46.
constexpr uint32_t HashLow = 0x245900;
constexpr uint32_t HashHigh = 0x245980;
constexpr uint32_t RssControl = 0x1C0AC0;
// First registers of the redirection table and of the hash key. Both arrays step by 0x80 from one
// register to the next, and each register packs four one-byte items with the lowest index in the
// lowest byte.
constexpr uint32_t Lut = 0x240000;
constexpr uint32_t Key = 0x244800;

class QorvOffloadTest : public qorvtest::QorvTxRxTest {
protected:
    // Gathers the firmware commands. A test clears it right before the call it measures, otherwise
    // commands sent earlier, during bring-up for instance, would enter the counts.
    qorvtest::CommandLog Log;
};

// Moves from time sync alone to RSS alone in a single call, which makes the driver work out the
// difference between the two masks. Exactly two register writes by command are expected, one for
// each half of the hash-type set; a third would mean RSS had been switched more than once.
TEST_F(QorvOffloadTest, OneCallAddingRssAndRemovingTimeSyncSwitchesEachOnce)
{
    Bring();
    ASSERT_EQ(KelSetOffloadMode(Handle, TimeSync), KEL_SUCCESS);
    // Bit 31 is the enable bit in both time-sync control registers. They have to change together,
    // so the test checks the pair after each switch.
    EXPECT_EQ(DeviceRegister(0x1E4200) & 0x80000000, 0x80000000u);
    EXPECT_EQ(DeviceRegister(0x85020) & 0x80000000, 0x80000000u);
    Log.Commands.clear();
    ASSERT_EQ(KelSetOffloadMode(Handle, Rss), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4200) & 0x80000000, 0u) << "time sync off";
    EXPECT_EQ(DeviceRegister(0x85020) & 0x80000000, 0u);
    const auto writes = Log.Sent(RxCtlWrite);
    ASSERT_EQ(writes.size(), 2u) << "RSS set up once, never turned off";
    EXPECT_EQ(writes[0].U32(20), HashLow);
    EXPECT_EQ(writes[0].U32(28), 0x80000000u);
    EXPECT_EQ(writes[1].U32(28), 0x7A1Eu);
    EXPECT_EQ(DeviceRegister(HashHigh), 0x7A1Eu);

    // An empty mask turns off what is still on, here RSS, and that shows as both hash-type
    // registers going to zero.
    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(HashLow), 0u);
    EXPECT_EQ(DeviceRegister(HashHigh), 0u);
}

TEST_F(QorvOffloadTest, RssTablesByTheDevicesSize)
{
    struct Case {
        uint32_t Size, LargeBit, LastRegister;
    };
    // Four entries fit in a register, so 128 entries end at register 128 / 4 - 1 = 31 and 512
    // entries at 127. Bit 16 of the control register is expected only for the large table.
    for (const Case c : {Case{128, 0, 31}, Case{512, 1u << 16, 127}}) {
        Bring([&](sim::SimQorvDescription& Board) { Board.RssTableSize = c.Size; });
        // Starts with the large-table bit set and two unrelated low bits. The 128-entry case then
        // proves that the bit is cleared and not merely left alone, and both cases prove that the
        // other bits, 0x5, survive the update.
        SetDeviceRegister(RssControl, 1u << 16 | 0x5);
        uint32_t queues = 0, size = 0;
        ASSERT_EQ(KelGetRssHwSpecs(Handle, &queues, &size), KEL_SUCCESS);
        EXPECT_EQ(queues, 8u);
        EXPECT_EQ(size, c.Size);
        ASSERT_EQ(KelSetupRss(Handle, true), KEL_SUCCESS) << c.Size;
        EXPECT_EQ(DeviceRegister(RssControl), c.LargeBit | 0x5) << c.Size;
        // The last four entries are 124 to 127, or 508 to 511 in the large table. Masked with 7
        // they give 4, 5, 6 and 7, which read 0x07060504 with the lowest entry in the lowest byte.
        EXPECT_EQ(DeviceRegister(Lut + 0x80 * c.LastRegister), 0x07060504u) << "entries n & 7";
        EXPECT_EQ(DeviceRegister(Lut + 0x80 * (c.LastRegister + 1)), 0u) << "no register past the table";
        EXPECT_EQ(KelGetRssRedirectionEntry(Handle, 13), 5u);
        // The key's 40 bytes fill registers 0 to 9, and the 12 zero bytes behind them fill 10 to
        // 12, for 52 bytes in all. Bytes are packed little-endian, so a key starting 6D 5A 56 DA
        // reads as 0xDA565A6D.
        EXPECT_EQ(DeviceRegister(Key), 0xDA565A6Du) << "the key's first bytes";
        EXPECT_EQ(DeviceRegister(Key + 0x80 * 9), 0xFA01ACBEu) << "its last";
        EXPECT_EQ(DeviceRegister(Key + 0x80 * 10), 0u) << "twelve zero bytes follow";
        EXPECT_EQ(DeviceRegister(Key + 0x80 * 12), 0u);
        // The two bytes form a little-endian word. 0x0600 holds 3 from bit 9 upwards, a power of
        // two giving 2^3 = 8 queues, and zero in the bits below for the first queue.
        EXPECT_EQ(Context().module.main_vsi.info[62] | Context().module.main_vsi.info[63] << 8, 0x0600)
            << "eight queues from 0";
        StopOs();
    }
}

// An IPv4 TCP frame between two addresses and ports (host order), broadcast so the main VSI takes it.
std::vector<uint8_t> TcpFrame(std::array<uint8_t, 4> Source, std::array<uint8_t, 4> Destination, uint16_t SourcePort,
                              uint16_t DestinationPort)
{
    std::vector<uint8_t> frame = qorvtest::Frame(0x0800, 64, 0);
    // Offsets count from the start of the Ethernet header, which takes 14 bytes. The 20-byte IPv4
    // header therefore starts at 14, with its protocol at 23 and its addresses at 26 and 30, and
    // the TCP header starts at 34.
    frame[14] = 0x45;
    frame[23] = 6;
    std::copy(Source.begin(), Source.end(), frame.begin() + 26);
    std::copy(Destination.begin(), Destination.end(), frame.begin() + 30);
    // Ports travel in network order, high byte first. The hash is computed over these bytes, so
    // swapping them would give another hash and usually another queue.
    frame[34] = static_cast<uint8_t>(SourcePort >> 8);
    frame[35] = static_cast<uint8_t>(SourcePort);
    frame[36] = static_cast<uint8_t>(DestinationPort >> 8);
    frame[37] = static_cast<uint8_t>(DestinationPort);
    frame[16] = 0;
    frame[17] = 64 - 14;  // the datagram's length
    frame[46] = 0x50;     // a 20-byte TCP header
    // Has to come last: the IPv4 checksum covers the length and addresses, and the TCP checksum
    // covers the ports and the addresses again. A field changed after this call would leave them
    // stale.
    sim::SimFrameInsertChecksums(frame, 14, 34, true, true);
    return frame;
}

// The published verification hashes of the default key over addresses and ports: each
// frame lands on queue hash & 7 (table entries n & 7) with its hash reported.
TEST_F(QorvOffloadTest, HashedFramesLandOnTheQueueTheirTableEntryNames)
{
    struct Flow {
        std::array<uint8_t, 4> Source, Destination;
        uint16_t SourcePort, DestinationPort;
        uint32_t Hash;
    };
    // Masked with 7, the three hashes name queues 0, 2 and 7, so a driver or device that put
    // everything on one queue would fail.
    constexpr Flow flows[] = {
        {{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766, 0x51CCC178},
        {{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739, 0xC626B0EA},
        {{38, 27, 205, 30}, {209, 142, 163, 6}, 48228, 2217, 0xAFC7327F},
    };
    // The firmware's key and table on MAC code 0x50003 (its key registers stay clear), then
    // the registers on the default device.
    for (const uint16_t device : {uint16_t{0x37D0}, uint16_t{0}}) {
        // Set before Bring so that the adapter comes up with the chosen device ID. A value of 0
        // leaves the ID as the simulator gave it. The lambda copies the loop variable because the
        // fixture's member keeps it beyond this pass.
        ShapeFunctions = [device](sim::SimFunction& F) {
            if (device != 0) {
                F.DeviceId = device;
            }
        };
        Bring();
        ASSERT_EQ(KelSetupRss(Handle, true), KEL_SUCCESS);
        // Compares two truth values: the key register must read zero exactly when the device ID
        // was replaced. The traffic below then has to behave the same in both cases.
        EXPECT_EQ(DeviceRegister(Key) == 0, device != 0) << "the key in the registers or kept by the firmware";
        // All eight queues are made current once before any traffic, since a frame's hash decides
        // which of them it reaches.
        for (uint32_t q = 0; q < 8; q++) {
            ASSERT_EQ(KelSetCurrentRxQueue(Handle, q), KEL_SUCCESS) << q;
        }
        for (const Flow& flow : flows) {
            const std::vector<uint8_t> frame = TcpFrame(flow.Source, flow.Destination, flow.SourcePort, flow.DestinationPort);
            ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 64, qorvtest::Polls, nullptr), KEL_SUCCESS);
            std::vector<uint8_t> buffer(2048);
            // Both are declared afresh for each frame because the receive call gets their
            // addresses; size goes in as the buffer's capacity.
            uint32_t size = 2048, flags = 0;
            ASSERT_EQ(KelReceiveDataOnQueue(Handle, flow.Hash & 7, buffer.data(), &size, &flags), KEL_SUCCESS)
                << std::hex << flow.Hash << " device " << device;
            // Bit 0 is the end of packet and the RSS type starts at bit 23, so type 1 gives 1 <<
            // 23 | 1 = 0x00800001.
            EXPECT_EQ(flags, 0x00800001u) << "end of packet and TCP over IPv4, the hash present";
            EXPECT_EQ(Handle->LastRssHash, flow.Hash) << "kept where the RSS test reads it";
        }
        StopOs();
    }
}

// An IPv6 frame between two addresses (16 bytes each): a TCP segment between the ports,
// else one with no next header; broadcast so the main VSI takes it.
std::vector<uint8_t> Ipv6Frame(const std::array<uint8_t, 16>& Source, const std::array<uint8_t, 16>& Destination,
                               bool Tcp, uint16_t SourcePort, uint16_t DestinationPort)
{
    // Room for the Ethernet header, the 40-byte IPv6 header, a 20-byte TCP header and 6 bytes of
    // data, 80 in all. Both kinds of frame have this size; without TCP the payload length is 0 and
    // the last 26 bytes lie outside the datagram.
    std::vector<uint8_t> frame = qorvtest::Frame(0x86DD, 14 + 40 + 20 + 6, 0);
    frame[14] = 0x60;
    frame[19] = Tcp ? 26 : 0;  // the payload's length
    // Next header 6 is TCP and 59 means that nothing follows. With 59 there are no ports to find,
    // so only the addresses can enter the hash.
    frame[20] = Tcp ? 6 : 59;
    frame[21] = 64;
    std::copy(Source.begin(), Source.end(), frame.begin() + 22);
    std::copy(Destination.begin(), Destination.end(), frame.begin() + 38);
    if (Tcp) {
        // The ports start at 14 + 40 = 54, and the TCP data offset is 12 bytes further on at 66,
        // where 0x50 means five 32-bit words.
        frame[54] = static_cast<uint8_t>(SourcePort >> 8);
        frame[55] = static_cast<uint8_t>(SourcePort);
        frame[56] = static_cast<uint8_t>(DestinationPort >> 8);
        frame[57] = static_cast<uint8_t>(DestinationPort);
        frame[66] = 0x50;
    }
    return frame;
}

// The published IPv6 verification hashes of the default key: over the addresses alone and
// over addresses and TCP ports, each frame on queue hash & 7 with the packet type's RSS
// type (5 IPv6, 3 TCP over IPv6) and its hash reported.
TEST_F(QorvOffloadTest, Ipv6FramesHashAsThePublishedVectorsSay)
{
    struct Flow {
        std::array<uint8_t, 16> Source, Destination;
        uint16_t SourcePort, DestinationPort;
        uint32_t AddressHash, TcpHash;
    };
    // The address hash and the TCP hash can name the same queue: in the first flow 0x2CC18CD5 and
    // 0x40207D3D both give 5 when masked with 7. The queue alone would not tell them apart, which
    // is why the reported hash and RSS type are checked too.
    const Flow flows[] = {
        {{0x3F, 0xFE, 0x25, 0x01, 0x02, 0x00, 0x1F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 7},
         {0x3F, 0xFE, 0x25, 0x01, 0x02, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 1},
         2794, 1766, 0x2CC18CD5, 0x40207D3D},
        {{0x3F, 0xFE, 0x05, 0x01, 0x00, 0x08, 0, 0, 0x02, 0x60, 0x97, 0xFF, 0xFE, 0x40, 0xEF, 0xAB},
         {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         14230, 4739, 0x0F0C461C, 0xDDE51BBF},
        {{0x3F, 0xFE, 0x19, 0x00, 0x45, 0x45, 0x00, 0x03, 0x02, 0x00, 0xF8, 0xFF, 0xFE, 0x21, 0x67, 0xCF},
         {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0xF8, 0xFF, 0xFE, 0x21, 0x67, 0xCF},
         44251, 38024, 0x4B61E985, 0x02D1FEEF},
    };
    Bring();
    ASSERT_EQ(KelSetupRss(Handle, true), KEL_SUCCESS);
    for (uint32_t q = 0; q < 8; q++) {
        ASSERT_EQ(KelSetCurrentRxQueue(Handle, q), KEL_SUCCESS) << q;
    }
    for (const Flow& flow : flows) {
        for (const bool tcp : {false, true}) {
            const uint32_t hash = tcp ? flow.TcpHash : flow.AddressHash;
            SCOPED_TRACE(testing::Message() << std::hex << hash);
            std::vector<uint8_t> frame = Ipv6Frame(flow.Source, flow.Destination, tcp, flow.SourcePort, flow.DestinationPort);
            ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), qorvtest::Polls,
                                                nullptr),
                      KEL_SUCCESS);
            std::vector<uint8_t> buffer(2048);
            uint32_t size = 2048, flags = 0;
            ASSERT_EQ(KelReceiveDataOnQueue(Handle, hash & 7, buffer.data(), &size, &flags), KEL_SUCCESS);
            // Gives 0x01800001 for a TCP segment and 0x02800001 for a frame hashed over its
            // addresses only.
            EXPECT_EQ(flags, (tcp ? 3u : 5u) << 23 | 1u);
            EXPECT_EQ(Handle->LastRssHash, hash);
        }
    }
}

TEST_F(QorvOffloadTest, TunnelPortsTakeFiltersAndGiveThemBack)
{
    Bring();
    // Starting at 0xFF, a value no expected filter has, shows that the call really stored index 0
    // and did not just leave the variable untouched.
    uint8_t first = 0xFF, second = 0xFF, again = 0xFF;
    ASSERT_EQ(KelAddUdpTunnel(Handle, 4789, 0, &first), KEL_SUCCESS);
    ASSERT_EQ(KelAddUdpTunnel(Handle, 6081, 1, &second), KEL_SUCCESS);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(KelAddUdpTunnel(Handle, 4789, 0, &again), KEL_STATUS_QORV_TUNNEL_FAILED) << "a port taken";
    // Frees index 0 while index 1 stays in use. The next tunnel, on a port not used before, must
    // then take 0 and not 2, so filters are handed out by the first free place and not by a
    // running count.
    ASSERT_EQ(KelDelUdpTunnel(Handle, first), KEL_SUCCESS);
    EXPECT_EQ(KelDelUdpTunnel(Handle, first), KEL_STATUS_QORV_TUNNEL_FAILED) << "a filter not in use";
    ASSERT_EQ(KelAddUdpTunnel(Handle, 4790, 0, &again), KEL_SUCCESS);
    EXPECT_EQ(again, 0u) << "the freed filter";
}

TEST_F(QorvOffloadTest, AnEmptySwitchConfigurationKeepsNothing)
{
    Bring();
    ASSERT_NE(Context().module.switch_config, nullptr) << "the start kept the configuration";
    // Set only after bring-up, so that a configuration is already held when the empty answer
    // arrives. The query still succeeds, but it must drop the old copy and reset the fields
    // derived from it instead of leaving them stale.
    Board().EmptySwitch = true;
    EXPECT_EQ(_KelQorvGetSwitchConfiguration(Handle), KEL_SUCCESS);
    EXPECT_EQ(Context().module.switch_config, nullptr) << "the earlier copy freed";
    EXPECT_EQ(Context().module.switch_config_size, 0u);
    EXPECT_EQ(Context().module.veb_present, 0u);
}

TEST_F(QorvOffloadTest, SwitchLoopbackAddsAVebTheConfigurationListsUntilItIsDeleted)
{
    Bring();
    // Mode 6 creates a VEB and mode 0 removes it, with loopback_veb_seid holding its identifier in
    // between and 0 when there is none. The veb_ fields are checked after a new query each time,
    // as that is what fills them from the device's list.
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 6));
    const uint16_t veb = Context().module.link.loopback_veb_seid;
    EXPECT_NE(veb, 0u);
    EXPECT_EQ(Counter("qorv.switch.vebs_added"), 1u);
    ASSERT_EQ(_KelQorvGetSwitchConfiguration(Handle), KEL_SUCCESS);
    EXPECT_EQ(Context().module.veb_present, 1u);
    EXPECT_EQ(Context().module.veb_seid, veb);
    EXPECT_EQ(Context().module.veb_uplink_seid, Context().module.pf_seid);
    ASSERT_TRUE(_KelQorvSetLoopbackMode(Handle, 0));
    EXPECT_EQ(Counter("qorv.switch.vebs_deleted"), 1u);
    EXPECT_EQ(Context().module.link.loopback_veb_seid, 0u);
    ASSERT_EQ(_KelQorvGetSwitchConfiguration(Handle), KEL_SUCCESS);
    EXPECT_EQ(Context().module.veb_present, 0u);
}

TEST_F(QorvOffloadTest, AnUnsupportedFcoeSwitchOff)
{
    Bring();
    // 0x7A3E has bits 4 and 5 set and 0x7A0E has them clear, with the others unchanged. The call
    // clears these two bits even though it reports that the feature is not implemented, so the
    // status does not mean that the device was left alone.
    SetDeviceRegister(HashHigh, 0x7A3E);
    EXPECT_EQ(KelEnableRxFcoeFiltering(Handle, false), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(DeviceRegister(HashHigh), 0x7A0Eu);
}

// ---- time synchronisation ----

TEST_F(QorvOffloadTest, ClockAdjustmentsByTheirSize)
{
    Bring();
    SetDeviceRegister(0x1E4280, 0x1234);
    ASSERT_EQ(KelAdjustSystemTime(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4280), 0x1234u) << "nothing written";
    // The adjustment register holds a sign in bit 31 and a magnitude in the 31 bits below, not
    // two's complement: -5 becomes 0x80000000 | 5.
    ASSERT_EQ(KelAdjustSystemTime(Handle, -5), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4280), 0x80000005u);
    SetDeviceRegister(0x1E4100, 0x10);
    SetDeviceRegister(0x1E4120, 0x1);
    // 2^31 is the first size that no longer fits in 31 bits, so the clock itself is read, changed
    // and written back. From 0x1_00000010, adding 0x80000000 gives 0x1_80000010.
    ASSERT_EQ(KelAdjustSystemTime(Handle, int64_t{1} << 31), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4280), 0x80000005u) << "the adjustment register is not used";
    uint64_t time = 0;
    ASSERT_EQ(KelGetSystemTime(Handle, &time), KEL_SUCCESS);
    EXPECT_EQ(time, 0x180000010u);
}

// The nominal increment is the base period of the adapter's clock record, {1600, 1} from
// initialisation: 1600 x 2^30 / 125 = 0x333333333 in the increment registers, so an
// adjustment stops at one and a half times that, 0x4CCCCCCCC.
TEST_F(QorvOffloadTest, IncrementIsClampedToOneAndAHalfNominal)
{
    Bring();
    SetDeviceRegister(0x1E4040, 0x33333333);
    SetDeviceRegister(0x1E4060, 3);
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 0, 5), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0x33333333u) << "a zero divisor changes nothing";
    // The second argument divides the third: 0x200 / 2 = 0x100 is added, turning 0x333333333 into
    // 0x333333433.
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 2, 0x200), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0x33333433u);
    // Adding 2^34 would give 0x733333433, well past the limit, so the registers end at
    // 0x4CCCCCCCC, split into 4 and 0xCCCCCCCC.
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 1, uint64_t{1} << 34), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0xCCCCCCCCu);
    EXPECT_EQ(DeviceRegister(0x1E4060), 4u);

    // An adapter initialised again holds to the same nominal, not to the increment left.
    ASSERT_EQ(Initialize(qorvtest::TxRxFlags), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4060), 4u) << "the device kept the adjusted increment";
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 1, uint64_t{1} << 34), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0xCCCCCCCCu);
    EXPECT_EQ(DeviceRegister(0x1E4060), 4u);

    // A clock record without a base period gives no limit to hold to: nothing is written.
    KEL_SDP_CONFIGURATION none{};
    ASSERT_EQ(KelSetSdpConfiguration(Handle, &none), KEL_SUCCESS);
    EXPECT_EQ(KelAdjustTimeIncrement(Handle, 1, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelAdjustSdpPeriod(Handle, 0, 1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0xCCCCCCCCu);
    EXPECT_EQ(DeviceRegister(0x1E4060), 4u);
}

// The nominal 1600 (scale 1) admits 800 to 2400 at that scale; a frequency becomes
// (value mod 2^31) x 2^30 / 125 over the two increment registers.
TEST_F(QorvOffloadTest, IncrementFromAFrequencyWithinHalfTheNominal)
{
    struct Case {
        uint64_t Value;
        int32_t Scale;
        KEL_STATUS Status;
        uint32_t Low, High;
    };
    // The value is brought to scale 1 before the range check: 2 at scale 2 counts as 2000, and
    // 2000 x 2^30 / 125 = 0x400000000. Both ends of the range are accepted and one step beyond
    // either is refused. Scale 0 is refused even where the product equals the nominal, as with
    // 1600000.
    for (const Case c : {Case{1600, 1, KEL_SUCCESS, 0x33333333, 3}, Case{2, 2, KEL_SUCCESS, 0, 4},
                         Case{2400, 1, KEL_SUCCESS, 0xCCCCCCCC, 4}, Case{800, 1, KEL_SUCCESS, 0x99999999, 1},
                         Case{2401, 1, KEL_INVALID_PARAMETER, 0x1000, 0}, Case{799, 1, KEL_INVALID_PARAMETER, 0x1000, 0},
                         Case{1600000, 0, KEL_INVALID_PARAMETER, 0x1000, 0}}) {
        Bring();
        // A starting value that no accepted case produces, so a refused period is seen to leave
        // both registers as they were.
        SetDeviceRegister(0x1E4040, 0x1000);
        SetDeviceRegister(0x1E4060, 0);
        EXPECT_EQ(KelAdjustSdpPeriod(Handle, c.Value, c.Scale), c.Status) << c.Value << " x 1000^" << c.Scale;
        EXPECT_EQ(DeviceRegister(0x1E4040), c.Low) << c.Value;
        EXPECT_EQ(DeviceRegister(0x1E4060), c.High) << c.Value;
        StopOs();
    }
}

// The device's clock runs on the host's virtual clock at its increment (2^-32 ns per ns),
// takes the slots' adjustments, and stamps time-sync frames going round the loopback.
TEST_F(QorvOffloadTest, TheClockRunsAtItsIncrementAndStampsTimeSyncFrames)
{
    Bring();
    SetDeviceRegister(0x1E4040, 0);
    SetDeviceRegister(0x1E4060, 2);  // two nanoseconds a nanosecond
    uint64_t before = 0, after = 0;
    ASSERT_EQ(KelGetSystemTime(Handle, &before), KEL_SUCCESS);
    // The test moves the host's clock by hand, which makes the result exact: one million
    // nanoseconds at an increment of 2 x 2^32 advance the device by two million.
    Session().Host.VirtualNanoseconds += 1000000;
    ASSERT_EQ(KelGetSystemTime(Handle, &after), KEL_SUCCESS);
    EXPECT_EQ(after - before, 2000000u);
    // The two calls take the two paths, -5 fitting the adjustment register and 3 x 2^32 needing
    // the clock registers. The exact sum expected below relies on no virtual time passing between
    // the readings.
    ASSERT_EQ(KelAdjustSystemTime(Handle, -5), KEL_SUCCESS);
    ASSERT_EQ(KelAdjustSystemTime(Handle, int64_t{3} << 32), KEL_SUCCESS);
    ASSERT_EQ(KelGetSystemTime(Handle, &before), KEL_SUCCESS);
    EXPECT_EQ(before, after - 5 + (uint64_t{3} << 32));

    ASSERT_EQ(KelSetOffloadMode(Handle, TimeSync), KEL_SUCCESS);
    // The ordinary frame goes first, while no stamp has been taken, and must leave both directions
    // empty. Only EtherType 0x88F7, the one for PTP over Ethernet, is stamped, and its stamps must
    // lie between the clock readings taken around the transmission.
    for (const uint16_t type : {uint16_t{0x0800}, uint16_t{0x88F7}}) {
        const std::vector<uint8_t> frame = qorvtest::Frame(type, 60);
        uint64_t sent = 0, stamp = 0;
        ASSERT_EQ(KelGetSystemTime(Handle, &sent), KEL_SUCCESS);
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, qorvtest::Polls, nullptr), KEL_SUCCESS);
        ASSERT_EQ(KelGetSystemTime(Handle, &after), KEL_SUCCESS);
        const KEL_STATUS expected = type == 0x88F7 ? KEL_SUCCESS : KEL_STATUS_QORV_NO_TIMESTAMP;
        ASSERT_EQ(KelGetTxTimestamp(Handle, &stamp), expected) << std::hex << type;
        if (expected == KEL_SUCCESS) {
            EXPECT_GE(stamp, sent);
            EXPECT_LE(stamp, after);
        }
        ASSERT_EQ(KelGetRxTimestamp(Handle, &stamp), expected);
        if (expected == KEL_SUCCESS) {
            EXPECT_GE(stamp, sent);
            EXPECT_LE(stamp, after);
        }
        // Reading a stamp frees its slot, so a second read finds nothing. This also keeps one
        // frame's stamp from being taken for the next one's.
        EXPECT_EQ(KelGetTxTimestamp(Handle, &stamp), KEL_STATUS_QORV_NO_TIMESTAMP) << "a value read is released";
        EXPECT_EQ(KelGetRxTimestamp(Handle, &stamp), KEL_STATUS_QORV_NO_TIMESTAMP);
    }
}

// What vornsim show tells of the clock: its time, its increment and the adjustments made.
TEST_F(QorvOffloadTest, ShowTellsTheClockItsIncrementAndItsAdjustments)
{
    Bring();
    // Builds the text straight from the device's registers and session, without going through the
    // driver. A device that cannot be reached fails the test with the reported error.
    auto text = [&] {
        std::string shown;
        std::string error;
        EXPECT_TRUE(sim::WithQorvDevice(
            Session(), Function(),
            [&](sim::SimQorvDevice& Device) { shown = sim::SimQorvTimesyncText(Device.Registers, Device.Session); },
            &error))
            << error;
        return shown;
    };
    // With the increment at zero in both halves, the text is expected to be empty.
    SetDeviceRegister(0x1E4040, 0);
    SetDeviceRegister(0x1E4060, 0);
    EXPECT_EQ(text(), "") << "nothing set the clock";
    SetDeviceRegister(0x1E4060, 2);
    ASSERT_EQ(KelAdjustSystemTime(Handle, -5), KEL_SUCCESS);
    ASSERT_EQ(KelAdjustSystemTime(Handle, 7), KEL_SUCCESS);
    uint64_t now = 0;
    ASSERT_EQ(KelGetSystemTime(Handle, &now), KEL_SUCCESS);
    // The adjustments are counted and summed with their sign, -5 + 7 = +2. The time can be
    // compared exactly because the virtual clock is not advanced between the reading and the text.
    EXPECT_EQ(text(), "    time-sync: clock " + std::to_string(now) + " ns, increment 0x200000000, adjustments 2 (+2 ns)\n");
}

TEST_F(QorvOffloadTest, TimestampsFromTheirSlots)
{
    Bring();
    // Starts at 1 so that the zero expected below shows that a failed read clears the caller's
    // value.
    uint64_t stamp = 1;
    EXPECT_EQ(KelGetTxTimestamp(Handle, &stamp), KEL_STATUS_QORV_NO_TIMESTAMP);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(KelGetRxTimestamp(Handle, &stamp), KEL_STATUS_QORV_NO_TIMESTAMP);
    // Bit 4 marks a transmit stamp as present. Its low half is at 0x1E41C0 and its high half at
    // 0x1E41E0, giving 0x1_00000022.
    SetDeviceRegister(0x1E4220, 0x10);
    SetDeviceRegister(0x1E41C0, 0x22);
    SetDeviceRegister(0x1E41E0, 0x1);
    ASSERT_EQ(KelGetTxTimestamp(Handle, &stamp), KEL_SUCCESS);
    EXPECT_EQ(stamp, 0x100000022u);
    // 0x5 marks receive slots 0 and 2. Slots are 32 bytes apart, low halves from 0x850C0 and high
    // halves from 0x85040, so slot 2 is at + 64 and gives 0x2_00000033. The other slots hold
    // different values so that a wrong choice would show.
    SetDeviceRegister(0x85140, 0x5);
    SetDeviceRegister(0x850C0, 0x11);
    SetDeviceRegister(0x850C0 + 64, 0x33);
    SetDeviceRegister(0x85040 + 64, 0x2);
    SetDeviceRegister(0x850C0 + 32, 0x99);  // slot 1 is not marked
    ASSERT_EQ(KelGetRxTimestamp(Handle, &stamp), KEL_SUCCESS);
    EXPECT_EQ(stamp, 0x200000033u) << "the last marked slot";
}

}  // namespace
}  // namespace qorv_offload_test
